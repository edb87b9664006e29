// Overlays of the volume rendering view: the orientation box with its letters, the depth bar of
// the plane cut, the measuring grid, and the nerve segments handed to the pass.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <QGuiApplication>

#include "platform/draw/drawdc.h"
#include "platform/gui/resources.h"
#include "shared/matrix4.h"
#include "workstation/gpu/core_work.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_interface.h"
#include "workstation/labels/label_manager.h"
#include "workstation/views/view_display.h"
#include "workstation/views/vr_view.h"
#include "workstation/views/vr_view_common.h"

namespace vx::tridex {

namespace {

// Half up for values from zero on: 2.4 becomes 2 and 2.5 becomes 3.
int Round(float v) { return int(v + 0.5f); }

}  // namespace

void WindowVR::DrawOverlayGl() {
  ViewHost* host = Host();
  // Comes before the level test, so the window frame still shows at InfoDisplayLevel 2, which
  // drops the centre marker and the box.
  if (host && shown_ == 1 && WindowFrameShown) host->DrawWindowFrame(this);
  if (InfoDisplayLevel == 2) return;
  DrawCentreMarker();
  DrawOrientationBox();
}

void WindowVR::DrawOverlayGdi(platform::DrawDC& dc) {
  if (InfoDisplayLevel != 2) {
    DrawCaption(dc);
    DrawOrientationLetters2(dc);
    DrawDepthBar(dc);
  }
  // Outside the level test: the grid has its own switch, and the lock icon is drawn at every
  // level.
  if (MeshGridShown) DrawGrid(dc);
  DrawLockIcon(dc);
}

void WindowVR::DrawOrientationBox() {
  float frame[16];
  if (!FrameToVolume(frame)) return;
  static const char* const kLetters[6] = {"A", "P", "R", "L", "I", "S"};
  // The cube keeps clear of the texts and letters of the GDI overlay and of the depth bar's strip
  // at the right edge, where the pointer brings the bar up. Measuring texts needs fonts.
  std::vector<platform::Rect> keepOut;
  if (QGuiApplication::instance()) {
    std::uint32_t pixel = 0;
    // A one-pixel canvas, there only to measure texts. Without an application object it is skipped
    // and the box avoids just the strip below.
    platform::DrawDC measure(&pixel, 1, 1, 4);
    keepOut = OverlayBoxesWithLetters(measure);
  }
  int x0 = 0, y0 = 0, w = 0, h = 0;
  GetPixelOrigin(x0, y0);
  GetPixelSize(w, h);
  // y0 counts from the bottom of the canvas, the rectangles from the top. With a canvas 600 high,
  // y0 = 100 and h = 200, top is 300 and the strip ends at 500.
  const int top = CanvasHeight() - y0 - h;
  keepOut.push_back({x0 + w - 18, top, x0 + w, top + h});
  DrawLetteredBox(*this, frame, kLetters, keepOut);
}

// Takes the third row of the column-major matrix m at the eight corners of the unit cube; that
// depth is linear in x, y and z, so its extremes lie at corners. Render calls this before
// RenderVolume, because FillVrPass copies depthCut_ into the pass.
void WindowVR::UpdateDepthRange(const float* m) {
  if (!VrPlaneCutEnabled) return;
  float low = 0.0f, high = 0.0f;
  for (int i = 0; i < 8; ++i) {
    const float x = float(i & 1), y = float((i >> 1) & 1), z = float((i >> 2) & 1);
    const float d = m[2] * x + m[6] * y + m[10] * z + m[14];
    // The first corner seeds both ends; otherwise the initial zeros would count as a depth.
    if (i == 0 || d < low) low = d;
    if (i == 0 || d > high) high = d;
  }
  depthMin_ = low;
  depthMax_ = high;
  // Fraction 0 cuts at the lowest depth and 1 at the highest: for a range of -1 to 1, 0.25 gives
  // -0.5.
  depthCut_ = (high - low) * depthFraction_ + low;
}

void WindowVR::DrawDepthBar(platform::DrawDC& dc) {
  if (!VrPlaneCutEnabled || !inDepthStrip_) return;
  int w = 0, h = 0;
  GetPixelSize(w, h);
  float a[3] = {0, 0, 0}, b[3] = {0, 0, 0}, icon[3] = {0, 0, 0};
  if (w >= 1 && h >= 1) {
    OverlayPixel(1.0f, 0.0f, -14.0f, 0.0f, a);
    OverlayPixel(1.0f, 1.0f, -10.0f, 0.0f, b);
    // The extra 15 pixels cancel the 15 added for depthHandle_ below: with h = 400 and a fraction
    // of 0.25 the icon's top is 115 above the bottom edge and the handle 100.
    OverlayPixel(1.0f, 0.0f, -18.0f, float(h) * depthFraction_ + 15.0f, icon);
  }
  // a gives the left and bottom edges, b the right and top ones.
  dc.FillRect({int(a[0]), int(b[1]), int(b[0]), int(a[1])}, platform::Rgb(0x24, 0x24, 0x24));
  const int x0 = int(icon[0]), y0 = int(icon[1]);
  const QImage image = platform::LoadIconImage(435);
  if (!image.isNull()) {
    dc.DrawIcon(x0, y0, image);
  } else {
    // A plain grip where the icon resource is missing.
    dc.FillRect({x0 + 5, y0 + 11, x0 + 19, y0 + 19}, platform::Rgb(0xb0, 0xb0, 0xb0));
    dc.FillRect({x0 + 5, y0 + 14, x0 + 19, y0 + 16}, platform::Rgb(0x60, 0x60, 0x60));
  }
  depthHandle_ = {x0 + 12, y0 + 15};
}

void WindowVR::DrawGrid(platform::DrawDC& dc) {
  if (!MeshGridShown) return;
  const float spacing = GetPixelSpacing();
  // Written as a negation so that a NaN spacing is turned away along with zero and negative ones.
  if (!(spacing > 0.0f)) return;
  // k is the pixels of a 10-unit cell and e half the side of the ten-cell grid: a spacing of 0.5
  // gives k = 20 and e = 100.
  const float k = 10.0f / spacing, e = 5.0f * k;
  int x0, y0, w, h;
  GetPixelOrigin(x0, y0);
  GetPixelSize(w, h);
  const float gx = float(w / 2 + x0), gy = float(h / 2 + y0);
  const int H = CanvasHeight();
  const platform::Pen previous =
      dc.SelectPen({platform::PenStyle::Dot, 1, platform::Rgb(255, 226, 180)});
  for (int i = 0; i <= 10; ++i) {
    // Rows are computed from the bottom and flipped for the DC: row 0 becomes H - 1.
    const int y = H - Round(gy - e + float(i) * k) - 1;
    dc.MoveTo(Round(gx - e), y);
    dc.LineTo(Round(gx + e), y);
    const int x = Round(gx - e + float(i) * k);
    dc.MoveTo(x, H - Round(gy - e) - 1);
    dc.LineTo(x, H - Round(gy + e) - 1);
  }
  // The solid centre lines fall on the dotted lines of i = 5, so they are drawn after them.
  dc.SelectPen({platform::PenStyle::Solid, 1, platform::Rgb(246, 222, 102)});
  dc.MoveTo(Round(gx), H - Round(gy - e) - 1);
  dc.LineTo(Round(gx), H - Round(gy + e) - 1);
  dc.SelectPen({platform::PenStyle::Solid, 1, platform::Rgb(80, 150, 180)});
  dc.MoveTo(Round(gx - e), H - Round(gy) - 1);
  dc.LineTo(Round(gx + e), H - Round(gy) - 1);
  dc.SelectPen(previous);
}

bool SegmentBuffer::Upload() {
  if (!owner || list.count < 1) return false;
  MemoryInterface* buffer = owner->GetMemoryObject(kBoneKeyBuffer, 0);
  if (!buffer) return false;
  // 16 bytes an element, as written below: a buffer sized for 12 would be overrun and the
  // upload refused, so no segment would arrive.
  const std::int64_t bytes = std::int64_t(list.count) * std::int64_t(sizeof(SegmentPoint));
  // The size is passed in 4-byte units: three points make four segment ends, 64 bytes, hence 16.
  buffer->CreateTextureBuffer(std::int32_t(bytes / 4));
  if (buffer->GetGlName() == kNoGlName) return false;
  // The texture bind below acts on the active unit, so unit 1 is chosen first; unit 0 is made
  // active again at the end.
  glActiveTexture(GL_TEXTURE1);
  glBindBuffer(GL_TEXTURE_BUFFER, buffer->GetGlName());
  glBindTexture(GL_TEXTURE_BUFFER, buffer->GetBufferTextureName());
  glBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(bytes), list.data);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
  return true;
}

int WindowVR::UploadNerveSegments() {
  ViewHost* host = Host();
  VrViewHost* vr = VrHost();
  LabelManager* labels = host ? host->GetLabelManager() : nullptr;
  vxViewCoreInterface* core = host ? host->GetRenderCore() : nullptr;
  LabelInterface* tool = labels ? labels->FindNerveTool() : nullptr;
  SegmentBuffer* segments = vr ? vr->NerveSegments() : nullptr;
  if (!tool || !core || !segments) return 0;
  int n = 0;
  const Point3* points = tool->GetPoints(n);
  if (n < 1 || !points) return 0;
  static_assert(sizeof(Point3) == 3 * sizeof(float), "points are three floats apart");
  BuildSegmentList(segments->list, &points[0].x, n);
  // Upload finds its buffer through the owner and does nothing without one, so this has to be set
  // first.
  segments->owner = core;
  vr->SetNerveDiameter(tool->GetNerveDiameter());
  segments->Upload();
  // Counts the tool's points, not the 2n - 2 segment ends in the list.
  return n;
}

}  // namespace vx::tridex

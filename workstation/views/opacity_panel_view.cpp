/*
 * Draws a panel charting the opacity and colour curves of another view, and handles the mouse over
 * it. Each step asks FollowedView which view that is, then reads that view's curves directly, so
 * the panel keeps only sampled copies and the displayed value range. Render paints the background,
 * then the chart, the bar frame and the opacity points, in that order. The colour squares come
 * from one rectangle computation that both the drawing and the hover test use, so what lights up
 * is what was drawn. The wheel changes the value range, and a double click toggles maximising.
 */
#include <GL/glew.h>

#include "workstation/views/opacity_panel_view.h"

#include <algorithm>
#include <cmath>

#include "platform/gl/text.h"
#include "platform/text.h"
#include "shared/matrix4.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/render/transfer_function.h"
#include "workstation/render/view_styles.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

namespace {

// The views' GL text in green.
TextStyle RangeStyle() {
  TextStyle green = WindowLevelGlTextStyle;
  green.r = 0.0f, green.g = 1.0f, green.b = 0.0f;
  return green;
}

// Pixels across the text in the range numbers' font.
int RangeTextWidth(std::string_view text) {
  // Built once, on the first call, and kept, so later frames only measure with it.
  static const platform::GlText measure(platform::Font(RangeStyle().face, RangeStyle().size, 500));
  return measure.Extent(text).cx;
}

}  // namespace

WindowOpacity::WindowOpacity(WindowManager* manager) : WindowBase(manager) { type_ = 128; }

WindowOpacity::~WindowOpacity() = default;

// The choice is remembered in followed_ as an index into the manager's list. If view 2 has curves
// and is active, followed_ becomes 2; when a slice view without curves is activated next, the
// result is still view 2.
WindowInterface* WindowOpacity::FollowedView() {
  if (!manager_) return nullptr;
  // The active view, when it has curves, becomes the one followed; an earlier choice holds
  // while other views (slice views, this panel) are active.
  const int active = manager_->ActiveIndex();
  if (WindowInterface* v = manager_->GetWindow(active); v && v->HasTransferFunction())
    followed_ = active;
  // The remembered index is checked again on each call, because the view at that index may no
  // longer be one with curves.
  if (WindowInterface* v = manager_->GetWindow(followed_); v && v->HasTransferFunction()) return v;
  followed_ = -1;
  // With no usable earlier choice, the first view in list order that has curves is taken and
  // remembered.
  for (int i = 0; i < manager_->WindowCount(); ++i)
    if (WindowInterface* v = manager_->GetWindow(i); v && v->HasTransferFunction()) {
      followed_ = i;
      return v;
    }
  return nullptr;
}

// Samples both curves into tables of kSamples entries and records the value range each table
// covers. On false the tables and ranges keep their earlier contents, so callers must stop there.
bool WindowOpacity::PrepareSamples() {
  WindowInterface* view = FollowedView();
  if (!view) return false;
  OpacityTransferFunction* opacity = view->GetOpacityFunction();
  ColorTransferFunction* colour = view->GetColorFunction();
  if (!opacity || !colour || opacity->count < 1 || colour->count < 1) return false;
  const CurveRange o = opacity->UpdateRange();
  const CurveRange c = colour->UpdateRange();
  // The column lookups divide by these range widths, so a curve narrower than one value is refused
  // here.
  if (o.end - o.start < 1.0f || c.end - c.start < 1.0f) return false;
  opacitySamples_.resize(kSamples);
  colourSamples_.resize(kSamples * 3);
  opacity->BuildTable(o, kSamples, opacitySamples_.data());
  colour->BuildTable(c, kSamples, colourSamples_.data());
  opacityRange_[0] = o.start, opacityRange_[1] = o.end;
  colourRange_[0] = c.start, colourRange_[1] = c.end;
  return true;
}

// The chart's corners are stored as fractions of the panel; the viewport matrix turns them into
// canvas coordinates, which run from -1 to 1.
void WindowOpacity::GetChartCorners(float* c0, float* c1) const {
  float viewport[16];
  GetViewportMatrix(viewport);
  TransformPoint3(c0, chartLow_, viewport);
  TransformPoint3(c1, chartHigh_, viewport);
}

// Gives one entry per pixel column of the chart: the index of its colour sample, or -1 where the
// colour curve has no value. The -1 entries keep the list position equal to the pixel column. An
// empty result means there is nothing to chart.
std::vector<int> WindowOpacity::ColumnColourSamples() {
  std::vector<int> out;
  if (!PrepareSamples()) return out;
  const float g = (chartHigh_[0] - chartLow_[0]) * (float(CanvasWidth()) * w_);
  // Both ends of the range count, so 0 to 399 spans 400 values.
  const float span = rangeHigh_ - rangeLow_ + 1.0f;
  if (g < 1.0f || span < 1.0f) return out;
  for (int i = 0; i < int(g); ++i) {
    const float v = rangeLow_ + float(i) * span / g;
    // With 400 columns over 0 to 399, column 150 stands for value 150. For a colour curve from 100
    // to 300 that gives 1024 / 200 * 50 = sample 256, while column 50 gives -256 and is stored as
    // -1.
    const int k = int(1024.0f / (colourRange_[1] - colourRange_[0]) * (v - colourRange_[0]));
    out.push_back(k >= 0 && k < kSamples ? k : -1);
  }
  return out;
}

void WindowOpacity::DrawChart() {
  ViewHost* host = Host();
  GlPrimitives* gl = host ? host->GetGlPrimitives() : nullptr;
  if (!gl) return;
  // This call has to come first: it also fills the opacity samples and range that the strip below
  // reads.
  const std::vector<int> columns = ColumnColourSamples();
  if (columns.empty()) return;
  const float W = float(CanvasWidth()), H = float(CanvasHeight());
  float c0[3], c1[3];
  GetChartCorners(c0, c1);
  const float g = (chartHigh_[0] - chartLow_[0]) * (W * w_);
  const float span = rangeHigh_ - rangeLow_ + 1.0f;
  gl->SetLineWidth(1.0f);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const int k = columns[i];
    if (k < 0) continue;
    // The canvas is 2 units wide, so one pixel is 2 / W: on a 1000 pixel canvas, column 50 lies
    // 0.1 right of the chart's left edge.
    const float x = c0[0] + 2.0f * float(i) / W;
    gl->SetColor(colourSamples_[std::size_t(k) * 3], colourSamples_[std::size_t(k) * 3 + 1],
                 colourSamples_[std::size_t(k) * 3 + 2]);
    const Point3 line[2] = {{x, c0[1], 0}, {x, c1[1], 0}};
    gl->DrawLines(line, 2);
  }
  // The opacity curve as a strip: consecutive vertices joined in pairs.
  std::vector<Point3> strip;
  for (int i = 0; i < int(g); ++i) {
    const float v = rangeLow_ + float(i) * span / g;
    const int k = int(1024.0f / (opacityRange_[1] - opacityRange_[0]) * (v - opacityRange_[0]));
    // The index grows with the column, so columns are skipped only at the two ends and the strip
    // has no gap in the middle.
    if (k < 0 || k >= kSamples) continue;
    strip.push_back({c0[0] + 2.0f * float(i) / W,
                     c0[1] + (c1[1] - c0[1]) * opacitySamples_[std::size_t(k)], 0});
  }
  std::vector<Point3> pairs;
  // DrawLines takes separate segments, so inner vertices are repeated: 4 strip points become 3
  // segments and 6 vertices.
  for (std::size_t i = 1; i < strip.size(); ++i) {
    pairs.push_back(strip[i - 1]);
    pairs.push_back(strip[i]);
  }
  gl->SetColor(0.0f, 0.5f, 1.0f);
  if (!pairs.empty()) gl->DrawLines(pairs.data(), int(pairs.size()));
  gl->SetColor(0.0f, 1.0f, 0.0f);
  // The axes sit half a pixel (1 / W, 1 / H) left of and below the chart's corner.
  const Point3 axes[4] = {{c0[0] - 1 / W, c0[1] - 1 / H, 0},
                          {c1[0] - 1 / W, c0[1] - 1 / H, 0},
                          {c0[0] - 1 / W, c0[1] - 1 / H, 0},
                          {c0[0] - 1 / W, c1[1], 0}};
  gl->DrawLines(axes, 4);
  gl->DrawText(c0[0] - 24 / W, c0[1] - 24 / H, RangeStyle(),
               platform::Format("%.0f", double(rangeLow_)));
  // The high number ends at the chart's right edge: started 12 pixels before the edge it
  // would run past the panel (and the canvas) at the right of the default layout.
  const std::string high = platform::Format("%.0f", double(rangeHigh_));
  gl->DrawText(c1[0] - 2.0f * float(RangeTextWidth(high)) / W, c0[1] - 24 / H, RangeStyle(), high);
  DrawColorPoints();
}

// Outlines the band of height barHeight_ directly below the chart. It needs no curve samples, so
// it appears even when DrawChart has nothing to show.
void WindowOpacity::DrawBarFrame() {
  ViewHost* host = Host();
  GlPrimitives* gl = host ? host->GetGlPrimitives() : nullptr;
  if (!gl) return;
  float viewport[16];
  GetViewportMatrix(viewport);
  const float corners[4][3] = {{chartLow_[0], chartLow_[1], 0},
                               {chartHigh_[0], chartLow_[1], 0},
                               {chartHigh_[0], chartLow_[1] - barHeight_, 0},
                               {chartLow_[0], chartLow_[1] - barHeight_, 0}};
  Point3 loop[4];
  for (int i = 0; i < 4; ++i) {
    float p[3];
    TransformPoint3(p, corners[i], viewport);
    loop[i] = {p[0], p[1], 0};
  }
  gl->SetColor(0.0f, 1.0f, 0.0f);
  gl->SetLineWidth(1.0f);
  gl->DrawLineLoop(loop, 4);
}

// Returns x, y pairs in canvas coordinates, using the same value scale as the chart columns. Over
// a range of 0 to 399, a point at value 100 with opacity 0.5 lies a quarter of the way across and
// halfway up.
std::vector<float> WindowOpacity::ComputeOpacityPointPositions() {
  std::vector<float> out;
  WindowInterface* view = FollowedView();
  OpacityTransferFunction* opacity = view ? view->GetOpacityFunction() : nullptr;
  if (!opacity) return out;
  float c0[3], c1[3];
  GetChartCorners(c0, c1);
  const float span = rangeHigh_ - rangeLow_ + 1.0f;
  for (int i = 0; i < opacity->count; ++i) {
    const OpacityPoint& p = opacity->points[i];
    out.push_back(c0[0] + (c1[0] - c0[0]) * (p.x - rangeLow_) / span);
    out.push_back(c0[1] + (c1[1] - c0[1]) * p.y);
  }
  return out;
}

void WindowOpacity::DrawOpacityPoints() {
  ViewHost* host = Host();
  GlPrimitives* gl = host ? host->GetGlPrimitives() : nullptr;
  if (!gl) return;
  const std::vector<float> positions = ComputeOpacityPointPositions();
  if (positions.empty()) return;
  std::vector<Point3> points;
  for (std::size_t i = 0; i + 1 < positions.size(); i += 2)
    points.push_back({positions[i], positions[i + 1], 0});
  gl->SetColor(0.0f, 1.0f, 0.0f);
  gl->SetPointSize(4.0f);
  gl->DrawPoints(points.data(), int(points.size()));
  // The point size is GL state that outlasts this call, so it is put back to 1.
  gl->SetPointSize(1.0f);
}

int WindowOpacity::ColorPointCount() {
  WindowInterface* view = FollowedView();
  ColorTransferFunction* colour = view ? view->GetColorFunction() : nullptr;
  return colour ? colour->count : 0;
}

std::vector<float> WindowOpacity::ComputeColorPointRects() const {
  std::vector<float> out;
  // Finding the followed view may update followed_, so the count is not const; the cast lets this
  // const method ask for it.
  WindowOpacity* self = const_cast<WindowOpacity*>(this);
  const int n = self->ColorPointCount();
  const float W = float(CanvasWidth()), H = float(CanvasHeight());
  // Squares of 40 pixels of the panel itself: fractions of the canvas would squash them to a
  // sliver in a panel narrower than the canvas (the default layout's). They sit under the
  // caption's line, which the caption would otherwise write over.
  const float Wv = std::max(1.0f, W * w_), Hv = std::max(1.0f, H * h_);
  const float top = Hv - 1.0f - float(kCaptionBand);
  float viewport[16];
  GetViewportMatrix(viewport);
  for (int i = 0; i < n; ++i) {
    const float a[3] = {40.0f * float(i) / Wv, top / Hv, 0};
    const float b[3] = {40.0f * float(i + 1) / Wv, (top - 40.0f) / Hv, 0};
    float p[3], q[3];
    TransformPoint3(p, a, viewport);
    TransformPoint3(q, b, viewport);
    // Four floats per point: left, top, right, bottom, with y pointing up. DrawColorPoints and
    // UpdateHover rely on this order. In a panel 400 pixels wide, square 2 starts from fractions
    // 0.2 and 0.3.
    out.insert(out.end(), {p[0] + 1.0f / W, p[1] - 1.0f / W, q[0] - 1.0f / H, q[1] + 1.0f / H});
  }
  return out;
}

// Fills each square by clearing a scissored rectangle to the point's colour, then outlines it. The
// scissor box, the scissor switch and the clear colour are saved first and restored, because the
// drawing after this depends on them.
void WindowOpacity::DrawColorPoints() {
  ViewHost* host = Host();
  GlPrimitives* gl = host ? host->GetGlPrimitives() : nullptr;
  WindowInterface* view = FollowedView();
  ColorTransferFunction* colour = view ? view->GetColorFunction() : nullptr;
  if (!gl || !colour) return;
  const std::vector<float> rects = ComputeColorPointRects();
  const float W = float(CanvasWidth()), H = float(CanvasHeight());
  GLint scissor[4];
  glGetIntegerv(GL_SCISSOR_BOX, scissor);
  const GLboolean scissorOn = glIsEnabled(GL_SCISSOR_TEST);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  glEnable(GL_SCISSOR_TEST);
  for (int i = 0; i < colour->count && std::size_t(4 * i + 3) < rects.size(); ++i) {
    const float* r = &rects[std::size_t(4 * i)];
    const ColorPoint& p = colour->points[i];
    // The fill in pixels (x right, y up), kept inside the view's own scissor.
    const int x0 = int(std::lround((r[0] + 1.0f) * 0.5f * W));
    const int x1 = int(std::lround((r[2] + 1.0f) * 0.5f * W));
    const int y0 = int(std::lround((r[3] + 1.0f) * 0.5f * H));
    const int y1 = int(std::lround((r[1] + 1.0f) * 0.5f * H));
    const int l = std::max(x0, scissor[0]), b = std::max(y0, scissor[1]);
    const int rr = std::min(x1, scissor[0] + scissor[2]), t = std::min(y1, scissor[1] + scissor[3]);
    // A square wholly outside the view's scissor gives a zero or negative size, and glScissor
    // rejects negative ones.
    if (rr > l && t > b) {
      glScissor(l, b, rr - l, t - b);
      glClearColor(p.red, p.green, p.blue, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    // The view's own scissor returns before the outline is drawn; otherwise the square's box would
    // clip its own border.
    glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    if (i == hovered_)
      gl->SetColor(1.0f, 0.0f, 0.0f);
    else
      gl->SetColor(0.0f, 1.0f, 0.0f);
    const Point3 loop[4] = {{r[0], r[1], 0}, {r[2], r[1], 0}, {r[2], r[3], 0}, {r[0], r[3], 0}};
    gl->DrawLineLoop(loop, 4);
  }
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  if (!scissorOn) glDisable(GL_SCISSOR_TEST);
}

void WindowOpacity::Render(MemoryInterface* target, MemoryInterface* canvas) {
  ViewHost* host = Host();
  if (!manager_ || !host) return;
  vxViewCoreInterface* core = host->GetRenderCore();
  if (!core) return;
  const float W = float(CanvasWidth()), H = float(CanvasHeight());
  const int x = int(W * x_), y = int(H * y_), w = int(W * w_), h = int(H * h_);
  core->BeginTarget(x, y, w, h, target);
  // Program 0's box pass: the canvas quad in the panel background (the scissor keeps it to the
  // panel's rectangle).
  if (const std::uint32_t program = core->GetProgram(0); program != kNoGlName) {
    float identity[16];
    SetIdentity4x4(identity);
    // glUniform calls act on the bound program. The values stay stored in it after unbinding,
    // ready for the box pass.
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "mvpMatrix"), 1, GL_FALSE, identity);
    glUniform1i(glGetUniformLocation(program, "simpleFrame"), 2);
    glUseProgram(0);
    core->RunBoxProgramPass();
  }
  DrawChart();
  DrawBarFrame();
  DrawOpacityPoints();
  // The finished panel is copied to the canvas only when both surfaces were given.
  if (target && canvas) core->BlitFramebuffer(x, y, w, h, target, canvas);
  ClearDirty();
}

void WindowOpacity::UpdateHover(platform::Point point) {
  float ndc[3];
  PixelToNormalized(ndc, point);
  const std::vector<float> rects = ComputeColorPointRects();
  hovered_ = -1;
  // The first square containing the point wins, and its index is the float offset over 4: a hit at
  // offset 8 is colour point 2.
  for (std::size_t i = 0; i + 3 < rects.size(); i += 4) {
    const float* r = &rects[i];
    if (ndc[0] >= r[0] && ndc[0] < r[2] && ndc[1] >= r[3] && ndc[1] < r[1]) {
      hovered_ = int(i / 4);
      break;
    }
  }
  pressPoint_ = point;
}

// Returns 1 only when the hovered square changed. Leaving the panel clears the hover, which counts
// as a change only if a square was lit.
int WindowOpacity::OnMouseMove(std::uint32_t flags, platform::Point point) {
  const int before = hovered_;
  if (!HitTest(point)) {
    hovered_ = -1;
    return before != -1 ? 1 : 0;
  }
  if (!(flags & 2)) leftDown_ = 0;
  CatchUpButtons(flags, point);
  UpdateHover(point);
  return hovered_ != before ? 1 : 0;
}

int WindowOpacity::OnMouseWheel(std::uint32_t, int delta, platform::Point) {
  // Only the low 16 bits carry the step, read as signed: 0xFF88 becomes -120.
  const int d = std::int16_t(delta & 0xFFFF);
  if (d < 0) {
    // Each step moves both ends by 10, so 0 to 400 narrows to 10 to 390. Narrowing is refused once
    // the low end is no longer below the high end; widening has no limit here.
    if (!(rangeLow_ < rangeHigh_)) return 0;
    rangeLow_ += 10.0f;
    rangeHigh_ -= 10.0f;
    return 1;
  }
  rangeLow_ -= 10.0f;
  rangeHigh_ += 10.0f;
  return 1;
}

int WindowOpacity::OnLButtonDblClk(std::uint32_t, platform::Point point) {
  if (!HitTest(point)) return 0;
  // The second argument is the wanted state: 0 restores a maximised panel, 1 maximises it.
  if (manager_) manager_->ToggleMaximise(this, IsMaximised() ? 0 : 1);
  return 1;
}

}  // namespace vx::tridex

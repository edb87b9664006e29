// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/views/cpr_batch_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/matrix4.h"
#include "workstation/gpu/core_work.h"
#include "workstation/gpu/uniform_blocks.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_batch_plane.h"
#include "workstation/labels/label_interface.h"
#include "workstation/labels/label_manager.h"
#include "workstation/messages.h"
#include "workstation/render/view_styles.h"
#include "workstation/render/volume_data.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

// exportFit_ starts as identity so that ExportFitMatrix has defined contents before the first
// export.
WindowBatch::WindowBatch(WindowManager* manager) : WindowCpr(manager) {
  type_ = 512;
  cprMode_ = 1;
  limitSide_ = 0;
  modelType_ = 1;
  renderParams_.words[ViewRenderParams::kPaletteMode] = 0;
  SetIdentity4x4(exportFit_);
}

// Binds the batch plane label. SetCprToolId does nothing in this class, so the label comes in
// here. A new id drops the built matrix, the captured orientation, the settled letters and the
// rotation, so that nothing of the former plane carries over; the same id keeps them. The label is
// told its cross-section window in both cases, but 1 is returned only for a new id.
int WindowBatch::SetBatchToolId(int id) {
  if (locked_) return 0;
  int changed = 0;
  if (id != cprToolId_) {
    orientationSettled_ = false;
    matrixBuilt_ = 0;
    orientationCaptured_ = 0;
    imageRotationDegrees_ = 0.0f;
    cprToolId_ = id;
    changed = 1;
  }
  if (LabelInterface* label = GetCprTool()) label->SetCrossSectionWindow(GetId());
  return changed;
}

// Derives the slab's sample count from the label's thickness; 0 stays in place when there is no
// label, no volume or too thin a slab.
void WindowBatch::UpdateSlab() {
  slabCount_ = 0;
  LabelInterface* label = GetCprTool();
  const VolumeData* volume = SelectedVolume();
  if (!label || !volume) return;
  const float* sp = volume->spacing;
  const float s = std::min({sp[0], sp[1], sp[2]});
  // Guards the division below against a zero or tiny spacing.
  if (!(s > 0.001f)) return;
  // About half the thickness in steps of the finest spacing, rounded. Thickness 5 with spacing 0.5
  // gives (10 - 1) * 0.5 + 0.5 = 5; below twice the spacing the result is 0 and the projection
  // type is left alone.
  const int count = int((label->GetBatchThickness() / s - 1.0f) * 0.5f + 0.5f);
  if (count < 1) return;
  slabCount_ = count;
  std::memcpy(slabScale_, sp, sizeof slabScale_);
  SetProjectionType(label->GetBatchMode());
}

// Builds a path of a single segment: the plane's four corners serve as both the strip and the
// segment, and its one length is the distance between the label's first two points. listCount_ is
// cleared first and set to 1 only when everything is there, so a failed build leaves no segment to
// count.
bool WindowBatch::BuildCprPath() {
  listCount_ = 0;
  LabelInterface* label = GetCprTool();
  if (!label) return false;
  int n = 0;
  const Point3* points = label->GetPoints(n);
  if (!points || n < 2) return false;
  Point3 corners[4];
  if (!label->GetBatchCorners(corners)) return false;
  stripPoints_.assign(corners, corners + 4);
  keptPoints_.assign(points, points + 2);
  pathDistances_.clear();
  const float dx = points[1].x - points[0].x, dy = points[1].y - points[0].y,
              dz = points[1].z - points[0].z;
  pathDistances_.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
  pathSegments_.assign(corners, corners + 4);
  listCount_ = 1;
  if (CprViewHost* host = CprHost())
    host->UploadCprPath(pathDistances_.data(), pathSegments_.data(), 1);
  UpdateSlab();
  return true;
}

bool WindowBatch::GetCprPlacement(float* out, const float* m) {
  LabelInterface* label = GetCprTool();
  if (!label) return false;
  const float length = label->GetTotalLength();
  SetIdentity4x4(out);
  out[12] = m[0] * length - w_;
  out[13] = -(0.5f - m[5] * 0.5f / h_);
  return true;
}

// Rebuilds viewMatrix_ only while matrixBuilt_ is 0, but recomputes fitMatrix_ on each call, so
// changes of the view rectangle or the view matrix take effect without losing the orientation.
// Code that wants the plane placed afresh clears matrixBuilt_, as SetBatchToolId and Export do.
void WindowBatch::BuildCprMatrix() {
  float p[16];
  CanvasToView(p);
  if (!matrixBuilt_) {
    float s2[16];
    if (GetCprScaleMatrix(s2)) {
      float s2p[16], m[16], q[16];
      MultiplyMatrix4x4(s2p, s2, p);
      InvertMatrix4x4(m, s2p);
      GetCprPlacement(q, m);
      MultiplyMatrix4x4(viewMatrix_, s2, q);
      // A rebuild starts from an unrotated matrix, so the remembered rotation is applied again,
      // turned from degrees to radians (90 becomes about 1.571). Half a degree or less counts as
      // none.
      if (std::fabs(imageRotationDegrees_) > 0.5f)
        RotateAboutViewAxis(imageRotationDegrees_ * 0.017453292f);
      // Captured once per label: a later rebuild, such as the one after an export, must not
      // replace the starting orientation.
      if (!orientationCaptured_) {
        std::memcpy(initialOrientationMatrix_, viewMatrix_, sizeof viewMatrix_);
        orientationCaptured_ = 1;
      }
      matrixBuilt_ = 1;
    }
  }
  // Has to come before the product below, so that a correction made to viewMatrix_ also reaches
  // fitMatrix_.
  UpdateView(nullptr);
  MultiplyMatrix4x4(fitMatrix_, viewMatrix_, p);
}

// The letters are set to -1 first, so each failing exit leaves them marked as unknown. The corners
// are read from the label again, which keeps stripPoints_ on its present plane even if no path was
// built since it moved.
bool WindowBatch::PlaneLabels() {
  letters_[0] = letters_[1] = letters_[2] = letters_[3] = -1;
  LabelInterface* label = GetCprTool();
  if (!label || label->GetType() != kLabelTypeBatch || !SelectedVolume()) return false;
  Point3 corners[4];
  if (!label->GetBatchCorners(corners)) return false;
  stripPoints_.assign(corners, corners + 4);
  float frame[16];
  if (!GetCprFrame(frame)) return false;
  return EdgeLabels(frame, letters_);
}

// Picks a flip or turn that brings the plane's edge letters into a standard arrangement, once per
// label. Exits before the last line leave orientationSettled_ false, so the next call tries again.
void WindowBatch::UpdateView(float*) {
  if (orientationSettled_) return;
  int l[4];
  {
    // PlaneLabels writes into letters_, so the values in use are put back after its result is
    // copied.
    int saved[4];
    std::memcpy(saved, letters_, sizeof saved);
    if (!PlaneLabels()) return;
    std::memcpy(l, letters_, sizeof l);
    std::memcpy(letters_, saved, sizeof saved);
  }
  // Codes 0 to 5 stand for R, L, A, P, I, S, so the opposite pairs add up to 1, 5 and 9. The sum
  // therefore tells which two pairs are at the edges: 6 is R/L with A/P, 10 is R/L with I/S, 14 is
  // A/P with I/S. hi and lo are the odd codes of those pairs.
  const int s = l[0] + l[1] + l[2] + l[3];
  int hi, lo;
  if (s == 6) {
    hi = 3, lo = 1;
  } else if (s == 10) {
    hi = 5, lo = 1;
  } else if (s == 14) {
    hi = 5, lo = 3;
  } else {
    return;
  }
  const int h1 = hi - 1, l1 = lo - 1;
  // Rows are in the order left, right, bottom, top. For sum 6 the first row is 2, 3, 0, 1: A left,
  // P right, R bottom, L top. The eighth arrangement, here R left, L right, P bottom, A top, has
  // no row because it needs no correction.
  const int rows[7][4] = {{h1, hi, l1, lo}, {hi, h1, l1, lo}, {h1, hi, lo, l1}, {hi, h1, lo, l1},
                          {l1, lo, h1, hi}, {lo, l1, h1, hi}, {lo, l1, hi, h1}};
  static const char* const kSteps[7] = {"-", "+h", "+v", "+", "v", "hv", "h"};
  for (int r = 0; r < 7; ++r) {
    if (rows[r][0] == l[0] && rows[r][1] == l[1] && rows[r][2] == l[2] && rows[r][3] == l[3]) {
      ApplyCorrection(kSteps[r]);
      break;
    }
  }
  orientationSettled_ = true;
}

void WindowBatch::DrawOrientationLetters() {
  if (!PlaneLabels()) return;
  ViewHost* host = Host();
  GlPrimitives* gl = host ? host->GetGlPrimitives() : nullptr;
  if (!gl) return;
  // Fractions of the view (left, right, bottom, top), whatever its size.
  static constexpr float kPlaces[4][2] = {
      {0.02f, 0.5f}, {0.97f, 0.5f}, {0.5f, 0.02f}, {0.5f, 0.96f}};
  float viewport[16];
  GetViewportMatrix(viewport);
  TextStyle white = OrientationTextStyle;
  white.r = white.g = white.b = 1.0f;
  TextStyle shadow = white;
  shadow.r = shadow.g = shadow.b = 0.0f;
  // The shadow one pixel to the right and up.
  const float px = 2.0f / float(std::max(1, CanvasWidth())),
              py = 2.0f / float(std::max(1, CanvasHeight()));
  for (int side = 0; side < 4; ++side) {
    const float unit[3] = {kPlaces[side][0], kPlaces[side][1], 0.0f};
    float at[3];
    TransformPoint3(at, unit, viewport);
    const char* letter = OrientationLetter(letters_[side]);
    // The shadow goes first so that the white letter covers it.
    gl->DrawText(at[0] + px, at[1] + py, shadow, letter);
    gl->DrawText(at[0], at[1], white, letter);
  }
}

int WindowBatch::GetOrientationLetterCode(int side) const {
  return side >= 0 && side < 4 ? letters_[side] : -1;
}

void WindowBatch::Render(MemoryInterface* target, MemoryInterface* destination) {
  ViewHost* host = Host();
  if (!manager_ || !host) return;
  vxViewCoreInterface* core = host->GetRenderCore();
  if (!core) return;
  // The batch plane is drawn without the convolution pass.
  const FrameRect rect = CurrentFrameRect();
  core->BeginTarget(rect.x, rect.y, rect.w, rect.h, target);
  glViewport(0, 0, rect.canvasW, rect.canvasH);
  DrawCprPass();
  CprViewHost* cpr = CprHost();
  // The position map is read from the target before FinishFrame passes the picture on. Apart from
  // an explicit request, it is read only for the active view with the left button up, which spares
  // the read-back during a drag.
  if (cpr && ((!leftDown_ && IsActive()) || positionMapRequest_))
    cpr->ReadPositionMapCpr(this, target, rect.x, rect.y, rect.w, rect.h);
  FinishFrame(*core, target, target, destination, rect);
}

void WindowBatch::DrawOverlayGl() {
  WindowCpr::DrawOverlayGl();
  DrawOrientationLetters();
  LabelInterface* label = GetCprTool();
  if (!MprSliderEnabled || !label || label->GetType() != kLabelTypeBatch) return;
  sliderDepthMin_ = 0.0f;
  const float c = float(label->GetBatchSliceCount2());
  // DragSlider reads this range, so it is stored here even when the slider itself is not drawn.
  sliderDepthMax_ = c;
  // The index counts from the middle of the stack. With c = 20, index 0 puts the handle at 0.5,
  // index 10 at 0 and index -10 at 1. The test keeps c = 0 out of the division.
  if (std::fabs(c) >= 0.001f) DrawSliderGl(1.0f - (float(label->GetBatchIndex()) + 0.5f * c) / c);
}

int WindowBatch::OnMouseWheel(std::uint32_t, int delta, platform::Point point) {
  LabelInterface* label = GetCprTool();
  if (!HitTest(point) || !label || label->GetType() != kLabelTypeBatch) return 0;
  // Only the low 16 bits count and they are signed: 0xFF88 is -120.
  const int wheel = std::int16_t(std::uint16_t(delta & 0xFFFF));
  label->StepBatch(wheel > 0 ? 1 : 0);
  Invalidate();
  return 1;
}

void WindowBatch::DragSlider(platform::Point point) {
  if (!MprSliderEnabled) return;
  const float height = float(CanvasHeight());
  const float c = std::fabs(sliderDepthMax_ - sliderDepthMin_);
  const float span = height * h_;
  if (!(span > 0.0f)) return;
  // The reverse of the handle position in DrawOverlayGl. The bracket is the window y of the view's
  // top edge, as y_ counts from the bottom. With height 1000, y_ = 0, h_ = 1 and c = 20, a pointer
  // at 749 gives 20 * 750 / 1000 - 10 + 0.5 = 5.5, so index 5.
  const int index =
      int(c * (float(point.y) - (height - height * y_ - 1.0f - span)) / span - 0.5f * c + 0.5f);
  LabelInterface* label = GetCprTool();
  if (label && label->GetType() == kLabelTypeBatch) label->SetBatchIndex(index);
}

int WindowBatch::OnLeftDrag(std::uint32_t flags, platform::Point point) {
  if (operation_ == 15) {
    DragSlider(point);
    Invalidate();
    SelectCursor(15, 1);
    return 1;
  }
  return WindowCpr::OnLeftDrag(flags, point);
}

// Works in a fixed order: take over the rectangle, target, palette and label; then for each plane
// pump events, draw, read back, write and step the label; then restore the state; and write the
// description last, only for a complete and committed data file. The early error returns come
// before the first change of state, so they have nothing to restore.
int WindowBatch::Export(const std::string& basePath, bool flipRows) {
  LabelInterface* label = GetCprTool();
  if (!label) return -1;
  if (label->GetType() != kLabelTypeBatch) return -2;
  const VolumeData* volume = SelectedVolume();
  if (!volume) return -4;
  ViewHost* host = Host();
  vxViewCoreInterface* core = host ? host->GetRenderCore() : nullptr;
  CprViewHost* cpr = CprHost();
  const std::string dataPath = basePath + ".vol";
  const std::string infoPath = basePath + ".ini";
  if (cpr) cpr->SetBatchExportState(true, dataPath);
  const float saved[4] = {x_, y_, w_, h_};
  x_ = 0.0f, y_ = 0.0f, w_ = 1.0f, h_ = 1.0f;
  const int width = CanvasWidth(), height = CanvasHeight();
  glViewport(0, 0, width, height);
  // Each row of the data file is padded to a multiple of 4 bytes, as readers of the format
  // expect; the padding carries no data (zeros).
  const std::size_t rowBytes = (std::size_t(width) * 2 + 3) & ~std::size_t(3);
  std::vector<std::uint16_t> pixels(std::size_t(width) * std::size_t(height), 0);
  std::vector<unsigned char> row(rowBytes, 0);
  std::unique_ptr<MemoryInterface> target =
      core ? core->CreateMemoryObject(kBatchFramebuffer) : nullptr;
  if (target) {
    target->CreateFramebuffer(width, height);
    core->BeginTarget(0, 0, width, height, target.get());
  }
  const int palette = renderParams_.words[ViewRenderParams::kPaletteMode];
  SetPaletteMode(2);
  label->BeginBatch();
  SendToHost(WM_BATCH_EXPORT_BEGIN, 0, 0);
  // Streamed beside its name, which changes only when the data are whole.
  platform::ReplacingFile file(dataPath);
  bool written = file.Ok();
  bool cancelled = false;
  if (written) {
    for (int i = 0; i < label->GetBatchSliceCount(); ++i) {
      if (cpr && cpr->PumpExportEvents()) {
        cancelled = true;
        break;
      }
      // The pump may have run a paint; the target is bound again for this plane.
      if (target) core->BeginTarget(0, 0, width, height, target.get());
      glViewport(0, 0, width, height);
      SendToHost(WM_BATCH_EXPORT_PLANE, std::uintptr_t(i), label->GetBatchSliceCount());
      if (target && DrawCprPass()) {
        // Copied after the pass, so it is the matrix this plane was drawn with.
        std::memcpy(exportFit_, fitMatrix_, sizeof exportFit_);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target->GetGlName());
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // pixels holds the rows without gaps. With the default alignment of 4, an odd width would
        // make GL pad each row by 2 bytes and write past the end of the buffer. The default is
        // restored after the read.
        glPixelStorei(GL_PACK_ALIGNMENT, 2);
        glReadPixels(0, 0, width, height, GL_RED, GL_UNSIGNED_SHORT, pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // GL delivers the bottom row first; swapping rows from both ends puts the top row first.
        // With an odd height the middle row stays where it is.
        if (flipRows) {
          for (int r = 0; r < height / 2; ++r) {
            std::uint16_t* a = pixels.data() + std::size_t(r) * width;
            std::uint16_t* b = pixels.data() + std::size_t(height - 1 - r) * width;
            std::swap_ranges(a, a + width, b);
          }
        }
        glGetError();
      }
      // Little-endian samples whatever the machine.
      bool ok = true;
      for (int r = 0; r < height && ok; ++r) {
        const std::uint16_t* source = pixels.data() + std::size_t(r) * width;
        // Only the first 2 * width bytes are overwritten, so the padding at the end of row keeps
        // its zeros.
        for (int c = 0; c < width; ++c) {
          row[2 * std::size_t(c)] = static_cast<unsigned char>(source[c] & 0xFF);
          row[2 * std::size_t(c) + 1] = static_cast<unsigned char>(source[c] >> 8);
        }
        ok = file.Write(row.data(), rowBytes);
      }
      if (!ok) {
        written = false;
        break;
      }
      // The label's own index selects the plane to draw; i only counts, so the two must advance
      // together.
      label->StepBatchIndex(1);
    }
    // A cancelled export keeps the planes made so far, put in place whole.
    if (!written || !file.Commit())
      written = false;
    else if (!cancelled)
      SendToHost(WM_BATCH_EXPORT_DATA_CLOSED, 0, 0);
  }
  // The letters of the planes as exported (all planes share one frame).
  PlaneLabels();
  label->EndBatch();
  if (target) {
    core->BlitFramebuffer(0, 0, width, height, target.get(), nullptr);
    target.reset();
  }
  SetPaletteMode(palette);
  x_ = saved[0], y_ = saved[1], w_ = saved[2], h_ = saved[3];
  // The plane shown before the export is drawn again on the next render.
  matrixBuilt_ = 0;
  Invalidate();
  // Cancelling takes precedence over a failed write, so a cancelled export returns 0 even when its
  // file could not be committed.
  if (cancelled || !written) {
    if (cpr) cpr->SetBatchExportState(false, dataPath);
    glViewport(0, 0, width, height);
    return cancelled ? 0 : -3;
  }
  const std::string count = platform::Format("%d", label->GetBatchSliceCount());
  // Left, right, bottom, top, for example "R,L,P,A" for codes 0, 1, 3, 2. The test for -1 comes
  // first because the codes index the literal; one unknown edge leaves the whole entry empty.
  const std::string letters =
      letters_[0] < 0 || letters_[1] < 0 || letters_[2] < 0 || letters_[3] < 0
          ? std::string()
          : platform::Format("%c,%c,%c,%c", "RLAPIS?"[letters_[0]], "RLAPIS?"[letters_[1]],
                             "RLAPIS?"[letters_[2]], "RLAPIS?"[letters_[3]]);
  const std::pair<const char*, std::string> keys[] = {
      {"Version", "20161215"},
      {"ImageSize", platform::Format("%d,%d", width, height)},
      {"ImageCount", count},
      {"ImageThickness", platform::Format("%0.3f", double(label->GetBatchThickness()))},
      {"ImageDistance", platform::Format("%0.3f", double(label->GetBatchSpacing()))},
      {"BitsAllocated", "16"},
      {"SamplePerPixel", "1"},
      {"Slope", "1"},
      {"Intercept", "0"},
      {"WndWidth", platform::Format("%d", renderParams_.words[ViewRenderParams::kWindowWidth])},
      {"WndLevel", platform::Format("%d", renderParams_.words[ViewRenderParams::kWindowLevel])},
      {"DataFile", dataPath},
      {"AddValue", platform::Format("%d", int(volume->textureOffset))}};
  for (const auto& [key, value] : keys)
    platform::WritePrivateProfileString("BatchInfo", key, value, infoPath);
  if (cpr) cpr->SetBatchExportState(false, dataPath);
  platform::WritePrivateProfileString("BatchInfo", "DirectionText", letters, infoPath);
  glViewport(0, 0, width, height);
  // The host is given the description's path only after its last key is written.
  if (cpr) cpr->SetBatchExportState(false, infoPath);
  SendToHost(WM_BATCH_EXPORT_DONE, 0, 0);
  return 1;
}

}  // namespace vx::tridex

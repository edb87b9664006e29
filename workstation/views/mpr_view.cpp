// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/views/mpr_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shared/matrix4.h"
#include "workstation/gpu/split_sampling.h"
#include "workstation/gpu/uniform_blocks.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/label_manager.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/render/volume_data.h"
#include "workstation/views/matrix_steps.h"
#include "workstation/views/view_display.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

// Runs a slice view: it keeps the plane, moves the shared cross point and renders the frame. The
// plane goes through the host's cross point, shifted by sliceOffset_ along frame_.forward, and
// paging, picking and resetting all write that cross point back to the host. Methods that read
// modelViewMatrix_ depend on RefreshMatrices having run, which also triggers the one-time snap.
// Render passes the slab values and the brush flag through renderParams_ to FillSliceUniforms,
// draws the slice, and lets FinishFrame filter it if wanted and copy it to the destination.
bool MprDepthFollow = false;
bool MprSliderEnabled = true;
bool MprConvolutionEnabled = false;
float MprConvolutionRate[3] = {0.2f, 0.1f, 0.1f};

namespace {

// Direction through m (no translation).
void TransformDirection(float* out, const float* v, const float* m) {
  // Column-major, with the translation in m[12] to m[14] left out. out and v have to be different
  // arrays, since v is still read after out[0] is written.
  for (int i = 0; i < 3; ++i) out[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2];
}

}  // namespace

WindowMpr::WindowMpr(WindowManager* manager) : WindowBase(manager) {
  SetType(1);
  operation_ = 0;
  orientationKind_ = 0;
  SetOrientation(0);
  SetIdentity4x4(lineMatrix_);
  frameVisible_ = 1;
}

WindowMpr::~WindowMpr() {
  if (!convolutionTarget_) return;
  // GL names go with the render context current, when there still is one.
  ViewHost* host = Host();
  vxViewCoreInterface* core = host ? host->GetRenderCore() : nullptr;
  if (core && core->IsInitialised()) core->MakeCurrent();
  convolutionTarget_.reset();
}

// ---- host access ----

MprViewHost* WindowMpr::MprHost() const { return dynamic_cast<MprViewHost*>(Host()); }

const VolumeData* WindowMpr::SelectedVolume() const {
  MprViewHost* host = MprHost();
  return host ? host->GetVolumeData(volumeIndex_) : nullptr;
}

Point3 WindowMpr::CrossPoint() const {
  MprViewHost* host = MprHost();
  return host ? host->GetCrossPoint() : Point3{};
}

void WindowMpr::SetCrossPoint(const Point3& point) {
  if (MprViewHost* host = MprHost()) host->SetCrossPoint(point);
}

// The cross point is shared through the host, while sliceOffset_ belongs to this view: a cross at
// (10, 20, 30) with forward (0, 0, 1) and offset 5 gives (10, 20, 35). forward is used as it is,
// so the offset is a true distance when forward has unit length.
void WindowMpr::PlanePoint(float* out) const {
  const Point3 c = CrossPoint();
  out[0] = c.x + sliceOffset_ * frame_.forward[0];
  out[1] = c.y + sliceOffset_ * frame_.forward[1];
  out[2] = c.z + sliceOffset_ * frame_.forward[2];
}

void WindowMpr::RefreshMatrices() {
  // UpdateView may turn frame_, so it has to come before the matrices are built.
  if (!viewSnapped_) UpdateView(nullptr);
  BuildMatrices();
}

void WindowMpr::InverseModelView(float* out) const { InvertMatrix4x4(out, modelViewMatrix_); }

void WindowMpr::ViewAxis(float* out) const {
  float inverse[16];
  InverseModelView(inverse);
  out[0] = inverse[8];
  out[1] = inverse[9];
  out[2] = inverse[10];
}

void WindowMpr::SelectCursor(int cursor, int state) const {
  if (CursorSet* cursors = GetCursorSet()) cursors->Select(cursor, state);
}

// ---- interface operations ----

int WindowMpr::OnBroadcast(int, std::intptr_t) {
  // Both arguments are ignored: any broadcast ends the hover, without which DrawSliderGdi draws
  // nothing, and the result tells if there was one to end.
  const bool was = sliderHover_ != 0;
  sliderHover_ = 0;
  return was ? 1 : 0;
}

void WindowMpr::SetOrientation(int kind) {
  WindowBase::SetOrientation(kind);
  // Each of the kinds 1 to 3 gets the other two as its lines: kind 2 gives 1 and 3. Any other
  // kind, such as the constructor's 0, leaves lineKind_ as it was.
  switch (kind) {
    case 1: lineKind_[0] = 2, lineKind_[1] = 3; break;
    case 2: lineKind_[0] = 1, lineKind_[1] = 3; break;
    case 3: lineKind_[0] = 1, lineKind_[1] = 2; break;
    default: break;
  }
}

float WindowMpr::GetSliceDepth() const {
  float p[3];
  PlanePoint(p);
  const float* m = modelViewMatrix_;
  // The third row of the matrix times the plane point, with no divide, so an affine matrix is
  // assumed. modelViewMatrix_ is read as it stands; after a change the caller runs RefreshMatrices
  // first.
  return m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
}

bool WindowMpr::GetSlicePlaneMatrix(float* out) const {
  if (!SelectedVolume()) {
    SetIdentity4x4(out);
    return false;
  }
  const Point3 cp = CrossPoint();
  const float c[3] = {cp.x, cp.y, cp.z};
  float o[16], inverseO[16], f[16], t[16], a[16], b[16], g[16];
  SetIdentity4x4(o);
  vx::tridex::BuildOrientationMatrix(o, orientationKind_);
  InvertMatrix4x4(inverseO, o);
  frame_.GetMatrix(f, false);
  // Read from the right, g applies the shift by c, viewMatrix_, the inverse orientation, the frame
  // matrix and the shift back. The last translation by -gc then cancels wherever c landed, so out
  // maps the cross point to the origin.
  BuildTranslation4x4(t, -c[0], -c[1], -c[2]);
  MultiplyMatrix4x4(a, t, f);
  MultiplyMatrix4x4(b, a, inverseO);
  MultiplyMatrix4x4(a, b, viewMatrix_);
  BuildTranslation4x4(t, c[0], c[1], c[2]);
  MultiplyMatrix4x4(g, a, t);
  float gc[3];
  TransformPoint3(gc, c, g);
  BuildTranslation4x4(t, -gc[0], -gc[1], -gc[2]);
  MultiplyMatrix4x4(out, t, g);
  return true;
}

int WindowMpr::GetSubKind() const { return orientationKind_ + (tool_ == 4 ? 3 : 0); }

void WindowMpr::StepCrossPoint(int step) {
  // Codes 1 to 3 move by the voxel spacing, 4 and 5 by one unit; 1, 3 and 5 go against the view
  // axis. Other codes do nothing.
  switch (step) {
    case 1:
    case 3: StepCrossPointBy(true, false); break;
    case 2: StepCrossPointBy(false, false); break;
    case 4: StepCrossPointBy(false, true); break;
    case 5: StepCrossPointBy(true, true); break;
    default: break;
  }
}

void WindowMpr::StepCrossPointBy(bool backward, bool unit) {
  const VolumeData* volume = SelectedVolume();
  if (!volume) return;
  float d[3];
  RefreshMatrices();
  ViewAxis(d);
  if (backward)
    for (float& v : d) v = -v;
  NormalizeVector3KeepZero(d);
  Point3 c = CrossPoint();
  // Each component is scaled by the spacing of its own axis, so a view along z with a z spacing of
  // 1.25 pages by 1.25, or by 1 with unit. Measured along a tilted d the move is the sum of each
  // squared component times its spacing, the same formula SliceNumber counts with.
  c.x += d[0] * (unit ? 1.0f : volume->spacing[0]);
  c.y += d[1] * (unit ? 1.0f : volume->spacing[1]);
  c.z += d[2] * (unit ? 1.0f : volume->spacing[2]);
  SetCrossPoint(c);
  NotifyDepthFollow();
}

void WindowMpr::NotifyDepthFollow() {
  if (!MprDepthFollow) return;
  ViewHost* host = Host();
  if (LabelManager* labels = host ? host->GetLabelManager() : nullptr)
    labels->SetPointsDepthAll(CrossPoint().z);
}

void WindowMpr::Reset(int flags) {
  // The flags are bits and can be combined: 10 restores the window level and the cross point
  // together.
  if (flags & 1) WindowBase::Reset(1);
  if (flags & 2) {
    if (MprViewHost* host = MprHost()) {
      std::int32_t words[4];
      host->GetDefaultWindowLevel(words);
      SetWindowLevelInfo(words);
    }
    Invalidate();
  }
  if (flags & 8) {
    if (ViewHost* host = Host()) SetCrossPoint(host->RotationCentre());
    Invalidate();
    SetIdentity4x4(lineMatrix_);
  }
  if (flags & 64) slabThickness_ = 0.0f;
}

void WindowMpr::RotateFrame(const float* rotation) {
  // The manager hands the rotation of (axis, angle); the frame turns by -angle, the inverse.
  float inverse[16];
  // The transpose of a pure rotation is its inverse, so no general inversion is needed; a matrix
  // with scale in it would change the lengths of forward and up.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) inverse[c * 4 + r] = rotation[r * 4 + c];
  float f[3], u[3];
  TransformDirection(f, frame_.forward, inverse);
  TransformDirection(u, frame_.up, inverse);
  std::memcpy(frame_.forward, f, sizeof f);
  std::memcpy(frame_.up, u, sizeof u);
  Invalidate();
}

void WindowMpr::MultiplyMatrix(const float* matrix) { PreMultiply4x4(viewMatrix_, matrix); }

void WindowMpr::GetViewNormal(float* out) const {
  float inverse[16];
  InvertMatrix4x4(inverse, viewMatrix_);
  out[0] = inverse[8];
  out[1] = inverse[9];
  out[2] = inverse[10];
}

int WindowMpr::GetTextCommandMatrix(float* out) {
  RefreshMatrices();
  int ox = 0, oy = 0;
  GetPixelOrigin(ox, oy);
  const float w = float(CanvasWidth()), h = float(CanvasHeight());
  float a[16], s[16], b[16], c[16], inverse[16];
  // c takes view pixels to view space: the origin is added, 2/w and 2/h scale to NDC, and the last
  // shift supplies -1 and the slice depth. On a canvas 1000 wide with ox at 500, pixel 0 gives 0.
  // The zero in s[10] flattens z, so everything lands on the slice.
  BuildTranslation4x4(a, float(ox), float(oy), 0.0f);
  SetIdentity4x4(s);
  s[0] = 2.0f / w;
  s[5] = 2.0f / h;
  s[10] = 0.0f;
  MultiplyMatrix4x4(b, s, a);
  BuildTranslation4x4(a, -1.0f, -1.0f, GetSliceDepth());
  MultiplyMatrix4x4(c, a, b);
  InverseModelView(inverse);
  MultiplyMatrix4x4(out, inverse, c);
  return 1;
}

bool WindowMpr::GetSlicePlane(float* normal) const {
  normal[0] = frame_.forward[0];
  normal[1] = frame_.forward[1];
  normal[2] = frame_.forward[2];
  NormalizeVector3KeepZero(normal);
  return true;
}

void WindowMpr::GetSliceOrigin(float* out) const {
  float inverse[16];
  InverseModelView(inverse);
  const float p[3] = {1.0f, 0.0f, 0.0f};
  TransformPoint3(out, p, inverse);
}

bool WindowMpr::PixelToVolumePoint(const float* pixel, Point3& out) {
  RefreshMatrices();
  float ndc[3], inverse[16], p[3];
  PixelToNormalizedF(ndc, pixel);
  // A pixel has no depth of its own; giving it the slice's makes the way back through the inverse
  // end on the displayed plane.
  ndc[2] = GetSliceDepth();
  InverseModelView(inverse);
  TransformPoint3(p, ndc, inverse);
  out = {p[0], p[1], p[2]};
  return true;
}

bool WindowMpr::PickVolumePoint(Point3& out, platform::Point point) {
  const float pixel[2] = {float(point.x), float(point.y)};
  return PixelToVolumePoint(pixel, out);
}

void WindowMpr::PickCrossPoint(platform::Point point) {
  Point3 p;
  if (PickVolumePoint(p, point)) SetCrossPoint(p);
}

int WindowMpr::ApplyPendingSlice() {
  if (!pendingSlice_) return 0;
  StepCrossPointBy(pendingDirection_ != 0, true);
  float texture[16], inverse[16];
  SetIdentity4x4(texture);
  ViewVolumeGeometry volume;
  if (ViewVolume(volume)) std::memcpy(texture, volume.texture, sizeof texture);
  InvertMatrix4x4(inverse, texture);
  const Point3 c = CrossPoint();
  const float p[3] = {c.x, c.y, c.z};
  float t[3], back[3];
  TransformPoint3(t, p, inverse);
  // Texture coordinates run from 0 to 1 across the volume, so a cross point that stepped out on
  // one side comes in at the other: 1.02 becomes 0.02 and -0.03 becomes 0.97. All three axes are
  // checked, since an oblique step can leave through any face.
  for (float& v : t) {
    if (v > 1.0f)
      v -= 1.0f;
    else if (v < 0.0f)
      v += 1.0f;
  }
  TransformPoint3(back, t, texture);
  SetCrossPoint({back[0], back[1], back[2]});
  return 1;
}

void WindowMpr::SetSliceOption(int, int value) { positionMapRequest_ = std::uint8_t(value); }

int WindowMpr::IsOnCurrentSlice(const Point3& point) const {
  float f[3] = {frame_.forward[0], frame_.forward[1], frame_.forward[2]};
  NormalizeVector3KeepZero(f);
  const Point3 c = CrossPoint();
  const float a = point.x * f[0] + point.y * f[1] + point.z * f[2];
  const float b = c.x * f[0] + c.y * f[1] + c.z * f[2];
  // The limit on the squared distance means half a unit either side of the plane: 0.4 gives 0.16
  // and counts, 0.5 gives 0.25 and does not. The plane meant here runs through the cross point,
  // without sliceOffset_.
  return (a - b) * (a - b) < 0.25f ? 1 : 0;
}

void WindowMpr::SetProjectionType(int type) {
  renderParams_.words[ViewRenderParams::kProjectionKind] = (type >= 0 && type < 3) ? type : 0;
}

void WindowMpr::SlabStep(float* out) const {
  for (int i = 0; i < 3; ++i) out[i] = renderParams_.FloatAt(kSlabStep + i);
}

// ---- slab and slice pass ----

void WindowMpr::UpdateSlab() {
  const VolumeData* volume = SelectedVolume();
  ViewVolumeGeometry geometry;
  if (!volume || !ViewVolume(geometry)) return;
  const float s = std::min({volume->spacing[0], volume->spacing[1], volume->spacing[2]});
  if (!(s > 0.001f)) return;
  // n counts the samples on each side of the middle one, so that 2n + 1 steps of s span the slab:
  // a thickness of 5 at s = 1 gives 2, or five samples. A thickness of 0 gives 0 and switches the
  // slab off.
  int n = int(((slabThickness_ / s) - 1.0f) * 0.5f + 0.5f);
  if (n <= 0) {
    renderParams_.words[kSlabCount] = 0;
    return;
  }
  if (!viewSnapped_) UpdateView(nullptr);
  BuildMatrices();
  float f[3];
  GetSlicePlane(f);
  // No more samples than the volume is deep along the view axis: beyond it they all read the
  // empty border, and a thick slab of a fine volume would ask thousands per pixel.
  float depth = 0.0f;
  // Each column of the texture matrix is one edge of the volume in model space, and their shares
  // along f add up to its depth. A box of 200 x 200 x 100 seen along z is 100 deep, so s = 0.5
  // allows at most 100 samples a side.
  for (int axis = 0; axis < 3; ++axis) {
    const float* column = geometry.texture + 4 * axis;
    depth += std::fabs(f[0] * column[0] + f[1] * column[1] + f[2] * column[2]);
  }
  const int most = int(depth / s + 0.001f) / 2;
  n = std::max(0, std::min(n, most));
  renderParams_.words[kSlabCount] = n;
  if (n == 0) return;
  float inverse[16], step[3];
  InvertMatrix4x4(inverse, geometry.texture);
  const float v[3] = {f[0] * s, f[1] * s, f[2] * s};
  TransformDirection(step, v, inverse);
  for (int i = 0; i < 3; ++i) renderParams_.SetFloat(kSlabStep + i, step[i]);
}

bool WindowMpr::FillSliceUniforms(SliceUniformBlock& b, int drawType) {
  const VolumeData* volume = SelectedVolume();
  MprViewHost* host = MprHost();
  ViewHost* viewHost = Host();
  vxViewCoreInterface* core = viewHost ? viewHost->GetRenderCore() : nullptr;
  if (!volume || !host) return false;
  const SplitSampling split = SplitSamplingOf(*volume);
  b.split = split.split;
  b.zAdd = split.zAdd;
  b.zMul = split.zMul;
  if (core) AddVolumeTextures(b.textures, *volume, *core, host->GetEditStep());
  b.useLut = host->IsPaletteEnabled() ? renderParams_.words[ViewRenderParams::kPaletteMode] : 0;
  // A width below 1 counts as 1: fa stays finite and positive whatever the edit or a drag gave.
  const float width =
      float(std::max<std::int32_t>(1, renderParams_.words[ViewRenderParams::kWindowWidth]));
  const float level = float(renderParams_.words[ViewRenderParams::kWindowLevel]);
  const float o = float(volume->textureOffset);
  // The data texture is normalised by 65535 (16-bit unsigned), so its values divide by that.
  const float lo = (level - width * 0.5f + o) / 65535.0f;
  // fa * v + fb takes the window to the range 0 to 1. With level 40, width 400 and offset 1024 the
  // window covers the stored values 864 to 1264, and 1064 gives 0.5.
  const float hi = (level + width * 0.5f + o) / 65535.0f;
  b.fa = 1.0f / (hi - lo);
  b.fb = -lo / (hi - lo);
  GetTextureMatrix(b.invMvpMatrix);
  ComputeMatrix(b.mvpMatrix);
  b.zPos = GetSliceDepth();
  b.useKalvorTool = 1;
  // UpdateSlab has to run before this in each frame, as it leaves the count and the step in
  // renderParams_. At a count of 0 the step may still be that of an earlier slab.
  b.zThickCount = renderParams_.words[kSlabCount];
  b.showType = 0;
  SlabStep(b.zThick);
  b.thickType = ProjectionType();
  b.showRate = 1.0f;
  b.outValueRate = 0.75f;
  b.usePushMap = renderParams_.words[kBrushFlag];
  if (b.usePushMap) {
    b.pushColor[0] = 0.0f, b.pushColor[1] = 0.5f, b.pushColor[2] = 0.0f;
    b.pushColorRate = 0.5f;
  }
  b.negative = renderParams_.words[ViewRenderParams::kNegative];
  b.modelOpacity = 0.5f;
  b.workSize[0] = float(CanvasWidth());
  b.workSize[1] = float(CanvasHeight());
  b.drawType = drawType;
  b.cutIgnoreMask = (1 << std::clamp(host->ReservedCutBits(), 0, 8)) - 1;
  const int mode = viewHost->ProductMode();
  if (mode == 5 || mode == 6 || mode == 8) {
    // The index overlay and the threshold band of the segmentation panels; the band's bounds
    // are volume values, taken to the data texture's units (stored / 65535) like the window.
    b.indexPosMask = 15;
    float table[128][4] = {};
    if (host->GetIndexColours(table)) std::memcpy(b.colorTable, table, sizeof table);
    b.useLut = 2;
    if (ThresholdDisplayMode == 2) {
      // min and max let the two limits come in either order: 300 and -100 with offset 1024 give
      // the stored band 924 to 1324.
      b.outValue0 = (o + std::min(ThresholdLow, ThresholdHigh)) / 65535.0f;
      b.outValue1 = (o + std::max(ThresholdLow, ThresholdHigh)) / 65535.0f;
      b.outValueRate = std::clamp(ThresholdOverlayAlpha, 0.0f, 1.0f);
    } else {
      b.outValue0 = b.outValue1 = 0.0f;
    }
    b.outValueColor[0] = 30.0f / 255.0f;
    b.outValueColor[1] = 138.0f / 255.0f;
    b.outValueColor[2] = 137.0f / 255.0f;
  }
  return true;
}

bool WindowMpr::SetupSlicePass(int drawType) {
  ViewHost* host = Host();
  vxViewCoreInterface* core = host ? host->GetRenderCore() : nullptr;
  if (!core) return false;
  SliceUniformBlock block;
  if (!FillSliceUniforms(block, drawType)) return false;
  core->SelectVolumeShaders(block.split ? 1 : 0);
  return core->SetSliceUniforms(block) == 0;
}

void WindowMpr::SetupConvolutionPass(MemoryInterface* source) {
  ViewHost* host = Host();
  vxViewCoreInterface* core = host ? host->GetRenderCore() : nullptr;
  if (!core || !source) return;
  const std::uint32_t program = core->GetProgram(12);
  if (program == kNoGlName || !SelectedVolume()) return;
  const float w = float(CanvasWidth()), h = float(CanvasHeight());
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, source->GetTextureName());
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(glGetUniformLocation(program, "sourceMap"), 1);
  float offsets[18];
  // The nine offsets cover a texel and its neighbours row by row: i = 0 gives (-1/w, -1/h), i = 4
  // the texel itself and i = 5 (1/w, 0).
  for (int i = 0; i < 9; ++i) {
    offsets[2 * i] = float(i % 3 - 1) / w;
    offsets[2 * i + 1] = float(i / 3 - 1) / h;
  }
  glUniform2fv(glGetUniformLocation(program, "tc_offset"), 9, offsets);
  glUniform1fv(glGetUniformLocation(program, "s_rate"), 3, MprConvolutionRate);
}

WindowMpr::FrameRect WindowMpr::CurrentFrameRect() const {
  const int canvasW = CanvasWidth(), canvasH = CanvasHeight();
  return {canvasW,
          canvasH,
          int(float(canvasW) * x_),
          int(float(canvasH) * y_),
          int(float(canvasW) * w_),
          int(float(canvasH) * h_)};
}

MemoryInterface* WindowMpr::BeginFrame(vxViewCoreInterface& core, MemoryInterface* target,
                                       const FrameRect& rect) {
  // The target itself is the default and also serves when the extra one cannot be made;
  // FinishFrame sees from the returned pointer whether a filter pass is due.
  MemoryInterface* r = target;
  MprViewHost* mpr = MprConvolutionEnabled ? MprHost() : nullptr;
  sharedConvolution_ = mpr ? mpr->SharedConvolutionTarget(rect.canvasW, rect.canvasH) : nullptr;
  if (sharedConvolution_) {
    // Making a canvas-sized target for each slice view was most of their first frame.
    convolutionTarget_.reset();
    r = sharedConvolution_;
  } else if (MprConvolutionEnabled) {
    // One target for every render while the canvas keeps its size.
    if (!convolutionTarget_ || convolutionWidth_ != rect.canvasW ||
        convolutionHeight_ != rect.canvasH) {
      convolutionTarget_ = core.CreateMemoryObject(kWorkFramebuffer);
      if (convolutionTarget_) convolutionTarget_->CreateFramebuffer(rect.canvasW, rect.canvasH);
      convolutionWidth_ = rect.canvasW;
      convolutionHeight_ = rect.canvasH;
    }
    if (convolutionTarget_) r = convolutionTarget_.get();
  }
  core.BeginTarget(rect.x, rect.y, rect.w, rect.h, r);
  // The viewport spans the whole canvas, not the view's rectangle, as the drawing is given in
  // canvas NDC; the rectangle goes to BeginTarget.
  glViewport(0, 0, rect.canvasW, rect.canvasH);
  return r;
}

void WindowMpr::FinishFrame(vxViewCoreInterface& core, MemoryInterface* drawn,
                            MemoryInterface* target, MemoryInterface* destination,
                            const FrameRect& rect) {
  if (drawn != target) {
    core.BeginTarget(rect.x, rect.y, rect.w, rect.h, target);
    glViewport(0, 0, rect.canvasW, rect.canvasH);
    SetupConvolutionPass(drawn);
    core.RunResamplePass();
  }
  core.BlitFramebuffer(rect.x, rect.y, rect.w, rect.h, target, destination);
  ClearDirty();
}

void WindowMpr::Render(MemoryInterface* target, MemoryInterface* destination) {
  ViewHost* host = Host();
  if (!manager_ || !host) return;
  vxViewCoreInterface* core = host->GetRenderCore();
  if (!core) return;
  const FrameRect rect = CurrentFrameRect();
  MemoryInterface* r = BeginFrame(*core, target, rect);
  MprViewHost* mpr = MprHost();
  if (brushActive_ && IsActive() && leftDown_ && operation_ == 16 && mpr) mpr->RunBrush(this);
  // The order matters: UpdateSlab brings the slab values up to date and the next line the brush
  // flag, and FillSliceUniforms below reads them from renderParams_.
  UpdateSlab();
  renderParams_.words[kBrushFlag] = brushActive_ != 0 ? 1 : 0;
  // The lean copy of program 2 for what this frame shows: software GL pays for every fetch the
  // program names, shown or not. It draws the same pixels as program 2.
  SliceUniformBlock block;
  if (FillSliceUniforms(block, 1)) {
    core->SelectVolumeShaders(block.split ? 1 : 0);
    const std::uint32_t lean = core->SliceLeanFor(block);
    // The same lean value has to go to both calls, so that the uniforms reach the program that
    // then draws. A nonzero result skips the drawing.
    if (core->SetSliceUniformsLean(block, lean) == 0) core->RunSlicePassLean(lean);
    if (mpr) mpr->RunDoseToolPass(this, block.invMvpMatrix, block.zPos);
  }
  // Only the view's own rectangle holds this view's values.
  if (mpr && ((!leftDown_ && IsActive()) || positionMapRequest_ || ValueImageSwitch))
    mpr->ReadPositionMapMpr(this, r, rect.x, rect.y, rect.w, rect.h);
  // Comes last because the position map is read from r, which has to happen before FinishFrame
  // turns to the other targets.
  FinishFrame(*core, r, target, destination, rect);
}

}  // namespace vx::tridex

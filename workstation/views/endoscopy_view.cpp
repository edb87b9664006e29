// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/views/endoscopy_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shared/matrix4.h"
#include "workstation/gpu/split_sampling.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_interface.h"
#include "workstation/labels/label_manager.h"
#include "workstation/messages.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/render/volume_data.h"
#include "workstation/views/context_menu.h"
#include "workstation/views/matrix_steps.h"
#include "workstation/views/view_display.h"
#include "workstation/views/vr_view.h"
#include "workstation/views/vr_view_common.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

namespace {

constexpr int kTypeVeWay = 28;
constexpr int kTypeVeBall = 29;

// Plain three-component dot product. With both arguments the same vector it gives the squared
// length, which DirectionAt uses for segment lengths.
float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float Distance(const Point3& a, const Point3& b) {
  const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Squared distance of the unit vector d from (s, 0, 0).
float FromXAxis(const float* d, float s) {
  const float dx = d[0] - s;
  return dx * dx + d[1] * d[1] + d[2] * d[2];
}

}  // namespace

void EndoscopeBasis(const float* d, float* up, float* right) {
  // Along either end of the x axis the cross product with x vanishes (normalising it would give
  // NaN): z is up there, as the forward-x basis has it.
  if (FromXAxis(d, 1.0f) < 0.001f || FromXAxis(d, -1.0f) < 0.001f) {
    // The limit is on the squared distance, so 0.001 catches directions within about 0.032 of an
    // axis end, roughly 1.8 degrees.
    up[0] = 0.0f, up[1] = 0.0f, up[2] = 1.0f;
  } else {
    // Crossing x with d gives an up that is square to both. For d = (0, 1, 0) that is up (0, 0,
    // 1), and right comes out as (1, 0, 0).
    const float x[3] = {1.0f, 0.0f, 0.0f};
    CrossProduct3(up, x, d);
    NormalizeVector3KeepZero(up);
  }
  // Up must be square to d for the frame: remove what is left of d (only the x-axis case has
  // any) and normalise again.
  const float k = Dot(up, d);
  // For d close to (0.9998, 0, 0.02) the fixed up gives k = 0.02, and up becomes about (-0.02, 0,
  // 0.9996): tilted just enough to be square to d.
  for (int i = 0; i < 3; ++i) up[i] -= k * d[i];
  NormalizeVector3KeepZero(up);
  CrossProduct3(right, d, up);
}

// Tool 4 is the rotate tool of the context menu, so a fresh view starts with dragging set to turn
// it. The colour range starts with no width until the curve has points and UpdateRange is called.
WindowVE::WindowVE(WindowManager* manager) : WindowMpr(manager) {
  type_ = 8;
  tool_ = 4;
  dirty_ = 1;
  colour_.range = {0.0f, 0.0f};
  // The slice view's snap turns the frame to the volume axes; this view looks where its path
  // goes.
  viewSnapped_ = 1;
}

WindowVE::~WindowVE() = default;

// Null when there is no host or the host does not implement VrViewHost, so callers have to test
// the result before using it.
VrViewHost* WindowVE::VrHost() const { return dynamic_cast<VrViewHost*>(Host()); }

const VolumeData* WindowVE::Volume() const {
  VrViewHost* host = VrHost();
  return host ? host->GetVolumeData(volumeIndex_) : nullptr;
}

// ---- transfer functions ----

void WindowVE::AddOpacityPoint(float x, float y, float midpoint, float sharpness) {
  // The set flag goes to AdoptDefaultCurves together with the curve, which is how points given
  // here are told apart from a curve that still needs the defaults.
  opacity_.AddPoint(x, y, midpoint, sharpness);
  opacitySet_ = 1;
  Invalidate();
}

// Dropping the set flag along with the points puts the curve back in its initial state for the
// next EnsureTransferFunctions. Unlike adding a point, clearing does not invalidate the view.
void WindowVE::ClearOpacityPoints() {
  opacity_.count = 0;
  opacitySet_ = 0;
}

void WindowVE::AddColorPoint(float x, float r, float g, float b, float midpoint, float sharpness) {
  colour_.AddPoint(x, r, g, b, midpoint, sharpness);
  colourSet_ = 1;
  Invalidate();
}

void WindowVE::ClearColorPoints() {
  colour_.count = 0;
  colourSet_ = 0;
}

void WindowVE::PostLine(std::uintptr_t id, std::intptr_t kind, const std::string& text) {
  VrViewHost* host = VrHost();
  if (!host) return;
  // The message carries only the view id and the line kind, so the text has to be in the host's
  // channel before Notify. Each further line overwrites the one before.
  host->TextChannel() = text;
  Notify(WM_TRANSFER_POINTS, id, kind);
}

void WindowVE::PostOpacityPoints() {
  const std::uintptr_t id = std::uintptr_t(GetId());
  PostOpacityLines(opacity_,
                   [&](std::intptr_t kind, const std::string& text) { PostLine(id, kind, text); });
}

void WindowVE::PostColorPoints() {
  const std::uintptr_t id = std::uintptr_t(GetId());
  PostColorLines(colour_,
                 [&](std::intptr_t kind, const std::string& text) { PostLine(id, kind, text); });
}

// Called by Render and also before a shift, so that a shift made before the first render moves the
// adopted curves and not empty ones.
void WindowVE::EnsureTransferFunctions() {
  if (VrViewHost* host = VrHost())
    AdoptDefaultCurves(*host, opacity_, opacitySet_, colour_, colourSet_);
}

void WindowVE::UploadTransferFunction() {
  ViewHost* base = Host();
  vxViewCoreInterface* core = base ? base->GetRenderCore() : nullptr;
  if (!core) return;
  // Both tables over the colour curve's range, the range fa and fb map the samples onto.
  const int width = kCurveTableSize, rows = 256;
  std::vector<float> opacityRows, colourRows;
  BuildCurveTables(opacity_, colour_, width, rows, opacityRows, colourRows);
  core->UploadOpacityTable(opacityRows.data(), width, rows);
  core->UploadColorTable(colourRows.data(), width, rows);
  // The volume rendering views keep what they last uploaded; the tables are this view's now.
  ForgetVrCurveTables(core);
}

// Moves both curves along the value axis by half of delta: a drag of 10 pixels gives 5 value
// units. Both move by the same amount, so opacity and colour stay matched. The caller has to
// invalidate.
void WindowVE::ShiftTransferFunctions(float delta) {
  EnsureTransferFunctions();
  const float d = delta * 0.5f;
  for (int i = 0; i < opacity_.count; ++i) opacity_.points[i].x += d;
  for (int i = 0; i < colour_.count; ++i) colour_.points[i].x += d;
}

// ---- path and eye ----

void WindowVE::SetPathPoints(const Point3* points, int n) {
  // The old path is dropped before the input is looked at, so null or n <= 0 leaves an empty path
  // of length 0. The points must not lie inside pathPoints_ itself, since clearing ends their
  // lifetime.
  pathPoints_.clear();
  pathLength_ = 0.0f;
  if (n <= 0 || !points) return;
  pathPoints_.assign(points, points + n);
  for (int i = 0; i + 1 < n; ++i) pathLength_ += Distance(points[i], points[i + 1]);
}

// Render calls this each time, so changes to the label's points show up without binding it again.
// When it returns false the points read earlier stay in place.
bool WindowVE::GetPathPoints() {
  if (pathLabelId_ == -1) return false;
  ViewHost* base = Host();
  LabelManager* labels = base ? base->GetLabelManager() : nullptr;
  LabelInterface* label = labels ? labels->FindLabel(pathLabelId_) : nullptr;
  if (!label) return false;
  int n = 0;
  // A way is read from the label's main points, a ball from its secondary points, of which only
  // the first is used for the eye.
  if (pathKind_ == kWay) {
    const Point3* p = label->GetPoints(n);
    if (!p || n <= 1) return false;
    SetPathPoints(p, n);
    return true;
  }
  const Point3* p = label->GetSecondaryPoints(n);
  if (!p || n < 1) return false;
  SetPathPoints(p, n);
  return true;
}

// Walks the segments, adding up their lengths until flyDistance_ is reached. Segments shorter than
// 1e-6 count towards the sum but never supply the direction, as dividing by their length would
// give garbage.
bool WindowVE::DirectionAt(float* out) const {
  const int n = int(pathPoints_.size());
  if (n < 2) return false;
  auto segment = [&](int i, float* d) {
    const Point3 &a = pathPoints_[std::size_t(i)], &b = pathPoints_[std::size_t(i) + 1];
    d[0] = b.x - a.x, d[1] = b.y - a.y, d[2] = b.z - a.z;
    return std::sqrt(Dot(d, d));
  };
  float d[3];
  // At the start of the path, repeated leading points are passed over and the first segment with a
  // real length decides.
  if (flyDistance_ < 1e-6f) {
    for (int i = 0; i + 1 < n; ++i) {
      const float length = segment(i, d);
      if (length >= 1e-6f) {
        for (int k = 0; k < 3; ++k) out[k] = d[k] / length;
        return true;
      }
    }
    return false;
  }
  float sum = 0.0f;
  for (int i = 0; i + 1 < n; ++i) {
    const float length = segment(i, d);
    sum += length;
    // With segments of 5 and 12, flyDistance_ 7 fails on the first (5 < 7) and takes the second
    // (17 >= 7). Exactly 5 still takes the first, so at a corner the incoming segment wins.
    if (sum >= flyDistance_ && length >= 1e-6f) {
      for (int k = 0; k < 3; ++k) out[k] = d[k] / length;
      return true;
    }
  }
  // Beyond the path (or only short segments left): the last segment that has a direction.
  for (int i = n - 2; i >= 0; --i) {
    const float length = segment(i, d);
    if (length >= 1e-6f) {
      for (int k = 0; k < 3; ++k) out[k] = d[k] / length;
      return true;
    }
  }
  return false;
}

bool WindowVE::ComputeViewDirection(float* out) {
  // A ball has no path direction, so the result is +y, the forward of standard direction 1, until
  // the user turns the view. For a ball Render uses only the success value, because
  // AlignViewToDirection ignores the vector.
  if (pathKind_ == kBall) {
    if (userTurned_) {
      if (!directionValid_) {
        savedDirection_[0] = 0.0f, savedDirection_[1] = 1.0f, savedDirection_[2] = 0.0f;
        directionValid_ = 1;
      }
      std::memcpy(out, savedDirection_, sizeof savedDirection_);
    } else {
      out[0] = 0.0f, out[1] = 1.0f, out[2] = 0.0f;
    }
    return true;
  }
  if (lightType_ == 0) {
    // After a user turn the direction is frozen at the last one saved. If none was saved yet, the
    // path supplies it once; if that fails too, the call returns false and nothing is rendered.
    if (userTurned_) {
      if (!directionValid_ && DirectionAt(savedDirection_)) directionValid_ = 1;
      std::memcpy(out, savedDirection_, sizeof savedDirection_);
      return directionValid_ != 0;
    }
    if (!DirectionAt(out)) return false;
    std::memcpy(savedDirection_, out, sizeof savedDirection_);
    directionValid_ = 1;
    return true;
  }
  if (lightType_ == 1) {
    if (!DirectionAt(out)) return false;
    // The path turns the endoscope until the user turns it (as the parallel form does).
    if (!userTurned_) {
      float up[3], right[3];
      EndoscopeBasis(out, up, right);
      // The frame is set outright, with up derived from the direction alone, so roll cannot build
      // up over many steps along a winding path. AlignViewToDirection then finds the frame already
      // facing d and leaves it.
      std::memcpy(frame_.forward, out, sizeof frame_.forward);
      std::memcpy(frame_.up, up, sizeof frame_.up);
    }
    return true;
  }
  // SetFlyParameter stores other light types unchecked; they end here, and Render then skips the
  // ray pass.
  return false;
}

bool WindowVE::GetEyePoint(Point3& out) {
  const int n = int(pathPoints_.size());
  if (n < 1) return false;
  if (pathKind_ == kBall) {
    float inverse[16], axis[3];
    // The ball's eye depends on the current view, so the matrices must be up to date before the
    // inverse is taken. Turning the frame moves the eye as well.
    RefreshMatrices();
    InvertMatrix4x4(inverse, modelViewMatrix_);
    // Elements 8 to 10 are the third column: the view's depth axis in volume space. It still
    // carries the view's scale, hence the normalising. With axis (0, 1, 0), ball (10, 20, 30) and
    // distance 5 the eye is (10, 15, 30).
    for (int i = 0; i < 3; ++i) axis[i] = inverse[8 + i];
    NormalizeVector3KeepZero(axis);
    const Point3& b = pathPoints_[0];
    out = {b.x - axis[0] * flyDistance_, b.y - axis[1] * flyDistance_,
           b.z - axis[2] * flyDistance_};
    return true;
  }
  float before = 0.0f;
  for (int i = 0; i + 1 < n; ++i) {
    const Point3 &a = pathPoints_[std::size_t(i)], &b = pathPoints_[std::size_t(i) + 1];
    const float length = Distance(a, b);
    // The length test keeps repeated points from dividing by zero. With segments of 5 and 12 and
    // flyDistance_ 11, the second segment is taken with t = (11 - 5) / 12 = 0.5. A negative
    // distance is held at t = 0.
    if (before + length >= flyDistance_ && length > 0.0f) {
      const float t = std::max(0.0f, flyDistance_ - before) / length;
      out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
      return true;
    }
    before += length;
  }
  out = pathPoints_.back();
  return true;
}

void WindowVE::AlignViewToDirection(const float* d) {
  if (pathKind_ == kBall) {
    // Direction kinds travel as a float in element 0, so this asks for kind 1: forward +y with up
    // +z.
    const float kind[1] = {1.0f};
    SetViewDirection(kind);
    return;
  }
  const float* c = frame_.forward;
  viewClassWords_[1] = 1;  // the render-object flag: the view's frame has been set
  const float cosine = Dot(c, d);
  if (std::fabs(cosine - 1.0f) < 1e-4f) return;
  // Rounding can push the dot product of two unit vectors slightly past 1, where acos returns NaN;
  // the clamp prevents that.
  const float a = std::acos(std::clamp(cosine, -1.0f, 1.0f));
  // Close to 180 degrees the cross product nearly vanishes, so there is no dependable axis to turn
  // about and the frame is left alone.
  if (a < 0.008726646f || a > 3.132866f) return;
  float axis[3];
  CrossProduct3(axis, c, d);
  NormalizeVector3KeepZero(axis);
  frame_.RotateAboutAxis(a, axis);
}

// Works from the path points already copied, not from the label's current ones, so before a
// successful GetPathPoints there is no eye to report.
void WindowVE::ReportEyePoint() {
  ViewHost* base = Host();
  LabelManager* labels = base ? base->GetLabelManager() : nullptr;
  LabelInterface* label = labels && pathLabelId_ != -1 ? labels->FindLabel(pathLabelId_) : nullptr;
  Point3 e;
  if (label && GetEyePoint(e)) label->SetEyePoint(e);
}

void WindowVE::StepFly(bool forward) {
  flyDistance_ += forward ? flyStep_ : -flyStep_;
  // With a path length of 17, a step of 1 from 16.5 stops at 17, and a step back from 0.4 stops at
  // 0. A ball has no upper limit, so the eye can move away from it freely.
  flyDistance_ = std::max(flyDistance_, 0.0f);
  if (pathKind_ == kWay) flyDistance_ = std::min(flyDistance_, pathLength_);
  ReportEyePoint();
}

void WindowVE::RotateEye(platform::Point point) {
  // A press without movement must not count as a turn, or a mere click would stop the path from
  // steering the view.
  if (point == lastPoint_) return;
  RotateFrameByDrag(point);
  // Once set, the flag stays set for the life of the view: ComputeViewDirection stops writing the
  // frame and Render stops aligning it.
  userTurned_ = 1;
}

void WindowVE::SetPathLabel(int id) {
  ViewHost* base = Host();
  LabelManager* labels = base ? base->GetLabelManager() : nullptr;
  LabelInterface* label = labels ? labels->FindLabel(id) : nullptr;
  // An unknown id, or a label of a type other than the two path types, leaves the present binding
  // and path kind as they were.
  if (!label) return;
  if (label->GetType() == kTypeVeWay)
    pathKind_ = kWay;
  else if (label->GetType() == kTypeVeBall)
    pathKind_ = kBall;
  else
    return;
  pathLabelId_ = id;
  flyDistance_ = pathLength_;
  Invalidate();
}

void WindowVE::SetViewDirection(const float* direction) {
  if (!direction) return;
  // Forward and up of the standard directions (the view matrices of the kinds 1 to 6).
  static const float kForward[7][3] = {{0, 0, 0}, {0, 1, 0},  {0, -1, 0}, {-1, 0, 0},
                                       {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
  static const float kUp[7][3] = {{0, 0, 0}, {0, 0, 1},  {0, 0, 1}, {0, 0, 1},
                                  {0, 0, 1}, {0, -1, 0}, {0, 1, 0}};
  // Row 0 of both tables only fills the index. Kind 3, for instance, looks along (-1, 0, 0) with z
  // up; the kinds along z need a y axis as up instead.
  const int kind = int(direction[0]);
  if (kind < 1 || kind > 6) return;
  std::memcpy(frame_.forward, kForward[kind], sizeof frame_.forward);
  std::memcpy(frame_.up, kUp[kind], sizeof frame_.up);
  Invalidate();
}

int WindowVE::SetFlyParameter(int kind, float value) {
  switch (kind) {
    case 1:
      if (value == 2.0f)
        lightType_ = lightType_ == 0 ? 1 : 0;
      else
        lightType_ = int(value);
      break;
    case 2: pathKind_ = int(value); break;
    // The value arrives in thousandths, so -600 gives the default of -0.6.
    case 3: eyeHeight_ = value * 0.001f; break;
    default: return -1;
  }
  Invalidate();
  return 1;
}

void WindowVE::SetZoom(float factor) {
  if (lightType_ == 0) Zoom(factor);
}

// ---- the pass ----

bool WindowVE::FillVePass(LitVrUniformBlock& p, const Point3& e) {
  const VolumeData* v = Volume();
  VrViewHost* host = VrHost();
  ViewHost* base = Host();
  ViewVolumeGeometry g;
  // This test comes before the first write to the block, which is what keeps it untouched on
  // failure.
  if (!v || !host || !base || !ViewVolume(g)) return false;
  const SplitSampling split = SplitSamplingOf(*v);
  p.split = split.split;
  p.zAdd = split.zAdd;
  p.zMul = split.zMul;
  // Two independent bits: switch 0 sets 1, switch 1 sets 2, both together give 3.
  p.shadowType = (host->ShadingSwitch(0) ? 1 : 0) | (host->ShadingSwitch(1) ? 2 : 0);
  if (vxViewCoreInterface* core = base->GetRenderCore())
    AddVolumeTextures(p.textures, *v, *core, host->GetEditStep());
  const float eye[3] = {e.x, e.y, e.z};
  float inverse[16];
  if (lightType_ == 0) {
    // The eye projects onto the view's centre at depth 0: the parallel rays start at its plane.
    RefreshMatrices();
    // Window positions are fractions of the canvas, mapped here to the -1 to 1 range. A view at x
    // 0.5 with width 0.5 has its centre at 0.75, which becomes 0.5.
    const float c[3] = {2.0f * (x_ + w_ * 0.5f) - 1.0f, 2.0f * (y_ + h_ * 0.5f) - 1.0f, 0.0f};
    float at[3], t[16];
    TransformPoint3(at, eye, modelViewMatrix_);
    BuildTranslation4x4(t, c[0] - at[0], c[1] - at[1], c[2] - at[2]);
    // The shift goes into the canvas matrix, so it lasts beyond this pass. The combined matrices
    // must be rebuilt before the texture matrix is read, or the rays would start from the old
    // position.
    PreMultiply4x4(canvasMatrix_, t);
    BuildMatrices();
    GetTextureMatrix(inverse);
  } else {
    GetTextureMatrix(inverse);
    // Only the three axis columns are normalised; this takes the view's scale out of them and
    // leaves the translation column as it is.
    for (int col = 0; col < 3; ++col) NormalizeVector3KeepZero(&inverse[col * 4]);
  }
  RefreshMatrices();
  const float* m = modelViewMatrix_;
  // The eye's depth: the third row of the column-major model-view matrix applied to the eye point.
  // It has to follow the shift above to agree with it.
  p.zPos = m[2] * e.x + m[6] * e.y + m[10] * e.z + m[14];
  ComputeMatrix(p.mvpMatrix);
  std::memcpy(p.invMvpMatrix, inverse, sizeof p.invMvpMatrix);
  // A colour curve of no width (one point, or all at one value) gives fa = fb = 0: every
  // sample reads the curve's one entry, never a division by zero.
  VrCurveScale(colour_.UpdateRange(), v->textureOffset, p.fa, p.fb);
  p.tinyStep = host->GetRayStep();
  p.lightType = lightType_;
  p.eyeHeight = eyeHeight_;
  p.wndCenter[0] = x_ + w_ * 0.5f;
  p.wndCenter[1] = y_ + h_ * 0.5f;
  float toTexture[16], tex[3];
  // The inverse of the volume's texture matrix brings the eye into texture space, the space the
  // shader samples in.
  InvertMatrix4x4(toTexture, g.texture);
  TransformPoint3(tex, eye, toTexture);
  std::memcpy(p.centerPos, tex, sizeof p.centerPos);
  // The light follows the view's depth axis, so it turns with the endoscope like a lamp on its
  // tip.
  float light[3] = {inverse[8], inverse[9], inverse[10]};
  NormalizeVector3KeepZero(light);
  std::memcpy(p.lightDir, light, sizeof p.lightDir);
  return true;
}

// Prepares the curves and the target, then runs the pass only if volume, path, direction and eye
// are all there. A view lacking one of them still begins its target, copies it to the destination
// and clears its dirty state.
void WindowVE::Render(MemoryInterface* target, MemoryInterface* destination) {
  ViewHost* base = Host();
  if (!manager_ || !base) return;
  vxViewCoreInterface* core = base->GetRenderCore();
  VrViewHost* host = VrHost();
  if (!core || !host) return;
  EnsureTransferFunctions();
  UploadTransferFunction();
  int x, y, w, h;
  GetPixelOrigin(x, y);
  GetPixelSize(w, h);
  core->BeginTarget(x, y, w, h, target);
  float d[3];
  Point3 e;
  // The order matters: GetPathPoints fills the path that the direction and the eye are computed
  // from.
  if (target && Volume() && GetPathPoints() && ComputeViewDirection(d) && GetEyePoint(e)) {
    if (!userTurned_) AlignViewToDirection(d);
    // A ball's eye lies on the view axis, which the alignment may just have turned.
    if (pathKind_ == kBall) GetEyePoint(e);
    LitVrUniformBlock block;
    if (FillVePass(block, e)) {
      core->SelectVolumeShaders(block.split ? 1 : 0);
      if (core->SetLitVrUniforms(block) == 0) {
        core->RunLitVrPass();
        // The request is answered only after a pass has been drawn, while its result is still in
        // the target. Without a pass it stays pending for a later render.
        if (positionMapRequest_) {
          host->ReadPositionMapVr(this, target, x, y, w, h);
          positionMapRequest_ = 0;
        }
      }
      glGetError();  // the pass draws with what was set; errors are not reported
    }
  }
  // A null destination means the caller wants the image left in the target, as the fusion view
  // does.
  if (target && destination) core->BlitFramebuffer(x, y, w, h, target, destination);
  // Has to stay at the end: aligning a ball view goes through SetViewDirection, which invalidates
  // the view again during the render.
  ClearDirty();
}

// ---- overlays ----

void WindowVE::DrawOverlayGl() {
  // Calls the WindowBase version directly, so the slice view's own overlay drawing is bypassed.
  WindowBase::DrawOverlayGl();
  DrawOrientationCube();
}

void WindowVE::DrawOverlayGdi(platform::DrawDC& dc) {
  if (InfoDisplayLevel != 2) DrawCaption(dc);
  // In perspective the size on screen changes with depth, so a scale bar has a meaning only for
  // parallel rays.
  if (lightType_ == 0) DrawScaleBar(dc);
}

void WindowVE::DrawOrientationCube() {
  float frame[16];
  frame_.GetMatrix(frame, true);
  static const char* const kLetters[6] = {"A", "P", "R", "L", "F", "H"};
  DrawLetteredBox(*this, frame, kLetters);
}

// ---- mouse ----

int WindowVE::OnLButtonDown(std::uint32_t flags, platform::Point point) {
  return WindowMpr::OnLButtonDown(flags, point);
}

int WindowVE::OnMouseWheel(std::uint32_t, int delta, platform::Point point) {
  if (!HitTest(point)) return 0;
  StepFly(delta > 0);
  Invalidate();
  Notify(WM_VIEW_DRAG_STEP, 0, 0);
  return 1;
}

int WindowVE::OnRButtonDown(std::uint32_t flags, platform::Point point) {
  // A click on this corner text is consumed and starts no drag operation.
  if (cornerTexts_.HitTest(4, point)) return 1;
  const int result = WindowMpr::OnRButtonDown(flags, point);
  // Operation 5 chosen by the slice view is kept; anything else is replaced by zoom (3) when the
  // left button is also down, or rotate (4).
  if (operation_ == 5) return result;
  operation_ = leftDown_ ? 3 : 4;
  SetOperationCursor(operation_, 1);
  return 1;
}

int WindowVE::OnLeftDrag(std::uint32_t flags, platform::Point point) {
  auto notify = [this] { Notify(WM_VIEW_DRAG_STEP, 0, 0); };
  switch (operation_) {
    case 3: {
      float f = 1.0f;
      // Compared with the last pointer position: moving up enlarges by 1.1, moving down shrinks by
      // 0.9, and a purely sideways move keeps the factor at 1.
      if (point.y < lastPoint_.y)
        f = 1.1f, SelectCursor(4, 1);
      else if (point.y > lastPoint_.y)
        f = 0.9f, SelectCursor(5, 1);
      SetZoom(f);
      Invalidate();
      notify();
      return 1;
    }
    case 4:
      RotateEye(point);
      // Turning the view around a ball moves the eye too, so the label needs the new position
      // after the turn.
      ReportEyePoint();
      Invalidate();
      SelectCursor(1, 1);
      notify();
      return 1;
    case 8:
      Invalidate();
      SelectCursor(0, 1);
      return 1;
    case 9:
      ShiftTransferFunctions(float(lastPoint_.y - point.y));
      Invalidate();
      notify();
      return 1;
    case 1:
    case 2:
    case 5:
    case 7:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16: return WindowMpr::OnLeftDrag(flags, point);
    default: SelectCursor(0, 0); return 0;
  }
}

void WindowVE::PickCrossPoint(platform::Point point) {
  VrViewHost* host = VrHost();
  if (!host) return;
  // The matrices are rebuilt first so that the picked point is worked out with the view's present
  // geometry.
  BuildMatrices();
  host->SetCrossPoint(ValueMapPoint(*host, *this, point));
}

const MenuPopup* WindowVE::GetContextMenu() const { return HostPopup(kEndoscopyPopup); }

// Entries are recognised by their text, so the strings in kTools must match the popup's wording
// exactly; a renamed entry would lose its tick. Each entry but maximise is unticked first, which
// leaves at most the current tool marked.
void WindowVE::PrepareContextMenu(std::vector<MprMenuEntry>& menu) const {
  static constexpr struct {
    const char* text;
    int tool;
  } kTools[] = {{"移动", 2}, {"缩放", 3}, {"旋转", 4}, {"组织漫游", 9}};
  for (MprMenuEntry& e : menu) {
    if (e.id == kMenuMaximise) {
      e.text = maximised_ ? "恢复窗口" : "最大化窗口";
      continue;
    }
    e.checked = false;
    for (const auto& t : kTools)
      if (e.text == t.text && tool_ == t.tool) e.checked = true;
  }
}

}  // namespace vx::tridex

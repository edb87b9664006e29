// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/views/surface_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "shared/matrix4.h"
#include "workstation/gpu/split_sampling.h"
#include "workstation/gpu/view_core.h"
#include "workstation/gpu/volume_upload.h"
#include "workstation/messages.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/render/volume_data.h"
#include "workstation/views/vr_view.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {
namespace {

// A uniform the program lacks is said once per name, not once a frame.
GLint Location(std::uint32_t program, const char* name) {
  const GLint l = glGetUniformLocation(program, name);
  if (l < 0) {
    // The set is keyed by name alone, so a name missing from two programs is reported for the
    // first of them only.
    static std::set<std::string> reported;
    if (reported.insert(name).second)
      std::fprintf(stderr, "surface pass: uniform %s not found\n", name);
  }
  return l;
}

// Sets the uniform on the current program, so glUseProgram has to come first. The texture is bound
// even when the uniform is missing, and `unit` stays the active unit afterwards.
void BindSampler(std::uint32_t program, const char* name, int unit, GLenum target,
                 std::uint32_t texture) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(target, texture == kNoGlName ? 0 : texture);
  if (const GLint l = Location(program, name); l >= 0) glUniform1i(l, unit);
}

std::uint32_t TextureName(const vxViewCoreInterface& core, std::int32_t id) {
  const MemoryInterface* m = core.FindMemoryObject(id);
  return m ? m->GetTextureName() : kNoGlName;
}

}  // namespace

WindowSSD::WindowSSD(WindowManager* manager) : DragRoutedView(manager) {
  type_ = 32;
  // Operation 4 is the turn in OnLeftDrag, so a plain left press starts a turn unless a hover
  // operation is set.
  tool_ = 4;
  // The front view, as the volume view starts: diag(1, -1, 1, 1) x R(pi/2 about x).
  float r[16], d[16];
  BuildRotation4x4(r, 1.5707963f, 1.0f, 0.0f, 0.0f);
  SetIdentity4x4(d);
  d[5] = -1.0f;
  MultiplyMatrix4x4(viewMatrix_, d, r);
  std::memcpy(savedViewMatrix_, viewMatrix_, sizeof viewMatrix_);
  std::memcpy(initialOrientationMatrix_, viewMatrix_, sizeof viewMatrix_);
  // Kind 2 is the case of BuildOrientationMatrix that forms this same product, so the matrix and
  // both kinds have to change together.
  orientationKind_ = 2;
  initialOrientationKind_ = 2;
  orientationCaptured_ = 1;
}

WindowSSD::~WindowSSD() = default;

VrViewHost* WindowSSD::VrHost() const { return dynamic_cast<VrViewHost*>(Host()); }

SsdMeshList* WindowSSD::Meshes() const {
  auto* host = dynamic_cast<SurfaceMeshHost*>(Host());
  return host ? host->SurfaceMeshes() : nullptr;
}

const VolumeData* WindowSSD::Volume() const {
  VrViewHost* host = VrHost();
  return host ? host->GetVolumeData(volumeIndex_) : nullptr;
}

// ---- camera ----

void WindowSSD::UpdateView(float*) { ResetViewFrame(); }

void WindowSSD::RotateFrame(const float* rotation) {
  if (!rotation) return;
  // The view matrix keeps the turn of the unit cube about its centre; the frame, which the
  // matrices are built from, turns the same way about the volume centre it looks at.
  float t[16], back[16], m[16], r[16];
  // T(0.5) x R x T(-0.5): the cube's centre (0.5, 0.5, 0.5) goes to the origin, stays there under
  // the turn and comes back.
  SetIdentity4x4(t);
  t[12] = t[13] = t[14] = 0.5f;
  SetIdentity4x4(back);
  back[12] = back[13] = back[14] = -0.5f;
  std::memcpy(r, rotation, sizeof r);
  r[12] = r[13] = r[14] = 0.0f;
  MultiplyMatrix4x4(m, t, r);
  float turn[16];
  MultiplyMatrix4x4(turn, m, back);
  // The turn stands on the right, so it acts in model space, before the view matrix. The product
  // goes through m because viewMatrix_ is also an input.
  MultiplyMatrix4x4(m, viewMatrix_, turn);
  std::memcpy(viewMatrix_, m, sizeof m);
  float f[3], u[3];
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  float o[3];
  // forward and up are directions, but TransformPoint3 takes points; subtracting the image of the
  // origin leaves the turned direction. The frame's centre is not touched, so the view keeps
  // looking at the same point.
  TransformPoint3(o, zero, r);
  TransformPoint3(f, frame_.forward, r);
  TransformPoint3(u, frame_.up, r);
  for (int k = 0; k < 3; ++k) {
    frame_.forward[k] = f[k] - o[k];
    frame_.up[k] = u[k] - o[k];
  }
  Invalidate();
}

void WindowSSD::FitToVolume(const float* matrix) {
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  // Bits 0, 1 and 2 of i choose x, y and z, so i = 5 is corner (1, 0, 1). Corner 0 seeds all four
  // bounds; otherwise the starting zeros would count as a point.
  for (int i = 0; i < 8; ++i) {
    const float corner[3] = {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)};
    float p[3];
    TransformPoint3(p, corner, matrix);
    if (i == 0 || p[0] < xmin) xmin = p[0];
    if (i == 0 || p[0] > xmax) xmax = p[0];
    if (i == 0 || p[1] < ymin) ymin = p[1];
    if (i == 0 || p[1] > ymax) ymax = p[1];
  }
  // A flat extent gives an infinite scale in that direction; the smaller one is taken.
  const float k =
      0.95f * std::fmin(2.0f * h_ / std::fabs(ymax - ymin), 2.0f * w_ / std::fabs(xmax - xmin));
  // The rectangle is in canvas fractions and clip space runs from -1 to 1, hence the factors of 2.
  // With x_ = w_ = 0.5, a box from 0 to 1 in x and k = 0.95, cx is 0.5 and element 12 is 0.5 -
  // 0.475 = 0.025: the box spans 0.025 to 0.975, centred in the view's 0 to 1.
  const float cx = (x_ + w_ * 0.5f) * 2.0f - 1.0f, cy = (y_ + h_ * 0.5f) * 2.0f - 1.0f;
  // T(cx, cy, 0) x diag(k, k, k, 1) x T(-(xmin + xmax) / 2, -(ymin + ymax) / 2, 0).
  SetIdentity4x4(canvasMatrix_);
  canvasMatrix_[0] = canvasMatrix_[5] = canvasMatrix_[10] = k;
  canvasMatrix_[12] = cx - k * (xmin + xmax) * 0.5f;
  canvasMatrix_[13] = cy - k * (ymin + ymax) * 0.5f;
}

void WindowSSD::ComputeEyeMatrix(float* out) {
  float mvp[16];
  ComputeMatrix(mvp);  // builds the frame and the fit first
  float look[16];
  frame_.GetMatrix(look, false);
  ViewVolumeGeometry volume;
  if (ViewVolume(volume)) {
    MultiplyMatrix4x4(out, look, volume.texture);
  } else {
    std::memcpy(out, look, sizeof look);
  }
  // Back by the volume's half diagonal (at least one unit), so every point lies in front of the
  // eye and of the light beside it.
  float reach = 1.0f;
  // The reach is the largest distance of a corner from the origin of eye space. A corner's z
  // cannot exceed its distance, so the subtraction leaves no corner above z = 0: one at (30, 40,
  // 120) has distance 130 and ends at -10 or lower.
  for (int i = 0; i < 8; ++i) {
    const float corner[3] = {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)};
    float p[3];
    TransformPoint3(p, corner, out);
    reach = std::max(reach, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
  }
  out[14] -= reach;
}

// ---- the pass ----

void WindowSSD::GetPixelRect(std::int32_t& x, std::int32_t& y, std::int32_t& width,
                             std::int32_t& height) {
  const float W = float(CanvasWidth()), H = float(CanvasHeight());
  x = std::int32_t(W * x_);
  y = std::int32_t(H * y_);
  width = std::int32_t(W * w_);
  height = std::int32_t(H * h_);
}

bool WindowSSD::SetSurfaceUniforms(std::uint32_t program) {
  ViewHost* base = Host();
  vxViewCoreInterface* core = base ? base->GetRenderCore() : nullptr;
  const VolumeData* v = Volume();
  // The refusals come before glUseProgram, so a false return has bound nothing; DrawSurfaces then
  // skips its draw.
  if (!core || !v || program == kNoGlName || v->dataTextures.count < 1) return false;
  if (const SsdMeshList* meshes = Meshes(); meshes && program == meshes->TriangleProgramName()) {
    SetTriangleUniforms(program);
    return true;
  }
  glUseProgram(program);
  const SplitSampling split = SplitSamplingOf(*v);
  BindSampler(program, "pixelMap", 1, GL_TEXTURE_3D, TextureName(*core, v->dataTextures.data[0]));
  // The case table takes the first free unit: 2 for a volume in one texture, 3 when its second
  // half holds unit 2.
  int next = 2;
  if (split.split && v->dataTextures.count > 1) {
    BindSampler(program, "pixelMap2", 2, GL_TEXTURE_3D,
                TextureName(*core, v->dataTextures.data[1]));
    // The halves' real depth, which the loader used (the same values as every other pass).
    if (const GLint l = Location(program, "zAdd"); l >= 0) glUniform1f(l, split.zAdd);
    if (const GLint l = Location(program, "zMul"); l >= 0) glUniform1f(l, split.zMul);
    next = 3;
  }
  const MemoryInterface* table = core->GetMemoryObject(kTriangleTableTexture, 0);
  BindSampler(program, "triTableTex", next, GL_TEXTURE_2D,
              table ? table->GetTextureName() : kNoGlName);
  // BindSampler left the table's unit active; a later bind that does not choose a unit would
  // replace the table there.
  glActiveTexture(GL_TEXTURE0);
  float decals[24];
  GetCellCornerOffsets(*v, decals);
  if (const GLint l = Location(program, "vertDecals"); l >= 0) glUniform3fv(l, 8, decals);
  float mvp[16], eye[16];
  SetCameraUniforms(program, mvp, eye);
  // diag(1, 1, -1, 1) x mvp: the clip space with depth growing towards the viewer.
  float flipped[16];
  std::memcpy(flipped, mvp, sizeof flipped);
  // Elements 2, 6, 10 and 14 are the z row in column-major order. The uniform named invMvpMatrix
  // gets this flipped product, not an inverse, and is looked up without Location so that a program
  // lacking it prints no message.
  for (int c = 0; c < 4; ++c) flipped[4 * c + 2] = -flipped[4 * c + 2];
  if (const GLint l = glGetUniformLocation(program, "invMvpMatrix"); l >= 0)
    glUniformMatrix4fv(l, 1, GL_FALSE, flipped);
  return true;
}

// Works on the current program, which both callers bind first. mvp and eye are filled even when
// the program lacks the uniforms, since the callers go on to derive the flipped matrix and the
// normal matrix from them.
void WindowSSD::SetCameraUniforms(std::uint32_t program, float* mvp, float* eye) {
  ComputeMatrix(mvp);
  if (const GLint l = Location(program, "mvpMatrix"); l >= 0)
    glUniformMatrix4fv(l, 1, GL_FALSE, mvp);
  if (const GLint l = glGetUniformLocation(program, "vLightPos"); l >= 0)
    glUniform3fv(l, 1, kSurfaceLight);
  ComputeEyeMatrix(eye);
  if (const GLint l = Location(program, "mvMatrix"); l >= 0)
    glUniformMatrix4fv(l, 1, GL_FALSE, eye);
}

void WindowSSD::SetTriangleUniforms(std::uint32_t program) {
  glUseProgram(program);
  float mvp[16], eye[16];
  SetCameraUniforms(program, mvp, eye);
  // The inverse transpose of the eye matrix's 3 x 3 part: its cofactors over its determinant
  // (column-major, as GL takes it).
  auto m = [&eye](int row, int col) { return double(eye[4 * col + row]); };
  // Normals need the inverse transpose because unequal scales along the axes would tilt them under
  // the eye matrix itself. Scaling z alone by 2 gives cof[2][2] = 1 and det = 2, so a normal's z
  // is multiplied by 0.5.
  double cof[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // The cyclic indices already carry the cofactor's sign: r = 0, c = 1 gives m(1,2) m(2,0) -
      // m(1,0) m(2,2), the negated minor.
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = m(r1, c1) * m(r2, c2) - m(r1, c2) * m(r2, c1);
    }
  const double det = m(0, 0) * cof[0][0] + m(0, 1) * cof[0][1] + m(0, 2) * cof[0][2];
  float normal[9] = {};
  // A matrix that flattens space has no inverse; the normal matrix then stays all zeros.
  if (std::fabs(det) > 1e-30)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) normal[3 * c + r] = float(cof[r][c] / det);
  if (const GLint l = Location(program, "normalMatrix"); l >= 0)
    glUniformMatrix3fv(l, 1, GL_FALSE, normal);
}

void WindowSSD::RenderSurface() {
  ViewHost* base = Host();
  vxViewCoreInterface* core = base ? base->GetRenderCore() : nullptr;
  const VolumeData* v = Volume();
  if (!core || !v) return;
  // The shader variant is selected before program 14 is fetched, the order DrawSurfaces keeps too,
  // so that the program suits the one or two textures bound for it.
  core->SelectVolumeShaders(SplitSamplingOf(*v).split ? 1 : 0);
  SetSurfaceUniforms(core->GetProgram(14));
}

bool WindowSSD::SetModelUniforms(std::uint32_t program) {
  if (program == kNoGlName) return false;
  glUseProgram(program);
  if (!IsMatrixBuilt()) UpdateView(nullptr);
  float frame[16];
  SetIdentity4x4(frame);
  GetFrameMatrix(frame);
  ApplyObjectMatrix(frame);
  float mvp[16];
  // The canvas fit is applied last. mvMatrix below takes viewMatrix_ alone, without frame or fit,
  // and uniforms the program lacks are passed over silently.
  MultiplyMatrix4x4(mvp, canvasMatrix_, frame);
  if (const GLint l = glGetUniformLocation(program, "mvMatrix"); l >= 0)
    glUniformMatrix4fv(l, 1, GL_FALSE, viewMatrix_);
  if (const GLint l = glGetUniformLocation(program, "mvpMatrix"); l >= 0)
    glUniformMatrix4fv(l, 1, GL_FALSE, mvp);
  const float light[3] = {0.0f, 0.0f, 10000.0f};
  if (const GLint l = glGetUniformLocation(program, "vLightPos"); l >= 0) glUniform3fv(l, 1, light);
  const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  if (const GLint l = glGetUniformLocation(program, "vColor"); l >= 0) glUniform4fv(l, 1, green);
  return true;
}

void WindowSSD::DrawSurfaces(vxViewCoreInterface& core) {
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  // Clockwise triangles are the front faces here, the reverse of GL's default; with back faces
  // culled, the winding decides which triangles show.
  glFrontFace(GL_CW);
  glEnable(GL_DEPTH_TEST);
  SsdMeshList* meshes = Meshes();
  const VolumeData* v = Volume();
  if (meshes && v) {
    core.SelectVolumeShaders(SplitSamplingOf(*v).split ? 1 : 0);
    const std::uint32_t program = meshes->SurfaceProgram(core);
    if (SetSurfaceUniforms(program)) {
      // The value attachment takes the depth too, as in the composited path.
      static const GLenum kBoth[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
      // Both attachments are written in one draw; going back to a single buffer afterwards keeps
      // later passes from writing the second one.
      glDrawBuffers(2, kBoth);
      meshes->DrawMeshes(program);
      glDrawBuffer(GL_COLOR_ATTACHMENT0);
    }
    glUseProgram(0);
  }
  // Culling and the depth test are this pass's alone: the passes after it draw without them.
  glFrontFace(GL_CCW);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glGetError();
}

void WindowSSD::Render(MemoryInterface* work, MemoryInterface* canvas) {
  ViewHost* base = Host();
  if (!manager_ || !base) return;
  vxViewCoreInterface* core = base->GetRenderCore();
  if (!core) return;
  // The first render only records that the view has drawn: the viewport is the host's (the whole
  // canvas) and the depth test is switched on around the surface draw alone, so no other pass of
  // the frame inherits it.
  glReady_ = 1;
  SsdMeshList* meshes = Meshes();
  if (meshes && meshes->surfaces.size() > 1 && Volume()) {
    // A single surface takes the plain pass whatever its alpha; the composited path needs at least
    // two. An alpha of 0.998 counts as translucent, 0.999 as opaque.
    const bool translucent =
        std::any_of(meshes->surfaces.begin(), meshes->surfaces.end(),
                    [](const std::unique_ptr<SsdSurface>& s) { return s && s->color[3] < 0.999f; });
    if (translucent) {
      // Selects the shader variant and sets up program 14 before the list composites. This path
      // does not test dirty_, so it composites on each call.
      RenderSurface();
      meshes->RenderMixed(*this, work, canvas);
      glUseProgram(0);
      ClearDirty();
      return;
    }
  }
  std::int32_t x, y, w, h;
  GetPixelRect(x, y, w, h);
  // A view that is not dirty skips the draw and relies on `work` still holding its last picture;
  // the copy below does not depend on dirty_.
  if (dirty_ && work) {
    core->BeginTarget(x, y, w, h, work);
    DrawSurfaces(*core);
  }
  if (work && canvas) core->BlitFramebuffer(x, y, w, h, work, canvas);
  ClearDirty();
}

// ---- input ----

int WindowSSD::OnLButtonDown(std::uint32_t flags, platform::Point point) {
  // The corner texts are asked first in all four button handlers, with codes 1, 2, 4 and 8 for
  // left down, left up, right down and right up. A hit returns before the drag state changes.
  if (cornerTexts_.HitTest(1, point)) return 1;
  pressPoint_ = point;
  leftDown_ = 1;
  dragged_ = 0;
  if (manager_) manager_->SaveAllMatrices();
  operation_ = hoverOperation_ != 0 ? hoverOperation_ : tool_;
  // Flag value 2 is the right button in Windows mouse messages. With both buttons held the
  // operation is zoom, overriding hover and tool.
  if ((flags & 2) || rightDown_) operation_ = 3;
  SetOperationCursor(operation_, 1);
  return 0;
}

int WindowSSD::OnLButtonUp(std::uint32_t, platform::Point point) {
  if (cornerTexts_.HitTest(2, point)) return 1;
  int result = 0;
  // The turn is the operation that switches the adaptive step on, so its end switches it off and
  // asks for one more redraw.
  if (operation_ == 4) {
    if (VrViewHost* host = VrHost()) host->SetAdaptiveStep(false);
    Invalidate();
    result = 1;
  }
  SetOperationCursor(operation_, 0);
  operation_ = 0;
  leftDown_ = 0;
  return result;
}

int WindowSSD::OnRButtonDown(std::uint32_t, platform::Point point) {
  if (cornerTexts_.HitTest(4, point)) return 1;
  rightDown_ = 1;
  dragged_ = 0;
  pressPoint_ = point;
  std::memcpy(savedViewMatrix_, viewMatrix_, sizeof viewMatrix_);
  std::memcpy(savedCanvasMatrix_, canvasMatrix_, sizeof canvasMatrix_);
  // Right alone pans; right pressed while left is held zooms, as OnLButtonDown decides for the
  // opposite order.
  operation_ = leftDown_ ? 3 : 2;
  SetOperationCursor(operation_, 1);
  return 0;
}

int WindowSSD::OnRButtonUp(std::uint32_t, platform::Point point) {
  if (cornerTexts_.HitTest(8, point)) return 1;
  if (operation_ == 4)
    if (VrViewHost* host = VrHost()) host->SetAdaptiveStep(false);
  SetOperationCursor(operation_, 0);
  operation_ = 0;
  rightDown_ = 0;
  Invalidate();
  return 1;
}

int WindowSSD::OnMouseMove(std::uint32_t flags, platform::Point point) {
  if (!HitTest(point)) return 0;
  return RoutePointerMove(flags, point);
}

int WindowSSD::OnRightDrag(std::uint32_t flags, platform::Point point) {
  return OnLeftDrag(flags, point);
}

int WindowSSD::OnAuxDrag(std::uint32_t flags, platform::Point point) {
  return OnLeftDrag(flags, point);
}

int WindowSSD::OnBothButtonsDrag(std::uint32_t, platform::Point) { return 0; }

int WindowSSD::OnHover(std::uint32_t, platform::Point) {
  // With no hover operation, the next left press falls back to tool_.
  hoverOperation_ = 0;
  SetOperationCursor(tool_, 0);
  return 0;
}

int WindowSSD::OnLeftDrag(std::uint32_t, platform::Point point) {
  CursorSet* cursors = GetCursorSet();
  switch (operation_) {
    case 2:
      PanByDrag(point);
      Invalidate();
      if (cursors) cursors->Select(2, 1);
      return 1;
    case 3: {
      // Each move event zooms by one fixed step, however long the move. An unchanged y counts as
      // shrinking, and one step each way leaves 1.1 x 0.9 = 0.99 of the size.
      const float f = point.y < lastPoint_.y ? 1.1f : 0.9f;
      if (manager_) manager_->ZoomWithTool(f, type_);
      Invalidate();
      if (cursors) cursors->Select(f > 1.0f ? 4 : 5, 1);
      return 1;
    }
    case 4:
      // Repeated on each move of the turn; the release of either button ends it.
      if (VrViewHost* host = VrHost()) host->SetAdaptiveStep(true);
      RotateByDrag(point);
      Invalidate();
      if (cursors) cursors->Select(1, 1);
      return 1;
    default:
      if (cursors) cursors->Select(0, 0);
      return 0;
  }
}

}  // namespace vx::tridex

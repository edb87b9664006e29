// The surface view of the canvas (type bit 32, "SSD"): the iso-surfaces of the host's surface list
// as lit, depth-tested triangles, made on the GPU by the marching-cubes program 14 from the cells
// each surface lists (on a renderer that runs shaders on the CPU: the triangles the cell search
// made, drawn by the list's plain triangle program). The view owns only its camera (turn about the
// volume centre, pan, zoom, fit), its input and the uniforms of the surface pass; the surfaces
// belong to the host.
//
// Contract: UI thread only. The view reaches everything through its WindowManager; the host must
// implement VrViewHost (volumes, the rotating flag) and SurfaceMeshHost (the surface list) as well
// as ViewHost, otherwise Render draws nothing and the drags do not report rotating. Render needs
// the host's render core with its context current. Mouse handlers return non-zero when the canvas
// must be redrawn.
#pragma once

#include <cstdint>

#include "workstation/gpu/ssd_mesh.h"
#include "workstation/views/vr_view_common.h"
#include "workstation/views/window_base.h"

namespace vx::tridex {

class VolumeData;
class VrViewHost;

// What the surface view needs of the render host beyond ViewHost and VrViewHost.
class SurfaceMeshHost {
 public:
  // The host's surface list; null when it has none.
  virtual SsdMeshList* SurfaceMeshes() = 0;

 protected:
  ~SurfaceMeshHost() = default;
};

// The light of the surface pass, in the pass's eye space (millimetres, the eye looking down -z
// from the origin, the volume in front of it).
inline constexpr float kSurfaceLight[3] = {0.0f, 0.0f, 100.0f};

class WindowSSD : public DragRoutedView, public SurfaceView {
 public:
  explicit WindowSSD(WindowManager* manager);
  ~WindowSSD() override;

  // ---- WindowInterface ----
  // Draws the surfaces into the view's rectangle of `work` when dirty and copies the rectangle
  // into `canvas`; more than one surface with one of them translucent goes through the list's
  // composited path instead.
  void Render(MemoryInterface* work, MemoryInterface* canvas) override;
  int OnLButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(std::uint32_t flags, platform::Point point) override;
  // 1.1 for a positive delta, 0.9 for a negative one; 1 when the point is in the view.
  int OnRButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnRButtonDown(std::uint32_t flags, platform::Point point) override;
  // A turn of the volume about its centre by a rotation matrix (4x4, model space).
  void RotateFrame(const float* rotation) override;
  // Binds program 14 (when it exists) and sets the surface uniforms.
  void RenderSurface() override;
  void UpdateView(float* out) override;
  // The canvas matrix that fits and centres the unit cube under `matrix` in the view.
  void FitToVolume(const float* matrix) override;

  // ---- the view's own ----
  // The uniforms of the surface pass on `program`, which it binds: the volume's data texture(s),
  // the triangle table, the cell-corner offsets, the matrices and the light; for the surface
  // list's triangle program the matrices (with the normal matrix) and the light alone. False
  // (nothing set) without a host, a core or the view's volume. Missing uniforms go to stderr once
  // per name.
  bool SetSurfaceUniforms(std::uint32_t program);
  int OnRightDrag(std::uint32_t flags, platform::Point point) override;
  int OnLeftDrag(std::uint32_t flags, platform::Point point) override;
  int OnAuxDrag(std::uint32_t flags, platform::Point point) override;
  int OnHover(std::uint32_t flags, platform::Point point) override;
  // Left and right held together: nothing.
  int OnBothButtonsDrag(std::uint32_t flags, platform::Point point) override;
  // The submenu of the host's view menu (tenth, index 9).
  virtual int GetContextMenu() const { return 9; }
  // Program 13's uniforms for a mesh drawn into this view (green, lit from the eye side); false
  // without a program.
  bool SetModelUniforms(std::uint32_t program);

  // ---- SurfaceView ----
  void GetPixelRect(std::int32_t& x, std::int32_t& y, std::int32_t& width,
                    std::int32_t& height) override;
  void PrepareSurfacePass(std::uint32_t program) override { SetSurfaceUniforms(program); }

  // The pass's eye space: the frame's look-at matrix times the volume's texture matrix, moved
  // back along -z so that the whole volume lies in front of the eye.
  void ComputeEyeMatrix(float* out);
  bool IsGlReady() const { return glReady_ != 0; }

 private:
  VrViewHost* VrHost() const;
  SsdMeshList* Meshes() const;
  const VolumeData* Volume() const;
  void DrawSurfaces(vxViewCoreInterface& core);
  void SetTriangleUniforms(std::uint32_t program);
  // The matrices both surface programs take (mvp, light, eye), written out for the caller too.
  void SetCameraUniforms(std::uint32_t program, float* mvp, float* eye);

  std::int32_t glReady_ = 0;
};

}  // namespace vx::tridex

// The virtual endoscopy view of the canvas (type bit 8): a lit ray-cast volume rendering seen from
// an eye inside the volume that flies along a path label (a way, type 28: the eye moves along
// the polyline) or looks at a ball label (type 29: the eye orbits the point at a distance). The
// wheel moves the eye, the rotate drag turns the view (after which the path no longer turns it),
// and the view keeps its own opacity and colour curves, copied from the display defaults at the
// first render.
//
// Two ways of looking (`lightType`): 1 (the default) casts perspective rays from the eye, with
// `eyeHeight` the negated focal length in canvas heights (-0.6: about 80 degrees across a full-
// height view); 0 casts parallel rays from the eye's depth, centred on the view, and zooms.
//
// Contract: UI thread only. The view reaches everything through its WindowManager; the host must
// implement VrViewHost (volumes, default curves, ray step, value map) and give the label manager
// holding the path, otherwise the view renders empty. Render needs the host's render core with
// its context current. Mouse handlers return non-zero when the canvas must be redrawn.
#pragma once

#include <cstdint>
#include <vector>

#include "workstation/gpu/uniform_blocks.h"
#include "workstation/render/transfer_function.h"
#include "workstation/views/mpr_view.h"

namespace vx::tridex {

class VrViewHost;
class VolumeData;

class WindowVE : public WindowMpr {
 public:
  enum PathKind : std::int32_t { kWay = 0, kBall = 1 };

  explicit WindowVE(WindowManager* manager);
  ~WindowVE() override;

  // ---- WindowInterface ----
  void Render(MemoryInterface* target, MemoryInterface* destination) override;
  void DrawOverlayGl() override;
  void DrawOverlayGdi(platform::DrawDC& dc) override;
  int OnLButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnMouseWheel(std::uint32_t flags, int delta, platform::Point point) override;
  int OnRButtonDown(std::uint32_t flags, platform::Point point) override;
  void AddOpacityPoint(float x, float y, float midpoint, float sharpness) override;
  void ClearOpacityPoints() override;
  void PostOpacityPoints() override;
  void AddColorPoint(float x, float r, float g, float b, float midpoint, float sharpness) override;
  void ClearColorPoints() override;
  void PostColorPoints() override;
  void UploadTransferFunction() override;
  bool HasTransferFunction() const override { return true; }
  void SetPathLabel(int id) override;
  int GetPathLabel() const override { return pathLabelId_; }
  // The direction kind travels as direction[0] (1 to 6; others change nothing).
  void SetViewDirection(const float* direction) override;
  OpacityTransferFunction* GetOpacityFunction() override { return &opacity_; }
  ColorTransferFunction* GetColorFunction() override { return &colour_; }
  void MarkTransferFunctionsSet() override { opacitySet_ = colourSet_ = 1; }
  int GetOrientationLetterCode(int) const override { return -3; }
  void ShiftTransferFunctions(float delta) override;
  // Kind 1: 2 toggles lightType 0/1, other values are stored; kind 2: pathKind; kind 3:
  // eyeHeight := value / 1000. 1, or -1 (nothing changes) for other kinds.
  int SetFlyParameter(int kind, float value) override;
  // The endoscopy view turns by its own frame; the slice view's snap does not apply.
  void UpdateView(float*) override {}

  // ---- WindowMpr ----
  int OnLeftDrag(std::uint32_t flags, platform::Point point) override;
  // The 3D point under the pointer from the value map of the last pass (the VR view's pick).
  void PickCrossPoint(platform::Point point) override;
  // The entries of the endoscopy popup: move, zoom, rotate, roaming and maximise.
  void PrepareContextMenu(std::vector<MprMenuEntry>& menu) const override;
  // "VE右键" (popup 7).
  const MenuPopup* GetContextMenu() const override;

  // ---- the view's own ----
  // Copies the path (n points); pathLength := the sum of its segment lengths.
  void SetPathPoints(const Point3* points, int n);
  // Reads the bound label's points into the path; false when unbound, the label is gone or the
  // label gives too few points (a way needs two, a ball one).
  bool GetPathPoints();
  // The unit direction of the path at flyDistance; false without a segment of length 1e-6.
  bool DirectionAt(float* out) const;
  // The viewing direction of this render (see the class comment); turns the frame in lightType
  // 1 while the user has not turned it.
  bool ComputeViewDirection(float* out);
  // The eye: on the way at flyDistance (its last point beyond the end), or flyDistance behind
  // the ball along the view axis.
  bool GetEyePoint(Point3& out);
  // Turns the frame so it looks along d (a ball path: the standard direction 1 instead); turns
  // of less than 0.5 degree or more than 179.5 degrees are left out.
  void AlignViewToDirection(const float* d);
  // One wheel step; flyDistance stays within 0 and (for a way) the path length. The path label
  // is told the eye point.
  void StepFly(bool forward);
  // Drag operation 4: the trackball step turns the view; the path no longer turns it.
  void RotateEye(platform::Point point);
  // Zooms only in the parallel projection (lightType 0).
  void SetZoom(float factor);
  // Program 11's uniforms for the eye e; false without a volume (block untouched). Also used
  // by tests, without a core (the texture lists stay empty).
  bool FillVePass(LitVrUniformBlock& out, const Point3& eye);
  void DrawOrientationCube();

  // ---- state ----
  const std::vector<Point3>& PathPoints() const { return pathPoints_; }
  float PathLength() const { return pathLength_; }
  float FlyStep() const { return flyStep_; }
  void SetFlyStep(float step) { flyStep_ = step; }
  float FlyDistance() const { return flyDistance_; }
  void SetFlyDistance(float d) { flyDistance_ = d; }
  int UserTurned() const { return userTurned_; }
  int PathKindValue() const { return pathKind_; }
  int LightType() const { return lightType_; }
  float EyeHeight() const { return eyeHeight_; }
  int OpacitySet() const { return opacitySet_; }
  int ColourSet() const { return colourSet_; }

 private:
  VrViewHost* VrHost() const;
  const VolumeData* Volume() const;
  void EnsureTransferFunctions();
  // Tells the path label where the eye is (when it exists and the eye can be computed).
  void ReportEyePoint();
  void PostLine(std::uintptr_t id, std::intptr_t kind, const std::string& text);

  OpacityTransferFunction opacity_;
  std::int32_t opacitySet_ = 0;
  ColorTransferFunction colour_;
  std::int32_t colourSet_ = 0;
  std::vector<Point3> pathPoints_;
  float pathLength_ = 0.0f;
  float flyStep_ = 1.0f;
  float flyDistance_ = 0.0f;
  float savedDirection_[3] = {0.0f, 0.0f, 1.0f};
  std::uint8_t directionValid_ = 0;
  std::uint8_t userTurned_ = 0;
  std::int32_t pathLabelId_ = -1;
  std::int32_t pathKind_ = kWay;
  std::int32_t lightType_ = 1;
  float eyeHeight_ = -0.6f;
};

// The basis of a view looking along the unit direction d: up u and screen right r (a right-
// handed frame with forward d). Any d gives a unit basis, the negative x axis included.
void EndoscopeBasis(const float* d, float* up, float* right);

}  // namespace vx::tridex

// The curved planar reformation view: the volume resampled over a band that follows the curve of
// a CPR path tool (the curve as drawn, or flattened onto a plane), straightened by one GPU pass
// (program 3) into the view's rectangle. The view maps points both ways between its image and the
// volume (picking, and the tools drawing themselves on it), keeps its own 2D image matrix for
// pan, zoom, in-plane rotation and mirroring, and can be locked to its curve.
//
// CPR image space: x is the arc length along the centre line in millimetres (the cumulative
// segment lengths the pass reads), y runs across the band, 0 at the first edge point of a pair, 1
// at the second, 0.5 on the curve. The band reaches kCprHalfWidth millimetres to either side.
//
// Contract: UI thread only. The view reaches its tool through the host's label manager and the
// GPU path lists through CprViewHost (the render host implements it with MprViewHost); without
// them it draws nothing. The path lists are built on the CPU from the points the band keeps
// (consecutive duplicates dropped), uploaded as built, and read back by the picking, so the pass,
// SampleCpr and PickVolumePoint walk the same distances. Mouse handlers return non-zero when the
// canvas must be redrawn. Messages go synchronously to the host window: WM_VIEW_MAXIMISED
// (1135: id, 8001 maximised / 8000 restored) and WM_WINDOW_LEVEL_CHANGED (1155: width, level).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "workstation/views/mpr_view.h"

namespace vx::tridex {

class LabelInterface;
struct CprUniformBlock;
class vxViewCoreInterface;

inline constexpr float kCprHalfWidth = 40.0f;
inline constexpr float kTwoPi = 6.28318548f;

// What the CPR views need of the render host beyond ViewHost and MprViewHost.
class CprViewHost {
 public:
  // Writes the path lists into the pass's texture buffers: count segment lengths and count
  // segment records of four points (edge A and B at the segment's start, then at its end).
  virtual void UploadCprPath(const float* distances, const Point3* segments, int count) = 0;
  // Reads the value attachment of `source` over the rectangle into the CPR value map.
  virtual void ReadPositionMapCpr(WindowInterface*, MemoryInterface*, int, int, int, int) {}
  // The picked volume point of a Ctrl-click on a CPR image.
  virtual void SetPickedVolumePoint(const Point3&) {}
  // What output 1 of the pass holds (0 sample, 1 path distance, 2 band position).
  virtual int PositionOutputType() const { return 0; }
  // The batch export's running flag and output path (the .vol path, then the .ini path).
  virtual void SetBatchExportState(bool /*running*/, const std::string& /*path*/) {}
  // Lets paints and timers run between planes of an export; input is dropped. True when a
  // close request came in (it is consumed: the export cancels).
  virtual bool PumpExportEvents() { return false; }

 protected:
  ~CprViewHost() = default;
};

// The entries of the CPR views' popup ("CPR右键") and of the batch view's ("Batch右键"), in
// menu order, unchecked; the views set checks and texts (PrepareContextMenu).
std::vector<MprMenuEntry> CprContextMenuTemplate();
std::vector<MprMenuEntry> BatchContextMenuTemplate();

// The CPR view (type bit 4, caption "CPR"); the batch and projected views derive from it.
class WindowCpr : public WindowMpr {
 public:
  explicit WindowCpr(WindowManager* manager);
  ~WindowCpr() override;

  // ---- WindowInterface ----
  void Render(MemoryInterface* target, MemoryInterface* destination) override;
  void DrawOverlayGl() override;
  void DrawOverlayGdi(platform::DrawDC& dc) override;
  int OnLButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnMouseWheel(std::uint32_t flags, int delta, platform::Point point) override;
  int OnRButtonDown(std::uint32_t flags, platform::Point point) override;
  // The depth of the volume point under the view centre through the slice view's matrix (the
  // CPR image has no plane depth of its own); -1 when nothing lies under the centre.
  float GetSliceDepth() const override;
  int GetSubKind() const override { return cprMode_; }
  void ToggleMaximise(int maximise) override;
  int GetCprToolId() const override { return cprToolId_; }
  void SetCprToolId(int id) override;
  void RotateCprDegrees(float degrees) override { RotateAboutViewAxis(degrees * 0.017453292f); }
  void SetCprImageRotation(float degrees) override { imageRotationDegrees_ = degrees; }
  // 1 horizontally, 0 vertically.
  void MirrorCpr(int flag) override;
  int GetCprMode() const override { return cprMode_; }
  const Point3* GetCprCurvePoints(int& count) override;
  const Point3* GetCprCurvePoints2(int& count) override;
  void RotateCpr(float delta) override;
  // -1 .. 4; other values are ignored.
  void SetCprMode(int mode) override;
  // in: the bound tool's point indices as floats (one per tool point); out: 3 floats (canvas
  // NDC) per point written. Returns the count written.
  int SampleCpr(const float* in, float* out) override;
  // in: the profile arc lengths of the bound tool; modes 1-3 only.
  int SampleCprCross(const float* in, float* out) override;
  bool PickVolumePoint(Point3& out, platform::Point point) override;
  int GetCprState() const override { return 17; }
  int SetCprState(int) override { return 17; }
  void SetCprLocked(int locked) override { locked_ = locked != 0; }
  bool IsCprLocked() const override { return locked_; }
  void ToggleCprLock() override { locked_ = !locked_; }
  void SetCprMarker(const Point3& point) override;
  void ClearCprMarker() override { markerShown_ = false; }
  void AddCprOffset(float value) override;
  float GetCprOffset() const override { return crossSectionPosition_; }
  void SetCprOffset(float value) override { crossSectionPosition_ = value; }
  void SetSlabThickness(float mm) override { slabThickness_ = mm; }
  void GetViewName(std::string& out) const override { out = "CPR"; }

  // ---- WindowBase / WindowMpr ----
  void PanByDrag(platform::Point point) override;
  void UpdateView(float* out) override;
  void RotateAboutViewAxis(float angle) override;
  int OnLeftDrag(std::uint32_t flags, platform::Point point) override;
  int OnRightDrag(std::uint32_t flags, platform::Point point) override;
  // Checks the current tool's item, and names the maximise and lock items by the state.
  void PrepareContextMenu(std::vector<MprMenuEntry>& menu) const override;
  // "CPR右键" (popup 5), or "Batch右键" (popup 8) for the batch view.
  const MenuPopup* GetContextMenu() const override;

  // ---- the CPR view's own operations ----
  LabelInterface* GetCprTool() const;
  // Fills the curve, the band and the path lists (and uploads them); true when there is
  // something to draw.
  virtual bool BuildCprPath();
  // Builds the image matrix when it is not built or the curve length changed; the fit matrix
  // always.
  virtual void BuildCprMatrix();
  virtual float GetCurveLength() const;
  void ZoomCpr(float factor);
  // False (out unchanged) without a current volume.
  bool GetCprScaleMatrix(float* out) const;
  // The translation that places the image; true when the curve length changed.
  virtual bool GetCprPlacement(float* out, const float* m);
  // The curve flattened onto the plane through its first point (modes 1-3).
  virtual void ProjectCurvePoints(const Point3* points, int n, std::vector<Point3>& out) const;
  virtual void BuildStrip(const Point3* points, int n);
  // Edge-point pairs of the kept (deduplicated) points; keptPoints receives them.
  virtual void BuildCurveStrip(const Point3* points, int n);
  void BuildCrossSectionStrip();
  void PrepareSlab();
  // The axes a (along), e (across), n as columns of a 4x4; false for a degenerate band.
  bool GetCprFrame(float* out) const;
  // The distance list of the path from the kept points (the projected view measures otherwise).
  virtual void ComputePathDistances();

  // ---- the CPR pass ----
  // Fills the program-3 block for this view; false without a volume or path.
  bool FillCprUniforms(CprUniformBlock& block);
  // Path, matrix and pass into the current target; true when a band was drawn.
  bool DrawCprPass();
  // The pass over the view: one draw per segment over its strip of the view (no per-pixel
  // search), or one draw that searches when the path has very many segments.
  void RunCprDraws(vxViewCoreInterface& core);
  static constexpr int kMaxSegmentDraws = 512;
  // Off: always the one searching draw (the benchmark compares both).
  void SetSegmentDraws(bool on) { segmentDraws_ = on; }

  // ---- state for the derived views and tests ----
  float CprAngle() const { return cprAngle_; }
  void SetCprAngle(float angle) { cprAngle_ = angle; }
  const std::vector<Point3>& CurvePoints() const { return curvePoints_; }
  const std::vector<Point3>& StripPoints() const { return stripPoints_; }
  const std::vector<Point3>& KeptPoints() const { return keptPoints_; }
  const std::vector<float>& PathDistances() const { return pathDistances_; }
  int ListCount() const { return listCount_; }
  const float* ImageMatrix() const { return viewMatrix_; }
  const float* FitMatrix() const { return fitMatrix_; }
  bool IsAutoMode() const { return autoMode_; }
  bool IsOrientationSettled() const { return orientationSettled_; }
  bool IsMarkerShown() const { return markerShown_; }
  const float* Marker() const { return marker_; }
  float ImageRotationDegrees() const { return imageRotationDegrees_; }
  void SetLimitSide(int flag) { limitSide_ = flag; }
  int LimitSide() const { return limitSide_; }
  int ModelType() const { return modelType_; }
  void SetModelType(int type) { modelType_ = type; }
  int CprSlabCount() const { return slabCount_; }
  const float* ReferenceDirection() const { return referenceDirection_; }
  // The unit-square point of the view to canvas NDC through the inverse image matrix.
  void ImageToNdc(float x, float y, float* out) const;
  // Clears the matrix-built and orientation flags so the next render refits the image.
  void ForgetImageMatrix();

  // Canvas fractions to the view's unit square (P of the matrix build).
  void CanvasToView(float* out) const;
  // The pair index of a kept curve point for point i of a tool curve of n points (duplicates map
  // to the pair of the point they repeat); -1 outside.
  int KeptIndexOf(int i) const { return i >= 0 && i < int(keptIndex_.size()) ? keptIndex_[i] : -1; }

 protected:
  // The image transforms: image = image x T(0.5) x m x T(-0.5).
  void ApplyAboutCentre(const float* m);
  // One matching row of the orientation tables: corrections as 'h', 'v', '+', '-'.
  void ApplyCorrection(const char* steps);
  // A row of an orientation table: the edge letters (left, right, bottom, top) it matches and
  // the corrections that turn the image upright.
  struct OrientationRow {
    int l0, l1, l2, l3;
    const char* steps;
  };
  // Applies the row matching the edge letters of the current frame and marks the orientation
  // settled; does nothing (and leaves it unsettled) without a frame or its letters.
  void SettleOrientation(std::span<const OrientationRow> table);
  // The letters (0..5) of the view's left, right, bottom, top edges for the frame; false
  // without one.
  bool EdgeLabels(const float* frame, int* labels) const;
  void DrawLockAndMarker();
  CprViewHost* CprHost() const;

  std::int32_t cprToolId_ = -1;
  bool autoMode_ = false;
  std::int32_t cprMode_ = 0;
  float cprAngle_ = 3.14159274f;
  std::vector<Point3> curvePoints_;
  std::vector<Point3> stripPoints_;
  std::vector<Point3> keptPoints_;
  std::vector<int> keptIndex_;
  std::vector<float> pathDistances_;
  std::vector<Point3> pathSegments_;
  float referenceDirection_[3] = {0.0f, 0.0f, 1.0f};
  bool referenceValid_ = false;
  float crossSectionPosition_ = 0.5f;
  bool locked_ = false;
  bool markerShown_ = false;
  float marker_[2] = {0.0f, 0.0f};
  float imageRotationDegrees_ = 0.0f;
  bool orientationSettled_ = false;
  float lastCurveLength_ = 0.0f;
  std::int32_t modelType_ = 0;
  std::int32_t listCount_ = 0;
  std::int32_t limitSide_ = 0;
  std::int32_t slabCount_ = 0;
  float slabScale_[3] = {0.0f, 0.0f, 0.0f};
  float fitMatrix_[16];
  // The tool's points as last used (for SampleCpr and GetCprCurvePoints in mode 0 and 4).
  std::vector<Point3> toolPoints_;
  bool segmentDraws_ = true;
};

// The rotation that takes +z to the unit direction t (identity for +z, a half turn about x for
// -z, where the axis t x z vanishes).
void RotationTakingZTo(const float* t, float* out);

}  // namespace vx::tridex

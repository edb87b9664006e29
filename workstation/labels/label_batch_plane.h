// LabelBatch: a stack of parallel cutting planes for batch reformation. One press in a slice
// view places its centre; the view shows a rectangle crossed by one line per plane, corners turn
// it, edges resize it, the wheel steps the current plane, and VR views show the current plane as
// a 3D outline. The batch export view reads the stack through the batch operations.
//
// Contract: as LabelBase. n = trunc(half range / spacing); the stack has 2n + 1 planes at
// plane-y = index x spacing. Spacings below 0.002 mm and sizes that would give more than 2049
// planes are refused (SetParameter -3, the edge drags leave the size), so n never divides by
// zero nor runs away; a spacing of exactly 0 (only through SetSpacing) gives 0 planes.
// SetParameter's first argument is the operation: 0 sets from the text, 3 reads. Messages:
// 1162 (id, 0) when a press finishes the label or lands on it; 1171 (id, what) after each drag
// step (0 moved, 1 turned, 2 half range, 3 half width).
#pragma once

#include <cstdint>
#include <string_view>

#include "workstation/labels/label_point.h"

namespace vx::tridex {

inline constexpr int kLabelTypeBatch = 34;
inline constexpr int kMaxBatchPlanes = 2049;
inline constexpr float kMinBatchSpacing = 0.002f;

class LabelBatch : public LabelPoint {
 public:
  explicit LabelBatch(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseWheel(WindowInterface* window, std::uint32_t flags, int delta,
                   platform::Point point) override;
  void DrawGl(WindowInterface* window) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  const Point3* GetPoints(int& count) const override;
  bool GetBatchCorners(Point3* corners) override;
  bool GetBatchPlaneMatrix(float* out) override;
  void SetBatchEnabled(bool enabled) override { steppingEnabled_ = enabled; }
  int StepBatchIndex(int step) override;
  int GetBatchSliceCount() const override;
  void BeginBatch() override;
  void EndBatch() override { index_ = savedIndex_; }
  float GetTotalLength() const override { return 2.0f * halfWidth_; }
  float GetBatchThickness() const override { return thickness_; }
  float GetBatchSpacing() const override { return spacing_; }
  bool GetBatchDirection(Point3& direction) override;
  int SetParameter(double operation, int kind, std::string_view text) override;
  int GetBatchMode() const override { return mode_; }
  void ResetBatchCountdown() override { remaining_ = GetBatchSliceCount() - 1; }
  int StepBatch(int direction) override;
  int GetBatchIndex() const override { return index_; }
  int GetBatchSliceCount2() const override { return GetBatchSliceCount(); }
  void SetBatchIndex(int index) override { index_ = index; }
  void ApplyGlStyle(int part, int kind) override;
  int DragStep(WindowInterface* window, platform::Point point) override;

  // The label's own operations. SetSize and SetSpacing refuse what SetParameter refuses (false).
  bool SetSize(float halfWidth, float halfRange);
  void SetFrameFlag(std::uint8_t flag) { frameFlag_ = flag; }
  void SetThickness(float thickness) { thickness_ = thickness; }
  bool SetSpacing(float spacing);
  void SetMode(int mode) { mode_ = mode; }

  // Planes on each side of the middle one: trunc(half range / spacing), 0 below the minimum.
  int HalfCount() const;
  int HoverPart() const { return hover_; }
  float Angle() const { return angle_; }
  float HalfWidth() const { return halfWidth_; }
  float HalfRange() const { return halfRange_; }
  int RemainingSteps() const { return remaining_; }
  // The plane matrix; false without the point or the creating view.
  bool PlaneMatrix(float* out) const;

 private:
  static bool Acceptable(float halfRange, float spacing);
  int Step(bool forward);
  void ClampIndex();

  float angle_ = 0.0f;
  float savedAngle_ = 0.0f;
  float halfWidth_ = 100.0f;
  float halfRange_ = 50.0f;
  float thickness_ = 0.0f;
  std::int32_t mode_ = 0;
  float spacing_ = 2.0f;
  std::int32_t hover_ = -1;
  platform::Point corners_[4];
  platform::Point savedCorners_[4];
  std::int32_t index_ = 0;
  std::int32_t savedIndex_ = 0;
  float halfDepth_ = 10.0f;
  bool steppingEnabled_ = true;
  bool forward_ = true;
  std::int32_t remaining_ = -1;
  std::uint8_t frameFlag_ = 0;
  mutable GrowArray<Point3> lineEnds_;
};

}  // namespace vx::tridex

// The angle labels: LabelAngle (three presses: arm end, vertex, arm end; an arc and "%0.1f°" in
// the GDI pass; its two lines can be pulled apart and clicked back together), LabelAngulation
// (one press places the vertex of two default arms; "%0.0f°|%0.0f°" with the angle and its
// complement to 360 in the GL pass) and LabelAngulationNoPeak (two short lines around a centre,
// the angle between them and its supplement).
//
// Contract: as LabelBase. Angles are measured on the canvas (pixels, y down). LabelAngle sends
// 1178 (view id, 1) after each body drag.
#pragma once

#include <cstdint>
#include <string>

#include "workstation/labels/label_point.h"

namespace vx::tridex {

inline constexpr int kLabelTypeAngulation = 30;
inline constexpr int kLabelTypeAngulationNoPeak = 32;
inline constexpr int kLabelTypeAngle = 42;

class LabelAngle : public LabelBase {
 public:
  explicit LabelAngle(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int DrawGdi(WindowInterface* window, platform::DrawDC& dc) override;
  int HitTestPart(const LabelPickContext& context, platform::Point point) override;
  int DragStep(WindowInterface* window, platform::Point point) override;
  const Point3* GetPoints(int& count) const override {
    count = points_.count;
    return points_.data;
  }

  int PartCode() const { return partCode_; }
  int PartIndex() const { return partIndex_; }
  bool IsSplit() const { return split_ != 0; }
  int ArcFlag() const { return arc_; }
  // The angle of the latest drawing, degrees.
  float Degrees() const { return degrees_; }
  const platform::Point* ScreenPositions() const { return screen_; }

 private:
  void Project(const LabelPickContext& context, int count);
  void MeasureFinished();
  void DrawBoxes(platform::DrawDC& dc, const LabelPickContext& context, bool creating);

  std::int32_t split_ = 0;
  std::int32_t arc_ = 1;
  float projected_[4][2] = {};
  platform::Point screen_[4];
  int screenCount_ = 0;
  float degrees_ = 0.0f;
  bool text1Drawn_ = false;
  bool text2Drawn_ = false;
};

class LabelAngulation : public LabelPoint {
 public:
  explicit LabelAngulation(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void DrawGl(WindowInterface* window) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  void SetShowProperty(int) override { showProperty_ = 1; }
  float GetAngleDegrees() const override;
  int DragStep(WindowInterface* window, platform::Point point) override;

  // The text of the latest GL drawing; empty before one.
  const std::string& LastText() const { return lastText_; }
  void SetArm(int arm, float dx, float dy);

 protected:
  // The pointer in canvas NDC as this label's offsets count it.
  bool PointerNdc(WindowInterface* window, platform::Point point, float& x, float& y);
  Point3 CentreNdc(const WindowInterface* window) const;

  float arms_[4][2] = {{0.1f, -0.1f}, {0.1f, 0.1f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
  platform::Point screen_[7];
  float angle_ = 0.0f;
  std::string lastText_;
};

class LabelAngulationNoPeak : public LabelAngulation {
 public:
  explicit LabelAngulationNoPeak(LabelManager* manager);

  void DrawGl(WindowInterface* window) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  int DragStep(WindowInterface* window, platform::Point point) override;
};

}  // namespace vx::tridex

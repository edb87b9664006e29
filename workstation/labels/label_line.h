// The two-point line labels: LabelLine (a segment with its length "L: %0.1f mm", drawn in the
// GDI pass, moved by its ends, its body and its two text boxes), and the classes built on it:
// LabelBezierLine (points given, not clicked), LabelLineLengthGap (calliper ticks and a
// three-decimal length in the GL pass), LabelLineLengthDiffH (a line that ignores presses),
// LabelLineLengthInCpr (a length on the CPR image, its ends kept as canvas pixels) and
// LabelLineValue (samples the slice values under it into a value profile and draws its graph).
//
// Contract: as LabelBase. Lengths are millimetres of the volume: volume-mode lines measure their
// volume points, screen-mode lines their pixel distance times the view's pixel spacing (also
// GetLength). Messages: 1141 at FinishCreation (CPR and Bezier lines), 1145 when a CPR line is
// picked, 1170 (label id, samples) after each value sampling, 1178 (view id, 1) after a body drag.
#pragma once

#include <cstdint>
#include <string>

#include "workstation/labels/label_point.h"

namespace vx::tridex {

inline constexpr int kLabelTypeLine = 2;
inline constexpr int kLabelTypeLineLength = 5;
inline constexpr int kLabelTypeBezierLine = 18;
inline constexpr int kLabelTypeLineLengthInCpr = 27;
inline constexpr int kLabelTypeLineLengthGap = 31;
inline constexpr int kLabelTypeLineLengthDiffH = 33;
inline constexpr int kLabelTypeLineValue = 35;

class LabelLine : public LabelPoint {
 public:
  explicit LabelLine(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int DrawGdi(WindowInterface* window, platform::DrawDC& dc) override;
  void DrawGl(WindowInterface*) override {}
  int HitTestPart(const LabelPickContext& context, platform::Point point) override;
  // Lines are picked by HitTestPart, never by the point handle of LabelPoint.
  bool PickForEdit(WindowInterface*, platform::Point, int&) override { return false; }
  bool IsVisibleIn(const WindowInterface* window) const override;
  int CopyPoints(int mode, GrowArray<Point3>& out) override;
  float GetLength() const override;
  int DragStep(WindowInterface* window, platform::Point point) override;

  int PartCode() const { return partCode_; }
  int PartIndex() const { return partIndex_; }
  // The ends' canvas positions of the latest GDI drawing; false before one.
  bool ScreenEnds(platform::Point& a, platform::Point& b) const;

 protected:
  // The millimetres per canvas pixel of screen-mode lengths: the creating view's.
  float ScreenSpacing(const WindowInterface* window) const;

  platform::Point ends_[2];
  bool hasEnds_ = false;
  bool text1Drawn_ = false;
  bool text2Drawn_ = false;
  float lastLength_ = 0.0f;
};

class LabelBezierLine : public LabelLine {
 public:
  explicit LabelBezierLine(LabelManager* manager);
  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  int DragStep(WindowInterface*, platform::Point) override { return 0; }
};

class LabelLineLengthGap : public LabelLine {
 public:
  explicit LabelLineLengthGap(LabelManager* manager);
  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void DrawGl(WindowInterface* window) override;
  void SetShowProperty(int) override { showProperty_ = 3; }
  // The text of the latest GL drawing ("%0.3f mm"); empty before one.
  const std::string& LastText() const { return lastText_; }

 private:
  float tickLength_ = 10.0f;
  std::string lastText_;
};

class LabelLineLengthDiffH : public LabelLine {
 public:
  explicit LabelLineLengthDiffH(LabelManager* manager);
  int OnLButtonDown(WindowInterface*, std::uint32_t, platform::Point) override { return 0; }
  void SetShowProperty(int) override { showProperty_ = 1; }
};

class LabelLineLengthInCpr : public LabelLine {
 public:
  explicit LabelLineLengthInCpr(LabelManager* manager);
  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void DrawGl(WindowInterface* window) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  void SetShowProperty(int) override { showProperty_ = 3; }
  int DragStep(WindowInterface* window, platform::Point point) override;

  platform::Point EndA() const { return endA_; }
  platform::Point EndB() const { return endB_; }
  const std::string& LastText() const { return lastText_; }

 private:
  bool IsActiveLabel() const;

  platform::Point endA_{0, 0};
  platform::Point endB_{0, 0};
  platform::Point savedA_{0, 0};
  platform::Point savedB_{0, 0};
  platform::Point pressAt_{0, 0};
  std::string lastText_;
};

class LabelLineValue : public LabelLine {
 public:
  explicit LabelLineValue(LabelManager* manager);
  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void DrawGl(WindowInterface* window) override;
  void SetShowProperty(int) override { showProperty_ = 3; }
  int GetValueProfile(float* out, int count) override;

  const GrowArray<float>& Profile() const { return profile_; }

 private:
  // Resamples between a and b (canvas NDC); returns the sample count.
  int Sample(WindowInterface* window, const Point3& a, const Point3& b);

  GrowArray<float> profile_;
};

}  // namespace vx::tridex

// LabelArrow: a filled arrow drawn with GDI from its tip (first point) to its tail (second
// point), at least 32 pixels long, with the user's text box at its tail; moved by its end
// handles, its body and its text. LabelCircle: one point marked by a GL circle of a fixed pixel
// radius, grabbed anywhere inside it.
//
// Contract: as LabelBase. The arrow stays in volume mode, shows in its creating view and in VR
// views (in slice views only on the plane through the rotation centre, unless KeepLabelsShown),
// never sends 1141, and sends 1178 (view id, 1) after each body drag.
#pragma once

#include <cstdint>

#include "workstation/labels/label_point.h"

namespace vx::tridex {

inline constexpr int kLabelTypeCircle = 7;
inline constexpr int kLabelTypeArrow = 13;

class LabelArrow : public LabelPoint {
 public:
  explicit LabelArrow(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int DrawGdi(WindowInterface* window, platform::DrawDC& dc) override;
  void DrawGl(WindowInterface*) override {}
  int HitTestPart(const LabelPickContext& context, platform::Point point) override;
  bool PickForEdit(WindowInterface*, platform::Point, int&) override { return false; }
  void SetShowProperty(int) override { showProperty_ = 3; }
  bool IsVisibleIn(const WindowInterface* window) const override;
  int DragStep(WindowInterface* window, platform::Point point) override;

  int PartCode() const { return partCode_; }
  int PartIndex() const { return partIndex_; }
  // The eight outline pixels of the latest drawing (0 tip .. 7 tail end); null before one.
  const platform::Point* Outline() const {
    return outlinePixels_.count == 8 ? outlinePixels_.data : nullptr;
  }

 private:
  bool textDrawn_ = false;
};

class LabelCircle : public LabelPoint {
 public:
  explicit LabelCircle(LabelManager* manager);
  void DrawGl(WindowInterface* window) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  int Radius() const { return radius_; }

 private:
  std::int32_t radius_ = 10;
};

}  // namespace vx::tridex

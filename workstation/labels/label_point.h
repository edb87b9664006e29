// The single-point label and the base of most label families (point placing while creating,
// the drag of a point or the whole label, the hover test on the point handle, GL point
// handles), and the three one-point classes: a cross through the point, the value measure
// (minimum, maximum and mean of the slice values around the point) and the region-fill seed.
//
// Contract: as LabelBase. Creation completes when pointsToFinish points are placed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "workstation/labels/label_base.h"

namespace vx::tridex {

struct SliceValueMap;

class LabelPoint : public LabelBase {
 public:
  explicit LabelPoint(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void DrawGl(WindowInterface* window) override;
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;
  bool SetPoints(int count, const Point3* points) override;
  const Point3* GetPoints(int& count) const override;
  int SetPoint(int index, const Point3& point) override;
  int CopyPoints(int mode, GrowArray<Point3>& out) override;
  int DragStep(WindowInterface* window, platform::Point point) override;
  // Finishes creation when flag is 0, or flag is 1 and the label has all its points.
  virtual void CheckComplete(int flag);

 protected:
  // The point in canvas NDC as this view shows it: the model matrix applied in volume mode,
  // the stored point in screen mode.
  Point3 ToViewNdc(const WindowInterface* window, const Point3& point) const;
  bool IsActive() const;
};

class LabelPointCross : public LabelPoint {
 public:
  explicit LabelPointCross(LabelManager* manager);
  void DrawGl(WindowInterface* window) override;
};

class LabelGrowSeed : public LabelPoint {
 public:
  explicit LabelGrowSeed(LabelManager* manager);
  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
};

// Minimum, maximum and mean volume value of the 13 pixels within 2 of (px, py) (dx^2 + dy^2 <= 4)
// that lie in the map; value = entry x 65536 - offset. Empty when none lies in the map.
struct ValueStatistics {
  double min = 0.0;
  double max = 0.0;
  double mean = 0.0;
  int pixels = 0;
};
std::optional<ValueStatistics> MeasureValueDisc(const SliceValueMap& map, int px, int py,
                                                std::int16_t offset);
// "min:%0.0f,max:%0.0f,avg:%0.0f"
std::string FormatValueStatistics(const ValueStatistics& statistics);

class LabelPointValueMeasure : public LabelPoint {
 public:
  explicit LabelPointValueMeasure(LabelManager* manager);

  int OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  void DrawGl(WindowInterface* window) override;
  // Shown only in the creating view, whatever the mask.
  void SetShowProperty(int) override { showProperty_ = 1; }
  // The circle's hover test: anywhere within the radius grabs the point.
  bool PickForEdit(WindowInterface* window, platform::Point point, int& index) override;

  int Radius() const { return radius_; }
  // The text of the last GL pass; empty when it drew none.
  const std::string& LastValueText() const { return lastValueText_; }

 private:
  std::int32_t radius_ = 10;
  std::string lastValueText_;
};

}  // namespace vx::tridex

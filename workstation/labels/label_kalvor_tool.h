// The Kalvor dose tool: a polyline whose points are dose sources. Every point carries a time
// entry (strength, factor, kernel selector) that travels with it into the canvas's dose source
// list (LabelManager::UploadKalvorPoints pairs point i with entry i).
//
// Contract: as LabelBase. The time list holds exactly one entry per point whenever the tool is
// read (GetPoints, GetTimePoints): points added by the host, by the pointer or by loading get the
// default entry unless the host or the stored form gives theirs, so the manager never pairs a
// point with an entry past the list. Every pointer release redraws the shown views, so the dose
// display follows the sources.
#pragma once

#include <cstdint>

#include "workstation/labels/label_curve.h"

namespace vx::tridex {

// The entry a point gets until it is given its own: the float nearest to 0.003, exactly
// 23668.283203125, and the rational kernel.
inline constexpr Point3 kDefaultTimeEntry{0.003f, 23668.283f, 0.0f};

class LabelKalvorTool : public LabelPolygonalLine {
 public:
  explicit LabelKalvorTool(LabelManager* manager);

  int OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  int OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) override;
  // n default entries with the n points; false (nothing changed) for n < 1.
  bool SetPoints(int count, const Point3* points) override;
  void ReservePoints(int count) override;
  // count / 3 entries from the front of the list; entries past the points are not kept.
  bool SetTimePoints(int count, const float* values) override;
  // An entry within the reserved storage; false outside it. The count does not change.
  bool SetTimePoint(int index, const Point3& value) override;
  const float* GetTimePoints() const override;
  // The polyline form, then "TimeList": Length (the point count) and the Base64 of the entries.
  void SaveXml(platform::XmlElement& element) const override;
  void LoadXml(const platform::XmlElement& element) override;
  void AppendPoint(const Point3& point) override;
  void RemoveLastPoint() override;
  void ClearPoints() override;
  void AddPointAt(WindowInterface* window, platform::Point point) override;

  int TimeCount() const { return times_.count; }
  const Point3& TimeEntry(int index) const { return times_[index]; }

 private:
  // One entry per point: missing ones get the default entry, extra ones are dropped.
  void MatchTimesToPoints() const;
  // Redraws every shown view of the canvas.
  void InvalidateViews() const;

  mutable GrowArray<Point3> times_;
};

}  // namespace vx::tridex

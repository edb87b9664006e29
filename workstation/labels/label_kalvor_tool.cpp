/*
 * Holds one time entry beside each point of a polyline and keeps both lists equal in length while
 * points are added, removed, loaded or cleared. Most edits first let the base polyline change its
 * points and then call MatchTimesToPoints, which pads or cuts the entries to fit. The readers that
 * hand out or save entries call it too, which is why the entry list is mutable. In XML the entries
 * follow the polyline's own form as a Base64 block, so loading needs the points first.
 */
#include "workstation/labels/label_kalvor_tool.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/xml/xml.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_xml.h"
#include "workstation/labels/window_interface.h"
#include "workstation/render/file_utils.h"

namespace vx::tridex {

LabelKalvorTool::LabelKalvorTool(LabelManager* manager) : LabelPolygonalLine(manager) {
  type_ = kLabelTypeKalvorTool;
  times_.growBy = 16;
  times_.Reserve(points_.capacity);
}

// Entries already present keep their index. With 3 entries and 5 points, slots 3 and 4 get the
// default; with 5 entries and 3 points, Resize drops the last two and the loop does not run.
void LabelKalvorTool::MatchTimesToPoints() const {
  const int wanted = points_.count;
  const int had = times_.count;
  if (had == wanted) return;
  times_.Resize(wanted);
  for (int i = had; i < wanted; ++i) times_[i] = kDefaultTimeEntry;
}

void LabelKalvorTool::InvalidateViews() const {
  const LabelHost* host = Host();
  if (host == nullptr) return;
  for (int i = 0; i < host->WindowCount(); ++i) {
    WindowInterface* window = host->GetWindow(i);
    if (window != nullptr && window->IsShown()) window->Invalidate();
  }
}

int LabelKalvorTool::OnLButtonUp(WindowInterface* window, std::uint32_t flags,
                                 platform::Point point) {
  LabelManager::DispatchScope scope(manager_);
  const int result = LabelCurve::OnLButtonUp(window, flags, point);
  MatchTimesToPoints();
  InvalidateViews();
  return result;
}

int LabelKalvorTool::OnRButtonUp(WindowInterface* window, std::uint32_t, platform::Point) {
  LabelManager::DispatchScope scope(manager_);
  int result = 0;
  // A right release ends only a line still being created, and not in a window of type 512. The
  // entries are matched before CheckComplete, so completion starts from lists of equal length.
  if (window != nullptr && window->GetType() != 512 && state_ == 1) {
    MatchTimesToPoints();
    CheckComplete(0);
    SelectCursor(window, 21, 0);
    result = 1;
  }
  InvalidateViews();
  return result;
}

bool LabelKalvorTool::SetPoints(int count, const Point3* points) {
  if (count < 1 || points == nullptr) return false;
  LabelManager::DispatchScope scope(manager_);
  points_.Clear();
  points_.Reserve(count);
  for (int i = 0; i < count; ++i) points_.Append(points[i]);
  // Every point gets its entry now: the host that wants others sets them afterwards.
  times_.Clear();
  // The list was emptied just above, so every slot counts as missing and no entry of the earlier
  // points carries over.
  MatchTimesToPoints();
  state_ = 2;
  FinishCreation();
  return true;
}

void LabelKalvorTool::ReservePoints(int count) {
  if (count <= 0) return;
  LabelPolygonalLine::ReservePoints(count);
  times_.Reserve(count);
}

bool LabelKalvorTool::SetTimePoints(int count, const float* values) {
  // Three floats make one entry and a remainder is ignored: 7 floats give 2 entries. Points beyond
  // the given entries keep what they had.
  const int entries = values != nullptr && count > 0 ? count / 3 : 0;
  MatchTimesToPoints();
  const int taken = std::min(entries, points_.count);
  for (int i = 0; i < taken; ++i) times_[i] = {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
  return true;
}

bool LabelKalvorTool::SetTimePoint(int index, const Point3& value) {
  if (index < 0 || index >= times_.capacity) return false;
  times_.data[index] = value;
  return true;
}

const float* LabelKalvorTool::GetTimePoints() const {
  MatchTimesToPoints();
  return times_.count > 0 ? &times_.data[0].x : nullptr;
}

void LabelKalvorTool::AppendPoint(const Point3& point) {
  points_.Append(point);
  MatchTimesToPoints();
}

void LabelKalvorTool::AddPointAt(WindowInterface* window, platform::Point point) {
  LabelPolygonalLine::AddPointAt(window, point);
  MatchTimesToPoints();
}

void LabelKalvorTool::RemoveLastPoint() {
  LabelPolygonalLine::RemoveLastPoint();
  MatchTimesToPoints();
}

void LabelKalvorTool::ClearPoints() {
  // The storage stays for the next points.
  points_.Clear();
  savedPoints_.Clear();
  times_.Clear();
}

void LabelKalvorTool::SaveXml(platform::XmlElement& element) const {
  if (element.IsNull()) return;
  LabelPolygonalLine::SaveXml(element);
  MatchTimesToPoints();
  platform::XmlElement list = element.AppendChild("TimeList");
  // Length is written even when it is 0; the text follows only if there are entries.
  list.SetAttribute("Length", static_cast<int>(times_.count));
  if (times_.count <= 0) return;
  std::string text;
  EncodeBase64(text, times_.data, times_.count * static_cast<int>(sizeof(Point3)));
  list.SetText(text);
}

void LabelKalvorTool::LoadXml(const platform::XmlElement& element) {
  LabelPolygonalLine::LoadXml(element);
  times_.Clear();
  // Filling the defaults first means that each early return below still leaves one entry per
  // point.
  MatchTimesToPoints();
  const platform::XmlElement list =
      element.IsNull() ? platform::XmlElement() : element.FirstChild("TimeList");
  const int length = list.IsNull() ? 0 : ReadXmlInt(list, "Length", 0);
  if (length <= 0 || points_.count == 0) return;
  // Only entries that have a point are taken; the rest of the points keep the default entry.
  const std::string text = list.Text();
  int decoded = 0;
  // The first call has no output buffer and only yields the size; the second one fills the buffer.
  if (!DecodeBase64(text, nullptr, decoded) || decoded <= 0) return;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(decoded));
  if (!DecodeBase64(text, bytes.data(), decoded)) return;
  // The smallest of decoded bytes, stored Length and point count wins. A Length of 5 with 3 points
  // copies at most three entries, which is what times_ holds.
  const std::size_t usable = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(decoded, 0)),
      static_cast<std::size_t>(std::min(length, points_.count)) * sizeof(Point3));
  std::memcpy(static_cast<void*>(times_.data), bytes.data(), usable);
}

}  // namespace vx::tridex

// The series information the render host writes into the corners of the first four views: eight
// texts (series number, slice thickness, patient, institution, series description, study date
// and time, the modality's acquisition values) with the placements that keep the right-hand
// ones inside the view, measured in the corner-text font.
//
// Contract: pure functions, any thread; the measure callback gives a text's width in pixels.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace vx::tridex {

struct DicomInfoRecord;

// One corner text as the window manager's corner-text operations take it. Their fields are
// separated by '|', the only separator those operations split at.
struct CornerTextEntry {
  int enabled = 1;
  std::string text;
  std::string face = "Consolas";
  std::string size = "16|16";
  std::string placement;  // "x|y" pixel offsets; a negative x anchors to the right edge
  std::string colour = "177|177|177";
};

inline constexpr int kSeriesCornerTextCount = 8;
// The font the texts are measured and shown in.
inline constexpr char kSeriesCornerTextFace[] = "Consolas";
inline constexpr int kSeriesCornerTextHeight = 16;

using TextMeasure = std::function<int(std::string_view)>;

std::array<CornerTextEntry, kSeriesCornerTextCount> BuildSeriesCornerTexts(
    const DicomInfoRecord& info, const TextMeasure& measure);

}  // namespace vx::tridex

// The built-in reference data of the cephalometric analysis: the landmark and plane table (fixed
// index, abbreviation, Chinese name, description of 61 rows) and the reference skull outline, a
// line drawing of a lateral skull with the reference position of most landmarks, which the
// landmark-set label shows as a placement guide.
//
// Both are process-wide and built by the cephalometric panel when its window is initialised;
// readers call the builders first (they are cheap and safe to repeat). UI thread only: the
// builders write shared tables without locks. Texts are UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// One row of the landmark table.
struct CephLandmark {
  std::int32_t index = -1;  // -1 in an empty row
  std::string abbreviation;
  std::string name;
  std::string description;

  void Set(std::int32_t i, std::string abbr, std::string nameText, std::string text) {
    index = i;
    abbreviation = std::move(abbr);
    name = std::move(nameText);
    description = std::move(text);
  }
};
// The entry type under the name the panel's table uses.
using LandmarkEntry = CephLandmark;

inline constexpr int kCephLandmarkCount = 61;
// Rows 57 to 60 are planes: listed and looked up like the points, but never placed.
inline constexpr int kCephFirstPlane = 57;

using CephLandmarkTable = std::array<CephLandmark, kCephLandmarkCount>;

// Fills the 61 rows once per process; later calls return at once.
void BuildCephLandmarkTable();
// The table (rows are empty until BuildCephLandmarkTable ran).
const CephLandmarkTable& CephLandmarks();
// The row whose abbreviation equals the name exactly (case-sensitive), -1 when none.
int FindCephLandmark(std::string_view abbreviation);

struct CephVertex {
  int x = 0;
  int y = 0;
  bool operator==(const CephVertex&) const = default;
};

inline constexpr int kCephPolylineCount = 18;

// The reference outline in its own frame: x from 809 to 1195, y from 466 to 938, y downwards,
// the face towards larger x. The landmark label maps the box from (893, 558), 226 x 361 (sella to
// menton) onto the frame the user drew.
struct CephReferenceOutline {
  std::vector<CephVertex> vertices;                            // each point stored once
  std::array<std::vector<int>, kCephPolylineCount> polylines;  // vertex indices, drawn in order
  std::array<int, kCephLandmarkCount> landmarkVertex{};        // -1: the landmark has none
};

inline constexpr int kCephReferenceLeft = 893;
inline constexpr int kCephReferenceTop = 558;
inline constexpr int kCephReferenceWidth = 226;
inline constexpr int kCephReferenceHeight = 361;

// Rebuilds the outline from the built-in drawing (no once-only flag; the result is always the
// same).
void BuildCephReferenceOutline();
const CephReferenceOutline& CephOutline();
// The index of the first stored vertex equal to (x, y); otherwise the point is appended and its
// new index returned.
int AddReferenceVertex(int x, int y);

}  // namespace vx

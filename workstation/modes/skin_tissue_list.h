// The tissue list of the skin-graft vessel dialog: 24 fixed rows (outside the skin, the skin,
// inside the skin and 21 vessels), each with its index values, colour, display switch, stored
// result and projection mark; drawn in pages of 12 rows into an off-screen image; hit tests,
// paging and the clicks' table changes. Also the two pieces of arithmetic the list's workflow
// needs: the band snap of a curve's first point, and the projection of vessel labels onto the
// skin along a view direction, computed on a label volume held in memory. A panel too low for
// twelve rows shows fewer, each at its own height, and pages by what it shows.
//
// Contract: UI thread for the list (it writes the process-wide IndexSlotEnabled); the free
// functions are pure and Qt-free. Points given to the hit test are relative to the list's
// top-left corner. Values outside 0..127 never address the per-value tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "platform/geometry.h"

namespace vx::tridex {

// Index values with a fixed role in the workflow.
inline constexpr int kSkinValue = 1;
inline constexpr int kOutsideValue = 3;
inline constexpr int kInsideValue = 4;
inline constexpr int kCutValue = 7;
inline constexpr int kProjectedSkinValue = 8;
inline constexpr int kSecondProjectionValue = 10;
inline constexpr int kFirstVesselValue = 11;

struct TissueRow {
  std::string name;
  std::uint32_t colour = 0x1E1E1E;  // 0x00RRGGBB; 0 shows no swatch
  int shown = 1;
  int hasResult = 0;
  int projectionMark = -1;  // -1 no mark possible, 0 off, 1 on
};

// The index values of a row: 0 → {3}, 1 → {1, 2, 5}, 2 → {4}, 3..23 → {row + 8}; none else.
std::vector<int> TissueIndexValues(int row);

// The offset that snaps a curve's first x to the nearest edge of the bands between the
// breakpoints -2200, -2150, -2050, -2000, -1950, -1850, -1800.
float BandSnapOffset(float x);

class SkinTissueList {
 public:
  static constexpr int kRowCount = 24;
  static constexpr int kVisibleRows = 12;
  static constexpr int kNumberWidth = 20;
  static constexpr int kRightCellWidth = 20;
  static constexpr int kVesselRows = 21;
  enum Zone { kNoZone = -1, kNumber = 2, kName = 4, kRightCell = 6 };
  struct Hit {
    int row = -1;  // -1 below the last row
    int zone = kNoZone;
  };

  SkinTissueList();

  // The rows as created (grey colour, shown, no result, marks -1 on rows 0..2, 0 on vessels).
  void ResetRows();
  // Names and colours of initialisation; IndexColorTable entries 1, 2, 5 (skin), 3, 4 and the
  // vessel values 11..31 take the rows' colours.
  void ApplyStartNamesAndColours();
  // Rows 0 and 1 hidden (their values off in IndexSlotEnabled), rows 0..2 hold results.
  void MarkSkinLayersExtracted();

  TissueRow& Row(int r) { return rows_[std::size_t(r)]; }
  const TissueRow& Row(int r) const { return rows_[std::size_t(r)]; }
  int Selected() const { return selected_; }
  void SetSelected(int row) { selected_ = row; }

  // Geometry from the control's client size: row height height / 12, twelve rows shown.
  void SetClientSize(int width, int height);
  // Shows `rows` rows (1..12) of the row height set above in a control now `height` pixels high;
  // the first row shown goes back to the start of its page of that many rows.
  void SetShownRows(int rows, int height);
  int RowHeight() const { return rowHeight_; }
  int FirstRow() const { return firstRow_; }
  int ShownRows() const { return shownRows_; }
  int LastZone() const { return lastZone_; }
  void SetColourShown(bool shown) { colourShown_ = shown; }

  // By the rows shown: false (nothing changed) on the first page, or on the last.
  bool PreviousPage();
  bool NextPage();

  Hit HitTest(platform::Point p);
  // A left button release: toggles the row's display (number column, with its values in
  // IndexSlotEnabled) or its projection mark (right cell), then selects the row (or none).
  // Returns the hit.
  Hit LeftClick(platform::Point p);
  // A right button release: selects a row (none below the last row: nothing changes).
  Hit RightClick(platform::Point p);
  // How many items of the tissue menu a row offers: 2 for row 0, 3 for rows 1 and 2, 5 else.
  static int MenuItemsFor(int row);

  void Draw(platform::DrawDC& target);
  const QImage& Image() const { return image_; }

 private:
  std::array<TissueRow, kRowCount> rows_;
  int width_ = 0;
  int height_ = 0;
  int rowHeight_ = 1;
  int firstRow_ = 0;
  int shownRows_ = kVisibleRows;
  int selected_ = -1;
  int lastZone_ = kNoZone;
  bool colourShown_ = false;
  QImage image_;
};

// Marks with `mark` every voxel of value `skin` whose projection along the view falls on the
// projection of a voxel holding one of `values`. `rotation` is a column-major 4x4 matrix whose
// first two rows are the screen axes (ViewFrame::GetMatrix without translation); voxel centres
// (x + 0.5, y + 0.5, z + 0.5) are projected onto those rows and binned into one-voxel cells.
// Returns the number of voxels marked. `labels` holds w * h * n values, x fastest.
int ProjectLabelsOntoSkin(std::vector<std::uint8_t>& labels, int w, int h, int n,
                          const float* rotation, const std::vector<int>& values, int skin = 1,
                          int mark = 8);

}  // namespace vx::tridex

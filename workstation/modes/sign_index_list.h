// The index list of the 3D marking dialog and its tissue records. The list shows the index
// values 0..127 of the index volume, twelve rows at a time (fewer in a panel too low for twelve:
// the rows keep their height and the list pages by what it shows), each with its number ("全" for
// the whole volume), a lock cell, an enabled cell, the value's name and a colour cell that also
// tells whether the slice views show the value (crossed out when they do not). Fifty-one tissue
// records stand for index values 0..50 (0 the whole volume); the list's context menu renames,
// recolours and fills them.
//
// Contract:
// - UI thread. The overlay strength and the slice views' pointer keys are IndexOverlayOpacity and
//   CtrlSwitchMode of workstation/views/view_display.h. The list draws and changes the process-wide
//   tables: IndexNameTable, IndexColorTable, IndexColorLockTable (locks), IndexSlotEnabled,
//   IndexSlotAuxFlag (shown in the slice views) and CurrentIndexSlot.
// - Points given to the hit test are relative to the control's top-left corner. A row past the
//   last index value (127) is no row: clicks there change nothing.
// - The list is drawn into an off-screen image of the control's client size and copied in one
//   blit.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "platform/geometry.h"

namespace vx::tridex {

inline constexpr int kTissueCount = 51;
// The whole volume's colour in the index colour table while the marking dialog runs.
inline constexpr std::uint32_t kWholeVolumeColour = 0x0F87FF;

// One tissue: index value t holds tissue t (1..50); record 0 stands for the whole volume.
struct TissueRecord {
  std::string name;
  std::uint32_t colour = 0;  // 0x00RRGGBB
  std::int32_t savedResult = 0;
  // 1 takes part in the skin projection, 0 does not, -1 is never reset.
  std::int32_t projection = 0;
};
using TissueRecords = std::array<TissueRecord, kTissueCount>;

// "组织%d" names, the index colours (entry 0 of IndexColorTable set to kWholeVolumeColour
// first), the saved-result flag of record 0 only, no projection.
void InitTissueRecords(TissueRecords& records);

// The context menu's rows, in order; the whole volume (tissue 0) reaches the first two only.
inline constexpr int kTissueMenuRows = 6;
inline constexpr const char* kTissueMenuTexts[kTissueMenuRows] = {
    "修改标题", "修改2D配色", "修改3D颜色", "保存切割结果", "保存阈值结果", "清除结果"};
// The name a rename with an empty text gives.
inline constexpr const char* kUnnamedTissue = "未命名";

class SignIndexList {
 public:
  static constexpr int kRows = 12;
  static constexpr int kValues = 128;
  // A page never starts past the last tissue (50), so paging stops at a first row of 48.
  static constexpr int kLastTissue = 50;
  static constexpr int kNumberWidth = 20;
  static constexpr int kCellWidth = 20;
  enum Zone { kSelect = 0, kLock = 1, kEnabled = 2, kColour = 3 };
  struct Hit {
    int value = -1;  // -1: no row
    int zone = kSelect;
  };

  // Geometry from the control's client size: row height height / 12, name column width - 81;
  // twelve rows shown from the first.
  void SetClientSize(int width, int height);
  // Shows `rows` rows (1..12) of the row height set above in a control now `height` pixels high;
  // the first row shown goes back to the start of its page of that many rows.
  void SetShownRows(int rows, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int RowHeight() const { return rowHeight_; }
  int NameWidth() const { return nameWidth_; }
  int FirstRow() const { return firstRow_; }
  int ShownRows() const { return shownRows_; }

  // By the rows shown (twelve); false when the page would start before 0 or past the last
  // tissue.
  bool PreviousPage();
  bool NextPage();

  Hit HitTest(platform::Point p) const;
  // A left button release: toggles the lock, the enabled flag or the slice views' display of
  // the row's value, or makes it the current index value. False when the point is on no row.
  bool LeftClick(platform::Point p);

  void Draw(platform::DrawDC& target);
  const QImage& Image() const { return image_; }
  // The rectangle of row r's colour cell (r counted from the first row shown).
  platform::Rect ColourCell(int r) const;

 private:
  int width_ = 0;
  int height_ = 0;
  int rowHeight_ = 1;
  int nameWidth_ = 0;
  int firstRow_ = 0;
  int shownRows_ = kRows;
  QImage image_;
};

// "%.0f" of a number (the edits' form).
std::string FormatWhole(double value);
// Leading-number conversion: empty or non-numeric text is 0.
double LeadingNumber(const std::string& text);

}  // namespace vx::tridex

// CMergeDataDialog: the merge dialog (dialog 400). Four rows, one per series to merge, each with
// its text and the first and last frame to take; "启动" (1253) reads the limits back and ends
// with IDOK, "X" (1234) ends with IDCANCEL. The window is borderless and dragged by its top strip.
//
//   CMergeDataDialog merge(mainWindow);
//   merge.FillRows({{"CT 头部", 160}, {"MR T1", 24}});
//   if (merge.DoModal() == platform::IDOK)
//     for (const MergeRow& row : merge.Rows()) ...  // row.start, row.end
//
// UI thread only; modal, on the caller's stack. The limits are not checked: a text that is not a
// decimal number reads as 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"

namespace vx {

struct MergeRow {
  std::int32_t number = 0;  // 1 to 4
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::string text;
};

// A series chosen for merging, as the study panel shows it.
struct MergeSeries {
  std::string description;
  std::int32_t frameCount = 0;  // of the series' thumbnail
};

class CMergeDataDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 400;
  static constexpr int kRowCount = 4;
  static constexpr int kStartId = 1253;
  static constexpr int kCloseId = 1234;
  struct RowIds {
    int label;
    int start;
    int end;
  };
  static constexpr RowIds kRowIds[kRowCount] = {
      {1241, 1242, 1243}, {1244, 1245, 1246}, {1247, 1248, 1249}, {1250, 1251, 1252}};

  explicit CMergeDataDialog(QWidget* parent = nullptr);

  std::array<MergeRow, kRowCount>& Rows() { return rows_; }
  const std::array<MergeRow, kRowCount>& Rows() const { return rows_; }

  // Row i (1 to 4) gets the number i; a row with a series the text "i: description", start 1 and
  // end the series' frame count; a row without one an empty text and 0, 0. Series beyond the
  // fourth are left out.
  void FillRows(const std::vector<MergeSeries>& series);

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnPaint(platform::DrawDC& dc) override;

 private:
  void ShowRows();
  void ReadRows();

  std::array<MergeRow, kRowCount> rows_;
};

}  // namespace vx

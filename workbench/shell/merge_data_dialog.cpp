/*
 * Shows four rows of frame limits in a small borderless window and hands back what the user typed.
 * The caller fills rows_ first; OnInitDialog then copies them into the controls, and only the
 * start button copies the limits back. After a cancel, Rows() therefore still holds the values as
 * filled. ShowRows and ReadRows reach the controls through kRowIds alone, so its ids and those in
 * kControls have to match.
 */
#include "workbench/shell/merge_data_dialog.h"

#include "platform/draw/drawdc.h"
#include "platform/text.h"
#include "shared/skinned_button.h"
#include "workbench/shell/dark_colours.h"

namespace vx {
namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

// NoPrefix shows an "&" as it stands; the row labels carry series descriptions, which may contain
// one.
constexpr std::uint32_t kLabel = CtlStyle::NoPrefix | CtlStyle::VCenter;
constexpr std::uint32_t kEdit = CtlStyle::TabStop | CtlStyle::AutoHScroll | CtlStyle::Center;
constexpr int kStripHeight = 32;  // pixels: the title row the window is dragged by

// The rows lie 16 units apart (y 33, 49, 65, 81). A fifth would start at 97 and run into the start
// button at 100, besides needing its own ids in kRowIds and a higher kRowCount.
constexpr platform::ControlSpec kControls[] = {
    {platform::IDC_STATIC, ControlKind::Static, "对多个序列融合并启动三维处理程序", 8, 3, 220, 10,
     kLabel},
    {CMergeDataDialog::kCloseId, ControlKind::PushButton, "X", 244, 2, 13, 10, 0},
    {platform::IDC_STATIC, ControlKind::Static, "序列描述", 10, 20, 150, 10, kLabel},
    {platform::IDC_STATIC, ControlKind::Static, "开始", 166, 20, 36, 10, kLabel | CtlStyle::Center},
    {platform::IDC_STATIC, ControlKind::Static, "结束", 210, 20, 36, 10, kLabel | CtlStyle::Center},
    // Rows: label, start edit, end edit (the ids of kRowIds).
    {1241, ControlKind::Static, "序列", 10, 33, 150, 12, kLabel},
    {1242, ControlKind::Edit, nullptr, 166, 33, 36, 12, kEdit},
    {1243, ControlKind::Edit, nullptr, 210, 33, 36, 12, kEdit},
    {1244, ControlKind::Static, "序列", 10, 49, 150, 12, kLabel},
    {1245, ControlKind::Edit, nullptr, 166, 49, 36, 12, kEdit},
    {1246, ControlKind::Edit, nullptr, 210, 49, 36, 12, kEdit},
    {1247, ControlKind::Static, "序列", 10, 65, 150, 12, kLabel},
    {1248, ControlKind::Edit, nullptr, 166, 65, 36, 12, kEdit},
    {1249, ControlKind::Edit, nullptr, 210, 65, 36, 12, kEdit},
    {1250, ControlKind::Static, "序列", 10, 81, 150, 12, kLabel},
    {1251, ControlKind::Edit, nullptr, 166, 81, 36, 12, kEdit},
    {1252, ControlKind::Edit, nullptr, 210, 81, 36, 12, kEdit},
    {CMergeDataDialog::kStartId, ControlKind::DefPushButton, "启动", 196, 100, 50, 15,
     CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{nullptr,         260,      122, "MS Shell Dlg", 9,
                                     DlgStyle::Popup, kControls};

}  // namespace

CMergeDataDialog::CMergeDataDialog(QWidget* parent) : Dialog(kSpec, parent) {
  for (int i = 0; i < kRowCount; ++i) rows_[static_cast<std::size_t>(i)].number = i + 1;
  SetCaptionStrip(kStripHeight);
}

// Touches only rows_, not the controls, so it has to be called before the dialog is run.
void CMergeDataDialog::FillRows(const std::vector<MergeSeries>& series) {
  for (int i = 0; i < kRowCount; ++i) {
    MergeRow& row = rows_[static_cast<std::size_t>(i)];
    // Clears what an earlier call left, so a shorter list leaves no old series in the later rows.
    row = MergeRow{};
    row.number = i + 1;
    if (i < static_cast<int>(series.size())) {
      const MergeSeries& s = series[static_cast<std::size_t>(i)];
      row.text = platform::Format("%d: %s", i + 1, s.description.c_str());
      row.start = 1;
      // A series of 0 frames gets 1 to 0, which the worker turns into (0, -1), a range that holds
      // no frame.
      row.end = s.frameCount;
    }
  }
}

bool CMergeDataDialog::OnInitDialog() {
  CButtonST::Attach(*this, kStartId);
  CButtonST::Attach(*this, kCloseId);
  ApplyDarkColours(*this, DarkScheme::Standard);
  // The rows are shown as the window is made, so each run shows the rows as filled for it.
  ShowRows();
  SetFocusItem(kStartId);
  return true;
}

void CMergeDataDialog::ShowRows() {
  for (int i = 0; i < kRowCount; ++i) {
    const MergeRow& row = rows_[static_cast<std::size_t>(i)];
    SetItemText(kRowIds[i].label, row.text);
    SetItemText(kRowIds[i].start, platform::Format("%d", row.start));
    SetItemText(kRowIds[i].end, platform::Format("%d", row.end));
  }
}

// Only the limits are taken over; number and text stay as FillRows set them.
void CMergeDataDialog::ReadRows() {
  for (int i = 0; i < kRowCount; ++i) {
    MergeRow& row = rows_[static_cast<std::size_t>(i)];
    row.start = GetItemInt(kRowIds[i].start);
    row.end = GetItemInt(kRowIds[i].end);
  }
}

void CMergeDataDialog::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) return;
  switch (id) {
    case kStartId:
      // Read while the controls still exist, before the dialog ends.
      ReadRows();
      EndDialog(platform::IDOK);
      break;
    case kCloseId:
    case platform::IDCANCEL: EndDialog(platform::IDCANCEL); break;
    default: break;
  }
}

void CMergeDataDialog::OnPaint(platform::DrawDC& dc) {
  const platform::Rect client = GetClientRect();
  // A line sets the title row off from the rows.
  dc.SelectPen({platform::PenStyle::Solid, 1, kDarkButton});
  dc.MoveTo(0, kStripHeight);
  dc.LineTo(client.Width(), kStripHeight);
  // Drawn last, so the frame covers the ends of the line where they meet.
  DrawDarkFrame(dc, client);
}

}  // namespace vx

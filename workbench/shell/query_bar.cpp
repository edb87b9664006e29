// The main window's query bar and the remote archive's requests (query_bar.h, remote_worker.h).
#include "workbench/shell/query_bar.h"

#include <QLineEdit>

#include <ctime>

#include "platform/gui/results.h"
#include "platform/text.h"
#include "workbench/series/settings.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/shell/remote_worker.h"
#include "workbench/shell/start_search_dialog.h"
#include "workbench/shell/study_type_list.h"

namespace vx {

namespace {

using Q = QueryBarIds;

constexpr int kStudyTypeRows = 3;  // the list's height when it has no entries
constexpr char kQueryText[] = "查询";
constexpr char kQueryingText[] = "查询中...";

std::string TodayText() {
  // The date follows the local time zone. A text such as 2024-03-05 takes 10 characters plus the
  // terminator, which fits the 16-byte buffer.
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &t);
  return text;
}

}  // namespace

void CvxSlicoraDlg::PlaceQueryBar() {
  // One offset for the whole bar: its frame's top-left corner onto that of button 1029, two
  // pixels lower.
  const platform::Rect frame = ItemRect(Q::kFrame);
  const platform::Rect remote = ItemRect(kRemote);
  if (Item(Q::kFrame) == nullptr || Item(kRemote) == nullptr) return;
  // The offset is measured from where the frame stands now, so a repeated call finds it already in
  // place and gets 0 for both parts.
  const int dx = remote.left - frame.left;
  const int dy = remote.top - frame.top + 2;
  for (const platform::ControlSpec& c : kQueryBarControls) {
    QWidget* w = Item(c.id);
    if (w == nullptr) continue;
    w->move(w->pos() + QPoint(dx, dy));
    // Separate picture controls outline the edits, so Qt's own frame would draw a second border.
    if (auto* edit = dynamic_cast<QLineEdit*>(w)) edit->setFrame(false);
    ShowItem(c.id, true);
  }
  SetItemText(Q::kDateEdit, TodayText());
}

// RemoteWorker switches this at the start and end of a search. Only the caption changes: a click
// meanwhile still arrives and is answered by TellBusy.
void CvxSlicoraDlg::ShowRemoteSearching(bool searching) {
  SetItemText(Q::kQuery, searching ? kQueryingText : kQueryText);
}

void CvxSlicoraDlg::OnBnClickedQuery() {
  if (remote_ == nullptr) return;
  if (remote_->Busy()) {
    remote_->TellBusy();
    return;
  }
  // Only the first non-empty field is sent, in the order ID, name, type, date. With the prefilled
  // date alone the search is for that day; once an ID is typed, the date is ignored.
  const std::string body =
      QueryBody(RemoteProfile(), GetItemText(Q::kIdEdit), GetItemText(Q::kNameEdit),
                GetItemText(Q::kTypeEdit), GetItemText(Q::kDateEdit));
  if (body.empty()) return;
  remote_->StartSearch(body);
}

void CvxSlicoraDlg::OnRemoteSearchCommand() {
  if (remote_ == nullptr) return;
  // Checked before the dialog opens, so that nobody fills it in for a search that would be
  // refused.
  if (remote_->Busy()) {
    remote_->TellBusy();
    return;
  }
  CStartSearchDialog dialog(this);
  if (dialog.DoModal() != platform::IDOK) return;
  remote_->StartSearch(dialog.SearchBody(RemoteProfile()));
}

void CvxSlicoraDlg::OnBnClickedStudyType() {
  CStudyTypeList* list = StudyTypes();
  if (list == nullptr) return;
  const platform::Rect button = ItemRect(Q::kTypeList);
  const platform::Point origin = ClientToScreen({0, 0});
  const int rows =
      list->Entries().empty() ? kStudyTypeRows : static_cast<int>(list->Entries().size());
  const int width = ItemRect(Q::kNameFrame).Width();
  // The list ends at the button's right edge and is as wide as the name frame. In template units
  // that is 638 + 14 = 652 less 60, so it starts at 592, level with the type frame.
  const int right = origin.x + button.right;
  const int top = origin.y + button.bottom + 1;
  list->MoveWindow({right - width, top, right, top + rows * CStudyTypeList::kRowHeight});
  list->ShowWindow(true);
}

void CvxSlicoraDlg::OnStudyTypeChosen() {
  if (StudyTypes() == nullptr) return;
  const std::string chosen = StudyTypes()->GetChosenText();
  // With nothing chosen, the typed study type stays.
  if (!chosen.empty()) SetItemText(Q::kTypeEdit, chosen);
}

void CvxSlicoraDlg::FillTodayInQueryBar() { SetItemText(Q::kDateEdit, TodayText()); }

void CvxSlicoraDlg::OnRemoteDownload(int panelId) {
  if (remote_ != nullptr) remote_->RequestDownload(panelId);
}

}  // namespace vx

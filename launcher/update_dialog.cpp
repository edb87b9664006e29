/*
 * Shows the updater's window and drives a run as a chain of messages: a button starts work on the
 * worker thread, its completion message brings the report back, and the handler starts the next
 * step. A web run first fetches the version list and then the flagged files; a LAN run goes
 * straight to the files. Items are handled one at a time until NextItem finds none, and FinishRun
 * closes the run. The busy flag spans the whole chain, not just one transfer, and the log text is
 * kept here and written whole to the edit control on each change.
 */
#include "launcher/update_dialog.h"

#include <algorithm>

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "launcher/about_dialog.h"
#include "launcher/dark_look.h"
#include "launcher/install.h"
#include "launcher/startup.h"
#include "launcher/update_check.h"
#include "launcher/update_items.h"
#include "platform/draw/drawdc.h"
#include "platform/gui/control_owner_draw.h"
#include "platform/gui/resources.h"
#include "platform/text.h"
#include "shared/skinned_button.h"
#include "shared/utility.h"

namespace vx::launcher {
namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;

// The bordered picture lies one dialog unit outside the log on every side (1,20 with 248 by 195
// around 2,21 with 246 by 193), so it shows as the log's frame.
constexpr platform::ControlSpec kControls[] = {
    {CvxRenovaDlg::kBannerId, ControlKind::Picture, nullptr, 0, 0, 309, 23, 0},
    {platform::IDC_STATIC, ControlKind::Picture, nullptr, 1, 20, 248, 195, CtlStyle::Border},
    {CvxRenovaDlg::kLogId, ControlKind::Edit, nullptr, 2, 21, 246, 193,
     CtlStyle::Multiline | CtlStyle::ReadOnly | CtlStyle::VScroll | CtlStyle::TabStop},
    {CvxRenovaDlg::kCheckId, ControlKind::PushButton, "检查更新", 251, 20, 54, 26,
     CtlStyle::TabStop},
    {CvxRenovaDlg::kStartId, ControlKind::PushButton, "启动程序", 251, 48, 54, 26,
     CtlStyle::TabStop},
    {platform::IDCANCEL, ControlKind::PushButton, "退出", 251, 199, 54, 14, CtlStyle::TabStop},
};

constexpr platform::DialogSpec kSpec{
    nullptr, 307, 217, "MS Shell Dlg", 9, DlgStyle::Popup | DlgStyle::Visible, kControls};

// The string of the about entry (string 101).
constexpr char kAboutEntry[] = "关于Voxamo启动器(&A)...";

// Whole bytes below 1024, then one decimal: 1536 gives "1.5 KB" and 1572864 gives "1.5 MB".
std::string SizeText(std::uint64_t bytes) {
  if (bytes < 1024) return platform::Format("%llu字节", static_cast<unsigned long long>(bytes));
  if (bytes < 1024 * 1024) return platform::Format("%.1f KB", bytes / 1024.0);
  return platform::Format("%.1f MB", bytes / (1024.0 * 1024.0));
}

// "正在下载vxSlicora64：1.5 MB / 40.0 MB（3%）", the line of a transfer under way.
std::string ProgressText(const char* doing, const std::string& name, std::uint64_t received,
                         std::uint64_t total) {
  std::string text = platform::Format("%s%s：%s", doing, name.c_str(), SizeText(received).c_str());
  // With a total of 0 only the received size is shown, which also avoids a division by zero. The
  // received count is capped at the total, so the figure stays within 100%; the fraction is cut
  // off, so 1.5 MB of 40 MB is 3%.
  if (total > 0)
    text +=
        platform::Format(" / %s（%d%%）", SizeText(total).c_str(),
                         static_cast<int>(std::min<std::uint64_t>(received, total) * 100 / total));
  return text;
}

// Shows the transfer of `name` through `progress`, a line only when its text changes.
FetchProgress ProgressReporter(const char* doing, std::string name,
                               const TransferWorker::Progress& progress) {
  // The closure keeps a reference to the worker's progress function, so it must not outlive the
  // work call it was made in. It also holds the last text, hence mutable; counts that round to the
  // same text send nothing.
  return [doing, name = std::move(name), &progress, last = std::string()](
             std::uint64_t received, std::uint64_t total) mutable {
    std::string line = ProgressText(doing, name, received, total);
    if (line == last) return;
    last = line;
    progress(std::move(line));
  };
}

// The release counts as well as the press, so neither half of the keystroke gets through.
bool IsSwallowedKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  return key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return ||
         key->key() == Qt::Key_Enter;
}

}  // namespace

CvxRenovaDlg::CvxRenovaDlg(LauncherSettings settings, UpdateItemList* list, QWidget* parent)
    : Dialog(kSpec, parent), settings_(std::move(settings)), list_(list) {
  // The window has no caption: the whole background is the handle to move it by.
  SetCaptionStrip(1 << 20);
}

CvxRenovaDlg::~CvxRenovaDlg() = default;

bool CvxRenovaDlg::OnInitDialog() {
  setWindowIcon(platform::LoadIcon(kIconId));
  setWindowTitle(QStringLiteral("vxRenova"));
  CButtonST::Attach(*this, kCheckId);
  CButtonST::Attach(*this, kStartId);
  CButtonST::Attach(*this, platform::IDCANCEL);
  ApplyLauncherLook(*this);
  if (auto* banner = ItemAs<platform::PictureArea>(kBannerId)) {
    const platform::Rect r = ItemRect(kBannerId);
    // The frame of the log and the buttons start 20 units down and cover the rest.
    const int visible = MapDialogRect({0, 0, 0, 20}).bottom;
    banner->SetImage(DrawBanner(r.Width(), r.Height(), visible));
  }
  busy_ = false;
  if (openedByStartup_) AppendLog("发现新版本，请更新！");
  return true;
}

void CvxRenovaDlg::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) return;
  switch (id) {
    case kCheckId: OnBnClickedCheck(); return;
    case kStartId: OnBnClickedStartProgram(); return;
    case platform::IDCANCEL:
      EndDialog(platform::IDCANCEL);  // hidden first: the wait for the worker is not seen
      StopWork();
      return;
    default: Dialog::OnCommand(id, code);
  }
}

bool CvxRenovaDlg::eventFilter(QObject* watched, QEvent* event) {
  // A focused control would otherwise take Enter, and Escape would reach the cancel handling.
  if (IsSwallowedKey(event)) return true;
  return Dialog::eventFilter(watched, event);
}

void CvxRenovaDlg::keyPressEvent(QKeyEvent* event) {
  if (IsSwallowedKey(event)) return;
  Dialog::keyPressEvent(event);
}

void CvxRenovaDlg::OnRButtonUp(uint32_t, platform::Point) {
  QMenu menu(this);
  QAction* about = menu.addAction(QString::fromUtf8(kAboutEntry));
  if (menu.exec(QCursor::pos()) == about) ShowAboutBox();
}

void CvxRenovaDlg::ShowAboutBox() {
  CAboutDlg about(this);
  about.DoModal();
}

intptr_t CvxRenovaDlg::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == WM_UPDATE_INFO_READY) OnUpdateInfoReady();
  if (msg == WM_UPDATE_FILE_READY) OnUpdateFileReady();
  if (msg == WM_UPDATE_PROGRESS) OnUpdateProgress();
  return Dialog::OnMessage(msg, wParam, lParam);
}

void CvxRenovaDlg::OnBnClickedCheck() {
  if (busy_) return;
  if (settings_.lanConfigPath.empty())
    StartWebUpdate();
  else
    StartLanUpdate();
}

void CvxRenovaDlg::OnBnClickedStartProgram() {
  // Not while files are being replaced: the workbench itself may be one of them.
  if (list_ == nullptr || busy_) return;
  LaunchWorkbench(settings_.programFolder);
  EndDialog(platform::IDOK);
  StopWork();
}

void CvxRenovaDlg::OnDestroy() { StopWork(); }

// Blocks until the worker thread has ended, then clears the run's state. An item cut off here
// keeps its needUpdate flag and is not counted as failed.
void CvxRenovaDlg::StopWork() {
  worker_.Stop();
  current_ = nullptr;
  progressLine_.clear();
  if (busy_) EnableButtons(true);
  busy_ = false;
}

void CvxRenovaDlg::AppendLog(const std::string& text) {
  log_ += text;
  progressLine_.clear();  // the transfer it followed is over
  ShowLog();
}

// Replaces the line shown after the log instead of adding to it, so a long transfer takes up one
// line.
void CvxRenovaDlg::ShowProgress(const std::string& line) {
  progressLine_ = line;
  ShowLog();
}

void CvxRenovaDlg::OnUpdateProgress() {
  // The line is taken even when no run is on, because TakeProgress also lets the worker post its
  // next progress message.
  if (std::optional<std::string> line = worker_.TakeProgress(); line && busy_)
    ShowProgress(*line + "\r\n");
}

void CvxRenovaDlg::ShowLog() {
  SetItemText(kLogId, log_ + progressLine_);
  // The newest line stays in sight however long the run.
  if (auto* log = ItemAs<QPlainTextEdit>(kLogId))
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

void CvxRenovaDlg::OnPaint(platform::DrawDC& dc) {
  // The window has no frame of its own to set it off against a dark desktop.
  dc.FrameRect(GetClientRect(), kWindowEdge);
}

// The exit button is left alone, so the user can still quit during a transfer.
void CvxRenovaDlg::EnableButtons(bool enable) {
  EnableItem(kCheckId, enable);
  EnableItem(kStartId, enable);
}

// Items that failed in this run are passed over although their flag is still set; otherwise one
// bad file would be tried again without end. Failures are known by address, so the list must keep
// its items in place during a run.
UpdateItem* CvxRenovaDlg::NextItem() {
  if (list_ == nullptr) return nullptr;
  return list_->FindPending([this](const UpdateItem& item) {
    return std::find(failed_.begin(), failed_.end(), &item) != failed_.end();
  });
}

bool CvxRenovaDlg::RequestDownload(TransferWorker::Work work, std::uint32_t message) {
  return worker_.Start(std::move(work), message, WM_UPDATE_PROGRESS);
}

void CvxRenovaDlg::StartWebUpdate() {
  log_.clear();
  lanRun_ = false;
  AppendLog("开始检查是否有新版本...\r\n\r\n");
  AppendLog("连接到Voxamo网站 " + SiteHost(settings_.site) + " \r\n\r\n");
  busy_ = true;
  failed_.clear();
  EnableButtons(false);
  // The work gets its own copy of the settings and no pointer to the dialog, as it runs on another
  // thread. The deadline of 0 leaves the fetch without an overall limit, unlike at start-up;
  // closing the dialog cancels it.
  const bool started = RequestDownload(
      [settings = settings_](const std::atomic<bool>& cancel, const TransferWorker::Progress&) {
        TransferReport report;
        std::string why;
        bool answered = false;
        report.ok = DownloadVersionFile(settings, &why, &cancel, 0, &answered) == 0;
        // A site that answered, only not with the list, was reached: saying otherwise misleads.
        if (!report.ok)
          report.log = platform::Format(
              "无法取得版本列表：%s\r\n%s请从浏览器打开%s进行手动更新\r\n\r\n", why.c_str(),
              answered ? "" : "无法连接到Voxamo网站，", SiteHost(settings.site).c_str());
        return report;
      },
      WM_UPDATE_INFO_READY);
  // A web update shows the terms of use again at the workbench's next start.
  settings_.Config().WriteString(kDataInfoSection, kLicenceNotShowKey, "0");
  // No thread means no completion message, so the run is ended here; nothing else would enable the
  // buttons again.
  if (!started) {
    AppendLog("无法开始下载\r\n");
    busy_ = false;
    EnableButtons(true);
  }
}

void CvxRenovaDlg::OnUpdateInfoReady() {
  std::optional<TransferReport> report = worker_.TakeReport();
  if (!report) return;
  if (!report->ok) {
    AppendLog(report->log);
    busy_ = false;
    EnableButtons(true);
    return;
  }
  // The flags are the start-up check's; the fresh list only says which version to expect.
  std::vector<UpdateItem*> pending;
  for (int i = 0; list_ != nullptr && i < list_->Count(); ++i)
    if (list_->At(i).needUpdate != 0) pending.push_back(&list_->At(i));
  RefreshOfferedDates(settings_, pending);
  if (!pending.empty()) {
    AppendLog(platform::Format("共%d个文件待更新...\r\n", static_cast<int>(pending.size())));
    DownloadNextItem();
    return;
  }
  AppendLog("所有软件无需更新...\r\n");
  busy_ = false;
  EnableButtons(true);
}

// Starts one transfer and returns; OnUpdateFileReady calls this again, so the items run one after
// another. With three flagged files of which the second fails, it is called four times, and the
// fourth call finds nothing left and ends the run.
void CvxRenovaDlg::DownloadNextItem() {
  UpdateItem* item = NextItem();
  if (item == nullptr) {
    FinishRun(!lanRun_);
    return;
  }
  current_ = item;
  const bool lan = lanRun_;
  // The item is copied into the work, so the worker does not read the list while the UI thread
  // changes it.
  if (!RequestDownload(
          [settings = settings_, copy = *item, lan](const std::atomic<bool>& cancel,
                                                    const TransferWorker::Progress& progress) {
            const FetchProgress shown =
                ProgressReporter(lan ? "正在复制" : "正在下载", copy.name, progress);
            shown(0, 0);
            const ItemReport done = lan ? CopyAndInstallLanItem(settings, copy, &cancel, shown)
                                        : FetchAndInstallItem(settings, copy, &cancel, shown);
            return TransferReport{done.installed, done.log};
          },
          WM_UPDATE_FILE_READY)) {
    // When no thread can be had, this item counts as failed and the run ends; the items after it
    // keep their flags.
    AppendLog(lan ? "无法开始复制\r\n" : "无法开始下载\r\n");
    failed_.push_back(item);
    FinishRun(!lan);
  }
}

void CvxRenovaDlg::OnUpdateFileReady() {
  std::optional<TransferReport> report = worker_.TakeReport();
  if (!report || current_ == nullptr) return;
  UpdateItem* item = current_;
  current_ = nullptr;
  AppendLog(report->log);
  if (report->ok)
    item->needUpdate = 0;
  else
    failed_.push_back(item);
  DownloadNextItem();
}

void CvxRenovaDlg::FinishRun(bool web) {
  if (failed_.empty()) {
    // Only a web run without failures resets the key; after a failure or a LAN run it keeps its
    // value.
    if (web) settings_.Config().WriteString(kVoxamoSection, kNeedUpdateKey, "0");
    AppendLog("所有操作已完成！\r\n");
  } else {
    AppendLog(platform::Format("有%d个文件未能更新，已安装的文件保持不变，请稍后再试。\r\n",
                               static_cast<int>(failed_.size())));
  }
  busy_ = false;
  EnableButtons(true);
}

// There is no version list to fetch here, so the first item starts at once, going by the flags set
// at start-up or left by an earlier run. With nothing flagged, FinishRun reports success straight
// away.
void CvxRenovaDlg::StartLanUpdate() {
  log_.clear();
  lanRun_ = true;
  AppendLog(platform::Format("连接到共享文件夹:\r\n%s \r\n\r\n",
                             GetFileFolder(settings_.lanConfigPath).c_str()));
  busy_ = true;
  failed_.clear();
  EnableButtons(false);
  // Item after item on the worker, as the web update does: a slow share never freezes the dialog.
  DownloadNextItem();
}

}  // namespace vx::launcher

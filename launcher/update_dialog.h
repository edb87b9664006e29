// CvxRenovaDlg: the launcher's update dialog (dialog 102). A borderless dark window with the
// banner, the log, "检查更新" (1000), "启动程序" (1003) and "退出" (2). "检查更新" runs the web
// update (or the LAN update when a LAN configuration is set) over the items the start-up check
// flagged; "启动程序" starts the workbench and closes the dialog; "退出" closes it. Enter and
// Escape are swallowed; dragging the background moves the window; a right click offers the about
// box.
//
// The web update is busy from "检查更新" until every flagged item was tried: the version list
// first, then item after item (backup, fetch, check, install or stage; install.h) on the
// worker (transfer.h), both buttons disabled meanwhile; "退出" stays enabled and ends the
// transfer under way (TransferWorker::Stop) as the window closes, so no worker outlives it. A
// failed item ends with a line saying why and leaves its file as it was; the run goes on with the
// next item and ends idle, with "所有操作已完成！" only when every item was installed. The LAN
// update copies item after item on the same worker, so the dialog answers throughout. While a
// file is fetched or copied, the log's last line shows how much of it has arrived.
//
// UI thread only. The item list is lent by start-up and outlives the dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/settings.h"
#include "launcher/transfer.h"
#include "platform/gui/dialog.h"

namespace vx::launcher {

class UpdateItemList;
struct UpdateItem;

// Posted by the worker: the version list is stored / an item's transfer is done.
inline constexpr std::uint32_t WM_UPDATE_INFO_READY = 0x464;
inline constexpr std::uint32_t WM_UPDATE_FILE_READY = 0x474;
// Posted by the worker: a new progress line waits.
inline constexpr std::uint32_t WM_UPDATE_PROGRESS = 0x475;

class CvxRenovaDlg : public platform::Dialog {
 public:
  static constexpr int IDD = 102;
  static constexpr int kBannerId = 1004;
  static constexpr int kLogId = 1001;
  static constexpr int kCheckId = 1000;
  static constexpr int kStartId = 1003;
  static constexpr int kIconId = 128;

  CvxRenovaDlg(LauncherSettings settings, UpdateItemList* list, QWidget* parent = nullptr);
  ~CvxRenovaDlg() override;

  // Set by start-up before the dialog runs: its log then opens with "发现新版本，请更新！".
  void SetOpenedByStartup(bool on) { openedByStartup_ = on; }
  // An update is running (both buttons disabled).
  bool Busy() const { return busy_; }
  std::string LogText() const { return GetItemText(kLogId); }
  // The about box, as the right-click menu opens it.
  void ShowAboutBox();

 protected:
  bool OnInitDialog() override;
  void OnPaint(platform::DrawDC& dc) override;
  void OnCommand(int id, int code) override;
  void OnOK() override {}  // Enter never ends the dialog
  void OnRButtonUp(uint32_t flags, platform::Point client) override;
  void OnDestroy() override;
  intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnBnClickedCheck();
  void OnBnClickedStartProgram();
  void StartWebUpdate();
  void StartLanUpdate();
  bool RequestDownload(TransferWorker::Work work, std::uint32_t message);
  void ShowProgress(const std::string& line);
  void OnUpdateInfoReady();
  void DownloadNextItem();
  void OnUpdateFileReady();
  void OnUpdateProgress();
  // The log's text: its lines, then the progress line of the transfer under way.
  void ShowLog();
  // The end of a run: the closing line and idle again.
  void FinishRun(bool web);
  // The dialog is closing: the transfer under way ends and nothing of it comes back.
  void StopWork();
  UpdateItem* NextItem();
  void AppendLog(const std::string& text);
  void EnableButtons(bool enable);

  const LauncherSettings settings_;
  UpdateItemList* list_;  // lent
  bool openedByStartup_ = false;
  bool busy_ = false;
  bool lanRun_ = false;  // the run under way copies from the share
  std::string log_;
  std::string progressLine_;
  UpdateItem* current_ = nullptr;          // the item whose transfer is pending
  std::vector<const UpdateItem*> failed_;  // tried and failed in this run: not tried again
  TransferWorker worker_{this};            // last member: stopped before anything else goes
};

}  // namespace vx::launcher

// CSettingDialog: the workbench's settings window (dialog 131), a borderless dark popup opened by
// button 1007 "系统设置". It edits the temporary folder, the 32-bit and 64-bit 3D programs (handed
// back through TempFolder() and the program texts when it ends with OK), the download folder
// (DownloadPath itself: read back at OK, set at once by "恢复默认") and the receive service's
// auto-start (written to the configuration file at once, whatever the dialog's end). It shows the
// free space of the download folder and can empty that folder.
//
// "清空临时目录" empties the download folder only under the rule of the close-time clean-up
// (working_folders.h): a folder the suite keeps inside the user data folder, never one the user
// named elsewhere, a drive or home folder; a refused folder is left alone and the user is told.
// The working folder of a running copy (this one's too) in it stays, and the user is told which.
//
// UI thread only; modal, on the caller's stack.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui/dialog.h"

namespace vx {

class CSettingDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 131;
  static constexpr int kTitleId = 1078;
  static constexpr int kTempFolderId = 1023;
  static constexpr int kTempBrowseId = 1025;
  static constexpr int kProgram32Id = 1026;
  static constexpr int kProgram64Id = 1027;
  static constexpr int kFreeSpaceId = 1202;
  static constexpr int kEmptyDownloadsId = 1200;
  static constexpr int kDownloadFolderId = 1201;
  static constexpr int kDefaultsId = 1028;
  static constexpr int kAutoStartId = 1168;
  static constexpr char kEmptiedText[] = "临时下载目录已经清空";
  static constexpr char kRefusedText[] = "临时下载目录不是本软件的目录，未删除";
  // The second line when running copies' working folders stayed: their number (the paths go to
  // stderr, as the line has no room for them).
  static constexpr char kLeftRunningFormat[] = "正在运行的工作台的 %d 个工作目录未删除";

  // Two lines for the user with OK (and Cancel); the default is CMessageDialog. Tests answer.
  using Asker = std::function<int(const std::string& first, const std::string& second)>;

  // `configFolder` holds the configuration file the auto-start switch is written to.
  explicit CSettingDialog(std::string configFolder, QWidget* parent = nullptr);

  // The member texts: filled by the caller before DoModal, read back after IDOK.
  std::string tempFolder, program3D32, program3D64;

  void SetAsker(Asker ask) { ask_ = std::move(ask); }
  // Free bytes of the download folder's file system, for ShowFreeSpace (tests stand in for it).
  void SetFreeSpaceProbe(std::function<std::int64_t(const std::string&)> probe) {
    freeSpace_ = std::move(probe);
  }

  // Label 1202 from the free bytes of DownloadPath's file system.
  void ShowFreeSpace();
  // The free-space line for a byte count (-1 or 0: unknown).
  static std::string FreeSpaceText(std::int64_t bytes);

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnPaint(platform::DrawDC& dc) override;
  void OnDestroy() override;

 private:
  void RestoreDefaults();
  void EmptyDownloadFolder();
  void BrowseTempFolder();
  void Accept();

  std::string configFolder_;
  Asker ask_;
  std::function<std::int64_t(const std::string&)> freeSpace_;
};

}  // namespace vx

// CStartRemoteDialog: the receive-service dialog (dialog 356). It shows and edits what the outside
// DICOM receive service is started with: the local IP address, the AE title, the port and the
// folder for received files (LocalIpAddress, AETitle, AEPort, AccpetFileSavePath of the
// settings). "启动" (1085) takes the edits into the settings and ends with IDOK, after which the
// main window starts the service; "取消" (1086) ends with IDCANCEL.
//
// The service needs the .NET Framework 4, which never exists here, so the start button reads
// "无法启动" and stays disabled; with the runtime present it would read "已启动", disabled, while
// the service's window exists, and "启动" otherwise.
//
// UI thread only; modal, on the caller's stack. The settings must outlive the dialog.
#pragma once

#include <functional>

#include "platform/gui/dialog.h"
#include "workbench/series/settings.h"

namespace vx {

// Whether the outside receive service runs: its window ("veZezuza服务信息") is published.
bool IsReceiveServiceRunning();

// What the start button depends on; the defaults ask the system.
struct ReceiveServiceProbe {
  std::function<bool()> runtimeInstalled = [] { return platform::IsDotNet4Installed(); };
  std::function<bool()> serviceRunning = [] { return IsReceiveServiceRunning(); };
};

class CStartRemoteDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 356;
  static constexpr int kAddressId = 1087;
  static constexpr int kAeTitleId = 1088;
  static constexpr int kPortId = 1089;
  static constexpr int kFolderId = 1090;
  static constexpr int kBrowseId = 1091;
  static constexpr int kStartId = 1085;
  static constexpr int kCancelId = 1086;
  static constexpr char kBrowseTitle[] = "请选择数据文件存储目录：";

  explicit CStartRemoteDialog(QWidget* parent = nullptr, WorkbenchSettings& settings = Settings(),
                              ReceiveServiceProbe probe = {});

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;

 private:
  void Start();
  void Browse();

  WorkbenchSettings& settings_;
  ReceiveServiceProbe probe_;
};

}  // namespace vx

// CSetDotNetDialog: the prompt of the web check on a machine without .NET Framework 4 (dialog
// 131), shown when the version list gives both a download address (OpenURL1) and a hint
// (OpenInfo1). "打开连接" opens the address when it is an http(s) address (anything else is never
// handed to the desktop) and the prompt stays; "忽略", Escape and closing end it with IDCANCEL and
// the check goes on. Enter ends nothing: the prompt's only other end would stop the launcher
// without a word.
//
// UI thread only.
#pragma once

#include <string>

#include "platform/gui/dialog.h"

namespace vx::launcher {

class CSetDotNetDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 131;
  static constexpr int kBannerId = 1004;
  static constexpr int kAddressId = 1008;
  static constexpr int kHintId = 1007;
  static constexpr int kOpenLinkId = 1005;

  CSetDotNetDialog(std::string address, std::string hint, QWidget* parent = nullptr);

  // Whether "打开连接" hands the address to the desktop: http:// and https:// addresses only.
  static bool IsWebAddress(const std::string& address);
  // What opens the address; platform::OpenDocument unless set (tests set their own).
  void SetOpener(bool (*opener)(const std::string&)) { opener_ = opener; }

 protected:
  bool OnInitDialog() override;
  void OnPaint(platform::DrawDC& dc) override;
  void OnCommand(int id, int code) override;
  void OnOK() override {}

 private:
  std::string address_;
  std::string hint_;
  bool (*opener_)(const std::string&) = nullptr;
};

}  // namespace vx::launcher

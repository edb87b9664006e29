// CWelcomeDialog: the terms of use shown at start until the user agrees with "下次不显示"
// checked. Modal; DoModal() gives IDOK when the user agreed and IDCANCEL when they declined
// (the button "不同意", Escape or closing). Agreeing with the box checked writes
// [DataInfo] LicenceNotShow=1 into the configuration file of the given folder.
// UI thread only.
#pragma once

#include <string>

#include "platform/gui/dialog.h"

namespace vx {

class CButtonST;

class CWelcomeDialog : public platform::Dialog {
 public:
  // Control ids of dialog 354.
  static constexpr int kHeading = 1083;
  static constexpr int kTerms = 1082;
  static constexpr int kDontShowAgain = 1081;
  static constexpr int kAgree = 1079;
  static constexpr int kDecline = 1080;

  // Colours (COLORREF).
  static constexpr platform::COLORREF kBackground = 0x323232;
  static constexpr platform::COLORREF kHeadingText = 0xADAE22;

  // configFolder: where the configuration file lives (the program folder).
  explicit CWelcomeDialog(std::string configFolder, QWidget* parent = nullptr);

  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  // Enter agrees to nothing: only the button does.
  void OnOK() override {}
  void OnPaint(platform::DrawDC& dc) override;

 private:
  std::string configFolder_;
  CButtonST* agree_ = nullptr;
  CButtonST* decline_ = nullptr;
};

}  // namespace vx

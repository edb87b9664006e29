// CAboutDlg: the about box of the workbench (dialog 100): the program's icon, the maker's lines
// and OK. The main window has no system menu (it is borderless), so the box opens from a click on
// the logo in its caption strip. Modal; UI thread only.
#pragma once

#include "platform/gui/dialog.h"

namespace vx {

class CButtonST;

class CAboutDlg : public platform::Dialog {
 public:
  static constexpr int kIcon = 1022;
  static constexpr int kWebAddress = 1021;
  // The text of the entry that opens the box.
  static constexpr char kEntryText[] = "关于VoxamoDICOM工作台...";

  explicit CAboutDlg(QWidget* parent = nullptr);

  bool OnInitDialog() override;
};

}  // namespace vx

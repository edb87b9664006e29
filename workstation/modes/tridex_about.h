// CAboutDlg: the workstation's About box (dialog 100): the product's title and version, the
// maker's lines, the maker's address on a button that does nothing, and 关闭. A Qt window offers
// no system menu to extend, so the main dialogs offer the box from a context menu on their own
// surface and texts instead (OfferAboutMenu). Modal; UI thread only.
#pragma once

#include "platform/gui/dialog.h"

namespace vx::tridex {

class CAboutDlg : public platform::Dialog {
 public:
  static constexpr int IDD = 100;
  static constexpr int kLink = 1000;
  // The text of the entry that opens the box.
  static constexpr char kEntryText[] = "关于 Voxamo(&A)...";
  static constexpr char kProductLine[] = "Voxamo 三维工作站  vxTridex";
  static constexpr char kVersionLine[] = "版本 1.0  ©2024 Voxamo";

  explicit CAboutDlg(QWidget* parent = nullptr);

  bool OnInitDialog() override;
};

// A right click at `client` of a main dialog: when it hit the dialog's own surface or one of its
// texts, a menu with the About entry opens there and the box follows if it is chosen. Controls
// and the canvas keep their clicks (false).
bool OfferAboutMenu(QWidget& dialog, platform::Point client);

}  // namespace vx::tridex

// CAboutDlg: the launcher's about box (dialog 100): caption "关于 Voxamo启动器", the program icon,
// two lines about the program and its maker, and "确定".
//
// UI thread only.
#pragma once

#include "platform/gui/dialog.h"

namespace vx::launcher {

class CAboutDlg : public platform::Dialog {
 public:
  static constexpr int IDD = 100;
  static constexpr int kIconPictureId = 1010;
  static constexpr int kNameLineId = 1011;
  static constexpr int kMakerLineId = 1012;

  explicit CAboutDlg(QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
};

}  // namespace vx::launcher

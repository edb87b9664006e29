// The viewer's About box (dialog 100, "关于DICOM浏览器"): the program's icon, name, version and
// the libraries it is built on. Modal.
#pragma once

#include "platform/gui/dialog.h"

namespace vx::lite {

class CAboutDlg : public platform::Dialog {
 public:
  static constexpr int IDD = 100;
  static constexpr int kIcon = 1000;

  explicit CAboutDlg(QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
};

}  // namespace vx::lite

// CvxTridexDlg: the basic-3D main window of the workstation (product mode 0), the mode frame
// (workstation/modes/mode_frame.h) with the basic-3D template, texts and the frame's variants:
// 截图 records when configured, 颠倒 is the VR plane cut switch, the window/level tool also takes
// the MIP views, VR颜色 opens the preset picker and 测试 starts placing the first model.
//
// Contract: as ModeFrameDialog.
#pragma once

#include "workstation/modes/mode_frame.h"

namespace vx::tridex {

class CvxTridexDlg : public ModeFrameDialog {
 public:
  static constexpr int IDD = 102;

  CvxTridexDlg();

 protected:
  bool OnInitDialog() override;
};

}  // namespace vx::tridex

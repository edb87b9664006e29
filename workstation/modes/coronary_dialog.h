// Cvx3DCoronaryDlg: the main window of the coronary CTA product (mode 3), the mode frame as it
// stands: its own caption, title and close question, 颠倒 (hidden in the template) reloading the
// volume in the other slice order, the window/level tool giving VR window/level to the volume
// views only, VR颜色 opening the curve editor when EnableVRColorDialog is set.
//
// Contract: as ModeFrameDialog.
#pragma once

#include <string>

#include "workstation/modes/mode_frame.h"

namespace vx::tridex {

class Cvx3DCoronaryDlg : public ModeFrameDialog {
 public:
  static constexpr int IDD = 433;

  Cvx3DCoronaryDlg();
};

// "Voxamo 冠脉CTA V1.0版 【<series>】  帧率: <fps>"
std::string CoronaryTitle(const std::string& series, int fps);

}  // namespace vx::tridex

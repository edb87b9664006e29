// Cvx3DOrthopedicDlg: the main window of the orthopedic product (mode 7), the mode frame with a
// slimmer panel that moves as one block: image tools, orthopedic marks and measures (标记 arms a
// mark point), the 3D cut tools, the implant model picker (模型; a chosen model starts being
// placed) and three buttons that put implant colour presets on the active volume view. The
// frame's variants: recording 截图, the VR plane cut switch on 1017, VR window/level also on MIP
// views, VR颜色 always the preset picker, 测试 placing model 0; the title is DialogTitle3.
//
// Contract: as ModeFrameDialog.
#pragma once

#include "workstation/modes/mode_frame.h"

namespace vx::tridex {

class Cvx3DOrthopedicDlg : public ModeFrameDialog {
 public:
  static constexpr int IDD = 535;
  enum : int {
    kCommonColours = 1235,
    kFixation1 = 1236,
    kFixation2 = 1237,
  };

  Cvx3DOrthopedicDlg();

  // Puts colour preset `number` (of the preset picker's table) on the active view when it is a
  // volume view (types 2 and 64), colour rows first; renders in every case.
  void ApplyColourPreset(int number);

 protected:
  void OnCommand(int id, int code) override;
};

}  // namespace vx::tridex

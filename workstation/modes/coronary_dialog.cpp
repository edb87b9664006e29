#include "workstation/modes/coronary_dialog.h"

#include "platform/text.h"
#include "workstation/modes/frame_template.h"

namespace vx::tridex {

namespace {

using platform::DlgStyle;

const platform::DialogSpec kSpec{"Voxamo 冠脉CTA分析",
                                 603,
                                 445,
                                 "MS Shell Dlg",
                                 9,
                                 DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu |
                                     DlgStyle::MinimizeBox | DlgStyle::MaximizeBox |
                                     DlgStyle::Resizable,
                                 FrameTemplateControls(FrameTemplate::kCoronary)};

const FrameOptions& CoronaryOptions() {
  static const FrameOptions options = [] {
    FrameOptions o;
    o.spec = &kSpec;
    o.groups = {
        {1005, 1059, 1061, 1025, 1032, 1009, 1054},
        {1046, 1014, 1013, 1010, 1011, 1012, 1017},
        {1048, 1041, 1044, 1042, 1058, 1045, 1040, 1055, 1056},
        {1034, 1060, 1062, 1015, 1016, 1018, 1019, 1020, 1023, 1021, 1043, 1022, 1024, 1072},
        {1038, 1066, 1067, 1068, 1069, 1070, 1071},
        {1035, 1028, 1029, 1027, 1036, 1037, 1052, 1064, 1065, 1057, 1063},
        {1047, 1073, 1030, 1031, 1006, 1004, kCornerTitle},
    };
    o.separators = {1061, 1062, 1063, 1071, 1072};
    o.closeQuestion = "退出冠脉CTA分析？";
    o.title = CoronaryTitle;
    return o;
  }();
  return options;
}

}  // namespace

std::string CoronaryTitle(const std::string& series, int fps) {
  return platform::Format("Voxamo 冠脉CTA V1.0版 【%s】  帧率: %d", series.c_str(), fps);
}

Cvx3DCoronaryDlg::Cvx3DCoronaryDlg() : ModeFrameDialog(CoronaryOptions()) {}

}  // namespace vx::tridex

#include "workstation/shell/basic3d_dialog.h"

#include <QLabel>

#include "platform/text.h"
#include "workstation/modes/frame_template.h"
#include "workstation/shell/tridex_config.h"

namespace vx::tridex {

using platform::DlgStyle;
using D = ModeFrameDialog;

namespace {

// A maximise box needs a window the user may size; the layout follows any size.
const platform::DialogSpec kSpec{"Voxamo[基础三维]",
                                 603,
                                 445,
                                 "MS Shell Dlg",
                                 9,
                                 DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu |
                                     DlgStyle::MinimizeBox | DlgStyle::MaximizeBox |
                                     DlgStyle::Resizable,
                                 FrameTemplateControls(FrameTemplate::kBasic3d)};

const FrameOptions& BasicOptions() {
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
        {1047, 1073, 1030, 1031, 1006, 1004, kCornerTitle, kDisclaimer},
    };
    o.separators = {1061, 1062, 1063, 1071, 1072};
    // The projection kinds carry their captions in pictures of their own.
    o.skins = {
        {D::kMaximum, 440, 441, 439, 441, "", true},
        {D::kMinimum, 443, 444, 442, 444, "", true},
        {D::kAverage, 446, 447, 445, 447, "", true},
    };
    o.closeQuestion = "退出基础三维？";
    o.title = [](const std::string& series, int fps) {
      return platform::Format("%s %s  帧率: %d", Station().DialogTitle3.c_str(), series.c_str(),
                              fps);
    };
    o.configuredTitleAtStart = true;
    o.pageMask = 0x13;
    o.vrWindowLevelMask = 0x12;
    o.recordingScreenshot = true;
    o.planeCutSwitch = true;
    o.presetPickerOnly = true;
    o.modelShowOnTest = true;
    o.convolution = true;
    o.pathLabelNotice = true;
    return o;
  }();
  return options;
}

}  // namespace

CvxTridexDlg::CvxTridexDlg() : ModeFrameDialog(BasicOptions()) {}

bool CvxTridexDlg::OnInitDialog() {
  if (auto* disclaimer = ItemAs<QLabel>(kDisclaimer)) disclaimer->setWordWrap(true);
  return ModeFrameDialog::OnInitDialog();
}

}  // namespace vx::tridex

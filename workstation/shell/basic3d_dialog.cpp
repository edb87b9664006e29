#include "workstation/shell/basic3d_dialog.h"

#include <QLabel>

#include "platform/text.h"
#include "workstation/modes/frame_template.h"
#include "workstation/shell/tridex_config.h"

namespace vx::tridex {

using D = ModeFrameDialog;

namespace {

const FrameOptions& BasicOptions() {
  static const FrameOptions options = [] {
    FrameOptions o;
    static const platform::DialogSpec spec =
        FrameTemplateSpec("Voxamo[基础三维]", FrameTemplate::kBasic3d);
    o.spec = &spec;
    SetFrameTemplateLayout(o, FrameTemplate::kBasic3d);
    // The projection kinds carry their captions in pictures of their own.
    o.skins = {
        {D::kMaximum, 440, 441, 439, 441, "", true},
        {D::kMinimum, 443, 444, 442, 444, "", true},
        {D::kAverage, 446, 447, 445, 447, "", true},
    };
    o.closeQuestion = "退出基础三维？";
    o.title = ConfiguredFrameTitle;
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

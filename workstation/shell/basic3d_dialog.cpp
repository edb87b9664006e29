/*
 * Sets up the common mode frame as the basic 3D window: the options are put together on first use
 * and handed to the base constructor, which leaves only the disclaimer label to adjust at
 * initialisation.
 */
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
    // Static because its address is passed on, so it stays valid after the lambda returns.
    static const platform::DialogSpec spec =
        FrameTemplateSpec("Voxamo[基础三维]", FrameTemplate::kBasic3d);
    FrameOptions o = ConfiguredFrameOptions(&spec, "退出基础三维？");
    SetFrameTemplateLayout(o, FrameTemplate::kBasic3d);
    // The projection kinds carry their captions in pictures of their own.
    o.skins = {
        {D::kMaximum, 440, 441, 439, 441, "", true},
        {D::kMinimum, 443, 444, 442, 444, "", true},
        {D::kAverage, 446, 447, 445, 447, "", true},
    };
    // Bits 0, 1 and 4; the mask below has bits 1 and 4 only.
    o.pageMask = 0x13;
    o.vrWindowLevelMask = 0x12;
    o.presetPickerOnly = true;
    o.modelShowOnTest = true;
    o.convolution = true;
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

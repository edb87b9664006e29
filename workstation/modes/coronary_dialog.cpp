/*
 * Fills the mode frame's options once, with the coronary template, layout, close question and
 * title function, and passes them to the frame's constructor.
 */
#include "workstation/modes/coronary_dialog.h"

#include "platform/text.h"
#include "workstation/modes/frame_template.h"

namespace vx::tridex {

namespace {

const FrameOptions& CoronaryOptions() {
  static const FrameOptions options = [] {
    FrameOptions o;
    // Static because o.spec keeps only its address, which must stay valid after this lambda has
    // returned.
    static const platform::DialogSpec spec =
        FrameTemplateSpec("Voxamo 冠脉CTA分析", FrameTemplate::kCoronary);
    o.spec = &spec;
    SetFrameTemplateLayout(o, FrameTemplate::kCoronary);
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

// The control table of the frame's 603 x 445 template, shared by the basic-3D and the coronary
// dialogs: the canvas place at the left and the seven groups of the panel at the right (each
// group's frame a hidden static). The two differ only in what is hidden.
#pragma once

#include <cstdint>
#include <span>

#include "platform/gui/dialog.h"

namespace vx::tridex {

// The names and style words the dialogs' control tables are written in; a table section says
// `using namespace frame_spec;`.
namespace frame_spec {
using platform::ControlKind;
using platform::ControlSpec;
using platform::CtlStyle;
using platform::DlgStyle;
inline constexpr std::uint32_t kHidden = CtlStyle::Hidden;
inline constexpr std::uint32_t kOff = CtlStyle::Disabled;
inline constexpr std::uint32_t kUnused = CtlStyle::Hidden | CtlStyle::Disabled;
}  // namespace frame_spec

// The window of a mode dialog: a popup with caption and system menu that the user may size, with
// minimise and maximise boxes; the second style has no minimise box.
inline constexpr std::uint32_t kModeDialogStyle =
    platform::DlgStyle::Popup | platform::DlgStyle::Caption | platform::DlgStyle::SysMenu |
    platform::DlgStyle::MinimizeBox | platform::DlgStyle::MaximizeBox |
    platform::DlgStyle::Resizable;
inline constexpr std::uint32_t kModeDialogStyleNoMinimise =
    kModeDialogStyle & ~std::uint32_t(platform::DlgStyle::MinimizeBox);

// A mode dialog's template of w x h dialog units in "MS Shell Dlg" of `points`; `caption` and
// `controls` must outlive it.
platform::DialogSpec ModeDialogSpec(const char* caption, int w, int h,
                                    std::span<const platform::ControlSpec> controls, int points = 9,
                                    std::uint32_t style = kModeDialogStyle);

// Ids of the template beyond the panel's buttons.
inline constexpr int kCornerTitle = 1121;
// The disclaimer under the corner title (basic 3D only); it goes with the bottom group.
inline constexpr int kDisclaimer = 1122;

enum class FrameTemplate { kBasic3d, kCoronary };

struct FrameOptions;

// Constant for the life of the process.
std::span<const platform::ControlSpec> FrameTemplateControls(FrameTemplate which);

// The template's dialog under `caption` (which must outlive it). A maximise box needs a window
// the user may size; the layout follows any size.
platform::DialogSpec FrameTemplateSpec(const char* caption, FrameTemplate which);

// Puts the template's panel groups (the disclaimer with the bottom group where the template has
// one) and its separator pictures into `options`.
void SetFrameTemplateLayout(FrameOptions& options, FrameTemplate which);

}  // namespace vx::tridex

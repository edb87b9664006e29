// The control table of the frame's 603 x 445 template, shared by the basic-3D and the coronary
// dialogs: the canvas place at the left and the seven groups of the panel at the right (each
// group's frame a hidden static). The two differ only in what is hidden.
#pragma once

#include <span>

#include "platform/gui/dialog.h"

namespace vx::tridex {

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

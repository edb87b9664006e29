// The canvas-wide display switches the views read, and the fixed looks of their overlay texts.
//
// Contract: UI thread only; plain process-wide values without locking (one canvas per process).
// The information display state is corner_text.h's InfoDisplayLevel (1 shown, 2 hidden,
// 3 anonymised), shared with the corner texts.
#pragma once

#include <cstdint>

#include "workstation/render/view_styles.h"

namespace vx::tridex {

// The base GL overlay draws the host's window frame only while this is on.
extern bool WindowFrameShown;
extern bool WindowLevelTextShown;
extern bool ThresholdTextShown;
extern float ThresholdLow;
extern float ThresholdHigh;
// The slice views' index overlay of the product modes 5, 6 and 8, written by the mode dialogs'
// segmentation panels.
// 2: the slice views tint the voxels of ThresholdLow..ThresholdHigh (the band); 0: they do not.
extern std::int32_t ThresholdDisplayMode;
// Strength of the band's tint, 0..1; 0.75.
extern float ThresholdOverlayAlpha;
// Strength of the index labels' colours in the slice views, 0..1; 0.5.
extern float IndexOverlayOpacity;
// The 3D marking dialog's 切换, 3 or 1; 3. The Parts hand it to the slice views with the
// overlay but give it no rule there, so no view draws differently by it.
extern std::int32_t CtrlSwitchMode;
// Millimetres along the curve between neighbouring cross-section views, the dental dialog's
// spacing ("CrossSectionSpacing" to SpreadCprVerticalWindows); 1.0.
extern float CprSectionSpacing;
// 1 while a screenshot renders a value image: the slice and CPR views then read their values
// back whether they are active or not.
extern std::int32_t ValueImageSwitch;

// The overlay texts take their looks from the process-wide text styles of view_styles.h:
// WindowLevelGlTextStyle (window/level in GL), WindowLevelTextStyle (caption and window/level
// with GDI), OrientationTextStyle (the GDI letters) and ThresholdTextStyle.

}  // namespace vx::tridex

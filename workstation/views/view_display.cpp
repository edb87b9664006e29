/*
 * Gives the canvas-wide display switches their single definitions and starting values, which hold
 * until some other code in the process assigns new ones.
 */
#include "workstation/views/view_display.h"

namespace vx::tridex {

bool WindowFrameShown = true;
bool WindowLevelTextShown = true;
bool ThresholdTextShown = false;
float ThresholdLow = -300.0f;
float ThresholdHigh = 4000.0f;
std::int32_t ThresholdDisplayMode = 2;
float ThresholdOverlayAlpha = 0.75f;
float IndexOverlayOpacity = 0.5f;
std::int32_t CtrlSwitchMode = 3;
float CprSectionSpacing = 1.0f;
std::int32_t ValueImageSwitch = 0;

}  // namespace vx::tridex

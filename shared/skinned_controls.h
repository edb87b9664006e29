// The suite's skinned dialog controls: CButtonST, CProgressCtrlST and CSliderCtrlST.
#pragma once

#include "shared/skinned_button.h"    // IWYU pragma: export
#include "shared/skinned_progress.h"  // IWYU pragma: export
#include "shared/skinned_slider.h"    // IWYU pragma: export

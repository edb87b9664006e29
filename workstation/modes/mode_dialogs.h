// The main dialog of each product mode, as start-up creates it.
//
// Contract: UI thread only, after the QApplication exists.
#pragma once

#include <memory>
#include <string>

#include "platform/gui/dialog.h"

namespace vx::tridex {

// Whether this program has the dialog of `mode` (0 basic 3D, 3 coronary CTA, 7 orthopedic).
bool HasModeDialog(int mode);

// The dialog of `mode` with the description path given (the lung dialog takes none); null for a
// mode outside 0..8 or one whose dialog this program does not have.
std::unique_ptr<platform::Dialog> CreateModeDialog(int mode, const std::string& descriptionPath);

}  // namespace vx::tridex

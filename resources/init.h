// The images and texts compiled into the programs register themselves when the program starts;
// calling this at start as well makes that explicit and is harmless when repeated. Every program
// calls it once its QApplication exists: it also installs Qt's Chinese translations, so the
// dialogs Qt draws itself speak the programs' language.
#pragma once

namespace vx {

void InitResources();

}  // namespace vx

// Helpers of the tests that drive the workbench's main window on a real X server.
#pragma once

#include <QTest>

#include "tests/support/qt_app.h"
#include "workbench/shell/main_dialog.h"

namespace vx::test {

// Shows the window at a size a user would work at, whatever the dialog units make of it, lays it
// out and lets it settle; false when it was never exposed.
inline bool ShowMainWindow(CvxSlicoraDlg& dialog) {
  dialog.show();
  if (!QTest::qWaitForWindowExposed(&dialog)) return false;
  dialog.resize(1280, 860);
  dialog.LayoutControls(dialog.GetWindowRect());
  Pump(100);
  return true;
}

}  // namespace vx::test

// The one QApplication of a test program, created on first use so that tests which need none
// never make one.
#pragma once

#include <QApplication>

namespace vx::test {

QApplication& App();

// Runs the event loop for about `ms` milliseconds (timers, posted events, paints).
void Pump(int ms);

}  // namespace vx::test

// The way to the workstation's first picture that the journeys timing its first answers share:
// the demo study written, the product mode set, the workbench started on the study, its CT series
// chosen and "高级应用" clicked, then the wait until the volume rendering (the canvas's top left
// quarter in both mode dialogs) shows the head in its many shades and the title carries the frame
// rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {

// The dialog as it is at its first picture; nullopt, with a failure added, when a step fails.
// `eachLook`, when given, is called with the dialog before each look at it while the picture is
// awaited (what the user's hand does meanwhile). With `leastShades` 0 the title's frame rate
// alone is awaited, as a user who acts the moment the title changes.
inline std::optional<Desktop::Window> OpenToFirstPicture(
    Desktop& desktop, Suite& suite, int mode, int slices, int size,
    const std::function<void(const Desktop::Window&)>& eachLook = {}, int leastShades = 200) {
  // A large series takes the phantom maker a while: a second for every half million voxels.
  std::optional<DemoStudy> study =
      MakeDemoStudy(suite, slices, size,
                    std::chrono::seconds(60 + std::int64_t(slices) * size * size / (1 << 19)));
  if (!study) {
    ADD_FAILURE() << "no demo study";
    return std::nullopt;
  }
  if (!SetProductMode(suite, mode)) {
    ADD_FAILURE() << "could not write the product mode";
    return std::nullopt;
  }
  std::optional<Workbench> workbench = StartWorkbench(desktop, suite, study->exchangeFile);
  if (!workbench || !ChooseFirstSeries(desktop, *workbench)) {
    ADD_FAILURE() << "no workbench with its first series chosen";
    return std::nullopt;
  }
  std::optional<Desktop::Window> dialog = OpenWorkstation(desktop, *workbench);
  if (!dialog) {
    ADD_FAILURE() << "the workstation never opened";
    return std::nullopt;
  }
  std::optional<Desktop::Window> now;
  int shades = 0;
  const bool shown = desktop.WaitUntil(
      [&] {
        now = desktop.Refresh(dialog->id);
        if (now && eachLook) eachLook(*now);
        if (!now || now->title.find("帧率") == std::string::npos) return false;
        if (leastShades <= 0) return true;
        // The picture alone, read quickly: a hand that turns the wheel meanwhile turns it again
        // soon after.
        shades = CountColours(
            desktop.Grab(QRect(now->x + 8, now->y + 8, now->width / 4, now->height / 2 - 16)));
        return shades >= leastShades;
      },
      std::chrono::seconds(90));
  if (!shown) {
    ADD_FAILURE() << "no first picture: \"" << (now ? now->title : "") << "\", " << shades
                  << " shades";
    return std::nullopt;
  }
  return now;
}

}  // namespace vx::test::journey

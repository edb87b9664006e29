// The mode dialogs that keep their window state: closed maximised and answered "是", the skin-graft
// and the 3D marking dialogs store 1 in [Voxamo] 3DIsMaxWorkWindow of the program folder's shared
// settings.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::seconds;

// The question's "是": (44, 54) 40 x 14 units of the 186 x 76 unit dialog; its centre.
std::pair<int, int> YesButton(const Desktop::Window& ask) {
  // The button's centre in units is 44 + 40 / 2 = 64 and 54 + 14 / 2 = 61; taken as shares of the
  // window's actual size, it needs no font or screen scale.
  return {ask.x + int(64.0 / 186 * ask.width), ask.y + int(61.0 / 76 * ask.height)};
}

// Reads line by line and returns the first match within [Voxamo]. Spaces and case count, so "key =
// 1" is not found; a file that does not open gives nullopt, like an absent key.
std::optional<std::string> SharedValue(const std::string& path, const std::string& key) {
  std::ifstream in(path, std::ios::binary);
  std::string section;
  for (std::string line; std::getline(in, line);) {
    // Binary mode may leave the CR of a CRLF ending, which would defeat the "]" test and make the
    // value "1\r".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[") && line.ends_with("]"))
      section = line.substr(1, line.size() - 2);
    else if (section == "Voxamo" && line.starts_with(key + "="))
      return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

struct Mode {
  int productMode;
  const char* name;
};

class WindowStateJourney : public JourneyTest, public testing::WithParamInterface<Mode> {};

TEST_P(WindowStateJourney, ClosedMaximisedTheDialogKeepsItsWindowState) {
  // Starts from 0, so a 1 left by an earlier run cannot pass the test.
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "3DIsMaxWorkWindow", "0"));
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 24, 64);
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog =
      OpenWorkstationOnStudy(desktop(), suite(), *study, GetParam().productMode);
  ASSERT_TRUE(dialog);

  // Maximised as users do it: a double click on the title bar.
  const Desktop::Rect area = desktop().WorkArea();
  // Half the title bar's height above the client area: a frameTop of 24 clicks 12 pixels up, a
  // frameTop of 0 still 5.
  desktop().DoubleClick(dialog->x + dialog->width / 2,
                        dialog->y - std::max(dialog->frameTop, 10) / 2);
  std::optional<Desktop::Window> now;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        now = desktop().Refresh(dialog->id);
        return now && now->OuterRight() - now->OuterLeft() >= area.width - 4;
      },
      seconds(30)))
      << "the dialog did not fill the screen";
  desktop().Settle();

  // Listed before the key is sent; a list taken afterwards could already hold the question, which
  // would then not count as new.
  const std::vector<Desktop::Window> before = desktop().Windows();
  desktop().Key("alt+F4");
  std::optional<Desktop::Window> ask = desktop().WaitForNewWindow(before, seconds(20));
  ASSERT_TRUE(ask) << "closing asked nothing";
  ASSERT_EQ(ask->pid, dialog->pid);
  desktop().Settle();
  const auto [x, y] = YesButton(*ask);
  desktop().Click(x, y);
  // The settings are read just once, so the process must have ended and finished its writing
  // first.
  ASSERT_TRUE(desktop().WaitUntil([&] { return ProcessEnded(dialog->pid); }, seconds(60)))
      << "the workstation did not end on 是";
  EXPECT_EQ(SharedValue(suite().SharedIni(), "3DIsMaxWorkWindow"), std::optional<std::string>("1"));
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowStateJourney,
                         testing::Values(Mode{6, "skin_graft"}, Mode{8, "marking"}),
                         [](const testing::TestParamInfo<Mode>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vx::test::journey

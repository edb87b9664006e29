// The simple viewer's element dump on a small screen (1280 x 800): vxLitescope opened on a file
// of the demo study, "信息" clicked; the dump window lies inside the work area with its title
// bar, and its "Top Window" check box and "Save…" button answer clicks.
#include <optional>
#include <string>

#include <QImage>
#include <QRect>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class InfoJourney : public JourneyTest {
 protected:
  InfoJourney() { UseScreen(1280, 800); }

  // Whether the window still shows after up to 10 s; a closed one is destroyed or, for a while
  // on a busy machine, only unmapped.
  bool StillShown(unsigned long id) {
    const auto shown = [&] {
      const std::optional<Desktop::Window> now = desktop().Refresh(id);
      return now && now->viewable;
    };
    desktop().WaitUntil([&] { return !shown(); }, seconds(10));
    return shown();
  }
};

TEST_F(InfoJourney, TheDumpWindowFitsASmallScreenAndItsControlsAnswer) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 8, 128);
  ASSERT_TRUE(study);
  const int pid = suite().Start("vxLitescope", {study->folder + "CT/IM0004.dcm"});
  ASSERT_GT(pid, 0);
  std::optional<Desktop::Window> main = desktop().FindWindow("简易浏览器", seconds(30));
  ASSERT_TRUE(main) << "vxLitescope showed no window";
  desktop().Settle(milliseconds(400), seconds(10));
  main = desktop().Refresh(main->id);
  ASSERT_TRUE(main);

  // "信息": 27 x 23 units at (337, 317) of the 365 x 342 units of the main window.
  const double ux = main->width / 365.0, uy = main->height / 342.0;
  const std::vector<Desktop::Window> before = desktop().Windows();
  desktop().Click(main->x + int((337 + 13.5) * ux), main->y + int((317 + 11.5) * uy));
  std::optional<Desktop::Window> dump = desktop().FindWindow("DICOM file Info Dump", seconds(10));
  ASSERT_TRUE(dump) << "\"信息\" opened no dump window";
  desktop().Settle(milliseconds(400), seconds(10));
  dump = desktop().Refresh(dump->id);
  ASSERT_TRUE(dump);
  desktop().SaveScreenshot("litescope-info-1280x800");

  // Inside the work area, title bar included.
  const Desktop::Rect area = desktop().WorkArea();
  EXPECT_GT(dump->frameTop, 0) << "the window manager gave the dump window no title bar";
  EXPECT_GE(dump->OuterTop(), area.y);
  EXPECT_GE(dump->OuterLeft(), area.x);
  EXPECT_LE(dump->OuterBottom(), area.y + area.height);
  EXPECT_LE(dump->OuterRight(), area.x + area.width);

  // The two controls keep their places at the bottom corners: "Top Window" 9 units in from the
  // left, 10 high and 5 above the bottom edge; "Save…" 50 x 14 units, 8 in from the right, 4
  // above the bottom. Units of the dump window's font: its 380 units span its width.
  const double dx = dump->width / 380.0, dy = dx * 1.3;  // the font's units are 1.3 times taller
  const QPoint check(dump->x + int(9 * dx + 6), dump->y + dump->height - int(10 * dy));
  const QRect checkBox(check - QPoint(8, 8), QSize(17, 17));
  const QImage unchecked = desktop().Grab().copy(checkBox);
  desktop().Click(check.x(), check.y());
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return DifferingPixels(desktop().Grab().copy(checkBox), unchecked) > 4; }, seconds(10)))
      << "the \"Top Window\" check box did not change on a click";
  desktop().Settle(milliseconds(300), seconds(5));
  desktop().SaveScreenshot("litescope-info-top-window");

  const std::vector<Desktop::Window> withDump = desktop().Windows();
  desktop().Click(dump->x + dump->width - int((8 + 25) * dx),
                  dump->y + dump->height - int(11 * dy));
  std::optional<Desktop::Window> save = desktop().WaitForNewWindow(withDump, seconds(10));
  ASSERT_TRUE(save) << "\"Save…\" opened no dialog";
  desktop().Settle(milliseconds(300), seconds(5));
  desktop().SaveScreenshot("litescope-info-save");
  desktop().Key("Escape");
  EXPECT_FALSE(StillShown(save->id)) << "the save dialog did not close on Escape";
  suite().StopAll();
}

}  // namespace
}  // namespace vx::test::journey

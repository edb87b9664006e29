// The workstation's About box as a user reaches it: the basic 3D dialog opened from the
// workbench, a right click on its title text "Voxamo 基础三维" at the foot of the tool panel, the
// menu's one entry clicked, and the About box's window on screen; 关闭 closes it again.
#include <algorithm>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The title text's centre, from the panel's right and the client's bottom (the bottom group
// keeps its place against the bottom edge: 截图 is 60 pixels up, the title 75 pixels above it).
constexpr int kTitleFromRight = 97, kTitleFromBottom = 135;
// The About box in dialog units (230 x 72) and its 关闭 button's centre there.
constexpr int kAboutUnitsW = 230, kAboutUnitsH = 72, kCloseUnitsX = 195, kCloseUnitsY = 57;

// The bounding box of the pixels within `near` that differ between two grabs of the screen.
QRect Changed(const QImage& before, const QImage& after, QRect near) {
  near &= after.rect();
  int left = after.width(), top = after.height(), right = -1, bottom = -1;
  for (int y = near.top(); y <= near.bottom(); ++y) {
    const QRgb* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
    const QRgb* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
    for (int x = near.left(); x <= near.right(); ++x)
      if ((a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

using AboutJourney = JourneyTest;

TEST_F(AboutJourney, TitleTextMenuOpensTheAboutBox) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite());
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog = OpenWorkstationOnStudy(desktop(), suite(), *study, 0);
  ASSERT_TRUE(dialog);

  // The menu opens at the pointer: the screen changes there and nowhere far from it.
  const int x = dialog->x + dialog->width - kTitleFromRight;
  const int y = dialog->y + dialog->height - kTitleFromBottom;
  desktop().Move(x, y);
  desktop().Settle(milliseconds(200), seconds(5));
  const QImage before = desktop().Grab();
  const std::vector<Desktop::Window> windows = desktop().Windows();
  const QRect nearPointer(x - 300, y - 200, 600, 400);
  desktop().Click(x, y, 3);
  QRect menu;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        menu = Changed(before, desktop().Grab(), nearPointer);
        return menu.width() > 40 && menu.height() > 12;
      },
      seconds(10)))
      << "a right click on the title text opened no menu";
  desktop().Settle(milliseconds(200), seconds(5));
  menu = Changed(before, desktop().Grab(), nearPointer);
  desktop().SaveScreenshot("workstation-about-menu");
  EXPECT_TRUE(menu.contains(x + 2, y + 2)) << "the menu is not at the pointer";
  EXPECT_LT(menu.height(), 60) << "one entry expected";

  // Its one entry clicked, the About box opens as a window of its own.
  desktop().Click(menu.center().x(), menu.center().y());
  std::optional<Desktop::Window> about = desktop().WaitForNewWindow(windows, seconds(10));
  ASSERT_TRUE(about) << "no About box";
  desktop().Settle(milliseconds(300), seconds(5));
  about = desktop().Refresh(about->id);
  ASSERT_TRUE(about);
  EXPECT_EQ(about->title, "关于 Voxamo");
  EXPECT_EQ(about->pid, dialog->pid);
  // It shows its lines: more than its background.
  const QImage box = desktop().Grab(*about);
  EXPECT_GT(NonBackgroundShare(box), 0.02);
  desktop().SaveScreenshot("workstation-about-box");

  // 关闭 closes it; the dialog stays.
  desktop().Click(about->x + about->width * kCloseUnitsX / kAboutUnitsW,
                  about->y + about->height * kCloseUnitsY / kAboutUnitsH);
  EXPECT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(about->id); }, seconds(10)));
  EXPECT_TRUE(desktop().Refresh(dialog->id));
}

}  // namespace
}  // namespace vx::test::journey

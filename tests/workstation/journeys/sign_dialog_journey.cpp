// The 3D marking dialog (product mode 8) as a user works in it: a right click on a tissue of the
// index list opens the list's menu where the pointer is; "保存阈值结果" fills the tissue, the
// step text then reads "2/2" on the screen and "撤销" takes the edit back; the range bar beside
// the canvas shows no remains of the menu.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Where the dialog puts its controls, from its template in dialog units (889 x 528) and the way
// it lays its groups out: the tool panel (frame 550, 0, 130, 240) against the right edge 4 pixels
// in and 4 from the top, the tissue group (frame 549, 314) 4 pixels under it, the range bar
// (6 units wide) 2 pixels left of the panel over the full height less 4 pixels at either end, and
// the canvas from (4, 4) to 4 pixels short of the bar. All in client pixels.
struct MarkingPlaces {
  int width = 0, height = 0;
  int baseX = 0, baseY = 0;  // the dialog font's base units

  static int MulDiv(int a, int b, int c) {
    return int((static_cast<long long>(a) * b + c / 2) / c);
  }
  int X(int du) const { return MulDiv(du, baseX, 4); }
  int Y(int du) const { return MulDiv(du, baseY, 8); }

  int PanelLeft() const { return width - 4 - X(130); }
  int PanelBottom() const { return 4 + Y(240); }
  QRect PanelControl(int x, int y, int w, int h) const {
    return QRect(X(x) + PanelLeft() - X(550), Y(y) + 4, X(w), Y(h));
  }
  QRect List() const {
    return QRect(X(552) + PanelLeft() - X(549), Y(317) + PanelBottom() + 4 - Y(314), X(123),
                 Y(149));
  }
  QRect RangeBar() const { return QRect(width - X(130) - X(6) - 2, 4, X(6), height - 8); }
  QRect Canvas() const { return QRect(4, 4, RangeBar().left() - 8, height - 8); }

  // Base units that give the window's client size from its template; false when the window
  // was not opened at the template's size.
  bool Measure(int w, int h) {
    width = w, height = h;
    baseX = int(std::lround(4.0 * w / 889.0));
    baseY = int(std::lround(8.0 * h / 528.0));
    return X(889) == w && Y(528) == h;
  }
};

class SignDialogJourney : public JourneyTest {
 protected:
  // Tall enough that the dialog opens at its template's size.
  SignDialogJourney() { UseScreen(1920, 1440); }

  QImage Shot(const Desktop::Window& dialog, const QRect& client) {
    return desktop().Grab().copy(client.translated(dialog.x, dialog.y));
  }
};

TEST_F(SignDialogJourney, TheListMenuOpensAtThePointerAndItsEditShowsAndUndoes) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 48, 96);
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog =
      OpenWorkstationOnStudy(desktop(), suite(), *study, 8, milliseconds(500));
  ASSERT_TRUE(dialog);
  MarkingPlaces at;
  ASSERT_TRUE(at.Measure(dialog->width, dialog->height))
      << dialog->width << " x " << dialog->height << " is not the template's size";

  const QRect stepText = at.PanelControl(655, 139, 24, 9);
  const QRect undo = at.PanelControl(615, 166, 32, 16);
  const QRect canvas = at.Canvas();
  // The transverse view: the canvas's top-right quarter, inside its texts.
  const QRect transverse(canvas.center().x() + canvas.width() / 8,
                         canvas.top() + canvas.height() / 8, canvas.width() / 4,
                         canvas.height() / 4);
  const QImage stepBefore = Shot(*dialog, stepText);
  const QImage sliceBefore = Shot(*dialog, transverse);
  desktop().SaveScreenshot("sign-dialog-start");

  // A right click on tissue 1 (the list's second row): the menu opens at the pointer.
  const QRect list = at.List();
  const int rowHeight = list.height() / 12;
  const QPoint click =
      QPoint(dialog->x, dialog->y) + list.topLeft() + QPoint(100, rowHeight * 3 / 2);
  const std::vector<Desktop::Window> before = desktop().Windows();
  desktop().Click(click.x(), click.y(), 3);
  std::optional<Desktop::Window> menu;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        for (const Desktop::Window& w : desktop().Windows())
          if (w.id != dialog->id && w.pid == dialog->pid && w.viewable && w.width == 80 &&
              w.height == 120)
            menu = w;
        return menu.has_value();
      },
      seconds(10)))
      << "no menu of six rows opened";
  // Drawn: its grey frame at its corner, its dark rows inside.
  auto near = [](QRgb p, int r, int g, int b, int tolerance) {
    return std::abs(qRed(p) - r) <= tolerance && std::abs(qGreen(p) - g) <= tolerance &&
           std::abs(qBlue(p) - b) <= tolerance;
  };
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        const QImage screen = desktop().Grab();
        return near(screen.pixel(menu->x, menu->y), 177, 177, 177, 12) &&
               near(screen.pixel(menu->x + 2, menu->y + 18), 50, 50, 50, 6);
      },
      seconds(10)))
      << "the menu's window shows no menu";
  desktop().SaveScreenshot("sign-dialog-menu");
  EXPECT_NEAR(menu->x, click.x(), 2) << "the menu opened away from the pointer";
  EXPECT_NEAR(menu->y, click.y(), 2) << "the menu opened away from the pointer";

  // 保存阈值结果 (the fifth row): the tissue takes everything within the threshold range.
  desktop().Click(menu->x + 40, menu->y + 4 * 20 + 10);
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return ChangedShare(Shot(*dialog, transverse), sliceBefore, 24) > 0.2; }, seconds(20)))
      << "the slice view shows no new tissue";
  // The step text changes from "1/1" ("2/2") without the pointer going near it.
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return ChangedShare(Shot(*dialog, stepText), stepBefore, 40) > 0.0; }, seconds(10)))
      << "the step text still shows what it showed before the edit";
  desktop().Settle(milliseconds(500), seconds(20));
  desktop().SaveScreenshot("sign-dialog-saved");
  // Nothing of the menu stays on the range bar: it is one flat grey (its last columns lie under
  // the tool panel).
  const QImage bar = Shot(*dialog, at.RangeBar().adjusted(0, 0, -3, 0));
  const QRgb grey = qRgb(36, 36, 36);
  QImage flat(bar.size(), bar.format());
  flat.fill(grey);
  EXPECT_EQ(ChangedShare(bar, flat, 4), 0.0) << "the range bar shows something besides its grey";

  // 撤销 takes the edit back.
  desktop().Click(dialog->x + undo.center().x(), dialog->y + undo.center().y());
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return ChangedShare(Shot(*dialog, transverse), sliceBefore, 24) < 0.01; }, seconds(20)))
      << "撤销 did not take the tissue back";
  desktop().Settle(milliseconds(500), seconds(20));
  desktop().SaveScreenshot("sign-dialog-undone");
}

}  // namespace
}  // namespace vx::test::journey

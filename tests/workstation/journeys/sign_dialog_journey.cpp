// The 3D marking dialog (product mode 8) as a user works in it: a right click on a tissue of the
// index list opens the list's menu where the pointer is; "保存阈值结果" fills the tissue, the
// step text then reads "2/2" on the screen and "撤销" takes the edit back; the range bar beside
// the canvas shows no remains of the menu. In a decimal-comma locale the bounds typed into
// "整体阈值" are read as decimal numbers with a point within the edits' range, as the one-key
// edits show them and the saved tissue holds them. A frame of "保存阈值结果" that runs out of
// memory leaves the dialog running with the tissue made.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/throwing_key_hook.h"
#include "workstation/shell/out_of_memory_texts.h"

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

  // The 3D marking dialog on a small demo study, measured against its template.
  void OpenMarkingDialog() {
    std::optional<DemoStudy> study = MakeDemoStudy(suite(), 48, 96);
    ASSERT_TRUE(study);
    dialog_ = OpenWorkstationOnStudy(desktop(), suite(), *study, 8, milliseconds(500));
    ASSERT_TRUE(dialog_);
    ASSERT_TRUE(at_.Measure(dialog_->width, dialog_->height))
        << dialog_->width << " x " << dialog_->height << " is not the template's size";
  }

  QImage Shot(const Desktop::Window& dialog, const QRect& client) {
    return desktop().Grab().copy(client.translated(dialog.x, dialog.y));
  }
  void ClickAt(const Desktop::Window& dialog, const QRect& client, int button = 1) {
    desktop().Click(dialog.x + client.center().x(), dialog.y + client.center().y(), button);
  }
  // Replaces the text of an edit by `text`, typed key by key.
  void TypeInto(const Desktop::Window& dialog, const QRect& edit, const std::string& text) {
    ClickAt(dialog, edit);
    desktop().Key("ctrl+a");
    desktop().Type(text);
  }
  // The text of an edit as the user copies it: a click into it, Ctrl+A, Ctrl+C.
  std::string EditText(const Desktop::Window& dialog, const QRect& edit) {
    return desktop()
        .CopiedText([&] {
          ClickAt(dialog, edit);
          desktop().Key("ctrl+a");
          desktop().Key("ctrl+c");
        })
        .value_or("(nothing copied)");
  }
  // A right click on tissue 1 (the list's second row); the menu of six rows it opens.
  std::optional<Desktop::Window> OpenTissueMenu(const Desktop::Window& dialog,
                                                const MarkingPlaces& at) {
    const QRect list = at.List();
    const int rowHeight = list.height() / 12;
    const QPoint click =
        QPoint(dialog.x, dialog.y) + list.topLeft() + QPoint(100, rowHeight * 3 / 2);
    desktop().Click(click.x(), click.y(), 3);
    std::optional<Desktop::Window> menu;
    desktop().WaitUntil(
        [&] {
          for (const Desktop::Window& w : desktop().Windows())
            if (w.id != dialog.id && w.pid == dialog.pid && w.viewable && w.width == 80 &&
                w.height == 120)
              menu = w;
          return menu.has_value();
        },
        seconds(10));
    // Drawn before it is clicked: a busy machine maps the window a while before it paints it,
    // and a click then may go nowhere.
    if (menu)
      desktop().WaitUntil(
          [&] {
            const QImage screen = desktop().Grab();
            return Near(screen.pixel(menu->x, menu->y), 177, 177, 177, 12) &&
                   Near(screen.pixel(menu->x + 2, menu->y + 18), 50, 50, 50, 6);
          },
          seconds(10));
    return menu;
  }
  static bool Near(QRgb p, int r, int g, int b, int tolerance) {
    return std::abs(qRed(p) - r) <= tolerance && std::abs(qGreen(p) - g) <= tolerance &&
           std::abs(qBlue(p) - b) <= tolerance;
  }
  // "保存阈值结果", the menu's fifth row.
  void SaveThreshold(const Desktop::Window& menu) {
    desktop().Click(menu.x + 40, menu.y + 4 * 20 + 10);
  }

  std::optional<Desktop::Window> dialog_;
  MarkingPlaces at_;
};

// The transverse view: the canvas's top-right quarter, inside its texts.
QRect Transverse(const MarkingPlaces& at) {
  const QRect canvas = at.Canvas();
  return QRect(canvas.center().x() + canvas.width() / 8, canvas.top() + canvas.height() / 8,
               canvas.width() / 4, canvas.height() / 4);
}
// The coronal view: the canvas's bottom-right quarter, inside its texts.
QRect Coronal(const MarkingPlaces& at) {
  const QRect canvas = at.Canvas();
  return QRect(canvas.center().x() + canvas.width() / 8, canvas.center().y() + canvas.height() / 8,
               canvas.width() / 4, canvas.height() / 4);
}

TEST_F(SignDialogJourney, TheListMenuOpensAtThePointerAndItsEditShowsAndUndoes) {
  ASSERT_NO_FATAL_FAILURE(OpenMarkingDialog());
  std::optional<Desktop::Window>& dialog = dialog_;
  const MarkingPlaces& at = at_;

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
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        const QImage screen = desktop().Grab();
        return Near(screen.pixel(menu->x, menu->y), 177, 177, 177, 12) &&
               Near(screen.pixel(menu->x + 2, menu->y + 18), 50, 50, 50, 6);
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

// In a decimal-comma locale (LC_ALL=de_DE.UTF-8) a bound typed into "整体阈值" is a decimal
// number with a point, within +-10,000,000: "nan", "inf" and hexadecimal are no numbers (0), as
// the one-key edit, which shows the bound taken, says; "保存阈值结果" from a low bound of "nan"
// to 1000 gives the tissue a low bound of 0 gives.
TEST_F(SignDialogJourney, TypedBoundsAreDecimalNumbersInADecimalCommaLocale) {
  suite().SetEnvironment("LC_ALL", "de_DE.UTF-8");
  ASSERT_NO_FATAL_FAILURE(OpenMarkingDialog());
  std::optional<Desktop::Window>& dialog = dialog_;
  const MarkingPlaces& at = at_;
  const QRect threshold = at.PanelControl(551, 89, 32, 16);
  const QRect low = at.PanelControl(585, 91, 25, 12), high = at.PanelControl(620, 91, 25, 12);
  const QRect oneKeyLow = at.PanelControl(552, 216, 24, 12);
  const QRect oneKeyHigh = at.PanelControl(583, 216, 24, 12);
  const QRect undo = at.PanelControl(615, 166, 32, 16);
  // The coronal view shows the volume in this locale (the transverse one may not: the workbench
  // writes the volume's spacing with a decimal comma here).
  const QRect coronal = Coronal(at);

  // "阈值" shows the bounds' edits.
  const QImage edits = Shot(*dialog, low);
  ClickAt(*dialog, threshold);
  ASSERT_TRUE(desktop().WaitUntil(
      [&] { return ChangedShare(Shot(*dialog, low), edits, 24) > 0.05; }, seconds(20)))
      << "\"阈值\" shows no edits for the bounds";
  desktop().Settle(milliseconds(500), seconds(20));

  struct Typed {
    const char* text;
    const char* shown;  // by the one-key edit
  } typed[] = {{"nan", "0"},
               {"inf", "0"},
               {"-inf", "0"},
               {"0x400", "0"},
               {"12.75", "13"},
               {"99999999999", "10000000"},
               {"-99999999999", "-10000000"}};
  for (const Typed& t : typed) {
    TypeInto(*dialog, low, t.text);
    EXPECT_EQ(EditText(*dialog, oneKeyLow), t.shown) << "low bound \"" << t.text << "\"";
    TypeInto(*dialog, high, t.text);
    EXPECT_EQ(EditText(*dialog, oneKeyHigh), t.shown) << "high bound \"" << t.text << "\"";
  }
  desktop().SaveScreenshot("sign-dialog-typed-bounds-de");

  // The tissue from "nan" to 1000, and after "撤销" the one from 0 to 1000: the same picture.
  // Each step is judged once the view shows it: a busy machine may show a frame of an edit (or of
  // its undo) before its last one, or take the click a while after it was made, so the waits
  // are for the step text to move and the view to come to the picture judged, all bounded.
  const QRect stepText = at.PanelControl(655, 139, 24, 9);
  const QImage plain = Shot(*dialog, coronal);
  auto saveFrom = [&](const std::string& lowText, const QImage* settled) {
    TypeInto(*dialog, low, lowText);
    TypeInto(*dialog, high, "1000");
    desktop().Move(dialog->x + 4, dialog->y + dialog->height + 10);
    desktop().Settle(milliseconds(600), seconds(60));
    const QImage band = Shot(*dialog, coronal);
    const QImage step = Shot(*dialog, stepText);
    std::optional<Desktop::Window> menu = OpenTissueMenu(*dialog, at);
    if (!menu) {
      ADD_FAILURE() << "no menu of six rows opened";
      return QImage();
    }
    SaveThreshold(*menu);
    EXPECT_TRUE(desktop().WaitUntil(
        [&] { return ChangedShare(Shot(*dialog, stepText), step, 40) > 0.0; }, seconds(60)))
        << "the step text does not move for the tissue from \"" << lowText << "\"";
    EXPECT_TRUE(desktop().WaitUntil(
        [&] { return ChangedShare(Shot(*dialog, coronal), band, 24) > 0.05; }, seconds(60)))
        << "the slice view shows no new tissue from \"" << lowText << "\" to 1000";
    desktop().Move(dialog->x + 4, dialog->y + dialog->height + 10);
    // `settled`, when given, is the picture the view is to come to: the one judged.
    if (settled != nullptr)
      desktop().WaitUntil(
          [&] { return ChangedShare(Shot(*dialog, coronal), *settled, 24) < 0.002; }, seconds(60));
    desktop().Settle(milliseconds(1000), seconds(60));
    return Shot(*dialog, coronal);
  };
  const QImage fromNan = saveFrom("nan", nullptr);
  desktop().SaveScreenshot("sign-dialog-saved-from-nan-de");
  const QImage stepSaved = Shot(*dialog, stepText);
  ClickAt(*dialog, undo);
  desktop().Move(dialog->x + 4, dialog->y + dialog->height + 10);
  // The undo shown: the step text moved back and the view no longer shows the tissue, before the
  // next edit starts from it.
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return ChangedShare(Shot(*dialog, stepText), stepSaved, 40) > 0.0; }, seconds(60)))
      << "the step text does not move for 撤销";
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return ChangedShare(Shot(*dialog, coronal), fromNan, 24) > 0.05; }, seconds(60)))
      << "撤销 did not take the tissue from \"nan\" back";
  desktop().Settle(milliseconds(1000), seconds(60));
  const QImage fromZero = saveFrom("0", &fromNan);
  desktop().SaveScreenshot("sign-dialog-saved-from-0-de");
  ASSERT_FALSE(fromNan.isNull() || fromZero.isNull());
  EXPECT_GT(ChangedShare(fromZero, plain, 24), 0.05) << "0 to 1000 took nothing";
  EXPECT_LT(ChangedShare(fromNan, fromZero, 24), 0.002)
      << "a low bound of \"nan\" takes another tissue than 0";
}

// A frame of "保存阈值结果" that runs out of memory (the preloaded hook's F11) ends the handler,
// not the program: the user is told, and once the box is closed the slice view shows the tissue
// the edit made.
TEST_F(SignDialogJourney, AFrameThatRunsOutOfMemoryLeavesTheDialogWithItsTissue) {
  for (const auto& [name, value] : ThrowingKeyEnvironment()) suite().SetEnvironment(name, value);
  ASSERT_NO_FATAL_FAILURE(OpenMarkingDialog());
  std::optional<Desktop::Window>& dialog = dialog_;
  const MarkingPlaces& at = at_;
  const QRect transverse = Transverse(at);
  const QImage sliceBefore = Shot(*dialog, transverse);

  std::optional<Desktop::Window> menu = OpenTissueMenu(*dialog, at);
  ASSERT_TRUE(menu) << "no menu of six rows opened";
  // The frames of the click are drawn (a full one follows a quick one once the input rests):
  // the next frame is the edit's.
  desktop().Settle(milliseconds(1500), seconds(30));
  desktop().Key(kFailingFrameKey);
  ExpectAFailureIsOutlived(
      desktop(), suite(), *dialog, [&] { SaveThreshold(*menu); }, "\"保存阈值结果\"",
      tridex::kHandlerOutOfMemoryText, "sign-dialog-frame-out-of-memory");
  desktop().Move(dialog->x + at.Canvas().center().x(), dialog->y + at.Canvas().center().y());
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return ChangedShare(Shot(*dialog, transverse), sliceBefore, 24) > 0.2; }, seconds(60)))
      << "the slice view shows no tissue after the failed frame";
  desktop().Move(dialog->x + 4, dialog->y + dialog->height + 10);
  desktop().Settle(milliseconds(500), seconds(20));
  desktop().SaveScreenshot("sign-dialog-after-frame-out-of-memory");
}

}  // namespace
}  // namespace vx::test::journey

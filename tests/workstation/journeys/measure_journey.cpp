// Measuring on the basic-3D workstation with the mouse: every measurement button of the panel,
// then a drag (or clicks) in the transverse view; the captions are read off the screen and
// compared with the length the drag covers in millimetres, from the pixel spacing of the series
// and the size the view shows the slice at. A press on a finished line picks it up and moves it.
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/screen_reading.h"
#include "tests/workstation/journeys/tridex_start.h"

namespace vx::test::journey {
namespace {

using std::chrono::seconds;

// Normal pictures of the panel buttons.
constexpr int kArrowSkin = 315;
constexpr int kAngleSkin = 312;
constexpr int kCurveSkin = 318;
constexpr int kOutlineSkin = 321;
constexpr int kLineSkin = 330;
constexpr int kLockSkins[2] = {411, 414};  // labels kept on every slice, or not
constexpr int kWlListSkin = 345;

constexpr char kDigits[] = "0123456789. m";
// What a label's note shows until one is typed.
constexpr char kNotePlaceholder[] = "[ 右击编辑 ]";

class MeasureJourney : public TridexJourney {
 protected:
  // Clicks into an edit box, selects its text and types over it.
  void TypeInto(QPoint edit, const std::string& text) {
    desktop().Click(edit.x(), edit.y());
    desktop().Key("ctrl+a");
    desktop().Type(text);
  }
  // A press, moves through `path` and a release, as a hand draws.
  void Stroke(const std::vector<QPoint>& path, int stepsPerLeg = 12) {
    Desktop& d = desktop();
    d.Move(path[0].x() - 2, path[0].y());
    d.Move(path[0].x(), path[0].y());
    d.Press();
    for (std::size_t i = 1; i < path.size(); ++i) {
      for (int k = 1; k <= stepsPerLeg; ++k) {
        const QPoint a = path[i - 1], b = path[i];
        d.Move(a.x() + (b.x() - a.x()) * k / stepsPerLeg,
               a.y() + (b.y() - a.y()) * k / stepsPerLeg);
      }
      // A hand rests at a corner; the window system drops queued moves while a frame renders,
      // and a dropped corner would cut the stroke short of the path.
      d.Settle(std::chrono::milliseconds(100), std::chrono::seconds(3));
    }
    d.Release();
  }
  void Press(const QRect& button) { desktop().Click(button.center().x(), button.center().y()); }
  // A line's caption next to its lower end, once it shows.
  std::optional<ReadText> LineCaption(QPoint end) {
    return CaptionNear(QRect(end.x() - 12, end.y() - 24, 150, 64), "L: ", kDigits, " mm");
  }
  // A caption read inside `area` once it shows whole (the label is drawn with the next frame).
  std::optional<ReadText> CaptionNear(const QRect& area, const std::string& prefix,
                                      const std::string& alphabet, const std::string& end) {
    std::optional<ReadText> read;
    desktop().WaitUntil(
        [&] {
          read = ReadCaption(desktop().Grab(), area, prefix, alphabet, end);
          return read && read->text.size() > prefix.size() + end.size() &&
                 read->text.compare(read->text.size() - end.size(), end.size(), end) == 0;
        },
        seconds(10));
    desktop().Settle();
    return ReadCaption(desktop().Grab(), area, prefix, alphabet, end);
  }
};

TEST_F(MeasureJourney, EveryMeasurementToolPlacesItsLabelWithTheMouse) {
  const std::optional<Desktop::Window> window = OpenTridex(0);
  ASSERT_TRUE(window);
  Desktop& d = desktop();

  std::map<int, QRect> button;
  for (int skin : {kArrowSkin, kAngleSkin, kCurveSkin, kOutlineSkin, kLineSkin, kWlListSkin}) {
    const std::optional<QRect> found = PanelButton(d, *window, skin);
    ASSERT_TRUE(found) << "no button with picture " << skin << " on the panel";
    button[skin] = *found;
  }
  std::optional<QRect> lock = PanelButton(d, *window, kLockSkins[0]);
  if (!lock) lock = PanelButton(d, *window, kLockSkins[1]);
  ASSERT_TRUE(lock) << "no 锁定 button";

  // The window/level edits sit left of the preset list button in its group (form: edits at
  // x 512..562 and y 95 and 111, the button at x 567, y 95, 34 x 16 dialog units).
  const QRect& wlList = button[kWlListSkin];
  const double sx = wlList.width() / 34.0, sy = wlList.height() / 16.0;
  const QPoint widthEdit(wlList.left() - int(30 * sx), wlList.top() + int(6.5 * sy));
  const QPoint levelEdit(widthEdit.x(), wlList.top() + int(22.5 * sy));

  // The canvas: the client area left of the panel; the transverse view its upper right quarter.
  const int canvasRight = button[kArrowSkin].left() - 6;
  const QRect canvas(window->x, window->y, canvasRight - window->x, window->height);
  const QRect transverseQuarter(canvas.center().x(), canvas.top(),
                                canvas.right() - canvas.center().x(), canvas.height() / 2);
  const QRect vrQuarter(canvas.left(), canvas.top(), canvas.width() / 2, canvas.height() / 2);

  // Everything above -1500 HU white: the slice shows as a white square, the whole width of the
  // series' field of view.
  TypeInto(widthEdit, "1");
  TypeInto(levelEdit, "-1500");
  std::optional<QRect> slice;
  ASSERT_TRUE(d.WaitUntil(
      [&] {
        slice = WhiteRectangle(d.Grab(), transverseQuarter, 150);
        return slice.has_value();
      },
      seconds(10)))
      << "the transverse view never showed its slice as a white square";
  d.SaveScreenshot("measure_slice_extent");
  EXPECT_LE(std::abs(slice->width() - slice->height()), 2);
  const std::string spacingText = DicomText(FirstCtFile(), 0x0028, 0x0030);
  const double spacing = std::strtod(spacingText.c_str(), nullptr);
  ASSERT_GT(spacing, 0.0) << "pixel spacing '" << spacingText << "'";
  const double fieldOfView = kSize * spacing;
  const double mmPerPixel = fieldOfView / slice->width();
  // The square's edges are whole pixels: its width may be off by one.
  const auto allowance = [&](double pixels) {
    return 0.1 + pixels * (fieldOfView / (slice->width() - 1) - mmPerPixel);
  };

  // Everything below 4000 HU black: only what the labels draw stays bright.
  TypeInto(widthEdit, "1");
  TypeInto(levelEdit, "4000");
  ASSERT_TRUE(
      d.WaitUntil([&] { return !WhiteRectangle(d.Grab(), transverseQuarter, 150); }, seconds(10)));
  d.Move(window->x + 4, window->y + window->height - 4);
  d.Settle();
  const QImage vrBefore = d.Grab().copy(vrQuarter);
  const QPoint origin = slice->topLeft();
  const int w = slice->width(), h = slice->height();

  // 直线长: a drag of 40 pixels (32 across, 24 down).
  Press(button[kLineSkin]);
  const QPoint a0 = origin + QPoint(w * 15 / 100, h * 12 / 100), a1 = a0 + QPoint(32, 24);
  d.Drag(a0.x(), a0.y(), a1.x(), a1.y());
  std::optional<ReadText> caption = LineCaption(a1);
  ASSERT_TRUE(caption) << "no line caption next to the drag's end";
  RecordProperty("line_caption", caption->text);
  RecordProperty("mm_per_pixel", std::to_string(mmPerPixel));
  const double first = NumberAfter(caption->text, "L: ");
  EXPECT_NEAR(first, 40 * mmPerPixel, allowance(40)) << caption->text;
  d.SaveScreenshot("measure_line");

  // A press on the line picks it up: dragged 40 right and 50 down, it keeps its length and its
  // caption moves along.
  const QPoint middle = (a0 + a1) / 2;
  d.Move(middle.x() - 3, middle.y());
  d.Drag(middle.x(), middle.y(), middle.x() + 40, middle.y() + 50);
  std::optional<ReadText> moved = LineCaption(a1 + QPoint(40, 50));
  ASSERT_TRUE(moved) << "the line's caption did not move with the line";
  EXPECT_EQ(moved->text, caption->text);
  EXPECT_LE((moved->at - caption->at - QPoint(40, 50)).manhattanLength(), 2);
  EXPECT_GT(
      FindCaption(d.Grab(), QRect(caption->at - QPoint(2, 2), QSize(5, 5)), caption->text).error,
      24.0)
      << "the caption is still where the line was";

  // 锁定 (labels shown on every slice) changes nothing about placing one: a drag of 50 pixels.
  Press(*lock);
  Press(button[kLineSkin]);
  const QPoint b0 = origin + QPoint(w * 55 / 100, h * 10 / 100), b1 = b0 + QPoint(30, 40);
  d.Drag(b0.x(), b0.y(), b1.x(), b1.y());
  caption = LineCaption(b1);
  ASSERT_TRUE(caption) << "no line caption after 锁定";
  EXPECT_NEAR(NumberAfter(caption->text, "L: "), 50 * mmPerPixel, allowance(50)) << caption->text;
  Press(*lock);

  // 箭头: the arrow's shaft follows the drag.
  Press(button[kArrowSkin]);
  const QPoint c0 = origin + QPoint(w * 15 / 100, h * 45 / 100), c1 = c0 + QPoint(70, 20);
  d.Drag(c0.x(), c0.y(), c1.x(), c1.y());
  d.Move(window->x + 4, window->y + window->height - 4);
  const auto shaftInked = [&](const QImage& screen) {
    int inked = 0;
    for (int i = 3; i <= 7; ++i) {
      const QPoint p = c0 + (c1 - c0) * i / 10;
      bool bright = false;
      for (int dy = -2; dy <= 2 && !bright; ++dy)
        for (int dx = -2; dx <= 2 && !bright; ++dx)
          bright = qGray(screen.pixel(p + QPoint(dx, dy))) > 150;
      inked += bright;
    }
    return inked;
  };
  d.WaitUntil([&] { return shaftInked(d.Grab()) == 5; }, seconds(10));
  EXPECT_EQ(shaftInked(d.Grab()), 5) << "the arrow is not drawn along the drag";

  // 角度: three clicks (arm end, vertex, arm end) at a right angle.
  Press(button[kAngleSkin]);
  const QPoint vertex = origin + QPoint(w * 60 / 100, h * 70 / 100);
  for (const QPoint& p : {vertex - QPoint(0, 60), vertex, vertex + QPoint(60, 0)}) {
    d.Move(p.x() - 2, p.y());
    d.Click(p.x(), p.y());
  }
  d.Move(window->x + 4, window->y + window->height - 4);
  {
    const QRect near(vertex.x() - 70, vertex.y() - 10, 140, 50);
    d.WaitUntil([&] { return FindCaption(d.Grab(), near, "90.0°").error < 24.0; }, seconds(10));
    d.Settle();
    const QImage screen = d.Grab();
    const ReadText right = FindCaption(screen, near, "90.0°");
    EXPECT_LT(right.error, 24.0) << "no 90.0° at the vertex";
    for (const char* other : {"89.9°", "90.1°", "89.0°", "91.0°"})
      EXPECT_LT(right.error, FindCaption(screen, near, other).error) << other;
  }

  // 曲线长: a drag of 100 pixels; the caption measures the smoothed path through the pointer's
  // samples, which lie on whole pixels, so it may run a little longer than the straight line.
  Press(button[kCurveSkin]);
  const QPoint e0 = origin + QPoint(w * 15 / 100, h * 65 / 100), e1 = e0 + QPoint(80, 60);
  d.Drag(e0.x(), e0.y(), e1.x(), e1.y(), 30);
  d.Move(window->x + 4, window->y + window->height - 4);
  {
    const std::optional<ReadText> curve = LineCaption(e1);
    ASSERT_TRUE(curve) << "no caption of the curve";
    const double length = NumberAfter(curve->text, "L: ");
    EXPECT_GE(length, 100 * mmPerPixel - allowance(100)) << curve->text;
    EXPECT_LE(length, 100 * mmPerPixel * 1.03 + allowance(100)) << curve->text;
  }

  // 曲面积: the outline of a square of 60 pixels, drawn in one stroke; its caption gives the
  // area it encloses.
  Press(button[kOutlineSkin]);
  const QPoint s0 = origin + QPoint(w * 62 / 100, h * 32 / 100);
  Stroke({s0, s0 + QPoint(60, 0), s0 + QPoint(60, 60), s0 + QPoint(0, 60), s0 + QPoint(0, 1)});
  d.Move(window->x + 4, window->y + window->height - 4);
  {
    const std::optional<ReadText> area =
        CaptionNear(QRect(s0.x() - 40, s0.y() + 20, 200, 120), "A:", "0123456789. m²", " mm²");
    ASSERT_TRUE(area) << "no area caption below the outline";
    const double square = std::pow(60 * mmPerPixel, 2);
    EXPECT_NEAR(NumberAfter(area->text, "A:"), square, square * 0.06) << area->text;
  }

  // A right click on the moved line's note ("[ 右击编辑 ]", under its lower end while the pointer
  // is on the line) opens the note's editor in front of the view; the typed note stays there.
  {
    const QPoint p0 = a0 + QPoint(40, 50), p1 = a1 + QPoint(40, 50), mid = (p0 + p1) / 2;
    const QRect noteArea(p1.x() - 6, p1.y() + 4, 220, 50);
    d.Move(mid.x() - 2, mid.y());
    d.Move(mid.x(), mid.y());
    ReadText note;
    d.WaitUntil(
        [&] {
          note = FindCaption(d.Grab(), noteArea, kNotePlaceholder);
          return note.error < 40.0;
        },
        seconds(10));
    ASSERT_LT(note.error, 40.0) << "no note under the line while the pointer is on it";
    const QImage placeholder = CaptionPicture(kNotePlaceholder);
    const QPoint onNote = note.at + QPoint(placeholder.width() / 2, placeholder.height() / 2);
    d.Move(onNote.x() - 2, onNote.y());
    d.Move(onNote.x(), onNote.y());
    const std::vector<Desktop::Window> before = d.Windows();
    d.Click(onNote.x(), onNote.y(), 3);
    const std::optional<Desktop::Window> editor = d.WaitForNewWindow(before, seconds(10));
    ASSERT_TRUE(editor) << "a right click on the note opened no editor";
    // In front of the view, at the note, its OK and X buttons visible (once it is drawn, which a
    // busy workstation does a while after it shows).
    const QRect shown(editor->x, editor->y, editor->width, editor->height);
    EXPECT_TRUE(
        d.WaitUntil([&] { return bool(FindDialogText(d.Grab(), shown, "OK")); }, seconds(15)))
        << "the editor's OK is not visible";
    d.Settle();
    d.SaveScreenshot("measure_note_editor");
    EXPECT_TRUE(canvas.contains(shown)) << "the editor is not over the view";
    EXPECT_LE((shown.topLeft() - note.at).manhattanLength(), 30);
    d.Type("abc");
    d.Key("Return");
    EXPECT_TRUE(d.WaitUntil(
        [&] {
          for (const Desktop::Window& w : d.Windows())
            if (w.id == editor->id) return false;
          return true;
        },
        seconds(10)))
        << "Return did not close the editor";
    d.Move(window->x + 4, window->y + window->height - 4);
    ReadText typed;
    d.WaitUntil(
        [&] {
          typed = FindCaption(d.Grab(), noteArea, "abc");
          return typed.error < 24.0;
        },
        seconds(10));
    EXPECT_LT(typed.error, 24.0) << "the typed note does not show under the line";
  }

  // The volume view shows the labels drawn on the slice.
  EXPECT_GT(ChangedPixels(vrBefore, d.Grab().copy(vrQuarter)), 40)
      << "the volume-rendering view shows none of the labels";
  d.SaveScreenshot("measure_every_tool");
}

}  // namespace
}  // namespace vx::test::journey

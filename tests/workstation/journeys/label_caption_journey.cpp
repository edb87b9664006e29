// Label captions stay whole inside their view, on a large and on a small screen: in the coronary
// CTA dialog a line drawn up to the transverse view's right edge and curves drawn to its right
// and bottom edges show their lengths ("L: ... mm") whole, a few pixels inside the view, where
// the caption at the line's end would otherwise run past the edge.
// The captions are read off the screen against the picture from before the label was drawn.
#include <QImage>
#include <QRect>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/screen_reading.h"
#include "tests/workstation/journeys/tridex_start.h"

namespace vx::test::journey {
namespace {

using std::chrono::seconds;

constexpr int kArrowSkin = 315;  // 箭头, in the panel's left column
constexpr int kCurveSkin = 318;  // 曲线长
constexpr int kLineSkin = 330;   // 直线长
constexpr int kCoronaryMode = 3;

constexpr char kDigits[] = "0123456789. m";

class LabelCaptionJourney : public TridexJourney, public ::testing::WithParamInterface<Screen> {
 public:
  LabelCaptionJourney() { UseScreen(GetParam().width, GetParam().height); }

 protected:
  // A caption "L: <number> mm" inside `area`, read whole against `ground`, once it shows.
  std::optional<ReadText> LengthCaption(const QRect& area, const QImage& ground) {
    std::optional<ReadText> read;
    const auto whole = [&] {
      read = ReadCaption(desktop().Grab(), area, "L: ", kDigits, " mm", 14, kWorkstationCaption,
                         &ground);
      return read && read->text.size() > 6 &&
             read->text.compare(read->text.size() - 3, 3, " mm") == 0;
    };
    desktop().WaitUntil(whole, seconds(10));
    desktop().Settle();
    return whole() ? read : std::nullopt;
  }
  // The caption's place on screen lies inside the view with `margin` pixels to spare.
  static ::testing::AssertionResult Inside(const ReadText& caption, const QRect& view, int margin) {
    const QRect box(caption.at, CaptionPicture(caption.text).size());
    const QRect room = view.adjusted(margin, margin, -margin, -margin);
    if (room.contains(box)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "\"" << caption.text << "\" at " << box.x() << "," << box.y() << " " << box.width()
           << "x" << box.height() << " leaves the view " << view.x() << "," << view.y() << " "
           << view.width() << "x" << view.height() << " less " << margin;
  }
};

TEST_P(LabelCaptionJourney, LengthCaptionsStayWholeAtTheViewsEdges) {
  if (GetParam().topPanel || GetParam().bottomPanel) {
    ASSERT_TRUE(desktop().AddPanels(GetParam().topPanel, GetParam().bottomPanel));
  }
  const std::optional<Desktop::Window> window = OpenTridex(kCoronaryMode);
  ASSERT_TRUE(window);
  Desktop& d = desktop();
  const std::string screen = GetParam().Name();
  const std::optional<QRect> arrow = PanelButton(d, *window, kArrowSkin);
  const std::optional<QRect> line = PanelButton(d, *window, kLineSkin);
  const std::optional<QRect> curve = PanelButton(d, *window, kCurveSkin);
  ASSERT_TRUE(arrow && line && curve) << "the panel lacks 箭头, 直线长 or 曲线长";

  // The canvas: the client area left of the panel, two rows and two columns of views; the
  // transverse view its upper right quarter.
  const int canvasRight = arrow->left() - 6;
  const QRect canvas(window->x, window->y, canvasRight - window->x, window->height);
  const QRect view(canvas.center().x(), canvas.top(), canvas.right() - canvas.center().x(),
                   canvas.height() / 2);
  const auto away = [&] {
    d.Move(window->x + 4, window->y + window->height - 4);
    d.Settle();
  };
  const auto press = [&](const QRect& button) {
    d.Click(button.center().x(), button.center().y());
  };
  away();

  // 直线长 down to the right edge, 8 pixels short of it: the caption at the line's end would
  // run 80 pixels past the edge.
  QImage ground = d.Grab();
  press(*line);
  const QPoint a0(view.right() - 90, view.top() + view.height() / 5),
      a1(view.right() - 8, a0.y() + 30);
  d.Drag(a0.x(), a0.y(), a1.x(), a1.y());
  away();
  const std::optional<ReadText> lineCaption =
      LengthCaption(QRect(view.right() - 220, a1.y() - 6, 220, 40), ground);
  d.SaveScreenshot("label-caption-line-" + screen);
  ASSERT_TRUE(lineCaption) << "no whole line caption at the right edge";
  EXPECT_TRUE(Inside(*lineCaption, view, 2));
  EXPECT_GT(NumberAfter(lineCaption->text, "L: "), 20.0) << lineCaption->text;

  // 曲线长 to the right edge, lower down.
  ground = d.Grab();
  press(*curve);
  const QPoint c0(view.right() - 110, view.top() + view.height() * 3 / 10),
      c1(view.right() - 6, c0.y() + 40);
  d.Drag(c0.x(), c0.y(), c1.x(), c1.y(), 30);
  away();
  const std::optional<ReadText> rightCurve =
      LengthCaption(QRect(view.right() - 220, c1.y() - 6, 220, 50), ground);
  ASSERT_TRUE(rightCurve) << "no whole curve caption at the right edge";
  EXPECT_TRUE(Inside(*rightCurve, view, 2));

  // 曲线长 down to the bottom edge, left of the bottom letter: its caption, below and right of
  // the curve's end, would fall past the bottom.
  ground = d.Grab();
  press(*curve);
  const QPoint b0(view.left() + 50, view.bottom() - 70), b1(view.left() + 100, view.bottom() - 6);
  d.Drag(b0.x(), b0.y(), b1.x(), b1.y(), 30);
  away();
  const std::optional<ReadText> bottomCurve =
      LengthCaption(QRect(b1.x() - 10, view.bottom() - 50, 220, 50), ground);
  d.SaveScreenshot("label-caption-curves-" + screen);
  ASSERT_TRUE(bottomCurve) << "no whole curve caption at the bottom edge";
  EXPECT_TRUE(Inside(*bottomCurve, view, 2));
}

INSTANTIATE_TEST_SUITE_P(Screens, LabelCaptionJourney, kLayoutScreens, ScreenName);

}  // namespace
}  // namespace vx::test::journey

// Label captions stay whole inside their view, on a large and on a small screen: in the coronary
// CTA dialog a line and a curve drawn up to the right edges of the transverse and the coronal
// views show their lengths ("L: ... mm") whole, a few pixels inside the view, where the caption
// at the end would otherwise run past the edge. The captions are read off the screen over the black
// air beside the head.
#include <QImage>
#include <QRect>
#include <cstdlib>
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

class LabelCaptionJourney : public ScreenJourney<TridexJourney> {
 protected:
  // A caption "L: <number> mm" inside `area` (over a black ground), read whole once it shows.
  std::optional<ReadText> LengthCaption(const QRect& area) {
    std::optional<ReadText> read;
    const auto whole = [&] {
      read = ReadCaption(desktop().Grab(), area, "L: ", kDigits, " mm");
      return read && read->text.size() > 6 &&
             read->text.compare(read->text.size() - 3, 3, " mm") == 0;
    };
    desktop().WaitUntil(whole, seconds(10));
    desktop().Settle();
    if (whole()) return read;
    Desktop::SaveImage(desktop().Grab().copy(area).scaled(area.size() * 4), "label-caption-unread");
    ADD_FAILURE() << "read only \"" << (read ? read->text : std::string()) << "\" in " << area.x()
                  << "," << area.y() << " " << area.width() << "x" << area.height();
    return std::nullopt;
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
  const std::optional<Desktop::Window> window = OpenTridex(kCoronaryMode);
  ASSERT_TRUE(window);
  Desktop& d = desktop();
  const std::string screen = GetParam().Name();
  const std::optional<QRect> arrow = PanelButton(d, *window, kArrowSkin);
  const std::optional<QRect> line = PanelButton(d, *window, kLineSkin);
  const std::optional<QRect> curve = PanelButton(d, *window, kCurveSkin);
  ASSERT_TRUE(arrow && line && curve) << "the panel lacks 箭头, 直线长 or 曲线长";

  // The canvas: the client area left of the panel (whose grey ends where the canvas begins),
  // two rows and two columns of views; the transverse view its upper right quarter.
  int canvasRight = arrow->left() - 2;
  {
    const QImage screen = d.Grab();
    const int y = window->y + window->height / 4;
    const QRgb panel = screen.pixel(canvasRight, y);
    const auto near = [](QRgb a, QRgb b) {
      return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 &&
             std::abs(qBlue(a) - qBlue(b)) <= 6;
    };
    while (canvasRight > window->x + window->width / 2 && near(screen.pixel(canvasRight, y), panel))
      --canvasRight;
  }
  const QRect canvas(window->x + 4, window->y + 4, canvasRight + 1 - (window->x + 4),
                     window->height - 8);
  const QRect view(canvas.left() + canvas.width() / 2, canvas.top(), canvas.width() / 2,
                   canvas.height() / 2);
  RecordProperty("transverse_view", std::to_string(view.x()) + "," + std::to_string(view.y()) +
                                        " " + std::to_string(view.width()) + "x" +
                                        std::to_string(view.height()));
  const auto away = [&] {
    d.Move(window->x + 4, window->y + window->height - 4);
    d.Settle();
  };
  const auto press = [&](const QRect& button) {
    d.Click(button.center().x(), button.center().y());
  };
  away();

  // The band of each view's right edge between the series texts at the top (down to 60 pixels
  // from it) and the scale bar's length: the air beside the head, black.
  constexpr int kBand = 64;

  // 直线长 down to the transverse view's right edge, 8 pixels short of it: the caption at the
  // line's end would run 80 pixels past the edge.
  press(*line);
  const QPoint a1(view.right() - 8, view.top() + kBand), a0(a1.x() - 82, a1.y() - 14);
  d.Drag(a0.x(), a0.y(), a1.x(), a1.y());
  away();
  const std::optional<ReadText> lineCaption =
      LengthCaption(QRect(view.right() - 220, a1.y() - 3, 220, 30));
  d.SaveScreenshot("label-caption-line-" + screen);
  ASSERT_TRUE(lineCaption) << "no whole line caption at the right edge";
  EXPECT_TRUE(Inside(*lineCaption, view, 2));
  EXPECT_GT(NumberAfter(lineCaption->text, "L: "), 20.0) << lineCaption->text;

  // 曲线长 to the coronal view's right edge (the lower right quarter): its caption, right of and
  // below the curve's end, would start past the edge.
  const QRect coronal(view.left(), view.bottom() + 1, view.width(), view.height());
  press(*curve);
  const QPoint c1(coronal.right() - 6, coronal.top() + kBand - 8), c0(c1.x() - 100, c1.y() - 16);
  d.Drag(c0.x(), c0.y(), c1.x(), c1.y(), 30);
  away();
  const std::optional<ReadText> rightCurve =
      LengthCaption(QRect(coronal.right() - 220, c1.y() - 3, 220, 36));
  d.SaveScreenshot("label-caption-curve-" + screen);
  ASSERT_TRUE(rightCurve) << "no whole curve caption at the right edge";
  EXPECT_TRUE(Inside(*rightCurve, coronal, 2));
}

INSTANTIATE_TEST_SUITE_P(Screens, LabelCaptionJourney, kLayoutScreens, ScreenName);

}  // namespace
}  // namespace vx::test::journey

// The dental workstation's cross-section markers: "CPR" switches to the CPR layout, "曲线" arms a
// tooth curve that three clicks across the transverse view place and a right click finishes;
// the path then carries a row of markers across it where the six cross-section views lie (the
// fourth yellow), and the CPR view shows the same positions as ticks. A new spacing typed into
// "间距" moves the markers: the first stays, the others follow at the new spacing, measured
// against the markers' own length of 20 mm. A click into a cross-section view makes its marker
// the yellow one, and the next spacing spreads the others round it. In a decimal-comma locale
// "间距" starts at "1.00" and reads a typed spacing with a point.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/screen_reading.h"
#include "tests/workstation/journeys/tridex_start.h"

namespace vx::test::journey {
namespace {

using std::chrono::seconds;

constexpr int kDentalMode = 2;
constexpr int kCprLayoutSkin = 424;  // "切换CPR布局"
constexpr int kUpSkin = 365;         // "上" of the thickness and the spacing
constexpr int kCurveSkin = 318;      // "曲线": the tooth curve
constexpr double kMarkerMm = 20.0;   // a marker runs 10 mm to each side of the path
constexpr int kSections = 6;

bool Green(QRgb p) { return qGreen(p) > 150 && qRed(p) < 110 && qBlue(p) < 110; }
bool Yellow(QRgb p) { return qRed(p) > 150 && qGreen(p) > 150 && qBlue(p) < 110; }

// A marker as the screen shows it: its column, its length in pixels, its colour.
struct Marker {
  double x = 0;
  int length = 0;
  bool yellow = false;
};

// The markers across a horizontal path at row `pathY` inside `view`: columns where the marker
// colours run a short way above and below the path (the band's outline, along the path, adds
// a few pixels to every column; a line across the whole view is no marker).
std::vector<Marker> FindMarkers(const QImage& screen, const QRect& view, int pathY) {
  const int reach = std::min(120, std::min(pathY - view.top(), view.bottom() - pathY) - 1);
  struct Column {
    int count = 0, yellow = 0, top = 0, bottom = 0;
  };
  std::vector<Column> columns(std::size_t(view.width()));
  for (int x = view.left(); x <= view.right(); ++x) {
    Column& c = columns[std::size_t(x - view.left())];
    const auto coloured = [&](int y) {
      const QRgb p = screen.pixel(x, y);
      return Green(p) || Yellow(p);
    };
    for (int y = pathY - reach; y <= pathY + reach; ++y) {
      if (!coloured(y)) continue;
      ++c.count;
      c.yellow += Yellow(screen.pixel(x, y)) ? 1 : 0;
    }
    // The length runs from the path through small gaps only: other marks in the same column
    // (the slice centre's cross) are no part of the marker.
    constexpr int kGap = 3;
    c.top = pathY, c.bottom = pathY;
    for (int y = pathY - 1; y >= pathY - reach && c.top - y <= kGap; --y)
      if (coloured(y)) c.top = y;
    for (int y = pathY + 1; y <= pathY + reach && y - c.bottom <= kGap; ++y)
      if (coloured(y)) c.bottom = y;
  }
  std::vector<Marker> out;
  const auto isMarker = [&](const Column& c) { return c.count >= 14 && c.count < 2 * reach - 4; };
  for (int i = 0; i < int(columns.size());) {
    if (!isMarker(columns[std::size_t(i)])) {
      ++i;
      continue;
    }
    int j = i, weight = 0, yellow = 0, length = 0;
    double sum = 0;
    for (; j < int(columns.size()) && isMarker(columns[std::size_t(j)]); ++j) {
      const Column& c = columns[std::size_t(j)];
      sum += double(view.left() + j) * c.count;
      weight += c.count;
      yellow += c.yellow;
      length = std::max(length, c.bottom - c.top);
    }
    out.push_back({sum / weight, length, yellow * 2 > weight});
    i = j;
  }
  return out;
}

int YellowIndex(const std::vector<Marker>& markers) {
  for (std::size_t i = 0; i < markers.size(); ++i)
    if (markers[i].yellow) return int(i);
  return -1;
}

std::string Describe(const std::vector<Marker>& markers) {
  std::string out;
  for (const Marker& m : markers)
    out +=
        std::to_string(int(m.x)) + (m.yellow ? "y " : " ") + "(" + std::to_string(m.length) + ") ";
  return out;
}

// The CPR layout as "切换CPR布局" shows it: its thickness and spacing groups and the spacing edit.
struct CprPanel {
  QRect layout;   // "切换CPR布局"
  QRect thicker;  // the thickness's "上"
  QPoint spacingEdit;
};

// Clicks "切换CPR布局" and finds the groups it shows. The first "上" of the panel is the
// thickness's (569, 265, 16 x 14 dialog units): the spacing edit (518, 284, 36 x 13) of the same
// group is found from it.
std::optional<CprPanel> SwitchToCprLayout(Desktop& d, const Desktop::Window& window) {
  CprPanel panel;
  const std::optional<QRect> layout = PanelButton(d, window, kCprLayoutSkin);
  if (!layout) {
    ADD_FAILURE() << "no CPR layout button";
    return std::nullopt;
  }
  panel.layout = *layout;
  d.Click(layout->center().x(), layout->center().y());
  d.Move(window.x + 4, window.y + window.height - 4);
  d.Settle(std::chrono::milliseconds(500), seconds(20));
  std::optional<QRect> thicker;
  for (int attempt = 0; attempt < 3 && !thicker; ++attempt)
    thicker = PanelButton(d, window, kUpSkin);
  if (!thicker) {
    ADD_FAILURE() << "the CPR layout shows no thickness or spacing";
    return std::nullopt;
  }
  panel.thicker = *thicker;
  const double sx = thicker->width() / 16.0, sy = thicker->height() / 14.0;
  panel.spacingEdit = QPoint(thicker->left() + int(std::lround((518 + 18 - 569) * sx)),
                             thicker->top() + int(std::lround((284 + 6.5 - 265) * sy)));
  return panel;
}

class CprMarkersJourney : public ScreenJourney<TridexJourney> {
 protected:
  // Waits until the path shows `count` markers and the screen is still; returns them.
  std::vector<Marker> MarkersOnceShown(const QRect& view, int pathY, int count,
                                       const std::vector<Marker>* other = nullptr) {
    std::vector<Marker> found;
    desktop().WaitUntil(
        [&] {
          found = FindMarkers(desktop().Grab(), view, pathY);
          if (int(found.size()) != count) return false;
          if (other == nullptr || other->size() != found.size()) return true;
          for (std::size_t i = 0; i < found.size(); ++i)
            if (std::abs(found[i].x - (*other)[i].x) > 1.5 || found[i].yellow != (*other)[i].yellow)
              return true;
          return false;
        },
        seconds(10));
    desktop().Settle();
    return FindMarkers(desktop().Grab(), view, pathY);
  }
  void TypeInto(QPoint edit, const std::string& text) {
    desktop().Click(edit.x(), edit.y());
    desktop().Key("ctrl+a");
    desktop().Type(text);
  }
};

TEST_P(CprMarkersJourney, MarkersCrossThePathWhereTheCrossSectionsLie) {
  const std::string screen = GetParam().Name();
  std::optional<Desktop::Window> window = OpenTridex(kDentalMode);
  ASSERT_TRUE(window);
  Desktop& d = desktop();

  // The CPR layout shows the curve tool and the thickness and spacing groups; "曲线" is found by
  // its own picture (a low window closes the groups up).
  const std::optional<CprPanel> panel = SwitchToCprLayout(d, *window);
  ASSERT_TRUE(panel);
  const QRect layout = panel->layout;
  const std::optional<QRect> curveButton = PanelButton(d, *window, kCurveSkin);
  ASSERT_TRUE(curveButton) << "the CPR layout shows no curve button";
  const QPoint curve = curveButton->center();
  const QPoint spacingEdit = panel->spacingEdit;

  // The canvas: the client area left of the panel. In the CPR layout the CPR view takes its upper
  // left quarter, the transverse view the upper right one and the six cross-sections the lower
  // half. A low window spreads the panel over more columns: "曲线" keeps the first one.
  const int canvasRight = std::min(layout.left(), curveButton->left()) - 6;
  const QRect canvas(window->x, window->y, canvasRight - window->x, window->height);
  const int midX = canvas.left() + canvas.width() / 2, midY = canvas.top() + canvas.height() / 2;
  const QRect cprView(canvas.left() + 2, canvas.top() + 2, midX - canvas.left() - 4,
                      midY - canvas.top() - 4);
  const QRect sliceView(midX + 2, canvas.top() + 2, canvas.right() - midX - 4,
                        midY - canvas.top() - 4);
  d.Settle();
  d.SaveScreenshot("cpr-markers-layout-" + screen);

  // "曲线", then a path across the transverse view: three clicks and a right click.
  d.Click(curve.x(), curve.y());
  // Below the slice centre's cross mark.
  const int pathY = sliceView.center().y() + sliceView.height() / 8;
  const int x0 = sliceView.left() + sliceView.width() / 5,
            x2 = sliceView.right() - sliceView.width() / 5;
  for (int x : {x0, (x0 + x2) / 2, x2}) {
    d.Move(x - 2, pathY);
    d.Click(x, pathY);
    d.Settle(std::chrono::milliseconds(200), seconds(5));
  }
  // A right click finishes the curve and spreads the cross-sections round its middle.
  d.Move(x0, pathY);
  d.Click(x0, pathY, 3);
  d.Move(window->x + 4, window->y + window->height - 4);
  d.Settle();
  d.SaveScreenshot("cpr-markers-path-" + screen);
  const QImage cprBefore = d.Grab().copy(cprView);

  // A spacing the markers can be told apart at, typed into 间距.

  TypeInto(spacingEdit, "8");
  d.Move(window->x + 4, window->y + window->height - 4);
  d.Settle();
  d.SaveScreenshot("cpr-markers-typed-" + screen);
  const std::vector<Marker> at8 = MarkersOnceShown(sliceView, pathY, kSections);
  d.SaveScreenshot("cpr-markers-spacing8-" + screen);
  ASSERT_EQ(int(at8.size()), kSections) << Describe(at8);
  // The fourth is highlighted while no cross-section view is active.
  EXPECT_EQ(YellowIndex(at8), 3) << Describe(at8);
  // Evenly spaced, 8 mm apart as the markers' own length of 20 mm measures it.
  const double step8 = (at8.back().x - at8.front().x) / (kSections - 1);
  for (int i = 1; i < kSections; ++i)
    EXPECT_NEAR(at8[std::size_t(i)].x - at8[std::size_t(i - 1)].x, step8, 1.5) << Describe(at8);
  double length = 0;
  for (const Marker& m : at8) length += m.length;
  const double pxPerMm = length / kSections / kMarkerMm;
  EXPECT_NEAR(step8, 8 * pxPerMm, 8 * pxPerMm * 0.08) << Describe(at8);

  // The CPR view shows the positions as ticks, the highlighted one yellow.
  {
    const QImage cpr = d.Grab().copy(cprView);
    int yellow = 0, green = 0;
    for (int y = 0; y < cpr.height(); ++y)
      for (int x = 0; x < cpr.width(); ++x) {
        yellow += Yellow(cpr.pixel(x, y)) ? 1 : 0;
        green += Green(cpr.pixel(x, y)) ? 1 : 0;
      }
    EXPECT_GE(yellow, 4) << "no yellow tick in the CPR view";
    EXPECT_GE(green, 4 * (kSections - 1)) << "no green ticks in the CPR view";
    EXPECT_GT(ChangedPixels(cprBefore, cpr), 10) << "the CPR view's ticks did not move";
  }

  // A wider spacing: the first stays, the others follow 12 mm apart.
  TypeInto(spacingEdit, "12");
  d.Move(window->x + 4, window->y + window->height - 4);
  const std::vector<Marker> at12 = MarkersOnceShown(sliceView, pathY, kSections, &at8);
  d.SaveScreenshot("cpr-markers-spacing12-" + screen);
  ASSERT_EQ(int(at12.size()), kSections) << Describe(at12);
  EXPECT_NEAR(at12[0].x, at8[0].x, 1.5) << Describe(at8) << " -> " << Describe(at12);
  for (int i = 1; i < kSections; ++i)
    EXPECT_NEAR(at12[std::size_t(i)].x - at8[0].x, i * step8 * 12 / 8, 2.0) << Describe(at12);
  EXPECT_EQ(YellowIndex(at12), 3) << Describe(at12);

  // A click into the second cross-section view makes it the active one: its marker turns
  // yellow, and the next spacing spreads the others round it.
  const int sectionWidth = canvas.width() / kSections;
  const QPoint second(canvas.left() + sectionWidth + sectionWidth / 2,
                      midY + (canvas.bottom() - midY) / 2);
  d.Move(second.x() - 2, second.y());
  d.Click(second.x(), second.y());
  d.Move(window->x + 4, window->y + window->height - 4);
  const std::vector<Marker> active = MarkersOnceShown(sliceView, pathY, kSections, &at12);
  ASSERT_EQ(int(active.size()), kSections) << Describe(active);
  EXPECT_EQ(YellowIndex(active), 1) << Describe(active);
  TypeInto(spacingEdit, "6");
  d.Move(window->x + 4, window->y + window->height - 4);
  const std::vector<Marker> at6 = MarkersOnceShown(sliceView, pathY, kSections, &active);
  d.SaveScreenshot("cpr-markers-active-spacing6-" + screen);
  ASSERT_EQ(int(at6.size()), kSections) << Describe(at6);
  EXPECT_EQ(YellowIndex(at6), 1) << Describe(at6);
  EXPECT_NEAR(at6[1].x, active[1].x, 1.5) << Describe(active) << " -> " << Describe(at6);
  for (int i = 0; i < kSections; ++i)
    EXPECT_NEAR(at6[std::size_t(i)].x - at6[1].x, (i - 1) * step8 * 6 / 8, 2.0) << Describe(at6);
}

INSTANTIATE_TEST_SUITE_P(Screens, CprMarkersJourney, kLayoutScreens, ScreenName);

using SpacingLocaleJourney = TridexJourney;

// In a decimal-comma locale (LC_ALL=de_DE.UTF-8) "间距" shows and reads the spacing with a point
// as everywhere: it starts at "1.00", "0.5" is half a millimetre, a comma ends the number and
// hexadecimal is none. Read as the user copies the edit's text.
TEST_F(SpacingLocaleJourney, TheSpacingIsWrittenAndReadWithAPoint) {
  suite().SetEnvironment("LC_ALL", "de_DE.UTF-8");
  std::optional<Desktop::Window> window = OpenTridex(kDentalMode);
  ASSERT_TRUE(window);
  Desktop& d = desktop();
  const std::optional<CprPanel> panel = SwitchToCprLayout(d, *window);
  ASSERT_TRUE(panel);
  const QPoint edit = panel->spacingEdit;
  auto copied = [&] {
    return d
        .CopiedText([&] {
          d.Click(edit.x(), edit.y());
          d.Key("ctrl+a");
          d.Key("ctrl+c");
        })
        .value_or("(nothing copied)");
  };
  EXPECT_EQ(copied(), "1.00") << "the spacing at the start";
  d.SaveScreenshot("spacing-start-de");
  struct Typed {
    const char* text;
    const char* shown;  // once Enter ends the edit
  } typed[] = {
      {"0.5", "0.50"}, {"2.25", "2.25"}, {"nan", "2.25"}, {"1,5", "1.00"}, {"0x10", "0.02"}};
  for (const Typed& t : typed) {
    d.Click(edit.x(), edit.y());
    d.Key("ctrl+a");
    d.Type(std::string(t.text) + "\n");
    EXPECT_EQ(copied(), t.shown) << "\"" << t.text << "\" typed";
  }
  d.Move(window->x + 4, window->y + window->height - 4);
  d.Settle();
  d.SaveScreenshot("spacing-typed-de");
}

}  // namespace
}  // namespace vx::test::journey

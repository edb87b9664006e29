// The basic 3D dialog made small by its window frame, as a user drags its corner towards 760 x 560:
// the window stops at the size its tool panel needs, and there every button the judgement looks
// at shows whole (found by its picture) and apart from the others and from the corner title. Then
// the mode dialogs made as small as they go, their views' corner texts read off the screen.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <QPainter>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Normal pictures of buttons from the top to the bottom of the panel.
struct Skin {
  const char* caption;
  int id;
};
constexpr Skin kSkins[] = {
    {"十字线", 291}, {"移动", 297}, {"直线长", 330}, {"内切", 369},   {"外切", 372}, {"撤销", 379},
    {"恢复", 375},   {"最大", 441}, {"最小", 444},   {"VR颜色", 386}, {"截图", 351}, {"重置", 348},
};

class PanelSizeJourney : public ScreenJourneyTest {};

TEST_P(PanelSizeJourney, TheWindowStopsWhereItsPanelStillFits) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 48, 96);
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog =
      OpenWorkstationOnStudy(desktop(), suite(), *study, 0, milliseconds(500));
  ASSERT_TRUE(dialog);
  ASSERT_GT(dialog->frameBottom, 0) << "the window manager gave the dialog no bottom edge";

  // The frame's bottom right corner, dragged to where the client would be 760 x 560.
  const int fromX = dialog->OuterRight() - 3, fromY = dialog->OuterBottom() - 2;
  const int toX = dialog->x + 760 + (fromX - dialog->x - dialog->width);
  const int toY = dialog->y + 560 + (fromY - dialog->y - dialog->height);
  desktop().Drag(fromX, fromY, toX, toY, 30);
  std::optional<Desktop::Window> small;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        small = desktop().Refresh(dialog->id);
        return small && small->height < dialog->height;
      },
      seconds(10)))
      << "the corner drag did not make the window smaller";
  desktop().Move(small->x + 4, small->OuterBottom() + 20);
  // Laid out anew at its size and drawn, which a busy workstation does a while after the drag:
  // every button judged below shows again, the panel's texts too, and the canvas its views.
  auto panelOf = [](const QRect& client) {
    return QRect(client.right() - kBasicPanelWidth, client.top(), kBasicPanelWidth,
                 client.height());
  };
  auto canvasOf = [](const QImage& screen, const QRect& client) {
    return screen.copy(client.x() + 4, client.y() + 4, (client.width() - kBasicPanelWidth - 8) / 2,
                       (client.height() - 8) / 2);
  };
  desktop().WaitUntil(
      [&] {
        small = desktop().Refresh(dialog->id);
        if (!small) return false;
        for (const Skin& s : kSkins)
          if (!PanelButton(desktop(), *small, s.id)) return false;
        const QRect client(small->x, small->y, small->width, small->height);
        const QImage screen = desktop().Grab();
        for (const char* text : {"Voxamo 基础三维", "0.00"})
          if (!FindDialogText(screen, panelOf(client), text)) return false;
        return bool(Rendered(canvasOf(screen, client), "the volume view"));
      },
      seconds(90));
  desktop().Settle(milliseconds(800), seconds(30));
  small = desktop().Refresh(dialog->id);
  ASSERT_TRUE(small);
  const std::string name = "panel-size-mode0-" + GetParam().Name();
  desktop().SaveScreenshot(name);
  EXPECT_GE(small->width, 760);
  EXPECT_GE(small->height, 560);

  const QRect client(small->x, small->y, small->width, small->height);
  std::vector<std::pair<std::string, QRect>> found;
  for (const Skin& s : kSkins) {
    const std::optional<QRect> at = PanelButton(desktop(), *small, s.id);
    EXPECT_TRUE(at) << "\"" << s.caption << "\" does not show whole";
    if (at) found.push_back({s.caption, *at});
  }
  const QImage screen = desktop().Grab();
  for (const char* text : {"Voxamo 基础三维", "0.00"}) {
    const std::optional<QRect> at = FindDialogText(screen, panelOf(client), text);
    EXPECT_TRUE(at) << "\"" << text << "\" does not show";
    if (at) found.push_back({text, *at});
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_TRUE(client.contains(found[i].second)) << found[i].first << " lies outside the window";
    for (std::size_t j = i + 1; j < found.size(); ++j)
      EXPECT_FALSE(found[i].second.intersects(found[j].second))
          << found[i].first << " and " << found[j].first << " overlap";
  }
  // The canvas beside the panel still shows the views.
  EXPECT_TRUE(Rendered(canvasOf(screen, client), "the volume view"));
}

INSTANTIATE_TEST_SUITE_P(Screens, PanelSizeJourney, kLayoutScreens, ScreenName);

// ---- the views' corner texts at a dialog's least size ----

// The views' names and the demo study's series texts as the views show them (the dates as the
// workbench writes them), in the views' corner-text font: the names and the first five at the
// top of a view, the last three at its bottom.
constexpr const char* kViewNames[] = {"VolumeRender", "Transverse", "Sagittal", "Coronal"};
struct SeriesText {
  const char* text;
  bool top;
};
constexpr SeriesText kSeriesTexts[] = {
    {"Se:1", true},
    {"王^小明", true},
    {"1980/05/12 M", true},
    {"Voxamo演示中心", true},
    {"头颅平扫轴位", true},
    {"T:3.33mm", false},
    {"2024/03/15 09:30:00", false},
    {"Kv:120 Ma:250", false},
};
constexpr char kTextFace[] = "Consolas";
constexpr int kTextHeight = 16;
// The rows of a view that its top and its bottom texts take.
constexpr int kTopBand = 72, kBottomBand = 52;

// The views of the canvas (client coordinates): the lines of their frames, found along the first
// row and the first column below and right of the client's top left corner that cross them (runs
// of lit pixels longer than a quarter of the client).
std::vector<QRect> ViewFrames(const QImage& client) {
  auto runs = [&](bool alongRow, int at) {
    std::vector<std::pair<int, int>> found;
    const int n = alongRow ? client.width() : client.height();
    int start = -1;
    for (int i = 0; i <= n; ++i) {
      const QRgb p = i < n ? (alongRow ? client.pixel(i, at) : client.pixel(at, i)) : 0;
      const bool lit = std::max({qRed(p), qGreen(p), qBlue(p)}) > 40;
      if (lit && start < 0) start = i;
      if (!lit && start >= 0) {
        if (i - start > client.width() / 4) found.push_back({start, i - 1});
        start = -1;
      }
    }
    return found;
  };
  std::vector<std::pair<int, int>> columns, rows;
  for (int at = 0; at < 20 && columns.empty(); ++at) columns = runs(true, at);
  for (int at = 0; at < 20 && rows.empty(); ++at) rows = runs(false, at);
  std::vector<QRect> views;
  for (const auto& [top, bottom] : rows)
    for (const auto& [left, right] : columns)
      views.push_back(QRect(QPoint(left, top), QPoint(right, bottom)));
  return views;
}

// A text as the views draw it, white on black in their corner-text font: its cell, and the box of
// its letters' strokes inside the cell (pixels brighter than the smoothing at their edges).
struct Drawn {
  QImage cell;
  QRect strokes;
};
constexpr int kStroke = 128;
Drawn DrawText(const std::string& text) {
  Drawn d{DrawnTextCell(platform::Font(kTextFace, kTextHeight, 400), text), {}};
  for (int y = 0; y < d.cell.height(); ++y)
    for (int x = 0; x < d.cell.width(); ++x)
      if (qGray(d.cell.pixel(x, y)) > kStroke) d.strokes |= QRect(x, y, 1, 1);
  return d;
}

// A text found on the screen: its cell's top left corner there.
struct Found {
  std::string text;
  QPoint at;
  Drawn drawn;
  QRect Strokes() const { return drawn.strokes.translated(at); }
};

// Two texts run into each other when on one line they come closer than half a letter, or when
// strokes of one lie on strokes of the other in more than one row: the lists set their lines 12
// or 14 pixels apart, and the letters of the fallback font that draws Chinese in the corner-text
// font fill their cell from its top row, which is the bottom row of the line above's digits.
bool RunInto(const Found& a, const Found& b) {
  const QRect sa = a.Strokes(), sb = b.Strokes();
  const int shared = std::min(sa.bottom(), sb.bottom()) - std::max(sa.top(), sb.top()) + 1;
  constexpr int kHalfLetter = 4;
  if (shared * 2 > std::min(sa.height(), sb.height()) && sa.left() <= sb.right() + kHalfLetter &&
      sb.left() <= sa.right() + kHalfLetter)
    return true;
  const QRect both = QRect(a.at, a.drawn.cell.size()).intersected(QRect(b.at, b.drawn.cell.size()));
  int rows = 0;
  for (int y = both.top(); y <= both.bottom(); ++y) {
    bool meet = false;
    for (int x = both.left(); x <= both.right() && !meet; ++x)
      meet = qGray(a.drawn.cell.pixel(x - a.at.x(), y - a.at.y())) > kStroke &&
             qGray(b.drawn.cell.pixel(x - b.at.x(), y - b.at.y())) > kStroke;
    rows += meet;
  }
  return rows > 1;
}

// A text's two halves: split at a space near its middle that leaves three characters or more on
// each side, or else between its middle characters.
std::pair<std::string, std::string> Halves(const std::string& text) {
  const QString t = QString::fromStdString(text);
  int cut = t.indexOf(' ', t.size() / 2 - 2);
  if (cut < 3 || cut > t.size() - 4) cut = t.size() / 2;
  return {t.left(cut).trimmed().toStdString(), t.mid(cut).trimmed().toStdString()};
}

// Whether the view at `frame` of `client` shows `texts` whole in their bands: what a workstation
// draws a while after it lays its views out, later still on a busy machine.
bool ShowsTexts(const QImage& client, const QRect& frame, const std::vector<SeriesText>& texts) {
  const QRect top(frame.left(), frame.top(), frame.width(), kTopBand);
  const QRect bottom(frame.left(), frame.bottom() + 1 - kBottomBand, frame.width(), kBottomBand);
  return std::all_of(texts.begin(), texts.end(), [&](const SeriesText& t) {
    return FindDrawnText(client, t.top ? top : bottom, t.text, kTextFace, kTextHeight).has_value();
  });
}

// The views' texts as the view at `frame` shows them: every text that shows whole in its band,
// its letters inside the frame and apart from the others' letters; the view's name and the series
// and thickness always among them. A text that does not show whole is left out whole: neither of
// its halves shows where the others do not.
void CheckCornerTexts(const QImage& client, const QRect& frame, const char* name,
                      const std::string& where) {
  const QRect inside = frame.adjusted(1, 1, -1, -1);
  // A text's cell may reach over the frame's line; its letters may not.
  const QRect top(frame.left(), frame.top(), frame.width(), kTopBand);
  const QRect bottom(frame.left(), frame.bottom() + 1 - kBottomBand, frame.width(), kBottomBand);
  std::vector<Found> shown;
  std::vector<const SeriesText*> leftOut;
  if (std::optional<QRect> at = FindDrawnText(client, top, name, kTextFace, kTextHeight))
    shown.push_back({name, at->topLeft(), DrawText(name)});
  else
    ADD_FAILURE() << where << ": the view's name \"" << name << "\" does not show";
  for (const SeriesText& t : kSeriesTexts) {
    if (std::optional<QRect> at =
            FindDrawnText(client, t.top ? top : bottom, t.text, kTextFace, kTextHeight))
      shown.push_back({t.text, at->topLeft(), DrawText(t.text)});
    else
      leftOut.push_back(&t);
  }
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_TRUE(inside.contains(shown[i].Strokes()))
        << where << ": \"" << shown[i].text << "\" reaches the view's edge";
    for (std::size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_FALSE(RunInto(shown[i], shown[j]))
          << where << ": \"" << shown[i].text << "\" runs into \"" << shown[j].text << "\"";
  }
  for (const SeriesText& t : {kSeriesTexts[0], kSeriesTexts[5]})
    EXPECT_FALSE(std::any_of(leftOut.begin(), leftOut.end(),
                             [&](const SeriesText* l) { return l->text == t.text; }))
        << where << ": \"" << t.text << "\" is left out";
  // What the shown texts cover read as black, so that a half is not found inside one of them.
  QImage rest = client.convertToFormat(QImage::Format_RGB32);
  {
    QPainter painter(&rest);
    for (const Found& f : shown) painter.fillRect(QRect(f.at, f.drawn.cell.size()), Qt::black);
  }
  for (const SeriesText* t : leftOut) {
    const auto [first, second] = Halves(t->text);
    for (const std::string& half : {first, second}) {
      const std::optional<QRect> at =
          FindDrawnText(rest, t->top ? top : bottom, half, kTextFace, kTextHeight);
      if (at)
        ADD_FAILURE() << where << ": \"" << t->text << "\" shows cut, \"" << half << "\" at "
                      << at->x() << ", " << at->y();
    }
  }
}

// A mode dialog dragged by its frame's corner as small as it goes (at most the size a user of
// the smallest screen is left with): the views still show their pictures with their corner
// texts, kept apart and inside their views, the ones that do not fit left out whole.
struct LeastCase {
  int mode;
  const char* dialog;
  int width, height;  // the least size is no larger
};

class LeastSizeJourney : public JourneyTest, public ::testing::WithParamInterface<LeastCase> {};

TEST_P(LeastSizeJourney, TheDialogAtItsLeastSizeStillShowsItsViews) {
  const LeastCase& c = GetParam();
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 48, 96);
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog =
      OpenWorkstationOnStudy(desktop(), suite(), *study, c.mode, milliseconds(500));
  ASSERT_TRUE(dialog);
  ASSERT_GT(dialog->frameBottom, 0) << "the window manager gave the dialog no bottom edge";
  // At the size it opens with, the volume view has room for every text: they read back whole
  // once drawn (waited for).
  {
    QImage client;
    std::vector<QRect> views;
    const std::vector<SeriesText> every(std::begin(kSeriesTexts), std::end(kSeriesTexts));
    desktop().WaitUntil(
        [&] {
          client = desktop().Grab(*dialog);
          views = ViewFrames(client);
          return views.size() == 4 && ShowsTexts(client, views[0], every);
        },
        seconds(90));
    ASSERT_EQ(views.size(), 4u) << "the views' frames at the start size";
    for (const SeriesText& t : kSeriesTexts)
      EXPECT_TRUE(FindDrawnText(client, views[0], t.text, kTextFace, kTextHeight))
          << "\"" << t.text << "\" does not show in the large volume view";
  }
  const int fromX = dialog->OuterRight() - 3, fromY = dialog->OuterBottom() - 2;
  desktop().Drag(fromX, fromY, dialog->x + 200, dialog->y + 200, 30);
  std::optional<Desktop::Window> small;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        small = desktop().Refresh(dialog->id);
        return small && small->width < dialog->width && small->height < dialog->height;
      },
      seconds(10)))
      << "the corner drag did not make the window smaller";
  desktop().Move(small->x + 4, small->OuterBottom() + 20);
  // Drawn again at the new size: the views' pictures fill the canvas beside the panel, all four
  // framed, each with its name and the texts it always has room for (a busy workstation lays
  // them out and draws their texts a while after the drag).
  desktop().WaitUntil(
      [&] {
        small = desktop().Refresh(dialog->id);
        if (!small) return false;
        const QImage client = desktop().Grab(*small);
        const std::vector<QRect> views = ViewFrames(client);
        if (views.size() != 4) return false;
        for (std::size_t v = 0; v < views.size(); ++v)
          if (!ShowsTexts(client, views[v],
                          {{kViewNames[v], true}, kSeriesTexts[0], kSeriesTexts[5]}))
            return false;
        return true;
      },
      seconds(90));
  desktop().Settle(milliseconds(2000), seconds(90));
  small = desktop().Refresh(dialog->id);
  ASSERT_TRUE(small);
  std::printf("the %s dialog's least size: %d x %d\n", c.dialog, small->width, small->height);
  EXPECT_LE(small->width, c.width);
  EXPECT_LE(small->height, c.height);
  const std::string name = "least-size-mode" + std::to_string(c.mode);
  desktop().SaveScreenshot(name);
  const QImage client = desktop().Grab(*small);
  // The canvas twice as large, for the eye.
  Desktop::SaveImage(client.copy(0, 0, client.width() * 2 / 3, client.height())
                         .scaled(client.width() * 4 / 3, client.height() * 2),
                     name + "-canvas");
  EXPECT_TRUE(
      Rendered(client.copy(8, 8, client.width() / 4, client.height() / 2 - 16), "the volume view"));
  const std::vector<QRect> views = ViewFrames(client);
  ASSERT_EQ(views.size(), 4u) << "the views' frames at the least size";
  for (std::size_t v = 0; v < views.size(); ++v)
    CheckCornerTexts(client, views[v], kViewNames[v],
                     std::string(c.dialog) + ", " + kViewNames[v] + " view");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LeastSizeJourney,
    ::testing::Values(LeastCase{8, "marking", 569, 667}, LeastCase{0, "basic 3D", 521, 696},
                      LeastCase{3, "coronary CTA", 521, 696}, LeastCase{2, "dental", 521, 682},
                      LeastCase{5, "multi-modal", 597, 698}, LeastCase{6, "skin-graft", 581, 648},
                      LeastCase{7, "orthopedic", 521, 600}),
    [](const ::testing::TestParamInfo<LeastCase>& info) {
      return "Mode" + std::to_string(info.param.mode);
    });

}  // namespace
}  // namespace vx::test::journey

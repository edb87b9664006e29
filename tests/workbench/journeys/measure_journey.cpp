// Measuring a known distance in the 2D viewer as a user does: the workbench on its demo study, the
// CT series opened by a double click on its thumbnail, "直线" and a drag between the centres of two
// image pixels, then a zoom step ("缩放") and a second line into the head. Each caption is read off
// the screen glyph by glyph and must be within 0.1 mm of the pixel distance times the pixel
// spacing of the series' files (read with DCMTK).
//
// Where the image's pixels lie on the screen the journey finds out itself: with air shown grey
// ("肺") and "点测" (which samples nearest) each pixel shows as a block of its own grey, and the
// block edges along the rows and columns give the screen pixels per image pixel; the blocks'
// greys matched against the files' pixels through the same window tell which frame and which
// pixels they are.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QImage>
#include <QRect>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Tool bar buttons by their left edge in units: "缩放", "表", "直线", "点测".
constexpr int kZoomButton = 25, kPresetsButton = 73, kLineButton = 196, kPixelTestButton = 559;
// The preset list dropped below "表": rows of 20 pixels, "肺" (1500 / -700, which shows air
// grey) the fifth and "脑" (85 / 40, which shows air black) the first.
constexpr int kPresetRow = 20, kLungPreset = 4, kBrainPreset = 0;

constexpr char kDigits[] = "0123456789. m";
// The caption shows tenths of a millimetre.
constexpr double kCaptionTolerance = 0.1;

// A tool bar button's centre on the screen.
QPoint ToolButton(const Desktop::Window& w, int left) {
  return {w.x + kViewerLeft + int((left + 12) * kViewerUnitX),
          w.y + kViewerTop + kToolBarHeight / 2};
}
// The viewer's picture below its tool bar (clear of the bar's lower border), on the screen.
QRect PictureArea(const Desktop::Window& w) {
  const int top = kViewerTop + kToolBarHeight + 14;
  return {w.x + kListLeft, w.y + top, kListRight - kListLeft, kListBottom - top};
}

// What a file of the series says: pixel spacing (row spacing, column spacing), matrix and the
// pixels in Hounsfield units, row by row.
struct SeriesGeometry {
  double rowSpacing = 0.0, columnSpacing = 0.0;
  int rows = 0, columns = 0;
  std::vector<double> hu;
  double At(int column, int row) const { return hu[std::size_t(row) * columns + column]; }
};
std::optional<SeriesGeometry> ReadGeometry(const std::string& path) {
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad()) return std::nullopt;
  DcmDataset* d = file.getDataset();
  SeriesGeometry g;
  Uint16 rows = 0, columns = 0;
  if (d->findAndGetFloat64(DCM_PixelSpacing, g.rowSpacing, 0).bad() ||
      d->findAndGetFloat64(DCM_PixelSpacing, g.columnSpacing, 1).bad() ||
      d->findAndGetUint16(DCM_Rows, rows).bad() || d->findAndGetUint16(DCM_Columns, columns).bad())
    return std::nullopt;
  g.rows = rows;
  g.columns = columns;
  const Uint16* stored = nullptr;
  unsigned long count = 0;
  Float64 slope = 1.0, intercept = 0.0;
  d->findAndGetFloat64(DCM_RescaleSlope, slope);
  d->findAndGetFloat64(DCM_RescaleIntercept, intercept);
  Uint16 signedPixels = 0;
  d->findAndGetUint16(DCM_PixelRepresentation, signedPixels);
  if (d->findAndGetUint16Array(DCM_PixelData, stored, &count).bad() ||
      count < std::size_t(rows) * columns)
    return std::nullopt;
  for (std::size_t i = 0; i < std::size_t(rows) * columns; ++i)
    g.hu.push_back((signedPixels ? double(Sint16(stored[i])) : double(stored[i])) * slope +
                   intercept);
  return g;
}

// One screen axis of the shown image: pixel i covers screen coordinates [origin + i * step,
// origin + (i + 1) * step).
struct Axis {
  double origin = 0.0, step = 0.0;
  int first = 0, count = 0;  // the pixels shown: first ... first + count - 1
  double Centre(int i) const { return origin + (i + 0.5) * step; }
};
struct Grid {
  Axis x, y;
  QRect image;  // the image's lit rectangle on the screen, clipped by the picture area
  int frame = -1;
};

int Grey(QRgb p) { return (qRed(p) + qGreen(p) + qBlue(p)) / 3; }

// The longest run of the picture's columns (or rows) of which more than `share` of the pixels
// across `area` are not black: first and last.
std::pair<int, int> LitRange(const QImage& screen, const QRect& area, bool columns, double share) {
  const int lines = columns ? area.width() : area.height();
  const int across = columns ? area.height() : area.width();
  int best = -1, bestLength = 0, start = -1;
  for (int l = 0; l <= lines; ++l) {
    int lit = 0;
    for (int a = 0; a < across && l < lines; ++a) {
      const QPoint p = columns ? QPoint(area.left() + l, area.top() + a)
                               : QPoint(area.left() + a, area.top() + l);
      lit += Grey(screen.pixel(p)) > 24;
    }
    if (l < lines && lit > share * across) {
      if (start < 0) start = l;
    } else if (start >= 0) {
      if (l - start > bestLength) {
        bestLength = l - start;
        best = start;
      }
      start = -1;
    }
  }
  const int base = columns ? area.left() : area.top();
  if (best < 0) return {-1, -1};
  return {base + best, base + best + bestLength - 1};
}

// The edges between the blocks of a picture drawn with nearest sampling, along one axis of
// `image` (the lit screen rectangle): the screen lines where the grey of many rows (or columns)
// changes from the line before. Each block's noise differs from its neighbour's, so every edge
// shows on a good share of the lines across; the picture between edges never changes. The lit
// rectangle's ends count as edges when the blocks they end are whole (the image's own edges; a
// block cut by the picture's border is narrower). Gives the screen place of the first block's
// edge, the blocks' width and their count (origin, step, count of an Axis whose first pixel is 0
// for now).
std::optional<Axis> BlockAxis(const QImage& screen, const QRect& image, bool alongX,
                              std::string* why) {
  const int from = alongX ? image.left() : image.top();
  const int to = alongX ? image.right() : image.bottom();
  // Across the middle of the image only: the viewer's corner texts lie over its margins.
  const int acrossStart = alongX ? image.top() : image.left();
  const int acrossLength = alongX ? image.height() : image.width();
  const int acrossFrom = acrossStart + acrossLength / 8;
  const int acrossTo = acrossStart + acrossLength * 7 / 8;
  std::vector<int> edges;
  for (int l = from + 1; l <= to; ++l) {
    int changed = 0;
    for (int a = acrossFrom; a <= acrossTo; ++a) {
      const QPoint p = alongX ? QPoint(l, a) : QPoint(a, l);
      const QPoint q = alongX ? QPoint(l - 1, a) : QPoint(a, l - 1);
      changed += Grey(screen.pixel(p)) != Grey(screen.pixel(q));
    }
    if (changed > (acrossTo - acrossFrom) / 8) edges.push_back(l);
  }
  if (edges.size() < 8) {
    *why = "too few block edges (" + std::to_string(edges.size()) + ")";
    return std::nullopt;
  }
  // No edge is missing: the blocks between the first and the last edge are as wide as each
  // other to within one screen pixel.
  const double rough = double(edges.back() - edges.front()) / double(edges.size() - 1);
  const auto regular = [&](int gap) { return gap >= std::floor(rough) && gap <= std::ceil(rough); };
  for (std::size_t k = 1; k < edges.size(); ++k) {
    if (!regular(edges[k] - edges[k - 1])) {
      *why = "blocks of " + std::to_string(edges[k] - edges[k - 1]) +
             " screen pixels among blocks of " + std::to_string(rough) + " (edge at " +
             std::to_string(edges[k]) + ")";
      return std::nullopt;
    }
  }
  if (regular(edges.front() - from)) edges.insert(edges.begin(), from);
  if (regular(to + 1 - edges.back())) edges.push_back(to + 1);
  // Least squares through (k, edge k). A block edge falls on the first whole screen pixel past
  // the true edge: half a pixel later on average.
  const double n = double(edges.size());
  double sk = 0, se = 0, skk = 0, ske = 0;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    sk += double(k);
    se += edges[k];
    skk += double(k) * double(k);
    ske += double(k) * edges[k];
  }
  Axis axis;
  axis.step = (n * ske - sk * se) / (n * skk - sk * sk);
  axis.origin = (se - axis.step * sk) / n - 0.5;
  axis.count = int(edges.size()) - 1;
  return axis;
}

// The window "肺" as the test computes it: width 1500 around -700, linear, 0 ... 255.
double LungGrey(double hu) { return std::clamp((hu + 700.0 + 750.0) / 1500.0 * 255.0, 0.0, 255.0); }

// Which of the series' frames the blocks show and which of its pixels they are: the frame and
// the first pixel along each axis whose values, through the lung window, match the greys of the
// blocks' centres best. The frame's index, or -1.
int MatchPixels(const QImage& screen, const std::vector<SeriesGeometry>& frames, Axis& x, Axis& y,
                std::string* why) {
  const auto cost = [&](const SeriesGeometry& g, int fx, int fy) {
    double sum = 0.0;
    int n = 0;
    for (int by = 1; by + 1 < y.count; by += 2)
      for (int bx = 1; bx + 1 < x.count; bx += 2) {
        const QPoint at(int(x.origin + (bx + 0.5) * x.step), int(y.origin + (by + 0.5) * y.step));
        sum += std::abs(Grey(screen.pixel(at)) - LungGrey(g.At(fx + bx, fy + by)));
        ++n;
      }
    return sum / std::max(1, n);
  };
  double best = 1e18, second = 1e18;
  int bestFrame = -1, bestX = 0, bestY = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const SeriesGeometry& g = frames[f];
    double frameBest = 1e18, frameSecond = 1e18;
    int frameX = 0, frameY = 0;
    for (int fy = 0; fy + y.count <= g.rows; ++fy)
      for (int fx = 0; fx + x.count <= g.columns; ++fx) {
        const double c = cost(g, fx, fy);
        if (c < frameBest) {
          frameSecond = frameBest;
          frameBest = c;
          frameX = fx;
          frameY = fy;
        } else if (c < frameSecond) {
          frameSecond = c;
        }
      }
    if (frameBest < best) {
      best = frameBest;
      second = frameSecond;
      bestFrame = int(f);
      bestX = frameX;
      bestY = frameY;
    }
  }
  // A match is off by rounding, a grey level at most; a pixel further along the head's outline
  // (76 against 255) is off by more on average.
  if (bestFrame < 0 || best > 2.0 || second < best + 0.5) {
    *why = "the blocks match no place of the series' pixels (mean grey error " +
           std::to_string(best) + ", next " + std::to_string(second) + ")";
    return -1;
  }
  x.first = bestX;
  y.first = bestY;
  x.origin -= bestX * x.step;
  y.origin -= bestY * y.step;
  return bestFrame;
}

// The image's place on the screen from a picture in which the whole image is lit (air grey in
// the lung window) and drawn with nearest sampling, and the frame it shows (an index into
// `frames`).
std::optional<Grid> FindGrid(const QImage& screen, const QRect& area,
                             const std::vector<SeriesGeometry>& frames, std::string* why) {
  const auto [left, right] = LitRange(screen, area, true, 0.4);
  const auto [top, bottom] = LitRange(screen, area, false, 0.4);
  if (left < 0 || top < 0) {
    *why = "no lit image in the picture";
    return std::nullopt;
  }
  Grid grid;
  grid.image = QRect(QPoint(left, top), QPoint(right, bottom));
  const std::string place = " in the lit rectangle " + std::to_string(left) + "," +
                            std::to_string(top) + " - " + std::to_string(right) + "," +
                            std::to_string(bottom);
  std::optional<Axis> x = BlockAxis(screen, grid.image, true, why);
  if (!x) {
    *why += " across" + place;
    return std::nullopt;
  }
  std::optional<Axis> y = BlockAxis(screen, grid.image, false, why);
  if (!y) {
    *why += " down" + place;
    return std::nullopt;
  }
  grid.frame = MatchPixels(screen, frames, *x, *y, why);
  if (grid.frame < 0) return std::nullopt;
  grid.x = *x;
  grid.y = *y;
  return grid;
}

// The pixel of `axis` a `fraction` of the way across the image's lit range `from`..`to`, or one
// near it whose centre lies closer to a whole screen pixel, so that a pointer put there is on the
// pixel's centre.
int ExactPixel(const Axis& axis, int from, int to, double fraction) {
  const int target = int(std::floor((from + fraction * (to - from) - axis.origin) / axis.step));
  int best = target;
  double off = 1.0;
  for (int i = target - 6; i <= target + 6; ++i) {
    const double c = axis.Centre(i);
    const double d = std::abs(c - std::round(c));
    if (d < off) {
      off = d;
      best = i;
    }
  }
  return best;
}
QPoint ExactPixel(const Grid& grid, double fx, double fy) {
  return {ExactPixel(grid.x, grid.image.left(), grid.image.right(), fx),
          ExactPixel(grid.y, grid.image.top(), grid.image.bottom(), fy)};
}
QPoint OnScreen(const Grid& grid, QPoint pixel) {
  return {int(std::lround(grid.x.Centre(pixel.x()))), int(std::lround(grid.y.Centre(pixel.y())))};
}

// Gives every file of the series `spacing` ("row\\column") as its pixel spacing, written back
// with DCMTK in the file's own transfer syntax.
bool SetPixelSpacing(const std::string& path, const std::string& spacing) {
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad()) return false;
  DcmDataset* d = file.getDataset();
  // Large values are read from the file when first used: all of them in before it is rewritten.
  if (d->loadAllDataIntoMemory().bad()) return false;
  if (d->putAndInsertString(DCM_PixelSpacing, spacing.c_str()).bad()) return false;
  return file.saveFile(path.c_str(), d->getOriginalXfer()).good();
}

// The series measured: the demo CT as written, or with its pixels made taller than wide (rows
// 1.5 times as far apart as columns), so that a length along x and one along y need each their
// own spacing.
struct SpacingCase {
  const char* name;
  const char* spacing;  // "row\column" written into every file, or nullptr
};
constexpr SpacingCase kSpacingCases[] = {
    {"demo", nullptr},
    {"taller", "2.16\\1.44"},
};

class MeasureJourney : public JourneyTest, public ::testing::WithParamInterface<SpacingCase> {
 protected:
  // The workbench on the demo study with the CT series open in the viewer.
  std::optional<Workbench> ViewerOnDemoStudy(const DemoStudy& study) {
    std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), study.exchangeFile);
    if (!wb) return std::nullopt;
    const Desktop::Window& w = wb->window;
    const QRect list(w.x + kListLeft, w.y + kListTop, kListRight - kListLeft,
                     kListBottom - kListTop);
    if (!desktop().WaitUntil([&] { return CountColours(desktop().Grab().copy(list), 128) >= 32; },
                             seconds(40))) {
      ADD_FAILURE() << "the series list shows no thumbnails";
      return std::nullopt;
    }
    desktop().Settle(milliseconds(500), seconds(20));
    const QImage before = desktop().Grab().copy(list);
    desktop().DoubleClick(w.x + kFirstThumbX, w.y + kFirstThumbY);
    if (!desktop().WaitUntil(
            [&] {
              const QImage now = desktop().Grab();
              return now.copy(list) != before && CountColours(now.copy(PictureArea(w)), 64) >= 16;
            },
            seconds(30))) {
      ADD_FAILURE() << "no 2D viewer after a double click on the first thumbnail";
      return std::nullopt;
    }
    desktop().Settle(milliseconds(400), seconds(20));
    return wb;
  }

  void Click(QPoint p) { desktop().Click(p.x(), p.y()); }

  // "表" and a preset of its list; waits until the picture changed.
  void ChoosePreset(const Desktop::Window& w, int row) {
    const QImage before = desktop().Grab().copy(PictureArea(w));
    const QPoint presets = ToolButton(w, kPresetsButton);
    if (!DropPresetList(desktop(), presets.x(), presets.y())) return;
    Click({presets.x() - int(12 * kViewerUnitX) + 30,
           w.y + kViewerTop + kToolBarHeight + 10 + row * kPresetRow});
    desktop().WaitUntil([&] { return desktop().Grab().copy(PictureArea(w)) != before; },
                        seconds(10));
    desktop().Settle();
  }

  // Where the image's pixels are: air shown grey ("肺"), "点测" for nearest sampling, the picture
  // read, the pixel test closed and air black again ("脑"), so captions over air show on black.
  std::optional<Grid> Calibrate(const Desktop::Window& w, const std::vector<SeriesGeometry>& frames,
                                const std::string& shot) {
    ChoosePreset(w, kLungPreset);
    const std::vector<Desktop::Window> before = desktop().Windows();
    Click(ToolButton(w, kPixelTestButton));
    std::optional<Desktop::Window> test = desktop().WaitForNewWindow(before, seconds(10));
    if (!test) {
      ADD_FAILURE() << "\"点测\" opened no pixel test";
      return std::nullopt;
    }
    desktop().Settle(milliseconds(400), seconds(10));
    // The pixel test shows over the picture: dragged by its title to the foot of the screen, out
    // of the way, as a user would.
    test = desktop().Refresh(test->id);
    if (!test) {
      ADD_FAILURE() << "the pixel test went away";
      return std::nullopt;
    }
    const QPoint title(test->x + 80, test->y - std::max(4, test->frameTop / 2));
    Stroke(title, {title.x(), desktop().Height() - 6}, 12);
    desktop().Settle(milliseconds(400), seconds(10));
    test = desktop().Refresh(test->id);
    if (!test || test->OuterTop() <= PictureArea(w).bottom()) {
      ADD_FAILURE() << "the pixel test could not be moved off the picture";
      return std::nullopt;
    }
    desktop().SaveScreenshot(shot);
    const QImage screen = desktop().Grab();
    std::string why;
    std::optional<Grid> grid = FindGrid(screen, PictureArea(w), frames, &why);
    if (!grid) {
      Desktop::SaveImage(screen.copy(PictureArea(w)), shot + "-unread");
      ADD_FAILURE() << "the image's pixels were not found on the screen: " << why;
    }
    desktop().Key("alt+F4");
    if (!desktop().WaitUntil(
            [&] {
              const std::optional<Desktop::Window> now = desktop().Refresh(test->id);
              return !now || !now->viewable;
            },
            seconds(10)))
      ADD_FAILURE() << "the pixel test did not close";
    desktop().Settle();
    ChoosePreset(w, kBrainPreset);
    return grid;
  }

  // A press, moves to `to` and a release, resting at both ends as a hand does: no end is lost
  // while a frame renders.
  void Stroke(QPoint from, QPoint to, int steps = 24) {
    Desktop& d = desktop();
    d.Move(from.x() - 3, from.y());
    d.Move(from.x(), from.y());
    d.Settle(milliseconds(100), seconds(3));
    d.Press();
    for (int k = 1; k <= steps; ++k)
      d.Move(from.x() + (to.x() - from.x()) * k / steps,
             from.y() + (to.y() - from.y()) * k / steps);
    d.Settle(milliseconds(100), seconds(3));
    d.Release();
  }

  // The length caption at a line's right end (its top-left corner at the end), once it shows
  // whole; read against `ground` (the screen before the line) where it is not black.
  std::optional<ReadText> LengthCaption(QPoint end, const QImage* ground = nullptr) {
    const QRect area(end.x() - 4, end.y() - 4, 12, 12);
    std::optional<ReadText> read;
    const auto whole = [&] {
      read = ReadCaption(desktop().Grab(), area, "L: ", kDigits, " mm", 14, kViewerCaption, ground);
      return read && read->text.size() > 6 &&
             read->text.compare(read->text.size() - 3, 3, " mm") == 0;
    };
    desktop().WaitUntil(whole, seconds(10));
    desktop().Settle();
    if (!whole()) return std::nullopt;
    return read;
  }

  // "直线" and a stroke from image pixel a to image pixel b (column, row); the caption read and
  // checked against the pixel distance times the spacing.
  std::optional<ReadText> MeasureLine(const Desktop::Window& w, const Grid& grid,
                                      const SeriesGeometry& g, QPoint a, QPoint b,
                                      const std::string& shot) {
    const QPoint from = OnScreen(grid, a), to = OnScreen(grid, b);
    // The pointer goes to whole screen pixels: so near the pixels' centres that the length it
    // covers differs from theirs by a few hundredths of a millimetre at most.
    for (const double c :
         {grid.x.Centre(a.x()), grid.x.Centre(b.x()), grid.y.Centre(a.y()), grid.y.Centre(b.y())})
      EXPECT_LT(std::abs(c - std::round(c)), 0.1) << "no whole screen pixel near a pixel centre";
    Click(ToolButton(w, kLineButton));
    desktop().Move(PictureArea(w).left() + 8, PictureArea(w).bottom() - 8);
    desktop().Settle();
    const QImage ground = desktop().Grab();
    Stroke(from, to);
    // The pointer leaves the line, so nothing of it shows hovered.
    desktop().Move(PictureArea(w).left() + 8, PictureArea(w).bottom() - 8);
    const QPoint end = from.x() > to.x() ? from : to;
    std::optional<ReadText> caption = LengthCaption(end, &ground);
    const double dx = double(b.x() - a.x()) * g.columnSpacing;
    const double dy = double(b.y() - a.y()) * g.rowSpacing;
    const double expected = std::hypot(dx, dy);
    if (!caption) {
      ADD_FAILURE() << "no whole length caption at the line's end " << end.x() << "," << end.y();
      return std::nullopt;
    }
    // The caption and what lies around it, four times as large, to look at.
    const QRect around(caption->at - QPoint(40, 24), QSize(200, 64));
    Desktop::SaveImage(desktop().Grab().copy(around).scaled(around.size() * 4), shot + "-caption");
    const double shown = NumberAfter(caption->text, "L: ");
    EXPECT_NEAR(shown, expected, kCaptionTolerance)
        << "\"" << caption->text << "\" for pixels (" << a.x() << "," << a.y() << ") to (" << b.x()
        << "," << b.y() << ") at screen (" << from.x() << "," << from.y() << ") to (" << to.x()
        << "," << to.y() << ")";
    RecordProperty("caption_" + std::to_string(a.x()) + "_" + std::to_string(a.y()),
                   caption->text + " expected " + std::to_string(expected));
    desktop().SaveScreenshot(shot);
    return caption;
  }
};

TEST_P(MeasureJourney, TheLineCaptionGivesThePixelDistanceTimesTheSpacing) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 48, 160);
  ASSERT_TRUE(study);
  // The CT series' files, as DCMTK reads them.
  std::vector<SeriesGeometry> frames;
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "CT/IM%04d.dcm", i);
    if (!std::filesystem::exists(study->folder + name)) break;
    if (GetParam().spacing != nullptr) {
      ASSERT_TRUE(SetPixelSpacing(study->folder + name, GetParam().spacing)) << name;
    }
    const std::optional<SeriesGeometry> frame = ReadGeometry(study->folder + name);
    ASSERT_TRUE(frame) << name << " has no pixel spacing, matrix or pixels";
    frames.push_back(*frame);
  }
  ASSERT_FALSE(frames.empty());
  const std::string shot = std::string("workbench-measure-") + GetParam().name;
  std::optional<Workbench> wb = ViewerOnDemoStudy(*study);
  ASSERT_TRUE(wb);
  const Desktop::Window& w = wb->window;
  desktop().SaveScreenshot(shot + "-viewer");

  std::optional<Grid> grid = Calibrate(w, frames, shot + "-pixels");
  ASSERT_TRUE(grid);
  // The frame shown; its spacing is the one to measure with.
  const std::vector<SeriesGeometry> shown{frames[std::size_t(grid->frame)]};
  const SeriesGeometry* g = &shown.front();
  RecordProperty("frame_shown", grid->frame + 1);
  // The whole frame shows, its outer rows and columns too.
  EXPECT_EQ(grid->x.first, 0);
  EXPECT_EQ(grid->x.count, g->columns);
  EXPECT_EQ(grid->y.first, 0);
  EXPECT_EQ(grid->y.count, g->rows);
  // Pixels show at their true proportions: a block as many times wider than high as the column
  // spacing is to the row spacing (square pixels as squares).
  EXPECT_NEAR(grid->x.step / grid->y.step, g->columnSpacing / g->rowSpacing, 0.01)
      << grid->x.step << " x " << grid->y.step << " screen pixels per image pixel";
  RecordProperty("screen_pixels_per_image_pixel", std::to_string(grid->x.step));

  // A line across the right half, from lower left to upper right; its caption lands over air.
  const QPoint a = ExactPixel(*grid, 0.45, 0.55), b = ExactPixel(*grid, 0.85, 0.25);
  std::optional<ReadText> first = MeasureLine(w, *grid, *g, a, b, shot + "-line");
  ASSERT_TRUE(first);

  // A zoom step: "缩放" and a short drag upwards. The new scale is read again from the screen.
  Click(ToolButton(w, kZoomButton));
  desktop().Settle();
  const QPoint zoomAt = PictureArea(w).center();
  desktop().Move(zoomAt.x(), zoomAt.y());
  desktop().Press();
  for (int k = 1; k <= 4; ++k) {
    desktop().Move(zoomAt.x(), zoomAt.y() - k);
    desktop().Settle(milliseconds(100), seconds(3));
  }
  desktop().Release();
  desktop().Settle();
  std::optional<Grid> zoomed = Calibrate(w, shown, shot + "-zoomed-pixels");
  ASSERT_TRUE(zoomed);
  EXPECT_GT(zoomed->x.step, grid->x.step * 1.02) << "the zoom step did not enlarge the picture";
  RecordProperty("zoomed_screen_pixels_per_image_pixel", std::to_string(zoomed->x.step));

  // The first line keeps its caption, at its end's new place.
  {
    std::optional<ReadText> again = LengthCaption(OnScreen(*zoomed, b));
    ASSERT_TRUE(again) << "the first line's caption is not at its end after the zoom step";
    EXPECT_EQ(again->text, first->text);
  }
  // A second line at the new scale, from the air below left of the head into the head: its
  // caption lies over the brain and the skull.
  const QPoint c = ExactPixel(*zoomed, 0.30, 0.78), e = ExactPixel(*zoomed, 0.48, 0.62);
  MeasureLine(w, *zoomed, *g, c, e, shot + "-zoomed-line");
}

INSTANTIATE_TEST_SUITE_P(Spacings, MeasureJourney, ::testing::ValuesIn(kSpacingCases),
                         [](const ::testing::TestParamInfo<SpacingCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vx::test::journey

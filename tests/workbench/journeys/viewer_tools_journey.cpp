// The 2D viewer's marking, pixel test and capture as a user reaches them: the workbench on the
// demo study (marking allowed), the CT series opened by a double click on its thumbnail.
// - "标定" then "涂抹": a quick drag, whose few pointer events lie far apart, paints one
//   unbroken line; a limit outline drawn with "折线" turns from orange to green with "反向".
// - "点测": a grid side too large to draw ("23171") is refused with a message, and the workbench
//   goes on running.
// - "截图": a name typed as cap2.jpg survives the scope and form radios, the split rows are gone
//   for the current image's DICOM files, and the file written is a JPEG under that very name;
//   the current series' DICOM files exported into the remembered folder by two patients' series
//   of the same file names, one workbench after the other: both patients' files are there.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QImageReader>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Tool bar buttons by their left edge in units: "截图", "标定", "点测".
constexpr int kCaptureButton = 392, kSignButton = 535, kPixelTestButton = 559;

std::pair<int, int> ToolButton(const Desktop::Window& w, int left) {
  return {w.x + kViewerLeft + int((left + 12) * kViewerUnitX),
          w.y + kViewerTop + kToolBarHeight / 2};
}

// A dialog's point by its dialog units, from the size its client area shows them at.
struct Units {
  const Desktop::Window& window;
  double width, height;  // the dialog's size in units
  std::pair<int, int> operator()(double x, double y) const {
    return {window.x + int(x * window.width / width + 0.5),
            window.y + int(y * window.height / height + 0.5)};
  }
};

int CountExactly(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  return n;
}

class ViewerToolsJourney : public JourneyTest {
 protected:
  // The workbench on a small demo study with the CT series open in the viewer.
  std::optional<Workbench> OpenViewer() {
    std::optional<DemoStudy> study = MakeDemoStudy(suite(), 24, 128);
    if (!study) return {};
    return OpenViewer(*study);
  }
  // The same on a study of the test's.
  std::optional<Workbench> OpenViewer(const DemoStudy& study) {
    if (!Suite::WriteIni(suite().SharedIni(), "Voxamo", "EnableSignDialog", "1")) return {};
    std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), study.exchangeFile);
    if (!wb) return {};
    const Desktop::Window& w = wb->window;
    QImage before;
    desktop().WaitUntil(
        [&] {
          before = desktop().Grab(w);
          return CountColours(before.copy(kListLeft, kListTop, 240, 200), 64) >= 16;
        },
        seconds(40));
    desktop().Settle(milliseconds(500), seconds(20));
    before = desktop().Grab(w);
    desktop().DoubleClick(w.x + kFirstThumbX, w.y + kFirstThumbY);
    if (!desktop().WaitUntil([&] { return DifferingPixels(desktop().Grab(w), before) > 5000; },
                             seconds(30))) {
      ADD_FAILURE() << "a double click on the first thumbnail opened no viewer";
      return {};
    }
    desktop().Settle(milliseconds(400), seconds(20));
    return wb;
  }

  // The viewer's picture below its tool bar, in screen coordinates.
  QRect Picture(const Desktop::Window& w) const {
    const int top = kViewerTop + kToolBarHeight + 6;
    return QRect(w.x + kListLeft, w.y + top, kListRight - kListLeft, kListBottom - top);
  }

  // Clicks a tool bar button and waits for the window it opens.
  std::optional<Desktop::Window> OpenFromToolBar(const Desktop::Window& w, int button) {
    const std::vector<Desktop::Window> before = desktop().Windows();
    const auto [x, y] = ToolButton(w, button);
    desktop().Click(x, y);
    std::optional<Desktop::Window> opened = desktop().WaitForNewWindow(before, seconds(15));
    if (!opened) return {};
    desktop().Settle(milliseconds(300), seconds(5));
    return desktop().Refresh(opened->id);
  }

  // The viewer opened and "标定" clicked: the workbench and the marking panel it shows.
  std::optional<std::pair<Workbench, Desktop::Window>> OpenMarkingPanel() {
    std::optional<Workbench> wb = OpenViewer();
    if (!wb) {
      ADD_FAILURE() << "no viewer";
      return std::nullopt;
    }
    std::optional<Desktop::Window> panel = OpenFromToolBar(wb->window, kSignButton);
    if (!panel) {
      ADD_FAILURE() << "\"标定\" showed no marking panel";
      return std::nullopt;
    }
    return std::pair{*wb, *panel};
  }

  void ClickAt(std::pair<int, int> p) {
    desktop().Click(p.first, p.second);
    desktop().Settle(milliseconds(200), seconds(5));
  }
};

TEST_F(ViewerToolsJourney, AQuickPencilStrokeIsOneLineAndTheInvertedLimitShowsGreen) {
  const std::optional<std::pair<Workbench, Desktop::Window>> opened = OpenMarkingPanel();
  ASSERT_TRUE(opened);
  const Desktop::Window& w = opened->first.window;
  const std::optional<Desktop::Window> panel = opened->second;
  // The panel's 102 x 475 units: "涂抹" at (35, 303), "折线" at (35, 233), "反向" at (2, 248),
  // each 31 x 13.
  const Units panelAt{*panel, 102.0, 475.0};
  const QRect picture = Picture(w);
  const QImage unmarked = desktop().Grab().copy(picture);

  // A 200-pixel stroke in four moves, as a quick hand makes it.
  ClickAt(panelAt(35 + 15.5, 303 + 6.5));
  const int y = picture.top() + picture.height() / 3;
  const int x0 = picture.left() + picture.width() / 4, x1 = x0 + 200;
  desktop().Drag(x0, y, x1, y, 4, 1);
  QImage marked;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        marked = desktop().Grab().copy(picture);
        return marked != unmarked;
      },
      seconds(10)))
      << "the stroke painted no mark";
  desktop().Settle();
  marked = desktop().Grab().copy(picture);
  desktop().SaveScreenshot("viewer-tools-pencil-stroke");
  // Along the stroke, every pixel but a few at its ends shows the mark.
  int painted = 0;
  const int row = y - picture.top();
  for (int x = x0 + 4; x <= x1 - 4; ++x)
    painted += marked.pixel(x - picture.left(), row) != unmarked.pixel(x - picture.left(), row);
  EXPECT_GE(painted, (x1 - x0 - 8) * 95 / 100)
      << "the stroke left gaps: " << painted << " of " << x1 - x0 - 7 << " pixels marked";

  // A limit outline with "折线": three clicks and a right click close it.
  constexpr QRgb kOrange = qRgb(235, 97, 0), kGreen = qRgb(81, 204, 15);
  ClickAt(panelAt(35 + 15.5, 233 + 6.5));
  const int ly = picture.top() + picture.height() * 2 / 3;
  const int lx = picture.left() + picture.width() / 4;
  ClickAt({lx, ly - 60});
  ClickAt({lx + 160, ly - 60});
  ClickAt({lx + 160, ly + 60});
  desktop().Click(lx, ly + 60, 3);
  // The pointer off the picture, so no hover marks stay on the outline.
  desktop().Move(panel->x + panel->width / 2, panel->y + panel->height - 4);
  QImage limited;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        limited = desktop().Grab().copy(picture);
        return CountExactly(limited, kOrange) > 40;
      },
      seconds(10)))
      << "no orange limit outline";
  desktop().Settle();
  limited = desktop().Grab().copy(picture);
  desktop().SaveScreenshot("viewer-tools-limit-outline");
  EXPECT_EQ(CountExactly(limited, kGreen), 0);

  ClickAt(panelAt(2 + 15.5, 248 + 6.5));
  QImage inverted;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        inverted = desktop().Grab().copy(picture);
        return CountExactly(inverted, kGreen) > 40;
      },
      seconds(10)))
      << "after \"反向\" the limit outline is not green";
  desktop().SaveScreenshot("viewer-tools-limit-inverted");
  EXPECT_EQ(CountExactly(inverted, kOrange), 0) << "the outline is still orange in places";
}

// The brush size typed into the marking panel: once the edit ends (Enter, or a click on "涂抹"),
// the edit shows the size in effect, and the brush paints with it. "2147483648" is the largest
// brush, shown as "999" is; "abc" is the one-pixel brush, shown as "1" is.
TEST_F(ViewerToolsJourney, ABrushSizeBeyondItsRangeShowsAndPaintsTheSizeInEffect) {
  const std::optional<std::pair<Workbench, Desktop::Window>> opened = OpenMarkingPanel();
  ASSERT_TRUE(opened);
  const Desktop::Window& w = opened->first.window;
  const std::optional<Desktop::Window> panel = opened->second;
  // The panel's 102 x 475 units: the brush size's edit at (68, 303) 15 x 12, "涂抹" at
  // (35, 303) 31 x 13.
  const Units panelAt{*panel, 102.0, 475.0};
  const auto [editLeft, editTop] = panelAt(68, 303);
  const auto [editRight, editBottom] = panelAt(68 + 15, 303 + 12);
  const QRect edit(QPoint(editLeft, editTop), QPoint(editRight - 1, editBottom - 1));
  const auto pencil = panelAt(35 + 15.5, 303 + 6.5);
  // Types into the edit and ends the edit with `end` ("pencil": a click on "涂抹"), the pointer
  // then off the panel.
  auto type = [&](const std::string& text, const std::string& end) {
    ClickAt(panelAt(68 + 7.5, 303 + 6));
    desktop().Key("ctrl+a");
    if (text.empty())
      desktop().Key("BackSpace");
    else
      desktop().Type(text);
    if (end == "pencil")
      ClickAt(pencil);
    else
      desktop().Key(end);
    desktop().Move(panel->x + panel->width / 2, panel->y + panel->height - 4);
    desktop().Settle();
  };
  auto grab = [&] { return desktop().Grab().copy(edit); };
  // Whether the edit shows what `shown` pictures: the same glyphs inside its frame, scrolled by a
  // pixel or two as the edit may keep a short text; a caret that blinks in it shows at times.
  auto same = [](const QImage& a, const QImage& b) {
    constexpr int kFrame = 3, kScroll = 2;
    for (int dx = -kScroll; dx <= kScroll; ++dx) {
      bool equal = true;
      for (int y = kFrame; equal && y < a.height() - kFrame; ++y)
        for (int x = kFrame + kScroll; equal && x < a.width() - kFrame - kScroll; ++x)
          equal = (a.pixel(x + dx, y) & 0xFFFFFF) == (b.pixel(x, y) & 0xFFFFFF);
      if (equal) return true;
    }
    return false;
  };
  auto shows = [&](const QImage& shown) {
    return desktop().WaitUntil([&] { return same(grab(), shown); }, seconds(5));
  };
  // What the edit shows for 1 and for 999, with the focus kept (Enter) or gone (a click).
  type("1", "Return");
  const QImage one = grab();
  type("999", "Return");
  const QImage most = grab();
  ASSERT_FALSE(shows(one)) << "the edit shows 1 and 999 alike";
  type("999", "pencil");
  const QImage mostLeft = grab();

  type("2147483648", "pencil");
  desktop().SaveScreenshot("viewer-tools-brush-size-too-large");
  EXPECT_TRUE(shows(mostLeft)) << "after 2147483648 the edit does not show 999";
  type("1e308", "Return");
  EXPECT_TRUE(shows(most)) << "after 1e308 the edit does not show 999";

  // One click with the pencil paints the brush: the 999-pixel one covers the whole frame.
  const QRect picture = Picture(w);
  const QImage unmarked = desktop().Grab().copy(picture);
  ClickAt(pencil);
  desktop().Click(picture.center().x(), picture.center().y());
  QImage marked;
  desktop().WaitUntil(
      [&] {
        marked = desktop().Grab().copy(picture);
        return ChangedPixels(unmarked, marked) > 0;
      },
      seconds(10));
  desktop().Settle();
  marked = desktop().Grab().copy(picture);
  desktop().SaveScreenshot("viewer-tools-brush-size-painted");
  // The 128 x 128 frame fills at least a quarter of the picture.
  EXPECT_GT(ChangedShare(unmarked, marked, 8), 0.25)
      << "the click painted " << ChangedPixels(unmarked, marked, 8) << " pixels";

  for (const char* text : {"abc", "", "-5"}) {
    type(text, "Return");
    EXPECT_TRUE(shows(one)) << "after \"" << text << "\" the edit does not show 1";
  }
  desktop().SaveScreenshot("viewer-tools-brush-size-not-a-number");
}

TEST_F(ViewerToolsJourney, APixelTestGridTooLargeIsRefusedAndTheWorkbenchGoesOn) {
  std::optional<Workbench> wb = OpenViewer();
  ASSERT_TRUE(wb);
  std::optional<Desktop::Window> test = OpenFromToolBar(wb->window, kPixelTestButton);
  ASSERT_TRUE(test) << "\"点测\" showed no pixel test";
  // 480 x 386 units: the side's edit at (75, 332) 30 x 12, "更改" at (109, 331) 34 x 14.
  const Units at{*test, 480.0, 386.0};
  const auto edit = at(75 + 15, 332 + 6);
  desktop().Click(edit.first, edit.second);
  desktop().Key("ctrl+a");
  desktop().Type("23171");
  const std::vector<Desktop::Window> before = desktop().Windows();
  const auto apply = at(109 + 17, 331 + 7);
  desktop().Click(apply.first, apply.second);
  std::optional<Desktop::Window> box = desktop().WaitForNewWindow(before, seconds(10));
  desktop().Settle();
  desktop().SaveScreenshot("viewer-tools-pixel-test-refused");
  ASSERT_TRUE(box) << "no message about the grid side; the workbench "
                   << (suite().Running(wb->pid) ? "still runs" : "ended") << "\n"
                   << suite().Logs();
  EXPECT_TRUE(suite().Running(wb->pid));
  desktop().Key("Return");
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        const std::optional<Desktop::Window> now = desktop().Refresh(box->id);
        return !now || !now->viewable;
      },
      seconds(10)));
  // The workbench and its pixel test are still there, and still answer: a side that fits.
  desktop().Click(edit.first, edit.second);
  desktop().Key("ctrl+a");
  desktop().Type("9");
  const QImage grid = desktop().Grab(*test);
  desktop().Click(apply.first, apply.second);
  desktop().Settle();
  EXPECT_TRUE(suite().Running(wb->pid));
  std::optional<Desktop::Window> still = desktop().Refresh(test->id);
  ASSERT_TRUE(still && still->viewable);
  (void)grid;
}

TEST_F(ViewerToolsJourney, AScreenshotTypedAsJpgIsAJpegOfThatName) {
  std::optional<Workbench> wb = OpenViewer();
  ASSERT_TRUE(wb);
  std::optional<Desktop::Window> dialog = OpenFromToolBar(wb->window, kCaptureButton);
  ASSERT_TRUE(dialog) << "\"截图\" showed no save dialog";
  // 246 x 138 units. Radios 10 x 10: "当前图像" (10, 24), "当前序列" (72, 24), "屏幕截图"
  // (10, 40), "图像另存( DCM )" (158, 40); "保存于：" edit (40, 96) 176 x 12; "确认" (132, 116).
  const Units at{*dialog, 246.0, 138.0};
  desktop().SaveScreenshot("viewer-tools-save-dialog");
  // The screenshot form for the current image, whatever was chosen last.
  ClickAt(at(10 + 5, 24 + 5));
  ClickAt(at(10 + 5, 40 + 5));
  const std::string folder = suite().Home() + "shots/";
  const std::string typed = folder + "cap2.jpg";
  const auto edit = at(40 + 88, 96 + 6);
  desktop().Click(edit.first, edit.second);
  desktop().Key("ctrl+a");
  desktop().Type(typed);
  // Through a folder choice and back: the typed name stays.
  ClickAt(at(72 + 5, 24 + 5));
  ClickAt(at(10 + 5, 24 + 5));
  // DICOM files of the current image: no split rows, not half of one.
  ClickAt(at(158 + 5, 40 + 5));
  // The split rows' band (y 57 to 89 units) holds nothing but the dialog's background, once the
  // dialog has answered the choice (waited for).
  const auto [bandLeft, bandTop] = at(4, 57);
  const auto [bandRight, bandBottom] = at(242, 89);
  QImage band;
  desktop().WaitUntil(
      [&] {
        band = desktop().Grab(*dialog).copy(bandLeft - dialog->x, bandTop - dialog->y,
                                            bandRight - bandLeft, bandBottom - bandTop);
        return NonBackgroundShare(band) < 0.01;
      },
      seconds(10));
  desktop().SaveScreenshot("viewer-tools-save-dialog-image-dcm");
  EXPECT_LT(NonBackgroundShare(band), 0.01) << "split controls show for the current image";
  ClickAt(at(10 + 5, 40 + 5));
  ClickAt(at(132 + 26, 116 + 7));

  std::string head;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        std::ifstream in(typed, std::ios::binary);
        head.assign(4, '\0');
        return in.read(head.data(), 4) && head.size() == 4;
      },
      seconds(15)))
      << typed << " was not written\n"
      << suite().Logs();
  desktop().SaveScreenshot("viewer-tools-captured");
  EXPECT_FALSE(std::ifstream(typed + ".bmp").good()) << "written as .jpg.bmp";
  ASSERT_EQ(head.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(head[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(head[1]), 0xD8);
  EXPECT_EQ(static_cast<unsigned char>(head[2]), 0xFF);
  desktop().Settle();
  QImageReader reader(QString::fromStdString(typed));
  reader.setDecideFormatFromContent(true);
  EXPECT_EQ(reader.format(), "jpeg");
  const QImage shot = reader.read();
  ASSERT_FALSE(shot.isNull());
  EXPECT_GE(CountColours(shot, 64), 16) << "the JPEG shows no picture";
}

// "截图" with "当前序列" and "图像另存( DCM )" into the remembered folder: one patient's CT series,
// then, in a workbench started again, another patient's series of the very same file names. The
// second export writes all its files beside the first one's, which stay as they were.
TEST_F(ViewerToolsJourney, TwoPatientsSeriesOfTheSameFileNamesAreBothExported) {
  namespace fs = std::filesystem;
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 4, 64);
  ASSERT_TRUE(study);
  std::vector<std::string> ct;
  for (const auto& e : fs::directory_iterator(study->folder + "CT")) ct.push_back(e.path());
  ASSERT_FALSE(ct.empty());
  const std::string folder = suite().Home() + "exported/";
  // The files of the folder that hold `patient`'s name.
  const auto holding = [&](const std::string& patient) {
    int n = 0;
    if (fs::is_directory(folder))
      for (const auto& e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        n += bytes.find(patient) != std::string::npos;
      }
    return n;
  };
  const int files = static_cast<int>(ct.size());
  // "截图", the series' DICOM files, into the folder typed (empty: the one proposed), "确认".
  const auto exportSeries = [&](const Workbench& wb, const std::string& typed) {
    std::optional<Desktop::Window> dialog = OpenFromToolBar(wb.window, kCaptureButton);
    ASSERT_TRUE(dialog) << "\"截图\" showed no save dialog";
    const Units at{*dialog, 246.0, 138.0};
    ClickAt(at(72 + 5, 24 + 5));
    ClickAt(at(158 + 5, 40 + 5));
    if (!typed.empty()) {
      const auto edit = at(40 + 88, 96 + 6);
      desktop().Click(edit.first, edit.second);
      desktop().Key("ctrl+a");
      desktop().Type(typed);
    }
    desktop().SaveScreenshot("viewer-tools-export-series");
    ClickAt(at(132 + 26, 116 + 7));
  };

  std::optional<Workbench> wb = OpenViewer(*study);
  ASSERT_TRUE(wb);
  ASSERT_NO_FATAL_FAILURE(exportSeries(*wb, folder));
  ASSERT_TRUE(desktop().WaitUntil([&] { return holding("王^小明") == files; }, seconds(20)))
      << "the first patient's series was not exported: " << holding("王^小明");
  desktop().Key("alt+F4");
  ASSERT_EQ(suite().WaitExit(wb->pid, seconds(60)), 0) << "the workbench did not close";

  // The second patient: the same files, the same names, another patient's name.
  std::vector<std::string> args = {"-nb", "-m", "(0010,0010)=PAT^BRAVO"};
  args.insert(args.end(), ct.begin(), ct.end());
  ASSERT_EQ(suite().Run("/usr/bin/dcmodify", args, seconds(120)), 0) << suite().Logs();
  wb = OpenViewer(*study);
  ASSERT_TRUE(wb);
  ASSERT_NO_FATAL_FAILURE(exportSeries(*wb, ""));
  EXPECT_TRUE(desktop().WaitUntil([&] { return holding("PAT^BRAVO") == files; }, seconds(20)))
      << "the second patient's files were not written: " << holding("PAT^BRAVO") << " of " << files;
  EXPECT_EQ(holding("王^小明"), files) << "the first patient's files changed";
  desktop().SaveScreenshot("viewer-tools-exported-twice");
}

}  // namespace
}  // namespace vx::test::journey

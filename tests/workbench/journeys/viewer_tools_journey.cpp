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
// - Saving onto a small disk that is full (a 2 MB tmpfs of the test's own) and at names that are
//   links: the marks' "导出..." asks about the pair's two files, keeps an earlier pair whole when
//   the new one does not fit and says which file failed and why; a link at a name is replaced,
//   its target untouched. The same for "截图" over an earlier picture and at a link.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QImageReader>

#include "tests/support/dicom_files.h"
#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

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

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A small disk of the test's own: a 2 MB tmpfs at `folder`, in a mount namespace that this
// thread and the programs it starts share and nothing else sees. Empty when it cannot be had,
// else the folder.
std::string SmallDisk(const std::string& folder, std::string* problem) {
  std::filesystem::create_directories(folder);
  if (::unshare(CLONE_NEWNS) != 0) {
    *problem = std::string("no mount namespace: ") + std::strerror(errno);
    return {};
  }
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0777") != 0) {
    *problem = std::string("no tmpfs: ") + std::strerror(errno);
    return {};
  }
  return folder;
}

// Fills the disk holding `folder` until fewer than `free` bytes are left.
bool FillUpTo(const std::string& folder, std::uintmax_t free) {
  std::error_code ec;
  const std::uintmax_t now = std::filesystem::space(folder, ec).available;
  if (ec) return false;
  if (now <= free) return true;
  std::ofstream filler(folder + "filler", std::ios::binary);
  const std::string block(static_cast<std::size_t>(now - free), 'f');
  filler.write(block.data(), static_cast<std::streamsize>(block.size()));
  filler.close();
  return std::filesystem::space(folder, ec).available < free;
}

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

  // The next window the workbench opens after `before` (a file dialog, a message box).
  std::optional<Desktop::Window> NextWindow(const std::vector<Desktop::Window>& before) {
    std::optional<Desktop::Window> opened = desktop().WaitForNewWindow(before, seconds(20));
    if (opened) desktop().Settle(milliseconds(300), seconds(5));
    return opened;
  }

  // Whether the message box shows `text` (a line of it, in the dialogs' font); the box then
  // answered with Return (its first button) and gone.
  bool AnswerBox(const Desktop::Window& box, const std::string& text,
                 const std::string& screenshot) {
    const QRect area(box.x, box.y, box.width, box.height);
    const bool shown = desktop().WaitUntil(
        [&] { return FindDialogText(desktop().Grab(), area, text).has_value(); }, seconds(10));
    desktop().SaveScreenshot(screenshot);
    desktop().Key("Return");
    desktop().WaitUntil(
        [&] {
          const std::optional<Desktop::Window> now = desktop().Refresh(box.id);
          return !now || !now->viewable;
        },
        seconds(10));
    desktop().Settle(milliseconds(300), seconds(5));
    return shown;
  }

  // "导出..." on the marking panel, `path` typed into the save dialog; the windows before the
  // dialog closed, for the next box to be told apart.
  std::vector<Desktop::Window> ExportMarksTo(const Desktop::Window& panel,
                                             const std::string& path) {
    const Units panelAt{panel, 102.0, 475.0};
    const std::vector<Desktop::Window> before = desktop().Windows();
    const auto button = panelAt(2 + 24, 463 + 6);
    desktop().Click(button.first, button.second);
    std::optional<Desktop::Window> dialog = NextWindow(before);
    EXPECT_TRUE(dialog) << "\"导出...\" opened no save dialog";
    desktop().Key("ctrl+a");
    desktop().Type(path);
    const std::vector<Desktop::Window> open = desktop().Windows();
    desktop().Key("Return");
    if (dialog)
      desktop().WaitUntil(
          [&] {
            const std::optional<Desktop::Window> now = desktop().Refresh(dialog->id);
            return !now || !now->viewable;
          },
          seconds(10));
    return open;
  }

  // "截图" of the current image into `path`, typed into the capture dialog's edit.
  std::vector<Desktop::Window> CaptureTo(const Desktop::Window& main, const std::string& path) {
    std::optional<Desktop::Window> dialog = OpenFromToolBar(main, kCaptureButton);
    EXPECT_TRUE(dialog) << "\"截图\" showed no save dialog";
    if (!dialog) return desktop().Windows();
    // 246 x 138 units: "当前图像" (10, 24), "屏幕截图" (10, 40), the path (40, 96) 176 x 12,
    // "确认" (132, 116) 52 x 14.
    const Units at{*dialog, 246.0, 138.0};
    ClickAt(at(10 + 5, 24 + 5));
    ClickAt(at(10 + 5, 40 + 5));
    const auto edit = at(40 + 88, 96 + 6);
    desktop().Click(edit.first, edit.second);
    desktop().Key("ctrl+a");
    desktop().Type(path);
    const std::vector<Desktop::Window> before = desktop().Windows();
    ClickAt(at(132 + 26, 116 + 7));
    return before;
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
    return desktop().WaitUntil([&] { return same(grab(), shown); }, seconds(30));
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

// The pixel test's colour list saved as a user saves it: an empty list is said and opens no
// dialog; a name typed without ".vxCL" that another list holds is asked about by its whole name
// and "no" keeps that list; a folder that cannot hold the file is said.
TEST_F(ViewerToolsJourney, AColourListSaveAsksBeforeReplacingAndSaysAFailure) {
  std::optional<Workbench> wb = OpenViewer();
  ASSERT_TRUE(wb);
  std::optional<Desktop::Window> test = OpenFromToolBar(wb->window, kPixelTestButton);
  ASSERT_TRUE(test) << "\"点测\" showed no pixel test";
  const std::string folder = suite().Home() + "colours/";
  std::filesystem::create_directories(folder);
  const std::string kept = "[Voxamo]\nPixelColorList_0=5,1,2,3\n";
  std::ofstream(folder + "keep.vxCL", std::ios::binary) << kept;
  std::ofstream(folder + "plain", std::ios::binary) << "a file, not a folder";
  // 480 x 386 units: "RAW值" edit (183, 313) 44 x 12, "值+颜色 添至列表" (297, 312) 82 x 14,
  // "颜色导出" (297, 331) 44 x 14.
  const Units at{*test, 480.0, 386.0};
  const auto save = at(297 + 22, 331 + 7);
  auto clickForWindow = [&](std::pair<int, int> point) {
    const std::vector<Desktop::Window> before = desktop().Windows();
    desktop().Click(point.first, point.second);
    return WaitForTitledWindow(desktop(), before, wb->pid, seconds(20));
  };
  auto typeForWindow = [&](const std::string& name) {
    const std::vector<Desktop::Window> before = desktop().Windows();
    desktop().Key("ctrl+a");
    desktop().Type(name);
    desktop().Key("Return");
    return WaitForTitledWindow(desktop(), before, wb->pid, seconds(20));
  };
  auto showing = [&](std::optional<Desktop::Window>& w, const std::string& text) {
    return desktop().WaitUntil(
        [&] {
          w = desktop().Refresh(w->id);
          return w && WindowShowsText(desktop(), *w, text);
        },
        seconds(20));
  };
  auto closed = [&](const Desktop::Window& w) {
    return desktop().WaitUntil(
        [&] {
          const std::optional<Desktop::Window> now = desktop().Refresh(w.id);
          return !now || !now->viewable;
        },
        seconds(10));
  };

  // Nothing in the list: said, no dialog.
  std::optional<Desktop::Window> told = clickForWindow(save);
  ASSERT_TRUE(told) << "saving an empty colour list said nothing";
  EXPECT_TRUE(showing(told, "颜色列表为空")) << "the message is not about the empty list";
  desktop().SaveScreenshot("pixel-test-colours-empty");
  desktop().Key("Return");
  ASSERT_TRUE(closed(*told));

  // One value in the list, then saved as "keep" where keep.vxCL is another's.
  const auto raw = at(183 + 22, 313 + 6);
  desktop().Click(raw.first, raw.second);
  desktop().Key("ctrl+a");
  desktop().Type("100");
  desktop().Click(at(297 + 41, 312 + 7).first, at(297 + 41, 312 + 7).second);
  std::optional<Desktop::Window> dialog = clickForWindow(save);
  ASSERT_TRUE(dialog) << "颜色导出 opened no save dialog";
  std::optional<Desktop::Window> question = typeForWindow(folder + "keep");
  ASSERT_TRUE(question) << "no question before keep.vxCL is replaced";
  EXPECT_TRUE(showing(question, "keep.vxCL")) << "the question does not name keep.vxCL";
  desktop().SaveScreenshot("pixel-test-colours-question");
  desktop().Key("Return");  // no, the question's default
  ASSERT_TRUE(closed(*question));
  EXPECT_EQ(ReadAll(folder + "keep.vxCL"), kept);

  // A folder that is a file: the save dialog closes and the failure is said.
  told = typeForWindow(folder + "plain/keep");
  ASSERT_TRUE(told) << "a failed colour list was not said";
  EXPECT_TRUE(showing(told, "无法保存")) << "the message does not say the list was not saved";
  desktop().SaveScreenshot("pixel-test-colours-failure");
  desktop().Key("Return");
  ASSERT_TRUE(closed(*told));
  EXPECT_EQ(ReadAll(folder + "keep.vxCL"), kept);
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

// Marks saved over an earlier pair on a full disk, then at a name that is a link.
TEST_F(ViewerToolsJourney, MarksSavedOnAFullDiskKeepTheEarlierPairAndSayWhichFileFailed) {
  std::string problem;
  const std::string disk = SmallDisk(suite().Home() + "small/", &problem);
  if (disk.empty()) GTEST_SKIP() << problem;
  // An earlier pair of six 128 x 128 slices, and a report a link will point at.
  const std::string oldImage(352 + 6 * 128 * 128 * 2, 'i'), oldSign(352 + 6 * 128 * 128, 's');
  std::ofstream(disk + "pair.dicm.nii", std::ios::binary) << oldImage;
  std::ofstream(disk + "pair.sign.nii", std::ios::binary) << oldSign;
  std::ofstream(disk + "report.txt") << "a report";
  ASSERT_EQ(::symlink((disk + "report.txt").c_str(), (disk + "link.sign.nii").c_str()), 0);
  // The new pair of 24 slices: an image file of 786784 bytes and a sign file of 393568; room
  // for the sign file only.
  constexpr std::uintmax_t kImageBytes = 352 + 24 * 128 * 128 * 2,
                           kSignBytes = 352 + 24 * 128 * 128;
  ASSERT_TRUE(FillUpTo(disk, kImageBytes - 100000));

  const std::optional<std::pair<Workbench, Desktop::Window>> opened = OpenMarkingPanel();
  ASSERT_TRUE(opened);
  const Desktop::Window& panel = opened->second;

  // The two files that will be replaced are asked about, each by its name.
  std::vector<Desktop::Window> before = ExportMarksTo(panel, disk + "pair.nii");
  for (const char* name : {"pair.dicm.nii", "pair.sign.nii"}) {
    std::optional<Desktop::Window> question = NextWindow(before);
    ASSERT_TRUE(question) << "no question about " << name << "\n" << suite().Logs();
    before = desktop().Windows();
    EXPECT_TRUE(
        AnswerBox(*question, disk + name + " 已存在。", std::string("saving-marks-ask-") + name))
        << "the question does not name " << name;
  }
  std::optional<Desktop::Window> failure = NextWindow(before);
  ASSERT_TRUE(failure) << "the failed save said nothing\n" << suite().Logs();
  EXPECT_TRUE(AnswerBox(*failure, "无法保存 " + disk + "pair.dicm.nii：磁盘空间不足",
                        "saving-marks-disk-full"))
      << "the message does not name the image file and the full disk";
  EXPECT_EQ(ReadAll(disk + "pair.dicm.nii"), oldImage) << "the earlier image file was changed";
  EXPECT_EQ(ReadAll(disk + "pair.sign.nii"), oldSign) << "the earlier sign file was changed";
  for (const auto& entry : std::filesystem::directory_iterator(disk))
    EXPECT_NE(entry.path().extension(), ".lock") << entry.path();

  // With room again, at a name that is a link: the link is replaced by the sign file.
  std::filesystem::remove(disk + "filler");
  before = ExportMarksTo(panel, disk + "link.nii");
  std::optional<Desktop::Window> question = NextWindow(before);
  ASSERT_TRUE(question) << "no question about link.sign.nii";
  EXPECT_TRUE(AnswerBox(*question, disk + "link.sign.nii 已存在。", "saving-marks-ask-link"))
      << "the question does not name link.sign.nii";
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        std::error_code ec;
        return !IsLink(disk + "link.sign.nii") &&
               std::filesystem::file_size(disk + "link.sign.nii", ec) == kSignBytes &&
               std::filesystem::file_size(disk + "link.dicm.nii", ec) == kImageBytes;
      },
      seconds(20)))
      << suite().Logs();
  EXPECT_EQ(ReadAll(disk + "report.txt"), "a report");
  const std::string image = ReadAll(disk + "link.dicm.nii");
  ASSERT_GE(image.size(), 352u);
  EXPECT_EQ(image.substr(344, 4), std::string("n+1\0", 4));
}

// A screenshot over an earlier picture on a full disk, then at a name that is a link.
TEST_F(ViewerToolsJourney, AScreenshotOnAFullDiskKeepsTheEarlierPictureAndSaysSo) {
  std::string problem;
  const std::string disk = SmallDisk(suite().Home() + "small/", &problem);
  if (disk.empty()) GTEST_SKIP() << problem;
  std::ofstream(disk + "old.bmp", std::ios::binary) << "the old picture";
  ASSERT_TRUE(FillUpTo(disk, 50000));
  const std::string shots = suite().Home() + "shots/";
  std::filesystem::create_directories(shots);
  std::ofstream(shots + "report.txt") << "a report";
  ASSERT_EQ(::symlink((shots + "report.txt").c_str(), (shots + "shot.bmp").c_str()), 0);

  std::optional<Workbench> wb = OpenViewer();
  ASSERT_TRUE(wb);
  std::vector<Desktop::Window> before = CaptureTo(wb->window, disk + "old.bmp");
  std::optional<Desktop::Window> failure = NextWindow(before);
  ASSERT_TRUE(failure) << "the failed screenshot said nothing\n" << suite().Logs();
  EXPECT_TRUE(AnswerBox(*failure, "无法保存 " + disk + "old.bmp：磁盘空间不足",
                        "saving-screenshot-disk-full"))
      << "the message does not name old.bmp and the full disk";
  EXPECT_EQ(ReadAll(disk + "old.bmp"), "the old picture");
  EXPECT_FALSE(std::filesystem::exists(disk + "old.bmp.lock"));

  CaptureTo(wb->window, shots + "shot.bmp");
  EXPECT_TRUE(desktop().WaitUntil(
      [&] { return !IsLink(shots + "shot.bmp") && ReadAll(shots + "shot.bmp").size() > 54; },
      seconds(20)))
      << suite().Logs();
  EXPECT_EQ(ReadAll(shots + "report.txt"), "a report");
  EXPECT_EQ(ReadAll(shots + "shot.bmp").substr(0, 2), "BM");
}

// "截图" of the current image under the name the dialog proposes ("Voxamo_<second>"), where a
// picture of that very second is already there (another workbench's, into the same folder):
// that picture keeps its bytes, and this one is written under the next free name.
TEST_F(ViewerToolsJourney, AProposedScreenshotNameBesideAPictureOfTheSameSecond) {
  std::optional<Workbench> wb = OpenViewer();
  ASSERT_TRUE(wb);
  std::optional<Desktop::Window> dialog = OpenFromToolBar(wb->window, kCaptureButton);
  ASSERT_TRUE(dialog) << "\"截图\" showed no save dialog";
  const Units at{*dialog, 246.0, 138.0};
  // The screenshot form for the current image: the dialog proposes a file.
  ClickAt(at(10 + 5, 24 + 5));
  ClickAt(at(10 + 5, 40 + 5));
  const auto edit = at(40 + 88, 96 + 6);
  const std::optional<std::string> proposed = desktop().CopiedText([&] {
    desktop().Click(edit.first, edit.second);
    desktop().Key("ctrl+a");
    desktop().Key("ctrl+c");
  });
  ASSERT_TRUE(proposed && !proposed->empty()) << "no proposed name to read";
  const std::size_t dot = proposed->rfind('.');
  ASSERT_NE(dot, std::string::npos) << *proposed;
  ASSERT_NE(proposed->find("/Voxamo_"), std::string::npos) << *proposed;
  // The other workbench's picture of the same second, at the very name.
  const std::string theirs = "another workbench's picture of this second";
  {
    std::ofstream out(*proposed, std::ios::binary);
    out << theirs;
    ASSERT_TRUE(out.good()) << "cannot write " << *proposed;
  }
  const std::string next = proposed->substr(0, dot) + "(1)" + proposed->substr(dot);
  desktop().SaveScreenshot("viewer-tools-proposed-name");
  ClickAt(at(132 + 26, 116 + 7));

  QImage shot;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        shot = QImage(QString::fromStdString(next));
        return !shot.isNull();
      },
      seconds(20)))
      << next << " was not written\n"
      << suite().Logs();
  desktop().SaveScreenshot("viewer-tools-proposed-name-captured");
  // Compared whole, told in words: a picture written over it would print as megabytes.
  EXPECT_TRUE(ReadAll(*proposed) == theirs) << "the picture already at the name was written over";
  EXPECT_GE(CountColours(shot, 64), 16) << "the screenshot shows no picture";
}

// "截图" where no folder is kept proposes the user's pictures folder; the user cancels. That
// proposal was the program's, no choice of the user's: the folder another workbench saved meanwhile
// is the one the file keeps after this workbench closes, and so is the form.
TEST_F(ViewerToolsJourney, AFolderTheDialogProposedIsNotSavedOverAnotherWorkbenchsChoice) {
  const std::string ini = suite().SharedIni();
  ASSERT_TRUE(Suite::WriteIni(ini, "Voxamo", "SaveScreenshotMode", "1"));
  ASSERT_TRUE(Suite::WriteIni(ini, "Voxamo", "SaveScreenshotPath", ""));
  std::optional<Workbench> wb = OpenViewer();
  ASSERT_TRUE(wb);
  std::optional<Desktop::Window> dialog = OpenFromToolBar(wb->window, kCaptureButton);
  ASSERT_TRUE(dialog) << "\"截图\" showed no save dialog";
  const std::string theirs = suite().Home() + "shots of another workbench/";
  ASSERT_TRUE(Suite::WriteIni(ini, "Voxamo", "SaveScreenshotPath", theirs));
  desktop().Key("Escape");
  ASSERT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(dialog->id); }, seconds(15)))
      << "the save dialog stayed";
  desktop().Settle(milliseconds(300), seconds(5));
  desktop().Key("alt+F4");
  ASSERT_EQ(suite().WaitExit(wb->pid, seconds(60)), 0) << "the workbench did not close";
  EXPECT_EQ(Suite::ReadIni(ini, "Voxamo", "SaveScreenshotPath"), std::optional(theirs))
      << "the folder the dialog proposed was saved over the one another workbench chose";
  EXPECT_EQ(Suite::ReadIni(ini, "Voxamo", "SaveScreenshotMode"), std::optional<std::string>("1"));
}

// "截图" where no folder was ever chosen, confirmed as proposed: the picture of the patient lands
// in a folder of the user's own (here the data folder's pictures folder, no desktop naming one),
// which no other user may enter, and nothing in the program folder.
TEST_F(ViewerToolsJourney, AProposedScreenshotGoesToTheUsersOwnPicturesFolder) {
  namespace fs = std::filesystem;
  const std::string ini = suite().SharedIni();
  ASSERT_TRUE(Suite::WriteIni(ini, "Voxamo", "SaveScreenshotMode", "0"));
  ASSERT_TRUE(Suite::WriteIni(ini, "Voxamo", "SaveScreenType", "0"));
  ASSERT_TRUE(Suite::WriteIni(ini, "Voxamo", "SaveScreenshotPath", ""));
  const auto pictures = [&] {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(suite().ProgramFolder(), ec))
      if (e.path().filename().string().rfind("Voxamo_", 0) == 0) names.insert(e.path().string());
    return names;
  };
  const std::set<std::string> before = pictures();
  std::optional<Workbench> wb = OpenViewer();
  ASSERT_TRUE(wb);
  std::optional<Desktop::Window> dialog = OpenFromToolBar(wb->window, kCaptureButton);
  ASSERT_TRUE(dialog) << "\"截图\" showed no save dialog";
  desktop().Settle();
  desktop().SaveScreenshot("viewer-tools-proposed-pictures-folder");
  const Units at{*dialog, 246.0, 138.0};
  ClickAt(at(132 + 26, 116 + 7));
  const std::string own = suite().DataFolder() + "vxsuite/Pictures/";
  std::string written;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(own, ec))
          if (e.path().filename().string().rfind("Voxamo_", 0) == 0) written = e.path().string();
        return !written.empty() && !QImage(QString::fromStdString(written)).isNull();
      },
      seconds(20)))
      << "no screenshot in " << own << "\n"
      << suite().Logs();
  EXPECT_EQ(pictures(), before) << "a screenshot landed in the program folder";
  struct stat st {};
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A multi-frame file of six frames, its series exported as DICOM files by "截图": the folder
// holds the file once, whole, not once for every frame.
TEST_F(ViewerToolsJourney, AMultiFrameFileIsExportedOnce) {
  namespace fs = std::filesystem;
  const std::string folder = suite().DataFolder() + "multiframe/";
  fs::create_directories(folder);
  constexpr int kSide = 16, kFrames = 6;
  std::string pixels;
  for (int k = 0; k < kFrames; ++k)
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) pixels += static_cast<char>((x * 16 + y + k * 7) & 0xFF);
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  b += El(0x0008, 0x0060, "CS", "OT") + El(0x0010, 0x0010, "PN", "MULTI^FRAME");
  b += El(0x0010, 0x0020, "LO", "MF1");
  b += El(0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.9.7.80.1");
  b += El(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.9.7.80.2") + El(0x0020, 0x0013, "IS", "1");
  b += El(0x0020, 0x0032, "DS", "0\\0\\0") + El(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  b += Us(0x0028, 0x0002, 1) + El(0x0028, 0x0004, "CS", "MONOCHROME2");
  b += El(0x0028, 0x0008, "IS", std::to_string(kFrames));
  b += Us(0x0028, 0x0010, kSide) + Us(0x0028, 0x0011, kSide) + Us(0x0028, 0x0100, 8) +
       Us(0x0028, 0x0101, 8) + Us(0x0028, 0x0102, 7) + Us(0x0028, 0x0103, 0);
  b += El(0x0028, 0x1050, "DS", "128") + El(0x0028, 0x1051, "DS", "256");
  b += El(0x7FE0, 0x0010, "OB", pixels);
  WriteDicomFile(folder, "MF.dcm", b);
  const std::string exchange = folder + "exchange.ini";
  ASSERT_TRUE(WriteExchangeFile(exchange, folder, {"MF.dcm"}));
  std::optional<Workbench> wb = OpenViewer(DemoStudy{folder, exchange});
  ASSERT_TRUE(wb);

  // "截图", "当前序列" and "图像另存( DCM )" into a folder of its own, "确认".
  const std::string out = suite().Home() + "exported-frames/";
  std::optional<Desktop::Window> dialog = OpenFromToolBar(wb->window, kCaptureButton);
  ASSERT_TRUE(dialog) << "\"截图\" showed no save dialog";
  const Units at{*dialog, 246.0, 138.0};
  ClickAt(at(72 + 5, 24 + 5));
  ClickAt(at(158 + 5, 40 + 5));
  const auto edit = at(40 + 88, 96 + 6);
  desktop().Click(edit.first, edit.second);
  desktop().Key("ctrl+a");
  desktop().Type(out);
  desktop().SaveScreenshot("viewer-tools-export-frames");
  ClickAt(at(132 + 26, 116 + 7));
  const std::string whole = ReadAll(folder + "MF.dcm");
  ASSERT_TRUE(desktop().WaitUntil([&] { return ReadAll(out + "MF.dcm") == whole; }, seconds(20)))
      << "the file was not exported\n"
      << suite().Logs();
  // The export runs in the workbench's window: once "截图" opens its dialog again, it is over.
  std::optional<Desktop::Window> again = OpenFromToolBar(wb->window, kCaptureButton);
  ASSERT_TRUE(again) << "\"截图\" showed no save dialog after the export";
  desktop().Key("Escape");
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"MF.dcm"}) << "the file was written more than once";
}

}  // namespace
}  // namespace vx::test::journey

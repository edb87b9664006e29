// Two copies of the workbench run side by side for one user ([Voxamo] RunMore=1), each on a
// patient of its own: "高级应用" pressed in both at once starts in each a 3D workstation that names
// that copy's patient and shows its voxels, round after round; and when one copy closes, the
// other's "高级应用" still works.
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kSize = 64, kSlices = 24;
// The bar: these rows (horizontal) or columns (vertical) of every slice, bright in the middle of
// air.
constexpr int kBarFrom = 26, kBarTo = 37;
constexpr int kRounds = 3;

struct Patient {
  const char* name;
  const char* id;
  bool verticalBar;
};
constexpr Patient kAlpha{"PAT^ALPHA", "A-1", true};
constexpr Patient kBravo{"PAT^BRAVO", "B-2", false};

// A CT series of the patient, written with DCMTK: air with a bar of bone through every slice.
bool WriteSeries(const std::string& folder, const Patient& p, int number,
                 std::vector<std::string>* files) {
  const std::string study = "1.2.826.0.1.3680043.8.498.77." + std::to_string(number);
  const std::string series = study + ".1";
  std::vector<Sint16> pixels(std::size_t(kSize) * kSize, -1000);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const int across = p.verticalBar ? x : y;
      if (across >= kBarFrom && across <= kBarTo) pixels[std::size_t(y) * kSize + x] = 1500;
    }
  for (int i = 0; i < kSlices; ++i) {
    DcmFileFormat file;
    DcmDataset* d = file.getDataset();
    const std::string z = std::to_string(i);
    const std::pair<DcmTagKey, std::string> texts[] = {
        {DCM_SOPClassUID, UID_CTImageStorage},
        {DCM_SOPInstanceUID, series + "." + std::to_string(i + 1)},
        {DCM_StudyInstanceUID, study},
        {DCM_SeriesInstanceUID, series},
        {DCM_PatientName, p.name},
        {DCM_PatientID, p.id},
        {DCM_Modality, "CT"},
        {DCM_StudyDate, "20260101"},
        {DCM_StudyTime, "120000"},
        {DCM_SeriesNumber, "1"},
        {DCM_InstanceNumber, std::to_string(i + 1)},
        {DCM_ImagePositionPatient, "0\\0\\" + z},
        {DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0"},
        {DCM_SliceLocation, z},
        {DCM_SliceThickness, "1"},
        {DCM_PixelSpacing, "1\\1"},
        {DCM_PhotometricInterpretation, "MONOCHROME2"},
        {DCM_RescaleIntercept, "0"},
        {DCM_RescaleSlope, "1"},
        {DCM_WindowCenter, "40"},
        {DCM_WindowWidth, "400"},
    };
    for (const auto& [tag, value] : texts)
      if (d->putAndInsertString(tag, value.c_str()).bad()) return false;
    const std::pair<DcmTagKey, Uint16> numbers[] = {
        {DCM_SamplesPerPixel, 1},     {DCM_Rows, kSize},    {DCM_Columns, kSize},
        {DCM_BitsAllocated, 16},      {DCM_BitsStored, 16}, {DCM_HighBit, 15},
        {DCM_PixelRepresentation, 1},
    };
    for (const auto& [tag, value] : numbers)
      if (d->putAndInsertUint16(tag, value).bad()) return false;
    if (d->putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(pixels.data()),
                                   pixels.size())
            .bad())
      return false;
    const std::string name = "s" + std::to_string(i) + ".dcm";
    if (file.saveFile((folder + name).c_str(), EXS_LittleEndianExplicit).bad()) return false;
    files->push_back(name);
  }
  return true;
}

int ParentOf(int pid) {
  // Read plainly: a process that ends while it is read fails the read, which a stream would
  // throw for.
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buffer[1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (got <= 0) return -1;
  const std::string all(buffer, std::size_t(got));
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  int parent = -1;
  if (std::sscanf(all.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
  return parent;
}

// The processes `pid` started that are still there (zombies included).
std::set<int> ChildrenOf(int pid) {
  std::set<int> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    if (ParentOf(std::stoi(name)) == pid) out.insert(std::stoi(name));
  }
  return out;
}

// Which way the bright bar of the view runs, judged by the grey-white pixels in the middle half
// of the view (clear of the corner texts and edge letters): their extent is at least half as
// long again one way as the other. Empty when it is neither, or nothing is lit.
std::optional<bool> VerticalBarShown(const QImage& view) {
  const QRect middle(view.width() / 4, view.height() / 4, view.width() / 2, view.height() / 2);
  QRect lit;
  for (int y = middle.top(); y <= middle.bottom(); ++y)
    for (int x = middle.left(); x <= middle.right(); ++x) {
      const QRgb c = view.pixel(x, y);
      const int low = std::min({qRed(c), qGreen(c), qBlue(c)});
      const int high = std::max({qRed(c), qGreen(c), qBlue(c)});
      if (low > 150 && high - low < 40) lit |= QRect(x, y, 1, 1);
    }
  if (lit.isEmpty()) return std::nullopt;
  if (lit.height() * 2 >= lit.width() * 3) return true;
  if (lit.width() * 2 >= lit.height() * 3) return false;
  return std::nullopt;
}

class TwoCopiesJourney : public JourneyTest {
 protected:
  // Two main windows of 1150 pixels side by side.
  TwoCopiesJourney() { UseScreen(2460, 1080); }

  struct Copy {
    Patient patient;
    Workbench workbench;
  };

  // The workbench started on its patient's series, with the series chosen.
  std::optional<Copy> StartCopy(const Patient& p, int number) {
    const std::string folder = suite().DataFolder() + "patient" + std::to_string(number) + "/";
    std::filesystem::create_directories(folder);
    std::vector<std::string> files;
    if (!WriteSeries(folder, p, number, &files)) {
      ADD_FAILURE() << "the series of " << p.name << " could not be written";
      return std::nullopt;
    }
    const std::string exchange = folder + "exchange.ini";
    if (!WriteExchangeFile(exchange, folder, files)) return std::nullopt;
    std::optional<Workbench> wb = StartWorkbench(desktop(), suite(), exchange);
    if (!wb) return std::nullopt;
    return Copy{p, *wb};
  }

  // Drags the window by its caption strip (the top of its client area) so that its left edge is
  // at `left`, and waits until the window manager has put it there.
  bool MoveTo(Workbench& wb, int left) {
    desktop().WaitForWindowManager();
    if (std::optional<Desktop::Window> now = desktop().Refresh(wb.window.id)) wb.window = *now;
    const Desktop::Window w = wb.window;
    if (std::abs(w.OuterLeft() - left) <= 40) return true;  // near enough: no drag of a few pixels
    // Between the caption and the notice beside it: a blank stretch of the strip.
    const int y = w.y + 8;
    const int x = w.x + 300;
    // A click first brings the window forward, so the drag starts on a window that has focus.
    desktop().Click(x, y);
    desktop().Settle();
    desktop().Drag(x, y, x + left - w.OuterLeft(), y, 30);
    // The workbench hands the drag to the window manager once the pointer has gone a few pixels,
    // so the window stops short by those; it is there when it stands still from one look to the
    // next, each after the window manager has handled all input.
    std::optional<Desktop::Window> placed =
        desktop().WaitForFrameAt(w.id, left, w.OuterTop(), 40, seconds(30));
    desktop().WaitUntil(
        [&] {
          const std::optional<Desktop::Window> last = placed;
          placed = desktop().WaitForFrameAt(w.id, left, w.OuterTop(), 40, seconds(30));
          return !placed || (last && last->OuterLeft() == placed->OuterLeft() &&
                             last->OuterTop() == placed->OuterTop());
        },
        seconds(30));
    desktop().Settle();
    if (std::optional<Desktop::Window> now = desktop().Refresh(w.id)) wb.window = *now;
    if (!placed)
      ADD_FAILURE() << "the window at " << w.OuterLeft() << " was dragged to "
                    << wb.window.OuterLeft() << ", not " << left;
    return placed.has_value();
  }

  // Where the copy's "高级应用" is now: once the window manager has handled all input so far, the
  // workbench's window as it stands, with nothing over the button. Nothing (reported) when the
  // button stays covered.
  std::optional<std::pair<int, int>> AdvancedButtonNow(Copy& copy) {
    std::optional<std::pair<int, int>> place;
    desktop().WaitUntil(
        [&] {
          if (!desktop().WaitForWindowManager()) return false;
          const std::optional<Desktop::Window> now = desktop().Refresh(copy.workbench.window.id);
          if (!now) return false;
          copy.workbench.window = *now;
          const auto [x, y] = AdvancedButton(copy.workbench);
          if (!desktop().Uncovered(*now, QRect(x - 8, y - 8, 17, 17))) return false;
          place = {x, y};
          return true;
        },
        seconds(30));
    if (!place) {
      const auto [x, y] = AdvancedButton(copy.workbench);
      ADD_FAILURE() << "the \"高级应用\" of the copy on " << copy.patient.name
                    << " stays covered or gone: "
                    << desktop().WhatCovers(copy.workbench.window, QRect(x - 8, y - 8, 17, 17));
    }
    return place;
  }

  // Presses "高级应用" in each copy, one press right after the other, each where its button stands
  // now; then waits until each copy has answered, by starting a process (the workstation) or by
  // showing a window of its own (a message). A press that stays unanswered is repeated only when
  // the button no longer stands where it went (it fell beside the window); a window that took
  // the press is never pressed again, as a second press would start a second workstation.
  // False (reported) when a copy did not answer.
  bool PressAdvanced(const std::vector<Copy*>& copies) {
    struct Press {
      Copy* copy;
      std::set<int> children;         // the processes the copy had started before
      std::set<unsigned long> shown;  // its windows before
      std::pair<int, int> at;
    };
    std::vector<Press> presses;
    for (Copy* copy : copies) {
      const std::optional<std::pair<int, int>> at = AdvancedButtonNow(*copy);
      if (!at) return false;
      Press p{copy, ChildrenOf(copy->workbench.pid), {}, *at};
      for (const Desktop::Window& w : desktop().Windows())
        if (w.pid == copy->workbench.pid && w.viewable) p.shown.insert(w.id);
      presses.push_back(p);
    }
    for (const Press& p : presses) desktop().Click(p.at.first, p.at.second);
    auto answered = [&](const Press& p) {
      for (const int child : ChildrenOf(p.copy->workbench.pid))
        if (!p.children.count(child)) return true;
      for (const Desktop::Window& w : desktop().Windows())
        if (w.pid == p.copy->workbench.pid && w.viewable && !p.shown.count(w.id)) return true;
      return false;
    };
    for (Press& p : presses) {
      for (int attempt = 1;; ++attempt) {
        if (desktop().WaitUntil([&] { return answered(p); }, seconds(40))) break;
        const std::optional<std::pair<int, int>> now = AdvancedButtonNow(*p.copy);
        if (!now) return false;
        if (*now == p.at) {
          // The press went to the button: the copy is slow to answer it.
          if (desktop().WaitUntil([&] { return answered(p); }, seconds(80))) break;
        }
        if (*now == p.at || attempt == 3) {
          ADD_FAILURE() << "the copy on " << p.copy->patient.name << " did not answer \"高级应用\""
                        << " pressed at (" << p.at.first << ", " << p.at.second << ")";
          return false;
        }
        p.at = *now;
        desktop().Click(p.at.first, p.at.second);
      }
    }
    return true;
  }

  // The window of a workstation the copy started, once it names a patient.
  std::optional<Desktop::Window> WorkstationOf(const Copy& copy) {
    for (const Desktop::Window& w : desktop().Windows())
      if (w.viewable && w.pid > 0 && w.pid != copy.workbench.pid &&
          ParentOf(w.pid) == copy.workbench.pid && w.title.find("PAT^") != std::string::npos)
        return w;
    return std::nullopt;
  }

  // A point of the window's title bar (the window manager's frame) where that window shows on
  // top, from the middle outwards and clear of the buttons at its ends.
  std::optional<std::pair<int, int>> TitlePoint(const Desktop::Window& w) {
    const int y = w.y - std::max(w.frameTop, 10) / 2;
    for (int step = 0; step < w.width / 2 - 80; step += 20)
      for (const int x : {w.x + w.width / 2 - step, w.x + w.width / 2 + step})
        if (desktop().WindowAt(x, y) == w.id) return std::pair{x, y};
    return std::nullopt;
  }

  // The workstation's title names the copy's patient, and its transverse view shows the bar of
  // that patient's voxels. The view is judged where the window stands once the window manager has
  // handled all input, with nothing over it (a window in front is sent behind by a click on the
  // workstation's title bar), and once its picture stands still.
  void CheckOwnPatient(const Copy& copy, const Desktop::Window& dialog, const std::string& when) {
    SCOPED_TRACE(when + ", the workstation of the copy on " + copy.patient.name);
    Desktop::Window now = dialog;
    QRect part;
    QImage view, before;
    std::optional<bool> vertical;
    bool covered = false;
    desktop().WaitUntil(
        [&] {
          if (!desktop().WaitForWindowManager()) return false;
          if (std::optional<Desktop::Window> w = desktop().Refresh(dialog.id)) now = *w;
          const auto [cx, cy] = BasicViewCentre(now, 1);
          const int w = (now.width - kBasicPanelWidth - 4) / 2, h = (now.height - 8) / 2;
          part = QRect(cx - w / 2 + 4, cy - h / 2 + 4, w - 8, h - 8);
          covered = !desktop().Uncovered(now, part);
          if (covered) {
            if (const std::optional<std::pair<int, int>> title = TitlePoint(now))
              desktop().Click(title->first, title->second);
            before = QImage();
            return false;
          }
          view = desktop().Grab(part);
          const bool still = view == before;
          before = view;
          vertical = still ? VerticalBarShown(view) : std::nullopt;
          return vertical.has_value();
        },
        seconds(60));
    EXPECT_NE(now.title.find(copy.patient.name), std::string::npos)
        << "its title is \"" << now.title << "\"";
    if (!vertical || *vertical != copy.patient.verticalBar) {
      Desktop::SaveImage(view, "FAILED-two-copies-view-" + std::string(copy.patient.id));
      ADD_FAILURE() << "its transverse view at (" << part.x() << ", " << part.y() << ") "
                    << (covered ? "stays covered by " + desktop().WhatCovers(now, part)
                                : std::string("shows ") + (!vertical   ? "no bar"
                                                           : *vertical ? "a vertical bar"
                                                                       : "a horizontal bar"))
                    << ", the patient's has a "
                    << (copy.patient.verticalBar ? "vertical" : "horizontal") << " one";
    }
  }

  // Drags the window by its title bar so that its frame's left edge comes to `left`; the window
  // as the window manager then has put it, or nothing (reported).
  std::optional<Desktop::Window> DragTitleTo(const Desktop::Window& w, int left) {
    desktop().WaitForWindowManager();
    const std::optional<Desktop::Window> now = desktop().Refresh(w.id);
    if (!now) return std::nullopt;
    const std::optional<std::pair<int, int>> at = TitlePoint(*now);
    if (!at) {
      ADD_FAILURE() << "no part of the title bar of \"" << now->title << "\" shows: "
                    << desktop().WhatCovers(*now, QRect(now->x, now->OuterTop(), now->width,
                                                        std::max(now->frameTop, 1)));
      return std::nullopt;
    }
    const auto [x, y] = *at;
    desktop().Drag(x, y, x + left - now->OuterLeft(), y, 30);
    // The window manager holds a window back at the edges of the others by a few pixels.
    std::optional<Desktop::Window> placed =
        desktop().WaitForFrameAt(w.id, left, now->OuterTop(), 12, seconds(30));
    if (!placed) {
      const std::optional<Desktop::Window> there = desktop().Refresh(w.id);
      ADD_FAILURE() << "\"" << now->title << "\" dragged from " << now->OuterLeft() << " to "
                    << left << " stands at " << (there ? there->OuterLeft() : -1);
    }
    return placed;
  }

  // The workstations open at one place, one over the other: the one whose title bar shows goes
  // to the right edge of the screen and the other to the left edge, so that both show whole.
  bool SpreadApart(Desktop::Window& one, Desktop::Window& two) {
    desktop().WaitForWindowManager();
    for (Desktop::Window* w : {&one, &two})
      if (std::optional<Desktop::Window> now = desktop().Refresh(w->id)) *w = *now;
    Desktop::Window& first = TitlePoint(one) ? one : two;
    Desktop::Window& second = &first == &one ? two : one;
    const int right = desktop().Width() - (first.OuterRight() - first.OuterLeft()) - 10;
    std::optional<Desktop::Window> moved = DragTitleTo(first, right);
    if (!moved) return false;
    first = *moved;
    moved = DragTitleTo(second, 0);
    if (!moved) return false;
    second = *moved;
    return one.OuterRight() <= two.OuterLeft() || two.OuterRight() <= one.OuterLeft();
  }

  // Ends the workstations the copies started and waits until their windows are gone: the X
  // server has let go of them and the window manager has taken their frames off the screen.
  void EndWorkstations(const std::vector<Desktop::Window>& windows) {
    for (const Desktop::Window& w : windows) ::kill(w.pid, SIGTERM);
    EXPECT_TRUE(desktop().WaitUntil(
        [&] {
          return std::all_of(windows.begin(), windows.end(), [&](const Desktop::Window& w) {
            return ProcessEnded(w.pid) && !desktop().Refresh(w.id);
          });
        },
        seconds(30)))
        << "a workstation did not end";
    desktop().WaitForWindowManager();
    desktop().Settle();
  }
};

TEST_F(TwoCopiesJourney, EachCopyHandsItsOwnPatientToTheWorkstation) {
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "RunMore", "1"));
  ASSERT_TRUE(SetProductMode(suite(), 0));
  std::optional<Copy> a = StartCopy(kAlpha, 1);
  ASSERT_TRUE(a);
  std::optional<Copy> b = StartCopy(kBravo, 2);
  ASSERT_TRUE(b);
  ASSERT_NE(a->workbench.pid, b->workbench.pid);
  // The copy started last is on top: it goes to the right first, uncovering the other.
  ASSERT_TRUE(MoveTo(b->workbench, desktop().Width() - b->workbench.window.width - 40));
  ASSERT_TRUE(MoveTo(a->workbench, 0));
  ASSERT_LT(a->workbench.window.OuterRight(), b->workbench.window.OuterLeft());
  ASSERT_TRUE(ChooseFirstSeries(desktop(), a->workbench));
  ASSERT_TRUE(ChooseFirstSeries(desktop(), b->workbench));
  desktop().SaveScreenshot("two-copies-side-by-side");

  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Both at once: the second press follows the first as fast as a hand moves.
    ASSERT_TRUE(PressAdvanced({&*a, &*b}));
    std::map<const Copy*, Desktop::Window> shown;
    desktop().WaitUntil(
        [&] {
          for (const Copy* copy : {&*a, &*b})
            if (std::optional<Desktop::Window> w = WorkstationOf(*copy)) shown[copy] = *w;
          return shown.size() == 2;
        },
        seconds(120));
    ASSERT_EQ(shown.size(), 2u) << "not every copy started a workstation that names a patient";
    std::vector<Desktop::Window> workstations;
    for (const auto& [copy, dialog] : shown) workstations.push_back(dialog);
    desktop().Settle(milliseconds(500), seconds(20));
    EXPECT_TRUE(SpreadApart(shown[&*a], shown[&*b])) << "the workstations could not be put apart";
    for (auto& [copy, dialog] : shown)
      CheckOwnPatient(*copy, dialog, "round " + std::to_string(round));
    // The screen as it was judged: each workstation painted where it stands.
    desktop().SaveScreenshot("two-copies-round-" + std::to_string(round));
    EndWorkstations(workstations);
    if (HasFatalFailure()) return;
  }

  // The second copy closes as users close it; the first carries on with its own files.
  std::optional<Desktop::Window> bWindow;
  const bool bShows = desktop().WaitUntil(
      [&] {
        bWindow = desktop().WaitForWindowManager() ? desktop().Refresh(b->workbench.window.id)
                                                   : std::nullopt;
        return bWindow && desktop().WindowAt(bWindow->x + 300, bWindow->y + 8) == bWindow->id;
      },
      seconds(30));
  ASSERT_TRUE(bShows) << "the caption strip of the second copy stays covered: "
                      << (bWindow ? desktop().WhatCovers(
                                        *bWindow, QRect(bWindow->x + 300, bWindow->y + 8, 1, 1))
                                  : std::string("it is gone"));
  desktop().Click(bWindow->x + 300, bWindow->y + 8);
  desktop().Key("alt+F4");
  const int ended = suite().WaitExit(b->workbench.pid, seconds(60));
  ASSERT_NE(ended, -1) << "the second copy did not end";
  EXPECT_EQ(ended, 0);
  ASSERT_TRUE(PressAdvanced({&*a}));
  std::optional<Desktop::Window> dialog;
  std::optional<Desktop::Window> told;
  desktop().WaitUntil(
      [&] {
        dialog = WorkstationOf(*a);
        for (const Desktop::Window& w : desktop().Windows())
          if (w.viewable && w.pid == a->workbench.pid && w.id != a->workbench.window.id) told = w;
        return dialog.has_value() || told.has_value();
      },
      seconds(120));
  if (told && !dialog) desktop().SaveScreenshot("FAILED-two-copies-after-close");
  ASSERT_TRUE(dialog) << "after the other copy closed, \"高级应用\" started no workstation"
                      << (told ? " (the workbench showed \"" + told->title + "\")" : "");
  desktop().Settle(milliseconds(500), seconds(20));
  dialog = desktop().Refresh(dialog->id);
  ASSERT_TRUE(dialog);
  desktop().SaveScreenshot("two-copies-after-one-closed");
  CheckOwnPatient(*a, *dialog, "after the other copy closed");
  EndWorkstations({*dialog});
}

// Two workstations, one per copy, save screenshots into one folder: 截图 pressed in both at once
// proposes in each a name no file has (the same one within one second), and a name typed in both
// ("shot") is written by the first; the second is asked before it would replace the first's
// picture, and "no" keeps that picture as it was.
TEST_F(TwoCopiesJourney, TwoWorkstationsSavingScreenshotsKeepEachOthersPictures) {
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "RunMore", "1"));
  ASSERT_TRUE(SetProductMode(suite(), 0));
  std::optional<Copy> a = StartCopy(kAlpha, 1);
  ASSERT_TRUE(a);
  std::optional<Copy> b = StartCopy(kBravo, 2);
  ASSERT_TRUE(b);
  ASSERT_TRUE(MoveTo(b->workbench, desktop().Width() - b->workbench.window.width - 40));
  ASSERT_TRUE(MoveTo(a->workbench, 0));
  ASSERT_TRUE(ChooseFirstSeries(desktop(), a->workbench));
  ASSERT_TRUE(ChooseFirstSeries(desktop(), b->workbench));
  ASSERT_TRUE(PressAdvanced({&*a, &*b}));
  std::map<const Copy*, Desktop::Window> shown;
  desktop().WaitUntil(
      [&] {
        for (const Copy* copy : {&*a, &*b})
          if (std::optional<Desktop::Window> w = WorkstationOf(*copy)) shown[copy] = *w;
        return shown.size() == 2;
      },
      seconds(120));
  ASSERT_EQ(shown.size(), 2u) << "not every copy started a workstation that names a patient";
  desktop().Settle(milliseconds(500), seconds(20));
  ASSERT_TRUE(SpreadApart(shown[&*a], shown[&*b]));
  Desktop::Window& alpha = shown[&*a];
  Desktop::Window& bravo = shown[&*b];

  const std::string folder = suite().Home() + "shots/";
  std::filesystem::create_directories(folder);
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto saveDialogOf = [&](const Desktop::Window& w, const std::vector<Desktop::Window>& before) {
    return WaitForTitledWindow(desktop(), before, w.pid, seconds(30));
  };
  // 截图 in both, one press right after the other.
  const std::vector<Desktop::Window> before = desktop().Windows();
  const auto [ax, ay] = BasicPanelButton(alpha, "截图");
  const auto [bx, by] = BasicPanelButton(bravo, "截图");
  desktop().Click(ax, ay);
  desktop().Click(bx, by);
  std::optional<Desktop::Window> saveA = saveDialogOf(alpha, before);
  std::optional<Desktop::Window> saveB = saveDialogOf(bravo, before);
  ASSERT_TRUE(saveA && saveB) << "截图 did not open a save dialog in each workstation";
  desktop().Settle(milliseconds(300), seconds(10));
  desktop().SaveScreenshot("two-workstations-save-dialogs");
  // Each dialog in turn: its title bar clicked, the name typed, Return.
  auto typeInto = [&](const Desktop::Window& save, const std::string& name) {
    const std::vector<Desktop::Window> now = desktop().Windows();
    const std::optional<std::pair<int, int>> title = TitlePoint(save);
    if (title) desktop().Click(title->first, title->second);
    desktop().Key("ctrl+a");
    desktop().Type(name);
    desktop().Key("Return");
    return now;
  };
  typeInto(*saveA, folder + "shot");
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        return !desktop().Refresh(saveA->id) && read(folder + "shot.bmp").rfind("BM", 0) == 0;
      },
      seconds(30)))
      << "PAT^ALPHA's workstation wrote no shot.bmp";
  const std::string alphaPicture = read(folder + "shot.bmp");
  const std::vector<Desktop::Window> withB = typeInto(*saveB, folder + "shot");
  std::optional<Desktop::Window> question =
      WaitForTitledWindow(desktop(), withB, bravo.pid, seconds(20));
  ASSERT_TRUE(question) << "PAT^BRAVO's workstation was not asked before replacing shot.bmp";
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        question = desktop().Refresh(question->id);
        return question && WindowShowsText(desktop(), *question, "shot.bmp");
      },
      seconds(20)))
      << "the question does not name shot.bmp";
  desktop().SaveScreenshot("two-workstations-question");
  desktop().Key("Return");  // no, the question's default
  ASSERT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(question->id); }, seconds(10)));
  desktop().Key("Escape");  // the save dialog cancelled
  ASSERT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(saveB->id); }, seconds(10)));
  EXPECT_EQ(read(folder + "shot.bmp"), alphaPicture) << "PAT^ALPHA's picture was replaced";
}

}  // namespace
}  // namespace vx::test::journey

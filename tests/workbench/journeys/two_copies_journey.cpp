// Two copies of the workbench run side by side for one user ([Voxamo] RunMore=1), each on a
// patient of its own: "高级应用" pressed in both at once starts in each a 3D workstation that names
// that copy's patient and shows its voxels, round after round; and when one copy closes, the
// other's "高级应用" still works.
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <signal.h>

#include <algorithm>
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
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  int parent = -1;
  if (std::sscanf(all.c_str() + close + 1, " %c %d", &state, &parent) != 2) return -1;
  return parent;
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
  // at `left`.
  bool MoveTo(Workbench& wb, int left) {
    const Desktop::Window& w = wb.window;
    if (std::abs(w.OuterLeft() - left) <= 40) return true;  // near enough: no drag of a few pixels
    // Between the caption and the notice beside it: a blank stretch of the strip.
    const int y = w.y + 8;
    const int x = w.x + 300;
    // A click first brings the window forward, so the drag starts on a window that has focus.
    desktop().Click(x, y);
    desktop().Settle();
    desktop().Drag(x, y, x + left - w.OuterLeft(), y, 30);
    const bool moved = desktop().WaitUntil(
        [&] {
          std::optional<Desktop::Window> now = desktop().Refresh(w.id);
          return now && std::abs(now->OuterLeft() - left) <= 40;
        },
        seconds(10));
    desktop().Settle();
    if (std::optional<Desktop::Window> now = desktop().Refresh(w.id)) wb.window = *now;
    if (!moved)
      ADD_FAILURE() << "the window at " << w.OuterLeft() << " was dragged to "
                    << wb.window.OuterLeft() << ", not " << left;
    return moved;
  }

  // The window of a workstation the copy started, once it names a patient.
  std::optional<Desktop::Window> WorkstationOf(const Copy& copy) {
    for (const Desktop::Window& w : desktop().Windows())
      if (w.viewable && w.pid > 0 && w.pid != copy.workbench.pid &&
          ParentOf(w.pid) == copy.workbench.pid && w.title.find("PAT^") != std::string::npos)
        return w;
    return std::nullopt;
  }

  // The workstation's title names the copy's patient, and its transverse view shows the bar of
  // that patient's voxels.
  void CheckOwnPatient(const Copy& copy, const Desktop::Window& dialog, const std::string& when) {
    SCOPED_TRACE(when + ", the workstation of the copy on " + copy.patient.name);
    EXPECT_NE(dialog.title.find(copy.patient.name), std::string::npos)
        << "its title is \"" << dialog.title << "\"";
    const auto [cx, cy] = BasicViewCentre(dialog, 1);
    const int w = (dialog.width - kBasicPanelWidth - 4) / 2, h = (dialog.height - 8) / 2;
    QImage view;
    std::optional<bool> vertical;
    desktop().WaitUntil(
        [&] {
          view = desktop().Grab(QRect(cx - w / 2 + 4, cy - h / 2 + 4, w - 8, h - 8));
          vertical = VerticalBarShown(view);
          return vertical.has_value();
        },
        seconds(60));
    if (!vertical || *vertical != copy.patient.verticalBar) {
      Desktop::SaveImage(view, "FAILED-two-copies-view-" + std::string(copy.patient.id));
      ADD_FAILURE() << "its transverse view shows "
                    << (!vertical   ? "no bar"
                        : *vertical ? "a vertical bar"
                                    : "a horizontal bar")
                    << ", the patient's has a "
                    << (copy.patient.verticalBar ? "vertical" : "horizontal") << " one";
    }
  }

  // Drags a window by the middle of its title bar (the window manager's frame) by `dx`; what
  // moves is the window on top there.
  void DragTitle(const Desktop::Window& w, int dx) {
    const int x = w.x + w.width / 2, y = w.y - std::max(w.frameTop, 10) / 2;
    desktop().Drag(x, y, x + dx, y, 30);
  }

  // The workstations open at one place, one over the other: the one on top goes to the right
  // edge of the screen and the other to the left edge, so that both show whole.
  bool SpreadApart(Desktop::Window& one, Desktop::Window& two) {
    const int right = desktop().Width() - (one.OuterRight() - one.OuterLeft()) - 10;
    const int left1 = one.OuterLeft(), left2 = two.OuterLeft();
    DragTitle(one, right - one.OuterLeft());
    auto refresh = [&] {
      if (std::optional<Desktop::Window> now = desktop().Refresh(one.id)) one = *now;
      if (std::optional<Desktop::Window> now = desktop().Refresh(two.id)) two = *now;
    };
    desktop().WaitUntil(
        [&] {
          refresh();
          return std::abs(one.OuterLeft() - left1) > 20 || std::abs(two.OuterLeft() - left2) > 20;
        },
        seconds(10));
    desktop().Settle();
    refresh();
    Desktop::Window& other = std::abs(one.OuterLeft() - left1) > 20 ? two : one;
    if (other.OuterLeft() > 20) DragTitle(other, -other.OuterLeft());
    desktop().WaitUntil(
        [&] {
          refresh();
          return one.OuterRight() <= two.OuterLeft() || two.OuterRight() <= one.OuterLeft();
        },
        seconds(10));
    desktop().Settle();
    refresh();
    return one.OuterRight() <= two.OuterLeft() || two.OuterRight() <= one.OuterLeft();
  }

  // Ends the workstations the copies started and waits until their windows are gone.
  void EndWorkstations(const std::vector<int>& pids) {
    for (const int pid : pids) ::kill(pid, SIGTERM);
    EXPECT_TRUE(desktop().WaitUntil(
        [&] {
          return std::all_of(pids.begin(), pids.end(), [](int pid) { return ProcessEnded(pid); });
        },
        seconds(30)))
        << "a workstation did not end";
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
    for (const Copy* copy : {&*a, &*b}) {
      const auto [x, y] = AdvancedButton(copy->workbench);
      desktop().Click(x, y);
    }
    std::map<const Copy*, Desktop::Window> shown;
    desktop().WaitUntil(
        [&] {
          for (const Copy* copy : {&*a, &*b})
            if (std::optional<Desktop::Window> w = WorkstationOf(*copy)) shown[copy] = *w;
          return shown.size() == 2;
        },
        seconds(120));
    ASSERT_EQ(shown.size(), 2u) << "not every copy started a workstation that names a patient";
    std::vector<int> pids;
    for (const auto& [copy, dialog] : shown) pids.push_back(dialog.pid);
    desktop().Settle(milliseconds(500), seconds(20));
    EXPECT_TRUE(SpreadApart(shown[&*a], shown[&*b])) << "the workstations could not be put apart";
    desktop().SaveScreenshot("two-copies-round-" + std::to_string(round));
    for (auto& [copy, dialog] : shown) {
      if (std::optional<Desktop::Window> now = desktop().Refresh(dialog.id)) dialog = *now;
      CheckOwnPatient(*copy, dialog, "round " + std::to_string(round));
    }
    EndWorkstations(pids);
    if (HasFatalFailure()) return;
  }

  // The second copy closes as users close it; the first carries on with its own files.
  const std::optional<Desktop::Window> bWindow = desktop().Refresh(b->workbench.window.id);
  ASSERT_TRUE(bWindow);
  desktop().Click(bWindow->x + 300, bWindow->y + 8);
  desktop().Key("alt+F4");
  const int ended = suite().WaitExit(b->workbench.pid, seconds(60));
  ASSERT_NE(ended, -1) << "the second copy did not end";
  EXPECT_EQ(ended, 0);
  const auto [x, y] = AdvancedButton(a->workbench);
  desktop().Click(x, y);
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
  EndWorkstations({dialog->pid});
}

}  // namespace
}  // namespace vx::test::journey

// What a load costs the workstation and how soon a label edit shows, as a user meets them: the
// workbench opens a series in the workstation, and
// - in the volume rendering mode on a 512 x 512 series, the process's peak resident size
//   (VmHWM of /proc) once the picture has sharpened stays within a tenth of its resident size
//   then: the grid and the smoothed copy of the volume rendering are made without a second and
//   third copy of the volume at once;
// - in the 3D marking dialog on the demo study, "收缩" clicked when the dialog is idle, right
//   after its first picture, and the moment its title shows the frame rate (the pointer moved off
//   the button at once) is answered: "撤销" turns bright (the edit is a step that can be undone).
//   The time from the click is printed for the record; the bound on it is the benchmark's business
//   (bench_index_edit), as a loaded machine stretches it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/workstation/journeys/first_picture.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// A field of /proc/<pid>/status in kB ("VmHWM", "VmRSS"); -1 when the process is gone.
long long StatusKb(int pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, key.size() + 1, key + ":") == 0)
      return std::stoll(line.substr(key.size() + 1));
  return -1;
}

class LoadMemoryJourney : public JourneyTest {
 protected:
  LoadMemoryJourney() { UseScreen(1920, 1080); }
};

TEST_F(LoadMemoryJourney, ThePeakWhileTheVolumeIsPreparedStaysNearWhatStays) {
#if defined(__SANITIZE_ADDRESS__)
  // Its allocator holds freed memory back for a while to catch late uses: the peak is its own.
  GTEST_SKIP() << "the address sanitizer keeps freed memory resident";
#endif
  constexpr int kSlices = 200, kSize = 512;
  // Writing a series this large takes the phantom maker most of a minute.
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), kSlices, kSize, seconds(240));
  ASSERT_TRUE(study);
  ASSERT_TRUE(SetProductMode(suite(), 0));
  std::optional<Workbench> workbench = StartWorkbench(desktop(), suite(), study->exchangeFile);
  ASSERT_TRUE(workbench && ChooseFirstSeries(desktop(), *workbench));
  std::optional<Desktop::Window> dialog = OpenWorkstation(desktop(), *workbench);
  ASSERT_TRUE(dialog);
  ASSERT_GT(dialog->pid, 0);
  // Loaded and shown: the title carries the frame rate and the volume rendering (the canvas's
  // top left quarter) shows the head in its many shades.
  std::optional<Desktop::Window> now;
  auto volumeRendering = [&] {
    const QImage client = desktop().Grab(*now);
    return client.copy(8, 8, client.width() / 4, client.height() / 2 - 16);
  };
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        now = desktop().Refresh(dialog->id);
        return now && now->title.find("帧率") != std::string::npos &&
               CountColours(volumeRendering()) >= 200;
      },
      seconds(120)))
      << "no first picture";
  desktop().Move(now->x + 4, now->y + now->height - 4);
  // Sharpened: the full frame, which follows the grid's scan, changes the quick first picture.
  const QImage quick = volumeRendering();
  ASSERT_TRUE(desktop().WaitUntil([&] { return ChangedShare(volumeRendering(), quick, 8) > 0.02; },
                                  seconds(180)))
      << "the first picture never sharpened";
  ASSERT_TRUE(desktop().Settle(milliseconds(1000), seconds(60))) << "the picture never settled";
  const long long peak = StatusKb(dialog->pid, "VmHWM"), resident = StatusKb(dialog->pid, "VmRSS");
  std::printf("%dx%dx%d (%d MiB): peak %lld MB, resident %lld MB\n", kSize, kSize, kSlices,
              kSize * kSize * kSlices * 2 / (1 << 20), peak / 1000, resident / 1000);
  desktop().SaveScreenshot("load-memory-512x512x200");
  ASSERT_GT(resident, 0);
  EXPECT_LE(double(peak), 1.10 * double(resident))
      << "the peak (" << peak << " kB) is more than a tenth above the resident size (" << resident
      << " kB)";
}

// The 3D marking dialog's tool panel when the dialog opens at its template's size (889 x 528
// dialog units): 130 units wide, 4 pixels in from the client's right edge and 4 from its top.
// Empty when the dialog has another size.
std::optional<QRect> PanelControl(const Desktop::Window& dialog, int x, int y, int w, int h) {
  const int baseX = int(std::lround(4.0 * dialog.width / 889.0));
  const int baseY = int(std::lround(8.0 * dialog.height / 528.0));
  auto dx = [&](int du) { return int((static_cast<long long>(du) * baseX + 2) / 4); };
  auto dy = [&](int du) { return int((static_cast<long long>(du) * baseY + 4) / 8); };
  if (dx(889) != dialog.width || dy(528) != dialog.height) return std::nullopt;
  const int panelLeft = dialog.width - 4 - dx(130);
  return QRect(dx(x) + panelLeft - dx(550), dy(y) + 4, dx(w), dy(h)).translated(dialog.x, dialog.y);
}

// When "收缩" is clicked: the dialog idle, its first picture seen (the title's frame rate and the
// head in its shades), or the moment the title shows the frame rate.
enum class Moment { kIdle, kFirstPicture, kFrameRateTitle };
constexpr const char* kMomentNames[] = {"Idle", "RightAfterFirstPicture",
                                        "AsTheTitleShowsTheFrameRate"};
constexpr const char* kMomentTexts[] = {"when idle", "right after the first picture",
                                        "as the title shows the frame rate"};

struct EditCase {
  Moment moment;
  int slices = 160, size = 256;  // the demo study's CT
};

class IndexEditJourney : public JourneyTest, public ::testing::WithParamInterface<EditCase> {
 protected:
  // Tall enough that the dialog opens at its template's size.
  IndexEditJourney() { UseScreen(1920, 1440); }
};

TEST_P(IndexEditJourney, ShrinkIsAnsweredSoon) {
  const EditCase c = GetParam();
  std::optional<Desktop::Window> now = OpenToFirstPicture(
      desktop(), suite(), 8, c.slices, c.size, {}, c.moment == Moment::kFrameRateTitle ? 0 : 200);
  ASSERT_TRUE(now);
  const std::optional<QRect> shrinkAt = PanelControl(*now, 551, 166, 32, 16);
  const std::optional<QRect> undoAt = PanelControl(*now, 615, 166, 32, 16);
  ASSERT_TRUE(shrinkAt && undoAt) << now->width << " x " << now->height
                                  << " is not the template's size";
  const QRect shrink = *shrinkAt, undo = *undoAt;
  if (c.moment == Moment::kIdle) {
    desktop().Move(now->x + 4, now->y + now->height - 4);
    ASSERT_TRUE(desktop().Settle(milliseconds(1500), seconds(60)));
  }
  // The button alone is read: a grab of the whole screen takes long enough to blur the figure.
  const QImage undoBefore = desktop().Grab(undo);
  const steady_clock::time_point clicked = steady_clock::now();
  desktop().Click(shrink.center().x(), shrink.center().y());
  // Away again, so no hover look is taken for an answer.
  desktop().Move(shrink.center().x(), shrink.bottom() + 80);
  const bool answered = desktop().WaitUntil(
      [&] { return ChangedShare(desktop().Grab(undo), undoBefore, 24) > 0.05; }, seconds(30));
  const long long waited =
      std::chrono::duration_cast<milliseconds>(steady_clock::now() - clicked).count();
  std::printf("收缩 on %dx%dx%d %s: 撤销 bright after %lld ms\n", c.size, c.size, c.slices,
              kMomentTexts[int(c.moment)], waited);
  desktop().SaveScreenshot(std::string("index-edit-shrink-") + kMomentNames[int(c.moment)]);
  ASSERT_TRUE(answered) << "撤销 never turned bright";
}

const auto kMomentName = [](const auto& info) {
  return std::string(kMomentNames[int(info.param.moment)]);
};
INSTANTIATE_TEST_SUITE_P(Moments, IndexEditJourney,
                         ::testing::Values(EditCase{Moment::kIdle}, EditCase{Moment::kFirstPicture},
                                           EditCase{Moment::kFrameRateTitle}),
                         kMomentName);
// A large series (512 x 512 x 400), by hand: --gtest_also_run_disabled_tests.
INSTANTIATE_TEST_SUITE_P(DISABLED_LargeSeries, IndexEditJourney,
                         ::testing::Values(EditCase{Moment::kIdle, 400, 512},
                                           EditCase{Moment::kFirstPicture, 400, 512},
                                           EditCase{Moment::kFrameRateTitle, 400, 512}),
                         kMomentName);

}  // namespace
}  // namespace vx::test::journey

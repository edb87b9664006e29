// The 3D workstation's start path as a user takes it: the workbench on the demo study, a series
// chosen, "高级应用" clicked, and the workstation's main dialog on screen with rendered views.
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The demo study's patient, as the workstation puts it into its title once the volume is shown.
constexpr char kPatient[] = "王^小明";

// The outer rectangle (frame included) lies inside the work area.
::testing::AssertionResult InsideWorkArea(const Desktop::Window& w, const Desktop::Rect& area) {
  if (w.OuterLeft() >= area.x && w.OuterTop() >= area.y && w.OuterRight() <= area.x + area.width &&
      w.OuterBottom() <= area.y + area.height)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << w.title << "\" spans (" << w.OuterLeft() << ", " << w.OuterTop() << ") - ("
         << w.OuterRight() << ", " << w.OuterBottom() << ") with its frame, the work area ("
         << area.x << ", " << area.y << ") - (" << area.x + area.width << ", "
         << area.y + area.height << ")";
}

// A view shows a picture: not one flat colour, and more than a few shades.
::testing::AssertionResult Rendered(const QImage& view, const std::string& what) {
  const int colours = CountColours(view, 64);
  const double share = NonBackgroundShare(view);
  if (colours >= 16 && share >= 0.03) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " looks blank: " << colours << " colours, "
                                       << share * 100.0 << "% off its background";
}

class WorkstationStartJourney : public JourneyTest {
 protected:
  // The workbench on the demo study with its CT series chosen.
  std::optional<Workbench> WorkbenchOnDemoStudy() {
    std::optional<DemoStudy> study = MakeDemoStudy(suite());
    if (!study) return std::nullopt;
    std::optional<Workbench> workbench = StartWorkbench(desktop(), suite(), study->exchangeFile);
    if (!workbench || !ChooseFirstSeries(desktop(), *workbench)) return std::nullopt;
    return workbench;
  }

  // Waits until the workstation's dialog names the patient in its title (the volume is loaded
  // and shown) and the screen is still.
  std::optional<Desktop::Window> WaitLoaded(const Desktop::Window& dialog) {
    std::optional<Desktop::Window> now;
    desktop().WaitUntil(
        [&] {
          now = desktop().Refresh(dialog.id);
          return now && now->title.find(kPatient) != std::string::npos;
        },
        seconds(60));
    desktop().Settle(milliseconds(400), seconds(20));
    return desktop().Refresh(dialog.id);
  }
};

TEST_F(WorkstationStartJourney, BasicThreeDOpensWithRenderedViews) {
  std::optional<Workbench> workbench = WorkbenchOnDemoStudy();
  ASSERT_TRUE(workbench);
  std::optional<Desktop::Window> opened = OpenWorkstation(desktop(), *workbench);
  ASSERT_TRUE(opened);
  std::optional<Desktop::Window> dialog = WaitLoaded(*opened);
  ASSERT_TRUE(dialog);
  EXPECT_NE(dialog->title.find(kPatient), std::string::npos) << dialog->title;
  EXPECT_TRUE(InsideWorkArea(*dialog, desktop().WorkArea()));

  // The canvas fills the client area left of the tool panel, four views in two rows and
  // columns: volume rendering, transverse, sagittal, coronal.
  const QImage client = desktop().Grab(*dialog);
  const int canvasRight = dialog->width - kBasicPanelWidth;
  const int halfW = (canvasRight - 8) / 2, halfH = (dialog->height - 8) / 2;
  const char* names[] = {"the volume rendering", "the transverse view", "the sagittal view",
                         "the coronal view"};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(
        Rendered(client.copy(4 + (i % 2) * halfW, 4 + (i / 2) * halfH, halfW, halfH), names[i]));
  desktop().SaveScreenshot("workstation-basic3d");
}

}  // namespace
}  // namespace vx::test::journey

// The 3D workstation's start path as a user takes it: the workbench on the demo study, a series
// chosen, "高级应用" clicked, and the workstation's main dialog on screen with rendered views; in
// the basic 3D dialog a tool chosen shows its cursor over a view.
#include <signal.h>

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

// The program asked for a place inside the work area (frame included): the window manager
// would have had to move it otherwise.
::testing::AssertionResult RequestedInsideWorkArea(const Desktop::Window& w,
                                                   const Desktop::Rect& area) {
  if (!w.positionRequested) return ::testing::AssertionSuccess();
  const int right = w.requestedX + w.frameLeft + w.width + w.frameRight;
  const int bottom = w.requestedY + w.frameTop + w.height + w.frameBottom;
  if (w.requestedX >= area.x && w.requestedY >= area.y && right <= area.x + area.width &&
      bottom <= area.y + area.height)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << w.title << "\" asked for (" << w.requestedX << ", " << w.requestedY << ") - ("
         << right << ", " << bottom << ") with its frame, the work area (" << area.x << ", "
         << area.y << ") - (" << area.x + area.width << ", " << area.y + area.height << ")";
}

// A view shows a picture: not one flat colour, and more than a few shades.
::testing::AssertionResult Rendered(const QImage& view, const std::string& what) {
  const int colours = CountColours(view, 64);
  const double share = NonBackgroundShare(view);
  if (colours >= 16 && share >= 0.03) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " looks blank: " << colours << " colours, "
                                       << share * 100.0 << "% off its background";
}

class WorkstationStartJourneyBase : public JourneyTest {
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

using WorkstationStartJourney = WorkstationStartJourneyBase;

TEST_F(WorkstationStartJourney, BasicThreeDOpensWithRenderedViewsAndToolCursors) {
  std::optional<Workbench> workbench = WorkbenchOnDemoStudy();
  ASSERT_TRUE(workbench);
  std::optional<Desktop::Window> opened = OpenWorkstation(desktop(), *workbench);
  ASSERT_TRUE(opened);
  std::optional<Desktop::Window> dialog = WaitLoaded(*opened);
  ASSERT_TRUE(dialog);
  EXPECT_NE(dialog->title.find(kPatient), std::string::npos) << dialog->title;
  EXPECT_TRUE(InsideWorkArea(*dialog, desktop().WorkArea()));
  EXPECT_TRUE(RequestedInsideWorkArea(*dialog, desktop().WorkArea()));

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

  // The pointer over the tool panel shows the arrow; "移动" chosen, over the transverse view it
  // shows the move tool's cursor instead.
  desktop().Move(dialog->x + dialog->width - kBasicPanelWidth / 2, dialog->y + dialog->height / 2);
  desktop().Settle(milliseconds(200), seconds(5));
  const Desktop::Cursor arrow = desktop().CursorImage();
  if (arrow.image.isNull()) GTEST_SKIP() << "the X server tells no cursor images (XFixes)";
  const auto [moveX, moveY] = BasicPanelButton(*dialog, "移动");
  desktop().Click(moveX, moveY);
  // Off the view's centre, where the cross mark has a cursor of its own.
  auto [viewX, viewY] = BasicViewCentre(*dialog, 1);
  viewX += halfW / 4;
  viewY -= halfH / 4;
  desktop().Move(viewX, viewY);
  desktop().Move(viewX + 3, viewY + 2);
  Desktop::Cursor shown;
  const bool changed = desktop().WaitUntil(
      [&] {
        shown = desktop().CursorImage();
        return shown.image != arrow.image;
      },
      seconds(5));
  Desktop::SaveImage(shown.image, "workstation-basic3d-move-cursor");
  EXPECT_TRUE(changed) << "over the transverse view with \"移动\" chosen the pointer still shows "
                       << "the arrow (" << arrow.name << ")";
  EXPECT_TRUE(shown.name.empty() || shown.name != arrow.name) << shown.name;
  // The move tool's idle cursor: a 32 pixel hand that points with its centre.
  EXPECT_EQ(shown.image.size(), QSize(32, 32));
  EXPECT_EQ(std::make_pair(shown.hotX, shown.hotY), std::make_pair(16, 16));
}

}  // namespace
}  // namespace vx::test::journey

namespace vx::test::journey {
namespace {

struct Screen {
  int width, height;
  int topPanel = 0, bottomPanel = 0;  // strips the work area leaves out
};

class ModeDialogJourney : public WorkstationStartJourneyBase,
                          public ::testing::WithParamInterface<Screen> {
 public:
  ModeDialogJourney() { UseScreen(GetParam().width, GetParam().height); }
};

TEST_P(ModeDialogJourney, EachModeOpensOnScreenWithARenderedView) {
  if (GetParam().topPanel || GetParam().bottomPanel) {
    ASSERT_TRUE(desktop().AddPanels(GetParam().topPanel, GetParam().bottomPanel))
        << "work area " << desktop().WorkArea().y << " + " << desktop().WorkArea().height;
  }
  std::optional<Workbench> workbench = WorkbenchOnDemoStudy();
  ASSERT_TRUE(workbench);
  const std::string screen =
      std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height);
  for (int mode = 0; mode <= 8; ++mode) {
    SCOPED_TRACE("ProductMode " + std::to_string(mode));
    ASSERT_TRUE(SetProductMode(suite(), mode));
    std::optional<Desktop::Window> dialog = OpenWorkstation(desktop(), *workbench);
    ASSERT_TRUE(dialog);
    // Every mode dialog has its canvas on the left and its panel on the right; the left three
    // fifths of the client area are canvas in each.
    auto canvas = [&] {
      if (std::optional<Desktop::Window> now = desktop().Refresh(dialog->id)) dialog = now;
      const QImage client = desktop().Grab(*dialog);
      return client.copy(8, 8, client.width() * 3 / 5, client.height() - 16);
    };
    const QImage first = canvas();
    QImage shown;
    const bool rendered = desktop().WaitUntil(
        [&] {
          shown = canvas();
          return shown != first && Rendered(shown, "");
        },
        seconds(60));
    desktop().Settle(milliseconds(300), seconds(20));
    dialog = desktop().Refresh(dialog->id);
    ASSERT_TRUE(dialog);
    desktop().SaveScreenshot("workstation-mode" + std::to_string(mode) + "-" + screen);
    EXPECT_TRUE(rendered) << Rendered(shown, "the canvas of \"" + dialog->title + "\"").message();
    EXPECT_TRUE(InsideWorkArea(*dialog, desktop().WorkArea()));
    EXPECT_TRUE(RequestedInsideWorkArea(*dialog, desktop().WorkArea()));
    // The dialog's own title bar (its frame) is on screen to be dragged.
    EXPECT_GT(dialog->frameTop, 0) << dialog->title;
    kill(dialog->pid, SIGTERM);
    ASSERT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(dialog->id); }, seconds(10)));
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, ModeDialogJourney,
                         // The small screen with panels above and below it, as desktops have.
                         ::testing::Values(Screen{1920, 1080}, Screen{1280, 800, 28, 36}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace vx::test::journey

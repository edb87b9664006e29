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

class WorkstationStartJourneyBase : public JourneyTest {
 protected:
  std::optional<Workbench> WorkbenchOnDemoStudy() {
    return journey::WorkbenchOnDemoStudy(desktop(), suite());
  }

  std::optional<Desktop::Window> WaitLoaded(const Desktop::Window& dialog) {
    return WaitForDemoPatient(desktop(), dialog);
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
  EXPECT_NE(dialog->title.find(kDemoPatient), std::string::npos) << dialog->title;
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

  // The close box of the window manager's frame asks first; "是" (the default button, Return)
  // ends the workstation.
  const std::vector<Desktop::Window> before = desktop().Windows();
  desktop().Click(dialog->OuterRight() - 10, dialog->OuterTop() + dialog->frameTop / 2);
  std::optional<Desktop::Window> question = desktop().WaitForNewWindow(before, seconds(10));
  ASSERT_TRUE(question) << "the close box asked nothing";
  EXPECT_EQ(question->pid, dialog->pid);
  EXPECT_TRUE(InsideWorkArea(*question, desktop().WorkArea()));
  desktop().SaveScreenshot("workstation-basic3d-close-question");
  desktop().Key("Return");
  EXPECT_TRUE(desktop().WaitUntil([&] { return ProcessEnded(dialog->pid); }, seconds(15)))
      << "the workstation still runs after \"是\"";
}

}  // namespace
}  // namespace vx::test::journey

namespace vx::test::journey {
namespace {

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
  const std::string screen = GetParam().Name();
  for (int mode = 0; mode <= 8; ++mode) {
    SCOPED_TRACE("ProductMode " + std::to_string(mode));
    ASSERT_TRUE(SetProductMode(suite(), mode));
    std::optional<Desktop::Window> dialog = OpenWorkstation(desktop(), *workbench);
    ASSERT_TRUE(dialog);
    std::string blank;
    const bool rendered = WaitForRenderedViews(desktop(), *dialog, seconds(60), &blank);
    dialog = desktop().Refresh(dialog->id);
    ASSERT_TRUE(dialog);
    desktop().SaveScreenshot("workstation-mode" + std::to_string(mode) + "-" + screen);
    EXPECT_TRUE(rendered) << "the canvas of \"" << dialog->title << "\" " << blank;
    EXPECT_TRUE(InsideWorkArea(*dialog, desktop().WorkArea()));
    EXPECT_TRUE(RequestedInsideWorkArea(*dialog, desktop().WorkArea()));
    // The dialog's own title bar (its frame) is on screen to be dragged.
    EXPECT_GT(dialog->frameTop, 0) << dialog->title;
    kill(dialog->pid, SIGTERM);
    ASSERT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(dialog->id); }, seconds(10)));
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, ModeDialogJourney, kLayoutScreens, ScreenName);

}  // namespace
}  // namespace vx::test::journey

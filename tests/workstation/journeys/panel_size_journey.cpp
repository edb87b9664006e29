// The basic 3D dialog made small by its window frame, as a user drags its corner towards 760 x 560:
// the window stops at the size its tool panel needs, and there every button the judgement looks
// at shows whole (found by its picture) and apart from the others and from the corner title.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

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
  const QRect panel(client.right() - kBasicPanelWidth, client.top(), kBasicPanelWidth,
                    client.height());
  for (const char* text : {"Voxamo 基础三维", "0.00"}) {
    const std::optional<QRect> at = FindDialogText(screen, panel, text);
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
  EXPECT_TRUE(
      Rendered(screen.copy(client.x() + 4, client.y() + 4,
                           (client.width() - kBasicPanelWidth - 8) / 2, (client.height() - 8) / 2),
               "the volume view"));
}

INSTANTIATE_TEST_SUITE_P(Screens, PanelSizeJourney, kLayoutScreens, ScreenName);

// The 3D marking dialog dragged by its frame's corner as small as it goes: the views still show
// their pictures with their corner texts (kept apart, the ones that do not fit left out).
using LeastSizeJourney = JourneyTest;

TEST_F(LeastSizeJourney, TheMarkingDialogAtItsLeastSizeStillShowsItsViews) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 48, 96);
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog =
      OpenWorkstationOnStudy(desktop(), suite(), *study, 8, milliseconds(500));
  ASSERT_TRUE(dialog);
  ASSERT_GT(dialog->frameBottom, 0) << "the window manager gave the dialog no bottom edge";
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
  // Drawn again at the new size: the views' pictures fill the canvas beside the panel.
  desktop().Settle(milliseconds(2000), seconds(90));
  small = desktop().Refresh(dialog->id);
  ASSERT_TRUE(small);
  std::printf("the marking dialog's least size: %d x %d\n", small->width, small->height);
  desktop().SaveScreenshot("least-size-mode8");
  const QImage client = desktop().Grab(*small);
  // The canvas twice as large, for the eye.
  Desktop::SaveImage(client.copy(0, 0, client.width() * 2 / 3, client.height())
                         .scaled(client.width() * 4 / 3, client.height() * 2),
                     "least-size-mode8-canvas");
  EXPECT_TRUE(
      Rendered(client.copy(8, 8, client.width() / 4, client.height() / 2 - 16), "the volume view"));
}

}  // namespace
}  // namespace vx::test::journey

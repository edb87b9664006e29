// The cross point in the basic 3D dialog as a user sees it: after the load the slice views mark
// it with the small green cross mark alone (four ticks round it, no slice lines, no handle
// points); "十字线" switches the slice lines with their handles on, and again back to the mark.
#include <QColor>
#include <QImage>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// What the transverse view shows round its centre, in saturated colours only (the demo study's
// slices are grey and the corner texts stay out of the box).
struct MarkColours {
  int green = 0, blue = 0, cyan = 0;
  // The green pixels by quadrant round the box's centre: upper left, upper right, lower left,
  // lower right.
  int quadrant[4] = {0, 0, 0, 0};
};

MarkColours ReadAround(const QImage& screen, int cx, int cy, int half) {
  MarkColours m;
  for (int y = cy - half; y <= cy + half; ++y)
    for (int x = cx - half; x <= cx + half; ++x) {
      const QColor c = screen.pixelColor(x, y);
      const int r = c.red(), g = c.green(), b = c.blue();
      if (g >= 150 && r <= 100 && b <= 100) {
        ++m.green;
        m.quadrant[(y > cy ? 2 : 0) + (x > cx ? 1 : 0)] += (x != cx && y != cy);
      }
      if (b >= 150 && r <= 100 && g <= 100) ++m.blue;
      if (g >= 150 && b >= 150 && r <= 100) ++m.cyan;
    }
  return m;
}

class CrossMarkJourney : public JourneyTest {};

TEST_F(CrossMarkJourney, TheBasicDialogMarksTheCrossPointAndTheSwitchShowsTheSliceLines) {
  std::optional<WorkstationSession> session = OpenWorkstationOnDemoStudy(desktop(), suite(), 0);
  ASSERT_TRUE(session);
  Desktop::Window dialog = session->dialog;
  // The pointer off the canvas, so that no hover changes what the views draw.
  desktop().Move(dialog.x + dialog.width - 4, dialog.y + dialog.height - 4);
  desktop().Settle();
  // The cross point starts at the volume's centre, which the fitted transverse view shows in its
  // middle; the box reaches past the mark's ticks (9 pixels) and into the slice lines (36).
  const auto [cx, cy] = BasicViewCentre(dialog, 1);
  constexpr int kHalf = 30;

  const MarkColours mark = ReadAround(desktop().Grab(), cx, cy, kHalf);
  desktop().SaveScreenshot("workstation-cross-mark");
  EXPECT_GE(mark.green, 8) << "no cross mark round the cross point";
  for (int q = 0; q < 4; ++q) EXPECT_GE(mark.quadrant[q], 2) << "no tick in quadrant " << q;
  EXPECT_EQ(mark.blue, 0) << "a slice line is drawn with the cross mark";
  EXPECT_EQ(mark.cyan, 0) << "handle points are drawn with the cross mark";

  // "十字线": the slice lines of the other two planes (green coronal, blue sagittal) with the
  // cyan handle points.
  const auto [switchX, switchY] = BasicPanelButton(dialog, "十字线");
  desktop().Click(switchX, switchY);
  desktop().Move(dialog.x + dialog.width - 4, dialog.y + dialog.height - 4);
  MarkColours lines;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        lines = ReadAround(desktop().Grab(), cx, cy, kHalf);
        return lines.blue >= 20;
      },
      seconds(10)))
      << "\"十字线\" showed no slice lines (blue " << lines.blue << ")";
  desktop().Settle();
  lines = ReadAround(desktop().Grab(), cx, cy, kHalf);
  desktop().SaveScreenshot("workstation-cross-lines");
  EXPECT_GE(lines.cyan, 1) << "no handle points on the slice lines";
  EXPECT_GT(lines.green, mark.green) << "no green slice line";

  // Again: back to the mark alone.
  desktop().Click(switchX, switchY);
  desktop().Move(dialog.x + dialog.width - 4, dialog.y + dialog.height - 4);
  MarkColours back;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        back = ReadAround(desktop().Grab(), cx, cy, kHalf);
        return back.blue == 0 && back.cyan == 0;
      },
      seconds(10)))
      << "the slice lines stayed (blue " << back.blue << ", cyan " << back.cyan << ")";
  EXPECT_GE(back.green, 8);
}

}  // namespace
}  // namespace vx::test::journey

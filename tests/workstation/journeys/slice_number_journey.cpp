// The slice number of the slice views as a user sees it, on a large and on a small screen: on the
// basic 3D dialog the transverse view shows "<slice>/<slices>" in its bottom left corner, clear
// of the texts around it, and the wheel over the view pages through the series, one slice a
// notch, the number following.
// The number is read off the screen: the slice count of the demo series ("/96") found first, then
// the slice before it chosen as the candidate drawn in the slice number's font that fits best.
#include <QImage>
#include <QRect>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kSlices = 96;  // of the demo study's CT series
// A text read off the screen fits when its glyphs differ from the picture by less than this.
constexpr double kFits = 24.0;

struct SliceNumber {
  int slice = 0;
  ReadText read;
};

// The slice number inside `area`: the best of the candidates "1/96" .. "96/96" around the count.
std::optional<SliceNumber> ReadSliceNumber(const QImage& screen, const QRect& area) {
  const std::string count = "/" + std::to_string(kSlices);
  const ReadText slash = FindCaption(screen, area, count);
  if (slash.error >= kFits) return std::nullopt;
  const QRect near(slash.at.x() - 40, slash.at.y() - 3, 40 + 60, 24);
  std::optional<SliceNumber> best;
  for (int slice = 1; slice <= kSlices; ++slice) {
    const ReadText read = FindCaption(screen, near, std::to_string(slice) + count);
    // The candidate must end where the count stands.
    if (std::abs(read.at.y() - slash.at.y()) > 1) continue;
    if (!best || read.error < best->read.error) best = SliceNumber{slice, read};
  }
  if (!best || best->read.error >= kFits) return std::nullopt;
  return best;
}

class SliceNumberJourney : public ScreenJourneyTest {};

TEST_P(SliceNumberJourney, TheWheelPagesAndTheSliceNumberFollows) {
  std::optional<WorkstationSession> session = OpenWorkstationOnDemoStudy(desktop(), suite(), 0);
  ASSERT_TRUE(session);
  const Desktop::Window dialog = session->dialog;
  const std::string screen = GetParam().Name();
  const auto away = [&] {
    desktop().Move(dialog.x + dialog.width - kBasicPanelWidth / 2, dialog.y + dialog.height - 4);
    desktop().Settle();
  };
  away();

  // The transverse view: the canvas's upper right quarter, from (4, 4) to 4 pixels short of the
  // panel and the bottom.
  const int canvasW = dialog.width - kBasicPanelWidth - 4, canvasH = dialog.height - 8;
  const QRect view(dialog.x + 4 + canvasW / 2, dialog.y + 4, canvasW / 2, canvasH / 2);
  // Its bottom left corner, where the number stands with the series and window/level texts.
  const QRect corner(view.left(), view.bottom() - 100, 160, 100);

  std::optional<SliceNumber> first;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        first = ReadSliceNumber(desktop().Grab(), corner);
        return first.has_value();
      },
      seconds(10)))
      << "no slice number \"<slice>/" << kSlices << "\" in the transverse view's bottom left";
  desktop().SaveScreenshot("workstation-slice-number-" + screen);
  RecordProperty("first_slice", first->slice);
  // Left in the corner, its own room: the text stands 20 pixels or more inside the left edge and
  // above the bottom, and reads cleanly (no other text runs into it).
  const QImage glyphs =
      CaptionPicture(std::to_string(first->slice) + "/" + std::to_string(kSlices));
  EXPECT_GE(first->read.at.x() - view.left(), 18);
  EXPECT_LE(first->read.at.x() - view.left(), 26);
  EXPECT_GE(view.bottom() - (first->read.at.y() + glyphs.height()), 2);
  EXPECT_LT(first->read.error, kFits);
  // The pixels just around the text are the dark ground: nothing touches it.
  {
    const QImage now = desktop().Grab();
    const QRect ring = QRect(first->read.at, glyphs.size()).adjusted(-3, -3, 3, 3);
    int lit = 0;
    for (int y = ring.top(); y <= ring.bottom(); ++y)
      for (int x = ring.left(); x <= ring.right(); ++x) {
        const bool edge = y < ring.top() + 2 || y > ring.bottom() - 2 || x < ring.left() + 2 ||
                          x > ring.right() - 2;
        if (edge && qGray(now.pixel(x, y)) > 90) ++lit;
      }
    EXPECT_EQ(lit, 0) << "something bright touches the slice number";
  }

  // Three notches of the wheel over the view: three slices on, and the number says so.
  const QPoint middle = view.center();
  desktop().Move(middle.x() - 2, middle.y());
  desktop().Move(middle.x(), middle.y());
  for (int notch = 0; notch < 3; ++notch) {
    desktop().Click(middle.x(), middle.y(), 5);
    desktop().Settle(milliseconds(150), seconds(5));
  }
  away();
  std::optional<SliceNumber> paged;
  ASSERT_TRUE(desktop().WaitUntil(
      [&] {
        paged = ReadSliceNumber(desktop().Grab(), corner);
        return paged && paged->slice != first->slice;
      },
      seconds(10)))
      << "the slice number stayed " << first->slice << " after three notches of the wheel";
  desktop().SaveScreenshot("workstation-slice-number-paged-" + screen);
  EXPECT_EQ(std::abs(paged->slice - first->slice), 3) << first->slice << " became " << paged->slice;
  // And back: three notches the other way give the first number again.
  desktop().Move(middle.x() - 2, middle.y());
  desktop().Move(middle.x(), middle.y());
  for (int notch = 0; notch < 3; ++notch) {
    desktop().Click(middle.x(), middle.y(), 4);
    desktop().Settle(milliseconds(150), seconds(5));
  }
  away();
  std::optional<SliceNumber> back;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        back = ReadSliceNumber(desktop().Grab(), corner);
        return back && back->slice == first->slice;
      },
      seconds(10)))
      << "three notches back read " << (back ? back->slice : -1) << ", not " << first->slice;
}

INSTANTIATE_TEST_SUITE_P(Screens, SliceNumberJourney, kLayoutScreens, ScreenName);

}  // namespace
}  // namespace vx::test::journey

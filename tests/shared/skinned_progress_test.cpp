/*
 * Checks the painted progress bar pixel by pixel and then its use inside a dialog. The painting
 * tests draw an unshown control straight into an image and compare single pixels with the
 * control's colour constants, along the middle row for the fill and down one column for the
 * outlines. The last test attaches the control to an existing dialog item and goes on driving it
 * through the dialog.
 */
#include "shared/skinned_progress.h"

#include <memory>

#include <gtest/gtest.h>

#include "platform/draw/color.h"
#include "platform/draw/drawdc.h"
#include "platform/gui/dialog.h"
#include "tests/support/qt_app.h"

namespace vx {
namespace {

using platform::COLORREF;

// Converts Qt's pixel layout to COLORREF, whose red and blue bytes are the other way round, so it
// can be compared with the control's constants.
COLORREF At(const QImage& image, int x, int y) {
  return platform::PixelToColorref(image.pixel(x, y));
}

// The bar's pixels for a range and position on a control of the given size.
QImage Painted(int w, int h, int lower, int upper, int pos) {
  CProgressCtrlST bar;
  bar.resize(w, h);
  bar.setRange(lower, upper);
  bar.setValue(pos);
  QImage image(w, h, QImage::Format_RGB32);
  // Magenta makes a pixel that Paint leaves untouched stand out instead of passing for a painted
  // one.
  image.fill(Qt::magenta);
  platform::DrawDC dc(image);
  bar.Paint(dc);
  return image;
}

// Counts the pixels of exactly the bar colour in one row, which gives the fill width as long as
// the row lies inside the bar.
int BarPixels(const QImage& image, int y) {
  int n = 0;
  for (int x = 0; x < image.width(); ++x) n += At(image, x, y) == CProgressCtrlST::kBar;
  return n;
}

TEST(SkinnedProgress, TheBarFillsItsShareOfTheWidthInsideFourOutlines) {
  test::App();
  struct Case {
    int lower, upper, pos, fill;
  };
  // The fill is width * (pos - lower) / (upper - lower), rounded down: 200 * 1 / 3 gives 66, and
  // 200 * (600 - 100) / 1000 gives 100.
  const Case cases[] = {
      {0, 1000, 500, 100},
      {0, 1000, 1000, 200},
      {0, 3, 1, 66},
      {100, 1100, 600, 100},  // measured from the lower end
  };
  for (const Case& c : cases) {
    const QImage img = Painted(200, 12, c.lower, c.upper, c.pos);
    const int mid = 6;
    EXPECT_EQ(BarPixels(img, mid), c.fill) << c.pos;
    // A full bar reaches the right edge, so the columns checked next would lie outside the image.
    if (c.fill == 200) continue;
    // The outlines right of the bar, innermost first, then the trough.
    for (int d = 0; d < 4; ++d)
      EXPECT_EQ(At(img, c.fill + d, mid), CProgressCtrlST::kOutline[3 - d]) << d;
    // With a fill of 100 the outlines take columns 100 to 103 and the trough starts at 104.
    EXPECT_EQ(At(img, c.fill + 4, mid), CProgressCtrlST::kTrough);
  }
  // The bar spans the middle half: q = 12 / 4 = 3 rows above and below.
  const QImage img = Painted(200, 12, 0, 1000, 500);
  EXPECT_EQ(At(img, 50, 3), CProgressCtrlST::kBar);
  EXPECT_EQ(At(img, 50, 8), CProgressCtrlST::kBar);
  // The rows are not symmetric: the one below the bar has the innermost colour, kOutline[3], while
  // the one above has kOutline[2].
  EXPECT_EQ(At(img, 50, 9), CProgressCtrlST::kOutline[3]);
  EXPECT_EQ(At(img, 50, 2), CProgressCtrlST::kOutline[2]);
  EXPECT_EQ(At(img, 50, 1), CProgressCtrlST::kOutline[1]);
  EXPECT_EQ(At(img, 50, 0), CProgressCtrlST::kOutline[0]) << "the outermost line covers the edge";
}

TEST(SkinnedProgress, AtZeroOnlyTheOutlinesOfAnEmptyBarShowAndTheTroughHasItsEdges) {
  test::App();
  const QImage img = Painted(200, 12, 0, 1000, 0);
  EXPECT_EQ(BarPixels(img, 6), 0);
  for (int d = 0; d < 4; ++d) EXPECT_EQ(At(img, d, 6), CProgressCtrlST::kOutline[3 - d]) << d;
  EXPECT_EQ(At(img, 4, 6), CProgressCtrlST::kTrough);
  EXPECT_EQ(At(img, 100, 0), CProgressCtrlST::kTroughEdge);
  EXPECT_EQ(At(img, 199, 6), CProgressCtrlST::kTroughEdge);
  EXPECT_EQ(At(img, 100, 11), CProgressCtrlST::kTroughBottom);

  // An empty range draws the trough alone.
  const QImage empty = Painted(200, 12, 5, 5, 5);
  // Column 1 would hold an outline for a bar at zero, as above; with lower equal to upper there is
  // no share to compute and it stays trough.
  EXPECT_EQ(At(empty, 100, 6), CProgressCtrlST::kTrough);
  EXPECT_EQ(At(empty, 1, 6), CProgressCtrlST::kTrough);
}

constexpr platform::ControlSpec kControls[] = {
    {1060, platform::ControlKind::Progress, nullptr, 4, 4, 114, 8, 0},
};
constexpr platform::DialogSpec kSpec{
    "进度", 122, 16, "MS Shell Dlg", 9, platform::DlgStyle::Popup, kControls};

// Range and position are set on the plain control first, so they must be carried over by Attach.
// The later SetPos shows that the id now leads to the new control.
TEST(SkinnedProgress, AttachKeepsRangeAndPositionAndTheDialogStillDrivesIt) {
  test::App();
  platform::Dialog dialog(kSpec);
  ASSERT_TRUE(dialog.Create());
  dialog.SetRange(1060, 0, 1000);
  dialog.SetPos(1060, 250);
  CProgressCtrlST* bar = CProgressCtrlST::Attach(dialog, 1060);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(dialog.Item(1060), bar);
  EXPECT_EQ(bar->maximum(), 1000);
  EXPECT_EQ(bar->value(), 250);
  dialog.SetPos(1060, 500);
  const QImage img = bar->grab().toImage();
  // 500 of 1000 is half the width, rounded down like the integer division here.
  EXPECT_EQ(BarPixels(img, img.height() / 2), img.width() / 2);
  EXPECT_EQ(CProgressCtrlST::Attach(dialog, 9999), nullptr);
}

}  // namespace
}  // namespace vx

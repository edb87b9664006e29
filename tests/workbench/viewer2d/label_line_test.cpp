// The line label: its length in millimetres (pixels that are not square included), its pixels,
// where its captions go, and editing a finished line by its handles, captions and body.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <string>
#include <vector>

#include "shared/utility_draw.h"
#include "tests/support/screenshot.h"
#include "tests/workbench/viewer2d/label_test_util.h"
#include "workbench/messages.h"
#include "workbench/series/file_entity.h"
#include "workbench/viewer2d/label_line.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {
namespace {

using test::Canvas;
using test::MakeContext;
using test::Notice;
using test::RecordingWindow;
using test::ViewPose;

constexpr platform::COLORREF kGrey = 0x404040;
constexpr platform::COLORREF kWhite = 0xFFFFFF;
constexpr platform::COLORREF kYellow = 0x00FFFF;
constexpr platform::COLORREF kBlack = 0x000000;

class LabelLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    context = MakeContext({}, &window);
    canvas.dc.FillRect({0, 0, Canvas::kW, Canvas::kH}, kGrey);
  }
  // Press at a, release at b: a finished line.
  LabelLine* Build(platform::Point a, platform::Point b) {
    auto* line = static_cast<LabelLine*>(manager.Create(kLabelLine));
    context.lastPoint = context.dragStartPoint = a;
    manager.OnLButtonDown(context, kMouseLeftButton, a);
    context.lastPoint = b;
    manager.OnLButtonUp(context, 0, b);
    return line;
  }
  void Redraw(LabelLine* line) {
    canvas.dc.FillRect({0, 0, Canvas::kW, Canvas::kH}, kGrey);
    line->Draw(context, canvas.dc);
  }

  RecordingWindow window;
  LabelManager manager;
  ViewContext context;
  Canvas canvas;
};

TEST_F(LabelLineTest, LengthInMillimetresFollowsTheSeriesSpacing) {
  struct Case {
    float columnSpacing, rowSpacing;  // series spacing x, y
    float zoom;
    platform::Point a, b;  // view points
    const char* text;
  };
  const Case cases[] = {
      {1.0f, 1.0f, 1.0f, {10, 10}, {110, 10}, "L: 100.0 mm"},
      {0.5f, 2.0f, 1.0f, {10, 10}, {110, 10}, "L: 50.0 mm"},   // along a row: column spacing
      {0.5f, 2.0f, 1.0f, {10, 10}, {10, 110}, "L: 200.0 mm"},  // down a column: row spacing
      {0.5f, 2.0f, 1.0f, {10, 10}, {40, 50}, "L: 81.4 mm"},    // hypot(15, 80)
      {0.5f, 2.0f, 2.0f, {10, 10}, {110, 10}, "L: 25.0 mm"},   // zoomed: 50 image pixels
      {0.3f, 0.3f, 1.0f, {10, 10}, {10, 10}, "L: 0.0 mm"},
  };
  FileEntity series(7);
  for (const Case& each : cases) {
    series.spacing[0] = each.columnSpacing;
    series.spacing[1] = each.rowSpacing;
    context = MakeContext({each.zoom, 0.0f, false, 0.0f, 0.0f, 0.0f, 0.0f}, &window);
    context.series = &series;
    context.pixelSpacing = each.rowSpacing;
    LabelLine* line = Build(each.a, each.b);
    line->Draw(context, canvas.dc);
    EXPECT_EQ(line->MeasureCaption().Content(), each.text)
        << each.columnSpacing << " " << each.rowSpacing << " " << each.zoom;
  }

  // Before a series is bound: pixels times the context's spacing.
  context = MakeContext({}, &window);
  context.pixelSpacing = 0.7f;
  LabelLine* line = Build({0, 0}, {30, 40});
  line->Draw(context, canvas.dc);
  EXPECT_EQ(line->MeasureCaption().Content(), "L: 35.0 mm");
}

TEST_F(LabelLineTest, AClickWithoutMovingMakesALineOfLengthZero) {
  LabelLine* line = Build({50, 50}, {50, 50});
  ASSERT_EQ(manager.Count(), 1);
  line->Draw(context, canvas.dc);
  EXPECT_EQ(line->MeasureCaption().Content(), "L: 0.0 mm");
  ASSERT_EQ(line->HandlePoints().size(), 2u);
  EXPECT_EQ(line->HandlePoints()[0], line->HandlePoints()[1]);
  EXPECT_EQ(line->HitTest(context, {51, 50}), kHitHandle);
  EXPECT_EQ(line->HoveredIndex(), 0);
}

TEST_F(LabelLineTest, HitTestParts) {
  LabelLine* line = Build({20, 40}, {120, 40});
  Redraw(line);
  struct Case {
    platform::Point p;
    LabelHitPart part;
    std::int32_t index;
  };
  const Case cases[] = {
      {{20, 40}, kHitHandle, 0}, {{121, 41}, kHitHandle, 1},
      {{18, 41}, kHitNone, -1},  // squared distance 5 from the end: neither handle nor body
      {{22, 41}, kHitBody, -1},  // squared distance 5 from the handle, 1 from the segment
      {{70, 42}, kHitBody, -1},  {{70, 43}, kHitNone, -1},
      {{10, 40}, kHitNone, -1},  {{140, 60}, kHitNone, -1},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(line->HitTest(context, each.p), each.part) << each.p.x << "," << each.p.y;
    EXPECT_EQ(line->HoveredIndex(), each.index) << each.p.x << "," << each.p.y;
  }
  // The length caption is shown from the start, at the right end.
  const platform::Rect box = line->MeasureCaption().Box();
  EXPECT_EQ(box.TopLeft(), (platform::Point{120, 40}));
  EXPECT_EQ(line->HitTest(context, {box.left + 10, box.top + 5}), kHitMeasure);
}

// On a HiDPI screen (two device pixels per logical pixel) the grab distances and the circles
// grow with the ratio, so the handles keep their size under the pointer.
TEST_F(LabelLineTest, GrabDistancesAndCirclesFollowThePixelRatio) {
  LabelLine* line = Build({20, 40}, {120, 40});
  context.pixelRatio = 2.0f;
  Redraw(line);
  EXPECT_EQ(line->HitTest(context, {20, 44}), kHitHandle);  // 16 < 5 x 4
  EXPECT_EQ(line->HitTest(context, {16, 42}), kHitNone);    // 20: not a handle, off the body
  EXPECT_EQ(line->HitTest(context, {70, 44}), kHitBody);    // 16 <= 4 x 4
  EXPECT_EQ(line->HitTest(context, {70, 45}), kHitNone);
  line->HitTest(context, {70, 40});
  Redraw(line);
  EXPECT_GT(canvas.CountColour(kBlack, {11, 30, 13, 50}), 0);  // radius 8 around (20, 40)
}

TEST_F(LabelLineTest, DrawsAWhiteLineWithABlackSurroundAndYellowWhenHovered) {
  LabelLine* line = Build({20, 40}, {120, 40});
  Redraw(line);
  EXPECT_EQ(canvas.At(70, 40), kWhite);
  EXPECT_EQ(canvas.At(70, 39), kBlack);
  EXPECT_EQ(canvas.At(70, 41), kBlack);
  EXPECT_EQ(canvas.At(70, 42), kGrey);
  // No handle circles while not hovered.
  EXPECT_EQ(canvas.CountColour(kBlack, {10, 30, 18, 50}), 0);

  line->HitTest(context, {70, 40});
  Redraw(line);
  EXPECT_EQ(canvas.At(70, 40), kYellow);
  EXPECT_EQ(canvas.At(70, 39), kBlack);
  // Circles of radius 4 around both ends.
  EXPECT_GT(canvas.CountColour(kBlack, {14, 34, 18, 46}), 0);
  EXPECT_GT(canvas.CountColour(kBlack, {122, 34, 126, 46}), 0);

  QImage image(reinterpret_cast<const uchar*>(canvas.pixels.data()), Canvas::kW, Canvas::kH,
               QImage::Format_RGB32);
  image.save(QString::fromStdString(test::ScreenshotDir() + "label_line_hovered.png"));
}

TEST_F(LabelLineTest, CaptionsGoToTheLowerAndTheRightEnd) {
  struct Case {
    platform::Point a, b;
    platform::Point captionAnchor, measureAnchor;
  };
  const Case cases[] = {
      {{20, 40}, {120, 80}, {120, 80}, {120, 80}},
      {{120, 80}, {20, 40}, {120, 80}, {120, 80}},
      {{20, 40}, {120, 40}, {20, 40}, {120, 40}},  // same height: the first point
      {{50, 10}, {50, 90}, {50, 90}, {50, 90}},    // same column: the second point
  };
  for (const Case& each : cases) {
    LabelLine* line = Build(each.a, each.b);
    line->Draw(context, canvas.dc);
    const platform::Point middle{(each.a.x + each.b.x) / 2, (each.a.y + each.b.y) / 2};
    ASSERT_EQ(line->HitTest(context, middle), kHitBody);
    Redraw(line);
    const int height = canvas.dc.GetTextExtent("[ 右击编辑 ]").cy;
    ASSERT_GT(height, 0);
    // The unset caption's placeholder sits one text line below its anchor.
    EXPECT_EQ(line->Caption().Box().TopLeft(),
              (platform::Point{each.captionAnchor.x, each.captionAnchor.y + height}));
    EXPECT_EQ(line->MeasureCaption().Box().TopLeft(), each.measureAnchor);
    manager.DeleteAll();
  }

  // A set caption stays where the user put it, joined to the lower end by a dotted leader.
  LabelLine* line = Build({20, 40}, {60, 40});
  line->SetCaption("结节");
  Redraw(line);
  ASSERT_EQ(line->HitTest(context, {40, 40}), kHitBody);
  Redraw(line);
  const platform::Rect box = line->Caption().Box();
  EXPECT_EQ(box.TopLeft(), (platform::Point{0, 0}));  // never placed: the box of construction
  EXPECT_GT(canvas.CountColour(kWhite, {14, 22, 30, 38}), 0);  // the leader from (20, 40)
  QImage image(reinterpret_cast<const uchar*>(canvas.pixels.data()), Canvas::kW, Canvas::kH,
               QImage::Format_RGB32);
  image.save(QString::fromStdString(test::ScreenshotDir() + "label_line_caption.png"));
}

TEST_F(LabelLineTest, ReleasingOnTheLengthWithoutMovingTogglesIt) {
  LabelLine* line = Build({20, 40}, {120, 40});
  Redraw(line);
  const platform::Rect box = line->MeasureCaption().Box();
  const platform::Point on{box.left + 5, box.top + 5};

  context.lastPoint = context.dragStartPoint = on;
  manager.OnLButtonDown(context, kMouseLeftButton, on);
  EXPECT_EQ(manager.OnLButtonUp(context, 0, on), 1);
  EXPECT_EQ(line->MeasureCaption().Placement(), LabelText::kPlaceholder);

  // Hidden and not hovered it is not drawn and takes no clicks.
  line->HitTest(context, {10, 120});
  Redraw(line);
  EXPECT_FALSE(line->MeasureCaption().WasDrawn());
  EXPECT_EQ(line->HitTest(context, on), kHitNone);

  // Hovering the body shows the placeholder; a click on it shows the length again.
  line->HitTest(context, {70, 40});
  Redraw(line);
  ASSERT_TRUE(line->MeasureCaption().WasDrawn());
  context.lastPoint = context.dragStartPoint = on;
  manager.OnLButtonDown(context, kMouseLeftButton, on);
  manager.OnLButtonUp(context, 0, on);
  EXPECT_EQ(line->MeasureCaption().Placement(), LabelText::kAnchored);

  // A release after moving does not toggle.
  Redraw(line);
  context.lastPoint = context.dragStartPoint = on;
  manager.OnLButtonDown(context, kMouseLeftButton, on);
  const platform::Point moved{on.x + 1, on.y};
  EXPECT_EQ(manager.OnLButtonUp(context, 0, moved), 0);
  EXPECT_EQ(line->MeasureCaption().Placement(), LabelText::kAnchored);
}

TEST_F(LabelLineTest, DraggingAHandleOrACaptionEditsItWithoutTheDeleteArea) {
  ViewCursorSet cursors;
  manager.SetCursorSet(&cursors);
  LabelLine* line = Build({20, 40}, {120, 40});
  Redraw(line);

  // The second handle follows the pointer.
  context.lastPoint = context.dragStartPoint = {120, 40};
  ASSERT_EQ(manager.OnLButtonDown(context, kMouseLeftButton, {120, 40}), 1);
  EXPECT_EQ(cursors.mode, 12);
  EXPECT_EQ(cursors.state, 1);
  window.notices.clear();
  EXPECT_NE(manager.OnMouseMove(context, kMouseLeftButton, {130, 70}), 0);
  EXPECT_FLOAT_EQ(line->ImagePoints()[1].x, 130.0f);
  EXPECT_FLOAT_EQ(line->ImagePoints()[1].y, 70.0f);
  EXPECT_FLOAT_EQ(line->ImagePoints()[0].x, 20.0f);
  EXPECT_TRUE(window.notices.empty());
  manager.OnLButtonUp(context, 0, {130, 70});

  // The length caption moves by the pointer's movement and is then the user's.
  Redraw(line);
  const platform::Rect box = line->MeasureCaption().Box();
  const platform::Point on{box.left + 3, box.top + 3};
  context.lastPoint = context.dragStartPoint = on;
  manager.OnLButtonDown(context, kMouseLeftButton, on);
  EXPECT_EQ(cursors.mode, 11);
  window.notices.clear();
  manager.OnMouseMove(context, kMouseLeftButton, {on.x + 10, on.y - 5});
  EXPECT_EQ(line->MeasureCaption().Box().TopLeft(), (platform::Point{box.left + 10, box.top - 5}));
  EXPECT_EQ(line->MeasureCaption().Placement(), LabelText::kUserPlaced);
  EXPECT_TRUE(window.notices.empty());

  // Without the left button, or when not selected, a move only shows the part's cursor.
  manager.OnMouseMove(context, 0, {on.x + 30, on.y});
  EXPECT_EQ(cursors.mode, 11);
  EXPECT_EQ(cursors.state, 0);
  EXPECT_EQ(line->MeasureCaption().Box().TopLeft(), (platform::Point{box.left + 10, box.top - 5}));
}

TEST_F(LabelLineTest, WhileBuiltTheLineRunsToThePointerWithALiveLength) {
  auto* line = static_cast<LabelLine*>(manager.Create(kLabelLine));
  // Nothing to draw before the first press.
  EXPECT_EQ(line->Draw(context, canvas.dc), 0);
  EXPECT_EQ(line->OnMouseMove(context, 0, {10, 10}), 0);
  manager.OnLButtonDown(context, kMouseLeftButton, {20, 40});
  for (int x : {40, 80, 100}) {
    context.lastPoint = {x, 40};
    EXPECT_EQ(manager.OnMouseMove(context, kMouseLeftButton, {x, 40}), 1);
    Redraw(line);
    EXPECT_EQ(line->MeasureCaption().Content(), "L: " + std::to_string(x - 20) + ".0 mm");
    EXPECT_EQ(canvas.At(x - 2, 40), kWhite);
    EXPECT_EQ(canvas.At(x + 3, 37), kGrey);
  }
}

}  // namespace
}  // namespace vx

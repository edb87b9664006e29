// The label base: points kept in image space and converted through the view context under pan,
// zoom, rotation and flip; the user caption; the caption editor request.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/workbench/viewer2d/label_test_util.h"
#include "workbench/messages.h"
#include "workbench/viewer2d/label_line.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {
namespace {

using test::Canvas;
using test::MakeContext;
using test::Notice;
using test::RecordingWindow;
using test::ViewPose;

// The name appears in failure messages, to tell which pose of a loop failed.
struct PoseCase {
  const char* name;
  ViewPose pose;
};

// The values of a pose are zoom, turn in degrees, flip, the view point, and the image point that
// sits there. In "pan", image (0, 0) therefore shows at view (37, -12).
const std::vector<PoseCase>& Poses() {
  static const std::vector<PoseCase> poses = {
      {"identity", {}},
      {"pan", {1.0f, 0.0f, false, 37.0f, -12.0f, 0.0f, 0.0f}},
      {"zoom in, centred", {2.5f, 0.0f, false, 100.0f, 75.0f, 64.0f, 64.0f}},
      {"zoom out", {0.37f, 0.0f, false, 100.0f, 75.0f, 256.0f, 256.0f}},
      {"quarter turn", {1.0f, 90.0f, false, 100.0f, 75.0f, 64.0f, 64.0f}},
      {"odd turn and zoom", {1.7f, 33.0f, false, 90.0f, 80.0f, 64.0f, 60.0f}},
      {"flip", {1.0f, 0.0f, true, 100.0f, 75.0f, 64.0f, 64.0f}},
      {"flip, half turn, zoom", {3.0f, 180.0f, true, 100.0f, 75.0f, 64.0f, 64.0f}},
      {"flip and odd turn", {0.8f, -71.0f, true, 120.0f, 60.0f, 10.0f, 200.0f}},
  };
  return poses;
}

TEST(ViewContextTest, ImageToViewAndBackReturnsThePoint) {
  // Includes a fractional point and one at (-20, 700), since the conversion has no need for a
  // point to lie within the picture.
  const Point3 images[] = {{0, 0, 0}, {64, 64, 0}, {511.5f, 3.25f, 0}, {-20, 700, 0}};
  for (const PoseCase& each : Poses()) {
    const ViewContext context = MakeContext(each.pose);
    for (const Point3& image : images) {
      const Point3 screen = context.ToScreen(image);
      const Point3 back = context.ToImage(screen.x, screen.y);
      // Float error grows with the coordinates, so the tolerance does too: 0.001 at the origin and
      // 0.721 for (-20, 700).
      const float tolerance = 1e-3f * (1.0f + std::fabs(image.x) + std::fabs(image.y));
      EXPECT_NEAR(back.x, image.x, tolerance) << each.name;
      EXPECT_NEAR(back.y, image.y, tolerance) << each.name;
      EXPECT_NEAR(back.z, 0.0f, 1e-4f) << each.name;
    }
  }
}

TEST(ViewContextTest, KnownPoses) {
  // The image centre (64, 64) sits at the view point (100, 75); the image point ten columns to
  // its right lands where the pose puts it.
  struct Case {
    ViewPose pose;
    float x, y;
  };
  // Ten columns at zoom 2 are 20 view pixels: 100 + 20 = 120 unturned, 75 + 20 = 95 in y after a
  // quarter turn, and 100 - 20 = 80 when flipped. At zoom 0.5 they are 5 pixels, and a half turn
  // gives 100 - 5 = 95. This fixes the directions, which a round trip alone would not reveal.
  const Case cases[] = {
      {{2.0f, 0.0f, false, 100.0f, 75.0f, 64.0f, 64.0f}, 120.0f, 75.0f},
      {{2.0f, 90.0f, false, 100.0f, 75.0f, 64.0f, 64.0f}, 100.0f, 95.0f},  // y grows downwards
      {{2.0f, 0.0f, true, 100.0f, 75.0f, 64.0f, 64.0f}, 80.0f, 75.0f},
      {{0.5f, 180.0f, false, 100.0f, 75.0f, 64.0f, 64.0f}, 95.0f, 75.0f},
  };
  for (const Case& each : cases) {
    const ViewContext context = MakeContext(each.pose);
    // Zoom, turn and flip act about this point, so it must not move in any of the cases.
    const Point3 centre = context.ToScreen({64, 64, 0});
    EXPECT_NEAR(centre.x, 100.0f, 1e-4f);
    EXPECT_NEAR(centre.y, 75.0f, 1e-4f);
    const Point3 right = context.ToScreen({74, 64, 0});
    EXPECT_NEAR(right.x, each.x, 1e-4f);
    EXPECT_NEAR(right.y, each.y, 1e-4f);
  }
}

// The labels are driven through the manager and a context built by hand, with a canvas to draw on
// and a window that records the messages sent to it, so no viewer is involved.
class LabelBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { test::App(); }
  // The cast is unchecked and relies on kLabelLine making a LabelLine.
  LabelLine* NewLine() { return static_cast<LabelLine*>(manager.Create(kLabelLine)); }

  RecordingWindow window;
  LabelManager manager;
  Canvas canvas;
};

// Tries the 81 ordered pairs of the nine poses: points are put down in one view, drawn in another,
// then drawn in the first again.
TEST_F(LabelBaseTest, PointsStayOnTheImageWhenTheViewChanges) {
  for (const PoseCase& from : Poses()) {
    for (const PoseCase& to : Poses()) {
      LabelLine* line = NewLine();
      const ViewContext before = MakeContext(from.pose, &window);
      line->AddScreenPoint(before, {40, 50});
      line->AddPointF(before, {150.25f, 20.25f, 0.0f});
      // Copied before drawing, so the comparison below can show whether Draw() altered the stored
      // points.
      const std::vector<Point3> image = line->ImagePoints();

      const ViewContext after = MakeContext(to.pose, &window);
      line->Draw(after, canvas.dc);
      ASSERT_EQ(line->HandlePoints().size(), 2u);
      for (std::size_t i = 0; i < 2; ++i) {
        // Compared exactly, with no tolerance: drawing derives the handles from the image points
        // and must not write back, or points would drift as the view changes.
        EXPECT_EQ(line->ImagePoints()[i], image[i]) << from.name << " -> " << to.name;
        const Point3 screen = after.ToScreen(image[i]);
        EXPECT_EQ(line->HandlePoints()[i], RoundToHandle(screen)) << from.name << " -> " << to.name;
      }
      // Back in the first view the handles are where the points were put.
      line->Draw(before, canvas.dc);
      EXPECT_EQ(line->HandlePoints()[0], (platform::Point{40, 50})) << from.name;
      // The point was put at (150.25, 20.25), and handles are whole pixels.
      EXPECT_EQ(line->HandlePoints()[1], (platform::Point{150, 20})) << from.name;
    }
  }
}

TEST_F(LabelBaseTest, DraggingTheBodyMovesItWithThePointerInEveryView) {
  for (const PoseCase& each : Poses()) {
    ViewContext context = MakeContext(each.pose, &window);
    manager.Create(kLabelLine);
    manager.OnLButtonDown(context, kMouseLeftButton, {40, 60});
    // The pointer is taken between press and release, because finishing the line leaves the
    // manager with no current label.
    auto* line = static_cast<LabelLine*>(manager.Current());
    manager.OnLButtonUp(context, 0, {140, 90});
    ASSERT_EQ(manager.Current(), nullptr) << each.name;
    line->Draw(context, canvas.dc);
    const platform::Point grab{90, 75};  // the middle of the segment
    ASSERT_EQ(line->HitTest(context, grab), kHitBody) << each.name;
    // Both points are set by hand because no viewer tracks the pointer here. They make the drag
    // start at the grab point.
    context.lastPoint = context.dragStartPoint = grab;
    manager.OnLButtonDown(context, kMouseLeftButton, grab);
    manager.OnMouseMove(context, kMouseLeftButton, {97, 71});
    line->Draw(context, canvas.dc);
    // The pointer went from (90, 75) to (97, 71), so both ends move by (7, -4): (40, 60) becomes
    // (47, 56) and (140, 90) becomes (147, 86).
    EXPECT_EQ(line->HandlePoints()[0], (platform::Point{47, 56})) << each.name;
    EXPECT_EQ(line->HandlePoints()[1], (platform::Point{147, 86})) << each.name;
    // The next pose puts its line at the same view position, so the old one must not remain to be
    // hit instead.
    manager.DeleteAll();
  }
}

TEST_F(LabelBaseTest, SetScreenPointReplacesOnlyExistingPoints) {
  // Zoom 2 with image (0, 0) at view (10, 20), so view (30, 40) is image ((30 - 10) / 2, (40 - 20)
  // / 2) = (10, 10).
  const ViewContext context = MakeContext({2.0f, 0.0f, false, 10.0f, 20.0f, 0.0f, 0.0f});
  LabelLine* line = NewLine();
  line->AddScreenPoint(context, {30, 40});
  const Point3 before = line->ImagePoints()[0];
  EXPECT_FLOAT_EQ(before.x, 10.0f);
  EXPECT_FLOAT_EQ(before.y, 10.0f);
  // Index 1 is one past the end and must not append a point; -1 must be ignored as well.
  for (std::int32_t index : {1, 2, -1}) {
    line->SetScreenPoint(context, {90, 90}, index);
    ASSERT_EQ(line->ImagePoints().size(), 1u) << index;
    EXPECT_EQ(line->ImagePoints()[0], before) << index;
  }
  line->SetScreenPoint(context, {50, 60}, 0);
  EXPECT_FLOAT_EQ(line->ImagePoints()[0].x, 20.0f);
  EXPECT_FLOAT_EQ(line->ImagePoints()[0].y, 20.0f);
  Point3 converted;
  // Writes to the output argument alone: the label still has one point afterwards.
  line->ScreenToImage(context, {12, 22}, &converted);
  EXPECT_FLOAT_EQ(converted.x, 1.0f);
  EXPECT_FLOAT_EQ(converted.y, 1.0f);
  EXPECT_EQ(line->ImagePoints().size(), 1u);
}

TEST_F(LabelBaseTest, CaptionSetAndCleared) {
  LabelLine* line = NewLine();
  // With no caption set, GetCaption() is empty although the text object holds the placeholder, so
  // callers never receive the placeholder as the user's text.
  EXPECT_EQ(line->GetCaption(), "");
  EXPECT_EQ(line->Caption().Content(), "[ 右击编辑 ]");
  EXPECT_EQ(line->GetCaptionRect(), (platform::Rect{0, 0, 48, 20}));
  line->SetCaption("左肾囊肿");
  EXPECT_EQ(line->GetCaption(), "左肾囊肿");
  EXPECT_EQ(line->Caption().Placement(), LabelText::kUserPlaced);
  // An empty string does not leave an empty caption; it brings the placeholder back.
  line->SetCaption("");
  EXPECT_EQ(line->GetCaption(), "");
  EXPECT_EQ(line->Caption().Placement(), LabelText::kPlaceholder);
  EXPECT_EQ(line->Caption().Content(), "[ 右击编辑 ]");
}

TEST_F(LabelBaseTest, RightPressOnTheShownCaptionAsksForTheEditor) {
  ViewContext context = MakeContext({}, &window);
  manager.Create(kLabelLine);
  manager.OnLButtonDown(context, kMouseLeftButton, {20, 40});
  auto* line = static_cast<LabelLine*>(manager.Current());
  manager.OnLButtonUp(context, 0, {120, 40});
  // Discards whatever was sent while the line was drawn, so the final comparison sees just the
  // right press.
  window.notices.clear();

  // Not hovered, the caption is not on the screen: its box from construction, (0, 0, 48, 20),
  // is no target.
  line->Draw(context, canvas.dc);
  EXPECT_EQ(manager.OnRButtonDown(context, 0, {10, 10}), 0);
  EXPECT_EQ(manager.HitTest(context, {10, 10}), kHitNone);

  // Hovering the body shows the placeholder; a right press on it asks the viewer.
  ASSERT_EQ(manager.HitTest(context, {70, 40}), kHitBody);
  line->Draw(context, canvas.dc);
  // Read after drawing, because the box from construction is not where the caption appears.
  const platform::Rect box = line->GetCaptionRect();
  ASSERT_TRUE(line->Caption().WasDrawn());
  const platform::Point onCaption{box.left + 2, box.top + 2};
  EXPECT_EQ(manager.OnRButtonDown(context, 0, onCaption), 1);
  // Exactly one message is expected, carrying the label's id so the receiver can tell which
  // caption to edit.
  EXPECT_EQ(window.notices, (std::vector<Notice>{{WM_LABEL_EDIT_CAPTION,
                                                  static_cast<std::uintptr_t>(line->GetId()), 0}}));
}

}  // namespace
}  // namespace vx

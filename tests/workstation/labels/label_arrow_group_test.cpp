// The arrow's outline pixels, 32-pixel minimum and hit parts, the circle's hover radius, and the
// label group's angle and distance between its members.
#include <gtest/gtest.h>

#include <cmath>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "tests/support/qt_app.h"
#include "tests/workstation/labels/measure_fixture.h"
#include "workstation/labels/label_arrow.h"
#include "workstation/labels/label_group.h"
#include "workstation/labels/label_line.h"

namespace vx::tridex::test {
namespace {

TEST(LabelArrow, OutlineMinimumLengthAndParts) {
  vx::test::App();
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(Qt::black);
  platform::DrawDC dc(image);
  struct Case {
    platform::Point tip, tail;
    platform::Point expected[8];
  };
  const Case cases[] = {
      // 100 pixels to the right.
      {{100, 100},
       {200, 100},
       {{100, 100},
        {124, 88},
        {124, 95},
        {200, 95},
        {200, 105},
        {124, 105},
        {124, 112},
        {200, 100}}},
      // 10 pixels down: drawn 32 long, the tail handle beyond the second point.
      {{100, 100},
       {100, 110},
       {{100, 100},
        {112, 124},
        {105, 124},
        {105, 132},
        {95, 132},
        {95, 124},
        {88, 124},
        {100, 132}}},
  };
  for (const Case& c : cases) {
    MeasureCanvas canvas;
    SliceView* view = canvas.AddView(1);
    auto* arrow = static_cast<LabelArrow*>(canvas.manager.CreateLabel(kLabelTypeArrow, 0));
    canvas.Drag(view, c.tip, c.tail);
    ASSERT_EQ(arrow->GetState(), 2);
    EXPECT_EQ(canvas.host.Count(WM_LABEL_FINISHED), 0);
    ASSERT_EQ(arrow->DrawGdi(view, dc), 1);
    ASSERT_NE(arrow->Outline(), nullptr);
    for (int i = 0; i < 8; ++i) {
      EXPECT_NEAR(arrow->Outline()[i].x, c.expected[i].x, 1) << i;
      EXPECT_NEAR(arrow->Outline()[i].y, c.expected[i].y, 1) << i;
    }
  }
  // A click gives coinciding points: 32 pixels up and to the left.
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  auto* arrow = static_cast<LabelArrow*>(canvas.manager.CreateLabel(kLabelTypeArrow, 0));
  canvas.Drag(view, {200, 200}, {200, 200});
  arrow->DrawGdi(view, dc);
  EXPECT_NEAR(arrow->Outline()[7].x, 200 + 32 * std::cos(-0.7853982), 1);
  EXPECT_NEAR(arrow->Outline()[7].y, 200 + 32 * std::sin(-0.7853982), 1);
  // The body is white where it lies on the canvas.
  EXPECT_EQ(image.pixel(215, 185) & 0xFFFFFF, 0xFFFFFFu);
  LabelPickContext context;
  view->FillPickContext(context);
  struct Hit {
    platform::Point p;
    int part, index;
  };
  const Hit hits[] = {
      {{201, 201}, 1, 0}, {arrow->Outline()[7], 1, 7}, {{215, 185}, 3, -1}, {{260, 260}, 0, -1}};
  for (const Hit& h : hits) {
    EXPECT_EQ(arrow->HitTestPart(context, h.p), h.part);
    EXPECT_EQ(arrow->PartIndex(), h.index);
  }
  // The body dragged: both points move by the pointer's motion.
  const Point3 before = arrow->PointList()[0];
  canvas.Press(view, {215, 185});
  canvas.Move(view, {235, 185});
  EXPECT_NEAR(arrow->PointList()[0].x - before.x, 5.0f, 1e-4f);
  canvas.Release(view, {235, 185});
  // A VR view refuses to start an arrow.
  SliceView* vr = canvas.AddView(2);
  LabelInterface* other = canvas.manager.CreateLabel(kLabelTypeArrow, 0);
  EXPECT_EQ(canvas.Press(vr, {100, 100}), 0);
  EXPECT_EQ(other->GetState(), 0);
}

// The user's text sits beyond the tail, on the side away from the tip in each quadrant of the
// arrow's direction (y down on the canvas); an unedited arrow shows its default text only while
// hovered, so its box is not hit then.
TEST(LabelArrow, TextBoxLiesBeyondTheTailInEachQuadrant) {
  vx::test::App();
  QImage image(400, 300, QImage::Format_RGB32);
  platform::DrawDC dc(image);
  struct Case {
    platform::Point tail;
    bool left, above;  // where the box lies from the tail's anchor
  };
  const Case cases[] = {{{260, 190}, false, false},   // down and right
                        {{140, 190}, true, false},    // down and left
                        {{140, 110}, true, true},     // up and left
                        {{260, 110}, false, true},    // up and right
                        {{260, 150}, false, true},    // straight right: a = 0
                        {{200, 210}, false, false}};  // straight down: a = pi/2
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tail.x << "," << c.tail.y);
    MeasureCanvas canvas;
    SliceView* view = canvas.AddView(1);
    auto* arrow = static_cast<LabelArrow*>(canvas.manager.CreateLabel(kLabelTypeArrow, 0));
    canvas.Drag(view, {200, 150}, c.tail);
    ASSERT_EQ(arrow->DrawGdi(view, dc), 1);
    LabelPickContext context;
    view->FillPickContext(context);
    // The placeholder is not drawn, so the point beside the tail hits nothing.
    const platform::Point beside{c.tail.x + (c.left ? -10 : 10), c.tail.y + (c.above ? -8 : 8)};
    EXPECT_NE(arrow->HitTestPart(context, beside), 2);
    arrow->SetText("Lesion");
    const platform::Size extent = MeasureLabelText(dc, "Lesion");
    ASSERT_EQ(arrow->DrawGdi(view, dc), 1);
    const platform::Point* o = arrow->Outline();
    const platform::Point anchor{(o[3].x + o[4].x) >> 1, (o[3].y + o[4].y) >> 1};
    const platform::Rect& r = arrow->Text().rect;
    EXPECT_EQ(r.right - r.left, extent.cx);
    EXPECT_EQ(r.left, c.left ? anchor.x - extent.cx - 1 : anchor.x - 1);
    EXPECT_EQ(r.top, c.above ? anchor.y - extent.cy - 1 : anchor.y - 1);
    EXPECT_EQ(arrow->HitTestPart(context, beside), 2);
  }
}

TEST(LabelCircle, HoveredWithinItsRadius) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  auto* circle = static_cast<LabelCircle*>(canvas.manager.CreateLabel(kLabelTypeCircle, 0));
  canvas.Press(view, {100, 100});
  ASSERT_EQ(circle->GetState(), 2);
  struct Case {
    platform::Point p;
    bool hit;
  };
  const Case cases[] = {{{100, 100}, true},
                        {{110, 100}, true},
                        {{106, 108}, true},
                        {{111, 100}, false},
                        {{108, 107}, false}};
  for (const Case& c : cases) {
    int index = -1;
    EXPECT_EQ(circle->PickForEdit(view, c.p, index), c.hit) << c.p.x << "," << c.p.y;
  }
  canvas.primitives.calls.clear();
  circle->DrawGl(view);
  ASSERT_EQ(canvas.primitives.calls.size(), 1u);
  EXPECT_EQ(canvas.primitives.calls[0].vertices.size(), 30u);
}

TEST(LabelGroup, AngleAndDistanceBetweenMembers) {
  MeasureCanvas canvas;
  SliceView* view = canvas.AddView(1);
  canvas.manager.CreateLabel(kLabelTypeLine, 0);
  canvas.Drag(view, {100, 100}, {200, 100});
  canvas.manager.CreateLabel(kLabelTypeLine, 0);
  canvas.Drag(view, {150, 200}, {150, 250});
  canvas.manager.CreateLabel(1, 0);
  canvas.Press(view, {300, 200});
  canvas.Release(view, {300, 200});
  const int line1 = canvas.manager.LabelAt(0)->GetId();
  const int line2 = canvas.manager.LabelAt(1)->GetId();
  const int point = canvas.manager.LabelAt(2)->GetId();
  auto* group = static_cast<LabelGroup*>(canvas.manager.CreateLabel(kLabelTypeGroup, 0));
  EXPECT_EQ(group->AddMember(line1), 0);
  EXPECT_EQ(group->AddMember(line1), 1);
  EXPECT_EQ(group->AddMember(line2), 0);
  EXPECT_EQ(group->Members().count, 2);
  group->SetGroupMode(1);
  group->DrawGl(view);
  EXPECT_EQ(group->LastText(), "90°|90°");
  // Mode 2: the two lines' midpoints, (150, 100) and (150, 225) pixels: 125 px / 4 = 31.25 mm.
  group->SetGroupMode(2);
  group->DrawGl(view);
  EXPECT_EQ(group->LastText(), "长度 31mm");
  // One line and one point: three points, nothing drawn in mode 1.
  group->RemoveMember(line2);
  group->AddMember(point);
  group->SetGroupMode(1);
  group->DrawGl(view);
  EXPECT_EQ(group->LastText(), "");
  // A member that is gone is skipped: fewer than two found, nothing drawn.
  group->SetGroupMode(2);
  canvas.manager.RemoveLabel(canvas.manager.LabelAt(0));
  group->DrawGl(view);
  EXPECT_EQ(group->LastText(), "");
  EXPECT_EQ(group->RemoveMember(999999), 1);
  EXPECT_EQ(group->RemoveMemberAt(7), 0);
  EXPECT_EQ(group->ClearMembers(), 0);
  EXPECT_EQ(group->Members().count, 0);
}

}  // namespace
}  // namespace vx::tridex::test

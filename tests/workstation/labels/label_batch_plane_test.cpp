// The batch plane label: the stack of 51 planes of the defaults, stepping and wrapping,
// BeginBatch/EndBatch, corners against the plane matrix computed here, SetParameter and the
// refusals that keep n finite (spacing below 0.002, more than 2049 planes), and its messages.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/workstation/labels/measure_fixture.h"
#include "workstation/labels/label_batch_plane.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

struct Placed {
  MeasureCanvas canvas;
  SliceView* view;
  LabelBatch* batch;
  Placed() {
    view = canvas.AddView(1);
    batch = static_cast<LabelBatch*>(canvas.manager.CreateLabel(kLabelTypeBatch, 0));
    canvas.Press(view, {200, 150});
    canvas.Release(view, {200, 150});
  }
};

TEST(LabelBatch, DefaultsStackStepAndRestore) {
  Placed p;
  LabelBatch* b = p.batch;
  ASSERT_EQ(b->GetState(), 2);
  EXPECT_EQ(p.canvas.host.Count(WM_BATCH_PLANE_PICKED), 1);
  EXPECT_EQ(b->GetBatchSliceCount(), 51);
  EXPECT_EQ(b->GetBatchSliceCount2(), 51);
  EXPECT_FLOAT_EQ(b->GetTotalLength(), 200.0f);
  b->SetBatchIndex(25);
  EXPECT_EQ(b->StepBatchIndex(1), 1);
  EXPECT_EQ(b->GetBatchIndex(), -25);
  EXPECT_EQ(b->StepBatch(0), 1);
  EXPECT_EQ(b->GetBatchIndex(), 25);
  b->SetBatchIndex(7);
  b->BeginBatch();
  EXPECT_EQ(b->GetBatchIndex(), -25);
  for (int i = 0; i < 51; ++i) b->StepBatchIndex(1);
  b->EndBatch();
  EXPECT_EQ(b->GetBatchIndex(), 7);
  b->SetBatchEnabled(false);
  EXPECT_EQ(b->StepBatchIndex(1), 0);
}

TEST(LabelBatch, CornersAndDirectionFollowThePlaneMatrix) {
  Placed p;
  LabelBatch* b = p.batch;
  b->SetBatchIndex(3);
  Point3 centre;
  p.view->PickVolumePoint(centre, {200, 150});
  // The view's plane axes are the volume's x and y: plane = T(centre), y stacked at 3 x 2 mm.
  Point3 corners[4];
  ASSERT_TRUE(b->GetBatchCorners(corners));
  const Point3 expected[4] = {{centre.x - 100, centre.y + 6, centre.z + 40},
                              {centre.x - 100, centre.y + 6, centre.z - 40},
                              {centre.x + 100, centre.y + 6, centre.z + 40},
                              {centre.x + 100, centre.y + 6, centre.z - 40}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(corners[i].x, expected[i].x, 1e-3f) << i;
    EXPECT_NEAR(corners[i].y, expected[i].y, 1e-3f) << i;
    EXPECT_NEAR(corners[i].z, expected[i].z, 1e-3f) << i;
  }
  Point3 direction;
  ASSERT_TRUE(b->GetBatchDirection(direction));
  EXPECT_NEAR(direction.y, 1.0f, 1e-5f);
  float m[16];
  ASSERT_TRUE(b->GetBatchPlaneMatrix(m));
  // A quarter turn about the plane's y: its x axis becomes -z.
  EXPECT_NEAR(m[2], -1.0f, 1e-5f);
  int n = 0;
  const Point3* ends = b->GetPoints(n);
  ASSERT_EQ(n, 2);
  EXPECT_NEAR(ends[1].x - ends[0].x, 200.0f, 1e-3f);
  LabelBatch unplaced(&p.canvas.manager);
  EXPECT_FALSE(unplaced.GetBatchCorners(corners));
  EXPECT_FALSE(unplaced.GetBatchDirection(direction));
}

TEST(LabelBatch, SetParameterSetsReadsAndRefuses) {
  Placed p;
  LabelBatch* b = p.batch;
  EXPECT_EQ(b->SetParameter(0, 2, "300"), 0);
  EXPECT_FLOAT_EQ(b->HalfWidth(), 150.0f);
  EXPECT_EQ(b->SetParameter(3, 2, ""), 300000);
  EXPECT_EQ(b->SetParameter(3, 100, ""), 51);
  struct Case {
    int kind;
    const char* text;
    int result;
  };
  const Case cases[] = {{6, "1", -3},     {0, "0", -3},      {0, "-1", -3},  {0, "0.001", -3},
                        {0, "0.002", -3}, {3, "100000", -3}, {0, "0.05", 0}, {3, "102.4", 0},
                        {0, "abc", -3},   {1, "2.5", 0},     {4, "3", 0},    {5, "30", 0}};
  for (const Case& c : cases) {
    const int count = b->GetBatchSliceCount();
    const int result = b->SetParameter(0, c.kind, c.text);
    EXPECT_EQ(result, c.result) << c.kind << " " << c.text;
    if (result != 0) {
      EXPECT_EQ(b->GetBatchSliceCount(), count) << c.text;
    }
    EXPECT_LE(b->GetBatchSliceCount(), kMaxBatchPlanes);
  }
  EXPECT_EQ(b->GetBatchMode(), 3);
  EXPECT_EQ(b->SetParameter(3, 5, ""), 30000);
  // Shrinking the range clamps the index to the new n.
  b->SetParameter(0, 0, "2");
  b->SetBatchIndex(25);
  b->SetParameter(0, 3, "20");
  EXPECT_EQ(b->GetBatchIndex(), 5);
  // A spacing of 0 from the label's own operation: no planes, no stepping, no division.
  EXPECT_TRUE(b->SetSpacing(0.0f));
  EXPECT_EQ(b->GetBatchSliceCount(), 0);
  EXPECT_EQ(b->StepBatchIndex(1), 0);
  EXPECT_FALSE(b->SetSpacing(0.001f));
  EXPECT_FALSE(b->SetSize(10.0f, 1e9f));
}

TEST(LabelBatch, DrawsOneOrTwoCurrentLinesAndPicksTheCentre) {
  Placed p;
  LabelBatch* b = p.batch;
  auto currentLines = [&] {
    p.canvas.primitives.calls.clear();
    b->DrawGl(p.view);
    int n = 0;
    for (const auto& c : p.canvas.primitives.calls)
      if (c.kind == "lines" && c.vertices.size() == 2 && c.size == b->LineStyle().hoverSize &&
          c.color[0] == b->LineStyle().hoverColor[0] &&
          c.color[1] == b->LineStyle().hoverColor[1] && c.color[2] == b->LineStyle().hoverColor[2])
        ++n;
    return n;
  };
  b->SetThickness(0.001f);
  EXPECT_EQ(currentLines(), 1);
  b->SetThickness(0.002f);
  EXPECT_EQ(currentLines(), 2);
  // The centre is picked within its handle's distance.
  int index = -1;
  b->DrawGl(p.view);
  ASSERT_TRUE(b->PickForEdit(p.view, {200, 150}, index));
  EXPECT_EQ(b->HoverPart(), 0);
}

// The edges are grabbed on the canvas, so the stack is made small enough to lie on it: the
// defaults (200 x 100 mm at 4 pixels per mm) put every edge off the 400 x 300 canvas, where no
// pick can land. The range edges set the half range to the pointer's distance from the middle
// plane unless that would stack more than 2049 planes; the width edges set the half width.
TEST(LabelBatch, EdgeDragsResizeAndRefuseRunawayStacks) {
  struct Case {
    const char* spacing;
    platform::Point grab, to;
    int hover;
    float halfWidth, halfRange;  // after the drag
    int planes;
    bool moved;  // a 1171 for the step
  };
  // Centre (200, 150); 20 x 10 mm half sizes: top edge y 110, bottom 190, left x 120, right 280.
  const Case cases[] = {
      {"2", {200, 110}, {200, 90}, 5, 20.0f, 15.0f, 15, true},        // top edge out 5 mm
      {"2", {200, 190}, {230, 170}, 7, 20.0f, 5.0f, 5, true},         // bottom edge in 5 mm
      {"2", {120, 150}, {100, 140}, 6, 25.0f, 10.0f, 11, true},       // left edge out 5 mm
      {"2", {280, 130}, {260, 130}, 8, 15.0f, 10.0f, 11, true},       // right edge in 5 mm
      {"0.01", {200, 110}, {200, 90}, 5, 20.0f, 10.0f, 2001, false},  // 3001 planes: refused
      {"0.02", {200, 110}, {200, 70}, 5, 20.0f, 20.0f, 2001, true},   // 2001 planes: taken
      {"0.02", {200, 110}, {200, 68}, 5, 20.0f, 10.0f, 1001, false},  // 2051 planes: refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.grab.x << "," << c.grab.y << " spacing " << c.spacing);
    Placed p;
    LabelBatch* b = p.batch;
    ASSERT_TRUE(b->SetSize(20.0f, 10.0f));
    ASSERT_EQ(b->SetParameter(0, 0, c.spacing), 0);
    b->DrawGl(p.view);  // the corners' canvas positions come from the latest drawing
    p.canvas.Move(p.view, c.grab, 0);
    ASSERT_EQ(b->HoverPart(), c.hover);
    p.canvas.Press(p.view, c.grab);
    p.canvas.host.messages.clear();
    p.canvas.Move(p.view, c.to);
    EXPECT_EQ(p.canvas.host.Count(WM_BATCH_PLANE_DRAGGED), c.moved ? 1 : 0);
    p.canvas.Release(p.view, c.to);
    EXPECT_NEAR(b->HalfWidth(), c.halfWidth, 1e-3f);
    EXPECT_NEAR(b->HalfRange(), c.halfRange, 1e-3f);
    EXPECT_EQ(b->GetBatchSliceCount(), c.planes);
  }
}

}  // namespace
}  // namespace vx::tridex::test

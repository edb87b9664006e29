// The render host's shape-line command with the shape family's line access installed: a
// label's points become the contour of a shape at the brush view's slice, and only a shape takes
// a contour.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/qt_app.h"
#include "tests/workstation/shell/render_host_fixture.h"
#include "workstation/labels/label_shape.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/show_work.h"

namespace vx::tridex::test {
namespace {

class ShapeLineCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::test::App();
    host_ = std::make_unique<ShowWork>(&params_, nullptr);
    host_->SetHostWindow(&window_);
    host_->Windows().AddWindow(std::make_unique<RecordingView>(&host_->Windows(), 1));
    host_->SetBrushWindow(0);
  }
  // A finished polyline label with these points.
  int Polyline(const std::vector<Point3>& points) {
    LabelInterface* label = host_->Labels().CreateLabel(3, 0);
    label->SetPoints(int(points.size()), points.data());
    return label->GetId();
  }
  RecordingWindow window_;
  DisplayParams params_;
  std::unique_ptr<ShowWork> host_;
};

TEST_F(ShapeLineCommandTest, ALabelsPointsBecomeTheShapesContour) {
  auto* shape = static_cast<Label3DShape*>(host_->Labels().CreateLabel(kLabelType3DShape, 0));
  shape->Finish();
  const int shapeId = shape->GetId();
  const std::vector<Point3> points = {{0, 0, 2}, {10, 0, 2}, {10, 10, 2}, {0, 0, 2}};
  const int source = Polyline(points);
  ASSERT_EQ(host_->AddLabelPointsAsShapeLine(source, shapeId), 0);
  EXPECT_EQ(host_->Labels().FindLabel(source), nullptr) << "the source is used up";
  ASSERT_EQ(shape->GetLineCount(), 1);
  Label3DShapeOneLine* line = shape->GetLine(0);
  EXPECT_TRUE(line->init);
  EXPECT_EQ(line->depth, host_->Windows().GetWindow(0)->GetSliceDepth());
  int count = 0;
  const Point3* control = line->List().GetSecondaryPoints(count);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(control[1], points[1]);
  EXPECT_EQ(line->List().GetShape(), shape);
  // The same slice again: the same contour takes the new points.
  const int again = Polyline({{1, 1, 2}, {5, 1, 2}, {5, 5, 2}});
  ASSERT_EQ(host_->AddLabelPointsAsShapeLine(again, shapeId), 0);
  EXPECT_EQ(shape->GetLineCount(), 1);
  line->List().GetSecondaryPoints(count);
  EXPECT_EQ(count, 3);
}

TEST_F(ShapeLineCommandTest, OnlyAShapeTakesAContour) {
  const int target = Polyline({{0, 0, 0}, {1, 0, 0}});
  const int source = Polyline({{0, 0, 2}, {10, 0, 2}, {10, 10, 2}});
  EXPECT_EQ(host_->AddLabelPointsAsShapeLine(source, target), 2);
  EXPECT_NE(host_->Labels().FindLabel(source), nullptr) << "nothing was taken from the source";
}

}  // namespace
}  // namespace vx::tridex::test

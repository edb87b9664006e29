// The Kalvor dose tool: one time entry per point whichever way the points come (the host, the
// pointer, the stored form), what the manager uploads from it, and the redraws of its releases.
#include <gtest/gtest.h>

#include <string>

#include "platform/xml/xml.h"
#include "tests/workstation/labels/shape_fixture.h"
#include "workstation/labels/label_kalvor_tool.h"
#include "workstation/messages.h"
#include "workstation/render/file_utils.h"

namespace vx::tridex::test {
namespace {

// Checks one rule over every route into the tool: it holds exactly one three-float time entry per
// point, and no list at all when it has no points. ToolCanvas registers two views with the host, a
// slice view and a batch view, and gets its tools from the manager's factory. A test changes the
// points or entries by one route, calls ExpectPaired, then reads single entries, the saved text or
// the sources the host received. The slice and batch pointers only borrow what the views list
// owns.
struct ToolCanvas : Canvas {
  ToolCanvas() {
    views.push_back(std::make_unique<DepthView>(&host, 1, true));
    slice = static_cast<DepthView*>(views.back().get());
    host.windows.push_back(slice);
    slice->SetModel(0.02f, 0.02f, 0.0f, 0.0f);
    views.push_back(std::make_unique<DepthView>(&host, 512, true));
    batch = static_cast<DepthView*>(views.back().get());
    host.windows.push_back(batch);
  }
  LabelKalvorTool* NewTool() {
    return static_cast<LabelKalvorTool*>(manager.CreateLabel(kLabelTypeKalvorTool, 0));
  }
  DepthView* slice = nullptr;
  DepthView* batch = nullptr;
};

// Three answers have to agree: the point count, TimeCount and the pointer from GetTimePoints,
// which must be null exactly when there are no points. The checks are EXPECTs, so a mismatch is
// recorded and the calling test still runs on.
void ExpectPaired(LabelKalvorTool* tool, int points) {
  int count = 0;
  tool->GetPoints(count);
  EXPECT_EQ(count, points);
  EXPECT_EQ(tool->TimeCount(), points);
  const float* times = tool->GetTimePoints();
  EXPECT_EQ(times != nullptr, points > 0);
}

std::string Saved(LabelKalvorTool* tool) {
  platform::XmlDocument doc("Label");
  platform::XmlElement root = doc.Root();
  tool->SaveXml(root);
  return doc.SaveToString();
}

TEST(KalvorTool, AppendedPointsGetTheDefaultEntryAndKeepItStored) {
  ToolCanvas canvas;
  LabelKalvorTool* tool = canvas.NewTool();
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->GetType(), kLabelTypeKalvorTool);
  for (int i = 0; i < 3; ++i) tool->AppendPoint({float(i), 2.0f * i, -1.0f});
  ExpectPaired(tool, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tool->TimeEntry(i).x, 0.003f);
    EXPECT_EQ(tool->TimeEntry(i).y, 23668.283203125f);
    EXPECT_EQ(tool->TimeEntry(i).z, 0.0f);
  }
  const float given[6] = {1, 2, 3, 4, 5, 6};
  // The count is in floats, not entries: six floats fill entries 0 and 1, and entry 2 stays at its
  // default. The saved Length is still 3, and after loading entry 1 reads (4, 5, 6) while entry 2
  // has the default y.
  tool->SetTimePoints(6, given);
  const std::string text = Saved(tool);
  EXPECT_NE(text.find("Length=\"3\""), std::string::npos) << text;

  // A second canvas has its own manager and host, so what the loaded tool knows can only come from
  // the text.
  ToolCanvas other;
  LabelKalvorTool* loaded = other.NewTool();
  platform::XmlDocument in;
  ASSERT_TRUE(in.LoadFromString(text));
  loaded->LoadXml(in.Root());
  EXPECT_EQ(loaded->GetState(), 2);
  ExpectPaired(loaded, 3);
  EXPECT_EQ(loaded->TimeEntry(1), (Point3{4, 5, 6}));
  EXPECT_EQ(loaded->TimeEntry(2).y, 23668.283203125f);
}

// The stored Length is the point count: a tool filled by SetPoints stores its n entries.
TEST(KalvorTool, SetPointsGivesEveryPointItsEntry) {
  ToolCanvas canvas;
  LabelKalvorTool* tool = canvas.NewTool();
  const Point3 points[4] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  // Zero points are refused and leave no time entry behind. The refused call also sends no
  // finished message, which is why the count below is 1 after two calls.
  EXPECT_FALSE(tool->SetPoints(0, points));
  EXPECT_EQ(tool->TimeCount(), 0);
  ASSERT_TRUE(tool->SetPoints(4, points));
  EXPECT_EQ(tool->GetState(), 2);
  ExpectPaired(tool, 4);
  EXPECT_NE(Saved(tool).find("Length=\"4\""), std::string::npos);
  EXPECT_EQ(canvas.host.Count(WM_LABEL_FINISHED), 1);
  // Fewer points later: the entries follow.
  ASSERT_TRUE(tool->SetPoints(2, points));
  ExpectPaired(tool, 2);
  tool->RemoveLastPoint();
  ExpectPaired(tool, 1);
  tool->ClearPoints();
  ExpectPaired(tool, 0);
}

TEST(KalvorTool, TimeEntriesFromTheHost) {
  ToolCanvas canvas;
  LabelKalvorTool* tool = canvas.NewTool();
  const Point3 points[3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  tool->SetPoints(3, points);
  const float seven[7] = {1, 2, 3, 4, 5, 6, 7};
  // Seven floats make two whole entries; the seventh does not start a third one, so entry 2 falls
  // back to the default x of 0.003.
  EXPECT_TRUE(tool->SetTimePoints(7, seven));
  ExpectPaired(tool, 3);
  EXPECT_EQ(tool->TimeEntry(0), (Point3{1, 2, 3}));
  EXPECT_EQ(tool->TimeEntry(1), (Point3{4, 5, 6}));
  EXPECT_EQ(tool->TimeEntry(2).x, 0.003f) << "not given: the default";
  // More entries than points: only the points' entries are kept.
  const float twelve[12] = {9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6};
  tool->SetTimePoints(12, twelve);
  ExpectPaired(tool, 3);
  EXPECT_EQ(tool->TimeEntry(2), (Point3{7, 7, 7}));
  EXPECT_TRUE(tool->SetTimePoint(1, {0.5f, 0.25f, 1.0f}));
  EXPECT_EQ(tool->TimeEntry(1), (Point3{0.5f, 0.25f, 1.0f}));
  // An index outside the points returns false and must not grow the list: 1 << 20 is far past the
  // three entries, and the count is still 3 afterwards.
  EXPECT_FALSE(tool->SetTimePoint(-1, {}));
  EXPECT_FALSE(tool->SetTimePoint(1 << 20, {}));
  ExpectPaired(tool, 3);
}

// Points clicked with the pointer get their entries too, so the upload pairs every point.
TEST(KalvorTool, PointerClicksAndTheUpload) {
  ToolCanvas canvas;
  LabelKalvorTool* tool = canvas.NewTool();
  const platform::Point clicks[3] = {{200, 150}, {240, 150}, {240, 120}};
  for (const platform::Point& p : clicks) {
    // The view's own press point is set by hand to match the position passed to the manager.
    canvas.slice->press = p;
    canvas.manager.OnLButtonDown(canvas.slice, 1, p);
    canvas.manager.OnLButtonUp(canvas.slice, 0, p);
  }
  EXPECT_EQ(tool->GetState(), 1);
  ExpectPaired(tool, 3);
  EXPECT_GE(canvas.slice->invalidations, 3) << "every release redraws the views";
  // The right release ends the tool, state 1 to 2, without adding its own position: there are
  // still three points.
  canvas.manager.OnRButtonUp(canvas.slice, 0, {250, 100});
  EXPECT_EQ(tool->GetState(), 2);
  ExpectPaired(tool, 3);
  EXPECT_EQ(canvas.manager.UploadKalvorPoints(), 1);
  ASSERT_EQ(canvas.host.sources.count, 3);
  EXPECT_EQ(canvas.host.uploads.back(), 3);
  int count = 0;
  const Point3* points = tool->GetPoints(count);
  for (int i = 0; i < 3; ++i) {
    // A source joins a point with its time entry: the position comes from the point, strength from
    // the entry's x, factor from y and kernel from z. Untouched entries therefore arrive as 0.003,
    // 23668.283203125 and 0.
    const KalvorSource& s = canvas.host.sources.entries[i];
    EXPECT_EQ((Point3{s.x, s.y, s.z}), points[i]);
    EXPECT_EQ(s.strength, 0.003f);
    EXPECT_EQ(s.factor, 23668.283203125f);
    EXPECT_EQ(s.kernel, 0.0f);
  }
}

TEST(KalvorTool, ARightReleaseInABatchViewOnlyRedraws) {
  ToolCanvas canvas;
  LabelKalvorTool* tool = canvas.NewTool();
  canvas.slice->press = {200, 150};
  canvas.manager.OnLButtonDown(canvas.slice, 1, {200, 150});
  canvas.manager.OnLButtonUp(canvas.slice, 0, {200, 150});
  ASSERT_EQ(tool->GetState(), 1);
  const int before = canvas.slice->invalidations + canvas.batch->invalidations;
  // Called on the tool directly, so the manager adds no redraw of its own and the two counters
  // together grow by exactly two. The state stays 1: in this view the release does not finish the
  // tool.
  EXPECT_EQ(tool->OnRButtonUp(canvas.batch, 0, {10, 10}), 0);
  EXPECT_EQ(tool->GetState(), 1);
  EXPECT_EQ(canvas.slice->invalidations + canvas.batch->invalidations, before + 2);
}

TEST(KalvorTool, StoredTimeListsOfEveryLength) {
  // Three points; the stored list says Length and holds `entries` entries of (7, 8, 9).
  struct Case {
    int length;
    int entries;
    int given;  // entries that come out as (7, 8, 9)
  };
  // The expected number is the smallest of Length, the entries in the payload and the three
  // points, and never below zero. Length 5 with five entries gives 3, Length 3 with one entry
  // gives 1, Length 1 with three gives 1, and -4 gives 0; the remaining points get the default.
  const Case cases[] = {{3, 3, 3}, {5, 5, 3}, {3, 1, 1}, {1, 3, 1}, {0, 3, 0}, {-4, 3, 0}};
  ToolCanvas source;
  LabelKalvorTool* tool = source.NewTool();
  const Point3 points[3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  tool->SetPoints(3, points);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    platform::XmlDocument doc("Label");
    platform::XmlElement root = doc.Root();
    // The qualified name switches off virtual dispatch, so the base class writes the element
    // instead of the tool. The test then appends a TimeList whose Length and payload it can set
    // independently.
    static_cast<LabelPolygonalLine*>(tool)->LabelPolygonalLine::SaveXml(root);
    platform::XmlElement list = root.AppendChild("TimeList");
    list.SetAttribute("Length", c.length);
    std::vector<Point3> entries(std::size_t(c.entries), Point3{7, 8, 9});
    std::string text;
    // The size is in bytes, so the entry count is multiplied by sizeof(Point3).
    EncodeBase64(text, entries.data(), int(entries.size() * sizeof(Point3)));
    list.SetText(text);
    ToolCanvas other;
    LabelKalvorTool* loaded = other.NewTool();
    loaded->LoadXml(root);
    ExpectPaired(loaded, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(loaded->TimeEntry(i).x, i < c.given ? 7.0f : 0.003f) << i;
  }
}

}  // namespace
}  // namespace vx::tridex::test

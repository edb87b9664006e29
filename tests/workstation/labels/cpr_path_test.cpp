// The Bezier line lists, the CPR path tools, the nerve and tooth tools and the endoscopy path
// on the orthographic test canvas: sample counts, the sampling step and its bounds in the XML,
// the frame at an arc length, control point editing, hover tests, the messages of every change,
// the nerve tool's rules, the tooth band and markers, and the endoscopy ball.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/xml/xml.h"
#include "tests/workstation/labels/curve_fixture.h"
#include "workstation/labels/bezier_list.h"
#include "workstation/labels/cpr_path_tool.h"
#include "workstation/labels/endoscopy_path.h"
#include "workstation/labels/nerve_cpr_tool.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

// A host with the path side: the MPR centre, highlighted ids, where the cross sections went.
class PathHost : public RecordingHost, public CprPathHost {
 public:
  Point3 GetMprCentre() const override { return mprCentre; }
  void SetMprCentre(const Point3& p) override {
    mprCentre = p;
    ++centreMoves;
  }
  bool IsLabelHighlighted(int id) const override {
    for (int h : highlighted)
      if (h == id) return true;
    return false;
  }
  void SpreadCprVerticalWindows(float s) override { spreads.push_back(s); }

  Point3 mprCentre{0, 0, 0};
  int centreMoves = 0;
  std::vector<int> highlighted;
  std::vector<float> spreads;
};

// A CPR view that maps the curve point i to NDC (x / 100, y / 100) and records its commands.
class CprView : public OrthoView {
 public:
  CprView(RecordingHost* host) : OrthoView(host, 4, true) {}
  int GetCprToolId() const override { return toolId; }
  void SetCprToolId(int id) override { toolId = id; }
  int GetCprMode() const override { return mode; }
  void RotateCpr(float angle) override { turns.push_back(angle); }
  int SampleCpr(const float* in, float* out) override {
    if (curve == nullptr) return 0;
    for (int i = 0; i < curve->count; ++i) {
      const Point3& p = (*curve)[static_cast<int>(in[i])];
      out[3 * i] = p.x / 100.0f;
      out[3 * i + 1] = p.y / 100.0f;
      out[3 * i + 2] = 0.0f;
    }
    return curve->count;
  }
  int toolId = -1;
  int mode = 0;
  const GrowArray<Point3>* curve = nullptr;
  std::vector<float> turns;
};

struct PathCanvas : SliceCanvas<PathHost> {
  // 400 x 300 pixels of 0.5 mm, volume origin at pixel (20, 20), volume y growing downwards.
  PathCanvas() : SliceCanvas<PathHost>(400, 300, 0.5f, 20.0f, 20.0f) {
    view->SetSlicePlane(true, {0, 0, 1});
  }
  // The pixel of a volume point on the slice.
  platform::Point PixelOf(float x, float y) const {
    return {static_cast<int>(std::lround(20.0 + x / 0.5)),
            static_cast<int>(std::lround(20.0 + y / 0.5))};
  }
  template <class T>
  T* Create(int type) {
    return static_cast<T*>(manager.CreateLabel(type, 0));
  }
};

Point3 P(float x, float y, float z = 0.0f) { return {x, y, z}; }

// The slice view's hover: the label being created follows the pointer, else the labels' hover
// test runs.
void Hover(PathCanvas& c, platform::Point p) {
  LabelInterface* current = c.manager.CurrentLabel();
  if (current != nullptr && !current->SuppressesMouseMove())
    c.manager.OnMouseMove(c.view.get(), 0, p);
  else
    c.manager.HitTestLabels(c.view.get(), 0, p);
  c.view->lastPoint = p;
}

// A slice view that can be linked to another view.
class LinkableView : public SliceView {
 public:
  using SliceView::SliceView;
  int IsLinked() const override { return linked; }
  int linked = 0;
};

float Dist(const Point3& a, const Point3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// Points alternating between the origin and (reach, 0, 0), n of them.
std::vector<Point3> ZigZag(int n, float reach) {
  std::vector<Point3> points;
  for (int i = 0; i < n; ++i) points.push_back(P(i % 2 == 0 ? 0.0f : reach, 0));
  return points;
}

// ---- sample counts ----------------------------------------------------------------------------

TEST(BezierLists, FixedListsHoldNMinusOneTimesNPlusOneSamplesWhateverTheLengths) {
  struct Case {
    std::vector<Point3> points;
    int perSegment;
    int expected;
  } cases[] = {
      {{P(0, 0), P(10, 0)}, 10, 2},
      {{P(0, 0), P(1, 0), P(50, 3), P(51, 90)}, 10, 31},
      {{P(0, 0), P(0.01f, 0), P(0.02f, 0), P(0.03f, 0)}, 10, 31},
      {{P(0, 0), P(5, 5), P(10, 0)}, 1, 3},
      {{P(0, 0), P(5, 5), P(10, 0), P(20, 1), P(30, 3)}, 1000, 4001},
      // Within kMaxPathSamples every segment keeps its N; beyond, all get the same fewer.
      {ZigZag(263, 10), 1000, 262 * 1000 + 1},
      {ZigZag(3001, 10), 1000, 3000 * ((kMaxPathSamples - 1) / 3000) + 1},
  };
  for (const Case& c : cases) {
    LabelManager manager;
    LabelBezierLineList list(&manager);
    list.SetSamplesPerSegment(c.perSegment);
    for (const Point3& p : c.points) list.AppendPoint(p);
    list.RebuildCurve();
    int count = 0;
    const Point3* curve = list.GetPoints(count);
    ASSERT_EQ(count, c.expected) << c.points.size() << " x " << c.perSegment;
    // Control points at the segment starts, the last at the end.
    const int n = static_cast<int>(c.points.size());
    const int N = (count - 1) / (n - 1);
    for (int i = 0; i < n; ++i) {
      EXPECT_FLOAT_EQ(curve[i * N].x, c.points[static_cast<std::size_t>(i)].x);
      EXPECT_FLOAT_EQ(curve[i * N].y, c.points[static_cast<std::size_t>(i)].y);
    }
    int secondary = 0;
    list.GetSecondaryPoints(secondary);
    EXPECT_EQ(secondary, n);
  }
  // Below two control points there is no curve.
  LabelManager manager;
  LabelBezierLineList one(&manager);
  one.AppendPoint(P(1, 1));
  one.RebuildCurve();
  int count = -1;
  EXPECT_EQ(one.GetPoints(count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(BezierLists, DynamicListsSampleEveryStepOfTheirSegments) {
  const float saved = CurveSamplingStep;
  struct Case {
    float step;
    std::vector<Point3> points;
    int expected;  // sum of trunc(length / step) + 1
  } cases[] = {
      {1.0f, {P(0, 0), P(10, 0)}, 2},
      {1.0f, {P(0, 0), P(10.7f, 0), P(10.7f, 5.5f)}, 10 + 5 + 1},
      // A segment shorter than one step contributes no sample of its own.
      {1.0f, {P(0, 0), P(0.5f, 0), P(7.2f, 0)}, 0 + 6 + 1},
      {2.0f, {P(0, 0), P(10.7f, 0), P(10.7f, 5.5f)}, 5 + 2 + 1},
      {0.5f, {P(0, 0), P(3, 4), P(3, 10)}, 10 + 12 + 1},
  };
  for (const Case& c : cases) {
    CurveSamplingStep = c.step;
    LabelManager manager;
    LabelBezierDynamicLineList list(&manager);
    for (const Point3& p : c.points) list.AppendPoint(p);
    int count = 0;
    const Point3* curve = list.GetPoints(count);
    EXPECT_EQ(count, c.expected) << c.step;
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(list.GetCurvePointCount(), count);
    EXPECT_FLOAT_EQ(curve[count - 1].x, c.points.back().x);
    EXPECT_TRUE(list.CurveBuilt());
    // The shared builder gives the same curve for any list.
    GrowArray<Point3> again;
    BuildSplineCurve(again, c.points.data(), static_cast<int>(c.points.size()));
    EXPECT_EQ(again.count, count);
  }
  CurveSamplingStep = saved;
}

// ---- XML ------------------------------------------------------------------------------------

platform::XmlDocument Saved(const LabelInterface& label) {
  platform::XmlDocument doc("Label");
  platform::XmlElement root = doc.Root();
  label.SaveXml(root);
  return doc;
}

TEST(BezierXml, EveryFormRoundTripsItsPointsBitForBit) {
  const float saved = CurveSamplingStep;
  const int types[] = {kLabelTypeBezierLineList,
                       kLabelTypeBezierLineListCircle,
                       kLabelTypeBezierDynamicLineList,
                       kLabelTypeCprTool,
                       kLabelTypeCprToolEx,
                       kLabelTypeCprToolForTooth,
                       kLabelTypeCprToolForNerve,
                       kLabelTypeVeWay,
                       kLabelTypeVeBall};
  // Values that a decimal form would not keep exactly.
  const Point3 points[] = {P(0.1f, 1.0f / 3.0f, -7.77e-5f), P(12.345678f, 3e7f, 1.0f / 7.0f),
                           P(-0.0f, 99.999f, 2.5f), P(40.25f, -17.0f, 1e-30f)};
  for (int type : types) {
    LabelManager manager;
    LabelInterface* label = manager.CreateLabel(type, 0);
    ASSERT_NE(label, nullptr) << type;
    for (const Point3& p : points) label->AppendPoint(p);
    label->RebuildCurve();
    const platform::XmlDocument doc = Saved(*label);
    const std::string text = doc.SaveToString();
    const bool dynamic = type != kLabelTypeBezierLineList && type != kLabelTypeBezierLineListCircle;
    EXPECT_NE(text.find(dynamic ? "BezierDynamicLineList" : "NumOfSection"), std::string::npos);
    EXPECT_NE(text.find("BeizerCreated=\"1\""), std::string::npos) << text;

    LabelManager other;
    LabelInterface* back = other.CreateLabel(type, 0);
    platform::XmlDocument again;
    ASSERT_TRUE(again.LoadFromString(text));
    back->LoadXml(again.Root());
    EXPECT_EQ(back->GetState(), 2);
    int n = 0;
    const Point3* got = back->GetSecondaryPoints(n);
    ASSERT_EQ(n, 4) << type;
    EXPECT_EQ(std::memcmp(got, points, sizeof(points)), 0) << type;
    // "BeizerCreated" rebuilt the curve at loading.
    const GrowArray<Point3>* curve = back->GetCurvePoints();
    ASSERT_NE(curve, nullptr);
    EXPECT_GT(curve->count, 4) << type;
  }
  CurveSamplingStep = saved;
}

TEST(BezierXml, StoredPathsLoadWithABoundedSampleCountWhereverTheirPointsLie) {
  const float saved = CurveSamplingStep;
  struct Case {
    const char* name;
    std::vector<Point3> points;
    float storedStep;
    int expected;  // the exact sample count, or -1: within kMaxPathSamples, spread evenly
  } cases[] = {
      {"real path at the finest step", {P(0, 0), P(300, 0), P(300, 400)}, 0.01f, 30000 + 40000 + 1},
      {"real path at 1 mm", {P(0, 0), P(10.7f, 0), P(10.7f, 5.5f)}, 1.0f, 10 + 5 + 1},
      {"points 1e6 mm apart", ZigZag(100, 1e6f), 0.01f, -1},
      {"points 1e3 mm apart", ZigZag(1000, 1e3f), 0.01f, -1},
      // Segment lengths overflow float: only the end is left.
      {"points 1e20 mm apart", ZigZag(100, 1e20f), 1.0f, 1},
  };
  for (int type : {kLabelTypeBezierDynamicLineList, kLabelTypeCprTool, kLabelTypeVeWay}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
      CurveSamplingStep = c.storedStep;
      LabelManager manager;
      LabelInterface* source = manager.CreateLabel(type, 0);
      for (const Point3& p : c.points) source->AppendPoint(p);
      std::string text = Saved(*source).SaveToString();
      // Stored as built, so that loading rebuilds the curve.
      const std::size_t built = text.find("BeizerCreated=\"0\"");
      ASSERT_NE(built, std::string::npos) << text;
      text.replace(built, 17, "BeizerCreated=\"1\"");

      CurveSamplingStep = 1.5f;
      platform::XmlDocument doc;
      ASSERT_TRUE(doc.LoadFromString(text));
      auto* loaded = static_cast<LabelBezierDynamicLineList*>(manager.CreateLabel(type, 0));
      loaded->LoadXml(doc.Root());
      EXPECT_FLOAT_EQ(CurveSamplingStep, c.storedStep);
      const int n = static_cast<int>(c.points.size());
      const int count = loaded->GetCurvePointCount();
      const GrowArray<std::int32_t>& steps = loaded->SegmentSteps();
      ASSERT_EQ(steps.count, n - 1);
      if (c.expected >= 0) {
        EXPECT_EQ(count, c.expected);
        if (c.expected > 1) {
          EXPECT_EQ(PathSamplingStep(c.points.data(), n), c.storedStep);
        }
      } else {
        EXPECT_LE(count, kMaxPathSamples + 1);
        EXPECT_GT(count, kMaxPathSamples / 2);
        // Evenly: equal segments keep equal shares, and the control points stay on the curve.
        std::int64_t sum = 0;
        int uneven = 0, offCurve = 0;
        for (int i = 0; i < steps.count; ++i) {
          uneven += steps[i] != steps[0];
          const Point3& start = c.points[static_cast<std::size_t>(i)];
          if (sum < count) offCurve += Dist(loaded->GetCurvePoints()->data[sum], start) > 1e-3f;
          sum += steps[i];
        }
        EXPECT_EQ(uneven, 0);
        EXPECT_EQ(offCurve, 0);
        EXPECT_EQ(sum + 1, count);
      }
      // Every reader sees the same bounded curve.
      int read = 0;
      loaded->GetPoints(read);
      EXPECT_EQ(read, count);
      GrowArray<Point3> curve;
      BuildSplineCurve(curve, c.points.data(), n);
      EXPECT_EQ(curve.count, count);
      GrowArray<std::int32_t> again;
      ComputeSegmentSteps(again, c.points.data(), n);
      ASSERT_EQ(again.count, steps.count);
      for (int i = 0; i < again.count; ++i) EXPECT_EQ(again[i], steps[i]) << i;
    }
  }
  CurveSamplingStep = saved;
}

TEST(BezierXml, NotBuiltListsLoadWithoutACurve) {
  for (int type : {kLabelTypeBezierLineList, kLabelTypeBezierDynamicLineList}) {
    LabelManager manager;
    LabelInterface* label = manager.CreateLabel(type, 0);
    for (const Point3& p : {P(0, 0), P(10, 0), P(20, 5)}) label->AppendPoint(p);
    const std::string text = Saved(*label).SaveToString();
    EXPECT_NE(text.find("BeizerCreated=\"0\""), std::string::npos) << text;
    LabelInterface* back = manager.CreateLabel(type, 0);
    platform::XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(text));
    back->LoadXml(doc.Root());
    EXPECT_EQ(back->GetCurvePoints()->count, 0) << type;
  }
}

TEST(BezierXml, StoredSamplingValuesAreTakenOnlyWithinTheirBounds) {
  const float saved = CurveSamplingStep;
  struct StepCase {
    const char* attribute;  // null: no attribute
    float expected;         // the step after loading, from 1.5
  } steps[] = {
      {"2.0", 2.0f}, {"0.01", 0.01f}, {"1000", 1000.0f}, {"0.001", 1.5f},
      {"0", 1.5f},   {"-3", 1.5f},    {"abc", 1.5f},     {"nan", 1.5f},
      {"inf", 1.5f}, {"1e9", 1.5f},   {nullptr, 1.5f},   {"", 1.5f},
  };
  for (const StepCase& c : steps) {
    CurveSamplingStep = 1.5f;
    std::string xml = "<Label><BezierDynamicLineList BeizerCreated=\"0\"";
    if (c.attribute != nullptr) xml += std::string(" LeastLineLength=\"") + c.attribute + "\"";
    xml += "/></Label>";
    platform::XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(xml));
    LabelManager manager;
    manager.CreateLabel(kLabelTypeBezierDynamicLineList, 0)->LoadXml(doc.Root());
    EXPECT_FLOAT_EQ(CurveSamplingStep, c.expected) << (c.attribute ? c.attribute : "(none)");
  }
  struct SectionCase {
    const char* attribute;
    int expected;  // from 7
  } sections[] = {
      {"1", 1},    {"1000", 1000}, {"25", 25}, {"0", 7},
      {"1001", 7}, {"-5", 7},      {"x", 7},   {nullptr, 7},
  };
  for (const SectionCase& c : sections) {
    std::string xml = "<Label><BezierLineList";
    if (c.attribute != nullptr) xml += std::string(" NumOfSection=\"") + c.attribute + "\"";
    xml += "/></Label>";
    platform::XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(xml));
    LabelManager manager;
    LabelBezierLineList list(&manager);
    list.SetSamplesPerSegment(7);
    list.LoadXml(doc.Root());
    EXPECT_EQ(list.SamplesPerSegment(), c.expected) << (c.attribute ? c.attribute : "(none)");
  }
  CurveSamplingStep = saved;
}

TEST(BezierXml, AStoredStepOfTwoChangesTheCurvesDrawnAfterwards) {
  const float saved = CurveSamplingStep;
  CurveSamplingStep = 1.0f;
  LabelManager manager;
  auto* before = static_cast<LabelBezierDynamicLineList*>(
      manager.CreateLabel(kLabelTypeBezierDynamicLineList, 0));
  for (const Point3& p : {P(0, 0), P(20, 0), P(20, 10)}) before->AppendPoint(p);
  before->SetState(2);
  manager.AddFinished(before);
  before->RebuildCurve();
  EXPECT_EQ(before->GetCurvePointCount(), 20 + 10 + 1);
  platform::XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(
      "<Label><BezierDynamicLineList LeastLineLength=\"2.000000\" BeizerCreated=\"0\"/></Label>"));
  manager.CreateLabel(kLabelTypeBezierDynamicLineList, 0)->LoadXml(doc.Root());
  // Every curve of the workstation, the plain curve label's too.
  before->RebuildCurve();
  EXPECT_EQ(before->GetCurvePointCount(), 10 + 5 + 1);
  LabelPolygonalLine curve(&manager);
  for (const Point3& p : {P(0, 0), P(20, 0), P(20, 10)}) curve.AppendPoint(p);
  curve.RebuildCurve();
  EXPECT_EQ(curve.CurvePointList().count, 10 + 5 + 1);
  CurveSamplingStep = saved;
}

// ---- the circle list ----------------------------------------------------------------------------

TEST(BezierLists, CircleListClosesOnTheRightReleaseAndDragsBothEnds) {
  PathCanvas c;
  auto* circle = c.Create<LabelBezierLineListCircle>(kLabelTypeBezierLineListCircle);
  Gestures g = c.Drive();
  const std::vector<platform::Point> clicks = {c.PixelOf(10, 10), c.PixelOf(40, 10),
                                               c.PixelOf(40, 40), c.PixelOf(10, 40)};
  for (const platform::Point& p : clicks) g.Click(p);
  g.RightClick(clicks.back());
  ASSERT_EQ(circle->GetState(), 2);
  ASSERT_EQ(circle->PointList().count, 5);
  EXPECT_EQ(std::memcmp(&circle->PointList()[0], &circle->PointList()[4], sizeof(Point3)), 0);
  EXPECT_EQ(c.host.Count(WM_LABEL_FINISHED), 1);
  // Hover the first point and drag it: the closing copy follows.
  Hover(c, clicks[0]);
  EXPECT_EQ(circle->HitPart(), kHitPartPoint);
  g.Press(clicks[0]);
  const platform::Point to = c.PixelOf(5, 2);
  g.Drag(to);
  g.Release(to);
  EXPECT_NEAR(circle->PointList()[0].x, 5.0f, 0.3f);
  EXPECT_NEAR(circle->PointList()[4].x, 5.0f, 0.3f);
  EXPECT_NEAR(circle->PointList()[4].y, 2.0f, 0.3f);
  // Only the first control point of a fixed list answers as a point.
  int index = -1;
  EXPECT_FALSE(circle->PickForEdit(c.view.get(), clicks[2], index) &&
               circle->HitPart() == kHitPartPoint);
}

// ---- the CPR tool -------------------------------------------------------------------------------

TEST(CprFrame, PointAndDirectionAtAnArcLength) {
  LabelManager manager;
  LabelCprTool tool(&manager);
  Point3 p{7, 7, 7}, d{7, 7, 7};
  EXPECT_FALSE(tool.GetCurveFrame(1.0f, p, d));
  tool.AppendPoint(P(0, 0));
  EXPECT_FALSE(tool.GetCurveFrame(1.0f, p, d));
  tool.AppendPoint(P(10, 0));
  tool.RebuildCurve();
  EXPECT_FLOAT_EQ(tool.GetTotalLength(), 10.0f);
  struct Case {
    float s;
    Point3 point, direction;
  } cases[] = {
      {0.0f, P(0, 0), P(1, 0)},    {4.0f, P(4, 0), P(1, 0)},   {10.0f, P(10, 0), P(1, 0)},
      {-5.0f, P(-5, 0), P(-1, 0)}, {12.0f, P(12, 0), P(1, 0)}, {-0.5f, P(-0.5f, 0), P(-1, 0)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(tool.GetCurveFrame(c.s, p, d)) << c.s;
    EXPECT_NEAR(p.x, c.point.x, 1e-5f) << c.s;
    EXPECT_NEAR(p.y, c.point.y, 1e-5f) << c.s;
    EXPECT_NEAR(d.x, c.direction.x, 1e-6f) << c.s;
    EXPECT_NEAR(d.y, c.direction.y, 1e-6f) << c.s;
  }
  // A curve whose samples all coincide has no frame: outputs untouched.
  LabelCprTool flat(&manager);
  flat.AppendPoint(P(3, 3));
  flat.AppendPoint(P(3, 3.00001f));
  flat.RebuildCurve();
  p = {7, 7, 7};
  for (float s : {-1.0f, 0.0f, 5.0f}) {
    EXPECT_FALSE(flat.GetCurveFrame(s, p, d)) << s;
    EXPECT_EQ(p.x, 7.0f);
  }
  // Past the end of a bent path: along its last segment.
  LabelCprTool bent(&manager);
  for (const Point3& q : {P(0, 0), P(10, 0), P(10, 10)}) bent.AppendPoint(q);
  bent.RebuildCurve();
  ASSERT_TRUE(bent.GetCurveFrame(bent.GetTotalLength() + 3.0f, p, d));
  const GrowArray<Point3>& c = *bent.GetCurvePoints();
  const Point3 last = c[c.count - 1], before = c[c.count - 2];
  const float len = Dist(last, before);
  EXPECT_NEAR(d.x, (last.x - before.x) / len, 1e-5f);
  EXPECT_NEAR(d.y, (last.y - before.y) / len, 1e-5f);
  EXPECT_GT(d.y, 0.9f);
  EXPECT_NEAR(p.x, last.x + 3.0f * d.x, 1e-4f);
  EXPECT_NEAR(p.y, last.y + 3.0f * d.y, 1e-4f);
}

TEST(CprEdit, OperationsOnTheHoveredControlPoint) {
  struct Case {
    int op;
    int hovered;
    int result;
    std::vector<float> xs;  // control point x after the operation (y = 0)
  } cases[] = {
      {0, 0, 0, {0, 0, 10, 20, 30}},   // duplicate in front
      {0, 2, 0, {0, 10, 15, 20, 30}},  // midpoint between 1 and the old 2
      {1, 3, 0, {0, 10, 20, 30, 30}},  // duplicate at the end
      {1, 1, 0, {0, 10, 15, 20, 30}},  // midpoint between 1 and 2
      {2, 1, 0, {0, 20, 30}},         {2, 3, 0, {0, 10, 20}},
      {0, 4, -1, {0, 10, 20, 30}},  // out of range
      {1, -1, -1, {0, 10, 20, 30}},   {2, 7, -1, {0, 10, 20, 30}},
      {3, 1, -1, {0, 10, 20, 30}},  // no such operation
      {8, 1, -1, {0, 10, 20, 30}},
  };
  for (const Case& c : cases) {
    PathCanvas canvas;
    auto* tool = canvas.Create<LabelCprTool>(kLabelTypeCprTool);
    for (float x : {0.0f, 10.0f, 20.0f, 30.0f}) tool->AppendPoint(P(x, 0));
    tool->SetState(2);
    canvas.manager.AddFinished(tool);
    // Hover the point through the view (a pixel away, inside the 4-pixel box).
    if (c.hovered >= 0 && c.hovered < 4) {
      platform::Point p = canvas.PixelOf(10.0f * c.hovered, 0);
      p.x += 3;
      p.y -= 4;
      int index = -1;
      ASSERT_TRUE(tool->PickForEdit(canvas.view.get(), p, index));
      ASSERT_EQ(index, c.hovered);
    } else {
      int index = -1;
      tool->PickForEdit(canvas.view.get(), canvas.PixelOf(5, 50), index);
      ASSERT_EQ(tool->HoverPoint(), -1);
    }
    const std::size_t before = canvas.host.messages.size();
    ASSERT_EQ(tool->EditCprPoint(c.op, 0, 0), c.result) << c.op << " at " << c.hovered;
    ASSERT_EQ(tool->PointList().count, static_cast<int>(c.xs.size())) << c.op;
    for (std::size_t i = 0; i < c.xs.size(); ++i)
      EXPECT_FLOAT_EQ(tool->PointList()[static_cast<int>(i)].x, c.xs[i]) << c.op << " " << i;
    // A change is reported; a refusal says nothing.
    EXPECT_EQ(canvas.host.Count(WM_CPR_TOOL_CHANGED) > 0, c.result == 0) << c.op;
    if (c.result == 0) {
      EXPECT_EQ(canvas.host.messages.back().w, static_cast<std::uintptr_t>(tool->GetId()));
      // Undo gives back the points of before the edit.
      EXPECT_EQ(tool->EditCprPoint(kCprUndo, 0, 0), 0);
      ASSERT_EQ(tool->PointList().count, 4);
      for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(tool->PointList()[i].x, 10.0f * i);
      EXPECT_GT(canvas.host.messages.size(), before + 1);
    }
  }
}

TEST(CprEdit, DisplayModeResumeAndBinding) {
  PathCanvas c;
  CprView cpr(&c.host);
  OrthoView cross(&c.host, 1024, true), projected(&c.host, 2048, true);
  c.host.windows.push_back(&cpr);
  c.host.windows.push_back(&cross);
  c.host.windows.push_back(&projected);
  auto* tool = c.Create<LabelCprTool>(kLabelTypeCprTool);
  for (float x : {0.0f, 10.0f, 20.0f}) tool->AppendPoint(P(x, 0));
  tool->SetState(2);
  c.manager.AddFinished(tool);
  EXPECT_EQ(tool->EditCprPoint(kCprToggleDisplay, 0, 0), 0);
  EXPECT_EQ(tool->DisplayMode(), 1);
  // In point mode the curve is not hovered in slice views; control points still are.
  int index = -1;
  EXPECT_FALSE(tool->PickForEdit(c.view.get(), c.PixelOf(5, 0), index));
  EXPECT_TRUE(tool->PickForEdit(c.view.get(), c.PixelOf(10, 0), index));
  tool->EditCprPoint(kCprToggleDisplay, 0, 0);
  tool->RebuildCurve();
  EXPECT_TRUE(tool->PickForEdit(c.view.get(), c.PixelOf(5, 0), index));
  EXPECT_EQ(tool->HitPart(), kHitPartWhole);
  EXPECT_EQ(tool->EditCprPoint(kCprBindViews, 0, 0), 0);
  EXPECT_EQ(cpr.toolId, tool->GetId());
  // Resume: the current label again, state 1; the next press appends and lists it again.
  EXPECT_EQ(tool->EditCprPoint(kCprResume, 0, 0), 0);
  EXPECT_EQ(c.manager.CurrentLabel(), tool);
  EXPECT_EQ(c.manager.LabelCount(), 0);
  EXPECT_EQ(tool->GetState(), 1);
  Gestures g = c.Drive();
  g.Press(c.PixelOf(30, 5));
  EXPECT_EQ(tool->GetState(), 2);
  EXPECT_EQ(tool->PointList().count, 4);
  EXPECT_EQ(c.manager.LabelCount(), 1);
  EXPECT_GT(c.host.Count(WM_CPR_TOOL_CHANGED), 0);
}

TEST(CprTool, ClickedPathReportsEveryChangeAndTakesThePlaneOfItsFirstPress) {
  PathCanvas c;
  OrthoView other(&c.host, 1, true);
  other.SetSlicePlane(true, {1, 0, 0});
  c.host.windows.push_back(&other);
  c.view->SetSlicePlane(true, {0, 0.6f, 0.8f});
  auto* tool = c.Create<LabelCprTool>(kLabelTypeCprTool);
  Gestures g = c.Drive();
  const std::vector<platform::Point> clicks = {c.PixelOf(10, 10), c.PixelOf(40, 20),
                                               c.PixelOf(70, 10)};
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    g.Click(clicks[i]);
    EXPECT_EQ(c.host.Count(WM_CPR_TOOL_CHANGED), static_cast<int>(i + 1));
    EXPECT_EQ(tool->GetState(), 0);
  }
  ASSERT_EQ(tool->PointList().count, 3);
  g.RightClick(clicks.back());
  EXPECT_EQ(tool->GetState(), 2);
  EXPECT_EQ(c.host.Count(WM_LABEL_FINISHED), 1);
  EXPECT_EQ(c.manager.LabelCount(), 1);
  EXPECT_FLOAT_EQ(tool->GetCprParameters()->normal[1], 0.6f);
  // A press in another view does not change the plane.
  int index = -1;
  tool->OnLButtonDown(&other, 1, c.PixelOf(40, 20));
  EXPECT_FLOAT_EQ(tool->GetCprParameters()->normal[2], 0.8f);
  (void)index;

  // A drag of a control point reports every step.
  Hover(c, clicks[1]);
  ASSERT_EQ(tool->HitPart(), kHitPartPoint);
  const int before = c.host.Count(WM_CPR_TOOL_CHANGED);
  g.Press(clicks[1]);
  EXPECT_EQ(c.host.Count(WM_CPR_TOOL_CHANGED), before + 1);
  EXPECT_EQ(c.host.Count(WM_LABEL_HOVER), 1);
  for (int k = 1; k <= 4; ++k) g.Drag({clicks[1].x, clicks[1].y + 2 * k});
  g.Release({clicks[1].x, clicks[1].y + 8});
  EXPECT_EQ(c.host.Count(WM_CPR_TOOL_CHANGED), before + 1 + 4);
  EXPECT_NEAR(tool->PointList()[1].y, 20.0f + 4.0f, 0.3f);
  // Undo restores the points saved at the press.
  tool->EditCprPoint(kCprUndo, 0, 0);
  EXPECT_NEAR(tool->PointList()[1].y, 20.0f, 0.3f);

  // The whole curve: a press on it and a drag translate it by the pointer's displacement.
  tool->RebuildCurve();
  const Point3 onCurve = tool->GetCurvePoints()->data[15];
  const platform::Point grab = c.PixelOf(onCurve.x, onCurve.y);
  Hover(c, grab);
  ASSERT_EQ(tool->HitPart(), kHitPartWhole);
  g.Press(grab);
  g.Drag({grab.x + 20, grab.y});
  g.Release({grab.x + 20, grab.y});
  EXPECT_NEAR(tool->PointList()[0].x, 10.0f + 10.0f, 0.3f);
  EXPECT_NEAR(tool->PointList()[2].x, 70.0f + 10.0f, 0.3f);
}

TEST(CprTool, ClickOnThePathMovesTheMprCentreAndTheWheelTurnsTheCprViews) {
  PathCanvas c;
  CprView cpr(&c.host);
  c.host.windows.push_back(&cpr);
  auto* tool = c.Create<LabelCprTool>(kLabelTypeCprTool);
  Gestures g = c.Drive();
  for (const platform::Point& p : {c.PixelOf(10, 10), c.PixelOf(40, 30), c.PixelOf(80, 10)})
    g.Click(p);
  g.RightClick(c.PixelOf(80, 10));
  ASSERT_EQ(tool->GetState(), 2);
  c.host.mprCentre = P(-1, -1, -1);
  // On a control point: the centre goes to it.
  Hover(c, c.PixelOf(40, 30));
  g.Click(c.PixelOf(40, 30));
  EXPECT_FLOAT_EQ(c.host.mprCentre.x, tool->PointList()[1].x);
  EXPECT_FLOAT_EQ(c.host.mprCentre.y, tool->PointList()[1].y);
  // On the curve: to the sample that ends the hovered segment.
  tool->RebuildCurve();
  const GrowArray<Point3>& curve = *tool->GetCurvePoints();
  const Point3 s = curve[10];
  Hover(c, c.PixelOf(s.x, s.y));
  ASSERT_EQ(tool->HitPart(), kHitPartWhole);
  g.Click(c.PixelOf(s.x, s.y));
  const int j = tool->HoveredSegment();
  ASSERT_GE(j, 1);
  EXPECT_FLOAT_EQ(c.host.mprCentre.x, curve[j].x);
  EXPECT_LT(Dist(c.host.mprCentre, s), 1.5f);
  // A click beside the tool moves nothing.
  const int moves = c.host.centreMoves;
  Hover(c, c.PixelOf(40, 80));
  g.Click(c.PixelOf(40, 80));
  EXPECT_EQ(c.host.centreMoves, moves);
  // The wheel over the hovered tool turns every CPR view by 5 degrees per notch.
  EXPECT_EQ(tool->OnMouseWheel(c.view.get(), 0, 120, {}), 0);
  Hover(c, c.PixelOf(40, 30));
  EXPECT_EQ(tool->OnMouseWheel(c.view.get(), 0, 120, {}), 1);
  EXPECT_EQ(tool->OnMouseWheel(c.view.get(), 0, -120, {}), 1);
  EXPECT_EQ(tool->OnMouseWheel(c.view.get(), 0, 0, {}), 1);
  ASSERT_EQ(cpr.turns.size(), 3u);
  EXPECT_FLOAT_EQ(cpr.turns[0], 0.0872665f);
  EXPECT_FLOAT_EQ(cpr.turns[1], -0.0872665f);
  EXPECT_FLOAT_EQ(cpr.turns[2], -0.0872665f);
}

TEST(CprTool, HoverTestsOfControlPointsAndCurve) {
  PathCanvas c;
  auto* tool = c.Create<LabelCprTool>(kLabelTypeCprTool);
  for (const Point3& p : {P(10, 10), P(40, 10), P(70, 10)}) tool->AppendPoint(p);
  tool->SetState(2);
  c.manager.AddFinished(tool);
  tool->RebuildCurve();
  const platform::Point at = c.PixelOf(40, 10), mid = c.PixelOf(25, 10);
  struct Case {
    platform::Point from;
    int dx, dy;
    int part;
  } cases[] = {
      // The control point's 4-pixel box.
      {at, 0, 0, kHitPartPoint},
      {at, 4, 4, kHitPartPoint},
      {at, -4, 3, kHitPartPoint},
      {at, 5, 0, kHitPartWhole},  // out of the box, on the straight curve
      {at, 2, 5, -1},
      // The curve: squared distance below 5.
      {mid, 0, 2, kHitPartWhole},
      {mid, 0, -2, kHitPartWhole},
      {mid, 0, 3, -1},
  };
  for (const Case& k : cases) {
    int index = -1;
    const bool hit = tool->PickForEdit(c.view.get(), {k.from.x + k.dx, k.from.y + k.dy}, index);
    EXPECT_EQ(hit, k.part != -1) << k.dx << "," << k.dy;
    EXPECT_EQ(tool->HitPart(), k.part) << k.dx << "," << k.dy;
    if (k.part == kHitPartPoint) {
      EXPECT_EQ(index, 1);
    }
  }
  // The dynamic list's own test: squared pixel distance up to 4 only.
  auto* list = c.Create<LabelBezierDynamicLineList>(kLabelTypeBezierDynamicLineList);
  for (const Point3& p : {P(10, 50), P(40, 50), P(70, 50)}) list->AppendPoint(p);
  list->SetState(2);
  list->RebuildCurve();
  const platform::Point q = c.PixelOf(40, 50);
  int index = -1;
  EXPECT_TRUE(list->PickForEdit(c.view.get(), {q.x + 2, q.y}, index));
  EXPECT_EQ(list->HitPart(), kHitPartPoint);
  EXPECT_TRUE(list->PickForEdit(c.view.get(), {q.x + 2, q.y + 1}, index));
  EXPECT_EQ(list->HitPart(), kHitPartWhole);
}

TEST(CprTool, InACprViewTheLastControlPointAnswersAsNMinusOne) {
  PathCanvas c;
  CprView cpr(&c.host);
  c.host.windows.push_back(&cpr);
  auto* tool = c.Create<LabelCprTool>(kLabelTypeCprTool);
  for (const Point3& p : {P(0, 0), P(20, 0), P(40, 0), P(60, 10)}) tool->AppendPoint(p);
  tool->SetState(2);
  c.manager.AddFinished(tool);
  tool->RebuildCurve();
  cpr.curve = tool->GetCurvePoints();
  cpr.toolId = tool->GetId();
  // Mapped (x / 100, y / 100): NDC to pixel of the 400 x 300 canvas.
  auto pixel = [&](const Point3& p) {
    return NdcToHoverPixel(P(p.x / 100.0f, p.y / 100.0f), 400, 300);
  };
  // Visible in CPR views by its show property from construction (VR, MPR and CPR views).
  EXPECT_EQ(tool->ShowProperty(), 14);
  int index = -1;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(tool->PickForEdit(&cpr, pixel(tool->PointList()[i]), index)) << i;
    EXPECT_EQ(index, i);
    EXPECT_EQ(tool->HitPart(), kHitPartPoint);
  }
  // The GL pass draws the mapped curve and the control points there.
  c.primitives.calls.clear();
  tool->DrawGl(&cpr);
  ASSERT_FALSE(c.primitives.calls.empty());
  EXPECT_EQ(c.primitives.calls.front().kind, "lines");
  int points = 0;
  for (const auto& call : c.primitives.calls) points += call.kind == "points" ? 1 : 0;
  EXPECT_EQ(points, 4);
  // Another tool's CPR view draws nothing of it.
  cpr.toolId = tool->GetId() + 1;
  c.primitives.calls.clear();
  tool->DrawGl(&cpr);
  EXPECT_TRUE(c.primitives.calls.empty());
}

TEST(CprTool, HighlightedPathIsYellowAndKeepsItsPointStyles) {
  PathCanvas c;
  auto* tool = c.Create<LabelCprTool>(kLabelTypeCprTool);
  for (const Point3& p : {P(0, 0), P(20, 0), P(40, 10)}) tool->AppendPoint(p);
  tool->SetState(2);
  c.manager.AddFinished(tool);
  c.host.highlighted = {tool->GetId()};
  c.primitives.calls.clear();
  tool->DrawGl(c.view.get());
  ASSERT_GE(c.primitives.calls.size(), 4u);
  const auto& strip = c.primitives.calls[0];
  EXPECT_EQ(strip.kind, "lines");
  EXPECT_EQ(strip.color[0], 1.0f);
  EXPECT_EQ(strip.color[1], 1.0f);
  EXPECT_EQ(strip.color[2], 0.0f);
  EXPECT_EQ(c.primitives.calls[1].kind, "points");
  EXPECT_EQ(c.primitives.calls[1].color[1], 0.0f);  // magenta
  EXPECT_EQ(c.primitives.calls[1].size, 3.0f);
  c.host.highlighted.clear();
  c.primitives.calls.clear();
  tool->DrawGl(c.view.get());
  EXPECT_EQ(c.primitives.calls[0].color[2], tool->LineStyle().normalColor[2]);
}

TEST(CprTool, HostSuppliedToolIsFinishedBySetPointsAndOnlySelected) {
  PathCanvas c;
  auto* tool = c.Create<LabelCprToolEx>(kLabelTypeCprToolEx);
  Gestures g = c.Drive();
  EXPECT_TRUE(tool->SuppressesMouseMove());
  g.Click(c.PixelOf(10, 10));
  EXPECT_EQ(tool->GetState(), 1);
  EXPECT_EQ(tool->PointList().count, 0);
  const Point3 points[] = {P(0, 0), P(20, 0), P(40, 10)};
  ASSERT_TRUE(tool->SetPoints(3, points));
  EXPECT_EQ(tool->GetState(), 2);
  EXPECT_FALSE(tool->SuppressesMouseMove());
  EXPECT_EQ(c.manager.LabelCount(), 1);
  EXPECT_EQ(c.host.Count(WM_LABEL_FINISHED), 1);
  g.RightClick(c.PixelOf(20, 0));
  EXPECT_EQ(tool->GetState(), 2);
  Hover(c, c.PixelOf(20, 0));
  const int changes = c.host.Count(WM_CPR_TOOL_CHANGED);
  g.Press(c.PixelOf(20, 0));
  EXPECT_EQ(c.host.Count(WM_CPR_TOOL_CHANGED), changes + 1);
  EXPECT_EQ(c.manager.SelectedIndex(), 0);
}

// ---- nerve and tooth ----------------------------------------------------------------------------

TEST(NerveCpr, NamesComeFromAProcessWideCounterAndColoursFromTheSettings) {
  const std::uint8_t saved[3] = {NerveToolColorNormal[0], NerveToolColorNormal[1],
                                 NerveToolColorNormal[2]};
  NerveToolColorNormal[0] = 255;
  LabelManager manager;
  auto* first =
      static_cast<LabelCprToolForNerve*>(manager.CreateLabel(kLabelTypeCprToolForNerve, 0));
  const int serial = first->SerialNumber();
  EXPECT_EQ(first->GetName(), "神经曲线-" + std::to_string(serial));
  EXPECT_EQ(CurrentNerveToolId, first->GetId());
  EXPECT_FLOAT_EQ(first->NormalColor()[0], 1.0f);
  EXPECT_FLOAT_EQ(first->NormalColor()[1], 133.0f / 255.0f);
  EXPECT_FLOAT_EQ(first->SelectColor()[2], 1.0f);
  manager.DeleteCurrentLabel();
  LabelManager another;
  auto* second =
      static_cast<LabelCprToolForNerve*>(another.CreateLabel(kLabelTypeCprToolForNerve, 0));
  EXPECT_EQ(second->GetName(), "神经曲线-" + std::to_string(serial + 1));
  second->SetName("下颌神经");
  EXPECT_EQ(second->GetName(), "下颌神经");
  EXPECT_EQ(second->GetProfileIndex(), 3);
  std::copy(saved, saved + 3, NerveToolColorNormal);
}

TEST(NerveCpr, ClicksNeedTheSwitchAndMoveTheMprCentre) {
  PathCanvas c;
  auto* nerve = c.Create<LabelCprToolForNerve>(kLabelTypeCprToolForNerve);
  Gestures g = c.Drive();
  NerveToolActive = 0;
  g.Click(c.PixelOf(10, 10));
  EXPECT_EQ(nerve->PointList().count, 0);
  NerveToolActive = 1;
  for (const platform::Point& p : {c.PixelOf(10, 10), c.PixelOf(30, 20), c.PixelOf(60, 15)}) {
    g.Click(p);
    EXPECT_FLOAT_EQ(c.host.mprCentre.x, c.view->VolumeAt(p).x);
  }
  EXPECT_EQ(nerve->PointList().count, 3);
  EXPECT_EQ(c.host.Count(WM_CPR_TOOL_CHANGED), 3);
  g.RightClick(c.PixelOf(60, 15));
  EXPECT_EQ(nerve->GetState(), 2);
  ASSERT_EQ(c.host.spreads.size(), 1u);
  EXPECT_NEAR(c.host.spreads[0], nerve->GetTotalLength() * 0.5f, 1e-4f);
  EXPECT_GT(nerve->GetTotalLength(), 50.0f);
  NerveToolActive = 0;
}

TEST(NerveCpr, DrawingRulesInSliceViews) {
  struct Case {
    const char* name;
    bool linked;
    bool current;  // the current nerve
    int active;    // NerveToolActive
    bool otherCreating;
    bool drawn;
  } cases[] = {
      {"current", false, true, 1, false, true},
      {"linked view", true, true, 1, false, false},
      {"not the current nerve", false, false, 1, false, false},
      {"inactive", false, true, 0, false, false},
      {"another label being created", false, true, 1, true, false},
  };
  for (const Case& k : cases) {
    PathCanvas c;
    auto* nerve = c.Create<LabelCprToolForNerve>(kLabelTypeCprToolForNerve);
    for (const Point3& p : {P(0, 0), P(20, 5), P(40, 0)}) nerve->AppendPoint(p);
    nerve->SetState(2);
    c.manager.AddFinished(nerve);
    CurrentNerveToolId = k.current ? nerve->GetId() : -1;
    NerveToolActive = k.active;
    LinkableView view(&c.host);
    view.SetScale(0.5f, 20.0f, 20.0f);
    view.linked = k.linked ? 1 : 0;
    c.host.windows.push_back(&view);
    if (k.otherCreating) c.manager.CreateLabel(kLabelTypeCprTool, 0);
    c.primitives.calls.clear();
    nerve->DrawGl(&view);
    EXPECT_EQ(!c.primitives.calls.empty(), k.drawn) << k.name;
    if (k.drawn) {
      // The curve in the selected colour, the last point too, the others normal.
      const auto& calls = c.primitives.calls;
      EXPECT_EQ(calls.front().kind, "lines");
      EXPECT_FLOAT_EQ(calls.front().color[2], 1.0f);
      EXPECT_FLOAT_EQ(calls.front().size, 2.0f);
      ASSERT_GE(calls.size(), 3u);
      EXPECT_EQ(calls[calls.size() - 2].vertices.size(), 2u);
      EXPECT_FLOAT_EQ(calls[calls.size() - 2].color[0], 33.0f / 255.0f);
      EXPECT_FLOAT_EQ(calls.back().color[1], 175.0f / 255.0f);
      EXPECT_FLOAT_EQ(calls.back().size, 3.0f);
    }
  }
  NerveToolActive = 0;
}

TEST(NerveCpr, ResumingFromAHandlerDefersTheDeletionOfTheRunningLabel) {
  PathCanvas c;
  NerveToolActive = 1;
  auto* first = c.Create<LabelCprToolForNerve>(kLabelTypeCprToolForNerve);
  for (const Point3& p : {P(0, 0), P(20, 5), P(40, 0)}) first->AppendPoint(p);
  first->SetState(2);
  c.manager.AddFinished(first);
  auto* second = c.Create<LabelCprToolForNerve>(kLabelTypeCprToolForNerve);
  // The nerve dialog's menu resumes the first while the second's press is still running.
  bool discardedInHandler = false, done = false;
  c.host.onMessage = [&](const SentMessage& m) {
    if (done || m.msg != WM_CPR_TOOL_CHANGED || m.w != static_cast<std::uintptr_t>(second->GetId()))
      return;
    done = true;
    first->RemoveLastPointAndResume();
    discardedInHandler = c.manager.IsDiscarded(second);
  };
  Gestures g = c.Drive();
  g.Click(c.PixelOf(10, 10));
  EXPECT_TRUE(discardedInHandler);
  EXPECT_EQ(c.manager.CurrentLabel(), first);
  EXPECT_EQ(first->GetState(), 0);
  EXPECT_EQ(first->PointList().count, 2);
  EXPECT_EQ(c.manager.LabelCount(), 0);
  // The next clicks go on with the first nerve.
  g.Click(c.PixelOf(70, 10));
  EXPECT_EQ(first->PointList().count, 3);
  NerveToolActive = 0;
}

TEST(ToothCpr, BandLiesTheTubeRadiusBesideThePathAndMarkersCrossIt) {
  PathCanvas c;
  auto* tooth = c.Create<LabelCprToolForTooth>(kLabelTypeCprToolForTooth);
  for (const Point3& p : {P(0, 50), P(50, 50), P(100, 50)}) tooth->AppendPoint(p);
  tooth->SetState(2);
  c.manager.AddFinished(tooth);
  tooth->SetTubeDiameter(3.0f);
  const float profile[] = {10.0f, 50.0f, 90.0f, 95.0f};
  tooth->SetProfile(profile, 4, 1);
  c.primitives.calls.clear();
  tooth->DrawGl(c.view.get());
  ASSERT_GT(tooth->BandLeft().count, 1);
  for (const GrowArray<Point3>* side : {&tooth->BandLeft(), &tooth->BandRight()})
    for (int i = 0; i < side->count; ++i) EXPECT_NEAR(std::fabs((*side)[i].y - 50.0f), 1.5f, 1e-4f);
  EXPECT_NEAR(tooth->BandLeft()[0].y + tooth->BandRight()[0].y, 100.0f, 1e-4f);
  // The markers: 10 mm each side, across the path, yellow for the selected one.
  int markers = 0;
  for (const auto& call : c.primitives.calls) {
    if (call.kind != "lines" || call.vertices.size() != 2) continue;
    const Point3 a = call.vertices[0], b = call.vertices[1];
    if (std::fabs(a.x - b.x) > 1e-5f) continue;
    ++markers;
    // NDC back to millimetres: 2 / (400 x 0.5) per mm across, 2 / (300 x 0.5) up.
    EXPECT_NEAR(std::fabs(a.y - b.y) * 300.0f * 0.5f / 2.0f, 20.0f, 1e-3f);
    const bool yellow = call.color[0] == 1.0f;
    EXPECT_EQ(yellow, markers == 2) << markers;
  }
  EXPECT_EQ(markers, 4);
  // Radius below 0.1: no band.
  tooth->SetTubeDiameter(0.1f);
  tooth->DrawGl(c.view.get());
  EXPECT_EQ(tooth->BandLeft().count, 0);
  // CPR mode 2: never hovered.
  CprView cpr(&c.host);
  cpr.mode = 2;
  c.host.windows.push_back(&cpr);
  int index = -1;
  EXPECT_FALSE(tooth->PickForEdit(&cpr, {100, 100}, index));
  EXPECT_EQ(tooth->DragStep(&cpr, {100, 100}), 0);
  // A click on the path spreads the cross sections at the length up to the sample before.
  tooth->RebuildCurve();
  Gestures g = c.Drive();
  const Point3 s = (*tooth->GetCurvePoints())[30];
  Hover(c, c.PixelOf(s.x, s.y));
  ASSERT_EQ(tooth->HitPart(), kHitPartWhole);
  g.Click(c.PixelOf(s.x, s.y));
  ASSERT_FALSE(c.host.spreads.empty());
  const GrowArray<Point3>& curve = *tooth->GetCurvePoints();
  const int j = tooth->HoveredSegment();
  ASSERT_GE(j, 2);
  EXPECT_NEAR(c.host.spreads.back(), PolylineLength(curve.data, j), 1e-4f);
}

// A click in the tool's CPR view is taken only on a path shown there; in CPR mode 2 it moves the
// cross sections to the clicked place.
struct CprClickCase {
  const char* name;
  int mode;         // the CPR view's mode
  int shown;        // CprProfileTicksShown
  bool twoPoints;   // a path of two control points (else a bent one of three)
  float offPixels;  // the click's distance below the path
  bool takes;       // the click acts (mode 2: the cross sections move)
};

TEST(ToothCpr, ClickInTheCprViewMovesTheCrossSectionsOnlyOnAShownPath) {
  for (const CprClickCase& k : {
           CprClickCase{"shown path, mode 2", 2, 1, false, 0.0f, true},
           CprClickCase{"hidden path, mode 2", 2, 0, false, 0.0f, false},
           CprClickCase{"beside the shown path, mode 2", 2, 1, false, 12.0f, false},
           CprClickCase{"hidden path of two points, mode 1", 1, 0, true, 0.0f, false},
           CprClickCase{"shown path of two points, mode 1", 1, 1, true, 0.0f, true},
       }) {
    SCOPED_TRACE(k.name);
    PathCanvas c;
    auto* tooth = c.Create<LabelCprToolForTooth>(kLabelTypeCprToolForTooth);
    const std::vector<Point3> at = k.twoPoints
                                       ? std::vector<Point3>{P(10, 40), P(90, 40)}
                                       : std::vector<Point3>{P(5, 20), P(50, 70), P(95, 20)};
    for (const Point3& p : at) tooth->AppendPoint(p);
    tooth->SetState(2);
    c.manager.AddFinished(tooth);
    tooth->RebuildCurve();
    CprView cpr(&c.host);
    cpr.mode = k.mode;
    cpr.toolId = tooth->GetId();
    // The view maps exactly the samples the tool hands it.
    GrowArray<Point3> samples;
    int count = 0;
    const Point3* path = tooth->GetPoints(count);
    ASSERT_GE(count, 2);
    samples.Resize(count);
    std::copy(path, path + count, samples.data);
    cpr.curve = &samples;
    c.host.windows.push_back(&cpr);
    CprProfileTicksShown = k.shown;
    // On a control point for the two-point path, on a sample a third along the bent one.
    const int sample = k.twoPoints ? 0 : count / 3;
    const Point3 ndc{samples[sample].x / 100.0f, samples[sample].y / 100.0f, 0.0f};
    platform::Point click = NdcToHoverPixel(ndc, c.host.width, c.host.height);
    click.y += static_cast<int>(k.offPixels);
    c.manager.HitTestLabels(&cpr, 0, click);
    c.manager.OnLButtonDown(&cpr, 1, click);
    c.manager.OnLButtonUp(&cpr, 0, click);
    const bool acted = !c.host.spreads.empty() || c.host.centreMoves > 0;
    ASSERT_EQ(acted, k.takes);
    if (k.takes && k.mode == 2) {
      ASSERT_FALSE(c.host.spreads.empty());
      // The arc length of the clicked place, within the pixel's half millimetre.
      EXPECT_NEAR(c.host.spreads.back(), PolylineLength(samples.data, sample + 1), 0.75f);
      EXPECT_NEAR(tooth->CprHitLength(), c.host.spreads.back(), 1e-5f);
    }
    c.host.windows.pop_back();
  }
  CprProfileTicksShown = 1;
}

// ---- the endoscopy path -------------------------------------------------------------------------

TEST(EndoscopyPath, EveryPressWhileCreatingOrOnTheFinishedPathAnnouncesIt) {
  PathCanvas c;
  OrthoView vr(&c.host, 2, true);
  c.host.windows.push_back(&vr);
  auto* way = c.Create<LabelVeWay>(kLabelTypeVeWay);
  Gestures g = c.Drive();
  // Presses on other views neither create nor select.
  way->OnLButtonDown(&vr, 1, c.PixelOf(10, 10));
  EXPECT_EQ(c.host.Count(WM_LABEL_PATH_SELECTED), 0);
  const std::vector<platform::Point> clicks = {c.PixelOf(10, 10), c.PixelOf(40, 30),
                                               c.PixelOf(70, 10)};
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    g.Click(clicks[i]);
    EXPECT_EQ(c.host.Count(WM_LABEL_PATH_SELECTED), static_cast<int>(i + 1));
  }
  EXPECT_EQ(c.manager.ActivePathId(), way->GetId());
  for (const SentMessage& m : c.host.messages)
    if (m.msg == WM_LABEL_PATH_SELECTED) {
      EXPECT_EQ(m.l, kLabelTypeVeWay);
      EXPECT_EQ(m.w, static_cast<std::uintptr_t>(way->GetId()));
    }
  g.RightClick(clicks.back());
  ASSERT_EQ(way->GetState(), 2);
  c.manager.SetActivePathId(-1);
  Hover(c, clicks[1]);
  g.Press(clicks[1]);
  EXPECT_EQ(c.host.Count(WM_LABEL_PATH_SELECTED), 4);
  EXPECT_EQ(c.manager.ActivePathId(), way->GetId());
  g.Release(clicks[1]);
  // Drawn in an endoscopy view only as its path.
  struct Endoscopy : OrthoView {
    using OrthoView::OrthoView;
    int GetPathLabel() const override { return path; }
    int path = -1;
  } endo(&c.host, 8, true);
  c.primitives.calls.clear();
  way->DrawGl(&endo);
  EXPECT_TRUE(c.primitives.calls.empty());
  endo.path = way->GetId();
  way->SetEyePoint(P(40, 20, 0));
  way->DrawGl(&endo);
  ASSERT_FALSE(c.primitives.calls.empty());
  EXPECT_EQ(c.primitives.calls.back().color[0], 1.0f);
  EXPECT_EQ(c.primitives.calls.back().size, 5.0f);
}

TEST(EndoscopyPath, BallRadiusIsTheEyeDistanceAndItHidesOffItsSlice) {
  PathCanvas c;
  auto* ball = c.Create<LabelVeBall>(kLabelTypeVeBall);
  Gestures g = c.Drive();
  g.Click(c.PixelOf(50, 50));
  ASSERT_EQ(ball->GetState(), 2);
  EXPECT_EQ(c.host.Count(WM_LABEL_FINISHED), 1);
  EXPECT_EQ(c.host.Count(WM_LABEL_PATH_SELECTED), 2);
  EXPECT_EQ(ball->PointList().count, 1);
  const Point3 centre = ball->PointList()[0];
  // Without an eye point: a point and a zero-radius loop.
  ball->DrawGl(c.view.get());
  ASSERT_EQ(ball->DrawnCircle().count, 50);
  EXPECT_EQ(ball->DrawnCircle()[7].x, ball->DrawnCircle()[31].x);
  ball->SetEyePoint({centre.x + 7.2f, centre.y, centre.z + 9.6f});  // 12 mm away
  c.primitives.calls.clear();
  ball->DrawGl(c.view.get());
  // Active path: the eye point is red.
  bool red = false;
  for (const auto& call : c.primitives.calls)
    red |= call.kind == "points" && call.size == 4.0f && call.color[0] == 1.0f &&
           call.color[2] == 0.0f;
  EXPECT_TRUE(red);
  const Point3 mid = ProjectToNdc(c.view.get(), centre);
  for (int k = 0; k < 50; k += 7) {
    const Point3 q = ball->DrawnCircle()[k];
    const double dx = (q.x - mid.x) * 400 * 0.5 * 0.5, dy = (q.y - mid.y) * 300 * 0.5 * 0.5;
    EXPECT_NEAR(std::hypot(dx, dy), 12.0, 1e-3) << k;
    EXPECT_NEAR(q.z, mid.z, 1e-5f);
  }
  // Off its slice (the MPR centre's depth) by more than 0.5: not drawn.
  c.host.mprCentre = {0, 0, centre.z + 0.6f};
  c.primitives.calls.clear();
  ball->DrawGl(c.view.get());
  EXPECT_TRUE(c.primitives.calls.empty());
  EXPECT_EQ(ball->DrawnCircle().count, 0);
  c.host.mprCentre = {0, 0, centre.z + 0.4f};
  ball->DrawGl(c.view.get());
  EXPECT_EQ(ball->DrawnCircle().count, 50);
  // Dragging the centre takes the eye point along: the radius stays.
  Hover(c, c.PixelOf(50, 50));
  ASSERT_EQ(ball->HitPart(), kHitPartPoint);
  g.Press(c.PixelOf(50, 50));
  g.Drag(c.PixelOf(60, 45));
  g.Release(c.PixelOf(60, 45));
  EXPECT_NEAR(ball->PointList()[0].x, 60.0f, 0.3f);
  EXPECT_NEAR(Dist(ball->EyePoint(), ball->PointList()[0]), 12.0f, 1e-4f);
}

}  // namespace
}  // namespace vx::tridex::test

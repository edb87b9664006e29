// The Lua bridge of the cephalometric analysis: the seven host functions on landmarks at known
// image points, the measure indices and drawings they leave in the landmark label, the failures
// of a script (each with Lua's error text and the label left as it was), and the installed Tweed
// analysis against angles and lengths computed here from the same points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/workbench/viewer2d/label_test_util.h"
#include "workbench/viewer2d/ceph_reference.h"
#include "workbench/viewer2d/head_measure_lua.h"
#include "workbench/viewer2d/label_head.h"

namespace vx {
namespace {

// The panel's lookup: the abbreviation's row, then the label's point.
class LabelSource : public HeadMeasureSource {
 public:
  // `label` may be null: every lookup then answers -1, the same as for an unknown name or a
  // landmark not yet placed.
  LabelSource(LabelHeadCastMeasure* label, float spacing) : label_(label), spacing_(spacing) {}
  int LookupLandmarkPoint(const std::string& name, Point3* point) override {
    if (label_ == nullptr) return -1;
    const int row = FindCephLandmark(name);
    // A result of 0 or more is the point's index in the label, which the measure drawings later
    // list. FindCephLandmark distinguishes case, so "n" finds no row although "N" does.
    return row < 0 ? -1 : label_->GetLandmarkPoint(row, point);
  }
  // The size of a pixel, by which the host functions scale lengths: 10 pixels at 0.5 come out as
  // 5. Angles and ratios don't depend on it.
  float PixelSpacing() override { return spacing_; }

 private:
  LabelHeadCastMeasure* label_;
  float spacing_;
};

// Each test gets a fresh label in landmark mode and a folder for its scripts. A test places its
// points first, then writes a script and runs it; the results come back as rows in the outcome and
// as drawings in the label. The landmark table must be built before a name is looked up.
class BridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    test::App();
    BuildCephLandmarkTable();
    label_ = static_cast<LabelHeadCastMeasure*>(manager_.Create(kLabelHeadCastMeasure));
    label_->SetPlacementMode(LabelHeadCastMeasure::kModeLandmarks);
    ASSERT_TRUE(dir_.Ok());
  }
  // Places a landmark at an image point (the view shows the image one to one).
  void Place(const std::string& name, float x, float y) {
    // A failed ASSERT here leaves only Place, not the calling test, which goes on with the
    // landmark unplaced.
    const int row = FindCephLandmark(name);
    ASSERT_GE(row, 0) << name;
    label_->SetCurrentLandmark(row);
    // The press point is whole; the view's offset puts it on the image point.
    const int vx = static_cast<int>(std::lround(x));
    const int vy = static_cast<int>(std::lround(y));
    ViewContext context;
    // Elements 12 and 13 are the matrix's translation. For x = 10.3 the press is at 10 and the
    // offset 0.3, so the label stores 10.3; without the offset, fractional landmarks would land on
    // whole pixels.
    context.screenToImage[12] = x - static_cast<float>(vx);
    context.screenToImage[13] = y - static_cast<float>(vy);
    label_->OnLButtonDown(context, kMouseLeftButton, {vx, vy});
    Point3 p;
    ASSERT_GE(label_->GetLandmarkPoint(row, &p), 0);
    ASSERT_NEAR(p.x, x, 1e-4);
    ASSERT_NEAR(p.y, y, 1e-4);
  }
  std::string Script(const std::string& text, const std::string& name = "tweed.lua") {
    const std::string path = dir_.Path() + name;
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the path is handed to Lua. A second script of the same name replaces the first.
    std::ofstream(path) << text;
    return path;
  }
  HeadMeasureOutcome Run(const std::string& path, float spacing = 1.0f) {
    // The label serves twice: through `source` it supplies the points, and as the last argument it
    // receives the drawings. The source lives only for this one run.
    LabelSource source(label_, spacing);
    return RunHeadMeasureScript(path, &source, label_);
  }
  std::int32_t PointOf(const std::string& name) const {
    // Only the index is wanted, so no point is passed to be filled in.
    return label_->GetLandmarkPoint(FindCephLandmark(name), nullptr);
  }

  LabelManager manager_;
  // Points at the label that manager_ created; after manager_.DeleteAll() it must be set again
  // before use.
  LabelHeadCastMeasure* label_ = nullptr;
  test::TempDir dir_{"vx_ceph_"};
};

double Number(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod leaves `end` at the start when it reads no number, so a "---" fails here instead of
  // passing as 0.
  EXPECT_NE(end, text.c_str()) << "not a number: " << text;
  return v;
}

// ---- the host functions
// --------------------------------------------------------------------------

TEST_F(BridgeTest, HostFunctionsOnKnownPoints) {
  // N, S, Ba and Bo lie on the line y = 0 and Po 10 pixels below S, so most expected values can be
  // read off. Or to Ptm is (94, -34), 19.885 degrees off the horizontal: against N to S that makes
  // 199.885, which comes back less 180, whereas exactly 180 stays.
  Place("N", 10, 0);
  Place("S", 0, 0);
  Place("Po", 0, 10);
  Place("Ba", 20, 0);
  Place("Bo", 30, 0);
  Place("Or", 6, 134);
  Place("Ptm", 100, 100);
  const struct {
    const char* call;
    const char* expected;  // "---" or a number
  } cases[] = {
      {"vxGetAngle3('N', 'S', 'Po')", "270"},  // c below b on the screen
      {"vxGetAngle3('Po', 'S', 'N')", "-270"},
      {"vxGetAngle4('S', 'N', 'Ba', 'Bo')", "0"},           // parallel, same direction
      {"vxGetAngle4('N', 'S', 'Ba', 'Bo')", "180"},         // parallel, opposite
      {"vxGetAngle4('N', 'S', 'Or', 'Ptm')", "19.885165"},  // 199.885 degrees apart
      {"vxGetLength2('N', 'S')", "5"},                      // 10 pixels of 0.5 mm
      {"vxGetLength3('N', 'S', 'S')", "---"},               // no line
      {"vxGetLength3('Ba', 'S', 'N')", "0"},                // on the line
      {"vxGetLength3('Po', 'N', 'Ba')", "5"},
      {"vxGetWITS('N', 'Ba', 'S', 'Bo')", "5"},
      {"vxGetWITS('Ba', 'N', 'S', 'Bo')", "-5"},
      {"vxGetWITS('N', 'Ba', 'Bo', 'S')", "-5"},
      {"vxGetWITS('N', 'Ba', 'S', 'S')", "---"},
      {"vxGetRatio(3, 0)", "0"},
      {"vxGetRatio('6', '3')", "2"},
      {"vxGetRatio('x', 2)", "0"},
      {"vxGetLength2('n', 'S')", "---"},   // the table has "N"
      {"vxGetLength2('Me', 'S')", "---"},  // not placed
      {"vxGetLength2({}, 'S')", "---"},    // not a text
      {"vxGetLength2('SN', 'S')", "---"},  // a plane is never placed
  };
  // Each case becomes one printed row: its call as text in the first column, its value in the
  // third. The [[ ]] quoting lets the call's own quotes stand unescaped.
  std::string text = "function vxHeadImageMeasure()\n";
  for (const auto& c : cases)
    text += std::string("  vxPrintResult([[") + c.call + "]], '', " + c.call + ")\n";
  text += "end\n";
  const HeadMeasureOutcome outcome = Run(Script(text), 0.5f);
  ASSERT_EQ(outcome.status, HeadMeasureOutcome::kOk) << outcome.message;
  // Fatal, because the loop below pairs row i with case i and would read past the end of `cases`
  // if there were more rows.
  ASSERT_EQ(outcome.rows.size(), std::size(cases));
  for (std::size_t i = 0; i < outcome.rows.size(); ++i) {
    SCOPED_TRACE(cases[i].call);
    EXPECT_EQ(outcome.rows[i][0], cases[i].call);
    // Compared as std::string, so by content; two const char pointers would be compared by
    // address.
    if (std::string(cases[i].expected) == "---")
      EXPECT_EQ(outcome.rows[i][2], "---");
    else
      EXPECT_NEAR(Number(outcome.rows[i][2]), std::atof(cases[i].expected), 1e-4);
  }
}

// Three calls in the entry function measure and take indices 0, 1 and 2. vxGetRatio works on plain
// numbers and takes none, so vxGetLength3 gets 2, not 3.
TEST_F(BridgeTest, EveryMeasuringCallTakesTheNextMeasureIndex) {
  Place("N", 10, 0);
  Place("S", 0, 0);
  Place("Po", 0, 10);
  Place("Ba", 20, 0);
  // Top-level calls are counted over when vxHeadImageMeasure starts again at 0.
  const HeadMeasureOutcome outcome = Run(Script(R"(
vxGetLength2('N', 'S'); vxGetLength2('N', 'S'); vxGetLength2('N', 'S')
function vxHeadImageMeasure()
  vxPrintResult('a', '', vxGetAngle3('N', 'S', 'Po'))
  vxPrintResult('b', '', vxGetLength2('Me', 'S'))
  vxPrintResult('c', '', vxGetRatio(1, 2))
  vxPrintResult('d', '', vxGetLength3('Po', 'N', 'Ba'))
  vxPrintResult('e')
end
)"));
  ASSERT_EQ(outcome.status, HeadMeasureOutcome::kOk) << outcome.message;
  ASSERT_EQ(outcome.rows.size(), 5u);
  // Arguments left out of vxPrintResult become empty texts, and the row still has its three
  // columns.
  EXPECT_EQ(outcome.rows[4], (HeadMeasureRow{"e", "", ""}));
  EXPECT_EQ(label_->MeasureSlotCount(), 3);
  ASSERT_NE(label_->MeasureDrawing(0), nullptr);
  EXPECT_EQ(label_->MeasureDrawing(0)->Kind(), kMeasureAngle3);
  // The drawing holds point indices in the order of the call's arguments, not table rows.
  EXPECT_EQ(label_->MeasureDrawing(0)->LandmarkIndices(),
            (std::vector<std::int32_t>{PointOf("N"), PointOf("S"), PointOf("Po")}));
  // The measure that gave "---" holds an empty drawing of its kind; the next keeps its place.
  EXPECT_EQ(label_->MeasureDrawing(1)->Kind(), kMeasureLength2);
  // "Me" was never placed, so there is nothing to draw, yet slot 1 stays taken. Otherwise the
  // drawings after it would no longer match their measures.
  EXPECT_TRUE(label_->MeasureDrawing(1)->LandmarkIndices().empty());
  EXPECT_EQ(label_->MeasureDrawing(2)->Kind(), kMeasureLength3);
  EXPECT_EQ(label_->MeasureDrawing(2)->LandmarkIndices(),
            (std::vector<std::int32_t>{PointOf("Po"), PointOf("N"), PointOf("Ba")}));
}

// A null label is no error: the script runs to its end, the measure prints "---", and no drawing
// is kept anywhere.
TEST_F(BridgeTest, WithoutALabelTheLandmarksAreMissing) {
  const std::string path =
      Script("function vxHeadImageMeasure() vxPrintResult('a', 'b', vxGetLength2('N', 'S')) end");
  LabelSource source(nullptr, 1.0f);
  const HeadMeasureOutcome outcome = RunHeadMeasureScript(path, &source, nullptr);
  ASSERT_EQ(outcome.status, HeadMeasureOutcome::kOk);
  EXPECT_EQ(outcome.rows, (std::vector<HeadMeasureRow>{{"a", "b", "---"}}));
}

// ---- failures
// ------------------------------------------------------------------------------------

TEST_F(BridgeTest, AFailingScriptReportsLuaErrorTextAndLeavesTheLabelAlone) {
  Place("N", 10, 0);
  Place("S", 0, 0);
  Place("Po", 0, 10);
  // A good run first: two drawings.
  ASSERT_EQ(Run(Script("function vxHeadImageMeasure() vxGetAngle3('N', 'S', 'Po') "
                       "vxGetLength2('N', 'Po') end"))
                .status,
            HeadMeasureOutcome::kOk);
  ASSERT_EQ(label_->MeasureSlotCount(), 2);
  const std::vector<std::int32_t> angle = label_->MeasureDrawing(0)->LandmarkIndices();
  // The address is kept as well as the indices: a failed run must leave the very same drawing
  // object, not an equal one built anew.
  const HeadMeasureShowInterface* first = label_->MeasureDrawing(0);

  const struct {
    const char* what;
    const char* script;
    // Parts only, so the test doesn't depend on Lua's full wording. The "tweed.lua:5:" style parts
    // also check that the script's file name and line reach the user.
    std::vector<std::string> message;  // parts the message must contain
  } cases[] = {
      {"syntax error",
       "function vxHeadImageMeasure( vxPrintResult('a') end",
       {"分析脚本无法载入", "tweed.lua:1:", "expected"}},
      {"run error in the file",
       "vxGetLength2('N', 'S')\nerror('top level broke')",
       {"分析脚本运行出错", "tweed.lua:2:", "top level broke"}},
      {"run error inside the entry",
       "function vxHeadImageMeasure()\n vxPrintResult('x', '1', vxGetLength2('S', 'Po'))\n"
       " vxGetLength2('S', 'N')\n local t = nil\n return t.field\nend",
       {"vxHeadImageMeasure 出错", "tweed.lua:5:", "attempt to index a nil value"}},
      {"no entry function", "local x = 1", {"没有定义入口函数 vxHeadImageMeasure"}},
      {"entry is not a function", "vxHeadImageMeasure = 5", {"没有定义入口函数"}},
      {"error object not a text", "function vxHeadImageMeasure() error({}) end", {"table"}},
      {"endless loop",
       "function vxHeadImageMeasure() vxGetLength2('S', 'N') while true do end end",
       {"已中止"}},
      {"binary chunk", "\x1bLua", {"分析脚本无法载入"}},
  };
  // All cases run against the same label, and several measure something before they break. A
  // drawing let through by one of them would replace slot 0 or change the count of 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HeadMeasureOutcome outcome = Run(Script(c.script));
    EXPECT_EQ(outcome.status, HeadMeasureOutcome::kFailed);
    for (const std::string& part : c.message)
      EXPECT_NE(outcome.message.find(part), std::string::npos) << outcome.message;
    // Rows printed before the error are dropped too, such as 'x' in the case that fails inside the
    // entry.
    EXPECT_TRUE(outcome.rows.empty());
    EXPECT_EQ(label_->MeasureSlotCount(), 2);
    EXPECT_EQ(label_->MeasureDrawing(0), first);
    EXPECT_EQ(label_->MeasureDrawing(0)->LandmarkIndices(), angle);
    EXPECT_EQ(label_->MeasureDrawing(1)->Kind(), kMeasureLength2);
  }
}

TEST_F(BridgeTest, AMissingScriptIsReportedWithItsPath) {
  // The second path is the folder itself: it exists but is no script file, and must count as
  // missing rather than as a script that failed.
  for (const std::string& path : {dir_.Path() + "Script/HeadCast/tweed.lua", dir_.Path()}) {
    const HeadMeasureOutcome outcome = Run(path);
    EXPECT_EQ(outcome.status, HeadMeasureOutcome::kNoScript);
    EXPECT_NE(outcome.message.find(path), std::string::npos) << outcome.message;
    EXPECT_TRUE(outcome.rows.empty());
  }
  // No script has run on this label, so it still has its 128 slots; a successful run cuts the
  // count to the measures made, as with the 3 and 2 above.
  EXPECT_EQ(label_->MeasureSlotCount(), 128);
}

// ---- the Tweed analysis
// --------------------------------------------------------------------------

struct V {
  // The expected values are worked out in double and with separate formulas, so they share no
  // arithmetic with the bridge under test.
  double x, y;
};
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y; }
double Len(V a) { return std::sqrt(Dot(a, a)); }
// Degrees per radian, 180 / pi: multiplied to get degrees, divided by to get radians.
constexpr double kDeg = 57.29577951308232;
// The angle between two rays, 0 to 180.
double Rays(V a, V b) { return std::acos(Dot(a, b) / (Len(a) * Len(b))) * kDeg; }
// The smaller angle between two lines.
double Lines(V a, V b) { return std::acos(std::fabs(Dot(a, b)) / (Len(a) * Len(b))) * kDeg; }
double Distance(V p, V a, V b) {
  const V u = b - a;
  // The cross product over the line's length. For p (0, 10) and the line from (10, 0) to (20, 0):
  // |10 * 10 - 0 * -10| / 10 = 10. The two line points must differ.
  return std::fabs(u.x * (p.y - a.y) - u.y * (p.x - a.x)) / Len(u);
}

using Points = std::map<std::string, V>;

// The reference landmarks of the outline, with sella at the reference box's corner.
Points ReferencePoints() {
  BuildCephLandmarkTable();
  BuildCephReferenceOutline();
  Points points;
  const CephReferenceOutline& outline = CephOutline();
  for (int i = 0; i < kCephLandmarkCount; ++i) {
    const int v = outline.landmarkVertex[static_cast<std::size_t>(i)];
    // A negative entry marks a landmark without a vertex in the outline; it gets no point.
    if (v < 0) continue;
    const CephVertex& p = outline.vertices[static_cast<std::size_t>(v)];
    points[CephLandmarks()[static_cast<std::size_t>(i)].abbreviation] = {double(p.x), double(p.y)};
  }
  points["S"] = {893, 558};
  return points;
}

// The same head turned by `degrees` about (1000, 700), scaled and moved, and every landmark
// nudged by a few pixels.
Points Variant(double degrees, double scale, int nudge) {
  // Image y runs down, so negative degrees lift the right-hand side: that is "turned up". The
  // centre (1000, 700) ends at (400, 300).
  Points points = ReferencePoints();
  const double c = std::cos(degrees / kDeg), s = std::sin(degrees / kDeg);
  int k = 0;
  for (auto& [name, p] : points) {
    const double x = p.x - 1000, y = p.y - 700;
    // Both offsets stay within `nudge` pixels either way and are added after scaling. With nudge 3
    // and k = 1: dx = 3 * 2 / 5 = 1.2 and dy = 3 * 1 / 4 = 0.75. The map's sorted order fixes each
    // landmark's k, so every run gives the same points.
    const double dx = nudge * (((k * 7) % 11) - 5) / 5.0;
    const double dy = nudge * (((k * 5) % 9) - 4) / 4.0;
    p = {400 + scale * (c * x - s * y) + dx, 300 + scale * (s * x + c * y) + dy};
    ++k;
  }
  return points;
}

// One line the installed script must print, with its value computed directly from the landmarks.
// The list's order is the script's print order, and the index also selects the measure drawing.
struct TweedRow {
  const char* item;
  std::vector<const char*> landmarks;  // of the measure drawing, in argument order
  std::function<double(const Points&, double spacing)> expected;
};

std::vector<TweedRow> TweedRows() {
  // at() throws for a name that isn't there, so a misspelt landmark can't pass as (0, 0). The
  // lambdas copy P with [=] because they outlive this function.
  auto P = [](const Points& p, const char* n) { return p.at(n); };
  return {
      {"FMA",
       {"Go", "Me", "Po", "Or"},
       [=](const Points& p, double) {
         // Lines ignores which way each line runs, so the result is never above 90 degrees.
         return Lines(P(p, "Or") - P(p, "Po"), P(p, "Me") - P(p, "Go"));
       }},
      {"FMIA",
       {"Po", "Or", "L1A", "L1"},
       [=](const Points& p, double) {
         // With Rays the direction counts: turning one of the two vectors round would give 180
         // minus the angle.
         return Rays(P(p, "Po") - P(p, "Or"), P(p, "L1A") - P(p, "L1"));
       }},
      {"IMPA",
       {"L1", "L1A", "Go", "Me"},
       [=](const Points& p, double) {
         return Rays(P(p, "L1") - P(p, "L1A"), P(p, "Go") - P(p, "Me"));
       }},
      {"SNA",
       {"S", "N", "A"},
       [=](const Points& p, double) { return Rays(P(p, "S") - P(p, "N"), P(p, "A") - P(p, "N")); }},
      {"SNB",
       {"S", "N", "B"},
       [=](const Points& p, double) { return Rays(P(p, "S") - P(p, "N"), P(p, "B") - P(p, "N")); }},
      {"ANB",
       {"B", "N", "A"},
       [=](const Points& p, double) {
         // SNA minus SNB, not the angle between the rays to A and B: the difference keeps its sign
         // and is negative when SNB is the larger.
         return Rays(P(p, "S") - P(p, "N"), P(p, "A") - P(p, "N")) -
                Rays(P(p, "S") - P(p, "N"), P(p, "B") - P(p, "N"));
       }},
      {"Wits",
       {"B", "A", "U6", "U1"},
       [=](const Points& p, double spacing) {
         const V u = P(p, "U1") - P(p, "U6");
         // A and B are projected onto the line from U6 to U1, and the distance is signed. With B
         // (10, 0), A (20, 0), U6 (0, 0), U1 (30, 0) and spacing 0.5: (600 - 300) / 30 * 0.5 = 5,
         // as vxGetWITS gives above.
         return (Dot(P(p, "A") - P(p, "U6"), u) - Dot(P(p, "B") - P(p, "U6"), u)) / Len(u) *
                spacing;
       }},
      {"U1-SN",
       {"S", "N", "U1", "U1A"},
       [=](const Points& p, double) {
         return Rays(P(p, "S") - P(p, "N"), P(p, "U1") - P(p, "U1A"));
       }},
      {"U1-L1",
       {"U1A", "U1", "L1A", "L1"},
       [=](const Points& p, double) {
         return Rays(P(p, "U1A") - P(p, "U1"), P(p, "L1A") - P(p, "L1"));
       }},
      {"SN-MP",
       {"Go", "Me", "S", "N"},
       [=](const Points& p, double) {
         return Lines(P(p, "N") - P(p, "S"), P(p, "Me") - P(p, "Go"));
       }},
      {"Z角",
       {"Po", "Or", "Pog\u2019", "UL\u2019"},
       [=](const Points& p, double) {
         // The landmark names end in the typographic mark U+2019; a plain apostrophe would not
         // find them.
         return Rays(P(p, "Po") - P(p, "Or"), P(p, "Pog\u2019") - P(p, "UL\u2019"));
       }},
      {"L1-NB",
       {"L1", "N", "B"},
       [=](const Points& p, double spacing) {
         return Distance(P(p, "L1"), P(p, "N"), P(p, "B")) * spacing;
       }},
      {"N-Me",
       {"N", "Me"},
       [=](const Points& p, double spacing) { return Len(P(p, "N") - P(p, "Me")) * spacing; }},
      {"S-Go",
       {"S", "Go"},
       [=](const Points& p, double spacing) { return Len(P(p, "S") - P(p, "Go")) * spacing; }},
      {"SGo/NMe",
       {},
       [=](const Points& p, double) {
         // A percentage of two lengths in pixels; the spacing would cancel out, so it is not used.
         return Len(P(p, "S") - P(p, "Go")) / Len(P(p, "N") - P(p, "Me")) * 100;
       }},
  };
}

TEST_F(BridgeTest, TweedAnalysisMatchesTheGeometryOfThePoints) {
  const struct {
    const char* what;
    Points points;
    float spacing;
  } heads[] = {
      {"reference", ReferencePoints(), 0.1f},
      {"turned up 12 degrees, nudged", Variant(-12, 1.3, 3), 0.125f},
      {"turned down 9 degrees, small", Variant(9, 0.7, 2), 0.2f},
  };
  const std::vector<TweedRow> rows = TweedRows();
  for (const auto& head : heads) {
    SCOPED_TRACE(head.what);
    // Removes the previous head's points and drawings along with the label, so label_ is dangling
    // until the next line sets it.
    manager_.DeleteAll();
    label_ = static_cast<LabelHeadCastMeasure*>(manager_.Create(kLabelHeadCastMeasure));
    label_->SetPlacementMode(LabelHeadCastMeasure::kModeLandmarks);
    for (const auto& [name, p] : head.points)
      Place(name, static_cast<float>(p.x), static_cast<float>(p.y));
    const HeadMeasureOutcome outcome = Run(VX_HEADCAST_SCRIPT, head.spacing);
    ASSERT_EQ(outcome.status, HeadMeasureOutcome::kOk) << outcome.message;
    ASSERT_EQ(outcome.rows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i].item);
      EXPECT_EQ(outcome.rows[i][0], rows[i].item);
      EXPECT_FALSE(outcome.rows[i][1].empty());
      // The label holds the points as float while the expected value uses the doubles, so the two
      // agree only within a tolerance.
      EXPECT_NEAR(Number(outcome.rows[i][2]), rows[i].expected(head.points, head.spacing), 0.01);
      // Only the SGo/NMe ratio has no drawing. It comes last, so for all rows before it the row
      // number equals the measure index.
      if (rows[i].landmarks.empty()) continue;
      const HeadMeasureShowInterface* drawing =
          label_->MeasureDrawing(static_cast<std::int32_t>(i));
      ASSERT_NE(drawing, nullptr);
      std::vector<std::int32_t> expected;
      for (const char* name : rows[i].landmarks) expected.push_back(PointOf(name));
      EXPECT_EQ(drawing->LandmarkIndices(), expected);
    }
    // Fifteen rows less the ratio, which takes no measure index.
    EXPECT_EQ(label_->MeasureSlotCount(), 14);
  }
}

TEST_F(BridgeTest, TweedAnalysisWithALandmarkMissing) {
  Points points = ReferencePoints();
  points.erase("L1A");
  points.erase("Go");
  for (const auto& [name, p] : points)
    Place(name, static_cast<float>(p.x), static_cast<float>(p.y));
  const HeadMeasureOutcome outcome = Run(VX_HEADCAST_SCRIPT, 0.1f);
  ASSERT_EQ(outcome.status, HeadMeasureOutcome::kOk) << outcome.message;
  // A missing landmark costs no row: all 15 items are still printed, some with "---".
  ASSERT_EQ(outcome.rows.size(), 15u);
  // Without L1A go FMIA, IMPA and U1-L1; without Go go FMA, IMPA, SN-MP and S-Go, and with S-Go
  // the ratio built on it. L1-NB needs only L1, N and B and stays.
  const std::vector<std::string> missing = {"FMA",   "FMIA", "IMPA",   "U1-L1",
                                            "SN-MP", "S-Go", "SGo/NMe"};
  for (const HeadMeasureRow& row : outcome.rows) {
    const bool gone = std::find(missing.begin(), missing.end(), row[0]) != missing.end();
    // Checks both directions: the listed items must show "---", and no other item may.
    EXPECT_EQ(row[2] == "---", gone) << row[0] << " " << row[2];
  }
}

}  // namespace
}  // namespace vx

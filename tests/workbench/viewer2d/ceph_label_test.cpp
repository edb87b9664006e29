// The cephalometric reference data (landmark table, reference outline) and the landmark-set
// label: placement order and the viewer's notices, reuse of a point, re-placing a landmark, the
// frame with its guide, the measure drawings and their slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/workbench/viewer2d/label_test_util.h"
#include "workbench/messages.h"
#include "workbench/viewer2d/ceph_reference.h"
#include "workbench/viewer2d/head_measure_show.h"
#include "workbench/viewer2d/label_head.h"

namespace vx {
namespace {

using platform::Point;
using test::Canvas;
using test::MakeContext;
using test::Notice;
using test::RecordingWindow;

// ---- landmark table
// ------------------------------------------------------------------------------

TEST(CephLandmarkTable, RowsInIndexOrderWithTheirNames) {
  // The build call comes before the table is read, so the test does not depend on another test
  // having filled it first.
  BuildCephLandmarkTable();
  const CephLandmarkTable& table = CephLandmarks();
  // Row number and stored index must agree, because the tests here use a landmark number directly
  // as a subscript: row 17 has to be landmark 17.
  for (int i = 0; i < kCephLandmarkCount; ++i)
    EXPECT_EQ(table[static_cast<std::size_t>(i)].index, i);
  struct Row {
    int index;
    const char* abbreviation;
    const char* name;
  };
  const Row rows[] = {
      {0, "N", "鼻根点"},
      {1, "S", "蝶鞍点"},
      {4, "Bo", "Bolton点"},
      {6, "Ptm", "翼上额裂点"},
      {17, "L1", ""},
      {19, "N\u2019", "软组织鼻根点"},
      {22, "A\u2019", "软组织A点"},
      {23, "UL\u2019", "上唇凸点"},
      {26, "LL\u2019", "下唇凸点"},
      {27, "Pog\u2019", "软组织颏前点"},
      {28, "Me\u2019", "软组织颏下点"},
      {29, "C", "颈点"},
      {30, "Xi", ""},
      {34, "Ar", "关节点"},
      {44, "Gn\u2019", ""},
      {48, "U6", "上颌第一磨牙"},
      {52, "L6", "下颌第一磨牙"},
      {56, "P", "耳点"},
      {57, "SN", "前颅底平面"},
      {58, "FH", "眶耳平面"},
      {59, "MP", "下颌平面"},
      {60, "OP", "功能颌平面"},
  };
  // The trace carries the landmark number into the failure message; without it a wrong name would
  // not say which row it belongs to.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(table[static_cast<std::size_t>(row.index)].abbreviation, row.abbreviation);
    EXPECT_EQ(table[static_cast<std::size_t>(row.index)].name, row.name);
  }
  // Thirteen rows carry a description; L1's stands where its name is missing.
  const std::set<int> described = {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 34};
  // Comparing two booleans checks both directions at once: a listed row must have a description,
  // and a row outside the set must have none. A text added to row 6, for example, fails here just
  // as a lost one in row 5 does.
  for (int i = 0; i < kCephLandmarkCount; ++i)
    EXPECT_EQ(!table[static_cast<std::size_t>(i)].description.empty(), described.count(i) == 1)
        << i;
  EXPECT_EQ(table[17].description, "下前牙切点");
  EXPECT_EQ(table[0].description, "鼻额缝之最前点，代表颅面结合点，前颅底的标志点");
}

// Landmarks are found by their abbreviation, so two rows with the same one would make the second
// unreachable. The lookup has to be exact: "pog" gives -1 while "Pog" gives 14, and N with a plain
// apostrophe gives -1 while N with the typographic mark U+2019 gives 19.
TEST(CephLandmarkTable, AbbreviationsAreUniqueAndLookedUpExactly) {
  BuildCephLandmarkTable();
  std::set<std::string> seen;
  // insert() reports false in second when the string is already in the set, so a duplicate fails
  // at the row that repeats it.
  for (const CephLandmark& row : CephLandmarks()) EXPECT_TRUE(seen.insert(row.abbreviation).second);
  const struct {
    const char* name;
    int index;
  } cases[] = {{"N", 0}, {"n", -1},   {"N'", -1},  {"N\u2019", 19}, {"OP", 60},
               {"", -1}, {"pog", -1}, {"Pog", 14}, {"L6A", 55}};
  for (const auto& c : cases) EXPECT_EQ(FindCephLandmark(c.name), c.index) << c.name;
}

// ---- reference outline
// ---------------------------------------------------------------------------

TEST(CephReferenceOutline, PolylinesVerticesAndLandmarks) {
  // The outline is built before the reference to it is taken, as with the landmark table.
  BuildCephReferenceOutline();
  const CephReferenceOutline& outline = CephOutline();
  // Lengths of the polylines in drawing data order. They count references to vertices, not
  // distinct points, since a polyline holds indices into the vertex list and two polylines may
  // name the same vertex.
  const std::size_t counts[kCephPolylineCount] = {21, 3, 5, 5,  8,  6, 24, 6, 7,
                                                  5,  5, 4, 18, 16, 7, 16, 7, 16};
  for (int p = 0; p < kCephPolylineCount; ++p)
    EXPECT_EQ(outline.polylines[static_cast<std::size_t>(p)].size(), counts[p]) << p;
  // Polyline 2 is closed by repeating its first index at the end, so its five entries describe a
  // ring of at most four different vertices.
  EXPECT_EQ(outline.polylines[2].front(), outline.polylines[2].back());

  // The start values lie outside the coordinates in use, so the first vertex replaces all four.
  // With no vertices they would stay as they are and the four bounds below would fail.
  int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
  std::set<std::pair<int, int>> unique;
  for (const CephVertex& v : outline.vertices) {
    minX = std::min(minX, v.x);
    maxX = std::max(maxX, v.x);
    minY = std::min(minY, v.y);
    maxY = std::max(maxY, v.y);
    // A coordinate pair may be stored once only. Polylines and landmarks that meet in a point
    // share its index, and a second copy would break that sharing.
    EXPECT_TRUE(unique.insert({v.x, v.y}).second) << v.x << "," << v.y;
  }
  EXPECT_EQ(minX, 809);
  EXPECT_EQ(maxX, 1195);
  EXPECT_EQ(minY, 466);
  EXPECT_EQ(maxY, 938);

  // Landmarks that have no place on the outline, among them the four plane rows 57 to 60. Their
  // vertex index is negative and must be tested before it is used as a subscript. Nine of the 61
  // rows are in this set, which leaves the 52 counted below.
  const std::set<int> without = {1, 4, 30, 31, 56, 57, 58, 59, 60};
  int with = 0;
  for (int i = 0; i < kCephLandmarkCount; ++i) {
    const int v = outline.landmarkVertex[static_cast<std::size_t>(i)];
    EXPECT_EQ(v < 0, without.count(i) == 1) << i;
    with += v >= 0 ? 1 : 0;
  }
  EXPECT_EQ(with, 52);

  const struct {
    int landmark, x, y;
  } examples[] = {{0, 1099, 526},  {2, 822, 610},   {5, 1062, 624},  {7, 1117, 704},
                  {9, 1107, 729},  {10, 1129, 793}, {12, 886, 855},  {16, 1111, 860},
                  {14, 1121, 903}, {13, 1102, 920}, {20, 1195, 680}, {28, 1107, 938}};
  // Two steps lead to a position: the landmark gives a vertex index, and the index gives the
  // coordinates. The landmarks in the examples are all outside the set above, so the index is not
  // negative.
  for (const auto& e : examples) {
    const CephVertex& v = outline.vertices[static_cast<std::size_t>(
        outline.landmarkVertex[static_cast<std::size_t>(e.landmark)])];
    EXPECT_EQ(v, (CephVertex{e.x, e.y})) << e.landmark;
  }
  // Opening points of polyline 0, compared by coordinates and not by index, so the check also
  // proves that the indices resolve to the right vertices in the right order.
  const CephVertex first[] = {{1024, 494}, {997, 505}, {974, 518}, {956, 530}, {928, 542}};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(
        outline
            .vertices[static_cast<std::size_t>(outline.polylines[0][static_cast<std::size_t>(i)])],
        first[i]);
}

TEST(CephReferenceOutline, RebuildingGivesTheSameOutlineAndVerticesAreFoundAgain) {
  BuildCephReferenceOutline();
  // This has to be a copy. A reference would follow the rebuild below and the outline would be
  // compared with itself.
  const CephReferenceOutline before = CephOutline();
  BuildCephReferenceOutline();
  EXPECT_EQ(CephOutline().vertices, before.vertices);
  EXPECT_EQ(CephOutline().polylines, before.polylines);
  EXPECT_EQ(CephOutline().landmarkVertex, before.landmarkVertex);
  const int n = static_cast<int>(CephOutline().vertices.size());
  // Adding a coordinate that is already present returns its existing index. (1099, 526) is the
  // vertex of landmark 0, so nothing is appended.
  EXPECT_EQ(AddReferenceVertex(1099, 526), before.landmarkVertex[0]);
  // An unknown coordinate is appended and gets the old size n as its index. The second call with
  // the same pair finds it again and returns n once more instead of n + 1.
  EXPECT_EQ(AddReferenceVertex(1, 2), n);
  EXPECT_EQ(AddReferenceVertex(1, 2), n);
  // Building starts from an empty outline: the extra vertex (1, 2) is gone and the size is back at
  // n. It also leaves the shared outline as later tests expect it.
  BuildCephReferenceOutline();
  EXPECT_EQ(static_cast<int>(CephOutline().vertices.size()), n);
}

// ---- smoothing
// -----------------------------------------------------------------------------------

TEST(CephOutlineSmoothing, SampleCountsFollowTheSegmentLengths) {
  // The expected counts are half the segment length, rounded down: lengths 10 and 7 give 5 and 3,
  // lengths 1, 20 and 40 give 0, 10 and 20. A segment shorter than 2 therefore adds no samples of
  // its own.
  const struct {
    std::vector<Point3> points;
    std::vector<std::int32_t> samples;
  } cases[] = {
      {{}, {}},
      {{{5, 5, 0}}, {}},
      {{{0, 0, 0}, {10, 0, 0}}, {}},
      {{{0, 0, 0}, {10, 0, 0}, {10, 7, 0}}, {5, 3}},
      {{{0, 0, 0}, {1, 0, 0}, {21, 0, 0}, {21, 40, 0}}, {0, 10, 20}},
      {{{3, 3, 0}, {3, 3, 0}, {3, 3, 0}}, {0, 0}},  // a frame of zero size
  };
  for (const auto& c : cases) {
    std::vector<Point3> out;
    std::vector<std::int32_t> samples;
    LabelHeadCastMeasure::SmoothPolyline(c.points, &out, &samples);
    // Fewer than two points make no line, so the output is empty.
    if (c.points.size() < 2) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    // Two points leave nothing to round off and come back unchanged.
    if (c.points.size() == 2) {
      EXPECT_EQ(out, c.points);
      continue;
    }
    EXPECT_EQ(samples, c.samples);
    // Each segment contributes its samples and the last point is added once at the end. For counts
    // 5 and 3 that makes 9 points; for the zero-size frame it makes 1.
    int total = 1;
    for (int k : c.samples) total += k;
    // A fatal check, because back() and front() below need a non-empty output of the right length.
    ASSERT_EQ(static_cast<int>(out.size()), total);
    EXPECT_EQ(out.back(), c.points.back());
    // The curve begins exactly on the first point only if the first segment has samples. With
    // counts 0, 10, 20 the first segment is skipped, so the start is not compared.
    if (c.samples.front() > 0) {
      EXPECT_EQ(out.front(), c.points.front());
    }
  }
}

// ---- the label
// -----------------------------------------------------------------------------------

// A viewer stand-in that, like the viewer, advances the label after every placed landmark.
struct Placement {
  // The reaction is installed before the label exists, which works because it reads the label
  // member when it is called. It captures this, so a Placement must stay where it was constructed.
  // Action 4 carries the landmark just placed, and the next one is selected from it.
  Placement() {
    window.react = [this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
      if (msg == WM_CEPH_ACTION && w == 4)
        label->SetCurrentLandmark(static_cast<std::int32_t>(l) + 1);
    };
    label = static_cast<LabelHeadCastMeasure*>(manager.Create(kLabelHeadCastMeasure));
    // A view at scale 2 in which screen point (100, 75) shows image point (50, 40). A screen
    // distance of 20 is therefore 10 in the image: screen (120, 75) is image (60, 40).
    context = MakeContext({2.0f, 0.0f, false, 100, 75, 50, 40}, &window);
  }
  // Press and release both go through the manager, which hands them to its current label. With no
  // current label the click has no effect.
  void Click(Point p) {
    manager.OnLButtonDown(context, kMouseLeftButton, p);
    manager.OnLButtonUp(context, 0, p);
  }

  LabelManager manager;
  RecordingWindow window;
  LabelHeadCastMeasure* label = nullptr;
  ViewContext context;
};

// Two failure codes are kept apart: -1 for a landmark number outside 0 to 60, and -2 for a valid
// landmark that has no point yet. The slot count is 128 before a drawing has been asked for; the
// first request sets it to the slot number plus one.
TEST(LabelHeadCastMeasure, StartsEmptyAndAnswersLookups) {
  test::App();
  LabelManager manager;
  auto* label = static_cast<LabelHeadCastMeasure*>(manager.Create(kLabelHeadCastMeasure));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetKind(), kLabelHeadCastMeasure);
  EXPECT_EQ(label->PlacementMode(), -1);
  EXPECT_EQ(label->CurrentLandmark(), -1);
  EXPECT_EQ(label->GetHighlightedMeasure(), -1);
  EXPECT_EQ(label->MeasureSlotCount(), 128);
  EXPECT_EQ(label->LandmarkSlots(), std::vector<std::int32_t>(61, -1));
  Point3 p;
  EXPECT_EQ(label->GetLandmarkPoint(61, &p), -1);
  EXPECT_EQ(label->GetLandmarkPoint(-1, &p), -1);
  EXPECT_EQ(label->GetLandmarkPoint(0, &p), -2);
  EXPECT_EQ(label->HitTest(ViewContext{}, {0, 0}), kHitNone);
}

TEST(LabelHeadCastMeasure, PlacesLandmarksInRowOrderAndTellsTheViewer) {
  Placement t;
  // Set before the first press, since that press fixes the frame the label belongs to.
  t.context.frameIndex = 3;
  t.label->SetPlacementMode(LabelHeadCastMeasure::kModeLandmarks);
  t.label->SetCurrentLandmark(0);
  t.Click({100, 75});  // image (50, 40)
  t.Click({120, 75});  // image (60, 40)
  t.Click({100, 95});  // image (50, 50)
  EXPECT_EQ(t.label->State(), LabelBase::kStateCreating);
  EXPECT_EQ(t.label->CurrentLandmark(), 3);
  // Each click reports three things in this order: action 4 with the landmark number, action 3,
  // and the request to clear the label's area. Only the landmark number differs between the
  // clicks.
  const std::vector<Notice> expected = {
      {WM_CEPH_ACTION, 4, 0}, {WM_CEPH_ACTION, 3, 0}, {WM_LABEL_DELETE_AREA, 0, 0},
      {WM_CEPH_ACTION, 4, 1}, {WM_CEPH_ACTION, 3, 0}, {WM_LABEL_DELETE_AREA, 0, 0},
      {WM_CEPH_ACTION, 4, 2}, {WM_CEPH_ACTION, 3, 0}, {WM_LABEL_DELETE_AREA, 0, 0}};
  EXPECT_EQ(t.window.notices, expected);
  const struct {
    int landmark, index;
    float x, y;
  } placed[] = {{0, 0, 50, 40}, {1, 1, 60, 40}, {2, 2, 50, 50}};
  // A landmark slot holds the index of a point in ImagePoints(), and GetLandmarkPoint() returns
  // that index. Here landmark and index happen to be equal because placing began at row 0;
  // starting at row 5, landmark 5 would have index 0.
  for (const auto& c : placed) {
    Point3 p;
    EXPECT_EQ(t.label->GetLandmarkPoint(c.landmark, &p), c.index);
    EXPECT_NEAR(p.x, c.x, 1e-4);
    EXPECT_NEAR(p.y, c.y, 1e-4);
    EXPECT_EQ(p.z, 0.0f);
  }
  // The output pointer may be null when only the index or the failure code is wanted.
  EXPECT_EQ(t.label->GetLandmarkPoint(3, nullptr), -2);
  EXPECT_EQ(t.label->GetFrameIndex(), 3);  // taken at the first press

  // A right release ends the placement: the label is finished and listed.
  t.window.notices.clear();
  // The position of the right release is not stored as a point: the list still holds three points
  // further down.
  t.manager.OnRButtonUp(t.context, 0, {0, 0});
  EXPECT_EQ(t.label->State(), LabelBase::kStateFinished);
  EXPECT_EQ(t.manager.Current(), nullptr);
  EXPECT_EQ(t.manager.At(0), t.label);
  EXPECT_EQ(t.window.notices, (std::vector<Notice>{{WM_CEPH_ACTION, 5, 0}}));
  // A finished label ignores clicks until the panel adopts it again.
  t.Click({140, 75});
  EXPECT_EQ(t.label->ImagePoints().size(), 3u);
  // Making the label current again is enough for it to take clicks. The new point is appended as
  // index 3 behind the three existing ones.
  t.manager.SetCurrentLabel(t.label);
  t.label->SetCurrentLandmark(3);
  t.Click({140, 75});
  EXPECT_EQ(t.label->GetLandmarkPoint(3, nullptr), 3);
}

// Landmarks 5 and 6 end up sharing point 0. A point therefore does not belong to a single
// landmark, and changing its coordinates in place would move both.
TEST(LabelHeadCastMeasure, OneSpotForTwoLandmarksIsStoredOnce) {
  Placement t;
  t.label->SetPlacementMode(LabelHeadCastMeasure::kModeLandmarks);
  t.label->SetCurrentLandmark(5);
  t.Click({100, 75});
  t.Click({100, 75});
  EXPECT_EQ(t.label->ImagePoints().size(), 1u);
  EXPECT_EQ(t.label->LandmarkSlots()[5], 0);
  EXPECT_EQ(t.label->LandmarkSlots()[6], 0);
  EXPECT_EQ(t.label->CurrentLandmark(), 7);
}

TEST(LabelHeadCastMeasure, ReplacingALandmarkMovesItsSlotAndOnlyThatSlot) {
  Placement t;
  t.label->SetPlacementMode(LabelHeadCastMeasure::kModeLandmarks);
  t.label->SetCurrentLandmark(0);
  t.Click({100, 75});
  t.Click({120, 75});
  // The user picks row 0 again in the list and clicks elsewhere: N moves, S stays.
  t.label->SetCurrentLandmark(0);
  // Screen (110, 95) is image (50 + 10 / 2, 40 + 20 / 2) = (55, 50). The position is new, so it is
  // appended as point 2 and only slot 0 is redirected to it.
  t.Click({110, 95});
  Point3 p;
  EXPECT_EQ(t.label->GetLandmarkPoint(0, &p), 2);
  EXPECT_NEAR(p.x, 55.0f, 1e-4);
  EXPECT_NEAR(p.y, 50.0f, 1e-4);
  EXPECT_EQ(t.label->GetLandmarkPoint(1, nullptr), 1);
  EXPECT_EQ(t.label->CurrentLandmark(), 1);
  // The old point stays in the list, no landmark refers to it and it is not drawn.
  EXPECT_EQ(t.label->ImagePoints().size(), 3u);
  Canvas canvas;
  t.label->Draw(t.context, canvas.dc);
  EXPECT_EQ(canvas.At(100, 75), 0u);
  EXPECT_NE(canvas.At(110, 95), 0u);
  EXPECT_NE(canvas.At(120, 75), 0u);
}

// Row 60 is the last one, and 61 is accepted as the current landmark to mean past the end. A click
// there still stores its point, but no slot refers to it and no action is sent, so the number does
// not run on.
TEST(LabelHeadCastMeasure, PastTheLastRowClicksAddUnassignedPoints) {
  Placement t;
  t.label->SetPlacementMode(LabelHeadCastMeasure::kModeLandmarks);
  t.label->SetCurrentLandmark(60);
  t.Click({100, 75});
  EXPECT_EQ(t.label->CurrentLandmark(), 61);
  EXPECT_EQ(t.label->LandmarkSlots()[60], 0);
  // Cleared here so that the count at the end covers the second click alone.
  t.window.notices.clear();
  t.Click({130, 75});
  EXPECT_EQ(t.label->ImagePoints().size(), 2u);
  std::vector<std::int32_t> expected(61, -1);
  expected[60] = 0;
  EXPECT_EQ(t.label->LandmarkSlots(), expected);
  EXPECT_EQ(t.window.Count(WM_CEPH_ACTION), 0);
}

TEST(LabelHeadCastMeasure, MouseIsIgnoredOutsideTheTwoModes) {
  // The initial value -1 is among the refused modes, so a label must be given a mode before it
  // takes clicks. A refused press returns 0 and leaves the state at new.
  for (int mode : {-1, 1, 3}) {
    Placement t;
    t.label->SetPlacementMode(mode);
    t.label->SetCurrentLandmark(0);
    EXPECT_EQ(t.manager.OnLButtonDown(t.context, kMouseLeftButton, {100, 75}), 0);
    t.manager.OnLButtonUp(t.context, 0, {100, 75});
    t.manager.OnRButtonUp(t.context, 0, {100, 75});
    EXPECT_TRUE(t.label->ImagePoints().empty());
    EXPECT_EQ(t.label->State(), LabelBase::kStateNew);
    EXPECT_EQ(t.window.Count(WM_CEPH_ACTION), 0);
  }
}

TEST(LabelHeadCastMeasure, FrameModePressDragReleaseGivesTwoCornersAndTheGuide) {
  Placement t;
  // Scale 1 without offset makes screen and image coordinates the same, so the corners can be read
  // straight from the mouse points. The last argument is the frame index.
  t.context = MakeContext({1.0f, 0.0f, false, 0, 0, 0, 0}, &t.window, 4);
  t.label->SetPlacementMode(LabelHeadCastMeasure::kModeFrame);
  Canvas canvas;
  // Before the first press there is no corner to draw from: Draw() returns 0 and the whole canvas
  // keeps its background.
  EXPECT_EQ(t.label->Draw(t.context, canvas.dc), 0);
  EXPECT_EQ(canvas.CountColour(0), Canvas::kW * Canvas::kH);

  EXPECT_EQ(t.manager.OnLButtonDown(t.context, kMouseLeftButton, {20, 10}), 1);
  EXPECT_EQ(t.label->State(), LabelBase::kStateCreating);
  EXPECT_EQ(t.label->OnMouseMove(t.context, kMouseLeftButton, {90, 80}), 1);
  // While dragging, the frame runs to the pointer.
  t.context.lastPoint = {90, 80};
  EXPECT_EQ(t.label->Draw(t.context, canvas.dc), 1);
  // HandlePoints() takes no view context, so the screen positions it returns are those worked out
  // by the calls before it. During the drag the second one is the pointer, not a stored corner.
  EXPECT_EQ(t.label->HandlePoints(), (std::vector<Point>{{20, 10}, {90, 80}}));
  // The release point decides the second corner, not the last move: (120, 140) replaces (90, 80).
  // The finished frame is therefore 100 wide and 130 high, the two factors used in the mapping
  // below.
  t.manager.OnLButtonUp(t.context, 0, {120, 140});
  EXPECT_EQ(t.label->State(), LabelBase::kStateFinished);
  EXPECT_EQ(t.label->GetFrameIndex(), 4);
  EXPECT_EQ(t.label->ImagePoints().size(), 2u);
  EXPECT_EQ(t.window.Count(WM_CEPH_ACTION), 1);
  // Once finished, the label no longer reacts to moves, and the frame keeps its size.
  EXPECT_EQ(t.label->OnMouseMove(t.context, kMouseLeftButton, {90, 80}), 0);

  canvas.Clear();
  EXPECT_EQ(t.label->Draw(t.context, canvas.dc), 1);
  // Outline in blue and reference landmarks in red, all inside the frame's neighbourhood.
  EXPECT_GT(canvas.CountColour(LabelHeadCastMeasure::kOutlineColour), 200);
  EXPECT_GT(canvas.CountColour(LabelHeadCastMeasure::kGuideColour), 100);
  // No landmark is current yet, so nothing may be marked in yellow.
  EXPECT_EQ(canvas.CountColour(LabelHeadCastMeasure::kCurrentColour), 0);
  // Menton's reference vertex (1102, 920) maps to 20 + int(100 * 209 / 226 + 0.5) = 112,
  // 10 + int(130 * 362 / 361 + 0.5) = 140.
  EXPECT_EQ(canvas.At(112, 140), LabelHeadCastMeasure::kGuideColour);
  // The current landmark gets a yellow square.
  t.label->SetCurrentLandmark(13);
  canvas.Clear();
  t.label->Draw(t.context, canvas.dc);
  // Landmark 13 lies at (112, 140), as computed above. The probed pixel is three to the left and
  // three up, which puts it on the square around the mark and off the mark itself.
  EXPECT_EQ(canvas.At(109, 137), LabelHeadCastMeasure::kCurrentColour);
}

// A click without a drag still gives a finished frame. The frame's size is only a factor in the
// mapping and never the divisor, so a width of 0 gives 60 + int(0 * 209 / 226 + 0.5) = 60 for the
// landmark above, and likewise for other vertices.
TEST(LabelHeadCastMeasure, ZeroSizeFrameCollapsesOntoTheCorner) {
  Placement t;
  t.context = MakeContext({1.0f, 0.0f, false, 0, 0, 0, 0}, &t.window);
  t.label->SetPlacementMode(LabelHeadCastMeasure::kModeFrame);
  t.manager.OnLButtonDown(t.context, kMouseLeftButton, {60, 50});
  t.manager.OnLButtonUp(t.context, 0, {60, 50});
  EXPECT_EQ(t.label->State(), LabelBase::kStateFinished);
  Canvas canvas;
  t.label->Draw(t.context, canvas.dc);
  // Nothing lies away from the corner but the abbreviations written right of it.
  EXPECT_EQ(canvas.CountColour(0, {0, 0, 55, Canvas::kH}), 55 * Canvas::kH);
  EXPECT_EQ(canvas.CountColour(0, {0, 60, Canvas::kW, Canvas::kH}), Canvas::kW * (Canvas::kH - 60));
}

// Setting the highlight returns 1 only when it changes something, so a caller can tell whether a
// redraw is needed. Measure slots are created on demand, and the count follows the slot last asked
// for.
TEST(LabelHeadCastMeasure, HighlightingAndMeasureSlots) {
  test::App();
  LabelManager manager;
  auto* label = static_cast<LabelHeadCastMeasure*>(manager.Create(kLabelHeadCastMeasure));
  EXPECT_EQ(label->SetHighlightedMeasure(-1), 0);
  EXPECT_EQ(label->SetHighlightedMeasure(3), 1);
  EXPECT_EQ(label->SetHighlightedMeasure(3), 0);
  EXPECT_EQ(label->GetHighlightedMeasure(), 3);

  // An unknown kind, a negative kind and a negative slot each give null and leave the count
  // untouched.
  EXPECT_EQ(label->MeasureDrawingAt(5, 0), nullptr);
  EXPECT_EQ(label->MeasureDrawingAt(-1, 0), nullptr);
  EXPECT_EQ(label->MeasureDrawingAt(0, -1), nullptr);
  EXPECT_EQ(label->MeasureSlotCount(), 128);
  HeadMeasureShowInterface* first = label->MeasureDrawingAt(kMeasureAngle3, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(label->MeasureSlotCount(), 1);
  first->SetLandmarkIndices({1, 2, 3});
  // The same kind keeps the drawing and its indices; another kind replaces it.
  EXPECT_EQ(label->MeasureDrawingAt(kMeasureAngle3, 0), first);
  EXPECT_EQ(first->LandmarkIndices(), (std::vector<std::int32_t>{1, 2, 3}));
  // From here on slot 0 is represented by the new pointer. The one in first must not be used again
  // once another kind has been asked for.
  HeadMeasureShowInterface* other = label->MeasureDrawingAt(kMeasureWits, 0);
  EXPECT_EQ(other->Kind(), kMeasureWits);
  EXPECT_TRUE(other->LandmarkIndices().empty());
  // Asking for slot 4 raises the count to 5 but creates no drawings for the slots between, so a
  // reader of the slots has to expect null.
  label->SetMeasureLandmarkIndices(kMeasureLength2, {0, 1}, 4);
  EXPECT_EQ(label->MeasureSlotCount(), 5);
  EXPECT_EQ(label->MeasureDrawing(2), nullptr);
  EXPECT_EQ(label->MeasureDrawing(4)->LandmarkIndices(), (std::vector<std::int32_t>{0, 1}));
  // Beginning a measure at slot 1 cuts the list to two slots and drops the drawing in slot 4.
  // Measures must therefore be begun in rising slot order, or later ones are lost.
  label->BeginMeasure(kMeasureLength3, 1);
  EXPECT_EQ(label->MeasureSlotCount(), 2);
  EXPECT_EQ(label->MeasureDrawing(4), nullptr);
}

// The five drawings: white lines where their landmarks are, nothing with a bad index.
TEST(LabelHeadCastMeasure, MeasureDrawingsDrawTheirLinesAndNothingWithoutTheirPoints) {
  Placement t;
  t.context = MakeContext({1.0f, 0.0f, false, 0, 0, 0, 0}, &t.window);
  t.label->SetPlacementMode(LabelHeadCastMeasure::kModeLandmarks);
  t.label->SetCurrentLandmark(0);
  // The four clicks give points 0 to 3, called P0 to P3 in the cases: P0 (40, 40), P1 (100, 40),
  // P2 (100, 100), P3 (160, 100). P0 to P1 is horizontal, P1 to P2 vertical and P2 to P3
  // horizontal again.
  for (Point p : std::vector<Point>{{40, 40}, {100, 40}, {100, 100}, {160, 100}}) t.Click(p);
  // Expected pixels follow from the geometry. (70, 40) is the middle of P0 to P1, and (70, 70) the
  // middle of the diagonal P0 to P2. The perpendicular from P0 onto the line through P2 and P3
  // ends at (40, 100), outside the segment between them, and passes (40, 80). (20, 20) lies on the
  // diagonal continued beyond P0 and has to stay dark.
  const struct {
    std::int32_t kind;
    std::vector<std::int32_t> indices;
    Point lit;  // a point on a drawn line, away from the landmark marks
    bool drawn;
    bool blank = false;  // nothing white at all
  } cases[] = {
      {kMeasureAngle3, {0, 1, 2}, {70, 40}, true},
      {kMeasureAngle3, {0, 1, 2}, {100, 125}, true},  // lengthened past P2
      {kMeasureAngle4, {0, 1, 2, 3}, {130, 100}, true},
      {kMeasureLength2, {0, 2}, {70, 70}, true},
      {kMeasureLength2, {0, 2}, {20, 20}, false},    // not lengthened
      {kMeasureLength3, {0, 2, 3}, {40, 80}, true},  // the perpendicular from P0
      {kMeasureWits, {0, 1, 2, 3}, {40, 80}, true},
      {kMeasureWits, {0, 1, 2, 3}, {130, 100}, true},
      {kMeasureAngle3, {0, 1}, {70, 40}, false, true},     // too few indices
      {kMeasureAngle3, {0, 1, 4}, {70, 40}, false, true},  // no point 4
      {kMeasureLength2, {-1, 1}, {70, 40}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The measure goes into slot 2 and that slot is highlighted, which is what makes Draw() show
    // it. Each case overwrites the slot of the one before.
    t.label->SetMeasureLandmarkIndices(c.kind, c.indices, 2);
    t.label->SetHighlightedMeasure(2);
    Canvas canvas;
    t.label->Draw(t.context, canvas.dc);
    EXPECT_EQ(canvas.At(c.lit.x, c.lit.y) == 0xFFFFFF, c.drawn);
    // One bad index suppresses the whole drawing, not just the line that needs it: for {0, 1, 4}
    // the line from P0 to P1 could be drawn, yet no white pixel may appear.
    if (c.blank) {
      EXPECT_EQ(canvas.CountColour(0xFFFFFF), 0);
    }
  }
  // The interface form of the notice finds the points by position.
  const Point3 points[] = {t.label->ImagePoints()[1], {500, 500, 0}};
  // The first position equals stored point 1 and yields index 1. Nothing lies at (500, 500), so
  // that entry becomes -1 and keeps its place in the list instead of being dropped.
  t.label->SetMeasureLandmarks(kMeasureLength2, points, 2, 0);
  EXPECT_EQ(t.label->MeasureDrawing(0)->LandmarkIndices(), (std::vector<std::int32_t>{1, -1}));
}

// With no corner placed, Draw() in frame mode returns before it reaches the measures. The slot is
// filled and highlighted beforehand, so an empty canvas is not due to there being nothing to show.
TEST(LabelHeadCastMeasure, FrameModeWithoutPointsDrawsNotEvenTheHighlightedMeasure) {
  Placement t;
  t.context = MakeContext({1.0f, 0.0f, false, 0, 0, 0, 0}, &t.window);
  t.label->SetMeasureLandmarkIndices(kMeasureLength2, {0, 1}, 0);
  t.label->SetHighlightedMeasure(0);
  t.label->SetPlacementMode(LabelHeadCastMeasure::kModeFrame);
  Canvas canvas;
  EXPECT_EQ(t.label->Draw(t.context, canvas.dc), 0);
  EXPECT_EQ(canvas.CountColour(0), Canvas::kW * Canvas::kH);
}

}  // namespace
}  // namespace vx

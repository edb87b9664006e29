// The point labels: placing, the hover test on the handle, the drag, permissions, the saved copy,
// the cross, the value measure over its 13-pixel disc and the region-fill seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/workstation/labels/label_fixture.h"
#include "workstation/labels/label_point.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

// Drives labels through the manager with the same press, move and release calls a mouse would
// cause, then reads back the stored points, the messages kept by the recording host and the
// recorded draw calls. The canvas holds one slice view and one volume rendering, so a placed label
// stores either a volume point or a screen point depending on the view it lands in. Placing
// already sends messages, so tests that count later ones clear the host's list first. Value texts
// are read after a draw, and the volume, offset and value map are set up before it. Each canvas is
// built afresh, so no state passes between tests or loop rounds.
struct PointCanvas : Canvas {
  OrthoView* mpr;
  OrthoView* vr;
  explicit PointCanvas(int w = 400, int h = 300) : Canvas(w, h) {
    mpr = AddView(1, true);
    mpr->SetModel(0.01f, 0.02f, 0.1f, -0.2f);
    vr = AddView(2, false);
  }
  LabelInterface* Place(int type, OrthoView* view, platform::Point p) {
    LabelInterface* label = manager.CreateLabel(type, view->GetId());
    manager.OnLButtonDown(view, 1, p);
    manager.OnLButtonUp(view, 0, p);
    return label;
  }
};

// An empty list gives a sentinel far from the points used here, so a label that stored nothing
// fails the comparison instead of reading past its data.
Point3 FirstPoint(const LabelInterface* label) {
  int n = 0;
  const Point3* p = label->GetPoints(n);
  return n > 0 ? p[0] : Point3{-99, -99, -99};
}

TEST(LabelPoint, PlacingInASliceViewStoresTheVolumePoint) {
  PointCanvas canvas;
  LabelInterface* label = canvas.Place(1, canvas.mpr, {120, 80});
  EXPECT_EQ(label->GetState(), 2);
  EXPECT_EQ(label->GetCoordinateMode(), 0);
  EXPECT_EQ(canvas.manager.LabelAt(0), label);
  EXPECT_EQ(canvas.manager.CurrentLabel(), nullptr);
  Point3 expected;
  ASSERT_TRUE(canvas.mpr->PickVolumePoint(expected, {120, 80}));
  EXPECT_EQ(FirstPoint(label), expected);
  // Finished message, then the points of the press and of the release.
  const std::vector<std::uint32_t> sent = {WM_LABEL_FINISHED, WM_LABEL_POINTS, WM_LABEL_POINTS,
                                           WM_LABEL_RELEASE};
  EXPECT_EQ(canvas.host.Numbers(), sent);
  EXPECT_EQ(canvas.host.eventCode, 2);
  // A press outside every view places nothing and keeps the label waiting.
  LabelInterface* waiting = canvas.manager.CreateLabel(1, 0);
  // The rectangle is in fractions of the canvas: 0.5 of 400 pixels ends the view at x = 200, so
  // the press at x = 300 misses it.
  canvas.mpr->SetRect(0, 0, 0.5f, 1);
  canvas.manager.OnLButtonDown(canvas.mpr, 1, {300, 80});
  EXPECT_EQ(waiting->GetState(), 0);
}

TEST(LabelPoint, ScreenModeInAVolumeRendering) {
  PointCanvas canvas;
  LabelInterface* label = canvas.Place(1, canvas.vr, {40, 30});
  EXPECT_EQ(label->GetCoordinateMode(), 1);
  const Point3 p = FirstPoint(label);
  EXPECT_FLOAT_EQ(p.x, CanvasToNdcX(40, 400));
  EXPECT_FLOAT_EQ(p.y, CanvasToNdcY(30, 300));
  EXPECT_EQ(p.z, 0.0f);
  canvas.manager.DrawAllGl(canvas.vr);
  ASSERT_EQ(canvas.primitives.calls.size(), 1u);
  // A screen-mode point is stored in normalised device coordinates already, so the drawn vertex
  // must equal it exactly, with no model transform in between.
  EXPECT_EQ(canvas.primitives.calls[0].vertices[0].x, p.x);
  EXPECT_EQ(canvas.primitives.calls[0].vertices[0].y, p.y);
  EXPECT_EQ(canvas.primitives.calls[0].size, 2.0f);
}

TEST(LabelPoint, HoverHitsWithinTwoPixels) {
  PointCanvas canvas;
  canvas.Place(1, canvas.mpr, {200, 150});
  // The handle is round, not square: a hit needs dx * dx + dy * dy <= 4. So (1, 1) gives 2 and
  // hits, while (2, 1) gives 5 and misses although neither offset exceeds 2.
  const struct {
    int dx, dy;
    bool hit;
  } cases[] = {{0, 0, true},  {2, 0, true},  {0, -2, true}, {-2, 0, true},  {1, 1, true},
               {2, 1, false}, {1, 2, false}, {3, 0, false}, {-2, -1, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(canvas.manager.HitTestLabels(canvas.mpr, 0, {200 + c.dx, 150 + c.dy}), c.hit ? 1 : 0)
        << c.dx << "," << c.dy;
  }
  // Another view of the same type does not pick it: it belongs to its creating view.
  OrthoView* other = canvas.AddView(1, true);
  // The same model as the first view puts the volume point on the same pixel, so a miss here can
  // come only from the view check and not from a different projection.
  other->SetModel(0.01f, 0.02f, 0.1f, -0.2f);
  EXPECT_EQ(canvas.manager.HitTestLabels(other, 0, {200, 150}), 0);
}

TEST(LabelPoint, DraggingTenPixelsInScreenModeMovesTwentyOverWidth) {
  // Normalised coordinates span 2 over the canvas width, so 10 pixels are 20 / width: 0.05 at 400.
  // The odd width 333 would show up rounding to whole pixels.
  for (const int w : {400, 333, 1920}) {
    PointCanvas canvas(w, 300);
    LabelInterface* label = canvas.Place(1, canvas.vr, {100, 100});
    const Point3 before = FirstPoint(label);
    // The press is one pixel beside the handle on purpose. The point must move by the pointer's
    // travel, 101 to 111, and not jump to the pointer, which would add an eleventh pixel and give
    // 22 / width.
    canvas.manager.OnLButtonDown(canvas.vr, 1, {101, 100});  // grabs the handle
    canvas.manager.OnMouseMove(canvas.vr, 1, {111, 100});
    canvas.manager.OnLButtonUp(canvas.vr, 0, {111, 100});
    const Point3 after = FirstPoint(label);
    EXPECT_NEAR(after.x - before.x, 20.0f / static_cast<float>(w), 1e-6f) << w;
    EXPECT_NEAR(after.y, before.y, 1e-6f);
    // Vertically: 20 / height.
    canvas.manager.OnLButtonDown(canvas.vr, 1, {110, 100});
    canvas.manager.OnMouseMove(canvas.vr, 1, {110, 90});
    // Canvas y grows downwards and normalised y upwards, so dragging from 100 to 90 raises y by 20
    // / 300.
    EXPECT_NEAR(FirstPoint(label).y - after.y, 20.0f / 300.0f, 1e-6f);
  }
}

TEST(LabelPoint, DragInASliceViewFollowsTheVolumePoint) {
  PointCanvas canvas;
  LabelInterface* label = canvas.Place(1, canvas.mpr, {100, 100});
  canvas.manager.OnLButtonDown(canvas.mpr, 1, {100, 100});
  canvas.manager.OnMouseMove(canvas.mpr, 1, {150, 60});
  Point3 expected;
  canvas.mpr->PickVolumePoint(expected, {150, 60});
  EXPECT_NEAR(FirstPoint(label).x, expected.x, 1e-4f);
  EXPECT_NEAR(FirstPoint(label).y, expected.y, 1e-4f);
  // Without the button held nothing moves.
  canvas.manager.OnMouseMove(canvas.mpr, 0, {10, 10});
  EXPECT_NEAR(FirstPoint(label).x, expected.x, 1e-4f);
}

TEST(LabelPoint, PermissionBitsStopDragAndHover) {
  PointCanvas canvas;
  LabelInterface* label = canvas.Place(1, canvas.mpr, {100, 100});
  // SetUserMask returns the mask it replaces, here the full default 0x7fff. Clearing bit 2 blocks
  // the drag.
  EXPECT_EQ(label->SetUserMask(0x7fff & ~2), 0x7fff);
  const Point3 before = FirstPoint(label);
  canvas.manager.OnLButtonDown(canvas.mpr, 1, {100, 100});
  canvas.manager.OnMouseMove(canvas.mpr, 1, {130, 100});
  EXPECT_EQ(FirstPoint(label), before);
  // The mask is replaced as a whole, so bit 2 is set again here and only bit 8, the hover
  // permission, is missing.
  label->SetUserMask(0x7fff & ~8);
  EXPECT_EQ(canvas.manager.HitTestLabels(canvas.mpr, 0, {100, 100}), 0);
  canvas.host.messages.clear();
  canvas.manager.OnLButtonDown(canvas.mpr, 1, {100, 100});
  EXPECT_EQ(canvas.host.Count(WM_LABEL_HOVER), 0);
}

// Opens the protected point list so that points can be added without mouse input and without
// touching the saved copy.
class RawPoint : public LabelPoint {
 public:
  using LabelPoint::LabelPoint;
  void AppendRaw(Point3 p) { points_.Append(p); }
};

TEST(LabelPoint, SetPointWritesTheSavedCopyOnlyWhereItHoldsTheIndex) {
  Canvas canvas;
  RawPoint label(&canvas.manager);
  label.AppendRaw({1, 1, 1});
  EXPECT_EQ(label.SetPoint(0, {2, 2, 2}), 0);
  EXPECT_EQ(label.SavedPointList().count, 0);
  label.SavePoints();
  // The live list now has two points and the saved copy one, so index 1 is valid in the first and
  // past the end of the second. SetPoint must still return the index and must not grow the saved
  // copy.
  label.AppendRaw({3, 3, 3});
  EXPECT_EQ(label.SetPoint(1, {4, 4, 4}), 1);
  EXPECT_EQ(label.SavedPointList().count, 1);
  EXPECT_EQ(label.SetPoint(0, {5, 5, 5}), 0);
  EXPECT_EQ(label.SavedPointList()[0], (Point3{5, 5, 5}));
  EXPECT_EQ(label.PointList()[1], (Point3{4, 4, 4}));
  EXPECT_EQ(label.SetPoint(2, {}), -1);
  EXPECT_EQ(label.SetPoint(-1, {}), -1);
  GrowArray<Point3> out;
  // With two points held, a count of 1 is refused with 0; the matching count of 2 returns 1 and
  // fills the output.
  EXPECT_EQ(label.CopyPoints(1, out), 0);
  EXPECT_EQ(label.CopyPoints(2, out), 1);
  EXPECT_EQ(out[0], (Point3{5, 5, 5}));
  EXPECT_FALSE(label.SetPoints(-1, nullptr));
}

TEST(LabelPoint, RightPressOnTheTextBoxAsksForTheEditor) {
  PointCanvas canvas;
  LabelInterface* label = canvas.Place(1, canvas.mpr, {200, 150});
  canvas.host.messages.clear();
  EXPECT_EQ(canvas.manager.OnRButtonDown(canvas.mpr, 0, {100, 100}), 0);
  EXPECT_EQ(canvas.host.Count(WM_LABEL_EDIT_TEXT), 0);
  EXPECT_EQ(canvas.manager.OnRButtonDown(canvas.mpr, 0, {10, 10}), 1);  // the box: 0,0,48,20
  ASSERT_EQ(canvas.host.Count(WM_LABEL_EDIT_TEXT), 1);
  const auto it = std::find_if(canvas.host.messages.begin(), canvas.host.messages.end(),
                               [](const SentMessage& m) { return m.msg == WM_LABEL_EDIT_TEXT; });
  EXPECT_EQ(it->w, static_cast<std::uintptr_t>(label->GetId()));
  EXPECT_EQ(it->l, 0);
}

TEST(LabelPointCross, DrawsTenPixelArmsThenThePoint) {
  // Width and height differ, so arms scaled by the wrong side would not pass both length checks.
  PointCanvas canvas(400, 250);
  LabelInterface* label = canvas.Place(36, canvas.mpr, {200, 100});
  canvas.manager.DrawAllGl(canvas.mpr);
  ASSERT_EQ(canvas.primitives.calls.size(), 2u);
  const auto& lines = canvas.primitives.calls[0];
  EXPECT_EQ(lines.kind, "lines");
  ASSERT_EQ(lines.vertices.size(), 4u);
  EXPECT_EQ(lines.color[0], 0.0f);
  EXPECT_EQ(lines.color[1], 1.0f);
  // A full line is 20 pixels, 10 to each side of the point: 20 * 2 / 400 = 0.1 across. The left
  // end is therefore at 200 - 10 = 190.
  EXPECT_NEAR(lines.vertices[1].x - lines.vertices[0].x, 40.0f / 400.0f, 1e-6f);
  EXPECT_NEAR(lines.vertices[3].y - lines.vertices[2].y, 40.0f / 250.0f, 1e-6f);
  const platform::Point left = NdcToCanvas(lines.vertices[0].x, lines.vertices[0].y, 400, 250);
  EXPECT_EQ(left.x, 190);
  EXPECT_EQ(left.y, 100);
  EXPECT_EQ(canvas.primitives.calls[1].kind, "points");
  (void)label;
}

TEST(LabelGrowSeed, ReleaseHandsTheSeedToTheRegionFill) {
  PointCanvas canvas;
  // Elements 12 to 14 are the translation of a column-major matrix, so the seed must arrive as the
  // label's point shifted by (5, 6, 7).
  canvas.host.volumeMatrix[12] = 5;
  canvas.host.volumeMatrix[13] = 6;
  canvas.host.volumeMatrix[14] = 7;
  LabelInterface* seed = canvas.Place(38, canvas.mpr, {60, 70});
  ASSERT_EQ(canvas.host.fills.size(), 1u);
  const Point3 p = FirstPoint(seed);
  EXPECT_EQ(canvas.host.fills[0].first, 0);
  EXPECT_EQ(canvas.host.fills[0].second, (Point3{p.x + 5, p.y + 6, p.z + 7}));
  // Without a volume, a further release must leave the count of fills at 1.
  canvas.host.hasVolume = false;
  canvas.manager.OnLButtonUp(canvas.mpr, 0, {60, 70});
  EXPECT_EQ(canvas.host.fills.size(), 1u);
}

// The value measure: statistics computed here over the disc, against the label's text.
std::string ExpectedText(const RecordingHost& host, int px, int py) {
  double lo = 1e300, hi = -1e300, sum = 0;
  int n = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      // Keeps 13 of the 25 pixels in the 5 by 5 square; the corners and their neighbours are
      // further than 2 away.
      if (dx * dx + dy * dy > 4) continue;
      const int x = px + dx, y = py + dy;
      if (x < 0 || y < 0 || x >= host.valueMapWidth || y >= host.valueMapHeight) continue;
      // The map stores its bottom row first while canvas y runs down, so y = 150 of 300 reads row
      // 149. Stored values are scaled by 1 / 65536, and the offset is subtracted after scaling
      // back.
      const double v =
          double(
              host.valueMap[std::size_t(x + host.valueMapWidth * (host.valueMapHeight - y - 1))]) *
              65536.0 -
          host.valueOffset;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      sum += v;
      ++n;
    }
  if (n == 0) return "";
  char text[128];
  std::snprintf(text, sizeof(text), "min:%0.0f,max:%0.0f,avg:%0.0f", lo, hi, sum / n);
  return text;
}

void FillValueMap(RecordingHost& host, int filledBy) {
  host.valueMapWidth = host.width;
  host.valueMapHeight = host.height;
  host.valueMapFilledBy = filledBy;
  host.valueMap.resize(std::size_t(host.width) * host.height);
  // The pattern changes along both axes, so a flipped row or shifted column changes the
  // statistics. Pixel (200, 150) is row 149: (7400 + 15049) % 2000 = 449, or -575 after an offset
  // of 1024.
  for (int row = 0; row < host.height; ++row)
    for (int x = 0; x < host.width; ++x)  // row 0 is the bottom row
      host.valueMap[std::size_t(row * host.width + x)] =
          float((x * 37 + row * 101) % 2000) / 65536.0f;
}

TEST(LabelPointValueMeasure, MeasuresTheDiscAroundThePoint) {
  // Pixels off the canvas are dropped, not clamped. A corner keeps 6 of 13, x = 1 loses just the
  // pixel at dx = -2 and keeps 12, and the last row loses 3 + 1 below it and keeps 9.
  const struct {
    int px, py;
    int pixels;
  } cases[] = {{200, 150, 13}, {0, 0, 6}, {399, 299, 6}, {1, 150, 12}, {200, 299, 9}};
  for (const auto& c : cases) {
    PointCanvas canvas;
    canvas.host.valueOffset = 1024;
    FillValueMap(canvas.host, 0);
    auto* label = static_cast<LabelPointValueMeasure*>(canvas.Place(23, canvas.mpr, {c.px, c.py}));
    EXPECT_EQ(canvas.mpr->positionMapRequests, 1);
    canvas.manager.DrawAllGl(canvas.mpr);
    EXPECT_EQ(label->LastValueText(), ExpectedText(canvas.host, c.px, c.py)) << c.px << "," << c.py;
    EXPECT_FALSE(label->LastValueText().empty());
    // Measured directly as well, because the text does not show how many pixels went into it.
    const auto stats = MeasureValueDisc(canvas.host.GetSliceValueMap(), c.px, c.py, 1024);
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->pixels, c.pixels);
    // The text is drawn at the point, after the 2-pixel circle.
    const auto& text = canvas.primitives.calls.back();
    EXPECT_EQ(text.kind, "text");
    EXPECT_EQ(text.text, label->LastValueText());
    EXPECT_EQ(canvas.primitives.calls[0].kind, "loop");
    EXPECT_EQ(canvas.primitives.calls[0].vertices.size(), 6u);
  }
}

TEST(LabelPointValueMeasure, ShowsNoTextForAnotherViewsMap) {
  struct Case {
    int filledBy;
    int mapWidth;
    bool volume;
    bool text;
  };
  const Case cases[] = {{0, 400, true, true},
                        {1, 400, true, false},   // the other view filled it
                        {-1, 400, true, false},  // never filled
                        {0, 399, true, false},   // a map of an older canvas size
                        {0, 400, false, false}};
  for (const Case& c : cases) {
    PointCanvas canvas;
    FillValueMap(canvas.host, c.filledBy);
    // Overrides the width after filling, so the data stays the same and only the stated size
    // disagrees with the canvas.
    canvas.host.valueMapWidth = c.mapWidth;
    canvas.host.hasVolume = c.volume;
    auto* label = static_cast<LabelPointValueMeasure*>(canvas.Place(23, canvas.mpr, {50, 50}));
    canvas.manager.DrawAllGl(canvas.mpr);
    EXPECT_EQ(!label->LastValueText().empty(), c.text) << c.filledBy << " " << c.mapWidth;
  }
}

TEST(LabelPointValueMeasure, ShownInItsViewOnlyAndHoveredWithinTheRadius) {
  PointCanvas canvas;
  OrthoView* second = canvas.AddView(1, true);
  auto* label = canvas.Place(23, canvas.mpr, {200, 150});
  // Even with all these show bits set, the label must stay hidden in the second view, which has
  // the same type as its own.
  label->SetShowProperty(0x7fff);
  EXPECT_TRUE(label->IsVisibleIn(canvas.mpr));
  EXPECT_FALSE(label->IsVisibleIn(second));
  // The hover radius is 10 pixels: (6, 8) lies exactly on it with 36 + 64 = 100 and hits, while
  // (8, 7) gives 113 and misses.
  const struct {
    int dx, dy;
    bool hit;
  } cases[] = {{10, 0, true}, {6, 8, true}, {8, 7, false}, {0, -11, false}};
  for (const auto& c : cases)
    EXPECT_EQ(canvas.manager.HitTestLabels(canvas.mpr, 0, {200 + c.dx, 150 + c.dy}), c.hit ? 1 : 0)
        << c.dx << "," << c.dy;
}

}  // namespace
}  // namespace vx::tridex::test

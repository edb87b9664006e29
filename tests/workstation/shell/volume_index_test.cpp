// The index-volume passes on a real canvas under X with Mesa, each against its rule computed on
// the CPU over a small generated volume (whole, split with an odd slice count, one slice): clear,
// grow, shrink, range removal, the cut along an outline, relabel, copy, the sketch's paint and
// erase with locked values, dilation, erosion, range extraction, the vessel projection; the
// three-slot history; region growing of a sphere against a CPU flood fill; the statistics text;
// the slice flood fill's result codes.
#include "tests/workstation/shell/volume_edit_fixture.h"
#include "workstation/render/transfer_function.h"

namespace vx::tridex::test {
namespace {

// Runs the editing passes on the GPU and compares the labels they leave with the same rule worked
// out on the CPU. PatternGrid makes labels and samples, MakeVolume uploads them with the labels in
// all three history slots, a host call runs the pass, and ReadSlot brings a slot back for
// comparison with CpuPass or a local loop. Labels, slot, cut side and sketch mode travel through
// globals, not arguments, so a test sets them before the call. An edit step must advance the ring
// before its pass runs, because the pass writes into the current step's slot.
constexpr int kNone = -1;

// Labels: a ball of 3, a block of 5, a sprinkle of 1, 0 elsewhere; data 50..650 in steps of 100.
Grid PatternGrid(int w, int h, int n) {
  Grid g;
  g.w = w, g.h = h, g.n = n;
  g.data.resize(std::size_t(w) * h * n);
  g.index.resize(g.data.size());
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t i = g.At(x, y, z);
        // The sum modulo 7 changes with each step in x, y or z, so a shifted voxel shows; (1, 1,
        // 1) gives 6 and so 650.
        g.data[i] = std::uint16_t(100 * ((x + 2 * y + 3 * z) % 7) + 50);
        // Later rules win: the sprinkle overwrites the block, which overwrites the ball. The
        // scattered 1s give the neighbour passes mixed surroundings inside a label as well as at
        // its rim.
        std::uint8_t label = 0;
        if (std::hypot(x - w * 0.35, y - h * 0.5, (z - n * 0.5) * 0.8) < std::min(w, h) * 0.3)
          label = 3;
        if (x >= w * 0.65 && y >= h * 0.3 && y < h * 0.8) label = 5;
        if ((x * 7 + y * 3 + z * 5) % 11 == 0) label = 1;
        g.index[i] = label;
      }
  return g;
}

// The rule of each pass, voxel by voxel, from the same inputs.
std::vector<std::uint8_t> CpuPass(const Grid& g, int mode, int from, int to, int lo, int hi,
                                  const std::function<bool(int, int, int)>& selected,
                                  const std::vector<int>& locks) {
  // Results go into a copy while the rules read g.index, as a pass sees only the labels from
  // before it. Writing in place would let one grow pass run on along the scan order.
  std::vector<std::uint8_t> out = g.index;
  auto label = [&](int x, int y, int z) { return int(g.index[g.At(x, y, z)]); };
  // Looks at the eight neighbours in the slice, never at the voxel itself or at other slices.
  // Places beyond the volume are skipped rather than counted as 0, so the volume's edge alone does
  // not shrink or erode a label.
  auto neighbour = [&](int x, int y, int z, const std::function<bool(int)>& test) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if ((dx || dy) && x + dx >= 0 && y + dy >= 0 && x + dx < g.w && y + dy < g.h &&
            test(label(x + dx, y + dy, z)))
          return true;
      }
    return false;
  };
  // Label 0 cannot be locked, and labels from 128 on lie past the table, so the range is tested
  // before the lookup.
  auto locked = [&](int l) { return l > 0 && l < 128 && locks[std::size_t(l)] != 0; };
  for (int z = 0; z < g.n; ++z)
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        const int old = label(x, y, z), d = g.data[g.At(x, y, z)];
        // The ends are included and may come in either order. With kNone for both, the range is -1
        // to -1 and no sample falls in it.
        const bool inRange = d >= std::min(lo, hi) && d <= std::max(lo, hi);
        int r = old;
        switch (mode) {
          case 20: r = 0; break;
          case 21:
            // Growing turns only from voxels into to, one voxel deep for each pass; other labels
            // stop it.
            if (old == from && neighbour(x, y, z, [&](int l) { return l == to; })) r = to;
            break;
          case 22:
            if (old == to && neighbour(x, y, z, [&](int l) { return l != to; })) r = from;
            break;
          case 23: r = inRange ? 0 : old; break;
          case 24: r = selected(x, y, z) && old == from ? to : old; break;
          case 25: r = old == from ? to : old; break;
          case 30: r = old; break;
          // Painting ignores from: a selected voxel takes the new label over anything that is not
          // locked.
          case 32: r = selected(x, y, z) && !locked(old) ? to : old; break;
          case 33: r = selected(x, y, z) && old == from ? to : old; break;
          case 34:
            // Only empty voxels change, so this growth never overwrites another label.
            if (old == 0 && neighbour(x, y, z, [&](int l) { return l == from || l == to; })) r = to;
            break;
          case 35:
            if (old == from && neighbour(x, y, z, [&](int l) { return l != from; })) r = to;
            break;
          case 36: r = old == from && inRange ? to : old; break;
        }
        out[g.At(x, y, z)] = std::uint8_t(r);
      }
  return out;
}

struct ModeCase {
  const char* name;
  int mode;
  int from, to;
  int lo, hi;  // stored values, kNone: no range
};

// Printed by name: gtest would otherwise dump the raw bytes, padding included.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

struct Shape {
  const char* name;
  int w, h, n, depthLimit;
};

class IndexModeTest : public VolumeEditTest,
                      public ::testing::WithParamInterface<std::tuple<ModeCase, Shape>> {};

TEST_P(IndexModeTest, PassEqualsItsCpuRule) {
  const auto& [c, shape] = GetParam();
  const Grid g = PatternGrid(shape.w, shape.h, shape.n);
  VolumeData* v = MakeVolume(g, shape.depthLimit);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->split != 0, shape.depthLimit != 0);
  std::vector<int> locks(128, 0);
  // Label 5 is locked although only mode 32 looks at locks: Clear and RemoveRange must change it
  // all the same.
  locks[5] = 1;
  Host().SetIndexColorLocks(locks.data());
  IndexFromValue = c.from;
  IndexToValue = c.to;
  // The cut pass takes the voxels whose x lies in the left half of the canvas (cutIn 1).
  float m[16];
  SetIdentity4x4(m);
  // Turns a volume coordinate of 0 to 1 into clip space from -1 to 1, so it falls on the same
  // fraction of the canvas. For 12 voxels, x = 5 lands at pixel 293.3, left of 320, and x = 6 at
  // 346.7, right of it.
  m[0] = m[5] = 2.0f;
  m[12] = m[13] = -1.0f;
  Host().UploadCutMask(CanvasMask([](double x, double) { return x < kCanvasWidth / 2; }));
  CutInside = 1;
  if (c.lo != kNone) {
    // The pass takes its range as fractions of 65536. The test ranges end on samples that occur,
    // such as 250 and 450, so a pass that leaves out an end fails.
    const float range[2] = {float(c.lo) / 65536.0f, float(c.hi) / 65536.0f};
    Host().RunIndexPass(0, c.mode, range, m);
  } else {
    Host().RunIndexPass(0, c.mode, nullptr, m);
  }
  bool overlapAgrees = false;
  const std::vector<std::uint8_t> got = ReadSlot(*v, 0, &overlapAgrees);
  const std::vector<std::uint8_t> expect = CpuPass(
      g, c.mode, c.from, c.to, c.lo, c.hi, [&](int x, int, int) { return (x + 0.5) / g.w < 0.5; },
      locks);
  // The halves of a split volume share slices, and the pass must leave both copies alike. With 13
  // slices the split is at 7 and slices 3 to 10 are in both.
  EXPECT_TRUE(overlapAgrees);
  int wrong = 0, changed = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    wrong += got[i] != expect[i];
    changed += expect[i] != g.index[i];
  }
  EXPECT_EQ(wrong, 0) << c.name << " " << shape.name;
  if (c.mode != 30) {
    EXPECT_GT(changed, 0) << "the case must change something";
  }
  // The other slots are not touched.
  EXPECT_EQ(ReadSlot(*v, 1), g.index);
  IndexFromValue = IndexToValue = 0;
}

// Twelve modes on three shapes make 36 runs. The reversed range must give the same result as the
// ordered one, and the single slice checks that the passes cope with no slice above or below.
INSTANTIATE_TEST_SUITE_P(
    Modes, IndexModeTest,
    ::testing::Combine(::testing::Values(ModeCase{"Clear", 20, 0, 0, kNone, kNone},
                                         ModeCase{"Grow", 21, 0, 3, kNone, kNone},
                                         ModeCase{"Shrink", 22, 0, 3, kNone, kNone},
                                         ModeCase{"RemoveRange", 23, 0, 0, 250, 450},
                                         ModeCase{"RemoveRangeReversed", 23, 0, 0, 450, 250},
                                         ModeCase{"CutAlongOutline", 24, 3, 9, kNone, kNone},
                                         ModeCase{"Relabel", 25, 3, 9, kNone, kNone},
                                         ModeCase{"Copy", 30, 0, 0, kNone, kNone},
                                         ModeCase{"Dilate", 34, 3, 202, kNone, kNone},
                                         // Grows from the marks of the passes before it too.
                                         ModeCase{"DilateWithMarks", 34, 5, 3, kNone, kNone},
                                         ModeCase{"Erode", 35, 3, 202, kNone, kNone},
                                         ModeCase{"ExtractRange", 36, 0, 12, 150, 350}),
                       ::testing::Values(Shape{"Whole", 12, 10, 7, 0},
                                         Shape{"SplitOdd", 12, 10, 13, 12},
                                         Shape{"OneSlice", 12, 10, 1, 0})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

struct SketchCase {
  const char* name;
  int sketchMode;
  int slot;      // CurrentIndexSlot
  bool outside;  // the voxels outside the outline are taken, not those inside
  int expectMode;
};

void PrintTo(const SketchCase& c, std::ostream* os) { *os << c.name; }

// A closed outline in fractions of the canvas (x right, y as the mask's rows).
using Outline = std::vector<std::array<double, 2>>;

// Even-odd rule, as a scan-line fill of the outline does.
bool InsideOutline(const Outline& o, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
    const double xi = o[i][0], yi = o[i][1], xj = o[j][0], yj = o[j][1];
    // An edge counts when exactly one end lies above y, so a shared corner is counted once and a
    // level edge is left out before the division by yj - yi.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// The distance in pixels from a point to the outline's nearest edge on a canvas of w x h.
double PixelsToOutline(const Outline& o, double x, double y, double w, double h) {
  double best = 1e30;
  for (std::size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
    const double ax = o[j][0] * w, ay = o[j][1] * h, bx = o[i][0] * w, by = o[i][1] * h;
    const double px = x * w, py = y * h, dx = bx - ax, dy = by - ay;
    // The foot of the perpendicular, held between the edge's ends so that a point beyond them is
    // measured to the nearer corner. An edge of zero length would divide by zero, so the outline
    // must not repeat a point in a row.
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    best = std::min(best, std::hypot(px - ax - t * dx, py - ay - t * dy));
  }
  return best;
}

class SketchTest : public VolumeEditTest, public ::testing::WithParamInterface<SketchCase> {};

TEST_P(SketchTest, PaintsAndCutsThePolygonOnItsPlaneWithLockedValuesKept) {
  const SketchCase& c = GetParam();
  const Grid g = PatternGrid(12, 10, 9);
  VolumeData* v = MakeVolume(g);
  ASSERT_NE(v, nullptr);
  std::vector<int> locks(128, 0);
  locks[5] = 1;
  Host().SetIndexColorLocks(locks.data());
  const std::uint8_t savedSlot = CurrentIndexSlot;
  CurrentIndexSlot = std::uint8_t(c.slot);
  SketchMode = c.sketchMode;
  // Label 77 is not in the grid. Sketch mode 5 keeps this pair, while the other modes replace it
  // with values derived from the slot, which the checks at the end tell apart.
  IndexFromValue = 77;
  IndexToValue = 4;
  // A non-convex outline (notches on both sides) filled as the label fills it: 0 inside, 255
  // outside.
  const Outline outline = {{0.12, 0.20}, {0.88, 0.10}, {0.70, 0.52},
                           {0.88, 0.90}, {0.12, 0.80}, {0.38, 0.52}};
  auto centre = [&](int x, int y) {
    return std::array<double, 2>{(x + 0.5) / g.w, (y + 0.5) / g.h};
  };
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      const auto f = centre(x, y);
      // The mask is filled by pixels and the expectation by geometry. Two pixels of distance keep
      // the two from disagreeing at a voxel centre through rounding.
      ASSERT_GT(PixelsToOutline(outline, f[0], f[1], kCanvasWidth, kCanvasHeight), 2.0)
          << "voxel centre on the edge " << x << "," << y;
    }
  Host().UploadCutMask(CanvasMask([&](double x, double y) {
    return !InsideOutline(outline, x / kCanvasWidth, y / kCanvasHeight);
  }));
  float mvp[16], sketch[16];
  SetIdentity4x4(mvp);
  mvp[0] = mvp[5] = 2.0f;
  mvp[12] = mvp[13] = -1.0f;
  const int plane = 4;
  SetIdentity4x4(sketch);
  // Moves the centre of slice 4 to z = 0, with slices 3 and 5 one millimetre either side, so only
  // one slice lies on the sketch plane.
  sketch[14] = -(plane + 0.5f);  // model z = slice centre in millimetres
  Host().ApplySketchToIndex(0, mvp, sketch, Point3{0, 0, plane + 0.5f});
  const std::vector<std::uint8_t> got = ReadSlot(*v, 0);
  // Expected labels: the dialog's 77 and 4 in mode 5, 0 and the slot when painting, the slot and 0
  // when cutting.
  const int from = c.sketchMode == 5 ? 77 : (c.expectMode == 32 ? 0 : c.slot);
  const int to = c.sketchMode == 5 ? 4 : (c.expectMode == 32 ? c.slot : 0);
  // Only the sketch's slice, on the outline's side the mode names.
  auto selected = [&](int x, int y, int z) {
    const auto f = centre(x, y);
    return z == plane && InsideOutline(outline, f[0], f[1]) != c.outside;
  };
  const std::vector<std::uint8_t> expect =
      CpuPass(g, c.expectMode, from, to, 0, 0, selected, locks);
  int wrong = 0, changed = 0, kept = 0;
  std::string first;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Names up to four wrong voxels, turning the index back into a position: 500 with slices of 12
    // x 10 is x = 8, y = 41 % 10 = 1, z = 4.
    if (got[i] != expect[i] && wrong < 4)
      first += platform::Format("(%d,%d,%d) %d->%d want %d; ", int(i % g.w), int(i / g.w % g.h),
                                int(i / (g.w * g.h)), g.index[i], got[i], expect[i]);
    wrong += got[i] != expect[i];
    changed += expect[i] != g.index[i];
    // Voxels of the slot on the other side of the outline that must stay.
    const int x = int(i % g.w), y = int(i / g.w % g.h), z = int(i / (g.w * g.h));
    kept += z == plane && g.index[i] == c.slot && !selected(x, y, z);
  }
  EXPECT_EQ(wrong, 0) << first;
  EXPECT_GT(changed, 0);
  if (c.expectMode == 33) {
    EXPECT_GT(kept, 0) << "the case must hold the value on both sides of the outline";
  }
  EXPECT_EQ(IndexFromValue, from) << "the globals keep the values of the sketch";
  EXPECT_EQ(IndexToValue, to);
  CurrentIndexSlot = savedSlot;
  SketchMode = 0;
  IndexFromValue = IndexToValue = 0;
}

INSTANTIATE_TEST_SUITE_P(Modes, SketchTest,
                         ::testing::Values(SketchCase{"Paint", 0, 7, false, 32},
                                           SketchCase{"CutInside", 1, 3, false, 33},
                                           SketchCase{"CutOutside", 2, 3, true, 33},
                                           SketchCase{"PaintWithDialogValues", 5, 7, false, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VolumeEditTest, HistorySlotsAdvanceByCopyUndoRedoAndKeepThreeStates) {
  const Grid g = PatternGrid(12, 10, 13);
  VolumeData* v = MakeVolume(g, 12);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->split);
  EditStepRing& ring = Host().EditSteps();
  ring.window = owner_;
  // As the mode dialog does before each step: the new slot starts as a copy of the old one.
  owner_->onNotice = [&](const Notice& n) {
    // The notice comes while current still names the old step, so the copy runs from its slot to
    // the next one, wrapping after three.
    if (n.msg != WM_INDEX_EDIT_STEP || n.w != 1) return;
    const int from = ring.current % 3, to = (ring.current + 1) % 3;
    Host().ClearIndexHistoryVolume(to);
    Host().CopyIndexHistoryVolume(from, to);
  };
  auto relabel = [&](int a, int b) {
    // Advances first, because the pass rewrites the current step's slot and would otherwise
    // destroy the old state. Relabelling looks at labels only, so it gets no range and no matrix.
    ring.Advance();
    IndexFromValue = a;
    IndexToValue = b;
    Host().RunIndexPass(0, 25, nullptr, nullptr);
    IndexFromValue = IndexToValue = 0;
  };
  auto with = [&](std::vector<std::uint8_t> labels, int a, int b) {
    for (std::uint8_t& l : labels)
      if (l == a) l = std::uint8_t(b);
    return labels;
  };
  const auto state1 = with(g.index, 3, 9);
  const auto state2 = with(state1, 5, 6);
  const auto state3 = with(state2, 1, 2);
  relabel(3, 9);
  bool agrees = false;
  EXPECT_EQ(ReadSlot(*v, 1, &agrees), state1);
  EXPECT_TRUE(agrees);
  EXPECT_EQ(ReadSlot(*v, 0), g.index) << "the old state stays in its slot";
  relabel(5, 6);
  // Slot 1 into slot 2 on a split volume: entries 4 and 5 of the list.
  EXPECT_EQ(ReadSlot(*v, 2, &agrees), state2);
  EXPECT_TRUE(agrees);
  // Undo and redo only move the step; the slot of the step is what the views and passes use.
  ring.current -= 1;
  EXPECT_EQ(ReadSlot(*v, ring.current % 3), state1);
  ring.current += 1;
  // The step after slot 2 wraps: step 3 uses slot 3 % 3 = 0, which drops step 0 and makes step 1
  // the oldest.
  relabel(1, 2);
  EXPECT_EQ(ring.current, 3);
  EXPECT_EQ(ring.oldest, 1) << "at most three states";
  EXPECT_EQ(ReadSlot(*v, 0), state3) << "the fourth state took the first one's slot";
  EXPECT_EQ(ReadSlot(*v, 2), state2);
  owner_->onNotice = nullptr;
  ring.window = nullptr;
}

class SeedGrowTest : public VolumeEditTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(SeedGrowTest, SphereGrowsLikeACpuFloodFill) {
  const Shape& s = GetParam();
  Grid g;
  g.w = s.w, g.h = s.h, g.n = s.n;
  g.data.assign(std::size_t(g.w) * g.h * g.n, 3000);
  g.index.assign(g.data.size(), 0);
  const double cx = g.w * 0.4, cy = g.h * 0.5, cz = g.n * 0.5, r = std::min(g.w, g.h) * 0.3;
  for (int z = 0; z < g.n; ++z)
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        // The sphere (1000 +- 60) and, apart from it, a block of the same value.
        const double d = std::hypot(x - cx, y - cy, z - cz);
        // Gives 970, 1000 or 1030, so the region is uneven but well within the tolerance.
        if (d < r) g.data[g.At(x, y, z)] = std::uint16_t(1000 + (x + y + z) % 3 * 30 - 30);
        // Reachable by value but not by connection: the sphere ends near x = 16.8 and the block
        // starts at 21, so a plain threshold would label it by mistake.
        if (x >= g.w - 3 && y < 4) g.data[g.At(x, y, z)] = 1000;
      }
  // At the tolerance's edge (seed 1000 + 150) and one past it, next to the seed.
  const int sx = int(cx), sy = int(cy), sz = int(cz);
  g.data[g.At(sx + 1, sy, sz)] = 1150;
  g.data[g.At(sx - 1, sy, sz)] = 1151;
  const int offset = 0;
  VolumeData* v = MakeVolume(g, s.depthLimit, std::int16_t(offset));
  ASSERT_NE(v, nullptr);
  Host().Windows().DeleteAllWindows();
  Host().Windows().SetFactory([](WindowManager& manager, int) {
    return std::unique_ptr<WindowInterface>(new SeedValueView(&manager));
  });
  Host().BuildWindowsFromLayout();
  ASSERT_GT(Host().WindowCount(), 0);
  // This is the value that growth is measured from, not the seed voxel's own sample, which is 970
  // in the Whole case. That is what puts 1150 on the edge and 1151 past it.
  SeedValueView::value = 1000.0f / 65536.0f;
  int x0, y0, w, h;
  Host().GetWindow(0)->GetPixelOrigin(x0, y0);
  Host().GetWindow(0)->GetPixelSize(w, h);
  const std::uint8_t savedSlot = CurrentIndexSlot;
  CurrentIndexSlot = 6;
  Host().EditSteps().window = owner_;
  owner_->onNotice = [&](const Notice& n) {
    if (n.msg == WM_INDEX_EDIT_STEP && n.w == 1)
      Host().CopyIndexHistoryVolume(Host().EditSteps().current % 3,
                                    (Host().EditSteps().current + 1) % 3);
  };
  const float seed[3] = {(sx + 0.5f) / g.w, (sy + 0.5f) / g.h, (sz + 0.5f) / g.n};
  // Off the value map: nothing happens, no step.
  Host().GrowRegionFromSeed(0, nullptr, {-1, 5}, seed);
  EXPECT_EQ(Host().EditSteps().current, 0);
  // The position counts y from the top while the view's origin counts from the bottom. For y0 =
  // 240 and h = 240 the view's middle is at 480 - 360 = 120.
  Host().GrowRegionFromSeed(0, nullptr, {x0 + w / 2, kCanvasHeight - (y0 + h / 2)}, seed);
  ASSERT_EQ(Host().EditSteps().current, 1);
  const std::vector<std::uint8_t> got = ReadSlot(*v, 1);
  // CPU flood fill over the same connectivity (eight in-plane neighbours, one slice up and down)
  // within 150 of the seed's value.
  std::vector<std::uint8_t> fill(g.data.size(), 0);
  std::vector<std::array<int, 3>> stack{{sx, sy, sz}};
  fill[g.At(sx, sy, sz)] = 1;
  while (!stack.empty()) {
    const auto [x, y, z] = stack.back();
    stack.pop_back();
    const int steps[10][3] = {{-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {-1, 0, 0}, {1, 0, 0},
                              {-1, 1, 0},  {0, 1, 0},  {1, 1, 0},  {0, 0, -1}, {0, 0, 1}};
    for (const auto& d : steps) {
      const int nx = x + d[0], ny = y + d[1], nz = z + d[2];
      // Tested before At, which would turn x = -1 into the last voxel of the row before.
      if (nx < 0 || ny < 0 || nz < 0 || nx >= g.w || ny >= g.h || nz >= g.n) continue;
      const std::size_t i = g.At(nx, ny, nz);
      if (fill[i] || std::abs(int(g.data[i]) - 1000) > 150) continue;
      fill[i] = 1;
      stack.push_back({nx, ny, nz});
    }
  }
  int truth = 0, grown = 0, outside = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    truth += fill[i];
    grown += got[i] == 6 && fill[i];
    outside += got[i] == 6 && !fill[i];
  }
  EXPECT_EQ(outside, 0) << "nothing outside the connected region";
  EXPECT_EQ(got[g.At(sx + 1, sy, sz)], 6) << "the tolerance's edge is in";
  EXPECT_EQ(got[g.At(sx - 1, sy, sz)], 0) << "one past it is out";
  EXPECT_GT(truth, 200);
  EXPECT_GE(grown, truth * 97 / 100) << grown << " of " << truth;
  EXPECT_EQ(ReadSlot(*v, 0), g.index) << "the step's old slot is kept";
  CurrentIndexSlot = savedSlot;
  owner_->onNotice = nullptr;
  Host().EditSteps().window = nullptr;
  Host().Windows().DeleteAllWindows();
  // TearDown does not put the factory back, so the test has to.
  Host().Windows().SetFactory(&ShowWork::MakeView);
}

// 39 slices are split at 20, and the sphere spans slices 13 to 26, so growth must cross from one
// texture to the other.
INSTANTIATE_TEST_SUITE_P(Volumes, SeedGrowTest,
                         ::testing::Values(Shape{"Whole", 24, 24, 19, 0},
                                           Shape{"SplitOdd", 24, 24, 39, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VolumeEditTest, StatisticsListTheValuesPresentAndShowThemInTheInquiry) {
  std::vector<std::string> asked;
  Host().SetInquiry([&](const std::string& q) {
    asked.push_back(q);
    return 1;
  });
  Grid g = PatternGrid(12, 10, 13);
  std::vector<std::uint8_t> empty(g.index.size(), 0);
  const std::vector<std::uint8_t> labelled = g.index;
  g.index = empty;
  ASSERT_NE(MakeVolume(g, 12), nullptr);
  Host().ComputeIndexStatistics();
  EXPECT_EQ(Host().StatisticsText(), "有效索引：0,");
  g.index = labelled;
  g.index[g.At(11, 9, 12)] = 200;  // the last voxel, in the second half only
  ASSERT_NE(MakeVolume(g, 12), nullptr);
  Host().ComputeIndexStatistics();
  // Ascending and each value once, though slices 3 to 10 are in both halves.
  EXPECT_EQ(Host().StatisticsText(), "有效索引：0,1,3,5,200,");
  EXPECT_EQ(asked, (std::vector<std::string>{"有效索引：0,", "有效索引：0,1,3,5,200,"}));
}

TEST_F(VolumeEditTest, VesselProjectionLabelsTheSkinUnderTheVesselsAndRefusesAFlatView) {
  Grid g;
  g.w = 12, g.h = 10, g.n = 8;
  g.data.assign(std::size_t(g.w) * g.h * g.n, 0);
  g.index.assign(g.data.size(), 0);
  for (int z = 0; z < g.n; ++z)
    for (int y = 2; y < 8; ++y)
      for (int x = 2; x < 10; ++x) g.data[g.At(x, y, z)] = 500;  // the body
  // A vessel along the body's edge (x = 2) and one inside it.
  for (int z = 2; z < 5; ++z) g.index[g.At(2, 4, z)] = g.index[g.At(5, 4, z)] = 1;
  VolumeData* v = MakeVolume(g);
  ASSERT_NE(v, nullptr);
  float zero[16] = {};
  Host().ProjectVesselsToSkin(zero);
  EXPECT_EQ(ReadSlot(*v, 0), g.index) << "a view that flattens the volume projects nothing";
  // With the identity the view looks along z, so whatever shares a vessel's x and y lies under it.
  float identity[16];
  SetIdentity4x4(identity);
  Host().ProjectVesselsToSkin(identity);
  const std::vector<std::uint8_t> got = ReadSlot(*v, 0);
  int wrong = 0, skin = 0;
  for (int z = 0; z < g.n; ++z)
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        bool underVessel = false;
        for (int k = 0; k < g.n; ++k) underVessel |= g.index[g.At(x, y, k)] != 0;
        // Border means a neighbour in the slice with sample 0, so within the body only its outer
        // voxels qualify.
        bool border = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if ((dx || dy) && x + dx >= 0 && y + dy >= 0 && x + dx < g.w && y + dy < g.h)
              border |= g.data[g.At(x + dx, y + dy, z)] == 0;
        const std::size_t i = g.At(x, y, z);
        const bool expectSkin = g.index[i] == 0 && underVessel && g.data[i] > 0 && border;
        const int expect = expectSkin ? 8 : g.index[i];
        skin += expectSkin;
        wrong += got[i] != expect;
      }
  EXPECT_EQ(wrong, 0);
  // The edge column has 8 voxels, 3 of them vessel, which leaves 5. The inner vessel at x = 5 has
  // no empty neighbour and adds none.
  EXPECT_EQ(skin, 5) << "the edge vessel's column above and below it becomes skin";
}

TEST_F(VolumeEditTest, FloodFillSliceKeepsItsResultCodes) {
  const Grid g = PatternGrid(12, 10, 7);
  VolumeData* v = MakeVolume(g);
  ASSERT_NE(v, nullptr);
  struct Case {
    int volume;
    Point3 point;
    int result;
  };
  // The codes separate a wrong volume (-1), a point on the outermost voxels (-2) and missing slice
  // buffers (-3). In 12 x 10 x 7 the highest accepted voxel is (10, 8, 5): z = 6.4 counts as 6 and
  // is refused, while x = 10.4 counts as 10 and goes on to -3.
  const Case cases[] = {
      {1, {5, 5, 3}, -1},    {-1, {5, 5, 3}, -1},    {0, {0, 5, 3}, -2}, {0, {5, 9, 3}, -2},
      {0, {5, 5, 6.4f}, -2}, {0, {10.4f, 8, 5}, -3}, {0, {5, 5, 3}, -3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Host().FloodFillSlice(c.volume, c.point), c.result)
        << c.volume << " " << c.point.x << "," << c.point.y << "," << c.point.z;
  // One buffer for each slice; with them in place a valid point gives 0, up to the last accepted
  // voxel.
  v->sliceBuffers.assign(std::size_t(g.n), std::vector<std::int16_t>(std::size_t(g.w) * g.h, 7));
  EXPECT_EQ(Host().FloodFillSlice(0, {5, 5, 3}), 0);
  EXPECT_EQ(Host().FloodFillSlice(0, {10.4f, 8.4f, 5.4f}), 0);
  v->sliceBuffers.clear();
}

}  // namespace
}  // namespace vx::tridex::test

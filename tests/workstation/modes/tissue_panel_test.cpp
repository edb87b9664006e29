// The tissue marking panel on a real render host (under X with Mesa): a small test host stands in
// for the dialog, records the passes the panel asks for and hands them to the render host; the
// index slot is read back texel by texel and compared with CPU models of the passes on a phantom
// of known tissues (outside 3, skin ring 1, inside 4, a vessel 7 whose values rise along x).
#include "workstation/modes/tissue_panel.h"

#include <algorithm>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/workstation/shell/volume_edit_fixture.h"
#include "workstation/labels/window_interface.h"
#include "workstation/render/transfer_function.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/views/mpr_view.h"
#include "workstation/views/view_frame.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex::test {
namespace {

namespace ids = tissue_ids;

constexpr int kW = 24, kH = 20, kN = 5;
constexpr std::int16_t kOffset = 1024;

struct Pass {
  int mode = 0;
  int from = 0;
  int to = 0;
  bool operator==(const Pass&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pass& p) {
  return out << "{" << p.mode << ", " << p.from << " -> " << p.to << "}";
}

// The dialog's side: control texts and checks in maps, tissues 0..3 with values {}, {1}, {7},
// {4} by default, and every render-host step written down before it goes to the render host.
class TestHost : public TissuePanelHost {
 public:
  ShowWork* work = nullptr;
  std::map<int, std::string> texts;
  std::map<int, bool> checks;
  int current = 0;
  std::vector<std::vector<int>> values = {{}, {1}, {7}, {4}};
  std::vector<int> flags = {0, 0, 0, 0};
  int listRedraws = 0;
  int renders = 0;
  int invalidates = 0;
  int advances = 0;
  int pointLabels = 0;
  std::vector<int> editorValues;
  bool editorShown = false;
  std::vector<Pass> passes;
  std::vector<std::array<float, 2>> ranges;
  std::vector<std::array<float, 16>> projections;

  ShowWork* RenderHost() override { return work; }
  std::string ControlText(int id) override { return texts[id]; }
  void SetControlText(int id, const std::string& text) override { texts[id] = text; }
  bool IsChecked(int id) override { return checks[id]; }
  void SetChecked(int id, bool checked) override { checks[id] = checked; }
  int CurrentTissue() override { return current; }
  std::vector<int> TissueIndexValues(int tissue) override {
    return tissue >= 0 && tissue < int(values.size()) ? values[std::size_t(tissue)]
                                                      : std::vector<int>{};
  }
  int TissueCount() override { return int(flags.size()); }
  int ProjectionFlag(int tissue) override { return flags[std::size_t(tissue)]; }
  void SetProjectionFlag(int tissue, int flag) override { flags[std::size_t(tissue)] = flag; }
  void RedrawTissueList() override { ++listRedraws; }
  void ShowCurveEditor(const std::vector<int>& v) override {
    editorValues = v;
    editorShown = true;
  }
  void RunIndexPass(int mode, const float* range) override {
    passes.push_back({mode, IndexFromValue, IndexToValue});
    ranges.push_back(range ? std::array<float, 2>{range[0], range[1]} : std::array<float, 2>{});
    TissuePanelHost::RunIndexPass(mode, range);
  }
  void AdvanceEditStep() override {
    ++advances;
    TissuePanelHost::AdvanceEditStep();
  }
  bool failingInvalidate = false;  // the views' invalidation throws
  void InvalidateAll() override {
    if (failingInvalidate) throw std::runtime_error("the invalidation failed");
    ++invalidates;
    TissuePanelHost::InvalidateAll();
  }
  void Render() override {
    ++renders;
    TissuePanelHost::Render();
  }
  void ProjectVesselsToSkin(const float* rotation) override {
    std::array<float, 16> m{};
    std::copy(rotation, rotation + 16, m.begin());
    projections.push_back(m);
    TissuePanelHost::ProjectVesselsToSkin(rotation);
  }
  void StartPointLabel() override {
    ++pointLabels;
    TissuePanelHost::StartPointLabel();
  }
  std::vector<int> Modes() const {
    std::vector<int> out;
    for (const Pass& p : passes) out.push_back(p.mode);
    return out;
  }
};

// ---- CPU models of the passes (in-plane eight neighbours, off-slice ones do not count) ----

using Labels = std::vector<std::uint8_t>;

template <class Rule>
Labels EachVoxel(const Labels& in, Rule rule) {
  Labels out = in;
  for (int z = 0; z < kN; ++z)
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        auto neighbour = [&](auto test) {
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              if (!dx && !dy) continue;
              const int nx = x + dx, ny = y + dy;
              if (nx < 0 || ny < 0 || nx >= kW || ny >= kH) continue;
              if (test(in[(std::size_t(z) * kH + ny) * kW + nx])) return true;
            }
          return false;
        };
        const std::size_t i = (std::size_t(z) * kH + y) * kW + x;
        out[i] = std::uint8_t(rule(in[i], neighbour, x));
      }
  return out;
}

// 21 with the pair (from, to) set: a `from` voxel next to `to` becomes `to`.
Labels Grow(const Labels& in, int from, int to) {
  return EachVoxel(in, [&](int old, auto near, int) {
    return old == from && near([&](int l) { return l == to; }) ? to : old;
  });
}
// 22: a `to` voxel next to anything else goes back to `from`.
Labels Shrink(const Labels& in, int from, int to) {
  return EachVoxel(in, [&](int old, auto near, int) {
    return old == to && near([&](int l) { return l != to; }) ? from : old;
  });
}
// `times` dilations of `value` in the slice plane, one after the other: in each an unlabelled
// voxel with one of its eight neighbours on the slice of the value takes the value.
Labels DilateTimes(const Grid& g, Labels labels, int value, int times) {
  for (int pass = 0; pass < times; ++pass) {
    Labels next = labels;
    for (int z = 0; z < g.n; ++z)
      for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
          if (labels[g.At(x, y, z)] != 0) continue;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = x + dx, ny = y + dy;
              if (nx >= 0 && ny >= 0 && nx < g.w && ny < g.h && labels[g.At(nx, ny, z)] == value)
                next[g.At(x, y, z)] = std::uint8_t(value);
            }
        }
    labels = next;
  }
  return labels;
}
Labels Relabel(Labels in, int from, int to) {
  for (std::uint8_t& l : in)
    if (l == from) l = std::uint8_t(to);
  return in;
}

int CountOf(const Labels& l, int value) { return int(std::count(l.begin(), l.end(), value)); }

// A view whose drawing runs out of memory while `failing` is set.
class FailingView : public WindowBase {
 public:
  using WindowBase::WindowBase;
  static inline bool failing = false;
  void Render(MemoryInterface*, MemoryInterface*) override {
    if (failing) throw std::bad_alloc();
  }
  void DrawOverlayGl() override {}
  void DrawCornerTexts(platform::DrawDC&) override {}
  void DrawOverlayGdi(platform::DrawDC&) override {}
};

// The vessel's value at column x: rises by 10 per column, 100 at x = 0.
int VesselValue(int x) { return 100 + 10 * x; }

class TissuePanelTest : public VolumeEditTest {
 protected:
  void SetUp() override {
    VolumeEditTest::SetUp();
    host_.work = &Host();
    IndexFromValue = IndexToValue = 0;
    CurrentIndexSlot = 0;
    ProjectionOpacityThreshold = 0.1f;
    IndexSlotAuxFlag.fill(1);
  }
  void TearDown() override {
    IndexFromValue = IndexToValue = 0;
    CurrentIndexSlot = 0;
    ProjectionOpacityThreshold = 0.1f;
    MeshGridShown = false;
    MprConvolutionEnabled = false;
    if (IndexTransferFunctionSet* set = Host().IndexFunctions())
      for (auto& curve : set->opacity)
        if (curve) curve->count = 0;
    VolumeEditTest::TearDown();
  }

  // Outside 3; a ring (the skin) of 1 one voxel wide around a box of 4 (x 3..20, y 3..16); inside
  // it the vessel 7 at x 6..17, y 8..11. Data: 0 outside, 40 in the body, the vessel rising by
  // 10 per column.
  static Grid Phantom() {
    Grid g;
    g.w = kW;
    g.h = kH;
    g.n = kN;
    g.data.resize(std::size_t(kW) * kH * kN);
    g.index.resize(g.data.size());
    for (int z = 0; z < kN; ++z)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const std::size_t i = g.At(x, y, z);
          const bool body = x >= 2 && x <= 21 && y >= 2 && y <= 17;
          const bool inside = x >= 3 && x <= 20 && y >= 3 && y <= 16;
          const bool vessel = x >= 6 && x <= 17 && y >= 8 && y <= 11;
          g.index[i] = vessel ? 7 : inside ? 4 : body ? 1 : 3;
          const int value = vessel ? VesselValue(x) : body ? 40 : 0;
          g.data[i] = std::uint16_t(value + kOffset);
        }
    return g;
  }
  VolumeData* Load(const Grid& g, int depthLimit = 0) {
    VolumeData* v = MakeVolume(g, depthLimit, kOffset);
    if (!v) return nullptr;
    EditStepRing& ring = Host().EditSteps();
    // As the dialog does before each step: the new slot starts as a copy of the old one.
    owner_->onNotice = [&ring](const Notice& n) {
      if (n.msg != WM_INDEX_EDIT_STEP || n.w != 1) return;
      const int from = ring.current % 3, to = (ring.current + 1) % 3;
      Host().ClearIndexHistoryVolume(to);
      Host().CopyIndexHistoryVolume(from, to);
    };
    return v;
  }
  Labels Current(const VolumeData& v) { return ReadSlot(v, Host().EditSteps().current % 3); }

  // An opacity curve on index value `value`: 0 up to x = a, 1 from x = b.
  static void SetRamp(int value, float a, float b) {
    IndexTransferFunctionSet* set = Host().IndexFunctions();
    ASSERT_NE(set, nullptr);
    if (!set->opacity[value]) set->opacity[value] = std::make_unique<OpacityTransferFunction>();
    OpacityTransferFunction& c = *set->opacity[value];
    c.count = 0;
    c.AddPoint(a, 0.0f, 0.5f, 0.0f);
    c.AddPoint(b, 1.0f, 0.5f, 0.0f);
  }
  // Where the panel's search lands for that curve and level (the search itself is the curve's).
  static float Reach(int value, float level) {
    const float keep = ProjectionOpacityThreshold;
    ProjectionOpacityThreshold = level;
    float x = 0.0f;
    if (!Host().IndexFunctions()->opacity[value]->FindValueForOpacity(x)) x = 0.0f;
    ProjectionOpacityThreshold = keep;
    return x;
  }

  TestHost host_;
};

TEST_F(TissuePanelTest, SkinUpAndDownStepTheCountAndRunOnePassEach) {
  VolumeData* v = Load(Phantom());
  ASSERT_NE(v, nullptr);
  TissueMarkingPanel panel(host_, TissuePanelVariant::kMarking);
  ASSERT_EQ(panel.SkinCount(), 3);
  // The skin (1) grows into the inside (4) and shrinks back: the pair set as the dialog leaves it.
  IndexFromValue = 4;
  IndexToValue = 1;
  Labels expected = Phantom().index;
  const std::vector<std::string> upTexts = {"4", "5", "6"};
  for (const std::string& text : upTexts) {
    ASSERT_TRUE(panel.HandleCommand(ids::kSkinUp));
    expected = Grow(expected, 4, 1);
    EXPECT_EQ(host_.texts[ids::kSkinCountEdit], text);
    EXPECT_EQ(Current(*v), expected) << "after up to " << text;
  }
  const std::vector<std::string> downTexts = {"5", "4", "3"};
  for (const std::string& text : downTexts) {
    ASSERT_TRUE(panel.HandleCommand(ids::kSkinDown));
    expected = Shrink(expected, 4, 1);
    EXPECT_EQ(host_.texts[ids::kSkinCountEdit], text);
    EXPECT_EQ(Current(*v), expected) << "after down to " << text;
  }
  EXPECT_EQ(panel.SkinCount(), 3);
  EXPECT_EQ(host_.Modes(), (std::vector<int>{21, 21, 21, 22, 22, 22}));
  for (const Pass& p : host_.passes) EXPECT_EQ(p, (Pass{p.mode, 4, 1}));
  EXPECT_EQ(host_.renders, 6);
  EXPECT_EQ(host_.invalidates, 6);
  EXPECT_EQ(host_.advances, 0);  // no undo step

  // Down to 0, then a fourth press at 0 runs nothing and keeps the text.
  for (int i = 0; i < 3; ++i) panel.HandleCommand(ids::kSkinDown);
  ASSERT_EQ(panel.SkinCount(), 0);
  host_.passes.clear();
  host_.renders = 0;
  const Labels before = Current(*v);
  EXPECT_TRUE(panel.HandleCommand(ids::kSkinDown));
  EXPECT_EQ(panel.SkinCount(), 0);
  EXPECT_EQ(host_.texts[ids::kSkinCountEdit], "0");
  EXPECT_TRUE(host_.passes.empty());
  EXPECT_EQ(host_.renders, 0);
  EXPECT_EQ(Current(*v), before);
}

TEST_F(TissuePanelTest, SkinCountEditRunsTheDifference) {
  ASSERT_NE(Load(Phantom()), nullptr);
  struct Case {
    const char* typed;
    int passes;
    int mode;
    int countAfter;
  };
  const Case cases[] = {{"5", 2, 21, 5},   {"1", 2, 22, 1}, {"3", 0, 0, 3},
                        {"abc", 3, 22, 0}, {"", 3, 22, 0},  {"4px", 1, 21, 4}};
  for (const Case& c : cases) {
    TissueMarkingPanel panel(host_, TissuePanelVariant::kSkinGraft);
    host_.passes.clear();
    host_.texts[ids::kSkinCountEdit] = c.typed;
    EXPECT_EQ(panel.ApplySkinCountEdit(), c.passes) << c.typed;
    EXPECT_EQ(int(host_.passes.size()), c.passes) << c.typed;
    for (const Pass& p : host_.passes) EXPECT_EQ(p.mode, c.mode) << c.typed;
    EXPECT_EQ(panel.SkinCount(), c.countAfter) << c.typed;
  }
  // The reset: count 3 in the edit, three expansion passes whatever the count was.
  TissueMarkingPanel panel(host_, TissuePanelVariant::kMarking);
  panel.SetSkinCount(0);
  host_.passes.clear();
  panel.ResetSkinCount();
  EXPECT_EQ(panel.SkinCount(), 3);
  EXPECT_EQ(host_.texts[ids::kSkinCountEdit], "3");
  EXPECT_EQ(host_.Modes(), (std::vector<int>{21, 21, 21}));
}

// "膨胀" by a count dilates the current value that many times, each pass from what the one
// before grew, in a volume held whole and in one split across two textures (taller than the
// texture limit). A block of another value stops the growth; with no pass, a voxel of 202 left
// by an earlier run still goes to the current value.
TEST_F(TissuePanelTest, DilationByACountEqualsThatManyDilations) {
  struct Case {
    const char* count;
    int passes;
  };
  const Case cases[] = {{"1", 1}, {"3", 3}, {"7", 7}, {"0", 0}, {"-2", 0}, {"abc", 0}};
  struct Shape {
    int n, depthLimit;
  };
  for (const Shape shape : {Shape{kN, 0}, Shape{25, 24}}) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.count) + " of " + std::to_string(shape.n);
      // The vessel of 7 alone, a column of 4 three voxels right of it.
      Grid g;
      g.w = kW, g.h = kH, g.n = shape.n;
      g.data.assign(std::size_t(kW) * kH * shape.n, std::uint16_t(kOffset));
      g.index.assign(g.data.size(), 0);
      for (int z = 0; z < g.n; ++z)
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            if (x >= 6 && x <= 17 && y >= 8 && y <= 11 && z % 4 != 3) g.index[g.At(x, y, z)] = 7;
            if (x == 20 && y >= 5) g.index[g.At(x, y, z)] = 4;
          }
      if (c.passes == 0) g.index[g.At(1, 1, 2)] = 202;
      VolumeData* v = Load(g, shape.depthLimit);
      ASSERT_NE(v, nullptr) << name;
      ASSERT_EQ(v->split != 0, shape.depthLimit != 0) << name;
      host_.passes.clear();
      host_.advances = 0;
      CurrentIndexSlot = 7;
      host_.texts[ids::kDilateCountEdit] = c.count;
      TissueMarkingPanel panel(host_, TissuePanelVariant::kMarking);
      ASSERT_TRUE(panel.HandleCommand(ids::kDilate));
      Labels expected = g.index;
      if (c.passes == 0) expected[g.At(1, 1, 2)] = 7;
      expected = DilateTimes(g, expected, 7, c.passes);
      // One ring advance first: the edit lands in the next slot, the old slot keeps the start.
      EXPECT_EQ(host_.advances, 1) << name;
      EXPECT_EQ(Host().EditSteps().current, 1) << name;
      const Labels got = Current(*v);
      ASSERT_EQ(got.size(), expected.size()) << name;
      EXPECT_EQ(CountOf(got, 7), CountOf(expected, 7)) << name;
      EXPECT_EQ(got, expected) << name;
      EXPECT_EQ(ReadSlot(*v, 0), g.index) << name;
      std::vector<Pass> want(std::size_t(c.passes), Pass{34, 7, 202});
      want.push_back({25, 202, 7});
      EXPECT_EQ(host_.passes, want) << name;
      // The relabel puts back what the dilation set.
      EXPECT_EQ(IndexFromValue, 7);
      EXPECT_EQ(IndexToValue, 202);
    }
  }
}

// The edit's one frame is drawn where an exception of the drawing reaches the caller (the event
// loop's guard), never from a destructor: a frame that runs out of memory leaves the program and
// the labels made; and an edit that fails, though it asked for a frame on its way, draws none.
// Either way later frames draw at once again.
TEST_F(TissuePanelTest, AFailedFrameReachesTheCallerAndAFailedEditDrawsNothing) {
  Grid g = Phantom();
  for (std::uint8_t& l : g.index) l = l == 7 ? 7 : 0;
  VolumeData* v = Load(g);
  ASSERT_NE(v, nullptr);
  Host().Windows().DeleteAllWindows();
  Host().Windows().SetFactory([](WindowManager& manager, int type) {
    auto view = std::make_unique<FailingView>(&manager);
    view->SetType(type);
    return std::unique_ptr<WindowInterface>(std::move(view));
  });
  auto* view = static_cast<WindowBase*>(
      Host().Windows().GetWindow(Host().Windows().AddWindow(Host().Windows().NewWindow(1))));
  ASSERT_NE(view, nullptr);
  view->SetShown(1);
  CurrentIndexSlot = 7;
  host_.texts[ids::kDilateCountEdit] = "2";
  TissueMarkingPanel panel(host_, TissuePanelVariant::kMarking);

  FailingView::failing = true;
  EXPECT_THROW(panel.HandleCommand(ids::kDilate), std::bad_alloc);
  FailingView::failing = false;
  EXPECT_EQ(Current(*v), Relabel(DilateTimes(g, g.index, 7, 2), 202, 7))
      << "the labels of the edit whose frame failed are gone";
  int frames = Host().FramesRendered();
  Host().RenderFrame();
  EXPECT_EQ(Host().FramesRendered(), frames + 1) << "frames are held after the failed one";

  // The edit fails at its end, after its relabel asked for a frame.
  const Labels before = Current(*v);
  host_.failingInvalidate = true;
  frames = Host().FramesRendered();
  EXPECT_THROW(panel.HandleCommand(ids::kDilate), std::runtime_error);
  host_.failingInvalidate = false;
  EXPECT_EQ(Host().FramesRendered(), frames) << "the edit that failed drew a frame";
  frames = Host().FramesRendered();
  Host().RenderFrame();
  EXPECT_EQ(Host().FramesRendered(), frames + 1) << "frames are held after the failed edit";
  // Its passes ran on the new step; the step before keeps the labels.
  EXPECT_EQ(Current(*v), Relabel(DilateTimes(g, before, 7, 2), 202, 7));
  EXPECT_EQ(ReadSlot(*v, 1), before);

  Host().Windows().DeleteAllWindows();
  Host().Windows().SetFactory(&ShowWork::MakeView);
}

TEST_F(TissuePanelTest, OpacityThresholdSurvivesTheHiddenEdit) {
  ASSERT_NE(Load(Phantom()), nullptr);
  TissueMarkingPanel panel(host_, TissuePanelVariant::kMarking);
  // Written as the dialogs' initialisation writes it, then read back by the edit's change.
  const float levels[] = {0.1f, 0.25f, 0.05f, 1.0f / 3.0f, 0.0f, 0.7f};
  for (const float level : levels) {
    ProjectionOpacityThreshold = level;
    panel.WriteOpacityThresholdEdit();
    ProjectionOpacityThreshold = -1.0f;
    EXPECT_TRUE(panel.HandleCommand(ids::kOpacityEdit, platform::EN_CHANGE));
    EXPECT_EQ(ProjectionOpacityThreshold, level) << host_.texts[ids::kOpacityEdit];
  }
  ProjectionOpacityThreshold = 0.1f;
  panel.WriteOpacityThresholdEdit();
  EXPECT_EQ(host_.texts[ids::kOpacityEdit], "0.1");

  // The result static: "%=x" with the first value where the current tissue's curve reaches it.
  SetRamp(7, 200.0f, 300.0f);
  host_.current = 2;  // value 7
  host_.texts[ids::kOpacityEdit] = "0.5";
  ASSERT_TRUE(panel.HandleCommand(ids::kOpacityEdit, platform::EN_CHANGE));
  const float x = Reach(7, 0.5f);
  EXPECT_GT(x, 240.0f);
  EXPECT_LT(x, 260.0f);
  EXPECT_EQ(host_.texts[ids::kOpacityResult], platform::Format("%%=%.0f", double(x)));
  // A level the curve never reaches: 0.
  host_.texts[ids::kOpacityEdit] = "1.5";
  panel.HandleCommand(ids::kOpacityEdit, platform::EN_CHANGE);
  EXPECT_EQ(ProjectionOpacityThreshold, 1.5f);
  EXPECT_EQ(host_.texts[ids::kOpacityResult], "%=0");
  // A tissue without a value (0) or no render host: only the level is stored.
  host_.texts.erase(ids::kOpacityResult);
  host_.current = 0;
  host_.texts[ids::kOpacityEdit] = "0.3";
  panel.HandleCommand(ids::kOpacityEdit, platform::EN_CHANGE);
  EXPECT_EQ(ProjectionOpacityThreshold, 0.3f);
  EXPECT_EQ(host_.texts.count(ids::kOpacityResult), 0u);
  host_.current = 2;
  host_.work = nullptr;
  host_.texts[ids::kOpacityEdit] = "abc";
  panel.HandleCommand(ids::kOpacityEdit, platform::EN_CHANGE);
  EXPECT_EQ(ProjectionOpacityThreshold, 0.0f);
  EXPECT_EQ(host_.texts.count(ids::kOpacityResult), 0u);
  // The edit's change arrives as EN_CHANGE only; a click code is not the panel's.
  EXPECT_FALSE(panel.HandleCommand(ids::kOpacityEdit, platform::BN_CLICKED));
}

TEST_F(TissuePanelTest, SecondProjectionItsUndoAndItsClear) {
  const Grid g = Phantom();
  VolumeData* v = Load(g);
  ASSERT_NE(v, nullptr);
  SetRamp(7, 200.0f, 300.0f);
  TissueMarkingPanel panel(host_, TissuePanelVariant::kMarking);
  // The start text of the edit as the initialisation writes it: the level stays 0.1.
  panel.WriteOpacityThresholdEdit();
  host_.current = 2;  // value 7
  ASSERT_TRUE(panel.HandleCommand(ids::kSecondProjection));
  EXPECT_EQ(ProjectionOpacityThreshold, 0.1f);
  const float x = Reach(7, 0.1f);
  ASSERT_GT(x, 200.0f);
  ASSERT_LT(x, 220.0f);
  // The vessel's voxels whose value reaches x become 10; the rest of the vessel stays 7.
  Labels expected = g.index;
  for (int z = 0; z < kN; ++z)
    for (int y = 0; y < kH; ++y)
      for (int xx = 0; xx < kW; ++xx)
        if (g.index[g.At(xx, y, z)] == 7 && float(VesselValue(xx)) >= x)
          expected[g.At(xx, y, z)] = 10;
  const Labels projected = Current(*v);
  EXPECT_EQ(projected, expected);
  EXPECT_GT(CountOf(projected, 10), 0);
  EXPECT_GT(CountOf(projected, 7), 0);
  ASSERT_EQ(host_.passes.size(), 1u);
  EXPECT_EQ(host_.passes[0], (Pass{28, 7, 10}));
  EXPECT_FLOAT_EQ(host_.ranges[0][0], (float(kOffset) + x) / 65536.0f);
  EXPECT_EQ(host_.ranges[0][1], 0.0f);
  EXPECT_EQ(IndexFromValue, 7);  // left set after the pass
  EXPECT_EQ(IndexToValue, 10);
  EXPECT_EQ(panel.LastSecondProjection(), 7);
  EXPECT_EQ(host_.advances, 0);

  // 撤销二投: the value-10 voxels go back to tissue 7.
  ASSERT_TRUE(panel.HandleCommand(ids::kUndoSecond));
  EXPECT_EQ(Current(*v), g.index);
  EXPECT_EQ(IndexFromValue, 7);  // the relabel restored them
  EXPECT_EQ(IndexToValue, 10);

  // Again, then 清除二投中间结果: they go to 4 instead.
  panel.HandleCommand(ids::kSecondProjection);
  ASSERT_TRUE(panel.HandleCommand(ids::kClearSecond));
  EXPECT_EQ(Current(*v), Relabel(expected, 10, 4));

  // The Part's start text "0" (0.1 printed with "%.0f") would move the search to level 0 and
  // take the whole curve: the level the edit holds decides.
  v = Load(g);
  host_.texts[ids::kOpacityEdit] = "0.9";
  panel.HandleCommand(ids::kSecondProjection);
  const float x9 = Reach(7, 0.9f);
  Labels expected9 = g.index;
  for (int z = 0; z < kN; ++z)
    for (int y = 0; y < kH; ++y)
      for (int xx = 0; xx < kW; ++xx)
        if (g.index[g.At(xx, y, z)] == 7 && float(VesselValue(xx)) >= x9)
          expected9[g.At(xx, y, z)] = 10;
  EXPECT_EQ(Current(*v), expected9);
  EXPECT_LT(CountOf(expected9, 10), CountOf(expected, 10));
}

TEST_F(TissuePanelTest, SecondProjectionWithoutACurveOrATissue) {
  const Grid g = Phantom();
  VolumeData* v = Load(g);
  ASSERT_NE(v, nullptr);
  TissueMarkingPanel panel(host_, TissuePanelVariant::kMarking);
  // Tissue 0 has no value: only the level is stored, no pass, nothing remembered.
  host_.current = 0;
  host_.texts[ids::kOpacityEdit] = "0.4";
  ASSERT_TRUE(panel.HandleCommand(ids::kSecondProjection));
  EXPECT_EQ(ProjectionOpacityThreshold, 0.4f);
  EXPECT_TRUE(host_.passes.empty());
  EXPECT_EQ(panel.LastSecondProjection(), 0);
  EXPECT_EQ(host_.renders, 1);
  // 撤销二投 before any second projection gives value 10 to no tissue: a tissue of value 10
  // keeps its voxels.
  Grid ten = g;
  for (std::uint8_t& l : ten.index)
    if (l == 7) l = 10;
  v = Load(ten);
  ASSERT_TRUE(panel.HandleCommand(ids::kUndoSecond));
  EXPECT_EQ(Current(*v), ten.index);
  EXPECT_TRUE(host_.passes.empty());
  // A tissue whose value has no opacity curve: x = 0, so every voxel of it reaches it.
  v = Load(g);
  host_.current = 3;  // value 4
  panel.HandleCommand(ids::kSecondProjection);
  ASSERT_EQ(host_.passes.size(), 1u);
  EXPECT_FLOAT_EQ(host_.ranges[0][0], float(kOffset) / 65536.0f);
  EXPECT_EQ(Current(*v), Relabel(g.index, 4, 10));
}

TEST_F(TissuePanelTest, ProjectionRunsOncePerFlaggedTissueAndClearResets) {
  const Grid g = Phantom();
  VolumeData* v = Load(g);
  ASSERT_NE(v, nullptr);
  ASSERT_GE(Host().WindowCount(), 1);
  TissueMarkingPanel panel(host_, TissuePanelVariant::kSkinGraft);
  // No flag set: nothing projected, still one render.
  ASSERT_TRUE(panel.HandleCommand(ids::kProject));
  EXPECT_TRUE(host_.projections.empty());
  EXPECT_EQ(host_.renders, 1);
  EXPECT_EQ(host_.invalidates, 1);
  EXPECT_EQ(Current(*v), g.index);
  // Tissues 1 and 2 flagged, tissue 0 flagged but without values, tissue 3 excluded.
  host_.flags = {1, 1, 1, -1};
  panel.HandleCommand(ids::kProject);
  ASSERT_EQ(host_.projections.size(), 2u);
  float rotation[16];
  Host().GetWindow(0)->GetViewFrame()->GetMatrix(rotation, true);
  for (const auto& m : host_.projections)
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[std::size_t(i)], rotation[i]) << i;

  // 清除: 10 back to 4, 8 back to 1, every flag but -1 to 0.
  Grid marked = g;
  marked.index[marked.At(4, 4, 1)] = 10;
  marked.index[marked.At(2, 5, 1)] = 8;
  marked.index[marked.At(2, 6, 3)] = 8;
  v = Load(marked);
  host_.passes.clear();
  host_.listRedraws = 0;
  IndexFromValue = 5;
  IndexToValue = 6;
  ASSERT_TRUE(panel.HandleCommand(ids::kClearProjection));
  EXPECT_EQ(Current(*v), g.index);
  EXPECT_EQ(host_.passes, (std::vector<Pass>{{25, 10, 4}, {25, 8, 1}}));
  EXPECT_EQ(IndexFromValue, 5);
  EXPECT_EQ(IndexToValue, 6);
  EXPECT_EQ(host_.flags, (std::vector<int>{0, 0, 0, -1}));
  EXPECT_EQ(host_.listRedraws, 1);
}

TEST_F(TissuePanelTest, SwitchesAndTheCurveEditor) {
  ASSERT_NE(Load(Phantom()), nullptr);
  TissueMarkingPanel panel(host_, TissuePanelVariant::kMarking);
  // 1217: every value follows the button, whatever single values were before.
  IndexSlotAuxFlag[5] = 0;
  host_.checks[ids::kOverlay2D] = true;
  ASSERT_TRUE(panel.HandleCommand(ids::kOverlay2D));
  EXPECT_EQ(std::count(IndexSlotAuxFlag.begin(), IndexSlotAuxFlag.end(), 1), 128);
  host_.checks[ids::kOverlay2D] = false;
  panel.HandleCommand(ids::kOverlay2D);
  EXPECT_EQ(std::count(IndexSlotAuxFlag.begin(), IndexSlotAuxFlag.end(), 0), 128);
  EXPECT_EQ(host_.listRedraws, 2);
  EXPECT_EQ(host_.renders, 2);
  EXPECT_EQ(host_.invalidates, 0);  // it only renders
  // 1219 and 1154 toggle their value and the check follows it.
  const struct {
    int id;
    bool* value;
  } toggles[] = {{ids::kMeshGrid, &MeshGridShown}, {ids::kEnhance, &MprConvolutionEnabled}};
  for (const auto& t : toggles) {
    *t.value = false;
    EXPECT_TRUE(panel.HandleCommand(t.id));
    EXPECT_TRUE(*t.value) << t.id;
    EXPECT_TRUE(host_.checks[t.id]) << t.id;
    panel.HandleCommand(t.id);
    EXPECT_FALSE(*t.value) << t.id;
    EXPECT_FALSE(host_.checks[t.id]) << t.id;
  }
  // 1218 starts a point label through the render host.
  EXPECT_TRUE(panel.HandleCommand(ids::kPointLabel));
  EXPECT_EQ(host_.pointLabels, 1);
  // 1222: the current tissue's values, or an empty list for tissue 0.
  host_.current = 2;
  EXPECT_TRUE(panel.HandleCommand(ids::kCurveEditor));
  EXPECT_TRUE(host_.editorShown);
  EXPECT_EQ(host_.editorValues, (std::vector<int>{7}));
  host_.values[1] = {1, 2, 5};
  host_.current = 1;
  panel.HandleCommand(ids::kCurveEditor);
  EXPECT_EQ(host_.editorValues, (std::vector<int>{1, 2, 5}));
  host_.current = 0;
  panel.HandleCommand(ids::kCurveEditor);
  EXPECT_TRUE(host_.editorValues.empty());
  // Ids that are not the panel's, and 1185 in the marking dialog (its own shrink tool).
  for (const int id : {1184, 1185, 1031, 1228, 0}) EXPECT_FALSE(panel.HandleCommand(id)) << id;
  EXPECT_FALSE(panel.HandleCommand(ids::kSkinUp, platform::EN_CHANGE));
}

TEST_F(TissuePanelTest, WithoutARenderHostOnlyTheSwitchesAct) {
  ASSERT_NE(Load(Phantom()), nullptr);
  host_.work = nullptr;
  host_.current = 2;
  host_.flags = {1, 1, 1, 1};
  host_.texts[ids::kDilateCountEdit] = "2";
  TissueMarkingPanel panel(host_, TissuePanelVariant::kMarking);
  panel.SetLastSecondProjection(7);
  for (const int id : {ids::kSkinUp, ids::kSkinDown, ids::kProject, ids::kClearProjection,
                       ids::kCurveEditor, ids::kSecondProjection, ids::kDilate, ids::kUndoSecond,
                       ids::kClearSecond, ids::kPointLabel})
    EXPECT_TRUE(panel.HandleCommand(id)) << id;
  EXPECT_TRUE(host_.passes.empty());
  EXPECT_TRUE(host_.projections.empty());
  EXPECT_FALSE(host_.editorShown);
  EXPECT_EQ(host_.advances, 0);
  EXPECT_EQ(panel.SkinCount(), 3);
  EXPECT_EQ(host_.texts.count(ids::kSkinCountEdit), 0u);
  EXPECT_EQ(host_.flags, (std::vector<int>{1, 1, 1, 1}));
  MeshGridShown = false;
  MprConvolutionEnabled = false;
  host_.checks[ids::kOverlay2D] = false;
  panel.HandleCommand(ids::kMeshGrid);
  panel.HandleCommand(ids::kEnhance);
  panel.HandleCommand(ids::kOverlay2D);
  EXPECT_TRUE(MeshGridShown);
  EXPECT_TRUE(MprConvolutionEnabled);
  EXPECT_EQ(std::count(IndexSlotAuxFlag.begin(), IndexSlotAuxFlag.end(), 0), 128);
}

TEST_F(TissuePanelTest, SkinGraftMovesTheSecondProjectionWithPass29) {
  ASSERT_NE(Load(Phantom()), nullptr);
  TissueMarkingPanel panel(host_, TissuePanelVariant::kSkinGraft);
  panel.SetLastSecondProjection(12);
  struct Case {
    int id;
    const char* count;
    std::vector<Pass> passes;
  };
  const Case cases[] = {
      {ids::kDilate, "2", {{29, 10, 12}, {29, 10, 12}}},
      {ids::kShrinkSecond, "3", {{29, 12, 10}, {29, 12, 10}, {29, 12, 10}}},
      {ids::kDilate, "0", {}},
      {ids::kShrinkSecond, "x", {}},
  };
  for (const Case& c : cases) {
    host_.passes.clear();
    host_.advances = 0;
    host_.renders = 0;
    host_.texts[ids::kDilateCountEdit] = c.count;
    EXPECT_TRUE(panel.HandleCommand(c.id)) << c.id << " " << c.count;
    EXPECT_EQ(host_.passes, c.passes) << c.id << " " << c.count;
    EXPECT_EQ(host_.advances, 0);
    EXPECT_EQ(host_.renders, 1);
  }
}

TEST(TissuePanelText, ExactFloatsAndLeadingNumbers) {
  const float floats[] = {0.1f, 0.0f, 1.0f, 0.25f, 1.0f / 3.0f, 1e-7f, -2.5f, 123456.78f};
  for (const float f : floats) EXPECT_EQ(std::strtof(FormatExactFloat(f).c_str(), nullptr), f);
  EXPECT_EQ(FormatExactFloat(0.1f), "0.1");
  EXPECT_EQ(FormatExactFloat(0.0f), "0");
  const struct {
    const char* text;
    int i;
    float f;
  } cases[] = {{"12", 12, 12.0f}, {"  7px", 7, 7.0f}, {"-3", -3, -3.0f},
               {"abc", 0, 0.0f},  {"", 0, 0.0f},      {"0.5", 0, 0.5f},
               {"nan", 0, 0.0f},  {"+4", 4, 4.0f},    {"99999999999", INT_MAX, 99999999999.0f}};
  for (const auto& c : cases) {
    EXPECT_EQ(LeadingInt(c.text), c.i) << c.text;
    EXPECT_EQ(LeadingFloat(c.text), c.f) << c.text;
  }
}

}  // namespace
}  // namespace vx::tridex::test

// The marking tools of the 3D marking dialog on a real render host under X with Mesa: each tool's
// passes over a phantom with three tissues of known values, read back texel by texel and compared
// with the rule computed here on the CPU (threshold save, shrink, cut save and restore, sketch,
// one-key growing), the index undo and redo against saved copies of the slot, and the lever-like
// range bar driven with QTest.
#include <QDeadlineTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <map>
#include <string>

#include "platform/draw/drawdc.h"
#include "tests/support/numeric_locale.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/shell/volume_edit_fixture.h"
#include "workstation/labels/label_interface.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_sign_pick.h"
#include "workstation/labels/label_sketch.h"
#include "workstation/modes/sign_tools.h"
#include "workstation/render/transfer_function.h"
#include "workstation/views/view_display.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex::test {
namespace {

// The dialog's side: controls in maps, the render host of the fixture.
struct FakeHost : SignToolsHost {
  ShowWork* rh = nullptr;
  std::map<int, std::string> texts;
  std::map<int, bool> shown, enabled, checked;
  std::vector<std::array<int, 4>> canvasCommands;
  int activeTool = 0;
  platform::Size bar{12, 400};
  int redraws = 0;
  bool answer = false;
  std::vector<std::string> questions;
  int extracts = 0;
  std::vector<bool> skinGroup;

  ShowWork* RenderHost() override { return rh; }
  void CanvasCommand(int type, int a, int b, int c) override {
    canvasCommands.push_back({type, a, b, c});
  }
  int ActiveViewTool() override { return activeTool; }
  std::string ControlText(int id) override { return texts[id]; }
  void SetControlText(int id, const std::string& text) override { texts[id] = text; }
  void ShowControl(int id, bool s) override { shown[id] = s; }
  void EnableControl(int id, bool e) override { enabled[id] = e; }
  void CheckControl(int id, bool c) override { checked[id] = c; }
  bool IsControlChecked(int id) override { return checked[id]; }
  platform::Size RangeBarSize() override { return bar; }
  void RedrawRangeBar() override { ++redraws; }
  bool Ask(const std::string& q) override {
    questions.push_back(q);
    return answer;
  }
  void ExtractSkin() override { ++extracts; }
  void ShowSkinGroup(bool s) override { skinGroup.push_back(s); }
};

// The phantom: stored samples 0 (air), a box of 1000, a ball of 1400 and a block of 2000 (the three
// tissues), one voxel in five lifted by 37 so the bounds cut between neighbours; labels: the
// ball's left half 3, a column of 201 (a pending cut), a row of 7 (a locked value) and 10 (a
// second projection's result) on the last slice.
Grid Phantom(int w = 24, int h = 20, int n = 9) {
  Grid g;
  g.w = w, g.h = h, g.n = n;
  g.data.assign(std::size_t(w) * h * n, 0);
  g.index.assign(g.data.size(), 0);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t i = g.At(x, y, z);
        int value = 0;
        if (x >= 2 && x < 10 && y >= 2 && y < 18) value = 1000;
        if (std::hypot(x - 14.0, y - 10.0) < 5.0) value = 1400;
        if (x >= 19 && x < 23 && y >= 4 && y < 16) value = 2000;
        if (value != 0 && (x + y + z) % 5 == 0) value += 37;
        g.data[i] = std::uint16_t(value);
        std::uint8_t label = 0;
        if (std::hypot(x - 14.0, y - 10.0) < 5.0 && x < 14) label = 3;
        if (x == 1) label = 201;
        if (y == 0 && x < 12) label = 7;
        if (z == n - 1 && y == 19) label = 10;
        g.index[i] = label;
      }
  return g;
}

int CountWrong(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& expect,
               const Grid& g, std::string& first) {
  int wrong = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != expect[i] && wrong < 4)
      first += platform::Format("(%d,%d,%d) %d want %d; ", int(i % g.w), int(i / g.w % g.h),
                                int(i / (std::size_t(g.w) * g.h)), got[i], expect[i]);
    wrong += got[i] != expect[i];
  }
  return wrong;
}

std::vector<std::uint8_t> Relabelled(std::vector<std::uint8_t> labels, int from, int to) {
  for (std::uint8_t& l : labels)
    if (l == from) l = std::uint8_t(to);
  return labels;
}

// Erosion of `value` marking 202, `count` times: a voxel of the value with one of its eight
// in-plane neighbours (on the slice) of another label; then 202 back to 0.
std::vector<std::uint8_t> CpuShrink(const Grid& g, std::vector<std::uint8_t> labels, int value,
                                    int count) {
  for (int pass = 0; pass < count; ++pass) {
    std::vector<std::uint8_t> next = labels;
    for (int z = 0; z < g.n; ++z)
      for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
          if (labels[g.At(x, y, z)] != value) continue;
          bool edge = false;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = x + dx, ny = y + dy;
              if ((dx || dy) && nx >= 0 && ny >= 0 && nx < g.w && ny < g.h &&
                  labels[g.At(nx, ny, z)] != value)
                edge = true;
            }
          if (edge) next[g.At(x, y, z)] = 202;
        }
    labels = next;
  }
  return Relabelled(labels, 202, 0);
}

class SignToolsTest : public VolumeEditTest {
 protected:
  void SetUp() override {
    VolumeEditTest::SetUp();
    fake_.rh = &Host();
    tools_ = std::make_unique<SignMarkingTools>(fake_);
    owner_->onNotice = [this](const Notice& n) {
      if (n.msg == WM_INDEX_EDIT_STEP) tools_->OnEditStepNotice(std::uintptr_t(n.w));
    };
    savedLow_ = ThresholdLow;
    savedHigh_ = ThresholdHigh;
    savedSlot_ = CurrentIndexSlot;
  }
  void TearDown() override {
    owner_->onNotice = nullptr;
    Host().EditSteps().window = nullptr;
    ThresholdLow = savedLow_;
    ThresholdHigh = savedHigh_;
    CurrentIndexSlot = savedSlot_;
    IndexFromValue = IndexToValue = 0;
    SketchMode = 0;
    IndexEditActive = 0;
    SeedRangeLow = SeedRangeHigh = 0.0f;
    OneKeyMode = 1;
    OneKeyRange = 150.0f;
    Host().Labels().DeleteCurrentLabel();
    VolumeEditTest::TearDown();
  }
  // The current slot of the ring.
  std::vector<std::uint8_t> Current(const VolumeData& v) {
    return ReadSlot(v, Host().EditSteps().current % 3);
  }
  void TypeThreshold(const char* low, const char* high) {
    fake_.texts[SignMarkingTools::kLowEdit] = low;
    tools_->HandleEditChange(SignMarkingTools::kLowEdit);
    fake_.texts[SignMarkingTools::kHighEdit] = high;
    tools_->HandleEditChange(SignMarkingTools::kHighEdit);
  }

  FakeHost fake_;
  std::unique_ptr<SignMarkingTools> tools_;
  float savedLow_ = 0, savedHigh_ = 0;
  std::uint8_t savedSlot_ = 0;
};

TEST_F(SignToolsTest, ThresholdSaveIntoATissueEqualsACpuThreshold) {
  const Grid g = Phantom();
  const int offset = 100;  // stored = value + offset
  Grid stored = g;
  for (std::uint16_t& s : stored.data) s = std::uint16_t(s + offset);
  VolumeData* v = MakeVolume(stored, 0, std::int16_t(offset));
  ASSERT_NE(v, nullptr);
  tools_->Initialise();
  // The bounds as typed: 1000 .. 1437 takes the box and the ball (with their lifted voxels).
  TypeThreshold("1000", "1437");
  EXPECT_EQ(ThresholdLow, 1000.0f);
  EXPECT_EQ(ThresholdHigh, 1437.0f);
  EXPECT_EQ(fake_.texts[SignMarkingTools::kOneKeyLowEdit], "1000");
  EXPECT_EQ(fake_.texts[SignMarkingTools::kOneKeyHighEdit], "1437");
  IndexFromValue = 11;
  IndexToValue = 12;
  const int frames = Host().FramesRendered();
  tools_->SaveThresholdResult(5);
  EXPECT_EQ(Host().FramesRendered(), frames + 1) << "the steps' frames are drawn as one";
  EXPECT_EQ(Host().EditSteps().current, 1) << "one ring advance";
  EXPECT_EQ(IndexFromValue, 11) << "the pass values are restored";
  EXPECT_EQ(IndexToValue, 12);
  std::vector<std::uint8_t> expect = g.index;
  for (std::size_t i = 0; i < expect.size(); ++i)
    if (expect[i] == 0 && g.data[i] >= 1000 && g.data[i] <= 1437) expect[i] = 5;
  expect = Relabelled(expect, 201, 0);
  std::string first;
  EXPECT_EQ(CountWrong(ReadSlot(*v, 1), expect, g, first), 0) << first;
  EXPECT_EQ(ReadSlot(*v, 0), g.index) << "the step before is kept for undo";
  EXPECT_EQ(fake_.texts[SignMarkingTools::kStepText], "2/2");
  EXPECT_TRUE(fake_.enabled[SignMarkingTools::kIndexUndo]);
  EXPECT_FALSE(fake_.enabled[SignMarkingTools::kIndexRedo]);

  // Tissue 0 advances the ring and changes no voxel.
  tools_->SaveThresholdResult(0);
  EXPECT_EQ(Host().EditSteps().current, 2);
  EXPECT_EQ(ReadSlot(*v, 2), expect);
}

TEST_F(SignToolsTest, ThresholdEditsKeepTypedBoundsAndIgnoreEmptyText) {
  tools_->Initialise();
  TypeThreshold("500", "200");
  EXPECT_EQ(ThresholdLow, 500.0f) << "no reordering";
  EXPECT_EQ(ThresholdHigh, 200.0f);
  TypeThreshold("", "abc");
  EXPECT_EQ(ThresholdLow, 500.0f) << "empty text leaves the bound";
  EXPECT_EQ(ThresholdHigh, 0.0f) << "non-numeric text counts as 0";
  // While the tools write the edits themselves, the change notices are not taken as typing.
  ThresholdLow = -300.0f;
  ThresholdHigh = 4000.0f;
  tools_->WriteThresholdEdits();
  EXPECT_EQ(fake_.texts[SignMarkingTools::kLowEdit], "-300");
  EXPECT_EQ(fake_.texts[SignMarkingTools::kHighEdit], "4000");
  EXPECT_EQ(fake_.texts[SignMarkingTools::kOneKeyLowEdit], "-300");
  EXPECT_EQ(fake_.texts[SignMarkingTools::kOneKeyHighEdit], "4000");
}

// Bounds are read as the workbench's number edits read numbers, in a decimal-comma locale too:
// decimal with a point, no "nan", "inf" or hexadecimal (text that is no number is 0), within
// +-10,000,000. The one-key edits show the bound taken; a threshold save takes that range.
TEST_F(SignToolsTest, TypedBoundsAreDecimalNumbersWithinTheEditsRange) {
  const vx::test::NumericLocale comma("de_DE.UTF-8");
  if (!comma.Ok()) GTEST_SKIP() << "no de_DE.UTF-8 locale (Debian's locales-all)";
  tools_->Initialise();
  struct Typed {
    const char* text;
    float value;
    const char* shown;
  } typed[] = {{"nan", 0.0f, "0"},
               {"inf", 0.0f, "0"},
               {"-inf", 0.0f, "0"},
               {"0x400", 0.0f, "0"},
               {"99999999999", 1e7f, "10000000"},
               {"-99999999999", -1e7f, "-10000000"},
               {"1e400", 1e7f, "10000000"},
               {"12.75", 12.75f, "13"},
               {"-2,5", -2.0f, "-2"},
               {" 3e2x", 300.0f, "300"}};
  for (const Typed& t : typed) {
    TypeThreshold(t.text, t.text);
    EXPECT_EQ(ThresholdLow, t.value) << t.text;
    EXPECT_EQ(ThresholdHigh, t.value) << t.text;
    EXPECT_EQ(fake_.texts[SignMarkingTools::kOneKeyLowEdit], t.shown) << t.text;
    EXPECT_EQ(fake_.texts[SignMarkingTools::kOneKeyHighEdit], t.shown) << t.text;
  }

  const Grid g = Phantom();
  const int offset = 100;  // stored = value + offset
  Grid stored = g;
  for (std::uint16_t& s : stored.data) s = std::uint16_t(s + offset);
  struct Saved {
    const char* low;
    const char* high;
    int lo, hi;
  } saves[] = {{"nan", "1000", 0, 1000},
               {"99999999999", "1400", 1400, 10000000},
               {"1000.5", "0x7D0", 0, 1000}};
  for (const Saved& c : saves) {
    VolumeData* v = MakeVolume(stored, 0, std::int16_t(offset));
    ASSERT_NE(v, nullptr);
    TypeThreshold(c.low, c.high);
    tools_->SaveThresholdResult(5);
    std::vector<std::uint8_t> expect = g.index;
    for (std::size_t i = 0; i < expect.size(); ++i)
      if (expect[i] == 0 && g.data[i] >= c.lo && g.data[i] <= c.hi) expect[i] = 5;
    expect = Relabelled(expect, 201, 0);
    std::string first;
    EXPECT_EQ(CountWrong(ReadSlot(*v, 1), expect, g, first), 0)
        << c.low << " .. " << c.high << ": " << first;
  }
}

// A bound typed key by key: text on its way to a number ("-", "+", ".", "-.", "") leaves the bound,
// and no key is held for drawing. The views follow from the event loop once typing pauses; the
// volume rendering draws anew only while it shows the band.
TEST_F(SignToolsTest, TypedBoundsDoNotHoldTheKeysAndTheViewsFollowWhenTypingPauses) {
  // The full frame an earlier edit left to the event loop comes first: it draws every view.
  const QDeadlineTimer settled(30000);
  while ((Host().LastFrameCoarse() || Host().IsFullFrameDeferred()) && !settled.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_FALSE(Host().IsFullFrameDeferred());
  tools_->Initialise();
  ThresholdLow = 250.0f;
  ThresholdHigh = 900.0f;
  for (const char* partial : {"-", "+", ".", "-.", ""}) {
    TypeThreshold(partial, partial);
    EXPECT_EQ(ThresholdLow, 250.0f) << "\"" << partial << "\"";
    EXPECT_EQ(ThresholdHigh, 900.0f) << "\"" << partial << "\"";
  }

  Host().Windows().DeleteAllWindows();
  Host().Windows().SetFactory([](WindowManager& manager, int type) {
    auto view = std::make_unique<WindowBase>(&manager);
    view->SetType(type);
    return std::unique_ptr<WindowInterface>(std::move(view));
  });
  auto* volume = static_cast<WindowBase*>(
      Host().Windows().GetWindow(Host().Windows().AddWindow(Host().Windows().NewWindow(2))));
  ASSERT_TRUE(volume);
  volume->SetShown(1);
  for (const bool band : {false, true}) {
    ThresholdShown = band;
    volume->ClearDirty();
    // "-150" typed into the low edit, one key after the other.
    const int frames = Host().FramesRendered();
    for (const char* text : {"-", "-1", "-15", "-150"}) {
      fake_.texts[SignMarkingTools::kLowEdit] = text;
      tools_->HandleEditChange(SignMarkingTools::kLowEdit);
      EXPECT_EQ(Host().FramesRendered(), frames) << "\"" << text << "\" held the key for a frame";
      EXPECT_FALSE(volume->IsDirty()) << "\"" << text << "\" redraws the volume rendering";
    }
    EXPECT_EQ(ThresholdLow, -150.0f);
    EXPECT_EQ(fake_.texts[SignMarkingTools::kOneKeyLowEdit], "-150");
    const QDeadlineTimer deadline(20000);
    while (Host().FramesRendered() == frames && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GT(Host().FramesRendered(), frames) << "no frame followed the keys";
    EXPECT_EQ(volume->IsDirty() != 0, band)
        << (band ? "the volume rendering showing the band never took up the typed bound"
                 : "the volume rendering, which does not show the band, was drawn anew");
    fake_.texts[SignMarkingTools::kLowEdit] = "";
    tools_->HandleEditChange(SignMarkingTools::kLowEdit);
  }
  ThresholdShown = false;
  Host().Windows().DeleteAllWindows();
  Host().Windows().SetFactory(&ShowWork::MakeView);
}

struct ShrinkCase {
  const char* text;
  int passes;
};

TEST_F(SignToolsTest, ShrinkErodesTheCurrentValueCountTimesAndAlwaysRelabels) {
  const Grid g = Phantom();
  for (const ShrinkCase c : {ShrinkCase{"0", 0}, ShrinkCase{"1", 1}, ShrinkCase{"2", 2},
                             ShrinkCase{"abc", 0}, ShrinkCase{"-3", 0}}) {
    // A stray 202 must be cleared by the relabel even when no pass runs.
    Grid withMark = g;
    withMark.index[withMark.At(5, 5, 3)] = 202;
    VolumeData* v = MakeVolume(withMark);
    ASSERT_NE(v, nullptr);
    CurrentIndexSlot = 3;
    fake_.texts[SignMarkingTools::kCountEdit] = c.text;
    const int frames = Host().FramesRendered();
    tools_->HandleCommand(SignMarkingTools::kShrink);
    // The relabel renders on its way and the shrink at its end: the user is shown one frame.
    EXPECT_EQ(Host().FramesRendered(), frames + 1) << c.text;
    EXPECT_EQ(Host().EditSteps().current, 1) << c.text;
    const std::vector<std::uint8_t> expect = CpuShrink(g, g.index, 3, c.passes);
    std::string first;
    EXPECT_EQ(CountWrong(ReadSlot(*v, 1), expect, g, first), 0) << c.text << ": " << first;
    EXPECT_EQ(IndexFromValue, 3) << "the shrink's values stay";
    EXPECT_EQ(IndexToValue, 202);
  }
}

TEST_F(SignToolsTest, UndoTwiceAtMostAndRedoAgainstSavedCopies) {
  const Grid g = Phantom();
  VolumeData* v = MakeVolume(g);
  ASSERT_NE(v, nullptr);
  tools_->Initialise();
  EXPECT_EQ(fake_.texts[SignMarkingTools::kStepText], "1/1");
  EXPECT_FALSE(fake_.enabled[SignMarkingTools::kIndexUndo]);
  // Undo with nothing recorded changes nothing (and still renders).
  const int frames = Host().FramesRendered();
  tools_->HandleCommand(SignMarkingTools::kIndexUndo);
  EXPECT_EQ(Host().EditSteps().current, 0);
  EXPECT_GT(Host().FramesRendered(), frames);

  std::vector<std::vector<std::uint8_t>> copies{Current(*v)};
  ThresholdLow = 1900;
  ThresholdHigh = 2100;
  tools_->ClearTissueResult(3);
  copies.push_back(Current(*v));
  tools_->SaveThresholdResult(6);
  copies.push_back(Current(*v));
  CurrentIndexSlot = 6;
  tools_->Shrink(1);
  copies.push_back(Current(*v));
  tools_->ClearTissueResult(7);
  copies.push_back(Current(*v));
  for (std::size_t k = 1; k < copies.size(); ++k)
    EXPECT_NE(copies[k], copies[k - 1]) << "each edit must change the slot: " << k;
  EXPECT_EQ(fake_.texts[SignMarkingTools::kStepText], "3/3");

  tools_->HandleCommand(SignMarkingTools::kIndexUndo);
  EXPECT_EQ(Current(*v), copies[3]);
  tools_->HandleCommand(SignMarkingTools::kIndexUndo);
  EXPECT_EQ(Current(*v), copies[2]);
  EXPECT_EQ(fake_.texts[SignMarkingTools::kStepText], "1/3");
  EXPECT_FALSE(fake_.enabled[SignMarkingTools::kIndexUndo]);
  EXPECT_TRUE(fake_.enabled[SignMarkingTools::kIndexRedo]);
  tools_->HandleCommand(SignMarkingTools::kIndexUndo);
  EXPECT_EQ(Current(*v), copies[2]) << "a third undo takes no effect";
  tools_->HandleCommand(SignMarkingTools::kIndexRedo);
  EXPECT_EQ(Current(*v), copies[3]);
  tools_->HandleCommand(SignMarkingTools::kIndexRedo);
  EXPECT_EQ(Current(*v), copies[4]);
  EXPECT_FALSE(fake_.enabled[SignMarkingTools::kIndexRedo]);
  tools_->HandleCommand(SignMarkingTools::kIndexRedo);
  EXPECT_EQ(Current(*v), copies[4]) << "nothing past the newest step";
  EXPECT_EQ(fake_.texts[SignMarkingTools::kStepText], "3/3");

  // An edit after an undo drops the steps redo could reach.
  tools_->HandleCommand(SignMarkingTools::kIndexUndo);
  tools_->ClearTissueResult(5);
  EXPECT_FALSE(fake_.enabled[SignMarkingTools::kIndexRedo]);
  EXPECT_EQ(fake_.texts[SignMarkingTools::kStepText], "3/3");
}

TEST_F(SignToolsTest, CutArmsTheIndexCutAndItsSaveAndRestoreMoveThePendingVoxels) {
  const Grid g = Phantom();
  VolumeData* v = MakeVolume(g);
  ASSERT_NE(v, nullptr);
  tools_->Initialise();
  fake_.checked[1010] = true;
  tools_->HandleCommand(SignMarkingTools::kCutInside);
  EXPECT_EQ(IndexFromValue, 0);
  EXPECT_EQ(IndexToValue, SignMarkingTools::kPendingCut);
  EXPECT_EQ(IndexEditActive, 1);
  ASSERT_EQ(fake_.canvasCommands.size(), 1u);
  EXPECT_EQ(fake_.canvasCommands[0], (std::array<int, 4>{1005, 1, 1005, 2}));
  EXPECT_TRUE(fake_.checked[SignMarkingTools::kCutInside]);
  EXPECT_FALSE(fake_.checked[SignMarkingTools::kCutOutside]);
  EXPECT_FALSE(fake_.checked[1010]);
  EXPECT_TRUE(fake_.enabled[SignMarkingTools::kUndoCut]);
  EXPECT_TRUE(fake_.enabled[SignMarkingTools::kRestoreCut]);
  // The second projection's result went back to 4 first (no step recorded).
  EXPECT_EQ(Host().EditSteps().current, 0);
  EXPECT_EQ(ReadSlot(*v, 0), Relabelled(g.index, 10, 4));
  // Pressed again while the outline tool of that side is active: switched off.
  fake_.activeTool = 6;
  CutInside = 1;
  tools_->HandleCommand(SignMarkingTools::kCutInside);
  EXPECT_FALSE(fake_.checked[SignMarkingTools::kCutInside]);
  EXPECT_EQ(fake_.canvasCommands.size(), 1u);
  // The other side arms the outside cut.
  tools_->HandleCommand(SignMarkingTools::kCutOutside);
  ASSERT_EQ(fake_.canvasCommands.size(), 2u);
  EXPECT_EQ(fake_.canvasCommands[1], (std::array<int, 4>{1005, 1, 1006, 2}));

  // "保存切割结果" into tissue 9: the voxels the cut left (0) become 9, the cut-away ones (201)
  // return to 0.
  const std::vector<std::uint8_t> before = ReadSlot(*v, 0);
  tools_->SaveCutResult(9);
  EXPECT_EQ(Host().EditSteps().current, 1);
  EXPECT_EQ(Current(*v), Relabelled(Relabelled(before, 0, 9), 201, 0));
  EXPECT_EQ(ReadSlot(*v, 0), before);
}

// The whole VR cut: armed by 1067, a finished outline (the render host's commit with the index
// edit on) turns the unassigned voxels inside the outline into the pending cut 201, then
// "保存切割结果" gives the voxels left to the tissue.
TEST_F(SignToolsTest, VrCutIntoTheIndexAndSaveMatchACpuProjection) {
  const Grid g = Phantom();
  VolumeData* v = MakeVolume(g);
  ASSERT_NE(v, nullptr);
  Host().SetProductMode(8);
  tools_->HandleCommand(SignMarkingTools::kCutInside);
  CutInside = 1;
  // The outline: the left half of the canvas; the cut matrix takes texture x to clip x.
  float m[16];
  SetIdentity4x4(m);
  m[0] = m[5] = 2.0f;
  m[12] = m[13] = -1.0f;
  Host().UploadCutMask(CanvasMask([](double x, double) { return x < kCanvasWidth / 2; }));
  Host().CommitCut(0, m, false);
  EXPECT_EQ(Host().EditSteps().current, 1);
  // Arming drops a second projection's result (10 to 4) first.
  std::vector<std::uint8_t> expect = Relabelled(g.index, 10, 4);
  for (int z = 0; z < g.n; ++z)
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        std::uint8_t& l = expect[g.At(x, y, z)];
        if (l == 0 && (x + 0.5) / g.w < 0.5) l = SignMarkingTools::kPendingCut;
      }
  std::string first;
  EXPECT_EQ(CountWrong(Current(*v), expect, g, first), 0) << first;
  tools_->SaveCutResult(9);
  first.clear();
  EXPECT_EQ(CountWrong(Current(*v), Relabelled(Relabelled(expect, 0, 9), 201, 0), g, first), 0)
      << first;
  Host().SetProductMode(0);
}

TEST_F(SignToolsTest, RestoreReturnsThePendingCutToUnassigned) {
  const Grid g = Phantom();
  VolumeData* v = MakeVolume(g);
  ASSERT_NE(v, nullptr);
  IndexFromValue = 0;
  IndexToValue = 201;
  tools_->HandleCommand(SignMarkingTools::kRestoreCut);
  const std::vector<std::uint8_t> got = ReadSlot(*v, 0);
  EXPECT_EQ(got, Relabelled(g.index, 201, 0)) << "not 4: that would give the voxels to tissue 4";
  EXPECT_EQ(IndexFromValue, 0) << "the armed values are kept";
  EXPECT_EQ(IndexToValue, 201);
}

TEST_F(SignToolsTest, SketchCommandsArmTheSketchAndPaintKeepsLockedValues) {
  const Grid g = Phantom();
  VolumeData* v = MakeVolume(g);
  ASSERT_NE(v, nullptr);
  struct Case {
    int id;
    int mode;
  };
  for (const Case c :
       {Case{SignMarkingTools::kSketch, 0}, Case{SignMarkingTools::kSketchCutInside, 1},
        Case{SignMarkingTools::kSketchCutOutside, 2}}) {
    SketchMode = -1;
    tools_->HandleCommand(c.id);
    EXPECT_EQ(SketchMode, c.mode);
    LabelInterface* label = Host().Labels().CurrentLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetType(), kLabelTypeSignSketch);
  }
  // The label's request for a step advances the ring once (a sketch records its edit).
  tools_->OnLabelRequest(1);
  EXPECT_EQ(Host().EditSteps().current, 1);

  // Paint into 8 inside a rectangle on slice 4, with 7 locked; then the single-slice cut of 8.
  std::vector<int> locks(128, 0);
  locks[7] = 1;
  Host().SetIndexColorLocks(locks.data());
  CurrentIndexSlot = 8;
  auto inside = [&](double fx, double fy) {
    return fx >= 0.2 && fx < 0.6 && fy >= 0.0 && fy < 0.5;
  };
  Host().UploadCutMask(
      CanvasMask([&](double x, double y) { return !inside(x / kCanvasWidth, y / kCanvasHeight); }));
  float mvp[16], sketch[16];
  SetIdentity4x4(mvp);
  mvp[0] = mvp[5] = 2.0f;
  mvp[12] = mvp[13] = -1.0f;
  const int plane = 4;
  SetIdentity4x4(sketch);
  sketch[14] = -(plane + 0.5f);
  const std::vector<std::uint8_t> before = Current(*v);
  auto polygon = [&](int x, int y, int z) {
    return z == plane && inside((x + 0.5) / g.w, (y + 0.5) / g.h);
  };
  tools_->HandleCommand(SignMarkingTools::kSketch);
  Host().ApplySketchToIndex(0, mvp, sketch, Point3{0, 0, plane + 0.5f});
  std::vector<std::uint8_t> painted = before;
  int lockedInside = 0;
  for (int z = 0; z < g.n; ++z)
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        std::uint8_t& l = painted[g.At(x, y, z)];
        if (!polygon(x, y, z)) continue;
        if (l == 7) {
          ++lockedInside;
          continue;
        }
        l = 8;
      }
  ASSERT_GT(lockedInside, 0) << "the case must cover a locked voxel";
  std::string first;
  EXPECT_EQ(CountWrong(Current(*v), painted, g, first), 0) << first;

  // The inside cut on a smaller rectangle of the same slice removes 8 there only.
  auto small = [&](double fx, double fy) { return fx >= 0.3 && fx < 0.5 && fy >= 0.1 && fy < 0.3; };
  Host().UploadCutMask(
      CanvasMask([&](double x, double y) { return !small(x / kCanvasWidth, y / kCanvasHeight); }));
  tools_->HandleCommand(SignMarkingTools::kSketchCutInside);
  Host().ApplySketchToIndex(0, mvp, sketch, Point3{0, 0, plane + 0.5f});
  std::vector<std::uint8_t> cut = painted;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      std::uint8_t& l = cut[g.At(x, y, plane)];
      if (l == 8 && small((x + 0.5) / g.w, (y + 0.5) / g.h)) l = 0;
    }
  first.clear();
  EXPECT_EQ(CountWrong(Current(*v), cut, g, first), 0) << first;
  EXPECT_NE(cut, painted) << "the cut must remove something";

  // The outside cut: 8 painted on the next slice too, then on slice 4 every 8 outside the left
  // band goes; the band's 8 and the other slice's 8 stay.
  Host().UploadCutMask(
      CanvasMask([&](double x, double y) { return !inside(x / kCanvasWidth, y / kCanvasHeight); }));
  float next[16];
  SetIdentity4x4(next);
  next[14] = -(plane + 1.5f);
  tools_->HandleCommand(SignMarkingTools::kSketch);
  Host().ApplySketchToIndex(0, mvp, next, Point3{0, 0, plane + 1.5f});
  std::vector<std::uint8_t> outside = Current(*v);
  int onNext = 0;
  for (std::size_t i = 0; i < outside.size(); ++i) onNext += outside[i] == 8 && cut[i] != 8;
  ASSERT_GT(onNext, 0) << "the next slice must hold 8";
  auto band = [&](double fx, double) { return fx < 0.42; };
  Host().UploadCutMask(
      CanvasMask([&](double x, double y) { return !band(x / kCanvasWidth, y / kCanvasHeight); }));
  tools_->HandleCommand(SignMarkingTools::kSketchCutOutside);
  Host().ApplySketchToIndex(0, mvp, sketch, Point3{0, 0, plane + 0.5f});
  int left = 0, removed = 0;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      std::uint8_t& l = outside[g.At(x, y, plane)];
      if (l != 8) continue;
      if (band((x + 0.5) / g.w, (y + 0.5) / g.h)) {
        ++left;
      } else {
        l = 0;
        ++removed;
      }
    }
  ASSERT_GT(left, 0) << "8 must lie on both sides of the outline";
  ASSERT_GT(removed, 0);
  first.clear();
  EXPECT_EQ(CountWrong(Current(*v), outside, g, first), 0) << first;
}

// A view that reports a fixed sample value under every pixel, as the slice views' value map does.
using ValueMapView = SeedValueView;

// 3D flood fill (eight in-plane neighbours, one slice up and down) over unassigned voxels whose
// value passes `fits`.
std::vector<std::uint8_t> CpuFill(const Grid& g, int sx, int sy, int sz,
                                  const std::function<bool(int)>& fits) {
  std::vector<std::uint8_t> fill(g.data.size(), 0);
  std::vector<std::array<int, 3>> stack{{sx, sy, sz}};
  fill[g.At(sx, sy, sz)] = 1;
  const int steps[10][3] = {{-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {-1, 0, 0}, {1, 0, 0},
                            {-1, 1, 0},  {0, 1, 0},  {1, 1, 0},  {0, 0, -1}, {0, 0, 1}};
  while (!stack.empty()) {
    const auto [x, y, z] = stack.back();
    stack.pop_back();
    for (const auto& d : steps) {
      const int nx = x + d[0], ny = y + d[1], nz = z + d[2];
      if (nx < 0 || ny < 0 || nz < 0 || nx >= g.w || ny >= g.h || nz >= g.n) continue;
      const std::size_t i = g.At(nx, ny, nz);
      if (fill[i] || g.index[i] != 0 || !fits(int(g.data[i]))) continue;
      fill[i] = 1;
      stack.push_back({nx, ny, nz});
    }
  }
  return fill;
}

struct OneKeyCase {
  const char* name;
  int modeButton;
  const char* rangeText;  // 1261
  int low, high;          // the fill's bounds around the seed value 1000
};

TEST_F(SignToolsTest, RenderHostSeedPassTakesTheRelativeRange) {
  Grid g = Phantom(24, 20, 9);
  // No labels in the way, except the locked row.
  for (std::uint8_t& l : g.index) l = l == 7 ? 7 : 0;
  for (const OneKeyCase c :
       {OneKeyCase{"WithinForty", SignMarkingTools::kRelative, "40", 960, 1040},
        OneKeyCase{"WithinFourHundredFifty", SignMarkingTools::kRelative, "450", 550, 1450}}) {
    VolumeData* v = MakeVolume(g);
    ASSERT_NE(v, nullptr);
    Host().Windows().DeleteAllWindows();
    Host().Windows().SetFactory([](WindowManager& manager, int) {
      return std::unique_ptr<WindowInterface>(new ValueMapView(&manager));
    });
    Host().BuildWindowsFromLayout();
    ASSERT_GT(Host().WindowCount(), 0);
    ValueMapView::value = 1000.0f / 65536.0f;
    int x0, y0, w, h;
    Host().GetWindow(0)->GetPixelOrigin(x0, y0);
    Host().GetWindow(0)->GetPixelSize(w, h);
    CurrentIndexSlot = 6;
    fake_.texts[SignMarkingTools::kRelativeEdit] = c.rangeText;
    tools_->HandleCommand(c.modeButton);
    EXPECT_EQ(OneKeyMode, 2);
    EXPECT_TRUE(fake_.checked[SignMarkingTools::kRelative]);
    EXPECT_FALSE(fake_.checked[SignMarkingTools::kAbsolute]);
    tools_->HandleCommand(SignMarkingTools::kOneKey);
    LabelInterface* pick = Host().Labels().CurrentLabel();
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->GetType(), kLabelTypeSignPick);
    // The pick label asks for a step before the render host grows (and advances) itself.
    tools_->OnLabelRequest(1);
    EXPECT_EQ(Host().EditSteps().current, 0);
    const int sx = 5, sy = 9, sz = 4;  // in the box of 1000
    ASSERT_EQ(g.data[g.At(sx, sy, sz)], 1000);
    const float seed[3] = {(sx + 0.5f) / g.w, (sy + 0.5f) / g.h, (sz + 0.5f) / g.n};
    Host().EditSteps().window = owner_;
    Host().GrowRegionFromSeed(0, nullptr, {x0 + w / 2, kCanvasHeight - (y0 + h / 2)}, seed);
    EXPECT_EQ(Host().EditSteps().current, 1) << "one step per pick";
    const std::vector<std::uint8_t> fill =
        CpuFill(g, sx, sy, sz, [&](int d) { return d >= c.low && d <= c.high; });
    const std::vector<std::uint8_t> got = ReadSlot(*v, 1);
    int truth = 0, grown = 0, outside = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      truth += fill[i];
      grown += got[i] == 6 && fill[i];
      outside += got[i] == 6 && !fill[i];
    }
    EXPECT_EQ(outside, 0) << c.name;
    EXPECT_GT(truth, 100) << c.name;
    EXPECT_GE(grown, truth * 97 / 100) << c.name << ": " << grown << " of " << truth;
  }
  Host().Windows().DeleteAllWindows();
  Host().Windows().SetFactory(&ShowWork::MakeView);
}

TEST_F(SignToolsTest, OneKeyModeButtonsSetTheirValues) {
  MakeVolume(Phantom());
  fake_.texts[SignMarkingTools::kOneKeyLowEdit] = "900";
  fake_.texts[SignMarkingTools::kOneKeyHighEdit] = "1100";
  fake_.texts[SignMarkingTools::kRelativeEdit] = "80";
  fake_.texts[SignMarkingTools::kSpreadEdit] = "25";
  struct Case {
    int id;
    int mode;
    float range;
  };
  for (const Case c :
       {Case{SignMarkingTools::kAbsolute, 1, 150.0f}, Case{SignMarkingTools::kRelative, 2, 80.0f},
        Case{SignMarkingTools::kSpread, 3, 25.0f}}) {
    OneKeyRange = 150.0f;
    tools_->HandleCommand(c.id);
    EXPECT_EQ(OneKeyMode, c.mode);
    EXPECT_EQ(OneKeyRange, c.range);
    for (int id :
         {SignMarkingTools::kAbsolute, SignMarkingTools::kRelative, SignMarkingTools::kSpread})
      EXPECT_EQ(fake_.checked[id], id == c.id);
  }
  EXPECT_EQ(OneKeyLow, 900.0f);
  EXPECT_EQ(OneKeyHigh, 1100.0f);
  // A range of 0 keeps the seed's own value (the render host's 0 would mean its default 150).
  fake_.texts[SignMarkingTools::kRelativeEdit] = "0";
  tools_->HandleCommand(SignMarkingTools::kRelative);
  EXPECT_GT(SeedRangeLow, 0.0f);
  EXPECT_LT(SeedRangeLow, 1.0f / 65536.0f);
}

TEST_F(SignToolsTest, PanelSwitchesClearAllAndSkinExpansion) {
  const Grid g = Phantom();
  VolumeData* v = MakeVolume(g);
  ASSERT_NE(v, nullptr);
  tools_->Initialise();
  EXPECT_EQ(fake_.texts[SignMarkingTools::kCountEdit], "1");
  EXPECT_EQ(fake_.texts[SignMarkingTools::kExpandCount], "3");
  EXPECT_EQ(fake_.texts[SignMarkingTools::kRelativeEdit], "150");
  EXPECT_TRUE(fake_.checked[SignMarkingTools::kAbsolute]);
  // Threshold display on and off.
  fake_.checked[SignMarkingTools::kThreshold] = true;
  tools_->HandleCommand(SignMarkingTools::kThreshold);
  EXPECT_EQ(ThresholdDisplayMode, 2);
  EXPECT_EQ(ThresholdBarShown, 1);
  EXPECT_TRUE(fake_.shown[SignMarkingTools::kLowEdit]);
  EXPECT_TRUE(fake_.shown[SignMarkingTools::kOverlayAlpha]);
  // 提取 switches the band off in the views but keeps the bar and the edits.
  tools_->HandleCommand(SignMarkingTools::kExtract);
  EXPECT_EQ(ThresholdDisplayMode, 0);
  EXPECT_EQ(ThresholdBarShown, 1);
  EXPECT_FALSE(fake_.checked[SignMarkingTools::kThreshold]);
  EXPECT_EQ(fake_.extracts, 1);
  ASSERT_FALSE(fake_.skinGroup.empty());
  EXPECT_FALSE(fake_.skinGroup.back());
  tools_->HandleCommand(SignMarkingTools::kThreshold);
  EXPECT_EQ(ThresholdBarShown, 0);
  EXPECT_FALSE(fake_.shown[SignMarkingTools::kLowEdit]);
  // Overlay strength cycle.
  const float savedAlpha = ThresholdOverlayAlpha;
  std::vector<float> seen;
  ThresholdOverlayAlpha = 0.75f;
  for (int i = 0; i < 4; ++i) {
    tools_->HandleCommand(SignMarkingTools::kOverlayAlpha);
    seen.push_back(ThresholdOverlayAlpha);
  }
  EXPECT_EQ(seen, (std::vector<float>{0.5f, 0.25f, 1.0f, 0.75f}));
  ThresholdOverlayAlpha = savedAlpha;
  // VR plane cut switch.
  const bool savedPlane = VrPlaneCutEnabled;
  VrPlaneCutEnabled = false;
  tools_->HandleCommand(SignMarkingTools::kFlip);
  EXPECT_TRUE(VrPlaneCutEnabled);
  EXPECT_TRUE(fake_.checked[SignMarkingTools::kFlip]);
  tools_->HandleCommand(SignMarkingTools::kFlip);
  EXPECT_FALSE(VrPlaneCutEnabled);
  VrPlaneCutEnabled = savedPlane;
  // Skin expansion: the same count runs nothing; 3 -> 5 two grow passes.
  fake_.texts[SignMarkingTools::kExpandCount] = "3";
  tools_->HandleCommand(SignMarkingTools::kExpand);
  EXPECT_EQ(ReadSlot(*v, 0), g.index);
  fake_.texts[SignMarkingTools::kExpandCount] = "5";
  tools_->HandleCommand(SignMarkingTools::kExpand);
  EXPECT_EQ(tools_->SkinExpansionCount(), 5);
  // Clear all asks; 否 changes nothing, 是 clears as a recorded step that can be undone.
  const std::vector<std::uint8_t> before = Current(*v);
  fake_.answer = false;
  tools_->HandleCommand(SignMarkingTools::kClearAll);
  ASSERT_EQ(fake_.questions.size(), 1u);
  EXPECT_EQ(fake_.questions[0], "清空已提取的所有组织？");
  EXPECT_EQ(Current(*v), before);
  fake_.answer = true;
  tools_->HandleCommand(SignMarkingTools::kClearAll);
  EXPECT_EQ(Current(*v), std::vector<std::uint8_t>(before.size(), 0));
  EXPECT_TRUE(fake_.skinGroup.back());
  tools_->HandleCommand(SignMarkingTools::kIndexUndo);
  EXPECT_EQ(Current(*v), before);
}

TEST_F(SignToolsTest, WithoutARenderHostNothingHappens) {
  fake_.rh = nullptr;
  IndexFromValue = 5;
  for (int id : {SignMarkingTools::kShrink, SignMarkingTools::kCutInside, SignMarkingTools::kOneKey,
                 SignMarkingTools::kSketch, SignMarkingTools::kIndexUndo,
                 SignMarkingTools::kClearAll, SignMarkingTools::kExtract}) {
    EXPECT_TRUE(tools_->HandleCommand(id)) << id;
  }
  EXPECT_FALSE(tools_->HandleCommand(1030));
  EXPECT_EQ(IndexFromValue, 5);
  EXPECT_TRUE(fake_.questions.empty());
  EXPECT_EQ(fake_.extracts, 0);
  tools_->SetRangeBarEnabled(true);
  tools_->OnRangeBarPress({5, 100});
  EXPECT_EQ(tools_->DraggedHandle(), SignMarkingTools::kNoHandle);
}

// A CT series with a ramp of 10 HU per column (0 .. 250 HU) that jumps by 410 HU at column 30,
// in air; returns its description path.
std::string WriteRampVolume(const std::string& root, int size, int slices) {
  auto s = NewCtSeries(root, {9, size, 1.0f, 1500.0f, 300.0f, "体模", "", "4"});
  s->PrepareTempFiles();
  return WriteSlices(
      *s, root, size, slices, [](int z) { return 1.0f * float(z); },
      [](int x, int y, int) {
        if (x < 4 || x >= 44 || y < 8 || y >= 40) return std::int16_t(0);
        const int hu = 10 * (x - 4) + (x >= 30 ? 400 : 0);
        return std::int16_t(hu + 1024);
      });
}

struct PickCase {
  const char* name;
  int modeButton;
  const char* low;
  const char* high;
  const char* spread;
  int truthLow, truthHigh;  // HU of the region (with the design of the ramp)
};

TEST_F(SignToolsTest, OneKeyThreeModesGrowFromARealPick) {
  vx::test::TempDir dir("vx_sign_ramp_");
  const std::string description = WriteRampVolume(dir.Path(), 48, 12);
  for (const PickCase c :
       {PickCase{"Absolute", SignMarkingTools::kAbsolute, "150", "260", "0", 150, 260},
        PickCase{"Spread", SignMarkingTools::kSpread, "0", "0", "15", 0, 250},
        // Seed 200 HU: 200 +- 45.
        PickCase{"Relative", SignMarkingTools::kRelative, "0", "0", "0", 155, 245}}) {
    Core().MakeCurrent();
    Host().Upload().SetTextureDepthLimit(0);
    Host().Windows().DeleteAllWindows();
    Host().Windows().SetFactory(&ShowWork::MakeView);
    ASSERT_EQ(Host().LoadDataset(description), 1) << Host().ErrorText();
    Host().RenderFrame();
    VolumeData* v = Host().CurrentVolume();
    ASSERT_NE(v, nullptr);
    Host().EditSteps() = EditStepRing{};
    // A band of tissue 5 across the ramp: the growing takes unassigned voxels only.
    Grid labels;
    labels.w = v->size[0], labels.h = v->size[1], labels.n = v->size[2];
    labels.index.assign(std::size_t(labels.w) * labels.h * labels.n, 0);
    for (int z = 0; z < labels.n; ++z)
      for (int y = 8; y < 12; ++y)
        for (int x = 0; x < labels.w; ++x) labels.index[labels.At(x, y, z)] = 5;
    for (int slot = 0; slot < 3; ++slot)
      WriteVolume(*v, v->indexTextures, slot, 1, [&](int x, int y, int z, std::uint8_t* out) {
        *out = labels.index[labels.At(x, y, z)];
      });
    fake_.texts[SignMarkingTools::kOneKeyLowEdit] = c.low;
    fake_.texts[SignMarkingTools::kOneKeyHighEdit] = c.high;
    fake_.texts[SignMarkingTools::kSpreadEdit] = c.spread;
    fake_.texts[SignMarkingTools::kRelativeEdit] = "45";
    tools_->HandleCommand(c.modeButton);
    tools_->HandleCommand(SignMarkingTools::kOneKey);
    CurrentIndexSlot = 9;
    // The label asks the dialog for its step: forwarded as the dialog does.
    owner_->onNotice = [this](const Notice& n) {
      if (n.msg == WM_INDEX_EDIT_STEP) tools_->OnEditStepNotice(std::uintptr_t(n.w));
      if (n.msg == WM_SKETCH_EDIT_STEP) tools_->OnLabelRequest(std::uintptr_t(n.w));
    };
    int view = -1;
    for (int i = 0; i < Host().WindowCount() && view < 0; ++i)
      if (Host().GetWindow(i)->GetType() == 1) view = i;
    ASSERT_GE(view, 0);
    int x0, y0, w, h;
    Host().GetWindow(view)->GetPixelOrigin(x0, y0);
    Host().GetWindow(view)->GetPixelSize(w, h);
    const platform::Point press{x0 + w / 2, kCanvasHeight - (y0 + h / 2)};
    Host().OnMouseMove(0, press);
    Host().OnLButtonDown(1, press);
    Host().OnLButtonUp(0, press);
    vx::test::Pump(20);
    ASSERT_EQ(Host().EditSteps().current, 1) << c.name << ": one step for the pick";
    EXPECT_EQ(IndexFromValue, 0) << "the pick's values once it has ended";
    EXPECT_EQ(IndexToValue, 9);
    // The truth from the data as stored: unassigned voxels of the ramp within the bounds.
    Core().MakeCurrent();
    const int n = v->size[2];
    std::vector<std::uint16_t> stored(std::size_t(labels.w) * labels.h * n);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(Name(v->dataTextures, 0), 0, GL_RED, GL_UNSIGNED_SHORT,
                      GLsizei(stored.size() * 2), stored.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const std::vector<std::uint8_t> got = ReadSlot(*v, 1);
    int wrong = 0, truth = 0;
    std::string first;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const int hu = int(stored[i]) - v->textureOffset;
      const bool in = labels.index[i] == 0 && hu >= c.truthLow && hu <= c.truthHigh;
      const int want = in ? 9 : labels.index[i];
      truth += in;
      if (got[i] != want && wrong < 4)
        first += platform::Format("(%d,%d,%d) hu %d: %d want %d; ", int(i % labels.w),
                                  int(i / labels.w % labels.h), int(i / (labels.w * labels.h)), hu,
                                  got[i], want);
      wrong += got[i] != want;
    }
    EXPECT_GT(truth, 1000) << c.name;
    EXPECT_EQ(wrong, 0) << c.name << ": " << first;
    EXPECT_EQ(ReadSlot(*v, 0), labels.index) << "the step before stays for undo";
  }
  Host().Windows().DeleteAllWindows();
  Host().Windows().SetFactory(&ShowWork::MakeView);
}

struct RegionCase {
  const char* name;
  int mode;
  float low, high, range;
  int seedX;
  int expectCount;  // voxels of the 10 x 1 x 1 row
};

// A row of ten voxels: values 0, 10, 20, 30, 40, then 100, 110, 120, 130, 140 (offset 1000);
// voxel 7 carries tissue 5.
TEST(OneKeyRegionTest, TableOfModesAndEdges) {
  std::vector<std::uint16_t> stored;
  for (int x = 0; x < 10; ++x) stored.push_back(std::uint16_t(1000 + 10 * x + (x >= 5 ? 50 : 0)));
  std::vector<std::uint8_t> labels(10, 0);
  labels[7] = 5;
  const std::int32_t savedMode = OneKeyMode;
  const float savedLow = OneKeyLow, savedHigh = OneKeyHigh, savedRange = OneKeyRange;
  for (const RegionCase c : {
           RegionCase{"AbsoluteFromTheSeedOnward", 1, 10, 30, 0, 2, 3},
           RegionCase{"AbsoluteBoundsInEitherOrder", 1, 30, 10, 0, 2, 3},
           RegionCase{"AbsoluteSeedOutside", 1, 10, 30, 0, 4, 0},
           RegionCase{"RelativeAroundTheSeed", 2, 0, 0, 15, 2, 3},
           RegionCase{"RelativeZeroKeepsTheSeedValue", 2, 0, 0, 0, 2, 1},
           RegionCase{"SpreadAlongTheRamp", 3, 0, 0, 10, 0, 5},
           RegionCase{"SpreadOverTheStepStopsAtTheTissue", 3, 0, 0, 60, 0, 7},
           RegionCase{"LabelledSeedGrowsNothing", 3, 0, 0, 60, 7, 0},
       }) {
    OneKeyMode = c.mode;
    OneKeyLow = c.low;
    OneKeyHigh = c.high;
    OneKeyRange = c.range;
    const int seed[3] = {c.seedX, 0, 0};
    const std::vector<std::uint8_t> region = OneKeyRegion(stored, labels, 10, 1, 1, seed, 1000);
    int count = 0;
    for (std::uint8_t r : region) count += r;
    EXPECT_EQ(count, c.expectCount) << c.name;
    EXPECT_EQ(region[7], 0) << c.name << ": a tissue is never taken";
  }
  const int outside[3] = {10, 0, 0};
  EXPECT_EQ(OneKeyRegion(stored, labels, 10, 1, 1, outside, 1000),
            std::vector<std::uint8_t>(10, 0));
  EXPECT_EQ(OneKeyRegion(stored, labels, 5, 1, 1, outside, 1000).size(), labels.size())
      << "a size that does not match the data grows nothing";
  OneKeyMode = savedMode;
  OneKeyLow = savedLow;
  OneKeyHigh = savedHigh;
  OneKeyRange = savedRange;
}

// ---- the range bar, driven like the dialog drives it ---------------------------------------

class BarWidget : public QWidget {
 public:
  BarWidget(SignMarkingTools& tools, FakeHost& host) : tools_(tools), host_(host) {
    setFixedSize(host.bar.cx, host.bar.cy);
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QImage image(width(), height(), QImage::Format_RGB32);
    platform::DrawDC dc(image);
    tools_.DrawRangeBar(dc);
    QPainter(this).drawImage(0, 0, image);
  }
  void mousePressEvent(QMouseEvent* e) override {
    tools_.OnRangeBarPress({int(e->position().x()), int(e->position().y())});
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    tools_.OnRangeBarMove({int(e->position().x()), int(e->position().y())},
                          (e->buttons() & Qt::LeftButton) != 0);
  }
  void mouseReleaseEvent(QMouseEvent*) override { tools_.OnRangeBarRelease(); }

 private:
  SignMarkingTools& tools_;
  FakeHost& host_;
};

void Move(QWidget* w, QPoint p) {
  // A move with the left button held, also outside the widget (the dialog passes every move).
  QMouseEvent e(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton,
                Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST_F(SignToolsTest, RangeBarIsALever) {
  MakeVolume(Phantom());
  tools_->Initialise();
  ThresholdBarShown = 1;
  BarWidget bar(*tools_, fake_);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  const int ih = tools_->IconHeight();
  const int h = fake_.bar.cy;
  auto centre = [&](int handle) {
    return QPoint(5, SignMarkingTools::HandleTop(handle, h, ih) + ih / 2);
  };
  struct Drag {
    const char* name;
    int handle;
    int dy;  // pointer movement, positive downwards
    float low, high;
  };
  for (const Drag d : {Drag{"UpperUp30", SignMarkingTools::kUpper, -30, -300, 4030},
                       Drag{"MiddleDown20", SignMarkingTools::kMiddle, 20, -320, 3980},
                       Drag{"LowerUp10", SignMarkingTools::kLower, -10, -290, 4000}}) {
    ThresholdLow = -300;
    ThresholdHigh = 4000;
    const QPoint start = centre(d.handle);
    QTest::mousePress(&bar, Qt::LeftButton, {}, start);
    EXPECT_EQ(tools_->DraggedHandle(), d.handle) << d.name;
    // In steps, as a hand moves.
    const int steps = 5;
    for (int k = 1; k <= steps; ++k) Move(&bar, start + QPoint(0, d.dy * k / steps));
    EXPECT_EQ(ThresholdLow, d.low) << d.name;
    EXPECT_EQ(ThresholdHigh, d.high) << d.name;
    EXPECT_EQ(fake_.texts[SignMarkingTools::kHighEdit], platform::Format("%.0f", d.high));
    EXPECT_EQ(fake_.texts[SignMarkingTools::kOneKeyLowEdit], platform::Format("%.0f", d.low));
    if (d.handle == SignMarkingTools::kUpper) {
      bar.repaint();
      const std::string dir = vx::test::ScreenshotDir();
      vx::test::GrabToPng(&bar, dir + "/sign_range_bar_dragging.png");
      tools_->RangeBarImage()
          .scaled(fake_.bar.cx * 8, fake_.bar.cy, Qt::IgnoreAspectRatio)
          .save(QString::fromStdString(dir + "/sign_range_bar_dragging_wide.png"));
    }
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, start + QPoint(0, d.dy));
    EXPECT_EQ(tools_->DraggedHandle(), SignMarkingTools::kNoHandle);
  }

  // Far outside the bar the drag stops; back inside it counts again from the last counted move.
  ThresholdLow = -300;
  ThresholdHigh = 4000;
  const QPoint start = centre(SignMarkingTools::kUpper);
  QTest::mousePress(&bar, Qt::LeftButton, {}, start);
  Move(&bar, QPoint(-201, start.y() - 10));
  Move(&bar, QPoint(fake_.bar.cx + 120, start.y() - 20));
  EXPECT_EQ(ThresholdHigh, 4000.0f) << "beyond 200 left or 120 right nothing changes";
  Move(&bar, QPoint(-200, start.y() - 5));
  EXPECT_EQ(ThresholdHigh, 4005.0f) << "200 left still drags";
  Move(&bar, QPoint(fake_.bar.cx + 119, start.y() - 8));
  EXPECT_EQ(ThresholdHigh, 4008.0f) << "119 right still drags";
  QTest::mouseRelease(&bar, Qt::LeftButton, {}, start);
  // A press between the handles or beside the bar takes no handle; a move then changes nothing.
  for (const QPoint p : {QPoint(5, 3), QPoint(5, h / 2 + ih)}) {
    QTest::mousePress(&bar, Qt::LeftButton, {}, p);
    EXPECT_EQ(tools_->DraggedHandle(), SignMarkingTools::kNoHandle);
    Move(&bar, p + QPoint(0, -40));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, p);
  }
  EXPECT_EQ(ThresholdHigh, 4008.0f);
  EXPECT_EQ(ThresholdLow, -300.0f);

  // The image: the dialog grey, the bar's track, three handles, one blit equal to the image.
  bar.repaint();
  const QImage& image = tools_->RangeBarImage();
  ASSERT_EQ(image.size(), QSize(fake_.bar.cx, fake_.bar.cy));
  EXPECT_EQ(image.pixel(0, 2) & 0xFFFFFF, 0x242424u);
  EXPECT_EQ(image.pixel(5, 2) & 0xFFFFFF, 0x323232u);
  for (int k = SignMarkingTools::kUpper; k <= SignMarkingTools::kLower; ++k)
    EXPECT_NE(image.pixel(5, centre(k).y() - 3) & 0xFFFFFF, 0x323232u) << "handle " << k;
  QImage target(fake_.bar.cx, fake_.bar.cy, QImage::Format_RGB32);
  target.fill(Qt::black);
  platform::DrawDC dc(target);
  tools_->DrawRangeBar(dc);
  EXPECT_EQ(target, image);
  const std::string dir = vx::test::ScreenshotDir();
  vx::test::GrabToPng(&bar, dir + "/sign_range_bar.png");
  image.scaled(fake_.bar.cx * 8, fake_.bar.cy, Qt::IgnoreAspectRatio)
      .save(QString::fromStdString(dir + "/sign_range_bar_wide.png"));
  // Hidden: only the grey.
  ThresholdBarShown = 0;
  bar.repaint();
  EXPECT_EQ(tools_->RangeBarImage().pixel(5, centre(1).y()) & 0xFFFFFF, 0x242424u);
}

}  // namespace
}  // namespace vx::tridex::test

// The index panel's list and threshold bar: their off-screen images, hit tests, clicks on the
// label tables, the colour choice, the band drag, and the index pass commands on a recording host.
#include "workstation/modes/index_panel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "platform/draw/color.h"
#include "platform/gui/filedialogs.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "workstation/render/global_defaults.h"
#include "workstation/render/transfer_function.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/views/view_display.h"

namespace vx::tridex {
namespace {

using platform::COLORREF;

struct Pass {
  int mode;
  bool hasRange;
  float range[2];
  int doIndex;
  int toIndex;
};

struct RecordingHost : IndexPanelHost {
  bool volume = true;
  std::int32_t offset = 1024;
  std::vector<Pass> passes;
  int renders = 0, invalidations = 0, notices = 0, editorShown = 0;
  bool HasVolume() override { return volume; }
  void RunIndexPass(int mode, const float* range) override {
    Pass p{mode, range != nullptr, {0, 0}, IndexFromValue, IndexToValue};
    if (range) p.range[0] = range[0], p.range[1] = range[1];
    passes.push_back(p);
  }
  void Render() override { ++renders; }
  void InvalidateAll() override { ++invalidations; }
  std::int32_t ValueOffset() override { return offset; }
  void NotifyIndexChanged() override { ++notices; }
  void ShowCurveEditor() override { ++editorShown; }
};

class IndexPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    InitIndexTables();
    CurrentIndexSlot = 0;
    ThresholdLow = -300.0f;
    ThresholdHigh = 4000.0f;
    IndexFromValue = IndexToValue = 0;
    list.SetClientSize(kListW, kListH);
    platform::SetColorResponder(nullptr);
  }
  void TearDown() override { platform::SetColorResponder(nullptr); }

  QRgb ListPixel(int x, int y) { return list.Image().pixel(x, y) & 0xFFFFFF; }

  static constexpr int kListW = 221;  // name column 120
  static constexpr int kListH = 242;  // rows of 20
  IndexList list;
  RecordingHost host;
};

TEST_F(IndexPanelTest, FirstPageAtStart) {
  EXPECT_EQ(list.RowHeight(), 20);
  EXPECT_EQ(list.NameWidth(), 120);
  QImage target(kListW, kListH, QImage::Format_RGB32);
  target.fill(Qt::white);
  {
    platform::DrawDC dc(target);
    list.DrawIndexList(dc);
  }
  // The target got the off-screen image in one copy.
  EXPECT_EQ(target.convertToFormat(QImage::Format_RGB32), list.Image());
  // Row 0 is current (70 grey), row 1 plain (50 grey); colour swatches of rows 1..7 and none for 0.
  EXPECT_EQ(ListPixel(150, 10), 0x464646u);
  EXPECT_EQ(ListPixel(150, 30), 0x323232u);
  const int swatchX = 80 + 120 + 10;
  EXPECT_EQ(ListPixel(swatchX, 10), 0x464646u);
  const std::uint32_t firstColours[] = {0x0000FF, 0xFFFF00, 0xFF0000, 0x00FF00,
                                        0xFF00FF, 0xFF80FF, 0xFF0080};
  for (int r = 1; r <= 7; ++r) EXPECT_EQ(ListPixel(swatchX, r * 20 + 10), firstColours[r - 1]) << r;
  // The grid: a black line between rows and at the column borders.
  EXPECT_EQ(ListPixel(150, 40), 0u);
  EXPECT_EQ(ListPixel(40, 35), 0u);
  QImage copy = list.Image();
  copy.save(QString::fromStdString(test::ScreenshotDir() + "index_list_start.png"));
}

TEST_F(IndexPanelTest, PagesStopAtBothEnds) {
  EXPECT_FALSE(list.PreviousPage());
  int pages = 0;
  while (list.NextPage()) ++pages;
  EXPECT_EQ(pages, 10);
  EXPECT_EQ(list.FirstRow(), 120);
  EXPECT_FALSE(list.NextPage());
  EXPECT_TRUE(list.PreviousPage());
  EXPECT_EQ(list.FirstRow(), 108);
}

TEST_F(IndexPanelTest, HitTestColumns) {
  struct Case {
    int x, y, row, part;
  } cases[] = {
      {5, 5, 0, IndexList::kName},       {25, 25, 1, IndexList::kLock},
      {45, 45, 2, IndexList::k3D},       {65, 65, 3, IndexList::k2D},
      {79, 85, 4, IndexList::k2D},       {80, 105, 5, IndexList::kName},
      {199, 125, 6, IndexList::kName},   {200, 145, 7, IndexList::kColour},
      {219, 165, 8, IndexList::kColour}, {220, 185, 9, IndexList::kName},
  };
  for (const Case& c : cases) {
    const IndexList::Hit hit = list.HitTestIndexList({c.x, c.y});
    EXPECT_EQ(hit.row, c.row) << c.x;
    EXPECT_EQ(hit.part, c.part) << c.x;
    EXPECT_EQ(list.LastHitPart(), c.part);
  }
}

TEST_F(IndexPanelTest, LeftClicksToggleTablesAndPickTheSlot) {
  int asked = 0;
  platform::SetColorResponder([&](COLORREF initial) -> std::optional<COLORREF> {
    ++asked;
    EXPECT_EQ(initial, platform::Rgb(0xFF, 0xFF, 0x00));  // row 2 in dialog form
    return platform::Rgb(0x12, 0x34, 0x56);
  });
  list.LeftClick({25, 25}, nullptr, host);  // lock of row 1
  EXPECT_EQ(IndexColorLockTable[1], 1);
  list.LeftClick({25, 25}, nullptr, host);
  EXPECT_EQ(IndexColorLockTable[1], 0);
  list.LeftClick({45, 45}, nullptr, host);  // 3D of row 2
  EXPECT_EQ(IndexSlotEnabled[2], 0);
  list.LeftClick({65, 5}, nullptr, host);  // 2D of row 0 toggles too
  EXPECT_EQ(IndexSlotAuxFlag[0], 0);
  list.LeftClick({150, 65}, nullptr, host);  // name of row 3
  EXPECT_EQ(CurrentIndexSlot, 3);
  list.LeftClick({210, 45}, nullptr, host);  // colour of row 2
  EXPECT_EQ(IndexColorTable[2], 0x123456u);
  list.LeftClick({210, 5}, nullptr, host);  // colour of row 0: no dialog
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(host.notices, 7);

  // The empty rows of the last page change nothing but still notify.
  while (list.NextPage()) {
  }
  const auto locks = IndexColorLockTable;
  EXPECT_FALSE(list.LeftClick({25, 8 * 20 + 5}, nullptr, host));  // row 128
  EXPECT_EQ(IndexColorLockTable, locks);
  EXPECT_EQ(host.notices, 8);
}

TEST_F(IndexPanelTest, CancelledColourKeepsIt) {
  platform::SetColorResponder([](COLORREF) { return std::optional<COLORREF>(); });
  list.LeftClick({210, 25}, nullptr, host);
  EXPECT_EQ(IndexColorTable[1], 0x0000FFu);
}

TEST_F(IndexPanelTest, RightClicks) {
  list.RightClick({45, 105}, nullptr, host);  // 3D of row 5: current and the editor
  EXPECT_EQ(CurrentIndexSlot, 5);
  EXPECT_EQ(host.editorShown, 1);
  list.RightClick({25, 25}, nullptr, host);
  EXPECT_EQ(IndexColorLockTable[1], 1);
  list.RightClick({65, 25}, nullptr, host);   // 2D: nothing
  list.RightClick({150, 25}, nullptr, host);  // name: nothing
  EXPECT_EQ(IndexSlotAuxFlag[1], 1);
  EXPECT_EQ(CurrentIndexSlot, 5);
  EXPECT_EQ(host.notices, 4);
}

TEST_F(IndexPanelTest, LockedRowsAreDarkAndDrawnAfterAClick) {
  list.LeftClick({25, 45}, nullptr, host);
  QImage target(kListW, kListH, QImage::Format_RGB32);
  platform::DrawDC dc(target);
  list.DrawIndexList(dc);
  EXPECT_EQ(ListPixel(150, 50), 0x282828u);
}

class ThresholdBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    ThresholdLow = -300.0f;
    ThresholdHigh = 4000.0f;
    bar.SetClientSize(20, 500);
  }
  ThresholdBar bar;
};

TEST_F(ThresholdBarTest, RowsAndValues) {
  // y(v) = (int)((1 - (v + 2000) / 5001) * 500 + 0.5), limited to 0..500.
  for (float v : {-2000.0f, -300.0f, 0.0f, 1234.0f, 3000.0f, 4000.0f, -5000.0f}) {
    const int want = std::clamp(int((1.0f - (v + 2000.0f) / 5001.0f) * 500.0f + 0.5f), 0, 500);
    EXPECT_EQ(bar.RowOf(v), want) << v;
  }
  EXPECT_FLOAT_EQ(bar.ValueOf(500), -2000.0f);
  EXPECT_FLOAT_EQ(bar.ValueOf(0), 3001.0f);
}

TEST_F(ThresholdBarTest, BandIsDrawnBetweenTheRows) {
  ThresholdLow = 0.0f;
  ThresholdHigh = 1000.0f;
  QImage target(20, 500, QImage::Format_RGB32);
  {
    platform::DrawDC dc(target);
    bar.DrawThresholdBar(dc);
  }
  const int high = bar.RowOf(1000.0f), low = bar.RowOf(0.0f);
  EXPECT_EQ(bar.HighRow(), high);
  for (int y : {0, high - 1, high, low - 1, low, 499}) {
    const bool in = y >= high && y < low;
    EXPECT_EQ(target.pixel(10, y) & 0xFFFFFF, in ? 0x1E8A89u : 0x323232u) << y;
  }
}

TEST_F(ThresholdBarTest, PressZonesAndDrags) {
  ThresholdLow = 0.0f;
  ThresholdHigh = 1000.0f;
  QImage target(20, 500, QImage::Format_RGB32);
  platform::DrawDC dc(target);
  bar.DrawThresholdBar(dc);
  const int high = bar.HighRow(), low = bar.LowRow();

  // Within 2 pixels of the high row: a high-bound drag.
  bar.Press(high + 2);
  EXPECT_EQ(bar.DragMode(), ThresholdBar::kHigh);
  bar.ApplyThresholdDrag(high - 50);
  EXPECT_FLOAT_EQ(ThresholdHigh, bar.ValueOf(high - 50));
  EXPECT_FLOAT_EQ(ThresholdLow, 0.0f);

  // A high-bound drag below the low row turns into a low-bound drag.
  bar.Press(bar.RowOf(ThresholdHigh));
  bar.ApplyThresholdDrag(low + 40);
  EXPECT_EQ(bar.DragMode(), ThresholdBar::kLow);
  EXPECT_FLOAT_EQ(ThresholdLow, bar.ValueOf(low + 40));
  EXPECT_LE(ThresholdLow, ThresholdHigh);

  // Inside the band: both move by the same amount.
  bar.DrawThresholdBar(dc);
  const float width = ThresholdHigh - ThresholdLow;
  const int mid = (bar.HighRow() + bar.LowRow()) / 2;
  bar.Press(mid);
  EXPECT_EQ(bar.DragMode(), ThresholdBar::kBand);
  const float lowBefore = ThresholdLow;
  bar.ApplyThresholdDrag(mid - 30);
  EXPECT_NEAR(ThresholdHigh - ThresholdLow, width, 0.01f);
  EXPECT_NEAR(ThresholdLow - lowBefore, bar.ValueOf(mid - 30) - bar.ValueOf(mid), 0.01f);

  // Outside the band and away from its rows: nothing but the outside pushes.
  bar.DrawThresholdBar(dc);
  bar.Press(bar.LowRow() + 100);
  EXPECT_EQ(bar.DragMode(), ThresholdBar::kLow);  // below low: the low bound follows
}

TEST_F(IndexPanelTest, PassCommands) {
  struct GrowCase {
    const char* text;
    bool grow;
    int passes;
  } cases[] = {{"3", true, 3},  {"2", false, 2},   {"0", true, 0},
               {"-4", true, 0}, {"abc", false, 0}, {"", true, 0}};
  for (const GrowCase& c : cases) {
    RecordingHost h;
    EXPECT_EQ(RunGrowPasses(h, c.text, c.grow), c.passes) << c.text;
    ASSERT_EQ(int(h.passes.size()), c.passes) << c.text;
    for (const Pass& p : h.passes) EXPECT_EQ(p.mode, c.grow ? 21 : 22);
    EXPECT_EQ(h.renders, 1);
  }

  // Remove range: the typed values, ordered, as texture values.
  RemoveRange(host, "500", "-200");
  ASSERT_EQ(host.passes.size(), 1u);
  EXPECT_EQ(host.passes[0].mode, 23);
  EXPECT_FLOAT_EQ(host.passes[0].range[0], (1024.0f - 200.0f) / 65536.0f);
  EXPECT_FLOAT_EQ(host.passes[0].range[1], (1024.0f + 500.0f) / 65536.0f);

  // The undo relabels 7 to 4 and leaves both values at 0, also after an armed cut.
  ArmIndexCut();
  EXPECT_EQ(IndexCutMode, 1);
  EXPECT_EQ(IndexFromValue, 4);
  EXPECT_EQ(IndexToValue, 7);
  UndoIndexCut(host);
  ASSERT_EQ(host.passes.size(), 2u);
  EXPECT_EQ(host.passes[1].mode, 25);
  EXPECT_EQ(host.passes[1].doIndex, 7);
  EXPECT_EQ(host.passes[1].toIndex, 4);
  EXPECT_EQ(IndexFromValue, 0);
  EXPECT_EQ(IndexToValue, 0);
  IndexCutMode = 0;

  ClearIndex(host);
  EXPECT_EQ(host.passes.back().mode, 20);

  // Without a volume nothing runs.
  RecordingHost none;
  none.volume = false;
  RunGrowPasses(none, "2", true);
  RemoveRange(none, "1", "2");
  UndoIndexCut(none);
  ClearIndex(none);
  SetThresholdShown(none, false);
  EXPECT_TRUE(none.passes.empty());
  EXPECT_EQ(none.renders, 0);
  EXPECT_EQ(ThresholdDisplayMode, 0);
  SetThresholdShown(host, true);
  EXPECT_EQ(ThresholdDisplayMode, 2);
}

TEST_F(IndexPanelTest, SkinLayerNamesInTheList) {
  NameSkinLayerValues();
  EXPECT_EQ(IndexNameTable[0], "整体数据");
  EXPECT_EQ(IndexNameTable[1], "表皮");
  EXPECT_EQ(IndexNameTable[4], "皮内");
  EXPECT_EQ(IndexNameTable[7], "皮内切除");
  EXPECT_EQ(IndexNameTable[8], "no name");
  list.LeftClick({150, 85}, nullptr, host);  // row 4 current
  list.LeftClick({25, 65}, nullptr, host);   // row 3 locked
  list.LeftClick({45, 45}, nullptr, host);   // row 2 not in 3D
  QImage target(kListW, kListH, QImage::Format_RGB32);
  {
    platform::DrawDC dc(target);
    list.DrawIndexList(dc);
  }
  EXPECT_EQ(ListPixel(150, 90), 0x464646u);  // current row
  EXPECT_EQ(ListPixel(150, 70), 0x282828u);  // locked row
  // The name is drawn in the row's text colour somewhere in its cell.
  bool cyan = false;
  for (int y = 82; y < 100 && !cyan; ++y)
    for (int x = 84; x < 140; ++x)
      if ((ListPixel(x, y) & 0xFFFFFF) == 0x47ECECu) cyan = true;
  EXPECT_TRUE(cyan);
  QImage copy = list.Image();
  copy.save(QString::fromStdString(test::ScreenshotDir() + "index_list_skin_layers.png"));

  ThresholdBar bar;
  bar.SetClientSize(16, kListH);
  QImage barImage(16, kListH, QImage::Format_RGB32);
  {
    platform::DrawDC dc(barImage);
    bar.DrawThresholdBar(dc);
  }
  bar.Image()
      .scaled(64, kListH)
      .save(QString::fromStdString(test::ScreenshotDir() + "threshold_bar_start.png"));
}

TEST(IndexPanelFormat, Bounds) {
  EXPECT_EQ(FormatBound(-300.0f), "-300");
  EXPECT_EQ(FormatBound(4000.4f), "4000");
  EXPECT_EQ(FormatBound(12.5f), "12");  // "%.0f" rounds half to even
}

}  // namespace
}  // namespace vx::tridex

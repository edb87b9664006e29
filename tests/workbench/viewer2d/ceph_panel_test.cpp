// The cephalometric panel on its own (offscreen): its buttons, the landmark list with positions,
// rows picked by clicks, scrolling by the wheel, the result table filled by the script (run once
// per "计算"), a missing or failing script, and the viewer's side of its actions. The viewer is
// stood in for by a window that hands WM_CEPH_ACTION back to the panel, as the viewer does.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include <QTest>

#include "resources/init.h"
#include "shared/skinned_controls.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/viewer2d/label_test_util.h"
#include "workbench/messages.h"
#include "workbench/viewer2d/ceph_panel.h"
#include "workbench/viewer2d/ceph_reference.h"
#include "workbench/viewer2d/label_head.h"

namespace vx {
namespace {

using D = CHeadCastMeasureDialog;

// Joins a panel, a label manager and a recording window in the way the viewer does. A click enters
// through the manager, the label notifies the window, and the window's reaction passes the action
// to the panel, which then moves the selected row and the current landmark on.
class PanelTest : public testing::Test {
 protected:
  void SetUp() override {
    test::App();
    InitResources();
    // The placing flag is static and outlives the panel. Several tests end while placing is still
    // on, so it is reset before the next panel is made.
    D::SetPlacingFlag(0);
    panel_ = std::make_unique<D>();
    panel_->Create();
    // The reaction reaches the panel through the member pointer, so no action may arrive once the
    // panel has been released.
    viewer_.react = [this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
      if (msg == WM_CEPH_ACTION) panel_->OnViewerAction(w, l);
    };
    panel_->SetViewer(&viewer_, &labels_, [] { return 0.1f; });
    panel_->SetScriptPath(VX_HEADCAST_SCRIPT);
    panel_->ShowWindow(true);
    // Waiting for exposure gives the controls their real sizes, which the painting and scrolling
    // checks rely on. A fatal failure in SetUp() keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
    context_.window = &viewer_;
  }
  // The panel goes first because it was given pointers to the viewer window and the label manager.
  void TearDown() override { panel_.reset(); }

  void Press(int id) { panel_->SendCommand(id, platform::BN_CLICKED); }
  // Looked up anew on each call, since clearing or starting a new measure replaces the label. The
  // result is null when the panel has none.
  LabelHeadCastMeasure* Label() const {
    return dynamic_cast<LabelHeadCastMeasure*>(panel_->GetLandmarkLabel());
  }
  // A click in the viewer at an image point (the view shows the image one to one).
  void ClickImage(int x, int y) {
    labels_.OnLButtonDown(context_, kMouseLeftButton, {x, y});
    labels_.OnLButtonUp(context_, 0, {x, y});
  }
  // Non-background pixels of the painted area in a rectangle.
  int Ink(const platform::Rect& r) const {
    // Reads the picture as last painted, so PaintPanel() has to run first when the content has
    // changed. The outermost pixel on each side is left out, and the mask removes alpha before the
    // comparison with the background.
    const QImage& image = panel_->Painted();
    int n = 0;
    for (int y = std::max(1, r.top); y < std::min(image.height() - 1, r.bottom); ++y)
      for (int x = std::max(1, r.left); x < std::min(image.width() - 1, r.right); ++x)
        n += (image.pixel(x, y) & 0xFFFFFF) != 0x282828 ? 1 : 0;
    return n;
  }
  // Ink in the position column of the rows from `first` on (inside the rows, clear of the
  // dotted frame of the selected row).
  int PositionInk(int first) const {
    int n = 0;
    // Rows scrolled out of the picture contribute nothing, because their rectangle is clamped to
    // an empty range in Ink().
    for (int row = first; row < 61; ++row) n += Ink({44, RowTop(row) + 5, 140, RowTop(row) + 14});
    return n;
  }
  int RowTop(int row) const {
    // The scroll offset is zero or negative, so adding it moves the rows up.
    return panel_->ListScroll() + D::kHeaderHeight + D::kRowHeight * row;
  }
  int AreaHeight() const { return panel_->Item(D::kPaintArea)->height(); }
  std::string Script(const std::string& text) {
    const std::string path = dir_.Path() + "tweed.lua";
    // The temporary stream is closed at the end of this statement, so the script is completely
    // written before its path is returned. A second call overwrites the first script.
    std::ofstream(path) << text;
    return path;
  }

  test::RecordingWindow viewer_;
  LabelManager labels_;
  std::unique_ptr<D> panel_;
  ViewContext context_;
  test::TempDir dir_{"vx_ceph_panel_"};
};

TEST_F(PanelTest, StartsWithTheLandmarkListAndNoPositions) {
  EXPECT_EQ(panel_->Mode(), D::kModeList);
  EXPECT_EQ(panel_->LabelId(), -1);
  EXPECT_TRUE(panel_->ResultsStale());
  EXPECT_EQ(panel_->SelectedRow(), -1);
  EXPECT_EQ(panel_->GetLandmarkLabel(), nullptr);
  panel_->PaintPanel();
  EXPECT_EQ(panel_->Painted().size(), panel_->Item(D::kPaintArea)->size());
  // Abbreviations and names are written, the position column stays empty.
  EXPECT_GT(Ink({2, 20, 40, 300}), 100);
  EXPECT_GT(Ink({146, 20, 280, 300}), 100);
  EXPECT_EQ(PositionInk(0), 0);
  // The panel's buttons carry their tooltips.
  EXPECT_EQ(panel_->Button(D::kPlace)->TipText(), "增加关键点");
  EXPECT_EQ(panel_->Button(D::kShowList)->TipText(), "显示关键点位置");
  EXPECT_EQ(panel_->Button(D::kCompute)->TipText(), "显示结果");
  EXPECT_EQ(panel_->Button(D::kClear)->TipText(), "删除当前测量");
  // The button is hidden, yet its command still works: Press() sends the command directly and
  // needs no visible control.
  EXPECT_FALSE(panel_->Item(D::kNewMeasure)->isVisible());
}

TEST_F(PanelTest, PlacingStartsAtRowZeroAndFollowsTheClicks) {
  Press(D::kPlace);
  LabelHeadCastMeasure* label = Label();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(labels_.Current(), label);
  EXPECT_EQ(panel_->LabelId(), label->GetId());
  EXPECT_EQ(label->PlacementMode(), LabelHeadCastMeasure::kModeLandmarks);
  EXPECT_EQ(label->CurrentLandmark(), 0);
  EXPECT_EQ(panel_->SelectedRow(), 0);
  EXPECT_EQ(D::PlacingFlag(), 1);
  EXPECT_EQ(panel_->Button(D::kPlace)->GetCheck(), 1);

  // Selecting the tool may have sent notices of its own; from here on the count covers the two
  // clicks.
  viewer_.notices.clear();
  ClickImage(30, 40);
  ClickImage(50, 60);
  EXPECT_EQ(panel_->SelectedRow(), 2);
  EXPECT_EQ(label->CurrentLandmark(), 2);
  // A click sends more than one action, but the panel asks for a single redraw per click.
  EXPECT_EQ(viewer_.Count(WM_VIEWER_REDRAW), 2);
  Point3 p;
  // The lookup goes from abbreviation to row to point: "S" is row 1 and the second click gave it
  // point 1. The failure codes match those of the label: -1 for an unknown abbreviation, with case
  // taken into account, and -2 for a known landmark without a point.
  EXPECT_EQ(panel_->LookupLandmarkPoint("S", &p), 1);
  EXPECT_EQ(p.x, 50.0f);
  EXPECT_EQ(panel_->LookupLandmarkPoint("s", &p), -1);
  EXPECT_EQ(panel_->LookupLandmarkPoint("Po", &p), -2);
  // The list shows the two positions in rows 0 and 1 only.
  panel_->PaintPanel();
  EXPECT_GT(Ink({44, RowTop(0) + 3, 140, RowTop(0) + 14}), 20);
  EXPECT_GT(Ink({44, RowTop(1) + 3, 140, RowTop(1) + 14}), 20);
  EXPECT_EQ(PositionInk(2), 0);

  // A right release ends it; the button shows released.
  labels_.OnRButtonUp(context_, 0, {0, 0});
  EXPECT_EQ(D::PlacingFlag(), 0);
  EXPECT_EQ(panel_->Button(D::kPlace)->GetCheck(), 0);
  EXPECT_EQ(labels_.Current(), nullptr);
  EXPECT_EQ(label->State(), LabelBase::kStateFinished);

  // 点位 again takes the finished label back and starts over at row 0.
  Press(D::kPlace);
  EXPECT_EQ(labels_.Current(), label);
  EXPECT_EQ(label->CurrentLandmark(), 0);
  EXPECT_EQ(label->State(), LabelBase::kStateCreating);
}

TEST_F(PanelTest, ClicksInTheListPickRowsAndTheHeaderPicksNone) {
  Press(D::kPlace);
  // Below the header the row is (y - 20) / 16 rounded down: 35 gives 15 / 16 = 0, 36 gives 16 / 16
  // = 1, and 135 gives 115 / 16 = 7. A y of 20 still counts as header. The repeated header clicks
  // show that a selection is taken back to -1 in the label too.
  const struct {
    int y;
    int row;
  } cases[] = {{5, -1}, {20, -1}, {21, 0}, {35, 0}, {36, 1}, {20 + 16 * 7 + 3, 7}, {0, -1}};
  for (const auto& c : cases) {
    QTest::mouseClick(panel_->Item(D::kPaintArea), Qt::LeftButton, {}, QPoint(30, c.y));
    EXPECT_EQ(panel_->SelectedRow(), c.row) << c.y;
    EXPECT_EQ(Label()->CurrentLandmark(), c.row) << c.y;
  }
  // The next landmark placed goes to the picked row.
  panel_->ClickArea(20 + 16 * 12 + 4);
  ClickImage(10, 10);
  // Row 12 is filled first, so its point has index 0. The row says which landmark is meant, the
  // index only the order of storing.
  EXPECT_EQ(Label()->GetLandmarkPoint(12, nullptr), 0);
  EXPECT_EQ(panel_->SelectedRow(), 13);
}

TEST_F(PanelTest, TheWheelScrollsTheListRowByRowWithinItsLength) {
  const int h = AreaHeight();
  // The scrollable length is 63 row heights, two more than the 61 landmark rows.
  const int content = D::kRowHeight * 63;
  ASSERT_GT(content, h);
  panel_->OnWheel(120);
  EXPECT_EQ(panel_->ListScroll(), 0);
  panel_->OnWheel(-120);
  EXPECT_EQ(panel_->ListScroll(), -16);
  // A hundred notches of one row each exceed the 63 rows, so the offset must stop where the end of
  // the list meets the bottom of the area.
  for (int i = 0; i < 100; ++i) panel_->OnWheel(-120);
  EXPECT_EQ(panel_->ListScroll(), -(content - h));
  panel_->OnWheel(120);
  // One notch back from the end. The min() covers an area so tall that less than one row can be
  // scrolled, where the offset stops at 0.
  EXPECT_EQ(panel_->ListScroll(), std::min(0, -(content - h) + 16));
  for (int i = 0; i < 100; ++i) panel_->OnWheel(120);
  EXPECT_EQ(panel_->ListScroll(), 0);
  // The result table is shorter than the area: it does not scroll.
  Press(D::kCompute);
  panel_->OnWheel(-120);
  EXPECT_EQ(panel_->ResultScroll(), 0);
}

TEST_F(PanelTest, ComputeRunsTheScriptOnceForEveryPress) {
  Press(D::kPlace);
  // Only landmarks 0 to 4 get points. The script still runs through and fills its 15 rows without
  // a message, so absent landmarks are not an error.
  for (int i = 0; i < 5; ++i) ClickImage(10 + 20 * i, 10 + 7 * i);
  Press(D::kCompute);
  EXPECT_EQ(panel_->Mode(), D::kModeResults);
  EXPECT_EQ(panel_->Button(D::kCompute)->GetCheck(), 1);
  EXPECT_EQ(panel_->Button(D::kShowList)->GetCheck(), 0);
  EXPECT_EQ(panel_->ScriptRuns(), 1);
  EXPECT_FALSE(panel_->ResultsStale());
  EXPECT_EQ(panel_->Results().size(), 15u);
  EXPECT_TRUE(panel_->RunMessage().empty());
  // Painting shows the stored results and must not start the script; otherwise each repaint would
  // compute again.
  panel_->PaintPanel();
  panel_->PaintPanel();
  EXPECT_EQ(panel_->ScriptRuns(), 1);
  // Pressing the button while the results are already showing runs the script again, which is how
  // changed landmarks get into the table.
  Press(D::kCompute);
  EXPECT_EQ(panel_->ScriptRuns(), 2);
  Press(D::kShowList);
  EXPECT_EQ(panel_->Mode(), D::kModeList);
  EXPECT_EQ(panel_->Button(D::kShowList)->GetCheck(), 1);
  EXPECT_EQ(panel_->ScriptRuns(), 2);
}

TEST_F(PanelTest, ResultRowsHighlightTheirMeasure) {
  Press(D::kPlace);
  // Thirty different positions fill landmarks 0 to 29 in order.
  for (int i = 0; i < 30; ++i) ClickImage(10 + 5 * i, 10 + 3 * i);
  Press(D::kCompute);
  viewer_.notices.clear();
  // y = 89 gives (89 - 20) / 16 = 4, and the result row number is used as the measure slot to
  // highlight.
  panel_->ClickArea(20 + 16 * 4 + 5);
  EXPECT_EQ(Label()->GetHighlightedMeasure(), 4);
  EXPECT_EQ(viewer_.Count(WM_VIEWER_REDRAW), 1);
  panel_->ClickArea(20 + 16 * 4 + 9);  // the same row: nothing to redraw
  EXPECT_EQ(viewer_.Count(WM_VIEWER_REDRAW), 1);
  // A click in the header removes the highlight. That is a change, so it asks for a second redraw.
  panel_->ClickArea(4);
  EXPECT_EQ(Label()->GetHighlightedMeasure(), -1);
  EXPECT_EQ(viewer_.Count(WM_VIEWER_REDRAW), 2);
}

TEST_F(PanelTest, AMissingScriptIsSaidAndTheResultsStayStale) {
  Press(D::kPlace);
  // Nothing has been written at this path inside the temporary directory, so the file cannot be
  // found.
  panel_->SetScriptPath(dir_.Path() + "Script/HeadCast/tweed.lua");
  Press(D::kCompute);
  EXPECT_TRUE(panel_->ResultsStale());
  EXPECT_TRUE(panel_->Results().empty());
  EXPECT_NE(panel_->RunMessage().find("未找到分析脚本"), std::string::npos);
  panel_->PaintPanel();
  const QImage& image = panel_->Painted();
  // Counts strongly red pixels in the painted area to prove that the message is shown to the user
  // and not just stored.
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      red += qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 160;
  EXPECT_GT(red, 20);
}

TEST_F(PanelTest, AFailingScriptIsSaidWithLuaTextAndKeepsTheDrawings) {
  Press(D::kPlace);
  for (int i = 0; i < 30; ++i) ClickImage(10 + 5 * i, 10 + 3 * i);
  Press(D::kCompute);
  ASSERT_EQ(Label()->MeasureSlotCount(), 14);
  // The script asks for one length and then raises an error on its third line, which is where the
  // 3 in the expected message comes from.
  panel_->SetScriptPath(
      Script("function vxHeadImageMeasure()\n  vxGetLength2('N', 'S')\n"
             "  error('no norms for this population')\nend\n"));
  Press(D::kCompute);
  EXPECT_NE(panel_->RunMessage().find("no norms for this population"), std::string::npos);
  EXPECT_NE(panel_->RunMessage().find("tweed.lua:3:"), std::string::npos);
  EXPECT_TRUE(panel_->Results().empty());
  // A script that ran and failed still counts as run, so the results are not stale. When the file
  // cannot be found they stay stale.
  EXPECT_FALSE(panel_->ResultsStale());
  EXPECT_EQ(Label()->MeasureSlotCount(), 14);
  // Slot 0 still has the four indices of the good run. The length requested before the error would
  // have left two, so a failed run must not replace drawings one by one as it goes.
  EXPECT_EQ(Label()->MeasureDrawing(0)->LandmarkIndices().size(), 4u);
}

TEST_F(PanelTest, ClearThenPlaceStartsANewLabelAtRowZero) {
  Press(D::kPlace);
  ClickImage(10, 10);
  const std::int32_t first = panel_->LabelId();
  Press(D::kClear);
  EXPECT_EQ(labels_.FindLabel(first), nullptr);
  // The panel keeps the old number, but the manager no longer knows it, so GetLandmarkLabel()
  // gives null. The panel finds its label by number and holds no pointer that could outlive it.
  EXPECT_EQ(panel_->LabelId(), first);
  EXPECT_EQ(panel_->GetLandmarkLabel(), nullptr);
  EXPECT_EQ(PositionInk(0), 0);
  Press(D::kPlace);
  ASSERT_NE(Label(), nullptr);
  EXPECT_NE(panel_->LabelId(), first);
  EXPECT_EQ(Label()->CurrentLandmark(), 0);
  EXPECT_EQ(panel_->SelectedRow(), 0);
  // The new label starts without points: the position placed before clearing is not carried over.
  EXPECT_EQ(Label()->GetLandmarkPoint(0, nullptr), -2);
}

TEST_F(PanelTest, NewMeasureMakesAFrameModeLabelAndAToolSwitchFinishesPlacing) {
  Press(D::kPlace);
  ClickImage(10, 10);
  const std::int32_t first = panel_->LabelId();
  Press(D::kNewMeasure);
  ASSERT_NE(Label(), nullptr);
  EXPECT_NE(panel_->LabelId(), first);
  // The previous label is removed from the manager, not left beside the new one, so the panel has
  // one landmark label at a time.
  EXPECT_EQ(labels_.FindLabel(first), nullptr);
  EXPECT_EQ(Label()->PlacementMode(), LabelHeadCastMeasure::kModeFrame);
  EXPECT_EQ(labels_.Current(), Label());

  Press(D::kPlace);
  ClickImage(40, 40);
  // Changed after the click on purpose: the label took its frame at the press, and finishing has
  // to replace it with the frame of the context passed in.
  context_.frameIndex = 2;
  panel_->FinishPlacing(context_);
  EXPECT_EQ(Label()->State(), LabelBase::kStateFinished);
  EXPECT_EQ(Label()->GetFrameIndex(), 2);  // finished on the shown frame
  EXPECT_EQ(labels_.Current(), nullptr);
  EXPECT_EQ(D::PlacingFlag(), 0);
}

TEST_F(PanelTest, Screenshots) {
  Press(D::kPlace);
  BuildCephReferenceOutline();
  const CephReferenceOutline& outline = CephOutline();
  for (int i = 0; i < 20; ++i) {
    const int v = outline.landmarkVertex[static_cast<std::size_t>(i)];
    // Landmarks without a vertex get a fixed position instead. Rows 1 and 4 both receive (893,
    // 558) and so share one stored point.
    const CephVertex p =
        v >= 0 ? outline.vertices[static_cast<std::size_t>(v)] : CephVertex{893, 558};
    // Shifts the reference outline towards the image origin: its x range 809 to 1195 becomes 109
    // to 495, and its y range 466 to 938 becomes 66 to 538.
    ClickImage(p.x - 700, p.y - 400);
  }
  panel_->PaintPanel();
  test::Pump(50);
  EXPECT_TRUE(test::GrabToPng(panel_.get(), test::ScreenshotDir() + "ceph_panel_list.png"));
  // Placing goes on at row 20, where the first loop stopped, so loop counter and current row stay
  // in step. It ends at 56 and leaves the four plane rows 57 to 60 without points.
  for (int i = 20; i < 57; ++i) {
    const int v = outline.landmarkVertex[static_cast<std::size_t>(i)];
    const CephVertex p =
        v >= 0 ? outline.vertices[static_cast<std::size_t>(v)] : CephVertex{900 + i, 700};
    ClickImage(p.x - 700, p.y - 400);
  }
  Press(D::kCompute);
  // y = 57 gives (57 - 20) / 16 = 2, so the picture shows result row 2 highlighted.
  panel_->ClickArea(20 + 16 * 2 + 5);
  test::Pump(50);
  EXPECT_TRUE(test::GrabToPng(panel_.get(), test::ScreenshotDir() + "ceph_panel_results.png"));
  // This script prints one result before it fails on adding to nil, so the picture shows the panel
  // after an error that comes late in the run.
  panel_->SetScriptPath(Script(
      "function vxHeadImageMeasure()\n  vxPrintResult('SNA', '82', vxGetAngle3('S', 'N', 'A'))\n"
      "  local broken = nil + 1\nend\n"));
  Press(D::kCompute);
  test::Pump(50);
  EXPECT_TRUE(test::GrabToPng(panel_.get(), test::ScreenshotDir() + "ceph_panel_error.png"));
}

}  // namespace
}  // namespace vx

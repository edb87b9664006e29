// The curve editor driven like a user under X: pointer drags, wheel, the edit box and its
// buttons, the colour chooser (answered by a responder), binding to a view, files.
#include "workstation/shell/curve_editor_dialog.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/gui/filedialogs.h"
#include "platform/gui/msgbox.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/shell/curve_fixture.h"
#include "workstation/messages.h"

namespace vx::tridex {
namespace {

using test::CurveTestHost;
using test::CurveTestView;
using test::RecordingOwner;

// Drives the curve dialog with synthetic mouse, wheel and button events and checks the curves it
// edits in place. The dialog starts on the host's default curves, seven points each, and
// LoadFromWindow switches it to a view's own curves. Clicking a marker sets the pressed item and
// fills the edit box, and the buttons then act on that item and text. The owner counts redraw
// messages, which shows which actions report a change. Tests that alter a curve or the axis
// directly call Redraw before reading marker positions, since those come from the last drawing.
class CurveEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::test::App();
    dialog = new CVrColorDialog;
    dialog->SetOwnerWindow(&owner);
    dialog->AttachDisplayParams(&host.params);
    dialog->SetRenderHost(&host);
    dialog->resize(960, 660);
    dialog->show();
    // Under X showing a window is asynchronous; events and drawing wait until it is exposed. If
    // this fails, TearDown still runs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    dialog->Redraw();
  }
  void TearDown() override {
    // The dialog was given the addresses of host and owner, so it goes before the fixture destroys
    // them.
    delete dialog;
    // The responders capture locals of the test body by reference. Those are gone by now, so a
    // responder left installed would reach dead variables in the next test.
    platform::SetColorResponder({});
    platform::SetOpenFilesResponder({});
    platform::SetSaveFileResponder({});
  }

  // Events go to the dialog widget, so canvas positions have to be shifted into its coordinates
  // first.
  QPoint At(platform::Point canvasPoint) const {
    const platform::Point p = dialog->CanvasToDialog(canvasPoint);
    return {p.x, p.y};
  }
  void Click(platform::Point canvasPoint, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(dialog, button, {}, At(canvasPoint));
  }
  // The pointer position is fixed: the wheel acts on what an earlier click selected, not on what
  // lies under it. A delta of 120 is one notch of an ordinary wheel, carried in the angle delta;
  // the pixel delta stays empty.
  void Wheel(int delta) {
    const QPoint pos = At({400, 100});
    QWheelEvent e(pos, dialog->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(dialog, &e);
  }
  void Button(int id) { QTest::mouseClick(dialog->Item(id), Qt::LeftButton); }
  void SetEdit(const std::string& text) { dialog->SetItemText(CVrColorDialog::kEdit, text); }
  std::string Edit() const { return dialog->GetItemText(CVrColorDialog::kEdit); }
  const CurveCanvas& Canvas() const { return dialog->Canvas(); }
  int Notified() const { return owner.Count(WM_REDRAW_ALL); }
  ColorTransferFunction& DefaultColour() { return host.params.defaultColor; }
  OpacityTransferFunction& DefaultOpacity() { return host.params.defaultOpacity; }

  CurveTestHost host;
  RecordingOwner owner;
  CVrColorDialog* dialog = nullptr;
};

// A point of marker i that no earlier marker holds (markers of points 1 HU apart overlap, and
// the first one in point order wins).
platform::Point OnlyOn(const std::vector<platform::Rect>& markers, int i) {
  // Scans from the top row, right to left, so the part sticking out beside an earlier,
  // lower-valued marker is found soon. If earlier markers cover this one completely, or its
  // rectangle is empty, the centre is returned, and the callers' checks of the pressed item show
  // whether that hit.
  const platform::Rect r = markers[std::size_t(i)];
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.right - 1; x >= r.left; --x) {
      bool earlier = false;
      for (int k = 0; k < i; ++k) earlier = earlier || markers[std::size_t(k)].Contains({x, y});
      if (!earlier) return {x, y};
    }
  return r.Center();
}

bool SameCurve(const ColorTransferFunction& a, const ColorTransferFunction& b) {
  // Only the first count points are compared; whatever the arrays hold beyond them does not
  // matter. Values are compared exactly, because the callers ask whether a curve was left alone or
  // copied, not whether it is close.
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i) {
    const ColorPoint &p = a.points[i], &q = b.points[i];
    if (p.x != q.x || p.red != q.red || p.green != q.green || p.blue != q.blue ||
        p.midpoint != q.midpoint || p.sharpness != q.sharpness)
      return false;
  }
  return true;
}

bool SameCurve(const OpacityTransferFunction& a, const OpacityTransferFunction& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i) {
    const OpacityPoint &p = a.points[i], &q = b.points[i];
    if (p.x != q.x || p.y != q.y || p.midpoint != q.midpoint || p.sharpness != q.sharpness)
      return false;
  }
  return true;
}

TEST_F(CurveEditorTest, LeftDragMovesAnOpacityPointAndSetsItsOpacity) {
  CurveTestView* view = host.AddVrView();
  // Opacity spans 0..400 and the colour points -100..500, so the axis loaded below comes from the
  // wider colour range.
  for (auto [x, y] : {std::pair{0.f, 0.f}, {100.f, 0.2f}, {300.f, 0.5f}, {400.f, 1.f}})
    view->opacity.AddPoint(x, y, 0.5f, 0);
  view->color.AddPoint(-100, 1, 0, 0, 0.5f, 0);
  view->color.AddPoint(500, 1, 1, 1, 0.5f, 0);
  dialog->LoadFromWindow(0);
  dialog->Redraw();
  ASSERT_EQ(dialog->AxisMin(), -100);
  ASSERT_EQ(dialog->AxisMax(), 500);
  const platform::Point start = Canvas().OpacityMarkers()[2].Center();
  QTest::mousePress(dialog, Qt::LeftButton, {}, At(start));
  EXPECT_EQ(dialog->Pressed(), (CurveItem{CurveHitKind::kOpacityPoint, 2}));
  // For an opacity point the text is position, midpoint, sharpness, opacity.
  EXPECT_EQ(Edit(), "300,0.50,0.00,0.50");
  // Far left of point 1 (x 100): the point stops 1 to the right of it.
  const platform::Point target{Canvas().PlotRect(Canvas().Width(), Canvas().Height()).left + 20,
                               120};
  // The test asks only for an increase, since the number of messages sent for one move is not
  // fixed here.
  const int before = Notified();
  QTest::mouseMove(dialog, At(target));
  double expected = 0;
  ASSERT_TRUE(Canvas().RowToOpacity(target.y, expected));
  // Horizontally the drag is held at the neighbour's 100 plus 1, while the opacity still follows
  // the pointer's row freely.
  EXPECT_FLOAT_EQ(view->opacity.points[2].x, 101.0f);
  EXPECT_FLOAT_EQ(view->opacity.points[2].y, float(expected));
  EXPECT_GT(Notified(), before);
  EXPECT_EQ(Edit(), "101,0.50,0.00," + platform::Format("%0.2f", expected));
  // The last point has no bound to the right.
  QTest::mouseRelease(dialog, Qt::LeftButton, {}, At(target));
  // The axis ended at 500; widening it to 2000 gives the last point room to move. Redraw then
  // brings its marker to the new place before the press looks it up.
  dialog->SetAxis(-100, 2000);
  dialog->Redraw();
  QTest::mousePress(dialog, Qt::LeftButton, {}, At(Canvas().OpacityMarkers()[3].Center()));
  // With a right margin of 30 this is 10 columns short of the plot's edge, so the value comes out
  // just under 2000.
  QTest::mouseMove(dialog, At({Canvas().Width() - 40, 60}));
  EXPECT_GT(view->opacity.points[3].x, 1900.0f);
  QTest::mouseRelease(dialog, Qt::LeftButton, {}, At({Canvas().Width() - 40, 60}));
}

// The distance kept from a neighbour is 1 unless the neighbours are too close together. Here they
// are 0.6 apart, so it shrinks to 0.3, and both limits meet: 100 + 0.3 and 100.6 - 0.3 are 100.3.
// A fixed 1 would allow 101, beyond the right neighbour.
TEST_F(CurveEditorTest, DraggedPointNeverReachesCloseNeighbours) {
  CurveTestView* view = host.AddVrView();
  for (float x : {100.0f, 100.3f, 100.6f}) view->opacity.AddPoint(x, 0.5f, 0.5f, 0);
  view->color.AddPoint(99, 1, 1, 1, 0.5f, 0);
  view->color.AddPoint(102, 1, 1, 1, 0.5f, 0);
  dialog->LoadFromWindow(0);
  // On an axis only 3 wide, points 0.3 apart are a tenth of the plot from each other, so the
  // centre of marker 1 is not covered by marker 0.
  dialog->SetAxis(99, 102);
  dialog->Redraw();
  const platform::Rect plot = Canvas().PlotRect(Canvas().Width(), Canvas().Height());
  struct Case {
    int column;
    float x;
  };
  // Left past point 0 and right past point 2: half the gap, not 1 (which would pass the
  // other neighbour).
  for (const Case& c : {Case{plot.left + 5, 100.3f}, Case{plot.right - 5, 100.3f}}) {
    const platform::Point start = Canvas().OpacityMarkers()[1].Center();
    QTest::mousePress(dialog, Qt::LeftButton, {}, At(start));
    ASSERT_EQ(dialog->Pressed(), (CurveItem{CurveHitKind::kOpacityPoint, 1}));
    QTest::mouseMove(dialog, At({c.column, 100}));
    QTest::mouseRelease(dialog, Qt::LeftButton, {}, At({c.column, 100}));
    EXPECT_FLOAT_EQ(view->opacity.points[1].x, c.x);
    EXPECT_LT(view->opacity.points[0].x, view->opacity.points[1].x);
    EXPECT_LT(view->opacity.points[1].x, view->opacity.points[2].x);
    // The second drag must start from the exact value; the check above accepts a small rounding
    // difference.
    view->opacity.points[1].x = 100.3f;
    dialog->Redraw();
  }
}

TEST_F(CurveEditorTest, PressOnEmptyCanvasThenDragSelectsCrossedMarkers) {
  const platform::Rect plot = Canvas().PlotRect(Canvas().Width(), Canvas().Height());
  // Five pixels inside the top right corner no marker is expected; the next line makes sure of
  // that.
  QTest::mousePress(dialog, Qt::LeftButton, {}, At({plot.right - 5, plot.top + 5}));
  EXPECT_EQ(dialog->Selection().kind, CurveHitKind::kNoItem);
  const platform::Point marker = Canvas().OpacityMarkers()[3].Center();
  QTest::mouseMove(dialog, At(marker));
  // Selection follows the pointer during the move, while the pressed item is fixed at the press. A
  // drag begun on empty canvas can therefore highlight point 3 without moving it.
  EXPECT_EQ(dialog->Selection(), (CurveItem{CurveHitKind::kOpacityPoint, 3}));
  EXPECT_EQ(dialog->Pressed().kind, CurveHitKind::kNoItem);  // nothing is dragged
  QTest::mouseRelease(dialog, Qt::LeftButton, {}, At(marker));
}

TEST_F(CurveEditorTest, WheelChangesTheSelectedAxisItem) {
  enum Target { kMin, kMax, kSpan, kNothing };
  struct Case {
    int min, max;
    Target target;
    int delta;
    int newMin, newMax;
  };
  // One notch moves an end by 10 on -100..400. The ends stay at least 1 apart: 395 stops at 399,
  // and narrowing 0..15 from both sides meets at 7..8. On the span a positive delta widens and a
  // negative one narrows, and near the limits each end stops at kAxisLimit.
  const Case cases[] = {
      {0, 15, kSpan, -120, 7, 8},
      {395, 400, kMin, 120, 399, 400},
      {-100, 400, kMin, -120, -110, 400},
      {-100, 400, kMax, 120, -100, 410},
      {0, 5, kMax, -120, 0, 1},
      {-100, 400, kSpan, 120, -110, 410},
      {-100, 400, kNothing, 120, -100, 400},
      {-kAxisLimit + 5, kAxisLimit - 5, kSpan, 120, -kAxisLimit, kAxisLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max) + " " +
                 std::to_string(c.target));
    dialog->SetAxis(c.min, c.max);
    dialog->Redraw();
    const platform::Rect lo = Canvas().MinNumberRect(), hi = Canvas().MaxNumberRect();
    // The default target is an empty spot near the lower right corner; clicking it clears the
    // selection left by the previous case, so the wheel has nothing to change.
    platform::Point p{Canvas().Width() - 3, Canvas().Height() - 3};
    if (c.target == kMin) p = lo.Center();
    if (c.target == kMax) p = hi.Center();
    // The strip between the two numbers stands for the whole span. Both rectangles were read after
    // Redraw, because their places may change with the numbers.
    if (c.target == kSpan) p = {(lo.right + hi.left) / 2, lo.top + 1};
    Click(p);
    Wheel(c.delta);
    EXPECT_EQ(dialog->AxisMin(), c.newMin);
    EXPECT_EQ(dialog->AxisMax(), c.newMax);
  }
  // The curves were never touched and the owner never told.
  EXPECT_EQ(Notified(), 0);
}

TEST_F(CurveEditorTest, SaveWithTheShownTextLeavesThePoint) {
  // A copy, not a reference: saving writes into the same array element.
  const ColorPoint before = DefaultColour().points[2];
  Click(OnlyOn(Canvas().ColorMarkers(), 2));
  ASSERT_EQ(dialog->Pressed(), (CurveItem{CurveHitKind::kColorPoint, 2}));
  EXPECT_EQ(dialog->GetItemText(CVrColorDialog::kEditLabel), "颜色2:");
  // A colour point's text has position, midpoint, sharpness and then the channels as whole numbers
  // of 0..255.
  EXPECT_EQ(Edit(), "130,1.00,0.26,( 247, 88, 66 )");
  Button(CVrColorDialog::kSave);
  const ColorPoint& after = DefaultColour().points[2];
  EXPECT_EQ(DefaultColour().count, 7);
  EXPECT_FLOAT_EQ(after.x, before.x);
  EXPECT_FLOAT_EQ(after.midpoint, before.midpoint);
  EXPECT_FLOAT_EQ(after.sharpness, before.sharpness);
  // The channels pass through whole numbers, so saving unchanged text may shift each by up to half
  // a step of 1/255. The other fields come back as they were.
  EXPECT_NEAR(after.red, before.red, 0.5f / 255.0f);
  EXPECT_NEAR(after.green, before.green, 0.5f / 255.0f);
  EXPECT_NEAR(after.blue, before.blue, 0.5f / 255.0f);
  EXPECT_EQ(Notified(), 0);  // 保存 redraws the canvas only
}

TEST_F(CurveEditorTest, SaveRefusesValuesOutsideTheUnitRangeAndKeepsTheText) {
  Click(OnlyOn(Canvas().ColorMarkers(), 2));
  ColorTransferFunction colour;
  colour.CopyFrom(DefaultColour());
  // Each text has a single bad value: midpoint 1.5, sharpness -0.1, red 300, green -1. Save and
  // Add must both refuse it, and the text stays so that the user can correct it.
  for (const char* text : {"130,1.5,0.26,( 247, 88, 66 )", "130,1,-0.1,( 247, 88, 66 )",
                           "130,1,0.26,( 300, 88, 66 )", "130,1,0.26,( 247, -1, 66 )"}) {
    SCOPED_TRACE(text);
    SetEdit(text);
    Button(CVrColorDialog::kSave);
    Button(CVrColorDialog::kAdd);
    EXPECT_TRUE(SameCurve(DefaultColour(), colour));
    EXPECT_EQ(Edit(), text);
  }
  Click(Canvas().OpacityMarkers()[3].Center());
  ASSERT_EQ(dialog->Pressed(), (CurveItem{CurveHitKind::kOpacityPoint, 3}));
  OpacityTransferFunction opacity;
  opacity.CopyFrom(DefaultOpacity());
  // The same for an opacity point, with the opacity above and below the range and then a midpoint
  // of 2.
  for (const char* text : {"174,0.47,0.39,1.2", "174,0.47,0.39,-0.5", "174,2,0.39,0.5"}) {
    SCOPED_TRACE(text);
    SetEdit(text);
    Button(CVrColorDialog::kSave);
    Button(CVrColorDialog::kAdd);
    EXPECT_TRUE(SameCurve(DefaultOpacity(), opacity));
    EXPECT_EQ(Edit(), text);
  }
}

TEST_F(CurveEditorTest, SavePutsAPointThatPassedANeighbourBackInOrder) {
  Click(OnlyOn(Canvas().ColorMarkers(), 2));
  SetEdit("600,0.00,0.50,( 10, 20, 30 )");
  Button(CVrColorDialog::kSave);
  const ColorTransferFunction& c = DefaultColour();
  ASSERT_EQ(c.count, 7);
  for (int i = 1; i < c.count; ++i) EXPECT_LT(c.points[i - 1].x, c.points[i].x);
  // Point 2 leaves its place, points 3 to 5 move down by one, and 600 lands at index 5, before the
  // last point. The pressed item has to follow, or the next Save would change a different point.
  EXPECT_FLOAT_EQ(c.points[5].x, 600.0f);
  EXPECT_FLOAT_EQ(c.points[5].green, 20.0f / 255.0f);
  EXPECT_EQ(dialog->Pressed(), (CurveItem{CurveHitKind::kColorPoint, 5}));

  Click(Canvas().OpacityMarkers()[3].Center());
  SetEdit("-500,0.5,0,0.25");
  Button(CVrColorDialog::kSave);
  const OpacityTransferFunction& o = DefaultOpacity();
  ASSERT_EQ(o.count, 7);
  for (int i = 1; i < o.count; ++i) EXPECT_LT(o.points[i - 1].x, o.points[i].x);
  // The opposite direction: point 3 goes down to index 1 and points 1 and 2 move up.
  EXPECT_FLOAT_EQ(o.points[1].x, -500.0f);
  EXPECT_EQ(dialog->Pressed(), (CurveItem{CurveHitKind::kOpacityPoint, 1}));
}

TEST_F(CurveEditorTest, AddInsertsInOrder) {
  // The pressed item decides which curve Add extends and how the text is read. Its index does not
  // decide the place: 200 goes in at index 4, not after point 1.
  Click(Canvas().OpacityMarkers()[1].Center());
  SetEdit("200,0.5,0,0.75");
  Button(CVrColorDialog::kAdd);
  ASSERT_EQ(DefaultOpacity().count, 8);
  EXPECT_FLOAT_EQ(DefaultOpacity().points[4].x, 200.0f);
  EXPECT_FLOAT_EQ(DefaultOpacity().points[4].y, 0.75f);
}

TEST_F(CurveEditorTest, DeleteFartherThanTheReachChangesNothingButNotifies) {
  Click(OnlyOn(Canvas().ColorMarkers(), 2));
  // Delete needs only the position. The distance from 131 to the point at 130 is 1, which is too
  // far; 130.5 is near enough. The owner is told in both cases, so a message does not prove that a
  // point went.
  SetEdit("131");
  Button(CVrColorDialog::kDelete);
  EXPECT_EQ(DefaultColour().count, 7);
  EXPECT_EQ(Notified(), 1);
  SetEdit("130.5");
  Button(CVrColorDialog::kDelete);
  EXPECT_EQ(DefaultColour().count, 6);
  EXPECT_FLOAT_EQ(DefaultColour().points[2].x, 174.0f);
  EXPECT_EQ(Notified(), 2);
}

TEST_F(CurveEditorTest, RightReleaseRecoloursThroughTheChooser) {
  std::optional<platform::COLORREF> offered;
  // Captured by reference, so resetting it later turns the same responder into a cancelled
  // chooser.
  std::optional<platform::COLORREF> answer = platform::Rgb(10, 20, 30);
  platform::SetColorResponder([&](platform::COLORREF initial) {
    offered = initial;
    return answer;
  });
  // Makes point 3 the pressed item, so that the right click has to switch to point 2 by itself
  // instead of recolouring the last one pressed.
  Click(OnlyOn(Canvas().ColorMarkers(), 3));  // a left press on another point first
  Click(OnlyOn(Canvas().ColorMarkers(), 2), Qt::RightButton);
  ASSERT_TRUE(offered);
  // The edit box shows 247, 88 for the same point because it rounds, while the chooser is given
  // truncated channels.
  EXPECT_EQ(*offered, platform::Rgb(246, 87, 66));  // each channel x 255, truncated
  // A reference, so the check after the cancelled chooser reads the curve's current value.
  const ColorPoint& p = DefaultColour().points[2];
  EXPECT_FLOAT_EQ(p.red, 10.0f / 255.0f);
  EXPECT_FLOAT_EQ(p.green, 20.0f / 255.0f);
  EXPECT_FLOAT_EQ(p.blue, 30.0f / 255.0f);
  EXPECT_EQ(dialog->Pressed(), (CurveItem{CurveHitKind::kColorPoint, 2}));
  EXPECT_EQ(Edit(), "130,1.00,0.26,( 10, 20, 30 )");
  EXPECT_EQ(Notified(), 1);
  // Cancelled: the colour stays, the owner is told all the same.
  answer.reset();
  Click(OnlyOn(Canvas().ColorMarkers(), 2), Qt::RightButton);
  EXPECT_FLOAT_EQ(p.red, 10.0f / 255.0f);
  EXPECT_EQ(Notified(), 2);
  // A right click on an opacity point opens nothing.
  offered.reset();
  Click(Canvas().OpacityMarkers()[2].Center(), Qt::RightButton);
  EXPECT_FALSE(offered);
}

TEST_F(CurveEditorTest, LoadFromWindowTakesTheAxisFromBothRanges) {
  CurveTestView* view = host.AddVrView();
  host.AddPlainView(1);
  view->color.AddPoint(-500.7f, 1, 0, 0, 0.5f, 0);
  view->color.AddPoint(1200.9f, 1, 1, 1, 0.5f, 0);
  view->opacity.AddPoint(-800.9f, 0, 0.5f, 0);
  view->opacity.AddPoint(1000, 1, 0.5f, 0);
  dialog->LoadFromWindow(0);
  // The lower end is the smaller of -500.7 and -800.9, the upper end the larger of 1200.9 and
  // 1000. Both are cut towards zero, so the minimum is -800 and not -801.
  EXPECT_EQ(dialog->AxisMin(), -800);
  EXPECT_EQ(dialog->AxisMax(), 1200);
  EXPECT_EQ(dialog->BoundView(), 0);
  EXPECT_EQ(dialog->CurrentColorCurve(), &view->color);
  EXPECT_TRUE(SameCurve(dialog->ResetColor(), view->color));
  // Binding the same view again changes the axis only; 重置 returns to the first binding.
  const ColorTransferFunction first = [&] {
    ColorTransferFunction c;
    c.CopyFrom(view->color);
    return c;
  }();
  // Changes the view's curve behind the dialog. The second load must notice it for the axis but
  // must not take it over as the state to return to.
  view->color.AddPoint(3000, 0, 0, 1, 0.5f, 0);
  dialog->LoadFromWindow(0);
  EXPECT_EQ(dialog->AxisMax(), 3000);
  EXPECT_TRUE(SameCurve(dialog->ResetColor(), first));
  Button(CVrColorDialog::kReset);
  EXPECT_TRUE(SameCurve(view->color, first));
  EXPECT_EQ(Notified(), 1);
  // Views without curves and indices outside the list bind nothing.
  for (int index : {1, 2, -1}) {
    dialog->LoadFromWindow(index);
    EXPECT_EQ(dialog->BoundView(), 0);
  }
  // Both curves empty: axis 0..0, no markers, every column maps to 0.
  view->color.count = 0;
  view->opacity.count = 0;
  dialog->LoadFromWindow(0);
  dialog->Redraw();
  EXPECT_EQ(dialog->AxisMin(), 0);
  EXPECT_EQ(dialog->AxisMax(), 0);
  EXPECT_TRUE(Canvas().ColorMarkers().empty());
  // Starts at 1 so that the 0 below must have been written by the call. An axis of length zero
  // still converts, without a division by the length.
  double v = 1;
  ASSERT_TRUE(Canvas().ColumnToValue(300, v));
  EXPECT_EQ(v, 0.0);
}

TEST_F(CurveEditorTest, UndoControlsStayHiddenAndDoNothing) {
  for (int id : {CVrColorDialog::kUndo, CVrColorDialog::kRedo, CVrColorDialog::kHistoryText})
    EXPECT_FALSE(dialog->Item(id)->isVisible()) << id;
  ColorTransferFunction before;
  before.CopyFrom(DefaultColour());
  // The buttons are hidden and cannot be clicked, so their commands are sent straight to the
  // dialog.
  dialog->SendCommand(CVrColorDialog::kUndo, platform::BN_CLICKED);
  dialog->SendCommand(CVrColorDialog::kRedo, platform::BN_CLICKED);
  EXPECT_TRUE(SameCurve(DefaultColour(), before));
  EXPECT_EQ(Notified(), 0);
}

TEST_F(CurveEditorTest, MoreHidesAndShowsThePointLists) {
  // The caption names what the next click does: 简化 (simplify) while the lists are shown, 更多 (more)
  // while they are hidden. With the lists the plot ends at half the canvas height.
  EXPECT_EQ(dialog->GetItemText(CVrColorDialog::kMore), "简化");
  const int h = Canvas().Height();
  EXPECT_EQ(Canvas().PlotRect(Canvas().Width(), h).bottom, h / 2);
  Button(CVrColorDialog::kMore);
  EXPECT_FALSE(dialog->ListsShown());
  EXPECT_EQ(dialog->GetItemText(CVrColorDialog::kMore), "更多");
  // No Redraw here: the button itself has to bring the drawing up to date.
  EXPECT_TRUE(Canvas().ColorListRect().IsEmpty());
  vx::test::GrabToPng(dialog, vx::test::ScreenshotDir() + "curve_editor_lists_hidden.png");
  Button(CVrColorDialog::kMore);
  EXPECT_TRUE(dialog->ListsShown());
  EXPECT_FALSE(Canvas().ColorListRect().IsEmpty());
}

TEST_F(CurveEditorTest, ExportAndImportThroughTheFileDialogs) {
  vx::test::TempDir dir;
  const std::string path = dir.Path() + "curves";
  platform::SetSaveFileResponder([&](std::string_view, std::string_view filter, std::string_view,
                                     std::string_view,
                                     std::string_view) -> std::optional<std::string> {
    EXPECT_EQ(filter, "All Files(*.*)|*.*||");
    return path;
  });
  // The last of the seven colour points is read back from the file under the zero-based key
  // Color6. Exporting does not notify the owner, as the count of 1 after the first import shows.
  Button(CVrColorDialog::kExport);
  EXPECT_EQ(platform::ProfileSnapshot(path).GetString("Color", "Color6", ""),
            "3661, 1.000,1.000,1.000,0.000,0.500");
  // The responder holds this by reference, so assigning a new path picks the file for the next
  // import.
  std::string chosen;
  platform::SetOpenFilesResponder([&](std::string_view, std::string_view, std::string_view, bool) {
    return std::vector<std::string>{chosen};
  });
  // Another version: no curve changes, but the owner is told.
  chosen = dir.Path() + "other";
  platform::WritePrivateProfileString("vxView", "Version", "1", chosen);
  platform::WritePrivateProfileString("Color", "Color0", "5,1,1,1,0.5,0", chosen);
  Button(CVrColorDialog::kImport);
  EXPECT_EQ(DefaultColour().count, 7);
  EXPECT_EQ(Notified(), 1);
  // No version: nothing at all.
  chosen = dir.Path() + "none";
  Button(CVrColorDialog::kImport);
  EXPECT_EQ(Notified(), 1);
  chosen = dir.Path() + "good";
  platform::WritePrivateProfileString("vxView", "Version", "20190610", chosen);
  platform::WritePrivateProfileString("Color", "Color0", "5,1,1,1,0.5,0", chosen);
  Button(CVrColorDialog::kImport);
  // The imported curve replaces the old one instead of adding to it: seven points become one. The
  // file has no opacity points, and that curve keeps its seven.
  EXPECT_EQ(DefaultColour().count, 1);
  EXPECT_EQ(DefaultOpacity().count, 7);
  EXPECT_EQ(Notified(), 2);
}

// A curve file that cannot be written is said, naming the file and the reason, and leaves
// nothing behind.
TEST_F(CurveEditorTest, AnExportThatCannotBeWrittenIsSaid) {
  vx::test::TempDir dir;
  std::ofstream(dir.Path() + "plain") << "a file, not a folder";
  // The path leads through an ordinary file, so creating anything below it fails whatever rights
  // the test runs with.
  const std::string path = dir.Path() + "plain/curves";
  platform::SetSaveFileResponder([&](auto...) -> std::optional<std::string> { return path; });
  std::vector<std::string> told;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    told.emplace_back(text);
    return platform::IDOK;
  });
  Button(CVrColorDialog::kExport);
  // TearDown does not reset the message box responder, and this one refers to a local vector, so
  // it is removed here.
  platform::SetMessageBoxResponder({});
  // The text says that the file cannot be saved, gives its path, and adds that an item in the path
  // is not a folder. Comparing the whole vector also proves that there was just one message.
  EXPECT_EQ(told, std::vector<std::string>{"无法保存 " + path + "：路径中有一项不是文件夹"});
  // One entry, the file made above: no partial or temporary file remains beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(CurveEditorTest, ResizedSmallerThanThePlotMarginsDrawsNothing) {
  dialog->resize(200, 120);
  // The window system applies a resize later, so the size is polled before drawing.
  QTRY_COMPARE(dialog->size(), QSize(200, 120));
  dialog->Redraw();
  EXPECT_TRUE(Canvas().ColumnHeights().empty());
  // A click on a canvas without a plot must find nothing. Growing the window again shows that the
  // empty state is not permanent.
  Click({Canvas().Width() / 2, Canvas().Height() / 2});
  EXPECT_EQ(dialog->Selection().kind, CurveHitKind::kNoItem);
  dialog->resize(960, 660);
  QTRY_COMPARE(dialog->size(), QSize(960, 660));
  dialog->Redraw();
  EXPECT_FALSE(Canvas().ColumnHeights().empty());
}

TEST_F(CurveEditorTest, Screenshot) {
  Click(Canvas().OpacityMarkers()[3].Center());
  const platform::Rect plot = Canvas().PlotRect(Canvas().Width(), Canvas().Height());
  // The button was released by the click, so this move drags nothing; it only places the
  // cross-hair for the picture.
  QTest::mouseMove(dialog, At({plot.left + 300, plot.top + 90}));
  QCoreApplication::processEvents();
  EXPECT_TRUE(vx::test::GrabToPng(dialog, vx::test::ScreenshotDir() + "curve_editor.png"));
}

}  // namespace
}  // namespace vx::tridex

/*
 * Draws and runs the tool panel that lists cephalometric landmarks or, in its second mode, the
 * measures a script computes from them. Button clicks, area clicks and viewer actions change a
 * small state (mode, selected row, scroll offsets, stale flag), then mostly call PaintPanel, which
 * renders the current mode into the image `painted_`; the inner Area widget only copies that image
 * to the screen. The landmark label belongs to the label manager and is looked up by `labelId_`
 * when needed. SetViewer has to supply the manager and message target before clicks can affect the
 * viewer.
 */
#include "workbench/viewer2d/ceph_panel.h"

#include <algorithm>
#include <cstdio>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "platform/draw/drawdc.h"
#include "platform/messages.h"
#include "shared/skinned_controls.h"
#include "shared/utility_draw.h"
#include "workbench/messages.h"
#include "workbench/viewer2d/ceph_reference.h"
#include "workbench/viewer2d/label_head.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {

namespace {

using platform::ControlKind;
using platform::CtlStyle;
using platform::DlgStyle;
using D = CHeadCastMeasureDialog;

// Dialog units, not pixels: these sizes go into the template below, and MapDialogRect does the
// conversion where pixels are needed.
constexpr int kButtonW = 24;
constexpr int kButtonH = 22;
constexpr int kButtonTop = 18;

// Dialog 386: title and close button, the four buttons (three more hidden), the painting area.
constexpr platform::ControlSpec kControls[] = {
    {platform::IDC_STATIC, ControlKind::Static, "头影测量", 6, 5, 80, 10, 0},
    {D::kClose, ControlKind::PushButton, "X", 182, 2, 14, 11, 0},
    {D::kPlace, ControlKind::PushButton, "点位", 6, kButtonTop, kButtonW, kButtonH, 0},
    {D::kShowList, ControlKind::PushButton, "显示", 32, kButtonTop, kButtonW, kButtonH, 0},
    {D::kCompute, ControlKind::PushButton, "计算", 58, kButtonTop, kButtonW, kButtonH, 0},
    {D::kClear, ControlKind::PushButton, "清空", 84, kButtonTop, kButtonW, kButtonH, 0},
    {D::kNewMeasure, ControlKind::PushButton, "新测", 110, kButtonTop, kButtonW, kButtonH,
     CtlStyle::Hidden},
    {D::kAuto, ControlKind::PushButton, "自动", 136, kButtonTop, kButtonW, kButtonH,
     CtlStyle::Hidden},
    {D::kCalibrate, ControlKind::PushButton, "定标", 162, kButtonTop, kButtonW, kButtonH,
     CtlStyle::Hidden},
    {D::kPaintArea, ControlKind::Picture, nullptr, 4, 44, 190, 426, 0},
};

// 198 by 474 units. The painting area ends at 44 + 426 = 470, which leaves a margin of 4 units
// below it; ShowAt keeps that margin at other heights.
constexpr platform::DialogSpec kSpec{
    "", 198, 474, "MS Shell Dlg", 8, DlgStyle::Popup | DlgStyle::ToolWindow, kControls};

// Picture resource ids for one button, in the order LoadStateBitmaps takes them. The buttons have
// no disabled picture of their own, so that field repeats the normal one.
struct Skin {
  int id;
  int hover, normal, pressed, disabled;
  const char* tip;
};

constexpr Skin kSkins[] = {
    {D::kPlace, 392, 393, 391, 393, "增加关键点"},
    {D::kShowList, 395, 396, 394, 396, "显示关键点位置"},
    {D::kCompute, 398, 399, 397, 399, "显示结果"},
    // Not the toolbar's 全删 pictures (279 to 281): those say "全删", which this button is not.
    {D::kClear, 1280, 1281, 1279, 1281, "删除当前测量"},
};

// WM_CEPH_ACTION kinds.
constexpr std::uintptr_t kActionNewLabel = 1;
constexpr std::uintptr_t kActionDeleteLabel = 2;
// The panel itself sends only the two kinds above; this one and the next two only arrive, through
// OnViewerAction.
constexpr std::uintptr_t kActionRepaint = 3;
// Carries the index of the landmark just placed as its second argument.
constexpr std::uintptr_t kActionLandmarkPlaced = 4;
constexpr std::uintptr_t kActionPlacementEnded = 5;

// Rows the landmark list scrolls over: the header, the 61 rows and one spare.
constexpr int kListRows = kCephLandmarkCount + 2;

// One flag for the whole process, not one per panel: a panel set up later takes the checked state
// of its 点位 button from here.
int g_placingFlag = 0;

platform::Font PanelFont() { return platform::Font("宋体", -13, 400); }

// The row under y (from the area's top) for a scroll offset; -1 on the header.
int RowAt(int y, int scroll) {
  // `scroll` is zero or negative, so subtracting it turns a place on screen into a place in the
  // content. Scrolled up by one row (-kRowHeight), a click just under where the header normally
  // ends falls in row 1, not row 0.
  const int offset = y - scroll - D::kHeaderHeight;
  // The test keeps header clicks out of the division, which truncates towards zero and would
  // report a click slightly above the rows as row 0.
  return offset > 0 ? offset / D::kRowHeight : -1;
}

}  // namespace

// Control 1226: shows what the panel painted and reports left releases and the wheel.
class CHeadCastMeasureDialog::Area : public QWidget {
 public:
  explicit Area(CHeadCastMeasureDialog* owner) : owner_(owner) {
    // The image covers the whole widget, so Qt need not clear the background first, which would
    // flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Catches a resize that no PaintPanel call has followed yet; otherwise the old image would be
    // shown at the wrong size.
    if (owner_->painted_.size() != size()) owner_->PaintPanel();
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), owner_->painted_);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so a
    // press dragged out of the area is dropped here.
    if (rect().contains(p)) owner_->ClickArea(p.y());
  }
  void wheelEvent(QWheelEvent* event) override { owner_->OnWheel(event->angleDelta().y()); }

 private:
  CHeadCastMeasureDialog* owner_;
};

// The script's path is fetched once, here, and used for every later run.
CHeadCastMeasureDialog::CHeadCastMeasureDialog(QWidget* parent)
    : Dialog(kSpec, parent), scriptPath_(HeadMeasureScriptPath()) {
  SetBackgroundColor(kBackground);
}

CHeadCastMeasureDialog::~CHeadCastMeasureDialog() = default;

int CHeadCastMeasureDialog::PlacingFlag() { return g_placingFlag; }
// Changes the flag alone, with any non-zero value stored as 1; the check state of an existing
// button is not touched.
void CHeadCastMeasureDialog::SetPlacingFlag(int on) { g_placingFlag = on != 0 ? 1 : 0; }

// Target, manager and spacing function may each be empty: Send, the label code and PixelSpacing
// test for that before use. The panel does not delete the target or the manager, so they have to
// outlive its use of them.
void CHeadCastMeasureDialog::SetViewer(platform::MessageTarget* target, LabelManager* labels,
                                       std::function<float()> pixelSpacing) {
  target_ = target;
  labels_ = labels;
  pixelSpacing_ = std::move(pixelSpacing);
}

CButtonST* CHeadCastMeasureDialog::Button(int id) const { return ItemAs<CButtonST>(id); }

bool CHeadCastMeasureDialog::OnInitDialog() {
  // The landmark table is built before anything can paint, since DrawLandmarkList reads a row of
  // it for each landmark.
  BuildCephLandmarkTable();
  BuildCephReferenceOutline();
  area_ = Subclass(kPaintArea, std::make_unique<Area>(this));
  // The panel has no title bar: its top strip moves it.
  SetCaptionStrip(MapDialogRect({0, 0, 1, kButtonTop - 2}).bottom);
  SetupButtons();
  return true;
}

void CHeadCastMeasureDialog::SetupButtons() {
  for (const Skin& s : kSkins) {
    // Reuses a button that is already attached, so calling this again reloads pictures and states
    // without attaching a second time.
    CButtonST* b = Button(s.id) != nullptr ? Button(s.id) : CButtonST::Attach(*this, s.id);
    if (b == nullptr) continue;
    b->LoadStateBitmaps(s.hover, s.normal, s.pressed, s.disabled);
    b->SetTipText(s.tip);
    b->SetCheckMode(true);
  }
  if (Button(kClose) == nullptr) CButtonST::Attach(*this, kClose);
  // The check states are derived from the flag and the mode, so a repeated setup shows the current
  // state and not a default one.
  if (CButtonST* b = Button(kPlace)) b->SetCheckState(g_placingFlag);
  if (CButtonST* b = Button(kShowList)) b->SetCheckState(mode_ == kModeList ? 1 : 0);
  if (CButtonST* b = Button(kCompute)) b->SetCheckState(mode_ == kModeResults ? 1 : 0);
  // 清空 acts once per press; it never stays down.
  if (CButtonST* b = Button(kClear)) b->SetCheckMode(false);
}

// Tries the right of the viewer, then the left, then a place over the picture. Example: area 0 to
// 1000, viewer 200 to 900, panel 300 wide. On the right it would end at 1200, on the left start at
// -100, so neither fits; with the frame strip at 880 it goes to 880 - 300 = 580.
platform::Rect CHeadCastMeasureDialog::PlaceBeside(const ViewerPlaces& v, platform::Size panel) {
  const platform::Rect& a = v.available;
  const int w = std::min(panel.cx, a.Width());
  auto place = [&](int left, int minTop, int maxBottom) {
    // The panel is cut to the room between the limits, centred on the viewer window and then
    // pushed back inside. A panel 400 high beside a window from 100 to 700 starts at 100 + (600 -
    // 400) / 2 = 200.
    const int h = std::max(0, std::min(panel.cy, maxBottom - minTop));
    const int centred = v.window.top + (v.window.Height() - h) / 2;
    const int top = std::clamp(centred, minTop, maxBottom - h);
    return platform::Rect{left, top, left + w, top + h};
  };
  if (v.window.right + w <= a.right) return place(v.window.right, a.top, a.bottom);
  if (v.window.left - w >= a.left) return place(v.window.left - w, a.top, a.bottom);
  // No room beside the viewer: over the picture, clear of its tool bar and frame bar.
  const int left = std::max(a.left, v.frameStrip.left - w);
  return place(left, std::max(a.top, v.toolbarBottom), std::min(a.bottom, v.window.bottom));
}

// The template's size in pixels, before PlaceBeside cuts it to the room there is.
platform::Size CHeadCastMeasureDialog::FullSize() const {
  const platform::Rect r = MapDialogRect({0, 0, kSpec.w, kSpec.h});
  return {r.Width(), r.Height()};
}

void CHeadCastMeasureDialog::ShowAt(const platform::Rect& where) {
  if (where.Width() != width() || where.Height() != height()) {
    setFixedSize(where.Width(), where.Height());
    if (area_ != nullptr) {
      const platform::Rect full = MapDialogRect({0, 0, kSpec.w, kSpec.h});
      // These numbers repeat the kPaintArea row of kControls and must change with it. Only the
      // height follows the window; left, top and width stay those of the template.
      const platform::Rect area = MapDialogRect({4, 44, 4 + 190, 44 + 426});
      const int below = full.bottom - area.bottom;
      area_->setGeometry(area.left, area.top, area.Width(),
                         std::max(0, where.Height() - area.top - below));
    }
    // A taller or lower list keeps its scroll within the new limits.
    const int h = AreaHeight();
    // The lower limit is the area's height less the content's, but never above 0, so a list that
    // now fits entirely returns to its top.
    listScroll_ = std::clamp(listScroll_, std::min(0, h - kRowHeight * kListRows), 0);
    resultScroll_ = std::clamp(
        resultScroll_, std::min(0, h - kRowHeight * (static_cast<int>(results_.size()) + 2)), 0);
  }
  MoveWindow(where);
  ShowWindow(true);
  PaintPanel();
}

// ---- the landmark label ------------------------------------------------------------------------

LabelInterface* CHeadCastMeasureDialog::GetLandmarkLabel() const {
  // Looking the label up by id each time means that one deleted elsewhere yields null here instead
  // of a dangling pointer. The kind is checked because the callers use the landmark functions of
  // the result.
  if (labels_ == nullptr) return nullptr;
  LabelInterface* label = labels_->FindLabel(labelId_);
  if (label == nullptr || label->GetKind() != kLabelHeadCastMeasure) return nullptr;
  return label;
}

int CHeadCastMeasureDialog::LookupLandmarkPoint(const std::string& name, Point3* point) {
  LabelInterface* label = GetLandmarkLabel();
  if (label == nullptr) return -1;
  // An unknown name leaves the point at -1, -1, -1. Without a label the function has already
  // returned and the caller's point is unchanged, so the return value has to be checked first.
  if (point != nullptr) *point = {-1.0f, -1.0f, -1.0f};
  const int landmark = FindCephLandmark(name);
  if (landmark < 0) return -1;
  return label->GetLandmarkPoint(landmark, point);
}

// Without a spacing function one pixel counts as one unit, so lengths come out in pixels.
float CHeadCastMeasureDialog::PixelSpacing() { return pixelSpacing_ ? pixelSpacing_() : 1.0f; }

// ---- commands ----------------------------------------------------------------------------------

void CHeadCastMeasureDialog::Send(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
  if (target_ != nullptr) platform::SendMessage(target_, msg, wParam, lParam);
}

void CHeadCastMeasureDialog::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) return;
  switch (id) {
    case kPlace: StartPlacing(); return;
    case kShowList: ShowMode(kModeList); return;
    case kCompute: Compute(); return;
    case kClear: ClearLabel(); return;
    case kNewMeasure: NewMeasure(); return;
    case kClose: Close(); return;
    default: return;  // 自动 and 定标 do nothing
  }
}

void CHeadCastMeasureDialog::StartPlacing() {
  LabelInterface* label = GetLandmarkLabel();
  // An existing landmark label is taken up again with its points; a new one is made only when
  // there is none.
  if (label == nullptr && labels_ != nullptr) {
    label = labels_->Create(kLabelHeadCastMeasure);
    if (label != nullptr) labelId_ = label->GetId();
  }
  mode_ = kModeList;
  selectedRow_ = 0;
  // Results belong to the positions they were computed from, so they are dropped as placing starts
  // again. The next painting of the result table runs the script anew.
  resultsStale_ = 1;
  results_.clear();
  runMessage_.clear();
  if (label != nullptr) {
    label->SetPlacementMode(LabelHeadCastMeasure::kModeLandmarks);
    label->SetCurrentLandmark(0);
  }
  if (CButtonST* b = Button(kShowList)) b->SetCheckState(1);
  if (CButtonST* b = Button(kCompute)) b->SetCheckState(0);
  PaintPanel();
  g_placingFlag = 1;
  if (CButtonST* b = Button(kPlace)) b->SetCheckState(1);
  // A finished label goes back into creation, so the next clicks place landmarks again.
  if (label != nullptr && labels_ != nullptr) labels_->SetCurrentLabel(label);
  Send(WM_VIEWER_REDRAW, 0, 0);
}

// Only switches the view. Results already computed stay valid, and the script runs only if they
// are marked stale.
void CHeadCastMeasureDialog::ShowMode(int mode) {
  mode_ = mode;
  if (CButtonST* b = Button(kShowList)) b->SetCheckState(mode == kModeList ? 1 : 0);
  if (CButtonST* b = Button(kCompute)) b->SetCheckState(mode == kModeResults ? 1 : 0);
  PaintPanel();
}

void CHeadCastMeasureDialog::Compute() {
  mode_ = kModeResults;
  if (CButtonST* b = Button(kCompute)) b->SetCheckState(1);
  if (CButtonST* b = Button(kShowList)) b->SetCheckState(0);
  // Marking the results stale forces a new run even when nothing was reset before; RunScript
  // returns at once otherwise.
  resultsStale_ = 1;
  results_.clear();
  runMessage_.clear();
  RunScript();
  PaintPanel();
  // The run may have changed the drawing of the highlighted measure.
  Send(WM_VIEWER_REDRAW, 0, 0);
}

// The deletion goes through the viewer as a message. `labelId_` keeps its value, and later lookups
// simply find no label for it.
void CHeadCastMeasureDialog::ClearLabel() {
  PaintPanel();
  Send(WM_CEPH_ACTION, kActionDeleteLabel, 0);
  Send(WM_VIEWER_REDRAW, 0, 0);
  // The list no longer has positions to show.
  PaintPanel();
}

void CHeadCastMeasureDialog::NewMeasure() {
  PaintPanel();
  // Deletion has to come first: OnViewerAction deletes by `labelId_`, which creating a label
  // overwrites, so in the other order the new label would be the one removed.
  Send(WM_CEPH_ACTION, kActionDeleteLabel, 0);
  Send(WM_VIEWER_REDRAW, 0, 0);
  Send(WM_CEPH_ACTION, kActionNewLabel, 0);
  Send(WM_VIEWER_REDRAW, 0, 0);
}

// The panel is hidden, not destroyed, so mode, scroll and results are still there at the next
// ShowAt.
void CHeadCastMeasureDialog::Close() {
  ShowWindow(false);
  if (closed_) closed_();
}

// ---- the viewer's side
// ---------------------------------------------------------------------------

void CHeadCastMeasureDialog::OnViewerAction(std::uintptr_t action, std::intptr_t n) {
  switch (action) {
    case kActionNewLabel: {
      if (labels_ == nullptr) return;
      LabelInterface* label = labels_->Create(kLabelHeadCastMeasure);
      if (label == nullptr) return;
      labelId_ = label->GetId();
      resultsStale_ = 1;
      results_.clear();
      runMessage_.clear();
      // A label made this way starts in frame mode, while StartPlacing puts its label straight
      // into landmark mode.
      label->SetPlacementMode(LabelHeadCastMeasure::kModeFrame);
      return;
    }
    case kActionDeleteLabel:
      if (labels_ != nullptr) {
        if (LabelInterface* label = labels_->FindLabel(labelId_)) labels_->DeleteLabel(label);
      }
      return;
    case kActionRepaint:
      // A hidden panel can skip this, because ShowAt paints whenever it brings the panel up.
      if (IsWindowVisible()) PaintPanel();
      return;
    case kActionLandmarkPlaced: {
      // Moves on to the following landmark. After the last one, index 60, this gives 61, which
      // matches no row, so no marker is drawn.
      const int next = static_cast<int>(n) + 1;
      selectedRow_ = next;
      if (LabelInterface* label = GetLandmarkLabel()) {
        label->SetCurrentLandmark(next);
        Send(WM_VIEWER_REDRAW, 0, 0);
      }
      // Keep the row being placed in sight.
      const int h = AreaHeight();
      const int top = kHeaderHeight + kRowHeight * next;
      // Scrolls only when the row would end below the area, and then leaves one row of space under
      // it. If header and rows were 20 high and the area 400, row 20 would start at 420; the
      // scroll becomes 400 - 420 - 40 = -60 and the row ends at 380. The first term of the max
      // stops at the end of the list.
      if (h > 0 && top + listScroll_ + kRowHeight > h)
        listScroll_ = std::max(-(kRowHeight * kListRows - h), h - top - 2 * kRowHeight);
      return;
    }
    case kActionPlacementEnded:
      g_placingFlag = 0;
      if (CButtonST* b = Button(kPlace)) b->SetCheckState(0);
      return;
    default: return;
  }
}

// Ends placing from outside the panel. Without a label the cast gives null and only the flag and
// button are reset; a label already finished is not committed a second time.
void CHeadCastMeasureDialog::FinishPlacing(const ViewContext& context) {
  g_placingFlag = 0;
  if (CButtonST* b = Button(kPlace)) b->SetCheckState(0);
  auto* label = dynamic_cast<LabelBase*>(GetLandmarkLabel());
  if (label != nullptr && label->State() != LabelBase::kStateFinished) label->Commit(context);
}

int CHeadCastMeasureDialog::AreaHeight() const { return area_ != nullptr ? area_->height() : 0; }

void CHeadCastMeasureDialog::OnWheel(int delta) {
  // One row per wheel event, whatever the size of the delta: 120 and 240 both move the content
  // down by a single row.
  const int step = delta > 0 ? kRowHeight : -kRowHeight;
  const int h = AreaHeight();
  if (mode_ == kModeList) {
    const int content = kRowHeight * kListRows;
    if (content > h) listScroll_ = std::clamp(listScroll_ + step, -(content - h), 0);
  } else {
    // The two extra rows are the header and a spare one at the end, as in kListRows.
    const int content = kRowHeight * (static_cast<int>(results_.size()) + 2);
    if (content > h) resultScroll_ = std::clamp(resultScroll_ + step, -(content - h), 0);
  }
  PaintPanel();
}

void CHeadCastMeasureDialog::ClickArea(int y) {
  if (mode_ == kModeList) {
    const int row = RowAt(y, listScroll_);
    // A click on the header gives -1, which takes the marker off the list and is passed to the
    // label as its current landmark.
    if (row == selectedRow_) return;
    selectedRow_ = row;
    if (LabelInterface* label = GetLandmarkLabel()) {
      label->SetCurrentLandmark(row);
      Send(WM_VIEWER_REDRAW, 0, 0);
    }
    PaintPanel();
    return;
  }
  const int row = RowAt(y, resultScroll_);
  LabelInterface* label = GetLandmarkLabel();
  // The label decides whether the click changed anything; a zero result saves both redraws.
  if (label != nullptr && label->SetHighlightedMeasure(row) != 0) {
    Send(WM_VIEWER_REDRAW, 0, 0);
    PaintPanel();
  }
}

// ---- the script
// ----------------------------------------------------------------------------------

void CHeadCastMeasureDialog::RunScript() {
  // Both Compute and DrawResultTable call this, and the flag keeps the painting from repeating a
  // run just made. Placing a landmark does not set the flag, so the table shows the last computed
  // values until 计算 is pressed or the results are reset.
  if (!resultsStale_) return;
  auto* label = dynamic_cast<LabelHeadCastMeasure*>(GetLandmarkLabel());
  HeadMeasureOutcome outcome = RunHeadMeasureScript(scriptPath_, this, label);
  ++scriptRuns_;
  runMessage_ = outcome.message;
  // With the flag still set, each later painting of the result table looks for the script again,
  // so one that appears meanwhile is picked up.
  if (outcome.status == HeadMeasureOutcome::kNoScript) return;  // stays stale
  results_ = std::move(outcome.rows);
  resultsStale_ = 0;
}

// ---- painting
// ------------------------------------------------------------------------------------

void CHeadCastMeasureDialog::PaintPanel() {
  if (area_ == nullptr) return;
  // At least one pixel each way, since an image of zero size is a null image and cannot be painted
  // on.
  const int w = std::max(1, area_->width());
  const int h = std::max(1, area_->height());
  if (painted_.width() != w || painted_.height() != h)
    painted_ = QImage(w, h, QImage::Format_RGB32);
  {
    // The inner block ends the drawing context before the update is requested, so nothing is still
    // drawing on the image when Area reads it.
    platform::DrawDC dc(painted_);
    dc.FillRect({0, 0, w, h}, kAreaBackground);
    dc.SetBkMode(platform::BkMode::Transparent);
    const platform::Font previous = dc.SelectFont(PanelFont());
    dc.SetTextColor(kTextColour);
    if (mode_ == kModeList)
      DrawLandmarkList(dc, w, h);
    else
      DrawResultTable(dc, w, h);
    dc.SelectFont(previous);
  }
  area_->update();
}

void CHeadCastMeasureDialog::DrawLandmarkList(platform::DrawDC& dc, int w, int h) {
  dc.FrameRect({0, 0, w, h}, kListFrame);
  const int s = listScroll_;
  // The column titles move with the scroll offset like the rows, so they leave the view when the
  // list is scrolled.
  dc.TextOut(4, s + 4, "符号");
  dc.TextOut(44, s + 4, "位置");
  dc.TextOut(148, s + 4, "描述");
  LabelInterface* label = GetLandmarkLabel();
  const CephLandmarkTable& table = CephLandmarks();
  for (int i = 0; i < kCephLandmarkCount; ++i) {
    const int t = s + kHeaderHeight + kRowHeight * i;
    // Rows wholly outside the area are skipped; one partly visible at either edge is still drawn.
    if (t + kRowHeight < 0 || t > h) continue;
    const CephLandmark& row = table[static_cast<std::size_t>(i)];
    dc.TextOut(4, t + 2, row.abbreviation);
    Point3 p;
    // A negative result means there is no position to show, and the column stays blank. A point at
    // 12.34, 56.78 appears as "12.3,56.8".
    if (label != nullptr && label->GetLandmarkPoint(i, &p) >= 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%.1f,%.1f", static_cast<double>(p.x),
                    static_cast<double>(p.y));
      dc.TextOut(44, t + 2, text);
    }
    if (i == selectedRow_) {
      const platform::Pen pen =
          dc.SelectPen(platform::Pen{platform::PenStyle::Dot, 1, kTextColour});
      DrawRectOutline(dc, 42, t + 1, 144, t + 15);
      dc.SelectPen(pen);
    }
    dc.TextOut(148, t + 2, row.name);
  }
}

void CHeadCastMeasureDialog::DrawResultTable(platform::DrawDC& dc, int w, int h) {
  dc.FrameRect({0, 0, w, h}, kResultFrame);
  const int r = resultScroll_;
  dc.TextOut(4, r + 4, "测量项目");
  dc.TextOut(76, r + 4, "标准值");
  dc.TextOut(156, r + 4, "测量值");
  LabelInterface* label = GetLandmarkLabel();
  // Without a label only frame and titles appear, and painting does not start the script.
  if (label == nullptr) return;
  RunScript();
  // Read after RunScript, because the run can change the label's highlighted measure as well as
  // `results_`.
  const int highlighted = label->GetHighlightedMeasure();
  for (std::size_t j = 0; j < results_.size(); ++j) {
    const int t = r + kHeaderHeight + kRowHeight * static_cast<int>(j);
    if (t + kRowHeight < 0 || t > h) continue;
    dc.TextOut(6, t + 2, results_[j][0]);
    dc.TextOut(76, t + 2, results_[j][1]);
    dc.TextOut(156, t + 2, results_[j][2]);
    if (static_cast<int>(j) == highlighted) {
      const platform::Pen pen =
          dc.SelectPen(platform::Pen{platform::PenStyle::Dot, 1, kTextColour});
      DrawRectOutline(dc, 4, t + 1, w - 2, t + 16);
      dc.SelectPen(pen);
    }
  }
  if (!runMessage_.empty()) {
    // The message starts 8 pixels under the last result row, or under the header when there are
    // none, so rows and message can be shown together. It scrolls with them and wraps within the
    // area's width.
    platform::Rect box{6, r + kHeaderHeight + kRowHeight * static_cast<int>(results_.size()) + 8,
                       w - 6, h - 4};
    dc.SetTextColor(kErrorColour);
    dc.DrawText(runMessage_, box,
                platform::DT_LEFT | platform::DT_WORDBREAK | platform::DT_NOPREFIX);
    dc.SetTextColor(kTextColour);
  }
}

}  // namespace vx

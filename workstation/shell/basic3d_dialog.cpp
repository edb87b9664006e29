#include "workstation/shell/basic3d_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "platform/gui/msgbox.h"
#include "platform/text.h"
#include "shared/presets.h"
#include "shared/utility.h"
#include "workstation/messages.h"
#include "workstation/render/corner_text.h"
#include "workstation/shell/canvas_window.h"
#include "workstation/shell/curve_editor_dialog.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/preset_picker.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/shell/tridex_resources.h"
#include "workstation/shell/wl_preset_list.h"

namespace vx::tridex {

using platform::ControlKind;
using platform::ControlSpec;
using platform::CtlStyle;
using platform::DlgStyle;
using D = CvxTridexDlg;

int OverlayInfoMode() { return InfoDisplayLevel; }

namespace {

constexpr std::uint32_t kHidden = CtlStyle::Hidden;
constexpr int kBw = 34;  // panel button, dialog units
constexpr int kBh = 16;
constexpr int kX0 = 495;  // the panel's three columns
constexpr int kX1 = 531;
constexpr int kX2 = 567;
// The disclaimer has no number of its own in the panel; it goes with the bottom group.
constexpr int kDisclaimer = 1122;
constexpr int kTitleText = 1121;

constexpr ControlSpec kControls[] = {
    {D::kCanvasFrame, ControlKind::Static, nullptr, 2, 2, 489, 441, 0},
    // Image.
    {1005, ControlKind::Static, nullptr, 493, 2, 108, 48, kHidden},
    {1059, ControlKind::Static, "图像", kX0, 3, 24, 9, 0},
    {1061, ControlKind::Picture, nullptr, 521, 7, 80, 2, 0},
    {D::kVrMip, ControlKind::PushButton, "VR/MIP", kX0, 13, kBw, kBh, 0},
    {D::kOverlay, ControlKind::PushButton, "窗元素", kX1, 13, kBw, kBh, 0},
    {D::kCrossHair, ControlKind::PushButton, "十字线", kX2, 13, kBw, kBh, 0},
    {D::kResetOrientation, ControlKind::PushButton, "重置方向", kX0, 31, kBw, kBh, 0},
    // Tools.
    {1046, ControlKind::Static, nullptr, 493, 52, 108, 38, kHidden},
    {D::kWl, ControlKind::PushButton, "WL", kX0, 53, kBw, kBh, 0},
    {D::kPage, ControlKind::PushButton, "换层", kX1, 53, kBw, kBh, 0},
    {D::kMove, ControlKind::PushButton, "移动", kX2, 53, kBw, kBh, 0},
    {D::kZoom, ControlKind::PushButton, "缩放", kX0, 71, kBw, kBh, 0},
    {D::kRotate, ControlKind::PushButton, "旋转", kX1, 71, kBw, kBh, 0},
    {D::kFlip, ControlKind::PushButton, "颠倒", kX2, 71, kBw, kBh, 0},
    // Window/level.
    {1048, ControlKind::Static, nullptr, 493, 92, 108, 36, kHidden},
    {1041, ControlKind::Static, "WW:", kX0, 97, 16, 9, 0},
    {D::kWidthEdit, ControlKind::Edit, nullptr, 512, 95, 50, 13, CtlStyle::AutoHScroll},
    {1042, ControlKind::Static, "WL:", kX0, 113, 16, 9, 0},
    {D::kLevelEdit, ControlKind::Edit, nullptr, 512, 111, 50, 13, CtlStyle::AutoHScroll},
    {D::kWlList, ControlKind::PushButton, "WLLIST", kX2, 95, kBw, kBh, 0},
    {D::kWlCombo, ControlKind::ComboBox, nullptr, kX2, 111, kBw, 60,
     kHidden | CtlStyle::Disabled | CtlStyle::DropDownList},
    {1055, ControlKind::Static, nullptr, kX0, 95, 1, 1, kHidden},
    {1056, ControlKind::Static, nullptr, kX0, 95, 1, 1, kHidden},
    // Measurement.
    {1034, ControlKind::Static, nullptr, 493, 130, 108, 66, kHidden},
    {1060, ControlKind::Static, "测量", kX0, 131, 24, 9, 0},
    {1062, ControlKind::Picture, nullptr, 521, 135, 80, 2, 0},
    {D::kArrow, ControlKind::PushButton, "箭头", kX0, 141, kBw, kBh, 0},
    {D::kAngle, ControlKind::PushButton, "角度", kX1, 141, kBw, kBh, 0},
    {D::kLine, ControlKind::PushButton, "直线长", kX2, 141, kBw, kBh, 0},
    {D::kCurve, ControlKind::PushButton, "曲线长", kX0, 159, kBw, kBh, 0},
    {D::kArea, ControlKind::PushButton, "曲面积", kX1, 159, kBw, kBh, 0},
    {D::kLock, ControlKind::PushButton, "锁定", kX2, 159, kBw, kBh, 0},
    {D::kClear, ControlKind::PushButton, "清除", kX0, 177, kBw, kBh, 0},
    {D::kText, ControlKind::PushButton, "文字", kX1, 177, kBw, kBh, kHidden},
    {D::kCross, ControlKind::PushButton, "十字", kX1, 177, kBw, kBh, kHidden | CtlStyle::Disabled},
    {D::kDeleteLast, ControlKind::PushButton, "删最后", kX2, 177, kBw, kBh, kHidden},
    {1072, ControlKind::Picture, nullptr, kX0, 195, 106, 1, kHidden},
    // Operations.
    {1038, ControlKind::Static, nullptr, 493, 198, 108, 48, kHidden},
    {1066, ControlKind::Static, "操作", kX0, 199, 24, 9, 0},
    {1071, ControlKind::Picture, nullptr, 521, 203, 80, 2, 0},
    {D::kCutInside, ControlKind::PushButton, "内切", kX0, 209, kBw, kBh, 0},
    {D::kCutOutside, ControlKind::PushButton, "外切", kX1, 209, kBw, kBh, 0},
    {D::kUndoCut, ControlKind::PushButton, "撤销", kX2, 209, kBw, kBh, CtlStyle::Disabled},
    {D::kRestoreCuts, ControlKind::PushButton, "恢复", kX0, 227, kBw, kBh, CtlStyle::Disabled},
    // Projection.
    {1035, ControlKind::Static, nullptr, 493, 248, 108, 40, kHidden},
    {1063, ControlKind::Picture, nullptr, kX0, 249, 106, 2, 0},
    {D::kMaximum, ControlKind::PushButton, "最大", kX0, 254, kBw, 14, 0},
    {D::kMinimum, ControlKind::PushButton, "最小", kX1, 254, kBw, 14, 0},
    {D::kAverage, ControlKind::PushButton, "平均", kX2, 254, kBw, 14, 0},
    {1036, ControlKind::Static, "厚度:", kX0, 273, 22, 9, 0},
    {D::kThicknessEdit, ControlKind::Edit, nullptr, 518, 271, 36, 13, CtlStyle::AutoHScroll},
    {1052, ControlKind::Static, "mm", 556, 273, 12, 9, 0},
    {D::kThicker, ControlKind::PushButton, "上", 569, 270, 16, 14, 0},
    {D::kThinner, ControlKind::PushButton, "下", 586, 270, 16, 14, 0},
    {1057, ControlKind::Static, nullptr, kX0, 249, 1, 1, kHidden},
    // Bottom.
    {1047, ControlKind::Static, nullptr, 493, 378, 108, 66, kHidden},
    {kTitleText, ControlKind::Static, "Voxamo 基础三维", kX0, 379, 106, 10, CtlStyle::Center},
    {kDisclaimer, ControlKind::Static, "【该软件仅供学习与交流使用，不作为临床诊断用途】", kX0, 390,
     106, 18, CtlStyle::Center},
    {D::kVrColor, ControlKind::PushButton, "VR颜色", kX0, 410, kBw, kBh, 0},
    {D::kScreenshot, ControlKind::PushButton, "截图", kX1, 410, kBw, kBh, 0},
    {D::kReset, ControlKind::PushButton, "重置", kX2, 410, kBw, kBh, 0},
    {D::kClearVr, ControlKind::PushButton, "清晰VR", kX0, 428, kBw, kBh, 0},
    {D::kLoad, ControlKind::PushButton, "载入", kX1, 428, kBw, kBh, kHidden},
    // Kept from the resource, unused.
    {1049, ControlKind::PushButton, "M", 0, 0, 10, 10, kHidden},
    {1050, ControlKind::PushButton, "X", 0, 0, 10, 10, kHidden},
    {D::kTest, ControlKind::PushButton, "测试", 0, 0, 10, 10, kHidden},
};

// A maximise box needs a window the user may size; the layout follows any size.
constexpr platform::DialogSpec kSpec{"Voxamo[基础三维]",
                                     603,
                                     445,
                                     "MS Shell Dlg",
                                     9,
                                     DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu |
                                         DlgStyle::MinimizeBox | DlgStyle::MaximizeBox |
                                         DlgStyle::Resizable,
                                     kControls};

QImage SeparatorImage(int width) {
  QImage image(std::max(1, width), 2, QImage::Format_RGB32);
  image.fill(QColor(0x3A, 0x3A, 0x3A));
  for (int x = 0; x < image.width(); ++x) image.setPixel(x, 1, qRgb(0x1C, 0x1C, 0x1C));
  return image;
}

}  // namespace

CvxTridexDlg::CvxTridexDlg() : Dialog(kSpec), programFolder_(GetExeFolder()) {}

CvxTridexDlg::~CvxTridexDlg() {
  qApp->removeEventFilter(this);
  DestroyChildWindows();
}

TridexButton* CvxTridexDlg::Button(int id) const { return ItemAs<TridexButton>(id); }

bool CvxTridexDlg::OnInitDialog() {
  const QIcon icon = LoadTridexIcon(128);
  if (!icon.isNull()) setWindowIcon(icon);
  InitIndexTables();
  ReadStationConfig(programFolder_);
  ReadSiteConfig(programFolder_);
  SetWindowText(Station().DialogTitle3);
  SetItemText(kThicknessEdit, "0.00");
  for (int id : {1061, 1062, 1063, 1071, 1072})
    if (auto* picture = ItemAs<platform::PictureArea>(id))
      picture->SetImage(SeparatorImage(ItemRect(id).Width()));
  if (auto* disclaimer = ItemAs<QLabel>(kDisclaimer)) disclaimer->setWordWrap(true);
  CreateChildWindows();
  ApplyButtonSkins();
  LayoutControls();
  qApp->installEventFilter(this);
  editsLive_ = true;
  return true;
}

void CvxTridexDlg::CreateChildWindows() {
  if (childrenCreated_) return;
  progress_ = new CProgressDialog(this);
  progress_->Create();
  progress_->SetRange(0, 1000);
  progress_->SetPos(0);
  progress_->ShowWindow(false);

  canvas_ = new CShowDialog(this, this);
  canvas_->show();

  wlList_ = new CWLListDialog(this);
  wlList_->Create();
  wlList_->SetOwnerWindow(this);
  wlList_->ShowWindow(false);

  vrColorList_ = new CVRColorListDialog(this);
  vrColorList_->Create();
  vrColorList_->SetRenderHost(&canvas_->Canvas()->Host());
  vrColorList_->ShowWindow(false);

  curveEditor_ = new CVrColorDialog();
  curveEditor_->Create();
  curveEditor_->SetOwnerWindow(this);
  curveEditor_->ShowWindow(false);
  curveEditor_->AttachDisplayParams(canvas_->Params());
  curveEditor_->SetRenderHost(&canvas_->Canvas()->Host());

  convolution_ = new CConvolutionDlg();
  convolution_->Create();
  convolution_->SetOwnerWindow(this);
  convolution_->ShowWindow(false);

  FillWlPresetCombo();
  childrenCreated_ = true;
}

void CvxTridexDlg::DestroyChildWindows() {
  // The popups delete themselves once destroyed; only the pointers are forgotten here.
  if (progress_) delete progress_.data();
  if (canvas_) delete canvas_.data();
  for (platform::Dialog* popup : std::initializer_list<platform::Dialog*>{
           wlList_.data(), vrColorList_.data(), curveEditor_.data(), convolution_.data()})
    if (popup) popup->DestroyWindow();
  wlList_ = nullptr;
  vrColorList_ = nullptr;
  curveEditor_ = nullptr;
  convolution_ = nullptr;
  childrenCreated_ = false;
}

void CvxTridexDlg::FillWlPresetCombo() {
  const PtrArray<WLPreset>& table = WLPresetTable();
  ResetContent(kWlCombo);
  if (wlList_) wlList_->Names().clear();
  for (std::int32_t i = 0; i < table.count; ++i) {
    AddString(kWlCombo, table[i]->name);
    if (wlList_) wlList_->Names().push_back(table[i]->name);
  }
}

void CvxTridexDlg::BuildPanelGroups() {
  groups_ = {
      {1005, 1059, 1061, 1025, 1032, 1009, 1054},
      {1046, 1014, 1013, 1010, 1011, 1012, 1017},
      {1048, 1041, 1044, 1042, 1058, 1045, 1040, 1055, 1056},
      {1034, 1060, 1062, 1015, 1016, 1018, 1019, 1020, 1023, 1021, 1043, 1022, 1024, 1072},
      {1038, 1066, 1067, 1068, 1069, 1070, 1071},
      {1035, 1028, 1029, 1027, 1036, 1037, 1052, 1064, 1065, 1057, 1063},
      {1047, 1073, 1030, 1031, 1006, 1004, kTitleText, kDisclaimer},
  };
  frames_ = {1005, 1046, 1034, 1048, 1035, 1038, 1047};
  groupsBuilt_ = true;
}

void CvxTridexDlg::MoveControls(const std::vector<int>& group, int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  for (int id : group) {
    QWidget* w = Item(id);
    if (!w) continue;
    w->move(w->pos() + QPoint(dx, dy));
  }
}

void CvxTridexDlg::LayoutControls() {
  if (!groupsBuilt_) BuildPanelGroups();
  const platform::Rect client = GetClientRect();
  const int right = client.right, bottom = client.bottom;
  platform::Rect anchor = ItemRect(groups_[0][0]);
  MoveControls(groups_[0], right - 4 - anchor.right, 4 - anchor.top);
  anchor = ItemRect(groups_[0][0]);
  for (std::size_t g = 1; g + 1 < groups_.size(); ++g) {
    const platform::Rect mine = ItemRect(groups_[g][0]);
    MoveControls(groups_[g], anchor.left - mine.left, anchor.bottom + 4 - mine.top);
    anchor = ItemRect(groups_[g][0]);
  }
  const platform::Rect last = ItemRect(groups_.back()[0]);
  MoveControls(groups_.back(), anchor.left - last.left, bottom - 4 - last.bottom);
  const platform::Rect canvas{4, 4, std::max(5, anchor.left - 4), std::max(5, bottom - 4)};
  if (QWidget* frame = Item(kCanvasFrame))
    frame->setGeometry(canvas.left, canvas.top, canvas.Width(), canvas.Height());
  if (canvas_) canvas_->setGeometry(canvas.left, canvas.top, canvas.Width(), canvas.Height());
}

void CvxTridexDlg::paintEvent(QPaintEvent* event) {
  Dialog::paintEvent(event);
  if (!firstPaintPending_) return;
  // Cleared first, so a repaint under the loader's message boxes starts no second load; the
  // load itself is queued, because it pumps messages and must not run inside a paint.
  firstPaintPending_ = false;
  QTimer::singleShot(0, this, [this] {
    OnLoad();
    firstLoadDone_ = true;
    OnCommand(kCrossHair, platform::BN_CLICKED);
  });
}

void CvxTridexDlg::HidePopups() {
  if (wlList_ && wlList_->isVisible()) wlList_->ShowWindow(false);
  if (vrColorList_ && vrColorList_->isVisible()) vrColorList_->ShowWindow(false);
  if (curveEditor_ && curveEditor_->isVisible()) curveEditor_->ShowWindow(false);
}

void CvxTridexDlg::HidePopupsForClickAt(const QPoint& global) {
  auto over = [&](int id) {
    QWidget* w = Item(id);
    return w && w->isVisible() && w->rect().contains(w->mapFromGlobal(global));
  };
  if (wlList_ && wlList_->isVisible() && !over(kWlList)) wlList_->ShowWindow(false);
  if (!over(kVrColor)) {
    if (vrColorList_ && vrColorList_->isVisible() &&
        !vrColorList_->rect().contains(vrColorList_->mapFromGlobal(global)))
      vrColorList_->ShowWindow(false);
    if (curveEditor_ && curveEditor_->isVisible()) curveEditor_->ShowWindow(false);
  }
}

bool CvxTridexDlg::eventFilter(QObject* watched, QEvent* event) {
  // Every button press anywhere in this window first closes the popups it does not belong to.
  if (event->type() == QEvent::MouseButtonPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w->window() == this && w->isWindow() == (w == this)) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton)
        HidePopupsForClickAt(mouse->globalPosition().toPoint());
    }
  }
  return Dialog::eventFilter(watched, event);
}

void CvxTridexDlg::OnSize(std::uint32_t, int, int) {
  LayoutControls();
  if (wlList_) wlList_->ShowWindow(false);
}

void CvxTridexDlg::OnMove(int, int) { HidePopups(); }

void CvxTridexDlg::OnLButtonDown(std::uint32_t, platform::Point) { HidePopups(); }

bool CvxTridexDlg::OnMouseWheel(std::uint32_t flags, int delta, platform::Point screen) {
  ShowWork* host = canvas_ ? canvas_->Host() : nullptr;
  if (!host) return false;
  host->OnMouseWheel(flags, delta, screen);
  return true;
}

void CvxTridexDlg::OnClose() {
  CInquiryDialog ask;
  ask.SetQuestion("退出基础三维？");
  if (ask.DoModal() != 1) return;
  DestroyChildWindows();
  EndDialog(platform::IDCANCEL);
}

void CvxTridexDlg::OnDestroy() { qApp->removeEventFilter(this); }

std::intptr_t CvxTridexDlg::OnMessage(std::uint32_t msg, std::uintptr_t wParam,
                                      std::intptr_t lParam) {
  ShowWork* host = canvas_ ? canvas_->Host() : nullptr;
  switch (msg) {
    case WM_FRAME_GRABBED: return 1;
    case WM_FRAME_RATE:
      if (canvas_)
        SetWindowText(platform::Format("%s %s  帧率: %d", Station().DialogTitle3.c_str(),
                                       canvas_->SeriesText().c_str(), int(wParam / 100)));
      break;
    case WM_REDRAW_ALL:
      if (wParam == 1 && host) {
        host->Windows().InvalidateAll();
        host->RequestFrame();
      }
      break;
    case WM_VOLUME_LOAD_PROGRESS:
      if (progress_) {
        if (std::intptr_t(wParam) == lParam) {
          progress_->ShowWindow(false);
        } else if (lParam != 0) {
          progress_->SetPos(int(double(wParam) / double(lParam) * 1000 + 0.5));
        }
      }
      break;
    case WM_VOLUME_LOAD_STARTED:
      if (progress_) {
        const QSize size = progress_->size();
        progress_->move((width() - size.width()) / 2, (height() - size.height()) / 2);
        progress_->ShowWindow(true);
        progress_->raise();
      }
      break;
    case WM_LABEL_PATH_SELECTED:
      if (host) host->Windows().SetPathLabelAll(int(wParam));
      break;
    case WM_ACTIVE_VIEW_TRANSFER:
      if (canvas_ && curveEditor_) {
        curveEditor_->LoadFromWindow(int(wParam));
        curveEditor_->Redraw();
      }
      break;
    case WM_LABEL_RELEASE:
      if (host) host->Windows().UpdateLockIcons(int(wParam));
      break;
    case WM_LABEL_EDIT_TEXT:
      if (canvas_) canvas_->ShowLabelTextEditor(int(wParam));
      break;
    case WM_LABEL_TEXT_EDITED:
      if (canvas_) canvas_->CommitLabelText(int(wParam));
      break;
    case WM_SERIES_WINDOW_LEVEL:
      SetItemText(kWidthEdit, platform::Format("%d", int(wParam)));
      SetItemText(kLevelEdit, platform::Format("%d", int(lParam)));
      break;
    case WM_WL_PRESET_CHOSEN: ApplySelectedWlPreset(); break;
    default: break;
  }
  return Dialog::OnMessage(msg, wParam, lParam);
}

}  // namespace vx::tridex

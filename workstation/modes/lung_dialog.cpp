/*
 * Runs the lung workstation dialog: it builds the controls and a canvas, shrinks them to the
 * screen, and loads the volume once the first paint is over. Button presses arrive in OnCommand,
 * which turns most of them into numbered canvas commands and then asks for a frame. Tool buttons
 * act as switches, judged by the tool the canvas reports as active. The canvas and its render host
 * can both be absent, so commands test for them first. Load progress comes back as window messages
 * and is shown in the progress bar.
 */
#include "workstation/modes/lung_dialog.h"

#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gui/filedialogs.h"
#include "platform/gui/msgbox.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "workstation/messages.h"
#include "workstation/modes/frame_template.h"
#include "workstation/modes/mode_frame.h"
#include "workstation/modes/tridex_about.h"
#include "workstation/shell/canvas_window.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/small_dialogs.h"

namespace vx::tridex {

namespace {

using namespace frame_spec;
using D = Cvx3DLungDlg;

constexpr const char* kCaption = "Voxamo 医学图像工作站（肺功能）";
constexpr const char* kCloseQuestion = "退出系统？";
constexpr const char* kBadRecord = "索引值不是0~4,无效";
// The canvas keeps the place and size of its own template, in dialog units.
constexpr platform::Rect kCanvasDu{0, 0, 738, 497};
// Every key list of a curve file stops here at the latest.
constexpr int kLastCurveKey = 100;

// Positions are in dialog units. The tools marked kOff have no case in OnCommand, so enabling one
// here also needs a handler there. FitToScreen walks this table too, so a control created
// elsewhere would not be scaled with the rest.
constexpr ControlSpec kControls[] = {
    {D::kCanvasFrame, ControlKind::Static, nullptr, 1, 1, 740, 560, 0},
    {D::kMove, ControlKind::PushButton, "移动", 767, 6, 33, 28, 0},
    {D::kZoom, ControlKind::PushButton, "缩放", 800, 6, 33, 28, kOff},
    {D::kRotate, ControlKind::PushButton, "旋转", 833, 6, 33, 28, kOff},
    {D::kWl, ControlKind::PushButton, "WL", 866, 6, 33, 28, 0},
    {D::kPage, ControlKind::PushButton, "换层", 899, 6, 33, 28, kOff},
    {D::kLine, ControlKind::PushButton, "直线长", 767, 35, 33, 28, kOff},
    {D::kCurve, ControlKind::PushButton, "曲线", 800, 35, 33, 28, kOff},
    {D::kArea, ControlKind::PushButton, "曲面积", 833, 35, 33, 28, kOff},
    {D::kAngle, ControlKind::PushButton, "角度", 767, 64, 33, 28, kOff},
    {D::kArrow, ControlKind::PushButton, "箭头", 800, 64, 33, 28, kOff},
    {D::kCross, ControlKind::PushButton, "十字", 833, 64, 33, 28, kOff},
    {D::kClear, ControlKind::PushButton, "清除", 901, 64, 33, 28, kOff},
    {D::kImportColours, ControlKind::PushButton, "导入颜色", 872, 100, 50, 14, 0},
    {D::kUndoCut, ControlKind::PushButton, "撤销上一次切割", 773, 114, 87, 16, 0},
    {D::kCutInside, ControlKind::PushButton, "内切", 772, 134, 34, 24, 0},
    {D::kCutOutside, ControlKind::PushButton, "外切", 806, 134, 34, 24, 0},
    {D::kResetCuts, ControlKind::PushButton, "重置", 840, 134, 34, 24, 0},
    {D::kLayout, ControlKind::PushButton, "VR和索引布局", 773, 167, 70, 38, 0},
    {D::kAddNewRecord, ControlKind::PushButton, "VR添加到新索引", 775, 231, 144, 14, 0},
    {-1, ControlKind::Static, "目标索引号：", 789, 254, 48, 8, 0},
    {D::kIndexEdit, ControlKind::Edit, nullptr, 835, 251, 40, 14,
     CtlStyle::AutoHScroll | CtlStyle::Border},
    {D::kSelectRecord, ControlKind::PushButton, "激活索引", 880, 251, 37, 14, 0},
    {D::kAddToRecord, ControlKind::PushButton, "VR添加到指定索引", 775, 270, 144, 14, 0},
    {D::kRemoveFromRecord, ControlKind::PushButton, "指定索引移除VR的中包含的部分", 775, 286, 144,
     14, 0},
    {D::kOverwriteRecord, ControlKind::PushButton, "VR结果覆盖到指定索引", 775, 303, 144, 14, 0},
    {D::kShowRecord, ControlKind::PushButton, "显示隐藏1个索引", 775, 319, 141, 18, 0},
    {D::kDeleteRecord, ControlKind::PushButton, "删除指定索引", 775, 342, 144, 14, 0},
    {D::kDeleteAllRecords, ControlKind::PushButton, "删除所有索引", 775, 375, 144, 14, 0},
    {D::kQuality, ControlKind::PushButton, "不采样", 772, 538, 50, 14, 0},
};

const platform::DialogSpec kSpec = ModeDialogSpec(
    kCaption, 953, 568, kControls, 8,
    platform::DlgStyle::Popup | platform::DlgStyle::Caption | platform::DlgStyle::SysMenu);

// Window i sets bit i mod 32 of a tool notice's mask.
std::uintptr_t BitOf(int index) { return std::uintptr_t(1) << (index % 32); }

}  // namespace

Cvx3DLungDlg::Cvx3DLungDlg() : Dialog(kSpec) {}

// The progress bar and canvas are deleted here, while the dialog they were created with is still
// whole, not left to the base class.
Cvx3DLungDlg::~Cvx3DLungDlg() { DestroyChildWindows(); }

bool Cvx3DLungDlg::OnInitDialog() {
  // The index edit sits on the dialog's grey, as the texts do.
  DarkenEdit(Item(kIndexEdit));
  // Must precede FitToScreen, which scales the canvas along with the controls.
  CreateChildWindows();
  FitToScreen();
  return true;
}

void Cvx3DLungDlg::FitToScreen() {
  QScreen* screen = this->screen();
  if (!screen) return;
  const QRect room = screen->availableGeometry();
  // The title bar is not known before the window is shown: room for one is kept.
  constexpr int kTitleRoom = 40;
  // The tighter direction decides and 1.0 is the cap, so the dialog is never enlarged. A 1900 x
  // 1100 dialog in a 1920 x 1040 area gives min(1, 1.01, 1000 / 1100), about 0.91.
  const double s = std::min({1.0, double(room.width()) / std::max(1, width()),
                             double(room.height() - kTitleRoom) / std::max(1, height())});
  if (s >= 1.0) return;
  // Rounds the edges and derives the size from them, so neighbours still touch. At 0.9, a button
  // from 33 to 66 becomes 30 to 59, and the next one, starting at 66, also starts at 59.
  auto scaled = [s](const QRect& r) {
    const int left = int(std::lround(r.x() * s)), top = int(std::lround(r.y() * s));
    return QRect(left, top, int(std::lround((r.x() + r.width()) * s)) - left,
                 int(std::lround((r.y() + r.height()) * s)) - top);
  };
  // The texts shrink with their controls, so the captions still fit their buttons.
  QFont smaller = font();
  if (smaller.pixelSize() > 0) {
    // Nine pixels is the floor: 12 pixels at 0.6 would round to 7 but become 9.
    smaller.setPixelSize(std::max(9, int(std::lround(smaller.pixelSize() * s))));
    setFont(smaller);
  }
  for (const ControlSpec& c : kControls)
    if (QWidget* w = Item(c.id)) w->setGeometry(scaled(w->geometry()));
  // The canvas is not in the control table, so the loop above does not reach it.
  if (canvas_) canvas_->setGeometry(scaled(canvas_->geometry()));
  setFixedSize(int(std::lround(width() * s)), int(std::lround(height() * s)));
}

void Cvx3DLungDlg::CreateChildWindows() {
  // A second call would otherwise create another bar and canvas over the first pair.
  if (childrenCreated_) return;
  progress_ = CreateLoadProgress(this);

  canvas_ = new CShowDialog(this, this);
  HandCursorsToCanvas(cursors_, *canvas_);
  // The place is given in dialog units and must be mapped to pixels before it is used as a
  // geometry.
  const platform::Rect place = MapDialogRect(kCanvasDu);
  canvas_->setGeometry(place.left, place.top, place.Width(), place.Height());
  canvas_->show();
  childrenCreated_ = true;
}

// Runs from AskToClose and again from the destructor, so it has to stand a second call with both
// children already gone.
void Cvx3DLungDlg::DestroyChildWindows() {
  if (progress_) delete progress_.data();
  if (canvas_) delete canvas_.data();
  childrenCreated_ = false;
}

void Cvx3DLungDlg::AskToClose() {
  CInquiryDialog ask;
  ask.SetQuestion(kCloseQuestion);
  // Only the answer 1 closes the dialog; any other leaves it and its children as they were.
  if (ask.DoModal() != 1) return;
  DestroyChildWindows();
  EndDialog(platform::IDCANCEL);
}

void Cvx3DLungDlg::OnRButtonDown(std::uint32_t, platform::Point client) {
  OfferAboutMenu(*this, client);
}

void Cvx3DLungDlg::paintEvent(QPaintEvent* event) {
  Dialog::paintEvent(event);
  if (!firstPaintPending_) return;
  // Cleared first, so a repaint under a message box of the load starts no second load; the load
  // pumps messages and must not run inside a paint.
  firstPaintPending_ = false;
  // The zero timer runs the load from the event loop after this paint has returned. With the
  // dialog as its context, the call is dropped if the dialog is destroyed first. firstLoadDone_ is
  // set even when FirstLoad returns early.
  QTimer::singleShot(0, this, [this] {
    FirstLoad();
    firstLoadDone_ = true;
  });
}

// The order matters: the render host must exist before its mode and cut layers can be set, and
// both are set before the volume loads. An empty description path stops after the setup, leaving a
// canvas without a volume.
void Cvx3DLungDlg::FirstLoad() {
  if (!canvas_) return;
  if (!canvas_->CreateRenderHost()) {
    platform::MessageBox(this, "无法创建三维显示 (OpenGL)", kCaption,
                         platform::MB_OK | platform::MB_ICONERROR);
    return;
  }
  ShowWork* host = canvas_->Host();
  host->SetProductMode(1);
  // The records take the low bits of the cut texture; the cut history turns over the rest.
  CutLayerState& layers = host->CutLayers();
  layers.reserved = kLungRecordCount;
  // The reserved and usable counts add up to 7, so a change of the record count moves the boundary
  // between them.
  layers.usable = 7 - kLungRecordCount;
  if (descriptionPath_.empty()) return;
  LoadIntoCanvas(this, canvas_, progress_, descriptionPath_, kCaption);
}

void Cvx3DLungDlg::Render() {
  if (ShowWork* host = canvas_ ? canvas_->Host() : nullptr) host->RequestFrame();
}

// Text that is not a number counts as record 0, so an empty edit addresses the first record.
int Cvx3DLungDlg::RecordNumber() const {
  bool ok = false;
  const int n = GetItemInt(kIndexEdit, &ok);
  return ok ? n : 0;
}

// Shared by the add, overwrite and remove buttons, which differ only in the sub-code. The number
// must lie in 0..kLungRecordCount - 1; otherwise the user gets a message and no command is sent.
void Cvx3DLungDlg::RecordCommand(int subCode) {
  const int n = RecordNumber();
  if (n < 0 || n >= kLungRecordCount) {
    platform::MessageBox(this, kBadRecord, kCaption, platform::MB_OK);
    return;
  }
  canvas_->Command(1020, subCode, n, 0);
}

void Cvx3DLungDlg::OnCommand(int id, int code) {
  if (code != platform::BN_CLICKED) return;
  // Handled before the host test, so the dialog can still be closed when the render host could not
  // be created.
  if (id == platform::IDOK || id == platform::IDCANCEL) return AskToClose();
  // The handlers called below use canvas_ and its host without testing them again; they rely on
  // this line.
  if (!canvas_ || !canvas_->Host()) return;
  switch (id) {
    case kLayout: return OnLayout();
    case kAddNewRecord: canvas_->Command(1020, 2, 0, 0); return Render();
    case kAddToRecord: return RecordCommand(3);
    case kRemoveFromRecord: return RecordCommand(5);
    case kOverwriteRecord: return RecordCommand(4);
    case kSelectRecord: canvas_->Command(1021, 1, 1, RecordNumber()); return;
    case kShowRecord: canvas_->Command(1021, 1, 3, RecordNumber()); return Render();
    case kDeleteRecord: canvas_->Command(1020, 6, RecordNumber(), 0); return Render();
    case kDeleteAllRecords: canvas_->Command(1020, 7, 0, 0); return Render();
    case kCutInside:
    case kCutOutside: return OnCutTool(id);
    case kResetCuts: canvas_->Command(1018, 0, 16, 0); return Render();
    case kUndoCut: canvas_->Command(1020, 1, 0, 0); return Render();
    case kQuality:
      // Switches between 0 and 2: mode 2 goes back to 0, and any other value goes to 2.
      qualityMode_ = qualityMode_ == 2 ? 0 : 2;
      canvas_->Host()->SetQualityMode(qualityMode_);
      return;
    case kMove: return OnMoveTool();
    case kWl: return OnWindowLevelTool();
    case kImportColours: return OnImportColours();
    default: return;
  }
}

// Builds two views side by side. Each 1007 call returns the number that the following 1008 call
// uses to place that view. The placing texts read as left, top, width and height in fractions of
// the canvas: the first view takes the left half, and the second starts at 0.5 and is 0.5 wide.
void Cvx3DLungDlg::OnLayout() {
  canvas_->Command(1006, 0, 0, 0, "");
  const int vr = canvas_->Command(1007, 2, 1, 0, "");
  canvas_->Command(1008, vr, 3, 1, "0|0|0.5|1");
  const int multi = canvas_->Command(1007, 64, 0, 0, "");
  canvas_->Command(1008, multi, 3, 1, "0.5|0|0.5|1");
  canvas_->Command(1007, 0, 0, 0, "");
  // New views start without objects: records kept from before are shown again at once.
  ShowWork* host = canvas_->Host();
  if (RenderObjList* records = host->RenderObjects(); records && records->Count() > 0)
    host->Windows().SetRenderObjectsAll(nullptr, 0);
  Render();
}

void Cvx3DLungDlg::GiveTool(int typeMask, int tool, int code) {
  // A mask of 0 stands for every view.
  canvas_->Host()->GiveViewTool(typeMask != 0 ? typeMask : ~0, tool, code);
}

void Cvx3DLungDlg::OnMoveTool() {
  // A second press takes the tool away from every view, through the mask 0. Otherwise it goes to
  // the view types in 0x53, that is 1 + 2 + 16 + 64.
  if (canvas_->GetActiveTool() == 2)
    GiveTool(0, 0, 0);
  else
    GiveTool(0x53, 2, 2002);
  Render();
}

void Cvx3DLungDlg::OnWindowLevelTool() {
  ShowWork* host = canvas_->Host();
  WindowManager& windows = host->Windows();
  const int active = canvas_->GetActiveTool();
  // A second press switches window/level off in either form: the VR view's (tool 9) as well, or
  // it could never be switched off there.
  if (active == 1 || active == 9) {
    // The returned mask is passed on with code 0, so the host window hears which views lost the
    // tool.
    const std::uint32_t bits = windows.SetToolFor(1, 0, 0xFFFF);
    platform::SendMessage(host->HostWindow(), WM_VIEW_TOOL_CHANGED, bits, 0);
    return Render();
  }
  const int index = windows.ActiveIndex();
  // No active window gives a null view and type 0; neither branch below is then entered, so the
  // pointer is not used.
  WindowInterface* view = index >= 0 ? host->GetWindow(index) : nullptr;
  const int type = view ? view->GetType() : 0;
  std::uintptr_t sliceBits = 0, volumeBits = 0;
  // Unlike the move tool, this one goes to the active view alone. Type bit 1 takes tool 1, and
  // bits 2 or 64 (66 together) take tool 9.
  if (type & 1) {
    view->SetTool(1);
    sliceBits = BitOf(index);
  }
  if (type & 66) {
    view->SetTool(9);
    volumeBits = BitOf(index);
  }
  // Both notices are sent each time, and a mask of 0 means no view took that form. With window 3
  // active and of type 2, the first carries 0 and the second 8.
  platform::SendMessage(host->HostWindow(), WM_VIEW_TOOL_CHANGED, sliceBits, 2004);
  platform::SendMessage(host->HostWindow(), WM_VIEW_TOOL_CHANGED, volumeBits, 1004);
  Render();
}

void Cvx3DLungDlg::OnCutTool(int id) {
  const int side = id == kCutInside ? 1 : 0;
  // Pressing the button of the side already in use switches the tool off; pressing the other one
  // while cutting changes the side.
  if (canvas_->GetActiveTool() == 6 && CutInside == side) {
    GiveTool(0, 0, 0);
    return Render();
  }
  canvas_->Command(1005, 1, id == kCutInside ? 1005 : 1006, 2);
  Render();
}

void Cvx3DLungDlg::OnImportColours() {
  const std::vector<std::string> chosen =
      platform::AskOpenFiles(this, "", "All Files (*.*)|*.*||", "", false);
  // A cancelled dialog returns no names, and the present colours stay.
  if (chosen.empty()) return;
  ImportColourFile(chosen.front());
}

void Cvx3DLungDlg::ImportColourFile(const std::string& path) {
  // Tested again because the file dialog has run since OnCommand made the same test.
  if (!canvas_ || !canvas_->Host()) return;
  canvas_->Command(1009, 1, 3, 0x7FFF);
  canvas_->Command(1009, 1, 4, 0x7FFF);
  const platform::ProfileSnapshot file(path);
  // The curve editor numbers its keys from 0; a file numbered from 1 is read from there.
  auto readList = [&](const char* section, const char* prefix, int operation) {
    // A missing key reads as an empty text, which is what ends the list.
    auto value = [&](int i) {
      return file.GetString(section, platform::Format("%s%d", prefix, i), "", 1024);
    };
    // A file with Color0 starts at 0, otherwise at 1. Reading stops at the first gap: Color1,
    // Color2 and Color4 send two rows. The upper limit is inclusive, so at most 101 keys are sent
    // from 0, or 100 from 1.
    int i = value(0).empty() ? 1 : 0;
    for (; i <= kLastCurveKey; ++i) {
      const std::string row = value(i);
      if (row.empty()) break;
      canvas_->Command(1009, 1, operation, 0x7FFF, row);
    }
  };
  // The two lists are read independently, so colours may be numbered from 0 and opacities from 1
  // in the same file.
  readList("Color", "Color", 1);
  readList("Opacity", "Opacity", 2);
  Render();
}

std::intptr_t Cvx3DLungDlg::OnMessage(std::uint32_t msg, std::uintptr_t wParam,
                                      std::intptr_t lParam) {
  switch (msg) {
    case WM_VOLUME_LOAD_PROGRESS:
    case WM_VOLUME_LOAD_STARTED: ShowLoadProgress(progress_, *this, msg, wParam, lParam); break;
    default: break;
  }
  // Progress messages also go on to the base class after the bar is updated, and its result is
  // returned.
  return Dialog::OnMessage(msg, wParam, lParam);
}

}  // namespace vx::tridex

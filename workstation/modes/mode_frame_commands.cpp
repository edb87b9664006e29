// The panel of the mode frame: the buttons' skins and what each button, edit and popup does.
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/gui/filedialogs.h"
#include "platform/gui/msgbox.h"
#include "platform/text.h"
#include "shared/presets.h"
#include "workstation/gpu/volume_upload.h"
#include "workstation/labels/label_measure.h"
#include "workstation/messages.h"
#include "workstation/modes/mode_frame.h"
#include "workstation/modes/model_picker.h"
#include "workstation/render/corner_text.h"
#include "workstation/shell/canvas_window.h"
#include "workstation/shell/preset_picker.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/shell/tridex_resources.h"
#include "workstation/shell/wl_preset_list.h"
#include "workstation/views/model_manager.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex {

using D = ModeFrameDialog;

namespace {

// The four picture numbers stand in the order hover, normal, pressed, disabled, as Skin() takes
// them. Disabled repeats normal except for kUndoCut and kRestoreCuts, the two buttons
// ApplyButtonSkins() starts disabled. The last value makes the button keep a check state.
constexpr FrameSkin kSkins[] = {
    {D::kCrossHair, 290, 291, 289, 291, "显示/隐藏 十字线", true},
    {D::kVrMip, 392, 393, 391, 393, "VR和MIP切换", false},
    {D::kResetOrientation, 382, 383, 381, 383, "重置VR的方向", false},
    {D::kWl, 293, 294, 292, 294, "调窗", true},
    {D::kRotate, 299, 300, 298, 300, "旋转", true},
    {D::kMove, 296, 297, 295, 297, "移动", true},
    {D::kZoom, 302, 303, 301, 303, "缩放", true},
    {D::kPage, 326, 327, 325, 327, "翻阅", true},
    {D::kArrow, 314, 315, 313, 315, "箭头标注", false},
    {D::kAngle, 311, 312, 310, 312, "角度测量", false},
    {D::kCurve, 317, 318, 316, 318, "曲线测量", false},
    {D::kArea, 320, 321, 319, 321, "曲线面积", false},
    {D::kClear, 323, 324, 322, 324, "清除所有标注", false},
    {D::kText, 332, 333, 331, 333, "文字标注", false},
    {D::kLine, 329, 330, 328, 330, "长度测量", false},
    {D::kCross, 338, 339, 337, 339, "十字工具测量", false},
    {D::kDeleteLast, 341, 342, 340, 342, "删除最后一个标注", false},
    {D::kReset, 347, 348, 346, 348, "重置所有操作", false},
    {D::kClearVr, 353, 354, 352, 354, "VR旋转时不采样", true},
    {D::kWlList, 344, 345, 343, 345, "WL预设值", false},
    {D::kThinner, 361, 362, 360, 362, "", false},
    {D::kThicker, 364, 365, 363, 365, "", false},
    {D::kCutInside, 368, 369, 367, 369, "切除内部像素", true},
    {D::kCutOutside, 371, 372, 370, 372, "切除外部像素", true},
    {D::kUndoCut, 378, 380, 377, 379, "撤销上一次切除", false},
    {D::kRestoreCuts, 374, 376, 373, 375, "撤销所有切除", false},
    {D::kVrColor, 385, 386, 384, 386, "选择预设的VR颜色", false},
};

constexpr int kProjectionButtons[] = {D::kMaximum, D::kMinimum, D::kAverage};
// kWl belongs to this group for the check marks, although it has no row in kViewTools:
// OnViewTool() handles it in a branch of its own.
constexpr int kViewToolButtons[] = {D::kRotate, D::kMove, D::kZoom, D::kPage, D::kWl};

// Ties a button to the tool number that GetActiveTool() reports while it is active, and to the
// code that GiveViewTool() gets with it.
struct ViewTool {
  int id;
  int tool;
  int code;
};
// OnViewTool() uses the row it finds without testing for a miss, so each id sent there, apart from
// kWl, must have a row here.
constexpr ViewTool kViewTools[] = {
    {D::kRotate, 4, 2001}, {D::kMove, 2, 2002}, {D::kZoom, 3, 2003}, {D::kPage, 14, 2009}};

// Any id other than kMaximum and kMinimum gives 0, which is how kAverage gets its type.
int ProjectionTypeOf(int id) { return id == D::kMaximum ? 1 : id == D::kMinimum ? 2 : 0; }

}  // namespace

// Does nothing for a button that has not been attached yet, so attaching must come first. The
// pictures are fitted to the size the button has at the time of the call.
void ModeFrameDialog::Skin(int id, int hover, int normal, int pressed, int disabled,
                           const char* tip) {
  TridexButton* b = Button(id);
  if (!b) return;
  // One picture serves buttons of several sizes and is drawn from the button's top-left corner:
  // fitted to this button, it neither leaves a bare strip nor loses its right or lower edge.
  const QSize size = b->size();
  // A picture that could not be loaded stays null and is passed on unscaled. Proportions are not
  // kept: a 32x32 picture on a 40x24 button becomes 40x24.
  auto load = [&size](int picture) {
    QImage image = LoadTridexBitmap(picture);
    if (!image.isNull() && !size.isEmpty() && image.size() != size)
      image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
  };
  b->StoreStateBitmaps(load(hover), load(normal), load(pressed), load(disabled));
  b->SetTipText(tip);
}

// Ids without an attached button are passed over, so callers can loop over a whole group even if
// the dialog lacks some of it.
void ModeFrameDialog::SetButtonChecked(int id, bool checked) {
  if (TridexButton* b = Button(id)) b->SetCheckState(checked ? 1 : 0);
}

// The order matters: the common table first, then the rows of options_.skins, so that a row for
// the same id replaces the pictures, tip and check mode. States are set last, because the setters
// ignore buttons that are not attached.
void ModeFrameDialog::ApplyButtonSkins() {
  // Attaches the button on first use. Where Attach() yields none the row is skipped, so a dialog
  // need not have each button of the table.
  auto apply = [&](const FrameSkin& s) {
    TridexButton* b = Button(s.id);
    if (!b) b = TridexButton::Attach(*this, s.id);
    if (!b) return;
    b->SetCheckMode(s.checkable);
    Skin(s.id, s.hover, s.normal, s.pressed, s.disabled, s.tip);
  };
  for (const FrameSkin& s : kSkins) apply(s);
  // One button has two roles: a switch for the plane cut that stays down, or a plain push button
  // that turns the slice order round. OnCommand() tests the same option, so both places must
  // agree.
  if (options_.planeCutSwitch)
    apply({kFlip, 404, 405, 403, 405, "开启VR平面切", true});
  else
    apply({kFlip, 404, 405, 403, 405, "将数据上下颠倒", false});
  for (const FrameSkin& s : options_.skins) apply(s);
  // Buttons with a caption only (the projection kinds in the mode dialogs) or a changing skin.
  for (int id : {kOverlay, kLock, kScreenshot, kLoad, kMaximum, kMinimum, kAverage})
    if (!Button(id)) TridexButton::Attach(*this, id);
  for (int id : {kMaximum, kMinimum, kAverage})
    if (TridexButton* b = Button(id)) b->SetCheckMode(true);
  RefreshInfoButton();
  RefreshLockButton();
  RefreshScreenshotButton();
  SetButtonChecked(kCrossHair, crossHair_ != 0);
  SetButtonChecked(kClearVr, qualityMode_ == 2);
  // kAverage starts checked, matching projection type 0. OnProjection() later moves the mark
  // between the three.
  SetButtonChecked(kAverage, true);
  // Both buttons stay disabled until OnCutTool() picks a cutting tool.
  EnableItem(kUndoCut, false);
  EnableItem(kRestoreCuts, false);
  if (options_.planeCutSwitch) ShowItem(kFlip, Station().EnableDrawZBarVr != 0);
}

// Shows the current level on the button. A level outside 1 to 3 leaves the present skin alone.
void ModeFrameDialog::RefreshInfoButton() {
  switch (InfoDisplayLevel) {
    case 1: return Skin(kOverlay, 356, 357, 355, 357, "显示信息");
    case 2: return Skin(kOverlay, 305, 306, 304, 306, "隐藏信息");
    case 3: return Skin(kOverlay, 308, 309, 307, 309, "匿名信息");
    default: return;
  }
}

void ModeFrameDialog::RefreshLockButton() {
  if (KeepLabelsShown == 1)
    Skin(kLock, 410, 411, 409, 411, "保持显示");
  else
    Skin(kLock, 413, 414, 412, 414, "不保持显示");
}

// With the recording option the button shows one of three states: 0 is a plain screenshot button,
// 1 is ready to record and unchecked, 2 is recording and checked. Without the option it is a plain
// screenshot button whatever the station setting says.
void ModeFrameDialog::RefreshScreenshotButton() {
  TridexButton* b = Button(kScreenshot);
  if (!b) return;
  if (!options_.recordingScreenshot) {
    Skin(kScreenshot, 350, 351, 349, 351, "对窗口内容进行截图");
    return;
  }
  switch (Station().EnableAutoRecordScreen) {
    case 0:
      Skin(kScreenshot, 350, 351, 349, 351, "对窗口内容进行截图");
      b->SetCheckState(0);
      b->SetCheckMode(false);
      break;
    case 1:
      Skin(kScreenshot, 437, 438, 436, 438, "未录制");
      b->SetCheckMode(true);
      b->SetCheckState(0);
      break;
    case 2:
      Skin(kScreenshot, 437, 438, 436, 438, "正在录制");
      b->SetCheckMode(true);
      b->SetCheckState(1);
      break;
    default: break;
  }
}

// Every command asks for one frame from the event loop: a load and the cross-hair switch that
// follows it, or several commands of one turn, then cost one frame instead of one each.
void ModeFrameDialog::Render() {
  // Without a canvas or host there is nothing to draw and the call is dropped, so commands may
  // call this without testing first.
  if (ShowWork* host = canvas_ ? canvas_->Host() : nullptr) host->RequestFrame();
}

void ModeFrameDialog::OnLoad() {
  if (!canvas_) return;
  // Counted before the host is made, so a load that fails at that step is counted too.
  ++loadsStarted_;
  if (!canvas_->CreateRenderHost()) {
    platform::MessageBox(this, "无法创建三维显示 (OpenGL)", Station().DialogTitle3,
                         platform::MB_OK | platform::MB_ICONERROR);
    return;
  }
  ShowWork* host = canvas_->Host();
  // The host is fetched only after CreateRenderHost() has succeeded, and gets the product mode
  // before any data is loaded into it.
  host->SetProductMode(ProductMode);
  LoadIntoCanvas(this, canvas_, progress_, descriptionPath_, Station().DialogTitle3);
}

// Sorts notifications by code before looking at buttons: edit changes first, then the preset
// combo. Whatever is not a click after that goes to the base class, so the switch sees clicks
// only.
void ModeFrameDialog::OnCommand(int id, int code) {
  ShowWork* host = canvas_ ? canvas_->Host() : nullptr;
  if (code == platform::EN_CHANGE) {
    if (id == kThicknessEdit) return OnThicknessEdit();
    if (id == kWidthEdit || id == kLevelEdit) return OnWindowLevelEdits();
    return;
  }
  if (id == kWlCombo && code == platform::CBN_SELCHANGE) {
    const WLPreset* preset = FindWLPreset(GetItemText(kWlCombo));
    if (!preset || !canvas_) return;
    // Writing the two edits raises change notices, and OnWindowLevelEdits() would answer the first
    // with a mixed pair. Going from 400/40 to 1500/300, it would send 1500/40. The flag holds it
    // back until both texts are in place, and one command then carries the pair.
    editsLive_ = false;
    SetItemText(kWidthEdit, platform::Format("%d", int(preset->width)));
    SetItemText(kLevelEdit, platform::Format("%d", int(preset->level)));
    editsLive_ = true;
    canvas_->Command(1010, 0, int(preset->width), int(preset->level));
    return Render();
  }
  if (code != platform::BN_CLICKED) return Dialog::OnCommand(id, code);
  switch (id) {
    case platform::IDOK:
    case platform::IDCANCEL: return;  // Enter and Esc keep the dialog
    case kLoad: return OnLoad();
    case kCrossHair:
      // The state flips even without a canvas, and the button is then set from crossHair_ so that
      // the two agree.
      crossHair_ = crossHair_ ? 0 : 1;
      if (canvas_) canvas_->SetCrossHairVisible(crossHair_);
      Render();
      return SetButtonChecked(kCrossHair, crossHair_ != 0);
    case kClearVr:
      // Without a host the mode cannot change, so the button is put back to what qualityMode_
      // says.
      if (!host) return SetButtonChecked(kClearVr, qualityMode_ == 2);
      qualityMode_ = qualityMode_ == 2 ? 0 : 2;
      host->SetQualityMode(qualityMode_);
      return SetButtonChecked(kClearVr, qualityMode_ == 2);
    case kMove:
    case kZoom:
    case kRotate:
    case kPage:
    case kWl: return OnViewTool(id);
    case kCutInside:
    case kCutOutside: return OnCutTool(id);
    case kUndoCut:
      if (!canvas_) return;
      canvas_->Command(1020, 1, 0, 0);
      return Render();
    case kRestoreCuts:
      if (!canvas_) return;
      // Command 1018 serves three buttons that differ in the third argument: 16 here, 0x7fff for
      // kReset and 9 for kResetOrientation. The bits of 16 and 9 are both contained in 0x7fff.
      canvas_->Command(1018, 0, 16, 0);
      return Render();
    case kReset:
      if (!canvas_) return;
      canvas_->Command(1018, 0, 0x7fff, 0);
      return Render();
    case kResetOrientation:
      if (!canvas_) return;
      canvas_->Command(1018, 0, 9, 0);
      return Render();
    case kVrMip:
      if (!host) return;
      if (vrMipState_ == 1) {
        Skin(kVrMip, 389, 390, 388, 390, "VR和MIP切换");
        vrMipState_ = 0;
      } else {
        Skin(kVrMip, 392, 393, 391, 393, "VR和MIP切换");
        vrMipState_ = 1;
      }
      if (host->WindowCount() > 0) {
        // ToggleMipOnActive() works on the active window, so the first window has to be made
        // active before it is called.
        host->Windows().SetActiveWindow(host->GetWindow(0));
        host->Windows().ToggleMipOnActive();
      }
      return Render();
    case kOverlay:
      // Cycles 1, 2, 3 and back to 1; any other value also goes to 1, so the button recovers from
      // an odd setting.
      InfoDisplayLevel = InfoDisplayLevel == 1 ? 2 : InfoDisplayLevel == 2 ? 3 : 1;
      RefreshInfoButton();
      if (host) host->Windows().InvalidateAll();
      return Render();
    case kLock:
      if (!host) return;
      KeepLabelsShown = KeepLabelsShown ? 0 : 1;
      RefreshLockButton();
      host->Windows().InvalidateAll();
      return Render();
    case kFlip:
      if (options_.planeCutSwitch) {
        if (!host) return;
        VrPlaneCutEnabled = !VrPlaneCutEnabled;
        SetButtonChecked(kFlip, VrPlaneCutEnabled);
        host->Windows().RefreshVolumeState();
        return Render();
      }
      // The volume reader fills the slices in the other order at the reload.
      SliceOrderFlag = SliceOrderFlag == 1 ? 0 : 1;
      // The flag alone changes nothing on screen, so a full load follows. Without a canvas only
      // the flag flips.
      if (canvas_) OnLoad();
      return;
    case kArrow: return LabelCommand(options_.markLabelCommand);
    case kAngle: return LabelCommand(21);
    case kLine: return LabelCommand(5);
    case kCurve: return LabelCommand(40);
    case kArea: return LabelCommand(41);
    case kCross: return LabelCommand(10006);
    case kClear:
      if (!host) return;
      // Clearing and deleting the last label use the same host command 0; the second argument
      // tells them apart, 0 for all and 1 for the last.
      host->LabelCommand(0, 0, 0, "");
      return Render();
    case kDeleteLast:
      if (!host) return;
      host->LabelCommand(0, 1, 0, "");
      return Render();
    case kMaximum:
    case kMinimum:
    case kAverage: return OnProjection(id);
    // Thickness moves in steps of 0.5 in the unit shown in the edit.
    case kThicker: return StepThickness(0.5);
    case kThinner: return StepThickness(-0.5);
    case kWlList: return ShowWlList();
    case kVrColor: return ShowVrColorList();
    case kScreenshot: return OnScreenshot();
    case kTest: return OnTestTool();
    case kModels:
      if (options_.modelPicker) return ShowModelPicker();
      return;
    default: return Dialog::OnCommand(id, code);
  }
}

// Passes -1 as the second argument, unlike the clear and delete buttons, and asks for no frame.
// Without a host the click has no effect.
void ModeFrameDialog::LabelCommand(int hostCommand) {
  ShowWork* host = canvas_ ? canvas_->Host() : nullptr;
  if (host) host->LabelCommand(hostCommand, -1, 0, "");
}

// Each tool button is a switch: a click on the active tool turns it off, a click on another hands
// that tool to the views and moves the check mark. What counts as active comes from the canvas,
// not from the button.
void ModeFrameDialog::OnViewTool(int id) {
  ShowWork* host = canvas_ ? canvas_->Host() : nullptr;
  if (!host) return;
  const int active = canvas_->GetActiveTool();
  if (id == kWl) {
    // Two tool numbers mean that window levelling is on, because the branch below gives tool 1 to
    // one group of views and tool 9 to the others.
    if (active == 1 || active == 9) {
      host->SetViewTool(0, 0, 0xffff);
      SetButtonChecked(kWl, false);
    } else {
      host->GiveViewTool(0x01, 1, 2004);
      // The first argument is a mask of views. Which views get tool 9 besides mask 0x40 depends on
      // the mode's options.
      host->GiveViewTool(options_.vrWindowLevelMask, 9, 1004);
      host->GiveViewTool(0x40, 9, 1004);
      for (int other : kViewToolButtons) SetButtonChecked(other, other == kWl);
    }
    return Render();
  }
  const ViewTool* spec = std::find_if(std::begin(kViewTools), std::end(kViewTools),
                                      [&](const ViewTool& t) { return t.id == id; });
  if (active == spec->tool) {
    host->GiveViewTool(~0, 0, 0);
    SetButtonChecked(id, false);
  } else {
    // 0x13 sets bits 0, 1 and 4. Paging takes its mask from the options instead, so a mode decides
    // where paging applies.
    host->GiveViewTool(id == kPage ? options_.pageMask : 0x13, spec->tool, spec->code);
    for (int other : kViewToolButtons) SetButtonChecked(other, other == id);
    // A view tool replaces a cutting tool, so neither cut button may stay checked.
    SetButtonChecked(kCutInside, false);
    SetButtonChecked(kCutOutside, false);
  }
  Render();
}

void ModeFrameDialog::OnCutTool(int id) {
  ShowWork* host = canvas_ ? canvas_->Host() : nullptr;
  if (!host) return;
  // The active tool is 6 for both cut buttons, so CutInside is needed to tell which is on. With
  // the inside cut active, a click on kCutInside ends it, while a click on kCutOutside switches
  // sides.
  const int side = id == kCutInside ? 1 : 0;
  if (canvas_->GetActiveTool() == 6 && CutInside == side) {
    host->GiveViewTool(~0, 0, 0);
    SetButtonChecked(id, false);
    return Render();
  }
  for (int other : kViewToolButtons) SetButtonChecked(other, false);
  SetButtonChecked(kCutInside, id == kCutInside);
  SetButtonChecked(kCutOutside, id == kCutOutside);
  canvas_->Command(1005, 1, id == kCutInside ? 1005 : 1006, 2);
  // Undo and restore become available when a cutting tool is chosen, not when a first cut is made.
  EnableItem(kUndoCut, true);
  EnableItem(kRestoreCuts, true);
  Render();
}

void ModeFrameDialog::OnProjection(int id) {
  ShowWork* host = canvas_ ? canvas_->Host() : nullptr;
  if (host) {
    const int type = ProjectionTypeOf(id);
    // The command goes out only when the type really changes, so a click on the current kind costs
    // no frame.
    if (host->GetProjectionType() != type) {
      canvas_->Command(1019, 4, -1, type);
      Render();
    }
  }
  // Runs even when nothing was sent: a click on the kind already in use leaves it checked, so the
  // three behave like radio buttons.
  for (int other : kProjectionButtons) SetButtonChecked(other, other == id);
}

void ModeFrameDialog::OnThicknessEdit() {
  if (!canvas_) return;
  // Text that does not start with a number reads as 0, and negative values are raised to 0. The
  // command takes thousandths as an integer: "1.5" is sent as 1500.
  double v = std::strtod(GetItemText(kThicknessEdit).c_str(), nullptr);
  if (v < 0) v = 0;
  canvas_->Command(1019, 5, -1, int(v * 1000));
  Render();
}

// Changes only the text; the canvas follows through the edit's change notice, which leads to
// OnThicknessEdit(). The result stops at zero: 0.3 with a step of -0.5 gives 0.
void ModeFrameDialog::StepThickness(double step) {
  const double v = std::strtod(GetItemText(kThicknessEdit).c_str(), nullptr) + step;
  SetItemText(kThicknessEdit, FormatWeight(std::max(0.0, v)));
}

// Runs at each change of either edit, so half-typed numbers are sent too: while -600 is typed, a
// lone "-" reads as 0. Does nothing while OnCommand() fills the edits from a preset.
void ModeFrameDialog::OnWindowLevelEdits() {
  if (!editsLive_ || !canvas_) return;
  const int width = std::atoi(GetItemText(kWidthEdit).c_str());
  const int level = std::atoi(GetItemText(kLevelEdit).c_str());
  canvas_->Command(1010, 0, width, level);
  Render();
}

void ModeFrameDialog::ApplySelectedWlPreset() {
  if (!wlList_ || !canvas_) return;
  // The list may report a row below its names: no preset then.
  const WLPreset* preset = FindSelectedWlPreset(*wlList_);
  if (!preset) return;
  canvas_->Command(1010, 0, int(preset->width + 0.5f), int(preset->level + 0.5f));
  Render();
}

void ModeFrameDialog::ShowWlList() {
  if (!wlList_) return;
  // The popup is placed in screen coordinates, so the button's corner is converted and its width
  // and height are added to it unchanged.
  const platform::Rect button = ItemRect(kWlList);
  const platform::Point topLeft = ClientToScreen({button.left, button.top});
  const platform::Rect screen{topLeft.x, topLeft.y, topLeft.x + button.Width(),
                              topLeft.y + button.Height()};
  wlList_->ShowAt(wlList_->PopupRect(screen));
}

void ModeFrameDialog::ShowVrColorList() {
  // Its lower right corner on the button's upper right corner, its size kept.
  const platform::Rect button = ItemRect(kVrColor);
  // The curve editor is used only if the mode allows it and the station enables it. If it is then
  // absent nothing opens; there is no fall back to the preset list.
  if (!options_.presetPickerOnly && Station().EnableVRColorDialog != 0) {
    if (!curveEditor_) return;
    const platform::Point corner = ClientToScreen({button.right, button.top});
    const QSize size = curveEditor_->size();
    curveEditor_->move(corner.x - size.width(), corner.y - size.height());
    curveEditor_->ShowWindow(true);
    curveEditor_->raise();
    return;
  }
  if (!vrColorList_) return;
  const QSize size = vrColorList_->size();
  // The list is placed in the dialog's own coordinates, unlike the curve editor, which needs
  // screen ones. Its top is held at 0: with the button at 120 and a list 200 high it opens at 0,
  // not at -80.
  vrColorList_->move(button.right - size.width(), std::max(0, button.top - size.height()));
  vrColorList_->ShowWindow(true);
  vrColorList_->raise();
}

void ModeFrameDialog::OnTestTool() {
  ShowWork* host = canvas_ ? canvas_->Host() : nullptr;
  if (!host) return;
  // In modes with this option the button opens a model show and leaves the view tools as they are.
  if (options_.modelShowOnTest) {
    host->Models().CreateModelShow(0);
    return;
  }
  Render();
  host->GiveViewTool(1, 18, 2011);
}

void ModeFrameDialog::ShowModelPicker() {
  ModelsShown = 1;
  CModelDialog* picker = ModelPicker();
  if (!picker) return;
  // Both sizes include the window frame, as move() places a window by its frame. An owner at left
  // 100 and 1000 wide centres a 600 wide picker at 300.
  const QRect mine = frameGeometry();
  const QSize size = picker->frameSize();
  picker->move(mine.left() + (mine.width() - size.width()) / 2,
               mine.top() + (mine.height() - size.height()) / 2);
  picker->ShowWindow(true);
  picker->raise();
}

void ModeFrameDialog::OnScreenshot() {
  StationConfig& config = Station();
  if (options_.recordingScreenshot && config.EnableAutoRecordScreen != 0) {
    // While automatic recording is configured the button only switches between 1 (ready) and 2
    // (recording), and no file dialog opens.
    config.EnableAutoRecordScreen = config.EnableAutoRecordScreen == 1 ? 2 : 1;
    RefreshScreenshotButton();
    return;
  }
  SaveScreenshotAs("Voxamo");
}

// The path is settled before anything is pictured, so a cancelled dialog writes no file.
void ModeFrameDialog::SaveScreenshotAs(const char* namePrefix) {
  const std::optional<std::string> path = AskScreenshotPath(namePrefix);
  if (path && canvas_) canvas_->ScreenshotAs(*path);
}

// An empty result covers three cases: nothing loaded, the dialog cancelled, or an empty path. The
// user has been told only in the first.
std::optional<std::string> ModeFrameDialog::AskScreenshotPath(const char* namePrefix) {
  // A canvas whose load failed has nothing to picture: said, and nothing asked or made.
  ShowWork* host = canvas_ ? canvas_->Host() : nullptr;
  if (!host || !host->IsLoaded()) {
    platform::MessageBox(this, kNothingToPictureText, Station().DialogTitle3, platform::MB_OK);
    return std::nullopt;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  // The stamp is eight digits, an underscore and six digits: 15 characters and the terminator,
  // well within the buffer.
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  // The proposal is a name no file has yet (another workstation may have taken this second's);
  // one taken while the dialog is open is asked about, or refused when taken after it closed.
  const std::string stem = platform::Format("%s_%s", namePrefix, stamp);
  std::string proposal = stem + ".bmp";
  std::error_code error;
  // Tries _2 up to _999 and then keeps the last proposal. The names are relative, so the current
  // directory is what gets checked. An error makes exists() return false, which ends the loop
  // without an exception.
  for (int n = 2; n < 1000 && std::filesystem::exists(proposal, error); ++n)
    proposal = platform::Format("%s_%d.bmp", stem.c_str(), n);
  std::optional<std::string> path =
      platform::AskSaveFile(this, "", "文件(*.bmp)|*.bmp||", "", proposal, ".bmp");
  if (!path || path->empty()) return std::nullopt;
  return path;
}

}  // namespace vx::tridex

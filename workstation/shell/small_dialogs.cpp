/*
 * Builds five small windows from constant control tables and turns their input into results: a
 * return code from the modal question, messages to a target or owner from the editor, the weights
 * and the popup list. OnInitDialog skins or fills the controls, so calls that reach a control
 * count on the window having been created. The convolution weights go straight into Station() and
 * MprConvolutionRate, which the slice views share. The popup list has no controls; it draws into
 * an image of its own and works out rows from the pointer's height.
 */
#include "workstation/shell/small_dialogs.h"

#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/draw/drawdc.h"
#include "platform/text.h"
#include "shared/skinned_progress.h"
#include "workstation/messages.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/shell/tridex_resources.h"
#include "workstation/views/mpr_view.h"

namespace vx::tridex {

using platform::ControlKind;
using platform::ControlSpec;
using platform::CtlStyle;
using platform::DlgStyle;

// Two decimals match one slider step of the convolution dialog: position 150 is shown as "1.50".
std::string FormatWeight(double value) { return platform::Format("%0.2f", value); }

// ---- CInquiryDialog ----------------------------------------------------------------------------

namespace {

constexpr ControlSpec kInquiryControls[] = {
    {CInquiryDialog::kBanner, ControlKind::Picture, nullptr, 0, 0, 186, 16, 0},
    {CInquiryDialog::kQuestion, ControlKind::Static, "询问字符串", 12, 26, 162, 20,
     CtlStyle::Center | CtlStyle::VCenter},
    {CInquiryDialog::kYes, ControlKind::DefPushButton, "是", 44, 54, 40, 14, CtlStyle::TabStop},
    {CInquiryDialog::kNo, ControlKind::PushButton, "否", 102, 54, 40, 14, CtlStyle::TabStop},
};
constexpr platform::DialogSpec kInquirySpec{
    "Voxamo",        186, 76,
    "MS Shell Dlg",  9,   DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
    kInquiryControls};

// One responder serves every inquiry dialog. As a local static it is built on first use, so it can
// be set at any point of start-up.
CInquiryDialog::Responder& InquiryResponder() {
  static CInquiryDialog::Responder responder;
  return responder;
}

}  // namespace

CInquiryDialog::CInquiryDialog() : Dialog(kInquirySpec) {}

void CInquiryDialog::SetResponder(Responder responder) {
  InquiryResponder() = std::move(responder);
}

int CInquiryDialog::DoModal() {
  // With a responder no window is created, so OnInitDialog does not run and the responder's number
  // is returned unchecked.
  if (InquiryResponder()) return InquiryResponder()(question_);
  return Dialog::DoModal();
}

bool CInquiryDialog::OnInitDialog() {
  // The question reaches the control only here, so SetQuestion has to come before DoModal.
  SetItemText(kQuestion, question_);
  if (auto* banner = ItemAs<platform::PictureArea>(kBanner))
    banner->SetImage(LoadTridexBitmap(359));
  for (int id : {kYes, kNo})
    if (TridexButton* b = TridexButton::Attach(*this, id)) b->SetTipText("");
  return true;
}

void CInquiryDialog::OnCommand(int id, int code) {
  if (id == kYes) return EndDialog(platform::IDOK);
  if (id == kNo) return EndDialog(platform::IDCANCEL);
  Dialog::OnCommand(id, code);
}

// ---- CProgressDialog ---------------------------------------------------------------------------

namespace {

constexpr ControlSpec kProgressControls[] = {
    {CProgressDialog::kText, ControlKind::Static, nullptr, 8, 6, 184, 10, 0},
    {CProgressDialog::kBar, ControlKind::Progress, nullptr, 8, 18, 184, 10, 0},
};
constexpr platform::DialogSpec kProgressSpec{
    nullptr, 200, 36, "MS Shell Dlg", 9, DlgStyle::Child, kProgressControls};

}  // namespace

CProgressDialog::CProgressDialog(QWidget* parent) : Dialog(kProgressSpec, parent) {
  // It shows over the OpenGL canvas, a native window that covers every sibling painted into the
  // parent; only a native window of its own can be raised above it.
  setAttribute(Qt::WA_NativeWindow);
}

bool CProgressDialog::OnInitDialog() {
  bar_ = vx::CProgressCtrlST::Attach(*this, kBar);
  return true;
}

// bar_ is null until OnInitDialog has attached it. A range or position set earlier is dropped, not
// remembered, so create the window first.
void CProgressDialog::SetRange(int low, int high) {
  if (bar_) bar_->setRange(low, high);
}

void CProgressDialog::SetPos(int pos) {
  if (bar_) bar_->setValue(pos);
}

int CProgressDialog::Pos() const { return bar_ ? bar_->value() : 0; }

// ---- CEditTextDialog ---------------------------------------------------------------------------

namespace {

constexpr ControlSpec kEditTextControls[] = {
    {CEditTextDialog::kEdit, ControlKind::Edit, nullptr, 2, 2, 110, 13,
     CtlStyle::TabStop | CtlStyle::AutoHScroll},
    {CEditTextDialog::kOk, ControlKind::PushButton, "OK", 114, 2, 18, 13, CtlStyle::TabStop},
    {CEditTextDialog::kClose, ControlKind::PushButton, "X", 134, 2, 14, 13, CtlStyle::TabStop},
};
// A frameless tool window rather than a child: the GL canvas is a native window, and a child
// widget of the dialog would be drawn underneath it.
constexpr platform::DialogSpec kEditTextSpec{
    nullptr, 150, 17, "MS Shell Dlg", 9, DlgStyle::ToolWindow, kEditTextControls};

}  // namespace

CEditTextDialog::CEditTextDialog(QWidget* parent) : Dialog(kEditTextSpec, parent) {}

bool CEditTextDialog::OnInitDialog() {
  TridexButton::Attach(*this, kOk);
  TridexButton::Attach(*this, kClose);
  return true;
}

// The edit takes the text only if the window exists, and OnInitDialog does not fill it from text_.
// Create the window before calling this.
void CEditTextDialog::SetText(const std::string& text) {
  text_ = text;
  if (IsCreated()) SetItemText(kEdit, text);
}

void CEditTextDialog::OnCommand(int id, int code) {
  if (id == kOk && code == platform::BN_CLICKED) {
    // text_ is stored before the message goes out, so the target can read Text() in its handler.
    // Closing with X skips this step and leaves text_ as it was.
    text_ = GetItemText(kEdit);
    ShowWindow(false);
    if (target_) platform::SendMessage(target_, message_, std::uintptr_t(labelId_), 0);
    return;
  }
  if (id == kClose && code == platform::BN_CLICKED) {
    ShowWindow(false);
    return;
  }
  Dialog::OnCommand(id, code);
}

void CEditTextDialog::showEvent(QShowEvent* event) {
  Dialog::showEvent(event);
  // The text is typed at once, without a click into the edit first.
  activateWindow();
  // The zero delay puts the focus change off until control is back in the event loop, after the
  // show has been handled. Passing this as context drops the call if the dialog is deleted first.
  QTimer::singleShot(0, this, [this] { SetFocusItem(kEdit); });
}

// deleteLater leaves the object alive until the calls now running on it have returned; the event
// loop then deletes it.
void CEditTextDialog::OnDestroy() { deleteLater(); }

// ---- CConvolutionDlg ---------------------------------------------------------------------------

namespace {

// Row i takes its ids from kSliders[i] and kEdits[i], and the handlers pair the two by that index.
// The edit ids have a gap (1145, 1147), so they cannot be computed from the first one.
constexpr ControlSpec kConvolutionControls[] = {
    {platform::IDC_STATIC, ControlKind::Static, "参数1", 8, 10, 28, 10, 0},
    {CConvolutionDlg::kSliders[0], ControlKind::Slider, nullptr, 38, 8, 120, 14, CtlStyle::TabStop},
    {CConvolutionDlg::kEdits[0], ControlKind::Edit, nullptr, 162, 8, 40, 13,
     CtlStyle::TabStop | CtlStyle::AutoHScroll},
    {platform::IDC_STATIC, ControlKind::Static, "参数2", 8, 30, 28, 10, 0},
    {CConvolutionDlg::kSliders[1], ControlKind::Slider, nullptr, 38, 28, 120, 14,
     CtlStyle::TabStop},
    {CConvolutionDlg::kEdits[1], ControlKind::Edit, nullptr, 162, 28, 40, 13,
     CtlStyle::TabStop | CtlStyle::AutoHScroll},
    {platform::IDC_STATIC, ControlKind::Static, "参数3", 8, 50, 28, 10, 0},
    {CConvolutionDlg::kSliders[2], ControlKind::Slider, nullptr, 38, 48, 120, 14,
     CtlStyle::TabStop},
    {CConvolutionDlg::kEdits[2], ControlKind::Edit, nullptr, 162, 48, 40, 13,
     CtlStyle::TabStop | CtlStyle::AutoHScroll},
};

}  // namespace

constexpr platform::DialogSpec kConvolutionSpec{
    "卷积设置",
    210,
    70,
    "MS Shell Dlg",
    9,
    DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu | DlgStyle::ToolWindow,
    kConvolutionControls};

CConvolutionDlg::CConvolutionDlg(QWidget* parent) : Dialog(kConvolutionSpec, parent) {}

bool CConvolutionDlg::OnInitDialog() {
  const StationConfig& c = Station();
  // Filling the controls can raise the same notifications as the user's input. filling_ makes both
  // handlers ignore them, so opening the dialog neither stores a weight nor asks for a redraw.
  filling_ = true;
  for (int i = 0; i < 3; ++i) {
    // Sliders count in hundredths: a range of -4 to 4 becomes -400 to 400, and a weight of -1 sits
    // at -100.
    SetRange(kSliders[i], int(c.SampleRateRange[0] * 100), int(c.SampleRateRange[1] * 100));
    SetPos(kSliders[i], int(c.ConvolutionRate[i] * 100));
    SetItemText(kEdits[i], FormatWeight(c.ConvolutionRate[i]));
  }
  filling_ = false;
  return true;
}

// The one place where a weight is stored, whether typed or dragged. A slider moved to 150 writes
// "1.50" into its edit, the change arrives here as 1.5, both copies are set and the owner is told
// to redraw.
void CConvolutionDlg::OnCommand(int id, int code) {
  for (int i = 0; i < 3; ++i) {
    if (id != kEdits[i] || code != platform::EN_CHANGE) continue;
    if (filling_) return;
    // Text that strtod cannot read, an empty edit included, counts as 0.
    const float weight = float(std::strtod(GetItemText(id).c_str(), nullptr));
    Station().ConvolutionRate[i] = weight;
    MprConvolutionRate[i] = weight;
    // Keeps the slider's move from coming back through OnHScroll, which would rewrite the edit
    // during typing, turning "1.5" into "1.50".
    filling_ = true;
    SetPos(kSliders[i], int(weight * 100));
    filling_ = false;
    if (owner_) platform::SendMessage(owner_, WM_REDRAW_ALL, 1, 0);
    return;
  }
  Dialog::OnCommand(id, code);
}

void CConvolutionDlg::OnHScroll(int /*code*/, int /*pos*/, int id) {
  for (int i = 0; i < 3; ++i) {
    if (id != kSliders[i] || filling_) continue;
    // The edit's change handler stores the weight and re-renders.
    SetItemText(kEdits[i], FormatWeight(GetPos(id) * 0.01));
  }
}

void CConvolutionDlg::OnDestroy() { deleteLater(); }

// ---- CPopMenuDialog ----------------------------------------------------------------------------

namespace {

constexpr platform::DialogSpec kPopMenuSpec{
    nullptr, 60, 60, "MS Shell Dlg", 9, DlgStyle::Popup | DlgStyle::ToolWindow, {}};

}  // namespace

CPopMenuDialog::CPopMenuDialog(QWidget* parent) : Dialog(kPopMenuSpec, parent) {}

// With three rows, a release at y = 70 gives row 3, one past the last index 2, so the result is
// -1. The same holds before the first release, when chosen_ is -1.
int CPopMenuDialog::ChosenEntry() const {
  return chosen_ >= 0 && chosen_ < int(rows_.size()) ? chosen_ : -1;
}

// Renders the whole list into image_, which OnPaint then copies to the window. Changing Rows()
// does not redraw by itself, so call this afterwards.
void CPopMenuDialog::Draw() {
  const platform::Rect client = GetClientRect();
  const int w = client.Width(), h = client.Height();
  if (w <= 0 || h <= 0) return;
  image_.Resize32(w, h, false);
  // One byte repeated gives the same grey in each colour channel. Stride times height also covers
  // any padding at the row ends.
  std::memset(image_.data, 0x32, std::size_t(image_.stride) * h);
  platform::DrawDC dc(reinterpret_cast<std::uint32_t*>(image_.data), w, h, image_.stride);
  dc.FrameRect({0, 0, w, h}, 0xB1B1B1);
  dc.SelectFont(platform::Font("宋体", 12, 400));
  dc.SetBkMode(platform::BkMode::Transparent);
  for (int i = 0; i < int(rows_.size()); ++i) {
    dc.SetTextColor(i == hovered_ ? 0xADAE22 : 0xB1B1B1);
    dc.TextOut(3, 4 + kRowHeight * i, rows_[i]);
  }
  // hovered_ may lie past the last entry; the frame is then drawn around an empty row and no text
  // is highlighted.
  if (hovered_ >= 0)
    dc.FrameRect({0, kRowHeight * hovered_, w, kRowHeight * hovered_ + kRowHeight}, 0xADAE22);
  Invalidate();
}

void CPopMenuDialog::OnPaint(platform::DrawDC& dc) {
  const platform::Rect client = GetClientRect();
  // The image is rebuilt only when it is absent or the window's size has changed. Draw returns
  // early on an empty client area, so the buffer is tested again before use.
  if (!image_.data || image_.width != client.Width() || image_.height != client.Height()) Draw();
  if (!image_.data) return;
  // QImage wraps the buffer without copying it, so picture must not be used after image_ is
  // resized or gone.
  const QImage picture(image_.data, image_.width, image_.height, image_.stride,
                       QImage::Format_RGB32);
  dc.BitBlt(0, 0, image_.width, image_.height, picture, 0, 0);
}

void CPopMenuDialog::OnMouseMove(std::uint32_t, platform::Point client) {
  // Rows are kRowHeight high from the top edge: y = 45 is row 2, which Draw frames from 40 to 60.
  hovered_ = client.y / kRowHeight;
  Draw();
}

void CPopMenuDialog::OnLButtonUp(std::uint32_t, platform::Point client) {
  // The list is hidden and chosen_ stored before the owner hears of it. The message carries no
  // row, so the owner has to ask ChosenRow() or ChosenEntry().
  ShowWindow(false);
  chosen_ = client.y / kRowHeight;
  if (owner_) platform::SendMessage(owner_, WM_POPUP_MENU_CHOSEN, 0, 0);
}

void CPopMenuDialog::OnDestroy() { deleteLater(); }

}  // namespace vx::tridex

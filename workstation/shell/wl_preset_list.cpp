/*
 * Draws a popup list of names into a 32-bit picture and copies that picture to the window. Prepare
 * sizes and fills the picture, and DrawRows adds the border, names and highlight. Render makes a
 * new picture and repaints, while OnPaint reuses the one at hand if its size still fits. The mouse
 * handlers turn a client y into the row index that DrawRows and GetSelectedName read.
 */
#include "workstation/shell/wl_preset_list.h"

#include <algorithm>
#include <cstring>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "shared/presets.h"

namespace vx::tridex {
namespace {

using platform::DlgStyle;

constexpr platform::COLORREF kGreyText = 0xB1B1B1;  // RGB(177, 177, 177)
constexpr platform::COLORREF kTeal = 0xADAE22;      // RGB(34, 174, 173)
// Unlike the two colours above, which keep red in the lowest byte, this is a pixel value with
// alpha on top and blue lowest, written straight into the picture.
constexpr std::uint32_t kBackground = 0xFF323232;   // RGB(50, 50, 50)

const platform::DialogSpec kSpec{
    nullptr, 90, 183, "MS Shell Dlg", 9, DlgStyle::Popup | DlgStyle::ToolWindow, {}};

}  // namespace

CWLListDialog::CWLListDialog(QWidget* parent) : Dialog(kSpec, parent) {}

CWLListDialog::~CWLListDialog() = default;

std::string CWLListDialog::GetSelectedName() const {
  // The mouse handlers do not limit the row to the names, so the upper bound has to be tested
  // here.
  if (selected_ < 0 || selected_ >= int(names_.size())) return {};
  return names_[std::size_t(selected_)];
}

platform::Rect CWLListDialog::PopupRect(const platform::Rect& button) const {
  const int height = names_.empty() ? 60 : kRowHeight * int(names_.size());
  return {button.right - kWidth, button.bottom, button.right, button.bottom + height};
}

void CWLListDialog::ShowAt(const platform::Rect& r) {
  if (!IsCreated()) Create();
  // The form's size is fixed; the owner sizes the list by its names.
  setFixedSize(r.Width(), r.Height());
  move(r.left, r.top);
  show();
  // The names may have changed while the size did not; OnPaint alone would then show the old
  // picture.
  Render();
}

std::uint32_t CWLListDialog::Pixel(int x, int y) const {
  if (!image_.data || x < 0 || y < 0 || x >= image_.width || y >= image_.height) return 0;
  std::uint32_t p;
  std::memcpy(&p, image_.data + std::size_t(y) * image_.stride + std::size_t(x) * 4, 4);
  // Alpha is masked off, so the background reads as 0x323232.
  return p & 0x00FFFFFF;
}

void CWLListDialog::Render() {
  if (Prepare()) repaint();
}

bool CWLListDialog::Prepare() {
  const platform::Rect client = GetClientRect();
  const int w = client.Width();
  const int h = client.Height();
  if (w <= 0 || h <= 0) return false;
  image_.Resize32(w, h, false);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image_.data + std::size_t(y) * image_.stride);
    std::fill(row, row + w, kBackground);
  }
  DrawRows();
  return true;
}

void CWLListDialog::DrawRows() {
  const int w = image_.width;
  const int h = image_.height;
  platform::DrawDC dc(reinterpret_cast<std::uint32_t*>(image_.data), w, h, image_.stride);
  dc.SelectPen({platform::PenStyle::Solid, 1, kGreyText});
  const platform::Point border[5] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}};
  dc.Polyline(border, 5);
  dc.SelectFont(platform::Font("宋体", 12, 400));
  dc.SetBkMode(platform::BkMode::Transparent);
  for (int i = 0; i < int(names_.size()); ++i) {
    dc.SetTextColor(i == selected_ ? kTeal : kGreyText);
    dc.TextOut(3, 4 + kRowHeight * i, names_[std::size_t(i)]);
  }
  if (selected_ >= 0 && selected_ < int(names_.size())) {
    const int top = kRowHeight * selected_;
    dc.SelectPen({platform::PenStyle::Solid, 1, kTeal});
    dc.SelectBrush(platform::Brush::Hollow());
    dc.Rectangle(0, top, w, top + kRowHeight);
  }
}

void CWLListDialog::OnPaint(platform::DrawDC& dc) {
  // First paint or a new size: the picture is drawn before it is shown.
  const platform::Rect client = GetClientRect();
  if ((!image_.data || image_.width != client.Width() || image_.height != client.Height()) &&
      !Prepare())
    return;
  // QImage wraps the buffer without copying it, so image_ must not be resized before the BitBlt.
  const QImage picture(image_.data, image_.width, image_.height, image_.stride,
                       QImage::Format_RGB32);
  dc.BitBlt(0, 0, image_.width, image_.height, picture, 0, 0);
}

void CWLListDialog::OnMouseMove(std::uint32_t, platform::Point client) {
  if (!GetClientRect().Contains(client)) return;
  // Whole-number division: y = 45 gives row 2, which DrawRows frames from 40 to 60.
  selected_ = client.y / kRowHeight;
  Render();
  pointer_ = client;
}

void CWLListDialog::OnLButtonUp(std::uint32_t, platform::Point client) {
  if (!GetClientRect().Contains(client)) return;
  selected_ = client.y / kRowHeight;
  // The row is stored before the message, so the owner can call GetSelectedName while handling it.
  platform::SendMessage(owner_, WM_WL_PRESET_CHOSEN, std::uintptr_t(selected_), 0);
  ShowWindow(false);
}

void CWLListDialog::OnDestroy() { deleteLater(); }

const WLPreset* FindSelectedWlPreset(const CWLListDialog& list) {
  const std::string name = list.GetSelectedName();
  if (name.empty()) return nullptr;
  return FindWLPreset(name);
}

}  // namespace vx::tridex

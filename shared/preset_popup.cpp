/*
 * Shows the preset names as a self-drawn list and reports which row was clicked. The mouse
 * handlers turn the pointer's y into row_, and a repaint then runs OnPaint, which has Render fill
 * surface_ and copies the result to the window. row_ links the two halves: it picks the
 * highlighted row while drawing and the name that GetSelectedName() returns after a click.
 */
#include "shared/preset_popup.h"

#include <utility>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "platform/text.h"
#include "shared/utility_draw.h"

namespace vx {
namespace {

using platform::DlgStyle;

// Colours are COLORREF (0x00BBGGRR).
constexpr platform::COLORREF kFrameColor = 0xB1B1B1;
constexpr platform::COLORREF kNameColor = 0xB1B1B1;
constexpr platform::COLORREF kHighlightColor = 0xADAE22;
constexpr platform::COLORREF kKeyColor = 0x635ECF;
// Written straight into the surface as 0xFFRRGGBB, not as a COLORREF; red, green and blue are
// equal, so the byte order makes no difference to the grey.
constexpr std::uint32_t kBackgroundPixel = 0xFF323232;

const platform::DialogSpec kSpec{
    nullptr, 83, 153, "MS Shell Dlg", 9, DlgStyle::Popup | DlgStyle::ToolWindow, {}};

}  // namespace

CWLListDialog::CWLListDialog(QWidget* owner) : Dialog(kSpec, owner) {}

CWLListDialog::~CWLListDialog() = default;

void CWLListDialog::SetNames(std::vector<std::string> names) {
  names_ = std::move(names);
  Invalidate();
}

std::string CWLListDialog::GetSelectedName() const { return GetItemName(row_); }

std::string CWLListDialog::GetItemName(int n) const {
  // row_ starts at -1 and can also lie past the names: with 12 names, a click at y = 250 in a
  // taller window gives row 12.
  if (n < 0 || n >= static_cast<int>(names_.size())) return {};
  return names_[static_cast<std::size_t>(n)];
}

void CWLListDialog::Render() {
  const platform::Rect client = GetClientRect();
  const int w = client.Width();
  const int h = client.Height();
  if (w <= 0 || h <= 0) return;
  surface_.Resize(w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(surface_.pixels + y * surface_.stride);
    for (std::int32_t x = 0; x < w; ++x) row[x] = kBackgroundPixel;
  }

  // Draws into the same memory the loop above has just filled, so the background has to come
  // first.
  platform::DrawDC dc(reinterpret_cast<std::uint32_t*>(surface_.pixels), w, h, surface_.stride);
  dc.SelectPen({platform::PenStyle::Solid, 1, kFrameColor});
  DrawRectOutline(dc, 0, 0, w - 1, h - 1);

  dc.SelectFont(platform::Font("宋体", 12, 400));
  dc.SetBkMode(platform::BkMode::Transparent);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    const int top = 4 + kRowHeight * static_cast<int>(i);
    dc.SetTextColor(static_cast<int>(i) == row_ ? kHighlightColor : kNameColor);
    dc.TextOut(3, top, names_[i]);
    const std::string key = platform::Format("F%d", static_cast<int>(i) + 1);
    dc.SetTextColor(kKeyColor);
    dc.TextOut(w - dc.GetTextExtent(key).cx - 2, top, key);
  }

  if (row_ >= 0 && row_ < static_cast<int>(names_.size())) {
    dc.FrameRect({0, kRowHeight * row_, w, kRowHeight * row_ + kRowHeight}, kHighlightColor);
  }
}

void CWLListDialog::OnPaint(platform::DrawDC& dc) {
  Render();
  if (!surface_.pixels) return;
  // The QImage only wraps the surface's memory, so surface_ must not be resized while it is in
  // use.
  const QImage image(surface_.pixels, surface_.width, surface_.height, surface_.stride,
                     QImage::Format_RGB32);
  dc.BitBlt(0, 0, surface_.width, surface_.height, image, 0, 0);
}

bool CWLListDialog::InClient(platform::Point p) const { return GetClientRect().Contains(p); }

// Qt keeps sending the pointer to the window it was pressed in; only what happens over the list
// counts, or a release above it would pick the first row (-5 / 20 is 0).
void CWLListDialog::OnMouseMove(std::uint32_t /*flags*/, platform::Point client) {
  if (!InClient(client)) return;
  row_ = client.y / kRowHeight;
  repaint();
}

void CWLListDialog::OnLButtonUp(std::uint32_t /*flags*/, platform::Point client) {
  if (!InClient(client)) return;
  row_ = client.y / kRowHeight;
  // row_ must be set before this, because the receiver asks for GetSelectedName(). A click below
  // the last name is reported too, with an empty name.
  platform::SendMessage(notify_, notifyMessage_, 0, 0);
  ShowWindow(false);
}

// Deletion waits for the event loop, so the object outlives the handler that is still running.
void CWLListDialog::OnDestroy() { deleteLater(); }

}  // namespace vx

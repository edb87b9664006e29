#include "workbench/shell/study_type_list.h"

#include <QImage>

#include "platform/draw/drawdc.h"
#include "platform/messages.h"
#include "workbench/messages.h"

namespace vx {
namespace {

using platform::DlgStyle;

// COLORREF values.
constexpr platform::COLORREF kFrameColor = 0xB1B1B1;
constexpr platform::COLORREF kTextColor = 0xB1B1B1;
constexpr platform::COLORREF kHotColor = 0xADAE22;
// The grey 0x323232 (each colour byte 50), with the opaque top byte Qt's 32-bit pixels carry.
constexpr std::uint32_t kBackgroundPixel = 0xFF323232;

const platform::DialogSpec kSpec{
    nullptr, 80, 28, "MS Shell Dlg", 9, DlgStyle::Popup | DlgStyle::ToolWindow, {}};

}  // namespace

CStudyTypeList::CStudyTypeList(QWidget* parent) : Dialog(kSpec, parent) {}

CStudyTypeList::~CStudyTypeList() = default;

void CStudyTypeList::Fill(const std::vector<std::string>& types) {
  for (const std::string& t : types)
    if (!t.empty()) entries_.push_back(t);
  Invalidate();
}

std::string CStudyTypeList::GetChosenText() const {
  if (hotRow_ < 0 || hotRow_ >= static_cast<int>(entries_.size())) return {};
  return entries_[static_cast<std::size_t>(hotRow_)];
}

// Rows are counted down from the top edge; a point above it lies in no row.
int CStudyTypeList::RowAt(int y) { return y >= 0 ? y / kRowHeight : -1 - (-1 - y) / kRowHeight; }

void CStudyTypeList::Render() {
  const platform::Rect client = GetClientRect();
  const int w = client.Width();
  const int h = client.Height();
  if (w <= 0 || h <= 0) return;
  surface_.Resize(w, h);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(surface_.pixels + y * surface_.stride);
    for (int x = 0; x < w; ++x) row[x] = kBackgroundPixel;
  }

  platform::DrawDC dc(reinterpret_cast<std::uint32_t*>(surface_.pixels), w, h, surface_.stride);
  dc.SetBkMode(platform::BkMode::Transparent);
  dc.FrameRect({0, 0, w, h}, kFrameColor);
  // "宋体" is asked for at a 12-pixel cell; its stand-in needs a 12-pixel character height to
  // draw glyphs of the same size (宋体's cell is its character height, the stand-in's is not).
  dc.SelectFont(platform::Font("宋体", -12, 400));
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    dc.SetTextColor(static_cast<int>(i) == hotRow_ ? kHotColor : kTextColor);
    dc.TextOut(4, 4 + kRowHeight * static_cast<int>(i), entries_[i]);
  }
  if (hotRow_ >= 0 && hotRow_ < static_cast<int>(entries_.size())) {
    const int top = kRowHeight * hotRow_;
    dc.FrameRect({0, top, w, top + kRowHeight - 1}, kHotColor);
  }
}

void CStudyTypeList::OnPaint(platform::DrawDC& dc) {
  Render();
  if (!surface_.pixels) return;
  const QImage image(surface_.pixels, surface_.width, surface_.height, surface_.stride,
                     QImage::Format_RGB32);
  dc.BitBlt(0, 0, surface_.width, surface_.height, image, 0, 0);
}

// Qt keeps sending the pointer to the window it was pressed in, wherever it goes; only what
// happens over the list counts, as the list never captured the mouse.
void CStudyTypeList::OnMouseMove(std::uint32_t /*flags*/, platform::Point client) {
  if (!GetClientRect().Contains(client)) return;
  hotRow_ = RowAt(client.y);
  repaint();
}

void CStudyTypeList::OnLButtonUp(std::uint32_t /*flags*/, platform::Point client) {
  if (!GetClientRect().Contains(client)) return;
  hotRow_ = RowAt(client.y);
  platform::SendMessage(owner_, WM_STUDY_TYPE_CHOSEN, 0, 0);
  ShowWindow(false);
}

void CStudyTypeList::OnDestroy() { deleteLater(); }

}  // namespace vx

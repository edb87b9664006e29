/*
 * Renders one frame of a series into an off-screen buffer and copies it to the dialog's picture at
 * each paint. The constructor and SetSeries fill the request that OnDrawItem passes to the
 * renderer; between paints the dialog holds the series' id, not a pointer to it.
 */
#include "workbench/shell/advanced_dialog.h"

#include <cstring>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "platform/gui/control_owner_draw.h"
#include "workbench/series/series_collection.h"

namespace vx {
namespace {

using platform::ControlKind;
using platform::DlgStyle;

constexpr platform::ControlSpec kControls[] = {
    {CAdvancedDialog::kPictureId, ControlKind::Picture, nullptr, 4, 4, 292, 240, 0},
};

constexpr platform::DialogSpec kSpec{
    "测试窗口",     300, 248,
    "MS Shell Dlg", 9,   DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
    kControls};

constexpr std::uint8_t kBackgroundByte = 0x80;

}  // namespace

CAdvancedDialog::CAdvancedDialog(QWidget* parent) : Dialog(kSpec, parent) {
  request_.windowWidth = 256.0f;
  request_.windowLevel = 128.0f;
  request_.frameIndex = -1;
  request_.frameCount = 0;
  request_.seriesId = -1;
}

// Takes the window values as they are now: a later change in the series shows only after another
// call.
void CAdvancedDialog::SetSeries(SeriesCollection* collection, FileEntity& series) {
  collection_ = collection;
  request_.frameIndex = 0;
  request_.frameCount = series.GetImageCount();
  request_.windowWidth = series.GetWindowWidth();
  request_.windowLevel = series.GetWindowLevel();
  request_.seriesId = series.GetId();
}

void CAdvancedDialog::OnDrawItem(int id, platform::DrawItemStruct& dis) {
  if (id != kPictureId) return;
  const int w = dis.rcItem.Width();
  const int h = dis.rcItem.Height();
  if (w <= 0 || h <= 0) return;
  surface_.Resize(w, h, true);
  // Wipes what the last paint left in the kept buffer. A pixel the renderer leaves alone is
  // 0x80808080 here and 0xFF808080 after the loop below.
  std::memset(surface_.pixels, kBackgroundByte, static_cast<std::size_t>(surface_.size));
  if (collection_) {
    if (FileEntity* series = collection_->FindById(request_.seriesId))
      series->RenderHighPrecision(&surface_, &request_);
  }
  // The values are shown as they are; only the top byte becomes the opaque one Qt's 32-bit
  // pixels carry.
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(surface_.pixels + y * surface_.stride);
    for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
  }
  // QImage wraps these pixels without copying them, so surface_ must not be resized before BitBlt
  // returns.
  const QImage image(surface_.pixels, w, h, surface_.stride, QImage::Format_RGB32);
  dis.dc.BitBlt(0, 0, w, h, image, 0, 0);
}

}  // namespace vx

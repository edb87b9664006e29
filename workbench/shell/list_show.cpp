/*
 * Draws the shared pieces of the series list (icons, scroll thumb, caption texts), caches
 * thumbnail pictures, lays out and hit-tests one study's panel, and composes the whole list
 * picture. The manager owns two views and forwards each repaint to the active one: layout first,
 * then pictures into a raw pixel surface, then a copy into a QImage, then texts and icons on top.
 * Layout must run before hit tests, because these read the rectangles it stores. The tile view
 * borrows records from the panel view, so it has to let go of them before they are deleted.
 */
#include "workbench/shell/list_show.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "platform/gui/resources.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shared/utility.h"
#include "shared/utility_draw.h"
#include "workbench/messages.h"
#include "workbench/series/frame_render.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/transfer_syntax.h"
#include "workbench/shell/list_show_draw.h"

namespace vx {

// ---- drawing helpers ------------------------------------------------------------------------

namespace list_show {

namespace {

// The list's own icons: light strokes on a transparent ground, the hot form in the suite's
// accent colour, so that they sit quietly on the dark header.
const QColor kIconNormal(0xB1, 0xB1, 0xB1);
const QColor kIconHot(0x22, 0xAE, 0xAD);
const QColor kIconRed(0xE0, 0x55, 0x50);

QImage DrawIcon(int id) {
  const bool check = id == kIconChecked || id == kIconCheckHover || id == kIconThumbHover;
  const int w = check ? 16 : (id == kIconClose || id == kIconCloseHot ? 14 : 16);
  const int h = check ? 16 : 17;
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const bool hot = id == kIconCloseHot || id == kIconResetHot || id == kIconTileHot ||
                   id == kIconBackHot || id == kIconDownloadHot;
  QPen pen(hot ? kIconHot : kIconNormal, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  switch (id) {
    case kIconClose:
    case kIconCloseHot:
      // The hot close icon is the one hot form that leaves the accent colour: a slightly thicker
      // red cross.
      if (hot) p.setPen(QPen(kIconRed, 1.8, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(3, 4.5), QPointF(11, 12.5));
      p.drawLine(QPointF(11, 4.5), QPointF(3, 12.5));
      break;
    case kIconReset:
    case kIconResetHot: {
      const QRectF circle(3, 4, 10, 10);
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
      // arc starts at 60 degrees and spans 290, which leaves a 70 degree gap beside the arrow
      // head.
      p.drawArc(circle, 60 * 16, 290 * 16);
      QPainterPath head;
      head.moveTo(10.5, 1.8);
      head.lineTo(13.8, 5.0);
      head.lineTo(9.4, 6.4);
      head.closeSubpath();
      p.setBrush(pen.color());
      p.drawPath(head);
      break;
    }
    case kIconTile:
    case kIconTileHot:
      p.setPen(Qt::NoPen);
      p.setBrush(pen.color());
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) p.drawRoundedRect(QRectF(2 + c * 6.5, 3 + r * 6.5, 5, 5), 1, 1);
      break;
    case kIconBack:
    case kIconBackHot: {
      p.drawLine(QPointF(3, 8.5), QPointF(13, 8.5));
      QPainterPath head;
      head.moveTo(2, 8.5);
      head.lineTo(7, 4);
      head.lineTo(7, 13);
      head.closeSubpath();
      p.setBrush(pen.color());
      p.drawPath(head);
      break;
    }
    case kIconDownload:
    case kIconDownloadHot: {
      p.drawLine(QPointF(8, 2.5), QPointF(8, 10));
      p.drawLine(QPointF(4.5, 7), QPointF(8, 10.5));
      p.drawLine(QPointF(11.5, 7), QPointF(8, 10.5));
      p.drawLine(QPointF(3, 14), QPointF(13, 14));
      break;
    }
    case kIconChecked: {
      p.setPen(Qt::NoPen);
      p.setBrush(kIconHot);
      p.drawRoundedRect(QRectF(1, 1, 14, 14), 2.5, 2.5);
      p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({QPointF(4.2, 8.2), QPointF(7, 11), QPointF(12, 5)}));
      break;
    }
    case kIconCheckHover:
      p.setPen(QPen(kIconHot, 1.6));
      p.setBrush(QColor(0, 0, 0, 140));
      p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2.5, 2.5);
      break;
    case kIconThumbHover:
      p.setPen(QPen(kIconNormal, 1.2));
      p.setBrush(QColor(0, 0, 0, 110));
      p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2.5, 2.5);
      break;
    default: break;
  }
  return image;
}

}  // namespace

// Looks the icon up by id, and on the first request loads it or, failing that, draws it. The
// returned reference stays valid for the rest of the run, since entries are never erased and a
// std::map does not move its nodes. The map has no lock of its own, so calls belong on the
// user-interface thread.
const QImage& Icon(int id) {
  static std::map<int, QImage> icons;
  auto it = icons.find(id);
  if (it == icons.end()) {
    QImage image = platform::LoadIconImage(id);
    if (image.isNull()) image = DrawIcon(id);
    it = icons.emplace(id, std::move(image)).first;
  }
  return it->second;
}

// Stretches the bitmap to w x h without keeping its proportions, or draws a rounded bar when there
// is no bitmap. A size of zero or less gives a null image, which callers must expect.
QImage ScrollThumb(bool pressed, int w, int h) {
  if (w <= 0 || h <= 0) return {};
  const QImage bitmap = platform::LoadBitmap(pressed ? kBitmapThumbPressed : kBitmapThumb);
  if (!bitmap.isNull())
    return bitmap.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(pressed ? QColor(0x22, 0xAE, 0xAD) : QColor(0x5E, 0x5E, 0x5E));
  // Keeps the drawn bar 8 pixels wide and centred: for w = 12 the inset is 2 on either side. At 8
  // or less it fills the width.
  const qreal inset = w > 8 ? (w - 8) / 2.0 : 0;
  p.drawRoundedRect(QRectF(inset, 1, w - 2 * inset, h - 2), 4, 4);
  return image;
}

platform::Font HeaderFont() { return platform::Font("微软雅黑", 20, 400); }
platform::Font ViewFont() { return platform::Font("Consolas", 16, 400); }
platform::Font ThumbFont() { return platform::Font("宋体", 12, 400); }
platform::Font InfoPopupFont() { return platform::Font("宋体", 12, 400); }

std::string FrameText(int frameIndex, int frameCount) {
  // Frame indices count from 0 but are shown from 1, so index 4 of 20 reads 5/20. The initial
  // index -1 of a SeriesThumb shows as 0.
  return platform::Format("Im：%d/%d", frameIndex + 1, frameCount);
}

std::string WindowText(float width, float level) {
  // Window width comes first, then level, both rounded to whole numbers: 350.4 and 40 read 350/40.
  return platform::Format("WL:%.f/%.0f", static_cast<double>(width), static_cast<double>(level));
}

std::string ThicknessText(const std::string& thickness) {
  return platform::Format("T: %smm", thickness.c_str());
}

// Writes description and frame number at the top of r, thickness and window at the bottom. It also
// stores the current image count in request.frameCount, so the request is changed by drawing. The
// returned state comes from the same locked look at the series as that count.
ThumbSeriesState DrawSeriesTexts(platform::DrawDC& dc, FileEntity& series,
                                 FrameRenderRequest& request, const platform::Rect& r, int dx,
                                 int dy, int bottomGap) {
  ThumbSeriesState state;
  int count = 0;
  DicomAttributeRecord record;
  {
    // Everything needed is copied inside this scope, so the lock is not held during text measuring
    // and drawing, and the values belong together.
    const SeriesLock hold = series.Lock();
    count = series.GetImageCount();
    state.syntax = series.GetTransferSyntaxCode();
    state.hasPixels = series.IsExternallyDecoded();
    state.usable = series.PixelsUsable();
    record = series.GetDicomInfo();
  }
  request.frameCount = count;
  const int width = r.right - r.left;
  std::string description = record.SeriesDescription;
  platform::Size size = dc.GetTextExtent(description);
  if (size.cx >= width) FitTextWithEllipsis(description, dc, width, size);
  // Taking at least the font's height keeps the frame number on the second line even when the
  // description is empty.
  const int lineHeight = std::max(size.cy, dc.GetTextMetrics().height);
  const int x = r.left + dx;
  DrawOutlinedText(dc, x, r.top + dy, description, kThumbTextColour, 0);
  DrawOutlinedText(dc, x, r.top + dy + lineHeight,
                   FrameText(request.frameIndex, request.frameCount), kThumbTextColour, 0);
  const std::string wl = WindowText(request.windowWidth, request.windowLevel);
  const int h = dc.GetTextExtent(wl).cy;
  // The bottom lines are placed upwards: with r.bottom 200, bottomGap 4 and h 12, the window text
  // starts at 184 and the thickness at 172.
  const int wlY = r.bottom - bottomGap - h;
  DrawOutlinedText(dc, x, wlY, wl, kThumbTextColour, 0);
  DrawOutlinedText(dc, x, wlY - h, ThicknessText(record.SliceThickness), kThumbTextColour, 0);
  return state;
}

// Writes the transfer syntax name and a notice below it, both centred horizontally. Only with fit
// are texts shortened to the width; otherwise a wide one runs over both edges, as an 80 pixel name
// in a 50 pixel box starts 15 pixels left of it.
void DrawNotShown(platform::DrawDC& dc, int syntaxCode, int left, int top, int right, int bottom,
                  bool fit, platform::COLORREF colour) {
  std::string name = TransferSyntaxDisplayName(syntaxCode);
  std::string line = kNotShown;
  const int width = right - left;
  const int height = bottom - top;
  platform::Size nameSize = dc.GetTextExtent(name);
  platform::Size lineSize = dc.GetTextExtent(line);
  if (fit && nameSize.cx >= width) FitTextWithEllipsis(name, dc, width, nameSize);
  if (fit && lineSize.cx >= width) FitTextWithEllipsis(line, dc, width, lineSize);
  dc.SetTextColor(colour);
  // The first line alone is centred vertically and the second follows 2 pixels below. In a box 100
  // high with 12 pixel text they start at 44 and 58.
  const int y = top + height / 2 - nameSize.cy / 2;
  dc.TextOut(left + width / 2 - nameSize.cx / 2, y, name);
  dc.TextOut(left + width / 2 - lineSize.cx / 2, y + nameSize.cy + 2, line);
}

}  // namespace list_show

// ---- drag gain, thumbnail cache --------------------------------------------------------------

int DragLevelGain(int belowPress) {
  // The steps make long drags faster: 19 pixels give 1, 20 give 2, 100 give 10 and 300 or more
  // give 50. A negative distance, with the pointer above the press point, also gives 1.
  if (belowPress < 20) return 1;
  if (belowPress < 100) return 2;
  if (belowPress < 200) return 10;
  if (belowPress < 300) return 20;
  return 50;
}

// Compares the stored key of the series with its present state and renders only on a difference.
// The cache keeps one entry per series, so asking for another side replaces the picture. The
// pointer belongs to the cache: it ends with Drop or DropAll, or when a later call finds the
// series unusable, and a new render overwrites what it points to.
const DibBuffer* ThumbnailCache::Get(FileEntity& series, int side,
                                     const FrameRenderRequest& request) {
  if (side <= 0) return nullptr;
  int count = 0;
  bool usable = false;
  std::array<std::int32_t, 3> size{};
  std::uint32_t order = 0;
  {
    // One look at the series, so that count, size and pixel state agree with each other.
    const SeriesLock hold = series.Lock();
    count = series.GetImageCount();
    usable = series.PixelsUsable() && series.IsExternallyDecoded() != 0;
    size = series.GetSize();
    order = series.OrderVersion();
  }
  if (!usable || count <= 0) {
    // Erasing the entry makes sure that pixels which become usable later are rendered afresh
    // instead of matching an old key.
    entries_.erase(request.seriesId);
    return nullptr;
  }
  Entry& e = entries_[request.seriesId];
  // A failed render is remembered as well: while the key stays the same, null is returned without
  // another attempt.
  if (e.side == side && e.frame == request.frameIndex && e.imageCount == count &&
      e.width == request.windowWidth && e.level == request.windowLevel && e.columns == size[0] &&
      e.rows == size[1] && e.order == order)
    return e.result >= 0 ? &e.picture : nullptr;
  // The key is written from values read before rendering. If the series changes in between, the
  // next call sees a mismatch and renders again.
  e.side = side;
  e.frame = request.frameIndex;
  e.imageCount = count;
  e.width = request.windowWidth;
  e.level = request.windowLevel;
  e.columns = size[0];
  e.rows = size[1];
  e.order = order;
  e.picture.Resize(side, side);
  if (e.picture.pixels != nullptr) std::memset(e.picture.pixels, 0, e.picture.size);
  // The display parameters are filled in on a copy, so the caller's request stays as it was.
  scratch_ = request;
  FillDisplayParameters(scratch_);
  e.result = series.RenderThumbnail(&e.picture, side, &scratch_);
  ++renders_;
  return e.result >= 0 ? &e.picture : nullptr;
}

void ThumbnailCache::Drop(int seriesId) { entries_.erase(seriesId); }

// ---- study panel -----------------------------------------------------------------------------

StudyPanel::~StudyPanel() {
  for (int i = 0; i < series.count; ++i) delete series[i];
}

void StudyPanel::CollectChecked(PtrArray<SeriesThumb>& out) const {
  // Resetting the count reuses the caller's array. The appended pointers still belong to this
  // panel, so the caller must not delete them.
  out.count = 0;
  for (int i = 0; i < series.count; ++i)
    if (series[i]->checked == 1) out.Append(series[i]);
}

int StudyPanel::CheckedCount() const {
  int n = 0;
  for (int i = 0; i < series.count; ++i) n += series[i]->checked == 1 ? 1 : 0;
  return n;
}

void StudyPanel::LayoutHeader(int x, int y, int width) {
  // The 12 pixels left free on the right are the scroll bar's column. The icons are placed from
  // the right edge: with x = 0 and width 300 the header ends at 288, download starts at 200, tile
  // at 228, reset at 246 and close at 264.
  headerRect = {x, y, x + width - 12, y + kHeaderHeight};
  const int g = folded ? 5 : 7;
  downloadRect = {x + width - 100, y + g, x + width - 100 + 16, y + g + 17};
  tileRect = {x + width - 72, y + g, x + width - 72 + 16, y + g + 17};
  resetRect = {x + width - 54, y + g, x + width - 54 + 16, y + g + 17};
  closeRect = {x + width - 36, y + g, x + width - 36 + 14, y + g + 17};
}

// Rounds the row count up: 7 thumbnails at 3 per row take 3 rows, so a pitch of 100 gives 336.
// Without thumbnails one row remains, giving 136. perRow must not be 0, as it divides here and in
// Layout.
int StudyPanel::Height(int pitch, int perRow) const {
  if (folded) return kHeaderHeight;
  const int n = series.count;
  int rows = n / perRow;
  if (n % perRow != 0 || n == 0) ++rows;
  return rows * pitch + kGridTop;
}

void StudyPanel::Layout(int x, int y, int width, int height, int perRow) {
  panelWidth = width - 12;
  viewHeight = height;
  LayoutHeader(x, y, width);
  // The cell pitch is what remains after the scroll column and a 10 pixel left margin. For width
  // 322 and 3 per row it is 100, so the first thumbnail spans 10 to 100 and the second 110 to 200,
  // each 90 pixels square.
  const int c = (width - 12 - 10) / perRow;
  for (int i = 0; i < series.count; ++i) {
    SeriesThumb& t = *series[i];
    const int k = i % perRow;
    const int r = i / perRow;
    t.thumbRect.left = c * k + 10;
    t.thumbRect.top = y + c * r + kGridTop;
    t.thumbRect.right = c * (k + 1);
    t.thumbRect.bottom = t.thumbRect.top + c - 10;
    // A 16x16 box in the lower right corner, 2 pixels inside the thumbnail's edges.
    t.checkRect = {t.thumbRect.right - 18, t.thumbRect.top + c - 28, t.thumbRect.right - 2,
                   t.thumbRect.top + c - 12};
  }
  // The panel's height goes through Height with the same pitch, so a folded panel covers just its
  // header although its thumbnail rectangles are still computed.
  panelRect = {x, y, x + width - 12, y + Height(c, perRow)};
}

int StudyPanel::HitHeaderAndThumbs(platform::Point p, const PtrArray<SeriesThumb>& thumbs,
                                   int& seriesIndex) const {
  seriesIndex = -1;
  if (headerRect.Contains(p)) {
    // The icons and the name lie inside the header, so they are tested before the general header
    // code. Header hits leave seriesIndex at -1.
    if (tileRect.Contains(p)) return kHitTile;
    if (resetRect.Contains(p)) return kHitReset;
    if (closeRect.Contains(p)) return kHitClose;
    if (downloadRect.Contains(p)) return kHitDownload;
    if (nameRect.Contains(p)) return kHitName;
    return kHitHeader;
  }
  for (int i = 0; i < thumbs.count; ++i) {
    const SeriesThumb& t = *thumbs[i];
    if (!t.thumbRect.Contains(p)) continue;
    seriesIndex = i;
    // The check box lies within its thumbnail, so it is tested second and wins over the plain
    // thumbnail code.
    return t.checkRect.Contains(p) ? kHitCheckBox : kHitThumb;
  }
  return kHitNothing;
}

void StudyPanel::Reset(SeriesCollection* collection) {
  for (int i = 0; i < series.count; ++i) {
    SeriesThumb& t = *series[i];
    t.checked = 0;
    FileEntity* s = collection != nullptr ? collection->FindById(t.request.seriesId) : nullptr;
    // A series no longer in the collection, or a null collection, still loses its check mark but
    // keeps its last frame and window.
    if (s == nullptr) continue;
    t.request.frameIndex = 0;
    t.request.frameCount = s->GetImageCount();
    t.request.windowWidth = s->GetWindowWidth();
    t.request.windowLevel = s->GetWindowLevel();
  }
}

int StudyPanel::IndexOfSeries(int seriesId) const {
  for (int i = 0; i < series.count; ++i)
    if (series[i]->request.seriesId == seriesId) return i;
  return -1;
}

// ---- manager ---------------------------------------------------------------------------------

ListShowManager::ListShowManager()
    : panel_(std::make_unique<ListShowPanel>(this)), tile_(std::make_unique<ListShowTile>(this)) {
  // The panel view is active from the start, so active_ can be used without a null check until
  // destruction.
  active_ = panel_.get();
}

ListShowManager::~ListShowManager() {
  // The tile view points into the panel view's records: it lets go first.
  tile_->Forget();
  active_ = nullptr;
  tile_.reset();
  panel_.reset();
}

void ListShowManager::SetContext(ViewCursorSet* cursors, QWidget* listWindow,
                                 SeriesCollection* collection,
                                 platform::MessageTarget* mainWindow) {
  cursors_ = cursors;
  listWindow_ = listWindow;
  collection_ = collection;
  mainWindow_ = mainWindow;
}

platform::Size ListShowManager::AreaSize() const {
  // Without a list area the surface keeps its present size.
  if (listWindow_ == nullptr) return {surface_.width, surface_.height};
  return {std::max(0, listWindow_->width()), std::max(0, listWindow_->height())};
}

bool ListShowManager::ResizeSurface() {
  if (listWindow_ == nullptr) return false;
  const platform::Size area = AreaSize();
  surface_.Resize(area.cx, area.cy);
  // An empty area legitimately has no pixels and counts as success. Failure means there is no list
  // area, or a non-empty one got no pixel memory.
  return surface_.pixels != nullptr || area.cx == 0 || area.cy == 0;
}

void ListShowManager::Paint() {
  if (listWindow_ == nullptr || !ResizeSurface()) return;
  const int w = surface_.width;
  const int h = surface_.height;
  // Layout comes first because drawing uses the rectangles it sets for the current area size.
  active_->Layout();
  if (surface_.pixels != nullptr) std::memset(surface_.pixels, 0, surface_.size);
  active_->DrawPixels(surface_);
  if (frame_.width() != w || frame_.height() != h) frame_ = QImage(w, h, QImage::Format_RGB32);
  // Rows are copied one by one because the surface and the QImage may pad their lines differently.
  // Four bytes per pixel match Format_RGB32.
  for (int y = 0; y < h; ++y)
    std::memcpy(frame_.scanLine(y),
                surface_.pixels + static_cast<std::ptrdiff_t>(y) * surface_.stride,
                static_cast<std::size_t>(w) * 4);
  if (w > 0 && h > 0) {
    // The overlay goes onto the frame after the copy, which would otherwise paint over it. The
    // block ends the DC's use of the frame before the widget is told to update.
    platform::DrawDC dc(frame_);
    dc.SetBkMode(platform::BkMode::Transparent);
    active_->DrawOverlay(surface_, dc);
  }
  listWindow_->update();
}

// Skips layout and picture rendering, so it suits changes that touch the overlay alone. Changed
// pictures or positions need Paint.
void ListShowManager::QuickPaint() {
  if (listWindow_ == nullptr || !ResizeSurface()) return;
  const int w = surface_.width;
  const int h = surface_.height;
  if (frame_.width() != w || frame_.height() != h) {
    // Nothing composed at this size yet: the whole picture is needed.
    Paint();
    return;
  }
  if (w > 0 && h > 0) {
    platform::DrawDC dc(frame_);
    dc.SetBkMode(platform::BkMode::Transparent);
    active_->DrawOverlay(surface_, dc);
  }
  listWindow_->update();
}

void ListShowManager::SyncScroll() {
  const platform::Size area = AreaSize();
  const int content = panel_->ContentHeight(area.cx);
  Notify(WM_LIST_SCROLLED, 0, content);
  // The offset is read after the message was sent, so a scroll position set while handling it is
  // the one that gets clamped.
  int offset = panel_->GetScroll();
  if (content < area.cy)
    offset = 0;
  else if (content + offset < area.cy)
    offset = area.cy - content;
  panel_->SetScroll(offset);
}

void ListShowManager::DrawTo(platform::DrawDC& dc) const {
  // Filling first gives a defined background where the frame does not reach, such as after the
  // area has grown and before the next Paint.
  dc.FillRect({0, 0, dc.Width(), dc.Height()}, 0);
  if (!frame_.isNull()) dc.BitBlt(0, 0, frame_.width(), frame_.height(), frame_, 0, 0);
}

// Each view has its own cache, so both entries must go. Newly decoded pixels need not alter
// anything in the cache key, and without the drop the old picture would stay.
void ListShowManager::RefreshSeries(int seriesId) {
  panel_->Thumbnails().Drop(seriesId);
  tile_->Pictures().Drop(seriesId);
}

void ListShowManager::RefreshAll() {
  panel_->Thumbnails().DropAll();
  tile_->Pictures().DropAll();
}

bool ListShowManager::ShowTiles(StudyPanel* panel) {
  if (panel == nullptr) return false;
  const int checked = panel->CheckedCount();
  // On refusal the active view and the tile view's current content stay untouched.
  if (checked < 2 || checked > 9) return false;
  tile_->ShowPanel(panel);
  active_ = tile_.get();
  return true;
}

void ListShowManager::ShowPanels() {
  // The borrowed records are released before the switch, so a later deletion of panels finds no
  // pointer to them in the tile view.
  tile_->Forget();
  active_ = panel_.get();
}

void ListShowManager::PanelsAboutToGo(const StudyPanel* panel) {
  // No source panel means that the tile view holds no records, so nothing has to be released.
  if (tile_->SourcePanel() == nullptr) return;
  if (panel == nullptr || tile_->SourcePanel() == panel) ShowPanels();
}

void ListShowManager::SetCursor(int mode, int state) {
  if (cursors_ == nullptr) return;
  cursors_->mode = mode;
  cursors_->state = state;
  cursors_->Apply(listWindow_);
}

std::intptr_t ListShowManager::Notify(std::uint32_t msg, std::uintptr_t wParam,
                                      std::intptr_t lParam) {
  if (mainWindow_ == nullptr) return 0;
  return platform::SendMessage(mainWindow_, msg, wParam, lParam);
}

}  // namespace vx

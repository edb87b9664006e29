/*
 * Shows one image in a picture area and lets the mouse move, rotate, zoom and window it. The view
 * matrix maps image pixels to display pixels; UpdateImage inverts it to resample the stored values
 * into one buffer, then windows that buffer into a grey picture, and Render draws the overlays on
 * a copy. Two flags link the stages: resampleNeeded runs both, windowChanged alone only the
 * second. LoadFile itself raises neither flag and does not draw.
 */
#include "viewer/dicom_viewer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/draw/drawdc.h"
#include "platform/draw/font.h"
#include "platform/gui/control_owner_draw.h"
#include "platform/gui/input.h"
#include "platform/text.h"
#include "shared/pixel_values.h"
#include "viewer/messages.h"

namespace vx::lite {

namespace {

// Matrices are row by row and act on column vectors, so the translation sits in elements 3 and 7.
constexpr ViewMatrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// V <- M . V
void Premultiply(ViewMatrix& v, const ViewMatrix& m) {
  // The product needs its own storage, as v is still read while it is formed. Multiplying from the
  // left applies m after everything already in the view, that is, in display coordinates.
  ViewMatrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += m[i * 4 + k] * v[k * 4 + j];
      r[i * 4 + j] = s;
    }
  v = r;
}

// The overlay texts: a CJK face, so patient names read as well as the numbers.
platform::Font OverlayFont() { return platform::Font("宋体", -13); }

constexpr platform::COLORREF kBlack = 0x000000;
constexpr platform::COLORREF kWhite = 0xFFFFFF;

// Said over the black view when the current file gives no picture, so a file that cannot be shown
// is not taken for a black image.
constexpr char kCannotShowText[] = "该文件无法显示";
// Said instead for a palette-colour image, whose values are indices into colour tables the view
// does not apply: grey indices would pass for a picture.
constexpr char kPaletteText[] = "调色板彩色图像无法显示";
// Said over a file of several frames, of which the view shows the first: its frame count.
constexpr char kFramesFormat[] = "共 %d 帧，显示第 1 帧";

bool IsPalette(const ImageRecord& r) { return PhotometricIs(r.photometric, "PALETTE COLOR"); }
// Said over the top of the picture of a file whose compressed pixel data are damaged: what is shown
// is not wholly the file's image.
constexpr char kDamagedText[] = "该文件的图像数据已损坏，显示的图像不完整";

}  // namespace

DicomViewer::DicomViewer() = default;

DicomViewer::~DicomViewer() = default;

const std::string& DicomViewer::CurrentPath() const { return currentPath_; }

// A null control detaches the viewer: the buffers keep their size and Render returns at once.
void DicomViewer::AttachWindow(platform::PictureArea* control) {
  control_ = control;
  if (control_) Resize(control_->width(), control_->height());
}

void DicomViewer::Resize(std::int32_t width, std::int32_t height) {
  display_.Resize(width, height);
}

// An empty path only clears the viewer. Otherwise currentPath_ is set whether or not the load gave
// a picture, which is how ShowsNothing tells a file that cannot be shown from no file at all.
void DicomViewer::LoadFile(const std::string& path) {
  image_.reset();
  currentPath_.clear();
  // The texts shown are the file's own: what it lacks shows empty, never the previous file's.
  patientText.clear();
  if (path.empty()) return;
  vxImageManager manager;
  manager.SetWindow(owner);
  manager.RequestPatientName();
  image_ = NewDicomImage(&manager, true);
  image_->Load(path);
  // The manager only lives through the load; the image must not call it later.
  image_->SetLoadCallback(nullptr, nullptr);
  currentPath_ = path;
  const ImageRecord& r = *image_->GetImageRecord();
  // Zoom, position and window carry over between files of equal size, so a series can be stepped
  // through with the same view. Another size makes the old fit meaningless, and view and window
  // start afresh.
  if (r.columns != lastColumns || r.rows != lastRows) keepView = false;
  if (!keepView) {
    windowWidth = r.windowWidth;
    windowLevel = r.windowCenter;
    FitToWindow(r.columns, r.rows, r.pixelAspect);
    keepView = true;
  }
  lastColumns = r.columns;
  lastRows = r.rows;
}

// Centres the image on the origin, scales it, then moves the origin to the middle of the display.
// For 512 x 512 square pixels on a 1024 x 768 display, s = min(2, 1.5) = 1.5, and the image corner
// (0, 0) goes to (-256, -256), (-384, -384) and at last (128, 0).
void DicomViewer::FitToWindow(std::int32_t columns, std::int32_t rows, float pixelAspect) {
  if (columns <= 0 || rows <= 0) return;
  // Written as a negation so that NaN falls back to square pixels too.
  if (!(pixelAspect > 0) || !std::isfinite(pixelAspect)) pixelAspect = 1.0f;
  view = kIdentity;
  Translate(-columns / 2.0f, -rows / 2.0f);
  // A pixel is drawn pixelAspect times as wide as it is high: the picture's true proportions.
  const float s = std::min(static_cast<float>(display_.Width()) / (columns * pixelAspect),
                           static_cast<float>(display_.Height()) / rows);
  Scale(s * pixelAspect, s);
  Translate(display_.Width() / 2.0f, display_.Height() / 2.0f);
}

void DicomViewer::Translate(float tx, float ty) {
  ViewMatrix m = kIdentity;
  m[3] = tx;
  m[7] = ty;
  Premultiply(view, m);
}

void DicomViewer::Scale(float sx, float sy) {
  ViewMatrix m = kIdentity;
  m[0] = sx;
  m[5] = sy;
  Premultiply(view, m);
}

// Turns about the display's origin, so a caller wanting another pivot must translate it there
// first. With y pointing down, a positive angle turns counter-clockwise on the screen: 90 degrees
// takes (1, 0) to (0, -1).
void DicomViewer::Rotate(float degrees) {
  const float a = degrees * std::numbers::pi_v<float> / 180.0f;
  ViewMatrix m = kIdentity;
  m[0] = std::cos(a);
  m[1] = std::sin(a);
  m[4] = -std::sin(a);
  m[5] = std::cos(a);
  Premultiply(view, m);
}

// Answers false for a matrix that cannot be inverted and leaves inv untouched. inv must not be m
// itself, because m is still read while inv is written.
bool DicomViewer::Invert(const ViewMatrix& m, ViewMatrix& inv) {
  // The adjugate divided by the determinant (expanded along the first row).
  auto at = [&m](int r, int c) { return static_cast<double>(m[r * 4 + c]); };
  auto minor3 = [&](int skipRow, int skipColumn) {
    int rows[3], columns[3];
    for (int i = 0, n = 0; i < 4; ++i)
      if (i != skipRow) rows[n++] = i;
    for (int i = 0, n = 0; i < 4; ++i)
      if (i != skipColumn) columns[n++] = i;
    auto e = [&](int r, int c) { return at(rows[r], columns[c]); };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
           e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
  };
  double det = 0;
  for (int c = 0; c < 4; ++c) det += ((c % 2) ? -1 : 1) * at(0, c) * minor3(0, c);
  if (det == 0 || !std::isfinite(det)) return false;
  // The swapped indices in minor3(c, r) do the transposition the adjugate needs. For a view that
  // scales x and y by 2, the determinant is 4 and inv[0] = 2 / 4 = 0.5.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      inv[r * 4 + c] = static_cast<float>((((r + c) % 2) ? -1 : 1) * minor3(c, r) / det);
  return true;
}

void DicomViewer::ClearDisplay() {
  if (display_.HasBuffer()) display_.Fill(0);
}

void DicomViewer::UpdateImage() {
  const ImageRecord* r = Record();
  // Returning here leaves both flags as they are, so a pending resample is still done when a grey
  // image follows.
  if (r == nullptr || r->samplesPerPixel != 1 || IsPalette(*r)) {
    ClearDisplay();
    return;
  }
  const std::int32_t width = display_.Width();
  const std::int32_t height = display_.Height();
  if (resampleNeeded) {
    resampled_.Resize(width, height);
    // The flag stays raised here too: the resized buffer has not been filled yet.
    if (!r->hasPixels) {
      ClearDisplay();
      return;
    }
    // Display pixels the image does not cover keep its lowest stored value and are windowed like
    // any other; a view that cannot be inverted leaves the whole area so.
    resampled_.Fill(r->minValue);
    ViewMatrix inv{};
    if (Invert(view, inv)) {
      // Interpolation reads the next column and row as well, so the last usable position is two
      // below the size: with 512 columns, u = 510 reads columns 510 and 511. A single column gives
      // -1, which no u can meet.
      const float maxU = static_cast<float>(r->columns - 2);
      const float maxV = static_cast<float>(r->rows - 2);
      for (std::int32_t y = 0; y < height; ++y) {
        std::int32_t* out = resampled_.Row(y);
        for (std::int32_t x = 0; x < width; ++x) {
          // Going from each display pixel back to the image leaves no holes when the picture is
          // enlarged. The picture lies in the plane z = 0, so the third column of inv drops out.
          const float u = inv[0] * x + inv[1] * y + inv[3];
          const float v = inv[4] * x + inv[5] * y + inv[7];
          // Must precede the casts below, since converting NaN or a value out of range to an
          // integer is undefined; the negated form rejects NaN as well.
          if (!(u >= 0 && u <= maxU && v >= 0 && v <= maxV)) continue;
          const auto i = static_cast<std::int32_t>(u);
          const auto j = static_cast<std::int32_t>(v);
          const float fx = u - i, fy = v - j;
          const std::size_t at = static_cast<std::size_t>(j) * r->columns + i;
          const float p00 = static_cast<float>(r->ValueAtIndex(at));
          const float p10 = static_cast<float>(r->ValueAtIndex(at + 1));
          const float p01 = static_cast<float>(r->ValueAtIndex(at + r->columns));
          const float p11 = static_cast<float>(r->ValueAtIndex(at + r->columns + 1));
          // Interpolates along the two rows, then between them. With 100 and 200 above, 200 and
          // 300 below, fx = 0.5 and fy = 0.25: top is 150, bottom 250, and the result 175.
          const float top = p00 + (p10 - p00) * fx;
          const float bottom = p01 + (p11 - p01) * fx;
          out[x] = static_cast<std::int32_t>(top + (bottom - top) * fy);
        }
      }
    }
    resampleNeeded = false;
    // The display buffer still shows the old samples, so new ones always need windowing again.
    windowChanged = true;
  }
  if (windowChanged) {
    // MONOCHROME1 shows its lowest value white; the negative turns whatever is shown over.
    const bool inverted = ShowsMinimumWhite(r->photometric) != negative;
    // A width of at least 1 keeps the divisions below defined.
    const float w = static_cast<float>(std::max(windowWidth, 1));
    // The part of the window formula that is the same for every pixel; the level itself lands on
    // grey 128. With width 400 and level 40, base is 102.4: the value -160 gives 0, 40 gives 128,
    // and 240 gives 256, which is clamped to 255.
    const float base = 128.0f - windowLevel * 256.0f / w;
    for (std::int32_t y = 0; y < height; ++y) {
      const std::int32_t* in = resampled_.Row(y);
      std::uint32_t* out = display_.Row(y);
      for (std::int32_t x = 0; x < width; ++x) {
        // Slope and intercept are applied here and not while resampling, so the buffer holds
        // stored values and a window change needs no new interpolation.
        const float o = base + (in[x] * r->slope + r->intercept) * 256.0f / w;
        std::uint32_t g;
        if (o < 0) {
          g = 0;
        } else if (o > 255) {
          g = 255;
        } else {
          g = static_cast<std::uint32_t>(o);
        }
        if (inverted) g = 255 - g;
        // Copies the grey into all three colour bytes, 0x80 becoming 0x808080.
        out[x] = g * 0x010101u;
      }
    }
    windowChanged = false;
  }
}

void DicomViewer::Render() {
  // Without a control nothing is computed, and raised flags wait for the next call.
  if (control_ == nullptr) return;
  UpdateImage();
  const std::int32_t width = display_.Width(), height = display_.Height();
  if (width <= 0 || height <= 0) return;
  // A copy of the display buffer takes the overlays; the buffer keeps the bare picture.
  QImage frame(reinterpret_cast<const uchar*>(display_.Data()), width, height,
               static_cast<qsizetype>(display_.Stride()), QImage::Format_RGB32);
  picture_ = frame.copy();
  {
    // The inner block ends the drawing context before the picture is handed to the control.
    platform::DrawDC dc(picture_);
    DrawOverlays(dc);
  }
  control_->SetImage(picture_);
}

void DicomViewer::DrawOverlays(platform::DrawDC& dc) {
  dc.SelectFont(OverlayFont());
  dc.SetBkMode(platform::BkMode::Transparent);
  const std::string values = platform::Format("W:%d  L:%d", windowWidth, windowLevel);
  dc.TextOutOutlined(20, display_.Height() - 20, values, kWhite);
  DrawScaleBars(dc);
  if (!patientText.empty()) dc.TextOutOutlined(20, 20, patientText, kWhite);
  // This notice replaces the frame count and the damage line below, which both speak of a picture
  // that is on view.
  if (ShowsNothing()) {
    const ImageRecord* r = Record();
    const char* text = r != nullptr && IsPalette(*r) ? kPaletteText : kCannotShowText;
    const platform::Size extent = dc.GetTextExtent(text);
    dc.TextOutOutlined((display_.Width() - extent.cx) / 2, (display_.Height() - extent.cy) / 2,
                       text, kWhite);
    return;
  }
  if (const std::int32_t frames = FrameCount(); frames > 1) {
    const std::string text = platform::Format(kFramesFormat, frames);
    const platform::Size extent = dc.GetTextExtent(text);
    dc.TextOutOutlined((display_.Width() - extent.cx) / 2, 20, text, kWhite);
  }
  if (ShowsDamage()) {
    const platform::Size extent = dc.GetTextExtent(kDamagedText);
    // Placed lower than the frame count at 20, so a damaged file of several frames shows both
    // lines.
    dc.TextOutOutlined((display_.Width() - extent.cx) / 2, 48, kDamagedText, kWhite);
  }
}

std::int32_t DicomViewer::FrameCount() const {
  return currentPath_.empty() || image_ == nullptr ? 0 : image_->DecodedFrameCount();
}

bool DicomViewer::ShowsDamage() const {
  return !currentPath_.empty() && image_ != nullptr && image_->Damaged();
}

// False while no file is loaded: the view is then black without a notice. The conditions mirror
// those under which UpdateImage draws no picture, so a kind of image refused there must be refused
// here as well.
bool DicomViewer::ShowsNothing() const {
  const ImageRecord* r = Record();
  return !currentPath_.empty() &&
         (r == nullptr || !r->hasPixels || r->samplesPerPixel != 1 || IsPalette(*r));
}

// Takes the first round length in millimetres that covers between a quarter and two thirds of the
// side, spacing being millimetres per display pixel. For a side of 600 and a spacing of 0.5 the
// bar may be 150 to 400 pixels: 70 mm gives 140, too short, so 100 mm with 200 pixels is chosen.
// When no length fits, the answer is -1 and no bar is drawn.
std::int32_t DicomViewer::PickScaleBarLength(std::int32_t side, float spacing) {
  static constexpr std::int32_t kLengths[] = {1,  2,  3,   5,   7,   10,  15,  20,  30,
                                              50, 70, 100, 150, 200, 300, 500, 700, 1000};
  if (spacing <= 0) return -1;
  for (const std::int32_t mm : kLengths) {
    const float pixels = mm / spacing;
    if (pixels >= side / 4.0f && pixels <= side * 2.0f / 3.0f) return mm;
  }
  return -1;
}

void DicomViewer::DrawScaleBars(platform::DrawDC& dc) {
  const ImageRecord* r = Record();
  // Nothing shown, nothing to measure.
  if (r == nullptr || r->pixelSpacing < 0.001f || ShowsNothing()) return;
  const std::int32_t w = display_.Width(), h = display_.Height();
  struct Line {
    std::int32_t x0, y0, x1, y1;
  };
  std::vector<Line> lines;
  std::vector<std::pair<platform::Point, std::string>> labels;
  // Millimetres per display pixel at the current zoom: the view draws pixels at their true
  // proportions, a millimetre as long in every direction, so a display pixel covers the area of
  // an image pixel (row spacing x column spacing) over the view's 2 x 2 determinant.
  const double area = std::abs(double{view[0]} * view[5] - double{view[1]} * view[4]);
  if (!(area > 0) || !std::isfinite(area)) return;
  // The determinant is the zoom in area and does not change with rotation. A pixel spacing of 0.5
  // with square pixels at double zoom gives 0.5 * sqrt(1 / 4) = 0.25 mm per display pixel.
  const auto spacing = static_cast<float>(r->pixelSpacing * std::sqrt(r->pixelAspect / area));
  // Each bar is chosen from its own side of the display, so on a long, narrow one the two may
  // stand for different lengths.
  if (const std::int32_t mm = PickScaleBarLength(h, spacing); mm > 0) {
    const auto length = static_cast<std::int32_t>(mm / spacing);
    const std::int32_t t = length / 5;
    const std::int32_t x = w - 25, top = (h - length) / 2;
    lines.push_back({x - 10, top, x, top});
    lines.push_back({x, top, x, top + length});
    lines.push_back({x, top + length, x - 11, top + length});
    // Four inner ticks cut the bar into fifths: a bar of 200 pixels has them at 40, 80, 120 and
    // 160, which for 100 mm is every 20 mm.
    for (int k = 1; k <= 4; ++k) lines.push_back({x - 8, top + k * t, x, top + k * t});
    labels.push_back({{w - 57, top - 16}, platform::Format("%dmm", mm)});
  }
  if (const std::int32_t mm = PickScaleBarLength(w, spacing); mm > 0) {
    const auto length = static_cast<std::int32_t>(mm / spacing);
    const std::int32_t t = length / 5;
    const std::int32_t y = h - 25, left = (w - length) / 2;
    lines.push_back({left, y - 10, left, y});
    lines.push_back({left, y, left + length, y});
    lines.push_back({left + length, y, left + length, y - 11});
    for (int k = 1; k <= 4; ++k) lines.push_back({left + k * t, y - 8, left + k * t, y});
    labels.push_back({{left + length - 12, y - 26}, platform::Format("%dmm", mm)});
  }
  // A black outline one pixel around, then the white line in place.
  dc.SelectPen({platform::PenStyle::Solid, 1, kBlack});
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (const Line& l : lines) {
        dc.MoveTo(l.x0 + dx, l.y0 + dy);
        dc.LineTo(l.x1 + dx, l.y1 + dy);
      }
  // White follows only after all the black: the ticks touch the bar, and an outline drawn later
  // would cut into lines already white.
  dc.SelectPen({platform::PenStyle::Solid, 1, kWhite});
  for (const Line& l : lines) {
    dc.MoveTo(l.x0, l.y0);
    dc.LineTo(l.x1, l.y1);
  }
  for (const auto& [at, text] : labels) dc.TextOutOutlined(at.x, at.y, text, kWhite);
}

// clickPoint stays put for the whole drag as the pivot of rotation and zoom, while lastPoint
// follows the mouse.
void DicomViewer::MouseDown(std::uint32_t, std::int32_t x, std::int32_t y) {
  clickPoint = {x, y};
  lastPoint = {x, y};
}

// Moving right widens the window and moving down raises the level. The step grows with the square
// of the distance, so slow moves are fine and quick ones coarse: 3 pixels give 0.9, raised to 1,
// 10 give 10 and 20 give 40. Squaring loses the direction, hence the sign chosen at each use. The
// width never falls below 1.
void DicomViewer::WindowLevelDrag(std::int32_t& width, std::int32_t& level, platform::Point current,
                                  platform::Point last) {
  auto step = [](std::int32_t d) {
    return std::max(1, static_cast<std::int32_t>(std::floor(0.1f * static_cast<float>(d) * d)));
  };
  if (const std::int32_t dx = current.x - last.x; dx != 0)
    width = std::max(1, width + (dx > 0 ? step(dx) : -step(dx)));
  if (const std::int32_t dy = current.y - last.y; dy != 0) level += dy > 0 ? step(dy) : -step(dy);
}

void DicomViewer::MouseMove(std::uint32_t flags, std::int32_t x, std::int32_t y) {
  // Keeping the position current without the button means a later drag starts from where the mouse
  // is.
  if (!(flags & platform::MK_LBUTTON)) {
    lastPoint = {x, y};
    return;
  }
  const platform::Point click = clickPoint;
  switch (mouseMode) {
    case kModeMove:
      Translate(static_cast<float>(x - lastPoint.x), static_cast<float>(y - lastPoint.y));
      break;
    case kModeRotate:
      // Brings the clicked point to the origin, turns there and moves it back, so it stays under
      // the mouse. Every event turns by 5 degrees however far the mouse went, and one without
      // upward movement turns the other way.
      Translate(-static_cast<float>(click.x), -static_cast<float>(click.y));
      Rotate(lastPoint.y - y > 0 ? 5.0f : -5.0f);
      Translate(static_cast<float>(click.x), static_cast<float>(click.y));
      break;
    case kModeZoom: {
      // Moving up enlarges by a tenth, moving down shrinks by a tenth, and a purely horizontal
      // move leaves the size alone.
      const float factor = y < lastPoint.y ? 1.1f : y > lastPoint.y ? 0.9f : 1.0f;
      Translate(-static_cast<float>(click.x), -static_cast<float>(click.y));
      Scale(factor, factor);
      Translate(static_cast<float>(click.x), static_cast<float>(click.y));
      break;
    }
    default:
      // Every other mode adjusts the window. The view is unchanged, so this branch leaves before
      // the resample flag is raised and the samples already in the buffer are used again.
      WindowLevelDrag(windowWidth, windowLevel, {x, y}, lastPoint);
      windowChanged = true;
      Render();
      lastPoint = {x, y};
      return;
  }
  resampleNeeded = true;
  windowChanged = true;
  Render();
  // Updated last, because the steps above measure the movement from the previous position.
  lastPoint = {x, y};
}

}  // namespace vx::lite

/*
 * Turns the viewer's state and a series record into what is painted over a rendered frame. Most
 * parts work in two steps: a function that touches no DC builds the strings, letters, lengths or
 * corner points, and a painter then places them. Texts reach the screen through OverlayTextCache,
 * which the painters ask first for an extent, to align a line, and then for the drawing.
 * FrameBarThumbTop and FrameAtBarPoint map between frames and bar positions and have to use the
 * same travel. DrawLimitHatch is the exception: it writes straight into the frame's pixel memory
 * instead of drawing through a DC.
 */
#include "workbench/viewer2d/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/draw/drawdc.h"
#include "platform/gui/resources.h"
#include "platform/text.h"
#include "shared/matrix4.h"
#include "shared/utility_draw.h"
#include "workbench/series/dicom_attribute_record.h"

namespace vx {

namespace {

// The same text stands for each hidden value, so its length gives nothing away about the name it
// replaces.
constexpr char kHiddenText[] = "******";

// The six patient directions and their letters, in the order that wins ties.
constexpr struct {
  float x, y, z;
  const char* letter;
} kDirections[] = {
    {-1, 0, 0, "R"}, {1, 0, 0, "L"},  {0, -1, 0, "A"},
    {0, 1, 0, "P"},  {0, 0, -1, "I"}, {0, 0, 1, "S"},
};

// Must stay in ascending order, because PickRulerLength returns the first entry that fits and so
// the shortest.
constexpr int kRulerLengths[] = {1,  2,  3,   5,   7,   10,  15,  20,  30,
                                 50, 70, 100, 150, 200, 300, 500, 700, 1000};

// The most sprites kept; the overlay shows about twenty texts at a time.
constexpr std::size_t kMaxSprites = 512;

// A value without the blanks DICOM pads odd-length texts with: they are no part of the value,
// and a right-aligned text would stand a blank's width off the margin.
std::string Unpadded(const std::string& value) {
  // Blanks at the front or inside the value stay; a value made of blanks alone becomes empty.
  std::size_t end = value.size();
  while (end > 0 && value[end - 1] == ' ') --end;
  return value.substr(0, end);
}

}  // namespace

platform::Font OverlayFont(float scale) {
  return platform::Font("Consolas", Scaled(16, scale), 400);
}

// Halves round away from zero: Scaled(5, 1.5) is 7.5 and gives 8. A scale below 0.5 turns a length
// of 1 into 0, which is why the ruler's pen width has a minimum of its own.
int Scaled(int length, float scale) {
  return static_cast<int>(std::lround(static_cast<double>(length) * scale));
}

// ---- corner texts ----------------------------------------------------------------------------

CornerTexts BuildCornerTexts(const DicomAttributeRecord& record, const CornerTextInput& input) {
  auto text = [](const std::string& value) { return Unpadded(value); };
  CornerTexts t;
  // frameIndex counts from 0 and the user sees it from 1: index 0 of 24 frames reads "Im: 1/24".
  t.imageLine = platform::Format("Im: %d/%d", input.frameIndex + 1, input.frameCount);
  t.seriesLine = platform::Format("Se: %s", text(record.SeriesNumber).c_str());
  t.windowLine = platform::Format(input.defaultWindow ? "WW:%.0f WL:%.0f [D]" : "WW:%.0f WL:%.0f",
                                  static_cast<double>(input.windowWidth),
                                  static_cast<double>(input.windowLevel));
  t.thicknessLine = platform::Format("T:%smm L:%0.2f mm", text(record.SliceThickness).c_str(),
                                     static_cast<double>(input.sliceLocation));
  // Only the patient name and the institution depend on this flag. kInfoHidden changes nothing
  // here: the texts are built as for kInfoShown.
  const bool anonymised = input.infoMode == kInfoAnonymised;
  // The positions matter: DrawInfoTexts stacks these lines by index and spaces index 1
  // differently. An empty value keeps its place in the list.
  t.topRight = {
      anonymised ? kHiddenText : text(record.PatientName),
      text(record.StudyID),
      platform::Format("%s %s", text(record.PatientAge).c_str(), text(record.PatientSex).c_str()),
      anonymised ? kHiddenText : text(record.InstitutionName),
      text(record.DiskNumber),
      text(record.StudyDescription),
      text(record.SeriesDescription),
  };
  // For a modality other than these three acquisitionLine stays empty, and OverlayTextCache::Draw
  // then paints nothing for it.
  const std::string modality = text(record.Modality);
  if (platform::EqualsNoCase(modality, "ct") || platform::EqualsNoCase(modality, "xa"))
    t.acquisitionLine =
        platform::Format("Kv:%s Ma:%s", text(record.KV).c_str(), text(record.Ma).c_str());
  else if (platform::EqualsNoCase(modality, "mr"))
    t.acquisitionLine =
        platform::Format("TR:%s TE:%s", text(record.TR).c_str(), text(record.TE).c_str());
  t.dateLine =
      platform::Format("%s %s", text(record.StudyDate).c_str(), text(record.StudyTime).c_str());
  return t;
}

// ---- orientation letters ---------------------------------------------------------------------

OrientationLetters ComputeOrientationLetters(const float* orientationMatrix) {
  // The inverse takes a patient direction into image axes, where x tells how far it points right
  // and y how far it points down.
  float inverse[16];
  InvertMatrix4x4(inverse, orientationMatrix);
  OrientationLetters letters;
  float minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool first = true;
  for (const auto& d : kDirections) {
    // A direction: the linear part only.
    const float x = inverse[0] * d.x + inverse[4] * d.y + inverse[8] * d.z;
    const float y = inverse[1] * d.x + inverse[5] * d.y + inverse[9] * d.z;
    // The comma ties the letter to the same condition as the new extreme. The comparisons are
    // strict, so an equal later direction does not replace an earlier one.
    if (first || x < minX) minX = x, letters.left = d.letter;
    if (first || x > maxX) maxX = x, letters.right = d.letter;
    if (first || y < minY) minY = y, letters.top = d.letter;
    if (first || y > maxY) maxY = y, letters.bottom = d.letter;
    first = false;
  }
  return letters;
}

// ---- ruler -----------------------------------------------------------------------------------

int PickRulerLength(double mmPerPixel, int h) {
  // Written as a negation so that NaN is turned away together with zero and negative sizes.
  if (!(mmPerPixel > 0.0)) return 0;
  for (int length : kRulerLengths) {
    // With h = 800 the ruler may take 200 to 533 pixels; at 0.5 mm per pixel 70 mm gives 140 and
    // is too short, 100 mm gives 200 and is returned. Neighbouring lengths differ at most by a
    // factor of 2 and the window spans 8/3, so for a positive h nothing fits only when 1 mm is
    // already too long or 1000 mm still too short.
    const double pixels = length / mmPerPixel;
    if (pixels >= h / 4.0 && pixels <= 2.0 * h / 3.0) return length;
  }
  return 0;
}

// ---- text sprites ----------------------------------------------------------------------------

const OverlayTextCache::Sprite& OverlayTextCache::Get(const std::string& text,
                                                      platform::COLORREF colour,
                                                      const platform::Font& font) {
  // The scale enters the key through the font height. The weight is not part of it, so fonts of
  // one face and height must share a weight, as those of OverlayFont do.
  auto key = std::make_tuple(text, colour, font.Face(), font.Height());
  auto it = sprites_.find(key);
  if (it != sprites_.end()) return it->second;
  // Dropping everything ends the life of references handed out earlier. Extent and Draw use the
  // sprite at once and keep no reference; a new caller must do the same.
  if (sprites_.size() >= kMaxSprites) sprites_.clear();

  Sprite sprite;
  {
    // The sprite's size depends on the text's extent, so the text is first measured with a DC on a
    // throwaway one-pixel image.
    QImage probe(1, 1, QImage::Format_RGB32);
    platform::DrawDC measure(probe);
    measure.SelectFont(font);
    sprite.extent = measure.GetTextExtent(text);
  }
  // Two pixels more than the text each way leave room for the outline on both sides. The extent
  // kept in the sprite stays that of the text alone.
  sprite.image = QImage(std::max(1, sprite.extent.cx + 2), std::max(1, sprite.extent.cy + 2),
                        QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so without this the area around the letters would show
  // garbage.
  sprite.image.fill(Qt::transparent);
  {
    platform::DrawDC dc(sprite.image);
    dc.SelectFont(font);
    dc.SetBkMode(platform::BkMode::Transparent);
    DrawOutlinedText(dc, 1, 1, text, colour, 0);
  }
  // Qt blends premultiplied images fastest, and a sprite is converted once but drawn on many
  // repaints. The DC above has gone out of scope by now, so nothing still draws on the image.
  sprite.image.convertTo(QImage::Format_ARGB32_Premultiplied);
  return sprites_.emplace(std::move(key), std::move(sprite)).first->second;
}

// Looks up, or renders, the sprite in kOverlayText. A line that is drawn in kOverlayAccent, such
// as the image number, therefore takes two entries of the cache.
platform::Size OverlayTextCache::Extent(const std::string& text, const platform::Font& font) {
  // The extent does not depend on the colour: any cached colour of the text serves.
  return Get(text, kOverlayText, font).extent;
}

void OverlayTextCache::Draw(platform::DrawDC& dc, int x, int y, const std::string& text,
                            platform::COLORREF colour, const platform::Font& font) {
  if (text.empty()) return;
  // The text sits at (1, 1) inside its sprite, so stepping back one pixel puts the text itself,
  // not its outline, at x, y.
  dc.DrawIcon(x - 1, y - 1, Get(text, colour, font).image);
}

// ---- drawing ---------------------------------------------------------------------------------

void DrawInfoTexts(platform::DrawDC& dc, OverlayTextCache& cache, const CornerTexts& texts, int w,
                   int h, float scale) {
  const platform::Font font = OverlayFont(scale);
  const int margin = Scaled(4, scale);
  const int gap = Scaled(2, scale);

  // Top left.
  const platform::Size image = cache.Extent(texts.imageLine, font);
  cache.Draw(dc, margin, margin, texts.imageLine, kOverlayAccent, font);
  // With 16-pixel lines at scale 1 the image line covers 4 to 20 and this one starts at 22.
  cache.Draw(dc, margin, image.cy + Scaled(6, scale), texts.seriesLine, kOverlayText, font);

  // Bottom left: the last line first, the window line above it.
  const platform::Size thickness = cache.Extent(texts.thicknessLine, font);
  const int thicknessY = h - thickness.cy - margin;
  cache.Draw(dc, margin, thicknessY, texts.thicknessLine, kOverlayText, font);
  cache.Draw(dc, margin, thicknessY - thickness.cy + gap, texts.windowLine, kOverlayAccent, font);

  // Top right, right-aligned.
  int y = margin;
  int previousHeight = 0;
  // The second line is placed from the first one's height alone, just as the series line on the
  // left, so the two corners line up. Later lines add up: with 16-pixel lines at scale 1 the tops
  // are 4, 22, 40, 58 and so on.
  for (std::size_t i = 0; i < texts.topRight.size(); ++i) {
    const std::string& line = texts.topRight[i];
    const platform::Size extent = cache.Extent(line, font);
    if (i == 1)
      y = previousHeight + Scaled(6, scale);
    else if (i > 1)
      y += previousHeight + gap;
    cache.Draw(dc, w - extent.cx - margin, y, line, kOverlayText, font);
    previousHeight = extent.cy;
  }

  // Bottom right.
  const platform::Size date = cache.Extent(texts.dateLine, font);
  const int dateY = h - date.cy - margin;
  cache.Draw(dc, w - date.cx - margin, dateY, texts.dateLine, kOverlayText, font);
  // Placed by the date line's height, so the position does not depend on whether this line is
  // empty.
  const platform::Size acquisition = cache.Extent(texts.acquisitionLine, font);
  cache.Draw(dc, w - acquisition.cx - margin, dateY - date.cy + gap, texts.acquisitionLine,
             kOverlayText, font);
}

void DrawOrientationLetters(platform::DrawDC& dc, OverlayTextCache& cache,
                            const OrientationLetters& letters, int w, int h, float scale) {
  const platform::Font font = OverlayFont(scale);
  const platform::Size left = cache.Extent(letters.left, font);
  cache.Draw(dc, Scaled(8, scale), (h - left.cy) / 2, letters.left, kOverlayText, font);
  // The right letter ends 14 units from the edge, exactly where the track of DrawFrameBar begins,
  // so the two do not overlap.
  const platform::Size right = cache.Extent(letters.right, font);
  cache.Draw(dc, w - right.cx - Scaled(14, scale), (h - right.cy) / 2, letters.right, kOverlayText,
             font);
  const platform::Size top = cache.Extent(letters.top, font);
  cache.Draw(dc, (w - top.cx) / 2, Scaled(8, scale), letters.top, kOverlayText, font);
  const platform::Size bottom = cache.Extent(letters.bottom, font);
  cache.Draw(dc, (w - bottom.cx) / 2, h - bottom.cy - Scaled(8, scale), letters.bottom,
             kOverlayText, font);
}

bool DrawRuler(platform::DrawDC& dc, OverlayTextCache& cache, double mmPerPixel, int w, int h,
               float scale) {
  const int length = PickRulerLength(mmPerPixel, h);
  if (length == 0) return false;
  // For 100 mm at 0.5 mm per pixel and h = 800, n is 200 and d is 40: the ruler runs from 300 to
  // 500 with ticks at 340, 380, 420 and 460. d is truncated, so the last division can be up to 4
  // pixels longer.
  const int n = static_cast<int>(length / mmPerPixel);
  const int d = n / 5;
  const int x = w - Scaled(4, scale);
  const int top = (h - n) / 2;
  // The pen's width on this screen; 1 at scale 1.
  const int k = std::max(1, Scaled(1, scale));
  const int arm = Scaled(5, scale), foot = Scaled(6, scale), tick = Scaled(3, scale);
  // The pixels of the polyline (X - 5, top) -> (X, top) -> (X, top + n) -> (X - 6, top + n)
  // and of the four ticks, each segment without its end point as a pen draws it; k pixels wide.
  std::vector<platform::Rect> strokes = {
      {x - arm, top, x, top + k},
      {x, top, x + k, top + n},
      {x - foot + 1, top + n, x + k, top + n + k},
  };
  for (int i = 1; i <= 4; ++i) strokes.push_back({x - tick, top + i * d, x, top + i * d + k});
  // Black at the eight neighbouring offsets (the strokes grown by the pen width), then white.
  for (const platform::Rect& r : strokes)
    dc.FillRect({r.left - k, r.top - k, r.right + k, r.bottom + k}, platform::Rgb(0, 0, 0));
  // A pass of its own after all the black ones; otherwise the border of a later stroke would cover
  // the white of an earlier one where they meet.
  for (const platform::Rect& r : strokes) dc.FillRect(r, platform::Rgb(255, 255, 255));

  const platform::Font font = OverlayFont(scale);
  const std::string label = platform::Format("%dmm", length);
  const platform::Size extent = cache.Extent(label, font);
  cache.Draw(dc, x - extent.cx, top - Scaled(16, scale), label, kOverlayText, font);
  return true;
}

int FrameBarThumbTop(std::int32_t frameIndex, std::int32_t frameCount, int h, float scale) {
  if (frameCount < 2) return 0;
  // The 60 units are the 30 that FrameAtBarPoint subtracts, counted at both ends. With h = 660 and
  // 11 frames, frame 5 puts the thumb at 5 * 600 / 10 = 300, and a point at y = 330 leads back to
  // frame 5. The product is formed in 64 bits so that it cannot overflow.
  const std::int64_t travel = h - Scaled(60, scale);
  return static_cast<int>(static_cast<std::int64_t>(frameIndex) * travel / (frameCount - 1));
}

std::int32_t FrameAtBarPoint(int y, std::int32_t frameCount, int h, float scale) {
  if (frameCount < 2) return 0;
  const std::int64_t travel = h - Scaled(60, scale);
  // A view no taller than the two margins has no travel to divide by and gives the first frame.
  if (travel <= 0) return 0;
  const std::int64_t frame =
      static_cast<std::int64_t>(frameCount - 1) * (y - Scaled(30, scale)) / travel;
  // Points above the first margin give a negative frame and points below the last one a frame past
  // the end; a drag beyond the bar thus stops at the first or last frame.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(frame, 0, frameCount - 1));
}

platform::Rect DrawFrameBar(platform::DrawDC& dc, const QImage& thumb, std::int32_t frameIndex,
                            std::int32_t frameCount, int w, int h, float scale) {
  // The empty rectangle leaves the caller without a hot area when there is nothing to scroll.
  if (frameCount < 2) return {};
  const int thumbTop = FrameBarThumbTop(frameIndex, frameCount, h, scale);
  dc.FillRect({w - Scaled(14, scale), 0, w - Scaled(10, scale), h}, kFrameBarTrack);
  if (!thumb.isNull()) dc.DrawIcon(w - Scaled(18, scale), thumbTop, thumb);
  // The hot area reaches down to the thumb's lower edge (the icon's height).
  const int thumbHeight = thumb.isNull() ? Scaled(32, scale) : thumb.height();
  return {w - Scaled(22, scale), thumbTop, w, thumbTop + thumbHeight};
}

std::array<platform::Point, 4> PixelTestSquare(const float* viewMatrix, const float* point,
                                               int gridSide, int zoom) {
  // The halving is an integer division done before the zoom: side 15 at zoom 2 gives 7 * 2 = 14,
  // and around (100, 50) the square spans (86, 36) to (114, 64) in the image.
  const float d = static_cast<float>((gridSide / 2) * zoom);
  const float corners[4][2] = {{-d, -d}, {d, -d}, {d, d}, {-d, d}};
  std::array<platform::Point, 4> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float p[3] = {point[0] + corners[i][0], point[1] + corners[i][1], 0.0f};
    float view[3];
    TransformPoint3(view, p, viewMatrix);
    // floor(v + 0.5) rounds the same way on both sides of zero; a plain cast would pull negative
    // coordinates towards zero.
    out[i] = {static_cast<int>(std::floor(view[0] + 0.5f)),
              static_cast<int>(std::floor(view[1] + 0.5f))};
  }
  return out;
}

void DrawPixelTestSquare(platform::DrawDC& dc, const std::array<platform::Point, 4>& corners,
                         float scale) {
  const platform::Pen previous =
      dc.SelectPen({platform::PenStyle::Solid, Scaled(1, scale), kPixelTestSquare});
  // Polyline draws an open line, so the first corner is repeated to close the square.
  const platform::Point closed[5] = {corners[0], corners[1], corners[2], corners[3], corners[0]};
  dc.Polyline(closed, 5);
  dc.SelectPen(previous);
}

void DrawLimitHatch(DibBuffer& frame, const float* inverse, const ByteBuffer& limitMask,
                    std::int32_t maskWidth, std::int32_t maskHeight) {
  if (limitMask.data == nullptr || limitMask.size <= 0 || frame.pixels == nullptr) return;
  // Mask sizes that promise more bytes than the buffer holds are refused, since the cell index
  // below would read past its end. The product is 64-bit for the same reason.
  if (static_cast<std::int64_t>(maskWidth) * maskHeight > limitMask.size) return;
  for (int y = 0; y < frame.height; y += 8) {
    auto* row =
        reinterpret_cast<std::uint8_t*>(frame.pixels) + static_cast<std::size_t>(y) * frame.stride;
    for (int x = 0; x < frame.width; ++x) {
      const float p[3] = {static_cast<float>(x), static_cast<float>(y), 0.0f};
      float image[3];
      TransformPoint3(image, p, inverse);
      const float u = image[0], v = image[1];
      // Tested before the casts to int and written as a negation, so NaN coordinates are skipped
      // as well.
      if (!(u >= 1.0f && u < static_cast<float>(maskWidth - 1) && v >= 1.0f &&
            v < static_cast<float>(maskHeight - 1)))
        continue;
      // The mask is stored row by row: with maskWidth 512 the point (10.7, 3.2) falls in cell 3 *
      // 512 + 10 = 1546.
      const std::size_t cell = static_cast<std::size_t>(static_cast<int>(v)) * maskWidth +
                               static_cast<std::size_t>(static_cast<int>(u));
      // Replaces the pixel rather than blending it, and relies on frames with four bytes per
      // pixel.
      if (limitMask.data[cell] != 0) std::memcpy(row + 4 * x, &kLimitHatchPixel, 4);
    }
  }
}

QImage LoadOverlayIcon(int id, float scale) {
  QImage icon = platform::LoadIconImage(id);
  // At scale 1 the icon is returned untouched, which keeps its pixels exact.
  if (icon.isNull() || scale == 1.0f) return icon;
  return icon.scaled(Scaled(icon.width(), scale), Scaled(icon.height(), scale),
                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace vx

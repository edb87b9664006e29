// What the 2D viewer draws over the rendered frame: the corner texts, the orientation letters, the
// millimetre ruler, the frame bar, the delete-area icon, the pixel-test square and the hatch of the
// protected marking area. The steps are plain functions of what they draw, so they are tested
// without a window; CShowImageDialog::DrawOverlay puts them together for its state and adds the
// labels.
//
// Coordinates are view pixels of the picture area (x right, y down). On a HiDPI screen the viewer
// renders at device pixels and hands `scale` (the device pixel ratio): every length, offset and
// font size below is multiplied by it, so the overlay keeps its size on the screen and stays
// sharp; at scale 1 the numbers are exactly those of the viewer's description.
//
// UI thread only (fonts need a QGuiApplication).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <QImage>

#include "platform/draw/color.h"
#include "platform/draw/font.h"
#include "platform/geometry.h"
#include "shared/buffers.h"

namespace platform {
class DrawDC;
}

namespace vx {

struct DicomAttributeRecord;

// Colours (COLORREF).
inline constexpr platform::COLORREF kOverlayAccent = 0xC5DC00;  // image number, window line
inline constexpr platform::COLORREF kOverlayText = 0xB1B1B1;
inline constexpr platform::COLORREF kFrameBarTrack = 0x242424;
inline constexpr platform::COLORREF kPixelTestSquare = 0x277FFF;
// The hatch pixel of the protected marking area: blue 0xE8, green 0xA2, red 0.
inline constexpr std::uint32_t kLimitHatchPixel = 41704;

// Info modes of the viewer.
inline constexpr int kInfoShown = 1;
inline constexpr int kInfoHidden = 2;
inline constexpr int kInfoAnonymised = 3;

// Icon resources: the delete area idle and active, the frame-bar thumb.
inline constexpr int kDeleteAreaIcon = 170;
inline constexpr int kDeleteAreaActiveIcon = 171;
inline constexpr int kFrameBarThumbIcon = 172;

// The font of the overlay texts at a scale: "Consolas", cell height 16, weight 400.
platform::Font OverlayFont(float scale);
// An int length times the scale, rounded.
int Scaled(int length, float scale);

// ---- corner texts ----------------------------------------------------------------------------

struct CornerTexts {
  std::string imageLine;              // "Im: %d/%d"
  std::string seriesLine;             // "Se: %s"
  std::string windowLine;             // "WW:%.0f WL:%.0f" (+ " [D]" at the series' default window)
  std::string thicknessLine;          // "T:%smm L:%0.2f mm"
  std::vector<std::string> topRight;  // patient name ... series description, seven lines
  std::string acquisitionLine;        // "Kv:%s Ma:%s", "TR:%s TE:%s" or ""
  std::string dateLine;               // "%s %s" with study date and time
};

struct CornerTextInput {
  std::int32_t frameIndex = 0;
  std::int32_t frameCount = 0;
  float sliceLocation = 0.0f;
  float windowWidth = 256.0f;
  float windowLevel = 128.0f;
  bool defaultWindow = false;  // both values equal those of the reset request
  int infoMode = kInfoShown;
};

// The texts of the record's values; the blanks DICOM pads odd-length values with are dropped.
CornerTexts BuildCornerTexts(const DicomAttributeRecord& record, const CornerTextInput& input);

// ---- orientation letters ---------------------------------------------------------------------

struct OrientationLetters {
  std::string left, right, top, bottom;
  bool operator==(const OrientationLetters&) const = default;
};

// The letters of the patient directions R, L, A, P, I, S that point furthest left, right, up and
// down in the image, for the orientation matrix of the series (BuildOrientationMatrix: its
// columns are the row direction, the column direction and the normal). Ties go to the earlier
// direction of that list.
OrientationLetters ComputeOrientationLetters(const float* orientationMatrix);

// ---- ruler -----------------------------------------------------------------------------------

// The first of 1, 2, 3, 5, 7, 10, ... 1000 mm whose length on the screen (L / mmPerPixel) lies in
// h / 4 ... 2h / 3, both included; 0 when none does.
int PickRulerLength(double mmPerPixel, int h);

// ---- drawing ---------------------------------------------------------------------------------

// Outlined texts drawn from bitmaps made once per text, colour and font: a window/level drag
// redraws one changed line and copies the others. Holds at most a few hundred texts.
class OverlayTextCache {
 public:
  // The text's extent in `font`, as GetTextExtent measures it.
  platform::Size Extent(const std::string& text, const platform::Font& font);
  // The text with its black one-pixel outline (DrawOutlinedText), top-left of the text at x, y.
  void Draw(platform::DrawDC& dc, int x, int y, const std::string& text, platform::COLORREF colour,
            const platform::Font& font);

 private:
  struct Sprite {
    QImage image;  // the text and its outline, one pixel of margin all round
    platform::Size extent;
  };
  const Sprite& Get(const std::string& text, platform::COLORREF colour, const platform::Font& font);

  std::map<std::tuple<std::string, platform::COLORREF, std::string, int>, Sprite> sprites_;
};

void DrawInfoTexts(platform::DrawDC& dc, OverlayTextCache& cache, const CornerTexts& texts, int w,
                   int h, float scale);
void DrawOrientationLetters(platform::DrawDC& dc, OverlayTextCache& cache,
                            const OrientationLetters& letters, int w, int h, float scale);
// False when no ruler length fits.
bool DrawRuler(platform::DrawDC& dc, OverlayTextCache& cache, double mmPerPixel, int w, int h,
               float scale);

// The thumb's y for a frame: frame index x (h - 60) div (frame count - 1), at scale 1.
int FrameBarThumbTop(std::int32_t frameIndex, std::int32_t frameCount, int h, float scale);
// The frame index under a frame-bar point: (count - 1) x (y - 30) div (h - 60), within the frames.
std::int32_t FrameAtBarPoint(int y, std::int32_t frameCount, int h, float scale);
// Draws the track and the thumb (only for two or more frames) and returns the thumb's hot
// rectangle: w - 22 ... w across, from the thumb's top down by the thumb icon's height.
platform::Rect DrawFrameBar(platform::DrawDC& dc, const QImage& thumb, std::int32_t frameIndex,
                            std::int32_t frameCount, int w, int h, float scale);

// The pixel test's sampling square in view pixels: the image points (x - d, y - d), (x + d, y - d),
// (x + d, y + d), (x - d, y + d) around `point` (x, y), d = (gridSide div 2) x zoom (zoom 0 before
// one was chosen gives a single point), mapped by `viewMatrix` and rounded to whole pixels.
std::array<platform::Point, 4> PixelTestSquare(const float* viewMatrix, const float* point,
                                               int gridSide, int zoom);
// Outlines the square, corners joined in order and back to the first, with a solid
// kPixelTestSquare pen one pixel wide at scale 1.
void DrawPixelTestSquare(platform::DrawDC& dc, const std::array<platform::Point, 4>& corners,
                         float scale);

// Paints the protected area of region marking into the rendered frame: every eighth view row,
// each pixel whose image point lies inside the frame (one pixel in from its edges) over a
// non-zero mask byte takes kLimitHatchPixel. `inverse` maps view to image.
void DrawLimitHatch(DibBuffer& frame, const float* inverse, const ByteBuffer& limitMask,
                    std::int32_t maskWidth, std::int32_t maskHeight);

// An icon resource at the scale (smoothly resized when the scale is not 1); null when missing.
QImage LoadOverlayIcon(int id, float scale);

}  // namespace vx

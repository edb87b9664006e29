/*
 * Draws the texts, letters and marks that lie over a view's image, and works out the pixel boxes
 * they cover so that they can keep clear of one another. A place starts as a fraction of the view
 * plus a pixel offset; OverlayPixel turns it into canvas pixels for GDI drawing and OverlayNdc
 * into coordinates for GL. In GDI the corner texts stay put, the window/level text climbs above
 * them, and the bottom and top orientation letters then give way to those and to the caption.
 * Measuring and drawing share these placement steps, so changes to one must keep the other in
 * line.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "platform/draw/drawdc.h"
#include "platform/gui/resources.h"
#include "platform/text.h"
#include "shared/matrix4.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/views/view_display.h"
#include "workstation/views/window_base.h"

namespace vx::tridex {

namespace {

platform::COLORREF StyleColour(const TextStyle& style) {
  auto byte = [](float v) {
    // Clamping comes before the scaling so that a component outside 0 to 1 cannot wrap in the
    // byte: 0.5 gives 128 and 1.2 gives 255.
    return std::uint8_t(std::lround(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f));
  };
  return platform::Rgb(byte(style.r), byte(style.g), byte(style.b));
}

// A 32 x 32 padlock for the lock states whose icon resource is missing: closed (state 1) or
// highlighted under the pointer (state 2).
void DrawLockShape(platform::DrawDC& dc, int x, int y, int state) {
  const platform::COLORREF body =
      state == 2 ? platform::Rgb(245, 160, 88) : platform::Rgb(200, 200, 200);
  const platform::Pen oldPen = dc.SelectPen({platform::PenStyle::Solid, 3, body});
  const platform::Brush oldBrush = dc.SelectBrush(platform::Brush::Hollow());
  // The shackle: an arc from the right end over the top to the left end. The two short lines carry
  // it down to y + 15, where the body filled below begins.
  dc.Arc(x + 9, y + 3, x + 23, y + 19, x + 23, y + 11, x + 9, y + 11);
  dc.MoveTo(x + 10, y + 11);
  dc.LineTo(x + 10, y + 15);
  dc.MoveTo(x + 22, y + 11);
  dc.LineTo(x + 22, y + 15);
  dc.SelectPen(oldPen);
  dc.SelectBrush(oldBrush);
  dc.FillRect({x + 6, y + 15, x + 26, y + 30}, body);
  dc.FillRect({x + 15, y + 19, x + 17, y + 26}, platform::Rgb(40, 40, 40));
}

// Two boxes (canvas pixels, right and bottom exclusive) closer than `gap`.
bool Near(const platform::Rect& a, const platform::Rect& b, int gap) {
  // The comparisons are strict, so boxes exactly `gap` apart do not count as near. The loop in
  // WindowLevelGdiBox depends on this, since it moves its box to exactly that distance.
  return a.left < b.right + gap && b.left < a.right + gap && a.top < b.bottom + gap &&
         b.top < a.bottom + gap;
}

// The pixels a styled text covers at `at`: its extent and the one-pixel outline around it.
platform::Rect StyledTextBox(platform::DrawDC& dc, const float* at, std::string_view text,
                             const TextStyle& style) {
  // The extent depends on the selected font, so the style's font is put in for the measurement and
  // the old one put back. The position is cut to whole pixels as in DrawStyledText, so box and
  // drawn text agree.
  const platform::Font oldFont = dc.SelectFont(platform::Font(style.face, style.size));
  const platform::Size extent = dc.GetTextExtent(text);
  dc.SelectFont(oldFont);
  const int x = int(at[0]), y = int(at[1]);
  return {x - 1, y - 1, x + extent.cx + 1, y + extent.cy + 1};
}

constexpr int kTextGap = 2;

}  // namespace

// ---- placement ----

platform::Rect WindowBase::WindowLevelGdiBox(platform::DrawDC& dc, float* at) const {
  const std::string text =
      platform::Format("W:%d L:%d", renderParams_.words[ViewRenderParams::kWindowWidth],
                       renderParams_.words[ViewRenderParams::kWindowLevel]);
  OverlayPixel(0.0f, 0.0f, 4.0f, WindowLevelTextRise(), at);
  platform::Rect box = StyledTextBox(dc, at, text, WindowLevelTextStyle);
  // In a narrow view the corner texts at the bottom right reach the text's line: it goes up
  // above them instead of running into them.
  const std::vector<platform::Rect> corners = cornerTexts_.Boxes(dc);
  // Moving above one corner text can bring the box against another, so the search starts again
  // after each move; the pass count bounds the loop. With the box's bottom at 590 and a corner
  // text's top at 580, the shift is 590 - 578 = 12, leaving a gap of exactly 2. The text position
  // and the box move together because the caller draws from the former.
  for (std::size_t pass = 0; pass <= corners.size(); ++pass) {
    const auto hit = std::find_if(corners.begin(), corners.end(),
                                  [&](const platform::Rect& c) { return Near(box, c, kTextGap); });
    if (hit == corners.end()) break;
    const int shift = box.bottom - (hit->top - kTextGap);
    at[1] -= float(shift);
    box.top -= shift;
    box.bottom -= shift;
  }
  return box;
}

platform::Rect WindowBase::CaptionBox(platform::DrawDC& dc) const {
  std::string name;
  GetViewName(name);
  // The empty rectangle tells OverlayTextBoxes that there is no caption to avoid; without this,
  // the outline margin alone would make a box.
  if (name.empty()) return {};
  float at[3];
  OverlayPixel(0.0f, 1.0f, 4.0f, -2.0f, at);
  return StyledTextBox(dc, at, name, WindowLevelTextStyle);
}

std::vector<platform::Rect> WindowBase::OverlayTextBoxes(platform::DrawDC& dc) const {
  std::vector<platform::Rect> boxes = cornerTexts_.Boxes(dc);
  // At this level DrawOverlayGdi leaves the caption out, so only the corner texts are reported.
  if (InfoDisplayLevel == 2) return boxes;
  const platform::Rect caption = CaptionBox(dc);
  if (caption.right > caption.left) boxes.push_back(caption);
  float at[3];
  if (WindowLevelTextShown && ShowsWindowLevelGdi()) boxes.push_back(WindowLevelGdiBox(dc, at));
  return boxes;
}

// The fractions run from the bottom left, y upwards. For a view 400 pixels wide, a = 1 and dx =
// -14 give (400 - 14) / 400 = 0.965, which the viewport matrix then places on the canvas. A view
// without pixels skips the division and yields its origin corner.
void WindowBase::OverlayNdc(float a, float b, float dx, float dy, float* out) const {
  int w = 0, h = 0;
  GetPixelSize(w, h);
  float unit[3] = {0.0f, 0.0f, 0.0f};
  if (w >= 1 && h >= 1) {
    unit[0] = (a * float(w) + dx) / float(w);
    unit[1] = (b * float(h) + dy) / float(h);
  }
  float viewport[16];
  GetViewportMatrix(viewport);
  TransformPoint3(out, unit, viewport);
}

// The same fractions as in OverlayNdc, but the result is in canvas pixels, where y runs downwards:
// b = 1 with dy = -2 lies two pixels below the view's top edge.
void WindowBase::OverlayPixel(float a, float b, float dx, float dy, float* out) const {
  int w = 0, h = 0;
  GetPixelSize(w, h);
  float unit[3] = {0.0f, 0.0f, 0.0f};
  if (w >= 1 && h >= 1) {
    unit[0] = (a * float(w) + dx) / float(w);
    unit[1] = (b * float(h) + dy) / float(h);
  }
  float pixel[16];
  GetPixelMatrix(pixel);
  TransformPoint3(out, unit, pixel);
}

void WindowBase::DrawStyledText(platform::DrawDC& dc, const float* pixel, std::string_view text,
                                const TextStyle& style) {
  const platform::Font oldFont = dc.SelectFont(platform::Font(style.face, style.size));
  const platform::BkMode oldMode = dc.SetBkMode(platform::BkMode::Transparent);
  // A one-pixel outline in black behind light text (white behind dark text) keeps every overlay
  // text readable on any image, the white of a bone window included.
  const bool light = 0.299f * style.r + 0.587f * style.g + 0.114f * style.b > 0.5f;
  const platform::COLORREF oldColour =
      dc.SetTextColor(light ? platform::Rgb(0, 0, 0) : platform::Rgb(255, 255, 255));
  const int x = int(pixel[0]), y = int(pixel[1]);
  // Eight shifted copies form the outline. They must be drawn before the text itself, or they
  // would cover its strokes. StyledTextBox allows for the same one-pixel margin.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx != 0 || dy != 0) dc.TextOut(x + dx, y + dy, text);
  dc.SetTextColor(StyleColour(style));
  dc.TextOut(x, y, text);
  dc.SetTextColor(oldColour);
  dc.SetBkMode(oldMode);
  dc.SelectFont(oldFont);
}

// ---- the base overlays ----

void WindowBase::DrawOverlayGl() {
  ViewHost* host = Host();
  if (host && shown_ == 1 && WindowFrameShown) host->DrawWindowFrame(this);
}

void WindowBase::DrawOverlayGdi(platform::DrawDC& dc) {
  if (InfoDisplayLevel != 2) DrawCaption(dc);
}

void WindowBase::DrawCaption(platform::DrawDC& dc) {
  std::string name;
  GetViewName(name);
  float at[3];
  OverlayPixel(0.0f, 1.0f, 4.0f, -2.0f, at);
  DrawStyledText(dc, at, name, WindowLevelTextStyle);
}

void WindowBase::DrawWindowLevelGl() {
  if (!WindowLevelTextShown) return;
  ViewHost* host = Host();
  GlPrimitives* gl = host ? host->GetGlPrimitives() : nullptr;
  if (!gl) return;
  const std::string text =
      platform::Format("W:%d L:%d", renderParams_.words[ViewRenderParams::kWindowWidth],
                       renderParams_.words[ViewRenderParams::kWindowLevel]);
  float at[3];
  // This place is fixed; only the GDI text moves up for the corner texts.
  OverlayNdc(0.0f, 0.0f, 4.0f, WindowLevelTextRise(), at);
  gl->DrawText(at[0], at[1], WindowLevelGlTextStyle, text);
}

void WindowBase::DrawWindowLevelGdi(platform::DrawDC& dc) {
  if (!WindowLevelTextShown) return;
  // Must stay the same string as the one WindowLevelGdiBox measures, or the text would no longer
  // fit its reported box.
  const std::string text =
      platform::Format("W:%d L:%d", renderParams_.words[ViewRenderParams::kWindowWidth],
                       renderParams_.words[ViewRenderParams::kWindowLevel]);
  float at[3];
  // Called for the position it writes, already moved clear of the corner texts; the box is not
  // needed here.
  WindowLevelGdiBox(dc, at);
  DrawStyledText(dc, at, text, WindowLevelTextStyle);
}

void WindowBase::DrawThresholdRange(platform::DrawDC& dc) {
  if (!ThresholdTextShown) return;
  const std::string text =
      platform::Format("Lo:%.0f Hi:%.0f", double(ThresholdLow), double(ThresholdHigh));
  float at[3];
  OverlayPixel(0.0f, 0.0f, 4.0f, 48.0f, at);
  DrawStyledText(dc, at, text, ThresholdTextStyle);
}

// Refreshes the codes from the view's frame and the volume's patient orientation. Without a volume
// it returns false and leaves the old codes, so callers draw nothing then.
bool WindowBase::UpdateOrientationCodes() {
  ViewVolumeGeometry volume;
  if (!ViewVolume(volume)) return false;
  float r[16];
  PatientToScreenRotation(frame_, volume.patientOrientation, r);
  ComputeOrientationCodes(r, orientationCodes_);
  return true;
}

void WindowBase::DrawLetters(const std::int32_t* codes) {
  ViewHost* host = Host();
  GlPrimitives* gl = host ? host->GetGlPrimitives() : nullptr;
  if (!gl) return;
  // Each row holds the view fractions and pixel offsets of one side, in the order left, right,
  // bottom, top; the codes are read in the same order.
  static constexpr float kPlaces[4][4] = {{0.0f, 0.5f, 6.0f, -6.0f},
                                          {1.0f, 0.5f, -14.0f, -6.0f},
                                          {0.5f, 0.0f, -6.0f, 6.0f},
                                          {0.5f, 1.0f, -6.0f, -14.0f}};
  // The GL letters are white with a dark shadow, in the letters' face and size.
  TextStyle white = OrientationTextStyle;
  white.r = white.g = white.b = 1.0f;
  TextStyle shadow = white;
  shadow.r = shadow.g = shadow.b = 0.0f;
  // GL coordinates span 2 across the canvas, so one pixel is 2 / width: 0.002 on a canvas 1000
  // wide. The shadow goes one pixel right and down, and first, so that the letter lies over it.
  const float px = 2.0f / float(CanvasWidth()), py = 2.0f / float(CanvasHeight());
  for (int side = 0; side < 4; ++side) {
    float at[3];
    OverlayNdc(kPlaces[side][0], kPlaces[side][1], kPlaces[side][2], kPlaces[side][3], at);
    const char* letter = OrientationLetter(codes[side]);
    gl->DrawText(at[0] + px, at[1] - py, shadow, letter);
    gl->DrawText(at[0], at[1], white, letter);
  }
}

void WindowBase::DrawOrientationLetters() {
  // The letters follow the patient, as the GDI letters do: the frame alone is only right for a
  // volume whose rows, columns and slices run along the patient's axes.
  if (!UpdateOrientationCodes()) return;
  DrawLetters(orientationCodes_);
}

// GDI text hangs down from its point, so the bottom letter starts 21 pixels above the edge to
// leave room for its height. The mask keeps the side within the table's four rows.
void WindowBase::OrientationLetterPlace(int side, float* place) const {
  static constexpr float kPlaces[4][4] = {{0.0f, 0.5f, 6.0f, 9.0f},
                                          {1.0f, 0.5f, -14.0f, 9.0f},
                                          {0.5f, 0.0f, -6.0f, 21.0f},
                                          {0.5f, 1.0f, -6.0f, -3.0f}};
  std::memcpy(place, kPlaces[side & 3], sizeof kPlaces[0]);
}

bool WindowBase::PlaceOrientationLetters(platform::DrawDC& dc, float (&at)[4][3],
                                         platform::Rect (&boxes)[4]) {
  // On false neither the positions nor the boxes are filled, so callers must not read them.
  if (!UpdateOrientationCodes()) return false;
  const std::vector<platform::Rect> texts = OverlayTextBoxes(dc);
  float middle[3];
  OverlayPixel(0.5f, 0.5f, 0.0f, 0.0f, middle);
  for (int side = 0; side < 4; ++side) {
    float place[4];
    OrientationLetterPlace(side, place);
    OverlayPixel(place[0], place[1], place[2], place[3], at[side]);
    const char* letter = OrientationLetter(orientationCodes_[side]);
    platform::Rect box = StyledTextBox(dc, at[side], letter, OrientationTextStyle);
    if (side >= 2) {
      // The bottom and top letters sit between the corner texts; where the view is too narrow
      // for that, the letter moves inwards past the texts it would cover, never beyond the
      // view's middle. Beside a text on its line it keeps two letters' width away: a space's
      // width further would read as the text's last word ("VolumeRender S").
      const int wordGap = 2 * box.Width();
      // As with the window/level text, each move starts a new search. A bottom letter whose box
      // ends at 600 over a text with top 575 goes up by 600 - 573 = 27; a top letter goes down in
      // the same way. If the next move would cross the middle, the letter stays where the last one
      // left it, even if it still touches a text.
      for (std::size_t pass = 0; pass <= texts.size(); ++pass) {
        const auto hit = std::find_if(texts.begin(), texts.end(), [&](const platform::Rect& t) {
          return box.left < t.right + wordGap && t.left < box.right + wordGap &&
                 box.top < t.bottom + kTextGap && t.top < box.bottom + kTextGap;
        });
        if (hit == texts.end()) break;
        const int shift =
            side == 2 ? box.bottom - (hit->top - kTextGap) : (hit->bottom + kTextGap) - box.top;
        const int moved = side == 2 ? -shift : shift;
        if (side == 2 ? box.top + moved < int(middle[1]) : box.bottom + moved > int(middle[1]))
          break;
        at[side][1] += float(moved);
        box.top += moved;
        box.bottom += moved;
      }
    }
    boxes[side] = box;
  }
  return true;
}

std::vector<platform::Rect> WindowBase::OverlayBoxesWithLetters(platform::DrawDC& dc) {
  std::vector<platform::Rect> boxes = OverlayTextBoxes(dc);
  float at[4][3];
  platform::Rect letters[4];
  // The order of the conditions matters: the boxes are added only after a successful placement has
  // filled them.
  if (InfoDisplayLevel != 2 && PlaceOrientationLetters(dc, at, letters))
    boxes.insert(boxes.end(), std::begin(letters), std::end(letters));
  return boxes;
}

void WindowBase::DrawOrientationLetters2(platform::DrawDC& dc) {
  float at[4][3];
  platform::Rect boxes[4];
  // Also refreshes orientationCodes_, which the loop below reads, so it has to run before any
  // letter is drawn.
  if (!PlaceOrientationLetters(dc, at, boxes)) return;
  for (int side = 0; side < 4; ++side)
    DrawStyledText(dc, at[side], OrientationLetter(orientationCodes_[side]), OrientationTextStyle);
}

// Draws the caller's codes as they are; orientationCodes_ is not touched and no volume is needed.
void WindowBase::DrawOrientationMarker(const std::int32_t* codes) { DrawLetters(codes); }

void WindowBase::DrawCentreMarker() {
  ViewHost* host = Host();
  if (!frameVisible_ || !IsShown() || !host) return;
  GlPrimitives* gl = host->GetGlPrimitives();
  if (!gl) return;
  const Point3 centre = host->RotationCentre();
  const float c[3] = {centre.x, centre.y, centre.z};
  float p[3];
  // Relies on the model view matrix of the last build; nothing is rebuilt here.
  TransformPoint3(p, c, modelViewMatrix_);
  // Twelve over the canvas size is six pixels, as the canvas spans 2. Each point pair below is a
  // diagonal stroke from 9 to 3 pixels off the centre along both axes, so the centre itself stays
  // uncovered.
  const float ux = 12.0f / float(CanvasWidth()), uy = 12.0f / float(CanvasHeight());
  const Point3 strokes[8] = {
      {p[0] - 1.5f * ux, p[1] - 1.5f * uy, 0}, {p[0] - 0.5f * ux, p[1] - 0.5f * uy, 0},
      {p[0] - 1.5f * ux, p[1] + 1.5f * uy, 0}, {p[0] - 0.5f * ux, p[1] + 0.5f * uy, 0},
      {p[0] + 1.5f * ux, p[1] + 1.5f * uy, 0}, {p[0] + 0.5f * ux, p[1] + 0.5f * uy, 0},
      {p[0] + 1.5f * ux, p[1] - 1.5f * uy, 0}, {p[0] + 0.5f * ux, p[1] - 0.5f * uy, 0}};
  gl->SetColor(0.0f, 1.0f, 0.0f);
  gl->SetLineWidth(1.0f);
  gl->DrawLines(strokes, 8);
}

void WindowBase::DrawLockIcon(platform::DrawDC& dc) {
  float at[3];
  OverlayPixel(0.0f, 1.0f, 50.0f, -50.0f, at);
  const int x = int(at[0]), y = int(at[1]);
  // Set before the state is checked, so the rectangle follows the view's layout even when no icon
  // is drawn.
  lockRect_ = {x, y, x + 32, y + 32};
  if (lockState_ != 1 && lockState_ != 2) return;
  const QImage icon = platform::LoadIconImage(lockState_ == 1 ? 407 : 406);
  if (!icon.isNull())
    dc.DrawIcon(x, y, icon);
  else
    DrawLockShape(dc, x, y, lockState_);
}

}  // namespace vx::tridex

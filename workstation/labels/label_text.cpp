/*
 * Lays out and draws label text boxes on a device context, with variants for three lines and for a
 * raised 2. Placement decides the path: for -1 and 0, Draw fits the box at the anchor and sets
 * rect; for 1 it draws at rect as it stands, so PlaceGdi or PlaceGl has to run first for the view
 * at hand. Dragging stores an offset from the view's origin, which those two turn back into
 * pixels. The same rect serves hit tests and leaders.
 */
#include "workstation/labels/label_text.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/draw/drawdc.h"
#include "platform/draw/font.h"
#include "workstation/labels/window_interface.h"
#include "workstation/render/global_defaults.h"
#include "workstation/render/view_styles.h"

namespace vx::tridex {

namespace {

std::uint8_t ColourByte(float c) {
  // Written as a negation so that NaN also ends at 0, since comparisons with it are false. Values
  // in between are rounded: 0.5 gives 127.5 + 0.5, so 128.
  if (!(c > 0.0f)) return 0;
  if (c >= 1.0f) return 255;
  return static_cast<std::uint8_t>(c * 255.0f + 0.5f);
}

}  // namespace

// Leaves the font selected on dc. DrawLabelText builds its font the same way, and the two must
// stay alike or boxes stop matching their text.
platform::Size MeasureLabelText(platform::DrawDC& dc, std::string_view text,
                                const TextStyle& style) {
  dc.SelectFont(platform::Font(FitFontFace(style.face), style.size, 400));
  return dc.GetTextExtent(text);
}

platform::Size MeasureLabelText(platform::DrawDC& dc, std::string_view text) {
  return MeasureLabelText(dc, text, LabelTextStyle);
}

void DrawLabelText(platform::DrawDC& dc, int x, int y, std::string_view text,
                   const TextStyle& style) {
  dc.SelectFont(platform::Font(FitFontFace(style.face), style.size, 400));
  dc.SetBkMode(platform::BkMode::Transparent);
  dc.SetTextColor(platform::Rgb(ColourByte(style.r), ColourByte(style.g), ColourByte(style.b)));
  dc.TextOut(x, y, text);
}

LabelText::LabelText(std::string text)
    : content(std::move(text)), placeholder(LabelMeasurePlaceholder) {}

const TextStyle& LabelText::StyleFor(int hoverPart) const {
  return placement != -1 && hoverPart == highlightCode ? LabelHighlightTextStyle : LabelTextStyle;
}

// originY counts up from the canvas bottom: canvas height 600, view height 200 and originY 100
// give top 600 - 200 - 100 - 1 = 299 and bottom 499.
platform::Rect LabelViewRect(const LabelPickContext& context) {
  // As the window manager clips the GDI pass of the view.
  const int top = context.canvasHeight - context.viewHeight - context.originY - 1;
  return {context.originX, top, context.originX + context.viewWidth, top + context.viewHeight};
}

void LabelText::Draw(platform::DrawDC& dc, platform::Point anchor, int hoverPart,
                     const platform::Rect& view) {
  if (placement == -1 || placement == 0) {
    const platform::Point at = FitInView(dc, anchor, hoverPart, view);
    const platform::Size extent = MeasureLabelText(dc, content, StyleFor(hoverPart));
    rect = {at.x, at.y, at.x + extent.cx, at.y + extent.cy};
  }
  DrawText(dc, {rect.left, rect.top}, hoverPart);
}

// Limits the right or bottom first and the left or top last, so the latter wins. In a view from 0
// to 100, a 30-pixel box at 90 moves to 66; a 120-pixel box would go to -24 and ends at 4.
platform::Point LabelText::FitInView(platform::DrawDC& dc, platform::Point position, int hoverPart,
                                     const platform::Rect& view) const {
  if (view.right <= view.left || view.bottom <= view.top) return position;
  const platform::Size extent = BoxExtent(dc, hoverPart);
  // A box wider or higher than the view keeps its left or top edge inside.
  position.x =
      std::max(std::min(position.x, view.right - kViewMargin - extent.cx), view.left + kViewMargin);
  position.y =
      std::max(std::min(position.y, view.bottom - kViewMargin - extent.cy), view.top + kViewMargin);
  return position;
}

platform::Size LabelText::BoxExtent(platform::DrawDC& dc, int hoverPart) const {
  return MeasureLabelText(dc, content, StyleFor(hoverPart));
}

// Keeps rect's top-left and renews only its size, so a user-placed box follows a change of content
// or style.
void LabelText::DrawText(platform::DrawDC& dc, platform::Point position, int hoverPart) {
  const platform::Size extent = MeasureLabelText(dc, content, StyleFor(hoverPart));
  rect.right = rect.left + extent.cx;
  rect.bottom = rect.top + extent.cy;
  DrawLabelText(dc, position.x, position.y, content, StyleFor(hoverPart));
}

void LabelText::DrawLeader(platform::DrawDC& dc, platform::Point anchor) {
  const platform::Size extent = MeasureLabelText(dc, content, LabelTextStyle);
  rect.right = rect.left + extent.cx;
  rect.bottom = rect.top + extent.cy;
  const int middle = (rect.top + rect.bottom) >> 1;
  // Compares the anchor with the box centre without dividing: for a box from 100 to 160, anchor
  // 120 gives 240 < 260 and picks the left side, anchor 140 the right.
  const int x = anchor.x * 2 < rect.left + rect.right ? rect.left : rect.right;
  const platform::Pen old = dc.SelectPen({platform::PenStyle::Dot, 1, 0xFFFFFF});
  const platform::BkMode oldMode = dc.SetBkMode(platform::BkMode::Transparent);
  dc.MoveTo(anchor.x, anchor.y);
  dc.LineTo(x, middle);
  dc.SetBkMode(oldMode);
  dc.SelectPen(old);
}

bool LabelText::HitTest(platform::Point point) const { return rect.Contains(point); }

void LabelText::SetOffset(int x, int y) {
  offset = {x, y};
  placement = 1;
}

// The inverse of Place, set so that the box centre lands on the pointer. Canvas height 600, origin
// (50, 100), a 40 x 20 box and pointer (300, 200) give offset (230, 309); Place turns that into
// (280, 190), half a box left of and above the pointer.
void LabelText::DragTo(const WindowInterface* view, int canvasHeight, platform::Point point) {
  if (view == nullptr) return;
  int ox = 0, oy = 0;
  view->GetPixelOrigin(ox, oy);
  const int w = rect.Width() / 2;
  const int h = rect.Height() / 2;
  SetOffset(point.x - ox - w, canvasHeight + h - point.y - oy - 1);
}

int LabelText::Place(int originX, int originY, int canvasHeight, platform::Point& position) {
  const int x = originX + offset.x;
  const int y = canvasHeight - originY - offset.y - 1;
  const int w = rect.Width();
  const int h = rect.Height();
  // rect takes a one-pixel border around the text, while position stays at the text's own corner.
  rect = {x - 1, y - 1, x + w + 1, y + h + 1};
  position = {x, y};
  return y;
}

int LabelText::PlaceGdi(const LabelPickContext& context, platform::Point& position) {
  return Place(context.originX, context.originY, context.canvasHeight, position);
}

int LabelText::PlaceGl(const WindowInterface* view, int canvasHeight, platform::Point& position) {
  int ox = 0, oy = 0;
  if (view != nullptr) view->GetPixelOrigin(ox, oy);
  return Place(ox, oy, canvasHeight, position);
}

// A user-placed box goes to automatic rather than hidden, and the returned value is the only
// record that it was user-placed.
int LabelText::ToggleShown() {
  const int previous = placement;
  placement = placement == 0 ? -1 : 0;
  return previous;
}

// Leaves -1 alone, so a box without entered text does not start showing its content.
void LabelText::Reanchor() {
  if (placement == 1) placement = 0;
}

// The string is copied, not moved, because it fills all three lines.
LabelText3::LabelText3(std::string text) : LabelText(text), line2(text), line3(text) {}

// Lines step by the first one's height, which works because all three share one style: 14-pixel
// lines stand at y, y + 14 and y + 28, and rect ends 42 below its top. With placement -1 only the
// placeholder is drawn and rect is left alone.
void LabelText3::DrawText(platform::DrawDC& dc, platform::Point position, int hoverPart) {
  if (placement == -1) {
    DrawLabelText(dc, position.x, position.y, LabelMeasurePlaceholder, LabelTextStyle);
    return;
  }
  const TextStyle& style = StyleFor(hoverPart);
  const platform::Size e1 = MeasureLabelText(dc, content, style);
  const platform::Size e2 = MeasureLabelText(dc, line2, style);
  const platform::Size e3 = MeasureLabelText(dc, line3, style);
  DrawLabelText(dc, position.x, position.y, content, style);
  DrawLabelText(dc, position.x, position.y + e1.cy, line2, style);
  DrawLabelText(dc, position.x, position.y + 2 * e1.cy, line3, style);
  rect.right = rect.left + std::max({e1.cx, e2.cx, e3.cx});
  rect.bottom = rect.top + e1.cy + e2.cy + e3.cy;
}

// Has to mirror DrawText, since FitInView uses this size to keep the last line inside the view.
platform::Size LabelText3::BoxExtent(platform::DrawDC& dc, int hoverPart) const {
  if (placement == -1) return MeasureLabelText(dc, LabelMeasurePlaceholder, LabelTextStyle);
  const TextStyle& style = StyleFor(hoverPart);
  const platform::Size e1 = MeasureLabelText(dc, content, style);
  const platform::Size e2 = MeasureLabelText(dc, line2, style);
  const platform::Size e3 = MeasureLabelText(dc, line3, style);
  return {std::max({e1.cx, e2.cx, e3.cx}), e1.cy + e2.cy + e3.cy};
}

platform::Size LabelTextArea::BoxExtent(platform::DrawDC& dc, int hoverPart) const {
  if (placement == -1) return MeasureLabelText(dc, placeholder, LabelTextStyle);
  const platform::Size extent = MeasureLabelText(dc, content, StyleFor(hoverPart));
  // A copy, so setting the face and size does not alter the shared style.
  TextStyle superscript = StyleFor(hoverPart);
  superscript.face = "宋体";
  superscript.size = 12;
  const platform::Size two = MeasureLabelText(dc, "2", superscript);
  return {extent.cx + two.cx, std::max(extent.cy, two.cy)};
}

void LabelTextArea::DrawText(platform::DrawDC& dc, platform::Point position, int hoverPart) {
  if (placement == -1) {
    DrawLabelText(dc, position.x, position.y, placeholder, LabelTextStyle);
    return;
  }
  const TextStyle& style = StyleFor(hoverPart);
  // Measured first because the 2 starts at the text's right edge. It shares the text's top edge,
  // not its baseline, which makes it read as a superscript.
  const platform::Size extent = MeasureLabelText(dc, content, style);
  DrawLabelText(dc, position.x, position.y, content, style);
  TextStyle superscript = style;
  superscript.face = "宋体";
  superscript.size = 12;
  DrawLabelText(dc, position.x + extent.cx, position.y, "2", superscript);
}

}  // namespace vx::tridex

// A GDI-style device context over a 32-bit bitmap the caller owns. Pixels are 0x00RRGGBB
// (QImage::Format_RGB32), top row first; pixels written here carry 0xFF in the top byte, as Qt
// keeps RGB32 pixels, and every reader here ignores that byte.
//
// Lines, rectangles and frames with a 1-pixel pen follow GDI's exact pixels (the end point of a
// line is not drawn; Rectangle(l,t,r,b) outlines l..r-1 x t..b-1). Styled 1-pixel pens use these
// patterns, continuous along one Polyline/Polygon/Rectangle, restarted by each LineTo:
//   Dash 18 on 6 off, Dot 3 on 3 off, DashDot 9 on 6 off 3 on 6 off;
// the gaps take the background colour when the background mode is Opaque (GDI's default).
// Pens wider than 1 pixel are solid with round ends, as GDI's are.
//
// Needs a QGuiApplication (fonts). Every call leaves its pixels in the caller's buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <QImage>

#include "platform/draw/color.h"
#include "platform/draw/font.h"
#include "platform/draw/region.h"
#include "platform/geometry.h"

class QPainter;

namespace platform {

enum class PenStyle { Solid, Dash, Dot, DashDot, Null };

struct Pen {
  PenStyle style = PenStyle::Solid;
  int width = 1;  // 0 counts as 1
  COLORREF color = 0;
  bool operator==(const Pen&) const = default;
};

struct Brush {
  bool hollow = false;
  COLORREF color = 0xFFFFFF;
  static Brush Solid(COLORREF c) { return Brush{false, c}; }
  static Brush Hollow() { return Brush{true, 0}; }
  bool operator==(const Brush&) const = default;
};

enum class BkMode { Transparent = 1, Opaque = 2 };
enum class StretchMode { ColorOnColor = 3, Halftone = 4 };

// DrawText format bits (Win32 values).
inline constexpr uint32_t DT_TOP = 0x0;
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_EXPANDTABS = 0x40;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;

struct TextMetrics {
  int height = 0;  // ascent + descent
  int ascent = 0;
  int descent = 0;
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
};

class DrawDC {
 public:
  // pixels: width x height, strideBytes per row (a multiple of 4). The buffer must outlive the DC.
  DrawDC(uint32_t* pixels, int width, int height, int strideBytes);
  // Over the image's own pixels (Format_RGB32 or Format_ARGB32; another format gives an empty DC).
  // The image must not be reallocated while the DC lives.
  explicit DrawDC(QImage& image);
  ~DrawDC();
  DrawDC(const DrawDC&) = delete;
  DrawDC& operator=(const DrawDC&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  uint32_t* Bits() { return pixels_; }
  const uint32_t* Bits() const { return pixels_; }
  int StrideBytes() const { return stride_; }
  // The buffer as a QImage sharing its pixels. The DC's own painter is ended first, so the caller
  // may paint on it; the DC starts painting again on its next call.
  QImage& Image();

  // Object selection; each returns the previous one.
  Pen SelectPen(const Pen& pen);
  Brush SelectBrush(const Brush& brush);
  Font SelectFont(const Font& font);
  const Pen& CurrentPen() const { return pen_; }
  const Brush& CurrentBrush() const { return brush_; }
  const Font& CurrentFont() const { return font_; }

  // Each returns the previous value. Defaults as GDI: black text, white background, Opaque.
  COLORREF SetTextColor(COLORREF c);
  COLORREF SetBkColor(COLORREF c);
  BkMode SetBkMode(BkMode mode);

  // Lines with the current pen.
  Point MoveTo(int x, int y);  // returns the previous position
  Point CurrentPosition() const { return pos_; }
  void LineTo(int x, int y);                      // end point not drawn; the position moves there
  void Polyline(const Point* points, int count);  // the last point not drawn
  // Filled with the current brush (alternate rule), outlined (closed) with the current pen.
  void Polygon(const Point* points, int count);
  // Outlined with the pen, filled with the brush; pixels l..r-1 x t..b-1 (one less each way with
  // the Null pen).
  void Rectangle(int l, int t, int r, int b);
  void Ellipse(int l, int t, int r, int b);
  // The part of the ellipse in l,t,r,b from the ray through the start point counter-clockwise to
  // the ray through the end point; the whole ellipse when the two rays coincide.
  void Arc(int l, int t, int r, int b, int xStart, int yStart, int xEnd, int yEnd);
  void FillRect(const Rect& r, COLORREF c);
  void FrameRect(const Rect& r, COLORREF c);  // a 1-pixel frame inside r

  // CLR_INVALID outside the bitmap (SetPixel also outside the clip).
  COLORREF SetPixel(int x, int y, COLORREF c);
  COLORREF GetPixel(int x, int y) const;

  // Text in the current font and text colour; (x, y) is the top-left of the text cell. With the
  // Opaque background mode the cell is filled with the background colour first.
  bool TextOut(int x, int y, std::string_view utf8);
  // Win32 DrawText: returns the text's height; with DT_CALCRECT only adjusts r (right and bottom)
  // to the text's extent and draws nothing. '&' marks a mnemonic unless DT_NOPREFIX.
  int DrawText(std::string_view utf8, Rect& r, uint32_t format);
  Size GetTextExtent(std::string_view utf8) const;
  TextMetrics GetTextMetrics() const;
  // The text in black at the 8 neighbouring offsets, then in textColour: a 1-pixel black outline
  // readable over any image. The background is never filled.
  void TextOutOutlined(int x, int y, std::string_view utf8, COLORREF textColour);

  // Clipping, in device pixels. Drawing outside the clip leaves pixels untouched.
  void SetClipRect(const Rect& r);
  void SelectClipRegion(const Region& region);
  void ResetClip();

  // SRCCOPY: the source's 32-bit pixels copied as they are. Parts outside either bitmap are
  // skipped.
  void BitBlt(int dx, int dy, int w, int h, const DrawDC& src, int sx, int sy);
  void BitBlt(int dx, int dy, int w, int h, const QImage& src, int sx, int sy);
  // ColorOnColor samples the nearest pixel, Halftone smooths. A negative width or height
  // mirrors.
  void StretchBlt(int dx, int dy, int dw, int dh, const DrawDC& src, int sx, int sy, int sw, int sh,
                  StretchMode mode = StretchMode::ColorOnColor);
  void StretchBlt(int dx, int dy, int dw, int dh, const QImage& src, int sx, int sy, int sw, int sh,
                  StretchMode mode = StretchMode::ColorOnColor);
  // result = (src*a + dst*(255-a))/255 per channel; the source stretched (nearest) if sizes differ.
  void AlphaBlend(int dx, int dy, int dw, int dh, const DrawDC& src, int sx, int sy, int sw, int sh,
                  uint8_t constantAlpha);
  void AlphaBlend(int dx, int dy, int dw, int dh, const QImage& src, int sx, int sy, int sw, int sh,
                  uint8_t constantAlpha);
  // Vertical: the first row is exactly `from`, the last exactly `to`, linear between;
  // horizontal likewise by columns.
  void GradientFill(const Rect& r, COLORREF from, COLORREF to, bool vertical);
  // The image alpha-composited at its natural size with its top-left at (x, y).
  void DrawIcon(int x, int y, const QImage& icon);

 private:
  struct Impl;
  QPainter& Painter();  // begun on first use, with the DC's clip
  void EndPainting();
  void PrepareShape(QPainter& p) const;
  uint32_t* Row(int y) const;
  bool Visible(int x, int y) const;
  void Plot(int x, int y, uint32_t pixel);
  void PenLine(Point a, Point b, int& patternPos);
  void PenPath(const Point* points, int count, bool closed);
  // Calls f(y, x0, x1) for every visible run of pixels of r (x1 exclusive).
  template <typename F>
  void ForEachSpan(const Rect& r, F&& f) const;
  void PaintText(int x, int y, const QString& text, COLORREF colour);

  uint32_t* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  Pen pen_;
  Brush brush_;
  Font font_;
  COLORREF textColor_ = 0;
  COLORREF bkColor_ = 0xFFFFFF;
  BkMode bkMode_ = BkMode::Opaque;
  Point pos_;
  bool clipped_ = false;
  Region clip_;  // already within the bitmap when clipped_
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform

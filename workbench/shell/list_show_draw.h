// Drawing helpers shared by the two list views: colours, fonts, the header and thumbnail icons and
// the scroll thumb. UI thread only (the icons are drawn once and kept).
#pragma once

#include <string>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "workbench/series/dicom_attribute_record.h"

namespace vx {
class FileEntity;
struct FrameRenderRequest;
}  // namespace vx

namespace vx::list_show {

// COLORREF values (0x00BBGGRR).
inline constexpr platform::COLORREF kNameColour = 0x58A0F4;
inline constexpr platform::COLORREF kHeaderTextColour = 0xF0F0F0;
inline constexpr platform::COLORREF kThumbTextColour = 0xB1B1B1;
inline constexpr platform::COLORREF kGridPenColour = 0x323232;
inline constexpr platform::COLORREF kPanelPenColour = 0x818348;
inline constexpr platform::COLORREF kSelectionColour = 0x303286;
inline constexpr platform::COLORREF kHoverColour = 0xADAE22;
// A series whose pixels are still encapsulated shows this flat grey instead of a picture.
inline constexpr platform::COLORREF kPlaceholderColour = 0x2E2E2E;

// Icon numbers.
inline constexpr int kIconCloseHot = 174, kIconClose = 175;
inline constexpr int kIconResetHot = 176, kIconReset = 177;
inline constexpr int kIconTileHot = 178, kIconTile = 179;
inline constexpr int kIconChecked = 180, kIconCheckHover = 181, kIconThumbHover = 182;
inline constexpr int kIconBackHot = 183, kIconBack = 184;
inline constexpr int kIconDownloadHot = 360, kIconDownload = 361;
// Bitmaps of the scroll thumb.
inline constexpr int kBitmapThumbPressed = 319, kBitmapThumb = 320;

inline constexpr char kNotShown[] = "( 当前版本暂无法显示 )";

// The icon resource of that number, or the list's own drawing of it.
const QImage& Icon(int id);
// The scroll thumb, drawn for a w x h rectangle.
QImage ScrollThumb(bool pressed, int w, int h);

platform::Font HeaderFont();     // "微软雅黑" 20
platform::Font ViewFont();       // "Consolas" 16
platform::Font ThumbFont();      // "宋体" 12
platform::Font InfoPopupFont();  // "宋体" 12

// Texts of a series shown in a thumbnail or a tile.
struct SeriesTexts {
  std::string description;
  std::string sliceThickness;
};

// "Im：%d/%d", "WL:%.f/%.0f", "T: %smm".
std::string FrameText(int frameIndex, int frameCount);
std::string WindowText(float width, float level);
std::string ThicknessText(const std::string& thickness);

// The syntax name and the "not shown" line centred in (left, top, right, bottom), 2 pixels apart,
// in plain text; each shortened to the width when `fit`.
void DrawNotShown(platform::DrawDC& dc, int syntaxCode, int left, int top, int right, int bottom,
                  bool fit, platform::COLORREF colour);

// What a thumbnail needs of its series beyond the texts, read under the series lock.
struct ThumbSeriesState {
  int syntax = 0;
  int hasPixels = 0;
  bool usable = false;
};

// Reads the series under its lock, stores its frame count in `request` and draws its text lines
// in `r`: description and frame from (r.left + dx, r.top + dy), window and thickness upward from
// r.bottom - bottomGap. The description is shortened to the whole width of `r`.
ThumbSeriesState DrawSeriesTexts(platform::DrawDC& dc, FileEntity& series,
                                 FrameRenderRequest& request, const platform::Rect& r, int dx,
                                 int dy, int bottomGap);

}  // namespace vx::list_show

// The 2D viewer's region-marking edits on the working mark buffer of the shown frame (one byte
// per frame pixel, row-major, 0 unmarked), and the ".vxsigninfo" mark information file.
//
// The edits are plain functions of a MarkFrame: the working buffer, the frame size, the
// protected area (LimitMask: a non-zero byte protects its pixel) and the lock flags of the mark
// values (a locked value is never overwritten or erased). A buffer or limit mask shorter than the
// frame is treated as missing: the edits do nothing without a buffer, and nothing is protected
// without a limit mask. Qt-free; UI thread (the buffers are the viewer's).
#pragma once

#include <cstdint>
#include <string>

#include "shared/buffers.h"

namespace vx {

class FileEntity;
struct SignColorTable;

struct MarkFrame {
  std::uint8_t* marks = nullptr;  // width x height
  std::int32_t width = 0;
  std::int32_t height = 0;
  const std::uint8_t* limit = nullptr;    // width x height, or null: nothing protected
  const SignColorTable* locks = nullptr;  // null: nothing locked

  // The frame of `marks` (null unless it holds width x height bytes) with `limit` (ignored
  // unless it holds as many).
  static MarkFrame Of(ByteBuffer* marks, std::int32_t width, std::int32_t height,
                      const ByteBuffer* limit, const SignColorTable* locks);
  bool Usable() const { return marks != nullptr && width > 0 && height > 0; }
  bool Inside(std::int32_t x, std::int32_t y) const {
    return x >= 0 && y >= 0 && x < width && y < height;
  }
  // The guard of the seeded actions: a pixel outside the frame is not protected.
  bool Protected(std::int32_t x, std::int32_t y) const;
  bool Locked(std::uint8_t value) const;
  std::uint8_t& At(std::int32_t x, std::int32_t y) const {
    return marks[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)];
  }
  std::uint8_t LimitAt(std::size_t i) const { return limit != nullptr ? limit[i] : 0; }
};

// Which frame pixels lie inside a label's region: the region mask (one byte per view pixel of
// the label's bounding rectangle, 255 outside) at view origin (ox, oy), and the view transform
// that takes frame pixels to view pixels.
struct RegionTest {
  const std::uint8_t* mask = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  float origin[2] = {0.0f, 0.0f};
  float viewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bool Contains(std::int32_t column, std::int32_t row) const;
};

// Brush of diameter `pixelSize` (half = pixelSize / 2 each way) centred on (x, y), clipped to
// the frame, sparing protected pixels: erase sets unlocked marks to 0, paint sets marks that are
// 0 or unlocked to `value`.
void BrushErase(const MarkFrame& frame, std::int32_t x, std::int32_t y, std::int32_t pixelSize);
void BrushPaint(const MarkFrame& frame, std::int32_t x, std::int32_t y, std::int32_t pixelSize,
                std::uint8_t value);
// BrushPaint at every pixel of the segment from (x0, y0) to (x1, y1), both ends included (the
// pixels a line of one pixel's width passes), except where that pixel itself is protected: a
// quick stroke, whose pointer events lie far apart, leaves a line and not a row of dots.
void BrushPaintLine(const MarkFrame& frame, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                    std::int32_t y1, std::int32_t pixelSize, std::uint8_t value);
// The 4-connected region of the unlocked, non-zero mark at (x, y) becomes 0; unprotected pixels
// only.
void EraseConnected(const MarkFrame& frame, std::int32_t x, std::int32_t y);
// `steps` dilation (or shrink) steps of `value` on interior pixels; nothing for a value above 20
// or locked. The dilation's neighbourhood is the pixel, its four sides, upper-left and
// lower-left (seven pixels), kept as the viewer has always drawn it.
void Dilate(const MarkFrame& frame, std::uint8_t value, std::int32_t steps);
void Shrink(const MarkFrame& frame, std::uint8_t value, std::int32_t steps);
// Unprotected pixels: 0 becomes `value` and `value` becomes 0; nothing when `value` is locked.
void InvertValue(const MarkFrame& frame, std::uint8_t value);
// Every unprotected pixel inside the region whose mark is 0 or unlocked becomes `value`.
void FillRegion(const MarkFrame& frame, const RegionTest& region, std::uint8_t value);
// Unprotected pixels with unlocked marks inside (or outside) the region become 0.
void EraseRegion(const MarkFrame& frame, const RegionTest& region, bool inside);
// `limit` becomes width x height bytes: 0 inside the region, 128 elsewhere.
void LimitToRegion(ByteBuffer& limit, std::int32_t width, std::int32_t height,
                   const RegionTest& region);
// One pixel to `value` when inside, unprotected and 0 or unlocked; true when set.
bool SetMarkPixel(const MarkFrame& frame, std::int32_t x, std::int32_t y, std::uint8_t value);

// ---- ".vxsigninfo" ------------------------------------------------------------------------

inline constexpr char kMarkInfoVersion[] = "20210601";
inline constexpr char kMarkInfoSection[] = "vxSign";

enum MarkInfoResult : std::int32_t {
  kMarkInfoOk = 0,
  kMarkInfoBadVersion = -1,   // "标注文件版本错误或者不是标注文件"
  kMarkInfoOtherSeries = -2,  // "标注文件与数据不匹配"
  kMarkInfoOtherCount = -3,   // "标注文件与数据张数"
  kMarkInfoWriteFailed = -4,
};

// The message of a refused import (empty for the others).
std::string MarkInfoMessage(std::int32_t result);

// Writes the viewer's [vxSign] keys for the series and the mark colours into `path`. Every text
// is cleaned of control characters, so DICOM texts can never start a key or a section of their
// own. The series' own part (FileEntity::ExportSigns) is the caller's.
std::int32_t WriteMarkInfo(const std::string& path, FileEntity& series,
                           const SignColorTable& colours);
// Checks the version, the series and the frame count of `path`, then takes its ShowColor_n
// entries into `colours` (an empty entry leaves n unchanged). A refused file changes nothing.
std::int32_t ReadMarkInfo(const std::string& path, FileEntity& series, SignColorTable& colours);

}  // namespace vx

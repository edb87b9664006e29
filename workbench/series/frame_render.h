// Turning one frame of a series into 32-bit pixels (the FileEntity renderers
// are defined in frame_render.cpp), and the render switches shared by the
// series, the 2D viewer and the region-marking panel.
//
// Every renderer maps each output pixel back into the frame through the
// inverse of the request's view matrix and draws it only when the source
// lies in 1 <= sx < columns - 1, 1 <= sy < rows - 1; other pixels are left
// as the caller cleared them. Window, level, thresholds and value colours are
// in rescaled units (stored value x slope + intercept).
//
// Results: 0 success; -1 layout not supported or no image record; -2 no
// request; -3 frame index out of range; -4 the series' temporary volume file
// cannot be opened; -6 a colour frame without pixel data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "shared/buffers.h"
#include "workbench/series/file_entity.h"

namespace vx {

// 1 bilinear, 0 nearest; the viewer switches to nearest while the pixel test runs.
extern std::int32_t InterpolationMode;
// Non-zero: marks in full colour; 0: blended with the grey by Transparency.
extern std::int32_t SolidMarkMode;
// Non-zero: pixels inside ThresholdLow ... ThresholdHigh show ShowRangeValue.
extern std::int32_t ShowThreshold;
extern float ThresholdLow;
extern float ThresholdHigh;

// One entry of the pixel test's colour list.
struct ValueColour {
  float value = 0.0f;        // rescaled
  std::uint32_t colour = 0;  // 0x00RRGGBB
};

inline constexpr std::uint32_t kNoValueColour = 0xFF000000u;

// The colour the list gives a rescaled value: interpolated between the two
// entries around it, kNoValueColour outside the list or with fewer than two
// entries. The list is in ascending order of value.
std::uint32_t ColourOfValue(const GrowArray<ValueColour>& list, float value);

// What the renderers need of the pixel-test dialog. Asked once per render;
// the colour list is then read directly for every pixel.
class PixelTestColours {
 public:
  virtual ~PixelTestColours() = default;
  virtual bool IsColouringShown() const = 0;  // the dialog's window is visible
  virtual const GrowArray<ValueColour>& ColourList() const = 0;
};

// Set by the pixel-test dialog for its lifetime; null otherwise.
extern PixelTestColours* ActivePixelTestDialog;

// Steps shared by the renderers and the value queries; callers hold the series' lock.
namespace render_detail {

// A sample of the working frame, read without assuming its alignment.
template <class T>
inline T ReadSample(const std::uint8_t* frame, std::size_t index) {
  T v;
  std::memcpy(&v, frame + index * sizeof(T), sizeof(T));
  return v;
}

// 0 with the request's image record, or -2 no request, -3 frame index out of
// range, -1 no record (or no usable pixels).
int CheckRecord(FileEntity& series, const FrameRenderRequest* request, SeriesImageRecord*& record);

// The series' working frame holding the record's stored pixels, sized to
// columns x rows x bytesPerPixel; a record with fewer bytes is padded with
// zeros, so indexing by columns and rows never leaves the block. Null when
// the size overflows or does not fit the buffer.
std::uint8_t* LoadWorkFrame(FileEntity& series, const SeriesImageRecord& record,
                            std::int32_t columns, std::int32_t rows, std::int32_t bytesPerPixel);

// Whether the series' temporary volume file opens for reading as a regular file; never blocks.
bool OpenTempVolume(const FileEntity& series);

}  // namespace render_detail

}  // namespace vx

// Turning one frame of a series into 32-bit pixels (the FileEntity renderers
// are defined in frame_render.cpp), and the viewer state that
// FillDisplayParameters turns into a request's display and marking parts.
//
// A renderer is a function of its request and the series alone: it reads
// the request's display part (frame_display.h), never the globals below or
// the settings, so two views may draw the same series with different
// parameters in turn.
//
// Every renderer maps each output pixel back into the frame through the
// inverse of the request's view matrix and draws it when the source lies in
// a cell of the frame, 0 <= sx < columns, 0 <= sy < rows, the outer rows and
// columns included; other pixels are left as the caller cleared them.
// Bilinear sampling holds its blend at the last row and column. Window,
// level, thresholds and value colours are in rescaled units (stored value x
// slope + intercept).
//
// Results: 0 success; -1 layout not supported or no image record; -2 no
// request; -3 frame index out of range; -4 the series' temporary volume file
// cannot be opened; -6 a colour frame without pixel data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shared/buffers.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/frame_display.h"

namespace vx {

// ---- The viewer's display state, user-interface thread only. FillDisplayParameters reads it;
// the renderers never do.

// kBilinearSampling or kNearestSampling; the viewer switches to nearest while the pixel test
// runs.
extern std::int32_t InterpolationMode;
// Non-zero: marks in full colour; 0: blended with the grey by Transparency.
extern std::int32_t SolidMarkMode;
// Non-zero: pixels inside ThresholdLow ... ThresholdHigh show ShowRangeValue; fixed-range
// growing takes the same range.
extern std::int32_t ShowThreshold;
extern float ThresholdLow;
extern float ThresholdHigh;

inline constexpr std::uint32_t kNoValueColour = 0xFF000000u;

// The colour the list gives a rescaled value: interpolated between the two
// entries around it, kNoValueColour outside the list or with fewer than two
// entries. The list is in ascending order of value.
std::uint32_t ColourOfValue(const GrowArray<ValueColour>& list, float value);

// What the viewer needs of the pixel-test dialog to fill a request.
class PixelTestColours {
 public:
  virtual ~PixelTestColours() = default;
  virtual bool IsColouringShown() const = 0;  // the dialog's window is visible
  virtual const GrowArray<ValueColour>& ColourList() const = 0;
};

// Set by the pixel-test dialog for its lifetime; null otherwise.
extern PixelTestColours* ActivePixelTestDialog;

// The display parameters of the current settings and viewer state: the globals above, the
// shown pixel test's colour list, and Settings()' convolution, mark colours (only while
// EnableSignDialog is set), Transparency and ShowRangeValue. The pointers lead into
// Settings() and the dialog, so the result is good until either changes.
FrameDisplay CurrentFrameDisplay();

// Fills both the display part (CurrentFrameDisplay) and the marking part (CurrentMarkEditing,
// marks.h) of a request; the frame, view, window and mask stay the caller's. The one call a
// viewer makes before rendering or marking, so no parameter is forgotten.
void FillDisplayParameters(FrameRenderRequest& request);

// A frame resampled into a view: the stored value (sharpened when the display sharpens) that
// the render maps to grey at every output pixel, not-a-number where nothing is drawn. Kept
// between renders, so that a new window or level only maps the values to grey again instead of
// sampling the frame again. It holds plain grey pictures only: one 16-bit sample, nearest or
// bilinear sampling, no marks and no value colours.
struct ResampledFrame {
  // Forgets the picture: the next render through it samples the frame afresh. The samples of a
  // frame changed in place cannot be seen from here; whoever changes them clears the cache.
  void Clear() { valid = false; }

  // What the picture was made of; the render compares it with its request.
  bool valid = false;
  const FileEntity* series = nullptr;
  std::int32_t seriesId = -1;
  const SeriesImageRecord* record = nullptr;
  const std::uint8_t* pixelData = nullptr;
  std::int32_t pixelSize = 0;
  std::int32_t frameIndex = -1;
  std::int32_t width = 0;
  std::int32_t height = 0;
  float viewMatrix[16] = {};
  std::int32_t interpolation = -1;
  std::int32_t convolution = 0;
  float convolutionRate[3] = {};
  std::vector<float> values;  // width x height, row-major
};

// RenderFrame through `cache`: a request for the frame, view, size, sampling and sharpening the
// cache holds only maps its values to grey; another plain grey request fills the cache first;
// anything else is RenderFrame's (and clears the cache). Unlike RenderFrame it writes every
// output pixel, those with nothing drawn black, so the output need not be cleared first. The
// rows of a large output are mapped by up to `threads` threads. Results are RenderFrame's.
std::int32_t RenderFrameResampled(FileEntity& series, DibBuffer* output,
                                  FrameRenderRequest* request, ResampledFrame& cache,
                                  int threads = 1);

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

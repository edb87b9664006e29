/*
 * Turns a frame's stored samples into rescaled values and reduces them to a maximum, minimum and
 * mean under a mask, or lays them out as a grid of floats around a point. The FileEntity entry
 * points choose a sample type from bit depth and signedness, then pass on to one template per
 * task. Entry point and template each take the series lock, so it has to allow nested locking by
 * one thread. The merge pair at the end works on raw stored bytes instead: CopyFramePixels fills a
 * buffer with the first frame, and MaxProjectFrame then folds further frames of the same byte size
 * into it.
 */
#include "workbench/series/region_stats.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "workbench/series/frame_render.h"

namespace vx {

void ResizeMask8(DibBuffer& mask, std::int32_t width, std::int32_t height, bool aligned) {
  if (width < 0 || height < 0) return;
  if (width == mask.width && height == mask.height && mask.pixels != nullptr) return;
  // Rounds up to whole groups of four: width 5 gives (5 + 3) / 4 * 4 = 8, and width 8 stays 8. The
  // 64-bit arithmetic keeps the product with the height from overflowing before it is checked
  // below.
  const std::int64_t stride = aligned ? (static_cast<std::int64_t>(width) + 3) / 4 * 4 : width;
  const std::int64_t needed = stride * height;
  // The size, stride and capacity fields are 32-bit, so a larger block has to be refused before
  // the narrowing casts.
  if (needed > std::numeric_limits<std::int32_t>::max()) throw std::bad_alloc();
  // Capacity only grows: a smaller mask reuses the block, and just the layout fields below change.
  if (needed > mask.capacity) {
    mask.Release();
    mask.pixels = static_cast<std::uint8_t*>(buffers_detail::Allocate(needed, 1));
    mask.capacity = static_cast<std::int32_t>(needed);
  }
  mask.size = static_cast<std::int32_t>(needed);
  mask.stride = static_cast<std::int32_t>(stride);
  mask.width = width;
  mask.height = height;
  mask.aligned = aligned ? 1 : 0;
}

using render_detail::CheckRecord;
using render_detail::LoadWorkFrame;
using render_detail::ReadSample;

namespace {

// Counts every image pixel whose output position falls on an inside cell of the mask.
template <class T>
std::int32_t RegionStatistics(FileEntity& series, const DibBuffer* mask,
                              FrameRenderRequest* request, const float* origin, float* result) {
  const SeriesLock hold = series.Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = CheckRecord(series, request, record); rc != 0) return rc;
  if (!render_detail::OpenTempVolume(series)) return -4;
  const std::int32_t columns = series.size[0];
  const std::int32_t rows = series.size[1];
  // Room for 16-bit samples whatever the depth, as the renderers lay it out.
  const std::uint8_t* frame = LoadWorkFrame(series, *record, columns, rows, 2);
  if (frame == nullptr) return -1;
  SanitizeWindow(request->windowWidth, request->windowLevel);
  // Without a usable mask the answer is 0, the same as for a region that covers no pixel, and the
  // result is left unwritten.
  if (mask == nullptr || mask->pixels == nullptr || mask->stride <= 0) return 0;
  // Only rows the block really holds are looked at.
  const std::int32_t maskRows = std::min(mask->height, mask->size / mask->stride);
  const float maskRight = static_cast<float>(mask->stride);
  const float maskBottom = static_cast<float>(maskRows);
  const float* m = request->viewMatrix;
  const float ox = origin != nullptr ? origin[0] : 0.0f;
  const float oy = origin != nullptr ? origin[1] : 0.0f;
  const float slope = series.rescaleSlope;
  const float intercept = series.rescaleIntercept;

  std::int32_t count = 0;
  float maximum = 0.0f, minimum = 0.0f, sum = 0.0f;
  for (std::int32_t r = 0; r < rows; ++r) {
    const float fr = static_cast<float>(r);
    for (std::int32_t c = 0; c < columns; ++c) {
      const float fc = static_cast<float>(c);
      // The matrix is stored by columns, with the translation in elements 12 and 13. With m[0] =
      // 2, m[4] = 0, m[12] = 10 and an origin x of 4, column 3 lands on 2 * 3 + 10 - 4 = 12.
      // Subtracting the origin turns an output position into a mask cell.
      const float fx = m[0] * fc + m[4] * fr + m[12] - ox;
      const float fy = m[1] * fc + m[5] * fr + m[13] - oy;
      // Truncation toward zero: (-1, 0) still lands on cell 0.
      if (!(fx > -1.0f && fx < maskRight && fy > -1.0f && fy < maskBottom)) continue;
      // The range test has to come before these casts: converting a float that does not fit the
      // integer is undefined. A NaN position fails the comparisons too, so it never gets here.
      const std::int32_t mx = static_cast<std::int32_t>(fx);
      const std::int32_t my = static_cast<std::int32_t>(fy);
      if (mask->pixels[static_cast<std::size_t>(my) * mask->stride + mx] == 255) continue;
      const float v =
          static_cast<float>(ReadSample<T>(frame, static_cast<std::size_t>(r) * columns + c)) *
              slope +
          intercept;
      // The first pixel inside seeds both extremes. Starting from the initial 0 would report a
      // maximum of 0 for a region holding only -900 and -700, instead of -700.
      if (count == 0) {
        maximum = v;
        minimum = v;
      } else {
        maximum = std::max(maximum, v);
        minimum = std::min(minimum, v);
      }
      sum += v;
      ++count;
    }
  }
  // With no pixel counted there is no mean to divide out, so the result keeps whatever the caller
  // had put in it.
  if (count > 0 && result != nullptr) {
    result[0] = maximum;
    result[1] = minimum;
    result[2] = sum / static_cast<float>(count);
  }
  return count;
}

// Fills the grid with the rescaled values around a point given as column, row. Returns 0 when
// done, and also when there is no usable grid to fill; a missing point or frame gives -1.
template <class T>
std::int32_t SampleAround(FileEntity& series, DibBuffer* grid, const std::int32_t* point,
                          FrameRenderRequest* request) {
  const SeriesLock hold = series.Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = CheckRecord(series, request, record); rc != 0) return rc;
  if (point == nullptr) return -1;
  const std::int32_t columns = record->columns;
  const std::int32_t rows = record->rows;
  const std::uint8_t* frame = LoadWorkFrame(series, *record, columns, rows, 2);
  if (frame == nullptr) return -1;
  if (grid == nullptr || grid->pixels == nullptr || grid->stride <= 0) return 0;
  // Counts whole four-byte cells, taking the smaller of what the layout describes and what the
  // block's size covers, so that neither loop writes past the block.
  const std::int64_t cells = std::min<std::int64_t>(
      static_cast<std::int64_t>(grid->height) * grid->stride / 4, grid->size / 4);
  // Every cell is marked first, so those the loops below skip for lying outside the frame keep the
  // marker. The copy by bytes avoids treating the byte block as an array of floats.
  for (std::int64_t i = 0; i < cells; ++i)
    std::memcpy(grid->pixels + i * 4, &kNoSampleValue, sizeof(float));
  const std::int32_t n = grid->width;
  const std::int32_t h = grid->height;
  const float slope = series.rescaleSlope;
  const float intercept = series.rescaleIntercept;
  for (std::int32_t i = 0; i < h; ++i) {
    // Centres the grid on the point: with height 5 and point row 10 the rows are 8 to 12; with
    // height 4 they are 8 to 11, the point falling on the third. The 64-bit sum cannot overflow
    // for points far outside the frame.
    const std::int64_t r = static_cast<std::int64_t>(point[1]) - h / 2 + i;
    if (r < 0 || r >= rows) continue;
    for (std::int32_t j = 0; j < n; ++j) {
      const std::int64_t c = static_cast<std::int64_t>(point[0]) - n / 2 + j;
      // Rows follow one another every n cells, whatever the stride says, so a reader of the grid
      // must step by its width as well.
      const std::int64_t cell = static_cast<std::int64_t>(i) * n + j;
      if (c < 0 || c >= columns || cell >= cells) continue;
      const float v =
          static_cast<float>(ReadSample<T>(frame, static_cast<std::size_t>(r * columns + c))) *
              slope +
          intercept;
      std::memcpy(grid->pixels + cell * 4, &v, sizeof(float));
    }
  }
  return 0;
}

}  // namespace

// Does nothing for colour frames and for depths other than 8 and 16 bits. The pixel count and
// error codes of the typed versions are dropped here, so a caller that must recognise an empty
// region or a failure has to preset the result.
void FileEntity::ComputeRegionStatistics(const DibBuffer* mask, FrameRenderRequest* request,
                                         const float* origin, float* result) {
  const SeriesLock hold = Lock();
  if (samplesPerPixel != 1) return;
  SeriesImageRecord* record = nullptr;
  if (CheckRecord(*this, request, record) != 0) return;
  if (bitsAllocated == 16) {
    if (record->pixelRepresentation != 0)
      RegionStatisticsSigned16(mask, request, origin, result);
    else
      RegionStatisticsUnsigned16(mask, request, origin, result);
  } else if (bitsAllocated == 8) {
    RegionStatisticsGray8(mask, request, origin, result);
  }
}

std::int32_t FileEntity::RegionStatisticsSigned16(const DibBuffer* mask,
                                                  FrameRenderRequest* request, const float* origin,
                                                  float* result) {
  return RegionStatistics<std::int16_t>(*this, mask, request, origin, result);
}

std::int32_t FileEntity::RegionStatisticsUnsigned16(const DibBuffer* mask,
                                                    FrameRenderRequest* request,
                                                    const float* origin, float* result) {
  return RegionStatistics<std::uint16_t>(*this, mask, request, origin, result);
}

std::int32_t FileEntity::RegionStatisticsGray8(const DibBuffer* mask, FrameRenderRequest* request,
                                               const float* origin, float* result) {
  return RegionStatistics<std::uint8_t>(*this, mask, request, origin, result);
}

std::int32_t FileEntity::SampleNeighbourhood(DibBuffer* grid, const std::int32_t* point,
                                             FrameRenderRequest* request) {
  const SeriesLock hold = Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = CheckRecord(*this, request, record); rc != 0) return rc;
  // Only 16-bit frames with one sample per pixel can be sampled; for others -1 comes back and the
  // grid is not touched.
  if (record->samplesPerPixel != 1 || record->bitsAllocated != 16) return -1;
  if (record->pixelRepresentation != 0) return SampleNeighbourhoodSigned(grid, point, request);
  return SampleNeighbourhoodUnsigned(grid, point, request);
}

std::int32_t FileEntity::SampleNeighbourhoodSigned(DibBuffer* grid, const std::int32_t* point,
                                                   FrameRenderRequest* request) {
  return SampleAround<std::int16_t>(*this, grid, point, request);
}

std::int32_t FileEntity::SampleNeighbourhoodUnsigned(DibBuffer* grid, const std::int32_t* point,
                                                     FrameRenderRequest* request) {
  return SampleAround<std::uint16_t>(*this, grid, point, request);
}

namespace {

// Keeps in dst the larger of each pair of samples. n counts samples, not bytes, and the copies
// through a and b make any alignment of the two blocks acceptable.
template <typename Sample>
void MaxOfSamples(std::uint8_t* dst, const std::uint8_t* src, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    Sample a, b;
    std::memcpy(&a, dst + sizeof(Sample) * i, sizeof(Sample));
    std::memcpy(&b, src + sizeof(Sample) * i, sizeof(Sample));
    if (b > a) std::memcpy(dst + sizeof(Sample) * i, &b, sizeof(Sample));
  }
}

}  // namespace

void FileEntity::CopyFramePixels(ByteBuffer* buffer, std::int32_t index) {
  if (buffer == nullptr) return;
  const SeriesLock hold = Lock();
  // Emptied before the checks, so a failed copy leaves a buffer that MaxProjectFrame refuses
  // rather than an earlier frame.
  buffer->size = 0;
  if (index < 0 || index >= images.count || !PixelsUsable()) return;
  // Merge frames are counted from the last record.
  const SeriesImageRecord* record = images[images.count - 1 - index];
  if (record != nullptr) buffer->CopyFrom(record->pixels);
}

void FileEntity::MaxProjectFrame(ByteBuffer* buffer, std::int32_t index) {
  if (buffer == nullptr) return;
  const SeriesLock hold = Lock();
  if (index < 0 || index >= images.count || !PixelsUsable()) return;
  // Same order as in CopyFramePixels: of 10 images, index 0 is record 9 and index 9 is record 0.
  const SeriesImageRecord* record = images[images.count - 1 - index];
  // Equal byte sizes keep both loops within their blocks; a frame of another size is skipped and
  // the maximum so far stays.
  if (record == nullptr || record->pixels.size != buffer->size || buffer->size <= 0) return;
  const std::uint8_t* src = record->pixels.data;
  std::uint8_t* dst = buffer->data;
  // The maximum of the samples' values: signed samples compare as signed numbers, or every
  // negative value would count above every positive one.
  if (record->bitsAllocated == 16 && record->pixelRepresentation == 0) {
    MaxOfSamples<std::uint16_t>(dst, src, buffer->size / 2);
  } else if (record->bitsAllocated == 16) {
    MaxOfSamples<std::int16_t>(dst, src, buffer->size / 2);
  } else if (record->bitsAllocated == 8) {
    for (std::int32_t i = 0; i < buffer->size; ++i) dst[i] = std::max(dst[i], src[i]);
  }
}

}  // namespace vx

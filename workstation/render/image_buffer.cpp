/*
 * Manages one heap block of pixel bytes that is kept from one layout to the next while it is large
 * enough. The resize methods all go through Layout, which works out the row and total bytes,
 * replaces a block that is too small and then records the new geometry. Free brings back the empty
 * state from which Layout and move assignment start afresh.
 */
#include "workstation/render/image_buffer.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace vx::tridex {

// The members' default initialisers run first, so the Free inside the assignment meets a null
// pointer.
ImageBuffer::ImageBuffer(ImageBuffer&& other) noexcept { *this = std::move(other); }

ImageBuffer& ImageBuffer::operator=(ImageBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    // Emptying the source leaves one owner; otherwise both destructors would delete the block.
    data = std::exchange(other.data, nullptr);
    width = std::exchange(other.width, 0);
    height = std::exchange(other.height, 0);
    stride = std::exchange(other.stride, 0);
    aligned = std::exchange(other.aligned, 0);
    capacity = std::exchange(other.capacity, 0);
    size = std::exchange(other.size, 0);
  }
  return *this;
}

void ImageBuffer::Resize32(std::int32_t w, std::int32_t h, bool alignRows) {
  Layout(w, h, alignRows, 32);
}

void ImageBuffer::Resize8(std::int32_t w, std::int32_t h, bool alignRows) {
  Layout(w, h, alignRows, 8);
}

void ImageBuffer::Layout(std::int32_t w, std::int32_t h, bool alignRows, int bitsPerPixel) {
  if (w < 0 || h < 0) return;
  if (w == width && h == height && data) return;
  const std::int64_t bits = static_cast<std::int64_t>(w) * bitsPerPixel;
  // For 5 pixels of 8 bits, padding gives (40 + 31) / 32 * 4 = 8 bytes, no padding gives 5.
  const std::int64_t rowBytes = alignRows ? (bits + 31) / 32 * 4 : bits / 8;
  std::int64_t needed = rowBytes * h;
  if (needed > std::numeric_limits<std::int32_t>::max()) {
    Free();
    throw std::bad_alloc();
  }
  if (capacity < needed) {
    // The old content is not wanted, so free first and never hold both.
    Free();
    data = new std::uint8_t[static_cast<std::size_t>(needed)];
    capacity = static_cast<std::int32_t>(needed);
  }
  size = static_cast<std::int32_t>(needed);
  stride = static_cast<std::int32_t>(rowBytes);
  width = w;
  height = h;
  aligned = alignRows ? 1 : 0;
}

void ImageBuffer::Free() noexcept {
  delete[] data;
  data = nullptr;
  capacity = 0;
  size = 0;
  width = 0;
  height = 0;
  stride = 0;
}

void ImageBuffer::FlipRows() {
  if (width == 0 || height == 0 || !data) return;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(stride));
  // With 5 rows this swaps 0 with 4 and 1 with 3; the middle row stays.
  for (std::int32_t i = 0; i < height / 2; ++i) {
    std::uint8_t* top = data + static_cast<std::size_t>(i) * stride;
    std::uint8_t* bottom = data + static_cast<std::size_t>(height - 1 - i) * stride;
    std::memcpy(row.data(), top, row.size());
    std::memcpy(top, bottom, row.size());
    std::memcpy(bottom, row.data(), row.size());
  }
}

}  // namespace vx::tridex

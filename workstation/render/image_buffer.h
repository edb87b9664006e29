// The workstation's plain pixel block: label region masks, read-back and mask
// buffers of the render host. Rows follow each other at `stride` bytes, top
// to bottom in the order the owner writes them.
#pragma once

#include <cstdint>

namespace vx::tridex {

class ImageBuffer {
 public:
  std::uint8_t* data = nullptr;  // owned; null when empty
  std::int32_t width = 0;        // pixels
  std::int32_t height = 0;       // rows
  std::int32_t stride = 0;       // bytes per row
  std::int32_t aligned = 0;      // 1: rows padded to 4 bytes
  std::int32_t capacity = 0;     // bytes allocated
  std::int32_t size = 0;         // bytes in use, height * stride

  ImageBuffer() = default;
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;
  ImageBuffer(ImageBuffer&& other) noexcept;
  ImageBuffer& operator=(ImageBuffer&& other) noexcept;
  ~ImageBuffer() { Free(); }

  // Lays out w x h pixels of 4 bytes (Resize32) or 1 byte (Resize8). The
  // block only grows; a kept block keeps its old content. Nothing changes
  // when the size is the current one and a block exists, nor for negative
  // sizes. A layout beyond 2 GiB, or a failed allocation, leaves the buffer
  // empty and throws std::bad_alloc.
  void Resize32(std::int32_t w, std::int32_t h, bool alignRows);
  void Resize8(std::int32_t w, std::int32_t h, bool alignRows);
  // A 16-bit block of w x h, rows padded to 4 bytes. Nothing when it already has this size and
  // storage; a smaller block is replaced by one of exactly the new size, a larger one reused.
  // The contents are not cleared.
  void Reserve16(std::int32_t w, std::int32_t h) { Layout(w, h, true, 16); }
  void Free() noexcept;
  // Turns the rows upside down (bottom-up read-backs against top-down masks).
  void FlipRows();

 private:
  void Layout(std::int32_t w, std::int32_t h, bool alignRows, int bitsPerPixel);
};

}  // namespace vx::tridex

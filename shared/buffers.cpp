#include "shared/buffers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

namespace vx {
namespace buffers_detail {

std::int32_t BlockLength(std::int64_t n, std::int32_t growBy) {
  if (growBy <= 0) throw std::bad_alloc();
  std::int64_t blocks = (n + growBy - 1) / growBy;
  std::int64_t length = blocks * growBy;
  // The capacity field is 32-bit; a length it cannot hold is as good as
  // an allocation that failed.
  if (length > std::numeric_limits<std::int32_t>::max()) throw std::bad_alloc();
  return static_cast<std::int32_t>(length);
}

std::int32_t GrowLength(std::int64_t n, std::int32_t capacity, std::int32_t growBy) {
  if (growBy <= 0) throw std::bad_alloc();
  const std::int64_t geometric = std::int64_t{capacity} + capacity / 2;
  // Past what the capacity field holds, the array may still take exactly n.
  if (geometric > n && geometric <= std::numeric_limits<std::int32_t>::max() - std::int64_t{growBy})
    return BlockLength(geometric, growBy);
  return BlockLength(n, growBy);
}

void* Allocate(std::int64_t count, std::size_t elementSize) {
  std::size_t bytes = std::numeric_limits<std::size_t>::max();
  if (count >= 0) {
    std::size_t n = static_cast<std::size_t>(count);
    if (elementSize == 0 || n <= std::numeric_limits<std::size_t>::max() / elementSize)
      bytes = n * elementSize;
  }
  return ::operator new(bytes);
}

void Release(void* block) noexcept { ::operator delete(block); }

}  // namespace buffers_detail

// ---------------------------------------------------------------- ByteBuffer

ByteBuffer::ByteBuffer(const ByteBuffer& other) { CopyFrom(other); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept { Steal(other); }

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  CopyFrom(other);
  return *this;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    Steal(other);
  }
  return *this;
}

void ByteBuffer::Steal(ByteBuffer& other) noexcept {
  data = std::exchange(other.data, nullptr);
  capacity = std::exchange(other.capacity, 0);
  size = std::exchange(other.size, 0);
  growBy = other.growBy;
}

ByteBuffer::~ByteBuffer() { Free(); }

void ByteBuffer::Reserve(std::int32_t n) {
  if (n <= capacity) return;
  std::int32_t length = buffers_detail::BlockLength(n, growBy);
  auto* block = static_cast<std::uint8_t*>(buffers_detail::Allocate(length, 1));
  if (size > 0) std::memcpy(block, data, static_cast<std::size_t>(size));
  buffers_detail::Release(data);
  data = block;
  capacity = length;
}

void ByteBuffer::Resize(std::int32_t n) {
  if (n < 0) return;
  Reserve(n);
  size = n;
}

void ByteBuffer::CopyFrom(const ByteBuffer& other) {
  if (this == &other) return;
  std::int32_t step = other.growBy > 0 ? other.growBy : 4;
  if (other.size > capacity) {
    // Our old bytes are not wanted, so allocate afresh instead of
    // Reserve's copy; the old block survives a failed allocation.
    std::int32_t length = buffers_detail::BlockLength(other.size, step);
    auto* block = static_cast<std::uint8_t*>(buffers_detail::Allocate(length, 1));
    Free();
    data = block;
    capacity = length;
  }
  growBy = step;
  if (other.size > 0) std::memcpy(data, other.data, static_cast<std::size_t>(other.size));
  size = other.size;
}

void ByteBuffer::Free() noexcept {
  buffers_detail::Release(data);
  data = nullptr;
  capacity = 0;
  size = 0;
}

// ----------------------------------------------------------------- DibBuffer

DibBuffer::DibBuffer(DibBuffer&& other) noexcept { *this = std::move(other); }

DibBuffer& DibBuffer::operator=(DibBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    pixels = std::exchange(other.pixels, nullptr);
    width = other.width;
    height = other.height;
    stride = other.stride;
    aligned = other.aligned;
    capacity = other.capacity;
    size = other.size;
    other.Release();
    other.aligned = 0;
  }
  return *this;
}

DibBuffer::~DibBuffer() { Release(); }

std::int64_t DibBuffer::StrideFor(std::int64_t w) { return ((w * 32 + 31) / 32) * 4; }

void DibBuffer::Resize(std::int32_t newWidth, std::int32_t newHeight, bool /*wordAligned*/) {
  if (newWidth < 0 || newHeight < 0) return;
  if (newWidth == width && newHeight == height && pixels != nullptr) return;
  std::int64_t newStride = StrideFor(newWidth);
  std::int64_t needed = newStride * newHeight;
  if (needed > capacity) {
    Release();
    // A surface the 32-bit size fields cannot describe fails like an
    // allocation, leaving the buffer empty.
    if (needed > std::numeric_limits<std::int32_t>::max()) throw std::bad_alloc();
    pixels = static_cast<std::uint8_t*>(buffers_detail::Allocate(needed, 1));
    capacity = static_cast<std::int32_t>(needed);
  }
  size = static_cast<std::int32_t>(needed);
  stride = static_cast<std::int32_t>(newStride);
  width = newWidth;
  height = newHeight;
  aligned = 1;
}

void DibBuffer::Release() noexcept {
  buffers_detail::Release(pixels);
  pixels = nullptr;
  capacity = 0;
  size = 0;
  width = 0;
  height = 0;
  stride = 0;
}

void DibBuffer::FlipVertical() {
  if (width == 0 || height == 0 || pixels == nullptr) return;
  auto rowBytes = static_cast<std::size_t>(stride);
  auto* scratch = static_cast<std::uint8_t*>(buffers_detail::Allocate(stride, 1));
  for (std::int32_t i = 0; i < height / 2; ++i) {
    std::uint8_t* top = pixels + rowBytes * static_cast<std::size_t>(i);
    std::uint8_t* bottom = pixels + rowBytes * static_cast<std::size_t>(height - 1 - i);
    std::memcpy(scratch, top, rowBytes);
    std::memcpy(top, bottom, rowBytes);
    std::memcpy(bottom, scratch, rowBytes);
  }
  buffers_detail::Release(scratch);
}

// -------------------------------------------------------- descriptor loops

std::int64_t ReadFdBytes(int fd, void* bytes, std::int64_t count) {
  auto* p = static_cast<char*>(bytes);
  std::int64_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, p + got, static_cast<std::size_t>(count - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  return got;
}

bool WriteFdBytes(int fd, const void* bytes, std::int64_t count) {
  const auto* p = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n =
        ::write(fd, p, static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= n;
  }
  return true;
}

}  // namespace vx

#include "shared/buffers.h"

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

void* Allocate(std::int64_t count, std::size_t elementSize) {
    std::size_t bytes = std::numeric_limits<std::size_t>::max();
    if (count >= 0) {
        std::size_t n = static_cast<std::size_t>(count);
        if (elementSize == 0 || n <= std::numeric_limits<std::size_t>::max() / elementSize) bytes = n * elementSize;
    }
    return ::operator new(bytes);
}

void Release(void* block) noexcept { ::operator delete(block); }

}  // namespace buffers_detail

// ---------------------------------------------------------------- ByteBuffer

ByteBuffer::ByteBuffer(const ByteBuffer& other) { CopyFrom(other); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data(other.data), capacity(other.capacity), size(other.size), growBy(other.growBy) {
    other.data = nullptr;
    other.capacity = 0;
    other.size = 0;
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
    CopyFrom(other);
    return *this;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        Free();
        data = other.data;
        capacity = other.capacity;
        size = other.size;
        growBy = other.growBy;
        other.data = nullptr;
        other.capacity = 0;
        other.size = 0;
    }
    return *this;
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

DibBuffer::DibBuffer(DibBuffer&& other) noexcept
    : pixels(other.pixels), width(other.width), height(other.height), stride(other.stride),
      aligned(other.aligned), capacity(other.capacity), size(other.size) {
    other.pixels = nullptr;
    other.Release();
    other.aligned = 0;
}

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

}  // namespace vx

#include "shared/buffers.h"

#include <fcntl.h>
#include <sys/mman.h>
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

void Drop(PoolBlock* block) noexcept {
  if (block->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  ::munmap(block->base, block->length);
  delete block;
}

namespace {

constexpr std::size_t kCarveAlignment = 64;

std::size_t RoundUp(std::size_t n, std::size_t step) { return (n + step - 1) / step * step; }

}  // namespace

// Carves end on the alignment, so that freeing several in reverse order gives back each in turn.
bool GiveBack(PoolBlock* block, const std::uint8_t* bytes, std::size_t count) noexcept {
  if (bytes < block->base) return false;
  const auto start = static_cast<std::size_t>(bytes - block->base);
  std::size_t end = RoundUp(start + count, kCarveAlignment);
  return block->used.compare_exchange_strong(end, start, std::memory_order_acq_rel);
}

namespace {

// A block of `length` bytes (a multiple of the huge page size) starting on a
// huge page boundary, so that the system can back all of it with huge pages.
PoolBlock* MapBlock(std::size_t length) {
  const std::size_t hugePage = PixelPool::kHugePageBytes;
  const std::size_t span = length + hugePage;  // room to slide to the next boundary
  void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* raw = static_cast<std::uint8_t*>(mapped);
  const auto address = reinterpret_cast<std::uintptr_t>(raw);
  std::uint8_t* base = raw + (RoundUp(address, hugePage) - address);
  const auto head = static_cast<std::size_t>(base - raw);
  if (head > 0) ::munmap(raw, head);
  if (span - head - length > 0) ::munmap(base + length, span - head - length);
  // Only a hint: without huge pages the block works the same, page by page.
  if (PixelPool::UsesHugePages()) ::madvise(base, length, MADV_HUGEPAGE);
  auto* block = new (std::nothrow) PoolBlock;
  if (block == nullptr) {
    ::munmap(base, length);
    throw std::bad_alloc();
  }
  block->base = base;
  block->length = length;
  return block;
}

// Carves `count` bytes from the block; null when they do not fit. The caller
// holds the pool's mutex, but a buffer may give its bytes back meanwhile.
std::uint8_t* CarveFrom(PoolBlock* block, std::size_t count) {
  std::size_t used = block->used.load(std::memory_order_acquire);
  for (;;) {
    const std::size_t start = RoundUp(used, kCarveAlignment);
    if (start > block->length || count > block->length - start) return nullptr;
    const std::size_t end = RoundUp(start + count, kCarveAlignment);
    if (block->used.compare_exchange_weak(used, end, std::memory_order_acq_rel)) {
      block->holds.fetch_add(1, std::memory_order_relaxed);
      return block->base + start;
    }
  }
}

}  // namespace
}  // namespace buffers_detail

// ----------------------------------------------------------------- PixelPool

PixelPool::~PixelPool() {
  if (current_ != nullptr) buffers_detail::Drop(current_);
}

namespace {

// The start of a small system file, or "" when it cannot be read.
std::string ReadSystemText(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[512] = {};
  const std::int64_t n = ReadFdBytes(fd, text, sizeof text - 1);
  ::close(fd);
  return std::string(text, static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
}

bool TransparentHugePagesEnabled() {
  // "always [madvise] never": the mode in use stands in brackets.
  const std::string mode = ReadSystemText("/sys/kernel/mm/transparent_hugepage/enabled");
  return mode.find("[always]") != std::string::npos || mode.find("[madvise]") != std::string::npos;
}

// A virtio balloon (device 5) that negotiated free page reporting (feature bit 5; the
// features file lists the bits from 0 on as '0' and '1').
bool FreePagesReportedToHost() {
  for (int i = 0; i < 64; ++i) {
    const std::string device = "/sys/bus/virtio/devices/virtio" + std::to_string(i) + "/";
    if (ReadSystemText(device + "device").compare(0, 6, "0x0005") != 0) continue;
    const std::string features = ReadSystemText(device + "features");
    if (features.size() > 5 && features[5] == '1') return true;
  }
  return false;
}

// -1 undecided, else 0 or 1.
std::atomic<int> hugePagesChoice{-1};

}  // namespace

bool PixelPool::UsesHugePages() {
  int choice = hugePagesChoice.load(std::memory_order_acquire);
  if (choice < 0) {
    const int detected = TransparentHugePagesEnabled() && !FreePagesReportedToHost() ? 1 : 0;
    // An override that came meanwhile wins.
    hugePagesChoice.compare_exchange_strong(choice, detected, std::memory_order_acq_rel);
    choice = hugePagesChoice.load(std::memory_order_acquire);
  }
  return choice == 1;
}

void PixelPool::SetUsesHugePages(bool use) {
  hugePagesChoice.store(use ? 1 : 0, std::memory_order_release);
}

std::uint8_t* PixelPool::Carve(std::size_t count, buffers_detail::PoolBlock*& block) {
  using buffers_detail::PoolBlock;
  count = std::max<std::size_t>(count, 1);
  // A carve that would take much of a block gets one of its own, and the
  // current block keeps its room for the frames to come.
  if (count > kBlockBytes / 4) {
    PoolBlock* single = buffers_detail::MapBlock(buffers_detail::RoundUp(count, kHugePageBytes));
    single->used.store(buffers_detail::RoundUp(count, buffers_detail::kCarveAlignment),
                       std::memory_order_relaxed);
    block = single;  // the block's first hold is the caller's
    return single->base;
  }
  const std::lock_guard hold(mutex_);
  if (current_ != nullptr) {
    if (std::uint8_t* bytes = buffers_detail::CarveFrom(current_, count)) {
      block = current_;
      return bytes;
    }
  }
  PoolBlock* fresh = buffers_detail::MapBlock(kBlockBytes);
  if (current_ != nullptr) buffers_detail::Drop(current_);
  current_ = fresh;
  std::uint8_t* bytes = buffers_detail::CarveFrom(current_, count);
  block = current_;
  return bytes;
}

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
  block_ = std::exchange(other.block_, nullptr);
  growBy = other.growBy;
}

ByteBuffer::~ByteBuffer() { Free(); }

void ByteBuffer::Reserve(std::int32_t n) {
  if (n <= capacity) return;
  std::int32_t length = buffers_detail::BlockLength(n, growBy);
  auto* block = static_cast<std::uint8_t*>(buffers_detail::Allocate(length, 1));
  const std::int32_t kept = size;
  if (kept > 0) std::memcpy(block, data, static_cast<std::size_t>(kept));
  Free();
  data = block;
  capacity = length;
  size = kept;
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
  if (block_ != nullptr) {
    buffers_detail::GiveBack(block_, data, static_cast<std::size_t>(capacity));
    buffers_detail::Drop(block_);
    block_ = nullptr;
  } else {
    buffers_detail::Release(data);
  }
  data = nullptr;
  capacity = 0;
  size = 0;
}

void ByteBuffer::AllocateIn(PixelPool& pool, std::int32_t n) {
  if (n < 0) return;
  // Freed first: when these were the pool's last carve, the new one reuses their memory.
  Free();
  buffers_detail::PoolBlock* block = nullptr;
  data = pool.Carve(static_cast<std::size_t>(n), block);
  block_ = block;
  capacity = n;
  size = n;
}

void ByteBuffer::KeepRange(std::int32_t offset, std::int32_t length) {
  if (offset < 0 || length < 0 || offset > size || length > size - offset) return;
  if (block_ != nullptr) {
    data += offset;
    capacity -= offset;
  } else if (offset > 0 && length > 0) {
    std::memmove(data, data + offset, static_cast<std::size_t>(length));
  }
  size = length;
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

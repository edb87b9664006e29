// Containers for bulk data: raw bytes, typed growable arrays, pointer arrays
// and the 32-bit pixel surface behind owner-drawn windows, and the loops that
// move bulk bytes through a file descriptor.
//
// Their storage comes in whole blocks of `growBy` entries. Reserve and Resize
// allocate the blocks asked for; Append on a full growable array (GrowArray,
// PtrArray) grows it by at least half its capacity, so filling one entry by
// entry copies every entry a bounded number of times whatever the step.
// None of them shrinks its storage on its own; entries are copied bytewise.
// Allocation failures surface as std::bad_alloc and leave the arrays as they
// were.
//
// A ByteBuffer may instead hold bytes carved from a PixelPool (AllocateIn):
// the pixel frames of loaded series, whose fresh memory is the largest cost
// of loading. Such a buffer behaves like any other; it only frees its bytes
// into the pool's block rather than the heap, and growing it past its
// capacity moves it to the heap.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

namespace vx {

// A position or a curve point.
struct Point3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  friend bool operator==(const Point3&, const Point3&) = default;
};

namespace buffers_detail {

// Allocation length for `n` entries with block step `growBy`:
// growBy * ceil(n / growBy). Throws std::bad_alloc when it does not fit in
// the 32-bit capacity field or growBy is not positive.
std::int32_t BlockLength(std::int64_t n, std::int32_t growBy);

// Allocation length when a full growable array of `capacity` entries must
// hold `n` > capacity: BlockLength of capacity * 3 / 2, or of n when that is
// more; near the 32-bit limit just BlockLength(n). Throws as BlockLength does.
std::int32_t GrowLength(std::int64_t n, std::int32_t capacity, std::int32_t growBy);

// Allocates `count` entries of `elementSize` bytes; a byte length that
// overflows is requested as the largest possible length (which fails).
void* Allocate(std::int64_t count, std::size_t elementSize);

void Release(void* block) noexcept;

// A stretch of pool memory (see PixelPool). Carved front to back; `holds`
// counts the buffers carved from it plus one while it is a pool's current
// block, and the last Drop gives the memory back to the system.
struct PoolBlock {
  std::uint8_t* base = nullptr;
  std::size_t length = 0;
  std::atomic<std::size_t> used{0};
  std::atomic<std::int64_t> holds{1};
};

void Drop(PoolBlock* block) noexcept;
// Returns [bytes, bytes + count) to the block when it is the block's most
// recent carve, so a buffer freed right away (a file that was no image)
// leaves no hole; false, changing nothing, otherwise.
bool GiveBack(PoolBlock* block, const std::uint8_t* bytes, std::size_t count) noexcept;

}  // namespace buffers_detail

// Memory for pixel frames: large blocks, aligned to 2 MiB and offered to the
// system for huge pages (madvise MADV_HUGEPAGE) where they pay (UsesHugePages),
// else plain pages. The first touch of fresh memory is most of what loading
// costs, and a huge page takes 512 page faults at once. Frames are carved
// from the current block one after the other; a block goes back to the system
// when the last buffer carved from it is freed, whichever thread frees it and
// whether or not the pool still exists. Freeing one frame alone gives nothing
// back unless it was the last carve, so a pool suits frames that live and die
// together, like the images of the series a collection loads. Thread-safe.
class PixelPool {
 public:
  // Bytes of a block; a carve of more than a quarter of it gets a block of its own.
  static constexpr std::size_t kBlockBytes = std::size_t{64} << 20;
  static constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

  PixelPool() = default;
  ~PixelPool();
  PixelPool(const PixelPool&) = delete;
  PixelPool& operator=(const PixelPool&) = delete;

  // Whether new blocks ask for huge pages: transparent huge pages are enabled
  // ("madvise" or "always" in /sys/kernel/mm/transparent_hugepage/enabled) and
  // free memory is not reported to a hypervisor. With free page reporting (a
  // virtio balloon offering it) every free 2 MiB stretch goes back to the host
  // within seconds, so a huge page is nearly always memory the host must supply
  // afresh, 4 KiB at a time, which costs several times what small pages do;
  // small pages come first from memory the guest still holds. Decided once.
  static bool UsesHugePages();
  // Overrides that decision for the blocks mapped from now on (benchmarks).
  static void SetUsesHugePages(bool use);

 private:
  friend class ByteBuffer;
  // `count` bytes (at least 1) aligned to 64, with a hold on their block for
  // the caller. Throws std::bad_alloc when the system has no memory.
  std::uint8_t* Carve(std::size_t count, buffers_detail::PoolBlock*& block);

  std::mutex mutex_;
  buffers_detail::PoolBlock* current_ = nullptr;
};

// Raw bytes: whole files, pixel frames, masks.
class ByteBuffer {
 public:
  std::uint8_t* data = nullptr;
  std::int32_t capacity = 0;  // bytes allocated
  std::int32_t size = 0;      // bytes in use, 0 <= size <= capacity
  std::int32_t growBy = 16;   // block step

  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer& other);
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(const ByteBuffer& other);
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ~ByteBuffer();

  // Makes room for n bytes; the first `size` bytes are kept, the rest is
  // uninitialised. Nothing happens when n <= capacity.
  void Reserve(std::int32_t n);
  // Sets `size` to n, growing the block when needed. Negative n is ignored.
  void Resize(std::int32_t n);
  // Takes the other buffer's step (4 when it is not positive) and bytes.
  void CopyFrom(const ByteBuffer& other);
  // Releases the block; `growBy` stays.
  void Free() noexcept;
  // Replaces the bytes with n uninitialised bytes (size = capacity = n)
  // carved from the pool; a negative n is ignored. The old bytes are freed
  // first, so on std::bad_alloc the buffer is left empty.
  void AllocateIn(PixelPool& pool, std::int32_t n);
  // Keeps only the bytes [offset, offset + length), moved to the front; does
  // nothing unless 0 <= offset, 0 <= length and offset + length <= size.
  // Pool bytes are not moved at all: the buffer just starts at `offset`.
  void KeepRange(std::int32_t offset, std::int32_t length);
  // True when the bytes come from a PixelPool.
  bool InPool() const { return block_ != nullptr; }
  // Reads a whole file (size = its length); unchanged when the file cannot be opened or does
  // not fit. Lives with the file helpers in utility_files.cpp.
  bool LoadFile(const std::string& path);

 private:
  void Steal(ByteBuffer& other) noexcept;
  // The pool block `data` lies in, or null for heap bytes (which start at `data`).
  buffers_detail::PoolBlock* block_ = nullptr;
};

// Hook run on every freshly allocated GrowArray block before the old entries
// are copied in. Element types that need a recognisable "unwritten" state
// specialise it (the DICOM element table marks fresh records with -1).
template <class T>
struct GrowArrayInit {
  static void Fill(T* /*block*/, std::int32_t /*count*/) noexcept {}
};

// Typed growable array of plain values.
template <class T>
class GrowArray {
  static_assert(std::is_trivially_copyable_v<T>, "entries are copied bytewise");

 public:
  T* data = nullptr;
  std::int32_t capacity = 0;  // entries allocated
  std::int32_t count = 0;     // entries in use
  std::int32_t growBy = 16;   // block step

  GrowArray() = default;
  GrowArray(const GrowArray& other) { CopyFrom(other); }
  GrowArray(GrowArray&& other) noexcept { Steal(other); }
  GrowArray& operator=(const GrowArray& other) {
    CopyFrom(other);
    return *this;
  }
  GrowArray& operator=(GrowArray&& other) noexcept {
    if (this != &other) {
      Free();
      Steal(other);
    }
    return *this;
  }
  ~GrowArray() { Free(); }

  // Makes room for n entries, in whole blocks.
  void Reserve(std::int32_t n) {
    if (n <= capacity) return;
    Reallocate(buffers_detail::BlockLength(n, growBy));
  }

  // Negative n is ignored.
  void Resize(std::int32_t n) {
    if (n < 0) return;
    Reserve(n);
    count = n;
  }

  void Append(const T& value) {
    T copy = value;  // value may live inside this array
    if (count >= capacity)
      Reallocate(buffers_detail::GrowLength(std::int64_t{count} + 1, capacity, growBy));
    if (count < capacity) data[count++] = copy;
  }

  void RemoveAt(std::int32_t i) {
    if (i < 0 || i >= count) return;
    std::memmove(static_cast<void*>(data + i), data + i + 1,
                 sizeof(T) * static_cast<std::size_t>(count - i - 1));
    --count;
  }

  void Clear() noexcept { count = 0; }

  void Free() noexcept {
    buffers_detail::Release(data);
    data = nullptr;
    capacity = 0;
    count = 0;
  }

  void CopyFrom(const GrowArray& other) {
    if (this == &other) return;
    std::int32_t step = other.growBy > 0 ? other.growBy : 4;
    if (other.count > capacity) {
      // Our old entries are not wanted, so allocate afresh instead of
      // Reserve's copy; the old block survives a failed allocation.
      std::int32_t length = buffers_detail::BlockLength(other.count, step);
      T* block = static_cast<T*>(buffers_detail::Allocate(length, sizeof(T)));
      GrowArrayInit<T>::Fill(block, length);
      Free();
      data = block;
      capacity = length;
    }
    growBy = step;
    if (other.count > 0)
      std::memcpy(static_cast<void*>(data), other.data,
                  sizeof(T) * static_cast<std::size_t>(other.count));
    count = other.count;
  }

  T& operator[](std::int32_t i) { return data[i]; }
  const T& operator[](std::int32_t i) const { return data[i]; }
  T* begin() { return data; }
  T* end() { return data + count; }
  const T* begin() const { return data; }
  const T* end() const { return data + count; }

 private:
  void Reallocate(std::int32_t length) {
    T* block = static_cast<T*>(buffers_detail::Allocate(length, sizeof(T)));
    GrowArrayInit<T>::Fill(block, length);
    if (count > 0)
      std::memcpy(static_cast<void*>(block), data, sizeof(T) * static_cast<std::size_t>(count));
    buffers_detail::Release(data);
    data = block;
    capacity = length;
  }

  void Steal(GrowArray& other) noexcept {
    data = other.data;
    capacity = other.capacity;
    count = other.count;
    growBy = other.growBy;
    other.data = nullptr;
    other.capacity = 0;
    other.count = 0;
  }
};

// Growable array of object pointers. Owns nothing: the holder deletes the
// objects before clearing or freeing the array.
template <class T>
class PtrArray {
 public:
  T** items = nullptr;
  std::int32_t capacity = 0;
  std::int32_t count = 0;
  std::int32_t growBy = 16;

  PtrArray() = default;
  PtrArray(const PtrArray& other) { CopyFrom(other); }
  PtrArray(PtrArray&& other) noexcept { Steal(other); }
  PtrArray& operator=(const PtrArray& other) {
    CopyFrom(other);
    return *this;
  }
  PtrArray& operator=(PtrArray&& other) noexcept {
    if (this != &other) {
      Free();
      Steal(other);
    }
    return *this;
  }
  ~PtrArray() { Free(); }

  // Makes room for n pointers, in whole blocks.
  void Reserve(std::int32_t n) {
    if (n <= capacity) return;
    Reallocate(buffers_detail::BlockLength(n, growBy));
  }

  // Negative n is ignored; entries past the old count are uninitialised.
  void Resize(std::int32_t n) {
    if (n < 0) return;
    Reserve(n);
    count = n;
  }

  void Append(T* item) {
    if (count >= capacity)
      Reallocate(buffers_detail::GrowLength(std::int64_t{count} + 1, capacity, growBy));
    if (count < capacity) items[count++] = item;
  }

  void RemoveAt(std::int32_t i) {
    if (i < 0 || i >= count) return;
    std::memmove(static_cast<void*>(items + i), items + i + 1,
                 sizeof(T*) * static_cast<std::size_t>(count - i - 1));
    --count;
  }

  void Clear() noexcept { count = 0; }

  void Free() noexcept {
    buffers_detail::Release(items);
    items = nullptr;
    capacity = 0;
    count = 0;
  }

  void CopyFrom(const PtrArray& other) {
    if (this == &other) return;
    std::int32_t step = other.growBy > 0 ? other.growBy : 4;
    if (other.count > capacity) {
      std::int32_t length = buffers_detail::BlockLength(other.count, step);
      T** block = static_cast<T**>(buffers_detail::Allocate(length, sizeof(T*)));
      Free();
      items = block;
      capacity = length;
    }
    growBy = step;
    if (other.count > 0)
      std::memcpy(static_cast<void*>(items), other.items,
                  sizeof(T*) * static_cast<std::size_t>(other.count));
    count = other.count;
  }

  T*& operator[](std::int32_t i) { return items[i]; }
  T* operator[](std::int32_t i) const { return items[i]; }
  T** begin() { return items; }
  T** end() { return items + count; }
  T* const* begin() const { return items; }
  T* const* end() const { return items + count; }

 private:
  void Reallocate(std::int32_t length) {
    T** block = static_cast<T**>(buffers_detail::Allocate(length, sizeof(T*)));
    if (count > 0)
      std::memcpy(static_cast<void*>(block), items, sizeof(T*) * static_cast<std::size_t>(count));
    buffers_detail::Release(items);
    items = block;
    capacity = length;
  }

  void Steal(PtrArray& other) noexcept {
    items = other.items;
    capacity = other.capacity;
    count = other.count;
    growBy = other.growBy;
    other.items = nullptr;
    other.capacity = 0;
    other.count = 0;
  }
};

// 32-bit pixel surface: 4 bytes per pixel (blue, green, red, alpha or 0),
// rows word-aligned, in the order the owner draws them.
class DibBuffer {
 public:
  std::uint8_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;    // bytes per row
  std::uint8_t aligned = 0;   // 1 once Resize has laid out the rows
  std::int32_t capacity = 0;  // bytes allocated
  std::int32_t size = 0;      // stride * height

  DibBuffer() = default;
  DibBuffer(const DibBuffer&) = delete;
  DibBuffer& operator=(const DibBuffer&) = delete;
  DibBuffer(DibBuffer&& other) noexcept;
  DibBuffer& operator=(DibBuffer&& other) noexcept;
  ~DibBuffer();

  // Bytes per row for `width` pixels: width * 4 rounded to whole words.
  static std::int64_t StrideFor(std::int64_t width);

  // Lays out width x height pixels. The block only grows; a new block's
  // content is undefined. Rows are word-aligned whatever `wordAligned`
  // says. Negative sizes are ignored. On allocation failure the buffer is
  // left empty and std::bad_alloc propagates.
  void Resize(std::int32_t newWidth, std::int32_t newHeight, bool wordAligned = true);
  void Release() noexcept;
  // Turns the rows upside down.
  void FlipVertical();
};

// Reads until `count` bytes have arrived, the file ends or a read fails
// (interrupted reads are retried); the number of bytes read. Kept here rather
// than with the Qt-bound file helpers so that the readers of outside files
// can be built on their own.
std::int64_t ReadFdBytes(int fd, void* bytes, std::int64_t count);
// Writes all `count` bytes, retrying interrupted and partial writes; false
// when a write fails.
bool WriteFdBytes(int fd, const void* bytes, std::int64_t count);

}  // namespace vx

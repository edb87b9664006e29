/*
 * Holds one block of 32-bit pixels and the size it was made for. Create sets width_ and height_
 * only once the block exists and Close clears them with it, so a valid image_ has a positive size;
 * FlipRows and CopyPixels build their row arithmetic on that. Create may replace the block, so a
 * pointer from View() must be fetched again after a change of size or a Close.
 */
#include "shared/share_memory.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "platform/text.h"

namespace vx {

namespace {

// Counts the managers of this process; with the process id it names each one's mapping.
std::atomic<unsigned> managerCount{0};

// w x h x 4 bytes, or 0 when that does not fit a size_t (or a signed 64-bit offset).
std::size_t ImageBytes(int w, int h) {
  // Both sizes must be positive, which Create checks first. Two positive ints times 4 stay below
  // 2^64, so the product cannot wrap before it is compared; 1920 x 1080 gives 8294400.
  const auto bytes = static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h) * 4u;
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
  if (bytes > kMax || bytes > std::numeric_limits<std::size_t>::max()) return 0;
  return static_cast<std::size_t>(bytes);
}

}  // namespace

ShareMemoryManager::ShareMemoryManager()
    : name_(platform::Format("vxView_FullWndDIB_%d_%u", static_cast<int>(getpid()),
                             managerCount.fetch_add(1) + 1)) {}

ShareMemoryManager::~ShareMemoryManager() { Close(); }

platform::SharedImage* ShareMemoryManager::Create(int w, int h) {
  if (w <= 0 || h <= 0) return nullptr;
  // The caller gets the address of the member, which stays the same for every size; only the
  // pixels behind it move.
  if (image_.Valid() && w == width_ && h == height_) return &image_;
  Close();
  const std::size_t bytes = ImageBytes(w, h);
  if (bytes == 0 || !image_.Create(name_, bytes)) {
    Close();
    return nullptr;
  }
  width_ = w;
  height_ = h;
  // Sized here so that FlipRows normally needs no allocation.
  rowBuffer_.assign(static_cast<std::size_t>(w) * 4u, 0);
  return &image_;
}

void ShareMemoryManager::Close() {
  image_.Release();
  width_ = 0;
  height_ = 0;
}

void ShareMemoryManager::FlipRows() {
  if (!image_.Valid() || width_ <= 0 || height_ <= 0) return;
  const std::size_t row = static_cast<std::size_t>(width_) * 4u;
  // The block is exactly width x height x 4 bytes; checked again so that a flip never reaches
  // past it whatever happened to the sizes.
  if (image_.Size() / row < static_cast<std::size_t>(height_)) return;
  if (rowBuffer_.size() < row) rowBuffer_.assign(row, 0);
  std::uint8_t* base = image_.Data();
  // Stops at the middle: with 5 rows, 0 and 4 then 1 and 3 change places, and row 2 stays.
  for (int i = 0; i < height_ / 2; ++i) {
    std::uint8_t* top = base + static_cast<std::size_t>(i) * row;
    std::uint8_t* bottom = base + static_cast<std::size_t>(height_ - 1 - i) * row;
    std::memcpy(rowBuffer_.data(), top, row);
    std::memcpy(top, bottom, row);
    std::memcpy(bottom, rowBuffer_.data(), row);
  }
}

// The stride is compared in 64 bits because width * 4 could overflow an int. A negative stride is
// refused, and a longer one is allowed for padded rows.
bool ShareMemoryManager::CopyPixels(const void* pixels, int width, int height, int strideBytes) {
  if (!image_.Valid() || pixels == nullptr || width <= 0 || height <= 0 ||
      strideBytes < static_cast<std::int64_t>(width) * 4)
    return false;
  // An 800 x 600 source in a 1024 x 768 mapping fills 800 columns of 600 rows; the other pixels
  // keep what they held.
  const int columns = std::min(width, width_);
  const std::size_t targetRow = static_cast<std::size_t>(width_) * 4u;
  const int rows =
      static_cast<int>(std::min<std::size_t>(std::min(height, height_), image_.Size() / targetRow));
  if (columns <= 0 || rows <= 0) return false;
  const auto* source = static_cast<const std::uint8_t*>(pixels);
  // Copied row by row, since source and mapping may have different row lengths.
  for (int y = 0; y < rows; ++y)
    std::memcpy(image_.Data() + static_cast<std::size_t>(y) * targetRow,
                source + static_cast<std::size_t>(y) * static_cast<std::size_t>(strideBytes),
                static_cast<std::size_t>(columns) * 4u);
  return true;
}

platform::SharedImage* ShareMemoryManager::Mapping() { return image_.Valid() ? &image_ : nullptr; }

const platform::SharedImage* ShareMemoryManager::Mapping() const {
  return image_.Valid() ? &image_ : nullptr;
}

std::uint8_t* ShareMemoryManager::View() { return image_.Valid() ? image_.Data() : nullptr; }

const std::uint8_t* ShareMemoryManager::View() const {
  return image_.Valid() ? image_.Data() : nullptr;
}

}  // namespace vx

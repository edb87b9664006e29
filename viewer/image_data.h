// vxImageData: a growable pixel buffer whose rows are aligned to 4 bytes. The display buffers
// hold one 0x00RRGGBB word per pixel; the image view resamples into 32-bit values, so that
// unsigned 16-bit data keeps its range.
//
// Not thread-safe; owned by one view or image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx::lite {

template <class T>
class vxImageData {
 public:
  vxImageData() = default;
  vxImageData(const vxImageData&) = delete;
  vxImageData& operator=(const vxImageData&) = delete;

  // Returns at once when the size is unchanged and a buffer exists. Otherwise the buffer is
  // replaced by one of exactly stride x height bytes when it is too small (its contents are then
  // lost), else kept with its contents; the changed flag is set. Sizes below 0 count as 0.
  void Resize(std::int32_t width, std::int32_t height) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    if (width == width_ && height == height_ && pixels_) return;
    const std::size_t stride = StrideFor(width);
    const std::size_t size = stride * static_cast<std::size_t>(height);
    if (capacity_ < size || !pixels_) {
      pixels_.reset();
      capacity_ = 0;
      // One element more than needed keeps the pointer valid for an empty image.
      pixels_ = std::make_unique<T[]>(size / sizeof(T) + 1);
      capacity_ = size;
    }
    stride_ = stride;
    width_ = width;
    height_ = height;
    size_ = size;
    changed_ = true;
  }

  void Free() {
    pixels_.reset();
    width_ = height_ = 0;
    stride_ = capacity_ = size_ = 0;
  }

  // Sets every value of the current size (padding at row ends excluded).
  void Fill(T value) {
    for (std::int32_t y = 0; y < height_; ++y) {
      T* row = Row(y);
      for (std::int32_t x = 0; x < width_; ++x) row[x] = value;
    }
  }

  T* Row(std::int32_t y) {
    return reinterpret_cast<T*>(reinterpret_cast<std::uint8_t*>(pixels_.get()) + stride_ * y);
  }
  const T* Row(std::int32_t y) const {
    return reinterpret_cast<const T*>(reinterpret_cast<const std::uint8_t*>(pixels_.get()) +
                                      stride_ * y);
  }
  T* Data() { return pixels_.get(); }
  const T* Data() const { return pixels_.get(); }
  bool HasBuffer() const { return pixels_ != nullptr; }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::size_t Stride() const { return stride_; }
  std::size_t Capacity() const { return capacity_; }
  std::size_t SizeBytes() const { return size_; }
  bool Changed() const { return changed_; }
  void ClearChanged() { changed_ = false; }

  // ((width x bits per value + 31) / 32) x 4.
  static std::size_t StrideFor(std::int32_t width) {
    return (static_cast<std::size_t>(width) * sizeof(T) * 8 + 31) / 32 * 4;
  }

 private:
  std::unique_ptr<T[]> pixels_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::size_t stride_ = 0;
  bool changed_ = false;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace vx::lite

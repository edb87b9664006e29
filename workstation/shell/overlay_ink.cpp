#include "workstation/shell/overlay_ink.h"

#include <QImage>
#include <algorithm>
#include <cstring>

namespace vx::tridex {

void OverlayInk::Resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  columns_ = (width_ + kTile - 1) / kTile;
  rows_ = (height_ + kTile - 1) / kTile;
  inked_.assign(std::size_t(columns_) * rows_, 1);
}

void OverlayInk::ClearInked(QImage& image) {
  if (image.width() != width_ || image.height() != height_ || image.depth() != 32) return;
  for (const platform::Rect& r : Runs()) {
    const std::size_t bytes = std::size_t(r.right - r.left) * 4;
    for (int y = r.top; y < r.bottom; ++y)
      std::memset(image.scanLine(y) + std::size_t(r.left) * 4, 0, bytes);
  }
}

void OverlayInk::Scan(const QImage& image) {
  if (image.width() != width_ || image.height() != height_ || image.depth() != 32) return;
  std::fill(inked_.begin(), inked_.end(), 0);
  // Two pixels at a time; the OR of a tile row's alpha bytes is not 0 when any has ink.
  constexpr std::uint64_t kAlpha = 0xFF000000FF000000ull;
  const int fullColumns = width_ / kTile;
  for (int ty = 0; ty < rows_; ++ty) {
    std::uint8_t* marks = &inked_[std::size_t(ty) * columns_];
    const int y1 = std::min(height_, (ty + 1) * kTile);
    for (int y = ty * kTile; y < y1; ++y) {
      const uchar* line = image.constScanLine(y);
      for (int tx = 0; tx < fullColumns; ++tx) {
        if (marks[tx]) continue;
        std::uint64_t words[kTile / 2];
        std::memcpy(words, line + std::size_t(tx) * kTile * 4, sizeof words);
        std::uint64_t any = 0;
        for (const std::uint64_t word : words) any |= word;
        marks[tx] = (any & kAlpha) != 0;
      }
      if (fullColumns < columns_ && !marks[fullColumns]) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(line);
        std::uint32_t any = 0;
        for (int x = fullColumns * kTile; x < width_; ++x) any |= row[x];
        marks[fullColumns] = (any & 0xFF000000u) != 0;
      }
    }
  }
}

std::vector<platform::Rect> OverlayInk::Runs() const {
  std::vector<platform::Rect> runs;
  for (int ty = 0; ty < rows_; ++ty) {
    const std::uint8_t* marks = &inked_[std::size_t(ty) * columns_];
    for (int tx = 0; tx < columns_;) {
      if (!marks[tx]) {
        ++tx;
        continue;
      }
      const int first = tx;
      while (tx < columns_ && marks[tx]) ++tx;
      runs.push_back({first * kTile, ty * kTile, std::min(width_, tx * kTile),
                      std::min(height_, (ty + 1) * kTile)});
    }
  }
  return runs;
}

int OverlayInk::InkedTiles() const { return int(std::count(inked_.begin(), inked_.end(), 1)); }

}  // namespace vx::tridex

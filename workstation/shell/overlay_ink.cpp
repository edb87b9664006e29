/*
 * Keeps one mark per tile for the latest scan and for the scan before it, and turns these marks
 * into pixel rectangles. A frame runs in the order ClearInked, drawing, Scan, then the run
 * queries. ClearInked relies on the marks of the last scan, so ink drawn without a scan after it
 * may survive the next clear.
 */
#include "workstation/shell/overlay_ink.h"

#include <QImage>
#include <algorithm>
#include <cstring>

namespace vx::tridex {

void OverlayInk::Resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  // Rounded up, so a partial tile at the edge counts: 100 pixels give 163 / 64 = 2 columns.
  columns_ = (width_ + kTile - 1) / kTile;
  rows_ = (height_ + kTile - 1) / kTile;
  // The first scan after a resize moves these full marks into previous_, so the UploadRuns that
  // follows covers the whole image.
  inked_.assign(std::size_t(columns_) * rows_, 1);
  previous_ = inked_;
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
  // An image that does not match the grid is not read, and both sets of marks stay as they were.
  if (image.width() != width_ || image.height() != height_ || image.depth() != 32) return;
  previous_ = inked_;
  std::fill(inked_.begin(), inked_.end(), 0);
  // Two pixels at a time; the OR of a tile row's alpha bytes is not 0 when any has ink.
  constexpr std::uint64_t kAlpha = 0xFF000000FF000000ull;
  // Only whole tiles go through the block copy, which would run past the row in a partial one. At
  // width 100 that is one column; pixels 64 to 99 are read singly below.
  const int fullColumns = width_ / kTile;
  for (int ty = 0; ty < rows_; ++ty) {
    std::uint8_t* marks = &inked_[std::size_t(ty) * columns_];
    const int y1 = std::min(height_, (ty + 1) * kTile);
    for (int y = ty * kTile; y < y1; ++y) {
      const uchar* line = image.constScanLine(y);
      for (int tx = 0; tx < fullColumns; ++tx) {
        // Ink found in an earlier pixel row settles the tile.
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

std::vector<platform::Rect> OverlayInk::Runs() const { return RunsOf(inked_); }

std::vector<platform::Rect> OverlayInk::RunsWithNeighbours() const { return RunsOf(Grown()); }

std::vector<platform::Rect> OverlayInk::UploadRuns() const {
  std::vector<std::uint8_t> marks = Grown();
  if (previous_.size() == marks.size())
    for (std::size_t i = 0; i < marks.size(); ++i) marks[i] |= previous_[i];
  return RunsOf(marks);
}

// Marks go into a separate grid, so a tile marked here does not spread in its turn. A lone inner
// tile grows to nine, one in the corner of a larger grid to four.
std::vector<std::uint8_t> OverlayInk::Grown() const {
  std::vector<std::uint8_t> grown(inked_.size(), 0);
  for (int ty = 0; ty < rows_; ++ty)
    for (int tx = 0; tx < columns_; ++tx) {
      if (!inked_[std::size_t(ty) * columns_ + tx]) continue;
      for (int y = std::max(0, ty - 1); y <= std::min(rows_ - 1, ty + 1); ++y)
        for (int x = std::max(0, tx - 1); x <= std::min(columns_ - 1, tx + 1); ++x)
          grown[std::size_t(y) * columns_ + x] = 1;
    }
  return grown;
}

std::vector<platform::Rect> OverlayInk::RunsOf(const std::vector<std::uint8_t>& grid) const {
  std::vector<platform::Rect> runs;
  for (int ty = 0; ty < rows_; ++ty) {
    const std::uint8_t* marks = &grid[std::size_t(ty) * columns_];
    for (int tx = 0; tx < columns_;) {
      if (!marks[tx]) {
        ++tx;
        continue;
      }
      // With width 230 and marks 0 1 1 0, first is 1 and tx stops at 3, giving a run from x 64 to
      // 192.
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

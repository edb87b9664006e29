// Scan-line fills on byte masks.
#include "shared/mask_fill.h"

#include <cstddef>
#include <cstring>

namespace vx {

namespace {

std::uint64_t Span(std::int32_t row, std::int32_t column) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(row)) << 32 |
         static_cast<std::uint32_t>(column);
}

std::int32_t RowOf(std::uint64_t span) { return static_cast<std::int32_t>(span >> 32); }
std::int32_t ColumnOf(std::uint64_t span) { return static_cast<std::int32_t>(span & 0xFFFFFFFFu); }

std::uint8_t* Row(std::uint8_t* data, std::int32_t width, std::int32_t row) {
  return data + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
}

// Fills the run of target cells through `column` of the popped row; false when the cell was
// already filled through another span. start and end receive the run's first and last column.
bool FillRun(std::uint8_t* line, std::int32_t width, std::int32_t column, std::uint8_t target,
             std::uint8_t fill, std::int32_t& start, std::int32_t& end) {
  if (line[column] != target) return false;
  start = column;
  while (start > 0 && line[start - 1] == target) --start;
  end = column;
  while (end + 1 < width && line[end + 1] == target) ++end;
  std::memset(line + start, fill, static_cast<std::size_t>(end - start + 1));
  return true;
}

// Pops spans until none is pending, filling each one's run and pushing one cell of every run of
// target cells beside it in the rows above and below: the run's first cell, or its last when
// `pushRunEnd`.
void FillPendingSpans(GrowArray<std::uint64_t>& stack, std::uint8_t* data, std::int32_t width,
                      std::int32_t height, std::uint8_t target, std::uint8_t fill,
                      bool pushRunEnd) {
  while (stack.count > 0) {
    const std::uint64_t span = stack[--stack.count];
    const std::int32_t row = RowOf(span);
    std::int32_t start = 0, end = -1;
    if (!FillRun(Row(data, width, row), width, ColumnOf(span), target, fill, start, end)) continue;
    for (const std::int32_t next : {row - 1, row + 1}) {
      if (next < 0 || next >= height) continue;
      const std::uint8_t* line = Row(data, width, next);
      for (std::int32_t c = start; c <= end; ++c) {
        if (line[c] != target) continue;
        const bool edge =
            pushRunEnd ? c == end || line[c + 1] != target : c == start || line[c - 1] != target;
        if (edge) stack.Append(Span(next, c));
      }
    }
  }
}

}  // namespace

void MaskFloodFill::Fill(std::int32_t x, std::int32_t y) {
  stack.Clear();
  if (data == nullptr || width <= 0 || height <= 0) return;
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  targetValue = Row(data, width, y)[x];
  // Filled cells must stop matching, or the fill would never end.
  if (targetValue == fillValue) return;
  stack.Append(Span(y, x));
  FillPendingSpans(stack, data, width, height, targetValue, fillValue, false);
}

MaskRegionFill::MaskRegionFill() { stack.Reserve(kReservedSpans); }

void MaskRegionFill::FillFirstRegion() {
  stack.Clear();
  if (data == nullptr || width <= 0 || height <= 0 || fillValue == targetValue) return;
  const std::size_t cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const void* first = std::memchr(data, targetValue, cells);
  if (first == nullptr) return;
  const auto index = static_cast<std::size_t>(static_cast<const std::uint8_t*>(first) - data);
  stack.Append(Span(static_cast<std::int32_t>(index / static_cast<std::size_t>(width)),
                    static_cast<std::int32_t>(index % static_cast<std::size_t>(width))));
  FillPendingSpans(stack, data, width, height, targetValue, fillValue, true);
}

}  // namespace vx

// The body phantom of the extraction tests: an ellipse of soft tissue (40) in air (-1000) over
// 20 slices, the last four with an ellipse too small to count, written as a raw 16-bit data file;
// and the extraction rule computed plainly on the CPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vx::tridex::phantom {

constexpr int kW = 64;
constexpr int kH = 56;
constexpr int kSlices = 20;
constexpr int kLargeSlices = 16;  // slices 16.. hold an ellipse too small to count

// Volume value of the phantom at (x, y) of slice s: tissue 40 inside the ellipse, air -1000.
inline int PhantomValue(int x, int y, int s) {
  const double cx = 31.5, cy = 27.0;
  const double a = s < kLargeSlices ? 22.0 + s % 3 : 3.5;
  const double b = s < kLargeSlices ? 16.0 : 3.0;
  const double dx = (x - cx) / a, dy = (y - cy) / b;
  return dx * dx + dy * dy <= 1.0 ? 40 : -1000;
}

// Raw samples as stored: value = raw * slope + intercept.
inline std::vector<std::int32_t> RawSlice(int s, int intercept) {
  std::vector<std::int32_t> raw(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) raw[y * kW + x] = PhantomValue(x, y, s) - intercept;
  return raw;
}

inline void WritePhantom(const std::string& path, int intercept, std::size_t keepBytes = SIZE_MAX) {
  std::string bytes;
  for (int s = 0; s < kSlices; ++s)
    for (std::int32_t v : RawSlice(s, intercept)) {
      const std::uint16_t u = std::uint16_t(v);
      bytes.push_back(char(u & 0xFF));
      bytes.push_back(char(u >> 8));
    }
  if (keepBytes < bytes.size()) bytes.resize(keepBytes);
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The rule computed plainly: smoothing with the border kept, the range, the pixels of a region
// with a 4-neighbour outside it as its contour; a contour of 80 points or fewer counts for nothing.
inline bool ReferenceLabels(const std::vector<std::int32_t>& raw, int low, int high,
                            std::vector<std::uint8_t>& labels) {
  std::vector<std::int32_t> sm = raw;
  for (int y = 1; y < kH - 1; ++y)
    for (int x = 1; x < kW - 1; ++x) {
      int sum = 0;
      const int k[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) sum += k[j + 1][i + 1] * raw[(y + j) * kW + x + i];
      sm[y * kW + x] = sum / 16;
    }
  auto in = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= kW || y >= kH) return false;
    return sm[y * kW + x] >= low && sm[y * kW + x] <= high;
  };
  labels.assign(kW * kH, 3);
  int ring = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (!in(x, y)) continue;
      const bool edge = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
      labels[y * kW + x] = edge ? 1 : 4;
      ring += edge;
    }
  return ring > 80;
}

}  // namespace vx::tridex::phantom

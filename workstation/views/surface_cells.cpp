#include "workstation/views/surface_cells.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>

namespace vx::tridex {
namespace {

// The voxels the filter of grid points i and i + 1 reads along one axis of n voxels: grid point i
// sits at voxel position i n / (n - 1) - 0.5, read from floor(position) and the voxel after it.
// Voxels outside 0 .. n - 1 are the border (0).
struct AxisSupport {
  std::vector<int> low, high;  // clamped voxel range per cell
  std::vector<bool> border;    // the range reaches past the volume
};

AxisSupport SupportOf(int n) {
  AxisSupport s;
  const int cells = n - 1;
  s.low.resize(std::size_t(cells));
  s.high.resize(std::size_t(cells));
  s.border.resize(std::size_t(cells));
  auto first = [n](int i) { return int(std::floor(double(i) * double(n) / double(n - 1) - 0.5)); };
  for (int i = 0; i < cells; ++i) {
    const int lo = first(i), hi = first(i + 1) + 1;
    s.low[std::size_t(i)] = std::max(lo, 0);
    s.high[std::size_t(i)] = std::min(hi, n - 1);
    s.border[std::size_t(i)] = lo < 0 || hi > n - 1;
  }
  return s;
}

// dst[i] |= src[i], eight bytes at a time (byte loops are not vectorised at this optimisation
// level: byte pointers may alias anything).
void OrInto(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, dst + i, 8);
    std::memcpy(&b, src + i, 8);
    a |= b;
    std::memcpy(dst + i, &a, 8);
  }
  for (; i < n; ++i) dst[i] |= src[i];
}

// Each voxel gets two bits: 1 when it lies below the level, 2 when at or above it. A cell is on
// the surface when the OR of the bits over the voxels its corners read is 3, and the OR over a
// box is the OR over its x, y and z ranges taken one after the other: byte work that the
// compiler turns into wide instructions.
class Search {
 public:
  Search(const std::uint16_t* samples, int w, int h, int n, float level)
      : samples_(samples),
        w_(w),
        h_(h),
        n_(n),
        x_(SupportOf(w)),
        y_(SupportOf(h)),
        z_(SupportOf(n)) {
    // s / 65535 < level, in stored units; half a unit of slack either way keeps the rounding of
    // the comparison on the GPU inside the listed set.
    const double threshold = double(level) * 65535.0;
    belowMax_ = std::ceil(threshold + 0.5) - 1.0;  // s <= belowMax: s < threshold + 0.5
    aboveMin_ = std::ceil(threshold - 0.5);        // s >= aboveMin: s >= threshold - 0.5
    // The border (0) is read by the cells at the volume's faces.
    border_ = std::uint8_t((0.0 <= belowMax_ ? 1 : 0) | (0.0 >= aboveMin_ ? 2 : 0));
    // The cells inside: runs of equal window offset and width. The cells at the faces (the
    // border) are done one by one.
    for (int i = 0; i < w - 1; ++i) {
      const std::size_t k = std::size_t(i);
      if (x_.border[k]) {
        edgeCells_.push_back(i);
        continue;
      }
      const int offset = x_.low[k] - i, width = x_.high[k] - x_.low[k] + 1;
      if (!runs_.empty() && runs_.back().last == i && runs_.back().offset == offset &&
          runs_.back().width == width) {
        runs_.back().last = i + 1;
      } else {
        runs_.push_back({i, i + 1, offset, width});
      }
    }
  }

  void Run(int k0, int k1, std::vector<Point3>& out) const {
    const float dx = 1.0f / float(w_ - 1), dy = 1.0f / float(h_ - 1), dz = 1.0f / float(n_ - 1);
    const std::size_t cw = std::size_t(w_ - 1), ch = std::size_t(h_ - 1), area = cw * ch;
    // The slices the current cell layer reads, oldest first (at most four).
    std::deque<std::pair<int, std::vector<std::uint8_t>>> cache;
    std::vector<std::uint8_t> cell(area), row(cw * std::size_t(h_));
    for (int k = k0; k < k1; ++k) {
      const int z0 = z_.low[std::size_t(k)], z1 = z_.high[std::size_t(k)];
      while (!cache.empty() && cache.front().first < z0) cache.pop_front();
      for (int z = cache.empty() ? z0 : cache.back().first + 1; z <= z1; ++z) {
        cache.emplace_back(z, std::vector<std::uint8_t>(area));
        SliceBits(z, row, cache.back().second);
      }
      const std::uint8_t extra = z_.border[std::size_t(k)] ? border_ : 0;
      std::fill(cell.begin(), cell.end(), extra);
      for (const auto& [z, bits] : cache) OrInto(cell.data(), bits.data(), area);
      for (std::size_t j = 0; j < ch; ++j) {
        const std::uint8_t* c = &cell[j * cw];
        std::size_t i = 0;
        // Eight cells at a time: a byte holds 3 only where both of its low bits are set.
        for (; i + 8 <= cw; i += 8) {
          std::uint64_t word;
          std::memcpy(&word, c + i, 8);
          if ((word & (word >> 1) & 0x0101010101010101ull) == 0) continue;
          for (std::size_t e = i; e < i + 8; ++e)
            if (c[e] == 3) out.push_back({float(e) * dx, float(j) * dy, float(k) * dz});
        }
        for (; i < cw; ++i)
          if (c[i] == 3) out.push_back({float(i) * dx, float(j) * dy, float(k) * dz});
      }
    }
  }

 private:
  // The OR of the bits over each cell's x and y supports in slice z: (w - 1) x (h - 1) bytes.
  // `row` is scratch of (w - 1) x h bytes.
  void SliceBits(int z, std::vector<std::uint8_t>& row, std::vector<std::uint8_t>& out) const {
    const std::size_t cw = std::size_t(w_ - 1);
    const std::uint16_t* slice = samples_ + std::size_t(z) * w_ * h_;
    std::vector<std::uint8_t> voxel(static_cast<std::size_t>(w_));
    const int belowMax = int(std::clamp(belowMax_, -1.0, 65535.0));
    const int aboveMin = int(std::clamp(aboveMin_, 0.0, 65536.0));
    for (int y = 0; y < h_; ++y) {
      const std::uint16_t* line = slice + std::size_t(y) * w_;
      std::uint8_t* v = voxel.data();
      for (int x = 0; x < w_; ++x)
        v[x] =
            std::uint8_t((int(line[x]) <= belowMax ? 1 : 0) | (int(line[x]) >= aboveMin ? 2 : 0));
      std::uint8_t* r = &row[std::size_t(y) * cw];
      // Runs of cells whose windows have the same offset and width are plain shifted ORs.
      for (const XRun& run : runs_) {
        const std::uint8_t* from = v + run.first + run.offset;
        std::uint8_t* to = r + run.first;
        const int count = run.last - run.first;
        if (run.width == 3) {
          int i = 0;
          for (; i + 8 <= count; i += 8) {
            std::uint64_t a, b, c;
            std::memcpy(&a, from + i, 8);
            std::memcpy(&b, from + i + 1, 8);
            std::memcpy(&c, from + i + 2, 8);
            a |= b | c;
            std::memcpy(to + i, &a, 8);
          }
          for (; i < count; ++i) to[i] = from[i] | from[i + 1] | from[i + 2];
        } else {
          for (int i = 0; i < count; ++i) {
            std::uint8_t b = 0;
            for (int d = 0; d < run.width; ++d) b |= from[i + d];
            to[i] = b;
          }
        }
      }
      for (const int i : edgeCells_) {
        std::uint8_t b = x_.border[std::size_t(i)] ? border_ : 0;
        for (int x = x_.low[std::size_t(i)]; x <= x_.high[std::size_t(i)]; ++x)
          b |= v[std::size_t(x)];
        r[i] = b;
      }
    }
    for (std::size_t j = 0; j + 1 < std::size_t(h_); ++j) {
      std::uint8_t* o = &out[j * cw];
      std::fill_n(o, cw, y_.border[j] ? border_ : std::uint8_t(0));
      for (int y = y_.low[j]; y <= y_.high[j]; ++y) OrInto(o, &row[std::size_t(y) * cw], cw);
    }
  }

  const std::uint16_t* samples_;
  int w_, h_, n_;
  AxisSupport x_, y_, z_;
  double belowMax_ = 0.0, aboveMin_ = 0.0;
  std::uint8_t border_ = 0;
  struct XRun {
    int first, last;  // cells first .. last - 1
    int offset;       // window start - cell index
    int width;        // voxels in the window
  };
  std::vector<XRun> runs_;
  std::vector<int> edgeCells_;
};

}  // namespace

SurfaceCellsResult FindSurfaceCells(const std::uint16_t* samples, int width, int height, int slices,
                                    float level, int threads) {
  SurfaceCellsResult result;
  if (!samples || width < 2 || height < 2 || slices < 2) return result;
  const Search search(samples, width, height, slices, level);
  const int cells = slices - 1;
  const int workers = std::clamp(threads, 1, cells);
  result.chunks.resize(std::size_t(workers));
  if (workers == 1) {
    search.Run(0, cells, result.chunks[0]);
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < workers; ++t) {
      const int k0 = int(std::int64_t(cells) * t / workers);
      const int k1 = int(std::int64_t(cells) * (t + 1) / workers);
      pool.emplace_back(
          [&search, &result, t, k0, k1] { search.Run(k0, k1, result.chunks[std::size_t(t)]); });
    }
    for (std::thread& t : pool) t.join();
  }
  for (const std::vector<Point3>& c : result.chunks) result.count += std::int64_t(c.size());
  return result;
}

bool IsSurfaceCellSlow(const std::uint16_t* samples, int width, int height, int slices, float level,
                       int i, int j, int k) {
  const int n[3] = {width, height, slices};
  const int cell[3] = {i, j, k};
  int lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    // The filter of grid points c and c + 1 reads voxels floor(p_c) .. floor(p_(c+1)) + 1.
    const double p0 = double(cell[a]) * n[a] / (n[a] - 1) - 0.5;
    const double p1 = double(cell[a] + 1) * n[a] / (n[a] - 1) - 0.5;
    lo[a] = int(std::floor(p0));
    hi[a] = int(std::floor(p1)) + 1;
  }
  double low = 65536.0, high = -1.0;
  for (int z = lo[2]; z <= hi[2]; ++z)
    for (int y = lo[1]; y <= hi[1]; ++y)
      for (int x = lo[0]; x <= hi[0]; ++x) {
        const bool inside = x >= 0 && y >= 0 && z >= 0 && x < width && y < height && z < slices;
        const double v =
            inside ? double(samples[(std::size_t(z) * height + std::size_t(y)) * width + x]) : 0.0;
        low = std::min(low, v);
        high = std::max(high, v);
      }
  const double threshold = double(level) * 65535.0;
  return low < threshold + 0.5 && high >= threshold - 0.5;
}

}  // namespace vx::tridex

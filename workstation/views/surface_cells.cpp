#include "workstation/views/surface_cells.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "workstation/gpu/core_work.h"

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

// Where grid point i of an axis of n voxels reads the stored samples: the filter's first voxel
// and the weight of the one after it (grid point i sits at voxel position i n / (n - 1) - 0.5).
struct AxisFilter {
  std::vector<int> first;
  std::vector<float> weight;
};

AxisFilter FilterOf(int n) {
  AxisFilter f;
  f.first.resize(std::size_t(n));
  f.weight.resize(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    const double p = double(i) * double(n) / double(n - 1) - 0.5, low = std::floor(p);
    f.first[std::size_t(i)] = int(low);
    f.weight[std::size_t(i)] = float(p - low);
  }
  return f;
}

// The corner order and edges of the published tables (the program's kCornerSteps and
// kEdgeCorners).
constexpr int kCornerStep[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
constexpr int kEdgeCorner[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// One worker's triangles: the samples of the grid points as the program's filter reads them
// (0 .. 1, remembered for the four grid slices a cell layer and its gradients reach), and the
// marching cubes of each listed cell. It also carries the search's own per-worker buffers, so
// that all of a worker's scratch is kept for the next search.
class Triangulator {
 public:
  // The search's buffers: the cell layer's bits, the rows of a slice, a line of voxel bits and
  // slices of bits.
  std::vector<std::uint8_t> cell, row, voxel;
  std::vector<std::vector<std::uint8_t>> slices;

  // Ready for a volume and level; the scratch of an earlier use is kept where it is big enough.
  void Prepare(const std::uint16_t* samples, int w, int h, int n, float level) {
    samples_ = samples;
    w_ = w;
    h_ = h;
    n_ = n;
    level_ = level;
    x_ = FilterOf(w);
    y_ = FilterOf(h);
    z_ = FilterOf(n);
    const float step[3] = {1.0f / float(w - 1), 1.0f / float(h - 1), 1.0f / float(n - 1)};
    const float perUnit[3] = {float(w - 1), float(h - 1), float(n - 1)};
    std::copy_n(step, 3, step_);
    std::copy_n(perUnit, 3, perUnit_);
    const std::size_t area = std::size_t(w) * std::size_t(h);
    samplesMemo_.resize(area * 4);
    rowsReady_.resize(std::size_t(h) * 4);
    edges_.resize(area);
    keys_.clear();
    made_.vertices.clear();
    made_.indices.clear();
    std::fill_n(tags_, 4, INT32_MIN);
  }

  // The triangles made since Prepare, as vectors of their own size (the scratch keeps its room).
  SurfaceTriangles Made() const {
    return {{made_.vertices.begin(), made_.vertices.end()},
            {made_.indices.begin(), made_.indices.end()}};
  }

  // The scratch of a worker is kept for the next search: fresh pages cost more than the work.
  static std::unique_ptr<Triangulator> Take() {
    const std::lock_guard lock(poolMutex_);
    if (pool_.empty()) return std::make_unique<Triangulator>();
    std::unique_ptr<Triangulator> t = std::move(pool_.back());
    pool_.pop_back();
    return t;
  }
  static void GiveBack(std::unique_ptr<Triangulator> t) {
    const std::lock_guard lock(poolMutex_);
    if (pool_.size() < std::max(1u, std::thread::hardware_concurrency()))
      pool_.push_back(std::move(t));
  }

  // Readies the grid slices layer k reads: k - 1 .. k + 2. A slice's rows are cleared when first
  // read, as the surface passes through few of them.
  void BeginLayer(int k) {
    for (int z = k - 1; z <= k + 2; ++z) {
      const std::size_t s = std::size_t(z & 3);
      if (tags_[s] == z) continue;
      tags_[s] = z;
      for (std::size_t j = 0; j < std::size_t(h_); ++j) rowsReady_[j * 4 + s] = 0;
    }
  }

  // The triangles of cell (i, j, k) into `out`. A vertex on a grid edge that a cell before it
  // in this worker already made is used again, so each edge's vertex is made once.
  void Cell(int i, int j, int k) {
    SurfaceTriangles& out = made_;
    float v[8];
    int cubeCase = 0;
    for (int c = 0; c < 8; ++c) {
      v[c] = Grid(i + kCornerStep[c][0], j + kCornerStep[c][1], k + kCornerStep[c][2]);
      if (v[c] < level_) cubeCase |= 1 << c;
    }
    if (cubeCase == 0 || cubeCase == 255) return;
    const std::int8_t* row = kMarchingCubesTriangleTable[cubeCase];
    for (int t = 0; t < 15 && row[t] >= 0; ++t) {
      const int e = row[t];
      int a = kEdgeCorner[e][0], b = kEdgeCorner[e][1];
      // Along the axis, from the lower grid point to the upper one.
      const int axis = kCornerStep[a][0] != kCornerStep[b][0]   ? 0
                       : kCornerStep[a][1] != kCornerStep[b][1] ? 1
                                                                : 2;
      if (kCornerStep[a][axis] > kCornerStep[b][axis]) std::swap(a, b);
      const int g[3] = {i + kCornerStep[a][0], j + kCornerStep[a][1], k + kCornerStep[a][2]};
      const std::size_t at = std::size_t(g[1]) * std::size_t(w_) + std::size_t(g[0]);
      std::uint32_t& slot = axis == 2 ? edges_[at].z : edges_[at].xy[axis][g[2] & 1];
      const std::uint64_t key =
          ((std::uint64_t(g[2]) * std::uint64_t(h_) + std::uint64_t(g[1])) * std::uint64_t(w_) +
           std::uint64_t(g[0])) *
              3 +
          std::uint64_t(axis);
      if (slot < keys_.size() && keys_[slot] == key) {
        out.indices.push_back(slot);
        continue;
      }
      slot = std::uint32_t(out.vertices.size());
      keys_.push_back(key);
      out.indices.push_back(slot);
      out.vertices.push_back(EdgeVertex(g, axis, v[a], v[b]));
    }
  }

 private:
  // Central differences of the samples at grid point g, over two grid steps.
  void Gradient(const int* g, float* out) {
    out[0] = Grid(g[0] + 1, g[1], g[2]) - Grid(g[0] - 1, g[1], g[2]);
    out[1] = Grid(g[0], g[1] + 1, g[2]) - Grid(g[0], g[1] - 1, g[2]);
    out[2] = Grid(g[0], g[1], g[2] + 1) - Grid(g[0], g[1], g[2] - 1);
  }

  // The vertex on the edge from grid point g one step along `axis`, whose ends hold va and vb:
  // where the samples cross the level, with the gradients of the ends mixed there.
  SurfaceVertex EdgeVertex(const int* g, int axis, float va, float vb) {
    const float f =
        std::fabs(vb - va) > 1.0e-6f ? std::clamp((level_ - va) / (vb - va), 0.0f, 1.0f) : 0.5f;
    int h[3] = {g[0], g[1], g[2]};
    ++h[axis];
    float ga[3], gb[3];
    Gradient(g, ga);
    Gradient(h, gb);
    SurfaceVertex vertex;
    for (int c = 0; c < 3; ++c) {
      const float pa = float(g[c]) * step_[c], pb = float(h[c]) * step_[c];
      vertex.position[c] = pa + (pb - pa) * f;
      // Outward (towards lower values) is minus the gradient.
      vertex.normal[c] = -((ga[c] + (gb[c] - ga[c]) * f) * perUnit_[c]);
    }
    return vertex;
  }

  // The sample of grid point (i, j, k); the grid points around the grid read only the border.
  float Grid(int i, int j, int k) {
    if (i < 0 || j < 0 || k < 0 || i >= w_ || j >= h_ || k >= n_) return 0.0f;
    const std::size_t s = std::size_t(k & 3);
    float* row = &samplesMemo_[std::size_t(j) * std::size_t(w_) * 4];
    if (!rowsReady_[std::size_t(j) * 4 + s]) {
      rowsReady_[std::size_t(j) * 4 + s] = 1;
      for (std::size_t x = 0; x < std::size_t(w_); ++x) row[x * 4 + s] = -1.0f;  // not filtered
    }
    float& memo = row[std::size_t(i) * 4 + s];
    if (memo < 0.0f) memo = Filter(i, j, k);
    return memo;
  }

  float Filter(int i, int j, int k) const {
    const int x = x_.first[std::size_t(i)], y = y_.first[std::size_t(j)],
              z = z_.first[std::size_t(k)];
    const float fx = x_.weight[std::size_t(i)], fy = y_.weight[std::size_t(j)],
                fz = z_.weight[std::size_t(k)];
    const std::size_t row = std::size_t(w_), slice = row * std::size_t(h_);
    float s[8];  // (dz, dy, dx) with dx fastest
    if (x >= 0 && y >= 0 && z >= 0 && x + 1 < w_ && y + 1 < h_ && z + 1 < n_) {
      const std::uint16_t* p =
          samples_ + std::size_t(z) * slice + std::size_t(y) * row + std::size_t(x);
      s[0] = p[0], s[1] = p[1], s[2] = p[row], s[3] = p[row + 1];
      p += slice;
      s[4] = p[0], s[5] = p[1], s[6] = p[row], s[7] = p[row + 1];
    } else {
      // At the faces the filter reads the border (0) past the volume.
      for (int c = 0; c < 8; ++c) {
        const int xx = x + (c & 1), yy = y + ((c >> 1) & 1), zz = z + (c >> 2);
        const bool in = xx >= 0 && yy >= 0 && zz >= 0 && xx < w_ && yy < h_ && zz < n_;
        s[c] =
            in ? float(samples_[std::size_t(zz) * slice + std::size_t(yy) * row + std::size_t(xx)])
               : 0.0f;
      }
    }
    const float r0 = s[0] + (s[1] - s[0]) * fx, r1 = s[2] + (s[3] - s[2]) * fx;
    const float r2 = s[4] + (s[5] - s[4]) * fx, r3 = s[6] + (s[7] - s[6]) * fx;
    const float p0 = r0 + (r1 - r0) * fy, p1 = r2 + (r3 - r2) * fy;
    return (p0 + (p1 - p0) * fz) * (1.0f / 65535.0f);
  }

  const std::uint16_t* samples_ = nullptr;
  int w_ = 0, h_ = 0, n_ = 0;
  float level_ = 0.0f;
  AxisFilter x_, y_, z_;
  float step_[3] = {}, perUnit_[3] = {};
  // The samples of the four grid slices by grid point, the slices side by side (slice k at
  // k & 3), so that a cell and its neighbours read few cache lines; per row and slice whether the
  // row is ready.
  std::vector<float> samplesMemo_;
  std::vector<std::uint8_t> rowsReady_;
  // The vertex made on each x and y edge of the two grid slices of the current layer (by the
  // slice's parity) and on each z edge between them, by grid point; an entry counts only when the
  // vertex's key names that edge, so nothing is cleared between layers.
  struct PointEdges {
    std::uint32_t xy[2][2];  // [axis][slice parity]
    std::uint32_t z;
  };
  std::vector<PointEdges> edges_;
  std::vector<std::uint64_t> keys_;
  SurfaceTriangles made_;
  int tags_[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};

  static inline std::mutex poolMutex_;
  static inline std::vector<std::unique_ptr<Triangulator>> pool_;
};

// dst[i] |= src[i], eight bytes at a time (byte loops are not vectorised at this optimisation
// level: byte pointers may alias anything).
void OrInto(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(a, b));
  }
#endif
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
        level_(level),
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

  // The listed cells of layers k0 .. k1 - 1 into `out` and counted in `listed`; with
  // `triangles`, their triangles instead of the list.
  void Run(int k0, int k1, std::vector<Point3>& out, std::int64_t& listed,
           SurfaceTriangles* triangles) const {
    std::unique_ptr<Triangulator> worker = Triangulator::Take();
    Triangulator* mc = triangles ? worker.get() : nullptr;
    if (mc) mc->Prepare(samples_, w_, h_, n_, level_);
    const float dx = 1.0f / float(w_ - 1), dy = 1.0f / float(h_ - 1), dz = 1.0f / float(n_ - 1);
    const std::size_t cw = std::size_t(w_ - 1), ch = std::size_t(h_ - 1), area = cw * ch;
    // The slices the current cell layer reads, oldest first (at most four).
    std::deque<std::pair<int, std::vector<std::uint8_t>>> cache;
    std::vector<std::vector<std::uint8_t>>& spare = worker->slices;  // for reuse
    std::vector<std::uint8_t>& cell = worker->cell;
    std::vector<std::uint8_t>& row = worker->row;
    cell.resize(area);
    row.resize(cw * std::size_t(h_));
    worker->voxel.resize(std::size_t(w_));
    for (int k = k0; k < k1; ++k) {
      const int z0 = z_.low[std::size_t(k)], z1 = z_.high[std::size_t(k)];
      while (!cache.empty() && cache.front().first < z0) {
        spare.push_back(std::move(cache.front().second));
        cache.pop_front();
      }
      for (int z = cache.empty() ? z0 : cache.back().first + 1; z <= z1; ++z) {
        std::vector<std::uint8_t> bits;
        if (!spare.empty()) {
          bits = std::move(spare.back());
          spare.pop_back();
        }
        bits.resize(area);
        cache.emplace_back(z, std::move(bits));
        SliceBits(z, row, worker->voxel, cache.back().second);
      }
      const std::uint8_t extra = z_.border[std::size_t(k)] ? border_ : 0;
      std::fill(cell.begin(), cell.end(), extra);
      for (const auto& [z, bits] : cache) OrInto(cell.data(), bits.data(), area);
      if (mc) mc->BeginLayer(k);
      auto list = [&](std::size_t i, std::size_t j) {
        ++listed;
        if (mc)
          mc->Cell(int(i), int(j), k);
        else
          out.push_back({float(i) * dx, float(j) * dy, float(k) * dz});
      };
      for (std::size_t j = 0; j < ch; ++j) {
        const std::uint8_t* c = &cell[j * cw];
        std::size_t i = 0;
        // Eight cells at a time: a byte holds 3 only where both of its low bits are set.
        for (; i + 8 <= cw; i += 8) {
          std::uint64_t word;
          std::memcpy(&word, c + i, 8);
          if ((word & (word >> 1) & 0x0101010101010101ull) == 0) continue;
          for (std::size_t e = i; e < i + 8; ++e)
            if (c[e] == 3) list(e, j);
        }
        for (; i < cw; ++i)
          if (c[i] == 3) list(i, j);
      }
    }
    if (mc) *triangles = mc->Made();
    for (auto& [z, bits] : cache) spare.push_back(std::move(bits));
    Triangulator::GiveBack(std::move(worker));
  }

 private:
  // The OR of the bits over each cell's x and y supports in slice z: (w - 1) x (h - 1) bytes.
  // `row` is scratch of (w - 1) x h bytes, `voxel` of w.
  void SliceBits(int z, std::vector<std::uint8_t>& row, std::vector<std::uint8_t>& voxel,
                 std::vector<std::uint8_t>& out) const {
    const std::size_t cw = std::size_t(w_ - 1);
    const std::uint16_t* slice = samples_ + std::size_t(z) * w_ * h_;
    const int belowMax = int(std::clamp(belowMax_, -1.0, 65535.0));
    const int aboveMin = int(std::clamp(aboveMin_, 0.0, 65536.0));
    for (int y = 0; y < h_; ++y) {
      const std::uint16_t* line = slice + std::size_t(y) * w_;
      std::uint8_t* v = voxel.data();
      int x = 0;
#if defined(__SSE2__)
      // Sixteen voxels at a time where both thresholds lie inside the 16-bit range; unsigned
      // comparisons as signed ones of the values less 32768.
      if (belowMax >= 0 && belowMax < 65535 && aboveMin > 0 && aboveMin <= 65535) {
        const __m128i bias = _mm_set1_epi16(std::int16_t(-32768));
        const __m128i belowLimit = _mm_set1_epi16(std::int16_t(belowMax + 1 - 32768));
        const __m128i aboveLimit = _mm_set1_epi16(std::int16_t(aboveMin - 1 - 32768));
        const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2);
        auto bits = [&](const std::uint16_t* from) {
          const __m128i s =
              _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), bias);
          return _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(belowLimit, s), one),
                              _mm_and_si128(_mm_cmpgt_epi16(s, aboveLimit), two));
        };
        for (; x + 16 <= w_; x += 16)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x),
                           _mm_packus_epi16(bits(line + x), bits(line + x + 8)));
      }
#endif
      for (; x < w_; ++x)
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
#if defined(__SSE2__)
          for (; i + 16 <= count; i += 16) {
            auto at = [&](int d) {
              return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + d));
            };
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_or_si128(at(0), _mm_or_si128(at(1), at(2))));
          }
#endif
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
  float level_;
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
                                    float level, int threads, bool withTriangles) {
  SurfaceCellsResult result;
  if (!samples || width < 2 || height < 2 || slices < 2) return result;
  const Search search(samples, width, height, slices, level);
  const int cells = slices - 1;
  const int workers = std::clamp(threads, 1, cells);
  // The triangles take the place of the list.
  if (withTriangles)
    result.triangles.resize(std::size_t(workers));
  else
    result.chunks.resize(std::size_t(workers));
  std::vector<Point3> none;
  std::vector<std::int64_t> listed(std::size_t(workers), 0);
  auto run = [&](int t, int k0, int k1) {
    search.Run(k0, k1, withTriangles ? none : result.chunks[std::size_t(t)], listed[std::size_t(t)],
               withTriangles ? &result.triangles[std::size_t(t)] : nullptr);
  };
  if (workers == 1) {
    run(0, 0, cells);
  } else {
    std::vector<std::thread> pool;
    for (int t = 0; t < workers; ++t) {
      const int k0 = int(std::int64_t(cells) * t / workers);
      const int k1 = int(std::int64_t(cells) * (t + 1) / workers);
      pool.emplace_back([&run, t, k0, k1] { run(t, k0, k1); });
    }
    for (std::thread& t : pool) t.join();
  }
  for (const std::int64_t n : listed) result.count += n;
  for (const SurfaceTriangles& c : result.triangles)
    result.triangleCount += std::int64_t(c.indices.size()) / 3;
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

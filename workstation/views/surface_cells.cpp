#include "workstation/views/surface_cells.h"

#include <algorithm>
#include <array>
#include <barrier>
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

// dst[i] = extra | the OR over the slices of from[s][at + i], for i < n; whether any is 3 (both
// bits).
bool OrRow(std::uint8_t* dst, const std::uint8_t* const* from, std::size_t slices, std::size_t at,
           std::size_t n, std::uint8_t extra) {
  std::size_t i = 0;
  bool any = false;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(char(extra)), both = _mm_set1_epi8(3);
  __m128i hits = _mm_setzero_si128();
  auto block = [&](std::size_t b) {
    __m128i v = first;
    for (std::size_t s = 0; s < slices; ++s)
      v = _mm_or_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from[s] + at + b)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + b), v);
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, both));
  };
  for (; i + 16 <= n; i += 16) block(i);
  // The rest as the last sixteen, again in part.
  if (i < n && n >= 16) {
    block(n - 16);
    i = n;
  }
  any = _mm_movemask_epi8(hits) != 0;
#endif
  for (; i < n; ++i) {
    std::uint8_t v = extra;
    for (std::size_t s = 0; s < slices; ++s) v |= from[s][at + i];
    dst[i] = v;
    any = any || v == 3;
  }
  return any;
}

// Listed cells row by row: each row's cells are the x positions from its `first` to the next row's.
struct CellRows {
  struct Row {
    int k, j;
    std::size_t first;
  };
  std::vector<Row> rows;
  std::vector<int> cells;
};

// The edges of a cell as the triangle table numbers them: the axis, the grid step from the cell's
// first corner to the edge's lower end, and the corners at its lower and upper ends.
struct CellEdge {
  int axis;
  int step[3];
  int lower, upper;
};

constexpr std::array<CellEdge, 12> MakeCellEdges() {
  std::array<CellEdge, 12> edges{};
  for (int e = 0; e < 12; ++e) {
    int a = kEdgeCorner[e][0], b = kEdgeCorner[e][1];
    const int axis = kCornerStep[a][0] != kCornerStep[b][0]   ? 0
                     : kCornerStep[a][1] != kCornerStep[b][1] ? 1
                                                              : 2;
    if (kCornerStep[a][axis] > kCornerStep[b][axis]) std::swap(a, b);
    edges[std::size_t(e)] = {axis, {kCornerStep[a][0], kCornerStep[a][1], kCornerStep[a][2]}, a, b};
  }
  return edges;
}
constexpr std::array<CellEdge, 12> kCellEdges = MakeCellEdges();

// One worker's triangles: the samples of the grid points as the program's filter reads them
// (0 .. 1) for the four grid slices a cell layer and its gradients reach, and the marching cubes
// of each listed cell. It also carries the search's own per-worker buffers, so that all of a
// worker's scratch is kept for the next search.
class Triangulator {
 public:
  // The search's buffers: the cell layer's bits, the rows of a slice, a line of voxel bits and
  // slices of bits.
  std::vector<std::uint8_t> cell, row, voxel;
  std::vector<std::vector<std::uint8_t>> slices;
  // What the search found: the cells as points, or row by row when the triangles are made.
  std::vector<Point3> points;
  CellRows found;
  // The triangles made since Prepare.
  SurfaceTriangles made;

  // Ready for a volume and level; the scratch of an earlier use is kept where it is big enough.
  void Prepare(const std::uint16_t* samples, int w, int h, int n, float level) {
    samples_ = samples;
    level_ = level;
    x_ = FilterOf(w);
    y_ = FilterOf(h);
    z_ = FilterOf(n);
    const float step[3] = {1.0f / float(w - 1), 1.0f / float(h - 1), 1.0f / float(n - 1)};
    const float perUnit[3] = {float(w - 1), float(h - 1), float(n - 1)};
    std::copy_n(step, 3, step_);
    std::copy_n(perUnit, 3, perUnit_);
    const std::size_t area = std::size_t(w) * std::size_t(h);
    if (w != w_ || h != h_) {
      // The grid slices have a frame of one grid point that stays 0 (the border); only their
      // inside is ever written.
      pitch_ = std::size_t(w) + 2;
      plane_ = pitch_ * (std::size_t(h) + 2);
      grid_.assign(plane_ * 4, 0.0f);
      stamps_.assign(area * 4, 0);
      stamp_ = 0;
      for (auto& slot : slots_) slot.assign(area, 0);
      slotsBase_ = 0;
    }
    w_ = w;
    h_ = h;
    n_ = n;
    std::fill_n(tags_, 4, INT32_MIN);
    if (stamp_ > (std::uint32_t(1) << 31)) {
      std::fill(stamps_.begin(), stamps_.end(), 0);
      stamp_ = 0;
    }
    // Vertex slots hold (number of the vertex over all uses of this scratch) + 1, so that old
    // entries need no clearing; before the numbers could run out the slots are cleared.
    if (slotsBase_ > (std::uint32_t(1) << 31)) {
      for (auto& slot : slots_) std::fill(slot.begin(), slot.end(), 0);
      slotsBase_ = 0;
    }
    made.vertices.clear();
    made.indices.clear();
    layerStart_[0] = layerStart_[1] = slotsBase_;
    layer_ = INT32_MIN;
  }

  // Ends a use: the vertex numbers of the next one start after these.
  void Finish() { slotsBase_ += std::uint32_t(made.vertices.size()); }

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

  // Readies the grid slices layer k reads, k - 1 .. k + 2; a grid point is filtered when a
  // listed cell first reads it, as the surface passes through few of them.
  void BeginLayer(int k) {
    for (int z = k - 1; z <= k + 2; ++z) {
      const std::size_t s = std::size_t(z & 3);
      if (tags_[s] == z) continue;
      tags_[s] = z;
      stampOf_[s] = ++stamp_;
    }
    // A vertex on an edge of slice k was made in layer k - 1 or k; one of slice k + 1 or between
    // the two slices in layer k.
    const std::uint32_t now = slotsBase_ + std::uint32_t(made.vertices.size());
    if (layer_ + 1 == k) {
      layerStart_[std::size_t((k - 1) & 1)] = layerStart_[std::size_t(layer_ & 1)];
    } else {
      layerStart_[std::size_t((k - 1) & 1)] = now;
    }
    layerStart_[std::size_t(k & 1)] = now;
    layer_ = k;
  }

  // The triangles of the listed cells at x = is[0 .. count - 1] (increasing) of row j of layer k.
  void Row(int j, int k, const int* is, int count) {
    // The grid points the cells' corners and their central differences read, for each run of
    // listed cells close together (a closed surface crosses a row at far apart places).
    for (int a = 0; a < count;) {
      int b = a;
      while (b + 1 < count && is[b + 1] - is[b] <= 4) ++b;
      for (int dz = -1; dz <= 2; ++dz) {
        const bool inner = dz == 0 || dz == 1;
        for (int dy = -1; dy <= 2; ++dy) {
          const bool innerRow = dy == 0 || dy == 1;
          if (!inner && !innerRow) continue;
          if (inner && innerRow)
            Ensure(k + dz, j + dy, is[a] - 1, is[b] + 3);
          else
            Ensure(k + dz, j + dy, is[a], is[b] + 2);
        }
      }
      a = b + 1;
    }
    const float* s0 = Slice(k);
    const float* s1 = Slice(k + 1);
    const float* r00 = s0 + (std::size_t(j) + 1) * pitch_ + 1;
    const float* r01 = r00 + pitch_;
    const float* r10 = s1 + (std::size_t(j) + 1) * pitch_ + 1;
    const float* r11 = r10 + pitch_;
    for (int n = 0; n < count; ++n) {
      const int i = is[n];
      const float v[8] = {r00[i], r00[i + 1], r01[i + 1], r01[i],
                          r10[i], r10[i + 1], r11[i + 1], r11[i]};
      int cubeCase = 0;
      for (int c = 0; c < 8; ++c)
        if (v[c] < level_) cubeCase |= 1 << c;
      if (cubeCase == 0 || cubeCase == 255) continue;
      const std::int8_t* table = kMarchingCubesTriangleTable[cubeCase];
      for (int t = 0; t < 15 && table[t] >= 0; ++t) {
        const CellEdge& e = kCellEdges[std::size_t(table[t])];
        const int g[3] = {i + e.step[0], j + e.step[1], k + e.step[2]};
        const std::size_t at = std::size_t(g[1]) * std::size_t(w_) + std::size_t(g[0]);
        std::uint32_t& slot =
            e.axis == 2 ? slots_[4][at] : slots_[std::size_t(e.axis * 2 + (g[2] & 1))][at];
        // An x or y edge of slice z counts from layer z - 1 on, a z edge from layer k.
        const std::uint32_t from = e.axis == 2 ? layerStart_[std::size_t(k & 1)]
                                               : layerStart_[std::size_t((g[2] - 1) & 1)];
        if (slot > from) {
          made.indices.push_back(slot - 1 - slotsBase_);
          continue;
        }
        const std::uint32_t index = std::uint32_t(made.vertices.size());
        slot = slotsBase_ + index + 1;
        made.indices.push_back(index);
        made.vertices.push_back(EdgeVertex(g, e.axis, v[e.lower], v[e.upper]));
      }
    }
  }

 private:
  float* Slice(int z) { return &grid_[std::size_t(z & 3) * plane_]; }

  // Grid points a .. b - 1 of row y of slice z filtered (0 past the volume's grid), each once.
  void Ensure(int z, int y, int a, int b) {
    if (y < 0 || y >= h_) return;
    a = std::max(a, 0);
    b = std::min(b, w_);
    const std::size_t s = std::size_t(z & 3);
    float* out = Slice(z) + (std::size_t(y) + 1) * pitch_ + 1;
    std::uint32_t* done = &stamps_[(s * std::size_t(h_) + std::size_t(y)) * std::size_t(w_)];
    const std::uint32_t stamp = stampOf_[s];
    const bool inside = z >= 0 && z < n_;
    for (int x = a; x < b; ++x) {
      if (done[x] == stamp) continue;
      done[x] = stamp;
      out[x] = inside ? Filter(x, y, z) : 0.0f;
    }
  }

  // The sample at grid point (x, y, z), which may lie in the zero frame.
  float At(int x, int y, int z) {
    return Slice(z)[(std::size_t(y + 1)) * pitch_ + std::size_t(x + 1)];
  }

  // Central differences of the samples at grid point g, over two grid steps.
  void Gradient(const int* g, float* out) {
    out[0] = At(g[0] + 1, g[1], g[2]) - At(g[0] - 1, g[1], g[2]);
    out[1] = At(g[0], g[1] + 1, g[2]) - At(g[0], g[1] - 1, g[2]);
    out[2] = At(g[0], g[1], g[2] + 1) - At(g[0], g[1], g[2] - 1);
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
  // The four grid slices (slice z at z & 3), each with its zero frame; per grid point the stamp
  // of the slice's use it was filtered for (stampOf_ the current ones).
  std::vector<float> grid_;
  std::size_t pitch_ = 0, plane_ = 0;
  std::vector<std::uint32_t> stamps_;
  std::uint32_t stamp_ = 0, stampOf_[4] = {};
  int tags_[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  // The vertex made on each edge, by the edge's lower grid point: x edges of the two slices of
  // the layer by the slice's parity, y edges likewise, then z edges.
  std::array<std::vector<std::uint32_t>, 5> slots_;
  std::uint32_t slotsBase_ = 0;
  // The vertex number at which layers of each parity began (layer_ the last begun).
  std::uint32_t layerStart_[2] = {0, 0};
  int layer_ = INT32_MIN;

  static inline std::mutex poolMutex_;
  static inline std::vector<std::unique_ptr<Triangulator>> pool_;
};

// dst[i] |= src[i], eight bytes at a time (byte loops are not vectorised at this optimisation
// level: byte pointers may alias anything).
void OrInto(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  auto block = [&](std::size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), _mm_or_si128(a, b));
  };
  for (; i + 16 <= n; i += 16) block(i);
  // The rest as the last sixteen: an OR twice is the same.
  if (i < n && n >= 16) {
    block(n - 16);
    i = n;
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

  // The listed cells of layers k0 .. k1 - 1 into the worker's scratch, as points or, with
  // `rows`, row by row; their count.
  std::int64_t Run(int k0, int k1, Triangulator& worker, bool rows) const {
    std::vector<Point3>& out = worker.points;
    CellRows* found = rows ? &worker.found : nullptr;
    out.clear();
    worker.found.rows.clear();
    worker.found.cells.clear();
    std::int64_t listed = 0;
    const float dx = 1.0f / float(w_ - 1), dy = 1.0f / float(h_ - 1), dz = 1.0f / float(n_ - 1);
    const std::size_t cw = std::size_t(w_ - 1), ch = std::size_t(h_ - 1), area = cw * ch;
    // The slices the current cell layer reads, oldest first (at most four).
    std::deque<std::pair<int, std::vector<std::uint8_t>>> cache;
    std::vector<std::vector<std::uint8_t>>& spare = worker.slices;  // for reuse
    std::vector<std::uint8_t>& cell = worker.cell;
    std::vector<std::uint8_t>& row = worker.row;
    cell.resize(cw);
    row.resize(cw * std::size_t(h_));
    worker.voxel.resize(std::size_t(w_));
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
        SliceBits(z, row, worker.voxel, cache.back().second);
      }
      const std::uint8_t extra = z_.border[std::size_t(k)] ? border_ : 0;
      const std::uint8_t* from[4];
      std::size_t reads = 0;
      for (const auto& [z, bits] : cache) from[reads++] = bits.data();
      for (std::size_t j = 0; j < ch; ++j) {
        // The row's cells, and whether any is listed: most rows have none.
        if (!OrRow(cell.data(), from, reads, j * cw, cw, extra)) continue;
        const std::uint8_t* c = cell.data();
        const std::size_t before = found ? found->cells.size() : out.size();
        auto list = [&](std::size_t i) {
          if (found)
            found->cells.push_back(int(i));
          else
            out.push_back({float(i) * dx, float(j) * dy, float(k) * dz});
        };
        std::size_t i = 0;
        // Eight cells at a time: a byte holds 3 only where both of its low bits are set.
        for (; i + 8 <= cw; i += 8) {
          std::uint64_t word;
          std::memcpy(&word, c + i, 8);
          if ((word & (word >> 1) & 0x0101010101010101ull) == 0) continue;
          for (std::size_t e = i; e < i + 8; ++e)
            if (c[e] == 3) list(e);
        }
        for (; i < cw; ++i)
          if (c[i] == 3) list(i);
        const std::size_t now = found ? found->cells.size() : out.size();
        listed += std::int64_t(now - before);
        if (found && now > before) found->rows.push_back({k, int(j), before});
      }
    }
    for (auto& [z, bits] : cache) spare.push_back(std::move(bits));
    return listed;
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
          auto block = [&](int b) {
            auto at = [&](int d) {
              return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + b + d));
            };
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + b),
                             _mm_or_si128(at(0), _mm_or_si128(at(1), at(2))));
          };
          for (; i + 16 <= count; i += 16) block(i);
          // The rest as the last sixteen, again in part.
          if (i < count && count >= 16) {
            block(count - 16);
            i = count;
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

namespace {

// Runs job(t) for t = 0 .. workers - 1, job(0) on the calling thread.
template <class Job>
void InParallel(int workers, const Job& job) {
  std::vector<std::thread> pool;
  pool.reserve(std::size_t(workers));
  for (int t = 1; t < workers; ++t) pool.emplace_back([&job, t] { job(t); });
  job(0);
  for (std::thread& t : pool) t.join();
}

// The triangles of the listed cells first .. last - 1, counted over the workers' finds in order,
// into mc.made.
void Triangulate(const std::uint16_t* samples, int w, int h, int n, float level,
                 const std::vector<std::unique_ptr<Triangulator>>& workers,
                 const std::vector<std::size_t>& base, std::size_t first, std::size_t last,
                 Triangulator& mc) {
  mc.Prepare(samples, w, h, n, level);
  int layer = INT32_MIN;
  for (std::size_t t = 0; t < workers.size(); ++t) {
    const CellRows& found = workers[t]->found;
    if (base[t] + found.cells.size() <= first || base[t] >= last) continue;
    const std::size_t from = first > base[t] ? first - base[t] : 0;
    const std::size_t to = std::min(last - base[t], found.cells.size());
    // The row holding cell `from`.
    std::size_t r = std::size_t(std::upper_bound(found.rows.begin(), found.rows.end(), from,
                                                 [](std::size_t at, const CellRows::Row& row) {
                                                   return at < row.first;
                                                 }) -
                                found.rows.begin()) -
                    1;
    for (; r < found.rows.size() && found.rows[r].first < to; ++r) {
      const CellRows::Row& row = found.rows[r];
      const std::size_t end =
          r + 1 < found.rows.size() ? found.rows[r + 1].first : found.cells.size();
      const std::size_t a = std::max(from, row.first), b = std::min(to, end);
      if (row.k != layer) {
        mc.BeginLayer(row.k);
        layer = row.k;
      }
      mc.Row(row.j, row.k, found.cells.data() + a, int(b - a));
    }
  }
  mc.Finish();
}

}  // namespace

SurfaceCellsResult FindSurfaceCells(const std::uint16_t* samples, int width, int height, int slices,
                                    float level, int threads, bool withTriangles) {
  SurfaceCellsResult result;
  if (!samples || width < 2 || height < 2 || slices < 2) return result;
  const Search search(samples, width, height, slices, level);
  const int cells = slices - 1;
  const auto workers = std::size_t(std::clamp(threads, 1, cells));
  // Each worker builds in scratch kept from earlier searches and copies the result out at its
  // final size once: fresh pages, whose first touch costs more than the work on them, are met
  // once per result and by every worker at the same time.
  std::vector<std::unique_ptr<Triangulator>> scratch(workers);
  for (auto& s : scratch) s = Triangulator::Take();
  std::vector<std::int64_t> listed(workers, 0);
  if (!withTriangles)
    result.chunks.resize(workers);
  else
    result.triangles.resize(workers);
  // With the triangles, the layers are searched in equal slabs (the search costs about the same
  // per layer), then the listed cells are shared out equally (the triangles follow the surface).
  std::vector<std::size_t> base(workers + 1, 0);
  auto shareOut = [&]() noexcept {
    for (std::size_t t = 0; t < workers; ++t)
      base[t + 1] = base[t] + scratch[t]->found.cells.size();
  };
  std::barrier searched(std::ptrdiff_t(workers), shareOut);
  InParallel(int(workers), [&](int t) {
    const auto u = std::size_t(t);
    const auto k0 = int(std::int64_t(cells) * t / std::int64_t(workers));
    const auto k1 = int(std::int64_t(cells) * (t + 1) / std::int64_t(workers));
    listed[u] = search.Run(k0, k1, *scratch[u], withTriangles);
    if (!withTriangles) {
      result.chunks[u] = scratch[u]->points;
      return;
    }
    searched.arrive_and_wait();
    const std::size_t total = base[workers];
    Triangulator& mc = *scratch[u];
    Triangulate(samples, width, height, slices, level, scratch, base, total * u / workers,
                total * (u + 1) / workers, mc);
    result.triangles[u].vertices = mc.made.vertices;
    result.triangles[u].indices = mc.made.indices;
  });
  for (const std::int64_t c : listed) result.count += c;
  for (const SurfaceTriangles& c : result.triangles)
    result.triangleCount += std::int64_t(c.indices.size()) / 3;
  for (auto& s : scratch) Triangulator::GiveBack(std::move(s));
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

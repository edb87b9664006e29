/*
 * Turns a triangle mesh into an outline where a plane cuts it, and makes the built-in box model.
 * Build welds vertices that lie close together through a hash grid, then gives each triangle its
 * three edges, so neighbouring triangles share edge records. CrossSection marks in those records
 * which edges the plane crosses, CollectChain walks from edge to edge through the shared
 * triangles, and the crossing points become the outline. The edge states are scratch data shared
 * by these two, so cuts on one adjacency must not overlap. Load fills the box's arrays first and
 * builds the adjacency last.
 */
#include "workstation/views/mesh_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace vx::tridex {

namespace {

// Squared, so no root is needed: points 0.003 apart give 0.000009 and weld, points 0.0032 apart
// give 0.00001024 and do not.
constexpr float kWeldDistance2 = 0.00001f;

// Atomic, so models numbered on different threads still get different ids.
std::atomic<std::int32_t> g_modelCounter{0};

// Exactly the comparison a linear weld makes, so the hash changes speed, not results.
bool WithinWeld(const Point3& p, const Point3& q) {
  const float dx = p.x - q.x;
  const float dy = p.y - q.y;
  const float dz = p.z - q.z;
  return dx * dx + dy * dy + dz * dz < kWeldDistance2;
}

// The weld's grid: cells eight times the weld distance, so most positions lie farther than the
// weld distance from every face of their cell and need no neighbouring cell looked up. kReach
// is a little more than the weld distance, so rounding never hides a neighbour.
constexpr double kReach = 0.0031623 * 1.01;
// About 0.02555. The limit below keeps a huge coordinate within the range of a 64-bit integer,
// where converting it would otherwise be undefined.
constexpr double kCell = 8 * kReach;
constexpr double kCellLimit = 1.0e15;

// Rounds down rather than towards zero, so -0.001 falls in cell -1 and cell 0 is no wider than the
// others. The clamp does not stop a NaN; callers must test Finite first.
std::int64_t CellOf(float v) {
  const double c = std::floor(static_cast<double>(v) / kCell);
  return static_cast<std::int64_t>(std::clamp(c, -kCellLimit, kCellLimit));
}

// Which neighbours along one axis a position needs: bit 0 the lower, bit 1 the upper one.
int NeighbourSides(float v) {
  const double t = static_cast<double>(v) / kCell;
  // At this size the cell number may have been clamped and the place inside the cell means
  // nothing, so both neighbours are asked for.
  if (!(std::abs(t) < kCellLimit)) return 3;
  // For v = 0.001 the lower face is nearer than kReach (about 0.0032), giving 1; for v = 0.025 the
  // upper face is about 0.00055 away, giving 2; for v = 0.01 neither is near, giving 0.
  const double inside = (t - std::floor(t)) * kCell;
  return (inside < kReach ? 1 : 0) | (kCell - inside < kReach ? 2 : 0);
}

// The low bits of a product depend only on the low bits of its factors, so the last step folds
// high bits down to where the table takes its slot number.
std::uint64_t CellHash(std::int64_t x, std::int64_t y, std::int64_t z) {
  std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full;
  h ^= static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull;
  return h ^ (h >> 29);
}

bool Finite(const Point3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Cells of the weld grid in one flat open-addressing table: each slot holds a cell hash and the
// stretch of `members` (vertex numbers, ascending) of the vertices whose cell has that hash.
// Cells that share a hash share a slot; that only adds candidates, as every candidate's
// distance is tested. It grows at half load, so its size follows the occupied cells rather
// than the vertices (an STL repeats every position about six times).
class CellTable {
 public:
  struct Slot {
    std::uint64_t key = 0;  // 0: empty (hashes are made odd)
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
  };

  // The size must stay a power of two, because Probe wraps with a mask; Grow keeps this by
  // doubling.
  CellTable() : slots_(1024) {}
  void Count(std::uint64_t h) {
    // Growing comes before the probe, since it moves the slots. With 1024 slots, the call that
    // finds 512 in use doubles the table. The free half also guarantees that Probe meets an empty
    // slot and ends.
    if (2 * (used_ + 1) > slots_.size()) Grow();
    Slot& s = slots_[Probe(h)];
    if (s.key == 0) {
      s.key = h;
      ++used_;
    }
    ++s.count;
  }
  // The slot of a hash, or nullptr.
  Slot* Find(std::uint64_t h) {
    // An empty slot at the end of the probe proves the hash absent, because slots are never
    // removed. The pointer holds until the next Count, which may grow the table.
    Slot& s = slots_[Probe(h)];
    return s.key == 0 ? nullptr : &s;
  }
  std::vector<Slot>& Slots() { return slots_; }

 private:
  std::size_t Probe(std::uint64_t h) const {
    const std::size_t mask = slots_.size() - 1;
    // Skips the lowest bits: bit 0 is set in every stored hash, so using it would start each probe
    // at an odd slot.
    std::size_t i = (h >> 7) & mask;
    while (slots_[i].key != 0 && slots_[i].key != h) i = (i + 1) & mask;
    return i;
  }
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    // After the swap `old` holds the filled slots and slots_ the empty, doubled table, so Probe
    // already works with the new mask. The number of used slots does not change.
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.key != 0) slots_[Probe(s.key)] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// For every vertex, the first vertex within the weld distance (itself at the latest), or -1 for
// a position that matches nothing (not finite).
std::vector<std::int32_t> FirstNearVertex(const std::vector<Point3>& v) {
  const std::size_t n = v.size();
  std::vector<std::int32_t> first(n, -1);
  struct Cell {
    std::int64_t x, y, z;
  };
  // Setting bit 0 keeps a hash from being 0, the mark of an empty slot.
  const auto hashOf = [](const Cell& c) { return CellHash(c.x, c.y, c.z) | 1u; };
  std::vector<Cell> cell(n);
  CellTable table;
  for (std::size_t k = 0; k < n; ++k) {
    if (!Finite(v[k])) continue;
    cell[k] = {CellOf(v[k].x), CellOf(v[k].y), CellOf(v[k].z)};
    table.Count(hashOf(cell[k]));
  }
  // Counting sort: each slot's members in ascending vertex order.
  std::uint32_t at = 0;
  // Counts become start positions: counts 2, 0, 3 give begins 0, 2, 2 and a total of 5. Each count
  // goes back to 0 to serve as the write position in the next pass.
  for (CellTable::Slot& s : table.Slots()) {
    s.begin = at;
    at += s.count;
    s.count = 0;
  }
  std::vector<std::int32_t> members(at);
  for (std::size_t k = 0; k < n; ++k) {
    if (!Finite(v[k])) continue;
    // Cannot be null: the first pass counted this same hash, and the same Finite test skips the
    // same vertices.
    CellTable::Slot* s = table.Find(hashOf(cell[k]));
    members[s->begin + s->count++] = static_cast<std::int32_t>(k);
  }
  // Cell by cell, so neighbouring cells are looked up once per occupied cell rather than once
  // per vertex, and only those within the weld distance of a member. A slot may hold several
  // cells; each is done in its own pass.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> near;
  for (const CellTable::Slot& slot : table.Slots()) {
    const std::uint32_t b = slot.begin, c = slot.count;
    std::size_t m = 0;
    while (m < c) {
      // The member at m has no result yet, so its cell is the one this pass handles.
      const Cell here = cell[members[b + m]];
      // The neighbours any member of this cell needs.
      int sides[3] = {0, 0, 0};
      for (std::size_t q = m; q < c; ++q) {
        const std::int32_t k = members[b + q];
        const Cell& ck = cell[k];
        if (first[k] >= 0 || ck.x != here.x || ck.y != here.y || ck.z != here.z) continue;
        sides[0] |= NeighbourSides(v[k].x);
        sides[1] |= NeighbourSides(v[k].y);
        sides[2] |= NeighbourSides(v[k].z);
      }
      near.clear();
      // The slot's own stretch is searched too, as most matches lie in the same cell.
      near.push_back({b, c});
      for (int dx = (sides[0] & 1) ? -1 : 0; dx <= ((sides[0] & 2) ? 1 : 0); ++dx) {
        for (int dy = (sides[1] & 1) ? -1 : 0; dy <= ((sides[1] & 2) ? 1 : 0); ++dy) {
          for (int dz = (sides[2] & 1) ? -1 : 0; dz <= ((sides[2] & 2) ? 1 : 0); ++dz) {
            if (dx == 0 && dy == 0 && dz == 0) continue;
            const CellTable::Slot* f = table.Find(hashOf({here.x + dx, here.y + dy, here.z + dz}));
            if (f != nullptr) near.push_back({f->begin, f->count});
          }
        }
      }
      // Two neighbouring cells may share a slot and list its stretch twice; sorting brings the
      // copies together so that one is dropped.
      std::sort(near.begin(), near.end());
      near.erase(std::unique(near.begin(), near.end()), near.end());
      // Every member of this slot in this cell; members of other cells that share the slot
      // come round in a later pass of the while loop.
      std::size_t next = c;
      for (std::size_t q = m; q < c; ++q) {
        const std::int32_t k = members[b + q];
        if (first[k] >= 0) continue;
        const Cell& ck = cell[k];
        if (ck.x != here.x || ck.y != here.y || ck.z != here.z) {
          next = std::min(next, q);
          continue;
        }
        // Starts at the vertex itself, so every finite vertex gets a result. Members ascend, so a
        // stretch can be left at its first match or once it reaches `best`; over all stretches the
        // lowest number wins. Matches are not followed further: for x = 0, 0.003 and 0.006 the
        // results are 0, 0 and 1, because vertex 2 is too far from vertex 0.
        std::int32_t best = k;
        for (const auto& [nb, nc] : near) {
          for (std::uint32_t r = 0; r < nc; ++r) {
            const std::int32_t j = members[nb + r];
            if (j >= best) break;
            if (WithinWeld(v[j], v[k])) {
              best = j;
              break;
            }
          }
        }
        first[k] = best;
      }
      // `next` is the first member of a cell not yet handled, or c when none is left, which ends
      // the loop. Each pass settles at least the member at m, so the loop cannot stall.
      m = next;
    }
  }
  return first;
}

// Column-major 4 x 4 inverse; false when singular.
bool Invert4(const double* m, double* out) {
  // Cofactors are collected here before anything is written, so `out` may be the same array as
  // `m`, and it stays untouched when the function returns false.
  double inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // A NaN determinant is not equal to 0, so it needs the second test.
  if (det == 0.0 || !std::isfinite(det)) return false;
  for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
  return true;
}

}  // namespace

// ---- adjacency ------------------------------------------------------------------------------

void MeshAdjacency::Clear() {
  // Build does nothing while the lists are filled, so a mesh whose arrays changed needs this
  // first. vertexSource keeps its pointer.
  edgeTriples.clear();
  edges.clear();
  weldedIndices.clear();
  firstEdgeOfVertex_.clear();
  lastEdgeOfVertex_.clear();
  nextEdge_.clear();
}

void MeshAdjacency::Build(const std::vector<Point3>& vertices,
                          const std::vector<std::int32_t>& indices) {
  // This return also leaves vertexSource as it was.
  if (!edgeTriples.empty() && !edges.empty() && !weldedIndices.empty()) return;
  const std::size_t n = indices.size();
  edgeTriples.reserve(edgeTriples.size() + n / 3);
  edges.reserve(edges.size() + 3 * (n / 3));
  weldedIndices.reserve(weldedIndices.size() + n);
  const std::vector<std::int32_t> first = FirstNearVertex(vertices);
  const std::size_t weldBase = weldedIndices.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t v = indices[i];
    // The range tests must come before first[v] is read, as a file may hold any index.
    const bool known = v >= 0 && static_cast<std::size_t>(v) < vertices.size() && first[v] >= 0;
    weldedIndices.push_back(known ? first[v] : static_cast<std::int32_t>(i));
  }
  // One or two indices left over at the end form no triangle and get no edges. Example: triangles
  // (0, 1, 2) and (0, 2, 3) give edges 0 to 2 for the first; the second finds (0, 2) as edge 1,
  // fills its triangle1, and adds edges 3 and 4.
  for (std::size_t t = 0; t < n / 3; ++t) {
    const std::int32_t a = weldedIndices[weldBase + 3 * t];
    const std::int32_t b = weldedIndices[weldBase + 3 * t + 1];
    const std::int32_t c = weldedIndices[weldBase + 3 * t + 2];
    const auto ti = static_cast<std::int32_t>(t);
    EdgeTriple triple;
    triple.ab = FindOrAddEdge(a, b, ti);
    triple.ac = FindOrAddEdge(a, c, ti);
    triple.bc = FindOrAddEdge(b, c, ti);
    edgeTriples.push_back(triple);
  }
  // Only the address is kept, so the vertex array must outlive its use by CrossSection.
  vertexSource = &vertices;
  // The index only speeds up the build; drop it so a loaded model keeps no extra memory.
  firstEdgeOfVertex_ = {};
  lastEdgeOfVertex_ = {};
  nextEdge_ = {};
}

void MeshAdjacency::IndexEdges(std::int32_t a) {
  // Equal sizes count as an up-to-date index, so code that adds an edge must extend nextEdge_ too
  // or clear it. The rebuild links each vertex's edges in list order, with -1 as the end.
  if (nextEdge_.size() != edges.size()) {
    firstEdgeOfVertex_.clear();
    lastEdgeOfVertex_.clear();
    nextEdge_.assign(edges.size(), -1);
    for (std::size_t k = 0; k < edges.size(); ++k) {
      const std::int32_t va = edges[k].vertexA;
      if (va < 0) continue;
      if (static_cast<std::size_t>(va) >= firstEdgeOfVertex_.size()) {
        firstEdgeOfVertex_.resize(static_cast<std::size_t>(va) + 1, -1);
        lastEdgeOfVertex_.resize(static_cast<std::size_t>(va) + 1, -1);
      }
      const auto ki = static_cast<std::int32_t>(k);
      if (lastEdgeOfVertex_[va] < 0) {
        firstEdgeOfVertex_[va] = ki;
      } else {
        nextEdge_[lastEdgeOfVertex_[va]] = ki;
      }
      lastEdgeOfVertex_[va] = ki;
    }
  }
  if (static_cast<std::size_t>(a) >= firstEdgeOfVertex_.size()) {
    // Grows by at least half, so vertex numbers that rise one by one do not resize the arrays each
    // time: at size 100, a = 100 gives 150.
    const std::size_t grown = std::max(static_cast<std::size_t>(a) + 1,
                                       firstEdgeOfVertex_.size() + firstEdgeOfVertex_.size() / 2);
    firstEdgeOfVertex_.resize(grown, -1);
    lastEdgeOfVertex_.resize(grown, -1);
  }
}

std::int32_t MeshAdjacency::FindOrAddEdge(std::int32_t a, std::int32_t b, std::int32_t t) {
  // Neighbouring triangles may name a shared edge in opposite directions; ordering the pair makes
  // (5, 2) and (2, 5) one edge.
  if (a > b) std::swap(a, b);
  if (a < 0) {
    // Not a welded index; keep the plain rule without the per-vertex index.
    for (std::size_t k = 0; k < edges.size(); ++k) {
      MeshEdge& e = edges[k];
      if (e.vertexA != a || e.vertexB != b) continue;
      if (e.triangle0 == -1) {
        e.triangle0 = t;
        return static_cast<std::int32_t>(k);
      }
      if (e.triangle1 == -1) {
        e.triangle1 = t;
        return static_cast<std::int32_t>(k);
      }
    }
    edges.push_back({t, -1, a, b, kNew});
    nextEdge_.clear();  // stale
    return static_cast<std::int32_t>(edges.size() - 1);
  }
  IndexEdges(a);
  // An edge whose two triangle slots are taken is passed over, so a third triangle on the same
  // pair gets an edge record of its own.
  for (std::int32_t k = firstEdgeOfVertex_[a]; k >= 0; k = nextEdge_[k]) {
    MeshEdge& e = edges[k];
    if (e.vertexB != b) continue;
    if (e.triangle0 == -1) {
      e.triangle0 = t;
      return k;
    }
    if (e.triangle1 == -1) {
      e.triangle1 = t;
      return k;
    }
  }
  edges.push_back({t, -1, a, b, kNew});
  const auto k = static_cast<std::int32_t>(edges.size() - 1);
  // Keeps nextEdge_ as long as edges; otherwise the next IndexEdges call would rebuild the whole
  // index.
  nextEdge_.push_back(-1);
  if (lastEdgeOfVertex_[a] < 0) {
    firstEdgeOfVertex_[a] = k;
  } else {
    nextEdge_[lastEdgeOfVertex_[a]] = k;
  }
  lastEdgeOfVertex_[a] = k;
  return k;
}

void MeshAdjacency::CrossSection(std::vector<Point3>& out, const float* modelMatrix,
                                 const float* planeMatrix) {
  // Cleared before any return, so a failed cut leaves an empty outline rather than the previous
  // one.
  out.clear();
  if (vertexSource == nullptr) return;
  const std::vector<Point3>& src = *vertexSource;
  double mp[16], mpInv[16], mm[16], t[16];
  for (int i = 0; i < 16; ++i) {
    mp[i] = planeMatrix[i];
    mm[i] = modelMatrix[i];
  }
  if (!Invert4(mp, mpInv)) return;
  // t becomes inverse(plane) x model, taking model coordinates straight to plane coordinates;
  // element (row r, column c) sits at c * 4 + r.
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += mpInv[k * 4 + r] * mm[c * 4 + k];
      t[c * 4 + r] = s;
    }
  }
  std::vector<double> z(src.size());
  for (std::size_t k = 0; k < src.size(); ++k) {
    const Point3& p = src[k];
    // Only the third row is needed: the sign of z tells the side of the plane. There is no
    // division by w, so both matrices are taken to be affine.
    z[k] = t[2] * p.x + t[6] * p.y + t[10] * p.z + t[14];
  }
  std::int32_t start = -1;
  for (std::size_t k = 0; k < edges.size(); ++k) {
    MeshEdge& e = edges[k];
    const bool inside = e.vertexA >= 0 && e.vertexB >= 0 &&
                        static_cast<std::size_t>(e.vertexA) < src.size() &&
                        static_cast<std::size_t>(e.vertexB) < src.size();
    // Opposite signs give a negative product; a vertex exactly on the plane gives 0, which counts
    // as not crossing. Every edge is written, which also wipes the states of the previous cut.
    e.state = inside && z[e.vertexA] * z[e.vertexB] < 0.0 ? kCrossing : kNotCrossing;
    if (e.state == kCrossing && start < 0) start = static_cast<std::int32_t>(k);
  }
  if (start < 0) return;
  std::vector<std::int32_t> chain;
  CollectChain(chain, start);
  out.reserve(chain.size());
  for (std::int32_t k : chain) {
    MeshEdge& e = edges[k];
    if (e.state != kCrossing) continue;
    const double za = z[e.vertexA];
    const double zb = z[e.vertexB];
    if (za == zb) continue;
    // The fraction of the way from b to a at which z reaches 0: za = 3 and zb = -1 give f = 0.25,
    // and -1 + 4 * 0.25 = 0. The mapping is linear, so the same fraction holds in model
    // coordinates.
    const double f = -zb / (za - zb);
    const Point3& pa = src[e.vertexA];
    const Point3& pb = src[e.vertexB];
    out.push_back({static_cast<float>(pb.x + (pa.x - pb.x) * f),
                   static_cast<float>(pb.y + (pa.y - pb.y) * f),
                   static_cast<float>(pb.z + (pa.z - pb.z) * f)});
    e.state = kUsed;
  }
}

// Reads the states CrossSection has just set, so it must run after the marking and before edges
// turn to kUsed.
void MeshAdjacency::CollectChain(std::vector<std::int32_t>& out, std::int32_t start) const {
  const auto edgeCount = static_cast<std::int32_t>(edges.size());
  const auto triangleCount = static_cast<std::int32_t>(edgeTriples.size());
  // A file's adjacency may lead back to an edge other than the start: each edge once.
  std::vector<bool> listed(edges.size(), false);
  std::int32_t b = start;
  std::int32_t cameFrom = -1;
  std::int32_t firstTriangle = -1;
  while (b >= 0 && b < edgeCount) {
    // firstTriangle is still -1 on the first round, which lets the start edge itself through.
    if (firstTriangle >= 0 && b == start) break;
    if (listed[b]) break;
    listed[b] = true;
    out.push_back(b);
    std::int32_t next = -1;
    for (std::int32_t tri : {edges[b].triangle0, edges[b].triangle1}) {
      // Skipping the triangle just left keeps the walk moving forward; from the start edge,
      // triangle0 is tried first and sets the direction.
      if (tri == cameFrom || tri < 0 || tri >= triangleCount) continue;
      const EdgeTriple& triple = edgeTriples[tri];
      // A plane that passes between a triangle's vertices crosses two of its edges, so the
      // crossing edge other than b is the way out.
      for (std::int32_t e : {triple.ab, triple.ac, triple.bc}) {
        if (e == b || e < 0 || e >= edgeCount || edges[e].state != kCrossing) continue;
        next = e;
        break;
      }
      if (next >= 0) {
        if (firstTriangle < 0) firstTriangle = tri;
        cameFrom = tri;
        break;
      }
    }
    if (next < 0) break;
    b = next;
  }
}

// ---- models ---------------------------------------------------------------------------------

std::int32_t ModelDataInterface::AssignId() {
  // fetch_add gives the value before the step: with the counter at 4 the id is 4 and the result 5.
  // Reading the counter again could pick up another thread's step.
  id_ = g_modelCounter.fetch_add(1);
  return id_ + 1;
}

const std::vector<Point3>& ModelDataBase::GetAttributeArray(int k) const {
  if (k >= 1 && k <= 3) return extraVertices[k - 1];
  return vertices;
}

float ModelDataBase::GetExtent(float& x, float& y, float& z) const {
  // Bounds hold the three minima, then the three maxima; until they are set all are 0, and so are
  // the extents.
  x = bounds[3] - bounds[0];
  y = bounds[4] - bounds[1];
  z = bounds[5] - bounds[2];
  return z;
}

void ModelDataBase::UpdateBounds(const Point3* points, std::size_t n) {
  // Set even for an empty list, which leaves the bounds at their former values.
  boundsValid = 1;
  if (n == 0) return;
  float lo[3] = {points[0].x, points[0].y, points[0].z};
  float hi[3] = {lo[0], lo[1], lo[2]};
  for (std::size_t k = 1; k < n; ++k) {
    const float p[3] = {points[k].x, points[k].y, points[k].z};
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  }
  for (int a = 0; a < 3; ++a) {
    bounds[a] = lo[a];
    bounds[3 + a] = hi[a];
  }
}

int ModelDataBase::Load(const std::string&) {
  // GetScaleValue returns the first entry, so this must go into an empty list to take effect.
  values.push_back(0.1f);
  const Point3 p[8] = {{-2, -1, -1}, {2, -1, -1}, {2, 1, -1}, {-2, 1, -1},
                       {-2, -1, 1},  {2, -1, 1},  {2, 1, 1},  {-2, 1, 1}};
  struct Face {
    int c[4];
    Point3 n;
  };
  // Corners run counter-clockwise seen from outside, so the winding agrees with the normal given
  // beside it.
  const Face faces[6] = {{{0, 3, 2, 1}, {0, 0, -1}}, {{4, 5, 6, 7}, {0, 0, 1}},
                         {{0, 4, 7, 3}, {-1, 0, 0}}, {{1, 2, 6, 5}, {1, 0, 0}},
                         {{0, 1, 5, 4}, {0, -1, 0}}, {{2, 3, 7, 6}, {0, 1, 0}}};
  for (int f = 0; f < 6; ++f) {
    for (int c : faces[f].c) {
      // Each face has its own four vertices, 24 in all, because a corner needs a different normal
      // on each of its three faces. The weld joins them again for the outline: vertices 0, 8 and
      // 16 are the same corner and all become 0.
      vertices.push_back(p[c]);
      normals.push_back(faces[f].n);
    }
    // Two triangles per face; face 2 gives 8, 9, 10 and 8, 10, 11. The base 4 * f counts from 0,
    // so the vertex list must be empty beforehand.
    for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(4 * f + k);
  }
  // The eight corners are enough, as every vertex is a copy of one of them.
  UpdateBounds(p, 8);
  BuildAdjacency();
  return 1;
}

}  // namespace vx::tridex

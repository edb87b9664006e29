// The surface view without GL: the cells its iso-surfaces are drawn from against a voxel-by-voxel
// reference and against the sphere they lie on, the triangles the search makes of them against
// the sphere's area and the volume's own trilinear samples, and the camera and input (wheel, the
// drags, the rotating flag, the fit, a turn of the frame, the pointer notice).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <tuple>

#include "shared/matrix4.h"
#include "tests/workstation/views/surface_fixture.h"
#include "workstation/messages.h"
#include "workstation/render/volume_data.h"
#include "workstation/views/surface_cells.h"

namespace vx::tridex::test {
namespace {

// ---- cells ----

using CellKey = std::tuple<int, int, int>;

std::set<CellKey> Listed(const SurfaceCellsResult& r, int w, int h, int n) {
  std::set<CellKey> out;
  for (const auto& chunk : r.chunks)
    for (const Point3& p : chunk)
      out.insert({int(std::lround(p.x * float(w - 1))), int(std::lround(p.y * float(h - 1))),
                  int(std::lround(p.z * float(n - 1)))});
  return out;
}

TEST(SurfaceCells, TheFastSearchListsExactlyTheCellsOfTheReference) {
  struct Case {
    int w, h, n;
    int low, high;  // sample range
    float level;
    int threads;
  };
  const Case cases[] = {
      {2, 2, 2, 0, 65535, 0.5f, 1},         // one cell, border everywhere
      {5, 7, 3, 1000, 3000, 0.03f, 2},      // more workers than it can use on few slices
      {17, 9, 12, 0, 4000, 0.03f, 3},       // uneven support windows on every axis
      {16, 16, 16, 30000, 40000, 0.5f, 4},  // no border value reaches the level
      {9, 9, 9, 100, 200, 0.9f, 1},         // level above every sample: border-only cells? none
  };
  for (const Case& c : cases) {
    std::mt19937 random(std::uint32_t(c.w * 131 + c.h * 17 + c.n));
    std::uniform_int_distribution<int> value(c.low, c.high);
    std::vector<std::uint16_t> samples(std::size_t(c.w) * c.h * c.n);
    for (auto& s : samples) s = std::uint16_t(value(random));
    const SurfaceCellsResult r =
        FindSurfaceCells(samples.data(), c.w, c.h, c.n, c.level, c.threads);
    std::set<CellKey> expected;
    for (int k = 0; k + 1 < c.n; ++k)
      for (int j = 0; j + 1 < c.h; ++j)
        for (int i = 0; i + 1 < c.w; ++i)
          if (IsSurfaceCellSlow(samples.data(), c.w, c.h, c.n, c.level, i, j, k))
            expected.insert({i, j, k});
    EXPECT_EQ(Listed(r, c.w, c.h, c.n), expected) << c.w << "x" << c.h << "x" << c.n;
    EXPECT_EQ(r.count, std::int64_t(expected.size()));
  }
}

TEST(SurfaceCells, EveryCellTheSphereCrossesIsListedAndFarCellsAreNot) {
  // A ramp across spheres about the centre: the level's surface is the sphere of radius 9
  // voxels. A cell whose corners (as the filter places them) straddle that sphere must be listed;
  // one more than 3 voxels away from it must not.
  constexpr int n = 32;
  const double centre = 15.3, radius = 9.0, ramp = 1500.0, inside = 30000.0;
  std::vector<std::uint16_t> samples(std::size_t(n) * n * n);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const double r = std::hypot(x - centre, y - centre, z - centre);
        samples[(std::size_t(z) * n + y) * n + x] =
            std::uint16_t(std::clamp(inside + ramp * (radius - r), 0.0, 65535.0));
      }
  const float level = float(inside / 65535.0);
  for (int threads : {1, 5}) {
    const SurfaceCellsResult r = FindSurfaceCells(samples.data(), n, n, n, level, threads);
    const std::set<CellKey> listed = Listed(r, n, n, n);
    int crossing = 0;
    for (int k = 0; k + 1 < n; ++k)
      for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
          auto at = [&](int c) { return double(c) * n / (n - 1) - 0.5; };
          double lo = 1e9, hi = -1e9;
          for (int corner = 0; corner < 8; ++corner) {
            const double d =
                std::hypot(at(i + (corner & 1)) - centre, at(j + ((corner >> 1) & 1)) - centre,
                           at(k + ((corner >> 2) & 1)) - centre);
            lo = std::min(lo, d), hi = std::max(hi, d);
          }
          const bool listedHere = listed.count({i, j, k}) != 0;
          if (lo < radius - 0.05 && hi > radius + 0.05) {
            ++crossing;
            EXPECT_TRUE(listedHere) << i << "," << j << "," << k;
          }
          if (lo > radius + 3.0 || hi < radius - 3.0) {
            EXPECT_FALSE(listedHere);
          }
        }
    EXPECT_GT(crossing, 500);
    // The listed cells are a thin shell, not the ball.
    EXPECT_LT(r.count, 4 * crossing);
  }
}

// ---- triangles ----

// What a texture with linear filtering and a border of 0 returns at a point in texture
// coordinates (voxel centres at (v + 0.5) / size), in stored units; x fastest.
double TrilinearZeroBorder(const std::vector<std::uint16_t>& samples, int w, int h, int n,
                           const float* p) {
  const int size[3] = {w, h, n};
  double q[3];
  int base[3];
  for (int a = 0; a < 3; ++a) {
    q[a] = double(p[a]) * size[a] - 0.5;
    base[a] = int(std::floor(q[a]));
    q[a] -= base[a];
  }
  double sum = 0.0;
  for (int c = 0; c < 8; ++c) {
    const int x = base[0] + (c & 1), y = base[1] + ((c >> 1) & 1), z = base[2] + (c >> 2);
    const double wgt = ((c & 1) ? q[0] : 1 - q[0]) * (((c >> 1) & 1) ? q[1] : 1 - q[1]) *
                       ((c >> 2) ? q[2] : 1 - q[2]);
    const bool in = x >= 0 && y >= 0 && z >= 0 && x < w && y < h && z < n;
    sum += wgt * (in ? samples[(std::size_t(z) * h + y) * w + x] : 0.0);
  }
  return sum;
}

// A ramp across spheres about an off-grid centre: the stored value inside + ramp (radius - r) is
// the sphere of radius r voxels (r from the voxel centres).
struct RampBall {
  int n = 48;
  double centre[3] = {23.3, 24.1, 22.7}, ramp = 1500.0, inside = 30000.0, radius = 14.0;
  std::vector<std::uint16_t> samples;
  RampBall() {
    samples.resize(std::size_t(n) * n * n);
    for (int z = 0; z < n; ++z)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          const double r = std::hypot(x - centre[0], y - centre[1], z - centre[2]);
          samples[(std::size_t(z) * n + y) * n + x] =
              std::uint16_t(std::lround(std::clamp(inside + ramp * (radius - r), 0.0, 65535.0)));
        }
  }
  // The volume as a texture with linear filtering and a border of 0 returns it at a point in
  // texture coordinates (voxel centres at (v + 0.5) / n), in stored units.
  double Trilinear(const float* p) const { return TrilinearZeroBorder(samples, n, n, n, p); }
  // A texture-coordinate point in voxels (voxel centres at integers).
  void ToVoxels(const float* p, double* out) const {
    for (int a = 0; a < 3; ++a) out[a] = double(p[a]) * n - 0.5;
  }
};

TEST(SurfaceCells, TheTrianglesOfASphereHaveItsAreaLieOnTheLevelAndFaceOutwards) {
  const RampBall ball;
  const double stored = ball.inside;  // the sphere of radius 14
  const float level = float(stored / 65535.0);
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const SurfaceCellsResult r =
        FindSurfaceCells(ball.samples.data(), ball.n, ball.n, ball.n, level, threads, true);
    ASSERT_EQ(r.triangles.size(), std::size_t(threads));
    double area = 0.0;
    std::int64_t triangles = 0;
    double worstLevel = 0.0, worstRadius = 0.0, worstFacing = 1.0;
    for (const SurfaceTriangles& chunk : r.triangles) {
      ASSERT_EQ(chunk.indices.size() % 3, 0u);
      triangles += std::int64_t(chunk.indices.size() / 3);
      for (const SurfaceVertex& v : chunk.vertices) {
        // On the level by the volume's own trilinear samples, within a small part of the ramp
        // over one voxel (the edge between two grid points is not straight in the filter).
        worstLevel = std::max(worstLevel, std::fabs(ball.Trilinear(v.position) - stored));
        double p[3];
        ball.ToVoxels(v.position, p);
        const double d[3] = {p[0] - ball.centre[0], p[1] - ball.centre[1], p[2] - ball.centre[2]};
        const double len = std::hypot(d[0], d[1], d[2]);
        worstRadius = std::max(worstRadius, std::fabs(len - ball.radius));
        // The normal points away from the centre (towards lower values).
        const double nl = std::hypot(v.normal[0], v.normal[1], v.normal[2]);
        ASSERT_GT(nl, 0.0);
        const double facing =
            (d[0] * v.normal[0] + d[1] * v.normal[1] + d[2] * v.normal[2]) / (len * nl);
        worstFacing = std::min(worstFacing, facing);
      }
      for (std::size_t t = 0; t < chunk.indices.size(); t += 3) {
        double p[3][3];
        for (int k = 0; k < 3; ++k) {
          ASSERT_LT(chunk.indices[t + std::size_t(k)], chunk.vertices.size());
          ball.ToVoxels(chunk.vertices[chunk.indices[t + std::size_t(k)]].position, p[k]);
        }
        const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const double w[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        area += 0.5 * std::hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                                 u[0] * w[1] - u[1] * w[0]);
      }
    }
    EXPECT_EQ(triangles, r.triangleCount);
    const double sphere = 4.0 * std::numbers::pi * ball.radius * ball.radius;
    EXPECT_NEAR(area / sphere, 1.0, 0.02);
    // About two triangles per voxel face of the sphere's area: a shell one cell thick.
    EXPECT_GT(double(triangles), 1.0 * sphere);
    EXPECT_LT(double(triangles), 3.0 * sphere);
    EXPECT_LT(worstLevel, 0.05 * ball.ramp);
    EXPECT_LT(worstRadius, 0.06);
    EXPECT_GT(worstFacing, 0.98);
  }
}

// Edges used by other than two triangles, and vertices - edges + faces.
std::pair<int, std::int64_t> OpenEdgesAndEuler(const SurfaceTriangles& t) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
  for (std::size_t i = 0; i < t.indices.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t a = t.indices[i + std::size_t(k)];
      const std::uint32_t b = t.indices[i + std::size_t((k + 1) % 3)];
      ++edges[{std::min(a, b), std::max(a, b)}];
    }
  int open = 0;
  for (const auto& [edge, uses] : edges) open += uses != 2;
  return {open, std::int64_t(t.vertices.size()) - std::int64_t(edges.size()) +
                    std::int64_t(t.indices.size() / 3)};
}

// With one worker the triangles share their vertices along every edge: the surface of the ball
// is closed (each edge borders two triangles) and has the Euler characteristic of a sphere.
TEST(SurfaceCells, OneWorkersSphereIsClosed) {
  const RampBall ball;
  const SurfaceCellsResult r = FindSurfaceCells(ball.samples.data(), ball.n, ball.n, ball.n,
                                                float(ball.inside / 65535.0), 1, true);
  ASSERT_EQ(r.triangles.size(), 1u);
  const auto [open, euler] = OpenEdgesAndEuler(r.triangles[0]);
  EXPECT_EQ(open, 0);
  EXPECT_EQ(euler, 2);
}

// A volume of any size with the texture's trilinear filter (border 0), voxel centres at
// (v + 0.5) / size in texture coordinates.
struct Box {
  int w, h, n;
  std::vector<std::uint16_t> samples;
  Box(int w_, int h_, int n_) : w(w_), h(h_), n(n_), samples(std::size_t(w_) * h_ * n_, 0) {}
  std::uint16_t& at(int x, int y, int z) { return samples[(std::size_t(z) * h + y) * w + x]; }
  double Trilinear(const float* p) const { return TrilinearZeroBorder(samples, w, h, n, p); }
};

// Each corner of each triangle, position and normal, chunk after chunk: the triangles as drawn,
// whatever vertices the chunks share.
std::vector<float> Corners(const SurfaceCellsResult& r) {
  std::vector<float> out;
  for (const SurfaceTriangles& chunk : r.triangles)
    for (const std::uint32_t i : chunk.indices) {
      EXPECT_LT(i, chunk.vertices.size());
      if (i >= chunk.vertices.size()) return {};
      const SurfaceVertex& v = chunk.vertices[i];
      out.insert(out.end(), v.position, v.position + 3);
      out.insert(out.end(), v.normal, v.normal + 3);
    }
  return out;
}

// However the volume's layers and cells are shared out among the workers (sizes that do not
// divide, more workers than layers), the workers' chunks in order draw the triangles of one
// worker, corner for corner; and a search after searches of other volumes gives the same.
TEST(SurfaceCells, EveryThreadCountDrawsTheTrianglesOfOneWorker) {
  struct Case {
    int w, h, n;
    double cx, cy, cz, radius, ramp;
    bool inside;  // the ball is cut by no face (where the border's 0 bends the filter)
  };
  const Case cases[] = {
      {23, 17, 13, 11.2, 8.3, 6.1, 5.0, 2000.0, true},  // odd sizes
      {9, 31, 5, 4.0, 15.5, 2.2, 6.0, 2000.0, false},   // more workers than layers
      // One cell thick: both grid points of a row read half border, so a steep ramp.
      {2, 12, 12, 0.5, 6.0, 6.0, 4.0, 12000.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.n);
    Box box(c.w, c.h, c.n);
    for (int z = 0; z < c.n; ++z)
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          const double r = std::hypot(x - c.cx, y - c.cy, z - c.cz);
          box.at(x, y, z) = std::uint16_t(
              std::lround(std::clamp(30000.0 + c.ramp * (c.radius - r), 0.0, 65535.0)));
        }
    const float level = float(30000.0 / 65535.0);
    const SurfaceCellsResult one =
        FindSurfaceCells(box.samples.data(), c.w, c.h, c.n, level, 1, true);
    ASSERT_GT(one.triangleCount, 0);
    const std::vector<float> expected = Corners(one);
    // Every vertex lies on the level by the volume's own filter.
    for (std::size_t i = 0; c.inside && i < expected.size(); i += 6)
      ASSERT_NEAR(box.Trilinear(&expected[i]), 30000.0, 0.05 * c.ramp);
    for (const int threads : {2, 3, 4, 7, 16}) {
      SCOPED_TRACE(threads);
      // Another volume first, so that the workers' kept scratch is not the last one's.
      const RampBall other;
      EXPECT_GT(
          FindSurfaceCells(other.samples.data(), other.n, other.n, other.n, level, threads, true)
              .triangleCount,
          0);
      const SurfaceCellsResult r =
          FindSurfaceCells(box.samples.data(), c.w, c.h, c.n, level, threads, true);
      EXPECT_EQ(r.triangles.size(), std::size_t(std::min(threads, c.n - 1)));
      EXPECT_EQ(r.count, one.count);
      EXPECT_EQ(r.triangleCount, one.triangleCount);
      EXPECT_EQ(Corners(r), expected);
    }
  }
}

// A block of one value in an empty volume at a level equal to that value: the value is not
// below the level by the program's rule (s / 65535 < level, in float), so the block gives a
// closed surface about it; one unit less and nothing is inside; one more and the surface is closed
// again. An empty volume and a full one give nothing.
TEST(SurfaceCells, ALevelOnTheSamplesClassifiesByTheProgramsRule) {
  constexpr int kSize = 14;
  const std::uint16_t level16 = 20000;
  const float level = float(level16 / 65535.0);
  for (const int value : {level16 - 1, int(level16), level16 + 1}) {
    SCOPED_TRACE(value);
    Box box(kSize, kSize + 1, kSize - 1);
    for (int z = 4; z < 9; ++z)
      for (int y = 3; y < 10; ++y)
        for (int x = 5; x < 9; ++x) box.at(x, y, z) = std::uint16_t(value);
    const bool below = float(value) * (1.0f / 65535.0f) < level;
    for (const int threads : {1, 3}) {
      const SurfaceCellsResult r =
          FindSurfaceCells(box.samples.data(), box.w, box.h, box.n, level, threads, true);
      if (below) {
        EXPECT_EQ(r.triangleCount, 0);
        continue;
      }
      ASSERT_GT(r.triangleCount, 0);
      for (const SurfaceTriangles& chunk : r.triangles)
        for (const SurfaceVertex& v : chunk.vertices) {
          // Between the block and the empty voxels about it, never past them.
          const double s = box.Trilinear(v.position);
          EXPECT_GT(s, 0.0);
          EXPECT_LE(s, double(value) + 1e-6);
        }
      if (threads == 1) {
        const auto [open, euler] = OpenEdgesAndEuler(r.triangles[0]);
        EXPECT_EQ(open, 0);
        EXPECT_EQ(euler, 2);
      }
    }
  }
  // Nothing to cross: an empty volume, all below the level; a full one at level 0, where
  // nothing is below it (not even the border at its faces).
  Box empty(9, 8, 7), full(9, 8, 7);
  std::fill(full.samples.begin(), full.samples.end(), std::uint16_t(65535));
  EXPECT_EQ(FindSurfaceCells(empty.samples.data(), 9, 8, 7, 0.5f, 4, true).triangleCount, 0);
  EXPECT_EQ(FindSurfaceCells(full.samples.data(), 9, 8, 7, 0.0f, 4, true).triangleCount, 0);
  EXPECT_GT(FindSurfaceCells(full.samples.data(), 9, 8, 7, 0.5f, 4, true).triangleCount, 0)
      << "the faces, where the filter reads the border, are crossed";
}

TEST(SurfaceCells, TrianglesOnlyWhenAskedAndNoneForDegenerateVolumes) {
  const RampBall ball;
  const float level = float(ball.inside / 65535.0);
  const SurfaceCellsResult cells =
      FindSurfaceCells(ball.samples.data(), ball.n, ball.n, ball.n, level, 2);
  EXPECT_TRUE(cells.triangles.empty());
  EXPECT_EQ(cells.triangleCount, 0);
  // Asking for triangles counts the same cells but keeps the triangles in their place.
  const SurfaceCellsResult both =
      FindSurfaceCells(ball.samples.data(), ball.n, ball.n, ball.n, level, 2, true);
  EXPECT_EQ(both.count, cells.count);
  EXPECT_TRUE(both.chunks.empty());
  EXPECT_GT(both.triangleCount, 0);
  // A level above every sample: cells at most at the faces, no triangle.
  const SurfaceCellsResult none =
      FindSurfaceCells(ball.samples.data(), ball.n, ball.n, ball.n, 1.0f, 2, true);
  EXPECT_EQ(none.triangleCount, 0);
  const std::vector<std::uint16_t> flat(64, 100);
  EXPECT_EQ(FindSurfaceCells(flat.data(), 1, 8, 8, 0.5f, 2, true).triangleCount, 0);
}

TEST(SurfaceCells, DegenerateVolumesGiveNoCells) {
  const std::vector<std::uint16_t> samples(64, 100);
  EXPECT_EQ(FindSurfaceCells(samples.data(), 1, 8, 8, 0.5f, 2).count, 0);
  EXPECT_EQ(FindSurfaceCells(samples.data(), 8, 8, 1, 0.5f, 2).count, 0);
  EXPECT_EQ(FindSurfaceCells(nullptr, 4, 4, 4, 0.5f, 2).count, 0);
}

// ---- camera and input ----

struct SsdScene {
  SsdScene() {
    volume.size[0] = volume.size[1] = volume.size[2] = 8;
    f.host.AddCubeVolume(0, &volume, 100.0f);
    view = f.Add<WindowSSD>(0.5f, 0.0f, 0.5f, 1.0f);
    float m[16];
    view->ComputeMatrix(m);  // fits and starts the frame
  }
  VolumeData volume;
  SurfaceCanvas f{200, 200};
  WindowSSD* view = nullptr;
};

bool SameMatrix(const float* a, const float* b) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(a[i] - b[i]) > 1e-6f) return false;
  return true;
}

TEST(SurfaceView, StartsAsTheFrontViewWithTheRotateTool) {
  SsdScene s;
  EXPECT_EQ(s.view->GetType(), 32);
  EXPECT_EQ(s.view->GetTool(), 4);
  std::string name;
  s.view->GetViewName(name);
  EXPECT_EQ(name, "SSD");
  // diag(1, -1, 1, 1) x R(pi/2 about x): y goes to z, z to y (the mirror undoes the turn's sign).
  const float* v = s.view->GetViewMatrix();
  const float expected[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(v[i], expected[i], 1e-6f) << i;
  EXPECT_EQ(s.view->GetContextMenu(), 9);
}

TEST(SurfaceView, TheWheelZoomsByTenPercentInsideTheViewOnly) {
  struct Case {
    int delta;
    float factor;
  };
  for (const Case c : {Case{120, 1.1f}, Case{-120, 0.9f}, Case{0, 1.0f}}) {
    SsdScene s;
    const float before = s.view->CanvasMatrix()[0];
    s.view->ClearDirty();
    EXPECT_EQ(s.view->OnMouseWheel(0, c.delta, {150, 100}), 1);
    EXPECT_NEAR(s.view->CanvasMatrix()[0] / before, c.factor, 1e-5f) << c.delta;
    EXPECT_EQ(s.view->IsDirty(), 1);
    EXPECT_EQ(s.view->OnMouseWheel(0, c.delta, {50, 100}), 0);  // the other half of the canvas
    EXPECT_NEAR(s.view->CanvasMatrix()[0] / before, c.factor, 1e-5f);
  }
}

TEST(SurfaceView, ADragWithBothButtonsDoesNothing) {
  SsdScene s;
  float canvas[16], look[16];
  std::memcpy(canvas, s.view->CanvasMatrix(), sizeof canvas);
  s.view->Frame().GetMatrix(look, false);
  s.view->OnLButtonDown(1, {150, 100});
  s.view->OnRButtonDown(3, {150, 100});
  EXPECT_EQ(s.view->GetOperation(), 3);
  EXPECT_EQ(s.view->OnMouseMove(3, {170, 60}), 0);
  float after[16];
  s.view->Frame().GetMatrix(after, false);
  EXPECT_TRUE(SameMatrix(canvas, s.view->CanvasMatrix()));
  EXPECT_TRUE(SameMatrix(look, after));
}

TEST(SurfaceView, ARightPressAndReleaseWithoutMovingOnlyEndsTheOperation) {
  SsdScene s;
  float canvas[16], look[16];
  std::memcpy(canvas, s.view->CanvasMatrix(), sizeof canvas);
  s.view->Frame().GetMatrix(look, false);
  s.view->ClearDirty();
  EXPECT_EQ(s.view->OnRButtonDown(2, {150, 100}), 0);
  EXPECT_EQ(s.view->GetOperation(), 2);
  EXPECT_EQ(s.view->OnRButtonUp(0, {150, 100}), 1);
  EXPECT_EQ(s.view->GetOperation(), 0);
  EXPECT_EQ(s.view->ButtonFlags(), 0);
  EXPECT_EQ(s.view->IsDirty(), 1);
  EXPECT_FALSE(s.f.host.adaptive);
  float after[16];
  s.view->Frame().GetMatrix(after, false);
  EXPECT_TRUE(SameMatrix(canvas, s.view->CanvasMatrix()));
  EXPECT_TRUE(SameMatrix(look, after));
}

TEST(SurfaceView, RotatingSetsTheRotatingFlagUntilTheButtonIsReleased) {
  SsdScene s;
  float look[16];
  s.view->Frame().GetMatrix(look, true);
  s.view->OnLButtonDown(1, {150, 100});
  EXPECT_EQ(s.view->GetOperation(), 4);
  EXPECT_FALSE(s.f.host.adaptive);
  EXPECT_EQ(s.view->OnMouseMove(1, {170, 100}), 1);
  EXPECT_TRUE(s.f.host.adaptive);
  EXPECT_EQ(s.view->OnMouseMove(1, {190, 110}), 1);
  EXPECT_TRUE(s.f.host.adaptive);
  float turned[16];
  s.view->Frame().GetMatrix(turned, true);
  EXPECT_FALSE(SameMatrix(look, turned));
  EXPECT_EQ(s.view->OnLButtonUp(0, {190, 110}), 1);
  EXPECT_FALSE(s.f.host.adaptive);
  EXPECT_EQ(s.view->GetOperation(), 0);
}

TEST(SurfaceView, RightDragPansAndLeftWithRightHeldZooms) {
  SsdScene s;
  const float x0 = s.view->CanvasMatrix()[12];
  s.view->SetLastPointer({150, 100});
  s.view->OnRButtonDown(2, {150, 100});
  EXPECT_EQ(s.view->OnMouseMove(2, {170, 100}), 1);
  // 20 pixels of a 100-pixel-wide view: a tenth of... 20 / 100 of the canvas NDC span per unit.
  EXPECT_NEAR(s.view->CanvasMatrix()[12] - x0, 20.0f / 100.0f, 1e-5f);
  s.view->OnRButtonUp(0, {170, 100});

  const float k0 = s.view->CanvasMatrix()[0];
  s.view->OnRButtonDown(2, {150, 100});
  s.view->OnLButtonDown(3, {150, 100});
  EXPECT_EQ(s.view->GetOperation(), 3);
  s.view->SetLastPointer({150, 100});
  // Pointer above the last point: zoom in (the zoom slot of the manager scales type-32 views).
  s.view->OnLeftDrag(3, {150, 90});
  EXPECT_NEAR(s.view->CanvasMatrix()[0] / k0, 1.1f, 1e-5f);
}

TEST(SurfaceView, TheMoveNoticeCarriesTheTypeBitAndThePointInTheView) {
  SsdScene s;
  s.f.host.messages.clear();
  s.view->OnMouseMove(0, {130, 40});
  const std::vector<Message> moved = s.f.host.MessagesOf(WM_VIEW_POINTER_MOVED);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].w, 32);
  EXPECT_EQ(moved[0].l, (std::intptr_t(40) << 16) | 30);
  // Outside the view: nothing at all.
  s.f.host.messages.clear();
  EXPECT_EQ(s.view->OnMouseMove(0, {30, 40}), 0);
  EXPECT_TRUE(s.f.host.messages.empty());
}

TEST(SurfaceView, TheFitCentresTheBoxAndFillsTheNarrowerSide) {
  SsdScene s;
  // The unit cube to x 3..5, y 4..5.
  float m[16];
  SetIdentity4x4(m);
  m[0] = 2.0f;
  m[12] = 3.0f;
  m[13] = 4.0f;
  s.view->FitToVolume(m);
  const float* c = s.view->CanvasMatrix();
  const float centre[3] = {4.0f, 4.5f, 0.0f}, right[3] = {5.0f, 4.5f, 0.0f};
  float p[3], q[3];
  TransformPoint3(p, centre, c);
  TransformPoint3(q, right, c);
  // The view's centre in canvas NDC: x (0.5 + 0.25) x 2 - 1 = 0.5, y 0.
  EXPECT_NEAR(p[0], 0.5f, 1e-5f);
  EXPECT_NEAR(p[1], 0.0f, 1e-5f);
  // Width 2 against the view's NDC width 1 (height 1 against 2): 0.95 of the width.
  EXPECT_NEAR(2.0f * (q[0] - p[0]), 0.95f, 1e-5f);
}

TEST(SurfaceView, TurningTheFrameTurnsTheVolumeAboutItsCentre) {
  SsdScene s;
  const float forward[3] = {s.view->Frame().forward[0], s.view->Frame().forward[1],
                            s.view->Frame().forward[2]};
  const float centre[3] = {s.view->Frame().centre[0], s.view->Frame().centre[1],
                           s.view->Frame().centre[2]};
  float r[16];
  BuildRotation4x4(r, 1.5707963f, 0.0f, 0.0f, 1.0f);
  s.view->RotateFrame(r);
  float expected[3];
  TransformPoint3(expected, forward, r);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(s.view->Frame().forward[k], expected[k], 1e-5f);
    EXPECT_NEAR(s.view->Frame().centre[k], centre[k], 1e-5f);
  }
  EXPECT_EQ(s.view->IsDirty(), 1);
}

TEST(SurfaceView, WithoutAHostNothingIsDrawnOrSet) {
  WindowSSD view(nullptr);
  view.Render(nullptr, nullptr);
  EXPECT_FALSE(view.SetSurfaceUniforms(1));
  EXPECT_EQ(view.OnMouseWheel(0, 120, {0, 0}), 1);  // a 1 x 1 canvas: the point is inside
}

}  // namespace
}  // namespace vx::tridex::test

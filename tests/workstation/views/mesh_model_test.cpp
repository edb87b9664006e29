// Mesh models: the three file readers against meshes written by the test, the weld and the
// adjacency against brute force, and the plane cut against the analytic circle.
#include "workstation/views/mesh_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vx::tridex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the lowest byte first by shifting, so the file bytes are little-endian whatever the byte
// order of the machine running the test: 7 becomes 07 00 00 00. The other writers below go through
// here.
void PutU32(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
// Copies the bit pattern with memcpy, since reading the float through an integer pointer would
// break the aliasing rules. Nothing is rounded: the reader gets exactly the bits of the test's
// value.
void PutF32(Bytes& b, float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  PutU32(b, u);
}
void PutPoint(Bytes& b, const Point3& p) {
  PutF32(b, p.x);
  PutF32(b, p.y);
  PutF32(b, p.z);
}

// The tests fill this by position, so the normal must stay first and the three corners must follow
// in winding order.
struct Tri {
  Point3 n, a, b, c;
};

// Builds 80 header bytes, a 4-byte count and 50 bytes per triangle (12 floats and two closing
// bytes), so 7 triangles give 84 + 350 = 434 bytes. `countField` is written as given and not
// compared with `tris.size()`, which lets a test write a count that does not match the data.
Bytes BinaryStl(const std::vector<Tri>& tris, std::uint32_t countField) {
  Bytes b(80, ' ');
  PutU32(b, countField);
  for (const Tri& t : tris) {
    PutPoint(b, t.n);
    PutPoint(b, t.a);
    PutPoint(b, t.b);
    PutPoint(b, t.c);
    // These two bytes bring the record from 48 to 50 bytes. Without them the total would no longer
    // be the 84 + 50 x N that IsBinaryStlSize is tested with.
    b.push_back(0);
    b.push_back(0);
  }
  return b;
}

// Appends one VX3D record: type, payload length, payload. The length leaves out the 8 bytes of
// type and length themselves, and nothing is padded. Three indices of type 4 give 4, 12 and then
// 12 bytes, 20 in all.
void Record(Bytes& b, std::int32_t type, const Bytes& payload) {
  PutU32(b, static_cast<std::uint32_t>(type));
  PutU32(b, static_cast<std::uint32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
}

// Packs 12 bytes per point with no count in front, so the number of points follows only from the
// record length: kTriangle gives 36 bytes, hence 3 points.
Bytes PointsPayload(const std::vector<Point3>& pts) {
  Bytes b;
  for (const Point3& p : pts) PutPoint(b, p);
  return b;
}

// The conversion to unsigned is modulo 2^32, so -1 is stored as four FF bytes and comes back as -1
// when read as a signed integer.
Bytes IntsPayload(const std::vector<std::int32_t>& v) {
  Bytes b;
  for (std::int32_t i : v) PutU32(b, static_cast<std::uint32_t>(i));
  return b;
}

Bytes Vx3dHeader() { return Bytes{'V', 'X', '3', 'D'}; }

// A right triangle in the plane z = 0 whose winding gives the normal +z. With three vertices, the
// valid indices are 0 to 2, which the damaged-record cases rely on.
const std::vector<Point3> kTriangle = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};

// The tolerance is absolute and meant for coordinates of a few units. A NaN coordinate fails too,
// because no comparison with NaN holds.
void ExpectPoint(const Point3& p, float x, float y, float z) {
  EXPECT_NEAR(p.x, x, 1e-6f);
  EXPECT_NEAR(p.y, y, 1e-6f);
  EXPECT_NEAR(p.z, z, 1e-6f);
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before the
// path is returned and the file is loaded. Binary mode keeps line-feed bytes from being
// translated.
std::string WriteFile(const std::string& dir, const std::string& name, const Bytes& b) {
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return path;
}

// ---- binary STL --------------------------------------------------------------------------------

TEST(MeshModelFiles, BinaryStlOfNTrianglesGivesAllOfThem) {
  std::vector<Tri> tris;
  for (int i = 0; i < 7; ++i) {
    const float f = static_cast<float>(i);
    tris.push_back({{0, 0, 1}, {f, 0, 0}, {f + 1, 0, 0}, {f, 1, 0}});
  }
  ModelDataSTL m;
  const Bytes b = BinaryStl(tris, 7);
  m.LoadBytes(b.data(), b.size());
  ASSERT_EQ(m.vertices.size(), 21u);
  ASSERT_EQ(m.normals.size(), 21u);
  // Each corner has its own vertex, so index i must be i. This loop would pass on an empty list;
  // the size assertion after it rules that out.
  for (std::size_t i = 0; i < m.indices.size(); ++i) EXPECT_EQ(m.indices[i], int(i));
  ASSERT_EQ(m.indices.size(), 21u);
  // Vertex 19 is the second corner of the last triangle (i = 6), at x = 6 + 1 = 7. That is also
  // the largest x of the mesh, checked next as element 3 of the bounds.
  ExpectPoint(m.vertices[3 * 6 + 1], 7, 0, 0);
  EXPECT_FLOAT_EQ(m.GetBounds()[3], 7.0f);
  EXPECT_FLOAT_EQ(m.GetScaleValue(), 1.0f);
}

// A non-zero stored normal is kept; a zero one is computed as unit(b - a) x unit(c - b). If either
// edge has no length the result is (1, 0, 0). In the last case the edges are (2,0,0) and (1,1,0),
// so the cross product is (0, 0, 0.707) and must stay that short.
TEST(MeshModelFiles, BinaryStlNormalRule) {
  struct Case {
    const char* what;
    Tri tri;
    Point3 expected;
  };
  const Case cases[] = {
      {"stored normal kept", {{0.f, 0.6f, 0.8f}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 0.6f, 0.8f}},
      {"zero normal computed", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 0, 1}},
      {"two equal vertices", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 0}}, {1, 0, 0}},
      {"last two equal", {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {1, 1, 0}}, {1, 0, 0}},
      // unit(u) x unit(w) is not normalised again: 45 degrees between the edges.
      {"not renormalised",
       {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {3, 1, 0}},
       {0, 0, static_cast<float>(std::sqrt(0.5))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelDataSTL m;
    const Bytes b = BinaryStl({c.tri}, 1);
    m.LoadBytes(b.data(), b.size());
    ASSERT_EQ(m.normals.size(), 3u);
    for (const Point3& n : m.normals) ExpectPoint(n, c.expected.x, c.expected.y, c.expected.z);
  }
}

TEST(MeshModelFiles, BinaryStlSizeTestIsSixtyFourBit) {
  // 84 + 50 x N wraps in 32 bits for this N to a small size; only a true 64-bit sum rejects it.
  const std::uint32_t n = 85899346u;  // 50 * n = 4294967300 = 2^32 + 4
  // In 32 bits the sum would be 84 + 4 = 88, exactly the size passed here, so a wrapped sum would
  // accept this file.
  EXPECT_FALSE(IsBinaryStlSize(88, n));
  EXPECT_TRUE(IsBinaryStlSize(84 + 50ull * n, n));
  EXPECT_TRUE(IsBinaryStlSize(84, 0));
  // 84 bytes are the header and the count alone: a valid file of no triangles. One byte less
  // cannot even hold the count.
  EXPECT_FALSE(IsBinaryStlSize(83, 0));
  // A file of 88 bytes with that count is no binary STL: read as ASCII, it gives nothing.
  Bytes b = BinaryStl({}, n);
  // BinaryStl without triangles gives 84 bytes; four zero bytes bring it to the size that the
  // wrapped sum would match.
  b.resize(88, 0);
  ModelDataSTL m;
  m.LoadBytes(b.data(), b.size());
  EXPECT_TRUE(m.vertices.empty());
}

// ---- ASCII STL ---------------------------------------------------------------------------------

TEST(MeshModelFiles, AsciiStlOfTwoFacets) {
  // The two facets mix forms the reader has to accept: indented lines, negative numbers, a
  // carriage return before one line feed, and a number with an exponent.
  const std::string text =
      "solid two\n"
      "  facet normal 0 0 1\n    outer loop\n"
      "      vertex 0 0 0\n      vertex 1 0 0\n      vertex 1 1 0\n"
      "    endloop\n  endfacet\n"
      "  facet normal 0 0 0\n    outer loop\n"
      "      vertex -2 0 5\n      vertex 0 -3 5\r\n      vertex 0 0 7.5e0\n"
      "    endloop\n  endfacet\n"
      "endsolid two\n";
  ModelDataSTL m;
  m.LoadBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  ASSERT_EQ(m.indices.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.indices[i], i);
  // The first three values are the minima and the last three the maxima. Both facets contribute:
  // -2, -3 and 7.5 come from the second, z = 0 and the maxima of 1 from the first.
  const float* b = m.GetBounds();
  EXPECT_FLOAT_EQ(b[0], -2);
  EXPECT_FLOAT_EQ(b[1], -3);
  EXPECT_FLOAT_EQ(b[2], 0);
  EXPECT_FLOAT_EQ(b[3], 1);
  EXPECT_FLOAT_EQ(b[4], 1);
  EXPECT_FLOAT_EQ(b[5], 7.5f);
  ExpectPoint(m.normals[0], 0, 0, 1);
  // The second facet's zero normal is computed and normalised: u = (2,-3,0), w = (0,3,2.5).
  const double ux = 2 / std::sqrt(13.0), uy = -3 / std::sqrt(13.0);
  const double wl = std::sqrt(9 + 6.25), wy = 3 / wl, wz = 2.5 / wl;
  double n[3] = {uy * wz, -ux * wz, ux * wy};
  // The cross product of the two unit edges is only about 0.77 long, so this division matters: the
  // expected normal is about (-0.69, -0.46, 0.55). The binary reader's rule, tested above, leaves
  // out this step.
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (int i = 3; i < 6; ++i) {
    ExpectPoint(m.normals[i], float(n[0] / len), float(n[1] / len), float(n[2] / len));
  }
}

TEST(MeshModelFiles, AsciiStlEdgeCases) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t vertices;
  };
  // Each text has to give an empty mesh. The second holds a complete facet, so its zero comes from
  // the absent endsolid alone; the fourth has two of three corners, and the partial facet must
  // leave no vertices behind.
  const Case cases[] = {
      {"no solid before endsolid", "endsolid\nsolid\nfacet normal 0 0 1\nvertex 0 0 0\n", 0},
      {"no endsolid", "solid x\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n", 0},
      {"short file read as ASCII", "solid\nendsolid\n", 0},
      {"missing vertex ends reading",
       "solid\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nendsolid\n", 0},
      {"line feed missing at the end",
       "solid\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\n"
       "vertex 0 1 0endsolid",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelDataSTL m;
    m.LoadBytes(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
    EXPECT_EQ(m.vertices.size(), c.vertices);
    EXPECT_EQ(m.indices.size(), c.vertices);
  }
}

TEST(MeshModelFiles, AsciiShortVertexLineKeepsThePreviousValue) {
  const std::string text =
      "solid\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
      "facet normal 0 0 1\nvertex 5 5\nvertex 2 0 0\nvertex 0 2 0\nendsolid\n";
  ModelDataSTL m;
  m.LoadBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  ASSERT_EQ(m.vertices.size(), 6u);
  // The line "vertex 5 5" lacks z, so neither 5 is taken over. The result equals the first corner
  // of the facet before, (0, 0, 0), and not the vertex on the line just before, (0, 1, 0).
  ExpectPoint(m.vertices[3], 0, 0, 0);
}

TEST(MeshModelFiles, AsciiStraightTriangleGetsAUsableNormal) {
  // The three points on a line have no plane; the facet after it gives no normal either and
  // would inherit a NaN from it.
  const std::string text =
      "solid\nfacet normal 0 0 0\nvertex 0 0 0\nvertex 1 0 0\nvertex 2 0 0\n"
      "facet normal\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nendsolid\n";
  ModelDataSTL m;
  m.LoadBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  ASSERT_EQ(m.normals.size(), 6u);
  // The first facet falls back to (1, 0, 0), and the second takes over that normal although its
  // own corners would give (0, 0, 1). The check also fails on any NaN.
  for (const Point3& n : m.normals) ExpectPoint(n, 1, 0, 0);
}

// ---- VX3D --------------------------------------------------------------------------------------

TEST(MeshModelFiles, Vx3dRecords) {
  Bytes f = Vx3dHeader();
  Record(f, 1, Bytes(102399, 7));  // one byte short: skipped
  Record(f, 2, PointsPayload(kTriangle));
  Record(f, 3, PointsPayload({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}));
  Record(f, 4, IntsPayload({0, 1, 2}));
  Bytes scale;
  // The record carries two floats, and the scale checked below is the first; the 9 must be
  // ignored.
  PutF32(scale, 0.25f);
  PutF32(scale, 9.0f);
  Record(f, 5, scale);
  Record(f, 10, PointsPayload({{1, 2, 3}}));
  ModelDataSTL m;
  m.LoadBytes(f.data(), f.size());
  EXPECT_EQ(m.thumbnail.data, nullptr);
  EXPECT_EQ(m.vertices.size(), 3u);
  EXPECT_EQ(m.indices.size(), 3u);
  EXPECT_FLOAT_EQ(m.GetScaleValue(), 0.25f);
  ASSERT_EQ(m.GetAttributeArray(1).size(), 1u);
  // Compares addresses: index 7 has to return the vertex array itself, not a copy or an empty
  // array.
  EXPECT_EQ(&m.GetAttributeArray(7), &m.vertices);
  // The file carries no adjacency records, so the adjacency must have been built on loading: a
  // lone triangle has three edges.
  EXPECT_EQ(m.adjacency.edges.size(), 3u);
}

TEST(MeshModelFiles, Vx3dThumbnailIsTurnedTopRowFirst) {
  // 160 x 160 pixels of 4 bytes are 102400 bytes. The last stored row starts at 159 x 640 =
  // 101760, and its first byte has to end up at the start of the loaded image.
  Bytes pixels(102400, 0);
  pixels[0] = 11;              // bottom row, first pixel, as stored
  pixels[159 * 160 * 4] = 22;  // top row
  Bytes f = Vx3dHeader();
  Record(f, 1, pixels);
  ModelDataSTL m;
  m.LoadBytes(f.data(), f.size());
  ASSERT_NE(m.thumbnail.data, nullptr);
  EXPECT_EQ(m.thumbnail.width, 160);
  EXPECT_EQ(m.thumbnail.data[0], 22);
  EXPECT_EQ(m.thumbnail.data[159 * m.thumbnail.stride], 11);
}

// A type 13 record at the front makes the reader give up the whole mesh, even though the records
// behind it are well formed. The scale stays at its default of 1.
TEST(MeshModelFiles, Vx3dTypeThirteenFirstGivesEmptyMesh) {
  Bytes f = Vx3dHeader();
  Record(f, 13, Bytes(12, 0));
  Record(f, 2, PointsPayload(kTriangle));
  Record(f, 4, IntsPayload({0, 1, 2}));
  ModelDataSTL m;
  m.LoadBytes(f.data(), f.size());
  EXPECT_TRUE(m.vertices.empty());
  EXPECT_TRUE(m.indices.empty());
  EXPECT_FLOAT_EQ(m.GetScaleValue(), 1.0f);
}

// A refused record adds nothing, but records read before it stay: with good points and bad indices
// the mesh keeps 3 vertices and 0 indices.
TEST(MeshModelFiles, Vx3dDamagedRecordsAreRefused) {
  struct Case {
    const char* what;
    Bytes file;
    std::size_t vertices, indices;
  };
  std::vector<Case> cases;
  {
    Bytes f = Vx3dHeader();
    Record(f, 2, PointsPayload(kTriangle));
    PutU32(f, 4);
    PutU32(f, 4000);  // past the end
    PutU32(f, 0);
    cases.push_back({"length past the end", f, 3, 0});
  }
  {
    Bytes f = Vx3dHeader();
    Record(f, 2, PointsPayload(kTriangle));
    PutU32(f, 4);
    // Read as a signed 32-bit value this is -16.
    PutU32(f, 0xFFFFFFF0u);  // negative
    cases.push_back({"negative length", f, 3, 0});
  }
  {
    Bytes f = Vx3dHeader();
    Bytes odd = PointsPayload(kTriangle);
    // 36 + 1 = 37 bytes is not a multiple of the 12 bytes of a point, so the whole record is
    // refused rather than cut to three points.
    odd.push_back(1);
    Record(f, 2, odd);
    cases.push_back({"not whole elements", f, 0, 0});
  }
  {
    Bytes f = Vx3dHeader();
    Record(f, 2, PointsPayload(kTriangle));
    // 3 is the first index past the three vertices, so this also catches a bound check that is off
    // by one.
    Record(f, 4, IntsPayload({0, 1, 3}));
    cases.push_back({"index past the vertices", f, 3, 0});
  }
  {
    Bytes f = Vx3dHeader();
    Record(f, 2, PointsPayload(kTriangle));
    Record(f, 4, IntsPayload({0, -1, 2}));
    cases.push_back({"negative index", f, 3, 0});
  }
  {
    Bytes f = Vx3dHeader();
    Record(f, 2, PointsPayload(kTriangle));
    // Both integers are whole, but an index list must hold a multiple of three.
    Record(f, 4, IntsPayload({0, 1}));
    cases.push_back({"not whole triangles", f, 3, 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelDataSTL m;
    m.LoadBytes(c.file.data(), c.file.size());
    EXPECT_EQ(m.vertices.size(), c.vertices);
    EXPECT_EQ(m.indices.size(), c.indices);
  }
}

// A carried adjacency that does not fit the mesh is rebuilt; one that fits is kept.
TEST(MeshModelFiles, Vx3dCarriedAdjacencyIsCheckedAgainstTheMesh) {
  // Builds one triangle with its adjacency carried in records 7 (edge triples), 8 (edges: two
  // triangles, two vertices, a flag) and 9 (welded indices). Each parameter replaces one value, so
  // a case damages a single record.
  const auto file = [](std::int32_t edgeVertexB, std::int32_t tripleEdge, std::int32_t welded) {
    Bytes f = Vx3dHeader();
    Record(f, 2, PointsPayload(kTriangle));
    Record(f, 4, IntsPayload({0, 1, 2}));
    Record(f, 7, IntsPayload({0, tripleEdge, 0}));
    Record(f, 8, IntsPayload({0, -1, 0, edgeVertexB, 0}));
    Record(f, 9, IntsPayload({0, 1, welded}));
    return f;
  };
  struct Case {
    const char* what;
    Bytes file;
    bool kept;
  };
  const Case cases[] = {
      {"consistent", file(1, 0, 2), true},
      {"edge vertex past the vertices", file(99, 0, 2), false},
      {"triple names a missing edge", file(1, 5, 2), false},
      {"welded index out of range", file(1, 0, 1000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelDataSTL m;
    m.LoadBytes(c.file.data(), c.file.size());
    // The carried adjacency has a single edge while a rebuilt one has three, so the count tells
    // which of the two is in use.
    EXPECT_EQ(m.adjacency.edges.size(), c.kept ? 1u : 3u);
    std::vector<Point3> out;
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -0.5f, 1};
    // The plane stands at x = 0.5 with its normal along x, which cuts through the triangle
    // spanning x = 0 to 1. The model's shift along z does not change that.
    const float plane[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0.5f, 0, 0, 1};
    m.adjacency.CrossSection(out, id, plane);  // must stay within the arrays
  }
}

TEST(MeshModelFiles, LoadResults) {
  vx::test::TempDir dir;
  ModelDataSTL missing;
  EXPECT_EQ(missing.Load(dir.Path() + "/none.stl"), -1);
  EXPECT_EQ(missing.values.size(), 1u);
  ModelDataSTL empty;
  EXPECT_EQ(empty.Load(WriteFile(dir.Path(), "junk.stl", Bytes{'h', 'i'})), -1);
  ModelDataSTL one;
  EXPECT_EQ(one.Load(WriteFile(dir.Path(), "one.stl",
                               BinaryStl({{{}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, 1))),
            1);
  EXPECT_EQ(one.indices.size(), 3u);
}

// ---- the box, the adjacency and the weld --------------------------------------------------

TEST(MeshAdjacency, ClosedBoxHasTwoTrianglesOnEveryEdge) {
  ModelDataBase box;
  ASSERT_EQ(box.Load(""), 1);
  EXPECT_FLOAT_EQ(box.GetScaleValue(), 0.1f);
  float x, y, z;
  EXPECT_FLOAT_EQ(box.GetExtent(x, y, z), 2.0f);
  EXPECT_FLOAT_EQ(x, 4.0f);
  const MeshAdjacency& adj = box.adjacency;
  // 12 cube edges plus one diagonal per face, each shared by two triangles.
  EXPECT_EQ(adj.edges.size(), 18u);
  // Six faces of two triangles each. Their 12 x 3 = 36 sides, shared in pairs, give the 18 edges
  // above.
  EXPECT_EQ(adj.edgeTriples.size(), 12u);
  for (const MeshEdge& e : adj.edges) {
    EXPECT_GE(e.triangle0, 0);
    EXPECT_GE(e.triangle1, 0);
    EXPECT_NE(e.triangle0, e.triangle1);
    // Vertex pairs are stored smaller number first, so two triangles that run along an edge in
    // opposite directions find the same entry.
    EXPECT_LT(e.vertexA, e.vertexB);
  }
}

// The first call stores the pair 5, 2 as 2, 5 with triangle 0, and the second fills the other side
// with triangle 1. The third finds both sides taken and must open edge 1, whose second side stays
// -1.
TEST(MeshAdjacency, ThirdTriangleOnOnePairGetsASecondEdge) {
  MeshAdjacency adj;
  EXPECT_EQ(adj.FindOrAddEdge(5, 2, 0), 0);
  EXPECT_EQ(adj.FindOrAddEdge(2, 5, 1), 0);
  EXPECT_EQ(adj.FindOrAddEdge(2, 5, 2), 1);
  ASSERT_EQ(adj.edges.size(), 2u);
  EXPECT_EQ(adj.edges[0].triangle0, 0);
  EXPECT_EQ(adj.edges[0].triangle1, 1);
  EXPECT_EQ(adj.edges[1].triangle0, 2);
  EXPECT_EQ(adj.edges[1].triangle1, -1);
  EXPECT_EQ(adj.edges[1].vertexA, 2);
}

// The hash must give exactly the first vertex within squared distance 0.00001, as a linear
// search does: clusters of points near the threshold, near cell borders, and NaN positions.
TEST(MeshAdjacency, WeldMatchesTheLinearSearch) {
  // The fixed seed gives the same points on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> base(-0.05f, 0.05f);
  // The weld distance is sqrt(0.00001), about 0.00316. Two points of a cluster can differ by up to
  // 0.006 along x and along y, so pairs fall on both sides of it.
  std::uniform_real_distribution<float> jitter(-0.003f, 0.003f);
  std::vector<Point3> v;
  for (int c = 0; c < 60; ++c) {
    const Point3 p{base(rng), base(rng), base(rng)};
    for (int k = 0; k < 8; ++k) v.push_back({p.x + jitter(rng), p.y + jitter(rng), p.z});
  }
  // A diagonal string of points 0.0025 apart: each lies within the weld distance of the one
  // before, across every grid border the hash may have.
  for (int k = 0; k < 400; ++k) {
    // Dividing by sqrt(3) makes the step 0.0025 long in space. Neighbours weld (0.00000625 is
    // below 0.00001) but points two steps apart do not (0.000025), so each point must find its
    // predecessor and not the start of the string.
    const float d = 0.0025f * static_cast<float>(k) / std::sqrt(3.0f);
    v.push_back({0.2f + d, -0.3f + d, 0.1f + d});
  }
  v.push_back({NAN, 0, 0});
  v.push_back({INFINITY, 0, 0});
  // Differences from these points to the others overflow to infinity when squared, so they match
  // only each other, at distance 0. A hash that turns coordinates into cell numbers has to cope
  // with this size.
  v.push_back({3e38f, 3e38f, -3e38f});
  v.push_back({3e38f, 3e38f, -3e38f});
  std::vector<std::int32_t> idx;
  // The indices run backwards so that a position in the list generally differs from the vertex
  // number there; mixing up the two would show.
  for (std::size_t i = 0; i < v.size(); ++i)
    idx.push_back(static_cast<std::int32_t>(v.size() - 1 - i));
  while (idx.size() % 3) idx.push_back(0);
  MeshAdjacency adj;
  adj.Build(v, idx);
  ASSERT_EQ(adj.weldedIndices.size(), idx.size());
  int merged = 0;
  for (std::size_t i = 0; i < idx.size(); ++i) {
    // A point with a NaN or infinite coordinate matches nothing, not even itself, because the
    // difference is NaN. Its expected value stays i, the position in the index list.
    std::int32_t expected = static_cast<std::int32_t>(i);
    const Point3& q = v[idx[i]];
    for (std::size_t j = 0; j < v.size(); ++j) {
      const float dx = v[j].x - q.x, dy = v[j].y - q.y, dz = v[j].z - q.z;
      if (dx * dx + dy * dy + dz * dz < 0.00001f) {
        expected = static_cast<std::int32_t>(j);
        break;
      }
    }
    if (expected != idx[i]) ++merged;
    EXPECT_EQ(adj.weldedIndices[i], expected) << "index " << i;
  }
  EXPECT_GT(merged, 400);  // the fixture does exercise welding
}

// ---- the cross-section --------------------------------------------------------------------------

void Sphere(ModelDataBase& m, float r, int rings, int segments) {
  // Separate triangles (as STL gives them): the weld has to join them again.
  const auto at = [&](int i, int j) {
    const double th = std::numbers::pi * i / rings;
    // The modulo makes the last segment end on exactly the same angle as the first begins, so the
    // seam closes without rounding differences.
    const double ph = 2 * std::numbers::pi * (j % segments) / segments;
    return Point3{static_cast<float>(r * std::sin(th) * std::cos(ph)),
                  static_cast<float>(r * std::sin(th) * std::sin(ph)),
                  static_cast<float>(r * std::cos(th))};
  };
  const auto tri = [&](Point3 a, Point3 b, Point3 c) {
    for (const Point3& p : {a, b, c}) {
      m.indices.push_back(static_cast<std::int32_t>(m.vertices.size()));
      m.vertices.push_back(p);
    }
  };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      // In the first ring, at(i, j) and at(i, j + 1) are both the pole, so this triangle would
      // have no area. The second triangle is left out in the last ring for the same reason.
      if (i > 0) tri(at(i, j), at(i + 1, j), at(i, j + 1));
      if (i < rings - 1) tri(at(i, j + 1), at(i + 1, j), at(i + 1, j + 1));
    }
  }
  // Has to come after the last triangle, since the adjacency is derived from the finished vertex
  // and index lists.
  m.BuildAdjacency();
}

TEST(MeshAdjacency, SphereCutLiesOnThePlaneWithTheCircleLength) {
  const float r = 10.0f;
  ModelDataBase m;
  // The closest distinct vertices, on the ring next to a pole, are about 0.012 apart. That is well
  // above the weld distance of about 0.003, so welding joins only copies of the same point. Much
  // finer rings or segments would lose this margin.
  Sphere(m, r, 90, 180);
  for (const MeshEdge& e : m.adjacency.edges) ASSERT_GE(e.triangle1, 0);  // closed
  struct Case {
    const char* what;
    float planeOffset;  // along the plane normal
    float shift;        // model moved along world x
  };
  const Case cases[] = {
      {"through the centre", 0.0f, 0.0f}, {"off centre", 6.0f, 0.0f}, {"model moved", 3.0f, 2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Plane frame: x axis -> world y, y axis -> world z, normal -> world x; origin at x = d.
    const float plane[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, c.planeOffset, 0.3f, 0, 1};
    const float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c.shift, 0, 0, 1};
    std::vector<Point3> out;
    m.adjacency.CrossSection(out, model, plane);
    ASSERT_GT(out.size(), 20u);
    // With offset 3 and shift 2 this is 1, and the cut radius is sqrt(100 - 1) = 9.95; with offset
    // 6 and no shift it is sqrt(100 - 36) = 8. The points are compared with this value, so they
    // are expected in model coordinates, not world ones.
    const double local = c.planeOffset - c.shift;  // the plane in model coordinates
    const double cut = std::sqrt(r * r - local * local);
    double length = 0.0;
    for (std::size_t k = 0; k < out.size(); ++k) {
      EXPECT_NEAR(out[k].x, local, 1e-4);
      const Point3& a = out[k];
      // The modulo joins the last point back to the first. The sum equals the circumference only
      // if the points come as one loop in walking order; a jumbled order would make it far too
      // long.
      const Point3& b = out[(k + 1) % out.size()];
      length += std::hypot(a.y - b.y, a.z - b.z);
    }
    // One percent leaves room for the flat facets, whose outline is a little shorter than the true
    // circle.
    EXPECT_NEAR(length, 2 * std::numbers::pi * cut, 0.01 * 2 * std::numbers::pi * cut);
  }
}

TEST(MeshAdjacency, ChainStopsOnAnAdjacencyThatLoopsElsewhere) {
  // Edges 0 -> 1 -> 2 -> 1 -> 2 ... : triangles 1 and 2 both hold edges 1 and 2, so the walk
  // swings between them for ever and never comes back to the start.
  MeshAdjacency adj;
  adj.edges = {{0, -1, 0, 1, MeshAdjacency::kCrossing},
               {1, 2, 1, 2, MeshAdjacency::kCrossing},
               {1, 2, 2, 3, MeshAdjacency::kCrossing}};
  // -1 marks a side without an edge, so each triangle offers the walk just one way on.
  adj.edgeTriples = {{0, 1, -1}, {1, 2, -1}, {2, 1, -1}};
  std::vector<std::int32_t> chain;
  adj.CollectChain(chain, 0);
  // There are three edges, so a walk that takes each at most once cannot return more.
  EXPECT_LE(chain.size(), 3u);
  std::vector<std::int32_t> sorted = chain;
  std::sort(sorted.begin(), sorted.end());
  // unique only finds neighbouring duplicates, hence the sort; getting the end back means that no
  // edge was collected twice.
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

}  // namespace
}  // namespace vx::tridex

// ---- the model library the build writes ----------------------------------------------------

namespace vx::tridex {
namespace {

TEST(ModelLibrary, EveryFileLoadsClosedWithItsParts) {
  struct Case {
    const char* file;
    // Whether the thumbnail and the per-vertex arrays are checked. The file marked false has the
    // same extension and goes through the same Load, but only the common checks apply to it.
    bool vx3d;
  };
  const Case cases[] = {{"implant_3.5x10.vx3dm", true},
                        {"screw_1.6x12.vx3dm", true},
                        {"plate_24x6.vx3dm", true},
                        {"guide_pin_2x8_stl.vx3dm", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ModelDataSTL m;
    ASSERT_EQ(m.Load(std::string(VX_MODEL_LIBRARY_DIR) + "/" + c.file), 1);
    EXPECT_GT(m.indices.size(), 30u);
    EXPECT_FLOAT_EQ(m.GetScaleValue(), 1.0f);
    EXPECT_EQ(m.name, "未命名");
    if (c.vx3d) {
      ASSERT_NE(m.thumbnail.data, nullptr);
      EXPECT_EQ(m.thumbnail.width, 160);
      // Arrays 1 to 3 need one entry per vertex, so that a vertex index is valid in each of them.
      for (int k = 1; k <= 3; ++k) EXPECT_EQ(m.GetAttributeArray(k).size(), m.vertices.size());
      // The thumbnail shows something besides the ground.
      int lit = 0;
      // Counts pixels whose fourth byte is 255; more than 1000 of the 25600 have to be.
      for (int p = 0; p < 160 * 160; ++p) lit += m.thumbnail.data[4 * p + 3] == 255;
      EXPECT_GT(lit, 1000);
    }
    // Closed surfaces: the slice views' outlines need every edge between two triangles.
    for (const MeshEdge& e : m.adjacency.edges) ASSERT_GE(e.triangle1, 0);
    float x, y, z;
    m.GetExtent(x, y, z);
    EXPECT_GT(x, 1.0f);
    EXPECT_LT(x, 30.0f);
  }
}

}  // namespace
}  // namespace vx::tridex

// The readers of model files. Every byte comes from outside: lengths and counts are checked in
// 64 bits before anything is read, and what a record cannot hold ends the reading.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/files.h"
#include "workstation/views/mesh_model.h"

namespace vx::tridex {

namespace {

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int32_t ReadI32(const std::uint8_t* p) { return static_cast<std::int32_t>(ReadU32(p)); }

float ReadF32(const std::uint8_t* p) {
  const std::uint32_t u = ReadU32(p);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

Point3 ReadPoint(const std::uint8_t* p) { return {ReadF32(p), ReadF32(p + 4), ReadF32(p + 8)}; }

void ReadPoints(std::vector<Point3>& out, const std::uint8_t* p, std::size_t n) {
  out.resize(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = ReadPoint(p + 12 * k);
}

void ReadInts(std::vector<std::int32_t>& out, const std::uint8_t* p, std::size_t n) {
  out.resize(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = ReadI32(p + 4 * k);
}

bool IsZero(const Point3& p) { return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; }

Point3 Sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Point3 Unit(const Point3& p) {
  const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
  return {p.x / len, p.y / len, p.z / len};
}

Point3 Cross(const Point3& a, const Point3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The face normal of A, B, C: (1, 0, 0) for a triangle with two equal neighbours, else
// unit(B - A) x unit(C - B).
Point3 FaceNormal(const Point3& a, const Point3& b, const Point3& c) {
  const Point3 u = Sub(b, a);
  const Point3 w = Sub(c, b);
  if (IsZero(u) || IsZero(w)) return {1.0f, 0.0f, 0.0f};
  return Cross(Unit(u), Unit(w));
}

// Element sizes of the record types 1 .. 12; 0 for the thumbnail, which has one fixed length.
constexpr std::size_t kElementSize[13] = {0, 0, 12, 12, 4, 4, 24, 12, 20, 4, 12, 12, 12};
constexpr std::size_t kThumbnailBytes = 160 * 160 * 4;

// The standard text-to-double conversion on one field: leading blanks and a '+' are allowed,
// the longest number prefix counts, and no number reads as 0.
float ParseNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() &&
         (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f')) {
    ++i;
  }
  if (i < s.size() && s[i] == '+') ++i;
  double v = 0.0;
  const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves v alone here; strtod gives an infinity or zero. Keep the sign's infinity
    // for an overflow and 0 for an underflow, read from the text's exponent sign.
    const std::string_view t = s.substr(i, static_cast<std::size_t>(r.ptr - (s.data() + i)));
    const bool negativeExponent =
        t.find("e-") != std::string_view::npos || t.find("E-") != std::string_view::npos;
    if (negativeExponent) return 0.0f;
    return (i < s.size() && s[i] == '-') ? -HUGE_VALF : HUGE_VALF;
  }
  if (r.ec != std::errc()) return 0.0f;
  return static_cast<float>(v);
}

// Left-trims and splits at single blanks; reads the first three fields when there are three.
bool ReadTriple(std::string_view text, Point3& out) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  text.remove_prefix(i);
  std::string_view fields[3];
  int count = 0;
  std::size_t from = 0;
  while (count < 3) {
    const std::size_t blank = text.find(' ', from);
    if (blank == std::string_view::npos) {
      fields[count++] = text.substr(from);
      break;
    }
    fields[count++] = text.substr(from, blank - from);
    from = blank + 1;
  }
  if (count < 3) return false;
  out = {ParseNumber(fields[0]), ParseNumber(fields[1]), ParseNumber(fields[2])};
  return true;
}

}  // namespace

bool IsBinaryStlSize(std::uint64_t size, std::uint32_t triangleCount) {
  return size >= 84 && size == 84 + 50 * static_cast<std::uint64_t>(triangleCount);
}

void ModelDataBase::ReadVx3d(const std::uint8_t* bytes, std::size_t size) {
  vertices.clear();
  normals.clear();
  indices.clear();
  values.clear();
  adjacency.Clear();
  std::size_t at = 4;
  while (size >= at + 8) {
    const std::int32_t type = ReadI32(bytes + at);
    const std::int32_t length = ReadI32(bytes + at + 4);
    at += 8;
    // A length below zero or past the end of the file ends the reading, as does an unknown type.
    if (type < 1 || type > 12 || length < 0 || static_cast<std::size_t>(length) > size - at) {
      break;
    }
    const std::uint8_t* p = bytes + at;
    const auto len = static_cast<std::size_t>(length);
    at += len;
    if (type == 1) {
      if (len != kThumbnailBytes) continue;
      thumbnail.Resize32(kThumbnailSize, kThumbnailSize, false);
      std::memcpy(thumbnail.data, p, kThumbnailBytes);
      thumbnail.FlipRows();
      continue;
    }
    const std::size_t element = kElementSize[type];
    // A record that is not a whole number of elements is damaged: stop before it.
    if (len % element != 0) break;
    const std::size_t n = len / element;
    switch (type) {
      case 2: ReadPoints(vertices, p, n); break;
      case 3: ReadPoints(normals, p, n); break;
      case 4: ReadInts(indices, p, n); break;
      case 5:
        values.resize(n);
        for (std::size_t k = 0; k < n; ++k) values[k] = ReadF32(p + 4 * k);
        break;
      case 6:
        if (n >= 1) {
          for (int k = 0; k < 6; ++k) bounds[k] = ReadF32(p + 4 * k);
          boundsValid = 1;
        }
        break;
      case 7:
        adjacency.edgeTriples.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
          adjacency.edgeTriples[k] = {ReadI32(p + 12 * k), ReadI32(p + 12 * k + 4),
                                      ReadI32(p + 12 * k + 8)};
        }
        break;
      case 8:
        adjacency.edges.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
          const std::uint8_t* e = p + 20 * k;
          adjacency.edges[k] = {ReadI32(e), ReadI32(e + 4), ReadI32(e + 8), ReadI32(e + 12),
                                ReadI32(e + 16)};
        }
        break;
      case 9: ReadInts(adjacency.weldedIndices, p, n); break;
      default:  // 10, 11, 12
        ReadPoints(extraVertices[type - 10], p, n);
        break;
    }
  }
  // Records arrive in any order, so the checks that join them come last. Triangles refer only
  // to real vertices; an index list that does not is dropped whole (a partial one would draw
  // garbage), and so is anything that is not whole triangles.
  const auto vertexCount = static_cast<std::int64_t>(vertices.size());
  const bool indicesValid = indices.size() % 3 == 0 &&
                            std::all_of(indices.begin(), indices.end(),
                                        [&](std::int32_t i) { return i >= 0 && i < vertexCount; });
  if (!indicesValid) indices.clear();
  // A carried adjacency is used only when it fits the mesh: one triple per triangle, one welded
  // index per index, edges between welded indices with triangles of this mesh, triples naming
  // existing edges. Anything else is rebuilt from the mesh.
  const auto triangles = static_cast<std::int64_t>(indices.size() / 3);
  const auto edgeCount = static_cast<std::int64_t>(adjacency.edges.size());
  const std::int64_t weldLimit = std::max(vertexCount, static_cast<std::int64_t>(indices.size()));
  const auto triangleOk = [&](std::int32_t t) { return t >= -1 && t < triangles; };
  const auto edgeOk = [&](std::int32_t e) { return e >= -1 && e < edgeCount; };
  bool adjacencyValid = adjacency.edgeTriples.size() == static_cast<std::size_t>(triangles) &&
                        adjacency.weldedIndices.size() == indices.size() &&
                        std::all_of(adjacency.weldedIndices.begin(), adjacency.weldedIndices.end(),
                                    [&](std::int32_t w) { return w >= 0 && w < weldLimit; }) &&
                        std::all_of(adjacency.edgeTriples.begin(), adjacency.edgeTriples.end(),
                                    [&](const EdgeTriple& t) {
                                      return edgeOk(t.ab) && edgeOk(t.ac) && edgeOk(t.bc);
                                    });
  for (const MeshEdge& e : adjacency.edges) {
    if (!adjacencyValid) break;
    adjacencyValid = triangleOk(e.triangle0) && triangleOk(e.triangle1) && e.vertexA >= 0 &&
                     e.vertexA <= e.vertexB && e.vertexB < vertexCount;
  }
  if (!adjacencyValid) adjacency.Clear();
  BuildAdjacency();
}

void ModelDataBase::ReadBinaryStl(const std::uint8_t* bytes, std::size_t size) {
  if (size < 84) return;
  const std::uint32_t n = ReadU32(bytes + 80);
  // Only whole records that lie in the file count, so the reserve never exceeds what the bytes
  // can give even when the count lies.
  const std::uint64_t whole = std::min<std::uint64_t>(n, (size - 84) / 50);
  if (whole > 0) {
    vertices.reserve(vertices.size() + 3 * whole);
    normals.reserve(normals.size() + 3 * whole);
    indices.reserve(indices.size() + 3 * whole);
  }
  // Indices are 32-bit: a mesh beyond that is cut where they would overflow.
  const std::uint64_t limit = std::min<std::uint64_t>(whole, 0x7FFFFFFFu / 3);
  for (std::uint64_t i = 0; i < limit; ++i) {
    const std::uint8_t* r = bytes + 84 + 50 * i;
    Point3 normal = ReadPoint(r);
    const Point3 a = ReadPoint(r + 12);
    const Point3 b = ReadPoint(r + 24);
    const Point3 c = ReadPoint(r + 36);
    const auto base = static_cast<std::int32_t>(vertices.size());
    vertices.push_back(a);
    vertices.push_back(b);
    vertices.push_back(c);
    if (IsZero(normal)) normal = FaceNormal(a, b, c);
    normals.insert(normals.end(), 3, normal);
    indices.push_back(base);
    indices.push_back(base + 1);
    indices.push_back(base + 2);
  }
  if (!vertices.empty()) UpdateBounds(vertices.data(), vertices.size());
}

void ModelDataBase::ReadAsciiStl(const std::uint8_t* bytes, std::size_t size) {
  // The keywords and numbers are ASCII, which every ANSI code page keeps as is.
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const std::size_t s = text.find("solid");
  const std::size_t e = text.find("endsolid");
  if (s == std::string_view::npos || e == std::string_view::npos || s >= e) return;
  std::size_t c = s;
  Point3 normal;
  Point3 v[3];
  const auto lineAfter = [&](std::string_view key, std::size_t from, std::size_t& lineEnd,
                             std::string_view& value) {
    const std::size_t k = text.find(key, from);
    if (k == std::string_view::npos) return false;
    lineEnd = text.find('\n', k);
    if (lineEnd == std::string_view::npos) return false;
    const std::size_t valueAt = std::min(k + key.size(), lineEnd);
    value = text.substr(valueAt, lineEnd - valueAt);
    return true;
  };
  while (indices.size() + 3 <= 0x7FFFFFFFu) {
    std::size_t lineEnd = 0;
    std::string_view value;
    if (!lineAfter("facet normal", c, lineEnd, value)) break;
    ReadTriple(value, normal);
    bool complete = true;
    for (Point3& vertex : v) {
      if (!lineAfter("vertex", lineEnd, lineEnd, value)) {
        complete = false;
        break;
      }
      ReadTriple(value, vertex);
    }
    if (!complete) break;
    c = lineEnd;
    const auto base = static_cast<std::int32_t>(vertices.size());
    vertices.insert(vertices.end(), v, v + 3);
    if (IsZero(normal)) {
      // Normalised once more; a straight-line triangle has no direction and gets (1, 0, 0)
      // rather than NaN, which every later facet without a normal line would inherit.
      const Point3 raw = FaceNormal(v[0], v[1], v[2]);
      normal = IsZero(raw) || !std::isfinite(raw.x + raw.y + raw.z) ? Point3{1.0f, 0.0f, 0.0f}
                                                                    : Unit(raw);
    }
    normals.insert(normals.end(), 3, normal);
    indices.push_back(base);
    indices.push_back(base + 1);
    indices.push_back(base + 2);
    if (c >= e) break;
  }
  if (!vertices.empty()) UpdateBounds(vertices.data(), vertices.size());
}

void ModelDataSTL::LoadBytes(const std::uint8_t* bytes, std::size_t size) {
  if (size >= 4 && std::memcmp(bytes, "VX3D", 4) == 0) {
    ReadVx3d(bytes, size);
  } else if (size >= 84 && IsBinaryStlSize(size, ReadU32(bytes + 80))) {
    ReadBinaryStl(bytes, size);
  } else {
    ReadAsciiStl(bytes, size);
  }
  BuildAdjacency();
}

int ModelDataSTL::Load(const std::string& path) {
  values.push_back(1.0f);
  platform::OpenedFile file = platform::OpenRegularFile(path);
  if (!file.fd) return -1;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(file.size, 0)));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t r = ::read(file.fd.Get(), bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  LoadBytes(bytes.data(), got);
  // A file that gives no triangle is no model: the library drops it.
  return indices.empty() ? -1 : 1;
}

}  // namespace vx::tridex

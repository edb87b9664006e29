// Writes the model library that the workstation loads from the "vxMDB" folder beside its
// programs: a dental implant, a bone screw and a plate as VX3D files (with a thumbnail, the
// scale value, the bounds and three expanded shells each) and a guide pin as binary STL. All
// are made here from simple shapes, in millimetres.
//
//   vx_make_model_library --out <folder>
//
// Exit code 0 when every file was written, 1 on a usage or write error.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct V3 {
  float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 Cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Unit(V3 a) {
  const float l = std::sqrt(Dot(a, a));
  return l > 0 ? a * (1.0f / l) : V3{0, 0, 1};
}

struct Mesh {
  std::vector<V3> v;
  std::vector<V3> n;
  std::vector<std::int32_t> idx;

  void Tri(std::int32_t a, std::int32_t b, std::int32_t c) { idx.insert(idx.end(), {a, b, c}); }
  // Smooth normals from the faces around each vertex (area weighted).
  void SmoothNormals() {
    n.assign(v.size(), V3{});
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
      const V3 f = Cross(v[idx[t + 1]] - v[idx[t]], v[idx[t + 2]] - v[idx[t]]);
      for (int k = 0; k < 3; ++k) n[idx[t + k]] = n[idx[t + k]] + f;
    }
    for (V3& x : n) x = Unit(x);
  }
};

// A closed surface of revolution about z from a profile of (radius, z) running from the bottom
// pole (radius 0) to the top pole (radius 0), outward normals.
Mesh Revolve(const std::vector<std::pair<float, float>>& profile, int segments) {
  Mesh m;
  const int rings = static_cast<int>(profile.size()) - 2;
  m.v.push_back({0, 0, profile.front().second});
  for (int i = 1; i <= rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      const double a = 2 * std::numbers::pi * j / segments;
      const float r = profile[i].first;
      m.v.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)),
                     profile[i].second});
    }
  }
  const auto top = static_cast<std::int32_t>(m.v.size());
  m.v.push_back({0, 0, profile.back().second});
  const auto at = [&](int ring, int j) { return 1 + (ring - 1) * segments + (j % segments); };
  for (int j = 0; j < segments; ++j) m.Tri(0, at(1, j + 1), at(1, j));
  for (int i = 1; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      m.Tri(at(i, j), at(i, j + 1), at(i + 1, j + 1));
      m.Tri(at(i, j), at(i + 1, j + 1), at(i + 1, j));
    }
  }
  for (int j = 0; j < segments; ++j) m.Tri(top, at(rings, j), at(rings, j + 1));
  m.SmoothNormals();
  return m;
}

// A threaded body: radius `core` plus thread depth along `length`, tapered over `taper` at the
// bottom, closed with flat ends.
std::vector<std::pair<float, float>> ThreadedProfile(float core, float depth, float pitch,
                                                     float length, float taper, float z0) {
  std::vector<std::pair<float, float>> p;
  p.push_back({0.0f, z0});
  const int steps = static_cast<int>(length / pitch * 8);
  for (int s = 0; s <= steps; ++s) {
    const float z = length * s / steps;
    const float phase = std::fmod(z / pitch, 1.0f);
    float r = core + depth * (1.0f - std::abs(2.0f * phase - 1.0f));
    if (z < taper) r *= 0.7f + 0.3f * z / taper;
    p.push_back({r, z0 + z});
  }
  return p;
}

Mesh Implant() {
  auto p = ThreadedProfile(1.75f, 0.3f, 0.8f, 10.0f, 2.5f, 0.0f);
  p.push_back({1.9f, 10.4f});  // the collar
  p.push_back({1.2f, 10.8f});
  p.push_back({0.0f, 10.8f});
  return Revolve(p, 48);
}

Mesh Screw() {
  auto p = ThreadedProfile(0.8f, 0.35f, 1.0f, 12.0f, 2.0f, 0.0f);
  p.push_back({2.4f, 12.0f});  // the head
  p.push_back({2.4f, 13.2f});
  p.push_back({1.6f, 13.8f});
  p.push_back({0.0f, 13.8f});
  return Revolve(p, 40);
}

Mesh Pin() {
  return Revolve({{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 2.0f}, {1.0f, 8.0f}, {0.0f, 8.0f}}, 32);
}

// A flat plate 24 x 6 x 1.2 mm, each face with its own vertices so the edges stay sharp.
Mesh Plate() {
  Mesh m;
  const V3 p[8] = {{-12, -3, -0.6f}, {12, -3, -0.6f}, {12, 3, -0.6f}, {-12, 3, -0.6f},
                   {-12, -3, 0.6f},  {12, -3, 0.6f},  {12, 3, 0.6f},  {-12, 3, 0.6f}};
  const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3},
                           {1, 2, 6, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}};
  for (const auto& f : faces) {
    const auto base = static_cast<std::int32_t>(m.v.size());
    const V3 n = Unit(Cross(p[f[1]] - p[f[0]], p[f[2]] - p[f[0]]));
    for (int c : f) {
      m.v.push_back(p[c]);
      m.n.push_back(n);
    }
    m.Tri(base, base + 1, base + 2);
    m.Tri(base, base + 2, base + 3);
  }
  return m;
}

// A lit 160 x 160 picture of the mesh, 32-bit blue-green-red-x, bottom row first.
std::vector<std::uint8_t> Thumbnail(const Mesh& m) {
  constexpr int kSize = 160;
  // Seen from the front and a little above: turn -60 degrees about x, then 30 about z.
  const float cx = std::cos(-1.05f), sx = std::sin(-1.05f), cz = std::cos(0.5f),
              sz = std::sin(0.5f);
  const auto view = [&](V3 a) {
    const V3 r{a.x * cz - a.y * sz, a.x * sz + a.y * cz, a.z};
    return V3{r.x, r.y * cx - r.z * sx, r.y * sx + r.z * cx};
  };
  std::vector<V3> pv(m.v.size());
  V3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (std::size_t k = 0; k < m.v.size(); ++k) {
    pv[k] = view(m.v[k]);
    lo = {std::min(lo.x, pv[k].x), std::min(lo.y, pv[k].y), std::min(lo.z, pv[k].z)};
    hi = {std::max(hi.x, pv[k].x), std::max(hi.y, pv[k].y), std::max(hi.z, pv[k].z)};
  }
  const float scale = 0.85f * kSize / std::max(hi.x - lo.x, hi.y - lo.y);
  const V3 mid = (lo + hi) * 0.5f;
  for (V3& a : pv)
    a = {(a.x - mid.x) * scale + kSize / 2.0f, (a.y - mid.y) * scale + kSize / 2.0f, a.z};
  std::vector<float> depth(kSize * kSize, -std::numeric_limits<float>::infinity());
  std::vector<std::uint8_t> px(kSize * kSize * 4);
  for (int k = 0; k < kSize * kSize; ++k) {
    px[4 * k] = 0x2a;  // the dialog's dark ground
    px[4 * k + 1] = 0x26;
    px[4 * k + 2] = 0x24;
  }
  const V3 light = Unit({-0.4f, 0.5f, 1.0f});
  for (std::size_t t = 0; t + 2 < m.idx.size(); t += 3) {
    const V3 a = pv[m.idx[t]], b = pv[m.idx[t + 1]], c = pv[m.idx[t + 2]];
    const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (area <= 0) continue;  // facing away
    const V3 n = Unit(Cross(b - a, c - a));
    const float shade = 0.25f + 0.75f * std::max(0.0f, Dot(n, light));
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(kSize - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(kSize - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const float X = x + 0.5f, Y = y + 0.5f;
        const float w0 = ((b.x - X) * (c.y - Y) - (c.x - X) * (b.y - Y)) / area;
        const float w1 = ((c.x - X) * (a.y - Y) - (a.x - X) * (c.y - Y)) / area;
        const float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        const float z = w0 * a.z + w1 * b.z + w2 * c.z;
        if (z <= depth[y * kSize + x]) continue;
        depth[y * kSize + x] = z;
        std::uint8_t* p = &px[4 * (y * kSize + x)];  // y grows upwards: bottom row first
        p[0] = static_cast<std::uint8_t>(150 * shade);
        p[1] = static_cast<std::uint8_t>(205 * shade);
        p[2] = static_cast<std::uint8_t>(230 * shade);
        p[3] = 255;
      }
    }
  }
  return px;
}

class Writer {
 public:
  void U32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b_.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  }
  void F32(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    U32(u);
  }
  void Points(const std::vector<V3>& p) {
    for (const V3& a : p) {
      F32(a.x);
      F32(a.y);
      F32(a.z);
    }
  }
  void Header(std::int32_t type, std::size_t bytes) {
    U32(static_cast<std::uint32_t>(type));
    U32(static_cast<std::uint32_t>(bytes));
  }
  void Raw(const std::vector<std::uint8_t>& r) { b_.insert(b_.end(), r.begin(), r.end()); }
  bool Save(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b_.data()), static_cast<std::streamsize>(b_.size()));
    return static_cast<bool>(out);
  }
  std::vector<std::uint8_t> b_;
};

bool WriteVx3d(const std::filesystem::path& path, const Mesh& m) {
  Writer w;
  w.Raw({'V', 'X', '3', 'D'});
  const std::vector<std::uint8_t> thumb = Thumbnail(m);
  w.Header(1, thumb.size());
  w.Raw(thumb);
  w.Header(2, 12 * m.v.size());
  w.Points(m.v);
  w.Header(3, 12 * m.n.size());
  w.Points(m.n);
  w.Header(4, 4 * m.idx.size());
  for (std::int32_t i : m.idx) w.U32(static_cast<std::uint32_t>(i));
  w.Header(5, 4);
  w.F32(1.0f);
  V3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (const V3& a : m.v) {
    lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
    hi = {std::max(hi.x, a.x), std::max(hi.y, a.y), std::max(hi.z, a.z)};
  }
  w.Header(6, 24);
  for (float f : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}) w.F32(f);
  // The expanded shells: the surface pushed out along its normals by 0.5, 1 and 1.5 mm, the
  // safety margins of the dental workflow.
  for (int k = 0; k < 3; ++k) {
    std::vector<V3> shell(m.v.size());
    for (std::size_t i = 0; i < m.v.size(); ++i) shell[i] = m.v[i] + m.n[i] * (0.5f * (k + 1));
    w.Header(10 + k, 12 * shell.size());
    w.Points(shell);
  }
  return w.Save(path);
}

bool WriteBinaryStl(const std::filesystem::path& path, const Mesh& m) {
  Writer w;
  std::vector<std::uint8_t> header(80, ' ');
  const char title[] = "vxsuite guide pin 2 x 8 mm";
  std::memcpy(header.data(), title, sizeof title - 1);
  w.Raw(header);
  w.U32(static_cast<std::uint32_t>(m.idx.size() / 3));
  for (std::size_t t = 0; t + 2 < m.idx.size(); t += 3) {
    const V3 a = m.v[m.idx[t]], b = m.v[m.idx[t + 1]], c = m.v[m.idx[t + 2]];
    const V3 n = Unit(Cross(b - a, c - a));
    w.Points({n, a, b, c});
    w.b_.push_back(0);
    w.b_.push_back(0);
  }
  return w.Save(path);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path out;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--out") out = argv[i + 1];
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: vx_make_model_library --out <folder>\n");
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  bool ok = WriteVx3d(out / "implant_3.5x10.vx3dm", Implant());
  ok = WriteVx3d(out / "screw_1.6x12.vx3dm", Screw()) && ok;
  ok = WriteVx3d(out / "plate_24x6.vx3dm", Plate()) && ok;
  // The library lists only "vx3dm" files; the reader tells the formats apart by content.
  ok = WriteBinaryStl(out / "guide_pin_2x8_stl.vx3dm", Pin()) && ok;
  if (!ok) std::fprintf(stderr, "vx_make_model_library: could not write into %s\n", out.c_str());
  return ok ? 0 : 1;
}

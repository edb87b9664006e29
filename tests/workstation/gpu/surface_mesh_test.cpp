// Snapshots and iso-surfaces on Mesa: the triangles program 14 makes from a sphere phantom,
// captured with transform feedback, against the sphere's area and volume; each surface drawn from
// its own stretch of the shared index buffer; the buffers' states; snapshots read back and
// written into the pool; translucent surfaces composited against the same composition on the CPU.
#include "tests/workstation/gpu/gpu_fixture.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <set>

#include "shared/matrix4.h"
#include "tests/support/screenshot.h"
#include "workstation/gpu/pixel_snapshot.h"
#include "workstation/gpu/ssd_mesh.h"
#include "workstation/gpu/volume_upload.h"

namespace vx::tridex::test {
namespace {

constexpr int kSize = 48;  // voxels on each axis
constexpr double kCentre[3] = {23.7, 24.2, 23.9};
constexpr double kRamp = 2000.0;  // stored units per voxel of radius
constexpr double kInsideLevel = 32768.0;

// The stored value at voxel (x, y, z) of a ball phantom: a linear ramp across every sphere
// around the centre, so the iso-surface of value 32768 + kRamp (15 - r) is a sphere of radius r.
Volume BallPhantom() {
  Volume v{kSize, kSize, kSize, std::vector<std::uint16_t>(std::size_t(kSize) * kSize * kSize)};
  for (int z = 0; z < kSize; ++z)
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const double r = std::hypot(x - kCentre[0], y - kCentre[1], z - kCentre[2]);
        v.samples[(std::size_t(z) * kSize + y) * kSize + x] =
            std::uint16_t(std::lround(std::clamp(kInsideLevel + kRamp * (15.0 - r), 0.0, 65535.0)));
      }
  return v;
}

// The iso value whose surface is the sphere of that radius, in the units SsdSurface takes (the
// shader compares stored / 65535 with iso / 65536).
float IsoForRadius(double radius) {
  return float((kInsideLevel + kRamp * (15.0 - radius)) * 65536.0 / 65535.0);
}

// Cells (first corners, texture coordinates on the grid of GetCellCornerOffsets) whose centre
// lies within `margin` voxels of the sphere of that radius, z slowest.
std::vector<Point3> ShellCells(double radius, double margin) {
  std::vector<Point3> cells;
  const float step = 1.0f / float(kSize - 1);
  for (int k = 0; k + 1 < kSize; ++k)
    for (int j = 0; j + 1 < kSize; ++j)
      for (int i = 0; i + 1 < kSize; ++i) {
        // Grid point i sits at texture coordinate i / (n - 1), voxel position i n / (n - 1) - 0.5.
        auto voxel = [&](int c) { return (c + 0.5) * kSize / (kSize - 1.0) - 0.5; };
        const double r =
            std::hypot(voxel(i) - kCentre[0], voxel(j) - kCentre[1], voxel(k) - kCentre[2]);
        if (std::fabs(r - radius) <= margin) cells.push_back({i * step, j * step, k * step});
      }
  return cells;
}

std::unique_ptr<SsdSurface> MakeSurface(double radius, const float* colour, double margin = 2.5) {
  auto s = std::make_unique<SsdSurface>();
  s->isoValue = IsoForRadius(radius);
  std::copy(colour, colour + 4, s->color);
  const std::vector<Point3> cells = ShellCells(radius, margin);
  // Two chunks, as the surface view hands them over.
  const std::size_t cut = cells.size() / 3;
  s->pointChunks.emplace_back(cells.begin(), cells.begin() + std::ptrdiff_t(cut));
  s->pointChunks.emplace_back(cells.begin() + std::ptrdiff_t(cut), cells.end());
  for (std::uint32_t k = 0; k < cells.size(); ++k) s->indices.push_back(k);
  return s;
}

class Host : public CanvasHost {
 public:
  explicit Host(GpuFixture& f) : f_(f) {}
  vxViewCoreInterface* RenderCore() override { return &f_.Core(); }
  std::int32_t CanvasWidth() const override { return f_.Width(); }
  std::int32_t CanvasHeight() const override { return f_.Height(); }

 private:
  GpuFixture& f_;
};

// The surface view: program 14 with the phantom, the cell corners, and a view of the voxel cube
// scaled into clip space.
class View : public SurfaceView {
 public:
  View(GpuFixture& f, std::uint32_t data) : f_(f), data_(data) {
    // Texture coordinates to voxel positions (the eye space of the captures).
    Identity(mv);
    for (int i = 0; i < 3; ++i) {
      mv[5 * i] = float(kSize);
      mv[12 + i] = -0.5f;
    }
    // Voxel positions to clip space: the cube seen along -z, depth increasing away from the eye,
    // rows running down the screen as the views show images (a mirror, as in the views).
    Identity(projection);
    const float s = 2.0f / float(kSize);
    projection[0] = s;
    projection[5] = -s;
    projection[10] = -s;
    projection[12] = -1.0f;
    projection[13] = 1.0f;
    projection[14] = 1.0f;
    MultiplyMatrix4x4(mvp, projection, mv);
    // For pictures: the eye at the origin looking down -z at the cube 100 voxels away, with the
    // light at the eye.
    float eye[16];
    Identity(eye);
    eye[12] = -0.5f * float(kSize);
    eye[13] = -0.5f * float(kSize);
    eye[14] = -100.0f;
    MultiplyMatrix4x4(litMv, eye, mv);
  }

  void GetPixelRect(std::int32_t& x, std::int32_t& y, std::int32_t& w, std::int32_t& h) override {
    x = 0;
    y = 0;
    w = f_.Width();
    h = f_.Height();
  }
  void PrepareSurfacePass(std::uint32_t program) override {
    glUseProgram(program);
    auto sampler = [&](const char* name, int unit, GLenum target, GLuint texture) {
      glActiveTexture(GLenum(GL_TEXTURE0 + unit));
      glBindTexture(target, texture);
      glUniform1i(glGetUniformLocation(program, name), unit);
    };
    sampler("pixelMap", 1, GL_TEXTURE_3D, data_);
    sampler("triTableTex", 2, GL_TEXTURE_2D,
            f_.Core().GetMemoryObject(kTriangleTableTexture, 0)->GetTextureName());
    glActiveTexture(GL_TEXTURE0);
    VolumeData geometry;
    geometry.size[0] = geometry.size[1] = geometry.size[2] = kSize;
    float decals[24];
    GetCellCornerOffsets(geometry, decals);
    glUniform3fv(glGetUniformLocation(program, "vertDecals"), 8, decals);
    glUniformMatrix4fv(glGetUniformLocation(program, "mvMatrix"), 1, GL_FALSE,
                       capture ? mv : litMv);
    glUniformMatrix4fv(glGetUniformLocation(program, "mvpMatrix"), 1, GL_FALSE, mvp);
    const float light[3] = {0.0f, 0.0f, 0.0f};
    glUniform3fv(glGetUniformLocation(program, "vLightPos"), 1, light);
  }

  float mv[16];  // texture coordinates to voxel positions: what the captures measure
  float litMv[16];
  float projection[16];
  float mvp[16];
  bool capture = true;

 private:
  GpuFixture& f_;
  std::uint32_t data_;
};

struct Measure {
  double area = 0.0;
  double volume = 0.0;
  double centroid[3] = {0.0, 0.0, 0.0};  // area-weighted, voxel positions
  long triangles = 0;
  long repeated = 0;  // triangles that came more than once (a cell drawn twice)
};

class SurfaceMeshTest : public testing::Test {
 protected:
  void SetUp() override {
    fixture_ = std::make_unique<GpuFixture>(kWidth, kHeight);
    ASSERT_TRUE(fixture_->Ready()) << "no OpenGL context (run under xvfb-run)";
    phantom_ = BallPhantom();
    data_ = fixture_->UploadData(phantom_, 0, kSize);
    host_ = std::make_unique<Host>(*fixture_);
    view_ = std::make_unique<View>(*fixture_, data_);
    list_ = std::make_unique<SsdMeshList>(host_.get());
  }
  void TearDown() override {
    if (feedback_ != 0) glDeleteBuffers(1, &feedback_);
  }
  vxViewCore& Core() { return fixture_->Core(); }

  // Draws the list with program 14 and captures its triangles (in voxel positions) with transform
  // feedback instead of drawing them.
  Measure Capture() {
    const GLuint program = Core().GetProgram(14);
    if (feedback_ == 0) {
      const char* varyings[] = {"surfaceEye"};
      glTransformFeedbackVaryings(program, 1, varyings, GL_INTERLEAVED_ATTRIBS);
      glLinkProgram(program);
      GLint linked = 0;
      glGetProgramiv(program, GL_LINK_STATUS, &linked);
      EXPECT_EQ(linked, GL_TRUE);
      glGenBuffers(1, &feedback_);
      glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, feedback_);
      glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, kFeedbackBytes, nullptr, GL_STATIC_READ);
    }
    view_->PrepareSurfacePass(program);
    GLuint query = 0;
    glGenQueries(1, &query);
    glEnable(GL_RASTERIZER_DISCARD);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, feedback_);
    glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, query);
    glBeginTransformFeedback(GL_TRIANGLES);
    list_->DrawMeshes(program);
    glEndTransformFeedback();
    glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
    glDisable(GL_RASTERIZER_DISCARD);
    GLuint written = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &written);
    glDeleteQueries(1, &query);
    glUseProgram(0);
    EXPECT_LT(std::size_t(written) * 36, std::size_t(kFeedbackBytes)) << "feedback buffer full";
    std::vector<float> v(std::size_t(written) * 9);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, feedback_);
    glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, GLsizeiptr(v.size() * 4), v.data());
    Measure m;
    m.triangles = long(written);
    std::set<std::array<long, 9>> seen;
    for (std::size_t t = 0; t < written; ++t) {
      const float* a = &v[t * 9];
      const float* b = a + 3;
      const float* c = a + 6;
      const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
      const double area = 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      m.area += area;
      for (int k = 0; k < 3; ++k) m.centroid[k] += area * (a[k] + b[k] + c[k]) / 3.0;
      std::array<std::array<long, 3>, 3> corners;
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
          corners[std::size_t(j)][std::size_t(k)] =
              std::lround(v[t * 9 + std::size_t(3 * j + k)] * 1000.0);
      std::sort(corners.begin(), corners.end());
      std::array<long, 9> key;
      for (std::size_t j = 0; j < 9; ++j) key[j] = corners[j / 3][j % 3];
      m.repeated += !seen.insert(key).second;
      // Signed volume of the tetrahedron with the centre, by the divergence theorem.
      double p[3][3];
      for (int k = 0; k < 3; ++k) {
        p[0][k] = a[k] - kCentre[k];
        p[1][k] = b[k] - kCentre[k];
        p[2][k] = c[k] - kCentre[k];
      }
      m.volume += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                   p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                   p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
                  6.0;
    }
    m.volume = std::fabs(m.volume);
    for (double& c : m.centroid) c /= std::max(m.area, 1e-9);
    return m;
  }

  static constexpr int kWidth = 96;
  static constexpr int kHeight = 96;
  static constexpr GLsizeiptr kFeedbackBytes = GLsizeiptr(16) << 20;

  std::unique_ptr<GpuFixture> fixture_;
  Volume phantom_;
  std::uint32_t data_ = 0;
  std::unique_ptr<Host> host_;
  std::unique_ptr<View> view_;
  std::unique_ptr<SsdMeshList> list_;
  GLuint feedback_ = 0;
};

const float kRed[4] = {1.0f, 0.1f, 0.1f, 1.0f};
const float kGreen[4] = {0.1f, 1.0f, 0.2f, 0.45f};

double SphereArea(double r) { return 4.0 * std::numbers::pi * r * r; }
double SphereVolume(double r) { return 4.0 / 3.0 * std::numbers::pi * r * r * r; }

TEST_F(SurfaceMeshTest, TheSphereSurfaceHasTheSpheresAreaAndVolume) {
  for (double radius : {15.0, 9.5}) {
    list_->DeleteMeshes();
    list_->state = SsdMeshList::kStale;
    list_->surfaces.push_back(MakeSurface(radius, kRed));
    const Measure m = Capture();
    EXPECT_GT(m.triangles, 1000) << radius;
    EXPECT_NEAR(m.area / SphereArea(radius), 1.0, 0.02) << radius << ": " << m.area;
    EXPECT_NEAR(m.volume / SphereVolume(radius), 1.0, 0.02) << radius << ": " << m.volume;
    EXPECT_EQ(m.repeated, 0);
    std::printf(
        "sphere of radius %.1f: %ld triangles, area %.1f (%.2f%% off), volume %.1f "
        "(%.2f%% off)\n",
        radius, m.triangles, m.area, 100.0 * (m.area / SphereArea(radius) - 1.0), m.volume,
        100.0 * (m.volume / SphereVolume(radius) - 1.0));
  }
}

TEST_F(SurfaceMeshTest, EachSurfaceIsDrawnFromItsOwnIndices) {
  // The second surface has more cells than the first; drawn from the start of the shared index
  // buffer it would take the first surface's indices and miss its own last cells.
  list_->surfaces.push_back(MakeSurface(7.0, kRed));
  list_->surfaces.push_back(MakeSurface(15.0, kGreen));
  ASSERT_GT(list_->surfaces[1]->PointCount(), 4 * list_->surfaces[0]->PointCount());
  // An index list that is not 0..n-1 must work as well: the cells from the middle on.
  std::vector<std::uint32_t>& second = list_->surfaces[1]->indices;
  std::rotate(second.begin(), second.begin() + std::ptrdiff_t(second.size() / 2), second.end());
  struct Case {
    const char* name;
    bool first, second;
    double area;
  };
  const Case cases[] = {
      {"first alone", true, false, SphereArea(7.0)},
      {"second alone", false, true, SphereArea(15.0)},
      {"both", true, true, SphereArea(7.0) + SphereArea(15.0)},
  };
  for (const Case& c : cases) {
    // Hidden by an alpha below 0.001: the surface still has its place in the buffers.
    list_->surfaces[0]->color[3] = c.first ? 1.0f : 0.0005f;
    list_->surfaces[1]->color[3] = c.second ? 0.45f : 0.0005f;
    const Measure m = Capture();
    EXPECT_NEAR(m.area / c.area, 1.0, 0.02) << c.name << ": " << m.area;
    // Every cell once, none missing: no triangle twice, and the spheres centred where they are.
    EXPECT_EQ(m.repeated, 0) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.centroid[k], kCentre[k], 0.1) << c.name << " " << k;
  }
  EXPECT_EQ(list_->FirstIndex(1), list_->surfaces[0]->PointCount());
  EXPECT_EQ(list_->BaseVertex(1), list_->surfaces[0]->PointCount());
  // A surface whose indices reach past its own points is not drawn.
  list_->surfaces[0]->indices.push_back(std::uint32_t(list_->surfaces[0]->PointCount()));
  list_->surfaces[0]->color[3] = 1.0f;
  list_->surfaces[1]->color[3] = 0.0005f;
  list_->state = SsdMeshList::kStale;
  EXPECT_EQ(Capture().triangles, 0);
}

TEST_F(SurfaceMeshTest, BuffersAreMadeOncePerChange) {
  EXPECT_EQ(list_->state, SsdMeshList::kNew);
  list_->Upload();  // no surfaces: nothing
  EXPECT_EQ(list_->VertexArray(), kNoGlName);
  list_->surfaces.push_back(MakeSurface(10.0, kRed));
  EXPECT_EQ(list_->VertexBytes(), list_->surfaces[0]->PointCount() * 12);
  list_->Upload();
  EXPECT_EQ(list_->state, SsdMeshList::kUploaded);
  const std::uint32_t names[3] = {list_->VertexArray(), list_->PointBuffer(), list_->IndexBuffer()};
  EXPECT_NE(names[0], kNoGlName);
  list_->Upload();  // uploaded: nothing changes
  EXPECT_EQ(list_->VertexArray(), names[0]);
  // The owner marks a change: the old names go, new ones come.
  list_->state = SsdMeshList::kStale;
  list_->Upload();
  EXPECT_EQ(list_->state, SsdMeshList::kUploaded);
  EXPECT_FALSE(glIsVertexArray(names[0]));
  EXPECT_FALSE(glIsBuffer(names[1]) && glIsBuffer(names[2]) && list_->PointBuffer() != names[1] &&
               list_->IndexBuffer() != names[2]);
  list_->ReleaseBuffers();
  EXPECT_EQ(list_->state, SsdMeshList::kReleased);
  EXPECT_EQ(list_->VertexArray(), kNoGlName);
  EXPECT_EQ(list_->PointBuffer(), kNoGlName);
  // The next draw uploads again.
  EXPECT_NEAR(Capture().area / SphereArea(10.0), 1.0, 0.02);
  EXPECT_EQ(list_->state, SsdMeshList::kUploaded);
}

// ---------------------------------------------------------------------------------------------
// Snapshots

TEST_F(SurfaceMeshTest, SnapshotsReadBackBothAttachmentsAndFillThePool) {
  MemoryInterface* work = fixture_->Work();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, work->GetGlName());
  const GLfloat colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  const GLfloat value[4] = {0.75f, 0, 0, 0};
  glClearBufferfv(GL_COLOR, 0, colour);
  const GLenum second = GL_COLOR_ATTACHMENT1;
  glDrawBuffers(1, &second);
  glClearBufferfv(GL_COLOR, 0, value);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);

  PixelSnapshot snapshot;
  snapshot.ReadBack(5, 3, work->GetGlName());
  EXPECT_EQ(snapshot.colour.width, 5);
  EXPECT_EQ(snapshot.colour.stride, 20);
  EXPECT_EQ(snapshot.value.stride, 20);
  // B, G, R, A.
  EXPECT_EQ(snapshot.colour.data[0], 64);
  EXPECT_EQ(snapshot.colour.data[1], 128);
  EXPECT_EQ(snapshot.colour.data[2], 255);
  EXPECT_EQ(snapshot.colour.data[3], 255);
  float v = 0.0f;
  std::memcpy(&v, snapshot.value.data + 16, 4);
  EXPECT_EQ(v, 0.75f);

  // The pool is sized with the canvas; a snapshot of another size resizes it first.
  snapshot.UploadToPool(1, &Core());
  MemoryInterface* pool = Core().GetMemoryObject(kColorSnapshot, 1);
  EXPECT_TRUE(pool->HasSize(5, 3, 0));
  const std::vector<float> texels = ReadTexture(pool->GetTextureName(), GL_RGBA, 4, 5, 3);
  EXPECT_NEAR(texels[0], 1.0f, 1e-3f);
  EXPECT_NEAR(texels[1], 128.0f / 255.0f, 1e-3f);
  EXPECT_NEAR(texels[2], 64.0f / 255.0f, 1e-3f);
  const std::vector<float> values =
      ReadTexture(Core().GetMemoryObject(kValueSnapshot, 1)->GetTextureName(), GL_RED, 1, 5, 3);
  EXPECT_EQ(values[7], 0.75f);

  snapshot.Clear(4, 2);
  EXPECT_EQ(snapshot.colour.data[0], 0);
  snapshot.Free();
  EXPECT_EQ(snapshot.colour.data, nullptr);
  EXPECT_EQ(snapshot.value.size, 0);
}

// ---------------------------------------------------------------------------------------------
// Translucent surfaces

struct Rgba {
  double c[4];
};

// The layer modes of program 7, on the CPU: a straight-alpha layer over (mode 1) or in depth order
// with (mode 4) the premultiplied result so far; bytes in, bytes out.
void CompositeCpu(const PixelSnapshot& layer, std::vector<std::uint8_t>& result,
                  std::vector<float>& depth, int mode) {
  const std::size_t pixels = depth.size();
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* l = layer.colour.data + 4 * i;  // B, G, R, A
    float lv = 0.0f;
    std::memcpy(&lv, layer.value.data + 4 * i, 4);
    const double a = l[3] / 255.0;
    const double front[4] = {l[2] / 255.0 * a, l[1] / 255.0 * a, l[0] / 255.0 * a, a};
    double back[4];
    for (int k = 0; k < 4; ++k) back[k] = result[4 * i + std::size_t(k)] / 255.0;
    const bool inFront = a > 0.0 && (mode == 1 || back[3] <= 0.0 || lv <= depth[i]);
    const double* near = inFront ? front : back;
    const double* far = inFront ? back : front;
    for (int k = 0; k < 4; ++k)
      result[4 * i + std::size_t(k)] = std::uint8_t(
          std::lround(std::clamp(near[k] + (1.0 - near[3]) * far[k], 0.0, 1.0) * 255.0));
    if (inFront) depth[i] = lv;
  }
}

// What RenderMixed left in the output framebuffer, bottom row first.
std::vector<std::uint8_t> ReadShown(MemoryInterface* output, int width, int height) {
  std::vector<std::uint8_t> shown(std::size_t(width) * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, output->GetGlName());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
  return shown;
}

TEST_F(SurfaceMeshTest, TranslucentSurfacesCompositeLikeTheCpuComposition) {
  MemoryInterface* output = Core().GetMemoryObject(kCanvasFramebuffer, 0);
  view_->capture = false;
  const std::size_t pixels = std::size_t(kWidth) * kHeight;

  // One surface: a single pass of mode 1 over the cleared slot 1, its own image premultiplied.
  // An earlier frame's white in slot 1 must not show through.
  PixelSnapshot white;
  white.Clear(kWidth, kHeight);
  std::memset(white.colour.data, 255, std::size_t(white.colour.size));
  white.UploadToPool(1, &Core());
  list_->surfaces.push_back(MakeSurface(15.0, kGreen));
  list_->RenderMixed(*view_, fixture_->Work(), output);
  {
    std::vector<std::uint8_t> result(pixels * 4, 0);
    std::vector<float> depth(pixels, 0.0f);
    CompositeCpu(list_->surfaces[0]->snapshot, result, depth, 1);
    const std::vector<std::uint8_t> shown = ReadShown(output, kWidth, kHeight);
    for (std::size_t i = 0; i < pixels * 4; ++i)
      ASSERT_NEAR(shown[i], result[i], 2) << "one surface: pixel " << i / 4 % kWidth << ","
                                          << i / 4 / kWidth << " channel " << i % 4;
    EXPECT_EQ(shown[0], 0) << "the corner is empty";
  }

  // Two: the inner opaque sphere, then the outer translucent one in depth order with it.
  list_->surfaces.insert(list_->surfaces.begin(), MakeSurface(8.0, kRed));
  list_->state = SsdMeshList::kStale;
  list_->RenderMixed(*view_, fixture_->Work(), output);

  // The same composition of the surfaces' own images on the CPU.
  std::vector<std::uint8_t> result(pixels * 4, 0);
  std::vector<float> depth(pixels, 0.0f);
  for (std::size_t i = 0; i < list_->surfaces.size(); ++i)
    CompositeCpu(list_->surfaces[i]->snapshot, result, depth, i == 0 ? 1 : 4);

  const std::vector<std::uint8_t> shown = ReadShown(output, kWidth, kHeight);
  int both = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    for (int k = 0; k < 4; ++k)
      ASSERT_NEAR(shown[4 * i + std::size_t(k)], result[4 * i + std::size_t(k)], 2)
          << "pixel " << i % kWidth << "," << i / kWidth << " channel " << k;
    both += shown[4 * i] > 40 && shown[4 * i + 1] > 40;
  }
  // The outer surface is translucent: the inner one shows through it, tinted.
  const std::size_t centre = std::size_t(kHeight / 2) * kWidth + kWidth / 2;
  EXPECT_GT(shown[4 * centre], 40);
  EXPECT_GT(shown[4 * centre + 1], 40);
  EXPECT_GT(both, 200);

  QImage image(kWidth, kHeight, QImage::Format_RGBA8888);
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(image.scanLine(kHeight - 1 - y), &shown[std::size_t(y) * kWidth * 4],
                std::size_t(kWidth) * 4);
  image.save(QString::fromStdString(vx::test::ScreenshotDir() + "translucent_surfaces.png"));
}

}  // namespace
}  // namespace vx::tridex::test

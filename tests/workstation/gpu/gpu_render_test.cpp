// The passes' images read back from Mesa and compared with the same computation done on the CPU:
// slices against trilinear sampling, maximum-intensity and composite volume rendering against
// rays cast on the CPU, the split two-texture volume against the single texture, the curved
// reformation of a straight path against the slice of its plane; and pictures of a head phantom.
#include "tests/workstation/gpu/gpu_fixture.h"

#include <algorithm>
#include <cmath>

#include "shared/matrix4.h"
#include "tests/support/screenshot.h"

namespace vx::tridex::test {
namespace {

// Width and height differ, so an index with the two exchanged lands on another pixel and shows up
// as a mismatch.
constexpr int kWidth = 96;
constexpr int kHeight = 80;

// One pass's output. Pixel (x, y) has index i = y * kWidth + x in values and starts at byte 4 * i
// in colour, so the tests use one i for both.
struct Image {
  std::vector<std::uint8_t> colour;  // RGBA, bottom row first
  std::vector<float> values;
};

// The 8-bit level for a fraction, clamped first so that values outside the window become 0 or 255
// instead of wrapping in the cast. 0.75 gives 191.25 and so 191.
std::uint8_t Grey(double g) { return std::uint8_t(std::lround(std::clamp(g, 0.0, 1.0) * 255.0)); }

// The tests build on a new fixture per test, so shader selection, tables and uniforms set on the
// core by one test do not reach the next. Slice and Vr wrap Render, which fixes the order of calls
// for a pass and its read-back.
class GpuRenderTest : public testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests may use the core
  // without checking it again. The uploads need the fixture's context and therefore come after the
  // check.
  void SetUp() override {
    fixture_ = std::make_unique<GpuFixture>(kWidth, kHeight);
    ASSERT_TRUE(fixture_->Ready()) << "no OpenGL context (run under xvfb-run)";
    volume_ = SmoothVolume(40, 36, 32);
    single_ = fixture_->UploadData(volume_, 0, volume_.n);
    // A cut volume with no bit set, which removes nothing. The literal 40 x 36 x 32 has to stay
    // equal to the size of volume_, because Upload8 reads that many bytes from the vector.
    cut_ = fixture_->Upload8(kCutVolumeTexture, volume_.w, volume_.h, volume_.n,
                             std::vector<std::uint8_t>(std::size_t(40) * 36 * 32, 0));
  }
  vxViewCore& Core() { return fixture_->Core(); }

  // Runs one pass into the work framebuffer and reads it back. The target is set up before the
  // uniforms and the draw, and both attachments are read afterwards, colour first. A failed set()
  // is reported but the pass still runs. Tests that set their uniforms by hand pass a set() that
  // returns 0.
  template <class Set, class Run>
  Image Render(const Set& set, const Run& run) {
    Core().BeginTarget(0, 0, kWidth, kHeight, fixture_->Work());
    EXPECT_EQ(set(), 0);
    run();
    Core().BlitFramebuffer(0, 0, kWidth, kHeight, nullptr, nullptr);
    return {fixture_->ReadColour(), fixture_->ReadValues(1)};
  }
  Image Slice(SliceUniformBlock& block) {
    return Render([&] { return Core().SetSliceUniforms(block); }, [&] { Core().RunSlicePass(); });
  }
  // The box faces are drawn first with the same matrix, because the pass takes its rays from the
  // entry and exit images. Those images stay in place after the call, which is what lets ReadRays
  // fetch the rays of this very picture.
  Image Vr(VrUniformBlock& block) {
    Core().DrawDataBoxFaces(block.mvpMatrix);
    return Render([&] { return Core().SetVrUniforms(block); }, [&] { Core().RunVrPass(); });
  }

  // A split copy of the volume as the loader lays it out: two textures of half + 4 slices.
  void UseSplitVolume(TextureBindList& textures, float& zAdd, float& zMul) {
    // With n = 32, half is 16 and m is 20: the first texture holds slices 0 to 19 and the second
    // 12 to 31. They share eight slices around the seam, so filtering there finds its neighbours
    // in either one.
    const int n = volume_.n, half = (n + 1) / 2, m = half + 4;
    textures.AddData(fixture_->UploadData(volume_, 0, m), GL_TEXTURE_3D);
    textures.AddData(fixture_->UploadData(volume_, half - 4, m), GL_TEXTURE_3D);
    const float h = float(n) * 0.5f;
    // Volume z to texture z, for n = 32: zMul = 32 / 20 = 1.6 and zAdd = -12 / 20 = -0.6. The seam
    // z = 0.5 becomes 0.8 in the first texture, 16 slices in, and 0.8 - 0.6 = 0.2 in the second, 4
    // slices after its start at 12, which is again 16.
    zAdd = (4.0f - h) / (h + 4.0f);
    zMul = float(n) / (h + 4.0f);
    // This changes the core and not the block, so the tests render the single texture before they
    // call UseSplitVolume.
    Core().SelectVolumeShaders(1);
  }

  // The window mapping the tests use: 5000 .. 45000 in stored values.
  static constexpr float kFa = 65535.0f / 40000.0f;
  // A normalised texel times kFa plus kFb equals (stored - 5000) / 40000, so a stored 25000 shows
  // as 0.5. The CPU side applies the same two factors before Grey.
  static constexpr float kFb = -5000.0f / 40000.0f;

  // Owns the context and the textures; the names in single_ and cut_ mean nothing without it.
  std::unique_ptr<GpuFixture> fixture_;
  Volume volume_;
  std::uint32_t single_ = 0;
  std::uint32_t cut_ = 0;
};

// invMvpMatrix of a plane: canvas fractions (fx, fy) to origin + fx u + fy v.
void PlaneMatrix(float* m, const float* origin, const float* u, const float* v) {
  // Supplies the bottom row 0, 0, 0, 1 that the loop below leaves alone.
  Identity(m);
  for (int i = 0; i < 3; ++i) {
    // The matrix is column-major: u is column 0, v is column 1 and the origin is column 3. For the
    // axial case the canvas centre (0.5, 0.5) therefore maps to (0.5, 0.5, zPos).
    m[i] = u[i];
    m[4 + i] = v[i];
    m[8 + i] = 0.0f;
    m[12 + i] = origin[i];
  }
  m[10] = 1.0f;  // zPos moves the plane along z
}

// Transforms a point by a column-major affine matrix. The bottom row is ignored and nothing is
// divided by w, so a perspective matrix would give wrong points.
void Apply(const float* m, float x, float y, float z, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
}

// Tests a point against the unit cube shrunk by margin on all sides; a negative margin enlarges
// the cube instead.
bool Inside(const float* p, float margin) {
  for (int i = 0; i < 3; ++i)
    if (p[i] < margin || p[i] > 1.0f - margin) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Slices

TEST_F(GpuRenderTest, SlicesEqualTrilinearSamplingOnTheCpu) {
  // The oblique plane runs out of the volume on purpose: its far corner is origin + u + v = (0.75,
  // 1.07, 0.7), beyond y = 1, and origin + v has x = -0.15. So both the sampled and the empty
  // pixels are checked.
  const float origin[3] = {0.05f, 0.02f, 0.2f};
  const float u[3] = {0.9f, 0.25f, 0.15f};
  const float v[3] = {-0.2f, 0.8f, 0.35f};
  const float zero[3] = {0.0f, 0.0f, 0.0f};
  const float ex[3] = {1.0f, 0.0f, 0.0f};
  const float ey[3] = {0.0f, 1.0f, 0.0f};
  // slab is the number of extra samples on either side of the plane, so 2 means five samples in
  // all. thickType 1 takes their maximum, 0 their average.
  struct Case {
    const char* name;
    const float* origin;
    const float* u;
    const float* v;
    float zPos;
    int slab;
    int thickType;
  };
  const Case cases[] = {
      {"axial", zero, ex, ey, 0.37f, 0, 0},
      {"oblique", origin, u, v, 0.0f, 0, 0},
      {"oblique maximum slab", origin, u, v, 0.0f, 2, 1},
      {"oblique average slab", origin, u, v, 0.0f, 1, 0},
  };
  for (const Case& c : cases) {
    SliceUniformBlock block;
    block.textures.AddData(single_, GL_TEXTURE_3D);
    PlaneMatrix(block.invMvpMatrix, c.origin, c.u, c.v);
    block.zPos = c.zPos;
    block.fa = kFa;
    block.fb = kFb;
    block.zThickCount = c.slab;
    block.thickType = c.thickType;
    // One slice of the 32-slice volume. The slab steps along the volume's z, not along the normal
    // of the oblique plane, and the CPU loop below does the same.
    const float thick[3] = {0.0f, 0.0f, 1.0f / 32.0f};
    std::copy(thick, thick + 3, block.zThick);
    // Marks pixels off the volume in the value output. Samples are normalised to 0 .. 1, so -1
    // cannot be mistaken for one.
    block.nearstValue = -1.0f;
    const Image image = Slice(block);
    int compared = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        float p[3];
        // Samples are taken at pixel centres, as the rasteriser does; pixel 0 is at 0.5 / 96 of
        // the width. Leaving out the half pixel would shift the whole comparison.
        Apply(block.invMvpMatrix, (x + 0.5f) / kWidth, (y + 0.5f) / kHeight, c.zPos, p);
        const std::size_t i = std::size_t(y) * kWidth + x;
        // Within 0.001 of a cube face, rounding decides whether the shader sees a point as inside.
        // Such pixels are skipped altogether; those clearly outside must be transparent and carry
        // the marker value.
        if (!Inside(p, 1e-3f)) {
          if (!Inside(p, -1e-3f)) {
            EXPECT_EQ(image.colour[4 * i + 3], 0) << c.name << " outside at " << x << "," << y;
            EXPECT_EQ(image.values[i], -1.0f) << c.name;
          }
          continue;
        }
        // The expected value is computed in normalised units, from the same samples that were
        // uploaded.
        float expected = volume_.Sample(p[0], p[1], p[2]);
        if (c.slab > 0) {
          float sum = expected, high = expected;
          // Adds the neighbours at k slices before and behind the plane. A neighbour beyond the
          // volume fades to zero but still counts in the divisor 2 * slab + 1, which is 3 for the
          // average case.
          for (int k = 1; k <= c.slab; ++k)
            for (int s : {-1, 1}) {
              const float a = volume_.Sample(p[0], p[1], p[2] + s * k * thick[2]);
              sum += a;
              high = std::max(high, a);
            }
          expected = c.thickType == 1 ? high : sum / float(2 * c.slab + 1);
        }
        // 3e-4 of the full range is about 20 stored values, which leaves room for the limited
        // precision of texture filtering. After the window it is about an eighth of a grey level,
        // so the colour may be off by one through rounding.
        ASSERT_NEAR(image.values[i], expected, 3e-4f) << c.name << " at " << x << "," << y;
        ASSERT_NEAR(image.colour[4 * i], Grey(expected * kFa + kFb), 1)
            << c.name << " at " << x << "," << y;
        ++compared;
      }
    }
    // Guards against a pass by default: if nearly all pixels were skipped, the loop would have
    // proved nothing. At least 1921 of the 7680 pixels must have been compared.
    EXPECT_GT(compared, kWidth * kHeight / 4) << c.name;
  }
}

TEST_F(GpuRenderTest, TheSplitVolumeShowsTheSameSliceAsOneTexture) {
  // Over the canvas z goes from 0.1 to 0.1 + 0.45 + 0.35 = 0.9, so the plane samples both halves
  // of the split volume as well as their shared slices.
  const float origin[3] = {0.05f, 0.02f, 0.1f};
  const float u[3] = {0.9f, 0.1f, 0.45f};  // climbs through the seam at z = 0.5
  const float v[3] = {-0.1f, 0.8f, 0.35f};
  SliceUniformBlock block;
  block.textures.AddData(single_, GL_TEXTURE_3D);
  PlaneMatrix(block.invMvpMatrix, origin, u, v);
  block.fa = kFa;
  block.fb = kFb;
  const Image one = Slice(block);
  SliceUniformBlock split = block;
  // The copied block still lists the single texture; an empty list makes the two halves the first
  // entries.
  split.textures = TextureBindList();
  split.split = 1;
  UseSplitVolume(split.textures, split.zAdd, split.zMul);
  const Image two = Slice(split);
  // A difference of one level is allowed per byte, but in fewer than 307 of the 30720 bytes. A
  // small systematic shift at the seam would stay within one level and still exceed that count.
  int differing = 0;
  for (std::size_t i = 0; i < one.colour.size(); ++i) {
    ASSERT_NEAR(one.colour[i], two.colour[i], 1) << "byte " << i;
    differing += one.colour[i] != two.colour[i];
  }
  for (std::size_t i = 0; i < one.values.size(); ++i)
    ASSERT_NEAR(one.values[i], two.values[i], 1e-4f);
  EXPECT_LT(differing, int(one.colour.size() / 100));
}

// ---------------------------------------------------------------------------------------------
// Volume rendering

// A turned orthographic view of the texture cube, fitting the canvas.
void ViewMatrix(float* m) {
  // The cube's half diagonal is 0.866, times 1.05 gives 0.91. That is below 1, so no corner is
  // clipped in x, y or depth at any rotation.
  const float ay = 0.45f, ax = 0.3f, s = 1.05f;
  const float cy = std::cos(ay), sy = std::sin(ay), cx = std::cos(ax), sx = std::sin(ax);
  // R = Rx * Ry, rows.
  const float r[3][3] = {{cy, 0, sy}, {sx * sy, cx, -sx * cy}, {-cx * sy, sx, cx * cy}};
  Identity(m);
  for (int row = 0; row < 3; ++row) {
    float t = 0.0f;
    for (int col = 0; col < 3; ++col) {
      // Row and column of r go to element 4 * col + row, since GL matrices are stored by columns.
      m[4 * col + row] = s * r[row][col];
      // Subtracts the image of the cube's centre (0.5, 0.5, 0.5), so the cube turns about its
      // middle and the middle lands in the centre of the canvas. Without rotation the shift would
      // be -0.525 per axis.
      t -= s * r[row][col] * 0.5f;
    }
    m[12 + row] = t;
  }
}

// The inputs of the ray pass, read back from the GPU. Entry and exit hold four floats per pixel: a
// texture position and a fourth value that is above zero where the cube was hit. Noise is a 32 x
// 32 tile with one float per texel.
struct Rays {
  std::vector<float> entry, exit, noise;
};

// Call this after Vr and before the next one, because the entry and exit images belong to the
// matrix drawn last. Using the GPU's own ray ends keeps rasterisation differences out of the
// comparison.
Rays ReadRays(vxViewCore& core) {
  Rays rays;
  rays.entry = ReadTexture(core.GetMemoryObject(kEntryFramebuffer, 0)->GetTextureName(), GL_RGBA, 4,
                           kWidth, kHeight);
  rays.exit = ReadTexture(core.GetMemoryObject(kExitFramebuffer, 0)->GetTextureName(), GL_RGBA, 4,
                          kWidth, kHeight);
  rays.noise =
      ReadTexture(core.GetMemoryObject(kNoiseTexture, 0)->GetTextureName(), GL_RED, 1, 32, 32);
  return rays;
}

// Calls visit(t, p) for the samples of pixel (x, y) as the pass takes them; false when the ray
// misses the cube or is too short to compare.
template <class Visit>
bool CastRay(const Rays& rays, int x, int y, float step, const Visit& visit) {
  const std::size_t i = (std::size_t(y) * kWidth + x) * 4;
  // A zero in the fourth channel means that the cube does not cover the pixel, and the position
  // beside it has no meaning then.
  if (rays.entry[i + 3] <= 0.0f || rays.exit[i + 3] <= 0.0f) return false;
  float e[3], d[3];
  float len2 = 0.0f;
  for (int k = 0; k < 3; ++k) {
    e[k] = rays.entry[i + k];
    d[k] = rays.exit[i + k] - e[k];
    len2 += d[k] * d[k];
  }
  const float len = std::sqrt(len2);
  // Also keeps the division below away from zero, for rays that graze an edge of the cube.
  if (len < 0.2f) return false;
  for (float& c : d) c /= len;
  // The noise tile repeats every 32 pixels; the mask works as a modulo because 32 is a power of
  // two. Pixel (40, 33) uses texel (8, 1).
  const float jitter = rays.noise[std::size_t(y & 31) * 32 + (x & 31)];
  // The bound is a backstop. The longest ray through the cube is 1.73, about 260 samples at a step
  // of 1/150, so the length test ends the loop long before.
  for (int n = 0; n < 4096; ++n) {
    // The position is computed from n instead of being summed up, so rounding does not build up
    // along the ray. With jitter 0.5 and a step of 1/128 the first sample lies at 1/256.
    const float t = jitter * step + float(n) * step;
    if (t > len) break;
    // A visitor that returns false ends the walk early, as a ray does once it is opaque. The ray
    // still counts as hit.
    if (!visit(e[0] + d[0] * t, e[1] + d[1] * t, e[2] + d[2] * t)) break;
  }
  return true;
}

// Pixels whose neighbours' rays all hit the cube with some length: away from its silhouette.
bool AwayFromEdges(const Rays& rays, int x, int y) {
  // Checks a 5 x 5 neighbourhood. The bounds test has to come first because CastRay indexes
  // without checking, and it also rejects a two-pixel border of the canvas. The visitor stops at
  // once, so CastRay serves here as a mere hit test.
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) return false;
      if (!CastRay(rays, px, py, 1.0f, [](float, float, float) { return false; })) return false;
    }
  return true;
}

TEST_F(GpuRenderTest, MaximumIntensityEqualsTheCpuMaximumAlongTheSameRays) {
  VrUniformBlock block;
  block.textures.AddData(single_, GL_TEXTURE_3D);
  block.textures.AddCut(cut_, GL_TEXTURE_3D);
  block.useMip = 1;
  block.tinyStep = 1.0f / 128.0f;
  // All 128 window entries get the same mapping, so the result does not depend on which of them a
  // sample uses.
  for (int i = 0; i < 128; ++i) {
    block.fa[i] = kFa;
    block.fb[i] = kFb;
  }
  ViewMatrix(block.mvpMatrix);
  const Image image = Vr(block);
  const Rays rays = ReadRays(Core());
  int compared = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      // Below any sample, so the first one replaces it.
      float best = -1.0f;
      // The visitor keeps returning true, since the maximum may lie at the far end of the ray.
      const bool hit = CastRay(rays, x, y, block.tinyStep, [&](float a, float b, float c) {
        best = std::max(best, volume_.Sample(a, b, c));
        return true;
      });
      if (!hit || !AwayFromEdges(rays, x, y)) continue;
      const std::size_t i = std::size_t(y) * kWidth + x;
      ASSERT_NEAR(image.colour[4 * i], Grey(best * kFa + kFb), 1) << x << "," << y;
      ASSERT_EQ(image.colour[4 * i + 3], 255);
      ++compared;
    }
  EXPECT_GT(compared, kWidth * kHeight / 4);
}

TEST_F(GpuRenderTest, CompositeAgreesWithCpuFrontToBackCompositing) {
  // Opacity rises over the curve's middle, colour runs from red to white.
  std::vector<float> opacity(1024), colour(1024 * 3);
  // Opacity is 0 up to u = 0.35 and reaches its peak of 0.6 at u = 0.85. Colour has full red
  // throughout while green and blue grow with u, so a wrong table index shows in those two
  // channels.
  for (int i = 0; i < 1024; ++i) {
    const float u = (i + 0.5f) / 1024.0f;
    opacity[std::size_t(i)] = std::clamp((u - 0.35f) / 0.5f, 0.0f, 1.0f) * 0.6f;
    colour[std::size_t(i) * 3] = 1.0f;
    colour[std::size_t(i) * 3 + 1] = u;
    colour[std::size_t(i) * 3 + 2] = u * u;
  }
  // The tables belong to the core and not to the block, so they have to be uploaded before the
  // pass is drawn. Zero is the result for success.
  ASSERT_EQ(Core().UploadOpacityTable(opacity.data(), 1024, 1), 0u);
  ASSERT_EQ(Core().UploadColorTable(colour.data(), 1024, 1), 0u);
  VrUniformBlock block;
  block.textures.AddData(single_, GL_TEXTURE_3D);
  block.textures.AddCut(cut_, GL_TEXTURE_3D);
  block.tinyStep = 1.0f / 150.0f;
  block.invFrameNumber = 1.0f / 32.0f;
  block.airValue = -1.0f;
  for (int i = 0; i < 128; ++i) {
    block.fa[i] = kFa;
    block.fb[i] = kFb;
  }
  ViewMatrix(block.mvpMatrix);
  const Image image = Vr(block);
  const Rays rays = ReadRays(Core());
  // The tables as the GPU holds them.
  const std::vector<float> alphaTable =
      ReadTexture(Core().GetMemoryObject(kOpacityTable, 0)->GetTextureName(), GL_RED, 1, 1024, 1);
  const std::vector<float> colourTable =
      ReadTexture(Core().GetMemoryObject(kColorTable, 0)->GetTextureName(), GL_RGB, 3, 1024, 1);
  // Table opacities hold for a step of invFrameNumber, and the exponent converts them to the step
  // really taken. Here it is 32 / 150 = 0.213, so an opacity of 0.6 becomes 1 - 0.4^0.213, about
  // 0.18 per sample.
  const float exponent = block.tinyStep / block.invFrameNumber;
  int compared = 0, off = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      float c[3] = {0, 0, 0}, a = 0.0f;
      const bool hit = CastRay(rays, x, y, block.tinyStep, [&](float p, float q, float r) {
        const float u = std::clamp(volume_.Sample(p, q, r) * kFa + kFb, 0.0f, 1.0f);
        // Picks the table entry without interpolation. u = 1 would give index 1024, one past the
        // end, hence the cap at 1023.
        const std::size_t k = std::size_t(std::min(1023, int(u * 1024.0f)));
        const float s = alphaTable[k];
        // A transparent sample adds nothing, but the ray goes on.
        if (s <= 0.0f) return true;
        const float alpha = 1.0f - std::pow(1.0f - std::min(s, 0.9999f), exponent);
        // The colour has to be added before a is updated, because the sample is weighted by the
        // light that the samples in front of it let through.
        for (int ch = 0; ch < 3; ++ch)
          c[ch] += (1.0f - a) * alpha * colourTable[3 * k + std::size_t(ch)];
        a += (1.0f - a) * alpha;
        // Ends the ray at 99 percent opacity. The CPU has to stop where the pass does, or it would
        // add a remainder that the image lacks.
        return a < 0.99f;
      });
      if (!hit || !AwayFromEdges(rays, x, y)) continue;
      const std::size_t i = std::size_t(y) * kWidth + x;
      // The fourth channel is the accumulated opacity, and the three colours are already weighted
      // by it.
      for (int ch = 0; ch < 4; ++ch) {
        const int expected = Grey(ch < 3 ? c[ch] : a);
        const int got = image.colour[4 * i + std::size_t(ch)];
        ASSERT_NEAR(got, expected, 3) << x << "," << y << " channel " << ch;
        off += got != expected;
      }
      ++compared;
    }
  EXPECT_GT(compared, kWidth * kHeight / 4);
  // off counts channels and compared counts pixels with four channels each, so fewer than a
  // quarter of the channels may deviate at all, and those by at most 3 levels.
  EXPECT_LT(off, compared) << "most channels must match exactly";
}

TEST_F(GpuRenderTest, TheSplitVolumeRendersAsOneTexture) {
  VrUniformBlock block;
  block.textures.AddData(single_, GL_TEXTURE_3D);
  block.textures.AddCut(cut_, GL_TEXTURE_3D);
  block.useMip = 1;
  block.tinyStep = 1.0f / 128.0f;
  for (int i = 0; i < 128; ++i) {
    block.fa[i] = kFa;
    block.fb[i] = kFb;
  }
  ViewMatrix(block.mvpMatrix);
  // The single texture comes first, since UseSplitVolume switches the core's shaders.
  const Image one = Vr(block);
  VrUniformBlock split = block;
  split.textures = TextureBindList();
  split.split = 1;
  UseSplitVolume(split.textures, split.zAdd, split.zMul);
  // The same split as in UseSplitVolume, 20 slices per half for n = 32. The cut volumes need the
  // size of the data halves and are added in the same order, so that each pair covers the same
  // slices.
  const int n = volume_.n, half = (n + 1) / 2, m = half + 4;
  std::vector<std::uint8_t> zero(std::size_t(40) * 36 * m, 0);
  const std::uint32_t cut1 = fixture_->Upload8(kCutVolumeTexture, 40, 36, m, zero);
  const std::uint32_t cut2 = fixture_->Upload8(kCutVolumeTexture, 40, 36, m, zero);
  split.textures.AddCut(cut1, GL_TEXTURE_3D);
  split.textures.AddCut(cut2, GL_TEXTURE_3D);
  const Image two = Vr(split);
  int differing = 0;
  for (std::size_t i = 0; i < one.colour.size(); ++i) {
    ASSERT_NEAR(one.colour[i], two.colour[i], 1) << "byte " << i;
    differing += one.colour[i] != two.colour[i];
  }
  EXPECT_LT(differing, int(one.colour.size() / 100));
}

TEST_F(GpuRenderTest, CutVoxelsAndThePlaneCutDisappearFromTheRendering) {
  // Everything from x = 0.5 on is cut away (bit 0 set).
  std::vector<std::uint8_t> bits(std::size_t(40) * 36 * 32, 0);
  // x runs fastest in memory, so i % 40 is the voxel's x and 20 to 39 is the upper half of the
  // volume.
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (i % 40 >= 20) bits[i] = 1;
  const std::uint32_t cut = fixture_->Upload8(kCutVolumeTexture, 40, 36, 32, bits);
  VrUniformBlock block;
  block.textures.AddData(single_, GL_TEXTURE_3D);
  block.textures.AddCut(cut, GL_TEXTURE_3D);
  block.useMip = 1;
  block.tinyStep = 1.0f / 64.0f;
  // Looking straight down z: canvas x is volume x.
  Identity(block.mvpMatrix);
  // Element 5 * i is the diagonal. Together with the shift this maps 0 .. 1 to -1 .. 1 on each
  // axis, so texture coordinates fill the canvas and the depth range exactly.
  for (int i = 0; i < 3; ++i) {
    block.mvpMatrix[5 * i] = 2.0f;
    block.mvpMatrix[12 + i] = -1.0f;
  }
  for (int i = 0; i < 128; ++i) block.fa[i] = 1.0f;
  const Image image = Vr(block);
  // Two pixels in row 40: column 20 is at x = 20.5 / 96 = 0.21, in the part that is kept, and
  // column 70 at 0.73, in the part cut away. The factor 4 turns the pixel index into a byte
  // offset.
  const std::size_t left = (std::size_t(40) * kWidth + 20) * 4,
                    right = (std::size_t(40) * kWidth + 70) * 4;
  EXPECT_GT(image.colour[left], 0);
  EXPECT_EQ(image.colour[right + 3], 0) << "a ray through cut voxels only shows nothing";
  // A plane cut at depth 0.9 (NDC) leaves only the last twentieth of the rays.
  block.zPosLimit = 0.9f;
  // The new list brings back the empty cut volume, so whatever disappears now is due to the plane
  // limit alone.
  block.textures = TextureBindList();
  block.textures.AddData(single_, GL_TEXTURE_3D);
  block.textures.AddCut(cut_, GL_TEXTURE_3D);
  const Image cutImage = Vr(block);
  // Under this matrix a depth of 0.9 is texture z = 0.95. The value output carries the depth of
  // the first sample, and 0.89 leaves a small allowance for rounding.
  EXPECT_GT(cutImage.values[40 * kWidth + 20], 0.89f) << "the first sample lies behind the plane";
}

// ---------------------------------------------------------------------------------------------
// Curved reformation

TEST_F(GpuRenderTest, AStraightPathReformatsLikeTheSliceOfItsPlane) {
  // The path and the band's edges stay in the volume: the path's end plus e is (0.72, 1.0, 0.75),
  // which just touches the face y = 1.
  const float a0[3] = {0.12f, 0.1f, 0.25f};
  const float d[3] = {0.7f, 0.15f, 0.2f};   // the path, in three segments
  const float e[3] = {-0.1f, 0.75f, 0.3f};  // across the band
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  MemoryInterface* distances = Core().GetMemoryObject(kCprDistanceBuffer, 0);
  MemoryInterface* matrices = Core().GetMemoryObject(kCprMatrixBuffer, 0);
  // One length and sixteen floats per segment. The storage must exist before the glBufferSubData
  // calls below, which fill a buffer but cannot create one.
  distances->CreateTextureBuffer(3);
  matrices->CreateTextureBuffer(3 * 16);
  float segment[3];
  std::vector<float> rows;
  // Each segment is written as four points with w = 1: its start, the start moved by e, its end,
  // and the end moved by e. The end of one segment is the start of the next, at d / 3 and 2 d / 3,
  // so the band has no gaps.
  for (int k = 0; k < 3; ++k) {
    segment[k] = length / 3.0f;
    for (int end = k; end <= k + 1; ++end)
      for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 3; ++i)
          rows.push_back(a0[i] + d[i] * float(end) / 3.0f + (side ? e[i] : 0.0f));
        rows.push_back(1.0f);
      }
  }
  glBindBuffer(GL_TEXTURE_BUFFER, distances->GetGlName());
  glBufferSubData(GL_TEXTURE_BUFFER, 0, sizeof segment, segment);
  glBindBuffer(GL_TEXTURE_BUFFER, matrices->GetGlName());
  glBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(rows.size() * sizeof(float)), rows.data());
  glBindBuffer(GL_TEXTURE_BUFFER, 0);

  CprUniformBlock cpr;
  cpr.textures.AddData(single_, GL_TEXTURE_3D);
  cpr.fa = kFa;
  cpr.fb = kFb;
  // Must equal the number of segments written to the two buffers.
  cpr.listCount = 3;
  Identity(cpr.fitMatrix);
  // A canvas fraction becomes a distance along the path: the middle of the canvas is 0.5 * 0.743 =
  // 0.372, which falls into the second segment.
  cpr.fitMatrix[0] = length;  // X runs along the whole path over the canvas width
  // The path points are already texture coordinates, so no conversion is needed.
  Identity(cpr.worldToTex);
  const Image curved =
      Render([&] { return Core().SetCprUniforms(cpr); }, [&] { Core().RunCprPass(); });

  SliceUniformBlock slice;
  slice.textures.AddData(single_, GL_TEXTURE_3D);
  slice.fa = kFa;
  slice.fb = kFb;
  // The same parallelogram as the band: a0 is the corner, canvas x follows d and canvas y follows
  // e. A given pixel therefore samples the same point in both images.
  PlaneMatrix(slice.invMvpMatrix, a0, d, e);
  const Image flat = Slice(slice);
  int compared = 0;
  for (std::size_t i = 0; i < flat.values.size(); ++i) {
    if (flat.colour[4 * i + 3] == 0) continue;  // off the volume
    ASSERT_NEAR(curved.colour[4 * i], flat.colour[4 * i], 1) << "pixel " << i;
    ASSERT_NEAR(curved.values[i], flat.values[i], 1e-4f) << "pixel " << i;
    ++compared;
  }
  EXPECT_GT(compared, kWidth * kHeight / 2);
  // Output 1 may carry the path distance instead of the sample.
  cpr.zPosOutType = 1;
  const Image distance =
      Render([&] { return Core().SetCprUniforms(cpr); }, [&] { Core().RunCprPass(); });
  // Pixel 48 has its centre at 48.5 / 96 of the path, a distance of about 0.376. All rows should
  // give the same value; row 10 is one of them.
  EXPECT_NEAR(distance.values[10 * kWidth + 48], 48.5f / kWidth * length, 1e-4f);
}

// ---------------------------------------------------------------------------------------------
// 2D passes

TEST_F(GpuRenderTest, FusionBlendsTheTwoViewImages) {
  // The caller owns what CreateMemoryObject returns. Plain pointers are taken out because the loop
  // below copies them into tuples, which a unique_ptr would not allow; ownA and ownB take over the
  // ownership again right away.
  MemoryInterface* a = Core().CreateMemoryObject(kWorkFramebuffer).release();
  MemoryInterface* b = Core().CreateMemoryObject(kWorkFramebuffer).release();
  std::unique_ptr<MemoryInterface> ownA(a), ownB(b);
  for (auto [fbo, r, g] : {std::tuple{a, 1.0f, 0.0f}, std::tuple{b, 0.0f, 1.0f}}) {
    fbo->CreateFramebuffer(kWidth, kHeight);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo->GetGlName());
    glClearColor(r, g, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  FusionUniformBlock block;
  block.mixedModel = 2;
  // The rate is the share of the image added second, so the order of the two AddData calls
  // matters. Red keeps 0.75 * 255 = 191 and green gets 0.25 * 255 = 64.
  block.mixedRate = 0.25f;
  block.textures.AddData(a->GetTextureName(), GL_TEXTURE_2D);
  block.textures.AddData(b->GetTextureName(), GL_TEXTURE_2D);
  const Image image =
      Render([&] { return Core().SetFusionUniforms(block); }, [&] { Core().RunFusionPass(); });
  EXPECT_NEAR(image.colour[0], 191, 1);
  EXPECT_NEAR(image.colour[1], 64, 1);
}

TEST_F(GpuRenderTest, TheResamplePassFiltersAndCopies) {
  MemoryInterface* canvas = Core().GetMemoryObject(kCanvasFramebuffer, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // glClear respects the scissor box, so the second clear touches one pixel only. The test is
  // switched off again at once, or it would clip the passes that follow.
  glEnable(GL_SCISSOR_TEST);
  glScissor(40, 40, 1, 1);  // one white pixel
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  const GLuint program = Core().GetProgram(12);
  // Prepares the program and renders with it. Uniform values are stored in the program object and
  // survive glUseProgram(0), so they are still there when the pass draws. The source stays bound
  // to unit 1, and unit 0 is made active again.
  auto run = [&](float centre, float edge, float corner) {
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, canvas->GetTextureName());
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(glGetUniformLocation(program, "sourceMap"), 1);
    const float rates[3] = {centre, edge, corner};
    glUniform1fv(glGetUniformLocation(program, "s_rate"), 3, rates);
    float offsets[18];
    // The nine offsets step one texel in x and y: i = 0 is (-1, -1), i = 4 is the pixel itself, i
    // = 8 is (1, 1). Odd i are the edge neighbours and the remaining even ones the corners.
    for (int i = 0; i < 9; ++i) {
      offsets[2 * i] = float(i % 3 - 1) / kWidth;
      offsets[2 * i + 1] = float(i / 3 - 1) / kHeight;
    }
    glUniform2fv(glGetUniformLocation(program, "tc_offset"), 9, offsets);
    glUseProgram(0);
    return Render([] { return 0; }, [&] { Core().RunResamplePass(); });
  };
  const Image copy = run(1.0f, 0.0f, 0.0f);
  EXPECT_EQ(copy.colour[(40 * kWidth + 40) * 4], 255);
  EXPECT_EQ(copy.colour[(40 * kWidth + 41) * 4], 0);
  // The weights add up to 0.2 + 4 * 0.1 + 4 * 0.1 = 1. The white pixel keeps 0.2 * 255 = 51, and
  // its diagonal neighbour, which sees it as a corner, gets 0.1 * 255 = 25.5.
  const Image blur = run(0.2f, 0.1f, 0.1f);
  EXPECT_NEAR(blur.colour[(40 * kWidth + 40) * 4], 51, 1);
  EXPECT_NEAR(blur.colour[(41 * kWidth + 41) * 4], 26, 1);
}

TEST_F(GpuRenderTest, TheBrushPaintsAnEllipseIntoTheMask) {
  MemoryInterface* cutMap = Core().GetMemoryObject(kCutMapTexture, 0);
  std::vector<std::uint8_t> empty(std::size_t(kWidth) * kHeight, 0);
  cutMap->Upload2D(empty.data(), kWidth, kHeight);
  const GLuint program = Core().GetProgram(10);
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, cutMap->GetTextureName());
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(glGetUniformLocation(program, "cutMap"), 1);
  // The radii are squared fractions of the canvas, one per axis. Ten pixels each way makes an
  // ellipse in fractions that appears as a circle on the canvas.
  glUniform1f(glGetUniformLocation(program, "ra2"), std::pow(10.0f / kWidth, 2.0f));
  glUniform1f(glGetUniformLocation(program, "rb2"), std::pow(10.0f / kHeight, 2.0f));
  glUniform2f(glGetUniformLocation(program, "mousePos"), 0.5f, 0.5f);
  glUniform1i(glGetUniformLocation(program, "type"), 1);
  glUseProgram(0);
  const Image image = Render([] { return 0; }, [&] { Core().RunBrushPass(); });
  auto at = [&](int x, int y) { return image.colour[(std::size_t(y) * kWidth + x) * 4]; };
  // The centre lies at (48, 40) and pixels are judged by their centres: 48 + 8 is 8.5 pixels away
  // and inside the radius of 10, 48 + 11 is 11.5 away, and 40 - 11 is 10.5 away.
  EXPECT_EQ(at(48, 40), 255);
  EXPECT_EQ(at(48 + 8, 40), 255);
  EXPECT_EQ(at(48 + 11, 40), 0);
  EXPECT_EQ(at(48, 40 - 11), 0);
}

// The cut commit writes one slice per draw: a region marked in the cut map reaches the voxels
// whose projection falls inside it with the layer bit (the flag bit only keeps the bits of
// layers whose bit was reused, none here).
TEST_F(GpuRenderTest, TheVolumeEditPassCommitsACut) {
  // The size of the volume behind cut_, which the pass reads while it writes to a framebuffer of
  // its own.
  const int w = 40, h = 36, n = 32;
  MemoryInterface* cutMap = Core().GetMemoryObject(kCutMapTexture, 0);
  std::vector<std::uint8_t> mask(std::size_t(kWidth) * kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth / 2; ++x) mask[std::size_t(y) * kWidth + x] = 255;
  cutMap->Upload2D(mask.data(), kWidth, kHeight);
  // One fragment per voxel of a slice, so pixel (x, y) of this target is voxel (x, y).
  std::unique_ptr<MemoryInterface> slice = Core().CreateMemoryObject(kSliceFramebuffer);
  slice->CreateFramebuffer(w, h);
  const GLuint program = Core().GetProgram(6);
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_3D, cut_);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, cutMap->GetTextureName());
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(glGetUniformLocation(program, "pixelMapCut"), 1);
  glUniform1i(glGetUniformLocation(program, "cutMap"), 2);
  float mvp[16];
  Identity(mvp);
  // Projects the volume straight onto the canvas, so a voxel's x fraction is also its position in
  // the cut map, whose left half is marked.
  for (int i = 0; i < 3; ++i) {
    mvp[5 * i] = 2.0f;
    mvp[12 + i] = -1.0f;
  }
  glUniformMatrix4fv(glGetUniformLocation(program, "mvpMatrix"), 1, GL_FALSE, mvp);
  glUniform1i(glGetUniformLocation(program, "workModel"), 0);
  glUniform1i(glGetUniformLocation(program, "cutIn"), 1);
  glUniform1i(glGetUniformLocation(program, "cutBitMask"), 1 << 2);
  glUniform1i(glGetUniformLocation(program, "smoothBitMask"), 0xFF);
  glUniform1i(glGetUniformLocation(program, "flagCutMask"), 0x80);
  // A slice index as a fraction with 0 for the first slice and 1 for the last, hence n - 1 = 31 in
  // the divisor. This draw handles slice 5.
  glUniform1f(glGetUniformLocation(program, "zPos"), 5.0f / (n - 1));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, slice->GetGlName());
  // The viewport has to match the slice target, or the canvas quad would not cover its voxels one
  // to one. It is set back after the draw.
  glViewport(0, 0, w, h);
  Core().DrawCanvas();
  glUseProgram(0);
  glViewport(0, 0, kWidth, kHeight);
  std::vector<std::uint8_t> bytes(std::size_t(w) * h);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, slice->GetGlName());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, bytes.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fixture_->Surface().DefaultFramebuffer());
  // Voxel 5 is at 5.5 / 40 = 0.14 of the width, in the marked half, and receives 1 << 2 = 4. Voxel
  // 35 is at 0.89, in the unmarked half, and stays 0.
  EXPECT_EQ(bytes[std::size_t(10) * w + 5], 0x04) << "inside the region: the layer bit";
  EXPECT_EQ(bytes[std::size_t(10) * w + 35], 0) << "outside the region";
  // The object belongs to the test, not to the core, so the test gives back its GL resources while
  // the context is still there.
  slice->ReleaseGl();
}

// The geometry stage turns cell points into the triangles of an iso-surface: a ball's surface
// covers the middle of the image and leaves the corners empty.
TEST_F(GpuRenderTest, MarchingCubesDrawTheSurfaceOfABall) {
  // The surface lies where 40000 * exp(-r2 / 0.05) falls to 20000, at a radius of 0.186. On the
  // canvas that is about 18 pixels across and 15 up, so the middle is covered and the corners are
  // not.
  const int size = 16;
  const Volume ball = MakeVolume(size, size, size, [](double u, double v, double t) {
    return 40000.0 *
           std::exp(-((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5) + (t - 0.5) * (t - 0.5)) /
                    0.05);
  });
  const std::uint32_t data = fixture_->UploadData(ball, 0, size);
  std::vector<float> points;
  // One point per cell, at its lowest corner. The loops stop one short of the size because a cell
  // needs the next sample in every direction: 15 x 15 x 15 = 3375 points.
  for (int z = 0; z + 1 < size; ++z)
    for (int y = 0; y + 1 < size; ++y)
      for (int x = 0; x + 1 < size; ++x)
        for (int c : {x, y, z}) points.push_back(float(c) / float(size - 1));
  GLuint vao = 0, buffer = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points.size() * sizeof(float)), points.data(),
               GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);

  const GLuint program = Core().GetProgram(14);
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_3D, data);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, Core().GetMemoryObject(kTriangleTableTexture, 0)->GetTextureName());
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(glGetUniformLocation(program, "pixelMap"), 1);
  glUniform1i(glGetUniformLocation(program, "triTableTex"), 2);
  float decals[24];
  // Offsets from a cell's lowest corner to its eight corners: 0 to 3 go round the lower face as
  // (0,0), (1,0), (1,1), (0,1), and 4 to 7 repeat this one step up in z. The triangle table is
  // indexed by this numbering, so the order must not change.
  for (int i = 0; i < 8; ++i) {
    decals[3 * i] = float((i == 1 || i == 2 || i == 5 || i == 6) ? 1 : 0) / float(size - 1);
    decals[3 * i + 1] = float((i == 2 || i == 3 || i == 6 || i == 7) ? 1 : 0) / float(size - 1);
    decals[3 * i + 2] = float(i >= 4 ? 1 : 0) / float(size - 1);
  }
  glUniform3fv(glGetUniformLocation(program, "vertDecals"), 8, decals);
  // The texture returns normalised values, so the level is divided by 65535 too.
  glUniform1f(glGetUniformLocation(program, "isoLevel"), 20000.0f / 65535.0f);
  float mvp[16];
  Identity(mvp);
  for (int i = 0; i < 3; ++i) {
    mvp[5 * i] = 2.0f;
    mvp[12 + i] = -1.0f;
  }
  glUniformMatrix4fv(glGetUniformLocation(program, "mvpMatrix"), 1, GL_FALSE, mvp);
  glUniformMatrix4fv(glGetUniformLocation(program, "mvMatrix"), 1, GL_FALSE, mvp);
  glUniform4f(glGetUniformLocation(program, "vColor"), 0.2f, 0.9f, 0.3f, 1.0f);
  glUniform3f(glGetUniformLocation(program, "vLightPos"), 0.0f, 0.0f, 10.0f);
  // This test issues the draw itself, so the program and the vertex array stay bound until Render
  // has returned.
  const Image image = Render([] { return 0; },
                             [&] {
                               // Lets the nearer triangles win whatever order the cells are drawn
                               // in. It is on for this draw alone.
                               glEnable(GL_DEPTH_TEST);
                               glDrawArrays(GL_POINTS, 0, GLsizei(points.size() / 3));
                               glDisable(GL_DEPTH_TEST);
                             });
  glUseProgram(0);
  glBindVertexArray(0);
  glDeleteBuffers(1, &buffer);
  glDeleteVertexArrays(1, &vao);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  auto at = [&](int x, int y) { return &image.colour[(std::size_t(y) * kWidth + x) * 4]; };
  // Index 1 is green, the strongest part of the surface colour set above.
  EXPECT_GT(at(kWidth / 2, kHeight / 2)[1], 60) << "the ball's surface faces the viewer here";
  EXPECT_EQ(at(2, 2)[3], 0);
  EXPECT_EQ(at(kWidth - 3, kHeight - 3)[3], 0);
}

// ---------------------------------------------------------------------------------------------
// Pictures to look at

TEST(GpuPictureTest, HeadPhantomRenderings) {
  // A plain test with its own square canvas instead of the 96 x 80 one of GpuRenderTest.
  GpuFixture fixture(256, 256);
  ASSERT_TRUE(fixture.Ready());
  vxViewCore& core = fixture.Core();
  const Volume head = HeadPhantom(128);
  const std::uint32_t data = fixture.UploadData(head, 0, head.n);
  const std::uint32_t cut = fixture.Upload8(kCutVolumeTexture, 128, 128, 128,
                                            std::vector<std::uint8_t>(128 * 128 * 128, 0));
  // Stored values: soft tissue about 10600, bone 23000, vessels 30000.
  const float fa = 65535.0f / 30000.0f, fb = 0.0f;
  // The same order of steps as GpuRenderTest::Vr, for this canvas, returning the picture with its
  // top row first.
  auto render = [&](VrUniformBlock& block) {
    core.DrawDataBoxFaces(block.mvpMatrix);
    core.BeginTarget(0, 0, 256, 256, fixture.Work());
    EXPECT_EQ(core.SetVrUniforms(block), 0);
    core.RunVrPass();
    core.BlitFramebuffer(0, 0, 256, 256, nullptr, nullptr);
    return fixture.ColourImage();
  };
  VrUniformBlock block;
  block.textures.AddData(data, GL_TEXTURE_3D);
  block.textures.AddCut(cut, GL_TEXTURE_3D);
  for (int i = 0; i < 128; ++i) {
    block.fa[i] = fa;
    block.fb[i] = fb;
  }
  // A three-quarter view of the face: the volume's z up, its y (the face) towards the viewer,
  // turned and tilted.
  float axes[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
  float centre[16];
  Identity(centre);
  // Moves the cube's centre to the origin, so that the turns and the scaling below act about the
  // middle of the head.
  centre[12] = centre[13] = centre[14] = -0.5f;
  float yaw[16], tilt[16], scale[16];
  vx::BuildRotation4x4(yaw, 0.6f, 0.0f, 1.0f, 0.0f);
  vx::BuildRotation4x4(tilt, 0.3f, 1.0f, 0.0f, 0.0f);
  Identity(scale);
  scale[0] = scale[5] = scale[10] = 1.25f;
  float* m = block.mvpMatrix;
  // Built from right to left: centre, axes, yaw, tilt, scale, with each new step multiplied on the
  // left. The axes matrix sends y to -z and z to y. From the second call on, the result overwrites
  // its own right operand.
  vx::MultiplyMatrix4x4(m, axes, centre);
  vx::MultiplyMatrix4x4(m, yaw, m);
  vx::MultiplyMatrix4x4(m, tilt, m);
  vx::MultiplyMatrix4x4(m, scale, m);
  block.tinyStep = 0.00138f;
  block.invFrameNumber = 1.0f / 128.0f;
  block.useMip = 1;
  // Drawn before any tables are uploaded, as maximum intensity gets by with the window alone.
  const QImage mip = render(block);

  std::vector<float> opacity(1024), colour(1024 * 3);
  for (int i = 0; i < 1024; ++i) {
    // The stored value that entry i stands for. The window begins at 0 and is 30000 wide, so this
    // factor has to change together with fa.
    const float value = (i + 0.5f) / 1024.0f * 30000.0f;
    // Skin rises from 9000 to 11000 but stays faint: soft tissue at 10600 gets 0.8 * 0.012, about
    // 0.01, so the skull shows through. Bone rises from 16000 to 22000 up to 0.9, and the larger
    // of the two is used.
    const float skin = std::clamp((value - 9000.0f) / 2000.0f, 0.0f, 1.0f) * 0.012f;
    const float bone = std::clamp((value - 16000.0f) / 6000.0f, 0.0f, 1.0f) * 0.9f;
    opacity[std::size_t(i)] = std::max(skin, bone);
    const float b = std::clamp((value - 15000.0f) / 8000.0f, 0.0f, 1.0f);
    colour[std::size_t(i) * 3] = 0.85f + 0.1f * b;
    colour[std::size_t(i) * 3 + 1] = 0.55f + 0.35f * b;
    colour[std::size_t(i) * 3 + 2] = 0.45f + 0.4f * b;
  }
  core.UploadOpacityTable(opacity.data(), 1024, 1);
  core.UploadColorTable(colour.data(), 1024, 1);
  block.useMip = 0;
  block.shadowType = 3;
  block.airValue = 0.0f;
  const QImage vr = render(block);

  SliceUniformBlock slice;
  slice.textures.AddData(data, GL_TEXTURE_3D);
  // The slice has a narrower window, 6000 to 22000. Soft tissue at 10600 comes out at 0.29, while
  // bone and vessels are clamped to white.
  slice.fa = 65535.0f / 16000.0f;
  slice.fb = -6000.0f / 16000.0f;
  // The plane stays within the cube, from z = 0.15 to 0.15 + 0.15 + 0.55 = 0.85, so the slice
  // fills its canvas up to the corners.
  const float origin[3] = {0.0f, 0.1f, 0.15f};
  const float u[3] = {1.0f, 0.0f, 0.15f};
  const float v[3] = {0.0f, 0.75f, 0.55f};
  PlaneMatrix(slice.invMvpMatrix, origin, u, v);
  core.BeginTarget(0, 0, 256, 256, fixture.Work());
  EXPECT_EQ(core.SetSliceUniforms(slice), 0);
  core.RunSlicePass();
  core.BlitFramebuffer(0, 0, 256, 256, nullptr, nullptr);
  const QImage oblique = fixture.ColourImage();

  // File names are appended directly, so the directory string has to end with a separator.
  const std::string dir = vx::test::ScreenshotDir();
  EXPECT_TRUE(mip.save(QString::fromStdString(dir + "gpu_head_mip.png")));
  EXPECT_TRUE(vr.save(QString::fromStdString(dir + "gpu_head_vr.png")));
  EXPECT_TRUE(oblique.save(QString::fromStdString(dir + "gpu_head_oblique.png")));
  // Something was drawn in the middle of each, and the corners of the projections are empty.
  for (const QImage* image : {&mip, &vr, &oblique}) EXPECT_GT(qGray(image->pixel(128, 128)), 20);
  // The alpha of a corner is zero where no ray met the cube.
  EXPECT_EQ(qAlpha(vr.pixel(2, 2)), 0);
}

}  // namespace
}  // namespace vx::tridex::test

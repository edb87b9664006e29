// The slice view on a real GL context (Xvfb and Mesa): slices and slabs against trilinear
// sampling on the CPU at the plane points the view's documented frame, fit and zoom give; the
// convolution against a CPU 3 x 3 filter, a split volume against the whole one, the value-map
// read of the view's rectangle, and screenshots of the 2 x 2 layout and of a maximum-intensity
// slab of the head phantom.
// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../gpu/gpu_fixture.h"
#include "mpr_fixture.h"
#include "platform/draw/drawdc.h"
#include "reference_camera.h"
#include "tests/support/screenshot.h"
#include "workstation/gpu/uniform_blocks.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/render/view_styles.h"

namespace vx::tridex::test {
namespace {

constexpr float kPi = 3.14159265f;

// A canvas with a render core, slice views on the host, and the volume in its textures.
class MprRenderTest : public testing::Test {
 protected:
  static constexpr int kSize = 160;

  void SetUp() override {
    gpu_ = std::make_unique<GpuFixture>(kSize, kSize);
    if (!gpu_->Ready()) GTEST_SKIP() << "no OpenGL 4.5 context";
    mpr_ = std::make_unique<MprFixture>(kSize, kSize);
    mpr_->host.core = &gpu_->Core();
    MprConvolutionEnabled = false;
  }
  void TearDown() override {
    MprConvolutionEnabled = false;
    mpr_.reset();
  }

  // Registers the volume's samples as the loader stores them: whole, or in two halves of
  // (n + 1) / 2 + 4 slices that overlap by four.
  VolumeData& Load(const Volume& v, float sx, float sy, float sz, bool split,
                   const float* orientation = nullptr) {
    VolumeData& record = mpr_->Volume(v.w, v.h, v.n, sx, sy, sz, orientation);
    record.split = split ? 1 : 0;
    auto upload = [&](int z0, int count) {
      const std::int32_t id = gpu_->Core().AddMemoryObject(kVolumeDataTexture);
      MemoryInterface* t = gpu_->Core().FindMemoryObject(id);
      t->Upload3D(nullptr, v.w, v.h, count);
      for (int z = 0; z < count; ++z)
        if (z0 + z >= 0 && z0 + z < v.n)
          t->UploadSlices(&v.samples[std::size_t(z0 + z) * v.w * v.h], v.w, v.h, 1, z);
      record.dataTextures.Append(id);
    };
    if (!split) {
      upload(0, v.n);
    } else {
      const int half = (v.n + 1) / 2;
      upload(0, half + 4);
      upload(half - 4, half + 4);
    }
    return record;
  }

  struct Frame {
    std::vector<std::uint8_t> colour;  // RGBA, bottom row first
    std::vector<float> values;
  };
  Frame Render(WindowMpr* view) {
    MemoryInterface* canvas = gpu_->Core().GetMemoryObject(kCanvasFramebuffer, 0);
    view->Render(gpu_->Work(), canvas);
    Frame out{gpu_->ReadColour(), {}};
    MemoryInterface* values = view->ConvolutionTarget() ? view->ConvolutionTarget() : gpu_->Work();
    out.values.resize(std::size_t(kSize) * kSize);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, values->GetGlName());
    glReadBuffer(GL_COLOR_ATTACHMENT1);
    glReadPixels(0, 0, kSize, kSize, GL_RED, GL_FLOAT, out.values.data());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return out;
  }

  // The grey level of a stored 16-bit value under window W / level L with the offset.
  static float Grey(float stored, int width, int level, int offset) {
    const float g = (stored - float(offset) - (float(level) - float(width) / 2.0f)) / float(width);
    return std::clamp(g, 0.0f, 1.0f) * 255.0f;
  }

  std::unique_ptr<GpuFixture> gpu_;
  std::unique_ptr<MprFixture> mpr_;
};

// Volume of 48 x 40 x 32 voxels of 0.5 x 0.7 x 1.2 mm.
constexpr float kSx = 0.5f, kSy = 0.7f, kSz = 1.2f;

// The picture of each slice view against the plane the view's documented state gives: the frame
// axes of its orientation kind (after the snap to the patient axes), the frame centre at the
// middle of the view, the volume fitted to 95 % of the view and then zoomed, the plane through the
// CrossPoint; every pixel the trilinear sample there under the window. A picture mirrored,
// turned, transposed or scaled within its plane shows other samples of the ramped volume.
TEST_F(MprRenderTest, PlanesEqualTrilinearSamplingAfterWindowLevel) {
  const Volume volume = SmoothVolume(48, 40, 32);
  const Vec3 extent{48 * kSx, 40 * kSy, 32 * kSz};
  // Patient x and y reversed against the volume's axes, as in most CT series.
  const float reversed[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
  struct Case {
    const char* name;
    int kind;
    const float* orientation;
    double tilt;  // turn of the frame about the model x axis after the first fit, radians
    double zoom;
    Vec3 forward, up;  // the frame before the tilt
  };
  // Transverse looks along +z with -y up, coronal along +y with +z up, sagittal along -x with +z
  // up; none of them is turned by the snap for volume axes along the patient axes. With x and y
  // reversed the transverse view finds +x on the left and -y below: the snap turns it by pi
  // about its up axis and then about its side axis.
  const Case cases[] = {
      {"transverse", 1, nullptr, 0.0, 1.0, {0, 0, 1}, {0, -1, 0}},
      {"coronal", 2, nullptr, 0.0, 1.0, {0, 1, 0}, {0, 0, 1}},
      {"sagittal", 3, nullptr, 0.0, 1.0, {-1, 0, 0}, {0, 0, 1}},
      {"oblique 30", 1, nullptr, kPi / 6.0, 1.0, {0, 0, 1}, {0, -1, 0}},
      {"transverse zoomed", 1, nullptr, 0.0, 1.4, {0, 0, 1}, {0, -1, 0}},
      {"transverse snapped", 1, reversed, 0.0, 1.0, {0, 0, 1}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mpr_ = std::make_unique<MprFixture>(kSize, kSize);
    mpr_->host.core = &gpu_->Core();
    VolumeData& record = Load(volume, kSx, kSy, kSz, false, c.orientation);
    record.textureOffset = 1000;
    WindowMpr* view = mpr_->Add(c.kind, 0, 0, 1, 1);
    ReferenceCamera camera;
    camera.centre = Scale(extent, 0.5);
    camera.forward = c.forward, camera.up = c.up;
    camera.width = camera.height = kSize;
    camera.FitBox(extent, c.zoom);
    const Vec3 xAxis{1, 0, 0};
    camera.forward = Turn(camera.forward, xAxis, c.tilt);
    camera.up = Turn(camera.up, xAxis, c.tilt);
    if (c.tilt != 0.0f) {
      const float axis[3] = {1, 0, 0};
      view->Frame().RotateAboutAxis(float(c.tilt), axis);
    }
    if (c.zoom != 1.0) view->Zoom(float(c.zoom));
    mpr_->host.crossPoint = {11.0f, 13.0f, 17.0f};
    const std::int32_t words[4] = {30000, 20000, 0, 0};
    view->SetWindowLevelInfo(words);
    const Frame frame = Render(view);
    int compared = 0;
    float worst = 0.0f;
    for (int j = 2; j < kSize - 2; j += 3)
      for (int i = 2; i < kSize - 2; i += 3) {
        const Vec3 p = camera.PointAt(i, j, {11, 13, 17});
        const Vec3 t{p[0] / extent[0], p[1] / extent[1], p[2] / extent[2]};
        if (*std::min_element(t.begin(), t.end()) < 0.02 ||
            *std::max_element(t.begin(), t.end()) > 0.98)
          continue;
        const float stored = volume.Sample(float(t[0]), float(t[1]), float(t[2])) * 65535.0f;
        const float expected = Grey(stored, 30000, 20000, 1000);
        const float got = frame.colour[(std::size_t(j) * kSize + i) * 4];
        worst = std::max(worst, std::fabs(got - expected));
        ++compared;
      }
    EXPECT_GT(compared, 400);
    EXPECT_LE(worst, 1.0f);
  }
}

// A 10 mm slab over spacings (0.5, 0.7, 1.2): 21 planes 0.5 mm apart (the smallest spacing)
// along the viewing direction, averaged, maximised or minimised.
TEST_F(MprRenderTest, SlabsCombineTheirPlanesLikeTheCpu) {
  const Volume volume = SmoothVolume(48, 40, 32);
  Load(volume, kSx, kSy, kSz, false);
  const Vec3 extent{48 * kSx, 40 * kSy, 32 * kSz};
  WindowMpr* view = mpr_->Add(1, 0, 0, 1, 1);
  const std::int32_t words[4] = {40000, 25000, 0, 0};
  view->SetWindowLevelInfo(words);
  view->SetSlabThickness(10.0f);
  ReferenceCamera camera;
  camera.centre = Scale(extent, 0.5);
  camera.forward = {0, 0, 1}, camera.up = {0, -1, 0};
  camera.width = camera.height = kSize;
  camera.FitBox(extent);
  const Vec3 cross = camera.centre;
  for (int type : {0, 1, 2}) {
    SCOPED_TRACE(type);
    view->SetProjectionType(type);
    const Frame frame = Render(view);
    ASSERT_EQ(view->SlabSampleCount(), 10);
    float worst = 0.0f;
    int compared = 0;
    for (int j = 4; j < kSize - 4; j += 5)
      for (int i = 4; i < kSize - 4; i += 5) {
        const Vec3 p = camera.PointAt(i, j, cross);
        if (p[0] < 0 || p[1] < 0 || p[0] > extent[0] || p[1] > extent[1]) continue;
        float sum = 0.0f, low = 1e9f, high = -1e9f;
        for (int k = -10; k <= 10; ++k) {
          const Vec3 q = Add(p, Scale(camera.forward, 0.5 * k));
          const float s = volume.Sample(float(q[0] / extent[0]), float(q[1] / extent[1]),
                                        float(q[2] / extent[2]));
          sum += s, low = std::min(low, s), high = std::max(high, s);
        }
        const float v = type == 0 ? sum / 21.0f : (type == 1 ? high : low);
        const float expected = Grey(v * 65535.0f, 40000, 25000, 0);
        worst =
            std::max(worst, std::fabs(frame.colour[(std::size_t(j) * kSize + i) * 4] - expected));
        ++compared;
      }
    EXPECT_GT(compared, 300);
    EXPECT_LE(worst, 1.0f);
  }
}

TEST_F(MprRenderTest, ConvolutionEqualsACpuFilterAndKeepsItsTarget) {
  const Volume volume = SmoothVolume(48, 40, 32);
  Load(volume, kSx, kSy, kSz, false);
  WindowMpr* view = mpr_->Add(1, 0, 0, 1, 1);
  view->Frame().up[0] = 0.3f;  // some structure at an angle
  NormalizeVector3(view->Frame().up);
  const std::int32_t words[4] = {20000, 22000, 0, 0};
  view->SetWindowLevelInfo(words);
  const Frame plain = Render(view);
  const float saved[3] = {MprConvolutionRate[0], MprConvolutionRate[1], MprConvolutionRate[2]};
  MprConvolutionRate[0] = 0.4f, MprConvolutionRate[1] = 0.1f, MprConvolutionRate[2] = 0.05f;
  MprConvolutionEnabled = true;
  const Frame filtered = Render(view);
  MemoryInterface* target = view->ConvolutionTarget();
  ASSERT_NE(target, nullptr);
  const std::uint32_t name = target->GetGlName();
  const std::int32_t id = target->GetId();
  const std::int32_t next = MemoryBase::PeekNextId();
  Render(view);
  // Kept across renders: the same object, and no object made meanwhile.
  EXPECT_EQ(view->ConvolutionTarget()->GetId(), id);
  EXPECT_EQ(view->ConvolutionTarget()->GetGlName(), name);
  EXPECT_EQ(MemoryBase::PeekNextId(), next);
  float worst = 0.0f;
  for (int j = 1; j < kSize - 1; ++j)
    for (int i = 1; i < kSize - 1; ++i) {
      float sum = 0.0f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int kind = std::abs(dx) + std::abs(dy);
          const float w = MprConvolutionRate[kind == 0 ? 0 : (kind == 1 ? 1 : 2)];
          sum += w * plain.colour[(std::size_t(j + dy) * kSize + (i + dx)) * 4];
        }
      worst = std::max(worst, std::fabs(filtered.colour[(std::size_t(j) * kSize + i) * 4] -
                                        std::min(255.0f, sum)));
    }
  EXPECT_LE(worst, 1.0f);
  // The value map still holds the unfiltered samples.
  EXPECT_EQ(filtered.values, plain.values);
  std::copy(saved, saved + 3, MprConvolutionRate);
}

TEST_F(MprRenderTest, SplitVolumesShowTheSameImageAsWholeOnes) {
  for (int slices : {31, 32}) {
    SCOPED_TRACE(slices);
    const Volume volume = SmoothVolume(24, 20, slices);
    std::vector<std::uint8_t> images[2];
    for (bool split : {false, true}) {
      mpr_ = std::make_unique<MprFixture>(kSize, kSize);
      mpr_->host.core = &gpu_->Core();
      Load(volume, kSx, kSy, kSz, split);
      // Sagittal: the plane runs through both halves and the seam.
      WindowMpr* view = mpr_->Add(3, 0, 0, 1, 1);
      const std::int32_t words[4] = {40000, 25000, 0, 0};
      view->SetWindowLevelInfo(words);
      images[split] = Render(view).colour;
    }
    int differing = 0, worst = 0;
    for (std::size_t k = 0; k < images[0].size(); k += 4) {
      const int d = std::abs(int(images[0][k]) - int(images[1][k]));
      worst = std::max(worst, d);
      differing += d > 0;
    }
    EXPECT_LE(worst, 1);
    EXPECT_LT(differing, int(images[0].size() / 4 / 100));
  }
}

TEST_F(MprRenderTest, TheValueMapIsReadOverTheViewsRectangle) {
  const Volume volume = SmoothVolume(24, 20, 16);
  Load(volume, 1, 1, 1, false);
  std::vector<WindowMpr*> views = mpr_->Layout2x2();
  mpr_->manager.SetActiveWindow(views[1]);
  for (WindowMpr* v : views) Render(v);
  ASSERT_EQ(mpr_->host.positionReads.size(), 1u);  // the active view only
  const PositionMapRead& read = mpr_->host.positionReads[0];
  EXPECT_EQ(read.view, views[1]);
  EXPECT_EQ(read.x, 80);
  EXPECT_EQ(read.y, 80);
  EXPECT_EQ(read.w, 80);
  EXPECT_EQ(read.h, 80);
  // On request every render reads.
  views[2]->SetSliceOption(0, 1);
  Render(views[2]);
  ASSERT_EQ(mpr_->host.positionReads.size(), 2u);
  EXPECT_EQ(mpr_->host.positionReads[1].x, 0);
  EXPECT_EQ(mpr_->host.positionReads[1].y, 0);
}

TEST_F(MprRenderTest, AfterTheFirstBrushEveryRenderPassesThePushMap) {
  const Volume volume = SmoothVolume(24, 20, 16);
  Load(volume, 1, 1, 1, false);
  WindowMpr* view = mpr_->Add(1, 0, 0, 1, 1);
  Render(view);
  SliceUniformBlock before;
  view->FillSliceUniforms(before, 1);
  EXPECT_EQ(before.usePushMap, 0);
  view->SetTool(16);
  view->OnLButtonDown(1, {80, 80});
  view->OnLButtonUp(0, {80, 80});
  view->SetTool(0);
  for (int i = 0; i < 2; ++i) {
    Render(view);
    SliceUniformBlock after;
    view->FillSliceUniforms(after, 1);
    EXPECT_EQ(after.usePushMap, 1);
    EXPECT_FLOAT_EQ(after.pushColor[1], 0.5f);
    EXPECT_FLOAT_EQ(after.pushColorRate, 0.5f);
  }
}

// ---- pictures ----

// The head phantom's volume x runs to the patient's right, y to the face, z to the crown.
const float kHeadOrientation[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};

class MprPictureTest : public testing::Test {};

// Renders the views, their GL overlays and their GDI overlays into one picture.
QImage Compose(GpuFixture& gpu, MprFixture& mpr, const std::vector<WindowMpr*>& views) {
  const int w = gpu.Width(), h = gpu.Height();
  MemoryInterface* canvas = gpu.Core().GetMemoryObject(kCanvasFramebuffer, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  for (WindowMpr* v : views) v->Render(gpu.Work(), canvas);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
  glViewport(0, 0, w, h);
  for (WindowMpr* v : views) {
    int x, y, vw, vh;
    v->GetPixelOrigin(x, y);
    v->GetPixelSize(vw, vh);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, vw, vh);
    v->DrawOverlayGl();
    glDisable(GL_SCISSOR_TEST);
  }
  glFinish();
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas->GetGlName());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &pixels[(std::size_t(h - 1 - y) * w + x) * 4];
      image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
    }
  {
    platform::DrawDC dc(image);
    for (WindowMpr* v : views) {
      int x, y, vw, vh;
      v->GetPixelOrigin(x, y);
      v->GetPixelSize(vw, vh);
      dc.SetClipRect({x, h - y - vh, x + vw, h - y});
      v->DrawOverlayGdi(dc);
    }
  }
  (void)mpr;
  return image;
}

TEST_F(MprPictureTest, LayoutAndMaximumSlabOfTheHeadPhantom) {
  constexpr int kW = 800, kH = 800;
  GpuFixture gpu(kW, kH);
  if (!gpu.Ready()) GTEST_SKIP() << "no OpenGL 4.5 context";
  MprFixture mpr(kW, kH);
  mpr.host.core = &gpu.Core();
  GlBufferPrimitives primitives;
  mpr.host.gl = &primitives;
  const Volume head = HeadPhantom(128);
  VolumeData& record = mpr.Volume(head.w, head.h, head.n, 1.6f, 1.6f, 1.6f, kHeadOrientation);
  const std::int32_t id = gpu.Core().AddMemoryObject(kVolumeDataTexture);
  MemoryInterface* t = gpu.Core().FindMemoryObject(id);
  t->Upload3D(head.samples.data(), head.w, head.h, head.n);
  record.dataTextures.Append(id);
  record.textureOffset = 1024 * 10;
  std::vector<WindowMpr*> views = mpr.Layout2x2();
  const float axis[3] = {1, 0, 0};
  views[3]->Frame().RotateAboutAxis(kPi / 6.0f, axis);
  mpr.host.crossPoint = {102.4f * 1.0f, 102.4f * 1.05f, 102.4f * 1.1f};
  const std::int32_t words[4] = {16000, 4000, 0, 0};  // tenfold CT units: -400 to 1200
  for (WindowMpr* v : views) v->SetWindowLevelInfo(words);
  // The pointer in the transverse view's slider strip shows its slider.
  views[0]->OnHover(0, {kW / 2 - 8, kH / 4});
  QImage layout = Compose(gpu, mpr, views);
  ASSERT_TRUE(
      layout.save(QString::fromStdString(vx::test::ScreenshotDir() + "mpr_layout_2x2.png")));
  // The letters the transverse and coronal views show for this phantom.
  std::string letters;
  float orientation[16];
  SetIdentity4x4(orientation);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) orientation[4 * c + r] = kHeadOrientation[3 * c + r];
  ViewSideLetters(*views[0], orientation, letters);
  EXPECT_EQ(letters, "RLPA");
  ViewSideLetters(*views[1], orientation, letters);
  EXPECT_EQ(letters, "RLIS");
  ViewSideLetters(*views[2], orientation, letters);
  EXPECT_EQ(letters, "APIS");

  // A 20 mm maximum-intensity slab in one transverse view over the whole canvas.
  MprFixture single(kW, kH);
  single.host.core = &gpu.Core();
  single.host.gl = &primitives;
  VolumeData& again = single.Volume(head.w, head.h, head.n, 1.6f, 1.6f, 1.6f, kHeadOrientation);
  again.dataTextures.Append(id);
  again.textureOffset = 1024 * 10;
  WindowMpr* mip = single.Add(1, 0, 0, 1, 1);
  mip->SetWindowLevelInfo(words);
  mip->SetSlabThickness(20.0f);
  mip->SetProjectionType(1);
  single.host.crossPoint = {102.4f, 102.4f, 102.4f * 0.9f};
  QImage slab = Compose(gpu, single, {mip});
  EXPECT_EQ(mip->SlabSampleCount(), 6);  // 13 planes of 1.6 mm
  ASSERT_TRUE(
      slab.save(QString::fromStdString(vx::test::ScreenshotDir() + "mpr_mip_slab_20mm.png")));
  again.dataTextures.Free();  // the first record owns the texture id
}

}  // namespace
}  // namespace vx::tridex::test

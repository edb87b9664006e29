// What the volume-editing tests share: a real canvas (under X with Mesa) whose render host gets
// volumes made in the test, with known data, cut and index contents uploaded straight into their
// textures, and read back texel by texel; and the CPU helpers the expectations are built with.
#pragma once

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gl/setup.h"
#include "shared/matrix4.h"
#include "tests/support/gl_app.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/app/head_volume.h"
#include "tests/workstation/shell/render_host_fixture.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workstation/gpu/core_work.h"
#include "workstation/gpu/memory_objects.h"
#include "workstation/gpu/view_core.h"
#include "workstation/messages.h"
#include "workstation/render/volume_data.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"

namespace vx::tridex::test {

using vx::test::GlApp;

// A CPU copy of a test volume: w x h x n voxels, x fastest.
struct Grid {
  int w = 0, h = 0, n = 0;
  std::vector<std::uint16_t> data;  // stored samples
  std::vector<std::uint8_t> index;  // one history slot
  std::size_t At(int x, int y, int z) const { return (std::size_t(z) * h + y) * w + x; }
};

// How the test volumes are held on the GPU (mirrors the upload's split layout).
struct Halves {
  bool split = false;
  int half = 0;
  bool InFirst(int z) const { return !split || z < half + 4; }
  bool InSecond(int z) const { return split && z >= half - 4; }
  int SecondDepth(int z) const { return z - half + 4; }
};

// A CT series of a bright ball (2000) in a dim box (900), intercept -1024, written as the
// workbench writes volumes; returns its description path.
inline std::string WriteBallVolume(const std::string& root, int size, int slices) {
  auto s = NewCtSeries(root, {7, size, 1.0f, 1500.0f, 300.0f, "体模", "P-38", "3"});
  s->PrepareTempFiles();
  const double c = (size - 1) / 2.0, cz = (slices - 1) / 2.0;
  return WriteSlices(
      *s, root, size, slices, [](int z) { return 1.0f * float(z); },
      [&](int x, int y, int z) {
        const double d = std::hypot(x - c, y - c, z - cz);
        return std::int16_t(d < size * 0.3 ? 2000 : 900);
      });
}

// Writes a known normalised value into its rectangle of the value attachment and reads the
// slice-view value map back, as a slice view does after drawing.
class SeedValueView : public WindowBase {
 public:
  using WindowBase::WindowBase;
  static inline float value = 0.0f;
  void Render(MemoryInterface* work, MemoryInterface*) override {
    int x, y, w, h;
    GetPixelOrigin(x, y);
    GetPixelSize(w, h);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, work->GetGlName());
    glDrawBuffer(GL_COLOR_ATTACHMENT1);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    const float v[4] = {value, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 0, v);
    glDisable(GL_SCISSOR_TEST);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // Every view writes the value; each read takes the whole canvas, so the last one holds all.
    if (auto* host = dynamic_cast<ShowWork*>(Host()))
      host->ReadPositionMapMpr(this, work, 0, 0, CanvasWidth(), CanvasHeight());
  }
  void DrawOverlayGl() override {}
  void DrawCornerTexts(platform::DrawDC&) override {}
  void DrawOverlayGdi(platform::DrawDC&) override {}
};

class VolumeEditTest : public ::testing::Test {
 protected:
  static constexpr int kCanvasWidth = 640;
  static constexpr int kCanvasHeight = 480;

  static void SetUpTestSuite() {
    GlApp();
    owner_ = new RecordingWindow;
    top_ = new QWidget;
    top_->setWindowTitle("vxTridex volume editing");
    top_->resize(kCanvasWidth, kCanvasHeight);
    auto* layout = new QVBoxLayout(top_);
    layout->setContentsMargins(0, 0, 0, 0);
    canvas_ = new RenderCanvas(owner_, top_);
    layout->addWidget(canvas_);
    top_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top_));
    vx::test::Pump(50);
    ASSERT_TRUE(canvas_->Start());
    dir_ = new vx::test::TempDir("vx_volume_edit_");
    description_ = new std::string(WriteBallVolume(dir_->Path(), 48, 32));
    ASSERT_FALSE(description_->empty());
    ASSERT_EQ(Host().LoadDataset(*description_), 1);
  }
  static void TearDownTestSuite() {
    delete top_;
    delete description_;
    delete dir_;
    description_ = nullptr;
    dir_ = nullptr;
    delete owner_;
    owner_ = nullptr;
    top_ = nullptr;
    canvas_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(canvas_, nullptr);
    Core().MakeCurrent();
    owner_->notices.clear();
    owner_->onNotice = nullptr;
  }
  void TearDown() override {
    Core().MakeCurrent();
    Host().Volumes().DeleteAll();
    Host().Upload().SetTextureDepthLimit(0);
    Host().SetInquiry(nullptr);
    Host().SetFolderOpener(nullptr);
    Host().SetIndexColorLocks(nullptr);
    owner_->onNotice = nullptr;
  }

  static ShowWork& Host() { return canvas_->Host(); }
  static vxViewCore& Core() { return canvas_->Core(); }

  // A new volume 0 of w x h x n (split when n exceeds depthLimit), its data, cut and three
  // index slots filled from the grid (cut bits 0, every slot = grid.index).
  // With `fillEdits` false the cut and index textures are left as the upload makes them (no
  // storage until a user needs it).
  VolumeData* MakeVolume(const Grid& g, int depthLimit = 0, std::int16_t offset = 0,
                         bool fillEdits = true) {
    Core().MakeCurrent();
    Host().Volumes().DeleteAll();
    Host().Upload().SetTextureDepthLimit(depthLimit);
    auto* v = new VolumeData();
    v->owner = &Host();
    v->size[0] = g.w;
    v->size[1] = g.h;
    v->size[2] = g.n;
    v->spacing[0] = v->spacing[1] = 1.0f;
    v->spacing[2] = 1.0f;
    v->textureOffset = offset;
    SetIdentity4x4(v->world);
    v->world[0] = float(g.w);
    v->world[5] = float(g.h);
    v->world[10] = float(g.n);
    if (Host().Upload().CreateTextures(*v) != 1) {
      ADD_FAILURE() << "no textures for the test volume";
      delete v;
      return nullptr;
    }
    VolumeSet& set = Host().Volumes();
    set.volumes.Reserve(1);
    set.volumes[0] = v;
    set.volumes.count = 1;
    Host().SelectVolume(0);
    Host().EditSteps() = EditStepRing{};
    Host().CutLayers().current = Host().CutLayers().top = -1;
    Host().CutLayers().usable = 7;
    Host().CutLayers().reserved = 0;
    Core().SelectVolumeShaders(v->split ? 1 : 0);
    WriteVolume(*v, v->dataTextures, 0, 2, [&](int x, int y, int z, std::uint8_t* out) {
      const std::uint16_t s = g.data.empty() ? 0 : g.data[g.At(x, y, z)];
      std::memcpy(out, &s, 2);
    });
    if (!fillEdits) return v;
    WriteVolume(*v, v->cutTextures, 0, 1, [](int, int, int, std::uint8_t* out) { *out = 0; });
    for (int slot = 0; slot < 3; ++slot)
      WriteVolume(*v, v->indexTextures, v->split ? 2 * slot : slot, 1,
                  [&](int x, int y, int z, std::uint8_t* out) {
                    *out = g.index.empty() ? 0 : g.index[g.At(x, y, z)];
                  });
    return v;
  }

  static Halves HalvesOf(const VolumeData& v) {
    Halves l;
    l.split = v.split != 0;
    l.half = l.split ? (v.size[2] + 1) / 2 : v.size[2];
    return l;
  }

  // The texture's name, its storage made when it has none yet (as every editing user does).
  static std::uint32_t Name(const GrowArray<std::int32_t>& ids, int i) {
    MemoryInterface* m = Host().GetRenderCore()->FindMemoryObject(ids[i]);
    return m ? m->EnsureStorage() : 0;
  }
  // Whether the texture has storage (a cut or index texture gets it from its first user).
  static bool Stored(const GrowArray<std::int32_t>& ids, int i) {
    const auto* t =
        dynamic_cast<const Texture3D*>(Host().GetRenderCore()->FindMemoryObject(ids[i]));
    return t && !t->Deferred() && t->GetGlName() != kNoGlName;
  }

  // Writes every voxel of the list's texture (pair) from `first` through `fill`.
  void WriteVolume(const VolumeData& v, const GrowArray<std::int32_t>& ids, int first, int bytes,
                   const std::function<void(int, int, int, std::uint8_t*)>& fill) {
    const int w = v.size[0], h = v.size[1], n = v.size[2];
    const Halves l = HalvesOf(v);
    std::vector<std::uint8_t> slice(std::size_t(w) * h * bytes);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int z = 0; z < n; ++z) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) fill(x, y, z, &slice[(std::size_t(y) * w + x) * bytes]);
      const GLenum type = bytes == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
      if (l.InFirst(z))
        glTextureSubImage3D(Name(ids, first), 0, 0, 0, z, w, h, 1, GL_RED, type, slice.data());
      if (l.InSecond(z))
        glTextureSubImage3D(Name(ids, first + 1), 0, 0, 0, l.SecondDepth(z), w, h, 1, GL_RED, type,
                            slice.data());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }

  // One whole 8-bit texture, as stored (depth x height x width).
  static std::vector<std::uint8_t> ReadTexture(std::uint32_t name, int w, int h, int d) {
    std::vector<std::uint8_t> out(std::size_t(w) * h * d);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(name, 0, GL_RED, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
  }

  // The volume's voxels of an 8-bit list (cut, or index slot), each from the half that the
  // shaders read it from; `overlapAgrees` is cleared when a slice held by both halves differs
  // between them, `spare` receives the second half's slices past the volume (odd n).
  std::vector<std::uint8_t> ReadVoxels(const VolumeData& v, const GrowArray<std::int32_t>& ids,
                                       int first, bool* overlapAgrees = nullptr,
                                       std::vector<std::uint8_t>* spare = nullptr) {
    Core().MakeCurrent();
    const int w = v.size[0], h = v.size[1], n = v.size[2];
    const Halves l = HalvesOf(v);
    const int depth = l.split ? l.half + 4 : n;
    const std::vector<std::uint8_t> a = ReadTexture(Name(ids, first), w, h, depth);
    std::vector<std::uint8_t> b;
    if (l.split) b = ReadTexture(Name(ids, first + 1), w, h, depth);
    const std::size_t plane = std::size_t(w) * h;
    std::vector<std::uint8_t> out(plane * n);
    if (overlapAgrees) *overlapAgrees = true;
    for (int z = 0; z < n; ++z) {
      const bool lower = !l.split || (z + 0.5) / n < 0.5;
      const std::uint8_t* src = lower ? &a[plane * z] : &b[plane * l.SecondDepth(z)];
      std::memcpy(&out[plane * z], src, plane);
      if (overlapAgrees && l.InFirst(z) && l.InSecond(z) &&
          std::memcmp(&a[plane * z], &b[plane * l.SecondDepth(z)], plane) != 0)
        *overlapAgrees = false;
    }
    if (spare && l.split)
      for (int d = l.SecondDepth(n - 1) + 1; d < depth; ++d)
        spare->insert(spare->end(), b.begin() + std::ptrdiff_t(plane * d),
                      b.begin() + std::ptrdiff_t(plane * (d + 1)));
    return out;
  }

  std::vector<std::uint8_t> ReadSlot(const VolumeData& v, int slot, bool* overlapAgrees = nullptr) {
    return ReadVoxels(v, v.indexTextures, v.split ? 2 * slot : slot, overlapAgrees);
  }

  // A canvas-sized mask (rows bottom-up) with 255 where `inside(px, py)` holds at pixel centres.
  static ImageBuffer CanvasMask(const std::function<bool(double, double)>& inside) {
    ImageBuffer mask;
    mask.Resize8(kCanvasWidth, kCanvasHeight, true);
    for (int y = 0; y < kCanvasHeight; ++y)
      for (int x = 0; x < kCanvasWidth; ++x)
        mask.data[std::size_t(y) * mask.stride + x] = inside(x + 0.5, y + 0.5) ? 255 : 0;
    return mask;
  }

  static std::vector<std::int64_t> CountsOf(std::uint32_t msg) {
    std::vector<std::int64_t> out;
    for (const Notice& n : owner_->Of(msg)) out.push_back(n.w);
    return out;
  }

  // The loaded ball volume again as volume 0, with the layout's own views.
  void ReloadBall() {
    Core().MakeCurrent();
    Host().Upload().SetTextureDepthLimit(0);
    Host().Windows().DeleteAllWindows();
    Host().Windows().SetFactory(&ShowWork::MakeView);
    ASSERT_EQ(Host().LoadDataset(*description_), 1);
    Host().RenderFrame();
  }

  static inline vx::test::TempDir* dir_ = nullptr;
  static inline std::string* description_ = nullptr;
  static inline RecordingWindow* owner_ = nullptr;
  static inline QWidget* top_ = nullptr;
  static inline RenderCanvas* canvas_ = nullptr;
};

// Even-odd test of a point against a closed polygon.
inline bool InPolygon(const std::vector<std::array<double, 2>>& poly, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const double xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// p' = M p for a column-major 4x4 and a point with w = 1; returns the clip coordinates.
inline std::array<double, 4> Project(const float* m, double x, double y, double z) {
  std::array<double, 4> r{};
  for (int row = 0; row < 4; ++row)
    r[std::size_t(row)] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row];
  return r;
}

}  // namespace vx::tridex::test

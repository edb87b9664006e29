// Volume cutting on a real canvas under X with Mesa: the lasso cut read back texel by texel
// against a CPU projection of every voxel centre through the same matrix and filled polygon
// (whole and split volumes, odd slice count, inside and outside); the bit-layer history of eight
// commits, undos and a reset against the cuts that must stay in effect and the counts sent; the
// green region overlay and its mask; the brush mask kept to its view; a cut VR view on screen.
#include <QImage>

#include "tests/support/screenshot.h"
#include "tests/workstation/shell/volume_edit_fixture.h"
#include "workstation/gpu/render_objects.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex::test {
namespace {

// texture coordinates -> clip: centred, turned about z then x, scaled, with a perspective w.
void LassoMatrix(float* out) {
  float t[16], rz[16], rx[16], s[16], p[16], a[16], b[16], c[16];
  SetIdentity4x4(t);
  t[12] = t[13] = t[14] = -0.5f;
  const float az = 0.35f, ax = 0.45f;
  SetIdentity4x4(rz);
  rz[0] = std::cos(az), rz[1] = std::sin(az), rz[4] = -std::sin(az), rz[5] = std::cos(az);
  SetIdentity4x4(rx);
  rx[5] = std::cos(ax), rx[6] = std::sin(ax), rx[9] = -std::sin(ax), rx[10] = std::cos(ax);
  SetIdentity4x4(s);
  s[0] = s[5] = s[10] = 1.4f;
  SetIdentity4x4(p);
  p[11] = 0.3f;  // w = 1 + 0.3 z
  MultiplyMatrix4x4(a, rz, t);
  MultiplyMatrix4x4(b, rx, a);
  MultiplyMatrix4x4(c, s, b);
  MultiplyMatrix4x4(out, p, c);
}

std::vector<std::array<double, 2>> Star(double cx, double cy, double r1, double r2) {
  std::vector<std::array<double, 2>> poly;
  for (int i = 0; i < 10; ++i) {
    const double a = i * 3.14159265358979 / 5.0, r = i % 2 ? r2 : r1;
    poly.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return poly;
}

Grid BlankGrid(int w, int h, int n) {
  Grid g;
  g.w = w, g.h = h, g.n = n;
  g.data.assign(std::size_t(w) * h * n, 1000);
  g.index.assign(std::size_t(w) * h * n, 0);
  return g;
}

struct LassoCase {
  const char* name;
  int depthLimit;  // 0: one texture
  int cutIn;
};

class VolumeCutLassoTest : public VolumeEditTest,
                           public ::testing::WithParamInterface<LassoCase> {};

TEST_P(VolumeCutLassoTest, CutTextureMatchesCpuProjectionOfEveryVoxel) {
  const LassoCase& c = GetParam();
  const Grid g = BlankGrid(16, 12, 21);
  VolumeData* v = MakeVolume(g, c.depthLimit);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->split != 0, c.depthLimit != 0);
  std::vector<std::uint8_t> spareBefore;
  ReadVoxels(*v, v->cutTextures, 0, nullptr, &spareBefore);
  const auto star = Star(kCanvasWidth / 2.0, kCanvasHeight / 2.0, 200, 90);
  const ImageBuffer mask = CanvasMask([&](double x, double y) { return InPolygon(star, x, y); });
  Host().UploadCutMask(mask);
  float m[16];
  LassoMatrix(m);
  CutInside = c.cutIn;
  Host().CommitCut(0, m, false);
  CutInside = 1;

  bool overlapAgrees = false;
  std::vector<std::uint8_t> spareAfter;
  const std::vector<std::uint8_t> got =
      ReadVoxels(*v, v->cutTextures, 0, &overlapAgrees, &spareAfter);
  EXPECT_TRUE(overlapAgrees) << "both halves hold the same bits over the seam";
  EXPECT_EQ(spareAfter, spareBefore) << "nothing is written past the volume";
  auto marked = [&](int px, int py) {
    if (px < 0 || py < 0 || px >= kCanvasWidth || py >= kCanvasHeight) return false;
    return mask.data[std::size_t(py) * mask.stride + px] != 0;
  };
  int compared = 0, selected = 0, wrong = 0;
  for (int z = 0; z < g.n; ++z)
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        const auto clip = Project(m, (x + 0.5) / g.w, (y + 0.5) / g.h, (z + 0.5) / g.n);
        const double px = (clip[0] / clip[3] * 0.5 + 0.5) * kCanvasWidth;
        const double py = (clip[1] / clip[3] * 0.5 + 0.5) * kCanvasHeight;
        const int ix = int(std::floor(px)), iy = int(std::floor(py));
        const bool in = marked(ix, iy);
        bool edge = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) edge |= marked(ix + dx, iy + dy) != in;
        if (edge) continue;  // the one-voxel band along the outline
        ++compared;
        const std::uint8_t expect = in == (c.cutIn != 0) ? 0x01 : 0x00;
        selected += expect != 0;
        wrong += got[g.At(x, y, z)] != expect;
      }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(compared, g.w * g.h * g.n * 3 / 4);
  EXPECT_GT(selected, 100);
  EXPECT_LT(selected, compared - 100);
  EXPECT_EQ(VolumeHasCuts, 1);
  EXPECT_EQ(CountsOf(WM_CUT_UNDO_COUNT), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(owner_->Of(WM_CUT_COMMITTED).size(), 1u);
  EXPECT_EQ(Host().CutOutline().count, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, VolumeCutLassoTest,
    ::testing::Values(LassoCase{"WholeInside", 0, 1}, LassoCase{"WholeOutside", 0, 0},
                      LassoCase{"SplitOddInside", 16, 1}, LassoCase{"SplitOddOutside", 16, 0}),
    [](const ::testing::TestParamInfo<LassoCase>& info) { return std::string(info.param.name); });

// On a software GL the cut passes run their rule on the CPU; the GL pass is the reference. Every
// work mode over mixed old bits, a turned perspective lasso, inside and outside: voxel for voxel
// the same, except where a voxel centre projects within a hair of a mask texel's edge (single
// precision on either side may round it to the neighbour).
TEST_F(VolumeEditTest, HostCutRuleMatchesTheGlPassInEveryMode) {
  Grid g = BlankGrid(23, 17, 19);
  VolumeData* v = MakeVolume(g);
  ASSERT_NE(v, nullptr);
  auto oldBits = [](int x, int y, int z) { return std::uint8_t((x * 37 + y * 11 + z * 101) * 13); };
  const auto star = Star(kCanvasWidth / 2.0 + 13, kCanvasHeight / 2.0 - 7, 230, 100);
  Host().UploadCutMask(CanvasMask([&](double x, double y) { return InPolygon(star, x, y); }));
  float m[16];
  LassoMatrix(m);
  auto onTexelEdge = [&](int x, int y, int z) {
    const auto clip = Project(m, (x + 0.5) / g.w, (y + 0.5) / g.h, (z + 0.5) / g.n);
    const double px = (clip[0] / clip[3] * 0.5 + 0.5) * kCanvasWidth;
    const double py = (clip[1] / clip[3] * 0.5 + 0.5) * kCanvasHeight;
    auto near = [](double t) { return std::abs(t - std::round(t)) < 1e-3; };
    return near(px) || near(py);
  };
  struct Layers {
    int current, reserved;
  };
  int compared = 0;
  for (const int cutIn : {1, 0})
    for (const int mode : {0, 1, 2, 3, 4, 5, 8, 9, 10})
      for (const Layers layers : {Layers{2, 0}, Layers{9, 2}}) {
        std::vector<std::uint8_t> result[2];
        for (const bool host : {true, false}) {
          WriteVolume(*v, v->cutTextures, 0, 1,
                      [&](int x, int y, int z, std::uint8_t* out) { *out = oldBits(x, y, z); });
          Host().CutLayers().current = Host().CutLayers().top = layers.current;
          Host().CutLayers().reserved = layers.reserved;
          Host().CutLayers().usable = 7 - layers.reserved;
          Host().SetHostCutPasses(host);
          CutInside = cutIn;
          Host().ApplyVolumeCut(0, m, mode);
          result[host ? 0 : 1] = ReadVoxels(*v, v->cutTextures, 0);
        }
        int wrong = 0, changed = 0;
        for (int z = 0; z < g.n; ++z)
          for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
              const std::size_t i = g.At(x, y, z);
              changed += result[1][i] != oldBits(x, y, z);
              wrong += result[0][i] != result[1][i] && !onTexelEdge(x, y, z);
            }
        EXPECT_EQ(wrong, 0) << "mode " << mode << " cutIn " << cutIn << " current "
                            << layers.current;
        if (mode == 0 || mode == 1 || mode == 2 || mode == 10) {
          EXPECT_GT(changed, 0) << "mode " << mode << ": the case must change some bits";
        }
        ++compared;
      }
  CutInside = 1;
  Host().SetHostCutPasses(true);
  EXPECT_EQ(compared, 36);
}

// A loaded volume's cut and index textures have no storage until an edit needs it: the reset
// and undo of a load leave them so, a cut commit and an index pass give their target storage,
// and the results equal those over textures that were zeroed from the start.
TEST_F(VolumeEditTest, EditTexturesGetTheirStorageFromTheirFirstUser) {
  const Grid g = BlankGrid(16, 12, 21);
  const auto star = Star(kCanvasWidth / 2.0, kCanvasHeight / 2.0, 200, 90);
  float m[16];
  LassoMatrix(m);
  std::vector<std::uint8_t> expected;
  for (const bool fresh : {false, true}) {
    VolumeData* v = MakeVolume(g, 0, 0, /*fillEdits=*/!fresh);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(Stored(v->dataTextures, 0));
    EXPECT_EQ(Stored(v->cutTextures, 0), !fresh);
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(Stored(v->indexTextures, slot), !fresh);
    Host().ResetCutHistory();
    Host().UndoLastCut();
    EXPECT_EQ(Stored(v->cutTextures, 0), !fresh) << "nothing to clear: no storage made";
    Host().UploadCutMask(CanvasMask([&](double x, double y) { return InPolygon(star, x, y); }));
    Host().CommitCut(0, m, false);
    EXPECT_TRUE(Stored(v->cutTextures, 0));
    const std::vector<std::uint8_t> bits = ReadVoxels(*v, v->cutTextures, 0);
    if (!fresh) {
      expected = bits;
      EXPECT_GT(std::count(bits.begin(), bits.end(), 0x01), 100);
    } else {
      EXPECT_EQ(bits, expected) << "the same cut as over a zeroed texture";
    }
    // An index pass: unlabelled voxels become 3 in the current slot only.
    IndexFromValue = 0;
    IndexToValue = 3;
    Host().RunIndexPass(0, 25, nullptr, nullptr);
    EXPECT_TRUE(Stored(v->indexTextures, 0));
    const std::vector<std::uint8_t> labels = ReadSlot(*v, 0);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 3), std::ptrdiff_t(labels.size()));
    for (int slot = 1; slot < 3; ++slot) EXPECT_EQ(Stored(v->indexTextures, slot), !fresh);
  }
  IndexFromValue = IndexToValue = 0;
}

// Voxel column x = k of a 16-wide volume projects onto canvas columns [40k, 40k + 40).
class VolumeCutHistoryTest : public VolumeEditTest {
 protected:
  void SetUp() override {
    VolumeEditTest::SetUp();
    grid_ = BlankGrid(16, 4, 5);
    volume_ = MakeVolume(grid_, splitLimit_);
    ASSERT_NE(volume_, nullptr);
    SetIdentity4x4(matrix_);
    matrix_[0] = matrix_[5] = 2.0f;
    matrix_[12] = matrix_[13] = -1.0f;
    matrix_[10] = 0.0f;
  }
  void Cut(int column) {
    const ImageBuffer mask = CanvasMask([&](double x, double) { return int(x) / 40 == column; });
    Host().UploadCutMask(mask);
    Host().CommitCut(0, matrix_, false);
  }
  // The columns whose voxels carry any cut bit; every voxel of a column must agree.
  std::vector<int> HiddenColumns() {
    const std::vector<std::uint8_t> bits = ReadVoxels(*volume_, volume_->cutTextures, 0);
    std::vector<int> out;
    for (int x = 0; x < grid_.w; ++x) {
      int hidden = 0;
      for (int z = 0; z < grid_.n; ++z)
        for (int y = 0; y < grid_.h; ++y) hidden += bits[grid_.At(x, y, z)] != 0;
      EXPECT_TRUE(hidden == 0 || hidden == grid_.h * grid_.n) << "column " << x;
      if (hidden) out.push_back(x);
    }
    return out;
  }
  static std::vector<int> Range(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) out.push_back(i);
    return out;
  }

  int splitLimit_ = 0;
  Grid grid_;
  VolumeData* volume_ = nullptr;
  float matrix_[16];
};

TEST_F(VolumeCutHistoryTest, EightCutsSevenUndosAndResetKeepTheCutsThatAreStillInEffect) {
  for (int k = 0; k < 8; ++k) Cut(k);
  EXPECT_EQ(HiddenColumns(), Range(0, 7));
  // The eighth reused the first cut's bit: 7 + 7 - 7 undos are reachable.
  EXPECT_EQ(CountsOf(WM_CUT_UNDO_COUNT), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 7}));
  owner_->notices.clear();
  Host().UndoLastCut();
  // Undoing the eighth cut leaves the first one applied.
  EXPECT_EQ(HiddenColumns(), Range(0, 6));
  for (int i = 0; i < 6; ++i) Host().UndoLastCut();
  EXPECT_EQ(HiddenColumns(), Range(0, 0)) << "the first cut cannot be undone any more";
  EXPECT_EQ(CountsOf(WM_CUT_UNDO_COUNT), (std::vector<std::int64_t>{6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(Host().CutLayers().current, 0);
  // Further undos stay at the floor and change nothing.
  owner_->notices.clear();
  Host().UndoLastCut();
  EXPECT_EQ(Host().CutLayers().current, 0);
  EXPECT_EQ(CountsOf(WM_CUT_UNDO_COUNT), (std::vector<std::int64_t>{0}));
  EXPECT_EQ(HiddenColumns(), Range(0, 0));
  // A new cut after the undos takes the next bit; the ring goes on.
  Cut(9);
  EXPECT_EQ(HiddenColumns(), (std::vector<int>{0, 9}));
  owner_->notices.clear();
  Host().ResetCutHistory();
  EXPECT_TRUE(HiddenColumns().empty());
  EXPECT_EQ(CountsOf(WM_CUT_UNDO_COUNT), (std::vector<std::int64_t>{0}));
  EXPECT_EQ(VolumeHasCuts, 0);
  EXPECT_EQ(Host().CutLayers().current, -1);
  EXPECT_EQ(Host().CutLayers().top, -1);
}

TEST_F(VolumeCutHistoryTest, ThreeCutsFourUndosAndTheCommandsThatDoNothing) {
  Host().UndoLastCut();
  EXPECT_TRUE(owner_->notices.empty()) << "no cut: nothing is undone or sent";
  for (int k = 0; k < 3; ++k) Cut(k);
  owner_->notices.clear();
  for (const int sub : {0, 2, 3, 4, 5, 6, 7, 8}) Host().UndoCut(sub, 0, 0);
  EXPECT_TRUE(CountsOf(WM_CUT_UNDO_COUNT).empty());
  EXPECT_EQ(HiddenColumns(), Range(0, 2));
  for (int i = 0; i < 3; ++i) Host().UndoCut(1, 0, 0);
  Host().UndoLastCut();
  EXPECT_EQ(CountsOf(WM_CUT_UNDO_COUNT), (std::vector<std::int64_t>{2, 1, 0}));
  EXPECT_TRUE(HiddenColumns().empty());
  // The middle button discards the outline without a cut.
  owner_->notices.clear();
  Host().AppendCutOutline(0.1f, 0.2f);
  Host().CommitCut(0, matrix_, true);
  EXPECT_TRUE(CountsOf(WM_CUT_UNDO_COUNT).empty());
  EXPECT_EQ(owner_->Of(WM_CUT_COMMITTED).size(), 1u);
  EXPECT_EQ(Host().CutOutline().count, 0);
  EXPECT_TRUE(HiddenColumns().empty());
}

TEST_F(VolumeCutHistoryTest, BadVolumeIndexCutsNothing) {
  Cut(3);
  float m[16];
  SetIdentity4x4(m);
  Host().ApplyVolumeCut(1, m, 1);
  Host().ApplyVolumeCut(-1, m, 1);
  EXPECT_EQ(HiddenColumns(), Range(3, 3));
}

// A render object holding one bit of the cut texture.
class BitObject : public RenderObjInterface {
 public:
  explicit BitObject(int bit) : bit_(bit) {}
  std::int32_t GetBit() const override { return bit_; }
  PixelSnapshot& GetSnapshot() override { return snapshot_; }

 private:
  int bit_;
  PixelSnapshot snapshot_;
};

TEST_F(VolumeCutHistoryTest, ObjectPassesHideShowAndDropRenderObjects) {
  RenderObjList* objects = Host().RenderObjects();
  ASSERT_NE(objects, nullptr);
  objects->Append(std::make_unique<BitObject>(5));
  auto bitsAll = [&](std::uint8_t expect) {
    const std::vector<std::uint8_t> bits = ReadVoxels(*volume_, volume_->cutTextures, 0);
    return std::count(bits.begin(), bits.end(), expect) == std::ptrdiff_t(bits.size());
  };
  Host().UndoCut(3, 1, 0);  // no object 1
  EXPECT_TRUE(bitsAll(0));
  Host().UndoCut(3, 0, 0);
  EXPECT_TRUE(bitsAll(0x20)) << "mode 3 hides the object's voxels: its bit everywhere";
  Cut(2);  // a cut keeps the object's bit
  EXPECT_EQ(HiddenColumns(), Range(0, 15));
  Host().UndoCut(4, 0, 0);
  EXPECT_EQ(HiddenColumns(), Range(2, 2)) << "mode 4 shows the object again, the cut stays";
  objects->Append(std::make_unique<BitObject>(6));
  Host().UndoCut(6, 0, 0);
  ASSERT_EQ(objects->Count(), 1);
  EXPECT_EQ(objects->At(0)->GetBit(), 6);
  objects->Append(std::make_unique<BitObject>(1));
  Host().UndoCut(7, 0, 0);
  EXPECT_EQ(objects->Count(), 0);
  EXPECT_EQ(HiddenColumns(), Range(2, 2));
}

// A view that shows a flat grey and draws a cut (operation 6) while the test says so. Like the
// volume view it draws its picture into the work target only when invalidated and copies it from
// there into the canvas at every frame.
class LassoView : public WindowBase {
 public:
  using WindowBase::WindowBase;
  int operation = 6;
  int GetOperation() const override { return operation; }
  void Render(MemoryInterface* work, MemoryInterface* canvas) override {
    int x, y, w, h;
    GetPixelOrigin(x, y);
    GetPixelSize(w, h);
    if (IsDirty()) {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, work->GetGlName());
      glEnable(GL_SCISSOR_TEST);
      glScissor(x, y, w, h);
      glClearColor(100 / 255.0f, 100 / 255.0f, 100 / 255.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      glDisable(GL_SCISSOR_TEST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, work->GetGlName());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
    glBlitFramebuffer(x, y, x + w, y + h, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    ClearDirty();
  }
  void DrawOverlayGl() override {}
  void DrawCornerTexts(platform::DrawDC&) override {}
  void DrawOverlayGdi(platform::DrawDC&) override {}
};

TEST_F(VolumeEditTest, RegionOverlayTintsAndMasksWhatTheOutlineEncloses) {
  MakeVolume(BlankGrid(8, 8, 3));
  Host().Windows().DeleteAllWindows();
  Host().Windows().SetFactory([](WindowManager& manager, int) {
    return std::unique_ptr<WindowInterface>(new LassoView(&manager));
  });
  Host().BuildWindowsFromLayout();
  ASSERT_GT(Host().WindowCount(), 0);
  Host().Windows().SetActiveWindow(Host().GetWindow(0));
  // The outline in canvas NDC; the same polygon in canvas pixels (bottom-up).
  const auto star = Star(kCanvasWidth * 0.3, kCanvasHeight * 0.6, 110, 45);
  Host().ClearCutOutline();
  for (const auto& p : star)
    Host().AppendCutOutline(float(p[0] / kCanvasWidth * 2 - 1),
                            float(p[1] / kCanvasHeight * 2 - 1));
  Host().SetRegionOverlayState(1);
  const int W = kCanvasWidth, H = kCanvasHeight;
  std::vector<std::uint8_t> frame(std::size_t(W) * H * 4);
  // Every frame of a drag tints the views as they are, never the last frame's tinted picture
  // (nor is the tinted picture kept as a view's own): the first frame and the twelfth look the
  // same.
  for (int frames = 1; frames <= 12; ++frames) {
    Host().RenderFrame();
    if (frames != 1 && frames != 12) continue;
    Core().MakeCurrent();
    glBindFramebuffer(GL_READ_FRAMEBUFFER,
                      Core().GetMemoryObject(kCanvasFramebuffer, 0)->GetGlName());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Core().WindowFramebuffer());
    const std::vector<std::uint8_t> map =
        ReadTexture(Core().GetMemoryObject(kCutMapTexture, 0)->GetGlName(), W, H, 1);
    int checked = 0, wrongTint = 0, wrongMask = 0, inside = 0;
    for (int y = 2; y < H - 2; ++y)
      for (int x = 2; x < W - 2; ++x) {
        const bool in = InPolygon(star, x + 0.5, y + 0.5);
        bool edge = false;
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx)
            edge |= InPolygon(star, x + dx + 0.5, y + dy + 0.5) != in;
        if (edge) continue;
        ++checked;
        inside += in;
        const std::uint8_t* p = &frame[(std::size_t(y) * W + x) * 4];
        // Grey 100 under green at one half: (50, 177.5, 50).
        const int er = in ? 50 : 100, eg = in ? 178 : 100, eb = in ? 50 : 100;
        wrongTint += std::abs(p[0] - er) > 2 || std::abs(p[1] - eg) > 2 || std::abs(p[2] - eb) > 2;
        wrongMask += (map[std::size_t(y) * W + x] != 0) != in;
      }
    EXPECT_EQ(wrongTint, 0) << "frame " << frames;
    EXPECT_EQ(wrongMask, 0) << "frame " << frames;
    EXPECT_GT(inside, 10000);
    EXPECT_GT(checked, W * H * 9 / 10);
  }
  QImage shot(frame.data(), W, H, QImage::Format_RGBA8888);
  shot.mirrored().save(
      QString::fromStdString(vx::test::ScreenshotDir() + "volume_cut_region_overlay.png"));
  // Without the cut operation there is no overlay: the views show as they are.
  for (int i = 0; i < Host().WindowCount(); ++i)
    static_cast<LassoView*>(Host().GetWindow(i))->operation = 0;
  Host().RenderFrame();
  Core().MakeCurrent();
  std::uint8_t centre[4];
  glBindFramebuffer(GL_READ_FRAMEBUFFER,
                    Core().GetMemoryObject(kCanvasFramebuffer, 0)->GetGlName());
  glReadPixels(int(kCanvasWidth * 0.3), int(kCanvasHeight * 0.6), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
               centre);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, Core().WindowFramebuffer());
  EXPECT_NEAR(centre[1], 100, 2);
  Host().Windows().DeleteAllWindows();
  Host().Windows().SetFactory(&ShowWork::MakeView);
}

TEST_F(VolumeEditTest, BrushMaskStaysInsideTheActiveViewsRectangle) {
  MakeVolume(BlankGrid(8, 8, 3));
  Host().Windows().DeleteAllWindows();
  Host().Windows().SetFactory([](WindowManager& manager, int) {
    return std::unique_ptr<WindowInterface>(new LassoView(&manager));
  });
  Host().BuildWindowsFromLayout();
  ASSERT_GE(Host().WindowCount(), 2);
  auto* view = static_cast<LassoView*>(Host().GetWindow(1));
  Host().Windows().SetActiveWindow(view);
  int x0, y0, w, h;
  view->GetPixelOrigin(x0, y0);
  view->GetPixelSize(w, h);
  ASSERT_LT(w, kCanvasWidth);
  Core().MakeCurrent();
  Host().ReadBrushMask(1);
  // The pointer 5 pixels inside the view's left edge, at mid height (canvas y down).
  const int px = x0 + 5, py = kCanvasHeight - (y0 + h / 2) - 1;
  view->SetLastPointer({px, py});
  MemoryInterface* work = Core().GetMemoryObject(kWorkFramebuffer, 0);
  Core().BeginTarget(0, 0, kCanvasWidth, kCanvasHeight, work);
  glViewport(0, 0, kCanvasWidth, kCanvasHeight);
  Host().RunBrush(view);
  glDisable(GL_SCISSOR_TEST);
  const ImageBuffer& mask = Host().CanvasMask();
  const double cx = px + 0.5, cy = kCanvasHeight - py - 1 + 0.5;
  int wrong = 0, painted = 0;
  for (int y = 0; y < kCanvasHeight; ++y)
    for (int x = 0; x < kCanvasWidth; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (std::fabs(d - 15.0) < 1.0) continue;
      const bool inView = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
      const bool expect = d < 15.0 && inView;
      const bool got = mask.data[std::size_t(y) * mask.stride + x] != 0;
      wrong += got != expect;
      painted += got;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(painted, 300);
  EXPECT_LT(painted, 3.14159 * 15 * 15 * 0.75) << "the half over the next view is not kept";
  EXPECT_EQ(Host().CanvasMask().data[std::size_t(int(cy)) * mask.stride + int(cx)], 255);
  Host().Windows().DeleteAllWindows();
  Host().Windows().SetFactory(&ShowWork::MakeView);
}

TEST_F(VolumeEditTest, CutVrViewShowsTheVolumeWithTheLassoRegionRemoved) {
  ReloadBall();
  WindowInterface* vr = nullptr;
  for (int i = 0; i < Host().WindowCount(); ++i)
    if (Host().GetWindow(i)->GetType() == 2) vr = Host().GetWindow(i);
  ASSERT_NE(vr, nullptr);
  Host().Windows().SetActiveWindow(vr);
  Host().RenderFrame();
  Core().MakeCurrent();
  Host().GrabFrame();
  const std::vector<std::uint8_t> before = Host().GrabbedFrame();
  int x0, y0, w, h;
  vr->GetPixelOrigin(x0, y0);
  vr->GetPixelSize(w, h);
  const double cx = x0 + w / 2.0, cy = y0 + h / 2.0, r = std::min(w, h) * 0.18;
  Host().UploadCutMask(
      CanvasMask([&](double x, double y) { return std::hypot(x - cx, y - cy) < r; }));
  float m[16];
  vr->ComputeMatrix(m);
  CutInside = 1;
  Host().CommitCut(Host().CurrentVolumeIndex(), m, false);
  Host().RenderFrame();
  Core().MakeCurrent();
  Host().GrabFrame();
  const std::vector<std::uint8_t> after = Host().GrabbedFrame();
  int changedInside = 0, insideCount = 0, changedFar = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      const std::size_t i = (std::size_t(y) * kCanvasWidth + x) * 4;
      const bool changed = std::abs(before[i] - after[i]) + std::abs(before[i + 1] - after[i + 1]) +
                               std::abs(before[i + 2] - after[i + 2]) >
                           12;
      if (d < r - 3) {
        ++insideCount;
        changedInside += changed;
      } else if (d > r + 6) {
        changedFar += changed;
      }
    }
  EXPECT_GT(changedInside, insideCount / 2) << "the ball's front is cut away inside the lasso";
  EXPECT_LT(changedFar, w * h / 50) << "outside the lasso the view stays as it was";
  QImage shot(after.data(), kCanvasWidth, kCanvasHeight, QImage::Format_ARGB32);
  shot.mirrored().save(QString::fromStdString(vx::test::ScreenshotDir() + "volume_cut_vr.png"));
  Host().ResetCutHistory();
}

}  // namespace
}  // namespace vx::tridex::test

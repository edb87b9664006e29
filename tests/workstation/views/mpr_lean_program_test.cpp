// The lean copies of the slice program (Xvfb and Mesa): for a table of view states (single plane,
// average, maximum and minimum slabs, palette, index colours, cut dimming, brush mask, model
// image, label map, split and whole volumes; the plane leaving the volume inside the view) the
// copy the view picks draws byte for byte what program 2 draws, over the canvas and over a part
// of it, the parts a state shows are never left out, and each copy is built once.
// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../gpu/gpu_fixture.h"
#include "mpr_fixture.h"
#include "workstation/gpu/uniform_blocks.h"

namespace vx::tridex::test {
namespace {

constexpr int kSize = 96;
constexpr float kPi = 3.14159265f;

// What one row of the table turns on besides the plane itself.
struct State {
  const char* name;
  bool split;
  float slabMm;    // 0: a single plane
  int projection;  // slab average 0, maximum 1, minimum 2
  bool palette;    // useLut 1 over a colour palette
  bool index;      // index labels in colour (the index volume's labels)
  bool cut;        // cut voxels dimmed (drawType bit 1)
  bool push;       // brush mask
  int model;       // 0 no model image storage, 1 sized but empty, 2 a drawn model
  bool labels;     // a label map with labels
  bool negative;
};

struct Frame {
  std::vector<std::uint8_t> colour;
  std::vector<float> values;
  bool operator==(const Frame& o) const {
    return colour == o.colour && values.size() == o.values.size() &&
           std::memcmp(values.data(), o.values.data(), values.size() * sizeof(float)) == 0;
  }
};

class MprLeanProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    gpu_ = std::make_unique<GpuFixture>(kSize, kSize);
    if (!gpu_->Ready()) GTEST_SKIP() << "no OpenGL 4.5 context";
    MprConvolutionEnabled = false;
  }
  void TearDown() override { mpr_.reset(); }

  vxViewCore& Core() { return gpu_->Core(); }

  // A 3D texture of the type holding slices z0 .. z0 + count of the volume (bytes of `bytes` for
  // the 8-bit cut and index kinds), registered in the list.
  void Upload(std::int32_t type, const Volume& v, const std::vector<std::uint8_t>* bytes, int z0,
              int count, GrowArray<std::int32_t>& list) {
    const std::int32_t id = Core().AddMemoryObject(type);
    MemoryInterface* t = Core().FindMemoryObject(id);
    t->Upload3D(nullptr, v.w, v.h, count);
    const std::size_t plane = std::size_t(v.w) * v.h;
    for (int z = 0; z < count; ++z) {
      if (z0 + z < 0 || z0 + z >= v.n) continue;
      const void* data = bytes ? static_cast<const void*>(&(*bytes)[(z0 + z) * plane])
                               : static_cast<const void*>(&v.samples[(z0 + z) * plane]);
      t->UploadSlices(data, v.w, v.h, 1, z);
    }
    list.Append(id);
  }

  // A fresh canvas with one oblique slice view over the volume, its cut bits and index labels,
  // whole or split the way the loader splits (halves of (n + 1) / 2 + 4 slices).
  WindowMpr* View(const Volume& v, bool split, int productMode) {
    mpr_.reset();
    mpr_ = std::make_unique<MprFixture>(kSize, kSize);
    mpr_->host.core = &Core();
    mpr_->host.productMode = productMode;
    VolumeData& record = mpr_->Volume(v.w, v.h, v.n, 0.5f, 0.7f, 1.2f);
    record.split = split ? 1 : 0;
    std::vector<std::uint8_t> cut(v.samples.size()), index(v.samples.size());
    for (int z = 0; z < v.n; ++z)
      for (int y = 0; y < v.h; ++y)
        for (int x = 0; x < v.w; ++x) {
          const std::size_t i = (std::size_t(z) * v.h + y) * v.w + x;
          cut[i] = (x / 6 + y / 6 + z / 6) % 3 == 0 ? 1 : 0;
          index[i] = std::uint8_t(x > v.w / 3 ? 1 + (x / 8 + z / 5) % 4 : 0);
        }
    const int half = (v.n + 1) / 2;
    const std::pair<int, int> parts[2] = {{0, split ? half + 4 : v.n}, {half - 4, half + 4}};
    for (int p = 0; p < (split ? 2 : 1); ++p) {
      Upload(kVolumeDataTexture, v, nullptr, parts[p].first, parts[p].second, record.dataTextures);
      Upload(kCutVolumeTexture, v, &cut, parts[p].first, parts[p].second, record.cutTextures);
      Upload(kIndexVolumeTexture, v, &index, parts[p].first, parts[p].second, record.indexTextures);
    }
    WindowMpr* view = mpr_->Add(1, 0, 0, 1, 1);
    const float axis[3] = {1, 0.3f, 0};
    view->Frame().RotateAboutAxis(kPi / 7.0f, axis);
    const std::int32_t words[4] = {36000, 22000, 0, 0};
    view->SetWindowLevelInfo(words);
    return view;
  }

  // The canvas-sized textures the overlays read: the palette, the brush mask, the model image
  // (none, empty or with a model in the left half) and the label map (none or a band of labels).
  void PrepareCanvasTextures(const State& s) {
    std::vector<std::uint8_t> palette(256 * 3);
    for (int i = 0; i < 256; ++i) {
      palette[3 * i] = std::uint8_t(i);
      palette[3 * i + 1] = std::uint8_t(255 - i);
      palette[3 * i + 2] = std::uint8_t((i * 7) & 255);
    }
    Core().GetMemoryObject(kLutTexture, 0)->Upload1D(palette.data(), 256);
    std::vector<std::uint8_t> mask(std::size_t(kSize) * kSize, 0);
    for (int y = 10; y < 50; ++y)
      for (int x = 20; x < 80; ++x) mask[std::size_t(y) * kSize + x] = 255;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    Core().GetMemoryObject(kCutMapTexture, 0)->Upload2D(mask.data(), kSize, kSize);
    MemoryInterface* labels = Core().GetMemoryObject(kKalvorMapTexture, 0);
    if (s.labels) {
      std::vector<std::uint16_t> map(std::size_t(kSize) * kSize, 0);
      for (int y = 40; y < 70; ++y)
        for (int x = 0; x < kSize; ++x) map[std::size_t(y) * kSize + x] = std::uint16_t(1 + x % 3);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
      labels->Upload2D(map.data(), kSize, kSize);
    } else {
      labels->ReleaseGl();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    MemoryInterface* mesh = Core().GetMemoryObject(kMeshFramebuffer, 0);
    mesh->ReleaseGl();
    if (s.model == 0) return;
    mesh->CreateFramebuffer(kSize, kSize);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mesh->GetGlName());
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, both);
    const float clear[4] = {0, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 0, clear);
    glClearBufferfv(GL_COLOR, 1, clear);
    if (s.model == 2) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(0, 0, kSize / 2, kSize);
      const float colour[4] = {0.2f, 0.9f, 0.3f, 1.0f};
      const float depth[4] = {-100.0f, 0, 0, 0};
      glClearBufferfv(GL_COLOR, 0, colour);
      glClearBufferfv(GL_COLOR, 1, depth);
      glDisable(GL_SCISSOR_TEST);
    }
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, Core().WindowFramebuffer());
  }

  // The view's block for the state, as FillSliceUniforms gives it plus the state's overlays.
  SliceUniformBlock Block(WindowMpr* view, const State& s) {
    view->SetSlabThickness(s.slabMm);
    view->SetProjectionType(s.projection);
    view->UpdateSlab();
    std::int32_t words[4] = {36000, 22000, 0, 0};
    view->SetWindowLevelInfo(words);
    SliceUniformBlock b;
    EXPECT_TRUE(view->FillSliceUniforms(b, s.cut ? 3 : 1));
    if (s.palette) b.useLut = 1;
    if (s.index)
      for (int i = 1; i < 5; ++i) {
        b.colorTable[i][0] = 0.25f * float(i), b.colorTable[i][1] = 0.1f;
        b.colorTable[i][2] = 1.0f - 0.2f * float(i), b.colorTable[i][3] = 0.6f;
      }
    if (s.push) {
      b.usePushMap = 1;
      b.pushColor[0] = 0.0f, b.pushColor[1] = 0.5f, b.pushColor[2] = 0.0f;
      b.pushColorRate = 0.5f;
    }
    b.negative = s.negative ? 1 : 0;
    return b;
  }

  // The slice pass with program 2 (lean < 0) or the lean copy into the work target, over the
  // canvas or a part of it, the target holding other values before: what is outside the part
  // must stay, what is inside must be the pass's own.
  Frame Draw(const SliceUniformBlock& b, int lean, bool part = false) {
    Core().SelectVolumeShaders(b.split ? 1 : 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gpu_->Work()->GetGlName());
    glDisable(GL_SCISSOR_TEST);
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, both);
    const float colour[4] = {0.3f, 0.6f, 0.9f, 0.5f}, value[4] = {123.0f, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 0, colour);
    glClearBufferfv(GL_COLOR, 1, value);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    if (part)
      Core().BeginTarget(9, 5, 70, 80, gpu_->Work());
    else
      Core().BeginTarget(0, 0, kSize, kSize, gpu_->Work());
    glViewport(0, 0, kSize, kSize);
    if (lean < 0) {
      EXPECT_EQ(Core().SetSliceUniforms(b), 0);
      Core().RunSlicePass();
    } else {
      EXPECT_EQ(Core().SetSliceUniformsLean(b, std::uint32_t(lean)), 0);
      Core().RunSlicePassLean(std::uint32_t(lean));
    }
    return Frame{gpu_->ReadColour(), gpu_->ReadValues(1)};
  }

  std::unique_ptr<GpuFixture> gpu_;
  std::unique_ptr<MprFixture> mpr_;
};

// Where two frames first differ, for the failure message.
std::string FirstDifference(const Frame& a, const Frame& b) {
  for (std::size_t i = 0; i < a.colour.size() && i < b.colour.size(); ++i)
    if (a.colour[i] != b.colour[i])
      return "colour byte " + std::to_string(i) + ": " + std::to_string(a.colour[i]) + " vs " +
             std::to_string(b.colour[i]);
  for (std::size_t i = 0; i < a.values.size() && i < b.values.size(); ++i)
    if (std::memcmp(&a.values[i], &b.values[i], sizeof(float)) != 0)
      return "value " + std::to_string(i) + ": " + std::to_string(a.values[i]) + " vs " +
             std::to_string(b.values[i]);
  return "sizes differ";
}

const State kStates[] = {
    // name                 split  slab  proj  pal    index  cut    push   model labels neg
    {"plane", false, 0.0f, 0, false, false, false, false, 0, false, false},
    {"plane split", true, 0.0f, 0, false, false, false, false, 0, false, false},
    {"plane palette", false, 0.0f, 0, true, false, false, false, 0, false, false},
    {"plane palette split", true, 0.0f, 0, true, false, false, false, 0, false, true},
    {"slab average", false, 6.0f, 0, false, false, false, false, 0, false, false},
    {"slab maximum", false, 6.0f, 1, false, false, false, false, 0, false, false},
    {"slab minimum", false, 6.0f, 2, false, false, false, false, 0, false, false},
    {"slab average split", true, 6.0f, 0, false, false, false, false, 0, false, false},
    {"slab maximum split palette", true, 6.0f, 1, true, false, false, false, 0, false, false},
    {"slab minimum palette", false, 6.0f, 2, true, false, false, false, 0, false, true},
    {"index colours", false, 0.0f, 0, false, true, false, false, 0, false, false},
    {"index colours split slab", true, 6.0f, 1, false, true, false, false, 0, false, false},
    {"cut dimmed", false, 0.0f, 0, false, false, true, false, 0, false, false},
    {"cut dimmed split", true, 0.0f, 0, false, false, true, false, 0, false, false},
    {"brush mask", false, 0.0f, 0, false, false, false, true, 0, false, false},
    {"model image empty", false, 0.0f, 0, false, false, false, false, 1, false, false},
    {"model image", false, 0.0f, 0, false, false, false, false, 2, false, false},
    {"label map", false, 0.0f, 0, false, false, false, false, 0, true, false},
    {"everything", true, 6.0f, 0, true, false, true, true, 2, true, true},
};

TEST_F(MprLeanProgramTest, TheLeanCopyDrawsWhatProgramTwoDraws) {
  const Volume volume = SmoothVolume(40, 36, 31);
  for (const State& s : kStates) {
    SCOPED_TRACE(s.name);
    WindowMpr* view = View(volume, s.split, s.index ? 5 : 0);
    PrepareCanvasTextures(s);
    const SliceUniformBlock block = Block(view, s);
    const std::uint32_t lean = Core().SliceLeanFor(block);
    // The parts the state shows stay in; the others go.
    EXPECT_EQ((lean & kSliceSingleSample) != 0, s.slabMm == 0.0f);
    EXPECT_EQ((lean & kSliceNoPalette) != 0, !s.palette);
    EXPECT_EQ((lean & kSliceNoIndex) != 0, !s.index);
    EXPECT_EQ((lean & kSliceNoCut) != 0, !s.cut);
    EXPECT_EQ((lean & kSliceNoPushMap) != 0, !s.push);
    EXPECT_EQ((lean & kSliceNoModel) != 0, s.model == 0);
    EXPECT_EQ((lean & kSliceNoLabelMap) != 0, !s.labels);
    const Frame generic = Draw(block, -1);
    const Frame copy = Draw(block, int(lean));
    EXPECT_TRUE(generic == copy) << FirstDifference(generic, copy);
    const Frame genericPart = Draw(block, -1, true);
    const Frame copyPart = Draw(block, int(lean), true);
    EXPECT_TRUE(genericPart == copyPart) << FirstDifference(genericPart, copyPart);
    // The table means something only where the parts show: without them the image changes.
    if (s.palette || s.index || s.cut || s.push || s.model == 2 || s.labels) {
      SliceUniformBlock plain = block;
      plain.useLut = 0, plain.indexPosMask = 0, plain.drawType = 1, plain.usePushMap = 0;
      plain.useKalvorTool = 0, plain.modelOpacity = 0.0f;
      EXPECT_FALSE(Draw(plain, -1) == generic);
    }
    // The view's own frame uses the lean copy and shows the same.
    view->Render(gpu_->Work(), nullptr);
    if (!s.palette && !s.index && !s.cut && !s.push && !s.negative) {
      const Frame rendered{gpu_->ReadColour(), gpu_->ReadValues(1)};
      EXPECT_TRUE(rendered == generic) << FirstDifference(rendered, generic);
    }
  }
}

// Cut bits that belong to kept records (the lung mode's low bits) never dim a voxel; the other
// bits still do. The test volume's cut voxels carry bit 0.
TEST_F(MprLeanProgramTest, RecordBitsDoNotDim) {
  const Volume volume = SmoothVolume(40, 36, 31);
  const State& cut = kStates[12];
  ASSERT_TRUE(cut.cut);
  WindowMpr* view = View(volume, false, 0);
  PrepareCanvasTextures(cut);
  SliceUniformBlock block = Block(view, cut);
  SliceUniformBlock plain = block;
  plain.drawType = 1;
  const Frame undimmed = Draw(plain, -1);
  ASSERT_FALSE(Draw(block, -1) == undimmed) << "the case must dim something";
  block.cutIgnoreMask = 1;
  EXPECT_TRUE(Draw(block, -1) == undimmed);
  EXPECT_TRUE(Draw(block, int(Core().SliceLeanFor(block))) == undimmed);
  block.cutIgnoreMask = 0xFE;
  EXPECT_FALSE(Draw(block, -1) == undimmed);
}

TEST_F(MprLeanProgramTest, EachCopyIsBuiltOnceAndTheGenericProgramStays) {
  const Volume volume = SmoothVolume(40, 36, 31);
  WindowMpr* view = View(volume, false, 0);
  PrepareCanvasTextures(kStates[0]);
  CoreWork& work = *Core().Work();
  const std::size_t before = work.SliceProgramCopies();
  const std::uint32_t generic = Core().GetProgram(2);
  view->Render(gpu_->Work(), nullptr);
  const std::size_t afterFirst = work.SliceProgramCopies();
  EXPECT_EQ(afterFirst, before + 1);
  for (int i = 0; i < 3; ++i) view->Render(gpu_->Work(), nullptr);
  EXPECT_EQ(work.SliceProgramCopies(), afterFirst);
  EXPECT_EQ(Core().GetProgram(2), generic);
  // No bits: program 2 itself; a copy names its defines and links.
  EXPECT_EQ(work.SliceProgram(0), work.Program(2));
  ShaderBase* lean = work.SliceProgram(kSliceSingleSample | kSliceNoPalette);
  ASSERT_NE(lean, nullptr);
  EXPECT_TRUE(lean->IsLinked());
  EXPECT_NE(lean->GetProgramName(), generic);
  EXPECT_NE(lean->SourceDescription().find("VX_SLICE_SINGLE VX_SLICE_NO_PALETTE"),
            std::string::npos);
  EXPECT_EQ(work.SliceProgram(kSliceSingleSample | kSliceNoPalette), lean);
  // A split volume gets copies of its own.
  Core().SelectVolumeShaders(1);
  ShaderBase* split = work.SliceProgram(kSliceSingleSample | kSliceNoPalette);
  ASSERT_NE(split, nullptr);
  EXPECT_NE(split, lean);
  EXPECT_NE(split->SourceDescription().find("fragment 18, 22, 2"), std::string::npos);
  Core().SelectVolumeShaders(0);
  EXPECT_EQ(work.SliceProgram(kSliceSingleSample | kSliceNoPalette), lean);
}

}  // namespace
}  // namespace vx::tridex::test

// The extraction and the NIfTI import on a real render host (under X with Mesa): the labels land
// in the index texture of the current edit step, read back texel by texel and compared with the
// CPU reference.
#include "workstation/modes/index_volume_io.h"

#include <algorithm>

#include <cstring>
#include <fstream>

#include "platform/gui/msgbox.h"
#include "tests/workstation/modes/body_phantom.h"
#include "tests/workstation/shell/volume_edit_fixture.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/views/view_display.h"

namespace vx::tridex::test {
namespace {

using namespace phantom;

class IndexVolumeIoTest : public VolumeEditTest {
 protected:
  void SetUp() override {
    VolumeEditTest::SetUp();
    ThresholdLow = -300.0f;
    ThresholdHigh = 4000.0f;
  }
  void TearDown() override {
    platform::SetMessageBoxResponder(nullptr);
    CInquiryDialog::SetResponder(nullptr);
    VolumeEditTest::TearDown();
  }
  // The phantom's volume with every index slot at 9.
  VolumeData* PhantomVolume(const std::string& dataPath) {
    Grid g;
    g.w = kW;
    g.h = kH;
    g.n = kSlices;
    g.index.assign(std::size_t(kW) * kH * kSlices, 9);
    VolumeData* v = MakeVolume(g);
    if (!v) return nullptr;
    v->bitsAllocated = 16;
    v->slope = 1.0f;
    v->intercept = 0;
    v->dataPath = dataPath;
    return v;
  }
  std::vector<std::uint8_t> SliceOf(const std::vector<std::uint8_t>& slot, int s) {
    const auto first = slot.begin() + std::ptrdiff_t(s) * kW * kH;
    return {first, first + kW * kH};
  }
};

TEST_F(IndexVolumeIoTest, ExtractionWritesTheCurrentSlotOnly) {
  const std::string path = dir_->Path() + "phantom.raw";
  WritePhantom(path, 0);
  VolumeData* v = PhantomVolume(path);
  ASSERT_NE(v, nullptr);
  const int step = Host().GetEditStep();
  const ExtractOutcome out = ExtractIntoCurrentVolume(Host(), nullptr, nullptr);
  EXPECT_EQ(out.result, ExtractResult::kDone);
  EXPECT_EQ(out.slicesLabelled, kLargeSlices);
  EXPECT_EQ(Host().GetEditStep(), step);  // no undo step
  const std::vector<std::uint8_t> slot = ReadSlot(*v, step % 3);
  for (int s = 0; s < kSlices; ++s) {
    std::vector<std::uint8_t> want;
    if (!ReferenceLabels(RawSlice(s, 0), -300, 4000, want)) want.assign(kW * kH, 9);
    ASSERT_EQ(SliceOf(slot, s), want) << "slice " << s;
  }
  const std::vector<std::uint8_t> other = ReadSlot(*v, (step + 1) % 3);
  EXPECT_EQ(std::count(other.begin(), other.end(), 9), std::ptrdiff_t(other.size()));
}

TEST_F(IndexVolumeIoTest, ZeroSlopeIsRefusedWithAMessage) {
  const std::string path = dir_->Path() + "phantom0.raw";
  WritePhantom(path, 0);
  VolumeData* v = PhantomVolume(path);
  ASSERT_NE(v, nullptr);
  v->slope = 0.0f;
  std::vector<std::string> shown;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    shown.emplace_back(text);
    return platform::IDOK;
  });
  EXPECT_EQ(ExtractIntoCurrentVolume(Host(), nullptr, nullptr).result, ExtractResult::kZeroSlope);
  EXPECT_EQ(shown, std::vector<std::string>{kZeroSlopeMessage});
  const std::vector<std::uint8_t> slot = ReadSlot(*v, Host().GetEditStep() % 3);
  EXPECT_EQ(std::count(slot.begin(), slot.end(), 9), std::ptrdiff_t(slot.size()));
}

// A NIfTI-1 file of unsigned bytes, value (x + 2y + 3z) % 8.
std::string WriteByteNifti(const std::string& path, int w, int h, int n) {
  std::string b(352, '\0');
  const std::int32_t sizeofHdr = 348;
  std::memcpy(&b[0], &sizeofHdr, 4);
  const std::int16_t dim[8] = {3, std::int16_t(w), std::int16_t(h), std::int16_t(n), 1, 1, 1, 1};
  std::memcpy(&b[40], dim, 16);
  const std::int16_t type[2] = {2, 8};
  std::memcpy(&b[70], type, 4);
  const float offset = 352.0f;
  std::memcpy(&b[108], &offset, 4);
  std::memcpy(&b[344], "n+1", 4);
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.push_back(char((x + 2 * y + 3 * z) % 8));
  std::ofstream(path, std::ios::binary).write(b.data(), std::streamsize(b.size()));
  return path;
}

TEST_F(IndexVolumeIoTest, NiftiImportAndTheSizeQuestion) {
  VolumeData* v = PhantomVolume("");
  ASSERT_NE(v, nullptr);
  std::vector<std::string> asked;
  int answer = 2;
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return answer;
  });
  const int slotIndex = Host().GetEditStep() % 3;

  // Matching sizes: no question, every voxel by value.
  const std::string same = WriteByteNifti(dir_->Path() + "same.nii", kW, kH, kSlices);
  EXPECT_EQ(ImportIndexNiftiFile(Host(), same, nullptr), IndexImportOutcome::kImported);
  EXPECT_TRUE(asked.empty());
  std::vector<std::uint8_t> slot = ReadSlot(*v, slotIndex);
  for (int z = 0; z < kSlices; z += 7)
    for (int y = 0; y < kH; y += 5)
      for (int x = 0; x < kW; x += 3)
        ASSERT_EQ(slot[(std::size_t(z) * kH + y) * kW + x], (x + 2 * y + 3 * z) % 8);

  // Fewer slices: the question; 否 changes nothing, 是 imports with the missing slices at 0.
  const std::string thin = WriteByteNifti(dir_->Path() + "thin.nii", kW, kH, 5);
  EXPECT_EQ(ImportIndexNiftiFile(Host(), thin, nullptr), IndexImportOutcome::kDeclined);
  EXPECT_EQ(asked, std::vector<std::string>{kSizeMismatchQuestion});
  EXPECT_EQ(ReadSlot(*v, slotIndex), slot);
  answer = 1;
  EXPECT_EQ(ImportIndexNiftiFile(Host(), thin, nullptr), IndexImportOutcome::kImported);
  slot = ReadSlot(*v, slotIndex);
  EXPECT_EQ(slot[(std::size_t(4) * kH + 3) * kW + 2], (2 + 6 + 12) % 8);
  for (int z = 5; z < kSlices; ++z) {
    const std::vector<std::uint8_t> s = SliceOf(slot, z);
    ASSERT_EQ(std::count(s.begin(), s.end(), 0), std::ptrdiff_t(s.size())) << z;
  }

  // A file that is no NIfTI changes nothing.
  const std::string junk = dir_->Path() + "junk.nii";
  std::ofstream(junk) << "not a header";
  NiftiIndexResult why = NiftiIndexResult::kOk;
  EXPECT_EQ(ImportIndexNiftiFile(Host(), junk, nullptr, &why), IndexImportOutcome::kRefused);
  EXPECT_EQ(why, NiftiIndexResult::kNoHeader);
  EXPECT_EQ(ReadSlot(*v, slotIndex), slot);
}

TEST_F(IndexVolumeIoTest, PanelPassesOnTheCurrentSlot) {
  // Index: 7 in the left half of every slice, 3 elsewhere.
  Grid g;
  g.w = 16;
  g.h = 12;
  g.n = 6;
  for (int z = 0; z < g.n; ++z)
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) g.index.push_back(x < 8 ? 7 : 3);
  VolumeData* v = MakeVolume(g);
  ASSERT_NE(v, nullptr);
  int notices = 0;
  ShowWorkIndexHost host([] { return &Host(); }, [&] { ++notices; }, nullptr);
  ASSERT_TRUE(host.HasVolume());
  const int slot = Host().GetEditStep() % 3;

  // 撤销 after an armed index cut: 7 back to 4, the values reset.
  ArmIndexCut();
  UndoIndexCut(host);
  EXPECT_EQ(DoIndexValue, 0);
  EXPECT_EQ(ToIndexValue, 0);
  IndexCutMode = 0;
  std::vector<std::uint8_t> want;
  for (std::uint8_t label : g.index) want.push_back(label == 7 ? 4 : label);
  EXPECT_EQ(ReadSlot(*v, slot), want);

  ClearIndex(host);
  const std::vector<std::uint8_t> cleared = ReadSlot(*v, slot);
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), 0), std::ptrdiff_t(cleared.size()));
  EXPECT_EQ(host.ValueOffset(), v->textureOffset);

  ShowWorkIndexHost none([] { return static_cast<ShowWork*>(nullptr); }, nullptr, nullptr);
  EXPECT_FALSE(none.HasVolume());
  EXPECT_EQ(RunGrowPasses(none, "3", true), 0);
}

TEST_F(IndexVolumeIoTest, RemoveRangeClearsLabelsOfTheTypedValues) {
  // Stored data 100 x + 1000 with a value offset of 1000 (value 100 x); index 5 everywhere.
  Grid g;
  g.w = 12;
  g.h = 4;
  g.n = 3;
  for (int z = 0; z < g.n; ++z)
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) g.data.push_back(std::uint16_t(100 * x + 1000));
  g.index.assign(g.data.size(), 5);
  VolumeData* v = MakeVolume(g, 0, 1000);
  ASSERT_NE(v, nullptr);
  ShowWorkIndexHost host([] { return &Host(); }, nullptr, nullptr);
  // Typed in the wrong order: swapped.
  EXPECT_TRUE(RemoveRange(host, "350", "120"));
  const std::vector<std::uint8_t> slot = ReadSlot(*v, Host().GetEditStep() % 3);
  for (std::size_t i = 0; i < slot.size(); ++i) {
    const int x = int(i % std::size_t(g.w));
    const int value = 100 * x;
    ASSERT_EQ(slot[i], value >= 120 && value <= 350 ? 0 : 5) << "x " << x;
  }
}

}  // namespace
}  // namespace vx::tridex::test

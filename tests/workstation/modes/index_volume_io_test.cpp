// The extraction and the NIfTI import on a real render host (under X with Mesa): the labels land
// in the index texture of the current edit step, read back texel by texel and compared with the
// CPU reference.
#include "workstation/modes/index_volume_io.h"

#include <algorithm>

#include <cstring>
#include <fstream>

#include "platform/gui/msgbox.h"
#include "platform/text.h"
#include "tests/workstation/modes/body_phantom.h"
#include "tests/workstation/shell/volume_edit_fixture.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/views/view_display.h"

namespace vx::tridex::test {
namespace {

using namespace phantom;

// Fixture for the extraction, import and index-pass tests. The thresholds and both responders are
// global state, so SetUp sets the thresholds for each test and TearDown removes the responders.
class IndexVolumeIoTest : public VolumeEditTest {
 protected:
  void SetUp() override {
    VolumeEditTest::SetUp();
    // These limits must agree with the -300 and 4000 handed to ReferenceLabels in the extraction
    // test, or the CPU reference would label by a different range.
    ThresholdLow = -300.0f;
    ThresholdHigh = 4000.0f;
  }
  void TearDown() override {
    // The responders are lambdas that capture a test's locals by reference. Once the body has
    // returned those locals are gone, so a responder left installed would write through dangling
    // references at the next message.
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
    // 9 serves as a marker: a voxel still at 9 was not written, which a start value of 0 could not
    // tell apart from a cleared one.
    g.index.assign(std::size_t(kW) * kH * kSlices, 9);
    VolumeData* v = MakeVolume(g);
    if (!v) return nullptr;
    v->bitsAllocated = 16;
    v->slope = 1.0f;
    v->intercept = 0;
    v->dataPath = dataPath;
    return v;
  }
  // Copies slice s out of a slot stored x fastest, then y, then z. The slot must have the
  // phantom's size and s must lie in 0..kSlices-1, since nothing here checks the range.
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
  // The edit step selects one of three index slots as step % 3, so step 4 means slot 1. It is
  // taken before the extraction so that a step made by the extraction would show.
  const int step = Host().GetEditStep();
  const ExtractOutcome out = ExtractIntoCurrentVolume(Host(), nullptr, nullptr);
  EXPECT_EQ(out.result, ExtractResult::kDone);
  EXPECT_EQ(out.slicesLabelled, kLargeSlices);
  EXPECT_EQ(Host().GetEditStep(), step);  // no undo step
  const std::vector<std::uint8_t> slot = ReadSlot(*v, step % 3);
  for (int s = 0; s < kSlices; ++s) {
    std::vector<std::uint8_t> want;
    // A false return from ReferenceLabels stands for a slice the extraction leaves alone, so its
    // expected content is the start value 9 and not 0.
    if (!ReferenceLabels(RawSlice(s, 0), -300, 4000, want)) want.assign(kW * kH, 9);
    ASSERT_EQ(SliceOf(slot, s), want) << "slice " << s;
  }
  // The following slot of the three must still be 9 throughout.
  const std::vector<std::uint8_t> other = ReadSlot(*v, (step + 1) % 3);
  EXPECT_EQ(std::count(other.begin(), other.end(), 9), std::ptrdiff_t(other.size()));
}

TEST_F(IndexVolumeIoTest, ZeroSlopeIsRefusedWithAMessage) {
  const std::string path = dir_->Path() + "phantom0.raw";
  WritePhantom(path, 0);
  VolumeData* v = PhantomVolume(path);
  ASSERT_NE(v, nullptr);
  // The slope is zeroed only after PhantomVolume has set it to 1, so the file and the rest of the
  // volume stay usable and the slope alone causes the refusal.
  v->slope = 0.0f;
  std::vector<std::string> shown;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    shown.emplace_back(text);
    return platform::IDOK;
  });
  EXPECT_EQ(ExtractIntoCurrentVolume(Host(), nullptr, nullptr).result, ExtractResult::kZeroSlope);
  // Comparing the whole list checks the number of messages as well as the text: one box, not two.
  EXPECT_EQ(shown, std::vector<std::string>{kZeroSlopeMessage});
  const std::vector<std::uint8_t> slot = ReadSlot(*v, Host().GetEditStep() % 3);
  EXPECT_EQ(std::count(slot.begin(), slot.end(), 9), std::ptrdiff_t(slot.size()));
}

// A NIfTI-1 file of unsigned bytes, value (x + 2y + 3z) % 8.
std::string WriteByteNifti(const std::string& path, int w, int h, int n) {
  // 348 header bytes plus the 4 extension bytes put the first voxel at 352. Fields not filled
  // below stay 0; a zero scl_slope means by the NIfTI-1 standard that stored values are used
  // unscaled.
  std::string b(352, '\0');
  const std::int32_t sizeofHdr = 348;
  std::memcpy(&b[0], &sizeofHdr, 4);
  // dim[0] is the number of dimensions, followed by the sizes. They are 16-bit, so a size above
  // 32767 would not survive the cast.
  const std::int16_t dim[8] = {3, std::int16_t(w), std::int16_t(h), std::int16_t(n), 1, 1, 1, 1};
  std::memcpy(&b[40], dim, 16);
  // Datatype 2 is unsigned char and bitpix is 8. The two fields are adjacent at offsets 70 and 72,
  // so one copy fills both.
  const std::int16_t type[2] = {2, 8};
  std::memcpy(&b[70], type, 4);
  const float offset = 352.0f;
  std::memcpy(&b[108], &offset, 4);
  // The four bytes include the terminating zero, which is part of the magic. "n+1" says that
  // header and voxels share one file.
  std::memcpy(&b[344], "n+1", 4);
  // Voxels are appended x fastest, in the order the file format and the index slots use. Voxel (2,
  // 3, 4) gets (2 + 6 + 12) % 8 = 4.
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.push_back(char((x + 2 * y + 3 * z) % 8));
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before the caller gets the path.
  std::ofstream(path, std::ios::binary).write(b.data(), std::streamsize(b.size()));
  return path;
}

TEST_F(IndexVolumeIoTest, NiftiImportAndTheSizeQuestion) {
  VolumeData* v = PhantomVolume("");
  ASSERT_NE(v, nullptr);
  std::vector<std::string> asked;
  // 2 answers 否 and 1 answers 是. The responder reads this variable by reference, so changing it
  // later changes the next answer without installing a new responder.
  int answer = 2;
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return answer;
  });
  // Computed once and used for each read below, which holds only while the imports leave the
  // current slot unchanged.
  const int slotIndex = Host().GetEditStep() % 3;

  // Matching sizes: no question, every voxel by value.
  const std::string same = WriteByteNifti(dir_->Path() + "same.nii", kW, kH, kSlices);
  EXPECT_EQ(ImportIndexNifti(Host(), same, nullptr), IndexImportOutcome::kImported);
  EXPECT_TRUE(asked.empty());
  std::vector<std::uint8_t> slot = ReadSlot(*v, slotIndex);
  // The strides 7, 5 and 3 compare a sample of the voxels spread over all three axes.
  for (int z = 0; z < kSlices; z += 7)
    for (int y = 0; y < kH; y += 5)
      for (int x = 0; x < kW; x += 3)
        ASSERT_EQ(slot[(std::size_t(z) * kH + y) * kW + x], (x + 2 * y + 3 * z) % 8);

  // Fewer slices: the question; 否 changes nothing, 是 imports with the missing slices at 0.
  const std::string thin = WriteByteNifti(dir_->Path() + "thin.nii", kW, kH, 5);
  EXPECT_EQ(ImportIndexNifti(Host(), thin, nullptr), IndexImportOutcome::kDeclined);
  EXPECT_EQ(asked, std::vector<std::string>{kSizeMismatchQuestion});
  // The baseline is the slot as the first import left it, so a declined import that had already
  // written voxels would show here.
  EXPECT_EQ(ReadSlot(*v, slotIndex), slot);
  answer = 1;
  EXPECT_EQ(ImportIndexNifti(Host(), thin, nullptr), IndexImportOutcome::kImported);
  slot = ReadSlot(*v, slotIndex);
  // This is a voxel of the thin file's last slice, with value 20 % 8 = 4. The first import left
  // the same value there, so it is the zeros checked next that prove a new import took place.
  EXPECT_EQ(slot[(std::size_t(4) * kH + 3) * kW + 2], (2 + 6 + 12) % 8);
  for (int z = 5; z < kSlices; ++z) {
    const std::vector<std::uint8_t> s = SliceOf(slot, z);
    ASSERT_EQ(std::count(s.begin(), s.end(), 0), std::ptrdiff_t(s.size())) << z;
  }

  // A file that is no NIfTI changes nothing, and is said.
  const std::string junk = dir_->Path() + "junk.nii";
  // Twelve bytes are far fewer than the 348 of a header.
  std::ofstream(junk) << "not a header";
  std::vector<std::string> told;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    told.emplace_back(text);
    return platform::IDOK;
  });
  // Starting at kOk means the kNoHeader expected below must have been stored by the import itself.
  NiftiIndexResult why = NiftiIndexResult::kOk;
  // The callback must not run for a refused file.
  bool stepped = false;
  EXPECT_EQ(ImportIndexNifti(Host(), junk, nullptr, &why, [&] { stepped = true; }),
            IndexImportOutcome::kRefused);
  platform::SetMessageBoxResponder(nullptr);
  EXPECT_EQ(why, NiftiIndexResult::kNoHeader);
  EXPECT_EQ(told, std::vector<std::string>{NiftiRefusalText(junk, why)});
  EXPECT_FALSE(stepped);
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
  EXPECT_EQ(IndexFromValue, 0);
  EXPECT_EQ(IndexToValue, 0);
  // The cut mode is global, so it is put back here and does not carry over into later tests.
  IndexCutMode = 0;
  std::vector<std::uint8_t> want;
  // Only 7 turns into 4; the right half keeps its 3, which shows that the undo replaces one label
  // and not the whole slot.
  for (std::uint8_t label : g.index) want.push_back(label == 7 ? 4 : label);
  EXPECT_EQ(ReadSlot(*v, slot), want);

  ClearIndex(host);
  const std::vector<std::uint8_t> cleared = ReadSlot(*v, slot);
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), 0), std::ptrdiff_t(cleared.size()));
  EXPECT_EQ(host.ValueOffset(), v->textureOffset);

  // The host asks its function for the window, and here that function returns null. Even with a
  // valid count of "3" no pass may then run.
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
  // The second argument is the depth limit (0 for one texture) and the third the value offset.
  VolumeData* v = MakeVolume(g, 0, 1000);
  ASSERT_NE(v, nullptr);
  ShowWorkIndexHost host([] { return &Host(); }, nullptr, nullptr);
  // Typed in the wrong order: swapped.
  EXPECT_TRUE(RemoveRange(host, "350", "120"));
  const std::vector<std::uint8_t> slot = ReadSlot(*v, Host().GetEditStep() % 3);
  for (std::size_t i = 0; i < slot.size(); ++i) {
    const int x = int(i % std::size_t(g.w));
    const int value = 100 * x;
    // The columns at values 200 and 300 (x 2 and 3) are cleared, while 100 and 400 on either side
    // keep 5. No column falls exactly on 120 or 350.
    ASSERT_EQ(slot[i], value >= 120 && value <= 350 ? 0 : 5) << "x " << x;
  }
}

// ---- 膨胀 and 收缩 with the pair at rest (0, 0) ----------------------------------------------

// Labels on every slice: a block of 3 meeting a block of 5 (they share an edge), a lone 9, a 6
// on the slice's border; the slices differ by a shift so no slice repeats another.
Grid MorphologyGrid(int n) {
  Grid g;
  g.w = 16;
  g.h = 12;
  g.n = n;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        // Odd slices are shifted right by one, so adjacent slices differ and a pass that reads the
        // wrong slice gives wrong labels. Slices 0 and 2 are alike.
        const int sx = x - z % 2;
        std::uint8_t label = 0;
        if (sx >= 3 && sx < 8 && y >= 3 && y < 9) label = 3;
        if (sx >= 8 && sx < 12 && y >= 4 && y < 8) label = 5;
        if (sx == 14 && y == 6) label = 9;
        // Tests x and not sx, so the 6 stays in the border column on each slice.
        if (x == 0 && y >= 1 && y < 4) label = 6;
        g.index.push_back(label);
      }
  return g;
}

// One step of the rule over every slice: in-plane 8-neighbours, those off the slice ignored.
// Grow: an unlabelled voxel takes the smallest label beside it. Shrink: a labelled voxel beside
// any other value becomes 0.
std::vector<std::uint8_t> MorphologyStep(const Grid& g, const std::vector<std::uint8_t>& in,
                                         bool grow) {
  // Neighbours are read from `in` and results go to `out`. Working in place would let a label
  // spread several voxels within one step.
  std::vector<std::uint8_t> out = in;
  for (int z = 0; z < g.n; ++z)
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        const int old = in[g.At(x, y, z)];
        int smallest = 0;
        bool other = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if ((!dx && !dy) || nx < 0 || ny < 0 || nx >= g.w || ny >= g.h) continue;
            const int l = in[g.At(nx, ny, z)];
            // A neighbour of 0 and one with a different label both count, so in shrinking the
            // blocks of 3 and 5 also wear each other away along their common edge.
            if (l != old) other = true;
            // At sx 8, y 3 an empty voxel touches both a 3 and a 5 and so becomes 3. With no label
            // beside it the result stays 0.
            if (l != 0 && (smallest == 0 || l < smallest)) smallest = l;
          }
        if (grow && old == 0) out[g.At(x, y, z)] = std::uint8_t(smallest);
        if (!grow && old != 0 && other) out[g.At(x, y, z)] = 0;
      }
  return out;
}

// `count` is the text as typed and `passes` the number of passes it must lead to, so "-1" and
// "abc" are both expected to run none.
struct MorphologyCase {
  const char* name;
  const char* count;
  bool grow;
  int passes;
  int depthLimit;  // 0: one texture; otherwise the volume is split
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const MorphologyCase& c, std::ostream* os) { *os << c.name; }

class IndexMorphologyTest : public IndexVolumeIoTest,
                            public ::testing::WithParamInterface<MorphologyCase> {};

TEST_P(IndexMorphologyTest, PassesAtRestEqualCpuMorphology) {
  const MorphologyCase& c = GetParam();
  // 17 slices exceed the depth limit of 16 by one and so force a split; 4 slices stay in one
  // texture.
  const Grid g = MorphologyGrid(c.depthLimit ? 17 : 4);
  VolumeData* v = MakeVolume(g, c.depthLimit);
  ASSERT_NE(v, nullptr);
  // Without this check a split case could run on a single texture and still pass.
  ASSERT_EQ(v->split != 0, c.depthLimit != 0);
  IndexFromValue = 0;
  IndexToValue = 0;
  ShowWorkIndexHost host([] { return &Host(); }, nullptr, nullptr);
  EXPECT_EQ(RunGrowPasses(host, c.count, c.grow), c.passes);
  std::vector<std::uint8_t> want = g.index;
  // For shrinking, the block of 3 goes from 5 x 6 to 3 x 4 to 1 x 2 voxels, and a third pass
  // removes it.
  for (int i = 0; i < c.passes; ++i) want = MorphologyStep(g, want, c.grow);
  if (c.passes > 0) {
    EXPECT_NE(want, g.index) << "the case must change something";
  }
  const std::vector<std::uint8_t> got = ReadSlot(*v, Host().GetEditStep() % 3);
  int wrong = 0;
  std::string first;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Describes the first four mismatches while `wrong` goes on counting them all. The position is
    // unpacked from the index: with 16 x 12 slices, 200 is (8, 0, 1).
    if (got[i] != want[i] && wrong < 4)
      first += platform::Format("(%d,%d,%d) got %d want %d; ", int(i % g.w), int(i / g.w % g.h),
                                int(i / (g.w * g.h)), got[i], want[i]);
    wrong += got[i] != want[i];
  }
  EXPECT_EQ(wrong, 0) << first;
  // The pair is left as it was.
  EXPECT_EQ(IndexFromValue, 0);
  EXPECT_EQ(IndexToValue, 0);
}

// The last argument makes each case's name the test's suffix, so names must be unique and consist
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Counts, IndexMorphologyTest,
                         ::testing::Values(MorphologyCase{"Grow3", "3", true, 3, 0},
                                           MorphologyCase{"Grow1Split", "1", true, 1, 16},
                                           MorphologyCase{"Grow0", "0", true, 0, 0},
                                           MorphologyCase{"GrowNegative", "-1", true, 0, 0},
                                           MorphologyCase{"GrowText", "abc", true, 0, 0},
                                           MorphologyCase{"Shrink3", "3", false, 3, 0},
                                           MorphologyCase{"Shrink2Split", "2", false, 2, 16},
                                           MorphologyCase{"Shrink0", "0", false, 0, 0},
                                           MorphologyCase{"ShrinkNegative", "-1", false, 0, 0},
                                           MorphologyCase{"ShrinkText", "abc", false, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// An equal pair other than 0 follows the same rule; a different pair keeps the skin layers' rule
// (21: doIndex beside toIndex becomes toIndex; 22: toIndex beside another value becomes doIndex).
TEST_F(IndexVolumeIoTest, EqualPairMovesEveryLabelDifferentPairOnlyTheLayers) {
  const Grid g = MorphologyGrid(3);
  VolumeData* v = MakeVolume(g);
  ASSERT_NE(v, nullptr);
  const int slot = Host().GetEditStep() % 3;
  // The expected result does not mention 5: with equal values each label grows, exactly as for the
  // pair (0, 0).
  IndexFromValue = IndexToValue = 5;
  Host().RunIndexPass(0, 21, nullptr, nullptr);
  EXPECT_EQ(ReadSlot(*v, slot), MorphologyStep(g, g.index, true));

  const Grid fresh = MorphologyGrid(3);
  // The first pass has changed the slot, so the second starts from a newly made volume, and its
  // current slot is worked out again when it is read.
  v = MakeVolume(fresh);
  ASSERT_NE(v, nullptr);
  IndexFromValue = 3;
  IndexToValue = 5;
  Host().RunIndexPass(0, 21, nullptr, nullptr);
  std::vector<std::uint8_t> want = fresh.index;
  for (int z = 0; z < fresh.n; ++z)
    for (int y = 0; y < fresh.h; ++y)
      for (int x = 0; x < fresh.w; ++x) {
        // Only voxels labelled 3 may change; empty voxels beside a 5 stay empty, unlike in the
        // first half. Neighbours come from the untouched grid, so the 5 advances by one voxel.
        if (fresh.index[fresh.At(x, y, z)] != 3) continue;
        bool beside = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < fresh.w && ny < fresh.h &&
                fresh.index[fresh.At(nx, ny, z)] == 5)
              beside = true;
          }
        // On even slices this turns the column x = 7 from y 3 to 8 into 5; its two end voxels
        // touch the block of 5 only diagonally.
        if (beside) want[fresh.At(x, y, z)] = 5;
      }
  EXPECT_EQ(ReadSlot(*v, Host().GetEditStep() % 3), want);
  // The pair is global, so it goes back to rest for the tests that follow.
  IndexFromValue = IndexToValue = 0;
}

}  // namespace
}  // namespace vx::tridex::test

// The host's volume list, cut-layer masks and index edit steps.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/messages.h"
#include "workstation/messages.h"
#include "workstation/render/cut_layers.h"
#include "workstation/render/edit_steps.h"
#include "workstation/render/volume_set.h"

namespace {

using namespace vx::tridex;

// Drives three small pieces of render state without a canvas or GL. The volume list is a template,
// so it is built here over a fake record whose static counters show what the list released and
// deleted. The mask and step tests walk tables: each row loads the counters into a fresh object,
// makes the call and compares the results. Two things outlive a test, the fake's counters and the
// global segment layer, so tests that depend on them set them first.
struct FakeHost {};

// Stands in for the volume record: counts releases and deletions.
struct FakeVolume {
  // Shared by all instances, so the totals can still be read after the records are gone. A test
  // that checks them must zero them first.
  static inline int released = 0;
  static inline int deleted = 0;
  FakeHost* owner = nullptr;
  float bounds[6] = {0, 0, 0, 0, 0, 0};
  void Release() { ++released; }
  ~FakeVolume() { ++deleted; }
};

using FakeSet = BasicVolumeSet<FakeVolume>;

TEST(VolumeSetTest, AddVolumeAppendsOwnedRecordsAndDeleteAllReleasesEach) {
  FakeVolume::released = FakeVolume::deleted = 0;
  FakeHost host;
  FakeSet set;
  set.volumes.growBy = 4;
  EXPECT_EQ(set.AddVolume(&host), 0);
  EXPECT_EQ(set.AddVolume(&host), 1);
  EXPECT_EQ(set.volumes.count, 2);
  EXPECT_EQ(set.volumes.capacity, 4);
  EXPECT_EQ(set.volumes[1]->owner, &host);
  set.volumes.Append(nullptr);  // the host's list may hold empty entries
  // Must skip the null entry: three entries are in the list, but only two records are released and
  // deleted. The array itself stays allocated, so the next add returns index 0 again.
  set.DeleteAll();
  EXPECT_EQ(FakeVolume::released, 2);
  EXPECT_EQ(FakeVolume::deleted, 2);
  EXPECT_EQ(set.volumes.count, 0);
  EXPECT_EQ(set.volumes.capacity, 4);
  EXPECT_EQ(set.AddVolume(&host), 0);
  // Unlike DeleteAll, this also gives up the array, so data becomes null.
  set.Clear();
  EXPECT_EQ(FakeVolume::deleted, 3);
  EXPECT_EQ(set.volumes.data, nullptr);
}

TEST(VolumeSetTest, DestructionDeletesWhatIsLeft) {
  FakeVolume::released = FakeVolume::deleted = 0;
  {
    FakeSet set;
    set.AddVolume(static_cast<FakeHost*>(nullptr));
  }
  EXPECT_EQ(FakeVolume::released, 1);
  EXPECT_EQ(FakeVolume::deleted, 1);
}

TEST(VolumeSetTest, UpdateBoundsIsTheUnionOfAllBoxes) {
  FakeSet set;
  set.UpdateBounds();
  EXPECT_EQ(set.boundsValid, 0);
  set.AddVolume(static_cast<FakeHost*>(nullptr));
  set.AddVolume(static_cast<FakeHost*>(nullptr));
  const float a[6] = {0, -5, 2, 10, 5, 8};
  const float b[6] = {-3, -1, 4, 6, 7, 20};
  std::copy(a, a + 6, set.volumes[0]->bounds);
  std::copy(b, b + 6, set.volumes[1]->bounds);
  set.UpdateBounds();
  EXPECT_EQ(set.boundsValid, 1);
  // The first three values are minima and the last three maxima: x runs from min(0, -3) = -3 to
  // max(10, 6) = 10.
  const float expected[6] = {-3, -5, 2, 10, 7, 20};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(set.bounds[i], expected[i]) << i;

  // A single volume gives its own box, even one entirely below zero.
  set.Clear();
  set.AddVolume(static_cast<FakeHost*>(nullptr));
  // A union that started from a zero box would give 0 instead of -3, -2 and -1 for the maxima.
  const float c[6] = {-9, -8, -7, -3, -2, -1};
  std::copy(c, c + 6, set.volumes[0]->bounds);
  set.UpdateBounds();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(set.bounds[i], c[i]) << i;
}

// The first five fields are input; cut and smooth are the expected masks, one bit per layer.
struct MaskCase {
  std::int32_t reserved, current, top, mode, segmentLayer;
  std::int32_t cut, smooth;
};

// With 2 reserved bits the base smooth mask is 255 - 3 = 252. Mode 10 expects the complement of
// the cut bit, 255 - 16 = 239, but 0 when there is no cut yet (current -1).
constexpr MaskCase kMaskCases[] = {
    // reserved 2, usable 5: step 7 is bit 7 % 5 + 2 = 4
    {2, 7, 7, 0, 0, 16, 252},
    {2, 7, 7, 9, 0, 16, 252},
    {2, 7, 7, 10, 0, 239, 252},
    {2, 7, 7, 1, 0, 0, 3},
    {2, 7, 7, 2, 0, 0, 239},   // newest cut still held: drop its bit
    {2, 7, 13, 2, 0, 0, 252},  // top - current = 6 > 5: its bit was reused
    {2, 1, 7, 2, 0, 0, 252},
    {2, 7, 7, 5, 0, 0, 252},  // the host's other modes
    {2, -1, -1, 0, 0, 0, 252},
    {2, -1, -1, 10, 0, 0, 252},
    {2, -1, -1, 1, 0, 0, 252},
    // segmentation works on a reserved bit, with or without cuts
    {2, -1, -1, 8, 1, 2, 253},
    {2, 3, 3, 8, 0, 1, 254},
    {2, 3, 3, 8, 2, 0, 255},
    {2, 3, 3, 8, -1, 0, 255},
    // no reserved bits: usable 7, base 255
    {0, 0, 0, 0, 0, 1, 255},
    {0, 9, 9, 0, 0, 4, 255},
    {0, 9, 9, 1, 0, 0, 255},
    {0, 9, 9, 2, 0, 0, 251},
    {0, 9, 9, 8, 0, 0, 255},
};

TEST(CutLayerStateTest, MasksOfEveryMode) {
  for (const MaskCase& c : kMaskCases) {
    SCOPED_TRACE(testing::Message()
                 << "reserved " << c.reserved << " current " << c.current << " top " << c.top
                 << " mode " << c.mode << " layer " << c.segmentLayer);
    CutLayerState state;
    state.reserved = c.reserved;
    // Reserved and usable bits add up to 7, so step % usable + reserved is at most 6 in these
    // rows.
    state.usable = 7 - c.reserved;
    state.current = c.current;
    state.top = c.top;
    CurrentSegmentLayer = c.segmentLayer;
    EXPECT_EQ(state.GetCutBitMask(c.mode), c.cut);
    EXPECT_EQ(state.GetSmoothBitMask(c.mode), c.smooth);
  }
  // The layer is a global, so it is put back for whatever test runs next.
  CurrentSegmentLayer = 0;
}

TEST(CutLayerStateTest, CountersOutOfRangeGiveNoBit) {
  CutLayerState state;
  state.current = 3;
  // The step is taken modulo usable, so zero has to be caught before the division.
  state.usable = 0;
  EXPECT_EQ(state.GetCutBitMask(0), 0);
  state.usable = 7;
  state.reserved = 6;  // 3 % 7 + 6 = 9 lies beyond the 8-bit texture
  EXPECT_EQ(state.GetCutBitMask(0), 0);
  // Mode 10 inverts the mask, so a bit out of range leaves all 8 bits set.
  EXPECT_EQ(state.GetCutBitMask(10), 255);
}

TEST(CutLayerStateTest, FreeLayersDeletesSavedBuffersAndClearFreesTheList) {
  CutLayerState state;
  EXPECT_EQ(state.current, -1);
  EXPECT_EQ(state.top, -1);
  EXPECT_EQ(state.usable, 7);
  for (int i = 0; i < 3; ++i) {
    auto* layer = new vx::GrowArray<std::uint8_t>;
    layer->Resize(100);
    state.savedLayers.Append(layer);
  }
  state.FreeLayers();  // leak-checked under the sanitizer build
  EXPECT_EQ(state.savedLayers.count, 0);
  EXPECT_NE(state.savedLayers.items, nullptr);
  // A new entry, so that Clear meets a buffer it has to delete as well as the list's own storage.
  state.savedLayers.Append(new vx::GrowArray<std::uint8_t>);
  state.Clear();
  EXPECT_EQ(state.savedLayers.count, 0);
  EXPECT_EQ(state.savedLayers.items, nullptr);
}

// Records each step notice with the counters as they stand when it arrives.
class StepWindow : public platform::MessageTarget {
 public:
  EditStepRing* ring = nullptr;
  std::vector<std::vector<std::int64_t>> seen;
  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, intptr_t l) override {
    // The counters are copied on arrival; once Advance has returned, only their final values could
    // be read. The ring pointer must be set before the first notice.
    seen.push_back(
        {msg, static_cast<std::int64_t>(w), l, ring->current, ring->limit, ring->oldest});
    return 0;
  }
};

struct StepCase {
  std::int32_t current, limit, oldest;
  std::int32_t newCurrent, newLimit, newOldest;
};

// The new limit is the new current + 1, and oldest rises to limit - 3 if it lies below that. From
// 2, 3, 0 this gives 3, 4 and 4 - 3 = 1; from 0, 5, 0 the limit falls to 2 and oldest stays 0.
constexpr StepCase kStepCases[] = {
    {2, 3, 0, 3, 4, 1}, {0, 5, 0, 1, 2, 0},  // undone steps are dropped by a new edit
    {1, 3, 0, 2, 3, 0},                      // after one undo: the redo step is gone
    {0, 1, 0, 1, 2, 0}, {1, 2, 0, 2, 3, 0},
    {5, 3, 2, 6, 7, 4},  // limit behind the current step: it follows the step
};

TEST(EditStepRingTest, AdvanceTellsTheWindowBeforeAndAfter) {
  for (const StepCase& c : kStepCases) {
    SCOPED_TRACE(testing::Message() << c.current << " " << c.limit << " " << c.oldest);
    EditStepRing ring;
    StepWindow window;
    window.ring = &ring;
    ring.window = &window;
    ring.current = c.current;
    ring.limit = c.limit;
    ring.oldest = c.oldest;
    ring.Advance();
    EXPECT_EQ(ring.current, c.newCurrent);
    EXPECT_EQ(ring.limit, c.newLimit);
    EXPECT_EQ(ring.oldest, c.newOldest);
    // Fatal, because the checks below index both notices.
    ASSERT_EQ(window.seen.size(), 2u);
    EXPECT_EQ(window.seen[0], (std::vector<std::int64_t>{WM_INDEX_EDIT_STEP, kEditStepBefore, 0,
                                                         c.current, c.limit, c.oldest}));
    EXPECT_EQ(window.seen[1], (std::vector<std::int64_t>{WM_INDEX_EDIT_STEP, kEditStepAfter, 0,
                                                         c.newCurrent, c.newLimit, c.newOldest}));
  }
}

TEST(EditStepRingTest, HistoryKeepsAtMostThreeStates) {
  EditStepRing ring;  // no window: the steps still count
  EXPECT_EQ(ring.current, 0);
  EXPECT_EQ(ring.limit, 1);
  for (int i = 0; i < 10; ++i) {
    ring.Advance();
    EXPECT_LE(ring.limit - ring.oldest, 3);
  }
  EXPECT_EQ(ring.current, 10);
  EXPECT_EQ(ring.limit, 11);
  // Ten steps from 0 and 1 end at 10 and 11, and 11 - 3 = 8.
  EXPECT_EQ(ring.oldest, 8);
}

}  // namespace

// Threshold extraction against a CPU reference of the same rule on a body phantom: an ellipse of
// soft tissue in air, written as the raw 16-bit data file a volume description names.
#include "workstation/modes/threshold_extract.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/workstation/modes/body_phantom.h"

namespace vx::tridex {
namespace {

using namespace phantom;

struct RecordingSink : ExtractSink {
  std::vector<int> progress;
  std::vector<std::vector<std::uint8_t>> slices = std::vector<std::vector<std::uint8_t>>(kSlices);
  std::vector<int> order;
  std::function<void()> onProgress;
  void Progress(std::int32_t permille) override {
    progress.push_back(permille);
    if (onProgress) onProgress();
  }
  void Slice(const std::uint8_t* labels, std::int32_t s) override {
    slices[s].assign(labels, labels + kW * kH);
    order.push_back(s);
  }
};

ThresholdExtractParams PhantomParams(int intercept, bool unsignedSamples) {
  ThresholdExtractParams p;
  p.width = kW;
  p.height = kH;
  p.slices = kSlices;
  p.low = -300.0f;
  p.high = 4000.0f;
  p.intercept = intercept;
  p.unsignedSamples = unsignedSamples;
  return p;
}

struct PhantomCase {
  const char* name;
  int intercept;
  bool unsignedSamples;
  std::size_t keepBytes;  // of the data file
  ExtractResult result;
  int slicesRead;
};

// Printed by name: gtest would otherwise dump the raw bytes, padding included.
void PrintTo(const PhantomCase& c, std::ostream* os) { *os << c.name; }

class PhantomExtraction : public ::testing::TestWithParam<PhantomCase> {};

TEST_P(PhantomExtraction, EqualsTheReferenceSliceBySlice) {
  const PhantomCase& c = GetParam();
  test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir.Path() + "data.raw";
  WritePhantom(path, c.intercept, c.keepBytes);
  RecordingSink sink;
  const ExtractOutcome out =
      ExtractByThreshold(path, PhantomParams(c.intercept, c.unsignedSamples), sink);
  EXPECT_EQ(out.result, c.result);
  EXPECT_EQ(out.slicesRead, c.slicesRead);

  const int rawLow = -300 - c.intercept, rawHigh = 4000 - c.intercept;
  int labelled = 0;
  for (int s = 0; s < kSlices; ++s) {
    std::vector<std::uint8_t> want;
    const bool counts = ReferenceLabels(RawSlice(s, c.intercept), rawLow, rawHigh, want);
    if (s < c.slicesRead && counts) {
      ++labelled;
      ASSERT_EQ(sink.slices[s], want) << "slice " << s;
      // The phantom's air border stays outside the range that holds 0.
      EXPECT_EQ(sink.slices[s][0], 3);
    } else {
      EXPECT_TRUE(sink.slices[s].empty()) << "slice " << s << " must stay as it was";
    }
  }
  EXPECT_EQ(labelled, c.slicesRead < kLargeSlices ? c.slicesRead : kLargeSlices);
  EXPECT_EQ(out.slicesLabelled, labelled);

  // Progress once before each slice tried and 1000 at the end.
  std::vector<int> want;
  const int tried = c.slicesRead < kSlices ? c.slicesRead + 1 : kSlices;
  for (int s = 0; s < tried; ++s) want.push_back(int(double(s) / kSlices * 1000.0 + 0.5));
  want.push_back(1000);
  EXPECT_EQ(sink.progress, want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhantomExtraction,
    ::testing::Values(
        PhantomCase{"Signed", 0, false, SIZE_MAX, ExtractResult::kDone, kSlices},
        // Unsigned samples above 32767 are tissue; read as signed they would turn negative.
        PhantomCase{"UnsignedAbove32767", -32768, true, SIZE_MAX, ExtractResult::kDone, kSlices},
        // A file cut inside slice 7 stops there; slices 0..6 are done.
        PhantomCase{"ShortFile", 0, false, std::size_t(kW* kH * 2) * 7 + 100,
                    ExtractResult::kShortFile, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ThresholdExtraction, UnsignedDataReadAsSignedFindsNothing) {
  // The fault the description's data type mends: the same file read as signed.
  test::TempDir dir;
  const std::string path = dir.Path() + "data.raw";
  WritePhantom(path, -32768);
  RecordingSink sink;
  const ExtractOutcome out = ExtractByThreshold(path, PhantomParams(-32768, false), sink);
  EXPECT_EQ(out.slicesLabelled, 0);
}

TEST(ThresholdExtraction, RefusalsTouchNothing) {
  test::TempDir dir;
  const std::string path = dir.Path() + "data.raw";
  WritePhantom(path, 0);
  struct Case {
    const char* name;
    std::string path;
    float slope;
    int width;
    ExtractResult result;
  } cases[] = {
      {"slope 0", path, 0.0f, kW, ExtractResult::kZeroSlope},
      {"slope NaN", path, std::nanf(""), kW, ExtractResult::kZeroSlope},
      {"no file", dir.Path() + "missing.raw", 1.0f, kW, ExtractResult::kNoFile},
      {"a folder", dir.Path(), 1.0f, kW, ExtractResult::kNoFile},
      {"width 0", path, 1.0f, 0, ExtractResult::kBadSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThresholdExtractParams p = PhantomParams(0, false);
    p.slope = c.slope;
    p.width = c.width;
    RecordingSink sink;
    const ExtractOutcome out = ExtractByThreshold(c.path, p, sink);
    EXPECT_EQ(out.result, c.result);
    EXPECT_TRUE(sink.progress.empty());
    EXPECT_TRUE(sink.order.empty());
  }
}

TEST(ThresholdExtraction, ProgressHandlerCannotStartASecondRun) {
  test::TempDir dir;
  const std::string path = dir.Path() + "data.raw";
  WritePhantom(path, 0);
  RecordingSink sink;
  RecordingSink inner;
  std::vector<ExtractResult> nested;
  sink.onProgress = [&] {
    nested.push_back(ExtractByThreshold(path, PhantomParams(0, false), inner).result);
  };
  const ExtractOutcome out = ExtractByThreshold(path, PhantomParams(0, false), sink);
  EXPECT_EQ(out.result, ExtractResult::kDone);
  ASSERT_EQ(nested.size(), std::size_t(kSlices + 1));
  for (ExtractResult r : nested) EXPECT_EQ(r, ExtractResult::kBusy);
  EXPECT_TRUE(inner.progress.empty());
  // Once it has returned, the next run goes ahead.
  RecordingSink after;
  EXPECT_EQ(ExtractByThreshold(path, PhantomParams(0, false), after).result, ExtractResult::kDone);
}

TEST(ThresholdExtraction, RawBoundsFollowTheRescale) {
  struct Case {
    float low, high, slope;
    int intercept;
    bool ok;
    int rawLow, rawHigh;
  } cases[] = {
      {-300, 4000, 1, 0, true, -300, 4000},
      {-300, 4000, 1, -1024, true, 724, 5024},
      {-300, 4000, 2, 0, true, -150, 2000},
      {-300, 4000, -1, 0, true, -4000, 300},  // a negative slope turns the range round
      {-300, 4000, 1e-30f, 0, true, INT32_MIN, INT32_MAX},
      {-300, 4000, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    ThresholdExtractParams p;
    p.low = c.low;
    p.high = c.high;
    p.slope = c.slope;
    p.intercept = c.intercept;
    std::int32_t lo = 0, hi = 0;
    EXPECT_EQ(RawThresholdBounds(p, lo, hi), c.ok) << c.slope;
    if (!c.ok) continue;
    EXPECT_EQ(lo, c.rawLow) << c.slope;
    EXPECT_EQ(hi, c.rawHigh) << c.slope;
  }
}

TEST(ThresholdExtraction, TwoBodiesKeepEachOthersLabels) {
  // Two discs side by side: each contour's fill marks only its own inside.
  constexpr int w = 80, h = 40;
  std::vector<std::int32_t> raw(w * h, -1000);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int cx : {20, 60})
        if ((x - cx) * (x - cx) + (y - 20) * (y - 20) <= 15 * 15) raw[y * w + x] = 40;
  std::vector<std::uint8_t> labels(w * h, 9);
  ASSERT_TRUE(LabelSliceByThreshold(raw.data(), w, h, -300, 4000, labels.data()));
  // Row 20 crosses both: air, edge, inside, edge, air, edge, inside, edge, air.
  std::vector<int> runs;
  for (int x = 0; x < w; ++x)
    if (runs.empty() || runs.back() != labels[20 * w + x]) runs.push_back(labels[20 * w + x]);
  EXPECT_EQ(runs, (std::vector<int>{3, 1, 4, 1, 3, 1, 4, 1, 3}));
  EXPECT_EQ(labels[0], 3);
}

TEST(ThresholdExtraction, CombShapedBodyIsFilledWhole) {
  // A comb of teeth 4 wide with gaps 4 wide: the outside reaches into every gap, so a fill that
  // dropped pending seeds would leave gaps unfilled (marked as inside).
  constexpr int w = 96, h = 48;
  std::vector<std::int32_t> raw(w * h, -1000);
  auto tissue = [&](int x, int y) {
    if (x < 6 || x >= w - 6 || y < 6 || y >= h - 6) return false;
    if (y >= h - 16) return true;   // the back of the comb
    return ((x - 6) / 4) % 2 == 0;  // the teeth
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (tissue(x, y)) raw[y * w + x] = 40;
  std::vector<std::uint8_t> labels(w * h);
  ASSERT_TRUE(LabelSliceByThreshold(raw.data(), w, h, -300, 4000, labels.data()));
  // Every gap between teeth is outside (3) half-way down; the back's middle is inside (4).
  for (int x = 10; x + 10 < w; x += 8) EXPECT_EQ(labels[20 * w + x + 1], 3) << x;
  EXPECT_EQ(labels[(h - 11) * w + w / 2], 4);
  // Nothing left as the fill's working value.
  for (std::uint8_t l : labels) ASSERT_TRUE(l == 1 || l == 3 || l == 4);
}

}  // namespace
}  // namespace vx::tridex

// Region marks of a series: mark buffers, the working mask exchange and region growing.
#include "workbench/series/marks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "workbench/series/file_entity.h"
#include "workbench/series/frame_render.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

using Picture = std::vector<std::string>;

// Frames drawn as text: each character stands for one stored value.
const std::map<char, int> kValues = {{'.', 0},   {'a', 40},   {'b', 60},   {'c', 85},
                                     {'x', 200}, {'n', -100}, {'s', 1000}, {'t', 1010}};

// Joins the rows into one array, row after row, so pixel (x, y) lands at y * columns + x. A
// character missing from kValues makes at() throw. The cast does not check the range: 's' (1000)
// needs 16 bits and 'n' (-100) a signed T to keep its value.
template <class T>
std::vector<T> Samples(const Picture& rows) {
  std::vector<T> v;
  for (const std::string& row : rows)
    for (char c : row) v.push_back(static_cast<T>(kValues.at(c)));
  return v;
}

// Marks drawn as text: '.' unmarked, digits 1 ... 9.
void Draw(ByteBuffer& mask, const Picture& rows) {
  // The length comes from the first row, so all rows must be equally long: a longer one would
  // write past the buffer, a shorter one would leave bytes unset. rows must not be empty, since
  // rows[0] is read.
  mask.size = 0;
  mask.Resize(static_cast<std::int32_t>(rows.size() * rows[0].size()));
  std::int32_t i = 0;
  for (const std::string& row : rows)
    for (char c : row) mask.data[i++] = c == '.' ? 0 : static_cast<std::uint8_t>(c - '0');
}

// Breaks the bytes into rows of the given width. An empty mask gives an empty picture, and a size
// that is no multiple of columns gives a short last row, so a mask of the wrong size also fails
// the comparison. Values above 9 show as '?', which no expected picture contains.
Picture Text(const ByteBuffer& mask, std::int32_t columns) {
  Picture rows;
  for (std::int32_t i = 0; i < mask.size; ++i) {
    if (i % columns == 0) rows.emplace_back();
    const std::uint8_t v = mask.data[i];
    rows.back() += v == 0 ? '.' : v < 10 ? static_cast<char>('0' + v) : '?';
  }
  return rows;
}

// Records the frames whose marks are loaded, in order.
class RecordingSeries : public FileEntity {
 public:
  RecordingSeries() : FileEntity(0) {}
  // Notes the frame before the real load runs, so a load that then fails is listed too. A null
  // request is not listed but still reaches the base class, which answers it with its error code.
  std::int32_t LoadSign(FrameRenderRequest* request) override {
    if (request != nullptr) loaded.push_back(request->frameIndex);
    return FileEntity::LoadSign(request);
  }
  std::vector<std::int32_t> loaded;
};

// Holds one request together with the buffers it points to: the working mask, the locks and the
// limit mask. A test changes these members directly and the request sees the change, because it
// carries their addresses.
class MarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The request gets its locks and limit mask here, its working mask and frame count only in
    // Series(). Tests that leave limit_ undrawn grow without any limit.
    request_.marking.locks = &locks_;
    request_.marking.limitMask = &limit_;
    ResetViewerState();
  }
  // The viewer's state is global and outlives a test, so it is reset on both sides: before, to
  // start from known values, and after, to leave nothing behind for other tests in the same
  // process.
  void TearDown() override { ResetViewerState(); }
  // The operations read only the request; the tests that set the viewer's state put it back.
  static void ResetViewerState() {
    CurrentMarkValue = 1;
    GrowRangeLow = 0.0f;
    GrowRangeHigh = 100.0f;
    GrowFrameFirst = 1;
    GrowFrameLast = 1;
    GrowInvert = 0;
    LimitMask.Free();
    ThresholdLow = 0.0f;
    ThresholdHigh = 100.0f;
    ShowThreshold = 0;
    Settings().SignValueRange = 50;
    Settings().SignColors.ResetToBuiltIn();
    ShowMarkMessage = nullptr;
  }

  // One record per picture, with a zeroed mark buffer of the frame's size.
  template <class T>
  std::unique_ptr<RecordingSeries> Series(const std::vector<Picture>& frames, float slope = 1.0f,
                                          float intercept = 0.0f) {
    auto s = std::make_unique<RecordingSeries>();
    const auto columns = static_cast<std::int32_t>(frames[0][0].size());
    const auto rows = static_cast<std::int32_t>(frames[0].size());
    s->rescaleSlope = slope;
    s->rescaleIntercept = intercept;
    s->size[0] = columns;
    s->size[1] = rows;
    s->size[2] = static_cast<std::int32_t>(frames.size());
    for (const Picture& picture : frames) {
      auto* rec = new SeriesImageRecord;
      rec->columns = columns;
      rec->rows = rows;
      // Depth and signedness follow from T, and these fields tell growing how to read the raw
      // bytes: std::int16_t gives 16 bits with pixelRepresentation 1, std::uint8_t gives 8 bits
      // with 0.
      rec->bitsAllocated = sizeof(T) * 8;
      rec->samplesPerPixel = 1;
      rec->pixelRepresentation = std::is_signed_v<T> ? 1 : 0;
      const std::vector<T> values = Samples<T>(picture);
      const auto bytes = static_cast<std::int32_t>(values.size() * sizeof(T));
      rec->pixels.Resize(bytes);
      std::memcpy(rec->pixels.data, values.data(), static_cast<std::size_t>(bytes));
      // Marks take one byte per pixel whatever the depth: a 2 x 2 frame of 16-bit samples has 8
      // pixel bytes but 4 mark bytes. The buffer is zeroed explicitly so that every pixel starts
      // unmarked.
      rec->markMask.Resize(columns * rows);
      std::memset(rec->markMask.data, 0, static_cast<std::size_t>(columns * rows));
      s->images.Append(rec);
    }
    // Work() and Stored() cut their rows with this width, so it belongs to the series built last.
    // The working mask is redrawn empty below as well, so a test must draw its own working marks
    // after calling Series().
    columns_ = columns;
    request_.frameCount = static_cast<std::int32_t>(frames.size());
    request_.markMask = &work_;
    Draw(work_, Picture(static_cast<std::size_t>(rows),
                        std::string(static_cast<std::size_t>(columns), '.')));
    return s;
  }

  Picture Work() const { return Text(work_, columns_); }
  Picture Stored(FileEntity& s, std::int32_t frame) const {
    return Text(s.GetImage(frame)->markMask, columns_);
  }

  FrameRenderRequest request_;
  ByteBuffer work_;
  SignColorTable locks_;  // the locked flags growing and merging see
  ByteBuffer limit_;
  std::int32_t columns_ = 0;
};

// Two in-range areas touching only diagonally, the seed's area reaching the frame's border.
const Picture kTwoAreas = {
    "aabxxx", "abbxxx", "bbbxxx", "xxxcbb", "xxxbbx",
};

// The seed's value 40 plus and minus 50 gives the range -10 ... 90. The lower right area holds 60
// and 85, also in range, but meets the seed's area only at the corner between (2, 2) and (3, 3),
// so it stays unmarked.
TEST_F(MarksTest, NewRangeAroundTheSeedGrowsItsFourConnectedArea) {
  auto s = Series<std::uint16_t>({kTwoAreas});
  const std::int32_t seed[2] = {0, 0};
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_FLOAT_EQ(request_.marking.rangeLow, -10.0f);
  EXPECT_FLOAT_EQ(request_.marking.rangeHigh, 90.0f);
  EXPECT_EQ(Work(), (Picture{"111...", "111...", "111...", "......", "......"}));
  EXPECT_EQ(Stored(*s, 0), (Picture{"......", "......", "......", "......", "......"}))
      << "one-frame growing writes the working mask only";
}

TEST_F(MarksTest, FixedRangeTakesEveryPixelInRangeConnectedOrNot) {
  auto s = Series<std::uint16_t>({kTwoAreas});
  request_.useFixedRange = 1;
  // Both ends matter here: 40 falls below 50, while the single 'c' is exactly 85 and is still
  // marked, so the upper bound is inclusive.
  request_.display.thresholdLow = 50.0f;
  request_.display.thresholdHigh = 85.0f;
  const std::int32_t seed[2] = {0, 0};  // itself out of range
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(Work(), (Picture{"..1...", ".11...", "111...", "...111", "...11."}));
  EXPECT_FLOAT_EQ(request_.marking.rangeLow, 0.0f) << "a fixed range is not remembered";
}

TEST_F(MarksTest, DiagonalNeighboursAreNotConnected) {
  const Picture frame = {"xxxx", "xaxx", "xxbx", "xxxx"};
  auto s = Series<std::uint16_t>({frame});
  const std::int32_t seed[2] = {1, 1};
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(Work(), (Picture{"....", ".1..", "....", "...."}));
  // The same frame with a fixed range: the connection no longer counts, so the 60 at (2, 2) is
  // marked too. This shows that the first growth left it out for its position and not for its
  // value.
  request_.useFixedRange = 1;
  request_.display.thresholdLow = 0.0f;
  request_.display.thresholdHigh = 100.0f;
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(Work(), (Picture{"....", ".1..", "..1.", "...."}));
}

// Each of the upper rows holds 750 separate one-pixel spans. From the seed on top of the last
// tooth, growth has to go down to the bottom row, along it, and up into the 749 other teeth, so
// any span dropped on the way leaves a tooth unmarked.
TEST_F(MarksTest, CombWithManySpansPerRowGrowsCompletely) {
  // Teeth of in-range pixels one column apart, joined along the bottom row.
  const std::int32_t columns = 1500, rows = 4;
  Picture comb(rows, std::string(columns, 'x'));
  for (std::int32_t x = 0; x < columns; x += 2)
    for (std::int32_t y = 0; y < rows; ++y)
      comb[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 'a';
  comb[rows - 1] = std::string(columns, 'a');
  auto s = Series<std::uint16_t>({comb});
  // Must be an even column, since only those are teeth: 1498 is the last one. Column 1499 is in
  // range on the bottom row only.
  const std::int32_t seed[2] = {columns - 2, 0};
  ASSERT_EQ(s->GrowSignRegion(&request_, seed), 0);
  Picture expected = comb;
  for (std::string& row : expected)
    for (char& c : row) c = c == 'a' ? '1' : '.';
  EXPECT_EQ(Work(), expected);
}

TEST_F(MarksTest, SignedFrameComparesRescaledValues) {
  // CT: slope 1, intercept -1024. Seed 1000 -> -24, range -74 ... 26; the stored -100 next to
  // it is -1124 and stays out, 1010 (-14) joins.
  auto s = Series<std::int16_t>({{"sn", "ts"}}, 1.0f, -1024.0f);
  const std::int32_t seed[2] = {0, 0};
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  // The remembered range is in rescaled units, -24 - 50 = -74. In stored units it would be 950.
  EXPECT_FLOAT_EQ(request_.marking.rangeLow, -74.0f);
  EXPECT_FLOAT_EQ(request_.marking.rangeHigh, 26.0f);
  EXPECT_EQ(Work(), (Picture{"1.", "11"}));
}

TEST_F(MarksTest, EightBitFrameGrows) {
  auto s = Series<std::uint8_t>({{"ax.", "aab"}});
  // A seed is column first, then row, so this is the left pixel of the second row. The 0 at the
  // upper right lies in -10 ... 90 and is reached through the 60 below it.
  const std::int32_t seed[2] = {0, 1};
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(Work(), (Picture{"1.1", "111"}));
}

TEST_F(MarksTest, RememberedRangeRefusesASeedOutsideIt) {
  auto s = Series<std::uint16_t>({{"xa", "aa"}});
  request_.useRememberedRange = 1;
  request_.marking.rangeLow = -10.0f;
  request_.marking.rangeHigh = 90.0f;
  const std::int32_t outside[2] = {0, 0};
  // The seed's 200 lies outside -10 ... 90. That has its own result, -6, and leaves the working
  // mask as it was.
  EXPECT_EQ(s->GrowSignRegion(&request_, outside), -6);
  EXPECT_EQ(Work(), (Picture{"..", ".."}));
  const std::int32_t inside[2] = {1, 1};
  EXPECT_EQ(s->GrowSignRegion(&request_, inside), 0);
  EXPECT_EQ(Work(), (Picture{".1", "11"}));
  EXPECT_FLOAT_EQ(request_.marking.rangeLow, -10.0f);
  EXPECT_FLOAT_EQ(request_.marking.rangeHigh, 90.0f);
}

TEST_F(MarksTest, EmptyRangeGrowsNothing) {
  // A negative half width leaves even the seed out of its own range.
  auto s = Series<std::uint16_t>({{"ax", "aa"}});
  // The bounds cross: 40 + 1 = 41 below and 40 - 1 = 39 above, so no value can lie between them.
  // Growing still reports 0, as an empty area is not an error.
  request_.marking.valueRange = -1;
  const std::int32_t seed[2] = {0, 0};
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(Work(), (Picture{"..", ".."}));
}

TEST_F(MarksTest, LockedAndUnlockedValuesInsideTheArea) {
  auto s = Series<std::uint16_t>({{"aaa", "xxx"}});
  locks_.entries[3].locked = 1;
  request_.marking.value = 2;
  // The whole first row is in range. There the locked 3 is kept, the unlocked 4 is replaced by 2
  // and the unmarked pixel gets 2. The second row is out of range, so its marks stay, locked or
  // not.
  Draw(work_, {"34.", "3.4"});
  const std::int32_t seed[2] = {2, 0};
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(Work(), (Picture{"322", "3.4"}));
}

TEST_F(MarksTest, LockedCurrentValueWritesNothingButRemembersTheRange) {
  auto s = Series<std::uint16_t>({{"bb", "bb"}});
  // Value 1 is the one being drawn here. Locking it stops the writing but not the range step, so
  // 60 still yields 10 ... 110.
  locks_.entries[1].locked = 1;
  const std::int32_t seed[2] = {0, 0};
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(Work(), (Picture{"..", ".."}));
  EXPECT_FLOAT_EQ(request_.marking.rangeLow, 10.0f);
  EXPECT_FLOAT_EQ(request_.marking.rangeHigh, 110.0f);
}

TEST_F(MarksTest, InvertedGrowingMarksEverythingElseWithinLimitAndLocks) {
  auto s = Series<std::uint16_t>({{"aax", "axx", "xxx"}});
  request_.marking.invert = 1;
  locks_.entries[5].locked = 1;
  // The seed's area is (0, 0), (1, 0) and (0, 1), and inversion targets the other six pixels. The
  // limit mask removes two of them in the last row and the locked 5 keeps a third, which leaves
  // three new marks.
  Draw(limit_, {"...", "...", "11."});
  Draw(work_, {"...", "..5", "..."});
  const std::int32_t seed[2] = {0, 0};
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(Work(), (Picture{"..1", ".15", "..1"}));
}

TEST_F(MarksTest, LimitMaskKeepsGrowingOffItsPixels) {
  auto s = Series<std::uint16_t>({{"aaaa", "aaaa"}});
  Draw(limit_, {".1..", ".1.."});
  // The seed is right of the limited column, and the pixels left of it can only be reached by
  // passing through that column. They are marked, so the limit is applied when marks are written
  // and not while the area is being searched.
  const std::int32_t seed[2] = {3, 0};
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(Work(), (Picture{"1.11", "1.11"}))
      << "the limit excludes pixels, it does not cut the area";
}

TEST_F(MarksTest, MasksOfAnotherFrameSizeAreRefused) {
  auto s = Series<std::uint16_t>({{"aa", "aa"}});
  const std::int32_t seed[2] = {0, 0};
  Draw(limit_, {"...", "..."});
  // GrowSignRegion reports 0 even though nothing was written. The refusal shows as -4 only when
  // FillGrownRegion is called directly, so a caller of the former cannot tell the two cases apart
  // by the result.
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(Work(), (Picture{"..", ".."})) << "limit mask of another size";
  ByteBuffer range;
  range.Resize(4);
  // Sets all four pixels as grown, so an accepted call would mark the whole frame and any write
  // despite a refusal would show. It is set again before later calls so that they do not depend on
  // what an earlier one left.
  std::memset(range.data, 255, 4);
  EXPECT_EQ(s->FillGrownRegion(&range, &request_, 4, seed), -4);

  limit_.Free();
  Draw(work_, {"...", "..."});
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  // Read with width 3 and not through Work(), which would cut these six bytes into rows of the
  // series' width 2.
  EXPECT_EQ(Text(work_, 3), (Picture{"...", "..."})) << "working mask of another size";
  std::memset(range.data, 255, 4);
  EXPECT_EQ(s->FillGrownRegion(&range, &request_, 4, seed), -4);

  Draw(work_, {"..", ".."});
  std::memset(range.data, 255, 4);
  EXPECT_EQ(s->FillGrownRegion(&range, &request_, 6, seed), -4) << "frame size not the frame's";
  // The range buffer is not refilled after the refusal above, so the full result also shows that
  // the refused call left it usable.
  EXPECT_EQ(s->FillGrownRegion(&range, &request_, 4, seed), 0);
  EXPECT_EQ(Work(), (Picture{"11", "11"}));
}

TEST_F(MarksTest, GrowingResults) {
  // Walks through the results: -2 for no request, -3 for a frame index outside the series, -5 for
  // no working mask, and -1 for an unknown grow mode, an unusable seed or an unusable frame. Each
  // bad setting is put back before the next, so only one is wrong at a time.
  auto s = Series<std::uint16_t>({{"aa", "aa"}, {"aa", "aa"}});
  const std::int32_t seed[2] = {0, 0};
  EXPECT_EQ(s->GrowSignRegion(nullptr, seed), -2);
  request_.frameIndex = 2;
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), -3);
  request_.frameIndex = -1;
  // Calls the 16-bit routine directly, because it checks the frame index itself and does not rely
  // on GrowSignRegion having done so.
  EXPECT_EQ(s->GrowRegionUnsigned16(&request_, seed), -3);
  request_.frameIndex = 0;
  request_.growMode = 3;
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), -1);
  request_.growMode = 0;

  const std::int32_t outside[][2] = {{-1, 0}, {2, 0}, {0, -1}, {0, 2}};
  for (const auto& point : outside) {
    EXPECT_EQ(s->GrowSignRegion(&request_, point), -1) << point[0] << "," << point[1];
    EXPECT_FLOAT_EQ(request_.marking.rangeHigh, 100.0f)
        << "nothing is remembered from outside the frame";
  }
  EXPECT_EQ(s->GrowSignRegion(&request_, nullptr), -1);
  EXPECT_EQ(Work(), (Picture{"..", ".."}));

  request_.markMask = nullptr;
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), -5);
  request_.markMask = &work_;

  s->GetImage(0)->samplesPerPixel = 3;
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), -1);
  s->GetImage(0)->samplesPerPixel = 1;
  // Unlike three samples per pixel, an unsupported depth is not an error: the result is 0 and no
  // mark is written.
  s->GetImage(0)->bitsAllocated = 32;
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(Work(), (Picture{"..", ".."})) << "other depths do nothing";

  delete s->GetImage(1);
  // The slot must be nulled after the delete, or the series would keep a dangling pointer. An
  // index inside the series whose record is null gives -1, not the -3 of an index outside it.
  s->images[1] = nullptr;
  request_.frameIndex = 1;
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), -1);
}

TEST_F(MarksTest, AllFramesStartAtTheCurrentFrameAndWrap) {
  // Seed values: frame 3 starts the range (40 -> -10 ... 90); frame 0's 200 is outside it.
  auto s = Series<std::uint16_t>({{"xa"}, {"aa"}, {"ca"}, {"aa"}, {"ba"}});
  request_.growMode = 1;
  request_.frameIndex = 3;
  Draw(s->GetImage(0)->markMask, {"2."});
  Draw(s->GetImage(2)->markMask, {".2"});
  const std::int32_t seed[2] = {0, 0};
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  // Each frame is loaded once, from 3 to the end and then from 0 to 2. The last 3 is a reload: the
  // working mask serves every frame in turn and has to end with the current frame's marks.
  EXPECT_EQ(s->loaded, (std::vector<std::int32_t>{3, 4, 0, 1, 2, 3}));
  EXPECT_FLOAT_EQ(request_.marking.rangeLow, -10.0f);
  EXPECT_FLOAT_EQ(request_.marking.rangeHigh, 90.0f);
  // Were the range taken anew from each frame's seed, the 200 here would give 150 ... 250 and the
  // picture "1.". The kept 2 shows that the range of frame 3 is applied to all frames.
  EXPECT_EQ(Stored(*s, 0), (Picture{"2."})) << "seed outside the remembered range: marks kept";
  EXPECT_EQ(Stored(*s, 1), (Picture{"11"}));
  EXPECT_EQ(Stored(*s, 2), (Picture{"11"}));
  EXPECT_EQ(Stored(*s, 3), (Picture{"11"}));
  EXPECT_EQ(Stored(*s, 4), (Picture{"11"}));
  EXPECT_EQ(Work(), (Picture{"11"})) << "the current frame's marks end in the working mask";
}

TEST_F(MarksTest, AllFramesSkipAFrameWithoutMarkBuffer) {
  auto s = Series<std::uint16_t>({{"aa"}, {"aa"}, {"aa"}});
  request_.growMode = 1;
  // Loading a frame without a mark buffer fails and leaves the working mask as it was, still
  // holding frame 0's marks. Growing and storing regardless would carry those into frame 1, so the
  // frame has to be skipped.
  s->GetImage(1)->markMask.Free();
  const std::int32_t seed[2] = {0, 0};
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(s->GetImage(1)->markMask.size, 0) << "frame 0's marks must not be copied into frame 1";
  EXPECT_EQ(Stored(*s, 0), (Picture{"11"}));
  EXPECT_EQ(Stored(*s, 2), (Picture{"11"}));
}

TEST_F(MarksTest, FrameRangeIsClampedToTheSeries) {
  const Picture frame = {"aa"};
  auto s = Series<std::uint16_t>(std::vector<Picture>(10, frame));
  request_.growMode = 2;
  request_.frameIndex = 4;
  // firstFrame and lastFrame count from 1, frameIndex from 0. The limits 0 and 99 become 1 and 10,
  // which are the frames 0 ... 9, and the limited values are written back into the request.
  request_.marking.firstFrame = 0;
  request_.marking.lastFrame = 99;
  const std::int32_t seed[2] = {0, 0};
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(request_.marking.firstFrame, 1);
  EXPECT_EQ(request_.marking.lastFrame, 10);
  EXPECT_EQ(s->loaded, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4}));
  for (std::int32_t f = 0; f < 10; ++f) EXPECT_EQ(Stored(*s, f), (Picture{"11"})) << f;
}

TEST_F(MarksTest, FrameRangeProcessesOnlyItsFrames) {
  // The first frame of the range (frame 2, value 85) starts the range 35 ... 135.
  auto s = Series<std::uint16_t>({{"x"}, {"a"}, {"c"}, {"b"}, {"a"}, {"b"}});
  request_.growMode = 2;
  // Counted from 1, 3 ... 5 are the frames 2, 3 and 4. Frame 0 is loaded once more at the end
  // because it is the current one, although it lies outside the range.
  request_.marking.firstFrame = 3;
  request_.marking.lastFrame = 5;
  const std::int32_t seed[2] = {0, 0};
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(s->loaded, (std::vector<std::int32_t>{2, 3, 4, 0}));
  EXPECT_FLOAT_EQ(request_.marking.rangeLow, 35.0f);
  const char* expected[] = {".", ".", "1", "1", "1", "."};
  // Frames 1 and 5 hold 40 and 60, which fit 35 ... 135, so only the frame limits keep them
  // unmarked.
  for (std::int32_t f = 0; f < 6; ++f) EXPECT_EQ(Stored(*s, f), (Picture{expected[f]})) << f;

  // The record keeps growing over calls, so it is emptied to see the second call alone.
  s->loaded.clear();
  request_.marking.firstFrame = 5;
  request_.marking.lastFrame = 2;
  EXPECT_EQ(s->GrowSignRegion(&request_, seed), 0);
  EXPECT_EQ(s->loaded, (std::vector<std::int32_t>{0})) << "last before first: only the final load";
}

// A viewer fills the request from its state and takes back what growing changed; between the
// two the operations see only the request.
TEST_F(MarksTest, FilledRequestCarriesTheViewerStateAndKeepsTheGrownRange) {
  auto s = Series<std::uint16_t>({{"aab", "xab"}, {"aab", "xxb"}, {"bbb", "bbb"}});
  CurrentMarkValue = 3;
  Settings().SignValueRange = 15;  // seed 40: 25 ... 55, the 'a' pixels only
  Settings().SignColors.entries[2].locked = 1;
  Draw(LimitMask, {"...", ".1."});
  // Each setting shows in the result: the seed's area is (0, 0), (1, 0) and (1, 1), the locked 2
  // keeps the second pixel and the limit mask the third, so one pixel gets the value 3.
  Draw(work_, {".2.", "..."});
  FrameRenderRequest req;
  req.markMask = &work_;
  req.frameCount = 3;
  FillDisplayParameters(req);
  // What the globals say after the fill no longer matters.
  CurrentMarkValue = 9;
  Settings().SignValueRange = 500;
  const std::int32_t seed[2] = {0, 0};
  ASSERT_EQ(s->GrowSignRegion(&req, seed), 0);
  EXPECT_EQ(Work(), (Picture{"32.", "..."}));
  // Growing writes the new range into the request only. The viewer's globals change when
  // KeepMarkEditing copies it back, so without that call the next fill would bring the old range.
  EXPECT_FLOAT_EQ(GrowRangeLow, 0.0f);
  KeepMarkEditing(req.marking);
  EXPECT_FLOAT_EQ(GrowRangeLow, 25.0f);
  EXPECT_FLOAT_EQ(GrowRangeHigh, 55.0f);

  // The fixed range is the threshold the viewer shows.
  CurrentMarkValue = 4;
  ThresholdLow = 50.0f;
  ThresholdHigh = 70.0f;
  FillDisplayParameters(req);
  req.useFixedRange = 1;
  ASSERT_EQ(s->GrowSignRegion(&req, seed), 0);
  EXPECT_EQ(Work(), (Picture{"324", "..4"}));

  // Range growing limits the frame range, and the viewer keeps the limited one.
  req.useFixedRange = 0;
  // Has to be set before the next fill, as the 500 from above is still in the settings. With it
  // the range would take in every value of the frames.
  Settings().SignValueRange = 15;
  GrowFrameFirst = 0;
  GrowFrameLast = 9;
  FillDisplayParameters(req);
  req.growMode = 2;
  ASSERT_EQ(s->GrowSignRegion(&req, seed), 0);
  KeepMarkEditing(req.marking);
  EXPECT_EQ(GrowFrameFirst, 1);
  EXPECT_EQ(GrowFrameLast, 3);
  EXPECT_FLOAT_EQ(GrowRangeLow, 25.0f) << "the first frame of the range started it";
  // Frame 1 starts with 40, inside 25 ... 55, and gets the value 4 on its two connected 'a'
  // pixels.
  EXPECT_EQ(Stored(*s, 1), (Picture{"44.", "..."}));
}

TEST_F(MarksTest, StoreAndLoadCopyTheWorkingMask) {
  auto s = Series<std::uint16_t>({{"aa", "aa"}, {"aa", "aa"}});
  Draw(work_, {"1.", ".7"});
  request_.frameIndex = 1;
  EXPECT_EQ(s->StoreSign(&request_), 0);
  EXPECT_EQ(Stored(*s, 1), (Picture{"1.", ".7"}));
  // Frame 0 has no marks, so loading it must empty the working mask. This makes sure that the next
  // load of frame 1 really brings the marks back from the record.
  request_.frameIndex = 0;
  EXPECT_EQ(s->LoadSign(&request_), 0);
  EXPECT_EQ(Work(), (Picture{"..", ".."}));
  request_.frameIndex = 1;
  EXPECT_EQ(s->LoadSign(&request_), 0);
  EXPECT_EQ(Work(), (Picture{"1.", ".7"}));

  EXPECT_EQ(s->StoreSign(nullptr), -2);
  EXPECT_EQ(s->LoadSign(nullptr), -2);
  request_.frameIndex = 2;
  EXPECT_EQ(s->StoreSign(&request_), -3);
  EXPECT_EQ(s->LoadSign(&request_), -3);
  request_.frameIndex = 0;
  request_.markMask = nullptr;
  EXPECT_EQ(s->StoreSign(&request_), -5);
  EXPECT_EQ(s->LoadSign(&request_), -5);
  request_.markMask = &work_;

  Draw(work_, {"123"});
  EXPECT_EQ(s->StoreSign(&request_), -4) << "a mask of another size is never stored";
  EXPECT_EQ(Stored(*s, 0), (Picture{"..", ".."}));
  // With no stored buffer there is nothing to copy, so the load gives -4 and the working mask
  // keeps its old marks and size.
  s->GetImage(0)->markMask.Free();
  EXPECT_EQ(s->LoadSign(&request_), -4);
  EXPECT_EQ(Text(work_, 3), (Picture{"123"}));
}

TEST_F(MarksTest, MergeCopiesStoredMarks) {
  auto s = Series<std::uint16_t>({{"aaaa"}});
  locks_.entries[9].locked = 1;
  request_.marking.value = 2;
  // With 0 as the second argument only the first stored 2 gets through: the stored 0 and 3 are not
  // the current value, and the last 2 meets the locked 9. With 1 the 0 and the 3 are copied as
  // well, so a stored 0 erases the working 4.
  Draw(s->GetImage(0)->markMask, {"2.32"});
  Draw(work_, {"1449"});
  EXPECT_EQ(s->MergeSign(&request_, 0), 0);
  EXPECT_EQ(Work(), (Picture{"2449"})) << "only stored current values, locked 9 kept";
  Draw(work_, {"1449"});
  EXPECT_EQ(s->MergeSign(&request_, 1), 0);
  EXPECT_EQ(Work(), (Picture{"2.39"})) << "every stored value, 0 included";

  Draw(work_, {"1"});
  EXPECT_EQ(s->MergeSign(&request_, 0), 0);
  // The third pixel stays unmarked because its stored 3 is not the current value, which shows that
  // the added bytes start at 0.
  EXPECT_EQ(Work(), (Picture{"2..2"})) << "a short working mask grows with unmarked bytes";

  s->GetImage(0)->markMask.size = 0;
  EXPECT_EQ(s->MergeSign(&request_, 1), -4);
  s->GetImage(0)->markMask.Free();
  EXPECT_EQ(s->MergeSign(&request_, 1), -4);
  EXPECT_EQ(s->MergeSign(nullptr, 1), -2);
}

TEST_F(MarksTest, ClearSignsAndClearSignValue) {
  auto s = Series<std::uint16_t>({{"aa"}, {"aa"}, {"aa"}});
  Draw(s->GetImage(0)->markMask, {"23"});
  Draw(s->GetImage(1)->markMask, {"32"});
  // A frame without a buffer must be passed over by both calls. The last check shows that clearing
  // does not allocate one either.
  s->GetImage(2)->markMask.Free();
  locks_.entries[3].locked = 1;
  s->ClearSignValue(3);
  EXPECT_EQ(Stored(*s, 0), (Picture{"2."})) << "locked or not";
  EXPECT_EQ(Stored(*s, 1), (Picture{".2"}));
  s->ClearSigns();
  EXPECT_EQ(Stored(*s, 0), (Picture{".."}));
  EXPECT_EQ(Stored(*s, 1), (Picture{".."}));
  EXPECT_EQ(s->GetImage(2)->markMask.data, nullptr);
}

TEST_F(MarksTest, ShowUsedSignValuesListsCurrentAndAllValues) {
  auto s = Series<std::uint16_t>({{"aaa"}, {"aaa"}});
  std::vector<std::string> shown;
  // The callback is global but captures a local vector by reference. TearDown sets it back to
  // null, so no later test can call into a vector that is gone.
  ShowMarkMessage = [&shown](const std::string& first, const std::string& second) {
    shown = {first, second};
  };
  Draw(work_, {"727"});
  Draw(s->GetImage(1)->markMask, {".5."});
  s->ShowUsedSignValues(&request_);
  // Values are listed once each, in rising order, with a comma after each. The second line joins
  // the stored marks of the frames with the working mask: 2 and 7 have not been stored anywhere,
  // yet they appear.
  EXPECT_EQ(shown, (std::vector<std::string>{"当前：2,7,", "所有：2,5,7,"}));

  shown.clear();
  request_.markMask = nullptr;
  s->ShowUsedSignValues(&request_);
  EXPECT_EQ(shown, (std::vector<std::string>{"当前：", "所有：5,"}));

  // Must be emptied here, since the final check takes an empty vector as proof that the callback
  // was not called.
  shown.clear();
  request_.frameIndex = 2;
  s->ShowUsedSignValues(&request_);
  s->ShowUsedSignValues(nullptr);
  EXPECT_TRUE(shown.empty());
}

TEST_F(MarksTest, SetSignPixelWritesInsideSixteenBitFrames) {
  auto s = Series<std::uint16_t>({{"aaa", "aaa"}});
  const std::int32_t point[2] = {2, 1};
  // The result is -1 whether or not a mark was written, so the stored marks have to be checked to
  // tell the cases apart. Point (2, 1) is byte 1 * 3 + 2 = 5.
  EXPECT_EQ(s->SetSignPixel(point, &request_, 6), -1);
  EXPECT_EQ(Stored(*s, 0), (Picture{"...", "..6"}));
  // Column and row are checked separately. For (3, 0) the byte index would be 3, inside the
  // buffer, and the mark would land at the start of the next row.
  const std::int32_t outside[][2] = {{3, 0}, {0, 2}, {-1, 0}};
  for (const auto& p : outside) EXPECT_EQ(s->SetSignPixel(p, &request_, 4), -1);
  EXPECT_EQ(Stored(*s, 0), (Picture{"...", "..6"}));
  EXPECT_EQ(s->SetSignPixel(point, nullptr, 4), -2);
  request_.frameIndex = 1;
  EXPECT_EQ(s->SetSignPixel(point, &request_, 4), -3);

  auto gray = Series<std::uint8_t>({{"aaa", "aaa"}});
  // The index is checked before the depth: frame 1 does not exist here and gives -3, while the
  // existing 8-bit frame gives -1 and stays unmarked.
  EXPECT_EQ(gray->SetSignPixel(point, &request_, 6), -3);
  request_.frameIndex = 0;
  EXPECT_EQ(gray->SetSignPixel(point, &request_, 6), -1);
  EXPECT_EQ(Stored(*gray, 0), (Picture{"...", "..."})) << "only 16-bit frames";
}

}  // namespace
}  // namespace vx

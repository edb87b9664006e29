// Region marks of a series: the per-frame mark buffers, the working mask exchange and region
// growing.
#include "workbench/series/marks.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

#include "shared/mask_fill.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/frame_render.h"
#include "workbench/series/settings.h"

namespace vx {

// Turns a seed point into marked pixels and moves marks between two places: the working mask a
// request points at and the stored mask in each frame's record. GrowSignRegion picks the sample
// type, GrowRegion classifies pixels by rescaled value in the series' shared workMask, and
// FillGrownRegion reduces that to the grown area and writes it into the working mask only. Nothing
// reaches a frame's record until StoreSign runs, and LoadSign replaces the working mask, so
// unsaved marks must be stored before another frame is loaded. The FileEntity operations hold the
// series lock and call each other while holding it, so the lock must be re-entrant.
std::uint8_t CurrentMarkValue = 1;
float GrowRangeLow = 0.0f;
float GrowRangeHigh = 100.0f;
std::int32_t GrowFrameFirst = 1;
std::int32_t GrowFrameLast = 1;
std::int32_t GrowInvert = 0;
ByteBuffer LimitMask;
std::function<void(const std::string&, const std::string&)> ShowMarkMessage;

MarkEditing CurrentMarkEditing() {
  const WorkbenchSettings& s = Settings();
  MarkEditing m;
  m.value = CurrentMarkValue;
  m.locks = &s.SignColors;
  m.valueRange = s.SignValueRange;
  m.rangeLow = GrowRangeLow;
  m.rangeHigh = GrowRangeHigh;
  m.firstFrame = GrowFrameFirst;
  m.lastFrame = GrowFrameLast;
  m.invert = GrowInvert;
  m.limitMask = &LimitMask;
  return m;
}

// Only these four fields come back because growing changes no others; value, locks, invert and
// limit mask are plain inputs to it.
void KeepMarkEditing(const MarkEditing& marking) {
  GrowRangeLow = marking.rangeLow;
  GrowRangeHigh = marking.rangeHigh;
  GrowFrameFirst = marking.firstFrame;
  GrowFrameLast = marking.lastFrame;
}

namespace {

// States of a byte in the range buffer: 0 is out of range, kInRange is a candidate not yet
// reached, kGrown belongs to the region. FillGrownRegion leaves only 0 and kGrown behind.
constexpr std::uint8_t kInRange = 128;
constexpr std::uint8_t kGrown = 255;

// Copy of the lock flags, so the pixel loops need no null test; without a table nothing is locked.
// Mask bytes index it unchecked, so kCount has to cover every byte value.
struct LockedValues {
  bool locked[SignColorTable::kCount] = {};
  explicit LockedValues(const SignColorTable* table) {
    if (table == nullptr) return;
    for (int v = 0; v < SignColorTable::kCount; ++v) locked[v] = table->entries[v].locked != 0;
  }
  bool operator[](std::uint8_t v) const { return locked[v]; }
};

// The usual checks of the mark operations; unlike the renderers' they need no pixels.
int CheckMarkRecord(FileEntity& series, const FrameRenderRequest* request,
                    SeriesImageRecord*& record) {
  // Cleared first, so a caller never sees an old pointer after a failure: -2 is a null request, -3
  // a frame index out of range, -1 a missing record.
  record = nullptr;
  if (request == nullptr) return -2;
  if (request->frameIndex < 0 || request->frameIndex >= series.images.count) return -3;
  record = series.GetImage(request->frameIndex);
  return record != nullptr ? 0 : -1;
}

// Pixels of the record's frame, or -1 when its size is unknown.
std::int64_t FrameCells(const SeriesImageRecord& record) {
  if (record.columns <= 0 || record.rows <= 0) return -1;
  // Widened before multiplying, so large dimensions cannot overflow 32 bits.
  return static_cast<std::int64_t>(record.columns) * record.rows;
}

bool FitsFrame(const ByteBuffer& mask, std::int64_t cells) {
  return mask.data != nullptr && mask.size == cells;
}

// seed[0] is the column and seed[1] the row, both counted from 0; a null seed counts as outside.
bool SeedInside(const std::int32_t* seed, std::int32_t columns, std::int32_t rows) {
  return seed != nullptr && seed[0] >= 0 && seed[1] >= 0 && seed[0] < columns && seed[1] < rows;
}

// One-frame growing; T is the stored sample type.
template <class T>
std::int32_t GrowRegion(FileEntity& series, FrameRenderRequest* request, const std::int32_t* seed) {
  const SeriesLock hold = series.Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = render_detail::CheckRecord(series, request, record); rc != 0) return rc;
  const std::int32_t columns = record->columns;
  const std::int32_t rows = record->rows;
  const std::uint8_t* frame =
      render_detail::LoadWorkFrame(series, *record, columns, rows, sizeof(T));
  if (frame == nullptr) return -1;
  if (request->markMask == nullptr) return -5;
  if (!SeedInside(seed, columns, rows)) return -1;

  const float slope = series.rescaleSlope;
  const float intercept = series.rescaleIntercept;
  // Converts a stored sample to the units the range is given in. With slope 1 and intercept -1024,
  // a stored 1100 becomes 76.
  auto rescaled = [&](std::size_t i) {
    return static_cast<float>(render_detail::ReadSample<T>(frame, i)) * slope + intercept;
  };
  MarkEditing& marking = request->marking;
  float lo = request->display.thresholdLow;
  float hi = request->display.thresholdHigh;
  // With useFixedRange 1 the display thresholds stand and the seed's value plays no part.
  // Otherwise the range is either the remembered one or a new one centred on the seed.
  if (request->useFixedRange != 1) {
    // Row-major index: seed (3, 2) in a frame 10 columns wide is 2 * 10 + 3 = 23. The cast keeps
    // the product in size_t.
    const float r = rescaled(static_cast<std::size_t>(seed[1]) * columns + seed[0]);
    if (request->useRememberedRange == 1) {
      lo = marking.rangeLow;
      hi = marking.rangeHigh;
      // A remembered range that does not contain the seed's value would give the fill nothing to
      // start from, so the growing stops before any mask is touched.
      if (r < lo || r > hi) return -6;
    } else {
      // A seed value of 76 with valueRange 50 gives 26 to 126. Writing both ends into the request
      // lets later frames reuse them and KeepMarkEditing hand them to the viewer.
      const auto half = static_cast<float>(marking.valueRange);
      lo = r - half;
      hi = r + half;
      marking.rangeLow = lo;
      marking.rangeHigh = hi;
    }
  }

  const std::int32_t cells = columns * rows;  // LoadWorkFrame made sure it fits
  // The buffer belongs to the series and is reused by each growing, which is safe only under the
  // lock. The loop below writes every byte, so no earlier result survives.
  ByteBuffer& range = series.workMask;
  range.size = 0;
  range.Resize(cells);
  for (std::int32_t i = 0; i < cells; ++i) {
    const float v = rescaled(static_cast<std::size_t>(i));
    // Both ends are inclusive; a range with lo above hi selects no pixel.
    range.data[i] = lo <= v && v <= hi ? kInRange : 0;
  }
  series.FillGrownRegion(&range, request, cells, seed);
  return 0;
}

}  // namespace

std::int32_t FileEntity::GrowRegionSigned16(FrameRenderRequest* request, const std::int32_t* seed) {
  return GrowRegion<std::int16_t>(*this, request, seed);
}

std::int32_t FileEntity::GrowRegionUnsigned16(FrameRenderRequest* request,
                                              const std::int32_t* seed) {
  return GrowRegion<std::uint16_t>(*this, request, seed);
}

std::int32_t FileEntity::GrowRegionGray8(FrameRenderRequest* request, const std::int32_t* seed) {
  return GrowRegion<std::uint8_t>(*this, request, seed);
}

std::int32_t FileEntity::FillGrownRegion(ByteBuffer* rangeBuffer, FrameRenderRequest* request,
                                         std::int32_t frameSize, const std::int32_t* seed) {
  const SeriesLock hold = Lock();
  SeriesImageRecord* record = nullptr;
  if (CheckMarkRecord(*this, request, record) != 0) return -4;
  if (rangeBuffer == nullptr || rangeBuffer->data == nullptr || rangeBuffer->size < frameSize ||
      FrameCells(*record) != frameSize)
    return -4;
  std::uint8_t* range = rangeBuffer->data;
  const std::int32_t columns = record->columns;
  const std::int32_t rows = record->rows;

  // A fixed range takes all in-range pixels, connected or not. Otherwise only pixels the flood
  // fill reaches from the seed become kGrown.
  if (request->useFixedRange != 0) {
    for (std::int32_t i = 0; i < frameSize; ++i)
      if (range[i] == kInRange) range[i] = kGrown;
  } else if (SeedInside(seed, columns, rows) &&
             range[static_cast<std::size_t>(seed[1]) * columns + seed[0]] == kInRange) {
    // A seed outside its own range (an empty range) must not flood the out-of-range area.
    MaskFloodFill fill;
    fill.width = columns;
    fill.height = rows;
    fill.data = range;
    fill.fillValue = kGrown;
    fill.Fill(seed[0], seed[1]);
  }
  // Drops candidates the fill did not reach, leaving a clean two-state mask for the inversion and
  // the write below.
  for (std::int32_t i = 0; i < frameSize; ++i)
    if (range[i] != kGrown) range[i] = 0;
  const MarkEditing& marking = request->marking;
  // Inversion comes before the limit mask and locks are applied, so those still protect pixels
  // outside the grown area. If nothing was grown, the inverted region is the whole frame.
  if (marking.invert != 0)
    for (std::int32_t i = 0; i < frameSize; ++i) range[i] = range[i] == kGrown ? 0 : kGrown;

  ByteBuffer* work = request->markMask;
  if (work == nullptr || !FitsFrame(*work, frameSize)) return -4;
  const ByteBuffer* limit = marking.limitMask;
  const bool limited = limit != nullptr && limit->data != nullptr && limit->size != 0;
  if (limited && limit->size != frameSize) return -4;
  const LockedValues locked(marking.locks);
  const std::uint8_t value = marking.value;
  // A locked value may not gain pixels either; this counts as success with nothing written.
  if (locked[value]) return 0;
  std::uint8_t* marks = work->data;
  for (std::int32_t i = 0; i < frameSize; ++i) {
    if (range[i] != kGrown || (limited && limit->data[i] != 0)) continue;
    // Unmarked pixels can be written whatever the lock of entry 0 says. With value 5 and 3 locked,
    // marks 0, 2, 3 become 5, 5, 3.
    if (marks[i] == 0 || !locked[marks[i]]) marks[i] = value;
  }
  return 0;
}

std::int32_t FileEntity::GrowSignRegion(FrameRenderRequest* request, const std::int32_t* seed) {
  const SeriesLock hold = Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = CheckMarkRecord(*this, request, record); rc != 0) return rc;

  if (request->growMode == 0) {
    if (record->samplesPerPixel != 1) return -1;
    // The same 16 bits mean different values by type: 0xFFFF is -1 signed and 65535 unsigned, so
    // the wrong choice would shift the range test.
    if (record->bitsAllocated == 16)
      return record->pixelRepresentation != 0 ? GrowRegionSigned16(request, seed)
                                              : GrowRegionUnsigned16(request, seed);
    if (record->bitsAllocated == 8) return GrowRegionGray8(request, seed);
    return 0;
  }
  if (request->growMode != 1 && request->growMode != 2) return -1;

  // frameIndex and useRememberedRange are set for each frame below.
  FrameRenderRequest local = *request;
  // Mode 0 makes the nested GrowSignRegion call handle a single frame instead of looping again.
  // The copy still points at the caller's working mask, which therefore carries each frame's marks
  // in turn.
  local.growMode = 0;
  auto growFrame = [&](std::int32_t frame, bool startsRange) {
    local.frameIndex = frame;
    // The first frame derives the range from its seed pixel and the others reuse it, so one range
    // applies throughout.
    local.useRememberedRange = startsRange ? 0 : 1;
    // A frame whose marks cannot be loaded is skipped, or the previous frame's marks would be
    // stored into it.
    if (LoadSign(&local) != 0) return;
    // A refused frame, such as one whose seed value is out of range, does not stop the run; its
    // marks are stored back as they were loaded.
    GrowSignRegion(&local, seed);
    StoreSign(&local);
  };

  const std::int32_t frames = request->frameCount;
  MarkEditing& marking = request->marking;
  if (request->growMode == 1) {
    // Starts at the current frame and wraps round: frame index 3 of 5 visits 3, 4, 0, 1, 2.
    for (std::int32_t j = 0; j < frames; ++j) growFrame((request->frameIndex + j) % frames, j == 0);
  } else {
    // The limits are 1-based and written to the caller's request. For 5 frames, 0 to 9 becomes 1
    // to 5 and visits indexes 0 to 4; a first frame beyond the last visits none.
    if (marking.lastFrame > frames) marking.lastFrame = frames;
    if (marking.firstFrame < 1) marking.firstFrame = 1;
    for (std::int32_t k = marking.firstFrame - 1; k <= marking.lastFrame - 1; ++k)
      growFrame(k, k == marking.firstFrame - 1);
  }
  // The range the frames were grown with is remembered as one growing's would be.
  marking.rangeLow = local.marking.rangeLow;
  marking.rangeHigh = local.marking.rangeHigh;
  // The working mask still holds the last visited frame's marks, so the requested frame's marks
  // are loaded again.
  LoadSign(request);
  return 0;
}

std::int32_t FileEntity::SetSignPixel(const std::int32_t* point, FrameRenderRequest* request,
                                      std::uint8_t value) {
  const SeriesLock hold = Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = CheckMarkRecord(*this, request, record); rc != 0) return rc;
  // Writes straight to the frame's stored marks without consulting locks; a working mask loaded
  // earlier does not show the change until LoadSign runs.
  if (record->samplesPerPixel == 1 && record->bitsAllocated == 16 &&
      SeedInside(point, record->columns, record->rows) &&
      FitsFrame(record->markMask, FrameCells(*record)))
    record->markMask.data[static_cast<std::size_t>(point[1]) * record->columns + point[0]] = value;
  return -1;
}

std::int32_t FileEntity::StoreSign(FrameRenderRequest* request) {
  const SeriesLock hold = Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = CheckMarkRecord(*this, request, record); rc != 0) return rc;
  if (request->markMask == nullptr) return -5;
  if (!FitsFrame(*request->markMask, FrameCells(*record))) return -4;
  record->markMask.CopyFrom(*request->markMask);
  return 0;
}

std::int32_t FileEntity::LoadSign(FrameRenderRequest* request) {
  const SeriesLock hold = Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = CheckMarkRecord(*this, request, record); rc != 0) return rc;
  if (request->markMask == nullptr) return -5;
  // Refusing before the copy leaves the working mask as it was, so a caller must check the result
  // before treating it as this frame's marks.
  if (!FitsFrame(record->markMask, FrameCells(*record))) return -4;
  request->markMask->CopyFrom(record->markMask);
  return 0;
}

std::int32_t FileEntity::MergeSign(FrameRenderRequest* request, std::int32_t all) {
  const SeriesLock hold = Lock();
  SeriesImageRecord* record = nullptr;
  if (int rc = CheckMarkRecord(*this, request, record); rc != 0) return rc;
  ByteBuffer* work = request->markMask;
  if (work == nullptr) return -5;
  const ByteBuffer& stored = record->markMask;
  if (stored.data == nullptr || stored.size == 0 || !FitsFrame(stored, FrameCells(*record)))
    return -4;
  // Read before Resize changes the size. With 6 bytes kept and 10 stored, bytes 6 to 9 are zeroed
  // below.
  const std::int32_t kept = work->data != nullptr ? work->size : 0;
  work->Resize(stored.size);
  // Bytes the working mask gains are unmarked, never left over from an earlier use.
  if (kept < stored.size)
    std::memset(work->data + kept, 0, static_cast<std::size_t>(stored.size - kept));
  const LockedValues locked(request->marking.locks);
  const std::uint8_t current = request->marking.value;
  for (std::int32_t i = 0; i < stored.size; ++i) {
    if (locked[work->data[i]]) continue;
    const std::uint8_t v = stored.data[i];
    // With all set, stored zeros are copied too and erase unlocked working marks. Without it only
    // pixels stored with the current value are taken: a working 2 over a stored 0 stays 2.
    if (all != 0 || v == current) work->data[i] = v;
  }
  return 0;
}

// Zeroes the stored marks of every frame, locked values included, and keeps the buffers at their
// size. A request's working mask is not touched.
void FileEntity::ClearSigns() {
  const SeriesLock hold = Lock();
  for (SeriesImageRecord* record : images) {
    if (record == nullptr || record->markMask.data == nullptr || record->markMask.size <= 0)
      continue;
    std::memset(record->markMask.data, 0, static_cast<std::size_t>(record->markMask.size));
  }
}

// Also ignores locks and leaves working masks alone, so storing an older working mask would bring
// the value back.
void FileEntity::ClearSignValue(std::uint8_t value) {
  const SeriesLock hold = Lock();
  for (SeriesImageRecord* record : images) {
    if (record == nullptr || record->markMask.data == nullptr) continue;
    for (std::int32_t i = 0; i < record->markMask.size; ++i)
      if (record->markMask.data[i] == value) record->markMask.data[i] = 0;
  }
}

void FileEntity::ShowUsedSignValues(FrameRenderRequest* request) {
  std::string current = "当前：";
  std::string all = "所有：";
  {
    const SeriesLock hold = Lock();
    if (request == nullptr || request->frameIndex < 0 || request->frameIndex >= images.count)
      return;
    std::int64_t inCurrent[256] = {};
    std::int64_t inAll[256] = {};
    // The working mask counts towards both lists, so values not yet stored appear under the series
    // total as well.
    const ByteBuffer* work = request->markMask;
    if (work != nullptr && work->data != nullptr) {
      for (std::int32_t i = 0; i < work->size; ++i) {
        ++inCurrent[work->data[i]];
        ++inAll[work->data[i]];
      }
    }
    for (std::int32_t f = 0; f < images.count; ++f) {
      const SeriesImageRecord* record = GetImage(f);
      if (record == nullptr) return;
      if (record->markMask.data == nullptr) continue;
      for (std::int32_t i = 0; i < record->markMask.size; ++i) ++inAll[record->markMask.data[i]];
    }
    // Starts at 1 because 0 means unmarked. Each value is followed by a comma, so marks 1 and 3
    // read "1,3,".
    for (int v = 1; v < 256; ++v) {
      if (inCurrent[v] != 0) current += std::to_string(v) + ",";
      if (inAll[v] != 0) all += std::to_string(v) + ",";
    }
  }
  // Shown without the lock: the dialog runs its own message loop.
  if (ShowMarkMessage) ShowMarkMessage(current, all);
}

}  // namespace vx

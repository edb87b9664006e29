/*
 * Edits the region marks of one frame in place, one byte per pixel with 0 for unmarked, and stores
 * the mark colours in an ini-style file. MarkFrame::Of checks the buffers and bundles pixels,
 * limit and locks; the editing functions test Usable() before they touch a pixel. The brushes
 * share ForBrush, the region edits ask RegionTest::Contains about a pixel, and EraseConnected,
 * Dilate and Shrink work out their result in a scratch buffer before writing it back.
 * LimitToRegion produces the limit bytes that the other edits obey. WriteMarkInfo and ReadMarkInfo
 * agree on section, keys and field order, so they must change together.
 */
#include "workbench/viewer2d/mark_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/profile.h"
#include "platform/text.h"
#include "shared/mask_fill.h"
#include "shared/matrix4.h"
#include "shared/utility.h"
#include "workbench/series/dicom_attribute_record.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"

namespace vx {

namespace {

// Protected treats a limit byte other than 0 as blocked.
constexpr std::uint8_t kLimitOutside = 128;
constexpr int kShownColours = 20;
// Dilation and shrinking act on the values the panel lists.
constexpr std::uint8_t kLastListedValue = 20;

std::size_t Cells(std::int32_t width, std::int32_t height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

MarkFrame MarkFrame::Of(ByteBuffer* marks, std::int32_t width, std::int32_t height,
                        const ByteBuffer* limit, const SignColorTable* locks) {
  MarkFrame frame;
  if (width <= 0 || height <= 0) return frame;
  // The product is taken in 64 bits: 65536 x 65536 would not fit in 32 bits and could slip past
  // the size checks.
  const std::int64_t cells = static_cast<std::int64_t>(width) * height;
  if (marks == nullptr || marks->data == nullptr || marks->size < cells) return frame;
  frame.marks = marks->data;
  frame.width = width;
  frame.height = height;
  // A limit too small for the frame is left out, and marking is then unrestricted, rather than
  // read past its end.
  if (limit != nullptr && limit->data != nullptr && limit->size >= cells) frame.limit = limit->data;
  frame.locks = locks;
  return frame;
}

bool MarkFrame::Protected(std::int32_t x, std::int32_t y) const {
  // A pixel outside the frame counts as not protected. BrushPaintLine relies on this to let a
  // brush centred off the picture still reach its edge, so code that goes on to access the pixel
  // must check Inside itself.
  if (limit == nullptr || !Inside(x, y)) return false;
  return limit[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x)] != 0;
}

bool MarkFrame::Locked(std::uint8_t value) const {
  return locks != nullptr && locks->entries[value].locked == 1;
}

// Takes the image pixel through the view matrix to the nearest mask cell. Adding 0.5 before the
// cast rounds: a view x of 10.6 with origin 4 gives 7.1 and cell 7, while 10.4 gives 6.9 and cell
// 6. The negated comparisons also turn away NaN. Rows are stride bytes apart, which may differ
// from width.
bool RegionTest::Contains(std::int32_t column, std::int32_t row) const {
  if (mask == nullptr) return false;
  const float p[3] = {static_cast<float>(column), static_cast<float>(row), 0.0f};
  float v[3];
  TransformPoint3(v, p, viewMatrix);
  const float fx = v[0] - origin[0] + 0.5f;
  const float fy = v[1] - origin[1] + 0.5f;
  // Cast only values that fit: a far point must not wrap into the mask.
  if (!(fx >= 0.0f) || !(fy >= 0.0f) || fx >= static_cast<float>(width) ||
      fy >= static_cast<float>(height))
    return false;
  const auto mx = static_cast<std::int32_t>(fx);
  const auto my = static_cast<std::int32_t>(fy);
  return mask[static_cast<std::size_t>(my) * static_cast<std::size_t>(stride) +
              static_cast<std::size_t>(mx)] != 255;
}

namespace {

// Calls action on each unprotected pixel of a square around (x, y), clamped to the frame. Half the
// size is cut to a whole number, so sizes 4 and 5 both give half 2 and a 5 x 5 square, and size 1
// or less gives one pixel. The sums are 64-bit so that a far position cannot overflow, and a
// square wholly off the frame leaves an empty range.
template <class Action>
void ForBrush(const MarkFrame& frame, std::int32_t x, std::int32_t y, std::int32_t pixelSize,
              Action action) {
  if (!frame.Usable()) return;
  const std::int32_t half = std::max(0, static_cast<std::int32_t>(pixelSize * 0.5f));
  const std::int64_t top = std::max<std::int64_t>(0, std::int64_t{y} - half);
  const std::int64_t bottom = std::min<std::int64_t>(frame.height - 1, std::int64_t{y} + half);
  const std::int64_t left = std::max<std::int64_t>(0, std::int64_t{x} - half);
  const std::int64_t right = std::min<std::int64_t>(frame.width - 1, std::int64_t{x} + half);
  for (std::int64_t r = top; r <= bottom; ++r)
    for (std::int64_t c = left; c <= right; ++c) {
      const auto cc = static_cast<std::int32_t>(c), rr = static_cast<std::int32_t>(r);
      if (!frame.Protected(cc, rr)) action(frame.At(cc, rr));
    }
}

}  // namespace

void BrushErase(const MarkFrame& frame, std::int32_t x, std::int32_t y, std::int32_t pixelSize) {
  ForBrush(frame, x, y, pixelSize, [&frame](std::uint8_t& m) {
    if (!frame.Locked(m)) m = 0;
  });
}

void BrushPaint(const MarkFrame& frame, std::int32_t x, std::int32_t y, std::int32_t pixelSize,
                std::uint8_t value) {
  ForBrush(frame, x, y, pixelSize, [&frame, value](std::uint8_t& m) {
    // Unmarked pixels are painted whatever the lock of entry 0 says. The lock of the new value is
    // not looked at here; BrushPaintLine tests it before its walk.
    if (m == 0 || !frame.Locked(m)) m = value;
  });
}

void BrushPaintLine(const MarkFrame& frame, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                    std::int32_t y1, std::int32_t pixelSize, std::uint8_t value) {
  if (!frame.Usable() || frame.Locked(value)) return;
  const std::int64_t dx = std::int64_t{x1} - x0, dy = std::int64_t{y1} - y0;
  const std::int64_t steps = std::max(std::abs(dx), std::abs(dy));
  // Only the stretch whose brush can reach the frame is walked: a pointer far outside a zoomed-out
  // picture must not cost a step per pixel of the way.
  const double half = std::max(0, static_cast<std::int32_t>(pixelSize * 0.5f));
  double t0 = 0.0, t1 = 1.0;
  // Narrows the stretch t0..t1 of the line to where p * t <= q holds, one call for each side of
  // the frame widened by the brush. With p = 0 the line runs parallel to that side and is wholly
  // in or out. For a frame 100 wide, half 0 and a level line from x = 0 to 1000, the right side
  // gives t1 = 100 / 1000 = 0.1, so the walk ends at step 100 of 1000.
  auto clip = [&t0, &t1](double p, double q) {
    if (p == 0.0) return q >= 0.0;
    const double t = q / p;
    if (p < 0.0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    return t0 <= t1;
  };
  const double fdx = static_cast<double>(dx), fdy = static_cast<double>(dy);
  if (!clip(-fdx, x0 - (-half - 1.0)) || !clip(fdx, (frame.width + half) - x0) ||
      !clip(-fdy, y0 - (-half - 1.0)) || !clip(fdy, (frame.height + half) - y0))
    return;
  // Rounded outwards so that a step on the boundary is not lost to floating-point error.
  const auto first = static_cast<std::int64_t>(std::floor(t0 * static_cast<double>(steps)));
  const auto last = static_cast<std::int64_t>(std::ceil(t1 * static_cast<double>(steps)));
  for (std::int64_t i = std::max<std::int64_t>(0, first); i <= std::min(steps, last); ++i) {
    // The nearest pixel to the exact point, halves away from the start.
    const double f = steps == 0 ? 0.0 : static_cast<double>(i) / static_cast<double>(steps);
    const double x = x0 + std::round(fdx * f), y = y0 + std::round(fdy * f);
    // The outward rounding can admit a step just beyond the widened frame, which is dropped here.
    if (x < -half - 1.0 || y < -half - 1.0 || x > frame.width + half || y > frame.height + half)
      continue;
    const auto cx = static_cast<std::int32_t>(x), cy = static_cast<std::int32_t>(y);
    // The limit is tested for the centre too: a centre on a blocked pixel paints nothing, even
    // where the brush would overlap allowed pixels.
    if (!frame.Protected(cx, cy)) BrushPaint(frame, cx, cy, pixelSize, value);
  }
}

void EraseConnected(const MarkFrame& frame, std::int32_t x, std::int32_t y) {
  if (!frame.Usable()) return;
  const std::size_t n = Cells(frame.width, frame.height);
  // The fill runs on a copy that knows nothing of the limit, so an area is followed through
  // blocked pixels as well; the loop at the end then copies back only the allowed ones. If the
  // start pixel is outside, unmarked or locked, the copy is unchanged and so are the marks.
  std::vector<std::uint8_t> copy(frame.marks, frame.marks + n);
  if (frame.Inside(x, y)) {
    const std::uint8_t g = frame.At(x, y);
    if (g != 0 && !frame.Locked(g)) {
      MaskFloodFill fill;
      fill.width = frame.width;
      fill.height = frame.height;
      fill.data = copy.data();
      fill.fillValue = 0;
      fill.Fill(x, y);
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (frame.LimitAt(i) == 0) frame.marks[i] = copy[i];
}

void Dilate(const MarkFrame& frame, std::uint8_t value, std::int32_t steps) {
  if (!frame.Usable() || value > kLastListedValue || frame.Locked(value)) return;
  const std::int32_t w = frame.width, h = frame.height;
  std::vector<std::uint8_t> grown;
  for (std::int32_t step = 0; step < steps; ++step) {
    grown.assign(Cells(w, h), 0);
    // The outermost rows and columns do not seed growth, which keeps the neighbour indices in
    // range; they can still be grown into. A frame under 3 pixels in either direction does not
    // grow.
    for (std::int32_t r = 1; r <= h - 2; ++r)
      for (std::int32_t c = 1; c <= w - 2; ++c) {
        if (frame.At(c, r) != value) continue;
        const std::size_t i = static_cast<std::size_t>(r) * w + c;
        const std::size_t row = static_cast<std::size_t>(w);
        // One pixel at (5, 5) becomes seven: itself, its four direct neighbours, and (4, 4) and
        // (4, 6).
        grown[i] = grown[i - 1] = grown[i + 1] = value;
        grown[i - row] = grown[i + row] = value;
        grown[i - row - 1] = grown[i + row - 1] = value;
      }
    // Written only after the whole scan; writing during it would let new pixels seed others and
    // grow more than one pixel per step.
    for (std::size_t i = 0; i < grown.size(); ++i)
      if (grown[i] == value && !frame.Locked(frame.marks[i]) && frame.LimitAt(i) == 0)
        frame.marks[i] = value;
  }
}

void Shrink(const MarkFrame& frame, std::uint8_t value, std::int32_t steps) {
  if (!frame.Usable() || value > kLastListedValue || frame.Locked(value)) return;
  const std::int32_t w = frame.width, h = frame.height;
  std::vector<std::uint8_t> kept;
  for (std::int32_t step = 0; step < steps; ++step) {
    kept.assign(Cells(w, h), 0);
    for (std::int32_t r = 1; r <= h - 2; ++r)
      for (std::int32_t c = 1; c <= w - 2; ++c) {
        if (frame.At(c, r) != value) continue;
        // A pixel survives a step if both its horizontal or both its vertical neighbours have the
        // value. A lone 3 x 3 block first loses its corners, then the four arms of the remaining
        // cross, then the centre: 9, 5, 1, 0 pixels. Border pixels are not scanned and so are not
        // kept.
        const bool across = frame.At(c - 1, r) == value && frame.At(c + 1, r) == value;
        const bool down = frame.At(c, r - 1) == value && frame.At(c, r + 1) == value;
        if (across || down) kept[static_cast<std::size_t>(r) * w + c] = value;
      }
    // Clearing waits until kept is complete, because the neighbour tests read the marks. Blocked
    // pixels keep their value and go on counting as neighbours in the next step.
    for (std::size_t i = 0; i < kept.size(); ++i)
      if (frame.marks[i] == value && frame.LimitAt(i) == 0) frame.marks[i] = 0;
    for (std::size_t i = 0; i < kept.size(); ++i)
      if (kept[i] == value && !frame.Locked(frame.marks[i])) frame.marks[i] = value;
  }
}

void InvertValue(const MarkFrame& frame, std::uint8_t value) {
  if (!frame.Usable() || frame.Locked(value)) return;
  for (std::size_t i = 0, n = Cells(frame.width, frame.height); i < n; ++i) {
    // Only unmarked pixels and those of this value trade places: with value 3, the marks 0, 3, 5
    // become 3, 0, 5.
    if (frame.LimitAt(i) != 0) continue;
    if (frame.marks[i] == 0)
      frame.marks[i] = value;
    else if (frame.marks[i] == value)
      frame.marks[i] = 0;
  }
}

void FillRegion(const MarkFrame& frame, const RegionTest& region, std::uint8_t value) {
  if (!frame.Usable()) return;
  for (std::int32_t r = 0; r < frame.height; ++r)
    for (std::int32_t c = 0; c < frame.width; ++c) {
      std::uint8_t& m = frame.At(c, r);
      // The cheap tests come before Contains, which transforms a point for each pixel.
      if (frame.Protected(c, r) || (m != 0 && frame.Locked(m))) continue;
      if (region.Contains(c, r)) m = value;
    }
}

void EraseRegion(const MarkFrame& frame, const RegionTest& region, bool inside) {
  if (!frame.Usable()) return;
  for (std::int32_t r = 0; r < frame.height; ++r)
    for (std::int32_t c = 0; c < frame.width; ++c) {
      std::uint8_t& m = frame.At(c, r);
      if (frame.Protected(c, r) || frame.Locked(m)) continue;
      // A region without a mask contains nothing, so erasing inside it changes nothing, while
      // erasing outside it clears all marks that are neither protected nor locked.
      if (region.Contains(c, r) == inside) m = 0;
    }
}

void LimitToRegion(ByteBuffer& limit, std::int32_t width, std::int32_t height,
                   const RegionTest& region) {
  if (width <= 0 || height <= 0) return;
  // Sized to the frame because MarkFrame::Of ignores a smaller limit. The cell count must fit in
  // 32 bits. Without a region mask the whole frame ends up blocked.
  limit.Resize(static_cast<std::int32_t>(Cells(width, height)));
  for (std::int32_t r = 0; r < height; ++r)
    for (std::int32_t c = 0; c < width; ++c)
      limit.data[static_cast<std::size_t>(r) * width + c] =
          region.Contains(c, r) ? 0 : kLimitOutside;
}

bool SetMarkPixel(const MarkFrame& frame, std::int32_t x, std::int32_t y, std::uint8_t value) {
  // Inside has to be tested on its own, as Protected answers false off the frame. True means the
  // pixel was written, even if it already had the value.
  if (!frame.Usable() || !frame.Inside(x, y) || frame.Protected(x, y)) return false;
  std::uint8_t& m = frame.At(x, y);
  if (m != 0 && frame.Locked(m)) return false;
  m = value;
  return true;
}

// ---- ".vxsigninfo" ------------------------------------------------------------------------

std::string MarkInfoMessage(std::int32_t result) {
  // Only the refusals of ReadMarkInfo have a text; other codes give an empty string.
  switch (result) {
    case kMarkInfoBadVersion: return "标注文件版本错误或者不是标注文件";
    case kMarkInfoOtherSeries: return "标注文件与数据不匹配";
    case kMarkInfoOtherCount: return "标注文件与数据张数";
    default: return {};
  }
}

std::int32_t WriteMarkInfo(const std::string& path, FileEntity& series,
                           const SignColorTable& colours) {
  const DicomAttributeRecord info = series.GetDicomInfo();
  std::vector<platform::Profile::Write> writes;
  // Entries are only collected here and go to the file in one WriteMany call at the end.
  auto add = [&writes](const char* key, std::string_view value) {
    writes.push_back({kMarkInfoSection, std::string(key), CleanIniValue(value)});
  };
  add("Version", kMarkInfoVersion);
  add("FilePath", GetFileFolder(series.GetImagePath(0)));
  add("SeriesInstanceUID", series.GetSeriesUid());
  const std::pair<const char*, const std::string*> texts[] = {
      {"StudyID", &info.StudyID},
      {"StudyDate", &info.StudyDate},
      {"StudyDescription", &info.StudyDescription},
      {"PatientID", &info.PatientID},
      {"PatientName", &info.PatientName},
      {"PatientBirthday", &info.PatientBirthday},
      {"PatientAge", &info.PatientAge},
      {"PatientSex", &info.PatientSex},
      {"Modality", &info.Modality},
      {"SeriesNumber", &info.SeriesNumber},
      {"SeriesDescription", &info.SeriesDescription},
      {"AccessionNumber", &info.AccessionNumber},
      {"AcquisitionNumber", &info.AcquisitionNumber},
      {"Manufacturer", &info.Manufacturer},
      {"InstitutionName", &info.InstitutionName},
      {"DiskNumber", &info.DiskNumber},
      {"PatientPosition", &info.PatientPosition},
      {"SliceThickness", &info.SliceThickness},
      {"KV", &info.KV},
      {"Ma", &info.Ma},
      {"TR", &info.TR},
      {"TE", &info.TE},
  };
  for (const auto& [key, value] : texts) add(key, *value);
  add("ImageCount", platform::Format("%d", series.GetImageCount()));
  add("ShowColor_MaxIndex", platform::Format("%d", kShownColours));
  for (int n = 1; n <= kShownColours; ++n) {
    const SignColorEntry& e = colours.entries[n];
    const std::string key = platform::Format("ShowColor_%d", n);
    // Written as enabled, red, green, blue, name, with red in the colour's low byte: an enabled
    // 0x0061EB starts "1,235,97,0,". The locked flag is not stored.
    add(key.c_str(),
        platform::Format("%d,%d,%d,%d,%s", e.enabled, e.color & 0xFF, (e.color >> 8) & 0xFF,
                         (e.color >> 16) & 0xFF, e.name.c_str()));
  }
  return platform::Profile(path).WriteMany(writes) ? kMarkInfoOk : kMarkInfoWriteFailed;
}

std::int32_t ReadMarkInfo(const std::string& path, FileEntity& series, SignColorTable& colours) {
  constexpr std::size_t kText = 1024;
  const platform::ProfileSnapshot file(path);
  // The three checks come before the first change to colours, so a refused file leaves the table
  // as it was.
  if (file.GetString(kMarkInfoSection, "Version", "", kText) != kMarkInfoVersion)
    return kMarkInfoBadVersion;
  if (file.GetString(kMarkInfoSection, "SeriesInstanceUID", "", kText) != series.GetSeriesUid())
    return kMarkInfoOtherSeries;
  if (file.GetInt(kMarkInfoSection, "ImageCount", 0) != series.GetImageCount())
    return kMarkInfoOtherCount;
  for (int n = 1; n <= kShownColours; ++n) {
    const std::string text =
        file.GetString(kMarkInfoSection, platform::Format("ShowColor_%d", n), "", kText);
    // A missing entry keeps its present settings, and a short one changes only what it has: "1"
    // sets enabled but neither colour nor name.
    if (text.empty()) continue;
    std::vector<std::string> fields;
    SplitToArray(fields, text, ',');
    SignColorEntry& e = colours.entries[n];
    if (!fields.empty())
      e.enabled = static_cast<std::int32_t>(std::strtol(fields[0].c_str(), nullptr, 10));
    if (fields.size() >= 4) {
      // Keeps the low 8 bits so that a channel cannot spill into its neighbour: 300 becomes 44.
      // Text that is not a number counts as 0.
      auto channel = [&fields](int i) {
        return static_cast<std::uint32_t>(
                   std::strtol(fields[static_cast<std::size_t>(i)].c_str(), nullptr, 10)) &
               0xFFu;
      };
      e.color = channel(1) | channel(2) << 8 | channel(3) << 16;
    }
    if (fields.size() >= 5) e.name = fields[4];
  }
  return kMarkInfoOk;
}

}  // namespace vx

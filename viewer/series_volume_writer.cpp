/*
 * Sorts DICOM files into series and writes each series as a raw 16-bit volume with an ini
 * description beside it. GroupIntoSeries loads every file for its texts and orders each series
 * along its normal; WriteVolumes then passes the series one by one to WriteSeriesVolume, which
 * loads the slices twice, first to check them and then to write their values. The place of a
 * series in the list is the number in its file names, so ExistingOutputs and WriteVolumes must be
 * given the same list. Both pass over series with fewer than two files.
 */
#include "viewer/series_volume_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <numeric>
#include <utility>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "viewer/file_helpers.h"
#include "viewer/image.h"

namespace vx::lite {

namespace {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// Right-handed: (1, 0, 0) and (0, 1, 0) give (0, 0, 1).
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }

// PixelSpacing is "row spacing\\column spacing"; the description's ImageScale is x (between
// columns) first, as the workbench writes it and the workstation reads it. A value that is not
// two parts is passed on as it is.
std::string ColumnSpacingFirst(std::string_view pixelSpacing) {
  std::vector<std::string> parts;
  SplitToArray(CommaSeparated(pixelSpacing), parts);
  std::erase(parts, std::string());  // the blanks that pad a value
  // With two parts the order is swapped: row spacing 0.5 and column spacing 0.7 come out as
  // "0.7,0.5".
  if (parts.size() != 2) return CommaSeparated(pixelSpacing);
  return parts[1] + "," + parts[0];
}

// The leading numbers of the first three of six parts.
bool Parts(std::string_view text, std::size_t needed, std::vector<double>& out) {
  std::vector<std::string> parts;
  SplitToArray(CommaSeparated(text), parts);
  // needed is a minimum: further parts are converted as well, and with too few parts out stays
  // untouched.
  if (parts.size() < needed) return false;
  out.clear();
  for (const std::string& p : parts) out.push_back(LeadingNumber(p));
  return true;
}

// A loaded file as the writer needs it: one-sample values with the record's rescale.
struct Slice {
  // Owns the image that record was obtained from, so record may be used only as long as the Slice
  // lives.
  std::unique_ptr<vxImageDcm> image;
  const ImageRecord* record = nullptr;
  bool usable = false;
};

Slice LoadSlice(const std::string& path, ImageInfo* info) {
  Slice s;
  s.image = NewDicomImage(nullptr, false);
  // The callback fills info while Load runs; without an info the slice is loaded for its pixels
  // alone.
  if (info != nullptr) s.image->SetLoadCallback(info, ReadRecordCallback);
  const std::int32_t loaded = s.image->Load(path);
  s.record = s.image->GetImageRecord();
  const ImageRecord& r = *s.record;
  // Colour images, files with several frames and incomplete frames are refused, since the volume
  // holds one value per pixel and one image per file. The range test relies on the order of the
  // value kinds in their enumeration.
  s.usable = loaded == kLoadOk && r.hasPixels && r.frameComplete && r.samplesPerPixel == 1 &&
             r.valueKind >= kValueU8 && r.valueKind <= kValueU16 && r.frameCount == 1;
  return s;
}

// Truncates toward zero: stored 3, slope 1.5 and intercept -1024 give -1019.5, then -1019. The
// clamp comes before the cast because converting a double outside the 16-bit range is undefined;
// 80000 becomes 32767.
std::int16_t Rescaled(std::int32_t stored, float slope, std::int32_t intercept) {
  const double v = std::trunc(static_cast<double>(slope) * stored + intercept);
  return static_cast<std::int16_t>(std::clamp(v, double{std::numeric_limits<std::int16_t>::min()},
                                              double{std::numeric_limits<std::int16_t>::max()}));
}

}  // namespace

// The folder is joined without a separator, so it has to end in "/".
std::string SeriesVolumePath(const std::string& folder, int index) {
  return platform::Format("%sDataInfo_%d.Vol", folder.c_str(), index);
}

std::string SeriesDescriptionPath(const std::string& folder, int index) {
  return platform::Format("%sDataInfo_%d.ini", folder.c_str(), index);
}

// Takes the cross product of row and column direction, scaled to length 1. Row (1, 0, 0) and
// column (0, 0, -1) give (0, 1, 0). An empty, short or parallel orientation leaves the normal as
// it was, (0, 0, 1) for a new series.
void SeriesNormalFromOrientation(std::string_view orientation, SeriesInfo& series) {
  if (orientation.empty()) return;
  Point3f row{1, 0, 0}, column{0, 1, 0};
  if (!ParseOrientation(orientation, row, column)) return;
  const Vec3 n = Cross({row.x, row.y, row.z}, {column.x, column.y, column.z});
  const double length = Length(n);
  if (length < 1e-12) return;  // parallel directions give no normal
  series.normal = {static_cast<float>(n.x / length), static_cast<float>(n.y / length),
                   static_cast<float>(n.z / length)};
}

// Orders from the highest position to the lowest: -5, 0, 5 becomes 5, 0, -5. Files and positions
// are moved through one index list, so they stay parallel, and files at equal positions keep their
// given order.
void SortSeriesByPosition(SeriesInfo& series) {
  std::vector<std::size_t> order(series.files.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&series](std::size_t a, std::size_t b) {
    return series.positions[a] > series.positions[b];
  });
  std::vector<std::string> files;
  std::vector<double> positions;
  for (const std::size_t i : order) {
    files.push_back(std::move(series.files[i]));
    positions.push_back(series.positions[i]);
  }
  series.files = std::move(files);
  series.positions = std::move(positions);
}

// uids[i] belongs to series[i], so series has to be empty on entry. Files that do not load are
// left out, and files without a series UID share the empty text and form one series.
int GroupIntoSeries(const std::vector<std::string>& files,
                    std::vector<std::unique_ptr<SeriesInfo>>& series) {
  std::vector<std::string> uids;
  for (const std::string& path : files) {
    ImageInfo info;
    const std::unique_ptr<vxImageDcm> image = NewDicomImage(nullptr, false);
    image->SetLoadCallback(&info, ReadRecordCallback);
    if (image->Load(path) != kLoadOk) continue;
    const auto found = std::find(uids.begin(), uids.end(), info.seriesInstanceUid);
    SeriesInfo* s = nullptr;
    if (found == uids.end()) {
      auto created = std::make_unique<SeriesInfo>();
      if (DcmDataset* dataset = image->GetDataset()) created->ReadFromDataset(*dataset);
      created->folder = GetFileFolder(path);
      // Normal and reference come from the first file of the series and must be set before the
      // distance below is taken. That first file lies at its own reference and gets position 0.
      SeriesNormalFromOrientation(info.imageOrientation, *created);
      created->reference = ParsePoint3(info.imagePosition);
      uids.push_back(info.seriesInstanceUid);
      series.push_back(std::move(created));
      s = series.back().get();
    } else {
      s = series[static_cast<std::size_t>(found - uids.begin())].get();
    }
    s->files.push_back(path);
    s->positions.push_back(SignedSliceDistance(info, s->normal, s->reference));
  }
  // Sorted only when all files are in. Afterwards files[0] need not be the file that gave the
  // folder and the reference.
  for (auto& s : series) SortSeriesByPosition(*s);
  return static_cast<int>(series.size());
}

// Measures along the normal, so a sideways shift does not count: with an axial orientation, (0, 0,
// 10) and (4, 0, 7.5) are 2.5 apart. Texts with too few parts or unusable directions give 1.
float SliceDistanceFromPositions(std::string_view firstPosition, std::string_view secondPosition,
                                 std::string_view orientation) {
  std::vector<double> p1, p2, o;
  if (!Parts(firstPosition, 3, p1) || !Parts(secondPosition, 3, p2) || !Parts(orientation, 6, o))
    return 1;
  const Vec3 row{o[0], o[1], o[2]}, column{o[3], o[4], o[5]};
  const double rowLength = Length(row), columnLength = Length(column);
  if (rowLength < 1e-12 || columnLength < 1e-12) return 1;
  const Vec3 n = Cross(row, column);
  // Divided by both lengths, this is the sine of the angle between the directions, so the limit
  // below does not depend on their scale.
  const double nLength = Length(n) / (rowLength * columnLength);
  if (nLength < 1e-5) return 1;  // parallel directions
  const Vec3 d{p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  return static_cast<float>(std::fabs(Dot(n, d)) / Length(n));
}

// Checks every slice before creating an output, so a series with unusable or unequal slices leaves
// no trace in the folder. error is set only when creating or writing fails.
SeriesVolumeResult WriteSeriesVolume(const SeriesInfo& series, const std::string& folder, int index,
                                     bool forward, int* error) {
  const std::size_t count = series.files.size();
  if (count == 0) return kSeriesVolumeNoPixels;

  // First pass: the texts of the first two slices, and every slice's size.
  ImageInfo first, second;
  std::int32_t columns = 0, rows = 0, windowWidth = 256, windowCenter = 128;
  for (std::size_t i = 0; i < count; ++i) {
    if (i == 1) second = first;  // an element missing from the second keeps the first's text
    const Slice s = LoadSlice(series.files[i], i == 0 ? &first : i == 1 ? &second : nullptr);
    if (!s.usable) return kSeriesVolumeNoPixels;
    // Size and window of the first slice in sorted order stand for the whole series, also when the
    // slices are written in reverse.
    if (i == 0) {
      columns = s.record->columns;
      rows = s.record->rows;
      windowWidth = s.record->windowWidth;
      windowCenter = s.record->windowCenter;
    } else if (s.record->columns != columns || s.record->rows != rows) {
      return kSeriesVolumeSizesDisagree;
    }
  }
  if (count < 2) second = first;

  const std::string volumePath = SeriesVolumePath(folder, index);
  const std::string descriptionPath = SeriesDescriptionPath(folder, index);
  // Written whole beside the old files, which stay until both new ones are complete.
  platform::ReplacingFile volume(volumePath);
  if (!volume.Ok()) {
    if (error != nullptr) *error = volume.Error();
    return kSeriesVolumeCreateFailed;
  }

  // Second pass: the values.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(columns) * rows * 2);
  bool ok = true;
  for (std::size_t k = 0; k < count && ok; ++k) {
    // Not forward means last slice first: four slices are written as 3, 2, 1, 0.
    const std::size_t i = forward ? k : count - 1 - k;
    const Slice s = LoadSlice(series.files[i], nullptr);
    // A file that changed since the first pass breaks the volume.
    if (!s.usable || s.record->columns != columns || s.record->rows != rows) {
      ok = false;
      break;
    }
    const ImageRecord& r = *s.record;
    const std::size_t n = static_cast<std::size_t>(columns) * rows;
    for (std::size_t p = 0; p < n; ++p) {
      // Each slice is rescaled with its own slope and intercept, which may differ within a series.
      const std::int16_t v = Rescaled(r.ValueAtIndex(p), r.slope, r.intercept);
      // Low byte first, whatever the byte order of the machine: -2 is stored as FE FF. The cast to
      // unsigned below keeps the sign out of the shift.
      out[2 * p] = static_cast<std::uint8_t>(v);
      out[2 * p + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    }
    ok = volume.Write(out.data(), out.size());
  }
  ok = ok && volume.Finish();

  // Slice locations when both files have one, else the positions along the normal.
  float distance = 1;
  // Only the first two slices are measured, and their distance stands for the whole series.
  // Locations "12.5" and "10" give 2.5.
  if (!first.sliceLocation.empty() && !second.sliceLocation.empty()) {
    distance = static_cast<float>(
        std::fabs(LeadingNumber(second.sliceLocation) - LeadingNumber(first.sliceLocation)));
  } else {
    distance = SliceDistanceFromPositions(first.imagePosition, second.imagePosition,
                                          first.imageOrientation);
  }
  const std::string k = kVolumeDescriptionSection;
  // Slope 1 and Intercept 0 tell the reader that the values are already rescaled; repeating the
  // files' own numbers here would apply them twice.
  const std::vector<platform::Profile::Write> keys = {
      {k, "Version", kVolumeDescriptionVersion},
      {k, "ImageSize", platform::Format("%d,%d", columns, rows)},
      {k, "ImageCount", platform::Format("%d", static_cast<int>(count))},
      {k, "ImagePosition", CommaSeparated(first.imagePosition)},
      {k, "ImageScale", ColumnSpacingFirst(first.pixelSpacing)},
      {k, "ImageDistance", platform::Format("%0.5f", distance)},
      {k, "ImageOrientation", CommaSeparated(first.imageOrientation)},
      // The volume holds 16-bit values whatever the files held.
      {k, "BitsAllocated", "16"},
      {k, "SamplePerPixel", "1"},
      {k, "Slope", platform::Format("%.2f", 1.0)},
      {k, "Intercept", "0"},
      {k, "WndWidth", platform::Format("%d", windowWidth)},
      {k, "WndLevel", platform::Format("%d", windowCenter)},
      {k, "DataFile", volumePath},
  };
  // A fresh description: keys of an older file of the same name must not survive.
  std::string text = "[" + k + "]\n";
  for (const platform::Profile::Write& w : keys) {
    // A line break inside a value would start a new line of the ini and could be read as another
    // key, so it becomes a blank.
    std::string value = w.value.value_or("");
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    text += w.key.value_or("") + "=" + value + "\n";
  }
  platform::ReplacingFile description(descriptionPath);
  // The description is written only after the volume has been finished without an error.
  if (ok) ok = description.Write(text.data(), text.size()) && description.Finish();
  // The commits come last and the volume goes first: if it cannot take its place, the earlier
  // description is left standing too.
  ok = ok && volume.Commit() && description.Commit();
  if (!ok) {
    // Reports the volume's error before the description's. When neither file has failed, as after
    // a slice that changed between the passes, EIO stands in.
    if (error != nullptr)
      *error = !volume.Ok() ? volume.Error() : !description.Ok() ? description.Error() : EIO;
    return kSeriesVolumeWriteFailed;
  }
  return kSeriesVolumeWritten;
}

std::vector<std::string> ExistingOutputs(const std::vector<std::unique_ptr<SeriesInfo>>& series,
                                         const std::string& folder) {
  std::vector<std::string> existing;
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (series[i]->files.size() < 2) continue;
    // Numbers follow the list, passed-over series included: if series 0 has a single file, the
    // first names tested are those of DataInfo_1.
    for (const std::string& path : {SeriesVolumePath(folder, static_cast<int>(i)),
                                    SeriesDescriptionPath(folder, static_cast<int>(i))})
      if (FileExists(path)) existing.push_back(path);
  }
  return existing;
}

// A series that fails or is refused does not stop the ones after it. failedPaths and failedErrors
// grow together, so equal indexes belong to the same failure.
VolumesOutcome WriteVolumes(const std::vector<std::unique_ptr<SeriesInfo>>& series,
                            const std::string& folder, bool forward) {
  VolumesOutcome outcome;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const SeriesInfo& s = *series[i];
    if (s.files.size() < 2) continue;
    const int index = static_cast<int>(i);
    int error = 0;
    const SeriesVolumeResult result = WriteSeriesVolume(s, folder, index, forward, &error);
    switch (result) {
      case kSeriesVolumeWritten: ++outcome.written; break;
      case kSeriesVolumeCreateFailed:
      case kSeriesVolumeWriteFailed:
        // The volume's path stands for the pair, also when it was the description that failed.
        outcome.failedPaths.push_back(SeriesVolumePath(folder, index));
        outcome.failedErrors.push_back(error);
        break;
      case kSeriesVolumeSizesDisagree:
      case kSeriesVolumeNoPixels:
        // Named by its description, or by its UID when that is empty, together with the result
        // that tells why it was skipped.
        outcome.skipped.push_back(
            {s.seriesDescription.empty() ? s.seriesInstanceUid : s.seriesDescription, result});
        break;
    }
  }
  return outcome;
}

}  // namespace vx::lite

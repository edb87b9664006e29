/*
 * Reads texts out of a DICOM data set into records and turns those texts into numbers and slice
 * geometry. The loader hands ReadRecordCallback an untyped record pointer, and the record's
 * virtual ReadFrom decides which elements are read. The parsers work on the stored texts later and
 * rest on LeadingNumber, so a part that is no number counts as 0 instead of raising an error.
 */
#include "viewer/records.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "dcmtk/config/osconfig.h"  // first, as DCMTK requires
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "platform/text.h"
#include "viewer/dicom_text.h"
#include "viewer/file_helpers.h"

namespace vx::lite {

namespace {

std::string_view SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return text.substr(i);
}

}  // namespace

int ImageInfo::ReadGeometry(DcmDataset& dataset) {
  ReadElementText(dataset, DCM_StudyInstanceUID, studyInstanceUid);
  ReadElementText(dataset, DCM_SeriesInstanceUID, seriesInstanceUid);
  ReadElementText(dataset, DCM_SliceLocation, sliceLocation);
  ReadElementText(dataset, DCM_ImagePositionPatient, imagePosition);
  ReadElementText(dataset, DCM_ImageOrientationPatient, imageOrientation);
  ReadElementText(dataset, DCM_PixelSpacing, pixelSpacing);
  return 1;
}

int SeriesInfo::ReadFromDataset(DcmDataset& dataset) {
  ReadElementText(dataset, DCM_SeriesDescription, seriesDescription);
  ReadElementText(dataset, DCM_Modality, modality);
  ReadElementText(dataset, DCM_SeriesNumber, seriesNumber);
  ReadElementText(dataset, DCM_StudyInstanceUID, studyInstanceUid);
  ReadElementText(dataset, DCM_SeriesInstanceUID, seriesInstanceUid);
  ReadElementText(dataset, DCM_SeriesDate, seriesDate);
  ReadElementText(dataset, DCM_SeriesTime, seriesTime);
  return 1;
}

int ReadRecordCallback(void* record, DcmDataset* dataset) {
  if (record == nullptr || dataset == nullptr) return 1;
  // The pointer is cast straight to DatasetRecord, so that has to be the first base of every
  // record type passed here.
  static_cast<DatasetRecord*>(record)->ReadFrom(*dataset);
  return 0;
}

double LeadingNumber(std::string_view text) {
  text = SkipBlanks(text);
  // from_chars accepts a leading minus but no plus, which a DICOM decimal text may carry.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text after the number is ignored: "12.5mm" gives 12.5. A value too large for a double gives 0,
  // and so do "inf" and "nan", which from_chars would accept.
  if (r.ec != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

std::int32_t LeadingInteger(std::string_view text) {
  text = SkipBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // On overflow from_chars leaves value unchanged, so the sign is taken from the text to pick the
  // limit.
  if (r.ec == std::errc::result_out_of_range)
    return !text.empty() && text.front() == '-' ? std::numeric_limits<std::int32_t>::min()
                                                : std::numeric_limits<std::int32_t>::max();
  if (r.ec != std::errc()) return 0;
  // Numbers that fit 64 bits but not 32 are clamped here: 3000000000 becomes 2147483647.
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

Point3f ParsePoint3(std::string_view text) {
  std::vector<std::string> parts;
  SplitToArray(CommaSeparated(text), parts);
  if (parts.size() < 3) return {};
  return {static_cast<float>(LeadingNumber(parts[0])), static_cast<float>(LeadingNumber(parts[1])),
          static_cast<float>(LeadingNumber(parts[2]))};
}

bool ParseOrientation(std::string_view text, Point3f& row, Point3f& column) {
  std::vector<std::string> parts;
  SplitToArray(CommaSeparated(text), parts);
  if (parts.size() <= 5) return false;
  auto at = [&parts](int i) { return static_cast<float>(LeadingNumber(parts[i])); };
  row = {at(0), at(1), at(2)};
  column = {at(3), at(4), at(5)};
  return true;
}

// The size is the straight-line distance; the normal only decides the sign. With the reference at
// the origin and normal (0, 0, 1), the position (0, 0, -5) gives -5.
double SignedSliceDistance(const ImageInfo& info, const Point3f& normal, const Point3f& reference) {
  const Point3f p = ParsePoint3(info.imagePosition);
  const float dx = p.x - reference.x, dy = p.y - reference.y, dz = p.z - reference.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The reference slice itself ends here, before a division by a zero distance.
  if (d < 1e-7f) return d;
  const float dot = (dx * normal.x + dy * normal.y + dz * normal.z) / d;
  return dot < 0 ? -d : d;
}

}  // namespace vx::lite

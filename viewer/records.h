// The viewer's own records read from a loaded data set, ImageInfo and SeriesInfo (distinct from
// the workbench's classes of the same names), the load callback that fills them, and the slice
// geometry read from their texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class DcmDataset;

namespace vx::lite {

struct Point3f {
  float x = 0, y = 0, z = 0;
  bool operator==(const Point3f&) const = default;
};

// The record types ReadRecordCallback fills; each reads its texts from a data set.
class DatasetRecord {
 public:
  virtual ~DatasetRecord() = default;
  virtual int ReadFrom(DcmDataset& dataset) = 0;
};

// Six texts of one image; an absent element leaves its text as it was.
class ImageInfo : public DatasetRecord {
 public:
  // Fills the texts from the top level of the data set; answers 1.
  virtual int ReadGeometry(DcmDataset& dataset);
  int ReadFrom(DcmDataset& dataset) override { return ReadGeometry(dataset); }

  std::string studyInstanceUid;   // (0020,000D)
  std::string seriesInstanceUid;  // (0020,000E)
  std::string sliceLocation;      // (0020,1041)
  std::string imagePosition;      // (0020,0032)
  std::string imageOrientation;   // (0020,0037)
  std::string pixelSpacing;       // (0028,0030)
};

// One series of the series volume writer.
class SeriesInfo : public DatasetRecord {
 public:
  // Fills the seven texts like ImageInfo::ReadGeometry; answers 1.
  virtual int ReadFromDataset(DcmDataset& dataset);
  int ReadFrom(DcmDataset& dataset) override { return ReadFromDataset(dataset); }

  std::string seriesDescription;  // (0008,103E)
  std::string modality;           // (0008,0060)
  std::string seriesNumber;       // (0020,0011)
  std::string studyInstanceUid;   // (0020,000D)
  std::string seriesInstanceUid;  // (0020,000E)
  std::string seriesDate;         // (0008,0021)
  std::string seriesTime;         // (0008,0031)

  std::vector<std::string> files;
  std::string folder;             // of its first file, with its trailing "/"
  std::vector<double> positions;  // signed slice positions, parallel to `files`
  Point3f normal{0, 0, 1};
  Point3f reference;  // the image position of its first file
};

// The load callback for both records (user = the record): 1 when either argument is null, else
// the record reads the data set and the answer is 0.
int ReadRecordCallback(void* record, DcmDataset* dataset);

// '\', '/' and blanks count as ','; with at least three parts their leading decimal numbers give
// x, y and z, otherwise (0, 0, 0).
Point3f ParsePoint3(std::string_view text);
// The same separators; with more than five parts, parts 1-3 are the row direction and 4-6 the
// column direction and it answers true; otherwise false with both untouched.
bool ParseOrientation(std::string_view text, Point3f& row, Point3f& column);
// The distance from the reference to the image position, negative when the direction to the
// position points against the normal (its dot product with the normal is below 0).
double SignedSliceDistance(const ImageInfo& info, const Point3f& normal, const Point3f& reference);

// The leading decimal number of a text (C locale, blanks skipped), 0 when there is none.
double LeadingNumber(std::string_view text);
// The leading integer of a text (a fractional part dropped), 0 when there is none; clamped to
// the 32-bit range.
std::int32_t LeadingInteger(std::string_view text);

}  // namespace vx::lite

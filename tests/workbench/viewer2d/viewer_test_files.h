// DICOM files built as bytes for the 2D viewer tests: 16-bit frames whose pixels follow a known
// function, with the texts, geometry and window the viewer shows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/dicom_files.h"

namespace vx::viewertest {

using test::El;
using test::U16;
using test::U32;
using test::Us;

// A ViewerImage describes one frame by its header texts, geometry and pixel function, with
// defaults that make a complete CT slice, so a test sets just the fields it cares about. Build
// turns that description into the bytes of a DICOM file, and WriteImage passes them to the shared
// test writer. Nothing is kept between calls: a series comes from several descriptions that differ
// in instance, z and pixel function.
struct ViewerImage {
  std::string modality = "CT";
  std::string patientName = "ZHANG^SAN";
  std::string patientAge = "045Y";
  std::string patientSex = "M";
  std::string institution = "First Hospital";
  std::string studyId = "S1234";
  std::string studyDate = "20210606";
  std::string studyTime = "093005";
  std::string studyDescription = "Head routine";
  std::string seriesDescription = "Axial 5mm";
  std::string seriesNumber = "3";
  std::string seriesUid = "1.2.826.0.1.3680043.2.1";
  std::string thickness = "5";
  std::string kvp = "120";
  std::string tubeCurrent = "250";
  std::string repetitionTime = "500";
  std::string echoTime = "15";
  // Rows run along +x and columns along +y, an axial plane, so changing z moves the slice along
  // its normal.
  std::string orientation = "1\\0\\0\\0\\1\\0";
  std::string spacing = "0.5\\0.5";  // row spacing, column spacing
  std::string windowCentre = "40";
  std::string windowWidth = "400";
  // With slope 1, the default pixel (0, 0) is stored as 1000 and stands for 1000 - 1024 = -24.
  std::string intercept = "-1024";
  std::string slope = "1";
  int instance = 1;
  float z = 0.0f;  // image position and slice location
  int columns = 32;
  int rows = 32;
  // Changes only the Pixel Representation element; the pixel bytes stay the same, so a stored -1
  // reads as 65535 when this is false.
  bool isSigned = true;
  // Stored value of pixel (column, row).
  std::function<int(int, int)> value = [](int c, int r) { return 1000 + c + 2 * r; };
};

// Elements are appended in ascending tag order, as DICOM requires, so a new one belongs at its
// tag's place. Texts go in unchecked.
inline std::string Build(const ViewerImage& t) {
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  b += El(0x0008, 0x0020, "DA", t.studyDate);
  b += El(0x0008, 0x0030, "TM", t.studyTime);
  b += El(0x0008, 0x0060, "CS", t.modality);
  b += El(0x0008, 0x0080, "LO", t.institution);
  b += El(0x0008, 0x1030, "LO", t.studyDescription);
  b += El(0x0008, 0x103E, "LO", t.seriesDescription);
  b += El(0x0010, 0x0010, "PN", t.patientName);
  b += El(0x0010, 0x0020, "LO", "P0001");
  b += El(0x0010, 0x0040, "CS", t.patientSex);
  b += El(0x0010, 0x1010, "AS", t.patientAge);
  b += El(0x0018, 0x0050, "DS", t.thickness);
  b += El(0x0018, 0x0060, "DS", t.kvp);
  b += El(0x0018, 0x0080, "DS", t.repetitionTime);
  b += El(0x0018, 0x0081, "DS", t.echoTime);
  b += El(0x0018, 0x1151, "IS", t.tubeCurrent);
  b += El(0x0020, 0x000E, "UI", t.seriesUid);
  b += El(0x0020, 0x0010, "SH", t.studyId);
  b += El(0x0020, 0x0011, "IS", t.seriesNumber);
  b += El(0x0020, 0x0013, "IS", std::to_string(t.instance));
  char number[64];
  std::snprintf(number, sizeof number, "0\\0\\%g", static_cast<double>(t.z));
  b += El(0x0020, 0x0032, "DS", number);
  b += El(0x0020, 0x0037, "DS", t.orientation);
  std::snprintf(number, sizeof number, "%g", static_cast<double>(t.z));
  b += El(0x0020, 0x1041, "DS", number);
  b += Us(0x0028, 0x0002, 1);
  b += El(0x0028, 0x0004, "CS", "MONOCHROME2");
  b += Us(0x0028, 0x0010, t.rows) + Us(0x0028, 0x0011, t.columns);
  b += El(0x0028, 0x0030, "DS", t.spacing);
  // All 16 bits are stored, with bit 15 the highest.
  b += Us(0x0028, 0x0100, 16) + Us(0x0028, 0x0101, 16) + Us(0x0028, 0x0102, 15) +
       Us(0x0028, 0x0103, t.isSigned ? 1 : 0);
  b += El(0x0028, 0x1050, "DS", t.windowCentre);
  b += El(0x0028, 0x1051, "DS", t.windowWidth);
  b += El(0x0028, 0x1052, "DS", t.intercept);
  b += El(0x0028, 0x1053, "DS", t.slope);
  std::string pixels;
  // Row by row: with 32 columns, pixel (3, 2) is entry 2 * 32 + 3 = 67. The casts keep the low 16
  // bits, so -1 becomes 0xFFFF.
  for (int r = 0; r < t.rows; ++r)
    for (int c = 0; c < t.columns; ++c)
      pixels += U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(t.value(c, r))));
  return b + El(0x7FE0, 0x0010, "OW", pixels);
}

inline std::string WriteImage(const std::string& folder, const std::string& name,
                              const ViewerImage& t) {
  return test::WriteDicomFile(folder, name, Build(t));
}

}  // namespace vx::viewertest

// DICOM files built as bytes for the series list tests: small grey frames of known values, with
// the patient and study texts the list groups by.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/dicom_files.h"

namespace vx::listtest {

using test::El;
using test::Item;
using test::U16;
using test::U32;
using test::Us;

// One image file (or one multi-frame file: a value per frame).
struct TestImage {
  std::string syntax = "1.2.840.10008.1.2.1";
  std::string patientName = "ZHANG^SAN";
  std::string patientId = "P0001";
  std::string patientSex = "M";
  std::string modality = "CT";
  std::string studyDate = "20210606";
  std::string seriesUid = "1.2.826.0.1.1";
  std::string description = "Series";
  std::string thickness = "1.25";
  std::string windowCentre = "1000";
  std::string windowWidth = "2000";
  int instance = 1;
  float z = 0.0f;
  int size = 32;
  std::vector<std::uint16_t> frameValues = {1000};  // one frame per value, each filled with it
  bool encapsulated = false;  // JPEG lossless: the bytes stay encapsulated until decoded
  bool isSigned = false;      // Pixel Representation 1: frameValues are int16 bit patterns
  // The syntax of an encapsulated image; its one fragment is stripes, no valid code stream.
  std::string encapsulatedSyntax = "1.2.840.10008.1.2.4.70";
};

inline std::string Build(const TestImage& t) {
  const std::string syntax = t.encapsulated ? t.encapsulatedSyntax : t.syntax;
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", syntax);
  b += El(0x0008, 0x0020, "DA", t.studyDate);
  b += El(0x0008, 0x0060, "CS", t.modality);
  b += El(0x0008, 0x0070, "LO", "Voxamo Test");
  b += El(0x0008, 0x0080, "LO", "First Hospital");
  b += El(0x0008, 0x103E, "LO", t.description);
  b += El(0x0010, 0x0010, "PN", t.patientName);
  b += El(0x0010, 0x0020, "LO", t.patientId);
  b += El(0x0010, 0x0040, "CS", t.patientSex);
  b += El(0x0018, 0x0050, "DS", t.thickness);
  b += El(0x0020, 0x000E, "UI", t.seriesUid);
  b += El(0x0020, 0x0013, "IS", std::to_string(t.instance));
  char position[64];
  std::snprintf(position, sizeof position, "0\\0\\%g", static_cast<double>(t.z));
  b += El(0x0020, 0x0032, "DS", position);
  b += El(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  b += Us(0x0028, 0x0002, 1);
  b += El(0x0028, 0x0004, "CS", "MONOCHROME2");
  if (t.frameValues.size() > 1) b += El(0x0028, 0x0008, "IS", std::to_string(t.frameValues.size()));
  b += Us(0x0028, 0x0010, t.size) + Us(0x0028, 0x0011, t.size);
  b += El(0x0028, 0x0030, "DS", "0.5\\0.5");
  b += Us(0x0028, 0x0100, 16) + Us(0x0028, 0x0101, 16) + Us(0x0028, 0x0102, 15) +
       Us(0x0028, 0x0103, t.isSigned ? 1 : 0);
  b += El(0x0028, 0x1050, "DS", t.windowCentre);
  b += El(0x0028, 0x1051, "DS", t.windowWidth);
  if (t.encapsulated) {
    // Bytes that would look like stripes if anybody drew them as pixels.
    std::string fragment;
    for (int i = 0; i < 256; ++i) fragment += static_cast<char>(i % 2 ? 0xFF : 0x00);
    b += U16(0x7FE0) + U16(0x0010) + "OB" + std::string(2, '\0') + U32(0xFFFFFFFF) +
         Item(0xE000, "") + Item(0xE000, fragment);
    return b + Item(0xE0DD, "");
  }
  std::string pixels;
  for (std::uint16_t v : t.frameValues)
    for (int i = 0; i < t.size * t.size; ++i) pixels += U16(v);
  return b + El(0x7FE0, 0x0010, "OW", pixels);
}

inline std::string WriteImage(const std::string& folder, const std::string& name,
                              const TestImage& t) {
  return test::WriteDicomFile(folder, name, Build(t));
}

}  // namespace vx::listtest

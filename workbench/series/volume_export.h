// What the workbench writes for the 3D workstation: the volume description (an INI file), the raw
// volume, the slice positions and the slice order of a series, the region-mark volume with its
// description, and the value-reversed volume. The FileEntity operations that write them live in
// volume_export.cpp; this header holds what they share with their callers.
//
// Binary files are little-endian without header; frames run last record first. INI values that
// come from DICOM files are cleaned of control characters first, so a value can never start a
// new line (and with it a key or a section of its own).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

inline constexpr char kVolumeDescriptionVersion[] = "20190801";
inline constexpr char kDataInfoSection[] = "DataInfo";
inline constexpr char kDicomInfoSection[] = "DicomInfo";

// Failures of the volume writers (FileEntity::WriteVolumeFile, WriteSignVolume,
// ExportReversedVolume, WriteDescription) and of ReloadPixelsFromVolumeFile. Writers go on with
// their remaining files after a failure and report the first one. On success the writers return
// kVolumeOk, except ExportReversedVolume and ReloadPixelsFromVolumeFile, which return the number
// of frames written or read back.
enum VolumeExportResult : std::int32_t {
  kVolumeOk = 0,
  kVolumeDataFailed = -1,         // the raw volume could not be written (or read back)
  kVolumeDescriptionFailed = -2,  // an INI file could not be written
  kVolumePositionFailed = -3,     // the position (or order) file could not be written
  kVolumeNotDecoded = -4,         // the records hold pixel data nobody decoded yet
  kVolumeFrameSizeMismatch = -5,  // frames of different sizes, or a length that does not match
  kVolumeFrameShort = -6,         // a frame without all its pixels (FileEntity::shortFramePath)
  kVolumeValuesUnshowable = -7,   // unsigned values the signed 16-bit volume cannot carry
  kVolumeChangedWhileRead = -8,   // the decoded volume changed while it was read back
};

// The file the simple viewer decodes the series into: "<id>.vol" in the folder "decoded/" beside
// the series' own volume, so that the volume handed to the 3D workstation and the decoder's
// output are never one file. `volumePath` is the series' volume path ("" for the temp folder).
std::string DecodedVolumeFolder(const std::string& volumePath);
std::string DecodedVolumePath(const std::string& volumePath, std::int32_t id);

// The number in the workbench's window title (WorkbenchWindowTitle, 0 to 9999), which the
// description names in Program2DTitle and the simple viewer gets on its command line. Set once at
// start-up.
std::int32_t WorkbenchWindowNumber();
void SetWorkbenchWindowNumber(std::int32_t number);

// The text without control characters (bytes below 20H and 7FH), ready for an INI value.
std::string CleanIniValue(std::string_view text);

}  // namespace vx

// Writes the demo study: one patient, one study, two series of the synthetic head
// (tools/head_phantom.h) as DICOM files through DCMTK.
//
//   <folder>/CT/IM0001.dcm ...  axial CT, 16-bit signed, HU = stored - 1024, brain and bone windows
//   <folder>/MR/IM0001.dcm ...  sagittal T1-weighted MR, 16-bit unsigned
//   <folder>/demo-study.txt     written last: the study is complete
//
// The output is the same, byte for byte, on every run with the same sizes: the noise has a fixed
// seed and the UIDs are fixed (each a UUID-derived 2.25 UID), so a rewritten study replaces
// the old one under the same identities.
#pragma once

#include <string>

namespace vx::demo {

struct DemoStudyOptions {
  std::string folder;  // where CT/ and MR/ go; created when missing
  int slices = 160;    // CT slices, kMinSlices ... kMaxSlices
  int size = 256;      // CT rows and columns, kMinSize ... kMaxSize
  bool force = false;  // rewrite a complete study instead of keeping it
};

inline constexpr int kMinSlices = 1;
inline constexpr int kMaxSlices = 1000;
inline constexpr int kMinSize = 16;
inline constexpr int kMaxSize = 1024;

// The CT covers the head from the skull base to the vertex whatever the slice count, in a field
// of view of 230.4 mm whatever the size; the MR series scales with the CT's options.
double CtSliceDistance(int slices);  // mm
double CtPixelSpacing(int size);     // mm
int MrSliceCount(int ctSlices);      // 24 for 160
int MrSize(int ctSize);              // 192 for 256

// The patient's name as stored (UTF-8, Specific Character Set "ISO_IR 192"). The texts of the
// study have an even byte count, so they need no padding blank.
inline constexpr char kDemoPatientName[] = "王^小明";
inline constexpr char kDemoPatientId[] = "VX-DEMO-0001";
// Name of the file that marks a complete study.
inline constexpr char kDemoMarkerName[] = "demo-study.txt";

enum class DemoWriteResult {
  kWritten,
  kAlreadyThere,  // a complete study was there and `force` was not set; nothing touched
  kFailed,        // `message` says what
};

// Writes the study. Before writing, the files of an earlier study in CT/ and MR/ (IM*.dcm) and
// the marker are removed, so an interrupted or larger earlier study leaves nothing behind;
// other files are left alone. `message` receives a line for the user.
DemoWriteResult WriteDemoStudy(const DemoStudyOptions& options, std::string& message);

}  // namespace vx::demo

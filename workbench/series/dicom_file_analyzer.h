// The workbench's own reader of one DICOM file (preamble, meta group, data set).
//
// The whole file is read into one buffer; the walk records every element
// header (nested ones included) as offsets into it and interprets only the
// few elements the workbench needs. Every offset and length taken from the
// file is checked against the file size before bytes are read, so a lying
// length ends the walk (result 1) instead of reading outside the buffer.
// Qt-free: the fuzz target compiles this file on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "shared/buffers.h"
#include "workbench/series/dicom_charset.h"
#include "workbench/series/dicom_dictionary.h"

namespace vx {

class ImageInfo;

// One element of the reader's element table. The value starts at
// nextOffset - valueLength. SQ records keep valueLength and nextOffset -1.
struct DicomElementRecord {
  std::uint16_t group = 0;
  std::uint16_t element = 0;
  std::int32_t vr = -1;           // the two letters as a little-endian code, -1 unknown
  std::int32_t valueLength = -1;  // -1 unknown
  std::int32_t headerOffset = 0;
  std::int32_t nextOffset = 0;
  std::int32_t depth = -1;

  std::uint32_t Key() const { return DicomTagKey(group, element); }

  // True when the value is non-empty and lies wholly inside `bytes`.
  bool ValueInside(const ByteBuffer& bytes) const;

  // Copies the value into `target` (step: the value length, 4 when not
  // positive). A value that does not lie inside the file gives a single
  // zero byte and 0; an empty or unknown length gives an empty target and 0.
  std::int32_t CopyValue(const ByteBuffer& bytes, ByteBuffer& target) const;

  // Up to n decimal numbers from the value text, separated by "\" or, as
  // some writers do, by ",", "，" or "/"; each is read as a DS value. The
  // number stored; 0, with nothing stored, when one of those n values is
  // empty or malformed, so that the caller keeps its default as for a
  // missing element.
  std::int32_t ParseNumbers(const ByteBuffer& bytes, float* values, std::int32_t n) const;
};

// Fresh table entries carry "unknown" until written.
template <>
struct GrowArrayInit<DicomElementRecord> {
  static void Fill(DicomElementRecord* block, std::int32_t count) noexcept {
    for (std::int32_t i = 0; i < count; ++i) {
      block[i].vr = -1;
      block[i].valueLength = -1;
      block[i].depth = -1;
    }
  }
};

// Result codes of an analysis.
enum DicomAnalyzeResult : std::int32_t {
  kDicomNotRead = -1,
  kDicomInterrupted = 1,
  kDicomNotDisplayable = 2,
  kDicomDisplayable = 3,
};

inline constexpr std::uint32_t kTagPixelData = DicomTagKey(0x7FE0, 0x0010);
inline constexpr std::uint32_t kTagTransferSyntaxUid = DicomTagKey(0x0002, 0x0010);
inline constexpr std::uint32_t kTagSpecificCharacterSet = DicomTagKey(0x0008, 0x0005);
inline constexpr std::uint32_t kTagPlanarConfiguration = DicomTagKey(0x0028, 0x0006);
inline constexpr std::uint32_t kTagPhotometricInterpretation = DicomTagKey(0x0028, 0x0004);

// Bytes of the file: [start, start + length).
struct FileRange {
  std::int64_t start = 0;
  std::int64_t length = 0;
};

// The fragments of encapsulated pixel data and the frames they hold: frame i is the fragments
// [frames[i].first, frames[i].first + frames[i].count), its code stream split over them in order.
struct EncapsulatedFrames {
  struct Frame {
    std::size_t first = 0;
    std::size_t count = 0;
  };
  std::vector<FileRange> fragments;  // their values, in file order
  std::vector<Frame> frames;
};

// What the reader takes from the workbench settings, with the settings' own
// defaults: the largest file it reads whole, and the dump flag word. The
// series model fills them from the settings (ConfigureDicomReader); a reader
// used alone keeps the defaults.
struct DicomReaderOptions {
  std::int32_t fileLoadMaxSize = 33554433;
  std::int32_t dumpFlags = 0x7FFF;
};

class DicomFileAnalyzer {
 public:
  std::string path;
  DicomReaderOptions options;
  std::string dumpText;     // lines ended by "\r\n"
  std::int32_t dumpOn = 0;  // non-zero: log and element lines go to dumpText
  std::int32_t elementCounter = 0;
  ByteBuffer fileBytes;
  // When set, the file is read into memory carved from this pool instead of
  // the heap, so that a series can keep a file's pixels where they were read
  // (FileEntity::AddImage); the pool must outlive the read, not the bytes.
  PixelPool* filePool = nullptr;
  std::int32_t explicitVr = 0;
  std::int32_t littleEndian = 0;
  std::int32_t metaGroupState = -1;  // 1 once a group 0002 element was read
  std::int32_t transferSyntax = 0;   // TransferSyntaxTable code
  std::int32_t depth = 0;            // current sequence nesting
  std::int32_t spacingSource =
      -1;                // 0 Pixel Spacing, 1 Imager divided by magnification, 2 Imager as stored
  DicomCharset charset;  // the top-level Specific Character Set, once the walk met it
  GrowArray<DicomElementRecord> elements;
  std::unique_ptr<ImageInfo> imageInfo;
  std::int32_t resultCode = kDicomNotRead;
  // Set when the file was not read for its length alone (above options.fileLoadMaxSize) while it
  // carries the DICOM marker: a file the user may expect to see.
  bool tooLarge = false;
  // The file as it was opened, and its folder (unknown when the file was not opened): the series
  // tell by them the same file or folder under two spellings of its path, and a file that was
  // replaced since it was read.
  platform::FileIdentity fileIdentity;
  platform::FileIdentity folderIdentity;
  std::string resolvedPath;  // links, "." and ".." resolved; the path itself when that fails

  // Sequences nested deeper than this end the walk; real files nest a few
  // levels, and the bound keeps a hostile file from exhausting the stack.
  static constexpr std::int32_t kMaxDepth = 64;

  DicomFileAnalyzer();
  ~DicomFileAnalyzer();
  DicomFileAnalyzer(const DicomFileAnalyzer&) = delete;
  DicomFileAnalyzer& operator=(const DicomFileAnalyzer&) = delete;

  // The outcome is resultCode.
  void Analyze(const std::string& filePath);
  void Run();
  // Builds imageInfo from the element table (nothing when it is empty).
  void BuildImageInfo();

  // First top-level record with the key, or null.
  const DicomElementRecord* FindElement(std::uint32_t tagKey) const;

  // Each returns 1 when it stored a value, else 0.
  std::int32_t GetSeriesUid(ByteBuffer& uid) const;
  std::int32_t GetSize(std::int32_t& columns, std::int32_t& rows) const;
  std::int32_t GetPixelSpacing(float spacing[2]);
  std::int32_t GetRescaleIntercept(float& value) const;
  std::int32_t GetRescaleSlope(float& value) const;
  std::int32_t GetWindowWidth(float& value) const;
  std::int32_t GetWindowCenter(float& value) const;
  std::int32_t GetSliceLocation(float& value) const;
  std::int32_t GetBitsAllocated(std::int32_t& value) const;
  std::int32_t GetSamplesPerPixel(std::int32_t& value) const;
  std::int32_t GetNumberOfFrames(std::int32_t& value) const;
  std::int32_t GetInstanceNumber(std::int32_t& value) const;
  std::int32_t GetGantryTilt(float& value) const;
  // The bytes before the pixel data element; their count.
  std::int32_t CopyHeader(ByteBuffer& target) const;
  // CopyValue of the first top-level element with the key; 0 when missing.
  std::int32_t CopyElementValue(std::uint32_t tagKey, ByteBuffer& target) const;
  // The value as UTF-8, up to its first zero byte and at most maxBytes of
  // it: texts of the data set by its declared character set, all else
  // (numbers, codes, the meta group) by the undeclared rule. Empty when the
  // value is empty or does not lie inside the file.
  std::string ValueAsText(const DicomElementRecord& record,
                          std::int64_t maxBytes = INT64_MAX) const;

  // The pixel data as the series keeps it; the byte count, 0 on failure.
  std::int32_t ExtractPixelData(ByteBuffer& target) const;
  // The fragments of encapsulated pixel data that lie wholly inside the file,
  // the offset table not counted; 0 for native pixel data or none.
  std::int32_t CountPixelFragments() const;
  // The frames of JPEG 2000 pixel data, at most frameCount of them (Number of Frames). A file of
  // one frame (frameCount 1 or less) has every fragment in it. Otherwise the offset table divides
  // the fragments when it holds one entry per frame, each at a fragment's start; else every
  // fragment that starts a code stream (or a JP2 file) starts a frame, which the fragments up to
  // the next such one continue. No frames in other syntaxes or without fragments.
  EncapsulatedFrames Jpeg2000Frames(std::int32_t frameCount) const;
  // Decodes frame `index` of those into `target`, its fragments joined and its colour brought to
  // RGB as the Photometric Interpretation says; the byte count, or 0 with `target` emptied when
  // the frame cannot be decoded, so that nothing but decoded samples is ever kept.
  std::int32_t DecodeJpeg2000Frame(const EncapsulatedFrames& frames, std::size_t index,
                                   ByteBuffer& target) const;

  // Readers shared with the attribute record; the first value of a
  // multi-valued element. ReadInteger takes US as binary, anything else as
  // IS; ReadDecimal and ReadFloat take DS (ReadFloat also refuses what a
  // float cannot hold). Each returns 1 when it stored a value, 0 when the
  // element is missing, empty or its value malformed.
  std::int32_t ReadInteger(std::uint32_t tagKey, std::int32_t& value) const;
  std::int32_t ReadDecimal(std::uint32_t tagKey, double& value) const;
  std::int32_t ReadFloat(std::uint32_t tagKey, float& value) const;

 private:
  bool LoadFile();
  void WalkFile();
  std::int64_t ReadElement(std::int64_t o);
  bool ResolveElementLength(DicomElementRecord& record, std::int64_t o, std::int64_t& next);
  void DetectTransferSyntax(const DicomElementRecord& record);
  // implicitContents: an explicit UN of undefined length, whose items are
  // implicit VR little endian whatever the file's own syntax.
  std::int64_t WalkSequence(std::int64_t o, bool implicitContents);
  std::int64_t WalkItem(std::int64_t o);
  void DumpElement(const DicomElementRecord& record);
  void AppendLine(const std::string& line);
  // Calls `visit` with the value of each item of encapsulated pixel data that lies wholly inside
  // the file, in order: the offset table first, then the fragments. Nothing for native pixel data.
  void ForEachPixelItem(const std::function<void(const FileRange&)>& visit) const;
  std::int32_t DecodeJpeg2000(ByteBuffer& target, const std::uint8_t* stream,
                              std::size_t length) const;

  std::uint16_t Read16(std::int64_t o) const;
  std::uint32_t Read32(std::int64_t o) const;
  std::int64_t Size() const { return fileBytes.size; }
};

// One value of a DS (decimal string) or IS (integer string) element, as the
// standard writes them: optional spaces around [+-]digits, DS also with a
// fraction and an exponent ("1.", ".5", "-2.5e-3"), and no backslash. Any
// length is read, since writers exceed the standard's 16 (IS 12) bytes. Nothing
// when the text does not fit ("nan", "inf", "0x10", "1,5", ""), when a DS value
// is not finite ("1e999") or an IS value lies outside -2^31 .. 2^31-1.
std::optional<double> ParseDecimalString(std::string_view value);
std::optional<std::int32_t> ParseIntegerString(std::string_view value);

}  // namespace vx

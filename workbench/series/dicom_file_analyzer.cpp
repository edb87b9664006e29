/*
 * Loads a DICOM file into memory, walks its elements and answers questions about them from the
 * records made on the way. Analyze leads to Run, which resets the state, loads the bytes, walks
 * them and then builds the image information. The walk is recursive: ReadElement hands a sequence
 * to WalkSequence, which calls WalkItem, which calls ReadElement again, while explicitVr,
 * littleEndian and depth describe the current position. Records hold offsets into fileBytes, not
 * copies, so the getters need the buffer of the same run. Getters search top-level elements only;
 * JPEG 2000 decoding also needs imageInfo.
 */
#include "workbench/series/dicom_file_analyzer.h"

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "workbench/series/image_info.h"
#include "workbench/series/jpeg2000.h"
#include "workbench/series/transfer_syntax.h"

namespace vx {

namespace {

// These codes compare directly with Read16 of the two letters in the file. The letters are text,
// so they are not swapped in a big-endian file either.
constexpr std::int32_t kVrSQ = DicomVrCode('S', 'Q');
constexpr std::int32_t kVrUN = DicomVrCode('U', 'N');
constexpr std::int32_t kVrUL = DicomVrCode('U', 'L');
constexpr std::int32_t kVrUS = DicomVrCode('U', 'S');
constexpr std::int32_t kVrSS = DicomVrCode('S', 'S');
constexpr std::int32_t kVrSL = DicomVrCode('S', 'L');
constexpr std::int32_t kVrFL = DicomVrCode('F', 'L');
constexpr std::int32_t kVrFD = DicomVrCode('F', 'D');
constexpr std::int32_t kVrOB = DicomVrCode('O', 'B');
constexpr std::int32_t kVrOW = DicomVrCode('O', 'W');

// Tags as the four bytes read little-endian; in a big-endian file they
// appear with each 16-bit half byte-swapped.
constexpr std::uint32_t kItemTag = 0xE000FFFEu;
constexpr std::uint32_t kItemDelimiterTag = 0xE00DFFFEu;
constexpr std::uint32_t kSequenceDelimiterTag = 0xE0DDFFFEu;
// Reads the same in both byte orders, so it can be compared before any swap.
constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFFu;

// Swaps the bytes within each half but leaves the halves in place: 0xE000FFFE becomes 0x00E0FEFF,
// which is how the big-endian bytes FF FE E0 00 read as little-endian.
std::uint32_t SwapHalves(std::uint32_t tag) {
  return ((tag & 0x00FF00FFu) << 8) | ((tag & 0xFF00FF00u) >> 8);
}

std::uint32_t Swap32(std::uint32_t v) { return __builtin_bswap32(v); }
std::uint16_t Swap16(std::uint16_t v) { return __builtin_bswap16(v); }

// In explicit syntax these VRs have two reserved bytes and a 32-bit length, 12 header bytes in
// all; the others have a 16-bit length and 8 bytes. SQ is absent because WalkSequence reads its
// header itself.
bool IsLongHeaderVr(std::int32_t vr) {
  switch (vr) {
    case DicomVrCode('O', 'B'):
    case DicomVrCode('O', 'D'):
    case DicomVrCode('O', 'F'):
    case DicomVrCode('O', 'L'):
    case DicomVrCode('O', 'V'):
    case DicomVrCode('O', 'W'):
    case DicomVrCode('U', 'C'):
    case DicomVrCode('U', 'N'):
    case DicomVrCode('U', 'R'):
    case DicomVrCode('U', 'T'): return true;
    default: return false;
  }
}

// Takes the code that DetectTransferSyntax stores, not a UID.
bool IsJpeg2000Syntax(std::int32_t code) { return code == 24 || code == 25; }

// Independent of the locale, and defined for negative char values, unlike the C library's isdigit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text without the spaces the standard allows around a DS or IS value.
std::string_view TrimSpaces(std::string_view value) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return value;
}

// Digits from `i` on; their count.
std::size_t SkipDigits(std::string_view text, std::size_t& i) {
  // The caller's position moves past the digits; with no digit there it stays put and the count is
  // 0.
  const std::size_t start = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i - start;
}

// The text up to the first backslash: the first value of a multi-valued element.
std::string_view FirstValue(std::string_view text) { return text.substr(0, text.find('\\')); }

// A DS value the float fields can hold.
std::optional<float> ParseDecimalFloat(std::string_view value) {
  // 1e39 is a valid double but beyond FLT_MAX, and converting it to float would be undefined, so
  // it is refused here.
  const std::optional<double> v = ParseDecimalString(value);
  if (!v || std::fabs(*v) > FLT_MAX) return std::nullopt;
  return static_cast<float>(*v);
}

// The value bytes as text, up to the first zero byte; empty when the value
// is empty or does not lie inside the file.
std::string ValueText(const DicomElementRecord& r, const ByteBuffer& bytes,
                      std::int64_t maxBytes = INT64_MAX) {
  if (!r.ValueInside(bytes)) return {};
  // The record does not keep its header size, so the value start is counted back from the end:
  // nextOffset 212 and length 4 give 208.
  const char* start = reinterpret_cast<const char*>(bytes.data) + (r.nextOffset - r.valueLength);
  // The limit is applied before the search for a zero byte, so a capped call never scans a long
  // value to its end.
  std::int64_t n = r.valueLength < maxBytes ? r.valueLength : maxBytes;
  const void* zero = std::memchr(start, 0, static_cast<std::size_t>(n));
  if (zero != nullptr) n = static_cast<const char*>(zero) - start;
  return std::string(start, static_cast<std::size_t>(n));
}

// The first number of a binary value as the dump shows it; empty when the
// value is shorter than one number or does not lie inside the file.
template <class T>
std::string BinaryNumberText(const DicomElementRecord& r, const ByteBuffer& bytes) {
  // ValueInside covers the file bounds; the second test keeps the copy below from reading past a
  // value shorter than T.
  if (!r.ValueInside(bytes) || r.valueLength < static_cast<std::int32_t>(sizeof(T))) return {};
  T v;
  // Values can start at any offset, so the number is copied out and not read through a cast
  // pointer.
  std::memcpy(&v, bytes.data + (r.nextOffset - r.valueLength), sizeof v);
  if constexpr (std::is_floating_point_v<T>)
    return platform::Format("%f", static_cast<double>(v));
  else
    return platform::Format("%d", static_cast<int>(v));
}

}  // namespace

// ---- DS and IS values -----------------------------------------------------------------------

std::optional<double> ParseDecimalString(std::string_view value) {
  // No length limit: writers in the field exceed the standard's 16 bytes ("-33.599999999999994").
  const std::string_view s = TrimSpaces(value);
  // The position moves through sign, digits, fraction and exponent in turn: for "-1.5e3" it stands
  // at 1, 2, 4 and finally 6, the end of the text.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point are counted together, so ".5" and "5." are accepted while
  // "." and "-" are not.
  std::size_t digits = SkipDigits(s, i);
  if (i < s.size() && s[i] == '.') {
    ++i;
    digits += SkipDigits(s, i);
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent mark needs at least one digit after it: "1e" and "1e+" are refused.
    if (SkipDigits(s, i) == 0) return std::nullopt;
  }
  // Anything left over makes the whole value invalid: "1.5mm" gives no number, not 1.5.
  if (i != s.size()) return std::nullopt;
  // The grammar is checked, so the converter sees nothing it would read differently.
  const double v = platform::StrToDoubleC(std::string(s));
  // A well-formed text can still be too big for a double, as 1e999 is, and an infinite result
  // counts as no value.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int32_t> ParseIntegerString(std::string_view value) {
  const std::string_view s = TrimSpaces(value);
  std::size_t i = 0;
  const bool negative = i < s.size() && s[i] == '-';
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Remembers where the digits start, because SkipDigits moves the position to their end.
  const std::size_t first = i;
  // Digits only: an empty text, a lone sign and "12.0" are all refused.
  if (SkipDigits(s, i) == 0 || i != s.size()) return std::nullopt;
  // Any number of digits (leading zeros too); stops as soon as the value leaves 32 bits.
  std::int64_t v = 0;
  for (std::size_t k = first; k < s.size(); ++k) {
    v = v * 10 + (s[k] - '0');
    // One above INT32_MAX is let through because the sign is applied later, which "-2147483648"
    // needs. The early exit also keeps the 64-bit product from overflowing on long digit strings.
    if (v > std::int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  // Catches the positive 2147483648 that the loop let through.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// ---- DicomElementRecord ---------------------------------------------------------------------

bool DicomElementRecord::ValueInside(const ByteBuffer& bytes) const {
  // False for an empty value as well as for a sequence, whose length is stored as -1.
  if (valueLength <= 0) return false;
  const std::int64_t start = static_cast<std::int64_t>(nextOffset) - valueLength;
  // The upper bound must be tested here: ResolveElementLength accepts an element that runs past
  // the end of the file.
  return start >= 0 && nextOffset <= bytes.size;
}

// Returns the number of bytes copied. Both failures return 0 but leave different targets: size 0
// for an empty value or a sequence, one zero byte for a value that is not inside the file. A
// copied value gets no terminator.
std::int32_t DicomElementRecord::CopyValue(const ByteBuffer& bytes, ByteBuffer& target) const {
  target.growBy = valueLength > 0 ? valueLength : 4;
  if (valueLength <= 0) {
    target.Resize(0);
    return 0;
  }
  if (!ValueInside(bytes)) {
    target.Resize(1);
    target.data[0] = 0;
    return 0;
  }
  target.Resize(valueLength);
  std::memcpy(target.data, bytes.data + (nextOffset - valueLength),
              static_cast<std::size_t>(valueLength));
  return valueLength;
}

// Stores up to n numbers and returns how many. It is all or nothing up to the n-th value:
// "0.5\0.75" with n = 2 gives 2, "0.5\x" gives 0. With fewer values than n, the remaining places
// keep what they held.
std::int32_t DicomElementRecord::ParseNumbers(const ByteBuffer& bytes, float* values,
                                              std::int32_t n) const {
  if (!ValueInside(bytes) || n <= 0) return 0;
  // Converted before splitting, because the full-width comma is matched below by its three UTF-8
  // bytes.
  std::string text = platform::FromAnsi(ValueText(*this, bytes));
  // Values first into a scratch list: a malformed one leaves the caller's untouched.
  std::vector<float> found;
  std::size_t begin = 0;
  // Once n values are found the rest of the text is not looked at, so garbage after them does no
  // harm.
  while (static_cast<std::int32_t>(found.size()) < n) {
    std::size_t end = begin;
    // Length of the separator found; 0 means the text ended, so this is the last value.
    std::size_t separator = 0;
    for (; end < text.size(); ++end) {
      const char c = text[end];
      if (c == '\\' || c == ',' || c == '/') {
        separator = 1;
        break;
      }
      if (text.compare(end, 3, "\xEF\xBC\x8C") == 0) {  // full-width comma
        separator = 3;
        break;
      }
    }
    const std::optional<float> v =
        ParseDecimalFloat(std::string_view(text).substr(begin, end - begin));
    // An empty piece fails too: "1\" with n = 2 is refused because nothing follows the separator,
    // while with n = 1 the loop ends before reaching it.
    if (!v) return 0;
    found.push_back(*v);
    if (separator == 0) break;
    begin = end + separator;
  }
  std::copy(found.begin(), found.end(), values);
  return static_cast<std::int32_t>(found.size());
}

// ---- construction and loading ---------------------------------------------------------------

DicomFileAnalyzer::DicomFileAnalyzer() = default;

DicomFileAnalyzer::~DicomFileAnalyzer() = default;

// The dump is cleared here and not in Run, so the line with the path stays at the top of what Run
// appends.
void DicomFileAnalyzer::Analyze(const std::string& filePath) {
  path = filePath;
  dumpText.clear();
  AppendLine(platform::Format("分析文件：%s", path.c_str()));
  Run();
}

// One analyzer can serve many files, so the state is reset before loading. If the load fails,
// resultCode stays at kDicomNotRead and the element list stays empty.
void DicomFileAnalyzer::Run() {
  // Explicit little endian is assumed until the file tells otherwise: ReadElement, WalkFile and
  // DetectTransferSyntax may change these two flags.
  explicitVr = 1;
  littleEndian = 1;
  transferSyntax = 0;
  depth = 0;
  elementCounter = 0;
  fileBytes.Resize(0);
  // Nothing of an earlier file may survive into this one's table.
  elements.Clear();
  imageInfo.reset();
  charset = DicomCharset();
  // -1 means that no element of group 0x0002 has been met; ReadElement uses this to recognise a
  // data set without meta information.
  metaGroupState = -1;
  spacingSource = -1;
  resultCode = kDicomNotRead;
  tooLarge = false;
  if (!LoadFile()) {
    AppendLine("文件打开失败，分析进程结束");
    return;
  }
  WalkFile();
  // Also runs after an interrupted walk, with the elements read up to the break.
  BuildImageInfo();
}

bool DicomFileAnalyzer::LoadFile() {
  // A scanned folder may hold a pipe, a socket or a link to a device: the
  // open must neither wait for a writer nor read an endless stream.
  const platform::OpenedFile file = platform::OpenRegularFile(path);
  if (!file.fd) return false;
  fileIdentity = file.identity;
  // With a null second argument realpath allocates the result, so it must be freed here. If it
  // fails, the path is kept as given.
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    resolvedPath = resolved;
    std::free(resolved);
  } else {
    resolvedPath = path;
  }
  const std::size_t slash = path.rfind('/');
  // The slash stays in the folder name, so "/a.dcm" gives "/" and not an empty text; a bare file
  // name gives the current folder.
  folderIdentity = platform::IdentityOfPath(slash == std::string::npos ? std::string(".")
                                                                       : path.substr(0, slash + 1));
  const std::int64_t length = file.size;
  AppendLine(platform::Format("文件长度：%d 字节", static_cast<std::int32_t>(length)));
  // Besides the configured limit, record offsets and buffer sizes are 32-bit, so a larger file
  // cannot be represented.
  if (length < 0 || length > options.fileLoadMaxSize || length > INT32_MAX) {
    // Only a file with the marker counts as one the user would miss: a folder may hold videos
    // and programs beside the images.
    char marker[4];
    // Reads just the four marker bytes at offset 128, without loading the file. Setting bit 0x20
    // makes the comparison ignore case.
    tooLarge = length > 132 && ::pread(file.fd.Get(), marker, 4, 128) == 4 &&
               (marker[0] | 0x20) == 'd' && (marker[1] | 0x20) == 'i' &&
               (marker[2] | 0x20) == 'c' && (marker[3] | 0x20) == 'm';
    return false;
  }
  // A pool, when one is set, supplies the memory for the bytes; otherwise the buffer sizes itself.
  if (filePool != nullptr)
    fileBytes.AllocateIn(*filePool, static_cast<std::int32_t>(length));
  else
    fileBytes.Resize(static_cast<std::int32_t>(length));
  const std::int64_t done = ReadFdBytes(file.fd.Get(), fileBytes.data, length);
  if (done != length) {  // the file shrank while we read it
    // A partly filled buffer must not stay behind, since its tail would look like file content.
    fileBytes.Resize(0);
    return false;
  }
  return true;
}

// ---- the walk -------------------------------------------------------------------------------

std::uint16_t DicomFileAnalyzer::Read16(std::int64_t o) const {
  // Always little-endian; callers swap where the file is big-endian. No bounds check: the caller
  // must know that both bytes are inside the buffer.
  return static_cast<std::uint16_t>(fileBytes.data[o] | fileBytes.data[o + 1] << 8);
}

// The copy allows any offset, since elements need not be aligned. As with Read16, the caller
// checks the bounds.
std::uint32_t DicomFileAnalyzer::Read32(std::int64_t o) const {
  std::uint32_t v;
  std::memcpy(&v, fileBytes.data + o, 4);
  return v;
}

// Steps from one top-level element to the next and derives resultCode from where the walk ends.
// Nested elements are handled inside ReadElement, which returns the offset behind the whole
// sequence.
void DicomFileAnalyzer::WalkFile() {
  const std::int64_t size = Size();
  if (size <= 132) {
    AppendLine("此文件长度小于128字节，非DICOM文件");
    return;
  }
  // 128 preamble bytes and the four marker bytes come before the first element.
  std::int64_t offset = 132;
  const std::uint8_t* b = fileBytes.data;
  const bool marker = (b[128] | 0x20) == 'd' && (b[129] | 0x20) == 'i' && (b[130] | 0x20) == 'c' &&
                      (b[131] | 0x20) == 'm';
  if (!marker) {
    AppendLine("此文件没有DICM标记，非DICOM文件");
    // Without the marker the data set is taken to start at byte 0 in implicit VR. Elements of
    // group 0x0002 are still read as explicit, because ReadElement treats that group separately.
    explicitVr = 0;
    offset = 0;
  } else {
    if (std::any_of(b, b + 128, [](std::uint8_t c) { return c != 0; })) {
      AppendLine("此文件前128字符包含特殊内容:");
      const void* zero = std::memchr(b, 0, 128);
      // The preamble need not contain a zero byte, so the text is capped at 128.
      const std::size_t n = zero ? static_cast<const std::uint8_t*>(zero) - b : 128;
      AppendLine(platform::FromAnsi(std::string_view(reinterpret_cast<const char*>(b), n)));
    }
  }
  bool failed = false;
  while (offset < size) {
    const std::int64_t next = ReadElement(offset);
    if (next < 0) {
      failed = true;
      break;
    }
    offset = next;
  }
  // The last element must end exactly at the end of the file. One whose length points beyond it
  // leaves the loop with offset > size and counts as an interruption.
  if (!failed && offset == size) {
    AppendLine("文件分析完毕!\r\n\r\n");
    // Only a top-level element counts: pixel data inside a sequence item does not make the file
    // displayable.
    const DicomElementRecord* pixels = FindElement(kTagPixelData);
    resultCode = elements.count > 0 && IsDisplayableSyntax(transferSyntax) && pixels != nullptr
                     ? kDicomDisplayable
                     : kDicomNotDisplayable;
  } else {
    AppendLine("文件分析中断!\r\n\r\n");
    resultCode = kDicomInterrupted;
  }
}

// Reads one element, appends its record and returns the offset of the next one, or -1 when the
// walk cannot go on. For a sequence that offset lies behind its whole contents.
std::int64_t DicomFileAnalyzer::ReadElement(std::int64_t o) {
  ++elementCounter;
  // Guarantees that the four tag bytes and the two VR bytes can be read; longer headers are
  // checked where they are used.
  if (o + 6 >= Size()) return -1;
  DicomElementRecord record;
  record.group = Read16(o);
  record.element = Read16(o + 2);
  record.headerOffset = static_cast<std::int32_t>(o);
  record.depth = depth;
  // The meta group is explicit VR little endian whatever the data set uses, so it is recognised
  // before any swap.
  if (record.group == 0x0002) {
    metaGroupState = 1;
    record.vr = Read16(o + 4);
  } else {
    // No meta group came first, so no transfer syntax was announced and the data set is read as
    // implicit VR.
    if (record.group > 0x0002 && metaGroupState == -1) explicitVr = 0;
    // Only the numbers are swapped; the VR letters are read in file order.
    if (!littleEndian) {
      record.group = Swap16(record.group);
      record.element = Swap16(record.element);
    }
    // In implicit syntax the file holds no VR here, and ResolveElementLength asks the dictionary.
    if (record.group == 0x0002 || explicitVr) record.vr = Read16(o + 4);
  }
  // An explicit UN of undefined length is a sequence whose contents were
  // written in implicit VR little endian (a writer that did not know the
  // tag kept its bytes): walked as such, like every other reader does.
  bool implicitContents = false;
  // The length sits at o + 8 in this long header form, so 12 bytes must exist before it is read.
  if (record.vr == kVrUN && (explicitVr || record.group == 0x0002) && o + 12 <= Size() &&
      Read32(o + 8) == kUndefinedLength) {
    record.vr = kVrSQ;
    implicitContents = true;
  }
  std::int64_t next = 0;
  if (!ResolveElementLength(record, o, next)) return -1;

  const bool sequence = record.vr == kVrSQ;
  if (sequence) {
    // A sequence has no value bytes of its own. With -1 here ValueInside is false, so the value
    // getters return nothing for it.
    record.valueLength = -1;
    record.nextOffset = -1;
  } else {
    record.nextOffset = static_cast<std::int32_t>(next);
    // Later readers see UL values in host order.
    if (!littleEndian && record.group != 0x0002 && record.vr == kVrUL &&
        record.ValueInside(fileBytes)) {
      // Swapped in place in fileBytes, so this must happen once per element and before the dump
      // below reads the value. The meta group is left alone because it is already little-endian.
      std::uint8_t* v = fileBytes.data + (record.nextOffset - record.valueLength);
      // Whole 4-byte numbers only; odd bytes at the end stay as they are.
      for (std::int32_t i = 0; i + 4 <= record.valueLength; i += 4) {
        std::uint32_t w;
        std::memcpy(&w, v + i, 4);
        w = Swap32(w);
        std::memcpy(v + i, &w, 4);
      }
    }
  }
  // Appended before the contents are walked, so a sequence comes before its children and the list
  // follows the order of the file.
  elements.Append(record);
  if (dumpOn) DumpElement(record);
  // Takes effect from the next element on. Later meta elements are still read as explicit little
  // endian because of their group.
  if (record.Key() == kTagTransferSyntaxUid) DetectTransferSyntax(record);
  // Items may declare their own set; the data set's texts follow the top level's.
  if (record.Key() == kTagSpecificCharacterSet && record.depth == 0)
    charset = DicomCharset(ValueText(record, fileBytes));
  // The offset of the header is passed, not that of the contents, because WalkSequence reads the
  // sequence length itself.
  if (sequence) return WalkSequence(o, implicitContents);
  return next;
}

// Fills in a missing VR, then sets the value length and the offset behind the element. For an SQ
// it returns true without setting next. False ends the walk: an unknown VR, a cut-off header or an
// impossible length.
bool DicomFileAnalyzer::ResolveElementLength(DicomElementRecord& record, std::int64_t o,
                                             std::int64_t& next) {
  const std::int64_t size = Size();
  if (record.vr == -1) {
    // Only implicit elements arrive here with -1. Without a VR it cannot be told whether the value
    // is a sequence, so an unknown one stops the walk.
    record.vr = LookupVr(record.Key());
    if (record.vr == -1) {
      AppendLine(platform::Format("%d:%d 处的类型未知,分析结束", elementCounter,
                                  static_cast<std::int32_t>(o)));
      return false;
    }
    // In implicit syntax a private tag resolves to UN; an undefined length shows that it holds
    // items, so it is walked as a sequence. The length is at o + 4 in this form.
    if (record.vr == kVrUN && o + 8 <= size && Read32(o + 4) == kUndefinedLength) record.vr = kVrSQ;
  }
  const bool explicitForm = explicitVr || record.group == 0x0002;
  const bool swapLength = !littleEndian && record.group != 0x0002;
  auto length32 = [&](std::int64_t at) {
    const std::uint32_t v = Read32(at);
    return swapLength ? Swap32(v) : v;
  };

  if (record.Key() == kTagPixelData) {
    // Encapsulated pixel data: items up to the sequence delimiter.
    std::int64_t p = o + 12;
    while (p + 8 <= size) {
      const std::uint32_t tag = Read32(p);
      if (tag == kSequenceDelimiterTag) {
        // The value spans the items and the delimiter. With o = 1000, an empty item at 1012 and a
        // 100-byte fragment at 1020, the delimiter is at 1128, next is 1136 and the length is 124.
        next = p + 8;
        record.valueLength = static_cast<std::int32_t>(next - (o + 12));
        return true;
      }
      // Native pixel data does not start with an item tag, so it leaves here and gets its length
      // from the header below.
      if (tag != kItemTag) break;
      p += 8 + static_cast<std::int64_t>(Read32(p + 4));
    }
  }

  std::int64_t header = 0;
  std::int64_t length = 0;
  if (explicitForm && IsLongHeaderVr(record.vr)) {
    // Tag, VR, two reserved bytes and a 32-bit length at o + 8.
    header = 12;
    if (o + header > size) return false;
    length = static_cast<std::int32_t>(length32(o + 8));
  } else if (record.vr == kVrSQ) {
    return true;  // the sequence walk finds the end
  } else if (explicitForm) {
    header = 8;
    if (o + header > size) return false;
    // Short explicit form: the length has 16 bits and sits at o + 6. An element at 200 with length
    // 4 ends at 200 + 8 + 4 = 212.
    const std::uint16_t v = Read16(o + 6);
    length = swapLength ? Swap16(v) : v;
  } else {
    // Implicit form: the tag is followed directly by a 32-bit length.
    header = 8;
    if (o + header > size) return false;
    length = static_cast<std::int32_t>(length32(o + 4));
  }
  next = o + header + length;
  // A length the 32-bit record cannot hold lies anyway: no file gets that big.
  if (next <= o || next > INT32_MAX) return false;
  record.valueLength = static_cast<std::int32_t>(length);
  return true;
}

// Changes the syntax flags for the elements that follow. An unrecognised UID leaves them and
// transferSyntax as they were.
void DicomFileAnalyzer::DetectTransferSyntax(const DicomElementRecord& record) {
  const std::string value = ValueText(record, fileBytes);
  // Only digits and dots belong to a UID, so padding after it is left out of the comparison.
  std::size_t n = 0;
  while (n < value.size() && ((value[n] >= '0' && value[n] <= '9') || value[n] == '.')) ++n;
  const std::int32_t code = MatchTransferSyntaxPrefix(std::string_view(value.data(), n));
  if (code < 0) return;
  transferSyntax = code;
  // Codes other than these three leave the flags alone and are kept in transferSyntax only.
  if (code == 0) explicitVr = 0;
  if (code == 1) explicitVr = 1;
  if (code == 3) littleEndian = 0;
}

// Walks the items of the sequence whose header is at o and returns the offset behind it, or -1.
// With implicitContents the element was a UN of undefined length, whose header is explicit but
// whose contents are implicit little endian.
std::int64_t DicomFileAnalyzer::WalkSequence(std::int64_t o, bool implicitContents) {
  const std::int64_t size = Size();
  // Nested sequences recurse through ReadElement and WalkItem, so the limit bounds the stack a
  // deeply nested file can use.
  if (depth >= kMaxDepth) return -1;

  // The function has many exits; the destructor restores the depth on each of them.
  struct DepthGuard {
    std::int32_t& d;
    explicit DepthGuard(std::int32_t& depthRef) : d(depthRef) { ++d; }
    ~DepthGuard() { --d; }
  } guard(depth);

  // The header is in the file's own syntax: explicit ones have 12 bytes.
  const std::uint8_t* b = fileBytes.data;
  // Decided from the letters in the file and not from explicitVr. A UN header carries other
  // letters, so implicitContents stands in for them. ReadElement has already made sure that both
  // bytes exist.
  const bool explicitHeader =
      implicitContents || ((b[o + 4] | 0x20) == 's' && (b[o + 5] | 0x20) == 'q');
  const std::int64_t header = explicitHeader ? 12 : 8;
  if (o + header > size) return -1;
  // In both forms the length is the last four bytes of the header. It must be read and swapped
  // before SyntaxScope changes littleEndian.
  std::uint32_t raw = Read32(o + header - 4);
  if (!littleEndian) raw = Swap32(raw);

  // The contents' syntax holds until the sequence ends, whatever the walk
  // inside met; the file's comes back afterwards.
  struct SyntaxScope {
    DicomFileAnalyzer& a;
    const std::int32_t savedExplicit, savedLittle;
    const bool on;
    SyntaxScope(DicomFileAnalyzer& analyzer, bool implicitLittle)
        : a(analyzer),
          savedExplicit(analyzer.explicitVr),
          savedLittle(analyzer.littleEndian),
          on(implicitLittle) {
      if (on) {
        a.explicitVr = 0;
        a.littleEndian = 1;
      }
    }
    ~SyntaxScope() {
      if (on) {
        // Both flags come back on every return path, so elements after the sequence are read in
        // the file's own syntax.
        a.explicitVr = savedExplicit;
        a.littleEndian = savedLittle;
      }
    }
  } syntax(*this, implicitContents);
  // Computed after SyntaxScope, so the tags are compared in the byte order of the contents.
  const std::uint32_t itemTag = littleEndian ? kItemTag : SwapHalves(kItemTag);
  const std::uint32_t endTag =
      littleEndian ? kSequenceDelimiterTag : SwapHalves(kSequenceDelimiterTag);

  // Items from `p` until the delimiter or, with a defined length, `end`.
  auto walkItems = [&](std::int64_t p, std::int64_t end) -> std::int64_t {
    while (p < end) {
      // WalkItem reads the item length without a check of its own and relies on these 8 bytes
      // being there.
      if (p + 8 > size) return -1;
      const std::uint32_t tag = Read32(p);
      // Also accepted in a sequence of defined length, which then ends at the delimiter and not at
      // the given end.
      if (tag == endTag) return p + 8;
      if (tag != itemTag) return -1;
      p = WalkItem(p);
      if (p < 0) return -1;
    }
    return p;
  };

  if (explicitHeader) {
    // An empty sequence: the next element follows the 12-byte header directly.
    if (raw == 0) return o + 12;
    // The huge end leaves only the delimiter, or a failure, to finish the loop.
    if (raw == kUndefinedLength) return walkItems(o + 12, INT64_MAX);
    // An odd length is rounded up, 7 to 8, since DICOM values take an even number of bytes.
    const std::int64_t length = static_cast<std::int64_t>(raw) + (raw & 1);
    return walkItems(o + 12, o + 12 + length);
  }
  if (raw == kUndefinedLength) return walkItems(o + 8, INT64_MAX);
  // The implicit form with a defined length. Zero gives an end right behind the header, and the
  // item loop does nothing.
  const std::int64_t end = o + 8 + static_cast<std::int64_t>(raw);
  walkItems(o + 8, end);
  // The end is known, so a broken item does not stop the walk.
  return end;
}

// Reads the elements of the item at o and returns the offset behind it, or -1. The caller has
// already checked the tag and that the 8 header bytes are inside the file.
std::int64_t DicomFileAnalyzer::WalkItem(std::int64_t o) {
  const std::int64_t size = Size();
  std::uint32_t raw = Read32(o + 4);
  if (!littleEndian) raw = Swap32(raw);
  std::int64_t p = o + 8;
  if (raw == kUndefinedLength) {
    const std::uint32_t endTag = littleEndian ? kItemDelimiterTag : SwapHalves(kItemDelimiterTag);
    for (;;) {
      if (p + 8 > size) return -1;
      // The item delimiter has 8 bytes, its tag and a length, and both are skipped.
      if (Read32(p) == endTag) return p + 8;
      p = ReadElement(p);
      if (p < 0) return -1;
    }
  }
  const std::int64_t end = p + static_cast<std::int64_t>(raw);
  // An empty item skips the loop. The offset returned is that of the last element's end, which
  // decides where the caller looks for the next item.
  while (p < end) {
    p = ReadElement(p);
    if (p < 0) return -1;
  }
  return p;
}

// ---- dump -----------------------------------------------------------------------------------

void DicomFileAnalyzer::AppendLine(const std::string& line) {
  if (!dumpOn) return;
  dumpText += line;
  dumpText += "\r\n";
}

// Builds one line from the parts that the bits of dumpFlags select: counter, offsets, tag, VR,
// name and value, from 0x01 to 0x20. Four spaces per depth level show the nesting.
void DicomFileAnalyzer::DumpElement(const DicomElementRecord& r) {
  const std::int32_t flags = options.dumpFlags;
  const bool sequence = r.vr == kVrSQ;
  std::string line(static_cast<std::size_t>(r.depth > 0 ? r.depth * 4 : 0), ' ');
  if (flags & 0x01) line += platform::Format("%d:", elementCounter);
  if (flags & 0x02) {
    // The end of a sequence is not known yet when its line is written, so asterisks take its
    // place.
    line += sequence ? platform::Format("(%d-****)", r.headerOffset)
                     : platform::Format("(%d-%d)", r.headerOffset, r.nextOffset);
  }
  if (flags & 0x04) line += platform::Format("[%04X,%04X]", r.group, r.element);
  if (flags & 0x08) {
    line += ':';
    // The first letter is in the low byte: 0x5355 prints as "US".
    line += static_cast<char>(r.vr & 0xFF);
    line += static_cast<char>((r.vr >> 8) & 0xFF);
  }
  if (flags & 0x10) line += platform::Format(",%s", LookupName(r.Key()));
  if ((flags & 0x20) && !sequence) {
    std::string value;
    // Bulk bytes have no readable form, so the value stays empty and only the comma is written.
    if (r.vr == kVrOB || r.vr == kVrOW) {
    } else if (r.vr == kVrFL) {
      value = BinaryNumberText<float>(r, fileBytes);
    } else if (r.vr == kVrFD) {
      value = BinaryNumberText<double>(r, fileBytes);
    } else if (r.vr == kVrSL || r.vr == kVrUL) {
      value = BinaryNumberText<std::int32_t>(r, fileBytes);
    } else if (r.vr == kVrSS) {
      value = BinaryNumberText<std::int16_t>(r, fileBytes);
    } else if (r.vr == kVrUS) {
      value = BinaryNumberText<std::uint16_t>(r, fileBytes);
    } else {
      // Long texts are cut to their first 48 bytes to keep the lines short.
      value = ValueAsText(r, 48);
    }
    line += ',';
    line += value;
  }
  line += "\r\n";
  dumpText += line;
}

// ---- accessors ------------------------------------------------------------------------------

const DicomElementRecord* DicomFileAnalyzer::FindElement(std::uint32_t tagKey) const {
  // The first match at depth 0 wins, so the same tag inside a sequence item cannot hide the data
  // set's own. The pointer refers into the element list, which the next Run clears.
  for (const DicomElementRecord& r : elements)
    if (r.depth == 0 && r.Key() == tagKey) return &r;
  return nullptr;
}

// Returns 1 and sets value, or returns 0 and leaves it alone, so callers can preset a default.
std::int32_t DicomFileAnalyzer::ReadInteger(std::uint32_t tagKey, std::int32_t& value) const {
  const DicomElementRecord* r = FindElement(tagKey);
  if (r == nullptr || !r->ValueInside(fileBytes)) return 0;
  if (r->vr == kVrUS) {
    if (r->valueLength < 2) return 0;
    std::uint16_t v = Read16(r->nextOffset - r->valueLength);
    // US values are not swapped during the walk as UL ones are, so the swap happens here.
    if (!littleEndian) v = Swap16(v);
    value = v;
    return 1;
  }
  // Other VRs are parsed as text, and only the first of several values counts: "3\7" gives 3.
  const std::optional<std::int32_t> v = ParseIntegerString(FirstValue(ValueText(*r, fileBytes)));
  if (!v) return 0;
  value = *v;
  return 1;
}

std::int32_t DicomFileAnalyzer::ReadDecimal(std::uint32_t tagKey, double& value) const {
  const DicomElementRecord* r = FindElement(tagKey);
  if (r == nullptr || !r->ValueInside(fileBytes)) return 0;
  // Of a multi-valued text only the part before the first backslash must be a number; on failure
  // the caller's value is kept.
  const std::optional<double> v = ParseDecimalString(FirstValue(ValueText(*r, fileBytes)));
  if (!v) return 0;
  value = *v;
  return 1;
}

std::int32_t DicomFileAnalyzer::ReadFloat(std::uint32_t tagKey, float& value) const {
  const DicomElementRecord* r = FindElement(tagKey);
  if (r == nullptr || !r->ValueInside(fileBytes)) return 0;
  // Same steps as ReadDecimal, but a number beyond the float range also counts as missing.
  const std::optional<float> v = ParseDecimalFloat(FirstValue(ValueText(*r, fileBytes)));
  if (!v) return 0;
  value = *v;
  return 1;
}

std::int32_t DicomFileAnalyzer::GetSeriesUid(ByteBuffer& uid) const {
  const DicomElementRecord* r = FindElement(DicomTagKey(0x0020, 0x000E));
  // Tested before copying so that a missing or empty UID leaves the caller's buffer unchanged.
  if (r == nullptr || !r->ValueInside(fileBytes)) return 0;
  r->CopyValue(fileBytes, uid);
  return 1;
}

// Returns 1 when at least one of the two was read. The other keeps the caller's value, so preset
// both.
std::int32_t DicomFileAnalyzer::GetSize(std::int32_t& columns, std::int32_t& rows) const {
  const std::int32_t c = ReadInteger(DicomTagKey(0x0028, 0x0011), columns);
  const std::int32_t r = ReadInteger(DicomTagKey(0x0028, 0x0010), rows);
  return c || r ? 1 : 0;
}

// Returns 0 when no spacing was found, and records in spacingSource which elements it came from.
// The order matters: the detector spacing is considered only when (0028,0030) is absent.
std::int32_t DicomFileAnalyzer::GetPixelSpacing(float spacing[2]) {
  if (const DicomElementRecord* r = FindElement(DicomTagKey(0x0028, 0x0030))) {
    spacingSource = 0;
    // Final even when the text is malformed: the result is then 0 and the detector spacing is not
    // tried.
    return r->ParseNumbers(fileBytes, spacing, 2);
  }
  const DicomElementRecord* imager = FindElement(DicomTagKey(0x0018, 0x1164));
  if (imager == nullptr || imager->ParseNumbers(fileBytes, spacing, 2) == 0) return 0;
  float magnification = 0.0f;
  if (ReadFloat(DicomTagKey(0x0018, 0x1114), magnification) && magnification != 0.0f) {
    // Scales the spacing at the detector back to the object: 0.2 with a magnification of 1.25
    // gives 0.16. The condition above rules out a division by zero.
    spacing[0] /= magnification;
    spacing[1] /= magnification;
    spacingSource = 1;
  } else {
    // No usable magnification: the detector spacing is handed out unscaled and marked as such.
    spacingSource = 2;
  }
  return 1;
}

std::int32_t DicomFileAnalyzer::GetRescaleIntercept(float& value) const {
  return ReadFloat(DicomTagKey(0x0028, 0x1052), value);
}
std::int32_t DicomFileAnalyzer::GetRescaleSlope(float& value) const {
  return ReadFloat(DicomTagKey(0x0028, 0x1053), value);
}
std::int32_t DicomFileAnalyzer::GetWindowWidth(float& value) const {
  return ReadFloat(DicomTagKey(0x0028, 0x1051), value);
}
std::int32_t DicomFileAnalyzer::GetWindowCenter(float& value) const {
  return ReadFloat(DicomTagKey(0x0028, 0x1050), value);
}
std::int32_t DicomFileAnalyzer::GetSliceLocation(float& value) const {
  // Unlike the neighbouring getters, this one overwrites the caller's value with 0 even when the
  // element is missing.
  value = 0.0f;
  return ReadFloat(DicomTagKey(0x0020, 0x1041), value);
}
std::int32_t DicomFileAnalyzer::GetBitsAllocated(std::int32_t& value) const {
  return ReadInteger(DicomTagKey(0x0028, 0x0100), value);
}
std::int32_t DicomFileAnalyzer::GetSamplesPerPixel(std::int32_t& value) const {
  return ReadInteger(DicomTagKey(0x0028, 0x0002), value);
}
std::int32_t DicomFileAnalyzer::GetNumberOfFrames(std::int32_t& value) const {
  return ReadInteger(DicomTagKey(0x0028, 0x0008), value);
}
std::int32_t DicomFileAnalyzer::GetInstanceNumber(std::int32_t& value) const {
  return ReadInteger(DicomTagKey(0x0020, 0x0013), value);
}
std::int32_t DicomFileAnalyzer::GetGantryTilt(float& value) const {
  return ReadFloat(DicomTagKey(0x0018, 0x1120), value);
}

// Copies the bytes from the start of the file up to the pixel data tag, not including it, and
// returns their number. Without top-level pixel data, or with it at offset 0, the target is left
// alone.
std::int32_t DicomFileAnalyzer::CopyHeader(ByteBuffer& target) const {
  const DicomElementRecord* r = FindElement(kTagPixelData);
  if (r == nullptr || r->headerOffset <= 0 || r->headerOffset > fileBytes.size) return 0;
  target.Resize(r->headerOffset);
  std::memcpy(target.data, fileBytes.data, static_cast<std::size_t>(r->headerOffset));
  return r->headerOffset;
}

std::int32_t DicomFileAnalyzer::CopyElementValue(std::uint32_t tagKey, ByteBuffer& target) const {
  const DicomElementRecord* r = FindElement(tagKey);
  // A missing element leaves the target as it was, whereas a present but empty one resizes it to
  // 0.
  return r != nullptr ? r->CopyValue(fileBytes, target) : 0;
}

std::string DicomFileAnalyzer::ValueAsText(const DicomElementRecord& record,
                                           std::int64_t maxBytes) const {
  const std::string bytes = ValueText(record, fileBytes, maxBytes);
  // Only VRs for which delimiters exist are decoded with the file's character set; other values
  // get the plain conversion.
  const std::optional<DicomTextDelimiters> delimiters = DicomTextDelimitersOf(record.vr);
  // The meta group is always in the default repertoire.
  if (!delimiters || record.group == 0x0002) return platform::FromAnsi(bytes);
  return charset.Decode(bytes, *delimiters);
}

// ---- pixel data -----------------------------------------------------------------------------

std::int32_t DicomFileAnalyzer::ExtractPixelData(ByteBuffer& target) const {
  if (!IsDisplayableSyntax(transferSyntax)) return 0;
  const DicomElementRecord* r = FindElement(kTagPixelData);
  if (r == nullptr) return 0;
  if (!IsJpeg2000Syntax(transferSyntax)) {
    const std::int32_t n = r->CopyValue(fileBytes, target);
    // Stays at 8 when the element is missing, and the samples are then not swapped.
    std::int32_t bits = 8;
    GetBitsAllocated(bits);
    if (!littleEndian && bits == 16) {
      // Exchanges the bytes of each 16-bit sample in the copy, not in fileBytes. An odd last byte
      // is left in place, and n = 0 does nothing.
      for (std::int32_t i = 0; i + 1 < n; i += 2) std::swap(target.data[i], target.data[i + 1]);
    }
    return n;
  }
  // The first frame.
  std::int32_t frameCount = 1;
  GetNumberOfFrames(frameCount);
  const EncapsulatedFrames frames = Jpeg2000Frames(frameCount);
  return frames.frames.empty() ? 0 : DecodeJpeg2000Frame(frames, 0, target);
}

// Calls visit with the range of each item's contents, in file order and without the 8 header
// bytes. The first item is the offset table, which callers must set apart from the fragments.
void DicomFileAnalyzer::ForEachPixelItem(const std::function<void(const FileRange&)>& visit) const {
  const DicomElementRecord* r = FindElement(kTagPixelData);
  if (r == nullptr || (r->vr != kVrOB && r->vr != kVrOW)) return;
  constexpr std::uint16_t kItemGroup = 0xFFFE;
  constexpr std::uint16_t kItem = 0xE000;
  constexpr std::int64_t kItemHeader = 8;
  // Encapsulated pixel data is explicit VR little endian: tag, VR, two reserved bytes, length.
  std::int64_t p = std::int64_t{r->headerOffset} + 12;
  // The delimiter has another element number and ends the loop, as does native pixel data, which
  // has no item tag here.
  while (p + kItemHeader <= Size() && Read16(p) == kItemGroup && Read16(p + 2) == kItem) {
    const std::uint32_t length = Read32(p + 4);
    // Ranges passed to visit therefore lie completely inside the file, which the decoding code
    // relies on when it reads them without further checks.
    if (length == 0xFFFFFFFFu || length > Size() - p - kItemHeader) break;
    visit(FileRange{p + kItemHeader, length});
    p += kItemHeader + length;
  }
}

std::int32_t DicomFileAnalyzer::CountPixelFragments() const {
  std::int64_t items = 0;
  ForEachPixelItem([&](const FileRange&) { ++items; });
  // One item is the offset table and is not counted. Native pixel data has no items, and the clamp
  // turns its -1 into 0.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(items - 1, 0, INT32_MAX));
}

// Collects the fragments and groups them into frames, each given as first fragment and count. The
// offset table is tried first, then the start markers. The result may hold fewer frames than asked
// for, or none.
EncapsulatedFrames DicomFileAnalyzer::Jpeg2000Frames(std::int32_t frameCount) const {
  EncapsulatedFrames out;
  if (!IsJpeg2000Syntax(transferSyntax)) return out;
  FileRange table;
  bool first = true;
  ForEachPixelItem([&](const FileRange& item) {
    // The first item is the table by position, even when it is empty.
    if (first)
      table = item;
    else
      out.fragments.push_back(item);
    first = false;
  });
  const std::size_t n = out.fragments.size();
  if (n == 0) return out;
  // A single frame may be split over any number of fragments.
  if (frameCount <= 1) {
    out.frames.push_back({0, n});
    return out;
  }
  // The offset table: for each frame, the distance from the first fragment's item to the item of
  // the frame's first fragment.
  if (table.length == std::int64_t{frameCount} * 4) {
    constexpr std::int64_t kItemHeader = 8;
    // Offsets count from the first item header, while fragment ranges start behind theirs, hence
    // the subtraction of 8.
    const std::int64_t base = out.fragments[0].start - kItemHeader;
    std::size_t k = 0;
    for (std::int32_t i = 0; i < frameCount; ++i) {
      // Fragments of 100, 60 and 80 bytes have their items at 0, 108 and 176. A table of 0 and 176
      // gives frame 0 the first two fragments and frame 1 the third. The search only moves
      // forward, so the entries must ascend.
      const std::int64_t at = Read32(table.start + 4 * std::int64_t{i});
      while (k < n && out.fragments[k].start - kItemHeader - base < at) ++k;
      // Each entry at a fragment of its own, the first at the first fragment.
      if (k == n || out.fragments[k].start - kItemHeader - base != at || (i == 0 && k != 0) ||
          (i > 0 && out.frames.back().first == k)) {
        // A single bad entry discards the whole table, and the start markers decide instead.
        out.frames.clear();
        break;
      }
      // The count is filled in below, because it depends on where the next frame starts.
      out.frames.push_back({k, 0});
    }
    for (std::size_t i = 0; i < out.frames.size(); ++i)
      out.frames[i].count =
          (i + 1 < out.frames.size() ? out.frames[i + 1].first : n) - out.frames[i].first;
    if (!out.frames.empty()) return out;
  }
  // Without a usable table, each code stream's start marker opens its frame.
  for (std::size_t k = 0; k < n; ++k) {
    const FileRange& f = out.fragments[k];
    if (StartsJpeg2000(fileBytes.data + f.start, static_cast<std::size_t>(f.length))) {
      // Streams beyond the announced number of frames are ignored.
      if (out.frames.size() == static_cast<std::size_t>(frameCount)) break;
      out.frames.push_back({k, 0});
    }
    // A fragment without a start marker continues the frame before it. Those ahead of the first
    // marker belong to no frame.
    if (!out.frames.empty()) ++out.frames.back().count;
  }
  return out;
}

// Decodes one frame of the grouping made by Jpeg2000Frames and returns its size in bytes. The
// target is freed first, so it holds no earlier image when the call fails.
std::int32_t DicomFileAnalyzer::DecodeJpeg2000Frame(const EncapsulatedFrames& frames,
                                                    std::size_t index, ByteBuffer& target) const {
  target.Free();
  if (index >= frames.frames.size()) return 0;
  const EncapsulatedFrames::Frame& frame = frames.frames[index];
  // The grouping comes from the caller, so its bounds are checked before a pointer into the
  // fragments is formed.
  if (frame.count == 0 || frame.first + frame.count > frames.fragments.size()) return 0;
  const FileRange* parts = frames.fragments.data() + frame.first;
  // The usual single fragment is decoded straight from the file buffer without a copy.
  if (frame.count == 1)
    return DecodeJpeg2000(target, fileBytes.data + parts[0].start,
                          static_cast<std::size_t>(parts[0].length));
  // A code stream split over fragments is decoded from a joined copy; the fragments lie in the
  // file, so the copy is never larger than it.
  std::vector<std::uint8_t> joined;
  std::size_t total = 0;
  for (std::size_t i = 0; i < frame.count; ++i) total += static_cast<std::size_t>(parts[i].length);
  // Reserving the total avoids repeated reallocation while the parts are appended.
  joined.reserve(total);
  for (std::size_t i = 0; i < frame.count; ++i)
    joined.insert(joined.end(), fileBytes.data + parts[i].start,
                  fileBytes.data + parts[i].start + parts[i].length);
  return DecodeJpeg2000(target, joined.data(), joined.size());
}

// Computes the expected size from the attributes, has the stream checked against it and only then
// allocates and decodes. 16 bits, one sample and 512 × 512 pixels give 2 × 1 × 512 × 512 = 524288
// bytes.
std::int32_t DicomFileAnalyzer::DecodeJpeg2000(ByteBuffer& target, const std::uint8_t* stream,
                                               std::size_t length) const {
  // Run clears imageInfo before each load, so without a successful build there are no dimensions
  // to decode with.
  if (!imageInfo) return 0;
  // Attributes may hold anything up to 2147483647: a product that overflows is refused.
  std::int64_t bytes = imageInfo->bitsAllocated / 8;
  // Signs are tested one by one, because two negative factors would multiply to a plausible
  // positive size.
  if (imageInfo->samplesPerPixel < 0 || imageInfo->rows < 0 || imageInfo->columns < 0 ||
      __builtin_mul_overflow(bytes, std::int64_t{imageInfo->samplesPerPixel}, &bytes) ||
      __builtin_mul_overflow(bytes, std::int64_t{imageInfo->rows}, &bytes) ||
      __builtin_mul_overflow(bytes, std::int64_t{imageInfo->columns}, &bytes))
    return 0;
  // Zero covers a missing dimension and fewer than 8 allocated bits; the upper limit is what a
  // ByteBuffer size can hold.
  if (bytes <= 0 || bytes > INT32_MAX) return 0;
  // The stream must describe this very frame before anything is allocated for it.
  Jpeg2kFrame frame{static_cast<std::uint32_t>(imageInfo->columns),
                    static_cast<std::uint32_t>(imageInfo->rows),
                    static_cast<std::uint32_t>(imageInfo->samplesPerPixel)};
  // YBR_FULL and YBR_FULL_422 alike: the samples of a JPEG 2000 frame are never subsampled here.
  if (const DicomElementRecord* r = FindElement(kTagPhotometricInterpretation))
    frame.ybrFull = TrimSpaces(ValueAsText(*r)).starts_with("YBR_FULL");
  if (Jpeg2k::Check(stream, length, frame, static_cast<std::size_t>(bytes)) != kJpeg2kDecoded)
    return 0;
  target.Resize(static_cast<std::int32_t>(bytes));
  // The decoder already writes the rows top to bottom.
  Jpeg2k decoder;
  if (decoder.Decode(stream, length, frame, target.data, static_cast<std::size_t>(bytes)) !=
      kJpeg2kDecoded) {
    // Drops whatever the decoder wrote before it failed, so a partial image is not taken for a
    // complete one.
    target.Free();
    return 0;
  }
  return static_cast<std::int32_t>(bytes);
}

}  // namespace vx

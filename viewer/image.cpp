/*
 * Reads DICOM files with DCMTK and turns the first frame into pixels that can be drawn, keeping
 * the data set for tags and later frames. Both entry points of vxImageDcm end in a descriptor that
 * ReadOpenFile parses, checks, decompresses and hands to DecodePixelData, which fills record_.
 * Parsing and decoding succeed separately: a load can answer kLoadOk with no pixels, and then
 * hasPixels is false and lastError_ says why. vxImageRaw instead takes a whole file as plain
 * bytes. The callback at the end sends requested tag values to a window during the load, before
 * decoding.
 */
#include "viewer/image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "dcmtk/config/osconfig.h"  // first, as DCMTK requires
#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcistrmf.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/oflog/appender.h"
#include "dcmtk/oflog/logger.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shared/messages_exchanged.h"
#include "shared/pixel_values.h"
#include "viewer/codec_registration.h"
#include "viewer/decode_limit.h"
#include "viewer/dicom_text.h"
#include "viewer/file_helpers.h"
#include "viewer/messages.h"
#include "viewer/records.h"

namespace vx::lite {

namespace {

// Atomic, so images constructed on different threads still get different numbers; the first gets
// 1.
std::atomic<std::uint32_t> instanceCounter{0};

// Reads exactly `count` bytes; false on an error or an early end.
bool ReadAll(int fd, std::uint8_t* out, std::size_t count) {
  // One read may deliver fewer bytes than asked, so the loop goes on until the count is used up.
  // An interrupted call is repeated, while 0 means the file ended early and counts as failure. A
  // single call asks for at most 1 GiB.
  while (count > 0) {
    const ssize_t n = ::read(fd, out, std::min<std::size_t>(count, std::size_t{1} << 30));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t count) {
  // Short writes are continued from where they stopped. With a count of 0 the data pointer is not
  // touched, which lets LoadFromMemory pass null for an empty input.
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// The pixel data's value in little-endian order: as words in the machine's order for 16-bit
// data. Null when it has none.
const Uint8* ValueBytes(DcmPixelData& pixelData, int bitsAllocated) {
  // The pointer returned belongs to the element and must not be freed; it is good only while the
  // element stays unchanged. The accessor follows Bits Allocated because DCMTK hands out 16-bit
  // values as words.
  if (bitsAllocated == 16) {
    Uint16* words = nullptr;
    return pixelData.getUint16Array(words).good() ? reinterpret_cast<const Uint8*>(words) : nullptr;
  }
  Uint8* values = nullptr;
  return pixelData.getUint8Array(values).good() ? values : nullptr;
}

// Values up to this length are read with the element; longer ones when every length is known.
constexpr Uint32 kReadLimit = 4096;

// True when no element's value is longer than the file.
bool ValuesFitTheFile(DcmFileFormat& file, std::uint64_t size) {
  // The walk descends into sequences, so nested elements are checked too. Containers and undefined
  // lengths are passed over since their length field names no block of bytes to allocate. In a
  // file of 10,000 bytes, a leaf claiming 2,000,000 ends the walk with false.
  DcmStack stack;
  while (file.nextObject(stack, OFTrue).good()) {
    const DcmObject* object = stack.top();
    const Uint32 length = object->getLengthField();
    if (object->isLeaf() && length != DCM_UndefinedLength && length > size) return false;
  }
  return true;
}

// The last argument keeps the search at the top level. Otherwise Rows or Columns of a nested item,
// such as an icon image, could be taken for those of the image itself.
Uint16 TopLevelUint16(DcmDataset& dataset, const DcmTagKey& tag, Uint16 fallback) {
  Uint16 value = 0;
  return dataset.findAndGetUint16(tag, value, 0, false).good() ? value : fallback;
}

// The first value of a text element at the top level; false when the element is absent.
bool TopLevelText(DcmDataset& dataset, const DcmTagKey& tag, std::string& text) {
  OFString value;
  if (dataset.findAndGetOFString(tag, value, 0, false).bad()) return false;
  text.assign(value.c_str(), value.length());
  return true;
}

// Drops the fragments of the frames from `kept` on, so that a codec decodes the first `kept`
// frames only, and makes Number of Frames say so. False when it cannot be told where frame `kept`
// begins (several fragments a frame without an offset table): nothing is changed then.
bool KeepFirstFrames(DcmDataset& dataset, DcmPixelSequence& sequence, Sint32 frames, Sint32 kept) {
  // Item 0 of the sequence is the offset table, so fragments start at 1, while frames count from
  // 0. With 10 frames of one fragment each and kept = 4, frame 4 begins at item 5; items 10 down
  // to 5 go, and the table plus four fragments stay.
  Uint32 first = 0;
  if (DcmCodec::determineStartFragment(static_cast<Uint32>(kept), frames, &sequence, first).bad())
    return false;
  while (sequence.card() > first) {
    DcmPixelItem* item = nullptr;
    // Removing from the end leaves the positions before it valid. DCMTK gives up ownership of a
    // removed item, hence the delete.
    if (sequence.remove(item, sequence.card() - 1).bad()) return false;
    delete item;
  }
  return dataset.putAndInsertString(DCM_NumberOfFrames, std::to_string(kept).c_str()).good();
}

// What DCMTK's codecs say while they decode one file: libjpeg's "Corrupt JPEG data ...", the RLE
// decoder's complaints about missing data. Each of them means the decoded frame is not the one
// the file was made from, though the call that decoded it succeeds. The toolkit's loggers all
// hang below "dcmtk": for as long as the object lives, their warnings and errors come here and
// nowhere else (whatever the program configured), and are counted.
class DecoderComplaints {
 public:
  // The logger is shared by the whole process, so its level and additivity are saved for the
  // destructor to put back. Keep the object's life to the one decoding call: DCMTK messages from
  // other work in that time would be counted as well.
  DecoderComplaints()
      : logger_(dcmtk::log4cplus::Logger::getInstance("dcmtk")),
        level_(logger_.getLogLevel()),
        additive_(logger_.getAdditivity()),
        counter_(new Counter) {
    // Raising or lowering the level to WARN keeps informational output from being counted and lets
    // warnings through even if the program had silenced them.
    logger_.setLogLevel(dcmtk::log4cplus::WARN_LOG_LEVEL);
    logger_.setAdditivity(false);
    logger_.addAppender(counter_);
  }
  ~DecoderComplaints() {
    // The counter is detached before the old settings return, so the logger is left as it was
    // found.
    logger_.removeAppender(counter_);
    logger_.setAdditivity(additive_);
    logger_.setLogLevel(level_);
  }
  DecoderComplaints(const DecoderComplaints&) = delete;
  DecoderComplaints& operator=(const DecoderComplaints&) = delete;

  // The cast holds because counter_ is set once, in the constructor, to a Counter.
  int Count() const { return static_cast<const Counter&>(*counter_).count; }

 private:
  class Counter : public dcmtk::log4cplus::Appender {
   public:
    int count = 0;
    void close() override {}

   protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent&) override { ++count; }
  };

  dcmtk::log4cplus::Logger logger_;
  dcmtk::log4cplus::LogLevel level_;
  bool additive_;
  dcmtk::log4cplus::SharedAppenderPtr counter_;
};

// True when a JPEG or JPEG-LS code stream among the fragments describes a frame of another size
// than Rows and Columns say: its decoder fills only its own rows and columns and says nothing.
// Fragments that do not begin a code stream, or a frame header giving 0 rows (their count
// follows later in the stream), tell nothing.
bool StreamSizeDiffers(DcmPixelSequence& sequence, Uint16 rows, Uint16 columns) {
  // Counting starts at 1 because item 0 is the offset table, not image data.
  for (unsigned long i = 1; i < sequence.card(); ++i) {
    DcmPixelItem* item = nullptr;
    Uint8* bytes = nullptr;
    if (sequence.getItem(item, i).bad() || item == nullptr || item->getUint8Array(bytes).bad() ||
        bytes == nullptr)
      continue;
    const std::size_t length = item->getLength();
    // FF D8 opens a JPEG or JPEG-LS stream. Fragments that continue an earlier one, and those of
    // RLE or JPEG 2000, normally start otherwise and are skipped.
    if (length < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) continue;
    std::size_t at = 2;
    while (at + 4 <= length && bytes[at] == 0xFF) {
      const Uint8 marker = bytes[at + 1];
      if (marker == 0xFF) {  // fill byte
        ++at;
        continue;
      }
      // The big-endian length counts its own two bytes but not the two of the marker, which is why
      // the step at the end of the loop adds 2. A segment at offset 2 with length 16 is followed
      // by the next marker at offset 20.
      const std::size_t segment = std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
      // C4, C8 and CC lie in the same range but do not describe a frame: they are Huffman tables,
      // a reserved code and arithmetic coding conditions. F7 is the frame header of JPEG-LS.
      const bool frameHeader = (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                                marker != 0xC8 && marker != 0xCC) ||
                               marker == 0xF7;
      if (frameHeader) {
        // Marker, length and a precision byte take five bytes; height and width follow in two
        // bytes each, so nine must be present.
        if (at + 9 > length) break;
        const Uint16 height = static_cast<Uint16>(bytes[at + 5] << 8 | bytes[at + 6]);
        const Uint16 width = static_cast<Uint16>(bytes[at + 7] << 8 | bytes[at + 8]);
        if (width != columns || (height != 0 && height != rows)) return true;
        break;
      }
      if (marker == 0xDA || segment < 2) break;  // the scan begins: no frame header before it
      at += 2 + segment;
    }
  }
  return false;
}

// One sample of a pixel, scaled to 8 bits for display.
std::uint32_t Sample8(const std::uint8_t* frame, std::size_t index, int bitsAllocated, int shift) {
  // The index counts samples, not bytes, and 16-bit samples are put together from little-endian
  // pairs. With 12 stored bits the shift is 4, so 0x0FFF becomes 0xFF.
  if (bitsAllocated == 8) return frame[index];
  const std::uint32_t v = frame[2 * index] | std::uint32_t{frame[2 * index + 1]} << 8;
  return (v >> shift) & 0xFF;
}

// Clamping comes before the cast, since converting a double outside the target's range is
// undefined. The fraction is cut off, not rounded.
std::uint8_t Clamp8(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

// ---- ImageRecord ------------------------------------------------------------------------------

std::int32_t BytesPerValue(std::int32_t kind) {
  // Unknown kinds count as one byte, so the size is never 0.
  switch (kind) {
    case kValueU8:
    case kValueS8: return 1;
    case kValueS16:
    case kValueU16: return 2;
    case kValueS32:
    case kValueRgb32:
    case kValueF32: return 4;
    case kValueF64: return 8;
    default: return 1;
  }
}

// Colour pixels are already packed into one 4-byte word, so their samples must not be multiplied
// in again: 512 x 512 in RGB takes 1,048,576 bytes. A sample count below 1 is treated as 1.
std::size_t ImageRecord::PixelBufferSize() const {
  if (columns <= 0 || rows <= 0) return 0;
  const std::size_t pixels = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  const std::size_t samples = valueKind == kValueRgb32 ? 1 : std::max(samplesPerPixel, 1);
  return pixels * static_cast<std::size_t>(BytesPerValue(valueKind)) * samples;
}

// There is no bounds check here; the caller must keep the index inside pixels, as ValueAt does.
// Bytes are joined in little-endian order and then given their sign: FE FF is 65534 as unsigned
// and -2 as signed. Colour, 32-bit and floating kinds answer 0.
std::int32_t ImageRecord::ValueAtIndex(std::size_t i) const {
  switch (valueKind) {
    case kValueU8: return pixels[i];
    case kValueS8: return static_cast<std::int8_t>(pixels[i]);
    case kValueS16: return static_cast<std::int16_t>(pixels[2 * i] | (pixels[2 * i + 1] << 8));
    case kValueU16: return pixels[2 * i] | (pixels[2 * i + 1] << 8);
    default: return 0;
  }
}

std::int32_t ImageRecord::ValueAt(std::int32_t x, std::int32_t y) const {
  if (!hasPixels || x < 0 || y < 0 || x >= columns || y >= rows) return 0;
  const std::size_t i = static_cast<std::size_t>(y) * columns + x;
  // The buffer is checked as well as the image size, in case it is shorter than columns and rows
  // promise. In a 512-column 16-bit image, (3, 2) is index 1027 and needs 2056 bytes.
  if ((i + 1) * BytesPerValue(valueKind) > pixels.size()) return 0;
  return ValueAtIndex(i);
}

// ---- vxImage ----------------------------------------------------------------------------------

vxImage::vxImage() : instance_(++instanceCounter) {}

vxImage::~vxImage() = default;

// The base class only checks and remembers the path; reading is left to the derived classes.
std::int32_t vxImage::Load(const std::string& path) {
  if (path.empty() || !FileExists(path)) return kLoadNoFile;
  if (path != path_) path_ = path;
  return kLoadOk;
}

void vxImage::SetUserValues(std::int32_t a, std::int32_t b, std::int32_t c) {
  user_[0] = a;
  user_[1] = b;
  user_[2] = c;
}

void vxImage::GetUserValues(std::int32_t& a, std::int32_t& b, std::int32_t& c) const {
  a = user_[0];
  b = user_[1];
  c = user_[2];
}

// These defaults span the 8-bit range; vxImageRaw overrides them with its own fields.
void vxImage::GetWindow(std::int32_t& width, std::int32_t& center) const {
  width = 256;
  center = 128;
}

void vxImage::ResetState() {
  state_[0] = -1;
  state_[1] = state_[2] = state_[3] = 0;
}

std::int32_t vxImage::CheckFileExists(const std::string& path) const {
  return FileExists(path) ? 0 : kLoadNoFile;
}

// ---- vxImageRaw -------------------------------------------------------------------------------

vxImageRaw::vxImageRaw() = default;

vxImageRaw::~vxImageRaw() = default;

std::int32_t vxImageRaw::Load(const std::string& path) {
  if (path.empty() || !FileExists(path)) return kLoadNoFile;
  path_ = path;
  file_ = platform::OpenRegularFile(path);
  if (!file_.fd) return kLoadUnreadable;
  // state_[1] is 1 while the file is open and 2 once it has been closed. After a failed read the
  // descriptor stays open with state 1 until Close or another Load.
  state_[1] = 1;
  const std::int32_t result = ReadRawData();
  if (result == kLoadOk) {
    file_.fd.Reset();
    state_[1] = 2;
  }
  return result;
}

std::int32_t vxImageRaw::ReadRawData() {
  if (!file_.fd) return kLoadUnreadable;
  // Apart from reporting an empty file, this ensures that the value size below, which may be the
  // file size itself, is not 0 when it divides.
  if (file_.size <= 0) return kLoadEmpty;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(file_.size));
  } catch (const std::bad_alloc&) {
    return kLoadUnreadable;
  }
  if (!ReadAll(file_.fd.Get(), bytes.data(), bytes.size())) return kLoadUnreadable;
  // The old bytes are replaced only after a full read, so a failure leaves raw_ and elementCount_
  // as they were.
  raw_ = std::move(bytes);
  // Codes outside 0 to 8 leave the whole file as one element. Otherwise the division drops an
  // incomplete last value: 1000 bytes at 3 bytes each make 333 elements.
  std::size_t valueSize = raw_.size();
  if (rawCode_ >= 0 && rawCode_ <= 3) {
    valueSize = 2;
  } else if ((rawCode_ >= 4 && rawCode_ <= 6) || rawCode_ == 8) {
    valueSize = 4;
  } else if (rawCode_ == 7) {
    valueSize = 3;
  }
  elementCount_ = raw_.size() / valueSize;
  return kLoadOk;
}

std::int32_t vxImageRaw::Close() {
  ClearData();
  if (file_.fd) {
    file_.fd.Reset();
    state_[1] = 2;
  }
  return 0;
}

void vxImageRaw::GetWindow(std::int32_t& width, std::int32_t& center) const {
  width = windowWidth_;
  center = windowCenter_;
}

void vxImageRaw::ResetState() {
  vxImage::ResetState();
  raw_.clear();
  elementCount_ = 0;
  rawCode_ = 0;
}

// Unlike ResetState, this keeps rawCode_, so the next read still divides the bytes by the same
// value size.
void vxImageRaw::ClearData() {
  vxImage::ClearData();
  raw_.clear();
  elementCount_ = 0;
}

// ---- vxImageDcm -------------------------------------------------------------------------------

vxImageDcm::vxImageDcm() = default;

vxImageDcm::~vxImageDcm() = default;

std::int32_t vxImageDcm::Load(const std::string& path) {
  // The record and error fields are cleared before the first return, so a failed load cannot show
  // the pixels or the error of the file before it.
  record_ = ImageRecord{};
  lastError_.clear();
  outOfMemory_ = false;
  damaged_ = false;
  if (path.empty()) return kLoadUnreadable;
  path_ = path;
  // This local owns the descriptor and must outlive LoadOpenFile, which reads through it again by
  // its number.
  const platform::OpenedFile file = platform::OpenRegularFile(path);
  if (!file.fd || file.size > kMaxFileBytes) {
    lastError_ = "the file cannot be read";
    return kLoadUnreadable;
  }
  return LoadOpenFile(file.fd.Get(), file.size);
}

std::int32_t vxImageDcm::LoadFromMemory(const std::uint8_t* data, std::size_t length) {
  record_ = ImageRecord{};
  lastError_.clear();
  outOfMemory_ = false;
  damaged_ = false;
  if ((data == nullptr && length > 0) || length > static_cast<std::uint64_t>(kMaxFileBytes))
    return kLoadUnreadable;
  // The bytes become a file of their own, read the way every file is.
  const platform::UniqueFd fd(::memfd_create("vxLitescope image", MFD_CLOEXEC));
  if (!fd || !WriteAll(fd.Get(), data, length)) {
    lastError_ = "the bytes cannot be held";
    return kLoadUnreadable;
  }
  // No rewind is needed after writing: ReadOpenFile opens the descriptor's /proc entry, and that
  // opening has its own offset, starting at 0.
  return LoadOpenFile(fd.Get(), static_cast<std::int64_t>(length));
}

std::int32_t vxImageDcm::LoadOpenFile(int fd, std::int64_t size) {
  // DCMTK throws on some damaged files (std::out_of_range from a DICOMDIR record whose type
  // runs past its item): such a file is one that cannot be read, never the end of the program.
  try {
    return ReadOpenFile(fd, size);
  } catch (const std::exception& e) {
    // An exception may strike halfway through, so the partly built data set and record are both
    // dropped.
    fileFormat_.reset();
    record_ = ImageRecord{};
    lastError_ = e.what();
    return kLoadUnreadable;
  }
}

// The order of steps matters: lengths are checked before long values are loaded, tags are reported
// before decoding, and the decoded size is limited before a codec can allocate. Failures up to the
// loading of values drop the data set and answer kLoadUnreadable; later ones keep it and answer
// kLoadOk with lastError_ set.
std::int32_t vxImageDcm::ReadOpenFile(int fd, std::int64_t size) {
  // Registered around the whole load: DCMTK looks codecs up while it changes the representation.
  const ScopedDecoders decoders;
  fileFormat_ = std::make_unique<DcmFileFormat>();
  // DCMTK reads our own descriptor (a regular file, checked when it was opened), so values
  // longer than its read limit stay in the file until every length has been checked.
  const std::string self = platform::Format("/proc/self/fd/%d", fd);
  DcmInputFileStream stream(self.c_str());
  OFCondition read = stream.status();
  if (read.good()) {
    fileFormat_->transferInit();
    read = fileFormat_->read(stream, EXS_Unknown, EGL_noChange, kReadLimit);
    fileFormat_->transferEnd();
  }
  DcmDataset* dataset = fileFormat_->getDataset();
  // A read can succeed and still find nothing, so a result with neither data elements nor meta
  // elements is refused as well.
  if (read.bad() || dataset == nullptr ||
      (dataset->card() == 0 && fileFormat_->getMetaInfo()->card() == 0)) {
    lastError_ = read.bad() ? read.text() : "no DICOM elements";
    fileFormat_.reset();
    return kLoadUnreadable;
  }
  // A length field may claim gigabytes that no byte of the file backs; loading such a value
  // would allocate all of it first.
  if (!ValuesFitTheFile(*fileFormat_, static_cast<std::uint64_t>(size))) {
    lastError_ = "an element claims more bytes than the file holds";
    fileFormat_.reset();
    return kLoadUnreadable;
  }
  // From here on the data set no longer depends on the descriptor, which the caller closes after
  // the load; CopyDecodedFrame relies on this.
  if (const OFCondition loaded = dataset->loadAllDataIntoMemory(); loaded.bad()) {
    lastError_ = loaded.text();
    outOfMemory_ = loaded == EC_MemoryExhausted;
    fileFormat_.reset();
    return kLoadUnreadable;
  }
  // Running before the decoding lets the receiver get its tag values even when the pixels turn out
  // not to be displayable. The data set is still in its original representation here.
  if (callback_ != nullptr && callbackUser_ != nullptr) callback_(callbackUser_, dataset);
  ReadImageAttributes();
  // The data set and attributes remain available even though no picture will be made.
  if (!DecodedSizeAcceptable()) return kLoadOk;
  // This has to come before the representation changes, while Rows and Columns are still the
  // file's own and not yet touched by a decoder.
  damaged_ = EncapsulatedStreamSizeDiffers();
  OFCondition changed;
  {
    // The inner block ends the message capture right after the decoding call, restoring normal
    // logging before DecodePixelData runs.
    const DecoderComplaints complaints;
    changed = dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    if (complaints.Count() > 0) damaged_ = true;
  }
  if (changed.good()) {
    DecodePixelData();
  } else {
    lastError_ = changed.text();
    outOfMemory_ = changed == EC_MemoryExhausted;
  }
  return kLoadOk;
}

// Uncompressed data have no encapsulated representation and give false. The ident test must
// precede the cast to DcmPixelData.
bool vxImageDcm::EncapsulatedStreamSizeDiffers() {
  DcmDataset& dataset = *fileFormat_->getDataset();
  DcmElement* element = nullptr;
  if (dataset.findAndGetElement(DCM_PixelData, element, false).bad() || element == nullptr ||
      element->ident() != EVR_PixelData)
    return false;
  DcmPixelSequence* sequence = nullptr;
  if (static_cast<DcmPixelData*>(element)
          ->getEncapsulatedRepresentation(dataset.getOriginalXfer(), nullptr, sequence)
          .bad() ||
      sequence == nullptr)
    return false;
  return StreamSizeDiffers(*sequence, TopLevelUint16(dataset, DCM_Rows, 0),
                           TopLevelUint16(dataset, DCM_Columns, 0));
}

bool vxImageDcm::DecodedSizeAcceptable() {
  DcmDataset& dataset = *fileFormat_->getDataset();
  DcmElement* element = nullptr;
  // Missing pixel data are no size problem; DecodePixelData reports them later with a message of
  // its own.
  if (dataset.findAndGetElement(DCM_PixelData, element, false).bad() || element == nullptr)
    return true;
  Sint32 frames = 1;
  if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames, 0, false).bad() || frames < 1)
    frames = 1;
  // The codecs decode at most one frame per fragment.
  DcmPixelSequence* sequence = nullptr;
  // The offset table is taken off the item count. If Number of Frames says 1000 but the sequence
  // has 21 items, only 20 frames are reckoned with, so an inflated count does not make the file
  // look too large.
  if (element->ident() == EVR_PixelData) {
    auto* pixels = static_cast<DcmPixelData*>(element);
    if (pixels->getEncapsulatedRepresentation(dataset.getOriginalXfer(), nullptr, sequence)
            .good() &&
        sequence != nullptr)
      frames = std::min<Sint32>(frames, std::max<Sint32>(1, sequence->card() - 1));
  }
  const std::uint64_t frameBytes =
      DecodedBytes(TopLevelUint16(dataset, DCM_Rows, 0), TopLevelUint16(dataset, DCM_Columns, 0),
                   TopLevelUint16(dataset, DCM_SamplesPerPixel, 1),
                   TopLevelUint16(dataset, DCM_BitsAllocated, 16), 1);
  // The frame size goes in as a row count of 8-bit samples, so the same helper multiplies it by
  // the frames. A 512 x 512 frame of 16 bits is 524,288 bytes, and 100 of them are 52,428,800.
  const std::uint64_t bytes = DecodedBytes(frameBytes, 1, 1, 8, static_cast<std::uint64_t>(frames));
  if (bytes <= MaxDecodedBytes()) return true;
  // A multi-frame file keeps the whole frames from the first that fit, as many as the workbench
  // counts of it: the fragments of the others go before anything is decoded.
  const std::int64_t kept = FramesWithinDecodeLimit(frames, static_cast<std::int64_t>(frameBytes),
                                                    static_cast<std::int64_t>(MaxDecodedBytes()));
  // Trimming needs at least one frame that fits and a compressed sequence to take fragments from.
  // An uncompressed file over the limit is refused whole.
  if (kept >= 1 && sequence != nullptr &&
      KeepFirstFrames(dataset, *sequence, frames, static_cast<Sint32>(kept)))
    return true;
  lastError_ = "the decoded pixel data would be too large";
  return false;
}

// Runs before decoding, so size, spacing and window are known even for a file whose pixels cannot
// be shown. Absent attributes mostly leave the defaults of ImageRecord in place.
void vxImageDcm::ReadImageAttributes() {
  DcmDataset& dataset = *fileFormat_->getDataset();
  Uint16 value = 0;
  if (dataset.findAndGetUint16(DCM_Columns, value, 0, false).good()) record_.columns = value;
  if (dataset.findAndGetUint16(DCM_Rows, value, 0, false).good()) record_.rows = value;
  if (dataset.findAndGetUint16(DCM_SamplesPerPixel, value, 0, false).good())
    record_.samplesPerPixel = value;
  std::string text;
  if (TopLevelText(dataset, DCM_RescaleIntercept, text)) record_.intercept = LeadingInteger(text);
  if (TopLevelText(dataset, DCM_RescaleSlope, text))
    record_.slope = static_cast<float>(LeadingNumber(text));
  std::string width, center;
  // Width and centre count only as a pair; one without the other leaves both defaults.
  if (TopLevelText(dataset, DCM_WindowWidth, width) &&
      TopLevelText(dataset, DCM_WindowCenter, center)) {
    record_.windowWidth = LeadingInteger(width);
    record_.windowCenter = LeadingInteger(center);
  }
  if (TopLevelText(dataset, DCM_PixelSpacing, text)) {
    const double spacing = LeadingNumber(text);
    // Zero, negative and tiny spacings become 1, which keeps later scale arithmetic away from
    // zero.
    record_.pixelSpacing = spacing < 0.001 ? 1.0f : static_cast<float>(spacing);
  }
  // Both values of a pair are needed to give a proportion. If either is missing the pair is set to
  // 0, so half a pair cannot distort the picture; the aspect ratio below is treated alike.
  Float64 rowSpacing = 0, columnSpacing = 0;
  if (dataset.findAndGetFloat64(DCM_PixelSpacing, rowSpacing, 0, false).bad() ||
      dataset.findAndGetFloat64(DCM_PixelSpacing, columnSpacing, 1, false).bad())
    rowSpacing = columnSpacing = 0;
  Sint32 vertical = 0, horizontal = 0;
  if (dataset.findAndGetSint32(DCM_PixelAspectRatio, vertical, 0, false).bad() ||
      dataset.findAndGetSint32(DCM_PixelAspectRatio, horizontal, 1, false).bad())
    vertical = horizontal = 0;
  record_.pixelAspect =
      static_cast<float>(PixelWidthForHeight(rowSpacing, columnSpacing, vertical, horizontal));
  record_.bitsAllocated = TopLevelUint16(dataset, DCM_BitsAllocated, 0);
  record_.pixelRepresentation = TopLevelUint16(dataset, DCM_PixelRepresentation, 0);
  // This kind is provisional, taken from the header as stored; DecodePixelData sets it again from
  // what the decoder produced.
  if (record_.samplesPerPixel == 3) {
    record_.valueKind = kValueRgb32;
  } else if (record_.bitsAllocated == 8) {
    record_.valueKind = record_.pixelRepresentation ? kValueS8 : kValueU8;
  } else {
    record_.valueKind =
        record_.pixelRepresentation || record_.bitsAllocated != 16 ? kValueS16 : kValueU16;
  }
}

// Builds two buffers: frame holds the stored samples of the first frame, and pixels holds what is
// displayed. The early returns leave hasPixels false and put the reason in lastError_.
void vxImageDcm::DecodePixelData() {
  DcmDataset& dataset = *fileFormat_->getDataset();
  DcmElement* element = nullptr;
  if (dataset.findAndGetElement(DCM_PixelData, element, false).bad() || element == nullptr ||
      element->ident() != EVR_PixelData) {
    lastError_ = "no pixel data";
    return;
  }
  auto* pixelData = static_cast<DcmPixelData*>(element);
  ImageRecord& r = record_;
  // A decoder may have changed these.
  r.samplesPerPixel = TopLevelUint16(dataset, DCM_SamplesPerPixel, 1);
  r.bitsAllocated = TopLevelUint16(dataset, DCM_BitsAllocated, 0);
  r.bitsStored = TopLevelUint16(dataset, DCM_BitsStored, static_cast<Uint16>(r.bitsAllocated));
  Uint16 highBit = 0;
  // -1 marks an absent High Bit, since 0 could be a stored value.
  r.highBit = dataset.findAndGetUint16(DCM_HighBit, highBit, 0, false).good() ? highBit : -1;
  r.pixelRepresentation = TopLevelUint16(dataset, DCM_PixelRepresentation, 0);
  r.planarConfiguration = TopLevelUint16(dataset, DCM_PlanarConfiguration, 0);
  TopLevelText(dataset, DCM_PhotometricInterpretation, r.photometric);

  if (r.bitsAllocated != 8 && r.bitsAllocated != 16) {
    lastError_ = platform::Format("Bits Allocated %d is not shown", r.bitsAllocated);
    return;
  }
  if (r.samplesPerPixel != 1 && r.samplesPerPixel != 3) {
    lastError_ = platform::Format("Samples per Pixel %d is not shown", r.samplesPerPixel);
    return;
  }
  const std::size_t frameBytes = static_cast<std::size_t>(
      DecodedBytes(r.rows, r.columns, r.samplesPerPixel, r.bitsAllocated, 1));
  if (frameBytes == 0) {
    lastError_ = "no image size";
    return;
  }
  const Uint8* bytes = ValueBytes(*pixelData, r.bitsAllocated);
  const std::size_t length = bytes != nullptr ? pixelData->getLength() : 0;
  if (length == 0) {
    lastError_ = "the pixel data holds no value";
    return;
  }
  try {
    // The copy never reads past the element's own value; a short value leaves zeros.
    r.frame.assign(frameBytes, 0);
    std::memcpy(r.frame.data(), bytes, std::min(length, frameBytes));
    // A short value still gives a picture, its missing part zero, but CopyDecodedFrame refuses to
    // hand out that first frame as a whole one.
    r.frameComplete = length >= frameBytes;
    // DCMTK gives words in the machine's order, while the record's readers join bytes as
    // little-endian; a big-endian machine therefore swaps each pair.
    if constexpr (std::endian::native == std::endian::big) {
      if (r.bitsAllocated == 16)
        for (std::size_t i = 0; i + 1 < frameBytes; i += 2) std::swap(r.frame[i], r.frame[i + 1]);
    }
    // This must follow the byte swap and come before pixels is filled, because both display forms
    // are made from the normalised samples.
    NormaliseStoredSamples(r.frame.data(), r.frame.size(), r.bitsAllocated, r.bitsStored, r.highBit,
                           r.pixelRepresentation != 0);
    if (r.samplesPerPixel == 1) {
      if (r.bitsAllocated == 8) {
        r.valueKind = r.pixelRepresentation ? kValueS8 : kValueU8;
      } else {
        r.valueKind = r.pixelRepresentation ? kValueS16 : kValueU16;
      }
      // A separate copy, so frame keeps the samples for CopyDecodedFrame and its size for counting
      // frames.
      r.pixels = r.frame;
    } else {
      r.valueKind = kValueRgb32;
      const std::size_t count = static_cast<std::size_t>(r.columns) * r.rows;
      r.pixels.assign(count * 4, 0);
      // Keeps the top 8 of the stored bits: 12 stored bits give a shift of 4, while 8 or fewer
      // give 0.
      const int shift = r.bitsAllocated == 16 ? std::max(0, r.bitsStored - 8) : 0;
      // Planar data hold one whole colour plane after another, otherwise the three samples of a
      // pixel lie together. For the second sample of pixel 5 in a 100-pixel image, the index is
      // 105 when planar and 16 when not.
      const bool planar = r.planarConfiguration == 1;
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      const bool ybr = r.photometric.rfind("YBR_FULL", 0) == 0;
      for (std::size_t p = 0; p < count; ++p) {
        std::uint32_t s[3];
        for (std::size_t k = 0; k < 3; ++k)
          s[k] =
              Sample8(r.frame.data(), planar ? k * count + p : 3 * p + k, r.bitsAllocated, shift);
        if (ybr) {
          // The colour differences are centred on 128, so 128 in both leaves a grey. For Y 100, Cb
          // 128 and Cr 228 the result is red 240, green 28 and blue 100.
          const double y = s[0], cb = s[1] - 128.0, cr = s[2] - 128.0;
          s[0] = Clamp8(y + 1.402 * cr);
          s[1] = Clamp8(y - 0.344136 * cb - 0.714136 * cr);
          s[2] = Clamp8(y + 1.772 * cb);
        }
        // Red lies in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: (255, 128, 0) becomes
        // 0x00FF8000. The word is copied in the machine's own byte order, unlike the little-endian
        // samples in frame.
        const std::uint32_t word = s[0] << 16 | s[1] << 8 | s[2];
        std::memcpy(r.pixels.data() + 4 * p, &word, 4);
      }
    }
    // Set last, so an allocation failure above cannot leave it true over half-filled buffers.
    r.hasPixels = true;
  } catch (const std::bad_alloc&) {
    r.frame.clear();
    r.pixels.clear();
    r.hasPixels = false;
    lastError_ = "not enough memory for the pixels";
    outOfMemory_ = true;
  }
}

namespace {

// The decoded pixel data of a loaded data set; null when there is none.
DcmPixelData* DecodedPixelData(DcmFileFormat* file) {
  DcmElement* element = nullptr;
  if (file == nullptr ||
      file->getDataset()->findAndGetElement(DCM_PixelData, element, false).bad() ||
      element == nullptr || element->ident() != EVR_PixelData)
    return nullptr;
  return static_cast<DcmPixelData*>(element);
}

}  // namespace

// Needs the pixels and the data set, and counts by the size of the first frame. The division drops
// a partial last frame: 1,300,000 bytes at 524,288 a frame count as 2.
std::int32_t vxImageDcm::DecodedFrameCount() {
  DcmPixelData* pixelData = DecodedPixelData(fileFormat_.get());
  if (!record_.hasPixels || pixelData == nullptr || record_.frame.empty()) return 0;
  return static_cast<std::int32_t>(
      std::min<std::uint64_t>(pixelData->getLength() / record_.frame.size(), INT32_MAX));
}

// Frame 0 comes from the record; later frames are read from the data set and so are no longer
// available once ClearData has released it. When the answer is false, out has not been changed.
bool vxImageDcm::CopyDecodedFrame(std::int32_t index, std::vector<std::uint8_t>& out) {
  const ImageRecord& r = record_;
  if (!r.hasPixels || index < 0) return false;
  if (index == 0) {
    if (!r.frameComplete) return false;
    out = r.frame;
    return true;
  }
  DcmPixelData* pixelData = DecodedPixelData(fileFormat_.get());
  const std::uint64_t frameBytes = r.frame.size();
  // The 64-bit arithmetic keeps large indexes from overflowing. For index 2 and frames of 524,288
  // bytes, the end is 1,572,864 and the copy starts at 1,048,576.
  const std::uint64_t end = (static_cast<std::uint64_t>(index) + 1) * frameBytes;
  if (pixelData == nullptr || frameBytes == 0 || pixelData->getLength() < end) return false;
  const Uint8* bytes = ValueBytes(*pixelData, r.bitsAllocated);
  if (bytes == nullptr) return false;
  out.assign(bytes + end - frameBytes, bytes + end);
  if constexpr (std::endian::native == std::endian::big) {
    if (r.bitsAllocated == 16)
      for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  }
  // The same treatment as the first frame got in DecodePixelData, so sample values are comparable
  // across frames.
  NormaliseStoredSamples(out.data(), out.size(), r.bitsAllocated, r.bitsStored, r.highBit,
                         r.pixelRepresentation != 0);
  return true;
}

std::int32_t vxImageDcm::Close() {
  ClearData();
  return 0;
}

// The image keeps the bare pointer, so the user object must stay alive for as long as loads may
// happen. A null in either argument turns the callback off.
void vxImageDcm::SetLoadCallback(void* user, LoadCallback callback) {
  callbackUser_ = user;
  callback_ = callback;
}

// Kind 0 answers 1 and stores nothing. Kind 3 also records whether its value really changed, so
// setting the same value twice raises no flag; unknown kinds are ignored with 0.
std::int32_t vxImageDcm::SetOption(std::int32_t kind, std::int32_t value, std::int32_t,
                                   std::int32_t) {
  switch (kind) {
    case 0: return 1;
    case 1:
    case 2: options_[kind] = value; return 0;
    case 3:
      if (options_[3] != value) optionChanged_ = true;
      options_[3] = value;
      return 0;
    default: return 0;
  }
}

// The image keeps ownership; the pointer becomes invalid when ClearData or another load replaces
// the data set.
DcmDataset* vxImageDcm::GetDataset() { return fileFormat_ ? fileFormat_->getDataset() : nullptr; }

void vxImageDcm::ResetState() {
  // The base state is reset first, then the options of this class.
  vxImageRaw::ResetState();
  options_[0] = 1;
  options_[1] = options_[2] = options_[3] = 0;
  optionChanged_ = false;
}

void vxImageDcm::ClearData() {
  vxImage::ClearData();
  fileFormat_.reset();
}

// ---- vxImageManager ---------------------------------------------------------------------------

void vxImageManager::RequestTag(std::uint32_t tag) {
  // A repeated request is dropped, so a tag is sent once per load, in the order of first request.
  if (std::find(tags_.begin(), tags_.end(), tag) == tags_.end()) tags_.push_back(tag);
}

void vxImageManager::RequestPatientName() { RequestTag(kTagPatientName); }

// Sends an opening message with tag 0, then one for each requested tag that is present, and last
// kTagValueEnd. Absent tags send nothing, so the receiver should clear old values at the opening
// message. Without a window nothing is sent.
int TagValueCallback(void* user, DcmDataset* dataset) {
  auto* manager = static_cast<vxImageManager*>(user);
  if (manager == nullptr || dataset == nullptr || manager->Window() == nullptr) return 0;
  platform::MessageTarget* window = manager->Window();
  platform::SendMessage(window, WM_TAG_VALUE, 0, 0);
  // Found once for the whole data set, because the texts below are decoded by it.
  const DicomCharset charset = DeclaredCharset(*dataset);
  for (const std::uint32_t tag : manager->Tags()) {
    DcmElement* element = nullptr;
    // The high half is the group and the low half the element: 0x00100020 becomes (0010,0020).
    const DcmTagKey key(static_cast<Uint16>(tag >> 16), static_cast<Uint16>(tag & 0xFFFF));
    if (dataset->findAndGetElement(key, element, false).bad() || element == nullptr) continue;
    const std::string text = ElementText(charset, *element);
    // The message carries the address of a local text that is gone after this turn of the loop; a
    // receiver that wants to keep it must copy it.
    platform::SendMessage(window, WM_TAG_VALUE, tag, reinterpret_cast<intptr_t>(&text));
  }
  platform::SendMessage(window, WM_TAG_VALUE, kTagValueEnd, 0);
  return 0;
}

std::unique_ptr<vxImageDcm> NewDicomImage(vxImageManager* manager, bool relay) {
  auto image = std::make_unique<vxImageDcm>();
  // The manager is not owned by the image and must outlive its loads. With a null manager the load
  // skips the callback.
  if (relay) image->SetLoadCallback(manager, TagValueCallback);
  return image;
}

}  // namespace vx::lite

/*
 * Turns the JPEG 2000 fragments of a pixel sequence into uncompressed pixels, either the whole
 * sequence at once or one frame by number. Both routes read the image attributes from the item
 * that holds the pixels, group fragments into frames, gather a frame's bytes and pass them to a
 * per-frame decoder, which checks the stream's own header before the wrapper decodes. That decoder
 * must be given the frame's shape first, and it writes 16-bit samples low byte first, so both
 * routes swap to machine order afterwards. Failures come back as conditions, and the data set is
 * edited only once all wanted frames have decoded.
 */
#include "viewer/jpeg2000_codec.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcswap.h"
#include "dcmtk/dcmdata/dcvrpobw.h"
#include "viewer/decode_limit.h"
#include "workbench/series/jpeg2000.h"

namespace vx::lite {

namespace {

// Widens before shifting, so Be32 can move the result up 16 bits without touching a sign bit; the
// bytes 01 02 give 0x0102. Neither reader checks a length, so the caller must have proved 2 or 4
// bytes are there.
std::uint32_t Be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

constexpr std::uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                            0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

// Asks for two markers in a row, not just the first, because SplitFrames opens a new frame on a
// match and a continuation fragment could begin with one marker's bytes by chance.
bool StartsCodeStream(const std::uint8_t* p, std::size_t n) {
  return n >= 4 && p[0] == 0xFF && p[1] == 0x4F && p[2] == 0xFF && p[3] == 0x51;
}

bool StartsJp2(const std::uint8_t* p, std::size_t n) {
  return n >= sizeof kJp2Signature && std::memcmp(p, kJp2Signature, sizeof kJp2Signature) == 0;
}

// The contents of the first contiguous code stream box ("jp2c") of a JP2 file.
bool FindCodeStreamBox(const std::uint8_t* p, std::size_t n, const std::uint8_t*& stream,
                       std::size_t& streamLength) {
  std::size_t at = 0;
  // `at` never passes n, since each box is checked against the bytes left before it is skipped;
  // the unsigned n - at therefore cannot wrap.
  while (n - at >= 8) {
    std::uint64_t length = Be32(p + at);
    std::size_t header = 8;
    // A length of 1 means the real length is a 64-bit number after the box type, which makes the
    // header 16 bytes long instead of 8.
    if (length == 1) {
      if (n - at < 16) return false;
      length = std::uint64_t{Be32(p + at + 8)} << 32 | Be32(p + at + 12);
      header = 16;
    } else if (length == 0) {
      length = n - at;  // the last box runs to the end
    }
    // A length below the header size would wrap the subtraction below, and a length of 0 would
    // stop the walk advancing. The comparison is made in 64 bits, before the casts to size_t.
    if (length < header || length > n - at) return false;
    if (Be32(p + at + 4) == 0x6A703263) {  // "jp2c"
      stream = p + at + header;
      streamLength = static_cast<std::size_t>(length) - header;
      return true;
    }
    at += static_cast<std::size_t>(length);
  }
  return false;
}

const char* FailureText(Jpeg2000Failure code) {
  switch (code) {
    case kJ2kNotJpeg2000: return "JPEG 2000: the data is neither a code stream nor a JP2 file";
    case kJ2kNoStream: return "JPEG 2000: the decoder's input stream could not be made";
    case kJ2kUndecodable: return "JPEG 2000: the code stream is corrupt, cut short or undecodable";
    case kJ2kTooManyComponents: return "JPEG 2000: the code stream has more than 64 components";
    case kJ2kColourConversion:
      return "JPEG 2000: the code stream's colour space cannot be turned into RGB";
    case kJ2kFrameMismatch:
      return "JPEG 2000: the code stream's image differs from the frame the data set describes";
    case kJ2kTooManyTiles: return "JPEG 2000: the code stream's tiling is too fine to decode";
    case kJ2kPrecisionMismatch:
      return "JPEG 2000: the code stream's sample precision does not fit Bits Allocated";
    case kJ2kNoFrames: return "JPEG 2000: the pixel data holds no frame";
    case kJ2kBadAttributes:
      return "JPEG 2000: Rows, Columns, Samples per Pixel or Bits Allocated describe no frame";
    case kJ2kTooLarge: return "JPEG 2000: the decoded pixel data would be too large";
  }
  // Reached only by a value outside the enumerators, as the switch has no default.
  return "JPEG 2000: decoding failed";
}

// The image attributes the frame loop needs, from the item that holds the pixel data.
struct FrameAttributes {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::uint32_t samplesPerPixel = 0;
  std::uint32_t bitsAllocated = 0;
  std::uint32_t frames = 1;
  bool framesPresent = false;
  bool isSigned = false;
  OFString photometric;

  // Goes through DecodedBytes with a count of 1, the same helper that sizes the whole output, so
  // the step between frames and the total come from one rule.
  std::size_t FrameBytes() const {
    return static_cast<std::size_t>(DecodedBytes(rows, columns, samplesPerPixel, bitsAllocated, 1));
  }
};

bool ReadFrameAttributes(DcmItem& item, FrameAttributes& a) {
  Uint16 columns = 0, rows = 0, samples = 0, bits = 0, representation = 0;
  // These three have no usable default, so a missing one fails the read. Samples per Pixel falls
  // back to 1, and a missing Pixel Representation counts as unsigned.
  if (item.findAndGetUint16(DCM_Columns, columns).bad() ||
      item.findAndGetUint16(DCM_Rows, rows).bad() ||
      item.findAndGetUint16(DCM_BitsAllocated, bits).bad())
    return false;
  if (item.findAndGetUint16(DCM_SamplesPerPixel, samples).bad()) samples = 1;
  item.findAndGetUint16(DCM_PixelRepresentation, representation);
  Sint32 frames = 1;
  // Remembers whether the element was there, so that decode() rewrites an existing count but adds
  // none to a single-frame image that lacked it.
  a.framesPresent = item.findAndGetSint32(DCM_NumberOfFrames, frames).good();
  item.findAndGetOFString(DCM_PhotometricInterpretation, a.photometric);
  a.columns = columns;
  a.rows = rows;
  a.samplesPerPixel = samples;
  a.bitsAllocated = bits;
  // Zero, negative and absent counts all become one frame.
  a.frames = frames > 0 ? static_cast<std::uint32_t>(frames) : 1;
  a.isSigned = representation != 0;
  // The wrapper writes one byte or one 16-bit value per sample, and colour only as bytes.
  const bool layout = (samples == 1 && (bits == 8 || bits == 16)) || (samples == 3 && bits == 8);
  return columns > 0 && rows > 0 && layout;
}

// A frame's fragments: pixel items [first, first + count).
struct FrameFragments {
  unsigned long first = 0;
  unsigned long count = 0;
};

// Fragments up to the next one that starts a code stream make one frame; the first item, the
// offset table, is left out.
std::vector<FrameFragments> SplitFrames(DcmPixelSequence& sequence) {
  // With item 0 the offset table, item 1 starting a stream, item 2 continuing it and item 3
  // starting another, the result is {1, 2} and {3, 1}. A sequence with only the table gives an
  // empty list.
  std::vector<FrameFragments> frames;
  const unsigned long items = sequence.card();
  for (unsigned long i = 1; i < items; ++i) {
    DcmPixelItem* item = nullptr;
    Uint8* data = nullptr;
    // An unreadable item ends the scan but keeps the frames found so far; the caller then sees
    // fewer frames rather than an error.
    if (sequence.getItem(item, i).bad() || item == nullptr) break;
    const Uint32 length = item->getLength();
    if (length > 0 && item->getUint8Array(data).bad()) break;
    // The first fragment opens a frame whatever it holds, which keeps back() below valid and
    // leaves bad data for the decoder to report. An empty fragment has null data and joins the
    // frame before it.
    if (frames.empty() || (data != nullptr && StartsJpeg2000(data, length))) {
      frames.push_back({i, 1});
    } else {
      ++frames.back().count;
    }
  }
  return frames;
}

// The bytes of a frame: the fragment itself, or its fragments joined in `scratch`.
bool FrameBytes(DcmPixelSequence& sequence, const FrameFragments& f,
                std::vector<std::uint8_t>& scratch, const std::uint8_t*& data,
                std::size_t& length) {
  scratch.clear();
  for (unsigned long i = f.first; i < f.first + f.count; ++i) {
    DcmPixelItem* item = nullptr;
    Uint8* bytes = nullptr;
    if (sequence.getItem(item, i).bad() || item == nullptr) return false;
    const Uint32 n = item->getLength();
    if (n > 0 && (item->getUint8Array(bytes).bad() || bytes == nullptr)) return false;
    // A lone fragment is not copied: `data` points into the pixel item, so the sequence must
    // outlive its use. It may be null with length 0, which StartsJpeg2000 and ReadJpeg2000Sampling
    // accept.
    if (f.count == 1) {
      data = bytes;
      length = n;
      return true;
    }
    scratch.insert(scratch.end(), bytes, bytes + n);
  }
  // This pointer is good only until the next call that uses the same scratch buffer.
  data = scratch.data();
  length = scratch.size();
  return true;
}

// The photometric interpretation of the decoded pixels: OpenJPEG undoes the code stream's
// reversible or irreversible colour transform, so YBR_RCT and YBR_ICT come out as RGB.
OFString DecodedPhotometric(const OFString& stored) {
  // Other values, such as MONOCHROME2 or YBR_FULL, pass through unchanged.
  if (stored == "YBR_RCT" || stored == "YBR_ICT") return "RGB";
  return stored;
}

}  // namespace

OFCondition Jpeg2000Condition(Jpeg2000Failure code) {
  return makeOFCondition(kLiteConditionModule, code, OF_error, FailureText(code));
}

OFCondition Jpeg2000ConditionFromResult(std::int32_t result) {
  switch (result) {
    case kJpeg2kDecoded: return EC_Normal;
    case kJpeg2kOtherFormat:
    case kJpeg2kUnrecognised: return Jpeg2000Condition(kJ2kNotJpeg2000);
    case kJpeg2kNoStream: return Jpeg2000Condition(kJ2kNoStream);
    case kJpeg2kTooManyComponents: return Jpeg2000Condition(kJ2kTooManyComponents);
    case kJpeg2kColourConversionFailed: return Jpeg2000Condition(kJ2kColourConversion);
    case kJpeg2kSizeMismatch: return Jpeg2000Condition(kJ2kFrameMismatch);
    case kJpeg2kTooManyTiles: return Jpeg2000Condition(kJ2kTooManyTiles);
    // A result code not listed above counts as a failure, never as a decoded frame.
    default: return Jpeg2000Condition(kJ2kUndecodable);
  }
}

bool StartsJpeg2000(const std::uint8_t* data, std::size_t length) {
  return data != nullptr && (StartsCodeStream(data, length) || StartsJp2(data, length));
}

// Every early return hands back the default with precision 0, which callers take as "no readable
// header".
Jpeg2000Sampling ReadJpeg2000Sampling(const std::uint8_t* data, std::size_t length) {
  Jpeg2000Sampling s;
  if (data == nullptr) return s;
  const std::uint8_t* p = data;
  std::size_t n = length;
  if (StartsJp2(data, length) && !FindCodeStreamBox(data, length, p, n)) return s;
  // SOC, SIZ, Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz, Csiz: the
  // first component's Ssiz lies 42 bytes after SOC.
  constexpr std::size_t kCsiz = 40;
  constexpr std::size_t kFirstSsiz = 42;
  // More than 42 bytes must be present, which covers every fixed offset read below, the last being
  // byte 42 itself.
  if (!StartsCodeStream(p, n) || n <= kFirstSsiz) return s;
  const std::uint32_t lsiz = Be16(p + 4);
  const std::uint32_t components = Be16(p + kCsiz);
  // The segment length must agree with the component count: 41 for one component, 47 for three. A
  // mismatch means the fields cannot be relied on.
  if (components == 0 || lsiz != 38 + 3 * components) return s;
  const std::uint32_t x1 = Be32(p + 8), y1 = Be32(p + 12), x0 = Be32(p + 16), y0 = Be32(p + 20);
  const std::uint8_t ssiz = p[kFirstSsiz];
  // The low seven bits hold the precision minus one, so 37 stands for 38 bits. Requiring the far
  // corner beyond the origin keeps the width and height subtractions from wrapping.
  if ((ssiz & 0x7F) > 37 || x1 <= x0 || y1 <= y0) return s;
  // An Ssiz of 0x0B gives 12 bits unsigned, and 0x8B gives 12 bits signed.
  s.precision = (ssiz & 0x7Fu) + 1;
  s.isSigned = (ssiz & 0x80) != 0;
  s.components = components;
  s.width = x1 - x0;
  s.height = y1 - y0;
  return s;
}

// The isSigned argument is ignored; the sign comes from the code stream's header and matters here
// only when narrow samples are widened.
OFCondition DJDecompressJPEG2000::decode(Uint8* compressed, Uint32 compressedSize, Uint8* output,
                                         Uint32 outputSize, OFBool /*isSigned*/) {
  const std::size_t bytesPerSample = frame_.bitsAllocated / 8;
  const std::size_t pixels = std::size_t{frame_.columns} * frame_.rows;
  const std::size_t frameBytes = pixels * frame_.samplesPerPixel * bytesPerSample;
  const bool mono = frame_.samplesPerPixel == 1 && (bytesPerSample == 1 || bytesPerSample == 2);
  const bool colour = frame_.samplesPerPixel == 3 && bytesPerSample == 1;
  // A decoder whose SetFrame was never called has zero pixels and stops here. The size check
  // guarantees room for the full frame before anything is written.
  if (pixels == 0 || (!mono && !colour) || output == nullptr || outputSize < frameBytes)
    return Jpeg2000Condition(kJ2kBadAttributes);

  const Jpeg2000Sampling sampling = ReadJpeg2000Sampling(compressed, compressedSize);
  // The same unreadable header gets one of two reasons: data with a valid start is a damaged
  // stream, anything else is not JPEG 2000.
  if (sampling.precision == 0)
    return Jpeg2000Condition(StartsJpeg2000(compressed, compressedSize) ? kJ2kUndecodable
                                                                        : kJ2kNotJpeg2000);
  // A 12-bit stream is refused for 8 bits allocated but accepted for 16.
  if (sampling.precision > frame_.bitsAllocated) return Jpeg2000Condition(kJ2kPrecisionMismatch);

  const Jpeg2kFrame frame{frame_.columns, frame_.rows, frame_.samplesPerPixel};
  Jpeg2k decoder;
  if (mono && bytesPerSample == 2 && sampling.precision <= 8) {
    // Narrow samples in 16-bit values: decoded as bytes, then widened.
    std::vector<std::uint8_t> narrow(pixels);
    // Decoding into a separate buffer also leaves the caller's output untouched if this fails.
    const std::int32_t result =
        decoder.Decode(compressed, compressedSize, frame, narrow.data(), narrow.size());
    if (result != kJpeg2kDecoded) return Jpeg2000ConditionFromResult(result);
    for (std::size_t i = 0; i < pixels; ++i) {
      // The byte 0xFE becomes 0xFFFE when signed and 0x00FE when unsigned.
      const std::uint16_t v = sampling.isSigned
                                  ? static_cast<std::uint16_t>(static_cast<std::int8_t>(narrow[i]))
                                  : narrow[i];
      // Stored low byte first on any machine, matching the other path, so callers can apply one
      // swap rule.
      output[2 * i] = static_cast<std::uint8_t>(v);
      output[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return EC_Normal;
  }
  // Colour comes out in component order, as DICOM keeps it.
  const std::int32_t result = decoder.Decode(compressed, compressedSize, frame, output, frameBytes);
  if (result != kJpeg2kDecoded) return Jpeg2000ConditionFromResult(result);
  return EC_Normal;
}

OFCondition DJDecoderJpeg2000::decode(const DcmRepresentationParameter*, DcmPixelSequence* pixSeq,
                                      DcmPolymorphOBOW& uncompressedPixelData,
                                      const DcmCodecParameter*, const DcmStack& objStack,
                                      OFBool& removeOldRep) const {
  removeOldRep = OFFalse;
  // Popping needs a copy, as the caller's stack is const. The next object down is the item that
  // owns the pixel data, possibly a nested one, and the attributes must come from that item.
  DcmStack stack(objStack);
  (void)stack.pop();  // the pixel data element
  DcmObject* holder = stack.pop();
  if (pixSeq == nullptr || holder == nullptr ||
      (holder->ident() != EVR_dataset && holder->ident() != EVR_item))
    return EC_InvalidTag;
  DcmItem& item = *static_cast<DcmItem*>(holder);

  FrameAttributes a;
  if (!ReadFrameAttributes(item, a)) return Jpeg2000Condition(kJ2kBadAttributes);
  const std::vector<FrameFragments> split = SplitFrames(*pixSeq);
  if (split.empty()) return Jpeg2000Condition(kJ2kNoFrames);
  // Takes the smaller of the declared and found counts: 10 declared with 8 found decodes 8, while
  // 1 declared with 3 found decodes 1.
  const std::uint32_t frames = std::min<std::uint32_t>(a.frames, split.size());
  const std::uint64_t total =
      DecodedBytes(a.rows, a.columns, a.samplesPerPixel, a.bitsAllocated, frames);
  // The upper bound keeps the byte count within 32 bits even after rounding up to whole words:
  // 0xFFFFFFFD bytes become 0xFFFFFFFE.
  if (total == 0 || total > MaxDecodedBytes() || total >= 0xFFFFFFFEu)
    return Jpeg2000Condition(kJ2kTooLarge);

  const std::size_t frameBytes = a.FrameBytes();
  const Uint32 words = static_cast<Uint32>((total + 1) / 2);
  Uint16* pixels = nullptr;
  OFCondition cond = uncompressedPixelData.createUint16Array(words, pixels);
  if (cond.bad()) return cond;
  auto* out = reinterpret_cast<Uint8*>(pixels);
  // An odd total, say 15 bytes, is held in 8 words; the frames never write the last byte, so it is
  // cleared here.
  if (total & 1) out[total] = 0;

  DJDecompressJPEG2000 decoder;
  decoder.SetFrame({a.columns, a.rows, a.samplesPerPixel, a.bitsAllocated});
  std::vector<std::uint8_t> scratch;
  for (std::uint32_t f = 0; f < frames; ++f) {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    if (!FrameBytes(*pixSeq, split[f], scratch, data, length) || length > 0xFFFFFFFFu)
      return Jpeg2000Condition(kJ2kUndecodable);
    cond = decoder.decode(const_cast<Uint8*>(data), static_cast<Uint32>(length),
                          out + f * frameBytes, static_cast<Uint32>(frameBytes), a.isSigned);
    // One bad frame fails the whole change, before any attribute of the data set has been edited.
    if (cond.bad()) return cond;
  }
  // Written as a little-endian byte stream; the array holds words in the machine's order.
  cond = swapIfNecessary(gLocalByteOrder, EBO_LittleEndian, pixels, words * 2, sizeof(Uint16));
  if (cond.bad()) return cond;

  const OFString photometric = DecodedPhotometric(a.photometric);
  if (photometric != a.photometric) {
    cond = item.putAndInsertString(DCM_PhotometricInterpretation, photometric.c_str());
    if (cond.bad()) return cond;
  }
  if (a.samplesPerPixel > 1) {
    // Samples were written pixel by pixel, so a stored value of 1 would make readers take them for
    // separate planes.
    cond = item.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    if (cond.bad()) return cond;
  }
  if (a.framesPresent || frames > 1) {
    // Writes the number actually decoded, which may be lower than the one declared.
    cond = item.putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    if (cond.bad()) return cond;
  }
  return EC_Normal;
}

OFCondition DJDecoderJpeg2000::decodeFrame(const DcmRepresentationParameter*,
                                           DcmPixelSequence* fromPixSeq, const DcmCodecParameter*,
                                           DcmItem* dataset, Uint32 frameNo, Uint32& startFragment,
                                           void* buffer, Uint32 bufSize,
                                           OFString& decompressedColorModel) const {
  if (fromPixSeq == nullptr || dataset == nullptr || buffer == nullptr) return EC_IllegalCall;
  FrameAttributes a;
  if (!ReadFrameAttributes(*dataset, a)) return Jpeg2000Condition(kJ2kBadAttributes);
  // Nothing is cached between calls, so each request scans the fragments again.
  const std::vector<FrameFragments> split = SplitFrames(*fromPixSeq);
  // frameNo counts from zero and is checked against the frames found, not against Number of
  // Frames.
  if (frameNo >= split.size()) return Jpeg2000Condition(kJ2kNoFrames);
  const std::size_t frameBytes = a.FrameBytes();
  if (frameBytes == 0 || frameBytes > MaxDecodedBytes()) return Jpeg2000Condition(kJ2kTooLarge);
  if (bufSize < frameBytes) return EC_IllegalCall;

  std::vector<std::uint8_t> scratch;
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  if (!FrameBytes(*fromPixSeq, split[frameNo], scratch, data, length) || length > 0xFFFFFFFFu)
    return Jpeg2000Condition(kJ2kUndecodable);
  DJDecompressJPEG2000 decoder;
  decoder.SetFrame({a.columns, a.rows, a.samplesPerPixel, a.bitsAllocated});
  OFCondition cond = decoder.decode(const_cast<Uint8*>(data), static_cast<Uint32>(length),
                                    static_cast<Uint8*>(buffer), bufSize, a.isSigned);
  if (cond.bad()) return cond;
  // The caller's buffer holds words in the machine's order when Bits Allocated is 16.
  if (a.bitsAllocated == 16) {
    cond = swapIfNecessary(gLocalByteOrder, EBO_LittleEndian, buffer,
                           static_cast<Uint32>(frameBytes), sizeof(Uint16));
    if (cond.bad()) return cond;
  }
  // The item where the next frame starts (the offset table is item 0).
  startFragment = frameNo + 1 < split.size() ? static_cast<Uint32>(split[frameNo + 1].first)
                                             : static_cast<Uint32>(fromPixSeq->card());
  decompressedColorModel = DecodedPhotometric(a.photometric);
  return EC_Normal;
}

OFCondition DJDecoderJpeg2000::determineDecompressedColorModel(
    const DcmRepresentationParameter*, DcmPixelSequence*, const DcmCodecParameter*,
    DcmItem* dataset, OFString& decompressedColorModel) const {
  if (dataset == nullptr) return EC_IllegalParameter;
  OFString stored;
  // Answers from the attribute alone, without decoding, and by the same mapping as decodeFrame. A
  // missing attribute returns the lookup's error.
  const OFCondition cond = dataset->findAndGetOFString(DCM_PhotometricInterpretation, stored);
  if (cond.bad()) return cond;
  decompressedColorModel = DecodedPhotometric(stored);
  return EC_Normal;
}

}  // namespace vx::lite

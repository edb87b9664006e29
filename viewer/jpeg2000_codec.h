// DJDecoderJpeg2000: the JPEG 2000 codec (1.2.840.10008.1.2.4.91) the viewer adds to DCMTK's
// codec list, decoding with OpenJPEG from memory through the workbench's checked wrapper
// (workbench/series/jpeg2000.h), which holds every code stream to the frame before decoding.
//
// The codec runs its own frame loop instead of DCMTK's JPEG one, which sizes frames from a
// marker walk that knows nothing of JPEG 2000: the decoded layout follows the data set's Bits
// Allocated, and the code stream's own sample precision (the Ssiz byte of its first component)
// must fit in it. Fragments up to the next one that starts a code stream make one frame.
//
// Every failure has its own condition (Jpeg2000Condition) with the reason in its text; the
// representation change then fails and the image keeps no pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dcmtk/config/osconfig.h"  // first, as DCMTK requires
#include "dcmtk/dcmjpeg/djcodecd.h"
#include "dcmtk/dcmjpeg/djdecabs.h"

namespace vx::lite {

// Module number of the viewer's own conditions (DCMTK's modules use 1 to 1023 and some above).
inline constexpr unsigned short kLiteConditionModule = 0x4C54;

// Condition codes of the JPEG 2000 path.
enum Jpeg2000Failure : unsigned short {
  kJ2kNotJpeg2000 = 1,        // neither a code stream nor a JP2 file
  kJ2kNoStream = 2,           // OpenJPEG's input stream could not be made
  kJ2kUndecodable = 3,        // corrupt, truncated or not decodable
  kJ2kTooManyComponents = 4,  // more than 64 components
  kJ2kColourConversion = 5,   // a colour space that cannot become sRGB
  kJ2kFrameMismatch = 6,      // the code stream's image is not the data set's frame
  kJ2kTooManyTiles = 7,       // a tiling no frame encoder writes
  kJ2kPrecisionMismatch = 8,  // its sample precision does not fit Bits Allocated
  kJ2kNoFrames = 9,           // no fragment holds a frame
  kJ2kBadAttributes = 10,     // the data set's image attributes cannot describe a frame
  kJ2kTooLarge = 11,          // the decoded frames would exceed the viewer's limit
};

// The condition for a code (status error, text naming the reason).
OFCondition Jpeg2000Condition(Jpeg2000Failure code);
// The condition for a result code of vx::Jpeg2k::Decode.
OFCondition Jpeg2000ConditionFromResult(std::int32_t result);

// What the code stream says of its first component (ITU-T T.800 A.5.1, the Ssiz byte right
// after Csiz); for a JP2 file, of its contiguous code stream box.
struct Jpeg2000Sampling {
  std::uint32_t precision = 0;  // 1 to 38; 0 when no SIZ marker could be read
  bool isSigned = false;
  std::uint32_t components = 0;
  std::uint32_t width = 0;   // Xsiz - XOsiz
  std::uint32_t height = 0;  // Ysiz - YOsiz
};
Jpeg2000Sampling ReadJpeg2000Sampling(const std::uint8_t* data, std::size_t length);

// True when the bytes start a code stream (SOC, SIZ) or a JP2 file (its signature box).
bool StartsJpeg2000(const std::uint8_t* data, std::size_t length);

// One frame's decoder. The frame loop tells it the frame before each decode.
class DJDecompressJPEG2000 : public DJDecoder {
 public:
  struct Frame {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t samplesPerPixel = 0;
    std::uint32_t bitsAllocated = 0;  // 8 or 16
  };

  void SetFrame(const Frame& frame) { frame_ = frame; }

  OFCondition init() override { return EC_Normal; }
  // Decodes one code stream into the frame buffer: rows top to bottom, samples by pixel in
  // component order, little-endian 16-bit values when Bits Allocated is 16 (narrower samples are
  // widened, with their sign when the code stream says signed). Writes nothing on failure.
  OFCondition decode(Uint8* compressedFrameBuffer, Uint32 compressedFrameBufferSize,
                     Uint8* uncompressedFrameBuffer, Uint32 uncompressedFrameBufferSize,
                     OFBool isSigned) override;
  Uint16 bytesPerSample() const override { return frame_.bitsAllocated > 8 ? 2 : 1; }
  // Unknown: the frame loop sets the photometric interpretation itself.
  EP_Interpretation getDecompressedColorModel() const override { return EPI_Unknown; }

 private:
  Frame frame_;
};

class DJDecoderJpeg2000 : public DJCodecDecoder {
 public:
  E_TransferSyntax supportedTransferSyntax() const override { return EXS_JPEG2000; }
  OFBool isLosslessProcess() const override { return OFFalse; }

  // The frame loop: every frame of the pixel sequence into the uncompressed pixel data, then the
  // data set's attributes made to match (photometric interpretation after the code stream's
  // colour transform, planar configuration 0, number of frames).
  OFCondition decode(const DcmRepresentationParameter* fromRepParam, DcmPixelSequence* pixSeq,
                     DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter* cp,
                     const DcmStack& objStack, OFBool& removeOldRep) const override;
  // One frame, for DCMTK's partial access (DicomImage and getUncompressedFrame).
  OFCondition decodeFrame(const DcmRepresentationParameter* fromParam, DcmPixelSequence* fromPixSeq,
                          const DcmCodecParameter* cp, DcmItem* dataset, Uint32 frameNo,
                          Uint32& startFragment, void* buffer, Uint32 bufSize,
                          OFString& decompressedColorModel) const override;
  OFCondition determineDecompressedColorModel(const DcmRepresentationParameter* fromParam,
                                              DcmPixelSequence* fromPixSeq,
                                              const DcmCodecParameter* cp, DcmItem* dataset,
                                              OFString& decompressedColorModel) const override;

 private:
  DJDecoder* createDecoderInstance(const DcmRepresentationParameter*, const DJCodecParameter*,
                                   Uint8, OFBool) const override {
    return new DJDecompressJPEG2000();
  }
};

// The same decoder for JPEG 2000 lossless only (1.2.840.10008.1.2.4.90): its code streams are
// those of the other syntax, reversibly coded.
class DJDecoderJpeg2000Lossless : public DJDecoderJpeg2000 {
 public:
  E_TransferSyntax supportedTransferSyntax() const override { return EXS_JPEG2000LosslessOnly; }
  OFBool isLosslessProcess() const override { return OFTrue; }
};

}  // namespace vx::lite

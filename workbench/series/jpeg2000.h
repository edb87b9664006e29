// Decoding of one JPEG 2000 frame (transfer syntaxes 1.2.840.10008.1.2.4.90
// and .91) into the pixel layout the series keeps.
//
// The code stream is read through OpenJPEG's stream callbacks straight from
// the caller's bytes; nothing is copied or owned. OpenJPEG keeps no global
// state, so decodes need no set-up or clean-up around them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// Result codes of Jpeg2k::Decode. Every negative code means "frame without
// pixels" to the caller; the output is left untouched.
enum Jpeg2kResult : std::int32_t {
  kJpeg2kDecoded = 0,
  kJpeg2kOtherFormat = -1,             // a picture format other than JPEG 2000 (BMP, JPEG, MIF)
  kJpeg2kNoStream = -2,                // the decoder's input stream cannot be created
  kJpeg2kUnrecognised = -3,            // neither a JPEG 2000 code stream nor a JP2 file
  kJpeg2kDecodeFailed = -4,            // corrupt, truncated or undecodable data
  kJpeg2kTooManyComponents = -5,       // more than 64 components
  kJpeg2kColourConversionFailed = -7,  // a colour space that cannot be turned into sRGB
  kJpeg2kSizeMismatch = -9,            // the image disagrees with the frame or the output's bytes
  kJpeg2kTooManyTiles = -10,           // a tiling no frame encoder writes (see Decode)
};

// What the frame's attributes say the decoded image is: Columns, Rows and Samples per Pixel, and
// whether its three components are full-range YCbCr (Photometric Interpretation YBR_FULL: stored
// without the code stream's colour transform), which the decode brings to RGB.
struct Jpeg2kFrame {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::uint32_t samplesPerPixel = 0;
  bool ybrFull = false;
};

// True when the bytes begin a JPEG 2000 code stream (its start marker followed by the size
// marker) or a JP2 file (its signature box).
bool StartsJpeg2000(const std::uint8_t* data, std::size_t length);

// One decode; callers make one on the stack per frame.
class Jpeg2k {
 public:
  Jpeg2k() = default;
  virtual ~Jpeg2k() = default;

  // Decodes `length` bytes of a JPEG 2000 code stream (or JP2 file) into
  // `output`, which holds `outputSize` bytes. Rows are written top to
  // bottom, in this layout:
  //  - exactly 3 components of equal size and precision: 3 bytes per pixel,
  //    red, green, blue (component order, as an uncompressed frame keeps
  //    them; 8-bit colour is first brought to sRGB, and YCbCr that the
  //    frame says is YBR_FULL to RGB; above 8 bits each sample is shifted
  //    down to 8 bits);
  //  - otherwise the first component only: precision 9 ... 16 as 16-bit
  //    little-endian samples, anything else as the low byte of the sample.
  // The decoded image must need exactly `outputSize` bytes in that layout,
  // else kJpeg2kSizeMismatch. Returns kJpeg2kDecoded or a negative code.
  //
  // The code stream's own description of the image (its SIZ marker) is read
  // and checked before OpenJPEG sees a byte, since OpenJPEG allocates for
  // whatever a header claims while reading it: a missing or malformed one
  // gives kJpeg2kDecodeFailed, more than 64 components
  // kJpeg2kTooManyComponents, a component with more pixels than the output
  // has bytes kJpeg2kSizeMismatch, and kJpeg2kTooManyTiles a tiling of
  // more than 65535 tiles, or of more than 4096 tile-components whose
  // tiles average under 64 x 64 pixels (encoders write one tile per frame
  // or a few large ones).
  std::int32_t Decode(const std::uint8_t* data, std::size_t length, std::uint8_t* output,
                      std::size_t outputSize);
  // The same, with the frame the stream must describe: an image of another
  // size (Xsiz - XOsiz by Ysiz - YOsiz) or another number of components (a
  // JP2 palette's output components, when the file has one) gives
  // kJpeg2kSizeMismatch before OpenJPEG is asked to read it.
  std::int32_t Decode(const std::uint8_t* data, std::size_t length, const Jpeg2kFrame& frame,
                      std::uint8_t* output, std::size_t outputSize);
  // The checks Decode makes before decoding, alone: kJpeg2kDecoded when a
  // decode into outputSize bytes may be tried, else the code Decode would
  // give. Lets a caller refuse a stream before it allocates the output.
  static std::int32_t Check(const std::uint8_t* data, std::size_t length, const Jpeg2kFrame& frame,
                            std::size_t outputSize);
};

}  // namespace vx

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
    kJpeg2kSizeMismatch = -9,            // the image does not need exactly the output's bytes
};

// One decode; callers make one on the stack per frame.
class Jpeg2k {
public:
    Jpeg2k() = default;
    virtual ~Jpeg2k() = default;

    // Decodes `length` bytes of a JPEG 2000 code stream (or JP2 file) into
    // `output`, which holds `outputSize` bytes. Rows are written top to
    // bottom, in this layout:
    //  - exactly 3 components of equal size and precision: 3 bytes per pixel,
    //    blue, green, red (8-bit colour is first brought to sRGB; above 8
    //    bits each sample is shifted down to 8 bits);
    //  - otherwise the first component only: precision 9 ... 16 as 16-bit
    //    little-endian samples, anything else as the low byte of the sample.
    // The decoded image must need exactly `outputSize` bytes in that layout,
    // else kJpeg2kSizeMismatch. Returns kJpeg2kDecoded or a negative code.
    std::int32_t Decode(const std::uint8_t* data, std::size_t length, std::uint8_t* output,
                        std::size_t outputSize);
};

}  // namespace vx

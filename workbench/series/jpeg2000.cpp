#include "workbench/series/jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

namespace {

constexpr std::uint32_t kMaxComponents = 64;
// OpenJPEG spends about 10 KB on each tile and 1 KB on each tile-component
// while reading the header, before any pixel: a tiling is held to what frame
// encoders write (see Decode in the header).
constexpr std::uint64_t kMaxTiles = 65535;  // tile indices are 16-bit, 65534 the largest
constexpr std::uint64_t kFreeTileComponents = 4096;
constexpr std::uint64_t kMinAverageTilePixels = 64 * 64;

std::uint32_t Be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
std::uint64_t Be64(const std::uint8_t* p) { return std::uint64_t{Be32(p)} << 32 | Be32(p + 4); }

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// The image as a code stream's SIZ marker describes it (ITU-T T.800, A.5.1).
struct CodeStreamImage {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // XOsiz, YOsiz, Xsiz, Ysiz
  std::uint32_t tileX0 = 0, tileY0 = 0, tileWidth = 0, tileHeight = 0;
  std::uint32_t components = 0;
  std::uint64_t maxComponentPixels = 0;  // of the largest component after its sub-sampling

  std::uint64_t Width() const { return x1 - x0; }
  std::uint64_t Height() const { return y1 - y0; }
  std::uint64_t Tiles() const {
    return CeilDiv(std::uint64_t{x1} - tileX0, tileWidth) *
           CeilDiv(std::uint64_t{y1} - tileY0, tileHeight);
  }
};

// Reads the SIZ marker that must follow SOC at the start of a code stream.
// False when it is missing, cut short, or any field breaks the standard's
// ranges (which OpenJPEG would refuse too, only later).
bool ReadCodeStreamImage(const std::uint8_t* p, std::size_t n, CodeStreamImage& image) {
  if (n < 6 || Be16(p) != 0xFF4F || Be16(p + 2) != 0xFF51) return false;
  const std::uint32_t lsiz = Be16(p + 4);
  if (lsiz < 41 || n - 4 < lsiz) return false;
  const std::uint8_t* f = p + 6;  // Rsiz
  image.x1 = Be32(f + 2);
  image.y1 = Be32(f + 6);
  image.x0 = Be32(f + 10);
  image.y0 = Be32(f + 14);
  image.tileWidth = Be32(f + 18);
  image.tileHeight = Be32(f + 22);
  image.tileX0 = Be32(f + 26);
  image.tileY0 = Be32(f + 30);
  image.components = Be16(f + 34);
  if (image.x1 <= image.x0 || image.y1 <= image.y0 || image.tileWidth == 0 ||
      image.tileHeight == 0 || image.tileX0 > image.x0 || image.tileY0 > image.y0 ||
      std::uint64_t{image.tileX0} + image.tileWidth <= image.x0 ||
      std::uint64_t{image.tileY0} + image.tileHeight <= image.y0 || image.components == 0 ||
      image.components > 16384 || lsiz != 38 + 3 * image.components)
    return false;
  image.maxComponentPixels = 0;
  for (std::uint32_t i = 0; i < image.components; ++i) {
    const std::uint8_t* c = f + 36 + 3 * i;  // Ssiz, XRsiz, YRsiz
    if ((c[0] & 0x7F) > 37 || c[1] == 0 || c[2] == 0) return false;
    const std::uint64_t w = CeilDiv(image.x1, c[1]) - CeilDiv(image.x0, c[1]);
    const std::uint64_t h = CeilDiv(image.y1, c[2]) - CeilDiv(image.y0, c[2]);
    image.maxComponentPixels = std::max(image.maxComponentPixels, w * h);
  }
  return true;
}

// A box of a JP2 file: its type and contents.
struct Box {
  std::uint32_t type = 0;
  const std::uint8_t* contents = nullptr;
  std::size_t length = 0;
};

// The box at the start of p; false when its length runs outside p.
bool ReadBox(const std::uint8_t* p, std::size_t n, Box& box, std::size_t& boxLength) {
  if (n < 8) return false;
  std::uint64_t length = Be32(p);
  std::size_t header = 8;
  if (length == 1) {
    if (n < 16) return false;
    length = Be64(p + 8);
    header = 16;
  } else if (length == 0) {
    length = n;  // the last box runs to the end of the file
  }
  if (length < header || length > n) return false;
  box.type = Be32(p + 4);
  box.contents = p + header;
  box.length = static_cast<std::size_t>(length) - header;
  boxLength = static_cast<std::size_t>(length);
  return true;
}

constexpr std::uint32_t BoxType(const char (&name)[5]) {
  return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
         std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint8_t(name[3]);
}

// The code stream of a JP2 file (its jp2c box) and the component count of its
// palette, which replaces the code stream's own after decoding (0: none).
bool FindJp2CodeStream(const std::uint8_t* p, std::size_t n, const std::uint8_t*& stream,
                       std::size_t& streamLength, std::uint32_t& paletteComponents) {
  paletteComponents = 0;
  Box box;
  for (std::size_t at = 0, used = 0; at < n && ReadBox(p + at, n - at, box, used); at += used) {
    if (box.type == BoxType("jp2h")) {
      Box inner;
      for (std::size_t in = 0, innerUsed = 0;
           in < box.length && ReadBox(box.contents + in, box.length - in, inner, innerUsed);
           in += innerUsed) {
        // pclr: NE (2 bytes), NPC (1 byte), ...
        if (inner.type == BoxType("pclr") && inner.length >= 3)
          paletteComponents = inner.contents[2];
      }
    } else if (box.type == BoxType("jp2c")) {
      stream = box.contents;
      streamLength = box.length;
      return true;
    }
  }
  return false;
}

// Judges the code stream's own description before OpenJPEG reads it; 0 when
// it may go on to OpenJPEG.
std::int32_t CheckCodeStream(const std::uint8_t* data, std::size_t length, OPJ_CODEC_FORMAT format,
                             const Jpeg2kFrame* frame, std::size_t outputSize) {
  const std::uint8_t* stream = data;
  std::size_t streamLength = length;
  std::uint32_t paletteComponents = 0;
  if (format == OPJ_CODEC_JP2 &&
      !FindJp2CodeStream(data, length, stream, streamLength, paletteComponents))
    return kJpeg2kDecodeFailed;
  CodeStreamImage image;
  if (!ReadCodeStreamImage(stream, streamLength, image)) return kJpeg2kDecodeFailed;
  if (image.components > kMaxComponents) return kJpeg2kTooManyComponents;
  if (frame != nullptr) {
    const std::uint32_t components = paletteComponents != 0 ? paletteComponents : image.components;
    if (image.Width() != frame->columns || image.Height() != frame->rows ||
        components != frame->samplesPerPixel)
      return kJpeg2kSizeMismatch;
  }
  const std::uint64_t tiles = image.Tiles();
  if (tiles > kMaxTiles) return kJpeg2kTooManyTiles;
  if (tiles * image.components > kFreeTileComponents &&
      image.Width() * image.Height() < tiles * kMinAverageTilePixels)
    return kJpeg2kTooManyTiles;
  // Every layout takes at least one byte per pixel of the first component,
  // and no sensible frame has a component larger than that.
  if (image.maxComponentPixels > outputSize) return kJpeg2kSizeMismatch;
  return 0;
}

// Read-only view of the caller's bytes; owns nothing.
struct MemoryStream {
  const std::uint8_t* start;
  std::size_t length;
  std::size_t position;
};

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (s->position >= s->length) return static_cast<OPJ_SIZE_T>(-1);  // OpenJPEG's end of stream
  std::size_t n = std::min<std::size_t>(count, s->length - s->position);
  std::memcpy(buffer, s->start + s->position, n);
  s->position += n;
  return n;
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  // A skip past either end is a broken stream, not a short read.
  if (count < 0 ? static_cast<std::size_t>(-count) > s->position
                : static_cast<std::size_t>(count) > s->length - s->position)
    return -1;
  s->position = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(s->position) + count);
  return count;
}

OPJ_BOOL StreamSeek(OPJ_OFF_T offset, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (offset < 0 || static_cast<std::uint64_t>(offset) > s->length) return OPJ_FALSE;
  s->position = static_cast<std::size_t>(offset);
  return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

// The signature box that opens every JP2 file.
constexpr char kJp2Signature[] = "\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A";

bool StartsWith(const std::uint8_t* data, std::size_t length, const char* magic, std::size_t n) {
  return length >= n && std::memcmp(data, magic, n) == 0;
}

// Releases whatever a decode created, on every way out.
struct DecodeObjects {
  opj_stream_t* stream = nullptr;
  opj_codec_t* codec = nullptr;
  opj_image_t* image = nullptr;
  ~DecodeObjects() {
    if (image) opj_image_destroy(image);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
  }
};

bool SameShape(const opj_image_comp_t& a, const opj_image_comp_t& b) {
  return a.w == b.w && a.h == b.h && a.prec == b.prec;
}

OPJ_INT32 ClampSample(double v, std::int32_t top) {
  return static_cast<OPJ_INT32>(std::clamp<long>(std::lround(v), 0, top));
}

// Full-range YCbCr (a JP2 colour box's sYCC, or a frame stored as YBR_FULL) to RGB in place, for
// full-resolution chroma.
bool SyccToSrgb(opj_image_t* image) {
  opj_image_comp_t* c = image->comps;
  if (!SameShape(c[0], c[1]) || !SameShape(c[0], c[2]) || c[0].dx != c[1].dx ||
      c[0].dx != c[2].dx || c[0].dy != c[1].dy || c[0].dy != c[2].dy)
    return false;
  const std::int32_t prec = static_cast<std::int32_t>(c[0].prec);
  if (prec < 1 || prec > 16) return false;
  const std::int32_t top = (1 << prec) - 1;
  const std::int32_t mid = 1 << (prec - 1);
  const std::size_t n = static_cast<std::size_t>(c[0].w) * c[0].h;
  OPJ_INT32* y = c[0].data;
  OPJ_INT32* cb = c[1].data;
  OPJ_INT32* cr = c[2].data;
  for (std::size_t i = 0; i < n; ++i) {
    double yy = y[i];
    double b = cb[i] - mid;
    double r = cr[i] - mid;
    y[i] = ClampSample(yy + 1.402 * r, top);
    cb[i] = ClampSample(yy - 0.344136 * b - 0.714136 * r, top);
    cr[i] = ClampSample(yy + 1.772 * b, top);
  }
  image->color_space = OPJ_CLRSPC_SRGB;
  return true;
}

// Decode with the frame to agree with, when the caller knows it.
// 0 with the format set for a code stream or a JP2 file, else the code for what it is.
std::int32_t DetectFormat(const std::uint8_t* data, std::size_t length, OPJ_CODEC_FORMAT& format) {
  if (StartsWith(data, length, "\xFF\x4F", 2)) {
    format = OPJ_CODEC_J2K;
  } else if (StartsWith(data, length, kJp2Signature, sizeof kJp2Signature - 1)) {
    format = OPJ_CODEC_JP2;
  } else if (StartsWith(data, length, "BM", 2) || StartsWith(data, length, "\xFF\xD8", 2) ||
             StartsWith(data, length, "MIF\n", 4)) {
    return kJpeg2kOtherFormat;
  } else {
    return kJpeg2kUnrecognised;
  }
  return 0;
}

std::int32_t DecodeStream(const std::uint8_t* data, std::size_t length, const Jpeg2kFrame* frame,
                          std::uint8_t* output, std::size_t outputSize) {
  if (data == nullptr) length = 0;
  if (output == nullptr) outputSize = 0;

  OPJ_CODEC_FORMAT format;
  if (const std::int32_t other = DetectFormat(data, length, format)) return other;
  if (const std::int32_t refused = CheckCodeStream(data, length, format, frame, outputSize))
    return refused;

  DecodeObjects o;
  MemoryStream memory{data, length, 0};
  o.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  if (!o.stream) return kJpeg2kNoStream;
  opj_stream_set_user_data(o.stream, &memory, nullptr);
  opj_stream_set_user_data_length(o.stream, length);
  opj_stream_set_read_function(o.stream, StreamRead);
  opj_stream_set_skip_function(o.stream, StreamSkip);
  opj_stream_set_seek_function(o.stream, StreamSeek);

  o.codec = opj_create_decompress(format);
  if (!o.codec) return kJpeg2kDecodeFailed;
  opj_set_info_handler(o.codec, Quiet, nullptr);
  opj_set_warning_handler(o.codec, Quiet, nullptr);
  opj_set_error_handler(o.codec, Quiet, nullptr);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(o.codec, &parameters)) return kJpeg2kDecodeFailed;
  // A cut-off code stream must fail rather than come out partly grey.
  if (!opj_decoder_set_strict_mode(o.codec, OPJ_TRUE)) return kJpeg2kDecodeFailed;

  if (!opj_read_header(o.stream, o.codec, &o.image) || !o.image) return kJpeg2kDecodeFailed;
  if (o.image->numcomps == 0 || o.image->numcomps > kMaxComponents) return kJpeg2kTooManyComponents;
  // OpenJPEG's own reading of the header is held to the same bound before it
  // allocates the pixels, should it ever see the image otherwise.
  for (std::uint32_t i = 0; i < o.image->numcomps; ++i) {
    const opj_image_comp_t& c = o.image->comps[i];
    if (c.dx == 0 || c.dy == 0 || o.image->x1 < o.image->x0 || o.image->y1 < o.image->y0)
      return kJpeg2kDecodeFailed;
    auto span = [](std::uint64_t from, std::uint64_t to, std::uint64_t step) {
      return (to + step - 1) / step - (from + step - 1) / step;
    };
    std::uint64_t w = span(o.image->x0, o.image->x1, c.dx);
    std::uint64_t h = span(o.image->y0, o.image->y1, c.dy);
    if (w * h > outputSize) return kJpeg2kSizeMismatch;
  }

  if (!opj_decode(o.codec, o.stream, o.image) || !opj_end_decompress(o.codec, o.stream))
    return kJpeg2kDecodeFailed;

  opj_image_t* image = o.image;
  if (image->numcomps == 0 || image->numcomps > kMaxComponents) return kJpeg2kTooManyComponents;
  for (std::uint32_t i = 0; i < image->numcomps; ++i)
    if (!image->comps[i].data) return kJpeg2kDecodeFailed;

  const opj_image_comp_t& first = image->comps[0];
  const std::uint32_t width = first.w;
  const std::uint32_t height = first.h;
  const std::uint32_t precision = first.prec;

  if (frame != nullptr && frame->ybrFull && image->numcomps == 3) {
    // The samples are YCbCr whatever the code stream's own colour space says.
    if (!SyccToSrgb(image)) return kJpeg2kColourConversionFailed;
  } else if (image->numcomps >= 3 && precision <= 8) {
    switch (image->color_space) {
      case OPJ_CLRSPC_SYCC:
        if (!SyccToSrgb(image)) return kJpeg2kColourConversionFailed;
        break;
      case OPJ_CLRSPC_EYCC:
      case OPJ_CLRSPC_CMYK: return kJpeg2kColourConversionFailed;
      default:
        // sRGB already, or a bare code stream, which carries RGB.
        break;
    }
  }

  const bool colour = image->numcomps == 3 && SameShape(first, image->comps[1]) &&
                      SameShape(first, image->comps[2]);
  const std::uint64_t bytesPerPixel = colour ? 3 : (precision >= 9 && precision <= 16) ? 2 : 1;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels * bytesPerPixel != outputSize) return kJpeg2kSizeMismatch;

  if (colour) {
    const int shift = precision > 8 ? static_cast<int>(precision) - 8 : 0;
    const OPJ_INT32* r = image->comps[0].data;
    const OPJ_INT32* g = image->comps[1].data;
    const OPJ_INT32* b = image->comps[2].data;
    // Component order, as uncompressed colour frames keep their samples.
    for (std::uint64_t i = 0; i < pixels; ++i) {
      output[3 * i] = static_cast<std::uint8_t>(r[i] >> shift);
      output[3 * i + 1] = static_cast<std::uint8_t>(g[i] >> shift);
      output[3 * i + 2] = static_cast<std::uint8_t>(b[i] >> shift);
    }
  } else if (bytesPerPixel == 2) {
    const OPJ_INT32* v = first.data;
    for (std::uint64_t i = 0; i < pixels; ++i) {
      auto u = static_cast<std::uint32_t>(v[i]);
      output[2 * i] = static_cast<std::uint8_t>(u);
      output[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
  } else {
    const OPJ_INT32* v = first.data;
    for (std::uint64_t i = 0; i < pixels; ++i) output[i] = static_cast<std::uint8_t>(v[i]);
  }
  return kJpeg2kDecoded;
}

}  // namespace

bool StartsJpeg2000(const std::uint8_t* data, std::size_t length) {
  return data != nullptr && (StartsWith(data, length, "\xFF\x4F\xFF\x51", 4) ||
                             StartsWith(data, length, kJp2Signature, sizeof kJp2Signature - 1));
}

std::int32_t Jpeg2k::Decode(const std::uint8_t* data, std::size_t length, std::uint8_t* output,
                            std::size_t outputSize) {
  return DecodeStream(data, length, nullptr, output, outputSize);
}

std::int32_t Jpeg2k::Decode(const std::uint8_t* data, std::size_t length, const Jpeg2kFrame& frame,
                            std::uint8_t* output, std::size_t outputSize) {
  return DecodeStream(data, length, &frame, output, outputSize);
}

std::int32_t Jpeg2k::Check(const std::uint8_t* data, std::size_t length, const Jpeg2kFrame& frame,
                           std::size_t outputSize) {
  if (data == nullptr) length = 0;
  OPJ_CODEC_FORMAT format;
  if (const std::int32_t other = DetectFormat(data, length, format)) return other;
  if (const std::int32_t refused = CheckCodeStream(data, length, format, &frame, outputSize))
    return refused;
  return kJpeg2kDecoded;
}

}  // namespace vx

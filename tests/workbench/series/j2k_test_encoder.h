// JPEG 2000 code streams made with OpenJPEG's own encoder, for tests of the decoder and of the
// series that carry such frames.
#pragma once

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vx::test {

using Bytes = std::vector<std::uint8_t>;

// A picture to encode: one sample plane per component, rows top to bottom.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t precision = 8;
  bool isSigned = false;
  std::vector<std::vector<std::int32_t>> planes;
  OPJ_COLOR_SPACE colourSpace = OPJ_CLRSPC_UNSPECIFIED;
};

struct OutStream {
  Bytes bytes;
  std::size_t position = 0;
};

inline OPJ_SIZE_T WriteOut(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<OutStream*>(user);
  if (s->bytes.size() < s->position + count) s->bytes.resize(s->position + count);
  std::memcpy(s->bytes.data() + s->position, buffer, count);
  s->position += count;
  return count;
}

inline OPJ_OFF_T SkipOut(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<OutStream*>(user);
  s->position += static_cast<std::size_t>(count);
  if (s->bytes.size() < s->position) s->bytes.resize(s->position);
  return count;
}

inline OPJ_BOOL SeekOut(OPJ_OFF_T offset, void* user) {
  auto* s = static_cast<OutStream*>(user);
  s->position = static_cast<std::size_t>(offset);
  if (s->bytes.size() < s->position) s->bytes.resize(s->position);
  return OPJ_TRUE;
}

inline void Quiet(const char*, void*) {}

// Lossless encode with OpenJPEG's own encoder, as a bare code stream or a JP2 file.
inline Bytes Encode(const Picture& p, OPJ_CODEC_FORMAT format = OPJ_CODEC_J2K) {
  std::vector<opj_image_cmptparm_t> params(p.planes.size());
  for (auto& c : params) {
    std::memset(&c, 0, sizeof c);
    c.dx = c.dy = 1;
    c.w = p.width;
    c.h = p.height;
    c.prec = p.precision;
    c.sgnd = p.isSigned ? 1 : 0;
  }
  opj_image_t* image =
      opj_image_create(static_cast<OPJ_UINT32>(params.size()), params.data(), p.colourSpace);
  image->x1 = p.width;
  image->y1 = p.height;
  for (std::size_t i = 0; i < p.planes.size(); ++i)
    std::copy(p.planes[i].begin(), p.planes[i].end(), image->comps[i].data);

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.numresolution = 1;  // pictures of one row allow no more
  opj_codec_t* codec = opj_create_compress(format);
  opj_set_info_handler(codec, Quiet, nullptr);
  opj_set_warning_handler(codec, Quiet, nullptr);
  opj_set_error_handler(codec, Quiet, nullptr);
  EXPECT_TRUE(opj_setup_encoder(codec, &parameters, image));

  OutStream out;
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  opj_stream_set_user_data(stream, &out, nullptr);
  opj_stream_set_write_function(stream, WriteOut);
  opj_stream_set_skip_function(stream, SkipOut);
  opj_stream_set_seek_function(stream, SeekOut);
  bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
            opj_end_compress(codec, stream);
  EXPECT_TRUE(ok);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return out.bytes;
}

}  // namespace vx::test

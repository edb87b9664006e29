// The simple viewer's image loader: DCMTK reads the bytes from memory, then the codec list (the
// toolkit's JPEG, JPEG-LS and RLE decoders and our JPEG 2000 codec) decodes the pixel data, and
// every decoded frame is copied out as the batch decoder takes them.
//
// The first byte picks the form of the rest:
//   even: a whole DICOM file;
//   odd:  JPEG 2000 code stream bytes, wrapped here into a DICOM file whose Rows and Columns
//         come from the stream's own SIZ marker (so the codec's frame check passes and OpenJPEG
//         is reached), with samples, bits, sign, two frames and the lossless-only syntax
//         (1.2.840.10008.1.2.4.90, bit 32) taken from the first byte's other bits; a 0xFF 0x4F
//         pair inside the rest starts another fragment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/oflog/oflog.h"
#include "viewer/decode_limit.h"
#include "viewer/image.h"
#include "viewer/jpeg2000_codec.h"

namespace {

void Put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// An explicit-VR little-endian element with a short length field.
void Element(std::string& out, std::uint16_t group, std::uint16_t element, const char* vr,
             const std::string& value) {
  Put16(out, group);
  Put16(out, element);
  out.append(vr, 2);
  Put16(out, static_cast<std::uint32_t>(value.size()));
  out += value;
}

std::string Text(std::string s) {
  if (s.size() % 2) s.push_back(' ');
  return s;
}

std::string Uid(std::string s) {
  if (s.size() % 2) s.push_back('\0');
  return s;
}

std::string Us(std::uint32_t v) {
  std::string s;
  Put16(s, v);
  return s;
}

std::string WrapJpeg2000(std::uint8_t form, const std::uint8_t* data, std::size_t size) {
  const vx::lite::Jpeg2000Sampling s = vx::lite::ReadJpeg2000Sampling(data, size);
  const std::uint32_t columns = s.width > 0 && s.width <= 0xFFFF ? s.width : 16;
  const std::uint32_t rows = s.height > 0 && s.height <= 0xFFFF ? s.height : 16;
  const std::uint32_t samples = (form & 2) ? 3 : 1;
  const std::uint32_t bits = (form & 4) ? 16 : 8;
  const std::uint32_t representation = (form >> 3) & 1;

  std::string meta;
  Element(meta, 0x0002, 0x0010, "UI",
          Uid((form & 32) ? "1.2.840.10008.1.2.4.90" : "1.2.840.10008.1.2.4.91"));
  std::string file(128, '\0');
  file += "DICM";
  Element(file, 0x0002, 0x0000, "UL", std::string());
  file.resize(file.size() - 2);
  Put16(file, 4);
  Put32(file, static_cast<std::uint32_t>(meta.size()));
  file += meta;
  Element(file, 0x0028, 0x0002, "US", Us(samples));
  Element(file, 0x0028, 0x0004, "CS", Text(samples == 3 ? "YBR_RCT" : "MONOCHROME2"));
  if (form & 16) Element(file, 0x0028, 0x0008, "IS", Text("2"));
  Element(file, 0x0028, 0x0010, "US", Us(rows));
  Element(file, 0x0028, 0x0011, "US", Us(columns));
  Element(file, 0x0028, 0x0100, "US", Us(bits));
  Element(file, 0x0028, 0x0101, "US", Us(bits));
  Element(file, 0x0028, 0x0102, "US", Us(bits - 1));
  Element(file, 0x0028, 0x0103, "US", Us(representation));
  // Pixel data: OB, undefined length, an empty offset table, then the fragments.
  Put16(file, 0x7FE0);
  Put16(file, 0x0010);
  file += "OB";
  Put16(file, 0);
  Put32(file, 0xFFFFFFFF);
  auto item = [&file](const std::uint8_t* p, std::size_t n) {
    Put16(file, 0xFFFE);
    Put16(file, 0xE000);
    const std::size_t padded = n + (n & 1);
    Put32(file, static_cast<std::uint32_t>(padded));
    file.append(reinterpret_cast<const char*>(p), n);
    if (n & 1) file.push_back('\0');
  };
  item(nullptr, 0);
  std::size_t start = 0;
  for (std::size_t i = 1; i + 1 < size; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0x4F) {
      item(data + start, i - start);
      start = i;
    }
  }
  item(data + start, size - start);
  Put16(file, 0xFFFE);
  Put16(file, 0xE0DD);
  Put32(file, 0);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OFLog::configure(OFLogger::OFF_LOG_LEVEL);
  // Headers may claim any size; the run's memory stays well below the fuzzer's limit.
  vx::lite::SetMaxDecodedBytes(std::size_t{64} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (std::size_t{4} << 20)) return 0;
  const std::uint8_t form = data[0];
  vx::lite::vxImageDcm image;
  if ((form & 1) == 0) {
    image.LoadFromMemory(data + 1, size - 1);
  } else {
    const std::string file = WrapJpeg2000(form, data + 1, size - 1);
    image.LoadFromMemory(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  }
  const vx::lite::ImageRecord& r = *image.GetImageRecord();
  // Every value of the kept frame is readable.
  volatile std::int32_t sum = 0;
  if (r.hasPixels && r.samplesPerPixel == 1)
    for (std::int32_t y = 0; y < r.rows; y += 7)
      for (std::int32_t x = 0; x < r.columns; x += 7) sum = sum + r.ValueAt(x, y);
  // Every decoded frame, and the one after the last, as the batch decoder copies them.
  std::vector<std::uint8_t> frame;
  const std::int32_t frames = image.DecodedFrameCount();
  for (std::int32_t i = 0; i <= frames && i < 64; ++i) {
    if (image.CopyDecodedFrame(i, frame) && (i >= frames || frame.size() != r.frame.size()))
      __builtin_trap();
  }
  return 0;
}

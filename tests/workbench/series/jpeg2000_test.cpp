#include "workbench/series/jpeg2000.h"

#include "tests/workbench/series/j2k_test_encoder.h"

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using vx::test::Bytes;
using vx::test::Encode;
using vx::test::Picture;

Picture Grey(std::uint32_t width, std::uint32_t height, std::uint32_t precision, bool isSigned,
             std::vector<std::int32_t> samples) {
  return Picture{width, height, precision, isSigned, {std::move(samples)}};
}

// Output buffer with guard bytes on both sides, so a write outside it shows.
class Target {
 public:
  explicit Target(std::size_t size) : storage_(size + 2 * kGuard, kFill) {}
  std::uint8_t* data() { return storage_.data() + kGuard; }
  std::size_t size() const { return storage_.size() - 2 * kGuard; }
  Bytes Contents() const { return Bytes(storage_.begin() + kGuard, storage_.end() - kGuard); }
  bool GuardsIntact() const {
    return std::all_of(storage_.begin(), storage_.begin() + kGuard, IsFill) &&
           std::all_of(storage_.end() - kGuard, storage_.end(), IsFill);
  }
  bool Untouched() const { return std::all_of(storage_.begin(), storage_.end(), IsFill); }

 private:
  static constexpr std::size_t kGuard = 64;
  static constexpr std::uint8_t kFill = 0xA5;
  static bool IsFill(std::uint8_t b) { return b == kFill; }
  Bytes storage_;
};

std::int32_t DecodeInto(const Bytes& stream, Target& target) {
  vx::Jpeg2k decoder;
  return decoder.Decode(stream.data(), stream.size(), target.data(), target.size());
}

Bytes Le16(std::initializer_list<std::uint16_t> values) {
  Bytes out;
  for (std::uint16_t v : values) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

// A picture with enough detail that its code stream has real tile data to cut.
Picture Noise16(std::uint32_t side) {
  std::vector<std::int32_t> samples(side * side);
  std::uint32_t s = 12345;
  for (auto& v : samples) {
    s = s * 214013 + 2531011;
    v = static_cast<std::int32_t>((s >> 16) & 0xFFFF);
  }
  return Grey(side, side, 16, false, samples);
}

TEST(Jpeg2k, SixteenBitRowsComeOutTopToBottom) {
  // Two columns, rows A, B, C from the top.
  Bytes stream = Encode(Grey(2, 3, 16, false, {0x0A01, 0x0A02, 0x0B01, 0x0B02, 0x0C01, 0x0C02}));
  Target target(2 * 3 * 2);
  ASSERT_EQ(DecodeInto(stream, target), vx::kJpeg2kDecoded);
  EXPECT_EQ(target.Contents(), Le16({0x0A01, 0x0A02, 0x0B01, 0x0B02, 0x0C01, 0x0C02}));
  EXPECT_TRUE(target.GuardsIntact());
}

TEST(Jpeg2k, GreyLayoutsByPrecisionAndSign) {
  struct Case {
    const char* name;
    std::uint32_t precision;
    bool isSigned;
    std::vector<std::int32_t> samples;  // 2 x 2
    Bytes expected;
  };
  const Case cases[] = {
      {"8-bit unsigned", 8, false, {0, 1, 128, 255}, {0, 1, 128, 255}},
      {"8-bit signed", 8, true, {-128, -1, 0, 127}, {0x80, 0xFF, 0x00, 0x7F}},
      {"12-bit unsigned", 12, false, {0, 1, 2048, 4095}, Le16({0, 1, 2048, 4095})},
      {"12-bit signed", 12, true, {-2048, -1, 0, 2047}, Le16({0xF800, 0xFFFF, 0, 2047})},
      {"16-bit unsigned",
       16,
       false,
       {0, 0x1234, 0x8000, 0xFFFF},
       Le16({0, 0x1234, 0x8000, 0xFFFF})},
      {"16-bit signed", 16, true, {-32768, -2, 0, 32767}, Le16({0x8000, 0xFFFE, 0, 0x7FFF})},
      {"4-bit", 4, false, {0, 5, 10, 15}, {0, 5, 10, 15}},
      {"20-bit keeps the low byte", 20, false, {0x12345, 0xFFFFF, 0x100, 7}, {0x45, 0xFF, 0x00, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = Encode(Grey(2, 2, c.precision, c.isSigned, c.samples));
    Target target(c.expected.size());
    ASSERT_EQ(DecodeInto(stream, target), vx::kJpeg2kDecoded);
    EXPECT_EQ(target.Contents(), c.expected);
    EXPECT_TRUE(target.GuardsIntact());
  }
}

// Colour keeps the component order, red, green, blue, as an uncompressed frame holds it.
TEST(Jpeg2k, EightBitColourComesOutRedGreenBlue) {
  Picture p{2, 2, 8, false, {{255, 0, 10, 40}, {0, 255, 20, 50}, {0, 0, 30, 60}}};
  Target target(2 * 2 * 3);
  ASSERT_EQ(DecodeInto(Encode(p), target), vx::kJpeg2kDecoded);
  EXPECT_EQ(target.Contents(), (Bytes{255, 0, 0, 0, 255, 0, 10, 20, 30, 40, 50, 60}));
}

TEST(Jpeg2k, TwelveBitColourIsShiftedToEightBits) {
  Picture p{2, 1, 12, false, {{0xFFF, 0x123}, {0x800, 0x456}, {0x00F, 0x789}}};
  Target target(2 * 3);
  ASSERT_EQ(DecodeInto(Encode(p), target), vx::kJpeg2kDecoded);
  EXPECT_EQ(target.Contents(), (Bytes{0xFF, 0x80, 0x00, 0x12, 0x45, 0x78}));
}

TEST(Jpeg2k, SyccColourIsConvertedToSrgb) {
  // Grey and the pure primaries of sYCC, in a JP2 file whose colour box says sYCC.
  Picture p{4,
            1,
            8,
            false,
            {{128, 76, 150, 29}, {128, 85, 44, 255}, {128, 255, 21, 107}},
            OPJ_CLRSPC_SYCC};
  Target target(4 * 3);
  ASSERT_EQ(DecodeInto(Encode(p, OPJ_CODEC_JP2), target), vx::kJpeg2kDecoded);
  Bytes out = target.Contents();
  const int expected[4][3] = {{128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};  // r, g, b
  for (int px = 0; px < 4; ++px)
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(out[px * 3 + ch], expected[px][ch], 2) << "pixel " << px << " channel " << ch;
}

// OpenJPEG's encoder only writes sRGB, grey and sYCC into the colour box, so
// other colour spaces are patched in: "colr", method 1, precedence, approximation,
// then the 32-bit enumerated colour space.
void SetJp2ColourSpace(Bytes& jp2, std::uint32_t enumerated) {
  const char tag[] = "colr";
  auto at = std::search(jp2.begin(), jp2.end(), tag, tag + 4);
  ASSERT_NE(at, jp2.end());
  auto value = at + 4 + 3;
  for (int i = 0; i < 4; ++i) value[i] = static_cast<std::uint8_t>(enumerated >> (24 - 8 * i));
}

TEST(Jpeg2k, ColourSpacesWithoutAnSrgbConversionFail) {
  std::vector<std::int32_t> plane{1, 2};
  struct Case {
    const char* name;
    std::uint32_t enumerated;
    int components;
  };
  for (const Case& c : {Case{"CMYK", 12, 4}, Case{"e-YCC", 24, 3}}) {
    SCOPED_TRACE(c.name);
    Picture p{2,
              1,
              8,
              false,
              std::vector<std::vector<std::int32_t>>(c.components, plane),
              OPJ_CLRSPC_SRGB};
    Bytes stream = Encode(p, OPJ_CODEC_JP2);
    SetJp2ColourSpace(stream, c.enumerated);
    Target target(2 * 3);
    EXPECT_EQ(DecodeInto(stream, target), vx::kJpeg2kColourConversionFailed);
    EXPECT_TRUE(target.Untouched());
  }
}

TEST(Jpeg2k, OtherComponentCountsGiveTheFirstComponent) {
  struct Case {
    const char* name;
    std::uint32_t precision;
    std::vector<std::vector<std::int32_t>> planes;
    Bytes expected;
  };
  const Case cases[] = {
      {"grey plus alpha", 8, {{1, 2}, {200, 201}}, {1, 2}},
      {"four components", 8, {{3, 4}, {5, 6}, {7, 8}, {9, 10}}, {3, 4}},
      {"grey plus alpha, 16-bit", 16, {{0x1234, 0xABCD}, {0, 0}}, Le16({0x1234, 0xABCD})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p{2, 1, c.precision, false, c.planes};
    Target target(c.expected.size());
    ASSERT_EQ(DecodeInto(Encode(p), target), vx::kJpeg2kDecoded);
    EXPECT_EQ(target.Contents(), c.expected);
  }
}

TEST(Jpeg2k, Jp2FileDecodesLikeItsCodeStream) {
  Bytes stream = Encode(Grey(2, 3, 12, false, {1, 2, 3, 4, 5, 4095}), OPJ_CODEC_JP2);
  Target target(2 * 3 * 2);
  ASSERT_EQ(DecodeInto(stream, target), vx::kJpeg2kDecoded);
  EXPECT_EQ(target.Contents(), Le16({1, 2, 3, 4, 5, 4095}));
}

TEST(Jpeg2k, SizeDisagreeingWithTheOutputFailsWithoutWriting) {
  Bytes grey16 = Encode(Grey(4, 3, 16, false, std::vector<std::int32_t>(12, 7)));  // 24 bytes
  Bytes rgb8 = Encode(Picture{4,
                              3,
                              8,
                              false,
                              {std::vector<std::int32_t>(12, 1), std::vector<std::int32_t>(12, 2),
                               std::vector<std::int32_t>(12, 3)}});  // 36 bytes
  struct Case {
    const char* name;
    const Bytes* stream;
    std::size_t outputSize;
  };
  const Case cases[] = {
      {"16-bit into a buffer one byte short", &grey16, 23},
      {"16-bit into a buffer sized for 8 bits", &grey16, 12},
      {"16-bit into a larger buffer", &grey16, 25},
      {"16-bit into a buffer sized for 32 bits", &grey16, 48},
      {"16-bit into an empty buffer", &grey16, 0},
      {"colour into a grey 16-bit buffer", &rgb8, 24},
      {"colour into a 16-bit colour buffer", &rgb8, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target target(c.outputSize);
    EXPECT_EQ(DecodeInto(*c.stream, target), vx::kJpeg2kSizeMismatch);
    EXPECT_TRUE(target.Untouched());
  }
}

TEST(Jpeg2k, HeaderClaimingAHugeImageIsRefusedBeforeDecoding) {
  Bytes stream = Encode(Grey(2, 2, 8, false, {1, 2, 3, 4}));
  // SIZ follows SOC: FF4F FF51 Lsiz(2) Rsiz(2) Xsiz(4) Ysiz(4) ...
  ASSERT_GE(stream.size(), 16u);
  for (int i : {8, 12}) {  // Xsiz and Ysiz to 60000
    stream[i] = 0;
    stream[i + 1] = 0;
    stream[i + 2] = 0xEA;
    stream[i + 3] = 0x60;
  }
  Target target(4);
  EXPECT_LT(DecodeInto(stream, target), 0);
  EXPECT_TRUE(target.Untouched());
}

void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}

// What a hand-written code stream claims: the image, its tiling and its
// number of 8-bit components.
struct Claim {
  std::uint32_t width, height, tileWidth, tileHeight, components;
};

// A code stream written by hand, as a hostile or careless encoder could write
// it. With tiles, it is valid: one layer, no wavelet levels and one empty
// packet per tile-component, so every sample decodes as 128. Without, it
// stops after the main header, which is all OpenJPEG reads before it
// allocates for every tile.
Bytes HandWritten(const Claim& c, bool withTiles = true) {
  Bytes b;
  Put16(b, 0xFF4F);  // SOC
  Put16(b, 0xFF51);  // SIZ
  Put16(b, 38 + 3 * c.components);
  Put16(b, 0);  // Rsiz
  for (std::uint32_t v : {c.width, c.height, 0u, 0u, c.tileWidth, c.tileHeight, 0u, 0u})
    Put32(b, v);
  Put16(b, c.components);
  for (std::uint32_t i = 0; i < c.components; ++i)
    b.insert(b.end(), {7, 1, 1});  // 8-bit, no sub-sampling
  Put16(b, 0xFF52);  // COD: LRCP, one layer, no colour transform, no levels, 64 x 64 blocks, 5/3
  Put16(b, 12);
  b.insert(b.end(), {0, 0, 0, 1, 0, 0, 4, 4, 0, 1});
  Put16(b, 0xFF5C);  // QCD: no quantisation, two guard bits, one band
  Put16(b, 4);
  b.insert(b.end(), {0x40, 8 << 3});
  if (withTiles) {
    const std::uint32_t tiles = ((c.width + c.tileWidth - 1) / c.tileWidth) *
                                ((c.height + c.tileHeight - 1) / c.tileHeight);
    for (std::uint32_t t = 0; t < tiles; ++t) {
      Put16(b, 0xFF90);  // SOT
      Put16(b, 10);
      Put16(b, t);
      Put32(b, 12 + 2 + c.components);  // Psot: SOT, SOD, one byte per packet
      b.insert(b.end(), {0, 1});
      Put16(b, 0xFF93);                    // SOD
      b.insert(b.end(), c.components, 0);  // empty packets
    }
  }
  Put16(b, 0xFFD9);  // EOC
  return b;
}

std::int32_t DecodeFrame(const Bytes& stream, const vx::Jpeg2kFrame& frame, Target& target) {
  vx::Jpeg2k decoder;
  return decoder.Decode(stream.data(), stream.size(), frame, target.data(), target.size());
}

TEST(Jpeg2k, FramesOfOneTileOrSaneTilingsDecode) {
  struct Case {
    const char* name;
    Claim claim;
  };
  const Case cases[] = {
      {"one tile", {255, 255, 255, 255, 1}},
      {"tiles larger than the image", {100, 60, 1024, 1024, 1}},
      {"sixteen tiles with partial ones at the edges", {250, 250, 64, 64, 1}},
      {"4096 one-pixel tiles", {64, 64, 1, 1, 1}},
      {"colour in 1024 tiles of 64 x 64", {2048, 2048, 64, 64, 3}},
      {"colour in 1376 tiles of 64 x 64, past 4096 tile-components", {2752, 2048, 64, 64, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Claim& k = c.claim;
    const std::size_t bytes = std::size_t{k.width} * k.height * (k.components == 3 ? 3 : 1);
    Target target(bytes);
    ASSERT_EQ(DecodeFrame(HandWritten(k), {k.width, k.height, k.components}, target),
              vx::kJpeg2kDecoded);
    const Bytes out = target.Contents();
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t v) { return v == 128; }));
    EXPECT_TRUE(target.GuardsIntact());
  }
}

// OpenJPEG allocates for every tile and component a header claims while it
// reads the header: these streams of a few hundred bytes held it for tens of
// seconds and gigabytes. They must be refused before it sees them.
TEST(Jpeg2k, HostileTilingsAreRefusedBeforeOpenJpegReadsThem) {
  struct Case {
    const char* name;
    Claim claim;
    bool withTiles;
  };
  const Case cases[] = {
      {"255 x 255 in one-pixel tiles, 64 components", {255, 255, 1, 1, 64}, false},
      {"255 x 255 in one-pixel tiles", {255, 255, 1, 1, 1}, false},
      {"65 x 64 in one-pixel tiles", {65, 64, 1, 1, 1}, true},
      {"2048 x 2048 in tiles of 16 x 16", {2048, 2048, 16, 16, 1}, false},
      {"more tiles than tile indices", {65536, 1, 1, 1, 1}, false},
      {"more tiles than tile indices, each of 64 x 64", {65536 * 64, 64, 64, 64, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Claim& k = c.claim;
    const Bytes stream = HandWritten(k, c.withTiles);
    // The frame agrees with the stream; only the tiling is at fault. The
    // widest frame gets a short output, as the tiling is judged first.
    Target target(std::min<std::size_t>(std::size_t{k.width} * k.height, 1 << 20));
    EXPECT_EQ(DecodeFrame(stream, {k.width, k.height, k.components}, target),
              vx::kJpeg2kTooManyTiles);
    EXPECT_EQ(DecodeInto(stream, target), vx::kJpeg2kTooManyTiles);
    EXPECT_TRUE(target.Untouched());
  }
}

TEST(Jpeg2k, StreamsDisagreeingWithTheFrameAreRefused) {
  const Bytes huge = HandWritten({30000, 30000, 30000, 30000, 1});  // valid, 30000 x 30000
  const Bytes manyComponents = HandWritten({255, 255, 1, 1, 64}, false);
  const Bytes grey16 = Encode(Grey(4, 3, 16, false, std::vector<std::int32_t>(12, 7)));
  const Bytes rgb8 =
      Encode(Picture{4,
                     3,
                     8,
                     false,
                     {std::vector<std::int32_t>(12, 1), std::vector<std::int32_t>(12, 2),
                      std::vector<std::int32_t>(12, 3)}});
  struct Case {
    const char* name;
    const Bytes* stream;
    vx::Jpeg2kFrame frame;
    std::size_t outputSize;
  };
  const Case cases[] = {
      {"30000 x 30000 for a 255 x 255 frame", &huge, {255, 255, 1}, 255 * 255},
      {"64 components for a grey frame", &manyComponents, {255, 255, 1}, 255 * 255},
      {"4 x 3 for a 3 x 4 frame of as many bytes", &grey16, {3, 4, 1}, 24},
      {"4 x 3 for a 4 x 4 frame", &grey16, {4, 4, 1}, 32},
      {"grey for a colour frame", &grey16, {4, 3, 3}, 24},
      {"colour for a grey frame", &rgb8, {4, 3, 1}, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target target(c.outputSize);
    EXPECT_EQ(DecodeFrame(*c.stream, c.frame, target), vx::kJpeg2kSizeMismatch);
    EXPECT_TRUE(target.Untouched());
  }
  // Without the frame, the output alone still keeps the huge image out.
  Target target(255 * 255);
  EXPECT_EQ(DecodeInto(huge, target), vx::kJpeg2kSizeMismatch);
  EXPECT_TRUE(target.Untouched());

  Target grey(24);
  ASSERT_EQ(DecodeFrame(grey16, {4, 3, 1}, grey), vx::kJpeg2kDecoded);
  EXPECT_EQ(grey.Contents(), Le16({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
  Target colour(36);
  EXPECT_EQ(DecodeFrame(rgb8, {4, 3, 3}, colour), vx::kJpeg2kDecoded);
}

// A box of a JP2 file: length, type, contents.
Bytes Box(const char* type, const Bytes& contents) {
  Bytes b;
  Put32(b, static_cast<std::uint32_t>(8 + contents.size()));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), contents.begin(), contents.end());
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(Jp2, FrameIsCheckedAgainstTheCodeStreamInsideAndItsPalette) {
  // Two pixels of palette indices 0 and 1; the palette makes them red and blue.
  const Bytes indices = Encode(Grey(2, 1, 8, false, {0, 1}));
  Bytes ihdr;
  Put32(ihdr, 1);                          // height
  Put32(ihdr, 2);                          // width
  Put16(ihdr, 1);                          // components
  ihdr.insert(ihdr.end(), {7, 7, 0, 0});   // 8 bits, wavelet, colour space known, no IPR
  const Bytes colr{1, 0, 0, 0, 0, 0, 16};  // enumerated sRGB
  Bytes pclr;
  Put16(pclr, 2);                         // entries
  pclr.insert(pclr.end(), {3, 7, 7, 7});  // three 8-bit columns
  pclr.insert(pclr.end(), {255, 0, 0, 0, 0, 255});
  const Bytes cmap{0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2};  // component 0 through columns 0, 1, 2
  const Bytes signature = Box("jP  ", {0x0D, 0x0A, 0x87, 0x0A});
  const Bytes ftyp = Box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
  const Bytes plain =
      Join({signature, ftyp, Box("jp2h", Join({Box("ihdr", ihdr), Box("colr", colr)})),
            Box("jp2c", indices)});
  const Bytes palette =
      Join({signature, ftyp,
            Box("jp2h",
                Join({Box("ihdr", ihdr), Box("colr", colr), Box("pclr", pclr), Box("cmap", cmap)})),
            Box("jp2c", indices)});

  Target colour(2 * 3);
  ASSERT_EQ(DecodeFrame(palette, {2, 1, 3}, colour), vx::kJpeg2kDecoded);
  EXPECT_EQ(colour.Contents(), (Bytes{255, 0, 0, 0, 0, 255}));  // red, green, blue
  Target grey(2);
  ASSERT_EQ(DecodeFrame(plain, {2, 1, 1}, grey), vx::kJpeg2kDecoded);
  EXPECT_EQ(grey.Contents(), (Bytes{0, 1}));

  struct Case {
    const char* name;
    Bytes file;
    vx::Jpeg2kFrame frame;
  };
  Bytes noCodeStream = plain;
  noCodeStream.resize(plain.size() - indices.size() - 8);
  Bytes boxPastTheEnd = plain;
  boxPastTheEnd[plain.size() - indices.size() - 5] += 1;  // jp2c one byte longer than the file
  const Case cases[] = {
      {"palette for a grey frame", palette, {2, 1, 1}},
      {"no palette for a colour frame", plain, {2, 1, 3}},
      {"another size", plain, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target target(c.frame.samplesPerPixel * 2);
    EXPECT_EQ(DecodeFrame(c.file, c.frame, target), vx::kJpeg2kSizeMismatch);
    EXPECT_TRUE(target.Untouched());
  }
  for (const Bytes* broken : {&noCodeStream, &boxPastTheEnd}) {
    Target target(2);
    EXPECT_EQ(DecodeFrame(*broken, {2, 1, 1}, target), vx::kJpeg2kDecodeFailed);
    EXPECT_TRUE(target.Untouched());
  }
}

TEST(Jpeg2k, MalformedSizMarkersFailBeforeDecoding) {
  const Bytes good = HandWritten({8, 8, 8, 8, 1});
  Target check(64);
  ASSERT_EQ(DecodeInto(good, check), vx::kJpeg2kDecoded);
  // Offsets into SIZ: Lsiz 4, Xsiz 8, Ysiz 12, XOsiz 16, YOsiz 20, XTsiz 24,
  // YTsiz 28, XTOsiz 32, YTOsiz 36, Csiz 40, Ssiz 42, XRsiz 43, YRsiz 44.
  struct Case {
    const char* name;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"Lsiz disagreeing with Csiz", 4, {0, 42}},
      {"Lsiz past the end", 4, {0xFF, 0xFF}},
      {"image offset at its end", 16, {0, 0, 0, 8}},
      {"zero tile width", 24, {0, 0, 0, 0}},
      {"tile offset beyond the image offset", 32, {0, 0, 0, 1}},
      {"no components", 40, {0, 0}},
      {"precision of 39 bits", 42, {38}},
      {"zero sub-sampling", 43, {0}},
      {"zero vertical sub-sampling", 44, {0}},
      // XOsiz 4, YOsiz 0, XTsiz 4: the first tile column ends where the image begins.
      {"a tile grid missing the image", 16, {0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
    Target target(64);
    EXPECT_EQ(DecodeInto(bad, target), vx::kJpeg2kDecodeFailed);
    EXPECT_TRUE(target.Untouched());
  }
  Target target(64);
  Bytes cut(good.begin(), good.begin() + 30);
  EXPECT_EQ(DecodeInto(cut, target), vx::kJpeg2kDecodeFailed);
  EXPECT_TRUE(target.Untouched());
}

TEST(Jpeg2k, TruncatedCodeStreamFailsWithoutWriting) {
  Bytes whole = Encode(Noise16(32));
  Target check(32 * 32 * 2);
  ASSERT_EQ(DecodeInto(whole, check), vx::kJpeg2kDecoded);

  // Every cut that loses coded data fails; only the end-of-code-stream
  // marker itself may be missing.
  for (std::size_t cut = 0; cut + 2 < whole.size(); cut += 1 + cut / 16) {
    SCOPED_TRACE(cut);
    Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    Target target(32 * 32 * 2);
    EXPECT_LT(DecodeInto(part, target), 0);
    EXPECT_TRUE(target.Untouched());
  }
}

TEST(Jpeg2k, CorruptCodeStreamNeverWritesOutside) {
  const Bytes whole = Encode(Noise16(16));
  // Damage the headers and the coded data byte by byte; whatever comes out,
  // the output stays within its bounds and a failure leaves it untouched.
  for (std::size_t at = 2; at < whole.size(); at += 1 + at / 32) {
    for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x5A}}) {
      Bytes damaged = whole;
      damaged[at] = value;
      Target target(16 * 16 * 2);
      std::int32_t result = DecodeInto(damaged, target);
      EXPECT_TRUE(target.GuardsIntact()) << "byte " << at;
      if (result < 0) {
        EXPECT_TRUE(target.Untouched()) << "byte " << at;
      }
    }
  }
}

TEST(Jpeg2k, BrokenMarkersFail) {
  Bytes stream = Encode(Grey(2, 2, 8, false, {1, 2, 3, 4}));
  Bytes noSiz = stream;
  noSiz[3] = 0x52;  // SOC followed by COD instead of SIZ
  Bytes zeroWidth = stream;
  std::fill(zeroWidth.begin() + 8, zeroWidth.begin() + 12, std::uint8_t{0});
  for (const Bytes* b : {&noSiz, &zeroWidth}) {
    Target target(4);
    EXPECT_EQ(DecodeInto(*b, target), vx::kJpeg2kDecodeFailed);
    EXPECT_TRUE(target.Untouched());
  }
}

TEST(Jpeg2k, DataOfOtherFormats) {
  struct Case {
    const char* name;
    Bytes data;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"empty", {}, vx::kJpeg2kUnrecognised},
      {"one byte of a code stream", {0xFF}, vx::kJpeg2kUnrecognised},
      {"zeros", Bytes(64, 0), vx::kJpeg2kUnrecognised},
      {"text", {'h', 'e', 'l', 'l', 'o'}, vx::kJpeg2kUnrecognised},
      {"BMP picture", {'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0}, vx::kJpeg2kOtherFormat},
      {"JPEG picture", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, vx::kJpeg2kOtherFormat},
      {"bare start of code stream", {0xFF, 0x4F}, vx::kJpeg2kDecodeFailed},
      {"JP2 signature alone",
       {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A},
       vx::kJpeg2kDecodeFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Target target(16);
    vx::Jpeg2k decoder;
    EXPECT_EQ(decoder.Decode(c.data.empty() ? nullptr : c.data.data(), c.data.size(), target.data(),
                             target.size()),
              c.expected);
    EXPECT_TRUE(target.Untouched());
  }
}

}  // namespace

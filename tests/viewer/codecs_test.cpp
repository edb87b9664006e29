// The viewer's decoding of every compressed syntax against the reference tools, its JPEG 2000
// codec on its own (precision, layouts, failures), and the codec list's registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/fixtures.h"
#include "viewer/codec_registration.h"
#include "viewer/decode_limit.h"
#include "viewer/image.h"
#include "viewer/jpeg2000_codec.h"

namespace vx::lite {
namespace {

using test::Codec;

// gtest builds a fresh fixture for each test, so file names such as n.dcm or native.dcm can recur
// from one test to the next without meeting in the same directory object.
class CodecsTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a missing directory shows up
  // once here and not as a string of file errors.
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }
  std::string Path(const std::string& name) const { return dir_ / name; }

  vx::test::TempDir dir_{"vx_lite_codecs_"};
};

// A 64 x 64 signed CT slice of the demo study, compressed by each tool: the viewer's frame equals
// what the tool's own decoder gives, byte for byte.
TEST_F(CodecsTest, EveryCompressedSyntaxDecodesToTheReferenceToolsPixels) {
  ASSERT_TRUE(test::MakeDemoStudy(Path("demo"), 64, 6));
  const std::string native = Path("demo/CT/IM0003.dcm");
  for (const Codec codec : test::kAllCodecs) {
    SCOPED_TRACE(test::CodecName(codec));
    const std::string compressed = Path(std::string(test::CodecName(codec)) + ".dcm");
    // The source is the native file on each pass, so loss in one codec cannot carry over into the
    // next comparison.
    ASSERT_TRUE(test::Compress(codec, native, compressed));
    const std::vector<std::uint8_t> reference =
        test::ReferenceFrame(codec, compressed, dir_.Path());
    // Stops here if the reference tool gave nothing, since the frame comparison below would then
    // have no pixels to compare with.
    ASSERT_FALSE(reference.empty());

    vxImageDcm image;
    ASSERT_EQ(image.Load(compressed), kLoadOk);
    const ImageRecord& r = *image.GetImageRecord();
    // Checked apart from the load result: Load also returns kLoadOk when the attributes were read
    // but the pixels could not be decoded, and LastError then holds the reason.
    ASSERT_TRUE(r.hasPixels) << image.LastError();
    EXPECT_TRUE(r.frameComplete);
    EXPECT_EQ(r.columns, 64);
    EXPECT_EQ(r.rows, 64);
    EXPECT_EQ(r.frame, reference);
    if (codec == Codec::kJpegBaseline) {
      // Baseline JPEG carries 8-bit unsigned values: one byte per pixel.
      EXPECT_EQ(r.valueKind, kValueU8);
      EXPECT_EQ(r.frame.size(), 64u * 64u);
    } else {
      EXPECT_EQ(r.valueKind, kValueS16);
      // Lossless syntaxes give back the stored values themselves.
      EXPECT_EQ(r.frame, test::NativeFrame(native));
    }
    // The image is still alive at this point, so the registration has to end with the load itself
    // and not with the image object.
    EXPECT_FALSE(DJDecoderRegistration::IsRegistered()) << "the load cleans up its codecs";
  }
}

// Colour: RGB data by plane (Planar Configuration 1) and by pixel, compressed and not; each shows
// the same 0x00RRGGBB words.
TEST_F(CodecsTest, ColourImagesHonourPlanarConfigurationInEverySyntax) {
  // 16 x 16 gives 256 pixels, so p runs once through 0 to 255 and no two pixels share a red value;
  // a misplaced sample cannot hide behind an equal neighbour.
  constexpr int kSize = 16;
  // byPlane is sized up front because the loop writes it out of order, one sample into each of the
  // three planes per pixel, while byPixel simply grows.
  std::vector<std::uint8_t> byPixel, byPlane(kSize * kSize * 3);
  for (int p = 0; p < kSize * kSize; ++p) {
    // Blue wraps modulo 256: p = 37 gives 259, stored as 3. Pixel 1 becomes 1, 254, 7.
    const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(255 - p),
                                 static_cast<std::uint8_t>(p * 7)};
    for (int c = 0; c < 3; ++c) {
      byPixel.push_back(rgb[c]);
      // Pixel 1 lands at offsets 1, 257 and 513 here, but at 3, 4 and 5 in byPixel.
      byPlane[c * kSize * kSize + p] = rgb[c];
    }
  }
  test::TestImage fixture;
  fixture.rows = fixture.columns = kSize;
  fixture.samples = 3;
  fixture.bitsAllocated = 8;
  fixture.pixelRepresentation = 0;
  fixture.photometric = "RGB";
  fixture.pixels = byPixel;
  ASSERT_TRUE(test::WriteDicom(Path("by_pixel.dcm"), fixture));
  // The same fixture is reused; the sample order and its attribute have to change together, or the
  // file would describe its own data wrongly.
  fixture.planarConfiguration = 1;
  fixture.pixels = byPlane;
  ASSERT_TRUE(test::WriteDicom(Path("by_plane.dcm"), fixture));

  // Copies the display bytes into 32-bit words with memcpy, which needs no particular alignment of
  // the byte buffer. The word count comes from a division by four, so the buffer length must be a
  // multiple of four.
  auto words = [](const ImageRecord& r) {
    std::vector<std::uint32_t> out(r.pixels.size() / 4);
    std::memcpy(out.data(), r.pixels.data(), r.pixels.size());
    return out;
  };
  vxImageDcm reference;
  ASSERT_EQ(reference.Load(Path("by_pixel.dcm")), kLoadOk);
  const std::vector<std::uint32_t> expected = words(*reference.GetImageRecord());
  // Has to hold before expected[1] is read below.
  ASSERT_EQ(expected.size(), std::size_t{kSize * kSize});
  // Pixel 1 has red 1, green 254 and blue 7, hence 0x01, 0xFE, 0x07 from the high byte down. A
  // literal anchors the reference, which the later comparisons rely on.
  EXPECT_EQ(expected[1], 0x01FE07u);

  vxImageDcm planar;
  ASSERT_EQ(planar.Load(Path("by_plane.dcm")), kLoadOk);
  EXPECT_EQ(planar.GetImageRecord()->planarConfiguration, 1);
  EXPECT_EQ(words(*planar.GetImageRecord()), expected) << "samples taken by plane";
  // The two buffers differ on purpose: pixels holds the words to show, already interleaved, while
  // frame holds the decoded samples as the data set orders them.
  EXPECT_EQ(planar.GetImageRecord()->frame, test::NativeFrame(Path("by_plane.dcm")))
      << "the frame keeps the data set's own sample order";

  // Baseline JPEG is left out because it is lossy, and its words could not be expected to equal
  // those of the uncompressed file.
  for (const Codec codec : {Codec::kJpegLossless, Codec::kJpegLs, Codec::kRle, Codec::kJpeg2000}) {
    for (const char* source : {"by_pixel.dcm", "by_plane.dcm"}) {
      SCOPED_TRACE(std::string(test::CodecName(codec)) + " " + source);
      const std::string compressed = Path(std::string("c_") + test::CodecName(codec) + source);
      ASSERT_TRUE(test::Compress(codec, Path(source), compressed));
      vxImageDcm image;
      ASSERT_EQ(image.Load(compressed), kLoadOk);
      ASSERT_TRUE(image.GetImageRecord()->hasPixels) << image.LastError();
      // The expected words come from the uncompressed by-pixel file for both sources, so the
      // planar variant must end up interleaved the same way.
      EXPECT_EQ(words(*image.GetImageRecord()), expected);
      EXPECT_EQ(image.GetImageRecord()->frame,
                test::ReferenceFrame(codec, compressed, dir_.Path()));
    }
  }
}

// The registration is process-wide state shared with the loads in the other tests. The steps build
// on one another: register twice, nest a scope, clean up twice, then let a scope own the
// registration.
TEST_F(CodecsTest, RegisteringTwiceAndCleaningUpTwiceLeavesOneRegistrationThenNone) {
  // A registration left behind by an earlier test would make the rest meaningless, so the test
  // stops at once.
  ASSERT_FALSE(DJDecoderRegistration::IsRegistered());
  DJDecoderRegistration::registerCodecs();
  // A copy of the list, kept so that the pointers can be compared after the second call.
  const std::vector<const DcmCodec*> first = DJDecoderRegistration::Codecs();
  ASSERT_EQ(first.size(), 11u)
      << "six JPEG processes, JPEG 2000 in both syntaxes, two JPEG-LS, RLE";
  // Index 6 follows the six JPEG processes at 0 to 5. The order of the list is part of what is
  // tested, so inserting a codec ahead of these two moves the indices.
  EXPECT_NE(dynamic_cast<const DJDecoderJpeg2000*>(first[6]), nullptr);
  EXPECT_NE(dynamic_cast<const DJDecoderJpeg2000Lossless*>(first[7]), nullptr);
  DJDecoderRegistration::registerCodecs();
  EXPECT_EQ(DJDecoderRegistration::Codecs(), first) << "the second registration does nothing";
  {
    // A load inside a registration leaves it in place.
    const ScopedDecoders nested;
    EXPECT_TRUE(DJDecoderRegistration::IsRegistered());
  }
  // The nested scope has ended by now. Its destructor must leave a registration it did not make,
  // or a load would pull the codecs from under its caller.
  EXPECT_TRUE(DJDecoderRegistration::IsRegistered());
  // One cleanup is enough after two calls to registerCodecs: calls are not counted.
  DJDecoderRegistration::cleanup();
  EXPECT_FALSE(DJDecoderRegistration::IsRegistered());
  EXPECT_TRUE(DJDecoderRegistration::Codecs().empty());
  DJDecoderRegistration::cleanup();
  EXPECT_FALSE(DJDecoderRegistration::IsRegistered());
  {
    // With nothing registered beforehand the scope makes the registration itself, and so its end
    // removes it, as checked after the block.
    const ScopedDecoders scope;
    EXPECT_TRUE(DJDecoderRegistration::IsRegistered());
  }
  EXPECT_FALSE(DJDecoderRegistration::IsRegistered());
}

// ---- the JPEG 2000 codec ----------------------------------------------------------------------

struct J2kFixture {
  std::vector<std::uint8_t> samples;  // planar, little-endian
  // The precision in bits also fixes the width in samples: one byte up to 8 bits, two bytes above
  // that.
  int width, height, components, bits;
  bool isSigned;
};

// Builds a repeatable pattern, all of component 0 first, then component 1 and so on. For 12 signed
// bits the range is -2048 to 2047: i = 100 gives -2048 + 3700 = 1652, and i = 111 wraps, 4107 %
// 4096 = 11, to -2037. Meant for precisions up to 16 bits, since at most two bytes of a value are
// stored.
J2kFixture Ramp(int width, int height, int components, int bits, bool isSigned) {
  J2kFixture f{{}, width, height, components, bits, isSigned};
  const int bytes = bits > 8 ? 2 : 1;
  const int top = isSigned ? (1 << (bits - 1)) - 1 : (1 << bits) - 1;
  const int bottom = isSigned ? -(1 << (bits - 1)) : 0;
  for (int c = 0; c < components; ++c)
    for (int i = 0; i < width * height; ++i) {
      // The remainder is taken over the number of representable values, 256 for 8 bits, so the
      // result stays between bottom and top. The term c * 1001 shifts the components against each
      // other: with 8 unsigned bits, component 1 starts at 1001 % 256 = 233, which exposes swapped
      // components.
      const int v = std::clamp(bottom + (i * 37 + c * 1001) % (top - bottom + 1), bottom, top);
      // Low byte first. Negative values are sign-extended to the full two bytes: -2048 is stored
      // as 0x00, 0xF8, matching what a signed 16-bit pixel holds.
      for (int b = 0; b < bytes; ++b) f.samples.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    }
  return f;
}

// The sample precision comes from the first component's Ssiz, 42 bytes after SOC; the byte at
// 48, which the toolkit's marker walk reads, is the third component's Ssiz or a byte of the next
// marker segment and says nothing about the first component.
TEST_F(CodecsTest, PrecisionIsReadFromTheFirstComponentsSsiz) {
  struct Case {
    int components, bits;
    bool isSigned;
  };
  // Covers one, two and three components, because the component count decides what sits at byte
  // 48: each component takes three bytes from offset 42, so the third starts at 48.
  for (const Case c : {Case{1, 16, false}, Case{1, 12, true}, Case{1, 8, false}, Case{3, 8, false},
                       Case{2, 10, false}}) {
    SCOPED_TRACE(std::to_string(c.components) + " x " + std::to_string(c.bits));
    const J2kFixture f = Ramp(8, 8, c.components, c.bits, c.isSigned);
    const std::vector<std::uint8_t> stream = test::EncodeJpeg2000(
        f.samples, f.width, f.height, f.components, f.bits, f.isSigned, dir_.Path());
    // Guards the read of stream[48] below.
    ASSERT_GT(stream.size(), 49u);
    const Jpeg2000Sampling s = ReadJpeg2000Sampling(stream.data(), stream.size());
    EXPECT_EQ(s.precision, static_cast<std::uint32_t>(c.bits));
    EXPECT_EQ(s.isSigned, c.isSigned);
    EXPECT_EQ(s.components, static_cast<std::uint32_t>(c.components));
    EXPECT_EQ(s.width, 8u);
    EXPECT_EQ(s.height, 8u);
    // Left to single-component streams: with three equal 8-bit components, byte 48 is the third
    // one's Ssiz and gives 8 as well, so the inequality would fail. Here the byte is 12, which
    // would read as precision 13, and none of the cases uses that.
    if (c.components == 1) {
      // What the marker walk would have answered: not this stream's precision.
      EXPECT_NE((stream[48] & 0x7F) + 1, c.bits);
    }
  }
  // Precision 0 is the answer for input that cannot be read, so callers can test for it without a
  // separate error value.
  EXPECT_EQ(ReadJpeg2000Sampling(nullptr, 0).precision, 0u);
  // 64 bytes are long enough to contain a sampling header, so the refusal has to come from the
  // opening marker, a JPEG one, and not from the length.
  const std::uint8_t notJ2k[64] = {0xFF, 0xD8, 0xFF, 0xE0};
  EXPECT_EQ(ReadJpeg2000Sampling(notJ2k, sizeof notJ2k).precision, 0u);
}

// One-component streams of 16 and of 8 bits: byte 48 is the low byte of the next segment's
// length (COD's Lcod, 12), which as a precision would size an 8-bit frame with two bytes a
// pixel. Each decodes into the layout its own precision and Bits Allocated give, the first
// code-stream row at the start of the buffer.
TEST_F(CodecsTest, OneComponentStreamsDecodeWhateverByte48Says) {
  for (const int bits : {16, 8}) {
    SCOPED_TRACE(bits);
    // Width and height differ, so exchanged rows and columns would not go unnoticed.
    const J2kFixture f = Ramp(32, 24, 1, bits, false);
    const std::vector<std::uint8_t> stream =
        test::EncodeJpeg2000(f.samples, f.width, f.height, 1, bits, false, dir_.Path());
    // Fatal, because the next line reads byte 48.
    ASSERT_GT(stream.size(), 48u);
    EXPECT_EQ(stream[48], 12) << "Lcod of the COD segment after SIZ";
    test::TestImage fixture;
    fixture.columns = 32;
    fixture.rows = 24;
    fixture.bitsAllocated = bits;
    fixture.pixelRepresentation = 0;
    fixture.pixels = f.samples;
    ASSERT_TRUE(test::WriteDicom(Path("native.dcm"), fixture));
    ASSERT_TRUE(test::WrapJpeg2000(Path("native.dcm"), {stream}, Path("j2k.dcm")));
    vxImageDcm image;
    ASSERT_EQ(image.Load(Path("j2k.dcm")), kLoadOk);
    const ImageRecord& r = *image.GetImageRecord();
    ASSERT_TRUE(r.hasPixels) << image.LastError();
    EXPECT_EQ(r.frame, f.samples);
    EXPECT_EQ(r.valueKind, bits == 16 ? kValueU16 : kValueU8);
    // Index of the bottom right pixel, 767. Its ramp value is 767 * 37 = 28379, stored whole in 16
    // bits and as 28379 % 256 = 219 in 8 bits.
    const std::size_t last = 23 * 32 + 31;
    // ValueAt takes the column first, then the row. In 16 bits the sample is put together from
    // bytes 1534 and 1535, low byte first.
    EXPECT_EQ(r.ValueAt(31, 23),
              bits == 16 ? f.samples[2 * last] | f.samples[2 * last + 1] << 8 : f.samples[last]);
  }
}

// The same lossless code streams decode under either JPEG 2000 syntax: lossless only (.90) and
// lossless or lossy (.91), 8- and 16-bit grey, equal to the samples encoded.
TEST_F(CodecsTest, LosslessOnlyJpeg2000DecodesLikeTheOtherSyntax) {
  for (const int bits : {8, 16}) {
    const J2kFixture f = Ramp(24, 16, 1, bits, false);
    const std::vector<std::uint8_t> stream =
        test::EncodeJpeg2000(f.samples, f.width, f.height, 1, bits, false, dir_.Path());
    test::TestImage fixture;
    fixture.columns = 24;
    fixture.rows = 16;
    fixture.bitsAllocated = bits;
    fixture.pixelRepresentation = 0;
    fixture.pixels = f.samples;
    ASSERT_TRUE(test::WriteDicom(Path("native.dcm"), fixture));
    // The identical stream is wrapped twice, so a difference between the two results can come only
    // from the codec chosen by the transfer syntax.
    for (const E_TransferSyntax syntax : {EXS_JPEG2000LosslessOnly, EXS_JPEG2000}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + DcmXfer(syntax).getXferID());
      ASSERT_TRUE(test::WrapJpeg2000(Path("native.dcm"), {stream}, Path("j2k.dcm"), "", syntax));
      vxImageDcm image;
      ASSERT_EQ(image.Load(Path("j2k.dcm")), kLoadOk);
      ASSERT_TRUE(image.GetImageRecord()->hasPixels) << image.LastError();
      EXPECT_EQ(image.GetImageRecord()->frame, f.samples);
    }
  }
}

// The codec's own failures carry their own conditions, and the image keeps no pixels.
TEST_F(CodecsTest, JpegTwoThousandFailuresHaveTheirOwnConditions) {
  // One good 12-bit signed stream serves three of the cases; each of those changes either the
  // stream's length or the attributes around it.
  const J2kFixture mono = Ramp(16, 16, 1, 12, true);
  const std::vector<std::uint8_t> stream =
      test::EncodeJpeg2000(mono.samples, 16, 16, 1, 12, true, dir_.Path());
  ASSERT_FALSE(stream.empty());
  test::TestImage fixture;
  fixture.columns = fixture.rows = 16;
  // Zeros suffice: these native files supply the attributes for the wrapped ones, and the cases
  // are expected to end without pixels.
  fixture.pixels = std::vector<std::uint8_t>(16 * 16 * 2, 0);
  ASSERT_TRUE(test::WriteDicom(Path("native16.dcm"), fixture));
  fixture.bitsAllocated = 8;
  fixture.pixels = std::vector<std::uint8_t>(16 * 16, 0);
  ASSERT_TRUE(test::WriteDicom(Path("native8.dcm"), fixture));
  // Back to 16 bits before the width changes, so that the wide file differs from the stream in its
  // size alone.
  fixture.bitsAllocated = 16;
  fixture.columns = 20;
  fixture.pixels = std::vector<std::uint8_t>(20 * 16 * 2, 0);
  ASSERT_TRUE(test::WriteDicom(Path("native_wide.dcm"), fixture));

  // The first half still begins with the JPEG 2000 marker, so it is expected to fail in decoding
  // and not as something that isn't a code stream.
  std::vector<std::uint8_t> cut(stream.begin(), stream.begin() + stream.size() / 2);
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'};

  struct Case {
    const char* name;
    const char* native;
    std::vector<std::uint8_t> fragment;
    Jpeg2000Failure failure;
  };
  const Case cases[] = {
      {"not a code stream", "native16.dcm", jpeg, kJ2kNotJpeg2000},
      {"cut short", "native16.dcm", cut, kJ2kUndecodable},
      {"another image size", "native_wide.dcm", stream, kJ2kFrameMismatch},
      {"12 bits in 8-bit values", "native8.dcm", stream, kJ2kPrecisionMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(test::WrapJpeg2000(Path(c.native), {c.fragment}, Path("bad.dcm")));
    vxImageDcm image;
    EXPECT_EQ(image.Load(Path("bad.dcm")), kLoadOk) << "the attributes still load";
    EXPECT_FALSE(image.GetImageRecord()->hasPixels);
    // Compared with the condition's own text, so rewording a message does not break the test,
    // while reporting the wrong failure does.
    EXPECT_EQ(image.LastError(), Jpeg2000Condition(c.failure).text());
    // The width shown is the data set's, not the stream's: the wide file reports 20 although its
    // code stream is 16 columns wide.
    EXPECT_EQ(image.GetImageRecord()->columns,
              c.native == std::string("native_wide.dcm") ? 20 : 16);
  }
  // That wording belongs to a DCMTK condition about character sets; a broken code stream must not
  // be reported with it.
  EXPECT_NE(std::string(Jpeg2000Condition(kJ2kUndecodable).text()),
            "No character encoding library available");
}

// Checks how decoded components become a frame: sample width taken from Bits Allocated, sign
// carried into the wider type, and colour interleaved by pixel.
TEST_F(CodecsTest, JpegTwoThousandLayouts) {
  struct Case {
    const char* name;
    int components, bits, bitsAllocated;
    bool isSigned;
  };
  const Case cases[] = {
      {"8-bit monochrome in bytes", 1, 8, 8, false},
      {"8-bit signed widened to 16 bits", 1, 8, 16, true},
      {"12-bit signed in 16 bits", 1, 12, 16, true},
      {"8-bit RGB by pixel", 3, 8, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const J2kFixture f = Ramp(12, 10, c.components, c.bits, c.isSigned);
    // The option turns off the encoder's colour transform, so the components remain the plain R, G
    // and B that the data set declares.
    const std::vector<std::uint8_t> stream = test::EncodeJpeg2000(
        f.samples, 12, 10, c.components, c.bits, c.isSigned, dir_.Path(), {"-mct", "0"});
    ASSERT_FALSE(stream.empty());
    test::TestImage fixture;
    fixture.columns = 12;
    fixture.rows = 10;
    fixture.samples = c.components;
    fixture.bitsAllocated = c.bitsAllocated;
    fixture.bitsStored = c.bits;
    fixture.pixelRepresentation = c.isSigned ? 1 : 0;
    fixture.photometric = c.components == 3 ? "RGB" : "MONOCHROME2";
    // Zeros of the right length, 240 bytes for one 16-bit sample per pixel and 360 for RGB. A
    // frame equal to the ramp can therefore come only from the code stream.
    fixture.pixels = std::vector<std::uint8_t>(12 * 10 * c.components * c.bitsAllocated / 8, 0);
    ASSERT_TRUE(test::WriteDicom(Path("n.dcm"), fixture));
    ASSERT_TRUE(test::WrapJpeg2000(Path("n.dcm"), {stream}, Path("j.dcm")));
    vxImageDcm image;
    ASSERT_EQ(image.Load(Path("j.dcm")), kLoadOk);
    const ImageRecord& r = *image.GetImageRecord();
    ASSERT_TRUE(r.hasPixels) << image.LastError();
    // Expected: the samples by pixel, in Bits Allocated.
    const int inBytes = c.bits > 8 ? 2 : 1;
    const int outBytes = c.bitsAllocated / 8;
    std::vector<std::uint8_t> expected;
    for (int p = 0; p < 120; ++p)
      for (int k = 0; k < c.components; ++k) {
        // The source is planar with 120 samples per component: for RGB, pixel 5 of component 2 is
        // read at offset 245 and goes out at position 17.
        const std::uint8_t* s = &f.samples[(k * 120 + p) * inBytes];
        // The cast to 16 bits restores the sign: bytes 0x00, 0xF8 become -2048 and not 63488.
        int v = inBytes == 2 ? static_cast<std::int16_t>(s[0] | s[1] << 8) : s[0];
        // Needed when 8 signed bits widen to 16: 0x80 becomes -128 and is written as 0x80, 0xFF;
        // without the sign it would come out as 0x80, 0x00.
        if (inBytes == 1 && c.isSigned) v = static_cast<std::int8_t>(v);
        for (int b = 0; b < outBytes; ++b)
          expected.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
      }
    EXPECT_EQ(r.frame, expected);
  }
}

// A frame split over two fragments is joined; two frames in two fragments both decode and the
// first one is kept.
TEST_F(CodecsTest, FragmentsOfOneFrameAreJoinedAndFurtherFramesFollow) {
  const J2kFixture a = Ramp(16, 8, 1, 16, false);
  J2kFixture b = a;
  // Reversing whole bytes also swaps the two bytes of each sample, which does no harm: the second
  // frame only has to be valid and different. It starts with 0x5B12 where the first starts with 0.
  std::reverse(b.samples.begin(), b.samples.end());
  const std::vector<std::uint8_t> first =
      test::EncodeJpeg2000(a.samples, 16, 8, 1, 16, false, dir_.Path());
  const std::vector<std::uint8_t> second =
      test::EncodeJpeg2000(b.samples, 16, 8, 1, 16, false, dir_.Path());
  test::TestImage fixture;
  fixture.columns = 16;
  fixture.rows = 8;
  fixture.pixelRepresentation = 0;
  fixture.pixels = std::vector<std::uint8_t>(16 * 8 * 2, 0);
  ASSERT_TRUE(test::WriteDicom(Path("n.dcm"), fixture));
  fixture.frames = 2;
  // One frame is 256 bytes, so the two-frame file needs 512; resize fills the added half with
  // zeros.
  fixture.pixels.resize(16 * 8 * 2 * 2);
  ASSERT_TRUE(test::WriteDicom(Path("n2.dcm"), fixture));

  // Split at an even offset (fragments have even lengths).
  const std::size_t half = first.size() / 2 & ~std::size_t{1};
  // Both ranges meet at half, so no byte is lost or repeated. An odd midpoint is rounded down, 151
  // to 150, and the second fragment takes the rest.
  ASSERT_TRUE(test::WrapJpeg2000(
      Path("n.dcm"), {{first.begin(), first.begin() + half}, {first.begin() + half, first.end()}},
      Path("split.dcm")));
  ASSERT_TRUE(test::WrapJpeg2000(Path("n2.dcm"), {first, second}, Path("two.dcm")));
  for (const char* name : {"split.dcm", "two.dcm"}) {
    SCOPED_TRACE(name);
    vxImageDcm image;
    ASSERT_EQ(image.Load(Path(name)), kLoadOk);
    ASSERT_TRUE(image.GetImageRecord()->hasPixels) << image.LastError();
    // Holds for both files: the joined stream is the first frame, and in the two-frame file the
    // first frame must not be replaced by the reversed one.
    EXPECT_EQ(image.GetImageRecord()->frame, a.samples);
  }
}

// A header may claim far more pixels than any file holds: beyond the limit nothing is decoded.
TEST_F(CodecsTest, DecodedSizeBeyondTheLimitIsRefusedBeforeDecoding) {
  const J2kFixture f = Ramp(64, 64, 1, 16, false);
  const std::vector<std::uint8_t> stream =
      test::EncodeJpeg2000(f.samples, 64, 64, 1, 16, false, dir_.Path());
  test::TestImage fixture;
  fixture.columns = fixture.rows = 64;
  fixture.pixels = std::vector<std::uint8_t>(64 * 64 * 2, 0);
  ASSERT_TRUE(test::WriteDicom(Path("n.dcm"), fixture));
  ASSERT_TRUE(test::WrapJpeg2000(Path("n.dcm"), {stream}, Path("j.dcm")));
  // A second file in another syntax shows that the limit also covers a codec other than the JPEG
  // 2000 one.
  ASSERT_TRUE(test::Compress(Codec::kJpegLossless, Path("n.dcm"), Path("jl.dcm")));
  // The limit is global, so the old value is put back before the test goes on.
  const std::size_t saved = MaxDecodedBytes();
  // The frame needs 64 * 64 * 2 = 8192 bytes; a limit of 8191 misses it by a single byte.
  SetMaxDecodedBytes(64 * 64 * 2 - 1);
  for (const char* name : {"j.dcm", "jl.dcm"}) {
    vxImageDcm image;
    // Non-fatal checks inside this loop let control reach the call that restores the limit even
    // when one of them fails.
    EXPECT_EQ(image.Load(Path(name)), kLoadOk);
    EXPECT_FALSE(image.GetImageRecord()->hasPixels) << name;
    EXPECT_EQ(image.LastError(), "the decoded pixel data would be too large");
  }
  SetMaxDecodedBytes(saved);
  // The same file decodes once the limit is back, which shows that the refusal came from the limit
  // and not from the file.
  vxImageDcm image;
  ASSERT_EQ(image.Load(Path("j.dcm")), kLoadOk);
  EXPECT_TRUE(image.GetImageRecord()->hasPixels);
}

// A multi-frame file whose frames together decode past the limit keeps the whole frames from the
// first that fit, each as DCMTK's tool decodes it, and no more; a file of frames that cannot be
// told apart without an offset table (several fragments a frame) is refused whole, and one frame
// larger than the limit keeps none.
TEST_F(CodecsTest, MultiFrameFilesBeyondTheLimitKeepTheFramesThatFit) {
  constexpr int kColumns = 24, kRows = 16, kFrames = 10;
  struct Case {
    const char* name;
    Codec codec;
    int bits;
    double framesOfLimit;  // the limit in frames
    int kept;
  } cases[] = {
      {"JPEG lossless, room for seven and a half", Codec::kJpegLossless, 16, 7.5, 7},
      {"RLE, room for exactly four", Codec::kRle, 16, 4, 4},
      {"JPEG-LS, room for one and a byte", Codec::kJpegLs, 8, 1.01, 1},
      {"JPEG baseline, room for all", Codec::kJpegBaseline, 8, 10, 10},
      {"RLE, less than one frame", Codec::kRle, 16, 0.99, 0},
  };
  const std::size_t saved = MaxDecodedBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 768 bytes for 16-bit frames and 384 for 8-bit ones.
    const std::size_t frameBytes = std::size_t{kColumns} * kRows * (c.bits / 8);
    test::TestImage fixture;
    fixture.columns = kColumns;
    fixture.rows = kRows;
    fixture.bitsAllocated = c.bits;
    // Twelve stored bits agree with the pattern below, whose high byte is at most 9 and so stays
    // within four bits.
    fixture.bitsStored = c.bits == 16 ? 12 : 8;
    fixture.pixelRepresentation = 0;
    fixture.frames = kFrames;
    // The frame number enters the values: the first low byte is 0 in frame 0 and 29 in frame 1, so
    // a frame returned under the wrong index does not match.
    for (int f = 0; f < kFrames; ++f)
      for (std::size_t i = 0; i < frameBytes; ++i)
        fixture.pixels.push_back(c.bits == 16 && i % 2 == 1
                                     ? static_cast<std::uint8_t>(f % 16)
                                     : static_cast<std::uint8_t>(i * 3 + f * 29));
    ASSERT_TRUE(test::WriteDicom(Path("native.dcm"), fixture));
    const std::string compressed = Path(std::string(test::CodecName(c.codec)) + "_mf.dcm");
    ASSERT_TRUE(test::Compress(c.codec, Path("native.dcm"), compressed));
    // The comparison is with the tool's output and not with the native pixels, because baseline
    // JPEG does not restore them exactly.
    const std::vector<std::uint8_t> reference =
        test::ReferenceFramesByPixel(c.codec, compressed, dir_.Path());
    ASSERT_EQ(reference.size(), frameBytes * kFrames);

    // The cast drops the fraction: 7.5 frames of 768 bytes give 5760, enough for seven frames
    // (5376) but not eight; 1.01 frames of 384 give 387; 0.99 of 768 give 760, less than one
    // frame.
    SetMaxDecodedBytes(static_cast<std::size_t>(c.framesOfLimit * static_cast<double>(frameBytes)));
    vxImageDcm image;
    ASSERT_EQ(image.Load(compressed), kLoadOk);
    // Restored right after the load, ahead of the assertions below that may leave the test. The
    // frames kept were settled during the load, so raising the limit again does not add to them.
    SetMaxDecodedBytes(saved);
    if (c.kept == 0) {
      EXPECT_FALSE(image.GetImageRecord()->hasPixels);
      EXPECT_EQ(image.LastError(), "the decoded pixel data would be too large");
      // Nothing was kept, so there is no frame to compare.
      continue;
    }
    ASSERT_TRUE(image.GetImageRecord()->hasPixels) << image.LastError();
    EXPECT_EQ(image.DecodedFrameCount(), c.kept);
    std::vector<std::uint8_t> frame;
    for (int f = 0; f < c.kept; ++f) {
      ASSERT_TRUE(image.CopyDecodedFrame(f, frame)) << f;
      // Frame f starts at f * frameBytes in the reference, which holds the ten frames back to
      // back; frame 3 of a 16-bit case starts at 2304.
      EXPECT_TRUE(std::equal(frame.begin(), frame.end(),
                             reference.begin() + static_cast<std::ptrdiff_t>(f * frameBytes)))
          << "frame " << f;
    }
    // Valid indices end at kept - 1. The file does hold further frames in most cases, but asking
    // for one that was not decoded must fail.
    EXPECT_FALSE(image.CopyDecodedFrame(c.kept, frame));
  }

  // Two frames of two fragments each, with an empty offset table: where the second frame begins
  // cannot be told, so no frame is kept.
  const J2kFixture a = Ramp(16, 8, 1, 16, false);
  const std::vector<std::uint8_t> stream =
      test::EncodeJpeg2000(a.samples, 16, 8, 1, 16, false, dir_.Path());
  test::TestImage fixture;
  fixture.columns = 16;
  fixture.rows = 8;
  fixture.pixelRepresentation = 0;
  fixture.frames = 2;
  fixture.pixels = std::vector<std::uint8_t>(16 * 8 * 2 * 2, 0);
  ASSERT_TRUE(test::WriteDicom(Path("n2.dcm"), fixture));
  const std::size_t half = stream.size() / 2 & ~std::size_t{1};
  const std::vector<std::uint8_t> head(stream.begin(), stream.begin() + half),
      tail(stream.begin() + half, stream.end());
  // Four fragments for two frames: the count alone does not say which fragment opens the second
  // frame.
  ASSERT_TRUE(test::WrapJpeg2000(Path("n2.dcm"), {head, tail, head, tail}, Path("split2.dcm")));
  // 384 bytes, one and a half frames of 256. A single frame would fit, so the refusal comes from
  // the unknown frame boundary and not from the size of one frame.
  SetMaxDecodedBytes(16 * 8 * 2 * 3 / 2);
  vxImageDcm image;
  ASSERT_EQ(image.Load(Path("split2.dcm")), kLoadOk);
  SetMaxDecodedBytes(saved);
  EXPECT_FALSE(image.GetImageRecord()->hasPixels);
  EXPECT_EQ(image.LastError(), "the decoded pixel data would be too large");
}

}  // namespace
}  // namespace vx::lite

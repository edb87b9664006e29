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
        {"16-bit unsigned", 16, false, {0, 0x1234, 0x8000, 0xFFFF}, Le16({0, 0x1234, 0x8000, 0xFFFF})},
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

TEST(Jpeg2k, EightBitColourComesOutBlueGreenRed) {
    Picture p{2, 2, 8, false, {{255, 0, 10, 40}, {0, 255, 20, 50}, {0, 0, 30, 60}}};
    Target target(2 * 2 * 3);
    ASSERT_EQ(DecodeInto(Encode(p), target), vx::kJpeg2kDecoded);
    EXPECT_EQ(target.Contents(), (Bytes{0, 0, 255, 0, 255, 0, 30, 20, 10, 60, 50, 40}));
}

TEST(Jpeg2k, TwelveBitColourIsShiftedToEightBits) {
    Picture p{2, 1, 12, false, {{0xFFF, 0x123}, {0x800, 0x456}, {0x00F, 0x789}}};
    Target target(2 * 3);
    ASSERT_EQ(DecodeInto(Encode(p), target), vx::kJpeg2kDecoded);
    EXPECT_EQ(target.Contents(), (Bytes{0x00, 0x80, 0xFF, 0x78, 0x45, 0x12}));
}

TEST(Jpeg2k, SyccColourIsConvertedToSrgb) {
    // Grey and the pure primaries of sYCC, in a JP2 file whose colour box says sYCC.
    Picture p{4, 1, 8, false, {{128, 76, 150, 29}, {128, 85, 44, 255}, {128, 255, 21, 107}},
              OPJ_CLRSPC_SYCC};
    Target target(4 * 3);
    ASSERT_EQ(DecodeInto(Encode(p, OPJ_CODEC_JP2), target), vx::kJpeg2kDecoded);
    Bytes out = target.Contents();
    const int expected[4][3] = {{128, 128, 128}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}};  // b, g, r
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
        Picture p{2, 1, 8, false, std::vector<std::vector<std::int32_t>>(c.components, plane),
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
    Bytes rgb8 = Encode(Picture{4, 3, 8, false, {std::vector<std::int32_t>(12, 1),
                                                 std::vector<std::int32_t>(12, 2),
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
        EXPECT_EQ(decoder.Decode(c.data.empty() ? nullptr : c.data.data(), c.data.size(),
                                 target.data(), target.size()),
                  c.expected);
        EXPECT_TRUE(target.Untouched());
    }
}

}  // namespace

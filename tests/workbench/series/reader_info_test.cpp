/*
 * Checks how numbers and text in a DICOM file become the image summary, the accessor results and
 * the attribute record. Most tests build a file in memory from a few elements, run it through
 * AnalyzeBytes, and compare the analyzer's fields with expected values; the two grammar tests call
 * the string parsers directly. The parser rules carry over into the file tests: text the grammar
 * refuses must look the same as an absent element, so outputs keep their previous value or
 * default. Tables of cases drive most tests, with a trace naming the failing row.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "reader_test_files.h"
#include "workbench/series/dicom_attribute_record.h"
#include "workbench/series/dicom_dictionary.h"
#include "workbench/series/dicom_file_analyzer.h"
#include "workbench/series/image_info.h"

using namespace readertest;

namespace {

// The elements under test go between the transfer syntax and the image, so the analyzer meets them
// before pixel data. They need not be in ascending tag order: a case may put (0028,1050) ahead of
// the (0028,0002) that SmallImage writes.
std::string File(const std::string& elements) {
  return Meta("1.2.840.10008.1.2.1") + elements + SmallImage();
}

TEST(ReaderImageInfo, FieldsAndFlags) {
  auto a = AnalyzeBytes(
      File(Exp(0x0018, 0x1164, "DS", "0.2\\0.2") + Exp(0x0018, 0x1114, "DS", "1.25") +
           Exp(0x0020, 0x0032, "DS", "-10.5\\20") + Exp(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0 ") +
           Exp(0x0020, 0x1041, "DS", "-33.5 ") + Exp(0x0028, 0x1050, "DS", "40\\50") +
           Exp(0x0028, 0x1052, "DS", "-1024 ") + Exp(0x0028, 0x1053, "DS", "1 ")));
  ASSERT_EQ(a->resultCode, 3);
  ASSERT_NE(a->imageInfo, nullptr);
  // A reference into the analyzer's own summary, valid only while a is alive.
  const vx::ImageInfo& i = *a->imageInfo;
  EXPECT_EQ(i.columns, 2);
  EXPECT_EQ(i.rows, 2);
  // Spacing from (0018,1164) is divided by the factor in (0018,1114): 0.2 / 1.25 = 0.16. Source 1
  // marks this corrected value.
  EXPECT_NEAR(i.spacing[0], 0.16f, 1e-6);
  EXPECT_NEAR(i.spacing[1], 0.16f, 1e-6);
  EXPECT_EQ(a->spacingSource, 1);
  EXPECT_FLOAT_EQ(i.position[0], -10.5f);
  EXPECT_FLOAT_EQ(i.position[1], 20.0f);
  // The position element holds just two values, so the third component is expected to be zero.
  EXPECT_FLOAT_EQ(i.position[2], 0.0f);
  EXPECT_FLOAT_EQ(i.orientation[4], 1.0f);
  EXPECT_FLOAT_EQ(i.sliceLocation, -33.5f);
  EXPECT_FLOAT_EQ(i.rescaleIntercept, -1024.0f);
  EXPECT_FLOAT_EQ(i.rescaleSlope, 1.0f);
  EXPECT_EQ(i.bitsAllocated, 16);
  EXPECT_EQ(i.samplesPerPixel, 1);
  // Window center without width: neither is kept.
  EXPECT_EQ(i.flags, 0x001u | 0x002u | 0x004u | 0x008u | 0x010u | 0x020u | 0x040u | 0x080u |
                         0x200u | 0x400u);
  EXPECT_EQ(i.windowCenter, 0.0f);
}

// Source 0 is (0028,0030), 1 is (0018,1164) divided by the magnification, 2 is (0018,1164) as it
// stands, and -1 means no spacing was found. A magnification of 0 cannot be a divisor, so that
// case expects an undivided 0.3 and source 2.
TEST(ReaderImageInfo, SpacingSources) {
  struct Case {
    std::string elements;
    float spacing;
    std::int32_t source;
    bool found;
  };
  // Spacing pairs are also split at a comma, a full-width comma or a slash, although the standard
  // separator is a backslash. The full-width literal is in two pieces because a hex escape takes
  // every hex digit that follows: joined, \x8C would swallow the 0 of 0.7.
  const std::vector<Case> cases = {
      {Exp(0x0028, 0x0030, "DS", "0.5,0.5 "), 0.5f, 0, true},
      {Exp(0x0028, 0x0030, "DS",
           "0.7\xEF\xBC\x8C"
           "0.7 "),
       0.7f, 0, true},  // full-width comma
      {Exp(0x0018, 0x1164, "DS", "0.3/0.3 "), 0.3f, 2, true},
      {Exp(0x0018, 0x1164, "DS", "0.3/0.3 ") + Exp(0x0018, 0x1114, "DS", "0 "), 0.3f, 2, true},
      {"", 0.0f, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elements);
    auto a = AnalyzeBytes(File(c.elements));
    // The pointer is dereferenced below, so a null summary has to end the test here.
    ASSERT_NE(a->imageInfo, nullptr);
    EXPECT_NEAR(a->imageInfo->spacing[1], c.spacing, 1e-6);
    EXPECT_EQ(a->spacingSource, c.source);
    EXPECT_EQ((a->imageInfo->flags & 0x002u) != 0, c.found);
  }
}

TEST(ReaderImageInfo, AccessorsReadTextAndBinaryIntegers) {
  auto a =
      AnalyzeBytes(File(Exp(0x0020, 0x0013, "IS", "12 ") + Exp(0x0028, 0x0008, "IS", "  7\\8") +
                        Exp(0x0028, 0x1051, "DS", "400\\1500") + Exp(0x0028, 0x1050, "DS", "40") +
                        Exp(0x0018, 0x1120, "DS", "") + Exp(0x0020, 0x000E, "UI", "1.2.3.4")));
  // Accessors return 1 when they store a value and 0 when they have none. With several values the
  // first one counts: "  7\8" gives 7 frames, and "400\1500" gives a window width of 400.
  std::int32_t n = 0;
  EXPECT_EQ(a->GetInstanceNumber(n), 1);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(a->GetNumberOfFrames(n), 1);
  EXPECT_EQ(n, 7);
  float f = 5.0f;
  EXPECT_EQ(a->GetGantryTilt(f), 0);  // empty value
  EXPECT_EQ(f, 5.0f);
  // Slice location is absent from this file. Unlike the gantry tilt accessor, which left 5 in
  // place, this one returns 0 and also overwrites f with 0.
  EXPECT_EQ(a->GetSliceLocation(f), 0);
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(a->imageInfo->windowWidth, 400.0f);
  EXPECT_EQ(a->imageInfo->windowCenter, 40.0f);
  vx::ByteBuffer uid;
  EXPECT_EQ(a->GetSeriesUid(uid), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(uid.data), static_cast<std::size_t>(uid.size)),
            "1.2.3.4");
  vx::ByteBuffer header;
  // The copied header is everything ahead of the pixel data element, so its length equals that
  // element's offset in the file. The marker is therefore found at byte 128, after the preamble.
  EXPECT_EQ(a->CopyHeader(header), a->FindElement(vx::kTagPixelData)->headerOffset);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header.data) + 128, 4), "DICM");
}

// Blanks may surround a number but not split it, and a tab is no blank. A digit is needed on at
// least one side of the point, and an exponent needs digits of its own. A comma is refused here
// even though the spacing reader splits at it.
TEST(ReaderNumbers, DecimalStringGrammar) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  const std::vector<Case> cases = {
      {"0", 0.0},
      {"12", 12.0},
      {" 12 ", 12.0},
      {"-3.25", -3.25},
      {"+4", 4.0},
      {"1.", 1.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {"1e3", 1000.0},
      {"2.5E-2", 0.025},
      {"1e+2", 100.0},
      {"1234567890123456", 1234567890123456.0},  // 16 bytes
      {"    0.48828125  ", 0.48828125},          // 16 bytes with its spaces
      {"1e300", 1e300},
      // Longer than the standard's 16 bytes, as writers in the field produce them.
      {"10.0000000000000 ", 10.0},                   // 16 characters and the pad blank
      {"-33.599999999999994", -33.599999999999994},  // 19: pydicom's repr of -33.6 - 1 ulp
      {"12345678901234567", 12345678901234567.0},    // 17
      {"   -0.000000000000000000001250000  ", -1.25e-21},
      {"0.30000000000000004", 0.30000000000000004},
      // Not DS: absent.
      {"nan", std::nullopt},
      {"NaN", std::nullopt},
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"e3", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1 2", std::nullopt},
      {"\t1", std::nullopt},
      {"1\\2", std::nullopt},
      {"1e999", std::nullopt},  // not finite
      {"-1e999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    const std::optional<double> v = vx::ParseDecimalString(c.text);
    // Both sides must agree on presence before either optional is dereferenced; stopping here
    // keeps *c.value from being read when it is empty.
    ASSERT_EQ(v.has_value(), c.value.has_value());
    if (v) {
      EXPECT_EQ(*v, *c.value);  // the C library rounds correctly: exact
    }
  }
}

// Limits are tested on both sides: 2147483647 is read and 2147483648 is refused. The value
// decides, not the digit count, so leading zeros are harmless, while the 26-digit inputs must be
// refused rather than wrap round into a plausible number.
TEST(ReaderNumbers, IntegerStringGrammar) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> value;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {" 12 ", 12},
      {"+7", 7},
      {"-0042", -42},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"nan", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"- 1", std::nullopt},
      {"1\\2", std::nullopt},
      // Longer than the standard's 12 bytes: read while the value fits 32 bits.
      {"0000000000001", 1},
      {"   -00000002147483648  ", INT32_MIN},
      {"99999999999999999999999999", std::nullopt},
      {"-99999999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    // Comparing the optionals covers both questions at once: two empty ones are equal, and an
    // empty one never equals a number.
    EXPECT_EQ(vx::ParseIntegerString(c.text), c.value);
  }
}

// Values that do not fit the grammar read as missing elements: the accessors
// report nothing and the image summary leaves the field's flag clear.
TEST(ReaderNumbers, MalformedValuesReadAsMissing) {
  struct Case {
    std::string width;     // Window Width (DS)
    std::string frames;    // Number of Frames (IS)
    std::string position;  // Image Position (Patient), DS, three values
    bool widthRead;
    float widthValue;
    bool framesRead;
    std::int32_t framesValue;
    bool positionRead;
  };
  // One bad component spoils a whole position: "1\\3" in the file has an empty middle value and
  // gives nothing. Width is narrower than the decimal parser: 1e39 is a finite double but exceeds
  // the largest float, about 3.4e38, so it reads as missing.
  const std::vector<Case> cases = {
      {"400", "3", "1\\2\\3", true, 400.0f, true, 3, true},
      {" 1e3 \\2", " 16 \\2", "-1.5e1\\.5\\1. ", true, 1000.0f, true, 16, true},
      {"nan", "0x10", "1\\nan\\3", false, 0.0f, false, 0, false},
      {"inf", "1.5", "1\\2\\inf", false, 0.0f, false, 0, false},
      {"0x10", "2147483648", "1\\\\3", false, 0.0f, false, 0, false},
      {"1e39", "", "0x1\\2\\3", false, 0.0f, false, 0, false},  // beyond a float
      {"1,5", "nan", "1e999\\2\\3", false, 0.0f, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width + " | " + c.frames + " | " + c.position);
    auto a = AnalyzeBytes(
        File(Exp(0x0020, 0x0032, "DS", c.position) + Exp(0x0028, 0x0008, "IS", c.frames) +
             Exp(0x0028, 0x1050, "DS", "40") + Exp(0x0028, 0x1051, "DS", c.width)));
    ASSERT_EQ(a->resultCode, 3);
    // -7 appears in no case, so finding it afterwards shows that the accessor left its output
    // alone.
    float width = -7.0f;
    EXPECT_EQ(a->GetWindowWidth(width), c.widthRead ? 1 : 0);
    EXPECT_EQ(width, c.widthRead ? c.widthValue : -7.0f);
    std::int32_t frames = -7;
    EXPECT_EQ(a->GetNumberOfFrames(frames), c.framesRead ? 1 : 0);
    EXPECT_EQ(frames, c.framesRead ? c.framesValue : -7);
    ASSERT_NE(a->imageInfo, nullptr);
    // A window center of 40 is present in each case, so this flag depends on the width alone.
    EXPECT_EQ((a->imageInfo->flags & vx::kInfoWindow) != 0, c.widthRead);
    EXPECT_EQ((a->imageInfo->flags & vx::kInfoPosition) != 0, c.positionRead);
    float position[3] = {-7.0f, -7.0f, -7.0f};
    const vx::DicomElementRecord* r = a->FindElement(vx::DicomTagKey(0x0020, 0x0032));
    ASSERT_NE(r, nullptr);
    // ParseNumbers is all or nothing here. For "1\2\inf" the first two values are good, yet
    // position[1] must still be -7, so nothing may be stored before the last value has been
    // accepted.
    EXPECT_EQ(r->ParseNumbers(a->fileBytes, position, 3), c.positionRead ? 3 : 0);
    if (!c.positionRead) {
      EXPECT_EQ(position[1], -7.0f);  // nothing stored
    }
  }
}

TEST(ReaderNumbers, MalformedAttributeNumbersKeepTheirDefaults) {
  struct Case {
    std::string thickness, tr, te;
    std::string wantThickness, wantTr, wantTe;
    std::int32_t wantEchoTime;
  };
  // Thickness is rewritten with two decimals and TR and TE as whole numbers, so "1e1" becomes
  // "10.00" and "2.5e3 " becomes "2500". The last TE, 1e10, still fits as text, but not in the
  // 32-bit echoTime, which stays 0.
  const std::vector<Case> cases = {
      {"1e1", "2.5e3 ", "1e2", "10.00", "2500", "100", 100},
      {"nan", "inf", "0x10", "", "", "", 0},
      {"1,5", "1e999", "1e10", "", "", "10000000000", 0},  // an echo time past int: no echoTime
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thickness + " | " + c.tr + " | " + c.te);
    auto a = AnalyzeBytes(File(Exp(0x0018, 0x0050, "DS", c.thickness) +
                               Exp(0x0018, 0x0080, "DS", c.tr) + Exp(0x0018, 0x0081, "DS", c.te)));
    vx::DicomAttributeRecord r;
    vx::ReadAttributeFields(*a, r);
    EXPECT_EQ(r.SliceThickness, c.wantThickness);
    EXPECT_EQ(r.TR, c.wantTr);
    EXPECT_EQ(r.TE, c.wantTe);
    EXPECT_EQ(r.echoTime, c.wantEchoTime);
  }
}

// Gives the dictionary index for a tag, or -1 when no row matches.
int RowOf(std::uint16_t group, std::uint16_t element) {
  for (const auto& row : vx::DicomDictionary)
    if (row.group == group && row.element == element) return row.index;
  return -1;
}

TEST(ReaderAttributes, DefaultsAndSpecialRules) {
  vx::DicomAttributeRecord fresh;
  EXPECT_EQ(fresh.PatientName, "[ No name ]");
  EXPECT_EQ(fresh.bValue, 0.0);

  // Lengths are passed to std::string where a value contains a zero byte; a plain literal would
  // end at it.
  auto a = AnalyzeBytes(File(
      Exp(0x0008, 0x0020, "DA", "20210305") + Exp(0x0008, 0x0030, "TM", "93005 ") +
      Exp(0x0008, 0x0060, "CS", "ct") + Exp(0x0010, 0x0030, "DA", "2021-3-5") +
      Exp(0x0010, 0x0040, "CS", "") + Exp(0x0018, 0x0050, "DS", "5 ") +
      Exp(0x0018, 0x0080, "DS", "2000.0") + Exp(0x0018, 0x0081, "DS", "12.6") +
      Exp(0x0018, 0x0086, "IS", "3 ") + Exp(0x0018, 0x9087, "FD", "800 ") +
      Exp(0x0028, 0x0103, "US", std::string("\x01\x00", 2)) +
      Exp(0x0008, 0x103E, "LO", "头部平扫") + Exp(0x0008, 0x0080, "LO", std::string("A\0B ", 4))));
  vx::DicomAttributeRecord r;
  vx::ReadAttributeFields(*a, r);
  EXPECT_EQ(r.PatientName, "[ No name ]");
  // An element that is present but empty gets a placeholder of its own, while the absent patient
  // name keeps the default from construction.
  EXPECT_EQ(r.PatientSex, "[空]");
  EXPECT_EQ(r.StudyDate, "2021/03/05");
  // Five digits are taken as a time without its leading zero: 93005 becomes 09:30:05.
  EXPECT_EQ(r.StudyTime, "09:30:05");
  // One element feeds two fields: PatientBirthday is normalized, PatientBirthDate keeps the text
  // as written.
  EXPECT_EQ(r.PatientBirthday, "2021/03/05");
  EXPECT_EQ(r.PatientBirthDate, "2021-3-5");
  EXPECT_TRUE(vx::IsCtModality(r.Modality));
  EXPECT_EQ(r.SliceThickness, "5.00");
  EXPECT_EQ(r.TR, "2000");
  EXPECT_EQ(r.TE, "13");
  // The same 12.6 is rounded to "13" for the text but truncated to 12 for the integer.
  EXPECT_EQ(r.echoTime, 12);
  EXPECT_EQ(r.echoNumbers, 3);
  EXPECT_EQ(r.bValue, 800.0);
  // Text stops at the first zero byte, so the bytes 01 00 leave one character and "A\0B " leaves
  // "A".
  EXPECT_EQ(r.PixelRepresentation, "\x01");
  EXPECT_EQ(r.SeriesDescription, "头部平扫");
  EXPECT_EQ(r.InstitutionName, "A");
  EXPECT_EQ(r.TransferSyntaxUID, "1.2.840.10008.1.2.1");
  EXPECT_EQ(r.DiskNumber, "");
}

TEST(ReaderAttributes, TextRewriting) {
  struct Case {
    std::string date, time, thickness;
    std::string wantDate, wantTime, wantThickness;
  };
  // Values that do not match a rewritable form pass through: "2021", "0930" and the dotted date
  // stay as they are. Time drops its fraction, and single digits between separators are padded to
  // two.
  const std::vector<Case> cases = {
      {"2021", "0930", "1.25", "2021", "0930", "1.25"},
      {"2021.03.05", "093005.123", "abc ", "2021.03.05", "09:30:05",
       ""},  // not a number: as if missing
      {"2021\\3\\5 ", "9 30 5 ", "0.5 ", "2021/03/05", "09:30:05", "0.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    std::string time = c.time;
    auto a = AnalyzeBytes(File(Exp(0x0008, 0x0020, "DA", c.date) + Exp(0x0008, 0x0030, "TM", time) +
                               Exp(0x0008, 0x0060, "CS", "MR") +
                               Exp(0x0018, 0x0050, "DS", c.thickness)));
    vx::DicomAttributeRecord r;
    vx::ReadAttributeFields(*a, r);
    EXPECT_EQ(r.StudyDate, c.wantDate);
    EXPECT_EQ(r.StudyTime, c.wantTime);
    EXPECT_EQ(r.SliceThickness, c.wantThickness);
    EXPECT_FALSE(vx::IsCtModality(r.Modality));
  }
  // Case is ignored but blanks are not trimmed, so a padded "CT " does not match.
  EXPECT_FALSE(vx::IsCtModality("CT "));
  EXPECT_TRUE(vx::IsCtModality("Ct"));
}

TEST(ReaderAttributes, ReadAttributeTextByDictionaryRow) {
  auto a =
      AnalyzeBytes(File(Exp(0x0010, 0x0010, "PN", "Doe^John") + Exp(0x0010, 0x0020, "LO", "")));
  std::string text = "keep";
  vx::ReadAttributeText(*a, RowOf(0x0010, 0x0010), text);
  EXPECT_EQ(text, "Doe^John");
  text = "keep";
  vx::ReadAttributeText(*a, RowOf(0x0010, 0x0020), text);  // empty value
  EXPECT_EQ(text, "keep");
  // Indexes outside the dictionary, below and above, must be ignored without touching text.
  vx::ReadAttributeText(*a, -1, text);
  vx::ReadAttributeText(*a, vx::kDicomDictionarySize, text);
  EXPECT_EQ(text, "keep");
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "reader_test_files.h"
#include "workbench/series/dicom_attribute_record.h"
#include "workbench/series/dicom_charset.h"
#include "workbench/series/dicom_file_analyzer.h"

using namespace readertest;
using vx::DicomCharset;
using vx::DicomTextDelimiters;

namespace {

constexpr auto kPN = DicomTextDelimiters::kPersonName;
constexpr auto kLO = DicomTextDelimiters::kValues;
constexpr auto kLT = DicomTextDelimiters::kNone;

// The examples of the standard's character set annexes, byte for byte.
constexpr char kJapaneseName[] =  // \ISO 2022 IR 87
    "Yamada^Tarou=\x1B$B;3ED\x1B(B^\x1B$BB@O:\x1B(B=\x1B$B$d$^$@\x1B(B^\x1B$B$?$m$&\x1B(B";
constexpr char kJapaneseKatakanaName[] =  // ISO 2022 IR 13\ISO 2022 IR 87
    "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3=\x1B$B;3ED\x1B(J^\x1B$BB@O:\x1B(J=\x1B$B$d$^$@\x1B(J^\x1B$B$?$m$"
    "&\x1B(J";
constexpr char kKoreanName[] =  // \ISO 2022 IR 149
    "Hong^Gildong=\x1B$)C\xFB\xF3^\x1B$)C\xD1\xCE\xD4\xD7=\x1B$)C\xC8\xAB^\x1B$)C\xB1\xE6\xB5\xBF";
constexpr char kKoreanText[] =  // \ISO 2022 IR 149, LT
    "\x1B$)CThe first line includes \xC7\xD1\xB1\xDB.\r\n"
    "\x1B$)CThe second line includes \xC7\xD1\xB1\xDB, too.\r\n"
    "The third line";
constexpr char kChineseName[] =  // \ISO 2022 IR 58
    "Zhang^XiaoDong=\x1B$)A\xD5\xC5^\x1B$)A\xD0\xA1\xB6\xAB= ";
constexpr char kChineseText[] =  // \ISO 2022 IR 58, LT
    "1.\x1B$)A\xB5\xDA\xD2\xBB\xD0\xD0\xCE\xC4\xD7\xD6\xA1\xA3\r\n"
    "2.\x1B$)A\xB5\xDA\xB6\xFE\xD0\xD0\xCE\xC4\xD7\xD6\xA1\xA3\r\n";
constexpr char kGbName[] = "Wang^XiaoDong=\xCD\xF5^\xD0\xA1\xB6\xAB=";  // GB18030 and GBK

struct DecodeCase {
  const char* declaration;
  DicomTextDelimiters delimiters;
  std::string bytes;
  std::string text;
};

TEST(DicomCharset, DecodesEachDeclaredSet) {
  const std::vector<DecodeCase> cases = {
      {"ISO_IR 100", kPN, "M\xFCller^J\xFCrgen", "Müller^Jürgen"},
      {"ISO_IR 101", kPN, "Dvo\xF8\xE1k^\xA3ucja", "Dvořák^Łucja"},
      {"ISO_IR 109", kLO,
       "\xA1"
       "al G\xB1"
       "arg\xB1ur",
       "Ħal Għargħur"},
      {"ISO_IR 110", kPN,
       "\xD3"
       "eni\xF1\xB9^J\xE0nis",
       "Ķeniņš^Jānis"},
      {"ISO_IR 144", kPN, "\xB8\xD2\xD0\xDD\xDE\xD2^\xB8\xD2\xD0\xDD", "Иванов^Иван"},
      {"ISO_IR 127", kPN, "\xE2\xC8\xC7\xE6\xEA^\xE4\xE6\xD2\xC7\xD1", "قباني^لنزار"},
      {"ISO_IR 126", kPN, "Dionysios=\xC4\xE9\xEF\xED\xF5\xF3\xE9\xEF\xF2", "Dionysios=Διονυσιος"},
      {"ISO_IR 138", kPN, "Sharon^Deborah=\xF9\xF8\xE5\xEF^\xE3\xE1\xE5\xF8\xE4",
       "Sharon^Deborah=שרון^דבורה"},
      {"ISO_IR 148", kPN, "\xDE\xFCkr\xFC^G\xFCl", "Şükrü^Gül"},
      {"ISO_IR 203", kLO, "\xBCuvre 5\xA4", "Œuvre 5€"},
      {"ISO_IR 166", kPN, "\xCA\xC1\xAA\xD2\xC2^\xE3\xA8\xB4\xD5", "สมชาย^ใจดี"},
      {"ISO_IR 13", kPN, "\xD4\xCF\xC0\xDE^\xC0\xDB\xB3", "ﾔﾏﾀﾞ^ﾀﾛｳ"},
      {"ISO_IR 192", kPN,
       "Wang^XiaoDong=\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x9D\xB1=", "Wang^XiaoDong=王^小東="},
      {"GB18030", kPN, kGbName, "Wang^XiaoDong=王^小东="},
      {"GBK", kPN, kGbName, "Wang^XiaoDong=王^小东="},
      {"GB18030", kLT,
       "\xA2\xE3\x95"
       "2\x82"
       "6",
       "€𠀀"},  // two- and four-byte forms
      {"\\ISO 2022 IR 87", kPN, kJapaneseName, "Yamada^Tarou=山田^太郎=やまだ^たろう"},
      {"ISO 2022 IR 6\\ISO 2022 IR 87", kPN, kJapaneseName, "Yamada^Tarou=山田^太郎=やまだ^たろう"},
      {"ISO 2022 IR 13\\ISO 2022 IR 87", kPN, kJapaneseKatakanaName,
       "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう"},
      {"\\ISO 2022 IR 87\\ISO 2022 IR 159", kLO, "\x1B$(D0!\x1B(B \x1B$B;3\x1B(B", "丂 山"},
      {"\\ISO 2022 IR 149", kPN, kKoreanName, "Hong^Gildong=洪^吉洞=홍^길동"},
      {"\\ISO 2022 IR 149", kLT, kKoreanText,
       "The first line includes 한글.\r\nThe second line includes 한글, too.\r\nThe third line"},
      {"\\ISO 2022 IR 58", kPN, kChineseName, "Zhang^XiaoDong=张^小东= "},
      {"\\ISO 2022 IR 58", kLT, kChineseText, "1.第一行文字。\r\n2.第二行文字。\r\n"},
      // Code extensions between single-byte sets: Latin-1 is the first
      // value's G1, Greek is switched in and lasts until the delimiter.
      {"ISO 2022 IR 100\\ISO 2022 IR 126", kPN, "M\xFCller=\x1B-F\xC4\xE9\xEF^\xFC",
       "Müller=Διο^ü"},
      {"ISO_IR 100\\ISO_IR 126", kPN, "\x1B-F\xC4^\xC4", "Δ^Ä"},  // terms without "2022" read alike
      // Spaces around terms and the case of letters do not matter.
      {" iso_ir 100 ", kPN, "M\xFCller", "Müller"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(std::string(c.declaration) + " / " + c.text);
    EXPECT_EQ(DicomCharset(c.declaration).Decode(c.bytes, c.delimiters), c.text);
  }
}

TEST(DicomCharset, DelimitersReturnToTheFirstValuesSets) {
  const DicomCharset korean("\\ISO 2022 IR 149");
  const std::string bytes = "\x1B$)C\xC7\xD1^\xC7\xD1\\\xC7\xD1";
  // In a name "^" ends the Korean run; in LO only "\" does; in LT neither.
  EXPECT_EQ(korean.Decode(bytes, kPN), "한^\xEF\xBF\xBD\xEF\xBF\xBD\\\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(korean.Decode(bytes, kLO), "한^한\\\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(korean.Decode(bytes, kLT), "한^한\\한");
  // A line end returns to the first value's sets in every VR.
  EXPECT_EQ(korean.Decode("\x1B$)C\xC7\xD1\r\n\xC7\xD1", kLT), "한\r\n\xEF\xBF\xBD\xEF\xBF\xBD");
  // Inside a two-byte G0 run, "^" (0x5E) is half of a character, not a delimiter.
  EXPECT_EQ(DicomCharset("\\ISO 2022 IR 87").Decode("\x1B$B$^\x1B(B", kPN), "ま");
}

TEST(DicomCharset, BrokenBytesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* declaration;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"ISO_IR 192", "a\xC3(b", "a" + r + "(b"},          // not UTF-8
      {"\\ISO 2022 IR 149", "\x1B$)C\xC7", r},            // half a character at the end
      {"\\ISO 2022 IR 87", "\x1B$B;", r},                 // half a JIS character
      {"\\ISO 2022 IR 87", "a\x1B%Gb", "a" + r + "%Gb"},  // an escape naming no set read here
      {"\\ISO 2022 IR 87", "\xE9", r},                    // high byte with nothing in G1
      {"ISO_IR 127", "\xA1", r},                          // unassigned in Arabic
      {"ISO_IR 13", "\x80", r},                           // outside the katakana
      {"GB18030", "\x81", r},                             // cut multi-byte character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaration);
    EXPECT_EQ(DicomCharset(c.declaration).Decode(c.bytes, kPN), c.text);
  }
}

TEST(DicomCharset, WithoutUsableDeclarationTheUndeclaredRuleHolds) {
  const std::string gb = "\xD5\xC5\xC8\xFD";  // 张三 in GB18030
  // No declaration, an empty one, the default repertoire alone, or an unknown first term.
  for (const char* declaration :
       {"", " ", "ISO_IR 6", "ISO 2022 IR 6", "\\", "ISO_IR 999", "LATIN1", "ISO 2022 IR 192"}) {
    SCOPED_TRACE(declaration);
    const DicomCharset charset(declaration);
    EXPECT_EQ(charset.Decode(gb, kPN), "张三");
    EXPECT_EQ(charset.Decode("Müller", kPN), "Müller");  // valid UTF-8 is kept
  }
  EXPECT_EQ(DicomCharset().Decode(gb, kLO), platform::FromAnsi(gb));
}

TEST(DicomCharset, TextVrsAndTheirDelimiters) {
  using vx::DicomVrCode;
  EXPECT_EQ(vx::DicomTextDelimitersOf(DicomVrCode('P', 'N')), kPN);
  for (const char* vr : {"SH", "LO", "UC"})
    EXPECT_EQ(vx::DicomTextDelimitersOf(DicomVrCode(vr[0], vr[1])), kLO);
  for (const char* vr : {"ST", "LT", "UT"})
    EXPECT_EQ(vx::DicomTextDelimitersOf(DicomVrCode(vr[0], vr[1])), kLT);
  for (const char* vr : {"CS", "AE", "DA", "TM", "UI", "DS", "IS", "OB", "UN", "UR"})
    EXPECT_FALSE(vx::DicomTextDelimitersOf(DicomVrCode(vr[0], vr[1])).has_value()) << vr;
}

// ---- through the reader -------------------------------------------------------------------------

std::string File(const std::string& elements) {
  return Meta("1.2.840.10008.1.2.1") + elements + SmallImage();
}

std::string PatientName(const vx::DicomFileAnalyzer& a) {
  vx::DicomAttributeRecord r;
  vx::ReadAttributeFields(a, r);
  return r.PatientName;
}

TEST(DicomCharsetReader, PatientNameFollowsTheDeclaredSet) {
  struct Case {
    std::string declaration;  // even length, as stored
    std::string name;
    std::string want;
    std::string inDump;  // the dump shows the first 48 bytes of a value
  };
  const std::vector<Case> cases = {
      {"ISO_IR 100", "M\xFCller^J\xFCrgen ", "Müller^Jürgen ", ",Müller^Jürgen "},
      {"ISO_IR 144", "\xB8\xD2\xD0\xDD\xDE\xD2^\xB8\xD2\xD0\xDD", "Иванов^Иван", ",Иванов^Иван"},
      {"\\ISO 2022 IR 87 ", kJapaneseName, "Yamada^Tarou=山田^太郎=やまだ^たろう",
       ",Yamada^Tarou=山田^太郎="},
      {"\\ISO 2022 IR 149 ", kKoreanName, "Hong^Gildong=洪^吉洞=홍^길동",
       ",Hong^Gildong=洪^吉洞=홍^"},
      {"GB18030 ", kGbName, "Wang^XiaoDong=王^小东=", ",Wang^XiaoDong=王^小东="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto a = AnalyzeBytes(File(Exp(0x0008, 0x0005, "CS", c.declaration) +
                               Exp(0x0008, 0x0060, "CS", "MR") + Exp(0x0010, 0x0010, "PN", c.name)),
                          true);
    ASSERT_EQ(a->resultCode, 3);
    EXPECT_EQ(PatientName(*a), c.want);
    EXPECT_NE(a->dumpText.find(c.inDump), std::string::npos) << a->dumpText;
  }
}

TEST(DicomCharsetReader, ImplicitVrFileDecodesByTheDictionaryVr) {
  // No preamble; the long description keeps the file past the preamble's length.
  const std::string file = Imp(0x0008, 0x0005, "ISO_IR 126") +
                           Imp(0x0008, 0x0080, "\xC4\xE9\xEF\xED") +
                           Imp(0x0008, 0x1030, std::string(120, 'd')) +
                           Imp(0x0010, 0x0010, "Dionysios=\xC4\xE9\xEF\xED\xF5\xF3\xE9\xEF\xF2 ") +
                           Imp(0x0028, 0x0010, U16(2)) + Imp(0x0028, 0x0011, U16(2)) +
                           Imp(0x7FE0, 0x0010, std::string(8, '\x11'));
  auto a = AnalyzeBytes(file);
  ASSERT_EQ(a->resultCode, 3);
  vx::DicomAttributeRecord r;
  vx::ReadAttributeFields(*a, r);
  EXPECT_EQ(r.PatientName, "Dionysios=Διονυσιος ");
  EXPECT_EQ(r.InstitutionName, "Διον");
}

TEST(DicomCharsetReader, UndeclaredChineseReadsAsBefore) {
  auto a = AnalyzeBytes(
      File(Exp(0x0010, 0x0010, "PN", "\xD5\xC5\xC8\xFD") + Exp(0x0008, 0x1030, "LO", "头部")));
  ASSERT_EQ(a->resultCode, 3);
  vx::DicomAttributeRecord r;
  vx::ReadAttributeFields(*a, r);
  EXPECT_EQ(r.PatientName, "张三");
  EXPECT_EQ(r.StudyDescription, "头部");
}

TEST(DicomCharsetReader, TopLevelDeclarationRulesAndDoesNotOutliveTheFile) {
  // An item's own declaration does not change the texts of the data set.
  const std::string item =
      Exp(0x0008, 0x0005, "CS", "ISO_IR 144") + Exp(0x0008, 0x1150, "UI", "1.2 ");
  const std::string latin =
      File(Exp(0x0008, 0x0005, "CS", "ISO_IR 100") + ExpSeqUndefined(0x0008, 0x1110, Item(item)) +
           Exp(0x0010, 0x0010, "PN", "M\xFCller"));
  TempFolder folder;
  vx::DicomFileAnalyzer a;
  a.Analyze(folder.Write("latin.dcm", latin));
  ASSERT_EQ(a.resultCode, 3);
  EXPECT_EQ(PatientName(a), "Müller");

  // The same reader on a file that declares nothing reads it by the undeclared rule.
  a.Analyze(folder.Write("plain.dcm", File(Exp(0x0010, 0x0010, "PN", "\xD5\xC5\xC8\xFD"))));
  ASSERT_EQ(a.resultCode, 3);
  EXPECT_EQ(PatientName(a), "张三");
}

}  // namespace

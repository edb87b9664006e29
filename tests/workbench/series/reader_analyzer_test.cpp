/*
 * Builds small DICOM files byte by byte, lets the analyzer walk them and checks its result code,
 * element table, dump text and extracted pixels. The code tells how far a file got: -1 when it is
 * not read, 1 when the walk breaks off, 2 when it is walked but cannot be shown, 3 when it can.
 * Settings are shared by the tests, so those that change them put the old values back. Command
 * line tools of OpenJPEG and DCMTK supply streams, converted files and a second reading to compare
 * with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "reader_test_files.h"
#include "tests/support/special_files.h"
#include "workbench/series/dicom_file_analyzer.h"
#include "workbench/series/image_info.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

using namespace readertest;
using vx::DicomTagKey;

namespace {

constexpr char kExplicitLE[] = "1.2.840.10008.1.2.1";
constexpr char kImplicitLE[] = "1.2.840.10008.1.2";
constexpr char kBigEndian[] = "1.2.840.10008.1.2.2";

// The member initializer reads the old flags before the constructor body overwrites them, so the
// order of the two matters. The destructor restores them even when an ASSERT leaves the test
// early.
struct DumpFlagsScope {
  std::int32_t saved = vx::Settings().DumpFlags;
  explicit DumpFlagsScope(std::int32_t flags) { vx::Settings().DumpFlags = flags; }
  ~DumpFlagsScope() { vx::Settings().DumpFlags = saved; }
};

// Collects matches at every depth, in table order, where FindElement passes over nested ones. The
// pointers lead into the analyzer's own table, so the analyzer must outlive the result.
std::vector<const vx::DicomElementRecord*> WithKey(const vx::DicomFileAnalyzer& a,
                                                   std::uint32_t key) {
  std::vector<const vx::DicomElementRecord*> out;
  for (const auto& r : a.elements)
    if (r.Key() == key) out.push_back(&r);
  return out;
}

// The limit lies at 132 bytes, the 128 of the preamble plus the 4 of the marker. A file of just
// that size is not read (-1); one byte more starts a walk, which then breaks off on the incomplete
// element (1).
TEST(ReaderWalk, ShortFilesAndMarker) {
  auto exact = AnalyzeBytes(Preamble() + std::string(0, '\0'), true);
  ASSERT_EQ(Preamble().size(), 132u);
  EXPECT_EQ(exact->resultCode, -1);
  EXPECT_NE(exact->dumpText.find("此文件长度小于128字节，非DICOM文件\r\n"), std::string::npos);
  EXPECT_EQ(exact->elements.count, 0);
  EXPECT_EQ(exact->imageInfo, nullptr);

  auto one = AnalyzeBytes(Preamble() + "X");
  EXPECT_EQ(one->resultCode, 1);

  auto missing = AnalyzeBytes("");
  EXPECT_EQ(missing->resultCode, -1);

  vx::DicomFileAnalyzer none;
  none.dumpOn = 1;
  none.Analyze("/nonexistent/file.dcm");
  EXPECT_EQ(none.resultCode, -1);
  EXPECT_NE(none.dumpText.find("文件打开失败，分析进程结束"), std::string::npos);

  TempFolder folder;  // a folder is no file
  vx::DicomFileAnalyzer dir;
  dir.Analyze(folder.Path());
  EXPECT_EQ(dir.resultCode, -1);
}

// The limit is inclusive: a file one byte larger than the setting is refused, one of exactly that
// size is read. The setting is put back before the expectations, so a failure cannot leave it
// changed for later tests.
TEST(ReaderWalk, FileLoadMaxSizeRefusesLargerFiles) {
  const std::string file = Meta(kExplicitLE) + SmallImage();
  const std::int32_t saved = vx::Settings().FileLoadMaxSize;
  vx::Settings().FileLoadMaxSize = static_cast<std::int32_t>(file.size()) - 1;
  auto refused = AnalyzeBytes(file);
  vx::Settings().FileLoadMaxSize = static_cast<std::int32_t>(file.size());
  auto read = AnalyzeBytes(file);
  vx::Settings().FileLoadMaxSize = saved;
  EXPECT_EQ(refused->resultCode, -1);
  EXPECT_EQ(read->resultCode, 3);
}

TEST(ReaderWalk, PreambleAndMarkerForms) {
  // No preamble: implicit VR little endian from offset 0.
  const std::string implicitBody = Imp(0x0008, 0x0060, "CT") + Imp(0x0028, 0x0010, U16(2)) +
                                   Imp(0x0028, 0x0011, U16(2)) +
                                   Imp(0x7FE0, 0x0010, std::string(8, '\x11'));
  // The leading element takes 8 bytes of header and 120 of value, so offset 128, where the marker
  // would stand, holds the tag of the next element. The file is long enough to be looked at, yet
  // has no marker, and its first record starts at offset 0.
  auto bare = AnalyzeBytes(Imp(0x0008, 0x1030, std::string(120, 'd')) + implicitBody, true);
  EXPECT_EQ(bare->resultCode, 3);
  EXPECT_EQ(bare->explicitVr, 0);
  EXPECT_EQ(bare->elements[0].headerOffset, 0);
  EXPECT_NE(bare->dumpText.find("此文件没有DICM标记，非DICOM文件"), std::string::npos);

  // A marker in small letters counts as well: the first element is found at 132, behind it, not at
  // 0.
  auto lower = AnalyzeBytes(
      Preamble("dicm") + Exp(0x0002, 0x0010, "UI", std::string(kExplicitLE) + '\0') + SmallImage());
  EXPECT_EQ(lower->resultCode, 3);
  EXPECT_EQ(lower->elements[0].headerOffset, 132);

  // Text in the preamble changes nothing in the walk, but the dump quotes it. The replacement
  // keeps the length, so the marker stays at 128.
  std::string special = Meta(kExplicitLE) + SmallImage();
  special.replace(0, 3, "ABC");
  auto noted = AnalyzeBytes(special, true);
  EXPECT_EQ(noted->resultCode, 3);
  EXPECT_EQ(noted->elements[0].headerOffset, 132);
  EXPECT_NE(noted->dumpText.find("此文件前128字符包含特殊内容:\r\nABC\r\n"), std::string::npos);
  EXPECT_NE(noted->dumpText.find("文件分析完毕!\r\n\r\n"), std::string::npos);
}

TEST(ReaderWalk, TransferSyntaxCodes) {
  // The code alone does not tell the encoding: 0 stands for implicit little endian and also
  // remains for a UID that matches no row, as "9.9" shows with explicitVr 1. Both fields are
  // therefore checked.
  struct Case {
    std::string uid;
    std::string body;
    std::int32_t code;
    std::int32_t explicitVr;
    std::int32_t result;
  };
  const std::string implicitBody = Imp(0x0028, 0x0010, U16(2)) + Imp(0x7FE0, 0x0010, "abcd");
  const std::string explicitBody = SmallImage();
  const std::vector<Case> cases = {
      {std::string(kExplicitLE) + '\0', explicitBody, 1, 1, 3},
      {kImplicitLE, implicitBody, 0, 0, 3},
      {std::string(kImplicitLE) + " ", implicitBody, 0, 0, 3},
      {"1.2.840.10008.1.2.1.99", explicitBody, 2, 1, 3},  // deflated: walked as stored
      // The syntaxes the simple viewer decodes for the workbench are shown once it has.
      {"1.2.840.10008.1.2.4.50", explicitBody, 4, 1, 3},
      {"1.2.840.10008.1.2.4.70", explicitBody, 21, 1, 3},
      {"1.2.840.10008.1.2.4.80", explicitBody, 22, 1, 3},
      {"1.2.840.10008.1.2.5", explicitBody, 39, 1, 3},
      // Neither the reader nor the simple viewer decodes these.
      {"1.2.840.10008.1.2.4.52", explicitBody, 6, 1, 2},
      {"1.2.840.10008.1.2.4.100", explicitBody, 30, 1, 2},
      {"9.9", explicitBody, 0, 1, 3},  // no row matches: the code stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    std::string uid = c.uid;
    // DICOM values have even length. UIDs of odd length get a closing NUL here, so the table can
    // hold them bare; the row with a trailing space covers the other padding.
    if (uid.size() % 2) uid += '\0';
    auto a = AnalyzeBytes(Preamble() + Exp(0x0002, 0x0010, "UI", uid) + c.body);
    EXPECT_EQ(a->transferSyntax, c.code);
    EXPECT_EQ(a->explicitVr, c.explicitVr);
    EXPECT_EQ(a->resultCode, c.result);
  }
}

// A file counts as complete only if the last element ends exactly at the last byte. One byte too
// many leaves the start of an element that cannot be read; one too few makes the pixel value run
// past the end.
TEST(ReaderWalk, WalkMustEndAtFileEnd) {
  const std::string good = Meta(kExplicitLE) + SmallImage();
  EXPECT_EQ(AnalyzeBytes(good)->resultCode, 3);
  EXPECT_EQ(AnalyzeBytes(good + "Z")->resultCode, 1);
  auto shortByOne = AnalyzeBytes(good.substr(0, good.size() - 1), true);
  EXPECT_EQ(shortByOne->resultCode, 1);
  EXPECT_NE(shortByOne->dumpText.find("文件分析中断!\r\n\r\n"), std::string::npos);
}

// Without pixel data a complete walk gives 2. Pixel data inside a sequence item, such as that of
// an icon, gets its record but does not make the file displayable, since FindElement answers for
// the top level alone.
TEST(ReaderWalk, DisplayableNeedsTopLevelPixelData) {
  const std::string noPixels = Meta(kExplicitLE) + Us(0x0028, 0x0010, 2);
  EXPECT_EQ(AnalyzeBytes(noPixels)->resultCode, 2);
  const std::string nested =
      Meta(kExplicitLE) +
      ExpSeqUndefined(0x0008, 0x1140, Item(Exp(0x7FE0, 0x0010, "OW", "abcd"), true));
  auto a = AnalyzeBytes(nested);
  EXPECT_EQ(a->resultCode, 2);
  EXPECT_EQ(WithKey(*a, vx::kTagPixelData).size(), 1u);
  EXPECT_EQ(a->FindElement(vx::kTagPixelData), nullptr);
}

// Implicit VR files do not state an element's type, so it has to be known from the tag. An unknown
// tag in an even group ends the walk, while one in an odd, private group is taken as UN and passed
// over by its length.
TEST(ReaderWalk, ImplicitUnknownAndPrivateTags) {
  const std::string pixels = Imp(0x7FE0, 0x0010, "abcd");
  const std::string lead = Imp(0x0008, 0x1030, std::string(120, 'd')) + Imp(0x0008, 0x0060, "CT");
  auto unknown = AnalyzeBytes(lead + Imp(0x0004, 0x9999, "xx") + pixels, true);
  EXPECT_EQ(unknown->resultCode, 1);
  // The message gives the element's number, counted from 1, and its offset. The two lead elements
  // take 128 and 10 bytes, so the unknown one is number 3 at 138.
  EXPECT_NE(unknown->dumpText.find("3:138 处的类型未知,分析结束"), std::string::npos);

  auto priv = AnalyzeBytes(lead + Imp(0x0009, 0x1001, "private!") + pixels);
  EXPECT_EQ(priv->resultCode, 3);
  ASSERT_NE(priv->FindElement(DicomTagKey(0x0009, 0x1001)), nullptr);
  EXPECT_EQ(priv->FindElement(DicomTagKey(0x0009, 0x1001))->vr, vx::DicomVrCode('U', 'N'));
  EXPECT_EQ(ValueOf(*priv, 0x0009, 0x1001), "private!");

  // A private element of undefined length is walked as a sequence.
  const std::string privSeq =
      Tag(0x0009, 0x1010, 0xFFFFFFFF) + Item(Imp(0x0008, 0x1150, "1.2"), true) + SeqEnd();
  auto seq = AnalyzeBytes(lead + privSeq + pixels);
  EXPECT_EQ(seq->resultCode, 3);
  ASSERT_EQ(WithKey(*seq, DicomTagKey(0x0008, 0x1150)).size(), 1u);
  EXPECT_EQ(WithKey(*seq, DicomTagKey(0x0008, 0x1150))[0]->depth, 1);
}

TEST(ReaderWalk, ImplicitDefinedSequenceWithThreeItems) {
  std::string items;
  for (const char* uid : {"1.1", "1.2", "1.3"})
    items += Item(Imp(0x0008, 0x1155, std::string(uid) + '\0'));
  const std::string file =
      Meta(kImplicitLE) + Imp(0x0008, 0x1140, items) + Imp(0x7FE0, 0x0010, "abcd");
  auto a = AnalyzeBytes(file);
  EXPECT_EQ(a->resultCode, 3);
  const auto found = WithKey(*a, DicomTagKey(0x0008, 0x1155));
  ASSERT_EQ(found.size(), 3u);
  for (const auto* r : found) EXPECT_EQ(r->depth, 1);
  const auto* sq = a->FindElement(DicomTagKey(0x0008, 0x1140));
  ASSERT_NE(sq, nullptr);
  // A sequence record carries -1 for length and end even though the file gave a defined length.
  // Code that uses these fields must not take them for a real extent.
  EXPECT_EQ(sq->valueLength, -1);
  EXPECT_EQ(sq->nextOffset, -1);
}

TEST(ReaderWalk, BrokenItemInDefinedImplicitSequenceContinuesBehindIt) {
  // Eight bytes are enough to be read as an item header, but they do not hold the item tag. The
  // defined length of the sequence still tells where the next element starts, so the pixel data
  // behind it is reached.
  const std::string items = Item(Imp(0x0008, 0x1155, "1.1\0")) + "garbage!";
  const std::string file =
      Meta(kImplicitLE) + Imp(0x0008, 0x1140, items) + Imp(0x7FE0, 0x0010, "abcd");
  EXPECT_EQ(AnalyzeBytes(file)->resultCode, 3);
  // The explicit form has no known end, so the same fault ends the walk.
  const std::string explicitFile =
      Meta(kExplicitLE) + ExpSeqUndefined(0x0008, 0x1140, "garbage!") + SmallImage();
  EXPECT_EQ(AnalyzeBytes(explicitFile)->resultCode, 1);
}

// Depth counts the enclosing sequences: 1 for an element in an item of a top-level sequence, 2 one
// sequence further in. The dump indents by four spaces for each level.
TEST(ReaderWalk, ExplicitSequencesNestedTwice) {
  const std::string inner =
      ExpSeqUndefined(0x0008, 0x1250, Item(Exp(0x0008, 0x1155, "UI", "1.22"), true));
  const std::string outer =
      ExpSeqUndefined(0x0008, 0x1140, Item(Exp(0x0008, 0x1150, "UI", "1.11") + inner, true));
  // A defined-length explicit sequence beside it.
  const std::string definedItems = Item(Exp(0x0020, 0x000D, "UI", "1.33"));
  // With the VR given as SQ, a defined length does not make the content an opaque value: its items
  // are walked too, and the UID inside gets a record of its own at depth 1.
  const std::string defined = Exp(0x0008, 0x1115, "SQ", definedItems);
  const std::string file = Meta(kExplicitLE) + outer + defined + SmallImage();
  DumpFlagsScope flags(0x04);
  auto a = AnalyzeBytes(file, true);
  EXPECT_EQ(a->resultCode, 3);
  ASSERT_EQ(WithKey(*a, DicomTagKey(0x0008, 0x1150)).size(), 1u);
  EXPECT_EQ(WithKey(*a, DicomTagKey(0x0008, 0x1150))[0]->depth, 1);
  ASSERT_EQ(WithKey(*a, DicomTagKey(0x0008, 0x1155)).size(), 1u);
  EXPECT_EQ(WithKey(*a, DicomTagKey(0x0008, 0x1155))[0]->depth, 2);
  EXPECT_EQ(WithKey(*a, DicomTagKey(0x0020, 0x000D))[0]->depth, 1);
  EXPECT_NE(a->dumpText.find("\r\n    [0008,1150]\r\n"), std::string::npos);
  EXPECT_NE(a->dumpText.find("\r\n        [0008,1155]\r\n"), std::string::npos);
  EXPECT_NE(a->dumpText.find("\r\n[0028,0010]\r\n"), std::string::npos);
  // The counter has to be back at 0 after the last sequence, or the elements behind it would be
  // recorded as nested.
  EXPECT_EQ(a->depth, 0);
}

// Each turn wraps what was built so far in one more sequence, so the innermost UID lies 200 levels
// down. The walk gives up with code 1, and the depth counter must return to 0 on that way out as
// well.
TEST(ReaderWalk, DeepNestingEndsTheWalkWithoutExhaustingTheStack) {
  std::string nested = Exp(0x0008, 0x1155, "UI", "1.2");
  for (int i = 0; i < 200; ++i) nested = ExpSeqUndefined(0x0008, 0x1140, Item(nested, true));
  auto a = AnalyzeBytes(Meta(kExplicitLE) + nested + SmallImage());
  EXPECT_EQ(a->resultCode, 1);
  EXPECT_EQ(a->depth, 0);
}

// Every body claims a length its bytes cannot fulfil: beyond the end of the file, or negative once
// held in a signed 32-bit number, as 0xFFFFFFF4 is -12. They cover plain elements, a sequence, an
// item and a pixel data fragment.
TEST(ReaderWalk, LyingLengthsEndTheWalk) {
  const std::string meta = Meta(kExplicitLE);
  const std::vector<std::string> bodies = {
      Exp(0x0028, 0x0010, "US", "").substr(0, 6) + U16(0xFFFF) +
          "ab",  // 16-bit length past the end
      U16(0x0009) + U16(0x1000) + "OB" + std::string(2, '\0') + U32(0x7FFFFFFF) +
          "x",  // 32-bit length past the end
      U16(0x0009) + U16(0x1000) + "OB" + std::string(2, '\0') + U32(0xFFFFFFF4) +
          "xxxx",  // negative length
      U16(0x0008) + U16(0x1140) + "SQ" + std::string(2, '\0') + U32(0x7FFFFFF0) + Item("abc"),
      ExpSeqUndefined(0x0008, 0x1140, Tag(0xFFFE, 0xE000, 0xFFFFFFF0)),
      U16(0x7FE0) + U16(0x0010) + "OB" + std::string(2, '\0') + U32(0xFFFFFFFF) +
          Tag(0xFFFE, 0xE000, 0x7FFFFFFF),
  };
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(i);
    auto a = AnalyzeBytes(meta + SmallImage().substr(0, 10) + bodies[i], true);
    EXPECT_EQ(a->resultCode, 1);
    vx::ByteBuffer pixels;
    // A broken walk still leaves records behind, and callers may use them. Pixel extraction is
    // therefore run without a demand on its result, and no record may yield more bytes than the
    // file or the filled buffer holds.
    a->ExtractPixelData(pixels);
    for (const auto& r : a->elements) {
      vx::ByteBuffer b;
      const std::int32_t n = r.CopyValue(a->fileBytes, b);
      EXPECT_LE(n, a->fileBytes.size);
      EXPECT_LE(n, b.size);
    }
  }
}

TEST(ReaderWalk, CopyValueOfAValueOutsideTheFile) {
  auto a = AnalyzeBytes(Meta(kExplicitLE) + Exp(0x0010, 0x0010, "PN", "Doe^John") + SmallImage());
  ASSERT_GT(a->elements.count, 1);
  // Record 0 is the transfer syntax from the meta group, so 1 is the patient name. It is a copy:
  // changing its positions below leaves the analyzer's table alone.
  vx::DicomElementRecord r = a->elements[1];
  vx::ByteBuffer b;
  EXPECT_EQ(r.CopyValue(a->fileBytes, b), 8);
  EXPECT_EQ(b.growBy, 8);
  // The value lies in the valueLength bytes before nextOffset. With an end four bytes behind the
  // file nothing is copied, yet the buffer holds one zero byte, so reading it as text gives an
  // empty string.
  r.nextOffset = a->fileBytes.size + 4;
  EXPECT_EQ(r.CopyValue(a->fileBytes, b), 0);
  ASSERT_EQ(b.size, 1);
  EXPECT_EQ(b.data[0], 0);
  // A length of -1, as sequence records have, is treated differently from a bad position: the
  // buffer ends up with no bytes at all, so its data must not be read as text.
  r.valueLength = -1;
  EXPECT_EQ(r.CopyValue(a->fileBytes, b), 0);
  EXPECT_EQ(b.size, 0);
  EXPECT_EQ(b.growBy, 4);
}

TEST(ReaderWalk, RecordsHoldPositions) {
  const std::string meta = Meta(kExplicitLE);
  auto a = AnalyzeBytes(meta + Exp(0x0010, 0x0010, "PN", "Doe^John") + SmallImage());
  const auto* name = a->FindElement(DicomTagKey(0x0010, 0x0010));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->headerOffset, static_cast<std::int32_t>(meta.size()));
  EXPECT_EQ(name->valueLength, 8);
  // The header of a PN element takes 8 bytes: tag 4, VR 2, length 2. With the 8 bytes of
  // "Doe^John" the next element starts 16 behind this one.
  EXPECT_EQ(name->nextOffset, name->headerOffset + 16);
  EXPECT_EQ(name->vr, vx::DicomVrCode('P', 'N'));
  EXPECT_EQ(a->metaGroupState, 1);
  EXPECT_EQ(a->elementCounter, a->elements.count);
  // Unused table entries are marked unknown.
  ASSERT_GT(a->elements.capacity, a->elements.count);
  EXPECT_EQ(a->elements.data[a->elements.count].vr, -1);
  EXPECT_EQ(a->elements.data[a->elements.count].depth, -1);
}

// Each bit of the flag word adds one part to a line: 0x01 the element number, 0x02 the range from
// header to next element, 0x04 the tag, 0x20 the value, and 0x08 with 0x10 the VR and the name.
// Rows is element 2, right behind the single meta element, and its 8 header and 2 value bytes give
// a range of 10.
TEST(ReaderDump, FlagWordShapesTheLines) {
  const std::string meta = Meta(kExplicitLE);
  const std::string file = meta + Us(0x0028, 0x0010, 512) + SmallImage();
  const auto rowsAt = static_cast<std::int32_t>(meta.size());
  struct Case {
    std::int32_t flags;
    std::string line;
  };
  const std::vector<Case> cases = {
      {0x04, "[0028,0010]\r\n"},
      {0x01 | 0x04, "2:[0028,0010]\r\n"},
      {0x02, "(" + std::to_string(rowsAt) + "-" + std::to_string(rowsAt + 10) + ")\r\n"},
      {0x04 | 0x08 | 0x10, "[0028,0010]:US,Rows\r\n"},
      {0x04 | 0x20, "[0028,0010],512\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    DumpFlagsScope scope(c.flags);
    auto a = AnalyzeBytes(file, true);
    // The line break in front ties the match to the start of a line. Without it "[0028,0010]"
    // would also be found behind a number or an offset that the flags did not ask for.
    EXPECT_NE(a->dumpText.find("\r\n" + c.line), std::string::npos) << a->dumpText;
  }
  // Flags alone write nothing: with the dump switched off the text stays empty however many bits
  // are set.
  DumpFlagsScope scope(0x7FFF);
  auto off = AnalyzeBytes(file, false);
  EXPECT_TRUE(off->dumpText.empty());
}

// Binary values are printed as numbers, integers as signed: the UL 0xFFFFFFFF shows as -1 and the
// SS 0xFFFE as -2. Long text is cut, here 60 letters to 48. A sequence gets no value part, and
// pixel data gets the comma but no content.
TEST(ReaderDump, BinaryValues) {
  double d = 1.5;
  float f = -2.25f;
  std::string dBytes(8, '\0'), fBytes(4, '\0');
  std::memcpy(dBytes.data(), &d, 8);
  std::memcpy(fBytes.data(), &f, 4);
  const std::string file =
      Meta(kExplicitLE) + Exp(0x0018, 0x9087, "FD", dBytes) + Exp(0x0018, 0x9089, "FL", fBytes) +
      Exp(0x0028, 0x0000, "UL", U32(0xFFFFFFFF)) + Exp(0x0028, 0x0106, "SS", U16(0xFFFE)) +
      Exp(0x0009, 0x0010, "LO", std::string(60, 'A')) + Exp(0x0008, 0x1140, "SQ", "") +
      SmallImage();
  DumpFlagsScope scope(0x04 | 0x20);
  auto a = AnalyzeBytes(file, true);
  EXPECT_EQ(a->resultCode, 3);
  for (const std::string line :
       {"[0018,9087],1.500000\r\n", "[0018,9089],-2.250000\r\n", "[0028,0000],-1\r\n",
        "[0028,0106],-2\r\n", "[0008,1140]\r\n", "[7FE0,0010],\r\n"})
    EXPECT_NE(a->dumpText.find("\r\n" + line), std::string::npos) << line;
  EXPECT_NE(a->dumpText.find("[0009,0010]," + std::string(48, 'A') + "\r\n"), std::string::npos);
}

// Numbers in a big endian file are turned round inside the loaded bytes, so readers of a record's
// value need not know the file's order. Text such as the DS spacing has no byte order and must
// come through as written.
TEST(ReaderPixels, BigEndianFile) {
  const std::string file = Meta(kBigEndian) +
                           Exp(0x0028, 0x0000, "UL", U32(0x01020304, true), true) +
                           Exp(0x0028, 0x0030, "DS", "0.5\\0.25", true) + SmallImage(true);
  auto a = AnalyzeBytes(file);
  ASSERT_EQ(a->resultCode, 3);
  EXPECT_EQ(a->transferSyntax, 3);
  EXPECT_EQ(a->littleEndian, 0);
  std::int32_t columns = 0, rows = 0, bits = 0;
  EXPECT_EQ(a->GetSize(columns, rows), 1);
  EXPECT_EQ(columns, 2);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(a->GetBitsAllocated(bits), 1);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(ValueOf(*a, 0x0028, 0x0000), U32(0x01020304));  // swapped in place
  vx::ByteBuffer pixels;
  // The pixel bytes stand as 1 to 8 in the file. As 16-bit samples they are swapped in pairs, so
  // 01 02 comes out as 02 01.
  ASSERT_EQ(a->ExtractPixelData(pixels), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pixels.data), 8),
            std::string("\x02\x01\x04\x03\x06\x05\x08\x07", 8));
  ASSERT_NE(a->imageInfo, nullptr);
  EXPECT_FLOAT_EQ(a->imageInfo->spacing[1], 0.25f);
}

TEST(ReaderPixels, PlainAndEncapsulated) {
  auto plain = AnalyzeBytes(Meta(kExplicitLE) + SmallImage());
  vx::ByteBuffer pixels;
  ASSERT_EQ(plain->ExtractPixelData(pixels), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pixels.data), 8),
            std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));

  // The first item is the offset table, which may be empty; the second is a fragment holding just
  // the JPEG start and end markers. That suffices because these bytes are handed on, not decoded.
  const std::string fragments = Item("") + Item("\xFF\xD8\xFF\xD9");
  const std::string encapsulated = U16(0x7FE0) + U16(0x0010) + "OB" + std::string(2, '\0') +
                                   U32(0xFFFFFFFF) + fragments + SeqEnd();
  // The first 40 bytes of the small image are its attributes before the pixel data. The
  // encapsulated element then takes the place of the plain one.
  auto jpeg =
      AnalyzeBytes(Meta("1.2.840.10008.1.2.4.70") + SmallImage().substr(0, 40) + encapsulated);
  ASSERT_EQ(jpeg->resultCode, 3);
  const auto* r = jpeg->FindElement(vx::kTagPixelData);
  ASSERT_NE(r, nullptr);
  // The length of encapsulated pixel data is measured by the walk, as the file gives none. It
  // includes the closing delimiter: 8 for the empty item, 12 for the fragment and 8 for the
  // delimiter make 28.
  EXPECT_EQ(r->valueLength, static_cast<std::int32_t>(fragments.size() + 8));
  ASSERT_EQ(jpeg->ExtractPixelData(pixels), r->valueLength);
  EXPECT_EQ(
      std::string(reinterpret_cast<char*>(pixels.data), static_cast<std::size_t>(pixels.size)),
      fragments + SeqEnd());

  // Baseline JPEG is handed on like the lossless form; MPEG2 is not shown at all.
  auto baseline =
      AnalyzeBytes(Meta("1.2.840.10008.1.2.4.50") + SmallImage().substr(0, 40) + encapsulated);
  EXPECT_EQ(baseline->resultCode, 3);
  EXPECT_EQ(baseline->ExtractPixelData(pixels), r->valueLength);
  auto video =
      AnalyzeBytes(Meta("1.2.840.10008.1.2.4.100") + SmallImage().substr(0, 40) + encapsulated);
  EXPECT_EQ(video->resultCode, 2);
  EXPECT_EQ(video->ExtractPixelData(pixels), 0);
}

// A 5 x 3 grey 16-bit code stream made by OpenJPEG's own tool.
std::string Jpeg2000Stream(const TempFolder& folder) {
  std::string pgm = "P5\n5 3\n65535\n";
  // PGM stores 16-bit samples high byte first, hence the big endian flag. The thousands give the
  // row: sample 7 lies in row 1 and is 1007, so a picture turned upside down or shifted cannot
  // pass.
  for (int i = 0; i < 15; ++i) pgm += U16(static_cast<std::uint16_t>(1000 * (i / 5) + i), true);
  const std::string in = folder.Write("in.pgm", pgm);
  const std::string out = folder / "out.j2k";
  const std::string command = "opj_compress -i " + in + " -o " + out + " -n 1 >/dev/null 2>&1";
  vx::ByteBuffer bytes;
  // An empty string stands for a tool that is missing or failed, or a result that cannot be
  // loaded. Callers check for it before they build a file from the stream.
  if (std::system(command.c_str()) != 0 || !bytes.LoadFile(out)) return {};
  return std::string(reinterpret_cast<const char*>(bytes.data),
                     static_cast<std::size_t>(bytes.size));
}

TEST(ReaderPixels, Jpeg2000RowsTopToBottom) {
  TempFolder folder;
  std::string stream = Jpeg2000Stream(folder);
  ASSERT_FALSE(stream.empty());
  // Fragments must have even length, so an odd stream gets a padding byte, which the decoder has
  // to tolerate behind the end of the code stream.
  if (stream.size() % 2) stream += '\0';
  const std::string encapsulated = U16(0x7FE0) + U16(0x0010) + "OB" + std::string(2, '\0') +
                                   U32(0xFFFFFFFF) + Item("") + Item(stream) + Item(stream) +
                                   SeqEnd();
  const std::string file = Meta("1.2.840.10008.1.2.4.90") + Us(0x0028, 0x0002, 1) +
                           Exp(0x0028, 0x0008, "IS", "2 ") + Us(0x0028, 0x0010, 3) +
                           Us(0x0028, 0x0011, 5) + Us(0x0028, 0x0100, 16) + encapsulated;
  auto a = AnalyzeBytes(file);
  ASSERT_EQ(a->resultCode, 3);
  vx::ByteBuffer pixels;
  // The file holds two frames, yet the result is 30 bytes, 5 x 3 samples of 2 bytes: plain
  // extraction gives a single frame. Others are fetched through the frame list below.
  ASSERT_EQ(a->ExtractPixelData(pixels), 30);
  for (int i = 0; i < 15; ++i) {
    std::uint16_t v;
    std::memcpy(&v, pixels.data + 2 * i, 2);
    EXPECT_EQ(v, 1000 * (i / 5) + i) << i;
  }
  // Frame by frame: a code stream in each fragment.
  const vx::EncapsulatedFrames frames = a->Jpeg2000Frames(2);
  ASSERT_EQ(frames.frames.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(a->DecodeJpeg2000Frame(frames, i, pixels), 30);
  // The list has entries 0 and 1. An index behind the last one gives 0 bytes instead of reading
  // past the list.
  EXPECT_EQ(a->DecodeJpeg2000Frame(frames, 2, pixels), 0);
}

TEST(ReaderPixels, Jpeg2000StreamMustDescribeTheFrame) {
  TempFolder folder;
  std::string stream = Jpeg2000Stream(folder);
  ASSERT_FALSE(stream.empty());
  if (stream.size() % 2) stream += '\0';
  const std::string encapsulated = U16(0x7FE0) + U16(0x0010) + "OB" + std::string(2, '\0') +
                                   U32(0xFFFFFFFF) + Item("") + Item(stream) + SeqEnd();
  // The stream is 5 x 3 with one component; attributes that say otherwise get no pixels, and a
  // frame of 30000 x 30000 is refused before its 1.8 GB are ever allocated.
  struct Case {
    // Each of the first three rows differs from the stream in one respect: columns, rows, samples.
    // The last one asks for 30000 x 30000 x 2 bytes.
    std::uint16_t samples, rows, columns;
  } cases[] = {{1, 3, 4}, {1, 4, 5}, {3, 3, 5}, {1, 30000, 30000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.samples << " x " << c.rows << " x " << c.columns);
    const std::string file = Meta("1.2.840.10008.1.2.4.90") + Us(0x0028, 0x0002, c.samples) +
                             Us(0x0028, 0x0010, c.rows) + Us(0x0028, 0x0011, c.columns) +
                             Us(0x0028, 0x0100, 16) + encapsulated;
    auto a = AnalyzeBytes(file);
    vx::ByteBuffer pixels;
    EXPECT_EQ(a->ExtractPixelData(pixels), 0);
    // The buffer may have been filled before the mismatch was found, so it need not be empty. It
    // must not exceed the 30 bytes of the true frame, which shows that the attributes did not
    // decide its size.
    EXPECT_LE(pixels.size, 30);
  }
}

TEST(ReaderWalk, FilesConvertedByDcmtk) {
  TempFolder folder;
  const std::string source = folder.Write(
      "src.dcm",
      Meta(kExplicitLE) + Exp(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7") +
          Exp(0x0008, 0x0018, "UI", "1.2.3.4") + Exp(0x0008, 0x0060, "CS", "OT") +
          Exp(0x0010, 0x0010, "PN", "Doe^John") +
          ExpSeqUndefined(0x0008, 0x1140, Item(Exp(0x0008, 0x1150, "UI", "1.2.3.5"), true)) +
          Exp(0x0028, 0x0004, "CS", "MONOCHROME2 ") + SmallImage());
  struct Case {
    const char* option;
    std::int32_t code;
  };
  // The options make dcmconv write explicit little endian, implicit little endian and explicit big
  // endian. The same elements must come back from each, and the pixels must be the same bytes 1 to
  // 8, which for big endian requires the swap.
  for (const Case c : {Case{"+te", 1}, Case{"+ti", 0}, Case{"+tb", 3}}) {
    SCOPED_TRACE(c.option);
    const std::string out = folder / (std::string("out") + c.option + ".dcm");
    const std::string command =
        std::string("dcmconv -q ") + c.option + " " + source + " " + out + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    vx::DicomFileAnalyzer a;
    a.Analyze(out);
    EXPECT_EQ(a.resultCode, 3);
    EXPECT_EQ(a.transferSyntax, c.code);
    std::int32_t columns = 0, rows = 0;
    a.GetSize(columns, rows);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(WithKey(a, DicomTagKey(0x0008, 0x1150)).size(), 1u);
    vx::ByteBuffer pixels;
    ASSERT_EQ(a.ExtractPixelData(pixels), 8);
    EXPECT_EQ(pixels.data[0], 1);
    EXPECT_EQ(pixels.data[7], 8);
  }
}

// The workbench settings a test changes, restored when it ends.
struct SettingsScope {
  vx::WorkbenchSettings saved = vx::Settings();
  ~SettingsScope() { vx::Settings() = saved; }
};

// A scanned folder may hold entries that are not files: a pipe without a
// writer, a socket, a link to an endless device, a sub-folder. Offering every
// entry to the reader and to the series loads the two files and returns; a
// reader waiting on the pipe shows as the test's time-out.
TEST(ReaderSpecialFiles, FolderWithPipeSocketAndDeviceLinkLoadsOnlyItsFiles) {
  TempFolder folder;
  vx::test::SpecialFiles special(folder.Path());
  ASSERT_TRUE(special.Ok());
  // Both files carry the same series UID and differ in position, so they must end up as two images
  // of one series.
  folder.Write("a.dcm", Meta(kExplicitLE) + Exp(0x0020, 0x000E, "UI", "1.2.3.4") +
                            Exp(0x0020, 0x0032, "DS", "0\\0\\0 ") + SmallImage());
  folder.Write("b.dcm", Meta(kExplicitLE) + Exp(0x0020, 0x000E, "UI", "1.2.3.4") +
                            Exp(0x0020, 0x0032, "DS", "0\\0\\1 ") + SmallImage());
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    entries.push_back(entry.path());
  // Guards the test itself: if a special entry were missing from the listing, the rest would pass
  // without having tried it.
  ASSERT_EQ(entries.size(), special.Paths().size() + 2);

  std::vector<std::string> read;
  for (const std::string& path : entries) {
    SCOPED_TRACE(path);
    vx::DicomFileAnalyzer a;
    a.Analyze(path);
    if (a.resultCode == vx::kDicomDisplayable) {
      read.push_back(std::filesystem::path(path).filename());
    } else {
      EXPECT_EQ(a.resultCode, vx::kDicomNotRead);
      EXPECT_EQ(a.fileBytes.size, 0);
    }
  }
  // A directory listing comes in no fixed order, so the names are sorted before they are compared.
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (std::vector<std::string>{"a.dcm", "b.dcm"}));

  TempFolder temp;
  SettingsScope settings;
  vx::Settings().TempSavePath = temp.Path();
  vx::Settings().DumpFilenameToIni = 0;
  vx::Settings().EnableSignDialog = 0;
  // Declared last and so destroyed first, while the settings still name the temporary folder and
  // that folder still exists. Moving it above them would turn that order round.
  vx::SeriesCollection collection;
  int added = 0;
  for (const std::string& path : entries)
    if (collection.AddFile(path) == 0) ++added;
  EXPECT_EQ(added, 2);
  ASSERT_EQ(collection.GetCount(), 1);
  EXPECT_EQ(collection.GetAt(0)->GetImageCount(), 2);
}

// "depth:GGGG,EEEE" of every element, sorted.
std::vector<std::string> ReaderTags(const vx::DicomFileAnalyzer& a) {
  std::vector<std::string> tags;
  for (const auto& r : a.elements)
    tags.push_back(platform::Format("%d:%04X,%04X", r.depth, r.group, r.element));
  std::sort(tags.begin(), tags.end());
  return tags;
}

// The same list as dcmdump reads the file (items and delimiters left out;
// dcmdump indents two spaces per item and two per element inside it); nothing
// when dcmdump is not installed.
std::optional<std::vector<std::string>> DcmdumpTags(const std::string& path) {
  // Nothing returned means there is no second reading to compare with. A pipe that fails to open
  // gives an empty list instead, which makes the comparison fail rather than be skipped.
  if (std::system("command -v dcmdump >/dev/null 2>&1") != 0) return std::nullopt;
  std::vector<std::string> tags;
  // The quotes are needed because the files are named after their cases, and those names contain
  // spaces.
  std::FILE* pipe = ::popen(("dcmdump -q '" + path + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return tags;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    const std::string_view line(buffer);
    const std::size_t indent = line.find_first_not_of(' ');
    // An element line holds "(gggg,eeee)" behind its indent, so the closing bracket stands 10
    // places after the opening one. Headings, blank lines and the remainder of a line longer than
    // the buffer fail this and are passed over.
    if (indent == std::string_view::npos || line.size() < indent + 11 || line[indent] != '(' ||
        line[indent + 10] != ')')
      continue;
    std::string tag(line.substr(indent + 1, 9));
    // The reader's list uses capital hex digits, so the tag is raised to match before the texts
    // are compared.
    for (char& c : tag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (tag.starts_with("FFFE,")) continue;
    // One level adds two spaces for the item and two for the element in it, so an indent of 8 is
    // depth 2.
    tags.push_back(std::to_string(indent / 4) + ":" + tag);
  }
  ::pclose(pipe);
  std::sort(tags.begin(), tags.end());
  return tags;
}

// Explicit UN of undefined length, as a writer that did not know the tag
// leaves a sequence: its items are implicit VR little endian up to the
// sequence delimiter, whatever the file's own syntax, and the walk goes on
// behind it in the file's syntax.
TEST(ReaderWalk, ExplicitUnOfUndefinedLengthIsAnImplicitSequence) {
  // UN takes the long header form: two reserved bytes after the VR, then a 32-bit length. The big
  // endian flag turns the tag and the length, but not the two letters.
  auto unHeader = [](std::uint16_t g, std::uint16_t e, bool be) {
    return U16(g, be) + U16(e, be) + "UN" + std::string(2, '\0') + U32(0xFFFFFFFF, be);
  };
  // Implicit contents: a UID, a nested Rows of 7 and a nested implicit sequence.
  const std::string innerSeq =
      Tag(0x0008, 0x1250, 0xFFFFFFFF) + Item(Imp(0x0008, 0x1155, "1.22"), true) + SeqEnd();
  // The nested Rows of 7 is a trap: it must neither replace the image's own 2 rows nor be swapped
  // in a big endian file. Items and delimiters around this content are little endian in every
  // case, also where the UN header itself is big endian.
  const std::string content = Imp(0x0008, 0x1150, "1.11") + Imp(0x0028, 0x0010, U16(7)) + innerSeq;
  const std::string definedInner = Imp(0x0008, 0x1250, Item(Imp(0x0008, 0x1155, "1.22")));
  const std::string definedContent =
      Imp(0x0008, 0x1150, "1.11") + Imp(0x0028, 0x0010, U16(7)) + definedInner;
  struct Case {
    const char* name;
    std::string file;
    bool bigEndian;
  };
  const std::vector<Case> cases = {
      {"items of undefined length",
       Meta(kExplicitLE) + unHeader(0x0008, 0x1140, false) + Item(content, true) +
           Item(content, true) + SeqEnd() + Exp(0x0010, 0x0010, "PN", "Doe^John") + SmallImage(),
       false},
      {"items of defined length",
       Meta(kExplicitLE) + unHeader(0x0008, 0x1140, false) + Item(definedContent) + SeqEnd() +
           Exp(0x0010, 0x0010, "PN", "Doe^John") + SmallImage(),
       false},
      {"no items",
       Meta(kExplicitLE) + unHeader(0x0008, 0x1140, false) + SeqEnd() +
           Exp(0x0010, 0x0010, "PN", "Doe^John") + SmallImage(),
       false},
      {"inside an explicit item",
       Meta(kExplicitLE) +
           ExpSeqUndefined(0x0008, 0x1115,
                           Item(unHeader(0x0008, 0x1140, false) + Item(content, true) + SeqEnd() +
                                    Exp(0x0020, 0x000D, "UI", "1.33"),
                                true)) +
           Exp(0x0010, 0x0010, "PN", "Doe^John") + SmallImage(),
       false},
      {"big endian file",
       Meta(kBigEndian) + unHeader(0x0008, 0x1140, true) + Item(content, true) + SeqEnd() +
           Exp(0x0010, 0x0010, "PN", "Doe^John", true) + SmallImage(true),
       true},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write(std::string(c.name) + ".dcm", c.file);
    vx::DicomFileAnalyzer a;
    a.Analyze(path);
    ASSERT_EQ(a.resultCode, 3);
    EXPECT_EQ(a.depth, 0);
    // The sequence is walked with other rules than the file, so the file's own settings must be
    // back afterwards. If they were not, the patient name and the image behind it would be
    // misread.
    EXPECT_EQ(a.explicitVr, 1);
    EXPECT_EQ(a.littleEndian, c.bigEndian ? 0 : 1);
    EXPECT_EQ(ValueOf(a, 0x0010, 0x0010), "Doe^John");
    std::int32_t columns = 0, rows = 0;
    EXPECT_EQ(a.GetSize(columns, rows), 1);
    // The size comes from the Rows at the top level; 7 here would mean that the nested one was
    // taken.
    EXPECT_EQ(rows, 2);
    vx::ByteBuffer pixels;
    ASSERT_EQ(a.ExtractPixelData(pixels), 8);
    EXPECT_EQ(pixels.data[0], c.bigEndian ? 2 : 1);  // 16-bit pixels come in host order
    // The nested Rows are read in implicit little endian: 7, whatever the file's order.
    for (const auto* r : WithKey(a, DicomTagKey(0x0028, 0x0010))) {
      if (r->depth == 0) continue;
      ASSERT_EQ(r->valueLength, 2);
      // The value's two bytes end at nextOffset. The low byte 7 comes first and the 0 second,
      // which also shows that the bytes were left unswapped.
      EXPECT_EQ(a.fileBytes.data[r->nextOffset - 2], 7);
      EXPECT_EQ(a.fileBytes.data[r->nextOffset - 1], 0);
    }
    if (const auto dcmdump = DcmdumpTags(path)) {
      EXPECT_EQ(ReaderTags(a), *dcmdump);
    }
  }
  // Known elements, whether or not dcmdump is there.
  auto a = AnalyzeBytes(cases[0].file);
  // The first case holds the content in two items, so each nested tag appears twice. The inner UID
  // lies in a sequence within the item and has depth 2.
  EXPECT_EQ(WithKey(*a, DicomTagKey(0x0008, 0x1150)).size(), 2u);
  ASSERT_EQ(WithKey(*a, DicomTagKey(0x0008, 0x1155)).size(), 2u);
  EXPECT_EQ(WithKey(*a, DicomTagKey(0x0008, 0x1155))[0]->depth, 2);
  ASSERT_NE(a->FindElement(DicomTagKey(0x0008, 0x1140)), nullptr);
  // The record says SQ although the file says UN, so later code sees a sequence and not an unknown
  // value.
  EXPECT_EQ(a->FindElement(DicomTagKey(0x0008, 0x1140))->vr, vx::DicomVrCode('S', 'Q'));
}

// The standard lists a few retired elements without a name; an implicit-VR
// file holding one still needs their VRs to walk on.
TEST(ReaderWalk, ImplicitFileWithUnnamedRetiredElements) {
  // The table gives the VR expected for each tag. A tag without a known VR would break the walk
  // off with 1, so code 3 shows that it was passed and the pixel data behind it found.
  struct Case {
    std::uint16_t group, element;
    char vr[3];
    std::string value;
  };
  const std::vector<Case> cases = {
      {0x0008, 0x0202, "OB", "ab"},
      {0x0018, 0x0061, "DS", "12.5"},
      {0x0018, 0x9445, "OB", "cd"},
      {0x0028, 0x0020, "OB", "ef"},
      {0x0400, 0x0315, "FL", U32(0x3F800000)},
      {0x300A, 0x0782, "US", U16(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.group << "," << c.element);
    auto a = AnalyzeBytes(Meta(kImplicitLE) + Imp(0x0008, 0x0060, "CT") +
                          Imp(c.group, c.element, c.value) + Imp(0x7FE0, 0x0010, "abcd"));
    EXPECT_EQ(a->resultCode, 3);
    const vx::DicomElementRecord* r = a->FindElement(DicomTagKey(c.group, c.element));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->vr, vx::DicomVrCode(c.vr[0], c.vr[1]));
    EXPECT_EQ(ValueOf(*a, c.group, c.element), c.value);
  }
}

}  // namespace

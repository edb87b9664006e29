/*
 * Checks the constant transfer syntax and DICOM dictionary tables together with the lookups that
 * read them. The transfer syntax tests pin codes, display names and prefix matching. The
 * dictionary tests start with the shape and order of the rows, go on to hand-picked tags, and end
 * by comparing the lookups with a plain scan over the table. Tags reach LookupVr and LookupName as
 * one key from DicomTagKey, and a VR is compared as the number DicomVrCode makes of its two
 * letters.
 */
#include "workbench/series/dicom_dictionary.h"
#include "workbench/series/transfer_syntax.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vx {
namespace {

// Needs at least two letters, because indexing a string_view checks nothing. "OB" gives 0x424F:
// 'O' (0x4F) is the low byte and 'B' (0x42) the high one.
std::int32_t VrOf(std::string_view letters) { return DicomVrCode(letters[0], letters[1]); }

// A code doubles as the row's index, so a row put in the middle would shift the codes after it.
// The set's insert reports false for a UID that is already there, which is how a duplicate shows.
TEST(TransferSyntaxTable, CodesArePositionsAndUidsAreUnique) {
  std::set<std::string_view> uids;
  for (std::size_t i = 0; i < TransferSyntaxTable.size(); ++i) {
    EXPECT_EQ(TransferSyntaxTable[i].code, static_cast<std::int32_t>(i));
    EXPECT_TRUE(uids.insert(TransferSyntaxTable[i].uid).second) << TransferSyntaxTable[i].uid;
  }
  // The loop would still pass if a new row were inserted and the codes renumbered to match. These
  // two fixed positions catch that.
  EXPECT_STREQ(TransferSyntaxTable[21].uid, "1.2.840.10008.1.2.4.70");
  EXPECT_STREQ(TransferSyntaxTable[41].uid, "1.2.840.10008.1.2.6.2");
}

TEST(TransferSyntaxTable, DisplayNames) {
  struct Case {
    std::int32_t code;
    const char* name;
  } cases[] = {
      {0, "隐藏VR的小端模式[D]"}, {3, "显式VR的大端模式（废弃）"}, {24, "无损JPEG2000"},
      {25, "JPEG2000"},           {32, "MPEG-4 AVC/H.264 "},       {36, "立体声MPEG-4 AVC/H.264 "},
      {41, "XML编码（废弃）"},    {-1, "错误的传输语法"},          {42, "错误的传输语法"},
  };
  // Codes beyond the rows, -1 and 42 here, give the error text. The trailing spaces in two of the
  // names are part of the expected text.
  for (const Case& c : cases) EXPECT_STREQ(TransferSyntaxDisplayName(c.code), c.name) << c.code;
}

TEST(TransferSyntaxTable, PrefixMatchTakesFirstRowInTableOrder) {
  struct Case {
    const char* prefix;
    std::int32_t code;
  } cases[] = {
      {"1.2.840.10008.1.2", 0},  // also begins rows 1 ... 41
      {"1.2.840.10008.1.2.1", 1},      {"1.2.840.10008.1.2.1.99", 2},
      {"1.2.840.10008.1.2.2", 3},      {"1.2.840.10008.1.2.4.90", 24},
      {"1.2.840.10008.1.2.4.91", 25},  {"1.2.840.10008.1.2.4.10", 30},
      {"1.2.840.10008.1.2.4.108", 38}, {"", 0},
      {"1.2.840.10008.1.2.4.909", -1}, {"1.2.3", -1},
  };
  // The argument has to be the beginning of a row's UID, not the other way round. "...4.10" stops
  // at row 30 although row 38 ("...4.108") begins with it too, while "...4.909" is longer than row
  // 24's "...4.90" and gives -1.
  for (const Case& c : cases) EXPECT_EQ(MatchTransferSyntaxPrefix(c.prefix), c.code) << c.prefix;
}

TEST(DicomDictionary, RowsKeepTheirPositionsAndRealVrs) {
  for (std::size_t i = 0; i < DicomDictionary.size(); ++i) {
    const DicomDictionaryRow& row = DicomDictionary[i];
    ASSERT_EQ(row.index, static_cast<std::int32_t>(i));
    ASSERT_TRUE(row.name && *row.name) << i;
    // Two capital letters and a terminator: VrOf reads both letters without checking, and the
    // lookup tests rely on that.
    ASSERT_TRUE(row.vr[0] >= 'A' && row.vr[0] <= 'Z' && row.vr[1] >= 'A' && row.vr[1] <= 'Z' &&
                !row.vr[2])
        << i;
  }
}

// The name is needed because rows can share a tag: (0028,0400) stands in the table twice. A miss
// records a failure and returns 0, which is also a valid row, so the return value alone does not
// tell.
std::size_t RowOf(std::uint16_t group, std::uint16_t element, std::string_view name) {
  for (const DicomDictionaryRow& row : DicomDictionary) {
    if (row.group == group && row.element == element && name == row.name) return row.index;
  }
  ADD_FAILURE() << std::hex << group << "," << element << " " << name;
  return 0;
}

TEST(DicomDictionary, StandardOrderAndSpecialRows) {
  // The (0028,04x0) family follows the rows that share its tags.
  EXPECT_LT(RowOf(0x0028, 0x0404, "Details of Coefficients"),
            RowOf(0x0028, 0x0400, "Rows For Nth Order Coefficients"));
  EXPECT_LT(RowOf(0x0028, 0x0400, "Transform Label"),
            RowOf(0x0028, 0x0403, "Coefficient Coding Pointers"));
  // (7Fxx) follows (7FE0), and the item tags close the table.
  EXPECT_LT(RowOf(0x7FE0, 0x0002, "Extended Offset Table Lengths"),
            RowOf(0x7F00, 0x0010, "Variable Pixel Data"));
  EXPECT_EQ(RowOf(0xFFFE, 0xE0DD, "Sequence Delimitation Item"), DicomDictionary.size() - 1);
  EXPECT_EQ(RowOf(0x0002, 0x0000, "File Meta Information Group Length"), 0u);
  EXPECT_EQ(DicomDictionary[RowOf(0x0008, 0x0000, "Group Length") + 1].group, 0x0008);

  // Collected in table order, so the comparison fixes the order of these rows as well as their
  // number.
  std::vector<std::uint16_t> elementZeroGroups;
  for (const DicomDictionaryRow& row : DicomDictionary) {
    if (row.element == 0) elementZeroGroups.push_back(row.group);
  }
  // Two group lengths; the others are the (1000,xxx0) and (1010,xxxx) families.
  EXPECT_EQ(elementZeroGroups, (std::vector<std::uint16_t>{0x0002, 0x0008, 0x1000, 0x1010}));
}

TEST(DicomDictionary, Lookups) {
  struct Case {
    std::uint16_t group, element;
    const char* vr;  // nullptr: none
    const char* name;
  } cases[] = {
      {0x0028, 0x0010, "US", "Rows"},
      {0x0018, 0x0000, "UL", "Group length"},
      {0x0009, 0x0000, "UL", "Group length"},
      {0x0008, 0x0000, "UL", "Group Length"},
      {0x0002, 0x0000, "UL", "File Meta Information Group Length"},
      {0x0028, 0x0400, "LO", "Transform Label"},
      {0x0028, 0x0410, "US", "Rows For Nth Order Coefficients"},
      {0x0028, 0x04F3, "AT", "Coefficient Coding Pointers"},
      {0x0028, 0x0812, "US", "Number of Tables"},
      {0x0028, 0x08A8, "AT", "Image Data Location"},
      {0x0028, 0x0414, nullptr, "Unknown tag"},
      {0x6002, 0x3000, "OB", "Overlay Data"},
      {0x6002, 0x0010, "US", "Overlay Rows"},
      {0x60FE, 0x4000, "LT", "Overlay Comments"},
      {0x6000, 0x1302, "DS", "ROI Mean"},
      {0x6002, 0x0014, nullptr, "Unknown tag"},
      {0x5004, 0x0005, "US", "Curve Dimensions"},
      {0x5002, 0x200A, "UL", "Total Time"},
      {0x5002, 0x2600, "SQ", "Curve Referenced Overlay Sequence"},
      {0x7F10, 0x0010, "OB", "Variable Pixel Data"},
      {0x7F02, 0x0040, "OW", "Variable Coefficients SDDN"},
      {0x7F10, 0x0050, nullptr, "Unknown tag"},
      {0x1000, 0x0010, "US", "Escape Triplet"},
      {0x1000, 0x0124, "US", "Shift Table Size"},
      {0x1000, 0x0005, "US", "Shift Table Triplet"},
      {0x1000, 0x0015, "US", "Zonal Map"},
      {0x1010, 0x0000, "US", "Zonal Map"},
      {0x0009, 0x0010, "UN", "Private tag"},
      {0x0004, 0x9999, nullptr, "Unknown tag"},
      {0x0020, 0x3105, nullptr, "Source Image IDs"},
      {0x0020, 0x3100, "CS", "Source Image IDs"},
      {0x0008, 0x0081, "ST", "Institution Address"},
      {0x0010, 0x0010, "PN", "Patient's Name"},
      {0x0028, 0x3006, "US", "LUT Data"},
      {0x0028, 0x0106, "US", "Smallest Image Pixel Value"},
      {0x0004, 0x1200, "UL", "Offset of the First Directory Record of the Root Directory Entity"},
      {0x7FE0, 0x0010, "OB", "Pixel Data"},
      {0x7FE0, 0x0001, "OV", "Extended Offset Table"},
      {0xFFFE, 0xE000, "OB", "Item"},
      {0xFFFE, 0xE0DD, "OB", "Sequence Delimitation Item"},
      // Retired elements the standard lists without a name still have their VR.
      {0x0008, 0x0202, "OB", "Retired-blank"},
      {0x0018, 0x0061, "DS", "Retired-blank"},
      {0x0018, 0x9445, "OB", "Retired-blank"},
      {0x0028, 0x0020, "OB", "Retired-blank"},
      {0x0400, 0x0315, "FL", "Retired-blank"},
      {0x300A, 0x0782, "US", "Retired-blank"},
  };
  // Name and VR are looked up separately and can differ in outcome: (0020,3105) has a name but the
  // VR code -1. Element 0 comes before the private rule, so (0009,0000) is "Group length" and
  // (0009,0010) "Private tag".
  for (const Case& c : cases) {
    const std::uint32_t key = DicomTagKey(c.group, c.element);
    SCOPED_TRACE(testing::Message() << std::hex << c.group << "," << c.element);
    EXPECT_EQ(LookupVr(key), c.vr ? VrOf(c.vr) : -1);
    EXPECT_STREQ(LookupName(key), c.name);
  }
  EXPECT_EQ(LookupVr(DicomTagKey(0x7FE0, 0x0010)), 0x424F);
  // The element fills the upper 16 bits of the key and the group the lower 16, so keys do not sort
  // by group.
  EXPECT_EQ(DicomTagKey(0x0028, 0x0010), 0x00100028u);
}

// The reference for the indexed lookup: the first row in table order with exactly this tag. It
// knows nothing of repeating groups, so a tag such as (6002,3000) may give nullptr here and still
// have a name.
const DicomDictionaryRow* LinearScan(std::uint32_t key) {
  for (const DicomDictionaryRow& row : DicomDictionary) {
    if (DicomTagKey(row.group, row.element) == key) return &row;
  }
  return nullptr;
}

TEST(DicomDictionary, IndexAgreesWithFirstMatchScan) {
  // Every row's tag, and near misses around it: the odd (private) group, the
  // next group, the next element, other digits of the repeating families.
  std::set<std::uint32_t> keys;
  for (const DicomDictionaryRow& row : DicomDictionary) {
    const std::uint16_t g = row.group, e = row.element;
    // The sums are computed as int and cast back to 16 bits, so they wrap: group 0xFFFE + 2
    // becomes 0x0000. The XOR flips the low byte, turning 0x0028 into 0x00D7.
    for (std::uint16_t group : {g, std::uint16_t(g | 1), std::uint16_t(g + 2),
                                std::uint16_t(g + 0x10), std::uint16_t(g ^ 0xFF)}) {
      for (std::uint16_t element :
           {e, std::uint16_t(e + 1), std::uint16_t(e + 0x10), std::uint16_t(e ^ 0xFF)}) {
        keys.insert(DicomTagKey(group, element));
      }
    }
  }
  int unmatched = 0;
  for (std::uint32_t key : keys) {
    SCOPED_TRACE(testing::Message() << std::hex << key);
    const char* name = LookupName(key);
    ASSERT_TRUE(name && *name);
    if (const DicomDictionaryRow* row = LinearScan(key)) {
      // Both sides are char pointers, so this compares addresses: the lookup must return the
      // string of the first matching row, not just an equal text.
      ASSERT_EQ(name, row->name);
      ASSERT_EQ(LookupVr(key), VrOf(row->vr));
    } else {
      ++unmatched;
      // Outside the repeating families the rules know, only the generic
      // names can come back, never a neighbouring row.
      const std::uint16_t g = static_cast<std::uint16_t>(key), high = g & 0xFF00;
      if (g != 0x0020 && g != 0x0028 && g != 0x1000 && high != 0x5000 && high != 0x6000 &&
          high != 0x7F00) {
        ASSERT_TRUE(name == std::string_view("Group length") ||
                    name == std::string_view("Private tag") ||
                    name == std::string_view("Unknown tag"))
            << name;
      }
    }
  }
  // Keeps the branch above from going idle: if the neighbours nearly all hit real rows, the
  // generic names would hardly be tested.
  EXPECT_GT(unmatched, 1000);
}

}  // namespace
}  // namespace vx

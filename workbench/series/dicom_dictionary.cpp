/*
 * Turns a tag key into its VR code or English name. Both lookups first run a binary search over an
 * index of the static row table; on a miss they fall through to a chain of rules for group
 * lengths, repeating groups and private tags. The index is built once from the rows on first use
 * and is read-only afterwards, so the lookups share no changing state. Returned names point at
 * static text, so callers hold nothing they must release.
 */
#include "workbench/series/dicom_dictionary.h"

#include <algorithm>
#include <vector>

namespace vx {

constexpr std::array<DicomDictionaryRow, kDicomDictionarySize> DicomDictionary = {{
#include "workbench/series/dicom_dictionary_table.inc"
}};

// A short table leaves zero rows at the end; a long one does not compile.
static_assert(DicomDictionary.back().index == kDicomDictionarySize - 1 &&
              DicomDictionary.back().name);

namespace {

// Takes exactly three chars, so a literal with other than two letters does not compile. "US" gives
// 0x55 | 0x53 << 8 = 0x5355. It also converts a row's own letters at lookup time.
constexpr std::int32_t Vr(const char (&letters)[3]) { return DicomVrCode(letters[0], letters[1]); }

constexpr std::int32_t kUS = Vr("US"), kUL = Vr("UL"), kSS = Vr("SS"), kCS = Vr("CS"),
                       kLO = Vr("LO"), kSH = Vr("SH"), kAT = Vr("AT"), kOB = Vr("OB"),
                       kOW = Vr("OW"), kLT = Vr("LT"), kSQ = Vr("SQ"), kIS = Vr("IS"),
                       kDS = Vr("DS"), kUN = Vr("UN");

struct Entry {
  std::uint16_t element;
  std::int32_t vr;
  const char* name;
};

// Sorted by key, first row winning for a repeated key: a binary search then
// finds exactly what a first-match scan of the rows finds.
struct IndexEntry {
  // The element sits in the high half, so the order is by element first and group second:
  // (0010,0020) has the key 0x00200010.
  std::uint32_t key;
  // Used directly as a subscript into DicomDictionary, so the index stored in a row must equal the
  // row's real position.
  std::int32_t row;
};

// The function-local static is initialised once, even when several threads make the first call
// together, and is const from then on.
const std::vector<IndexEntry>& Index() {
  static const std::vector<IndexEntry> index = [] {
    std::vector<IndexEntry> entries;
    entries.reserve(DicomDictionary.size());
    for (const DicomDictionaryRow& row : DicomDictionary) {
      entries.push_back({DicomTagKey(row.group, row.element), row.index});
    }
    // The sort must be stable: rows with equal keys keep their table order, and the erase below
    // relies on that to keep the earliest.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
    entries.erase(
        std::unique(entries.begin(), entries.end(),
                    [](const IndexEntry& a, const IndexEntry& b) { return a.key == b.key; }),
        entries.end());
    return entries;
  }();
  return index;
}

// Null when no row has exactly this key. The pointer goes into the static table and so stays
// valid.
const DicomDictionaryRow* FindRow(std::uint32_t key) {
  const std::vector<IndexEntry>& index = Index();
  auto it = std::lower_bound(index.begin(), index.end(), key,
                             [](const IndexEntry& e, std::uint32_t k) { return e.key < k; });
  // lower_bound stops at the first key not below the wanted one, which may be a larger key, hence
  // the equality test.
  if (it == index.end() || it->key != key) return nullptr;
  return &DicomDictionary[static_cast<std::size_t>(it->row)];
}

// A linear scan, so the small tables need no particular order. Null tells Fallback to go on to its
// next rule.
template <std::size_t N>
const Entry* FindEntry(const Entry (&entries)[N], std::uint16_t element) {
  for (const Entry& entry : entries) {
    if (entry.element == element) return &entry;
  }
  return nullptr;
}

// (0028,04x0) and (0028,08x0) families, keyed with the second-to-last digit as 0.
constexpr Entry kCompressionFamilies[] = {
    {0x0400, kUS, "Rows For Nth Order Coefficients"},
    {0x0401, kUS, "Columns For Nth Order Coefficients"},
    {0x0402, kLO, "Coefficient Coding"},
    {0x0403, kAT, "Coefficient Coding Pointers"},
    {0x0800, kCS, "Code Label"},
    {0x0802, kUS, "Number of Tables"},
    {0x0803, kAT, "Code Table Location"},
    {0x0804, kUS, "Bits For Code Word"},
    {0x0808, kAT, "Image Data Location"},
};

// Subscripted by the lowest hex digit of the element, 0 to 4, so the order of the names matters.
constexpr const char* kTripletNames[] = {"Escape Triplet", "Run Length Triplet",
                                         "Huffman Table Size", "Huffman Table Triplet",
                                         "Shift Table Size"};

constexpr Entry kCurves[] = {
    {0x0005, kUS, "Curve Dimensions"},
    {0x0010, kUS, "Number of Points"},
    {0x0020, kCS, "Type of Data"},
    {0x0022, kLO, "Curve Description"},
    {0x0030, kSH, "Axis Units"},
    {0x0040, kSH, "Axis Labels"},
    {0x0103, kUS, "Data Value Representation"},
    {0x0104, kUS, "Minimum Coordinate Value"},
    {0x0105, kUS, "Maximum Coordinate Value"},
    {0x0106, kSH, "Curve Range"},
    {0x0110, kUS, "Curve Data Descriptor"},
    {0x0112, kUS, "Coordinate Start Value"},
    {0x0114, kUS, "Coordinate Step Value"},
    {0x1001, kCS, "Curve Activation Layer"},
    {0x2000, kUS, "Audio Type"},
    {0x2002, kUS, "Audio Sample Format"},
    {0x2004, kUS, "Number of Channels"},
    {0x2006, kUL, "Number of Samples"},
    {0x2008, kUL, "Sample Rate"},
    {0x200A, kUL, "Total Time"},
    {0x200C, kOB, "Audio Sample Data"},
    {0x200E, kLT, "Audio Comments"},
    {0x2500, kLO, "Curve Label"},
    {0x2600, kSQ, "Curve Referenced Overlay Sequence"},
    {0x2610, kUS, "Curve Referenced Overlay Group"},
    {0x3000, kOB, "Curve Data"},
};

constexpr Entry kOverlays[] = {
    {0x0010, kUS, "Overlay Rows"},
    {0x0011, kUS, "Overlay Columns"},
    {0x0012, kUS, "Overlay Planes"},
    {0x0015, kIS, "Number of Frames in Overlay"},
    {0x0022, kLO, "Overlay Description"},
    {0x0040, kCS, "Overlay Type"},
    {0x0045, kLO, "Overlay Subtype"},
    {0x0050, kSS, "Overlay Origin"},
    {0x0051, kUS, "Image Frame Origin"},
    {0x0052, kUS, "Overlay Plane Origin"},
    {0x0060, kCS, "Overlay Compression Code"},
    {0x0061, kSH, "Overlay Compression Originator"},
    {0x0062, kSH, "Overlay Compression Label"},
    {0x0063, kCS, "Overlay Compression Description"},
    {0x0066, kAT, "Overlay Compression Step Pointers"},
    {0x0068, kUS, "Overlay Repeat Interval"},
    {0x0069, kUS, "Overlay Bits Grouped"},
    {0x0100, kUS, "Overlay Bits Allocated"},
    {0x0102, kUS, "Overlay Bit Position"},
    {0x0110, kCS, "Overlay Format"},
    {0x0200, kUS, "Overlay Location"},
    {0x0800, kCS, "Overlay Code Label"},
    {0x0802, kUS, "Overlay Number of Tables"},
    {0x0803, kAT, "Overlay Code Table Location"},
    {0x0804, kUS, "Overlay Bits For Code Word"},
    {0x1001, kCS, "Overlay Activation Layer"},
    {0x1100, kUS, "Overlay Descriptor - Gray"},
    {0x1101, kUS, "Overlay Descriptor - Red"},
    {0x1102, kUS, "Overlay Descriptor - Green"},
    {0x1103, kUS, "Overlay Descriptor - Blue"},
    {0x1200, kUS, "Overlays - Gray"},
    {0x1201, kUS, "Overlays - Red"},
    {0x1202, kUS, "Overlays - Green"},
    {0x1203, kUS, "Overlays - Blue"},
    {0x1301, kIS, "ROI Area"},
    {0x1302, kDS, "ROI Mean"},
    {0x1303, kDS, "ROI Standard Deviation"},
    {0x1500, kLO, "Overlay Label"},
    {0x3000, kOB, "Overlay Data"},
    {0x4000, kLT, "Overlay Comments"},
};

constexpr Entry kVariablePixelData[] = {
    {0x0010, kOB, "Variable Pixel Data"},        {0x0011, kUS, "Variable Next Data Group"},
    {0x0020, kOW, "Variable Coefficients SDVN"}, {0x0030, kOW, "Variable Coefficients SDHN"},
    {0x0040, kOW, "Variable Coefficients SDDN"},
};

// What a tag the rows lack gets: the rules in order, a rule that matches the
// group but not the element passing on to the next.
Entry Fallback(std::uint16_t group, std::uint16_t element) {
  // For results without a VR of their own: odd groups are private and get UN, even ones get -1,
  // which LookupVr passes on as "not known".
  const std::int32_t lastResortVr = (group & 1) ? kUN : -1;
  // Must come before the group rules: element 0 of group 0x1000 would otherwise be named "Escape
  // Triplet".
  if (element == 0x0000) return {element, kUL, "Group length"};
  if (group == 0x0020 && (element & 0xFF00) == 0x3100)
    return {element, lastResortVr, "Source Image IDs"};
  const Entry* entry = nullptr;
  // The mask clears the second-to-last digit: 0x0412 becomes 0x0402 and finds "Coefficient
  // Coding".
  if (group == 0x0028) entry = FindEntry(kCompressionFamilies, element & 0xFF0F);
  // This rule answers for the whole group, whatever the element. Element 0x0013 has the last digit
  // 3 and gets "Huffman Table Triplet"; digits from 5 up get "Zonal Map".
  if (!entry && group == 0x1000) {
    const unsigned digit = element & 0xF;
    return {element, kUS, digit < std::size(kTripletNames) ? kTripletNames[digit] : "Zonal Map"};
  }
  // Only the high byte of the group is compared, so 0x5002 is looked up in the same table as
  // 0x5000.
  if (!entry && (group & 0xFF00) == 0x5000) entry = FindEntry(kCurves, element);
  if (!entry && (group & 0xFF00) == 0x6000) entry = FindEntry(kOverlays, element);
  if (!entry && (group & 0xFF00) == 0x7F00) entry = FindEntry(kVariablePixelData, element);
  // The copy holds the element as the table spells it, which for a masked match differs from the
  // tag's own. The lookups read only the VR and the name.
  if (entry) return *entry;
  return {element, lastResortVr, (group & 1) ? "Private tag" : "Unknown tag"};
}

}  // namespace

// The casts take the key apart again: the low 16 bits are the group, the high 16 bits the element.
std::int32_t LookupVr(std::uint32_t tagKey) {
  if (const DicomDictionaryRow* row = FindRow(tagKey)) return Vr(row->vr);
  return Fallback(static_cast<std::uint16_t>(tagKey), static_cast<std::uint16_t>(tagKey >> 16)).vr;
}

// Taking the name out of the temporary Entry is fine, because only the pointer is copied and the
// text it points at is static.
const char* LookupName(std::uint32_t tagKey) {
  if (const DicomDictionaryRow* row = FindRow(tagKey)) return row->name;
  return Fallback(static_cast<std::uint16_t>(tagKey), static_cast<std::uint16_t>(tagKey >> 16))
      .name;
}

}  // namespace vx

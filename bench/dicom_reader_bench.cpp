// Files per second of the workbench's DICOM reader (load, walk and record
// every element, image summary) against DCMTK on the same files, read from
// the page cache:
//  - 200 CT-like slices of 512 x 512 16-bit pixels with about 100 elements,
//  - one file with 5000 private elements.
// The workbench's reader has every byte of the file in memory when it is
// done, pixels included, so the peer is DCMTK with its pixel data loaded
// (loadFile, then loadAllDataIntoMemory and the pixel array fetched).
// DCMTK's plain loadFile leaves values longer than 4 KiB on disk; it is
// listed as well, as the cost of the header walk alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "shared/utility.h"
#include "tests/support/temp_dir.h"
#include "workbench/series/dicom_file_analyzer.h"

namespace {

// Appends the low byte first whatever the host's byte order: 0x0100 becomes the bytes 00 01.
void Put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

// Low half first, so the pixel length 524288 (0x00080000) goes out as 00 00 08 00.
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, static_cast<std::uint16_t>(v));
  Put16(s, static_cast<std::uint16_t>(v >> 16));
}

// Explicit VR little endian; values padded to even length as the standard asks.
void Element(std::string& s, std::uint16_t g, std::uint16_t e, const char* vr, std::string value) {
  // The padding comes before the length is written, because the length counts it: "M" is stored as
  // "M " with length 2. UIDs are padded with a NUL, the other values with a space.
  if (value.size() % 2) value += (vr[0] == 'U' && vr[1] == 'I') ? '\0' : ' ';
  Put16(s, g);
  Put16(s, e);
  s += vr;
  const std::string v(vr);
  // These VRs take two reserved zero bytes and a 32-bit length. The others have a 16-bit length
  // straight after the VR, which holds at most 65535, so the 524288 bytes of a slice's pixels need
  // the OW form.
  if (v == "OB" || v == "OW" || v == "UN" || v == "UT" || v == "SQ") {
    Put16(s, 0);
    Put32(s, static_cast<std::uint32_t>(value.size()));
  } else {
    Put16(s, static_cast<std::uint16_t>(value.size()));
  }
  s += value;
}

// US holds a binary number, not text: the value is two bytes, so it needs no padding.
void Us(std::string& s, std::uint16_t g, std::uint16_t e, std::uint16_t v) {
  std::string value;
  Put16(value, v);
  Element(s, g, e, "US", value);
}

// Replaces `s` with the preamble, the marker and the meta group.
void Meta(std::string& s) {
  // assign drops whatever the string held, so this must run before the first data element is
  // appended.
  s.assign(128, '\0');
  s += "DICM";
  std::string meta;
  std::string version;
  // The version is the byte pair 00 01; written low byte first, 0x0100 gives that order.
  Put16(version, 0x0100);
  Element(meta, 0x0002, 0x0001, "OB", version);
  Element(meta, 0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.2");
  Element(meta, 0x0002, 0x0003, "UI", "1.2.826.0.1.3680043.2.1125.1.1");
  // Declares explicit VR little endian, the encoding that Element writes. The two must change
  // together, or readers would misparse the data set.
  Element(meta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  Element(meta, 0x0002, 0x0012, "UI", "1.2.826.0.1.3680043.2.1125");
  Element(meta, 0x0002, 0x0013, "SH", "VXBENCH");
  std::string length;
  // The group length counts the bytes that follow its own element, padding included. That is why
  // the group is built in a separate string and appended after it.
  Put32(length, static_cast<std::uint32_t>(meta.size()));
  Element(s, 0x0002, 0x0000, "UL", length);
  s += meta;
}

// Elements are appended exactly in call order and DICOM wants ascending tags, so a new element
// belongs at its sorted place. The index changes only values (instance UID and number, position,
// location, pixels), never the list of elements.
std::string CtSlice(int index) {
  std::string s;
  Meta(s);
  char text[64];
  Element(s, 0x0008, 0x0005, "CS", "ISO_IR 100");
  Element(s, 0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY\\AXIAL");
  Element(s, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2");
  std::snprintf(text, sizeof text, "1.2.826.0.1.3680043.2.1125.1.%d", index);
  Element(s, 0x0008, 0x0018, "UI", text);
  for (std::uint16_t e : {0x0020, 0x0021, 0x0022, 0x0023}) Element(s, 0x0008, e, "DA", "20210305");
  for (std::uint16_t e : {0x0030, 0x0031, 0x0032, 0x0033})
    Element(s, 0x0008, e, "TM", "093005.123");
  Element(s, 0x0008, 0x0050, "SH", "A123456");
  Element(s, 0x0008, 0x0060, "CS", "CT");
  Element(s, 0x0008, 0x0070, "LO", "VX Medical");
  Element(s, 0x0008, 0x0080, "LO", "General Hospital");
  Element(s, 0x0008, 0x0090, "PN", "Ref^Doctor");
  Element(s, 0x0008, 0x1010, "SH", "CT01");
  Element(s, 0x0008, 0x1030, "LO", "HEAD ROUTINE");
  Element(s, 0x0008, 0x103E, "LO", "AXIAL 5mm");
  Element(s, 0x0008, 0x1090, "LO", "Model X");
  // A referenced-image sequence of two items.
  std::string items;
  for (int i = 0; i < 2; ++i) {
    std::string item;
    Element(item, 0x0008, 0x1150, "UI", "1.2.840.10008.5.1.4.1.1.2");
    Element(item, 0x0008, 0x1155, "UI", "1.2.826.0.1.3680043.2.1125.9.9");
    // An item header is a tag and a 32-bit length with no VR, so Element can't write it. With
    // explicit lengths no delimiters are needed: an item holds 34 + 38 = 72 bytes, and the
    // sequence's value is 2 x (8 + 72) = 160.
    Put16(items, 0xFFFE);
    Put16(items, 0xE000);
    Put32(items, static_cast<std::uint32_t>(item.size()));
    items += item;
  }
  Element(s, 0x0008, 0x1140, "SQ", items);
  // The creator in (0009,0010) reserves elements 1000 to 10FF of the group for the private values
  // below.
  Element(s, 0x0009, 0x0010, "LO", "VX PRIVATE");
  // 24 elements, 1010 to 103E in steps of two.
  for (std::uint16_t e = 0x0010; e < 0x0040; e += 2) {  // private block
    std::snprintf(text, sizeof text, "private value %u", e);
    Element(s, 0x0009, static_cast<std::uint16_t>(0x1000 + e), "LO", text);
  }
  Element(s, 0x0010, 0x0010, "PN", "Doe^John");
  Element(s, 0x0010, 0x0020, "LO", "P0001");
  Element(s, 0x0010, 0x0030, "DA", "19700101");
  Element(s, 0x0010, 0x0040, "CS", "M");
  Element(s, 0x0010, 0x1010, "AS", "051Y");
  Element(s, 0x0018, 0x0015, "CS", "HEAD");
  Element(s, 0x0018, 0x0050, "DS", "5.0");
  Element(s, 0x0018, 0x0060, "DS", "120");
  Element(s, 0x0018, 0x0090, "DS", "250");
  Element(s, 0x0018, 0x1020, "LO", "V1.0");
  Element(s, 0x0018, 0x1030, "LO", "HEAD");
  Element(s, 0x0018, 0x1100, "DS", "250");
  Element(s, 0x0018, 0x1120, "DS", "0");
  Element(s, 0x0018, 0x1150, "IS", "1000");
  Element(s, 0x0018, 0x1151, "IS", "200");
  Element(s, 0x0018, 0x1152, "IS", "200");
  Element(s, 0x0018, 0x1160, "SH", "BODY");
  Element(s, 0x0018, 0x1170, "IS", "24");
  Element(s, 0x0018, 0x1210, "SH", "STANDARD");
  Element(s, 0x0018, 0x5100, "CS", "HFS");
  Element(s, 0x0020, 0x000D, "UI", "1.2.826.0.1.3680043.2.1125.2");
  Element(s, 0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1125.3");
  Element(s, 0x0020, 0x0010, "SH", "S1");
  Element(s, 0x0020, 0x0011, "IS", "2");
  Element(s, 0x0020, 0x0012, "IS", "1");
  std::snprintf(text, sizeof text, "%d", index + 1);
  Element(s, 0x0020, 0x0013, "IS", text);
  // Slices lie 5 mm apart along z, matching the slice thickness above: index 199 is at 995.000.
  // The backslash separates the three coordinates.
  std::snprintf(text, sizeof text, "-125.000\\-125.000\\%.3f", index * 5.0);
  Element(s, 0x0020, 0x0032, "DS", text);
  Element(s, 0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  Element(s, 0x0020, 0x0052, "UI", "1.2.826.0.1.3680043.2.1125.4");
  // An empty value: the element is a header with length 0.
  Element(s, 0x0020, 0x1040, "LO", "");
  std::snprintf(text, sizeof text, "%.3f", index * 5.0);
  Element(s, 0x0020, 0x1041, "DS", text);
  Us(s, 0x0028, 0x0002, 1);
  Element(s, 0x0028, 0x0004, "CS", "MONOCHROME2");
  Us(s, 0x0028, 0x0010, 512);
  Us(s, 0x0028, 0x0011, 512);
  Element(s, 0x0028, 0x0030, "DS", "0.488\\0.488");
  Us(s, 0x0028, 0x0100, 16);
  // 12 bits stored of the 16 allocated, with the highest at bit 11; the pixels written below stay
  // within 0 to 255.
  Us(s, 0x0028, 0x0101, 12);
  Us(s, 0x0028, 0x0102, 11);
  Us(s, 0x0028, 0x0103, 0);
  Element(s, 0x0028, 0x1050, "DS", "40\\400");
  Element(s, 0x0028, 0x1051, "DS", "400\\2000");
  Element(s, 0x0028, 0x1052, "DS", "-1024");
  Element(s, 0x0028, 0x1053, "DS", "1");
  Element(s, 0x0028, 0x1054, "LO", "HU");
  // Only the low byte of each pixel is set, to (pixel number + index) mod 256, so slice 3 starts
  // 3, 4, 5.
  std::string pixels(512 * 512 * 2, '\0');
  for (std::size_t i = 0; i < pixels.size(); i += 2)
    pixels[i] = static_cast<char>((i / 2 + index) & 0xFF);
  Element(s, 0x7FE0, 0x0010, "OW", pixels);
  return s;
}

// Fills odd, hence private, groups from 0029 with up to 256 values each. The count leaves out the
// creators: 5000 values take 19 full groups and 136 values in a twentieth, 004F, which adds 20
// creator elements.
std::string ManyPrivateElements(int count) {
  std::string s;
  Meta(s);
  Element(s, 0x0008, 0x0060, "CS", "OT");
  Us(s, 0x0028, 0x0010, 2);
  Us(s, 0x0028, 0x0011, 2);
  Us(s, 0x0028, 0x0100, 16);
  char text[64];
  int written = 0;
  for (std::uint16_t g = 0x0029; written < count; g += 2) {
    Element(s, g, 0x0010, "LO", "VX PRIVATE");
    for (std::uint16_t e = 0x1000; e <= 0x10FF && written < count; ++e, ++written) {
      std::snprintf(text, sizeof text, "value %d", written);
      // Every third value, starting with the first, is a DS number; the rest are LO text.
      Element(s, g, e, (written % 3) ? "LO" : "DS", (written % 3) ? text : "1.25");
    }
  }
  // Eight bytes: 2 x 2 pixels of 16 bits.
  Element(s, 0x7FE0, 0x0010, "OW", std::string(8, '\1'));
  return s;
}

struct BenchFiles {
  vx::test::TempDir folder{"vx_dicom_bench_"};
  std::vector<std::string> slices;
  std::string privateFile;
  std::size_t elementsPerSlice = 0;

  BenchFiles() {
    for (int i = 0; i < 200; ++i)
      slices.push_back(Write("slice" + std::to_string(i) + ".dcm", CtSlice(i)));
    privateFile = Write("private.dcm", ManyPrivateElements(5000));
    vx::DicomFileAnalyzer a;
    a.Analyze(slices[0]);
    // Slice 0 speaks for all 200, since they share one element list.
    elementsPerSlice = static_cast<std::size_t>(a.elements.count);
  }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = folder / name;
    vx::WriteFileBytes(path, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return path;
  }
};

BenchFiles& Files() {
  // Built on the first call and shared by the benchmarks, which call this before their timed loops
  // so that writing the files isn't measured.
  static BenchFiles files;
  return files;
}

// Analyze, then visit every recorded element as a caller scanning the table would.
std::int64_t AnalyzeAndWalk(const std::string& path) {
  vx::DicomFileAnalyzer a;
  a.Analyze(path);
  // The sum makes the walk's result observable: the callers pass it to DoNotOptimize, so the loop
  // can't be optimized away.
  std::int64_t sum = a.resultCode;
  for (const vx::DicomElementRecord& r : a.elements) sum += r.valueLength + r.group;
  return sum;
}

// Header walk only: long values (the pixels) stay on disk until asked for.
std::int64_t DcmtkLoadHeader(const std::string& path) {
  DcmFileFormat file;
  const OFCondition status = file.loadFile(path.c_str());
  // card() counts the data set's top-level elements, without those inside sequence items.
  return status.good() ? static_cast<std::int64_t>(file.getDataset()->card()) : -1;
}

// Everything in memory, as the workbench's reader leaves it, and the pixels in hand.
std::int64_t DcmtkLoadWithPixels(const std::string& path) {
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad() || file.loadAllDataIntoMemory().bad()) return -1;
  const Uint16* pixels = nullptr;
  unsigned long count = 0;
  DcmDataset* data = file.getDataset();
  // The array belongs to the data set, so it is valid only while `file` lives. The zero check
  // protects the index count - 1 below.
  if (data->findAndGetUint16Array(DCM_PixelData, pixels, &count).bad() || count == 0) return -1;
  return static_cast<std::int64_t>(data->card()) + pixels[count - 1];
}

// The reader is a template argument, so each one runs through the same loop and is called
// directly.
template <std::int64_t (*Read)(const std::string&)>
void CtSlices(benchmark::State& state) {
  const auto& slices = Files().slices;
  for (const auto& p : slices) benchmark::DoNotOptimize(Read(p));  // warm the page cache
  for (auto _ : state)
    for (const auto& p : slices) benchmark::DoNotOptimize(Read(p));
  // One iteration reads all 200 slices: the items per second are files, while the time shown is
  // for the whole set.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(slices.size()));
  // The analyzer's count, shown for the DCMTK runs too.
  state.counters["elements_per_file"] = static_cast<double>(Files().elementsPerSlice);
}

template <std::int64_t (*Read)(const std::string&)>
void PrivateElements(benchmark::State& state) {
  const auto& p = Files().privateFile;
  // The first read, untimed, creates the files if need be and warms the page cache.
  benchmark::DoNotOptimize(Read(p));
  for (auto _ : state) benchmark::DoNotOptimize(Read(p));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(CtSlices<AnalyzeAndWalk>)->Name("CtSlices/Analyzer")->Unit(benchmark::kMillisecond);
BENCHMARK(CtSlices<DcmtkLoadWithPixels>)
    ->Name("CtSlices/DcmtkWithPixels")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CtSlices<DcmtkLoadHeader>)
    ->Name("CtSlices/DcmtkHeaderOnly")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PrivateElements<AnalyzeAndWalk>)
    ->Name("PrivateElements5000/Analyzer")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PrivateElements<DcmtkLoadWithPixels>)
    ->Name("PrivateElements5000/DcmtkWithPixels")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PrivateElements<DcmtkLoadHeader>)
    ->Name("PrivateElements5000/DcmtkHeaderOnly")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Index volumes from NIfTI-1 files written here byte by byte as the format lays them out.
#include "workstation/modes/nifti_index_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vx::tridex {
namespace {

// The defaults describe a valid little volume of 4 x 3 x 2 uint8 voxels with data right after the
// header, so a test changes just the fields it is about. The voxel values start out empty and must
// be filled by tests that check them.
struct NiftiFile {
  std::int16_t dims[3] = {4, 3, 2};
  std::int16_t datatype = 2;
  // A float, as in the header itself, so a test can also store a fractional or negative offset.
  float voxOffset = 352.0f;
  std::int32_t sizeofHdr = 348;
  std::vector<double> values;  // in file order, converted to the datatype
  // Upper limit on the finished file's length, applied last; the default leaves the file whole.
  std::size_t cutTo = SIZE_MAX;

  // Builds the header at fixed byte positions, then appends each value in the width of the
  // datatype. Numbers are copied in the host's byte order. With the defaults and 24 values the
  // result is 352 + 24 = 376 bytes.
  std::vector<std::uint8_t> Bytes() const {
    // Never shorter than 352 bytes, so every header write below stays in bounds, and a negative
    // offset is never cast to an unsigned size. Bytes between header and data keep 0xEE, so a read
    // from the wrong place gives 238 rather than a harmless zero.
    std::vector<std::uint8_t> b(std::size_t(voxOffset > 352 ? voxOffset : 352), 0xEE);
    std::memset(b.data(), 0, 352);
    auto put = [&](std::size_t at, const void* p, std::size_t n) { std::memcpy(&b[at], p, n); };
    put(0, &sizeofHdr, 4);
    // The first entry is the number of dimensions; the unused ones after the three sizes are 1.
    const std::int16_t dim[8] = {3, dims[0], dims[1], dims[2], 1, 1, 1, 1};
    put(40, dim, 16);
    put(70, &datatype, 2);
    const std::int16_t bitpix = std::int16_t(8 * NiftiIndexSource::BytesPerVoxel(datatype));
    put(72, &bitpix, 2);
    put(108, &voxOffset, 4);
    put(344, "n+1\0", 4);
    for (double v : values) {
      std::uint8_t tmp[8];
      std::size_t n = 0;
      // Copies the object bytes of the converted value and records their count, so the insert
      // below appends 1, 2, 4 or 8 bytes as the type requires.
      auto as = [&](auto x) {
        std::memcpy(tmp, &x, sizeof x);
        n = sizeof x;
      };
      switch (datatype) {
        case 2: as(std::uint8_t(v)); break;
        case 256: as(std::int8_t(v)); break;
        case 4: as(std::int16_t(v)); break;
        case 512: as(std::uint16_t(v)); break;
        case 8: as(std::int32_t(v)); break;
        case 16: as(float(v)); break;
        case 64: as(v); break;
        default: as(std::uint8_t(v)); break;
      }
      b.insert(b.end(), tmp, tmp + n);
    }
    // Cutting after everything is written lets a test end the file inside the header, before the
    // stated offset or partway through a slice.
    if (cutTo < b.size()) b.resize(cutTo);
    return b;
  }
};

std::vector<double> Ramp(int n, double first, double step) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(first + step * i);
  return v;
}

struct TypeCase {
  const char* name;
  std::int16_t datatype;
  std::vector<double> values;
  std::vector<std::uint8_t> want;  // both slices, 4 x 3 each
};

// Printed by name: gtest would otherwise dump the raw bytes, padding included.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class DatatypeConversion : public ::testing::TestWithParam<TypeCase> {};

// Writes one volume in the case's datatype, reads both slices back and compares all 24 bytes with
// the expected ones.
TEST_P(DatatypeConversion, ValuesTakenByValue) {
  const TypeCase& c = GetParam();
  NiftiFile f;
  f.datatype = c.datatype;
  f.values = c.values;
  const auto bytes = f.Bytes();
  NiftiIndexSource src;
  ASSERT_EQ(src.OpenBytes(bytes.data(), bytes.size()), NiftiIndexResult::kOk);
  EXPECT_TRUE(src.SizeMatches(4, 3, 2));
  std::vector<std::uint8_t> got;
  for (int s = 0; s < 2; ++s) {
    // Prefilled with 77 so that a voxel ReadSlice leaves unwritten shows up in the comparison.
    std::vector<std::uint8_t> slice(12, 77);
    EXPECT_EQ(src.ReadSlice(s, 4, 3, slice.data()), 12);
    got.insert(got.end(), slice.begin(), slice.end());
  }
  EXPECT_EQ(got, c.want);
}

std::vector<std::uint8_t> Bytes(std::vector<int> v) { return {v.begin(), v.end()}; }

// Expected bytes are the values rounded to nearest and clamped to 0..255. In the float case the
// ramp runs -0.4, 0.2, 0.8, 1.4, 2.0, 2.6, giving 0, 0, 1, 1, 2, 3; no value there ends in .5, so
// ties are not pinned down. The case names become part of the gtest names, so they must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatatypeConversion,
    ::testing::Values(
        TypeCase{"Uint8", 2, Ramp(24, 0, 1),
                 Bytes({0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                        12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23})},
        // 300 would give 44 from its first byte; by value it is 255; -2 is 0.
        TypeCase{"Int16",
                 4,
                 {0, 1, 7, 300, -2, 255, 256, 4, 0,      0,     1, 2,
                  3, 3, 3, 3,   4,  4,   4,   4, -32768, 32767, 5, 6},
                 Bytes({0, 1, 7, 255, 0, 255, 255, 4, 0, 0,   1, 2,
                        3, 3, 3, 3,   4, 4,   4,   4, 0, 255, 5, 6})},
        TypeCase{"Uint16", 512, Ramp(24, 0, 2000),
                 Bytes({0,   255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255})},
        TypeCase{"Int8", 256, Ramp(24, -12, 1),
                 Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})},
        TypeCase{"Int32", 8, Ramp(24, -100000, 9000),
                 Bytes({0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255})},
        TypeCase{
            "Float", 16, Ramp(24, -0.4, 0.6),
            Bytes({0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 6, 6, 7, 7, 8, 9, 9, 10, 10, 11, 12, 12, 13, 13})},
        TypeCase{"Double", 64, Ramp(24, 250, 1),
                 Bytes({250, 251, 252, 253, 254, 255, 255, 255, 255, 255, 255, 255,
                        255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NiftiIndexImport, ReadsFromVoxOffsetNotFromTheHeaderEnd) {
  NiftiFile f;
  f.voxOffset = 400;  // 48 bytes of 0xEE between the header and the data
  f.values = Ramp(24, 1, 1);
  const auto bytes = f.Bytes();
  NiftiIndexSource src;
  ASSERT_EQ(src.OpenBytes(bytes.data(), bytes.size()), NiftiIndexResult::kOk);
  EXPECT_EQ(src.DataOffset(), 400);
  // The data begins at byte 400 with 1, 2, 3; reading from byte 352 would give 238 throughout.
  std::vector<std::uint8_t> slice(12);
  src.ReadSlice(0, 4, 3, slice.data());
  EXPECT_EQ(slice, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// A file with too little data still opens; what it lacks shows as zeros in ReadSlice and as a
// lower returned count.
TEST(NiftiIndexImport, MissingSlicesAndRowsAreZeroNotRepeated) {
  NiftiFile f;
  f.values = Ramp(24, 1, 1);
  f.cutTo = 352 + 12 + 6;  // slice 1 holds one full row and two voxels of the next
  const auto bytes = f.Bytes();
  NiftiIndexSource src;
  ASSERT_EQ(src.OpenBytes(bytes.data(), bytes.size()), NiftiIndexResult::kOk);
  struct Case {
    int slice, width, height;
    // Voxels copied from the file, not counting those filled with zero.
    std::int64_t taken;
    std::vector<std::uint8_t> want;
  } cases[] = {
      {0, 4, 3, 12, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
      {1, 4, 3, 6, Bytes({13, 14, 15, 16, 17, 18, 0, 0, 0, 0, 0, 0})},
      {2, 4, 3, 0, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},  // the volume is deeper
      {-1, 4, 3, 0, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      // A wider, taller volume: the file's slice at the top left, the rest 0.
      {0, 5, 4, 12, Bytes({1, 2, 3, 4, 0, 5, 6, 7, 8, 0, 9, 10, 11, 12, 0, 0, 0, 0, 0, 0})},
      // A smaller volume takes the common corner.
      {0, 2, 2, 4, Bytes({1, 2, 5, 6})},
  };
  for (const Case& c : cases) {
    // Prefilled with 99, so the zeros expected outside the file's data must have been written by
    // ReadSlice.
    std::vector<std::uint8_t> out(std::size_t(c.width * c.height), 99);
    EXPECT_EQ(src.ReadSlice(c.slice, c.width, c.height, out.data()), c.taken) << c.slice;
    EXPECT_EQ(out, c.want) << c.slice << " " << c.width;
  }
  // ReadSlice accepts a differing size, as the cases above show, while SizeMatches still reports
  // the difference.
  EXPECT_FALSE(src.SizeMatches(5, 4, 2));
}

TEST(NiftiIndexImport, RefusedFiles) {
  struct Case {
    const char* name;
    NiftiFile file;
    NiftiIndexResult result;
  };
  std::vector<Case> cases;
  {
    NiftiFile f;
    // 348 is 0x0000015C; with its four bytes reversed it reads 0x5C010000.
    f.sizeofHdr = 0x5C010000;  // a big-endian header
    cases.push_back({"big-endian", f, NiftiIndexResult::kNoHeader});
  }
  {
    NiftiFile f;
    f.cutTo = 200;
    cases.push_back({"short header", f, NiftiIndexResult::kNoHeader});
  }
  {
    NiftiFile f;
    f.datatype = 128;
    cases.push_back({"rgb", f, NiftiIndexResult::kUnsupportedType});
  }
  {
    NiftiFile f;
    f.voxOffset = 5000;
    // The buffer is first built 5000 bytes long and then cut, which leaves a complete header whose
    // offset lies beyond the file's 400 bytes.
    f.cutTo = 400;
    cases.push_back({"offset past the end", f, NiftiIndexResult::kBadOffset});
  }
  {
    NiftiFile f;
    // The header keeps 352.5, while the buffer size is truncated to 352.
    f.voxOffset = 352.5f;
    cases.push_back({"offset not whole", f, NiftiIndexResult::kBadOffset});
  }
  {
    NiftiFile f;
    f.voxOffset = -4;
    cases.push_back({"negative offset", f, NiftiIndexResult::kBadOffset});
  }
  for (const Case& c : cases) {
    const auto bytes = c.file.Bytes();
    NiftiIndexSource src;
    EXPECT_EQ(src.OpenBytes(bytes.data(), bytes.size()), c.result) << c.name;
    std::vector<std::uint8_t> out(12, 5);
    // After a refused open the source has no voxels to give, so the count is 0.
    EXPECT_EQ(src.ReadSlice(0, 4, 3, out.data()), 0) << c.name;
  }
}

TEST(NiftiIndexImport, OpensAFileAndRefusesAFolder) {
  test::TempDir dir;
  NiftiFile f;
  f.values = Ramp(24, 0, 1);
  const auto bytes = f.Bytes();
  // The name is appended directly, so Path() has to end in a separator for the file to land inside
  // the folder.
  const std::string path = dir.Path() + "index.nii";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Open reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  NiftiIndexSource src;
  EXPECT_EQ(src.Open(path), NiftiIndexResult::kOk);
  EXPECT_EQ(src.Width(), 4);
  EXPECT_EQ(src.Slices(), 2);
  NiftiIndexSource other;
  // A folder needs its own case because on Linux it can be opened for reading and fails only at
  // the read.
  EXPECT_EQ(other.Open(dir.Path()), NiftiIndexResult::kOpenFailed);
  EXPECT_EQ(other.Open(dir.Path() + "missing.nii"), NiftiIndexResult::kOpenFailed);
}

// Files written by nibabel (the Debian package python3-nibabel) rather than by this test: a
// uint8 and an int16 volume of 5 x 4 x 3, x fastest. Skipped where nibabel is not installed.
TEST(NiftiIndexImport, FilesWrittenByNibabel) {
  const std::string python = "/usr/bin/python3";
  // A missing interpreter and a failed import both give a nonzero status, so either one skips the
  // test.
  if (std::system((python + " -c 'import nibabel' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "python3-nibabel is not installed";
  test::TempDir dir;
  const std::string script = dir.Path() + "write.py";
  // With 'ij' indexing the first array axis is x, matching the order the reader expects. The int16
  // values run from -150 to 291, so they pass both ends of the byte range.
  std::ofstream(script) << "import sys\n"
                           "import numpy as np\n"
                           "import nibabel as nib\n"
                           "w, h, n = 5, 4, 3\n"
                           "x, y, z = np.meshgrid(np.arange(w), np.arange(h), np.arange(n),\n"
                           "                      indexing='ij')\n"
                           "u8 = ((x + 2 * y + 3 * z) * 7 % 256).astype(np.uint8)\n"
                           "i16 = (x * 100 - 150 + 13 * y + z).astype(np.int16)\n"
                           "for name, data in (('u8', u8), ('i16', i16)):\n"
                           "    img = nib.Nifti1Image(data, np.eye(4))\n"
                           "    img.set_data_dtype(data.dtype)\n"
                           "    nib.save(img, sys.argv[1] + name + '.nii')\n";
  ASSERT_EQ(std::system((python + " " + script + " " + dir.Path()).c_str()), 0);
  struct Case {
    const char* file;
    std::int16_t datatype;
    // Repeats the script's formula for one voxel, with the clamp added for int16, so the two must
    // change together. For x=4, y=3, z=2 the int16 value is 400 - 150 + 39 + 2 = 291, expected as
    // 255.
    int (*value)(int x, int y, int z);
  };
  const Case cases[] = {
      {"u8.nii", 2, [](int x, int y, int z) { return (x + 2 * y + 3 * z) * 7 % 256; }},
      {"i16.nii", 4,
       [](int x, int y, int z) { return std::clamp(x * 100 - 150 + 13 * y + z, 0, 255); }},
  };
  for (const Case& c : cases) {
    NiftiIndexSource src;
    ASSERT_EQ(src.Open(dir.Path() + c.file), NiftiIndexResult::kOk) << c.file;
    EXPECT_EQ(src.Datatype(), c.datatype) << c.file;
    ASSERT_TRUE(src.SizeMatches(5, 4, 3)) << c.file;
    std::vector<std::uint8_t> slice(20);
    for (int z = 0; z < 3; ++z) {
      EXPECT_EQ(src.ReadSlice(z, 5, 4, slice.data()), 20) << c.file;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
          ASSERT_EQ(slice[std::size_t(y) * 5 + x], c.value(x, y, z))
              << c.file << " at " << x << "," << y << "," << z;
    }
  }
}

}  // namespace
}  // namespace vx::tridex

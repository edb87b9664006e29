// Non-square pixels from DICOM files to everything that turns spacing into geometry: Pixel
// Spacing (0028,0030) holds the row spacing (between rows, along y) first and the column spacing
// (along x) second. Pixels of 0.6\0.8 mm are 0.8 mm wide, so a frame of 5 columns and 3 rows
// is 4.0 x 1.8 mm, in the 3D workstation's volume and in the NIfTI files alike.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/text.h"
#include "shared/nifti_reader.h"
#include "shared/utility.h"
#include "tests/support/dicom_files.h"
#include "tests/support/workbench_scratch.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workstation/render/volume_data.h"

namespace vx {
namespace {

constexpr int kColumns = 5;
constexpr int kRows = 3;
constexpr int kSlices = 3;
constexpr float kSliceDistance = 2.0f;

using test::El;
using test::U16;
using test::U32;
using test::Us;

// One axial CT slice of kColumns x kRows signed 16-bit pixels at height z.
std::string Slice(float z, const std::string& spacing) {
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
  b += El(0x0008, 0x0060, "CS", "CT");
  b += El(0x0020, 0x000E, "UI", "1.2.826.0.1.42");
  b += El(0x0020, 0x0013, "IS", platform::Format("%d", static_cast<int>(z)));
  b += El(0x0020, 0x0032, "DS", platform::Format("0\\0\\%g", z));
  b += El(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  b += Us(0x0028, 0x0002, 1) + Us(0x0028, 0x0010, kRows) + Us(0x0028, 0x0011, kColumns);
  b += El(0x0028, 0x0030, "DS", spacing);
  b += Us(0x0028, 0x0100, 16) + Us(0x0028, 0x0103, 1);
  return b + El(0x7FE0, 0x0010, "OW", std::string(kColumns * kRows * 2, '\x01'));
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

float FloatAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  float v = 0.0f;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

std::int16_t Int16At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::int16_t v = 0;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

class PixelSpacingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    dir_.UseDataHome();
    dir_.UseTempFolder();
    Settings().DumpFilenameToIni = 0;
    Settings().EnableSignDialog = 1;
  }

  // The series of kSlices files with the given Pixel Spacing text, loaded as the workbench does.
  FileEntity* Load(SeriesCollection& c, const std::string& spacing) {
    std::filesystem::create_directories(root_ + "in");
    for (int k = 0; k < kSlices; ++k) {
      const std::string path = root_ + platform::Format("in/%d.dcm", k);
      const std::string bytes = Slice(kSliceDistance * static_cast<float>(k), spacing);
      EXPECT_TRUE(WriteFileBytes(path, bytes.data(), static_cast<std::int64_t>(bytes.size())));
      EXPECT_EQ(c.AddFile(path), 0) << path;
    }
    c.FinishAll();
    return c.GetCount() == 1 ? c.GetAt(0) : nullptr;
  }

  test::WorkbenchScratch dir_{"vx_spacing_"};
  const std::string root_ = dir_.Path();
};

TEST_F(PixelSpacingTest, VolumeDescriptionGivesTheWorkstationTheColumnSpacingAlongX) {
  SeriesCollection c;
  FileEntity* e = Load(c, "0.6\\0.8");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->GetImageCount(), kSlices);
  ASSERT_EQ(e->WriteVolumeFile(), kVolumeOk);
  EXPECT_EQ(platform::Profile(e->GetDescriptionPath()).GetString("DataInfo", "ImageScale", ""),
            "0.80000,0.60000");

  tridex::VolumeData v;
  ASSERT_EQ(v.LoadDescription(e->GetDescriptionPath()), 1);
  EXPECT_EQ(v.size[0], kColumns);
  EXPECT_EQ(v.size[1], kRows);
  EXPECT_FLOAT_EQ(v.spacing[0], 0.8f);
  EXPECT_FLOAT_EQ(v.spacing[1], 0.6f);
  EXPECT_FLOAT_EQ(v.spacing[2], kSliceDistance);
  // The box: 4.0 mm along the rows (x), 1.8 mm down the columns (y), not 3.0 x 2.4.
  EXPECT_NEAR(v.matrices.extent[0], kColumns * 0.8f, 1e-5f);
  EXPECT_NEAR(v.matrices.extent[5], kRows * 0.6f, 1e-5f);
  EXPECT_NEAR(v.matrices.extent[10], kSlices * kSliceDistance, 1e-5f);
  EXPECT_NEAR(v.bounds[3] - v.bounds[0], kColumns * 0.8f, 1e-4f);
  EXPECT_NEAR(v.bounds[4] - v.bounds[1], kRows * 0.6f, 1e-4f);
}

TEST_F(PixelSpacingTest, NiftiFilesCarryTheColumnSpacingInPixdimOne) {
  SeriesCollection c;
  FileEntity* e = Load(c, "0.6\\0.8");
  ASSERT_NE(e, nullptr);
  e->ExportSigns(nullptr, root_ + "out.nii", 1);
  for (const char* name : {"out.dicm.nii", "out.sign.nii"}) {
    SCOPED_TRACE(name);
    const std::string path = root_ + name;
    NiftiReader reader;
    reader.reportOn = 0;
    ASSERT_EQ(reader.Open(path), 0);
    EXPECT_EQ(reader.Dim(1), kColumns);
    EXPECT_EQ(reader.Dim(2), kRows);
    EXPECT_EQ(reader.Dim(3), kSlices);
    // pixdim[i] is the float at 76 + 4 i: voxel width (x), height (y), slice distance.
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    ASSERT_GE(bytes.size(), 352u);
    EXPECT_EQ(Int16At(bytes, 42), kColumns);
    EXPECT_FLOAT_EQ(FloatAt(bytes, 80), 0.8f);
    EXPECT_FLOAT_EQ(FloatAt(bytes, 84), 0.6f);
    EXPECT_FLOAT_EQ(FloatAt(bytes, 88), kSliceDistance);
  }
}

// Lengths and areas in a frame's plane follow the same order.
TEST_F(PixelSpacingTest, LengthsAndAreasUseEachAxisOwnSpacing) {
  struct Case {
    const char* text;
    float x, y;
  } cases[] = {{"0.7\\0.7", 0.7f, 0.7f}, {"0.6\\0.8", 0.8f, 0.6f}, {"0.8\\0.6", 0.6f, 0.8f}};
  for (const Case& k : cases) {
    SeriesCollection c;
    FileEntity* e = Load(c, k.text);
    ASSERT_NE(e, nullptr) << k.text;
    EXPECT_FLOAT_EQ(e->GetSpacing()[0], k.x) << k.text;
    EXPECT_FLOAT_EQ(e->GetSpacing()[1], k.y) << k.text;
    EXPECT_NEAR(e->LengthInMm(kColumns, 0), kColumns * k.x, 1e-5f) << k.text;
    EXPECT_NEAR(e->LengthInMm(0, kRows), kRows * k.y, 1e-5f) << k.text;
    EXPECT_NEAR(e->AreaInMm2(kColumns * kRows), kColumns * k.x * kRows * k.y, 1e-5f) << k.text;
  }
}

}  // namespace
}  // namespace vx

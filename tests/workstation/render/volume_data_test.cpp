// The volume record read from volume descriptions: the workbench's own files, the older
// versions, the number forms, and descriptions that must be refused without damage.
#include "workstation/render/volume_data.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/own_temp_folder.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workstation/messages.h"
#include "workstation/render/volume_set.h"

namespace vx::tridex {
namespace {

namespace fs = std::filesystem;

// One logged call on the fake host, with `what` naming the method and `a` and `b` holding its
// arguments. A call with a single argument leaves `b` at 0. The defaulted equality lets a test
// compare a whole vector of these at once, so a missing, extra or reordered call fails the same
// check as a wrong argument.
struct HostCall {
  std::string what;
  std::int64_t a = 0;
  std::int64_t b = 0;
  bool operator==(const HostCall&) const = default;
};

// Logs the calls that would change the host instead of carrying them out, in the order they
// arrive. `ActiveRenderObject` only answers a question and is not logged, so expected lists never
// contain it.
class FakeHost : public VolumeHost {
 public:
  std::vector<HostCall> calls;
  // The answer of `ActiveRenderObject`. It comes back in the log as the argument of "views", which
  // shows that the record asked for the active object rather than passing a fixed one.
  std::int32_t activeObject = 2;
  void SetWindow(std::int32_t width, std::int32_t level) override {
    calls.push_back({"window", width, level});
  }
  std::int32_t ActiveRenderObject() override { return activeObject; }
  void ApplyWindowToViews(std::int32_t renderObject) override {
    calls.push_back({"views", renderObject, 0});
  }
  void Notify(std::uint32_t message, std::intptr_t w, std::intptr_t l) override {
    // Both number fields are taken by `w` and `l`, so the message number goes into the text.
    // Expected entries must build the same string with `std::to_string`.
    calls.push_back({"notify:" + std::to_string(message), w, l});
  }
  void RemoveMemoryObject(std::int32_t id) override { calls.push_back({"remove", id, 0}); }
};

// Checks the three matrices of the record itself, the five derived ones and the box. A failed
// ASSERT leaves only this helper, so the calling test goes on. The printed index is the element
// within a matrix and does not say which matrix it was.
void ExpectFinite(const VolumeData& v) {
  const VolumeMatrices& m = v.matrices;
  for (const float* matrix : {v.orientation, v.inverseOrientation, v.world, m.model, m.centring,
                              m.inverseModel, m.extent, m.inverseExtent})
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(std::isfinite(matrix[i])) << i;
  for (float b : v.bounds) ASSERT_TRUE(std::isfinite(b));
}

// Every value a description sets, floats exactly, for comparing whole records.
std::string Dump(const VolumeDescription& v) {
  std::ostringstream out;
  // Hexadecimal output keeps every bit of a float, whereas the stream's default of six digits
  // would hide a small change. The setting stays on the stream, so it also covers the slice
  // positions and the slope below.
  out << std::hexfloat;
  auto floats = [&](const char* name, const float* f, int n) {
    out << name;
    for (int i = 0; i < n; ++i) out << ' ' << f[i];
    out << '\n';
  };
  // `refusal` is deliberately absent from the dump: a refused load sets it, so including it would
  // make the before and after texts differ in every refusal.
  out << v.descriptionPath << '|' << v.dataPath << '|' << v.positionPath << '|' << v.signPath
      << '\n';
  floats("position", v.position, 3);
  floats("spacing", v.spacing, 3);
  out << "size " << v.size[0] << ' ' << v.size[1] << ' ' << v.size[2] << '\n';
  floats("orientation", v.orientation, 16);
  floats("inverseOrientation", v.inverseOrientation, 16);
  floats("world", v.world, 16);
  floats("bounds", v.bounds, 6);
  for (const Point3& p : v.slicePositions)
    out << "slice " << p.x << ' ' << p.y << ' ' << p.z << '\n';
  out << v.bitsAllocated << ' ' << v.minValue << ' ' << v.maxValue << ' ' << v.slope << ' '
      << v.intercept << ' ' << v.textureOffset << ' ' << v.loaded << ' ' << v.rescale << ' '
      << v.windowWidth << ' ' << v.windowLevel << ' ' << v.patientPosition << '\n';
  for (const std::string& line : v.infoLines) out << "info " << line << '\n';
  floats("model", v.matrices.model, 16);
  floats("centring", v.matrices.centring, 16);
  floats("inverseModel", v.matrices.inverseModel, 16);
  floats("extent", v.matrices.extent, 16);
  floats("inverseExtent", v.matrices.inverseExtent, 16);
  out << v.dicom.PatientName << '|' << v.dicom.PatientID << '|' << v.dicom.StudyID << '|'
      << v.dicom.TE << '\n';
  return out.str();
}

// The matrices are stored column by column: column 2, for example, is elements 8, 9 and 10. The
// fourth element of the column is not compared. The tolerance leaves room for the rounding of
// normalised directions.
void ExpectColumn(const float* m, int column, float x, float y, float z) {
  EXPECT_NEAR(m[4 * column], x, 1e-5f);
  EXPECT_NEAR(m[4 * column + 1], y, 1e-5f);
  EXPECT_NEAR(m[4 * column + 2], z, 1e-5f);
}

// `expected` holds the lowest x, y, z followed by the highest x, y, z and must have six values,
// since the index is not checked.
void ExpectBounds(const VolumeData& v, std::vector<float> expected) {
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(v.bounds[i], expected[static_cast<std::size_t>(i)], 1e-3f) << i;
}

// Base of the fixture tests. gtest builds a new fixture for each test, so each gets its own
// temporary folder and a name such as "d.ini" cannot clash between tests.
class VolumeDataTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.Ok()); }

  // A description with [DataInfo] lines after the version (none when version is null).
  std::string Write(const char* version, const std::string& dataInfo, const std::string& rest = "",
                    const std::string& name = "d.ini") {
    // The file is truncated, so a second call with the same name replaces the earlier description;
    // loops over many cases rely on that. `dataInfo` must end its last line itself, because
    // `rest`, which may open another section, follows directly. The stream closes on return, so
    // the content is on disk before the caller loads it.
    const std::string path = root_ + name;
    std::ofstream out(path, std::ios::binary);
    out << "[DataInfo]\n";
    if (version) out << "Version=" << version << "\n";
    out << dataInfo << rest;
    return path;
  }

  // The smallest description of the workbench's version that reads.
  static std::string Minimal(const std::string& extra = "") {
    // Leaving out any of these three keys makes a fresh record refuse the description. With the
    // default spacing of 1 and position 0 the volume is 4 x 3 x 2 and its box runs from 0,0,0 to
    // 4,3,2. `extra` is still inside [DataInfo].
    return "ImageSize=4,3\nImageCount=2\nBitsAllocated=16\n" + extra;
  }

  // Without `bytes` the file is `count` zero bytes, for cases where only the length matters. With
  // `bytes`, at least `count` bytes must be readable there.
  void WriteBytes(const std::string& name, std::size_t count, const void* bytes = nullptr) {
    std::ofstream out(root_ + name, std::ios::binary);
    std::vector<char> fill(count, 0);
    if (bytes) std::memcpy(fill.data(), bytes, count);
    out.write(fill.data(), static_cast<std::streamsize>(count));
  }

  // Must stay above `root_`, which is initialised from it: members are initialised in the order of
  // their declaration.
  vx::test::TempDir dir_{"vx_volume_"};
  const std::string root_ = dir_.Path();
};

// ---- what the workbench writes -------------------------------------------------------------

class WorkbenchRoundTripTest : public VolumeDataTest {
 protected:
  void SetUp() override {
    // The folder has to exist before the paths below are built from it. The settings are one
    // shared object, so they are copied before being changed and put back in `TearDown`; otherwise
    // later tests would run with this test's paths.
    VolumeDataTest::SetUp();
    saved_ = vx::Settings();
    setenv("XDG_DATA_HOME", (root_ + "data").c_str(), 1);
    vx::Settings().TempSavePath = root_ + "temp/";
    vx::Settings().DumpFilenameToIni = 1;
  }
  void TearDown() override { vx::Settings() = saved_; }

  // Three 16-bit images of 5 x 4 lying 2.5 mm apart along -z, with an oblique in-plane
  // orientation as scanners write it.
  std::unique_ptr<vx::FileEntity> MakeSeries() {
    // The number given here returns in the names of the files written, as in "9.sign.vol" in the
    // mark test.
    auto s = std::make_unique<vx::FileEntity>(9);
    s->size[0] = 5;
    s->size[1] = 4;
    s->bitsAllocated = 16;
    s->samplesPerPixel = 1;
    // Only the in-plane spacings are set. The distance between slices has to come from the image
    // positions below.
    s->spacing[0] = 0.5f;
    s->spacing[1] = 0.75f;
    // The first two directions have length 1 (0.36 + 0.64) and are perpendicular (-0.48 + 0.48).
    // Because the matrix is not symmetric, a reader that swapped rows and columns would give -0.8
    // where 0.8 is expected.
    const float orientation[9] = {0.6f, 0.8f, 0, -0.8f, 0.6f, 0, 0, 0, 1};
    std::memcpy(s->orientation, orientation, sizeof orientation);
    s->origin[0] = -100.25f;
    s->origin[1] = 12.5f;
    // The position of the last image, -2.5 * 2, and so the lowest end of the stack. The box read
    // back starts from here.
    s->origin[2] = -5.0f;
    s->rescaleIntercept = -1024.0f;
    s->rescaleSlope = 2.5f;
    s->windowWidth = 1500.0f;
    s->windowLevel = -600.0f;
    s->attributes.PatientName = "张三";
    s->attributes.PatientID = "P-17";
    s->attributes.Modality = "CT";
    s->attributes.PatientPosition = "FFS";
    s->firstFilePath = root_ + "in/0.dcm";
    s->PrepareTempFiles();
    for (int i = 0; i < 3; ++i) {
      auto* r = new vx::SeriesImageRecord;
      r->columns = 5;
      r->rows = 4;
      r->bitsAllocated = 16;
      r->samplesPerPixel = 1;
      // The records are filled by hand; these paths name files that the fixture does not create.
      r->path = root_ + "in/" + std::to_string(i) + ".dcm";
      r->flags = vx::kImagePathSet | vx::kImageSizeSet | vx::kImagePositionSet;
      r->position[0] = -100.25f;
      r->position[1] = 12.5f;
      r->position[2] = -2.5f * static_cast<float>(i);
      r->pixels.Resize(5 * 4 * 2);
      // 40 bytes is the whole image, 5 * 4 pixels of 2 bytes. Each image is filled with its own
      // index, so the three differ.
      std::memset(r->pixels.data, i, 40);
      s->images.Append(r);
    }
    return s;
  }

  vx::WorkbenchSettings saved_;
};

TEST_F(WorkbenchRoundTripTest, SeriesDescriptionReadsBackWithItsGeometry) {
  auto s = MakeSeries();
  s->FinishLoading();
  ASSERT_EQ(s->WriteVolumeFile(), vx::kVolumeOk);

  FakeHost host;
  VolumeData v;
  // Set before loading, because the window is passed on during `LoadDescription`. A record without
  // an owner loads as well, as the tests that leave it unset show.
  v.owner = &host;
  ASSERT_EQ(v.LoadDescription(s->descriptionPath), 1);
  EXPECT_EQ(v.loaded, 1);
  EXPECT_EQ(v.rescale, 1);
  EXPECT_EQ(v.descriptionPath, s->descriptionPath);
  EXPECT_EQ(v.dataPath, s->volumePath);
  EXPECT_EQ(v.positionPath, s->positionPath);
  EXPECT_EQ(v.signPath, "");  // the workbench names none
  EXPECT_EQ(v.size[0], 5);
  EXPECT_EQ(v.size[1], 4);
  EXPECT_EQ(v.size[2], 3);
  EXPECT_FLOAT_EQ(v.spacing[0], 0.5f);
  EXPECT_FLOAT_EQ(v.spacing[1], 0.75f);
  // No spacing for this axis was set in `MakeSeries`; 2.5 is the step between the z positions 0,
  // -2.5 and -5.
  EXPECT_FLOAT_EQ(v.spacing[2], 2.5f);
  EXPECT_FLOAT_EQ(v.position[0], -100.25f);
  EXPECT_FLOAT_EQ(v.position[1], 12.5f);
  EXPECT_FLOAT_EQ(v.position[2], -5.0f);
  ExpectColumn(v.orientation, 0, 0.6f, 0.8f, 0);
  ExpectColumn(v.orientation, 1, -0.8f, 0.6f, 0);
  ExpectColumn(v.orientation, 2, 0, 0, 1);
  EXPECT_EQ(v.bitsAllocated, 16);
  EXPECT_EQ(v.intercept, -1024);  // "-1024.00000": the digits before the point
  EXPECT_FLOAT_EQ(v.slope, 2.5f);
  EXPECT_EQ(v.windowWidth, 1500);
  EXPECT_EQ(v.windowLevel, -600);
  // An index into `PatientPositionTable`, found although the table's codes are in small letters.
  EXPECT_EQ(v.patientPosition, 5);  // "FFS"
  EXPECT_EQ(v.dicom.PatientName, "张三");
  EXPECT_EQ(v.dicom.PatientID, "P-17");
  EXPECT_EQ(v.dicom.Modality, "CT");
  EXPECT_EQ(v.dicom.StudyID, "");

  // Slice positions as written, last record first.
  ASSERT_EQ(v.slicePositions.count, 3);
  // The records were appended with z = 0, -2.5, -5, and the file holds them backwards: l = 0 gives
  // -5 and l = 2 gives 0. The first stored point is therefore the one at the volume's position.
  for (int l = 0; l < 3; ++l) {
    EXPECT_FLOAT_EQ(v.slicePositions[l].x, -100.25f);
    EXPECT_FLOAT_EQ(v.slicePositions[l].z, -2.5f * static_cast<float>(2 - l));
  }

  // Rows along x and columns along y whatever the in-plane rotation: the box is the extent
  // placed at the position.
  ExpectBounds(v, {-100.25f, 12.5f, -5.0f, -100.25f + 2.5f, 12.5f + 3.0f, -5.0f + 7.5f});
  // The diagonal holds size times spacing: 5 * 0.5 = 2.5, 4 * 0.75 = 3 and 3 * 2.5 = 7.5.
  EXPECT_FLOAT_EQ(v.matrices.extent[0], 2.5f);
  EXPECT_FLOAT_EQ(v.matrices.extent[5], 3.0f);
  EXPECT_FLOAT_EQ(v.matrices.extent[10], 7.5f);
  // Element 12 is the x translation in the column-wise layout, here the x of the position,
  // unchanged.
  EXPECT_FLOAT_EQ(v.matrices.model[12], -100.25f);
  EXPECT_FLOAT_EQ(v.matrices.inverseExtent[0], 1.0f / 2.5f);
  ExpectFinite(v);

  // The order counts: the window is set first, then applied to the active object's views, and the
  // message goes out last with the same width and level.
  const std::vector<HostCall> expected = {
      {"window", 1500, -600},
      {"views", 2, 0},
      {"notify:" + std::to_string(WM_WINDOW_LEVEL_CHANGED), 1500, -600}};
  EXPECT_EQ(host.calls, expected);
}

// The mark description: "Intercept=" is empty, and its volume is the ".sign.vol" beside it.
TEST_F(WorkbenchRoundTripTest, MarkDescriptionReadsBack) {
  auto s = MakeSeries();
  // Comes before writing the mark volume, just as it does before the image volume in the previous
  // test.
  s->FinishLoading();
  ASSERT_EQ(s->WriteSignVolume(), vx::kVolumeOk);
  VolumeData v;
  ASSERT_EQ(v.LoadDescription(s->GetSignDescriptionPath()), 1);
  EXPECT_EQ(v.intercept, 0);
  EXPECT_EQ(v.dataPath, vx::OwnTempFolder() + "9.sign.vol");
  EXPECT_EQ(v.dicom.PatientName, "张三.sign");
  // A width of 0 is taken as it stands. It is not the fallback for an absent key, which is 400.
  EXPECT_EQ(v.windowWidth, 0);  // no marks
  EXPECT_EQ(v.slicePositions.count, 3);
}

// A series whose images share one position gets the slice distance 0 from the workbench; the
// volume keeps 1 mm rather than collapsing into a plane without inverse matrices.
TEST_F(WorkbenchRoundTripTest, ZeroSliceDistanceKeepsTheDefaultSpacing) {
  auto s = MakeSeries();
  // Has to happen before `FinishLoading`, so that the slice distance is worked out from the shared
  // positions. That call alone leaves a readable description behind; no volume file is written in
  // this test.
  for (auto* r : s->images) r->position[2] = 0.0f;
  s->FinishLoading();
  VolumeData v;
  ASSERT_EQ(v.LoadDescription(s->descriptionPath), 1);
  EXPECT_FLOAT_EQ(v.spacing[2], 1.0f);
  // Three slices of 1 mm from z = -5 end at -2. The in-plane extents are the same as before:
  // -100.25 + 2.5 and 12.5 + 3.
  ExpectBounds(v, {-100.25f, 12.5f, -5.0f, -97.75f, 15.5f, -2.0f});
  ExpectFinite(v);
}

// ---- defaults, versions and forms ------------------------------------------------------------

TEST_F(VolumeDataTest, NewRecordHoldsItsDefaults) {
  VolumeData v;
  // The window of a record that has not loaded anything. It differs from the 400 and 40 that a
  // load gives for absent keys, so the two sets of defaults must not be merged.
  EXPECT_EQ(v.windowWidth, 256);
  EXPECT_EQ(v.windowLevel, 128);
  // The minimum starts above the maximum, so the range is empty and a first value between the two
  // replaces both.
  EXPECT_EQ(v.minValue, 30000);
  EXPECT_EQ(v.maxValue, -30000);
  EXPECT_EQ(v.patientPosition, 1);
  EXPECT_EQ(v.dicom.PatientName, "[ No name ]");
  EXPECT_EQ(v.maximumFirstSlice, 1);
  EXPECT_EQ(v.dataTextures.growBy, 16);
  // A shift of half a unit, which moves x from 0..1 to -0.5..0.5.
  EXPECT_FLOAT_EQ(v.matrices.centring[12], -0.5f);
  // Codes are stored in small letters, and their place in the table is the number kept in
  // `patientPosition`. The two ends are checked because inserting or removing an entry would shift
  // the indices.
  EXPECT_STREQ(PatientPositionTable[0], "hfp");
  EXPECT_STREQ(PatientPositionTable[15], "pfdl");
}

struct VersionCase {
  const char* name;
  const char* version;  // null: no Version key
  // Serves for both the return value and `loaded`, which agree on a fresh record: 1 when taken, 0
  // when refused.
  std::int32_t result;
};

// Printed by name: gtest would otherwise dump the raw bytes, padding included.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionTest : public VolumeDataTest, public ::testing::WithParamInterface<VersionCase> {};

// Each case has the same valid body, so only the version text decides. Version 20130512 is tested
// separately because it reads other keys, such as "VolSize", and would refuse this body for want
// of a size. The matrices must be finite after a refusal too.
TEST_P(VersionTest, OnlyTheReadVersionsAreTaken) {
  const VersionCase c = GetParam();
  VolumeData v;
  EXPECT_EQ(v.LoadDescription(Write(c.version, Minimal())), c.result);
  EXPECT_EQ(v.loaded, c.result);
  ExpectFinite(v);
}

// The version is compared as a whole text: quotes keep a leading blank, which then does not match,
// and a text one digit shorter or longer than a known version is refused. The last argument turns
// each case into a test name, which gtest requires to be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTest,
    ::testing::Values(VersionCase{"V20140912", "20140912", 1},
                      VersionCase{"V20190801", "20190801", 1},
                      VersionCase{"LeadingBlankInQuotes", "\" 20190801\"", 0},
                      VersionCase{"SevenDigits", "2019080", 0},
                      VersionCase{"Longer", "201908011", 0}, VersionCase{"Unknown", "20250101", 0},
                      VersionCase{"Missing", nullptr, 0},
                      // names no key set: refused rather than handing over an empty volume
                      VersionCase{"V20201215", "20201215", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VolumeDataTest, MissingEmptyOrOtherThanAFileIsRefused) {
  WriteBytes("empty.ini", 0);
  ASSERT_EQ(::mkfifo((root_ + "fifo.ini").c_str(), 0600), 0);  // no writer: an open would wait
  // The link leads to a device that never reaches an end, so reading it to the end would not
  // return.
  ASSERT_EQ(::symlink("/dev/zero", (root_ + "zero.ini").c_str()), 0);
  // The empty name gives the path of the test folder itself, so a directory is among the cases.
  for (const char* name : {"none.ini", "", "empty.ini", "fifo.ini", "zero.ini"}) {
    VolumeData v;
    EXPECT_EQ(v.LoadDescription(root_ + name), 0) << name;
    EXPECT_EQ(v.descriptionPath, "");
    ExpectFinite(v);
  }
}

// A refused description names the key that refused it, so the user can be told which; a taken
// one leaves no refusal behind. More than one sample a pixel (colour) is refused: the volume
// would be read as three times as many values.
TEST_F(VolumeDataTest, ARefusedDescriptionNamesItsKey) {
  // One row per reason for refusal. `key` serves twice: it is the text expected in `refusal`, and
  // when empty it also means that the load must succeed.
  struct Case {
    const char* name;
    const char* version;
    std::string dataInfo;
    std::string key;  // empty: taken
  } cases[] = {
      {"taken", "20190801", Minimal(), ""},
      {"one sample a pixel", "20190801", Minimal("SamplePerPixel=1\n"), ""},
      {"colour", "20190801", Minimal("SamplePerPixel=3\n"), "SamplePerPixel"},
      {"colour, older version", "20140912", Minimal("SamplePerPixel=3\n"), "SamplePerPixel"},
      {"unknown version", "20250101", Minimal(), "Version"},
      {"bits", "20190801", "ImageSize=4,3\nImageCount=2\nBitsAllocated=12\n", "BitsAllocated"},
      {"no slices", "20190801", "ImageSize=4,3\nImageCount=0\nBitsAllocated=16\n", "ImageCount"},
      {"no columns", "20190801", "ImageSize=0,3\nImageCount=2\nBitsAllocated=16\n", "ImageSize"},
      {"a data file outside the folder", "20190801", Minimal("DataFile=../x.vol\n"), "DataFile"},
      {"a position beyond a float", "20190801", Minimal("ImagePosition=1e39,0,0\n"),
       "ImagePosition"},
      {"parallel directions", "20190801", Minimal("ImageOrientation=1,0,0,1,0,0\n"),
       "ImageOrientation"},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message, as all rows share the same two checks.
    SCOPED_TRACE(c.name);
    VolumeData v;
    EXPECT_EQ(v.LoadDescription(Write(c.version, c.dataInfo)), c.key.empty() ? 1 : 0);
    EXPECT_EQ(v.refusal, c.key);
  }
}

TEST_F(VolumeDataTest, AbsentKeysTakeTheirDefaults) {
  VolumeData v;
  ASSERT_EQ(v.LoadDescription(Write("20190801", Minimal())), 1);
  EXPECT_EQ(v.windowWidth, 400);
  EXPECT_EQ(v.windowLevel, 40);
  EXPECT_FLOAT_EQ(v.slope, 1.0f);
  EXPECT_EQ(v.intercept, 0);
  EXPECT_EQ(v.patientPosition, 1);
  EXPECT_FLOAT_EQ(v.spacing[0], 1.0f);
  EXPECT_FLOAT_EQ(v.position[2], 0.0f);
  EXPECT_EQ(v.dataPath, "");
  // The load replaces the "[ No name ]" of a new record even though the description has no
  // [DicomInfo] section.
  EXPECT_EQ(v.dicom.PatientName, "");  // an absent key gives the empty text
  EXPECT_TRUE(v.infoLines.empty());
  ExpectBounds(v, {0, 0, 0, 4, 3, 2});
}

struct SizeCase {
  const char* name;
  const char* value;
  std::int32_t width;
  std::int32_t height;
};

class ImageSizeTest : public VolumeDataTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ImageSizeTest, EverySeparatorSplitsTheList) {
  const SizeCase c = GetParam();
  VolumeData v;
  // Must be set before loading. In the case "Single" the value 512 fills the width and the 7
  // survives as the height; in the others it is overwritten.
  v.size[1] = 7;  // a single number sets only the width
  ASSERT_EQ(v.LoadDescription(Write("20140912", std::string("ImageSize=") + c.value +
                                                    "\nImageCount=1\nBitsAllocated=8\n")),
            1);
  EXPECT_EQ(v.size[0], c.width);
  EXPECT_EQ(v.size[1], c.height);
}

// In "Blanks" the blanks around the numbers and the plus sign are accepted, and reading stops at
// the first character that is not a digit, so "+256px" gives 256. "WideComma" holds the three
// UTF-8 bytes of the full-width comma. Its literal is split because a hexadecimal escape would
// otherwise swallow the digits of the second 512.
INSTANTIATE_TEST_SUITE_P(Forms, ImageSizeTest,
                         ::testing::Values(SizeCase{"Slash", "512/512", 512, 512},
                                           SizeCase{"Backslash", "512\\512", 512, 512},
                                           SizeCase{"Comma", "512,512", 512, 512},
                                           SizeCase{"WideComma",
                                                    "512\xEF\xBC\x8C"
                                                    "512",
                                                    512, 512},
                                           SizeCase{"Blanks", " 512 , +256px", 512, 256},
                                           SizeCase{"Extra", "2,3,4,5", 2, 3},
                                           SizeCase{"Single", "512", 512, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

struct InterceptCase {
  const char* text;
  std::int16_t value;
};

// Reading stops at the decimal point without rounding, so "-0.5" gives 0, and a text that does not
// start with a number gives 0 as well. Only the low 16 bits are kept: 65537 is 65536 + 1 and
// becomes 1.
TEST_F(VolumeDataTest, InterceptIsTheLeadingWholeNumberInSixteenBits) {
  for (const InterceptCase c :
       {InterceptCase{"-1024.00000", -1024}, InterceptCase{"-0.5", 0}, InterceptCase{"x12", 0},
        InterceptCase{"65537", 1}, InterceptCase{"", 0}}) {
    VolumeData v;
    ASSERT_EQ(
        v.LoadDescription(Write("20190801", Minimal(std::string("Intercept=") + c.text + "\n"))),
        1);
    EXPECT_EQ(v.intercept, c.value) << c.text;
  }
}

// The code has to match a table entry in full: "hf" is only the start of one and counts as
// unknown. An unknown code does not refuse the description; the index stays at the 1 of a new
// record.
TEST_F(VolumeDataTest, PatientPositionIgnoresCaseAndKeepsItsIndexForUnknownCodes) {
  for (const auto& [code, index] : std::vector<std::pair<std::string, int>>{
           {"FFS", 5}, {"hfdl", 3}, {"PfDl", 15}, {"xyz", 1}, {"hf", 1}}) {
    VolumeData v;
    ASSERT_EQ(v.LoadDescription(Write("20140912", Minimal("PatientPosition=" + code + "\n"))), 1);
    EXPECT_EQ(v.patientPosition, index) << code;
  }
}

// Directions of length zero cannot be normalised, so they are taken as no rotation rather than as
// an error. `i % 5 == 0` picks the diagonal elements 0, 5, 10 and 15.
TEST_F(VolumeDataTest, ZeroOrientationGivesTheIdentity) {
  VolumeData v;
  ASSERT_EQ(v.LoadDescription(Write("20190801", Minimal("ImageOrientation=0,0,0,0,0,0\n"))), 1);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(v.orientation[i], i % 5 == 0 ? 1.0f : 0.0f);
}

// Two slices 2 apart give a depth of 4. With the normal pointing down they lie below z = 30, so
// the box runs from 26 to 30 while x and y grow from 10 to 14 and from 20 to 23 as usual.
TEST_F(VolumeDataTest, ReversedSliceNormalPlacesTheVolumeBelowItsPosition) {
  VolumeData v;
  ASSERT_EQ(v.LoadDescription(Write("20190801", Minimal("ImagePosition=10,20,30\nImageDistance=2\n"
                                                        "ImageOrientation=1,0,0,0,1,0,0,0,-1\n"))),
            1);
  ExpectColumn(v.orientation, 2, 0, 0, -1);
  EXPECT_FLOAT_EQ(v.inverseOrientation[10], -1.0f);
  ExpectBounds(v, {10, 20, 26, 14, 23, 30});
  // The model matrix carries no sign.
  EXPECT_FLOAT_EQ(v.matrices.model[10], 4.0f);
}

// Only six numbers are given, so the third direction is the cross product of the first two.
// (0,3,0) and (0,0,-2) become (0,1,0) and (0,0,-1), whose product is (-1,0,0). The box stays 4 x 3
// x 2 along the axes although the directions are turned.
TEST_F(VolumeDataTest, UnnormalisedDirectionsAreMadeUnit) {
  VolumeData v;
  ASSERT_EQ(v.LoadDescription(Write("20140912", Minimal("ImageOrientation=0,3,0,0,0,-2\n"))), 1);
  ExpectColumn(v.orientation, 0, 0, 1, 0);
  ExpectColumn(v.orientation, 1, 0, 0, -1);
  ExpectColumn(v.orientation, 2, -1, 0, 0);
  ExpectBounds(v, {0, 0, 0, 4, 3, 2});
  ExpectFinite(v);
}

TEST_F(VolumeDataTest, Version20190801NamesItsFilesInTheDescriptionFolder) {
  // An `ofstream` does not create folders, so this must come before `Write`. The three named files
  // are never created: the paths are stored and the description is taken without them.
  fs::create_directories(root_ + "sub");
  VolumeData v;
  ASSERT_EQ(v.LoadDescription(Write(
                "20190801", Minimal("DataFile=3.vol\nPositionFile=p/3.pos\nSignFile=3.sign\n"), "",
                "sub/d.ini")),
            1);
  EXPECT_EQ(v.dataPath, root_ + "sub/3.vol");
  EXPECT_EQ(v.positionPath, root_ + "sub/p/3.pos");
  EXPECT_EQ(v.signPath, root_ + "sub/3.sign");
}

// A point is three floats, so two slices need exactly 24 bytes. One byte more is too long, and 12
// bytes are too short although they hold a whole point. One number that is not finite discards all
// points, including the good first one. In each of these cases the description itself is still
// taken, only without slice positions.
TEST_F(VolumeDataTest, PositionFileIsReadOnlyWhenItsLengthAndNumbersFit) {
  const float points[6] = {1, 2, 3, 4, 5, 6};
  const float notANumber[6] = {1, 2, 3, 4, std::numeric_limits<float>::quiet_NaN(), 6};
  const float infinite[6] = {1, 2, 3, 4, 5, std::numeric_limits<float>::infinity()};
  WriteBytes("good.pos", sizeof points, points);
  WriteBytes("nan.pos", sizeof notANumber, notANumber);
  WriteBytes("inf.pos", sizeof infinite, infinite);
  WriteBytes("long.pos", sizeof points + 1);
  WriteBytes("short.pos", sizeof points - 12);
  fs::create_directories(root_ + "dir.pos");
  // Opening a pipe without a writer would block, so the kind of file has to be known before
  // reading starts.
  ASSERT_EQ(::mkfifo((root_ + "fifo.pos").c_str(), 0600), 0);
  for (const auto& [name, count] : std::vector<std::pair<std::string, int>>{{"good.pos", 2},
                                                                            {"nan.pos", 0},
                                                                            {"inf.pos", 0},
                                                                            {"long.pos", 0},
                                                                            {"short.pos", 0},
                                                                            {"none.pos", 0},
                                                                            {"dir.pos", 0},
                                                                            {"fifo.pos", 0}}) {
    VolumeData v;
    ASSERT_EQ(v.LoadDescription(Write("20190801", Minimal("PositionFile=" + name + "\n"))), 1);
    EXPECT_EQ(v.slicePositions.count, count) << name;
  }
  VolumeData v;
  v.LoadDescription(Write("20190801", Minimal("PositionFile=good.pos\n")));
  ASSERT_EQ(v.slicePositions.count, 2);
  EXPECT_EQ(v.slicePositions[1], (Point3{4, 5, 6}));
}

TEST_F(VolumeDataTest, InfoLinesAndPatientTexts) {
  VolumeData v;
  ASSERT_EQ(v.LoadDescription(Write("20190801", Minimal(),
                                    "[Subscript]\nInfoCount=3\nInfo0=上\nInfo2=W:%d\n"
                                    "[DicomInfo]\nPatientName=Li\nTE=12\n")),
            1);
  // The missing Info1 keeps its place as an empty line, so Info2 stays at index 2. "W:%d" must
  // arrive unchanged, percent sign included.
  EXPECT_EQ(v.infoLines, (std::vector<std::string>{"上", "", "W:%d"}));
  EXPECT_EQ(v.dicom.PatientName, "Li");
  EXPECT_EQ(v.dicom.TE, "12");

  // A count far beyond any corner text is cut instead of reading the file for every line.
  VolumeData many;
  ASSERT_EQ(
      many.LoadDescription(Write("20190801", Minimal(), "[Subscript]\nInfoCount=2000000000\n")), 1);
  // The limit applies to the number of lines, and the absent ones still count as empty lines.
  EXPECT_EQ(many.infoLines.size(), 1024u);
  VolumeData negative;
  ASSERT_EQ(negative.LoadDescription(Write("20190801", Minimal(), "[Subscript]\nInfoCount=-4\n")),
            1);
  EXPECT_TRUE(negative.infoLines.empty());
}

TEST_F(VolumeDataTest, TextValuesAreCutAt1022Bytes) {
  VolumeData v;
  ASSERT_EQ(v.LoadDescription(Write("20190801", Minimal(),
                                    "[DicomInfo]\nStudyID=" + std::string(3000, 'a') + "\n")),
            1);
  EXPECT_EQ(v.dicom.StudyID.size(), 1022u);
}

// Size, position and spacing come from the keys "VolSize", "VolPosition" and "VolScale" here. The
// box follows as 1 + 4 * 0.5 = 3, 2 + 3 * 0.5 = 3.5 and 3 + 2 * 2 = 7.
TEST_F(VolumeDataTest, Version20130512ReadsItsOwnKeys) {
  FakeHost host;
  VolumeData v;
  v.owner = &host;
  ASSERT_EQ(v.LoadDescription(
                Write("20130512",
                      "VolSize=4|3|2\nVolPosition=1,2,3\nVolScale=0.5,0.5,2\nBitsAllocated=8\n"
                      "Slope=2\nDataFile=" +
                          root_ +
                          "v.raw\nMinValue=-100\nMaxValue=900\n"
                          "WndWidth=300\nPatientPosition=lfs\n")),
            1);
  // Stays 0 although a slope is given, unlike the workbench's own description, which sets it to 1.
  EXPECT_EQ(v.rescale, 0);
  EXPECT_EQ(v.size[2], 2);
  EXPECT_FLOAT_EQ(v.spacing[2], 2.0f);
  EXPECT_EQ(v.minValue, -100);
  EXPECT_EQ(v.maxValue, 900);
  // The negated minimum: adding 100 lifts the lowest value, -100, to 0.
  EXPECT_EQ(v.textureOffset, 100);
  EXPECT_EQ(v.windowWidth, 300);
  // No level is given, so it falls back to 40 independently of the width beside it.
  EXPECT_EQ(v.windowLevel, 40);
  EXPECT_EQ(v.patientPosition, 9);
  EXPECT_EQ(v.dataPath, root_ + "v.raw");  // a full path inside the description's folder
  ExpectBounds(v, {1, 2, 3, 3, 3.5f, 7});
  EXPECT_TRUE(host.calls.empty());  // this version leaves the host's window alone
}

TEST_F(VolumeDataTest, OlderVersionsTakeRelativeFilesFromTheDescriptionFolder) {
  VolumeData v;
  ASSERT_EQ(v.LoadDescription(Write("20140912", Minimal("DataFile=DataInfo_0.Vol\n"))), 1);
  EXPECT_EQ(v.dataPath, root_ + "DataInfo_0.Vol");
}

// ---- descriptions that are refused ----------------------------------------------------------

struct RefusedCase {
  const char* name;
  const char* version;
  std::string dataInfo;
  // False where only an empty record refuses it: over a volume, an absent key keeps its value.
  bool overAVolume = true;
  friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
};

class RefusedTest : public VolumeDataTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, GivesZeroAndLeavesTheRecordAsItWas) {
  const RefusedCase c = GetParam();
  fs::create_directories(root_ + "in");
  // Written to a subfolder for two reasons: the good description written to "d.ini" below does not
  // replace it, and "../" from here still points into the test's own folder.
  const std::string refused = Write(c.version, c.dataInfo, "", "in/d.ini");

  FakeHost host;
  VolumeData fresh;
  fresh.owner = &host;
  // Taken before the load, so the comparison covers the constructor's defaults rather than a list
  // repeated here.
  const std::string freshDump = Dump(fresh);
  EXPECT_EQ(fresh.LoadDescription(refused), 0);
  EXPECT_EQ(Dump(fresh), freshDump);
  EXPECT_TRUE(host.calls.empty());
  ExpectFinite(fresh);

  // A record that holds a volume keeps it, with its window left alone.
  if (!c.overAVolume) return;
  const float points[6] = {1, 2, 3, 4, 5, 6};
  WriteBytes("good.pos", sizeof points, points);
  // This record gets values that differ from the defaults in position, spacing, window, slice
  // points and texts. A refused load that changed or reset only one of these would show up in the
  // dump.
  VolumeData loaded;
  loaded.owner = &host;
  ASSERT_EQ(loaded.LoadDescription(
                Write("20190801",
                      Minimal("ImagePosition=1,2,3\nImageScale=0.5,0.25\nImageDistance=3\n"
                              "PositionFile=good.pos\nWndWidth=77\n"),
                      "[Subscript]\nInfoCount=1\nInfo0=x\n[DicomInfo]\nPatientName=Li\n")),
            1);
  // The good load has itself set the window, so its calls are dropped before checking that the
  // refused one makes none.
  host.calls.clear();
  const std::string loadedDump = Dump(loaded);
  EXPECT_EQ(loaded.LoadDescription(refused), 0);
  EXPECT_EQ(Dump(loaded), loadedDump);
  EXPECT_EQ(loaded.loaded, 1);
  EXPECT_TRUE(host.calls.empty());
}

// A float ends near 3.4e38. In "HugeFiniteScale" the spacing fits but 4 * 1e38 does not. In
// "ExtentVolumeOverflows" each side fits, but their product 4e13 * 3e13 * 2e13 = 2.4e40 does not.
// In "TinySpacing" the extent 4e-40 is finite but its inverse, 2.5e39, is not. In
// "DeepParentDataFile" the path enters one folder and climbs two, so it ends above the
// description's folder.
INSTANTIATE_TEST_SUITE_P(
    Malformed, RefusedTest,
    ::testing::Values(
        RefusedCase{"NoBits", "20190801", "ImageSize=4,3\nImageCount=2\n"},
        RefusedCase{"TwelveBits", "20190801", "ImageSize=4,3\nImageCount=2\nBitsAllocated=12\n"},
        RefusedCase{"HexBits", "20190801", "ImageSize=4,3\nImageCount=2\nBitsAllocated=0x10\n"},
        RefusedCase{"NoSize", "20190801", "BitsAllocated=16\n", false},
        RefusedCase{"NoCount", "20140912", "ImageSize=4,3\nBitsAllocated=16\n", false},
        RefusedCase{"NegativeWidth", "20190801",
                    "ImageSize=-4,3\nImageCount=2\nBitsAllocated=16\n"},
        RefusedCase{"ZeroSlices", "20130512", "VolSize=4,3,0\nBitsAllocated=16\n"},
        RefusedCase{"HugePosition", "20190801",
                    "ImageSize=4,3\nImageCount=2\nImagePosition=1e999,0,0\nBitsAllocated=16\n"},
        RefusedCase{"HugeSpacing", "20190801",
                    "ImageSize=4,3\nImageCount=2\nImageScale=1e39,1\nBitsAllocated=16\n"},
        RefusedCase{"HugeSlope", "20140912",
                    "ImageSize=4,3\nImageCount=2\nBitsAllocated=16\nSlope=9e99\n"},
        // Numbers that fit a float but whose matrices or bounds do not.
        RefusedCase{"HugeFinitePosition", "20190801",
                    "ImageSize=4,3\nImageCount=2\nImagePosition=3.3e38,0,0\nBitsAllocated=16\n"},
        RefusedCase{"HugeFiniteOldPosition", "20130512",
                    "VolSize=4,3,2\nVolPosition=0,-3.3e38,0\nBitsAllocated=8\n"},
        RefusedCase{"HugeFiniteScale", "20190801",
                    "ImageSize=4,3\nImageCount=2\nImageScale=1e38,1\nBitsAllocated=16\n"},
        RefusedCase{"HugeFiniteOldScale", "20130512",
                    "VolSize=4,3,2\nVolScale=1,1,1e38\nBitsAllocated=8\n"},
        RefusedCase{"HugeFiniteDistance", "20140912",
                    "ImageSize=4,3\nImageCount=2\nImageDistance=3e38\nBitsAllocated=16\n"},
        RefusedCase{"ExtentVolumeOverflows", "20190801",
                    "ImageSize=4,3\nImageCount=2\nImageScale=1e13,1e13\nImageDistance="
                    "1e13\nBitsAllocated=16\n"},
        RefusedCase{"HugeSizes", "20190801",
                    "ImageSize=2147483647,2147483647\nImageCount=2147483647\nImageScale=1e20,1e20\n"
                    "BitsAllocated=16\n"},
        RefusedCase{"TinySpacing", "20190801",
                    "ImageSize=4,3\nImageCount=2\nImageScale=1e-40,1\nBitsAllocated=16\n"},
        RefusedCase{
            "FarPositionAndExtent", "20190801",
            "ImageSize=4,3\nImageCount=2\nImagePosition=3e38,3e38,3e38\nImageScale=1e38,1e38\n"
            "BitsAllocated=16\nImageOrientation=0.6,0.8,0,-0.8,0.6,0\n"},
        RefusedCase{"ParentDataFile", "20190801",
                    "ImageSize=4,3\nImageCount=2\nBitsAllocated=16\nDataFile=../x.vol\n"},
        RefusedCase{"DeepParentDataFile", "20190801",
                    "ImageSize=4,3\nImageCount=2\nBitsAllocated=16\nDataFile=a/../../x.vol\n"},
        RefusedCase{"BackslashParent", "20190801",
                    "ImageSize=4,3\nImageCount=2\nBitsAllocated=16\nDataFile=..\\x.vol\n"},
        RefusedCase{"AbsoluteDataFile", "20190801",
                    "ImageSize=4,3\nImageCount=2\nBitsAllocated=16\nDataFile=/etc/passwd\n"},
        RefusedCase{"ParentPositionFile", "20190801",
                    "ImageSize=4,3\nImageCount=2\nBitsAllocated=16\nPositionFile=../x.pos\n"},
        RefusedCase{"ParentSignFile", "20190801",
                    "ImageSize=4,3\nImageCount=2\nBitsAllocated=16\nSignFile=..\n"},
        RefusedCase{"OldVersionOutsideFolder", "20140912",
                    "ImageSize=4,3\nImageCount=2\nBitsAllocated=16\nDataFile=/etc/passwd\n"},
        RefusedCase{"OldVersionParent", "20130512",
                    "VolSize=4,3,2\nBitsAllocated=16\nDataFile=../v.raw\n"},
        RefusedCase{
            "ParallelDirections", "20190801",
            "ImageSize=4,3\nImageCount=2\nBitsAllocated=16\nImageOrientation=1,0,0,2,0,0\n"},
        RefusedCase{"OppositeDirections", "20130512",
                    "VolSize=4,3,2\nBitsAllocated=16\nVolOrientation=0,1,0,0,-1,0,0,0,1\n"},
        RefusedCase{
            "NormalInPlane", "20190801",
            "ImageSize=4,3\nImageCount=2\nBitsAllocated=16\nImageOrientation=1,0,0,0,1,0,1,1,0\n"},
        RefusedCase{
            "ZeroNormalInPlane", "20190801",
            "ImageSize=4,3\nImageCount=2\nBitsAllocated=16\nImageOrientation=1,0,0,0,0,1,0,0,0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The slice distance is read into the last of the three spacings: only the values asked for are
// read and written. Each case hands over a heap block of exactly n values, so the sanitizer build
// sees any access beyond them.
TEST(ReadSpacingTest, TouchesOnlyTheValuesItIsGiven) {
  // The length of `before` is the number of spacings asked for. `after` is what they must hold
  // then, whether or not the read succeeded.
  struct Case {
    const char* value;
    std::vector<float> before;
    std::vector<float> after;
    bool ok;
  };
  // A value that is not positive keeps only its own spacing, so "0.5|0|2" changes the first and
  // third. A value too large for a float fails the whole read and nothing is written, not even the
  // good 0.5 before it. Numbers beyond the count are ignored, and missing ones keep what was
  // there.
  const Case cases[] = {
      {"2.5", {1}, {2.5f}, true},
      {"0", {1}, {1}, true},  // not positive: kept
      {"-3", {7}, {7}, true},
      {"", {4}, {4}, true},
      {"2,9", {1}, {2}, true},
      {"0.5,0.75,9", {1, 1}, {0.5f, 0.75f}, true},
      {"0.5|0|2", {1, 1, 1}, {0.5f, 1, 2}, true},
      {"2", {1, 1, 1}, {2, 1, 1}, true},
      {"1e39", {1}, {1}, false},
      {"0.5,1e39", {1, 1}, {1, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::size_t n = c.before.size();
    const auto spacing = std::make_unique<float[]>(n);
    std::copy(c.before.begin(), c.before.end(), spacing.get());
    // The snapshot is built from text in memory, so no file is needed and the plain `TEST` without
    // the fixture is enough.
    const auto ini =
        platform::ProfileSnapshot::FromBytes(std::string("[DataInfo]\nKey=") + c.value + "\n");
    EXPECT_EQ(volume_data_detail::ReadSpacing(ini, "Key", spacing.get(), n), c.ok);
    EXPECT_EQ(std::vector<float>(spacing.get(), spacing.get() + n), c.after);
  }
}

// The scale takes only its first two numbers and the distance only its first. The surplus 7, 8 and
// 9 must not appear in any field.
TEST_F(VolumeDataTest, SliceDistanceAndScaleFillTheirOwnSpacings) {
  VolumeData v;
  ASSERT_EQ(
      v.LoadDescription(Write("20190801", Minimal("ImageScale=0.5,0.25,7\nImageDistance=3,8,9\n"))),
      1);
  EXPECT_EQ(v.spacing[0], 0.5f);
  EXPECT_EQ(v.spacing[1], 0.25f);
  EXPECT_EQ(v.spacing[2], 3.0f);
  EXPECT_EQ(v.size[0], 4);  // the values after the spacings are not touched
  EXPECT_EQ(v.size[1], 3);
  EXPECT_EQ(v.size[2], 2);
}

TEST_F(VolumeDataTest, ReleaseHandsTexturesBackLastFirst) {
  // Declared before the record so that it is destroyed after it; the record holds a plain pointer
  // to it and uses it to hand textures back.
  FakeHost host;
  VolumeData v;
  v.owner = &host;
  // This version does not touch the host's window, so the log is still empty when `Release` starts
  // and needs no clearing.
  ASSERT_EQ(
      v.LoadDescription(Write("20130512", "VolSize=2,2,2\nBitsAllocated=8\nDataFile=a.vol\n")), 1);
  v.dataTextures.Append(1);
  v.cutTextures.Append(2);
  v.indexTextures.Append(3);
  v.indexTextures.Append(4);
  // The buffers and images are given content first, as the checks for emptiness below would
  // otherwise pass without `Release` doing anything.
  v.sliceBuffers.emplace_back(8, std::int16_t{1});
  v.maximumImage.Resize(4);
  v.image.Resize8(2, 2, false);
  v.Release();
  // The lists are handed back in the order data, cut, index, and each list from its end: the index
  // textures 3 and 4 come back as 4, then 3.
  const std::vector<HostCall> expected = {
      {"remove", 1, 0}, {"remove", 2, 0}, {"remove", 4, 0}, {"remove", 3, 0}};
  EXPECT_EQ(host.calls, expected);
  EXPECT_EQ(v.indexTextures.count, 0);
  EXPECT_EQ(v.dataPath, "");
  EXPECT_EQ(v.loaded, 0);
  EXPECT_TRUE(v.sliceBuffers.empty());
  EXPECT_EQ(v.maximumImage.data, nullptr);
  EXPECT_EQ(v.image.data, nullptr);
  // A released record has an empty name, not the "[ No name ]" of a new one.
  EXPECT_EQ(v.dicom.PatientName, "");
}

// The host's list holds these records: its bounds are theirs, and deleting one releases it.
TEST_F(VolumeDataTest, VolumeSetHoldsLoadedRecords) {
  FakeHost host;
  VolumeSet set;
  ASSERT_EQ(set.AddVolume(&host), 0);
  // A reference into the set's own list. It must not be used after `Clear`, which deletes the
  // record.
  VolumeData& v = *set.volumes[0];
  EXPECT_EQ(v.owner, &host);
  ASSERT_EQ(v.LoadDescription(Write("20190801", Minimal("ImagePosition=-1,-2,-3\n"))), 1);
  // Needed after the load: the box of the set is worked out on request. With a single volume it
  // equals that volume's own box.
  set.UpdateBounds();
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(set.bounds[i], v.bounds[i]);
  v.dataTextures.Append(7);
  // Loading has logged the window calls of this version, so they are removed and only the texture
  // handed back by `Clear` remains.
  host.calls.clear();
  set.Clear();
  EXPECT_EQ(host.calls, (std::vector<HostCall>{{"remove", 7, 0}}));
}

}  // namespace
}  // namespace vx::tridex

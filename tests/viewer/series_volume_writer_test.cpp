// The series volume writer: grouping and ordering, the volume's values, the description's keys,
// and the series it refuses to write.
#include "viewer/series_volume_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "platform/profile.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/fixtures.h"

namespace vx::lite {
namespace {

namespace fs = std::filesystem;

// Writes small DICOM series into a temporary folder, turns them into volumes and reads the results
// back. The path is the same in most tests: Slice makes the files, GroupIntoSeries collects them
// into series and sorts each along its normal, and WriteSeriesVolume or WriteVolumes writes a raw
// DataInfo_N.Vol with a DataInfo_N.ini describing it. Grouping has to come first, because the
// writer takes the file order from the series record. The checks then compare the first value of
// each frame, the description's keys, the file sizes and the outcome reported for each skipped or
// failed series.
class SeriesVolumeWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    // Keeps its trailing slash, because file names are appended to it as plain text.
    out_ = dir_ / "out/";
    fs::create_directories(out_);
  }

  // A 2 x 2 slice of series `uid` whose four values are all `value`.
  std::string Slice(const std::string& name, const std::string& uid, const std::string& position,
                    int value, std::map<DcmTagKey, std::string> more = {}, int size = 2) {
    test::TestImage fixture;
    fixture.rows = fixture.columns = size;
    fixture.pixels = test::Words(std::vector<int>(static_cast<std::size_t>(size * size), value));
    fixture.texts = {{DCM_SeriesInstanceUID, uid},
                     {DCM_ImagePositionPatient, position},
                     {DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0"},
                     {DCM_PixelSpacing, "0.5\\0.5"}};
    // Applied last, so a caller's entry replaces a default such as the pixel spacing.
    for (auto& [tag, text] : more) fixture.texts[tag] = text;
    const std::string path = dir_ / name;
    // EXPECT, since ASSERT returns from the function without a value and does not compile in one
    // that returns a string.
    EXPECT_TRUE(test::WriteDicom(path, fixture));
    return path;
  }

  // The first value of each frame of a written volume.
  static std::vector<int> FrameValues(const std::string& path, int frameValues) {
    const std::vector<std::uint8_t> bytes = test::ReadBytes(path);
    std::vector<int> out;
    // A value takes two bytes, low byte first, so frames start 2 * frameValues bytes apart: 8 for
    // a 2 x 2 slice. The bound keeps the second byte inside the file, and an empty file gives an
    // empty list.
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2 * frameValues)
      out.push_back(static_cast<std::int16_t>(bytes[at] | bytes[at + 1] << 8));
    return out;
  }

  vx::test::TempDir dir_{"vx_lite_volumes_"};
  std::string out_;
};

// z = 0, 5 and 10 along (0, 0, 1): sorted 10, 5, 0; forward writes them so, reversed 0, 5, 10;
// the description names the slice at 10 in both.
TEST_F(SeriesVolumeWriterTest, SlicesAreOrderedAlongTheNormalForwardOrReversed) {
  const std::vector<std::string> files = {Slice("a.dcm", "1.2.3", "0\\0\\0", 100),
                                          Slice("b.dcm", "1.2.3", "0\\0\\10", 110),
                                          Slice("c.dcm", "1.2.3", "0\\0\\5", 105)};
  std::vector<std::unique_ptr<SeriesInfo>> series;
  ASSERT_EQ(GroupIntoSeries(files, series), 1);
  EXPECT_EQ(series[0]->files, (std::vector<std::string>{files[1], files[2], files[0]}));
  EXPECT_EQ(series[0]->normal, (Point3f{0, 0, 1}));
  EXPECT_EQ(series[0]->folder, dir_.Path());

  // Both rounds write output 0, so the second also has to replace the first round's files.
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "reversed");
    ASSERT_EQ(WriteSeriesVolume(*series[0], out_, 0, forward), kSeriesVolumeWritten);
    EXPECT_EQ(FrameValues(out_ + "DataInfo_0.Vol", 4),
              forward ? (std::vector<int>{110, 105, 100}) : (std::vector<int>{100, 105, 110}));
    const platform::ProfileSnapshot ini(out_ + "DataInfo_0.ini");
    EXPECT_EQ(ini.GetString("DataInfo", "ImagePosition", ""), "0,0,10");
  }
}

// Compares the whole description line by line, which pins the key order and the number formats
// too. The slice at 2.5 sorts first and supplies ImagePosition; ImageDistance is 12.5 - 10 = 2.5.
// Intercept is 0 although the files carry -1024, because the stored values are already rescaled
// and a reader applying it again would shift them twice. The number 3 passed to the writer picks
// the file names, whatever the series' place in the list.
TEST_F(SeriesVolumeWriterTest, DescriptionKeysInTheirOrder) {
  const std::vector<std::string> files = {
      Slice("a.dcm", "1.2.3", "-10\\-10\\0", 1000,
            {{DCM_RescaleIntercept, "-1024"},
             {DCM_RescaleSlope, "1"},
             {DCM_WindowWidth, "400"},
             {DCM_WindowCenter, "40"},
             {DCM_SliceLocation, "10"}}),
      Slice("b.dcm", "1.2.3", "-10\\-10\\2.5", 1000,
            {{DCM_RescaleIntercept, "-1024"}, {DCM_SliceLocation, "12.5"}})};
  std::vector<std::unique_ptr<SeriesInfo>> series;
  ASSERT_EQ(GroupIntoSeries(files, series), 1);
  ASSERT_EQ(WriteSeriesVolume(*series[0], out_, 3, true), kSeriesVolumeWritten);
  std::ifstream in(out_ + "DataInfo_3.ini");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::vector<std::string> expected = {
      "[DataInfo]",
      "Version=20140912",
      "ImageSize=2,2",
      "ImageCount=2",
      "ImagePosition=-10,-10,2.5",
      "ImageScale=0.5,0.5",
      "ImageDistance=2.50000",
      "ImageOrientation=1,0,0,0,1,0",
      "BitsAllocated=16",
      "SamplePerPixel=1",
      "Slope=1.00",
      "Intercept=0",
      "WndWidth=256",
      "WndLevel=128",
      "DataFile=" + out_ + "DataInfo_3.Vol",
  };
  EXPECT_EQ(lines, expected);
  // Stored 1000 with intercept -1024 is written as -24.
  EXPECT_EQ(FrameValues(out_ + "DataInfo_3.Vol", 4), (std::vector<int>{-24, -24}));
}

// PixelSpacing gives the spacing between rows first; ImageScale is x (between columns) first, as
// the workbench writes it ("0.90000,0.60000" for 0.6\\0.9) and the workstation reads it.
TEST_F(SeriesVolumeWriterTest, ImageScaleIsColumnSpacingFirst) {
  const std::vector<std::string> files = {
      Slice("a.dcm", "1.2.3", "0\\0\\0", 1, {{DCM_PixelSpacing, "0.6\\0.9"}}),
      Slice("b.dcm", "1.2.3", "0\\0\\1", 1, {{DCM_PixelSpacing, "0.6\\0.9"}})};
  std::vector<std::unique_ptr<SeriesInfo>> series;
  ASSERT_EQ(GroupIntoSeries(files, series), 1);
  ASSERT_EQ(WriteSeriesVolume(*series[0], out_, 0, true), kSeriesVolumeWritten);
  const platform::ProfileSnapshot ini(out_ + "DataInfo_0.ini");
  EXPECT_EQ(ini.GetString("DataInfo", "ImageScale", ""), "0.9,0.6");
}

// Volumes written over earlier ones: a disk that fills up (a file-size limit, its signal
// ignored) leaves both earlier files whole and says why; a link at the name is replaced.
TEST_F(SeriesVolumeWriterTest, AFailedWriteLeavesTheEarlierVolumeWhole) {
  // Slices of 32 x 32 make the new volume 2 * 32 * 32 * 2 = 4096 bytes, enough to run into the
  // limit set below.
  const std::vector<std::string> files = {Slice("a.dcm", "1.2.3", "0\\0\\0", 7, {}, 32),
                                          Slice("b.dcm", "1.2.3", "0\\0\\1", 7, {}, 32)};
  std::vector<std::unique_ptr<SeriesInfo>> series;
  ASSERT_EQ(GroupIntoSeries(files, series), 1);
  {
    // The temporary streams close at the end of their statements, so both files are complete
    // before the limit applies.
    std::ofstream(out_ + "DataInfo_0.Vol") << "old volume";
    std::ofstream(out_ + "DataInfo_0.ini") << "[DataInfo]\nImageCount=9\n";
  }
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a write passes the limit; once ignored, the write
  // fails with EFBIG instead, as on a disk error the code can report.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // Only the soft limit is lowered, so it can be raised again afterwards without privileges.
  limited.rlim_cur = 1000;  // less than the 4096 bytes of the new volume
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  int error = 0;
  // The result is checked only after the limit and the signal are restored, since both hold for
  // the whole process, including any report file the test run writes.
  const SeriesVolumeResult result = WriteSeriesVolume(*series[0], out_, 0, true, &error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, kSeriesVolumeWriteFailed);
  EXPECT_EQ(error, EFBIG);
  // The 10 bytes of "old volume": the failed attempt did not truncate the file.
  EXPECT_EQ(test::ReadBytes(out_ + "DataInfo_0.Vol").size(), 10u);
  const platform::ProfileSnapshot ini(out_ + "DataInfo_0.ini");
  EXPECT_EQ(ini.GetString("DataInfo", "ImageCount", ""), "9");

  std::ofstream(dir_ / "report.txt") << "a report";
  fs::remove(out_ + "DataInfo_0.Vol");
  // Opening this name for writing would follow the link and overwrite the report, so the writer
  // has to replace the link itself; the report keeps its 8 bytes.
  fs::create_symlink(dir_ / "report.txt", out_ + "DataInfo_0.Vol");
  ASSERT_EQ(WriteSeriesVolume(*series[0], out_, 0, true), kSeriesVolumeWritten);
  EXPECT_FALSE(fs::is_symlink(out_ + "DataInfo_0.Vol"));
  EXPECT_EQ(test::ReadBytes(out_ + "DataInfo_0.Vol").size(), 4096u);
  EXPECT_EQ(test::ReadBytes(dir_ / "report.txt").size(), 8u);
}

// The distance here is the offset between the two positions projected on the normal, row crossed
// with column, without its sign. This differs from SignedSliceDistance, whose size is the full
// distance even when the offset is oblique.
TEST_F(SeriesVolumeWriterTest, SliceDistanceFromLocationsOrPositions) {
  EXPECT_FLOAT_EQ(SliceDistanceFromPositions("0\\0\\0", "0\\0\\2.5", "1\\0\\0\\0\\1\\0"), 2.5f);
  // Sagittal: the normal is -x, so only the x difference counts.
  EXPECT_FLOAT_EQ(SliceDistanceFromPositions("0\\0\\0", "3\\7\\9", "0\\1\\0\\0\\0\\-1"), 3.0f);
  // Texts that give no usable geometry fall back to 1.0: a position of two numbers, an orientation
  // of five, and parallel directions, whose cross product is zero.
  EXPECT_FLOAT_EQ(SliceDistanceFromPositions("0\\0", "0\\0\\2.5", "1\\0\\0\\0\\1\\0"), 1.0f);
  EXPECT_FLOAT_EQ(SliceDistanceFromPositions("0\\0\\0", "0\\0\\2.5", "1\\0\\0\\0\\1"), 1.0f);
  EXPECT_FLOAT_EQ(SliceDistanceFromPositions("0\\0\\0", "0\\0\\2.5", "1\\0\\0\\1\\0\\0"), 1.0f)
      << "parallel directions";

  // Without slice locations the positions give the distance.
  const std::vector<std::string> files = {Slice("a.dcm", "9", "0\\0\\0", 1),
                                          Slice("b.dcm", "9", "0\\0\\2.5", 2)};
  std::vector<std::unique_ptr<SeriesInfo>> series;
  ASSERT_EQ(GroupIntoSeries(files, series), 1);
  ASSERT_EQ(WriteSeriesVolume(*series[0], out_, 0, true), kSeriesVolumeWritten);
  EXPECT_EQ(
      platform::ProfileSnapshot(out_ + "DataInfo_0.ini").GetString("DataInfo", "ImageDistance", ""),
      "2.50000");
}

// Equal positions give the sort nothing to order by, so files have to stay as listed; otherwise
// the frames of such a series could change places between runs or libraries.
TEST_F(SeriesVolumeWriterTest, IdenticalPositionsKeepTheListsOrder) {
  const std::vector<std::string> files = {Slice("a.dcm", "5", "0\\0\\1", 1),
                                          Slice("b.dcm", "5", "0\\0\\1", 2),
                                          Slice("c.dcm", "5", "0\\0\\1", 3)};
  std::vector<std::unique_ptr<SeriesInfo>> series;
  ASSERT_EQ(GroupIntoSeries(files, series), 1);
  EXPECT_EQ(series[0]->files, files);
}

// Unsigned values above 32767 are not read as negative; values beyond the volume's 16-bit range
// are held at its ends.
TEST_F(SeriesVolumeWriterTest, UnsignedAndEightBitValuesAreRescaledIntoSixteenBits) {
  struct Case {
    const char* name;
    // Pixel representation 0 means unsigned and 1 means two's complement.
    int bits, representation;
    std::vector<std::uint8_t> pixels;
    std::map<DcmTagKey, std::string> rescale;
    int expected;
  };
  // Values are multiplied by the slope, shifted by the intercept, then held to the range and cut
  // to an integer: 30000 - 1024 = 28976, -2000 * 2 = -4000, and 200 * 16.05882 - 2037 = 1174.764,
  // written as 1174. The first case has no rescale texts and 40000 is held at 32767.
  const Case cases[] = {
      {"unsigned 40000", 16, 0, test::Words({40000, 40000, 40000, 40000}), {}, 32767},
      {"unsigned 30000 minus 1024",
       16,
       0,
       test::Words({30000, 30000, 30000, 30000}),
       {{DCM_RescaleIntercept, "-1024"}},
       28976},
      {"signed -2000 doubled",
       16,
       1,
       test::Words({-2000, -2000, -2000, -2000}),
       {{DCM_RescaleSlope, "2"}},
       -4000},
      {"8-bit 200 times 16.05882 minus 2037",
       8,
       0,
       {200, 200, 200, 200},
       {{DCM_RescaleSlope, "16.05882"}, {DCM_RescaleIntercept, "-2037"}},
       1174},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files;
    // Two files, because a series of one file is not written.
    for (const char* name : {"u1.dcm", "u2.dcm"}) {
      test::TestImage fixture;
      fixture.rows = fixture.columns = 2;
      fixture.bitsAllocated = c.bits;
      fixture.pixelRepresentation = c.representation;
      fixture.pixels = c.pixels;
      fixture.texts = c.rescale;
      // Has to follow the copy above, which replaces the whole map.
      fixture.texts[DCM_SeriesInstanceUID] = "7";
      ASSERT_TRUE(test::WriteDicom(dir_ / name, fixture));
      files.push_back(dir_ / name);
    }
    std::vector<std::unique_ptr<SeriesInfo>> series;
    ASSERT_EQ(GroupIntoSeries(files, series), 1);
    ASSERT_EQ(WriteSeriesVolume(*series[0], out_, 0, true), kSeriesVolumeWritten);
    EXPECT_EQ(FrameValues(out_ + "DataInfo_0.Vol", 4), (std::vector<int>{c.expected, c.expected}));
    // 2 slices * 4 values * 2 bytes: the volume is 16-bit for 8-bit input as well.
    EXPECT_EQ(fs::file_size(out_ + "DataInfo_0.Vol"), 16u);
  }
}

// Two series, the second of one file: only the first is written. A series whose slices differ
// in size, or whose files have no pixels, is skipped and not counted.
TEST_F(SeriesVolumeWriterTest, WhichSeriesAreWrittenAndCounted) {
  test::TestImage colour;
  colour.rows = colour.columns = 2;
  colour.samples = 3;
  colour.bitsAllocated = 8;
  colour.pixelRepresentation = 0;
  colour.photometric = "RGB";
  // 2 x 2 pixels of 3 samples, one byte each.
  colour.pixels = std::vector<std::uint8_t>(12, 9);
  colour.texts = {{DCM_SeriesInstanceUID, "rgb"}, {DCM_SeriesDescription, "彩色"}};
  ASSERT_TRUE(test::WriteDicom(dir_ / "rgb1.dcm", colour));
  ASSERT_TRUE(test::WriteDicom(dir_ / "rgb2.dcm", colour));
  test::WriteBytes(dir_ / "junk.dcm", std::vector<std::uint8_t>(500, 'j'));

  // Series are numbered in the order their first file appears, even when their files are
  // interleaved: A is 0, B is 1, C is 2 and rgb is 3. These numbers name the outputs checked
  // below, and a series that is not written keeps its number, so the later ones do not move up.
  const std::vector<std::string> files = {
      Slice("a1.dcm", "A", "0\\0\\0", 1),
      Slice("b1.dcm", "B", "0\\0\\0", 1),
      dir_ / "junk.dcm",
      Slice("a2.dcm", "A", "0\\0\\1", 2),
      Slice("c1.dcm", "C", "0\\0\\0", 1, {{DCM_SeriesDescription, "大小不一"}}),
      Slice("c2.dcm", "C", "0\\0\\1", 1, {}, 4),
      dir_ / "rgb1.dcm",
      dir_ / "rgb2.dcm",
  };
  std::vector<std::unique_ptr<SeriesInfo>> series;
  ASSERT_EQ(GroupIntoSeries(files, series), 4) << "the file that does not load is left out";
  EXPECT_EQ(series[1]->files.size(), 1u);

  test::WriteBytes(out_ + "DataInfo_2.Vol", {1, 2, 3});
  // Looks for outputs by series number before anything is written, so it also names a file of
  // series C, which is skipped afterwards.
  EXPECT_EQ(ExistingOutputs(series, out_), (std::vector<std::string>{out_ + "DataInfo_2.Vol"}));

  const VolumesOutcome outcome = WriteVolumes(series, out_, true);
  EXPECT_EQ(outcome.written, 1);
  EXPECT_TRUE(fs::exists(out_ + "DataInfo_0.Vol"));
  EXPECT_TRUE(fs::exists(out_ + "DataInfo_0.ini"));
  EXPECT_FALSE(fs::exists(out_ + "DataInfo_1.Vol")) << "a series of one file";
  EXPECT_FALSE(fs::exists(out_ + "DataInfo_2.ini"));
  EXPECT_EQ(fs::file_size(out_ + "DataInfo_2.Vol"), 3u) << "a skipped series touches nothing";
  EXPECT_FALSE(fs::exists(out_ + "DataInfo_3.Vol"));
  // Series C and rgb only: the one-file series B is neither counted as written nor reported as
  // skipped.
  ASSERT_EQ(outcome.skipped.size(), 2u);
  EXPECT_EQ(outcome.skipped[0].series, "大小不一");
  EXPECT_EQ(outcome.skipped[0].why, kSeriesVolumeSizesDisagree);
  EXPECT_EQ(outcome.skipped[1].series, "彩色");
  EXPECT_EQ(outcome.skipped[1].why, kSeriesVolumeNoPixels);
  EXPECT_TRUE(outcome.failedPaths.empty());

  // A folder that cannot take files.
  const VolumesOutcome failed = WriteVolumes(series, dir_ / "missing/", true);
  EXPECT_EQ(failed.written, 0);
  // The missing folder is not created. Only series A gets as far as writing, so its volume path is
  // the single failure; the other series are turned away before any file is opened.
  EXPECT_EQ(failed.failedPaths, (std::vector<std::string>{dir_ / "missing/DataInfo_0.Vol"}));
}

}  // namespace
}  // namespace vx::lite

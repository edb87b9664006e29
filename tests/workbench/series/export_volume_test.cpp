/*
 * Checks how a FileEntity hands its images over as files and takes decoded pixels back. The
 * fixture builds series in memory, so no DICOM file is read; MakeSeries also prepares the
 * temporary paths, FinishLoading then sorts the records and writes the order file, and the writers
 * produce the volume, positions and description. Reloading runs the other way, from a file in
 * "decoded/" into the records. Further tests cover the volume of marks, the value range, reversed
 * exports of a part of the series, and the cases in which a volume is refused.
 */
#include "workbench/series/volume_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/text.h"
#include "tests/support/workbench_scratch.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/own_temp_folder.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, the same as an empty file. Tests that must
// tell the two apart ask fs::exists or fs::file_size.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Creates the file or empties an existing one first. The stream is a temporary, so it is flushed
// and closed at the end of the statement and the code under test can read the file straight away.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

template <class T>
void Append(Bytes& out, T value) {
  std::uint8_t b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));  // the test host is little-endian, as the files are
  out.insert(out.end(), b, b + sizeof(T));
}

std::vector<std::string> Keys(const std::string& path, const char* section) {
  return platform::Profile(path).Keys(section);
}

// The default text tells an absent key from one with an empty value: the first gives "<missing>",
// the second an empty string.
std::string Value(const std::string& path, const char* section, const char* key) {
  return platform::Profile(path).GetString(section, key, "<missing>");
}

// A pattern that tells frames apart: byte j of the frame loaded as record r.
Bytes FramePattern(int r, int bytes) {
  Bytes out(static_cast<std::size_t>(bytes));
  // Values wrap at 256: record 7 starts with 259 - 256 = 3. Because 37 is odd, the first bytes of
  // records 0 to 255 all differ, so a frame in the wrong place cannot pass for the right one.
  for (int j = 0; j < bytes; ++j)
    out[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(r * 37 + j);
  return out;
}

// The length is counted in bytes, not samples, and the record's columns, rows and bits stay as
// they are. Tests use this to give a record more or fewer bytes than its layout needs. An empty
// buffer skips the copy, as its pointer may be null.
void SetPixels(SeriesImageRecord& r, const Bytes& bytes) {
  r.pixels.Resize(static_cast<std::int32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(r.pixels.data, bytes.data(), bytes.size());
}

Bytes PixelsOf(const SeriesImageRecord& r) {
  return Bytes(r.pixels.data, r.pixels.data + r.pixels.size);
}

class VolumeExportTest : public ::testing::Test {
 protected:
  // A failed ASSERT here also keeps the test body from running. The settings are shared by the
  // tests of one process and some tests change them, so the file name option is put back to 0. The
  // window number 1234 is what the Program2DTitle value is expected to end with.
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    dir_.UseDataHome();
    dir_.UseTempFolder();
    Settings().DumpFilenameToIni = 0;
    SetWorkbenchWindowNumber(1234);
  }

  // Asks for the folder anew at each call, so the result follows a change of TempSavePath. A test
  // that changes the setting has to keep the earlier folder itself. The name is appended directly,
  // as the folder text already ends in a slash.
  std::string Temp(const std::string& name) const { return OwnTempFolder() + name; }
  // The simple viewer's output for the series: a file of its own in "decoded/" beside the
  // series' volume.
  std::string Decoded(int id) const {
    // Created here as a side effect, so a test can write, remove or link the decoded file without
    // preparing the folder. An existing folder is no error.
    fs::create_directories(Temp("decoded"));
    return Temp("decoded/" + std::to_string(id) + ".vol");
  }

  // A series of n single-frame images loaded in order, 16-bit unsigned, columns x rows; with
  // positions each record i lies at z = 5 i (so slice order is the reverse of load order),
  // without them all records share (0, 0, 0) and keep load order, as the frames of one
  // multi-frame file do.
  std::unique_ptr<FileEntity> MakeSeries(int id, int n, bool positions, int columns = 4,
                                         int rows = 3) {
    auto s = std::make_unique<FileEntity>(id);
    s->size[0] = columns;
    s->size[1] = rows;
    s->bitsAllocated = 16;
    s->samplesPerPixel = 1;
    s->spacing[2] = 0.0f;  // as the first file leaves it
    s->attributes.PatientName = "Wang";
    s->firstFilePath = root_ + "in/img0.dcm";
    // Sets the volume, description and position paths and creates the empty volume. Tests of
    // refused writes depend on that: an untouched volume has a size of 0, not a missing file.
    s->PrepareTempFiles();
    for (int i = 0; i < n; ++i) {
      auto* r = new SeriesImageRecord;
      r->columns = columns;
      r->rows = rows;
      r->bitsAllocated = 16;
      r->samplesPerPixel = 1;
      r->pixelRepresentation = 0;
      // Nothing is created under "in/". The path serves as the record's name, which the
      // description and the report of a short frame are checked against.
      r->path = root_ + "in/img" + std::to_string(i) + ".dcm";
      r->flags = kImagePathSet | kImageSizeSet;
      if (positions) {
        r->position[2] = 5.0f * static_cast<float>(i);
        r->flags |= kImagePositionSet;
      }
      // Two bytes per 16-bit sample: the default 4 x 3 image takes 24 bytes, the frame size that
      // many expectations below count with.
      SetPixels(*r, FramePattern(i, columns * rows * 2));
      s->images.Append(r);
    }
    return s;
  }

  // Must be declared before root_: members are initialised in the order of their declaration, and
  // root_ takes its text from dir_.
  test::WorkbenchScratch dir_{"vx_export_"};
  const std::string root_ = dir_.Path();
};

TEST_F(VolumeExportTest, PrepareTempFilesCreatesTheFolderAndAnEmptyVolume) {
  // Neither "a" nor "b" exists yet, so preparing the files has to create the whole chain of
  // folders.
  Settings().TempSavePath = root_ + "a/b/";
  FileEntity s(7);
  s.PrepareTempFiles();
  // In this copy's own folder inside the temporary folder.
  const std::string own = OwnTempFolder();
  // The folder ends in a slash, so the first parent_path only drops that slash and the second
  // drops this copy's own folder: ".../a/b/x/" becomes ".../a/b/x", then ".../a/b".
  EXPECT_EQ(fs::path(own).parent_path().parent_path().string() + "/", root_ + "a/b/");
  EXPECT_EQ(s.volumePath, own + "7.vol");
  EXPECT_EQ(s.descriptionPath, own + "7.ini");
  EXPECT_EQ(s.positionPath, own + "7.pos");
  ASSERT_TRUE(fs::exists(s.volumePath));
  EXPECT_EQ(fs::file_size(s.volumePath), 0u);

  // A left-over volume of an earlier run is emptied.
  FileEntity again(8);
  WriteBytes(own + "8.vol", Bytes(100, 1));
  again.PrepareTempFiles();
  EXPECT_EQ(fs::file_size(own + "8.vol"), 0u);
}

// MakeSeries fixes the series' paths before the setting changes. The order and sign files are
// first written after the change and must still land beside the volume, or the description would
// name files that lie in another folder.
TEST_F(VolumeExportTest, PathsStayWhenTheTempFolderChanges) {
  auto s = MakeSeries(7, 2, true);
  const std::string first = OwnTempFolder();
  Settings().TempSavePath = root_ + "elsewhere/";
  s->FinishLoading();
  EXPECT_EQ(s->orderPath, first + "7.odr");
  EXPECT_EQ(s->WriteSignVolume(), kVolumeOk);
  EXPECT_TRUE(fs::exists(first + "7.sign.vol"));
}

// The expected bytes are computed from count and positions, so a further layout needs no more than
// another entry in the list of cases.
struct VolumeCase {
  const char* name;
  int count;
  bool positions;
};

// Printed by name: gtest would otherwise dump the raw bytes, padding included.
void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class VolumeLayoutTest : public VolumeExportTest,
                         public ::testing::WithParamInterface<VolumeCase> {};

// Volume, positions and order of the series: last record (in slice order) first.
TEST_P(VolumeLayoutTest, FilesHoldTheRecordsLastFirst) {
  const VolumeCase c = GetParam();
  auto s = MakeSeries(7, c.count, c.positions);
  // Signed samples go as they are, whatever their bytes.
  for (int i = 0; i < c.count; ++i) s->GetImage(i)->pixelRepresentation = 1;
  // Has to come before the volume is written: it puts the records into slice order and writes the
  // order file, which the description names only once it has been written.
  s->FinishLoading();
  ASSERT_EQ(s->WriteVolumeFile(), kVolumeOk);

  // Load index of the record at slice index k.
  auto loaded = [&](int k) { return c.positions ? c.count - 1 - k : k; };
  Bytes volume, positions, order;
  // l counts places in the files, k slices, and the two run in opposite directions. Three images
  // with positions give the slices 2, 1, 0, which are the loaded records 0, 1, 2 at z = 0, 5, 10,
  // and the order file holds 2, 1, 0.
  for (int l = 0; l < c.count; ++l) {
    const int k = c.count - 1 - l;
    const Bytes frame = FramePattern(loaded(k), 4 * 3 * 2);
    volume.insert(volume.end(), frame.begin(), frame.end());
    Append(positions, 0.0f);
    Append(positions, 0.0f);
    Append(positions, c.positions ? 5.0f * static_cast<float>(loaded(k)) : 0.0f);
    // A series of one image is marked by -1 in the order file, not by its index 0.
    Append(order, static_cast<std::int32_t>(c.count == 1 ? -1 : k));
  }
  EXPECT_EQ(ReadBytes(Temp("7.vol")), volume);
  EXPECT_EQ(ReadBytes(Temp("7.pos")), positions);
  EXPECT_EQ(ReadBytes(Temp("7.odr")), order);

  const std::string ini = Temp("7.ini");
  EXPECT_EQ(Value(ini, "DataInfo", "ImageCount"), std::to_string(c.count));
  EXPECT_EQ(Value(ini, "DataInfo", "OrderFile"), "7.odr");
  EXPECT_EQ(Value(ini, "DataInfo", "DataFile"), "7.vol");
  EXPECT_EQ(Value(ini, "DataInfo", "PositionFile"), "7.pos");
  EXPECT_EQ(Value(ini, "DataInfo", "ImageDistance"),
            c.positions && c.count > 1 ? "5.00000" : "0.00000");

  ASSERT_EQ(s->WriteSignVolume(), kVolumeOk);
  EXPECT_EQ(Value(s->GetSignDescriptionPath(), "DataInfo", "ImageCount"), std::to_string(c.count));
  // The marks take 16 bits per pixel and one frame per record, so without any mask the file still
  // has the full length.
  EXPECT_EQ(ReadBytes(Temp("7.sign.vol")).size(), static_cast<std::size_t>(c.count) * 4 * 3 * 2);
}

// The last argument names the tests after the cases. Googletest accepts only letters, digits and
// underscores there, and the names within a suite must differ.
INSTANTIATE_TEST_SUITE_P(Series, VolumeLayoutTest,
                         ::testing::Values(VolumeCase{"ThreeImages", 3, true},
                                           VolumeCase{"OneImage", 1, true},
                                           VolumeCase{"TwentyFramesOfOneFile", 20, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VolumeExportTest, DescriptionKeysInOrderWithTheirTexts) {
  Settings().DumpFilenameToIni = 1;
  auto s = MakeSeries(7, 2, true);
  s->attributes.PatientPosition = "HFS";
  s->attributes.AccessionNumber = "A17";
  s->attributes.PatientName = "张三";
  s->FinishLoading();  // writes the order file, so the description names it
  // Origin and the first two spacings are set after loading is finished, so the texts below come
  // from these numbers. The third spacing is not set by hand: the expected ImageDistance of
  // 5.00000 stems from the two records lying 5 apart.
  s->origin[0] = -12.5f;
  s->origin[1] = 3.25f;
  s->origin[2] = 100.0f;
  s->spacing[0] = 0.75f;
  s->spacing[1] = 0.5f;
  const float orientation[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  std::memcpy(s->orientation, orientation, sizeof orientation);
  s->rescaleIntercept = -1024.0f;
  s->windowWidth = 400.0f;
  s->windowLevel = 40.0f;
  ASSERT_EQ(s->WriteDescription(s->descriptionPath), kVolumeOk);

  const std::string ini = Temp("7.ini");
  // Compares the whole list, so a key that is added, dropped or moved fails the test. Two images
  // with different paths still give a single File0 key.
  EXPECT_EQ(Keys(ini, "DataInfo"),
            (std::vector<std::string>{"Version", "ImageSize", "ImageCount", "ImagePosition",
                                      "ImageScale", "ImageDistance", "ImageOrientation",
                                      "BitsAllocated", "SamplePerPixel", "Slope", "Intercept",
                                      "WndWidth", "WndLevel", "DataFile", "PositionFile",
                                      "PatientPosition", "File0", "Program2DTitle", "OrderFile"}));
  const std::pair<const char*, const char*> values[] = {
      {"Version", "20190801"},
      {"ImageSize", "4,3"},
      {"ImageCount", "2"},
      {"ImagePosition", "-12.50000,3.25000,100.00000"},
      {"ImageScale", "0.75000,0.50000"},
      {"ImageDistance", "5.00000"},
      {"BitsAllocated", "16"},
      {"SamplePerPixel", "1"},
      {"Slope", "1.00000"},
      {"Intercept", "-1024.00000"},
      {"WndWidth", "400"},
      {"WndLevel", "40"},
      {"PatientPosition", "HFS"},
      {"Program2DTitle", "vxSlicora1234"},
  };
  // Lengths, slope and intercept are written with five decimals, the window values as whole
  // numbers. A reader that takes the texts literally depends on both forms.
  for (const auto& [key, value] : values) EXPECT_EQ(Value(ini, "DataInfo", key), value) << key;
  EXPECT_EQ(Value(ini, "DataInfo", "File0"), root_ + "in/img0.dcm");
  EXPECT_EQ(Value(ini, "DataInfo", "ImageOrientation"),
            "1.00000,0.00000,0.00000,0.00000,-1.00000,0.00000,0.00000,0.00000,-1.00000");

  EXPECT_EQ(Keys(ini, "DicomInfo"),
            (std::vector<std::string>{"StudyID",
                                      "StudyDate",
                                      "StudyTime",
                                      "StudyDescription",
                                      "PatientID",
                                      "PatientName",
                                      "PatientBirthday",
                                      "PatientAge",
                                      "PatientSex",
                                      "Modality",
                                      "SeriesNumber",
                                      "SeriesDescription",
                                      "mAccessionNumber",
                                      "Manufacturer",
                                      "InstitutionName",
                                      "DiskNumber",
                                      "SliceThickness",
                                      "KV",
                                      "Ma",
                                      "TR",
                                      "TE",
                                      "MediaStorageSOPClassUID",
                                      "MediaStorageSOPInstanceUID",
                                      "TransferSyntaxUID",
                                      "ImplementationClassUID",
                                      "ImplementationVersionName",
                                      "SpecificCharacterSet",
                                      "ImageType",
                                      "InstanceCreationDate",
                                      "InstanceCreationTime",
                                      "SOPClassUID",
                                      "SOPInstanceUID",
                                      "OriginalSpecializedSOPClassUID",
                                      "SeriesDate",
                                      "AcquisitionDate",
                                      "ContentDate",
                                      "SeriesTime",
                                      "AcquisitionTime",
                                      "ContentTime",
                                      "AccessionNumber",
                                      "ReferringPhysicianName",
                                      "StationName",
                                      "ManufacturerModelName",
                                      "DerivationDescription",
                                      "PatientBirthDate",
                                      "ContrastBolusAgent",
                                      "BodyPartExamined",
                                      "DeviceSerialNumber",
                                      "SecondaryCaptureDeviceID",
                                      "DateofSecondaryCapture",
                                      "TimeofSecondaryCapture",
                                      "SecondaryCaptureDeviceManufacturer",
                                      "SecondaryCaptureDeviceSoftwareVersions",
                                      "SoftwareVersions",
                                      "ProtocolName",
                                      "PositionerPrimaryAngle",
                                      "PositionerSecondaryAngle",
                                      "PatientPosition",
                                      "StudyInstanceUID",
                                      "SeriesInstanceUID",
                                      "PatientOrientation",
                                      "PositionReferenceIndicator",
                                      "ImageComments",
                                      "PhotometricInterpretation",
                                      "PlanarConfiguration",
                                      "PixelRepresentation",
                                      "BurnedInAnnotation",
                                      "LossyImageCompression"}));
  // One attribute is written under two keys, and both have to follow it.
  EXPECT_EQ(Value(ini, "DicomInfo", "mAccessionNumber"), "A17");
  EXPECT_EQ(Value(ini, "DicomInfo", "AccessionNumber"), "A17");
  EXPECT_EQ(Value(ini, "DicomInfo", "PatientName"), "张三");
  // Empty texts are written as empty values.
  const Bytes raw = ReadBytes(ini);
  const std::string text(raw.begin(), raw.end());
  // Searched in the raw text to see what follows the equals sign. The pattern is 9 characters long
  // (line feed, seven letters, "="), so at + 9 is the first character after it, and a line end
  // there means an empty value.
  const std::size_t at = text.find("\nStudyID=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_TRUE(text[at + 9] == '\r' || text[at + 9] == '\n');
}

TEST_F(VolumeExportTest, OptionalKeysStayOutWhenTheirConditionIsUnmet) {
  auto s = MakeSeries(7, 1, true);  // no patient position, no file names, order file not written
  ASSERT_EQ(s->WriteDescription(s->descriptionPath), kVolumeOk);
  for (const char* key : {"PatientPosition", "File0", "OrderFile"})
    EXPECT_EQ(Value(s->descriptionPath, "DataInfo", key), "<missing>") << key;
}

// A line break inside a DICOM text would begin a new line in the description, and with it a key or
// section of its own. Control characters are dropped while brackets and equals signs stay, as in
// the middle of a value they begin nothing: "Li\r\n[DataInfo]" is written as "Li[DataInfo]".
TEST_F(VolumeExportTest, DicomTextsCannotAddKeysOrSections) {
  auto s = MakeSeries(7, 1, true);
  s->attributes.PatientName = "Li\r\n[DataInfo]\r\nVersion=1";
  s->attributes.SeriesDescription = "a\nWndWidth=1\x7f\t";
  s->attributes.PatientPosition = "HFS\n[Evil]";
  ASSERT_EQ(s->WriteDescription(s->descriptionPath), kVolumeOk);
  ASSERT_EQ(s->WriteSignVolume(), kVolumeOk);

  for (const std::string& ini : {s->descriptionPath, s->GetSignDescriptionPath()}) {
    // An injected section would show up here as a third entry, or as a repeated name.
    EXPECT_EQ(platform::Profile(ini).Sections(),
              (std::vector<std::string>{"DataInfo", "DicomInfo"}))
        << ini;
    EXPECT_EQ(Value(ini, "DataInfo", "Version"), "20190801");
    EXPECT_EQ(Value(ini, "DataInfo", "PatientPosition"), "HFS[Evil]");
  }
  EXPECT_EQ(Value(s->descriptionPath, "DicomInfo", "PatientName"), "Li[DataInfo]Version=1");
  EXPECT_EQ(Value(s->descriptionPath, "DicomInfo", "SeriesDescription"), "aWndWidth=1");
  EXPECT_EQ(Value(s->GetSignDescriptionPath(), "DicomInfo", "PatientName"),
            "Li[DataInfo]Version=1.sign");
}

TEST_F(VolumeExportTest, SignVolumeHoldsMarksTimesHundred) {
  auto s = MakeSeries(7, 2, true, 3, 2);
  s->attributes.StudyID = "S1";
  s->attributes.Modality = "CT";
  s->FinishLoading();  // record 0 now lies at z = 5, record 1 at z = 0
  SeriesImageRecord* marked = s->GetImage(0);
  // One byte per pixel, 3 x 2 = 6 in all. The value 3 has to come out as 300 in the 16-bit volume.
  const Bytes mask = {0, 3, 0, 3, 3, 0};
  marked->markMask.Resize(6);
  std::memcpy(marked->markMask.data, mask.data(), 6);
  // Record 1 has no mask (marking switched off when it was loaded): an empty frame.
  ASSERT_EQ(s->WriteSignVolume(), kVolumeOk);

  // Frames go last record first, so the empty frame of record 1 precedes the marks of record 0.
  // Six 16-bit zeros stand for the absent mask, which keeps the frames in step with the position
  // file.
  Bytes expected;
  for (int k = 0; k < 6; ++k) Append(expected, std::int16_t{0});
  for (std::uint8_t b : mask) Append(expected, static_cast<std::int16_t>(b * 100));
  EXPECT_EQ(ReadBytes(Temp("7.sign.vol")), expected);

  const std::string ini = s->GetSignDescriptionPath();
  EXPECT_EQ(ini, Temp("7.ini.sign"));
  EXPECT_EQ(Keys(ini, "DataInfo"),
            (std::vector<std::string>{
                "Version", "ImageSize", "ImageCount", "ImagePosition", "ImageScale",
                "ImageDistance", "ImageOrientation", "BitsAllocated", "SamplePerPixel", "Slope",
                "Intercept", "DataFile", "PositionFile", "OrderFile", "WndWidth", "WndLevel"}));
  // Slope is the plain text "1" here, not "1.00000", and Intercept is present but empty. A window
  // of 300 around level 150 spans 0 to 300, just the range of the marks written above.
  const std::pair<const char*, const char*> values[] = {
      {"BitsAllocated", "16"}, {"SamplePerPixel", "1"},    {"Slope", "1"},
      {"Intercept", ""},       {"DataFile", "7.sign.vol"}, {"PositionFile", "7.pos"},
      {"WndWidth", "300"},     {"WndLevel", "150"},        {"ImageSize", "3,2"},
  };
  for (const auto& [key, value] : values) EXPECT_EQ(Value(ini, "DataInfo", key), value) << key;
  const std::vector<std::string> dicomKeys = Keys(ini, "DicomInfo");
  ASSERT_EQ(dicomKeys.size(), 21u);
  EXPECT_EQ(dicomKeys.front(), "StudyID");
  EXPECT_EQ(dicomKeys.back(), "TE");
  EXPECT_EQ(Value(ini, "DicomInfo", "PatientName"), "Wang.sign");
  EXPECT_EQ(Value(ini, "DicomInfo", "Modality"), "CT");
  // The position file is rewritten with the sign volume.
  EXPECT_EQ(fs::file_size(Temp("7.pos")), 24u);
}

struct ReloadCase {
  const char* name;
  int lengthDelta;  // bytes more (or fewer) than the series' frames need
  bool reloaded;
};

void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.name; }

class ReloadTest : public VolumeExportTest, public ::testing::WithParamInterface<ReloadCase> {};

// The simple viewer writes frames in slice order, first record first.
TEST_P(ReloadTest, OnlyAVolumeOfTheExactLengthIsReadBack) {
  const ReloadCase c = GetParam();
  auto s = MakeSeries(7, 3, true);
  s->FinishLoading();
  // Puts the series into the state of images not decoded here: the records hold a few compressed
  // bytes, and their pixels count as unusable until a reload succeeds.
  s->SetPixelsUsable(false);
  s->summary.flags = 0;
  const Bytes compressed = {0xFF, 0xD8, 1, 2, 3};
  for (int i = 0; i < 3; ++i) SetPixels(*s->GetImage(i), compressed);

  // Three frames of 24 bytes make 72, so the cases try 71, 72 and 73 bytes. The patterns start at
  // 50 to keep them apart from those MakeSeries gave the records.
  Bytes volume;
  for (int i = 0; i < 3; ++i) {
    const Bytes frame = FramePattern(50 + i, 4 * 3 * 2);
    volume.insert(volume.end(), frame.begin(), frame.end());
  }
  if (c.lengthDelta < 0) volume.resize(volume.size() - 1);
  if (c.lengthDelta > 0) volume.push_back(7);
  WriteBytes(Decoded(7), volume);

  const std::int32_t result = s->ReloadPixelsFromVolumeFile();
  if (c.reloaded) {
    EXPECT_EQ(result, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PixelsOf(*s->GetImage(i)), FramePattern(50 + i, 24)) << i;
    EXPECT_EQ(s->IsExternallyDecoded(), 1);
    EXPECT_TRUE(s->PixelsUsable());
  } else {
    // A wrong length is refused as a whole: the records keep their compressed bytes and the series
    // stays unusable. Filling in the frames that do fit would leave a mix of decoded and
    // compressed images.
    EXPECT_EQ(result, kVolumeFrameSizeMismatch);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PixelsOf(*s->GetImage(i)), compressed) << i;
    EXPECT_EQ(s->IsExternallyDecoded(), 0);
    EXPECT_FALSE(s->PixelsUsable());
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReloadTest,
                         ::testing::Values(ReloadCase{"Short", -1, false},
                                           ReloadCase{"Exact", 0, true},
                                           ReloadCase{"Long", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VolumeExportTest, ReloadWithoutAVolumeFileChangesNothing) {
  auto s = MakeSeries(7, 2, true);
  s->summary.flags = 0;
  fs::remove(Decoded(7));
  // An absent file is reported as a data failure, not as a size mismatch, and the pixels already
  // loaded stay in place.
  EXPECT_EQ(s->ReloadPixelsFromVolumeFile(), kVolumeDataFailed);
  EXPECT_EQ(PixelsOf(*s->GetImage(0)), FramePattern(0, 24));
  EXPECT_EQ(s->IsExternallyDecoded(), 0);
}

// The simple viewer's volume is read back only from a regular file: a pipe nobody writes or a
// link to a device at its path fails at once and changes nothing.
TEST_F(VolumeExportTest, ReloadRefusesAnythingButARegularFile) {
  struct Case {
    const char* what;
    // A lambda without captures converts to this plain function pointer. A failed ASSERT inside
    // one leaves just that lambda, not the test.
    void (*make)(const std::string& path);
  } cases[] = {
      {"pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"link to a device",
       [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = MakeSeries(7, 2, true);
    s->summary.flags = 0;
    s->SetPixelsUsable(false);
    // The path has to be free, since mkfifo and symlink both fail on an existing name and the
    // previous case leaves its entry behind. Removing a link removes the link itself, not the
    // device.
    fs::remove(Decoded(7));
    c.make(Decoded(7));
    // An ordinary open of a pipe without a writer would block, and /dev/zero never ends, so a
    // reload that did not look at the kind of file first would hang the test rather than fail it.
    EXPECT_EQ(s->ReloadPixelsFromVolumeFile(), kVolumeDataFailed);
    EXPECT_EQ(PixelsOf(*s->GetImage(0)), FramePattern(0, 24));
    EXPECT_EQ(s->IsExternallyDecoded(), 0);
    EXPECT_FALSE(s->PixelsUsable());
  }
}

TEST_F(VolumeExportTest, FailedWritesAreReported) {
  // The volume path taken by a folder: no volume, but positions and keys are still written.
  auto s = MakeSeries(7, 2, true);
  // MakeSeries left an empty volume at this path. It has to go before a folder can take its name.
  fs::remove(Temp("7.vol"));
  fs::create_directory(Temp("7.vol"));
  EXPECT_EQ(s->WriteVolumeFile(), kVolumeDataFailed);
  EXPECT_EQ(fs::file_size(Temp("7.pos")), 24u);
  EXPECT_EQ(Value(Temp("7.ini"), "DataInfo", "ImageCount"), "2");

  auto t = MakeSeries(8, 1, true);
  // The parent folder does not exist and is not created for the description. The position file
  // below fails the same way, with its own code, so a caller can tell which of the files is
  // missing.
  EXPECT_EQ(t->WriteDescription(root_ + "missing/folder/8.ini"), kVolumeDescriptionFailed);
  t->positionPath = root_ + "missing/8.pos";
  EXPECT_EQ(t->WriteVolumeFile(), kVolumePositionFailed);
}

TEST_F(VolumeExportTest, VolumeIsNotWrittenFromUnusableOrMisfitFrames) {
  auto s = MakeSeries(7, 2, true);
  s->SetPixelsUsable(false);
  EXPECT_EQ(s->WriteVolumeFile(), kVolumeNotDecoded);
  EXPECT_EQ(fs::file_size(Temp("7.vol")), 0u);

  // A record of another layout cannot share the volume.
  auto t = MakeSeries(8, 2, true);
  // At 8 bits this frame would need 12 bytes while the series' frames take 24. The mismatch is
  // found before anything is written, so the volume keeps its size of 0.
  t->GetImage(1)->bitsAllocated = 8;
  EXPECT_EQ(t->WriteVolumeFile(), kVolumeFrameSizeMismatch);
  EXPECT_EQ(fs::file_size(Temp("8.vol")), 0u);
}

// A padding byte after an odd-sized value must not shift the next frames.
TEST_F(VolumeExportTest, EveryFrameTakesExactlyTheFrameSize) {
  auto s = MakeSeries(7, 3, false);
  Bytes padded = FramePattern(0, 24);
  // The record now holds 25 bytes for a frame of 24. Record 0 is written last, so its extra byte
  // would show as a 73rd byte after the expected 72.
  padded.push_back(0xEE);
  SetPixels(*s->GetImage(0), padded);
  ASSERT_EQ(s->WriteVolumeFile(), kVolumeOk);

  Bytes expected;
  for (int r : {2, 1, 0}) {
    const Bytes frame = FramePattern(r, 24);
    expected.insert(expected.end(), frame.begin(), frame.end());
  }
  EXPECT_EQ(ReadBytes(Temp("7.vol")), expected);
}

// A frame whose file held less pixel data than the frame is never made up (zeros would show as
// air, or black): the series is refused naming that file, and the volume written before stays
// as it was, description and positions too.
TEST_F(VolumeExportTest, AFrameWithoutAllItsPixelsRefusesTheVolume) {
  auto s = MakeSeries(7, 3, true);
  ASSERT_EQ(s->WriteVolumeFile(), kVolumeOk);
  const Bytes before = ReadBytes(Temp("7.vol"));
  const Bytes positions = ReadBytes(Temp("7.pos"));
  // 10 bytes where the frame needs 24. All frames have to be checked before the old volume is
  // opened for writing, as opening it would already lose the content compared below.
  SetPixels(*s->GetImage(1), Bytes(10, 0x11));
  EXPECT_EQ(s->WriteVolumeFile(), kVolumeFrameShort);
  EXPECT_EQ(s->shortFramePath, root_ + "in/img1.dcm");
  EXPECT_EQ(ReadBytes(Temp("7.vol")), before);
  EXPECT_EQ(ReadBytes(Temp("7.pos")), positions);
}

// The simple viewer's output is a file of its own: the series reads back that file, never the
// volume it handed to the 3D workstation.
TEST_F(VolumeExportTest, TheDecodedVolumeIsReadFromTheDecodersOwnFile) {
  auto s = MakeSeries(7, 2, true);
  s->FinishLoading();
  ASSERT_EQ(s->WriteVolumeFile(), kVolumeOk);  // the hand-off: records last first
  // Kept to show that the reload leaves the handed-over volume alone. The two files differ in
  // order as well: the hand-off has the last record first, the decoded file the first record
  // first.
  const Bytes handOff = ReadBytes(Temp("7.vol"));
  s->SetPixelsUsable(false);
  Bytes decoded;
  for (int i = 0; i < 2; ++i) {
    const Bytes frame = FramePattern(60 + i, 24);
    decoded.insert(decoded.end(), frame.begin(), frame.end());
  }
  WriteBytes(Decoded(7), decoded);
  ASSERT_EQ(s->ReloadPixelsFromVolumeFile(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(PixelsOf(*s->GetImage(i)), FramePattern(60 + i, 24)) << i;
  EXPECT_EQ(ReadBytes(Temp("7.vol")), handOff);
}

// The 3D workstation reads every 16-bit sample as signed. Unsigned values above 32767 arrive as
// the same values: stored sample x Slope + Intercept (as the workstation reads them: the
// intercept's whole part) equals source sample x slope + intercept for every voxel.
TEST_F(VolumeExportTest, UnsignedValuesAbove32767ArriveAsTheSameValues) {
  struct Case {
    const char* name;
    float slope, intercept;
    std::vector<int> samples;  // of every frame
  } cases[] = {
      {"MR ring at 45000", 1.0f, 0.0f, {0, 100, 45000, 45000, 30000, 7, 0, 1, 50000, 2, 3, 4}},
      {"CT-like", 1.0f, -1024.0f, {0, 1024, 40000, 33000, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"below 32768 untouched", 1.0f, 0.0f, {0, 1, 32767, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  // A separate number for each case gives it separate files, so no case can read what an earlier
  // one left.
  int id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = MakeSeries(id, 2, true);
    s->rescaleSlope = c.slope;
    s->rescaleIntercept = c.intercept;
    Bytes frame;
    for (int v : c.samples) Append(frame, static_cast<std::uint16_t>(v));
    for (int i = 0; i < 2; ++i) SetPixels(*s->GetImage(i), frame);
    // WriteVolumeFile writes the description again, so the slope and intercept read below are the
    // ones that belong to the finished volume.
    ASSERT_EQ(s->WriteDescription(s->GetDescriptionPath()), kVolumeOk);
    ASSERT_EQ(s->WriteVolumeFile(), kVolumeOk);
    const std::string ini = Temp(std::to_string(id) + ".ini");
    const double slope = std::atof(Value(ini, "DataInfo", "Slope").c_str());
    // atol stops at the decimal point, which is how the reader of the volume takes the intercept.
    // An offset with a fraction would lose it here and fail the comparison.
    const long intercept = std::atol(Value(ini, "DataInfo", "Intercept").c_str());
    const Bytes volume = ReadBytes(Temp(std::to_string(id) + ".vol"));
    ASSERT_EQ(volume.size(), 2 * frame.size());
    // Both frames hold the same 12 samples, so the index modulo 12 finds the source whatever the
    // order of the frames.
    for (std::size_t k = 0; k < volume.size() / 2; ++k) {
      std::int16_t stored;
      std::memcpy(&stored, &volume[2 * k], 2);
      const double source = c.samples[k % c.samples.size()] * c.slope + c.intercept;
      // Written unchanged, sample 45000 would be read as 45000 - 65536 = -20536, so stored values
      // and intercept have to shift by opposite amounts. The numbers are whole and small enough
      // for a double to hold exactly, which allows an exact comparison.
      EXPECT_EQ(stored * slope + static_cast<double>(intercept), source) << k;
    }
    ++id;
  }
  // The whole unsigned range with no intercept: no 16-bit intercept carries it, and nothing is
  // handed over as if it did.
  auto s = MakeSeries(id, 2, true);
  Bytes frame;
  for (int v : {0, 65535, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
    Append(frame, static_cast<std::uint16_t>(v));
  for (int i = 0; i < 2; ++i) SetPixels(*s->GetImage(i), frame);
  // Bringing 65535 down to the signed maximum 32767 takes a shift of 32768, one more than a signed
  // 16-bit intercept can hold. The volume is therefore refused and stays empty.
  EXPECT_EQ(s->WriteVolumeFile(), kVolumeValuesUnshowable);
  EXPECT_EQ(fs::file_size(Temp(std::to_string(id) + ".vol")), 0u);
}

// A result of 1 means that a range was found, 0 that the layout is not supported or there is no
// image. low and high are the caller's two values after the call.
struct RangeCase {
  const char* name;
  int bits;
  int samples;
  int pixelRepresentation;
  std::vector<std::vector<int>> records;  // stored samples, load order
  std::int32_t result;
  float low;
  float high;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class ValueRangeTest : public VolumeExportTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ValueRangeTest, RescaledMinimumAndMaximum) {
  const RangeCase& c = GetParam();
  FileEntity s(7);
  // The slope is left at its default of 1, so an expected bound is a stored sample minus 1024: 24
  // gives -1000 and 65535 gives 64511.
  s.rescaleIntercept = -1024.0f;
  for (const auto& values : c.records) {
    auto* r = new SeriesImageRecord;
    r->bitsAllocated = c.bits;
    r->samplesPerPixel = c.samples;
    r->pixelRepresentation = c.pixelRepresentation;
    Bytes px;
    for (int v : values) {
      if (c.bits == 16)
        Append(px, static_cast<std::uint16_t>(v));
      else
        px.push_back(static_cast<std::uint8_t>(v));
    }
    SetPixels(*r, px);
    s.images.Append(r);
  }
  // Starts upside down, so that the rescaled samples of these cases replace both ends, and a call
  // that returns 0 can be seen to leave both untouched.
  float range[2] = {5000.0f, -5000.0f};
  EXPECT_EQ(s.GetValueRange(range), c.result);
  EXPECT_FLOAT_EQ(range[0], c.low);
  EXPECT_FLOAT_EQ(range[1], c.high);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ValueRangeTest,
    ::testing::Values(
        RangeCase{"Unsigned16", 16, 1, 0, {{24, 3000}, {100, 65535}}, 1, -1000.0f, 64511.0f},
        RangeCase{"Gray8", 8, 1, 0, {{3, 200}, {9}}, 1, -1021.0f, -824.0f},
        // The caller's values are the start when the last record has no pixels.
        RangeCase{"LastRecordEmpty", 16, 1, 0, {{24, 3000}, {}}, 1, -1000.0f, 1976.0f},
        RangeCase{"Signed16", 16, 1, 1, {{1, 2}}, 0, 5000.0f, -5000.0f},
        RangeCase{"Rgb", 8, 3, 0, {{1, 2, 3}}, 0, 5000.0f, -5000.0f},
        RangeCase{"NoImages", 16, 1, 0, {}, 0, 5000.0f, -5000.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VolumeExportTest, ReversedUnsigned16AroundTheRescaledValue) {
  auto s = MakeSeries(7, 2, false, 2, 1);
  s->rescaleIntercept = -1024.0f;
  Bytes a, b;
  Append(a, std::uint16_t{24});
  Append(a, std::uint16_t{3000});
  Append(b, std::uint16_t{0});
  Append(b, std::uint16_t{2024});
  SetPixels(*s->GetImage(0), a);
  SetPixels(*s->GetImage(1), b);
  const float values[2] = {0.0f, 1000.0f};  // v = 1000 + 1024 = 2024
  const std::int32_t range[2] = {0, 1};
  const std::string base = root_ + "revValue3";
  // Each sample s becomes 2024 - s in 16-bit arithmetic: 24 gives 2000, while 3000 gives -976,
  // which wraps to 64560. The return value is the number of frames written.
  EXPECT_EQ(s->ExportReversedVolume(base, values, range), 2);

  Bytes expected;  // first record first
  for (std::uint16_t v : {2000, 64560, 2024, 0}) Append(expected, v);
  EXPECT_EQ(ReadBytes(base + ".vol"), expected);
  // The three file names come from the base path given, not from the series' number, so an export
  // does not replace the series' own files.
  EXPECT_EQ(Value(base + ".ini", "DataInfo", "DataFile"), "revValue3.vol");
  EXPECT_EQ(Value(base + ".ini", "DataInfo", "ImageCount"), "2");
  EXPECT_EQ(Value(base + ".ini", "DataInfo", "PositionFile"), "revValue3.pos");
  EXPECT_EQ(Value(base + ".ini", "DicomInfo", "PatientName"), "Wang");
}

TEST_F(VolumeExportTest, ReversedGray8SkipsIndexesOutsideTheSeries) {
  FileEntity s(7);
  s.PrepareTempFiles();
  // One pixel for each possible 8-bit value, so a single frame checks the whole mapping s to 255 -
  // s.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  auto* r = new SeriesImageRecord;
  r->bitsAllocated = 8;
  r->samplesPerPixel = 1;
  SetPixels(*r, all);
  s.images.Append(r);
  auto* rgb = new SeriesImageRecord;  // more than one sample: left out
  rgb->bitsAllocated = 8;
  rgb->samplesPerPixel = 3;
  SetPixels(*rgb, Bytes(3, 9));
  s.images.Append(rgb);

  const float values[2] = {0.0f, 255.0f};
  // Of the indexes -1 to 2 only 0 and 1 exist, and record 1 has three samples per pixel, so one
  // frame is written.
  const std::int32_t range[2] = {-1, 2};
  const std::string base = root_ + "rev8";
  EXPECT_EQ(s.ExportReversedVolume(base, values, range), 1);
  Bytes expected(256);
  for (int i = 0; i < 256; ++i)
    expected[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
  EXPECT_EQ(ReadBytes(base + ".vol"), expected);
  EXPECT_EQ(Value(base + ".ini", "DataInfo", "ImageCount"), "1");  // only the frame written

  // A range whose start lies after its end writes no frame and must not leave an empty volume or a
  // description behind. That is why existence is checked here, not content.
  const std::int32_t empty[2] = {3, 2};
  EXPECT_EQ(s.ExportReversedVolume(root_ + "none", values, empty), 0);
  EXPECT_FALSE(fs::exists(root_ + "none.vol"));
  EXPECT_FALSE(fs::exists(root_ + "none.ini"));
}

// A part of the series: the description and the position file describe the frames the volume
// holds (first record of the range first), not the whole series.
struct PartialRangeCase {
  // Also forms the end of the output files' names, so it has to be usable in a path.
  const char* name;
  std::int32_t first;
  std::int32_t last;
  std::vector<int> records;  // the records written, in the volume's order
};

class ReversedPartialRangeTest : public VolumeExportTest,
                                 public ::testing::WithParamInterface<PartialRangeCase> {};

TEST_P(ReversedPartialRangeTest, DescriptionAndPositionsFollowTheFramesWritten) {
  const PartialRangeCase& c = GetParam();
  auto s = MakeSeries(7, 6, true, 2, 1);
  // Each of the three coordinates differs from record to record, so a position taken from the
  // wrong record or axis is noticed.
  for (int i = 0; i < 6; ++i) {
    float* p = s->GetImage(i)->position;
    p[0] = 10.0f + static_cast<float>(i);
    p[1] = -2.5f * static_cast<float>(i);
    p[2] = 5.0f * static_cast<float>(i);
  }
  s->origin[0] = 10.0f;  // the whole series' corner, which a part must not claim
  s->origin[1] = -12.5f;
  s->origin[2] = 0.0f;
  const float values[2] = {0.0f, 65535.0f};  // every sample s becomes 65535 - s
  const std::int32_t range[2] = {c.first, c.last};
  const std::string base = root_ + "revValue" + c.name;
  ASSERT_EQ(s->ExportReversedVolume(base, values, range), static_cast<int>(c.records.size()));

  Bytes volume, positions;
  for (int r : c.records) {
    const Bytes frame = FramePattern(r, 4);
    for (std::size_t k = 0; k < frame.size(); k += 2) {
      // Puts the two little-endian bytes back together: record 2 starts with 74 and 75, which is
      // 75 x 256 + 74 = 19274 and is written reversed as 46261.
      const auto sample = static_cast<std::uint16_t>(frame[k] | frame[k + 1] << 8);
      Append(volume, static_cast<std::uint16_t>(65535 - sample));
    }
    Append(positions, 10.0f + static_cast<float>(r));
    Append(positions, -2.5f * static_cast<float>(r));
    Append(positions, 5.0f * static_cast<float>(r));
  }
  EXPECT_EQ(ReadBytes(base + ".vol"), volume);
  EXPECT_EQ(ReadBytes(base + ".pos"), positions);

  const std::string ini = base + ".ini";
  const int r0 = c.records.front();
  EXPECT_EQ(Value(ini, "DataInfo", "ImageCount"), std::to_string(c.records.size()));
  // The corner is that of the first frame written. For frames 2 to 4 it is 12, -5, 10, where the
  // series' own origin set above would give 10, -12.5, 0.
  EXPECT_EQ(Value(ini, "DataInfo", "ImagePosition"),
            platform::Format("%.5f,%.5f,%.5f", 10.0 + r0, -2.5 * r0, 5.0 * r0));
  EXPECT_EQ(Value(ini, "DataInfo", "PositionFile"), "revValue" + std::string(c.name) + ".pos");
  EXPECT_EQ(Value(ini, "DataInfo", "DataFile"), "revValue" + std::string(c.name) + ".vol");
  // The series' own position file is left as it was.
  EXPECT_TRUE(ReadBytes(Temp("7.pos")).empty());
}

// Ranges reaching beyond the series are cut to it: 2 to 9 ends at record 5, and -3 to 1 begins at
// record 0.
INSTANTIATE_TEST_SUITE_P(Ranges, ReversedPartialRangeTest,
                         ::testing::Values(PartialRangeCase{"FromFrameTwo", 2, 4, {2, 3, 4}},
                                           PartialRangeCase{"PastTheEnd", 2, 9, {2, 3, 4, 5}},
                                           PartialRangeCase{"BeforeTheStart", -3, 1, {0, 1}},
                                           PartialRangeCase{"LastFrameOnly", 5, 5, {5}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vx

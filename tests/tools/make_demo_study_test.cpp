// The demo-study writer, run as a program the way scripts/run runs it: what it writes must be
// valid DICOM to DCMTK and to our own reader, group into a CT and an MR series of one patient,
// carry the geometry and values a viewer relies on, and be the same on every run.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "tools/demo_study.h"
#include "workbench/series/dicom_file_analyzer.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace {

namespace fs = std::filesystem;

// Small enough to run quickly, and the expected geometry follows from these two numbers: CT slices
// lie 160.0 / 8 = 20 mm apart with pixels of 230.4 / 64 = 3.6 mm, and the 3 MR slices that 8 CT
// slices give lie 120.0 / 3 = 40 mm apart.
constexpr int kSlices = 8;
constexpr int kSize = 64;

// exitCode stays -1 and output stays empty when the program cannot start, crashes or runs out of
// time, so such a run matches none of the codes 0, 1 and 2 the tests expect.
struct ToolRun {
  int exitCode = -1;
  std::string output;  // stdout and stderr
};

// Runs the program to its end and blocks meanwhile. The arguments go over as a list without a
// shell, so an empty argument or a path with blanks arrives as it is. A caller that needs another
// environment passes a changed copy, which leaves this process's own environment alone.
ToolRun RunTool(const QStringList& args,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  vx::test::App();
  QProcess process;
  process.setProcessEnvironment(env);
  // One stream for both channels, so a test can search for a message without knowing where the
  // program printed it.
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral(VX_MAKE_DEMO_STUDY), args);
  ToolRun run;
  // The limit is two minutes, in milliseconds. The exit status is checked as well because a
  // crashed process counts as finished, and its exit code means nothing.
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) return run;
  run.exitCode = process.exitCode();
  run.output = process.readAll().toStdString();
  return run;
}

// Both the shared study and the repeat in SameBytesOnEveryRun take their arguments from here, so
// the two runs differ in the output folder alone.
QStringList SmallStudy(const std::string& folder) {
  return {"--out",  QString::fromStdString(folder), "--slices", QString::number(kSlices),
          "--size", QString::number(kSize)};
}

// A file that cannot be opened gives an empty string, not an error, so a caller that relies on the
// content must rule out the empty case first.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Directory order is unspecified, hence the sort; with zero-padded names such as IM0001.dcm, name
// order is also number order. Through the error code a folder that cannot be opened gives an empty
// list, which the callers' size checks then report.
std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Gives the first value only; AllText gives them all. The "<missing>" text stands for a failed
// lookup, so a test can check for presence by comparing against it.
std::string Text(DcmItem* item, const DcmTagKey& tag) {
  OFString value;
  if (item->findAndGetOFString(tag, value).bad()) return "<missing>";
  return value.c_str();
}

// All values, separated by backslashes.
std::string AllText(DcmItem* item, const DcmTagKey& tag) {
  OFString value;
  if (item->findAndGetOFStringArray(tag, value).bad()) return "<missing>";
  return value.c_str();
}

// index picks one component of a multi-valued attribute, such as 0 to 5 for the orientation. A
// failed lookup gives NaN, which fails every EXPECT_NEAR, EXPECT_GT and ASSERT_GT it reaches, so
// callers need no check of their own.
double Number(DcmItem* item, const DcmTagKey& tag, int index = 0) {
  Float64 value = NAN;
  if (item->findAndGetFloat64(tag, value, index).bad()) return NAN;
  return value;
}

// Returned as int so that -1 can mean "not there": no 16-bit unsigned value can equal it.
int Us(DcmItem* item, const DcmTagKey& tag) {
  Uint16 value = 0;
  return item->findAndGetUint16(tag, value).good() ? value : -1;
}

// At most 64 characters; two or more components of digits, separated by dots, without leading
// zeros.
bool ValidUid(const std::string& uid) {
  if (uid.empty() || uid.size() > 64) return false;
  std::size_t start = 0, components = 0;
  while (true) {
    // find gives npos after the last dot, and min turns that into the end of the text. For "1.20"
    // the parts are "1" (0 to 1) and "20" (2 to 4), and the second ends at the size, so two
    // components are accepted. For "1." the second part is empty and the UID is refused.
    const std::size_t dot = std::min(uid.find('.', start), uid.size());
    const std::string part = uid.substr(start, dot - start);
    // A single "0" is a valid component, while "01" is not.
    if (part.empty() || (part.size() > 1 && part[0] == '0') ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    ++components;
    if (dot == uid.size()) return components >= 2;
    start = dot + 1;
  }
}

// One study written once for the tests that only read it.
class DemoStudyTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The tests share this folder, so they must only
  // read it; tests that damage or rewrite a study make a folder of their own under
  // DemoStudyRewriteTest.
  static void SetUpTestSuite() {
    dir_ = new vx::test::TempDir("vx_demo_");
    ASSERT_TRUE(dir_->Ok());
    const ToolRun run = RunTool(SmallStudy((*dir_) / "study"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path Study() { return (*dir_) / "study"; }

  // Every file of CT/ or MR/ through DCMTK, in file-name order.
  static std::vector<std::unique_ptr<DcmFileFormat>> Load(const char* series) {
    // The files own their datasets: a DcmDataset pointer taken from an element is good only while
    // the returned vector lives, so callers keep it in a variable.
    std::vector<std::unique_ptr<DcmFileFormat>> files;
    for (const fs::path& path : FilesIn(Study() / series)) {
      auto file = std::make_unique<DcmFileFormat>();
      // EXPECT and not ASSERT, since ASSERT needs a function returning void. A file that fails to
      // load is still appended, which keeps the indices in step with FilesIn.
      EXPECT_TRUE(file->loadFile(path.c_str()).good()) << path;
      files.push_back(std::move(file));
    }
    return files;
  }

  static vx::test::TempDir* dir_;
};
vx::test::TempDir* DemoStudyTest::dir_ = nullptr;

// What one series folder must hold. size is both rows and columns, and pixelRepresentation is 1
// for signed samples and 0 for unsigned ones, which also decides how PixelsShowAHead reads them.
struct SeriesExpectation {
  const char* folder;
  const char* sopClass;
  const char* modality;
  int files;
  int size;
  int pixelRepresentation;
};

// The MR's count and size are derived from the CT's through the tool's own helpers, so changing
// kSlices or kSize moves both rows together.
const SeriesExpectation kSeries[] = {
    {"CT", UID_CTImageStorage, "CT", kSlices, kSize, 1},
    {"MR", UID_MRImageStorage, "MR", vx::demo::MrSliceCount(kSlices), vx::demo::MrSize(kSize), 0},
};

// Both series through DCMTK: one patient and study, valid and distinct UIDs, the Chinese name
// in UTF-8 under "ISO_IR 192", and complete image pixel attributes.
TEST_F(DemoStudyTest, WritesTwoSeriesOfOnePatientAndStudy) {
  EXPECT_TRUE(fs::is_regular_file(Study() / vx::demo::kDemoMarkerName));
  // Pins the helper to a plain number, because the MR row of the table takes its expected count
  // from that same helper.
  ASSERT_EQ(vx::demo::MrSliceCount(kSlices), 3);
  std::set<std::string> instanceUids, seriesUids, studyUids;
  for (const SeriesExpectation& e : kSeries) {
    SCOPED_TRACE(e.folder);
    const std::vector<fs::path> paths = FilesIn(Study() / e.folder);
    // Fatal, since front() and the indexing below need exactly this many files.
    ASSERT_EQ(static_cast<int>(paths.size()), e.files);
    EXPECT_EQ(paths.front().filename(), "IM0001.dcm");
    const auto files = Load(e.folder);
    for (int i = 0; i < e.files; ++i) {
      SCOPED_TRACE(paths[i].string());
      DcmDataset* d = files[i]->getDataset();
      DcmMetaInfo* meta = files[i]->getMetaInfo();
      EXPECT_EQ(Text(d, DCM_SOPClassUID), e.sopClass);
      EXPECT_EQ(Text(meta, DCM_MediaStorageSOPClassUID), e.sopClass);
      // The file meta header repeats the dataset's class and instance UIDs, and the two places
      // must agree.
      EXPECT_EQ(Text(meta, DCM_MediaStorageSOPInstanceUID), Text(d, DCM_SOPInstanceUID));
      EXPECT_EQ(Text(meta, DCM_TransferSyntaxUID), UID_LittleEndianExplicitTransferSyntax);
      for (const DcmTagKey& tag : {DCM_SOPInstanceUID, DCM_SeriesInstanceUID, DCM_StudyInstanceUID,
                                   DCM_FrameOfReferenceUID})
        EXPECT_TRUE(ValidUid(Text(d, tag))) << Text(d, tag);
      instanceUids.insert(Text(d, DCM_SOPInstanceUID));
      seriesUids.insert(Text(d, DCM_SeriesInstanceUID));
      studyUids.insert(Text(d, DCM_StudyInstanceUID));

      EXPECT_EQ(Text(d, DCM_SpecificCharacterSet), "ISO_IR 192");
      // Spelled as UTF-8 bytes, so the check is on the exact bytes stored; the caret separates
      // family name and given name.
      EXPECT_EQ(Text(d, DCM_PatientName), "\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x98\x8E");  // 王^小明
      EXPECT_EQ(Text(d, DCM_PatientID), vx::demo::kDemoPatientId);
      EXPECT_EQ(Text(d, DCM_PatientSex), "M");
      EXPECT_EQ(Text(d, DCM_PatientBirthDate), "19800512");
      EXPECT_EQ(Text(d, DCM_Manufacturer), "Voxamo demo");
      EXPECT_EQ(Text(d, DCM_Modality), e.modality);
      EXPECT_NE(Text(d, DCM_StudyDate), "<missing>");
      EXPECT_NE(Text(d, DCM_AccessionNumber), "<missing>");
      EXPECT_NE(Text(d, DCM_SeriesDescription), "<missing>");
      EXPECT_EQ(Text(d, DCM_InstanceNumber), std::to_string(i + 1));

      EXPECT_EQ(Us(d, DCM_Rows), e.size);
      EXPECT_EQ(Us(d, DCM_Columns), e.size);
      EXPECT_EQ(Us(d, DCM_SamplesPerPixel), 1);
      EXPECT_EQ(Text(d, DCM_PhotometricInterpretation), "MONOCHROME2");
      EXPECT_EQ(Us(d, DCM_BitsAllocated), 16);
      EXPECT_EQ(Us(d, DCM_BitsStored), 16);
      EXPECT_EQ(Us(d, DCM_HighBit), 15);
      EXPECT_EQ(Us(d, DCM_PixelRepresentation), e.pixelRepresentation);
      // The pointer leads into the dataset's own memory and must not be freed. count is in 16-bit
      // samples, not bytes: 64 * 64 = 4096 for a CT slice.
      const Uint16* pixels = nullptr;
      unsigned long count = 0;
      ASSERT_TRUE(d->findAndGetUint16Array(DCM_PixelData, pixels, &count).good());
      EXPECT_EQ(count, static_cast<unsigned long>(e.size * e.size));
      // Zero or a negative number would be a legal centre, so only its presence is checked; a
      // width has to be positive.
      EXPECT_FALSE(std::isnan(Number(d, DCM_WindowCenter)));
      EXPECT_GT(Number(d, DCM_WindowWidth), 0.0);
    }
  }
  // Sets drop duplicates, so a size of 8 + 3 = 11 shows that no two images share a UID, not even
  // across the series.
  EXPECT_EQ(static_cast<int>(instanceUids.size()), kSeries[0].files + kSeries[1].files);
  EXPECT_EQ(seriesUids.size(), 2u);
  EXPECT_EQ(studyUids.size(), 1u);
}

// Image Position (Patient) steps from slice to slice along the orientation's normal by the
// slice distance the files state, in both the axial CT and the sagittal MR.
TEST_F(DemoStudyTest, PositionsStepAlongTheNormalBySpacingBetweenSlices) {
  for (const SeriesExpectation& e : kSeries) {
    SCOPED_TRACE(e.folder);
    const auto files = Load(e.folder);
    ASSERT_EQ(static_cast<int>(files.size()), e.files);
    DcmDataset* first = files[0]->getDataset();
    double row[3], column[3];
    for (int i = 0; i < 3; ++i) {
      row[i] = Number(first, DCM_ImageOrientationPatient, i);
      column[i] = Number(first, DCM_ImageOrientationPatient, i + 3);
    }
    // The cross product of the row and column directions. For the axial CT, (1,0,0) and (0,1,0)
    // give (0,0,1).
    const double normal[3] = {row[1] * column[2] - row[2] * column[1],
                              row[2] * column[0] - row[0] * column[2],
                              row[0] * column[1] - row[1] * column[0]};
    const double distance = Number(first, DCM_SpacingBetweenSlices);
    ASSERT_GT(distance, 0.0);
    // Wrapped in std::string to compare the text; two const char pointers would compare addresses.
    if (e.modality == std::string("CT")) {
      EXPECT_EQ(AllText(first, DCM_ImageOrientationPatient), "1\\0\\0\\0\\1\\0");
      EXPECT_DOUBLE_EQ(distance, 160.0 / kSlices);
      EXPECT_DOUBLE_EQ(Number(first, DCM_SliceThickness), distance);
      EXPECT_NEAR(Number(first, DCM_PixelSpacing, 0), 230.4 / kSize, 1e-6);
    }
    for (int k = 0; k + 1 < e.files; ++k) {
      DcmDataset* a = files[k]->getDataset();
      DcmDataset* b = files[k + 1]->getDataset();
      double along = 0.0, across = 0.0;
      double step[3];
      for (int i = 0; i < 3; ++i)
        step[i] = Number(b, DCM_ImagePositionPatient, i) - Number(a, DCM_ImagePositionPatient, i);
      // This loop must be complete before the next one starts, since the sideways part is what
      // remains of the step after its whole component along the normal is taken away.
      for (int i = 0; i < 3; ++i) along += step[i] * normal[i];
      for (int i = 0; i < 3; ++i) across += std::pow(step[i] - along * normal[i], 2.0);
      // The absolute value accepts a stack that runs against the normal. across is a squared
      // length, so its limit of 1e-6 means 0.001 mm sideways.
      EXPECT_NEAR(std::fabs(along), distance, 1e-3) << k;
      EXPECT_NEAR(across, 0.0, 1e-6) << k;
      // Comparing neighbours carries the first file's orientation, from which the normal was
      // computed, through the whole series.
      EXPECT_EQ(AllText(a, DCM_ImageOrientationPatient), AllText(b, DCM_ImageOrientationPatient));
    }
  }
}

// The pixels are a head: air in the corners, brain in the middle, bone somewhere, each in the
// units the rescale (CT) or the plain values (MR) give.
TEST_F(DemoStudyTest, PixelsShowAHead) {
  for (const SeriesExpectation& e : kSeries) {
    SCOPED_TRACE(e.folder);
    const auto files = Load(e.folder);
    DcmDataset* d = files[e.files / 2]->getDataset();
    const bool ct = e.modality == std::string("CT");
    const double slope = ct ? Number(d, DCM_RescaleSlope) : 1.0;
    const double intercept = ct ? Number(d, DCM_RescaleIntercept) : 0.0;
    if (ct) {
      EXPECT_EQ(slope, 1.0);
      EXPECT_EQ(intercept, -1024.0);
      EXPECT_EQ(Text(d, DCM_RescaleType), "HU");
    }
    const Uint16* raw = nullptr;
    ASSERT_TRUE(d->findAndGetUint16Array(DCM_PixelData, raw).good());
    // Samples lie row by row. Signed ones are stored in the same 16 bits and must be reinterpreted
    // before the rescale: 0xFFF0 is -16, not 65520. A stored 24 in the CT becomes 24 * 1 - 1024 =
    // -1000, the value of air.
    auto value = [&](int column, int row) {
      const Uint16 stored = raw[row * e.size + column];
      const double v = e.pixelRepresentation ? static_cast<Sint16>(stored) : stored;
      return v * slope + intercept;
    };
    const int n = e.size;
    double maximum = -1e9;
    for (int i = 0; i < n * n; ++i) maximum = std::max(maximum, value(i % n, i / n));
    // The middle of the head: mostly brain, whatever small structure lies in its very centre.
    std::vector<double> middle;
    // The central quarter of each side, columns and rows 24 to 39 for n = 64, which makes 256
    // samples. Multiplying before dividing keeps the integer arithmetic from losing the fraction
    // early.
    for (int row = n * 3 / 8; row < n * 5 / 8; ++row)
      for (int column = n * 3 / 8; column < n * 5 / 8; ++column)
        middle.push_back(value(column, row));
    // Only the element at the middle index needs its sorted place, so a full sort is not needed. A
    // median, unlike a mean, is hardly moved by a few samples of very different value.
    std::nth_element(middle.begin(), middle.begin() + middle.size() / 2, middle.end());
    const double median = middle[middle.size() / 2];
    if (ct) {
      EXPECT_NEAR(value(0, 0), -1000.0, 25.0);
      EXPECT_NEAR(value(n - 1, 0), -1000.0, 25.0);
      EXPECT_GT(median, 15.0);
      EXPECT_LT(median, 50.0);
      EXPECT_GT(maximum, 900.0);  // the skull
    } else {
      // MR values have no absolute unit, so the limits only ask for a dark corner, a clearly
      // brighter middle and something brighter still.
      EXPECT_LT(value(0, 0), 60.0);
      EXPECT_GT(median, 300.0);
      EXPECT_GT(maximum, 500.0);
    }
  }
}

// Our own reader: the files load, group into a CT and an MR series, and give the name, the
// slice distance and the CT's brain window and rescale.
TEST_F(DemoStudyTest, OurReaderGroupsTheStudyIntoTwoSeries) {
  vx::test::TempDir temp("vx_demo_series_");
  // The settings are shared by the whole process, so they are copied here and put back after the
  // block. The collection lives in the inner block to be gone before its settings change, and the
  // temporary folder is declared first to outlast it.
  const vx::WorkbenchSettings saved = vx::Settings();
  vx::Settings().TempSavePath = temp.Path();
  vx::Settings().DumpFilenameToIni = 0;
  vx::Settings().EnableSignDialog = 0;
  {
    vx::SeriesCollection collection;
    // Offered alternately, as a folder scan might meet them.
    const std::vector<fs::path> ct = FilesIn(Study() / "CT"), mr = FilesIn(Study() / "MR");
    // With 8 CT and 3 MR files the two alternate for three rounds and the rest are CT only, so
    // grouping cannot depend on files of a series arriving together.
    for (std::size_t i = 0; i < std::max(ct.size(), mr.size()); ++i) {
      if (i < ct.size()) {
        EXPECT_EQ(collection.AddFile(ct[i].string()), 0) << ct[i];
      }
      if (i < mr.size()) {
        EXPECT_EQ(collection.AddFile(mr[i].string()), 0) << mr[i];
      }
    }
    collection.FinishAll();
    ASSERT_EQ(collection.GetCount(), 2);

    // Keyed by modality so that the test does not depend on the order in which the collection
    // holds its series.
    std::map<std::string, vx::FileEntity*> byModality;
    for (int i = 0; i < 2; ++i) {
      vx::FileEntity* series = collection.GetAt(i);
      const vx::DicomAttributeRecord info = series->GetDicomInfo();
      // Texts of an even byte count, so no padding blank follows them (our reader keeps those).
      EXPECT_EQ(info.PatientName, "王^小明");
      EXPECT_EQ(info.PatientID, vx::demo::kDemoPatientId);
      EXPECT_EQ(info.StudyDescription, "头颅CT/MR 演示");
      byModality[info.Modality] = series;
    }
    // Checked before the lookups because operator[] would insert a null pointer for a missing
    // modality.
    ASSERT_EQ(byModality.count("CT"), 1u);
    ASSERT_EQ(byModality.count("MR"), 1u);
    vx::FileEntity* ctSeries = byModality["CT"];
    vx::FileEntity* mrSeries = byModality["MR"];
    EXPECT_EQ(ctSeries->GetImageCount(), kSlices);
    EXPECT_EQ(mrSeries->GetImageCount(), vx::demo::MrSliceCount(kSlices));
    EXPECT_EQ(ctSeries->GetSize()[0], kSize);
    EXPECT_EQ(mrSeries->GetSize()[0], vx::demo::MrSize(kSize));
    EXPECT_EQ(ctSeries->CanBuildVolume(), 1);
    EXPECT_EQ(mrSeries->CanBuildVolume(), 1);
    EXPECT_NEAR(ctSeries->GetSpacing()[2], 160.0 / kSlices, 1e-3);
    EXPECT_NEAR(mrSeries->GetSpacing()[2], 120.0 / vx::demo::MrSliceCount(kSlices), 1e-3);
    // Level 40 with width 80 shows the range from 0 to 80 HU.
    EXPECT_FLOAT_EQ(ctSeries->GetWindowLevel(), 40.0f);
    EXPECT_FLOAT_EQ(ctSeries->GetWindowWidth(), 80.0f);
    EXPECT_FLOAT_EQ(mrSeries->GetWindowLevel(), 450.0f);
  }
  vx::Settings() = saved;

  vx::DicomFileAnalyzer analyzer;
  analyzer.Analyze((Study() / "CT" / "IM0001.dcm").string());
  ASSERT_EQ(analyzer.resultCode, vx::kDicomDisplayable);
  // Neither expected value is zero, so a getter that returns 1 without filling in its argument is
  // noticed.
  float slope = 0.0f, intercept = 0.0f;
  ASSERT_EQ(analyzer.GetRescaleSlope(slope), 1);
  ASSERT_EQ(analyzer.GetRescaleIntercept(intercept), 1);
  EXPECT_EQ(slope, 1.0f);
  EXPECT_EQ(intercept, -1024.0f);
}

// A second run with the same sizes gives the same files, byte for byte.
TEST_F(DemoStudyTest, SameBytesOnEveryRun) {
  // Compared with the shared study, which another process wrote into another folder, so nothing in
  // the images, UIDs and dates included, may depend on the clock, on chance or on the output path.
  vx::test::TempDir again("vx_demo_again_");
  const ToolRun run = RunTool(SmallStudy(again / "study"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* series : {"CT", "MR"}) {
    const std::vector<fs::path> first = FilesIn(Study() / series);
    const std::vector<fs::path> second = FilesIn(fs::path(again / "study") / series);
    ASSERT_EQ(first.size(), second.size());
    // EXPECT_TRUE on the comparison, since EXPECT_EQ would print whole binary images on a
    // mismatch.
    for (std::size_t i = 0; i < first.size(); ++i)
      EXPECT_TRUE(ReadBytes(first[i]) == ReadBytes(second[i])) << second[i];
  }
}

// A complete study is kept unless --force; an incomplete one (no marker) is rewritten; a
// rewrite removes the earlier run's images, and only those.
TEST(DemoStudyRewriteTest, KeepsACompleteStudyUnlessForced) {
  vx::test::TempDir dir("vx_demo_rewrite_");
  const std::string folder = dir / "study";
  const QStringList args = {"--out", QString::fromStdString(folder), "--slices", "2", "--size",
                            "16"};
  ASSERT_EQ(RunTool(args).exitCode, 0);
  const fs::path first = fs::path(folder) / "CT" / "IM0001.dcm";
  const std::string original = ReadBytes(first);
  // ReadBytes gives an empty string for an unreadable file, which would make the later comparisons
  // with the original worthless.
  ASSERT_FALSE(original.empty());
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // next run of the program starts.
  auto damage = [&] { std::ofstream(first, std::ios::binary | std::ios::trunc) << "damaged"; };

  damage();
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("already"), std::string::npos) << run.output;
  // The damage surviving shows that the marker alone decides that a study is complete; the images
  // are not compared.
  EXPECT_EQ(ReadBytes(first), "damaged");

  fs::remove(fs::path(folder) / vx::demo::kDemoMarkerName);  // as after an interrupted run
  EXPECT_EQ(RunTool(args).exitCode, 0);
  EXPECT_EQ(ReadBytes(first), original);

  damage();
  // IM0099.dcm is named like the tool's images but is not part of a two-slice study, so the
  // rewrite must remove it. notes.txt does not fit that naming and must stay.
  std::ofstream(fs::path(folder) / "CT" / "IM0099.dcm") << "from a larger earlier study";
  std::ofstream(fs::path(folder) / "CT" / "notes.txt") << "the user's";
  run = RunTool(QStringList(args) << "--force");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadBytes(first), original);
  EXPECT_FALSE(fs::exists(fs::path(folder) / "CT" / "IM0099.dcm"));
  EXPECT_TRUE(fs::exists(fs::path(folder) / "CT" / "notes.txt"));
  EXPECT_TRUE(fs::exists(fs::path(folder) / vx::demo::kDemoMarkerName));
}

// Without --out the study goes to <user data>/demo/.
TEST(DemoStudyRewriteTest, DefaultFolderIsDemoInTheUserDataFolder) {
  vx::test::TempDir dir("vx_demo_home_");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Set for the child process only, which keeps the run out of the real user's data folder.
  env.insert("XDG_DATA_HOME", QString::fromStdString(dir / "data"));
  const ToolRun run = RunTool({"--slices", "1", "--size", "16"}, env);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const fs::path demo = fs::path(dir / "data") / "vxsuite" / "demo";
  EXPECT_TRUE(fs::is_regular_file(demo / "CT" / "IM0001.dcm"));
  // One CT slice still comes with at least three MR slices, as many as eight CT slices give.
  EXPECT_TRUE(fs::is_regular_file(demo / "MR" / "IM0003.dcm"));
  EXPECT_TRUE(fs::is_regular_file(demo / vx::demo::kDemoMarkerName));
}

// Wrong arguments end with code 2 before anything is written; a folder that cannot be made
// ends with code 1.
TEST(DemoStudyRewriteTest, RefusesWrongArgumentsAndUnwritableFolders) {
  vx::test::TempDir dir("vx_demo_args_");
  const QString out = QString::fromStdString(dir / "study");
  // Each entry has one thing wrong: a number out of range, text that is no whole number, an option
  // without its value, an unknown option, a stray word or an empty value. The size 15 lies just
  // below the 16 that other tests run with.
  const std::vector<QStringList> wrong = {
      {"--slices", "0"},  {"--slices", "1001"}, {"--slices", "abc"},
      {"--slices", "-3"}, {"--size", "15"},     {"--size", "64x"},
      {"--size", "1025"}, {"--slices"},         {"--bogus"},
      {"study"},          {"--size", ""},
  };
  for (const QStringList& extra : wrong) {
    // A valid --out comes first, so the refusal can only be due to the extra arguments, and the
    // check after the loop knows which folder must not exist.
    const ToolRun run = RunTool(QStringList{"--out", out} << extra);
    EXPECT_EQ(run.exitCode, 2) << extra.join(' ').toStdString() << "\n" << run.output;
    EXPECT_NE(run.output.find("usage"), std::string::npos);
  }
  // Outside the loop, whose runs are all given a complete --out.
  EXPECT_EQ(RunTool({"--out"}).exitCode, 2);
  EXPECT_FALSE(fs::exists(dir / "study"));

  // A regular file in the place of a parent folder makes creation fail for any user, whereas
  // permission bits would not stop root.
  std::ofstream(dir / "file") << "not a folder";
  const ToolRun run = RunTool(
      {"--out", QString::fromStdString(dir / "file/study"), "--size", "16", "--slices", "1"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("cannot"), std::string::npos) << run.output;
}

}  // namespace

// The viewer's records read from a data set, its slice geometry from their texts, and its file
// and text helpers.
#include "viewer/records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/fixtures.h"
#include "viewer/dicom_text.h"
#include "viewer/file_helpers.h"
#include "viewer/image.h"

namespace vx::lite {
namespace {

// Checks how DICOM headers become the viewer's text records and how those texts become numbers.
// The record tests write a small file into a temporary folder, register ReadRecordCallback with
// the record's address and call Load, which fills the record through the callback, so the callback
// has to be set before loading. The later tests feed texts straight to the parsers and to
// SignedSliceDistance, and the last two run the folder, path and text helpers on temporary files
// and plain strings.
TEST(RecordsTest, ImageInfoAndSeriesInfoReadTheirTextsAndKeepAbsentOnes) {
  vx::test::TempDir dir("vx_lite_records_");
  test::TestImage fixture;
  fixture.texts = {{DCM_ImagePositionPatient, "-113.4\\-113.4\\-56.6667"},
                   {DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0"},
                   {DCM_PixelSpacing, "0.5\\0.5"},
                   {DCM_SeriesDescription, "头颅平扫"},
                   {DCM_SeriesNumber, "3"},
                   {DCM_SeriesDate, "20240315"},
                   {DCM_SpecificCharacterSet, "ISO_IR 192"}};
  ASSERT_TRUE(test::WriteDicom(dir / "a.dcm", fixture));

  ImageInfo info;
  // Set beforehand so that a tag missing from the file can be told apart from one read as empty
  // text.
  info.sliceLocation = "kept";
  vxImageDcm image;
  image.SetLoadCallback(&info, ReadRecordCallback);
  ASSERT_EQ(image.Load(dir / "a.dcm"), kLoadOk);
  EXPECT_EQ(info.imagePosition, "-113.4\\-113.4\\-56.6667");
  EXPECT_EQ(info.imageOrientation, "1\\0\\0\\0\\1\\0");
  EXPECT_EQ(info.pixelSpacing, "0.5\\0.5");
  EXPECT_EQ(info.seriesInstanceUid, "1.2.826.0.1.3680043.10.1234.3");
  EXPECT_EQ(info.studyInstanceUid, "1.2.826.0.1.3680043.10.1234.2");
  EXPECT_EQ(info.sliceLocation, "kept") << "absent: unchanged";

  SeriesInfo series;
  vxImageDcm again;
  again.SetLoadCallback(&series, ReadRecordCallback);
  ASSERT_EQ(again.Load(dir / "a.dcm"), kLoadOk);
  EXPECT_EQ(series.seriesDescription, "头颅平扫");
  EXPECT_EQ(series.modality, "CT");
  EXPECT_EQ(series.seriesNumber, "3");
  EXPECT_EQ(series.seriesDate, "20240315");
  EXPECT_EQ(series.seriesTime, "");
  // Row (1,0,0) crossed with column (0,1,0) gives (0,0,1).
  EXPECT_EQ(series.normal, (Point3f{0, 0, 1}));

  EXPECT_EQ(ReadRecordCallback(nullptr, again.GetDataset()), 1);
  EXPECT_EQ(ReadRecordCallback(&info, nullptr), 1);
}

// Names and descriptions read by the file's Specific Character Set, as the workbench reads them:
// Latin-1 "Müller^Jürgen" is no GB18030 text, while a file that declares nothing keeps being read
// as GB18030 (or UTF-8 where its bytes are that).
TEST(RecordsTest, TextsFollowTheDeclaredCharacterSet) {
  vx::test::TempDir dir("vx_lite_charset_");
  struct Case {
    const char* charset;  // nullptr: none declared
    const char* bytes;
    const char* expected;
  };
  // The bytes are the expected text in the declared encoding: 0xFC is ü in Latin-1, the pair 0xCD
  // 0xF5 is 王 in GB18030, and 0xB8 is И in ISO 8859-5. The result is UTF-8 in each case.
  const Case cases[] = {
      {"ISO_IR 100", "M\xFCller^J\xFCrgen", "Müller^Jürgen"},
      {"ISO_IR 192", "王^小明", "王^小明"},
      {"GB18030", "\xCD\xF5^\xD0\xA1\xC3\xF7", "王^小明"},
      {nullptr, "\xCD\xF5^\xD0\xA1\xC3\xF7", "王^小明"},
      {"ISO_IR 144", "\xB8\xD2\xD0\xD3\xDD", "Ивагн"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    test::TestImage fixture;
    fixture.texts = {{DCM_PatientName, c.bytes}, {DCM_SeriesDescription, c.bytes}};
    // With no charset the element is not set at all, which is what exercises the fallback.
    if (c.charset != nullptr) fixture.texts[DCM_SpecificCharacterSet] = c.charset;
    ASSERT_TRUE(test::WriteDicom(dir / "name.dcm", fixture));
    SeriesInfo series;
    vxImageDcm image;
    image.SetLoadCallback(&series, ReadRecordCallback);
    ASSERT_EQ(image.Load(dir / "name.dcm"), kLoadOk);
    EXPECT_EQ(series.seriesDescription, c.expected);
    std::string name;
    // Read from the data set the image still holds after Load, so the direct element path is
    // checked beside the callback.
    ASSERT_TRUE(ReadElementText(*image.GetDataset(), DCM_PatientName, name));
    EXPECT_EQ(name, c.expected);
  }
}

TEST(RecordsTest, PointsAndOrientations) {
  EXPECT_EQ(ParsePoint3("1\\2.5\\-3"), (Point3f{1, 2.5f, -3}));
  EXPECT_EQ(ParsePoint3("1/2 3"), (Point3f{1, 2, 3}));
  // Fewer than three numbers give the default point, not a partly filled one.
  EXPECT_EQ(ParsePoint3("1\\2"), (Point3f{}));
  EXPECT_EQ(ParsePoint3(""), (Point3f{}));
  // Sentinels: a failed parse, here five numbers instead of six, has to leave the row as it was.
  Point3f row{9, 9, 9}, column{8, 8, 8};
  EXPECT_FALSE(ParseOrientation("1\\0\\0\\0\\1", row, column));
  EXPECT_EQ(row, (Point3f{9, 9, 9}));
  EXPECT_TRUE(ParseOrientation("0\\1\\0\\0\\0\\-1", row, column));
  EXPECT_EQ(row, (Point3f{0, 1, 0}));
  EXPECT_EQ(column, (Point3f{0, 0, -1}));
  // Leading blanks are skipped and reading stops at the decimal point, so the fraction is dropped;
  // text that starts with no number gives 0.
  EXPECT_EQ(LeadingInteger(" -1024.5"), -1024);
  EXPECT_EQ(LeadingInteger("abc"), 0);
  EXPECT_DOUBLE_EQ(LeadingNumber("+12.5\\3"), 12.5);
}

// The size is the straight-line distance from the reference, and the sign comes from the dot
// product of that offset with the normal. Position (0,0,5) has offset (0,0,-5) and gives -5;
// position (3,0,14) has offset (3,0,4), whose length is 5 and whose dot product 4 is positive, and
// gives 5.
TEST(RecordsTest, SignedSliceDistance) {
  const Point3f normal{0, 0, 1};
  const Point3f reference{0, 0, 10};
  struct Case {
    const char* position;
    double distance;
  };
  const Case cases[] = {
      {"0\\0\\15", 5},
      {"0\\0\\5", -5},
      {"0\\0\\10", 0},
      // At 90 degrees to the normal: the full distance, positive (the dot product is 0).
      {"5\\0\\10", 5},
      // The magnitude is the whole distance, not its part along the normal.
      {"3\\0\\14", 5},
  };
  for (const Case& c : cases) {
    ImageInfo info;
    info.imagePosition = c.position;
    EXPECT_NEAR(SignedSliceDistance(info, normal, reference), c.distance, 1e-5) << c.position;
  }
}

TEST(FileHelpersTest, ListFolderFilesKeepsLargeEnoughFilesByNameEnding) {
  vx::test::TempDir dir("vx_lite_list_");
  // 133 bytes is large enough to be listed and 132 is not, so the pair pins the limit.
  const std::vector<std::uint8_t> big(133, 1), small(132, 1);
  test::WriteBytes(dir / "b.dcm", big);
  test::WriteBytes(dir / "a.DCM", big);
  test::WriteBytes(dir / "bdcm", big);
  test::WriteBytes(dir / "c.dcm", small);
  test::WriteBytes(dir / "image.IMA", big);
  ::mkdir((dir / "sub.dcm").c_str(), 0700);
  // The folder's own name ends in dcm too, yet neither it nor the file inside may be listed from
  // the parent.
  test::WriteBytes(dir / "sub.dcm/inner.dcm", big);
  vx::test::SpecialFiles special(dir / "sub.dcm/");
  std::vector<std::string> list = {"earlier"};
  // The ending is compared without regard to case and needs no dot, so bdcm matches. The return
  // value counts the 3 files added, while the list also keeps its earlier entry.
  EXPECT_EQ(ListFolderFiles(list, dir.Path(), "dcm"), 3);
  EXPECT_EQ(list,
            (std::vector<std::string>{"earlier", dir / "a.DCM", dir / "b.dcm", dir / "bdcm"}));
  list.clear();
  // Without the trailing "/" and without an extension: every large enough file.
  EXPECT_EQ(ListFolderFiles(list, dir.Path().substr(0, dir.Path().size() - 1), ""), 4);
  EXPECT_EQ(list.back(), dir / "image.IMA");
  list.clear();
  EXPECT_EQ(ListFolderFiles(list, dir / "sub.dcm", ""), 1) << "pipes and sockets are skipped";
  EXPECT_EQ(ListFolderFiles(list, dir / "none", ""), 0);
}

TEST(FileHelpersTest, FoldersPathsAndTexts) {
  vx::test::TempDir dir("vx_lite_paths_");
  EXPECT_EQ(CreateFolderTree(dir / "a\\b/c/"), 1);
  EXPECT_TRUE(FolderExists(dir / "a/b/c/"));
  EXPECT_TRUE(FolderExists(dir / "a/b/c"));
  EXPECT_FALSE(FolderExists(dir / "a/b/x"));
  struct stat st {};
  // Looks at a parent made on the way, which has to be open to its owner alone as well.
  ASSERT_EQ(::stat((dir / "a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(CreateFolderTree(dir / "a/b/c"), 1) << "an existing folder";
  EXPECT_EQ(CreateFolderTree(""), 0);
  EXPECT_TRUE(FileExists(dir / "a"));
  EXPECT_FALSE(FileExists(dir / "q"));

  EXPECT_EQ(GetFileFolder("/data/ct/IM1.dcm"), "/data/ct/");
  EXPECT_EQ(GetFileFolder("IM1.dcm"), "");
  EXPECT_EQ(GetFileNameWithExt("/data/ct/IM1.dcm"), "IM1.dcm");
  EXPECT_EQ(GetExeFolder().back(), '/');

  std::vector<std::string> parts = {"old"};
  SplitToArray(",a,,", parts);
  // Earlier contents are replaced and empty fields are kept: three commas make four parts.
  EXPECT_EQ(parts, (std::vector<std::string>{"", "a", "", ""}));
  EXPECT_EQ(CommaSeparated("1\\2/3 4"), "1,2,3,4");

  std::string text = "x";
  AnsiToString(nullptr, text);
  EXPECT_EQ(text, "");
  AnsiToString("\xCD\xF5", text);  // GB18030
  EXPECT_EQ(text, "王");
  char buffer[kAnsiBufferBytes];
  std::string longText(1022, 'a');
  longText += "王";  // three bytes that do not fit after 1022
  // The cut falls before the whole character, so the buffer does not end in a partial UTF-8
  // sequence; the return value leaves out the terminator.
  EXPECT_EQ(StringToAnsi(longText, buffer), 1022);
  EXPECT_EQ(std::string(buffer), std::string(1022, 'a'));
}

}  // namespace
}  // namespace vx::lite

/*
 * Exports series to real files in a scratch folder and checks the names and bytes that arrive
 * there. The fixture writes small source files under in/, points image records of a FileEntity at
 * them, and the tests then call CopyFilesToFolder with an image index (-1 for the whole series)
 * and a mode (0 copies the source files, 1 renders bitmaps). ExportSplitCount and
 * ExportSplitByFileCount are globals that steer the folder layout, so a test sets them before the
 * export and the fixture puts them back. Notices to the user go through a hook into messages_,
 * where tests count and search them.
 */
#include "workbench/series/series_file_export.h"
#include "shared/utility.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/gui/msgbox.h"
#include "shared/notices.h"
#include "tests/support/workbench_scratch.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing export shows up as a failed
// comparison, not an exception.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the caller goes on. An existing file is truncated first.
  std::ofstream(path, std::ios::binary) << text;
}

// Lists one level only, subfolders included. A missing folder gives the same empty set as an empty
// one, so tests that expect nothing create the folder beforehand.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

class SeriesFileExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(dir_.Ok());
    fs::create_directories(root_ + "in");
    savedCount_ = ExportSplitCount;
    savedByFiles_ = ExportSplitByFileCount;
    // The hook captures this, so it must be removed before the fixture dies. The text is copied
    // because the view need not outlive the call, and IDCANCEL answers whatever the notice asks
    // without a dialog.
    vx::SetNoticeHook([this](std::string_view text, std::string_view, std::uint32_t) {
      messages_.emplace_back(text);
      return platform::IDCANCEL;
    });
  }
  void TearDown() override {
    vx::SetNoticeHook({});
    ExportSplitCount = savedCount_;
    ExportSplitByFileCount = savedByFiles_;
  }

  // n 8-bit grey images of 4 x 3 whose source files hold "file <i>".
  FileEntity* MakeSeries(FileEntity* s, int n, const std::string& prefix = "img") {
    s->size[0] = 4;
    s->size[1] = 3;
    s->bitsAllocated = 8;
    s->samplesPerPixel = 1;
    for (int i = 0; i < n; ++i) {
      auto* r = new SeriesImageRecord;
      r->columns = 4;
      r->rows = 3;
      r->bitsAllocated = 8;
      r->samplesPerPixel = 1;
      r->pixelRepresentation = 0;
      // The path is also the source of the exported name, so two series in one test need different
      // prefixes unless a clash is wanted.
      r->path = root_ + "in/" + prefix + std::to_string(i) + ".dcm";
      r->pixels.Resize(12);
      // Values run from 0 to 220, which still fits 8 bits; 12 bytes are 4 x 3 pixels of one
      // sample.
      for (int k = 0; k < 12; ++k) r->pixels.data[k] = static_cast<std::uint8_t>(k * 20);
      WriteText(r->path, prefix + " file " + std::to_string(i));
      s->images.Append(r);
    }
    // Returned so that a call can be nested in the construction of a unique_ptr.
    return s;
  }

  // Must stay declared before root_, which is initialised from it. Paths are built as root_ +
  // name, so Path() is relied on to end with a separator.
  test::WorkbenchScratch dir_{"vx_fexport_"};
  const std::string root_ = dir_.Path();
  // These defaults are what TearDown writes back if SetUp stops before saving the real values.
  std::int32_t savedCount_ = 1;
  std::int32_t savedByFiles_ = 0;
  std::vector<std::string> messages_;
};

TEST(ExportGroupsTest, DealsImagesRoundRobin) {
  using V = std::vector<std::int32_t>;
  struct Case {
    int images, n, byFiles;
    V groups;
  };
  // With byFiles 0, n is the number of groups; with 1 it is the files per group, and the group
  // count is images / n rounded up: 10 and 4 give 3. Image i goes to group i % G + 1, so image 9
  // of 3 groups lands in 1. An empty result means no grouping, which a group count of 1 also
  // gives, while byFiles with a single group still numbers it. The largest n guards the rounding:
  // 4 + 2147483647 - 1 would overflow 32 bits.
  const std::vector<Case> cases = {
      {10, 3, 0, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1}},
      {10, 4, 1, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1}},  // G = 3 groups of 4, 3 and 3 files
      {10, 5, 1, {1, 2, 1, 2, 1, 2, 1, 2, 1, 2}},
      {3, 10, 1, {1, 1, 1}},
      {10, 1, 0, {}},
      {10, 0, 0, {}},
      {10, -2, 0, {}},
      {10, 0, 1, {}},  // no group count: exported without groups
      {10, -3, 1, {}},
      {0, 3, 0, {}},
      {4, 2147483647, 1, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.images << " " << c.n << " " << c.byFiles);
    EXPECT_EQ(ExportGroupsOf(c.images, c.n, c.byFiles), c.groups);
  }
}

// A source replaced on the disk since the series read it holds other bytes than the pictures
// shown: it is not copied, and the user is told which file; the others are.
TEST_F(SeriesFileExportTest, AFileReplacedSinceItWasReadIsNotCopied) {
  FileEntity s(1);
  MakeSeries(&s, 3);
  // MakeSeries records no identity, so it is taken here, before the swap, for the later comparison
  // to have something to differ from.
  for (SeriesImageRecord* r : s.images) r->identity = platform::IdentityOfPath(r->path);
  const std::string replaced = s.images[1]->path;
  WriteText(replaced + ".new", "another patient's file, longer than the first");
  // Renaming over the old path puts a different file there, instead of rewriting the first one in
  // place.
  ASSERT_EQ(std::rename((replaced + ".new").c_str(), replaced.c_str()), 0);
  EXPECT_TRUE(s.FileUnchangedSinceRead(0));
  EXPECT_FALSE(s.FileUnchangedSinceRead(1));
  const std::string out = root_ + "out/";
  fs::create_directories(out);
  fs::create_directories(root_ + "one/");
  s.CopyFilesToFolder(out, -1, 0);
  EXPECT_EQ(Names(out), (std::set<std::string>{"img0.dcm", "img2.dcm"}));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find(replaced), std::string::npos) << messages_[0];
  EXPECT_NE(messages_[0].find("已被修改或替换"), std::string::npos) << messages_[0];
  // Asking for the replaced image alone copies nothing and adds one more notice; messages_ was not
  // cleared, hence 2.
  s.CopyFilesToFolder(root_ + "one/", 1, 0);
  EXPECT_TRUE(Names(root_ + "one/").empty());
  EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(SeriesFileExportTest, SplitsASeriesIntoGroupFolders) {
  FileEntity s(1);
  MakeSeries(&s, 10);
  ExportSplitCount = 3;
  ExportSplitByFileCount = 0;
  // Not created beforehand: a grouped export has to make this folder and the numbered ones below
  // it.
  const std::string out = root_ + "out/";
  s.CopyFilesToFolder(out, -1, 0);
  EXPECT_EQ(Names(out), (std::set<std::string>{"0001", "0002", "0003"}));
  EXPECT_EQ(Names(out + "0001"),
            (std::set<std::string>{"img0.dcm", "img3.dcm", "img6.dcm", "img9.dcm"}));
  EXPECT_EQ(Names(out + "0002"), (std::set<std::string>{"img1.dcm", "img4.dcm", "img7.dcm"}));
  EXPECT_EQ(Names(out + "0003"), (std::set<std::string>{"img2.dcm", "img5.dcm", "img8.dcm"}));
  // Image 5 of 3 groups: 5 % 3 + 1 = 3. The content shows that the right source was copied under
  // the name.
  EXPECT_EQ(ReadText(out + "0003/img5.dcm"), "img file 5");

  FileEntity t(2);
  MakeSeries(&t, 10, "b");
  // Now 4 is files per group: 10 images need 3 groups, and dealing in turn fills them 4, 3, 3, not
  // 4, 4, 2.
  ExportSplitCount = 4;
  ExportSplitByFileCount = 1;
  const std::string out2 = root_ + "by_files/";
  t.CopyFilesToFolder(out2, -1, 0);
  EXPECT_EQ(Names(out2 + "0001").size(), 4u);
  EXPECT_EQ(Names(out2 + "0002").size(), 3u);
  EXPECT_EQ(Names(out2 + "0003").size(), 3u);
  EXPECT_FALSE(fs::exists(out2 + "0004"));
}

TEST_F(SeriesFileExportTest, WithoutGroupsFilesGoStraightIntoTheFolder) {
  FileEntity s(1);
  MakeSeries(&s, 3);
  for (int n : {1, 0, -4}) {
    SCOPED_TRACE(n);
    ExportSplitCount = n;
    ExportSplitByFileCount = 0;
    // Adding 10 gives each pass its own folder without a minus sign: flat11, flat10, flat6.
    const std::string out = root_ + "flat" + std::to_string(n + 10) + "/";
    fs::create_directories(out);
    s.CopyFilesToFolder(out, -1, 0);
    EXPECT_EQ(Names(out), (std::set<std::string>{"img0.dcm", "img1.dcm", "img2.dcm"}));
  }
  // One image, whatever the split: only that file; an index outside the series copies nothing.
  ExportSplitCount = 3;
  const std::string one = root_ + "one/";
  fs::create_directories(one);
  s.CopyFilesToFolder(one, 1, 0);
  // Index 3 is one past the last of three images, and -2 is not taken for the -1 that means all.
  s.CopyFilesToFolder(one, 3, 0);
  s.CopyFilesToFolder(one, -2, 0);
  // Index 0 is valid here, so only the mode can stop this copy.
  s.CopyFilesToFolder(one, 0, 7);  // unknown mode
  EXPECT_EQ(Names(one), (std::set<std::string>{"img1.dcm"}));
}

TEST_F(SeriesFileExportTest, ExistingFilesAreNeverOverwritten) {
  FileEntity s(1);
  MakeSeries(&s, 2);
  ExportSplitCount = 1;
  const std::string out = root_ + "out/";
  fs::create_directories(out);
  WriteText(out + "img1.dcm", "someone else's file");
  s.CopyFilesToFolder(out, -1, 0);
  EXPECT_EQ(ReadText(out + "img0.dcm"), "img file 0");
  EXPECT_EQ(ReadText(out + "img1.dcm"), "someone else's file");

  // A second export leaves the first copies as they were.
  WriteText(s.images[0]->path, "changed since");
  s.CopyFilesToFolder(out, -1, 0);
  EXPECT_EQ(ReadText(out + "img0.dcm"), "img file 0");

  // Nor is a link in the target's place followed.
  const std::string victim = root_ + "victim";
  WriteText(victim, "keep");
  fs::create_directories(root_ + "linked");
  fs::create_symlink(victim, root_ + "linked/img0.dcm");
  // The folder is passed without a trailing slash. Writing through the link would replace "keep"
  // in the victim.
  s.CopyFilesToFolder(root_ + "linked", 0, 0);
  EXPECT_EQ(ReadText(victim), "keep");
  // A missing source returns false and must not leave an empty target behind.
  EXPECT_FALSE(CopyFileNoOverwrite(root_ + "in/none.dcm", root_ + "linked/x"));
  EXPECT_FALSE(fs::exists(root_ + "linked/x"));
}

// Two patients' series whose files share their names, exported one after the other into one
// folder: the second's files are all written, under names of their own, and the first's stay as
// they were; a file that cannot be written is named to the user, and an export of no image says
// that it wrote nothing.
TEST_F(SeriesFileExportTest, ASecondPatientsFilesOfTheSameNamesAreWrittenBesideTheFirsts) {
  FileEntity alpha(1), bravo(2);
  MakeSeries(&alpha, 3, "IM");
  const std::string out = root_ + "out/";
  fs::create_directories(out);
  alpha.CopyFilesToFolder(out, -1, 0);
  // The second patient's files: the same names in another folder.
  fs::create_directories(root_ + "in/bravo");
  for (int i = 0; i < 3; ++i) {
    auto* r = new SeriesImageRecord;
    // Only the path is filled in, which is enough for mode 0: it copies files and needs no pixels.
    r->path = root_ + "in/bravo/IM" + std::to_string(i) + ".dcm";
    WriteText(r->path, "PAT^BRAVO " + std::to_string(i));
    bravo.images.Append(r);
  }
  messages_.clear();
  bravo.CopyFilesToFolder(out, -1, 0);
  // The streamed messages_[0] is evaluated only if the expectation fails, that is, when there is
  // an element to read.
  EXPECT_TRUE(messages_.empty()) << messages_[0];
  std::set<std::string> contents;
  // Collected by content, so that all six files must have survived whatever names they were given.
  for (const std::string& name : Names(out)) contents.insert(ReadText(out + name));
  EXPECT_EQ(contents, (std::set<std::string>{"IM file 0", "IM file 1", "IM file 2", "PAT^BRAVO 0",
                                             "PAT^BRAVO 1", "PAT^BRAVO 2"}));
  EXPECT_EQ(ReadText(out + "IM1.dcm"), "IM file 1");
  // The counter goes before the extension, and the lowest free one is taken.
  EXPECT_EQ(ReadText(out + "IM1(1).dcm"), "PAT^BRAVO 1");

  // A file gone since it was loaded is named; the others are still written.
  fs::remove(bravo.images[1]->path);
  messages_.clear();
  bravo.CopyFilesToFolder(out, -1, 0);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find(bravo.images[1]->path), std::string::npos) << messages_[0];
  EXPECT_EQ(messages_[0].find(bravo.images[0]->path), std::string::npos) << messages_[0];
  // IM2.dcm is the first patient's and IM2(1).dcm came from the previous export, so this one gets
  // (2).
  EXPECT_EQ(ReadText(out + "IM2(2).dcm"), "PAT^BRAVO 2");

  FileEntity empty(3);
  const std::string none = root_ + "none/";
  fs::create_directories(none);
  // Both the whole series and a single index, in both modes, must give exactly one notice that no
  // file was written.
  for (const std::int32_t index : {-1, 0}) {
    for (const std::int32_t mode : {0, 1}) {
      messages_.clear();
      empty.CopyFilesToFolder(none, index, mode);
      ASSERT_EQ(messages_.size(), 1u) << index << " " << mode;
      EXPECT_NE(messages_[0].find("没有写入任何文件"), std::string::npos) << messages_[0];
    }
  }
  EXPECT_TRUE(Names(none).empty());
}

// The frames of a multi-frame file are images of one file: the export writes the file once,
// whole, beside the single-frame files of the series; into groups, with its first frame's group.
TEST_F(SeriesFileExportTest, AMultiFrameFileIsWrittenOnce) {
  for (const std::int32_t groups : {1, 2}) {
    SCOPED_TRACE(groups);
    ExportSplitCount = groups;
    ExportSplitByFileCount = 0;
    FileEntity s(1);
    MakeSeries(&s, 2, "single");
    const std::string multi = root_ + "in/MF.dcm";
    WriteText(multi, "six frames of one file");
    for (int frame = 0; frame < 6; ++frame) {
      auto* r = new SeriesImageRecord;
      // Six records share one path; that is what makes them frames of one file to the export.
      r->path = multi;
      r->orderIndex = frame;
      s.images.Append(r);
    }
    // A folder for each pass, so that the second does not meet the first's files and number its
    // own.
    const std::string out = root_ + "mf" + std::to_string(groups) + "/";
    fs::create_directories(out);
    messages_.clear();
    s.CopyFilesToFolder(out, -1, 0);
    EXPECT_TRUE(messages_.empty()) << messages_[0];
    if (groups == 1) {
      EXPECT_EQ(Names(out), (std::set<std::string>{"MF.dcm", "single0.dcm", "single1.dcm"}));
      EXPECT_EQ(ReadText(out + "MF.dcm"), "six frames of one file");
    } else {
      // Images dealt 1, 2, 1, 2, ...: single0 to 1, single1 to 2, the file's first frame to 1.
      const std::string base = out.substr(0, out.size() - 1);
      EXPECT_EQ(Names(base + "/0001"), (std::set<std::string>{"MF.dcm", "single0.dcm"}));
      // Later frames are dealt to group 2 as well (image 3: 3 % 2 + 1 = 2), yet the file must not
      // appear here again.
      EXPECT_EQ(Names(base + "/0002"), (std::set<std::string>{"single1.dcm"}));
    }
  }
}

TEST_F(SeriesFileExportTest, RendersBitmapsWithoutTheFilterAndKeepsEarlierOnes) {
  FileEntity s(1);
  MakeSeries(&s, 2);
  Settings().EnableConvolution = 2;
  const std::string out = root_ + "bmp/";
  fs::create_directories(out);
  s.CopyFilesToFolder(out, -1, 1);
  // The export must leave the user's filter setting as it found it.
  EXPECT_EQ(Settings().EnableConvolution, 2);
  // A bitmap is named after the patient, then the source file with its extension, then .bmp; an
  // empty patient name becomes "[ No name ]".
  EXPECT_EQ(Names(out),
            (std::set<std::string>{"[ No name ]img0.dcm.bmp", "[ No name ]img1.dcm.bmp"}));
  const std::string first = ReadText(out + "[ No name ]img0.dcm.bmp");
  // 54 bytes of BMP headers and 4 bytes for each of the 4 x 3 pixels: 102 in all.
  EXPECT_EQ(first.size(), 54u + 4 * 3 * 4);
  EXPECT_EQ(first.substr(0, 2), "BM");

  s.CopyFilesToFolder(out, 0, 1);
  EXPECT_EQ(Names(out).size(), 3u);
  // For bitmaps the counter stands before the final .bmp, after the source's own extension.
  EXPECT_TRUE(fs::exists(out + "[ No name ]img0.dcm(1).bmp"));
  EXPECT_EQ(ReadText(out + "[ No name ]img0.dcm.bmp"), first);
}

TEST_F(SeriesFileExportTest, PatientNameCannotLeaveTheFolder) {
  FileEntity s(1);
  MakeSeries(&s, 1);
  s.attributes.PatientName = "../../x/\ny";
  // Nested two deep so that the parent can be listed for strays.
  const std::string out = root_ + "a/b/";
  fs::create_directories(out);
  s.CopyFilesToFolder(out, 0, 1);
  // Slashes become underscores, and the last slash with the newline after it leaves just one. The
  // dots may stay, since without a separator they are only part of a name.
  EXPECT_EQ(Names(out), (std::set<std::string>{".._.._x_yimg0.dcm.bmp"}));
  EXPECT_EQ(Names(root_ + "a"), (std::set<std::string>{"b"}));
}

TEST_F(SeriesFileExportTest, PatientExportCopiesEverySeriesOfThePanelAndReports) {
  SeriesCollection collection;
  collection.Insert(std::unique_ptr<FileEntity>(MakeSeries(new FileEntity(4), 2, "a")));
  collection.Insert(std::unique_ptr<FileEntity>(MakeSeries(new FileEntity(9), 1, "b")));
  ExportSplitCount = 1;
  const std::string out = root_ + "new/folder/";
  // 77 matches no series in the collection and is passed over without a notice. The target and its
  // parent do not exist yet, so the export creates them.
  CopySelectedSeriesToFolder(collection, {9, 77, 4}, out, 0);
  EXPECT_EQ(Names(out), (std::set<std::string>{"a0.dcm", "a1.dcm", "b0.dcm"}));
  // Comparing the whole vector allows one closing notice for the entire export, not one per
  // series. It ends by asking whether to open the folder, which the hook answers with IDCANCEL.
  EXPECT_EQ(messages_, std::vector<std::string>{"已经将文件拷贝至 " + out + "\n是否打开该目录？"});
}

}  // namespace
}  // namespace vx

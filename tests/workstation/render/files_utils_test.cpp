/*
 * Checks the helpers for text splitting, folders, Base64 and pointer arrays, and the start of the
 * external DICOM maker. The file tests work in a TempDir of their own. The DicomMakerTest cases
 * that start a maker write a shell script under its name into the program folder; the script
 * reports back through the file named in VX_MAKER_RECORD, and the test waits for that file because
 * the maker runs beside it. The script's path is fixed, so two runs from one program folder at the
 * same time would replace each other's maker.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/msgbox.h"
#include "platform/gui/results.h"
#include "shared/buffers.h"
#include "shared/notices.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "workstation/render/file_utils.h"

namespace vx::tridex {
namespace {

namespace fs = std::filesystem;

void WriteBytes(const std::string& path, std::size_t count) {
  std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

TEST(FilesUtils, SplitToArrayKeepsEmptyFields) {
  struct Case {
    const char* text;
    std::vector<std::string> fields;
  };
  // There is one field more than there are separators, so an empty text still gives one empty
  // field.
  const Case cases[] = {
      {"a||b", {"a", "", "b"}},  {"", {""}}, {"abc", {"abc"}}, {"|", {"", ""}},
      {"病历|1", {"病历", "1"}},
  };
  // The old content shows that the array is replaced, not extended.
  std::vector<std::string> fields = {"stale"};
  for (const auto& c : cases) {
    SplitToArray(fields, c.text, '|');
    EXPECT_EQ(fields, c.fields) << c.text;
  }
}

TEST(FilesUtils, ListFolderFilesBySizeEndingAndRecursion) {
  vx::test::TempDir temp("vx_files_test_");
  const std::string& root = temp.Path();
  // Upper case on purpose: the ending is matched without regard to case.
  WriteBytes(root + "M1.VX3DM", 200);
  WriteBytes(root + "small.vx3dm", 132);  // 132 bytes or less: skipped
  WriteBytes(root + "other.txt", 500);
  WriteBytes(root + "x", 500);  // shorter than the ending
  fs::create_directories(root + "sub");
  // One byte above the limit, the smallest size that is listed.
  WriteBytes(root + "sub/deep.vx3dm", 133);
  // The link leads back to the root, so following it would list the same files again and again.
  fs::create_directory_symlink(root, root + "sub/loop");  // never entered

  struct Case {
    const char* ending;
    int recurse;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"vx3dm", 0, {"M1.VX3DM"}},
      {"vx3dm", 1, {"M1.VX3DM", "sub/deep.vx3dm"}},
      {"vx3dm", 2, {"M1.VX3DM"}},  // only exactly 1 recurses
      {"", 0, {"M1.VX3DM", "other.txt", "x"}},
  };
  for (const auto& c : cases) {
    // The list is appended to: the entry already there stays first, and the return value counts
    // only the new ones.
    std::vector<std::string> out = {"kept"};
    const int n = ListFolderFiles(out, root, c.ending, c.recurse);
    ASSERT_EQ(n, static_cast<int>(c.names.size())) << c.ending << " " << c.recurse;
    ASSERT_EQ(out.front(), "kept");
    std::vector<std::string> got(out.begin() + 1, out.end());
    std::vector<std::string> want;
    for (const auto& name : c.names) want.push_back(root + name);
    // The order of directory entries is not defined, so both sides are sorted before comparing.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.ending << " " << c.recurse;
  }
  // Without the trailing "/" the paths come out the same.
  std::vector<std::string> out;
  ASSERT_EQ(ListFolderFiles(out, root.substr(0, root.size() - 1), "vx3dm", 0), 1);
  EXPECT_EQ(out[0], root + "M1.VX3DM");
  // A missing folder counts as empty.
  EXPECT_EQ(ListFolderFiles(out, root + "missing/", "", 1), 0);
}

TEST(FilesUtils, FoldersAndPaths) {
  vx::test::TempDir temp("vx_files_test_");
  // None of the three levels exists yet, so each has to be made.
  const std::string tree = temp.Path() + "a/b/c/";
  CreateFolderTree(tree);
  EXPECT_TRUE(FolderExists(temp.Path() + "a/b/c"));
  EXPECT_TRUE(FolderExists(tree));
  WriteBytes(temp.Path() + "f.ini", 3);
  EXPECT_FALSE(FolderExists(temp.Path() + "f.ini"));
  EXPECT_EQ(GetFileFolder("/data/x.ini"), "/data/");
  // SetUp below appends a file name directly, which needs this closing "/".
  EXPECT_EQ(GetExeFolder().back(), '/');
}

TEST(FilesUtils, Base64RoundTrips) {
  // Lengths of 1, 2 and 3 give two, one and no padding characters. The 1000 bytes are long enough
  // to show an encoder that breaks its lines.
  const std::vector<std::vector<std::uint8_t>> blocks = {
      {}, {0}, {1, 2}, {0xFF, 0xFE, 0xFD}, std::vector<std::uint8_t>(1000, 0xA5)};
  for (const auto& block : blocks) {
    std::string text = "stale";
    EncodeBase64(text, block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    int length = -1;
    // A null buffer asks for the length alone, so the caller can allocate before decoding.
    ASSERT_TRUE(DecodeBase64(text, nullptr, length));  // size first
    ASSERT_EQ(length, static_cast<int>(block.size()));
    // The spare byte guards the end and also keeps data() from being null for the empty block,
    // which would turn the call into a size query.
    std::vector<std::uint8_t> back(static_cast<std::size_t>(length) + 1, 0x11);
    ASSERT_TRUE(DecodeBase64(text, back.data(), length));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), back.begin()));
    EXPECT_EQ(back.back(), 0x11);  // nothing written past the length
  }
  // Points as the label XML form writes them.
  const Point3 points[2] = {{1.5f, -2, 3}, {0, 0.25f, 1e6f}};
  std::string text;
  EncodeBase64(text, points, sizeof points);
  // The length goes in as 0 and both points still arrive, so it is no limit on what is written:
  // the buffer must already be large enough.
  int length = 0;
  Point3 back[2];
  ASSERT_TRUE(DecodeBase64(text, reinterpret_cast<std::uint8_t*>(back), length));
  EXPECT_EQ(length, static_cast<int>(sizeof points));
  EXPECT_EQ(back[0], points[0]);
  EXPECT_EQ(back[1], points[1]);
}

TEST(FilesUtils, Base64AcceptsLineBreaksAndRejectsGarbage) {
  int length = 0;
  std::uint8_t bytes[8] = {};
  // The first group holds 1, 2, 3 and the second 4, so four bytes come out across the line break.
  ASSERT_TRUE(DecodeBase64("AQID\r\nBA==\n", bytes, length));
  EXPECT_EQ(length, 4);
  EXPECT_EQ(bytes[3], 4);
  // A character outside the alphabet, a lone character with only 6 bits, and data after the
  // padding. A failed call leaves both the length and the buffer untouched.
  for (const char* bad : {"AQ*D", "A", "AQID=BA"}) {
    int kept = 7;
    std::uint8_t untouched[4] = {9, 9, 9, 9};
    EXPECT_FALSE(DecodeBase64(bad, untouched, kept)) << bad;
    EXPECT_EQ(kept, 7) << bad;
    EXPECT_EQ(untouched[0], 9) << bad;
  }
}

// Counts the live objects, so the test can tell that the elements themselves were deleted and not
// just their pointers.
struct Node {
  static int alive;
  Node() { ++alive; }
  ~Node() { --alive; }
};
int Node::alive = 0;

TEST(FilesUtils, DeleteElementsOfAPointerArray) {
  vx::GrowArray<Node*> array;
  array.Append(new Node);
  // Null entries are allowed, as deleting a null pointer does nothing.
  array.Append(nullptr);
  array.Append(new Node);
  ASSERT_EQ(Node::alive, 2);
  DeleteElements(array);
  EXPECT_EQ(Node::alive, 0);
  EXPECT_EQ(array.count, 0);
  // The storage is kept for the next Append; only DeleteElementsAndFree gives it back.
  EXPECT_EQ(array.capacity, 16);
  array.Append(new Node);
  DeleteElementsAndFree(array);
  EXPECT_EQ(Node::alive, 0);
  EXPECT_EQ(array.capacity, 0);
  EXPECT_EQ(array.data, nullptr);
}

// The maker is looked up in the program folder (this test's folder).
class DicomMakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::test::App();
    program_ = GetExeFolder() + "Sliceforge";
    record_ = temp_.Path() + "args.txt";
    // The script inherits the environment and learns from it where to write its record.
    setenv("VX_MAKER_RECORD", record_.c_str(), 1);
  }
  void TearDown() override {
    // The script goes so that the next test finds no maker left over. The hook goes because it
    // refers to a local variable of the test that set it.
    fs::remove(program_);
    vx::SetNoticeHook({});
  }
  vx::test::TempDir temp_{"vx_files_test_"};
  std::string program_;
  std::string record_;
};

TEST_F(DicomMakerTest, MissingMakerSaysSoAndStartsNothing) {
  fs::remove(program_);
  std::string shown;
  vx::SetNoticeHook([&](std::string_view text, std::string_view, uint32_t) {
    shown = std::string(text);
    return platform::IDOK;
  });
  EXPECT_EQ(LaunchDicomMaker(temp_.Path() + "a.dcm", "x"), 2);
  EXPECT_EQ(shown, "DICOM文件制作程序不存在");
}

TEST_F(DicomMakerTest, StartsTheMakerWithFourSeparateParts) {
  {
    // The block closes the stream before the start, since Linux refuses to execute a file still
    // open for writing.
    std::ofstream script(program_);
    // Written under another name and then moved, because the test waits only for the record to
    // exist and must find it complete.
    script
        << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$VX_MAKER_RECORD.tmp\"\n"
           "mv \"$VX_MAKER_RECORD.tmp\" \"$VX_MAKER_RECORD\"\n";
  }
  chmod(program_.c_str(), 0755);
  const std::string source = temp_.Path() + "病历 1.dcm";
  // Above 31 means started, as with ShellExecute on Windows. A shell would split the arguments at
  // the spaces and run the part after the semicolon; passed separately, they arrive unchanged.
  EXPECT_GT(LaunchDicomMaker(source, "second arg; rm -rf x"), 31);
  for (int i = 0; i < 200 && !fs::exists(record_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record_);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  // "$@" leaves out the program itself, so three of the four parts are recorded: source, second
  // argument and target.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], source);
  EXPECT_EQ(args[1], "second arg; rm -rf x");
  const std::string& target = args[2];
  // After the folder come 6 characters of prefix, 14 digits of date and time, and 4 of ending.
  ASSERT_EQ(target.size(), temp_.Path().size() + 6 + 14 + 4) << target;
  EXPECT_EQ(target.substr(0, temp_.Path().size() + 6), temp_.Path() + "Voxamo");
  EXPECT_EQ(target.substr(target.size() - 4), ".dcm");
  const std::string stamp = target.substr(temp_.Path().size() + 6, 14);
  EXPECT_TRUE(std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; }))
      << stamp;
}

// A maker that fails leaves nothing where its output was to be.
TEST_F(DicomMakerTest, AFailedMakersEmptyOutputGoes) {
  {
    std::ofstream script(program_);
    // Records the target from $3 and fails without writing to it.
    script << "#!/bin/sh\nprintf '%s\\n' \"$3\" > \"$VX_MAKER_RECORD.tmp\"\n"
              "mv \"$VX_MAKER_RECORD.tmp\" \"$VX_MAKER_RECORD\"\nexit 1\n";
  }
  chmod(program_.c_str(), 0755);
  ASSERT_GT(LaunchDicomMaker(temp_.Path() + "1.ini", "shot.bmp"), 31);
  for (int i = 0; i < 500 && !fs::exists(record_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record_);
  std::string target;
  ASSERT_TRUE(std::getline(in, target));
  // The empty output can only be removed once the maker has ended, so this waits up to 5 seconds
  // more.
  for (int i = 0; i < 500 && fs::exists(target); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(target)) << target << " stayed empty";
}

TEST_F(DicomMakerTest, AnOutputNameAlreadyThereIsNeverHandedOn) {
  {
    std::ofstream script(program_);
    script
        << "#!/bin/sh\nprintf 'DICM' > \"$3\"\nprintf '%s\\n' \"$3\" > \"$VX_MAKER_RECORD.tmp\"\n"
           "mv \"$VX_MAKER_RECORD.tmp\" \"$VX_MAKER_RECORD\"\n";
  }
  chmod(program_.c_str(), 0755);
  // Another workstation's outputs of this second and the next ones.
  std::vector<std::string> planted;
  const std::time_t now = std::time(nullptr);
  // Covers this second and the next three, so a launch that slips past a second boundary still
  // meets a taken name.
  for (int s = 0; s < 4; ++s) {
    const std::time_t t = now + s;
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    planted.push_back(temp_.Path() + "Voxamo" + stamp + ".dcm");
    std::ofstream(planted.back()) << "other";
  }
  EXPECT_GT(LaunchDicomMaker(temp_.Path() + "1.ini", "shot.bmp"), 31);
  for (int i = 0; i < 500 && !fs::exists(record_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record_);
  std::string target;
  ASSERT_TRUE(std::getline(in, target));
  // The launch must move on to a free name with the same folder and prefix, and leave the planted
  // files as they were.
  EXPECT_EQ(std::find(planted.begin(), planted.end(), target), planted.end()) << target;
  EXPECT_EQ(target.rfind(temp_.Path() + "Voxamo", 0), 0u) << target;
  EXPECT_TRUE(fs::exists(target)) << target;
  for (const std::string& path : planted) {
    std::ifstream kept(path);
    std::string text;
    std::getline(kept, text);
    EXPECT_TRUE(text == "other") << path << " was written over";
  }
}

}  // namespace
}  // namespace vx::tridex

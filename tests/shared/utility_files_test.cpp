/*
 * Checks the path, file, copy, bitmap and system helpers of vx and platform against the real file
 * system. The path splitting cases work on strings alone, while the UtilityFiles cases run in a
 * temporary folder that the fixture makes for them and open up again before it is removed. The
 * three small helpers below use the standard library and lstat directly, so a result is judged by
 * something other than the code under test. Some cases change state of the whole process, such as
 * the working folder, the file-size limit or a signal handler, and must put it back or do so in a
 * forked child.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/free_name.h"
#include "platform/process.h"
#include "shared/free_copy.h"
#include "shared/kept_files.h"
#include "shared/utility.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

// Reads in binary, so bytes come back unchanged. A missing file gives an empty string just as an
// empty one does, so a check for absence needs Exists instead.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes can be read by the next line. A failed write is not reported here and
// shows up only in the later checks.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Uses lstat, so a link counts by its own name even if its target is gone. A link left behind by a
// delete is therefore still seen.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

class UtilityFiles : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test goes on to write or delete
  // under a folder that was not made.
  void SetUp() override { ASSERT_TRUE(temp_.Ok()); }
  // A test that failed half way may leave read-only folders its folder could not be removed with.
  void TearDown() override {
    if (temp_.Ok()) std::system(("chmod -R u+rwx '" + dir_ + "'").c_str());
  }

  // Must stay declared before dir_, which is a reference to the path held inside it. The tests
  // append names straight to that path, so they rely on it ending in a slash.
  vx::test::TempDir temp_{"vx_utility_"};
  const std::string& dir_ = temp_.Path();
};

TEST(UtilityPaths, SplitsAtTheLastSlashAndDot) {
  // The folder keeps its slash and the extension keeps its dot, so folder + name + ext gives the
  // path back. Only a dot after the last slash counts: "/a.b/c" has no extension, and of "图像
  // 1.tar.gz" only ".gz" is split off.
  struct Case {
    const char* path;
    const char* folder;
    const char* nameExt;
    const char* name;
    const char* ext;
  } cases[] = {
      {"/a/b.dcm", "/a/", "b.dcm", "b", ".dcm"},
      {"b.dcm", "", "b.dcm", "b", ".dcm"},
      {"/a.b/c", "/a.b/", "c", "c", ""},
      {"/data/病历/图像 1.tar.gz", "/data/病历/", "图像 1.tar.gz", "图像 1.tar", ".gz"},
      {"/a/", "/a/", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vx::GetFileFolder(c.path), c.folder) << c.path;
    EXPECT_EQ(vx::GetFileNameWithExt(c.path), c.nameExt) << c.path;
    EXPECT_EQ(vx::GetFileName(c.path), c.name) << c.path;
    EXPECT_EQ(vx::GetFileExtension(c.path), c.ext) << c.path;
  }
}

// A folder path of exactly `bytes` bytes ("/" then names of up to 200 bytes, each followed by
// "/"), so the paths below reach a given length without breaking the limit on names.
std::string FolderOf(std::size_t bytes, char fill = 'd') {
  // For 248 bytes: "/" leaves 247, a name of 200 and its slash leave 46, and a name of 45 with its
  // slash ends it exactly. A request for 0 still gives "/", one byte long.
  std::string folder = "/";
  while (folder.size() < bytes) {
    const std::size_t left = bytes - folder.size();
    std::size_t name = std::min<std::size_t>(200, left - 1);
    // With 202 bytes left, a name of 200 and its slash would leave 1 byte, room for a slash but no
    // name. Shortening the name to 199 leaves 2, enough for one letter and a slash.
    if (left - name - 1 == 1) --name;  // one byte left over could hold no name
    folder += std::string(name, fill) + "/";
  }
  return folder;
}

// The byte counts in the cases below hold only while this source is stored and compiled as UTF-8:
// 85 characters give 255 bytes and 86 give 258, so no count of Chinese characters meets a limit of
// 256 exactly.
std::string Chinese(int characters) {
  std::string text;
  for (int i = 0; i < characters; ++i) text += "图";  // 3 bytes each
  return text;
}

// Linux's limits hold: 4095 bytes for a path, 255 bytes for each name in it. A path within them
// splits whole however long it is; one beyond them is refused with a reason, never cut.
TEST(UtilityPaths, LongPathsSplitWholeAndPathsBeyondTheLimitsAreRefused) {
  const std::string image = "IM000001234.dcm";
  struct Case {
    const char* what;
    std::string folder;
    std::string file;
    // Cases come in pairs on either side of a limit, so a limit that is off by one byte fails one
    // of the two.
    bool refused;
  } cases[] = {
      {"263 bytes", FolderOf(263 - image.size()), image, false},
      {"1000 bytes", FolderOf(1000 - image.size()), image, false},
      {"4095 bytes", FolderOf(4095 - image.size()), image, false},
      {"4096 bytes", FolderOf(4096 - image.size()), image, true},
      {"a name of 255 bytes", "/a/", std::string(251, 'n') + ".dcm", false},
      {"a name of 256 bytes", "/a/", std::string(252, 'n') + ".dcm", true},
      {"an extension of 256 bytes", "/a/", "n." + std::string(254, 'e'), true},
      {"a folder name of 255 bytes", "/a/" + std::string(255, 'f') + "/b/", image, false},
      {"a folder name of 256 bytes", "/a/" + std::string(256, 'f') + "/b/", image, true},
      {"a name of 85 Chinese characters (255 bytes)", "/a/", Chinese(85), false},
      {"a name of 86 Chinese characters (258 bytes)", "/a/", Chinese(86), true},
      {"a folder name of 86 Chinese characters", "/" + Chinese(86) + "/", image, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.folder + c.file;
    const std::string error = vx::PathLimitError(path);
    if (c.refused) {
      // A refused path gives four empty parts, even where only the folder or only the name is too
      // long. A caller that needs to tell this from a path without an extension has to ask
      // PathLimitError.
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(vx::GetFileFolder(path), "");
      EXPECT_EQ(vx::GetFileNameWithExt(path), "");
      EXPECT_EQ(vx::GetFileName(path), "");
      EXPECT_EQ(vx::GetFileExtension(path), "");
      continue;
    }
    EXPECT_EQ(error, "");
    // The names of Chinese characters have no dot, so this is npos. substr(0, npos) then yields
    // the whole name, but substr(npos) would throw, which is why the extension below is chosen by
    // a condition.
    const std::size_t dot = c.file.rfind('.');
    EXPECT_EQ(vx::GetFileFolder(path), c.folder);
    EXPECT_EQ(vx::GetFileNameWithExt(path), c.file);
    EXPECT_EQ(vx::GetFileName(path), c.file.substr(0, dot));
    EXPECT_EQ(vx::GetFileExtension(path), dot == std::string::npos ? "" : c.file.substr(dot));
  }
  // Each message must name the limit that was broken. Here the path has 5015 bytes but no name
  // above 200, so only the path limit applies; the next path has 303 bytes in all, so only the
  // name limit does.
  EXPECT_NE(vx::PathLimitError(FolderOf(5000) + image).find("4095"), std::string::npos);
  EXPECT_NE(vx::PathLimitError("/a/" + std::string(300, 'n')).find("255"), std::string::npos);
}

TEST(UtilityPaths, LongFoldersThatDifferLateStayApart) {
  // The series join files by their folder: folders alike in their first 300 bytes are still two.
  const std::string common = FolderOf(300);
  const std::string a = common + "series_a/IM0001.dcm";
  const std::string b = common + "series_b/IM0001.dcm";
  EXPECT_EQ(vx::GetFileFolder(a), common + "series_a/");
  EXPECT_NE(vx::GetFileFolder(a), vx::GetFileFolder(b));
}

TEST(UtilityPaths, ExeFolderEndsWithSlash) {
  const std::string folder = vx::GetExeFolder();
  // Must be an ASSERT, because back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(vx::FolderExists(folder));
}

TEST_F(UtilityFiles, ExistenceChecks) {
  Write(dir_ + "f.dcm", "x");
  ASSERT_EQ(::mkdir((dir_ + "sub").c_str(), 0755), 0);
  // The target does not exist, so a check that follows links would call this name free. FileExists
  // has to answer true for it, as it does for a folder: it tells whether the name is taken, not
  // whether a file can be read.
  ASSERT_EQ(::symlink("/nonexistent/target", (dir_ + "dangling").c_str()), 0);
  EXPECT_TRUE(vx::FileExists(dir_ + "f.dcm"));
  EXPECT_TRUE(vx::FileExists(dir_ + "sub"));
  EXPECT_TRUE(vx::FileExists(dir_ + "dangling"));
  EXPECT_FALSE(vx::FileExists(dir_ + "missing"));
  EXPECT_FALSE(vx::FileExists(""));
  EXPECT_TRUE(vx::FolderExists(dir_ + "sub"));
  // A trailing slash makes no difference to FolderExists, so folders from GetFileFolder can be
  // passed as they are.
  EXPECT_TRUE(vx::FolderExists(dir_ + "sub/"));
  EXPECT_FALSE(vx::FolderExists(dir_ + "f.dcm"));
  EXPECT_FALSE(vx::FolderExists(dir_ + "missing/"));
  EXPECT_TRUE(vx::FolderExists("/"));
}

TEST_F(UtilityFiles, CreateFolderTreeMakesEveryMissingLevel) {
  vx::CreateFolderTree(dir_ + "x/y/z/");
  EXPECT_TRUE(vx::FolderExists(dir_ + "x"));
  EXPECT_TRUE(vx::FolderExists(dir_ + "x/y/z"));
  // An existing file of the name stops it quietly.
  Write(dir_ + "file", "");
  vx::CreateFolderTree(dir_ + "file/below");
  EXPECT_FALSE(vx::FolderExists(dir_ + "file/below"));
  // There is nothing to create for an empty path; the call only has to return.
  vx::CreateFolderTree("");
}

TEST_F(UtilityFiles, DeleteFolderTreeRemovesEverythingButFollowsNoLinks) {
  // Lies beside the tree and is reachable from it only through the link made below. If the delete
  // followed that link, keep.dcm would be lost.
  const std::string outside = dir_ + "outside/";
  vx::CreateFolderTree(outside);
  Write(outside + "keep.dcm", "precious");
  const std::string tree = dir_ + "tree/";
  vx::CreateFolderTree(tree + "a/b");
  Write(tree + "a/b/1.dcm", "1");
  Write(tree + "top.dcm", "t");
  ::chmod((tree + "top.dcm").c_str(), 0444);
  ASSERT_EQ(::symlink(outside.c_str(), (tree + "a/link").c_str()), 0);
  ::chmod((tree + "a/b").c_str(), 0555);  // read-only folder

  // The folder a/b is read-only and holds a file, so for an ordinary user its entry cannot be
  // unlinked until the folder's mode is changed. The delete has to do that itself.
  vx::DeleteFolderTree(tree);
  EXPECT_FALSE(Exists(dir_ + "tree"));
  EXPECT_EQ(ReadAll(outside + "keep.dcm"), "precious");
}

TEST_F(UtilityFiles, DeleteRefusesShortPaths) {
  char previous[4096];
  // The working folder belongs to the whole process, so it is remembered here and restored at the
  // end. The checks in between are EXPECTs, which do not leave the function, so a failure there
  // still reaches the restoring chdir.
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  // The relative names are what make the paths short: "ab" has two characters and "ab/" three. The
  // folder really exists with a file in it, so its survival shows that the calls refused and did
  // not merely find nothing.
  vx::CreateFolderTree("ab/c");
  Write("ab/c/f", "x");
  vx::DeleteFolderTree("ab");
  vx::DeleteFolderTree("ab/");
  vx::DeleteFolderContentsExcept("ab/", {});
  EXPECT_TRUE(Exists("ab/c/f"));
  vx::DeleteFolderTree("");
  ASSERT_EQ(::chdir(previous), 0);
}

TEST_F(UtilityFiles, DeleteContentsKeepsListedFoldersWhateverTheirCase) {
  const std::string temp = dir_ + "Temp";
  vx::CreateFolderTree(temp + "/Series1");
  vx::CreateFolderTree(temp + "/Series2/deep");
  vx::CreateFolderTree(temp + "/Other");
  Write(temp + "/Series1/a.dcm", "a");
  Write(temp + "/loose.vol", "v");
  Write(temp + "/Series2/deep/b.dcm", "b");

  // The first entry differs from the disk in the case of both "Temp" and "Series1", and the folder
  // is still kept. A kept folder keeps all it holds, down to Series2/deep, while loose files and
  // unlisted folders go.
  vx::DeleteFolderContentsExcept(temp + "/", {dir_ + "temp/series1", temp + "/Series2"});
  EXPECT_TRUE(vx::FolderExists(temp));
  EXPECT_EQ(ReadAll(temp + "/Series1/a.dcm"), "a");
  EXPECT_EQ(ReadAll(temp + "/Series2/deep/b.dcm"), "b");
  EXPECT_FALSE(Exists(temp + "/Other"));
  EXPECT_FALSE(Exists(temp + "/loose.vol"));
}

// A free name is taken as it stands; a taken one counts up in the one scheme.
TEST_F(UtilityFiles, FreeNamesCountUp) {
  EXPECT_EQ(platform::ReserveFreeName(dir_ + "b.dcm").path, dir_ + "b.dcm");
  Write(dir_ + "b(1).dcm", "");
  // The reservation above must have left b.dcm taken even though its result is already gone, or
  // this would return b.dcm again. With b(1).dcm also on disk, the count moves on to 2.
  EXPECT_EQ(platform::ReserveFreeName(dir_ + "b.dcm").path, dir_ + "b(2).dcm");
  Write(dir_ + "noext", "");
  // Without an extension the number goes at the very end of the name.
  EXPECT_EQ(platform::ReserveFreeName(dir_ + "noext").path, dir_ + "noext(1)");
}

// Copies take their name as they are made: writers of one name at the same moment each get a
// name of their own, and a file at a name is never written into.
TEST_F(UtilityFiles, CopiesToAFreeNameNeverShareOrReplaceOne) {
  Write(dir_ + "src.dcm", "source bytes");
  vx::CreateFolderTree(dir_ + "out");
  Write(dir_ + "out/IM1.dcm", "kept");
  constexpr int kWriters = 6, kEach = 10;
  // Sized before any thread starts, and each writer appends only to its own list, so no lock is
  // needed. The lists are read only after the joins.
  std::vector<std::vector<std::string>> made(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i)
        made[w].push_back(vx::CopyFileToFreeName(dir_ + "src.dcm", dir_ + "out/IM1.dcm"));
    });
  for (std::thread& t : writers) t.join();
  std::set<std::string> names;
  for (const auto& list : made)
    for (const std::string& name : list) {
      EXPECT_EQ(ReadAll(name), "source bytes") << name;
      names.insert(name);
    }
  // Six writers of ten copies make 60 names. A set drops duplicates, so two writers given one name
  // would bring the count below 60.
  EXPECT_EQ(names.size(), std::size_t(kWriters * kEach));
  // IM1.dcm was taken from the start, so the copies must use the numbers 1 to 60 without a gap. A
  // number used up by a lost race would show here.
  for (int n = 1; n <= kWriters * kEach; ++n)
    EXPECT_EQ(names.count(dir_ + "out/IM1(" + std::to_string(n) + ").dcm"), 1u) << n;
  EXPECT_EQ(ReadAll(dir_ + "out/IM1.dcm"), "kept");
  // A source that cannot be read leaves nothing behind.
  EXPECT_EQ(vx::CopyFileToFreeName(dir_ + "missing.dcm", dir_ + "out/IM9.dcm"), "");
  // The empty result alone is not enough: a name reserved before the source was opened would stay
  // behind as an empty file.
  EXPECT_FALSE(Exists(dir_ + "out/IM9.dcm"));
}

// A copy cut off by the end of its process (here: the file-size limit's signal, as a crash) leaves
// nothing under a name that passes for the file: a truncated DICOM never shows as an export.
TEST_F(UtilityFiles, ACopyCutOffLeavesNoHalfFileUnderAName) {
  Write(dir_ + "big.dcm", std::string(256 * 1024, 'd'));
  vx::CreateFolderTree(dir_ + "cut");
  // The limit and the signal end the process they hit, so the copy runs in a child. The child
  // leaves through _exit, which runs no destructors; otherwise it could remove the temporary
  // folder the parent still checks.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 64 KiB against a source of 256 KiB, so the copy is sure to hit the limit part of the way
    // through.
    const rlimit limit{64 * 1024, 64 * 1024};
    ::signal(SIGXFSZ, SIG_DFL);
    // Exit code 3 is no signal, so a limit that could not be set fails the WIFSIGNALED check below
    // instead of passing as a finished copy.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    vx::CopyFileToFreeName(dir_ + "big.dcm", dir_ + "cut/IM2.dcm");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the copy was not cut off";
  // An empty folder passes too. Any entry must carry the child's process id, so a partial IM2.dcm
  // fails.
  for (const auto& e : std::filesystem::directory_iterator(dir_ + "cut")) {
    const std::string name = e.path().filename().string();
    // Only a temporary file of the writer, which names it, may be left.
    EXPECT_EQ(platform::ReplacingTempOwner(name), static_cast<long>(child)) << name;
  }
}

TEST_F(UtilityFiles, AFreeNameKeepsALongFolder) {
  // About 1000 bytes of folders below the test's own, every name within the limit.
  std::string folder = dir_;
  // Four names of 240 letters with their slashes add 964 bytes, each name being below the 255 byte
  // limit.
  for (int i = 0; i < 4; ++i) folder += std::string(240, static_cast<char>('a' + i)) + "/";
  vx::CreateFolderTree(folder);
  ASSERT_TRUE(vx::FolderExists(folder));
  std::string path = folder + "IM000001234.dcm";
  Write(path, "x");
  EXPECT_EQ(platform::ReserveFreeName(path).path, folder + "IM000001234(1).dcm");
}

TEST_F(UtilityFiles, CopyAndWriteFiles) {
  Write(dir_ + "src", "hello 病历");
  // Longer than the source on purpose: if the copy only wrote over the start, the old tail would
  // remain and the comparison would fail.
  Write(dir_ + "dst", "old content that is longer");
  EXPECT_TRUE(vx::CopyFileData(dir_ + "src", dir_ + "dst"));
  EXPECT_EQ(ReadAll(dir_ + "dst"), "hello 病历");

  // An empty or missing source writes nothing.
  Write(dir_ + "empty", "");
  // An empty source counts as a failure, and the target must keep its content, so the source has
  // to be looked at before the target is touched.
  EXPECT_FALSE(vx::CopyFileData(dir_ + "empty", dir_ + "dst"));
  EXPECT_FALSE(vx::CopyFileData(dir_ + "missing", dir_ + "new"));
  EXPECT_EQ(ReadAll(dir_ + "dst"), "hello 病历");
  EXPECT_FALSE(Exists(dir_ + "new"));

  // Copying a file onto itself keeps it.
  EXPECT_TRUE(vx::CopyFileData(dir_ + "src", dir_ + "src"));
  EXPECT_EQ(ReadAll(dir_ + "src"), "hello 病历");

  // Longer than one chunk.
  std::string big(3 * 1024 * 1024 + 7, '\0');
  // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so most shifts or lost
  // pieces change the result. The odd 7 bytes in the length make the last piece a short one.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  Write(dir_ + "big", big);
  EXPECT_TRUE(vx::CopyFileData(dir_ + "big", dir_ + "big2"));
  EXPECT_EQ(ReadAll(dir_ + "big2"), big);

  EXPECT_TRUE(vx::WriteFileBytes(dir_ + "w", "abc", 3));
  EXPECT_EQ(ReadAll(dir_ + "w"), "abc");
  EXPECT_TRUE(vx::WriteFileBytes(dir_ + "w", "x", 1));
  EXPECT_EQ(ReadAll(dir_ + "w"), "x");
  // Missing folders are not created on the way; a caller has to make them first.
  EXPECT_FALSE(vx::WriteFileBytes(dir_ + "no/such/folder/w", "x", 1));
  EXPECT_FALSE(vx::CopyFileData(dir_ + "src", dir_ + "no/such/folder/w"));
}

TEST_F(UtilityFiles, ByteBufferLoadFile) {
  vx::ByteBuffer buffer;
  // The length is given because the third byte is zero and would end a plain C string after two
  // bytes.
  Write(dir_ + "f", std::string("\x01\x02\x00\x03", 4));
  ASSERT_TRUE(buffer.LoadFile(dir_ + "f"));
  ASSERT_EQ(buffer.size, 4);
  EXPECT_GE(buffer.capacity, 4);
  EXPECT_EQ(std::memcmp(buffer.data, "\x01\x02\x00\x03", 4), 0);

  // A missing file leaves the buffer as it was.
  EXPECT_FALSE(buffer.LoadFile(dir_ + "missing"));
  EXPECT_EQ(buffer.size, 4);
  // A folder can be opened for reading on Linux but not read as a file. It must fail like a
  // missing file and leave size at 4.
  EXPECT_FALSE(buffer.LoadFile(dir_));
  EXPECT_EQ(buffer.size, 4);

  Write(dir_ + "empty", "");
  // Unlike CopyFileData, loading an empty file succeeds, and it sets the size to 0.
  EXPECT_TRUE(buffer.LoadFile(dir_ + "empty"));
  EXPECT_EQ(buffer.size, 0);
}

TEST_F(UtilityFiles, ReadersRefuseWhatIsNotARegularFileWithoutBlocking) {
  const vx::test::SpecialFiles special(dir_);
  ASSERT_TRUE(special.Ok());
  for (const std::string& path : special.Paths()) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(vx::CopyFileData(path, dir_ + "copy"));
    EXPECT_FALSE(vx::CopyFileNoOverwrite(path, dir_ + "copy"));
    EXPECT_FALSE(Exists(dir_ + "copy"));
    vx::ByteBuffer buffer;
    // Gives the buffer a known size, so a failed load that cleared or resized it would be noticed.
    buffer.Resize(4);
    EXPECT_FALSE(buffer.LoadFile(path));
    EXPECT_EQ(buffer.size, 4);
  }
  // Nor does a write wait on a FIFO in the target's place, or pour bytes into a device: the
  // FIFO is refused, and the link to the device is replaced by the file.
  Write(dir_ + "src", "bytes");
  // The order of Paths() matters here: the first is the FIFO and the second the link to a device.
  const std::string& fifo = special.Paths()[0];
  EXPECT_FALSE(vx::CopyFileData(dir_ + "src", fifo));
  EXPECT_FALSE(vx::WriteFileBytes(fifo, "x", 1));
  // Four characters serve as the one 32-bit pixel of a 1 x 1 picture.
  EXPECT_FALSE(vx::SaveBitmap32(fifo, "pixl", 1, 1));
  const std::string& device = special.Paths()[1];
  EXPECT_TRUE(vx::WriteFileBytes(device, "x", 1));
  struct stat st {};
  // lstat looks at the name itself. With stat, a link that was still in place would report on the
  // device behind it.
  ASSERT_EQ(::lstat(device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadAll(device), "x");
}

// A screenshot at a name that is a link to another file replaces the link, and one that cannot
// be written whole (a full disk: a file-size limit, its signal ignored) leaves the old picture.
TEST_F(UtilityFiles, SaveBitmap32ReplacesTheNameWholeAndNeverWritesThroughALink) {
  const std::uint32_t pixels[64] = {};
  Write(dir_ + "report.txt", "a report");
  ASSERT_EQ(::symlink((dir_ + "report.txt").c_str(), (dir_ + "shot.bmp").c_str()), 0);
  EXPECT_TRUE(vx::SaveBitmap32(dir_ + "shot.bmp", pixels, 8, 8));
  EXPECT_EQ(ReadAll(dir_ + "report.txt"), "a report");
  // 54 bytes of headers and 8 x 8 pixels of 4 bytes.
  EXPECT_EQ(ReadAll(dir_ + "shot.bmp").size(), 54u + 256u);

  Write(dir_ + "old.bmp", "the old picture");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With the signal ignored, a write beyond the limit fails with EFBIG instead of ending the
  // process.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // The picture needs 310 bytes, so the write fails partway. Only the soft limit is lowered,
  // because an ordinary process could not raise the hard one again.
  limited.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  // Results are only stored here and checked after the limit and handler are restored, so that
  // gtest does not report a failure while its own output files are limited.
  const bool written = vx::SaveBitmap32(dir_ + "old.bmp", pixels, 8, 8);
  const int error = vx::WriteBitmap32File(dir_ + "old.bmp", pixels, 8, 8);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(ReadAll(dir_ + "old.bmp"), "the old picture");
  EXPECT_FALSE(Exists(dir_ + "old.bmp.lock"));
}

TEST_F(UtilityFiles, SaveBitmap32WritesABottomUpBmp) {
  const std::uint32_t pixels[6] = {0x00FF0000, 0x0000FF00, 0x000000FF,
                                   0x00FFFFFF, 0x00000000, 0x00123456};
  ASSERT_TRUE(vx::SaveBitmap32(dir_ + "shot.bmp", pixels, 2, 3));
  const std::string file = ReadAll(dir_ + "shot.bmp");
  ASSERT_EQ(file.size(), 54u + 24u);
  // Copies the bytes out because fields such as the one at offset 2 are not aligned for a direct
  // read. The values match the file's little-endian order only on a little-endian machine.
  auto u32 = [&](int at) {
    std::uint32_t v;
    std::memcpy(&v, file.data() + at, 4);
    return v;
  };
  auto u16 = [&](int at) {
    std::uint16_t v;
    std::memcpy(&v, file.data() + at, 2);
    return v;
  };
  EXPECT_EQ(file.substr(0, 2), "BM");
  // The whole file: 54 bytes of headers and 2 x 3 x 4 = 24 bytes of pixels.
  EXPECT_EQ(u32(2), 78u);
  EXPECT_EQ(u32(6), 0u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 2u);
  // A positive height means the rows run from the bottom up, so the first row in memory is the
  // lowest on the screen. The pixels are therefore expected in memory order, without flipping.
  EXPECT_EQ(u32(22), 3u);
  EXPECT_EQ(u16(26), 1);
  EXPECT_EQ(u16(28), 32);
  for (int at = 30; at < 54; at += 4) EXPECT_EQ(u32(at), 0u) << at;
  EXPECT_EQ(std::memcmp(file.data() + 54, pixels, 24), 0);

  EXPECT_FALSE(vx::SaveBitmap32(dir_ + "no/such/x.bmp", pixels, 2, 3));
  // 65536 x 65536 pixels of 4 bytes are 2^34 bytes, more than the 32-bit size field can hold, and
  // the pixel count alone wraps to 0 in 32 bits. The array has six pixels, so the refusal must
  // come before any are read.
  EXPECT_FALSE(vx::SaveBitmap32(dir_ + "huge.bmp", pixels, 65536, 65536));
  EXPECT_FALSE(Exists(dir_ + "huge.bmp"));
}

TEST_F(UtilityFiles, DiskFreeBytes) {
  EXPECT_GT(vx::GetDiskFreeBytes(dir_), 0);
  // -1 marks a failed query and stays distinct from 0, which a full disk could give.
  EXPECT_EQ(vx::GetDiskFreeBytes(dir_ + "missing/"), -1);
  EXPECT_EQ(vx::GetDiskFreeBytes(""), -1);
}

TEST(UtilityResources, TextsComeFromTheResources) {
  const char* built = vx::LoadBuildTimeText();
  // "yyyy.mm.dd hh:mm:ss"
  ASSERT_EQ(std::strlen(built), 19u) << built;
  EXPECT_EQ(built[4], '.');
  EXPECT_EQ(built[10], ' ');
  // Both sides are const char pointers, so this compares addresses, not texts.
  EXPECT_EQ(vx::LoadBuildTimeText(), built);  // the same static buffer

  std::string terms;
  vx::LoadAgreementText(terms);
  EXPECT_NE(terms.find("不能用于临床诊断"), std::string::npos);
}

TEST(UtilitySystem, Queries) {
  EXPECT_EQ(vx::GetOsVersionCode(), 17);
  EXPECT_EQ(vx::IsDotNet4Installed(), 0);
  // Starts with a value so that a failed query is seen to clear it. A machine without a network
  // takes the else branch and still passes.
  std::string ip = "stale";
  if (vx::ReadLocalIpAddress(ip)) {
    EXPECT_NE(ip.find('.'), std::string::npos);
    EXPECT_NE(ip, "127.0.0.1");
  } else {
    EXPECT_EQ(ip, "");
  }
}

TEST(UtilitySystem, OsVersionTable) {
  using F = vx::OsVersionFacts;
  // Version numbers alone do not settle the code. For 4.0 the third value decides between 0, 1 and
  // -1, and for 5.2 the flags pick 6, 7 or 8. Unlisted versions such as 6.4 and 11.0 give -1, not
  // the nearest known code.
  struct Case {
    F facts;
    int code;
  } cases[] = {
      {{4, 0, 2, true, false, false}, 0},  {{4, 0, 1, true, false, false}, 1},
      {{4, 0, 0, true, false, false}, -1}, {{4, 10, 1, true, false, false}, 2},
      {{4, 90, 1, true, false, false}, 3}, {{5, 0, 2, true, false, false}, 4},
      {{5, 1, 2, true, false, false}, 5},  {{5, 2, 2, true, true, false}, 6},
      {{5, 2, 2, false, true, false}, 7},  {{5, 2, 2, false, false, true}, 8},
      {{6, 0, 2, true, false, false}, 9},  {{6, 0, 2, false, false, false}, 10},
      {{6, 1, 2, true, false, false}, 11}, {{6, 1, 2, false, false, false}, 12},
      {{6, 2, 2, true, false, false}, 13}, {{6, 3, 2, false, false, false}, 16},
      {{10, 0, 2, true, true, false}, 17}, {{10, 0, 2, false, true, false}, 18},
      {{6, 4, 2, true, false, false}, -1}, {{11, 0, 2, true, false, false}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vx::OsVersionCodeFor(c.facts), c.code) << c.facts.major << "." << c.facts.minor;
}

TEST_F(UtilityFiles, ZoomOutToolGetsTheBmpPathAsOneArgument) {
  const std::string tool = vx::GetExeFolder() + "daZoduDed";
  ::unlink(tool.c_str());  // left over from an interrupted run
  EXPECT_FALSE(vx::IsZoomOutToolPresent());
  vx::StartZoomOutTool(dir_ + "never.bmp");  // missing: nothing happens

  const std::string record = dir_ + "args.txt";
  // The script records the argument count and the first argument. It writes to a .part file and
  // then renames it, so the wait below never finds a record that is only half written.
  Write(tool, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + record + ".part\" && mv \"" +
                  record + ".part\" \"" + record + "\"\n");
  ::chmod(tool.c_str(), 0755);
  EXPECT_TRUE(vx::IsZoomOutToolPresent());
  const std::string bmp = dir_ + "截图 1.bmp";
  vx::StartZoomOutTool(bmp);
  // Polls because the tool runs as a separate process and may finish after the call returns. It
  // gives up after 500 waits of 10 ms, about 5 seconds, and the comparison then fails.
  for (int i = 0; i < 500 && !Exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::unlink(tool.c_str());
  // The space in the name would make the count 2 if the path were split by a shell.
  EXPECT_EQ(ReadAll(record), "1\n" + bmp + "\n");
}

}  // namespace

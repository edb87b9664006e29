// The folder of a running copy: two copies sharing a temporary folder never name the same working
// file, one copy's files are never emptied by another, and whether a copy still runs is told by
// its lock, not by its process number.
#include "workbench/series/own_temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "shared/notices.h"
#include "tests/support/another_user.h"
#include "tests/support/workbench_scratch.h"
#include "workbench/series/batch_handoff.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string Name(const std::string& folder) {
  return fs::path(folder).parent_path().filename().string();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class OwnTempFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    dir_.UseTempFolder();
  }

  // Opens the temporary folder for TakeLockOfEndedCopy.
  platform::UniqueFd Parent() const {
    return platform::UniqueFd(::open(Settings().TempSavePath.c_str(), O_RDONLY | O_DIRECTORY));
  }

  test::WorkbenchScratch dir_{"vx_own_temp_"};
};

TEST_F(OwnTempFolderTest, TwoClaimsGetTwoFoldersOfTheirOwn) {
  const CopyFolder a = CopyFolder::Claim(Settings().TempSavePath);
  const CopyFolder b = CopyFolder::Claim(Settings().TempSavePath);
  ASSERT_FALSE(a.Path().empty());
  ASSERT_FALSE(b.Path().empty());
  EXPECT_NE(a.Path(), b.Path());
  for (const CopyFolder* c : {&a, &b}) {
    EXPECT_EQ(fs::path(c->Path()).parent_path().parent_path().string() + "/",
              Settings().TempSavePath);
    EXPECT_TRUE(IsCopyFolderName(Name(c->Path()))) << c->Path();
    EXPECT_TRUE(fs::is_directory(c->Path()));
    EXPECT_TRUE(c->StillThere());
  }
  // This copy's folder is one of its own too, and stays the same while it is there.
  const std::string own = OwnTempFolder();
  EXPECT_NE(own, a.Path());
  EXPECT_EQ(OwnTempFolder(), own);
  fs::remove_all(own);
  EXPECT_NE(OwnTempFolder(), own) << "a removed folder is claimed anew";
  EXPECT_TRUE(fs::is_directory(OwnTempFolder()));
}

// Another user who may rename entries in a folder on the way (a folder everyone may write without
// the sticky bit, or one of theirs) could swap the copy's folder for one of theirs: such a
// temporary folder is refused, naming the folder that fails, and nothing is made in it.
TEST_F(OwnTempFolderTest, AFolderOthersMayRenameEntriesInIsRefusedNamingIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can act as two chosen users";
  const uid_t a = test::kGroupMemberA, b = test::kGroupMemberB;
  const std::string base = dir_.Path() + "shared";
  struct Case {
    const char* what;
    std::function<int()> make;  // run as B, makes <base>/... as the case needs
    std::string temp;           // A's temporary folder
    std::string unsafe;         // the folder named, empty when accepted
  } cases[] = {
      {"everyone may write it, not sticky", [&] { return chmod(base.c_str(), 0777); }, base + "/",
       base},
      {"everyone may write it, sticky", [&] { return chmod(base.c_str(), 01777); }, base + "/", ""},
      {"the folder above it everyone may write",
       [&] {
         return chmod(base.c_str(), 0777) == 0 && mkdir((base + "/a").c_str(), 0755) == 0 &&
                        chown((base + "/a").c_str(), a, test::kSharedGroup) == 0
                    ? 0
                    : 1;
       },
       base + "/a/", base},
      {"a fixed name another user made first, sticky",
       [&] {
         return chmod(base.c_str(), 01777) == 0 &&
                        mkdir((base + "/vxTempData").c_str(), 01777) == 0 &&
                        chown((base + "/vxTempData").c_str(), b, test::kSharedGroup) == 0
                    ? 0
                    : 1;
       },
       base + "/vxTempData/", base + "/vxTempData"},
  };
  ::chmod(dir_.Path().c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base);
    ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(c.make(), 0);
    std::string problem;
    const int code = test::RunAsGroupMember(
        a, 022,
        [&] {
          const CopyFolder claimed = CopyFolder::Claim(c.temp);
          if (c.unsafe.empty()) return claimed.Path().empty() ? 10 : 0;
          if (!claimed.Path().empty()) return 11;
          if (claimed.UnsafeFolder() != c.unsafe) return 12;
          // Nor does this copy write into it: its folder is none there.
          Settings().TempSavePath = c.temp;
          const std::string own = OwnTempFolder();
          if (own.rfind(c.temp, 0) == 0) return 13;
          if (LastTempFolderError().unsafe != c.unsafe) return 14;
          return 0;
        },
        &problem);
    EXPECT_EQ(code, 0) << problem;
    if (!c.unsafe.empty()) {
      std::error_code ec;
      for (const auto& entry : fs::recursive_directory_iterator(c.temp, ec))
        ADD_FAILURE() << "made in a refused folder: " << entry.path();
    }
  }
}

// A folder renamed away and replaced by another of the same name is not the copy's any more:
// the next use claims a fresh one instead of writing into the replacement.
TEST_F(OwnTempFolderTest, AFolderReplacedUnderItsNameIsClaimedAnew) {
  const std::string own = OwnTempFolder();
  ASSERT_FALSE(own.empty());
  const std::string name = own.substr(0, own.size() - 1);
  ASSERT_EQ(::rename(name.c_str(), (name + ".away").c_str()), 0);
  ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
  const std::string next = OwnTempFolder();
  EXPECT_NE(next, own);
  EXPECT_TRUE(fs::is_empty(name)) << "nothing of the copy goes into the replacement";
}

TEST_F(OwnTempFolderTest, NamesOfCopyFolders) {
  const struct {
    const char* name;
    bool copy;
  } cases[] = {
      {"run-1234-0123456789abcdef", true},
      {"run-1-ffffffffffffffff", true},
      {"run-1234-0123456789abcde", false},
      {"run-1234-0123456789ABCDEF", false},
      {"run--0123456789abcdef", false},
      {"run-12a-0123456789abcdef", false},
      {"0.vol", false},
      {"vq3", false},
      {"run-1234-0123456789abcdef0", false},
      {"xrun-1-0123456789abcdef", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCopyFolderName(c.name), c.copy) << c.name;
}

// A running copy's folder is never given to a clean-up; an ended copy's is, with its lock.
TEST_F(OwnTempFolderTest, OnlyTheFoldersOfEndedCopiesAreGivenUp) {
  CopyFolder running = CopyFolder::Claim(Settings().TempSavePath);
  std::string ended;
  {
    const CopyFolder gone = CopyFolder::Claim(Settings().TempSavePath);
    ended = Name(gone.Path());
  }
  // A process that has ended, for a folder whose lock was never made.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string endedUnlocked = "run-" + std::to_string(child) + "-00000000000000aa";
  const std::string runningUnlocked = "run-" + std::to_string(::getpid()) + "-00000000000000bb";
  fs::create_directory(Settings().TempSavePath + endedUnlocked);
  fs::create_directory(Settings().TempSavePath + runningUnlocked);
  fs::create_directory(Settings().TempSavePath + "elsewhere");
  fs::create_directory_symlink(Settings().TempSavePath + "elsewhere",
                               Settings().TempSavePath + "run-1-00000000000000cc");

  const platform::UniqueFd parent = Parent();
  ASSERT_TRUE(parent);
  const struct {
    std::string name;
    bool givenUp;
  } cases[] = {
      {Name(running.Path()), false}, {ended, true},        {endedUnlocked, true},
      {runningUnlocked, false},      {"elsewhere", false}, {"run-1-00000000000000cc", false},
  };
  for (const auto& c : cases) {
    const platform::UniqueFd lock = TakeLockOfEndedCopy(parent.Get(), c.name);
    EXPECT_EQ(static_cast<bool>(lock), c.givenUp) << c.name;
  }
  // While a clean-up holds an ended copy's lock, nobody can take the folder up.
  const platform::UniqueFd held = TakeLockOfEndedCopy(parent.Get(), ended);
  ASSERT_TRUE(held);
  const platform::UniqueFd again(
      ::open((Settings().TempSavePath + ended + "/lock").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(again);
  EXPECT_NE(::flock(again.Get(), LOCK_EX | LOCK_NB), 0);
}

// Two copies of the workbench, each with its first series (id 0) in the same temporary folder:
// a child process stands for the other copy, whose simple viewer has started filling its volume.
// This copy's series then gets files of its own, and the other copy's volume keeps its bytes.
TEST_F(OwnTempFolderTest, TwoCopiesNameTheirFirstSeriesFilesApart) {
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    FileEntity s(0);
    s.PrepareTempFiles();
    std::FILE* volume = std::fopen(s.volumePath.c_str(), "wb");
    std::fputs("frames of the other copy", volume);
    std::fclose(volume);
    const std::string said = s.volumePath + "\n" + s.descriptionPath + "\n" + s.positionPath + "\n";
    (void)!::write(toParent[1], said.data(), said.size());
    ::close(toParent[1]);
    char done = 0;
    (void)!::read(toChild[0], &done, 1);  // runs until this copy has made its files
    ::_exit(0);
  }
  ::close(toParent[1]);
  ::close(toChild[0]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(toParent[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  ::close(toParent[0]);
  std::vector<std::string> others;
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);) others.push_back(line);
  ASSERT_EQ(others.size(), 3u);

  FileEntity s(0);
  s.PrepareTempFiles();
  (void)!::write(toChild[1], "x", 1);
  ::close(toChild[1]);
  ASSERT_EQ(::waitpid(other, nullptr, 0), other);

  const std::vector<std::string> mine = {s.volumePath, s.descriptionPath, s.positionPath};
  for (std::size_t i = 0; i < mine.size(); ++i) {
    EXPECT_NE(mine[i], others[i]);
    EXPECT_NE(fs::path(mine[i]).parent_path(), fs::path(others[i]).parent_path());
  }
  EXPECT_EQ(ReadAll(others[0]), "frames of the other copy");
  EXPECT_EQ(fs::file_size(s.volumePath), 0u);
}

}  // namespace
}  // namespace vx

// The users of a copy's working folder: an entry each while they run, the folder kept while one
// runs and removed by the last one to leave once its copy has ended and asked for it.
#include "shared/folder_users.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

int OpenFolder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

class FolderUsersTest : public ::testing::Test {
 protected:
  FolderUsersTest() : dir_("vx_folder_users_") {
    copy_ = dir_.Path() + "run-1-0123456789abcdef/";
    fs::create_directories(copy_ + "merge");
    std::ofstream(copy_ + "lock");
    std::ofstream(copy_ + "0.vol") << "volume";
    std::ofstream(copy_ + "merge/1.vol") << "volume";
    fs::create_symlink(dir_.Path() + "outside", copy_ + "link");
    std::ofstream(dir_.Path() + "outside") << "not the copy's";
  }
  // Holds the copy's lock as its running copy does; -1 when it could not.
  int HoldCopyLock() {
    const int fd = ::open((copy_ + "lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  vx::test::TempDir dir_;
  std::string copy_;
};

TEST_F(FolderUsersTest, OnlyACopysFolderTakesUsers) {
  fs::create_directories(dir_.Path() + "plain/");
  EXPECT_TRUE(FolderUse::Enter(dir_.Path() + "plain/").Name().empty());
  fs::create_directories(dir_.Path() + "run-2-0123456789abcdef/");  // no lock: no copy's folder
  EXPECT_TRUE(FolderUse::Enter(dir_.Path() + "run-2-0123456789abcdef/").Name().empty());
  FolderUse use = FolderUse::Enter(copy_.substr(0, copy_.size() - 1));
  ASSERT_FALSE(use.Name().empty());
  EXPECT_EQ(use.Folder(), copy_);
  EXPECT_TRUE(fs::exists(copy_ + use.Name()));
}

TEST_F(FolderUsersTest, AUserThatRunsKeepsTheFolderAndAnEndedOneDoesNot) {
  const int folder = OpenFolder(copy_);
  ASSERT_GE(folder, 0);
  EXPECT_FALSE(FolderHasUsers(folder));
  {
    FolderUse use = FolderUse::Enter(copy_);
    ASSERT_FALSE(use.Name().empty());
    EXPECT_TRUE(FolderHasUsers(folder));
  }
  EXPECT_FALSE(FolderHasUsers(folder));
  // A user that ended without leaving (its process gone, its lock with it): its entry goes.
  const pid_t child = ::fork();
  if (child == 0) {
    FolderUse use = FolderUse::Enter(copy_);
    ::_exit(use.Name().empty() ? 1 : 0);  // no destructors: the entry stays behind
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  int entries = 0;
  for (const auto& e : fs::directory_iterator(copy_))
    entries += e.path().filename().string().rfind("user-", 0) == 0;
  EXPECT_EQ(entries, 1);
  EXPECT_FALSE(FolderHasUsers(folder));
  entries = 0;
  for (const auto& e : fs::directory_iterator(copy_))
    entries += e.path().filename().string().rfind("user-", 0) == 0;
  EXPECT_EQ(entries, 0);
  ::close(folder);
}

TEST_F(FolderUsersTest, TheLastUserRemovesAMarkedFolderOnceItsCopyEnded) {
  const struct {
    bool marked;
    bool copyRuns;
    bool otherUser;
    bool removed;
  } cases[] = {{false, false, false, false},
               {true, true, false, false},
               {true, false, true, false},
               {true, false, false, true}};
  for (const auto& c : cases) {
    fs::remove(copy_ + kRemoveWhenUnused);
    FolderUse use = FolderUse::Enter(copy_);
    ASSERT_FALSE(use.Name().empty());
    FolderUse other;
    if (c.otherUser) other = FolderUse::Enter(copy_);
    if (c.marked) {
      const int folder = OpenFolder(copy_);
      ASSERT_TRUE(MarkRemoveWhenUnused(folder));
      ::close(folder);
    }
    const int lock = c.copyRuns ? HoldCopyLock() : -1;
    if (c.copyRuns) {
      ASSERT_GE(lock, 0);
    }
    EXPECT_EQ(use.LeaveLast(), c.removed);
    EXPECT_EQ(fs::exists(copy_), !c.removed);
    if (lock >= 0) ::close(lock);
    if (c.removed) break;
    EXPECT_TRUE(fs::exists(copy_ + "0.vol"));
  }
  // What a link in the folder named is still there.
  EXPECT_TRUE(fs::exists(dir_.Path() + "outside"));
}

}  // namespace
}  // namespace vx

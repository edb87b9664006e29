// Folders made inside a folder a group shares: every member may use what one member made there,
// whatever that member's umask; elsewhere the umask alone decides. The expected modes are the
// rule written out (git's shared repositories: the group gets what the owner gets, rwx for a
// folder, and setgid where the parent has it), not asked of the code.
#include "platform/shared_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/files.h"
#include "tests/support/another_user.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vx::test::kGroupMemberA;
using vx::test::kGroupMemberB;
using vx::test::kSharedGroup;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct ModeCase {
  const char* name;
  mode_t parent;
  mode_t umask;
  mode_t expected;
};

class SharedFolderModeTest : public ::testing::TestWithParam<ModeCase> {};

// Made by the folder's owner, whose group is the folder's: only the parent's mode and the umask
// decide.
TEST_P(SharedFolderModeTest, AFolderTakesWhatItsParentGrantsTheGroup) {
  const ModeCase& c = GetParam();
  vx::test::TempDir dir("vx_shared_folder_");
  ASSERT_TRUE(dir.Ok());
  const std::string parent = dir / "parent";
  ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(parent.c_str(), c.parent), 0);
  const mode_t before = ::umask(c.umask);
  platform::UniqueFd fd(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const int made = platform::MakeSharedFolderAt(fd.Get(), "made");
  const int nested = platform::MakeSharedFolders(parent + "/a/b/");
  ::umask(before);
  ASSERT_EQ(made, 0) << std::strerror(made);
  ASSERT_EQ(nested, 0) << std::strerror(nested);
  EXPECT_EQ(ModeOf(parent + "/made"), c.expected) << std::oct << ModeOf(parent + "/made");
  // Each part made is judged by the part above it, which was made by the same rule.
  EXPECT_EQ(ModeOf(parent + "/a/b"), c.expected) << std::oct << ModeOf(parent + "/a/b");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedFolderModeTest,
    ::testing::Values(ModeCase{"PrivateParentUmask022", 0755, 022, 0755},
                      ModeCase{"PrivateParentUmask002", 0755, 002, 0775},
                      ModeCase{"PrivateParentUmask077", 0700, 077, 0700},
                      ModeCase{"GroupParentUmask022", 0775, 022, 0775},
                      ModeCase{"GroupParentUmask077", 0770, 077, 0770},
                      ModeCase{"SetgidGroupParentUmask022", 02775, 022, 02775},
                      ModeCase{"SetgidGroupParentUmask027", 02770, 027, 02770},
                      // Readable by the group, not writable: nothing is shared.
                      ModeCase{"GroupReadsOnlyUmask022", 02755, 022, 02755},
                      // A sticky folder (/tmp) shares its room, never its entries.
                      ModeCase{"StickyParentUmask022", 01777, 022, 0755},
                      ModeCase{"StickyParentUmask077", 01777, 077, 0700}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(SharedFolderTest, WhatIsAlreadyThereIsLeftAsItIs) {
  vx::test::TempDir dir("vx_shared_folder_");
  ASSERT_TRUE(dir.Ok());
  ASSERT_EQ(::chmod(dir.Path().c_str(), 02775), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((dir / "folder").c_str(), 0700), 0);
  std::ofstream(dir / "file") << "a file";
  platform::UniqueFd fd(::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(platform::MakeSharedFolderAt(fd.Get(), "folder"), EEXIST);
  EXPECT_EQ(ModeOf(dir / "folder"), 0700u);
  EXPECT_EQ(platform::MakeSharedFolderAt(fd.Get(), "file"), EEXIST);
  EXPECT_EQ(platform::MakeSharedFolders(dir / "folder/"), 0);
  EXPECT_EQ(ModeOf(dir / "folder"), 0700u);
  EXPECT_EQ(platform::MakeSharedFolders(dir / "file/below"), ENOTDIR);
  EXPECT_TRUE(fs::is_regular_file(dir / "file"));
  EXPECT_EQ(platform::MakeSharedFolderAt(fd.Get(), "a/b"), EINVAL);
  EXPECT_EQ(platform::MakeSharedFolderAt(fd.Get(), ""), EINVAL);
  // The path is the user's: a link along it leads where the user meant.
  fs::create_directory_symlink(dir / "folder", dir / "link");
  EXPECT_EQ(platform::MakeSharedFolders(dir / "link/inside"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "folder/inside"));
}

// Two users of one group and a folder the group shares (root:group, 2775), as an administrator
// sets one up. Each child's exit code says what it found; 3: it could not become the user.
class SharedFolderUsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    std::string problem;
    if (vx::test::RunAsGroupMember(
            kGroupMemberA, 022, [] { return 0; }, &problem) != 0)
      GTEST_SKIP() << "no two users of one group here: " << problem;
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(shared_.c_str(), 0700), 0);
    ASSERT_EQ(::chown(shared_.c_str(), 0, kSharedGroup), 0);
    ASSERT_EQ(::chmod(shared_.c_str(), 02775), 0);
  }
  int As(uid_t uid, mode_t mask, const std::function<int()>& act) {
    std::string problem;
    const int code = vx::test::RunAsGroupMember(uid, mask, act, &problem);
    EXPECT_GE(code, 0) << problem;
    return code;
  }

  vx::test::TempDir dir_{"vx_shared_folder_users_"};
  const std::string shared_ = dir_ / "shared";
};

// A makes a day's folder under umask 022; B, of the same group, makes its own folder in it,
// writes there, and may rename and remove A's folders as A may.
TEST_F(SharedFolderUsersTest, WhatOneMemberMakesEveryMemberMayUse) {
  const std::string day = shared_ + "/2026.12.17";
  ASSERT_EQ(As(kGroupMemberA, 022,
               [&] {
                 if (platform::MakeSharedFolders(day + "/study/series") != 0) return 1;
                 return 0;
               }),
            0);
  struct stat st {};
  ASSERT_EQ(::stat(day.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kGroupMemberA);
  EXPECT_EQ(st.st_gid, kSharedGroup);
  EXPECT_EQ(st.st_mode & 07777, 02775u) << std::oct << st.st_mode;
  EXPECT_EQ(ModeOf(day + "/study/series"), 02775u);
  EXPECT_EQ(As(kGroupMemberB, 022,
               [&] {
                 if (platform::MakeSharedFolders(day + "/other") != 0) return 1;
                 const std::string file = day + "/other/archive.zip";
                 platform::UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
                 if (!out) return 2;
                 if (::rename((day + "/study").c_str(), (day + "/.study-previous").c_str()) != 0)
                   return 4;
                 if (::rmdir((day + "/.study-previous/series").c_str()) != 0) return 5;
                 if (::rmdir((day + "/.study-previous").c_str()) != 0) return 6;
                 return 0;
               }),
            0)
      << "1: B could not make a folder in A's, 2: nor write there, 4-6: nor replace A's folder";
}

// A maker not of the folder's group, in a folder everyone may write (not sticky): the folder cannot
// be handed to the group, so it stays the maker's, with the umask's mode alone.
TEST_F(SharedFolderUsersTest, AMakerOutsideTheGroupKeepsTheUmasksMode) {
  ASSERT_EQ(::chmod(shared_.c_str(), 0777), 0);
  std::string problem;
  const pid_t child = vx::test::ForkAsGroupMember(
      kGroupMemberA, kSharedGroup + 1, 022,
      [&] { return platform::MakeSharedFolders(shared_ + "/mine") == 0 ? 0 : 1; }, &problem);
  ASSERT_GT(child, 0) << problem;
  ASSERT_EQ(vx::test::WaitForChild(child, std::chrono::seconds(60)), 0);
  struct stat st {};
  ASSERT_EQ(::stat((shared_ + "/mine").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kSharedGroup + 1);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << std::oct << st.st_mode;
}

}  // namespace

#include "platform/settings_file.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "tests/support/another_user.h"
#include "tests/support/passwd_entries.h"
#include "tests/support/temp_dir.h"

namespace {

using vx::test::kGroupMemberA;
using vx::test::kGroupMemberB;
using vx::test::kSharedGroup;
using vx::test::TempDir;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A program folder and a configuration home of the test's own, XDG_CONFIG_HOME pointing there.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    program_ = dir_.Path() + "program/";
    config_ = dir_.Path() + "config";
    // A single user's install, which no one else may enter (root's 0755 folder is shared).
    ASSERT_EQ(::mkdir(program_.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(program_.c_str(), 0700), 0);  // whatever the umask
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old) oldConfig_ = old;
    hadConfig_ = old != nullptr;
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    if (hadConfig_)
      ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  std::string UserFile() const { return config_ + "/vxsuite/Voxamo配置.ini"; }

  TempDir dir_;
  std::string program_, config_, oldConfig_;
  bool hadConfig_ = false;
};

TEST_F(SettingsFileTest, TheUsersConfigurationFolderFollowsXdg) {
  EXPECT_EQ(platform::UserConfigFolder(), config_ + "/vxsuite/");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // ignored, as XDG says
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(platform::UserConfigFolder(),
            std::string(home) + (std::string(home).ends_with("/") ? "" : "/") + ".config/vxsuite/");
}

// A configuration folder another user made first is never written into: without a home there
// is no fixed name in /tmp to take first, and a folder of another user's at the name a setting
// would go to is refused.
TEST(UserConfigFolder, AFolderAnotherUserMadeFirstIsNeverWrittenInto) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users and to mount a /tmp";
  const pid_t child = ::fork();
  if (child == 0) {
    // A /tmp of the test's own, where the names every user's /tmp offers are free.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
      ::_exit(77);
    // A system-wide install's program folder: each user's settings go to their own folder.
    const std::string program = "/tmp/program/";
    if (::mkdir(program.c_str(), 0755) != 0 || ::chmod(program.c_str(), 0755) != 0) ::_exit(20);
    if (::mkdir("/tmp/shared", 01777) != 0 || ::chmod("/tmp/shared", 01777) != 0) ::_exit(20);
    std::string problem;
    // The other user comes first and makes the folders, open to everyone.
    const int made = vx::test::RunAsGroupMember(
        kGroupMemberB, 0,
        [] {
          for (const char* f : {"/tmp/.config", "/tmp/.config/vxsuite", "/tmp/shared/vxsuite"})
            if (::mkdir(f, 0777) != 0 || ::chmod(f, 0777) != 0) return 1;
          return 0;
        },
        &problem);
    if (made != 0) ::_exit(21);
    const int saved = vx::test::RunAsGroupMember(
        kGroupMemberA, 022,
        [&] {
          // No home: the user's settings go to a folder of the user's own.
          ::unsetenv("HOME");
          ::unsetenv("XDG_CONFIG_HOME");
          platform::SettingsFile file(program, "Voxamo配置.ini");
          if (!file.Layered()) return 10;
          if (!file.WriteString("Voxamo", "TempSavePath", "/a/")) return 11;
          const std::string folder = file.Path().substr(0, file.Path().rfind('/'));
          struct stat st {};
          if (::stat(folder.c_str(), &st) != 0 || st.st_uid != kGroupMemberA) return 12;
          if (file.GetString("Voxamo", "TempSavePath", "") != "/a/") return 13;
          // A configuration home where the other user made the suite's folder: refused.
          ::setenv("XDG_CONFIG_HOME", "/tmp/shared", 1);
          platform::SettingsFile there(program, "Voxamo配置.ini");
          if (there.WriteString("Voxamo", "TempSavePath", "/a/")) return 14;
          return 0;
        },
        &problem);
    if (saved != 0) ::_exit(saved == 3 ? 22 : saved);
    for (const char* f : {"/tmp/.config/vxsuite", "/tmp/shared/vxsuite"})
      if (!std::filesystem::is_empty(f)) ::_exit(15);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  const int status = vx::test::WaitForChild(child, std::chrono::seconds(60));
  if (status == 77) GTEST_SKIP() << "cannot mount a /tmp of the test's own here";
  EXPECT_EQ(status, 0) << "10 not layered, 11 not saved, 12 saved into another user's folder, "
                          "13 not read back, 14 saved into another user's folder, 15 a file "
                          "left in another user's folder, 2x setting up";
}

// Who may write the program folder decides where this user's settings go; for root, also who
// may enter it: root's folder that others may enter is a system-wide install root shares.
TEST_F(SettingsFileTest, AFolderOfTheUsersOwnKeepsItsFileAndASharedOneIsReadUnderTheUsers) {
  struct Case {
    const char* what;
    mode_t mode;
    bool otherOwner;  // owned by kGroupMemberA (root only)
    bool otherGroup;  // its group kSharedGroup (root only)
    bool layered;
    bool layeredForRoot;  // where the folder is root's own
  } const kCases[] = {
      {"the user's own, 0755", 0755, false, false, false, true},
      {"the user's own, 0700", 0700, false, false, false, false},
      {"the user's own, 0711 (others may pass through)", 0711, false, false, false, true},
      {"the user's own, 0704 (others may list it)", 0704, false, false, false, true},
      {"the user's own, 0750 (its own private group)", 0750, false, false, false, false},
      {"the user's own, writable by everyone", 0757, false, false, true, true},
      {"the user's own, a group's to write", 02775, false, true, true, true},
      {"the user's own, a group's to read only", 02755, false, true, false, true},
      {"the user's own, a group's to enter only", 02750, false, true, false, true},
      {"another owner's, 0755 (a system-wide install)", 0755, true, false, true, true},
      {"another owner's, 0700", 0700, true, false, true, true},
      {"another owner's, a group's to write", 02775, true, true, true, true},
  };
  const bool root = ::geteuid() == 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if ((c.otherOwner || c.otherGroup) && !root) continue;
    const uid_t owner = c.otherOwner ? kGroupMemberA : ::geteuid();
    const gid_t group = c.otherGroup ? kSharedGroup : ::getegid();
    ASSERT_EQ(::chown(program_.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(program_.c_str(), c.mode), 0);
    const bool layered = root && !c.otherOwner ? c.layeredForRoot : c.layered;
    const platform::SettingsFile file(program_, "Voxamo配置.ini");
    EXPECT_EQ(platform::IsOwnProgramFolder(program_), !layered);
    EXPECT_EQ(file.Layered(), layered);
    EXPECT_EQ(file.SharedPath(), program_ + "Voxamo配置.ini");
    EXPECT_EQ(file.Path(), layered ? UserFile() : program_ + "Voxamo配置.ini");
  }
}

TEST_F(SettingsFileTest, TheUsersKeysAreReadOverTheSharedOnesAndWrittenIntoTheUsersFileAlone) {
  ASSERT_EQ(::chmod(program_.c_str(), 0757), 0);  // shared with everyone
  const std::string shared = program_ + "Voxamo配置.ini";
  const std::string sharedBytes =
      "[Voxamo]\r\nTempSavePath=/srv/scans/\r\nProductMode=3\r\n[DataInfo]\r\nVersion=12\r\n";
  Put(shared, sharedBytes);

  platform::SettingsFile file(program_, "Voxamo配置.ini");
  ASSERT_TRUE(file.Layered());
  EXPECT_TRUE(file.Exists());
  EXPECT_EQ(file.GetString("Voxamo", "TempSavePath", ""), "/srv/scans/");  // the default
  EXPECT_EQ(file.GetInt("Voxamo", "ProductMode", 0), 3);
  EXPECT_FALSE(std::filesystem::exists(UserFile())) << "a read made the user's file";

  // The user's choice, and a value only filled in where the file lacks it.
  ASSERT_TRUE(file.WriteString("Voxamo", "TempSavePath", "/home/a/temp/"));
  ASSERT_TRUE(file.WriteMany({{"Voxamo", "ProductMode", "7", true},
                              {"Voxamo", "DownloadPath", "/home/a/down/", true},
                              {"DataInfo", "LicenceNotShow", "1", false}}));
  EXPECT_EQ(Slurp(shared), sharedBytes) << "the shared file was written";
  EXPECT_EQ(Slurp(UserFile()),
            "[Voxamo]\nTempSavePath=/home/a/temp/\nDownloadPath=/home/a/down/\n"
            "[DataInfo]\nLicenceNotShow=1\n");
  struct stat st {};
  ASSERT_EQ(::stat((config_ + "/vxsuite").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(file.GetString("Voxamo", "TempSavePath", ""), "/home/a/temp/");
  EXPECT_EQ(file.GetInt("Voxamo", "ProductMode", 0), 3);
  EXPECT_EQ(file.GetInt("DataInfo", "LicenceNotShow", 0), 1);
  EXPECT_EQ(file.GetString("DataInfo", "Version", ""), "12");
  const platform::SettingsSnapshot snapshot(file);
  EXPECT_TRUE(snapshot.WasRead());
  EXPECT_EQ(snapshot.GetString("Voxamo", "TempSavePath", ""), "/home/a/temp/");
  EXPECT_EQ(snapshot.GetString("Voxamo", "DownloadPath", ""), "/home/a/down/");
  EXPECT_EQ(snapshot.GetInt("Voxamo", "ProductMode", 0), 3);
  EXPECT_TRUE(snapshot.HasKey("DataInfo", "Version"));
  EXPECT_FALSE(snapshot.HasKey("DataInfo", "Nothing"));

  // Taking a choice back shows the default again; the shared file stays as it was.
  ASSERT_TRUE(file.WriteString("Voxamo", "TempSavePath", std::nullopt));
  EXPECT_EQ(file.GetString("Voxamo", "TempSavePath", ""), "/srv/scans/");
  EXPECT_EQ(Slurp(shared), sharedBytes);
}

TEST_F(SettingsFileTest, InAFolderOfTheUsersOwnTheFileThereIsReadAndWrittenAsEver) {
  const std::string shared = program_ + "Voxamo配置.ini";
  Put(shared, "[Voxamo]\nProductMode=3\n");
  platform::SettingsFile file(program_, "Voxamo配置.ini");
  ASSERT_FALSE(file.Layered());
  ASSERT_TRUE(file.WriteMany(
      {{"Voxamo", "ProductMode", "7", true}, {"Voxamo", "TempSavePath", "/home/a/temp/", true}}));
  EXPECT_EQ(Slurp(shared), "[Voxamo]\nProductMode=3\nTempSavePath=/home/a/temp/\n");
  EXPECT_FALSE(std::filesystem::exists(config_)) << "the user's configuration folder was made";
  const platform::SettingsSnapshot snapshot(file);
  EXPECT_EQ(snapshot.GetString("Voxamo", "TempSavePath", ""), "/home/a/temp/");
}

TEST_F(SettingsFileTest, NothingToWriteMakesNoFileAndNoFolder) {
  ASSERT_EQ(::chmod(program_.c_str(), 0757), 0);
  Put(program_ + "Voxamo配置.ini", "[Voxamo]\nProductMode=3\n");
  platform::SettingsFile file(program_, "Voxamo配置.ini");
  ASSERT_TRUE(file.WriteMany({{"Voxamo", "ProductMode", "7", true}}));
  ASSERT_TRUE(file.WriteString("Voxamo", "Unset", std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(config_));
}

// A member of a group shares a program folder whose settings file another member made under
// their umask (0644): a write of what the file already says opens nothing for writing, so it is
// not refused.
TEST(ProfileUnchangedWrite, AFileTheUserMayNotWriteTakesAWriteThatChangesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two members of a group";
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string folder = dir.Path() + "program/";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), kGroupMemberA, kSharedGroup), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
  const std::string ini = folder + "Voxamo配置.ini";
  const std::string bytes = "[Voxamo]\nSaveScreenType=1\n";
  Put(ini, bytes);
  ASSERT_EQ(::chown(ini.c_str(), kGroupMemberA, kSharedGroup), 0);
  ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
  struct stat before {};
  ASSERT_EQ(::stat(ini.c_str(), &before), 0);

  std::string problem;
  const int code = vx::test::RunAsGroupMember(
      kGroupMemberB, 022,
      [&] {
        platform::Profile file(ini);
        if (!file.WriteString("Voxamo", "SaveScreenType", "1")) return 10;
        if (!file.WriteMany({{"Voxamo", "SaveScreenType", "1", false},
                             {"Voxamo", "SaveScreenType", "5", true}}))
          return 11;
        if (file.WriteString("Voxamo", "SaveScreenType", "2")) return 12;  // a change is refused
        return 0;
      },
      &problem);
  ASSERT_NE(code, -1) << problem;
  EXPECT_EQ(code, 0);
  struct stat after {};
  ASSERT_EQ(::stat(ini.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(Slurp(ini), bytes);
  std::size_t beside = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) beside += e.path() != ini;
  EXPECT_EQ(beside, 0u) << "something was left beside the file";
}

// A folder of the shared file that lies in the home of someone other than the running user (an
// older version's write of its user's folder) is not taken as a default; one the user can use in
// no one else's home is, and what the user chose, or a single user's own file says, stands.
TEST(SettingsFolders, ASharedFolderInAnotherUsersHomeIsNoDefault) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as users with homes of their own";
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string base = dir.Path();
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
  auto home = [&](uid_t uid) { return base + "home" + std::to_string(uid) + "/"; };
  for (const uid_t uid : {kGroupMemberA, kGroupMemberB}) {
    for (const std::string& folder : {home(uid), home(uid) + "data/"}) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      ASSERT_EQ(::chown(folder.c_str(), uid, kSharedGroup), 0);
    }
  }
  // A's folder whose name begins as A's home's does, open to all.
  const std::string lookalike = base + "home" + std::to_string(kGroupMemberA) + "x/";
  ASSERT_EQ(::mkdir(lookalike.c_str(), 0755), 0);
  ASSERT_EQ(::chown(lookalike.c_str(), kGroupMemberA, kSharedGroup), 0);
  ASSERT_EQ(::chmod(lookalike.c_str(), 0755), 0);
  std::filesystem::create_directories(base + "srv/scans");
  ASSERT_EQ(::symlink(home(kGroupMemberA).c_str(), (base + "linkA").c_str()), 0);
  const std::string report = base + "report/";
  ASSERT_EQ(::mkdir(report.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(report.c_str(), 0777), 0);

  struct Case {
    const char* what;
    std::string value;
    bool keptForB;     // read by kGroupMemberB
    bool keptForRoot;  // read by root, whose home is /root
  } const kCases[] = {
      {"A's home", home(kGroupMemberA) + "data/vxTempData/", false, false},
      {"A's home itself", home(kGroupMemberA), false, false},
      {"A's home through a link", base + "linkA/data/vxTempData/", false, false},
      {"A's home past a '..'", base + "srv/../home" + std::to_string(kGroupMemberA) + "/data/",
       false, false},
      {"root's home", "/root/.local/share/vxsuite/vxTempData/", false, true},
      {"a folder in no one's home", base + "srv/scans/", true, true},
      {"a folder not made yet in no one's home", base + "srv/new/", true, true},
      {"A's folder beside A's home", lookalike + "scans/", true, true},
      {"a relative value", "scans/", true, true},
      {"B's own home", home(kGroupMemberB) + "data/vxTempData/", true, false},
  };
  // A system-wide install (root's, 0755) whose file an older version filled.
  const std::string program = base + "program/";
  ASSERT_EQ(::mkdir(program.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  std::string sharedBytes = "[Voxamo]\n";
  for (std::size_t i = 0; i < std::size(kCases); ++i)
    sharedBytes += "Folder" + std::to_string(i) + "=" + kCases[i].value + "\n";
  Put(program + "Voxamo配置.ini", sharedBytes);
  // Root's single-user install (0700) with the same file.
  const std::string own = base + "own/";
  ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
  Put(own + "Voxamo配置.ini", sharedBytes);

  // Each reader writes what it read, one line a case, to report/<who>.
  auto readAll = [&](const std::string& who, const std::string& folder) {
    std::string lines;
    const platform::SettingsFile file(folder, "Voxamo配置.ini");
    const platform::SettingsSnapshot snapshot(file);
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      const std::string key = "Folder" + std::to_string(i);
      const std::string read = snapshot.GetFolder("Voxamo", key, "DEF");
      // Both readers follow the one rule.
      lines += (file.GetFolder("Voxamo", key, "DEF") == read ? read : "differs: " + read) + "\n";
    }
    std::ofstream(report + who, std::ios::binary) << lines;
    return 0;
  };
  const std::string homeB = home(kGroupMemberB);
  const int code = vx::test::RunWithPasswdEntries(
      {vx::test::PasswdLine(kGroupMemberA, home(kGroupMemberA)),
       vx::test::PasswdLine(kGroupMemberB, homeB)},
      base + "passwd", [&] {
        ::setenv("XDG_CONFIG_HOME", (base + "rootconfig").c_str(), 1);
        readAll("root", program);
        readAll("root-own", own);
        std::string problem;
        return vx::test::RunAsGroupMember(
            kGroupMemberB, 022,
            [&] {
              ::setenv("HOME", homeB.c_str(), 1);
              ::setenv("XDG_CONFIG_HOME", (homeB + "config").c_str(), 1);
              readAll("B", program);
              // B's own choice of a folder in A's home stands: B chose it.
              platform::SettingsFile file(program, "Voxamo配置.ini");
              if (!file.WriteString("Voxamo", "Folder0", kCases[0].value)) return 10;
              if (file.GetFolder("Voxamo", "Folder0", "DEF") != kCases[0].value) return 11;
              return 0;
            },
            &problem);
      });
  if (code == 77) GTEST_SKIP() << "cannot give the test's users a password entry here";
  ASSERT_EQ(code, 0) << "10 B's choice not saved, 11 B's choice not read back, 3 not B";

  auto lines = [&](const std::string& who) {
    std::vector<std::string> out;
    std::istringstream in(Slurp(report + who));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  const std::vector<std::string> byB = lines("B"), byRoot = lines("root"),
                                 byRootOwn = lines("root-own");
  ASSERT_EQ(byB.size(), std::size(kCases));
  ASSERT_EQ(byRoot.size(), std::size(kCases));
  ASSERT_EQ(byRootOwn.size(), std::size(kCases));
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(byB[i], c.keptForB ? c.value : "DEF");
    EXPECT_EQ(byRoot[i], c.keptForRoot ? c.value : "DEF");
    EXPECT_EQ(byRootOwn[i], c.value) << "a single user's own file was judged";
  }
  EXPECT_EQ(Slurp(program + "Voxamo配置.ini"), sharedBytes);
}

}  // namespace

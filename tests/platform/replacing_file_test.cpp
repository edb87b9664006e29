// What a save keeps of the file it replaces and of everything beside it: owner, group, mode and
// links; names it did not make; the old bytes when the disk is full. Cases that need a second
// user run as one (another_user.h, or set ids where the test runs as root).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/profile.h"
#include "shared/system_error_text.h"
#include "tests/platform/preloaded_child.h"
#include "tests/support/another_user.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Put(const std::string& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

struct stat LStat(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `act` in a child with these ids (root only); its exit code, -1 when it did not end.
int RunAs(uid_t uid, gid_t gid, std::vector<gid_t> groups, const std::function<int()>& act) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
      ::_exit(3);
    ::_exit(act());
  }
  return child > 0 ? vx::test::WaitForChild(child, 60s) : -1;
}

// Runs `act` as another user (another_user.h); its exit code.
int AsAnotherUser(const std::function<int()>& act, std::string* problem) {
  const pid_t child = vx::test::ForkAsAnotherUser(act, problem);
  if (child < 0) return -1;
  return vx::test::WaitForChild(child, 60s);
}

class Saving : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }
  vx::test::TempDir dir;
};

// Whatever lies at the name a lock or a temporary file would take stays as it was, and the save
// goes through without waiting for it.
TEST_F(Saving, NamesBesideTheFileAreNeverTouched) {
  Put(dir / "report.txt", "a report", 0644);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"the user's own file", [](const std::string& p) { Put(p, "my notes", 0666); }},
      {"a link", [&](const std::string& p) { ::symlink((dir / "report.txt").c_str(), p.c_str()); }},
      {"a folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }},
      {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / ("notes" + std::to_string(n++) + ".txt");
    Put(path, "old notes", 0644);
    c.make(path + ".lock");
    const struct stat before = LStat(path + ".lock");
    const std::vector<std::string> names = Names(dir.Path());

    EXPECT_EQ(platform::WriteFileWhole(path, "new notes", 9), 0);
    EXPECT_EQ(Contents(path), "new notes");
    const struct stat after = LStat(path + ".lock");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(Contents(path + ".lock"), "my notes");
    }
    EXPECT_EQ(Names(dir.Path()), names);
  }
  EXPECT_EQ(Contents(dir / "report.txt"), "a report");

  // A settings file's writer alike: its lock name is no file of its.
  Put(dir / "c.ini", "[A]\nk=1\n", 0644);
  Put(dir / "c.ini.lock", "kept", 0644);
  EXPECT_TRUE(platform::Profile(dir / "c.ini").WriteString("A", "k", "2"));
  EXPECT_EQ(Contents(dir / "c.ini"), "[A]\nk=2\n");
  EXPECT_EQ(Contents(dir / "c.ini.lock"), "kept");
}

// In a folder everyone shares (1777), another user's file at the lock's name is not written into,
// and the save of the user who did not make it goes through.
TEST_F(Saving, AnotherUsersFileBesideTheNameIsNotWrittenInto) {
  std::string problem;
  if (!vx::test::CanActAsAnotherUser(&problem)) GTEST_SKIP() << problem;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
  const std::string picture = dir / "pic.png", lock = picture + ".lock";
  Put(lock, "A's file", 0666);
  const int result =
      AsAnotherUser([&] { return platform::WriteFileWhole(picture, "B's picture", 11); }, &problem);
  ASSERT_NE(result, -1) << problem;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Contents(picture), "B's picture");
  EXPECT_EQ(Contents(lock), "A's file");
  EXPECT_EQ(LStat(lock).st_uid, ::geteuid());
}

// A file saved again keeps its owner, group and mode, and a second hard link sees the new bytes.
TEST_F(Saving, KeepsOwnerGroupModeAndLinks) {
  struct Case {
    const char* name;
    mode_t mode;
    bool otherOwner;  // owned by another user (only root may give a new file that owner)
  };
  const Case cases[] = {
      {"private.txt", 0600, false},  {"group.txt", 0660, false}, {"setgid.bin", 02750, false},
      {"readable.txt", 0644, false}, {"theirs.txt", 0640, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && ::geteuid() != 0) continue;
    const std::string path = dir / c.name;
    Put(path, "old", c.mode);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(path.c_str(), vx::test::kNobody, vx::test::kNobody), 0);
    }
    const struct stat before = LStat(path);
    EXPECT_EQ(platform::WriteFileWhole(path, "new bytes", 9), 0);
    const struct stat after = LStat(path);
    EXPECT_EQ(Contents(path), "new bytes");
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }

  const std::string a = dir / "a.txt", b = dir / "b.txt";
  Put(a, "the old bytes, longer than the new", 0644);
  ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(platform::WriteFileWhole(a, "new", 3), 0);
  EXPECT_EQ(Contents(a), "new");
  EXPECT_EQ(Contents(b), "new");
  EXPECT_EQ(LStat(a).st_ino, LStat(b).st_ino);
  EXPECT_EQ(LStat(a).st_nlink, 2u);
  // And a longer one, streamed.
  const std::string longer(300000, 'L');
  EXPECT_EQ(platform::WriteFileWhole(b,
                                     [&](platform::ReplacingFile& f) {
                                       return f.Write(longer.data(), 1000) &&
                                              f.Write(longer.data() + 1000, longer.size() - 1000);
                                     }),
            0);
  EXPECT_TRUE(Contents(a) == longer) << "the other link kept " << Contents(a).size() << " bytes";
  EXPECT_EQ(Names(dir.Path()).size(), std::size(cases) + 2);
}

// In a group's folder (0770, no set-group-ID bit) one member saves another's file: it stays the
// first member's, in the group's, and the first member can still read it.
TEST_F(Saving, AGroupMembersSaveKeepsTheFileTheOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users of one group";
  constexpr uid_t kA = 2001, kB = 2002;
  constexpr gid_t kGroup = 3000;
  ASSERT_EQ(::chown(dir.Path().c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0770), 0);
  const std::string path = dir / "shared.txt";
  Put(path, "A's text", 0660);
  ASSERT_EQ(::chown(path.c_str(), kA, kGroup), 0);
  EXPECT_EQ(RunAs(kB, kB, {kGroup}, [&] { return platform::WriteFileWhole(path, "B's text", 8); }),
            0);
  const struct stat after = LStat(path);
  EXPECT_EQ(after.st_uid, kA);
  EXPECT_EQ(after.st_gid, kGroup);
  EXPECT_EQ(after.st_mode & 07777, 0660u);
  EXPECT_EQ(RunAs(kA, kA, {kGroup}, [&] { return Contents(path) == "B's text" ? 0 : 1; }), 0);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"shared.txt"});

  // A settings file the same way.
  const std::string ini = dir / "shared.ini";
  Put(ini, "[A]\nk=1\n", 0660);
  ASSERT_EQ(::chown(ini.c_str(), kA, kGroup), 0);
  EXPECT_EQ(RunAs(kB, kB, {kGroup},
                  [&] { return platform::Profile(ini).WriteString("A", "k", "2") ? 0 : 1; }),
            0);
  EXPECT_EQ(LStat(ini).st_uid, kA);
  EXPECT_EQ(LStat(ini).st_gid, kGroup);
  EXPECT_EQ(Contents(ini), "[A]\nk=2\n");
}

// A file the user may not write is refused, as the shell refuses it, whatever the folder allows;
// a writable file in a folder that takes no new file is saved in place.
TEST_F(Saving, WriteProtectionIsTheFilesNotTheFolders) {
  std::string problem;
  if (!vx::test::CanActAsAnotherUser(&problem)) GTEST_SKIP() << problem;
  const bool root = ::geteuid() == 0;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const std::string locked = dir / "locked.txt", ini = dir / "locked.ini";
  Put(locked, "keep me", 0444);
  Put(ini, "[A]\nk=1\n", 0444);
  if (root) {
    ASSERT_EQ(::chown(locked.c_str(), vx::test::kNobody, vx::test::kNobody), 0);
    ASSERT_EQ(::chown(ini.c_str(), vx::test::kNobody, vx::test::kNobody), 0);
  }
  EXPECT_EQ(AsAnotherUser([&] { return platform::WriteFileWhole(locked, "new", 3); }, &problem),
            EACCES)
      << problem;
  EXPECT_EQ(AsAnotherUser([&] { return platform::Profile(ini).WriteString("A", "k", "2") ? 0 : 1; },
                          &problem),
            1);
  EXPECT_EQ(Contents(locked), "keep me");
  EXPECT_EQ(Contents(ini), "[A]\nk=1\n");
  // What the user is told names the file and the reason.
  const std::string said = vx::FileNotSavedText(locked, EACCES);
  EXPECT_NE(said.find(locked), std::string::npos);
  EXPECT_NE(said.find("没有权限"), std::string::npos);

  // Writable files in a folder that takes no new file.
  const std::string open = dir / "open.txt", openIni = dir / "open.ini";
  Put(open, "old", 0666);
  Put(openIni, "[A]\nk=1\n", 0666);
  if (root) {
    ASSERT_EQ(::chown(open.c_str(), vx::test::kNobody, vx::test::kNobody), 0);
    ASSERT_EQ(::chown(openIni.c_str(), vx::test::kNobody, vx::test::kNobody), 0);
  }
  const ino_t inode = LStat(open).st_ino;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  EXPECT_EQ(AsAnotherUser([&] { return platform::WriteFileWhole(open, "new bytes", 9); }, &problem),
            0);
  EXPECT_EQ(
      AsAnotherUser([&] { return platform::Profile(openIni).WriteString("A", "k", "2") ? 0 : 1; },
                    &problem),
      0);
  EXPECT_EQ(
      AsAnotherUser([&] { return platform::WriteFileWhole(dir / "new.txt", "x", 1); }, &problem),
      EACCES);
  ::chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ(Contents(open), "new bytes");
  EXPECT_EQ(LStat(open).st_ino, inode);
  EXPECT_EQ(Contents(openIni), "[A]\nk=2\n");
  EXPECT_EQ(Names(dir.Path()),
            (std::vector<std::string>{"locked.ini", "locked.txt", "open.ini", "open.txt"}));
}

// Names as long as a folder takes (251 bytes, and the longest, 255) save, new or again, and
// leave nothing beside them.
TEST_F(Saving, TheLongestNamesSave) {
  for (const std::size_t length : {std::size_t{251}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    // Two-byte characters, so that a cut name must end on a whole one.
    std::string name;
    while (name.size() + 2 <= length - 4) name += "\xC3\xA9";
    name += std::string(length - 4 - name.size(), 'x') + ".txt";
    ASSERT_EQ(name.size(), length);
    const std::string path = dir / name;
    EXPECT_EQ(platform::WriteFileWhole(path, "first", 5), 0);
    EXPECT_EQ(platform::WriteFileWhole(path, "second", 6), 0);
    EXPECT_EQ(Contents(path), "second");
    EXPECT_TRUE(platform::Profile(path).WriteString("A", "k", "1"));
    EXPECT_EQ(platform::Profile(path).GetString("A", "k", "?"), "1");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{name});
    fs::remove(path);
  }
}

// The temporary names a writer makes carry its process id; nothing else does.
TEST(ReplacingTempOwner, TellsTheWritersOwnNames) {
  const struct {
    const char* name;
    std::optional<long> writer;
  } cases[] = {
      {".pic.png.~vx1234-abcdEF12.tmp", 1234},
      {".~vx.~vx7-00000000.tmp", 7},
      {".pic.png.~vx1234-abcdEF1.tmp", std::nullopt},  // seven letters
      {".pic.png.~vx1234-abcdEF12.tmp.bak", std::nullopt},
      {"pic.png.~vx1234-abcdEF12.tmp", std::nullopt},
      {".pic.png.~vx0-abcdEF12.tmp", std::nullopt},
      {".pic.png.~vx-abcdEF12.tmp", std::nullopt},
      {".pic.png.~vx12a-abcdEF12.tmp", std::nullopt},
      {".pic.png.~vx99999999999-abcdEF12.tmp", std::nullopt},
      {".pic.png.~vx12-abcd-F12.tmp", std::nullopt},
      {"pic.png.lock", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ReplacingTempOwner(c.name), c.writer) << c.name;
}

// A temporary file is judged gone only on its writer's machine: there by its process, and on a
// host booted again since; another machine's (a home on NFS) or another process space's never.
TEST(ReplacingTempOwner, OnlyTheWritersMachineJudgesItsFileGone) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const platform::Machine here = platform::ThisMachine();
  platform::Machine otherHost = here, otherBoot = here, otherSpace = here;
  otherHost.host += "-another";
  otherBoot.boot = "00000000-1111-2222-3333-444444444444";
  otherSpace.pids += "1";
  auto name = [](long pid, const platform::Machine* m) {
    return ".c.ini.~vx" + std::to_string(pid) + (m ? "@" + platform::MachineMark(*m) : "") +
           "-abcdEF12.tmp";
  };
  const long self = ::getpid(), dead = ended;
  const struct {
    std::string name;
    bool gone;
  } cases[] = {
      {name(dead, &here), true},
      {name(self, &here), false},
      {name(dead, &otherHost), false},
      {name(self, &otherHost), false},
      {name(self, &otherBoot), true},
      {name(dead, &otherSpace), false},
      {name(dead, nullptr), true},
      {name(self, nullptr), false},
      {".c.ini.~vx12@zz-abcdEF12.tmp", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ReplacingTempWriterGone(c.name), c.gone) << c.name;
    EXPECT_EQ(platform::ProfileWriteTempWriterGone(c.name), c.gone) << c.name;
  }
  EXPECT_EQ(platform::ReplacingTempOwner(name(1234, &otherHost)), 1234);
}

// A process's start time stands far into /proc/<pid>/stat, after counters that grow with its
// life: with long counters ahead of it, it is still read, and the process still runs.
TEST_F(Saving, AStartTimeAfterLongCountersIsStillRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount over a /proc file";
  const std::string fake = dir / "stat";
  const pid_t child = ::fork();
  if (child == 0) {
    const long self = ::getpid();
    // Fields 4 to 21 each as long as a counter can grow (20 digits), the start time after them.
    std::string text = std::to_string(self) + " (vx stat) S";
    for (int field = 4; field <= 21; ++field) text += " 12345678901234567890";
    text += " 987654321 0 0\n";
    if (text.size() <= 300) ::_exit(13);
    std::ofstream(fake, std::ios::binary) << text;
    const std::string stat = "/proc/" + std::to_string(self) + "/stat";
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(fake.c_str(), stat.c_str(), nullptr, MS_BIND, nullptr) != 0)
      ::_exit(77);
    if (platform::ProcessStartTime(self) != 987654321ull) ::_exit(10);
    if (platform::JudgeProcess(platform::ThisMachine(), self, 987654321ull) !=
        platform::ProcessJudged::kRuns)
      ::_exit(11);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount over a /proc file here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A full disk while a file is written in place (it has a second link): the space is made sure of
// before the old bytes are touched, so both names keep them whole.
TEST_F(Saving, AFullDiskLeavesAFileWrittenInPlaceWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const std::string small = dir / "small";
  ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
      ::_exit(77);
    const std::string a = small + "/a.bin", b = small + "/b.bin", filler = small + "/filler";
    const std::string old(40 * 1024, 'o');
    std::ofstream(a, std::ios::binary) << old;
    if (::link(a.c_str(), b.c_str()) != 0) ::_exit(10);
    // Fill the disk but for a little.
    {
      std::ofstream out(filler, std::ios::binary);
      const std::string block(4096, 'f');
      while (out.write(block.data(), block.size())) {
      }
    }
    std::error_code ec;
    fs::resize_file(filler, fs::file_size(filler) - 20 * 1024, ec);
    const std::string bigger(200 * 1024, 'n');
    const int error = platform::WriteFileWhole(a, bigger.data(), bigger.size());
    if (error != ENOSPC) ::_exit(11);
    if (Contents(a) != old || Contents(b) != old) ::_exit(12);
    // A shorter file needs room too where the old one has holes: 300 KiB of which only the
    // last 4 KiB take the disk.
    const std::string holed = small + "/holed.bin", holedLink = small + "/holed-link.bin";
    {
      const platform::UniqueFd fd(::open(holed.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
      const std::string tail(4096, 't');
      if (!fd || ::pwrite(fd.Get(), tail.data(), tail.size(), 296 * 1024) != 4096) ::_exit(15);
    }
    if (::link(holed.c_str(), holedLink.c_str()) != 0) ::_exit(10);
    const std::string holedBefore = Contents(holed);
    const std::string shorter(100 * 1024, 's');
    if (platform::WriteFileWhole(holed, shorter.data(), shorter.size()) != ENOSPC) ::_exit(16);
    if (Contents(holedLink) != holedBefore) ::_exit(17);
    fs::remove(holed);
    fs::remove(holedLink);
    // Room made, it goes through.
    fs::remove(filler);
    if (platform::WriteFileWhole(a, bigger.data(), bigger.size()) != 0) ::_exit(13);
    ::_exit(Contents(b) == bigger ? 0 : 14);
  }
  ASSERT_GT(child, 0);
  const int result = vx::test::WaitForChild(child, 60s);
  if (result == 77) GTEST_SKIP() << "no small file system could be mounted here";
  EXPECT_EQ(result, 0) << "10: no link, 11: not refused as a full disk, 12: the old bytes lost, "
                          "13: not saved once there was room, 14: the link lost the bytes, 15: no "
                          "file with holes, 16: a shorter file over holes not refused, 17: the "
                          "file with holes changed";
}

// Where the file system keeps no locks (flock fails with ENOLCK, as on an NFS mount without its
// lock service) a save still saves and leaves nothing it made.
TEST_F(Saving, WithoutLocksASaveSavesAndLeavesNothing) {
  const std::string ini = dir / "c.ini", picture = dir / "pic.png";
  Put(ini, "[A]\nk=1\n", 0644);
  Put(picture, "old", 0644);
  const pid_t child = vx::test::StartPreloaded({VX_SAVE_PROGRAM, picture, ini}, VX_NO_LOCKS_LIBRARY,
                                               {"VX_NO_LOCKS_UNDER=" + dir.Path()});
  ASSERT_GT(child, 0);
  EXPECT_EQ(vx::test::WaitForChild(child, 60s), 0)
      << "1: the locks did not fail, 2: the file not saved, 3: the settings not saved";
  EXPECT_EQ(Contents(picture), "new picture");
  EXPECT_EQ(Contents(ini), "[A]\nk=2\n");
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"c.ini", "pic.png"}));
}

}  // namespace

namespace {

// Another process keeps its lock on the file (as `flock -x file sleep 1000` does): a save and a
// settings write each wait a bounded time, then say the file is busy and leave it as it was.
TEST_F(Saving, ALockKeptByAnotherProcessMakesASaveSayTheFileIsBusy) {
  const std::string picture = dir / "pic.png", ini = dir / "c.ini";
  Put(picture, "old", 0644);
  Put(ini, "[A]\nk=1\n", 0644);
  int held[2], go[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int a = ::open(picture.c_str(), O_RDONLY), b = ::open(ini.c_str(), O_RDONLY);
    const bool locked = ::flock(a, LOCK_EX) == 0 && ::flock(b, LOCK_EX) == 0;
    (void)!::write(held[1], locked ? "y" : "n", 1);
    char c;
    (void)!::read(go[0], &c, 1);
    ::_exit(0);
  }
  char locked = 0;
  ASSERT_EQ(::read(held[0], &locked, 1), 1);
  ASSERT_EQ(locked, 'y');
  // The saves run in a process of their own, so that a wait for ever shows as a failure.
  const pid_t saver = ::fork();
  ASSERT_GE(saver, 0);
  if (saver == 0) {
    if (platform::WriteFileWhole(picture, "new", 3) != EBUSY) ::_exit(1);
    if (platform::Profile(ini).WriteString("A", "k", "2") || errno != EBUSY) ::_exit(2);
    ::_exit(0);
  }
  const int result = vx::test::WaitForChild(saver, 60s);
  (void)!::write(go[1], "x", 1);
  vx::test::WaitForChild(holder, 60s);
  for (int fd : {held[0], held[1], go[0], go[1]}) ::close(fd);
  EXPECT_EQ(result, 0) << "-1: a save waited for ever, 1: the save not said busy, 2: the settings "
                          "write not said busy";
  EXPECT_EQ(Contents(picture), "old");
  EXPECT_EQ(Contents(ini), "[A]\nk=1\n");
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"c.ini", "pic.png"}));
}

}  // namespace

namespace {

// A settings file reached through a link to nothing: the write says at once that there is no such
// file, instead of trying a thousand times, and makes nothing at either end of the link.
TEST_F(Saving, ASettingsWriteThroughALinkToNothingSaysThereIsNoSuchFile) {
  const std::string link = dir / "c.ini", missing = dir / "gone/c.ini";
  ASSERT_EQ(::symlink(missing.c_str(), link.c_str()), 0);
  platform::ReplacingFile out(
      link, {.link = platform::LinkAtName::kWriteThrough, .lockWhileMissing = true});
  EXPECT_EQ(out.Error(), ENOENT);
  out.Abandon();
  errno = 0;
  EXPECT_FALSE(platform::Profile(link).WriteString("A", "k", "1"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), missing);
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"c.ini"}));
}

}  // namespace

namespace {

// A new file in a folder the group shares (group-writable, setgid) is the group's as the folder is,
// whatever the maker's umask, as git's shared repositories make their files; elsewhere the umask
// alone decides. Each made by a save, a settings write and a copy to a free name.
TEST_F(Saving, NewFilesFollowTheSharingOfTheirFolder) {
  const struct {
    const char* folder;
    mode_t folderMode;
    mode_t fileMode;  // under umask 077: the owner's bits, and the group's where shared
  } cases[] = {
      {"shared", 02770, 0660},
      {"group-readable", 02750, 0600},
      {"own", 0700, 0600},
      {"sticky", 01770, 0600},
  };
  for (const auto& c : cases) {
    const std::string folder = dir / c.folder;
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::umask(077);
      if (platform::WriteFileWhole(folder + "/pic.png", "p", 1) != 0) ::_exit(1);
      if (!platform::Profile(folder + "/c.ini").WriteString("A", "k", "1")) ::_exit(2);
      ::_exit(0);
    }
    ASSERT_EQ(vx::test::WaitForChild(child, 60s), 0) << c.folder;
    for (const char* name : {"pic.png", "c.ini"}) {
      const struct stat st = LStat(folder + "/" + name);
      EXPECT_EQ(st.st_mode & 07777, c.fileMode) << c.folder << "/" << name;
      EXPECT_EQ(st.st_gid, LStat(folder).st_gid) << c.folder << "/" << name;
    }
  }
}

}  // namespace

/*
 * Runs the platform file helpers against real files in a temporary folder: opening, identifying,
 * closing and replacing them. One fixture lays out the kinds of node the open test needs, the
 * other an old file, a report and a link to that report. The replacing tests disturb a writer with
 * a size limit, a user without write permission, a kill and a competing thread, then check what
 * the names hold. The writer to be killed first reports through a pipe, so its test needs no timed
 * wait.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/another_user.h"
#include "tests/support/temp_dir.h"

namespace {

class OutsideFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    std::ofstream(dir / "good.bin") << "twelve bytes";
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
    ASSERT_EQ(::symlink("good.bin", (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
    sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir / "sock";
    // Strictly less, because the copy below takes size + 1 bytes to bring the terminating null
    // along.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  void TearDown() override {
    // gtest runs TearDown even when an assertion ends SetUp early; sock is then still -1 if the
    // socket was not reached.
    if (sock >= 0) ::close(sock);
  }
  vx::test::TempDir dir;
  int sock = -1;
};

TEST_F(OutsideFolder, OnlyRegularFilesOpenAndNothingBlocks) {
  struct Case {
    const char* name;
    bool noFollow;
    bool opens;
    int error;
  };
  // On a socket open itself fails with ENXIO. A FIFO, a device or a directory can be opened for
  // reading, so their EINVAL has to come from a look at the file type. The link appears twice:
  // followed it opens, with noFollow it gives ELOOP.
  const Case cases[] = {
      {"good.bin", false, true, 0},   {"link", false, true, 0},
      {"link", true, false, ELOOP},   {"fifo", false, false, EINVAL},
      {"zero", false, false, EINVAL}, {"sock", false, false, ENXIO},
      {"sub", false, false, EINVAL},  {"missing", false, false, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::OpenedFile f = platform::OpenRegularFile(dir / c.name, c.noFollow);
    EXPECT_EQ(f.fd.IsOpen(), c.opens);
    EXPECT_EQ(f.error, c.error);
    // This check takes no noFollow, so the link counts as a regular file in both its rows, even
    // where opening it is refused.
    EXPECT_EQ(platform::IsRegularFile(dir / c.name),
              c.name == std::string("good.bin") || c.name == std::string("link"));
    if (c.opens) {
      EXPECT_EQ(f.size, 12);
      EXPECT_EQ(::fcntl(f.fd.Get(), F_GETFL) & O_NONBLOCK, 0);
      EXPECT_NE(::fcntl(f.fd.Get(), F_GETFD) & FD_CLOEXEC, 0);
    }
  }
}

// A file's identity: the same through a link and an opened descriptor, another once the file is
// rewritten (its time moved on) or replaced by another file, unknown when there is none.
TEST_F(OutsideFolder, IdentitiesTellFilesAndTheirStatesApart) {
  const platform::FileIdentity read = platform::OpenRegularFile(dir / "good.bin").identity;
  ASSERT_TRUE(read.Known());
  EXPECT_EQ(read.size, 12);
  EXPECT_EQ(platform::IdentityOfPath(dir / "good.bin"), read);
  EXPECT_EQ(platform::IdentityOfPath(dir / "link"), read);
  EXPECT_EQ(platform::IdentityOfPath(dir / "sub/../good.bin"), read);
  EXPECT_FALSE(platform::IdentityOfPath(dir / "missing").Known());
  EXPECT_FALSE(platform::IdentityOfPath(dir / "missing")
                   .SameFile(platform::IdentityOfPath(dir / "missing")));

  // Rewritten in place with as many bytes, its time moved on: the same file, another state.
  std::ofstream(dir / "good.bin") << "other bytes!";
  // The size is unchanged and the rewrite may fall within the same clock tick, so the time is set
  // by hand. With modifiedNs at 7900000000 the new time is 7 + 5 = 12 s, which is later whatever
  // fraction the division drops. UTIME_OMIT leaves the access time alone.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {read.modifiedNs / 1000000000 + 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "good.bin").c_str(), times, 0), 0);
  const platform::FileIdentity rewritten = platform::IdentityOfPath(dir / "good.bin");
  EXPECT_TRUE(rewritten.SameFile(read));
  EXPECT_NE(rewritten, read);

  // Another file moved over the name: another file.
  std::ofstream(dir / "new.bin") << "twelve bytes";
  // The new file is made while good.bin still exists, so the two cannot have the same inode
  // number. Deleting good.bin first could let the filesystem hand its number out again.
  ASSERT_EQ(::rename((dir / "new.bin").c_str(), (dir / "good.bin").c_str()), 0);
  const platform::FileIdentity replaced = platform::IdentityOfPath(dir / "good.bin");
  EXPECT_FALSE(replaced.SameFile(read));
  EXPECT_NE(replaced, read);
  const platform::UniqueFd fd(::open((dir / "good.bin").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(platform::IdentityOfFd(fd.Get()), replaced);
  EXPECT_FALSE(platform::IdentityOfFd(-1).Known());
}

TEST(UniqueFd, ClosesOnceAndMoves) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  {
    platform::UniqueFd a(fds[0]);
    // At the end of this scope b goes first and closes the descriptor; a, emptied by the move,
    // must leave it alone. The fcntl after the scope then finds the number closed.
    platform::UniqueFd b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.Get(), fds[0]);
  }
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

// ---- ReplacingFile -----------------------------------------------------------------------------

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts as existing; a failure of any
  // kind reads as absent.
  return ::lstat(path.c_str(), &st) == 0;
}

class ReplacedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    std::ofstream(dir / "old.bin") << "the old picture";
    std::ofstream(dir / "report.txt") << "a report";
    ASSERT_EQ(::symlink((dir / "report.txt").c_str(), (dir / "link.bin").c_str()), 0);
  }
  vx::test::TempDir dir;
  const std::string bytes = std::string(64 * 1024, 'n');
};

// What each name holds afterwards: written whole, or left exactly as it was; no lock behind.
TEST_F(ReplacedFile, IsWrittenWholeOrLeftAsItWas) {
  struct Case {
    const char* name;
    int error;
    const char* after;  // nullptr: the new bytes
  };
  const Case cases[] = {
      {"old.bin", 0, nullptr},
      {"new.bin", 0, nullptr},
      {"link.bin", 0, nullptr},  // the link replaced, report.txt untouched
      {"missing/x.bin", ENOENT, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::WriteFileWhole(dir / c.name, bytes.data(), bytes.size()), c.error);
    if (c.error == 0) {
      struct stat st {};
      ASSERT_EQ(::lstat((dir / c.name).c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(Contents(dir / c.name), bytes);
    }
    EXPECT_FALSE(Exists(dir / c.name + ".lock"));
  }
  EXPECT_EQ(Contents(dir / "report.txt"), "a report");
}

// A disk that fills up (a file-size limit, its signal ignored, gives EFBIG as a full disk gives
// ENOSPC): the old file stays whole.
TEST_F(ReplacedFile, AFullDiskLeavesTheOldFileWhole) {
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write past the limit return EFBIG
  // instead.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // Lowering just the soft limit keeps the hard one, so the process may raise it again without
  // privileges. The 65536 bytes to write are sixteen times this limit.
  limited.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int error = platform::WriteFileWhole(dir / "old.bin", bytes.data(), bytes.size());
  const int streamed = platform::WriteFileWhole(dir / "link.bin", [&](platform::ReplacingFile& f) {
    for (int i = 0; i < 4; ++i)
      if (!f.Write(bytes.data(), bytes.size())) return false;
    return true;
  });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(streamed, EFBIG);
  EXPECT_EQ(Contents(dir / "old.bin"), "the old picture");
  EXPECT_EQ(Contents(dir / "report.txt"), "a report");
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "link.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(Exists(dir / "old.bin.lock"));
  EXPECT_FALSE(Exists(dir / "link.bin.lock"));
}

// A folder the writer may not write into: refused, nothing changed.
TEST_F(ReplacedFile, AReadOnlyFolderIsRefused) {
  std::string problem;
  if (!vx::test::CanActAsAnotherUser(&problem)) GTEST_SKIP() << problem;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const std::string path = dir / "old.bin";
  const pid_t child = vx::test::ForkAsAnotherUser(
      [&] { return platform::WriteFileWhole(path, "new", 3); }, &problem);
  ASSERT_GT(child, 0) << problem;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The child's exit status carries the error code back; it has room for eight bits, which is
  // enough for EACCES.
  EXPECT_EQ(WEXITSTATUS(status), EACCES);
  EXPECT_EQ(Contents(path), "the old picture");
}

// A writer killed half way leaves the old file whole; the next one takes its lock over.
TEST_F(ReplacedFile, AKilledWriterLeavesTheOldFileAndTheNextWriterGoesOn) {
  const std::string path = dir / "old.bin";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    platform::ReplacingFile f(path);
    f.Write(bytes.data(), bytes.size() / 2);
    char c = f.Ok() ? 1 : 0;
    (void)!::write(ready[1], &c, 1);
    // The child must not leave this block: f would be destroyed in an orderly way, and the test is
    // about a writer that gets no chance to clean up.
    for (;;) ::pause();
  }
  ASSERT_GT(child, 0);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(c, 1);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  // Waiting makes sure the child is gone, and its descriptors with it, before the next writer
  // tries the same name.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_EQ(Contents(path), "the old picture");
  EXPECT_EQ(platform::WriteFileWhole(path, "new", 3), 0);
  EXPECT_EQ(Contents(path), "new");
  EXPECT_FALSE(Exists(path + ".lock"));
}

// A second writer of the same name waits for the first: both files arrive whole, one after the
// other.
TEST_F(ReplacedFile, ASecondWriterWaitsForTheFirst) {
  const std::string path = dir / "old.bin";
  auto first = std::make_unique<platform::ReplacingFile>(path);
  ASSERT_TRUE(first->Write("first", 5));
  std::atomic<bool> done{false};
  int second = -1;
  std::thread other([&] {
    second = platform::WriteFileWhole(path, "second", 6);
    done = true;
  });
  // The other writer cannot finish while the first holds the lock.
  EXPECT_FALSE(done);
  // Commit alone has to let the other writer in, since first is still alive during the join below;
  // if the lock lasted until its destructor, the join would hang.
  ASSERT_TRUE(first->Commit());
  // The join also orders the thread's write to second before the read below, which is why a plain
  // int is enough.
  other.join();
  EXPECT_EQ(second, 0);
  EXPECT_EQ(Contents(path), "second");
  EXPECT_FALSE(Exists(path + ".lock"));
}

}  // namespace

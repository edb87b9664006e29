#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

class OutsideFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    std::ofstream(dir / "good.bin") << "twelve bytes";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
    ASSERT_EQ(::symlink("good.bin", (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
    sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir / "sock";
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  void TearDown() override {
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
  const struct timespec times[2] = {{0, UTIME_OMIT}, {read.modifiedNs / 1000000000 + 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "good.bin").c_str(), times, 0), 0);
  const platform::FileIdentity rewritten = platform::IdentityOfPath(dir / "good.bin");
  EXPECT_TRUE(rewritten.SameFile(read));
  EXPECT_NE(rewritten, read);

  // Another file moved over the name: another file.
  std::ofstream(dir / "new.bin") << "twelve bytes";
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
    platform::UniqueFd b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.Get(), fds[0]);
  }
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace

#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>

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

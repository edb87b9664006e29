/*
 * Checks a shared memory block, the listing of local IPv4 addresses, and version numbers read from
 * text and from program files. The memory tests keep raw descriptor numbers beside the objects and
 * question the kernel about them, so a leak or a double owner shows from outside the class. The
 * version tests begin with the text parser and its ordering, then move to the file reader, which
 * has to find a marker in arbitrary bytes and accept the version behind it. For that the fixture
 * writes made-up files into a temporary folder that belongs to one test.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

#include "platform/memory.h"
#include "platform/net.h"
#include "platform/version.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

using platform::FileVersion;

namespace {

// ---- SharedImage ----

bool AllZero(const platform::SharedImage& image) {
  // An empty image passes as well, so a caller has to check the size separately.
  return std::all_of(image.Data(), image.Data() + image.Size(), [](uint8_t b) { return b == 0; });
}

TEST(SharedImage, CreateGivesAZeroFilledSharedBlock) {
  platform::SharedImage image;
  EXPECT_FALSE(image.Valid());
  // This is 3138564 bytes, or 766 pages of 4096 plus 1028 bytes, so a size rounded up to whole
  // pages would fail the Size check.
  const std::size_t bytes = 1023 * 767 * 4;  // odd sizes, not a page multiple
  ASSERT_TRUE(image.Create("vxSlicora view 1", bytes));
  ASSERT_TRUE(image.Valid());
  EXPECT_EQ(image.Size(), bytes);
  EXPECT_EQ(image.Name(), "vxSlicora view 1");
  ASSERT_GE(image.Fd(), 0);
  EXPECT_TRUE(fcntl(image.Fd(), F_GETFD) & FD_CLOEXEC) << "would leak into started programs";
  EXPECT_TRUE(AllZero(image));

  // Marking the first and the last byte shows that the second mapping reaches the full length and
  // not just the first page.
  image.Data()[0] = 0x11;
  image.Data()[bytes - 1] = 0x22;
  // What is handed over through the fd is the very same memory.
  void* other = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, image.Fd(), 0);
  ASSERT_NE(other, MAP_FAILED);
  EXPECT_EQ(static_cast<uint8_t*>(other)[0], 0x11);
  EXPECT_EQ(static_cast<uint8_t*>(other)[bytes - 1], 0x22);
  munmap(other, bytes);

  // Creating again replaces the block with a fresh zeroed one.
  ASSERT_TRUE(image.Create("again", 4096));
  EXPECT_EQ(image.Size(), 4096u);
  // Byte 0 of the former block held 0x11, so memory reused without clearing would be noticed here.
  EXPECT_TRUE(AllZero(image));
}

TEST(SharedImage, ZeroSizeFails) {
  platform::SharedImage image;
  EXPECT_FALSE(image.Create("empty", 0));
  EXPECT_FALSE(image.Valid());
  EXPECT_EQ(image.Fd(), -1);
}

TEST(SharedImage, MovesAndReleases) {
  platform::SharedImage a;
  ASSERT_TRUE(a.Create("a", 64));
  a.Data()[5] = 7;
  // The bare number outlives the moves below and lets the test follow one descriptor from a to b
  // to c until it is closed.
  const int fd = a.Fd();

  platform::SharedImage b(std::move(a));
  EXPECT_FALSE(a.Valid());
  EXPECT_EQ(a.Fd(), -1);
  EXPECT_EQ(a.Size(), 0u);
  ASSERT_TRUE(b.Valid());
  EXPECT_EQ(b.Data()[5], 7);
  EXPECT_EQ(b.Fd(), fd);
  EXPECT_EQ(b.Name(), "a");

  platform::SharedImage c;
  ASSERT_TRUE(c.Create("c", 32));
  // Read before the assignment, which closes it. fcntl answers -1 for a closed descriptor, and the
  // test opens nothing in between that could take over the number.
  const int oldFd = c.Fd();
  c = std::move(b);
  EXPECT_EQ(fcntl(oldFd, F_GETFD), -1) << "the block c held before was not released";
  EXPECT_FALSE(b.Valid());
  ASSERT_TRUE(c.Valid());
  EXPECT_EQ(c.Data()[5], 7);
  EXPECT_EQ(c.Size(), 64u);

  c.Release();
  EXPECT_FALSE(c.Valid());
  EXPECT_EQ(c.Size(), 0u);
  EXPECT_EQ(c.Fd(), -1);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  c.Release();  // twice is harmless
}

// ---- net ----

TEST(Net, LocalAddressesAreNonLoopbackIpv4) {
  std::vector<std::string> all = platform::LocalAddresses();
  for (const std::string& a : all) {
    in_addr parsed;
    EXPECT_EQ(inet_pton(AF_INET, a.c_str(), &parsed), 1) << a;
    EXPECT_NE(a.rfind("127.", 0), 0u) << a;
  }
  std::string first = platform::LocalAddress();
  // On a machine without a network the list may be empty. The loop then checks nothing, and the
  // loopback address is the expected fallback.
  EXPECT_EQ(first, all.empty() ? "127.0.0.1" : all.front());
}

// ---- version ----

TEST(FileVersion, Parse) {
  // A part has one to five digits and a value up to 65535. So 00004 is read as 4, but 000001 is
  // refused for its six digits although its value is 1, and 65536 is refused for its value.
  struct Case {
    const char* text;
    std::optional<FileVersion> expected;
  } cases[] = {
      {"2.5.17.1214", FileVersion{2, 5, 17, 1214}},
      {"0.0.0.0", FileVersion{0, 0, 0, 0}},
      {"65535.65535.65535.65535", FileVersion{65535, 65535, 65535, 65535}},
      {"01.002.0003.00004", FileVersion{1, 2, 3, 4}},
      {"1.0.0.20261214", std::nullopt},
      {"65536.0.0.0", std::nullopt},
      {"000001.0.0.0", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1..3.4", std::nullopt},
      {".1.2.3", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"1.-2.3.4", std::nullopt},
      {"1.+2.3.4", std::nullopt},
      {"a.b.c.d", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::ParseFileVersion(c.text), c.expected);
    if (c.expected) {
      EXPECT_EQ(platform::ParseFileVersion(c.expected->ToString()), c.expected);
    }
  }
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((FileVersion{1, 0, 65535, 20}.ToString()), "1.0.65535.20");
}

TEST(FileVersion, OrdersPartByPart) {
  struct Case {
    const char* lower;
    const char* higher;
  } cases[] = {
      {"1.0.0.0", "2.0.0.0"},     {"1.9.9.9", "2.0.0.0"},  {"1.2.3.4", "1.2.3.5"},
      {"1.2.3.65535", "1.2.4.0"}, {"9.0.0.0", "10.0.0.0"}, {"1.2.9.0", "1.2.10.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    FileVersion lo = *platform::ParseFileVersion(c.lower);
    FileVersion hi = *platform::ParseFileVersion(c.higher);
    EXPECT_LT(lo, hi);
    EXPECT_GT(hi, lo);
    EXPECT_NE(lo, hi);
  }
  EXPECT_EQ(*platform::ParseFileVersion("3.1.4.1"), (FileVersion{3, 1, 4, 1}));
}

// Built at run time so this test binary itself carries no marker.
std::string Marker() {
  std::string m = ":NOISREVELIFXV";
  std::reverse(m.begin(), m.end());
  return m;
}

class ReadFileVersionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.Ok()); }
  // The counter gives each file its own name, so cases in a loop never overwrite one another. The
  // stream is a temporary that closes at the end of its statement, so the bytes are on file before
  // the path is returned.
  std::string Write(const std::string& bytes) {
    std::string path = tmp_ / ("file" + std::to_string(count_++));
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
    return path;
  }
  const vx::test::TempDir tmp_{"vxver-"};
  int count_ = 0;
};

TEST_F(ReadFileVersionTest, RealMarkedProgram) {
  EXPECT_EQ(platform::ReadFileVersion(VX_MARKED_PROGRAM), (FileVersion{2, 5, 17, 1214}));
}

TEST_F(ReadFileVersionTest, BinaryWithoutMarkerHasNoVersion) {
  // Holds only while no marker followed by a version stands as a literal in this source, which is
  // why Marker reverses its text.
  EXPECT_EQ(platform::ReadFileVersion("/proc/self/exe"), std::nullopt);
}

TEST_F(ReadFileVersionTest, MissingEmptyOrUnmarkedFilesHaveNoVersion) {
  EXPECT_EQ(platform::ReadFileVersion(tmp_ / "missing"), std::nullopt);
  EXPECT_EQ(platform::ReadFileVersion(tmp_.Path()), std::nullopt);
  EXPECT_EQ(platform::ReadFileVersion(Write("")), std::nullopt);
  EXPECT_EQ(platform::ReadFileVersion(Write(std::string(200000, 'x'))), std::nullopt);
  EXPECT_EQ(platform::ReadFileVersion(Write(Marker())), std::nullopt);
  EXPECT_EQ(platform::ReadFileVersion(Write(Marker() + "1.2.3")), std::nullopt);
  EXPECT_EQ(platform::ReadFileVersion(Write("VXFILEVERSION 1.2.3.4")), std::nullopt);
}

TEST_F(ReadFileVersionTest, WhatIsNotARegularFileHasNoVersionAndNeverBlocks) {
  const vx::test::SpecialFiles special(tmp_.Path());
  ASSERT_TRUE(special.Ok());
  // There is no time limit: a reader that blocked on one of these paths would hang the test
  // instead of failing it.
  for (const std::string& path : special.Paths())
    EXPECT_EQ(platform::ReadFileVersion(path), std::nullopt) << path;
}

TEST_F(ReadFileVersionTest, FirstValidVersionWins) {
  struct Case {
    std::string bad;
  } cases[] = {{"1.2.3"}, {"1.2.3.70000"}, {"1.2.3.4.5"}, {"1.2.3.20261214"},
               {""},      {"x1.2.3.4"},    {"1..2.3.4"},  {"111111111111111111111111111111"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bad);
    // The literal is split after 7f because the E of ELF would otherwise be read as another hex
    // digit. The 70000 filler bytes put the first valid version more than 65536 bytes behind the
    // bad one, so the search must go on across reads.
    std::string bytes =
        "\x7f"
        "ELF" +
        std::string(100, '\0') + Marker() + c.bad + '\0' + std::string(70000, 'y') + Marker() +
        "3.4.5.6" + '\0' + Marker() + "7.7.7.7" + '\0';
    EXPECT_EQ(platform::ReadFileVersion(Write(bytes)), (FileVersion{3, 4, 5, 6}));
  }
  // At the very end of the file, without a terminator.
  EXPECT_EQ(platform::ReadFileVersion(Write(std::string(10, 'z') + Marker() + "1.2.3.4")),
            (FileVersion{1, 2, 3, 4}));
}

TEST_F(ReadFileVersionTest, MarkerAcrossReadBoundaries) {
  // Every placement of marker and version across the usual read sizes' boundaries.
  const std::string marked = Marker() + "65535.12.345.6789";
  for (std::size_t boundary : {std::size_t{4096}, std::size_t{65536}, std::size_t{131072}}) {
    // The marked text has 14 + 17 = 31 bytes. With 0 before the boundary it starts right on it,
    // with 14 the cut falls between marker and version, with 31 it ends there, and with 32 one
    // zero byte also fits in front.
    for (std::size_t before = 0; before <= marked.size() + 1; ++before) {
      SCOPED_TRACE("boundary " + std::to_string(boundary) + ", " + std::to_string(before) +
                   " bytes before it");
      std::string bytes(boundary - before, '\0');
      bytes += marked;
      bytes += std::string(100, '\0');
      EXPECT_EQ(platform::ReadFileVersion(Write(bytes)), (FileVersion{65535, 12, 345, 6789}));
    }
  }
}

}  // namespace

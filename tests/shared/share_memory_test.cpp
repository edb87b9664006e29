// The frame-grab mapping: sizes, reuse, the row flip, bounded copies and unique names.
#include "shared/share_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vx {
namespace {

std::uint32_t PixelAt(const ShareMemoryManager& m, int x, int y) {
  std::uint32_t v;
  std::memcpy(&v, m.View() + (static_cast<std::size_t>(y) * m.Width() + x) * 4, 4);
  return v;
}

void FillRowsWithTheirIndex(ShareMemoryManager& m) {
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x) {
      const std::uint32_t v = static_cast<std::uint32_t>(y * 1000 + x);
      std::memcpy(m.View() + (static_cast<std::size_t>(y) * m.Width() + x) * 4, &v, 4);
    }
}

TEST(ShareMemoryManagerTest, CreatesAZeroFilledImageOfTheGivenSize) {
  ShareMemoryManager m;
  EXPECT_EQ(m.Mapping(), nullptr);
  EXPECT_EQ(m.View(), nullptr);
  platform::SharedImage* image = m.Create(7, 5);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Size(), 7u * 5u * 4u);
  EXPECT_EQ(m.Width(), 7);
  EXPECT_EQ(m.Height(), 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(PixelAt(m, x, y), 0u);
}

TEST(ShareMemoryManagerTest, EmptyOrNegativeSizesGiveNothingAndKeepTheOldMapping) {
  ShareMemoryManager m;
  ASSERT_NE(m.Create(4, 4), nullptr);
  FillRowsWithTheirIndex(m);
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-1, 5}, {5, -3}}) {
    EXPECT_EQ(m.Create(w, h), nullptr) << w << "x" << h;
    ASSERT_NE(m.Mapping(), nullptr);
    EXPECT_EQ(m.Width(), 4);
    EXPECT_EQ(PixelAt(m, 3, 2), 2003u);
  }
}

TEST(ShareMemoryManagerTest, TheSameSizeKeepsTheMappingAndItsPixels) {
  ShareMemoryManager m;
  platform::SharedImage* first = m.Create(6, 3);
  ASSERT_NE(first, nullptr);
  FillRowsWithTheirIndex(m);
  const std::uint8_t* view = m.View();
  EXPECT_EQ(m.Create(6, 3), first);
  EXPECT_EQ(m.View(), view);
  EXPECT_EQ(PixelAt(m, 5, 2), 2005u);
  // Another size makes a new, empty block of exactly that size.
  ASSERT_NE(m.Create(3, 6), nullptr);
  EXPECT_EQ(m.Mapping()->Size(), 3u * 6u * 4u);
  EXPECT_EQ(PixelAt(m, 2, 5), 0u);
}

TEST(ShareMemoryManagerTest, SizesBeyondTheAddressSpaceAreRefused) {
  ShareMemoryManager m;
  // 2^31-1 squared times four does not fit 63 bits: no mapping, nothing written.
  EXPECT_EQ(m.Create(2147483647, 2147483647), nullptr);
  EXPECT_EQ(m.Mapping(), nullptr);
  EXPECT_EQ(m.Width(), 0);
}

TEST(ShareMemoryManagerTest, FlipSwapsRowsAroundTheMiddle) {
  struct Case {
    int height;
    std::vector<int> expectedRows;  // the old row now at each row
  } cases[] = {{4, {3, 2, 1, 0}}, {3, {2, 1, 0}}, {1, {0}}, {2, {1, 0}}};
  for (const Case& c : cases) {
    ShareMemoryManager m;
    ASSERT_NE(m.Create(3, c.height), nullptr);
    FillRowsWithTheirIndex(m);
    m.FlipRows();
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(PixelAt(m, x, y), static_cast<std::uint32_t>(c.expectedRows[y] * 1000 + x))
            << "height " << c.height << " row " << y;
  }
  ShareMemoryManager none;
  none.FlipRows();  // no mapping: nothing happens
}

TEST(ShareMemoryManagerTest, CopiesStayInsideTheMapping) {
  // A source larger than the mapping in both directions: only the overlap is copied, and the
  // bytes after the block are never touched (the block is exactly the image, so a write past
  // it would fault or show in the sanitizer runs).
  ShareMemoryManager m;
  ASSERT_NE(m.Create(4, 3), nullptr);
  std::vector<std::uint32_t> big(10 * 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) big[y * 10 + x] = static_cast<std::uint32_t>(y * 100 + x);
  ASSERT_TRUE(m.CopyPixels(big.data(), 10, 8, 10 * 4));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(PixelAt(m, x, y), static_cast<std::uint32_t>(y * 100 + x));

  // A smaller source fills its part; the rest keeps what it had.
  std::vector<std::uint32_t> small(2 * 2, 7u);
  ASSERT_TRUE(m.CopyPixels(small.data(), 2, 2, 2 * 4));
  EXPECT_EQ(PixelAt(m, 1, 1), 7u);
  EXPECT_EQ(PixelAt(m, 2, 1), 102u);
  EXPECT_EQ(PixelAt(m, 0, 2), 200u);

  // Without a mapping, or with a stride shorter than a row, nothing is copied.
  EXPECT_FALSE(m.CopyPixels(small.data(), 2, 2, 4));
  ShareMemoryManager empty;
  EXPECT_FALSE(empty.CopyPixels(small.data(), 2, 2, 8));
}

TEST(ShareMemoryManagerTest, EveryManagerHasItsOwnNameAndBlock) {
  // The names carry the process id and a per-process count, so two managers (and two runs of
  // the program) never share a mapping, and a second manager does not rename the first.
  ShareMemoryManager a;
  const std::string nameA = a.Name();
  ShareMemoryManager b;
  EXPECT_NE(a.Name(), b.Name());
  EXPECT_EQ(a.Name(), nameA);
  const std::string pid = std::to_string(getpid());
  EXPECT_EQ(a.Name().rfind("vxView_FullWndDIB_" + pid + "_", 0), 0u) << a.Name();
  ASSERT_NE(a.Create(2, 2), nullptr);
  ASSERT_NE(b.Create(2, 2), nullptr);
  EXPECT_NE(a.View(), b.View());
  EXPECT_EQ(a.Mapping()->Name(), a.Name());
  const std::uint32_t marker = 0xABCDEF;
  std::memcpy(a.View(), &marker, 4);
  EXPECT_EQ(PixelAt(b, 0, 0), 0u);
}

}  // namespace
}  // namespace vx

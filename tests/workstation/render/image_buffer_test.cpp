/*
 * Checks how an ImageBuffer lays out its 8-bit and 32-bit rows, when Resize8 and Resize32 reuse
 * the block at `data`, and what Free, FlipRows and a move leave behind. The tests read the public
 * fields directly, so a change to what these fields hold shows here at once. `size` counts the
 * bytes in use (stride times height), while `capacity` counts the bytes held and survives a
 * shrink, which is how a later growth can do without an allocation.
 */
#include "workstation/render/image_buffer.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <gtest/gtest.h>

namespace {

using vx::tridex::ImageBuffer;

struct LayoutCase {
  bool bytes32;
  std::int32_t w, h;
  bool align;
  std::int32_t stride, size;
};

// An aligned stride is the row's byte count rounded up to a multiple of 4: ten 8-bit pixels take
// 12 bytes aligned and 10 unaligned. Rows of 32-bit pixels are multiples of 4 already. A width of
// 0 gives stride and size 0.
constexpr LayoutCase kLayouts[] = {
    {false, 10, 3, true, 12, 36}, {false, 10, 3, false, 10, 30}, {false, 4, 2, true, 4, 8},
    {false, 1, 1, true, 4, 4},    {true, 10, 3, true, 40, 120},  {true, 3, 5, false, 12, 60},
    {true, 0, 7, true, 0, 0},
};

TEST(ImageBufferTest, StrideAndSizeFollowPixelWidthAndAlignment) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(testing::Message() << (c.bytes32 ? "32-bit " : "8-bit ") << c.w << "x" << c.h
                                    << (c.align ? " aligned" : ""));
    // A new buffer for each case: capacity equals size only while no larger block is left from
    // before.
    ImageBuffer b;
    if (c.bytes32)
      b.Resize32(c.w, c.h, c.align);
    else
      b.Resize8(c.w, c.h, c.align);
    EXPECT_EQ(b.width, c.w);
    EXPECT_EQ(b.height, c.h);
    EXPECT_EQ(b.stride, c.stride);
    EXPECT_EQ(b.size, c.size);
    EXPECT_EQ(b.capacity, c.size);
    EXPECT_EQ(b.aligned, c.align ? 1 : 0);
  }
}

TEST(ImageBufferTest, SmallerSizeKeepsBlockAndGrowingBackAllocatesNothing) {
  ImageBuffer b;
  b.Resize32(8, 8, true);
  std::uint8_t* block = b.data;
  std::memset(b.data, 0x5A, static_cast<std::size_t>(b.size));
  b.Resize32(2, 3, true);
  EXPECT_EQ(b.data, block);
  // 8 * 8 * 4 bytes from the first resize.
  EXPECT_EQ(b.capacity, 256);
  EXPECT_EQ(b.size, 24);
  EXPECT_EQ(b.data[0], 0x5A);  // content is not cleared
  b.Resize8(16, 16, false);    // exactly the old capacity
  EXPECT_EQ(b.data, block);
  EXPECT_EQ(b.size, 256);
  b.Resize8(16, 17, false);  // one row more needs a new block
  EXPECT_EQ(b.capacity, 272);
  EXPECT_EQ(b.size, 272);
}

TEST(ImageBufferTest, ResizeToCurrentSizeChangesNothingNotEvenTheFlag) {
  ImageBuffer b;
  b.Resize8(10, 3, true);
  b.Resize8(10, 3, false);
  EXPECT_EQ(b.aligned, 1);
  EXPECT_EQ(b.stride, 12);
  b.Resize32(10, 3, false);  // same size, other pixel kind: still nothing
  EXPECT_EQ(b.stride, 12);
}

TEST(ImageBufferTest, FreeEmptiesAndNextResizeAllocates) {
  ImageBuffer b;
  b.Resize8(5, 5, true);
  b.Free();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(b.size, 0);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(b.height, 0);
  EXPECT_EQ(b.stride, 0);
  b.Resize8(5, 5, false);
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(b.size, 25);
}

TEST(ImageBufferTest, NegativeSizeIsIgnoredAndOversizeLeavesBufferEmpty) {
  ImageBuffer b;
  b.Resize8(4, 4, false);
  b.Resize8(-1, 4, false);
  EXPECT_EQ(b.width, 4);
  EXPECT_NE(b.data, nullptr);
  // Two rows of 2^31 - 1 four-byte pixels do not fit a 32-bit size. The earlier 4x4 block is given
  // up too, not kept as after the negative width.
  EXPECT_THROW(b.Resize32(std::numeric_limits<std::int32_t>::max(), 2, true), std::bad_alloc);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(b.width, 0);
}

TEST(ImageBufferTest, FlipRowsSwapsRowsAndKeepsMiddleRow) {
  for (std::int32_t h : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(h);
    ImageBuffer b;
    b.Resize8(3, h, true);
    // Three pixels take a 4-byte stride, so the fill and the check include the padding byte. Row r
    // gets r + 1 and must end up as h - r: for h = 3, rows 1, 2, 3 become 3, 2, 1.
    for (std::int32_t r = 0; r < h; ++r) std::memset(b.data + r * b.stride, r + 1, 4);
    b.FlipRows();
    for (std::int32_t r = 0; r < h; ++r)
      for (int i = 0; i < 4; ++i) EXPECT_EQ(b.data[r * b.stride + i], h - r);
  }
}

TEST(ImageBufferTest, FlipOfEmptyBufferDoesNothing) {
  ImageBuffer b;
  b.FlipRows();
  b.Resize8(0, 3, true);
  b.FlipRows();
  EXPECT_EQ(b.size, 0);
}

TEST(ImageBufferTest, MoveHandsOverTheBlock) {
  ImageBuffer a;
  a.Resize32(2, 2, true);
  std::uint8_t* block = a.data;
  ImageBuffer b(std::move(a));
  EXPECT_EQ(b.data, block);
  EXPECT_EQ(b.size, 16);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.size, 0);
}

}  // namespace

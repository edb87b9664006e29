/*
 * Checks the growable byte buffer, the typed and pointer arrays, the pixel surface, the descriptor
 * read and write helpers, and the pool from which byte buffers can take their room. The tests read
 * the public fields directly and compare block addresses to tell whether a call moved, reused or
 * released memory. Capacity grows in whole multiples of growBy, and the expected capacities follow
 * from that. A failed growth leaves a byte buffer or array as it was but leaves a pixel surface
 * empty. Buffers from a pool share ownership of its blocks, go back to the heap when they outgrow
 * their room, and may be freed from several threads.
 */
#include "shared/buffers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace {

using vx::ByteBuffer;
using vx::DibBuffer;
using vx::GrowArray;
using vx::Point3;
using vx::PtrArray;

// Shaped like the DICOM reader's element table entry: fresh entries must be
// recognisable as unwritten.
struct ElementRecord {
  std::int32_t tag;
  std::int32_t vr;
  std::int32_t valueLength;
  std::int32_t depth;
};

}  // namespace

// A specialisation has to be declared in a namespace that encloses its template, so the unnamed
// namespace is closed before it and reopened after. It must also come before the first use of
// GrowArray with this type, or the general version would already be chosen.
template <>
struct vx::GrowArrayInit<ElementRecord> {
  static void Fill(ElementRecord* block, std::int32_t count) noexcept {
    for (std::int32_t i = 0; i < count; ++i) {
      // The tag is left unset, so the tests read it only from entries that were appended.
      block[i].vr = -1;
      block[i].valueLength = -1;
      block[i].depth = -1;
    }
  }
};

namespace {

void FillBytes(ByteBuffer& b, std::int32_t n) {
  b.Resize(n);
  // Values start at 1, so that a written byte differs from a zeroed one. Up to 255 bytes each
  // value is distinct.
  for (std::int32_t i = 0; i < n; ++i) b.data[i] = static_cast<std::uint8_t>(i + 1);
}

TEST(ByteBufferTest, ReserveGrowsInBlocksAndKeepsContent) {
  ByteBuffer b;
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.growBy, 16);
  b.Reserve(1);
  // Capacity is the request rounded up to a multiple of growBy: 1 gives 16, and 17 below gives 32.
  // Reserve leaves size alone.
  EXPECT_EQ(b.capacity, 16);
  EXPECT_EQ(b.size, 0);
  FillBytes(b, 10);
  b.Reserve(17);
  EXPECT_EQ(b.capacity, 32);
  EXPECT_EQ(b.size, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b.data[i], i + 1);
  const std::uint8_t* block = b.data;
  // A request that already fits changes nothing, so pointers into the block stay good.
  b.Reserve(10);
  EXPECT_EQ(b.capacity, 32);
  EXPECT_EQ(b.data, block);
}

TEST(ByteBufferTest, ResizeShrinksOnlySizeAndFreeReleases) {
  ByteBuffer b;
  FillBytes(b, 40);
  EXPECT_EQ(b.capacity, 48);
  const std::uint8_t* block = b.data;
  b.Resize(0);
  EXPECT_EQ(b.size, 0);
  EXPECT_EQ(b.capacity, 48);
  EXPECT_EQ(b.data, block);
  b.Resize(40);  // bytes behind size survive a shrink
  EXPECT_EQ(b.data[39], 40);
  // A negative size is ignored, not treated as zero.
  b.Resize(-5);
  EXPECT_EQ(b.size, 40);
  b.growBy = 7;
  b.Free();
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(b.size, 0);
  // Free gives up the block but keeps the growth step for later use.
  EXPECT_EQ(b.growBy, 7);
}

TEST(ByteBufferTest, CopyFromTakesStepAndBytes) {
  struct Case {
    std::int32_t sourceStep;
    std::int32_t expectedStep;
    std::int32_t expectedCapacity;  // for 10 bytes
  };
  // The copy takes the source's step, or 4 when that is zero or negative, and rounds 10 bytes up
  // by it: 16 gives 16, 4 gives 12, 5 gives 10.
  for (Case c : {Case{16, 16, 16}, Case{0, 4, 12}, Case{-3, 4, 12}, Case{5, 5, 10}}) {
    ByteBuffer source;
    FillBytes(source, 10);
    // The step is changed only after filling, because a buffer with a zero step cannot grow.
    source.growBy = c.sourceStep;
    ByteBuffer copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.growBy, c.expectedStep) << c.sourceStep;
    EXPECT_EQ(copy.capacity, c.expectedCapacity) << c.sourceStep;
    ASSERT_EQ(copy.size, 10);
    EXPECT_NE(copy.data, source.data);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(copy.data[i], i + 1);
  }
}

TEST(ByteBufferTest, CopyFromIntoLargerBufferKeepsBlock) {
  ByteBuffer big;
  FillBytes(big, 100);
  const std::uint8_t* block = big.data;
  ByteBuffer small;
  FillBytes(small, 3);
  big.CopyFrom(small);
  EXPECT_EQ(big.data, block);
  EXPECT_EQ(big.size, 3);
  // 100 bytes needed seven steps of 16, and the larger block is kept for the three bytes copied
  // in.
  EXPECT_EQ(big.capacity, 112);
  big.CopyFrom(big);  // onto itself: nothing changes
  EXPECT_EQ(big.size, 3);
  EXPECT_EQ(big.data[2], 3);
}

TEST(ByteBufferTest, CopyAndMoveAreIndependent) {
  ByteBuffer a;
  FillBytes(a, 5);
  ByteBuffer b = a;
  b.data[0] = 99;
  EXPECT_EQ(a.data[0], 1);
  ByteBuffer c = std::move(a);
  // Reading the moved-from buffer is deliberate: it must be left without a block, or both would
  // own the same one.
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(c.size, 5);
  EXPECT_EQ(c.data[4], 5);
}

TEST(ByteBufferTest, FailedReserveLeavesBufferAsItWas) {
  ByteBuffer b;
  FillBytes(b, 20);
  const std::uint8_t* block = b.data;
  // Rounding the largest int32 up to a multiple of 16 gives 2147483648, which no longer fits the
  // capacity field.
  EXPECT_THROW(b.Reserve(std::numeric_limits<std::int32_t>::max()), std::bad_alloc);
  EXPECT_EQ(b.data, block);
  EXPECT_EQ(b.capacity, 32);
  EXPECT_EQ(b.size, 20);
  // With a zero step there is no multiple to round up to, so growth fails, while the 32 bytes
  // already held remain.
  b.growBy = 0;
  EXPECT_THROW(b.Reserve(64), std::bad_alloc);
  EXPECT_EQ(b.capacity, 32);
}

TEST(GrowArrayTest, FreshElementRecordsAreMarkedUnwritten) {
  GrowArray<ElementRecord> table;
  table.Reserve(1);
  ASSERT_EQ(table.capacity, 16);
  // The first and last entries show that the whole new block was filled, not just the one
  // requested.
  for (const ElementRecord& r : {table.data[0], table.data[15]}) {
    EXPECT_EQ(r.vr, -1);
    EXPECT_EQ(r.valueLength, -1);
    EXPECT_EQ(r.depth, -1);
  }
  for (std::int32_t i = 0; i < 16; ++i) table.Append(ElementRecord{i, 7, 8, 0});
  // The seventeenth entry forces a new block. The fill must run before the old entries are copied
  // in, or not touch them.
  table.Append(ElementRecord{16, 7, 8, 0});
  ASSERT_EQ(table.capacity, 32);
  EXPECT_EQ(table[15].tag, 15);  // old entries copied over the marks
  EXPECT_EQ(table[15].vr, 7);
  EXPECT_EQ(table.data[17].vr, -1);
  EXPECT_EQ(table.data[31].depth, -1);

  GrowArray<ElementRecord> copy;
  copy.CopyFrom(table);
  EXPECT_EQ(copy.count, 17);
  // Entry 20 lies past the 17 copied ones, so it shows that the spare room of a copy is marked
  // too.
  EXPECT_EQ(copy.data[20].vr, -1);
}

TEST(GrowArrayTest, AppendRemoveClearFree) {
  GrowArray<std::int32_t> a;
  for (int i = 0; i < 20; ++i) a.Append(i * 10);
  EXPECT_EQ(a.count, 20);
  EXPECT_EQ(a.capacity, 32);
  // From 0 to 190, this removes 0, the next call removes 190 at index 18, and the third removes 60
  // at index 5, leaving 17 entries.
  a.RemoveAt(0);
  a.RemoveAt(18);  // the last one
  a.RemoveAt(5);
  ASSERT_EQ(a.count, 17);
  std::int32_t expected[] = {10,  20,  30,  40,  50,  70,  80,  90, 100,
                             110, 120, 130, 140, 150, 160, 170, 180};
  for (int i = 0; i < 17; ++i) EXPECT_EQ(a[i], expected[i]) << i;
  // Indexes outside the array are ignored; 17 equals count and is the first one past the end.
  for (std::int32_t bad : {-1, 17, 1000}) {
    a.RemoveAt(bad);
    EXPECT_EQ(a.count, 17) << bad;
  }
  const std::int32_t* block = a.data;
  a.Clear();
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.capacity, 32);
  EXPECT_EQ(a.data, block);
  a.Free();
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.capacity, 0);
}

TEST(GrowArrayTest, AppendOfOwnElementSurvivesGrowth) {
  GrowArray<Point3> points;
  // Sixteen points fill the first block exactly, so the next Append has to move while its argument
  // still points into the old block.
  for (int i = 0; i < 16; ++i) points.Append(Point3{float(i), 1, 2});
  points.Append(points[3]);  // the reference dies with the old block
  ASSERT_EQ(points.count, 17);
  EXPECT_EQ(points[16], (Point3{3, 1, 2}));
}

TEST(GrowArrayTest, ResizeAndCopyFrom) {
  GrowArray<Point3> a;
  a.Resize(3);
  EXPECT_EQ(a.count, 3);
  EXPECT_EQ(a.capacity, 16);
  a[0] = a[1] = Point3{};
  a[2] = Point3{1, 2, 3};
  a.Resize(-1);
  EXPECT_EQ(a.count, 3);
  // A zero step is replaced by 4 in the copy, which is why three entries get a capacity of 4.
  a.growBy = 0;
  GrowArray<Point3> b;
  b.CopyFrom(a);
  EXPECT_EQ(b.growBy, 4);
  EXPECT_EQ(b.capacity, 4);
  EXPECT_EQ(b.count, 3);
  EXPECT_EQ(b[2], (Point3{1, 2, 3}));
  GrowArray<Point3> c = b;
  c[2].x = 9;
  EXPECT_EQ(b[2].x, 1);
  float sum = 0;
  // The loop must stop at count and not at capacity: the third point adds 3 and the fourth slot is
  // not visited.
  for (const Point3& p : b) sum += p.z;
  EXPECT_EQ(sum, 3);
}

TEST(GrowArrayTest, OversizedReserveFailsAndLeavesArray) {
  GrowArray<Point3> a;
  a.Append(Point3{1, 1, 1});
  // The limit less 3, rounded up to a multiple of 16, is 2147483648, one more than an int32 can
  // hold.
  EXPECT_THROW(a.Reserve(std::numeric_limits<std::int32_t>::max() - 3), std::bad_alloc);
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(a.capacity, 16);
  EXPECT_EQ(a[0], (Point3{1, 1, 1}));
}

TEST(PtrArrayTest, HoldsPointersWithoutOwningThem) {
  int values[40];
  PtrArray<int> p;
  for (int& v : values) p.Append(&v);
  EXPECT_EQ(p.count, 40);
  EXPECT_EQ(p.capacity, 48);
  p.RemoveAt(0);
  // One pointer is already gone, so count is 39 and index 40 is ignored.
  p.RemoveAt(40);
  EXPECT_EQ(p.count, 39);
  EXPECT_EQ(p[0], &values[1]);
  EXPECT_EQ(p[38], &values[39]);
  PtrArray<int> q;
  q.CopyFrom(p);
  EXPECT_EQ(q.count, 39);
  EXPECT_EQ(q[10], &values[11]);
  q.Clear();
  EXPECT_EQ(q.capacity, 48);
  q.Free();
  EXPECT_EQ(q.items, nullptr);
  // Freeing the copy releases only its own list of pointers; the other array still has its
  // entries.
  EXPECT_EQ(p.count, 39);
}

// Appending one by one must not copy the whole array again every `growBy` entries: a series of
// a million one-pixel frames would take minutes. Each new block holds at least half as much
// again, so the blocks are few whatever the step; Reserve still takes exactly the blocks asked.
TEST(GrowArrayTest, AppendGrowsGeometricallyWhateverTheStep) {
  constexpr std::int32_t kEntries = 100000;
  for (std::int32_t step : {1, 16}) {
    SCOPED_TRACE(step);
    GrowArray<std::int32_t> values;
    values.growBy = step;
    PtrArray<std::int32_t> pointers;
    pointers.growBy = step;
    int valueBlocks = 0, pointerBlocks = 0;
    for (std::int32_t i = 0; i < kEntries; ++i) {
      const std::int32_t before = values.capacity, pointersBefore = pointers.capacity;
      values.Append(i);
      pointers.Append(nullptr);
      valueBlocks += values.capacity != before;
      pointerBlocks += pointers.capacity != pointersBefore;
      ASSERT_EQ(values.capacity % step, 0);
    }
    // Growing by half each time reaches 100000 in roughly 30 blocks even from a step of 1, whereas
    // a fixed step of 16 would take 6250.
    EXPECT_LT(valueBlocks, 40);
    EXPECT_LT(pointerBlocks, 40);
    // The last growth began below kEntries, so it adds at most half of that plus the rounding.
    EXPECT_LE(values.capacity, kEntries + kEntries / 2 + step);
    for (std::int32_t i = 0; i < kEntries; i += 997) ASSERT_EQ(values[i], i);
  }
  GrowArray<std::int32_t> exact;
  exact.growBy = 1;
  exact.Reserve(5);
  exact.Reserve(6);
  // Reserve takes 6 here; growing by half would have given 7.
  EXPECT_EQ(exact.capacity, 6);
}

// The geometric step gives way near the 32-bit capacity limit instead of refusing an array
// that still fits.
TEST(GrowArrayTest, GrowLengthNearTheLimit) {
  using vx::buffers_detail::GrowLength;
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(GrowLength(1, 0, 16), 16);
  EXPECT_EQ(GrowLength(17, 16, 16), 32);
  // Half again of 6 is 9, which exceeds the 7 needed. In the case above, 16 grows to 24 and is
  // rounded up to 32.
  EXPECT_EQ(GrowLength(7, 6, 1), 9);
  // Half again would pass the limit, so the result falls back to the length actually needed.
  EXPECT_EQ(GrowLength(kMax - 10, kMax - 11, 1), kMax - 10);
  EXPECT_EQ(GrowLength(kMax, kMax - 1, 1), kMax);
  // The needed length is 64 bits wide, so a count just past the int32 limit arrives intact and can
  // be refused.
  EXPECT_THROW(GrowLength(std::int64_t{kMax} + 1, kMax, 1), std::bad_alloc);
  EXPECT_THROW(GrowLength(5, 4, 0), std::bad_alloc);
}

// No block and no surface; `aligned` is left to the callers.
void ExpectNoSurface(const DibBuffer& d) {
  EXPECT_EQ(d.pixels, nullptr);
  EXPECT_EQ(d.capacity, 0);
  EXPECT_EQ(d.size, 0);
  EXPECT_EQ(d.width, 0);
  EXPECT_EQ(d.height, 0);
  EXPECT_EQ(d.stride, 0);
}

TEST(DibBufferTest, NewBufferIsEmpty) {
  DibBuffer d;
  ExpectNoSurface(d);
  EXPECT_EQ(d.aligned, 0);
}

TEST(DibBufferTest, ResizeGrowsBlockOnlyWhenLarger) {
  DibBuffer d;
  d.Resize(101, 50, true);
  // A pixel takes four bytes, so 101 pixels make a row of 404 bytes and 50 rows make 20200.
  EXPECT_EQ(d.stride, 404);
  EXPECT_EQ(d.size, 20200);
  EXPECT_EQ(d.capacity, 20200);
  EXPECT_EQ(d.aligned, 1);
  const std::uint8_t* block = d.pixels;
  d.Resize(50, 20, true);
  // A smaller surface reuses the block: only the dimensions, stride and size change, not the
  // capacity.
  EXPECT_EQ(d.pixels, block);
  EXPECT_EQ(d.capacity, 20200);
  EXPECT_EQ(d.size, 4000);
  EXPECT_EQ(d.stride, 200);
  EXPECT_EQ(d.width, 50);
  EXPECT_EQ(d.height, 20);
  // Clearing the flag by hand exposes any work done by the next call, since a real resize would
  // set it back to 1.
  d.aligned = 0;
  d.Resize(50, 20, true);  // same size: untouched
  EXPECT_EQ(d.aligned, 0);
  EXPECT_EQ(d.size, 4000);
  d.Resize(200, 200, false);  // rows are word-aligned regardless
  EXPECT_EQ(d.stride, 800);
  EXPECT_EQ(d.capacity, 160000);
  EXPECT_EQ(d.aligned, 1);
  // A negative dimension is ignored, and the previous surface stays.
  d.Resize(-1, 10);
  EXPECT_EQ(d.width, 200);
  d.Release();
  ExpectNoSurface(d);
}

TEST(DibBufferTest, OversizedResizeLeavesBufferEmpty) {
  DibBuffer d;
  d.Resize(10, 10);
  // This would need 40 billion bytes. The earlier surface is given up as well, so a caller that
  // catches the exception must not expect the old pixels.
  EXPECT_THROW(d.Resize(100000, 100000), std::bad_alloc);
  ExpectNoSurface(d);
}

TEST(DibBufferTest, FlipVerticalSwapsRows) {
  // With an odd count the middle row has to stay where it is; with an even count every row moves.
  for (std::int32_t rows : {3, 4}) {
    DibBuffer d;
    d.Resize(2, rows);
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::int32_t b = 0; b < d.stride; ++b)
        d.pixels[r * d.stride + b] = static_cast<std::uint8_t>(r * 16 + b);
    d.FlipVertical();
    for (std::int32_t r = 0; r < rows; ++r)
      for (std::int32_t b = 0; b < d.stride; ++b)
        EXPECT_EQ(d.pixels[r * d.stride + b], (rows - 1 - r) * 16 + b) << rows << " row " << r;
  }
  DibBuffer empty;
  empty.FlipVertical();
  EXPECT_EQ(empty.pixels, nullptr);
}

TEST(FdBytesTest, ReadStopsAtTheEndAndWriteReportsFailure) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_TRUE(vx::WriteFdBytes(fds[1], "abcde", 5));
  EXPECT_TRUE(vx::WriteFdBytes(fds[1], nullptr, 0));
  ::close(fds[1]);
  // Closing the write end above lets the second read finish with 2 of its 5 bytes instead of
  // waiting for more. The zeroed array supplies the terminator for the string comparison.
  char got[8] = {};
  EXPECT_EQ(vx::ReadFdBytes(fds[0], got, 3), 3);
  EXPECT_EQ(vx::ReadFdBytes(fds[0], got + 3, 5), 2);  // the writer has gone
  EXPECT_STREQ(got, "abcde");
  ::close(fds[0]);
  // A bad descriptor reads as 0 bytes, the same result as an immediate end of input.
  EXPECT_EQ(vx::ReadFdBytes(-1, got, 4), 0);
  EXPECT_FALSE(vx::WriteFdBytes(-1, "x", 1));
}

TEST(DibBufferTest, MoveTransfersSurface) {
  DibBuffer a;
  a.Resize(4, 4);
  const std::uint8_t* block = a.pixels;
  DibBuffer b = std::move(a);
  EXPECT_EQ(b.pixels, block);
  EXPECT_EQ(b.width, 4);
  // The source must let go of the block, or both destructors would free it.
  EXPECT_EQ(a.pixels, nullptr);
  EXPECT_EQ(a.capacity, 0);
}

// ---- pixel pool

using vx::PixelPool;

bool Filled(const ByteBuffer& b, std::uint8_t value) {
  for (std::int32_t i = 0; i < b.size; ++i)
    if (b.data[i] != value) return false;
  return true;
}

TEST(PixelPoolTest, CarvedBuffersAreApartAlignedAndOutliveThePool) {
  auto pool = std::make_unique<PixelPool>();
  ByteBuffer a, b;
  a.AllocateIn(*pool, 1000);
  b.AllocateIn(*pool, 3000);
  ASSERT_TRUE(a.InPool());
  EXPECT_EQ(a.size, 1000);
  // A carve has exactly the requested capacity and is not rounded up by growBy.
  EXPECT_EQ(a.capacity, 1000);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data) % 64, 0u);
  EXPECT_TRUE(a.data + a.size <= b.data || b.data + b.size <= a.data);
  std::memset(a.data, 0xAA, 1000);
  std::memset(b.data, 0xBB, 3000);
  pool.reset();  // the block stays while buffers hold it
  EXPECT_TRUE(Filled(a, 0xAA));
  // Moving hands over the place in the pool without copying, and the source no longer counts as
  // pooled.
  ByteBuffer c(std::move(b));
  EXPECT_TRUE(c.InPool());
  EXPECT_FALSE(b.InPool());
  EXPECT_EQ(b.data, nullptr);
  EXPECT_TRUE(Filled(c, 0xBB));
  // The negative length is refused before the old bytes are released, so the buffer keeps its
  // carve.
  a.AllocateIn(*std::make_unique<PixelPool>(), -1);  // ignored
  EXPECT_TRUE(Filled(a, 0xAA));
}

// A file read into the pool that turned out to be no image is freed at once: its room must
// serve the next file rather than stay a hole for the pool's lifetime.
TEST(PixelPoolTest, TheLastCarveFreedIsCarvedAgain) {
  PixelPool pool;
  ByteBuffer a, b;
  a.AllocateIn(pool, 5000);
  const std::uint8_t* first = a.data;
  a.AllocateIn(pool, 4000);  // the old bytes go first, so the new ones take their place
  EXPECT_EQ(a.data, first);
  b.AllocateIn(pool, 100);
  const std::uint8_t* second = b.data;
  EXPECT_GE(second, first + 4000);
  // Freed room is taken back only from the end of the block, and b still lies behind this one.
  a.Free();  // not the last carve: its room stays taken
  ByteBuffer c;
  c.AllocateIn(pool, 100);
  EXPECT_GT(c.data, second);
  // The order matters: c is the last carve, and once it is gone b becomes the last, so both rooms
  // are recovered and the next carve starts where b did.
  c.Free();
  b.Free();
  c.AllocateIn(pool, 64);
  EXPECT_EQ(c.data, second);
}

TEST(PixelPoolTest, KeepRange) {
  struct Case {
    const char* name;
    bool inPool;
    std::int32_t offset, length;
    bool applies;
  };
  // A range applies only if it lies wholly within the 10 bytes. Offset 10 with length 0 is
  // allowed, while 8 with 3 would end at 11 and is ignored entirely, not clipped.
  const Case cases[] = {
      {"heap: middle", false, 3, 4, true},    {"pool: middle", true, 3, 4, true},
      {"heap: all", false, 0, 10, true},      {"pool: tail", true, 6, 4, true},
      {"pool: empty", true, 10, 0, true},     {"heap: past the end", false, 8, 3, false},
      {"pool: negative", true, -1, 2, false}, {"heap: negative length", false, 2, -1, false},
  };
  PixelPool pool;
  for (const Case& k : cases) {
    ByteBuffer b;
    if (k.inPool)
      b.AllocateIn(pool, 10);
    else
      b.Resize(10);
    for (int i = 0; i < 10; ++i) b.data[i] = static_cast<std::uint8_t>(i);
    const std::uint8_t* start = b.data;
    const std::int32_t capacity = b.capacity;
    b.KeepRange(k.offset, k.length);
    if (!k.applies) {
      EXPECT_EQ(b.data, start) << k.name;
      EXPECT_EQ(b.size, 10) << k.name;
      continue;
    }
    ASSERT_EQ(b.size, k.length) << k.name;
    for (int i = 0; i < k.length; ++i) EXPECT_EQ(b.data[i], k.offset + i) << k.name;
    // Pool bytes stay where they were read; heap bytes move to the front of their block.
    EXPECT_EQ(b.data, k.inPool ? start + k.offset : start) << k.name;
    // A pooled buffer loses the room before its new start, so 10 becomes 7 for offset 3; a heap
    // block keeps its full capacity.
    EXPECT_EQ(b.capacity, k.inPool ? capacity - k.offset : capacity) << k.name;
  }
}

TEST(PixelPoolTest, GrowingOrCopyingGoesToTheHeap) {
  PixelPool pool;
  ByteBuffer b;
  b.AllocateIn(pool, 64);
  std::memset(b.data, 7, 64);
  b.Resize(32);  // within the carve
  EXPECT_TRUE(b.InPool());
  const ByteBuffer copy(b);
  EXPECT_FALSE(copy.InPool());
  EXPECT_EQ(copy.size, 32);
  EXPECT_TRUE(Filled(copy, 7));
  // The request exceeds the 64 carved bytes, so the 32 in use are copied to the heap and the
  // buffer leaves the pool.
  b.Reserve(1000);
  EXPECT_FALSE(b.InPool());
  EXPECT_EQ(b.size, 32);
  EXPECT_TRUE(Filled(b, 7));
  ByteBuffer target;
  target.AllocateIn(pool, 16);
  target.CopyFrom(copy);  // larger than the carve: a heap block of its own
  EXPECT_FALSE(target.InPool());
  EXPECT_TRUE(Filled(target, 7));
}

TEST(PixelPoolTest, LargeCarvesLeaveTheCurrentBlockAlone) {
  PixelPool pool;
  ByteBuffer small, large, next;
  small.AllocateIn(pool, 100);
  // One byte more than a quarter of a block is enough for a carve to be placed apart from the
  // current block.
  const auto big = static_cast<std::int32_t>(PixelPool::kBlockBytes / 4 + 1);
  large.AllocateIn(pool, big);
  large.data[0] = 1;
  large.data[big - 1] = 2;
  next.AllocateIn(pool, 100);
  // 100 bytes rounded up to the 64-byte alignment take 128, so next follows small directly and the
  // large carve took nothing in between.
  EXPECT_EQ(next.data, small.data + 128);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.data) % PixelPool::kHugePageBytes, 0u);
}

// The loader carves while the user-interface thread frees a closed series' frames.
TEST(PixelPoolTest, ThreadsCarveAndFreeAtOnce) {
  PixelPool pool;
  constexpr int kThreads = 4;
  constexpr int kBuffers = 300;
  // The outer vector has its full size before any thread starts, and each thread appends only to
  // its own entry, so no lock is needed here.
  std::vector<std::vector<ByteBuffer>> kept(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kBuffers; ++i) {
        ByteBuffer b;
        b.AllocateIn(pool, 1000 + 4000 * (i % 7));
        // The pattern names the thread and the round, at most 3*16 + 15 = 63, so room given to two
        // buffers at once would show up as a wrong byte.
        std::memset(b.data, t * 16 + i % 16, static_cast<std::size_t>(b.size));
        // Odd rounds free their buffer at the end of the loop body, so carving and freeing overlap
        // between threads.
        if (i % 2 == 0) kept[t].push_back(std::move(b));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Only even rounds were kept, so entry i came from round 2*i, and the expected byte is computed
  // from that.
  for (int t = 0; t < kThreads; ++t)
    for (std::size_t i = 0; i < kept[t].size(); ++i)
      EXPECT_TRUE(Filled(kept[t][i], static_cast<std::uint8_t>(t * 16 + (2 * i) % 16))) << t;
}

}  // namespace

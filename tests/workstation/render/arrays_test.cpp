// The growable arrays as the workstation keeps its element lists in them.
#include <cstdint>

#include <gtest/gtest.h>

#include "shared/buffers.h"

namespace {

// One row drives two reservations on the same array, with the capacity expected after each. In
// {16, 1, 16, 33, 48}, a request for 1 rounds up to 16, then 33 no longer fits and rounds up to
// 48.
struct ReserveCase {
  std::int32_t growBy;
  std::int32_t first;
  std::int32_t expectedFirst;
  std::int32_t second;
  std::int32_t expectedSecond;
};

constexpr ReserveCase kReserveCases[] = {
    {16, 17, 32, 16, 32},  // rounded up to the step; a smaller request changes nothing
    {2, 3, 4, 4, 4},
    {16, 1, 16, 33, 48},
    {1, 5, 5, 6, 6},
};

template <class T>
void CheckReserve(const ReserveCase& c) {
  vx::GrowArray<T> a;
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.growBy, 16);
  a.growBy = c.growBy;
  a.Reserve(c.first);
  EXPECT_EQ(a.capacity, c.expectedFirst);
  EXPECT_EQ(a.count, 0);
  T* block = a.data;
  a.Reserve(c.second);
  EXPECT_EQ(a.capacity, c.expectedSecond);
  // A second request that already fits must leave the block in place, so pointers into it stay
  // valid. After real growth the address is left unchecked, since it may or may not change.
  if (c.expectedSecond == c.expectedFirst) {
    EXPECT_EQ(a.data, block);
  }
}

TEST(GrowArrayTest, ReserveRoundsUpToTheStepForEveryElementKind) {
  for (const ReserveCase& c : kReserveCases) {
    SCOPED_TRACE(testing::Message() << "step " << c.growBy << " reserve " << c.first);
    CheckReserve<void*>(c);
    CheckReserve<vx::Point3>(c);
    CheckReserve<std::int16_t>(c);
    CheckReserve<std::int32_t>(c);
    CheckReserve<std::uint8_t>(c);
    CheckReserve<float>(c);
  }
}

TEST(GrowArrayTest, GrowingKeepsTheElementsInUse) {
  vx::GrowArray<vx::Point3> points;
  points.growBy = 2;
  for (int i = 0; i < 5; ++i) {
    // Reserve leaves count alone, so room is made before the write and the loop advances count
    // itself. With a step of 2 the capacity runs 2, 2, 4, 4, 6, so earlier points must survive two
    // growths.
    points.Reserve(points.count + 1);
    points[points.count++] = {float(i), float(2 * i), -1.0f};
  }
  EXPECT_EQ(points.capacity, 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(points[i], (vx::Point3{float(i), float(2 * i), -1.0f}));
}

TEST(GrowArrayTest, ResizeToZeroKeepsStorageAndFreeReleasesIt) {
  vx::GrowArray<vx::Point3> points;
  points.Resize(20);
  EXPECT_EQ(points.count, 20);
  // 20 rounds up to 32 under the default step of 16.
  EXPECT_EQ(points.capacity, 32);
  vx::Point3* block = points.data;
  points.Resize(0);
  EXPECT_EQ(points.count, 0);
  EXPECT_EQ(points.capacity, 32);
  EXPECT_EQ(points.data, block);
  points.Free();
  EXPECT_EQ(points.data, nullptr);
  EXPECT_EQ(points.capacity, 0);
  EXPECT_EQ(points.count, 0);
}

TEST(PtrArrayTest, ReserveRoundsUpAndNeverShrinks) {
  int a = 1, b = 2;
  vx::PtrArray<int> list;
  list.Reserve(17);
  EXPECT_EQ(list.capacity, 32);
  list.Append(&a);
  list.Append(&b);
  list.Reserve(3);
  EXPECT_EQ(list.capacity, 32);
  list.Reserve(40);
  EXPECT_EQ(list.capacity, 48);
  // Stops the test here on a wrong count, before the entries are indexed.
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list[0], &a);
  EXPECT_EQ(list[1], &b);
}

}  // namespace

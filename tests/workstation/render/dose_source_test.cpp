// The dose source list and its radial kernel against hand-computed values.
#include "workstation/render/dose_source.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vx::Point3;
using vx::tridex::KalvorSourceList;
using vx::tridex::RadialDoseKernel;

TEST(DoseSource, Kernel) {
  struct Case {
    float r, strength, factor, kernel, expected;
  };
  // The kernel value picks the formula, with the switch at 0.5: 0.49 gives the rational result,
  // 0.5 the polynomial one. Both are scaled by strength * factor / r², except that r of 0 or less
  // gives 1 whatever the strength.
  const Case cases[] = {
      {0.0f, 5, 5, 0, 1.0f},  // the source's own point
      {-1.0f, 5, 5, 1, 1.0f},
      {1.0f, 1, 1, 0, 0.99960016f},  // 1.0001 / 1.0005
      {1.0f, 1, 1, 0.49f, 0.99960016f},
      {1.0f, 1, 1, 1, 1.0166212f},  // 1.0128002 + 0.005019 - 0.001178 - 0.00002008
      {1.0f, 1, 1, 0.5f, 1.0166212f},
      {2.0f, 3, 0.5f, 0, 0.37440120f},  // 1.0004 / 1.002 * 3 / 4 * 0.5
      {10.0f, 2, 1, 1, 0.018502204f},   // 0.9251102 * 2 / 100
  };
  for (const Case& c : cases) {
    // The tolerance grows with the expected value: about 2e-6 near 1.
    EXPECT_NEAR(RadialDoseKernel(c.r, c.strength, c.factor, c.kernel), c.expected,
                1e-6f * (1 + c.expected))
        << c.r << " " << c.kernel;
  }
}

TEST(DoseSource, EmptyListGivesNoDose) {
  KalvorSourceList list;
  EXPECT_EQ(list.DoseAt({0, 0, 0}), 0.0f);
  // Room for four sources adds no dose until something is appended.
  list.Reset(4);
  EXPECT_EQ(list.DoseAt({1, 2, 3}), 0.0f);
}

TEST(DoseSource, SumsAllSources) {
  KalvorSourceList list;
  const Point3 positions[] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 20}};
  // Three numbers for each source: strength, factor, kernel. Positions are ten times the kernel's
  // r, so the source 20 away is seen at r = 2.
  const float values[] = {1, 1, 0, 1, 1, 1, 3, 0.5f, 0};
  list.Reset(3);
  list.Append(3, positions, values);
  ASSERT_EQ(list.count, 3);
  // At the first source: 1 from it, r = 1 polynomial from the second, r = 2 rational from the
  // third.
  EXPECT_NEAR(list.DoseAt({0, 0, 0}), 1.0f + 1.0166212f + 0.37440120f, 1e-5f);
  // 6-8-0 triangle: 10 mm from the first source.
  EXPECT_NEAR(list.DoseAt({6, 8, 0}),
              0.99960016f + RadialDoseKernel(0.1f * std::sqrt(16.0f + 64.0f), 1, 1, 1) +
                  RadialDoseKernel(0.1f * std::sqrt(36.0f + 64.0f + 400.0f), 3, 0.5f, 0),
              1e-5f);
}

TEST(DoseSource, CapacityBoundsTheList) {
  KalvorSourceList list;
  const Point3 positions[] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  const float values[] = {1, 1, 0, 2, 1, 0, 3, 1, 0, 4, 1, 0};
  list.Append(4, positions, values);  // no room yet
  EXPECT_EQ(list.count, 0);
  list.Reset(2);
  // Four are offered and the first two kept, in their order.
  list.Append(4, positions, values);
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.entries[1].x, 2.0f);
  EXPECT_EQ(list.entries[1].strength, 2.0f);
  // The list is full, so this changes nothing.
  list.Append(1, positions + 3, values + 9);
  EXPECT_EQ(list.count, 2);

  list.Reset(1);  // big enough: kept, emptied
  EXPECT_EQ(list.capacity, 2);
  EXPECT_EQ(list.count, 0);
  list.Reset(5);
  EXPECT_EQ(list.capacity, 5);
  // A negative size empties the list but keeps its storage.
  list.Reset(-3);
  EXPECT_EQ(list.capacity, 5);
  EXPECT_EQ(list.count, 0);

  // Set to a value other than 0 so that the check after Free shows a real reset.
  list.isoLineCount = 4;
  list.Free();
  EXPECT_EQ(list.entries, nullptr);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(list.isoLineCount, 0);
}

}  // namespace

/*
 * Checks how a drag turns into a width (element 0, from x) and a level (element 1, from y), with
 * gains that grow by distance band. ApplyDragGain works from the start values and the whole
 * distance, while ApplyDragGainStep adds only the last move to the current values. In both, an
 * axis whose current and previous coordinates agree is left alone.
 */
#include "shared/draggain.h"

#include <gtest/gtest.h>

namespace {

using platform::Point;

// Gains add up band by band: 1 up to 200, 2 up to 300, then 4. So 310 gives 200 + 200 + 40 = 440,
// and 400 becomes 840.
TEST(DragGain, WidthFromHorizontalDistance) {
  struct Case {
    int dx;
    float width;
  } cases[] = {{0, 400},    {1, 401},   {-1, 399},  {199, 599}, {200, 600}, {250, 700},
               {-250, 100}, {299, 798}, {300, 800}, {310, 840}, {-300, 0},  {-199, 201}};
  const float start[2] = {400, 40};
  for (const Case& c : cases) {
    float result[2] = {-1, -1};
    // The previous x is one off, so x counts as moved even for dx 0; y counts as still although it
    // is 7 from its start.
    vx::ApplyDragGain(result, {100 + c.dx, 57}, {100, 50}, {100 + c.dx + 1, 57}, start);
    EXPECT_FLOAT_EQ(result[0], c.width) << c.dx;
    EXPECT_FLOAT_EQ(result[1], -1) << "level must stay when y did not move";
  }
}

// Level gains are 1 up to 20, 2 up to 100, 10 up to 200, 20 up to 300, then 50: 150 gives 20 + 160
// + 500 = 680.
TEST(DragGain, LevelFromVerticalDistanceIsContinuous) {
  struct Case {
    int dy;
    float level;
  } cases[] = {{19, 59},    {20, 60},    {99, 218},   {100, 220},  {150, 720},   {199, 1210},
               {200, 1220}, {299, 3200}, {300, 3220}, {301, 3270}, {-150, -640}, {-20, 20}};
  const float start[2] = {400, 40};
  for (const Case& c : cases) {
    float result[2] = {-1, -1};
    vx::ApplyDragGain(result, {10, c.dy}, {10, 0}, {10, c.dy - 1}, start);
    EXPECT_FLOAT_EQ(result[1], c.level) << c.dy;
    EXPECT_FLOAT_EQ(result[0], -1) << "width must stay when x did not move";
  }
  // Continuity: one pixel more never jumps by more than the gain of the next band.
  float previous[2] = {0, 0};
  const float zero[2] = {0, 0};
  for (int d = 1; d < 400; ++d) {
    float r[2];
    vx::ApplyDragGain(r, {d, d}, {0, 0}, {d - 1, d - 1}, zero);
    EXPECT_LE(r[0] - previous[0], 4.0f) << d;
    EXPECT_LE(r[1] - previous[1], 50.0f) << d;
    EXPECT_GT(r[1], previous[1]) << d;
    previous[0] = r[0];
    previous[1] = r[1];
  }
}

// A negative distance keeps gain 1 however long it is: 310 to 320 adds 40 and 500, but -310 to
// -320 takes 10 from both.
TEST(DragGain, StepUsesTheSignedDistance) {
  struct Case {
    int start, previous, current;
    float widthChange, levelChange;
  } cases[] = {
      {0, 310, 320, 40, 500},   {0, -310, -320, -10, -10}, {0, 150, 149, -1, -10},
      {0, 5, 8, 3, 3},          {0, 250, 260, 20, 200},    {0, 30, 40, 10, 20},
      {0, 120, 100, -20, -200}, {100, 90, 80, -10, -10},
  };
  for (const Case& c : cases) {
    float values[2] = {400, 40};
    vx::ApplyDragGainStep(values, {c.current, c.current}, {c.start, c.start},
                          {c.previous, c.previous});
    EXPECT_FLOAT_EQ(values[0], 400 + c.widthChange) << c.previous << "->" << c.current;
    EXPECT_FLOAT_EQ(values[1], 40 + c.levelChange) << c.previous << "->" << c.current;
  }
  // An axis that did not move keeps its value.
  float values[2] = {400, 40};
  vx::ApplyDragGainStep(values, {320, 7}, {0, 0}, {310, 7});
  EXPECT_FLOAT_EQ(values[0], 440);
  EXPECT_FLOAT_EQ(values[1], 40);
}

}  // namespace

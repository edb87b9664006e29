// The display parameters: the fixed layouts word by word, the builders' fresh entries, the
// list limit, the geometry edits, the default curves and the CPR path buffer's CPU side.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "workstation/shell/cpr_path_buffer.h"
#include "workstation/shell/display_params.h"

namespace vx::tridex::test {
namespace {

using Spec = WindowLayoutSpec;

// Copies just the first layoutCount entries. Entries past the count may still hold words of an
// earlier layout and must stay out of the comparison.
std::vector<Spec> List(const DisplayParams& p) {
  return std::vector<Spec>(p.layouts, p.layouts + p.layoutCount);
}

// Four windows of half width and half height that tile the canvas. The values stand in the order
// x, y, w, h, kind, subKind, extra, shown, with places and sizes as fractions of the canvas.
const std::vector<Spec> kDefault = {{0, 0.5f, 0.5f, 0.5f, 2, 0, 0, 1},
                                    {0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0, 1},
                                    {0, 0, 0.5f, 0.5f, 1, 3, 0, 1},
                                    {0.5f, 0, 0.5f, 0.5f, 1, 2, 0, 1}};

// Builds the list expected after SetCprLayout: the four default windows, a hidden fifth over the
// place of the first, then the cross-section windows from entry 5 on. The constructor has already
// listed four windows, so a match also proves that SetCprLayout starts the list over instead of
// appending.
std::vector<Spec> Dental(std::vector<Spec> cross) {
  std::vector<Spec> out = kDefault;
  out.push_back({0, 0.5f, 0.5f, 0.5f, 4, 2, 0, 0});
  out.insert(out.end(), cross.begin(), cross.end());
  return out;
}

// A cross-section window, expected hidden (shown 0). Only the columns of type 6 carry a nonzero
// extra.
Spec X(float x, float y, float w, float h, int extra = 0) {
  return {x, y, w, h, 1024, 4, extra, 0};
}

TEST(DisplayParams, ConstructorHoldsTheDefaultLayoutAndTables) {
  DisplayParams p;
  EXPECT_EQ(List(p), kDefault);
  EXPECT_EQ(p.indexFunctions.slotCount, 128);
  EXPECT_EQ(p.indexFunctions.opacityTable.count, 1024 * 256);
  EXPECT_EQ(p.indexFunctions.colorTable.count, 1024 * 256 * 3);
  EXPECT_EQ(p.palette.size(), 768u);
  EXPECT_EQ(p.paletteEnabled, 0);
  EXPECT_EQ(p.defaultOpacity.count, 7);
  EXPECT_EQ(p.defaultColor.count, 7);
  EXPECT_EQ(p.defaultOpacity.range, (CurveRange{-2048, 3661}));
  EXPECT_EQ(p.defaultColor.points[4].x, 276.0f);
  EXPECT_EQ(p.defaultColor.points[4].midpoint, 0.0f);
  EXPECT_EQ(p.defaultColor.points[4].sharpness, 0.5f);
  // SetDefaultLayout appends.
  p.SetDefaultLayout();
  EXPECT_EQ(p.layoutCount, 8);
}

TEST(DisplayParams, FixedLayoutsWordByWord) {
  // The column starts are products of the same step because a decimal literal such as 0.5001f
  // could differ in its last bit from 3 * 0.1667f.
  const float s6[6] = {0 * 0.1667f, 1 * 0.1667f, 2 * 0.1667f,
                       3 * 0.1667f, 4 * 0.1667f, 5 * 0.1667f};
  struct Case {
    int type;
    std::vector<Spec> expected;
  };
  // The type equals the number of cross-section windows, except that type 0 gives nine. All of
  // them lie in the half with y below 0.5. The uneven thirds are expected as written: in type 0
  // the first window is 0.333 wide and the others 0.3333, so rounding them alike here would fail
  // the test.
  const Case cases[] = {
      {1, Dental({X(0, 0, 1, 0.5f)})},
      {2, Dental({X(0, 0, 0.5f, 0.5f), X(0.5f, 0, 0.5f, 0.5f)})},
      {3,
       Dental({X(0, 0, 0.3333f, 0.5f), X(0.333f, 0, 0.3333f, 0.5f), X(0.667f, 0, 0.3333f, 0.5f)})},
      {4, Dental({X(0, 0.25f, 0.5f, 0.25f), X(0.5f, 0.25f, 0.5f, 0.25f), X(0, 0, 0.5f, 0.25f),
                  X(0.5f, 0, 0.5f, 0.25f)})},
      {5, Dental({X(0, 0.25f, 0.25f, 0.25f), X(0, 0, 0.25f, 0.25f), X(0.25f, 0, 0.5f, 0.5f),
                  X(0.75f, 0.25f, 0.25f, 0.25f), X(0.75f, 0, 0.25f, 0.25f)})},
      {6, Dental({X(s6[0], 0, 0.1667f, 0.5f, 0), X(s6[1], 0, 0.1667f, 0.5f, 1000),
                  X(s6[2], 0, 0.1667f, 0.5f, 2000), X(s6[3], 0, 0.1667f, 0.5f, 3000),
                  X(s6[4], 0, 0.1667f, 0.5f, 4000), X(s6[5], 0, 0.1667f, 0.5f, 5000)})},
      {7,
       Dental({X(0, 0.3335f, 0.25f, 0.1665f), X(0, 0.1665f, 0.25f, 0.1665f),
               X(0, 0, 0.25f, 0.1665f), X(0.25f, 0, 0.5f, 0.5f), X(0.75f, 0.3335f, 0.25f, 0.1665f),
               X(0.75f, 0.1665f, 0.25f, 0.1665f), X(0.75f, 0, 0.25f, 0.1665f)})},
      {8,
       Dental({X(0, 0.25f, 0.25f, 0.25f), X(0.25f, 0.25f, 0.25f, 0.25f),
               X(0.5f, 0.25f, 0.25f, 0.25f), X(0.75f, 0.25f, 0.25f, 0.25f), X(0, 0, 0.25f, 0.25f),
               X(0.25f, 0, 0.25f, 0.25f), X(0.5f, 0, 0.25f, 0.25f), X(0.75f, 0, 0.25f, 0.25f)})},
      {0, Dental({X(0, 0.3335f, 0.333f, 0.1665f), X(0.333f, 0.3335f, 0.3333f, 0.1665f),
                  X(0.667f, 0.3335f, 0.3333f, 0.1665f), X(0, 0.1665f, 0.3333f, 0.1665f),
                  X(0.333f, 0.1665f, 0.3333f, 0.1665f), X(0.667f, 0.1665f, 0.3333f, 0.1665f),
                  X(0, 0, 0.3333f, 0.1665f), X(0.333f, 0, 0.3333f, 0.1665f),
                  X(0.667f, 0, 0.3333f, 0.1665f)})},
  };
  for (const Case& c : cases) {
    // Each type needs a fresh object, since words that a builder leaves alone would carry over
    // from the type before.
    DisplayParams p;
    p.SetCprLayout(c.type);
    EXPECT_EQ(List(p), c.expected) << "dental type " << c.type;
  }
  DisplayParams p;
  p.SetNerveLayout();
  EXPECT_EQ(List(p), (std::vector<Spec>{{0, 0.5f, 0.3f, 0.5f, 2, 0, 0, 1},
                                        {0.3f, 0.5f, 0.3f, 0.5f, 1, 1, 0, 1},
                                        {0, 0, 0.3f, 0.5f, 1, 3, 0, 1},
                                        {0.3f, 0, 0.3f, 0.5f, 1, 2, 0, 1},
                                        {0.6f, 0, 0.4f, 1.0f, 2048, 3, 2, 1}}));
}

TEST(DisplayParams, LayoutBuildersWriteOnlyTheWordsOfTheirTables) {
  // What a builder does not write, an entry keeps from the layout before.
  DisplayParams p;
  // Type 6 fills entries 5 to 10, so entry 6 is its second column with extra 1000. Type 2 then
  // moves entry 6 to x 0.5 but does not write extra, and the 1000 remains.
  p.SetCprLayout(6);
  p.SetCprLayout(2);
  EXPECT_EQ(p.layouts[6].extra, 1000);  // from the second column of type 6
  EXPECT_EQ(p.layouts[6].x, 0.5f);
  p.SetCprLayout(1);
  p.SetNerveLayout();
  // The projected CPR view of the nerve layout takes the place of the hidden panoramic view.
  EXPECT_EQ(p.layouts[4], (Spec{0.6f, 0, 0.4f, 1.0f, 2048, 3, 2, 0}));
  EXPECT_EQ(p.layouts[1].shown, 1);
  p.layouts[0].subKind = 6;
  p.layouts[0].extra = 7;
  // Setting the count to 0 rewinds the list without clearing its entries. SetDefaultLayout then
  // writes over entry 0, and the 6 and 7 planted above survive because it writes neither word.
  p.layoutCount = 0;
  p.SetDefaultLayout();
  EXPECT_EQ(p.layouts[0], (Spec{0, 0.5f, 0.5f, 0.5f, 2, 6, 7, 1}));
  EXPECT_EQ(p.layouts[1].subKind, 1);
}

TEST(DisplayParams, AddLayoutSpecAndLimit) {
  DisplayParams p;
  // Operation 15 with value 0 hides entry 0. Its shown word now differs from the constructor's 1,
  // so the check below can tell a kept word from a freshly set one.
  p.SetWindowGeometry(0, 15, 0, "");
  p.layoutCount = 0;
  EXPECT_EQ(p.AddLayoutSpec(8, 1, -1), 0);
  // The command keeps place and shown of what the entry held.
  EXPECT_EQ(p.layouts[0], (Spec{0, 0.5f, 0.5f, 0.5f, 8, 1, -1, 0}));
  // Each call returns the index of the entry it filled. Entry 0 is taken above, so these 63 calls
  // bring the list to its limit of 64, and the next one gets -1.
  for (int i = 1; i < 64; ++i) EXPECT_EQ(p.AddLayoutSpec(1, 0, 0), i);
  EXPECT_EQ(p.AddLayoutSpec(1, 0, 0), -1);
  EXPECT_EQ(p.layoutCount, 64);
  p.SetDefaultLayout();  // skipped silently when full
  EXPECT_EQ(p.layoutCount, 64);
}

TEST(DisplayParams, GeometryEdits) {
  struct Case {
    int op;
    std::uint32_t value;
    const char* text;
    Spec expected;
  };
  const Spec start = kDefault[1];
  // Operations 1 and 2 take two percentages packed in one value, the first in the high 16 bits:
  // (50 << 16) | 25 gives x 0.5 and y 0.25. Operation 3 reads four numbers from the text and
  // divides them by the value, or by 100 when it is 0, so 10 becomes 0.1 or, with 1000, 0.01. A
  // wide comma and a bar also separate, a field without a number reads as 0, and three fields
  // change nothing. The wide comma's literal is split because its hex escape would otherwise
  // swallow the digits of 20.
  const Case cases[] = {
      {1, (50u << 16) | 25u, "", {0.5f, 0.25f, 0.5f, 0.5f, 1, 1, 0, 1}},
      {2, (10u << 16) | 90u, "", {0.5f, 0.5f, 0.1f, 0.9f, 1, 1, 0, 1}},
      {3, 0, "10,20,30,40", {0.1f, 0.2f, 0.3f, 0.4f, 1, 1, 0, 1}},
      {3, 1000, "10,20,30,40", {0.01f, 0.02f, 0.03f, 0.04f, 1, 1, 0, 1}},
      {3,
       0,
       "10\xEF\xBC\x8C"
       "20|30,x",
       {0.1f, 0.2f, 0.3f, 0, 1, 1, 0, 1}},
      {3, 0, "10,20,30", start},
      {15, 0, "", {0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0, 0}},
      {7, 12345, "1,2,3,4", start},
  };
  for (const Case& c : cases) {
    DisplayParams p;
    p.SetWindowGeometry(1, c.op, c.value, c.text);
    const Spec& got = p.layouts[1];
    EXPECT_NEAR(got.x, c.expected.x, 1e-6f) << c.op << " " << c.text;
    EXPECT_NEAR(got.y, c.expected.y, 1e-6f) << c.op << " " << c.text;
    EXPECT_NEAR(got.w, c.expected.w, 1e-6f) << c.op << " " << c.text;
    EXPECT_NEAR(got.h, c.expected.h, 1e-6f) << c.op << " " << c.text;
    EXPECT_EQ(got.shown, c.expected.shown);
  }
  DisplayParams p;
  p.SetWindowGeometry(4, 1, 0, "");  // outside the list
  p.SetWindowGeometry(-1, 3, 0, "1,2,3,4");
  EXPECT_EQ(List(p), kDefault);
}

TEST(CprPathBuffer, DistancesMatricesAndEdgeCases) {
  CprPathBuffer b;
  const Point3 points[3] = {{0, 0, 0}, {3, 4, 0}, {3, 4, 2}};
  // The size counts segments, one fewer than the points: three points give the lengths sqrt(9 +
  // 16) = 5 and 2.
  b.Resize(2);
  b.ComputeDistances(points, 3);
  ASSERT_EQ(b.distances.count, 2);
  EXPECT_FLOAT_EQ(b.distances[0], 5.0f);
  EXPECT_FLOAT_EQ(b.distances[1], 2.0f);
  b.ComputeDistances(points, 1);  // one point: the previous distances stay
  EXPECT_EQ(b.distances.count, 2);
  EXPECT_FLOAT_EQ(b.distances[0], 5.0f);
  // Projected along x: only the z components count.
  const Point3 path[3] = {{0, 0, 0}, {5, 1, 2}, {-2, 7, 7}};
  // The steps in z are 2 and 5. The steps in y, 1 and 6, do not enter; with them the first
  // distance would be sqrt(5).
  b.ComputeProjectedDistances(path, 3, {1, 0, 0});
  EXPECT_FLOAT_EQ(b.distances[0], 2.0f);
  EXPECT_FLOAT_EQ(b.distances[1], 5.0f);
  // Along z every point falls onto the first one's plane: all zero.
  b.ComputeProjectedDistances(path, 3, {0, 0, 1});
  EXPECT_FLOAT_EQ(b.distances[0], 0.0f);
  EXPECT_FLOAT_EQ(b.distances[1], 0.0f);

  // Each frame is six floats, and matrix k joins frames k and k + 1, putting a 1 after every three
  // floats. Matrix 0 therefore takes the values 1 to 12 and matrix 1 the values 7 to 18, sharing
  // the middle frame.
  const float frames[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  b.SetMatrices(frames, 3);
  const float first[16] = {1, 2, 3, 1, 4, 5, 6, 1, 7, 8, 9, 1, 10, 11, 12, 1};
  const float second[16] = {7, 8, 9, 1, 10, 11, 12, 1, 13, 14, 15, 1, 16, 17, 18, 1};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(b.matrices[0].m[i], first[i]);
    EXPECT_EQ(b.matrices[1].m[i], second[i]);
  }
  // An array sized for fewer segments is not written past its end.
  CprPathBuffer small;
  small.Resize(1);
  // The reserve makes room behind the single matrix asked for, so the marker in entry 1 lies in
  // owned memory. Three frames would fill two matrices; the marker must survive while entry 0 is
  // still written.
  small.matrices.Reserve(4);
  small.matrices.data[1].m[0] = -7.0f;
  small.SetMatrices(frames, 3);
  EXPECT_EQ(small.matrices.data[1].m[0], -7.0f);
  EXPECT_EQ(small.matrices[0].m[12], 10.0f);
  CprPathBuffer empty;
  empty.SetMatrices(frames, 3);
  EXPECT_EQ(empty.matrices.count, 0);
  empty.Upload();  // nothing to upload, no core: no effect
}

TEST(DisplayParams, TablesWithoutCoreHoldTheSampledCurve) {
  DisplayParams p;
  // Without a core the call returns -1, yet the table in memory is filled all the same, which the
  // loop below checks.
  EXPECT_EQ(p.UploadOpacityTable(p.defaultOpacity), -1);
  std::vector<float> row(1024);
  p.defaultOpacity.BuildTable(p.defaultOpacity.range, 1024, row.data());
  // Every row holds the same curve, so four rows are compared with one sampled here. The step of
  // 31 reaches both ends, as 33 * 31 = 1023.
  for (int r : {0, 1, 128, 255})
    for (int i = 0; i < 1024; i += 31)
      ASSERT_EQ(p.indexFunctions.opacityTable[r * 1024 + i], row[std::size_t(i)]);
}

}  // namespace
}  // namespace vx::tridex::test

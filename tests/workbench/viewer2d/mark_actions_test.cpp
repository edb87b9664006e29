// The region-marking edits on a working mark buffer (brush, connected erase, dilate, shrink,
// invert, label regions, limits, single pixels) against masks drawn here, and the ".vxsigninfo"
// file: round trip, refusals, missing colour entries and DICOM texts that try to add keys.
#include "workbench/viewer2d/mark_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/viewer2d/viewer_test_files.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

// A w x h buffer with its limit mask and lock table.
struct Buffers {
  Buffers(int w, int h) : width(w), height(h) {
    marks.Resize(w * h);
    limit.Resize(w * h);
    std::fill(marks.data, marks.data + w * h, std::uint8_t{0});
    std::fill(limit.data, limit.data + w * h, std::uint8_t{0});
  }
  MarkFrame Frame() { return MarkFrame::Of(&marks, width, height, &limit, &locks); }
  std::uint8_t& At(int x, int y) { return marks.data[y * width + x]; }
  int Count(std::uint8_t v) const {
    return static_cast<int>(std::count(marks.data, marks.data + width * height, v));
  }
  // The marks as rows of digits ('.' for 0).
  std::string Picture() const {
    std::string s;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int v = marks.data[y * width + x];
        s += v == 0 ? '.' : static_cast<char>('0' + v % 10);
      }
      s += '\n';
    }
    return s;
  }
  int width, height;
  ByteBuffer marks, limit;
  SignColorTable locks;
};

TEST(MarkBrush, CoversThePixelSizeSquareClippedToTheFrame) {
  struct Case {
    int pixelSize, x, y, width, height, expected;
  } cases[] = {
      {1, 4, 4, 9, 9, 1},    // one pixel
      {4, 4, 4, 9, 9, 25},   // half 2: 5 x 5
      {5, 4, 4, 9, 9, 25},   // also 5 x 5
      {4, 0, 0, 9, 9, 9},    // clipped at the top-left corner: 3 x 3
      {4, 8, 2, 9, 5, 15},   // right edge of a frame that is not square: 3 x 5
      {4, 2, 4, 12, 5, 15},  // bottom edge: 5 x 3
      {6, 20, 20, 9, 9, 0},  // entirely outside
  };
  for (const Case& c : cases) {
    Buffers b(c.width, c.height);
    BrushPaint(b.Frame(), c.x, c.y, c.pixelSize, 3);
    EXPECT_EQ(b.Count(3), c.expected) << c.pixelSize << " at " << c.x << "," << c.y;
    BrushErase(b.Frame(), c.x, c.y, c.pixelSize);
    EXPECT_EQ(b.Count(3), 0);
  }
}

// A stroke of a one-pixel brush from (x0, y0) to (x1, y1) leaves a line: both ends, one pixel
// per step along the longer axis, each next to the previous one, each within half a pixel of the
// exact segment across it.
TEST(MarkBrush, AStrokeLeavesALineBetweenItsPoints) {
  struct Case {
    int x0, y0, x1, y1;
  } cases[] = {
      {2, 5, 48, 5},     // a quick 46-pixel stroke between two pointer events
      {48, 5, 2, 5},     // the same, leftwards
      {3, 1, 40, 17},    // shallow
      {30, 2, 22, 19},   // steep, up and left
      {10, 10, 10, 10},  // a point
      {0, 19, 49, 0},    // corner to corner
  };
  for (const Case& c : cases) {
    Buffers b(50, 20);
    BrushPaintLine(b.Frame(), c.x0, c.y0, c.x1, c.y1, 1, 4);
    const int dx = c.x1 - c.x0, dy = c.y1 - c.y0;
    const int steps = std::max(std::abs(dx), std::abs(dy));
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1 << "\n"
                                    << b.Picture());
    EXPECT_EQ(b.Count(4), steps + 1);
    EXPECT_EQ(b.At(c.x0, c.y0), 4);
    EXPECT_EQ(b.At(c.x1, c.y1), 4);
    for (int y = 0; y < b.height; ++y)
      for (int x = 0; x < b.width; ++x) {
        if (b.At(x, y) != 4) continue;
        // Distance across the line, measured along the shorter axis.
        if (steps > 0) {
          const double t =
              std::abs(dx) >= std::abs(dy) ? double(x - c.x0) / dx : double(y - c.y0) / dy;
          const double across =
              std::abs(dx) >= std::abs(dy) ? y - (c.y0 + t * dy) : x - (c.x0 + t * dx);
          EXPECT_LE(std::abs(across), 0.5 + 1e-9) << x << "," << y;
          EXPECT_GE(t, 0.0);
          EXPECT_LE(t, 1.0);
        }
        // Every pixel but the ends has a marked neighbour on either side along the line.
        int neighbours = 0;
        for (int ny = y - 1; ny <= y + 1; ++ny)
          for (int nx = x - 1; nx <= x + 1; ++nx)
            neighbours += (nx != x || ny != y) && nx >= 0 && ny >= 0 && nx < b.width &&
                          ny < b.height && b.At(nx, ny) == 4;
        const bool end = (x == c.x0 && y == c.y0) || (x == c.x1 && y == c.y1);
        if (steps > 0) {
          EXPECT_GE(neighbours, end ? 1 : 2) << x << "," << y;
        }
      }
  }
}

TEST(MarkBrush, AStrokeTakesTheBrushAlongAndKeepsTheGuards) {
  // A 3-pixel brush along a row: three rows, one pixel beyond each end.
  Buffers wide(30, 9);
  BrushPaintLine(wide.Frame(), 5, 4, 20, 4, 3, 2);
  EXPECT_EQ(wide.Count(2), 3 * 18);
  for (int x = 4; x <= 21; ++x)
    for (int y = 3; y <= 5; ++y) EXPECT_EQ(wide.At(x, y), 2) << x << "," << y;

  // From far outside to far outside across the frame: the crossed row only, at once.
  Buffers far(20, 10);
  BrushPaintLine(far.Frame(), -2000000000, 6, 2000000000, 6, 1, 3);
  EXPECT_EQ(far.Count(3), 20);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(far.At(x, 6), 3);

  // A protected pixel on the way is passed over, the rest of the stroke painted; a locked
  // value paints nothing.
  Buffers guarded(20, 5);
  guarded.limit.data[2 * 20 + 10] = 128;
  BrushPaintLine(guarded.Frame(), 2, 2, 17, 2, 1, 5);
  EXPECT_EQ(guarded.At(10, 2), 0);
  EXPECT_EQ(guarded.Count(5), 15);
  guarded.locks.entries[6].locked = 1;
  BrushPaintLine(guarded.Frame(), 2, 3, 17, 3, 1, 6);
  EXPECT_EQ(guarded.Count(6), 0);
}

TEST(MarkBrush, SparesProtectedPixelsAndLockedValues) {
  Buffers b(5, 5);
  b.limit.data[2 * 5 + 1] = 128;  // (1, 2) protected
  b.At(3, 2) = 7;
  b.locks.entries[7].locked = 1;
  BrushPaint(b.Frame(), 2, 2, 3, 2);
  EXPECT_EQ(b.At(1, 2), 0);
  EXPECT_EQ(b.At(3, 2), 7);  // a locked value is not painted over
  EXPECT_EQ(b.At(2, 2), 2);
  BrushErase(b.Frame(), 2, 2, 3);
  EXPECT_EQ(b.At(3, 2), 7);  // nor erased
  EXPECT_EQ(b.At(2, 2), 0);
}

TEST(MarkMorphology, DilatingOnePixelMarksSevenAndShrinkingABlockLeavesAPlus) {
  Buffers b(7, 7);
  b.At(3, 3) = 1;
  Dilate(b.Frame(), 1, 1);
  // Itself, left, right, above, below, above-left and below-left.
  EXPECT_EQ(b.Picture(),
            ".......\n"
            ".......\n"
            "..11...\n"
            "..111..\n"
            "..11...\n"
            ".......\n"
            ".......\n");

  Buffers s(7, 7);
  for (int y = 2; y <= 4; ++y)
    for (int x = 2; x <= 4; ++x) s.At(x, y) = 2;
  Shrink(s.Frame(), 2, 1);
  EXPECT_EQ(s.Picture(),
            ".......\n"
            ".......\n"
            "...2...\n"
            "..222..\n"
            "...2...\n"
            ".......\n"
            ".......\n");
}

TEST(MarkMorphology, ValuesAbove20OrLockedAreLeftAlone) {
  for (std::uint8_t v : {std::uint8_t{21}, std::uint8_t{200}}) {
    Buffers b(7, 7);
    b.At(3, 3) = v;
    Dilate(b.Frame(), v, 2);
    Shrink(b.Frame(), v, 2);
    EXPECT_EQ(b.Count(v), 1);
  }
  Buffers b(7, 7);
  b.At(3, 3) = 4;
  b.locks.entries[4].locked = 1;
  Dilate(b.Frame(), 4, 1);
  EXPECT_EQ(b.Count(4), 1);
}

TEST(MarkInvert, TwiceRestoresTheBufferAndProtectedPixelsStay) {
  Buffers b(6, 4);
  b.At(1, 1) = 5;
  b.At(2, 1) = 3;
  b.limit.data[0] = 128;
  const std::string before = b.Picture();
  InvertValue(b.Frame(), 5);
  EXPECT_EQ(b.At(1, 1), 0);
  EXPECT_EQ(b.At(2, 1), 3);  // another value is kept
  EXPECT_EQ(b.At(0, 0), 0);  // protected
  EXPECT_EQ(b.At(5, 3), 5);
  InvertValue(b.Frame(), 5);
  EXPECT_EQ(b.Picture(), before);
}

TEST(MarkErase, TheConnectedRegionOfTheSeedGoes) {
  Buffers b(6, 3);
  b.At(0, 0) = b.At(1, 0) = b.At(1, 1) = 4;  // one region
  b.At(4, 2) = 4;                            // another
  EraseConnected(b.Frame(), 1, 0);
  EXPECT_EQ(b.Count(4), 1);
  EXPECT_EQ(b.At(4, 2), 4);
  // A seed outside the frame or on an empty pixel changes nothing.
  EraseConnected(b.Frame(), 9, 9);
  EraseConnected(b.Frame(), 0, 0);
  EXPECT_EQ(b.Count(4), 1);
}

// A region mask: a rectangle of view pixels, identity view.
struct Region {
  Region(int w, int h, int x0, int y0, int x1, int y1) : mask(w * h, 255) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) mask[y * w + x] = 0;
    test.mask = mask.data();
    test.width = w;
    test.height = h;
    test.stride = w;
  }
  std::vector<std::uint8_t> mask;
  RegionTest test;
};

TEST(MarkRegion, FillCutAndLimitFollowTheLabelsRegion) {
  Region r(8, 8, 2, 2, 4, 3);  // 3 x 2 pixels
  Buffers b(8, 8);
  FillRegion(b.Frame(), r.test, 6);
  EXPECT_EQ(b.Count(6), 6);
  EXPECT_EQ(b.At(2, 2), 6);
  EXPECT_EQ(b.At(5, 2), 0);

  // The origin shifts the mask in the view: the same mask at (1, 0) covers columns 3 ... 5.
  r.test.origin[0] = 1.0f;
  Buffers shifted(8, 8);
  FillRegion(shifted.Frame(), r.test, 6);
  EXPECT_EQ(shifted.At(2, 2), 0);
  EXPECT_EQ(shifted.At(5, 2), 6);
  r.test.origin[0] = 0.0f;

  std::fill(b.marks.data, b.marks.data + 64, std::uint8_t{1});
  EraseRegion(b.Frame(), r.test, true);
  EXPECT_EQ(b.Count(0), 6);
  std::fill(b.marks.data, b.marks.data + 64, std::uint8_t{1});
  EraseRegion(b.Frame(), r.test, false);
  EXPECT_EQ(b.Count(1), 6);

  // Limiting to the region and painting outside it changes nothing there; a second limit
  // replaces the first.
  Buffers p(8, 8);
  LimitToRegion(p.limit, 8, 8, r.test);
  BrushPaint(p.Frame(), 6, 6, 1, 2);
  EXPECT_EQ(p.At(6, 6), 0);
  BrushPaint(p.Frame(), 3, 2, 1, 2);
  EXPECT_EQ(p.At(3, 2), 2);
  Region other(8, 8, 5, 5, 7, 7);
  LimitToRegion(p.limit, 8, 8, other.test);
  BrushPaint(p.Frame(), 6, 6, 1, 2);
  EXPECT_EQ(p.At(6, 6), 2);
  EXPECT_EQ(p.limit.data[2 * 8 + 3], 128);
}

TEST(MarkFrameGuards, ShortBuffersAreRefusedAndShortLimitsProtectNothing) {
  ByteBuffer marks;
  marks.Resize(10);  // less than 4 x 4
  ByteBuffer limit;
  EXPECT_FALSE(MarkFrame::Of(&marks, 4, 4, &limit, nullptr).Usable());
  marks.Resize(16);
  std::fill(marks.data, marks.data + 16, std::uint8_t{0});
  limit.Resize(3);
  std::fill(limit.data, limit.data + 3, std::uint8_t{128});
  const MarkFrame f = MarkFrame::Of(&marks, 4, 4, &limit, nullptr);
  ASSERT_TRUE(f.Usable());
  EXPECT_FALSE(f.Protected(0, 0));
  EXPECT_TRUE(SetMarkPixel(f, 3, 3, 9));
  EXPECT_FALSE(SetMarkPixel(f, 4, 3, 9));
  EXPECT_FALSE(SetMarkPixel(f, -1, 0, 9));
}

// ---- ".vxsigninfo" ------------------------------------------------------------------------

class MarkInfoTest : public testing::Test {
 protected:
  void SetUp() override { Settings() = WorkbenchSettings(); }
  FileEntity* Load(viewertest::ViewerImage image, int frames) {
    for (int f = 0; f < frames; ++f) {
      viewertest::ViewerImage one = image;
      one.instance = f + 1;
      one.z = 5.0f * static_cast<float>(f);
      EXPECT_EQ(collection_.AddFile(viewertest::WriteImage(dir_ / image.seriesUid,
                                                           std::to_string(f) + ".dcm", one)),
                0);
    }
    collection_.FinishAll();
    return collection_.GetAt(collection_.GetCount() - 1);
  }
  test::TempDir dir_{"vx_markinfo_"};
  SeriesCollection collection_;
};

TEST_F(MarkInfoTest, ColoursMakeTheRoundTripAndControlCharactersAddNoKeys) {
  viewertest::ViewerImage image;
  // A DICOM text that would end its line and start a section and a key of its own.
  image.institution = "Bad\r\n[vxFlag]\r\nFlagFile_0=../../evil";
  FileEntity* series = Load(image, 3);
  ASSERT_NE(series, nullptr);
  SignColorTable colours;
  colours.entries[2].color = 0x00A0B0C0;
  colours.entries[2].name = "肝脏";
  colours.entries[2].enabled = 0;
  const std::string path = dir_ / "marks.vxsigninfo";
  ASSERT_EQ(WriteMarkInfo(path, *series, colours), kMarkInfoOk);

  const platform::Profile file(path);
  EXPECT_EQ(file.GetString("vxSign", "Version", ""), "20210601");
  EXPECT_EQ(file.GetString("vxSign", "ImageCount", ""), "3");
  EXPECT_EQ(file.GetString("vxSign", "ShowColor_MaxIndex", ""), "20");
  // Blue, green, red, as the file lists them.
  EXPECT_EQ(file.GetString("vxSign", "ShowColor_2", ""), "0,192,176,160,肝脏");
  EXPECT_FALSE(file.HasKey("vxFlag", "FlagFile_0"));
  EXPECT_EQ(file.Sections(), std::vector<std::string>{"vxSign"});
  std::ifstream in(path, std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  EXPECT_EQ(whole.str().find("\r\n[vxFlag]"), std::string::npos);

  SignColorTable read;
  ASSERT_EQ(ReadMarkInfo(path, *series, read), kMarkInfoOk);
  EXPECT_EQ(read.entries[2].color, 0x00A0B0C0u);
  EXPECT_EQ(read.entries[2].name, "肝脏");
  EXPECT_EQ(read.entries[2].enabled, 0);
}

TEST_F(MarkInfoTest, FilesOfAnotherSeriesOrCountOrVersionAreRefusedUnchanged) {
  viewertest::ViewerImage a;
  FileEntity* series = Load(a, 2);
  ASSERT_NE(series, nullptr);
  SignColorTable colours;
  const std::string good = dir_ / "good.vxsigninfo";
  ASSERT_EQ(WriteMarkInfo(good, *series, colours), kMarkInfoOk);

  struct Case {
    const char* key;
    const char* value;
    std::int32_t expected;
    const char* message;
  } cases[] = {
      {"Version", "20190101", kMarkInfoBadVersion, "标注文件版本错误或者不是标注文件"},
      {"SeriesInstanceUID", "1.2.3", kMarkInfoOtherSeries, "标注文件与数据不匹配"},
      {"ImageCount", "5", kMarkInfoOtherCount, "标注文件与数据张数"},
  };
  for (const Case& c : cases) {
    const std::string path = dir_ / (std::string(c.key) + ".vxsigninfo");
    std::filesystem::copy_file(good, path, std::filesystem::copy_options::overwrite_existing);
    platform::Profile(path).WriteString("vxSign", c.key, c.value);
    platform::Profile(path).WriteString("vxSign", "ShowColor_1", "1,1,2,3,changed");
    SignColorTable read;
    const std::uint32_t before = read.entries[1].color;
    EXPECT_EQ(ReadMarkInfo(path, *series, read), c.expected) << c.key;
    EXPECT_EQ(MarkInfoMessage(c.expected), c.message);
    EXPECT_EQ(read.entries[1].color, before);
    EXPECT_NE(read.entries[1].name, "changed");
  }
}

TEST_F(MarkInfoTest, AMissingEntryKeepsItsColourAndLaterEntriesAreRead) {
  FileEntity* series = Load(viewertest::ViewerImage{}, 1);
  ASSERT_NE(series, nullptr);
  SignColorTable colours;
  const std::string path = dir_ / "gap.vxsigninfo";
  ASSERT_EQ(WriteMarkInfo(path, *series, colours), kMarkInfoOk);
  platform::Profile file(path);
  file.WriteString("vxSign", "ShowColor_3", std::nullopt);
  file.WriteString("vxSign", "ShowColor_4", "1,16,32,48,kidney,extra");
  file.WriteString("vxSign", "ShowColor_5", "0");  // one field: only the flag
  SignColorTable read;
  read.entries[3].color = 0x123456;
  read.entries[5].color = 0x654321;
  ASSERT_EQ(ReadMarkInfo(path, *series, read), kMarkInfoOk);
  EXPECT_EQ(read.entries[3].color, 0x123456u);
  EXPECT_EQ(read.entries[4].color, 0x00302010u);
  EXPECT_EQ(read.entries[4].name, "kidney");
  EXPECT_EQ(read.entries[5].enabled, 0);
  EXPECT_EQ(read.entries[5].color, 0x654321u);
}

}  // namespace
}  // namespace vx

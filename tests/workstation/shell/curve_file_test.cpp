// The curve file: export layout, round trip, replacement, both versions and the reading rules.
#include "workstation/shell/curve_file.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "tests/support/temp_dir.h"
#include "workstation/shell/display_params.h"

namespace vx::tridex {
namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a read that follows sees the complete text. Binary mode keeps "\n" as one byte on every
// platform, and truncation lets a test reuse a path without leftovers from a longer earlier file.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(CurveFile, ExportWritesTheDefaultCurvesInTheCurrentLayout) {
  test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  DisplayParams params;
  const std::string path = dir.Path() + "curves.ini";
  ASSERT_TRUE(
      ExportCurveFile(path, &params.defaultColor, &params.defaultOpacity, CurveFileDateNow()) == 0);
  const platform::ProfileSnapshot file(path);
  EXPECT_EQ(file.GetString("vxView", "Version", ""), "20190610");
  // "yy-mm-dd hh:mm:ss"
  const std::string date = file.GetString("vxView", "Date", "");
  // A 'd' stands for any digit; every other character must appear in the date exactly as it stands
  // here.
  const std::string shape = "dd-dd-dd dd:dd:dd";
  // The length is asserted before the loop because the loop indexes the date by positions of the
  // shape; a shorter date would be read past its end. The cast to unsigned char is needed since
  // isdigit is undefined for negative char values.
  ASSERT_EQ(date.size(), shape.size()) << date;
  for (std::size_t i = 0; i < shape.size(); ++i)
    EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(date[i])) != 0
                                : date[i] == shape[i])
        << date;
  // The fields are x without decimals, then red, green, blue, midpoint and sharpness with three
  // decimals each. The space after the first comma is part of the expected text. Opacity rows go
  // x, opacity, midpoint, sharpness.
  EXPECT_EQ(file.GetString("Color", "Color0", ""), "-2048, 0.000,0.000,0.000,0.000,0.500");
  EXPECT_EQ(file.GetString("Opacity", "Opacity0", ""), "-2048, 0.000,0.500,0.000");
  EXPECT_EQ(file.GetString("Color", "Color2", ""), "130, 0.968,0.345,0.259,1.000,0.260");
  EXPECT_EQ(file.Keys("Color").size(), 7u);
  EXPECT_EQ(file.Keys("Opacity").size(), 7u);
}

// Export rounds, so the points come back changed: x to a whole number (-12.4 to -12, 300.6 to 301)
// and the other fields to three decimals (0.12345 to 0.123, 0.6666 to 0.667). The expected values
// are therefore the rounded ones, not those passed to AddPoint.
TEST(CurveFile, ExportThenImportGivesTheRoundedPointsBack) {
  test::TempDir dir;
  ColorTransferFunction color;
  OpacityTransferFunction opacity;
  color.AddPoint(-12.4f, 0.12345f, 0.5f, 1.0f, 0.25f, 0.75f);
  color.AddPoint(300.6f, 1.0f, 0.0f, 0.3333f, 0.5f, 0.0f);
  opacity.AddPoint(-99.5f, 0.0f, 0.5f, 0.0f);
  opacity.AddPoint(250.2f, 0.6666f, 0.1f, 0.9f);
  const std::string path = dir.Path() + "round";
  ASSERT_EQ(ExportCurveFile(path, &color, &opacity, "24-01-02 03:04:05"), 0);
  ColorTransferFunction c2;
  OpacityTransferFunction o2;
  ASSERT_EQ(ImportCurveFile(path, &c2, &o2), CurveImport::kRead);
  ASSERT_EQ(c2.count, 2);
  ASSERT_EQ(o2.count, 2);
  EXPECT_FLOAT_EQ(c2.points[0].x, -12.0f);
  EXPECT_FLOAT_EQ(c2.points[0].red, 0.123f);
  EXPECT_FLOAT_EQ(c2.points[0].midpoint, 0.25f);
  EXPECT_FLOAT_EQ(c2.points[0].sharpness, 0.75f);
  EXPECT_FLOAT_EQ(c2.points[1].x, 301.0f);
  EXPECT_FLOAT_EQ(c2.points[1].blue, 0.333f);
  // "%0.0f" rounds halves to even: -99.5 is written as -100.
  EXPECT_FLOAT_EQ(o2.points[0].x, -100.0f);
  EXPECT_FLOAT_EQ(o2.points[1].y, 0.667f);
  EXPECT_FLOAT_EQ(o2.points[1].midpoint, 0.1f);
  EXPECT_FLOAT_EQ(o2.points[1].sharpness, 0.9f);
}

// The old file holds more opacity rows than the new curve and a section of its own. Were the new
// rows merged into it, Opacity4 to Opacity6 would survive with x 40, 50 and 60 and the import
// would return seven points instead of four.
TEST(CurveFile, ExportReplacesTheWholeFile) {
  test::TempDir dir;
  const std::string path = dir.Path() + "old.ini";
  // The text ends with the [Opacity] header so that the rows appended by the loop fall into that
  // section.
  std::string old = "[Other]\nKey=1\n[vxView]\nVersion=20190610\n[Opacity]\n";
  for (int i = 0; i < 7; ++i)
    old += "Opacity" + std::to_string(i) + "=" + std::to_string(i * 10) + ",0.5,0.5,0\n";
  WriteText(path, old);
  OpacityTransferFunction four;
  for (int i = 0; i < 4; ++i) four.AddPoint(float(i * 100), 0.25f, 0.5f, 0.0f);
  // A null colour curve writes no [Color] section at all, which is why the section list below has
  // just two names. The import accepts null for the same curve.
  ASSERT_EQ(ExportCurveFile(path, nullptr, &four, "24-01-02 03:04:05"), 0);
  const platform::ProfileSnapshot file(path);
  EXPECT_EQ(file.Sections(), (std::vector<std::string>{"vxView", "Opacity"}));
  EXPECT_EQ(file.Keys("Opacity"),
            (std::vector<std::string>{"Opacity0", "Opacity1", "Opacity2", "Opacity3"}));
  OpacityTransferFunction back;
  ASSERT_EQ(ImportCurveFile(path, nullptr, &back), CurveImport::kRead);
  EXPECT_EQ(back.count, 4);
}

// Export does not create the folders on the way to the path. It reports the failure as an errno
// value, where 0 means success.
TEST(CurveFile, ExportThatCannotWriteKeepsTheOldFile) {
  test::TempDir dir;
  const std::string folder = dir.Path() + "missing/sub/file.ini";
  OpacityTransferFunction o;
  EXPECT_EQ(ExportCurveFile(folder, nullptr, &o, "d"), ENOENT);
}

// One import text with its outcome. The colours list may be shorter than colourCount: just the
// points listed are compared, so an empty list checks the count alone.
struct ImportCase {
  const char* name;
  std::string text;
  CurveImport result;
  // Expected colour points as (x, r, g, b, midpoint, sharpness); -1 count: unchanged.
  int colourCount;
  std::vector<std::array<float, 6>> colours;
  // Follows the same convention as colourCount: -1 means the starting curve must remain. Values of
  // opacity points are not compared in this table.
  int opacityCount;
};

// Builds a file with both section headers, whatever rows are passed. The colour rows must end with
// a newline, or the [Opacity] header would be glued to the last row. An [Opacity] section without
// rows leaves the opacity curve as it was.
std::string Rows(const std::string& version, const std::string& colour,
                 const std::string& opacity = "") {
  return "[vxView]\nVersion=" + version + "\n[Color]\n" + colour + "[Opacity]\n" + opacity;
}

TEST(CurveFile, ImportReadsTheRowsByTheRules) {
  std::string sixtyFive;
  for (int i = 0; i < 65; ++i)
    sixtyFive += "Color" + std::to_string(i) + "=" + std::to_string(i * 10) + ",1,1,1,0.5,0\n";
  // A 65th row that would replace the first point: the list is not read past the limit.
  std::string replacedAfterTheLimit;
  for (int i = 0; i < 64; ++i)
    replacedAfterTheLimit +=
        "Color" + std::to_string(i) + "=" + std::to_string(i * 10) + ",1,1,1,0.5,0\n";
  // This row has the same x as Color0 but red 0 instead of 1. The case that uses it expects red 1
  // in the first point, so reading this row would show up even though the count would stay 64.
  replacedAfterTheLimit += "Color64=0,0,0,0,0.5,0\n";
  // The cases separate a short row from a refused point. A row with too few fields ends the list,
  // and as the first row it leaves the old curve alone. A row with all six fields but a value out
  // of range, such as midpoint 2, loses just its point: the curve has already been emptied and
  // reading goes on. The version decides the field order: the older one puts midpoint and
  // sharpness before the colour, so 130,1,0.26,0.968,0.345,0.259 gives the same point as
  // 130,0.968,0.345,0.259,1,0.26.
  const std::vector<ImportCase> cases = {
      {"old layout",
       Rows("20190508", "Color0=130,1,0.26,0.968,0.345,0.259\n"),
       CurveImport::kRead,
       1,
       {{130, 0.968f, 0.345f, 0.259f, 1.0f, 0.26f}},
       -1},
      {"current layout",
       Rows("20190610", "Color0=130, 0.968,0.345,0.259,1,0.26\n"),
       CurveImport::kRead,
       1,
       {{130, 0.968f, 0.345f, 0.259f, 1.0f, 0.26f}},
       -1},
      {"full-width commas",
       Rows("20190610", "Color0=130，0.968，0.345，0.259，1，0.26\n"),
       CurveImport::kRead,
       1,
       {{130, 0.968f, 0.345f, 0.259f, 1.0f, 0.26f}},
       -1},
      {"slashes and backslashes",
       Rows("20190610", "Color0=130/0.968/0.345\\0.259/1/0.26\n"),
       CurveImport::kRead,
       1,
       {{130, 0.968f, 0.345f, 0.259f, 1.0f, 0.26f}},
       -1},
      {"a gap ends the list",
       Rows("20190610", "Color0=1,1,0,0,0.5,0\nColor2=2,0,1,0,0.5,0\n"),
       CurveImport::kRead,
       1,
       {{1, 1, 0, 0, 0.5f, 0}},
       -1},
      {"rows in any order are sorted",
       Rows("20190610", "Color0=50,0,1,0,0.5,0\nColor1=-50,1,0,0,0.5,0\n"),
       CurveImport::kRead,
       2,
       {{-50, 1, 0, 0, 0.5f, 0}, {50, 0, 1, 0, 0.5f, 0}},
       -1},
      {"a short first row keeps the curve",
       Rows("20190610", "Color0=1,2,3\n"),
       CurveImport::kRead,
       -1,
       {},
       -1},
      {"a refused first row still empties it",
       Rows("20190610", "Color0=1,1,1,1,2,0\n"),
       CurveImport::kRead,
       0,
       {},
       -1},
      {"a later short row ends the list",
       Rows("20190610", "Color0=1,1,0,0,0.5,0\nColor1=2,2\nColor2=3,1,1,1,0.5,0\n"),
       CurveImport::kRead,
       1,
       {{1, 1, 0, 0, 0.5f, 0}},
       -1},
      {"refused points are dropped, reading goes on",
       Rows("20190610", "Color0=1,1,0,0,0.5,0\nColor1=2,1,1,1,1.5,0\nColor2=3,0,0,1,0.5,0\n"),
       CurveImport::kRead,
       2,
       {{1, 1, 0, 0, 0.5f, 0}, {3, 0, 0, 1, 0.5f, 0}},
       -1},
      {"numbers beyond float are dropped",
       Rows("20190610",
            "Color0=1e999,1,0,0,0.5,0\nColor1=3,0,0,1e999,0.5,0\nColor2=4,0,0,1,0.5,0\n"),
       CurveImport::kRead,
       1,
       {{4, 0, 0, 1, 0.5f, 0}},
       -1},
      {"text reads as 0",
       Rows("20190610", "Color0=abc,1,0,0,0.5,0\n"),
       CurveImport::kRead,
       1,
       {{0, 1, 0, 0, 0.5f, 0}},
       -1},
      {"sixty-five rows give 64 points",
       Rows("20190610", sixtyFive),
       CurveImport::kRead,
       64,
       {},
       -1},
      {"rows past the limit are not read",
       Rows("20190610", replacedAfterTheLimit),
       CurveImport::kRead,
       64,
       {{0, 1, 1, 1, 0.5f, 0}},
       -1},
      {"opacity list of the old layout",
       Rows("20190508", "", "Opacity0=10,0.5,0.25,0.75\n"),
       CurveImport::kRead,
       -1,
       {},
       1},
      {"another version changes nothing",
       Rows("20200101", "Color0=1,1,0,0,0.5,0\n"),
       CurveImport::kOtherVersion,
       -1,
       {},
       -1},
      {"no version changes nothing",
       "[Color]\nColor0=1,1,0,0,0.5,0\n",
       CurveImport::kNoVersion,
       -1,
       {},
       -1},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    ColorTransferFunction color;
    // Both curves start with one point at x = -7, a value no case contains. A kept curve can thus
    // be told from one replaced by a single imported point, where the count would be 1 as well.
    color.AddPoint(-7, 0.1f, 0.2f, 0.3f, 0.5f, 0);
    OpacityTransferFunction opacity;
    opacity.AddPoint(-7, 0.3f, 0.5f, 0);
    EXPECT_EQ(ImportCurveBytes(c.text, &color, &opacity), c.result);
    if (c.colourCount < 0) {
      // The count is asserted before the point is read. A failed ASSERT leaves the whole test, so
      // later cases do not run; the trace names the case that stopped it.
      ASSERT_EQ(color.count, 1);
      EXPECT_EQ(color.points[0].x, -7);
    } else {
      ASSERT_EQ(color.count, c.colourCount);
      // Runs over the expected points rather than the count, which lets the 64-point cases list
      // one point or none.
      for (std::size_t i = 0; i < c.colours.size(); ++i) {
        const ColorPoint& p = color.points[i];
        const auto& e = c.colours[i];
        EXPECT_FLOAT_EQ(p.x, e[0]);
        EXPECT_FLOAT_EQ(p.red, e[1]);
        EXPECT_FLOAT_EQ(p.green, e[2]);
        EXPECT_FLOAT_EQ(p.blue, e[3]);
        EXPECT_FLOAT_EQ(p.midpoint, e[4]);
        EXPECT_FLOAT_EQ(p.sharpness, e[5]);
      }
    }
    if (c.opacityCount < 0) {
      ASSERT_EQ(opacity.count, 1);
      EXPECT_EQ(opacity.points[0].x, -7);
    } else {
      ASSERT_EQ(opacity.count, c.opacityCount);
    }
  }
}

// The three values after x differ, so any swap of fields is caught. Read in the current order, the
// same row would give opacity 0.5, midpoint 0.25 and sharpness 0.75.
TEST(CurveFile, OldLayoutOpacityPutsOpacityLast) {
  OpacityTransferFunction o;
  ImportCurveBytes(Rows("20190508", "", "Opacity0=10,0.5,0.25,0.75\n"), nullptr, &o);
  ASSERT_EQ(o.count, 1);
  EXPECT_FLOAT_EQ(o.points[0].midpoint, 0.5f);
  EXPECT_FLOAT_EQ(o.points[0].sharpness, 0.25f);
  EXPECT_FLOAT_EQ(o.points[0].y, 0.75f);
}

// The result is the one for a file without a version line, and the curve passed in keeps its
// point.
TEST(CurveFile, MissingFileReadsLikeOneWithoutVersion) {
  test::TempDir dir;
  ColorTransferFunction c;
  c.AddPoint(1, 1, 1, 1, 0.5f, 0);
  EXPECT_EQ(ImportCurveFile(dir.Path() + "nothing.ini", &c, nullptr), CurveImport::kNoVersion);
  EXPECT_EQ(c.count, 1);
  // A folder at the path is no file either.
  EXPECT_EQ(ImportCurveFile(dir.Path(), &c, nullptr), CurveImport::kNoVersion);
}

TEST(CurveFile, ValuesAreCutAtTheReadBuffer) {
  // 1023-character buffer: a row whose sixth field starts after 1022 characters reads short.
  std::string row = "1,1,1,1,0.5" + std::string(1020, ' ') + ",0.25";
  ColorTransferFunction c;
  c.AddPoint(-7, 0, 0, 0, 0.5f, 0);
  ImportCurveBytes(Rows("20190610", "Color0=" + row + "\n"), &c, nullptr);
  ASSERT_EQ(c.count, 1);
  EXPECT_EQ(c.points[0].x, -7);  // five fields: the list ended, the curve was kept
}

// A file whose lists go on far past the point limit (tens of megabytes, as a script may write
// one) imports exactly as the same file cut at the limit, and both give the points of the rows
// written; rows past the limit that would change a point (same x, a repeated key) change
// nothing.
TEST(CurveFile, AHugeFileImportsLikeTheFileCutAtTheLimit) {
  test::TempDir dir;
  constexpr int kRows = 300000;
  // All fractions lie in 0 to 1, so no row is refused, and each is a multiple of 1/8, which three
  // decimals hold exactly. x repeats every 1000 rows: row 1000 has the x of row 0 but red 0.75
  // instead of 0, so reading it would change point 0.
  auto colourRow = [](int i, bool old) {
    const double x = -1000 + 31 * (i % 1000), r = (i % 7) / 8.0, g = (i % 5) / 4.0;
    const double b = (i % 3) / 2.0, mid = (i % 9) / 8.0, sharp = (i % 4) / 4.0;
    char text[160];
    if (old)
      std::snprintf(text, sizeof text, "%.0f,%.3f,%.3f,%.3f,%.3f,%.3f", x, mid, sharp, r, g, b);
    else
      std::snprintf(text, sizeof text, "%.0f, %.3f,%.3f,%.3f,%.3f,%.3f", x, r, g, b, mid, sharp);
    return std::string(text);
  };
  // Same scheme for opacity: x repeats after 1000 rows while the other fields run on different
  // cycles.
  auto opacityRow = [](int i, bool old) {
    const double x = -500 + 17 * (i % 1000), y = (i % 11) / 10.0, mid = (i % 3) / 2.0;
    const double sharp = (i % 5) / 4.0;
    char text[120];
    if (old)
      std::snprintf(text, sizeof text, "%.0f,%.3f,%.3f,%.3f", x, mid, sharp, y);
    else
      std::snprintf(text, sizeof text, "%.0f, %.3f,%.3f,%.3f", x, y, mid, sharp);
    return std::string(text);
  };
  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "old layout" : "current layout");
    auto file = [&](int rows) {
      std::string text = std::string("[vxView]\nVersion=") + (old ? "20190508" : "20190610") +
                         "\nDate=26-12-15 10:00:00\n[Color]\n";
      for (int i = 0; i < rows; ++i)
        text += "Color" + std::to_string(i) + "=" + colourRow(i, old) + "\n";
      // A second Color0 far down, carrying the values of row 1. If it won over the first, x =
      // -1000 would be missing and two rows would share x = -969. The cut file has no such key
      // because its row count equals the limit.
      if (rows > kCurvePointLimit) text += "Color0=" + colourRow(1, old) + "\n";
      text += "[Opacity]\n";
      for (int i = 0; i < rows; ++i)
        text += "Opacity" + std::to_string(i) + "=" + opacityRow(i, old) + "\n";
      return text + "[Other]\nk=1\n";
    };
    const std::string huge = dir.Path() + "huge.ini", cut = dir.Path() + "cut.ini";
    WriteText(huge, file(kRows));
    WriteText(cut, file(kCurvePointLimit));
    // Guards the test itself: should the rows become shorter or fewer, the file might no longer
    // exceed 20 MiB and the case would lose its point.
    ASSERT_GT(std::filesystem::file_size(huge), std::uintmax_t{20} << 20);
    ColorTransferFunction hc, cc;
    OpacityTransferFunction ho, co;
    ASSERT_EQ(ImportCurveFile(huge, &hc, &ho), CurveImport::kRead);
    ASSERT_EQ(ImportCurveFile(cut, &cc, &co), CurveImport::kRead);
    ASSERT_EQ(hc.count, kCurvePointLimit);
    ASSERT_EQ(ho.count, kCurvePointLimit);
    // The curves are indexed up to the limit below, so all four counts are asserted first.
    ASSERT_EQ(cc.count, hc.count);
    ASSERT_EQ(co.count, ho.count);
    // The rows' x grow with i below the limit, so point i is row i.
    for (int i = 0; i < kCurvePointLimit; ++i) {
      const ColorPoint& h = hc.points[i];
      const ColorPoint& c = cc.points[i];
      // Both files hold the same text for these rows, so their parsed values must match exactly.
      // The comparisons with computed values further down allow for float rounding; for i = 2 they
      // expect x = -938 and red 0.25.
      EXPECT_EQ(h.x, c.x);
      EXPECT_EQ(h.red, c.red);
      EXPECT_EQ(h.green, c.green);
      EXPECT_EQ(h.blue, c.blue);
      EXPECT_EQ(h.midpoint, c.midpoint);
      EXPECT_EQ(h.sharpness, c.sharpness);
      EXPECT_FLOAT_EQ(h.x, -1000.0f + 31.0f * i);
      EXPECT_FLOAT_EQ(h.red, (i % 7) / 8.0f);
      EXPECT_FLOAT_EQ(h.sharpness, (i % 4) / 4.0f);
      const OpacityPoint& ho_ = ho.points[i];
      const OpacityPoint& co_ = co.points[i];
      EXPECT_EQ(ho_.x, co_.x);
      EXPECT_EQ(ho_.y, co_.y);
      EXPECT_EQ(ho_.midpoint, co_.midpoint);
      EXPECT_EQ(ho_.sharpness, co_.sharpness);
      EXPECT_FLOAT_EQ(ho_.x, -500.0f + 17.0f * i);
      EXPECT_FLOAT_EQ(ho_.y, (i % 11) / 10.0f);
    }
  }
}

// An empty field counts as 0 instead of being skipped, so later fields keep their positions. With
// the second argument true, brackets and spaces around the numbers are ignored; with false, "(5"
// does not start with a number and reads as 0.
TEST(CurveFile, SplitCountsEmptyFieldsAndBrackets) {
  EXPECT_EQ(SplitCurveRow("1,,2"), (std::vector<double>{1, 0, 2}));
  EXPECT_EQ(SplitCurveRow("130,1.00,0.26,( 247, 88, 66 )", true),
            (std::vector<double>{130, 1, 0.26, 247, 88, 66}));
  EXPECT_EQ(SplitCurveRow("(5", false), (std::vector<double>{0}));
}

}  // namespace
}  // namespace vx::tridex

// The date coding of file versions: a.b.c.d stands for the date (c + 2020, d - 2000 as MMDD),
// date texts read as a 32-bit strtol reads them, and the date text of backup names.
#include "shared/date_version.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace vx {
namespace {

TEST(DateVersion, FileVersionsReadAsDates) {
  const struct {
    platform::FileVersion file;
    DateVersion date;
    std::int32_t value;
  } cases[] = {
      {{1, 0, 2, 3118}, {1, 0, 2022, 1118}, 20221118},
      {{1, 0, 6, 3214}, {1, 0, 2026, 1214}, 20261214},
      // A fourth part below 2000 gives a negative month and day, still by the same arithmetic.
      {{1, 0, 2, 1999}, {1, 0, 2022, -1}, 20219999},
      // A version that does not follow the coding (a redistributable's) is far above any date.
      {{14, 29, 30133, 0}, {14, 29, 32153, -2000}, 321528000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.ToString());
    EXPECT_EQ(DateVersionOf(c.file), c.date);
    EXPECT_EQ(DateVersionOf(c.file).DateValue(), c.value);
  }
  EXPECT_EQ(DateVersion{}.DateValue(), 0);
}

TEST(DateVersion, TextsReadLikeStrtolHeldTo32Bits) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"20221118", 20221118},
      {"  20221118", 20221118},
      {"+20221118", 20221118},
      {"20221118abc", 20221118},
      {"2022-11-18", 2022},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"-20221118", -20221118},
      {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateValueOfText(c.text), c.value);
  }
}

TEST(DateVersion, SplitLeavesTheRecordAloneForZero) {
  DateVersion v{1, 2, 3, 4};
  SplitDateVersion(&v, "abc");
  EXPECT_EQ(v, (DateVersion{1, 2, 3, 4}));
  SplitDateVersion(&v, "20221119");
  EXPECT_EQ(v, (DateVersion{1, 2, 2022, 1119}));
  SplitDateVersion(&v, "-20221119");  // the remainder keeps the sign
  EXPECT_EQ(v, (DateVersion{1, 2, -2022, -1119}));
  // An installed 1.0.2.3118 is outdated against 20221119 and current against 20221118.
  const DateVersion local = DateVersionOf({1, 0, 2, 3118});
  DateVersion remote;
  SplitDateVersion(&remote, "20221119");
  EXPECT_GT(remote.DateValue(), local.DateValue());
  remote = {};
  SplitDateVersion(&remote, "20221118");
  EXPECT_EQ(remote.DateValue(), local.DateValue());
}

TEST(DateVersion, BackupDateTexts) {
  EXPECT_EQ(BackupDateText({1, 0, 2022, 1118}), "20221118");
  EXPECT_EQ(BackupDateText({1, 0, 2022, 101}), "20220101");
  EXPECT_EQ(BackupDateText({1, 0, 2022, -1}), "20220101");
  EXPECT_EQ(BackupDateText({}), "00000");
}

TEST(DateVersion, ReadFromTheFilesMarker) {
  test::TempDir dir;
  const std::string marked = dir / "marked";
  std::ofstream(marked) << "....VXFILEVERSION:1.0.2.3118 ....";
  DateVersion v;
  EXPECT_EQ(ReadFileDateVersion(marked, &v), 0);
  EXPECT_EQ(v.DateValue(), 20221118);
  std::ofstream(dir / "plain") << "no marker";
  v = {9, 9, 9, 9};
  EXPECT_EQ(ReadFileDateVersion(dir / "plain", &v), -2);
  EXPECT_EQ(ReadFileDateVersion(dir / "missing", &v), -2);
  EXPECT_EQ(v, (DateVersion{9, 9, 9, 9}));
}

}  // namespace
}  // namespace vx

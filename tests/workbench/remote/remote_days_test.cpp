// The download folders' days: local dates counted on the calendar in zones of both hemispheres,
// across their changes of summer time; the kept days read from the folders that are there,
// however many days are kept; and the cache found with any number of kept days.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/time_zone.h"
#include "tests/workbench/remote/remote_server.h"
#include "workbench/remote/remote_archive.h"
#include "workbench/remote/remote_paths.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Instants just after a day of 23 or 25 hours, in zones that have them; the dates are the
// calendar's (the instants were taken from Python's zoneinfo).
struct Moment {
  const char* zone;
  std::time_t now;
  const char* local;                  // what the instant is there, for the reader
  std::vector<std::string> lastDays;  // today and the days before, newest first
};
const Moment kMoments[] = {
    {"America/New_York",
     1773030600,
     "2026-03-09 00:30 EDT, after a day of 23 hours",
     {"2026.03.09", "2026.03.08", "2026.03.07"}},
    {"America/New_York", 1767245400, "2026-01-01 00:30 EST", {"2026.01.01", "2025.12.31"}},
    {"Australia/Sydney",
     1791120600,
     "2026-10-05 00:30 AEDT, after a day of 23 hours",
     {"2026.10.05", "2026.10.04", "2026.10.03"}},
    {"Australia/Sydney",
     1775395800,
     "2026-04-05 23:30 AEST, on a day of 25 hours",
     {"2026.04.05", "2026.04.04", "2026.04.03"}},
    {"UTC",
     1709251200,
     "2024-03-01 00:00 UTC, after a leap day",
     {"2024.03.01", "2024.02.29", "2024.02.28"}},
};

TEST(DownloadDays, DatesAreCalendarDaysInAnyZone) {
  for (const Moment& m : kMoments) {
    SCOPED_TRACE(std::string(m.zone) + " " + m.local);
    const test::ScopedTimeZone zone(m.zone);
    for (std::size_t back = 0; back < m.lastDays.size(); ++back) {
      EXPECT_EQ(DownloadDateText(static_cast<int>(back), m.now), m.lastDays[back]) << back;
      EXPECT_EQ(DownloadDateAge(m.lastDays[back], m.now), static_cast<std::int64_t>(back));
    }
  }
  const test::ScopedTimeZone zone("America/New_York");
  const std::time_t now = kMoments[0].now;
  EXPECT_EQ(DownloadDateAge("2026.03.10", now), -1);
  EXPECT_EQ(DownloadDateAge("2025.03.09", now), 365);
  EXPECT_EQ(DownloadDateAge("1970.01.01", now), 20521);
  EXPECT_EQ(DownloadDateAge("1.01.01", now), 739683);
  // Only the names DownloadDateText writes: no other spelling of a date, and no day that the
  // calendar does not have.
  for (const char* other :
       {"", "2026.3.9", "2026.03.9", "02026.03.09", "2026.03.09x", "x2026.03.09", "2026-03-09",
        "2026.02.30", "2026.13.01", "2026.00.10", "0.01.01", "123456.01.01", "67562.03.09",
        "32768.01.01", "2026.03.09/", "+2026.03.09", "2026..03.09"})
    EXPECT_FALSE(DownloadDateAge(other, now)) << other;
}

// The kept days are the date folders there, of today and the days before, newest first; the
// number of days kept changes nothing but which of them are kept.
TEST(DownloadDays, TheKeptDaysAreTheDateFoldersThereNewestFirst) {
  const test::ScopedTimeZone zone("America/New_York");
  const std::time_t now = kMoments[0].now;  // 2026-03-09 00:30
  const test::TempDir dir("vx_remote_days_");
  for (const char* name : {"2026.03.07", "2026.03.09", "1970.01.01", "2026.03.08", "2026.03.10",
                           "2026.3.8", "2026.02.30", "other", "2025.03.09"})
    fs::create_directories(dir.Path() + "downloads/" + name);
  std::ofstream(dir.Path() + "downloads/2026.03.06") << "a file of a date's name";
  const std::string path = dir.Path() + "downloads";  // without its "/"
  const std::vector<std::string> all = {"2026.03.09", "2026.03.08", "2026.03.07",
                                        "2026.03.06", "2025.03.09", "1970.01.01"};
  struct Case {
    int keepDays;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {0, {}},
      {-5, {}},
      {1, {"2026.03.09"}},
      {2, {"2026.03.09", "2026.03.08"}},
      {3, {"2026.03.09", "2026.03.08", "2026.03.07"}},
      {366, {"2026.03.09", "2026.03.08", "2026.03.07", "2026.03.06", "2025.03.09"}},
      {10000000, all},
      {INT_MAX, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keepDays);
    EXPECT_EQ(KeptDownloadDays(path, c.keepDays, now), c.kept);
    EXPECT_EQ(KeptDownloadDays(path + "/", c.keepDays, now), c.kept);
    for (const std::string& name : all)
      EXPECT_EQ(IsKeptDownloadDay(name, c.keepDays, now),
                std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end())
          << name;
  }
  EXPECT_FALSE(IsKeptDownloadDay("2026.03.10", INT_MAX, now)) << "a later date is no kept day";
  EXPECT_TRUE(KeptDownloadDays(dir.Path() + "missing", INT_MAX, now).empty());
}

// However many days are kept, the cache is looked up in the folders there: an archive downloaded
// today is found with the largest number of days as with three, and one not there is downloaded
// without a look at every day before.
TEST(DownloadDays, TheCacheIsFoundWithAnyNumberOfKeptDays) {
  ASSERT_TRUE(test::Server().Ok());
  const test::TempDir dir("vx_remote_days_cache_");
  RemoteTransport quick;
  quick.readTimeoutMs = 5000;
  RemoteStudyList list;
  RemoteFieldKeys keys;
  keys.studyId = "StudyUID";
  keys.zipFileSize = "ZipSize";
  list.Parse(RemoteHttpClient(quick).Post(test::Server().Url("/search"), "PatientID=P1").body,
             keys);
  const RemoteStudyRecord* record = list.FindByStudyId("S1");
  ASSERT_NE(record, nullptr);
  RemoteDownloadJob job;
  job.url = test::Server().Url("/download");
  job.body = "StudyUID=S1";
  job.archiveName = "S1.zip";
  job.downloadPath = dir.Path() + "downloads";
  job.expectedSize = std::stoll(record->zipFileSize);
  job.transport = quick;
  ASSERT_EQ(RunRemoteDownload(job, {}).kind, RemoteDownloadOutcome::Kind::kDownloaded);
  for (const int keepDays : {3, 10000000, INT_MAX}) {
    SCOPED_TRACE(keepDays);
    test::Server().ClearLog();
    job.keepDays = keepDays;
    const RemoteDownloadOutcome again = RunRemoteDownload(job, {});
    EXPECT_EQ(again.kind, RemoteDownloadOutcome::Kind::kCached) << again.reason;
    EXPECT_EQ(test::Server().Log(), "");
    // Under another name it is no cached copy.
    RemoteDownloadJob other = job;
    other.archiveName = "S1-" + std::to_string(keepDays) + ".zip";
    const RemoteDownloadOutcome fetched = RunRemoteDownload(other, {});
    EXPECT_EQ(fetched.kind, RemoteDownloadOutcome::Kind::kDownloaded) << fetched.reason;
    EXPECT_EQ(test::Server().Log(), "/download\tStudyUID=S1\n");
  }
}

}  // namespace
}  // namespace vx

// The remote archive's download cache as users reach it: two studies whose IDs are dotted UIDs,
// of two patients, downloaded one after the other with DataKeepDays=3, then the first asked for
// again. Each time the panel of the study asked for shows that study's own patient: the panel's
// information (a click on its name) reads the patient's name from the files it loaded. And the
// close of the workbench, with AutoDelTempFile=1 and a DownloadPath written without its "/",
// keeps the kept days' folders with all they hold and removes the rest of the download folder,
// nothing outside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/workbench/study_journeys/remote_archive_steps.h"

namespace vx::test::journey {
namespace {

namespace fs = std::filesystem;

class RemoteCacheJourney : public RemoteArchiveJourney {
 protected:
  // Which of the two patients the first panel's information box names.
  std::string ShownPatient(const std::string& shot) {
    const std::string shown = ShownLine({"患者姓名：王^小明", "患者姓名：Other^Patient"}, shot);
    return shown.rfind("患者姓名：", 0) == 0 ? shown.substr(std::string("患者姓名：").size())
                                             : shown;
  }
};

TEST_F(RemoteCacheJourney, StudiesWithDottedUidsShowTheirOwnPatientWhenAskedAgain) {
  // The first study is the demo study (王^小明); the second its CT series made another patient's.
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 8, 64);
  ASSERT_TRUE(study);
  // One study of one series, as the demo's CT, under identities of its own.
  ASSERT_TRUE(CopySeriesAs(study->folder + "/CT", suite().Home() + "other/CT",
                           {"(0010,0010)=Other^Patient", "(0010,0020)=VX-OTHER-0002",
                            "(0020,000D)=2.25.222200000000000000000000000000000001",
                            "(0020,000E)=2.25.222200000000000000000000000000000002"}))
      << suite().Logs();

  ASSERT_TRUE(StartArchive({"--study", study->folder, "--other-study", suite().Home() + "other"}))
      << "the test archive did not start";
  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  w_ = wb->window;

  const std::string first = "/download\tStudyUID=1.2.840.1111&PatientID=DOT1";
  const std::string second = "/download\tStudyUID=1.2.840.2222&PatientID=DOT2";
  ASSERT_NO_FATAL_FAILURE(Search("DOT1"));
  ASSERT_NO_FATAL_FAILURE(Download());
  EXPECT_EQ(Count(ReadAll(log_), first), 1u) << ReadAll(log_);
  EXPECT_EQ(ShownPatient("remote-cache-first"), "王^小明");

  ASSERT_NO_FATAL_FAILURE(Search("DOT2"));
  ASSERT_NO_FATAL_FAILURE(Download());
  EXPECT_EQ(Count(ReadAll(log_), second), 1u) << ReadAll(log_);
  EXPECT_EQ(ShownPatient("remote-cache-second"), "Other^Patient");

  // Asked again within the kept days: loaded from the cache, without a request.
  ASSERT_NO_FATAL_FAILURE(Search("DOT1"));
  ASSERT_NO_FATAL_FAILURE(Download());
  EXPECT_EQ(Count(ReadAll(log_), first), 1u) << "not taken from the cache: " << ReadAll(log_);
  EXPECT_EQ(ShownPatient("remote-cache-again"), "王^小明");

  // Each study in a folder of its own beside its archive, named after the archive.
  std::vector<fs::path> days;
  for (const auto& e : fs::directory_iterator(downloads_)) days.push_back(e.path());
  ASSERT_EQ(days.size(), 1u);
  for (const char* id : {"1.2.840.1111", "1.2.840.2222"}) {
    EXPECT_TRUE(fs::is_directory(days[0] / (std::string(id) + ".zip_files") / "CT")) << id;
    EXPECT_TRUE(fs::is_regular_file(days[0] / (std::string(id) + ".zip"))) << id;
  }
  EXPECT_TRUE(fs::is_directory(days[0] / "1.2.840.1111.zip_files" / "MR"));
  EXPECT_FALSE(fs::exists(days[0] / "1.2.840.2222.zip_files" / "MR"));
}

// The local date `back` days before today, as the download folders are named ("2024.03.05"),
// from the calendar of the standard library.
std::string LocalDate(int back) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  using namespace std::chrono;
  const year_month_day day(sys_days(year(t.tm_year + 1900) / (t.tm_mon + 1) / t.tm_mday) -
                           days(back));
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02u.%02u", int(day.year()), unsigned(day.month()),
                unsigned(day.day()));
  return text;
}

TEST_F(RemoteCacheJourney, TheCloseKeepsTheKeptDaysOfADownloadPathWithoutItsSlash) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 4, 32);
  ASSERT_TRUE(study);
  log_ = suite().Home() + "archive.log";
  LoopbackServer archive(std::string(VX_SOURCE_DIR) + "/tests/support/remote_archive_server.py",
                         {"--study", study->folder, "--log", log_});
  ASSERT_GT(archive.Port(), 0) << "the test archive did not start";
  {
    std::ofstream profile(suite().ProgramFolder() + "vxSlicora.ini", std::ios::binary);
    profile << vx::test::TestArchiveProfile("http://127.0.0.1:" + std::to_string(archive.Port()));
  }
  // Inside the user data folder, as the clean-up requires, and written without its "/".
  const std::string data = suite().DataFolder() + "vxsuite/";
  const std::string downloads = data + "downloads";
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "DownloadPath", downloads));
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "DataKeepDays", "3"));
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "AutoDelTempFile", "1"));
  auto touch = [](const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "kept by the user";
  };
  const std::string today = downloads + "/" + LocalDate(0) + "/";
  touch(downloads + "/" + LocalDate(1) + "/a user's notes.txt");
  touch(downloads + "/" + LocalDate(2) + "/older.dcm");
  touch(downloads + "/" + LocalDate(3) + "/too old.dcm");
  touch(downloads + "/2020.01.01/long gone.dcm");
  touch(downloads + "/loose.zip");
  touch(downloads + LocalDate(0) + "/beside the folder.txt");
  touch(data + "the user's own.txt");

  std::optional<Workbench> wb = StartWorkbench(desktop(), suite());
  ASSERT_TRUE(wb);
  w_ = wb->window;
  ASSERT_NO_FATAL_FAILURE(Search("DOT1"));
  ASSERT_NO_FATAL_FAILURE(Download());
  ASSERT_TRUE(fs::is_directory(today + "1.2.840.1111.zip_files/CT"))
      << "not downloaded into today's folder";

  desktop().Key("alt+F4");
  ASSERT_EQ(suite().WaitExit(wb->pid, std::chrono::seconds(60)), 0)
      << "the workbench did not close";
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(data))
    if (!e.is_directory()) left.push_back(e.path().string().substr(data.size()));
  auto kept = [&](const std::string& path) {
    return std::find(left.begin(), left.end(), path) != left.end();
  };
  const std::string dir = "downloads/";
  EXPECT_TRUE(kept(dir + LocalDate(0) + "/1.2.840.1111.zip")) << "today's archive went";
  EXPECT_TRUE(fs::is_directory(today + "1.2.840.1111.zip_files/CT")) << "today's study went";
  EXPECT_TRUE(kept(dir + LocalDate(1) + "/a user's notes.txt")) << "yesterday's folder went";
  EXPECT_TRUE(kept(dir + LocalDate(2) + "/older.dcm"));
  EXPECT_FALSE(fs::exists(downloads + "/" + LocalDate(3))) << "a day beyond the kept ones stayed";
  EXPECT_FALSE(fs::exists(downloads + "/2020.01.01"));
  EXPECT_FALSE(kept(dir + "loose.zip"));
  // Outside the download folder nothing is touched, whatever its name.
  EXPECT_TRUE(kept("downloads" + LocalDate(0) + "/beside the folder.txt"));
  EXPECT_TRUE(kept("the user's own.txt"));
  EXPECT_TRUE(fs::is_directory(study->folder + "/CT")) << "the demo study beside it went";
}

}  // namespace
}  // namespace vx::test::journey

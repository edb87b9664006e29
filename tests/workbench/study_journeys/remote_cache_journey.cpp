// The remote archive's download cache as users reach it: two studies whose IDs are dotted UIDs,
// of two patients, downloaded one after the other with DataKeepDays=3, then the first asked for
// again. Each time the panel of the study asked for shows that study's own patient: the panel's
// information (a click on its name) reads the patient's name from the files it loaded.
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

}  // namespace
}  // namespace vx::test::journey

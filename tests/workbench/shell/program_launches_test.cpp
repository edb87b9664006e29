// The programs the workbench starts: the argument list of every launch, what is written before
// the 3D workstation starts and what stops it, the receive service's argument, the uploader and
// the upload of a series' files, and the exchange file.
#include "workbench/shell/program_launches.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/results.h"
#include "platform/text.h"
#include "shared/launch.h"
#include "shared/notices.h"
#include "shared/utility.h"
#include "tests/support/temp_dir.h"
#include "tests/support/workbench_scratch.h"
#include "tools/demo_study.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/own_temp_folder.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/shell/exchange_file.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Makes the missing parent folders first, since an ofstream does not. The stream is a temporary
// that closes at the end of the statement, so the whole text is in the file on return. Existing
// content is replaced.
void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Gives full paths, not bare names. A directory_iterator has no defined order, and the sort makes
// "the first slices" mean the same files in each run.
std::vector<std::string> SortedFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A small demo study, written once per test program.
const std::string& DemoFolder() {
  // Both statics are set up on the first call, the folder before the flag because the lambda
  // writes into it. The path handed back is the parent of the study, so callers append demo/CT or
  // demo/MR.
  static test::TempDir dir("vx_launch_demo_");
  static const bool written = [] {
    std::string message;
    demo::DemoStudyOptions options;
    options.folder = dir.Path() + "demo";
    options.slices = 6;
    options.size = 32;
    return demo::WriteDemoStudy(options, message) != demo::DemoWriteResult::kFailed;
  }();
  // The flag is kept between calls, so a study that could not be written is reported in each test
  // that asks for it, not just in the first.
  EXPECT_TRUE(written);
  return dir.Path();
}

// Every program start, every question and every notice of a launch.
class LaunchTest : public testing::Test {
 protected:
  // One recorded call of LaunchContext::start, kept in the order the calls came.
  struct Start {
    std::string program;
    std::vector<std::string> args;
    bool hidden;
  };

  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without its
    // scratch folder.
    ASSERT_TRUE(dir_.Ok());
    programs_ = dir_.Path() + "programs/";
    fs::create_directories(programs_);
    // A single user's install, whose own file holds the settings.
    fs::permissions(programs_, fs::perms::owner_all);
    // The blank in this name ends up in the paths built below the folder;
    // TheWorkstationGetsItsArgumentsWhole depends on it.
    dir_.UseTempFolder("temp folder/");
    context_.programFolder = programs_;
    // Records the call instead of starting a process and gives back startResult_, so a test
    // chooses the outcome by setting that field before the launch.
    context_.start = [this](const std::string& program, const std::vector<std::string>& args,
                            bool hidden) {
      starts_.push_back({program, args, hidden});
      return startResult_;
    };
    // The two lines are joined by a bar, so a question without a second line is recorded with the
    // bar at its end, as in "text|".
    context_.ask = [this](const std::string& first, const std::string& second) {
      asked_.push_back(first + "|" + second);
      return answer_;
    };
    context_.windowExists = [this](const std::string& title) { return windows_.count(title) > 0; };
    // Notices do not go through context_ but through this separate hook, so it has to be installed
    // as well to catch them.
    SetNoticeHook([this](std::string_view text, std::string_view, std::uint32_t) {
      notices_.emplace_back(text);
      return platform::IDOK;
    });
  }
  // The hook captures this fixture, which is destroyed after the test, so it must be taken out
  // before then.
  void TearDown() override { SetNoticeHook({}); }

  // The demo's CT series (or its first `count` slices) in a collection of its own.
  FileEntity* LoadCt(int count = 6) {
    // Replaces the collection of an earlier call, so a series pointer from that call must not be
    // used after this one.
    collection_ = std::make_unique<SeriesCollection>();
    const auto files = SortedFiles(DemoFolder() + "demo/CT");
    for (int i = 0; i < count && i < static_cast<int>(files.size()); ++i)
      collection_->AddFile(files[static_cast<std::size_t>(i)]);
    // Has to follow the last AddFile and come before the series is fetched. With no series the
    // result is null, which the tests assert against before they use it.
    collection_->FinishAll();
    return collection_->GetCount() > 0 ? collection_->GetAt(0) : nullptr;
  }

  // Writes a stub without setting its execute bit: for the recorded start it is enough that the
  // file exists. The name may contain a subfolder, which WriteText creates.
  void Install(const std::string& name) { WriteText(programs_ + name, "#!/bin/sh\n"); }

  // Members are destroyed in reverse order, so being declared first keeps the scratch folder alive
  // until the collection and the records are gone.
  test::WorkbenchScratch dir_{"vx_launch_"};
  std::string programs_;
  LaunchContext context_;
  std::unique_ptr<SeriesCollection> collection_;
  std::vector<Start> starts_;
  std::vector<std::string> asked_;
  std::vector<std::string> notices_;
  std::set<std::string> windows_;
  // What the recorded start returns: 33 counts as started, while the 2 set in
  // AWorkstationThatDoesNotStartIsTold counts as a failure.
  int startResult_ = 33;
  int answer_ = platform::IDOK;
};

// ---- 3D workstation --------------------------------------------------------------------------

TEST_F(LaunchTest, TheSeriesVolumeIsWrittenThenTheWorkstationStartsWithKeywordAndDescription) {
  Install("vxTridex64");
  FileEntity* series = LoadCt();
  ASSERT_NE(series, nullptr);
  // The second argument selects what is handed over: 0 gives the workstation the path from
  // GetDescriptionPath, 1 the one from GetSignDescriptionPath.
  EXPECT_EQ(Start3DForSeries(series, 0, Settings(), context_), k3DStarted);
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].program, programs_ + "vxTridex64");
  const std::vector<std::string> args = {kLaunchKeyword, series->GetDescriptionPath()};
  EXPECT_EQ(starts_[0].args, args);
  EXPECT_FALSE(starts_[0].hidden);
  // The description names the volume, which holds every frame.
  EXPECT_TRUE(fs::exists(series->GetDescriptionPath()));
  // Six frames of 32 by 32 pixels at two bytes each make 6 * 32 * 32 * 2 = 12288 bytes, the
  // figures set in DemoFolder. Changing the demo's size or slices means changing this too.
  EXPECT_EQ(fs::file_size(OwnTempFolder() + std::to_string(series->GetId()) + ".vol"),
            6u * 32 * 32 * 2);
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(notices_.empty());
}

TEST_F(LaunchTest, TheMarkingVolumeStartsMarkloomFirstBothWithTheMarkingDescription) {
  Install("vxTridex64");
  FileEntity* series = LoadCt();
  ASSERT_NE(series, nullptr);
  // Without Markloom only the workstation starts.
  EXPECT_EQ(Start3DForSeries(series, 1, Settings(), context_), k3DStarted);
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].args,
            (std::vector<std::string>{kLaunchKeyword, series->GetSignDescriptionPath()}));

  // Emptied so that the indexes below count from the second launch alone. The series stays the
  // same; the only change is that Markloom is now installed.
  starts_.clear();
  Install(kMarkloomProgram);
  EXPECT_EQ(Start3DForSeries(series, 1, Settings(), context_), k3DStarted);
  ASSERT_EQ(starts_.size(), 2u);
  EXPECT_EQ(starts_[0].program, programs_ + kMarkloomProgram);
  // Markloom gets the description alone, whereas the workstation gets the keyword ahead of it.
  EXPECT_EQ(starts_[0].args, std::vector<std::string>{series->GetSignDescriptionPath()});
  EXPECT_FALSE(starts_[0].hidden);
  EXPECT_EQ(starts_[1].program, programs_ + "vxTridex64");
  EXPECT_EQ(starts_[1].args,
            (std::vector<std::string>{kLaunchKeyword, series->GetSignDescriptionPath()}));
  EXPECT_TRUE(fs::exists(series->GetSignDescriptionPath()));
}

TEST_F(LaunchTest, AMissingWorkstationIsNamedAndNothingIsWritten) {
  // The program's name comes from the settings, and the notice repeats it as it was typed there.
  // Nothing is installed under that name.
  Settings().Program3D64 = "my 3D";
  FileEntity* series = LoadCt();
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(Start3DForSeries(series, 0, Settings(), context_), k3DNoProgram);
  EXPECT_EQ(notices_, std::vector<std::string>{"my 3D 未找到!"});
  EXPECT_TRUE(starts_.empty());
  // The volume file the series was given stays empty.
  EXPECT_EQ(fs::file_size(OwnTempFolder() + std::to_string(series->GetId()) + ".vol"), 0u);
}

TEST_F(LaunchTest, ASeriesThatCannotFormAVolumeIsToldSo) {
  Install("vxTridex64");
  // A single slice has no second one to form a volume with, so the launch has to end before a
  // program is started.
  FileEntity* one = LoadCt(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(Start3DForSeries(one, 0, Settings(), context_), k3DCannotBuild);
  // This refusal goes through ask and not through a notice, so it is looked for in asked_.
  EXPECT_EQ(asked_, std::vector<std::string>{std::string(kCannot3DText) + "|"});
  EXPECT_TRUE(starts_.empty());
  // No series chosen: the user is asked to choose one, nothing starts.
  EXPECT_EQ(Start3DForSeries(nullptr, 0, Settings(), context_), k3DNoSeries);
  // asked_ was not emptied, so the first refusal still stands in front of the new question.
  EXPECT_EQ(asked_, (std::vector<std::string>{std::string(kCannot3DText) + "|",
                                              std::string("请先选择一个序列") + "|"}));
  EXPECT_TRUE(starts_.empty());
}

// What the workstation cannot show as the series is refused before anything starts, saying why:
// colour (three samples a pixel), a frame whose file holds less pixel data than the frame (named),
// and a compressed series whose decode ended without pixels (a failure, not "still decoding").
TEST_F(LaunchTest, ASeriesTheWorkstationCannotShowIsRefusedSayingWhy) {
  Install("vxTridex64");
  {
    FileEntity* colour = LoadCt();
    ASSERT_NE(colour, nullptr);
    {
      // Held just for the change; the inner scope releases it before the launch.
      const SeriesLock hold = colour->Lock();
      colour->samplesPerPixel = 3;
      // The records are changed along with the series, so that both tell the same number of
      // samples.
      for (SeriesImageRecord* r : colour->images) r->samplesPerPixel = 3;
    }
    EXPECT_EQ(Start3DForSeries(colour, 0, Settings(), context_), k3DCannotBuild);
    EXPECT_EQ(asked_, std::vector<std::string>{std::string(kCannot3DText) + "|" +
                                               "三维工作站只能显示灰度图像，该序列为彩色图像"});
    EXPECT_TRUE(starts_.empty());
  }
  // The three blocks share one fixture, so what the previous block recorded is dropped before the
  // next one compares whole lists.
  asked_.clear();
  {
    FileEntity* cut = LoadCt();
    ASSERT_NE(cut, nullptr);
    const std::string volume = OwnTempFolder() + std::to_string(cut->GetId()) + ".vol";
    std::string path;
    {
      const SeriesLock hold = cut->Lock();
      // The third of the six slices, so the launch must look beyond the first frame to find the
      // short one.
      SeriesImageRecord* r = cut->images[2];
      r->pixels.Resize(r->pixels.size / 2);  // half a frame
      // Copied while the lock is held, so the expected notice can be built later without touching
      // the record.
      path = r->path;
    }
    // Compared with the size from before the launch, so the check holds whatever the file
    // contained by then.
    const auto before = fs::file_size(volume);
    EXPECT_EQ(Start3DForSeries(cut, 0, Settings(), context_), k3DWriteFailed);
    EXPECT_EQ(notices_, std::vector<std::string>{"文件 " + path +
                                                 " 的像素数据不完整，该序列无法进行三维处理"});
    EXPECT_TRUE(starts_.empty());
    EXPECT_EQ(fs::file_size(volume), before) << "the series' volume was written over";
  }
  notices_.clear();
  {
    FileEntity* failed = LoadCt();
    ASSERT_NE(failed, nullptr);
    {
      const SeriesLock hold = failed->Lock();
      failed->pixelsUsable = false;
      // This text must come back in the notice, between the colon and the full stop, so that the
      // user learns the cause.
      failed->decodeFailure = "解码结果与序列不符";
    }
    EXPECT_EQ(Start3DForSeries(failed, 0, Settings(), context_), k3DWriteFailed);
    EXPECT_EQ(notices_, std::vector<std::string>{"序列 " + std::to_string(failed->GetId()) +
                                                 " 的压缩图像未能解码：解码结果与序列不符。"});
    EXPECT_TRUE(starts_.empty());
  }
}

// A volume that could not be written must not reach the workstation, which would show it.
TEST_F(LaunchTest, AFailedVolumeWriteNeverStartsTheWorkstation) {
  Install("vxTridex64");
  FileEntity* series = LoadCt();
  ASSERT_NE(series, nullptr);
  const std::string volume = OwnTempFolder() + std::to_string(series->GetId()) + ".vol";
  fs::remove(volume);
  // A folder in the volume's place cannot be opened for writing even by root, unlike a file
  // guarded only by its permission bits.
  fs::create_directory(volume);  // the volume cannot be written there
  EXPECT_EQ(Start3DForSeries(series, 0, Settings(), context_), k3DWriteFailed);
  EXPECT_TRUE(starts_.empty());
  ASSERT_EQ(notices_.size(), 1u);
  // Only the start is compared, up to the label of the reason; the exact reasons are covered by
  // the next test.
  EXPECT_TRUE(notices_[0].starts_with("三维数据写入失败，未启动 vxTridex64\n临时目录：" +
                                      OwnTempFolder() + "\n原因："))
      << notices_[0];
}

// A temporary folder that cannot be made or written: the message names the folder and why.
TEST_F(LaunchTest, AFailedHandOffNamesTheFolderAndTheReason) {
  Install("vxTridex64");
  WriteText(dir_.Path() + "a file", "x");
  const bool root = ::geteuid() == 0;
  // Mode 0555 allows reading and entering the folder but not writing into it; the loop is followed
  // by 0755, which gives the right back.
  fs::create_directories(dir_.Path() + "read-only");
  ::chmod((dir_.Path() + "read-only").c_str(), 0555);
  struct Case {
    std::string temp;
    const char* reason;  // the system's reason as the user reads it
    bool skip;
  };
  // In the first two cases a plain file stands where a folder is needed, once as the folder itself
  // and once as its parent. The user must read the same reason for both.
  const Case cases[] = {
      {dir_.Path() + "a file/", "路径中有一项不是文件夹", false},
      {dir_.Path() + "a file/below/", "路径中有一项不是文件夹", false},
      {dir_.Path() + "read-only/", "没有权限", root},  // root writes anyway
  };
  for (const Case& c : cases) {
    if (c.skip) continue;
    SCOPED_TRACE(c.temp);
    notices_.clear();
    // Set before LoadCt, so the series is already loaded with the unusable folder in the settings,
    // and loading must still succeed.
    Settings().TempSavePath = c.temp;
    FileEntity* series = LoadCt();
    ASSERT_NE(series, nullptr);
    EXPECT_EQ(Start3DForSeries(series, 0, Settings(), context_), k3DWriteFailed);
    EXPECT_TRUE(starts_.empty());
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0], std::string("三维数据写入失败，未启动 vxTridex64\n临时目录：") + c.temp +
                               "\n原因：" + c.reason);
  }
  ::chmod((dir_.Path() + "read-only").c_str(), 0755);
}

TEST_F(LaunchTest, AWorkstationThatDoesNotStartIsTold) {
  Install("vxTridex64");
  // Must be set before the launch, since the recorded start returns it. The program file exists,
  // so this is a failed start and not a missing program.
  startResult_ = 2;
  FileEntity* series = LoadCt();
  ASSERT_NE(series, nullptr);
  EXPECT_EQ(Start3DForSeries(series, 0, Settings(), context_), k3DStartFailed);
  EXPECT_EQ(notices_, std::vector<std::string>{"vxTridex64 无法启动!"});
}

// The real start: a stand-in workstation records the arguments it got. Blanks in the temporary
// folder's path reach it inside one argument.
TEST_F(LaunchTest, TheWorkstationGetsItsArgumentsWhole) {
  const std::string record = dir_.Path() + "argv.txt";
  // The script prints one argument per line, so a path split at its blank would show up as two
  // lines. It writes to a .part file and renames that at the end, so the record appears complete
  // or not at all.
  WriteText(programs_ + "vxTridex64",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record +
                ".part'\nmv '" + record + ".part' '" + record + "'\n");
  ::chmod((programs_ + "vxTridex64").c_str(), 0755);
  FileEntity* series = LoadCt();
  ASSERT_NE(series, nullptr);
  // Only the program folder is set. The recording callbacks of context_ are left out, so the
  // program is really started.
  LaunchContext real;
  real.programFolder = programs_;
  EXPECT_EQ(Start3DForSeries(series, 0, Settings(), real), k3DStarted);
  // The launch does not wait for the program to end, so the record is polled for up to 500 * 10
  // ms, five seconds. If it never comes, got stays empty and the comparison fails.
  for (int i = 0; i < 500 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record);
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);) got.push_back(line);
  EXPECT_EQ(got, (std::vector<std::string>{kLaunchKeyword, series->GetDescriptionPath()}));
  // Makes sure the path really contained a blank; without one the comparison above would prove
  // nothing about splitting.
  EXPECT_NE(series->GetDescriptionPath().find("temp folder/"), std::string::npos);
}

// ---- receive service, uploader, launcher -----------------------------------------------------

TEST_F(LaunchTest, TheReceiveServiceGetsFolderTitlePortAndWindowInOneArgument) {
  Settings().AccpetFileSavePath = dir_.Path() + "received files/";
  Settings().AETitle = "VOXAMO_AE";
  Settings().AEPort = 11112;
  // The window value is passed on in decimal: 0x1234 is 4096 + 512 + 48 + 4 = 4660, the last field
  // of the argument. The call returns the result of the start unchanged.
  EXPECT_EQ(StartReceiveService(Settings(), 0x1234, context_), 33);
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].program, programs_ + "duVizivuzi/duVizivuzi");
  EXPECT_EQ(starts_[0].args, std::vector<std::string>{"voxamo|" + dir_.Path() +
                                                      "received files/|VOXAMO_AE|11112|4660"});
  EXPECT_TRUE(starts_[0].hidden);
  // The test never creates this folder, so the launch must have done it.
  EXPECT_TRUE(FolderExists(Settings().AccpetFileSavePath));
  // A negative window value keeps its sign in the text.
  EXPECT_EQ(ReceiveServiceArgument(Settings(), -5),
            "voxamo|" + Settings().AccpetFileSavePath + "|VOXAMO_AE|11112|-5");
}

TEST_F(LaunchTest, TheUploaderStartsHiddenOnlyWhenThereAndNotRunning) {
  // Nothing is installed yet: the result is -1 and the user is told through ask.
  EXPECT_EQ(StartUploader(context_), -1);
  EXPECT_EQ(asked_, std::vector<std::string>{std::string(kNoUploaderText) + "|"});
  EXPECT_TRUE(starts_.empty());

  Install(kUploaderProgram);
  // The result is 0 and not the 33 of the recorded start, and it is the same 0 below when the
  // uploader already runs. A caller cannot tell the two apart by it.
  EXPECT_EQ(StartUploader(context_), 0);
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].program, programs_ + "vxUpload/Dispatchly");
  EXPECT_TRUE(starts_[0].args.empty());
  EXPECT_TRUE(starts_[0].hidden);

  // A window with this title is what marks the uploader as running.
  windows_.insert(kUploaderWindowTitle);
  EXPECT_EQ(StartUploader(context_), 0);
  // starts_ still holds the first start, so a count of one means that the second call added none.
  EXPECT_EQ(starts_.size(), 1u);
}

TEST_F(LaunchTest, TheLauncherStartsShownWithoutArguments) {
  // The launcher's name comes from the default settings. No such file is installed, so the start
  // is tried without looking for the program first.
  InitDefaultSettings(Settings());
  EXPECT_EQ(StartLauncher(Settings(), context_), 33);
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0].program, programs_ + "启动器");
  EXPECT_TRUE(starts_[0].args.empty());
  EXPECT_FALSE(starts_[0].hidden);
}

// ---- upload ----------------------------------------------------------------------------------

class UploadTest : public LaunchTest {
 protected:
  void SetUp() override {
    // This override replaces the base's SetUp, which has to be called by hand: the scratch folder,
    // the callbacks and the notice hook all come from it.
    LaunchTest::SetUp();
    // Three images whose files have names without extension.
    const auto ct = SortedFiles(DemoFolder() + "demo/CT");
    source_ = dir_.Path() + "source/";
    fs::create_directories(source_);
    // The letter picks the slice, 'a' - 'a' being 0 and 'c' - 'a' being 2, so the three names hold
    // three different images.
    for (const char* name : {"a", "b", "c"})
      fs::copy_file(ct[static_cast<std::size_t>(*name - 'a')], source_ + name);
    collection_ = std::make_unique<SeriesCollection>();
    for (const char* name : {"a", "b", "c"}) collection_->AddFile(source_ + name);
    collection_->FinishAll();
    // The three slices must fall into one series, since series_ stands for all three files.
    ASSERT_EQ(collection_->GetCount(), 1);
    series_ = collection_->GetAt(0);
    // Named here but not created; a successful upload has to make the folder itself.
    Settings().UploadPath = dir_.Path() + "upload/";
    // All four callbacks write into one log, so a test can compare their order as well as their
    // values. The pause is only noted and never slept, which keeps the tests quick.
    progress_.begin = [this] { log_.push_back("begin"); };
    progress_.position = [this](int p) { log_.push_back(std::to_string(p)); };
    progress_.pause = [this](int ms) { log_.push_back("pause " + std::to_string(ms)); };
    progress_.end = [this] { log_.push_back("end"); };
  }

  // Iterating a missing folder throws, so a test that cannot count on the folder must ask
  // fs::exists first. The set makes the comparison independent of the listing order.
  std::set<std::string> Uploaded() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Settings().UploadPath))
      names.insert(e.path().filename().string());
    return names;
  }

  std::string source_;
  FileEntity* series_ = nullptr;
  UploadProgress progress_;
  std::vector<std::string> log_;
};

TEST_F(UploadTest, EachFileArrivesUnderItsFinalNameAndASecondUploadNumbersThem) {
  EXPECT_EQ(UploadSeriesFiles(series_, Settings(), progress_, context_), 3);
  EXPECT_EQ(Uploaded(), (std::set<std::string>{"a_f.dcm", "b_f.dcm", "c_f.dcm"}));
  EXPECT_EQ(fs::file_size(Settings().UploadPath + "a_f.dcm"), fs::file_size(source_ + "a"));
  // The positions are whole percent of the files: 0, 100 / 3 = 33, 200 / 3 = 66, then 100. The
  // last one is held longer, 100 instead of 10, before the end.
  const std::vector<std::string> expected = {"begin",    "0",   "pause 10",  "33", "pause 10", "66",
                                             "pause 10", "100", "pause 100", "end"};
  EXPECT_EQ(log_, expected);

  EXPECT_EQ(UploadSeriesFiles(series_, Settings(), progress_, context_), 3);
  // The number goes between _f and the extension, so the files of the first upload are kept and
  // the new ones still end in .dcm.
  EXPECT_EQ(Uploaded(), (std::set<std::string>{"a_f.dcm", "b_f.dcm", "c_f.dcm", "a_f(1).dcm",
                                               "b_f(1).dcm", "c_f(1).dcm"}));
}

// A file that cannot be opened gives an empty string and no error.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// An upload folder on NFS, which refuses renameat2's RENAME_NOREPLACE (the preloaded nfs_rules
// library stands for it): every file still arrives under its final name, a second upload's
// numbered, and nothing else is left there.
TEST_F(UploadTest, AnNfsFolderThatRefusesTheNoReplaceRenameStillTakesEveryName) {
  // fs::canonical throws for a path that does not exist, so the folder is made before it is
  // resolved.
  fs::create_directories(Settings().UploadPath);
  // Resolving drops the slash at the end; it is put back because names are appended directly to
  // this string.
  const std::string folder = fs::canonical(Settings().UploadPath).string() + "/";
  ::setenv("VX_TEST_NFS_UNDER", folder.c_str(), 1);
  const std::string probe = folder + "probe";
  std::ofstream(probe) << "x";
  // A real rename shows whether the library is loaded: with it the call fails with EINVAL. errno
  // is looked at only after a failure, and before the removals below could change it.
  const bool refused = ::renameat2(AT_FDCWD, probe.c_str(), AT_FDCWD, (probe + "2").c_str(),
                                   RENAME_NOREPLACE) != 0 &&
                       errno == EINVAL;
  // One of the two names is left, depending on whether the rename went through. Removing a missing
  // file is no error, and both must be gone because Uploaded is compared as a whole.
  fs::remove(probe);
  fs::remove(probe + "2");
  // The skip leaves the test at once, so the variable, which belongs to the whole process, is
  // unset here too and does not reach later tests.
  if (!refused) {
    ::unsetenv("VX_TEST_NFS_UNDER");
    GTEST_SKIP() << "run without the preloaded library that stands for NFS";
  }
  EXPECT_EQ(UploadSeriesFiles(series_, Settings(), progress_, context_), 3);
  EXPECT_EQ(Uploaded(), (std::set<std::string>{"a_f.dcm", "b_f.dcm", "c_f.dcm"}));
  EXPECT_EQ(UploadSeriesFiles(series_, Settings(), progress_, context_), 3);
  EXPECT_EQ(Uploaded(), (std::set<std::string>{"a_f.dcm", "b_f.dcm", "c_f.dcm", "a_f(1).dcm",
                                               "b_f(1).dcm", "c_f(1).dcm"}));
  // Right names are not enough: the numbered copies must also hold the bytes of their own source.
  for (const char* name : {"a", "b", "c"})
    EXPECT_EQ(ReadBytes(folder + name + "_f(1).dcm"), ReadBytes(source_ + name)) << name;
  ::unsetenv("VX_TEST_NFS_UNDER");
}

// A series goes whole or not at all: a file that cannot be read stops the upload before any file
// is copied, and the user is told which file and why.
TEST_F(UploadTest, AFileThatCannotBeReadStopsTheUploadBeforeAnythingIsCopied) {
  // spoil damages the file b after the series was loaded from it, and reason is the text that must
  // reach the user.
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* reason;
  };
  const Case cases[] = {
      {"deleted", [this] { fs::remove(source_ + "b"); }, kUploadFileMissing},
      {"emptied", [this] { WriteText(source_ + "b", ""); }, kUploadFileEmpty},
      {"a folder now",
       [this] {
         fs::remove(source_ + "b");
         fs::create_directory(source_ + "b");
       },
       kUploadFileUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // copy_file fails if its target exists, so b is cleared first. remove_all is used because it
    // takes away a folder with its contents as well as a plain file.
    fs::remove_all(source_ + "b");
    fs::copy_file(source_ + "a", source_ + "b");
    c.spoil();
    asked_.clear();
    log_.clear();
    // The damaged file is the second of three. Checking each file just before copying it would
    // already have left a_f.dcm behind.
    EXPECT_EQ(UploadSeriesFiles(series_, Settings(), progress_, context_), kUploadFileFailed);
    EXPECT_TRUE(Uploaded().empty()) << "a part of the series was left for the uploader";
    // The first line names the bare file and the reason, the second gives the full path.
    EXPECT_EQ(asked_, std::vector<std::string>{"上传未开始：b（" + std::string(c.reason) + "）|" +
                                               source_ + "b"});
    EXPECT_TRUE(log_.empty()) << "the bar was shown for an upload that never started";
  }
}

// A file replaced on the disk since the series read it (here by another image's bytes) is not
// this series' image: nothing is sent and the user is told which file.
TEST_F(UploadTest, AFileReplacedSinceItWasReadStopsTheUpload) {
  // The new b is a readable image of full size, so a check for a missing, empty or unreadable file
  // would let it pass. The rename swaps the whole file in one step.
  fs::copy_file(source_ + "c", source_ + "b.new");
  fs::rename(source_ + "b.new", source_ + "b");
  EXPECT_EQ(UploadSeriesFiles(series_, Settings(), progress_, context_), kUploadFileFailed);
  // Holds both when the folder was never made and when it is empty. The exists test has to come
  // first because Uploaded throws on a missing folder.
  EXPECT_FALSE(fs::exists(Settings().UploadPath) && !Uploaded().empty())
      << "a part of the series was left for the uploader";
  EXPECT_EQ(asked_, std::vector<std::string>{
                        platform::Format(kFileChangedSinceReadFormat, (source_ + "b").c_str()) +
                        "|" + source_ + "b"});
  EXPECT_TRUE(log_.empty()) << "the bar was shown for an upload that never started";
}

// Several series at once: every file of each, in order.
TEST_F(UploadTest, SeveralSeriesGoTogether) {
  const auto mr = SortedFiles(DemoFolder() + "demo/MR");
  ASSERT_FALSE(mr.empty());
  // AddFile returns 0 for a file it takes. The MR image must open a second series, hence the
  // second FinishAll and the count of two.
  ASSERT_EQ(collection_->AddFile(mr[0]), 0);
  collection_->FinishAll();
  ASSERT_EQ(collection_->GetCount(), 2);
  // Three CT files and one MR file make four; the result counts files, not series.
  EXPECT_EQ(UploadSeriesFiles({collection_->GetAt(0), collection_->GetAt(1)}, Settings(), progress_,
                              context_),
            4);
  EXPECT_EQ(Uploaded(), (std::set<std::string>{"a_f.dcm", "b_f.dcm", "c_f.dcm",
                                               fs::path(mr[0]).filename().string() + "_f.dcm"}));
  EXPECT_TRUE(asked_.empty());
}

TEST_F(UploadTest, AnUploadFolderThatCannotBeMadeIsTold) {
  // A plain file stands where the parent of the upload folder should be, so the folder cannot be
  // created below it.
  WriteText(dir_.Path() + "a-file", "x");
  Settings().UploadPath = dir_.Path() + "a-file/upload/";
  EXPECT_EQ(UploadSeriesFiles(series_, Settings(), progress_, context_), kUploadNoFolder);
  EXPECT_EQ(asked_, std::vector<std::string>{std::string(kNoUploadFolderText) + "|"});
  EXPECT_TRUE(log_.empty());
  // The upload folder is still unusable here, so this answer also shows that a missing series is
  // noticed before the folder is.
  EXPECT_EQ(UploadSeriesFiles(nullptr, Settings(), progress_, context_), kUploadNoSeries);
}

TEST_F(UploadTest, AFolderTypedWithoutItsSlashIsStillTheFolder) {
  // Joined without a slash, the first file would become uploada_f.dcm beside the folder instead of
  // a_f.dcm inside it.
  Settings().UploadPath = dir_.Path() + "upload";
  EXPECT_EQ(UploadSeriesFiles(series_, Settings(), progress_, context_), 3);
  EXPECT_TRUE(fs::exists(dir_.Path() + "upload/a_f.dcm"));
}

// ---- exchange file ---------------------------------------------------------------------------

TEST(ExchangeFile, ReadsPathAndFilesUpToTheFirstEmptyEntry) {
  test::TempDir dir("vx_exchange_");
  // The name is not plain ASCII, so opening an exchange file by such a path is covered too.
  const std::string path = dir.Path() + "交换.ini";
  const std::string longName(1100, 'n');
  // files are the full paths expected back, refused the keys of the entries turned down, and
  // byPath tells whether the Path or the entry itself was too long.
  struct Case {
    const char* name;
    std::string text;
    ExchangeRead result;
    std::vector<std::string> files;
    std::vector<std::string> refused = {};  // keys
    bool byPath = false;                    // refused for the Path's length
  };
  // Each of these characters takes three bytes in UTF-8, so the string is 1022 characters but 3066
  // bytes long. It passes only if the limit counts characters.
  const std::string chinese1022 = [] {
    std::string s;
    for (int i = 0; i < 1022; ++i) s += "影";
    return s;
  }();
  // The path and the entry are joined as they stand, so /p and "a b" give "/pa b". A missing or
  // empty entry ends the list, but a refused one does not: with File_0 too long, File_1 is still
  // read.
  const Case cases[] = {
      {"two entries and an empty third",
       "[Voxamo]\nVersion=20210606\nPath=/data/study/\nFile_0=CT/1.dcm\nFile_1=2.dcm\nFile_2=\n"
       "File_3=never.dcm\n",
       ExchangeRead::kRead,
       {"/data/study/CT/1.dcm", "/data/study/2.dcm"}},
      {"a gap ends the list",
       "[Voxamo]\nVersion=20210606\nPath=/p/\nFile_0=a\nFile_2=c\n",
       ExchangeRead::kRead,
       {"/p/a"}},
      {"the path is put in front unchanged",
       "[Voxamo]\nVersion=20210606\nPath=/p\nFile_0=a b\n",
       ExchangeRead::kRead,
       {"/pa b"}},
      {"no files", "[Voxamo]\nVersion=20210606\nPath=/p/\n", ExchangeRead::kRead, {}},
      {"one digit off", "[Voxamo]\nVersion=20210607\nFile_0=a\n", ExchangeRead::kWrongVersion, {}},
      {"no version", "[Voxamo]\nPath=/p/\nFile_0=a\n", ExchangeRead::kWrongVersion, {}},
      {"not an ini file at all",
       "\x7f"
       "ELF\x02\x01",
       ExchangeRead::kWrongVersion,
       {}},
      // A value cut short could name another file: one too long is refused, never cut.
      {"a value beyond 1022 characters is refused by its key",
       "[Voxamo]\nVersion=20210606\nPath=\nFile_0=" + longName + "\nFile_1=b\n",
       ExchangeRead::kRead,
       {"b"},
       {"File_0"}},
      {"1023 characters are one too many",
       "[Voxamo]\nVersion=20210606\nPath=/p/\nFile_0=" + std::string(1023, 'm') +
           "\nFile_1=" + std::string(1022, 'k') + "\n",
       ExchangeRead::kRead,
       {"/p/" + std::string(1022, 'k')},
       {"File_0"}},
      {"1022 Chinese characters are taken whole",
       "[Voxamo]\nVersion=20210606\nPath=/p/\nFile_0=" + chinese1022 + "\n",
       ExchangeRead::kRead,
       {"/p/" + chinese1022}},
      {"1023 Chinese characters are refused",
       "[Voxamo]\nVersion=20210606\nPath=/p/\nFile_0=" + chinese1022 + "影\n",
       ExchangeRead::kRead,
       {},
       {"File_0"}},
      {"a Path too long refuses every entry, each by its key",
       "[Voxamo]\nVersion=20210606\nPath=" + longName + "\nFile_0=a\nFile_1=b\nFile_2=c\n",
       ExchangeRead::kRead,
       {},
       {"File_0", "File_1", "File_2"},
       true},
      {"a Path too long before no entry is refused itself",
       "[Voxamo]\nVersion=20210606\nPath=" + longName + "\n",
       ExchangeRead::kRead,
       {},
       {"Path"},
       true},
      {"Chinese names are counted in characters",
       "[Voxamo]\nVersion=20210606\nPath=/病历/\nFile_0=影像 1.dcm\n",
       ExchangeRead::kRead,
       {"/病历/影像 1.dcm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(path, c.text);
    // Both lists start with stray content, so the comparisons also prove that a read empties them,
    // even when it ends with a wrong version.
    std::vector<std::string> files = {"left over"};
    std::vector<ExchangeRefusal> refused = {{"left", "over"}};
    EXPECT_EQ(ReadExchangeFile(path, files, &refused), c.result);
    EXPECT_EQ(files, c.files);
    std::vector<std::string> keys;
    for (const ExchangeRefusal& r : refused) {
      keys.push_back(r.key);
      // The sizes below are in bytes: 60 ASCII letters are 60, 60 Chinese characters 180, and a
      // one-letter entry under a long Path is 1.
      EXPECT_EQ(r.byPath, c.byPath) << r.key;
      // Named by its first 60 characters (a short entry under a long Path whole).
      if (c.byPath && r.key != "Path")
        EXPECT_EQ(r.start.size(), 1u) << r.key;
      else
        EXPECT_EQ(r.start.size(), r.start[0] == 'n' || r.start[0] == 'm' ? 60u : 60u * 3);
    }
    // Compared as a list, so the refusals must also come in the order of the entries.
    EXPECT_EQ(keys, c.refused);
  }
  std::vector<std::string> files = {"left over"};
  // The list of refusals may be left out. An empty path counts as no file, and the stray entry
  // must be gone all the same.
  EXPECT_EQ(ReadExchangeFile("", files), ExchangeRead::kNoFile);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(ReadExchangeFile(dir.Path() + "missing.ini", files), ExchangeRead::kNoFile);
  // Something that is not a file reads as a file without keys.
  fs::create_directory(dir.Path() + "folder.ini");
  EXPECT_EQ(ReadExchangeFile(dir.Path() + "folder.ini", files), ExchangeRead::kWrongVersion);
}

}  // namespace
}  // namespace vx

#include "workbench/series/batch_handoff.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/gui/results.h"
#include "platform/profile.h"
#include "shared/notices.h"
#include "tests/support/dicom_files.h"
#include "tests/support/workbench_scratch.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/own_temp_folder.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"

namespace {
// Runs before each rename of the process, with the name being put in place: the profile writes
// the job through a temporary file renamed at last, so a test looks at the series while the job
// is being written.
std::function<void(const char* to)> beforeRename;
}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  if (beforeRename) beforeRename(to);
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kJpegLossless = 21;  // 1.2.840.10008.1.2.4.70

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class BatchHandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    dir_.UseDataHome();
    dir_.UseTempFolder();
    fs::create_directories(Settings().TempSavePath);
    programs_ = root_ + "program/";
    fs::create_directories(programs_);
    // A single user's install, whose own file holds the settings.
    fs::permissions(programs_, fs::perms::owner_all);
    data_ = root_ + "data/ct/";
    SetWorkbenchWindowNumber(4321);
    SetNoticeHook([this](std::string_view text, std::string_view, std::uint32_t) {
      notices_.emplace_back(text);
      return platform::IDOK;
    });
  }
  void TearDown() override {
    SetNoticeHook({});
    beforeRename = {};
  }

  // A stand-in simple viewer that records its arguments, one a line, beside the job file.
  void InstallStub(const std::string& folder) {
    const std::string path = folder + kSimpleViewerProgram;
    std::ofstream(path)
        << "#!/bin/sh\n"
           "printf '%s\\n' \"$0\" \"$@\" > \"$1.args.$$\" && mv \"$1.args.$$\" \"$1.args\"\n";
    ::chmod(path.c_str(), 0755);
  }

  static std::vector<std::string> WaitForArgs(const std::string& jobPath) {
    const std::string args = jobPath + ".args";
    for (int i = 0; i < 500 && !fs::exists(args); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadLines(args);
  }

  // n files "IM000.dcm", ... loaded in order at z = i, so slice order is the reverse.
  std::unique_ptr<FileEntity> MakeSeries(int id, int n, std::int32_t syntax = kJpegLossless) {
    auto s = std::make_unique<FileEntity>(id);
    s->transferSyntaxCode = syntax;
    // As a load leaves it: the records hold the compressed bytes until the decode is back.
    s->pixelsUsable = !NeedsExternalDecode(syntax);
    s->PrepareTempFiles();
    for (int i = 0; i < n; ++i) {
      auto* r = new SeriesImageRecord;
      char name[32];
      std::snprintf(name, sizeof name, "IM%03d.dcm", i);
      r->path = data_ + name;
      r->position[2] = static_cast<float>(i);
      r->flags = kImagePathSet | kImagePositionSet;
      s->images.Append(r);
    }
    s->FinishLoading();
    return s;
  }

  std::string JobPath(int id) const { return OwnTempFolder() + "vq" + std::to_string(id) + ".ini"; }

  test::WorkbenchScratch dir_{"vx_batch_"};
  const std::string root_ = dir_.Path();
  std::string programs_;
  std::string data_;
  std::vector<std::string> notices_;
};

TEST_F(BatchHandoffTest, JobFileNamesTheFilesInSliceOrder) {
  auto s = MakeSeries(3, 120);
  ASSERT_EQ(s->WriteBatchJob(), kBatchJobWritten);
  EXPECT_EQ(s->batchJobPath, JobPath(3));

  platform::Profile job(JobPath(3));
  std::vector<std::string> keys = {"Version", "ID", "TempSavePath", "FilePath", "FileCount"};
  for (int i = 0; i < 120; ++i) keys.push_back("File" + std::to_string(i));
  EXPECT_EQ(job.Keys("Voxamo"), keys);
  EXPECT_EQ(job.GetString("Voxamo", "Version", ""), "20211128");
  EXPECT_EQ(job.GetString("Voxamo", "ID", ""), "3");
  // A folder of decoded volumes inside this copy's own, beside the series' volume but never it.
  EXPECT_EQ(job.GetString("Voxamo", "TempSavePath", ""),
            fs::path(s->volumePath).parent_path().string() + "/decoded/");
  EXPECT_EQ(fs::path(s->volumePath).parent_path().parent_path().string() + "/",
            Settings().TempSavePath);
  EXPECT_EQ(job.GetString("Voxamo", "FilePath", ""), data_);
  EXPECT_EQ(job.GetString("Voxamo", "FileCount", ""), "120");
  EXPECT_EQ(job.GetString("Voxamo", "File0", ""), "IM119.dcm");
  EXPECT_EQ(job.GetString("Voxamo", "File119", ""), "IM000.dcm");
  EXPECT_EQ(job.Sections(), std::vector<std::string>{"Voxamo"});
}

// A long cine loop (70,000 frames of one file) gets its whole job, every frame named; and the
// series' lock is free while the job is written, so the window can paint the series meanwhile
// (its thumbnails take the lock) however long the writing takes.
TEST_F(BatchHandoffTest, ALongCineLoopsJobIsWrittenWholeWithTheSeriesFree) {
  constexpr int kFrames = 70000;
  FileEntity s(3);
  for (int i = 0; i < kFrames; ++i) {
    auto* r = new SeriesImageRecord;
    r->path = data_ + "cine.dcm";
    r->frame = i;
    s.images.Append(r);
  }
  bool writing = false, free = false;
  std::future<void> window;  // kept past the write: a lock it waits for is let go only then
  beforeRename = [&](const char* to) {
    if (to != JobPath(3) || writing) return;
    writing = true;
    window = std::async(std::launch::async, [&s] { const SeriesLock hold = s.Lock(); });
    free = window.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  };
  ASSERT_EQ(s.WriteBatchJob(), kBatchJobWritten);
  beforeRename = {};
  EXPECT_TRUE(writing) << "the job was not put in place by a rename";
  EXPECT_TRUE(free) << "the series stayed locked while its job was written";

  const platform::ProfileSnapshot job(JobPath(3));
  EXPECT_EQ(job.GetString("Voxamo", "FileCount", ""), "70000");
  EXPECT_EQ(job.Keys("Voxamo").size(), 5u + kFrames + (kFrames - 1));
  for (int i : {0, 1, 2, 12345, kFrames - 1}) {
    EXPECT_EQ(job.GetString("Voxamo", "File" + std::to_string(i), ""), "cine.dcm") << i;
    EXPECT_EQ(job.GetString("Voxamo", "Frame" + std::to_string(i), "none"),
              i == 0 ? "none" : std::to_string(i));
  }
  EXPECT_FALSE(job.HasKey("Voxamo", "File70000"));
}

// Frames of a compressed multi-frame file beyond what the simple viewer decodes of one file
// (1 GiB decoded) get no records, and once the series is handed over the user is told how many
// were left out; series handed over together are told in one message, a series whose frames all
// fit is not named.
TEST_F(BatchHandoffTest, FramesBeyondTheDecodeLimitAreLeftOutAndTold) {
  InstallStub(programs_);
  // 1024 x 1024 8-bit grey frames: 1 MiB each, so 1024 of them fill 1 GiB.
  constexpr int kSide = 1024;
  constexpr int kFit = (1 << 30) / (kSide * kSide);
  const auto file = [&](const std::string& name, const std::string& seriesUid, int frames,
                        const std::string& z) {
    std::string b =
        std::string(128, '\0') + "DICM" + test::El(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.4.50") +
        test::El(0x0008, 0x0060, "CS", "US") + test::El(0x0020, 0x000E, "UI", seriesUid) +
        test::El(0x0020, 0x0013, "IS", "1") + test::El(0x0020, 0x0032, "DS", "0\\0\\" + z) +
        test::El(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0") + test::Us(0x0028, 0x0002, 1) +
        test::El(0x0028, 0x0008, "IS", std::to_string(frames)) + test::Us(0x0028, 0x0010, kSide) +
        test::Us(0x0028, 0x0011, kSide) + test::Us(0x0028, 0x0100, 8) +
        test::Us(0x0028, 0x0103, 0) + test::U16(0x7FE0) + test::U16(0x0010) + "OB" +
        std::string(2, '\0') + test::U32(0xFFFFFFFF) + test::Item(0xE000, "");
    for (int i = 0; i < frames; ++i)
      b += test::Item(0xE000, std::string("\xFF\xD8 frame \xFF\xD9", 12));
    return test::WriteDicomFile(data_, name, b + test::Item(0xE0DD, ""));
  };
  SeriesCollection c;
  ASSERT_EQ(c.AddFile(file("long.dcm", "1.2.826.0.1.3680043.9.7.1", 1100, "0")), 0);
  ASSERT_EQ(c.AddFile(file("a.dcm", "1.2.826.0.1.3680043.9.7.2", kFit + 6, "0")), 0);
  ASSERT_EQ(c.AddFile(file("b.dcm", "1.2.826.0.1.3680043.9.7.2", kFit + 6, "1")), 0);
  ASSERT_EQ(c.AddFile(file("fits.dcm", "1.2.826.0.1.3680043.9.7.3", kFit, "0")), 0);
  ASSERT_EQ(c.GetCount(), 3);
  std::vector<FileEntity*> series;
  for (int i = 0; i < c.GetCount(); ++i) {
    series.push_back(c.GetAt(i));
    series.back()->FinishLoading();
  }
  EXPECT_EQ(series[0]->GetImageCount(), kFit);
  EXPECT_EQ(series[1]->GetImageCount(), 2 * kFit);
  EXPECT_EQ(series[2]->GetImageCount(), kFit);
  StartBatchDecodes(series, programs_);
  const std::string ids =
      std::to_string(series[0]->GetId()) + "、" + std::to_string(series[1]->GetId());
  EXPECT_EQ(notices_,
            std::vector<std::string>{"序列 " + ids + " 的多帧文件解码后大于 1 GiB，超出部分的 " +
                                     std::to_string(1100 - kFit + 2 * 6) + " 帧未载入。"});
  const platform::ProfileSnapshot job(JobPath(series[0]->GetId()));
  EXPECT_EQ(job.GetString("Voxamo", "FileCount", ""), std::to_string(kFit));
  EXPECT_EQ(job.GetString("Voxamo", "Frame" + std::to_string(kFit - 1), ""),
            std::to_string(kFit - 1));
  EXPECT_FALSE(job.HasKey("Voxamo", "File" + std::to_string(kFit)));
  for (FileEntity* s : series) WaitForArgs(JobPath(s->GetId()));
}

TEST_F(BatchHandoffTest, NoStaleFileKeysOfAnOlderJobRemain) {
  std::ofstream(JobPath(3))
      << "[Voxamo]\nVersion=20211128\nFile0=a\nFile1=b\nFile2=c\nFile3=d\nFile4=e\n"
         "[Other]\nx=1\n";
  auto s = MakeSeries(3, 2);
  ASSERT_EQ(s->WriteBatchJob(), kBatchJobWritten);
  platform::Profile job(JobPath(3));
  EXPECT_EQ(job.Keys("Voxamo"),
            (std::vector<std::string>{"Version", "ID", "TempSavePath", "FilePath", "FileCount",
                                      "File0", "File1"}));
  EXPECT_EQ(job.Sections(), std::vector<std::string>{"Voxamo"});
}

TEST_F(BatchHandoffTest, EmptySeriesWritesNoJob) {
  FileEntity s(3);
  EXPECT_EQ(s.WriteBatchJob(), kBatchJobNoImages);
  EXPECT_FALSE(fs::exists(JobPath(3)));
}

// Names that the simple viewer would read back as another file are never written into the job:
// it names links under safe names beside it, each leading to its file.
TEST_F(BatchHandoffTest, NamesAJobLineCannotCarryAreHandedOverAsLinks) {
  fs::create_directories(data_);
  const std::string links = OwnTempFolder() + "vq3/";
  for (const char* name :
       {"a\nFile5=b.dcm", "tab\there.dcm", " lead.dcm", "trail.dcm ", "'q.dcm'", "\"q.dcm\""}) {
    SCOPED_TRACE(name);
    std::ofstream(data_ + name) << "pixels of " << name;
    std::ofstream(data_ + "plain.dcm") << "plain";
    FileEntity s(3);
    for (const std::string& file : {std::string("plain.dcm"), std::string(name)}) {
      auto* r = new SeriesImageRecord;
      r->path = data_ + file;
      s.images.Append(r);
    }
    ASSERT_EQ(s.WriteBatchJob(), kBatchJobWritten);
    platform::Profile job(JobPath(3));
    EXPECT_EQ(job.GetString("Voxamo", "FilePath", ""), links);
    EXPECT_EQ(job.GetString("Voxamo", "FileCount", ""), "2");
    EXPECT_EQ(job.GetString("Voxamo", "File0", ""), "0.dcm");
    EXPECT_EQ(job.GetString("Voxamo", "File1", ""), "1.dcm");
    EXPECT_EQ(job.Keys("Voxamo"),
              (std::vector<std::string>{"Version", "ID", "TempSavePath", "FilePath", "FileCount",
                                        "File0", "File1"}));
    EXPECT_TRUE(fs::equivalent(links + "0.dcm", data_ + "plain.dcm"));
    EXPECT_TRUE(fs::equivalent(links + "1.dcm", data_ + name));
    std::ifstream in(links + "1.dcm");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              std::string("pixels of ") + name);
    // Only this job's links: the folder is emptied for each job.
    EXPECT_EQ(std::distance(fs::directory_iterator(links), fs::directory_iterator()), 2);
  }
}

// A temporary folder a job line cannot carry either: no job, and the user is told.
TEST_F(BatchHandoffTest, ATemporaryFolderAJobCannotCarryIsTold) {
  InstallStub(programs_);
  Settings().TempSavePath = root_ + "temp \n";
  fs::create_directories(Settings().TempSavePath);
  fs::create_directories(data_);
  std::ofstream(data_ + "a\nb.dcm") << "x";
  FileEntity s(3);
  s.transferSyntaxCode = kJpegLossless;
  s.pixelsUsable = false;
  auto* r = new SeriesImageRecord;
  r->path = data_ + "a\nb.dcm";
  s.images.Append(r);
  EXPECT_EQ(StartBatchDecode(s, programs_), kBatchNoJob);
  EXPECT_FALSE(fs::exists(JobPath(3)));
  EXPECT_EQ(notices_, std::vector<std::string>{
                          "序列 3 的压缩图像未能解码：临时文件夹的路径无法写入解码任务。"});
}

TEST_F(BatchHandoffTest, StartsTheSimpleViewerWithJobAndWindowNumber) {
  InstallStub(programs_);
  auto s = MakeSeries(3, 2);
  ASSERT_EQ(StartBatchDecode(*s, programs_), kBatchStarted);
  EXPECT_EQ(WaitForArgs(JobPath(3)),
            (std::vector<std::string>{programs_ + kSimpleViewerProgram, JobPath(3), "4321"}));
}

// Every load ends by handing over its compressed series again. A series being decoded is not
// handed over a second time (no new job, no second decoder), nor one whose pixels are back; one
// whose decode ended without them may be decoded again.
TEST_F(BatchHandoffTest, ASeriesBeingDecodedOrDecodedIsNotDecodedAgain) {
  InstallStub(programs_);
  auto s = MakeSeries(3, 2);
  const std::vector<FileEntity*> load{s.get()};
  StartBatchDecodes(load, programs_);
  WaitForArgs(JobPath(3));
  const platform::FileIdentity job = platform::IdentityOfPath(JobPath(3));
  ASSERT_TRUE(job.Known());
  StartBatchDecodes(load, programs_);
  EXPECT_EQ(StartBatchDecode(*s, programs_), kBatchAlreadyRunning);
  EXPECT_EQ(platform::IdentityOfPath(JobPath(3)), job) << "a second job was written";
  EXPECT_TRUE(notices_.empty());

  // Its pixels came back: nothing more to decode.
  {
    const SeriesLock hold = s->Lock();
    s->pixelsUsable = true;
  }
  EndBatchDecode(*s, nullptr);
  EXPECT_EQ(StartBatchDecode(*s, programs_), kBatchNotNeeded);
  EXPECT_EQ(platform::IdentityOfPath(JobPath(3)), job);

  // A decode that ended without pixels leaves the series free to be decoded again.
  {
    const SeriesLock hold = s->Lock();
    s->pixelsUsable = false;
  }
  EndBatchDecode(*s, "解码程序意外结束");
  EXPECT_EQ(BatchDecodeFailure(*s), "解码程序意外结束");
  fs::remove(JobPath(3) + ".args");
  EXPECT_EQ(StartBatchDecode(*s, programs_), kBatchStarted);
  EXPECT_EQ(WaitForArgs(JobPath(3)).at(1), JobPath(3));
  EXPECT_EQ(BatchDecodeFailure(*s), "") << "a running decode has not failed";
}

// The decoder writes a file of its own, never the volume the 3D workstation is handed: both stay
// whole while the other is written.
TEST_F(BatchHandoffTest, TheDecoderWritesAFileApartFromTheWorkstationsVolume) {
  InstallStub(programs_);
  auto s = MakeSeries(3, 2);
  ASSERT_EQ(StartBatchDecode(*s, programs_), kBatchStarted);
  WaitForArgs(JobPath(3));
  std::string folder = platform::Profile(JobPath(3)).GetString("Voxamo", "TempSavePath", "");
  ASSERT_FALSE(folder.empty());
  if (folder.back() != '/') folder += '/';
  const std::string output = folder + "3.vol";
  EXPECT_NE(fs::weakly_canonical(output), fs::weakly_canonical(s->volumePath));
  // Still this copy's own folder.
  EXPECT_EQ(output.rfind(OwnTempFolder(), 0), 0u) << output;
}

TEST_F(BatchHandoffTest, TwoSeriesGetTwoJobsAndTwoViewers) {
  InstallStub(programs_);
  auto a = MakeSeries(3, 2);
  auto b = MakeSeries(4, 3);
  ASSERT_EQ(StartBatchDecode(*a, programs_), kBatchStarted);
  ASSERT_EQ(StartBatchDecode(*b, programs_), kBatchStarted);
  EXPECT_EQ(WaitForArgs(JobPath(3)).at(1), JobPath(3));
  EXPECT_EQ(WaitForArgs(JobPath(4)).at(1), JobPath(4));
  EXPECT_EQ(platform::Profile(JobPath(4)).GetString("Voxamo", "FileCount", ""), "3");
}

TEST_F(BatchHandoffTest, OnlyTheJpegSyntaxesAreHandedOver) {
  InstallStub(programs_);
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {-1, kBatchNotNeeded}, {0, kBatchNotNeeded},  {1, kBatchNotNeeded},
      {3, kBatchNotNeeded},  {4, kBatchStarted},    {21, kBatchStarted},
      {23, kBatchStarted},   {24, kBatchNotNeeded}, {25, kBatchNotNeeded},
  };
  int id = 10;
  for (const auto& [syntax, expected] : cases) {
    auto s = MakeSeries(id, 1, syntax);
    EXPECT_EQ(StartBatchDecode(*s, programs_), expected) << syntax;
    EXPECT_EQ(fs::exists(JobPath(id)), expected == kBatchStarted) << syntax;
    if (expected == kBatchStarted) WaitForArgs(JobPath(id));
    ++id;
  }
}

TEST_F(BatchHandoffTest, WithoutTheSimpleViewerNoJobIsWritten) {
  auto s = MakeSeries(3, 2);
  EXPECT_EQ(StartBatchDecode(*s, programs_), kBatchNoProgram);
  EXPECT_FALSE(fs::exists(JobPath(3)));
}

// The progress messages carry the id in 16 bits.
TEST_F(BatchHandoffTest, IdsBeyondSixteenBitsAreRefused) {
  InstallStub(programs_);
  auto largest = MakeSeries(0xFFFF, 1);
  EXPECT_EQ(StartBatchDecode(*largest, programs_), kBatchStarted);
  EXPECT_EQ(WaitForArgs(JobPath(0xFFFF)).size(), 3u);

  EXPECT_TRUE(notices_.empty());

  // Not handed over: the user is told which series and why.
  auto tooLarge = MakeSeries(0x10000, 1);
  EXPECT_EQ(StartBatchDecode(*tooLarge, programs_), kBatchIdTooLarge);
  EXPECT_FALSE(fs::exists(JobPath(0x10000)));
  EXPECT_EQ(notices_, std::vector<std::string>{
                          "序列 65536 的压缩图像未能解码：序列编号超出了解码进度消息的范围。"});
}

// A simple viewer that cannot be started (not a program): the user is told.
TEST_F(BatchHandoffTest, ASimpleViewerThatDoesNotStartIsTold) {
  std::ofstream(programs_ + kSimpleViewerProgram) << "not a program";
  ::chmod((programs_ + kSimpleViewerProgram).c_str(), 0644);
  auto s = MakeSeries(3, 2);
  EXPECT_EQ(StartBatchDecode(*s, programs_), kBatchStartFailed);
  EXPECT_EQ(notices_,
            std::vector<std::string>{"序列 3 的压缩图像未能解码：解码程序 vxLitescope 无法启动。"});
}

// A load of several series whose hand-offs fail alike tells it once, naming every series; each
// other reason gets its own message, and a series that starts adds nothing.
TEST_F(BatchHandoffTest, SeriesFailingAlikeAreToldInOneMessage) {
  std::ofstream(programs_ + kSimpleViewerProgram) << "not a program";
  ::chmod((programs_ + kSimpleViewerProgram).c_str(), 0644);
  std::vector<std::unique_ptr<FileEntity>> owned;
  for (int id : {3, 4, 7, 0x10000, 9}) owned.push_back(MakeSeries(id, 2));
  owned.push_back(MakeSeries(11, 1, 1));  // uncompressed: nothing to hand over
  std::vector<FileEntity*> series;
  for (const auto& s : owned) series.push_back(s.get());
  StartBatchDecodes(series, programs_);
  EXPECT_EQ(notices_, (std::vector<std::string>{
                          "序列 3、4、7、9 的压缩图像未能解码：解码程序 vxLitescope 无法启动。",
                          "序列 65536 的压缩图像未能解码：序列编号超出了解码进度消息的范围。"}));

  // One series alone reads as before.
  notices_.clear();
  StartBatchDecodes({series[0]}, programs_);
  EXPECT_EQ(notices_,
            std::vector<std::string>{"序列 3 的压缩图像未能解码：解码程序 vxLitescope 无法启动。"});
}

// Program path, job path and window number with two blanks: at most 1023 bytes, never cut.
TEST_F(BatchHandoffTest, CommandLinesBeyondTheLimitAreRefusedNotCut) {
  const std::string job = JobPath(3);
  const std::size_t fixed = std::string(kSimpleViewerProgram).size() + 1 + job.size() + 1 + 4;
  // A program folder of the given length: nested folders below root_.
  auto folderOfLength = [&](std::size_t length) {
    std::string folder = root_;
    while (folder.size() < length) {
      const std::size_t left = length - folder.size();
      std::size_t part = left > 101 ? 100 : left - 1;
      if (left == 102) part = 99;  // never leave a lone separator for last
      folder += std::string(part, 'p') + "/";
    }
    fs::create_directories(folder);
    return folder;
  };
  const std::string fits = folderOfLength(1023 - fixed);
  ASSERT_EQ(fits.size() + fixed, 1023u);
  InstallStub(fits);
  auto s = MakeSeries(3, 1);
  EXPECT_EQ(StartBatchDecode(*s, fits), kBatchStarted);
  EXPECT_EQ(WaitForArgs(job).at(0), fits + kSimpleViewerProgram);

  const std::string tooLong = folderOfLength(1024 - fixed);
  ASSERT_EQ(tooLong.size() + fixed, 1024u);
  InstallStub(tooLong);
  fs::remove(job);
  auto t = MakeSeries(3, 1);
  EXPECT_EQ(StartBatchDecode(*t, tooLong), kBatchCommandTooLong);
  EXPECT_FALSE(fs::exists(job));
  EXPECT_EQ(notices_, std::vector<std::string>{
                          "序列 3 的压缩图像未能解码：解码程序的命令行超过 1023 字节。"});
}

}  // namespace
}  // namespace vx

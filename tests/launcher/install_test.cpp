// Installing downloaded and copied code: a file is taken only when it is whole and, for the
// suite's programs, of the version offered; it replaces the installed file by rename after a
// backup; every refusal leaves the installed file as it was and says why. The launcher's own
// new version waits in the staging folder until the workbench puts it in place at its close.
#include "launcher/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/fetch.h"

#include "launcher/settings.h"
#include "launcher/update_check.h"
#include "launcher/update_items.h"
#include "shared/date_version.h"
#include "tests/launcher/launcher_fixture.h"
#include "workbench/shell/close_actions.h"

namespace vx::launcher::test {
namespace {

using Scheme = vx::test::UpdateSite::Scheme;

bool IsExecutable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

// Files the staging folder should not keep after a run: temporary names of any kind.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    for (const char* suffix : {".part", ".download", ".lancopy", ".vxnew"})
      if (name.size() > std::string(suffix).size() && name.ends_with(suffix))
        found.push_back(entry.path().string());
  }
  return found;
}

// The new stand-in cut to its first half, its version marker appended: the marker is found,
// the size the site announces matches, only the image itself is not whole.
std::string CutProgram() {
  static const std::string path = [] {
    const std::string whole = ReadAll(kNewProgram);
    const std::string cut = Site().Root() + "cut program";  // never asked for by name
    std::ofstream(cut, std::ios::binary)
        << whole.substr(0, whole.size() / 2) << "VXFILEVERSION:1.0.6.2301" << '\0';
    return cut;
  }();
  return path;
}

class InstallTest : public LauncherTest {
 protected:
  UpdateItem Item(const std::string& name, const std::string& path, int kind,
                  std::int32_t offered) const {
    UpdateItem item(name, path, kind);
    item.needUpdate = 1;
    item.offeredDate = offered;
    return item;
  }
};

TEST_F(InstallTest, AnOutdatedProgramIsBackedUpAndReplaced) {
  Install("vxSlicora64", kOldProgram);
  Site().Offer("vxSlicora64", kNewProgram);
  const ItemReport report =
      FetchAndInstallItem(settings_, Item("vxSlicora64", "vxSlicora64", 0, kNewDate));
  EXPECT_TRUE(report.installed) << report.log;
  EXPECT_TRUE(SameBytes(Program("vxSlicora64"), kNewProgram));
  EXPECT_TRUE(IsExecutable(Program("vxSlicora64")));
  EXPECT_TRUE(SameBytes(settings_.BackupFolder() + "vxSlicora64_20250101", kOldProgram));
  EXPECT_EQ(report.log, "正在备份" + Program("vxSlicora64") + "文件\r\n正在更新" +
                            Program("vxSlicora64") + "文件\r\n\r\n");
  EXPECT_TRUE(Leftovers(settings_.StagingFolder()).empty());
}

TEST_F(InstallTest, EveryRefusedDownloadLeavesTheInstalledFileAndSaysWhy) {
  struct Case {
    const char* what;
    Scheme scheme;
    std::string offered;    // the file the site serves (empty: none)
    std::string behaviour;  // of the site for it
    std::string why;        // in the log
  };
  const Case cases[] = {
      {"a truncated file", Scheme::kHttps, kNewProgram, "truncate", "文件不完整"},
      {"a wrong version marker", Scheme::kHttps, kOldProgram, "",
       "版本不符：文件的版本为20250101，提供的版本为20260301"},
      {"a 404", Scheme::kHttps, kNewProgram, "missing", "网站上没有这个文件（错误码404）"},
      {"a stall", Scheme::kHttps, kNewProgram, "stall", "网站0.5秒内没有回应"},
      {"a certificate from another CA", Scheme::kHttpsOtherCa, kNewProgram, "",
       "网站的安全证书未通过验证"},
      {"a 0-byte file", Scheme::kHttps, "", "", "文件为空（0字节）"},
      {"a whole program without a version marker", Scheme::kHttps, "/bin/true", "",
       "程序没有版本标记"},
      {"a program cut short on the site, served whole", Scheme::kHttps, CutProgram(), "",
       "程序文件不完整"},
      {"a reply without a length", Scheme::kHttp, kNewProgram, "no-length", "文件不完整"},
      {"a reply without a length, cut short", Scheme::kHttp, kNewProgram, "no-length-cut",
       "文件不完整"},
      {"a chunked reply without its closing chunk", Scheme::kHttp, kNewProgram, "chunked-cut",
       "文件不完整"},
      {"a redirect from https to plain http", Scheme::kHttps, kNewProgram, "redirect-http",
       "网站把下载转向了不加密的地址http://127.0.0.1:"},
      {"a redirect loop", Scheme::kHttps, kNewProgram, "redirect-loop",
       "网站的转向次数过多（可能是循环转向）"},
      {"a redirect to a local file", Scheme::kHttp, kNewProgram, "redirect-file",
       "网站把下载转向了不支持的地址file:///etc/hostname"},
      {"a file announced larger than the limit", Scheme::kHttps, kNewProgram, "oversize",
       "回复超过1073741824字节"},
      {"half the file as 206 Partial Content", Scheme::kHttps, kNewProgram, "partial",
       "文件不完整：网站只送出了文件的一部分（回复码206）"},
      {"a chunked reply that also announces a length", Scheme::kHttp, kNewProgram, "both-lengths",
       "网站的回复同时带有Content-Length和分块传输"},
      {"two different lengths", Scheme::kHttp, kNewProgram, "two-lengths",
       "网站的回复带有互相矛盾的Content-Length，无法确定文件的大小"},
      {"the file in a content coding", Scheme::kHttps, kNewProgram, "gzip",
       "网站以gzip编码（Content-Encoding）送出文件，送来的不是文件本身"},
      {"a 203", Scheme::kHttps, kNewProgram, "status:203", "网站的回复（回复码203）不是文件本身"},
      {"a 204", Scheme::kHttps, kNewProgram, "status:204", "网站的回复（回复码204）不是文件本身"},
      {"a 205", Scheme::kHttps, kNewProgram, "status:205", "网站的回复（回复码205）不是文件本身"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install("vxTridex64", kOldProgram);
    if (c.offered.empty())
      Site().OfferBytes("vxTridex64", "");
    else
      Site().Offer("vxTridex64", c.offered);
    Site().SetBehaviours({{"vxTridex64", c.behaviour}});
    settings_.site = Site().Address(c.scheme);
    const ItemReport report =
        FetchAndInstallItem(settings_, Item("vxTridex64", "vxTridex64", 0, kNewDate));
    EXPECT_FALSE(report.installed);
    EXPECT_NE(report.log.find(c.why), std::string::npos) << report.log;
    EXPECT_NE(report.log.find("已安装的文件保持不变"), std::string::npos) << report.log;
    EXPECT_TRUE(SameBytes(Program("vxTridex64"), kOldProgram));
    EXPECT_TRUE(IsExecutable(Program("vxTridex64")));
    EXPECT_TRUE(Leftovers(settings_.StagingFolder()).empty());
    EXPECT_FALSE(fs::exists(Staged("vxTridex64")));
  }
}

// Runs `work` on a thread of its own and sets `cancel` when it has not ended within `limit`, so a
// transfer the code under test fails to end still ends the test (as cancelled).
void RunWithin(std::chrono::seconds limit, std::atomic<bool>& cancel,
               const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  WaitFor([&] { return done.load(); }, static_cast<int>(limit.count() * 1000));
  cancel = true;
  worker.join();
}

TEST_F(InstallTest, WhatIsAskedForOverTlsNeverComesInClear) {
  Install("vxTridex64", kOldProgram);
  Site().Offer("vxTridex64", kNewProgram);
  Site().SetBehaviours({{"vxTridex64", "redirect-http"}});
  const ItemReport report =
      FetchAndInstallItem(settings_, Item("vxTridex64", "vxTridex64", 0, kNewDate));
  EXPECT_FALSE(report.installed) << report.log;
  // The plain http address the site redirected to was never asked.
  EXPECT_EQ(Site().Requests(), std::vector<std::string>{"/update/vxTridex64"});
  EXPECT_TRUE(SameBytes(Program("vxTridex64"), kOldProgram));
}

TEST_F(InstallTest, AFileAnnouncedTooLargeIsRefusedBeforeItsBody) {
  // The site sends 64 KiB of the 2 GiB it announces and then nothing: only the announcement can
  // end this transfer in time.
  settings_.readTimeoutMs = 600000;
  Site().Offer("vxTridex64", kNewProgram);
  Site().SetBehaviours({{"vxTridex64", "oversize"}});
  const std::string target = Staged("vxTridex64.download");
  std::atomic<bool> cancel{false};
  FetchOutcome fetched;
  RunWithin(std::chrono::seconds(30), cancel, [&] {
    fetched = FetchFile(settings_, "/update/vxTridex64", OwnFolder(folder_.Path(), "vxTemp/"),
                        "vxTridex64.download", kMaxItemBytes, &cancel);
  });
  EXPECT_EQ(fetched.result, FetchResult::kTooLarge) << fetched.why;
  EXPECT_EQ(fetched.received, 0u);
  EXPECT_EQ(fetched.why, "回复超过1073741824字节，不是所要的文件");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(target + ".part"));
}

TEST_F(InstallTest, ASiteTricklingAFileFailsTheMinimumRateWithItsProgressShown) {
  // One byte every 0.2 s: never silent for the read time-out, far below 1 KiB a second.
  settings_.readTimeoutMs = 5000;
  settings_.minimumRate = 1024;
  settings_.rateWindowMs = 1500;
  Install("vxTridex64", kOldProgram);
  Site().Offer("vxTridex64", kNewProgram);
  Site().SetBehaviours({{"vxTridex64", "trickle:0.2"}});
  std::atomic<bool> cancel{false};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  ItemReport report;
  RunWithin(std::chrono::seconds(60), cancel, [&] {
    report = FetchAndInstallItem(
        settings_, Item("vxTridex64", "vxTridex64", 0, kNewDate), &cancel,
        [&](std::uint64_t received, std::uint64_t total) { seen.emplace_back(received, total); });
  });
  EXPECT_FALSE(report.installed);
  EXPECT_NE(report.log.find("vxTridex64下载失败：网站传送太慢：1.5秒内不到1536字节"),
            std::string::npos)
      << report.log;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().second, fs::file_size(kNewProgram));
  EXPECT_GT(seen.back().first, 0u);
  EXPECT_LT(seen.back().first, 1536u);
  EXPECT_TRUE(SameBytes(Program("vxTridex64"), kOldProgram));
  EXPECT_TRUE(Leftovers(settings_.StagingFolder()).empty());
}

TEST_F(InstallTest, ATransferWaitingOnAStalledSiteEndsWhenCancelled) {
  // Far longer than the test may run: only the cancel can end this transfer with "已取消".
  settings_.readTimeoutMs = 600000;
  Install("vxTridex64", kOldProgram);
  Site().Offer("vxTridex64", kNewProgram);
  Site().SetBehaviours({{"vxTridex64", "stall"}});
  std::atomic<bool> cancel{false};
  ItemReport report;
  std::thread worker([&] {
    report = FetchAndInstallItem(settings_, Item("vxTridex64", "vxTridex64", 0, kNewDate), &cancel);
  });
  // Half the file has arrived; the site now sends nothing more.
  const std::string part = Staged("vxTridex64") + ".download.part";
  const bool stalled = WaitFor([&] { return fs::exists(part) && fs::file_size(part) > 0; });
  cancel = true;
  worker.join();
  ASSERT_TRUE(stalled);
  EXPECT_FALSE(report.installed);
  EXPECT_NE(report.log.find("vxTridex64下载失败：已取消"), std::string::npos) << report.log;
  EXPECT_TRUE(SameBytes(Program("vxTridex64"), kOldProgram));
  EXPECT_TRUE(Leftovers(settings_.StagingFolder()).empty());
}

// A chunked reply proves its end by its closing chunk: it is taken like one with a length.
TEST_F(InstallTest, AChunkedReplyIsTakenWhole) {
  Install("vxLitescope", kOldProgram);
  Site().Offer("vxLitescope", kNewProgram);
  Site().SetBehaviours({{"vxLitescope", "chunked"}});
  settings_.site = Site().Address(Scheme::kHttp);
  const ItemReport report =
      FetchAndInstallItem(settings_, Item("vxLitescope", "vxLitescope", 0, kNewDate));
  EXPECT_TRUE(report.installed) << report.log;
  EXPECT_TRUE(SameBytes(Program("vxLitescope"), kNewProgram));
}

// Support files get the same completeness rule as programs: without a provable end, or only a
// part of them (206), not taken.
TEST_F(InstallTest, ASupportFileWithoutAProvableEndIsRefused) {
  const std::string library = std::string(300000, 'x') + "not a program";
  const std::string installed = "the installed library";
  for (const char* behaviour : {"no-length", "no-length-cut", "truncate", "partial"}) {
    SCOPED_TRACE(behaviour);
    fs::create_directories(Program("duVizivuzi"));
    std::ofstream(Program("duVizivuzi/Dicom.Core.dll"), std::ios::binary) << installed;
    Site().OfferBytes("Dicom.Core.dll", library);
    Site().SetBehaviours({{"Dicom.Core.dll", behaviour}});
    settings_.site = Site().Address(Scheme::kHttp);
    const ItemReport report = FetchAndInstallItem(
        settings_, Item("Dicom.Core.dll", "duVizivuzi/Dicom.Core.dll", UpdateItem::kSupport, 1));
    EXPECT_FALSE(report.installed);
    EXPECT_NE(report.log.find("Dicom.Core.dll下载失败：文件不完整"), std::string::npos)
        << report.log;
    EXPECT_EQ(ReadAll(Program("duVizivuzi/Dicom.Core.dll")), installed);
    EXPECT_TRUE(Leftovers(settings_.StagingFolder()).empty());
  }
}

// A file sent in a content coding is not the file: a support file, which no check of its own would
// catch, is not installed as the coded stream.
TEST_F(InstallTest, ACodedReplyIsNeverTakenForTheFile) {
  const std::string library = std::string(300000, 'x') + "not a program";
  const std::string installed = "the installed library";
  fs::create_directories(Program("duVizivuzi"));
  std::ofstream(Program("duVizivuzi/Dicom.Core.dll"), std::ios::binary) << installed;
  Site().OfferBytes("Dicom.Core.dll", library);
  Site().SetBehaviours({{"Dicom.Core.dll", "gzip"}});
  const ItemReport report = FetchAndInstallItem(
      settings_, Item("Dicom.Core.dll", "duVizivuzi/Dicom.Core.dll", UpdateItem::kSupport, 1));
  EXPECT_FALSE(report.installed);
  EXPECT_NE(report.log.find("Dicom.Core.dll下载失败：网站以gzip编码"), std::string::npos)
      << report.log;
  EXPECT_EQ(ReadAll(Program("duVizivuzi/Dicom.Core.dll")), installed);
  EXPECT_TRUE(Leftovers(settings_.StagingFolder()).empty());
}

TEST_F(InstallTest, AMissingSupportFileIsFetchedIntoItsSubfolderWithoutBackup) {
  const std::string library = std::string(4096, 'x') + "not a program";
  Site().OfferBytes("Dicom.Core.dll", library);
  const ItemReport report = FetchAndInstallItem(
      settings_, Item("Dicom.Core.dll", "duVizivuzi/Dicom.Core.dll", UpdateItem::kSupport, 1));
  EXPECT_TRUE(report.installed) << report.log;
  EXPECT_EQ(ReadAll(Program("duVizivuzi/Dicom.Core.dll")), library);
  EXPECT_FALSE(IsExecutable(Program("duVizivuzi/Dicom.Core.dll")));
  EXPECT_NE(report.log.find("因" + Program("duVizivuzi/Dicom.Core.dll") + "文件未找到，不进行备份"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(settings_.BackupFolder()));
}

TEST_F(InstallTest, FailedBackupsAndRenamesAreFailures) {
  // No backup folder can be made: the program is not replaced.
  Install("vxSlicora64", kOldProgram);
  std::ofstream(Program("vxBackup")) << "a file where the folder would go";
  Site().Offer("vxSlicora64", kNewProgram);
  ItemReport report =
      FetchAndInstallItem(settings_, Item("vxSlicora64", "vxSlicora64", 0, kNewDate));
  EXPECT_FALSE(report.installed);
  EXPECT_NE(report.log.find("无法备份"), std::string::npos) << report.log;
  EXPECT_TRUE(SameBytes(Program("vxSlicora64"), kOldProgram));

  // The file cannot be put where it belongs (a file stands where its folder would be).
  std::ofstream(Program("duVizivuzi")) << "a file where the folder would go";
  Site().OfferBytes("Dicom.Core.dll", "library");
  report = FetchAndInstallItem(
      settings_, Item("Dicom.Core.dll", "duVizivuzi/Dicom.Core.dll", UpdateItem::kSupport, 1));
  EXPECT_FALSE(report.installed);
  EXPECT_NE(report.log.find("无法更新"), std::string::npos) << report.log;
  EXPECT_TRUE(Leftovers(settings_.StagingFolder()).empty());
}

TEST_F(InstallTest, TheLaunchersOwnUpdateIsStagedThenPutInPlaceByTheWorkbench) {
  Install("vxRenova", kOldProgram);
  Site().Offer("vxRenova", kNewProgram);
  const ItemReport report =
      FetchAndInstallItem(settings_, Item("vxRenova", "vxRenova", UpdateItem::kLauncher, kNewDate));
  EXPECT_TRUE(report.installed) << report.log;
  EXPECT_NE(report.log.find("vxRenova将在点击[启动程序]按钮后更新"), std::string::npos);
  // The running launcher is left alone; its next version waits, announced.
  EXPECT_TRUE(SameBytes(Program("vxRenova"), kOldProgram));
  EXPECT_TRUE(SameBytes(Staged("vxRenova"), kNewProgram));
  EXPECT_TRUE(SameBytes(settings_.BackupFolder() + "vxRenova_20250101", kOldProgram));
  EXPECT_EQ(ConfigValue("Voxamo", "LaunchUpdate"), "1");

  // The workbench's close.
  EXPECT_EQ(vx::ApplyPendingLauncherUpdate(folder_.Path()), vx::LauncherUpdate::kReplaced);
  EXPECT_TRUE(SameBytes(Program("vxRenova"), kNewProgram));
  EXPECT_TRUE(IsExecutable(Program("vxRenova")));
  EXPECT_FALSE(fs::exists(Staged("vxRenova")));
  EXPECT_EQ(ConfigValue("Voxamo", "LaunchUpdate"), "0");
}

TEST_F(InstallTest, ALauncherThatDidNotArriveWholeIsNeverAnnounced) {
  Install("vxRenova", kOldProgram);
  Site().Offer("vxRenova", kNewProgram);
  Site().SetBehaviours({{"vxRenova", "truncate"}});
  const ItemReport report =
      FetchAndInstallItem(settings_, Item("vxRenova", "vxRenova", UpdateItem::kLauncher, kNewDate));
  EXPECT_FALSE(report.installed);
  EXPECT_FALSE(fs::exists(Staged("vxRenova")));
  EXPECT_EQ(ConfigValue("Voxamo", "LaunchUpdate"), "(none)");
  EXPECT_EQ(vx::ApplyPendingLauncherUpdate(folder_.Path()), vx::LauncherUpdate::kNotPending);
  EXPECT_TRUE(SameBytes(Program("vxRenova"), kOldProgram));
}

TEST_F(InstallTest, ALauncherRunningUnderAnotherNameInstallsVxRenovaDirectly) {
  settings_.ownFileName = "vxRenova-test";
  Install("vxRenova", kOldProgram);
  Site().Offer("vxRenova", kNewProgram);
  const ItemReport report =
      FetchAndInstallItem(settings_, Item("vxRenova", "vxRenova", UpdateItem::kLauncher, kNewDate));
  EXPECT_TRUE(report.installed) << report.log;
  EXPECT_TRUE(SameBytes(Program("vxRenova"), kNewProgram));
  EXPECT_EQ(ConfigValue("Voxamo", "LaunchUpdate"), "(none)");
}

TEST_F(InstallTest, BackupNamesCarryTheOldFilesDate) {
  const struct {
    const char* content;
    const char* suffix;
  } cases[] = {
      {"..VXFILEVERSION:1.0.2.3118 ..", "_20221118"},
      {"..VXFILEVERSION:1.0.2.1999 ..", "_20220101"},  // a fourth part below 2000
      {"no version at all", "_00000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    std::ofstream(Program("data.bin"), std::ios::trunc) << c.content;
    std::string log;
    EXPECT_TRUE(BackupItem(settings_, "data.bin", &log));
    EXPECT_EQ(ReadAll(settings_.BackupFolder() + "data.bin" + c.suffix), c.content);
  }
}

class LanInstallTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    ASSERT_TRUE(share_.Ok());
    settings_.lanConfigPath = share_ / "lan.ini";
  }
  vx::test::TempDir share_{"vx_launcher_share_"};
};

TEST_F(LanInstallTest, TheShareGetsTheSameChecks) {
  struct Case {
    const char* what;
    std::string source;  // copied into the share; empty: an empty file; "-": none
    bool installed;
    std::string log;
  };
  const Case cases[] = {
      {"the offered version", kNewProgram, true, "正在更新: vxSlicora64文件\r\n\r\n"},
      {"a wrong version marker", kOldProgram, false, "版本不符"},
      {"an empty file", "", false, "文件为空（0字节）"},
      {"no marker", "/bin/true", false, "程序没有版本标记"},
      {"a program cut short in the share", CutProgram(), false, "程序文件不完整"},
      {"no file in the share", "-", false, "无法读取"},
      {"a FIFO in the share", "fifo", false, "不是普通文件（可能是管道、设备或文件夹）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install("vxSlicora64", kOldProgram);
    fs::remove(share_ / "vxSlicora64");
    if (c.source.empty())
      std::ofstream(share_ / "vxSlicora64") << "";
    else if (c.source == "fifo")
      ASSERT_EQ(::mkfifo((share_ / "vxSlicora64").c_str(), 0600), 0);
    else if (c.source != "-")
      fs::copy_file(c.source, share_ / "vxSlicora64");
    UpdateItem item("vxSlicora64", "vxSlicora64", std::to_string(kNewDate), 0);
    item.offeredDate = kNewDate;
    const ItemReport report = CopyAndInstallLanItem(settings_, item);
    EXPECT_EQ(report.installed, c.installed);
    EXPECT_NE(report.log.find(c.log), std::string::npos) << report.log;
    EXPECT_TRUE(SameBytes(Program("vxSlicora64"), c.installed ? kNewProgram : kOldProgram));
    EXPECT_TRUE(Leftovers(settings_.StagingFolder()).empty());
  }
  EXPECT_FALSE(fs::exists(settings_.BackupFolder()));  // the LAN update makes no backups
}

// An entry larger than any offered file may be (a sparse file here, which takes no room) is
// refused from its size: nothing of it reaches the staging folder.
TEST_F(LanInstallTest, AnEntryOverTheLimitIsRefusedBeforeItIsCopied) {
  Install("vxSlicora64", kOldProgram);
  const std::uint64_t size = 3ull << 30;
  { std::ofstream(share_ / "vxSlicora64") << ""; }
  fs::resize_file(share_ / "vxSlicora64", size);
  UpdateItem item("vxSlicora64", "vxSlicora64", std::to_string(kNewDate), 0);
  item.offeredDate = kNewDate;
  std::uint64_t mostCopied = 0;
  const ItemReport report = CopyAndInstallLanItem(
      settings_, item, nullptr,
      [&](std::uint64_t copied, std::uint64_t) { mostCopied = std::max(mostCopied, copied); });
  EXPECT_FALSE(report.installed);
  EXPECT_NE(report.log.find(std::to_string(size) + "字节，超过1073741824字节的上限"),
            std::string::npos)
      << report.log;
  EXPECT_EQ(mostCopied, 0u);
  EXPECT_TRUE(SameBytes(Program("vxSlicora64"), kOldProgram));
  EXPECT_FALSE(fs::exists(Staged("vxSlicora64.lancopy")));
}

// Share entries that are links: one leading out of the share is refused with its name, one to
// another file of the share is copied like the file itself.
TEST_F(LanInstallTest, EntriesLinkedOutOfTheShareAreRefusedByName) {
  vx::test::TempDir outside;
  fs::copy_file(kNewProgram, outside / "vxTridex64");
  fs::create_directories(share_ / "real");
  fs::copy_file(kNewProgram, share_ / "real/vxLitescope");
  struct Case {
    const char* entry;
    std::string target;  // what the entry links to
    bool program;
    bool installed;
  };
  const Case cases[] = {
      {"vxTridex64", outside / "vxTridex64", true, false},
      {"host.txt", "/etc/hostname", false, false},
      {"vxLitescope", "real/vxLitescope", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    if (c.program) Install(c.entry, kOldProgram);
    fs::create_symlink(c.target, share_ / c.entry);
    UpdateItem item(c.entry, c.entry, std::to_string(kNewDate), 0);
    item.offeredDate = kNewDate;
    const ItemReport report = CopyAndInstallLanItem(settings_, item);
    EXPECT_EQ(report.installed, c.installed) << report.log;
    if (!c.installed) {
      EXPECT_NE(report.log.find(std::string(share_ / c.entry) + "是指向共享文件夹之外的链接"),
                std::string::npos)
          << report.log;
    }
    if (c.program) {
      EXPECT_TRUE(SameBytes(Program(c.entry), c.installed ? kNewProgram : kOldProgram));
    } else {
      EXPECT_FALSE(fs::exists(Program(c.entry)));
    }
    EXPECT_TRUE(Leftovers(settings_.StagingFolder()).empty());
  }
}

TEST_F(LanInstallTest, TheLaunchersOwnEntryIsStagedOnly) {
  Install("vxRenova", kOldProgram);
  fs::copy_file(kNewProgram, share_ / "vxRenova");
  UpdateItem item("vxRenova", "vxRenova", std::to_string(kNewDate), UpdateItem::kLauncher);
  item.offeredDate = kNewDate;
  const ItemReport report = CopyAndInstallLanItem(settings_, item);
  EXPECT_TRUE(report.installed);
  EXPECT_EQ(report.log, "vxRenova将在点击[启动程序]按钮后更新\r\n\r\n");
  EXPECT_TRUE(SameBytes(Program("vxRenova"), kOldProgram));
  EXPECT_TRUE(SameBytes(Staged("vxRenova"), kNewProgram));
  EXPECT_EQ(ConfigValue("Voxamo", "LaunchUpdate"), "1");
  EXPECT_EQ(vx::ApplyPendingLauncherUpdate(folder_.Path()), vx::LauncherUpdate::kReplaced);
  EXPECT_TRUE(SameBytes(Program("vxRenova"), kNewProgram));
}

// A link planted at a temporary name of the download points at a file outside the program folder:
// the download goes into a file of its own at that name, never through the link.
TEST_F(InstallTest, LinksAtTheTemporaryNamesAreNeverWrittenThrough) {
  vx::test::TempDir outside;
  const std::string victim = outside / "victim";
  struct Case {
    const char* what;
    std::string part;  // where the link is planted
    std::function<bool()> fetch;
  };
  Install("vxSlicora64", kOldProgram);
  Site().Offer("vxSlicora64", kNewProgram);
  Site().SetVersionList({{"vxSlicora64", std::to_string(kNewDate)}});
  const Case cases[] = {
      {"the item's download", Staged("vxSlicora64.download.part"),
       [&] {
         return FetchAndInstallItem(settings_, Item("vxSlicora64", "vxSlicora64", 0, kNewDate))
             .installed;
       }},
      {"the version list", settings_.VersionListPath() + ".part",
       [&] { return DownloadVersionFile(settings_, nullptr) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(victim, std::ios::trunc) << "keep";
    fs::create_directories(fs::path(c.part).parent_path());
    fs::remove(c.part);
    fs::create_symlink(victim, c.part);
    EXPECT_TRUE(c.fetch());
    EXPECT_EQ(ReadAll(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(c.part)));
  }
  EXPECT_TRUE(SameBytes(Program("vxSlicora64"), kNewProgram));
  EXPECT_NE(ReadAll(settings_.VersionListPath()).find("vxSlicora64="), std::string::npos);
}

// Every folder the launcher writes into is its own: a link at the name of the backup folder, the
// staging folder, or an item's folder (or a folder below them) leads no write out of the program
// folder. The transfer is refused by the folder's name, and the files outside stay as they were.
TEST_F(LanInstallTest, LinksAtTheLaunchersFoldersAreNeverWrittenThrough) {
  vx::test::TempDir outside("vx_launcher_outside_");
  std::ofstream(outside / "vxLitescope_20250101") << "the user's own file";
  std::ofstream(outside / "Dicom.Core.dll") << "the user's library";
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(outside.Path()))
      files[entry.path().string()] = entry.is_regular_file() ? ReadAll(entry.path()) : "";
    return files;
  };
  const std::map<std::string, std::string> before = snapshot();
  Site().Offer("vxLitescope", kNewProgram);
  Site().OfferBytes("Dicom.Core.dll", std::string(4096, 'x') + "not a program");
  fs::copy_file(kNewProgram, share_ / "vxLitescope");
  Site().SetVersionList({{"vxLitescope", std::to_string(kNewDate)}});
  struct Case {
    const char* link;  // below the program folder, to the outside folder
    const char* item;  // web: a name of the fixed list; "lan": vxLitescope from the share
    std::string why;
  };
  const Case cases[] = {
      {"vxBackup", "vxLitescope", Program("vxBackup") + "是符号链接，已拒绝"},
      {"vxTemp", "vxLitescope", Program("vxTemp") + "是符号链接，已拒绝"},
      {"vxTemp", "lan", Program("vxTemp") + "是符号链接，已拒绝"},
      {"vxTemp/duVizivuzi", "Dicom.Core.dll", Program("vxTemp/duVizivuzi") + "是符号链接，已拒绝"},
      {"vxBackup/duVizivuzi", "Dicom.Core.dll",
       Program("vxBackup/duVizivuzi") + "是符号链接，已拒绝"},
      {"duVizivuzi", "Dicom.Core.dll", Program("duVizivuzi") + "是符号链接，已拒绝"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " " + c.item);
    Install("vxLitescope", kOldProgram);
    for (const char* folder : {"vxTemp", "vxBackup", "duVizivuzi"}) fs::remove_all(Program(folder));
    fs::create_directories(fs::path(Program(c.link)).parent_path());
    fs::create_directory_symlink(outside.Path(), Program(c.link));
    // An installed library to back up, where its folder is the program folder's own.
    if (!fs::is_symlink(Program("duVizivuzi"))) {
      fs::create_directories(Program("duVizivuzi"));
      std::ofstream(Program("duVizivuzi/Dicom.Core.dll")) << "the installed library";
    }
    ItemReport report;
    if (std::string(c.item) == "lan") {
      UpdateItem item("vxLitescope", "vxLitescope", std::to_string(kNewDate), 0);
      item.offeredDate = kNewDate;
      report = CopyAndInstallLanItem(settings_, item);
    } else if (std::string(c.item) == "vxLitescope") {
      report = FetchAndInstallItem(settings_, Item("vxLitescope", "vxLitescope", 0, kNewDate));
    } else {
      report = FetchAndInstallItem(
          settings_, Item("Dicom.Core.dll", "duVizivuzi/Dicom.Core.dll", UpdateItem::kSupport, 1));
    }
    EXPECT_FALSE(report.installed) << report.log;
    EXPECT_NE(report.log.find(c.why), std::string::npos) << report.log;
    EXPECT_TRUE(SameBytes(Program("vxLitescope"), kOldProgram));
    if (!fs::is_symlink(Program("duVizivuzi"))) {
      EXPECT_EQ(ReadAll(Program("duVizivuzi/Dicom.Core.dll")), "the installed library");
    }
    EXPECT_TRUE(fs::is_symlink(Program(c.link)));
    EXPECT_EQ(snapshot(), before);
  }
  // The version list goes into the staging folder too.
  fs::remove_all(Program("vxTemp"));
  fs::create_directory_symlink(outside.Path(), Program("vxTemp"));
  std::string why;
  EXPECT_LT(DownloadVersionFile(settings_, &why), 0);
  EXPECT_EQ(why, Program("vxTemp") + "是符号链接，已拒绝");
  EXPECT_EQ(snapshot(), before);
}

TEST(FileWork, CopiesReplaceLinksInsteadOfWritingThroughThem) {
  vx::test::TempDir dir;
  std::ofstream(dir / "source") << "new";
  std::ofstream(dir / "elsewhere") << "keep";
  fs::create_symlink(dir / "elsewhere", dir / "target");
  EXPECT_EQ(CopyWholeFile(dir / "source", OwnFolder(dir.Path(), ""), "target"), "");
  EXPECT_FALSE(fs::is_symlink(dir / "target"));
  EXPECT_EQ(ReadAll(dir / "target"), "new");
  EXPECT_EQ(ReadAll(dir / "elsewhere"), "keep");
  // A candidate that is a link is not one we made: refused.
  fs::create_symlink(dir / "source", dir / "link");
  EXPECT_NE(CheckCandidate(dir / "link", {}), "");
  EXPECT_EQ(CheckCandidate(dir / "source", {3, false, 0}), "");
  EXPECT_NE(CheckCandidate(dir / "source", {4, false, 0}), "");
}

// A source that grows past the limit while it is copied: the copy stops there and leaves nothing.
TEST(FileWork, ACopyThatGrowsPastItsLimitIsStopped) {
  vx::test::TempDir dir;
  const std::uint64_t limit = 3 << 20;
  std::ofstream(dir / "source", std::ios::binary) << std::string(2 << 20, 'a');
  bool grown = false;
  std::uint64_t mostCopied = 0;
  // Before the first piece is read, the source grows to twice the limit.
  const std::string why =
      CopyToFile(dir / "source", OwnFolder(dir.Path(), ""), "copy", nullptr, nullptr,
                 [&](std::uint64_t copied, std::uint64_t) {
                   mostCopied = std::max(mostCopied, copied);
                   if (grown) return;
                   grown = true;
                   std::ofstream(dir / "source", std::ios::binary | std::ios::app)
                       << std::string(4 << 20, 'b');
                 },
                 {limit, {}});
  EXPECT_NE(why.find("在复制中超过3145728字节的上限"), std::string::npos) << why;
  EXPECT_LE(mostCopied, limit);
  EXPECT_FALSE(fs::exists(dir / "copy"));
  // Within the limit the same copy goes through.
  std::ofstream(dir / "small", std::ios::binary) << std::string(limit, 'c');
  EXPECT_EQ(CopyToFile(dir / "small", OwnFolder(dir.Path(), ""), "copy", nullptr, nullptr, {},
                       {limit, {}}),
            "");
  EXPECT_EQ(fs::file_size(dir / "copy"), limit);
}

}  // namespace
}  // namespace vx::launcher::test

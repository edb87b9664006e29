// The update check against a server of the test's own on loopback: a page that arrives replaces
// the version file, an error page or a stalled server leaves it alone with a debug line, and
// the worker reports to the window only while the window lives.
#include "workbench/shell/update_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/shell/update_server.h"
#include "workbench/messages.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The threads of this process.
int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

class UpdateCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    ASSERT_GT(Server().Port(), 0) << "the loopback server did not start";
    job_.versionIniPath = dir_.Path() + "Voxamo版本.ini";
    job_.connectTimeoutMs = 5000;
    job_.readTimeoutMs = 500;
  }

  static test::UpdateServer& Server() { return test::TheUpdateServer(); }

  test::TempDir dir_{"vx_update_check_"};
  UpdateCheckJob job_;
};

TEST_F(UpdateCheckTest, EachReplyAndWhatItLeaves) {
  const std::string before = "[Voxamo]\r\nVersion=1\r\n";
  struct Case {
    const char* kind;
    UpdateFetch result;
    std::string debugText;
    std::string file;  // the version file afterwards
  };
  const Case cases[] = {
      {"ok", UpdateFetch::kStored, "", "[Voxamo]\r\nVersion=20250101\r\n"},
      {"missing", UpdateFetch::kStatusError, "打开网页文件出错，错误码：404 ", before},
      {"stall", UpdateFetch::kLinkInvalid, "链接无效! ", before},
      {"huge", UpdateFetch::kNoInfo, "更新信息链接无效!", before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::ofstream(job_.versionIniPath, std::ios::binary) << before;
    job_.site = Server().Site(c.kind);
    std::string debugText = "stale";
    EXPECT_EQ(FetchUpdateInfo(job_, &debugText), c.result);
    EXPECT_EQ(debugText, c.debugText);
    EXPECT_EQ(ReadAll(job_.versionIniPath), c.file);
    EXPECT_FALSE(fs::exists(job_.versionIniPath + ".part"));
  }
}

TEST_F(UpdateCheckTest, NoServerAndNoWritableFolder) {
  std::string debugText;
  job_.site = "http://127.0.0.1:1";
  EXPECT_EQ(FetchUpdateInfo(job_, &debugText), UpdateFetch::kLinkInvalid);
  EXPECT_EQ(debugText, "链接无效! ");
  job_.site = Server().Site("ok");
  job_.versionIniPath = dir_.Path() + "no such folder/Voxamo版本.ini";
  EXPECT_EQ(FetchUpdateInfo(job_, &debugText), UpdateFetch::kCannotCreate);
  EXPECT_EQ(debugText, "创建接受文件错误!");
}

struct Window : platform::MessageTarget {
  std::vector<std::uint32_t> got;
  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t, std::intptr_t) override {
    got.push_back(msg);
    return 0;
  }
};

// The worker's ends: a stored page is reported (the window clears the flag on the report), any
// failure clears the flag itself.
TEST_F(UpdateCheckTest, TheWorkerReportsOrClearsTheBusyFlag) {
  Window window;
  std::atomic<bool> busy{false};
  UpdateCheckLink link(&window, &busy);

  job_.site = Server().Site("ok");
  ASSERT_TRUE(link.Start(job_));
  EXPECT_TRUE(busy);
  for (int i = 0; i < 500 && window.got.empty(); ++i) test::Pump(10);
  EXPECT_EQ(window.got, std::vector<std::uint32_t>{WM_UPDATE_INFO_READY});
  EXPECT_TRUE(busy);  // the window's handler clears it

  busy = false;
  window.got.clear();
  job_.site = Server().Site("missing");
  ASSERT_TRUE(link.Start(job_));
  for (int i = 0; i < 500 && busy; ++i) test::Pump(10);
  EXPECT_FALSE(busy);
  test::Pump(50);
  EXPECT_TRUE(window.got.empty());
}

// A window that goes while its check waits on a stalled server: the worker ends by itself later
// and touches nothing of the window.
TEST_F(UpdateCheckTest, AWorkerOutlivingItsWindowReportsNowhere) {
  auto window = std::make_unique<Window>();
  std::atomic<bool> busy{false};
  auto link = std::make_unique<UpdateCheckLink>(window.get(), &busy);
  job_.site = Server().Site("stall");
  const int threads = ThreadCount();
  ASSERT_TRUE(link->Start(job_));
  link.reset();
  window.reset();
  // The read time-out passes and the worker ends (its thread is gone); the flag it would have
  // cleared stays.
  for (int i = 0; i < 3000 && ThreadCount() > threads; ++i) test::Pump(10);
  EXPECT_LE(ThreadCount(), threads) << "the worker never ended";
  test::Pump(50);
  EXPECT_TRUE(busy);
}

TEST(CompareVersionFiles, DecimalVersionsOfBothFiles) {
  test::TempDir dir("vx_versions_");
  const std::string downloaded = dir.Path() + "Voxamo版本.ini";
  const std::string configured = dir.Path() + "Voxamo配置.ini";
  struct Case {
    const char* downloadedVersion;  // nullptr: no key
    const char* configuredVersion;
    VersionCompare result;
  };
  const Case cases[] = {
      {"20250101", "20240101", VersionCompare::kNewerAvailable},
      {"20240101", "20240101", VersionCompare::kUpToDate},
      {"20230101", "20240101", VersionCompare::kUpToDate},
      {"20250101beta", "20240101",
       VersionCompare::kNewerAvailable},  // digits up to the first other
      {"", "20240101", VersionCompare::kUnknown},
      {nullptr, "20240101", VersionCompare::kUnknown},
      {"20250101", nullptr, VersionCompare::kUnknown},
      {"20250101", "", VersionCompare::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.downloadedVersion ? c.downloadedVersion : "-") + " vs " +
                 (c.configuredVersion ? c.configuredVersion : "-"));
    std::ofstream(downloaded) << "[Voxamo]\n"
                              << (c.downloadedVersion
                                      ? "Version=" + std::string(c.downloadedVersion) + "\n"
                                      : "");
    std::ofstream(configured) << "[Voxamo]\n"
                              << (c.configuredVersion
                                      ? "Version=" + std::string(c.configuredVersion) + "\n"
                                      : "");
    EXPECT_EQ(CompareVersionFiles(downloaded, configured), c.result);
  }
}

}  // namespace
}  // namespace vx

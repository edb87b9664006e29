// The close-time actions: the launcher update left by the launcher goes in only whole, marked
// and by rename; the receive service's notice never holds the close for long.
#include "workbench/shell/close_actions.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>

#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/version.h"
#include "shared/messages_exchanged.h"
#include "shared/program_image.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A real program of this system: complete, but without a version marker.
std::string ProgramBytes() { return ReadAll("/bin/true"); }
const std::string kMarker = std::string("VXFILEVERSION:2.0.0.1214") + '\0';

class LauncherUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Ok());
    folder_ = dir_.Path();
    launcher_ = folder_ + kLauncherProgram;
    staged_ = folder_ + kLauncherStagingFolder + kLauncherProgram;
    WriteAll(launcher_, "old launcher");
    ASSERT_GT(ProgramBytes().size(), 1000u);
  }
  void Flag(const char* value) {
    platform::Profile(GetConfigIniPath(folder_)).WriteString("Voxamo", "LaunchUpdate", value);
  }
  int FlagNow() { return ReadLaunchUpdate(folder_); }

  test::TempDir dir_{"vx_launcher_update_"};
  std::string folder_, launcher_, staged_;
};

TEST_F(LauncherUpdateTest, AWholeMarkedProgramIsRenamedIntoPlace) {
  WriteAll(staged_, ProgramBytes() + kMarker);
  ::chmod(staged_.c_str(), 0644);
  struct stat before {};
  ASSERT_EQ(::stat(staged_.c_str(), &before), 0);
  Flag("1");
  EXPECT_EQ(ApplyPendingLauncherUpdate(folder_), LauncherUpdate::kReplaced);
  EXPECT_EQ(FlagNow(), 0);
  EXPECT_FALSE(fs::exists(staged_));
  EXPECT_TRUE(ReadAll(launcher_) == ProgramBytes() + kMarker);  // (no dump of a binary)
  // Renamed, not copied: the launcher is the very file that was staged, and runnable.
  struct stat after {};
  ASSERT_EQ(::stat(launcher_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_NE(after.st_mode & S_IXUSR, 0u);
  EXPECT_EQ(platform::ReadFileVersion(launcher_)->ToString(), "2.0.0.1214");
}

TEST_F(LauncherUpdateTest, AnythingElseStaysWhereItIsAndOnlyTheFlagIsReset) {
  const std::string whole = ProgramBytes();
  struct Case {
    const char* name;
    std::optional<std::string> staged;  // nullopt: none
    LauncherUpdate result;
  };
  const Case cases[] = {
      {"no staged file", std::nullopt, LauncherUpdate::kNoStagedFile},
      {"no version marker", whole, LauncherUpdate::kNoVersion},
      {"cut short, marker kept", whole.substr(0, whole.size() / 2) + kMarker,
       LauncherUpdate::kIncomplete},
      {"cut right after the header", whole.substr(0, 64) + kMarker, LauncherUpdate::kIncomplete},
      {"not a program", "#!/bin/sh\n" + kMarker, LauncherUpdate::kIncomplete},
      {"empty", std::string(), LauncherUpdate::kIncomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(staged_);
    if (c.staged) WriteAll(staged_, *c.staged);
    Flag("1");
    EXPECT_EQ(ApplyPendingLauncherUpdate(folder_), c.result);
    EXPECT_EQ(FlagNow(), 0);
    EXPECT_EQ(ReadAll(launcher_), "old launcher");
    if (c.staged) {
      EXPECT_TRUE(ReadAll(staged_) == *c.staged);
    }
  }
}

TEST_F(LauncherUpdateTest, ALinkInTheStagingFolderIsNotFollowed) {
  WriteAll(folder_ + "elsewhere", ProgramBytes() + kMarker);
  fs::create_directories(fs::path(staged_).parent_path());
  fs::create_symlink(folder_ + "elsewhere", staged_);
  Flag("1");
  EXPECT_EQ(ApplyPendingLauncherUpdate(folder_), LauncherUpdate::kNoStagedFile);
  EXPECT_EQ(ReadAll(launcher_), "old launcher");
  EXPECT_EQ(FlagNow(), 0);
}

TEST_F(LauncherUpdateTest, WithoutTheFlagNothingHappens) {
  WriteAll(staged_, ProgramBytes() + kMarker);
  EXPECT_EQ(ApplyPendingLauncherUpdate(folder_), LauncherUpdate::kNotPending);
  Flag("0");
  EXPECT_EQ(ApplyPendingLauncherUpdate(folder_), LauncherUpdate::kNotPending);
  EXPECT_EQ(ReadAll(launcher_), "old launcher");
  EXPECT_TRUE(fs::exists(staged_));
}

// The completeness check on its own: every truncation of a real program is caught.
TEST(IsCompleteProgramImage, EveryCutOfARealProgramIsCaught) {
  test::TempDir dir("vx_staged_");
  const std::string whole = ProgramBytes();
  const std::string path = dir.Path() + "p";
  auto check = [&](const std::string& bytes) {
    WriteAll(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool complete = IsCompleteProgramImage(fd, static_cast<std::int64_t>(bytes.size()));
    ::close(fd);
    return complete;
  };
  EXPECT_TRUE(check(whole));
  EXPECT_TRUE(check(whole + "trailing bytes"));
  for (std::size_t keep : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{200},
                           whole.size() / 3, whole.size() / 2, whole.size() - 1})
    EXPECT_FALSE(check(whole.substr(0, keep))) << keep;
  EXPECT_FALSE(IsCompleteProgramImage(-1, 1000));
}

// ---- the receive service's notice ------------------------------------------------------------

class ReceiveServiceNoticeTest : public testing::Test {
 protected:
  void SetUp() override {
    test::App();
    ASSERT_TRUE(runtime_.Ok());
    // A runtime folder of this test: the published titles are ours alone.
    setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
  }

  test::TempDir runtime_{"vx_receive_notice_"};
};

struct Service : platform::MessageTarget {
  std::vector<std::uint32_t> got;
  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    if (w == 0 && l == 0) got.push_back(msg);
    return 1;
  }
};

TEST_F(ReceiveServiceNoticeTest, TheServiceHandlesItAndTheCallWaitedForThat) {
  Service service;
  platform::PublishedWindow published(kReceiveServiceWindowTitle, &service);
  ASSERT_TRUE(published.Ok());
  // The service's handlers run on this thread, so the notice is sent from another one.
  auto answered = std::async(std::launch::async, [] { return NotifyReceiveServiceClosing(); });
  while (answered.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    test::Pump(10);
  EXPECT_TRUE(answered.get());
  EXPECT_EQ(service.got, std::vector<std::uint32_t>{WM_WORKBENCH_CLOSING});
}

TEST_F(ReceiveServiceNoticeTest, NoServiceNoWait) { EXPECT_FALSE(NotifyReceiveServiceClosing()); }

// A service that takes the message and never handles it (its thread is busy: here the thread
// that waits) lets the close go on after the limit.
TEST_F(ReceiveServiceNoticeTest, AHungServiceIsGivenUpAfterTheLimit) {
  Service service;
  platform::PublishedWindow published(kReceiveServiceWindowTitle, &service);
  ASSERT_TRUE(published.Ok());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(NotifyReceiveServiceClosing(300));
  const auto waited = std::chrono::steady_clock::now() - start;
  // Not a speed measure: only that the wait ends, well within the close's few seconds.
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_TRUE(service.got.empty());
  EXPECT_LE(kReceiveServiceCloseWaitMs, 3000);
}

}  // namespace
}  // namespace vx

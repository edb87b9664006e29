// End to end: the real vxTridex64, copied into a folder of its own whose shared ini names the
// product mode, started as the workbench starts it. In modes 3 and 7 the launch keyword alone
// ends it at once without a window; the keyword and a description path open the mode's dialog
// on that volume (its title names the series and the frame rate); a mode outside 0..8, and a
// mode whose dialog this program does not have, end at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/launch.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/app/head_volume.h"
#include "tests/workstation/app/x_atom.h"
#include "workstation/shell/tridex_config.h"

namespace vx::tridex {
namespace {

namespace fs = std::filesystem;

// The titles (_NET_WM_NAME) of the X server's top-level windows.
std::vector<std::string> WindowTitles() {
  std::vector<std::string> out;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return out;
  }
  auto atom = [&](const char* name) { return test::InternAtom(c, name); };
  const xcb_atom_t name = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING");
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_property_reply_t* r = xcb_get_property_reply(
          c, xcb_get_property(c, 0, children[i], name, utf8, 0, 1024), nullptr);
      if (!r) continue;
      out.emplace_back(static_cast<const char*>(xcb_get_property_value(r)),
                       std::size_t(xcb_get_property_value_length(r)));
      std::free(r);
    }
    std::free(tree);
  }
  xcb_disconnect(c);
  return out;
}

pid_t Start(const std::string& program, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits up to `seconds` for the process to end; its exit code, or -1 while it still runs.
int WaitEnd(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

void Stop(pid_t pid, int signal) {
  ::kill(pid, signal);
  ::waitpid(pid, nullptr, 0);
}

class ModeLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (xvfb-run -a)";
    program_ = dir_.Path() + "program/";
    fs::create_directories(program_);
    // A single user's install, whose own file holds the settings.
    fs::permissions(program_, fs::perms::owner_all);
    fs::copy_file(VX_TRIDEX_PROGRAM, program_ + "vxTridex64");
  }
  void SetMode(int mode) {
    std::ofstream(GetSharedIniPath(program_), std::ios::trunc)
        << "[Voxamo]\nProductMode=" << mode << "\n";
  }
  std::string Program() const { return program_ + "vxTridex64"; }

  vx::test::TempDir dir_{"vx_mode_launch_"};
  std::string program_;
};

TEST_F(ModeLaunchTest, ModesWithoutAWindowEndAtOnce) {
  struct Case {
    int mode;
    bool withPath;
  } cases[] = {{3, false}, {7, false}, {9, true}, {-1, true}, {2, false}};
  for (const Case& c : cases) {
    SetMode(c.mode);
    std::vector<std::string> args{kLaunchKeyword};
    if (c.withPath) args.push_back(dir_.Path() + "none.ini");
    const pid_t pid = Start(Program(), args);
    ASSERT_GT(pid, 0);
    const int code = WaitEnd(pid, 20);
    if (code == -1) Stop(pid, SIGKILL);
    EXPECT_EQ(code, 0) << "mode " << c.mode;
  }
}

TEST_F(ModeLaunchTest, EachModeOpensItsDialogOnTheVolume) {
  const std::string description = test::WriteHeadVolume(dir_.Path());
  ASSERT_FALSE(description.empty());
  struct Case {
    int mode;
    const char* titleStart;
    const char* afterSeries;
  } cases[] = {
      {3, "Voxamo 冠脉CTA V1.0版 【头部体模", "】  帧率: "},
      {7, "Voxamo dorirerov v1.0版 头部体模", "  帧率: "},
      {0, "Voxamo dorirerov v1.0版 头部体模", "  帧率: "},
      {2, "Voxamo dorirerov v1.0版 头部体模", "  帧率: "},
      // The lung dialog keeps its own caption; it opens with the description path too.
      {1, "Voxamo 医学图像工作站（肺功能）", ""},
  };
  for (const Case& c : cases) {
    SetMode(c.mode);
    pid_t pid = Start(Program(), {kLaunchKeyword, description});
    ASSERT_GT(pid, 0);
    std::string shown;
    // A program that ends before its window shows could not reach the X server that the whole
    // test run shares (it refuses connections for a moment when it is busiest): started again,
    // twice at most.
    int restarts = 0;
    for (int i = 0; i < 600 && shown.empty(); ++i) {
      for (const std::string& t : WindowTitles())
        if (t.rfind(c.titleStart, 0) == 0) shown = t;
      if (!shown.empty()) break;
      int status = 0;
      if (restarts < 2 && ::waitpid(pid, &status, WNOHANG) == pid) {
        ++restarts;
        pid = Start(Program(), {kLaunchKeyword, description});
        ASSERT_GT(pid, 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGTERM);
    if (WaitEnd(pid, 10) == -1) Stop(pid, SIGKILL);
    ASSERT_FALSE(shown.empty()) << "mode " << c.mode << " never showed a frame of the volume";
    EXPECT_NE(shown.find(c.afterSeries), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace vx::tridex

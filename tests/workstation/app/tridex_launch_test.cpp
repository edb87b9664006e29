// End to end: the workbench's 3D command on the demo study's CT series writes the volume and
// starts the real vxTridex64 from the build's program folder with the launch keyword and the
// description path; the workstation's window then shows its first frame with the series named
// in its title. A program started with anything but the keyword ends at once without a window.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QImage>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tools/demo_study.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/shell/program_launches.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// The top-level windows of the X server with their titles (_NET_WM_NAME, UTF-8) and process ids.
struct XWindow {
  xcb_window_t id = 0;
  std::string title;
  std::uint32_t pid = 0;
};

class XServer {
 public:
  XServer() : c_(xcb_connect(nullptr, nullptr)) {}
  ~XServer() { xcb_disconnect(c_); }
  bool Ok() const { return xcb_connection_has_error(c_) == 0; }

  std::vector<XWindow> Windows() {
    std::vector<XWindow> out;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      XWindow w{children[i], Property(children[i], Atom("_NET_WM_NAME"), Atom("UTF8_STRING")), 0};
      const std::string pid = Property(children[i], Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
      if (pid.size() == 4) std::memcpy(&w.pid, pid.data(), 4);
      out.push_back(w);
    }
    std::free(tree);
    return out;
  }

  QImage Grab(xcb_window_t window) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    if (!g) return {};
    const int w = g->width, h = g->height;
    std::free(g);
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(c_,
                            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                          std::uint16_t(w), std::uint16_t(h), ~0u),
                            nullptr);
    if (!image) return {};
    QImage out(w, h, QImage::Format_RGB32);
    if (xcb_get_image_data_length(image) >= w * h * 4)
      std::memcpy(out.bits(), xcb_get_image_data(image), std::size_t(w) * h * 4);
    std::free(image);
    return out;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }
  std::string Property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, name, type, 0, 1024), nullptr);
    if (!r) return {};
    std::string value(static_cast<const char*>(xcb_get_property_value(r)),
                      std::size_t(xcb_get_property_value_length(r)));
    std::free(r);
    return value;
  }

  xcb_connection_t* c_;
};

std::string ProgramFolder() { return fs::path(VX_TRIDEX_PROGRAM).parent_path().string() + "/"; }

TEST(TridexLaunch, WithoutTheKeywordTheProgramEndsAtOnce) {
  const std::vector<std::vector<std::string>> cases = {{}, {"VxGate"}, {"VxGatex", "/tmp/a.ini"}};
  for (const auto& args : cases) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::vector<char*> argv{const_cast<char*>(VX_TRIDEX_PROGRAM)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(VX_TRIDEX_PROGRAM, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << args.size();
  }
}

TEST(TridexLaunch, TheWorkbenchThreeDCommandOpensTheSeries) {
  XServer x;
  ASSERT_TRUE(x.Ok()) << "needs an X server (xvfb-run -a)";
  test::TempDir dir("vx_tridex_launch_");
  setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
  demo::DemoStudyOptions options;
  options.folder = dir.Path() + "demo";
  options.slices = 32;
  options.size = 128;
  std::string message;
  ASSERT_NE(demo::WriteDemoStudy(options, message), demo::DemoWriteResult::kFailed) << message;

  SeriesCollection collection;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(options.folder + "/CT")) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) collection.AddFile(f);
  collection.FinishAll();
  ASSERT_GT(collection.GetCount(), 0);
  FileEntity* series = collection.GetAt(0);
  const std::string patient = series->attributes.PatientName;

  // The workbench's settings with a temporary folder of blanks, so the description path has one.
  Settings().TempSavePath = dir.Path() + "temp folder/";
  LaunchContext context;
  context.programFolder = ProgramFolder();
  context.ask = [](const std::string&, const std::string&) { return 1; };
  const auto before = x.Windows();
  ASSERT_EQ(Start3DForSeries(series, 0, Settings(), context), k3DStarted);

  XWindow shown;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && shown.id == 0) {
    for (const XWindow& w : x.Windows())
      if (w.title.find("帧率: ") != std::string::npos &&
          w.title.find(patient + " T:") != std::string::npos)
        shown = w;
    if (shown.id == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(shown.id, 0u) << "the workstation never showed a frame of the series";
  // The title: the product title, the series (patient, thickness, date, time), the frame rate.
  EXPECT_NE(shown.title.find(patient + " T:"), std::string::npos) << shown.title;
  // More than one colour once it has drawn: the panel, the views and their texts.
  auto varied = [](const QImage& picture) {
    if (picture.isNull()) return false;
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 7)
      for (int x0 = 0; x0 < picture.width(); x0 += 7)
        if (picture.pixel(x0, y) != first) return true;
    return false;
  };
  QImage picture = x.Grab(shown.id);
  const auto drawn = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!varied(picture) && std::chrono::steady_clock::now() < drawn) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    picture = x.Grab(shown.id);
  }
  ASSERT_FALSE(picture.isNull());
  EXPECT_TRUE(
      picture.save(QString::fromStdString(test::ScreenshotDir() + "tridex_from_workbench.png")));
  EXPECT_TRUE(varied(picture));
  // The workstation we started, and only it, is ended.
  ASSERT_NE(shown.pid, 0u);
  ::kill(pid_t(shown.pid), SIGTERM);
}

}  // namespace
}  // namespace vx

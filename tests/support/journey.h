// Journeys: the suite started as users start it, on an X display of the test's own (Xvfb with
// openbox as window manager), driven by real X input (XTest) and checked on what the screen shows
// and what the programs write.
//
// Contract: one Desktop per test, used from the test's thread only. Every wait has a deadline;
// nothing here sleeps as a means of synchronisation (the short pauses between input events only
// pace them as a hand would). Programs started by a Suite run in process groups of their own
// and are ended with the Suite; the X server and the window manager end with the Desktop, which
// also ends any program still connected to it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>
#include <QRect>

namespace vx::test::journey {

using std::chrono::milliseconds;

// <build>/screenshots/journeys/ with the trailing "/", created when missing.
std::string ScreenshotFolder();
// The build tree the harness was built in (no trailing "/").
std::string BuildFolder();

class Desktop {
 public:
  // Starts Xvfb (depth 24, the display number picked by -displayfd, no TCP) and openbox, and
  // waits until openbox manages the screen.
  explicit Desktop(int width = 1920, int height = 1080);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // False (with Problem() saying why, and the programs' logs) when Xvfb or openbox is missing
  // or did not come up.
  bool ok() const;
  const std::string& Problem() const { return problem_; }
  // True when what stopped the desktop is a program that is not installed.
  bool Missing() const { return missing_; }
  std::string display() const;  // ":N"
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Real input through XTest, in root (screen) coordinates.
  void Move(int x, int y);
  void Press(int button = 1);
  void Release(int button = 1);
  void Click(int x, int y, int button = 1);
  void DoubleClick(int x, int y);
  // Button down at the start, `steps` intermediate moves, button up at the end.
  void Drag(int x0, int y0, int x1, int y1, int steps = 20, int button = 1);
  // Typed into the focused window; printable ASCII, '\n' (Return) and '\t' (Tab).
  void Type(const std::string& ascii);
  // "Return", "Escape", "ctrl+z", "alt+F4", "shift+Tab": modifiers, then one key (X key names).
  void Key(const std::string& combo);
  // Where the pointer is.
  std::pair<int, int> Pointer();
  // The text on the clipboard (CLIPBOARD, as UTF-8), as a program pasting it would get it; empty
  // when no program holds the clipboard or its holder did not answer in time.
  std::optional<std::string> ClipboardText(milliseconds timeout = std::chrono::seconds(10));
  // Runs `copy` (input that copies a text) on an empty clipboard and waits until a program holds
  // the clipboard: its text, empty when none came in time. A program drawing a slow frame on a
  // busy machine answers late, so the wait is long; it ends as soon as the text is there.
  std::optional<std::string> CopiedText(const std::function<void()>& copy,
                                        milliseconds timeout = std::chrono::seconds(60));

  struct Window {
    unsigned long id = 0;
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;  // the client area in root coordinates
    // The window manager's frame around it (_NET_FRAME_EXTENTS), 0 when not known yet.
    int frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
    int pid = 0;  // _NET_WM_PID, 0 when not set
    // Where the program asked for its window to go (WM_NORMAL_HINTS, with the frame's top left
    // corner there when the gravity is north-west), before the window manager had its say.
    bool positionRequested = false;
    int requestedX = 0, requestedY = 0;
    bool viewable = false;  // mapped and all its ancestors mapped
    // The outer rectangle with the frame.
    int OuterLeft() const { return x - frameLeft; }
    int OuterTop() const { return y - frameTop; }
    int OuterRight() const { return x + width + frameRight; }
    int OuterBottom() const { return y + height + frameBottom; }
  };
  // The managed top-level windows (_NET_CLIENT_LIST), in the window manager's order.
  std::vector<Window> Windows();
  // A viewable managed window whose title contains `titlePart`.
  std::optional<Window> FindWindow(const std::string& titlePart, milliseconds timeout);
  // A viewable managed window not among `before` (by id).
  std::optional<Window> WaitForNewWindow(const std::vector<Window>& before, milliseconds timeout);
  // The window as it is now (empty when it is gone or no longer managed).
  std::optional<Window> Refresh(unsigned long id);
  // Waits until the window manager has handled everything that reached the X server before
  // (input sent, programs' requests): it answers a request for a window's frame extents only after
  // those, so what is read afterwards is where it has put the windows, not a place on the way
  // (a busy window manager drags a window behind the pointer). False when it did not answer.
  bool WaitForWindowManager(milliseconds timeout = std::chrono::seconds(30));
  // The managed window whose frame shows at (x, y) of the screen (the top one there); 0 when none
  // does, or when another window (a menu, a tooltip) lies on top there.
  unsigned long WindowAt(int x, int y);
  // `part` of the screen lies inside the window's client area where the window is now, the
  // window is shown, and no other window stacked above it covers any of `part`.
  bool Uncovered(const Window& w, const QRect& part);
  // What lies over `part` of the window, for a failure report: each window stacked above it
  // there (its title or class, owner and rectangle); "" when nothing does.
  std::string WhatCovers(const Window& w, const QRect& part);
  // Once the window manager has handled all input so far, waits until the window's frame stands
  // with its top left corner within `tolerance` pixels of (left, top); the window as it stands
  // then, or nothing when it is gone or stood elsewhere when the time was up.
  std::optional<Window> WaitForFrameAt(unsigned long id, int left, int top, int tolerance,
                                       milliseconds timeout);
  // The work area of the screen (_NET_WORKAREA of the first desktop; the screen when unset).
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Rect WorkArea();

  // A panel along the top and/or bottom edge of the screen (a dock window that reserves the
  // strip, as desktop panels do), so the work area is smaller than the screen. False when the
  // window manager did not take it into the work area.
  bool AddPanels(int top, int bottom);

  QImage Grab();                 // the whole screen, RGB32
  QImage Grab(const Window& w);  // the window's client area (the part on screen)
  // A part of the screen (what lies on it), read alone: far less to read than the whole.
  QImage Grab(const QRect& part);
  // Saves the whole screen to <build>/screenshots/journeys/<name>.png; returns the path, or ""
  // when it could not be written.
  std::string SaveScreenshot(const std::string& name);
  static std::string SaveImage(const QImage& image, const std::string& name);

  // Polls `condition` (about every 50 ms) until it holds or the time is up; its last result.
  bool WaitUntil(const std::function<bool()>& condition, milliseconds timeout);
  // Waits until the screen has not changed for `quiet`; false when it kept changing.
  bool Settle(milliseconds quiet = milliseconds(300),
              milliseconds timeout = std::chrono::seconds(10));

  // The pointer's current cursor (XFixes): its name when the cursor has one (themed cursors
  // such as "left_ptr"), else "serial:<n>"; "" without XFixes.
  std::string CursorName();
  struct Cursor {
    QImage image;  // ARGB32, empty without XFixes
    int hotX = 0, hotY = 0;
    unsigned long serial = 0;
    std::string name;
  };
  Cursor CursorImage();

 private:
  void Fail(const std::string& why);
  bool StartServer();
  bool StartWindowManager();
  bool WindowManagerRuns();
  void Sync();
  void KeyEvent(unsigned int keycode, bool down);

  int width_, height_;
  int number_ = -1;
  pid_t server_ = -1;
  pid_t wm_ = -1;
  void* x_ = nullptr;  // Display*
  std::string problem_;
  bool missing_ = false;
  std::string logFolder_;
};

// A scratch copy of <build>/bin (a complete program folder, the test's single user's own: 0700
// when the test runs as root) and a sandbox HOME with XDG folders, with the terms of use already
// accepted as a user would have; programs started there show on the desktop.
class Suite {
 public:
  explicit Suite(Desktop& desktop);
  ~Suite();
  Suite(const Suite&) = delete;
  Suite& operator=(const Suite&) = delete;

  bool ok() const { return ok_; }
  std::string ProgramFolder() const;  // with the trailing "/"
  std::string Home() const;           // with the trailing "/"
  std::string DataFolder() const;     // XDG_DATA_HOME, with the trailing "/"
  // The program's shared configuration in the program folder ("Voxamo配置.ini").
  std::string SharedIni() const;
  // Writes one key of an INI file the way the programs write theirs.
  static bool WriteIni(const std::string& path, const std::string& section, const std::string& key,
                       const std::string& value);
  // The file's keys as "section/key" -> value, read line by line as a person reads the file,
  // not by the programs' reader: the first line of a key in its section counts.
  static std::map<std::string, std::string> IniKeys(const std::string& path);
  // One key's value, read the same way.
  static std::optional<std::string> ReadIni(const std::string& path, const std::string& section,
                                            const std::string& key);

  // Adds (or replaces) a variable of the environment of the programs started from now on, the
  // suite's own (HOME, XDG_RUNTIME_DIR...) among them; an empty value removes it.
  void SetEnvironment(const std::string& name, const std::string& value);
  // Back to the value a started program has by default.
  void ResetEnvironment(const std::string& name);
  // Starts ProgramFolder()/program with the arguments; the pid, -1 when it could not start.
  int Start(const std::string& program, const std::vector<std::string>& args = {});
  // The same with another umask than the test's (077: a cautious administrator's).
  int StartWithUmask(const std::string& program, int mask);
  // The same as another user than the test's (tests/support/another_user.h), with a home of its
  // own; -1 when no other user can be had here (AnotherUserUid() tells why). The program folder
  // is the test's: open it to that user as the test needs.
  int StartAsAnotherUser(const std::string& program, const std::vector<std::string>& args = {});
  // The same as `uid` of the group kSharedGroup alone (another_user.h: two users of one group,
  // root only), under `mask`, with a home of that user's own; -1 where no such user can be had.
  // The program folder is the test's: share it with the group as the test needs.
  int StartAsGroupMember(const std::string& program, unsigned uid, int mask = 022);
  // The same with arguments.
  int StartAsGroupMember(const std::string& program, unsigned uid,
                         const std::vector<std::string>& args, int mask = 022);
  // The other user's home (made on first use, with the trailing "/"; its XDG folders as below);
  // "" when none can be had.
  std::string OtherHome();
  // The home of the group member `uid` (made on first use, with the trailing "/"; its XDG
  // folders are data/, config/, cache/ and run/); "" where no such user can be had.
  std::string MemberHome(unsigned uid);
  // Runs a program outside the program folder (a tool of the build) with the suite's HOME and
  // display, and waits for it: its exit code, -1 when it did not start or end in time.
  int Run(const std::string& path, const std::vector<std::string>& args, milliseconds timeout);
  bool Running(int pid) const;
  // The exit code (128 + signal when killed), -1 on time-out.
  int WaitExit(int pid, milliseconds timeout);
  // What the program wrote to stdout and stderr so far.
  std::string Log(int pid) const;
  // All the logs, each headed by its program and pid (for failure reports).
  std::string Logs() const;
  void StopAll();

 private:
  struct Child {
    std::string program;
    std::string log;
    int exitCode = -1;
    bool done = false;
  };
  void Reap(int pid, bool block) const;
  int Spawn(const std::string& path, const std::string& name, const std::vector<std::string>& args,
            bool anotherUser = false, int mask = -1, unsigned groupMember = 0);

  Desktop& desktop_;
  std::string root_;
  bool ok_ = false;
  std::vector<std::pair<std::string, std::string>> environment_;
  mutable std::map<int, Child> children_;  // exit codes are collected as they are asked for
};

// A screen the journeys' desktop may have, with the strips a desktop's panels take from its work
// area; the two the layout journeys run on (a large one, and a small one with panels above and
// below it), and the test names they give.
struct Screen {
  int width, height;
  int topPanel = 0, bottomPanel = 0;
  std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
inline const auto kLayoutScreens = ::testing::Values(Screen{1920, 1080}, Screen{1280, 800, 28, 36});
inline std::string ScreenName(const ::testing::TestParamInfo<Screen>& info) {
  return info.param.Name();
}

// A gtest fixture base: owns a Desktop and a Suite, skips the test when the desktop is not
// available, and when the test failed saves the screen to
// <build>/screenshots/journeys/FAILED-<suite>-<test>.png, prints the path and the programs'
// logs. A derived class picks another screen size with UseScreen in its constructor.
class JourneyTest : public ::testing::Test {
 protected:
  void UseScreen(int width, int height) {
    width_ = width;
    height_ = height;
  }
  void SetUp() override;
  void TearDown() override;
  Desktop& desktop() { return *desktop_; }
  Suite& suite() { return *suite_; }

  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<Suite> suite_;

 private:
  int width_ = 1920, height_ = 1080;
};

// A journey run on each Screen of its parameter: the desktop has the screen's size and, before
// the test starts, its panels; a test whose panels the window manager did not take fails there.
// `Base` is the journey fixture it builds on.
template <class Base = JourneyTest>
class ScreenJourney : public Base, public ::testing::WithParamInterface<Screen> {
 protected:
  ScreenJourney() { this->UseScreen(GetParam().width, GetParam().height); }
  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    const Screen& screen = GetParam();
    if (screen.topPanel || screen.bottomPanel) {
      ASSERT_TRUE(this->desktop().AddPanels(screen.topPanel, screen.bottomPanel))
          << "work area " << this->desktop().WorkArea().y << " + "
          << this->desktop().WorkArea().height;
    }
  }
};
using ScreenJourneyTest = ScreenJourney<>;

// True when the process (any, not only a Suite's own child) has ended: gone, or a zombie that
// its parent has not collected yet.
bool ProcessEnded(int pid);
// The running processes of `program` (a path, such as a program folder's vxTridex64), by pid.
std::set<int> RunningProcessesOf(const std::string& program);

// ---- window and image checks --------------------------------------------------------------

// The window's outer rectangle (frame included) lies inside the work area.
::testing::AssertionResult InsideWorkArea(const Desktop::Window& w, const Desktop::Rect& area);
// Where the program asked its window to go (WM_NORMAL_HINTS) lies inside the work area with the
// frame, so the window manager had nothing to correct; true when it asked for no place.
::testing::AssertionResult RequestedInsideWorkArea(const Desktop::Window& w,
                                                   const Desktop::Rect& area);
// A picture, not a blank: more than a few colours, and some of it off its background colour.
::testing::AssertionResult Rendered(const QImage& view, const std::string& what);

// How many distinct colours (quantised to 5 bits a channel) the rectangle holds, up to `cap`.
int CountColours(const QImage& image, int cap = 4096);
// The share of pixels (0..1) that differ from the rectangle's most common colour by more than
// `tolerance` in some channel.
double NonBackgroundShare(const QImage& image, int tolerance = 24);

// Pixels of `a` and `b` (same size; otherwise every pixel counts) whose colours differ by more
// than `tolerance` in some channel.
int ChangedPixels(const QImage& a, const QImage& b, int tolerance = 16);
// The same as a share (0..1) of the picture; 1 for pictures of different sizes or none.
double ChangedShare(const QImage& a, const QImage& b, int tolerance);
// Pixels of `a` and `b` (same size; otherwise every pixel counts) whose three channels differ by
// more than 24 together.
int DifferingPixels(const QImage& a, const QImage& b);

}  // namespace vx::test::journey

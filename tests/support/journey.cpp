/*
 * Runs the built programs on a private virtual screen and drives them as a user would, with
 * synthetic mouse and key events, then judges them by window properties, files and screenshots.
 * Desktop starts Xvfb and openbox and holds the X connection; Suite copies the program folder to a
 * temporary root and starts, watches and ends programs on that display. JourneyTest makes the
 * Desktop before the Suite and takes them down in reverse, since the Suite uses the Desktop. Both
 * start children through the same Spawn. Results are awaited by polling, chiefly through
 * WaitUntil, whose timeouts grow with VX_TEST_TIMEOUT_SCALE.
 */
#include "tests/support/journey.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "platform/profile.h"
#include "tests/support/another_user.h"

// X11 last: its macros (None, Bool, Status, Success...) would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

extern char** environ;

namespace vx::test::journey {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

Display* Dpy(void* x) { return static_cast<Display*>(x); }

// A pause between input events as a hand makes them; never what a check waits on.
void Pace(int ms = 15) { std::this_thread::sleep_for(milliseconds(ms)); }

// Windows vanish while they are looked at; such errors are expected, not fatal.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// Searching before starting tells a tool that is not installed from one that fails to start: the
// Desktop marks the first case as missing, and JourneyTest then skips where it would otherwise
// fail.
bool OnPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// The environment of the current process with `set` applied (an empty value removes the name).
std::vector<std::string> MakeEnvironment(
    const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    const bool replaced =
        std::any_of(set.begin(), set.end(), [&](const auto& kv) { return kv.first == name; });
    // Inherited entries that `set` names are left out before its own are appended, so a child's
    // getenv cannot find the old value first.
    if (!replaced) out.push_back(entry);
  }
  for (const auto& [name, value] : set)
    if (!value.empty()) out.push_back(name + "=" + value);
  return out;
}

// How a child of Spawn starts: who it runs as and with which umask.
struct ChildStart {
  bool anotherUser = false;  // as another user (another_user.h)
  int umask = -1;            // the umask it starts with; -1: the test's own
  uid_t groupMember = 0;     // as this member of kSharedGroup (another_user.h); 0: not
};

// fork + exec with the output going to `logPath`; the child dies with the test (PDEATHSIG) and,
// when `ownGroup`, leads a process group of its own. `keepFd` stays open in the child as fd 3.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const std::string& logPath, bool ownGroup,
            int keepFd = -1, const std::string& cwd = "", const ChildStart& start = {}) {
  // Both pointer arrays are built before the fork, because the child may not allocate memory. They
  // point into the caller's strings, which stay alive until the exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  // Opened here, so a child that runs as another user still writes its log.
  const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // The child: only async-signal-safe calls until exec.
  auto child = [&]() -> int {
    // Set in the child after any change of user, since the kernel clears this setting when the
    // credentials change.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test ended before the prctl above, no signal will come. A changed parent pid shows
    // that case, and the child leaves by itself.
    if (getppid() != parent) _exit(127);
    // The group's id equals the child's pid, which is what lets EndProcess reach the whole group
    // through kill(-pid).
    if (ownGroup) setpgid(0, 0);
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull >= 0) dup2(devnull, 0);
    // Without a log file the child simply keeps the test's own output.
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    if (keepFd >= 0) dup2(keepFd, 3);  // dup2 clears close-on-exec
    if (start.umask >= 0) umask(static_cast<mode_t>(start.umask));
    // Exit code 126 means the working folder could not be entered; 127 means the program could not
    // be run or the test had already gone.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // A bare name such as "Xvfb" is searched on the PATH of the test itself, the same one OnPath
    // reads, and not on a PATH inside `env`. A name with a slash is run as it stands.
    if (path.find('/') == std::string::npos)
      execvpe(path.c_str(), argv.data(), envp.data());
    else
      execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  };
  pid_t pid = -1;
  // A group member takes precedence over `anotherUser`. ForkAsGroupMember needs a definite mask,
  // so 022 stands in when none was asked for.
  if (start.groupMember != 0) {
    std::string problem;
    pid = ForkAsGroupMember(start.groupMember, kSharedGroup,
                            static_cast<mode_t>(start.umask >= 0 ? start.umask : 022), child,
                            &problem);
    if (pid < 0)
      std::fprintf(stderr, "cannot start %s as a member of a group: %s\n", path.c_str(),
                   problem.c_str());
  } else if (start.anotherUser) {
    std::string problem;
    pid = ForkAsAnotherUser(child, &problem);
    if (pid < 0)
      std::fprintf(stderr, "cannot start %s as another user: %s\n", path.c_str(), problem.c_str());
  } else {
    pid = fork();
    // The child does not come back from this call: it either becomes the program or leaves through
    // _exit.
    if (pid == 0) child();
  }
  if (log >= 0) close(log);
  return pid;
}

// Ends a process (group): TERM, then KILL after the grace time; reaps it. Its exit status.
int EndProcess(pid_t pid, bool group, milliseconds grace) {
  // Also keeps 0 and -1 away from kill(), where they would mean the test's own process group or
  // every process it may signal.
  if (pid <= 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) {
    if (group) kill(-pid, SIGKILL);  // what it left behind in its group
    return status;
  }
  // The polite signal first, so a program can save its settings and close its files within the
  // grace time.
  kill(group ? -pid : pid, SIGTERM);
  const auto until = Clock::now() + grace;
  while (Clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (group) kill(-pid, SIGKILL);
      return status;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  // KILL cannot be caught or ignored, so the wait below needs no time limit.
  kill(group ? -pid : pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

// Reads to the end without asking for the size first, which also suits files under /proc that
// report a size of 0. A file that cannot be opened gives an empty text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A property of 32-bit items (windows, cardinals) as longs.
std::vector<unsigned long> LongProperty(Display* d, ::Window w, const char* name, Atom type) {
  // The result is empty when the property is absent, has another type or format, or the window is
  // gone; callers treat these cases alike.
  std::vector<unsigned long> out;
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // True asks for an atom that already exists. If there is none, no window can carry the property,
  // so there is nothing to read.
  const Atom atom = XInternAtom(d, name, True);
  if (atom == 0) return out;
  if (XGetWindowProperty(d, w, atom, 0, 4096, False, type, &actualType, &format, &count, &after,
                         &data) == 0 &&
      data != nullptr && format == 32) {
    // Xlib hands over items of format 32 as C longs, which are eight bytes on 64-bit Linux, so
    // reading them as 32-bit integers would give wrong values.
    const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

// Prefers the UTF-8 title of _NET_WM_NAME and falls back to the older WM_NAME, which is all some
// windows set. Empty when the window has neither or has vanished.
std::string TitleOf(Display* d, ::Window w) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False, utf8,
                         &actualType, &format, &count, &after, &data) == 0 &&
      data != nullptr && format == 8) {
    title.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) title = name;
    if (name) XFree(name);
  }
  return title;
}

}  // namespace

std::string BuildFolder() { return VX_BUILD_DIR; }

// Pictures go below the build folder and not into a Suite's temporary root, so they are still
// there after the journey has ended. A folder that cannot be made shows later, when SaveImage
// returns an empty path.
std::string ScreenshotFolder() {
  const std::string dir = BuildFolder() + "/screenshots/journeys/";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

// ---- Desktop ----------------------------------------------------------------------------------

Desktop::Desktop(int width, int height) : width_(width), height_(height) {
  // Xlib's default handler ends the program on a protocol error. This one applies to the whole
  // process, so it is set before any connection is opened.
  XSetErrorHandler(IgnoreXErrors);
  char tmpl[] = "/tmp/vx_journey_x.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    Fail("no temporary folder");
    return;
  }
  logFolder_ = std::string(tmpl) + "/";
  if (!OnPath("Xvfb")) {
    missing_ = true;
    Fail("Xvfb is not installed (Debian's xvfb)");
    return;
  }
  if (!OnPath("openbox")) {
    missing_ = true;
    Fail("openbox is not installed (Debian's openbox)");
    return;
  }
  // The server comes first: the window manager needs the display number that StartServer learns
  // from it.
  if (!StartServer()) return;
  StartWindowManager();
}

// Clients go before the server. Xlib ends the whole program when it loses its server, so the
// test's own connection is closed while Xvfb still runs, and openbox is ended before it too. The
// logs are removed last, when nobody writes to them.
Desktop::~Desktop() {
  if (x_) XCloseDisplay(Dpy(x_));
  x_ = nullptr;
  EndProcess(wm_, false, milliseconds(2000));
  EndProcess(server_, false, milliseconds(3000));
  if (!logFolder_.empty()) {
    std::error_code ec;
    fs::remove_all(logFolder_, ec);
  }
}

// Keeps the first reason only, since later ones tend to follow from it.
void Desktop::Fail(const std::string& why) {
  if (problem_.empty()) problem_ = why;
}

bool Desktop::ok() const { return problem_.empty() && x_ != nullptr; }

std::string Desktop::display() const { return ":" + std::to_string(number_); }

// Xvfb chooses a free display number itself and writes it to the pipe, so several tests can run
// side by side without agreeing on numbers. If it writes "99" and a newline, number_ becomes 99
// and display() gives ":99".
bool Desktop::StartServer() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    Fail("no pipe");
    return false;
  }
  const std::string screen = std::to_string(width_) + "x" + std::to_string(height_) + "x24";
  // The write end of the pipe becomes the child's fd 3, the number given to -displayfd.
  server_ = Spawn("Xvfb", {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"},
                  MakeEnvironment({}), logFolder_ + "Xvfb.log", true, fds[1]);
  // With the test's own copy closed, read() below returns 0 as soon as Xvfb dies. Otherwise the
  // loop would sit out its full fifteen seconds.
  close(fds[1]);
  std::string text;
  const auto until = Clock::now() + std::chrono::seconds(15);
  // The newline marks the number as complete; without waiting for it, a partial read could turn
  // display 12 into display 1.
  while (text.find('\n') == std::string::npos && Clock::now() < until) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[32];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, size_t(n));
    }
  }
  close(fds[0]);
  if (text.empty() || text.find('\n') == std::string::npos) {
    Fail("Xvfb did not start: " + ReadFile(logFolder_ + "Xvfb.log"));
    return false;
  }
  number_ = std::atoi(text.c_str());
  const std::string name = display();
  x_ = XOpenDisplay(name.c_str());
  if (!x_) {
    Fail("cannot open display " + name + ": " + ReadFile(logFolder_ + "Xvfb.log"));
    return false;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  // All mouse and key input goes through XTest, so its absence is reported here and not as clicks
  // without effect.
  if (!XTestQueryExtension(Dpy(x_), &event, &error, &major, &minor)) {
    Fail("the X server has no XTest: " + ReadFile(logFolder_ + "Xvfb.log"));
    return false;
  }
  return true;
}

bool Desktop::WindowManagerRuns() {
  Display* d = Dpy(x_);
  const std::vector<unsigned long> check =
      LongProperty(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.empty()) return false;
  // The check window names itself, so a stale property of a window manager that ended is no
  // proof.
  const std::vector<unsigned long> self =
      LongProperty(d, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  return !self.empty() && self[0] == check[0];
}

bool Desktop::StartWindowManager() {
  const std::string home = logFolder_ + "wm-home";
  fs::create_directories(home + "/config");
  // A window manager of its own defaults, whatever the user's configuration says.
  wm_ = Spawn("openbox", {"--sm-disable"},
              MakeEnvironment({{"DISPLAY", display()},
                               {"HOME", home},
                               {"XDG_CONFIG_HOME", home + "/config"},
                               {"XAUTHORITY", ""}}),
              logFolder_ + "openbox.log", true);
  if (!WaitUntil([this] { return WindowManagerRuns(); }, std::chrono::seconds(15))) {
    Fail("openbox did not take the screen: " + ReadFile(logFolder_ + "openbox.log"));
    return false;
  }
  // The check window comes early in its start: only a window it has taken into its list shows
  // that it manages new windows.
  Display* d = Dpy(x_);
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < until) {
    // Each round maps a fresh probe, so a window that openbox overlooked during its start is not
    // waited for again.
    const ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
    XMapWindow(d, probe);
    Sync();
    const bool managed = WaitUntil(
        [&] {
          for (unsigned long id :
               LongProperty(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW))
            if (id == probe) return true;
          return false;
        },
        std::chrono::seconds(2));
    XDestroyWindow(d, probe);
    Sync();
    if (managed) {
      // Gone from the list again before anything else is looked at.
      WaitUntil(
          [&] {
            return LongProperty(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW).empty();
          },
          std::chrono::seconds(2));
      return true;
    }
  }
  Fail("openbox does not manage new windows: " + ReadFile(logFolder_ + "openbox.log"));
  return false;
}

// Returns once the server has handled every request sent so far. The programs may still be working
// on the events that came of them.
void Desktop::Sync() {
  if (x_) XSync(Dpy(x_), False);
}

void Desktop::Move(int x, int y) {
  if (!x_) return;
  // The -1 stands for the screen the pointer is on, and x and y count from its top left corner.
  // The last argument of the XTest calls is a delay in milliseconds; CurrentTime is 0 and so means
  // at once.
  XTestFakeMotionEvent(Dpy(x_), -1, x, y, CurrentTime);
  Sync();
  Pace();
}

// Buttons have X numbers: 1 is left, 2 middle, 3 right, and 4 and 5 turn the wheel. A press stays
// in force until Release is called with the same number.
void Desktop::Press(int button) {
  if (!x_) return;
  XTestFakeButtonEvent(Dpy(x_), unsigned(button), True, CurrentTime);
  Sync();
  Pace();
}

void Desktop::Release(int button) {
  if (!x_) return;
  XTestFakeButtonEvent(Dpy(x_), unsigned(button), False, CurrentTime);
  Sync();
  Pace();
}

// The pointer arrives and rests before the button goes down, so the program sees it enter and
// hover first, as with a real mouse.
void Desktop::Click(int x, int y, int button) {
  Move(x, y);
  Pace(40);
  Press(button);
  Pace(40);
  Release(button);
}

void Desktop::DoubleClick(int x, int y) {
  Move(x, y);
  Pace(40);
  if (!x_) return;
  // The four button events go to the server in one batch: it stamps them together, so a busy
  // machine that holds this process between them cannot stretch them past the double-click time.
  for (const Bool down : {True, False, True, False})
    XTestFakeButtonEvent(Dpy(x_), 1, down, CurrentTime);
  Sync();
  Pace();
}

// Goes through points in between, because many programs start a drag only after some motion with
// the button held. From 0 to 100 in 4 steps the pointer visits 25, 50, 75 and 100; the last step
// lands exactly on the end.
void Desktop::Drag(int x0, int y0, int x1, int y1, int steps, int button) {
  Move(x0, y0);
  Pace(40);
  Press(button);
  // At least one step, which avoids a division by zero and still moves the pointer to the end
  // point.
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) {
    Move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    Pace(10);
  }
  Pace(40);
  Release(button);
}

std::pair<int, int> Desktop::Pointer() {
  if (!x_) return {0, 0};
  Display* d = Dpy(x_);
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

// Needs an open display and does not check for one; Key and Type do that before they call it.
void Desktop::KeyEvent(unsigned int keycode, bool down) {
  XTestFakeKeyEvent(Dpy(x_), keycode, down ? True : False, CurrentTime);
  Sync();
  Pace(8);
}

// Presses the parts of a combination such as "ctrl+shift+s" in the order written and releases them
// in reverse, so modifiers are down around the last key. Apart from the short names below, a part
// must be an X key name in its own spelling, such as "F5" or "Delete".
void Desktop::Key(const std::string& combo) {
  if (!x_) return;
  Display* d = Dpy(x_);
  std::vector<std::string> parts;
  std::stringstream s(combo);
  std::string part;
  while (std::getline(s, part, '+')) parts.push_back(part);
  if (combo.size() > 1 && combo.back() == '+') parts.push_back("plus");
  // All codes are looked up before the first key goes down, so an unknown name returns without
  // leaving a modifier held.
  std::vector<unsigned int> codes;
  for (std::string name : parts) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (lower == "ctrl" || lower == "control")
      name = "Control_L";
    else if (lower == "shift")
      name = "Shift_L";
    else if (lower == "alt")
      name = "Alt_L";
    else if (lower == "super")
      name = "Super_L";
    else if (lower == "enter" || lower == "return")
      name = "Return";
    else if (lower == "esc" || lower == "escape")
      name = "Escape";
    KeySym sym = XStringToKeysym(name.c_str());
    // Xlib knows a sign such as "/" by the name "slash", not by the character itself. A Latin-1
    // character's code is its keysym, so a single character is used directly.
    if (sym == NoSymbol && name.size() == 1) sym = KeySym(static_cast<unsigned char>(name[0]));
    const unsigned int code = XKeysymToKeycode(d, sym);
    if (code == 0) {
      ADD_FAILURE() << "no key for \"" << name << "\"";
      return;
    }
    codes.push_back(code);
  }
  for (unsigned int code : codes) KeyEvent(code, true);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) KeyEvent(*it, false);
  Pace(30);
}

// Types character by character with whatever keyboard map the server has. A character without a
// key is reported as a failure and skipped, and the rest is still typed.
void Desktop::Type(const std::string& ascii) {
  if (!x_) return;
  Display* d = Dpy(x_);
  const unsigned int shift = XKeysymToKeycode(d, XK_Shift_L);
  for (const char c : ascii) {
    KeySym sym = 0;
    if (c == '\n')
      sym = XK_Return;
    else if (c == '\t')
      sym = XK_Tab;
    else
      sym = KeySym(static_cast<unsigned char>(c));  // Latin-1 keysyms are the codes
    const unsigned int code = XKeysymToKeycode(d, sym);
    if (code == 0) {
      ADD_FAILURE() << "no key types '" << c << "'";
      continue;
    }
    // Shift is needed when the character is on the key's second level and not on its first: 'A'
    // shares a key with 'a' and is shifted, while '1' is already on the first level of a US
    // keyboard.
    const bool shifted = XkbKeycodeToKeysym(d, KeyCode(code), 0, 0) != sym &&
                         XkbKeycodeToKeysym(d, KeyCode(code), 0, 1) == sym;
    if (shifted) KeyEvent(shift, true);
    KeyEvent(code, true);
    KeyEvent(code, false);
    if (shifted) KeyEvent(shift, false);
  }
  Pace(30);
}

// Reads the window afresh from the server; nullopt means it no longer exists. A Window value is
// only a snapshot, so callers that wait for a change call this again.
std::optional<Desktop::Window> Desktop::Refresh(unsigned long id) {
  if (!x_) return std::nullopt;
  Display* d = Dpy(x_);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, id, &attributes)) return std::nullopt;
  Window w;
  w.id = id;
  w.title = TitleOf(d, id);
  w.width = attributes.width;
  w.height = attributes.height;
  w.viewable = attributes.map_state == IsViewable;
  ::Window child = 0;
  // The position in the attributes is relative to the parent, which for a managed window is the
  // window manager's frame. Translating the window's own corner gives its place on the screen.
  XTranslateCoordinates(d, id, DefaultRootWindow(d), 0, 0, &w.x, &w.y, &child);
  const std::vector<unsigned long> extents = LongProperty(d, id, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  // The property lists left, right, top, bottom. Without it the frame fields keep their defaults.
  if (extents.size() == 4) {
    w.frameLeft = int(extents[0]);
    w.frameRight = int(extents[1]);
    w.frameTop = int(extents[2]);
    w.frameBottom = int(extents[3]);
  }
  XSizeHints hints{};
  long supplied = 0;
  // Keeps the position the program asked for apart from where the window ended up, so
  // RequestedInsideWorkArea can judge a request that the window manager corrected.
  if (XGetWMNormalHints(d, id, &hints, &supplied) && (hints.flags & (USPosition | PPosition))) {
    w.positionRequested = true;
    w.requestedX = hints.x;
    w.requestedY = hints.y;
  }
  const std::vector<unsigned long> pid = LongProperty(d, id, "_NET_WM_PID", XA_CARDINAL);
  if (!pid.empty()) w.pid = int(pid[0]);
  return w;
}

// Lists only what the window manager has taken on, so menus and tooltips that bypass it are not
// here. A window that vanishes between the list and the look at it is left out.
std::vector<Desktop::Window> Desktop::Windows() {
  std::vector<Window> out;
  if (!x_) return out;
  Display* d = Dpy(x_);
  for (unsigned long id : LongProperty(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW))
    if (std::optional<Window> w = Refresh(id)) out.push_back(*w);
  return out;
}

// Any part of the title will do, and an empty part matches every shown window. If several match,
// the first in the window manager's list is taken.
std::optional<Desktop::Window> Desktop::FindWindow(const std::string& titlePart,
                                                   milliseconds timeout) {
  std::optional<Window> found;
  WaitUntil(
      [&] {
        for (const Window& w : Windows())
          if (w.viewable && w.width > 0 && w.title.find(titlePart) != std::string::npos) {
            found = w;
            return true;
          }
        return false;
      },
      timeout);
  return found;
}

// `before` has to come from Windows() ahead of the action that opens the window. Windows are
// compared by id, so a new one is found even when its title equals that of an old one.
std::optional<Desktop::Window> Desktop::WaitForNewWindow(const std::vector<Window>& before,
                                                         milliseconds timeout) {
  std::optional<Window> found;
  WaitUntil(
      [&] {
        for (const Window& w : Windows()) {
          const bool old = std::any_of(before.begin(), before.end(),
                                       [&](const Window& b) { return b.id == w.id; });
          if (!old && w.viewable && w.width > 0) {
            found = w;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

namespace {

// The child of the root window that holds `id` (the window manager's frame around a managed
// window); 0 when the window is gone.
::Window TopLevelOf(Display* d, ::Window id) {
  const ::Window root = DefaultRootWindow(d);
  for (::Window w = id;;) {
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &rootReturn, &parent, &children, &count)) return 0;
    // The list of children is not used here, but Xlib allocates it for each call.
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

// The root window's shown children that draw (not input-only), from the bottom of the stack to
// its top, with their outer rectangles.
std::vector<std::pair<::Window, QRect>> ShownTopLevels(Display* d) {
  std::vector<std::pair<::Window, QRect>> out;
  ::Window rootReturn = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &rootReturn, &parent, &children, &count)) return out;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable ||
        a.c_class == InputOnly)
      continue;
    // The width of an X window leaves out its border, which lies on both sides: 100 wide with a
    // border of 2 covers 104.
    out.emplace_back(children[i],
                     QRect(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width));
  }
  if (children) XFree(children);
  return out;
}

}  // namespace

// Asks the window manager for the frame size of a window that is never shown and waits for the
// answer. Events reach it in order, so an answer also shows that it has read what was sent to it
// earlier.
bool Desktop::WaitForWindowManager(milliseconds timeout) {
  if (!x_) return false;
  Display* d = Dpy(x_);
  const ::Window root = DefaultRootWindow(d);
  const ::Window probe = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = probe;
  e.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
  e.xclient.format = 32;
  // A message sent to the root window with these masks goes to the client that manages the
  // screen's windows.
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  Sync();
  const bool answered = WaitUntil(
      [&] { return !LongProperty(d, probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty(); }, timeout);
  XDestroyWindow(d, probe);
  Sync();
  return answered;
}

// Gives the managed window that a click at this point would meet, or 0. Stacking is known only for
// top-level windows, so each client is matched to the frame that holds it.
unsigned long Desktop::WindowAt(int x, int y) {
  if (!x_) return 0;
  Display* d = Dpy(x_);
  const std::vector<std::pair<::Window, QRect>> shown = ShownTopLevels(d);
  // The stack is listed from the bottom, so going backwards meets the topmost window first.
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    if (!it->second.contains(x, y)) continue;
    for (unsigned long id : LongProperty(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW))
      if (TopLevelOf(d, id) == it->first) return id;
    // An unmanaged window such as an open menu is on top here. What lies below it would not get
    // the click, so the search ends.
    return 0;
  }
  return 0;
}

// `part` is in screen coordinates and must lie wholly inside the window as it is now, not as it
// was when `w` was read. Every later entry in the stack lies above the window, so one overlapping
// rectangle there is enough for false.
bool Desktop::Uncovered(const Window& w, const QRect& part) {
  if (!x_) return false;
  const std::optional<Window> now = Refresh(w.id);
  if (!now || !now->viewable || !QRect(now->x, now->y, now->width, now->height).contains(part))
    return false;
  Display* d = Dpy(x_);
  const ::Window top = TopLevelOf(d, w.id);
  const std::vector<std::pair<::Window, QRect>> shown = ShownTopLevels(d);
  auto it = std::find_if(shown.begin(), shown.end(), [&](const auto& s) { return s.first == top; });
  if (it == shown.end()) return false;
  return std::none_of(it + 1, shown.end(),
                      [&](const auto& s) { return s.second.intersects(part); });
}

// Turns a failed Uncovered into a readable reason by naming each window above that touches `part`.
// An empty text means that nothing does.
std::string Desktop::WhatCovers(const Window& w, const QRect& part) {
  if (!x_) return "";
  Display* d = Dpy(x_);
  const ::Window top = TopLevelOf(d, w.id);
  const std::vector<std::pair<::Window, QRect>> shown = ShownTopLevels(d);
  auto it = std::find_if(shown.begin(), shown.end(), [&](const auto& s) { return s.first == top; });
  if (it == shown.end()) return "the window is not shown";
  std::string out;
  for (++it; it != shown.end(); ++it) {
    if (!it->second.intersects(part)) continue;
    // For a managed window this is only its frame, so the loop below puts the title and pid of the
    // client inside in its place.
    std::string what = TitleOf(d, it->first);
    for (unsigned long id : LongProperty(d, DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW))
      if (TopLevelOf(d, id) == it->first)
        if (const std::optional<Window> client = Refresh(id))
          what = "\"" + client->title + "\" of pid " + std::to_string(client->pid);
    XWindowAttributes a;
    // Windows with override_redirect, such as menus and tooltips, are placed by their program
    // without the window manager.
    const bool unmanaged = XGetWindowAttributes(d, it->first, &a) && a.override_redirect;
    const std::vector<unsigned long> pid = LongProperty(d, it->first, "_NET_WM_PID", XA_CARDINAL);
    if (!pid.empty()) what += " of pid " + std::to_string(pid[0]);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", it->first);
    out += std::string(out.empty() ? "" : "; ") + id + " " + what +
           (unmanaged ? " (unmanaged)" : "") + " at (" + std::to_string(it->second.x()) + ", " +
           std::to_string(it->second.y()) + ") " + std::to_string(it->second.width()) + "x" +
           std::to_string(it->second.height());
  }
  return out;
}

// Compares the outer corner, frame included, with the wanted place. The result is the window as
// last read, or nullopt when it did not arrive in time or has closed.
std::optional<Desktop::Window> Desktop::WaitForFrameAt(unsigned long id, int left, int top,
                                                       int tolerance, milliseconds timeout) {
  std::optional<Window> now;
  const bool there = WaitUntil(
      [&] {
        // Lets the window manager work through pending moves first, so the position read next is
        // not one it is about to change.
        if (!WaitForWindowManager(timeout)) return false;
        now = Refresh(id);
        // A window that is gone ends the wait at once, as it can no longer arrive; `now` is empty
        // then and so is the result.
        return !now || (std::abs(now->OuterLeft() - left) <= tolerance &&
                        std::abs(now->OuterTop() - top) <= tolerance);
      },
      timeout);
  return there ? now : std::nullopt;
}

// The screen without the strips that panels reserve. Until the window manager publishes it, the
// whole screen counts. With several desktops the list holds four numbers for each, and the first
// four are used.
Desktop::Rect Desktop::WorkArea() {
  Rect r{0, 0, width_, height_};
  if (!x_) return r;
  Display* d = Dpy(x_);
  const std::vector<unsigned long> area =
      LongProperty(d, DefaultRootWindow(d), "_NET_WORKAREA", XA_CARDINAL);
  if (area.size() >= 4) r = {int(area[0]), int(area[1]), int(area[2]), int(area[3])};
  return r;
}

// Maps dock windows that reserve strips at the top and bottom, and reports whether the work area
// followed. On a screen 1000 high with panels of 30 and 40, it has to start at y = 30 and be 930
// high. The panels are not destroyed here: they last until the Desktop closes its connection.
bool Desktop::AddPanels(int top, int bottom) {
  if (!x_) return false;
  Display* d = Dpy(x_);
  const ::Window root = DefaultRootWindow(d);
  std::vector<std::pair<::Window, std::vector<long>>> panels;
  // Data of format 32 is passed as C longs, hence the vector's type. The newer property takes all
  // twelve numbers, the older one the first four of them.
  auto setStrut = [&](::Window w, const std::vector<long>& strut) {
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(strut.data()), 12);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut.data()), 4);
  };
  auto panel = [&](int y, int height, bool atTop) {
    const ::Window w =
        XCreateSimpleWindow(d, root, 0, y, unsigned(width_), unsigned(height), 0, 0, 0x303030);
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, w, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    // left, right, top, bottom, then the start and end of each strip.
    std::vector<long> strut(12, 0);
    if (atTop) {
      // Index 2 is the height at the top and index 9 the right end of that strip; its left end,
      // index 8, stays 0. For the bottom panel these are 3, 11 and 10.
      strut[2] = height;
      strut[9] = width_ - 1;
    } else {
      strut[3] = height;
      strut[11] = width_ - 1;
    }
    setStrut(w, strut);
    // Where it is, not where the window manager would place a new window.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = 0;
    hints.y = y;
    XSetWMNormalHints(d, w, &hints);
    XMapWindow(d, w);
    panels.emplace_back(w, strut);
  };
  if (top > 0) panel(0, top, true);
  if (bottom > 0) panel(height_ - bottom, bottom, false);
  Sync();
  auto taken = [&] {
    const Rect area = WorkArea();
    return area.y == top && area.height == height_ - top - bottom;
  };
  // A window manager busy with its start may miss the first word of a new panel: it is told
  // again until the work area shows it.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (WaitUntil(taken, std::chrono::seconds(2))) return true;
    for (const auto& [w, strut] : panels) setStrut(w, strut);
    Sync();
  }
  return taken();
}

// nullopt covers no holder, no answer in time and a holder that cannot give UTF-8 text. An empty
// string is a text that was really there.
std::optional<std::string> Desktop::ClipboardText(milliseconds timeout) {
  if (!x_) return std::nullopt;
  Display* d = Dpy(x_);
  // The holder writes the text into a property of a window of ours and says so.
  const ::Window into = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom property = XInternAtom(d, "VX_JOURNEY_CLIPBOARD", False);
  // Only asks for the text. The holder answers with a SelectionNotify event; if nobody holds the
  // clipboard, the server sends one with property None, so that case does not have to wait for the
  // timeout.
  XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "UTF8_STRING", False),
                    property, into, CurrentTime);
  XFlush(d);
  XEvent event{};
  const bool answered =
      WaitUntil([&] { return XCheckTypedWindowEvent(d, into, SelectionNotify, &event); }, timeout);
  std::optional<std::string> text;
  if (answered && event.xselection.property != None) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts units of four bytes, so up to 4 MiB is read, and True removes the property
    // afterwards. A text offered in pieces comes with format 32 and is not taken.
    if (XGetWindowProperty(d, into, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        format == 8) {
      text = std::string(reinterpret_cast<const char*>(data), count);
    }
    if (data) XFree(data);
  }
  XDestroyWindow(d, into);
  XFlush(d);
  return text;
}

std::optional<std::string> Desktop::CopiedText(const std::function<void()>& copy,
                                               milliseconds timeout) {
  if (!x_) return std::nullopt;
  Display* d = Dpy(x_);
  // Nobody holds the clipboard now: a text read after the copy is the copy's.
  XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), None, CurrentTime);
  // The clipboard must be empty at the server before `copy` runs, or an old text could pass for
  // the new one.
  XSync(d, False);
  copy();
  std::optional<std::string> text;
  WaitUntil(
      [&] {
        // The program may take the clipboard some time after `copy` returns, so an attempt that
        // finds no text is repeated.
        text = ClipboardText(timeout);
        return text.has_value();
      },
      timeout);
  return text;
}

QImage Desktop::Grab() { return Grab(QRect(0, 0, width_, height_)); }

QImage Desktop::Grab(const QRect& part) {
  // XGetImage fails for an area that leaves the screen, so the area is clipped. The picture can
  // therefore be smaller than `part`, and is null when nothing remains.
  const QRect area = part.intersected(QRect(0, 0, width_, height_));
  if (!x_ || area.isEmpty()) return {};
  Display* d = Dpy(x_);
  XImage* image = XGetImage(d, DefaultRootWindow(d), area.x(), area.y(), unsigned(area.width()),
                            unsigned(area.height()), AllPlanes, ZPixmap);
  if (!image) return {};
  QImage out(area.width(), area.height(), QImage::Format_RGB32);
  // With this layout a pixel in memory already equals Qt's RGB value and rows can be taken over
  // directly. Other layouts go through the slower XGetPixel.
  const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
                      image->green_mask == 0xFF00 && image->blue_mask == 0xFF &&
                      image->byte_order == LSBFirst;
  for (int y = 0; y < area.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    if (direct) {
      const auto* src =
          reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
      // The top byte of a 24-bit pixel carries no colour; it is set to full alpha so that equal
      // pictures compare equal.
      for (int x = 0; x < area.width(); ++x) row[x] = 0xFF000000u | src[x];
    } else {
      for (int x = 0; x < area.width(); ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        row[x] = qRgb(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
      }
    }
  }
  XDestroyImage(image);
  return out;
}

// Takes the window's place on the screen without its frame, from the position stored in `w`.
// Whatever covers the window is in the picture too, and a window that has moved needs a Refresh
// first.
QImage Desktop::Grab(const Window& w) { return Grab(QRect(w.x, w.y, w.width, w.height)); }

// The path of the file, or an empty text when there is no picture or it could not be written.
std::string Desktop::SaveImage(const QImage& image, const std::string& name) {
  const std::string path = ScreenshotFolder() + name + ".png";
  return !image.isNull() && image.save(QString::fromStdString(path), "PNG") ? path : "";
}

std::string Desktop::SaveScreenshot(const std::string& name) { return SaveImage(Grab(), name); }

// The sanitizers slow the programs several times over: every wait stretches with them.
constexpr int kTimeoutScale = VX_TEST_TIMEOUT_SCALE;

// The condition is tried before the clock is read, so it runs at least once even with a timeout of
// 0. A slow condition is not interrupted. With a scale of 3, a timeout of 2 seconds becomes 6.
bool Desktop::WaitUntil(const std::function<bool()>& condition, milliseconds timeout) {
  const auto until = Clock::now() + timeout * kTimeoutScale;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

// Waits until the whole screen has stayed the same for `quiet`. Any difference starts that period
// again, so something that keeps blinking or moving can make this run into the timeout.
bool Desktop::Settle(milliseconds quiet, milliseconds timeout) {
  const auto until = Clock::now() + timeout * kTimeoutScale;
  QImage last = Grab();
  auto stillSince = Clock::now();
  while (Clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(100));
    QImage now = Grab();
    if (now == last) {
      if (Clock::now() - stillSince >= quiet) return true;
    } else {
      last = std::move(now);
      stillSince = Clock::now();
    }
  }
  return false;
}

// Grab does not show the pointer, so its picture is read through XFixes. Without a display or the
// extension, the result is an empty Cursor.
Desktop::Cursor Desktop::CursorImage() {
  Cursor out;
  if (!x_) return out;
  Display* d = Dpy(x_);
  int event = 0, error = 0;
  if (!XFixesQueryExtension(d, &event, &error)) return out;
  XFixesCursorImage* c = XFixesGetCursorImage(d);
  if (!c) return out;
  out.image = QImage(c->width, c->height, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < c->height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.image.scanLine(y));
    // The pixels come as longs, one 32-bit ARGB value in each.
    for (int x = 0; x < c->width; ++x) row[x] = QRgb(c->pixels[y * c->width + x] & 0xFFFFFFFFu);
  }
  // XFixes delivers colours already multiplied by their alpha; plain ARGB gives semi-transparent
  // pixels their real colours for comparison.
  out.image = out.image.convertToFormat(QImage::Format_ARGB32);
  out.hotX = c->xhot;
  out.hotY = c->yhot;
  out.serial = c->cursor_serial;
  if (c->name) out.name = c->name;
  XFree(c);
  return out;
}

// Cursors that a program draws itself often have no name; their serial number then tells one from
// another. An empty text means that no cursor could be read.
std::string Desktop::CursorName() {
  const Cursor c = CursorImage();
  if (c.image.isNull() && c.serial == 0) return "";
  return !c.name.empty() ? c.name : "serial:" + std::to_string(c.serial);
}

// ---- Suite ------------------------------------------------------------------------------------

Suite::Suite(Desktop& desktop) : desktop_(desktop) {
  // Everything a journey writes lies below this new folder. Each early return leaves before ok_ is
  // set, and Spawn then refuses to start programs.
  char tmpl[] = "/tmp/vx_journey.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return;
  root_ = std::string(tmpl) + "/";
  std::error_code ec;
  const std::string bin = BuildFolder() + "/bin";
  if (!fs::is_directory(bin)) return;
  fs::create_directories(root_ + "home/data", ec);
  fs::create_directories(root_ + "home/config", ec);
  fs::create_directories(root_ + "home/cache", ec);
  fs::create_directories(root_ + "run", ec);
  fs::create_directories(root_ + "logs", ec);
  // A runtime folder is expected to be open to its owner alone.
  chmod((root_ + "run").c_str(), 0700);
  // The programs keep their shared settings beside themselves, so each Suite works on a copy and
  // the build folder stays as it was. Links are copied as links.
  fs::copy(bin, root_ + "bin", fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return;
  // A single user's install, as the journeys mean it: root's folder that others may enter is a
  // system-wide install, whose settings root keeps in its own file. Journeys that share the
  // folder open it as they need.
  if (geteuid() == 0 && chmod((root_ + "bin").c_str(), 0700) != 0) return;
  // The terms of use as accepting them leaves them: the workbench stores the answer in the
  // shared configuration of its folder.
  ok_ = WriteIni(SharedIni(), "DataInfo", "LicenceNotShow", "1");
}

// Programs are ended before the folder goes, as they may still be writing to it.
Suite::~Suite() {
  StopAll();
  if (!root_.empty()) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

// This path and the ones below end with a slash, so callers append a name directly.
std::string Suite::ProgramFolder() const { return root_ + "bin/"; }
std::string Suite::Home() const { return root_ + "home/"; }
std::string Suite::DataFolder() const { return root_ + "home/data/"; }
std::string Suite::SharedIni() const { return ProgramFolder() + "Voxamo配置.ini"; }

// Writes through the platform layer's own profile function, not by editing text here, so the file
// has the form that this layer writes.
bool Suite::WriteIni(const std::string& path, const std::string& section, const std::string& key,
                     const std::string& value) {
  return platform::WritePrivateProfileString(section, key, value, path);
}

// Flattens the file into "section/key" names: "LicenceNotShow=1" below "[DataInfo]" becomes
// "DataInfo/LicenceNotShow" with the value "1". The first "=" splits a line, so values may contain
// more of them. Spaces are kept, lines without "=" are skipped, and of a repeated key the first
// one counts.
std::map<std::string, std::string> Suite::IniKeys(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::ifstream in(path, std::ios::binary);
  std::string section;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[") && line.ends_with("]")) {
      section = line.substr(1, line.size() - 2);
    } else if (const std::size_t eq = line.find('='); eq != std::string::npos) {
      keys.emplace(section + "/" + line.substr(0, eq), line.substr(eq + 1));
    }
  }
  return keys;
}

// nullopt means that the key is not there, which is different from a key with an empty value.
std::optional<std::string> Suite::ReadIni(const std::string& path, const std::string& section,
                                          const std::string& key) {
  const std::map<std::string, std::string> keys = IniKeys(path);
  const auto it = keys.find(section + "/" + key);
  if (it == keys.end()) return std::nullopt;
  return it->second;
}

// Every program of a journey starts here, with a log, home and environment of its own and in its
// own process group. The result is the pid, or -1 when the Suite is not usable, the user's home
// cannot be made or the start fails.
int Suite::Spawn(const std::string& path, const std::string& name,
                 const std::vector<std::string>& args, bool anotherUser, int mask,
                 unsigned groupMember) {
  if (!ok_) return -1;
  // The number of children so far keeps the logs apart when one program is started twice.
  const std::string log = root_ + "logs/" + name + "." + std::to_string(children_.size()) + ".log";
  // Another user has a home of its own, which it may write.
  const std::string home = groupMember != 0 ? MemberHome(groupMember)
                           : anotherUser    ? OtherHome()
                                            : Home();
  if (home.empty()) return -1;
  const std::string runtime = anotherUser || groupMember != 0 ? home + "run" : root_ + "run";
  // Points the program at the private display and at folders below the root. The entries with
  // empty values are removed from the environment, so nothing leads it to the desktop session the
  // test itself may run in.
  std::vector<std::pair<std::string, std::string>> set = {{"DISPLAY", desktop_.display()},
                                                          {"HOME", home},
                                                          {"XDG_DATA_HOME", home + "data"},
                                                          {"XDG_CONFIG_HOME", home + "config"},
                                                          {"XDG_CACHE_HOME", home + "cache"},
                                                          {"XDG_RUNTIME_DIR", runtime},
                                                          {"QT_QPA_PLATFORM", "xcb"},
                                                          {"WAYLAND_DISPLAY", ""},
                                                          {"XAUTHORITY", ""},
                                                          {"SESSION_MANAGER", ""}};
  // A variable the test set replaces the default one (an empty value removes it).
  for (const auto& [name, value] : environment_)
    std::erase_if(set, [&name](const auto& kv) { return kv.first == name; });
  set.insert(set.end(), environment_.begin(), environment_.end());
  const std::vector<std::string> env = MakeEnvironment(set);
  const pid_t pid = journey::Spawn(path, args, env, log, true, -1, home,
                                   {anotherUser, mask, static_cast<uid_t>(groupMember)});
  if (pid <= 0) return -1;
  children_[pid] = Child{name, log};
  return pid;
}

// Affects programs started from now on, not those already running. The old entry goes first, so
// each name has one value.
void Suite::SetEnvironment(const std::string& name, const std::string& value) {
  std::erase_if(environment_, [&name](const auto& kv) { return kv.first == name; });
  environment_.emplace_back(name, value);
}

// Brings back the Suite's default for the name, whereas setting an empty value takes the variable
// away from the program.
void Suite::ResetEnvironment(const std::string& name) {
  std::erase_if(environment_, [&name](const auto& kv) { return kv.first == name; });
}

int Suite::Start(const std::string& program, const std::vector<std::string>& args) {
  return Spawn(ProgramFolder() + program, program, args);
}

int Suite::StartWithUmask(const std::string& program, int mask) {
  return Spawn(ProgramFolder() + program, program, {}, false, mask);
}

int Suite::StartAsAnotherUser(const std::string& program, const std::vector<std::string>& args) {
  return Spawn(ProgramFolder() + program, program, args, true);
}

int Suite::StartAsGroupMember(const std::string& program, unsigned uid, int mask) {
  return Spawn(ProgramFolder() + program, program, {}, false, mask, uid);
}

int Suite::StartAsGroupMember(const std::string& program, unsigned uid,
                              const std::vector<std::string>& args, int mask) {
  return Spawn(ProgramFolder() + program, program, args, false, mask, uid);
}

// Made on first use and then returned as it is, so a member finds its settings again at the next
// start. Only root can hand folders to another uid; elsewhere the empty result makes Spawn return
// -1.
std::string Suite::MemberHome(unsigned uid) {
  const std::string home = root_ + "member" + std::to_string(uid) + "/";
  if (fs::is_directory(home)) return home;
  // The temporary root was made for its owner alone. Mode 0711 lets the member pass through to its
  // home without listing what else is there.
  if (geteuid() != 0 || chmod(root_.c_str(), 0711) != 0) return "";
  std::error_code ec;
  // The empty name comes first: it is the home itself, which gets the same owner and mode as the
  // folders in it.
  for (const char* sub : {"", "data", "config", "cache", "run"}) {
    const std::string folder = home + sub;
    fs::create_directories(folder, ec);
    if (chown(folder.c_str(), uid, kSharedGroup) != 0 || chmod(folder.c_str(), 0700) != 0)
      return "";
  }
  return home;
}

std::string Suite::OtherHome() {
  const std::string home = root_ + "other/";
  if (fs::is_directory(home)) return home;
  const std::optional<uid_t> uid = AnotherUserUid();
  if (!uid) return "";
  // The other user passes through the suite's folder to its home and the program folder.
  if (chmod(root_.c_str(), 0711) != 0) return "";
  std::error_code ec;
  for (const char* sub : {"", "data", "config", "cache", "run"}) {
    const std::string folder = home + sub;
    fs::create_directories(folder, ec);
    // Root hands them over; in a user namespace they can only be opened to everyone.
    const bool given = geteuid() == 0 && chown(folder.c_str(), *uid, static_cast<gid_t>(-1)) == 0;
    if (chmod(folder.c_str(), given ? 0700 : 0777) != 0) return "";
  }
  return home;
}

// Starts a program and waits for its end. The result is its exit code, or -1 when it could not
// start or did not finish in time; in the latter case its whole group is ended.
int Suite::Run(const std::string& path, const std::vector<std::string>& args,
               milliseconds timeout) {
  const int pid = Spawn(path, fs::path(path).filename().string(), args);
  if (pid <= 0) return -1;
  const int code = WaitExit(pid, timeout);
  if (code == -1) EndProcess(pid, true, milliseconds(500));
  return code;
}

void Suite::Reap(int pid, bool block) const {
  auto it = children_.find(pid);
  // A pid is collected only once. After that the system may give the number to another process, so
  // the stored result is used from then on.
  if (it == children_.end() || it->second.done) return;
  int status = 0;
  if (waitpid(pid, &status, block ? 0 : WNOHANG) != pid) return;
  it->second.done = true;
  // An end by signal is reported as shells do it, 128 plus the signal's number: SIGSEGV, 11, gives
  // 139.
  it->second.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Collects the child if it has ended, since an ended child stays in the process table until then.
// Pids that this Suite did not start count as not running.
bool Suite::Running(int pid) const {
  Reap(pid, false);
  auto it = children_.find(pid);
  return it != children_.end() && !it->second.done;
}

// -1 stands for an unknown pid as well as for a program still running after the timeout. Such a
// program is left running, and the caller decides what becomes of it.
int Suite::WaitExit(int pid, milliseconds timeout) {
  auto it = children_.find(pid);
  if (it == children_.end()) return -1;
  desktop_.WaitUntil([&] { return !Running(pid); }, timeout);
  return it->second.done ? it->second.exitCode : -1;
}

// What the program has printed so far; it need not have ended.
std::string Suite::Log(int pid) const {
  auto it = children_.find(pid);
  return it == children_.end() ? "" : ReadFile(it->second.log);
}

std::string Suite::Logs() const {
  std::string out;
  for (const auto& [pid, child] : children_) {
    out += "---- " + child.program + " (pid " + std::to_string(pid) + ")";
    if (child.done) out += ", exit code " + std::to_string(child.exitCode);
    out += "\n" + ReadFile(child.log);
  }
  return out;
}

void Suite::StopAll() {
  for (auto& [pid, child] : children_) {
    // The whole group: the programs it started (the 3D workstation) go with it.
    const int status = EndProcess(pid, true, milliseconds(3000));
    if (!child.done) {
      child.done = true;
      child.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
      kill(-pid, SIGKILL);
    }
  }
}

// ---- JourneyTest ------------------------------------------------------------------------------

void JourneyTest::SetUp() {
  desktop_ = std::make_unique<Desktop>(width_, height_);
  // A machine without the tools skips the journey, while a desktop that is installed but does not
  // start makes it fail.
  if (desktop_->Missing()) GTEST_SKIP() << "no desktop for journeys: " << desktop_->Problem();
  if (!desktop_->ok()) {
    // A loaded machine may start a desktop slowly: once more, and then the journey fails, as it
    // cannot check anything without one.
    const std::string first = desktop_->Problem();
    // Ends the first server before the second starts. Assigning the new Desktop alone would build
    // it while the old one still ran.
    desktop_.reset();
    desktop_ = std::make_unique<Desktop>(width_, height_);
    ASSERT_TRUE(desktop_->ok()) << "the desktop did not start, twice.\nFirst: " << first
                                << "\nThen: " << desktop_->Problem();
  }
  suite_ = std::make_unique<Suite>(*desktop_);
  ASSERT_TRUE(suite_->ok()) << "no program folder to copy at " << BuildFolder() << "/bin";
}

void JourneyTest::TearDown() {
  // The evidence is taken while the programs still show their windows and their logs still exist;
  // the resets below remove both.
  if (desktop_ && desktop_->ok() && HasFailure()) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("FAILED-") + info->test_suite_name() + "-" + info->name();
    // Names of parameterized tests contain slashes, which would be read as folders in the file
    // name.
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = desktop_->SaveScreenshot(name);
    std::printf("journey screenshot: %s\n", path.empty() ? "(could not be saved)" : path.c_str());
    if (suite_) std::printf("%s\n", suite_->Logs().c_str());
    std::fflush(stdout);
  }
  suite_.reset();
  desktop_.reset();
}

bool ProcessEnded(int pid) {
  // Signal 0 sends nothing and only asks about the process.
  if (pid <= 0 || kill(pid, 0) != 0) return true;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // "pid (name) S ...": the state follows the name's closing parenthesis.
  const size_t close = stat.rfind(')');
  // An ended process that its parent has not collected yet, state Z, counts as ended. So does one
  // whose file vanished in between, which reads as empty.
  return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// Finds processes by the file they execute, not by name, so a program of this Suite's copy is not
// confused with one of the same name from another folder. Processes whose link may not be read are
// left out.
std::set<int> RunningProcessesOf(const std::string& program) {
  std::set<int> pids;
  std::error_code ec;
  // The links under /proc show resolved paths, so the wanted path is resolved in the same way
  // before comparing.
  const std::string wanted = std::filesystem::weakly_canonical(program, ec).string();
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      const int pid = std::atoi(entry->d_name);
      // Entries that are not processes, such as "meminfo", turn into 0 here.
      if (pid <= 0) continue;
      char target[4096];
      const std::string exe = "/proc/" + std::string(entry->d_name) + "/exe";
      // readlink adds no terminator, so the text is built from the length it returns.
      const ssize_t n = ::readlink(exe.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == wanted && !ProcessEnded(pid))
        pids.insert(pid);
    }
    ::closedir(proc);
  }
  return pids;
}

// ---- image checks -------------------------------------------------------------------------

::testing::AssertionResult InsideWorkArea(const Desktop::Window& w, const Desktop::Rect& area) {
  // Right and bottom are the first positions past the window, so a window that ends exactly at the
  // edge of the area is inside.
  if (w.OuterLeft() >= area.x && w.OuterTop() >= area.y && w.OuterRight() <= area.x + area.width &&
      w.OuterBottom() <= area.y + area.height)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << w.title << "\" spans (" << w.OuterLeft() << ", " << w.OuterTop() << ") - ("
         << w.OuterRight() << ", " << w.OuterBottom() << ") with its frame, the work area ("
         << area.x << ", " << area.y << ") - (" << area.x + area.width << ", "
         << area.y + area.height << ")";
}

::testing::AssertionResult RequestedInsideWorkArea(const Desktop::Window& w,
                                                   const Desktop::Rect& area) {
  // A program that asked for no position leaves the choice to the window manager and has nothing
  // to answer for.
  if (!w.positionRequested) return ::testing::AssertionSuccess();
  // The request is taken as the frame's corner, so both frame sides add to the width: x = 10,
  // sides of 1 and a width of 800 end at 812.
  const int right = w.requestedX + w.frameLeft + w.width + w.frameRight;
  const int bottom = w.requestedY + w.frameTop + w.height + w.frameBottom;
  if (w.requestedX >= area.x && w.requestedY >= area.y && right <= area.x + area.width &&
      bottom <= area.y + area.height)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << w.title << "\" asked for (" << w.requestedX << ", " << w.requestedY << ") - ("
         << right << ", " << bottom << ") with its frame, the work area (" << area.x << ", "
         << area.y << ") - (" << area.x + area.width << ", " << area.y + area.height << ")";
}

::testing::AssertionResult Rendered(const QImage& view, const std::string& what) {
  const int colours = CountColours(view, 64);
  const double share = NonBackgroundShare(view);
  // Both limits have to be met: a small colourful icon has the colours but not the area, and a
  // large flat box has the area but not the colours.
  if (colours >= 16 && share >= 0.03) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " looks blank: " << colours << " colours, "
                                       << share * 100.0 << "% off its background";
}

int CountColours(const QImage& image, int cap) {
  std::unordered_map<std::uint32_t, int> seen;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      // Drops the low three bits of each channel so that slight shades count as one: 0x101010 and
      // 0x171717 are the same colour here, 0x181818 is another.
      seen[row[x] & 0xF8F8F8u] = 1;
      // Stops at `cap`, so a colourful picture is not read to its end; the result then means at
      // least that many.
      if (int(seen.size()) >= cap) return cap;
    }
  }
  return int(seen.size());
}

// Takes the most frequent colour as the background and measures how much of the picture differs
// from it. A picture that is half one colour and half a clearly different one gives 0.5.
double NonBackgroundShare(const QImage& image, int tolerance) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const long total = long(rgb.width()) * rgb.height();
  // An empty picture also has no most frequent colour, so it must not reach the search below.
  if (total == 0) return 0.0;
  std::unordered_map<std::uint32_t, long> counts;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) ++counts[row[x] & 0xFFFFFFu];
  }
  const QRgb background =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  long differ = 0;
  for (const auto& [colour, n] : counts) {
    const int dr = std::abs(qRed(colour) - qRed(background));
    const int dg = std::abs(qGreen(colour) - qGreen(background));
    const int db = std::abs(qBlue(colour) - qBlue(background));
    if (std::max({dr, dg, db}) > tolerance) differ += n;
  }
  return double(differ) / double(total);
}

// A pixel counts once if any one channel moved by more than `tolerance`: with 10, a step from 100
// to 110 is ignored and one to 111 counts. Pictures of different sizes count as changed in every
// pixel of `a`.
int ChangedPixels(const QImage& a, const QImage& b, int tolerance) {
  if (a.size() != b.size()) return a.width() * a.height();
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  int changed = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c) {
      const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
      changed += std::abs(qRed(p) - qRed(q)) > tolerance ||
                 std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                 std::abs(qBlue(p) - qBlue(q)) > tolerance;
    }
  return changed;
}

double ChangedShare(const QImage& a, const QImage& b, int tolerance) {
  // Pictures that cannot be compared count as fully changed, and a null picture would otherwise
  // divide by zero.
  if (a.size() != b.size() || a.isNull()) return 1.0;
  return double(ChangedPixels(a, b, tolerance)) / double(a.width() * a.height());
}

// Judges the sum over the three channels, unlike ChangedPixels, which looks at each by itself.
// Differences of 8, 8 and 8 add up to 24 and are ignored; 9, 8 and 8 count.
int DifferingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      n += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
               std::abs(qBlue(p) - qBlue(q)) >
           24;
    }
  return n;
}

}  // namespace vx::test::journey

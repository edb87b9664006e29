#include "tests/support/ping_probe.h"

#include <poll.h>

#include <algorithm>

// X11 last: its macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vx::test::journey {

namespace {

using Clock = std::chrono::steady_clock;

Display* Dpy(void* x) { return static_cast<Display*>(x); }

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

constexpr int kPauseMs = 100;  // between an answer and the next ping
constexpr int kTickMs = 20;    // how often the thread looks at its stop flag

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// The window manager's ping of `window` with `stamp`, which a program that takes its input
// answers at once.
XEvent Ping(Display* d, ::Window window, long stamp) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "_NET_WM_PING", False));
  e.xclient.data.l[1] = stamp;
  e.xclient.data.l[2] = static_cast<long>(window);
  return e;
}

// The sanitizers slow the programs several times over: the wait stretches with them.
constexpr int kTimeoutScale = VX_TEST_TIMEOUT_SCALE;

}  // namespace

bool AnswersPing(const std::string& display, unsigned long window,
                 std::chrono::milliseconds timeout) {
  XSetErrorHandler(IgnoreErrors);
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return false;
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  // The answer goes to the root window, to those who watch it or its children.
  XSelectInput(d, DefaultRootWindow(d), StructureNotifyMask | SubstructureNotifyMask);
  const long stamp = static_cast<long>(NowMs() & 0x7FFFFFFF);
  XEvent e = Ping(d, window, stamp);
  XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
  const long long until = NowMs() + timeout.count() * kTimeoutScale;
  pollfd fd{ConnectionNumber(d), POLLIN, 0};
  bool answered = false;
  while (!answered && NowMs() < until) {
    while (!answered && XPending(d) > 0) {
      XEvent got{};
      XNextEvent(d, &got);
      answered = got.type == ClientMessage && got.xclient.message_type == protocols &&
                 got.xclient.data.l[0] == static_cast<long>(ping) && got.xclient.data.l[1] == stamp;
    }
    if (!answered) ::poll(&fd, 1, kTickMs);
  }
  XCloseDisplay(d);
  return answered;
}

PingProbe::PingProbe(const std::string& display, unsigned long window) : window_(window) {
  XSetErrorHandler(IgnoreErrors);
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  x_ = d;
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  Atom* list = nullptr;
  int count = 0;
  if (XGetWMProtocols(d, window, &list, &count) != 0) {
    ok_ = std::find(list, list + count, ping) != list + count;
    XFree(list);
  }
  // The answers go to the root window, to those who watch it or its children.
  XSelectInput(d, DefaultRootWindow(d), StructureNotifyMask | SubstructureNotifyMask);
  XFlush(d);
  if (ok_) thread_ = std::thread([this] { Run(); });
}

PingProbe::~PingProbe() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (x_ != nullptr) XCloseDisplay(Dpy(x_));
}

std::chrono::milliseconds PingProbe::Longest() const {
  long long longest = longestMs_.load();
  const long long since = pendingSinceMs_.load();
  if (since >= 0) longest = std::max(longest, NowMs() - since);
  return std::chrono::milliseconds(longest);
}

std::chrono::milliseconds PingProbe::Waited() const {
  long long waited = waitedMs_.load();
  const long long since = pendingSinceMs_.load();
  if (since >= 0) waited += NowMs() - since;
  return std::chrono::milliseconds(waited);
}

void PingProbe::Run() {
  Display* d = Dpy(x_);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  pollfd fd{ConnectionNumber(d), POLLIN, 0};
  long stamp = 1;
  while (!stop_) {
    XEvent e = Ping(d, window_, stamp);
    const long long sent = NowMs();
    pendingSinceMs_ = sent;
    XSendEvent(d, window_, False, NoEventMask, &e);
    XFlush(d);
    bool answered = false;
    while (!answered && !stop_) {
      while (!answered && XPending(d) > 0) {
        XEvent got{};
        XNextEvent(d, &got);
        answered = got.type == ClientMessage && got.xclient.message_type == protocols &&
                   got.xclient.data.l[0] == static_cast<long>(ping) &&
                   got.xclient.data.l[1] == stamp;
      }
      if (!answered) ::poll(&fd, 1, kTickMs);
    }
    if (!answered) break;
    const long long waited = NowMs() - sent;
    pendingSinceMs_ = -1;
    longestMs_ = std::max(longestMs_.load(), waited);
    waitedMs_ += waited;
    ++answered_;
    ++stamp;
    // A pause before the next ping, as a window manager leaves; the stop flag is looked at.
    const long long next = NowMs() + kPauseMs;
    while (!stop_ && NowMs() < next) {
      if (XPending(d) > 0) {
        XEvent drop{};
        XNextEvent(d, &drop);
        continue;
      }
      ::poll(&fd, 1, kTickMs);
    }
  }
  // A ping left unanswered when the probe stops keeps counting in Longest: it is not cleared.
}

}  // namespace vx::test::journey

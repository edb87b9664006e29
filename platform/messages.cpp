#include "platform/messages.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"

#if defined(__SANITIZE_THREAD__)
#define VX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VX_TSAN 1
#endif
#endif
#ifdef VX_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

namespace {

// Qt's event queue hands an event from the posting thread to the target's thread under a lock
// that ThreadSanitizer cannot see (Qt is not instrumented); these tell it about the hand-over.
void HandOver([[maybe_unused]] void* event) {
#ifdef VX_TSAN
  __tsan_release(event);
#endif
}
void TakeOver([[maybe_unused]] void* event) {
#ifdef VX_TSAN
  __tsan_acquire(event);
#endif
}

QEvent::Type MessageEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// A queued message. Whoever waits for its result is answered exactly once: by the handler, or
// with 0 when the event is dropped undelivered (its target was destroyed first), so a blocked
// sender never hangs on a target that is gone.
class MessageEvent : public QEvent {
 public:
  MessageEvent(uint32_t m, uintptr_t w, intptr_t l)
      : QEvent(MessageEventType()), msg(m), wParam(w), lParam(l) {}
  ~MessageEvent() override {
    TakeOver(this);
    Complete(0);
  }

  void Complete(intptr_t result) {
    if (!done) return;
    auto callback = std::move(done);
    done = nullptr;
    callback(result);
  }

  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
  bool copyData = false;
  uint64_t tag = 0;
  std::string payload;
  std::function<void(intptr_t)> done;
};

}  // namespace

namespace detail {

class TargetReceiver : public QObject {
 public:
  explicit TargetReceiver(MessageTarget* owner) : owner_(owner) {}

  bool event(QEvent* e) override {
    TakeOver(e);  // before the first read of the event, its type
    if (e->type() != MessageEventType()) return QObject::event(e);
    auto* m = static_cast<MessageEvent*>(e);
    intptr_t lParam = m->lParam;
    CopyDataStruct record;
    if (m->copyData) {
      record.dwData = static_cast<uintptr_t>(m->tag);
      record.cbData = static_cast<uint32_t>(m->payload.size());
      record.lpData = m->payload.data();
      lParam = reinterpret_cast<intptr_t>(&record);
    }
    m->Complete(owner_->OnMessage(m->msg, m->wParam, lParam));
    return true;
  }

 private:
  MessageTarget* owner_;
};

}  // namespace detail

MessageTarget::MessageTarget() : receiver_(std::make_unique<detail::TargetReceiver>(this)) {}

MessageTarget::~MessageTarget() = default;

intptr_t SendMessage(MessageTarget* target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!target) return 0;
  detail::TargetReceiver* receiver = target->Receiver();
  if (receiver->thread() == QThread::currentThread()) return target->OnMessage(msg, wParam, lParam);

  struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    intptr_t result = 0;
  };
  auto waiter = std::make_shared<Waiter>();
  auto* event = new MessageEvent(msg, wParam, lParam);
  event->done = [waiter](intptr_t result) {
    std::lock_guard lock(waiter->mu);
    waiter->result = result;
    waiter->done = true;
    waiter->cv.notify_all();
  };
  HandOver(event);
  QCoreApplication::postEvent(receiver, event);
  std::unique_lock lock(waiter->mu);
  waiter->cv.wait(lock, [&] { return waiter->done; });
  return waiter->result;
}

bool PostMessage(MessageTarget* target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!target) return false;
  auto* event = new MessageEvent(msg, wParam, lParam);
  HandOver(event);
  QCoreApplication::postEvent(target->Receiver(), event);
  return true;
}

void PumpMessages() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// ---------------------------------------------------------------------------------------------
// Between programs

namespace {

using Clock = std::chrono::steady_clock;

// A same-user peer is trusted, but a runaway one must not exhaust our descriptors or memory.
constexpr std::size_t kMaxConnections = 256;
constexpr std::size_t kMaxPendingOutput = 1u << 20;
// Peers that connect and then say nothing would otherwise hold their slot for ever.
constexpr auto kIdleTimeout =
    std::chrono::duration_cast<Clock::duration>(PublishedWindow::kDefaultIdleTimeout);
constexpr auto kMinIdleTimeout =
    std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(100));

bool ValidTitle(const std::string& title) {
  return !title.empty() && title != "." && title != ".." && title.find('/') == std::string::npos &&
         title.find('\0') == std::string::npos;
}

bool SocketAddress(const std::string& title, sockaddr_un* addr, std::string* path) {
  if (!ValidTitle(title)) return false;
  std::string folder = RuntimeFolder();
  if (folder.empty()) return false;
  *path = folder + title;
  if (path->size() >= sizeof(addr->sun_path)) return false;
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path->data(), path->size());
  return true;
}

// For a server this is who accepted us; for a client, who connected.
bool PeerIsOurUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof(cred) &&
         cred.uid == geteuid();
}

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Whether something still listens on the socket file; a refused connection means the process
// that made it is gone.
bool SomeoneListens(const sockaddr_un& addr) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return true;
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  int err = errno;
  close(fd);
  if (rc == 0) return true;
  return err != ECONNREFUSED && err != ENOENT;
}

// The I/O thread and the replies queued behind messages share this; it outlives the window
// while such messages wait.
struct Hub {
  Hub() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Hub() {
    if (wakeFd >= 0) close(wakeFd);
  }
  void Wake() const {
    uint64_t one = 1;
    ssize_t n = write(wakeFd, &one, sizeof(one));
    (void)n;  // a full counter already wakes the thread
  }

  const int wakeFd;
  std::mutex mu;
  bool stop = false;
};

struct ServerConnection {
  ServerConnection(int f, std::shared_ptr<Hub> h)
      : fd(f), hub(std::move(h)), lastActive(Clock::now()) {}

  int fd;  // owned and closed by the I/O thread
  std::shared_ptr<Hub> hub;
  // Guarded by hub->mu.
  std::string out;
  bool closed = false;
  int unanswered = 0;  // sends whose handler has not answered yet
  // I/O thread only.
  std::string in;
  Clock::time_point lastActive;  // last byte received or sent
};

void QueueFrame(const std::shared_ptr<ServerConnection>& conn, const wire::Frame& frame,
                bool answersSend = false) {
  std::string bytes = wire::Encode(frame);
  {
    std::lock_guard lock(conn->hub->mu);
    if (answersSend) --conn->unanswered;
    if (conn->closed) return;
    conn->out += bytes;
  }
  conn->hub->Wake();
}

}  // namespace

struct PublishedWindow::Impl {
  ~Impl() {
    if (io.joinable()) {
      {
        std::lock_guard lock(hub->mu);
        hub->stop = true;
      }
      hub->Wake();
      io.join();
    }
    if (listenFd >= 0) {
      // Someone may have cleared a stale-looking file and published anew: leave theirs alone.
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino)
        unlink(path.c_str());
      close(listenFd);
    }
  }

  bool Listen(const std::string& title);
  void Run();
  void Accept(std::vector<std::shared_ptr<ServerConnection>>& conns);
  void Reap(std::vector<std::shared_ptr<ServerConnection>>& conns);
  void Drop(const std::shared_ptr<ServerConnection>& conn);
  bool Read(const std::shared_ptr<ServerConnection>& conn);
  bool Flush(const std::shared_ptr<ServerConnection>& conn);
  bool Handle(const std::shared_ptr<ServerConnection>& conn, wire::Frame&& frame);
  // Closes the connections that have been silent for idleTimeout with nothing owed to them, and
  // returns how long poll may wait before the next one falls due (-1: no limit).
  int CloseIdle(std::vector<std::shared_ptr<ServerConnection>>& conns);

  MessageTarget* target = nullptr;
  Clock::duration idleTimeout = kIdleTimeout;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  int listenFd = -1;
  std::shared_ptr<Hub> hub;
  std::thread io;
};

bool PublishedWindow::Impl::Listen(const std::string& title) {
  sockaddr_un addr;
  if (!SocketAddress(title, &addr, &path)) return false;

  // Two programs clearing the same stale file must not remove each other's fresh socket: the
  // check, removal and bind happen under a lock on the folder.
  std::string folder = path.substr(0, path.rfind('/') + 1);
  int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  while (flock(dirFd, LOCK_EX) != 0 && errno == EINTR) {
  }

  bool ok = false;
  struct stat st;
  bool free = lstat(path.c_str(), &st) != 0;
  if (!free && S_ISSOCK(st.st_mode) && !SomeoneListens(addr)) free = unlink(path.c_str()) == 0;
  if (free) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
      if (lstat(path.c_str(), &st) == 0 && listen(fd, SOMAXCONN) == 0) {
        dev = st.st_dev;
        ino = st.st_ino;
        listenFd = fd;
        ok = true;
      } else {
        unlink(path.c_str());
      }
    }
    if (!ok && fd >= 0) close(fd);
  }
  close(dirFd);
  return ok;
}

void PublishedWindow::Impl::Run() {
  std::vector<std::shared_ptr<ServerConnection>> conns;
  std::vector<pollfd> fds;
  for (;;) {
    const int wait = CloseIdle(conns);
    fds.clear();
    fds.push_back({hub->wakeFd, POLLIN, 0});
    fds.push_back({listenFd, POLLIN, 0});
    {
      std::lock_guard lock(hub->mu);
      for (const auto& c : conns)
        fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
    }
    if (poll(fds.data(), fds.size(), wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      uint64_t count;
      ssize_t n = read(hub->wakeFd, &count, sizeof(count));
      (void)n;
      std::lock_guard lock(hub->mu);
      if (hub->stop) break;
    }

    std::vector<std::shared_ptr<ServerConnection>> kept;
    for (std::size_t i = 0; i < conns.size(); ++i) {
      const auto& c = conns[i];
      short events = fds[i + 2].revents;
      bool alive = true;
      if (events & (POLLIN | POLLHUP | POLLERR)) alive = Read(c);
      if (alive && (events & POLLOUT)) alive = Flush(c);
      if (alive) {
        // A peer that sends but never reads its answers is dropped rather than buffered for.
        std::lock_guard lock(hub->mu);
        alive = c->out.size() <= kMaxPendingOutput;
      }
      if (alive)
        kept.push_back(c);
      else
        Drop(c);
    }
    conns.swap(kept);
    if (fds[1].revents & POLLIN) Accept(conns);
  }

  for (const auto& c : conns) Drop(c);
}

void PublishedWindow::Impl::Accept(std::vector<std::shared_ptr<ServerConnection>>& conns) {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Only our own user may reach our handlers, whatever the folder's mode says.
    if (!PeerIsOurUser(fd)) {
      close(fd);
      continue;
    }
    // Peers that connected and left since the last poll still count until their hang-up is
    // read; a busy moment must not turn a newcomer away because of them.
    if (conns.size() >= kMaxConnections) Reap(conns);
    if (conns.size() >= kMaxConnections) {
      close(fd);
      continue;
    }
    conns.push_back(std::make_shared<ServerConnection>(fd, hub));
  }
}

void PublishedWindow::Impl::Reap(std::vector<std::shared_ptr<ServerConnection>>& conns) {
  std::vector<pollfd> fds;
  fds.reserve(conns.size());
  for (const auto& c : conns) fds.push_back({c->fd, POLLIN, 0});
  if (poll(fds.data(), fds.size(), 0) <= 0) return;
  std::vector<std::shared_ptr<ServerConnection>> kept;
  for (std::size_t i = 0; i < conns.size(); ++i) {
    // Whatever a departed peer sent before leaving is still handled.
    if (!fds[i].revents || Read(conns[i]))
      kept.push_back(conns[i]);
    else
      Drop(conns[i]);
  }
  conns.swap(kept);
}

int PublishedWindow::Impl::CloseIdle(std::vector<std::shared_ptr<ServerConnection>>& conns) {
  const auto now = Clock::now();
  auto next = Clock::time_point::max();
  std::vector<std::shared_ptr<ServerConnection>> kept;
  for (const auto& c : conns) {
    bool owed;
    {
      std::lock_guard lock(hub->mu);
      owed = !c->out.empty() || c->unanswered > 0;
    }
    const auto due = c->lastActive + idleTimeout;
    if (!owed && due <= now) {
      Drop(c);
      continue;
    }
    if (!owed) next = std::min(next, due);
    kept.push_back(c);
  }
  conns.swap(kept);
  if (next == Clock::time_point::max()) return -1;
  // Round up so the wake-up never comes a moment early and spins.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

void PublishedWindow::Impl::Drop(const std::shared_ptr<ServerConnection>& conn) {
  std::lock_guard lock(hub->mu);
  conn->closed = true;
  conn->out.clear();
  close(conn->fd);
}

// False when the connection is to be closed.
bool PublishedWindow::Impl::Read(const std::shared_ptr<ServerConnection>& conn) {
  // Read in bounded gulps so one busy peer cannot starve the others.
  bool eof = false;
  char buffer[64 * 1024];
  for (int round = 0; round < 16; ++round) {
    ssize_t n = recv(conn->fd, buffer, sizeof(buffer), 0);
    if (n > 0) {
      conn->in.append(buffer, static_cast<std::size_t>(n));
      conn->lastActive = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    eof = true;
    break;
  }

  std::size_t offset = 0;
  bool good = true;
  for (;;) {
    wire::Frame frame;
    std::size_t used = 0;
    auto result = wire::Decode(std::string_view(conn->in).substr(offset), &frame, &used);
    if (result == wire::DecodeResult::NeedMore) break;
    if (result == wire::DecodeResult::Malformed || !Handle(conn, std::move(frame))) {
      good = false;
      break;
    }
    offset += used;
  }
  conn->in.erase(0, offset);
  return good && !eof;
}

bool PublishedWindow::Impl::Flush(const std::shared_ptr<ServerConnection>& conn) {
  std::lock_guard lock(hub->mu);
  while (!conn->out.empty()) {
    ssize_t n = send(conn->fd, conn->out.data(), conn->out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      conn->out.erase(0, static_cast<std::size_t>(n));
      conn->lastActive = Clock::now();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      return false;
    }
  }
  return true;
}

bool PublishedWindow::Impl::Handle(const std::shared_ptr<ServerConnection>& conn,
                                   wire::Frame&& frame) {
  if (frame.kind != wire::Kind::Post && frame.kind != wire::Kind::Send) return false;
  auto* event = new MessageEvent(frame.msg, static_cast<uintptr_t>(frame.wParam),
                                 static_cast<intptr_t>(frame.lParam));
  // A number from another program can never be a pointer for us; the record travels instead.
  if (frame.msg == WM_COPYDATA) {
    event->copyData = true;
    event->tag = frame.tag;
    event->payload = std::move(frame.payload);
    event->lParam = 0;
  }
  wire::Frame answer;
  answer.msg = frame.msg;
  if (frame.kind == wire::Kind::Send) {
    {
      std::lock_guard lock(hub->mu);
      ++conn->unanswered;
    }
    event->done = [conn, answer](intptr_t result) mutable {
      answer.kind = wire::Kind::Reply;
      answer.lParam = result;
      QueueFrame(conn, answer, true);
    };
  }
  // Sends queue behind earlier posts, so the target sees both in the order the peer made them.
  HandOver(event);
  QCoreApplication::postEvent(target->Receiver(), event);
  if (frame.kind == wire::Kind::Post) {
    answer.kind = wire::Kind::Accepted;
    QueueFrame(conn, answer);
  }
  return true;
}

PublishedWindow::PublishedWindow(std::string title, MessageTarget* target,
                                 std::chrono::milliseconds idleTimeout)
    : title_(std::move(title)), impl_(std::make_unique<Impl>()) {
  if (!target) return;
  impl_->target = target;
  impl_->idleTimeout = std::max<Clock::duration>(idleTimeout, kMinIdleTimeout);
  impl_->hub = std::make_shared<Hub>();
  if (impl_->hub->wakeFd < 0 || !impl_->Listen(title_)) return;
  impl_->io = std::thread([impl = impl_.get()] { impl->Run(); });
}

PublishedWindow::~PublishedWindow() = default;

bool PublishedWindow::Ok() const { return impl_->io.joinable(); }

// ---------------------------------------------------------------------------------------------

// Connects to the window published under the title; -1 when nobody of our user listens there.
int ConnectToWindow(const std::string& title) {
  sockaddr_un addr;
  std::string path;
  if (!SocketAddress(title, &addr, &path)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A peer too busy to accept (full backlog) must not hold us for long.
  timeval limit{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  // Another user's socket must never pass for the window, even in a folder we do not control.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
      !PeerIsOurUser(fd) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct RemoteWindow::Connection {
  Connection(std::string t, int f) : title(std::move(t)), fd(f), lastUsed(Clock::now()) {}
  ~Connection() {
    if (fd >= 0) close(fd);
  }

  // Sends one request and waits for its answer. One request is outstanding at a time; after a
  // time-out or a broken stream the connection is closed for good, so a late answer can never
  // be taken for the answer to a later request. The one exception: a window closes connections
  // that stay silent, so when a quiet connection turns out closed before any answer byte came,
  // the request (which the window then never read) goes once more over a fresh connection.
  std::optional<wire::Frame> Exchange(const wire::Frame& request, wire::Kind answerKind,
                                      int timeoutMs);
  enum class Outcome { kAnswered, kClosedByPeer, kFailed };
  Outcome Attempt(const std::string& bytes, const wire::Frame& request, wire::Kind answerKind,
                  Clock::time_point deadline, wire::Frame* answer);
  void Break() {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  const std::string title;
  // One request at a time; others wait their turn within their own time-out.
  std::mutex mu;
  std::condition_variable turn;
  bool busy = false;
  int fd;  // -1 once broken
  std::string in;
  Clock::time_point lastUsed;  // guarded by busy
};

std::optional<wire::Frame> RemoteWindow::Connection::Exchange(const wire::Frame& request,
                                                              wire::Kind answerKind,
                                                              int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  {
    std::unique_lock lock(mu);
    if (!turn.wait_until(lock, deadline, [&] { return !busy; })) return std::nullopt;
    busy = true;
  }
  struct Release {
    Connection* c;
    ~Release() {
      {
        std::lock_guard lock(c->mu);
        c->busy = false;
      }
      c->turn.notify_one();
    }
  } release{this};
  if (fd < 0) return std::nullopt;
  std::string bytes = wire::Encode(request);
  if (bytes.empty()) return std::nullopt;

  const bool mayHaveBeenClosed = Clock::now() - lastUsed >= kMinIdleTimeout;
  wire::Frame answer;
  Outcome outcome = Attempt(bytes, request, answerKind, deadline, &answer);
  if (outcome == Outcome::kClosedByPeer && mayHaveBeenClosed) {
    Break();
    in.clear();
    fd = ConnectToWindow(title);
    if (fd >= 0) outcome = Attempt(bytes, request, answerKind, deadline, &answer);
  }
  lastUsed = Clock::now();
  if (outcome == Outcome::kAnswered) return answer;
  Break();
  return std::nullopt;
}

RemoteWindow::Connection::Outcome RemoteWindow::Connection::Attempt(const std::string& bytes,
                                                                    const wire::Frame& request,
                                                                    wire::Kind answerKind,
                                                                    Clock::time_point deadline,
                                                                    wire::Frame* answer) {
  auto closedOrFailed = [](int err) {
    return err == EPIPE || err == ECONNRESET ? Outcome::kClosedByPeer : Outcome::kFailed;
  };
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    pollfd p{fd, POLLOUT, 0};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
        poll(&p, 1, MillisecondsLeft(deadline)) > 0)
      continue;
    return n < 0 && sent == 0 ? closedOrFailed(errno) : Outcome::kFailed;
  }

  for (;;) {
    std::size_t used = 0;
    auto result = wire::Decode(in, answer, &used);
    if (result == wire::DecodeResult::Ok) {
      in.erase(0, used);
      if (answer->kind != answerKind || answer->msg != request.msg) return Outcome::kFailed;
      return Outcome::kAnswered;
    }
    if (result == wire::DecodeResult::Malformed) return Outcome::kFailed;

    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n > 0) {
      in.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return in.empty() ? Outcome::kClosedByPeer : Outcome::kFailed;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return in.empty() ? closedOrFailed(errno) : Outcome::kFailed;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Outcome::kFailed;
  }
}

RemoteWindow::RemoteWindow(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

const std::string& RemoteWindow::Title() const {
  static const std::string none;
  return connection_ ? connection_->title : none;
}

bool RemoteWindow::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam, int timeoutMs) const {
  if (!connection_) return false;
  wire::Frame frame;
  frame.kind = wire::Kind::Post;
  frame.msg = msg;
  frame.wParam = wParam;
  frame.lParam = lParam;
  return connection_->Exchange(frame, wire::Kind::Accepted, timeoutMs).has_value();
}

std::optional<intptr_t> RemoteWindow::Send(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                           int timeoutMs) const {
  if (!connection_) return std::nullopt;
  wire::Frame frame;
  frame.kind = wire::Kind::Send;
  frame.msg = msg;
  frame.wParam = wParam;
  frame.lParam = lParam;
  auto answer = connection_->Exchange(frame, wire::Kind::Reply, timeoutMs);
  if (!answer) return std::nullopt;
  return static_cast<intptr_t>(answer->lParam);
}

std::optional<intptr_t> RemoteWindow::SendCopyData(uintptr_t wParam, uintptr_t tag,
                                                   std::string_view bytes, int timeoutMs) const {
  if (!connection_) return std::nullopt;
  wire::Frame frame;
  frame.kind = wire::Kind::Send;
  frame.msg = WM_COPYDATA;
  frame.wParam = wParam;
  frame.tag = tag;
  frame.payload.assign(bytes);
  auto answer = connection_->Exchange(frame, wire::Kind::Reply, timeoutMs);
  if (!answer) return std::nullopt;
  return static_cast<intptr_t>(answer->lParam);
}

RemoteWindow FindWindowByTitle(const std::string& title) {
  int fd = ConnectToWindow(title);
  if (fd < 0) return {};
  return RemoteWindow(std::make_shared<RemoteWindow::Connection>(title, fd));
}

}  // namespace platform

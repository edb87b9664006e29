/*
 * Tests messages sent and posted within a thread, between threads and between processes, and the
 * byte form of the frames that carry them. A Recorder is the target and keeps what reaches it;
 * queued messages arrive when the thread that owns it pumps, so most waiting goes through
 * PumpUntil. For a second process the binary starts itself again with a role and a title in its
 * environment, and both sides meet at a socket named after the title in a shared runtime folder.
 * Raw sockets and hand-made frames cover misbehaving peers, strangers and damaged bytes.
 */
#include "platform/messages.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "shared/messages_exchanged.h"
#include "tests/support/another_user.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using platform::FindWindowByTitle;
using platform::MessageTarget;
using platform::PublishedWindow;
using platform::RemoteWindow;
using platform::WM_CLOSE;
using platform::WM_COPYDATA;
using platform::WM_USER;
using Clock = std::chrono::steady_clock;

// SpawnRole sets both variables for a child. The mere presence of the role also tells
// RuntimeFolderEnvironment that it runs in a child and must not make a folder of its own.
constexpr const char* kRoleVar = "VX_MESSAGES_TEST_ROLE";
constexpr const char* kTitleVar = "VX_MESSAGES_TEST_TITLE";

// Qt keeps references to argc and argv for the life of the application object, so they are static
// like the object itself. It is made on the first call, and tests call this before using messages
// so that their thread is the one Qt serves.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "platform_messages_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// All processes of one run share a private runtime folder that the first one makes and removes.
class RuntimeFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv(kRoleVar)) return;  // a child: the parent's folder is already in place
    folder_ = std::make_unique<vx::test::TempDir>("vxmessagestest.");
    ASSERT_TRUE(folder_->Ok());
    // Changes this process's own environment, which SpawnRole copies, so children look for sockets
    // in the same folder.
    setenv("XDG_RUNTIME_DIR", folder_->Path().c_str(), 1);
  }
  // In a child the pointer is empty and this does nothing, so a child that ends leaves the
  // parent's folder in place.
  void TearDown() override { folder_.reset(); }

 private:
  std::unique_ptr<vx::test::TempDir> folder_;
};
// Runs during static initialisation, ahead of the tests. GoogleTest takes ownership of the object
// and deletes it.
const auto* const kRuntimeEnvironment =
    ::testing::AddGlobalTestEnvironment(new RuntimeFolderEnvironment);

// One delivered message, copied out so that a test can examine it after the handler has returned.
struct Received {
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;  // for copy-data: 0; the record is in tag/bytes
  uint64_t tag = 0;
  std::string bytes;
  std::thread::id thread;
};

// Has no lock: the handler runs on the thread that pumps, and the tests read the list on that same
// thread. Set the answer before a message can arrive.
class Recorder : public MessageTarget {
 public:
  intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    Received r{msg, wParam, lParam, 0, {}, std::this_thread::get_id()};
    if (msg == WM_COPYDATA) {
      // For copy-data the lParam is the address of a record. The bytes are copied here because the
      // test looks at them after the call, and the address itself is replaced by 0.
      auto* record = reinterpret_cast<const platform::CopyDataStruct*>(lParam);
      r.lParam = 0;
      r.tag = record->dwData;
      r.bytes.assign(static_cast<const char*>(record->lpData), record->cbData);
    }
    // Stored before the answer runs, so the message is on record even if the answer hangs or ends
    // an event loop. The answer gets the original lParam, not the 0 stored for copy-data.
    got.push_back(r);
    return answer ? answer(msg, wParam, lParam) : 0;
  }

  std::function<intptr_t(uint32_t, uintptr_t, intptr_t)> answer;
  std::vector<Received> got;
};

// Checks the condition before the clock, so something delivered by the last pump still counts. The
// limit is looked at only between pumps, and a slow handler can therefore overrun it. A condition
// that is never true makes this a pump for a fixed time.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    platform::PumpMessages();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The process id keeps parallel runs apart. This matters most for the release file, which lies in
// the common temporary folder and not in the private one.
std::string UniqueTitle(const char* stem) { return stem + std::to_string(getpid()); }

// Joined without a separator, so the folder text has to end in a slash.
std::string SocketPath(const std::string& title) { return platform::RuntimeFolder() + title; }

// Runs this test binary again as a child playing one role.
pid_t SpawnRole(const std::string& role, const std::string& title) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kRoleVar) + "=" + role);
  env.push_back(std::string(kTitleVar) + "=" + title);
  // The pointers are taken only after the last string was added, since a growing vector moves its
  // strings and would leave earlier pointers dangling. The closing null marks the end for
  // posix_spawn.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe";
  // The roles are disabled tests, so that a plain run of the program never counts them.
  std::string filter = "--gtest_filter=MessagesChild.DISABLED_" + role;
  std::string also = "--gtest_also_run_disabled_tests";
  char* argv[] = {exe.data(), filter.data(), also.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

// The file whose appearance ends the hung handler of the publisher of `title`: the parent decides
// when the handler ends, so that what happens meanwhile needs no clock.
std::string ReleasePath(const std::string& title) {
  // Parent and child both work out the path from the title alone, so nothing else has to be passed
  // between them.
  return (std::filesystem::temp_directory_path() / (title + ".release")).string();
}

// Releases the publisher's hung handler when the test ends, however it ends.
class HungHandlerRelease {
 public:
  explicit HungHandlerRelease(std::string title) : path_(ReleasePath(title)) {}
  ~HungHandlerRelease() { std::filesystem::remove(path_, ec_); }
  HungHandlerRelease(const HungHandlerRelease&) = delete;
  HungHandlerRelease& operator=(const HungHandlerRelease&) = delete;
  // The existence of the file is the whole signal; nobody reads it, so it stays empty.
  void Release() {
    FILE* f = std::fopen(path_.c_str(), "w");
    if (f) std::fclose(f);
  }

 private:
  std::string path_;
  std::error_code ec_;
};

// Exit status of the child, pumping our own messages meanwhile (it may be waiting on us).
int WaitChild(pid_t pid, std::chrono::milliseconds limit = 8s) {
  int status = 0;
  // WNOHANG makes waitpid return at once, which lets pumping go on between looks. A blocking wait
  // would deadlock with a child whose Send needs this thread.
  bool done = PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  // A child that overstays is killed and then reaped, so it leaves no zombie behind. The -1
  // returned here, and for a child ended by a signal, cannot be mistaken for an exit status, which
  // is 0 to 255.
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fresh child needs time to start and publish, hence the repeated tries. At least one try is
// made, and on time-out an invalid handle comes back, so the caller has to check Valid.
RemoteWindow FindWithin(const std::string& title, std::chrono::milliseconds limit = 5s) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    RemoteWindow w = FindWindowByTitle(title);
    if (w.Valid() || Clock::now() > deadline) return w;
    std::this_thread::sleep_for(5ms);
  }
}

// Bypasses RemoteWindow so that a test can send any bytes, or none. The zeroed address and the
// limit of one less than its size keep the path terminated.
int ConnectRaw(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the other end closed the connection within the limit (after whatever it sent).
bool ClosedByPeer(int fd, std::string* received = nullptr, int limitMs = 3000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  char buffer[256];
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waits in slices of 50 ms so that the deadline is looked at regularly; a slice without data
    // and an interrupted call both just go round again.
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    // A Unix socket closed while it still held unread bytes reports a reset to the other end
    // instead of a plain end of stream, so both count as closed.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n > 0 && received) received->append(buffer, static_cast<std::size_t>(n));
  }
  return false;
}

platform::wire::Frame MakeFrame(platform::wire::Kind kind, uint32_t msg, uint64_t w = 0,
                                int64_t l = 0, uint64_t tag = 0, std::string payload = {}) {
  platform::wire::Frame f;
  f.kind = kind;
  f.msg = msg;
  f.wParam = w;
  f.lParam = l;
  f.tag = tag;
  f.payload = std::move(payload);
  return f;
}

// Has multi-byte characters and a space, so a changed encoding or a cut at the space would show in
// the byte comparisons.
const char kChineseName[] = "/tmp/数据/病例 1.dcm";

// ---------------------------------------------------------------------------------------------
// Within one program

TEST(Messages, SendOnTargetThreadCallsHandlerDirectly) {
  App();
  Recorder r;
  // Each argument enters with a different weight, so swapped or lost arguments change the result:
  // w = 7 adds 70 and l = -900 is subtracted in full.
  r.answer = [](uint32_t msg, uintptr_t w, intptr_t l) { return msg + w * 10 + l; };
  EXPECT_EQ(platform::SendMessage(&r, WM_USER + 5, 7, -900), WM_USER + 5 + 70 - 900);
  ASSERT_EQ(r.got.size(), 1u);  // no pumping needed
  EXPECT_EQ(r.got[0].msg, WM_USER + 5);
  EXPECT_EQ(r.got[0].wParam, 7u);
  EXPECT_EQ(r.got[0].lParam, -900);
  EXPECT_EQ(platform::SendMessage(nullptr, WM_USER), 0);
  EXPECT_FALSE(platform::PostMessage(nullptr, WM_USER));
}

TEST(Messages, WorkerSendWaitsForPumpingTargetThread) {
  App();
  Recorder r;
  r.answer = [](uint32_t, uintptr_t w, intptr_t l) { return static_cast<intptr_t>(w) + l; };
  std::atomic<bool> returned{false};
  intptr_t result = 0;
  std::thread worker([&] {
    result = platform::SendMessage(&r, WM_USER + 1, 40, 2);
    returned = true;
  });
  // Gives a Send that wrongly returns early the time to do so. A slow worker cannot make the check
  // fail, as the flag then simply stays false.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned) << "returned before the target's thread ran the handler";
  EXPECT_TRUE(r.got.empty());
  // The flag is set after the result is stored, so once it reads true the handler has run and the
  // answer has reached the worker.
  EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
  worker.join();
  EXPECT_EQ(result, 42);
  ASSERT_EQ(r.got.size(), 1u);
  EXPECT_EQ(r.got[0].thread, std::this_thread::get_id());
}

TEST(Messages, WorkerSendIsServedByEventLoop) {
  App();
  QEventLoop loop;
  Recorder r;
  r.answer = [&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
    // The worker posts the close after its Send has returned, so the loop ends only once the
    // answer was delivered.
    if (msg == WM_CLOSE) loop.quit();
    return static_cast<intptr_t>(w) * 3;
  };
  intptr_t result = 0;
  std::thread worker([&] {
    result = platform::SendMessage(&r, WM_USER + 1, 14);
    platform::PostMessage(&r, WM_CLOSE);
  });
  // Ends the loop if the close message gets lost, so that the count below fails instead of the
  // loop running on.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  worker.join();
  EXPECT_EQ(result, 42);
  ASSERT_EQ(r.got.size(), 2u);
  EXPECT_EQ(r.got[0].thread, std::this_thread::get_id());
}

TEST(Messages, PostsFromWorkerArriveInOrderAheadOfLaterSend) {
  App();
  Recorder r;
  constexpr int kPosts = 1000;
  std::atomic<bool> sent{false};
  std::thread worker([&] {
    for (int i = 0; i < kPosts; ++i) platform::PostMessage(&r, WM_USER + 2, i, -i);
    // Send returns after its handler has run. If order holds, the 1000 posts made before it have
    // been delivered by then, and the list has exactly 1001 entries.
    platform::SendMessage(&r, WM_USER + 3);
    sent = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return sent.load(); }));
  worker.join();
  ASSERT_EQ(r.got.size(), kPosts + 1u);
  for (int i = 0; i < kPosts; ++i) {
    ASSERT_EQ(r.got[i].msg, WM_USER + 2);
    ASSERT_EQ(r.got[i].wParam, static_cast<uintptr_t>(i));
    ASSERT_EQ(r.got[i].lParam, -i);
  }
  EXPECT_EQ(r.got.back().msg, WM_USER + 3);
}

TEST(Messages, PumpMessagesDeliversPostedMessages) {
  App();
  Recorder r;
  for (uintptr_t i = 1; i <= 3; ++i) EXPECT_TRUE(platform::PostMessage(&r, WM_USER, i));
  EXPECT_TRUE(r.got.empty()) << "a post must not run the handler at once";
  platform::PumpMessages();
  ASSERT_EQ(r.got.size(), 3u);
  EXPECT_EQ(r.got[2].wParam, 3u);
}

TEST(Messages, TargetDestroyedBeforeDeliveryDropsItsMessages) {
  App();
  auto target = std::make_unique<Recorder>();
  platform::PostMessage(target.get(), WM_USER, 1);
  // The posted message is still queued when its target dies. The pump that follows must drop it
  // without touching the freed object.
  target.reset();
  platform::PumpMessages();

  // A worker blocked on a target that goes away gets 0 instead of hanging.
  target = std::make_unique<Recorder>();
  Recorder* raw = target.get();
  std::atomic<bool> sending{false};
  std::atomic<bool> returned{false};
  // Starts at -1 so that the 0 expected at the end must have come from SendMessage.
  intptr_t result = -1;
  std::thread worker([&] {
    sending = true;
    result = platform::SendMessage(raw, WM_USER, 1);
    returned = true;
  });
  while (!sending) std::this_thread::yield();
  std::this_thread::sleep_for(100ms);  // lets the worker queue its message
  target.reset();
  // Waits without pumping on purpose: destroying the target has to be enough to wake the blocked
  // worker.
  const auto deadline = Clock::now() + 3s;
  while (!returned && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(returned);
  worker.join();
  EXPECT_EQ(result, 0);
}

// ---------------------------------------------------------------------------------------------
// Roles for the child processes; they run only when a parent test starts them (disabled, so
// that a plain run never counts them).

TEST(MessagesChild, DISABLED_Sender) {
  const char* role = std::getenv(kRoleVar);
  // Someone may run the disabled tests by hand; without the matching role there is no parent and
  // no title, so the test skips.
  if (!role || std::string(role) != "Sender") GTEST_SKIP() << "runs as a child process only";
  App();
  RemoteWindow w = FindWithin(std::getenv(kTitleVar));
  ASSERT_TRUE(w.Valid());
  // The lower half of wParam says what is reported and the upper half carries the number 3. The
  // post goes first and the copy-data second, and the parent checks for that order.
  EXPECT_TRUE(
      w.Post(vx::WM_BATCH_PROGRESS, (3 << 16) | vx::kBatchProgressState, vx::kBatchStateEnd));
  EXPECT_EQ(w.SendCopyData(77, vx::COPYDATA_RECEIVED_FILE, kChineseName), 1);
}

TEST(MessagesChild, DISABLED_Publisher) {
  const char* role = std::getenv(kRoleVar);
  if (!role || std::string(role) != "Publisher") GTEST_SKIP() << "runs as a child process only";
  App();
  bool closed = false;
  Recorder r;
  r.answer = [&](uint32_t msg, uintptr_t w, intptr_t) -> intptr_t {
    // The process id in the answer proves that the handler ran in the child: for id 4321 and w = 3
    // the parent expects 43213.
    if (msg == WM_USER + 1) return getpid() * 10 + static_cast<intptr_t>(w);
    if (msg == WM_USER + 2) {  // a handler hung until the parent releases it (at most 60 s)
      const auto until = Clock::now() + 60s;
      while (!std::filesystem::exists(ReleasePath(std::getenv(kTitleVar))) && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    }
    if (msg == WM_CLOSE) closed = true;
    return 0;
  };
  PublishedWindow published(std::getenv(kTitleVar), &r);
  ASSERT_TRUE(published.Ok());
  // The result is ignored: a publisher that is never told to close stops after about 10 s by
  // itself, which keeps strays from piling up.
  PumpUntil([&] { return closed; }, 10s);
}

// ---------------------------------------------------------------------------------------------
// Between programs

TEST(MessagesBetweenPrograms, PostThenCopyDataArriveExactlyAndInOrder) {
  App();
  Recorder r;
  // The child expects this 1 as the answer to its SendCopyData.
  r.answer = [](uint32_t, uintptr_t, intptr_t) { return 1; };
  const std::string title = vx::WorkbenchWindowTitle(1234);
  PublishedWindow published(title, &r);
  ASSERT_TRUE(published.Ok());
  EXPECT_EQ(published.Title(), title);

  pid_t child = SpawnRole("Sender", title);
  ASSERT_GT(child, 0);
  // The child's own expectations count here only through its exit status. Waiting also pumps, and
  // without that the copy-data would never be answered.
  EXPECT_EQ(WaitChild(child), 0);
  PumpUntil([&] { return r.got.size() >= 2; }, 10s);

  ASSERT_EQ(r.got.size(), 2u);
  EXPECT_EQ(r.got[0].msg, vx::WM_BATCH_PROGRESS);
  EXPECT_EQ(r.got[0].wParam, (3u << 16) | vx::kBatchProgressState);
  EXPECT_EQ(r.got[0].lParam, vx::kBatchStateEnd);
  EXPECT_EQ(r.got[1].msg, WM_COPYDATA);
  EXPECT_EQ(r.got[1].wParam, 77u);
  EXPECT_EQ(r.got[1].tag, vx::COPYDATA_RECEIVED_FILE);
  EXPECT_EQ(r.got[1].bytes, kChineseName);
  EXPECT_EQ(r.got[1].thread, std::this_thread::get_id());
}

TEST(MessagesBetweenPrograms, SendAnswersFromPeerAndTimesOutOnHungPeer) {
  App();
  const std::string title = UniqueTitle("vxMessagesPeer-");
  HungHandlerRelease handler(title);
  pid_t child = SpawnRole("Publisher", title);
  ASSERT_GT(child, 0);
  RemoteWindow w = FindWithin(title);
  ASSERT_TRUE(w.Valid());
  EXPECT_EQ(w.Title(), title);
  EXPECT_EQ(w.Send(WM_USER + 1, 3, 0), child * 10 + 3);

  // The handler hangs until released below, so whatever returns meanwhile did not wait for it;
  // the bounds only tell a deadline from the 30 s ones asked for.
  auto start = Clock::now();
  // The handler is still hanging when the 200 ms run out, so no value may come back. The check
  // below allows 180 ms to leave room for clock rounding.
  EXPECT_EQ(w.Send(WM_USER + 2, 0, 0, 200), std::nullopt);
  EXPECT_GE(Clock::now() - start, 180ms);

  // The late answer to the timed-out request must never pass for another request's answer, and
  // the handle fails at once rather than waiting out its time-out.
  start = Clock::now();
  EXPECT_EQ(w.Send(WM_USER + 1, 4, 0, 30000), std::nullopt);
  EXPECT_LT(Clock::now() - start, 15s);

  // Posts are accepted while the handler hangs; a fresh handle gets its own answer once the
  // handler is released.
  RemoteWindow fresh = FindWindowByTitle(title);
  ASSERT_TRUE(fresh.Valid());
  start = Clock::now();
  // This second hanging message queues behind the first in the child. Once the release file exists
  // both handlers end quickly, and the Send after them gets its answer.
  EXPECT_TRUE(fresh.Post(WM_USER + 2, 0, 0, 30000));
  EXPECT_LT(Clock::now() - start, 15s);
  handler.Release();
  EXPECT_EQ(fresh.Send(WM_USER + 1, 5, 0, 30000), child * 10 + 5);
  // Ends the child's pump loop, so that it leaves normally with status 0 and takes its window
  // down.
  EXPECT_TRUE(fresh.Post(WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitChild(child, 30s), 0);
}

TEST(MessagesBetweenPrograms, SharedHandleAndSeparateHandlesKeepOrder) {
  App();
  Recorder r;
  r.answer = [](uint32_t, uintptr_t w, intptr_t) { return static_cast<intptr_t>(w) * 2; };
  const std::string title = UniqueTitle("vxMessagesShared-");
  PublishedWindow published(title, &r);
  ASSERT_TRUE(published.Ok());

  constexpr int kThreads = 4, kEach = 50;
  RemoteWindow shared = FindWindowByTitle(title);
  ASSERT_TRUE(shared.Valid());
  std::atomic<int> wrong{0}, finished{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      RemoteWindow mine = shared;  // copies share the connection
      for (int i = 0; i < kEach; ++i) {
        // Gives every request a number of its own, so an answer handed to the wrong thread is
        // noticed: thread 2 at step 7 sends 2007 and must get back 4014.
        uintptr_t w = t * 1000 + i;
        if (mine.Send(WM_USER + 1, w, 0) != static_cast<intptr_t>(w) * 2) ++wrong;
      }
      ++finished;
    });
  }
  // The handlers run on this thread, so it has to pump until the workers are done; joining first
  // would leave their sends unanswered.
  EXPECT_TRUE(PumpUntil([&] { return finished == kThreads; }));
  for (auto& t : workers) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(r.got.size(), static_cast<std::size_t>(kThreads * kEach));

  // Posts through different connections arrive in the order they were made.
  r.got.clear();
  RemoteWindow a = FindWindowByTitle(title), b = FindWindowByTitle(title);
  std::thread poster([&] {
    // Even numbers go through a and odd ones through b. A Post returns before the next one starts,
    // so the order is well defined even across two connections.
    for (uintptr_t i = 0; i < 40; ++i) (i % 2 ? b : a).Post(WM_USER + 7, i, 0);
  });
  EXPECT_TRUE(PumpUntil([&] { return r.got.size() == 40; }));
  poster.join();
  for (uintptr_t i = 0; i < r.got.size(); ++i) EXPECT_EQ(r.got[i].wParam, i);
}

TEST(MessagesBetweenPrograms, KilledPublisherLeavesNothingToFindAndTitleCanBeRetaken) {
  App();
  const std::string title = UniqueTitle("vxMessagesStale-");
  pid_t child = SpawnRole("Publisher", title);
  ASSERT_GT(child, 0);
  RemoteWindow w = FindWithin(title);
  ASSERT_TRUE(w.Valid());
  // SIGKILL gives the child no chance to run destructors, so the socket file stays behind without
  // a listener.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  // The bound only tells failing at once from waiting out the 30 s asked for.
  auto start = Clock::now();
  EXPECT_EQ(w.Send(WM_USER + 1, 1, 0, 30000), std::nullopt);
  EXPECT_FALSE(w.Post(WM_USER + 1, 1, 0, 30000));
  EXPECT_LT(Clock::now() - start, 15s) << "a vanished peer must fail at once, not time out";

  struct stat st;
  // Makes sure the stale file really exists; otherwise the later checks would pass without testing
  // that it is ignored and replaced.
  ASSERT_EQ(lstat(SocketPath(title).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode)) << "the killed process should have left its socket";
  EXPECT_FALSE(FindWindowByTitle(title).Valid());

  Recorder r;
  PublishedWindow published(title, &r);
  EXPECT_TRUE(published.Ok());
  EXPECT_TRUE(FindWindowByTitle(title).Valid());
}

TEST(MessagesBetweenPrograms, LiveTitleIsNotTakenTwiceAndIsReleased) {
  App();
  const std::string title = UniqueTitle("vxMessagesOnce-");
  Recorder first, second;
  auto published = std::make_unique<PublishedWindow>(title, &first);
  ASSERT_TRUE(published->Ok());
  // The first window is still alive, so the title must be refused. The empty list of the second
  // target at the end shows that nothing was diverted to it.
  PublishedWindow again(title, &second);
  EXPECT_FALSE(again.Ok());

  RemoteWindow w = FindWindowByTitle(title);
  // Returns true on this thread before anything is pumped: an accepted post is queued, not yet
  // handled.
  EXPECT_TRUE(w.Post(WM_USER, 1, 0));
  EXPECT_TRUE(PumpUntil([&] { return first.got.size() == 1; }));

  published.reset();
  struct stat st;
  EXPECT_NE(lstat(SocketPath(title).c_str(), &st), 0) << "socket file left behind";
  EXPECT_FALSE(FindWindowByTitle(title).Valid());
  EXPECT_FALSE(w.Post(WM_USER, 2, 0));
  EXPECT_TRUE(second.got.empty());
}

TEST(MessagesBetweenPrograms, BadTitlesAreNeverPublishedOrFound) {
  App();
  Recorder r;
  // Something other than a socket under a title is not ours to remove.
  const std::string plain = UniqueTitle("vxMessagesPlainFile-");
  {
    std::FILE* f = std::fopen(SocketPath(plain).c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
  }

  // A title becomes a file name in the runtime folder, so the empty one, the dots and those with a
  // slash would point at the folder or out of it. 200 characters do not fit into the address of a
  // Unix socket. The last one is taken by a plain file.
  for (const std::string& title :
       {std::string(), std::string("."), std::string(".."), std::string("a/b"),
        std::string("../vxsuite/x"), std::string(200, 'x'), plain}) {
    SCOPED_TRACE(title);
    PublishedWindow published(title, &r);
    EXPECT_FALSE(published.Ok());
    EXPECT_FALSE(FindWindowByTitle(title).Valid());
  }
  // The failed attempts must have left the plain file alone, unlike a stale socket, which a new
  // window may replace.
  EXPECT_TRUE(std::filesystem::is_regular_file(SocketPath(plain)));
  PublishedWindow noTarget(UniqueTitle("vxMessagesNoTarget-"), nullptr);
  EXPECT_FALSE(noTarget.Ok());

  // A handle that was never connected answers every call with its failure value.
  RemoteWindow none;
  EXPECT_FALSE(none.Valid());
  EXPECT_EQ(none.Title(), "");
  EXPECT_FALSE(none.Post(WM_USER, 0, 0));
  EXPECT_EQ(none.Send(WM_USER, 0, 0), std::nullopt);
  EXPECT_EQ(none.SendCopyData(0, 1, "x"), std::nullopt);
}

TEST(MessagesBetweenPrograms, SlowWriterIsServedAndBadBytesCloseOnlyThatConnection) {
  App();
  Recorder r;
  r.answer = [](uint32_t, uintptr_t, intptr_t) { return 1; };
  const std::string title = UniqueTitle("vxMessagesRobust-");
  PublishedWindow published(title, &r);
  ASSERT_TRUE(published.Ok());
  using platform::wire::Kind;

  // A frame dribbled byte by byte is put together and answered.
  std::string frame = platform::wire::Encode(
      MakeFrame(Kind::Send, WM_COPYDATA, 9, 0, vx::COPYDATA_RECEIVED_FILE, kChineseName));
  int fd = ConnectRaw(SocketPath(title));
  ASSERT_GE(fd, 0);
  // The window has to keep an incomplete frame between reads and must not take a pause for the end
  // of the message.
  for (char c : frame) {
    ASSERT_EQ(send(fd, &c, 1, MSG_NOSIGNAL), 1);
    std::this_thread::sleep_for(100us);
  }
  ASSERT_TRUE(PumpUntil([&] { return r.got.size() == 1; }));
  EXPECT_EQ(r.got[0].bytes, kChineseName);
  std::string answer;
  const auto deadline = Clock::now() + 3s;
  platform::wire::Frame reply;
  std::size_t used = 0;
  // Even the answer may arrive in pieces. Decode reports that more is needed until the frame is
  // whole, so bytes are added until it succeeds or 3 s pass.
  while (platform::wire::Decode(answer, &reply, &used) != platform::wire::DecodeResult::Ok &&
         Clock::now() < deadline) {
    char buffer[64];
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      ASSERT_GT(n, 0);
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  EXPECT_EQ(reply.kind, Kind::Reply);
  EXPECT_EQ(reply.lParam, 1);
  close(fd);
  r.got.clear();

  std::string good = platform::wire::Encode(MakeFrame(Kind::Post, WM_USER, 1));
  // Byte 4 is the kind, right after the four length bytes. Byte 33 is the lowest byte of the
  // payload length, since 4 + 1 + 4 + 8 + 8 + 8 = 33; a 1 there promises a byte that the outer
  // length does not cover.
  auto withByte = [](std::string s, std::size_t at, char value) {
    s[at] = value;
    return s;
  };
  // The huge length consists of the four length bytes alone, so the window has to refuse it
  // without waiting for the rest.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unknown kind", withByte(good, 4, 9)},
      {"answer kind from a client", platform::wire::Encode(MakeFrame(Kind::Reply, WM_USER))},
      {"lengths disagree", withByte(good, 33, 1)},
      {"huge length", std::string("\xF0\xFF\xFF\xFF", 4)},
      {"garbage", std::string(64, '\xAB')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int bad = ConnectRaw(SocketPath(title));
    ASSERT_GE(bad, 0);
    ASSERT_EQ(send(bad, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.bytes.size()));
    std::string got;
    EXPECT_TRUE(ClosedByPeer(bad, &got));
    // A bad frame gets no reply at all, just the end of its connection.
    EXPECT_EQ(got, "");
    close(bad);
  }
  // Peers that come and go must not use up the window's connections.
  for (int i = 0; i < 300; ++i) FindWindowByTitle(title);
  RemoteWindow w = FindWindowByTitle(title);
  EXPECT_TRUE(w.Post(WM_USER + 9, 0, 0)) << "the window must keep serving others";
  EXPECT_TRUE(PumpUntil([&] { return !r.got.empty(); }));
  // The list was cleared before the bad frames, so a count of one also shows that none of them
  // reached the handler.
  ASSERT_EQ(r.got.size(), 1u);
  EXPECT_EQ(r.got[0].msg, WM_USER + 9);

  // A peer that floods posts but never reads the answers is cut off, not buffered for forever.
  int flood = ConnectRaw(SocketPath(title));
  ASSERT_GE(flood, 0);
  // One burst is 1000 frames of 37 bytes, and up to 200 bursts come to 7.4 million bytes. Well
  // before that the unread answers must make the window hang up, which turns send into an error;
  // MSG_NOSIGNAL keeps that from killing the test.
  std::string burst;
  for (int i = 0; i < 1000; ++i) burst += good;
  bool cutOff = false;
  for (int i = 0; i < 200 && !cutOff; ++i)
    cutOff = send(flood, burst.data(), burst.size(), MSG_NOSIGNAL) < 0;
  EXPECT_TRUE(cutOff);
  close(flood);
}

TEST(MessagesBetweenPrograms, SilentPeersAreDisconnectedAndQuietHandlesReconnect) {
  App();
  Recorder r;
  r.answer = [](uint32_t msg, uintptr_t, intptr_t) -> intptr_t {
    // Slower than the idle time-out: a peer waiting for this answer is not silent.
    if (msg == WM_USER + 2) std::this_thread::sleep_for(600ms);
    return 7;
  };
  const std::string title = UniqueTitle("vxMessagesIdle-");
  PublishedWindow published(title, &r, 300ms);
  ASSERT_TRUE(published.Ok());

  RemoteWindow quiet = FindWindowByTitle(title);
  ASSERT_TRUE(quiet.Post(WM_USER + 1, 1, 0));

  // Enough silent peers to fill every slot: they are let go, and the window serves again.
  std::vector<int> silent;
  for (int i = 0; i < 256; ++i) {
    int fd = ConnectRaw(SocketPath(title));
    // Connecting has to work for every one of them; being let go for silence comes later and is
    // checked in the next loop.
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  for (int fd : silent) {
    EXPECT_TRUE(ClosedByPeer(fd));
    close(fd);
  }
  RemoteWindow newcomer = FindWindowByTitle(title);
  EXPECT_TRUE(newcomer.Post(WM_USER + 1, 2, 0));

  // The handle found first has been quiet past the time-out; it still reaches the window once.
  EXPECT_TRUE(quiet.Post(WM_USER + 1, 3, 0));

  std::optional<intptr_t> slowAnswer;
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    // The handler sleeps 600 ms against an idle limit of 300 ms, so this gets 7 only if a
    // connection waiting for its answer does not count as idle.
    slowAnswer = newcomer.Send(WM_USER + 2, 4, 0, 5000);
    sent = true;
  });
  // The first pump of this test. The three posts have been waiting in the queue until now and are
  // handled ahead of the slow send.
  EXPECT_TRUE(PumpUntil([&] { return sent.load(); }));
  sender.join();
  EXPECT_EQ(slowAnswer, 7);

  // The wParams 1 to 4 arrive once each and in order, so the reconnect of the quiet handle neither
  // lost its post nor delivered it twice.
  ASSERT_EQ(r.got.size(), 4u);
  for (std::size_t i = 0; i < r.got.size(); ++i) EXPECT_EQ(r.got[i].wParam, i + 1);
}

// ---------------------------------------------------------------------------------------------
// Another user

using vx::test::ForkAsAnotherUser;

TEST(MessagesBetweenPrograms, AnotherUsersClientIsRefused) {
  App();
  Recorder r;
  const std::string title = UniqueTitle("vxMessagesForeignClient-");
  PublishedWindow published(title, &r);
  ASSERT_TRUE(published.Ok());

  // Open the way so that only the credential check stands between the stranger and the window.
  const std::string path = SocketPath(title);
  const std::string folder = platform::RuntimeFolder();
  const std::string top = std::getenv("XDG_RUNTIME_DIR");
  // With 0711 others may pass through the folders without listing them, and connecting to a Unix
  // socket needs write permission on its file. Left at the private modes, the stranger would fail
  // on the path and the credential check would go untested.
  ASSERT_EQ(chmod(top.c_str(), 0711), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
  ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  const std::string frame = platform::wire::Encode(MakeFrame(platform::wire::Kind::Post, WM_USER));

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  std::string problem;
  pid_t child = ForkAsAnotherUser(
      [&] {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 2;
        send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        char c;
        // Any byte received means the stranger was answered and gives 1. A closed connection or an
        // error gives 0, the wanted outcome.
        return recv(fd, &c, 1, 0) > 0 ? 1 : 0;
      },
      &problem);
  // FAIL leaves the test at once, so the folder modes have to be put back before it; later tests
  // use the same folders.
  if (child < 0) {
    chmod(top.c_str(), 0700);
    chmod(folder.c_str(), 0700);
    FAIL() << "cannot act as another user: " << problem;
  }
  int status = WaitChild(child);
  chmod(top.c_str(), 0700);
  chmod(folder.c_str(), 0700);
  EXPECT_EQ(status, 0) << "1: answered, 2: could not connect, 3: could not drop privileges";
  // Pumps for 200 ms with a condition that never holds, so a message that was wrongly accepted has
  // time to reach the recorder.
  PumpUntil([] { return false; }, 200ms);
  EXPECT_TRUE(r.got.empty());
}

TEST(MessagesBetweenPrograms, AnotherUsersListenerIsNotFound) {
  App();
  const std::string title = UniqueTitle("vxMessagesForeignServer-");
  const std::string path = SocketPath(title);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  // This process binds the socket and so owns its file, which then looks right. Only the call to
  // listen is left to the stranger, so the peer's credentials are the one thing that can give it
  // away.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // The child writes one byte once it listens. Looking for the window earlier would find nothing
  // for the wrong reason.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);

  // The socket answers with the credentials of whoever started listening: a stranger here.
  std::string problem;
  pid_t child = ForkAsAnotherUser(
      [&] {
        if (listen(fd, 8) != 0) return 3;
        char c = 1;
        (void)!write(ready[1], &c, 1);
        // Stays alive as the listener until the parent kills it; an exit here would remove the
        // stranger the test is about.
        for (;;) pause();
      },
      &problem);
  if (child < 0) {
    close(fd);
    unlink(path.c_str());
    FAIL() << "cannot act as another user: " << problem;
  }
  // With the parent's own write end closed, read returns 0 if the child dies before writing,
  // instead of blocking for ever.
  close(ready[1]);
  char c = 0;
  EXPECT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  EXPECT_FALSE(FindWindowByTitle(title).Valid());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(fd);
  // The file was made by a plain bind, so nothing else removes it.
  unlink(path.c_str());
}

// ---------------------------------------------------------------------------------------------
// Wire form

TEST(MessagesWire, LayoutIsLittleEndianAndLengthPrefixed) {
  using platform::wire::Kind;
  std::string bytes = platform::wire::Encode(
      MakeFrame(Kind::Send, 0x01020304, 0x1122334455667788ull, -2, 0xA1A2A3A4A5A6A7A8ull, "xy"));
  // The fixed fields take 1 + 4 + 8 + 8 + 8 + 4 = 33 bytes, and the payload xy makes it 35. The
  // length does not count its own four bytes. The values differ byte by byte so that a swapped
  // order shows, and -2 appears in two's complement.
  const unsigned char expected[] = {35,   0,    0,    0,     // length of what follows
                                    2,                       // kind
                                    0x04, 0x03, 0x02, 0x01,  // msg
                                    0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // wParam
                                    0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // lParam
                                    0xA8, 0xA7, 0xA6, 0xA5, 0xA4, 0xA3, 0xA2, 0xA1,  // tag
                                    2,    0,    0,    0,  // payload length
                                    'x',  'y'};
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(expected), sizeof(expected)));
}

TEST(MessagesWire, RoundTrip) {
  using platform::wire::Kind;
  // A megabyte in which, 7 being odd, all 256 byte values take turns.
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const platform::wire::Frame frames[] = {
      MakeFrame(Kind::Post, vx::WM_BATCH_PROGRESS, (3 << 16) | vx::kBatchProgressState,
                vx::kBatchStateEnd),
      MakeFrame(Kind::Send, WM_COPYDATA, 1, 0, vx::COPYDATA_RECEIVED_FILE, kChineseName),
      MakeFrame(Kind::Reply, WM_USER, 0, INT64_MIN),
      MakeFrame(Kind::Accepted, UINT32_MAX, UINT64_MAX, INT64_MAX, UINT64_MAX),
      MakeFrame(Kind::Send, WM_COPYDATA, 0, 0, 0, std::string("\0a\0", 3)),
      MakeFrame(Kind::Send, WM_COPYDATA, 0, 0, 1, big),
  };
  // The frames are joined into one stream, so Decode must take exactly one from the front and
  // report its size; a wrong count would spoil the next frame.
  std::string stream;
  for (const auto& f : frames) stream += platform::wire::Encode(f);
  std::string_view rest = stream;
  for (const auto& f : frames) {
    platform::wire::Frame out;
    std::size_t used = 0;
    ASSERT_EQ(platform::wire::Decode(rest, &out, &used), platform::wire::DecodeResult::Ok);
    EXPECT_EQ(used, platform::wire::Encode(f).size());
    EXPECT_EQ(out.kind, f.kind);
    EXPECT_EQ(out.msg, f.msg);
    EXPECT_EQ(out.wParam, f.wParam);
    EXPECT_EQ(out.lParam, f.lParam);
    EXPECT_EQ(out.tag, f.tag);
    // Compared as a plain truth value so that a failure does not print a megabyte of payload.
    EXPECT_TRUE(out.payload == f.payload);
    rest.remove_prefix(used);
  }
  EXPECT_TRUE(rest.empty());
}

TEST(MessagesWire, EveryTruncationNeedsMore) {
  std::string bytes = platform::wire::Encode(
      MakeFrame(platform::wire::Kind::Send, WM_COPYDATA, 1, 2, 3, kChineseName));
  // Starts with no bytes at all and stops one short of the whole frame, so the cut falls once at
  // every position, inside the length as well as inside the payload.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    platform::wire::Frame out;
    std::size_t used = 0;
    EXPECT_EQ(platform::wire::Decode(std::string_view(bytes).substr(0, n), &out, &used),
              platform::wire::DecodeResult::NeedMore)
        << n;
  }
}

TEST(MessagesWire, MalformedFramesAreRefused) {
  using platform::wire::kMaxFrameBytes;
  const std::string good =
      platform::wire::Encode(MakeFrame(platform::wire::Kind::Post, WM_USER, 1, 2, 3, "abc"));
  // Overwrites the four length bytes, lowest first, and leaves the rest alone: 32 becomes 32, 0,
  // 0, 0, one less than the 33 bytes of fixed fields.
  auto withLength = [&](uint32_t length, std::string s) {
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(length >> (8 * i));
    return s;
  };
  auto withByte = [](std::string s, std::size_t at, char value) {
    s[at] = value;
    return s;
  };
  // Two cases are cut short on purpose: a bad kind has to be refused after five bytes and a length
  // that is too large after four. Answering that more is needed would keep a reader waiting for a
  // frame it can never accept.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"kind 0", withByte(good, 4, 0)},
      {"kind 5", withByte(good, 4, 5)},
      {"kind judged before the rest arrives", withByte(good, 4, 7).substr(0, 5)},
      {"payload length disagrees", withByte(good, 33, 4)},
      {"length shorter than the fixed fields", withLength(32, good)},
      {"length too large, header only", withLength(kMaxFrameBytes, good).substr(0, 4)},
      {"largest length", withLength(UINT32_MAX, good)},
  };
  for (const Case& c : cases) {
    platform::wire::Frame out;
    std::size_t used = 0;
    EXPECT_EQ(platform::wire::Decode(c.bytes, &out, &used), platform::wire::DecodeResult::Malformed)
        << c.name;
  }
  platform::wire::Frame huge;
  // A payload of the full limit leaves no room for the other fields, and Encode reports that with
  // an empty string.
  huge.payload.resize(kMaxFrameBytes);
  EXPECT_EQ(platform::wire::Encode(huge), "");
}

}  // namespace

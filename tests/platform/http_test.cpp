#include "platform/http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::HttpHeaders;
using platform::HttpResponse;
using Clock = std::chrono::steady_clock;

struct Request {
  std::string method;
  std::string path;
  HttpHeaders headers;
  std::string body;

  std::string Header(std::string_view name) const {
    HttpResponse view;
    view.headers = headers;
    return view.Header(name);
  }
};

struct Reply {
  std::vector<std::string> pieces;  // sent in order
  int gapMs = 0;                    // pause before each piece after the first
  bool close = false;               // close the connection once sent
  bool stall = false;               // once the pieces are sent, hold the connection open
  std::string forever;              // once the pieces are sent, this again and again (gapMs)
};

using Route = std::function<Reply(const Request&)>;

Reply Send(std::string raw) {
  Reply r;
  r.pieces.push_back(std::move(raw));
  return r;
}

std::string Http(int status, const std::string& body, const std::string& extraHeaders = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" +
         body;
}

// A keep-alive HTTP/1.1 server on 127.0.0.1 with one scripted reply per path. Every wait is a
// short poll that also watches the stop flag, so the threads end when the server is destroyed.
class TestServer {
 public:
  explicit TestServer(std::map<std::string, Route> routes) : routes_(std::move(routes)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "test server cannot listen";
      return;
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~TestServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : workers_) t.join();
    if (listener_ >= 0) close(listener_);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<Request> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int Connections() const { return connections_; }

 private:
  bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!stop_) {
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  void AcceptLoop() {
    while (Readable(listener_)) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      const timeval sendLimit{2, 0};
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
      workers_.emplace_back([this, fd] {
        Serve(fd);
        close(fd);
      });
    }
  }

  bool ReadMore(int fd, std::string& buffer) {
    char chunk[4096];
    if (!Readable(fd)) return false;
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }

  static bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  bool ReadRequest(int fd, std::string& buffer, Request& req) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!ReadMore(fd, buffer)) return false;
    std::istringstream head(buffer.substr(0, end));
    buffer.erase(0, end + 4);
    std::string line;
    std::getline(head, line);
    std::istringstream(line) >> req.method >> req.path;
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const size_t start = line.find_first_not_of(' ', colon + 1);
      req.headers.emplace_back(line.substr(0, colon),
                               start == std::string::npos ? "" : line.substr(start));
    }
    const std::string length = req.Header("Content-Length");
    const size_t size = length.empty() ? 0 : std::stoul(length);
    while (buffer.size() < size)
      if (!ReadMore(fd, buffer)) return false;
    req.body = buffer.substr(0, size);
    buffer.erase(0, size);
    return true;
  }

  void Serve(int fd) {
    std::string buffer;
    Request req;
    while (ReadRequest(fd, buffer, req)) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(req);
      }
      const auto route = routes_.find(req.path);
      const Reply reply = route != routes_.end() ? route->second(req) : Send(Http(404, "no route"));
      for (size_t i = 0; i < reply.pieces.size(); ++i) {
        if (i > 0 && reply.gapMs > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(reply.gapMs));
        if (!SendAll(fd, reply.pieces[i])) return;
      }
      if (reply.stall) {
        while (ReadMore(fd, buffer)) {
        }
        return;
      }
      // Until the client hangs up or the server stops.
      while (!reply.forever.empty() && !stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.gapMs));
        if (!SendAll(fd, reply.forever)) return;
      }
      if (reply.close) return;
      req = Request{};
    }
  }

  std::map<std::string, Route> routes_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // touched only by the acceptor until it has been joined
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
};

const std::string& BigBody() {
  static const std::string body = [] {
    std::string s(300 * 1024, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7) % 251);
    return s;
  }();
  return body;
}

std::map<std::string, Route> Routes() {
  auto fixed = [](std::string raw) { return [raw](const Request&) { return Send(raw); }; };
  std::map<std::string, Route> routes;
  routes["/hello"] = fixed(Http(200, "hello", "X-Custom: yes\r\n"));
  routes["/missing"] = fixed(Http(404, "not here"));
  routes["/redirect"] = fixed(Http(302, "moved", "Location: /hello\r\n"));
  routes["/loop"] = fixed(Http(302, "again", "Location: /loop\r\n"));
  routes["/echo"] = [](const Request& req) {
    return Send(Http(200, req.body, "X-Echo-Type: " + req.Header("Content-Type") + "\r\n"));
  };
  routes["/stall"] = [](const Request&) {
    Reply r;
    r.stall = true;
    return r;
  };
  // Each gap is well inside the read time-out the test sets; the whole reply is not.
  routes["/trickle"] = [](const Request&) {
    Reply r = Send("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n");
    r.gapMs = 70;
    for (int i = 0; i < 6; ++i) r.pieces.push_back("ab");
    return r;
  };
  routes["/big"] = [](const Request&) {
    Reply r =
        Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(BigBody().size()) + "\r\n\r\n");
    for (size_t at = 0; at < BigBody().size(); at += 16 * 1024)
      r.pieces.push_back(BigBody().substr(at, 16 * 1024));
    return r;
  };
  routes["/short"] = [](const Request&) {
    Reply r = Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'x'));
    r.close = true;
    return r;
  };
  // Bodies whose end is or is not provable: without a length the connection's close is the only
  // end, which a cut looks exactly like.
  routes["/nolength"] = [](const Request&) {
    Reply r = Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(5000, 'n'));
    r.close = true;
    return r;
  };
  routes["/chunked"] = fixed(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n "
      "world\r\n0\r\n\r\n");
  routes["/chunkcut"] = [](const Request&) {
    Reply r = Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
    r.close = true;
    return r;
  };
  routes["/missing-nolength"] = [](const Request&) {
    Reply r = Send("HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\ngone");
    r.close = true;
    return r;
  };
  // Half of a 10-byte file, as a site answers a request for a range.
  routes["/partial"] = fixed(Http(206, "01234", "Content-Range: bytes 0-4/10\r\n"));
  routes["/created"] = fixed(Http(201, "made"));
  routes["/non-authoritative"] = fixed(Http(203, "copy"));
  routes["/coded"] = fixed(Http(200, "\x1f\x8b coded bytes", "Content-Encoding: gzip\r\n"));
  routes["/identity"] = fixed(Http(200, "plain", "Content-Encoding: identity\r\n"));
  // Two lengths that disagree, the body of the longer one: which one holds is anyone's guess.
  routes["/lengths"] =
      fixed("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 6\r\n\r\nsix by");
  routes["/same-lengths"] =
      fixed("HTTP/1.1 200 OK\r\nContent-Length: 6\r\nContent-Length: 6\r\n\r\nsix by");
  // Two lengths, and a body that never ends (the server then waits for the next request):
  // refused from the headers alone.
  // Error replies whose bodies never end, or never come: announced as 1 GiB and trickled, chunked
  // without end, a redirect to a request that follows none, a status whose body never starts.
  routes["/error-endless"] = [](const Request&) {
    Reply r = Send("HTTP/1.1 500 X\r\nContent-Length: 1073741824\r\n\r\n");
    r.forever = std::string(1024, 'e');
    r.gapMs = 20;
    return r;
  };
  routes["/error-chunked"] = [](const Request&) {
    Reply r = Send("HTTP/1.1 502 X\r\nTransfer-Encoding: chunked\r\n\r\n");
    r.forever = "400\r\n" + std::string(1024, 'c') + "\r\n";
    r.gapMs = 20;
    return r;
  };
  routes["/moved-endless"] = [](const Request&) {
    Reply r = Send("HTTP/1.1 302 X\r\nLocation: /hello\r\nContent-Length: 1073741824\r\n\r\n");
    r.forever = std::string(1024, 'm');
    r.gapMs = 20;
    return r;
  };
  routes["/error-silent"] = [](const Request&) {
    Reply r = Send("HTTP/1.1 503 X\r\nContent-Length: 100\r\n\r\n");
    r.stall = true;
    return r;
  };
  routes["/both"] = fixed(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 2147483648\r\n\r\n"
      "5\r\nhello\r\n");
  return routes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

HttpHeaders DecodeForm(const std::string& body) {
  HttpHeaders fields;
  std::istringstream in(body);
  std::string pair;
  while (std::getline(in, pair, '&')) {
    const size_t eq = pair.find('=');
    fields.emplace_back(PercentDecode(pair.substr(0, eq)), PercentDecode(pair.substr(eq + 1)));
  }
  return fields;
}

class HttpTest : public ::testing::Test {
 protected:
  // A proxy configured on the machine must not capture the loopback traffic.
  static void SetUpTestSuite() {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  }

  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    session_.SetConnectTimeout(2000);
    session_.SetReadTimeout(2000);
  }

  TestServer server_{Routes()};
  platform::HttpSession session_;
  const vx::test::TempDir tmp_{"vx_http_test."};
  const fs::path dir_{tmp_.Path()};
};

TEST_F(HttpTest, GetSendsCallerHeadersAndReturnsTheReply) {
  session_.SetUserAgent("vxtest/1.0");
  const HttpResponse r = session_.Get(server_.Url("/hello"), {{"X-Token", "abc 123"}});
  EXPECT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello");
  EXPECT_EQ(r.Header("x-CUSTOM"), "yes");
  EXPECT_EQ(r.Header("X-Absent"), "");

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].Header("X-Token"), "abc 123");
  EXPECT_EQ(requests[0].Header("User-Agent"), "vxtest/1.0");
}

TEST_F(HttpTest, ErrorStatusIsACompletedReply) {
  const HttpResponse r = session_.Get(server_.Url("/missing"));
  EXPECT_TRUE(r.completed) << r.error;
  EXPECT_EQ(r.status, 404);
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.body, "") << "an error page is not taken";
}

// An error reply is complete at the end of its headers, whatever its body would be: one that never
// ends, trickles or never starts is not waited for, however long the limits allow, and nothing of
// it is kept. The session goes on with the next request.
TEST_F(HttpTest, AnErrorReplyEndsAtItsHeadersWhateverItsBody) {
  struct Case {
    const char* route;
    int status;
    enum { kGet, kPost, kDownload } call;
  };
  const Case cases[] = {
      {"/error-endless", 500, Case::kGet},      {"/error-endless", 500, Case::kPost},
      {"/error-endless", 500, Case::kDownload}, {"/error-chunked", 502, Case::kPost},
      {"/error-chunked", 502, Case::kDownload}, {"/moved-endless", 302, Case::kPost},
      {"/error-silent", 503, Case::kPost},      {"/error-silent", 503, Case::kDownload},
  };
  // Limits far beyond what a reply ended at its headers takes: reaching one fails the case.
  session_.SetReadTimeout(15000);
  session_.SetDeadline(15000);
  session_.SetMinimumRate(1, 15000);
  session_.SetMaxBodySize(64 << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " call " + std::to_string(c.call));
    const fs::path path = dir_ / "reply.bin";
    WriteFile(path, "earlier");
    int calls = 0;
    const HttpResponse r =
        c.call == Case::kGet ? session_.Get(server_.Url(c.route))
        : c.call == Case::kPost
            ? session_.PostForm(server_.Url(c.route), "a=1")
            : session_.Download(server_.Url(c.route), path.string(), [&](uint64_t, uint64_t) {
                ++calls;
                return true;
              });
    EXPECT_TRUE(r.completed) << r.error;
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(r.body.empty()) << r.body.size() << " bytes kept";
    EXPECT_EQ(calls, 0) << "an error page is no progress";
    EXPECT_EQ(ReadFile(path), "earlier");
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
    EXPECT_TRUE(session_.Get(server_.Url("/hello")).Ok()) << "the session goes on";
  }
}

TEST_F(HttpTest, RedirectIsFollowedAndOnlyTheFinalHeadersKept) {
  const HttpResponse r = session_.Get(server_.Url("/redirect"));
  EXPECT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.body, "hello");
  EXPECT_EQ(r.Header("X-Custom"), "yes");
  EXPECT_EQ(r.Header("Location"), "");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/hello");

  const HttpResponse loop = session_.Get(server_.Url("/loop"));
  EXPECT_FALSE(loop.completed);
  EXPECT_FALSE(loop.error.empty());
  const auto all = server_.Requests();
  EXPECT_EQ(
      std::count_if(all.begin(), all.end(), [](const Request& q) { return q.path == "/loop"; }),
      1 + 5);
}

TEST_F(HttpTest, PostFormRoundTripsChineseAndReservedCharacters) {
  const HttpHeaders fields = {{"name", "张三"}, {"q", "&=+ /%"}, {"空 键", ""}};
  const std::string body = platform::FormEncode(fields);
  const HttpResponse r = session_.PostForm(server_.Url("/echo"), body);
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.body, body);
  EXPECT_EQ(r.Header("X-Echo-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(DecodeForm(r.body), fields);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].method, "POST");
}

TEST_F(HttpTest, SessionKeepsItsConnectionAlive) {
  EXPECT_TRUE(session_.Get(server_.Url("/hello")).Ok());
  EXPECT_TRUE(session_.PostForm(server_.Url("/echo"), "a=1").Ok());
  EXPECT_TRUE(session_.Get(server_.Url("/hello")).Ok());
  EXPECT_EQ(server_.Connections(), 1);
}

TEST_F(HttpTest, SilentServerFailsAfterTheReadTimeout) {
  session_.SetReadTimeout(300);
  const auto start = Clock::now();
  const HttpResponse r = session_.Get(server_.Url("/stall"));
  const auto elapsed = Clock::now() - start;
  EXPECT_FALSE(r.completed);
  EXPECT_EQ(r.error, "no data received for 300 ms");
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  // The time-out set, not the session's default of 30 s (whatever the machine's load).
  EXPECT_LT(elapsed, std::chrono::seconds(15));
}

TEST_F(HttpTest, SlowSteadyReplyOutlastsTheReadTimeout) {
  session_.SetReadTimeout(300);
  const HttpResponse r = session_.Get(server_.Url("/trickle"));
  EXPECT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.body, "abababababab");
}

TEST_F(HttpTest, ClosedPortFails) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  close(s);  // bound but never listening: the port is closed

  const HttpResponse r =
      session_.Get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/");
  EXPECT_FALSE(r.completed);
  EXPECT_FALSE(r.error.empty());
}

TEST_F(HttpTest, DownloadReplacesTheFileWhenComplete) {
  const fs::path path = dir_ / "图像.zip";
  WriteFile(path, "old contents");
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  const HttpResponse r =
      session_.Download(server_.Url("/big"), path.string(), [&](uint64_t received, uint64_t total) {
        calls.emplace_back(received, total);
        return true;
      });
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_TRUE(r.body.empty());
  EXPECT_TRUE(ReadFile(path) == BigBody());
  EXPECT_FALSE(fs::exists(path.string() + ".part"));

  ASSERT_FALSE(calls.empty());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, BigBody().size());
    if (i > 0) {
      EXPECT_GE(calls[i].first, calls[i - 1].first);
    }
  }
  EXPECT_EQ(calls.back().first, BigBody().size());
}

TEST_F(HttpTest, FailedDownloadLeavesNoPartAndKeepsAnEarlierFile) {
  struct Case {
    const char* what;
    const char* route;
    bool cancel;
    bool completed;  // a reply arrived, but its status is a failure
  };
  const Case cases[] = {
      {"cut short", "/short", false, false},
      {"cancelled", "/big", true, false},
      {"error status", "/missing", false, true},
      {"silent server", "/stall", false, false},
  };
  session_.SetReadTimeout(200);
  for (const Case& c : cases) {
    for (const bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (earlier ? ", earlier file" : ", no earlier file"));
      const fs::path path = dir_ / "out.bin";
      fs::remove(path);
      if (earlier) WriteFile(path, "earlier");
      int calls = 0;
      const HttpResponse r =
          session_.Download(server_.Url(c.route), path.string(), [&](uint64_t, uint64_t) {
            ++calls;
            return !c.cancel;
          });
      EXPECT_FALSE(r.Ok());
      EXPECT_EQ(r.completed, c.completed);
      EXPECT_FALSE(r.error.empty());
      if (c.cancel) {
        EXPECT_EQ(r.error, "cancelled");
      }
      if (c.completed) {
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(calls, 0) << "an error page is no progress";
      }
      EXPECT_FALSE(fs::exists(path.string() + ".part"));
      if (earlier) {
        EXPECT_EQ(ReadFile(path), "earlier");
      } else {
        EXPECT_FALSE(fs::exists(path));
      }
    }
  }

  const HttpResponse r =
      session_.Download(server_.Url("/big"), (dir_ / "no such folder" / "x").string());
  EXPECT_FALSE(r.completed);
  EXPECT_FALSE(r.error.empty());
}

// A reply is complete only when its end is provable: by its Content-Length, by the closing chunk
// of a chunked body; a body that just stops when the connection closes is refused like a cut one,
// and a download of it leaves nothing.
TEST_F(HttpTest, OnlyARepliesProvableEndMakesItComplete) {
  struct Case {
    const char* route;
    bool ok;
    bool endUnverified;
    std::string body;
  };
  const Case cases[] = {
      {"/hello", true, false, "hello"},
      {"/chunked", true, false, "hello world"},
      {"/nolength", false, true, ""},
      {"/chunkcut", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    const HttpResponse got = session_.Get(server_.Url(c.route));
    EXPECT_EQ(got.Ok(), c.ok) << got.error;
    EXPECT_EQ(got.endUnverified, c.endUnverified);
    EXPECT_EQ(got.body, c.body);
    if (!c.ok) {
      EXPECT_FALSE(got.error.empty());
    }

    const fs::path path = dir_ / "reply.bin";
    WriteFile(path, "earlier");
    const HttpResponse saved = session_.Download(server_.Url(c.route), path.string());
    EXPECT_EQ(saved.Ok(), c.ok) << saved.error;
    EXPECT_EQ(saved.endUnverified, c.endUnverified);
    EXPECT_EQ(ReadFile(path), c.ok ? c.body : "earlier");
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
  }
  // An error page stays a completed reply with its status, however it ended.
  const HttpResponse missing = session_.Get(server_.Url("/missing-nolength"));
  EXPECT_TRUE(missing.completed) << missing.error;
  EXPECT_EQ(missing.status, 404);
}

// Only a 200 is a whole file: a 206 to a request that asked for no range, and for a download any
// other 2xx, is refused and leaves no file; a reply with both Content-Length and chunked coding,
// with two lengths that disagree, or in a content coding nobody asked for, is refused as soon as
// its headers end, before any of its body.
TEST_F(HttpTest, OnlyAWholeUnambiguousReplyIsTaken) {
  using Failure = HttpResponse::Failure;
  struct Case {
    const char* route;
    bool download;
    Failure failure;
  };
  const Case cases[] = {
      {"/partial", false, Failure::kNotWhole},
      {"/partial", true, Failure::kNotWhole},
      {"/created", true, Failure::kNotTheFile},
      {"/non-authoritative", true, Failure::kNotTheFile},
      {"/both", false, Failure::kAmbiguousLength},
      {"/both", true, Failure::kAmbiguousLength},
      {"/lengths", false, Failure::kAmbiguousLength},
      {"/lengths", true, Failure::kAmbiguousLength},
      {"/coded", false, Failure::kEncoded},
      {"/coded", true, Failure::kEncoded},
  };
  // Far longer than any of these takes; the body of "/both" never ends.
  session_.SetReadTimeout(10000);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.route) + (c.download ? " downloaded" : " got"));
    const fs::path path = dir_ / "reply.bin";
    WriteFile(path, "earlier");
    int calls = 0;
    const HttpResponse r = c.download ? session_.Download(server_.Url(c.route), path.string(),
                                                          [&](uint64_t, uint64_t) {
                                                            ++calls;
                                                            return true;
                                                          })
                                      : session_.Get(server_.Url(c.route));
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.failure, c.failure) << r.error;
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ReadFile(path), "earlier");
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
  }
  // A range asked for is a range received.
  const HttpResponse ranged = session_.Get(server_.Url("/partial"), {{"Range", "bytes=0-4"}});
  EXPECT_TRUE(ranged.Ok()) << ranged.error;
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.body, "01234");
  // A 201 stays a reply like any other to a GET.
  EXPECT_TRUE(session_.Get(server_.Url("/created")).Ok());
  // The identity coding is no coding, and one length said twice is one length.
  EXPECT_EQ(session_.Get(server_.Url("/identity")).body, "plain");
  EXPECT_EQ(session_.Get(server_.Url("/same-lengths")).body, "six by");
}

// The temporary file is made afresh: a link planted at its name is replaced, not written through,
// and a file another writer put in its place before the end is neither kept nor removed.
TEST_F(HttpTest, TheTemporaryFileIsTheDownloadsOwn) {
  const fs::path path = dir_ / "out.bin";
  const std::string part = path.string() + ".part";
  WriteFile(dir_ / "victim", "keep");
  fs::create_symlink(dir_ / "victim", part);
  HttpResponse r = session_.Download(server_.Url("/hello"), path.string());
  EXPECT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(ReadFile(path), "hello");
  EXPECT_EQ(ReadFile(dir_ / "victim"), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(part)));

  // A leftover regular file of an earlier run is no obstacle either.
  WriteFile(part, "leftover");
  r = session_.Download(server_.Url("/hello"), path.string());
  EXPECT_TRUE(r.Ok()) << r.error;
  EXPECT_FALSE(fs::exists(part));

  fs::remove(path);
  bool replaced = false;
  r = session_.Download(server_.Url("/big"), path.string(), [&](uint64_t, uint64_t) {
    if (!replaced) {
      replaced = true;
      fs::remove(part);
      WriteFile(part, "another writer's");
    }
    return true;
  });
  EXPECT_TRUE(replaced);
  EXPECT_FALSE(r.Ok());
  EXPECT_FALSE(r.error.empty());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(ReadFile(part), "another writer's");
}

// With a piece size, progress comes after every piece of at most that size, up to the whole.
TEST_F(HttpTest, DownloadReportsEveryPiece) {
  session_.SetPieceSize(1000);
  std::vector<uint64_t> totals;
  const HttpResponse r = session_.Download(server_.Url("/big"), (dir_ / "big.bin").string(),
                                           [&](uint64_t received, uint64_t) {
                                             totals.push_back(received);
                                             return true;
                                           });
  ASSERT_TRUE(r.Ok()) << r.error;
  const uint64_t size = BigBody().size();
  ASSERT_GE(totals.size(), (size + 999) / 1000);
  uint64_t before = 0;
  for (const uint64_t total : totals) {
    EXPECT_GT(total, before);
    EXPECT_LE(total - before, 1000u);
    before = total;
  }
  EXPECT_EQ(totals.back(), size);
}

TEST(HttpEncode, PercentEncodeKeepsOnlyUnreservedCharacters) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {" ", "%20"},
      {"&=+/%?#", "%26%3D%2B%2F%25%3F%23"},
      {"张", "%E5%BC%A0"},
      {std::string_view("\0\xff", 2), "%00%FF"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(platform::PercentEncode(text), encoded);
}

TEST(HttpEncode, FormEncodeJoinsEncodedPairs) {
  const std::pair<HttpHeaders, std::string> cases[] = {
      {{}, ""},
      {{{"a", "1"}}, "a=1"},
      {{{"a b", "x&y"}, {"k", "="}}, "a%20b=x%26y&k=%3D"},
      {{{"empty", ""}, {"", "v"}}, "empty=&=v"},
  };
  for (const auto& [fields, encoded] : cases) EXPECT_EQ(platform::FormEncode(fields), encoded);
}

}  // namespace

#include "platform/http.h"
#include "platform/text.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The easy handle lives in a multi handle of its own: the multi keeps the connections alive
// between requests, and driving it ourselves lets a silent peer be noticed to the millisecond
// (curl_easy_perform only wakes once a second when nothing arrives).
struct Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
};

// One request's state, shared with libcurl's callbacks (all run on the calling thread).
struct Transfer {
  CURL* easy = nullptr;
  int readTimeoutMs = 0;
  bool connected = false;
  Clock::time_point lastActivity;
  curl_off_t uploaded = 0;
  HttpHeaders headers;
  std::string* body = nullptr;  // Get and PostForm
  std::FILE* file = nullptr;    // Download
  int writeErrno = 0;
  uint64_t received = 0;
  uint64_t arrived = 0;  // every byte of headers and bodies, for the minimum rate
  Clock::time_point rateWindowStart;
  uint64_t rateWindowBytes = 0;
  uint64_t maxBody = 0;
  bool askedRange = false;        // the request carried a Range header
  bool followsRedirects = false;  // libcurl follows a 3xx that names its Location
  // The reply is not 2xx and was ended after its headers: its status is the whole answer.
  bool errorEnded = false;
  uint64_t expectedBody = 0;  // SetExpectedBodySize
  HttpResponse::Failure failure = HttpResponse::Failure::kNone;
  size_t pieceSize = 0;  // Download: the largest piece between two progress reports
  const HttpProgress* progress = nullptr;
  const std::atomic<bool>* cancelFlag = nullptr;  // SetCancelFlag
};

std::string_view Trim(std::string_view s) { return TrimBlanks(s); }

bool Contains(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return EqualsNoCase(h.first, name); });
}

// Whether the Content-Length headers (repeated, or one holding a list) name more than one length.
bool HasConflictingLengths(const HttpHeaders& headers) {
  std::optional<std::string_view> first;
  for (const auto& [name, value] : headers) {
    if (!EqualsNoCase(name, "Content-Length")) continue;
    std::string_view rest = value;
    for (;;) {
      const size_t comma = rest.find(',');
      const std::string_view length = Trim(rest.substr(0, comma));
      if (!first) first = length;
      if (length != *first) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// Whether the body comes in a content coding other than the identity.
bool IsCoded(const HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (!EqualsNoCase(name, "Content-Encoding")) continue;
    std::string_view rest = value;
    for (;;) {
      const size_t comma = rest.find(',');
      const std::string_view coding = Trim(rest.substr(0, comma));
      if (!coding.empty() && !EqualsNoCase(coding, "identity")) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

// What a reply whose headers just ended (t.headers are its own) is refused for, if anything.
HttpResponse::Failure RefusedFromHeaders(const Transfer& t) {
  using Failure = HttpResponse::Failure;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return Failure::kNone;  // an interim reply; the real one follows
  // Which of the two lengths holds is a matter of opinion between peers.
  if (Contains(t.headers, "Transfer-Encoding") && Contains(t.headers, "Content-Length"))
    return Failure::kAmbiguousLength;
  if (HasConflictingLengths(t.headers)) return Failure::kAmbiguousLength;
  if (status >= 200 && status < 300) {
    // A file is whole only as a 200; a part of one is no file at all.
    if (status == 206 && !t.askedRange) return Failure::kNotWhole;
    if (t.file != nullptr && status == 206) return Failure::kNotWhole;
    if (t.file != nullptr && status != 200) return Failure::kNotTheFile;
    // Nothing asks for a coding, so the body would be taken as the coded bytes.
    if (IsCoded(t.headers)) return Failure::kEncoded;
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // A body announced at another size than the one expected is not waited for.
    if (t.expectedBody > 0 && length >= 0 && static_cast<uint64_t>(length) != t.expectedBody)
      return Failure::kWrongSize;
    if (t.maxBody > 0 && length > 0 && static_cast<uint64_t>(length) > t.maxBody)
      return Failure::kTooLarge;
  }
  return Failure::kNone;
}

// Whether the reply whose headers just ended is an error reply, ended there: a status that is not
// 2xx tells the caller all it uses, so a body that may be endless or trickle is never waited for
// nor kept. A redirect that libcurl follows goes on to the next reply.
bool EndsAtItsHeaders(const Transfer& t) {
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 300) return false;
  return !(status >= 300 && status < 400 && t.followsRedirects && Contains(t.headers, "Location"));
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.lastActivity = Clock::now();
  t.arrived += n;
  std::string_view line(data, n);
  // The end of a reply's headers: what is refused from them is refused before its body.
  if (Trim(line).empty()) {
    if (const HttpResponse::Failure refused = RefusedFromHeaders(t);
        refused != HttpResponse::Failure::kNone) {
      t.failure = refused;
      return 0;
    }
    if (EndsAtItsHeaders(t)) {
      t.errorEnded = true;
      return 0;
    }
  }
  // Every response (1xx, redirects, a proxy's CONNECT) starts with its status line; only the last
  // one's headers are the reply's.
  if (line.starts_with("HTTP/")) {
    t.headers.clear();
    return n;
  }
  if (line.starts_with(" ") || line.starts_with("\t")) {  // folded continuation
    if (!t.headers.empty() && !Trim(line).empty()) {
      t.headers.back().second += ' ';
      t.headers.back().second += Trim(line);
    }
    return n;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos)
    t.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                           std::string(Trim(line.substr(colon + 1))));
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.lastActivity = Clock::now();
  t.arrived += n;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  // Only a 2xx reply has a body anyone takes; any other ends here, as at its headers.
  if (status < 200 || status >= 300) {
    t.errorEnded = true;
    return 0;
  }
  if (t.maxBody > 0 && (t.received + n < t.received || t.received + n > t.maxBody)) {
    t.failure = HttpResponse::Failure::kTooLarge;
    return 0;
  }
  if (!t.file) {
    t.received += n;
    t.body->append(data, n);
    return n;
  }
  // Written and reported piece by piece, so a progress display moves with every piece.
  curl_off_t total = -1;
  curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
  const size_t step = t.pieceSize > 0 ? t.pieceSize : n;
  for (size_t at = 0; at < n; at += step) {
    const size_t piece = std::min(step, n - at);
    if (std::fwrite(data + at, 1, piece, t.file) != piece) {
      t.writeErrno = errno;
      return 0;
    }
    t.received += piece;
    if (t.progress && *t.progress &&
        !(*t.progress)(t.received, total > 0 ? static_cast<uint64_t>(total) : 0)) {
      t.failure = HttpResponse::Failure::kCancelled;
      return 0;
    }
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = Clock::now();
  if (ulnow > t.uploaded) {  // a peer reading a long body is busy, not silent
    t.uploaded = ulnow;
    t.lastActivity = now;
  }
  if (t.connected && t.readTimeoutMs > 0 &&
      now - t.lastActivity > std::chrono::milliseconds(t.readTimeoutMs)) {
    t.failure = HttpResponse::Failure::kSilence;
    return 1;
  }
  // Checked on every tick, so a transfer that waits on a silent peer ends too.
  if (t.cancelFlag && t.cancelFlag->load()) {
    t.failure = HttpResponse::Failure::kCancelled;
    return 1;
  }
  return 0;
}

// Called once the connection (and any TLS or proxy handshake) is up, before each request is sent:
// from here on silence counts against the read time-out.
int OnConnected(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.connected = true;
  t.lastActivity = Clock::now();
  t.rateWindowStart = t.lastActivity;
  t.rateWindowBytes = t.arrived;
  t.uploaded = 0;
  return CURL_PREREQFUNC_OK;
}

curl_slist* Append(curl_slist* list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list, line.c_str());
  if (!grown) {
    curl_slist_free_all(list);
    throw std::bad_alloc();
  }
  return grown;
}

struct Settings {
  int connectTimeoutMs;
  int readTimeoutMs;
  const std::string& userAgent;
  const std::string& caFile;
  int deadlineMs;
  uint32_t minRate;
  int rateWindowMs;
  uint64_t maxBody;
  uint64_t expectedBody;
};

// The limits over the whole call, checked between the library's steps: the deadline, and the
// minimum rate over each window once connected. True when the call must end.
bool Overdue(const Settings& s, Transfer& t, Clock::time_point deadline) {
  const auto now = Clock::now();
  if (s.deadlineMs > 0 && now >= deadline) {
    t.failure = HttpResponse::Failure::kDeadline;
    return true;
  }
  if (t.connected && s.minRate > 0 && s.rateWindowMs > 0 &&
      now - t.rateWindowStart >= std::chrono::milliseconds(s.rateWindowMs)) {
    const uint64_t least = uint64_t{s.minRate} * static_cast<uint64_t>(s.rateWindowMs) / 1000;
    if (t.arrived - t.rateWindowBytes < least) {
      t.failure = HttpResponse::Failure::kTooSlow;
      return true;
    }
    t.rateWindowStart = now;
    t.rateWindowBytes = t.arrived;
  }
  return false;
}

CURLcode Drive(const Handles& h, const Settings& s, Transfer& t) {
  if (curl_multi_add_handle(h.multi, h.easy) != CURLM_OK) return CURLE_FAILED_INIT;
  const auto callDeadline = Clock::now() + std::chrono::milliseconds(s.deadlineMs);
  CURLcode result = CURLE_OK;
  bool finished = false;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(h.multi, &running) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        finished = true;
      }
    }
    if (finished || running == 0 || Overdue(s, t, callDeadline)) break;
    int waitMs = 1000;
    if (t.connected && t.readTimeoutMs > 0) {
      const auto deadline = t.lastActivity + std::chrono::milliseconds(t.readTimeoutMs);
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1;
      waitMs = static_cast<int>(std::clamp<long long>(left, 0, waitMs));
    }
    if (s.deadlineMs > 0) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(callDeadline - Clock::now()).count() + 1;
      waitMs = static_cast<int>(std::clamp<long long>(left, 0, waitMs));
    }
    if (curl_multi_poll(h.multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) break;
  }
  curl_multi_remove_handle(h.multi, h.easy);
  return finished ? result : CURLE_FAILED_INIT;
}

// Whether a complete reply's body provably arrived whole. libcurl fails a body shorter than its
// Content-Length and a chunked body without its closing chunk, and HTTP/2 frames mark the end; a
// body without any of these ends wherever the connection closed. Only a 2xx reply is a reply
// anyone uses; the others (and those that carry no body) are left as they are.
bool EndVerified(CURL* easy, const HttpResponse& r) {
  if (r.status < 200 || r.status >= 300 || r.status == 204) return true;
  long version = 0;
  if (curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
      version >= CURL_HTTP_VERSION_2_0)
    return true;
  std::string coding = r.Header("Transfer-Encoding");
  for (char& c : coding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (coding.find("chunked") != std::string::npos) return true;
  const std::string length(Trim(r.Header("Content-Length")));
  return !length.empty() && length.find_first_not_of("0123456789") == std::string::npos;
}

HttpResponse Perform(void* handles, const Settings& s, const std::string& url,
                     const HttpHeaders& headers, const std::string* postBody, Transfer& t) {
  HttpResponse r;
  auto* h = static_cast<Handles*>(handles);
  if (!h) {
    r.error = "HTTP client could not be started";
    return r;
  }
  CURL* easy = h->easy;
  curl_easy_reset(easy);
  t.easy = easy;
  t.readTimeoutMs = s.readTimeoutMs;
  t.maxBody = s.maxBody;
  t.askedRange = Contains(headers, "Range");
  t.followsRedirects = postBody == nullptr;
  if (s.expectedBody > 0) {
    t.expectedBody = s.expectedBody;
    // More than expected is cut off where the limit would cut it.
    if (t.maxBody == 0 || t.maxBody > s.expectedBody) t.maxBody = s.expectedBody;
  }

  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  if (s.connectTimeoutMs > 0)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connectTimeoutMs));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.caFile.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, s.caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(easy, CURLOPT_USERAGENT, s.userAgent.c_str());
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, OnConnected);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);

  curl_slist* list = nullptr;
  if (postBody) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, postBody->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    if (!Contains(headers, "Content-Type"))
      list = Append(list, "Content-Type: application/x-www-form-urlencoded");
    // Many servers never answer "100 Continue"; waiting for it only delays the body.
    if (!Contains(headers, "Expect")) list = Append(list, "Expect:");
  } else {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    // What was asked for over TLS never comes back in clear, whatever the site redirects to.
    const bool secure =
        url.size() >= 8 && EqualsNoCase(std::string_view(url).substr(0, 8), "https://");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  }
  for (const auto& [name, value] : headers)
    list = Append(list, value.empty() ? name + ";" : name + ": " + value);  // "X;" sends it empty
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  const CURLcode rc = Drive(*h, s, t);
  curl_slist_free_all(list);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  r.status = static_cast<int>(status);
  r.headers = std::move(t.headers);
  r.completed = rc == CURLE_OK || t.errorEnded;
  if (r.completed && !EndVerified(easy, r)) {
    r.completed = false;
    r.endUnverified = true;
    r.error = "the reply's end cannot be verified (no Content-Length, not chunked)";
  }
  if (r.completed || r.endUnverified) return r;
  r.failure = t.failure;
  if (r.failure == HttpResponse::Failure::kNone) {
    long redirects = 0;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    if (rc == CURLE_TOO_MANY_REDIRECTS) {
      r.failure = HttpResponse::Failure::kTooManyRedirects;
    } else if (rc == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) {
      r.failure = HttpResponse::Failure::kRedirectRefused;
      char* to = nullptr;
      if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &to) == CURLE_OK && to)
        r.redirectedTo = to;
    } else {
      r.failure = HttpResponse::Failure::kOther;
    }
  }
  using Failure = HttpResponse::Failure;
  if (t.failure == Failure::kCancelled)
    r.error = "cancelled";
  else if (t.failure == Failure::kSilence)
    r.error = "no data received for " + std::to_string(s.readTimeoutMs) + " ms";
  else if (t.failure == Failure::kDeadline)
    r.error = "not done within " + std::to_string(s.deadlineMs) + " ms";
  else if (t.failure == Failure::kTooSlow)
    r.error = "fewer than " + std::to_string(s.minRate) + " bytes a second over " +
              std::to_string(s.rateWindowMs) + " ms";
  else if (t.failure == Failure::kTooLarge)
    r.error = "the reply is larger than " + std::to_string(t.maxBody) + " bytes";
  else if (t.failure == Failure::kNotWhole)
    r.error = "HTTP status " + std::to_string(r.status) + " is not the whole file";
  else if (t.failure == Failure::kNotTheFile)
    r.error = "HTTP status " + std::to_string(r.status) + " is not the file itself";
  else if (t.failure == Failure::kAmbiguousLength)
    r.error = Contains(r.headers, "Transfer-Encoding")
                  ? "the reply carries both Content-Length and Transfer-Encoding"
                  : "the reply carries different Content-Lengths";
  else if (t.failure == Failure::kEncoded)
    r.error = "the reply comes in a content coding (" + r.Header("Content-Encoding") + ")";
  else if (t.failure == Failure::kWrongSize)
    r.error = "the reply announced another size than " + std::to_string(s.expectedBody) + " bytes";
  else if (t.writeErrno != 0)
    r.error = std::generic_category().message(t.writeErrno);
  else if (errorText[0] != '\0')
    r.error = errorText;
  else
    r.error = curl_easy_strerror(rc);
  return r;
}

}  // namespace

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (EqualsNoCase(key, name)) return value;
  return {};
}

HttpSession::HttpSession() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto* h = new Handles;
  h->easy = curl_easy_init();
  h->multi = curl_multi_init();
  if (!h->easy || !h->multi) {
    if (h->easy) curl_easy_cleanup(h->easy);
    if (h->multi) curl_multi_cleanup(h->multi);
    delete h;
    return;
  }
  curl_ = h;
}

HttpSession::~HttpSession() {
  auto* h = static_cast<Handles*>(curl_);
  if (!h) return;
  curl_easy_cleanup(h->easy);
  curl_multi_cleanup(h->multi);
  delete h;
}

HttpResponse HttpSession::Get(const std::string& url, const HttpHeaders& headers) {
  std::string body;
  Transfer t;
  t.body = &body;
  t.cancelFlag = cancelFlag_;
  HttpResponse r = Perform(curl_,
                           {connectTimeoutMs_, readTimeoutMs_, userAgent_, caFile_, deadlineMs_,
                            minRate_, rateWindowMs_, maxBody_, expectedBody_},
                           url, headers, nullptr, t);
  if (r.completed) r.body = std::move(body);
  return r;
}

HttpResponse HttpSession::PostForm(const std::string& url, const std::string& body,
                                   const HttpHeaders& headers) {
  std::string reply;
  Transfer t;
  t.body = &reply;
  t.cancelFlag = cancelFlag_;
  HttpResponse r = Perform(curl_,
                           {connectTimeoutMs_, readTimeoutMs_, userAgent_, caFile_, deadlineMs_,
                            minRate_, rateWindowMs_, maxBody_, expectedBody_},
                           url, headers, &body, t);
  if (r.completed) r.body = std::move(reply);
  return r;
}

HttpResponse HttpSession::Download(const std::string& url, const std::string& path,
                                   const HttpProgress& progress, const HttpHeaders& headers) {
  return DownloadTo(url, nullptr, path, progress, headers);
}

HttpResponse HttpSession::DownloadPost(const std::string& url, const std::string& body,
                                       const std::string& path, const HttpProgress& progress,
                                       const HttpHeaders& headers) {
  return DownloadTo(url, &body, path, progress, headers);
}

HttpResponse HttpSession::DownloadTo(const std::string& url, const std::string* postBody,
                                     const std::string& path, const HttpProgress& progress,
                                     const HttpHeaders& headers) {
  // The reply lands beside the target and replaces it only when complete, so an earlier copy
  // survives any failure.
  const std::string part = path + ".part";
  HttpResponse r;
  // Created afresh, never through a link planted at the name: a leftover of an earlier run is
  // removed first (unlink removes a link itself, not what it points to).
  ::unlink(part.c_str());
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!file) {
    r.fileError = errno;
    r.error = "cannot create " + part + ": " + std::generic_category().message(errno);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(part.c_str());
    }
    return r;
  }
  Transfer t;
  t.file = file;
  t.progress = &progress;
  t.pieceSize = pieceSize_;
  t.cancelFlag = cancelFlag_;
  r = Perform(curl_,
              {connectTimeoutMs_, readTimeoutMs_, userAgent_, caFile_, deadlineMs_, minRate_,
               rateWindowMs_, maxBody_, expectedBody_},
              url, headers, postBody, t);
  r.fileError = t.writeErrno;
  // The name still holds the file written here, not one another writer put in its place.
  struct stat written {
  }, named{};
  const bool ours = ::fstat(fd, &written) == 0 && ::lstat(part.c_str(), &named) == 0 &&
                    written.st_dev == named.st_dev && written.st_ino == named.st_ino;
  const int closeErrno = std::fclose(file) == 0 ? 0 : errno;
  if (r.Ok() && closeErrno != 0) {
    r.completed = false;
    r.fileError = closeErrno;
    r.error = "cannot write " + part + ": " + std::generic_category().message(closeErrno);
  } else if (r.Ok() && !ours) {
    r.completed = false;
    r.error = "cannot keep " + part + ": another file took its place";
    return r;  // that file is not ours to remove
  } else if (r.Ok() && std::rename(part.c_str(), path.c_str()) != 0) {
    r.completed = false;
    r.fileError = errno;
    r.error = "cannot replace " + path + ": " + std::generic_category().message(errno);
  } else if (r.Ok()) {
    return r;
  }
  if (ours) std::remove(part.c_str());
  if (r.completed) r.error = "HTTP status " + std::to_string(r.status);
  return r;
}

std::string FormEncode(const HttpHeaders& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += PercentEncode(name);
    out += '=';
    out += PercentEncode(value);
  }
  return out;
}

}  // namespace platform

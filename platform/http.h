// HTTP client for the remote archive and the update site. Calls block; make them from worker
// threads. HTTPS certificates are verified; a proxy is taken from the usual environment variables.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  // False when no complete reply arrived (connection refused, time-out, cut short, cancelled).
  // A 2xx reply counts as complete only when its end can be verified: it announced its length
  // (Content-Length), came chunked with its closing chunk, or came over HTTP/2 or later. A body
  // that simply stops when the connection closes could have been cut anywhere. A reply of any
  // other status is complete once its headers have arrived: its status is all it tells, and its
  // body is neither waited for nor kept (the transfer ends there), however long it would be.
  bool completed = false;
  // The reply arrived up to the closing of the connection but carried nothing by which its end
  // could be verified (see above); `completed` is then false.
  bool endUnverified = false;
  int status = 0;
  HttpHeaders headers;  // reply headers, in order received
  std::string body;     // a 2xx reply's; empty for any other
  std::string error;    // reason when not completed
  // Why it did not complete, where the caller may want to say so in its own words.
  enum class Failure {
    kNone,
    kCancelled,
    kSilence,           // SetReadTimeout
    kDeadline,          // SetDeadline
    kTooSlow,           // SetMinimumRate
    kTooLarge,          // SetMaxBodySize
    kWrongSize,         // SetExpectedBodySize
    kTooManyRedirects,  // more than 5, a loop among them
    kRedirectRefused,   // to a scheme this transfer may not use (file:, http: after https:)
    kNotWhole,          // a download answered with 206 Partial Content, or a 206 to a request
                        // that asked for no range
    kNotTheFile,        // a download answered with another 2xx than 200 or 206 (203, 204, 205...)
    kAmbiguousLength,   // the reply carries both Content-Length and Transfer-Encoding, or two
                        // different Content-Lengths
    kEncoded,  // a 2xx reply in a content coding (Content-Encoding), which no call asks for
    kOther,    // refused, unreachable, certificate, cut short, write error...
  };
  Failure failure = Failure::kNone;
  // kRedirectRefused: the address the refused redirect pointed to.
  std::string redirectedTo;
  // Download: the errno of a failure of the local file (created, written, closed or named), which
  // is no fault of the server's; 0 otherwise.
  int fileError = 0;

  bool Ok() const { return completed && status >= 200 && status < 300; }
  // First header of that name (case-insensitive), or "".
  std::string Header(std::string_view name) const;
};

// Progress: bytes received so far and the total (0 when unknown), after every piece of the body
// written (SetPieceSize). Return false to cancel.
using HttpProgress = std::function<bool(uint64_t received, uint64_t total)>;

class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
  // The longest wait for data once connected; a peer silent for longer fails the request.
  void SetReadTimeout(int ms) { readTimeoutMs_ = ms; }
  void SetUserAgent(std::string agent) { userAgent_ = std::move(agent); }
  // HTTPS trusts only the certificates of this PEM file instead of the system's store (a site
  // with its own CA; the tests' CA). Empty: the system's store.
  void SetCaFile(std::string path) { caFile_ = std::move(path); }
  // Once the flag is set (from any thread), the transfer under way ends within about a second,
  // also while it waits on a silent peer; the reply fails as "cancelled". Null: none. The flag
  // must outlive the calls.
  void SetCancelFlag(const std::atomic<bool>* flag) { cancelFlag_ = flag; }
  // The largest piece of a body between two progress reports; 0 (the default): as the data
  // arrives from the network.
  void SetPieceSize(std::size_t bytes) { pieceSize_ = bytes; }
  // The longest a whole call may take, connecting included (checked about once a second); 0
  // (the default): no limit but the time-outs, which a site trickling its reply never trips.
  void SetDeadline(int ms) { deadlineMs_ = ms; }
  // Once connected, fewer than `bytesPerSecond` on average over any `windowMs` fails the call;
  // 0: no minimum.
  void SetMinimumRate(std::uint32_t bytesPerSecond, int windowMs) {
    minRate_ = bytesPerSecond;
    rateWindowMs_ = windowMs;
  }
  // The largest body of a reply (only a 2xx reply has one): one that announces more is refused
  // from its headers, before any of its body is taken, one that sends more is cut off there. 0:
  // no limit.
  void SetMaxBodySize(std::uint64_t bytes) { maxBody_ = bytes; }
  // The size a 2xx reply's body must have: one that announces another length is refused from its
  // headers, before any of its body is taken (kWrongSize); one that sends more is cut off there
  // (kTooLarge). 0: any size.
  void SetExpectedBodySize(std::uint64_t bytes) { expectedBody_ = bytes; }

  // GET and the downloads follow up to 5 redirects, to http or https; a call that starts on
  // https follows only https, so nothing asked for over TLS arrives in clear. Every call refuses,
  // as soon as its headers end, a reply that carries both Content-Length and Transfer-Encoding or
  // two different Content-Lengths (which length holds is a matter of opinion, and such a reply is
  // how requests are smuggled), a 206 Partial Content to a request without a Range header, and a
  // 2xx reply in a content coding: no call sends Accept-Encoding, so its body would be taken as
  // the coded bytes.
  HttpResponse Get(const std::string& url, const HttpHeaders& headers = {});
  // POST with an application/x-www-form-urlencoded body (see FormEncode).
  HttpResponse PostForm(const std::string& url, const std::string& body,
                        const HttpHeaders& headers = {});
  // Streams the body into path. Only a complete 200 reply is kept, the whole file and nothing
  // else; otherwise the partial file is removed and the response says why. The body of the
  // returned response stays empty. The reply is written to "<path>.part", created afresh without
  // following a link (whatever is at that name is removed first), and renamed onto path only when
  // it is still the file this call created.
  HttpResponse Download(const std::string& url, const std::string& path,
                        const HttpProgress& progress = {}, const HttpHeaders& headers = {});
  // The same for a POST with a form body (a site that hands out files for a form).
  HttpResponse DownloadPost(const std::string& url, const std::string& body,
                            const std::string& path, const HttpProgress& progress = {},
                            const HttpHeaders& headers = {});

 private:
  HttpResponse DownloadTo(const std::string& url, const std::string* postBody,
                          const std::string& path, const HttpProgress& progress,
                          const HttpHeaders& headers);

  void* curl_ = nullptr;
  int connectTimeoutMs_ = 10000;
  int readTimeoutMs_ = 30000;
  std::string userAgent_ = "vxsuite";
  std::string caFile_;
  const std::atomic<bool>* cancelFlag_ = nullptr;
  std::size_t pieceSize_ = 0;
  int deadlineMs_ = 0;
  std::uint32_t minRate_ = 0;
  int rateWindowMs_ = 0;
  std::uint64_t maxBody_ = 0;
  std::uint64_t expectedBody_ = 0;
};

// name=value pairs joined with '&', each side percent-encoded (PercentEncode, platform/text.h).
std::string FormEncode(const HttpHeaders& fields);

}  // namespace platform

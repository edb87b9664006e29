// RemoteHttpClient: the two exchanges of the remote archive on platform::HttpSession — a form
// POST whose reply comes back as text, and the same POST whose reply is saved as a file while
// its progress is reported.
//
// What a reply must be before anyone uses it:
//  - the address is http or https with a host (and a port other than 0); anything else is
//    refused before any network activity;
//  - only a complete reply with a 2xx status is a reply: an error page, a redirect, a reply cut
//    short, one whose end cannot be verified (neither a Content-Length nor a complete chunked
//    body) or a silent server (connect and read time-outs) fail, with the reason;
//  - HTTPS verifies the server's certificate and name (against the system's store, or a CA file
//    the transport names);
//  - a download is written under a hidden temporary name beside its file ("." + its name +
//    kTransferSuffix, then the session's kTransferPartSuffix: no other file's name) and takes the
//    file's name only once it is complete and, when a size is expected, exactly that size; a failed
//    download leaves neither a partial nor a wrong file, and an earlier file of that name stays;
//  - a download with an expected size starts only when the folder's disk has room for it, is
//    refused from its headers when it announces another length, and is cut off as soon as it
//    sends more; one without an expected size is cut off before it fills the disk;
//  - however the server trickles: a search reply must be complete within a deadline and no
//    larger than a cap, and a download must keep a minimum rate.
//
// Reports of Download (msg, w, l), in order, through the caller's callback (the shell posts them
// to the main window): WM_DOWNLOAD_BEGIN first on every call; WM_DOWNLOAD_PROGRESS 0 when the
// transfer starts; WM_DOWNLOAD_BYTES (bytes so far, expected size) after every piece read, a
// piece being at most chunkSize bytes; WM_DOWNLOAD_PROGRESS 2 once the file is complete (only
// then);
// WM_DOWNLOAD_END last once the address was accepted.
//
// Thread: a worker's; one client per exchange, nothing shared.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// The bounds of the archive's transfers, those of the update launcher's.
inline constexpr int kRemoteSearchDeadlineMs = 60000;
inline constexpr std::uint64_t kRemoteSearchReplyCap = std::uint64_t{16} << 20;
inline constexpr std::uint32_t kRemoteMinimumRate = 1024;  // bytes a second
inline constexpr int kRemoteRateWindowMs = 60000;

// How the client connects (tests shorten the time-outs and trust their own CA).
struct RemoteTransport {
  int connectTimeoutMs = 10000;
  int readTimeoutMs = 30000;  // the longest silence of a connected server
  // Post: the longest the whole exchange may take, and the largest reply taken.
  int searchDeadlineMs = kRemoteSearchDeadlineMs;
  std::uint64_t searchReplyCap = kRemoteSearchReplyCap;
  // Download: fewer bytes a second than this over a whole window fails it.
  std::uint32_t minimumRate = kRemoteMinimumRate;
  int rateWindowMs = kRemoteRateWindowMs;
  std::string caFile;  // PEM; empty: the system's store
  // Once set (from any thread), the exchange under way ends within about a second, also while
  // it waits on a silent server, and fails as kCancelled. Null: none. Must outlive the calls.
  const std::atomic<bool>* cancelFlag = nullptr;
};

struct RemoteReply {
  enum class Kind {
    kOk,
    kBadAddress,    // no http(s) address with host and port: nothing was sent
    kFailed,        // no complete reply (refused, time-out, cut short, certificate)
    kHttpStatus,    // a complete reply whose status is not 2xx
    kSizeMismatch,  // a download of another size than expected, announced or sent
    kFileError,     // the file could not be written or named: the local disk's fault
    kCancelled,
    kTooLarge,  // a search reply beyond the cap
    kDeadline,  // a search not done within its deadline
    kTooSlow,   // a download below the minimum rate
    kNoSpace,   // the disk has no room for the expected download: nothing was sent
  };
  Kind kind = Kind::kFailed;
  int status = 0;
  std::string body;  // Post: the reply text (UTF-8 as received)
  // The transport's or the system's own words (English), for a log; never shown.
  std::string error;
  // What RemoteReplyText says of the cause, in the workbench's words and figures: kFailed which
  // way the exchange failed, kSizeMismatch the sizes, kFileError the system's reason, kTooSlow
  // the rate, kNoSpace the space needed and free.
  std::string detail;
  std::uint64_t limit = 0;  // kTooLarge: the cap; kDeadline: the milliseconds allowed
  std::int64_t bytes = 0;   // Download: the size of the saved file

  bool Ok() const { return kind == Kind::kOk; }
};

// The reason in a line for the user (Chinese).
std::string RemoteReplyText(const RemoteReply& reply);

struct RemoteAddress {
  std::string scheme;  // "http" or "https"
  std::string host;
  int port = 0;        // the scheme's default when the address names none
  std::string object;  // path and query, "/" at least
};
// Splits an http or https address; nothing for another scheme, no host, or a port of 0 or above
// 65535.
std::optional<RemoteAddress> ParseRemoteAddress(std::string_view url);

using RemoteReport = std::function<void(std::uint32_t msg, std::uintptr_t w, std::intptr_t l)>;

class RemoteHttpClient {
 public:
  explicit RemoteHttpClient(RemoteTransport transport = {}) : transport_(std::move(transport)) {}

  // The form body as it is (already encoded by whoever built it), sent UTF-8.
  RemoteReply Post(const std::string& url, const std::string& body);
  // Saves the reply to savePath (its folder is created). expectedSize above 0 must match the
  // reply's length and fit on the folder's disk. chunkSize is the largest piece between two
  // progress reports (40960 when 0 or less). `cancelled` is asked after every piece; the
  // transport's cancel flag also ends a transfer that waits on a silent server.
  RemoteReply Download(const std::string& url, const std::string& body, const std::string& savePath,
                       std::int64_t expectedSize, int chunkSize, const RemoteReport& report,
                       const std::function<bool()>& cancelled = {});

 private:
  RemoteTransport transport_;
};

}  // namespace vx

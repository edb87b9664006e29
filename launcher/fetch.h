// One file from the update site: fetched with platform::HttpSession (https with certificate
// verification unless the configuration chose plain http, connect and read time-outs, the status
// checked) into a file that appears only when the whole reply arrived.
//
// Blocks; call it from a worker thread (or from start-up, before any window exists).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace vx::launcher {

class OwnFolder;
struct LauncherSettings;

enum class FetchResult {
  kStored,        // `target` holds the complete reply
  kNoConnection,  // refused, no route, bad address
  kCertificate,   // the site's certificate was not accepted
  kTimedOut,      // the site stopped sending for longer than the read time-out
  kTooSlow,       // it sent too little for too long (the minimum rate), or the deadline passed
  kRedirected,    // a redirect that loops, or leads where a transfer of ours may not go (file:,
                  // plain http after https)
  kIncomplete,    // the reply ended before the size it announced, or with nothing that shows
                  // where it ends (neither a Content-Length nor a chunked body), or it was only a
                  // part of the file (206 Partial Content)
  kStatus,        // a reply with a status outside 200..299, or a 2xx that is not the file itself
                  // (203, 204, 205...)
  kMalformed,     // a reply whose headers contradict themselves (both Content-Length and chunked,
                  // or two different lengths)
  kEncoded,       // the file came in a content coding (Content-Encoding: gzip...), not as itself
  kTooLarge,      // more than the caller's limit, announced or sent
  kCannotWrite,   // the target could not be written
  kCancelled,
};

struct FetchOutcome {
  FetchResult result = FetchResult::kNoConnection;
  int status = 0;
  // The size the reply announced (Content-Length), -1 when it announced none.
  std::int64_t announcedSize = -1;
  // Stored: the file's size, proven whole by the transfer (its announced length, or the closing
  // chunk of a chunked reply). -1 otherwise.
  std::int64_t size = -1;
  std::uint64_t received = 0;
  // Why it failed, for the user (Chinese); empty when stored.
  std::string why;
  // The transfer library's own words, for the debug output.
  std::string detail;

  bool Ok() const { return result == FetchResult::kStored; }
};

// Bytes received so far and the size announced (0 when unknown), on the fetching thread.
using FetchProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Fetches settings.site + page into `name` in `folder` (the reply arrives beside it as
// "<name>.part" and is renamed onto it only when complete, so a failure leaves no file and an
// older one untouched; a folder that could not be opened fails as kCannotWrite). A reply is
// complete only when its end can be verified: one that announces no Content-Length and is not
// chunked is refused as kIncomplete, and so is any reply but a 200; one in a content coding (none
// is asked for) is refused as kEncoded. `maxBytes` 0 means no limit; a reply that announces more is
// refused before its body is taken. `cancel`, when given and set from any thread, ends the transfer
// within about a second, a stalled one too. Besides the settings' time-outs, a transfer fails when
// it brings less than the settings' minimum rate, and when `deadlineMs` (0: none) passes before it
// is done.
FetchOutcome FetchFile(const LauncherSettings& settings, const std::string& page,
                       const OwnFolder& folder, const std::string& name, std::uint64_t maxBytes,
                       const std::atomic<bool>* cancel = nullptr,
                       const FetchProgress& progress = {}, int deadlineMs = 0);

}  // namespace vx::launcher

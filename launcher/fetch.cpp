/*
 * Downloads one page of the update site into a file of an already opened folder and reports the
 * end as a result code with a sentence for the user. FetchFile turns away an unusable site or
 * folder, sets the session's limits and runs the transfer, then measures the stored file. A
 * transfer that failed goes through a chain of tests where the first match picks the FetchResult,
 * and the switch at the end words the reason from that result, the reply and the settings.
 */
#include "launcher/fetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "launcher/own_folder.h"
#include "launcher/settings.h"
#include "platform/http.h"
#include "platform/text.h"
#include "shared/utility.h"

namespace vx::launcher {
namespace {

// Only the text is lowered, so `word` must be given in lower case.
bool Mentions(const std::string& text, std::string_view word) {
  return platform::ToLowerAscii(text).find(word) != std::string::npos;
}

// Gives -1 for a missing header, for anything but digits (a sign, a list of two lengths) and for
// more than 18 digits; 18 nines still fit in 64 signed bits, so the conversion cannot overflow.
std::int64_t AnnouncedSize(const platform::HttpResponse& reply) {
  const std::string length = reply.Header("Content-Length");
  if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos ||
      length.size() > 18)
    return -1;
  return platform::StrToInt64C(length);
}

// %g drops trailing zeros: 30000 gives "30" and 1500 gives "1.5".
std::string SecondsText(int ms) { return platform::Format("%g", ms / 1000.0); }

// An address the site chose, for one line of the log: printable, and not endless.
std::string Shortened(const std::string& address) {
  std::string shown;
  // The cast matters where char is signed: without it the bytes of UTF-8 text would be negative,
  // count as below 0x20 and turn into '?'.
  for (const char c : address) shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  return shown.size() > 120 ? platform::CutUtf8(shown, 120) + "..." : shown;
}

}  // namespace

FetchOutcome FetchFile(const LauncherSettings& settings, const std::string& page,
                       const OwnFolder& folder, const std::string& name, std::uint64_t maxBytes,
                       const std::atomic<bool>* cancel, const FetchProgress& progress,
                       int deadlineMs) {
  using Failure = platform::HttpResponse::Failure;
  FetchOutcome out;
  // `site` is empty here, so the message shows the address as it was configured.
  if (settings.site.empty()) {
    out.why = platform::Format("更新网站地址无效：%s", settings.configuredSite.c_str());
    return out;
  }
  if (!folder.Ok()) {
    out.result = FetchResult::kCannotWrite;
    out.why = folder.Why();
    return out;
  }
  // For messages only; the file itself is reached through the folder's descriptor.
  const std::string target = folder.Shown(name);
  platform::HttpSession session;
  session.SetConnectTimeout(settings.connectTimeoutMs);
  session.SetReadTimeout(settings.readTimeoutMs);
  session.SetCaFile(settings.caFile);
  session.SetUserAgent("vxRenova");
  session.SetCancelFlag(cancel);
  session.SetMaxBodySize(maxBytes);
  session.SetDeadline(deadlineMs);
  session.SetMinimumRate(settings.minimumRate, settings.rateWindowMs);
  // The last size announced to the progress callback, kept out here because the failure tests
  // below need it after the transfer.
  std::uint64_t total = 0;
  // Through the folder opened, whatever its name leads to meanwhile.
  const platform::HttpResponse reply =
      session.Download(settings.site + page, folder.Through(name),
                       [&](std::uint64_t received, std::uint64_t announced) {
                         // Recorded even when the caller gave no progress function, since the
                         // tests and messages below use it.
                         out.received = received;
                         total = announced;
                         if (progress) progress(received, announced);
                         return true;
                       });
  out.status = reply.status;
  out.detail = reply.error;

  if (reply.Ok()) {
    // The session takes a reply only when its end was provable (its Content-Length, a chunked
    // body's closing chunk); libcurl already fails one cut short of its Content-Length. The file
    // on disk is checked against it all the same, since that file is what gets installed.
    out.announcedSize = AnnouncedSize(reply);
    struct stat st {};
    // The name itself is examined: a link there is not followed to some other file's size.
    if (::fstatat(folder.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      out.result = FetchResult::kCannotWrite;
      out.why = platform::Format("无法读取下载的文件%s", target.c_str());
      return out;
    }
    // From here on the count is what the disk holds, so a mismatch is reported with the real
    // figure.
    out.received = static_cast<std::uint64_t>(st.st_size);
    // A chunked reply has no announced size (-1) and skips this comparison. With 5000 announced
    // and 4096 on disk the file is removed and the result is kIncomplete.
    if (out.announcedSize >= 0 && st.st_size != out.announcedSize) {
      ::unlinkat(folder.Fd(), name.c_str(), 0);
      out.result = FetchResult::kIncomplete;
    } else {
      out.result = FetchResult::kStored;
      // Set on this path alone; CheckCandidate refuses a file whose expected size is still -1.
      out.size = st.st_size;
      return out;
    }
  } else if (reply.endUnverified) {
    // It ended where the connection closed, which a cut looks exactly like.
    out.result = FetchResult::kIncomplete;
  } else if (reply.completed) {
    // The status explains this one, and the switch words it from there.
    out.result = FetchResult::kStatus;
  } else if (reply.failure == Failure::kNotWhole) {
    out.result = FetchResult::kIncomplete;
  } else if (reply.failure == Failure::kNotTheFile) {
    out.result = FetchResult::kStatus;
  } else if (reply.failure == Failure::kAmbiguousLength) {
    out.result = FetchResult::kMalformed;
  } else if (reply.failure == Failure::kEncoded) {
    out.result = FetchResult::kEncoded;
  } else if (reply.failure == Failure::kTooLarge) {
    out.result = FetchResult::kTooLarge;
  } else if (reply.failure == Failure::kCancelled) {
    out.result = FetchResult::kCancelled;
  } else if (reply.error.rfind("cannot ", 0) == 0) {
    // Told by the start of the session's error text, not by a failure code, so this test depends
    // on that wording.
    out.result = FetchResult::kCannotWrite;
  } else if (reply.failure == Failure::kSilence) {
    out.result = FetchResult::kTimedOut;
  } else if (reply.failure == Failure::kTooSlow || reply.failure == Failure::kDeadline) {
    out.result = FetchResult::kTooSlow;
  } else if (reply.failure == Failure::kTooManyRedirects ||
             reply.failure == Failure::kRedirectRefused) {
    out.result = FetchResult::kRedirected;
  } else if (Mentions(reply.error, "certificate") || Mentions(reply.error, "subject name")) {
    out.result = FetchResult::kCertificate;
  } else if ((total > 0 && out.received < total) || Mentions(reply.error, "remaining") ||
             Mentions(reply.error, "partial")) {
    // No failure code matched, so the byte counts decide first: 1200 received of 5000 announced is
    // a cut transfer. What matches nothing at all ends as kNoConnection.
    out.result = FetchResult::kIncomplete;
  } else {
    out.result = FetchResult::kNoConnection;
  }
  // The header is read only in the success branch, so a failed transfer takes its announced size
  // from the callback; the kIncomplete message needs it to give both figures.
  if (out.announcedSize < 0 && total > 0) out.announcedSize = static_cast<std::int64_t>(total);

  // There is no default, so a compiler can point out a FetchResult added without a message.
  switch (out.result) {
    case FetchResult::kStored: break;
    case FetchResult::kNoConnection:
      out.why = platform::Format("无法连接到网站%s", SiteHost(settings.site).c_str());
      break;
    case FetchResult::kCertificate: out.why = "网站的安全证书未通过验证"; break;
    case FetchResult::kTimedOut:
      out.why = platform::Format("网站%s秒内没有回应", SecondsText(settings.readTimeoutMs).c_str());
      break;
    case FetchResult::kTooSlow:
      // The deadline is the caller's, the rate the settings'. The least amount is rate times
      // window: 1000 bytes a second over 30000 ms gives 30000 bytes, multiplied in 64 bits.
      if (reply.failure == Failure::kDeadline)
        out.why = platform::Format("网站%s秒内没有送完文件", SecondsText(deadlineMs).c_str());
      else
        out.why = platform::Format(
            "网站传送太慢：%s秒内不到%llu字节", SecondsText(settings.rateWindowMs).c_str(),
            static_cast<unsigned long long>(std::uint64_t{settings.minimumRate} *
                                            static_cast<std::uint64_t>(settings.rateWindowMs) /
                                            1000));
      break;
    case FetchResult::kRedirected:
      if (reply.failure == Failure::kTooManyRedirects)
        out.why = "网站的转向次数过多（可能是循环转向），没有送出文件";
      else if (platform::ToLowerAscii(reply.redirectedTo).rfind("http://", 0) == 0)
        out.why = platform::Format("网站把下载转向了不加密的地址%s，已拒绝",
                                   Shortened(reply.redirectedTo).c_str());
      else
        out.why = platform::Format("网站把下载转向了不支持的地址%s，已拒绝",
                                   Shortened(reply.redirectedTo).c_str());
      break;
    case FetchResult::kIncomplete:
      // Three causes share this result: a partial reply, an end that could not be verified, and a
      // shortfall, which is given in figures when the size is known.
      if (reply.failure == Failure::kNotWhole)
        out.why = platform::Format("文件不完整：网站只送出了文件的一部分（回复码%d）", out.status);
      else if (reply.endUnverified)
        out.why =
            platform::Format("文件不完整：网站没有告知文件大小，无法确认%llu字节是否为整个文件",
                             static_cast<unsigned long long>(out.received));
      else
        out.why = out.announcedSize >= 0
                      ? platform::Format("文件不完整：收到%llu字节，应为%lld字节",
                                         static_cast<unsigned long long>(out.received),
                                         static_cast<long long>(out.announcedSize))
                      : std::string("文件不完整：传输中断");
      break;
    case FetchResult::kStatus:
      // A 2xx can land here, such as a 204 that carries no file, and calling it an error code
      // would mislead.
      if (out.status >= 200 && out.status < 300)
        out.why = platform::Format("网站的回复（回复码%d）不是文件本身，已拒绝", out.status);
      else
        out.why = out.status == 404 ? "网站上没有这个文件（错误码404）"
                                    : platform::Format("网站回复错误码%d", out.status);
      break;
    case FetchResult::kMalformed:
      // The presence of Transfer-Encoding tells the two contradictions apart.
      out.why = reply.Header("Transfer-Encoding").empty()
                    ? "网站的回复带有互相矛盾的Content-Length，无法确定文件的大小，已拒绝"
                    : "网站的回复同时带有Content-Length和分块传输，无法确定文件的大小，已拒绝";
      break;
    case FetchResult::kEncoded:
      // The coding's name is the site's own text, so it is shortened like an address.
      out.why =
          platform::Format("网站以%s编码（Content-Encoding）送出文件，送来的不是文件本身，已拒绝",
                           Shortened(reply.Header("Content-Encoding")).c_str());
      break;
    case FetchResult::kTooLarge:
      out.why = platform::Format("回复超过%llu字节，不是所要的文件",
                                 static_cast<unsigned long long>(maxBytes));
      break;
    case FetchResult::kCannotWrite:
      out.why = platform::Format("无法写入临时文件%s", target.c_str());
      break;
    case FetchResult::kCancelled: out.why = "已取消"; break;
  }
  return out;
}

}  // namespace vx::launcher

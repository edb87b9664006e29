/*
 * Sends the archive's form POSTs over a fresh session for each call and folds the outcome into one
 * RemoteReply. Post and Download first refuse an address that does not parse, then Configure
 * applies the transport's time-outs, CA file and cancel flag, and FromResponse sorts the response
 * into a kind. The two callers then add what FromResponse cannot know: the limit for Post; the
 * sizes, rate or disk room for Download. Download gives the file its final name after its size is
 * checked and before the last report goes out. RemoteReplyText builds the user's sentence from
 * kind, status, detail and limit, so those fields must match the kind.
 */
#include "workbench/remote/remote_http.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/http.h"
#include "platform/text.h"
#include "shared/system_error_text.h"
#include "workbench/messages.h"
#include "workbench/remote/remote_paths.h"
#include "workbench/remote/zip_extractor.h"

namespace vx {

namespace {

constexpr std::size_t kDefaultChunk = 40960;

// %g drops trailing zeros, so 30000 ms reads "30" and 1500 ms reads "1.5".
std::string SecondsText(std::uint64_t ms) {
  return platform::Format("%g", static_cast<double>(ms) / 1000.0);
}

// The headers of the archive's form requests.
const platform::HttpHeaders& FormHeaders() {
  // Built on the first call and kept for the life of the process, which is why a reference can be
  // handed out.
  static const platform::HttpHeaders headers = {
      {"Content-Type", "application/x-www-form-urlencoded;charset=UTF-8"},
      {"Accept", "*/*"},
  };
  return headers;
}

void Configure(platform::HttpSession& session, const RemoteTransport& t) {
  session.SetConnectTimeout(t.connectTimeoutMs);
  session.SetReadTimeout(t.readTimeoutMs);
  // An empty caFile must not reach the session, so that its default certificate store stays in
  // force.
  if (!t.caFile.empty()) session.SetCaFile(t.caFile);
  session.SetCancelFlag(t.cancelFlag);
}

// Only the text is lowered, so `word` has to be given in lower case or it never matches.
bool Mentions(const std::string& text, std::string_view word) {
  return platform::ToLowerAscii(text).find(word) != std::string::npos;
}

// Which way an exchange without a complete reply failed, in the workbench's words.
std::string FailureText(const platform::HttpResponse& r, const RemoteTransport& t) {
  using Failure = platform::HttpResponse::Failure;
  // Checked before the failure code, so an end that cannot be verified is named as such whatever
  // code came with it.
  if (r.endUnverified) return "服务器的应答没有告知长度，无法确认是否完整";
  switch (r.failure) {
    case Failure::kSilence:
      return "服务器" + SecondsText(static_cast<std::uint64_t>(t.readTimeoutMs)) + "秒没有送来数据";
    case Failure::kNotWhole: return platform::Format("服务器只送来了一部分（HTTP %d）", r.status);
    case Failure::kAmbiguousLength:
      return "服务器的应答同时带有Content-Length和分块传输，无法确定其大小";
    case Failure::kTooManyRedirects: return "服务器转向的次数过多";
    case Failure::kRedirectRefused: return "服务器把请求转向了不允许的地址";
    default: break;
  }
  // The transport says the rest only in its own words.
  if (Mentions(r.error, "certificate") || Mentions(r.error, "ssl") ||
      Mentions(r.error, "subject name"))
    return "服务器的安全证书未通过验证";
  if (Mentions(r.error, "remaining") || Mentions(r.error, "partial") ||
      Mentions(r.error, "reset") || Mentions(r.error, "empty reply"))
    return "服务器的应答中途断开";
  // Empty means no known cause; RemoteReplyText then falls back to its general sentence for
  // kFailed.
  return {};
}

RemoteReply FromResponse(platform::HttpResponse&& r, const RemoteTransport& transport) {
  using Failure = platform::HttpResponse::Failure;
  RemoteReply reply;
  reply.status = r.status;
  // The order of these tests decides the kind. A local file error wins over everything, since the
  // exchange may look broken merely because the disk refused the data. The status is judged only
  // for a completed exchange, so a 200 that was cut short never reaches the kOk branch.
  if (r.fileError != 0) {
    reply.kind = RemoteReply::Kind::kFileError;
    reply.detail = SystemErrorText(r.fileError);
  } else if (!r.completed) {
    switch (r.failure) {
      case Failure::kCancelled: reply.kind = RemoteReply::Kind::kCancelled; break;
      case Failure::kTooLarge: reply.kind = RemoteReply::Kind::kTooLarge; break;
      case Failure::kWrongSize: reply.kind = RemoteReply::Kind::kSizeMismatch; break;
      case Failure::kDeadline: reply.kind = RemoteReply::Kind::kDeadline; break;
      case Failure::kTooSlow: reply.kind = RemoteReply::Kind::kTooSlow; break;
      default:
        reply.kind = RemoteReply::Kind::kFailed;
        reply.detail = FailureText(r, transport);
        break;
    }
  } else if (r.status < 200 || r.status >= 300) {
    reply.kind = RemoteReply::Kind::kHttpStatus;
  } else {
    reply.kind = RemoteReply::Kind::kOk;
    // The body is handed on for a 2xx reply alone; an error page's text stays behind and the
    // caller sees an empty body with the status.
    reply.body = std::move(r.body);
  }
  // Moved last because FailureText above still reads r.error.
  reply.error = std::move(r.error);
  return reply;
}

}  // namespace

std::optional<RemoteAddress> ParseRemoteAddress(std::string_view url) {
  RemoteAddress a;
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  // Setting bit 0x20 lowers ASCII letters, so "HTTPS" becomes "https". It alters some other
  // characters too, but the result is only compared with the two accepted schemes.
  for (const char c : url.substr(0, colon)) a.scheme += static_cast<char>(c | 0x20);
  if (a.scheme != "http" && a.scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  const std::size_t slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  a.object = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (a.object.front() != '/') a.object = "/" + a.object;
  // Drops user information, and must do so before the port is split off because that part may hold
  // a colon itself: "u:p@h:81" leaves "h:81".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {  // [v6 address]:port
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets are not part of the host: in "[::1]:8080" the closing one is at 4, so three
    // characters, "::1", are taken.
    a.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    // Without a colon, c is npos and the whole authority is the host. A colon with nothing after
    // it leaves the port empty, which selects the scheme's default.
    const std::size_t c = authority.rfind(':');
    a.host = std::string(authority.substr(0, c));
    if (c != std::string_view::npos) port = authority.substr(c + 1);
  }
  if (a.host.empty()) return std::nullopt;
  if (port.empty()) {
    a.port = a.scheme == "https" ? 443 : 80;
  } else {
    // Five digits give at most 99999, so the sum below cannot overflow an int before the range
    // check refuses it.
    if (port.size() > 5) return std::nullopt;
    int value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value <= 0 || value > 65535) return std::nullopt;
    a.port = value;
  }
  return a;
}

RemoteReply RemoteHttpClient::Post(const std::string& url, const std::string& body) {
  // The parse serves as a gate here; its parts are dropped and the session gets the address as it
  // was given.
  if (!ParseRemoteAddress(url)) {
    RemoteReply refused;
    refused.kind = RemoteReply::Kind::kBadAddress;
    return refused;
  }
  platform::HttpSession session;
  Configure(session, transport_);
  session.SetDeadline(transport_.searchDeadlineMs);
  session.SetMaxBodySize(transport_.searchReplyCap);
  RemoteReply reply = FromResponse(session.PostForm(url, body, FormHeaders()), transport_);
  // FromResponse leaves `limit` at 0. It holds bytes for kTooLarge and milliseconds for kDeadline,
  // and RemoteReplyText reads it by kind.
  if (reply.kind == RemoteReply::Kind::kTooLarge) reply.limit = transport_.searchReplyCap;
  if (reply.kind == RemoteReply::Kind::kDeadline)
    reply.limit = static_cast<std::uint64_t>(transport_.searchDeadlineMs);
  return reply;
}

RemoteReply RemoteHttpClient::Download(const std::string& url, const std::string& body,
                                       const std::string& savePath, std::int64_t expectedSize,
                                       int chunkSize, const RemoteReport& report,
                                       const std::function<bool()>& cancelled) {
  // An empty report callback is allowed, so all reports go through this check.
  auto tell = [&report](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
    if (report) report(msg, w, l);
  };
  tell(WM_DOWNLOAD_BEGIN, 0, 0);
  RemoteReply reply;
  // This is the one return without WM_DOWNLOAD_END, so a caller waiting for that message must look
  // at the returned kind as well.
  if (!ParseRemoteAddress(url)) {
    reply.kind = RemoteReply::Kind::kBadAddress;
    return reply;
  }
  const std::size_t chunk = chunkSize > 0 ? static_cast<std::size_t>(chunkSize) : kDefaultChunk;
  const std::filesystem::path target(savePath);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  // The session writes "<temp>.part" and names it <temp> once complete; the size is checked
  // before it becomes the archive. Hidden, so never the name of another download's file.
  const std::string temp =
      (target.parent_path() / ("." + target.filename().string() + kTransferSuffix)).string();
  // Clears what an interrupted earlier run may have left under the same temporary name.
  std::filesystem::remove(temp, ec);
  // Room for the whole archive before a byte of it is asked for; without a size, no more than
  // the disk holds now. A disk that does not say is not taken for a full one: a failing write
  // still stops the download.
  std::optional<std::uint64_t> room;
  struct statvfs disk {};
  // A bare file name has an empty parent path, which statvfs cannot look up, so the current folder
  // stands in for it.
  const std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
  if (::statvfs(folder.c_str(), &disk) == 0)
    room = static_cast<std::uint64_t>(disk.f_bavail) * static_cast<std::uint64_t>(disk.f_frsize);
  // A size equal to the free room passes. The signed size is cast only after the test for above 0,
  // so a negative one cannot turn into a huge number.
  if (expectedSize > 0 && room && static_cast<std::uint64_t>(expectedSize) > *room) {
    reply.kind = RemoteReply::Kind::kNoSpace;
    reply.detail = SpaceShortfall(static_cast<std::uint64_t>(expectedSize), *room, 0);
    tell(WM_DOWNLOAD_END, 0, 0);
    return reply;
  }

  platform::HttpSession session;
  Configure(session, transport_);
  session.SetPieceSize(chunk);
  // Unlike Post, a download gets no overall deadline: a large archive may take as long as it needs
  // while it keeps the minimum rate.
  session.SetMinimumRate(transport_.minimumRate, transport_.rateWindowMs);
  if (expectedSize > 0)
    session.SetExpectedBodySize(static_cast<std::uint64_t>(expectedSize));
  else if (room)
    session.SetMaxBodySize(*room);
  tell(WM_DOWNLOAD_PROGRESS, 0, 0);
  // Every piece read is told, so the progress moves however the data arrives.
  const platform::HttpProgress progress = [&](std::uint64_t received, std::uint64_t) {
    tell(WM_DOWNLOAD_BYTES, static_cast<std::uintptr_t>(received),
         static_cast<std::intptr_t>(expectedSize));
    // False asks the session to stop. A missing `cancelled` function counts as not cancelled.
    return !(cancelled && cancelled());
  };
  platform::HttpResponse response = session.DownloadPost(url, body, temp, progress, FormHeaders());
  // Has to be read before the response is moved into FromResponse on the next line.
  const std::string announced = response.Header("Content-Length");
  reply = FromResponse(std::move(response), transport_);
  if (reply.kind == RemoteReply::Kind::kSizeMismatch)
    reply.detail = platform::Format("服务器声明%s字节，记录为%lld字节", announced.c_str(),
                                    static_cast<long long>(expectedSize));
  // With the default rate and window this is 1024 * 60000 / 1000, so the text names 60 seconds and
  // 61440 bytes.
  if (reply.kind == RemoteReply::Kind::kTooSlow)
    reply.detail = platform::Format(
        "%s秒内不到%llu字节",
        SecondsText(static_cast<std::uint64_t>(transport_.rateWindowMs)).c_str(),
        static_cast<unsigned long long>(std::uint64_t{transport_.minimumRate} *
                                        static_cast<std::uint64_t>(transport_.rateWindowMs) /
                                        1000));
  // Sent beyond the expected size: cut off there, and said as the mismatch it is.
  if (reply.kind == RemoteReply::Kind::kTooLarge) {
    // Without an expected size the only cap set above was the free room, so passing it means the
    // disk would fill up.
    if (expectedSize > 0) {
      reply.kind = RemoteReply::Kind::kSizeMismatch;
      reply.detail =
          platform::Format("服务器送来的超过记录的%lld字节", static_cast<long long>(expectedSize));
    } else {
      reply.kind = RemoteReply::Kind::kNoSpace;
      reply.detail =
          platform::Format("服务器送来的超过可用的%s", ByteSizeText(room.value_or(0)).c_str());
    }
  }
  if (reply.Ok()) {
    struct stat st {};
    // The session reported success, yet the size is taken from the file on disk, so what gets
    // renamed is what was measured.
    if (::stat(temp.c_str(), &st) != 0) {
      reply.kind = RemoteReply::Kind::kFileError;
      reply.detail = SystemErrorText(errno);
    } else {
      reply.bytes = st.st_size;
      if (expectedSize > 0 && reply.bytes != expectedSize) {
        reply.kind = RemoteReply::Kind::kSizeMismatch;
        reply.detail =
            platform::Format("收到%lld字节，记录为%lld字节", static_cast<long long>(reply.bytes),
                             static_cast<long long>(expectedSize));
      } else if (std::rename(temp.c_str(), savePath.c_str()) != 0) {
        reply.kind = RemoteReply::Kind::kFileError;
        reply.detail = SystemErrorText(errno);
      }
    }
  }
  // Asked again because the stat, size or rename step may have turned a good reply into a failure;
  // the temporary file is then still there and is removed.
  if (reply.Ok()) {
    tell(WM_DOWNLOAD_PROGRESS, 2, 0);
  } else {
    std::filesystem::remove(temp, ec);
  }
  tell(WM_DOWNLOAD_END, 0, 0);
  return reply;
}

std::string RemoteReplyText(const RemoteReply& r) {
  // There is no default, so a compiler can warn when a new kind lacks its sentence; the empty
  // return below covers values outside the enum.
  switch (r.kind) {
    case RemoteReply::Kind::kOk: return "完成";
    case RemoteReply::Kind::kBadAddress: return "服务器地址无效";
    case RemoteReply::Kind::kFailed:
      return r.detail.empty() ? "无法连接服务器或应答不完整" : r.detail;
    case RemoteReply::Kind::kHttpStatus:
      return platform::Format("服务器返回错误 (HTTP %d)", r.status);
    case RemoteReply::Kind::kSizeMismatch:
      return "下载的文件大小与服务器的记录不符（" + r.detail + "）";
    case RemoteReply::Kind::kFileError: return "无法保存下载的文件：" + r.detail;
    case RemoteReply::Kind::kCancelled: return "已取消";
    case RemoteReply::Kind::kTooLarge:
      return "服务器的应答超过" + ByteSizeText(r.limit) + "，已拒绝，请缩小查询范围";
    case RemoteReply::Kind::kDeadline: return "服务器" + SecondsText(r.limit) + "秒内没有送完应答";
    case RemoteReply::Kind::kTooSlow: return "服务器传送太慢：" + r.detail;
    case RemoteReply::Kind::kNoSpace: return "磁盘空间不足：" + r.detail;
  }
  return {};
}

}  // namespace vx

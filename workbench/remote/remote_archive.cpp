#include "workbench/remote/remote_archive.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/text.h"
#include "workbench/messages.h"
#include "workbench/remote/remote_paths.h"

namespace vx {

namespace {

void SaveReplyCopy(const std::string& folder, const std::string& reply) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += platform::Format("%d%d%d%d%d%d.txt", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                           t.tm_min, t.tm_sec);
  const std::string bytes = platform::Utf8ToUtf16Le(reply);
  if (std::FILE* f = std::fopen(path.c_str(), "wbe")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

}  // namespace

RemoteSearchOutcome RunRemoteSearch(const RemoteSearchJob& job) {
  RemoteSearchOutcome outcome;
  RemoteHttpClient client(job.transport);
  const RemoteReply reply = client.Post(job.url, job.body);
  if (!reply.Ok()) {
    outcome.reason = RemoteReplyText(reply);
    return outcome;
  }
  if (!job.replyCopyFolder.empty()) SaveReplyCopy(job.replyCopyFolder, reply.body);
  if (!IsSearchReply(reply.body)) {
    outcome.reason = "服务器的应答无法识别";
    return outcome;
  }
  outcome.studies.Parse(reply.body, job.keys);
  outcome.ok = true;
  return outcome;
}

RemoteDownloadOutcome RunRemoteDownload(const RemoteDownloadJob& job, const RemoteReport& report,
                                        const std::function<bool()>& cancelled) {
  RemoteDownloadOutcome outcome;
  if (const std::string why = ArchiveNameRefusal(job.archiveName); !why.empty()) {
    outcome.reason = "下载文件名无效：" + why;
    return outcome;
  }
  if (job.downloadPath.empty()) {
    outcome.reason = "没有设置临时下载目录";
    return outcome;
  }
  if (const auto cached =
          FindCachedDownload(job.downloadPath, job.archiveName, job.expectedSize, job.keepDays)) {
    outcome.kind = RemoteDownloadOutcome::Kind::kCached;
    outcome.folder = cached->folder;
    return outcome;
  }

  const std::string day = DownloadDayFolder(job.downloadPath, DownloadDateText(0));
  const std::string archive = day + job.archiveName;
  RemoteHttpClient client(job.transport);
  const RemoteReply reply = client.Download(job.url, job.body, archive, job.expectedSize,
                                            job.chunkSize, report, cancelled);
  if (!reply.Ok()) {
    outcome.reason = "下载失败：" + RemoteReplyText(reply);
    return outcome;
  }

  const std::string name = UnzipFolderName(job.archiveName);
  const std::string folder = day + name;
  // Hidden names: no archive name starts with '.', so these never meet one.
  const std::string staging = day + "." + name + ".unzipping";
  const std::string previous = day + "." + name + ".previous";
  std::error_code ec;
  std::filesystem::remove_all(staging, ec);
  ZipExtractor extractor;
  extractor.SetLimits(job.limits);
  const ZipOutcome unzipped =
      extractor.Extract(archive, staging, [&](std::int64_t done, std::int64_t count) {
        if (report)
          report(WM_UNZIP_PROGRESS, static_cast<std::uintptr_t>(done),
                 static_cast<std::intptr_t>(count));
        return !(cancelled && cancelled());
      });
  if (!unzipped.Ok()) {
    std::filesystem::remove_all(staging, ec);
    // Nothing of it will ever be loaded; a later request downloads it again.
    std::filesystem::remove(archive, ec);
    outcome.reason = "解压失败：" + ZipOutcomeText(unzipped);
    return outcome;
  }
  std::filesystem::remove_all(previous, ec);
  // The folder changes hands: until the new archive is named as its source, no cache search
  // takes it for the archive it held before.
  std::filesystem::remove(UnzipSourcePath(day, job.archiveName), ec);
  if (std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::not_found)
    std::filesystem::rename(folder, previous, ec);
  std::filesystem::rename(staging, folder, ec);
  if (ec) {
    std::filesystem::remove_all(staging, ec);
    outcome.reason = "解压失败：" + std::string("无法命名解压目录");
    return outcome;
  }
  std::filesystem::remove_all(previous, ec);
  // Without it the folder still loads now; a later request downloads the archive again.
  WriteUnzipSource(day, job.archiveName);
  outcome.kind = RemoteDownloadOutcome::Kind::kDownloaded;
  outcome.folder = folder + "/";
  return outcome;
}

}  // namespace vx

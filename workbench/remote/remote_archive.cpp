#include "workbench/remote/remote_archive.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/files.h"
#include "platform/shared_folder.h"
#include "platform/text.h"
#include "shared/system_error_text.h"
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
  // A copy for the record: the search goes on whether or not it could be kept.
  platform::WriteFileWhole(path, bytes.data(), bytes.size());
}

// Whether `path` is `folder` or lies inside it, by their names.
bool Within(const std::string& path, const std::string& folder) {
  auto plain = [](const std::string& p) {
    std::string n = std::filesystem::path(p).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n;
  };
  const std::string f = plain(folder), p = plain(path);
  return p == f || (p.size() > f.size() && p[f.size()] == '/' && p.compare(0, f.size(), f) == 0);
}

bool InUse(const std::string& folder, const std::vector<std::string>& foldersInUse) {
  return std::any_of(foldersInUse.begin(), foldersInUse.end(),
                     [&](const std::string& used) { return Within(used, folder); });
}

// Whether the archive's name `name` in `day` may be used for `record`: nothing of that name is
// there, or what is there came for this very record. A folder whose source file is missing may
// be another record's whose download was cut short: it is left alone.
bool SlotServes(const std::string& day, const std::string& name, const std::string& record) {
  const auto absent = [](const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() ==
           std::filesystem::file_type::not_found;
  };
  if (const std::optional<std::string> named = UnzipSourceRecord(day, name))
    return *named == record;
  return absent(day + name) && absent(day + UnzipFolderName(name)) &&
         absent(UnzipSourcePath(day, name));
}

}  // namespace

std::string RemoteRecordText(const RemoteStudyRecord& r) {
  std::string text;
  for (const std::string* field : {&r.patientId, &r.patientName, &r.patientSex, &r.patientBirthday,
                                   &r.studyId, &r.studyDate, &r.modality})
    text += platform::Format("%zu:", field->size()) + *field + "\n";
  return text;
}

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
  if (const auto cached = FindCachedDownload(job.downloadPath, job.archiveName, job.expectedSize,
                                             job.keepDays, job.record)) {
    outcome.kind = RemoteDownloadOutcome::Kind::kCached;
    outcome.folder = cached->folder;
    return outcome;
  }

  const std::string day = DownloadDayFolder(job.downloadPath, DownloadDateText(0));
  // The name this record's archive is saved under today: another record's is never replaced.
  std::string archiveName;
  for (int slot = 0; slot < kArchiveNameSlots && archiveName.empty(); ++slot) {
    std::string candidate = ArchiveSlotName(job.archiveName, slot);
    if (const std::string why = ArchiveNameRefusal(candidate); !why.empty()) {
      outcome.reason = "下载文件名无效：" + why;
      return outcome;
    }
    if (SlotServes(day, candidate, job.record)) archiveName = std::move(candidate);
  }
  if (archiveName.empty()) {
    outcome.reason = "下载目录中同名的压缩包过多，请清理后再下载：" + day + job.archiveName;
    return outcome;
  }
  const std::string archive = day + archiveName;
  const std::string name = UnzipFolderName(archiveName);
  const std::string folder = day + name;
  if (InUse(folder, job.foldersInUse)) {
    outcome.reason = "解压目录中的文件正被打开的序列使用，不能替换，请重新查询后再下载：" + folder;
    return outcome;
  }
  // What the local disk cannot do is said as its own before anything is asked for: a path that
  // cannot hold the date folder, and too little room for the archive, its unpacked files (no
  // fewer bytes than the archive) and the extraction's margin.
  // The download folder may be shared by a group of users: its day folder is the group's too.
  if (const int made = platform::MakeSharedFolders(day); made != 0) {
    outcome.reason = "无法创建下载目录" + day + "：" + SystemErrorText(made);
    return outcome;
  }
  if (struct statvfs disk{}; ::statvfs(day.c_str(), &disk) == 0) {
    const std::uint64_t archiveBytes =
        static_cast<std::uint64_t>(std::max<std::int64_t>(job.expectedSize, 0));
    const std::string shortfall = SpaceShortfall(
        2 * archiveBytes,
        static_cast<std::uint64_t>(disk.f_bavail) * static_cast<std::uint64_t>(disk.f_frsize),
        job.limits.minFreeBytes);
    if (!shortfall.empty()) {
      outcome.reason = "磁盘空间不足：" + shortfall;
      return outcome;
    }
  }

  RemoteHttpClient client(job.transport);
  const RemoteReply reply = client.Download(job.url, job.body, archive, job.expectedSize,
                                            job.chunkSize, report, cancelled);
  if (!reply.Ok()) {
    outcome.reason = RemoteReplyText(reply);
    return outcome;
  }

  // Hidden names: no archive name starts with '.', so these never meet one.
  const std::string staging = day + "." + name + kUnzipStagingSuffix;
  const std::string previous = day + "." + name + kUnzipPreviousSuffix;
  std::error_code ec;
  std::filesystem::remove_all(staging, ec);
  // The archive unpacked is the one the source file will name: the same before and after.
  const std::optional<ArchiveIdentity> unpacked = IdentityOfArchive(archive);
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
  std::filesystem::remove(UnzipSourcePath(day, archiveName), ec);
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
  if (unpacked && IdentityOfArchive(archive) == unpacked)
    WriteUnzipSource(day, archiveName, *unpacked, job.record);
  outcome.kind = RemoteDownloadOutcome::Kind::kDownloaded;
  outcome.folder = folder + "/";
  return outcome;
}

}  // namespace vx

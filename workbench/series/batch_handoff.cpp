// The job file for the simple viewer and its start.
#include "workbench/series/batch_handoff.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/gui/msgbox.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/notices.h"
#include "shared/utility.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/transfer_syntax.h"
#include "workbench/series/volume_export.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string JobPath(std::int32_t id) {
  return platform::Format("%svq%d.ini", Settings().TempSavePath.c_str(), id);
}

// The simple viewer joins FilePath and each name as they stand, read back with the profile
// functions: a line break ends a value, and outer blanks and one pair of quotes are dropped. A
// value that would not come back unchanged could name another file, so such a job is refused.
bool ComesBackUnchanged(std::string_view value) {
  if (CleanIniValue(value) != value || platform::TrimBlanks(value) != value) return false;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return false;
  return true;
}

// The folder of links "vq%d/" beside the job file, emptied (or made) for a new job; "" when it
// cannot be used.
std::string FreshLinkFolder(std::int32_t id) {
  const std::string folder = platform::Format("%svq%d/", Settings().TempSavePath.c_str(), id);
  std::error_code ec;
  // Only our own folder is emptied: never one a link at its place leads to.
  if (fs::is_symlink(fs::path(folder).parent_path(), ec)) return "";
  if (fs::is_directory(folder, ec)) {
    for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove(entry.path(), ec);
  } else if (!fs::create_directory(folder, ec) || ec) {
    return "";
  }
  ::chmod(folder.c_str(), 0700);
  return fs::is_directory(folder, ec) && fs::is_empty(folder, ec) ? folder : "";
}

// How one hand-off ended; `reason` is what the user is told when it did not start, nullptr when
// nothing is to be said.
struct Attempt {
  std::int32_t result = kBatchNotNeeded;
  const char* reason = nullptr;
};

Attempt Told(std::int32_t result, const char* reason) { return {result, reason}; }

Attempt TryBatchDecode(FileEntity& series, const std::string& programFolder) {
  const std::int32_t code = series.GetTransferSyntaxCode();
  const std::int32_t id = series.GetId();
  if (!NeedsExternalDecode(code)) return {kBatchNotNeeded};

  const std::string program = programFolder + kSimpleViewerProgram;
  if (!FileExists(program)) return {kBatchNoProgram};

  // WM_BATCH_PROGRESS carries the id in 16 bits; a larger one would come back as another
  // series' id and reload the wrong series.
  if (id < 0 || id > kMaxBatchSeriesId)
    return Told(kBatchIdTooLarge, "序列编号超出了解码进度消息的范围");
  // A cut command line would hand over a wrong job path or window number; nothing starts instead.
  const std::string number = platform::Format("%d", WorkbenchWindowNumber());
  const std::string job = JobPath(id);
  if (program.size() + 1 + job.size() + 1 + number.size() > kMaxCommandLineBytes)
    return Told(kBatchCommandTooLong, "解码程序的命令行超过 1023 字节");
  switch (series.WriteBatchJob()) {
    case kBatchJobWritten: break;
    case kBatchJobNoImages: return {kBatchNoJob};
    case kBatchJobUnsafeName: return Told(kBatchNoJob, "临时文件夹的路径无法写入解码任务");
    default: return Told(kBatchNoJob, "解码任务文件无法写入");
  }
  std::string jobPath;
  {
    const SeriesLock hold = series.Lock();
    jobPath = series.batchJobPath;
  }
  // Started without the lock: the user-interface thread may be painting the series meanwhile.
  const int started = platform::StartProgram(program, {jobPath, number}, true);
  return started > 31 ? Attempt{kBatchStarted}
                      : Told(kBatchStartFailed, "解码程序 vxLitescope 无法启动");
}

void Tell(const std::string& ids, const char* reason) {
  Notify(platform::Format(kBatchSeriesNotDecodedFormat, ids.c_str(), reason), kBatchNoticeCaption,
         platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace

bool NeedsExternalDecode(std::int32_t transferSyntaxCode) {
  return IsDecodedBySimpleViewer(transferSyntaxCode);
}

std::int32_t FileEntity::WriteBatchJob() {
  const SeriesLock hold = Lock();
  if (images.count == 0) return kBatchJobNoImages;
  batchJobPath = JobPath(id);

  // A folder or file name that a job line cannot carry unchanged: the job names links under
  // safe names ("<index>.dcm") in a folder of its own beside the job file instead.
  bool linked = false;
  for (std::int32_t i = 0; i < images.count && !linked; ++i)
    if (const SeriesImageRecord* r = images.items[i])
      linked = (i == 0 && !ComesBackUnchanged(GetFileFolder(r->path))) ||
               !ComesBackUnchanged(GetFileNameWithExt(r->path));
  std::string links;
  if (linked) {
    links = FreshLinkFolder(id);
    if (links.empty()) return kBatchJobWriteFailed;
    if (!ComesBackUnchanged(links)) return kBatchJobUnsafeName;
  }

  std::vector<platform::Profile::Write> w;
  const auto add = [&w](std::string key, std::string value) {
    w.push_back({kBatchJobSection, std::move(key), std::move(value)});
  };
  add("Version", kBatchJobVersion);
  add("ID", platform::Format("%d", id));
  for (std::int32_t i = 0; i < images.count; ++i) {
    const SeriesImageRecord* r = images.items[i];
    if (!r) continue;
    if (i == 0) {
      add("FilePath", linked ? links : GetFileFolder(r->path));
      add("FileCount", platform::Format("%d", images.count));
    }
    std::string name = GetFileNameWithExt(r->path);
    if (linked) {
      name = platform::Format("%d.dcm", i);
      std::error_code ec;
      fs::create_symlink(fs::absolute(r->path, ec), links + name, ec);
      if (ec) return kBatchJobWriteFailed;
    }
    add(platform::Format("File%d", i), std::move(name));
    if (r->frame != 0) add(platform::Format("Frame%d", i), platform::Format("%d", r->frame));
  }
  // The simple viewer reads File0, File1, ... until one is missing: keys of an older, longer
  // job must not survive, or their files would be decoded into this series' volume.
  if (std::remove(batchJobPath.c_str()) != 0 && errno != ENOENT) return kBatchJobWriteFailed;
  return platform::Profile(batchJobPath).WriteMany(w) ? kBatchJobWritten : kBatchJobWriteFailed;
}

void FileEntity::StartExternalDecode() { StartBatchDecode(*this); }

std::int32_t StartBatchDecode(FileEntity& series, const std::string& programFolder) {
  const Attempt attempt = TryBatchDecode(series, programFolder);
  if (attempt.reason != nullptr) Tell(platform::Format("%d", series.GetId()), attempt.reason);
  return attempt.result;
}

void StartBatchDecodes(const std::vector<FileEntity*>& series, const std::string& programFolder) {
  // A missing or broken simple viewer, or a program folder too deep for the command line, fails
  // every series alike: one message for each reason, naming its series.
  std::vector<std::pair<const char*, std::string>> failed;
  for (FileEntity* s : series) {
    if (s == nullptr) continue;
    const Attempt attempt = TryBatchDecode(*s, programFolder);
    if (attempt.reason == nullptr) continue;
    auto same = std::find_if(failed.begin(), failed.end(), [&](const auto& f) {
      return std::string_view(f.first) == attempt.reason;
    });
    if (same == failed.end()) {
      failed.emplace_back(attempt.reason, platform::Format("%d", s->GetId()));
    } else {
      same->second += platform::Format("、%d", s->GetId());
    }
  }
  for (const auto& [reason, ids] : failed) Tell(ids, reason);
}

}  // namespace vx

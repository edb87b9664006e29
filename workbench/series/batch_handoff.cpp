// The job file for the simple viewer and its start.
#include "workbench/series/batch_handoff.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/gui/msgbox.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/notices.h"
#include "shared/utility.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/own_temp_folder.h"
#include "workbench/series/settings.h"
#include "workbench/series/transfer_syntax.h"
#include "workbench/series/volume_export.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

std::string JobPath(std::int32_t id) {
  return platform::Format("%svq%d.ini", OwnTempFolder().c_str(), id);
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
  const std::string folder = platform::Format("%svq%d/", OwnTempFolder().c_str(), id);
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

struct EndReceiver {
  std::mutex lock;
  DecoderEndedHook hook;
};

EndReceiver& Receiver() {
  static EndReceiver* receiver = new EndReceiver;  // waiter threads may outlive static destructors
  return *receiver;
}

// Tells the workbench's window that the simple viewer started for the series has ended; a job
// whose reports stopped short would otherwise be waited for without end. The window of this
// process hears it through its hook, whatever became of the channel between the programs (a
// decoder that could not report must still end as a failed decode); without a hook, through its
// published name, which outlives no window it names.
std::function<void(const platform::ProgramEnd&)> TellEnd(std::int32_t id, std::int32_t window) {
  return [id, window](const platform::ProgramEnd& end) {
    {
      EndReceiver& receiver = Receiver();
      const std::lock_guard<std::mutex> hold(receiver.lock);
      if (receiver.hook) {
        receiver.hook(id, end);
        return;
      }
    }
    const platform::RemoteWindow workbench =
        platform::FindWindowByTitle(WorkbenchWindowTitle(window));
    if (workbench.Valid())
      workbench.Post(WM_BATCH_PROGRESS,
                     static_cast<std::uintptr_t>(id) << 16 | kBatchProgressDecoderEnded,
                     end.Clean() ? 0 : 1);
  };
}

Attempt TryBatchDecode(FileEntity& series, const std::string& programFolder) {
  const std::int32_t code = series.GetTransferSyntaxCode();
  const std::int32_t id = series.GetId();
  if (!NeedsExternalDecode(code)) return {kBatchNotNeeded};
  // Every load ends by handing over its compressed series again; a series decoded already, or
  // being decoded, is not: a second decoder would write the volume while the first one's is
  // read back.
  {
    const SeriesLock hold = series.Lock();
    if (series.pixelsUsable) return {kBatchNotNeeded};
    if (series.decodeRunning != 0) return {kBatchAlreadyRunning};
  }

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
  // Running from before its start: its end report may come before StartProgram returns.
  {
    const SeriesLock hold = series.Lock();
    series.decodeRunning = 1;
    series.decodeFailure.clear();
  }
  // Started without the lock: the user-interface thread may be painting the series meanwhile.
  const int started = platform::StartProgram(program, {jobPath, number}, true,
                                             TellEnd(id, WorkbenchWindowNumber()));
  if (started > 31) return {kBatchStarted};
  EndBatchDecode(series, nullptr);
  return Told(kBatchStartFailed, "解码程序 vxLitescope 无法启动");
}

void Tell(const std::string& ids, const char* reason) {
  Notify(platform::Format(kBatchSeriesNotDecodedFormat, ids.c_str(), reason), kBatchNoticeCaption,
         platform::MB_OK | platform::MB_ICONWARNING);
}

// The series handed over whose multi-frame files had frames beyond the limit, told in one
// message.
class LeftOut {
 public:
  void Add(FileEntity& series) {
    std::int64_t frames = 0;
    {
      const SeriesLock hold = series.Lock();
      frames = series.framesBeyondDecodeLimit;
    }
    if (frames <= 0) return;
    ids_ += platform::Format(ids_.empty() ? "%d" : "、%d", series.GetId());
    frames_ += frames;
  }
  void Tell() const {
    if (frames_ <= 0) return;
    Notify(
        platform::Format(kBatchFramesLeftOutFormat, ids_.c_str(), static_cast<long long>(frames_)),
        kBatchNoticeCaption, platform::MB_OK | platform::MB_ICONINFORMATION);
  }

 private:
  std::string ids_;
  std::int64_t frames_ = 0;
};

}  // namespace

void SetDecoderEndedHook(DecoderEndedHook hook) {
  EndReceiver& receiver = Receiver();
  const std::lock_guard<std::mutex> hold(receiver.lock);
  receiver.hook = std::move(hook);
}

bool NeedsExternalDecode(std::int32_t transferSyntaxCode) {
  return IsDecodedBySimpleViewer(transferSyntaxCode);
}

std::int32_t FileEntity::WriteBatchJob() {
  // What the job names, copied under the lock: the file is written after it is let go, since a
  // job of many thousand frames takes a while and the window needs the lock to paint the series.
  struct Named {
    bool present = false;
    std::string path;
    std::int32_t frame = 0;
  };
  std::vector<Named> named;
  std::string jobPath;
  std::string volumeFolder;
  {
    const SeriesLock hold = Lock();
    if (images.count == 0) return kBatchJobNoImages;
    batchJobPath = JobPath(id);
    volumeFolder = DecodedVolumeFolder(volumePath);
    decodeImageCount = images.count;
    jobPath = batchJobPath;
    named.resize(static_cast<std::size_t>(images.count));
    for (std::int32_t i = 0; i < images.count; ++i) {
      if (const SeriesImageRecord* r = images.items[i]) {
        Named& n = named[static_cast<std::size_t>(i)];
        n.present = true;
        n.path = r->path;
        n.frame = r->frame;
      }
    }
  }

  // A folder or file name that a job line cannot carry unchanged: the job names links under
  // safe names ("<index>.dcm") in a folder of its own beside the job file instead.
  bool linked = false;
  for (std::size_t i = 0; i < named.size() && !linked; ++i)
    if (named[i].present)
      linked = (i == 0 && !ComesBackUnchanged(GetFileFolder(named[i].path))) ||
               !ComesBackUnchanged(GetFileNameWithExt(named[i].path));
  std::string links;
  if (linked) {
    links = FreshLinkFolder(id);
    if (links.empty()) return kBatchJobWriteFailed;
    if (!ComesBackUnchanged(links)) return kBatchJobUnsafeName;
  }

  // The simple viewer writes "<TempSavePath><ID>.vol": the job names a folder of this copy's own
  // for decoded volumes, so no other copy's file of the same ID, and never the volume handed to
  // the 3D workstation, is touched.
  if (!ComesBackUnchanged(volumeFolder)) return kBatchJobUnsafeName;

  std::vector<std::pair<std::string, std::string>> keys;
  keys.reserve(2 * named.size() + 5);
  keys.emplace_back("Version", kBatchJobVersion);
  keys.emplace_back("ID", platform::Format("%d", id));
  keys.emplace_back(kBatchJobTempFolderKey, volumeFolder);
  for (std::size_t i = 0; i < named.size(); ++i) {
    const Named& n = named[i];
    if (!n.present) continue;
    if (i == 0) {
      keys.emplace_back("FilePath", linked ? links : GetFileFolder(n.path));
      keys.emplace_back("FileCount", platform::Format("%zu", named.size()));
    }
    std::string name = GetFileNameWithExt(n.path);
    if (linked) {
      name = platform::Format("%zu.dcm", i);
      std::error_code ec;
      fs::create_symlink(fs::absolute(n.path, ec), links + name, ec);
      if (ec) return kBatchJobWriteFailed;
    }
    keys.emplace_back(platform::Format("File%zu", i), std::move(name));
    if (n.frame != 0)
      keys.emplace_back(platform::Format("Frame%zu", i), platform::Format("%d", n.frame));
  }
  // The simple viewer reads File0, File1, ... until one is missing: keys of an older, longer
  // job must not survive, or their files would be decoded into this series' volume.
  if (std::remove(jobPath.c_str()) != 0 && errno != ENOENT) return kBatchJobWriteFailed;
  // The whole section in one pass: key by key, a long cine loop's job took minutes.
  return platform::Profile(jobPath, platform::LinkAtName::kReplaceLink)
                 .WriteSection(kBatchJobSection, keys)
             ? kBatchJobWritten
             : kBatchJobWriteFailed;
}

void FileEntity::StartExternalDecode() { StartBatchDecode(*this); }

BatchEnd TakeBatchDecode(FileEntity& series, const std::string& programFolder) {
  std::int32_t read = 0;
  bool outdated = false;
  {
    const SeriesLock hold = series.Lock();
    series.decodeRunning = 0;
    // Images that came while it ran are not in its volume: they need a decode of their own.
    outdated = series.decodeImageCount >= 0 && series.decodeImageCount != series.images.count;
    if (!outdated) read = series.ReloadPixelsFromVolumeFile();
  }
  if (outdated) {
    StartBatchDecode(series, programFolder);
    return {kBatchDecodedAgain, nullptr};
  }
  if (read >= 0) return {kBatchTaken, nullptr};
  const char* reason =
      read == kVolumeDataFailed ? kBatchResultUnreadableReason : kBatchResultMisfitReason;
  EndBatchDecode(series, reason);
  return {kBatchRefused, reason};
}

void EndBatchDecode(FileEntity& series, const char* failure) {
  const SeriesLock hold = series.Lock();
  series.decodeRunning = 0;
  if (failure != nullptr && !series.pixelsUsable) series.decodeFailure = failure;
}

std::string BatchDecodeFailure(FileEntity& series) {
  const SeriesLock hold = series.Lock();
  return series.pixelsUsable || series.decodeRunning != 0 ? std::string() : series.decodeFailure;
}

std::int32_t StartBatchDecode(FileEntity& series, const std::string& programFolder) {
  const Attempt attempt = TryBatchDecode(series, programFolder);
  if (attempt.reason != nullptr) Tell(platform::Format("%d", series.GetId()), attempt.reason);
  LeftOut leftOut;
  if (attempt.result == kBatchStarted) leftOut.Add(series);
  leftOut.Tell();
  return attempt.result;
}

void StartBatchDecodes(const std::vector<FileEntity*>& series, const std::string& programFolder) {
  // A missing or broken simple viewer, or a program folder too deep for the command line, fails
  // every series alike: one message for each reason, naming its series.
  std::vector<std::pair<const char*, std::string>> failed;
  LeftOut leftOut;
  for (FileEntity* s : series) {
    if (s == nullptr) continue;
    const Attempt attempt = TryBatchDecode(*s, programFolder);
    if (attempt.result == kBatchStarted) leftOut.Add(*s);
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
  leftOut.Tell();
}

}  // namespace vx

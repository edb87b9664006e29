// The job file for the simple viewer and its start.
#include "workbench/series/batch_handoff.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/utility.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/transfer_syntax.h"
#include "workbench/series/volume_export.h"

namespace vx {
namespace {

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

}  // namespace

bool NeedsExternalDecode(std::int32_t transferSyntaxCode) {
  return IsDecodedBySimpleViewer(transferSyntaxCode);
}

std::int32_t FileEntity::WriteBatchJob() {
  const SeriesLock hold = Lock();
  if (images.count == 0) return kBatchJobNoImages;
  batchJobPath = JobPath(id);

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
      std::string folderPath = GetFileFolder(r->path);
      if (!ComesBackUnchanged(folderPath)) return kBatchJobUnsafeName;
      add("FilePath", std::move(folderPath));
      add("FileCount", platform::Format("%d", images.count));
    }
    std::string name = GetFileNameWithExt(r->path);
    if (!ComesBackUnchanged(name)) return kBatchJobUnsafeName;
    add(platform::Format("File%d", i), std::move(name));
  }
  // The simple viewer reads File0, File1, ... until one is missing: keys of an older, longer
  // job must not survive, or their files would be decoded into this series' volume.
  if (std::remove(batchJobPath.c_str()) != 0 && errno != ENOENT) return kBatchJobWriteFailed;
  return platform::Profile(batchJobPath).WriteMany(w) ? kBatchJobWritten : kBatchJobWriteFailed;
}

void FileEntity::StartExternalDecode() { StartBatchDecode(*this); }

std::int32_t StartBatchDecode(FileEntity& series, const std::string& programFolder) {
  const std::int32_t code = series.GetTransferSyntaxCode();
  const std::int32_t id = series.GetId();
  if (!NeedsExternalDecode(code)) return kBatchNotNeeded;

  const std::string program = programFolder + kSimpleViewerProgram;
  if (!FileExists(program)) return kBatchNoProgram;

  // WM_BATCH_PROGRESS carries the id in 16 bits; a larger one would come back as another
  // series' id and reload the wrong series.
  if (id < 0 || id > kMaxBatchSeriesId) {
    std::fprintf(
        stderr,
        "vxSlicora: series %d not handed to %s: its id does not fit the progress messages\n", id,
        kSimpleViewerProgram);
    return kBatchIdTooLarge;
  }
  // A cut command line would hand over a wrong job path or window number; nothing starts instead.
  const std::string number = platform::Format("%d", WorkbenchWindowNumber());
  const std::string job = JobPath(id);
  if (program.size() + 1 + job.size() + 1 + number.size() > kMaxCommandLineBytes) {
    std::fprintf(stderr,
                 "vxSlicora: series %d not handed to %s: the command line exceeds %zu bytes\n", id,
                 kSimpleViewerProgram, kMaxCommandLineBytes);
    return kBatchCommandTooLong;
  }
  if (series.WriteBatchJob() != kBatchJobWritten) return kBatchNoJob;
  std::string jobPath;
  {
    const SeriesLock hold = series.Lock();
    jobPath = series.batchJobPath;
  }
  // Started without the lock: the user-interface thread may be painting the series meanwhile.
  const int started = platform::StartProgram(program, {jobPath, number}, true);
  return started > 31 ? kBatchStarted : kBatchStartFailed;
}

}  // namespace vx

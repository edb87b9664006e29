// The remote archive's two operations as a worker thread carries them out, without any window:
// a search (form POST, reply checked and read into study records) and a download (an earlier
// unpacked copy from the cache, or the archive saved and unpacked). The shell's remote worker
// runs them and hands the outcome to the window's thread, which alone changes the series list.
//
// A download saves DownloadPath/<today>/<name> and unpacks it into a hidden folder beside it,
// which takes the unpacked folder's name (UnzipFolderName, the archive's own) only once every
// item is out; the unpacked folder of an earlier download of the same name is replaced then,
// unless series open in the workbench read from it (the download is then refused before any
// request), and a hidden file beside it names the very archive it came from (UnzipSourcePath:
// its name, size and identity) and the record it was asked for, which the cache search checks.
// Another record whose archive takes the same name is saved under a slot name of its own
// (ArchiveSlotName), so no record's folder is replaced by another's. So an unpacked folder is
// always complete and always the archive's own, also after a kill at any moment, and a failed
// download or extraction leaves nothing to be loaded. A date folder that cannot be made and a disk
// without room for the archive, its unpacked files and the extraction's margin are told before any
// request, as the local disk's fault.
//
// Thread: any; the reports go through the callback as they happen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "workbench/remote/remote_http.h"
#include "workbench/remote/remote_records.h"
#include "workbench/remote/zip_extractor.h"

namespace vx {

struct RemoteSearchJob {
  std::string url;
  std::string body;
  RemoteFieldKeys keys;
  RemoteTransport transport;
  // Where a copy of the reply is written as "<year><month><day><hour><minute><second>.txt"
  // (UTF-16LE, ReceiveJsonSaveOut); empty: no copy.
  std::string replyCopyFolder;
};

struct RemoteSearchOutcome {
  bool ok = false;
  std::string reason;  // why not, for the user
  RemoteStudyList studies;
};

RemoteSearchOutcome RunRemoteSearch(const RemoteSearchJob& job);

struct RemoteDownloadJob {
  std::string url;
  std::string body;         // the expanded DownloadFormat, record values percent-encoded
  std::string archiveName;  // the expanded SaveFilenameFormat
  // The record asked for (RemoteRecordText): a cached folder is taken only when it came for this
  // record, and another record's folder of the same name is never replaced.
  std::string record;
  std::string downloadPath;
  std::int64_t expectedSize = 0;
  int keepDays = 0;  // DataKeepDays: days of the cache search, 0 none
  int chunkSize = 40960;
  RemoteTransport transport;
  ZipLimits limits;
  // The folders the series open in the workbench read their files from: this archive's unpacked
  // folder is not replaced while one of them is it or lies inside it.
  std::vector<std::string> foldersInUse;
};

struct RemoteDownloadOutcome {
  enum class Kind { kDownloaded, kCached, kFailed };
  Kind kind = Kind::kFailed;
  std::string folder;  // the unpacked folder to load, with its trailing "/"
  std::string reason;  // why it failed, for the user (Chinese, one cause, no prefix of its own)
  bool Ok() const { return kind != Kind::kFailed; }
};

// The patient and study fields of a record as one text, each field's length before its bytes, so
// that no two records give one text.
std::string RemoteRecordText(const RemoteStudyRecord& record);

// Reports: those of RemoteHttpClient::Download, then WM_UNZIP_PROGRESS (items done, item count)
// during the extraction.
RemoteDownloadOutcome RunRemoteDownload(const RemoteDownloadJob& job, const RemoteReport& report,
                                        const std::function<bool()>& cancelled = {});

}  // namespace vx

// Putting the files of an update in place, for the web update (fetched from the update site) and
// the LAN update (copied from the share folder) alike:
// - a file arrives under a temporary name in the staging folder "vxTemp/";
// - it is accepted only when it is whole and not empty: of the size the transfer proved (the
//   site's announced length or a complete chunked reply; a reply whose end cannot be verified is
//   refused before this) or that the share's file had; a program image (an ELF file, and every
//   suite program) only when it is whole in itself (shared/program_image.h); and a suite program
//   only when it carries the version marker that was offered for it;
// - the web update first copies the installed file into the backup folder "vxBackup/"; a backup
//   that fails stops that file;
// - an accepted file replaces the installed one by rename, never by a copy over it, so the
//   installed file is at every moment the old one or the whole new one;
// - the running launcher's own file is never replaced: its new version is moved to
//   "vxTemp/<its name>", and only then is [Voxamo] LaunchUpdate="1" written, for the workbench to
//   put it in place when it closes.
// - every folder written into (the staging and backup folders, an item's folder) is the program
//   folder's own, opened without following a link (own_folder.h): a link at one of their names
//   refuses the transfer.
// Every failure leaves the installed file as it was and says why in the log text it returns.
//
// Plain file work; any thread. The item jobs block (the web one on the network).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/fetch.h"
#include "launcher/own_folder.h"

namespace vx::launcher {

struct LauncherSettings;
struct UpdateItem;

// Files larger than this are not what the site offers.
inline constexpr std::uint64_t kMaxItemBytes = 1ull << 30;
// The version list is a few lines of INI.
inline constexpr std::uint64_t kMaxVersionListBytes = 1 << 20;

// What a file must be to be installed.
struct Expectation {
  std::int64_t size = -1;        // bytes it must have; -1 (unknown) is never accepted
  bool program = false;          // a suite program: it must carry a version marker
  std::int32_t offeredDate = 0;  // the marker's date value; 0 accepts any marker
};

// "" when the file at `path` (a regular file, not a link) meets `expected`, else why (for the
// user). An empty file is never accepted.
std::string CheckCandidate(const std::string& path, const Expectation& expected);

// What a copy may take from its source.
struct CopyLimits {
  // The most bytes: a larger source is refused from its size before anything is copied, and a
  // copy that grows past it (the source growing meanwhile) is stopped there. 0: no limit.
  std::uint64_t maxBytes = 0;
  // When set, the file actually opened must lie inside this folder: a source that is a link (or
  // lies under one) leading out of it is refused, naming the source.
  std::string within;
};

// Copies the regular file `source` into `name` in `folder` (made afresh: whatever was at that name
// is removed first, never written through a link). "" on success, else why. `sourceSize` gets the
// source's size when it was opened, so a copy that came out shorter is told apart by
// CheckCandidate. `cancel`, when set, ends the copy at the next piece (1 MiB), which `progress`
// reports.
std::string CopyToFile(const std::string& source, const OwnFolder& folder, const std::string& name,
                       std::int64_t* sourceSize = nullptr,
                       const std::atomic<bool>* cancel = nullptr,
                       const FetchProgress& progress = {}, const CopyLimits& limits = {});

// Copies `source` over `name` in `folder` through a temporary file beside it and a rename.
// "" on success, else why.
std::string CopyWholeFile(const std::string& source, const OwnFolder& folder,
                          const std::string& name, const CopyLimits& limits = {});

// Moves `candidate` in `from` onto `target` in `to` by rename. The file keeps the mode of the file
// it replaces; a new one is made executable when it is a program image. Across file systems it is
// copied beside the target first and renamed there. "" on success, else why; `candidate` is gone
// either way.
std::string PutInPlace(const OwnFolder& from, const std::string& candidate, const OwnFolder& to,
                       const std::string& target);

// The web update's backup of program folder + `path`: a copy named "<backup folder><path>_<date>"
// with the date text of the installed file's version (00000 without one). `log` gets the lines
// for the user. False when a file exists but could not be backed up.
bool BackupItem(const LauncherSettings& settings, const std::string& path, std::string* log);

// The work of one item, its outcome and its lines for the log.
struct ItemReport {
  bool installed = false;  // installed, or (the running launcher's own file) staged
  std::string log;
};

// Web update of one item (a copy: the worker never touches the dialog's list): backup, fetch
// from "/update/<name>", check, install or stage. `cancel` ends the fetch early; `progress`
// follows it.
ItemReport FetchAndInstallItem(const LauncherSettings& settings, const UpdateItem& item,
                               const std::atomic<bool>* cancel = nullptr,
                               const FetchProgress& progress = {});

// LAN update of one item from the share folder (the folder of the LAN configuration): copy into
// the staging folder, check, install or stage. No backup. An entry larger than kMaxItemBytes, and
// one that is a link leading out of the share folder, is refused. `cancel` ends the copy early;
// `progress` follows it.
ItemReport CopyAndInstallLanItem(const LauncherSettings& settings, const UpdateItem& item,
                                 const std::atomic<bool>* cancel = nullptr,
                                 const FetchProgress& progress = {});

// True for the names the launcher keeps for itself in the program folder (compared without regard
// to case): its lock, its staging and backup folders, and the temporary names of its downloads,
// copies and configuration writes. An update never installs a file under one of them.
bool IsLauncherOwnName(std::string_view name);

// Removes what an install of ours that was cut off (the launcher killed, the machine off) left:
// the downloads and share copies under their temporary names in the staging folder, the
// temporary copies beside backups and installed files (".vxnew"), and the temporary file of a
// configuration write whose writer is gone. Only regular files with those names go, found without
// following any link, so nothing outside the program folder is touched. Start-up runs it before
// the check. The number of files removed.
int RemoveInstallLeftovers(const LauncherSettings& settings);

}  // namespace vx::launcher

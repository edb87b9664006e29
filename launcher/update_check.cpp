#include "launcher/update_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "launcher/fetch.h"
#include "launcher/install.h"
#include "launcher/own_folder.h"
#include "launcher/settings.h"
#include "launcher/update_items.h"
#include "platform/gui/results.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/system_error_text.h"
#include "shared/utility.h"

namespace vx::launcher {
namespace {

struct WebEntry {
  const char* name;
  const char* path;
  int kind;
};

// The files of the web check, in the order they are examined and fetched. The programs carry
// their names here (no ".exe"); the build is 64-bit only, so the 32-bit programs and the 32-bit
// C runtime installer of the other system have no place in it. The two files under duVizivuzi/
// belong to the outside receive service, which the launcher installs like the suite's files.
constexpr WebEntry kWebItems[] = {
    {kLauncherProgram, kLauncherProgram, UpdateItem::kLauncher},
    {"Dicom.Core.dll", "duVizivuzi/Dicom.Core.dll", UpdateItem::kSupport},
    {kWorkbenchProgram, kWorkbenchProgram, UpdateItem::kProgram},
    {"vxTridex64", "vxTridex64", UpdateItem::kProgram},
    {"vxLitescope", "vxLitescope", UpdateItem::kProgram},
    {"duVizivuzi", "duVizivuzi/duVizivuzi", UpdateItem::kProgram},
};

std::string OfferedText(const platform::Profile& list, const std::string& name) {
  return list.GetString(kVoxamoSection, name, "", kValueBuffer);
}

std::int32_t OfferedDate(const std::string& text) {
  DateVersion remote;
  SplitDateVersion(&remote, text);
  return remote.DateValue();
}

// A LAN entry names a file directly in the share and the program folder.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != "..";
}

}  // namespace

std::string FolderRefusal(const OwnFolder& folder) {
  if (!folder.Ok()) return folder.Why();
  // A file of another user there may stay: only the folder itself must take new files.
  if (::faccessat(folder.Fd(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    return platform::Format("无法写入文件夹%s：%s", folder.Path().c_str(),
                            SystemErrorText(errno).c_str());
  return {};
}

int DownloadVersionFile(const LauncherSettings& settings, std::string* why,
                        const std::atomic<bool>* cancel, int deadlineMs, bool* siteAnswered) {
  const OwnFolder staging(settings.programFolder, kStagingFolder);
  // Nothing the site sends could be kept: the site is not asked.
  if (std::string refusal = FolderRefusal(staging); !refusal.empty()) {
    std::fprintf(stderr, "vxRenova: 创建接受文件错误! %s\n", refusal.c_str());
    if (why != nullptr) *why = std::move(refusal);
    // The connection is not at fault: nothing may say the site could not be reached.
    if (siteAnswered != nullptr) *siteAnswered = true;
    return -4;
  }
  const FetchOutcome fetched = FetchFile(settings, kVersionListPage, staging, kVersionListName,
                                         kMaxVersionListBytes, cancel, {}, deadlineMs);
  if (why != nullptr) *why = fetched.why;
  if (siteAnswered != nullptr)
    *siteAnswered = fetched.result != FetchResult::kNoConnection &&
                    fetched.result != FetchResult::kCertificate &&
                    fetched.result != FetchResult::kCancelled;
  switch (fetched.result) {
    case FetchResult::kStored: return 0;
    case FetchResult::kStatus:
      std::fprintf(stderr, "vxRenova: 打开网页文件出错，错误码：%d \n", fetched.status);
      return -2;
    case FetchResult::kTooLarge: std::fprintf(stderr, "vxRenova: 更新信息链接无效!\n"); return -3;
    case FetchResult::kEncoded:
      std::fprintf(stderr, "vxRenova: 更新信息链接无效! %s\n", fetched.why.c_str());
      return -3;
    case FetchResult::kCannotWrite:
      std::fprintf(stderr, "vxRenova: 创建接受文件错误! %s\n", fetched.why.c_str());
      return -4;
    default: std::fprintf(stderr, "vxRenova: 链接无效! %s\n", fetched.detail.c_str()); return -1;
  }
}

int IsWebItemOutdated(const LauncherSettings& settings, UpdateItem& item) {
  const std::string offered = OfferedText(platform::Profile(settings.VersionListPath()), item.name);
  if (offered.empty()) return 0;
  item.offeredDate = OfferedDate(offered);
  DateVersion local;
  if (ReadFileDateVersion(settings.programFolder + item.path, &local) != 0) return 1;
  return item.offeredDate > local.DateValue() ? 1 : 0;
}

int ReadIniDateVersion(const std::string& iniPath, DateVersion* out) {
  const int v = platform::Profile(iniPath).GetInt(kVoxamoSection, "LanUpdateVersion", 0);
  if (v == 0) return -1;
  out->major = 1;
  out->minor = 0;
  out->year = v / 10000;
  out->monthDay = v % 10000;
  return 0;
}

int IsLanItemOutdated(const LauncherSettings& settings, UpdateItem& item) {
  const std::string local = settings.programFolder + item.path;
  const std::string ext = GetFileExtension(item.path);
  item.offeredDate = DateValueOfText(item.version);
  DateVersion version;
  if (platform::EqualsNoCase(ext, ".exe") || IsSuiteProgram(item.name, settings.ownFileName)) {
    if (ReadFileDateVersion(local, &version) != 0) return 1;
  } else if (platform::EqualsNoCase(ext, ".ini")) {
    if (ReadIniDateVersion(local, &version) != 0) return 1;
  }
  return item.offeredDate > version.DateValue() ? 1 : 0;
}

std::vector<std::string> SplitLanEntry(std::string_view entry) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    if (c == ',' || c == '/' || c == '\\') {
      fields.emplace_back();
    } else if (entry.substr(i, 3) == "\xEF\xBC\x8C") {  // '，' in UTF-8
      fields.emplace_back();
      i += 2;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

void RefreshOfferedDates(const LauncherSettings& settings, std::vector<UpdateItem*> items) {
  const platform::Profile list(settings.VersionListPath());
  for (UpdateItem* item : items) {
    const std::string offered = OfferedText(list, item->name);
    if (!offered.empty()) item->offeredDate = OfferedDate(offered);
  }
}

void UpdateItemList::FillWebItems() {
  Clear();
  for (const WebEntry& e : kWebItems) AddItem(e.name, e.path, e.kind);
}

int UpdateItemList::CheckForUpdates(const LauncherSettings& settings, const DotNetPrompt& prompt) {
  unwritable_.clear();
  if (settings.Config().GetInt(kVoxamoSection, kNeedNotCheckUpdateKey, 0) == 1) return 0;
  return settings.lanConfigPath.empty() ? CheckWeb(settings, prompt) : CheckLan(settings);
}

int UpdateItemList::CheckWeb(const LauncherSettings& settings, const DotNetPrompt& prompt) {
  unwritable_.clear();
  // Start-up waits for this before any window exists: bounded whatever the site does.
  std::string why;
  if (const int fetched = DownloadVersionFile(settings, &why, nullptr, settings.startupDeadlineMs);
      fetched < 0) {
    if (fetched == -4) unwritable_ = std::move(why);
    return 0;
  }
  if (!platform::IsDotNet4Installed()) {
    const platform::Profile list(settings.VersionListPath());
    const std::string address = OfferedText(list, "OpenURL1");
    const std::string hint = OfferedText(list, "OpenInfo1");
    if (!address.empty() && !hint.empty() && prompt && prompt(address, hint) != platform::IDCANCEL)
      return -1;
  }
  FillWebItems();
  int outdated = 0;
  for (int i = 0; i < Count(); ++i) {
    UpdateItem& item = At(i);
    item.needUpdate = IsWebItemOutdated(settings, item);
    outdated += item.needUpdate;
  }
  return outdated;
}

int UpdateItemList::StageLanConfig(const LauncherSettings& settings) {
  if (settings.lanConfigPath.empty()) return -1;
  if (!FileExists(settings.lanConfigPath)) return -2;
  unwritable_.clear();
  const OwnFolder staging(settings.programFolder, kStagingFolder);
  if (std::string refusal = FolderRefusal(staging); !refusal.empty()) {
    std::fprintf(stderr, "vxRenova: %s\n", refusal.c_str());
    unwritable_ = std::move(refusal);
    return -3;
  }
  const std::string name = GetFileNameWithExt(settings.lanConfigPath);
  // No more than the reader would read: a larger file is refused before anything is copied, and
  // one that grows past it meanwhile is stopped there.
  const CopyLimits limits{static_cast<std::uint64_t>(platform::kMaxProfileFileSize), {}};
  if (const std::string why = CopyWholeFile(settings.lanConfigPath, staging, name, limits);
      !why.empty()) {
    std::fprintf(stderr, "vxRenova: %s\n", why.c_str());
    return -3;
  }
  stagedConfigPath_ = staging.Shown(name);
  return 0;
}

int UpdateItemList::CheckLan(const LauncherSettings& settings) {
  if (StageLanConfig(settings) < 0) return 0;
  // Read once: a configuration of many thousand entries is looked up entry by entry.
  const platform::ProfileSnapshot config(stagedConfigPath_);
  if (!platform::EqualsNoCase(config.GetString(kVoxamoSection, "Version", "", kValueBuffer),
                              kLanConfigFormat))
    return 0;
  Clear();
  for (int n = 1;; ++n) {
    const std::string entry =
        config.GetString(kVoxamoSection, "File" + std::to_string(n), "", kValueBuffer);
    if (entry.empty()) break;
    const std::vector<std::string> fields = SplitLanEntry(entry);
    // A field left empty by a leading separator, or a name that would leave the folders, names
    // no file: that entry is passed over.
    if (!IsPlainFileName(fields[0])) continue;
    // Installed over the launcher's lock or its folders, a file would undo what they guard.
    if (IsLauncherOwnName(fields[0])) {
      std::fprintf(stderr, "vxRenova: 局域网更新配置的%s是启动器自己使用的名字，已跳过\n",
                   fields[0].c_str());
      continue;
    }
    const int kind = platform::EqualsNoCase(fields[0], settings.ownFileName) ? UpdateItem::kLauncher
                                                                             : UpdateItem::kProgram;
    AddItem(fields[0], fields[0], fields.size() > 1 ? fields[1] : std::string(), kind);
  }
  int outdated = 0;
  for (int i = 0; i < Count(); ++i) {
    UpdateItem& item = At(i);
    item.needUpdate = IsLanItemOutdated(settings, item);
    outdated += item.needUpdate;
  }
  return outdated;
}

}  // namespace vx::launcher

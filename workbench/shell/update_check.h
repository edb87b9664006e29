// The update check (command 1020): a worker fetches the maker's update page into the version
// file of the program folder, and the main window then compares its [Voxamo] Version with the
// configuration file's and offers to start the launcher, which does the updating.
//
// FetchUpdateInfo runs on the update-check thread and touches nothing but the version file (and
// its ".part" beside it while it arrives); a failure only yields a debug line. CompareVersionFiles
// runs on the UI thread once the worker has reported WM_UPDATE_INFO_READY.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class MessageTarget;
}

namespace vx {

// The maker's update site (scheme and host) and the page on it.
inline constexpr char kUpdateSite[] = "https://voxamo.example.org";
inline constexpr char kUpdatePage[] = "/update/update.html";
// The page is a few lines of INI; anything much larger is not it.
inline constexpr std::uint64_t kMaxUpdateInfoBytes = 1 << 20;

// Texts for the user.
inline constexpr char kUpToDateText[] = "当前版本已是最新版。";
inline constexpr char kNoLauncherText[] = "启动器.exe 文件不存在！";
inline constexpr char kNoLauncherQuestion[] = "下载点【确定】，否则点【取消】";
inline constexpr char kUpdateQuestion[] = "发现新版本，是否更新？";

struct UpdateCheckJob {
  std::string site = kUpdateSite;  // kUpdatePage is appended
  std::string versionIniPath;      // GetVersionIniPath
  int connectTimeoutMs = 10000;
  // A server that stops sending for this long fails the check.
  int readTimeoutMs = 15000;
};

enum class UpdateFetch {
  kStored,        // a 2xx reply is the version file now: report WM_UPDATE_INFO_READY
  kLinkInvalid,   // no complete reply (refused, timed out, cut short)
  kNoInfo,        // the reply was far too large to be the update page
  kStatusError,   // a reply with a status outside 200..299; the version file is untouched
  kCannotCreate,  // the version file could not be written
};

// Fetches job.site + kUpdatePage and, on a 2xx reply, replaces the version file with its body
// (written beside it and renamed, so a failure leaves the old file). `debugText` gets the line
// for the debug output ("链接无效! ", "更新信息链接无效!", "创建接受文件错误!",
// "打开网页文件出错，错误码：%d "), empty on success. Blocks; worker thread.
UpdateFetch FetchUpdateInfo(const UpdateCheckJob& job, std::string* debugText = nullptr);

enum class VersionCompare {
  kUnknown,         // a Version is missing or empty in either file: say nothing
  kNewerAvailable,  // the configured version is smaller than the downloaded one
  kUpToDate,
};

// The update-check thread and its way back to the main window: it posts WM_UPDATE_INFO_READY
// when the version file was stored and otherwise clears the busy flag itself, both only while
// the link lives. The window holds the link as a member, so once the window goes a check still
// running (it cannot be cut short while a server stalls) ends on its own and reports nowhere.
// UI thread, except the worker.
class UpdateCheckLink {
 public:
  UpdateCheckLink(platform::MessageTarget* window, std::atomic<bool>* busy);
  ~UpdateCheckLink();
  UpdateCheckLink(const UpdateCheckLink&) = delete;
  UpdateCheckLink& operator=(const UpdateCheckLink&) = delete;

  // Sets the busy flag and starts the worker on the job; false (and the flag cleared) when no
  // thread could be had. The caller checks the flag first: one check at a time.
  bool Start(UpdateCheckJob job);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// [Voxamo] Version of both files, each as a decimal integer (digits up to the first non-digit).
VersionCompare CompareVersionFiles(const std::string& versionIniPath,
                                   const std::string& configIniPath);

}  // namespace vx

/*
 * Downloads the update page into the version file on a detached thread and compares version
 * numbers afterwards. The worker calls FetchUpdateInfo, then reports through state it shares with
 * UpdateCheckLink: a stored file is posted to the window, and any other outcome clears the busy
 * flag. The comparison only reads the two files, so it has to run after that message has arrived.
 */
#include "workbench/shell/update_check.h"

#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/http.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/utility.h"
#include "workbench/messages.h"

namespace vx {

namespace {

UpdateFetch Fail(UpdateFetch result, std::string text, std::string* debugText) {
  if (debugText != nullptr) *debugText = std::move(text);
  return result;
}

std::string VersionOf(const std::string& path) {
  return platform::Profile(path).GetString("Voxamo", "Version", "");
}

}  // namespace

UpdateFetch FetchUpdateInfo(const UpdateCheckJob& job, std::string* debugText) {
  if (debugText != nullptr) debugText->clear();
  platform::HttpSession session;
  session.SetConnectTimeout(job.connectTimeoutMs);
  session.SetReadTimeout(job.readTimeoutMs);
  bool tooLarge = false;
  const platform::HttpResponse reply = session.Download(job.site + kUpdatePage, job.versionIniPath,
                                                        [&](std::uint64_t received, std::uint64_t) {
                                                          // Exactly 1048576 bytes still pass; the first report
                                                          // above that makes the callback return false. The
                                                          // flag lives outside the lambda so the code below
                                                          // can tell this stop from a broken connection.
                                                          tooLarge = received > kMaxUpdateInfoBytes;
                                                          return !tooLarge;
                                                        });
  if (reply.Ok()) return UpdateFetch::kStored;
  if (tooLarge) return Fail(UpdateFetch::kNoInfo, "更新信息链接无效!", debugText);
  if (reply.completed)
    return Fail(UpdateFetch::kStatusError,
                platform::Format("打开网页文件出错，错误码：%d ", reply.status), debugText);
  // The reply lands in a file beside the version file first; one that cannot be made there,
  // written or renamed is a version file that cannot be written.
  if (reply.error.rfind("cannot ", 0) == 0)
    return Fail(UpdateFetch::kCannotCreate, "创建接受文件错误!", debugText);
  return Fail(UpdateFetch::kLinkInvalid, "链接无效! ", debugText);
}

// Owned jointly by the link and the running worker, so the mutex stays valid for a worker that
// outlasts the link. Neither pointer is owned.
struct UpdateCheckLink::Shared {
  std::mutex mutex;
  platform::MessageTarget* window = nullptr;  // null once the window is gone
  std::atomic<bool>* busy = nullptr;
};

UpdateCheckLink::UpdateCheckLink(platform::MessageTarget* window, std::atomic<bool>* busy)
    : shared_(std::make_shared<Shared>()) {
  shared_->window = window;
  shared_->busy = busy;
}

// Waits for a worker that is just posting; a worker that takes the lock later finds a null window
// and touches neither pointer.
UpdateCheckLink::~UpdateCheckLink() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->window = nullptr;
  shared_->busy = nullptr;
}

bool UpdateCheckLink::Start(UpdateCheckJob job) {
  // Set before the thread exists: a fast worker could otherwise clear the flag first and leave it
  // stuck at true.
  if (shared_->busy != nullptr) *shared_->busy = true;
  try {
    std::thread([shared = shared_, job = std::move(job)] {
      std::string debugText;
      const UpdateFetch result = FetchUpdateInfo(job, &debugText);
      if (!debugText.empty()) std::fprintf(stderr, "vxSlicora: %s\n", debugText.c_str());
      // Locked only after the fetch, so a stalled server cannot hold up the destructor, and kept
      // through the post so the window cannot go away in between.
      const std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->window == nullptr) return;
      // The report clears the flag on its arrival; without one it is cleared here.
      if (result == UpdateFetch::kStored &&
          platform::PostMessage(shared->window, WM_UPDATE_INFO_READY))
        return;
      if (shared->busy != nullptr) *shared->busy = false;
    }).detach();
  } catch (const std::system_error&) {
    if (shared_->busy != nullptr) *shared_->busy = false;
    return false;
  }
  return true;
}

VersionCompare CompareVersionFiles(const std::string& versionIniPath,
                                   const std::string& configIniPath) {
  const std::string downloaded = VersionOf(versionIniPath);
  if (downloaded.empty()) return VersionCompare::kUnknown;
  const std::string configured = VersionOf(configIniPath);
  if (configured.empty()) return VersionCompare::kUnknown;
  // Compared as numbers, not text: configured "99" against downloaded "105" is 99 < 105, so an
  // update is offered, while a text comparison would put "99" last.
  return TextToInt(configured) < TextToInt(downloaded) ? VersionCompare::kNewerAvailable
                                                       : VersionCompare::kUpToDate;
}

}  // namespace vx

#include "workbench/shell/working_folders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/process.h"
#include "platform/text.h"
#include "shared/utility.h"
#include "workbench/series/settings.h"

namespace vx {

namespace {

namespace fs = std::filesystem;

// The path with links and "." / ".." resolved as far as it exists, without a trailing "/".
std::string Resolved(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(path), ec);
  if (ec) p = fs::path(path).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// True when `folder` is `guarded` or lies above it.
bool HoldsOrIs(const std::string& folder, const std::string& guarded) {
  if (guarded.empty()) return false;
  if (folder == guarded || folder == "/") return true;
  return guarded.size() > folder.size() && guarded.compare(0, folder.size(), folder) == 0 &&
         guarded[folder.size()] == '/';
}

}  // namespace

std::vector<std::string> DownloadKeepList(const std::string& downloadPath, int keepDays) {
  std::vector<std::string> keep;
  for (int i = 0; i < keepDays; ++i) keep.push_back(downloadPath + FormatDateAfterDays(-i));
  return keep;
}

bool MayEmptyWorkingFolder(const std::string& path) {
  // The original rule: a drive root such as "C:\" (three characters) is never touched.
  if (platform::CountUtf8Chars(path) <= 3) return false;
  if (path.front() != '/') return false;  // relative to whatever folder we run in: refuse
  const std::string folder = Resolved(path);
  // "/" and the folders directly below it.
  if (std::count(folder.begin(), folder.end(), '/') < 2) return false;
  std::vector<std::string> guarded = {Resolved(platform::UserDataFolder()),
                                      Resolved(platform::ProgramFolder())};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    guarded.push_back(Resolved(home));
  return std::none_of(guarded.begin(), guarded.end(),
                      [&](const std::string& g) { return HoldsOrIs(folder, g); });
}

void CleanUpWorkingFolders(const WorkbenchSettings& s) {
  if (s.AutoDelTempFile == 0) return;
  if (MayEmptyWorkingFolder(s.TempSavePath)) DeleteFolderTree(s.TempSavePath);
  if (MayEmptyWorkingFolder(s.AccpetFileSavePath)) DeleteFolderTree(s.AccpetFileSavePath);
  if (!MayEmptyWorkingFolder(s.DownloadPath)) return;
  if (s.DataKeepDays > 0)
    DeleteFolderContentsExcept(s.DownloadPath, DownloadKeepList(s.DownloadPath, s.DataKeepDays));
  else
    DeleteFolderTree(s.DownloadPath);
}

}  // namespace vx

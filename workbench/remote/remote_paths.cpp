#include "workbench/remote/remote_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/files.h"
#include "platform/text.h"

namespace vx {

namespace {

constexpr std::size_t kMaxNameBytes = 255;

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ArchiveNameRefusal(std::string_view name) {
  if (name.empty()) return "文件名为空";
  if (name.size() > kMaxNameBytes) return "文件名过长";
  if (!platform::IsValidUtf8(name)) return "文件名不是有效的文字";
  if (name.front() == '.') return "文件名不能以'.'开头";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\') return "文件名中不能含有目录分隔符";
    if (c < 0x20 || c == 0x7F) return "文件名中含有控制字符";
  }
  return {};
}

std::string UnzipFolderName(std::string_view archiveName) {
  const std::size_t dot = archiveName.rfind('.');
  if (dot == std::string_view::npos) return std::string(archiveName) + "_files";
  return std::string(archiveName.substr(0, dot));
}

std::string UnzipSourcePath(const std::string& dayFolder, std::string_view archiveName) {
  std::string path = dayFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "." + UnzipFolderName(archiveName) + ".archive";
}

bool WriteUnzipSource(const std::string& dayFolder, std::string_view archiveName) {
  const std::string path = UnzipSourcePath(dayFolder, archiveName);
  ::unlink(path.c_str());
  const platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return false;
  const ssize_t n = ::write(fd.Get(), archiveName.data(), archiveName.size());
  if (n == static_cast<ssize_t>(archiveName.size())) return true;
  ::unlink(path.c_str());
  return false;
}

bool IsUnzipSource(const std::string& dayFolder, std::string_view archiveName) {
  const platform::OpenedFile opened =
      platform::OpenRegularFile(UnzipSourcePath(dayFolder, archiveName), true);
  if (!opened.fd || opened.size != static_cast<std::int64_t>(archiveName.size())) return false;
  std::string named(archiveName.size(), '\0');
  std::size_t done = 0;
  while (done < named.size()) {
    const ssize_t n = ::read(opened.fd.Get(), named.data() + done, named.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return named == archiveName;
}

std::string DownloadDateText(int daysAgo) {
  std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  // Noon, so that a change of daylight saving time never moves the date.
  day.tm_hour = 12;
  day.tm_min = day.tm_sec = 0;
  day.tm_mday -= daysAgo;
  day.tm_isdst = -1;
  now = std::mktime(&day);
  localtime_r(&now, &day);
  return platform::Format("%d.%02d.%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
}

std::string DownloadDayFolder(const std::string& downloadPath, const std::string& date) {
  std::string folder = downloadPath;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + date + "/";
}

std::optional<CachedDownload> FindCachedDownload(const std::string& downloadPath,
                                                 const std::string& archiveName,
                                                 std::int64_t expectedSize, int keepDays) {
  if (keepDays <= 0 || expectedSize <= 0 || !ArchiveNameRefusal(archiveName).empty())
    return std::nullopt;
  for (int d = 0; d < keepDays; ++d) {
    const std::string day = DownloadDayFolder(downloadPath, DownloadDateText(d));
    if (!IsFolder(day)) continue;
    const std::string archive = day + archiveName;
    const platform::OpenedFile opened = platform::OpenRegularFile(archive, true);
    if (!opened.fd || opened.size != expectedSize) continue;
    const std::string folder = day + UnzipFolderName(archiveName) + "/";
    if (!IsFolder(folder) || !IsUnzipSource(day, archiveName)) continue;
    return CachedDownload{archive, folder};
  }
  return std::nullopt;
}

}  // namespace vx

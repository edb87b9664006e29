#include "workbench/remote/remote_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

std::size_t MaxArchiveNameBytes() {
  const auto length = [](const char* text) { return std::string_view(text).size(); };
  const std::size_t folderNames =
      1 + length(kUnzipFolderSuffix) +
      std::max(
          {length(kUnzipStagingSuffix), length(kUnzipPreviousSuffix), length(kUnzipSourceSuffix)});
  const std::size_t transferNames = 1 + length(kTransferSuffix) + length(kTransferPartSuffix);
  return kMaxNameBytes - std::max(folderNames, transferNames);
}

std::string ArchiveNameRefusal(std::string_view name) {
  if (name.empty()) return "文件名为空";
  if (name.size() > MaxArchiveNameBytes())
    return platform::Format("文件名过长（%zu字节，最多%zu字节）", name.size(),
                            MaxArchiveNameBytes());
  if (!platform::IsValidUtf8(name)) return "文件名不是有效的文字";
  if (name.front() == '.') return "文件名不能以'.'开头";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\') return "文件名中不能含有目录分隔符";
    if (c < 0x20 || c == 0x7F) return "文件名中含有控制字符";
  }
  const std::string_view suffix(kUnzipFolderSuffix);
  if (name.size() >= suffix.size() &&
      platform::EqualsNoCase(name.substr(name.size() - suffix.size()), suffix))
    return platform::Format("文件名不能以\"%s\"结尾（解压目录的名称）", kUnzipFolderSuffix);
  return {};
}

std::string UnzipFolderName(std::string_view archiveName) {
  return std::string(archiveName) + kUnzipFolderSuffix;
}

namespace {

std::optional<ArchiveIdentity> IdentityOfOpenFile(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  ArchiveIdentity id;
  id.size = st.st_size;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.modifiedSeconds = st.st_mtim.tv_sec;
  id.modifiedNanoseconds = st.st_mtim.tv_nsec;
  return id;
}

// The source file's text: the archive's name on its own line, then its identity.
std::string SourceText(std::string_view archiveName, const ArchiveIdentity& a) {
  return std::string(archiveName) + "\n" +
         platform::Format("%lld %llu %llu %lld.%09lld\n", static_cast<long long>(a.size),
                          static_cast<unsigned long long>(a.device),
                          static_cast<unsigned long long>(a.inode),
                          static_cast<long long>(a.modifiedSeconds),
                          static_cast<long long>(a.modifiedNanoseconds));
}

}  // namespace

std::optional<ArchiveIdentity> IdentityOfArchive(const std::string& path) {
  const platform::OpenedFile opened = platform::OpenRegularFile(path, true);
  if (!opened.fd) return std::nullopt;
  return IdentityOfOpenFile(opened.fd.Get());
}

std::string UnzipSourcePath(const std::string& dayFolder, std::string_view archiveName) {
  std::string path = dayFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "." + UnzipFolderName(archiveName) + kUnzipSourceSuffix;
}

bool WriteUnzipSource(const std::string& dayFolder, std::string_view archiveName,
                      const ArchiveIdentity& archive) {
  const std::string path = UnzipSourcePath(dayFolder, archiveName);
  const std::string text = SourceText(archiveName, archive);
  ::unlink(path.c_str());
  const platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return false;
  const ssize_t n = ::write(fd.Get(), text.data(), text.size());
  if (n == static_cast<ssize_t>(text.size())) return true;
  ::unlink(path.c_str());
  return false;
}

bool IsUnzipSource(const std::string& dayFolder, std::string_view archiveName,
                   const ArchiveIdentity& archive) {
  const std::string expected = SourceText(archiveName, archive);
  const platform::OpenedFile opened =
      platform::OpenRegularFile(UnzipSourcePath(dayFolder, archiveName), true);
  if (!opened.fd || opened.size != static_cast<std::int64_t>(expected.size())) return false;
  std::string named(expected.size(), '\0');
  std::size_t done = 0;
  while (done < named.size()) {
    const ssize_t n = ::read(opened.fd.Get(), named.data() + done, named.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return named == expected;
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
    const std::optional<ArchiveIdentity> identity = IdentityOfArchive(archive);
    if (!identity || identity->size != expectedSize) continue;
    const std::string folder = day + UnzipFolderName(archiveName) + "/";
    if (!IsFolder(folder) || !IsUnzipSource(day, archiveName, *identity)) continue;
    return CachedDownload{archive, folder};
  }
  return std::nullopt;
}

}  // namespace vx

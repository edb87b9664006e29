/*
 * Settles the names of date folders, archives and their companions, and finds earlier downloads
 * that can be used again. An unpacked folder is tied to its archive by a small source file:
 * WriteUnzipSource stores name, identity and record, and IsUnzipSource builds the same text again
 * and compares it. Date folders are recognised by reading a name back into a calendar day and
 * counting its distance from today. FindCachedDownload joins these parts, going from day to slot
 * name to identity to source file, and returns the first full match. Nothing is kept in memory
 * between calls; the state is on the disk.
 */
#include "workbench/remote/remote_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "platform/free_name.h"
#include "platform/text.h"

namespace vx {

namespace {

constexpr std::size_t kMaxNameBytes = 255;

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The local date of `now` on the calendar's count of days.
std::chrono::sys_days LocalDay(std::time_t now) {
  // localtime_r fills the caller's own struct, so threads do not share a result as they would with
  // localtime.
  std::tm t{};
  localtime_r(&now, &t);
  // tm counts years from 1900 and months from 0, so 2026.03.09 arrives as 126, 2 and 9.
  return std::chrono::sys_days(std::chrono::year(t.tm_year + 1900) /
                               std::chrono::month(static_cast<unsigned>(t.tm_mon + 1)) /
                               std::chrono::day(static_cast<unsigned>(t.tm_mday)));
}

// DownloadDateAge compares its input with this text, so a change of the format here also changes
// which folder names are recognised.
std::string DateText(std::chrono::sys_days day) {
  const std::chrono::year_month_day date(day);
  return platform::Format("%d.%02u.%02u", static_cast<int>(date.year()),
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

}  // namespace

std::size_t MaxArchiveNameBytes() {
  const auto length = [](const char* text) { return std::string_view(text).size(); };
  // The longest companion is '.' + name + "_files" + ".unzipping", which adds 1 + 6 + 10 = 17
  // bytes. The transfer's names add 1 + 9 + 5 = 15, so the limit is 255 - 17 = 238 bytes.
  const std::size_t folderNames =
      1 + length(kUnzipFolderSuffix) +
      std::max(
          {length(kUnzipStagingSuffix), length(kUnzipPreviousSuffix), length(kUnzipSourceSuffix)});
  const std::size_t transferNames = 1 + length(kTransferSuffix) + length(kTransferPartSuffix);
  return kMaxNameBytes - std::max(folderNames, transferNames);
}

std::string ArchiveNameRefusal(std::string_view name) {
  // Must come first, as front() below needs at least one character.
  if (name.empty()) return "文件名为空";
  // Bytes are counted, not characters: with three bytes each, 79 Chinese characters (237 bytes)
  // fit and 80 do not.
  if (name.size() > MaxArchiveNameBytes())
    return platform::Format("文件名过长（%zu字节，最多%zu字节）", name.size(),
                            MaxArchiveNameBytes());
  if (!platform::IsValidUtf8(name)) return "文件名不是有效的文字";
  if (name.front() == '.') return "文件名不能以'.'开头";
  for (const char ch : name) {
    // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would count as control
    // characters without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\') return "文件名中不能含有目录分隔符";
    if (c < 0x20 || c == 0x7F) return "文件名中含有控制字符";
  }
  const std::string_view suffix(kUnzipFolderSuffix);
  // The length test guards the subtraction, which would wrap for a name shorter than the suffix.
  if (name.size() >= suffix.size() &&
      platform::EqualsNoCase(name.substr(name.size() - suffix.size()), suffix))
    return platform::Format("文件名不能以\"%s\"结尾（解压目录的名称）", kUnzipFolderSuffix);
  return {};
}

std::string UnzipFolderName(std::string_view archiveName) {
  return std::string(archiveName) + kUnzipFolderSuffix;
}

namespace {

// Asks the open descriptor and not the path, so all fields describe one file even if the path is
// given to another meanwhile.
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

// The source file's text: the archive's name on its own line, then its identity, then the record
// (no line of its own: its bytes to the end).
std::string SourceText(std::string_view archiveName, const ArchiveIdentity& a,
                       std::string_view record) {
  // A name accepted by ArchiveNameRefusal holds no line break, so the first two breaks always end
  // the name and the identity. The record comes last because it may hold breaks of its own. The
  // nanoseconds are padded to nine digits: 5 is written as ".000000005".
  return std::string(archiveName) + "\n" +
         platform::Format("%lld %llu %llu %lld.%09lld\n", static_cast<long long>(a.size),
                          static_cast<unsigned long long>(a.device),
                          static_cast<unsigned long long>(a.inode),
                          static_cast<long long>(a.modifiedSeconds),
                          static_cast<long long>(a.modifiedNanoseconds)) +
         std::string(record);
}

// The whole source file of the archive's folder, up to `cap` bytes; nothing when it is missing,
// not a plain file or longer.
std::optional<std::string> ReadSourceFile(const std::string& dayFolder,
                                          std::string_view archiveName, std::int64_t cap) {
  const platform::OpenedFile opened =
      platform::OpenRegularFile(UnzipSourcePath(dayFolder, archiveName), true);
  // The cap is applied before the buffer is allocated, so an oversized file costs no memory.
  if (!opened.fd || opened.size < 0 || opened.size > cap) return std::nullopt;
  std::string named(static_cast<std::size_t>(opened.size), '\0');
  std::size_t done = 0;
  // read may deliver less than asked or be interrupted by a signal, so it is repeated until the
  // size seen at opening is reached. An end of file before that means the file shrank, and counts
  // as unreadable.
  while (done < named.size()) {
    const ssize_t n = ::read(opened.fd.Get(), named.data() + done, named.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return named;
}

// A record's text is a few fields; more than this is no source file of ours.
constexpr std::int64_t kMaxSourceBytes = 1 << 20;

}  // namespace

std::optional<ArchiveIdentity> IdentityOfArchive(const std::string& path) {
  const platform::OpenedFile opened = platform::OpenRegularFile(path, true);
  if (!opened.fd) return std::nullopt;
  return IdentityOfOpenFile(opened.fd.Get());
}

std::string UnzipSourcePath(const std::string& dayFolder, std::string_view archiveName) {
  // The day folder may come with or without its trailing "/"; for "S1.zip" the last part is
  // ".S1.zip_files.archive" either way.
  std::string path = dayFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "." + UnzipFolderName(archiveName) + kUnzipSourceSuffix;
}

bool WriteUnzipSource(const std::string& dayFolder, std::string_view archiveName,
                      const ArchiveIdentity& archive, std::string_view record) {
  const std::string path = UnzipSourcePath(dayFolder, archiveName);
  const std::string text = SourceText(archiveName, archive, record);
  ::unlink(path.c_str());
  // O_EXCL insists on creating the file, which is why an older one is unlinked just before. If
  // something takes the name in between, the open fails and nothing is written through it.
  const platform::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return false;
  // A short write counts as a failure, and the partial file is removed so that it cannot be read
  // as a source file later.
  const ssize_t n = ::write(fd.Get(), text.data(), text.size());
  if (n == static_cast<ssize_t>(text.size())) return true;
  ::unlink(path.c_str());
  return false;
}

bool IsUnzipSource(const std::string& dayFolder, std::string_view archiveName,
                   const ArchiveIdentity& archive, std::string_view record) {
  const std::string expected = SourceText(archiveName, archive, record);
  // The expected length serves as the cap: a longer file is rejected unread, and a shorter one
  // fails the comparison.
  const std::optional<std::string> named =
      ReadSourceFile(dayFolder, archiveName, static_cast<std::int64_t>(expected.size()));
  return named && *named == expected;
}

std::optional<std::string> UnzipSourceRecord(const std::string& dayFolder,
                                             std::string_view archiveName) {
  const std::optional<std::string> named = ReadSourceFile(dayFolder, archiveName, kMaxSourceBytes);
  if (!named) return std::nullopt;
  // The record starts after the second line break. An empty record gives an empty string, while a
  // file without two breaks gives nothing. The name and identity lines are not checked here; that
  // is IsUnzipSource's part.
  const std::size_t first = named->find('\n');
  const std::size_t second =
      first == std::string::npos ? std::string::npos : named->find('\n', first + 1);
  if (second == std::string::npos) return std::nullopt;
  return named->substr(second + 1);
}

std::string ArchiveSlotName(std::string_view archiveName, int slot) {
  return platform::FreeNameCandidate(std::string(archiveName), slot);
}

std::string DownloadDateText(int daysAgo, std::time_t now) {
  // Working on the day count takes care of month ends and leap years: one day before 2024.03.01 is
  // 2024.02.29.
  return DateText(LocalDay(now) - std::chrono::days(daysAgo));
}

std::optional<std::int64_t> DownloadDateAge(std::string_view name, std::time_t now) {
  // "%d.%02d.%02d": a year of up to five digits without a leading zero, then two-digit month
  // and day of a day the calendar has; read back, it must give the name itself.
  const std::size_t first = name.find('.');
  // The tests are ordered so that each index is valid when used: name[0] after the empty case is
  // gone, name[first + 3] after the length is known. In "2024.03.05" the first dot is at 4, the
  // length is 10 and the second dot is at 7.
  if (first == 0 || first == std::string_view::npos || first > 5 || name[0] == '0' ||
      name.size() != first + 6 || name[first + 3] != '.')
    return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::string_view texts[3] = {name.substr(0, first), name.substr(first + 1, 2),
                                     name.substr(first + 4, 2)};
  for (int i = 0; i < 3; ++i)
    for (const char c : texts[i]) {
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  // Digits alone do not make a date: 2024.13.01 gets this far and is refused by ok() before it is
  // turned into a day count.
  const std::chrono::year_month_day date{std::chrono::year(parts[0]),
                                         std::chrono::month(static_cast<unsigned>(parts[1])),
                                         std::chrono::day(static_cast<unsigned>(parts[2]))};
  // The calendar's years end at 32767; a longer one would wrap.
  if (!date.ok() || DateText(std::chrono::sys_days(date)) != name) return std::nullopt;
  // Today minus the named day: on 2024.03.05 the name "2024.02.28" gives 6.
  return (LocalDay(now) - std::chrono::sys_days(date)).count();
}

bool IsKeptDownloadDay(std::string_view name, int keepDays, std::time_t now) {
  const std::optional<std::int64_t> age = DownloadDateAge(name, now);
  // With keepDays at 3 the ages 0, 1 and 2 are kept; a folder dated in the future has a negative
  // age and is not.
  return age && *age >= 0 && *age < keepDays;
}

std::vector<std::string> KeptDownloadDays(const std::string& downloadPath, int keepDays,
                                          std::time_t now) {
  std::vector<std::pair<std::int64_t, std::string>> found;
  if (keepDays <= 0 || downloadPath.empty()) return {};
  std::error_code ec;
  // The error_code forms do not throw; a folder that is missing or fails midway ends the loop, and
  // the names found so far are returned.
  for (std::filesystem::directory_iterator it(downloadPath, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!IsKeptDownloadDay(name, keepDays, now)) continue;
    // The check above used the same `now`, so the age is there and can be dereferenced.
    const std::int64_t age = *DownloadDateAge(name, now);
    found.emplace_back(age, std::move(name));
  }
  // A directory is listed in no set order. Pairs compare by age first, so the smallest age, the
  // newest day, comes first.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& [age, name] : found) names.push_back(std::move(name));
  return names;
}

std::string DownloadDayFolder(const std::string& downloadPath, const std::string& date) {
  std::string folder = downloadPath;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + date + "/";
}

std::optional<CachedDownload> FindCachedDownload(const std::string& downloadPath,
                                                 const std::string& archiveName,
                                                 std::int64_t expectedSize, int keepDays,
                                                 std::string_view record) {
  if (keepDays <= 0 || expectedSize <= 0 || !ArchiveNameRefusal(archiveName).empty())
    return std::nullopt;
  for (const std::string& date : KeptDownloadDays(downloadPath, keepDays)) {
    const std::string day = DownloadDayFolder(downloadPath, date);
    // KeptDownloadDays goes by name alone, so a plain file named like a date has to be skipped
    // here.
    if (!IsFolder(day)) continue;
    for (int slot = 0; slot < kArchiveNameSlots; ++slot) {
      const std::string name = ArchiveSlotName(archiveName, slot);
      // Leaves the slots and not just this one: later slot numbers are no shorter, so a name too
      // long here stays too long.
      if (!ArchiveNameRefusal(name).empty()) break;
      const std::string archive = day + name;
      const std::optional<ArchiveIdentity> identity = IdentityOfArchive(archive);
      // A missing slot does not end the search, since the archive of slot 0 may be deleted while
      // that of slot 1 remains.
      if (!identity || identity->size != expectedSize) continue;
      const std::string folder = day + UnzipFolderName(name) + "/";
      // The identity just read from the archive must be the one in the source file. An archive of
      // equal name and size that was saved for another record fails here, and the next slot is
      // tried.
      if (!IsFolder(folder) || !IsUnzipSource(day, name, *identity, record)) continue;
      return CachedDownload{archive, folder};
    }
  }
  return std::nullopt;
}

}  // namespace vx

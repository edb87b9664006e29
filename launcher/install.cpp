#include "launcher/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "launcher/fetch.h"
#include "launcher/folder_lock.h"
#include "launcher/settings.h"
#include "launcher/update_items.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/version.h"
#include "shared/date_version.h"
#include "shared/program_image.h"
#include "shared/system_error_text.h"
#include "shared/utility.h"

namespace vx::launcher {
namespace {

// Suffixes of the temporary names in the staging folder and beside a target.
constexpr char kDownloadSuffix[] = ".download";
constexpr char kShareCopySuffix[] = ".lancopy";
constexpr char kBesideSuffix[] = ".vxnew";

// Where the open file `fd` really is: its path with every link resolved; "" when unknown.
std::string OpenedPath(int fd) {
  std::error_code ec;
  const std::filesystem::path path =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return ec ? std::string() : path.string();
}

// Whether `path` (links resolved) lies inside `folder`, whose own links are resolved here.
bool IsInside(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  const std::string prefix = real.string() == "/" ? "/" : real.string() + "/";
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// platform::OpenRegularFile refuses anything that is not a regular file with EINVAL.
std::string OpenErrorText(int error) {
  return error == EINVAL ? "不是普通文件（可能是管道、设备或文件夹）" : SystemErrorText(error);
}

bool WriteAll(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t wrote = ::write(fd, bytes, n);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes += wrote;
    n -= static_cast<size_t>(wrote);
  }
  return true;
}

bool IsProgramImage(int fd) {
  unsigned char magic[4] = {};
  return ::pread(fd, magic, sizeof magic, 0) == 4 && std::memcmp(magic,
                                                                 "\x7f"
                                                                 "ELF",
                                                                 4) == 0;
}

bool IsOwnFile(const LauncherSettings& settings, const UpdateItem& item) {
  return platform::EqualsNoCase(item.path, settings.ownFileName);
}

Expectation ExpectationFor(const LauncherSettings& settings, const UpdateItem& item,
                           std::int64_t size) {
  Expectation e;
  e.size = size;
  e.program = item.kind == UpdateItem::kLauncher || IsSuiteProgram(item.name, settings.ownFileName);
  e.offeredDate = item.offeredDate;
  return e;
}

// An item's folder below the program folder ("duVizivuzi/", "" for none) and its file name.
std::pair<std::string, std::string> SplitItemPath(const std::string& path) {
  return {GetFileFolder(path), GetFileNameWithExt(path)};
}

void Remove(const OwnFolder& folder, const std::string& name) {
  if (folder.Ok()) ::unlinkat(folder.Fd(), name.c_str(), 0);
}

// The accepted file `candidate` in `staging` becomes the installed file, or the staged launcher.
ItemReport Install(const LauncherSettings& settings, const UpdateItem& item,
                   const OwnFolder& staging, const std::string& candidate) {
  ItemReport report;
  if (IsOwnFile(settings, item)) {
    // Under the running file's own name, which is where the workbench looks for it.
    const OwnFolder stagingRoot(settings.programFolder, kStagingFolder);
    const std::string why = stagingRoot.Ok()
                                ? PutInPlace(staging, candidate, stagingRoot, settings.ownFileName)
                                : stagingRoot.Why();
    if (!why.empty()) {
      Remove(staging, candidate);
      report.log =
          platform::Format("%s未能放入暂存文件夹：%s\r\n\r\n", item.name.c_str(), why.c_str());
      return report;
    }
    // Only a launcher that is completely staged is announced to the workbench.
    if (!settings.Config().WriteString(kVoxamoSection, kLaunchUpdateKey, "1")) {
      report.log = platform::Format("无法在%s中记录启动器的更新\r\n\r\n", kSharedConfigName);
      return report;
    }
    report.installed = true;
    report.log = platform::Format("%s将在点击[启动程序]按钮后更新\r\n\r\n", item.path.c_str());
    return report;
  }
  const auto [folder, name] = SplitItemPath(item.path);
  const OwnFolder target(settings.programFolder, folder);
  const std::string why = target.Ok() ? PutInPlace(staging, candidate, target, name) : target.Why();
  if (!why.empty()) {
    Remove(staging, candidate);
    report.log = platform::Format("无法更新%s文件：%s\r\n已安装的文件保持不变\r\n\r\n",
                                  (settings.programFolder + item.path).c_str(), why.c_str());
    return report;
  }
  report.installed = true;
  return report;
}

}  // namespace

std::string CheckCandidate(const std::string& path, const Expectation& expected) {
  const platform::OpenedFile file = platform::OpenRegularFile(path, true);
  if (!file.fd)
    return platform::Format("无法打开收到的文件：%s", OpenErrorText(file.error).c_str());
  if (file.size == 0) return "文件为空（0字节）";
  // Without a size known to be whole there is nothing to tell a cut file from a complete one.
  if (expected.size < 0) return "文件大小无法核实";
  if (file.size != expected.size)
    return platform::Format("文件不完整：收到%lld字节，应为%lld字节",
                            static_cast<long long>(file.size),
                            static_cast<long long>(expected.size));
  // A program image must also be whole in itself: a file cut short on the site arrives complete.
  if ((expected.program || IsProgramImage(file.fd.Get())) &&
      !IsCompleteProgramImage(file.fd.Get(), file.size))
    return "程序文件不完整";
  if (!expected.program) return {};
  // The marker is looked for in the very file checked above.
  const std::optional<platform::FileVersion> version =
      platform::ReadFileVersion("/proc/self/fd/" + std::to_string(file.fd.Get()));
  if (!version) return "程序没有版本标记";
  const std::int32_t date = DateVersionOf(*version).DateValue();
  if (expected.offeredDate != 0 && date != expected.offeredDate)
    return platform::Format("版本不符：文件的版本为%d，提供的版本为%d", date, expected.offeredDate);
  return {};
}

std::string CopyToFile(const std::string& source, const OwnFolder& folder, const std::string& name,
                       std::int64_t* sourceSize, const std::atomic<bool>* cancel,
                       const FetchProgress& progress, const CopyLimits& limits) {
  const platform::OpenedFile in = platform::OpenRegularFile(source);
  if (!in.fd)
    return platform::Format("无法读取%s：%s", source.c_str(), OpenErrorText(in.error).c_str());
  if (sourceSize != nullptr) *sourceSize = in.size;
  // The file opened, wherever links led, is the one judged.
  if (!limits.within.empty()) {
    const std::string opened = OpenedPath(in.fd.Get());
    if (opened.empty() || !IsInside(opened, limits.within))
      return platform::Format("%s是指向共享文件夹之外的链接（%s），已拒绝", source.c_str(),
                              opened.empty() ? "无法确定其位置" : opened.c_str());
  }
  if (limits.maxBytes > 0 && static_cast<std::uint64_t>(in.size) > limits.maxBytes)
    return platform::Format("%s有%lld字节，超过%llu字节的上限，已拒绝", source.c_str(),
                            static_cast<long long>(in.size),
                            static_cast<unsigned long long>(limits.maxBytes));
  if (!folder.Ok()) return folder.Why();
  const std::string target = folder.Shown(name);
  // A link planted at the target is replaced, never written through.
  ::unlinkat(folder.Fd(), name.c_str(), 0);
  const platform::UniqueFd out(::openat(
      folder.Fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out)
    return platform::Format("无法创建%s：%s", target.c_str(), SystemErrorText(errno).c_str());
  auto fail = [&](std::string why) {
    Remove(folder, name);
    return why;
  };
  std::vector<char> chunk(1 << 20);
  std::uint64_t copied = 0;
  const std::uint64_t total = in.size > 0 ? static_cast<std::uint64_t>(in.size) : 0;
  if (progress) progress(0, total);
  for (;;) {
    if (cancel != nullptr && cancel->load()) return fail("已取消");
    const ssize_t got = ::read(in.fd.Get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      return fail(
          platform::Format("读取%s出错：%s", source.c_str(), SystemErrorText(errno).c_str()));
    if (got == 0) break;
    if (limits.maxBytes > 0 && copied + static_cast<std::uint64_t>(got) > limits.maxBytes)
      return fail(platform::Format("%s在复制中超过%llu字节的上限，已停止", source.c_str(),
                                   static_cast<unsigned long long>(limits.maxBytes)));
    if (!WriteAll(out.Get(), chunk.data(), static_cast<size_t>(got)))
      return fail(
          platform::Format("写入%s出错：%s", target.c_str(), SystemErrorText(errno).c_str()));
    copied += static_cast<std::uint64_t>(got);
    if (progress) progress(copied, total);
  }
  if (::fsync(out.Get()) != 0)
    return fail(platform::Format("写入%s出错：%s", target.c_str(), SystemErrorText(errno).c_str()));
  return {};
}

std::string CopyWholeFile(const std::string& source, const OwnFolder& folder,
                          const std::string& name, const CopyLimits& limits) {
  const std::string temp = name + kBesideSuffix;
  std::int64_t size = -1;
  if (std::string why = CopyToFile(source, folder, temp, &size, nullptr, {}, limits); !why.empty())
    return why;
  struct stat st {};
  if (::fstatat(folder.Fd(), temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_size != size) {
    Remove(folder, temp);
    return platform::Format("%s在复制时改变了", source.c_str());
  }
  if (::renameat(folder.Fd(), temp.c_str(), folder.Fd(), name.c_str()) != 0) {
    const int error = errno;
    Remove(folder, temp);
    return platform::Format("无法替换%s：%s", folder.Shown(name).c_str(),
                            SystemErrorText(error).c_str());
  }
  return {};
}

std::string PutInPlace(const OwnFolder& from, const std::string& candidate, const OwnFolder& to,
                       const std::string& target) {
  mode_t mode = 0644;
  struct stat old {};
  const bool replaces =
      ::fstatat(to.Fd(), target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  // The mode goes onto the candidate itself, never through a link at its name.
  const platform::UniqueFd file(
      ::openat(from.Fd(), candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (replaces)
    mode = old.st_mode & 07777;
  else if (file && IsProgramImage(file.Get()))
    mode = 0755;
  if (file) ::fchmod(file.Get(), mode);
  if (::renameat(from.Fd(), candidate.c_str(), to.Fd(), target.c_str()) == 0) return {};
  const int error = errno;
  if (error != EXDEV) {
    Remove(from, candidate);
    return platform::Format("无法替换%s：%s", to.Shown(target).c_str(),
                            SystemErrorText(error).c_str());
  }
  // Another file system: the copy is made beside the target, so the last step is a rename still.
  std::string why = CopyWholeFile(from.Through(candidate), to, target);
  Remove(from, candidate);
  if (!why.empty()) return why;
  if (const platform::UniqueFd placed(
          ::openat(to.Fd(), target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      placed)
    ::fchmod(placed.Get(), mode);
  return {};
}

bool BackupItem(const LauncherSettings& settings, const std::string& path, std::string* log) {
  const std::string source = settings.programFolder + path;
  if (!FileExists(source)) {
    *log += platform::Format("因%s文件未找到，不进行备份\r\n", source.c_str());
    return true;
  }
  DateVersion version;
  ReadFileDateVersion(source, &version);
  const auto [folder, name] = SplitItemPath(path);
  const OwnFolder backups(settings.programFolder, kBackupFolder + folder);
  *log += platform::Format("正在备份%s文件\r\n", source.c_str());
  if (const std::string why = CopyWholeFile(source, backups, name + "_" + BackupDateText(version));
      !why.empty()) {
    *log += platform::Format("无法备份%s文件：%s\r\n", source.c_str(), why.c_str());
    return false;
  }
  return true;
}

ItemReport FetchAndInstallItem(const LauncherSettings& settings, const UpdateItem& item,
                               const std::atomic<bool>* cancel, const FetchProgress& progress) {
  ItemReport report;
  if (!BackupItem(settings, item.path, &report.log)) {
    report.log += platform::Format("%s不更新\r\n已安装的文件保持不变\r\n\r\n", item.name.c_str());
    return report;
  }
  const auto [folder, name] = SplitItemPath(item.path);
  const OwnFolder staging(settings.programFolder, kStagingFolder + folder);
  const std::string candidate = name + kDownloadSuffix;
  const FetchOutcome fetched = FetchFile(settings, kItemPages + platform::PercentEncode(item.name),
                                         staging, candidate, kMaxItemBytes, cancel, progress);
  if (!fetched.Ok()) {
    Remove(staging, candidate);  // a leftover of an earlier run, if any
    if (!fetched.detail.empty())
      std::fprintf(stderr, "vxRenova: %s: %s\n", item.name.c_str(), fetched.detail.c_str());
    report.log += platform::Format("%s下载失败：%s\r\n已安装的文件保持不变\r\n\r\n",
                                   item.name.c_str(), fetched.why.c_str());
    return report;
  }
  const std::string why =
      CheckCandidate(staging.Through(candidate), ExpectationFor(settings, item, fetched.size));
  if (!why.empty()) {
    Remove(staging, candidate);
    report.log += platform::Format("%s未被采用：%s\r\n已安装的文件保持不变\r\n\r\n",
                                   item.name.c_str(), why.c_str());
    return report;
  }
  ItemReport installed = Install(settings, item, staging, candidate);
  report.installed = installed.installed;
  if (installed.installed && !IsOwnFile(settings, item))
    report.log +=
        platform::Format("正在更新%s文件\r\n\r\n", (settings.programFolder + item.path).c_str());
  else
    report.log += installed.log;
  return report;
}

ItemReport CopyAndInstallLanItem(const LauncherSettings& settings, const UpdateItem& item,
                                 const std::atomic<bool>* cancel, const FetchProgress& progress) {
  ItemReport report;
  const std::string source = GetFileFolder(settings.lanConfigPath) + item.path;
  const auto [folder, name] = SplitItemPath(item.path);
  const OwnFolder staging(settings.programFolder, kStagingFolder + folder);
  const std::string candidate = name + kShareCopySuffix;
  std::int64_t size = -1;
  // Neither more than any offered file may have nor anything from outside the share is taken.
  const CopyLimits limits{kMaxItemBytes, GetFileFolder(settings.lanConfigPath)};
  std::string why = CopyToFile(source, staging, candidate, &size, cancel, progress, limits);
  if (why.empty())
    why = CheckCandidate(staging.Through(candidate), ExpectationFor(settings, item, size));
  if (!why.empty()) {
    Remove(staging, candidate);
    report.log = platform::Format("%s未更新：%s\r\n已安装的文件保持不变\r\n\r\n", item.path.c_str(),
                                  why.c_str());
    return report;
  }
  report = Install(settings, item, staging, candidate);
  if (report.installed && !IsOwnFile(settings, item))
    report.log = platform::Format("正在更新: %s文件\r\n\r\n", item.path.c_str());
  return report;
}

namespace {

bool EndsWith(const std::string& name, std::string_view suffix) {
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Removes the regular files directly in `folder` (and below it when `deep`) whose names `ours`
// accepts. Neither `folder` nor anything under it is entered through a link.
int RemoveMatching(const std::string& folder, bool deep,
                   const std::function<bool(const std::string&)>& ours) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Without its trailing '/', or a link in the folder's place would be looked through.
  const std::string path = folder.substr(0, folder.find_last_not_of('/') + 1);
  if (!fs::is_directory(fs::symlink_status(path, ec))) return 0;
  std::vector<fs::path> found;
  auto consider = [&](const fs::directory_entry& entry) {
    std::error_code e;
    if (entry.is_regular_file(e) && !entry.is_symlink(e) && ours(entry.path().filename().string()))
      found.push_back(entry.path());
  };
  if (deep) {
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      consider(*it);
  } else {
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      consider(*it);
  }
  int removed = 0;
  for (const fs::path& path : found) removed += ::unlink(path.c_str()) == 0 ? 1 : 0;
  return removed;
}

// The names the launcher's transfers and copies use while they run.
bool IsTemporaryName(const std::string& name) {
  return EndsWith(name, kDownloadSuffix) ||
         EndsWith(name, std::string(kDownloadSuffix) + ".part") ||
         EndsWith(name, kShareCopySuffix) || EndsWith(name, kBesideSuffix) ||
         name == std::string(kVersionListName) + ".part";
}

}  // namespace

bool IsLauncherOwnName(std::string_view name) {
  for (const std::string_view own : {std::string_view(kFolderLockName), std::string_view("vxTemp"),
                                     std::string_view("vxBackup")})
    if (platform::EqualsNoCase(name, own)) return true;
  return IsTemporaryName(platform::ToLowerAscii(name)) ||
         platform::EqualsNoCase(name, std::string(kVersionListName) + ".part") ||
         platform::ProfileWriteTempOwner(name).has_value();
}

int RemoveInstallLeftovers(const LauncherSettings& settings) {
  // A configuration write cut off left its temporary file; one whose writer still runs is its.
  auto beside = [](const std::string& name) {
    if (EndsWith(name, kBesideSuffix)) return true;
    // Judged only on the writer's machine: another one's may still be writing it.
    return platform::ProfileWriteTempWriterGone(name);
  };
  // A new file is copied beside its target only when the staging folder lies on another file
  // system: the program folder and the one subfolder the web items have.
  return RemoveMatching(settings.StagingFolder(), true, IsTemporaryName) +
         RemoveMatching(settings.BackupFolder(), true, beside) +
         RemoveMatching(settings.programFolder + ".", false, beside) +
         RemoveMatching(settings.programFolder + "duVizivuzi/", false, beside);
}

}  // namespace vx::launcher

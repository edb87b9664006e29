// Paths, folders and files, texts from the resources, the outside image converter and the
// system queries.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <QFile>

#include "platform/files.h"
#include "platform/free_name.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/free_copy.h"
#include "shared/kept_files.h"
#include "shared/utility.h"

namespace vx {

namespace {

constexpr const char* kZoomOutTool = "daZoduDed";
constexpr std::size_t kCommandLineBytes = 1023;

struct PathParts {
  std::string folder, name, ext;
};

// Folder with its trailing "/", name, and extension from the last "." of the last component.
// A path beyond the system's limits gives empty parts: cutting it would name another file.
PathParts SplitPath(std::string_view path) {
  if (!PathLimitError(path).empty()) return {};
  PathParts parts;
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view file = path.substr(nameStart);
  const std::size_t dot = file.rfind('.');
  parts.folder = path.substr(0, nameStart);
  parts.name = file.substr(0, dot);
  if (dot != std::string_view::npos) parts.ext = file.substr(dot);
  return parts;
}

std::string WithoutTrailingSlash(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path.substr(0, path.size() - 1);
  return path;
}

// Deletes what the folder holds; sub-folders whose full path is in `keep` stay. Links are
// removed as links: following one would delete what lies outside the folder.
void DeleteContents(const std::string& folder, const std::vector<std::string>* keep) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string full = folder + "/" + name;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode)) {
      ::unlink(full.c_str());
      continue;
    }
    if (keep != nullptr && std::any_of(keep->begin(), keep->end(), [&](const std::string& k) {
          return platform::EqualsNoCase(k, full);
        }))
      continue;
    // A read-only folder of ours cannot give up its entries until it is writable again.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(full.c_str(), st.st_mode | S_IRWXU);
    DeleteContents(full, nullptr);
    ::rmdir(full.c_str());
  }
}

// A folder path the deleting helpers accept, without its trailing "/"; empty when refused
// (three characters or fewer: "", "/", a path just below the root).
std::string DeletableFolder(const std::string& path) {
  if (platform::CountUtf8Chars(path) <= 3) return {};
  return WithoutTrailingSlash(path);
}

std::string ReadResourceText(int id, std::size_t maxBytes) {
  QFile file(QStringLiteral(":/vx/text/%1.txt").arg(id));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.read(static_cast<qint64>(maxBytes));
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

// ---- paths -----------------------------------------------------------------------------------

std::string PathLimitError(std::string_view path) {
  if (path.size() > kMaxPathBytes)
    return platform::Format("path of %zu bytes is longer than the %zu bytes allowed", path.size(),
                            kMaxPathBytes);
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash - start > kMaxNameBytes)
      return platform::Format(
          "name of %zu bytes is longer than the %zu bytes allowed: %s...", slash - start,
          kMaxNameBytes, std::string(platform::FirstUtf8Chars(path.substr(start), 32)).c_str());
    start = slash + 1;
  }
  return {};
}

std::string GetFileFolder(std::string_view path) { return SplitPath(path).folder; }

std::string GetFileNameWithExt(std::string_view path) {
  PathParts p = SplitPath(path);
  return p.name + p.ext;
}

std::string GetFileName(std::string_view path) { return SplitPath(path).name; }

std::string GetFileExtension(std::string_view path) { return SplitPath(path).ext; }

std::string GetExeFolder() { return platform::ProgramFolder(); }

// ---- folders and files -----------------------------------------------------------------------

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool FolderExists(const std::string& path) {
  std::string folder = WithoutTrailingSlash(path);
  if (folder.empty() && path == "/") folder = "/";
  struct stat st {};
  return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CreateFolderTree(const std::string& path) {
  if (path.empty()) return;
  const std::string folder = WithoutTrailingSlash(path);
  if (folder.empty()) return;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return;
  const std::size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0) CreateFolderTree(folder.substr(0, slash));
  ::mkdir(folder.c_str(), 0777);
}

void DeleteFolderTree(const std::string& path) {
  const std::string folder = DeletableFolder(path);
  if (folder.empty()) return;
  DeleteContents(folder, nullptr);
  ::rmdir(folder.c_str());
}

void DeleteFolderContentsExcept(const std::string& folder, const std::vector<std::string>& keep) {
  const std::string base = DeletableFolder(folder);
  if (base.empty()) return;
  DeleteContents(base, &keep);
}

namespace {

// Streams the rest of in into out, so files of any length are copied whole.
bool CopyStream(int in, int out) {
  std::vector<char> chunk(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteFdBytes(out, chunk.data(), n)) return false;
  }
}

}  // namespace

bool CopyFileData(const std::string& source, const std::string& target) {
  const platform::OpenedFile in = platform::OpenRegularFile(source);
  if (!in.fd || in.size <= 0) return false;
  struct stat from {
  }, to{};
  if (::fstat(in.fd.Get(), &from) != 0) return false;
  // Truncating the source itself would lose it; its bytes are already where they should be.
  if (::stat(target.c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino)
    return true;
  return platform::WriteFileWhole(target, [&](platform::ReplacingFile& out) {
           if (CopyStream(in.fd.Get(), out.Fd())) return true;
           out.Fail(errno);
           return false;
         }) == 0;
}

bool CopyFileNoOverwrite(const std::string& source, const std::string& target) {
  const platform::OpenedFile in = platform::OpenRegularFile(source);
  if (!in.fd) return false;
  // O_EXCL: an existing file (or a link in its place) is never replaced.
  platform::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!out) return false;
  bool ok = CopyStream(in.fd.Get(), out.Get());
  if (::close(out.Release()) != 0) ok = false;
  // A half copy would pass for the file; only a whole one stays.
  if (!ok) ::unlink(target.c_str());
  return ok;
}

std::string CopyFileToFreeName(const std::string& source, const std::string& target, int* error) {
  const platform::OpenedFile in = platform::OpenRegularFile(source);
  if (!in.fd) {
    if (error) *error = in.error;
    return {};
  }
  // Written whole beside the names and flushed, then given the first free one: a crash leaves no
  // half copy under a name that passes for the file.
  platform::ReplacingFile out(target, {.freeNameTries = 10000});
  if (out.Ok() && !CopyStream(in.fd.Get(), out.Fd())) out.Fail(errno);
  const bool made = out.Commit();
  if (error) *error = made ? 0 : out.Error();
  return made ? out.Target() : std::string();
}

bool WriteFileBytes(const std::string& path, const void* bytes, std::int64_t count) {
  if (count > 0 && bytes == nullptr) return false;
  // Whole or not at all, and never through a link at the name.
  return platform::WriteFileWhole(path, bytes,
                                  static_cast<std::size_t>(std::max<std::int64_t>(count, 0))) == 0;
}

bool ByteBuffer::LoadFile(const std::string& path) {
  // Only a regular file: a FIFO would hold the open for ever and a device never ends.
  const platform::OpenedFile file = platform::OpenRegularFile(path);
  if (!file.fd || file.size > INT32_MAX) return false;
  const auto length = static_cast<std::int32_t>(file.size);
  Reserve(length);
  const auto got = static_cast<std::int32_t>(ReadFdBytes(file.fd.Get(), data, length));
  // A file that shrank while it was read holds only what arrived.
  size = got;
  return got == length;
}

bool SaveBitmap32(const std::string& path, const void* pixels, int width, int height) {
  return WriteBitmap32File(path, pixels, width, height) == 0;
}

int WriteBitmap32File(const std::string& path, const void* pixels, int width, int height) {
  if (width < 0 || height < 0) return EINVAL;
  const std::int64_t pixelBytes = static_cast<std::int64_t>(width) * height * 4;
  // The header's 32-bit sizes must hold the file; a larger one would be a broken bitmap.
  if (pixelBytes + 54 > static_cast<std::int64_t>(UINT32_MAX)) return EINVAL;
  if (pixelBytes > 0 && pixels == nullptr) return EINVAL;
  unsigned char header[54] = {};
  auto put16 = [&](int at, std::uint32_t v) {
    header[at] = static_cast<unsigned char>(v);
    header[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  auto put32 = [&](int at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  header[0] = 'B';
  header[1] = 'M';
  put32(2, static_cast<std::uint32_t>(pixelBytes + 54));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  put16(26, 1);
  put16(28, 32);
  // Whole or not at all, and never through a link at the name.
  return platform::WriteFileWhole(path, [&](platform::ReplacingFile& out) {
    return out.Write(header, sizeof header) &&
           (pixelBytes == 0 || out.Write(pixels, static_cast<std::size_t>(pixelBytes)));
  });
}

std::int64_t GetDiskFreeBytes(const std::string& path) {
  struct statvfs st {};
  if (path.empty() || ::statvfs(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

// ---- texts from the resources ----------------------------------------------------------------

const char* LoadBuildTimeText() {
  static char buffer[8192];
  std::memset(buffer, 0, sizeof buffer);
  const std::string text = ReadResourceText(132, sizeof buffer - 1);
  std::memcpy(buffer, text.data(), text.size());
  return buffer;
}

void LoadAgreementText(std::string& out) {
  static char buffer[81920];
  std::memset(buffer, 0, sizeof buffer);
  const std::string text = ReadResourceText(355, sizeof buffer - 1);
  std::memcpy(buffer, text.data(), text.size());
  AnsiToString(buffer, out, -1);
}

// ---- outside image converter -----------------------------------------------------------------

bool IsZoomOutToolPresent() { return FileExists(GetExeFolder() + kZoomOutTool); }

void StartZoomOutTool(const std::string& argument) {
  if (!IsZoomOutToolPresent()) return;
  const std::string tool = GetExeFolder() + kZoomOutTool;
  // The command line "tool argument" is held to 1023 bytes, as every start of the suite is.
  if (tool.size() + 1 >= kCommandLineBytes) return;
  const std::string arg = platform::ToAnsi(argument, kCommandLineBytes - tool.size() - 1);
  platform::StartProgram(tool, {arg}, true);
}

// ---- system queries --------------------------------------------------------------------------

int OsVersionCodeFor(const OsVersionFacts& f) {
  const auto pick = [&](int workstation, int server) {
    return f.workstation ? workstation : server;
  };
  switch (f.major * 100 + f.minor) {
    case 400:
      if (f.platformId == 2) return 0;
      if (f.platformId == 1) return 1;
      return -1;
    case 410: return 2;
    case 490: return 3;
    case 500: return 4;
    case 501: return 5;
    case 502:
      if (f.workstation && f.x64Processor) return 6;
      return f.serverR2 ? 8 : 7;
    case 600: return pick(9, 10);
    case 601: return pick(11, 12);
    case 602: return pick(13, 14);
    case 603: return pick(15, 16);
    case 1000: return pick(17, 18);
    default: return -1;
  }
}

int GetOsVersionCode() {
  OsVersionFacts facts;
  facts.major = static_cast<std::uint32_t>(platform::OsVersionMajor());
  facts.x64Processor = platform::Is64BitOs();
  return OsVersionCodeFor(facts);
}

int IsDotNet4Installed() { return platform::IsDotNet4Installed() ? 1 : 0; }

bool ReadLocalIpAddress(std::string& out) {
  out.clear();
  const std::vector<std::string> addresses = platform::LocalAddresses();
  if (addresses.empty()) return false;
  out = addresses.front();
  return true;
}

}  // namespace vx

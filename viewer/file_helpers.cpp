/*
 * Lists folders, creates them, and cuts or converts paths and texts for the viewer, with POSIX
 * calls for the disk and the platform helpers for text. No state is kept between calls.
 * ListFolderFiles filters names through EndsWithNoCase and then by file status, and
 * CreateFolderTree leans on FolderExists before and after its own attempt.
 */
#include "viewer/file_helpers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/process.h"
#include "platform/text.h"

namespace vx::lite {

namespace {

// The length test comes first because the subtraction below is unsigned and would wrap for a tail
// longer than the name.
bool EndsWithNoCase(std::string_view name, std::string_view tail) {
  if (tail.size() > name.size()) return false;
  return platform::EqualsNoCase(name.substr(name.size() - tail.size()), tail);
}

}  // namespace

int ListFolderFiles(std::vector<std::string>& list, const std::string& folder,
                    std::string_view extension) {
  const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
  DIR* dir = ::opendir(prefix.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!extension.empty() && !EndsWithNoCase(name, extension)) continue;
    struct stat st {};
    // Folders, pipes and devices count as size 0, as a file search reports them.
    if (::stat((prefix + std::string(name)).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < kMinListedFileBytes)
      continue;
    // The name is copied here since the next readdir call may overwrite the entry.
    names.emplace_back(name);
  }
  ::closedir(dir);
  // The system's own order would change from disk to disk; names keep series in order.
  std::sort(names.begin(), names.end());
  // Only the new names were sorted; paths already in the list keep their places in front.
  for (const std::string& name : names) list.push_back(prefix + name);
  return static_cast<int>(names.size());
}

// A successful stat is enough, so a folder of that name also answers true.
bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool FolderExists(const std::string& path) {
  std::string p = path;
  // The size test keeps a lone "/" from becoming an empty path.
  if (!p.empty() && (p.back() == '/' || p.back() == '\\') && p.size() > 1) p.pop_back();
  struct stat st {};
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int CreateFolderTree(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return 0;
  if (FolderExists(p)) return 1;
  const std::size_t slash = p.rfind('/');
  // Parents are made first, outermost first: "/a/b/c" recurses to "/a/b", then to "/a". The result
  // is ignored because mkdir below fails anyway when a parent is missing.
  if (slash != std::string::npos && slash > 0) CreateFolderTree(p.substr(0, slash));
  // EEXIST covers a folder that another process made since the check above; a plain file of that
  // name still gives 0.
  return ::mkdir(p.c_str(), 0700) == 0 || (errno == EEXIST && FolderExists(p)) ? 1 : 0;
}

std::string GetExeFolder() { return platform::ProgramFolder(); }

std::string GetFileFolder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string GetFileNameWithExt(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "a,,b" gives "a", "" and "b"; an empty text gives one empty part.
void SplitToArray(std::string_view text, std::vector<std::string>& parts) {
  parts.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return;
    }
    parts.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

void AnsiToString(const char* bytes, std::string& out) {
  out = bytes == nullptr ? std::string() : platform::FromAnsi(bytes);
}

int StringToAnsi(std::string_view text, char (&buffer)[kAnsiBufferBytes]) {
  // One byte is held back for the terminating NUL.
  const std::string bytes = platform::ToAnsi(text, kAnsiBufferBytes - 1);
  std::memcpy(buffer, bytes.data(), bytes.size());
  buffer[bytes.size()] = '\0';
  return static_cast<int>(bytes.size());
}

std::string CommaSeparated(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\\' || c == '/' || c == ' ') c = ',';
  return out;
}

}  // namespace vx::lite

#include "platform/process.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/home_folder.h"

extern char** environ;

namespace platform {
namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Finds what StartProgram runs: a path is taken as given, a bare name is looked up in the
// program folder first (the suite's own helpers live there), then in PATH.
std::string ResolveProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return program;
  if (std::string own = ProgramFolder() + program; IsExecutableFile(own)) return own;
  const char* env = std::getenv("PATH");
  std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // An empty entry would mean the current folder; we never search that.
    if (end > start) {
      std::string candidate = WithSlash(path.substr(start, end - start)) + program;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string ProgramFolder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "./";
  std::string exe(buf, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
}

bool MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    std::string part = path.substr(0, pos);
    if (!part.empty() && mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
      return false;
    if (pos == std::string::npos) break;
  }
  return IsFolder(path);
}

std::string UserDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Relative values are invalid by the XDG rules and ignored.
  std::string base;
  if (xdg && xdg[0] == '/')
    base = xdg;
  else if (const std::string home = HomeFolder(); !home.empty())
    base = WithSlash(home) + ".local/share";
  else
    base = HomelessFolder();
  if (base.empty()) return {};
  std::string folder = WithSlash(base) + "vxsuite/";
  MakeFolders(folder, 0700);
  return folder;
}

std::string UserDataSubfolder(const std::string& name) {
  const std::string data = UserDataFolder();
  if (data.empty()) return {};
  std::string folder = WithSlash(data + name);
  MakeFolders(folder, 0700);
  return folder;
}

bool FolderKeepsItsEntries(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != geteuid() && st.st_uid != 0) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

std::string UnsafeFolderOnPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  // Judged from the root down, by descriptor, so a link on the way is judged where it leads.
  int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "/";
  std::string walked;
  std::string unsafe;
  size_t start = 1;
  while (unsafe.empty()) {
    if (!FolderKeepsItsEntries(fd)) {
      unsafe = walked.empty() ? "/" : walked;
      break;
    }
    while (start < path.size() && path[start] == '/') ++start;
    if (start >= path.size()) break;
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    walked += '/' + part;
    start = end;
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) break;  // missing: what is not there yet is made by the caller, as it judges
    ::close(fd);
    fd = next;
  }
  ::close(fd);
  return unsafe;
}

namespace {

// The folder `name` in the open folder `parent`, made when missing, taken only when it is a real
// folder of ours (a link or another user's folder planted there is refused), with nobody else
// allowed inside; the path with a trailing '/', or "".
std::string OwnPrivateFolderAt(const std::string& parentPath, const std::string& name) {
  const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return {};
  std::string out;
  if (FolderKeepsItsEntries(parent) &&
      (::mkdirat(parent, name.c_str(), 0700) == 0 || errno == EEXIST)) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
      if (ok && (st.st_mode & 07777) != 0700) ok = ::fchmod(fd, 0700) == 0;
      ::close(fd);
      if (ok) out = WithSlash(parentPath) + name + '/';
    }
  }
  ::close(parent);
  return out;
}

std::string HostName() {
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof(host) - 1) != 0 || host[0] == '\0') return "localhost";
  std::string name = host;
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : WithSlash(home) + ".config";
}

// The value of one line of user-dirs.dirs ("$HOME/Pictures" or "/abs/path", in double quotes,
// with backslash escapes as the shell reads them); "" for anything else.
std::string UserDirsValue(std::string_view value, const std::string& home) {
  while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.remove_suffix(1);
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
  value = value.substr(1, value.size() - 2);
  std::string out;
  if (value.starts_with("$HOME")) {
    if (home.empty()) return {};
    out = home;
    value.remove_prefix(5);
    if (!value.empty() && value.front() != '/') return {};
  } else if (value.empty() || value.front() != '/') {
    return {};
  }
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

std::string XdgUserFolder(UserFolder which) {
  const std::string_view key =
      which == UserFolder::kPictures ? "XDG_PICTURES_DIR" : "XDG_DOCUMENTS_DIR";
  const std::string config = ConfigHome();
  if (config.empty()) return {};
  std::string home = HomeFolder();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  std::ifstream in(WithSlash(config) + "user-dirs.dirs");
  std::string found;
  for (std::string line; std::getline(in, line);) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const std::string_view rest = std::string_view(line).substr(start);
    if (!rest.starts_with(key) || rest.size() <= key.size() || rest[key.size()] != '=') continue;
    found = UserDirsValue(rest.substr(key.size() + 1), home);  // the last line wins, as in a shell
  }
  // A folder set to the home itself is how xdg-user-dirs turns one off.
  if (found.empty() || found == home) return {};
  return WithSlash(found);
}

std::string PatientOutputFolder(UserFolder which) {
  if (const std::string named = XdgUserFolder(which); !named.empty() && IsFolder(named)) {
    // A folder of the suite's own there: whatever the desktop folder lets others read, what the
    // suite puts there itself is the user's alone.
    const std::string folder = named + "vxsuite/";
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
      struct stat st;
      if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
        return folder;
    }
  }
  return UserDataSubfolder(which == UserFolder::kPictures ? "Pictures" : "Documents");
}

std::string RuntimeFolder() {
  // The name carries the user, so a runtime folder two users share (or one root wrote into with
  // the user's environment) denies neither of them.
  const std::string name = "vxsuite-" + std::to_string(geteuid());
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/')
    if (std::string folder = OwnPrivateFolderAt(xdg, name); !folder.empty()) return folder;
  // As glib falls back to the user's cache folder: a name nobody else can take first. A cache in a
  // home several machines share holds one folder per machine, as a socket reaches only its own.
  const char* cacheEnv = std::getenv("XDG_CACHE_HOME");
  const std::string home = HomeFolder();
  const std::string cache = (cacheEnv && cacheEnv[0] == '/') ? std::string(cacheEnv)
                            : home.empty()                   ? std::string()
                                                             : WithSlash(home) + ".cache";
  if (!cache.empty() && MakeFolders(cache, 0700))
    if (std::string folder = OwnPrivateFolderAt(cache, name + "-" + HostName()); !folder.empty())
      return folder;
  // A cache that cannot be had (a home nobody may write): the shared temporary folder, whose
  // sticky bit keeps the name of whoever made it first.
  return OwnPrivateFolderAt("/tmp", name);
}

int StartProgram(const std::string& program, const std::vector<std::string>& args, bool hidden) {
  return StartProgram(program, args, hidden, {});
}

int StartProgram(const std::string& program, const std::vector<std::string>& args, bool hidden,
                 std::function<void(const ProgramEnd&)> ended) {
  // Whether a window shows is the started program's own business here; there is no
  // show-command to pass on.
  (void)hidden;
  std::string path = ResolveProgram(program);
  if (path.empty()) return 2;

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The child must not inherit our blocked or ignored signals (an ignored SIGPIPE would survive
  // the exec).
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return 2;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return 2;

  // Reap it without a process-wide SIGCHLD handler, which would steal other code's waits.
  try {
    std::thread([pid, ended = std::move(ended)] {
      int status = 0;
      pid_t waited;
      while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      if (waited != pid || !ended) return;
      ProgramEnd end;
      if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
      // Nobody above this thread could take an exception; it would end the program.
      try {
        ended(end);
      } catch (...) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child still runs, it only stays a zombie until we exit.
  }
  return 33;
}

bool IsOpenableDocument(const std::string& target) {
  // A leading '-' would reach xdg-open as an option.
  if (target.empty() || target[0] == '-') return false;
  for (unsigned char c : target)
    if (c < 0x20 || c == 0x7f) return false;
  for (const char* scheme : {"http://", "https://"}) {
    if (StartsWithNoCase(target, scheme)) {
      std::string rest = target.substr(std::char_traits<char>::length(scheme));
      return !rest.empty() && rest[0] != '/';
    }
  }
  struct stat st;
  return stat(target.c_str(), &st) == 0;
}

bool OpenDocument(const std::string& target) {
  if (!IsOpenableDocument(target)) return false;
  std::string arg = target;
  // An absolute path cannot be mistaken by the handler for an address with a scheme.
  if (!StartsWithNoCase(target, "http://") && !StartsWithNoCase(target, "https://") &&
      target[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd))) return false;
    arg = WithSlash(cwd) + target;
  }
  return StartProgram("xdg-open", {arg}) > 31;
}

NamedMutex::NamedMutex(const std::string& name) {
  std::string folder = RuntimeFolder();
  if (folder.empty()) return;
  std::string file = name;
  for (char& c : file)
    if (c == '/') c = '_';
  int fd = open((folder + file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  int rc;
  while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    alreadyExists_ = errno == EWOULDBLOCK;
    close(fd);
    return;
  }
  fd_ = fd;
}

NamedMutex::~NamedMutex() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace platform

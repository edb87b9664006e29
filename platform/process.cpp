#include "platform/process.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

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

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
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
  std::string base =
      (xdg && xdg[0] == '/') ? std::string(xdg) : WithSlash(HomeFolder()) + ".local/share";
  std::string folder = WithSlash(base) + "vxsuite/";
  MakeFolders(folder, 0700);
  return folder;
}

std::string UserDataSubfolder(const std::string& name) {
  std::string folder = WithSlash(UserDataFolder() + name);
  MakeFolders(folder, 0700);
  return folder;
}

std::string RuntimeFolder() {
  std::string folder;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/' && IsFolder(xdg))
    folder = WithSlash(xdg) + "vxsuite";
  else
    folder = "/tmp/vxsuite-" + std::to_string(geteuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};

  // In a shared /tmp someone else may have planted the folder (or a link to theirs): only a real
  // folder of ours will do, and nobody else may look inside.
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  if (ok && (st.st_mode & 07777) != 0700) ok = fchmod(fd, 0700) == 0;
  close(fd);
  return ok ? folder + '/' : std::string();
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

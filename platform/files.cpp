#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <utility>

#include "platform/free_name.h"
#include "platform/machine.h"
#include "platform/shared_folder.h"

namespace platform {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

namespace {

FileIdentity IdentityOfStat(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

// Random bytes from the system's source, for names no one can take in advance.
void FillRandom(unsigned char* raw, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::getrandom(raw + got, count - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No random source: the clock and a count still make names that O_EXCL checks.
      static std::atomic<unsigned> counter{0};
      const auto seed = static_cast<unsigned>(::clock()) ^ counter.fetch_add(7919);
      for (; got < count; ++got) raw[got] = static_cast<unsigned char>(seed >> (got % 4 * 8));
    }
  }
}

}  // namespace

FileIdentity IdentityOfFd(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return IdentityOfStat(st);
}

FileIdentity IdentityOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return IdentityOfStat(st);
}

std::string RandomToken() {
  static constexpr char kDigits[] = "0123456789abcdef";
  unsigned char raw[kRandomTokenLength / 2] = {};
  FillRandom(raw, sizeof raw);
  std::string token;
  for (const unsigned char byte : raw) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 0xf];
  }
  return token;
}

std::vector<std::string> FolderNames(int folder) {
  std::vector<std::string> names;
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

bool StillNamed(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

OpenedFile OpenRegularFile(const std::string& path, bool noFollow) {
  OpenedFile result;
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (noFollow) flags |= O_NOFOLLOW;
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) {
    result.error = errno;
    return result;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    result.error = errno;
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.error = EINVAL;
    return result;
  }
  // Regular files ignore O_NONBLOCK, but a caller may hand the descriptor to code that checks it.
  const int status = ::fcntl(fd.Get(), F_GETFL);
  if (status >= 0) ::fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK);
  result.size = static_cast<std::int64_t>(st.st_size);
  result.identity = IdentityOfStat(st);
  result.fd = std::move(fd);
  return result;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// The folder part of a path, for the flush that makes a rename last; "." for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// How long a writer waits for its turn before it says the file is busy: long enough for any
// other save of the suite, short enough that a window never seems frozen for good.
constexpr auto kTurnWait = std::chrono::seconds(5);

// Takes turns with the other writers of a file, waiting at most kTurnWait. The descriptor must be
// open for writing: NFS takes an exclusive lock only on such a one. 0 once the turn is held;
// EBUSY when another writer keeps it longer; the lock's errno where the file system keeps no
// locks (ENOLCK, an NFS mount without its lock service; EOPNOTSUPP).
int TakeTurn(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kTurnWait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return EBUSY;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
}

// The errno of a lock on a file system that keeps none (an NFS mount without its lock service):
// no writer there takes turns, so none is kept from its turn by another.
bool KeepsNoLocks(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

// Random letters for a temporary name no one can take in advance.
std::string RandomLetters(std::size_t count) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char raw[16] = {};
  if (count > sizeof raw) count = sizeof raw;
  FillRandom(raw, count);
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) letters += kLetters[raw[i] % (sizeof kLetters - 1)];
  return letters;
}

constexpr std::string_view kTempMark = ".~vx";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandom = 8;
constexpr std::size_t kNameMax = NAME_MAX;

// ".<name>.~vx<pid>@<machine>-<random>.tmp" beside the file, the name cut (at a character) to
// fit. The machine's mark says where the process number means something (a home on NFS).
std::string TemporaryNameFor(const std::string& target) {
  const std::string tail = std::string(kTempMark) + std::to_string(::getpid()) + "@" +
                           MachineMark(ThisMachine()) + "-" + RandomLetters(kTempRandom) +
                           std::string(kTempSuffix);
  std::string name = NameOf(target);
  const std::size_t room = kNameMax - 1 - tail.size();
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  const std::string folder = FolderOf(target);
  return (folder == "/" ? "" : folder) + "/." + name + tail;
}

// Somewhere for bytes gathered aside, never at a name: an unnamed file in the temporary folder,
// or memory.
UniqueFd OpenAside() {
  const char* tmp = std::getenv("TMPDIR");
  for (const char* folder : {tmp, "/tmp"}) {
    if (folder == nullptr || *folder == '\0') continue;
    UniqueFd fd(::open(folder, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
    if (fd) return fd;
  }
  return UniqueFd(::memfd_create("vx-save", MFD_CLOEXEC));
}

// Makes sure the disk holds `size` bytes for the file, leaving its contents and length as they
// are; where the file system cannot reserve, asks it how much is free.
int ReserveSpace(int fd, std::int64_t size) {
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  struct stat st {};
  struct statvfs fs {};
  if (::fstat(fd, &st) != 0 || ::fstatvfs(fd, &fs) != 0) return errno;
  const auto free = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
  return size - static_cast<std::int64_t>(st.st_size) > free ? ENOSPC : 0;
}

}  // namespace

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) {
    const int why = errno;
    // Over NFS a link that was made may still answer EEXIST when its first reply was lost.
    struct stat a {};
    struct stat b {};
    const bool made = why == EEXIST && ::lstat(from.c_str(), &a) == 0 &&
                      ::lstat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
                      a.st_ino == b.st_ino && a.st_nlink > 1;
    if (!made) return why;
  }
  if (::unlink(from.c_str()) != 0) {
    const int why = errno;
    ::unlink(to.c_str());  // back as it was: the second name was this move's
    return why;
  }
  return 0;
}

namespace {

struct TempName {
  long pid = 0;
  std::string_view machine;  // MachineMark; empty in the names of older writers
};

// ".<name>.~vx<pid>[@<machine>]-<random>.tmp", as TemporaryNameFor makes it.
std::optional<TempName> ParseTempName(std::string_view name) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kTempSuffix)) return std::nullopt;
  name.remove_suffix(kTempSuffix.size());
  const std::size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  std::string_view rest = name.substr(mark + kTempMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  if (rest.size() - dash - 1 != kTempRandom) return std::nullopt;
  std::string_view writer = rest.substr(0, dash);
  TempName out;
  if (const std::size_t at = writer.find('@'); at != std::string_view::npos) {
    out.machine = writer.substr(at + 1);
    writer = writer.substr(0, at);
    if (out.machine.size() != kMachineMarkLength) return std::nullopt;
    for (const char c : out.machine)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (writer.empty() || writer.size() > 10) return std::nullopt;
  long pid = 0;
  for (const char c : writer) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  for (const char c : rest.substr(dash + 1))
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  if (pid <= 0 || pid > INT32_MAX) return std::nullopt;
  out.pid = pid;
  return out;
}

}  // namespace

std::optional<long> ReplacingTempOwner(std::string_view name) {
  const std::optional<TempName> parsed = ParseTempName(name);
  if (!parsed) return std::nullopt;
  return parsed->pid;
}

bool ReplacingTempWriterGone(std::string_view name) {
  const std::optional<TempName> parsed = ParseTempName(name);
  if (!parsed) return false;
  // An older writer's name says no machine: it was judged on this one only.
  const ProcessJudged judged = parsed->machine.empty()
                                   ? JudgeProcess(ThisMachine(), parsed->pid)
                                   : JudgeMarkedProcess(parsed->machine, parsed->pid);
  return judged == ProcessJudged::kEnded;
}

ReplacingFile::ReplacingFile(std::string path) : ReplacingFile(std::move(path), ReplaceOptions{}) {}

ReplacingFile::ReplacingFile(std::string path, ReplaceOptions options)
    : path_(std::move(path)), target_(path_) {
  Begin(options);
}

void ReplacingFile::Begin(const ReplaceOptions& options) {
  freeNameTries_ = options.freeNameTries;
  // A new file under a free name: nothing there is looked at, locked or replaced.
  if (freeNameTries_ > 0) {
    BeginTemporary(nullptr);
    return;
  }
  struct stat old {};
  bool exists = false;
  // A reader-editor loses another writer's keys without its turn, so a lock refused for any other
  // reason than a file system that keeps none stops it; a whole save only waits for the others
  // as a courtesy, since the rename keeps a reader's view whole anyway.
  const bool turnNeeded = options.lockWhileMissing;
  // A writer that took its turn finds the file it waited for renamed away; it takes the next.
  for (int attempt = 0;; ++attempt) {
    if (attempt == 1000) {
      error_ = EAGAIN;
      return;
    }
    lock_.Reset();
    made_ = false;
    target_ = path_;
    exists = ::lstat(target_.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
      error_ = errno;
      return;
    }
    // A link to be replaced is nothing there: there is no file of ours to take a turn on, and
    // the rename replaces the link whatever it leads to.
    bool linkToReplace = false;
    if (exists && S_ISLNK(old.st_mode)) {
      exists = false;
      linkToReplace = options.link == LinkAtName::kReplaceLink;
      if (options.link == LinkAtName::kWriteThrough) {
        char* real = ::realpath(path_.c_str(), nullptr);
        // A link to nothing (or to a loop) is said as such: nothing is made at its far end.
        if (real == nullptr) {
          error_ = errno;
          return;
        }
        target_ = real;
        std::free(real);
        exists = ::lstat(target_.c_str(), &old) == 0;
      }
    }
    if (exists && !S_ISREG(old.st_mode)) {
      error_ = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
      return;
    }
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    UniqueFd file;
    if (!exists) {
      if (!options.lockWhileMissing || linkToReplace) break;
      // Writers take turns on the file itself, open for writing as NFS wants it, so the first
      // one makes it, empty (no keys, as no file), and takes its turn on what it made.
      file.Reset(::open(target_.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0666));
      if (!file) {
        if (errno == EEXIST) continue;  // made meanwhile: its maker's turn comes first
        error_ = errno;
        return;
      }
      made_ = true;
      if (const int shared = ShareFileLikeFolder(file.Get(), FolderOf(target_)); shared != 0) {
        ::unlink(target_.c_str());
        error_ = shared;
        return;
      }
    } else {
      // Refused as the shell refuses `>` into it; the folder's permission must not overrule it.
      if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
        error_ = errno;
        return;
      }
      file.Reset(::open(target_.c_str(), O_WRONLY | flags));
      if (!file) {
        if (errno == ENOENT || errno == ELOOP || errno == ENXIO) continue;  // replaced: look again
        error_ = errno;
        return;
      }
    }
    if (const int turn = TakeTurn(file.Get());
        turn != 0 && (turn == EBUSY || (turnNeeded && !KeepsNoLocks(turn)))) {
      if (made_) ::unlink(target_.c_str());  // nobody can have taken a turn on it yet
      made_ = false;
      error_ = turn;
      return;
    }
    struct stat held {};
    struct stat now {};
    if (::fstat(file.Get(), &held) != 0 || ::lstat(target_.c_str(), &now) != 0 ||
        held.st_dev != now.st_dev || held.st_ino != now.st_ino)
      continue;
    old = held;
    exists = true;
    lock_ = std::move(file);
    break;
  }
  // A second link would keep the old bytes under the other name.
  if (exists && old.st_nlink > 1) {
    BeginInPlace();
    return;
  }
  BeginTemporary(exists ? &old : nullptr);
}

bool ReplacingFile::BeginTemporary(const struct ::stat* old) {
  UniqueFd fd;
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    temp_ = TemporaryNameFor(target_);
    // 0600 until it has the old file's mode, so it is never readable by more than the old one.
    fd.Reset(::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    old ? 0600 : 0666));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) {
    const int why = errno;
    temp_.clear();
    // The folder takes no new file, or no longer name: a file that is there is written in place.
    if (old && (why == EACCES || why == EPERM || why == ENAMETOOLONG)) return BeginInPlace();
    error_ = why;
    return false;
  }
  // A new file in a folder a group shares is the group's as the folder is.
  if (!old) {
    if (const int shared = ShareFileLikeFolder(fd.Get(), FolderOf(target_)); shared != 0) {
      error_ = shared;
      ::unlink(temp_.c_str());
      temp_.clear();
      return false;
    }
  }
  if (old) {
    struct stat made {};
    bool kept = ::fstat(fd.Get(), &made) == 0;
    if (kept && (made.st_uid != old->st_uid || made.st_gid != old->st_gid))
      kept = ::fchown(fd.Get(), old->st_uid, old->st_gid) == 0;
    if (!kept) {
      // Who may read the file would change: write in place, as GIO does.
      ::unlink(temp_.c_str());
      temp_.clear();
      return BeginInPlace();
    }
    if (::fchmod(fd.Get(), old->st_mode & 07777) != 0) {
      error_ = errno;
      ::unlink(temp_.c_str());
      temp_.clear();
      return false;
    }
  }
  // A writer that comes after the rename waits until this one is through; nobody else has this
  // new file yet, so the turn is there at once, or there are no locks to take.
  TakeTurn(fd.Get());
  fd_ = std::move(fd);
  return true;
}

bool ReplacingFile::BeginInPlace() {
  inPlace_ = true;
  place_.Reset(::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat opened {};
  struct stat held {};
  if (!place_ || ::fstat(place_.Get(), &opened) != 0) {
    error_ = errno;
    return false;
  }
  if (!S_ISREG(opened.st_mode) ||
      (lock_ && (::fstat(lock_.Get(), &held) != 0 || held.st_ino != opened.st_ino ||
                 held.st_dev != opened.st_dev))) {
    error_ = EAGAIN;
    return false;
  }
  const int status = ::fcntl(place_.Get(), F_GETFL);
  if (status >= 0) ::fcntl(place_.Get(), F_SETFL, status & ~O_NONBLOCK);
  fd_ = OpenAside();
  if (!fd_) {
    error_ = errno;
    return false;
  }
  return true;
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::move(other.fd_)),
      place_(std::move(other.place_)),
      lock_(std::move(other.lock_)),
      newSize_(other.newSize_),
      error_(other.error_),
      freeNameTries_(other.freeNameTries_),
      made_(other.made_),
      inPlace_(other.inPlace_),
      finished_(other.finished_),
      committed_(other.committed_) {
  other.committed_ = true;  // nothing left to clean up
  other.temp_.clear();
}

ReplacingFile::~ReplacingFile() { Abandon(); }

void ReplacingFile::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool ReplacingFile::Write(const void* bytes, std::size_t count) {
  if (error_ != 0 || finished_) {
    Fail(EBADF);
    return false;
  }
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd_.Get(), p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : ENOSPC);
      return false;
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReplacingFile::Finish() {
  if (error_ != 0) return false;
  if (finished_) return true;
  finished_ = true;
  if (!inPlace_) {
    if (::fsync(fd_.Get()) != 0) Fail(errno);
    return error_ == 0;
  }
  struct stat aside {};
  if (::fstat(fd_.Get(), &aside) != 0) {
    Fail(errno);
    return false;
  }
  newSize_ = static_cast<std::int64_t>(aside.st_size);
  // Even a shorter file may need blocks: the old one may have holes.
  if (newSize_ > 0) {
    if (const int error = ReserveSpace(place_.Get(), newSize_); error != 0) Fail(error);
  }
  return error_ == 0;
}

bool ReplacingFile::CopyInPlace() {
  static constexpr std::size_t kChunk = 1 << 16;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  for (std::int64_t at = 0; at < newSize_;) {
    const ssize_t n = ::pread(fd_.Get(), buffer.get(), kChunk, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : EIO);
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(place_.Get(), buffer.get() + done,
                                 static_cast<std::size_t>(n - done), static_cast<off_t>(at + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        Fail(w < 0 ? errno : ENOSPC);
        return false;
      }
      done += w;
    }
    at += n;
  }
  if (::ftruncate(place_.Get(), static_cast<off_t>(newSize_)) != 0 || ::fsync(place_.Get()) != 0) {
    Fail(errno);
    return false;
  }
  return true;
}

bool ReplacingFile::Commit() {
  if (committed_) return error_ == 0;
  if (!Finish()) return false;
  if (inPlace_) {
    if (!CopyInPlace()) return false;
  } else {
    if (freeNameTries_ > 0) {
      int taken = EEXIST;
      for (int n = 0; n < freeNameTries_ && taken == EEXIST; ++n) {
        const std::string name = FreeNameCandidate(path_, n);
        taken = RenameNoReplace(temp_, name);
        if (taken == 0) target_ = name;
      }
      if (taken != 0) {
        Fail(taken);
        return false;
      }
    } else if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
      Fail(errno);
      return false;
    }
    temp_.clear();
    UniqueFd folder(::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.Get());
  }
  committed_ = true;
  fd_.Reset();
  place_.Reset();
  lock_.Reset();
  return true;
}

void ReplacingFile::Abandon() {
  if (committed_) return;
  committed_ = true;
  // Only the file this writer made goes (still the one at its name); the old one was never
  // touched.
  if (!temp_.empty() && fd_) {
    struct stat made {};
    struct stat named {};
    if (::fstat(fd_.Get(), &made) == 0 && ::lstat(temp_.c_str(), &named) == 0 &&
        made.st_dev == named.st_dev && made.st_ino == named.st_ino)
      ::unlink(temp_.c_str());
  }
  temp_.clear();
  // The empty file made to take turns on goes too, while it is still the one at the name and
  // still empty (writers that wait for it find it gone and look again).
  if (made_ && lock_) {
    struct stat held {};
    struct stat named {};
    if (::fstat(lock_.Get(), &held) == 0 && ::lstat(target_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino && named.st_size == 0)
      ::unlink(target_.c_str());
  }
  made_ = false;
  fd_.Reset();
  place_.Reset();
  lock_.Reset();
}

int WriteFileWhole(const std::string& path, const void* bytes, std::size_t count) {
  ReplacingFile file(path);
  if (count > 0) file.Write(bytes, count);
  file.Commit();
  return file.Error();
}

int WriteFileWhole(const std::string& path, const std::function<bool(ReplacingFile&)>& write) {
  ReplacingFile file(path);
  if (file.Ok() && !write(file)) file.Fail(EIO);
  file.Commit();
  return file.Error();
}

}  // namespace platform

#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>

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

// Takes turns with the other writers of a file. False only where the file system keeps no locks
// (ENOLCK, EOPNOTSUPP...): then there is nothing to take turns on, and the caller goes on alone.
bool TakeTurn(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// Random letters for a temporary name no one can take in advance.
std::string RandomLetters(std::size_t count) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char raw[16] = {};
  if (count > sizeof raw) count = sizeof raw;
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
  std::string letters;
  for (std::size_t i = 0; i < count; ++i) letters += kLetters[raw[i] % (sizeof kLetters - 1)];
  return letters;
}

constexpr std::string_view kTempMark = ".~vx";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandom = 8;
constexpr std::size_t kNameMax = NAME_MAX;

// ".<name>.~vx<pid>-<random>.tmp" beside the file, the name cut (at a character) to fit.
std::string TemporaryNameFor(const std::string& target) {
  const std::string tail = std::string(kTempMark) + std::to_string(::getpid()) + "-" +
                           RandomLetters(kTempRandom) + std::string(kTempSuffix);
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

std::optional<long> ReplacingTempOwner(std::string_view name) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kTempSuffix)) return std::nullopt;
  name.remove_suffix(kTempSuffix.size());
  const std::size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  std::string_view rest = name.substr(mark + kTempMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 10) return std::nullopt;
  if (rest.size() - dash - 1 != kTempRandom) return std::nullopt;
  long pid = 0;
  for (const char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  for (const char c : rest.substr(dash + 1))
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  if (pid <= 0 || pid > INT32_MAX) return std::nullopt;
  return pid;
}

ReplacingFile::ReplacingFile(std::string path) : ReplacingFile(std::move(path), ReplaceOptions{}) {}

ReplacingFile::ReplacingFile(std::string path, ReplaceOptions options)
    : path_(std::move(path)), target_(path_) {
  Begin(options);
}

void ReplacingFile::Begin(const ReplaceOptions& options) {
  struct stat old {};
  bool exists = false;
  // A writer that took its turn finds the file it waited for renamed away; it takes the next.
  for (int attempt = 0;; ++attempt) {
    if (attempt == 1000) {
      error_ = EAGAIN;
      return;
    }
    lock_.Reset();
    target_ = path_;
    exists = ::lstat(target_.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
      error_ = errno;
      return;
    }
    if (exists && S_ISLNK(old.st_mode)) {
      exists = false;
      if (options.link == LinkAtName::kWriteThrough) {
        if (char* real = ::realpath(path_.c_str(), nullptr)) {
          target_ = real;
          std::free(real);
          exists = ::lstat(target_.c_str(), &old) == 0;
        }
      }
    }
    if (exists && !S_ISREG(old.st_mode)) {
      error_ = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
      return;
    }
    if (!exists) {
      if (!options.lockWhileMissing) break;
      // A folder that cannot be opened to lock (no read permission) may still take the file.
      UniqueFd folder(::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!folder) break;
      TakeTurn(folder.Get());
      struct stat now {};
      // Made while we waited; a link to be replaced is nothing there.
      if (::lstat(target_.c_str(), &now) == 0 &&
          !(S_ISLNK(now.st_mode) && options.link == LinkAtName::kReplaceLink))
        continue;
      lock_ = std::move(folder);
      break;
    }
    // Refused as the shell refuses `>` into it; the folder's permission must not overrule it.
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
      error_ = errno;
      return;
    }
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    UniqueFd file(::open(target_.c_str(), O_RDONLY | flags));
    if (!file && errno == EACCES) file.Reset(::open(target_.c_str(), O_WRONLY | flags));
    if (!file) {
      if (errno == ENOENT || errno == ELOOP) continue;  // replaced under us: look again
      error_ = errno;
      return;
    }
    TakeTurn(file.Get());
    struct stat held {};
    struct stat now {};
    if (::fstat(file.Get(), &held) != 0 || ::lstat(target_.c_str(), &now) != 0 ||
        held.st_dev != now.st_dev || held.st_ino != now.st_ino)
      continue;
    old = held;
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
  // A writer that comes after the rename waits until this one is through.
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
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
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

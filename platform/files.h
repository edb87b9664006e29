// Opening files that come from outside: a folder may hold a pipe, a socket or a link to a device,
// and none of them must hang or flood a reader that expects a regular file. Replacing the files a
// user keeps: whole or not at all, keeping what the file was (owner, group, mode, links).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An owned file descriptor, closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// What tells one state of a file from another: the file itself (device and inode) and its
// contents as far as the system knows (size and modification time). Two reads of a path that
// give equal identities read the same bytes, short of a writer that keeps size and time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
  bool operator==(const FileIdentity&) const = default;
  // False for the identity of a file that could not be looked at.
  bool Known() const { return size >= 0; }
  // The same file (device and inode), whatever it holds now.
  bool SameFile(const FileIdentity& o) const {
    return Known() && o.Known() && device == o.device && inode == o.inode;
  }
};
// The identity of the file behind a descriptor, or of a path after links; unknown on failure.
FileIdentity IdentityOfFd(int fd);
FileIdentity IdentityOfPath(const std::string& path);

// A token for a name no one can take in advance: kRandomTokenLength lowercase hexadecimal digits
// (64 bits) from the system's random source.
inline constexpr std::size_t kRandomTokenLength = 16;
std::string RandomToken();

// The names the open folder holds but "." and "..". The folder is opened anew for the listing,
// so the reading position of `folder`, which its other readers list from, stays where it was.
// Empty when it cannot be read.
std::vector<std::string> FolderNames(int folder);

// True when the file behind the descriptor still has a name (a link count above 0). A lock
// taken on a file made at a fresh name is only worth holding while this holds: a clean-up that
// took the lock first (judging the file's maker gone) may have removed the name meanwhile.
bool StillNamed(int fd);

struct OpenedFile {
  UniqueFd fd;            // not open when refused
  std::int64_t size = 0;  // the file's length when it was opened
  FileIdentity identity;  // the file's identity when it was opened
  int error = 0;  // errno of a refusal: ENOENT, EACCES, ... or EINVAL when not a regular file
};

// Opens a regular file for reading. The open itself never blocks (a FIFO without a writer would
// otherwise wait for ever) and anything that is not a regular file, after following links, is
// refused. noFollow refuses a final symbolic link as well. The descriptor is close-on-exec and
// reads block normally.
OpenedFile OpenRegularFile(const std::string& path, bool noFollow = false);

// True when the path names a regular file (after links); never blocks.
bool IsRegularFile(const std::string& path);

// What a save does with a symbolic link at the name it replaces; each kind of file has its rule.
enum class LinkAtName {
  // The files a user saves (pictures, exports, marks): the link is replaced by the new file and
  // its target left alone, because a link in a shared or downloaded folder may point anywhere
  // (another user's file, a system file) and a save must change only the name the user chose.
  kReplaceLink,
  // Settings files: the file behind the link is replaced, because such a link is how one
  // settings file is shared between places, and replacing it would silently unshare it.
  kWriteThrough,
};

struct ReplaceOptions {
  LinkAtName link = LinkAtName::kReplaceLink;
  // A reader-editor (a settings file read, edited and written back) needs its writers to take
  // turns, even while nothing is at the name yet: the first makes the file, empty, and takes
  // its turn on it (removed again if the save fails). Refused its turn, it writes nothing.
  bool lockWhileMissing = false;
  // Above 0: nothing is replaced; the bytes take the first of FreeNameCandidate(path, 0..n-1)
  // that nothing stands at when they are committed (RenameNoReplace), and Target() names it.
  // EEXIST when every one is taken.
  int freeNameTries = 0;
};

// Writes a file that replaces `path` whole, the way GIO's local file replace and Qt's QSaveFile
// do. The bytes go to a temporary file beside the name that is new and the writer's own
// (O_CREAT|O_EXCL under a random name, ".<name>.~vx<pid>@<machine>-<random>.tmp", cut to fit
// the longest name), which gets the old file's owner, group and mode (a new file in a folder a
// group shares is the group's as the folder is: ShareFileLikeFolder), is flushed to the disk and
// renamed over the name. Until that rename the old file stays as it was. Nothing else at any name
// is ever opened for writing, truncated, renamed or removed.
//
// Where the old file cannot be kept that way (its owner or group cannot be given to a new file,
// it has a second hard link, or the folder takes no new file), the file is written in place: the
// bytes are gathered aside first, the space they need is made sure of (Finish), and only then
// are they copied over the old contents, so a full disk leaves the old file whole.
//
// A file this user may not write (0444, as the shell's `>` refuses it) is refused with EACCES; a
// folder (EISDIR), FIFO, socket or device (EINVAL) at the name is refused. Writers of one file
// take turns on an flock of the file itself, opened for writing (NFS takes an exclusive lock on
// no other); no lock file is made. A turn is waited for at most a few seconds, then the save
// fails with EBUSY, the file left as it was. A reader-editor (lockWhileMissing) whose lock is
// refused fails with that errno, as writing without its turn would lose another writer's
// changes; only where the file system keeps no locks at all (ENOLCK, an NFS mount without its
// lock service; EOPNOTSUPP) does every save go on, as no writer there takes turns.
// Any thread; one object per file; move-only.
//
// Every step records the first failure's errno (0 while all went well): the file not begun
// (EACCES, ENOENT for a missing folder...), a write (ENOSPC, EFBIG), the flush or the rename.
// After a failure the other calls do nothing, and destroying an object that was not committed
// removes its temporary file, leaving the name as it was.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::string path);
  ReplacingFile(std::string path, ReplaceOptions options);
  ~ReplacingFile();
  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  bool Write(const void* bytes, std::size_t count);
  // Flushes the written bytes to the disk (in place: makes sure of their space) and closes the
  // data's writing; the name is unchanged. Call it for every file of a set before renaming any,
  // so that a full disk changes none.
  bool Finish();
  // Finishes if need be, then puts the bytes at the name.
  bool Commit();
  // Gives up: the temporary file goes, the name is unchanged.
  void Abandon();

  int Error() const { return error_; }
  bool Ok() const { return error_ == 0; }
  const std::string& Path() const { return path_; }
  // The file being replaced: Path(), or the file behind a link written through.
  const std::string& Target() const { return target_; }
  // The descriptor being written, for a caller that streams through its own writer; -1 after a
  // failure. Report its failures with Fail(errno).
  int Fd() const { return error_ == 0 ? fd_.Get() : -1; }
  void Fail(int error);

 private:
  void Begin(const ReplaceOptions& options);
  bool BeginTemporary(const struct ::stat* old);
  bool BeginInPlace();
  bool CopyInPlace();

  std::string path_, target_, temp_;
  UniqueFd fd_;     // what the bytes are written to: the temporary file, or the bytes aside
  UniqueFd place_;  // in place: the old file, opened for writing
  UniqueFd lock_;   // the file (or, while there is none, the folder) the writers take turns on
  std::int64_t newSize_ = 0;
  int error_ = 0;
  int freeNameTries_ = 0;
  bool made_ = false;  // lock_ is an empty file this writer made at the name to take turns on
  bool inPlace_ = false, finished_ = false, committed_ = false;
};

// Moves the file at `from` to `to` unless something stands at `to` (RENAME_NOREPLACE). Where
// the file system refuses that rename (EINVAL, ENOSYS: NFS), the name is taken as git takes one:
// a second name by link(), which never replaces, then the first removed. 0, or the errno:
// EEXIST when something stands at `to`, nothing moved.
int RenameNoReplace(const std::string& from, const std::string& to);

// For the name of a temporary file of a ReplacingFile, the id of the process that wrote it;
// nullopt for any other name. A save cut off (its process killed) leaves that file behind; once
// its writer is gone, nobody will use it again. The name also marks the writer's machine
// (platform/machine.h), as a folder may be shared by several machines.
std::optional<long> ReplacingTempOwner(std::string_view fileName);

// True when `fileName` is the temporary file of a ReplacingFile whose writer is known to be gone:
// it ran on this machine (and process-number space) and no longer does, or on this host before
// it was booted again. A writer on another machine cannot be judged here: false.
bool ReplacingTempWriterGone(std::string_view fileName);

// The file at `path` replaced by `count` bytes, or by what `write` puts through the file (its
// false, without a Fail of its own, counts as EIO). 0 or the errno of the first failure.
int WriteFileWhole(const std::string& path, const void* bytes, std::size_t count);
int WriteFileWhole(const std::string& path, const std::function<bool(ReplacingFile&)>& write);

}  // namespace platform

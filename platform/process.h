// Folders of the running program, starting other programs, opening documents, and the
// single-instance lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The build is 64-bit only.
constexpr bool Is64BitOs() { return true; }
// The version the programs' "Windows 10 or later" checks compare against: the modern code paths
// are the ones that apply here.
constexpr int OsVersionMajor() { return 10; }

// Folder of the running executable, with a trailing '/'.
std::string ProgramFolder();

// $XDG_DATA_HOME/vxsuite/ (default ~/.local/share/vxsuite/), created with mode 0700. Without any
// home (HOME unset and no entry in the password database) a folder of this process's own in
// /tmp, made 0700 under a random name; "" only when even that cannot be made.
std::string UserDataFolder();

// A default folder that would sit at a drive root ("c:\\vxTempData\\") becomes <user data>/name/;
// created with mode 0700. Returns the path with a trailing '/'.
std::string UserDataSubfolder(const std::string& name);

// The user's own folders a desktop names (xdg-user-dirs).
enum class UserFolder { kPictures, kDocuments };

// The folder the desktop names for `which` in $XDG_CONFIG_HOME/user-dirs.dirs (default
// ~/.config/user-dirs.dirs: XDG_PICTURES_DIR, XDG_DOCUMENTS_DIR), with a trailing '/'; "" when it
// names none, or names the home itself (how xdg-user-dirs turns one off).
std::string XdgUserFolder(UserFolder which);

// Where the suite puts a patient's output whose place it chooses itself (a proposed screenshot
// or export folder, a statistics file): "vxsuite/" in the user's pictures or documents folder
// (XdgUserFolder, when that folder exists), made 0700 when missing; else <user data>/Pictures/ or
// <user data>/Documents/ (0700). Never the program folder nor a fixed shared name; a root-owned
// install can still save there. With a trailing '/'.
std::string PatientOutputFolder(UserFolder which);

// The folder the user's programs meet in (sockets, single-copy locks), with a trailing '/':
// "vxsuite-<uid>" in $XDG_RUNTIME_DIR; where that cannot be had safely (unset, a folder others
// may rename entries in, a link or another user's folder at the name), "vxsuite-<uid>-<host>" in
// the user's cache folder ($XDG_CACHE_HOME, default ~/.cache, made when missing), as glib's
// g_get_user_runtime_dir falls back; failing that, /tmp/vxsuite-<uid>. Always a real folder of
// this user's, mode 0700. Every program of the user computes the same folder from the same
// environment. Empty when none of them can be had safely.
std::string RuntimeFolder();

// True when the open folder `fd` keeps its entries for its owner: it is owned by this user or
// root, and neither its group nor others may write it unless it is sticky (as /tmp). In a folder
// that fails this, another user can rename away or replace what this user made there.
bool FolderKeepsItsEntries(int fd);

// The first folder on the absolute `path`, from "/" down, that fails FolderKeepsItsEntries (as
// OpenSSH's StrictModes judges the folders above a key file); links on the way are judged where
// they lead, and the walk ends at the first part that is missing. Empty when every folder holds;
// `path` itself when it is not absolute.
std::string UnsafeFolderOnPath(const std::string& path);

// Creates a folder (and its parents) with the given mode; true when it exists afterwards.
bool MakeFolders(const std::string& path, unsigned mode = 0755);

// Starts a program with an argument list, without a shell: blanks and quotes in arguments are
// passed as they are. A bare name is looked up in the program folder, then in PATH. Not waited
// for; the child is reaped when it ends. Returns a value above 31 on success, 2 when the program
// cannot be found or started.
int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 bool hidden = false);

// How a started program ended: its exit code, or the signal that ended it (a crash, a kill).
struct ProgramEnd {
  int exitCode = 0;
  int signal = 0;
  // Exited by itself with code 0.
  bool Clean() const { return signal == 0 && exitCode == 0; }
  bool operator==(const ProgramEnd&) const = default;
};

// The same, and `ended` runs once the program has ended and been reaped, on the thread that
// waited for it (never the caller's); an exception out of it is dropped. It does not run when
// the program did not start, nor when no thread could be had to wait for it.
int StartProgram(const std::string& program, const std::vector<std::string>& args, bool hidden,
                 std::function<void(const ProgramEnd&)> ended);

// Opens an http(s) address, or a local file or folder, with the desktop's handler (xdg-open).
// Anything else is refused. True when the handler was started.
bool OpenDocument(const std::string& target);

// True when the target is one OpenDocument would open.
bool IsOpenableDocument(const std::string& target);

// Single-instance lock: an flock on <runtime folder>/<name>.lock, released when the object is
// destroyed or the process ends.
class NamedMutex {
 public:
  explicit NamedMutex(const std::string& name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Another process holds the lock.
  bool AlreadyExists() const { return alreadyExists_; }
  // We hold it.
  bool Owned() const { return fd_ >= 0 && !alreadyExists_; }

 private:
  int fd_ = -1;
  bool alreadyExists_ = false;
};

// There is no .NET runtime here; callers behave as on a machine without it.
inline bool IsDotNet4Installed() { return false; }

}  // namespace platform

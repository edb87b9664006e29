#include "platform/settings_file.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "platform/home_folder.h"

namespace platform {
namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// A group only its owner can be in: the owner's primary group, named after the owner, listing no
// members (Debian's user private groups, under which a umask of 002 is usual).
bool IsPrivateGroupOf(gid_t gid, uid_t owner) {
  const passwd* pw = getpwuid(owner);
  if (pw == nullptr || pw->pw_gid != gid || pw->pw_name == nullptr) return false;
  const std::string name = pw->pw_name;
  const group* gr = getgrgid(gid);
  return gr != nullptr && gr->gr_name != nullptr && name == gr->gr_name &&
         (gr->gr_mem == nullptr || gr->gr_mem[0] == nullptr);
}

// The folder at `path`, made (0700) when missing, and taken only where it is a folder of this
// user's own (or, when `rootMayOwn`, root's), judged where a link leads: a folder another user
// made first is never written into.
bool MakeOwnFolder(const std::string& path, bool rootMayOwn) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         (st.st_uid == ::geteuid() || (rootMayOwn && st.st_uid == 0));
}

// The home folder the password database gives `uid`, "" when it names none (or only "/").
std::string PasswdHome(uid_t uid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  while ((error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (error != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/')
    return {};
  const std::string home = std::filesystem::path(entry.pw_dir).lexically_normal().string();
  return home == "/" ? std::string() : home;
}

// `path` is `folder` or lies inside it, by whole components (both absolute and normal).
bool Inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (const auto& part : folder) {
    if (part.empty()) continue;  // a trailing "/"
    if (p == path.end() || *p != part) return false;
    ++p;
  }
  return true;
}

// True when the folder `value` names lies in the home of a user other than the running one: the
// deepest folder on its path this user can look at is another user's, and that user's home holds
// the value (as written, or with the links of the part that is there followed).
bool InAnotherUsersHome(const std::string& value) {
  namespace fs = std::filesystem;
  if (value.empty() || value[0] != '/') return false;
  const fs::path path = fs::path(value).lexically_normal();
  fs::path there = path;
  struct stat st {};
  while (::stat(there.c_str(), &st) != 0) {
    if (!there.has_relative_path()) return false;
    there = there.parent_path();
  }
  if (st.st_uid == ::geteuid()) return false;
  const std::string home = PasswdHome(st.st_uid);
  if (home.empty()) return false;
  std::vector<fs::path> paths{path};
  std::vector<fs::path> homes{home};
  std::error_code ec;
  if (fs::path real = fs::canonical(there, ec); !ec)
    paths.push_back((real / path.lexically_relative(there)).lexically_normal());
  if (fs::path real = fs::canonical(home, ec); !ec) homes.push_back(real);
  for (const fs::path& p : paths)
    for (const fs::path& h : homes)
      if (Inside(p, h)) return true;
  return false;
}

}  // namespace

bool IsOwnProgramFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return true;
  if (st.st_uid != ::geteuid()) return false;
  if (st.st_mode & S_IWOTH) return false;
  // Root's folder that others may enter is a system-wide install, which root uses as one of its
  // users: the administrator's trial run keeps its choices and home folders to itself.
  const bool root = st.st_uid == 0;
  if (root && (st.st_mode & (S_IROTH | S_IXOTH))) return false;
  // A group's members are others unless it is the owner's private group; the user database is
  // asked only when the group may do what counts.
  const mode_t groupCounts = root ? (S_IWGRP | S_IRGRP | S_IXGRP) : S_IWGRP;
  if ((st.st_mode & groupCounts) && !IsPrivateGroupOf(st.st_gid, st.st_uid)) return false;
  return true;
}

std::string UserConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    // Without a home, the process's own folder stands in for it, as for the data folder.
    const std::string home = HomeFolder();
    base = home.empty() ? HomelessFolder() : home;
    if (base.empty()) return {};
    base = WithSlash(base) + ".config";
  }
  return WithSlash(base) + "vxsuite/";
}

SettingsFile::SettingsFile(const std::string& folder, std::string_view name)
    : shared_(folder + std::string(name)) {
  if (IsOwnProgramFolder(folder))
    own_ = shared_;
  else if (const std::string mine = UserConfigFolder(); !mine.empty())
    own_ = mine + std::string(name);
}

bool SettingsFile::Exists() const {
  // Whatever is at a name counts, so a write to something that is no file is tried and refused
  // rather than skipped in silence.
  struct stat st {};
  return ::stat(own_.c_str(), &st) == 0 || (Layered() && ::stat(shared_.c_str(), &st) == 0);
}

// A read of one key reads each file once, by the snapshot's layering.
std::string SettingsFile::GetString(std::string_view section, std::string_view key,
                                    std::string_view def, std::size_t bufferSize) const {
  return SettingsSnapshot(*this).GetString(section, key, def, bufferSize);
}

std::string SettingsFile::GetFolder(std::string_view section, std::string_view key,
                                    std::string_view def, std::size_t bufferSize) const {
  return SettingsSnapshot(*this).GetFolder(section, key, def, bufferSize);
}

int SettingsFile::GetInt(std::string_view section, std::string_view key, int def) const {
  return SettingsSnapshot(*this).GetInt(section, key, def);
}

bool SettingsFile::HasKey(std::string_view section, std::string_view key) const {
  return SettingsSnapshot(*this).HasKey(section, key);
}

bool SettingsFile::MakeUserFolder() const {
  if (!Layered()) return true;
  if (own_.empty()) return false;
  const std::string folder = own_.substr(0, own_.rfind('/'));
  const std::string parent = folder.substr(0, folder.rfind('/'));
  return MakeOwnFolder(parent, true) && MakeOwnFolder(folder, false);
}

bool SettingsFile::WriteString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value) {
  // Deleting what the user's file does not hold changes nothing: no folder is made for it.
  if (Layered() && !value && !IsRegularFile(own_)) return true;
  return MakeUserFolder() && Profile(own_).WriteString(section, key, value);
}

bool SettingsFile::WriteInt(std::string_view section, std::string_view key, int value) {
  return MakeUserFolder() && Profile(own_).WriteInt(section, key, value);
}

bool SettingsFile::WriteMany(const std::vector<Profile::Write>& writes) {
  if (!Layered()) return Profile(own_).WriteMany(writes);
  // A value only filled in where missing is not missing where the shared defaults have it.
  const ProfileSnapshot shared(shared_);
  std::vector<Profile::Write> mine;
  mine.reserve(writes.size());
  for (const Profile::Write& w : writes)
    if (!(w.onlyWhereMissing && w.key && shared.HasKey(w.section, *w.key))) mine.push_back(w);
  if (mine.empty()) return true;
  return MakeUserFolder() && Profile(own_).WriteMany(mine);
}

SettingsSnapshot::SettingsSnapshot(const SettingsFile& file)
    : own_(file.Path()),
      shared_(file.Layered() ? ProfileSnapshot(file.SharedPath()) : ProfileSnapshot::FromBytes({})),
      layered_(file.Layered()) {}

const ProfileSnapshot& SettingsSnapshot::Holder(std::string_view section,
                                                std::string_view key) const {
  return own_.HasKey(section, key) ? own_ : shared_;
}

std::string SettingsSnapshot::GetString(std::string_view section, std::string_view key,
                                        std::string_view def, std::size_t bufferSize) const {
  return Holder(section, key).GetString(section, key, def, bufferSize);
}

std::string SettingsSnapshot::GetFolder(std::string_view section, std::string_view key,
                                        std::string_view def, std::size_t bufferSize) const {
  const ProfileSnapshot& holder = Holder(section, key);
  std::string value = holder.GetString(section, key, def, bufferSize);
  // Only a shared default is judged: what the user chose, and a single user's file, stand.
  if (&holder == &shared_ && layered_ && shared_.HasKey(section, key) && InAnotherUsersHome(value))
    return std::string(def);
  return value;
}

int SettingsSnapshot::GetInt(std::string_view section, std::string_view key, int def) const {
  return Holder(section, key).GetInt(section, key, def);
}

bool SettingsSnapshot::HasKey(std::string_view section, std::string_view key) const {
  return own_.HasKey(section, key) || shared_.HasKey(section, key);
}

}  // namespace platform

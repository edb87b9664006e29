// A program folder's settings file as the user running the program sees it. In a folder of the
// user's own (owned by them, writable by no one else) it is the one file there, read and written
// as ever. In a folder the user shares with others (another owner's, such as a system-wide
// install, which root's own runs share too, or one a group may write) that file holds the shared
// defaults and is never written:
// the user's own choices go to a file of the same name and format in the user's configuration
// folder ($XDG_CONFIG_HOME/vxsuite/, default ~/.config/vxsuite/), which every read consults
// first, as Qt's QSettings reads its user scope over its system scope and XDG's XDG_CONFIG_HOME
// comes before XDG_CONFIG_DIRS. So nothing under one person's home is written where another
// person reads it, one person's close never changes another's settings, and a folder in another
// person's home that an older version left in the shared file is no one else's default.
//
// Every program of the suite reaches its configuration through this; the rules of each file are
// Profile's. Plain data and file reads; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/profile.h"

namespace platform {

// True when the folder is the running user's own: owned by them and writable by no other user
// (a group that is the owner's own private group, named after the owner and without members,
// counts as the owner's). Root's folder that other users may enter (read or search, such as a
// system-wide install, 0755) is shared for root too, so the administrator's own run keeps its
// choices out of what everyone reads; root's folder no one else may enter (0700) is root's own.
// A folder that cannot be looked at counts as the user's own, so its file is read and written at
// its name as before.
bool IsOwnProgramFolder(const std::string& folder);

// The user's configuration folder of the suite, $XDG_CONFIG_HOME/vxsuite/ (a relative value is
// ignored, as XDG says), else ~/.config/vxsuite/; without a home, .config/vxsuite/ in the
// process's own HomelessFolder() (home_folder.h), never a fixed name in /tmp; "" when even that
// cannot be had. With the trailing '/'. Not made here.
std::string UserConfigFolder();

// The layered view: the user's file over the shared one. Reads take a key from the user's file
// when it has it, else from the shared one; writes go to Path() only.
class SettingsFile {
 public:
  // The file `name` of the program folder `folder` (with its trailing '/').
  SettingsFile(const std::string& folder, std::string_view name);

  // The file in the program folder.
  const std::string& SharedPath() const { return shared_; }
  // The file this user's writes go to: SharedPath() in a folder of the user's own, else the
  // user's file in UserConfigFolder() ("" without one: writes fail). Name it when a write fails.
  const std::string& Path() const { return own_; }
  // True when the shared file is read under a file of the user's own.
  bool Layered() const { return own_ != shared_; }
  // Either file is there (or anything else at its name).
  bool Exists() const;

  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        std::size_t bufferSize = Profile::kDefaultBufferSize) const;
  // A folder of this user's (a per-user folder key such as TempSavePath): as GetString, but a
  // shared default that lies in the home of a user other than the running one (an older
  // version's write of its user's folder into the shared file) is not taken: `def` instead.
  std::string GetFolder(std::string_view section, std::string_view key, std::string_view def,
                        std::size_t bufferSize = Profile::kDefaultBufferSize) const;
  int GetInt(std::string_view section, std::string_view key, int def) const;
  bool HasKey(std::string_view section, std::string_view key) const;

  // As Profile's, into Path(); the user's folder is made (0700) when needed, and a folder there
  // that is not the user's own (nor, above it, root's) is refused, never written into. A write
  // onlyWhereMissing whose key either file has changes nothing, and a write that changes nothing
  // writes nothing. A null value deletes the key from the user's file only: the shared default
  // then shows again.
  bool WriteString(std::string_view section, std::optional<std::string_view> key,
                   std::optional<std::string_view> value);
  bool WriteInt(std::string_view section, std::string_view key, int value);
  bool WriteMany(const std::vector<Profile::Write>& writes);

 private:
  bool MakeUserFolder() const;

  std::string shared_, own_;
};

// Both files read once, for a reader of many keys; the same layering as SettingsFile's reads.
class SettingsSnapshot {
 public:
  explicit SettingsSnapshot(const SettingsFile& file);

  // True when either file was there and was read.
  bool WasRead() const { return own_.WasRead() || (layered_ && shared_.WasRead()); }

  std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                        std::size_t bufferSize = Profile::kDefaultBufferSize) const;
  // As SettingsFile::GetFolder.
  std::string GetFolder(std::string_view section, std::string_view key, std::string_view def,
                        std::size_t bufferSize = Profile::kDefaultBufferSize) const;
  int GetInt(std::string_view section, std::string_view key, int def) const;
  bool HasKey(std::string_view section, std::string_view key) const;

 private:
  const ProfileSnapshot& Holder(std::string_view section, std::string_view key) const;

  ProfileSnapshot own_, shared_;
  bool layered_ = false;
};

}  // namespace platform

// The files one run of the launcher knows: the fixed list of the web check or the entries of the
// LAN configuration, each with its need-update flag. Start-up fills the list and runs the check
// on it (update_check.h), lends it to the update dialog, which installs the flagged items and
// clears each flag as it goes, and destroys it when the launcher ends.
//
// UI thread (start-up runs before any window exists).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx::launcher {

struct LauncherSettings;

struct UpdateItem {
  // Kinds: 0 a program file, 1 the launcher itself, 2 a support file (handled like 0).
  static constexpr int kProgram = 0;
  static constexpr int kLauncher = 1;
  static constexpr int kSupport = 2;

  UpdateItem(std::string name, std::string path, int kind)
      : name(std::move(name)), path(std::move(path)), kind(kind) {}
  UpdateItem(std::string name, std::string path, std::string version, int kind)
      : name(std::move(name)), path(std::move(path)), kind(kind), version(std::move(version)) {}

  std::string name;  // as offered: the version list's key and the file's address on the site
  std::string path;  // relative to the program folder (and to the staging folder)
  int kind = kProgram;
  int needUpdate = 0;   // 1 when the check found it outdated
  std::string version;  // LAN items: the entry's date text; empty for web items
  // The date value YYYYMMDD offered for it (the version list or the LAN entry; 0 when none): a
  // suite program fetched or copied for it must carry exactly this version.
  std::int32_t offeredDate = 0;
};

// The .NET prompt of the web check: shown with the address and hint of the version list; the
// check goes on only when it ends with IDCANCEL.
using DotNetPrompt = std::function<int(const std::string& address, const std::string& hint)>;

class UpdateItemList {
 public:
  UpdateItemList() = default;
  UpdateItemList(const UpdateItemList&) = delete;
  UpdateItemList& operator=(const UpdateItemList&) = delete;

  UpdateItem& AddItem(std::string name, std::string path, int kind);
  UpdateItem& AddItem(std::string name, std::string path, std::string version, int kind);
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  UpdateItem& At(int i) { return *items_[static_cast<size_t>(i)]; }
  const UpdateItem& At(int i) const { return *items_[static_cast<size_t>(i)]; }

  // The first item whose needUpdate is set and that `skip` (if given) does not pass over; null
  // when there is none.
  UpdateItem* FindPending(const std::function<bool(const UpdateItem&)>& skip = {});
  // How many items are flagged.
  int CountPending() const;

  // The checks (update_check.cpp). CheckForUpdates returns the decision value of start-up: 0
  // (start the workbench), the number of outdated items (open the update dialog), or -1 (the
  // .NET prompt did not end with IDCANCEL: end).
  int CheckForUpdates(const LauncherSettings& settings, const DotNetPrompt& prompt);
  // 0 (no version list, nothing outdated), -1 (see above) or the number of outdated items.
  int CheckWeb(const LauncherSettings& settings, const DotNetPrompt& prompt);
  // 0 (no configuration, another format, nothing outdated) or the number of outdated items.
  int CheckLan(const LauncherSettings& settings);
  // Clears the list and adds the fixed web list.
  void FillWebItems();
  // Copies the LAN configuration into the staging folder: 0, -1 (none set), -2 (no such file),
  // -3 (it could not be copied; Unwritable() says why when the staging folder takes no file).
  int StageLanConfig(const LauncherSettings& settings);

  // LAN check only: the staged copy of the configuration that the check read.
  const std::string& StagedConfigPath() const { return stagedConfigPath_; }
  // Why the last check could not write the staging folder (FolderRefusal: the folder and the
  // reason), so nothing could be checked or installed; "" when it could.
  const std::string& Unwritable() const { return unwritable_; }

 private:
  std::vector<std::unique_ptr<UpdateItem>> items_;
  std::string stagedConfigPath_;
  std::string unwritable_;
};

}  // namespace vx::launcher

// A workbench test's scratch folder: a fresh temporary folder, the workbench settings as they were
// before the test changed them, and (on request) the temporary folder and the user's data folder
// inside the scratch folder. Everything comes back when the owner goes away, the folder with all
// in it removed last.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"
#include "workbench/series/settings.h"

namespace vx::test {

class WorkbenchScratch {
 public:
  // `prefix` names the folder as TempDir's does.
  explicit WorkbenchScratch(std::string_view prefix) : dir_(prefix), saved_(Settings()) {}
  ~WorkbenchScratch() {
    Settings() = saved_;
    if (dataHomeSet_) {
      if (savedDataHome_)
        setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
      else
        unsetenv("XDG_DATA_HOME");
    }
  }
  WorkbenchScratch(const WorkbenchScratch&) = delete;
  WorkbenchScratch& operator=(const WorkbenchScratch&) = delete;

  // False when the folder could not be made; Path() is empty then.
  bool Ok() const { return dir_.Ok(); }
  // The folder's path with a trailing "/".
  const std::string& Path() const { return dir_.Path(); }
  // The path of `name` inside the folder.
  std::string operator/(std::string_view name) const { return dir_ / name; }

  // The workbench's temporary folder (TempSavePath) becomes `name` inside the folder.
  void UseTempFolder(std::string_view name = "temp/") { Settings().TempSavePath = dir_ / name; }
  // The user's data folder (XDG_DATA_HOME) becomes "data" inside the folder, so that nothing the
  // test makes there reaches the user's own; the earlier value comes back with the owner's end.
  void UseDataHome() {
    if (!dataHomeSet_) {
      const char* value = std::getenv("XDG_DATA_HOME");
      if (value != nullptr) savedDataHome_ = value;
      dataHomeSet_ = true;
    }
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }

 private:
  TempDir dir_;
  WorkbenchSettings saved_;
  bool dataHomeSet_ = false;
  std::optional<std::string> savedDataHome_;
};

}  // namespace vx::test

// A folder of the program folder that the launcher writes into (the staging folder, the backup
// folder, an item's subfolder), opened from the program folder part by part without following a
// link, and made where it is missing. Files are then made, renamed and removed relative to the open
// folder, so neither a link planted at one of these folders' names nor a folder swapped for one
// meanwhile leads a write out of the program folder. The program folder itself is taken as the user
// reached it, links and all. A folder made here takes what its parent grants its group
// (platform/shared_folder.h): where a group of users may write the program folder, each of them
// may use what another one's launcher made.
//
// Any thread; the open folder belongs to the object.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace vx::launcher {

class OwnFolder {
 public:
  // programFolder (with its trailing '/') + `below` ("vxTemp/duVizivuzi/"; "" is the program
  // folder itself). Missing parts are made when `create`. A part that is a link, or not a folder,
  // is refused: nothing is made in its place.
  OwnFolder(const std::string& programFolder, std::string_view below, bool create = true);

  bool Ok() const { return fd_.IsOpen(); }
  // Why the folder could not be opened, for the user (it names the part in the way); "" when Ok.
  const std::string& Why() const { return why_; }
  int Fd() const { return fd_.Get(); }
  // The folder as the user knows it, with a trailing '/'.
  const std::string& Path() const { return path_; }
  // `name` as the user knows it.
  std::string Shown(std::string_view name) const { return path_ + std::string(name); }
  // A path to `name` that leads through this very folder ("/proc/self/fd/<fd>/<name>"), for
  // calls that take a path: wherever the folder's own name points meanwhile, it stays here.
  std::string Through(std::string_view name) const;

 private:
  platform::UniqueFd fd_;
  std::string path_;
  std::string why_;
};

}  // namespace vx::launcher

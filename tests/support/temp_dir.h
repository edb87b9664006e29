// A fresh folder of a test's own under the system's temporary folder, removed with everything
// in it when the owner goes away.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vx::test {

class TempDir {
 public:
  // `prefix` names the folder (prefix + six random characters) so leftovers can be traced.
  explicit TempDir(std::string_view prefix = "vx_test_") {
    std::string tmpl = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl + "/";
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // False when the folder could not be made; Path() is empty then.
  bool Ok() const { return !path_.empty(); }
  // The folder's path with a trailing "/".
  const std::string& Path() const { return path_; }
  // The path of `name` inside the folder.
  std::string operator/(std::string_view name) const { return path_ + std::string(name); }

 private:
  std::string path_;
};

}  // namespace vx::test

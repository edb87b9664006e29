#include "workbench/shell/received_files.h"

#include <cstdlib>
#include <memory>

namespace vx {

namespace {

// The path with every link, "." and ".." resolved; empty when it does not exist.
std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : std::string();
}

// Whether the name's own parts, read as text, climb above the folder.
bool ClimbsOut(const std::string& name) {
  int depth = 0;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find('/', at);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(at, end - at);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace

ReceivedName ResolveReceivedName(const std::string& folder, const std::string& name) {
  if (name.empty() || folder.empty()) return {};
  if (name.front() == '/' || ClimbsOut(name)) return {"", kReceivedOutsideReason};
  const std::string base = RealPath(folder);
  if (base.empty()) return {};
  const std::string real = RealPath(base + "/" + name);
  if (real.empty()) return {};
  const std::string inside = base == "/" ? base : base + "/";
  // "." or "sub/..": the folder itself, which is no received file.
  if (real == base) return {"", kReceivedNotAFileReason};
  // The name stays inside by its text, so only a link can have led it out.
  if (real.size() <= inside.size() || real.compare(0, inside.size(), inside) != 0)
    return {"", kReceivedLinkOutsideReason};
  std::string spelt = folder;
  if (spelt.back() != '/') spelt += '/';
  return {spelt + real.substr(inside.size()), ""};
}

}  // namespace vx

// The process's own memory figures, as the benchmarks read them from /proc/self.
#pragma once

#include <fstream>
#include <string>

namespace vx::bench {

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS").
inline double StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, key.size() + 1, key + ":") == 0)
      return std::stod(line.substr(key.size() + 1)) * 1024.0;
  return 0.0;
}

// The peak resident size starts again from the resident size now.
inline bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return bool(clear);
}

}  // namespace vx::bench

// File versions. Each program carries its four-part version as the marker string
// "VXFILEVERSION:a.b.c.d" in its binary; ReadFileVersion finds it by reading the file, never by
// running it.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

// Place once in a program's sources: VX_FILE_VERSION("1.0.6.3214"); the suite's programs get
// theirs, the build's version, from shared/version_marker.cpp.
#define VX_FILE_VERSION(text)                                                                \
  extern "C" __attribute__((used, visibility("default"))) const char vxFileVersionMarker[] = \
      "VXFILEVERSION:" text

namespace platform {

struct FileVersion {
  uint32_t a = 0, b = 0, c = 0, d = 0;
  auto operator<=>(const FileVersion&) const = default;
  std::string ToString() const;  // "a.b.c.d"
};

// Parses "a.b.c.d" (each part decimal, 0..65535); nullopt otherwise.
std::optional<FileVersion> ParseFileVersion(const std::string& text);

// The version marked in the file, or nullopt when the file is missing or has no marker.
std::optional<FileVersion> ReadFileVersion(const std::string& path);

}  // namespace platform

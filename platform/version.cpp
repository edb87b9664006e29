#include "platform/version.h"

#include <stdio.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files.h"

namespace platform {
namespace {

constexpr char kMarker[] = "VXFILEVERSION:";
constexpr size_t kMarkerLen = sizeof(kMarker) - 1;
// "65535.65535.65535.65535"; one more byte tells a longer run apart.
constexpr size_t kMaxVersionLen = 23;
constexpr size_t kChunk = 64 * 1024;

bool IsVersionChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

std::string FileVersion::ToString() const {
  return std::to_string(a) + '.' + std::to_string(b) + '.' + std::to_string(c) + '.' +
         std::to_string(d);
}

std::optional<FileVersion> ParseFileVersion(const std::string& text) {
  uint32_t parts[4];
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    size_t start = pos;
    uint32_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 5)
      value = value * 10 + static_cast<uint32_t>(text[pos++] - '0');
    if (pos == start || value > 65535) return std::nullopt;
    parts[i] = value;
  }
  if (pos != text.size()) return std::nullopt;
  return FileVersion{parts[0], parts[1], parts[2], parts[3]};
}

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  // Only a regular file: a FIFO would hold the open for ever and a device never ends.
  OpenedFile opened = OpenRegularFile(path);
  if (!opened.fd) return std::nullopt;
  std::unique_ptr<FILE, int (*)(FILE*)> file(::fdopen(opened.fd.Get(), "rb"), &std::fclose);
  if (!file) return std::nullopt;
  opened.fd.Release();  // the stream closes it now

  // Scan a sliding window so a large binary is never read whole; a marker whose version may
  // still continue into the next chunk is kept in the window until it can be judged.
  std::string window;
  std::unique_ptr<char[]> chunk(new char[kChunk]);
  bool eof = false;
  while (!eof) {
    size_t n = std::fread(chunk.get(), 1, kChunk, file.get());
    eof = n < kChunk;
    window.append(chunk.get(), n);

    size_t keepFrom = window.size() > kMarkerLen - 1 ? window.size() - (kMarkerLen - 1) : 0;
    for (size_t hit = window.find(kMarker); hit != std::string::npos;
         hit = window.find(kMarker, hit + 1)) {
      size_t start = hit + kMarkerLen;
      if (!eof && window.size() - start <= kMaxVersionLen) {
        keepFrom = hit;
        break;
      }
      size_t end = start;
      while (end < window.size() && end - start <= kMaxVersionLen && IsVersionChar(window[end]))
        ++end;
      if (auto v = ParseFileVersion(window.substr(start, end - start))) return v;
    }
    window.erase(0, keepFrom);
  }
  return std::nullopt;
}

}  // namespace platform

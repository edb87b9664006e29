// Pictures the command-line decoders write: binary PPM (P6, 8 bits a sample).
#pragma once

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace vx::test {

struct PpmPicture {
  int width = 0;
  int height = 0;
  std::string rgb;  // red, green, blue a pixel, rows from the top
};

// A binary PPM as the tools write it (comment lines in its head allowed); nothing when it is not
// one or is cut short.
inline std::optional<PpmPicture> ReadPpmFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::size_t at = 0;
  auto token = [&] {
    for (;;) {
      while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
      if (at >= bytes.size() || bytes[at] != '#') break;
      while (at < bytes.size() && bytes[at] != '\n') ++at;
    }
    const std::size_t start = at;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    return bytes.substr(start, at - start);
  };
  const std::string magic = token();
  const int width = std::atoi(token().c_str());
  const int height = std::atoi(token().c_str());
  const int top = std::atoi(token().c_str());
  if (magic != "P6" || top != 255 || width <= 0 || height <= 0) return std::nullopt;
  const std::size_t start = at + 1;
  const std::size_t n = static_cast<std::size_t>(width) * height * 3;
  if (bytes.size() < start + n) return std::nullopt;
  return PpmPicture{width, height, bytes.substr(start, n)};
}

}  // namespace vx::test

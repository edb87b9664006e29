// DICOM files for the tests: bytes built by hand (little endian numbers, explicit VR little endian
// elements padded to even length, items), written to disk, and the files found under a folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace vx::test {

inline std::string U16(std::uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
inline std::string U32(std::uint32_t v) {
  return U16(static_cast<std::uint16_t>(v)) + U16(static_cast<std::uint16_t>(v >> 16));
}

// Explicit VR little endian element, value padded to even length.
inline std::string El(std::uint16_t g, std::uint16_t e, const std::string& vr, std::string value) {
  if (value.size() % 2) value += (vr == "UI" || vr == "OB") ? '\0' : ' ';
  std::string s = U16(g) + U16(e) + vr;
  if (vr == "OB" || vr == "OW")
    return s + std::string(2, '\0') + U32(static_cast<std::uint32_t>(value.size())) + value;
  return s + U16(static_cast<std::uint16_t>(value.size())) + value;
}
inline std::string Us(std::uint16_t g, std::uint16_t e, int v) {
  return El(g, e, "US", U16(static_cast<std::uint16_t>(v)));
}
// An item (FFFE,e) of defined length around `content`.
inline std::string Item(std::uint16_t e, const std::string& content) {
  return U16(0xFFFE) + U16(e) + U32(static_cast<std::uint32_t>(content.size())) + content;
}

// A code stream in `parts` fragments of even length (a pad byte inside it would break it), the
// last one padded.
inline std::vector<std::string> Fragments(const std::string& stream, int parts) {
  std::vector<std::string> out;
  const std::size_t step = stream.size() / parts / 2 * 2;
  for (int i = 0; i < parts; ++i)
    out.push_back(i + 1 < parts ? stream.substr(i * step, step) : stream.substr(i * step));
  if (out.back().size() % 2) out.back() += '\0';
  return out;
}

// Encapsulated pixel data of the frames' fragments, the offset table empty or filled.
inline std::string Encapsulated(const std::vector<std::vector<std::string>>& frames, bool table) {
  std::string offsets, items;
  for (const std::vector<std::string>& fragments : frames) {
    offsets += U32(static_cast<std::uint32_t>(items.size()));
    for (const std::string& f : fragments) items += Item(0xE000, f);
  }
  return U16(0x7FE0) + U16(0x0010) + "OB" + std::string(2, '\0') + U32(0xFFFFFFFF) +
         Item(0xE000, table ? offsets : "") + items + Item(0xE0DD, "");
}

// Writes the bytes as folder/name (the folder made as needed); the path, written or not.
inline std::string WriteDicomFile(const std::string& folder, const std::string& name,
                                  const std::string& bytes) {
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

// The .dcm files below the folder, in path order.
inline std::vector<std::string> DicomFilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".dcm") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// A 24-bit BMP of width x height pixels, pixel(x, y) giving 0xRRGGBB (y from the top), as the
// DICOM tools take pictures in: rows bottom up, blue, green, red, each row padded to four bytes.
template <class PixelAt>
std::string Bmp24(int width, int height, const PixelAt& pixel) {
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  std::string data;
  for (int y = height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = pixel(x, y);
      row += {static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16)};
    }
    row.resize(static_cast<std::size_t>(rowBytes), '\0');
    data += row;
  }
  return "BM" + U32(static_cast<std::uint32_t>(54 + data.size())) + U32(0) + U32(54) + U32(40) +
         U32(static_cast<std::uint32_t>(width)) + U32(static_cast<std::uint32_t>(height)) + U16(1) +
         U16(24) + U32(0) + U32(static_cast<std::uint32_t>(data.size())) + U32(2835) + U32(2835) +
         U32(0) + U32(0) + data;
}

}  // namespace vx::test

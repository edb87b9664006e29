// Small DICOM files made as bytes for the loader's tests: explicit VR little endian, 16-bit grey
// native pixels, one or several frames, with the patient, study and series texts a test names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace vx::test {

struct LoaderSlice {
  std::string patient = "Loader^Test";
  std::string studyDate = "20240102";
  std::string modality = "CT";
  std::string seriesUid = "1.2.826.0.1.3680043.77.1";
  int instance = 1;
  double z = 0;             // slice position along the normal
  int side = 8;             // rows and columns
  int frames = 0;           // 0: no Number of Frames element (one frame)
  std::uint16_t value = 0;  // every pixel
  // JPEG lossless syntax with one made-up fragment per frame: pixels the workbench leaves to the
  // simple viewer to decode.
  bool encapsulated = false;
};

inline std::string LoaderU16(std::uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

inline std::string LoaderElement(std::uint16_t g, std::uint16_t e, const std::string& vr,
                                 std::string value) {
  if (value.size() % 2) value += vr == "UI" ? '\0' : ' ';
  std::string s = LoaderU16(g) + LoaderU16(e) + vr;
  if (vr == "OW") {
    const auto n = static_cast<std::uint32_t>(value.size());
    return s + std::string(2, '\0') + LoaderU16(static_cast<std::uint16_t>(n)) +
           LoaderU16(static_cast<std::uint16_t>(n >> 16)) + value;
  }
  return s + LoaderU16(static_cast<std::uint16_t>(value.size())) + value;
}

inline std::string LoaderFileBytes(const LoaderSlice& s) {
  using U = std::uint16_t;
  std::string b = std::string(128, '\0') + "DICM" +
                  LoaderElement(0x0002, 0x0010, "UI",
                                s.encapsulated ? "1.2.840.10008.1.2.4.70" : "1.2.840.10008.1.2.1");
  b += LoaderElement(0x0008, 0x0020, "DA", s.studyDate);
  b += LoaderElement(0x0008, 0x0060, "CS", s.modality);
  b += LoaderElement(0x0010, 0x0010, "PN", s.patient);
  b += LoaderElement(0x0010, 0x0040, "CS", "M");
  b += LoaderElement(0x0020, 0x000E, "UI", s.seriesUid);
  b += LoaderElement(0x0020, 0x0013, "IS", std::to_string(s.instance));
  b += LoaderElement(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(s.z));
  b += LoaderElement(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
  b += LoaderElement(0x0028, 0x0002, "US", LoaderU16(1));
  if (s.frames > 0) b += LoaderElement(0x0028, 0x0008, "IS", std::to_string(s.frames));
  b += LoaderElement(0x0028, 0x0010, "US", LoaderU16(static_cast<U>(s.side)));
  b += LoaderElement(0x0028, 0x0011, "US", LoaderU16(static_cast<U>(s.side)));
  b += LoaderElement(0x0028, 0x0030, "DS", "0.5\\0.5");
  b += LoaderElement(0x0028, 0x0100, "US", LoaderU16(16));
  b += LoaderElement(0x0028, 0x0103, "US", LoaderU16(0));
  b += LoaderElement(0x0028, 0x1050, "DS", "128");
  b += LoaderElement(0x0028, 0x1051, "DS", "256");
  const int frames = s.frames > 0 ? s.frames : 1;
  if (s.encapsulated) {
    auto item = [](std::uint16_t e, const std::string& content) {
      const auto n = static_cast<std::uint32_t>(content.size());
      return LoaderU16(0xFFFE) + LoaderU16(e) + LoaderU16(static_cast<std::uint16_t>(n)) +
             LoaderU16(static_cast<std::uint16_t>(n >> 16)) + content;
    };
    b += LoaderU16(0x7FE0) + LoaderU16(0x0010) + "OB" + std::string(2, '\0') +
         std::string(4, '\xFF') + item(0xE000, "");
    for (int f = 0; f < frames; ++f)
      b += item(0xE000, std::string("\xFF\xD8\xFF\xC3 made-up jpeg \xFF\xD9", 20));
    return b + item(0xE0DD, "");
  }
  std::string pixels;
  pixels.reserve(static_cast<std::size_t>(s.side * s.side * frames * 2));
  for (int i = 0; i < s.side * s.side * frames; ++i) pixels += LoaderU16(s.value);
  return b + LoaderElement(0x7FE0, 0x0010, "OW", pixels);
}

// Writes the slice's file at `path` (folders made as needed); returns the path.
inline std::string WriteLoaderFile(const std::string& path, const LoaderSlice& s) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string bytes = LoaderFileBytes(s);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

}  // namespace vx::test

// Colour frames as a user gets them: a picture written as uncompressed RGB by DCMTK's img2dcm, as
// JPEG 2000 by OpenJPEG's opj_compress (RGB as it is, through the reversible colour transform,
// and as YCbCr without it), and as RGB by plane, each loaded as a series, drawn, thumbnailed and
// exported as NIfTI. Every pixel must be the picture's own: the test's model of it, as DCMTK's
// dcm2pnm and OpenJPEG's opj_decompress read the files back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/dicom_files.h"
#include "tests/support/ppm.h"
#include "tests/support/qt_app.h"
#include "tests/support/workbench_scratch.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

using test::El;
using test::Item;
using test::U16;
using test::U32;
using test::Us;

// A picture: red, green, blue bytes per pixel, rows top to bottom.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  std::uint32_t Pixel(int x, int y) const {
    const std::uint8_t* p = rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x);
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  }
  bool operator==(const Picture&) const = default;
};

Picture PureRed() {
  Picture p{8, 8, {}};
  for (int i = 0; i < 64; ++i) p.rgb.insert(p.rgb.end(), {255, 0, 0});
  return p;
}

// Every pixel differs from its neighbours in every channel, and no channel equals another, so a
// swap of channels, a mirror or a lost row shows.
Picture Ramp() {
  Picture p{7, 5, {}};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      p.rgb.insert(p.rgb.end(), {static_cast<std::uint8_t>(200 + 7 * x - 3 * y),
                                 static_cast<std::uint8_t>(20 + 30 * y + x),
                                 static_cast<std::uint8_t>(90 + 11 * x + 13 * y)});
  return p;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Ppm(const Picture& p) {
  return "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n" +
         std::string(p.rgb.begin(), p.rgb.end());
}

// A binary PPM as the tools write it; an empty picture when it is not one.
Picture ReadPpm(const std::string& path) {
  const std::optional<test::PpmPicture> ppm = test::ReadPpmFile(path);
  if (!ppm) return {};
  return Picture{ppm->width, ppm->height, {ppm->rgb.begin(), ppm->rgb.end()}};
}

// A secondary-capture-like file of our own: 8-bit colour, native by plane or encapsulated.
std::string ColourFile(const std::string& syntax, const std::string& photometric, int planar,
                       const Picture& p, const std::string& pixelData) {
  std::string b = std::string(128, '\0') + "DICM" + El(0x0002, 0x0010, "UI", syntax);
  b += El(0x0008, 0x0060, "CS", "OT");
  b += El(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.9.7.1");
  b += El(0x0020, 0x0013, "IS", "1");
  b += Us(0x0028, 0x0002, 3) + El(0x0028, 0x0004, "CS", photometric) + Us(0x0028, 0x0006, planar);
  b += Us(0x0028, 0x0010, p.height) + Us(0x0028, 0x0011, p.width);
  b +=
      Us(0x0028, 0x0100, 8) + Us(0x0028, 0x0101, 8) + Us(0x0028, 0x0102, 7) + Us(0x0028, 0x0103, 0);
  return b + pixelData;
}

std::string Encapsulated(std::string stream) {
  if (stream.size() % 2) stream += '\0';
  return U16(0x7FE0) + U16(0x0010) + "OB" + std::string(2, '\0') + U32(0xFFFFFFFF) +
         Item(0xE000, "") + Item(0xE000, stream) + Item(0xE0DD, "");
}

// The picture's samples by plane: every red, then every green, then every blue.
std::string Planes(const Picture& p) {
  std::string out;
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = k; i < p.rgb.size(); i += 3) out += static_cast<char>(p.rgb[i]);
  return out;
}

struct Encoded {
  std::string name;
  std::string file;   // the DICOM file
  Picture reference;  // as a tool other than ours reads it back
  bool exact = true;  // false: the form rounds the colours on their way (YCbCr)
};

std::uint8_t Clamp8(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Full-range YCbCr of RGB and back (YBR_FULL, DICOM PS3.3 C.7.6.3.1.2), rounded to the nearest
// value: the test's own reference for a picture stored as YBR_FULL.
Picture RgbToYbrFull(const Picture& p) {
  Picture out = p;
  for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
    const double r = p.rgb[i], g = p.rgb[i + 1], b = p.rgb[i + 2];
    out.rgb[i] = Clamp8(0.299 * r + 0.587 * g + 0.114 * b);
    out.rgb[i + 1] = Clamp8(-0.1687 * r - 0.3313 * g + 0.5 * b + 128);
    out.rgb[i + 2] = Clamp8(0.5 * r - 0.4187 * g - 0.0813 * b + 128);
  }
  return out;
}
Picture YbrFullToRgb(const Picture& p) {
  Picture out = p;
  for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
    const double y = p.rgb[i], cb = p.rgb[i + 1] - 128.0, cr = p.rgb[i + 2] - 128.0;
    out.rgb[i] = Clamp8(y + 1.402 * cr);
    out.rgb[i + 1] = Clamp8(y - 0.344136 * cb - 0.714136 * cr);
    out.rgb[i + 2] = Clamp8(y + 1.772 * cb);
  }
  return out;
}

class ColourFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    ASSERT_TRUE(dir_.Ok());
    dir_.UseTempFolder();
    Settings().DumpFilenameToIni = 0;
    Settings().EnableSignDialog = 0;
  }

  bool Run(const std::string& command) {
    return std::system((command + " >" + dir_ / "tool.log" + " 2>&1").c_str()) == 0;
  }

  // The picture in the four forms, each with the reference its reader of choice gives.
  std::vector<Encoded> Encode(const Picture& p, const std::string& name) {
    std::vector<Encoded> out;
    const std::string base = dir_ / name;
    WriteAll(base + ".bmp",
             test::Bmp24(p.width, p.height, [&](int x, int y) { return p.Pixel(x, y); }));
    WriteAll(base + ".ppm", Ppm(p));
    // Uncompressed RGB by DCMTK's own converter, read back by DCMTK's.
    EXPECT_TRUE(Run("img2dcm -i BMP " + base + ".bmp " + base + "-native.dcm"));
    EXPECT_TRUE(Run("dcm2pnm +op " + base + "-native.dcm " + base + "-native.ppm"));
    out.push_back({"img2dcm RGB", base + "-native.dcm", ReadPpm(base + "-native.ppm")});
    // JPEG 2000 by OpenJPEG, RGB as it is and through the reversible colour transform, read back
    // by OpenJPEG's decompressor.
    for (int mct : {0, 1}) {
      const std::string j2k = base + "-mct" + std::to_string(mct);
      EXPECT_TRUE(Run("opj_compress -i " + base + ".ppm -o " + j2k + ".j2k -n 2 -mct " +
                      std::to_string(mct)));
      EXPECT_TRUE(Run("opj_decompress -i " + j2k + ".j2k -o " + j2k + ".ppm"));
      WriteAll(j2k + ".dcm", ColourFile("1.2.840.10008.1.2.4.90", mct ? "YBR_RCT" : "RGB", 0, p,
                                        Encapsulated(ReadAll(j2k + ".j2k"))));
      out.push_back(
          {"opj_compress -mct " + std::to_string(mct), j2k + ".dcm", ReadPpm(j2k + ".ppm")});
    }
    // YCbCr encoded as it is (no colour transform in the code stream), as YBR_FULL: the samples
    // OpenJPEG's decompressor reads back, turned into RGB by the rule.
    WriteAll(base + "-ybr.ppm", Ppm(RgbToYbrFull(p)));
    EXPECT_TRUE(Run("opj_compress -i " + base + "-ybr.ppm -o " + base + "-ybr.j2k -n 2 -mct 0"));
    EXPECT_TRUE(Run("opj_decompress -i " + base + "-ybr.j2k -o " + base + "-ybr-back.ppm"));
    WriteAll(base + "-ybr.dcm", ColourFile("1.2.840.10008.1.2.4.90", "YBR_FULL", 0, p,
                                           Encapsulated(ReadAll(base + "-ybr.j2k"))));
    out.push_back({"opj_compress -mct 0 of YBR_FULL", base + "-ybr.dcm",
                   YbrFullToRgb(ReadPpm(base + "-ybr-back.ppm")), false});
    // RGB by plane, read back by DCMTK.
    WriteAll(base + "-planar.dcm",
             ColourFile("1.2.840.10008.1.2.1", "RGB", 1, p, El(0x7FE0, 0x0010, "OB", Planes(p))));
    EXPECT_TRUE(Run("dcm2pnm +op " + base + "-planar.dcm " + base + "-planar.ppm"));
    out.push_back({"by plane", base + "-planar.dcm", ReadPpm(base + "-planar.ppm")});
    return out;
  }

  test::WorkbenchScratch dir_{"vx_colour_"};
};

TEST_F(ColourFramesTest, EveryFormShowsAndExportsThePicturesOwnColours) {
  for (const auto& [model, name] : {std::pair{PureRed(), "red"}, std::pair{Ramp(), "ramp"}}) {
    for (const Encoded& e : Encode(model, name)) {
      SCOPED_TRACE(std::string(name) + ", " + e.name);
      // The other tools agree with the model: the files hold the picture (YCbCr within the
      // rounding of its two conversions).
      if (e.exact) {
        ASSERT_EQ(e.reference, model);
      } else {
        ASSERT_EQ(e.reference.rgb.size(), model.rgb.size());
        for (std::size_t i = 0; i < model.rgb.size(); ++i)
          ASSERT_NEAR(e.reference.rgb[i], model.rgb[i], 2) << "sample " << i;
      }
      SeriesCollection c;
      ASSERT_EQ(c.AddFile(e.file), 0);
      c.FinishAll();
      FileEntity* series = c.GetAt(0);
      ASSERT_NE(series, nullptr);

      // Drawn one to one: every pixel, the outer ones included.
      DibBuffer out;
      out.Resize(model.width, model.height);
      std::fill_n(reinterpret_cast<std::uint32_t*>(out.pixels), model.width * model.height,
                  0xDEADBEEFu);
      FrameRenderRequest request;
      ASSERT_EQ(series->RenderFrame(&out, &request), 0);
      int wrong = 0;
      for (int y = 0; y < model.height; ++y)
        for (int x = 0; x < model.width; ++x) {
          std::uint32_t v;
          std::memcpy(&v, out.pixels + y * out.stride + 4 * x, 4);
          if (v != e.reference.Pixel(x, y) && ++wrong <= 3)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << v
                          << ", the picture has " << e.reference.Pixel(x, y);
        }
      EXPECT_EQ(wrong, 0);

      // The thumbnail: the frame scaled into a square of twice its larger side.
      const int side = 2 * std::max(model.width, model.height);
      DibBuffer thumb;
      thumb.Resize(side, side);
      std::fill_n(reinterpret_cast<std::uint32_t*>(thumb.pixels), side * side, 0xDEADBEEFu);
      ASSERT_EQ(series->RenderThumbnail(&thumb, side, nullptr), 0);
      const int left = (side - 2 * model.width) / 2, top = (side - 2 * model.height) / 2;
      wrong = 0;
      for (int y = 0; y < 2 * model.height; ++y)
        for (int x = 0; x < 2 * model.width; ++x) {
          std::uint32_t v;
          std::memcpy(&v, thumb.pixels + (top + y) * thumb.stride + 4 * (left + x), 4);
          if (v != e.reference.Pixel(x / 2, y / 2)) ++wrong;
        }
      EXPECT_EQ(wrong, 0) << "thumbnail pixels unlike the picture";

      // The NIfTI image export: RGB triples after the 352 bytes of header.
      const std::string nifti = dir_ / "export.dicm.nii";
      ASSERT_EQ(series->WriteImageNifti(nifti), 0);
      const std::string written = ReadAll(nifti);
      ASSERT_EQ(written.size(), 352 + e.reference.rgb.size());
      EXPECT_EQ(written.substr(352), std::string(e.reference.rgb.begin(), e.reference.rgb.end()));
    }
  }
}

}  // namespace
}  // namespace vx

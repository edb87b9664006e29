// Draws the 64 x 64 thumbnails of the built-in volume-rendering colour presets at build time: a
// small synthetic chest rendered through each preset's curves, with the preset's colour bar over
// the bottom of the picture, and the picture of an empty cell. Writes <id>.png per thumbnail and
// vr_thumbnails.qrc (prefix /vx/vrpreset) into the folder given.
//
//   vx_vr_thumbnails <out folder>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>

#include "workstation/shell/vr_presets.h"

namespace {

using vx::tridex::ColorTransferFunction;
using vx::tridex::OpacityTransferFunction;

constexpr int kSize = 64;
constexpr int kSteps = 240;
constexpr int kLutLow = -3000;
constexpr int kLutHigh = 6000;

float Sq(float v) { return v * v; }

// HU of the phantom at (x, y, z) in [-1, 1]^3; y grows downwards, z towards the viewer.
float Phantom(float x, float y, float z) {
  // The body narrows towards the neck and the waist.
  const float taper = 1.0f - 0.35f * Sq(Sq(y / 0.95f));
  const float torso = Sq(x / (0.82f * taper)) + Sq(z / (0.55f * taper));
  if (torso > 1.0f || std::fabs(y) > 0.95f) return -1000.0f;
  // Metal rod beside the spine.
  if (Sq(x - 0.13f) + Sq(z + 0.40f) < Sq(0.03f) && y > -0.6f && y < 0.5f) return 3000.0f;
  // Spine: cortical ring round a softer core.
  const float spine = std::sqrt(Sq(x) + Sq(z + 0.38f));
  if (spine < 0.11f) return spine > 0.08f ? 1150.0f : 650.0f;
  // Ribs: bands of the body wall.
  const float wall = std::sqrt(torso);
  if (wall > 0.84f && wall < 0.91f && std::fmod(y + 2.0f, 0.22f) < 0.06f && z > -0.45f)
    return 950.0f;
  if (wall > 0.95f) return 10.0f;   // skin
  if (wall > 0.91f) return -90.0f;  // fat
  // Aorta with its arch and the pulmonary arteries, filled with contrast.
  if (Sq(x - 0.05f) + Sq(z + 0.12f) < Sq(0.07f) && y > -0.55f && y < 0.7f) return 320.0f;
  if (Sq(x + 0.02f) + Sq(y + 0.55f) < Sq(0.07f) && z > -0.15f && z < 0.2f) return 320.0f;
  if (Sq(y + 0.15f) + Sq(z - 0.05f) < Sq(0.045f) && std::fabs(x) < 0.5f) return 280.0f;
  // Heart with a contrast-filled chamber.
  const float heart = Sq((x - 0.08f) / 0.27f) + Sq((y - 0.2f) / 0.26f) + Sq((z - 0.12f) / 0.24f);
  if (heart < 1.0f) return heart < 0.35f ? 260.0f : 45.0f;
  // Lungs with a small nodule in the right one.
  if (Sq(x + 0.35f) + Sq(y + 0.2f) + Sq(z - 0.05f) < Sq(0.09f)) return 60.0f;
  for (float side : {-0.4f, 0.4f}) {
    if (Sq((x - side) / 0.3f) + Sq((y + 0.05f) / 0.62f) + Sq((z - 0.02f) / 0.36f) < 1.0f)
      return -830.0f;
  }
  return 40.0f;
}

struct Lut {
  std::vector<float> rgb;
  std::vector<float> alpha;
  void Build(const ColorTransferFunction& c, const OpacityTransferFunction& o) {
    const int n = kLutHigh - kLutLow + 1;
    rgb.resize(std::size_t(n) * 3);
    alpha.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
      c.GetColor(float(kLutLow + i), &rgb[std::size_t(i) * 3]);
      alpha[std::size_t(i)] = std::clamp(o.GetValue(float(kLutLow + i)), 0.0f, 1.0f);
    }
  }
  int Slot(float v) const { return std::clamp(int(std::lround(v)), kLutLow, kLutHigh) - kLutLow; }
};

QRgb Render(const Lut& lut, int px, int py) {
  const float x = (float(px) + 0.5f) / (kSize / 2.0f) - 1.0f;
  const float y = (float(py) + 0.5f) / (kSize / 2.0f) - 1.0f;
  float out[3] = {0, 0, 0};
  float a = 0.0f;
  const float dz = 2.0f / kSteps;
  for (int s = 0; s < kSteps && a < 0.98f; ++s) {
    const float z = 1.0f - (float(s) + 0.5f) * dz;
    const float v = Phantom(x, y, z);
    const int slot = lut.Slot(v);
    float sampleAlpha = lut.alpha[std::size_t(slot)];
    if (sampleAlpha < 0.002f) continue;
    sampleAlpha = 1.0f - std::pow(1.0f - std::min(sampleAlpha, 0.999f), 0.3f);
    // Shading from the value gradient, lit from the viewer.
    // Diffuse light from the upper left, on the normal pointing out of the denser side.
    const float h = 0.045f;
    const float gx = Phantom(x + h, y, z) - Phantom(x - h, y, z);
    const float gy = Phantom(x, y + h, z) - Phantom(x, y - h, z);
    const float gz = Phantom(x, y, z + h) - Phantom(x, y, z - h);
    const float len = std::sqrt(gx * gx + gy * gy + gz * gz);
    const float lambert = len > 1e-3f ? -(gx * -0.45f + gy * -0.5f + gz * 0.74f) / len : 0.7f;
    const float shade = 0.3f + 0.7f * std::max(0.0f, lambert);
    const float* c = &lut.rgb[std::size_t(slot) * 3];
    for (int k = 0; k < 3; ++k) out[k] += (1.0f - a) * sampleAlpha * c[k] * shade;
    a += (1.0f - a) * sampleAlpha;
  }
  const float back[3] = {20 / 255.0f, 20 / 255.0f, 24 / 255.0f};
  for (int k = 0; k < 3; ++k) out[k] += (1.0f - a) * back[k];
  auto byte = [](float v) { return std::clamp(int(v * 255.0f + 0.5f), 0, 255); };
  return qRgb(byte(out[0]), byte(out[1]), byte(out[2]));
}

// The preset's colour bar over -1100..1500 HU: the curve colour over a checkerboard, as opaque
// as the opacity curve, as the curve editor draws it.
void DrawColourBar(QImage& image, const Lut& lut) {
  const int left = 3, right = kSize - 3, top = kSize - 11, bottom = kSize - 3;
  for (int x = left - 1; x <= right; ++x) {
    image.setPixel(x, top - 1, qRgb(0, 0, 0));
    image.setPixel(x, bottom, qRgb(0, 0, 0));
  }
  for (int y = top - 1; y <= bottom; ++y) {
    image.setPixel(left - 1, y, qRgb(0, 0, 0));
    image.setPixel(right, y, qRgb(0, 0, 0));
  }
  for (int x = left; x < right; ++x) {
    const float hu = -1100.0f + 2600.0f * float(x - left) / float(right - left - 1);
    const int slot = lut.Slot(hu);
    const float a = lut.alpha[std::size_t(slot)];
    const float* c = &lut.rgb[std::size_t(slot) * 3];
    for (int y = top; y < bottom; ++y) {
      const float g = ((x / 3 + y / 3) % 2 == 0) ? 200.0f : 255.0f;
      auto mix = [&](float v) { return std::clamp(int(g * (1 - a) + v * 255.0f * a), 0, 255); };
      image.setPixel(x, y, qRgb(mix(c[0]), mix(c[1]), mix(c[2])));
    }
  }
}

QImage Thumbnail(const vx::tridex::VrColorPreset& preset) {
  ColorTransferFunction colour;
  OpacityTransferFunction opacity;
  vx::tridex::FillCurvesFromPreset(preset, colour, opacity);
  colour.UpdateRange();
  opacity.UpdateRange();
  Lut lut;
  lut.Build(colour, opacity);
  QImage image(kSize, kSize, QImage::Format_RGB32);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) image.setPixel(x, y, Render(lut, x, y));
  DrawColourBar(image, lut);
  return image;
}

QImage EmptyCell() {
  QImage image(kSize, kSize, QImage::Format_RGB32);
  image.fill(QColor(36, 36, 36));
  for (int i = 0; i < kSize; ++i) {
    for (int j : {0, kSize - 1}) {
      image.setPixel(i, j, qRgb(70, 70, 70));
      image.setPixel(j, i, qRgb(70, 70, 70));
    }
  }
  return image;
}

// Thumbnails up to the empty cell's number are 24-bit, the later set 32-bit.
bool Save(const QImage& image, int id, const std::string& folder) {
  const QImage stored = image.convertToFormat(
      id <= vx::tridex::kEmptyPresetBitmap ? QImage::Format_RGB888 : QImage::Format_ARGB32);
  return stored.save(QString::fromStdString(folder + "/" + std::to_string(id) + ".png"), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vx_vr_thumbnails <out folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::set<int> done;
  std::string qrc = "<RCC>\n  <qresource prefix=\"/vx/vrpreset\">\n";
  auto list = [&](int id) { qrc += "    <file>" + std::to_string(id) + ".png</file>\n"; };
  // A picture shared by two presets shows the first of them.
  for (const auto& preset : vx::tridex::BuiltinVrPresets()) {
    if (!done.insert(preset.bitmap).second) continue;
    if (!Save(Thumbnail(preset), preset.bitmap, folder)) {
      std::fprintf(stderr, "vx_vr_thumbnails: cannot write %d.png\n", preset.bitmap);
      return 1;
    }
    list(preset.bitmap);
  }
  if (!Save(EmptyCell(), vx::tridex::kEmptyPresetBitmap, folder)) return 1;
  list(vx::tridex::kEmptyPresetBitmap);
  qrc += "  </qresource>\n</RCC>\n";
  std::ofstream out(folder + "/vr_thumbnails.qrc", std::ios::binary | std::ios::trunc);
  out << qrc;
  return out.good() ? 0 : 1;
}

// What the GPU core tests share: a headless surface with a render core and its work set, volumes
// generated in memory and uploaded as the loader would, and read-backs of the passes' targets.
#pragma once

// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/offscreen.h"
#include "workstation/gpu/view_core.h"

namespace vx::tridex::test {

// The test program's one QApplication, made after the GL set-up; never destroyed, since contexts
// may live until exit.
inline QApplication& GlApp() {
  static QApplication* app = [] {
    static int argc = 1;
    static char name[] = "workstation_gpu_test";
    static char* argv[] = {name, nullptr};
    platform::PrepareOpenGl();
    return new QApplication(argc, argv);
  }();
  return *app;
}

// A 16-bit volume in memory, x fastest.
struct Volume {
  int w = 0, h = 0, n = 0;
  std::vector<std::uint16_t> samples;

  std::uint16_t At(int x, int y, int z) const { return samples[(std::size_t(z) * h + y) * w + x]; }
  // The normalised texel, zero outside (the data textures' border).
  float Texel(int x, int y, int z) const {
    if (x < 0 || y < 0 || z < 0 || x >= w || y >= h || z >= n) return 0.0f;
    return float(At(x, y, z)) / 65535.0f;
  }
  // Trilinear sampling of GL at texture coordinate p.
  float Sample(float px, float py, float pz) const {
    const float x = px * float(w) - 0.5f, y = py * float(h) - 0.5f, z = pz * float(n) - 0.5f;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y)), z0 = int(std::floor(z));
    const float fx = x - float(x0), fy = y - float(y0), fz = z - float(z0);
    float v = 0.0f;
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
          v += (i ? fx : 1 - fx) * (j ? fy : 1 - fy) * (k ? fz : 1 - fz) *
               Texel(x0 + i, y0 + j, z0 + k);
    return v;
  }
};

// A volume of w x h x n whose sample at voxel centre (x, y, z) is value(u, v, t), with u, v, t
// the texture coordinates of the centre; values are clamped to 16 bits.
inline Volume MakeVolume(int w, int h, int n,
                         const std::function<double(double, double, double)>& value) {
  Volume v{w, h, n, std::vector<std::uint16_t>(std::size_t(w) * h * n)};
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double s = value((x + 0.5) / w, (y + 0.5) / h, (z + 0.5) / n);
        v.samples[(std::size_t(z) * h + y) * w + x] =
            std::uint16_t(std::lround(std::fmin(65535.0, std::fmax(0.0, s))));
      }
  return v;
}

// A smooth test volume: overlapping blobs and a gentle ramp, no sharp edges.
inline Volume SmoothVolume(int w, int h, int n) {
  return MakeVolume(w, h, n, [](double u, double v, double t) {
    auto blob = [&](double cx, double cy, double cz, double r) {
      const double d2 = (u - cx) * (u - cx) + (v - cy) * (v - cy) + (t - cz) * (t - cz);
      return std::exp(-d2 / (r * r));
    };
    return 6000.0 + 8000.0 * u + 30000.0 * blob(0.4, 0.55, 0.5, 0.22) +
           22000.0 * blob(0.7, 0.3, 0.65, 0.15) + 9000.0 * std::sin(6.0 * v + 3.0 * t);
  });
}

// A head-like phantom with soft (anti-aliased) boundaries: skin and soft tissue, skull, brain
// with two ventricles, a nose, and contrast-filled vessels brighter than bone. The volume's z axis
// runs from the neck to the crown, y from the back of the head to the face. Values are ten times
// a CT value plus 1024 (air 0, soft tissue about 10600, bone 23000, vessels 30000).
inline Volume HeadPhantom(int size) {
  const double edge = 1.5 / size;  // boundary width, texture units
  auto soft = [edge](double inside) { return std::clamp(0.5 + inside / edge, 0.0, 1.0); };
  return MakeVolume(size, size, size, [&](double u, double v, double t) {
    const double x = (u - 0.5) / 0.40, y = (v - 0.5) / 0.44, z = (t - 0.5) / 0.42;
    const double r = std::sqrt(x * x + y * y + z * z);
    double value = 0.0;
    auto layer = [&](double target, double inside) { value += (target - value) * soft(inside); };
    layer(1060.0, (1.0 - r) * 0.40);                                                    // skin
    layer(2300.0, (0.92 - r) * 0.40);                                                   // skull
    layer(1035.0 + 15.0 * std::sin(20.0 * u) * std::cos(16.0 * t), (0.84 - r) * 0.40);  // brain
    for (double side : {-1.0, 1.0}) {  // ventricles
      const double vx = (u - 0.5 - side * 0.05) / 0.03, vy = (v - 0.48) / 0.14,
                   vz = (t - 0.55) / 0.07;
      layer(1008.0, (1.0 - std::sqrt(vx * vx + vy * vy + vz * vz)) * 0.03);
    }
    // The nose: a soft wedge on the face.
    const double nose = std::min({0.045 - std::fabs(u - 0.5) - 0.4 * (v - 0.93),
                                  0.09 - std::fabs(t - 0.47), 1.0 - v - 0.02});
    layer(1060.0, v > 0.85 ? nose : -1.0);
    // Vessels: a winding tube, a loop and a small aneurysm.
    const double tube = std::hypot(u - 0.5 - 0.08 * std::sin(9.0 * t), v - 0.62);
    layer(3000.0, r < 0.84 ? 0.022 - tube : -1.0);
    const double loop = std::hypot(std::hypot(u - 0.5, t - 0.42) - 0.16, v - 0.5);
    layer(2900.0, 0.018 - loop);
    layer(3100.0, 0.045 - std::sqrt((u - 0.62) * (u - 0.62) + (v - 0.4) * (v - 0.4) +
                                    (t - 0.6) * (t - 0.6)));
    return value * 10.0;
  });
}

// A headless canvas of w x h with a render core, its work set and the canvas-sized objects sized.
class GpuFixture {
 public:
  // `core`: a core of the test's own class (one that records its passes), else a new core.
  GpuFixture(int width, int height, std::unique_ptr<vxViewCore> core = nullptr)
      : width_(width), height_(height) {
    GlApp();
    surface_ = std::make_unique<platform::GlOffscreen>(width, height);
    core_ = core ? std::move(core) : CreateViewCore();
    ready_ = surface_->IsValid() && core_->Init(surface_.get());
    if (!ready_) return;
    core_->CreateWork();
    for (int type : {kCanvasFramebuffer, kWorkFramebuffer, kMeshFramebuffer, kExitFramebuffer,
                     kEntryFramebuffer})
      core_->GetMemoryObject(type, 0)->CreateFramebuffer(width, height);
    // The model image holds no model.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER,
                      core_->GetMemoryObject(kMeshFramebuffer, 0)->GetGlName());
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, both);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, surface_->DefaultFramebuffer());
    glViewport(0, 0, width, height);
  }

  bool Ready() const { return ready_; }
  vxViewCore& Core() { return *core_; }
  platform::GlOffscreen& Surface() { return *surface_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  MemoryInterface* Work() { return core_->GetMemoryObject(kWorkFramebuffer, 0); }

  // Registers a 3D texture of the type holding the given slices of the volume (z0 .. z0 + count).
  std::uint32_t UploadData(const Volume& v, int z0, int count) {
    const std::int32_t id = core_->AddMemoryObject(kVolumeDataTexture);
    MemoryInterface* t = core_->FindMemoryObject(id);
    t->Upload3D(nullptr, v.w, v.h, count);
    for (int z = 0; z < count; ++z) {
      const int source = z0 + z;
      if (source < 0 || source >= v.n) continue;
      t->UploadSlices(&v.samples[std::size_t(source) * v.w * v.h], v.w, v.h, 1, z);
    }
    return t->GetTextureName();
  }
  // An 8-bit volume (cut or index) of w x h x n, every voxel `value`.
  std::uint32_t Upload8(std::int32_t type, int w, int h, int n,
                        const std::vector<std::uint8_t>& bytes) {
    const std::int32_t id = core_->AddMemoryObject(type);
    MemoryInterface* t = core_->FindMemoryObject(id);
    t->Upload3D(bytes.data(), w, h, n);
    return t->GetTextureName();
  }

  // Attachment 0 of the work framebuffer, bottom row first, RGBA bytes.
  std::vector<std::uint8_t> ReadColour() {
    std::vector<std::uint8_t> pixels(std::size_t(width_) * height_ * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Work()->GetGlName());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  // A float attachment (1 or 2) of the work framebuffer, bottom row first.
  std::vector<float> ReadValues(int attachment = 1) {
    std::vector<float> values(std::size_t(width_) * height_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Work()->GetGlName());
    glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + attachment));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_RED, GL_FLOAT, values.data());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    return values;
  }
  // The colour of attachment 0 as an image, top row first.
  QImage ColourImage() {
    const std::vector<std::uint8_t> pixels = ReadColour();
    QImage image(width_, height_, QImage::Format_RGBA8888);
    for (int y = 0; y < height_; ++y)
      std::memcpy(image.scanLine(height_ - 1 - y), &pixels[std::size_t(y) * width_ * 4],
                  std::size_t(width_) * 4);
    return image;
  }

 private:
  int width_;
  int height_;
  std::unique_ptr<platform::GlOffscreen> surface_;
  std::unique_ptr<vxViewCore> core_;
  bool ready_ = false;
};

// Reads a 2D texture's texels as floats (channels per texel as asked).
inline std::vector<float> ReadTexture(std::uint32_t name, GLenum format, int channels, int w,
                                      int h) {
  std::vector<float> texels(std::size_t(w) * h * channels);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, format, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texels;
}

// The column-major identity.
inline void Identity(float* m) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

}  // namespace vx::tridex::test

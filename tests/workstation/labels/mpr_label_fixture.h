// What the label tests in a real slice view share (Xvfb and Mesa): the render host's label side
// over the slice-view fixture, the canvas composed as the render host does it (the view, the value
// map it asked for read back, the GL and GDI overlay passes), and a fixture with one transverse
// view over a cylinder phantom at 0.5 mm per pixel, driven by gestures as the canvas hands them
// over.
#pragma once

// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/draw/drawdc.h"
#include "shared/utility.h"
#include "tests/workstation/gpu/gpu_fixture.h"
#include "tests/workstation/views/mpr_fixture.h"
#include "workstation/labels/bezier_list.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_sketch.h"
#include "workstation/render/dose_source.h"

namespace vx::tridex::test {

inline constexpr double kPiD = 3.14159265358979323846;
inline constexpr int kCanvas = 640;

// The render host's label side over the slice-view fixture: the window list and canvas of the
// window manager, the value map the view's render left, a receiver for sketches and the slice
// views' shared centre for the path tools.
class MprLabelHost : public LabelHost, public SketchReceiver, public CprPathHost {
 public:
  explicit MprLabelHost(MprFixture& f) : f_(f) {}
  int WindowCount() const override { return f_.manager.WindowCount(); }
  WindowInterface* GetWindow(int i) const override { return f_.manager.GetWindow(i); }
  int CanvasWidth() const override { return f_.w; }
  int CanvasHeight() const override { return f_.h; }
  platform::MessageTarget* HostWindow() const override { return &f_.host; }
  void SetEventCode(int) override {}
  void SetExportedPoints(const Point3*, int, int) override {}
  void SetHostText(std::string_view) override {}
  Point3 RotationCentre() const override { return f_.host.rotationCentre; }
  bool GetVolumeValueOffset(int index, std::int16_t& offset) const override {
    if (f_.host.GetVolumeData(index) == nullptr) return false;
    offset = 0;
    return true;
  }
  bool GetVolumeMatrix(int, float* m) const override {
    SetIdentity4x4(m);
    return true;
  }
  int FloodFillSlice(int, const Point3&) override { return 0; }
  SliceValueMap GetSliceValueMap() const override {
    SliceValueMap map;
    map.values = values.empty() ? nullptr : values.data();
    map.width = f_.w;
    map.height = f_.h;
    map.filledByWindow = filledBy;
    return map;
  }
  KalvorSourceList* GetKalvorSources() override { return &sources_; }
  void UploadKalvorSources(int) override {}
  GlPrimitives* GetGlPrimitives() override { return gl; }

  // The MPR centre is the slice views' shared cross point.
  Point3 GetMprCentre() const override { return f_.host.crossPoint; }
  void SetMprCentre(const Point3& p) override { f_.host.SetCrossPoint(p); }
  void SpreadCprVerticalWindows(float s) override { spreads.push_back(s); }

  int CurrentVolumeIndex() const override { return 0; }
  void UploadCutMask(const ImageBuffer& mask) override {
    cutMask.assign(mask.data, mask.data + std::size_t(mask.stride) * mask.height);
  }
  void ApplySketchToIndex(int, const float*, const float* sketch, const Point3&) override {
    std::copy(sketch, sketch + 16, sketchMatrix);
    ++sketches;
  }

  std::vector<float> values;  // canvas size, bottom row first
  int filledBy = -1;
  GlPrimitives* gl = nullptr;
  std::vector<float> spreads;
  std::vector<std::uint8_t> cutMask;
  float sketchMatrix[16] = {};
  int sketches = 0;

 private:
  MprFixture& f_;
  KalvorSourceList sources_;
};

// Renders the view on the canvas; when it read its value map, the host keeps the values it
// rendered. Then the GL and GDI overlay passes; the image is y down.
inline QImage ComposeMprCanvas(GpuFixture& gpu, MprFixture& mpr, WindowMpr& view,
                               MprLabelHost& labelHost) {
  const int w = mpr.w, h = mpr.h;
  MemoryInterface* canvas = gpu.Core().GetMemoryObject(kCanvasFramebuffer, 0);
  const std::size_t reads = mpr.host.positionReads.size();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  view.Render(gpu.Work(), canvas);
  if (mpr.host.positionReads.size() > reads) {
    const PositionMapRead& read = mpr.host.positionReads.back();
    MemoryInterface* source = view.ConvolutionTarget() ? view.ConvolutionTarget() : gpu.Work();
    std::vector<float> rect(std::size_t(read.w) * read.h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source->GetGlName());
    glReadBuffer(GL_COLOR_ATTACHMENT1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(read.x, read.y, read.w, read.h, GL_RED, GL_FLOAT, rect.data());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    labelHost.values.assign(std::size_t(w) * h, 0.0f);
    for (int y = 0; y < read.h; ++y)
      std::copy_n(rect.begin() + std::ptrdiff_t(y) * read.w, read.w,
                  labelHost.values.begin() + std::ptrdiff_t(read.y + y) * w + read.x);
    labelHost.filledBy = view.GetId();
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
  glViewport(0, 0, w, h);
  mpr.manager.DrawOverlaysGl();
  glFinish();
  std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas->GetGlName());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = &pixels[(std::size_t(h - 1 - y) * w + x) * 4];
      image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
    }
  platform::DrawDC dc(image);
  mpr.manager.DrawOverlaysGdi(dc);
  return image;
}

// The phantom: 128 x 128 x 24 voxels of 1 mm; a cylinder of radius 40 mm about the volume's
// axis holds 12000, a 12 x 12 mm insert at its centre 20000, the rest 3000.
inline constexpr int kVoxels = 128, kSlices = 24;
inline constexpr double kCylinder = 12000.0, kInsert = 20000.0, kOutside = 3000.0;

inline Volume CylinderPhantom() {
  return MakeVolume(kVoxels, kVoxels, kSlices, [](double u, double v, double) {
    const double x = u * kVoxels - 64.0, y = v * kVoxels - 64.0;
    if (std::fabs(x) < 6.0 && std::fabs(y) < 6.0) return kInsert;
    return x * x + y * y < 40.0 * 40.0 ? kCylinder : kOutside;
  });
}

// One transverse view filling the canvas over the phantom at 0.5 mm per pixel, the label tool on.
// A test that watches what the labels draw hands its own primitives in through LabelGl.
class PhantomMprTest : public testing::Test {
 protected:
  void SetUp() override {
    gpu_ = std::make_unique<GpuFixture>(kCanvas, kCanvas);
    if (!gpu_->Ready()) GTEST_SKIP() << "no OpenGL 4.5 context";
    mpr_ = std::make_unique<MprFixture>(kCanvas, kCanvas);
    mpr_->host.core = &gpu_->Core();
    primitives_ = std::make_unique<GlBufferPrimitives>();
    GlPrimitives* gl = LabelGl(primitives_.get());
    mpr_->host.gl = gl;
    phantom_ = CylinderPhantom();
    VolumeData& record = mpr_->Volume(kVoxels, kVoxels, kSlices, 1.0f, 1.0f, 1.0f);
    texture_ = gpu_->Core().AddMemoryObject(kVolumeDataTexture);
    MemoryInterface* t = gpu_->Core().FindMemoryObject(texture_);
    t->Upload3D(phantom_.samples.data(), kVoxels, kVoxels, kSlices);
    record.dataTextures.Append(texture_);
    view_ = mpr_->Add(1, 0, 0, 1, 1);
    const std::int32_t words[4] = {24000, 11000, 0, 0};
    view_->SetWindowLevelInfo(words);
    // 0.5 mm per pixel.
    view_->Zoom(view_->GetPixelSpacing() / 0.5f);
    view_->ComputeMatrix(nullptr);
    view_->SetTool(5);
    labelHost_ = std::make_unique<MprLabelHost>(*mpr_);
    labelHost_->gl = gl;
    labels_.SetHost(labelHost_.get());
    mpr_->host.labels = &labels_;
  }
  void TearDown() override {
    if (mpr_) mpr_->host.labels = nullptr;
  }

  // The primitives the view and the labels draw with, given the real ones.
  virtual GlPrimitives* LabelGl(GlPrimitives* real) { return real; }

  // The canvas pixel of the model point (millimetres; the slice is z = 12).
  platform::Point At(double x, double y) const {
    return MprFixture::PixelOf(*view_, {float(x), float(y), mpr_->host.crossPoint.z});
  }
  QImage Compose() { return ComposeMprCanvas(*gpu_, *mpr_, *view_, *labelHost_); }

  // Gestures into the view as the canvas hands them over.
  void Click(platform::Point p) {
    view_->OnMouseMove(0, p);
    view_->OnLButtonDown(1, p);
    view_->OnLButtonUp(0, p);
  }
  void RightClick(platform::Point p) {
    view_->OnMouseMove(0, p);
    view_->OnRButtonDown(2, p);
    view_->OnRButtonUp(0, p);
  }
  void Drag(const std::vector<platform::Point>& path, bool release = true) {
    view_->OnMouseMove(0, path[0]);
    view_->OnLButtonDown(1, path[0]);
    for (std::size_t i = 1; i < path.size(); ++i) view_->OnMouseMove(1, path[i]);
    if (release) view_->OnLButtonUp(0, path.back());
  }
  std::vector<platform::Point> Circle(double cx, double cy, double r, int n) const {
    std::vector<platform::Point> out;
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * kPiD * i / n;
      out.push_back(At(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    return out;
  }

  std::unique_ptr<GpuFixture> gpu_;
  std::unique_ptr<MprFixture> mpr_;
  std::unique_ptr<GlBufferPrimitives> primitives_;
  std::unique_ptr<MprLabelHost> labelHost_;
  LabelManager labels_;
  Volume phantom_;
  std::int32_t texture_ = 0;
  WindowMpr* view_ = nullptr;
};

}  // namespace vx::tridex::test

// The CPR path tools in a real slice view (Xvfb and Mesa): a path clicked round a circle of known
// radius, a click on the path moving the slice views' centre, the tooth band and markers measured
// on the lines the view draws, the endoscopy ball against its eye distance, and screenshots of a
// CPR path, a tooth band and the nerve tools.
// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/draw/drawdc.h"
#include "shared/utility.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/gpu/gpu_fixture.h"
#include "tests/workstation/views/mpr_fixture.h"
#include "workstation/labels/bezier_list.h"
#include "workstation/labels/cpr_path_tool.h"
#include "workstation/labels/endoscopy_path.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_sketch.h"
#include "workstation/labels/nerve_cpr_tool.h"
#include "workstation/messages.h"
#include "workstation/render/dose_source.h"

namespace vx::tridex::test {
namespace {

constexpr double kPiD = 3.14159265358979323846;
constexpr int kCanvas = 640;
// The phantom: 128 x 128 x 24 voxels of 1 mm; a cylinder of radius 40 mm about the volume's
// axis holds 12000, a 12 x 12 mm insert at its centre 20000, the rest 3000.
constexpr int kVoxels = 128, kSlices = 24;
constexpr double kCylinder = 12000.0, kInsert = 20000.0, kOutside = 3000.0;

Volume Phantom() {
  return MakeVolume(kVoxels, kVoxels, kSlices, [](double u, double v, double) {
    const double x = u * kVoxels - 64.0, y = v * kVoxels - 64.0;
    if (std::fabs(x) < 6.0 && std::fabs(y) < 6.0) return kInsert;
    return x * x + y * y < 40.0 * 40.0 ? kCylinder : kOutside;
  });
}

// The real primitives, with a record of the lines drawn (canvas NDC) and their colours.
class RecordingGl : public GlPrimitives {
 public:
  struct Lines {
    float color[3];
    std::vector<Point3> vertices;
  };
  GlPrimitives* target = nullptr;
  std::vector<Lines> lines;
  void SetColor(float r, float g, float b) override {
    color_[0] = r, color_[1] = g, color_[2] = b;
    target->SetColor(r, g, b);
  }
  void SetLineWidth(float w) override { target->SetLineWidth(w); }
  void SetPointSize(float s) override { target->SetPointSize(s); }
  void DrawPoints(const Point3* v, int n) override { target->DrawPoints(v, n); }
  void DrawLines(const Point3* v, int n) override {
    lines.push_back({{color_[0], color_[1], color_[2]}, std::vector<Point3>(v, v + n)});
    target->DrawLines(v, n);
  }
  void DrawLineLoop(const Point3* v, int n) override {
    loops.push_back(std::vector<Point3>(v, v + n));
    target->DrawLineLoop(v, n);
  }
  void DrawText(float x, float y, const TextStyle& s, std::string_view t) override {
    target->DrawText(x, y, s, t);
  }
  std::vector<std::vector<Point3>> loops;

 private:
  float color_[3] = {1, 1, 1};
};

// The render host's label side over the slice-view fixture: the window list and canvas of the
// window manager, the value map the view's render left, and a receiver for sketches.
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
  std::vector<float> spreads;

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
  std::vector<std::uint8_t> cutMask;
  float sketchMatrix[16] = {};
  int sketches = 0;

 private:
  MprFixture& f_;
  KalvorSourceList sources_;
};

class CprPathMprTest : public testing::Test {
 protected:
  void SetUp() override {
    gpu_ = std::make_unique<GpuFixture>(kCanvas, kCanvas);
    if (!gpu_->Ready()) GTEST_SKIP() << "no OpenGL 4.5 context";
    mpr_ = std::make_unique<MprFixture>(kCanvas, kCanvas);
    mpr_->host.core = &gpu_->Core();
    primitives_ = std::make_unique<GlBufferPrimitives>();
    recording_.target = primitives_.get();
    mpr_->host.gl = &recording_;
    phantom_ = Phantom();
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
    labelHost_->gl = &recording_;
    labels_.SetHost(labelHost_.get());
    mpr_->host.labels = &labels_;
  }
  void TearDown() override {
    if (mpr_) mpr_->host.labels = nullptr;
  }

  // The canvas pixel of the model point (millimetres; the slice is z = 12).
  platform::Point At(double x, double y) const {
    return MprFixture::PixelOf(*view_, {float(x), float(y), mpr_->host.crossPoint.z});
  }
  // Renders the view; when it read its value map, the host keeps the values it rendered.
  QImage Compose() {
    const int w = kCanvas, h = kCanvas;
    MemoryInterface* canvas = gpu_->Core().GetMemoryObject(kCanvasFramebuffer, 0);
    const std::size_t reads = mpr_->host.positionReads.size();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    view_->Render(gpu_->Work(), canvas);
    if (mpr_->host.positionReads.size() > reads) {
      const PositionMapRead& read = mpr_->host.positionReads.back();
      MemoryInterface* source =
          view_->ConvolutionTarget() ? view_->ConvolutionTarget() : gpu_->Work();
      std::vector<float> rect(std::size_t(read.w) * read.h);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, source->GetGlName());
      glReadBuffer(GL_COLOR_ATTACHMENT1);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(read.x, read.y, read.w, read.h, GL_RED, GL_FLOAT, rect.data());
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      labelHost_->values.assign(std::size_t(w) * h, 0.0f);
      for (int y = 0; y < read.h; ++y)
        std::copy_n(rect.begin() + std::ptrdiff_t(y) * read.w, read.w,
                    labelHost_->values.begin() + std::ptrdiff_t(read.y + y) * w + read.x);
      labelHost_->filledBy = view_->GetId();
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
    glViewport(0, 0, w, h);
    mpr_->manager.DrawOverlaysGl();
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
    mpr_->manager.DrawOverlaysGdi(dc);
    return image;
  }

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
  RecordingGl recording_;
  std::unique_ptr<MprLabelHost> labelHost_;
  LabelManager labels_;
  Volume phantom_;
  std::int32_t texture_ = 0;
  WindowMpr* view_ = nullptr;
};

float Dist(const Point3& a, const Point3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

int CountMessages(const MprTestHost& host, std::uint32_t id) {
  int n = 0;
  for (const Message& m : host.messages) n += m.id == id ? 1 : 0;
  return n;
}

// Millimetres per unit of canvas NDC at 0.5 mm per pixel on a 640-pixel canvas.
constexpr double kMmPerNdc = kCanvas * 0.5 * 0.5;

TEST_F(CprPathMprTest, PathClickedRoundACircleFollowsIt) {
  const float saved = CurveSamplingStep;
  CurveSamplingStep = 1.0f;
  auto* tool = static_cast<LabelCprTool*>(labels_.CreateLabel(kLabelTypeCprTool, 0));
  const double r = 30.0;
  // Eight control points round the circle, and the first again to close it.
  for (int i = 0; i <= 8; ++i) {
    const double a = 2.0 * kPiD * (i % 8) / 8;
    Click(At(64 + r * std::cos(a), 64 + r * std::sin(a)));
  }
  EXPECT_EQ(CountMessages(mpr_->host, WM_CPR_TOOL_CHANGED), 9);
  RightClick(At(64 + r, 64));
  ASSERT_EQ(tool->GetState(), 2);
  ASSERT_EQ(tool->PointList().count, 9);
  EXPECT_EQ(CountMessages(mpr_->host, WM_LABEL_FINISHED), 1);
  double pickError = 0.0;
  for (int i = 0; i < 9; ++i) {
    const Point3 p = tool->PointList()[i];
    pickError = std::max(pickError, std::fabs(std::hypot(p.x - 64.0, p.y - 64.0) - r));
    EXPECT_NEAR(p.z, mpr_->host.crossPoint.z, 1e-3);
  }
  EXPECT_LT(pickError, 0.36);
  int count = 0;
  const Point3* curve = tool->GetPoints(count);
  int steps = 0;
  for (int i = 0; i + 1 < 9; ++i)
    steps += int(Dist(tool->PointList()[i], tool->PointList()[i + 1]) / CurveSamplingStep);
  EXPECT_EQ(count, steps + 1);
  const double length = tool->GetTotalLength();
  EXPECT_NEAR(length, 2.0 * kPiD * r, 0.01 * 2.0 * kPiD * r);
  // The spline's inner controls lie a quarter of the chord to the neighbours: at 45 degrees a
  // segment bulges 0.76 mm outwards at its middle; the clicks add their pixel error.
  double worst = 0.0;
  for (int i = 0; i < count; ++i)
    worst = std::max(worst, std::fabs(std::hypot(curve[i].x - 64.0, curve[i].y - 64.0) - r));
  EXPECT_LT(worst, 0.77 + pickError);
  // The frame halfway round lies opposite the start, heading the other way.
  Point3 p, d;
  ASSERT_TRUE(tool->GetCurveFrame(float(length / 2), p, d));
  EXPECT_NEAR(p.x, 64 - r, 1.0);
  EXPECT_NEAR(d.x, 0.0, 0.05);
  // Drawn: the curve's pixels are the line style's green.
  const QImage image = Compose();
  const platform::Point on = At(64, 64 + r);
  bool green = false;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      green |= (image.pixel(on.x + dx, on.y + dy) & 0xFFFFFF) == 0x00FF00u;
  EXPECT_TRUE(green);
  CurveSamplingStep = saved;
}

TEST_F(CprPathMprTest, ClickOnThePathMovesTheSliceCentre) {
  auto* tool = static_cast<LabelCprTool*>(labels_.CreateLabel(kLabelTypeCprTool, 0));
  for (const auto& [x, y] : {std::pair{30.0, 40.0}, {60.0, 70.0}, {95.0, 50.0}}) Click(At(x, y));
  RightClick(At(95, 50));
  ASSERT_EQ(tool->GetState(), 2);
  Compose();
  const GrowArray<Point3>& curve = *tool->GetCurvePoints();
  const Point3 sample = curve[curve.count / 3];
  const platform::Point p = MprFixture::PixelOf(*view_, sample);
  const Point3 before = mpr_->host.crossPoint;
  view_->OnMouseMove(0, p);
  ASSERT_EQ(tool->HitPart(), kHitPartWhole);
  view_->OnLButtonDown(1, p);
  view_->OnLButtonUp(0, p);
  const int j = tool->HoveredSegment();
  ASSERT_GE(j, 1);
  EXPECT_FLOAT_EQ(mpr_->host.crossPoint.x, curve[j].x);
  EXPECT_FLOAT_EQ(mpr_->host.crossPoint.y, curve[j].y);
  EXPECT_LT(Dist(mpr_->host.crossPoint, sample), 1.5f);
  EXPECT_GT(Dist(mpr_->host.crossPoint, before), 5.0f);
  // On a control point: the centre goes to the point itself.
  const platform::Point q = At(60, 70);
  view_->OnMouseMove(0, q);
  ASSERT_EQ(tool->HitPart(), kHitPartPoint);
  view_->OnLButtonDown(1, q);
  view_->OnLButtonUp(0, q);
  EXPECT_FLOAT_EQ(mpr_->host.crossPoint.x, tool->PointList()[1].x);
  EXPECT_FLOAT_EQ(mpr_->host.crossPoint.y, tool->PointList()[1].y);
}

TEST_F(CprPathMprTest, ToothBandAndMarkersOnTheDrawnLines) {
  auto* tooth =
      static_cast<LabelCprToolForTooth*>(labels_.CreateLabel(kLabelTypeCprToolForTooth, 0));
  for (const auto& [x, y] : {std::pair{20.0, 64.0}, {64.0, 64.0}, {108.0, 64.0}}) Click(At(x, y));
  RightClick(At(108, 64));
  ASSERT_EQ(tooth->GetState(), 2);
  // Finishing spreads the cross sections round the middle.
  ASSERT_EQ(labelHost_->spreads.size(), 1u);
  EXPECT_NEAR(labelHost_->spreads[0], tooth->GetTotalLength() * 0.5f, 1e-4f);
  tooth->SetTubeDiameter(3.0f);
  const float profile[] = {10.0f, 30.0f, 50.0f, 70.0f};
  tooth->SetProfile(profile, 4, 2);
  recording_.lines.clear();
  Compose();
  const Point3 a = ProjectToNdc(view_, tooth->PointList()[0]);
  const Point3 b = ProjectToNdc(view_, tooth->PointList()[2]);
  ASSERT_NEAR(a.y, b.y, 1e-4f);
  // The two green strips: every vertex 1.5 mm off the path line; the markers: 10 mm each side,
  // across the path.
  int bandVertices = 0, markers = 0, yellow = 0;
  for (const RecordingGl::Lines& l : recording_.lines) {
    const bool green = l.color[0] == 0.0f && l.color[1] == 1.0f && l.color[2] == 0.0f;
    const bool isYellow = l.color[0] == 1.0f && l.color[1] == 1.0f && l.color[2] == 0.0f;
    if (l.vertices.size() == 2 && std::fabs(l.vertices[0].x - l.vertices[1].x) < 1e-5f &&
        (green || isYellow) &&
        std::fabs(std::fabs(l.vertices[0].y - l.vertices[1].y) * kMmPerNdc - 20.0) < 1e-2) {
      ++markers;
      yellow += isYellow ? 1 : 0;
      EXPECT_NEAR((l.vertices[0].y + l.vertices[1].y) * 0.5f, a.y, 1e-4f);
      continue;
    }
    if (!green || l.vertices.size() <= 4) continue;
    // The path itself is drawn in the line style's green too.
    if (std::fabs(l.vertices[0].y - a.y) * kMmPerNdc < 0.1) continue;
    for (const Point3& v : l.vertices) {
      EXPECT_NEAR(std::fabs(v.y - a.y) * kMmPerNdc, 1.5, 1e-3);
      ++bandVertices;
    }
  }
  EXPECT_EQ(markers, 4);
  EXPECT_EQ(yellow, 1);
  EXPECT_GT(bandVertices, 150);
}

// The ball's circles among the loops drawn (the view draws loops of its own).
std::vector<std::vector<Point3>> BallLoops(const RecordingGl& gl) {
  std::vector<std::vector<Point3>> out;
  for (const auto& loop : gl.loops)
    if (loop.size() == 50) out.push_back(loop);
  return out;
}

TEST_F(CprPathMprTest, BallRadiusIsItsEyeDistanceAndItHidesOffItsSlice) {
  auto* ball = static_cast<LabelVeBall*>(labels_.CreateLabel(kLabelTypeVeBall, 0));
  Click(At(50, 80));
  ASSERT_EQ(ball->GetState(), 2);
  EXPECT_EQ(CountMessages(mpr_->host, WM_LABEL_PATH_SELECTED), 2);
  const Point3 c = ball->PointList()[0];
  ball->SetEyePoint({c.x + 6.0f, c.y - 8.0f, c.z});  // 10 mm
  recording_.loops.clear();
  const QImage image = Compose();
  const std::vector<std::vector<Point3>> loops = BallLoops(recording_);
  ASSERT_EQ(loops.size(), 1u);
  const Point3 centre = ProjectToNdc(view_, c);
  for (const Point3& v : loops[0])
    EXPECT_NEAR(std::hypot(v.x - centre.x, v.y - centre.y) * kMmPerNdc, 10.0, 1e-3);
  // The green ring on the image, 20 pixels from the centre.
  const platform::Point px = MprFixture::PixelOf(*view_, c);
  bool ring = false;
  for (int dx = 18; dx <= 22; ++dx) ring |= (image.pixel(px.x + dx, px.y) & 0xFFFFFF) == 0x00FF00u;
  EXPECT_TRUE(ring);
  // Off its slice by more than 0.5 in depth: the ball is not drawn.
  const float* m = view_->GetModelMatrix();
  const float perMm = std::fabs(m[10]);
  ASSERT_GT(perMm, 0.0f);
  mpr_->host.crossPoint.z = c.z + 0.6f / perMm;
  recording_.loops.clear();
  Compose();
  EXPECT_TRUE(BallLoops(recording_).empty());
  mpr_->host.crossPoint.z = c.z + 0.4f / perMm;
  Compose();
  EXPECT_EQ(BallLoops(recording_).size(), 1u);
}

TEST_F(CprPathMprTest, ScreenshotOfAPathAToothBandAndTheNerveTools) {
  NerveToolsActive = 1;
  auto path = [&](int type, const std::vector<std::pair<double, double>>& points) {
    LabelInterface* label = labels_.CreateLabel(type, 0);
    for (const auto& [x, y] : points) Click(At(x, y));
    RightClick(At(points.back().first, points.back().second));
    return label;
  };
  // The CPR path along a vessel-like arc, the dental arch with its band and markers.
  path(kLabelTypeCprTool, {{-60, -40}, {-40, -10}, {-10, 0}, {20, -20}, {40, -50}});
  auto* tooth = static_cast<LabelCprToolForTooth*>(
      path(kLabelTypeCprToolForTooth, {{10, 140}, {35, 105}, {64, 95}, {93, 105}, {118, 140}}));
  tooth->SetTubeDiameter(8.0f);
  const float profile[] = {20.0f, 40.0f, 60.0f, 80.0f, 100.0f, 120.0f};
  tooth->SetProfile(profile, 6, 3);
  auto* first = static_cast<LabelCprToolForNerve*>(
      path(kLabelTypeCprToolForNerve, {{150, 20}, {165, 50}, {185, 70}, {200, 75}}));
  auto* second = static_cast<LabelCprToolForNerve*>(
      path(kLabelTypeCprToolForNerve, {{150, -40}, {170, -15}, {190, -5}, {205, -20}}));
  EXPECT_EQ(CurrentNerveToolId, second->GetId());
  EXPECT_EQ(labels_.LabelCount(), 4);
  Compose();
  QImage image = Compose();
  ASSERT_TRUE(image.save(QString::fromStdString(vx::test::ScreenshotDir() + "cpr_paths_mpr.png")));
  // Only the current nerve is drawn in a slice view; a click on the first makes it current.
  const GrowArray<Point3>& curve = *first->GetCurvePoints();
  const platform::Point on = MprFixture::PixelOf(*view_, curve[curve.count / 2]);
  view_->OnMouseMove(0, on);
  view_->OnLButtonDown(1, on);
  view_->OnLButtonUp(0, on);
  EXPECT_EQ(CurrentNerveToolId, first->GetId());
  image = Compose();
  ASSERT_TRUE(
      image.save(QString::fromStdString(vx::test::ScreenshotDir() + "cpr_paths_mpr_nerve1.png")));
  NerveToolsActive = 0;
}

}  // namespace
}  // namespace vx::tridex::test

// The CPR views on a real GL context (Xvfb and Mesa): the straightened image against CPU
// trilinear sampling at band points and image placements computed here from the curve, a tube
// bent into an arc keeping its width, the cross-section disc of the tube, the batch export byte for
// byte with its description, the export's cancel, the render host's event pump during an export,
// and screenshots of a dental CPR layout and of a projected CPR. GLEW's header has to come before
// every other GL header.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../gpu/gpu_fixture.h"
#include "cpr_fixture.h"
#include "platform/profile.h"
#include "reference_camera.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "workstation/labels/label_batch_plane.h"
#include "workstation/messages.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"
#include "workstation/views/view_display.h"

namespace vx::tridex::test {
namespace {

constexpr float kPi = 3.14159265f;
constexpr int kW = 240, kH = 160;

// The tube: centre line an arc of radius 30 mm about (48, 48) in the plane z = 32, from 0 to pi;
// radius 5 mm with a 1 mm soft wall; 20000 inside, 2000 outside (1 mm voxels, 96 x 96 x 64).
constexpr float kArcRadius = 30.0f, kTubeRadius = 5.0f;

double TubeValue(double x, double y, double z) {
  const double a = std::clamp(std::atan2(y - 48.0, x - 48.0), 0.0, double(kPi));
  const double cx = 48.0 + kArcRadius * std::cos(a), cy = 48.0 + kArcRadius * std::sin(a);
  const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - 32.0) * (z - 32.0));
  const double inside = std::clamp(kTubeRadius + 0.5 - d, 0.0, 1.0);
  return 2000.0 + 18000.0 * inside;
}

Volume TubeVolume() {
  return MakeVolume(96, 96, 64, [](double u, double v, double t) {
    return TubeValue(u * 96.0, v * 96.0, t * 64.0);
  });
}

std::vector<Point3> Arc(int segments) {
  std::vector<Point3> arc;
  for (int i = 0; i <= segments; ++i) {
    const float a = kPi * float(i) / float(segments);
    arc.push_back({48 + kArcRadius * std::cos(a), 48 + kArcRadius * std::sin(a), 32});
  }
  return arc;
}

// A 2D affine map of the CPR image, rows (a, b, c), (d, e, f): x' = a x + b y + c.
struct Affine {
  double m[6] = {1, 0, 0, 0, 1, 0};
  Affine operator*(const Affine& o) const {
    return {{m[0] * o.m[0] + m[1] * o.m[3], m[0] * o.m[1] + m[1] * o.m[4],
             m[0] * o.m[2] + m[1] * o.m[5] + m[2], m[3] * o.m[0] + m[4] * o.m[3],
             m[3] * o.m[1] + m[4] * o.m[4], m[3] * o.m[2] + m[4] * o.m[5] + m[5]}};
  }
  static Affine Move(double x, double y) { return {{1, 0, x, 0, 1, y}}; }
  static Affine Stretch(double x, double y) { return {{x, 0, 0, 0, y, 0}}; }
  static Affine Turn(double a) {
    return {{std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0}};
  }
  // The map about the middle (0.5, 0.5) of the view.
  Affine AboutMiddle() const { return Move(0.5, 0.5) * *this * Move(-0.5, -0.5); }
  void Apply(double x, double y, double& ox, double& oy) const {
    ox = m[0] * x + m[1] * y + m[2], oy = m[3] * x + m[4] * y + m[5];
  }
};

// The CPR image of a full-canvas view as its documented first build places it: view fractions
// (u, v) to arc length X (mm) and band position Y (0 .. 1). The scale shows E f mm across the
// view's width (E the volume's width in mm, f 0.1 straightened, 1 otherwise) and E f / 80 of the
// band across its height; the band's middle sits at the view's middle, a curve shorter than the
// view is centred (modes 1-3) and a longer one shows its last view-width (mode 0).
Affine CprImage(int mode, double volumeWidth, double curveLength, int w, int h) {
  const double f = mode == 0 ? 0.1 : 1.0;
  const double sx = double(w) / h * volumeWidth * f, sy = volumeWidth * 0.0125 * f;
  const double shown = curveLength / sx;  // the curve's length in view widths
  const double tx = shown < 1.0 ? (mode == 0 ? 0.0 : (shown - 1.0) * 0.5) : shown - 1.0;
  const double ty = -(0.5 - 0.5 / sy);
  return Affine::Stretch(sx, sy) * Affine::Move(tx, ty);
}

// The corrections of the orientation step, as maps of the view applied after the image.
Affine MirrorVertically() { return Affine::Stretch(1, -1).AboutMiddle(); }
Affine TurnInView(double angle, int w, int h) {
  const double a = double(h) / w;  // the view's height over its width
  return (Affine::Stretch(1, 1 / a) * Affine::Turn(-angle) * Affine::Stretch(1, a)).AboutMiddle();
}

// The band of the straightened CPR over a polyline: at each point the reference direction turned
// by the angle about the curve (a perpendicular of each segment, averaged at inner points), and
// the band point at arc length x and position y between the pair (p + 40 v, p - 40 v).
struct Band {
  std::vector<Vec3> first, second;
  std::vector<double> length;  // cumulative arc length at each point

  Band(const std::vector<Point3>& points, const Vec3& reference, double angle) {
    std::vector<Vec3> perpendiculars;
    for (std::size_t j = 0; j + 1 < points.size(); ++j) {
      const Vec3 d = Unit(Sub(ToVec(points[j + 1]), ToVec(points[j])));
      const Vec3 c = Turn(Unit(Cross(reference, d)), d, angle);
      perpendiculars.push_back(Unit(Cross(c, d)));
    }
    double walked = 0;
    for (std::size_t j = 0; j < points.size(); ++j) {
      Vec3 v = j == 0
                   ? perpendiculars.front()
                   : (j + 1 == points.size() ? perpendiculars.back()
                                             : Unit(Add(perpendiculars[j - 1], perpendiculars[j])));
      if (j > 0)
        walked += std::sqrt(Dot(Sub(ToVec(points[j]), ToVec(points[j - 1])),
                                Sub(ToVec(points[j]), ToVec(points[j - 1]))));
      length.push_back(walked);
      first.push_back(Add(ToVec(points[j]), Scale(v, 40)));
      second.push_back(Sub(ToVec(points[j]), Scale(v, 40)));
    }
  }
  static Vec3 ToVec(const Point3& p) { return {p.x, p.y, p.z}; }
  bool At(double x, double y, Vec3& out) const {
    for (std::size_t k = 0; k + 1 < length.size(); ++k)
      if (x >= length[k] && x <= length[k + 1]) {
        const double o = (x - length[k]) / (length[k + 1] - length[k]);
        const Vec3 a = Add(first[k], Scale(Sub(first[k + 1], first[k]), o));
        const Vec3 b = Add(second[k], Scale(Sub(second[k + 1], second[k]), o));
        out = Add(a, Scale(Sub(b, a), y));
        return true;
      }
    return false;
  }
};

class CprRenderTest : public testing::Test {
 protected:
  void SetUp() override {
    gpu_ = std::make_unique<GpuFixture>(kW, kH);
    if (!gpu_->Ready()) GTEST_SKIP() << "no OpenGL 4.5 context";
    cpr_ = std::make_unique<CprFixture>(kW, kH);
    cpr_->host.core = &gpu_->Core();
    MprConvolutionEnabled = false;
  }
  void TearDown() override { cpr_.reset(); }

  VolumeData& Load(const Volume& v) {
    VolumeData& record = cpr_->Volume(v.w, v.h, v.n, 1.0f);
    record.dataTextures.Append(0);
    const std::int32_t id = gpu_->Core().AddMemoryObject(kVolumeDataTexture);
    MemoryInterface* t = gpu_->Core().FindMemoryObject(id);
    t->Upload3D(nullptr, v.w, v.h, v.n);
    for (int z = 0; z < v.n; ++z)
      t->UploadSlices(&v.samples[std::size_t(z) * v.w * v.h], v.w, v.h, 1, z);
    record.dataTextures[0] = id;
    return record;
  }
  // Renders the view into the work framebuffer; the value attachment (the samples) back.
  std::vector<float> Render(WindowInterface* view) {
    view->Render(gpu_->Work(), gpu_->Core().GetMemoryObject(kCanvasFramebuffer, 0));
    return gpu_->ReadValues(1);
  }
  std::unique_ptr<GpuFixture> gpu_;
  std::unique_ptr<CprFixture> cpr_;
};

// A straight path gives the plane through it: every pixel is the CPU trilinear sample there.
TEST_F(CprRenderTest, StraightPathGivesTheSliceOfTheSamePlane) {
  const Volume volume = SmoothVolume(64, 64, 48);
  Load(volume);
  auto* view = cpr_->Add<WindowCpr>(4);
  view->SetCprMode(1);
  cpr_->Tool({{8, 30, 20.5f}, {56, 30, 20.5f}});
  view->SetCprToolId(7);
  const std::vector<float> values = Render(view);
  ASSERT_EQ(view->ListCount(), 1);
  float worst = 0;
  int compared = 0;
  // A straight path along x seen along z: no orientation correction, the 48 mm path centred on
  // the 96 mm shown.
  const Affine image = CprImage(1, 64, 48, kW, kH);
  for (int j = 1; j < kH; j += 3)
    for (int i = 1; i < kW; i += 3) {
      double x, y;
      image.Apply((i + 0.5) / kW, (j + 0.5) / kH, x, y);
      if (x < 0 || x > 48) continue;
      // Band pairs (p - v, p + v) with v = 40 R_x(pi) (0, 1, 0): y runs from +40 to -40 mm.
      const Point3 p{float(8 + x), float(30 + 40 - 80 * y), 20.5f};
      if (p.y < 1 || p.y > 63) continue;
      const float want = volume.Sample(p.x / 64, p.y / 64, p.z / 48);
      worst = std::max(worst, std::fabs(values[std::size_t(j) * kW + i] - want) * 65535.0f);
      ++compared;
    }
  EXPECT_GT(compared, 500);
  EXPECT_LE(worst, 2.0f);  // 16-bit units
}

// The tube bent into an arc, straightened: every pixel is the CPU sample at the band point
// computed here, and the tube keeps its width along the whole path.
TEST_F(CprRenderTest, BentTubeIsStraightenedToItsWidthAndSamples) {
  const Volume volume = TubeVolume();
  Load(volume);
  const std::vector<Point3> arc = Arc(36);
  auto* tool = cpr_->Tool(arc);
  tool->parameters.normal[0] = 0, tool->parameters.normal[1] = 0, tool->parameters.normal[2] = 1;
  const float length = [&] {
    float l = 0;
    for (std::size_t i = 0; i + 1 < arc.size(); ++i)
      l += std::hypot(arc[i + 1].x - arc[i].x, arc[i + 1].y - arc[i].y);
    return l;
  }();
  // The first build's orientation step: along z the band runs from +z to -z while the curve
  // starts along +y, so the image is mirrored vertically to put S at the top; across the arc the
  // band runs outwards (+x at the start) and the image is turned a quarter to the left.
  struct Case {
    const char* name;
    float angle;  // pi: the band along z; pi / 2: across the arc in its plane
    Affine correction;
  };
  const Case cases[] = {{"band along z", kPi, MirrorVertically()},
                        {"band across the arc", kPi / 2, TurnInView(kPi / 2, kW, kH)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cpr_->manager.DeleteAllWindows();
    auto* view = cpr_->Add<WindowCpr>(4);
    view->SetCprMode(0);
    view->SetCprToolId(7);
    view->SetCprAngle(c.angle);
    Render(view);
    view->ZoomCpr(0.15f);  // mode 0 shows a tenth of the volume's width; the tube needs more
    const std::vector<float> values = Render(view);
    const Affine image = CprImage(0, 96, length, kW, kH) * c.correction *
                         Affine::Stretch(1 / 0.15, 1 / 0.15).AboutMiddle();
    const Band band(arc, {0, 0, 1}, c.angle);
    // Lines of pixels across the band: columns when the arc length runs along the view's x.
    const bool alongRows = std::fabs(image.m[0]) > std::fabs(image.m[1]);
    const int lines = alongRows ? kW : kH, cells = alongRows ? kH : kW;
    const double mmPerCell =
        80.0 * (alongRows ? std::fabs(image.m[4]) / kH : std::fabs(image.m[3]) / kW);
    float worst = 0;
    int columns = 0, compared = 0;
    std::vector<int> widths;
    for (int a = 2; a < lines - 2; a += 2) {
      int inside = 0;
      bool onPath = true;
      for (int b = 0; b < cells; ++b) {
        const int i = alongRows ? a : b, j = alongRows ? b : a;
        double x, y;
        image.Apply((i + 0.5) / kW, (j + 0.5) / kH, x, y);
        if (x < 1.0 || x > length - 1.0) {
          onPath = false;
          break;
        }
        const float v = values[std::size_t(j) * kW + i];
        if (v * 65535.0f > 11000.0f) ++inside;
        Vec3 p;
        if (!band.At(x, y, p) || p[0] < 0.5 || p[1] < 0.5 || p[2] < 0.5 || p[0] > 95.5 ||
            p[1] > 95.5 || p[2] > 63.5)
          continue;
        const float want = volume.Sample(float(p[0] / 96), float(p[1] / 96), float(p[2] / 64));
        worst = std::max(worst, std::fabs(v - want) * 65535.0f);
        ++compared;
      }
      if (!onPath) continue;
      ++columns;
      widths.push_back(inside);
    }
    ASSERT_GT(columns, 20);
    const double expected = 2 * kTubeRadius / mmPerCell;
    for (int wdt : widths) EXPECT_NEAR(double(wdt), expected, 1.0 + 1e-3);
    EXPECT_GT(compared, 1000);
    EXPECT_LE(worst, 24.0f);  // 16-bit units, where the wall's slope is 18000 per mm
  }
}

// The cross-section of the tube halfway along the path is a disc of area pi r^2.
TEST_F(CprRenderTest, CrossSectionOfTheTubeIsItsDisc) {
  const Volume volume = TubeVolume();
  Load(volume);
  const std::vector<Point3> arc = Arc(36);
  cpr_->Tool(arc);
  std::vector<WindowCprVertical*> views;
  for (int i = 0; i < 3; ++i)
    views.push_back(cpr_->Add<WindowCprVertical>(1024, i / 3.0f, 0, 1 / 3.0f, 1));
  for (auto* v : views) v->SetCprToolId(7);
  const float half = kPi * kArcRadius / 2;
  cpr_->manager.SpreadCprVerticalWindows(half);
  EXPECT_NEAR(views[0]->GetCprOffset(), half, 0.2f);
  const std::int32_t words[4] = {18000, 11000, 0, 0};
  for (auto* v : views) v->SetWindowLevelInfo(words);
  for (auto* v : views) Render(v);
  EXPECT_EQ(views[0]->LastDrawType(), 1);
  // Unpositioned, the view draws with draw type 0.
  auto* loose = cpr_->Add<WindowCprVertical>(1024, 0, 0, 0.01f, 0.01f);
  loose->SetCprToolId(7);
  Render(loose);
  EXPECT_EQ(loose->LastDrawType(), 0);
  for (auto* v : views) Render(v);
  const QImage image = gpu_->ColourImage();
  const float mm = views[0]->GetPixelSpacing();
  ASSERT_GT(mm, 0.0f);
  int count = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW / 3; ++x)
      if (qRed(image.pixel(x, y)) >= 128) ++count;
  const float area = float(count) * mm * mm;
  EXPECT_NEAR(area, kPi * kTubeRadius * kTubeRadius, 0.02f * kPi * kTubeRadius * kTubeRadius);
}

// A batch label of planes perpendicular to y, exported at an odd and an even canvas width.
class CprBatchExportTest : public testing::TestWithParam<int> {};

TEST_P(CprBatchExportTest, ExportHoldsTheExactSamplesOfEveryPlaneAndItsDescription) {
  const int width = GetParam(), height = 50;
  GpuFixture gpu(width, height);
  if (!gpu.Ready()) GTEST_SKIP() << "no OpenGL 4.5 context";
  CprFixture f(width, height);
  f.host.core = &gpu.Core();
  const Volume volume = SmoothVolume(64, 64, 48);
  VolumeData& record = f.Volume(64, 64, 48, 1.0f);
  record.textureOffset = 1024;
  const std::int32_t id = gpu.Core().AddMemoryObject(kVolumeDataTexture);
  MemoryInterface* t = gpu.Core().FindMemoryObject(id);
  t->Upload3D(nullptr, 64, 64, 48);
  for (int z = 0; z < 48; ++z)
    t->UploadSlices(&volume.samples[std::size_t(z) * 64 * 64], 64, 64, 1, z);
  record.dataTextures.Append(id);
  auto* slice = f.Add<WindowMpr>(1, 0, 0, 0.01f, 0.01f);
  slice->SetOrientation(1);
  slice->ResetViewFrame();
  slice->ComputeMatrix(nullptr);
  auto* batch = new LabelBatch(&f.labels);
  batch->SetId(40);
  batch->SetCreateWindow(f.manager.IndexOf(slice));
  const Point3 centre{32, 32, 24};
  batch->SetPoints(1, &centre);
  ASSERT_TRUE(batch->SetSpacing(3.0f));
  ASSERT_TRUE(batch->SetSize(20.0f, 6.0f));  // planes at -6, -3, 0, 3, 6 mm
  batch->SetThickness(0.0f);
  f.labels.AddFinished(batch);
  batch->SetBatchIndex(1);
  auto* view = f.Add<WindowBatch>(512, 0, 0, 1, 1);
  view->SetPosition(0.1f, 0.2f);
  view->SetSize(0.5f, 0.5f);
  EXPECT_EQ(view->SetBatchToolId(40), 1);
  const std::int32_t words[4] = {300, 40, 0, 0};
  view->SetWindowLevelInfo(words);
  view->SetPaletteMode(1);
  vx::test::TempDir dir;
  for (bool flip : {false, true}) {
    SCOPED_TRACE(flip);
    const std::string base = dir.Path() + (flip ? "flipped" : "stack");
    f.host.messages.clear();
    ASSERT_EQ(view->Export(base, flip), 1);
    // Restored: rectangle, palette mode and the label's plane index.
    float x, y, w, h;
    view->GetPosition(x, y);
    view->GetSize(w, h);
    EXPECT_EQ(std::vector<float>({x, y, w, h}), std::vector<float>({0.1f, 0.2f, 0.5f, 0.5f}));
    EXPECT_EQ(view->GetRenderParameters()->words[ViewRenderParams::kPaletteMode], 1);
    EXPECT_EQ(batch->GetBatchIndex(), 1);
    std::ifstream in(base + ".vol", std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    const int planes = 5;
    // Rows padded to a multiple of 4 bytes: 2W + 2 for an odd width, 2W for an even one.
    const std::size_t stride = width % 2 ? 2 * std::size_t(width) + 2 : 2 * std::size_t(width);
    ASSERT_EQ(bytes.size(), std::size_t(planes) * height * stride);
    // Plane k is at y = (k - 2) x 3 mm; the samples are those of the label's corners.
    const float* fit = view->ExportFitMatrix();
    int compared = 0, exact = 0;
    float worst = 0;
    batch->BeginBatch();
    for (int k = 0; k < planes; ++k) {
      Point3 corners[4];
      ASSERT_TRUE(batch->GetBatchCorners(corners));
      for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
          const float p[3] = {(float(i) + 0.5f) / float(width), (float(j) + 0.5f) / float(height),
                              0};
          float q[3];
          TransformPoint3(q, p, fit);
          const float o = q[0] / 40.0f;  // the plane's full width
          const int row = flip ? height - 1 - j : j;
          const std::size_t at = (std::size_t(k) * height + row) * stride + std::size_t(i) * 2;
          const int got = bytes[at] | (bytes[at + 1] << 8);
          if (o < 0 || o > 1 || q[1] < 0 || q[1] > 1) continue;
          auto lerp = [](const Point3& a, const Point3& b, float s) {
            return Point3{a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s};
          };
          const Point3 pt =
              lerp(lerp(corners[0], corners[2], o), lerp(corners[1], corners[3], o), q[1]);
          if (pt.z < 0.5f || pt.z > 47.5f) continue;
          const float want = volume.Sample(pt.x / 64, pt.y / 64, pt.z / 48) * 65535.0f;
          worst = std::max(worst, std::fabs(float(got) - want));
          if (got == int(std::lround(want))) ++exact;
          ++compared;
        }
      batch->StepBatchIndex(1);
    }
    batch->EndBatch();
    EXPECT_GT(compared, 200);
    EXPECT_LE(worst, 1.0f);
    EXPECT_GE(exact, compared * 95 / 100) << "of " << compared;
    // The description.
    const std::string ini = base + ".ini";
    auto key = [&](const char* k) {
      return platform::GetPrivateProfileString("BatchInfo", k, "?", ini);
    };
    EXPECT_EQ(key("Version"), "20161215");
    EXPECT_EQ(key("ImageSize"), std::to_string(width) + "," + std::to_string(height));
    EXPECT_EQ(key("ImageCount"), "5");
    EXPECT_EQ(key("ImageThickness"), "0.000");
    EXPECT_EQ(key("ImageDistance"), "3.000");
    EXPECT_EQ(key("BitsAllocated"), "16");
    EXPECT_EQ(key("SamplePerPixel"), "1");
    EXPECT_EQ(key("WndWidth"), "300");
    EXPECT_EQ(key("WndLevel"), "40");
    EXPECT_EQ(key("DataFile"), base + ".vol");
    EXPECT_EQ(key("AddValue"), "1024");
    EXPECT_EQ(key("DirectionText").size(), 7u);
    const std::vector<std::uint32_t> order = {WM_BATCH_EXPORT_BEGIN, WM_BATCH_EXPORT_PLANE,
                                              WM_BATCH_EXPORT_DATA_CLOSED, WM_BATCH_EXPORT_DONE};
    EXPECT_EQ(f.host.MessagesOf(WM_BATCH_EXPORT_PLANE).size(), 5u);
    EXPECT_EQ(f.host.MessagesOf(WM_BATCH_EXPORT_DONE).size(), 1u);
  }
  // A close request before the third plane: two planes kept, no description, all restored.
  f.host.pump = [](int n) { return n == 3; };
  f.host.pumps = 0;
  f.host.messages.clear();
  const std::string base = dir.Path() + "cancelled";
  EXPECT_EQ(view->Export(base, false), 0);
  std::ifstream in(base + ".vol", std::ios::binary | std::ios::ate);
  EXPECT_EQ(std::size_t(in.tellg()),
            std::size_t(2) * height * (width % 2 ? 2 * std::size_t(width) + 2 : 2 * width));
  EXPECT_FALSE(std::ifstream(base + ".ini").good());
  EXPECT_TRUE(f.host.MessagesOf(WM_BATCH_EXPORT_DATA_CLOSED).empty());
  EXPECT_TRUE(f.host.MessagesOf(WM_BATCH_EXPORT_DONE).empty());
  EXPECT_EQ(batch->GetBatchIndex(), 1);
  EXPECT_EQ(view->GetRenderParameters()->words[ViewRenderParams::kPaletteMode], 1);
  float w, h;
  view->GetSize(w, h);
  EXPECT_EQ(w, 0.5f);
  ASSERT_FALSE(f.host.exportStates.empty());
  EXPECT_FALSE(f.host.exportStates.back().first);
  // A data file that cannot be made: nothing described.
  f.host.pump = nullptr;
  EXPECT_EQ(view->Export(dir.Path() + "missing/folder/x", false), -3);
  EXPECT_FALSE(std::ifstream(dir.Path() + "missing/folder/x.ini").good());
}

INSTANTIATE_TEST_SUITE_P(Widths, CprBatchExportTest, testing::Values(61, 64));

// The render host's pump during an export: input is dropped, a close request of a window is
// consumed and reported, paints still run.
TEST(CprExportPump, CloseRequestBecomesTheCancelAndInputIsDropped) {
  GlApp();
  ShowWork host(nullptr, nullptr);
  QWidget window;
  window.resize(100, 80);
  window.show();
  QCoreApplication::processEvents();
  struct Counter : QObject {
    int presses = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress) ++presses;
      return false;
    }
  } counter;
  window.installEventFilter(&counter);
  QCoreApplication::postEvent(
      &window, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  EXPECT_FALSE(host.PumpExportEvents());
  EXPECT_EQ(counter.presses, 0);
  QCoreApplication::postEvent(&window, new QCloseEvent);
  EXPECT_TRUE(host.PumpExportEvents());
  EXPECT_TRUE(window.isVisible());  // consumed
  EXPECT_FALSE(host.PumpExportEvents());
}

// While a batch export runs, a paint of the canvas renders nothing.
TEST(CprExportPump, PaintsDuringTheExportRenderNothing) {
  GlApp();
  struct Owner : platform::MessageTarget {
    std::intptr_t OnMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }
  } owner;
  QWidget top;
  top.resize(200, 150);
  auto* canvas = new RenderCanvas(&owner, &top);
  canvas->resize(200, 150);
  top.show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  if (!canvas->Start()) GTEST_SKIP() << "no OpenGL 4.5 context";
  ShowWork& host = canvas->Host();
  host.RenderFrame();
  const int before = host.FramesRendered();
  host.SetBatchExportState(true, "/tmp/x.vol");
  host.RenderFrame();
  EXPECT_EQ(host.FramesRendered(), before);
  host.SetBatchExportState(false, "/tmp/x.ini");
  host.RenderFrame();
  EXPECT_EQ(host.FramesRendered(), before + 1);
}

// Every change of a path in one event-loop turn costs one CPR rebuild.
TEST(CprToolChanges, ABurstOfChangesCostsOneRebuildPerTurn) {
  GlApp();
  ShowWork host(nullptr, nullptr);
  for (int i = 0; i < 6; ++i) host.OnCprToolChanged(7);
  EXPECT_EQ(host.CprRebuilds(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(host.CprRebuilds(), 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(host.CprRebuilds(), 1);
  host.OnCprToolChanged(7);
  host.OnCprToolChanged(8);
  QCoreApplication::processEvents();
  EXPECT_EQ(host.CprRebuilds(), 2);
  // The path tools' host: the MPR centre is the CrossPoint.
  host.SetMprCentre({1, 2, 3});
  EXPECT_EQ(host.GetCrossPoint().z, 3.0f);
  EXPECT_EQ(host.GetMprCentre().y, 2.0f);
}

// Screenshots: a dental arch straightened (CPR mode 2) over five cross-sections, and the projected
// CPR of a nerve canal.
TEST_F(CprRenderTest, ScreenshotsOfTheDentalLayoutAndAProjectedCpr) {
  // An arch of "teeth" (bright blobs) with a canal below them.
  const Volume volume = MakeVolume(96, 96, 64, [](double u, double v, double t) {
    const double x = u * 96, y = v * 96, z = t * 64;
    double value = TubeValue(x, y, z) * 0.5;
    for (int k = 0; k <= 10; ++k) {
      const double a = kPi * k / 10.0;
      const double cx = 48 + 30 * std::cos(a), cy = 48 + 30 * std::sin(a);
      const double d =
          std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - 42) * (z - 42) / 4);
      value += 26000.0 * std::exp(-d * d / 8.0);
    }
    return value + 3000.0 * std::sin(x / 7.0) * std::cos(y / 9.0) + 3000.0;
  });
  Load(volume);
  std::vector<Point3> arc = Arc(36);
  auto* tool = cpr_->Tool(arc);
  tool->parameters.normal[0] = 0, tool->parameters.normal[1] = 0, tool->parameters.normal[2] = 1;
  auto* panorama = cpr_->Add<WindowCpr>(4, 0, 0.5f, 1, 0.5f);
  panorama->SetCprMode(2);
  panorama->SetCprToolId(7);
  std::vector<WindowCprVertical*> sections;
  for (int i = 0; i < 5; ++i)
    sections.push_back(cpr_->Add<WindowCprVertical>(1024, i / 5.0f, 0, 0.2f, 0.5f));
  for (auto* s : sections) s->SetCprToolId(7);
  CprSectionSpacing = 6.0f;
  cpr_->manager.SpreadCprVerticalWindows(kPi * kArcRadius / 2 - 12);
  CprSectionSpacing = 1.0f;
  const std::int32_t words[4] = {30000, 14000, 0, 0};
  panorama->SetWindowLevelInfo(words);
  for (auto* s : sections) s->SetWindowLevelInfo(words);
  for (int pass = 0; pass < 2; ++pass) {
    Render(panorama);
    for (auto* s : sections) Render(s);
  }
  QImage image = gpu_->ColourImage().convertToFormat(QImage::Format_RGB32);
  QImage big = image.scaled(kW * 3, kH * 3);
  {
    QPainter painter(&big);
    painter.setPen(QColor(90, 90, 90));
    painter.drawLine(0, big.height() / 2, big.width(), big.height() / 2);
    for (int i = 1; i < 5; ++i)
      painter.drawLine(i * big.width() / 5, big.height() / 2, i * big.width() / 5, big.height());
  }
  ASSERT_TRUE(
      big.save(QString::fromStdString(vx::test::ScreenshotDir() + "/cpr_dental_layout.png")));
  // The panorama is not empty: bright teeth along the arch.
  int bright = 0;
  for (int y = 0; y < kH / 2; ++y)
    for (int x = 0; x < kW; ++x) bright += qRed(image.pixel(x, y)) > 200 ? 1 : 0;
  EXPECT_GT(bright, 50);

  cpr_->manager.DeleteAllWindows();
  cpr_->labels.DeleteAll();
  // The nerve canal: down along the arch's right side, dipping in z.
  std::vector<Point3> nerve;
  for (int i = 0; i <= 20; ++i) {
    const float a = kPi * float(i) / 40.0f;
    nerve.push_back(
        {48 + kArcRadius * std::cos(a), 48 + kArcRadius * std::sin(a), 20 + 20 * float(i) / 20});
  }
  cpr_->Tool(nerve, kLabelTypeNerveCpr);
  auto* cast = cpr_->Add<WindowProjectCpr>(2048);
  cast->SetCprToolId(7);
  cast->SetCprAngle(kPi / 2);
  cast->ZoomCpr(1.0f);
  cast->SetWindowLevelInfo(words);
  Render(cast);
  const std::vector<float> values = Render(cast);
  const QImage projected =
      gpu_->ColourImage().convertToFormat(QImage::Format_RGB32).scaled(kW * 3, kH * 3);
  ASSERT_TRUE(
      projected.save(QString::fromStdString(vx::test::ScreenshotDir() + "/cpr_projected.png")));
  int drawn = 0;
  for (float v : values) drawn += v > 0 ? 1 : 0;
  EXPECT_GT(drawn, kW * kH / 10);
}

}  // namespace
}  // namespace vx::tridex::test

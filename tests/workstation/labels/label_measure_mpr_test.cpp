// The measurement labels in real slice views (Xvfb and Mesa): a generated volume of voxels
// 0.5 x 0.8 x 1.25 mm rendered by the view, labels placed by mouse presses on a widget that hands
// them to the view as the canvas does, at pixels computed from known voxel centres; lengths and
// angles against the geometry computed here, the value profile against trilinear samples of the
// volume, the drawn lines read back, and a screenshot with one label of each kind.
// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/screenshot.h"
#include "tests/workstation/labels/mpr_label_fixture.h"
#include "workstation/labels/label_angle.h"
#include "workstation/labels/label_arrow.h"
#include "workstation/labels/label_batch_plane.h"
#include "workstation/labels/label_cross_length.h"
#include "workstation/labels/label_group.h"
#include "workstation/labels/label_line.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

constexpr int kW = 96, kH = 64, kN = 32;
constexpr float kSx = 0.5f, kSy = 0.8f, kSz = 1.25f;

// A smooth volume of values about 300 to 2100, the range the value graph shows (no edges, so
// half a pixel of placement moves a sample little).
Volume SmoothVolume() {
  return MakeVolume(kW, kH, kN, [](double u, double v, double t) {
    return 1000.0 + 700.0 * std::sin(3.0 * u) * std::cos(2.0 * v) + 400.0 * t;
  });
}

// The model point (millimetres) of voxel centre (i, j, k): the first voxel's corner is the origin.
Point3 Centre(int i, int j, int k) {
  return {(float(i) + 0.5f) * kSx, (float(j) + 0.5f) * kSy, (float(k) + 0.5f) * kSz};
}
double Dist(const Point3& a, const Point3& b) {
  return std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) +
                   double(a.z - b.z) * (a.z - b.z));
}
// The angle at v between a and b, degrees.
double AngleAt(const Point3& v, const Point3& a, const Point3& b) {
  const double ax = a.x - v.x, ay = a.y - v.y, az = a.z - v.z;
  const double bx = b.x - v.x, by = b.y - v.y, bz = b.z - v.z;
  const double c = (ax * bx + ay * by + az * bz) / (std::sqrt(ax * ax + ay * ay + az * az) *
                                                    std::sqrt(bx * bx + by * by + bz * bz));
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / kPiD;
}

// The canvas widget's part: Qt mouse events to the view, pixels y down, the left button as flag
// 1 and the right as 2.
class ViewWidget : public QWidget {
 public:
  explicit ViewWidget(WindowMpr* view) : view_(view) { resize(kCanvas, kCanvas); }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    const platform::Point p = Of(e);
    if (e->button() == Qt::RightButton)
      view_->OnRButtonDown(2, p);
    else
      view_->OnLButtonDown(1, p);
    e->accept();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const platform::Point p = Of(e);
    if (e->button() == Qt::RightButton)
      view_->OnRButtonUp(0, p);
    else
      view_->OnLButtonUp(0, p);
    e->accept();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    view_->OnMouseMove((e->buttons() & Qt::LeftButton) ? 1u : 0u, Of(e));
    e->accept();
  }

 private:
  static platform::Point Of(const QMouseEvent* e) {
    return {e->position().toPoint().x(), e->position().toPoint().y()};
  }
  WindowMpr* view_;
};

// One canvas with one slice view of the given kind over the volume, zoomed to 0.1 mm per pixel,
// its planes through voxel centre (48, 32, 16), the label tool on.
struct Scene {
  Scene(GpuFixture& gpu, const Volume& volume, int kind) : gpu_(gpu) {
    mpr = std::make_unique<MprFixture>(kCanvas, kCanvas);
    mpr->host.core = &gpu.Core();
    primitives = std::make_unique<GlBufferPrimitives>();
    mpr->host.gl = primitives.get();
    VolumeData& record = mpr->Volume(kW, kH, kN, kSx, kSy, kSz);
    const Point3 c = Centre(48, 32, 16);
    mpr->host.crossPoint = mpr->host.rotationCentre = c;
    texture = gpu.Core().AddMemoryObject(kVolumeDataTexture);
    gpu.Core().FindMemoryObject(texture)->Upload3D(volume.samples.data(), kW, kH, kN);
    record.dataTextures.Append(texture);
    view = mpr->Add(kind, 0, 0, 1, 1);
    const std::int32_t words[4] = {3000, 1500, 0, 0};
    view->SetWindowLevelInfo(words);
    view->Zoom(view->GetPixelSpacing() / 0.1f);
    view->ComputeMatrix(nullptr);
    view->SetTool(5);
    labelHost = std::make_unique<MprLabelHost>(*mpr);
    labelHost->gl = primitives.get();
    labels.SetHost(labelHost.get());
    mpr->host.labels = &labels;
    widget = std::make_unique<ViewWidget>(view);
  }
  // The volume's texture stays with the core, which the test's fixture drops.
  ~Scene() { mpr->host.labels = nullptr; }

  platform::Point At(const Point3& p) const { return MprFixture::PixelOf(*view, p); }

  // The pointer arrives (a plain move), then presses and releases there.
  void Hover(platform::Point p) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p.x, p.y), QPointF(p.x, p.y), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget.get(), &move);
  }
  void Click(platform::Point p) {
    Hover(p);
    QTest::mousePress(widget.get(), Qt::LeftButton, Qt::NoModifier, QPoint(p.x, p.y));
    QTest::mouseRelease(widget.get(), Qt::LeftButton, Qt::NoModifier, QPoint(p.x, p.y));
  }
  void RightClick(platform::Point p) {
    Hover(p);
    QTest::mousePress(widget.get(), Qt::RightButton, Qt::NoModifier, QPoint(p.x, p.y));
    QTest::mouseRelease(widget.get(), Qt::RightButton, Qt::NoModifier, QPoint(p.x, p.y));
  }
  // Press at a, three moves on the way, release at b.
  void Drag(platform::Point a, platform::Point b) {
    Hover(a);
    QTest::mousePress(widget.get(), Qt::LeftButton, Qt::NoModifier, QPoint(a.x, a.y));
    for (int i = 1; i <= 3; ++i)
      QTest::mouseMove(widget.get(), QPoint(a.x + (b.x - a.x) * i / 3, a.y + (b.y - a.y) * i / 3));
    QTest::mouseRelease(widget.get(), Qt::LeftButton, Qt::NoModifier, QPoint(b.x, b.y));
  }

  // The view, its value map and the overlay passes; the image is y down.
  QImage Compose() { return ComposeMprCanvas(gpu_, *mpr, *view, *labelHost); }

  std::unique_ptr<MprFixture> mpr;
  std::unique_ptr<GlBufferPrimitives> primitives;
  std::unique_ptr<MprLabelHost> labelHost;
  LabelManager labels;
  std::unique_ptr<ViewWidget> widget;
  std::int32_t texture = 0;
  WindowMpr* view = nullptr;

 private:
  GpuFixture& gpu_;
};

// True when a pixel within one of p has the colour (each channel within 8).
bool ColourNear(const QImage& image, double x, double y, QRgb colour) {
  const int cx = int(std::lround(x)), cy = int(std::lround(y));
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const QRgb q = image.pixel(cx + dx, cy + dy);
      if (std::abs(qRed(q) - qRed(colour)) <= 8 && std::abs(qGreen(q) - qGreen(colour)) <= 8 &&
          std::abs(qBlue(q) - qBlue(colour)) <= 8)
        return true;
    }
  return false;
}
QRgb RgbOf(const float* c) {
  return qRgb(int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)),
              int(std::lround(c[2] * 255)));
}

class LabelMeasureMprTest : public testing::Test {
 protected:
  void SetUp() override {
    gpu_ = std::make_unique<GpuFixture>(kCanvas, kCanvas);
    if (!gpu_->Ready()) GTEST_SKIP() << "no OpenGL 4.5 context";
    volume_ = SmoothVolume();
  }
  std::unique_ptr<GpuFixture> gpu_;
  Volume volume_;
};

// Three voxel centres of the plane each view kind shows through voxel (48, 32, 16): the two
// in-plane index axes take the offsets, the third stays.
struct Triangle {
  int a[2], v[2], b[2];
};
Point3 OnPlane(int kind, const int* d) {
  switch (kind) {
    case 1: return Centre(48 + d[0], 32 + d[1], 16);   // transverse: x, y
    case 2: return Centre(48 + d[0], 32, 16 + d[1]);   // coronal: x, z
    default: return Centre(48, 32 + d[0], 16 + d[1]);  // sagittal: y, z
  }
}

TEST_F(LabelMeasureMprTest, LineLengthAndThreeClickAngleInEachSliceView) {
  const Triangle triangles[] = {{{30, -10}, {-20, -12}, {-14, 12}}, {{-30, 8}, {20, -6}, {24, 10}}};
  for (int kind : {1, 2, 3})
    for (const Triangle& t : triangles) {
      SCOPED_TRACE(testing::Message() << "kind " << kind);
      Scene s(*gpu_, volume_, kind);
      ASSERT_NEAR(s.view->GetPixelSpacing(), 0.1f, 1e-4f);
      const Point3 a = OnPlane(kind, t.a), v = OnPlane(kind, t.v), b = OnPlane(kind, t.b);
      // A line from v to a: its length in millimetres of the volume, within a pixel.
      auto* line = static_cast<LabelLine*>(s.labels.CreateLabel(kLabelTypeLine, 0));
      s.Drag(s.At(v), s.At(a));
      ASSERT_EQ(line->GetState(), 2);
      EXPECT_NEAR(line->GetLength(), Dist(v, a), 0.15);
      // The angle a-v-b by three clicks.
      auto* angle = static_cast<LabelAngle*>(s.labels.CreateLabel(kLabelTypeAngle, 0));
      for (const Point3& p : {a, v, b}) s.Click(s.At(p));
      ASSERT_EQ(angle->GetState(), 2);
      const QImage image = s.Compose();
      EXPECT_NEAR(angle->Degrees(), AngleAt(v, a, b), 0.6);
      char text[32];
      std::snprintf(text, sizeof(text), "L: %0.1f mm", line->GetLength());
      EXPECT_EQ(line->Text2().content, text);
      // The white line where the label put its ends, a third of the way along.
      platform::Point e0, e1;
      ASSERT_TRUE(line->ScreenEnds(e0, e1));
      EXPECT_LE(std::abs(e0.x - s.At(v).x) + std::abs(e0.y - s.At(v).y), 2);
      EXPECT_TRUE(ColourNear(image, e0.x + (e1.x - e0.x) / 3.0, e0.y + (e1.y - e0.y) / 3.0,
                             qRgb(255, 255, 255)));
    }
}

TEST_F(LabelMeasureMprTest, ThreeClickAngleOnATurnedPlane) {
  Scene s(*gpu_, volume_, 1);
  // The plane turned 30 degrees about the volume's x axis (no longer a voxel plane).
  const float axis[3] = {1, 0, 0};
  s.view->Frame().RotateAboutAxis(0.5235988f, axis);
  s.view->ComputeMatrix(nullptr);
  const ViewFrame& f = s.view->Frame();
  ASSERT_GT(std::fabs(f.forward[1]), 0.3f);
  float right[3];
  CrossProduct3(right, f.up, f.forward);
  const Point3 c = s.mpr->host.crossPoint;
  auto onPlane = [&](double x, double y) {
    return Point3{float(c.x + x * right[0] + y * f.up[0]), float(c.y + x * right[1] + y * f.up[1]),
                  float(c.z + x * right[2] + y * f.up[2])};
  };
  const Point3 a = onPlane(12, -3), v = onPlane(-9, -6), b = onPlane(-4, 11);
  auto* angle = static_cast<LabelAngle*>(s.labels.CreateLabel(kLabelTypeAngle, 0));
  for (const Point3& p : {a, v, b}) s.Click(s.At(p));
  ASSERT_EQ(angle->GetState(), 2);
  s.Compose();
  EXPECT_NEAR(angle->Degrees(), AngleAt(v, a, b), 0.6);
}

TEST_F(LabelMeasureMprTest, CrossLengthAxesAndTheirDrawing) {
  Scene s(*gpu_, volume_, 1);
  auto* cross = static_cast<LabelCrossLength*>(s.labels.CreateLabel(kLabelTypeCrossLength, 0));
  const Point3 a = Centre(20, 20, 16), b = Centre(70, 44, 16);
  s.Drag(s.At(a), s.At(b));
  ASSERT_EQ(cross->GetState(), 2);
  ASSERT_EQ(cross->PointList().count, 4);
  const Point3* p = cross->PointList().data;
  const double ll = Dist(a, b);
  EXPECT_NEAR(Dist(p[0], p[1]), ll, 0.15);
  // The short axis: as long, across the middle, square to the long one, in the slice.
  EXPECT_NEAR(Dist(p[2], p[3]), Dist(p[0], p[1]), 1e-3);
  const Point3 m{(p[2].x + p[3].x) / 2, (p[2].y + p[3].y) / 2, (p[2].z + p[3].z) / 2};
  EXPECT_NEAR(Dist(m, Point3{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2}), 0.0, 0.1);
  const double dot = double(p[1].x - p[0].x) * (p[3].x - p[2].x) +
                     double(p[1].y - p[0].y) * (p[3].y - p[2].y) +
                     double(p[1].z - p[0].z) * (p[3].z - p[2].z);
  EXPECT_NEAR(dot, 0.0, 1e-3 * ll * ll);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i].z, a.z, 1e-3);
  const QImage image = s.Compose();
  char text[96];
  std::snprintf(text, sizeof(text), "LL: %0.1f mm,LS: %0.1f mm,Avg: %0.1f mm", Dist(p[0], p[1]),
                Dist(p[2], p[3]), (Dist(p[0], p[1]) + Dist(p[2], p[3])) / 2);
  EXPECT_EQ(cross->LastText(), text);
  // Both axes drawn in the line colour, a quarter of the way along each.
  const QRgb colour = RgbOf(cross->LineStyle().normalColor);
  for (int k : {0, 2}) {
    const platform::Point e0 = s.At(p[k]), e1 = s.At(p[k + 1]);
    EXPECT_TRUE(ColourNear(image, e0.x + (e1.x - e0.x) / 4.0, e0.y + (e1.y - e0.y) / 4.0, colour))
        << k;
  }
}

TEST_F(LabelMeasureMprTest, ValueProfileMatchesTrilinearSamplesAndCalliperText) {
  // A steep volume, so that one pixel along the line changes the value by far more than the
  // sampling's rounding.
  const Volume steep = MakeVolume(kW, kH, kN, [](double u, double v, double t) {
    return 30000.0 + 20000.0 * std::sin(10.0 * u) * std::cos(7.0 * v) + 2000.0 * t;
  });
  Scene s(*gpu_, steep, 1);
  auto* value = static_cast<LabelLineValue*>(s.labels.CreateLabel(kLabelTypeLineValue, 0));
  const Point3 a = Centre(80, 50, 16), b = Centre(10, 12, 16);
  s.Drag(s.At(a), s.At(b));
  ASSERT_EQ(value->GetState(), 2);
  // The first frame reads the map the label asked for; the second samples it.
  s.Compose();
  s.Compose();
  ASSERT_EQ(s.labelHost->filledBy, s.view->GetId());
  const platform::Point pa = s.At(a), pb = s.At(b);
  const int n = int(std::hypot(double(pa.x - pb.x), double(pa.y - pb.y)));
  ASSERT_NEAR(value->Profile().count, n, 1);
  ASSERT_GT(value->Profile().count, 100);
  // From the left end along the segment, one sample per pixel step: the volume's trilinear
  // value at the model point of that pixel.
  const platform::Point l = pa.x < pb.x ? pa : pb, r = pa.x < pb.x ? pb : pa;
  const int count = value->Profile().count;
  // The same against the pixel one column over: the tolerance must tell a pixel apart.
  auto worstFrom = [&](int shift) {
    double worst = 0.0;
    for (int i = 0; i < count; ++i) {
      const double t = double(i) / count;
      const platform::Point q{int(l.x + (r.x - l.x) * t) + shift, int(l.y + (r.y - l.y) * t)};
      // The view renders at pixel centres; the pick maps pixel (x, y) to the centre's lower left
      // corner (the canvas's y runs down, the view's up), so the centre is halfway to the pick
      // of (x + 1, y - 1).
      Point3 m0, m1;
      if (!s.view->PickVolumePoint(m0, q) || !s.view->PickVolumePoint(m1, {q.x + 1, q.y - 1}))
        return 1e9;
      const double expected =
          steep.Sample((m0.x + m1.x) / 2 / (kW * kSx), (m0.y + m1.y) / 2 / (kH * kSy),
                       (m0.z + m1.z) / 2 / (kN * kSz)) *
          65535.0;
      worst = std::max(worst, std::fabs(value->Profile()[i] - expected));
    }
    return worst;
  };
  // The volume changes by up to about 400 per pixel; the GL's filtering rounds by a few.
  EXPECT_LT(worstFrom(0), 20.0);
  EXPECT_GT(worstFrom(1), 100.0);
  EXPECT_GT(worstFrom(-1), 100.0);

  // The calliper's three decimals against the distance of its ends.
  auto* gap = static_cast<LabelLineLengthGap*>(s.labels.CreateLabel(kLabelTypeLineLengthGap, 0));
  const Point3 c = Centre(10, 55, 16), d = Centre(60, 55, 16);
  s.Drag(s.At(c), s.At(d));
  s.Compose();
  const double shown = std::atof(gap->LastText().c_str());
  EXPECT_NEAR(shown, Dist(c, d), 0.15);
  char text[32];
  std::snprintf(text, sizeof(text), "%0.3f mm", gap->GetLength());
  EXPECT_EQ(gap->LastText(), text);
}

TEST_F(LabelMeasureMprTest, ScreenshotWithOneLabelOfEachKind) {
  Scene s(*gpu_, volume_, 1);
  auto at = [&](float x, float y) { return s.At({x, y, s.mpr->host.crossPoint.z}); };
  // Top left: a line and a calliper, joined by a group; top right: an angle by three clicks.
  auto* line = s.labels.CreateLabel(kLabelTypeLine, 0);
  s.Drag(at(3, 4), at(16, 9));
  auto* gap = s.labels.CreateLabel(kLabelTypeLineLengthGap, 0);
  s.Drag(at(3, 17), at(16, 17));
  s.labels.CreateLabel(kLabelTypeAngle, 0);
  for (const platform::Point& p : {at(44, 4), at(30, 6), at(38, 14)}) s.Click(p);
  // Middle: an arrow (tip, then tail) and a circle; a cross length by its long axis.
  s.labels.CreateLabel(kLabelTypeArrow, 0);
  s.Drag(at(9, 21), at(4, 28));
  s.labels.CreateLabel(kLabelTypeCircle, 0);
  s.Click(at(16, 24));
  s.labels.CreateLabel(kLabelTypeCrossLength, 0);
  s.Drag(at(22, 19), at(32, 23));
  // Bottom left: a value line drawn leftwards, its graph above its left end.
  s.labels.CreateLabel(kLabelTypeLineValue, 0);
  s.Drag(at(20, 48), at(4, 46));
  // Bottom right: a batch stack of 7 planes 16 mm wide, a one-click angulation (built
  // directly: the factory's 30 is the three-click angle) and an angle without vertex.
  auto* batch = static_cast<LabelBatch*>(s.labels.CreateLabel(kLabelTypeBatch, 0));
  s.Click(at(37, 34.5f));
  batch->SetParameter(0, 2, "16");
  batch->SetParameter(0, 3, "6");
  batch->SetParameter(0, 0, "1");
  EXPECT_EQ(batch->GetBatchSliceCount(), 7);
  s.labels.CreateLabel(kLabelTypeAngulationNoPeak, 0);
  s.Click(at(39, 43));
  auto* angulation = new LabelAngulation(&s.labels);
  angulation->SetHost(s.labelHost.get());
  ASSERT_NE(angulation->OnLButtonDown(s.view, 1, at(27, 41)), 0);
  auto* group = static_cast<LabelGroup*>(s.labels.CreateLabel(kLabelTypeGroup, 0));
  group->AddMember(line->GetId());
  group->AddMember(gap->GetId());
  group->SetGroupMode(1);
  // Ten in the list; the group, built by commands, stays the current label and is drawn as such.
  EXPECT_EQ(s.labels.LabelCount(), 10);
  EXPECT_EQ(s.labels.CurrentLabel(), group);
  for (int i = 0; i < s.labels.LabelCount(); ++i) EXPECT_EQ(s.labels.LabelAt(i)->GetState(), 2);
  s.Compose();
  const QImage image = s.Compose();
  EXPECT_FALSE(group->LastText().empty());
  ASSERT_TRUE(
      image.save(QString::fromStdString(vx::test::ScreenshotDir() + "labels_measure_mpr.png")));
}

}  // namespace
}  // namespace vx::tridex::test

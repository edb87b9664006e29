// The labels on a GL canvas under a real X server: placing, hovering, dragging and the right
// press on the text box driven by QTest, the GL pass drawn through the vertex-buffer primitives
// and read back against the positions computed on the CPU, and a screenshot.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "platform/gl/canvas.h"
#include "platform/gl/setup.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/labels/label_fixture.h"
#include "workstation/labels/label_point.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

void App() {
  static bool prepared = [] {
    platform::PrepareOpenGl();
    vx::test::App();
    return true;
  }();
  (void)prepared;
}

// The canvas of the test: mouse events go to the label manager as a view would hand them over.
class LabelGlCanvas : public platform::GlCanvas {
 public:
  LabelGlCanvas(QWidget* parent, Canvas* canvas, OrthoView* view)
      : platform::GlCanvas(parent), canvas_(canvas), view_(view) {
    SetPaintHandler([this] { Render(); });
    setMouseTracking(true);
  }
  int lastHover = -1;
  QImage frame;

  void Render() {
    canvas_->host.width = Width();
    canvas_->host.height = Height();
    glViewport(0, 0, Width(), Height());
    glClearColor(0.10f, 0.11f, 0.13f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    canvas_->manager.DrawAllGl(view_);
    frame = GrabFramebuffer();
    SwapBuffers();
  }

 protected:
  static std::uint32_t Flags(const QMouseEvent* e) {
    std::uint32_t flags = 0;
    if (e->buttons() & Qt::LeftButton) flags |= 1;
    if (e->buttons() & Qt::RightButton) flags |= 2;
    return flags;
  }
  static platform::Point At(const QMouseEvent* e) {
    return {e->position().toPoint().x(), e->position().toPoint().y()};
  }
  void mousePressEvent(QMouseEvent* e) override {
    MakeCurrent();
    if (e->button() == Qt::LeftButton) canvas_->manager.OnLButtonDown(view_, Flags(e), At(e));
    if (e->button() == Qt::RightButton) canvas_->manager.OnRButtonDown(view_, Flags(e), At(e));
    Render();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    MakeCurrent();
    if (e->button() == Qt::LeftButton) canvas_->manager.OnLButtonUp(view_, Flags(e), At(e));
    if (e->button() == Qt::RightButton) canvas_->manager.OnRButtonUp(view_, Flags(e), At(e));
    Render();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    MakeCurrent();
    if (Flags(e) == 0) lastHover = canvas_->manager.HitTestLabels(view_, 0, At(e));
    canvas_->manager.OnMouseMove(view_, Flags(e), At(e));
    Render();
  }

 private:
  Canvas* canvas_;
  OrthoView* view_;
};

bool IsGreen(QRgb c) { return qGreen(c) > 200 && qRed(c) < 80 && qBlue(c) < 80; }
bool IsYellow(QRgb c) { return qGreen(c) > 200 && qRed(c) > 200 && qBlue(c) < 80; }

// Pixels of the colour within one pixel of (x, y).
int CountAround(const QImage& image, int x, int y, bool (*is)(QRgb)) {
  int n = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (image.valid(x + dx, y + dy)) n += is(image.pixel(x + dx, y + dy)) ? 1 : 0;
  return n;
}
int GreenAround(const QImage& image, int x, int y) { return CountAround(image, x, y, IsGreen); }

void SendMove(QWidget* widget, QPoint p, Qt::MouseButtons buttons) {
  QMouseEvent move(QEvent::MouseMove, QPointF(p), widget->mapToGlobal(QPointF(p)), Qt::NoButton,
                   buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

TEST(LabelGl, PlaceHoverDragAndEditOnACanvas) {
  App();
  Canvas canvas;
  OrthoView* view = canvas.AddView(1, true);
  view->SetModel(0.01f, 0.01f, 0.0f, 0.0f);

  QWidget window;
  window.setWindowTitle("三维标注");
  window.setStyleSheet("background: #1a1c21;");
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* gl = new LabelGlCanvas(&window, &canvas, view);
  layout->addWidget(gl);
  window.resize(640, 480);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(gl->IsValid());
  vx::test::Pump(100);
  gl->MakeCurrent();
  auto primitives = std::make_unique<GlBufferPrimitives>();
  canvas.host.primitives = primitives.get();
  const int w = gl->Width(), h = gl->Height();
  ASSERT_GT(w, 100);
  ASSERT_GT(h, 100);
  canvas.host.width = w;
  canvas.host.height = h;

  // The slice-view value map as the active view left it: a ramp of known values.
  canvas.host.valueMapWidth = w;
  canvas.host.valueMapHeight = h;
  canvas.host.valueMapFilledBy = 0;
  canvas.host.valueMap.resize(std::size_t(w) * h);
  for (int i = 0; i < w * h; ++i) canvas.host.valueMap[std::size_t(i)] = float(i % 977) / 65536.0f;

  const QPoint pointAt(w / 4, h / 4), crossAt(w / 2, h / 2), valueAt(w / 2 + 60, 3 * h / 4);
  canvas.manager.CreateLabel(1, 0);
  QTest::mouseClick(gl, Qt::LeftButton, {}, pointAt);
  canvas.manager.CreateLabel(36, 0);
  QTest::mouseClick(gl, Qt::LeftButton, {}, crossAt);
  auto* value = static_cast<LabelPointValueMeasure*>(canvas.manager.CreateLabel(23, 0));
  QTest::mouseClick(gl, Qt::LeftButton, {}, valueAt);
  ASSERT_EQ(canvas.manager.LabelCount(), 3);
  EXPECT_EQ(view->positionMapRequests, 1);
  gl->MakeCurrent();
  gl->Render();

  // Read back: the point, the cross arms and the value text where the CPU puts them.
  const QImage& frame = gl->frame;
  ASSERT_FALSE(frame.isNull());
  EXPECT_GT(GreenAround(frame, pointAt.x(), pointAt.y()), 0);
  EXPECT_GT(GreenAround(frame, crossAt.x() - 8, crossAt.y()), 0);
  EXPECT_GT(GreenAround(frame, crossAt.x() + 8, crossAt.y()), 0);
  EXPECT_GT(GreenAround(frame, crossAt.x(), crossAt.y() - 8), 0);
  EXPECT_EQ(GreenAround(frame, crossAt.x() + 8, crossAt.y() + 8), 0);
  EXPECT_EQ(GreenAround(frame, crossAt.x() + 14, crossAt.y()), 0);
  const auto stats = MeasureValueDisc(canvas.host.GetSliceValueMap(), valueAt.x(), valueAt.y(), 0);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(value->LastValueText(), FormatValueStatistics(*stats));
  int textPixels = 0;
  for (int y = valueAt.y() - 20; y <= valueAt.y() + 2; ++y)
    for (int x = valueAt.x(); x < std::min(w, valueAt.x() + 200); ++x)
      textPixels += qRed(frame.pixel(x, y)) > 180 && qGreen(frame.pixel(x, y)) > 180 ? 1 : 0;
  EXPECT_GT(textPixels, 30);
  vx::test::GrabToPng(&window, vx::test::ScreenshotDir() + "labels_gl_canvas.png");

  // Hover: 2 pixels off hits, squared distance 5 misses.
  // (QTest::mouseMove moves the X pointer, which the native GL window would take.)
  SendMove(gl, pointAt + QPoint(2, 0), Qt::NoButton);
  EXPECT_EQ(gl->lastHover, 1);
  SendMove(gl, pointAt + QPoint(2, 1), Qt::NoButton);
  EXPECT_EQ(gl->lastHover, 0);

  // Drag the point 40 right and 20 down.
  const QPoint target = pointAt + QPoint(40, 20);
  QTest::mousePress(gl, Qt::LeftButton, {}, pointAt + QPoint(1, 0));
  SendMove(gl, pointAt + QPoint(20, 10), Qt::LeftButton);
  SendMove(gl, target + QPoint(1, 0), Qt::LeftButton);
  QTest::mouseRelease(gl, Qt::LeftButton, {}, target + QPoint(1, 0));
  gl->MakeCurrent();
  gl->Render();
  int n = 0;
  const Point3* moved = canvas.manager.LabelAt(0)->GetPoints(n);
  ASSERT_EQ(n, 1);
  Point3 expected;
  ASSERT_TRUE(view->PickVolumePoint(expected, {target.x(), target.y()}));
  EXPECT_NEAR(moved[0].x, expected.x, 1e-3f);
  EXPECT_NEAR(moved[0].y, expected.y, 1e-3f);
  // The grabbed point is drawn in the point style's hover colour, nothing stays behind.
  EXPECT_GT(CountAround(gl->frame, target.x(), target.y(), IsYellow), 0);
  EXPECT_EQ(CountAround(gl->frame, pointAt.x(), pointAt.y(), IsYellow), 0);
  EXPECT_EQ(GreenAround(gl->frame, pointAt.x(), pointAt.y()), 0);

  // A right press on the first label's text box asks the host for the editor.
  canvas.host.messages.clear();
  QTest::mousePress(gl, Qt::RightButton, {}, QPoint(10, 10));
  EXPECT_EQ(canvas.host.Count(WM_LABEL_EDIT_TEXT), 3);  // every label's box is still at 0,0
  QTest::mouseRelease(gl, Qt::RightButton, {}, QPoint(10, 10));
  vx::test::GrabToPng(&window, vx::test::ScreenshotDir() + "labels_gl_canvas_dragged.png");

  gl->MakeCurrent();
  canvas.host.primitives = nullptr;
  primitives.reset();
}

}  // namespace
}  // namespace vx::tridex::test

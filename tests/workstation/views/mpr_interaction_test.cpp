// The slice views driven by a real window under X (Xvfb) with QTest: paging with the wheel,
// dragging the slice lines (move and turn), dragging the cross-hair's centre, window/level with
// the right button and the slider. A small canvas widget hands its mouse events to the window
// manager as the render host's canvas does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

#include "mpr_fixture.h"
#include "platform/draw/drawdc.h"
#include "workstation/messages.h"

namespace vx::tridex::test {
namespace {

QApplication& App() {
  static QApplication* app = [] {
    static int argc = 1;
    static char name[] = "workstation_mpr_interaction_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The canvas: mouse events in, manager calls out (flags as the host passes them).
class TestCanvas : public QWidget {
 public:
  explicit TestCanvas(WindowManager& manager) : manager_(manager) {
    setFixedSize(400, 400);
    setMouseTracking(true);
  }

 protected:
  std::uint32_t Flags(Qt::KeyboardModifiers modifiers) const {
    return held_ | ((modifiers & Qt::ShiftModifier) ? 4u : 0u);
  }
  static platform::Point At(const QPointF& p) { return {int(p.x()), int(p.y())}; }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      held_ |= 1;
      manager_.OnLButtonDown(Flags(e->modifiers()), At(e->position()));
    } else if (e->button() == Qt::RightButton) {
      held_ |= 2;
      manager_.OnRButtonDown(Flags(e->modifiers()), At(e->position()));
    }
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) {
      held_ &= ~1u;
      manager_.OnLButtonUp(Flags(e->modifiers()), At(e->position()), 0);
    } else if (e->button() == Qt::RightButton) {
      held_ &= ~2u;
      manager_.OnRButtonUp(Flags(e->modifiers()), At(e->position()));
    }
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    manager_.OnMouseMove(Flags(e->modifiers()), At(e->position()));
  }
  void wheelEvent(QWheelEvent* e) override {
    manager_.SetCanvasScreenOrigin({mapToGlobal(QPoint(0, 0)).x(), mapToGlobal(QPoint(0, 0)).y()});
    const QPointF g = e->globalPosition();
    manager_.OnMouseWheel(Flags(e->modifiers()), e->angleDelta().y(), {int(g.x()), int(g.y())});
  }

 private:
  WindowManager& manager_;
  std::uint32_t held_ = 0;
};

class MprInteractionTest : public testing::Test {
 protected:
  void SetUp() override {
    App();
    fixture_ = std::make_unique<MprFixture>(400, 400);
    fixture_->Volume(40, 40, 40, 0.5f, 0.7f, 1.2f);
    views_ = fixture_->Layout2x2();
    canvas_ = std::make_unique<TestCanvas>(fixture_->manager);
    canvas_->show();
    canvas_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(canvas_.get()));
    for (WindowMpr* v : views_) v->DrawCrossHair();  // as a frame would: centre and lines
  }
  MprTestHost& Host() { return fixture_->host; }
  // Moves go to the window as events (QTest's pointer warp can be swallowed by the X server
  // when the pointer already rests there); presses and releases through QTest.
  void Move(platform::Point p) {
    const QPointF local(p.x, p.y);
    QMouseEvent e(QEvent::MouseMove, local, canvas_->mapToGlobal(local), Qt::NoButton, held_,
                  Qt::NoModifier);
    QApplication::sendEvent(canvas_.get(), &e);
  }
  void Press(platform::Point p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mousePress(canvas_.get(), b, Qt::NoModifier, QPoint(p.x, p.y));
    held_ |= b;
  }
  void Release(platform::Point p, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseRelease(canvas_.get(), b, Qt::NoModifier, QPoint(p.x, p.y));
    held_ &= ~Qt::MouseButtons(b);
  }
  void Wheel(platform::Point p, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF local(p.x, p.y);
    QWheelEvent e(local, canvas_->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                  modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas_.get(), &e);
  }

  std::unique_ptr<MprFixture> fixture_;
  std::vector<WindowMpr*> views_;
  std::unique_ptr<TestCanvas> canvas_;
  Qt::MouseButtons held_;
};

TEST_F(MprInteractionTest, WheelPagesTheViewUnderThePointer) {
  const Point3 start = Host().crossPoint;
  Wheel({100, 100}, 120);  // the transverse view
  EXPECT_NEAR(std::fabs(Host().crossPoint.z - start.z), 1.2f, 1e-4f);
  EXPECT_NEAR(Host().crossPoint.x, start.x, 1e-5f);
  Wheel({100, 100}, -120);
  EXPECT_NEAR(Host().crossPoint.z, start.z, 1e-4f);
  Wheel({300, 100}, 120, Qt::ShiftModifier);  // the coronal view, a unit step
  EXPECT_NEAR(std::fabs(Host().crossPoint.y - start.y), 1.0f, 1e-4f);
}

TEST_F(MprInteractionTest, DraggingALinesInnerHalfMovesTheCrossPointAlongTheOtherLine) {
  WindowMpr* t = views_[0];
  const platform::Point c = t->CrossPixel();
  const platform::Point grip{c.x - 20, c.y};  // inner half of line A's left segment
  Move(grip);
  ASSERT_EQ(t->HoverLine(), 0);
  ASSERT_EQ(t->HoverOperation(), 8);
  Host().messages.clear();
  Press(grip);
  Move({grip.x + 4, grip.y + 15});
  Move({grip.x + 7, grip.y + 30});
  Release({grip.x + 7, grip.y + 30});
  t->DrawCrossHair();
  // Line A now passes through the pointer; the centre kept its column (line B is vertical).
  EXPECT_EQ(t->CrossPixel().y, grip.y + 30);
  EXPECT_NEAR(t->CrossPixel().x, c.x, 1);
  EXPECT_EQ(Host().MessagesOf(WM_VIEW_DRAG_STEP).size(), 2u);
  // A move is no turn.
  EXPECT_TRUE(Host().MessagesOf(WM_SLICE_LINE_TURNED).empty());
}

TEST_F(MprInteractionTest, DraggingALinesOuterHalfTurnsTheOtherViews) {
  WindowMpr* t = views_[0];
  const platform::Point c = t->CrossPixel();
  // Outer half of line A's right segment, clear of the slider strip at the right edge.
  const platform::Point grip{c.x + 65, c.y};
  Move(grip);
  ASSERT_EQ(t->HoverLine(), 1);
  float before[3];
  std::memcpy(before, views_[1]->GetViewFrame()->forward, sizeof before);
  Host().messages.clear();
  Press(grip);
  // Round the centre in steps to 30 degrees above the line (counter-clockwise on the screen).
  const double r = 65.0;
  platform::Point last = grip;
  for (int deg = 5; deg <= 30; deg += 5) {
    const double a = deg * M_PI / 180.0;
    last = {c.x + int(std::lround(r * std::cos(a))), c.y - int(std::lround(r * std::sin(a)))};
    Move(last);
  }
  Release(last);
  const std::vector<Message> turned = Host().MessagesOf(WM_SLICE_LINE_TURNED);
  ASSERT_EQ(turned.size(), 1u);
  const float swept = t->SweptAngle(grip, last);
  EXPECT_EQ(turned[0].w, std::lround(swept * 180.0 / M_PI * 1000.0));
  EXPECT_EQ(turned[0].l, std::lround(swept * 1000.0));
  // The coronal plane turned by the swept angle about the transverse normal.
  const float* after = views_[1]->GetViewFrame()->forward;
  const float dot = before[0] * after[0] + before[1] * after[1] + before[2] * after[2];
  EXPECT_NEAR(dot, std::cos(swept), 2e-3f);
  EXPECT_NEAR(std::fabs(std::sin(swept)), std::sin(30.0 * M_PI / 180.0), 0.02);
}

TEST_F(MprInteractionTest, TheCentreFollowsThePointer) {
  WindowMpr* c = views_[1];  // coronal
  const platform::Point centre = c->CrossPixel();
  Move(centre);
  ASSERT_EQ(c->HoverOperation(), 7);
  Press(centre);
  const platform::Point to{centre.x - 37, centre.y + 21};
  Move({centre.x - 10, centre.y + 5});
  Move(to);
  Release(to);
  c->DrawCrossHair();
  EXPECT_NEAR(c->CrossPixel().x, to.x, 1);
  EXPECT_NEAR(c->CrossPixel().y, to.y, 1);
}

TEST_F(MprInteractionTest, RightDragSetsWindowLevelEverywhere) {
  Move({120, 300});
  Press({120, 300}, Qt::RightButton);
  Host().messages.clear();
  for (int i = 1; i <= 4; ++i) Move({120 + 6 * i, 300 - 4 * i});
  Release({144, 284}, Qt::RightButton);
  EXPECT_EQ(Host().MessagesOf(WM_WINDOW_LEVEL_CHANGED).size(), 4u);
  const auto* words = views_[2]->GetRenderParameters()->words;
  EXPECT_NE(words[1], 256);
  for (WindowMpr* v : views_) {
    EXPECT_EQ(v->GetRenderParameters()->words[1], words[1]);
    EXPECT_EQ(v->GetRenderParameters()->words[2], words[2]);
  }
}

TEST_F(MprInteractionTest, TheSliderMovesThePlaneAlongItsAxis) {
  WindowMpr* t = views_[0];
  Move({195, 100});  // the strip at the right edge of the transverse view
  ASSERT_EQ(t->SliderHover(), 1);
  QImage overlay(400, 400, QImage::Format_RGB32);
  {
    platform::DrawDC dc(overlay);
    t->DrawSliderGdi(dc);  // as the frame does: places the handle
  }
  const platform::Point handle = t->SliderHandle();
  Move(handle);
  ASSERT_EQ(t->HoverOperation(), 15);
  const Point3 start = Host().crossPoint;
  Press(handle);
  Move({handle.x, 5});
  Release({handle.x, 5});
  EXPECT_NEAR(Host().crossPoint.x, start.x, 1e-3f);
  EXPECT_NEAR(Host().crossPoint.y, start.y, 1e-3f);
  EXPECT_GT(std::fabs(Host().crossPoint.z - start.z), 15.0f);  // near one end of 48 mm
}

}  // namespace
}  // namespace vx::tridex::test

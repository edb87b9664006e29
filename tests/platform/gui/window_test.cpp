/*
 * Drives a Window with synthetic Qt events and checks what its virtual handlers receive.
 * RecordingWindow turns handler calls into plain vectors and counters, which the tests compare
 * with expected lists. The WindowTest fixture builds and shows a fresh 200x150 one for each of its
 * tests, so no state passes between them. Events sent with sendEvent are handled before it
 * returns, while timers and resizing need the event loop to run through qWaitFor or Pump. The
 * paint tests use no fixture and read pixels from a grabbed image instead.
 */
#include "platform/gui/window.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include "platform/draw/drawdc.h"
#include "tests/support/qt_app.h"

namespace platform {
namespace {

// The defaulted equality lets whole vectors of calls be compared at once, so order, flags and
// position are all checked by one EXPECT_EQ.
struct MouseCall {
  std::string what;
  uint32_t flags;
  Point at;
  bool operator==(const MouseCall&) const = default;
};

// gtest finds this by argument-dependent lookup and uses it to print a failing list readably, such
// as "Move flags 0 at 50,60".
std::ostream& operator<<(std::ostream& os, const MouseCall& c) {
  return os << c.what << " flags " << c.flags << " at " << c.at.x << "," << c.at.y;
}

// The overrides record and do nothing else, without calling the base handler. OnClose is the
// exception, since the default closing is itself under test.
class RecordingWindow : public Window {
 public:
  using Window::Window;

  std::vector<MouseCall> mouse;
  std::vector<int> wheel;
  // Becomes the result of OnMouseWheel; false reports the turn as unhandled.
  bool takeWheel = true;
  int leaves = 0;
  std::vector<int> timers;
  std::vector<std::vector<std::string>> drops;
  std::vector<std::string> keys;
  std::vector<std::string> sizes;
  int closes = 0;
  int destroys = 0;
  bool refuseClose = false;
  int killOnTick = 0;  // the timer OnTimer kills once it fires
  std::vector<uint32_t> setCursorMessages;

  void OnLButtonDown(uint32_t f, Point p) override { mouse.push_back({"LDown", f, p}); }
  void OnLButtonUp(uint32_t f, Point p) override { mouse.push_back({"LUp", f, p}); }
  void OnLButtonDblClk(uint32_t f, Point p) override { mouse.push_back({"LDbl", f, p}); }
  void OnRButtonDown(uint32_t f, Point p) override { mouse.push_back({"RDown", f, p}); }
  void OnRButtonUp(uint32_t f, Point p) override { mouse.push_back({"RUp", f, p}); }
  void OnMButtonDown(uint32_t f, Point p) override { mouse.push_back({"MDown", f, p}); }
  void OnMButtonUp(uint32_t f, Point p) override { mouse.push_back({"MUp", f, p}); }
  void OnMouseMove(uint32_t f, Point p) override { mouse.push_back({"Move", f, p}); }
  bool OnMouseWheel(uint32_t, int delta, Point) override {
    wheel.push_back(delta);
    return takeWheel;
  }
  // The hit code is checked here, so every test that sends mouse input covers it. EXPECT is needed
  // because ASSERT returns without a value and would not compile in a bool function.
  bool OnSetCursor(uint32_t hit, uint32_t msg) override {
    EXPECT_EQ(hit, HTCLIENT);
    setCursorMessages.push_back(msg);
    return false;
  }
  void OnMouseLeave() override { ++leaves; }
  void OnTimer(int id) override {
    // Recorded before the kill below, so the tick that ends a timer still counts.
    timers.push_back(id);
    if (id == killOnTick) KillTimer(id);
  }
  void OnDropFiles(const std::vector<std::string>& paths) override { drops.push_back(paths); }
  void OnKeyDown(uint32_t vk, uint32_t, uint32_t) override {
    keys.push_back("down " + std::to_string(vk));
  }
  void OnKeyUp(uint32_t vk, uint32_t, uint32_t flags) override {
    keys.push_back("up " + std::to_string(vk) + ((flags & KF_UP) ? " KF_UP" : ""));
  }
  void OnChar(uint32_t ch, uint32_t, uint32_t) override {
    keys.push_back("char " + std::to_string(ch));
  }
  void OnSize(uint32_t type, int cx, int cy) override {
    sizes.push_back(std::to_string(type) + ":" + std::to_string(cx) + "x" + std::to_string(cy));
  }
  // The request is counted before the decision, so a refused close shows up too. Refusing means
  // not calling the base, which does the actual closing.
  void OnClose() override {
    ++closes;
    if (!refuseClose) Window::OnClose();
  }
  void OnDestroy() override { ++destroys; }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt requires the application object to exist before any widget is constructed, so this must
    // come first.
    vx::test::App();
    window = std::make_unique<RecordingWindow>();
    window->resize(200, 150);
    window->show();
  }
  std::unique_ptr<RecordingWindow> window;
};

TEST_F(WindowTest, MouseButtonsReachTheHandlersWithFlagsAndClientPoints) {
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(11, 21));
  QTest::mousePress(window.get(), Qt::RightButton, Qt::ShiftModifier, QPoint(30, 40));
  QTest::mouseRelease(window.get(), Qt::RightButton, Qt::ShiftModifier, QPoint(30, 40));
  QTest::mousePress(window.get(), Qt::MiddleButton, Qt::ControlModifier, QPoint(5, 6));
  QTest::mouseRelease(window.get(), Qt::MiddleButton, Qt::ControlModifier, QPoint(5, 6));
  // Expected to give a lone LDbl, with no LDown or LUp of its own.
  QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(7, 8));

  const std::vector<MouseCall> expected = {
      {"LDown", MK_LBUTTON, {10, 20}},
      {"LUp", 0, {11, 21}},  // the released button is no longer held
      {"RDown", MK_RBUTTON | MK_SHIFT, {30, 40}},
      {"RUp", MK_SHIFT, {30, 40}},
      {"MDown", MK_MBUTTON | MK_CONTROL, {5, 6}},
      {"MUp", MK_CONTROL, {5, 6}},
      {"LDbl", MK_LBUTTON, {7, 8}},
  };
  std::vector<MouseCall> got;
  // Moves are left out, so the comparison covers just the button calls and their order.
  for (const MouseCall& c : window->mouse)
    if (c.what != "Move") got.push_back(c);
  EXPECT_EQ(got, expected);
  // Each press asked for the cursor first.
  EXPECT_NE(
      std::find(window->setCursorMessages.begin(), window->setCursorMessages.end(), WM_RBUTTONDOWN),
      window->setCursorMessages.end());
}

TEST_F(WindowTest, MovesArriveWithTheButtonsHeldAndAskForTheCursor) {
  // The local and global points differ by 100, so a handler given the global one would fail the
  // comparison. The event's own button is NoButton, as for any move; the flags have to come from
  // the buttons held.
  QMouseEvent plain(QEvent::MouseMove, QPointF(50, 60), QPointF(150, 160), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &plain);
  QMouseEvent dragging(QEvent::MouseMove, QPointF(51, 61), QPointF(151, 161), Qt::NoButton,
                       Qt::LeftButton | Qt::RightButton, Qt::ShiftModifier);
  QApplication::sendEvent(window.get(), &dragging);
  EXPECT_EQ(window->mouse,
            (std::vector<MouseCall>{{"Move", 0, {50, 60}},
                                    {"Move", MK_LBUTTON | MK_RBUTTON | MK_SHIFT, {51, 61}}}));
  EXPECT_EQ(window->setCursorMessages, (std::vector<uint32_t>{WM_MOUSEMOVE, WM_MOUSEMOVE}));
}

// Qt gives the angle in eighths of a degree, so 120 is one notch of a common wheel (15 degrees).
// The pixel delta stays null, leaving the angle as the only source of the step.
QWheelEvent Wheel(QPoint angle) {
  return QWheelEvent(QPointF(10, 10), QPointF(110, 110), QPoint(), angle, Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
}

TEST_F(WindowTest, WheelStepsAccumulateAndUnhandledTurnsGoToTheParent) {
  // Four turns of 30 add up to 120 and must arrive as one call, not four. Nothing is then left
  // over, so the -120 that follows arrives whole.
  for (int i = 0; i < 4; ++i) {
    QWheelEvent e = Wheel(QPoint(0, 30));
    QApplication::sendEvent(window.get(), &e);
  }
  QWheelEvent back = Wheel(QPoint(0, -120));
  QApplication::sendEvent(window.get(), &back);
  EXPECT_EQ(window->wheel, (std::vector<int>{120, -120}));

  // Owned by its Qt parent, which deletes it, so the test must not.
  RecordingWindow* child = new RecordingWindow(window.get());
  child->setGeometry(0, 0, 50, 50);
  child->show();
  child->takeWheel = false;
  window->wheel.clear();
  QWheelEvent e = Wheel(QPoint(0, 120));
  QApplication::sendEvent(child, &e);
  EXPECT_EQ(child->wheel, std::vector<int>{120});
  EXPECT_FALSE(e.isAccepted()) << "an unhandled turn is left for the parent";
}

TEST_F(WindowTest, LeaveReachesOnMouseLeave) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window.get(), &leave);
  EXPECT_EQ(window->leaves, 1);
}

TEST_F(WindowTest, TimersFireWithTheirIdUntilKilled) {
  ASSERT_TRUE(window->SetTimer(7, 10));
  // Same period as timer 7, which therefore serves as the clock: once 7 has ticked twice, 9 would
  // have had time for a second tick too.
  ASSERT_TRUE(window->SetTimer(9, 10));
  window->killOnTick = 9;  // killed from inside its own tick
  const auto count = [&](int id) {
    return std::count(window->timers.begin(), window->timers.end(), id);
  };
  // Waits for the ticks rather than a fixed time: a loaded machine may give one tick in 120 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return count(7) >= 2; }, 5000));
  EXPECT_EQ(count(9), 1);

  EXPECT_TRUE(window->KillTimer(7));
  EXPECT_FALSE(window->KillTimer(7)) << "already gone";
  window->timers.clear();
  // Six periods of the killed timer, enough for a surviving one to show itself.
  vx::test::Pump(60);
  EXPECT_TRUE(window->timers.empty());
}

TEST_F(WindowTest, SettingARunningTimerAgainRestartsIt) {
  // The old period (an hour) cannot give a tick within the wait, however slow the machine.
  ASSERT_TRUE(window->SetTimer(1, 3600 * 1000));
  ASSERT_TRUE(window->SetTimer(1, 10));  // the new period replaces the old one
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return std::count(window->timers.begin(), window->timers.end(), 1) >= 2; }, 30000));
}

// A drag entering the window, then the drop, as the drag manager delivers them.
void Drop(QWidget* target, const QList<QUrl>& urls, bool* accepted) {
  // The events keep a pointer to this object, so it has to outlive both of them.
  QMimeData mime;
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // Sent even when the enter was refused, so the window must hold back the files by itself; the
  // caller sees true only if both events were accepted.
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  *accepted = enter.isAccepted() && drop.isAccepted();
}

TEST_F(WindowTest, DroppedLocalFilesArriveAsPaths) {
  bool accepted = false;
  Drop(window.get(), {QUrl::fromLocalFile("/tmp/a.dcm")}, &accepted);
  EXPECT_TRUE(window->drops.empty()) << "files are refused until DragAcceptFiles(true)";

  window->DragAcceptFiles(true);
  // The remote URL in the middle is skipped while the local ones keep their order. The path with a
  // space and non-ASCII characters must come through as UTF-8, not percent-encoded.
  Drop(window.get(),
       {QUrl::fromLocalFile("/tmp/序列 1/a.dcm"), QUrl("https://example.org/x.dcm"),
        QUrl::fromLocalFile("/tmp/dir")},
       &accepted);
  EXPECT_TRUE(accepted);
  ASSERT_EQ(window->drops.size(), 1u);
  EXPECT_EQ(window->drops[0], (std::vector<std::string>{"/tmp/序列 1/a.dcm", "/tmp/dir"}));

  Drop(window.get(), {QUrl("https://example.org/only-remote")}, &accepted);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(window->drops.size(), 1u) << "nothing local, nothing delivered";
}

TEST_F(WindowTest, KeysGiveVirtualKeysCharactersAndReleases) {
  // The virtual key is 65 whatever the case, while the character is 97, a lower-case "a", as Shift
  // is not held. F5 yields no character, so only its down and up appear.
  QTest::keyClick(window.get(), Qt::Key_A);
  QTest::keyClick(window.get(), Qt::Key_F5);
  EXPECT_EQ(window->keys, (std::vector<std::string>{"down 65", "char 97", "up 65 KF_UP", "down 116",
                                                    "up 116 KF_UP"}));
}

TEST_F(WindowTest, ResizeReportsTheClientSize) {
  // Drops the sizes reported while the fixture showed the window.
  window->sizes.clear();
  window->resize(320, 240);
  vx::test::Pump(10);
  // Stops here on an empty list, because back() on it would be undefined.
  ASSERT_FALSE(window->sizes.empty());
  EXPECT_EQ(window->sizes.back(), "0:320x240");
}

TEST_F(WindowTest, CloseDestroysByDefaultAndAnOverrideCanRefuse) {
  window->refuseClose = true;
  window->close();
  EXPECT_EQ(window->closes, 1);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->destroys, 0);

  window->refuseClose = false;
  // Left running on purpose, so that destroying the window has a timer to stop.
  ASSERT_TRUE(window->SetTimer(3, 10));
  SendMessage(window.get(), WM_CLOSE);  // the message closes through OnClose too
  EXPECT_EQ(window->closes, 2);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->destroys, 1);
  // Ticks from before this point are discarded. The C++ object is still owned by the fixture after
  // the window is destroyed, so reading its members stays valid.
  window->timers.clear();
  vx::test::Pump(40);
  EXPECT_TRUE(window->timers.empty()) << "a destroyed window's timers stop";
}

TEST_F(WindowTest, CaptureIsHeldUntilReleased) {
  window->SetCapture();
  EXPECT_TRUE(window->HasCapture());
  // A static call that names no window: it releases the capture wherever it is held.
  WindowBase::ReleaseCapture();
  EXPECT_FALSE(window->HasCapture());
}

class PaintingWindow : public Window {
 public:
  void OnPaint(DrawDC& dc) override {
    ++paints;
    // The edges are left, top, right and bottom, so this fills x 10 to 29 and y 10 to 19.
    dc.FillRect(Rect{10, 10, 30, 20}, 0x0000FF);  // COLORREF red
  }
  int paints = 0;
};

TEST(WindowPaint, OnPaintDrawsOverTheBackgroundAndIsShown) {
  vx::test::App();
  PaintingWindow w;
  // All three bytes are equal, so this grey reads the same in COLORREF and in Qt's RGB order.
  w.SetBackgroundColor(0x242424);
  w.resize(40, 30);
  // grab() renders the widget without it being shown. The fixed format makes the pixel values
  // predictable, and the masks below drop the unused top byte.
  const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // A lower bound, since the number of paints one grab causes is not fixed.
  EXPECT_GE(w.paints, 1);
  EXPECT_EQ(shot.pixel(15, 15) & 0xFFFFFF, 0xFF0000u);
  // The last pixel inside the rectangle; the next check takes its diagonal neighbour, the first
  // one outside.
  EXPECT_EQ(shot.pixel(29, 19) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(shot.pixel(30, 20) & 0xFFFFFF, 0x242424u) << "right and bottom are exclusive";
  EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFF, 0x242424u);
}

TEST(WindowPaint, WithoutOnPaintTheBackgroundShows) {
  vx::test::App();
  Window w;
  w.SetBackgroundColor(0x102030);  // COLORREF: r 0x30, g 0x20, b 0x10
  w.resize(20, 20);
  const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // COLORREF keeps red in the low byte and Qt in the high one, so 0x102030 comes back with its
  // outer bytes swapped. Three different bytes make a missed swap visible.
  EXPECT_EQ(shot.pixel(10, 10) & 0xFFFFFF, 0x302010u);
}

}  // namespace
}  // namespace platform

// The workbench's main window on a real X server: its controls and skins, the anchoring when it
// changes size, maximise and restore, the caption strip, the keyboard filter, the sort and fold
// buttons, the thumbnails-per-row slider, closing and the clean-up after it.
#include "workbench/shell/main_dialog.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "platform/gui/display.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/resources.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "resources/init.h"
#include "shared/messages_exchanged.h"
#include "shared/skinned_controls.h"
#include "shared/utility.h"
#include "tests/support/qt_app.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "workbench/messages.h"
#include "workbench/remote/remote_paths.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workbench/shell/about_dialog.h"
#include "workbench/shell/message_dialog.h"
#include "workbench/shell/window_geometry.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using D = CvxSlicoraDlg;
using platform::Rect;

// The user data, home and runtime folders of this test: the clean-up at close and the published
// title must not touch the user's own.
const bool kSandboxed = test::UseSandboxHome("vx_main_dialog_");

// Exposes the workers' busy flags, which the loader and the update check set.
class TestDialog : public CvxSlicoraDlg {
 public:
  using CvxSlicoraDlg::CvxSlicoraDlg;
  using CvxSlicoraDlg::loaderRunning_;
  using CvxSlicoraDlg::stopRequest_;
  using CvxSlicoraDlg::updateCheckRunning_;
};

// Computes right and bottom as left plus width and top plus height, because QRect::right() and
// bottom() name the last pixel inside. A control at x 10 with width 100 gives right 110, not 109.
// For a child widget the result is relative to its parent, so moving the window alone leaves it
// unchanged.
Rect Geometry(const QWidget* w) {
  const QRect g = w->geometry();
  return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

// Builds one mouse event and delivers it synchronously to `w` itself, with no search for a child
// under the point. `button` is the one that changed and `held` the buttons down after the event,
// so a release passes NoButton as held and a move leaves `button` at its default.
void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButtons held,
               Qt::MouseButton button = Qt::NoButton) {
  // The global point comes from where the widget is at this moment. The same local point sent
  // again after the window has moved therefore stands for another place on the screen.
  const QPointF global = w->mapToGlobal(QPointF(local));
  QMouseEvent e(type, QPointF(local), global, button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Runs `act` once the application's active modal window is of type T.
template <class T>
void WhenModal(std::function<void(T&)> act) {
  // Only arms a timer and returns, so it has to be called before the action that opens the modal
  // window: that action blocks in its own event loop, and the timer fires inside it. `act` must
  // dismiss the window, or the blocked call does not return.
  QTimer::singleShot(20, [act] {
    for (int i = 0; i < 200; ++i) {
      // The cast gives null both when no modal window is up and when another kind is, so either
      // way the search goes on for up to 200 tries before the failure is recorded.
      if (auto* w = dynamic_cast<T*>(QApplication::activeModalWidget())) {
        test::Pump(30);
        act(*w);
        return;
      }
      test::Pump(10);
    }
    ADD_FAILURE() << "no modal window of the expected kind appeared";
  });
}

// googletest builds a new fixture for each test, so every test has its own configuration folder.
// Most tests go through Show() and end with DestroyWindow(); those about closing build the dialog
// on the stack and run DoModal() instead.
class MainDialogTest : public testing::Test {
 protected:
  // The application object has to exist before any widget is made. The settings and the remote
  // profile are shared by the whole process, so they are put back to defaults here; otherwise a
  // thumbnails-per-row count left by one test would carry over to the next.
  void SetUp() override {
    test::App();
    InitResources();
    Settings() = WorkbenchSettings();
    RemoteProfile() = RemoteArchiveProfile();
  }

  // Has to run before the dialog is constructed on the same folder. The stream is a temporary, so
  // the text is flushed and the file closed by the end of the statement.
  void WriteConfig(const std::string& text) {
    std::ofstream(GetConfigIniPath(folder_.Path())) << text;
  }

  // A dialog shown modelessly (initialised on show) and waited for.
  std::unique_ptr<TestDialog> Show() {
    auto d = std::make_unique<TestDialog>(folder_.Path());
    d->show();
    // An EXPECT rather than an ASSERT, since googletest's fatal assertions return without a value
    // and cannot be used in a function that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    test::Pump(50);
    return d;
  }

  // For a top-level widget only: its geometry is in screen coordinates and leaves out any frame
  // the window manager adds. The edges are exclusive, as in Geometry().
  static Rect Screen(const QWidget* top) {
    const QRect g = top->geometry();
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  }

  // The window system may apply a move or resize later than the call that asked for it, so this
  // pumps events until the rectangle matches. It gives up silently after 100 rounds; callers that
  // depend on the result check it themselves afterwards.
  static void WaitForGeometry(QWidget* w, const Rect& r) {
    for (int i = 0; i < 100 && Screen(w) != r; ++i) test::Pump(10);
  }

  // File and folder names are appended to Path() directly, so it has to end with a separator.
  test::TempDir folder_{"vx_main_dialog_cfg_"};
};

// ---- start state ------------------------------------------------------------------------------

TEST_F(MainDialogTest, OpensWithItsTitleControlsAndSkins) {
  auto d = Show();
  const std::string title = d->GetWindowText();
  EXPECT_EQ(title, WorkbenchWindowTitle(d->WindowNumber()));
  EXPECT_GE(d->WindowNumber(), 0);
  EXPECT_LT(d->WindowNumber(), 10000);
  EXPECT_EQ(WorkbenchWindowNumber(), d->WindowNumber());
  // Other programs find the window by its title.
  EXPECT_TRUE(d->TitlePublished());
  EXPECT_TRUE(platform::FindWindowByTitle(title).Valid());

  EXPECT_EQ(d->GetItemText(D::kTitle2), D::kDisclaimer);
  EXPECT_EQ(d->GetItemText(D::kTitle1), "DICOM工作台[绿色版]");
  EXPECT_EQ(d->GetItemText(D::kPatientCount), "");

  // isVisible() is true only when the ancestors are shown too, so these checks and the opposite
  // ones below mean something only after Show() has exposed the window.
  for (int id : {D::kReverseValues, D::kUpdateCheck, D::kProgressBar, D::kMorePerRow,
                 D::kFewerPerRow, D::kLocalInstall, D::kShop, D::kAdvancedTest, D::kHelp})
    EXPECT_FALSE(d->Item(id)->isVisible()) << id;
  for (int id :
       {D::kOpenFiles,      D::kOpenFolder,  D::kRemote,     D::kUpload,       D::kAdvanced,
        D::kSettingsButton, D::kExit,        D::kMaximise,   D::kMinimise,     D::kHomePage,
        D::kFold,           D::kSortDefault, D::kSortName,   D::kSortDate,     D::kFilter,
        D::kLogo,           D::kListArea,    D::kViewerArea, D::kPerRowSlider, D::kFilterEdit})
    EXPECT_TRUE(d->Item(id)->isVisible()) << id;

  // Every skinned button of the window exists; the query bar's stay hidden in remote mode 0.
  for (int id : D::kSkinnedButtons) EXPECT_NE(d->Button(id), nullptr) << id;
  for (int id :
       {D::kQueryBarFrame, D::kQueryBarCommand1, D::kQueryBarCommand2, D::kQueryBarCommand3})
    EXPECT_FALSE(d->Item(id)->isVisible()) << id;
  EXPECT_NE(d->Slider(), nullptr);
  EXPECT_NE(d->ProgressBar(), nullptr);

  // Skins and tips of the table (remote mode 0).
  const struct {
    int id, normal;
    const char* tip;
  } skins[] = {
      {D::kOpenFiles, 192, "加载本地DICOM文件"},
      {D::kOpenFolder, 213, "加载本地文件夹"},
      {D::kRemote, 217, "加载远程DICOM文件"},
      {D::kAdvanced, 221, "高级图像处理"},
      {D::kUpload, 406, "上传文件"},
      {D::kSettingsButton, 229, "进行系统环境的设置"},
      {D::kExit, 197, "退出系统"},
      {D::kMaximise, 200, "最大化窗口"},
      {D::kMinimise, 203, "最小化窗口"},
      {D::kHomePage, 350, "访问[Voxamo]主页"},
      {D::kFilter, 209, "查询"},
      {D::kFold, 233, "折叠检查面板"},
      {D::kSortDefault, 245, "以导入顺序进行排序"},
      {D::kSortName, 251, "以名字顺序进行排序"},
      {D::kSortDate, 239, "以检查日期顺序进行排序"},
  };
  for (const auto& s : skins) {
    SCOPED_TRACE(s.id);
    CButtonST* b = d->Button(s.id);
    ASSERT_NE(b, nullptr);
    // Checked on its own so that the comparison on the next line cannot succeed merely because
    // both sides lack a bitmap.
    EXPECT_TRUE(platform::HasBitmap(s.normal));
    EXPECT_EQ(b->StateBitmap(CButtonST::kNormal), platform::LoadBitmap(s.normal));
    EXPECT_EQ(b->TipText(), s.tip);
  }

  // The slider works in tenths of a thumbnail: its ends 20 and 110 correspond to 2 and 11 per row,
  // as the slider test below shows, so 40 means four per row.
  EXPECT_EQ(d->GetPos(D::kPerRowSlider), 40);
  EXPECT_EQ(d->Slider()->minimum(), 20);
  EXPECT_EQ(d->Slider()->maximum(), 110);
  EXPECT_EQ(d->SortKind(), D::kSortByImport);
  for (int kind = 1; kind <= 3; ++kind) EXPECT_EQ(d->SortAscending(kind), 1);
  EXPECT_NE(d->Collection(), nullptr);
  EXPECT_FALSE(d->IsMaximised());

  EXPECT_TRUE(test::GrabToPng(d.get(), test::ScreenshotDir() + "main_window.png"));
  d->DestroyWindow();
}

TEST_F(MainDialogTest, RemoteModeHidesTheLocalUploadAndShowsItsTitles) {
  WriteConfig("[Voxamo]\nDialogTitle1=影像中心\nDialogTitle2=远程影像归档\n");
  // Together with the configuration above, this profile is all that differs from the start-state
  // test. Both files must be on disk before Show() constructs the dialog.
  std::ofstream(folder_.Path() + kRemoteProfileIniName) << "[vxNorvale]\nversion=20210201\n";
  auto d = Show();
  EXPECT_FALSE(d->Item(D::kRemote)->isVisible());
  EXPECT_FALSE(d->Item(D::kUpload)->isVisible());
  EXPECT_FALSE(d->Item(D::kLogo)->isVisible());
  EXPECT_EQ(d->GetItemText(D::kTitle1), "影像中心");
  EXPECT_EQ(d->GetItemText(D::kTitle2), "远程影像归档");
  // The button is hidden in this mode but still exists and still gets the mode's own tip, so code
  // may go on using Button() for it.
  EXPECT_EQ(d->Button(D::kRemote)->TipText(), "加载远程PACS的文件");
  EXPECT_EQ(d->Button(D::kAdvanced)->TipText(), "三维视图");
  EXPECT_EQ(d->Button(D::kAdvanced)->StateBitmap(CButtonST::kNormal), platform::LoadBitmap(374));
  d->DestroyWindow();
}

// ---- layout -----------------------------------------------------------------------------------

constexpr int kRightTop[] = {D::kPerRowSlider, D::kExit,       D::kMaximise,     D::kMinimise,
                             D::kHomePage,     D::kOpenFolder, D::kOpenFiles,    D::kRemote,
                             D::kUpload,       D::kAdvanced,   D::kReverseValues};
// These keep their distance to the right and bottom edges, so they shift by both differences. Some
// are hidden at the start, yet their geometry has to follow all the same, or they would appear in
// the wrong place once shown.
constexpr int kRightBottom[] = {D::kSettingsButton, D::kUpdateCheck, D::kProgressBar,
                                D::kLocalInstall};
// The top left corner stays and the right and bottom edges move, so these two areas take up all
// the extra room.
constexpr int kStretched[] = {D::kListArea, D::kViewerArea};
// Anchored to the top left corner: neither position nor size depends on the size of the window.
constexpr int kFixed[] = {D::kFold,       D::kSortDefault,  D::kSortName, D::kSortDate, D::kFilter,
                          D::kFilterEdit, D::kPatientCount, D::kLogo,     D::kTitle1,   D::kTitle2};

// Takes the reference that ExpectLaidOut() compares with, so it has to be called before the window
// changes size. An id added to one of the four groups is picked up by both functions.
std::map<int, Rect> ControlRects(const D& d) {
  std::map<int, Rect> rects;
  for (int id : kRightTop) rects[id] = Geometry(d.Item(id));
  for (int id : kRightBottom) rects[id] = Geometry(d.Item(id));
  for (int id : kStretched) rects[id] = Geometry(d.Item(id));
  for (int id : kFixed) rects[id] = Geometry(d.Item(id));
  return rects;
}

// `dx` and `dy` are the whole change in size since `before` was taken, not since the last layout.
// With 100 and 50, a right-top control at {500, 10, 600, 40} is expected at {600, 10, 700, 40},
// and a stretched one at {10, 60, 400, 500} becomes {10, 60, 500, 550}.
void ExpectLaidOut(const D& d, const std::map<int, Rect>& before, int dx, int dy) {
  for (int id : kRightTop) {
    Rect r = before.at(id);
    r.Offset(dx, 0);
    EXPECT_EQ(Geometry(d.Item(id)), r) << "right-top " << id;
  }
  for (int id : kRightBottom) {
    Rect r = before.at(id);
    r.Offset(dx, dy);
    EXPECT_EQ(Geometry(d.Item(id)), r) << "right-bottom " << id;
  }
  for (int id : kStretched) {
    Rect r = before.at(id);
    r.right += dx;
    r.bottom += dy;
    EXPECT_EQ(Geometry(d.Item(id)), r) << "stretched " << id;
  }
  for (int id : kFixed) EXPECT_EQ(Geometry(d.Item(id)), before.at(id)) << "fixed " << id;
}

TEST_F(MainDialogTest, AnchoredControlsFollowAResize) {
  auto d = Show();
  const std::map<int, Rect> before = ControlRects(*d);
  const Rect window = Screen(d.get());
  // Moves all four edges at once: 40 + 60 makes the window 100 wider and 30 + 20 makes it 50
  // taller. Since the origin moves too, the check also shows that the controls depend on the size
  // and not on the position.
  const Rect bigger{window.left - 40, window.top - 30, window.right + 60, window.bottom + 20};
  d->MoveWindow(bigger);
  WaitForGeometry(d.get(), bigger);
  ASSERT_EQ(Screen(d.get()), bigger);
  // Takes the window's rectangle in screen coordinates. The expected offsets are counted once, so
  // laying out again for a size already applied must not shift anything a second time.
  d->LayoutControls(bigger);
  ExpectLaidOut(*d, before, 100, 50);
  // Back to the first size: everything where it was.
  d->MoveWindow(window);
  WaitForGeometry(d.get(), window);
  d->LayoutControls(window);
  ExpectLaidOut(*d, before, 0, 0);
  d->DestroyWindow();
}

TEST_F(MainDialogTest, MaximiseFillsTheClickedDisplayAndRestoreGoesBackExactly) {
  auto d = Show();
  const std::map<int, Rect> before = ControlRects(*d);
  const Rect window = Screen(d.get());
  CButtonST* button = d->Button(D::kMaximise);
  // Worked out before the click, because maximising moves the button. QTest::mouseClick without a
  // position presses the centre, which is the point the dialog should have recorded.
  const QPoint clickAt = button->mapToGlobal(button->rect().center());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(d->LastClickPoint(), (platform::Point{clickAt.x(), clickAt.y()}));
  const Rect display = platform::Display::AvailableGeometry(d->LastClickPoint());
  WaitForGeometry(d.get(), display);
  test::Pump(50);
  EXPECT_TRUE(d->IsMaximised());
  EXPECT_EQ(d->RestoreRect(), window);
  EXPECT_EQ(Screen(d.get()), display);
  // The offsets are the differences in size only. A 1200 by 800 window on a display with 1920 by
  // 1040 available would give 720 and 240.
  ExpectLaidOut(*d, before, display.Width() - window.Width(), display.Height() - window.Height());
  // The item's text mirrors the state, "N" while maximised and "M" otherwise, so text, tip and
  // bitmap have to change together in both directions.
  EXPECT_EQ(d->GetItemText(D::kMaximise), "N");
  EXPECT_EQ(button->TipText(), "恢复窗口");
  EXPECT_EQ(button->StateBitmap(CButtonST::kNormal), platform::LoadBitmap(206));
  EXPECT_TRUE(test::GrabToPng(d.get(), test::ScreenshotDir() + "main_window_maximised.png"));

  QTest::mouseClick(button, Qt::LeftButton);
  WaitForGeometry(d.get(), window);
  test::Pump(50);
  EXPECT_FALSE(d->IsMaximised());
  EXPECT_EQ(Screen(d.get()), window);
  ExpectLaidOut(*d, before, 0, 0);
  EXPECT_EQ(d->GetItemText(D::kMaximise), "M");
  EXPECT_EQ(button->TipText(), "最大化窗口");
  EXPECT_EQ(button->StateBitmap(CButtonST::kNormal), platform::LoadBitmap(200));
  d->DestroyWindow();
}

TEST_F(MainDialogTest, ADoubleClickInTheStripMaximisesButNotOnTheList) {
  auto d = Show();
  // An item's geometry is relative to the dialog, so its centre can serve as a dialog coordinate.
  // The events go to the dialog directly, which means it has to tell the list from the strip by
  // position.
  const QPoint list = d->Item(D::kListArea)->geometry().center();
  SendMouse(d.get(), QEvent::MouseButtonDblClick, list, Qt::LeftButton, Qt::LeftButton);
  SendMouse(d.get(), QEvent::MouseButtonRelease, list, Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(d->IsMaximised());
  const QPoint strip(d->width() / 3, 2);
  // Guards the premise of the test: the chosen point must lie above the viewer area to count as
  // part of the strip.
  ASSERT_LT(strip.y(), d->Item(D::kViewerArea)->y());
  SendMouse(d.get(), QEvent::MouseButtonDblClick, strip, Qt::LeftButton, Qt::LeftButton);
  SendMouse(d.get(), QEvent::MouseButtonRelease, strip, Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(d->IsMaximised());
  SendMouse(d.get(), QEvent::MouseButtonDblClick, strip, Qt::LeftButton, Qt::LeftButton);
  SendMouse(d.get(), QEvent::MouseButtonRelease, strip, Qt::NoButton, Qt::LeftButton);
  EXPECT_FALSE(d->IsMaximised());
  d->DestroyWindow();
}

TEST_F(MainDialogTest, DraggingTheStripOfAMaximisedWindowRestoresItUnderThePointer) {
  auto d = Show();
  const Rect window = Screen(d.get());
  // Sent as a command, without a mouse click on the button, so the expected display is looked up
  // from the point the dialog itself reports.
  d->SendCommand(D::kMaximise, platform::BN_CLICKED);
  const Rect maximised = platform::Display::AvailableGeometry(d->LastClickPoint());
  WaitForGeometry(d.get(), maximised);
  ASSERT_TRUE(d->IsMaximised());

  const QPoint press(maximised.Width() * 3 / 4, 3);
  SendMouse(d.get(), QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
  // Five pixels are not a drag yet.
  SendMouse(d.get(), QEvent::MouseMove, press + QPoint(5, 5), Qt::LeftButton);
  EXPECT_TRUE(d->IsMaximised());
  // Six pixels along one axis are enough, although (5, 5) was not. The distance is measured per
  // axis and from the press: from the previous move it would be only (1, -5), which is still
  // within five.
  const QPoint moved = press + QPoint(6, 0);
  // Has to be taken before the move is sent. The restore shifts the window, after which the same
  // local point would map to a different place on the screen.
  const QPoint pointer = d->mapToGlobal(moved);
  SendMouse(d.get(), QEvent::MouseMove, moved, Qt::LeftButton);
  EXPECT_FALSE(d->IsMaximised());
  const int left =
      RestoredLeftUnderPointer(pointer.x(), maximised.left, maximised.right, window.Width());
  // The size from before maximising comes back and the top edge stays where the maximised window
  // had it; only the left edge is chosen from the pointer's position.
  const Rect restored{left, maximised.top, left + window.Width(), maximised.top + window.Height()};
  WaitForGeometry(d.get(), restored);
  EXPECT_EQ(Screen(d.get()), restored);
  EXPECT_EQ(d->GetItemText(D::kMaximise), "M");
  EXPECT_EQ(d->Button(D::kMaximise)->TipText(), "最大化窗口");
  EXPECT_EQ(d->Button(D::kMaximise)->StateBitmap(CButtonST::kNormal), platform::LoadBitmap(200));

  // Without a window manager to take it, the window follows the pointer itself.
  if (!QGuiApplication::platformName().contains(QStringLiteral("offscreen"))) {
    // Here the global point is chosen first and the local one derived from it, the reverse of
    // SendMouse(), because the window has just moved. Shifting the pointer by (-30, 40) has to
    // shift the window by exactly as much.
    const QPoint global = pointer + QPoint(-30, 40);
    QMouseEvent e(QEvent::MouseMove, QPointF(d->mapFromGlobal(global)), QPointF(global),
                  Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d.get(), &e);
    WaitForGeometry(d.get(), {restored.left - 30, restored.top + 40, restored.right - 30,
                              restored.bottom + 40});
    EXPECT_EQ(d->pos(), QPoint(restored.left - 30, restored.top + 40));
  }
  SendMouse(d.get(), QEvent::MouseButtonRelease, d->mapFromGlobal(QCursor::pos()), Qt::NoButton,
            Qt::LeftButton);
  d->DestroyWindow();
}

TEST_F(MainDialogTest, APressOnTheListDoesNotDragTheWindow) {
  auto d = Show();
  const Rect window = Screen(d.get());
  const QPoint list = d->Item(D::kListArea)->geometry().center();
  SendMouse(d.get(), QEvent::MouseButtonPress, list, Qt::LeftButton, Qt::LeftButton);
  // Forty pixels are well beyond the drag threshold, so a window that stays put shows that the
  // place of the press decides, not the distance.
  SendMouse(d.get(), QEvent::MouseMove, list + QPoint(40, 40), Qt::LeftButton);
  SendMouse(d.get(), QEvent::MouseButtonRelease, list + QPoint(40, 40), Qt::NoButton,
            Qt::LeftButton);
  test::Pump(30);
  EXPECT_EQ(Screen(d.get()), window);
  d->DestroyWindow();
}

// ---- keyboard ---------------------------------------------------------------------------------

// Counts the key presses that reach a widget.
class KeyProbe : public QObject {
 public:
  std::map<int, int> pressed;
  bool eventFilter(QObject*, QEvent* e) override {
    // The cast is valid because the type has just been checked. Returning false below lets the key
    // go on to the widget, so counting does not alter what the test observes. Looking up a key
    // that was never pressed yields 0.
    if (e->type() == QEvent::KeyPress) ++pressed[static_cast<QKeyEvent*>(e)->key()];
    return false;
  }
};

TEST_F(MainDialogTest, EnterAndEscapeNeverCloseItAndFunctionKeysNeverReachTheControls) {
  auto d = Show();
  auto* edit = d->ItemAs<QLineEdit>(D::kFilterEdit);
  KeyProbe probe;
  edit->installEventFilter(&probe);
  d->activateWindow();
  edit->setFocus();
  test::Pump(20);
  for (QWidget* target :
       {static_cast<QWidget*>(edit), d->Item(D::kAdvanced), static_cast<QWidget*>(d.get())}) {
    QTest::keyClick(target, Qt::Key_Escape);
    QTest::keyClick(target, Qt::Key_Return);
    QTest::keyClick(target, Qt::Key_Enter);
    test::Pump(10);
    EXPECT_TRUE(d->isVisible());
  }
  // Qt numbers F1 to F12 consecutively, which is what lets a plain integer loop cover them.
  for (int key = Qt::Key_F1; key <= Qt::Key_F12; ++key) QTest::keyClick(edit, Qt::Key(key));
  // Ordinary letters must still arrive. They also prove that the probe is counting, without which
  // the zero counts below would pass for the wrong reason.
  QTest::keyClicks(edit, "ct");
  EXPECT_EQ(edit->text(), "ct");
  for (int key = Qt::Key_F1; key <= Qt::Key_F12; ++key) EXPECT_EQ(probe.pressed[key], 0) << key;
  EXPECT_EQ(probe.pressed[Qt::Key_Return], 0);
  EXPECT_EQ(probe.pressed[Qt::Key_C], 1);
  edit->removeEventFilter(&probe);
  d->DestroyWindow();
}

// ---- commands ---------------------------------------------------------------------------------

TEST_F(MainDialogTest, SortButtonsToggleTheirFlagAndSkin) {
  auto d = Show();
  // The rows are one sequence, each starting from the state the row before it left. Name, for
  // instance, is entered with flag 1, flipped to 0, left for date, found again at 0 and flipped
  // back to 1. After a click the bitmap follows the flag: 245 and 251 go with 0, and 248, 254 and
  // 242 with 1.
  const struct {
    int button;
    int kind;
    int expectedFlag;
    int expectedNormal;
  } clicks[] = {
      {D::kSortDefault, 3, 0, 245},                             // the current kind: its flag flips
      {D::kSortDefault, 3, 1, 248}, {D::kSortName, 1, 1, 254},  // another kind: its flag stays
      {D::kSortName, 1, 0, 251},    {D::kSortDate, 2, 1, 242},
      {D::kSortName, 1, 0, 251},  // back to name: its flag was left at 0
      {D::kSortName, 1, 1, 254},
  };
  for (const auto& c : clicks) {
    QTest::mouseClick(d->Button(c.button), Qt::LeftButton);
    EXPECT_EQ(d->SortKind(), c.kind);
    EXPECT_EQ(d->SortAscending(c.kind), c.expectedFlag);
    EXPECT_EQ(d->Button(c.button)->StateBitmap(CButtonST::kNormal),
              platform::LoadBitmap(c.expectedNormal))
        << c.button;
  }
  // Date was clicked once, coming from another kind, so its flag is still the initial 1; the later
  // clicks on name must not have touched it.
  EXPECT_EQ(d->SortAscending(2), 1);
  d->DestroyWindow();
}

TEST_F(MainDialogTest, TheFoldButtonSwapsItsLook) {
  auto d = Show();
  CButtonST* fold = d->Button(D::kFold);
  QTest::mouseClick(fold, Qt::LeftButton);
  EXPECT_EQ(d->FoldFlag(), 1);
  // The tip names what the next click will do, not the present state: with the flag at 1 it offers
  // to expand, and at 0 to fold.
  EXPECT_EQ(fold->TipText(), "展开检查面板");
  EXPECT_EQ(fold->StateBitmap(CButtonST::kNormal), platform::LoadBitmap(236));
  QTest::mouseClick(fold, Qt::LeftButton);
  EXPECT_EQ(d->FoldFlag(), 0);
  EXPECT_EQ(fold->TipText(), "折叠检查面板");
  EXPECT_EQ(fold->StateBitmap(CButtonST::kNormal), platform::LoadBitmap(233));
  d->DestroyWindow();
}

TEST_F(MainDialogTest, ThumbnailsPerRowFromTheSliderTheKeyboardAndTheHiddenButtons) {
  auto d = Show();
  CSliderCtrlST* slider = d->Slider();
  // A click at the far right: the skinned slider's own report limits the value to 10.
  slider->SetPosFromPoint({slider->width() + 50, slider->height() / 2});
  EXPECT_EQ(slider->value(), 110);
  EXPECT_EQ(Settings().ListOneLineCount, 10);
  // The keyboard at 110 goes through the trackbar's notification, which does not limit it.
  slider->setFocus();
  // The value is already at its maximum of 110 and cannot grow, but the key press still causes a
  // notification, and 110 / 10 gives 11.
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_EQ(Settings().ListOneLineCount, 11);
  slider->SetPosFromPoint({-50, slider->height() / 2});
  EXPECT_EQ(Settings().ListOneLineCount, 2);
  // Reads the slider's position again, so sending it without any movement leaves the count alone.
  platform::SendMessage(d.get(), WM_SLIDER_MOVED);
  EXPECT_EQ(Settings().ListOneLineCount, 2);

  d->SendCommand(D::kFewerPerRow, platform::BN_CLICKED);
  EXPECT_EQ(Settings().ListOneLineCount, 2);
  // Starting from 2, eight commands reach 10 and the last two must have no effect. They are sent
  // as commands because the two buttons are hidden.
  for (int i = 0; i < 10; ++i) d->SendCommand(D::kMorePerRow, platform::BN_CLICKED);
  EXPECT_EQ(Settings().ListOneLineCount, 10);
  d->DestroyWindow();
}

// The buttons without an action, and the value reversal and the test window while no series is
// selected, open nothing; the two windows' buttons stay hidden.
TEST_F(MainDialogTest, CommandsWithoutActionOrSeriesOpenNothing) {
  auto d = Show();
  const Rect window = Screen(d.get());
  for (int id : {D::kReverseValues, D::kAdvancedTest, D::kShop, D::kHelp, D::kLocalInstall}) {
    d->SendCommand(id, platform::BN_CLICKED);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << id;
  }
  for (int id : {D::kReverseValues, D::kAdvancedTest}) {
    ASSERT_NE(d->Item(id), nullptr) << id;
    EXPECT_FALSE(d->Item(id)->isVisible()) << id;
  }
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(Screen(d.get()), window);
  d->DestroyWindow();
}

TEST_F(MainDialogTest, TheAboutBoxOpensFromTheLogoAndTheStripMenu) {
  auto d = Show();
  int shown = 0;
  // Armed before the click below, which does not return until the about box has been closed by its
  // OK button.
  WhenModal<CAboutDlg>([&](CAboutDlg& about) {
    ++shown;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("VoxamoDICOM工作台"));
    EXPECT_TRUE(test::GrabToPng(&about, test::ScreenshotDir() + "about_dialog.png"));
    about.ItemAs<QAbstractButton>(platform::IDOK)->click();
  });
  QTest::mouseClick(d->Item(D::kLogo), Qt::LeftButton);
  EXPECT_EQ(shown, 1);

  // A right press in the strip opens the window menu with the about entry.
  QTimer::singleShot(50, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf8(CAboutDlg::kEntryText));
    // Armed before Return is pressed, because choosing the entry opens the about box, which may
    // block until this callback closes it.
    WhenModal<CAboutDlg>([&](CAboutDlg& about) {
      ++shown;
      about.ItemAs<QAbstractButton>(platform::IDOK)->click();
    });
    // A popup menu may open with no entry selected; Return triggers the active one, so it is set
    // first.
    menu->setActiveAction(menu->actions()[0]);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  SendMouse(d.get(), QEvent::MouseButtonPress, QPoint(d->width() / 3, 2), Qt::RightButton,
            Qt::RightButton);
  test::Pump(100);
  EXPECT_EQ(shown, 2);
  d->DestroyWindow();
}

TEST_F(MainDialogTest, TheProgressBarShowsWhileItsCounterIsAboveZero) {
  auto d = Show();
  QWidget* bar = d->Item(D::kProgressBar);
  // The counter has to stay at 0 here. If it fell to -1, the two begins would bring it only to 1,
  // and the first end would hide the bar while one user is still counted.
  d->EndProgressBar();  // unmatched: nothing
  EXPECT_FALSE(bar->isVisible());
  d->BeginProgressBar();
  d->BeginProgressBar();
  EXPECT_TRUE(bar->isVisible());
  d->EndProgressBar();
  EXPECT_TRUE(bar->isVisible());
  d->EndProgressBar();
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(d->ProgressBarCounter(), 0);
  d->DestroyWindow();
}

// ---- closing ----------------------------------------------------------------------------------

TEST_F(MainDialogTest, ExitAsksAndOnlyOkCloses) {
  TestDialog d(folder_.Path());
  bool stillOpenAfterCancel = false;
  // The steps run from a timer because DoModal() below blocks. Each WhenModal() is armed before
  // its click, since the click returns only after the question has been answered; that is why
  // visibility can be read right after the first one.
  QTimer::singleShot(50, [&] {
    WhenModal<CMessageDialog>([&](CMessageDialog& ask) {
      EXPECT_EQ(ask.FirstLine(), D::kExitQuestion);
      ask.ItemAs<QAbstractButton>(platform::IDCANCEL)->click();
    });
    QTest::mouseClick(d.Button(D::kExit), Qt::LeftButton);
    test::Pump(30);
    stillOpenAfterCancel = d.isVisible();
    WhenModal<CMessageDialog>(
        [](CMessageDialog& ask) { ask.ItemAs<QAbstractButton>(platform::IDOK)->click(); });
    QTest::mouseClick(d.Button(D::kExit), Qt::LeftButton);
  });
  // The window's own result is IDCANCEL even though the question was answered with OK: the answer
  // only decides whether to close.
  EXPECT_EQ(d.DoModal(), platform::IDCANCEL);
  EXPECT_TRUE(stillOpenAfterCancel);
  // Closing saved the settings into the configuration file.
  EXPECT_TRUE(platform::Profile(GetConfigIniPath(folder_.Path())).HasKey("Voxamo", "TempSavePath"));
}

// Settings that cannot be kept at the close (the settings file's name is taken by a folder) are
// said, with the file; the window still closes.
TEST_F(MainDialogTest, TheCloseSaysSettingsThatCouldNotBeKept) {
  const std::string folder = folder_.Path() + "blocked/";
  // A folder under the settings file's name cannot be opened for writing as a file, and the folder
  // inside it keeps it from being removed as an empty one.
  std::filesystem::create_directories(GetConfigIniPath(folder) + "/inside");
  // A single user's install, whose file the settings are written to.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  std::vector<std::string> told;
  // Answers message boxes in place of the user, so the close does not wait for a click, and keeps
  // each text for the checks below.
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    told.emplace_back(text);
    return platform::IDOK;
  });
  TestDialog d(folder);
  QTimer::singleShot(50, [&] { platform::SendMessage(&d, platform::WM_CLOSE); });
  d.DoModal();
  // The responder is set for the whole process and refers to the local `told`, so it has to be
  // removed before this test returns.
  platform::SetMessageBoxResponder({});
  EXPECT_FALSE(d.isVisible());
  ASSERT_EQ(told.size(), 1u);
  // Only the beginning is compared, up to the colon, because the test leaves the reason after it
  // open. Both lengths are in bytes, so the Chinese text does not upset the cut.
  const std::string said = "无法保存 " + GetConfigIniPath(folder) + "：";
  EXPECT_EQ(told[0].substr(0, said.size()), said) << told[0];
}

TEST_F(MainDialogTest, AWorkerKeepsTheWindowOpenUntilItEnds) {
  TestDialog d(folder_.Path());
  bool openWhileLoading = false;
  bool openWhileChecking = false;
  // Starting at -1, a value the checks below do not accept, makes the test fail if the timer's
  // steps never ran; 0 would hide that for the second one.
  int stop = -1;
  int stopAfterCheck = -1;
  QTimer::singleShot(50, [&] {
    // Setting the flag stands in for a running worker, with no thread involved. A close during a
    // load is refused but leaves 2 in stopRequest_; only the third close, with both flags clear,
    // ends DoModal().
    d.loaderRunning_ = true;
    platform::SendMessage(&d, platform::WM_CLOSE);
    test::Pump(20);
    openWhileLoading = d.isVisible();
    stop = d.stopRequest_;
    d.loaderRunning_ = false;
    d.updateCheckRunning_ = true;
    platform::SendMessage(&d, platform::WM_CLOSE);
    test::Pump(20);
    openWhileChecking = d.isVisible();
    // Nothing closes the window for the user after the check: no stop request stays behind to
    // stop a later load.
    stopAfterCheck = d.stopRequest_;
    d.updateCheckRunning_ = false;
    platform::SendMessage(&d, platform::WM_CLOSE);
  });
  d.DoModal();
  EXPECT_TRUE(openWhileLoading);
  EXPECT_TRUE(openWhileChecking);
  EXPECT_EQ(stop, 2);
  EXPECT_EQ(stopAfterCheck, 0);
}

TEST_F(MainDialogTest, TheWorkingFoldersAreEmptiedWhenTheWindowGoes) {
  // Only folders inside the user data folder are the suite's to empty.
  const std::string temp = platform::UserDataFolder() + "temp/";
  const std::string download = platform::UserDataFolder() + "download/";
  // With DataKeepDays at 1, the download folder for DownloadDateText(0) has to survive and the one
  // for DownloadDateText(1) has to go. The temporary folder is removed whole, including the
  // subfolder made below.
  WriteConfig("[Voxamo]\nTempSavePath=" + temp + "\nDownloadPath=" + download +
              "\nDataKeepDays=1\nAutoDelTempFile=1\n");
  fs::create_directories(temp + "sub");
  fs::create_directories(download + DownloadDateText(0));
  fs::create_directories(download + DownloadDateText(1));
  TestDialog d(folder_.Path());
  QTimer::singleShot(50, [&] { platform::SendMessage(&d, platform::WM_CLOSE); });
  d.DoModal();
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(fs::exists(download + DownloadDateText(0)));
  EXPECT_FALSE(fs::exists(download + DownloadDateText(1)));
  // The clean-up belongs to the end of the window, not to the destructor: the object is still
  // alive here, but its collection is gone and its title withdrawn. Code that runs after DoModal()
  // must not count on Collection().
  EXPECT_EQ(d.Collection(), nullptr);
  EXPECT_FALSE(d.TitlePublished());
}

}  // namespace
}  // namespace vx

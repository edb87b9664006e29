/*
 * Drives message boxes that block their caller, and checks their buttons, look and answers. RunBox
 * queues an action before it opens the box; the action then runs inside the box's own event loop
 * and ends it by clicking or pressing a key, which lets MessageBox return the answer. Two tests go
 * another way: one installs a responder that answers in place of a box, and one calls from a
 * worker thread while the GUI thread runs an event loop. The labels are compared as Chinese text,
 * so the tests depend on that wording.
 */
#include "platform/gui/msgbox.h"

#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform;

using vx::test::App;

// The box's buttons from left to right.
std::vector<QPushButton*> Buttons(QMessageBox* box) {
  std::vector<QPushButton*> out;
  // Hidden buttons are left out, so the result holds what the user can see.
  for (QPushButton* b : box->findChildren<QPushButton*>())
    if (b->isVisible()) out.push_back(b);
  // Positions are mapped to the box because a button's own x counts from its direct parent, which
  // may be a container inside the box. The order of findChildren says nothing about the layout.
  std::sort(out.begin(), out.end(), [box](QPushButton* a, QPushButton* b) {
    return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
  });
  return out;
}

std::vector<std::string> Texts(const std::vector<QPushButton*>& buttons) {
  std::vector<std::string> out;
  for (QPushButton* b : buttons) out.push_back(b->text().toStdString());
  return out;
}

// Needs an exact match of the label and gives null when no visible button has it, so callers test
// the result before they click.
QPushButton* ButtonWithText(QMessageBox* box, const char* text) {
  for (QPushButton* b : Buttons(box))
    if (b->text() == QString::fromUtf8(text)) return b;
  return nullptr;
}

void PressEscape(QWidget* w) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers at once and takes no ownership, so the event may live on the stack.
  QApplication::sendEvent(w, &press);
}

// Shows a real box and lets `act` operate on it once it is up. A guard ends a box that was left
// open, so a failing check cannot hang the test.
int RunBox(uint32_t flags, const std::function<void(QMessageBox*)>& act,
           std::string_view text = "text", std::string_view caption = "caption") {
  App();
  // MessageBox blocks, so the action has to be queued before the call. Capturing by reference
  // holds because RunBox is still waiting in that call when the timer fires.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    EXPECT_NE(box, nullptr) << "no modal message box is up";
    if (box) act(box);
  });
  // The guard is local: when the box is answered in time, RunBox returns and destroys it before it
  // can fire.
  QTimer guard;
  guard.setSingleShot(true);
  guard.callOnTimeout([] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      ADD_FAILURE() << "the box was left open";
      box->done(0);
    }
  });
  guard.start(5000);
  return MessageBox(nullptr, text, caption, flags);
}

TEST(MessageBox, ResponderGetsTheArgumentsAndAnswers) {
  std::string gotText, gotCaption;
  uint32_t gotFlags = 0;
  // The views are copied into strings, so the checks after the call don't depend on how long the
  // arguments live.
  SetMessageBoxResponder([&](std::string_view text, std::string_view caption, uint32_t flags) {
    gotText = text;
    gotCaption = caption;
    gotFlags = flags;
    return IDRETRY;
  });
  EXPECT_EQ(
      MessageBox(nullptr, "文件 <a.dcm> 无法打开", "vxSlicora", MB_RETRYCANCEL | MB_ICONWARNING),
      IDRETRY);
  EXPECT_EQ(gotText, "文件 <a.dcm> 无法打开");
  EXPECT_EQ(gotCaption, "vxSlicora");
  EXPECT_EQ(gotFlags, MB_RETRYCANCEL | MB_ICONWARNING);
  // The responder refers to this test's locals and would answer for the boxes of later tests, so
  // it is removed before they go out of scope.
  SetMessageBoxResponder({});
}

TEST(MessageBox, ButtonsInOrderWithDefaultAndAnswer) {
  struct Case {
    uint32_t flags;
    std::vector<std::string> texts;
    size_t defaultIndex;
    const char* click;
    int expected;
  } cases[] = {
      {MB_OK, {"确定"}, 0, "确定", IDOK},
      {MB_OKCANCEL, {"确定", "取消"}, 0, "取消", IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON2, {"确定", "取消"}, 1, "确定", IDOK},
      {MB_ABORTRETRYIGNORE, {"中止", "重试", "忽略"}, 0, "中止", IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {"中止", "重试", "忽略"}, 2, "忽略", IDIGNORE},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, {"是", "否", "取消"}, 1, "是", IDYES},
      {MB_YESNO, {"是", "否"}, 0, "否", IDNO},
      {MB_YESNO | MB_DEFBUTTON3, {"是", "否"}, 0, "否", IDNO},  // no third button: the first
      {MB_RETRYCANCEL, {"重试", "取消"}, 0, "重试", IDRETRY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    const int result = RunBox(c.flags, [&](QMessageBox* box) {
      const auto buttons = Buttons(box);
      EXPECT_EQ(Texts(buttons), c.texts);
      // A box with too few buttons has already failed the text check; the test on the index keeps
      // it from reading past the end.
      if (c.defaultIndex < buttons.size()) {
        EXPECT_TRUE(buttons[c.defaultIndex]->isDefault());
      }
      // Without the button nothing is clicked, and the guard in RunBox reports the open box and
      // ends it.
      if (QPushButton* b = ButtonWithText(box, c.click)) b->click();
    });
    EXPECT_EQ(result, c.expected);
  }
}

TEST(MessageBox, EscapeAnswersLikeCancel) {
  struct Case {
    uint32_t flags;
    // A lone OK button is the exception: Escape answers IDOK there, as no Cancel exists to report.
    int expected;
  } cases[] = {{MB_OK, IDOK},
               {MB_OKCANCEL, IDCANCEL},
               {MB_YESNOCANCEL, IDCANCEL},
               {MB_RETRYCANCEL, IDCANCEL}};
  for (const Case& c : cases) {
    EXPECT_EQ(RunBox(c.flags, [](QMessageBox* box) { PressEscape(box); }), c.expected)
        << "flags " << c.flags;
  }
}

TEST(MessageBox, BoxesWithoutCancelIgnoreEscapeAndClose) {
  for (uint32_t flags : {MB_YESNO, MB_ABORTRETRYIGNORE}) {
    const int result = RunBox(flags, [](QMessageBox* box) {
      PressEscape(box);
      // Both ways of dismissing the box are tried before the check, and it must survive them
      // together.
      box->close();
      EXPECT_TRUE(box->isVisible()) << "the box went away without an answer";
      // One action serves both kinds of box: the first label exists only in abort/retry/ignore and
      // the second only in yes/no, so exactly one click takes effect.
      if (QPushButton* b = ButtonWithText(box, "重试")) b->click();
      if (QPushButton* b = ButtonWithText(box, "否")) b->click();
    });
    EXPECT_EQ(result, flags == MB_YESNO ? IDNO : IDRETRY);
  }
}

TEST(MessageBox, ShowsPlainTextCaptionIconAndDarkColours) {
  const int result = RunBox(
      MB_YESNOCANCEL | MB_ICONQUESTION | MB_TOPMOST,
      [](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), QString::fromUtf8("vxTridex"));
        EXPECT_EQ(box->text(), QString::fromUtf8("保存对 <b>序列 1</b> 的修改吗？\n第二行 & 更多"));
        // The text holds tags and an ampersand; as plain text they are shown literally instead of
        // being read as markup.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);

        const QImage shot = box->grab().toImage();
        EXPECT_EQ(QColor(shot.pixel(2, 2)), QColor(0x24, 0x24, 0x24));
        const QPushButton* yes = ButtonWithText(box, "是");
        // A failed ASSERT leaves only this lambda, not the test; the guard then ends the box.
        ASSERT_NE(yes, nullptr);
        // Three pixels in from the left edge at half height hits the button's face, beside its
        // label. The image is in device pixels, so the point is scaled: at a ratio of 2, (10, 20)
        // becomes (20, 40).
        const QPoint inside =
            yes->mapTo(box, QPoint(3, yes->height() / 2)) * shot.devicePixelRatio();
        EXPECT_EQ(QColor(shot.pixel(inside)), QColor(0x46, 0x46, 0x46));

        shot.save(QString::fromStdString(vx::test::ScreenshotDir() + "msgbox_yesnocancel.png"));
        if (QPushButton* b = ButtonWithText(box, "取消")) b->click();
      },
      "保存对 <b>序列 1</b> 的修改吗？\n第二行 & 更多", "vxTridex");
  EXPECT_EQ(result, IDCANCEL);
}

TEST(MessageBox, WorkerThreadGetsTheAnswerFromTheGuiThread) {
  App();
  // Atomic because the worker writes it while this thread may be running.
  std::atomic<int> result{0};
  std::atomic<bool> sawBoxOnGuiThread{false};
  QEventLoop loop;
  QTimer poll;
  // The box opens at a time this thread can't predict, so a repeating timer looks for it. It keeps
  // firing inside the box's nested event loop, where the click has to happen.
  poll.callOnTimeout([&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      sawBoxOnGuiThread = box->thread() == QThread::currentThread();
      if (QPushButton* b = ButtonWithText(box, "是")) b->click();
    }
  });
  poll.start(10);
  std::thread worker([&] {
    result = MessageBox(nullptr, "继续？", "worker", MB_YESNO);
    // Queued, so that quit runs in the thread that owns the loop and not in the worker.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Ends the wait after five seconds if the worker's quit doesn't come.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  worker.join();
  EXPECT_EQ(result, IDYES);
  EXPECT_TRUE(sawBoxOnGuiThread);
}

}  // namespace

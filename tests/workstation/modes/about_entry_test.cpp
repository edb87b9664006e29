// The About box of the workstation's main dialogs, reached as a user reaches it: a right click on
// the dialog's title text opens a menu with "关于 Voxamo(&A)...", choosing it opens the About box
// with the product's lines and 关闭, and 关闭 closes it. A right click on a panel button opens no
// menu. Under X with Mesa, for the basic-3D dialog, the coronary CTA dialog and the lung dialog.
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTimer>

#include "tests/workstation/modes/mode_dialog_fixture.h"
#include "workstation/modes/coronary_dialog.h"
#include "workstation/modes/frame_template.h"
#include "workstation/modes/lung_dialog.h"
#include "workstation/modes/tridex_about.h"
#include "workstation/shell/basic3d_dialog.h"

namespace vx::tridex::test {
namespace {

using D = ModeFrameDialog;

// What the user saw of the menu and of the About box.
struct Seen {
  std::vector<std::string> menuEntries;
  bool aboutShown = false;
  std::string aboutTitle;
  std::vector<std::string> aboutTexts;
  std::vector<std::string> aboutButtons;
  bool aboutClosed = false;
};

// Watches for the popup menu and the About box while the click's handler runs (both are modal):
// writes down the menu's entries and clicks `choose`, then reads the box and clicks 关闭.
class Watcher {
 public:
  Watcher(Seen& seen, QString choose) : seen_(seen), choose_(std::move(choose)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(20);
  }

 private:
  void Poll() {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      if (!menuDone_) {
        menuDone_ = true;
        QAction* target = nullptr;
        for (QAction* a : menu->actions()) {
          seen_.menuEntries.push_back(a->text().toStdString());
          if (a->text() == choose_) target = a;
        }
        if (target != nullptr)
          QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(target).center());
        else
          menu->close();
      }
      return;
    }
    auto* box = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || seen_.aboutShown) return;
    seen_.aboutShown = true;
    seen_.aboutTitle = box->windowTitle().toStdString();
    for (QLabel* l : box->findChildren<QLabel*>())
      seen_.aboutTexts.push_back(l->text().toStdString());
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
      seen_.aboutButtons.push_back(b->text().toStdString());
    EXPECT_TRUE(vx::test::GrabToPng(box, vx::test::ScreenshotDir() + "tridex_about.png"));
    if (auto* close = qobject_cast<QAbstractButton*>(box->Item(platform::IDOK))) {
      QTest::mouseClick(close, Qt::LeftButton);
      seen_.aboutClosed = !box->isVisible();
    }
  }

  Seen& seen_;
  QString choose_;
  QTimer timer_;
  bool menuDone_ = false;
};

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts)
    if (t == text) return true;
  return false;
}

// Right click on `target` (a control of the dialog) while a watcher answers what opens.
Seen RightClickOn(QWidget* target) {
  Seen seen;
  Watcher watcher(seen, QString::fromUtf8("关于 Voxamo(&A)..."));
  QTest::mouseClick(target, Qt::RightButton, {}, target->rect().center());
  vx::test::Pump(50);
  return seen;
}

// A right click on `text` (a text of the dialog) offers the About box, one on `button` does not.
void CheckAboutEntry(QWidget* dialog, QWidget* text, QWidget* button) {
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(text->isVisible());
  const Seen seen = RightClickOn(text);
  ASSERT_EQ(seen.menuEntries, std::vector<std::string>{"关于 Voxamo(&A)..."});
  ASSERT_TRUE(seen.aboutShown);
  EXPECT_FALSE(seen.aboutTitle.empty());
  EXPECT_TRUE(Has(seen.aboutTexts, "Voxamo 三维工作站  vxTridex"));
  EXPECT_TRUE(Has(seen.aboutTexts, "版本 1.0  ©2024 Voxamo"));
  EXPECT_TRUE(Has(seen.aboutButtons, "关闭"));
  EXPECT_TRUE(seen.aboutClosed);
  EXPECT_TRUE(dialog->isVisible());

  // A right click on a panel button is the button's, not the menu's.
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(RightClickOn(button).menuEntries.empty());
}

template <class Dialog>
void CheckAboutEntry(Dialog* dialog) {
  CheckAboutEntry(dialog, dialog->Item(kCornerTitle), dialog->Item(D::kMove));
}

class BasicAboutTest : public ModeDialogSuite<CvxTridexDlg> {
 protected:
  static void SetUpTestSuite() {
    ProductMode = 0;
    MakeDialog();
  }
};

TEST_F(BasicAboutTest, TitleTextMenuOpensTheAboutBox) { CheckAboutEntry(dialog_); }

class CoronaryAboutTest : public ModeDialogSuite<Cvx3DCoronaryDlg> {
 protected:
  static void SetUpTestSuite() {
    ProductMode = 3;
    MakeDialog();
  }
};

TEST_F(CoronaryAboutTest, TitleTextMenuOpensTheAboutBox) { CheckAboutEntry(dialog_); }

// The lung dialog keeps its own frame: its texts offer the box the same way.
class LungAboutTest : public ModeDialogSuite<Cvx3DLungDlg> {
 protected:
  static void SetUpTestSuite() {
    ProductMode = 1;
    MakeDialog();
  }
  static void TearDownTestSuite() {
    ModeDialogSuite<Cvx3DLungDlg>::TearDownTestSuite();
    ProductMode = 0;
  }
};

TEST_F(LungAboutTest, ItsTextsOpenTheAboutBox) {
  QLabel* text = nullptr;
  for (QLabel* l : dialog_->findChildren<QLabel*>())
    if (l->text() == QString::fromUtf8("目标索引号：")) text = l;
  CheckAboutEntry(dialog_, text, dialog_->Item(Cvx3DLungDlg::kMove));
}

}  // namespace
}  // namespace vx::tridex::test

// A dark dialog from a control table on a real X server, saved as a screenshot to look at.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QImage>
#include <QTabBar>
#include <QTreeWidget>

#include "platform/gui/dialog.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"

namespace platform {
namespace {

enum : int { kLabel = 100, kFilter = 101, kThumbs = 102, kSort = 103, kRows = 104, kLoad = 105 };

using K = ControlKind;
using S = CtlStyle;

// Each row gives id, kind, text, then x, y, width, height in dialog units, and the style. The
// combo box's 60 covers its drop-down list too, so it may overlap the rows below on paper without
// doing so on screen.
constexpr ControlSpec kControls[] = {
    {kLabel, K::Static, "序列列表", 10, 10, 80, 10, 0},
    {kFilter, K::Edit, nullptr, 10, 22, 200, 14, S::TabStop | S::AutoHScroll},
    {kThumbs, K::CheckBox, "显示缩略图", 10, 44, 90, 12, S::TabStop | S::AutoCheck},
    {kSort, K::ComboBox, nullptr, 120, 43, 90, 60, S::TabStop | S::DropDownList},
    {kRows, K::Slider, nullptr, 10, 64, 200, 14, S::TabStop},
    {kLoad, K::Progress, nullptr, 10, 86, 200, 8, 0},
    {IDOK, K::DefPushButton, "确定", 104, 104, 50, 16, S::TabStop},
    {IDCANCEL, K::PushButton, "取消", 160, 104, 50, 16, S::TabStop},
};

// The widest rows end at 10 + 200 = 210 of 220 units and the buttons at 104 + 16 = 120 of 128, so
// a control that is moved or widened needs these sizes checked as well.
constexpr DialogSpec kSpec{
    "影像工作台",   220, 128,
    "MS Shell Dlg", 9,   DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
    kControls};

class WorkbenchDialog : public Dialog {
 public:
  WorkbenchDialog() : Dialog(kSpec) {}
  // The controls are filled here and not in the constructor, because they exist only once the
  // dialog has been created.
  bool OnInitDialog() override {
    SetItemText(kFilter, "张三 CT 2023-05-12");
    CheckButton(kThumbs, BST_CHECKED);
    AddString(kSort, "按检查日期");
    AddString(kSort, "按患者姓名");
    SetCurSel(kSort, 0);
    // The range goes in before the position, so that 60 is set against 20 to 110 and not against
    // whatever range the slider had before.
    SetRange(kRows, 20, 110);
    SetPos(kRows, 60);
    SetPos(kLoad, 45);
    return true;
  }
};

// Pixels of the rectangle that differ from the background: drawn text or frames.
int InkIn(const QImage& image, const QRect& r, QRgb background) {
  // QRect::right() and bottom() are the last pixels inside the rectangle, hence the <= in both
  // loops. The mask drops the alpha byte: pixel() returns 0xFF242424 for an opaque background,
  // which would never equal 0x242424. The rectangle must lie within the image.
  int ink = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) ++ink;
  return ink;
}

TEST(DemoDialog, ADarkDialogWithChineseCaptionsOnScreen) {
  vx::test::App();
  WorkbenchDialog dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.show();
  const std::string path = vx::test::ScreenshotDir() + "demo_dialog.png";
  ASSERT_TRUE(vx::test::GrabToPng(&dialog, path)) << path;

  // The checks read the saved file back, so they cover the PNG as well as the painting. Equal
  // sizes mean one image pixel per widget pixel, which lets the geometries below serve as image
  // coordinates.
  const QImage shot(QString::fromStdString(path));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), dialog.size());
  const QRgb background = 0x242424;
  EXPECT_EQ(shot.pixel(2, 2) & 0xFFFFFF, background) << "the dark dialog background";
  const QRect label = dialog.Item(kLabel)->geometry();
  EXPECT_GT(InkIn(shot, label, background), 20) << "the static's caption is drawn";
  // The caption is much shorter than its 80 units, so a pixel by the lower right corner must still
  // be plain background.
  EXPECT_EQ(shot.pixel(label.right() - 1, label.bottom()) & 0xFFFFFF, background)
      << "and nothing else";
  // Three pixels are cut off on each side to get past the frame. The probe sits at the far right
  // end, beyond the short text, where only the field's own colour can be.
  const QRect edit = dialog.Item(kFilter)->geometry().adjusted(3, 3, -3, -3);
  EXPECT_EQ(shot.pixel(edit.right() - 2, edit.center().y()) & 0xFFFFFF, 0x1C1C1Cu)
      << "the edit's dark field";
}

// Every kind of control once, unchecked and checked, enabled and disabled, to look at.
constexpr ControlSpec kGalleryControls[] = {
    {-1, K::GroupBox, "检查", 6, 4, 150, 66, 0},
    {200, K::CheckBox, "未选中", 12, 16, 60, 12, S::AutoCheck | S::TabStop},
    {201, K::CheckBox, "已选中", 80, 16, 60, 12, S::AutoCheck},
    {202, K::RadioButton, "单选一", 12, 32, 60, 12, S::AutoCheck | S::Group},
    {203, K::RadioButton, "单选二", 80, 32, 60, 12, S::AutoCheck},
    {204, K::CheckBox, "禁用", 12, 48, 60, 12, S::Disabled},
    {205, K::PushButton, "禁用按钮", 80, 48, 60, 14, S::Disabled},
    {206, K::ListBox, nullptr, 164, 8, 80, 62, S::VScroll},
    {207, K::ListView, nullptr, 6, 76, 150, 50, 0},
    {208, K::TreeView, nullptr, 164, 76, 80, 50, 0},
    {209, K::Tab, nullptr, 6, 132, 150, 14, 0},
    {210, K::Edit, nullptr, 6, 150, 100, 30, S::Multiline | S::VScroll},
    {211, K::Spin, nullptr, 112, 150, 30, 14, 0},
    {212, K::ScrollBar, nullptr, 164, 132, 80, 10, 0},
    {213, K::Static, "右对齐文字", 164, 150, 80, 10, S::Right},
    {214, K::Picture, nullptr, 164, 164, 80, 16, S::Border},
    {215, K::Edit, nullptr, 112, 166, 44, 14, S::ReadOnly},
};

// The controls of this dialog are addressed by the bare numbers in the table above, so renumbering
// a row means changing OnInitDialog too.
constexpr DialogSpec kGallerySpec{
    "控件", 250, 186, "MS Shell Dlg", 9, DlgStyle::Popup | DlgStyle::Caption, kGalleryControls};

class GalleryDialog : public Dialog {
 public:
  GalleryDialog() : Dialog(kGallerySpec) {}
  bool OnInitDialog() override {
    CheckButton(201, BST_CHECKED);
    // 202 opens the radio group and 203 belongs to it, so checking 203 shows one radio button of
    // each state in the picture.
    CheckButton(203, BST_CHECKED);
    for (const char* s : {"CT 胸部", "MR 头颅", "DX 手部"}) AddString(206, s);
    SetCurSel(206, 1);
    // A ListView control is a QTreeWidget underneath. ItemAs gives null for any other type, and
    // the result is used here without a test.
    auto* list = ItemAs<QTreeWidget>(207);
    list->setHeaderLabels({QStringLiteral("姓名"), QStringLiteral("日期")});
    // An item built with the tree as its parent adds itself to the tree and is owned by it, so
    // nothing here deletes it.
    new QTreeWidgetItem(list, {QStringLiteral("张三"), QStringLiteral("2023-05-12")});
    new QTreeWidgetItem(list, {QStringLiteral("李四"), QStringLiteral("2023-06-01")});
    auto* tree = ItemAs<QTreeWidget>(208);
    auto* root = new QTreeWidgetItem(tree, {QStringLiteral("患者")});
    new QTreeWidgetItem(root, {QStringLiteral("序列 1")});
    // Expanding comes after the item is in the tree, since the state is kept by the tree. Without
    // it the child row would be missing from the picture.
    root->setExpanded(true);
    auto* tabs = ItemAs<QTabBar>(209);
    tabs->addTab(QStringLiteral("常规"));
    tabs->addTab(QStringLiteral("高级"));
    SetItemText(210, "第一行\r\n第二行");
    SetItemText(215, "只读");
    return true;
  }
};

// Only the creation and the saving are checked; the colours themselves are left to whoever looks
// at the picture.
TEST(DemoDialog, EveryKindOfControlInTheDarkColours) {
  vx::test::App();
  GalleryDialog dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.show();
  EXPECT_TRUE(vx::test::GrabToPng(&dialog, vx::test::ScreenshotDir() + "demo_controls.png"));
}

}  // namespace
}  // namespace platform

/*
 * Checks how a dialog built from a constant control table behaves: unit conversion, item texts and
 * numbers, notifications, modal runs, timers, owner drawing, replaced controls and embedding.
 * TestDialog writes the callbacks it receives into public vectors and counters; the tests send Qt
 * events or call the dialog directly and then compare those records. The DialogTest fixture hands
 * out a dialog that is created but not yet shown, so tests that need input show it first. Modal
 * tests build their own and queue a zero timer before DoModal, which blocks until the dialog ends.
 * The Qt application must exist before the first widget.
 */
#include "platform/gui/dialog.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "platform/draw/drawdc.h"
#include "tests/support/qt_app.h"

namespace platform {
namespace {

enum : int {
  kTitle = 1000,
  kName = 1001,
  kShowThumbs = 1002,
  kModality = 1003,
  kRows = 1004,
  kProgress = 1005,
  kPicture = 1006,
  kList = 1007,
  kScroll = 1008,
  kRadioA1 = 1010,
  kRadioA2 = 1011,
  kRadioB1 = 1012,
  kRadioB2 = 1013,
  kOwnerDrawn = 1020,
  kHiddenButton = 1021,
  kCustom = 1022,
  kSeries = 1023,
  // No row of the table has this id; it is there to try the lookups with an unknown control.
  kMissing = 4242,
};

using K = ControlKind;
using S = CtlStyle;

// The order of the radio rows matters: a Group mark starts a new group that runs to the next mark,
// so A1 and A2 form one group and B1 and B2 another.
constexpr ControlSpec kControls[] = {
    {kTitle, K::Static, "&Series", 4, 4, 60, 8, 0},
    {kName, K::Edit, nullptr, 4, 14, 80, 12, S::TabStop | S::AutoHScroll},
    {kShowThumbs, K::CheckBox, "显示缩略图", 4, 30, 80, 10, S::TabStop | S::AutoCheck},
    {kModality, K::ComboBox, nullptr, 90, 14, 60, 80, S::TabStop | S::DropDownList | S::Sort},
    {kRows, K::Slider, nullptr, 90, 30, 60, 12, S::TabStop},
    {kProgress, K::Progress, nullptr, 4, 44, 80, 8, 0},
    {kPicture, K::Picture, nullptr, 90, 44, 60, 30, S::Border},
    {kList, K::ListBox, nullptr, 4, 56, 80, 30, S::TabStop | S::VScroll},
    {kScroll, K::ScrollBar, nullptr, 154, 4, 10, 80, S::Vertical},
    {kRadioA1, K::RadioButton, "A1", 4, 90, 30, 10, S::Group | S::AutoCheck},
    {kRadioA2, K::RadioButton, "A2", 40, 90, 30, 10, S::AutoCheck},
    {kRadioB1, K::RadioButton, "B1", 4, 102, 30, 10, S::Group | S::AutoCheck},
    {kRadioB2, K::RadioButton, "B2", 40, 102, 30, 10, S::AutoCheck},
    {kOwnerDrawn, K::PushButton, "Skin", 90, 90, 40, 14, S::OwnerDraw},
    {kHiddenButton, K::PushButton, "Hidden", 90, 106, 40, 14, S::Hidden | S::Disabled},
    {kCustom, K::Custom, nullptr, 134, 90, 30, 30, 0},
    {kSeries, K::ListView, nullptr, 4, 120, 80, 20, 0},
    {IDOK, K::DefPushButton, "确定", 40, 144, 40, 14, S::TabStop},
    {IDCANCEL, K::PushButton, "取消", 90, 144, 40, 14, S::TabStop},
};

constexpr DialogSpec kSpec{
    "影像",   170, 162, "MS Shell Dlg", 9, DlgStyle::Popup | DlgStyle::Caption | DlgStyle::SysMenu,
    kControls};

// Records what the dialog reports. The vectors keep the order of arrival, and tests clear them
// between steps so that a later check sees only what the latest step caused.
class TestDialog : public Dialog {
 public:
  explicit TestDialog(const DialogSpec& spec = kSpec, QWidget* parent = nullptr)
      : Dialog(spec, parent) {}

  std::vector<std::pair<int, int>> commands;
  std::vector<std::tuple<char, int, int, int>> scrolls;  // 'H'/'V', code, pos, id
  std::vector<std::pair<int, int>> notifies;
  // The control's id with the itemState it was asked to draw.
  std::vector<std::pair<int, uint32_t>> draws;
  int inits = 0;
  // Taken inside OnInitDialog, because by the time a test can ask, the window may already be on
  // screen.
  bool visibleAtInit = false;
  int endInInit = 0;  // EndDialog code given in OnInitDialog when not 0
  int destroys = 0;

  bool OnInitDialog() override {
    ++inits;
    visibleAtInit = isVisible();
    if (endInInit) EndDialog(endInInit);
    return true;
  }
  // The command is recorded and then passed to the base class, so that its own handling still
  // takes place. A command with a binding does not arrive here.
  void OnCommand(int id, int code) override {
    commands.push_back({id, code});
    Dialog::OnCommand(id, code);
  }
  void OnHScroll(int code, int pos, int id) override { scrolls.push_back({'H', code, pos, id}); }
  void OnVScroll(int code, int pos, int id) override { scrolls.push_back({'V', code, pos, id}); }
  void OnNotify(int id, int code) override { notifies.push_back({id, code}); }
  // Colours are 0xBBGGRR, so 0xFF0000 is blue here but reads as 0x0000FF in a QImage pixel. The
  // corner is filled second, or the green would cover it.
  void OnDrawItem(int id, DrawItemStruct& dis) override {
    draws.push_back({id, dis.itemState});
    dis.dc.FillRect(dis.rcItem, 0x00FF00);        // green
    dis.dc.FillRect(Rect{0, 0, 4, 4}, 0xFF0000);  // a blue corner
  }
  void OnDestroy() override { ++destroys; }

  // Tells whether the command arrived at least once; it says nothing of how often or in what
  // order.
  bool Saw(int id, int code) const {
    return std::find(commands.begin(), commands.end(), std::make_pair(id, code)) != commands.end();
  }
};

class DialogTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp makes googletest skip the test body, so the tests can use the dialog
  // without checking it again.
  void SetUp() override {
    vx::test::App();
    dialog = std::make_unique<TestDialog>();
    ASSERT_TRUE(dialog->Create());
  }
  std::unique_ptr<TestDialog> dialog;
};

// Horizontal units are quarters of the base width and vertical ones eighths of the base height.
// With {6, 13}, 3 units give 3 * 6 / 4 = 4.5, so 5, across and 3 * 13 / 8 = 4.875, so 5, down; 657
// gives 985.5, so 986, and 1067.625, so 1068.
TEST(DialogUnits, ConvertWithTheBaseUnitsAndRoundLikeMulDiv) {
  const Size base{6, 13};
  struct Case {
    int du;
    int x;
    int y;
  };
  const Case cases[] = {
      {0, 0, 0},        {4, 6, 7},    {8, 12, 13}, {1, 2, 2},  // 1.5 and 1.625 round up
      {3, 5, 5},        {-3, -5, -5},                          // halves round away from zero
      {657, 986, 1068},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DialogUnitsToPixelsX(c.du, base), c.x) << c.du;
    EXPECT_EQ(DialogUnitsToPixelsY(c.du, base), c.y) << c.du;
  }
}

TEST(DialogUnits, TheDialogFontGivesPlausibleBaseUnitsAndTheDialogSize) {
  vx::test::App();
  // Create is not called: the font, the base units and the size are expected from the constructor
  // on.
  TestDialog d;
  const Size base = d.BaseUnits();
  // A 12-pixel font: Latin letters about 6 pixels wide, lines of 12 to 20 pixels.
  EXPECT_GE(base.cx, 5);
  EXPECT_LE(base.cx, 8);
  EXPECT_GE(base.cy, 12);
  EXPECT_LE(base.cy, 20);
  EXPECT_EQ(base, DialogBaseUnits(d.font()));
  EXPECT_EQ(d.width(), DialogUnitsToPixelsX(kSpec.w, base));
  EXPECT_EQ(d.height(), DialogUnitsToPixelsY(kSpec.h, base));
  // The four numbers are edges, not a width and height, and each is converted by itself. With a
  // base of 6 by 13, {4, 8, 12, 16} would become {6, 13, 18, 26}.
  const Rect r = d.MapDialogRect({4, 8, 12, 16});
  EXPECT_EQ(r, (Rect{DialogUnitsToPixelsX(4, base), DialogUnitsToPixelsY(8, base),
                     DialogUnitsToPixelsX(12, base), DialogUnitsToPixelsY(16, base)}));
}

TEST(DialogControls, ExistOnceTheDialogIsCreated) {
  vx::test::App();
  TestDialog d;
  EXPECT_EQ(d.Item(kName), nullptr) << "a dialog's controls come with its window";
  ASSERT_TRUE(d.Create());
  EXPECT_NE(d.Item(kName), nullptr);
}

TEST_F(DialogTest, EveryControlExistsWithItsIdAtTheConvertedGeometry) {
  const Size base = dialog->BaseUnits();
  // Running over the table itself means a new row is checked without further work. The controls
  // are direct children of the dialog, so x() and y() compare with the converted units without any
  // offset.
  for (const ControlSpec& c : kControls) {
    QWidget* w = dialog->Item(c.id);
    ASSERT_NE(w, nullptr) << c.id;
    EXPECT_EQ(ControlId(w), c.id);
    EXPECT_EQ(w->parentWidget(), dialog.get());
    EXPECT_EQ(w->x(), DialogUnitsToPixelsX(c.x, base)) << c.id;
    EXPECT_EQ(w->y(), DialogUnitsToPixelsY(c.y, base)) << c.id;
    EXPECT_EQ(w->width(), DialogUnitsToPixelsX(c.w, base)) << c.id;
    if (c.kind != K::ComboBox)  // its height includes the drop-down list
      EXPECT_EQ(w->height(), DialogUnitsToPixelsY(c.h, base)) << c.id;
    else
      EXPECT_LE(w->height(), DialogUnitsToPixelsY(c.h, base));
    EXPECT_EQ(dialog->ItemKind(c.id), c.kind);
    EXPECT_EQ(dialog->ItemStyle(c.id), c.style);
  }
  EXPECT_EQ(dialog->Item(kMissing), nullptr);
  EXPECT_EQ(dialog->ItemAs<QLineEdit>(kMissing), nullptr);
  EXPECT_NE(dialog->ItemAs<QLineEdit>(kName), nullptr);
  EXPECT_EQ(dialog->ItemAs<QSlider>(kName), nullptr) << "the wrong type is null, too";
  EXPECT_NE(dialog->ItemAs<QSlider>(kRows), nullptr);
  EXPECT_NE(dialog->ItemAs<QProgressBar>(kProgress), nullptr);
  EXPECT_NE(dialog->ItemAs<Window>(kCustom), nullptr);
  EXPECT_NE(dialog->ItemAs<QTreeWidget>(kSeries), nullptr);
  EXPECT_EQ(dialog->ItemAs<QScrollBar>(kScroll)->orientation(), Qt::Vertical);

  EXPECT_TRUE(dialog->Item(kHiddenButton)->isHidden());
  EXPECT_FALSE(dialog->Item(kHiddenButton)->isEnabled());
  EXPECT_FALSE(dialog->Item(kName)->isHidden());
  EXPECT_TRUE(dialog->ItemAs<QPushButton>(IDOK)->isDefault());
  EXPECT_EQ(dialog->GetDefID(), IDOK);
}

TEST_F(DialogTest, TextsAreUtf8AndStaticsHideTheirMnemonicMark) {
  EXPECT_EQ(dialog->ItemAs<QLabel>(kTitle)->text(), QStringLiteral("Series"));
  // The label shows the text without its mark, while GetItemText still returns it as given. A
  // doubled && shows as a single &.
  EXPECT_EQ(dialog->GetItemText(kTitle), "&Series");
  EXPECT_EQ(dialog->GetItemText(kShowThumbs), "显示缩略图");
  dialog->SetItemText(kTitle, "A && B");
  EXPECT_EQ(dialog->ItemAs<QLabel>(kTitle)->text(), QStringLiteral("A & B"));
  dialog->SetItemText(kName, "序列 12");
  EXPECT_EQ(dialog->GetItemText(kName), "序列 12");
  EXPECT_EQ(dialog->GetItemText(kMissing), "");
  dialog->SetWindowText("新标题");
  EXPECT_EQ(dialog->GetWindowText(), "新标题");
}

TEST_F(DialogTest, ItemIntsReadDecimalNumbersOnly) {
  struct Case {
    const char* text;
    bool isSigned;
    bool ok;
    int value;
  };
  // Blanks around the number are accepted, a plus sign or trailing letters are not. 2147483648 is
  // one too many for a signed int; 4294967295 fits when unsigned and comes back through the int
  // result as -1, with the same bits.
  const Case cases[] = {
      {"42", true, true, 42},
      {"  -7 ", true, true, -7},
      {"12abc", true, false, 0},
      {"", true, false, 0},
      {"-", true, false, 0},
      {"-1", false, false, 0},
      {"2147483647", true, true, 2147483647},
      {"2147483648", true, false, 0},
      {"4294967295", false, true, -1},
      {"+5", true, false, 0},
  };
  for (const Case& c : cases) {
    dialog->SetItemText(kName, c.text);
    // The flag starts out as the opposite of what is expected, so a call that left it untouched
    // would fail the check.
    bool ok = !c.ok;
    EXPECT_EQ(dialog->GetItemInt(kName, &ok, c.isSigned), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  dialog->SetItemInt(kName, -15);
  EXPECT_EQ(dialog->GetItemText(kName), "-15");
}

TEST_F(DialogTest, AClickReachesOnCommandAndABindingTakesPrecedence) {
  dialog->show();
  QTest::mouseClick(dialog->Item(kOwnerDrawn), Qt::LeftButton);
  // The whole vector is compared, so a click reported twice would fail as well.
  EXPECT_EQ(dialog->commands, (std::vector<std::pair<int, int>>{{kOwnerDrawn, BN_CLICKED}}));

  int bound = 0;
  // Once bound, the click goes to the function and OnCommand is not called, which is why the
  // records are cleared before the second click.
  dialog->Bind(kOwnerDrawn, BN_CLICKED, [&] { ++bound; });
  dialog->commands.clear();
  QTest::mouseClick(dialog->Item(kOwnerDrawn), Qt::LeftButton);
  EXPECT_EQ(bound, 1);
  EXPECT_TRUE(dialog->commands.empty());

  // A check box toggles itself and reports the click.
  QTest::mouseClick(dialog->Item(kShowThumbs), Qt::LeftButton);
  EXPECT_EQ(dialog->IsButtonChecked(kShowThumbs), BST_CHECKED);
  EXPECT_TRUE(dialog->Saw(kShowThumbs, BN_CLICKED));
}

TEST_F(DialogTest, EditChangesAndComboSelectionsNotify) {
  dialog->show();
  QTest::keyClicks(dialog->Item(kName), "ab");
  // Two typed letters make two changes. The cast keeps the pair's first member an int; make_pair
  // would otherwise take the enum's type.
  EXPECT_EQ(std::count(dialog->commands.begin(), dialog->commands.end(),
                       std::make_pair(int(kName), EN_CHANGE)),
            2);

  // Sorted insertion, case-insensitive.
  EXPECT_EQ(dialog->AddString(kModality, "MR"), 0);
  EXPECT_EQ(dialog->AddString(kModality, "ct"), 0);
  // The list holds ct and MR by now, and DX goes between them at index 1. An order that minds case
  // would put capitals first and give 0.
  EXPECT_EQ(dialog->AddString(kModality, "DX"), 1);
  EXPECT_EQ(dialog->GetCount(kModality), 3);
  EXPECT_EQ(dialog->ItemAs<QComboBox>(kModality)->itemText(2), QStringLiteral("MR"));

  dialog->commands.clear();
  EXPECT_TRUE(dialog->SetCurSel(kModality, 0));
  EXPECT_FALSE(dialog->Saw(kModality, CBN_SELCHANGE)) << "the program's own choice is silent";
  QTest::keyClick(dialog->Item(kModality), Qt::Key_Down);
  EXPECT_TRUE(dialog->Saw(kModality, CBN_SELCHANGE));
  EXPECT_EQ(dialog->GetCurSel(kModality), 1);
  EXPECT_EQ(dialog->GetItemText(kModality), "DX");
  // Three entries have the indexes 0 to 2, so 3 is refused.
  EXPECT_FALSE(dialog->SetCurSel(kModality, 3));
}

TEST_F(DialogTest, ListSelectionByTheUserNotifies) {
  dialog->show();
  dialog->AddString(kList, "一");
  dialog->AddString(kList, "二");
  dialog->SetCurSel(kList, 0);
  EXPECT_FALSE(dialog->Saw(kList, LBN_SELCHANGE));
  // The key moves the selection from row 0 to row 1 as a user would, and unlike SetCurSel that is
  // reported.
  QTest::keyClick(dialog->Item(kList), Qt::Key_Down);
  EXPECT_TRUE(dialog->Saw(kList, LBN_SELCHANGE));
  EXPECT_EQ(dialog->GetCurSel(kList), 1);
}

TEST_F(DialogTest, SliderAndScrollBarReportCodesWithTheNewPosition) {
  dialog->show();
  dialog->SetRange(kRows, 20, 110);
  dialog->SetPos(kRows, 50);
  EXPECT_TRUE(dialog->scrolls.empty()) << "positions set by the program are silent";

  QTest::keyClick(dialog->Item(kRows), Qt::Key_Right);
  using Scroll = std::tuple<char, int, int, int>;
  // One key press gives two reports: the step itself, from 50 to 51, and then the end of the
  // scrolling at the same position.
  EXPECT_EQ(dialog->scrolls,
            (std::vector<Scroll>{{'H', SB_LINEDOWN, 51, kRows}, {'H', SB_ENDSCROLL, 51, kRows}}));
  EXPECT_EQ(dialog->GetPos(kRows), 51);

  // Dragging the thumb: tracking positions, then the final one.
  dialog->scrolls.clear();
  auto* slider = dialog->ItemAs<QSlider>(kRows);
  // The slider has to be down before it is moved, since Qt treats a change of position as dragging
  // only then. Letting go produces the final position and the end report.
  slider->setSliderDown(true);
  slider->setSliderPosition(80);
  slider->setSliderDown(false);
  EXPECT_EQ(dialog->scrolls, (std::vector<Scroll>{{'H', SB_THUMBTRACK, 80, kRows},
                                                  {'H', SB_THUMBPOSITION, 80, kRows},
                                                  {'H', SB_ENDSCROLL, 80, kRows}}));

  // At the end of the range the press still reports, with the unchanged position.
  dialog->scrolls.clear();
  dialog->SetPos(kRows, 110);
  // The value stays at 110, so Qt has no change of value to signal; the report has to come from
  // the key's action instead.
  QTest::keyClick(dialog->Item(kRows), Qt::Key_Right);
  ASSERT_FALSE(dialog->scrolls.empty());
  EXPECT_EQ(dialog->scrolls.front(), (Scroll{'H', SB_LINEDOWN, 110, kRows}));

  dialog->scrolls.clear();
  QTest::keyClick(dialog->Item(kScroll), Qt::Key_PageDown);
  ASSERT_FALSE(dialog->scrolls.empty());
  // No range was set for this bar, so the 10 comes from its defaults: one page down from position
  // 0. The Vertical style is what makes the report a 'V'.
  EXPECT_EQ(dialog->scrolls.front(), (Scroll{'V', SB_PAGEDOWN, 10, kScroll}));
}

TEST_F(DialogTest, RadioGroupsFollowTheGroupMarks) {
  dialog->show();
  QTest::mouseClick(dialog->Item(kRadioA1), Qt::LeftButton);
  QTest::mouseClick(dialog->Item(kRadioB2), Qt::LeftButton);
  EXPECT_EQ(dialog->IsButtonChecked(kRadioA1), BST_CHECKED);
  EXPECT_EQ(dialog->IsButtonChecked(kRadioB2), BST_CHECKED);
  QTest::mouseClick(dialog->Item(kRadioA2), Qt::LeftButton);
  EXPECT_EQ(dialog->IsButtonChecked(kRadioA1), BST_UNCHECKED);
  EXPECT_EQ(dialog->IsButtonChecked(kRadioB2), BST_CHECKED) << "another group is untouched";

  dialog->CheckRadioButton(kRadioB1, kRadioB2, kRadioB1);
  EXPECT_EQ(dialog->IsButtonChecked(kRadioB1), BST_CHECKED);
  EXPECT_EQ(dialog->IsButtonChecked(kRadioB2), BST_UNCHECKED);
  // Qt refuses to uncheck the checked button of an exclusive group with a plain setChecked(false),
  // so the dialog must do more than pass the call on.
  dialog->CheckButton(kRadioB1, BST_UNCHECKED);
  EXPECT_EQ(dialog->IsButtonChecked(kRadioB1), BST_UNCHECKED) << "a group may be left empty";
}

TEST_F(DialogTest, OnInitDialogRunsOnceBeforeTheFirstShow) {
  EXPECT_EQ(dialog->inits, 1);
  EXPECT_FALSE(dialog->visibleAtInit);
  dialog->ShowWindow(true);
  dialog->ShowWindow(false);
  dialog->ShowWindow(true);
  // Creating a dialog that exists succeeds and does nothing more; OnInitDialog is not run again.
  EXPECT_TRUE(dialog->Create());
  EXPECT_EQ(dialog->inits, 1);

  TestDialog shownDirectly;
  // Showing a dialog without Create creates it on the way, and OnInitDialog still runs before the
  // window is visible.
  shownDirectly.show();
  EXPECT_EQ(shownDirectly.inits, 1);
  EXPECT_FALSE(shownDirectly.visibleAtInit);
  EXPECT_NE(shownDirectly.Item(kName), nullptr);
}

TEST_F(DialogTest, ModelessEndDialogHides) {
  dialog->ShowWindow(true);
  // Without a modal loop to leave, EndDialog hides the window and keeps the code for EndCode.
  dialog->EndDialog(5);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->EndCode(), 5);
  EXPECT_EQ(dialog->destroys, 0) << "hidden, not destroyed";
}

TEST(DialogModal, DoModalReturnsTheCodeGivenToEndDialog) {
  vx::test::App();
  TestDialog d;
  // The timer is queued first because DoModal does not return until the dialog ends; it fires
  // inside the modal loop. With &d as its context, it is dropped if the dialog goes first.
  QTimer::singleShot(0, &d, [&] { d.EndDialog(77); });
  EXPECT_EQ(d.DoModal(), 77);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.destroys, 1);

  // Run again: created anew.
  QTimer::singleShot(0, &d, [&] { d.EndDialog(3); });
  EXPECT_EQ(d.DoModal(), 3);
  // Each modal run destroys the window at its end, so the second one goes through OnInitDialog
  // again.
  EXPECT_EQ(d.inits, 2);
}

TEST(DialogModal, EndingInOnInitDialogReturnsWithoutShowing) {
  vx::test::App();
  TestDialog d;
  d.endInInit = 9;
  bool shown = false;
  // Should a loop start after all, this ends it with 1, so the test fails instead of hanging.
  QTimer::singleShot(0, &d, [&] {
    shown = true;
    d.EndDialog(1);
  });
  EXPECT_EQ(d.DoModal(), 9);
  EXPECT_FALSE(shown) << "no event loop ran";
}

TEST(DialogModal, EscapeCancelsAndEnterPressesTheDefaultButton) {
  vx::test::App();
  struct Case {
    Qt::Key key;
    int focus;  // control given the focus first, 0 for none
    int expected;
    std::pair<int, int> command;
  };
  // A focus of 0 sends the key to the dialog itself. In the fifth row Return presses the focused
  // Cancel button although OK is the default.
  const Case cases[] = {
      {Qt::Key_Escape, 0, IDCANCEL, {IDCANCEL, BN_CLICKED}},
      {Qt::Key_Escape, kName, IDCANCEL, {IDCANCEL, BN_CLICKED}},  // from inside an edit
      {Qt::Key_Return, kName, IDOK, {IDOK, BN_CLICKED}},
      {Qt::Key_Enter, kShowThumbs, IDOK, {IDOK, BN_CLICKED}},
      {Qt::Key_Return, IDCANCEL, IDCANCEL, {IDCANCEL, BN_CLICKED}},  // a focused button is pressed
      {Qt::Key_Escape, kCustom, IDCANCEL, {IDCANCEL, BN_CLICKED}},   // through a custom window
  };
  for (const Case& c : cases) {
    TestDialog d;
    QTimer::singleShot(0, &d, [&] {
      QWidget* target = c.focus ? d.Item(c.focus) : &d;
      if (c.focus) target->setFocus();
      QTest::keyClick(target, c.key);
      // A key that did nothing would leave DoModal waiting for good; the -100 matches no expected
      // code and turns that into a failure.
      if (d.isVisible()) d.EndDialog(-100);  // not ended by the key
    });
    EXPECT_EQ(d.DoModal(), c.expected) << c.key << " focus " << c.focus;
    EXPECT_TRUE(d.Saw(c.command.first, c.command.second)) << c.key;
  }
}

TEST(DialogModal, ClosingTheWindowCancels) {
  vx::test::App();
  TestDialog d;
  // Closing the window is expected to go through the IDCANCEL command, so a handler for Cancel
  // sees it too, not only DoModal's result.
  QTimer::singleShot(0, &d, [&] { d.close(); });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  EXPECT_TRUE(d.Saw(IDCANCEL, BN_CLICKED));
}

TEST_F(DialogTest, TimersFireOnTimerAndStopWhenKilled) {
  struct TimerDialog : TestDialog {
    std::vector<int> ticks;
    void OnTimer(int id) override { ticks.push_back(id); }
  } d;
  ASSERT_TRUE(d.Create());
  d.SetTimer(4, 10);
  vx::test::Pump(60);
  // At least one tick is all that is asked, since a busy machine may deliver far fewer than the
  // interval suggests.
  EXPECT_FALSE(d.ticks.empty());
  EXPECT_EQ(std::count(d.ticks.begin(), d.ticks.end(), 4), long(d.ticks.size()));
  d.KillTimer(4);
  // Cleared after the timer is killed, so only ticks that arrive from then on count against it.
  d.ticks.clear();
  vx::test::Pump(40);
  EXPECT_TRUE(d.ticks.empty());
}

// Draws itself in red (0x0000FF in the DC's byte order) and counts how often it was asked to.
class SkinButton : public OwnerDrawButton {
 public:
  void DrawItem(DrawItemStruct& dis) override {
    ++draws;
    dis.dc.FillRect(dis.rcItem, 0x0000FF);
  }
  int draws = 0;
};

TEST_F(DialogTest, SubclassPutsTheOwnersWidgetInThePlaceOfTheControl) {
  dialog->show();
  QWidget* old = dialog->Item(IDCANCEL);
  const QRect geometry = old->geometry();
  // QPointer turns null when the widget is deleted, which shows that the old control is gone
  // without touching it; `old` itself must not be used after Subclass.
  QPointer<QWidget> oldPtr(old);

  // The dialog takes over the new button and returns a plain pointer to it. Id, geometry, text,
  // style and visibility are expected to carry over from the control it replaces.
  SkinButton* skin = dialog->Subclass(IDCANCEL, std::make_unique<SkinButton>());
  ASSERT_NE(skin, nullptr);
  EXPECT_TRUE(oldPtr.isNull()) << "the original control is gone";
  EXPECT_EQ(dialog->Item(IDCANCEL), skin);
  EXPECT_EQ(skin->geometry(), geometry);
  EXPECT_EQ(ControlId(skin), IDCANCEL);
  EXPECT_EQ(dialog->GetItemText(IDCANCEL), "取消");
  EXPECT_EQ(dialog->ItemStyle(IDCANCEL), S::TabStop);
  EXPECT_TRUE(skin->isVisible());

  QTest::mouseClick(skin, Qt::LeftButton);
  EXPECT_TRUE(dialog->Saw(IDCANCEL, BN_CLICKED));
  EXPECT_FALSE(dialog->isVisible()) << "IDCANCEL still cancels";

  // The click has already hidden the dialog, but grab() paints a widget whether or not it is on
  // screen.
  const QImage shot = skin->grab().toImage();
  EXPECT_GE(skin->draws, 1);
  EXPECT_EQ(shot.pixel(3, 3) & 0xFFFFFF, 0xFF0000u);

  EXPECT_EQ(dialog->Subclass(kMissing, std::make_unique<SkinButton>()), nullptr);
  EXPECT_TRUE(dialog->Subclass(kHiddenButton, std::make_unique<SkinButton>())->isHidden())
      << "a hidden control's replacement stays hidden";
}

TEST_F(DialogTest, OwnerDrawnControlsPaintThroughOnDrawItem) {
  dialog->show();
  QWidget* button = dialog->Item(kOwnerDrawn);
  // grab() paints at once, so the draw record is there when it returns. back() is used since
  // showing the dialog may have painted before.
  const QImage normal = button->grab().toImage();
  ASSERT_FALSE(dialog->draws.empty());
  EXPECT_EQ(dialog->draws.back(), std::make_pair(int(kOwnerDrawn), uint32_t(0)));
  EXPECT_EQ(normal.pixel(10, 10) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(normal.pixel(1, 1) & 0xFFFFFF, 0x0000FFu);

  static_cast<QPushButton*>(button)->setDown(true);
  button->grab();
  // Only the selected bit is compared, as a pressed button may have other state bits set. The
  // disabled state below is compared whole.
  EXPECT_EQ(dialog->draws.back().second & ODS_SELECTED, ODS_SELECTED);
  static_cast<QPushButton*>(button)->setDown(false);
  button->setEnabled(false);
  button->grab();
  EXPECT_EQ(dialog->draws.back().second, ODS_DISABLED);

  // A picture is drawn by its owner too, then framed.
  QWidget* picture = dialog->Item(kPicture);
  const QImage pic = picture->grab().toImage();
  EXPECT_EQ(dialog->draws.back().first, kPicture);
  EXPECT_EQ(pic.pixel(10, 10) & 0xFFFFFF, 0x00FF00u);
  // The rightmost column is black and not green, so the frame is painted after OnDrawItem has
  // filled the whole rectangle.
  EXPECT_EQ(pic.pixel(picture->width() - 1, 10) & 0xFFFFFF, 0u) << "the black frame";
}

TEST_F(DialogTest, MouseOverAPicturePassesToTheDialog) {
  struct MouseDialog : TestDialog {
    std::vector<Point> presses;
    void OnLButtonDown(uint32_t flags, Point p) override {
      EXPECT_EQ(flags, MK_LBUTTON);
      presses.push_back(p);
    }
  } d;
  ASSERT_TRUE(d.Create());
  d.show();
  QWidget* picture = d.Item(kPicture);
  QTest::mousePress(picture, Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
  QTest::mouseRelease(picture, Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
  ASSERT_EQ(d.presses.size(), 1u);
  // The press at (3, 4) within the picture arrives with the picture's own offset added.
  EXPECT_EQ(d.presses[0], (Point{picture->x() + 3, picture->y() + 4})) << "dialog client point";
}

constexpr ControlSpec kStripControls[] = {{1, K::Static, "x", 0, 0, 10, 8, 0}};
// Neither Caption nor Child is set, so the window comes without a frame and can be moved only by
// its strip.
constexpr DialogSpec kStripSpec{"strip",         100,           60, "MS Shell Dlg", 9,
                                DlgStyle::Popup, kStripControls};

TEST(DialogCaptionStrip, DraggingTheStripMovesABorderlessWindow) {
  vx::test::App();
  TestDialog d(kStripSpec);
  EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
  d.SetCaptionStrip(20);
  d.show();
  d.move(100, 100);
  const QPoint start = d.pos();
  // The global point is worked out from where the window is at the time of sending. From (100,
  // 100), the press lies at (150, 110) and the move at (180, 130), a shift of (30, 20).
  auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(local), QPointF(d.mapToGlobal(local)), Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(&d, &e);
  };
  send(QEvent::MouseButtonPress, {50, 10}, Qt::LeftButton);
  send(QEvent::MouseMove, {80, 30}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {80, 30}, Qt::NoButton);
  EXPECT_EQ(d.pos(), start + QPoint(30, 20));

  // Below the strip nothing moves.
  const QPoint before = d.pos();
  // The strip is 20 pixels high: y = 10 above was inside it, y = 40 is not.
  send(QEvent::MouseButtonPress, {50, 40}, Qt::LeftButton);
  send(QEvent::MouseMove, {90, 50}, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {90, 50}, Qt::NoButton);
  EXPECT_EQ(d.pos(), before);
}

constexpr DialogSpec kPageSpec{
    nullptr, 100, 60, "MS Shell Dlg", 9, DlgStyle::Child | DlgStyle::Visible, kStripControls};

TEST(DialogChild, AChildDialogIsEmbeddedInItsParent) {
  vx::test::App();
  QWidget host;
  host.resize(300, 200);
  // The page is declared after its host, so it is destroyed first and leaves the host's children.
  // The other way round, the host would delete an object that lives on the stack.
  TestDialog page(kPageSpec, &host);
  ASSERT_TRUE(page.Create());
  host.show();
  EXPECT_FALSE(page.isWindow());
  EXPECT_TRUE(page.isVisible()) << "Visible: Create shows it";
  EXPECT_EQ(page.inits, 1);
  // MoveWindow takes edges, so {10, 20, 110, 80} is 100 wide and 60 high, in pixels of the parent.
  page.MoveWindow({10, 20, 110, 80});
  EXPECT_EQ(page.geometry(), QRect(10, 20, 100, 60));
}

TEST(DialogCustom, TheOwnerSuppliesTheCustomWidget) {
  vx::test::App();
  struct Canvas : Window {};
  struct CustomDialog : TestDialog {
    // Called for the table's Custom row; the dialog takes ownership of the returned widget and
    // gives it the row's id and itself as parent.
    std::unique_ptr<QWidget> CreateCustomControl(const ControlSpec& spec) override {
      EXPECT_EQ(spec.id, kCustom);
      return std::make_unique<Canvas>();
    }
  } d;
  ASSERT_TRUE(d.Create());
  auto* canvas = d.ItemAs<Canvas>(kCustom);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->GetDlgCtrlID(), kCustom);
  EXPECT_EQ(canvas->parentWidget(), &d);
}

}  // namespace
}  // namespace platform

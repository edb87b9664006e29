/*
 * Checks the dark colours at two levels: the answer a scheme gives for a kind of control and an
 * id, and the palettes that a real dialog's controls have once a scheme is applied. The first
 * level compares DarkCtlColor with a table. For the second, the fixture creates a dialog with many
 * kinds of control, ApplyDarkColours changes it, and Colour() reads the result back.
 * CtlColorKindOf is tested on the same controls, since the kind it returns is what the table is
 * keyed by.
 */
#include "workbench/shell/dark_colours.h"

#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "platform/draw/qtcolor.h"
#include "platform/gui/dialog.h"
#include "tests/support/qt_app.h"
#include "tests/workbench/shell/dialog_test_util.h"

namespace vx {
namespace {

using K = CtlColorKind;

TEST(DarkCtlColor, AnswersEachSchemeAsTheHandlersDo) {
  // The values are, in order, whether the scheme sets colours at all, the text colour, the
  // background colour, and whether the background stays transparent. Colours are COLORREFs with
  // red in the lowest byte, so 0xADAE22 is red 0x22, green 0xAE and blue 0xAD.
  const CtlColors none{};
  const CtlColors dialog{true, 0xFFFFFF, 0x242424, false};
  const CtlColors button{true, 0xFFFFFF, 0x464646, false};
  const CtlColors text{true, 0xB1B1B1, 0x242424, false};
  const CtlColors count{true, 0xADAE22, 0x242424, false};
  struct Case {
    DarkScheme scheme;
    CtlColorKind kind;
    int id;
    CtlColors expected;
  };
  // Id 1068 appears under every scheme because its answer depends on both scheme and kind:
  // highlighted as a static in Standard and Message, plain grey in Progress and as a Standard
  // edit.
  const Case cases[] = {
      {DarkScheme::Standard, K::Dialog, 0, dialog},
      {DarkScheme::Standard, K::Button, 1, button},
      {DarkScheme::Standard, K::Static, 1067, text},
      {DarkScheme::Standard, K::Static, 1068, count},
      {DarkScheme::Standard, K::Static, -1, text},
      {DarkScheme::Standard, K::Edit, 1063, text},
      {DarkScheme::Standard, K::Edit, 1068, text},  // the highlight is for statics only
      {DarkScheme::Standard, K::Other, 1042, none},
      {DarkScheme::Message, K::Dialog, 0, dialog},
      {DarkScheme::Message, K::Button, 2, button},
      {DarkScheme::Message, K::Static, 1040, {true, 0xB1B1B1, 0, true}},
      {DarkScheme::Message, K::Static, 1068, {true, 0xADAE22, 0, true}},
      {DarkScheme::Message, K::Edit, 1056, none},
      {DarkScheme::Message, K::Other, 7, none},
      {DarkScheme::Progress, K::Dialog, 0, dialog},
      {DarkScheme::Progress, K::Button, 1, button},
      {DarkScheme::Progress, K::Static, 1171, text},
      {DarkScheme::Progress, K::Static, 1068, text},  // no highlight here
      {DarkScheme::Progress, K::Edit, 1, text},
      {DarkScheme::Progress, K::Other, 1170, none},
  };
  for (const Case& c : cases) {
    // The scheme and kind are printed as numbers, in the order of their enumerators, to identify
    // the failing row.
    SCOPED_TRACE(::testing::Message() << int(c.scheme) << " " << int(c.kind) << " " << c.id);
    EXPECT_EQ(DarkCtlColor(c.scheme, c.kind, c.id), c.expected);
  }
  // The functions bound to one scheme must give the same answers as the matching rows above.
  EXPECT_EQ(OnDarkCtlColor(K::Static, 1068), count);
  EXPECT_EQ(OnMessageCtlColor(K::Static, 1068), (CtlColors{true, 0xADAE22, 0, true}));
  EXPECT_EQ(OnProgressCtlColor(K::Edit, 5), text);
}

using platform::ControlKind;
using platform::CtlStyle;

// An enumerator without a value is the previous one plus one. kCount has to take the highlighted
// id, so kPicture restarts the numbering at 110; otherwise it would continue from that id.
enum : int {
  kPush = 100,
  kOwnerDrawn,
  kCheck,
  kPushLike,
  kGroup,
  kText,
  kCount = kHighlightedStaticId,
  kPicture = 110,
  kEdit,
  kReadOnly,
  kDisabledEdit,
  kMultiline,
  kCombo,
  kList,
  kSlider,
  kProgress,
};

// Besides the plain kinds, the table holds the style variants that change what a control asks as:
// a push-like check box asks as a button, and a read-only or disabled edit asks as a static. The
// four numbers after the text are position and size.
constexpr platform::ControlSpec kControls[] = {
    {kPush, ControlKind::PushButton, "确定", 4, 4, 40, 14, 0},
    {kOwnerDrawn, ControlKind::PushButton, "画", 48, 4, 40, 14, CtlStyle::OwnerDraw},
    {kCheck, ControlKind::CheckBox, "显示", 92, 4, 40, 10, CtlStyle::AutoCheck},
    {kPushLike, ControlKind::CheckBox, "切换", 136, 4, 40, 14, CtlStyle::PushLike},
    {kGroup, ControlKind::GroupBox, "组", 4, 20, 80, 40, 0},
    {kText, ControlKind::Static, "序列", 8, 30, 40, 10, 0},
    {kCount, ControlKind::Static, "患者卡数：3", 8, 44, 60, 10, 0},
    {kPicture, ControlKind::Picture, nullptr, 90, 20, 20, 20, 0},
    {kEdit, ControlKind::Edit, nullptr, 4, 64, 60, 12, 0},
    {kReadOnly, ControlKind::Edit, nullptr, 68, 64, 60, 12, CtlStyle::ReadOnly},
    {kDisabledEdit, ControlKind::Edit, nullptr, 132, 64, 60, 12, CtlStyle::Disabled},
    {kMultiline, ControlKind::Edit, nullptr, 4, 80, 60, 30, CtlStyle::Multiline},
    {kCombo, ControlKind::ComboBox, nullptr, 68, 80, 60, 60, CtlStyle::DropDownList},
    {kList, ControlKind::ListBox, nullptr, 132, 80, 60, 30, 0},
    {kSlider, ControlKind::Slider, nullptr, 4, 114, 60, 12, 0},
    {kProgress, ControlKind::Progress, nullptr, 68, 114, 60, 8, 0},
};

constexpr platform::DialogSpec kSpec{
    "颜色", 200, 130, "MS Shell Dlg", 9, platform::DlgStyle::Popup, kControls};

class ColouredDialog : public platform::Dialog {
 public:
  ColouredDialog() : Dialog(kSpec) {}
};

// Lets expected colours be written as the same COLORREF values that the scheme table uses.
QColor Q(platform::COLORREF c) { return platform::ToQColor(c); }

class ApplyDarkColoursTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    // Built here and not as a plain member, because a QWidget may only be constructed once the
    // application object exists. Each test gets a new dialog, so no scheme carries over from
    // another.
    dialog_ = std::make_unique<ColouredDialog>();
    ASSERT_TRUE(dialog_->Create());
  }
  // Reads one control's palette; the id must be one of kControls, as the item is used without a
  // null check. A palette holds separate colours for active, inactive and disabled widgets, so the
  // group matters for greyed controls.
  QColor Colour(int id, QPalette::ColorRole role,
                QPalette::ColorGroup group = QPalette::Active) const {
    return dialog_->Item(id)->palette().color(group, role);
  }
  std::unique_ptr<ColouredDialog> dialog_;
};

TEST_F(ApplyDarkColoursTest, ControlsAskAsTheSystemsControlsDo) {
  struct Case {
    int id;
    CtlColorKind kind;
  };
  // These are the Win32 rules: an edit that is read-only or disabled sends WM_CTLCOLORSTATIC
  // instead of WM_CTLCOLOREDIT, and check boxes and group boxes send the static message too.
  const Case cases[] = {
      {kPush, K::Button},     {kOwnerDrawn, K::Button},   {kCheck, K::Static},
      {kPushLike, K::Button}, {kGroup, K::Static},        {kText, K::Static},
      {kCount, K::Static},    {kPicture, K::Static},      {kEdit, K::Edit},
      {kReadOnly, K::Static}, {kDisabledEdit, K::Static}, {kMultiline, K::Edit},
      {kCombo, K::Other},     {kList, K::Other},          {kSlider, K::Other},
      {kProgress, K::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(CtlColorKindOf(dialog_->Item(c.id)), c.kind) << c.id;
  EXPECT_EQ(CtlColorKindOf(nullptr), K::Other);
}

TEST_F(ApplyDarkColoursTest, StandardSchemeSetsTheHandlersColours) {
  ApplyDarkColours(*dialog_, DarkScheme::Standard);
  EXPECT_EQ(dialog_->palette().color(QPalette::Window), Q(0x242424));
  EXPECT_EQ(dialog_->palette().color(QPalette::WindowText), Q(0xFFFFFF));
  EXPECT_EQ(Colour(kPush, QPalette::ButtonText), Q(0xFFFFFF));
  EXPECT_EQ(Colour(kPush, QPalette::Button), Q(0x464646));
  EXPECT_EQ(Colour(kText, QPalette::WindowText), Q(0xB1B1B1));
  EXPECT_EQ(Colour(kCount, QPalette::WindowText), Q(0xADAE22));
  EXPECT_EQ(Colour(kCheck, QPalette::WindowText), Q(0xB1B1B1));
  // A child widget in Qt does not paint its own Window colour unless this is on, so the palette
  // entry checked next would have no visible effect without it.
  EXPECT_TRUE(dialog_->Item(kText)->autoFillBackground());
  EXPECT_EQ(Colour(kText, QPalette::Window), Q(0x242424));
  // Edits draw on the dialog's background here, not on the platform's darker edit colour.
  EXPECT_EQ(Colour(kEdit, QPalette::Base), Q(0x242424));
  EXPECT_EQ(Colour(kEdit, QPalette::Text), Q(0xB1B1B1));
  EXPECT_EQ(Colour(kMultiline, QPalette::Base), Q(0x242424));
  // Though it asks as a static, it is still an edit and fills its inside from Base, so the
  // static's background has to arrive in that role.
  EXPECT_EQ(Colour(kReadOnly, QPalette::Base), Q(0x242424));
  // Unhandled kinds keep the platform's dark colours.
  const QPalette platformColours = platform::DarkPalette();
  EXPECT_EQ(Colour(kList, QPalette::Base), platformColours.color(QPalette::Base));
  EXPECT_EQ(Colour(kCombo, QPalette::Base), platformColours.color(QPalette::Base));
  // Disabled controls stay greyed.
  EXPECT_EQ(Colour(kDisabledEdit, QPalette::Text, QPalette::Disabled),
            platformColours.color(QPalette::Disabled, QPalette::Text));

  // What the user sees: the edit's inside is the dialog's colour.
  dialog_->show();
  test::Pump(20);
  const QImage shot = test::Grab(dialog_->Item(kEdit));
  // The edit is empty, so no text covers its middle. PixelOf swaps red and blue, which leaves
  // 0x242424 unchanged.
  EXPECT_EQ(test::Rgb(shot, shot.width() / 2, shot.height() / 2), test::PixelOf(0x242424));
}

TEST_F(ApplyDarkColoursTest, MessageSchemeLeavesStaticsTransparentAndEditsAlone) {
  // Taken before the scheme is applied, as Message gives no answer for edits and the colour must
  // come out as it was.
  const QColor editBase = Colour(kEdit, QPalette::Base);
  ApplyDarkColours(*dialog_, DarkScheme::Message);
  EXPECT_FALSE(dialog_->Item(kText)->autoFillBackground());
  EXPECT_EQ(Colour(kText, QPalette::WindowText), Q(0xB1B1B1));
  EXPECT_EQ(Colour(kCount, QPalette::WindowText), Q(0xADAE22));
  EXPECT_EQ(Colour(kEdit, QPalette::Base), editBase);
  EXPECT_EQ(Colour(kPush, QPalette::Button), Q(0x464646));
}

TEST_F(ApplyDarkColoursTest, ProgressSchemeGivesStaticsAndEditsTheGreyText) {
  ApplyDarkColours(*dialog_, DarkScheme::Progress);
  // The control with the highlighted id gets the ordinary grey here, unlike under the other two
  // schemes.
  EXPECT_EQ(Colour(kCount, QPalette::WindowText), Q(0xB1B1B1));
  EXPECT_EQ(Colour(kEdit, QPalette::Base), Q(0x242424));
  EXPECT_EQ(Colour(kEdit, QPalette::Text), Q(0xB1B1B1));
  EXPECT_TRUE(dialog_->Item(kText)->autoFillBackground());
}

}  // namespace
}  // namespace vx

/*
 * Checks a custom-drawn button that takes the place of a dialog's ordinary control. The fixture
 * creates a dialog from a static table, swaps four of its controls for skinned buttons, shows it
 * and waits until it is active. Tests then send mouse, key and other Qt events, and judge the
 * outcome in two ways: by the state and commands recorded, and by grabbing the widget as an image
 * and looking for pixels of an exact colour. Colours are COLORREF values, with red in the lowest
 * byte. A separate test at the end runs the buttons inside a modal dialog.
 */
#include "shared/skinned_button.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "platform/draw/color.h"
#include "platform/gui/dialog.h"
#include "platform/gui/resources.h"
#include "resources/init.h"
#include "tests/support/qt_app.h"

namespace vx {
namespace {

using platform::COLORREF;
using platform::ControlKind;
using platform::ControlSpec;
using platform::CtlStyle;
using platform::DialogSpec;

// `kEdit` and `kOther` keep their ordinary controls; the edit field serves as a place to send the
// focus and the Return key.
enum : int { kPlain = 1001, kToggle = 1002, kEdit = 1003, kPictured = 1004, kOther = 1005 };

// The order is significant: when the focused `kPlain` button is disabled, the focus is expected on
// `kToggle`, the entry after it. The check box style on `kToggle` is what makes its replacement a
// toggle button.
constexpr ControlSpec kControls[] = {
    {kEdit, ControlKind::Edit, nullptr, 4, 4, 60, 12, CtlStyle::TabStop},
    {kPlain, ControlKind::PushButton, "确定", 4, 20, 50, 16, CtlStyle::TabStop},
    {kToggle, ControlKind::CheckBox, "显示", 60, 20, 50, 16,
     CtlStyle::TabStop | CtlStyle::AutoCheck},
    {kPictured, ControlKind::PushButton, "图像", 4, 40, 70, 18, CtlStyle::TabStop},
    {kOther, ControlKind::PushButton, "其他", 116, 20, 40, 16, CtlStyle::TabStop},
    {platform::IDOK, ControlKind::DefPushButton, "确认", 60, 64, 40, 14, CtlStyle::TabStop},
    {platform::IDCANCEL, ControlKind::PushButton, "取消", 110, 64, 40, 14, CtlStyle::TabStop},
};

// Used by both the recording dialog and the modal one, so a change here affects both groups of
// tests.
constexpr DialogSpec kSpec{
    "按钮",   170, 84, "MS Shell Dlg", 9, platform::DlgStyle::Popup | platform::DlgStyle::Caption,
    kControls};

// Records commands in arrival order. The override does not pass them to the base class, so
// clicking OK here leaves just an entry in the list.
class ButtonDialog : public platform::Dialog {
 public:
  ButtonDialog() : Dialog(kSpec) {}
  std::vector<std::pair<int, int>> commands;
  void OnCommand(int id, int code) override { commands.push_back({id, code}); }
  // Counts only BN_CLICKED for the given control; other notification codes stay in `commands` but
  // are not included.
  int Clicks(int id) const {
    return int(
        std::count(commands.begin(), commands.end(), std::make_pair(id, platform::BN_CLICKED)));
  }
};

// Converts to COLORREF so pixels can be compared directly with the button's constants: 0x959527
// means red 0x27, green 0x95, blue 0x95, a teal.
COLORREF At(const QImage& image, int x, int y) {
  return platform::PixelToColorref(image.pixel(x, y));
}

// Renders the widget directly instead of reading the screen, so a window lying on top does not
// change the result. The fixed format gives the pixel checks one layout.
QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Where pixels of exactly `colour` lie: their count and bounding box.
struct Ink {
  int count = 0;
  QRect box;
};
// Matches the colour exactly, so the blended edge pixels of antialiased text are left out. Without
// a match the count is 0 and the box stays null; the first match replaces the null box, later ones
// extend it.
Ink InkOf(const QImage& image, COLORREF colour) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (At(image, x, y) == colour) {
        ++ink.count;
        ink.box |= QRect(x, y, 1, 1);
      }
  return ink;
}

// One-colour pictures let a single pixel tell which state's picture was drawn.
QImage Solid(int w, int h, COLORREF c) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(platform::GetRValue(c), platform::GetGValue(c), platform::GetBValue(c)));
  return image;
}

class SkinnedButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    InitResources();
    dialog = std::make_unique<ButtonDialog>();
    ASSERT_TRUE(dialog->Create());
    // The controls must exist before they can be replaced, hence `Create` first. The returned
    // pointers are not owned by the fixture and must not be used once the dialog is gone.
    plain = CButtonST::Attach(*dialog, kPlain);
    toggle = CButtonST::Attach(*dialog, kToggle);
    pictured = CButtonST::Attach(*dialog, kPictured);
    ok = CButtonST::Attach(*dialog, platform::IDOK);
    // A fatal failure in `SetUp` skips the test body, so the tests can use the four pointers
    // without checking them.
    ASSERT_TRUE(plain && toggle && pictured && ok);
    dialog->show();
    dialog->activateWindow();
    // Keyboard focus is given only inside an active window, so the focus checks would fail if the
    // test ran ahead of activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // The pointer rests on the dialog's empty corner, over no button.
    QTest::mouseMove(dialog.get(), QPoint(dialog->width() - 2, dialog->height() - 2));
  }
  void TearDown() override {
    // Parks the pointer again so the next test does not begin with it where a button will appear.
    QTest::mouseMove(dialog.get(), QPoint(dialog->width() - 2, dialog->height() - 2));
    dialog.reset();
  }
  void Hover(CButtonST* b) { QTest::mouseMove(b, b->rect().center()); }

  std::unique_ptr<ButtonDialog> dialog;
  CButtonST* plain = nullptr;
  CButtonST* toggle = nullptr;
  CButtonST* pictured = nullptr;
  CButtonST* ok = nullptr;
};

TEST_F(SkinnedButtonTest, AttachReplacesTheControlAndKeepsItsKind) {
  EXPECT_EQ(dialog->Item(kPlain), plain);
  EXPECT_EQ(plain->text(), QStringLiteral("确定"));
  EXPECT_FALSE(plain->CheckMode());
  EXPECT_TRUE(toggle->CheckMode()) << "a check box becomes a toggle button";
  EXPECT_TRUE(ok->IsDefaultButton()) << "the default push button stays the default";
  EXPECT_FALSE(plain->IsDefaultButton());
  // No control in the table has this id, so there is nothing to replace and the result is null.
  EXPECT_EQ(CButtonST::Attach(*dialog, 4242), nullptr);
}

TEST_F(SkinnedButtonTest, NormalFaceIsAGradientInAThreeColourFrameWithTheCaptionInTeal) {
  const QImage img = Grab(plain);
  const int w = img.width(), h = img.height();
  EXPECT_EQ(At(img, w / 2, 0), CButtonST::kFrameTop);
  EXPECT_EQ(At(img, 0, h / 2), CButtonST::kFrameSide);
  EXPECT_EQ(At(img, w - 1, h / 2), CButtonST::kFrameSide);
  EXPECT_EQ(At(img, w - 1, h - 1), CButtonST::kFrameSide);
  EXPECT_EQ(At(img, w / 2, h - 1), CButtonST::kFrameBottom);
  // The bottom-left corner belongs to neither edge: the face's last row shows there.
  EXPECT_EQ(At(img, 0, h - 1), CButtonST::kFaceBottom);
  // Inside the frame the face darkens from top to bottom.
  const int top = platform::GetGValue(At(img, 2, 1)),
            bottom = platform::GetGValue(At(img, 2, h - 2));
  // Column 2 is clear of the side frame and of the centred caption, and rows 1 and h - 2 lie just
  // inside the frame, so these samples show the bare gradient.
  EXPECT_LE(top, 0x3D);
  EXPECT_GE(bottom, 0x26);
  EXPECT_GT(top, bottom);

  const Ink caption = InkOf(img, 0x959527);
  // A low threshold is enough, because only the fully covered pixels of the glyphs have the exact
  // colour.
  EXPECT_GT(caption.count, 5);
  EXPECT_EQ(InkOf(img, 0xEBEC26).count, 0);
  // Centred both ways.
  EXPECT_NEAR(caption.box.center().x(), w / 2.0, 2.0);
  EXPECT_NEAR(caption.box.center().y(), h / 2.0, 2.5);
}

TEST_F(SkinnedButtonTest, HoverLightsTheCaptionAndLeavingOrDisablingEndsIt) {
  Hover(plain);
  EXPECT_TRUE(plain->IsHovered());
  const QImage hot = Grab(plain);
  EXPECT_GT(InkOf(hot, 0xEBEC26).count, 5);
  EXPECT_EQ(InkOf(hot, 0x959527).count, 0);

  QTest::mouseMove(dialog.get(), QPoint(dialog->width() - 2, dialog->height() - 2));
  EXPECT_FALSE(plain->IsHovered());
  EXPECT_GT(InkOf(Grab(plain), 0x959527).count, 5);

  struct Case {
    const char* what;
    std::function<void()> end;
  };
  // Three ways to lose the hover while the pointer has not moved off the button. For the focus
  // case the button must take the focus first, or there would be none to lose.
  const Case cases[] = {
      {"leave",
       [&] {
         QEvent leave(QEvent::Leave);
         QApplication::sendEvent(plain, &leave);
       }},
      {"focus loss",
       [&] {
         plain->setFocus();
         dialog->Item(kEdit)->setFocus();
       }},
      {"disabled", [&] { plain->setEnabled(false); }},
  };
  for (const Case& c : cases) {
    plain->setEnabled(true);
    // The previous round left the pointer over the button, so it is moved away first; otherwise
    // `Hover` would not bring a fresh entry. Enabling comes before that because the last case
    // leaves the button disabled.
    QTest::mouseMove(dialog.get(), QPoint(dialog->width() - 2, dialog->height() - 2));
    Hover(plain);
    ASSERT_TRUE(plain->IsHovered()) << c.what;
    c.end();
    EXPECT_FALSE(plain->IsHovered()) << c.what;
  }

  // A focused button that is disabled hands the focus on to the next control.
  plain->setEnabled(true);
  plain->setFocus();
  ASSERT_TRUE(plain->hasFocus());
  plain->setEnabled(false);
  EXPECT_EQ(QApplication::focusWidget(), toggle);
}

TEST_F(SkinnedButtonTest, DraggingInWithTheLeftButtonHeldDoesNotLightTheButton) {
  const QPoint outside(dialog->width() - 2, dialog->height() - 2);
  // The press lands on the dialog's empty corner, so the dialog holds the mouse while the pointer
  // travels over the button.
  QTest::mousePress(dialog.get(), Qt::LeftButton, {}, outside);
  QTest::mouseMove(plain, plain->rect().center());
  EXPECT_FALSE(plain->IsHovered());
  // The same when the button itself hears of the pointer while the press belongs elsewhere.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), plain->mapToGlobal(QPointF(5, 5)));
  // An enter event built this way reports no held button itself, whereas the move event sent next
  // names the left button as held. Neither may light the button.
  QApplication::sendEvent(plain, &enter);
  QMouseEvent move(QEvent::MouseMove, QPointF(6, 6), plain->mapToGlobal(QPointF(6, 6)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(plain, &move);
  EXPECT_FALSE(plain->IsHovered());
  QTest::mouseRelease(dialog.get(), Qt::LeftButton, {}, outside);
  // The press began on the dialog, so releasing there must not count as a click on the button.
  EXPECT_EQ(dialog->Clicks(kPlain), 0);
}

TEST_F(SkinnedButtonTest, PressedCaptionMovesByOnePixelAndDisabledOneUpLeftInTheShadowColour) {
  const QImage normal = Grab(plain);
  // The caption's resting place is the reference for both shifts below; comparing whole boxes
  // checks position and size together.
  const QRect normalBox = InkOf(normal, 0x959527).box;

  Hover(plain);
  QTest::mousePress(plain, Qt::LeftButton, {}, plain->rect().center());
  ASSERT_TRUE(plain->isDown());
  const Ink pressed = InkOf(Grab(plain), 0xEBEC26);  // pressed while hovered
  EXPECT_EQ(pressed.box, normalBox.translated(1, 1));
  // Releasing over the button completes the click and ends the pressed state before the disabled
  // look is examined.
  QTest::mouseRelease(plain, Qt::LeftButton, {}, plain->rect().center());
  EXPECT_EQ(dialog->Clicks(kPlain), 1);

  plain->setEnabled(false);
  const COLORREF shadow = plain->DisabledTextColor();
  // The three channels are equal, so this grey reads the same in RGB and COLORREF order.
  EXPECT_EQ(shadow, 0x6E6E6Eu);
  const QImage disabled = Grab(plain);
  EXPECT_EQ(InkOf(disabled, shadow).box, normalBox.translated(-1, -1));
  EXPECT_EQ(InkOf(disabled, 0x959527).count, 0);
}

TEST_F(SkinnedButtonTest, ACheckBoxKindTogglesOnEachClickAndReportsTheClick) {
  EXPECT_EQ(toggle->GetCheck(), 0);
  QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
  EXPECT_EQ(toggle->GetCheck(), 1);
  // The dialog's own query must agree with the button, since other code may ask by control id.
  EXPECT_EQ(dialog->IsButtonChecked(kToggle), platform::BST_CHECKED);
  QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
  EXPECT_EQ(toggle->GetCheck(), 0);
  EXPECT_EQ(dialog->Clicks(kToggle), 2);

  // BM_SETCHECK: indeterminate checks as well; other values uncheck.
  const std::pair<int, int> cases[] = {{1, 1}, {0, 0}, {2, 1}, {3, 0}, {platform::BST_CHECKED, 1}};
  // The expected values alternate, starting from an unchecked button, so a call that changed
  // nothing would fail at that step. State 2 checks the button and 3 unchecks it.
  for (const auto& [state, checked] : cases) {
    toggle->SetCheck(state);
    EXPECT_EQ(toggle->GetCheck(), checked) << state;
  }
  toggle->SetCheckState(0);
  EXPECT_EQ(toggle->GetCheck(), 0);
  dialog->CheckButton(kToggle, platform::BST_CHECKED);
  EXPECT_EQ(toggle->GetCheck(), 1);

  // A push button has no check state.
  plain->SetCheck(1);
  plain->SetCheckState(1);
  EXPECT_EQ(plain->GetCheck(), 0);
  QTest::mouseClick(plain, Qt::LeftButton, {}, plain->rect().center());
  EXPECT_EQ(plain->GetCheck(), 0);
}

TEST_F(SkinnedButtonTest, StateBitmapsAreDrawnFromTheCornerWithTheCaptionRightOfThem) {
  // A width of 120 leaves 30 pixels beside a picture 90 wide, enough to see both the bare face and
  // the caption.
  pictured->setGeometry(pictured->x(), pictured->y(), 120, 30);
  constexpr COLORREF kHover = 0x0000C0, kNormal = 0x00C000, kPressed = 0xC00000,
                     kDisabled = 0x505050;
  // The argument order is hover, normal, pressed, disabled. Four distinct colours would expose a
  // swapped pair.
  EXPECT_EQ(pictured->StoreStateBitmaps(Solid(90, 30, kHover), Solid(90, 30, kNormal),
                                        Solid(90, 30, kPressed), Solid(90, 30, kDisabled)),
            0);
  EXPECT_TRUE(pictured->BitmapsLoaded());

  QImage img = Grab(pictured);
  EXPECT_EQ(At(img, 0, 0), kNormal);
  EXPECT_EQ(At(img, 89, 29), kNormal);
  // No frame once bitmaps are loaded: the face shows right of the bitmap.
  EXPECT_EQ(At(img, 110, 0), CButtonST::kFaceTop);
  const Ink caption = InkOf(img, 0x959527);
  ASSERT_GT(caption.count, 3);
  // The caption area begins 3 pixels after the picture, at 90 + 3 = 93, and runs to the right edge
  // at 120. The text is centred in that strip, around 106.5, not in the whole button.
  EXPECT_GE(caption.box.left(), 93);
  EXPECT_NEAR(caption.box.center().x(), (93 + 120) / 2.0, 2.0);

  Hover(pictured);
  EXPECT_EQ(At(Grab(pictured), 10, 10), kHover);
  // The press falls to the right of the picture, while the pixel checked lies inside it: the whole
  // button reacts, not just the picture.
  QTest::mousePress(pictured, Qt::LeftButton, {}, QPoint(100, 15));
  EXPECT_EQ(At(Grab(pictured), 10, 10), kPressed);
  QTest::mouseRelease(pictured, Qt::LeftButton, {}, QPoint(100, 15));
  QTest::mouseMove(dialog.get(), QPoint(dialog->width() - 2, dialog->height() - 2));
  pictured->setEnabled(false);
  EXPECT_EQ(At(Grab(pictured), 10, 10), kDisabled);
  pictured->setEnabled(true);

  // A checked toggle button shows its pressed picture.
  toggle->StoreStateBitmaps(Solid(20, 20, kHover), Solid(20, 20, kNormal), Solid(20, 20, kPressed),
                            Solid(20, 20, kDisabled));
  EXPECT_EQ(At(Grab(toggle), 5, 5), kNormal);
  toggle->SetCheck(1);
  EXPECT_EQ(At(Grab(toggle), 5, 5), kPressed);
}

TEST_F(SkinnedButtonTest, ResourceBitmapsLoadByNumberAndMissingOnesLeaveFaceAndCaption) {
  // Numbers are given in the same order as the images in `StoreStateBitmaps`, so 9012 is the
  // normal picture compared below.
  EXPECT_EQ(pictured->LoadStateBitmaps(9011, 9012, 9013, 9014), 0);
  const QImage normal = platform::LoadBitmap(9012);
  ASSERT_FALSE(normal.isNull());
  const QImage img = Grab(pictured);
  EXPECT_EQ(img.copy(0, 0, normal.width(), normal.height()), normal);

  // Numbers that do not load: no pictures, but no frame either; face and caption remain.
  EXPECT_EQ(pictured->LoadStateBitmaps(1, 2, 3, 4), 0);
  for (int slot = 0; slot < CButtonST::kSlotCount; ++slot)
    EXPECT_TRUE(pictured->StateBitmap(slot).isNull());
  const QImage bare = Grab(pictured);
  // Row 0 would have the frame's top colour on a button without bitmaps; seeing the face colour
  // there proves that the frame stays off.
  EXPECT_EQ(At(bare, bare.width() / 2, 0), CButtonST::kFaceTop);
  EXPECT_GT(InkOf(bare, 0x959527).count, 3);
  // Without a hover picture nothing is kept.
  pictured->StoreStateBitmaps(QImage(), Solid(4, 4, 0x00C000), QImage(), QImage());
  // A valid normal picture was passed, yet it is discarded because the hover picture is null.
  EXPECT_TRUE(pictured->StateBitmap(CButtonST::kNormal).isNull());
}

TEST_F(SkinnedButtonTest, ALongCaptionWrapsOntoTwoCentredLines) {
  plain->setText(QStringLiteral("Series Browser"));
  // The width of 60 is meant to be too narrow for the caption on one line, while the height of 44
  // leaves room for two. Their common centre should then lie near 44 / 2 = 22.
  plain->setGeometry(plain->x(), plain->y(), 60, 44);
  const QImage img = Grab(plain);
  const Ink ink = InkOf(img, 0x959527);
  const int lineHeight = QFontMetrics(plain->font()).height();
  EXPECT_GT(ink.box.height(), lineHeight) << "two lines";
  EXPECT_LE(ink.box.width(), 60);
  EXPECT_NEAR(ink.box.center().y(), 22.0, 3.0);
}

TEST_F(SkinnedButtonTest, EnterPressesTheDefaultButtonAndADoubleClickClicksTwice) {
  dialog->Item(kEdit)->setFocus();
  // The key goes to the edit field, not to a button, so the click on OK shows that the dialog
  // passes Return on to its default button.
  QTest::keyClick(dialog->Item(kEdit), Qt::Key_Return);
  EXPECT_EQ(dialog->Clicks(platform::IDOK), 1);
  EXPECT_TRUE(ok->IsDefaultButton());

  // Press, release, the second press as a double click, release.
  const QPoint at = plain->rect().center();
  QTest::mouseClick(plain, Qt::LeftButton, {}, at);
  // Qt delivers the second press of a quick pair as a double-click event in place of a press. The
  // button has to go down on it as well, or the following release would produce no second click.
  QMouseEvent second(QEvent::MouseButtonDblClick, at, plain->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(plain, &second);
  EXPECT_TRUE(plain->isDown());
  QTest::mouseRelease(plain, Qt::LeftButton, {}, at);
  EXPECT_EQ(dialog->Clicks(kPlain), 2);
  // The cast gives the pair the type `pair<int, int>` held in `commands`; a bare `kPlain` would
  // make a pair with the enum type.
  EXPECT_EQ(std::count(dialog->commands.begin(), dialog->commands.end(),
                       std::make_pair(int(kPlain), platform::BN_DOUBLECLICKED)),
            0);
}

TEST_F(SkinnedButtonTest, ASystemColourChangeRecoloursAllButTheHoveredCaption) {
  // The palette belongs to the whole application, so it is saved here and put back on the last
  // line. The checks between are EXPECTs, which do not end the test, so a failed one still reaches
  // the restore.
  const QPalette saved = QApplication::palette();
  QPalette system = saved;
  system.setColor(QPalette::Button, QColor(0x40, 0x50, 0x60));
  system.setColor(QPalette::ButtonText, QColor(0xF0, 0x80, 0x10));
  QApplication::setPalette(system);
  constexpr COLORREF kText = platform::Rgb(0xF0, 0x80, 0x10);
  EXPECT_EQ(plain->GetColor(CButtonST::kForeNormal), kText);
  EXPECT_EQ(plain->GetColor(CButtonST::kForeFocused), kText);
  EXPECT_EQ(plain->GetColor(CButtonST::kForePressedHovered), kText);
  EXPECT_EQ(plain->GetColor(CButtonST::kBackNormal), platform::Rgb(0x40, 0x50, 0x60));
  // The hovered colour is the exception: it keeps its own teal instead of following the system
  // text colour.
  EXPECT_EQ(plain->GetColor(CButtonST::kForeHovered), 0xEBEC26u);
  EXPECT_GT(InkOf(Grab(plain), kText).count, 5);
  Hover(plain);
  EXPECT_GT(InkOf(Grab(plain), 0xEBEC26).count, 5);
  QTest::mousePress(plain, Qt::LeftButton, {}, plain->rect().center());
  // Under the default colours a button pressed while hovered shows the hover teal; after the
  // change it takes the system text colour, while plain hovering does not.
  EXPECT_GT(InkOf(Grab(plain), kText).count, 5) << "pressed while hovered";
  QTest::mouseRelease(plain, Qt::LeftButton, {}, plain->rect().center());
  QApplication::setPalette(saved);
}

TEST_F(SkinnedButtonTest, ALongTipWrapsAt400PixelsAndAShortOneStaysPlain) {
  plain->SetTipText("确认");
  EXPECT_EQ(plain->toolTip(), QStringLiteral("确认"));
  EXPECT_EQ(plain->TipText(), "确认");

  std::string text;
  // Repeated until far wider than 400 pixels, with spaces to break at and with characters that
  // mean something in rich text.
  for (int i = 0; i < 12; ++i) text += "加载本地DICOM文件 <a&b> ";
  plain->SetTipText(text);
  // The getter returns the text as it was set, without the markup or escaping used for display.
  EXPECT_EQ(plain->TipText(), text);
  const QPoint at = plain->rect().center();
  // Sending the help event directly shows the tip at once, without waiting for the pointer to
  // rest.
  QHelpEvent help(QEvent::ToolTip, at, plain->mapToGlobal(at));
  QApplication::sendEvent(plain, &help);
  ASSERT_TRUE(QToolTip::isVisible());
  QWidget* tip = nullptr;
  // Qt offers no access to the tip's widget, so it is found among the top-level windows by the
  // name of its internal class.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
  ASSERT_NE(tip, nullptr);
  // The wrap limit applies to the text; the extra 24 pixels allow for the margins around it.
  EXPECT_LE(tip->width(), 400 + 24);
  EXPECT_GT(tip->height(), 2 * QFontMetrics(QToolTip::font()).height()) << "wrapped";
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&lt;a&amp;b&gt;"))) << "escaped";
  // The tip is a window of its own and could otherwise stay on screen into the next test.
  QToolTip::hideText();
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// Unlike the recording dialog, this one leaves `OnCommand` to the base class, so a click on OK or
// Cancel can close it. The buttons are attached during initialisation because `DoModal` does not
// return until the dialog ends.
class ModalDialog : public platform::Dialog {
 public:
  ModalDialog() : Dialog(kSpec) {}
  bool OnInitDialog() override {
    CButtonST::Attach(*this, platform::IDOK);
    CButtonST::Attach(*this, platform::IDCANCEL);
    return true;
  }
};

TEST(SkinnedButtonModal, AClickEndsAModalDialog) {
  test::App();
  for (int id : {platform::IDOK, platform::IDCANCEL}) {
    ModalDialog dialog;
    // Queued before `DoModal`, which blocks, so the click runs from inside the modal event loop.
    // Pending events are handled first, letting the dialog finish appearing before it is clicked.
    QTimer::singleShot(0, &dialog, [&] {
      QApplication::processEvents();
      QTest::mouseClick(dialog.Item(id), Qt::LeftButton);
    });
    // Keeps a failing run from hanging: after five seconds the dialog ends with -1, which matches
    // neither id. The dialog is the timer's context object, so once it is destroyed the callback
    // no longer runs.
    QTimer::singleShot(5000, &dialog, [&] { dialog.EndDialog(-1); });
    EXPECT_EQ(dialog.DoModal(), id);
  }
}

}  // namespace
}  // namespace vx

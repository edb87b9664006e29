// The skins of the workbench's buttons against the dialog font's units, and the skinned controls
// together in one dark dialog, saved as a screenshot to look at.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QFile>
#include <QPainter>
#include <QTest>
#include <QTextStream>

#include "platform/gui/dialog.h"
#include "platform/gui/resources.h"
#include "resources/init.h"
#include "shared/skinned_controls.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"

namespace vx {
namespace {

using platform::ControlKind;
using platform::ControlSpec;
using platform::CtlStyle;

// Gives one size in dialog units for a whole family of bitmaps. Keeping dialog units here, not
// pixels, lets the expected pixel size follow from the font's measured base units.
struct SkinGroup {
  const char* what;
  int duW, duH;
  std::vector<int> ids;
};

// The buttons of the workbench's main dialog and the dialog-unit sizes of their controls.
const SkinGroup kMainDialogSkins[] = {
    {"large buttons", 85, 34, {191, 192, 190, 193, 211, 213, 210, 212, 215, 217, 214, 216,
                               364, 366, 363, 365, 219, 221, 218, 220, 372, 374, 371, 373,
                               405, 406, 404, 407, 223, 225, 222, 224, 227, 229, 226, 228}},
    {"window buttons",
     15,
     15,
     {196, 197, 195, 199, 200, 198, 205, 206, 204, 202, 203, 201, 349, 350, 348}},
    {"query", 14, 12, {208, 209, 207}},
    {"fold", 34, 13, {232, 233, 231, 235, 236, 234}},
    {"sort",
     41,
     13,
     {244, 245, 243, 247, 248, 246, 250, 251, 249, 253, 254, 252, 238, 239, 237, 241, 242, 240}},
    {"logo", 110, 16, {230}},
};

// A C++ array cannot have zero elements, so the list for the measuring dialog holds a single 1 by
// 1 static without text.
constexpr ControlSpec kNoControls[] = {{1, ControlKind::Static, nullptr, 0, 0, 1, 1, 0}};

// Converts each group's dialog units with the base units of a dialog in the named font, then
// demands exactly that size of the bitmaps. A change to the font, its size or the conversion's
// rounding therefore shows up here as skins that no longer cover their buttons.
TEST(SkinnedControls, MainDialogSkinsHaveThePixelSizeOfTheirButtons) {
  test::App();
  InitResources();
  // The main dialog's font.
  platform::Dialog dialog({"", 10, 10, "MS Shell Dlg", 9, platform::DlgStyle::Popup, kNoControls});
  // The base units are read from a dialog that is neither created nor shown; the font in its spec
  // is what matters here.
  const platform::Size base = dialog.BaseUnits();
  for (const SkinGroup& g : kMainDialogSkins) {
    const QSize size(platform::DialogUnitsToPixelsX(g.duW, base),
                     platform::DialogUnitsToPixelsY(g.duH, base));
    for (int id : g.ids) {
      // A missing bitmap ends the test, since its size would mean nothing. A wrong size is only
      // recorded, so one run lists the mismatches up to that point.
      ASSERT_TRUE(platform::HasBitmap(id)) << g.what << " " << id;
      EXPECT_EQ(platform::LoadBitmap(id).size(), size) << g.what << " " << id;
    }
  }
  // The prompt's title strip is wide enough for any prompt.
  EXPECT_GE(platform::LoadBitmap(318).width(), 600);
}

// These ids link three places: the control specs, the skin table in OnInitDialog and the lookups
// in the test. The enum is unscoped so that they convert to int without a cast.
enum : int {
  kLogo = 1106,
  kHome = 1038,
  kMinimize = 1037,
  kMaximize = 1034,
  kClose = 1033,
  kFold = 1045,
  kSortDefault = 1066,
  kSortName = 1043,
  kSortDate = 1044,
  kQuery = 1064,
  kOpenFiles = 1001,
  kOpenFolder = 1041,
  kThumbs = 1200,
  kUpload = 1201,
  kProgress = 1060,
  kSlider = 1042,
  kCaption = 1202,
};

// The skinned buttons repeat the dialog-unit sizes from kMainDialogSkins, for example 41 by 13 for
// sorting, so their pictures fit without scaling. The sort buttons abut: 42 + 41 = 83 and 83 + 41
// = 124.
constexpr ControlSpec kControls[] = {
    {kLogo, ControlKind::Picture, nullptr, 1, 0, 110, 16, 0},
    {kHome, ControlKind::PushButton, "H", 194, 0, 15, 15, 0},
    {kMinimize, ControlKind::PushButton, "I", 213, 0, 15, 15, 0},
    {kMaximize, ControlKind::PushButton, "M", 228, 0, 15, 15, 0},
    {kClose, ControlKind::PushButton, "X", 242, 0, 15, 15, 0},
    {kFold, ControlKind::PushButton, "折叠", 3, 20, 34, 13, CtlStyle::TabStop},
    {kSortDefault, ControlKind::PushButton, "默认 ↓", 42, 20, 41, 13, CtlStyle::TabStop},
    {kSortName, ControlKind::PushButton, "姓名 ↓", 83, 20, 41, 13, CtlStyle::TabStop},
    {kSortDate, ControlKind::PushButton, "日期 ↓", 124, 20, 41, 13, CtlStyle::TabStop},
    {kQuery, ControlKind::PushButton, "查", 150, 40, 14, 12, CtlStyle::TabStop},
    {kCaption, ControlKind::Static, "缩略图每行", 6, 42, 60, 8, 0},
    {kOpenFiles, ControlKind::PushButton, "本地DICOM", 172, 20, 85, 34, CtlStyle::TabStop},
    {kOpenFolder, ControlKind::PushButton, "本地文件夹", 172, 54, 85, 34, CtlStyle::TabStop},
    {kThumbs, ControlKind::CheckBox, "显示缩略图", 6, 60, 60, 14, CtlStyle::TabStop},
    {kUpload, ControlKind::PushButton, "上传文件", 72, 60, 50, 14, CtlStyle::Disabled},
    {kProgress, ControlKind::Progress, nullptr, 6, 82, 158, 8, 0},
    {kSlider, ControlKind::Slider, nullptr, 6, 96, 100, 12, CtlStyle::TabStop},
    {platform::IDOK, ControlKind::DefPushButton, "确认", 120, 118, 50, 16, CtlStyle::TabStop},
    {platform::IDCANCEL, ControlKind::PushButton, "取消", 180, 118, 50, 16, CtlStyle::TabStop},
};

// Builds plain controls from kControls and turns them into skinned ones in OnInitDialog, keeping
// the attached buttons so that the test can check them.
class ShowcaseDialog : public platform::Dialog {
 public:
  ShowcaseDialog()
      : Dialog({"皮肤控件", 260, 140, "MS Shell Dlg", 9,
                platform::DlgStyle::Popup | platform::DlgStyle::Caption, kControls}) {}

  bool OnInitDialog() override {
    ItemAs<platform::PictureArea>(kLogo)->SetImage(platform::LoadBitmap(230));
    // The bitmap ids stand in the order in which LoadStateBitmaps takes them; swapping two would
    // show the wrong picture for a state.
    struct Skin {
      int id, hover, normal, pressed, disabled;
      const char* tip;
    };
    // The small buttons pass their normal picture again for the disabled state, while the two
    // large ones have a fourth picture of their own, 193 and 212.
    const Skin skins[] = {
        {kHome, 349, 350, 348, 350, "访问[Voxamo]主页"},
        {kMinimize, 202, 203, 201, 203, "最小化窗口"},
        {kMaximize, 199, 200, 198, 200, "最大化窗口"},
        {kClose, 196, 197, 195, 197, "退出系统"},
        {kFold, 232, 233, 231, 233, "折叠检查面板"},
        {kSortDefault, 244, 245, 243, 245, "以导入顺序进行排序"},
        {kSortName, 253, 254, 252, 254, "以名字顺序进行排序"},
        {kSortDate, 238, 239, 237, 239, "以检查日期顺序进行排序"},
        {kQuery, 208, 209, 207, 209, "查询"},
        {kOpenFiles, 191, 192, 190, 193, "加载本地DICOM文件"},
        {kOpenFolder, 211, 213, 210, 212, "加载本地文件夹"},
    };
    for (const Skin& s : skins) {
      CButtonST* b = CButtonST::Attach(*this, s.id);
      b->LoadStateBitmaps(s.hover, s.normal, s.pressed, s.disabled);
      b->SetTipText(s.tip);
      buttons.push_back(b);
    }
    // These four get no bitmaps, so they show how a skinned button looks with its text alone. The
    // casts give the braced list one element type, which its deduction needs.
    for (int id : {int(kThumbs), int(kUpload), platform::IDOK, platform::IDCANCEL})
      buttons.push_back(CButtonST::Attach(*this, id));
    CheckButton(kThumbs, platform::BST_CHECKED);
    CProgressCtrlST::Attach(*this, kProgress);
    SetRange(kProgress, 0, 1000);
    // 600 of 1000 leaves both the filled bar and the empty trough visible in the screenshot.
    SetPos(kProgress, 600);
    CSliderCtrlST::Attach(*this, kSlider, 1138);
    SetRange(kSlider, 20, 110);
    // (50 - 20) / (110 - 20) puts the thumb a third of the way along.
    SetPos(kSlider, 50);
    return true;
  }

  // Holds plain pointers in the order of attaching, first the eleven with pictures and then the
  // four without; the vector deletes nothing.
  std::vector<CButtonST*> buttons;
};

// Not only a check: the screenshot is for a person to look at.
TEST(SkinnedControls, ADarkDialogOfSkinnedControls) {
  test::App();
  // Must come before Create(), because OnInitDialog loads bitmaps by their resource ids.
  InitResources();
  ShowcaseDialog dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.show();
  // The window has to be on screen before the simulated mouse move and the grab.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  for (CButtonST* b : dialog.buttons) ASSERT_NE(b, nullptr);
  // One button hovered, as a user would see it.
  QTest::mouseMove(dialog.Item(kOpenFolder), dialog.Item(kOpenFolder)->rect().center());
  // Confirms the hover state before the grab, as the comparison with bitmap 211 below depends on
  // it. The static cast relies on Attach having made the dialog's item a CButtonST.
  ASSERT_TRUE(static_cast<CButtonST*>(dialog.Item(kOpenFolder))->IsHovered());

  const std::string path = test::ScreenshotDir() + "skinned_controls.png";
  ASSERT_TRUE(test::GrabToPng(&dialog, path));
  // Reads the saved file back, so the comparisons below cover the PNG itself and not just the
  // grabbed image.
  QImage shot(QString::fromStdString(path));
  ASSERT_FALSE(shot.isNull());
  // The large button shows its own picture from the corner, the hovered one its hover picture.
  const QRect files = dialog.Item(kOpenFiles)->geometry();
  // The images must agree in every pixel of the button, so a border or caption drawn over the
  // picture would fail. The conversion is needed because QImage equality also depends on the
  // format.
  EXPECT_EQ(shot.copy(files).convertToFormat(QImage::Format_RGB32), platform::LoadBitmap(192));
  const QRect folder = dialog.Item(kOpenFolder)->geometry();
  EXPECT_EQ(shot.copy(folder).convertToFormat(QImage::Format_RGB32), platform::LoadBitmap(211));

  // An enlarged copy, so small glyphs can be judged too.
  QImage big = shot.scaled(shot.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  EXPECT_TRUE(big.save(QString::fromStdString(test::ScreenshotDir() + "skinned_controls_2x.png")));
}

}  // namespace
}  // namespace vx

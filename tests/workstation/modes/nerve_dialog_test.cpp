// The nerve dialog under X with Mesa on the CT head phantom: the nerve layout and the panel, "CPR"
// and the activation switch, the Ctrl key (one toggle per press, however long it is held), a
// nerve curve clicked into a slice view with the projected CPR following it (canvas pixels read
// back), list pages with five and six tools, a list click binding every CPR view, the context
// menu's rename, resume, shortening and delete (a deleted tool leaves its views empty), 清除, the
// buttons that act differently from the frame's, and the close question.
#include "workstation/modes/nerve_dialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "tests/workstation/modes/mode_dialog_fixture.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/nerve_cpr_tool.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/views/mpr_view.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex::test {
namespace {

using D = Cvx3DNerveDlg;

class NerveDialogTest : public ModeDialogSuite<Cvx3DNerveDlg> {
 protected:
  static void SetUpTestSuite() {
    ProductMode = 4;
    NerveToolActive = 0;
    CurrentNerveToolId = -1;
    KeepLabelsShown = 0;
    MakeDialog([](const std::string& program) {
      std::filesystem::create_directories(program);
      // A single user's install, whose own file holds the settings.
      std::filesystem::permissions(program, std::filesystem::perms::owner_all);
      // Normal colour with full-width commas; a select colour of two parts keeps the built-in.
      std::ofstream(program + "Voxamo配置.ini")
          << "[Voxamo]\nNerveToolColorNormal=10，20，30\nNerveToolColorSelect=1/2\n"
             "EnableDrawZBarVr=1\nDialogTitle3=神经测试\n";
      // A valid site profile, which this product does not read.
      std::ofstream(program + "vxSlicora.ini") << "[vxNorvale]\nversion=20210201\n";
    });
  }
  static void TearDownTestSuite() {
    D::SetRenameRunner({});
    ModeDialogSuite<Cvx3DNerveDlg>::TearDownTestSuite();
    NerveToolActive = 0;
    CurrentNerveToolId = -1;
    CprProfileTicksShown = 1;
  }

  static LabelManager& Labels() { return Host().Labels(); }
  // The view of the type (first one), null when none.
  static WindowInterface* ViewOfType(int type) {
    for (int i = 0; i < Host().WindowCount(); ++i)
      if (Host().GetWindow(i)->GetType() == type) return Host().GetWindow(i);
    return nullptr;
  }
  // The label of the id wherever the manager holds it (listed or being drawn).
  static LabelInterface* Find(int id) {
    if (Labels().CurrentLabel() && Labels().CurrentLabel()->GetId() == id)
      return Labels().CurrentLabel();
    return Labels().FindLabel(id);
  }
  // A nerve tool finished into the list (no points: the list needs only its name).
  static LabelInterface* ListedTool() {
    const int id = Host().LabelCommand(103, -1, 0, "");
    Host().LabelCommand(0, 2, id, "");
    return Labels().FindLabel(id);
  }
  static void StartOver() {
    Labels().DeleteAll();
    while (dialog_->ListPage() > 0) Click(D::kPreviousToolPage);
    CurrentNerveToolId = -1;
    Host().Windows().SetCprToolIdAll(-1);
    NerveToolActive = 1;
  }
  // A point of the list, in the dialog's client coordinates.
  static QPoint ListPoint(int x, int y) {
    const platform::Rect r = dialog_->ItemRect(D::kToolList);
    return QPoint(r.left + x, r.top + y);
  }
  static QPoint RowPoint(int row) { return ListPoint(10, row * D::kRowHeight + D::kRowHeight / 2); }
  // Whether row r of the list picture holds text of the colour (0xRRGGBB).
  static bool RowHasColour(int row, QRgb colour) {
    const QImage& image = dialog_->ListImage();
    for (int y = row * D::kRowHeight + 1; y < (row + 1) * D::kRowHeight && y < image.height(); ++y)
      for (int x = 1; x < image.width(); ++x)
        if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
    return false;
  }
  // Whether row r holds anything but the background and the grid.
  static bool RowHasText(int row) {
    const QImage& image = dialog_->ListImage();
    for (int y = row * D::kRowHeight + 1; y < (row + 1) * D::kRowHeight && y < image.height(); ++y)
      for (int x = 1; x < image.width(); ++x)
        if ((image.pixel(x, y) & 0xFFFFFF) != 0x141414) return true;
    return false;
  }
  // The share of bright pixels (any channel above 60) inside the projected CPR view, away from
  // its frame and corner texts.
  static double CprViewBrightShare() {
    int w = 0, h = 0;
    const std::vector<std::uint8_t> rgba = dialog_->Canvas()->ReadCanvasPixels(w, h);
    if (rgba.empty()) return -1.0;
    int bright = 0, all = 0;
    for (int y = int(h * 0.2); y < int(h * 0.8); ++y)
      for (int x = int(w * 0.66); x < int(w * 0.9); ++x) {
        const std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
        bright += (p[0] > 60 || p[1] > 60 || p[2] > 60) ? 1 : 0;
        ++all;
      }
    return double(bright) / all;
  }
  // Canvas point at fractions (fx, fy) of a view's rectangle, from its top left.
  static QPoint InView(const WindowInterface* view, double fx, double fy) {
    const QWidget* canvas = dialog_->Canvas()->Canvas();
    const double W = canvas->width(), H = canvas->height();
    float x = 0, y = 0, vw = 0, vh = 0;
    view->GetPosition(x, y);
    view->GetSize(vw, vh);
    const double left = x * W, top = (1.0 - y - vh) * H;
    return QPoint(int(left + fx * vw * W), int(top + fy * vh * H));
  }
  // Opens the list's menu on a row with a real right click and chooses a menu row.
  static void ChooseFromMenu(int listRow, int menuRow) {
    QTest::mouseClick(dialog_, Qt::RightButton, {}, RowPoint(listRow));
    vx::test::Pump(20);
    ASSERT_TRUE(dialog_->Menu()->isVisible());
    QTest::mouseClick(dialog_->Menu(), Qt::LeftButton, {},
                      QPoint(20, menuRow * CPopMenuDialog::kRowHeight + 8));
    vx::test::Pump(20);
  }
};

TEST_F(NerveDialogTest, A_LayoutPanelAndStartState) {
  ASSERT_TRUE(Host().IsLoaded());
  // The nerve layout: VR and three slice views, the projected CPR over the full height.
  struct Expect {
    int type;
    float x, y, w, h;
  } expected[] = {{2, 0.0f, 0.5f, 0.3f, 0.5f},
                  {1, 0.3f, 0.5f, 0.3f, 0.5f},
                  {1, 0.0f, 0.0f, 0.3f, 0.5f},
                  {1, 0.3f, 0.0f, 0.3f, 0.5f},
                  {2048, 0.6f, 0.0f, 0.4f, 1.0f}};
  ASSERT_EQ(Host().WindowCount(), 5);
  for (int i = 0; i < 5; ++i) {
    const WindowInterface* view = Host().GetWindow(i);
    float x = 0, y = 0, w = 0, h = 0;
    view->GetPosition(x, y);
    view->GetSize(w, h);
    EXPECT_EQ(view->GetType(), expected[i].type) << i;
    EXPECT_FLOAT_EQ(x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(y, expected[i].y) << i;
    EXPECT_FLOAT_EQ(w, expected[i].w) << i;
    EXPECT_FLOAT_EQ(h, expected[i].h) << i;
  }
  // Start state: tools off, sharpening on (the shared ini's default), no site profile read.
  EXPECT_EQ(NerveToolActive, 0);
  EXPECT_FALSE(Checked(D::kActivate));
  EXPECT_TRUE(Checked(D::kSharpen));
  EXPECT_EQ(KeepLabelsShown, 0);
  EXPECT_EQ(dialog_->Item(D::kWlCombo), nullptr);
  EXPECT_EQ(dialog_->Item(D::kTest), nullptr);
  EXPECT_TRUE(dialog_->Item(D::kFlip)->isVisible());
  EXPECT_TRUE(dialog_->Item(D::kCross)->isVisible());
  EXPECT_EQ(Button(D::kActivate)->TipText(), "激活工具[ctrl]");
  EXPECT_EQ(Button(D::kNewCprTool)->TipText(), "CPR曲线");
  EXPECT_EQ(Button(D::kSharpen)->TipText(), "设置/取消 图像锐化");
  // The colours the tools take: the configured normal one, the built-in select one.
  const std::uint8_t normal[3] = {10, 20, 30}, select[3] = {0, 175, 255};
  EXPECT_TRUE(std::equal(normal, normal + 3, NerveToolColorNormal));
  EXPECT_TRUE(std::equal(select, select + 3, NerveToolColorSelect));
  // The empty list: background 20 and the grid lines of 0x3C3C3C every 18 pixels.
  const QImage& list = dialog_->ListImage();
  ASSERT_EQ(list.size(), dialog_->Item(D::kToolList)->size());
  EXPECT_EQ(list.pixel(5, 5) & 0xFFFFFF, 0x141414u);
  for (int y : {0, 18, 36, 54, 72, 90})
    if (y < list.height()) {
      EXPECT_EQ(list.pixel(list.width() / 2, y) & 0xFFFFFF, 0x3C3C3Cu) << y;
    }
  for (int r = 0; r < 5; ++r) EXPECT_FALSE(RowHasText(r)) << r;
  // Title on the frame-rate notice.
  platform::SendMessage(dialog_, WM_FRAME_RATE, 2550, 0);
  EXPECT_EQ(dialog_->GetWindowText(), "神经测试 " + dialog_->Canvas()->SeriesText() + "  帧率: 25");
  // The groups: the nerve tools 4 pixels under the projection group, output at the bottom, the
  // canvas up to 4 pixels left of the panel.
  auto check = [] {
    const platform::Rect client = dialog_->GetClientRect();
    const platform::Rect projection = dialog_->ItemRect(1035);
    const platform::Rect tools = dialog_->ItemRect(D::kToolGroup);
    const platform::Rect output = dialog_->ItemRect(1047);
    const platform::Rect image = dialog_->ItemRect(1005);
    EXPECT_EQ(image.right, client.right - 4);
    EXPECT_EQ(tools.top, projection.bottom + 4);
    EXPECT_EQ(tools.left, projection.left);
    EXPECT_EQ(output.bottom, client.bottom - 4);
    EXPECT_LE(dialog_->ItemRect(D::kToolList).bottom, output.top);
    EXPECT_EQ(dialog_->Canvas()->geometry().right() + 1, output.left - 4);
  };
  check();
  EXPECT_LT(CprViewBrightShare(), 0.005);  // no tool: the projected CPR is empty
  Shot("nerve_dialog_default.png");
  const QSize before = dialog_->size();
  dialog_->resize(1600, 1000);
  vx::test::Pump(100);
  check();
  Shot("nerve_dialog_large.png");
  dialog_->resize(before);
  vx::test::Pump(100);
}

TEST_F(NerveDialogTest, B_CprCreatesAToolThatEndsActive) {
  Labels().DeleteAll();
  ASSERT_EQ(NerveToolSerialCounter, 0);
  Click(D::kNewCprTool);
  LabelInterface* tool = Labels().CurrentLabel();
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->GetType(), kLabelTypeCprToolForNerve);
  EXPECT_EQ(tool->GetName(), "神经曲线-1");
  EXPECT_EQ(CurrentNerveToolId, tool->GetId());
  EXPECT_EQ(NerveToolActive, 1);
  EXPECT_EQ(CprProfileTicksShown, 0);
  EXPECT_TRUE(Checked(D::kActivate));
  // The tool took the configured colours.
  auto* nerve = dynamic_cast<LabelCprToolForNerve*>(tool);
  ASSERT_NE(nerve, nullptr);
  EXPECT_FLOAT_EQ(nerve->NormalColor()[0], 10.0f / 255.0f);
  EXPECT_FLOAT_EQ(nerve->SelectColor()[2], 1.0f);
  // Listed as row 0 in the selected colour while active, in the normal one while not.
  EXPECT_TRUE(RowHasColour(0, qRgb(255, 175, 0)));
  // The control shows the off-screen picture as it is (one copy).
  vx::test::Pump(30);
  const QImage shown =
      dialog_->Item(D::kToolList)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), dialog_->ListImage().size());
  EXPECT_EQ(shown, dialog_->ListImage());
  // A second "CPR" while it is being drawn makes no new tool and still ends active.
  Click(D::kNewCprTool);
  EXPECT_EQ(Labels().CurrentLabel(), tool);
  EXPECT_EQ(NerveToolSerialCounter, 1);
  EXPECT_EQ(NerveToolActive, 1);
  // 激活 turns the tools off.
  Click(D::kActivate);
  EXPECT_EQ(NerveToolActive, 0);
  EXPECT_FALSE(Checked(D::kActivate));
  EXPECT_TRUE(RowHasColour(0, qRgb(33, 133, 133)));
  EXPECT_FALSE(RowHasColour(0, qRgb(255, 175, 0)));
  // Over another kind of label being drawn, "CPR" puts a new tool in its place.
  Host().LabelCommand(5, -1, 0, "");
  Click(D::kNewCprTool);
  ASSERT_NE(Labels().CurrentLabel(), nullptr);
  EXPECT_EQ(Labels().CurrentLabel()->GetType(), kLabelTypeCprToolForNerve);
  EXPECT_EQ(Labels().CurrentLabel()->GetName(), "神经曲线-2");
  EXPECT_EQ(NerveToolActive, 1);
}

TEST_F(NerveDialogTest, C_CtrlTogglesOncePerPress) {
  ASSERT_NE(Labels().CurrentLabel(), nullptr);  // a nerve tool in hand (from B)
  NerveToolActive = 0;
  Host().GetCursorSet()->Select(0, 0);
  auto press = [](QWidget* to, bool repeat) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, QString(), repeat);
    QApplication::sendEvent(to, &e);
    vx::test::Pump(5);
  };
  auto release = [](QWidget* to) {
    QKeyEvent e(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(to, &e);
    vx::test::Pump(5);
  };
  struct Case {
    const char* name;
    QWidget* to;
    int repeats;
  } cases[] = {
      {"dialog", dialog_, 0},
      {"held key on the dialog", dialog_, 5},
      // A button does not take the key: it travels up to the dialog, still one press.
      {"button", dialog_->Item(D::kMove), 3},
      {"canvas", dialog_->Canvas()->Canvas(), 2},
  };
  int expected = 0;
  for (const Case& c : cases) {
    press(c.to, false);
    for (int i = 0; i < c.repeats; ++i) press(c.to, true);
    release(c.to);
    expected = 1 - expected;
    EXPECT_EQ(NerveToolActive, expected) << c.name;
    EXPECT_EQ(Checked(D::kActivate), expected == 1) << c.name;
  }
  // The label in hand is a nerve tool: its cursor was chosen (when this program has it).
  if (Host().GetCursorSet()->cursors[20][0].has_value()) {
    EXPECT_EQ(Host().GetCursorSet()->currentTool, 20);
  }
  // The highlight follows: the tool in hand is selected, shown in the select colour while active.
  press(dialog_, false);
  release(dialog_);
  EXPECT_EQ(NerveToolActive, 1 - expected);
  EXPECT_EQ(RowHasColour(0, qRgb(255, 175, 0)), NerveToolActive == 1);
}

TEST_F(NerveDialogTest, D_TracedCurveDrivesTheProjectedCpr) {
  StartOver();
  Click(D::kNewCprTool);
  LabelInterface* tool = Labels().CurrentLabel();
  ASSERT_NE(tool, nullptr);
  const int id = tool->GetId();
  // The curve goes down through the sagittal view (slice view of sub-kind 3).
  WindowInterface* sagittal = nullptr;
  for (int i = 0; i < Host().WindowCount(); ++i)
    if (Host().GetWindow(i)->GetType() == 1 && Host().GetWindow(i)->GetSubKind() == 3)
      sagittal = Host().GetWindow(i);
  ASSERT_NE(sagittal, nullptr);
  QWidget* canvas = dialog_->Canvas()->Canvas();
  const double at[][2] = {{0.40, 0.30}, {0.45, 0.42}, {0.52, 0.55}, {0.60, 0.68}};
  // The pointer moves onto each place first, as a hand does: the view hands a press to the
  // label being drawn once the pointer has been over it.
  for (const auto& p : at) {
    const QPoint to = InView(sagittal, p[0], p[1]);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(canvas->mapToGlobal(to)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    vx::test::Pump(30);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, InView(sagittal, p[0], p[1]));
    vx::test::Pump(30);
  }
  QTest::mouseClick(canvas, Qt::RightButton, {}, InView(sagittal, 0.60, 0.68));
  vx::test::Pump(50);
  ASSERT_NE(Find(id), nullptr);
  int n = 0;
  const Point3* points = tool->GetSecondaryPoints(n);  // the control points
  ASSERT_EQ(n, 4);
  // All in the sagittal plane, going down: what the clicks give on the CPU side.
  for (int i = 1; i < n; ++i) {
    EXPECT_NEAR(points[i].x, points[0].x, 1e-3f) << i;
    EXPECT_NE(points[i].z, points[i - 1].z) << i;
  }
  // The tool reported itself, and every CPR view follows it.
  bool heard = false;
  for (const Heard& h : dialog_->Of(WM_CPR_TOOL_CHANGED)) heard |= h.w == id;
  EXPECT_TRUE(heard);
  WindowInterface* cpr = ViewOfType(2048);
  ASSERT_NE(cpr, nullptr);
  EXPECT_EQ(cpr->GetCprToolId(), id);
  EXPECT_GT(CprViewBrightShare(), 0.05);
  Shot("nerve_dialog_traced.png");
  // 删除 through the menu: the projected CPR is left empty, without a path.
  dialog_->DrawNerveToolList();
  ChooseFromMenu(0, D::kDelete);
  EXPECT_EQ(Find(id), nullptr);
  EXPECT_EQ(cpr->GetCprToolId(), -1);
  EXPECT_LT(CprViewBrightShare(), 0.005);
  Shot("nerve_dialog_deleted.png");
}

TEST_F(NerveDialogTest, E_ListPagesOfFiveAndSixTools) {
  StartOver();
  std::vector<int> ids;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(ListedTool()->GetId());
    // A label of another kind between the tools leaves no gap in the list.
    if (i == 1) Host().LabelCommand(5, 1, 1, "0,0,0/10,10,0");
  }
  ASSERT_EQ(Labels().CountNerveCprTools(), 5);
  ASSERT_EQ(Labels().LabelCount(), 6);
  for (int k = 0; k < 5; ++k) ASSERT_EQ(dialog_->NerveTool(k)->GetId(), ids[std::size_t(k)]) << k;
  EXPECT_EQ(dialog_->NerveTool(5), nullptr);
  dialog_->DrawNerveToolList();
  for (int r = 0; r < 5; ++r) EXPECT_TRUE(RowHasText(r)) << r;
  // Five tools: ">" stays on page 0.
  Click(D::kNextToolPage);
  EXPECT_EQ(dialog_->ListPage(), 0);
  // A sixth, being drawn, is numbered last and shows alone on page 1.
  Host().LabelCommand(103, -1, 0, "");
  const int sixth = Labels().CurrentLabel()->GetId();
  EXPECT_EQ(dialog_->NerveTool(5)->GetId(), sixth);
  // The new tool is the selected one: the first is chosen in the list, then the sixth.
  QTest::mouseClick(dialog_, Qt::LeftButton, {}, RowPoint(0));
  vx::test::Pump(20);
  EXPECT_EQ(CurrentNerveToolId, ids[0]);
  EXPECT_EQ(ViewOfType(2048)->GetCprToolId(), ids[0]);
  Click(D::kNextToolPage);
  EXPECT_EQ(dialog_->ListPage(), 1);
  EXPECT_TRUE(RowHasText(0));
  for (int r = 1; r < 5; ++r) EXPECT_FALSE(RowHasText(r)) << r;
  Click(D::kNextToolPage);
  EXPECT_EQ(dialog_->ListPage(), 1);
  // A click on its row selects it and binds every CPR view.
  QTest::mouseClick(dialog_, Qt::LeftButton, {}, RowPoint(0));
  vx::test::Pump(20);
  EXPECT_EQ(CurrentNerveToolId, sixth);
  for (int i = 0; i < Host().WindowCount(); ++i) {
    const WindowInterface* view = Host().GetWindow(i);
    if (view->GetType() == 4 || view->GetType() == 1024 || view->GetType() == 2048) {
      EXPECT_EQ(view->GetCprToolId(), sixth) << i;
    }
  }
  // Again on the selected tool: nothing, not even a redraw.
  const int draws = dialog_->ListDraws();
  QTest::mousePress(dialog_, Qt::LeftButton, {}, RowPoint(0));
  QTest::mouseRelease(dialog_, Qt::LeftButton, {}, RowPoint(0));
  EXPECT_EQ(dialog_->ListDraws(), draws);
  // Rows without a tool and points off the picture select nothing.
  for (const QPoint& p : {RowPoint(3), ListPoint(-2, 5), ListPoint(5, 200)}) {
    QTest::mouseClick(dialog_, Qt::LeftButton, {}, p);
    EXPECT_EQ(CurrentNerveToolId, sixth);
  }
  Click(D::kPreviousToolPage);
  EXPECT_EQ(dialog_->ListPage(), 0);
  Click(D::kPreviousToolPage);
  EXPECT_EQ(dialog_->ListPage(), 0);
  QTest::mouseClick(dialog_, Qt::LeftButton, {}, RowPoint(2));
  vx::test::Pump(20);
  EXPECT_EQ(CurrentNerveToolId, ids[2]);
  // The strip under the fifth row is no row: it must not pick the next page's tool.
  const int stripY = D::kRowsPerPage * D::kRowHeight + 1;
  ASSERT_LT(stripY, dialog_->ListImage().height());
  QTest::mouseClick(dialog_, Qt::LeftButton, {}, ListPoint(10, stripY));
  EXPECT_EQ(CurrentNerveToolId, ids[2]);
}

TEST_F(NerveDialogTest, F_MenuRenames) {
  StartOver();
  LabelInterface* a = ListedTool();
  LabelInterface* b = ListedTool();
  const std::string bName = b->GetName();
  dialog_->DrawNerveToolList();
  // The menu opens at the pointer, 60 wide and 20 per row, and remembers the list number.
  QTest::mouseClick(dialog_, Qt::RightButton, {}, RowPoint(1));
  vx::test::Pump(20);
  CPopMenuDialog* menu = dialog_->Menu();
  ASSERT_TRUE(menu->isVisible());
  EXPECT_EQ(dialog_->MenuListNumber(), 1);
  EXPECT_EQ(menu->geometry().topLeft(), dialog_->mapToGlobal(RowPoint(1)));
  EXPECT_EQ(menu->size(), QSize(60, 100));
  EXPECT_EQ(menu->Rows(),
            (std::vector<std::string>{"重命名", "继续编辑", "删末尾点", "删除", "关闭菜单"}));
  // A press elsewhere in the dialog hides it; a right click on an empty row opens nothing.
  QTest::mouseClick(dialog_, Qt::LeftButton, {}, ListPoint(-30, -30));
  EXPECT_FALSE(menu->isVisible());
  QTest::mouseClick(dialog_, Qt::RightButton, {}, RowPoint(3));
  EXPECT_FALSE(menu->isVisible());
  // Moving the dialog hides it too.
  QTest::mouseClick(dialog_, Qt::RightButton, {}, RowPoint(0));
  ASSERT_TRUE(menu->isVisible());
  dialog_->move(10, 10);
  ASSERT_TRUE(WaitFor([&] { return !menu->isVisible(); }, 2000));
  dialog_->move(0, 0);
  vx::test::Pump(50);

  // Rename through the real editor: typed text and OK, X, and an empty name.
  struct Case {
    const char* typed;
    bool ok;
    std::string expected;
  } cases[] = {{"下牙槽神经", true, "下牙槽神经"}, {"丢弃", false, "下牙槽神经"}, {"", true, ""}};
  for (const Case& c : cases) {
    bool ran = false;
    QPoint editorAt;
    D::SetRenameRunner([&](platform::Dialog& editor) {
      QTimer::singleShot(0, &editor, [&] {
        ran = true;
        editorAt = dialog_->mapFromGlobal(editor.pos());
        editor.SetItemText(CEditTextDialog::kEdit, "");
        editor.ItemAs<QLineEdit>(CEditTextDialog::kEdit)->insert(QString::fromUtf8(c.typed));
        QTest::mouseClick(editor.Item(c.ok ? CEditTextDialog::kOk : CEditTextDialog::kClose),
                          Qt::LeftButton);
      });
      return editor.DoModal();
    });
    ChooseFromMenu(0, D::kRename);
    EXPECT_TRUE(ran) << c.typed;
    EXPECT_EQ(a->GetName(), c.expected) << c.typed;
    EXPECT_EQ(b->GetName(), bName);
    // The editor opens where the menu did, kept inside the dialog.
    const QPoint wanted = dialog_->mapFromGlobal(dialog_->mapToGlobal(RowPoint(0)));
    EXPECT_EQ(editorAt.y(), wanted.y());
    EXPECT_LE(editorAt.x(), wanted.x());
  }
  D::SetRenameRunner({});
  // 关闭菜单 changes nothing.
  ChooseFromMenu(1, D::kCloseMenu);
  EXPECT_EQ(Labels().LabelCount(), 2);
  EXPECT_EQ(b->GetName(), bName);
}

TEST_F(NerveDialogTest, G_MenuResumesShortensAndDeletes) {
  StartOver();
  LabelInterface* a = ListedTool();
  LabelInterface* b = ListedTool();
  const int aId = a->GetId(), bId = b->GetId();
  const Point3 three[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  a->SetPoints(3, three);
  b->SetPoints(3, three);
  dialog_->DrawNerveToolList();

  // 继续编辑 while a line is being drawn and one of its handlers runs: the tool becomes the
  // label being drawn (numbered last), the line goes only once the handler has returned.
  const int lineId = Host().LabelCommand(5, -1, 0, "");
  LabelInterface* line = Labels().CurrentLabel();
  ASSERT_NE(line, nullptr);
  {
    LabelManager::DispatchScope handler(&Labels());
    ChooseFromMenu(0, D::kResume);
    EXPECT_EQ(Labels().CurrentLabel(), a);
    EXPECT_TRUE(Labels().IsDiscarded(line));
    EXPECT_EQ(line->GetId(), lineId);  // still alive while the handler runs
  }
  EXPECT_EQ(Find(lineId), nullptr);
  EXPECT_EQ(dialog_->NerveTool(0), b);
  EXPECT_EQ(dialog_->NerveTool(1), a);
  EXPECT_EQ(Labels().LabelCount(), 1);

  // 删末尾点 on the listed one: a point fewer, and it is the one being drawn; the tool drawn so
  // far (a, never finished) is given up for it.
  ChooseFromMenu(0, D::kDropLastPoint);
  int n = 0;
  b->GetSecondaryPoints(n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Labels().CurrentLabel(), b);
  EXPECT_EQ(Find(aId), nullptr);

  // 删除 of the tool the CPR views show: gone, and the views are left without a path.
  CurrentNerveToolId = -1;
  QTest::mouseClick(dialog_, Qt::LeftButton, {}, RowPoint(0));
  vx::test::Pump(20);
  ASSERT_EQ(CurrentNerveToolId, bId);
  WindowInterface* cpr = ViewOfType(2048);
  ASSERT_EQ(cpr->GetCprToolId(), bId);
  ChooseFromMenu(0, D::kDelete);
  EXPECT_EQ(Find(bId), nullptr);
  EXPECT_EQ(Labels().CountNerveCprTools(), 0);
  EXPECT_EQ(cpr->GetCprToolId(), -1);
  EXPECT_EQ(CurrentNerveToolId, -1);
  EXPECT_FALSE(RowHasText(0));
  EXPECT_LT(CprViewBrightShare(), 0.005);
  // A menu choice whose tool has gone does nothing.
  platform::SendMessage(dialog_, WM_POPUP_MENU_CHOSEN, 0, 0);
  EXPECT_EQ(Labels().LabelCount(), 0);
}

TEST_F(NerveDialogTest, I_ClearKeepsTheNerveTools) {
  StartOver();
  LabelInterface* a = ListedTool();
  Host().LabelCommand(5, 1, 1, "0,0,0/10,10,0");
  LabelInterface* b = ListedTool();
  Host().LabelCommand(8, 1, 1, "0,0,0/20,10,0");
  Host().LabelCommand(103, -1, 0, "");
  LabelInterface* drawing = Labels().CurrentLabel();
  ASSERT_EQ(Labels().LabelCount(), 4);
  Click(D::kClear);
  EXPECT_EQ(Labels().LabelCount(), 2);
  EXPECT_EQ(Labels().LabelAt(0), a);
  EXPECT_EQ(Labels().LabelAt(1), b);
  EXPECT_EQ(Labels().CurrentLabel(), drawing);
}

TEST_F(NerveDialogTest, H_ButtonsThatDifferFromTheFrame) {
  StartOver();
  NerveToolActive = 0;
  // 移动, 缩放, 旋转 go to the MPR, VR, CPR, MIP and projected CPR views.
  const std::uintptr_t all = BitsOf(0x817);
  ASSERT_EQ(all, 0x1Fu);
  struct ToolCase {
    int id, tool, code;
  } tools[] = {{D::kMove, 2, 2002}, {D::kZoom, 3, 2003}, {D::kRotate, 4, 2001}};
  for (const ToolCase& t : tools) {
    Activate(ViewOf(1));
    dialog_->heard.clear();
    Click(t.id);
    EXPECT_EQ(Tools(), std::vector<int>(5, t.tool)) << t.id;
    ASSERT_FALSE(ToolNotices().empty());
    EXPECT_EQ(std::uintptr_t(ToolNotices().back().w), all);
    EXPECT_EQ(ToolNotices().back().l, t.code);
    EXPECT_TRUE(Checked(t.id));
    Click(t.id);
    EXPECT_EQ(Tools(), std::vector<int>(5, 0)) << t.id;
    EXPECT_FALSE(Checked(t.id));
  }
  // 增强 flips the sharpening of the slice views and its check.
  const int convolution = Station().EnableConvolution;
  Click(D::kSharpen);
  EXPECT_EQ(Station().EnableConvolution, convolution ? 0 : 1);
  EXPECT_EQ(MprConvolutionEnabled, Station().EnableConvolution != 0);
  EXPECT_EQ(Checked(D::kSharpen), Station().EnableConvolution != 0);
  Click(D::kSharpen);
  EXPECT_EQ(Station().EnableConvolution, convolution);
  // 十字 arms the nerve tracing tool.
  Click(D::kCross);
  ASSERT_NE(Labels().CurrentLabel(), nullptr);
  EXPECT_EQ(Labels().CurrentLabel()->GetType(), 45);
  Labels().DeleteCurrentLabel();
  // 颠倒 is the VR plane cut.
  const bool cut = VrPlaneCutEnabled;
  Click(D::kFlip);
  EXPECT_EQ(VrPlaneCutEnabled, !cut);
  EXPECT_EQ(Checked(D::kFlip), !cut);
  Click(D::kFlip);
  EXPECT_EQ(VrPlaneCutEnabled, cut);
  // VR颜色: the convolution dialog when configured (and the curve editor not), above the button.
  Station().EnableVRColorDialog = 0;
  Station().EnableConvolutionDialog = 1;
  Click(D::kVrColor);
  CConvolutionDlg* weights = dialog_->Convolution();
  ASSERT_NE(weights, nullptr);
  EXPECT_TRUE(weights->isVisible());
  const platform::Rect button = dialog_->ItemRect(D::kVrColor);
  const platform::Point corner = dialog_->ClientToScreen({button.right, button.top});
  EXPECT_EQ(weights->frameGeometry().topLeft() +
                QPoint(weights->frameSize().width(), weights->frameSize().height()),
            QPoint(corner.x, corner.y));
  weights->ShowWindow(false);
  Station().EnableConvolutionDialog = 0;
  Click(D::kVrColor);
  EXPECT_TRUE(dialog_->VrColorList()->isVisible());
  dialog_->VrColorList()->ShowWindow(false);
  // 截图 in record mode: 1 → 2 (正在录制, checked) → 1, no screenshot asked for.
  Station().EnableAutoRecordScreen = 1;
  dialog_->RefreshScreenshotButton();
  Click(D::kScreenshot);
  EXPECT_EQ(Station().EnableAutoRecordScreen, 2);
  EXPECT_EQ(Button(D::kScreenshot)->TipText(), "正在录制");
  EXPECT_TRUE(Checked(D::kScreenshot));
  Click(D::kScreenshot);
  EXPECT_EQ(Station().EnableAutoRecordScreen, 1);
  EXPECT_EQ(Button(D::kScreenshot)->TipText(), "未录制");
  Station().EnableAutoRecordScreen = 0;
  dialog_->RefreshScreenshotButton();
  // The list's pages: "<" on page 0 and ">" with no tools do nothing.
  Click(D::kPreviousToolPage);
  Click(D::kNextToolPage);
  EXPECT_EQ(dialog_->ListPage(), 0);
}

TEST_F(NerveDialogTest, H2_ConvolutionTakesClicksWhileTheFrameIsModal) {
  ModalFrame modal(dialog_);
  Station().EnableVRColorDialog = 0;
  Station().EnableConvolutionDialog = 1;
  Click(D::kVrColor);
  CConvolutionDlg* weights = dialog_->Convolution();
  ASSERT_NE(weights, nullptr);
  ASSERT_TRUE(weights->isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(weights));
  auto* slider = qobject_cast<QSlider*>(weights->Item(CConvolutionDlg::kSliders[1]));
  ASSERT_NE(slider, nullptr);
  const int before = slider->value();
  const std::string text = weights->GetItemText(CConvolutionDlg::kEdits[1]);
  // A click on the track, well away from the handle, steps the weight.
  const bool handleLeft = before < (slider->minimum() + slider->maximum()) / 2;
  ClickThroughWindow(slider, QPoint(handleLeft ? slider->width() - 4 : 4, slider->height() / 2));
  EXPECT_NE(slider->value(), before);
  EXPECT_NE(weights->GetItemText(CConvolutionDlg::kEdits[1]), text);
  slider->setValue(before);
  weights->ShowWindow(false);
  Station().EnableConvolutionDialog = 0;
}

TEST_F(NerveDialogTest, Z_CloseAsksAndTearsDown) {
  std::vector<std::string> asked;
  int answer = 2;
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return answer;
  });
  ASSERT_TRUE(CloseUntil(dialog_, [&] { return !asked.empty(); }));
  EXPECT_EQ(asked.front(), "退出神经三维？");
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_NE(dialog_->Menu(), nullptr);
  answer = 1;
  asked.clear();
  ASSERT_TRUE(CloseUntil(dialog_, [&] { return !asked.empty(); }));
  vx::test::Pump(50);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->Canvas(), nullptr);
  EXPECT_EQ(dialog_->Menu(), nullptr);
  EXPECT_EQ(dialog_->Convolution(), nullptr);
}

}  // namespace
}  // namespace vx::tridex::test

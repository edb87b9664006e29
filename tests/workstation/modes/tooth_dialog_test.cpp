// The dental dialog driven by QTest under X with Mesa on the CT head phantom: the start state, the
// switch between the MPR and the CPR layout (views 0 to 10, the labels of the cross-section views,
// the tooth curves, the panel groups), the tooth curve drawn by clicks and the cross-sections
// spread along it, the spacing's floor, ceiling and ignored text, the spread with and without an
// active cross-section, "清除" by the type each label reports, the implant models with their
// expansion outlines against the sections of the offset surfaces computed here, the labels taking
// the depth of a paged slice, and the close question.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFocusEvent>
#include <QMouseEvent>

#include "platform/gui/filedialogs.h"
#include "tests/support/numeric_locale.h"
#include "tests/workstation/modes/mode_dialog_fixture.h"
#include "tests/workstation/views/sphere_model.h"
#include "workstation/labels/label_base.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/nerve_cpr_tool.h"
#include "workstation/modes/model_picker.h"
#include "workstation/modes/section_spacing.h"
#include "workstation/modes/tooth_dialog.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/wl_preset_list.h"
#include "workstation/views/cpr_vertical_view.h"
#include "workstation/views/model_manager.h"
#include "workstation/views/mpr_view.h"
#include "workstation/views/view_display.h"

namespace vx::tridex::test {
namespace {

using D = Cvx3DToothDlg;
using Ids = std::initializer_list<int>;

constexpr int kCrossSection = 1024;

class ToothDialogTest : public ModeDialogSuite<Cvx3DToothDlg> {
 protected:
  static void SetUpTestSuite() {
    ProductMode = 2;
    CprSectionSpacing = 1.0f;
    CprProfileTicksShown = 1;
    ModelExpansionLevel = 0;
    MprDepthFollow = false;
    MakeDialog();
  }
  static void TearDownTestSuite() {
    ModeDialogSuite<Cvx3DToothDlg>::TearDownTestSuite();
    MprDepthFollow = false;
    ModelExpansionLevel = 0;
    CprSectionSpacing = 1.0f;
  }

  static LabelManager& Labels() { return Host().Labels(); }
  static bool Visible(int id) { return dialog_->Item(id) && dialog_->Item(id)->isVisible(); }
  static std::vector<int> Shown() {
    std::vector<int> out;
    for (int i = 0; i < Host().WindowCount(); ++i) out.push_back(Host().GetWindow(i)->IsShown());
    return out;
  }
  static std::vector<float> Offsets() {
    std::vector<float> out;
    for (int i = 0; i < Host().WindowCount(); ++i)
      if (Host().GetWindow(i)->GetType() == kCrossSection)
        out.push_back(Host().GetWindow(i)->GetCprOffset());
    return out;
  }
  static void SetOffsets(const std::vector<float>& values) {
    std::size_t k = 0;
    for (int i = 0; i < Host().WindowCount() && k < values.size(); ++i)
      if (Host().GetWindow(i)->GetType() == kCrossSection)
        Host().GetWindow(i)->SetCprOffset(values[k++]);
  }
  // A finished label of the host command's kind, made in view `view` (no points needed).
  static LabelInterface* MakeLabel(int command, int view) {
    Host().LabelCommand(command, -1, 0, "");
    LabelInterface* label = Labels().CurrentLabel();
    if (!label) return nullptr;
    label->SetCreateWindow(view);
    Labels().AddFinished(label);
    return Labels().IndexOfLabel(label) >= 0 ? label : nullptr;
  }
  static std::vector<int> ListedTypes() {
    std::vector<int> out;
    for (int i = 0; i < Labels().LabelCount(); ++i) out.push_back(Labels().LabelAt(i)->GetType());
    return out;
  }
  static int CountOf(int type) {
    const std::vector<int> t = ListedTypes();
    return int(std::count(t.begin(), t.end(), type));
  }
  // Canvas client point (y down) of a fraction of view k.
  static QPoint InView(int k, double fx, double fy) {
    int x = 0, y = 0, w = 0, h = 0;
    Host().GetWindow(k)->GetPixelOrigin(x, y);
    Host().GetWindow(k)->GetPixelSize(w, h);
    return QPoint(x + int(fx * w), Host().CanvasHeight() - (y + int(fy * h)));
  }
  static QWidget* CanvasWidget() { return dialog_->Canvas()->Canvas(); }
  // A pointer move over the canvas, delivered at once.
  static void MoveTo(const QPoint& p) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(CanvasWidget()->mapToGlobal(p)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(CanvasWidget(), &move);
  }
  // Draws a tooth curve through the points (fractions of view k) and finishes it.
  static LabelInterface* DrawToothCurve(int k, const std::vector<std::pair<double, double>>& at) {
    Click(D::kCurve);
    LabelInterface* curve = Labels().CurrentLabel();
    if (!curve) return nullptr;
    for (const auto& [fx, fy] : at) {
      // The tool takes the point the pointer moved to.
      MoveTo(InView(k, fx, fy));
      QTest::mouseClick(CanvasWidget(), Qt::LeftButton, {}, InView(k, fx, fy));
      vx::test::Pump(10);
    }
    QTest::mouseClick(CanvasWidget(), Qt::RightButton, {},
                      InView(k, at.back().first, at.back().second));
    vx::test::Pump(20);
    if (Labels().IndexOfLabel(curve) < 0 && Labels().CurrentLabel() == curve)
      ADD_FAILURE() << "the curve was left unfinished with "
                    << static_cast<LabelBase*>(curve)->PointList().count << " points";
    return Labels().IndexOfLabel(curve) >= 0 ? curve : nullptr;
  }
  static void ToLayout(int state) {
    if (dialog_->LayoutState() != state) Click(D::kLayoutSwitch);
    ASSERT_EQ(dialog_->LayoutState(), state);
  }
};

TEST_F(ToothDialogTest, A_StartState) {
  ASSERT_TRUE(Host().IsLoaded());
  EXPECT_EQ(dialog_->LayoutState(), 0);
  EXPECT_EQ(dialog_->GetItemText(D::kSpacingEdit), "1.00");
  EXPECT_EQ(dialog_->GetItemText(D::kThicknessEdit), "0.00");
  EXPECT_TRUE(MprDepthFollow);
  EXPECT_EQ(ModelExpansionLevel, 1);
  for (int id : Ids{D::kExpand0, D::kExpand10, D::kExpand15, D::kExpand20})
    EXPECT_EQ(Checked(id), id == D::kExpand10) << id;
  EXPECT_EQ(Checked(D::kSharpen), Station().EnableConvolution != 0);
  EXPECT_EQ(Button(D::kLayoutSwitch)->TipText(), "切换CPR布局");
  EXPECT_EQ(dialog_->SkinOf(D::kLayoutSwitch), (std::vector<int>{423, 424, 422, 424}));
  EXPECT_EQ(Button(D::kCurve)->TipText(), "CPR曲线");
  EXPECT_EQ(Button(D::kClear)->TipText(), "清除测量标注");
  // The curve tools and the spacing are hidden until "CPR".
  for (int id : Ids{D::kCurve, D::kShowCurve, D::kClearCurves, D::kSpacingEdit, D::kSpacingUp,
                    D::kThicknessEdit, D::kThicker, 1066, 1036})
    EXPECT_FALSE(Visible(id)) << id;
  // The test program has no model library: the model group is hidden, its place kept.
  for (int id : Ids{D::kModels, D::kHideModels, D::kClearModels, D::kExpand0, D::kModelTitle})
    EXPECT_FALSE(Visible(id)) << id;
  EXPECT_EQ(dialog_->ItemRect(1048).top, dialog_->ItemRect(D::kModelGroup).bottom + 4);
  EXPECT_EQ(dialog_->ItemRect(D::kModelGroup).top, dialog_->ItemRect(1046).bottom + 4);
  // No window/level presets here; the frame's unused controls stay hidden.
  EXPECT_EQ(dialog_->GetCount(D::kWlCombo), 0);
  EXPECT_TRUE(dialog_->WlList()->Names().empty());
  for (int id :
       Ids{D::kLoad, D::kText, D::kFlip, D::kLock, D::kDeleteLast, D::kCross, D::kResetOrientation,
           D::kWlList, D::kWlCombo, D::kMaximum, D::kCutInside, D::kRestoreCuts})
    EXPECT_FALSE(Visible(id)) << id;
  EXPECT_EQ(dialog_->Item(D::kTest), nullptr);
  // The CPR layout of type 6: four views shown, the CPR view and six cross-sections hidden.
  ASSERT_EQ(Host().WindowCount(), 11);
  const int types[] = {2, 1, 1, 1, 4, 1024, 1024, 1024, 1024, 1024, 1024};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(Host().GetWindow(i)->GetType(), types[i]) << i;
  EXPECT_EQ(Shown(), (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  const std::vector<float> start = Offsets();
  ASSERT_EQ(start.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(start[k], float(k), 1e-5f) << k;
  const DisplayParams& params = *dialog_->Canvas()->Params();
  ASSERT_EQ(params.layoutCount, 11);
  EXPECT_FLOAT_EQ(params.layouts[7].x, 2 * 0.1667f);
  EXPECT_EQ(params.layouts[7].extra, 2000);
  Shot("tooth_dialog_default.png");
  // The title: the configured one, then with the series and the frame rate.
  EXPECT_EQ(dialog_->GetWindowText().rfind(Station().DialogTitle3, 0), 0u);
  platform::SendMessage(dialog_, WM_FRAME_RATE, 2550, 0);
  EXPECT_EQ(dialog_->GetWindowText(),
            Station().DialogTitle3 + " " + dialog_->Canvas()->SeriesText() + "  帧率: 25");
}

TEST_F(ToothDialogTest, B_ViewToolsReachTheirViews) {
  struct Case {
    int id;
    int mask;
    int tool;
    int code;
  } cases[] = {{D::kMove, 0x417, 2, 2002}, {D::kZoom, 0x417, 3, 2003}, {D::kRotate, 0x12, 4, 2001}};
  Activate(1);
  for (const Case& c : cases) {
    dialog_->heard.clear();
    Click(c.id);
    auto notices = ToolNotices();
    ASSERT_EQ(notices.size(), 1u) << c.id;
    EXPECT_EQ(std::uintptr_t(notices[0].w), BitsOf(c.mask)) << c.id;
    EXPECT_EQ(notices[0].l, c.code);
    EXPECT_TRUE(Checked(c.id));
    for (int i = 0; i < Host().WindowCount(); ++i)
      if (Host().GetWindow(i)->GetType() & c.mask) {
        EXPECT_EQ(Host().GetWindow(i)->GetTool(), c.tool) << c.id << " view " << i;
      }
  }
  // The active view has the rotate tool only when it is a volume view.
  Activate(0);
  Click(D::kRotate);
  EXPECT_EQ(Tools(), std::vector<int>(11, 0));
  EXPECT_FALSE(Checked(D::kRotate));
  // Window/level: slice, CPR and cross-section views take tool 1, the VR view tool 9.
  dialog_->heard.clear();
  Activate(1);
  Click(D::kWl);
  const auto notices = ToolNotices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(std::uintptr_t(notices[0].w), BitsOf(0x405));
  EXPECT_EQ(notices[0].l, 2004);
  EXPECT_EQ(std::uintptr_t(notices[1].w), BitsOf(0x02));
  EXPECT_EQ(notices[1].l, 1004);
  EXPECT_EQ(Host().GetWindow(0)->GetTool(), 9);
  EXPECT_EQ(Host().GetWindow(5)->GetTool(), 1);
  EXPECT_TRUE(Checked(D::kWl));
  Click(D::kWl);
  EXPECT_EQ(Tools(), std::vector<int>(11, 0));
  EXPECT_FALSE(Checked(D::kWl));
}

TEST_F(ToothDialogTest, C_LayoutSwitchShowsAndHidesViewsAndDropsCrossSectionLabels) {
  ToLayout(0);
  Labels().DeleteAll();
  LabelInterface* inSlice = MakeLabel(5, 1);
  LabelInterface* curve = MakeLabel(102, 1);
  ASSERT_NE(inSlice, nullptr);
  ASSERT_NE(curve, nullptr);
  curve->SetVisible(false);
  ASSERT_NE(MakeLabel(8, 6), nullptr);  // made in a cross-section view
  const int before = Labels().LabelCount();
  // A maximised view is restored first.
  Host().Windows().ToggleMaximise(Host().GetWindow(2), 1);
  ASSERT_TRUE(Host().Windows().AnyMaximised());

  Click(D::kLayoutSwitch);
  EXPECT_EQ(dialog_->LayoutState(), 1);
  EXPECT_FALSE(Host().Windows().AnyMaximised());
  EXPECT_EQ(Shown(), (std::vector<int>{0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(Labels().LabelCount(), before - 1);
  EXPECT_GE(Labels().IndexOfLabel(inSlice), 0);
  EXPECT_TRUE(curve->IsVisible());
  EXPECT_EQ(Button(D::kLayoutSwitch)->TipText(), "切换MPR布局");
  EXPECT_EQ(dialog_->SkinOf(D::kLayoutSwitch), (std::vector<int>{426, 427, 425, 427}));
  // Shown from position 1: the groups' frames stay hidden.
  for (int id : Ids{1066, D::kCurve, D::kShowCurve, D::kClearCurves, 1036, D::kThicknessEdit,
                    D::kThicker, D::kSpacingTitle, D::kSpacingEdit, D::kSpacingUp, D::kSpacingDown})
    EXPECT_TRUE(Visible(id)) << id;
  for (int id : Ids{D::kCurveGroup, D::kThicknessGroup}) EXPECT_FALSE(Visible(id)) << id;

  ASSERT_NE(MakeLabel(21, 8), nullptr);
  Click(D::kLayoutSwitch);
  EXPECT_EQ(dialog_->LayoutState(), 0);
  EXPECT_EQ(Shown(), (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Labels().LabelCount(), before - 1);
  EXPECT_GE(Labels().IndexOfLabel(inSlice), 0);
  ASSERT_GE(Labels().IndexOfLabel(curve), 0);
  EXPECT_FALSE(curve->IsVisible());
  EXPECT_EQ(Button(D::kLayoutSwitch)->TipText(), "切换CPR布局");
  for (int id : Ids{D::kCurve, D::kSpacingEdit, D::kThicknessEdit, 1066}) EXPECT_FALSE(Visible(id));
  Labels().DeleteAll();
}

TEST_F(ToothDialogTest, D_ToothCurveBindsTheViewsAndSpreadsTheCrossSections) {
  ToLayout(1);
  Labels().DeleteAll();
  CprProfileTicksShown = 0;
  dialog_->heard.clear();
  LabelInterface* curve =
      DrawToothCurve(1, {{0.25, 0.30}, {0.38, 0.58}, {0.5, 0.66}, {0.62, 0.58}, {0.75, 0.30}});
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->GetType(), kLabelTypeCprToolForTooth);
  // "曲线长" leaves the curve shown in the CPR view whatever it was.
  EXPECT_EQ(CprProfileTicksShown, 1);
  const auto notices = dialog_->Of(WM_CPR_TOOL_CHANGED);
  ASSERT_FALSE(notices.empty());
  for (int i = 0; i < Host().WindowCount(); ++i) {
    const int type = Host().GetWindow(i)->GetType();
    if (type == 4 || type == kCrossSection) {
      EXPECT_EQ(Host().GetWindow(i)->GetCprToolId(), curve->GetId()) << i;
    }
  }
  // Spread around half the path: centre - 2s .. centre + 3s.
  const float half = curve->GetTotalLength() * 0.5f;
  ASSERT_GT(half, 10.0f);
  const std::vector<float> got = Offsets();
  ASSERT_EQ(got.size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[std::size_t(k)], half + float(k - 2), 1e-3f) << k;
  Host().RenderFrame();
  vx::test::Pump(50);
  for (int i = 5; i <= 10; ++i)
    EXPECT_EQ(static_cast<WindowCprVertical*>(Host().GetWindow(i))->LastDrawType(), 1) << i;
  dialog_->resize(1280, 900);
  vx::test::Pump(60);
  Shot("tooth_dialog_cpr_layout.png");

  // "显示隐藏" twice restores the flag and the pictures.
  Click(D::kShowCurve);
  EXPECT_EQ(CprProfileTicksShown, 0);
  EXPECT_EQ(dialog_->SkinOf(D::kShowCurve), (std::vector<int>{305, 306, 304, 306}));
  Click(D::kShowCurve);
  EXPECT_EQ(CprProfileTicksShown, 1);
  EXPECT_EQ(dialog_->SkinOf(D::kShowCurve), (std::vector<int>{356, 357, 355, 357}));

  // A second "曲线长" deletes the finished curve and arms a new one.
  CprProfileTicksShown = 0;
  Click(D::kCurve);
  EXPECT_EQ(CountOf(kLabelTypeCprToolForTooth), 0);
  ASSERT_NE(Labels().CurrentLabel(), nullptr);
  EXPECT_EQ(Labels().CurrentLabel()->GetType(), kLabelTypeCprToolForTooth);
  EXPECT_EQ(CprProfileTicksShown, 1);
  Labels().DeleteCurrentLabel();
  // "清空" deletes every tooth curve and resets the cross-section turn.
  ASSERT_NE(MakeLabel(102, 1), nullptr);
  ASSERT_NE(MakeLabel(102, 1), nullptr);
  ASSERT_NE(MakeLabel(5, 1), nullptr);
  CprCrossSectionTilt = 0.4f;
  Click(D::kClearCurves);
  EXPECT_EQ(CountOf(kLabelTypeCprToolForTooth), 0);
  EXPECT_EQ(Labels().LabelCount(), 1);
  EXPECT_EQ(CprCrossSectionTilt, 0.0f);
  // "重置" too.
  CprCrossSectionTilt = 0.3f;
  Click(D::kReset);
  EXPECT_EQ(CprCrossSectionTilt, 0.0f);
  Labels().DeleteAll();
  dialog_->resize(1055, 946);
  vx::test::Pump(40);
}

// A click on the curve in the CPR view moves the cross-sections to that place of the path; with
// the curve hidden there ("显示隐藏") the same click changes nothing.
TEST_F(ToothDialogTest, D2_ClickOnTheCurveInTheCprViewOnlyWhileItIsShown) {
  ToLayout(1);
  Labels().DeleteAll();
  LabelInterface* curve =
      DrawToothCurve(1, {{0.25, 0.30}, {0.38, 0.58}, {0.5, 0.66}, {0.62, 0.58}, {0.75, 0.30}});
  ASSERT_NE(curve, nullptr);
  ASSERT_EQ(CprProfileTicksShown, 1);
  WindowInterface* cpr = Host().GetWindow(4);
  ASSERT_EQ(cpr->GetType(), 4);
  ASSERT_EQ(cpr->GetCprMode(), 2) << "drawn in the transverse view";
  Host().RenderFrame();
  vx::test::Pump(30);
  // The place a quarter along the path, where the view draws it.
  int count = 0;
  const Point3* path = curve->GetPoints(count);
  ASSERT_GT(count, 8);
  std::vector<float> indexes(static_cast<std::size_t>(count));
  std::vector<float> mapped(indexes.size() * 3);
  for (int i = 0; i < count; ++i) indexes[std::size_t(i)] = float(i);
  ASSERT_EQ(cpr->SampleCpr(indexes.data(), mapped.data()), count);
  const int k = count / 4;
  const Point3 ndc{mapped[std::size_t(3 * k)], mapped[std::size_t(3 * k + 1)], 0.0f};
  const platform::Point pixel = NdcToHoverPixel(ndc, Host().CanvasWidth(), Host().CanvasHeight());
  const QPoint at(pixel.x, pixel.y);
  ASSERT_TRUE(cpr->HitTest(pixel));
  const float along = PolylineLength(path, k + 1);
  // Away from the middle, where the curve's finish left the cross-sections.
  ASSERT_GT(std::fabs(along - curve->GetTotalLength() * 0.5f), 10.0f);
  auto clickOnCurve = [&] {
    MoveTo(at);
    QTest::mouseClick(CanvasWidget(), Qt::LeftButton, {}, at);
    vx::test::Pump(20);
  };
  clickOnCurve();
  std::vector<float> got = Offsets();
  ASSERT_EQ(got.size(), 6u);
  // The row centred there (centre - 2s .. centre + 3s), within a pixel's length of the path.
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(got[std::size_t(j)], along + float(j - 2), 1.0f) << j;
  // Hidden: the click is ignored.
  Click(D::kShowCurve);
  ASSERT_EQ(CprProfileTicksShown, 0);
  const std::vector<float> parked = {40.0f, 41.0f, 42.0f, 43.0f, 44.0f, 45.0f};
  SetOffsets(parked);
  clickOnCurve();
  EXPECT_EQ(Offsets(), parked);
  Click(D::kShowCurve);
  EXPECT_EQ(CprProfileTicksShown, 1);
  Labels().DeleteAll();
}

TEST_F(ToothDialogTest, E_SpacingClampsAndIgnoredText) {
  ToLayout(1);
  struct Step {
    float start;
    int button;
    float expected;
    const char* shown;
  } steps[] = {
      {0.02f, D::kSpacingDown, 0.02f, "0.02"}, {50.0f, D::kSpacingUp, 50.0f, "50.00"},
      {1.0f, D::kSpacingUp, 1.02f, "1.02"},    {1.0f, D::kSpacingDown, 0.98f, "0.98"},
      {0.03f, D::kSpacingDown, 0.01f, "0.01"},
  };
  for (const Step& s : steps) {
    dialog_->SetCprSpacing(s.start);
    Click(s.button);
    EXPECT_NEAR(CprSectionSpacing, s.expected, 1e-5f) << s.start;
    EXPECT_EQ(dialog_->GetItemText(D::kSpacingEdit), s.shown) << s.start;
  }
  struct Typed {
    const char* text;
    float expected;
  } typed[] = {{"0", 1.5f},   {"-1", 1.5f},  {"abc", 1.5f}, {"50.5", 1.5f},
               {"50", 50.0f}, {"0.5", 0.5f}, {"", 0.5f}};
  dialog_->SetCprSpacing(1.5f);
  for (const Typed& t : typed) {
    dialog_->SetItemText(D::kSpacingEdit, t.text);
    EXPECT_FLOAT_EQ(CprSectionSpacing, t.expected) << t.text;
    // The edit keeps what was typed.
    EXPECT_EQ(dialog_->GetItemText(D::kSpacingEdit), t.text);
  }
  // The operation itself clamps.
  struct Clamp {
    float requested;
    float expected;
  } clamps[] = {{0.0f, 0.02f},  {-3.0f, 0.02f}, {NAN, 0.02f},
                {50.0f, 50.0f}, {75.0f, 50.0f}, {0.01f, 0.01f}};
  for (const Clamp& c : clamps) {
    dialog_->SetCprSpacing(c.requested);
    EXPECT_FLOAT_EQ(CprSectionSpacing, c.expected) << c.requested;
  }
  dialog_->SetCprSpacing(1.0f);
  dialog_->SetItemText(D::kSpacingEdit, "1.00");
}

// When the spacing edit ends (Enter, or the focus leaving it), it shows the spacing in effect: a
// number beyond the range taken at its nearer end, other text leaving the spacing as it was.
TEST_F(ToothDialogTest, E2_TheSpacingEditsEndShowsTheSpacingInEffect) {
  ToLayout(1);
  QWidget* edit = dialog_->Item(D::kSpacingEdit);
  ASSERT_NE(edit, nullptr);
  struct Typed {
    const char* text;
    float expected;
    const char* shown;
  } typed[] = {{"0", 0.02f, "0.02"},    {"-3", 0.02f, "0.02"},   {"abc", 1.5f, "1.50"},
               {"", 1.5f, "1.50"},      {"1e9", 50.0f, "50.00"}, {"2.5", 2.5f, "2.50"},
               {"0.001", 0.02f, "0.02"}};
  for (const bool enter : {true, false}) {
    for (const Typed& t : typed) {
      dialog_->SetCprSpacing(1.5f);
      dialog_->SetItemText(D::kSpacingEdit, "");
      dialog_->SetItemText(D::kSpacingEdit, t.text);
      if (enter) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
      } else {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(edit, &out);
      }
      const char* how = enter ? "Enter" : "focus out";
      EXPECT_FLOAT_EQ(CprSectionSpacing, t.expected) << "\"" << t.text << "\", " << how;
      EXPECT_EQ(dialog_->GetItemText(D::kSpacingEdit), t.shown) << "\"" << t.text << "\", " << how;
    }
  }
  dialog_->SetCprSpacing(1.0f);
  dialog_->SetItemText(D::kSpacingEdit, "1.00");
}

// In a decimal-comma locale the spacing edit reads and shows numbers with a point as in any
// other: "0.5" is half a millimetre while typing and when the edit ends, a comma ends the number,
// and hexadecimal, "inf" and "nan" are no numbers.
TEST_F(ToothDialogTest, E3_TheSpacingEditReadsAndShowsAPointInEveryLocale) {
  const vx::test::NumericLocale comma("de_DE.UTF-8");
  if (!comma.Ok()) GTEST_SKIP() << "no de_DE.UTF-8 locale (Debian's locales-all)";
  ToLayout(1);
  QWidget* edit = dialog_->Item(D::kSpacingEdit);
  ASSERT_NE(edit, nullptr);
  struct Typed {
    const char* text;
    float typing;  // the spacing while the text stands in the edit
    float ended;   // and once the edit has ended
    const char* shown;
  } typed[] = {{"0.5", 0.5f, 0.5f, "0.50"},    {"2.25", 2.25f, 2.25f, "2.25"},
               {"1,5", 1.0f, 1.0f, "1.00"},    {"0x10", 1.5f, 0.02f, "0.02"},
               {"nan", 1.5f, 1.5f, "1.50"},    {"inf", 1.5f, 1.5f, "1.50"},
               {"-inf", 1.5f, 1.5f, "1.50"},   {"1e1", 10.0f, 10.0f, "10.00"},
               {" .75", 0.75f, 0.75f, "0.75"}, {"99999999999", 1.5f, 50.0f, "50.00"}};
  for (const Typed& t : typed) {
    dialog_->SetCprSpacing(1.5f);
    dialog_->SetItemText(D::kSpacingEdit, "");
    dialog_->SetItemText(D::kSpacingEdit, t.text);
    EXPECT_FLOAT_EQ(CprSectionSpacing, t.typing) << "\"" << t.text << "\" typed";
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FLOAT_EQ(CprSectionSpacing, t.ended) << "\"" << t.text << "\" ended";
    EXPECT_EQ(dialog_->GetItemText(D::kSpacingEdit), t.shown) << "\"" << t.text << "\"";
  }
  // The steps write two decimals with a point.
  dialog_->SetCprSpacing(1.0f);
  Click(D::kSpacingUp);
  EXPECT_EQ(dialog_->GetItemText(D::kSpacingEdit), "1.02");
  dialog_->SetCprSpacing(1.0f);
  dialog_->SetItemText(D::kSpacingEdit, "1.00");
}

// The spacing's text as the edit reads it and writes it, in a decimal-comma locale.
TEST(SpacingTextTest, ReadAndWrittenWithAPoint) {
  const vx::test::NumericLocale comma("de_DE.UTF-8");
  if (!comma.Ok()) GTEST_SKIP() << "no de_DE.UTF-8 locale (Debian's locales-all)";
  struct Read {
    const char* text;
    std::optional<float> value;
  } reads[] = {{"0.5", 0.5f},   {"+.5", 0.5f},    {"-.5", 0.02f},    {"1,5", 1.0f},
               {"0x10", 0.02f}, {"1e999", 50.0f}, {"1e-999", 0.02f}, {" 12 mm", 12.0f},
               {"", {}},        {"+", {}},        {".", {}},         {"-.x", {}},
               {"nan", {}},     {"inf", {}},      {"mm 3", {}}};
  for (const Read& r : reads) {
    const std::optional<float> got = TypedSpacing(r.text, 0.02f, 50.0f);
    EXPECT_EQ(got.has_value(), r.value.has_value()) << "\"" << r.text << "\"";
    if (got && r.value) {
      EXPECT_FLOAT_EQ(*got, *r.value) << "\"" << r.text << "\"";
    }
  }
  struct Written {
    float value;
    const char* text;
  } writes[] = {
      {1.0f, "1.00"}, {0.02f, "0.02"}, {50.0f, "50.00"}, {2.376f, "2.38"}, {0.5f, "0.50"}};
  for (const Written& w : writes) EXPECT_EQ(SpacingText(w.value), w.text) << w.value;
}

// The largest spacing that keeps the cross-sections on a path from 0 to its length.
TEST(SectionSpacingLimitTest, TableOfPathsAndAnchors) {
  struct Case {
    float length, anchor;
    int before, after;
    float expected;
  } cases[] = {
      {100.0f, 0.0f, 0, 5, 20.0f},    // from the start: five steps over the whole path
      {100.0f, 40.0f, 0, 5, 12.0f},   // (100 - 40) / 5
      {100.0f, 30.0f, 2, 3, 15.0f},   // 30 / 2 before, (100 - 30) / 3 after
      {100.0f, 90.0f, 5, 0, 18.0f},   // the last one active: 90 / 5
      {0.0f, 10.0f, 0, 5, 50.0f},     // no path
      {1000.0f, 0.0f, 0, 5, 50.0f},   // a long path: the ceiling
      {0.05f, 0.0f, 0, 5, 0.02f},     // a short one: the floor
      {100.0f, 120.0f, 0, 2, 0.02f},  // an anchor past the end: the floor
      {100.0f, 50.0f, 0, 0, 50.0f},   // no other cross-section
  };
  for (const Case& c : cases)
    EXPECT_NEAR(SectionSpacingLimit(c.length, c.anchor, c.before, c.after, 0.02f, 50.0f),
                c.expected, 1e-4f)
        << c.length << " " << c.anchor << " " << c.before << " " << c.after;
}

TEST_F(ToothDialogTest, F_SpreadWithAndWithoutAnActiveCrossSection) {
  ToLayout(1);
  struct Case {
    int active;  // view index
    const char* typed;
    std::vector<float> expected;
  } cases[] = {
      {1, "2", {0, 2, 4, 6, 8, 10}},        {0, "2", {0, 2, 4, 6, 8, 10}},
      {8, "2", {-3, -1, 1, 3, 5, 7}},        // the cross-section at 3 keeps its place
      {5, "0.5", {0, 0.5, 1, 1.5, 2, 2.5}},  // the first one active
      {10, "1", {0, 1, 2, 3, 4, 5}},         // the last one active
  };
  for (const Case& c : cases) {
    dialog_->SetCprSpacing(1.0f);
    SetOffsets({0, 1, 2, 3, 4, 5});
    Activate(c.active);
    // Cleared first, so that the same text typed again is a change.
    dialog_->SetItemText(D::kSpacingEdit, "");
    dialog_->SetItemText(D::kSpacingEdit, c.typed);
    const std::vector<float> got = Offsets();
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(got[k], c.expected[k], 1e-5f) << "active " << c.active << " k " << k;
  }
  // The steps spread from the kept position, without re-centring.
  dialog_->SetCprSpacing(1.0f);
  SetOffsets({10, 11, 12, 13, 14, 15});
  Activate(1);
  Click(D::kSpacingUp);
  const std::vector<float> got = Offsets();
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], 10 + 1.02f * k, 1e-4f) << k;
  dialog_->SetCprSpacing(1.0f);
  dialog_->SetItemText(D::kSpacingEdit, "1.00");
}

TEST_F(ToothDialogTest, G_ThicknessEditSetsTheCprThickness) {
  ToLayout(1);
  auto* cpr = dynamic_cast<WindowMpr*>(Host().GetWindow(4));
  auto* slice = dynamic_cast<WindowMpr*>(Host().GetWindow(1));
  ASSERT_NE(cpr, nullptr);
  ASSERT_NE(slice, nullptr);
  const float sliceBefore = slice->SlabThickness();
  struct Case {
    const char* typed;
    int button;
    const char* shown;
    float thickness;
  } cases[] = {{"2.5", 0, "2.5", 2.5f},
               {"0.30", D::kThinner, "0.00", 0.0f},
               {"1.00", D::kThicker, "1.50", 1.5f},
               {"-2", 0, "-2", 0.0f},
               {"abc", 0, "abc", 0.0f}};
  for (const Case& c : cases) {
    dialog_->SetItemText(D::kThicknessEdit, c.typed);
    if (c.button) Click(c.button);
    EXPECT_EQ(dialog_->GetItemText(D::kThicknessEdit), c.shown) << c.typed;
    EXPECT_FLOAT_EQ(cpr->SlabThickness(), c.thickness) << c.typed;
    EXPECT_FLOAT_EQ(slice->SlabThickness(), sliceBefore) << c.typed;
  }
  dialog_->SetItemText(D::kThicknessEdit, "0.00");
}

TEST_F(ToothDialogTest, H_ClearTakesTheKindsByTheTypeTheyReport) {
  ToLayout(0);
  Labels().DeleteAll();
  struct Case {
    int command;
    const char* what;
    bool removed;
  } cases[] = {
      {8, "arrow", true},
      {5, "line length (reports type 2)", true},
      {21, "angle (reports type 42)", true},
      {41, "curve area", true},
      {40, "curve length", false},
      {10006, "cross measure", false},
      {102, "tooth curve", false},
  };
  std::vector<LabelInterface*> made;
  for (const Case& c : cases) {
    made.push_back(MakeLabel(c.command, 1));
    ASSERT_NE(made.back(), nullptr) << c.what;
  }
  // The reported types that the host commands 2 and 42 select.
  EXPECT_EQ(made[1]->GetType(), 2);
  EXPECT_EQ(made[2]->GetType(), 42);
  // A curve length made in a cross-section view goes too.
  LabelInterface* inCrossSection = MakeLabel(40, 7);
  ASSERT_NE(inCrossSection, nullptr);
  Click(D::kClear);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(Labels().IndexOfLabel(made[i]) < 0, cases[i].removed) << cases[i].what;
  EXPECT_EQ(Labels().LabelCount(), 3);
  Labels().DeleteAll();
}

TEST_F(ToothDialogTest, I_ModelsAndTheirExpansionOutlines) {
  ToLayout(0);
  ModelManager& models = Host().Models();
  // A sphere of 20 mm whose expanded surfaces (attribute arrays 1 to 3) lie 1.0, 1.5 and 2.0 mm
  // further out, as the library stores them.
  constexpr float r = 20.0f;
  constexpr float grow[] = {1.0f, 1.5f, 2.0f};
  {
    std::unique_ptr<ModelDataBase> sphere = SphereModel(r, 40, 80);
    for (int k = 0; k < 3; ++k) {
      sphere->extraVertices[k] = sphere->vertices;
      for (Point3& p : sphere->extraVertices[k]) {
        const float s = (r + grow[k]) / r;
        p = {p.x * s, p.y * s, p.z * s};
      }
    }
    sphere->name = "种植体";
    models.AddModel(std::move(sphere));
  }
  const int model = models.ModelCount() - 1;
  // The group shows once the library has models (the test adds them after the start).
  dialog_->ShowControlGroup(D::kModelsGroup, true, 1);
  EXPECT_TRUE(Visible(D::kModels));
  EXPECT_FALSE(Visible(D::kModelGroup));

  // "模型": models on, the picker centred over the dialog; its choice starts placing a show.
  ModelsShown = 0;
  Click(D::kModels);
  EXPECT_EQ(ModelsShown, 1);
  ASSERT_NE(dialog_->ModelPicker(), nullptr);
  EXPECT_TRUE(dialog_->ModelPicker()->isVisible());
  const QRect mine = dialog_->frameGeometry();
  const QRect its = dialog_->ModelPicker()->frameGeometry();
  EXPECT_LE(std::abs((its.left() - mine.left()) - (mine.right() - its.right())), 1);
  // A press on the dialog hides it, and so does a resize.
  QTest::mouseClick(dialog_, Qt::LeftButton, {}, QPoint(dialog_->width() - 3, 3));
  EXPECT_FALSE(dialog_->ModelPicker()->isVisible());
  Click(D::kModels);
  ASSERT_TRUE(dialog_->ModelPicker()->isVisible());
  dialog_->resize(dialog_->width() + 10, dialog_->height());
  vx::test::Pump(40);
  EXPECT_FALSE(dialog_->ModelPicker()->isVisible());
  dialog_->resize(dialog_->width() - 10, dialog_->height());
  vx::test::Pump(40);
  platform::SendMessage(dialog_, WM_MODEL_CHOSEN, std::uintptr_t(model), 0);
  ModelShowBase* show = models.ShowBeingPlaced();
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->ModelIndex(), model);
  // Placed by a click into slice view 1, then moved 8 mm off that view's plane.
  WindowInterface* view = Host().GetWindow(1);
  const QPoint centre = InView(1, 0.5, 0.5);
  models.OnLButtonDown(view, 0, {centre.x(), centre.y()});
  models.OnLButtonUp(view, 0, {centre.x(), centre.y()});
  ASSERT_TRUE(models.IsPlaced(show));
  float n[3] = {0, 0, 1};
  ASSERT_TRUE(view->GetSlicePlane(n));
  const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (float& v : n) v /= nl;
  constexpr float d = 8.0f;
  float m[16];
  std::copy(show->Placement(), show->Placement() + 16, m);
  const Point3 cross = Host().GetCrossPoint();
  m[12] = cross.x + d * n[0];
  m[13] = cross.y + d * n[1];
  m[14] = cross.z + d * n[2];
  show->SetPlacement(m);

  // The radius of a cut outline in the view plane, about the model's centre (model space).
  const auto radiusOf = [&](const std::vector<Point3>& pts) {
    double sum = 0;
    for (const Point3& p : pts) {
      const double along = p.x * n[0] + p.y * n[1] + p.z * n[2];
      sum += std::sqrt(std::max(0.0, double(p.x * p.x + p.y * p.y + p.z * p.z) - along * along));
    }
    return sum / double(pts.size());
  };
  struct Case {
    int button;
    int level;
    float grow;  // mm; 0: no second outline
  } cases[] = {{D::kExpand15, 2, 1.5f},
               {D::kExpand20, 3, 2.0f},
               {D::kExpand10, 1, 1.0f},
               {D::kExpand0, 0, 0.0f}};
  for (const Case& c : cases) {
    Click(c.button);
    EXPECT_EQ(ModelExpansionLevel, c.level);
    for (int id : Ids{D::kExpand0, D::kExpand10, D::kExpand15, D::kExpand20})
      EXPECT_EQ(Checked(id), id == c.button) << c.button;
    Host().Windows().InvalidateAll();
    Host().RenderFrame();
    const std::vector<Point3>* section = show->CachedOutline(view, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_GT(section->size(), 20u);
    EXPECT_NEAR(radiusOf(*section), std::sqrt(r * r - d * d), 0.15) << c.level;
    if (c.level == 0) continue;
    const std::vector<Point3>* expanded = show->CachedOutline(view, c.level);
    ASSERT_NE(expanded, nullptr) << c.level;
    ASSERT_GT(expanded->size(), 20u);
    const float outer = r + c.grow;
    EXPECT_NEAR(radiusOf(*expanded), std::sqrt(outer * outer - d * d), 0.15) << c.level;
  }
  // Levels outside 0 to 3 change nothing.
  dialog_->SelectModelExpansion(4);
  dialog_->SelectModelExpansion(-1);
  EXPECT_EQ(ModelExpansionLevel, 0);
  EXPECT_TRUE(Checked(D::kExpand0));

  // On the screen: white pixels on the expanded ring, none without it (canvas read back).
  Click(D::kExpand20);
  const auto whiteNear = [&](float radiusMm) {
    Host().Windows().InvalidateAll();
    int w = 0, h = 0;
    const std::vector<std::uint8_t> rgba = dialog_->Canvas()->ReadCanvasPixels(w, h);
    LabelPickContext context;
    view->FillPickContext(context);
    // The ring of the expanded section about the model's centre, in the view plane.
    float u[3] = {-n[1], n[0], 0};
    if (std::fabs(n[2]) > 0.9f) u[0] = 1, u[1] = 0, u[2] = 0;
    const float ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (float& v : u) v /= ul;
    const float v3[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2],
                         n[0] * u[1] - n[1] * u[0]};
    const float ring = std::sqrt(radiusMm * radiusMm - d * d);
    int hits = 0, samples = 0;
    for (int a = 0; a < 72; ++a) {
      const float t = float(a) * 6.2831853f / 72.0f;
      const float p[3] = {cross.x + ring * (std::cos(t) * u[0] + std::sin(t) * v3[0]),
                          cross.y + ring * (std::cos(t) * u[1] + std::sin(t) * v3[1]),
                          cross.z + ring * (std::cos(t) * u[2] + std::sin(t) * v3[2])};
      const float* M = context.modelToPixel;
      const float px = M[0] * p[0] + M[4] * p[1] + M[8] * p[2] + M[12];
      const float py = M[1] * p[0] + M[5] * p[1] + M[9] * p[2] + M[13];
      const float pw = M[3] * p[0] + M[7] * p[1] + M[11] * p[2] + M[15];
      const int x = int(std::lround(px / (pw != 0 ? pw : 1)));
      const int y = int(std::lround(py / (pw != 0 ? pw : 1)));
      ++samples;
      bool white = false;
      for (int dy = -2; dy <= 2 && !white; ++dy)
        for (int dx = -2; dx <= 2 && !white; ++dx) {
          // Pixel rows are bottom-up; the pick context's y runs down from the canvas top.
          const int cx = x + dx, cy = h - 1 - (y + dy);
          if (cx < 0 || cy < 0 || cx >= w || cy >= h) continue;
          const std::uint8_t* q = &rgba[(std::size_t(cy) * std::size_t(w) + std::size_t(cx)) * 4];
          white = q[0] > 240 && q[1] > 240 && q[2] > 240;
        }
      hits += white;
    }
    return double(hits) / double(samples);
  };
  const double onRing = whiteNear(r + 2.0f);
  EXPECT_GT(onRing, 0.8);
  Shot("tooth_dialog_model_outlines.png");
  Click(D::kExpand0);
  EXPECT_LT(whiteNear(r + 2.0f), 0.1);
  Click(D::kExpand10);

  // "隐藏" flips the models off and on; "清除" removes every show and turns them on.
  ModelsShown = 1;
  Click(D::kHideModels);
  EXPECT_EQ(ModelsShown, 0);
  Click(D::kHideModels);
  EXPECT_EQ(ModelsShown, 1);
  Click(D::kHideModels);
  Click(D::kClearModels);
  EXPECT_EQ(ModelsShown, 1);
  EXPECT_TRUE(models.Shows().empty());
  EXPECT_EQ(models.ShowBeingPlaced(), nullptr);
}

TEST_F(ToothDialogTest, J_LabelsTakeTheDepthOfAPagedSlice) {
  ToLayout(0);
  Labels().DeleteAll();
  LabelInterface* curve = DrawToothCurve(1, {{0.3, 0.4}, {0.5, 0.6}, {0.7, 0.4}});
  ASSERT_NE(curve, nullptr);
  auto* tool = static_cast<LabelBase*>(curve);
  ASSERT_GE(tool->PointList().count, 3);
  const float before = Host().GetCrossPoint().z;
  // One step of a slice view along its normal (the axial one moves z).
  int axial = -1;
  for (int i = 1; i <= 3 && axial < 0; ++i) {
    const float z = Host().GetCrossPoint().z;
    Host().SetRenderParam(6, i, 1);
    if (std::fabs(Host().GetCrossPoint().z - z) > 1e-3f) axial = i;
  }
  ASSERT_GE(axial, 1);
  const float depth = Host().GetCrossPoint().z;
  EXPECT_NE(depth, before);
  for (int k = 0; k < tool->PointList().count; ++k)
    EXPECT_FLOAT_EQ(tool->PointList()[k].z, depth) << k;
  Host().SetRenderParam(6, axial, 2);
  EXPECT_FLOAT_EQ(tool->PointList()[0].z, Host().GetCrossPoint().z);
  Labels().DeleteAll();
}

TEST_F(ToothDialogTest, K_SharpeningAndScreenshot) {
  // "增强" flips the sharpening of the slice views. The dialog never sets the check after the
  // start; the button's own check mode flips it with each click, so it keeps in step.
  for (int round = 0; round < 2; ++round) {
    const int before = Station().EnableConvolution;
    Click(D::kSharpen);
    EXPECT_EQ(Station().EnableConvolution, before ? 0 : 1);
    EXPECT_EQ(MprConvolutionEnabled, Station().EnableConvolution != 0);
    EXPECT_EQ(Checked(D::kSharpen), Station().EnableConvolution != 0);
  }
  // "截图" offers "ScreenShot_<time>.bmp" and writes the whole canvas as a BMP.
  const std::string path = dir_->Path() + "shot.bmp";
  std::string offered;
  platform::SetSaveFileResponder([&](std::string_view, std::string_view, std::string_view,
                                     std::string_view name, std::string_view) {
    offered = std::string(name);
    return std::optional<std::string>(path);
  });
  Click(D::kScreenshot);
  platform::SetSaveFileResponder({});
  EXPECT_EQ(offered.rfind("ScreenShot_", 0), 0u) << offered;
  EXPECT_EQ(offered.size(), std::string("ScreenShot_20261215_034000.bmp").size()) << offered;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  EXPECT_GT(std::int64_t(in.tellg()), 54);
}

TEST_F(ToothDialogTest, Z_CloseQuestionAnsweredBothWays) {
  std::vector<std::string> asked;
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return 2;
  });
  ASSERT_TRUE(CloseUntil(dialog_, [&] { return !asked.empty(); }));
  EXPECT_EQ(asked[0], "退出齿科三维？");
  EXPECT_TRUE(dialog_->isVisible());
  ASSERT_NE(dialog_->Canvas(), nullptr);
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return 1;
  });
  ASSERT_TRUE(CloseUntil(dialog_, [&] { return asked.size() >= 2; }));
  ASSERT_TRUE(WaitFor([] { return dialog_->Canvas() == nullptr; }, 3000));
  EXPECT_EQ(dialog_->ModelPicker(), nullptr);
  CInquiryDialog::SetResponder({});
}

}  // namespace
}  // namespace vx::tridex::test

// The coronary CTA dialog, the mode frame as it stands, driven by QTest under X with Mesa on the
// CT head phantom: every frame command by id against its effect on the views and the panel, the
// render side's notices (title, progress), the popups, 颠倒's reload in the other slice order and
// the close question.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QScreen>

#include "tests/workstation/modes/mode_dialog_fixture.h"
#include "workstation/gpu/memory_objects.h"
#include "workstation/gpu/view_core.h"
#include "workstation/gpu/volume_upload.h"
#include "workstation/labels/label_angle.h"
#include "workstation/labels/label_arrow.h"
#include "workstation/labels/label_cross_length.h"
#include "workstation/labels/label_curve.h"
#include "workstation/labels/label_line.h"
#include "workstation/labels/label_measure.h"
#include "workstation/labels/label_polygon.h"
#include "workstation/labels/label_tables.h"
#include "workstation/modes/coronary_dialog.h"
#include "workstation/render/corner_text.h"
#include "workstation/shell/curve_editor_dialog.h"
#include "workstation/shell/preset_picker.h"
#include "workstation/views/mpr_view.h"

namespace vx::tridex::test {
namespace {

using D = ModeFrameDialog;

class CoronaryDialogTest : public ModeDialogSuite<Cvx3DCoronaryDlg> {
 protected:
  static void SetUpTestSuite() {
    ProductMode = 3;
    MakeDialog();
  }

  // Every voxel of the first data texture, as stored (16 bits), slice after slice.
  static std::vector<std::uint16_t> StoredVolume() {
    const VolumeData* volume = Host().CurrentVolume();
    if (!volume || volume->dataTextures.count < 1 || volume->split) return {};
    RenderCanvas* canvas = dialog_->Canvas()->Canvas();
    canvas->MakeCurrent();
    MemoryInterface* texture = canvas->Core().FindMemoryObject(volume->dataTextures[0]);
    if (!texture) return {};
    std::vector<std::uint16_t> out(std::size_t(volume->size[0]) * volume->size[1] *
                                   volume->size[2]);
    glBindTexture(GL_TEXTURE_3D, texture->GetTextureName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, out.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return out;
  }
};

TEST_F(CoronaryDialogTest, A_FirstLoadTitleAndCrossHair) {
  ASSERT_FALSE(description_->empty());
  EXPECT_EQ(dialog_->LoadsStarted(), 1);
  ASSERT_TRUE(Host().IsLoaded());
  EXPECT_EQ(Host().ProductMode(), ProductMode);
  // The cross-hair flag, 1 at creation, was flipped once by the first load.
  EXPECT_EQ(dialog_->CrossHairFlag(), 0);
  EXPECT_FALSE(Checked(D::kCrossHair));
  Click(D::kCrossHair);
  EXPECT_EQ(dialog_->CrossHairFlag(), 1);
  EXPECT_TRUE(Checked(D::kCrossHair));
  Click(D::kCrossHair);
  // The frame-rate notice: the series between 【 and 】, frames per second by integer division.
  const std::string series = dialog_->Canvas()->SeriesText();
  ASSERT_NE(series.find("头部体模"), std::string::npos) << series;
  struct Case {
    std::uintptr_t w;
    int fps;
  } cases[] = {{2500, 25}, {2550, 25}, {99, 0}};
  for (const Case& c : cases) {
    platform::SendMessage(dialog_, WM_FRAME_RATE, c.w, 0);
    EXPECT_EQ(dialog_->GetWindowText(),
              "Voxamo 冠脉CTA V1.0版 【" + series + "】  帧率: " + std::to_string(c.fps));
  }
  // The template: 颠倒 hidden and disabled, the hidden buttons hidden.
  EXPECT_FALSE(dialog_->Item(D::kFlip)->isVisible());
  EXPECT_FALSE(dialog_->Item(D::kFlip)->isEnabled());
  for (int id : {D::kLoad, D::kText, D::kDeleteLast, D::kCross, D::kTest})
    EXPECT_FALSE(dialog_->Item(id)->isVisible()) << id;
}

TEST_F(CoronaryDialogTest, B_LayoutAtTwoSizes) {
  for (QSize size : {QSize(1055, 946), QSize(1500, 1000), QSize(760, 560)}) {
    dialog_->resize(size);
    vx::test::Pump(60);
    const platform::Rect client = dialog_->GetClientRect();
    const platform::Rect image = dialog_->ItemRect(1005);
    const platform::Rect bottom = dialog_->ItemRect(1047);
    EXPECT_EQ(image.right, client.right - 4);
    EXPECT_EQ(image.top, 4);
    EXPECT_EQ(bottom.bottom, client.bottom - 4);
    EXPECT_EQ(bottom.left, image.left);
    // The groups stack 4 pixels apart where the panel fits the window; in a window lower than
    // the panel they close up (in the same order) instead of lying under the bottom group.
    const bool low = size.height() < 946;
    int previous = image.bottom, previousTop = image.top;
    for (int frame : {1046, 1048, 1034, 1038, 1035}) {
      const platform::Rect r = dialog_->ItemRect(frame);
      if (low) {
        EXPECT_LE(r.top, previous + 4) << frame;
        EXPECT_GT(r.top, previousTop) << frame;
      } else {
        EXPECT_EQ(r.top, previous + 4) << frame;
      }
      EXPECT_EQ(r.left, image.left) << frame;
      previous = r.bottom;
      previousTop = r.top;
    }
    EXPECT_EQ(dialog_->Canvas()->geometry(), QRect(4, 4, image.left - 8, client.bottom - 8));
  }
  dialog_->resize(1055, 946);
  Shot("coronary_dialog_default.png");
  dialog_->resize(1600, 1000);
  Shot("coronary_dialog_large.png");
  dialog_->resize(1055, 946);
  vx::test::Pump(60);
}

TEST_F(CoronaryDialogTest, C_ToolButtonsWithMasksAndCodes) {
  struct Case {
    int id;
    int tool;
    int mask;
    int code;
  } cases[] = {{D::kMove, 2, 0x13, 2002},
               {D::kZoom, 3, 0x13, 2003},
               {D::kRotate, 4, 0x13, 2001},
               {D::kPage, 14, 0x01, 2009}};
  Activate(ViewOf(1));
  ASSERT_EQ(dialog_->Canvas()->GetActiveTool(), 0);
  for (const Case& c : cases) {
    dialog_->heard.clear();
    Click(c.id);
    ASSERT_EQ(ToolNotices().size(), 1u) << c.id;
    EXPECT_EQ(std::uintptr_t(ToolNotices()[0].w), BitsOf(c.mask)) << c.id;
    EXPECT_EQ(ToolNotices()[0].l, c.code);
    for (int i = 0; i < Host().WindowCount(); ++i)
      if (Host().GetWindow(i)->GetType() & c.mask) {
        EXPECT_EQ(Host().GetWindow(i)->GetTool(), c.tool);
      }
    // The check mark moves: only the pressed tool button is checked.
    for (int id : {D::kMove, D::kZoom, D::kRotate, D::kPage, D::kWl, D::kCutInside, D::kCutOutside})
      EXPECT_EQ(Checked(id), id == c.id) << c.id << " " << id;
  }
  // A second press of the active tool switches every view off and unchecks it.
  dialog_->heard.clear();
  Click(D::kPage);
  ASSERT_EQ(ToolNotices().size(), 1u);
  EXPECT_EQ(std::uintptr_t(ToolNotices()[0].w), BitsOf(~0));
  EXPECT_EQ(ToolNotices()[0].l, 0);
  EXPECT_FALSE(Checked(D::kPage));
  EXPECT_EQ(Tools(), std::vector<int>(std::size_t(Host().WindowCount()), 0));
}

TEST_F(CoronaryDialogTest, D_WindowLevelGivesSlicesOneAndVolumeViewsNine) {
  Click(D::kMove);
  dialog_->heard.clear();
  Click(D::kWl);
  EXPECT_TRUE(Checked(D::kWl));
  EXPECT_FALSE(Checked(D::kMove));
  const auto notices = ToolNotices();
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[0].l, 2004);
  EXPECT_EQ(std::uintptr_t(notices[0].w), BitsOf(0x01));
  // This dialog's VR mask is type bit 2 alone: MIP views (bit 16) keep their tool.
  EXPECT_EQ(notices[1].l, 1004);
  EXPECT_EQ(std::uintptr_t(notices[1].w), BitsOf(0x02));
  EXPECT_EQ(notices[2].l, 1004);
  EXPECT_EQ(std::uintptr_t(notices[2].w), BitsOf(0x40));
  for (int i = 0; i < Host().WindowCount(); ++i) {
    const int type = Host().GetWindow(i)->GetType();
    if (type & 1) {
      EXPECT_EQ(Host().GetWindow(i)->GetTool(), 1) << i;
    }
    if (type & 2) {
      EXPECT_EQ(Host().GetWindow(i)->GetTool(), 9) << i;
    }
  }
  // With a view in window/level the button switches every view off.
  Activate(ViewOf(2));
  ASSERT_EQ(dialog_->Canvas()->GetActiveTool(), 9);
  Click(D::kWl);
  EXPECT_FALSE(Checked(D::kWl));
  EXPECT_EQ(Tools(), std::vector<int>(std::size_t(Host().WindowCount()), 0));
}

TEST_F(CoronaryDialogTest, E_LabelCommandsArmTheirKinds) {
  // The kind each button arms, as the label reports it: the line length (command 5) is a line,
  // the angle (21) reports the angle kind.
  struct Case {
    int id;
    int type;
  } cases[] = {{D::kArrow, kLabelTypeArrow},  {D::kAngle, kLabelTypeAngle},
               {D::kLine, kLabelTypeLine},    {D::kCurve, kLabelTypeCurve},
               {D::kArea, kLabelTypePolygon}, {D::kCross, kLabelTypeCrossLength}};
  for (const Case& c : cases) {
    Host().Labels().DeleteCurrentLabel();
    Click(c.id);
    const LabelInterface* label = Host().Labels().CurrentLabel();
    ASSERT_NE(label, nullptr) << c.id;
    EXPECT_EQ(label->GetCreateWindowId(), -1) << c.id;
    EXPECT_EQ(label->GetType(), c.type) << c.id;
  }
  Host().LabelCommand(8, 1, 1, "0,0,0/10,10,0");
  Host().LabelCommand(8, 1, 1, "0,0,0/20,10,0");
  Host().Labels().SelectLabel(nullptr);
  const int before = Host().Labels().LabelCount();
  ASSERT_GE(before, 2);
  Click(D::kDeleteLast);
  EXPECT_EQ(Host().Labels().LabelCount(), before - 1);
  Click(D::kClear);
  EXPECT_EQ(Host().Labels().LabelCount(), 0);
}

TEST_F(CoronaryDialogTest, F_CutToolsArmAndDisarm) {
  EXPECT_FALSE(dialog_->Item(D::kUndoCut)->isEnabled());
  EXPECT_FALSE(dialog_->Item(D::kRestoreCuts)->isEnabled());
  const int vr = ViewOf(2);
  Activate(vr);
  Click(D::kCutInside);
  EXPECT_TRUE(Checked(D::kCutInside));
  EXPECT_EQ(CutInside, 1);
  EXPECT_EQ(Host().GetWindow(vr)->GetTool(), 6);
  EXPECT_TRUE(dialog_->Item(D::kUndoCut)->isEnabled());
  EXPECT_TRUE(dialog_->Item(D::kRestoreCuts)->isEnabled());
  Click(D::kCutOutside);
  EXPECT_TRUE(Checked(D::kCutOutside));
  EXPECT_FALSE(Checked(D::kCutInside));
  EXPECT_EQ(CutInside, 0);
  dialog_->heard.clear();
  Click(D::kCutOutside);
  EXPECT_FALSE(Checked(D::kCutOutside));
  EXPECT_EQ(Host().GetWindow(vr)->GetTool(), 0);
  ASSERT_EQ(ToolNotices().size(), 1u);
  EXPECT_EQ(ToolNotices()[0].l, 0);
  Click(D::kUndoCut);
  Click(D::kRestoreCuts);
  EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(CoronaryDialogTest, G_ProjectionButtons) {
  EXPECT_TRUE(Checked(D::kAverage));
  Activate(ViewOf(1));
  struct Case {
    int id;
    int type;
  } cases[] = {{D::kMaximum, 1}, {D::kMinimum, 2}, {D::kAverage, 0}, {D::kAverage, 0}};
  for (const Case& c : cases) {
    Click(c.id);
    EXPECT_EQ(Host().GetProjectionType(), c.type) << c.id;
    for (int id : {D::kMaximum, D::kMinimum, D::kAverage}) EXPECT_EQ(Checked(id), id == c.id);
  }
}

TEST_F(CoronaryDialogTest, H_InformationCycleAndLock) {
  ASSERT_EQ(InfoDisplayLevel, 1);
  struct Step {
    int level;
    const char* tip;
    int normalBitmap;
  } steps[] = {{2, "隐藏信息", 306}, {3, "匿名信息", 309}, {1, "显示信息", 357}};
  EXPECT_EQ(Button(D::kOverlay)->TipText(), "显示信息");
  for (const Step& s : steps) {
    Click(D::kOverlay);
    EXPECT_EQ(InfoDisplayLevel, s.level);
    EXPECT_EQ(Button(D::kOverlay)->TipText(), s.tip);
    EXPECT_EQ(Button(D::kOverlay)->StateBitmap(vx::CButtonST::kNormal),
              LoadTridexBitmap(s.normalBitmap))
        << s.level;
  }
  const int keep = KeepLabelsShown;
  Click(D::kLock);
  EXPECT_EQ(KeepLabelsShown, 1 - keep);
  EXPECT_EQ(Button(D::kLock)->TipText(), KeepLabelsShown ? "保持显示" : "不保持显示");
  EXPECT_EQ(Button(D::kLock)->StateBitmap(vx::CButtonST::kNormal),
            LoadTridexBitmap(KeepLabelsShown ? 411 : 414));
  Click(D::kLock);
  EXPECT_EQ(KeepLabelsShown, keep);
  // 1017's skin in this dialog is 颠倒's, without a check state.
  EXPECT_EQ(Button(D::kFlip)->TipText(), "将数据上下颠倒");
  EXPECT_FALSE(Button(D::kFlip)->CheckMode());
}

TEST_F(CoronaryDialogTest, I_ThicknessStepsAndTypedValue) {
  const int mpr = ViewOf(1);
  auto* slice = dynamic_cast<WindowMpr*>(Host().GetWindow(mpr));
  ASSERT_NE(slice, nullptr);
  struct Case {
    const char* typed;
    int button;
    const char* shown;
    float thickness;
  } cases[] = {
      {"0.30", D::kThinner, "0.00", 0.0f},
      {"0.00", D::kThicker, "0.50", 0.5f},
      {"1.00", D::kThicker, "1.50", 1.5f},
      {"-2", 0, "-2", 0.0f},
      {"abc", 0, "abc", 0.0f},
  };
  for (const Case& c : cases) {
    dialog_->SetItemText(D::kThicknessEdit, c.typed);
    if (c.button) Click(c.button);
    EXPECT_EQ(dialog_->GetItemText(D::kThicknessEdit), c.shown) << c.typed;
    EXPECT_FLOAT_EQ(slice->SlabThickness(), c.thickness) << c.typed;
  }
  dialog_->SetItemText(D::kThicknessEdit, "0.00");
}

TEST_F(CoronaryDialogTest, J_ResetAndOrientation) {
  const Point3 centre = Host().VolumeCentre();
  Host().CrossPoint() = Point3{centre.x + 20, centre.y - 10, centre.z + 5};
  Click(D::kReset);
  EXPECT_FLOAT_EQ(Host().GetCrossPoint().x, centre.x);
  EXPECT_FLOAT_EQ(Host().GetCrossPoint().y, centre.y);
  EXPECT_FLOAT_EQ(Host().GetCrossPoint().z, centre.z);
  Click(D::kResetOrientation);
  // 清晰VR: quality mode 2 and back, checked with it.
  Click(D::kClearVr);
  EXPECT_EQ(dialog_->QualityMode(), 2);
  EXPECT_TRUE(Checked(D::kClearVr));
  Click(D::kClearVr);
  EXPECT_EQ(dialog_->QualityMode(), 0);
  // VR/MIP swaps its pictures.
  const QImage vr = Button(D::kVrMip)->StateBitmap(vx::CButtonST::kNormal);
  Click(D::kVrMip);
  EXPECT_EQ(dialog_->VrMipState(), 0);
  EXPECT_EQ(Button(D::kVrMip)->StateBitmap(vx::CButtonST::kNormal), LoadTridexBitmap(390));
  Click(D::kVrMip);
  EXPECT_EQ(Button(D::kVrMip)->StateBitmap(vx::CButtonST::kNormal), vr);
}

TEST_F(CoronaryDialogTest, K_ProgressNotices) {
  CProgressDialog* progress = dialog_->Progress();
  platform::SendMessage(dialog_, WM_VOLUME_LOAD_STARTED, 0, 0);
  EXPECT_TRUE(progress->isVisible());
  struct Case {
    std::uintptr_t done;
    std::intptr_t total;
    int pos;
    bool visible;
  } cases[] = {
      {1, 3, 333, true},
      {2, 3, 667, true},
      {1, 0, 667, true},   // a total of 0 never divides
      {0, 0, 667, false},  // equal values hide
  };
  for (const Case& c : cases) {
    platform::SendMessage(dialog_, WM_VOLUME_LOAD_PROGRESS, c.done, c.total);
    EXPECT_EQ(progress->Pos(), c.pos) << c.done << "/" << c.total;
    EXPECT_EQ(progress->isVisible(), c.visible) << c.done << "/" << c.total;
  }
}

// The path tools' change notices reach the render host, which rebuilds the CPR once per turn.
TEST_F(CoronaryDialogTest, K2_PathChangesReachTheHostAsOneRebuild) {
  QCoreApplication::processEvents();
  const int before = Host().CprRebuilds();
  for (int i = 0; i < 3; ++i) platform::SendMessage(dialog_, WM_CPR_TOOL_CHANGED, 5, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(Host().CprRebuilds(), before + 1);
}

TEST_F(CoronaryDialogTest, L_PopupsAndTheirPlaces) {
  CWLListDialog* list = dialog_->WlList();
  const std::vector<std::string> names = list->Names();
  ASSERT_GE(names.size(), 12u);
  Click(D::kWlList);
  ASSERT_TRUE(list->isVisible());
  const QRect button(dialog_->Item(D::kWlList)->mapToGlobal(QPoint(0, 0)),
                     dialog_->Item(D::kWlList)->size());
  EXPECT_EQ(list->geometry().size(), QSize(60, 20 * int(names.size())));
  EXPECT_EQ(list->geometry().right(), button.right());
  EXPECT_EQ(list->geometry().top(), button.bottom() + 1);
  // A press away from its button hides it; a press on its button shows it again.
  QTest::mouseClick(dialog_->Canvas()->Canvas(), Qt::LeftButton, {}, QPoint(30, 30));
  vx::test::Pump(20);
  EXPECT_FALSE(list->isVisible());
  // Without names it opens 60 high.
  list->Names().clear();
  Click(D::kWlList);
  EXPECT_EQ(list->geometry().size(), QSize(60, 60));
  list->Names() = names;
  QTest::mouseClick(dialog_, Qt::LeftButton, {}, QPoint(5, 5));
  vx::test::Pump(20);
  EXPECT_FALSE(list->isVisible());

  // VR颜色: the preset picker, or the curve editor when configured; lower right corner on the
  // button's upper right corner; a press away hides either.
  const QPoint corner =
      dialog_->Item(D::kVrColor)->mapToGlobal(QPoint(dialog_->Item(D::kVrColor)->width(), 0));
  struct Case {
    int configured;
    QWidget* popup;
  } cases[] = {{0, dialog_->VrColorList()}, {1, dialog_->CurveEditor()}};
  for (const Case& c : cases) {
    Station().EnableVRColorDialog = c.configured;
    Click(D::kVrColor);
    ASSERT_TRUE(c.popup->isVisible()) << c.configured;
    EXPECT_FALSE((c.configured ? static_cast<QWidget*>(dialog_->VrColorList())
                               : static_cast<QWidget*>(dialog_->CurveEditor()))
                     ->isVisible());
    const QRect frame = c.popup->geometry();
    EXPECT_EQ(frame.right() + 1, corner.x()) << c.configured;
    EXPECT_EQ(frame.bottom() + 1, corner.y()) << c.configured;
    QTest::mouseClick(dialog_->Canvas()->Canvas(), Qt::LeftButton, {}, QPoint(30, 30));
    vx::test::Pump(20);
    EXPECT_FALSE(c.popup->isVisible()) << c.configured;
  }
  Station().EnableVRColorDialog = 0;
}

TEST_F(CoronaryDialogTest, L2_PresetNamesAreLookedUpCaseBlind) {
  // As the workbench finds them: a name that differs only in letter case is the same preset.
  ASSERT_EQ(ParseWLPreset("Lung-Test,1500,-600"), 1);
  const int row = dialog_->AddString(D::kWlCombo, "LUNG-TEST");
  ASSERT_GE(row, 0);
  dialog_->SetCurSel(D::kWlCombo, row);
  dialog_->SendCommand(D::kWlCombo, platform::CBN_SELCHANGE);
  EXPECT_EQ(dialog_->GetItemText(D::kWidthEdit), "1500");
  EXPECT_EQ(dialog_->GetItemText(D::kLevelEdit), "-600");
  EXPECT_EQ(Host().WindowLevelBlock()[0], 1500);
  EXPECT_EQ(Host().WindowLevelBlock()[1], -600);
  // A name in no preset changes nothing.
  const int unknown = dialog_->AddString(D::kWlCombo, "无此预设");
  dialog_->SetCurSel(D::kWlCombo, unknown);
  dialog_->SendCommand(D::kWlCombo, platform::CBN_SELCHANGE);
  EXPECT_EQ(Host().WindowLevelBlock()[0], 1500);
  dialog_->SetItemText(D::kWidthEdit, "80");
  dialog_->SetItemText(D::kLevelEdit, "40");
  EXPECT_EQ(Host().WindowLevelBlock()[0], 80);
}

TEST_F(CoronaryDialogTest, L3_CurveEditorTakesClicksWhileTheFrameIsModal) {
  ModalFrame modal(dialog_);
  Station().EnableVRColorDialog = 1;
  Click(D::kVrColor);
  CVrColorDialog* editor = dialog_->CurveEditor();
  ASSERT_TRUE(editor->isVisible());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
  const bool shown = editor->ListsShown();
  ClickThroughWindow(editor->Item(CVrColorDialog::kMore));
  EXPECT_NE(editor->ListsShown(), shown);
  ClickThroughWindow(editor->Item(CVrColorDialog::kMore));
  EXPECT_EQ(editor->ListsShown(), shown);
  editor->ShowWindow(false);
  Station().EnableVRColorDialog = 0;
}

// What the screen shows where the picker stands is the picker itself, not the canvas under it.
TEST_F(CoronaryDialogTest, L4_PresetPickerShowsAboveTheCanvas) {
  ModalFrame modal(dialog_);
  Station().EnableVRColorDialog = 0;
  Click(D::kVrColor);
  CVRColorListDialog* picker = dialog_->VrColorList();
  ASSERT_TRUE(picker->isVisible());
  // It does stand over the canvas (all but its right edge).
  QWidget* canvas = dialog_->Canvas();
  const QRect onScreen(picker->mapToGlobal(QPoint(0, 0)), picker->size());
  const QRect canvasOnScreen(canvas->mapToGlobal(QPoint(0, 0)), canvas->size());
  ASSERT_GT(onScreen.intersected(canvasOnScreen).width(), picker->width() / 2);
  Host().RenderFrame();
  EXPECT_GT(ShareShownOnScreen(picker), 0.97);
  picker->ShowWindow(false);
}

// The load's progress stands in the middle of the dialog, over the canvas, and shows there.
TEST_F(CoronaryDialogTest, L5_LoadProgressShowsAboveTheCanvas) {
  ModalFrame modal(dialog_);
  platform::SendMessage(dialog_, WM_VOLUME_LOAD_STARTED, 0, 0);
  QWidget* progress = dialog_->Progress();
  ASSERT_NE(progress, nullptr);
  ASSERT_TRUE(progress->isVisible());
  const QRect onScreen(progress->mapToGlobal(QPoint(0, 0)), progress->size());
  QWidget* canvas = dialog_->Canvas();
  ASSERT_TRUE(QRect(canvas->mapToGlobal(QPoint(0, 0)), canvas->size()).contains(onScreen));
  EXPECT_GT(ShareShownOnScreen(progress), 0.97);
  progress->hide();
}

TEST_F(CoronaryDialogTest, M_TestToolGivesSliceViewsToolEighteen) {
  dialog_->heard.clear();
  Click(D::kTest);
  ASSERT_EQ(ToolNotices().size(), 1u);
  EXPECT_EQ(std::uintptr_t(ToolNotices()[0].w), BitsOf(0x01));
  EXPECT_EQ(ToolNotices()[0].l, 2011);
  for (int i = 0; i < Host().WindowCount(); ++i)
    if (Host().GetWindow(i)->GetType() & 1) {
      EXPECT_EQ(Host().GetWindow(i)->GetTool(), 18);
    }
  Click(D::kMove);
  Click(D::kMove);
}

TEST_F(CoronaryDialogTest, N_FlipReloadsInTheOtherSliceOrder) {
  const std::vector<std::uint16_t> first = StoredVolume();
  const VolumeData* volume = Host().CurrentVolume();
  ASSERT_NE(volume, nullptr);
  const std::size_t slice = std::size_t(volume->size[0]) * volume->size[1];
  const int n = volume->size[2];
  ASSERT_EQ(first.size(), slice * std::size_t(n));
  const int windows = Host().WindowCount();
  const int cornerTexts = Host().GetWindow(1)->GetCornerTexts()->Count();
  ASSERT_EQ(SliceOrderFlag, 1);
  Click(D::kFlip);
  EXPECT_EQ(SliceOrderFlag, 0);
  EXPECT_EQ(dialog_->LoadsStarted(), 2);
  ASSERT_TRUE(Host().IsLoaded());
  const std::vector<std::uint16_t> flipped = StoredVolume();
  ASSERT_EQ(flipped.size(), first.size());
  // The first slice now holds what the last one held, and so on.
  for (int z : {0, n / 2, n - 1})
    EXPECT_TRUE(std::equal(flipped.begin() + std::ptrdiff_t(z * slice),
                           flipped.begin() + std::ptrdiff_t((z + 1) * slice),
                           first.begin() + std::ptrdiff_t((n - 1 - z) * slice)))
        << z;
  EXPECT_FALSE(std::equal(flipped.begin(), flipped.begin() + std::ptrdiff_t(slice), first.begin()));
  // The reload keeps one set of views and one set of corner texts.
  EXPECT_EQ(Host().WindowCount(), windows);
  EXPECT_EQ(Host().GetWindow(1)->GetCornerTexts()->Count(), cornerTexts);
  Click(D::kFlip);
  EXPECT_EQ(SliceOrderFlag, 1);
  EXPECT_EQ(StoredVolume(), first);
}

TEST_F(CoronaryDialogTest, Z_CloseQuestionAnsweredBothWays) {
  std::vector<std::string> asked;
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return 2;
  });
  ASSERT_TRUE(CloseUntil(dialog_, [&] { return !asked.empty(); }));
  EXPECT_EQ(asked[0], "退出冠脉CTA分析？");
  EXPECT_TRUE(dialog_->isVisible());
  ASSERT_NE(dialog_->Canvas(), nullptr);
  EXPECT_TRUE(Host().IsLoaded());
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return 1;
  });
  platform::SendMessage(dialog_, platform::WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return asked.size() == 2; }, 5000));
  vx::test::Pump(50);
  EXPECT_EQ(asked[1], "退出冠脉CTA分析？");
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->Canvas(), nullptr);
  EXPECT_EQ(dialog_->WlList(), nullptr);
  CInquiryDialog::SetResponder({});
}

}  // namespace
}  // namespace vx::tridex::test

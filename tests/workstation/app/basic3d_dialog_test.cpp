// The basic-3D main window for real under X with Mesa, on a CT head phantom written as the
// workbench writes volumes: the first load runs once after the first paint, a close that comes
// in during the load is answered after it, a failed load says why, the panel sits at the right
// at any size with the canvas filling the rest, and every button and edit of the panel drives
// the canvas as it should.
#include <GL/glew.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/setup.h"
#include "platform/gui/filedialogs.h"
#include "platform/gui/msgbox.h"
#include "platform/text.h"
#include "shared/presets.h"
#include "shared/utility.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/app/head_volume.h"
#include "tests/workstation/app/tridex_dialog_fixture.h"
#include "workstation/labels/label_measure.h"
#include "workstation/messages.h"
#include "workstation/render/corner_text.h"
#include "workstation/render/global_defaults.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/shell/basic3d_dialog.h"
#include "workstation/shell/canvas_window.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/skinned_variants.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/shell/tridex_resources.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex {
namespace {

using D = CvxTridexDlg;

using test::CloseUntil;
using test::GlApp;
using test::Heard;
using test::SendWindowClose;
using test::WaitFor;
using RecordingDialog = test::Recording<CvxTridexDlg>;

class Basic3dDialogTest : public test::DialogSuiteBase<RecordingDialog> {
 protected:
  static void SetUpTestSuite() {
    GlApp();
    dir_ = new vx::test::TempDir("vx_basic3d_");
    description_ = new std::string(test::WriteHeadVolume(dir_->Path()));
    ClearWLPresets();
    ResetStationConfig();
    AutoSavePath.Set(dir_->Path() + "auto/");
    dialog_ = new RecordingDialog;
    dialog_->SetProgramFolder(dir_->Path() + "program/");
    dialog_->SetDescriptionPath(*description_);
    ASSERT_TRUE(dialog_->Create());
    dialog_->move(0, 0);
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_));
    ASSERT_TRUE(WaitFor([] { return dialog_->FirstLoadDone(); }));
    vx::test::Pump(100);
  }
  static void TearDownTestSuite() {
    platform::SetMessageBoxResponder({});
    CInquiryDialog::SetResponder({});
    delete dialog_;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete description_;
    delete dir_;
  }
  void SetUp() override { dialog_->heard.clear(); }

  static void Shot(const char* name) {
    vx::test::Pump(80);
    EXPECT_TRUE(vx::test::GrabToPng(dialog_, vx::test::ScreenshotDir() + name));
  }

  static inline vx::test::TempDir* dir_ = nullptr;
  static inline std::string* description_ = nullptr;
};

TEST_F(Basic3dDialogTest, A_FirstPaintLoadsOnceAndShowsTheSeries) {
  ASSERT_FALSE(description_->empty());
  EXPECT_EQ(dialog_->LoadsStarted(), 1);
  ASSERT_TRUE(Host().IsLoaded());
  EXPECT_EQ(Host().WindowCount(), 4);
  // Repaints after the load start nothing.
  dialog_->repaint();
  vx::test::Pump(50);
  EXPECT_EQ(dialog_->LoadsStarted(), 1);
  // The cross-hair command ran after the load: flag 0, button unchecked.
  EXPECT_EQ(dialog_->CrossHairFlag(), 0);
  EXPECT_FALSE(Checked(D::kCrossHair));
  // The series' window went into the edits; the title names the series once a frame ran.
  EXPECT_EQ(dialog_->GetItemText(D::kWidthEdit), "80");
  EXPECT_EQ(dialog_->GetItemText(D::kLevelEdit), "40");
  Host().RenderFrame();
  vx::test::Pump(50);
  const std::string title = dialog_->GetWindowText();
  EXPECT_NE(title.find("头部体模 T:3.5mm 20261214 093000"), std::string::npos) << title;
  EXPECT_NE(title.find("帧率: "), std::string::npos) << title;
  EXPECT_EQ(title.rfind(Station().DialogTitle3, 0), 0u) << title;
  EXPECT_FALSE(dialog_->Progress()->isVisible());
}

TEST_F(Basic3dDialogTest, B_LayoutKeepsThePanelRightAtEverySize) {
  for (QSize size : {QSize(1055, 946), QSize(1500, 1000), QSize(700, 500)}) {
    dialog_->resize(size);
    vx::test::Pump(60);
    const platform::Rect client = dialog_->GetClientRect();
    const platform::Rect image = dialog_->ItemRect(1005);
    const platform::Rect bottom = dialog_->ItemRect(1047);
    EXPECT_EQ(image.right, client.right - 4) << size.width();
    EXPECT_EQ(image.top, 4);
    EXPECT_EQ(bottom.bottom, client.bottom - 4);
    EXPECT_EQ(bottom.left, image.left);
    // Each group follows the one before it, 4 pixels below; in a window lower than the panel
    // they close up, in the same order, instead of lying under the bottom group.
    const bool low = size.height() < 946;
    int previous = image.bottom, previousTop = image.top;
    for (int anchor : {1046, 1048, 1034, 1038, 1035}) {
      const platform::Rect r = dialog_->ItemRect(anchor);
      if (low) {
        EXPECT_LE(r.top, previous + 4) << anchor;
        EXPECT_GT(r.top, previousTop) << anchor;
      } else {
        EXPECT_EQ(r.top, previous + 4) << anchor;
      }
      EXPECT_EQ(r.left, image.left) << anchor;
      previous = r.bottom;
      previousTop = r.top;
    }
    const QRect canvas = dialog_->Canvas()->geometry();
    EXPECT_EQ(canvas, QRect(4, 4, image.left - 8, client.bottom - 8));
    // Controls keep their place in their group.
    EXPECT_EQ(
        dialog_->ItemRect(D::kVrMip).left - image.left,
        dialog_->MapDialogRect({495, 0, 0, 0}).left - dialog_->MapDialogRect({493, 0, 0, 0}).left);
  }
  dialog_->resize(1055, 946);
  vx::test::Pump(100);
  Host().RenderFrame();
  Shot("basic3d_dialog_default.png");
  dialog_->resize(1600, 1000);
  vx::test::Pump(100);
  Host().RenderFrame();
  Shot("basic3d_dialog_large.png");
  dialog_->resize(1055, 946);
  vx::test::Pump(100);
}

TEST_F(Basic3dDialogTest, C_ViewToolsToggleWithTheirNotices) {
  struct Case {
    int id;
    int tool;
    int code;
  } cases[] = {
      {D::kRotate, 4, 2001}, {D::kMove, 2, 2002}, {D::kZoom, 3, 2003}, {D::kPage, 14, 2009}};
  const std::uintptr_t slice = BitsOf(0x13);
  const std::uintptr_t every = BitsOf(~0);
  // A slice view is active; the volume view starts in its own rotate tool.
  Host().Windows().SetActiveWindow(Host().GetWindow(1));
  ASSERT_EQ(dialog_->Canvas()->GetActiveTool(), 0);
  for (const Case& c : cases) {
    dialog_->heard.clear();
    Click(c.id);
    ASSERT_FALSE(ToolNotices().empty()) << c.id;
    EXPECT_EQ(ToolNotices().back().msg, platform::WM_USER + 111u);
    EXPECT_EQ(std::uintptr_t(ToolNotices().back().w), slice);
    EXPECT_EQ(ToolNotices().back().l, c.code);
    EXPECT_TRUE(Checked(c.id));
    for (const Case& other : cases) {
      if (other.id != c.id) {
        EXPECT_FALSE(Checked(other.id)) << other.id;
      }
    }
    for (int i = 0; i < Host().WindowCount(); ++i) {
      if (Host().GetWindow(i)->GetType() & 0x13) {
        EXPECT_EQ(Host().GetWindow(i)->GetTool(), c.tool);
      }
    }
    // The second click on the active tool switches every view back to tool 0.
    dialog_->heard.clear();
    Click(c.id);
    ASSERT_FALSE(ToolNotices().empty());
    EXPECT_EQ(std::uintptr_t(ToolNotices().back().w), every);
    EXPECT_EQ(ToolNotices().back().l, 0);
    EXPECT_FALSE(Checked(c.id));
    EXPECT_EQ(Tools(), std::vector<int>(std::size_t(Host().WindowCount()), 0));
  }
}

TEST_F(Basic3dDialogTest, D_WindowLevelToolGivesSlicesOneAndVolumesNine) {
  Click(D::kMove);
  Click(D::kWl);
  EXPECT_TRUE(Checked(D::kWl));
  EXPECT_FALSE(Checked(D::kMove));
  const auto notices = ToolNotices();
  ASSERT_GE(notices.size(), 3u);
  EXPECT_EQ(notices[notices.size() - 3].l, 2004);
  EXPECT_EQ(std::uintptr_t(notices[notices.size() - 3].w), BitsOf(0x01));
  EXPECT_EQ(notices[notices.size() - 2].l, 1004);
  EXPECT_EQ(std::uintptr_t(notices[notices.size() - 2].w), BitsOf(0x12));
  for (int i = 0; i < Host().WindowCount(); ++i) {
    const int type = Host().GetWindow(i)->GetType();
    EXPECT_EQ(Host().GetWindow(i)->GetTool(), (type & 1) ? 1 : (type & 0x12) ? 9 : 0) << i;
  }
  // With a volume view active (tool 9) the button switches the tools off again.
  Host().Windows().SetActiveWindow(Host().GetWindow(0));
  ASSERT_EQ(dialog_->Canvas()->GetActiveTool(), 9);
  Click(D::kWl);
  EXPECT_FALSE(Checked(D::kWl));
  EXPECT_EQ(Tools(), std::vector<int>(std::size_t(Host().WindowCount()), 0));
}

TEST_F(Basic3dDialogTest, E_CutToolsArmAndDisarm) {
  EXPECT_FALSE(dialog_->Item(D::kUndoCut)->isEnabled());
  EXPECT_FALSE(dialog_->Item(D::kRestoreCuts)->isEnabled());
  Host().Windows().SetActiveWindow(Host().GetWindow(0));  // the volume view
  ASSERT_EQ(Host().GetWindow(0)->GetType() & 2, 2);
  Click(D::kCutInside);
  EXPECT_TRUE(Checked(D::kCutInside));
  EXPECT_EQ(CutInside, 1);
  EXPECT_EQ(Host().GetWindow(0)->GetTool(), 6);
  EXPECT_TRUE(dialog_->Item(D::kUndoCut)->isEnabled());
  EXPECT_TRUE(dialog_->Item(D::kRestoreCuts)->isEnabled());
  // 外切 while the inside cut is armed selects the outside cut.
  Click(D::kCutOutside);
  EXPECT_TRUE(Checked(D::kCutOutside));
  EXPECT_FALSE(Checked(D::kCutInside));
  EXPECT_EQ(CutInside, 0);
  EXPECT_EQ(Host().GetWindow(0)->GetTool(), 6);
  // A second click on the armed side disarms it.
  dialog_->heard.clear();
  Click(D::kCutOutside);
  EXPECT_FALSE(Checked(D::kCutOutside));
  EXPECT_EQ(Host().GetWindow(0)->GetTool(), 0);
  ASSERT_FALSE(ToolNotices().empty());
  EXPECT_EQ(ToolNotices().back().l, 0);
  // A move tool unchecks both cut buttons.
  Click(D::kCutInside);
  Click(D::kMove);
  EXPECT_FALSE(Checked(D::kCutInside));
  Click(D::kMove);
  // Undo and restore go through without a committed cut.
  Click(D::kUndoCut);
  Click(D::kRestoreCuts);
  EXPECT_TRUE(dialog_->isVisible());
}

TEST_F(Basic3dDialogTest, F_ProjectionButtons) {
  EXPECT_TRUE(Checked(D::kAverage));
  Host().Windows().SetActiveWindow(Host().GetWindow(1));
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

TEST_F(Basic3dDialogTest, G_SwitchButtonsCycleWithTheirPictures) {
  // 窗元素: 1 -> 2 -> 3 -> 1 with the tooltips of each state.
  ASSERT_EQ(InfoDisplayLevel, 1);
  EXPECT_EQ(Button(D::kOverlay)->TipText(), "显示信息");
  const char* tips[] = {"隐藏信息", "匿名信息", "显示信息"};
  const int levels[] = {2, 3, 1};
  for (int i = 0; i < 3; ++i) {
    Click(D::kOverlay);
    EXPECT_EQ(InfoDisplayLevel, levels[i]);
    EXPECT_EQ(Button(D::kOverlay)->TipText(), tips[i]);
  }
  // 锁定 flips the label switch and its picture.
  const int keep = KeepLabelsShown;
  Click(D::kLock);
  EXPECT_EQ(KeepLabelsShown, 1 - keep);
  EXPECT_EQ(Button(D::kLock)->TipText(), KeepLabelsShown ? "保持显示" : "不保持显示");
  Click(D::kLock);
  EXPECT_EQ(KeepLabelsShown, keep);
  // VR/MIP swaps its pictures and the volume view's projection flag.
  const QImage vr = Button(D::kVrMip)->StateBitmap(vx::CButtonST::kNormal);
  Click(D::kVrMip);
  EXPECT_EQ(dialog_->VrMipState(), 0);
  EXPECT_NE(Button(D::kVrMip)->StateBitmap(vx::CButtonST::kNormal), vr);
  Click(D::kVrMip);
  EXPECT_EQ(dialog_->VrMipState(), 1);
  EXPECT_EQ(Button(D::kVrMip)->StateBitmap(vx::CButtonST::kNormal), vr);
  // 清晰VR: quality mode 2 and back.
  Click(D::kClearVr);
  EXPECT_EQ(dialog_->QualityMode(), 2);
  EXPECT_TRUE(Checked(D::kClearVr));
  Click(D::kClearVr);
  EXPECT_EQ(dialog_->QualityMode(), 0);
  EXPECT_FALSE(Checked(D::kClearVr));
  // 十字线 flips the flag and the button.
  Click(D::kCrossHair);
  EXPECT_EQ(dialog_->CrossHairFlag(), 1);
  EXPECT_TRUE(Checked(D::kCrossHair));
  Click(D::kCrossHair);
  EXPECT_EQ(dialog_->CrossHairFlag(), 0);
  // 颠倒 flips the plane cut.
  const bool cut = VrPlaneCutEnabled;
  Click(D::kFlip);
  EXPECT_EQ(VrPlaneCutEnabled, !cut);
  EXPECT_EQ(Checked(D::kFlip), !cut);
  Click(D::kFlip);
  // 重置 and 重置方向 go through; labels of every kind are made for any window.
  Click(D::kReset);
  Click(D::kResetOrientation);
  // Each label button starts a new label of its kind for any window.
  std::vector<int> types;
  for (int id : {D::kArrow, D::kAngle, D::kLine, D::kCurve, D::kArea}) {
    Click(id);
    ASSERT_NE(Host().Labels().CurrentLabel(), nullptr) << id;
    EXPECT_EQ(Host().Labels().CurrentLabel()->GetCreateWindowId(), -1) << id;
    types.push_back(Host().Labels().CurrentLabel()->GetType());
  }
  std::sort(types.begin(), types.end());
  EXPECT_EQ(std::unique(types.begin(), types.end()), types.end());
  Host().LabelCommand(8, 1, 1, "0,0,0/10,10,0");
  Host().LabelCommand(8, 1, 1, "0,0,0/20,10,0");
  Host().Labels().SelectLabel(nullptr);
  Click(D::kClear);
  EXPECT_EQ(Host().Labels().LabelCount(), 0);
}

TEST_F(Basic3dDialogTest, H_ThicknessEditAndSteps) {
  struct Case {
    const char* typed;
    int button;
    const char* shown;
  } cases[] = {
      {"-3", 0, "-3"},
      {"0.20", D::kThinner, "0.00"},
      {"1.00", D::kThicker, "1.50"},
      {"0.70", D::kThinner, "0.20"},
  };
  for (const Case& c : cases) {
    dialog_->SetItemText(D::kThicknessEdit, c.typed);
    if (c.button) Click(c.button);
    EXPECT_EQ(dialog_->GetItemText(D::kThicknessEdit), c.shown) << c.typed;
  }
  dialog_->SetItemText(D::kThicknessEdit, "0.00");
}

// The most frequent grey of the transverse view's pixels in a box above its centre (the brain,
// clear of the cross mark).
int ModalGrey(CShowDialog& canvas) {
  int w = 0, h = 0;
  const std::vector<std::uint8_t> pixels = canvas.ReadCanvasPixels(w, h);
  WindowInterface* view = canvas.Host()->GetWindow(1);
  int x = 0, y = 0, vw = 0, vh = 0;
  view->GetPixelOrigin(x, y);
  view->GetPixelSize(vw, vh);
  const int cx = x + vw / 2, cy = y + vh / 2 + vh / 8;
  std::vector<int> count(256, 0);
  for (int j = cy - 15; j <= cy + 15; ++j)
    for (int i = cx - 15; i <= cx + 15; ++i) {
      const std::uint8_t* p = &pixels[(std::size_t(j) * w + i) * 4];
      if (p[0] == p[1] && p[1] == p[2]) ++count[p[0]];
    }
  return int(std::max_element(count.begin(), count.end()) - count.begin());
}

// The grey a window gives a CT value, as the slice views map it.
double GreyOf(double hu, double width, double level) {
  return std::clamp((hu - (level - width / 2)) / width, 0.0, 1.0) * 255.0;
}

TEST_F(Basic3dDialogTest, I_WindowLevelEditsAndPresetList) {
  // The edits against the slice pixels: the brain's commonest tissue in the box gets the grey
  // that each window gives it on the CPU.
  struct Window {
    const char* width;
    const char* level;
  } windows[] = {{"80", "40"}, {"400", "60"}, {"40", "20"}};
  std::vector<int> modes;
  for (const Window& wl : windows) {
    dialog_->SetItemText(D::kWidthEdit, wl.width);
    dialog_->SetItemText(D::kLevelEdit, wl.level);
    EXPECT_EQ(Host().WindowLevelBlock()[0], std::atoi(wl.width));
    EXPECT_EQ(Host().WindowLevelBlock()[1], std::atoi(wl.level));
    modes.push_back(ModalGrey(*dialog_->Canvas()));
  }
  bool matched = false;
  for (vx::demo::Tissue t :
       {vx::demo::Tissue::kWhiteMatter, vx::demo::Tissue::kGreyMatter, vx::demo::Tissue::kCsf}) {
    bool all = true;
    for (std::size_t k = 0; k < modes.size(); ++k) {
      const double want =
          GreyOf(vx::demo::CtValue(t), std::atof(windows[k].width), std::atof(windows[k].level));
      all = all && std::abs(modes[k] - want) <= 3.0;
    }
    matched = matched || all;
  }
  EXPECT_TRUE(matched) << modes[0] << " " << modes[1] << " " << modes[2];
  // The preset list opens under its button; a row applies that preset.
  Click(D::kWlList);
  CWLListDialog* list = dialog_->WlList();
  ASSERT_TRUE(list->isVisible());
  ASSERT_GE(list->Names().size(), 12u);
  const QRect button(dialog_->Item(D::kWlList)->mapToGlobal(QPoint(0, 0)),
                     dialog_->Item(D::kWlList)->size());
  EXPECT_EQ(list->geometry().right(), button.right());
  EXPECT_EQ(list->geometry().top(), button.bottom() + 1);
  const WLPreset* first = FindWLPreset(list->Names()[1]);
  ASSERT_NE(first, nullptr);
  QTest::mouseMove(list, QPoint(10, 30));
  QTest::mouseRelease(list, Qt::LeftButton, {}, QPoint(10, 30));
  vx::test::Pump(20);
  EXPECT_EQ(Host().WindowLevelBlock()[0], int(first->width + 0.5f));
  EXPECT_EQ(Host().WindowLevelBlock()[1], int(first->level + 0.5f));
  // A click on the canvas hides an open list; a click on its own button does not hide it first.
  Click(D::kWlList);
  ASSERT_TRUE(list->isVisible());
  QTest::mouseClick(dialog_->Canvas()->Canvas(), Qt::LeftButton, {}, QPoint(30, 30));
  vx::test::Pump(20);
  EXPECT_FALSE(list->isVisible());
  dialog_->SetItemText(D::kWidthEdit, "80");
  dialog_->SetItemText(D::kLevelEdit, "40");
}

TEST_F(Basic3dDialogTest, J_EnterAndEscKeepTheDialog) {
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    auto* edit = dialog_->ItemAs<QLineEdit>(D::kWidthEdit);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key(key));
    QTest::keyClick(dialog_, Qt::Key(key));
    vx::test::Pump(10);
    EXPECT_TRUE(dialog_->isVisible()) << key;
  }
}

TEST_F(Basic3dDialogTest, K_ScreenshotWritesTheWholeCanvasAsBmp) {
  const std::string path = dir_->Path() + "shot.bmp";
  std::string offeredName, offeredFilter;
  platform::SetSaveFileResponder([&](std::string_view, std::string_view filter, std::string_view,
                                     std::string_view name, std::string_view) {
    offeredName = std::string(name);
    offeredFilter = std::string(filter);
    return std::optional<std::string>(path);
  });
  Click(D::kScreenshot);
  platform::SetSaveFileResponder({});
  EXPECT_EQ(offeredName.rfind("Voxamo_", 0), 0u) << offeredName;
  // The proposal is the name that will be written, with its extension.
  EXPECT_EQ(offeredName.size(), std::string("Voxamo_20261214_093000.bmp").size()) << offeredName;
  EXPECT_EQ(offeredName.substr(offeredName.size() - 4), ".bmp");
  EXPECT_EQ(offeredFilter, "文件(*.bmp)|*.bmp||");
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  ASSERT_TRUE(in.good());
  const std::int64_t w = Host().CanvasWidth(), h = Host().CanvasHeight();
  EXPECT_EQ(std::int64_t(in.tellg()), 54 + w * h * 4);
}

TEST_F(Basic3dDialogTest, L_AutomaticRecordingNumbersAndStartsTheConverter) {
  Station().EnableAutoRecordScreen = 1;
  dialog_->RefreshScreenshotButton();
  EXPECT_EQ(Button(D::kScreenshot)->TipText(), "未录制");
  EXPECT_FALSE(Checked(D::kScreenshot));
  const std::string folder = AutoSavePath.Path();
  // Recording off: a drag step takes no picture.
  platform::SendMessage(dialog_->Canvas()->Canvas(), WM_VIEW_DRAG_STEP, 0, 0);
  EXPECT_FALSE(FolderExists(folder));
  Click(D::kScreenshot);
  EXPECT_EQ(Station().EnableAutoRecordScreen, 2);
  EXPECT_EQ(Button(D::kScreenshot)->TipText(), "正在录制");
  EXPECT_TRUE(Checked(D::kScreenshot));

  // A stub converter in the program folder writes down its arguments.
  const std::string program = dir_->Path() + "program/";
  CreateFolderTree(program);
  const std::string report = dir_->Path() + "converter.txt";
  {
    std::ofstream stub(program + ProgramBmpToJpg);
    stub << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << report << ".part' && mv '" << report
         << ".part' '" << report << "'\n";
  }
  ::chmod((program + ProgramBmpToJpg).c_str(), 0755);
  dialog_->Canvas()->SetProgramFolder(program);

  AutoScreenshotCounter = 0;
  // A drag on the canvas: the views report each drag step; the canvas takes the picture.
  platform::SendMessage(dialog_->Canvas()->Canvas(), WM_VIEW_DRAG_STEP, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return std::ifstream(report).good(); }, 10000));
  std::ifstream lines(report);
  std::string count, argument;
  std::getline(lines, count);
  std::getline(lines, argument);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(argument.rfind(folder + "Voxamo.", 0), 0u) << argument;
  EXPECT_EQ(argument.substr(argument.size() - 8), ".000.bmp") << argument;
  std::ifstream bmp(argument, std::ios::binary | std::ios::ate);
  EXPECT_EQ(std::int64_t(bmp.tellg()),
            54 + std::int64_t(Host().CanvasWidth()) * Host().CanvasHeight() * 4);
  // The numbers wrap after 999.
  AutoScreenshotCounter = 999;
  dialog_->Canvas()->SetStarter({});
  dialog_->Canvas()->AutoScreenshot();
  EXPECT_EQ(AutoScreenshotCounter, 1000);
  dialog_->Canvas()->AutoScreenshot();
  EXPECT_EQ(AutoScreenshotCounter, 1);
  Click(D::kScreenshot);
  EXPECT_EQ(Station().EnableAutoRecordScreen, 1);
  EXPECT_EQ(Button(D::kScreenshot)->TipText(), "未录制");
  Station().EnableAutoRecordScreen = 0;
  dialog_->RefreshScreenshotButton();
}

TEST_F(Basic3dDialogTest, L2_AutomaticPicturesNeverReplaceOneAlreadyThere) {
  // Another workstation counting from 0 took this second's first numbers (and the next seconds',
  // should the clock turn meanwhile); a link stands at one of them.
  const std::string before = AutoSavePath.Path();
  AutoSavePath.Set(dir_->Path() + "auto_shared/");
  const std::string folder = AutoSavePath.Path();
  CreateFolderTree(folder);
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> planted;
  for (int s = 0; s < 4; ++s)
    for (int n = 0; n < 2; ++n) {
      const std::time_t t = now + s;
      std::tm local{};
      localtime_r(&t, &local);
      char stamp[64];
      std::strftime(stamp, sizeof stamp, "%Y.%m.%d.%H.%M.%S", &local);
      planted.push_back(folder + platform::Format("Voxamo.%s.%03d.bmp", stamp, n));
      if (s == 0 && n == 1)
        ASSERT_EQ(::symlink((dir_->Path() + "elsewhere.bmp").c_str(), planted.back().c_str()), 0);
      else
        std::ofstream(planted.back()) << "other";
    }
  dialog_->Canvas()->SetStarter({});
  AutoScreenshotCounter = 0;
  dialog_->Canvas()->AutoScreenshot();
  dialog_->Canvas()->AutoScreenshot();
  const std::int64_t bytes = 54 + std::int64_t(Host().CanvasWidth()) * Host().CanvasHeight() * 4;
  int pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string path = entry.path().string();
    if (std::find(planted.begin(), planted.end(), path) != planted.end()) continue;
    ++pictures;
    EXPECT_EQ(std::int64_t(entry.file_size()), bytes) << path;
  }
  EXPECT_EQ(pictures, 2);
  for (const std::string& path : planted) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    if (path == planted[1])
      EXPECT_FALSE(std::filesystem::exists(dir_->Path() + "elsewhere.bmp"));
    else
      EXPECT_TRUE(text == "other") << path << " was written over";
  }
  AutoSavePath.Set(before);
}

TEST_F(Basic3dDialogTest, M_LabelTextEditorCommitsThroughTheOwner) {
  const int id = Host().LabelCommand(8, 1, 1, "0,0,0/10,10,0");
  ASSERT_GT(id, 0);
  // The text boxes are laid out as after a resize of the canvas.
  Host().Labels().ResetAllTextPositions();
  EXPECT_EQ(Host().Labels().FindLabel(id)->GetText(), LabelEditPlaceholder);
  platform::SendMessage(dialog_->Canvas()->Canvas(), WM_LABEL_EDIT_TEXT, std::uintptr_t(id), 0);
  CEditTextDialog* editor = dialog_->Canvas()->Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->LabelId(), id);
  // The request is the canvas's own: the owner never heard it.
  EXPECT_TRUE(dialog_->Of(WM_LABEL_EDIT_TEXT).empty());
  editor->SetItemText(CEditTextDialog::kEdit, "右侧病灶");
  QTest::mouseClick(editor->Item(CEditTextDialog::kOk), Qt::LeftButton);
  vx::test::Pump(10);
  ASSERT_EQ(dialog_->Of(platform::WM_USER + 158).size(), 1u);
  EXPECT_EQ(dialog_->Of(WM_LABEL_TEXT_EDITED)[0].w, id);
  EXPECT_EQ(Host().Labels().FindLabel(id)->GetText(), "右侧病灶");
  Click(D::kClear);
}

TEST_F(Basic3dDialogTest, N_CloseDuringTheLoadIsAnsweredAfterIt) {
  std::vector<std::string> order;
  bool sent = false;
  dialog_->onMessage = [&](std::uint32_t msg) {
    if (msg != WM_VOLUME_LOAD_PROGRESS || sent) return;
    sent = true;
    order.push_back("progress");
    SendWindowClose(dialog_);
  };
  CInquiryDialog::SetResponder([&](const std::string& question) {
    order.push_back("asked " + question);
    return 2;  // 否
  });
  dialog_->SendCommand(D::kLoad, platform::BN_CLICKED);
  order.push_back("loaded");
  ASSERT_TRUE(sent);
  // Nothing was answered inside the load; the question comes after it.
  if (!WaitFor([&] { return order.size() >= 3; }, 2500)) {
    ASSERT_TRUE(CloseUntil(dialog_, [&] { return order.size() >= 3; }));
  }
  CInquiryDialog::SetResponder({});
  dialog_->onMessage = nullptr;
  EXPECT_EQ(order, (std::vector<std::string>{"progress", "loaded", "asked 退出基础三维？"}));
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_TRUE(Host().IsLoaded());
}

TEST_F(Basic3dDialogTest, O_FailedLoadSaysWhy) {
  std::vector<std::string> told;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    told.emplace_back(text);
    return platform::IDOK;
  });
  // Two blanks on the old command line gave an empty path; the list gives it whole.
  dialog_->SetDescriptionPath("");
  dialog_->SendCommand(D::kLoad, platform::BN_CLICKED);
  platform::SetMessageBoxResponder({});
  dialog_->SetDescriptionPath(*description_);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("无法读取数据描述文件"), std::string::npos) << told[0];
  // The volume shown before stays, and so does the dialog.
  EXPECT_TRUE(Host().IsLoaded());
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_FALSE(dialog_->Progress()->isVisible());
}

// The views select from the dialog's loaded cursor set, and the canvas shows what they select:
// the move tool's hand (a 32 pixel cursor pointing with its centre), the arrow for tool 0.
TEST_F(Basic3dDialogTest, P_ToolCursorsShowOnTheCanvas) {
  CursorSet* cursors = Host().GetCursorSet();
  ASSERT_NE(cursors, nullptr);
  QWidget* canvas = dialog_->Canvas()->Canvas();
  cursors->Select(2, 0);
  EXPECT_EQ(cursors->currentTool, 2);
  EXPECT_EQ(canvas->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(canvas->cursor().hotSpot(), QPoint(16, 16));
  cursors->Select(0, 0);
  EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(Basic3dDialogTest, Z_CloseBoxAsksAndOnlyYesCloses) {
  std::vector<std::string> asked;
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return 2;
  });
  ASSERT_TRUE(CloseUntil(dialog_, [&] { return !asked.empty(); }));
  EXPECT_EQ(asked[0], "退出基础三维？");
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_NE(dialog_->Canvas(), nullptr);
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return 1;
  });
  QPointer<CWLListDialog> list = dialog_->WlList();
  platform::SendMessage(dialog_, platform::WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return asked.size() == 2; }, 5000));
  vx::test::Pump(50);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->Canvas(), nullptr);
  EXPECT_EQ(dialog_->WlList(), nullptr);
  // The popups delete themselves; the dialog never deletes them a second time.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(list.isNull());
  CInquiryDialog::SetResponder({});
}

}  // namespace
}  // namespace vx::tridex

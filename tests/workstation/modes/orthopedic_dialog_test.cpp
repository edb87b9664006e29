// The orthopedic dialog driven by QTest under X with Mesa on the CT head phantom: what it changes
// in the mode frame (the one-block panel, the mark point, the implant colour presets on the
// active volume view only, the model picker whose choice starts placing the model, the
// recording screenshot button, the VR plane cut switch, the title from the configuration) and its
// close question.
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <QPainter>

#include "platform/gui/filedialogs.h"
#include "platform/gui/msgbox.h"
#include "tests/workstation/modes/mode_dialog_fixture.h"
#include "tests/workstation/views/sphere_model.h"
#include "workstation/labels/label_tables.h"
#include "workstation/modes/model_picker.h"
#include "workstation/modes/orthopedic_dialog.h"
#include "workstation/shell/vr_presets.h"
#include "workstation/views/mesh_model.h"
#include "workstation/views/model_manager.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex::test {
namespace {

using D = Cvx3DOrthopedicDlg;

// One dialog, made once for the suite, serves every test through the static dialog_, so each test
// meets the state the one before it left. GoogleTest runs them in the order they are written: E2
// needs the two models that E puts into the library, and Z closes the dialog and so has to stay
// last.
class OrthopedicDialogTest : public ModeDialogSuite<Cvx3DOrthopedicDlg> {
 protected:
  static void SetUpTestSuite() {
    // ProductMode is a global, so it is set before the dialog is made.
    ProductMode = 7;
    MakeDialog();
  }
  static Cvx3DOrthopedicDlg& Dialog() { return *dialog_; }
};

TEST_F(OrthopedicDialogTest, A_FirstLoadLeavesTheCrossHairOnAndTitleFromTheConfiguration) {
  ASSERT_TRUE(Host().IsLoaded());
  // The count covers the whole life of the shared dialog, so a test that starts another load has
  // to come after this one.
  EXPECT_EQ(dialog_->LoadsStarted(), 1);
  // 0 at creation, flipped once by the first load.
  EXPECT_EQ(dialog_->CrossHairFlag(), 1);
  // The message carries a hundred times the rate that the title shows: 2500 comes out as 25.
  platform::SendMessage(dialog_, WM_FRAME_RATE, 2500, 0);
  EXPECT_EQ(dialog_->GetWindowText(),
            "Voxamo dorirerov v1.0版 " + dialog_->Canvas()->SeriesText() + "  帧率: 25");
  // The panel's unused controls are bound but hidden and disabled.
  for (int id : {D::kCrossHair, D::kPage, D::kVrMip, D::kOverlay, D::kWidthEdit, D::kVrColor,
                 D::kTest, D::kMaximum, D::kThicker}) {
    // An assertion, not an expectation, because the two checks after it dereference the item.
    ASSERT_NE(dialog_->Item(id), nullptr) << id;
    EXPECT_FALSE(dialog_->Item(id)->isVisible()) << id;
    EXPECT_FALSE(dialog_->Item(id)->isEnabled()) << id;
  }
  // EnableDrawZBarVr is 1 by default: the plane cut switch shows, with its skin.
  EXPECT_TRUE(dialog_->Item(D::kFlip)->isVisible());
  EXPECT_EQ(Button(D::kFlip)->TipText(), "开启VR平面切");
  // The switch is a global whose starting value is not assumed. The first click must invert it,
  // and the second puts it back for the tests that follow.
  const bool cut = VrPlaneCutEnabled;
  Click(D::kFlip);
  EXPECT_EQ(VrPlaneCutEnabled, !cut);
  EXPECT_EQ(Checked(D::kFlip), !cut);
  // The control's id is kFlip, yet what its click toggles is the plane cut; SliceOrderFlag has to
  // read 1 afterwards.
  EXPECT_EQ(SliceOrderFlag, 1);
  Click(D::kFlip);
  EXPECT_EQ(VrPlaneCutEnabled, cut);
}

TEST_F(OrthopedicDialogTest, B_PanelMovesAsOneBlockAtTwoSizes) {
  for (QSize size : {QSize(1062, 900), QSize(1500, 1000)}) {
    dialog_->resize(size);
    // The layout follows from the resize events, so they are let through before any rectangle is
    // read.
    vx::test::Pump(60);
    const platform::Rect client = dialog_->GetClientRect();
    const platform::Rect image = dialog_->ItemRect(1005);
    const platform::Rect bottom = dialog_->ItemRect(1047);
    EXPECT_EQ(image.right, client.right - 4);
    EXPECT_EQ(image.top, 4);
    EXPECT_EQ(bottom.bottom, client.bottom - 4);
    EXPECT_EQ(bottom.left, image.left);
    // The canvas starts at 4 and ends 4 pixels short of the panel block, hence a width of
    // image.left - 8. With the block at 1200 it is 1192 wide and ends at 1196. In height it keeps
    // 4 pixels free above and below, so a client height of 1000 gives 992.
    EXPECT_EQ(dialog_->Canvas()->geometry(), QRect(4, 4, image.left - 8, client.bottom - 8));
    // The colour buttons keep their place in the block.
    const platform::Rect colours = dialog_->ItemRect(D::kFixation2);
    EXPECT_LE(colours.right, client.right - 4);
    EXPECT_GT(colours.left, image.left);
    EXPECT_LT(colours.bottom, bottom.top);
    const platform::Rect clearVr = dialog_->ItemRect(D::kClearVr);
    EXPECT_TRUE(clearVr.top >= bottom.top && clearVr.bottom <= bottom.bottom);
  }
  dialog_->resize(1062, 900);
  Shot("orthopedic_dialog_default.png");
  dialog_->resize(1600, 1000);
  Shot("orthopedic_dialog_large.png");
  // The later tests go on with the shared dialog, so it gets its first size back.
  dialog_->resize(1062, 900);
  vx::test::Pump(60);
}

TEST_F(OrthopedicDialogTest, C_MarkArmsAMarkPointAndWindowLevelTakesMipViews) {
  // The two label types are learned by making one label with each command and deleting it again,
  // so the test needs no fixed type numbers.
  Host().LabelCommand(10008, -1, 0, "");
  ASSERT_NE(Host().Labels().CurrentLabel(), nullptr);
  const int markPoint = Host().Labels().CurrentLabel()->GetType();
  Host().Labels().DeleteCurrentLabel();
  Host().LabelCommand(8, -1, 0, "");
  const int arrow = Host().Labels().CurrentLabel()->GetType();
  Host().Labels().DeleteCurrentLabel();
  // If both commands gave the same type, the check after the click could not tell a mark point
  // from an arrow.
  ASSERT_NE(markPoint, arrow);
  Click(D::kArrow);
  const LabelInterface* label = Host().Labels().CurrentLabel();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetType(), markPoint);
  EXPECT_EQ(Button(D::kArrow)->TipText(), "标记点");
  Click(D::kClear);
  // Empties the record of messages so that only those of the next click are counted.
  dialog_->heard.clear();
  Click(D::kWl);
  const auto notices = ToolNotices();
  // Stops the test on another count, since the next line indexes the second notice.
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(std::uintptr_t(notices[1].w), BitsOf(0x12));
  // With the volume view active the same button must leave tool 0 in every window.
  Activate(ViewOf(2));
  Click(D::kWl);
  EXPECT_EQ(Tools(), std::vector<int>(std::size_t(Host().WindowCount()), 0));
}

TEST_F(OrthopedicDialogTest, D_ColourPresetsOnTheActiveVolumeViewOnly) {
  const int vr = ViewOf(2);
  const int mpr = ViewOf(1);
  // A negative index would mean no such view, and the indices are used to fetch windows below.
  ASSERT_GE(vr, 0);
  ASSERT_GE(mpr, 0);
  struct Case {
    int id;
    int preset;
  } cases[] = {{D::kCommonColours, 1}, {D::kFixation1, 9}, {D::kFixation2, 4}};
  for (const Case& c : cases) {
    // Preset numbers start at 1 and the table at 0: kFixation1 stands for preset 9, which is
    // element 8. The assertion on index confirms that the table is in that order.
    const VrColorPreset& preset = BuiltinVrPresets()[std::size_t(c.preset - 1)];
    ASSERT_EQ(preset.index, c.preset);
    ColorTransferFunction colour;
    OpacityTransferFunction opacity;
    // The expected curves come from the same preset filler, so the test checks which preset
    // reaches the view and not the numbers of the curves themselves.
    FillCurvesFromPreset(preset, colour, opacity);
    // A slice view active: no curve changes, but the canvas renders again.
    Activate(mpr);
    WindowInterface* view = Host().GetWindow(vr);
    // A copy, because a reference to the view's own function would change along with it and always
    // compare equal.
    const ColorTransferFunction before = *view->GetColorFunction();
    // Taken before the click, so that any frame counted beyond it was rendered afterwards.
    const int frames = Host().FramesRendered();
    Click(c.id);
    ASSERT_TRUE(WaitFor([&] { return Host().FramesRendered() > frames; }, 3000)) << c.id;
    EXPECT_EQ(view->GetColorFunction()->count, before.count) << c.id;
    // The volume view active: its curves become the preset's, point by point.
    Activate(vr);
    Click(c.id);
    const ColorTransferFunction& got = *view->GetColorFunction();
    const OpacityTransferFunction& gotOpacity = *view->GetOpacityFunction();
    // Equal counts are required first, since the loops index both curves by the expected length.
    ASSERT_EQ(got.count, colour.count) << c.id;
    ASSERT_EQ(gotOpacity.count, opacity.count) << c.id;
    for (int i = 0; i < colour.count; ++i) {
      EXPECT_FLOAT_EQ(got.points[i].x, colour.points[i].x) << c.id << " " << i;
      EXPECT_FLOAT_EQ(got.points[i].red, colour.points[i].red);
      EXPECT_FLOAT_EQ(got.points[i].green, colour.points[i].green);
      EXPECT_FLOAT_EQ(got.points[i].blue, colour.points[i].blue);
      EXPECT_FLOAT_EQ(got.points[i].midpoint, colour.points[i].midpoint);
      EXPECT_FLOAT_EQ(got.points[i].sharpness, colour.points[i].sharpness);
    }
    for (int i = 0; i < opacity.count; ++i) {
      EXPECT_FLOAT_EQ(gotOpacity.points[i].x, opacity.points[i].x) << c.id << " " << i;
      EXPECT_FLOAT_EQ(gotOpacity.points[i].y, opacity.points[i].y);
    }
    EXPECT_EQ(Button(c.id)->TipText().empty(), false);
  }
}

TEST_F(OrthopedicDialogTest, E_PickedModelIsPlaced) {
  ModelManager& models = Host().Models();
  // One model with a picture of its own, one without (it shows its name).
  while (models.ModelCount() < 2) {
    // Only the missing models are added, so a library that already holds two stays as it is.
    std::unique_ptr<ModelDataBase> model = SphereModel(12.0f, 12, 24);
    if (models.ModelCount() == 0) {
      model->name = "锁定钢板";
      model->thumbnail.Resize32(ModelDataBase::kThumbnailSize, ModelDataBase::kThumbnailSize,
                                false);
      // The image wraps the thumbnail's own buffer without copying, so painting on it fills the
      // thumbnail. Painter and image both end with this block, before the model is moved away.
      QImage picture(model->thumbnail.data, model->thumbnail.width, model->thumbnail.height,
                     model->thumbnail.stride, QImage::Format_RGB32);
      picture.fill(QColor(0x30, 0x40, 0x60));
      QPainter p(&picture);
      p.setBrush(QColor(0xD0, 0xC8, 0xB0));
      p.drawEllipse(QPoint(80, 80), 50, 50);
    } else {
      model->name = "螺钉 6.5mm";
    }
    models.AddModel(std::move(model));
  }
  // Cleared first, so that the 1 after the click can only come from opening the picker.
  ModelsShown = 0;
  Click(D::kModels);
  EXPECT_EQ(ModelsShown, 1);
  CModelDialog* picker = dialog_->ModelPicker();
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(picker->isVisible());
  // Centred over the dialog.
  const QRect mine = dialog_->frameGeometry();
  const QRect its = picker->frameGeometry();
  // One pixel of tolerance, because an odd difference in size cannot be split evenly.
  EXPECT_LE(std::abs((its.left() - mine.left()) - (mine.right() - its.right())), 1);
  EXPECT_LE(std::abs((its.top() - mine.top()) - (mine.bottom() - its.bottom())), 1);
  picker->Draw();
  vx::test::Pump(30);
  EXPECT_TRUE(vx::test::GrabToPng(picker, vx::test::ScreenshotDir() + "model_picker.png"));

  // A click into a gap chooses nothing, and 选用 then does nothing.
  QWidget* canvas = picker->Item(CModelDialog::kCanvas);
  // The cells start at 12 and repeat every 172 pixels across. So x = 178 lies in the gap before
  // the second cell at 184, x = 5 in the margin, and x = 699 in the gap after the fourth cell,
  // which starts at 528. With four cells to a row, the first cell of the second row is number 4.
  struct Hit {
    int x, y, cell;
  } hits[] = {{5, 50, -1}, {20, 20, 0}, {200, 20, 1}, {178, 50, -1}, {20, 190, 4}, {699, 20, -1}};
  for (const Hit& h : hits) EXPECT_EQ(picker->HitCell(h.x, h.y), h.cell) << h.x << "," << h.y;
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(5, 50));
  EXPECT_EQ(picker->ChosenModel(), -1);
  dialog_->heard.clear();
  picker->SendCommand(CModelDialog::kUse, platform::BN_CLICKED);
  EXPECT_TRUE(dialog_->Of(WM_MODEL_CHOSEN).empty());
  EXPECT_TRUE(picker->isVisible());
  // The second model chosen, framed, and taken with 选用.
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(200, 40));
  EXPECT_EQ(picker->ChosenModel(), 1);
  // Its frame, four pixels deep along the cell's edge, in the chosen colour (COLORREF 0x58A0F4).
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(picker->Image().pixel(12 + 172 + 80, 12 + k), qRgb(0xF4, 0xA0, 0x58)) << k;
  // The frame covers rows 12 to 15 of the image, so row 16 must already show something else. A
  // COLORREF keeps red in its low byte, which is why 0x58A0F4 is red F4, green A0, blue 58.
  EXPECT_NE(picker->Image().pixel(12 + 172 + 80, 12 + 4), qRgb(0xF4, 0xA0, 0x58));
  QTest::mouseClick(picker->Item(CModelDialog::kUse), Qt::LeftButton);
  vx::test::Pump(20);
  ASSERT_EQ(dialog_->Of(WM_MODEL_CHOSEN).size(), 1u);
  // The message's w carries the index of the chosen model, the same number the picker reported.
  EXPECT_EQ(dialog_->Of(WM_MODEL_CHOSEN)[0].w, 1);
  EXPECT_FALSE(picker->isVisible());
  // The choice alone does not place the model: a show is created and waits here until a click into
  // a view settles it.
  ModelShowBase* show = models.ShowBeingPlaced();
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(show->ModelIndex(), 1);
  // The next click into a slice view places it.
  WindowInterface* view = Host().GetWindow(ViewOf(1));
  int x = 0, y = 0, w = 0, h = 0;
  view->GetPixelOrigin(x, y);
  view->GetPixelSize(w, h);
  // View origins count from the bottom of the canvas and mouse points from the top, so y is turned
  // over. On a canvas 800 high, a view at y = 0 with height 400 has its centre at 800 - 200 = 600.
  const platform::Point centre{x + w / 2, Host().CanvasHeight() - (y + h / 2)};
  models.OnLButtonDown(view, 0, centre);
  models.OnLButtonUp(view, 0, centre);
  EXPECT_TRUE(models.IsPlaced(show));
  // Once placed, the show is no longer the pending one, so a further click would not move it.
  EXPECT_EQ(models.ShowBeingPlaced(), nullptr);
  models.ClearModelShows();
  // The hidden 测试 starts placing the first model of the library.
  dialog_->SendCommand(D::kTest, platform::BN_CLICKED);
  // This show is left pending at the end of the test; the next test clears it.
  ASSERT_NE(models.ShowBeingPlaced(), nullptr);
  EXPECT_EQ(models.ShowBeingPlaced()->ModelIndex(), 0);
}

TEST_F(OrthopedicDialogTest, E2_PickerTakesClicksWhileTheFrameIsModal) {
  // Run on its own, without E before it, this test stops here.
  ASSERT_GE(Host().Models().ModelCount(), 2);  // the library of E
  ModalFrame modal(dialog_);
  Click(D::kModels);
  CModelDialog* picker = dialog_->ModelPicker();
  ASSERT_TRUE(picker->isVisible());
  // Clicks that go through the window need it to be on the screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(picker));
  ClickThroughWindow(picker->Item(CModelDialog::kCanvas), QPoint(20, 40));
  EXPECT_EQ(picker->ChosenModel(), 0);
  ClickThroughWindow(picker->Item(CModelDialog::kCanvas), QPoint(200, 40));
  EXPECT_EQ(picker->ChosenModel(), 1);
  // The model was chosen but not taken with 选用, so the picker is still open and is hidden by hand.
  picker->ShowWindow(false);
  Host().Models().ClearModelShows();
}

TEST_F(OrthopedicDialogTest, F_RecordingButtonByConfiguration) {
  struct Case {
    int configured;
    const char* firstTip;
    int firstState;
    bool firstChecked;
    const char* secondTip;
    int secondState;
  } cases[] = {
      {1, "正在录制", 2, true, "未录制", 1},
      {5, "未录制", 1, false, "正在录制", 2},
  };
  // The setting alternates between 2, recording, and 1, not recording. From 1 the clicks give 2
  // and then 1 again; from 5, which is neither, the first click gives 1 and the second 2.
  for (const Case& c : cases) {
    Station().EnableAutoRecordScreen = c.configured;
    // The setting was written directly, so the button is told to follow it before it is clicked.
    dialog_->RefreshScreenshotButton();
    Click(D::kScreenshot);
    EXPECT_EQ(Station().EnableAutoRecordScreen, c.firstState) << c.configured;
    EXPECT_EQ(Button(D::kScreenshot)->TipText(), c.firstTip) << c.configured;
    EXPECT_EQ(Checked(D::kScreenshot), c.firstChecked) << c.configured;
    Click(D::kScreenshot);
    EXPECT_EQ(Station().EnableAutoRecordScreen, c.secondState) << c.configured;
    EXPECT_EQ(Button(D::kScreenshot)->TipText(), c.secondTip) << c.configured;
  }
  // 0: a plain screenshot through the save dialog.
  Station().EnableAutoRecordScreen = 0;
  dialog_->RefreshScreenshotButton();
  EXPECT_EQ(Button(D::kScreenshot)->TipText(), "对窗口内容进行截图");
  const std::string path = dir_->Path() + "shot.bmp";
  bool asked = false;
  // The responder answers in place of the save dialog. It holds references to locals of this test,
  // so it is removed right after the click.
  platform::SetSaveFileResponder([&](std::string_view, std::string_view, std::string_view,
                                     std::string_view, std::string_view) {
    asked = true;
    return std::optional<std::string>(path);
  });
  Click(D::kScreenshot);
  platform::SetSaveFileResponder({});
  EXPECT_TRUE(asked);
  // Opened at its end, so that the read position is the size of the file.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // A BMP has a 14 byte file header and a 40 byte info header, 54 together. At 4 bytes a pixel the
  // rows need no padding, so a 100 x 50 canvas would give 54 + 20000 = 20054 bytes.
  EXPECT_EQ(std::int64_t(in.tellg()),
            54 + std::int64_t(Host().CanvasWidth()) * Host().CanvasHeight() * 4);
}

TEST_F(OrthopedicDialogTest, G_PopupsHideOnAMoveAndAPressAway) {
  Click(D::kModels);
  ASSERT_TRUE(dialog_->ModelPicker()->isVisible());
  Click(D::kWlList);
  ASSERT_TRUE(dialog_->WlList()->isVisible());
  dialog_->move(dialog_->pos() + QPoint(10, 0));
  // The window system may carry out the move later, so the result is polled for up to three
  // seconds.
  ASSERT_TRUE(WaitFor([] { return !dialog_->ModelPicker()->isVisible(); }, 3000));
  EXPECT_FALSE(dialog_->WlList()->isVisible());
  // Back to the corner, and the pending events are let through before the popups are opened again;
  // otherwise a late move event could hide them.
  dialog_->move(0, 0);
  vx::test::Pump(50);
  // A resize hides them all, the preset picker too.
  Click(D::kModels);
  dialog_->ShowVrColorList();
  ASSERT_TRUE(dialog_->ModelPicker()->isVisible());
  ASSERT_TRUE(dialog_->VrColorList()->isVisible());
  dialog_->resize(dialog_->size() + QSize(20, 0));
  ASSERT_TRUE(WaitFor([] { return !dialog_->ModelPicker()->isVisible(); }, 3000));
  EXPECT_FALSE(dialog_->VrColorList()->isVisible());
  // Takes back the 20 pixels, so that the next test finds the size unchanged.
  dialog_->resize(dialog_->size() - QSize(20, 0));
  vx::test::Pump(50);
}

TEST_F(OrthopedicDialogTest, H_PlaneCutSwitchHiddenWhenNotConfigured) {
  vx::test::TempDir other("vx_orthopedic_zbar_");
  const std::string program = other.Path();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // second dialog is created and reads it.
  std::ofstream(GetSharedIniPath(program)) << "[Voxamo]\nEnableDrawZBarVr=0\n";
  auto second = std::make_unique<Cvx3DOrthopedicDlg>();
  second->SetProgramFolder(program);
  ASSERT_TRUE(second->Create());
  // isHidden and not isVisible: the second dialog is never shown, so isVisible would be false for
  // every one of its controls.
  EXPECT_TRUE(second->Item(D::kFlip)->isHidden());
  EXPECT_FALSE(dialog_->Item(D::kFlip)->isHidden());
  second.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The station configuration is shared between dialogs, so what the second one brought into it is
  // undone here.
  ResetStationConfig();
}

TEST_F(OrthopedicDialogTest, Z_CloseQuestionAnsweredBothWays) {
  std::vector<std::string> asked;
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    // An answer of 2 declines, and the dialog must stay open with its canvas; 1, further down,
    // accepts.
    return 2;
  });
  ASSERT_TRUE(CloseUntil(dialog_, [&] { return !asked.empty(); }));
  EXPECT_EQ(asked[0], "退出骨科三维？");
  EXPECT_TRUE(dialog_->isVisible());
  ASSERT_NE(dialog_->Canvas(), nullptr);
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return 1;
  });
  // Taken before the close, since the dialog's own accessor returns null afterwards. A QPointer
  // turns null by itself when the widget is destroyed.
  QPointer<QWidget> picker = dialog_->ModelPicker();
  platform::SendMessage(dialog_, platform::WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return asked.size() == 2; }, 5000));
  vx::test::Pump(50);
  EXPECT_FALSE(dialog_->isVisible());
  // Closing takes down the canvas, the picker and the convolution while the dialog object itself
  // lives on, so code running after a close has to expect null from these accessors.
  EXPECT_EQ(dialog_->Canvas(), nullptr);
  EXPECT_EQ(dialog_->ModelPicker(), nullptr);
  EXPECT_EQ(dialog_->Convolution(), nullptr);
  // The picker is deleted through a posted event. Delivering those events now lets the next line
  // check that it is really gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(picker.isNull());
  // The responder refers to the local list of questions and must not outlive it.
  CInquiryDialog::SetResponder({});
}

// A dialog whose load found nothing: 截图 says there is nothing to picture, asks nothing and
// makes nothing.
TEST(OrthopedicDialogUnloaded, AScreenshotOfNothingIsSaid) {
  GlApp();
  ProductMode = 7;
  // With 0 the button takes the plain screenshot path, the one that would open the save dialog.
  Station().EnableAutoRecordScreen = 0;
  Cvx3DOrthopedicDlg dialog;
  dialog.SetDescriptionPath("/nonexistent/volume.ini");
  ASSERT_TRUE(dialog.Create());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  std::vector<std::string> told;
  // Set before the wait for the first load, so that a message raised during that wait is answered
  // and does not block the test.
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    told.emplace_back(text);
    return platform::IDOK;
  });
  ASSERT_TRUE(WaitFor([&] { return dialog.FirstLoadDone(); }));
  ASSERT_NE(dialog.Canvas()->Host(), nullptr);
  ASSERT_FALSE(dialog.Canvas()->Host()->IsLoaded());
  // Messages from the load are dropped; only what the screenshot command says counts.
  told.clear();
  bool asked = false;
  platform::SetSaveFileResponder([&](auto...) {
    asked = true;
    // This path matters only if the question is asked, which is just what must not happen.
    return std::optional<std::string>("/nonexistent/folder/shot");
  });
  dialog.SendCommand(D::kScreenshot, platform::BN_CLICKED);
  platform::SetSaveFileResponder({});
  platform::SetMessageBoxResponder({});
  EXPECT_FALSE(asked);
  // Comparing the whole list also demands that the message comes exactly once and alone.
  EXPECT_EQ(told, std::vector<std::string>{kNothingToPictureText});
}

}  // namespace
}  // namespace vx::tridex::test

// The lung-function dialog under X with Mesa on the CT head phantom: its start state and the load
// of the description it is given; the VR and index layout; records made, added to, reduced,
// overwritten and deleted, read back from the cut texture voxel by voxel against a CPU model of
// the bit layers; the record-number check; the tool buttons; the colour import from key 0; undo
// and reset of the cuts; the records drawn beside the volume (the GPU's pictures against where
// the CPU projects each record's kept voxels); and, on a dialog without a volume, the close
// question that Enter, Escape and the close box all ask.
#include "workstation/modes/lung_dialog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>

#include "platform/gui/filedialogs.h"
#include "tests/workstation/modes/mode_dialog_fixture.h"
#include "workstation/gpu/render_objects.h"
#include "workstation/gpu/view_core.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/volume_pass.h"
#include "workstation/views/multi_object_vr_view.h"

namespace vx::tridex::test {
namespace {

using D = Cvx3DLungDlg;
using R = Recording<Cvx3DLungDlg>;

constexpr std::uint8_t kRecordBits = 0x1F;

class LungDialogTest : public DialogSuiteBase<R> {
 protected:
  static void SetUpTestSuite() {
    GlApp();
    ProductMode = 1;
    CutInside = 1;
    dir_ = new vx::test::TempDir("vx_lung_dialog_");
    description_ = new std::string(WriteHeadVolume(dir_->Path()));
    dialog_ = new R;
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
    platform::SetOpenFilesResponder({});
    CInquiryDialog::SetResponder({});
    delete dialog_;
    dialog_ = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete description_;
    delete dir_;
    ProductMode = 0;
    CutInside = 1;
  }
  void SetUp() override {
    ASSERT_NE(dialog_, nullptr);
    dialog_->heard.clear();
    // Coarse rays while the many frames of a test are drawn (what they show is not checked).
    Host().SetAdaptiveStep(true);
    Host().SetModeOneStepScale(8.0f);
    Host().SetQualityMode(1);
  }

  static void Shot(const std::string& name) {
    QTest::mouseMove(dialog_->Canvas()->Canvas(), QPoint(20, 20));
    Host().SetQualityMode(0);  // the picture at full quality
    Host().SetAdaptiveStep(false);
    Host().Windows().InvalidateAll();
    vx::test::Pump(80);
    Host().RenderFrame();
    vx::test::Pump(80);
    EXPECT_TRUE(vx::test::GrabToPng(dialog_, vx::test::ScreenshotDir() + name));
    Host().SetAdaptiveStep(true);
    Host().SetQualityMode(1);
  }

  // The cut texture of volume 0, one byte per voxel.
  static std::vector<std::uint8_t> CutVoxels() {
    const VolumeData* v = Host().GetVolumeData(0);
    vxViewCoreInterface* core = Host().GetRenderCore();
    if (!v || !core) return {};
    core->MakeCurrent();
    const std::uint32_t name = TexturesAt(*core, v->cutTextures, 0, false).first;
    std::vector<std::uint8_t> out(std::size_t(v->size[0]) * v->size[1] * v->size[2]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(name, 0, GL_RED, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
  }

  // A committed outline cut of the voxels whose (x, y) texture coordinates the predicate marks:
  // the matrix takes texture coordinates straight to the canvas's fractions.
  static void CutWhere(const std::function<bool(double, double)>& marked) {
    const int w = Host().CanvasWidth(), h = Host().CanvasHeight();
    ImageBuffer mask;
    mask.Resize8(w, h, true);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        mask.data[std::size_t(y) * mask.stride + x] =
            marked((x + 0.5) / w, (y + 0.5) / h) ? 255 : 0;
    Host().UploadCutMask(mask);
    float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    Host().CommitCut(0, m, false);
  }

  static int RecordCount() { return Host().RenderObjects()->Count(); }
  static WindowVrMulti* MultiView() {
    return Host().WindowCount() > 1 ? dynamic_cast<WindowVrMulti*>(Host().GetWindow(1)) : nullptr;
  }
  static void SetRecordNumber(const std::string& text) {
    dialog_->SetItemText(D::kIndexEdit, text);
  }

  static inline vx::test::TempDir* dir_ = nullptr;
  static inline std::string* description_ = nullptr;
};

// The CPU model: one byte per voxel, the record bits kept here and the cut history's bits taken
// from the texture (the host's cut, tested with the volume cuts).
struct BitModel {
  std::vector<std::uint8_t> records;

  static bool CutAway(std::uint8_t c) { return (c & ~kRecordBits & 0xFF) != 0; }
  void Apply(int subCode, int bit, const std::vector<std::uint8_t>& cut) {
    const std::uint8_t b = std::uint8_t(1 << bit);
    for (std::size_t i = 0; i < records.size(); ++i) {
      std::uint8_t& r = records[i];
      const bool away = CutAway(cut[i]);
      if (subCode == 2 || subCode == 4) r = away ? r | b : r & ~b;
      if (subCode == 3 && !away) r &= ~b;  // the record gains what the VR shows
      if (subCode == 5 && !away) r |= b;   // and loses it
      if (subCode == 6) r &= ~b;
    }
  }
  // The voxels whose record bits differ from the texture's, and whose history bits differ from
  // `history`.
  std::size_t Mismatches(const std::vector<std::uint8_t>& cut,
                         const std::vector<std::uint8_t>& history) const {
    std::size_t bad = 0;
    for (std::size_t i = 0; i < cut.size(); ++i)
      bad += (cut[i] & kRecordBits) != records[i] || (cut[i] & ~kRecordBits) != history[i];
    return bad;
  }
};

std::vector<std::uint8_t> HistoryOf(const std::vector<std::uint8_t>& cut) {
  std::vector<std::uint8_t> out(cut.size());
  for (std::size_t i = 0; i < cut.size(); ++i) out[i] = cut[i] & ~kRecordBits;
  return out;
}

TEST_F(LungDialogTest, A_StartStateAndTheLoadOfTheGivenDescription) {
  EXPECT_EQ(dialog_->windowTitle().toStdString(), "Voxamo 医学图像工作站（肺功能）");
  ASSERT_TRUE(Host().IsLoaded()) << "the description given at start-up is loaded";
  EXPECT_EQ(Host().GetVolumeData(0)->size[0], 96);
  EXPECT_EQ(Host().ProductMode(), 1);
  EXPECT_EQ(Host().CutLayers().reserved, kLungRecordCount);
  EXPECT_EQ(Host().CutLayers().usable, 2);
  EXPECT_EQ(RecordCount(), 0);
  // The canvas keeps its template's place and proportions at the client's top-left corner; the
  // whole dialog is made to fit the screen (the template is taller than 1080 lines here).
  const platform::Rect canvas = dialog_->MapDialogRect({0, 0, 738, 497});
  const platform::Rect whole = dialog_->MapDialogRect({0, 0, 953, 568});
  const QRect room = dialog_->screen()->availableGeometry();
  EXPECT_LE(dialog_->height(), room.height());
  const double s = std::min(1.0, double(dialog_->height()) / whole.Height());
  const QRect placed = dialog_->Canvas()->geometry();
  EXPECT_EQ(placed.topLeft(), QPoint(0, 0));
  EXPECT_NEAR(placed.width(), canvas.Width() * s, 2);
  EXPECT_NEAR(placed.height(), canvas.Height() * s, 2);
  EXPECT_NEAR(dialog_->width(), whole.Width() * s, 2);
  for (int id : {D::kZoom, D::kRotate, D::kPage, D::kLine, D::kCurve, D::kArea, D::kAngle,
                 D::kArrow, D::kCross, D::kClear})
    EXPECT_FALSE(dialog_->Item(id)->isEnabled()) << id;
  for (int id : {D::kMove, D::kWl, D::kLayout, D::kAddNewRecord, D::kAddToRecord, D::kQuality,
                 D::kImportColours, D::kDeleteAllRecords})
    EXPECT_TRUE(dialog_->Item(id)->isEnabled()) << id;
  EXPECT_EQ(dialog_->GetItemText(D::kIndexEdit), "");
  EXPECT_EQ(dialog_->GetItemText(-1), "目标索引号：");
  EXPECT_FALSE(dialog_->Progress()->isVisible());
  // Every button fits the client area.
  const platform::Rect client = dialog_->GetClientRect();
  for (int id : {D::kQuality, D::kDeleteAllRecords, D::kPage, D::kClear, D::kSelectRecord}) {
    const platform::Rect r = dialog_->ItemRect(id);
    EXPECT_LE(r.right, client.right) << id;
    EXPECT_LE(r.bottom, client.bottom) << id;
  }
  Shot("lung_dialog_start.png");
}

TEST_F(LungDialogTest, B_LayoutTwiceLeavesTheTwoViews) {
  for (int press = 0; press < 2; ++press) {
    Click(D::kLayout);
    ASSERT_EQ(Host().WindowCount(), 2) << "press " << press;
    EXPECT_EQ(dialog_->Canvas()->Params()->layoutCount, 2);
    EXPECT_EQ(Host().GetWindow(0)->GetType(), 2);
    EXPECT_EQ(Host().GetWindow(1)->GetType(), 64);
    ASSERT_NE(MultiView(), nullptr);
    const int width = Host().CanvasWidth(), height = Host().CanvasHeight();
    int x0, y0, w0, h0, x1, y1, w1, h1;
    Host().GetWindow(0)->GetPixelOrigin(x0, y0);
    Host().GetWindow(0)->GetPixelSize(w0, h0);
    Host().GetWindow(1)->GetPixelOrigin(x1, y1);
    Host().GetWindow(1)->GetPixelSize(w1, h1);
    EXPECT_EQ(x0, 0);
    EXPECT_NEAR(w0, width / 2, 1);
    EXPECT_NEAR(x1, width / 2, 1);
    EXPECT_NEAR(x1 + w1, width, 1);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(h0, height);
    EXPECT_EQ(h1, height);
    // Both cameras are set up: the volume's centre lies in the middle of each view.
    for (int i = 0; i < 2; ++i) {
      auto* view = dynamic_cast<WindowVR*>(Host().GetWindow(i));
      ASSERT_NE(view, nullptr);
      float m[16];
      view->ComputeMatrix(m);
      const float x = m[0] * 0.5f + m[4] * 0.5f + m[8] * 0.5f + m[12];
      const float y = m[1] * 0.5f + m[5] * 0.5f + m[9] * 0.5f + m[13];
      const float w = m[3] * 0.5f + m[7] * 0.5f + m[11] * 0.5f + m[15];
      EXPECT_NEAR(x / w, i == 0 ? -0.5f : 0.5f, 0.05f) << "view " << i;
      EXPECT_NEAR(y / w, 0.0f, 0.05f) << "view " << i;
    }
  }
}

TEST_F(LungDialogTest, C_RecordsAgainstACpuModelOfTheBitLayers) {
  if (Host().WindowCount() != 2) Click(D::kLayout);
  std::vector<std::uint8_t> cut = CutVoxels();
  ASSERT_FALSE(cut.empty());
  ASSERT_TRUE(std::all_of(cut.begin(), cut.end(), [](std::uint8_t c) { return c == 0; }));
  BitModel model{std::vector<std::uint8_t>(cut.size(), 0)};

  // A cut keeps the right half: a new record holds that result.
  CutWhere([](double x, double) { return x < 0.5; });
  cut = CutVoxels();
  std::vector<std::uint8_t> history = HistoryOf(cut);
  ASSERT_GT(std::count_if(cut.begin(), cut.end(), BitModel::CutAway), 0);
  Click(D::kAddNewRecord);
  ASSERT_EQ(RecordCount(), 1);
  EXPECT_EQ(Host().RenderObjects()->At(0)->GetBit(), 0);
  ASSERT_NE(MultiView(), nullptr);
  EXPECT_EQ(MultiView()->AttributeCount(), 1) << "the multi-object view shows the record";
  model.Apply(2, 0, cut);
  cut = CutVoxels();
  EXPECT_EQ(model.Mismatches(cut, history), 0u);
  Shot("lung_dialog_record.png");

  // The cut undone and another made (the top half kept): added to record 0, a second record.
  Click(D::kUndoCut);
  CutWhere([](double x, double) { return x >= 0.4; });
  cut = CutVoxels();
  history = HistoryOf(cut);
  SetRecordNumber("0");
  Click(D::kAddToRecord);
  model.Apply(3, 0, cut);
  EXPECT_EQ(model.Mismatches(CutVoxels(), history), 0u) << "record 0 gains the top half";
  Click(D::kAddNewRecord);
  ASSERT_EQ(RecordCount(), 2);
  EXPECT_EQ(Host().RenderObjects()->At(1)->GetBit(), 1);
  EXPECT_EQ(MultiView()->AttributeCount(), 2);
  model.Apply(2, 1, cut);
  EXPECT_EQ(model.Mismatches(CutVoxels(), history), 0u);

  // A third cut (the left third kept): removed from record 0, overwriting record 1.
  Click(D::kUndoCut);
  CutWhere([](double x, double) { return x > 0.33; });
  cut = CutVoxels();
  history = HistoryOf(cut);
  Click(D::kRemoveFromRecord);
  model.Apply(5, 0, cut);
  EXPECT_EQ(model.Mismatches(CutVoxels(), history), 0u) << "record 0 loses the left third";
  SetRecordNumber("1");
  Click(D::kOverwriteRecord);
  model.Apply(4, 1, cut);
  EXPECT_EQ(model.Mismatches(CutVoxels(), history), 0u) << "record 1 is the left third";
  // A number that names no record changes nothing.
  SetRecordNumber("3");
  for (int id : {D::kAddToRecord, D::kRemoveFromRecord, D::kOverwriteRecord, D::kDeleteRecord})
    Click(id);
  EXPECT_EQ(RecordCount(), 2);
  EXPECT_EQ(model.Mismatches(CutVoxels(), history), 0u);

  // Five records at most: the bits 0..4; a sixth is not made.
  for (int k = 2; k < kLungRecordCount; ++k) {
    Click(D::kAddNewRecord);
    model.Apply(2, k, cut);
  }
  ASSERT_EQ(RecordCount(), kLungRecordCount);
  Click(D::kAddNewRecord);
  EXPECT_EQ(RecordCount(), kLungRecordCount);
  EXPECT_EQ(model.Mismatches(CutVoxels(), history), 0u);
  // Record 4, the last one the number check lets through, takes the add.
  Click(D::kUndoCut);
  cut = CutVoxels();
  history = HistoryOf(cut);
  SetRecordNumber("4");
  Click(D::kAddToRecord);
  model.Apply(3, 4, cut);
  EXPECT_EQ(model.Mismatches(CutVoxels(), history), 0u) << "nothing cut: record 4 is whole";

  // Deleting record 0 clears its bit; the others keep theirs and move down the list.
  SetRecordNumber("0");
  Click(D::kDeleteRecord);
  model.Apply(6, 0, cut);
  ASSERT_EQ(RecordCount(), kLungRecordCount - 1);
  EXPECT_EQ(Host().RenderObjects()->At(0)->GetBit(), 1);
  EXPECT_EQ(MultiView()->AttributeCount(), kLungRecordCount - 1);
  EXPECT_EQ(model.Mismatches(CutVoxels(), history), 0u);
  // A new record takes the freed bit 0.
  Click(D::kAddNewRecord);
  EXPECT_EQ(Host().RenderObjects()->At(kLungRecordCount - 1)->GetBit(), 0);
  model.Apply(2, 0, cut);
  EXPECT_EQ(model.Mismatches(CutVoxels(), history), 0u);
  // All deleted: every record bit is clear.
  Click(D::kDeleteAllRecords);
  EXPECT_EQ(RecordCount(), 0);
  EXPECT_EQ(MultiView()->AttributeCount(), 0);
  for (int bit = 0; bit < kLungRecordCount; ++bit) model.Apply(6, bit, cut);
  EXPECT_EQ(model.Mismatches(CutVoxels(), history), 0u);
}

TEST_F(LungDialogTest, D_RecordNumbersOutside0To4AreRefusedWithAMessage) {
  std::vector<std::string> said;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    said.emplace_back(text);
    return platform::IDOK;
  });
  Click(D::kUndoCut);
  Click(D::kAddNewRecord);
  CutWhere([](double x, double) { return x < 0.5; });
  const std::vector<std::uint8_t> before = CutVoxels();
  struct Case {
    const char* text;
    bool refused;
  } cases[] = {{"5", true}, {"-1", true}, {"12", true}, {"0", false}, {"abc", false}};
  for (const Case& c : cases) {
    for (int id : {D::kAddToRecord, D::kRemoveFromRecord, D::kOverwriteRecord}) {
      said.clear();
      SetRecordNumber(c.text);
      Click(id);
      if (c.refused) {
        EXPECT_EQ(said, std::vector<std::string>{"索引值不是0~4,无效"}) << c.text << " " << id;
        EXPECT_EQ(CutVoxels(), before) << "nothing is sent for " << c.text;
      } else {
        EXPECT_TRUE(said.empty()) << c.text << " " << id;
      }
    }
  }
  // Delete, select and show take any number without a message.
  said.clear();
  SetRecordNumber("9");
  for (int id : {D::kDeleteRecord, D::kSelectRecord, D::kShowRecord}) Click(id);
  EXPECT_TRUE(said.empty());
  EXPECT_EQ(RecordCount(), 1);
  platform::SetMessageBoxResponder({});
  Click(D::kDeleteAllRecords);
  Click(D::kResetCuts);
}

TEST_F(LungDialogTest, E_SelectAndShowARecordInTheMultiObjectView) {
  Click(D::kAddNewRecord);
  Click(D::kAddNewRecord);
  ASSERT_EQ(MultiView()->AttributeCount(), 2);
  MultiView()->SetObjectFlag(1, 0);
  SetRecordNumber("1");
  Click(D::kShowRecord);
  EXPECT_EQ(MultiView()->Attribute(1)->visible, 1);
  Click(D::kSelectRecord);
  EXPECT_EQ(MultiView()->SelectedAttribute(), 1);
  SetRecordNumber("-1");
  Click(D::kSelectRecord);
  EXPECT_EQ(MultiView()->SelectedAttribute(), -1);
  Click(D::kDeleteAllRecords);
}

TEST_F(LungDialogTest, F_ToolButtons) {
  if (Host().WindowCount() != 2) Click(D::kLayout);
  Host().Windows().SetActiveWindow(Host().GetWindow(0));
  auto notices = [] {
    std::vector<std::pair<std::intptr_t, std::intptr_t>> out;
    for (const Heard& h : ToolNotices()) out.emplace_back(h.w, h.l);
    return out;
  };
  using Pairs = std::vector<std::pair<std::intptr_t, std::intptr_t>>;
  // 移动: both views (types 2 and 64 are in 0x53), then off again.
  dialog_->heard.clear();
  Click(D::kMove);
  EXPECT_EQ(Tools(), (std::vector<int>{2, 2}));
  EXPECT_EQ(notices(), (Pairs{{3, 2002}}));
  dialog_->heard.clear();
  Click(D::kMove);
  EXPECT_EQ(Tools(), (std::vector<int>{0, 0}));
  EXPECT_EQ(notices(), (Pairs{{3, 0}}));
  // WL on the VR view: VR window/level (tool 9) with both notices; a second press ends it.
  dialog_->heard.clear();
  Click(D::kWl);
  EXPECT_EQ(Tools(), (std::vector<int>{9, 0}));
  EXPECT_EQ(notices(), (Pairs{{0, 2004}, {1, 1004}}));
  dialog_->heard.clear();
  Click(D::kWl);
  EXPECT_EQ(Tools(), (std::vector<int>{0, 0}));
  EXPECT_EQ(notices(), (Pairs{{1, 0}}));
  // 内切 and 外切 arm the outline cut on the active VR view; the same button again disarms it.
  for (const int id : {D::kCutInside, D::kCutOutside}) {
    const int side = id == D::kCutInside ? 1 : 0;
    Click(id);
    EXPECT_EQ(Tools(), (std::vector<int>{6, 0})) << id;
    EXPECT_EQ(CutInside, side);
    dialog_->heard.clear();
    Click(id);
    EXPECT_EQ(Tools(), (std::vector<int>{0, 0})) << id;
    EXPECT_EQ(notices(), (Pairs{{3, 0}}));
  }
  // 外切 while 内切 is armed switches the side instead.
  Click(D::kCutInside);
  Click(D::kCutOutside);
  EXPECT_EQ(Tools(), (std::vector<int>{6, 0}));
  EXPECT_EQ(CutInside, 0);
  Click(D::kCutOutside);
  CutInside = 1;
  // 不采样 flips the quality mode between 2 and 0.
  EXPECT_EQ(dialog_->QualityMode(), 0);
  Click(D::kQuality);
  EXPECT_EQ(dialog_->QualityMode(), 2);
  Click(D::kQuality);
  EXPECT_EQ(dialog_->QualityMode(), 0);
}

TEST_F(LungDialogTest, G_UndoOneCutAtATimeAndResetAtOnce) {
  Click(D::kResetCuts);
  Click(D::kAddNewRecord);  // a record of the whole volume survives the reset
  CutWhere([](double x, double) { return x < 0.25; });
  CutWhere([](double x, double) { return x > 0.75; });
  auto away = [] {
    const std::vector<std::uint8_t> cut = CutVoxels();
    return std::count_if(cut.begin(), cut.end(), BitModel::CutAway);
  };
  const auto both = away();
  Click(D::kUndoCut);
  const auto one = away();
  EXPECT_GT(one, 0);
  EXPECT_LT(one, both);
  CutWhere([](double x, double) { return x > 0.75; });
  EXPECT_EQ(away(), both);
  Click(D::kResetCuts);
  EXPECT_EQ(away(), 0) << "the uncut volume at once";
  ASSERT_EQ(RecordCount(), 1);
  const std::vector<std::uint8_t> cut = CutVoxels();
  EXPECT_TRUE(std::all_of(cut.begin(), cut.end(), [](std::uint8_t c) { return c == 0; }))
      << "the record kept the whole volume through the reset";
  // A second reset, with nothing cut, leaves the records' layers as they are.
  Click(D::kResetCuts);
  EXPECT_EQ(RecordCount(), 1);
  Click(D::kUndoCut);
  CutWhere([](double x, double) { return x < 0.5; });
  SetRecordNumber("0");
  Click(D::kOverwriteRecord);
  Click(D::kResetCuts);
  const std::vector<std::uint8_t> kept = CutVoxels();
  Click(D::kResetCuts);
  EXPECT_EQ(CutVoxels(), kept);
  EXPECT_GT(std::count_if(kept.begin(), kept.end(), [](std::uint8_t c) { return c == 1; }), 0)
      << "record 0 still leaves out the left half";
  Click(D::kDeleteAllRecords);
}

TEST_F(LungDialogTest, H_ColourImportReadsTheKeysFromZero) {
  if (Host().WindowCount() != 2) Click(D::kLayout);
  Host().Windows().SetActiveWindow(Host().GetWindow(0));
  auto* vr = dynamic_cast<WindowVR*>(Host().GetWindow(0));
  ASSERT_NE(vr, nullptr);
  const std::string fromZero = dir_->Path() + "from0.ini";
  const std::string fromOne = dir_->Path() + "from1.ini";
  {
    std::ofstream f(fromZero);
    f << "[vxView]\nVersion=20190610\n[Color]\n";
    f << "Color0=100, 1.000,0.000,0.000,0.500,0.000\n";
    f << "Color1=600, 0.000,1.000,0.000,0.500,0.000\n";
    f << "Color2=1200, 0.000,0.000,1.000,0.500,0.000\n";
    f << "Color3=(2000, 1.000,1.000,1.000,0.500,0.000)\n";
    f << "Color5=3000, 1.000,1.000,1.000,0.500,0.000\n";  // after the gap: not read
    f << "[Opacity]\nOpacity0=100, 0.000,0.500,0.000\nOpacity1=1500, 0.800,0.500,0.000\n";
  }
  {
    std::ofstream f(fromOne);
    f << "[Color]\nColor1=200, 1.000,1.000,0.000,0.500,0.000\n";
    f << "Color2=900, 0.000,1.000,1.000,0.500,0.000\n";
    f << "[Opacity]\nOpacity1=300, 0.200,0.500,0.000\n";
  }
  std::vector<std::string> answer{fromZero};
  std::string filter;
  platform::SetOpenFilesResponder(
      [&](std::string_view, std::string_view f, std::string_view, bool multiple) {
        filter = std::string(f);
        EXPECT_FALSE(multiple);
        return answer;
      });
  Click(D::kImportColours);
  EXPECT_EQ(filter, "All Files (*.*)|*.*||");
  const ColorTransferFunction* colour = vr->GetColorFunction();
  const OpacityTransferFunction* opacity = vr->GetOpacityFunction();
  ASSERT_EQ(colour->count, 4) << "keys 0 to 3, the first point included";
  EXPECT_FLOAT_EQ(colour->points[0].x, 100.0f);
  EXPECT_FLOAT_EQ(colour->points[0].red, 1.0f);
  EXPECT_FLOAT_EQ(colour->points[3].x, 2000.0f);
  ASSERT_EQ(opacity->count, 2);
  EXPECT_FLOAT_EQ(opacity->points[1].x, 1500.0f);
  EXPECT_FLOAT_EQ(opacity->points[1].y, 0.8f);
  // A file numbered from 1 is read from 1.
  answer = {fromOne};
  Click(D::kImportColours);
  ASSERT_EQ(colour->count, 2);
  EXPECT_FLOAT_EQ(colour->points[0].x, 200.0f);
  ASSERT_EQ(opacity->count, 1);
  EXPECT_FLOAT_EQ(opacity->points[0].x, 300.0f);
  // Cancelled: nothing changes; a file without the sections only clears the points.
  answer = {};
  Click(D::kImportColours);
  EXPECT_EQ(colour->count, 2);
  // (A view left without points draws with the default curves again.)
  answer = {dir_->Path() + "missing.ini"};
  Click(D::kImportColours);
  EXPECT_EQ(colour->count, Host().DefaultColorCurve()->count);
  EXPECT_EQ(opacity->count, Host().DefaultOpacityCurve()->count);
  EXPECT_NE(colour->points[0].x, 200.0f);
  platform::SetOpenFilesResponder({});
}

TEST_F(LungDialogTest, I_ProgressNotices) {
  CProgressDialog* progress = dialog_->Progress();
  platform::SendMessage(dialog_, WM_VOLUME_LOAD_STARTED, 0, 0);
  EXPECT_TRUE(progress->isVisible());
  EXPECT_EQ(progress->x(), (dialog_->width() - progress->width()) / 2);
  EXPECT_EQ(progress->y(), (dialog_->height() - progress->height()) / 2);
  struct Case {
    std::uintptr_t done;
    std::intptr_t total;
    bool shown;
    int pos;
  } cases[] = {{1, 3, true, 333}, {2, 3, true, 667}, {5, 0, true, 667}, {3, 3, false, 667}};
  for (const Case& c : cases) {
    platform::SendMessage(dialog_, WM_VOLUME_LOAD_PROGRESS, c.done, c.total);
    EXPECT_EQ(progress->isVisible(), c.shown) << c.done << "/" << c.total;
    EXPECT_EQ(progress->Pos(), c.pos) << c.done << "/" << c.total;
  }
}

// The composed canvas as drawn now (RGBA, bottom row first), every view drawn afresh.
struct Picture {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgba;

  bool Lit(int x, int y) const {
    const std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
    return std::max({p[0], p[1], p[2]}) > 24;
  }
};

// A rectangle of canvas pixels (x0 <= x < x1, y0 <= y < y1, y from the bottom).
struct PixelBox {
  int x0, y0, x1, y1;
  bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Lit pixels of `p` within `view` that are dark in `overlay` (the frame, marks and the
// orientation cube, drawn without the volume), counted inside and outside `box`.
struct LitCount {
  int inside = 0, outside = 0;
};
LitCount CountLit(const Picture& p, const Picture& overlay, const PixelBox& view,
                  const PixelBox& box) {
  LitCount n;
  for (int y = view.y0; y < view.y1; ++y)
    for (int x = view.x0; x < view.x1; ++x)
      if (p.Lit(x, y) && !overlay.Lit(x, y)) (box.Holds(x, y) ? n.inside : n.outside)++;
  return n;
}

class LungRecordPictureTest : public LungDialogTest {
 protected:
  static Picture Draw() {
    Host().Windows().InvalidateAll();
    Host().RenderFrame();
    // While the volume's grids are still being made (slowly on a busy machine) frames are drawn
    // at the interactive step; the pictures compared are full ones.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Host().LastFrameCoarse() && std::chrono::steady_clock::now() < deadline) {
      vx::test::Pump(100);
      Host().Windows().InvalidateAll();
      Host().RenderFrame();
    }
    EXPECT_FALSE(Host().LastFrameCoarse()) << "no full frame within a minute";
    Picture p;
    p.rgba = dialog_->Canvas()->ReadCanvasPixels(p.w, p.h);
    return p;
  }
  // The canvas as the GPU drew it, for a look (its alpha is coverage, not shown).
  static void Save(const Picture& p, const std::string& name) {
    QImage image(p.rgba.data(), p.w, p.h, p.w * 4, QImage::Format_RGBX8888);
    EXPECT_TRUE(image.mirrored().save(QString::fromStdString(vx::test::ScreenshotDir() + name)));
  }
  static PixelBox ViewBox(int index) {
    int x, y, w, h;
    Host().GetWindow(index)->GetPixelOrigin(x, y);
    Host().GetWindow(index)->GetPixelSize(w, h);
    return {x, y, x + w, y + h};
  }
  // Where view `index` draws the texture-space box lo..hi: the bounds of its eight projected
  // corners, a pixel of slack on each side.
  static PixelBox Projected(int index, const float lo[3], const float hi[3]) {
    auto* view = dynamic_cast<WindowVR*>(Host().GetWindow(index));
    float m[16];
    view->ComputeMatrix(m);
    const int w = Host().CanvasWidth(), h = Host().CanvasHeight();
    PixelBox b{w, h, 0, 0};
    for (int c = 0; c < 8; ++c) {
      const float p[3] = {(c & 1) ? hi[0] : lo[0], (c & 2) ? hi[1] : lo[1],
                          (c & 4) ? hi[2] : lo[2]};
      float clip[4];
      for (int r = 0; r < 4; ++r)
        clip[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
      const float x = (clip[0] / clip[3] + 1.0f) * 0.5f * float(w);
      const float y = (clip[1] / clip[3] + 1.0f) * 0.5f * float(h);
      b.x0 = std::min(b.x0, int(std::floor(x)) - 1);
      b.y0 = std::min(b.y0, int(std::floor(y)) - 1);
      b.x1 = std::max(b.x1, int(std::ceil(x)) + 1);
      b.y1 = std::max(b.y1, int(std::ceil(y)) + 1);
    }
    return b;
  }
  // The texture-space bounds of the voxels that record bit `bit` keeps (bit clear), read from
  // the cut texture.
  static void KeptBounds(int bit, float lo[3], float hi[3]) {
    const VolumeData* v = Host().GetVolumeData(0);
    const std::vector<std::uint8_t> cut = CutVoxels();
    const int n[3] = {v->size[0], v->size[1], v->size[2]};
    int first[3] = {n[0], n[1], n[2]}, last[3] = {-1, -1, -1};
    std::size_t i = 0;
    for (int z = 0; z < n[2]; ++z)
      for (int y = 0; y < n[1]; ++y)
        for (int x = 0; x < n[0]; ++x, ++i) {
          if (cut[i] & (1 << bit)) continue;
          const int at[3] = {x, y, z};
          for (int a = 0; a < 3; ++a) {
            first[a] = std::min(first[a], at[a]);
            last[a] = std::max(last[a], at[a]);
          }
        }
    for (int a = 0; a < 3; ++a) {
      lo[a] = float(first[a]) / float(n[a]);
      hi[a] = float(last[a] + 1) / float(n[a]);
    }
  }
  // -1 shows every record, a number that names none hides them all.
  static void ShowOnly(int record) {
    for (int k = 0; k < MultiView()->AttributeCount(); ++k)
      MultiView()->SetObjectFlag(k, record == -1 || k == record ? 1 : 0);
  }
};

// Records are shown beside the volume: the VR view shows the volume as the cut history leaves it
// (record bits hide nothing there), and each object of the multi-object view shows only the
// voxels its own record keeps, whatever the cut history.
TEST_F(LungRecordPictureTest, J_EachRecordShowsItsOwnVoxelsBesideTheWholeVolume) {
  Click(D::kDeleteAllRecords);
  Click(D::kResetCuts);
  if (Host().WindowCount() != 2) Click(D::kLayout);
  ASSERT_NE(MultiView(), nullptr);
  Host().SetAdaptiveStep(false);  // the same ray step in every frame compared
  const PixelBox vrView = ViewBox(0), multiView = ViewBox(1);
  const Picture whole = Draw();

  // Record 0 keeps the right half (x >= 0.5), record 1 the left 40 % (both seen side by side
  // from the front); no cut is left.
  CutWhere([](double x, double) { return x < 0.5; });
  Click(D::kAddNewRecord);
  Click(D::kResetCuts);
  CutWhere([](double x, double) { return x >= 0.4; });
  Click(D::kAddNewRecord);
  Click(D::kResetCuts);
  ASSERT_EQ(RecordCount(), 2);
  ASSERT_EQ(MultiView()->AttributeCount(), 2);
  float lo[2][3], hi[2][3];
  for (int k = 0; k < 2; ++k) KeptBounds(k, lo[k], hi[k]);
  EXPECT_FLOAT_EQ(lo[0][0], 0.5f);
  EXPECT_FLOAT_EQ(hi[0][0], 1.0f);
  EXPECT_FLOAT_EQ(lo[1][0], 0.0f);
  EXPECT_NEAR(hi[1][0], 0.4f, 0.02f);
  for (int k = 0; k < 2; ++k) EXPECT_FLOAT_EQ(hi[k][1] - lo[k][1], 1.0f) << k;

  // The VR view: the whole volume, as before the records were made.
  const Picture withRecords = Draw();
  int differ = 0, litVr = 0;
  for (int y = vrView.y0; y < vrView.y1; ++y)
    for (int x = vrView.x0; x < vrView.x1; ++x) {
      litVr += withRecords.Lit(x, y);
      const std::uint8_t* a = &whole.rgba[(std::size_t(y) * whole.w + x) * 4];
      const std::uint8_t* b = &withRecords.rgba[(std::size_t(y) * whole.w + x) * 4];
      differ += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 12;
    }
  EXPECT_GT(litVr, 2000);
  EXPECT_LE(differ, litVr / 200) << "the record bits hide nothing in the VR view";

  // Each record alone: lit only where its kept box projects, and much of that box lit; the VR
  // view shows the part the record leaves out.
  ShowOnly(2);
  const Picture overlay = Draw();
  Picture alone[2];
  for (int k = 0; k < 2; ++k) {
    ShowOnly(k);
    alone[k] = Draw();
    Save(alone[k], "lung_record_" + std::to_string(k) + "_alone.png");
    const LitCount multi = CountLit(alone[k], overlay, multiView, Projected(1, lo[k], hi[k]));
    EXPECT_GT(multi.inside, 1000) << "record " << k;
    EXPECT_LE(multi.outside, multi.inside / 200) << "record " << k << " shows only its voxels";
    // What the record leaves out: the volume's box on the far side of the kept one.
    float outLo[3] = {0, 0, 0}, outHi[3] = {1, 1, 1};
    const int axis = 0;
    if (lo[k][axis] > 0.0f)
      outHi[axis] = lo[k][axis];
    else
      outLo[axis] = hi[k][axis];
    const PixelBox leftOut = Projected(0, outLo, outHi), kept = Projected(0, lo[k], hi[k]);
    int shownOut = 0, shownVr = 0;
    for (int y = vrView.y0; y < vrView.y1; ++y)
      for (int x = vrView.x0; x < vrView.x1; ++x) {
        shownVr += alone[k].Lit(x, y);
        shownOut += alone[k].Lit(x, y) && leftOut.Holds(x, y) && !kept.Holds(x, y);
      }
    EXPECT_GT(shownOut, 1000) << "record " << k << ": the VR view shows what it leaves out";
    EXPECT_LT(multi.inside, shownVr);
  }
  // Two records, two pictures.
  int changed = 0, litEither = 0;
  for (int y = multiView.y0; y < multiView.y1; ++y)
    for (int x = multiView.x0; x < multiView.x1; ++x) {
      if (overlay.Lit(x, y)) continue;
      litEither += alone[0].Lit(x, y) || alone[1].Lit(x, y);
      changed += alone[0].Lit(x, y) != alone[1].Lit(x, y);
    }
  EXPECT_GT(changed, litEither / 4);

  // Both shown: their union, record 1 in its own colours.
  ShowOnly(-1);
  RenderObjAttribute* second = MultiView()->Attribute(1);
  ASSERT_NE(second, nullptr);
  second->color.count = 0;
  second->AddColorPoint(-3000.0f, 0.35f, 0.75f, 1.0f, 0.5f, 0.0f);
  second->AddColorPoint(5000.0f, 0.35f, 0.75f, 1.0f, 0.5f, 0.0f);
  const Picture both = Draw();
  int litBoth = 0;
  for (int y = multiView.y0; y < multiView.y1; ++y)
    for (int x = multiView.x0; x < multiView.x1; ++x)
      litBoth += both.Lit(x, y) && !overlay.Lit(x, y);
  EXPECT_GE(litBoth, litEither - litEither / 50);
  Host().SetAdaptiveStep(true);
  Shot("lung_dialog_two_records.png");

  // A cut in effect hides its voxels in the VR view only: the record it cuts through still shows
  // whole beside it.
  Host().SetAdaptiveStep(false);
  CutWhere([](double x, double) { return x < 0.5; });
  ShowOnly(1);
  const Picture cutPicture = Draw();
  const PixelBox record1 = Projected(0, lo[1], hi[1]);
  int vrInRecord1 = 0;
  for (int y = vrView.y0; y < vrView.y1; ++y)
    for (int x = vrView.x0; x < vrView.x1; ++x)
      vrInRecord1 += cutPicture.Lit(x, y) && record1.Holds(x, y) && x < record1.x1 - 2;
  EXPECT_LT(vrInRecord1, 50) << "the cut hides the left half in the VR view";
  int same = 0, lit = 0;
  for (int y = multiView.y0; y < multiView.y1; ++y)
    for (int x = multiView.x0; x < multiView.x1; ++x) {
      if (overlay.Lit(x, y) || !alone[1].Lit(x, y)) continue;
      ++lit;
      same += cutPicture.Lit(x, y);
    }
  EXPECT_GT(lit, 1000);
  EXPECT_GE(same, lit - lit / 100) << "record 1 shows whole through the cut";
  Click(D::kResetCuts);
  ShowOnly(-1);
  Host().SetAdaptiveStep(true);
}

// A dialog without a description: nothing is loaded; Enter, Escape and the close box ask.
class LungDialogCloseTest : public ::testing::Test {};

TEST_F(LungDialogCloseTest, EnterEscapeAndCloseAskBeforeEnding) {
  GlApp();
  ProductMode = 1;
  R dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_TRUE(WaitFor([&] { return dialog.FirstLoadDone(); }));
  ASSERT_NE(dialog.Canvas()->Host(), nullptr);
  EXPECT_FALSE(dialog.Canvas()->Host()->IsLoaded()) << "an empty path loads nothing";
  // Commands without a volume do nothing and do not fail.
  for (int id : {D::kAddNewRecord, D::kDeleteAllRecords, D::kUndoCut, D::kResetCuts})
    dialog.SendCommand(id, platform::BN_CLICKED);
  EXPECT_EQ(dialog.Canvas()->Host()->RenderObjects()->Count(), 0);

  std::vector<std::string> asked;
  int answer = 2;
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return answer;
  });
  QWidget* edit = dialog.Item(D::kIndexEdit);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  vx::test::Pump(20);
  QTest::keyClick(edit, Qt::Key_Escape);
  vx::test::Pump(20);
  ASSERT_TRUE(CloseUntil(&dialog, [&] { return asked.size() >= 3; }));
  EXPECT_EQ(asked, (std::vector<std::string>(3, "退出系统？")));
  EXPECT_TRUE(dialog.isVisible()) << "否 keeps the program";
  EXPECT_NE(dialog.Canvas(), nullptr);
  answer = 1;
  QTest::keyClick(edit, Qt::Key_Return);
  vx::test::Pump(20);
  EXPECT_EQ(asked.size(), 4u);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.EndCode(), platform::IDCANCEL);
  EXPECT_EQ(dialog.Canvas(), nullptr) << "the canvas is torn down";
  CInquiryDialog::SetResponder({});
  ProductMode = 0;
}

}  // namespace
}  // namespace vx::tridex::test

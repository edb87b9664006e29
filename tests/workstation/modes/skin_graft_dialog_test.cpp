// The skin-graft vessel dialog under X with Mesa on a phantom with a vessel under the skin: a
// body of soft tissue (40) in air with a contrast-filled tube (300) running through every slice a
// few voxels under the front skin. The index volume is read back from the GPU and compared with
// truth computed here: the extraction and the skin thickening, the VR cut into the index, the
// stored vessel, the projection onto the skin, its clearing, the screenshots' [DicomInfo] keys
// and the maker's arguments, the skin steps and the reset.
#include "workstation/modes/skin_graft_dialog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/filedialogs.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "shared/buffers.h"
#include "tests/workstation/modes/mode_dialog_fixture.h"
#include "workstation/modes/index_panel.h"
#include "workstation/render/transfer_function.h"
#include "workstation/render/volume_data.h"
#include "workstation/shell/vr_presets.h"
#include "workstation/views/view_display.h"
#include "workstation/views/view_frame.h"

namespace vx::tridex::test {
namespace {

using D = Cvx3DSkinGraftingDlg;
using Labels = std::vector<std::uint8_t>;

constexpr int kSize = 48;
constexpr int kSlices = 12;

// Volume values: air -1000, the body an ellipse of tissue 40, the tube 300.
bool InBody(int x, int y) {
  const double dx = (x - 23.5) / 19.0, dy = (y - 23.5) / 16.0;
  return dx * dx + dy * dy <= 1.0;
}
bool InTube(int x, int y) {
  const double dx = x - 23.5, dy = y - 15.5;
  return dx * dx + dy * dy <= 2.6 * 2.6;
}
int PhantomValue(int x, int y) { return InTube(x, y) ? 300 : InBody(x, y) ? 40 : -1000; }

std::string WriteTubePhantom(const std::string& root) {
  auto s = NewCtSeries(root, {7, kSize, 1.0f, 400.0f, 40.0f, "皮瓣体模", "S-6", "6", "1"});
  s->PrepareTempFiles();
  return WriteSlices(
      *s, root, kSize, kSlices, [](int k) { return float(k); },
      [](int i, int j, int) { return std::int16_t(PhantomValue(i, j) + 1024); });
}

std::size_t At(int x, int y, int z) { return (std::size_t(z) * kSize + y) * kSize + x; }

// The extraction per slice (smoothing with the border kept, the range -300..30000, the
// 4-neighbour ring of the region as 1, its inside 4, the rest 3), then `grow` passes of "an
// inside voxel with an in-plane neighbour (of eight) in the skin joins the skin".
Labels ModelLabels(int grow) {
  Labels slice(std::size_t(kSize) * kSize, 3);
  std::vector<int> sm(std::size_t(kSize) * kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (x == 0 || y == 0 || x == kSize - 1 || y == kSize - 1) {
        sm[std::size_t(y) * kSize + x] = PhantomValue(x, y) + 1024;
        continue;
      }
      const int k[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
      int sum = 0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) sum += k[j + 1][i + 1] * (PhantomValue(x + i, y + j) + 1024);
      sm[std::size_t(y) * kSize + x] = sum / 16;
    }
  auto in = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return false;
    const int v = sm[std::size_t(y) * kSize + x];
    return v >= 1024 - 300 && v <= 1024 + 30000;
  };
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (!in(x, y)) continue;
      const bool edge = !in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1);
      slice[std::size_t(y) * kSize + x] = edge ? 1 : 4;
    }
  for (int pass = 0; pass < grow; ++pass) {
    Labels next = slice;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        if (slice[std::size_t(y) * kSize + x] != 4) continue;
        bool touches = false;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) {
            const int nx = x + i, ny = y + j;
            if ((i || j) && nx >= 0 && ny >= 0 && nx < kSize && ny < kSize &&
                slice[std::size_t(ny) * kSize + nx] == 1)
              touches = true;
          }
        if (touches) next[std::size_t(y) * kSize + x] = 1;
      }
    slice = next;
  }
  Labels out;
  for (int z = 0; z < kSlices; ++z) out.insert(out.end(), slice.begin(), slice.end());
  return out;
}

// One in-plane step of the pair rule: `from` voxels with a neighbour (of eight) holding `to`
// become `to`. Thickening is (4, 1), thinning (1, 4).
Labels PairStep(const Labels& in, int from, int to) {
  Labels out = in;
  for (int z = 0; z < kSlices; ++z)
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        if (in[At(x, y, z)] != from) continue;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) {
            const int nx = x + i, ny = y + j;
            if ((i || j) && nx >= 0 && ny >= 0 && nx < kSize && ny < kSize &&
                in[At(nx, ny, z)] == to)
              out[At(x, y, z)] = std::uint8_t(to);
          }
      }
  return out;
}

int Differences(const Labels& a, const Labels& b, bool show = true) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    // The first few differences, to see where a rule went wrong.
    if (show && n < 6) {
      const std::size_t x = i % kSize, y = i / kSize % kSize, z = i / (std::size_t(kSize) * kSize);
      std::fprintf(stderr, "  (%zu,%zu,%zu): %d, expected %d\n", x, y, z, a[i], b[i]);
    }
    ++n;
  }
  return n;
}

class SkinGraftDialogTest : public DialogSuiteBase<Recording<D>> {
 protected:
  static void SetUpTestSuite() {
    ProductMode = 6;
    ThresholdLow = -300.0f;
    ThresholdHigh = 4000.0f;
    ScreenshotCounter = 1;
    GlApp();
    dir_ = new vx::test::TempDir("vx_skin_graft_");
    description_ = new std::string(WriteTubePhantom(dir_->Path()));
    ASSERT_FALSE(description_->empty());
    platform::WritePrivateProfileString("DicomInfo", "MediaStorageSOPInstanceUID", "1.2.3",
                                        *description_);
    platform::WritePrivateProfileString("DicomInfo", "SeriesInstanceUID", "1.2.9", *description_);
    ClearWLPresets();
    ResetStationConfig();
    InfoDisplayLevel = 1;
    SliceOrderFlag = 1;
    AutoSavePath.Set(dir_->Path() + "auto/");
    dialog_ = new Recording<D>;
    dialog_->SetProgramFolder(dir_->Path() + "program/");
    dialog_->SetMakerFolder(dir_->Path() + "maker/");
    dialog_->SetDescriptionPath(*description_);
    ASSERT_TRUE(dialog_->Create());
    dialog_->move(0, 0);
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_));
    ASSERT_TRUE(WaitFor([] { return dialog_->FirstPaintWorkDone(); }));
    vx::test::Pump(100);
  }
  static void TearDownTestSuite() {
    platform::SetMessageBoxResponder({});
    CInquiryDialog::SetResponder({});
    delete dialog_;
    dialog_ = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete description_;
    delete dir_;
    ProductMode = 0;
  }
  void SetUp() override { dialog_->heard.clear(); }

  static Labels Read() {
    vx::test::Pump(20);
    return dialog_->ReadIndexVolume();
  }
  static QPoint InList(int x, int row) {
    const platform::Rect r = dialog_->ItemRect(D::kIndexList);
    return QPoint(r.left + x, r.top +
                                  (row - dialog_->List().FirstRow()) * dialog_->List().RowHeight() +
                                  dialog_->List().RowHeight() / 2);
  }
  static void Shot(const std::string& name) {
    QTest::mouseMove(dialog_->Canvas()->Canvas(), QPoint(20, 20));
    vx::test::Pump(80);
    Host().RenderFrame();
    vx::test::Pump(80);
    EXPECT_TRUE(vx::test::GrabToPng(dialog_, vx::test::ScreenshotDir() + name));
  }
  // Everything but a disc around the tube's footprint, in the volume's x-y fractions (the cut
  // looks along the slices).
  static bool KeepsTube(int x, int y) {
    const double dx = x - 23.5, dy = y - 15.5;
    return dx * dx + dy * dy <= 4.5 * 4.5;
  }
  static void CutAlongSlices() {
    ImageBuffer mask;
    mask.Resize8(kSize, kSize, true);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        mask.data[std::size_t(y) * mask.stride + x] = KeepsTube(x, y) ? 0 : 255;
    Host().UploadCutMask(mask);
    // Texture fractions to clip space: x and y doubled and moved by -1, so each voxel column
    // lands on its own mask texel.
    const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    Host().CommitCut(Host().CurrentVolumeIndex(), m, false);
  }

  static inline vx::test::TempDir* dir_ = nullptr;
  static inline std::string* description_ = nullptr;
  static inline Labels* start_ = nullptr;
};

TEST_F(SkinGraftDialogTest, A_FirstPaintExtractsTheSkinAndFillsTheRows) {
  EXPECT_EQ(dialog_->windowTitle().toStdString().rfind(Station().DialogTitle3, 0), 0u);
  EXPECT_EQ(dialog_->PanelPhase(), 2);
  EXPECT_EQ(dialog_->SkinThickness(), 3);
  EXPECT_EQ(dialog_->GetItemText(D::kThicknessEdit2), "3");
  EXPECT_EQ(dialog_->GetItemText(D::kDilationEdit), "1");
  // The level edit reads back as the level (0.1), not "0".
  EXPECT_FLOAT_EQ(std::strtof(dialog_->GetItemText(D::kLevelEdit2).c_str(), nullptr), 0.1f);
  EXPECT_FLOAT_EQ(ThresholdHigh, 30000.0f);
  EXPECT_EQ(dialog_->GetItemText(D::kHighEdit), "30000");
  EXPECT_EQ(ThresholdDisplayMode, 0);
  // Rows: three tissues and 21 vessels with their values and colours.
  const SkinTissueList& list = dialog_->List();
  const char* names[3] = {"皮肤外侧", "皮肤", "皮肤内侧"};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(list.Row(r).name, names[r]);
    EXPECT_EQ(list.Row(r).hasResult, 1);
    EXPECT_EQ(list.Row(r).shown, r == 2 ? 1 : 0);
  }
  for (int r = 3; r < 24; ++r) {
    EXPECT_EQ(list.Row(r).name, "血管" + std::to_string(r - 2));
    EXPECT_EQ(list.Row(r).colour, 0xFF7837u);
    EXPECT_EQ(list.Row(r).projectionMark, 0);
    EXPECT_EQ(IndexColorTable[std::size_t(r + 8)], 0xFF7837u) << r;
  }
  EXPECT_EQ(list.Selected(), 2);
  for (int v : {1, 2, 3}) EXPECT_EQ(IndexSlotEnabled[v], 0) << v;
  for (int v = 0; v < 128; ++v) ASSERT_EQ(IndexSlotAuxFlag[std::size_t(v)], 0) << v;
  // The cut buttons stand because the inside row is selected.
  for (int id : {int(D::kCutInside), int(D::kCutOutside), int(D::kRestoreCuts)})
    EXPECT_TRUE(dialog_->Item(id)->isVisible()) << id;
  // Default presets: the vessels blue (50), the inside 43, the projected skin 57.
  IndexTransferFunctionSet* index = Host().IndexFunctions();
  ASSERT_NE(index, nullptr);
  auto sameAsPreset = [&](int value, int preset) {
    ColorTransferFunction c;
    OpacityTransferFunction o;
    for (const VrColorPreset& p : BuiltinVrPresets())
      if (p.index == preset) FillCurvesFromPreset(p, c, o);
    const OpacityTransferFunction* got = index->opacity[value].get();
    if (!got || got->count != o.count) return false;
    for (int i = 0; i < o.count; ++i)
      if (got->points[i].x != o.points[i].x || got->points[i].y != o.points[i].y) return false;
    return true;
  };
  EXPECT_TRUE(sameAsPreset(11, 50));
  EXPECT_TRUE(sameAsPreset(31, 50));
  EXPECT_TRUE(sameAsPreset(4, 43));
  EXPECT_TRUE(sameAsPreset(1, 40));
  EXPECT_TRUE(sameAsPreset(8, 57));
  // The index: the body's contour thickened by three voxels, inside 4, outside 3.
  const Labels labels = Read();
  const Labels model = ModelLabels(3);
  ASSERT_EQ(labels.size(), model.size());
  EXPECT_EQ(Differences(labels, model), 0);
  start_ = new Labels(labels);
  // Layout: the tissue group where the extraction group stands; the canvas width minus 2 a
  // multiple of 4; the output group at the bottom; at the start size and a larger one.
  auto checkLayout = [] {
    EXPECT_EQ(dialog_->ItemRect(D::kTissueFrame).top, dialog_->ItemRect(D::kExtractFrame).top);
    EXPECT_EQ((dialog_->Canvas()->width() - 2) % 4, 0);
    EXPECT_EQ(dialog_->ItemRect(1047).bottom, dialog_->GetClientRect().bottom - 4);
    EXPECT_EQ(dialog_->ItemRect(1005).right, dialog_->GetClientRect().right - 4);
    // Nothing overlaps: the tissues under the top panel's last row, above the output group.
    EXPECT_GE(dialog_->ItemRect(1216).top, dialog_->ItemRect(D::kThinner).bottom);
    EXPECT_LE(dialog_->ItemRect(D::kNextPage).bottom, dialog_->ItemRect(1047).top);
    EXPECT_LE(dialog_->Canvas()->geometry().right(), dialog_->ItemRect(1005).left - 4);
  };
  checkLayout();
  EXPECT_FALSE(dialog_->Item(D::kFlip)->isVisible());
  Shot("skin_graft_dialog.png");
  const QSize size = dialog_->size();
  dialog_->resize(1600, 1000);
  vx::test::Pump(100);
  checkLayout();
  Shot("skin_graft_dialog_large.png");
  dialog_->resize(size);
  vx::test::Pump(100);
}

TEST_F(SkinGraftDialogTest, B_VrCutTurnsTheInsideUnderTheOutlineIntoCutVoxels) {
  ASSERT_NE(start_, nullptr);
  Click(D::kCutInside);
  EXPECT_TRUE(Checked(D::kCutInside));
  EXPECT_EQ(IndexCutMode, 1);
  EXPECT_EQ(IndexFromValue, 4);
  EXPECT_EQ(IndexToValue, 7);
  EXPECT_EQ(IndexSlotEnabled[7], 0);
  EXPECT_TRUE(dialog_->Item(D::kRestoreCuts)->isEnabled());
  const int step = Host().GetEditStep();
  CutAlongSlices();
  EXPECT_EQ(Host().GetEditStep(), step + 1);
  const Labels labels = Read();
  Labels expected = *start_;
  for (int z = 0; z < kSlices; ++z)
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (expected[At(x, y, z)] == 4 && !KeepsTube(x, y)) expected[At(x, y, z)] = 7;
  EXPECT_EQ(Differences(labels, expected), 0);
  // The same button again switches the cut tool off.
  Click(D::kCutInside);
  EXPECT_FALSE(Checked(D::kCutInside));
}

TEST_F(SkinGraftDialogTest, C_SavingTheCutStoresTheVesselRow) {
  const Labels before = Read();
  // A right click on 血管1 opens the five-item menu at the pointer; its fourth item stores.
  QTest::mouseClick(dialog_, Qt::RightButton, {}, InList(60, 3));
  vx::test::Pump(30);
  EXPECT_EQ(dialog_->List().Selected(), 3);
  CWLListDialog* menu = dialog_->TissueMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->Names().size(), 5u);
  EXPECT_EQ(menu->height(), 100);
  EXPECT_EQ(menu->width(), 80);
  EXPECT_FALSE(dialog_->Item(D::kCutInside)->isVisible());  // not the inside row
  vx::test::Pump(50);
  EXPECT_TRUE(vx::test::GrabToPng(menu, vx::test::ScreenshotDir() + "skin_graft_menu.png"));
  QTest::mouseMove(menu, QPoint(40, 3 * 20 + 10));
  QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(40, 3 * 20 + 10));
  ASSERT_TRUE(WaitFor([] { return !dialog_->Of(D::kMenuChosen).empty(); }, 3000));
  vx::test::Pump(30);
  EXPECT_EQ(dialog_->List().Row(3).hasResult, 1);
  const Labels labels = Read();
  Labels expected = before;
  for (std::uint8_t& v : expected) v = v == 4 ? 11 : v == 7 ? 4 : v;
  EXPECT_EQ(Differences(labels, expected), 0);
  // The tube itself is now the vessel value.
  EXPECT_EQ(labels[At(23, 15, 5)], 11);
  EXPECT_FLOAT_EQ(ProjectionOpacityThreshold, 0.1f);
  Shot("skin_graft_dialog_vessel.png");
}

TEST_F(SkinGraftDialogTest, D_ProjectionMarksTheSkinOverTheVesselAndClears) {
  const Labels before = Read();
  // The right cell of 血管1 marks it for the projection (its "C").
  const int width = dialog_->ItemRect(D::kIndexList).Width();
  QTest::mouseClick(dialog_, Qt::LeftButton, {}, InList(width - 8, 3));
  vx::test::Pump(20);
  EXPECT_EQ(dialog_->List().Row(3).projectionMark, 1);
  // The first view turned to look from the front (along y).
  auto* frame = const_cast<ViewFrame*>(Host().GetWindow(0)->GetViewFrame());
  ASSERT_NE(frame, nullptr);
  const ViewFrame saved = *frame;
  frame->forward[0] = 0, frame->forward[1] = 1, frame->forward[2] = 0;
  frame->up[0] = 0, frame->up[1] = 0, frame->up[2] = 1;
  Click(D::kProject);
  *frame = saved;
  const Labels labels = Read();
  // Truth: a skin voxel whose column along y holds a vessel voxel.
  Labels expected = before;
  int marked = 0;
  for (int z = 0; z < kSlices; ++z)
    for (int x = 0; x < kSize; ++x) {
      bool vessel = false;
      for (int y = 0; y < kSize; ++y) vessel = vessel || before[At(x, y, z)] == 11;
      if (!vessel) continue;
      for (int y = 0; y < kSize; ++y)
        if (expected[At(x, y, z)] == 1) expected[At(x, y, z)] = 8, ++marked;
    }
  EXPECT_GT(marked, 0);
  EXPECT_EQ(Differences(labels, expected), 0);
  Shot("skin_graft_dialog_projected.png");
  // "清除": the marks back to skin, the row's mark off.
  Click(D::kClearProjection);
  EXPECT_EQ(Differences(Read(), before), 0);
  EXPECT_EQ(dialog_->List().Row(3).projectionMark, 0);
  EXPECT_EQ(dialog_->List().Row(0).projectionMark, -1);
  // With no marked vessel the projection changes nothing but still renders.
  dialog_->heard.clear();
  Click(D::kProject);
  EXPECT_EQ(Differences(Read(), before), 0);
}

TEST_F(SkinGraftDialogTest, E_TwoScreenshotsGoWhereAskedWithAnIdentityEach) {
  Station().EnableAutoRecordScreen = 0;
  dialog_->SetStartTime(9, 5, 7);
  ScreenshotCounter = 1;
  const std::string makerFolder = dir_->Path() + "maker/";
  const std::string pictures = dir_->Path() + "pictures/";
  ASSERT_TRUE(platform::MakeFolders(makerFolder));
  ASSERT_TRUE(platform::MakeFolders(pictures));
  const std::string& d = *description_;
  std::ifstream described(d, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(described)), {});
  std::vector<std::string> messages;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    messages.emplace_back(text);
    return platform::IDOK;
  });
  // The question every mode asks, with its proposal; the answer a name in the user's folder.
  std::vector<std::string> proposals;
  std::string answer;
  platform::SetSaveFileResponder([&](std::string_view, std::string_view, std::string_view,
                                     std::string_view name,
                                     std::string_view) -> std::optional<std::string> {
    proposals.emplace_back(name);
    if (answer.empty()) return std::nullopt;
    return answer;
  });
  // Not answered: nothing is written, nothing said.
  Click(D::kScreenshot);
  ASSERT_EQ(proposals.size(), 1u);
  EXPECT_EQ(proposals[0].rfind("Voxamo_", 0), 0u) << proposals[0];
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(ScreenshotCounter, 1);
  // Without the maker: the message, the picture where asked, no identity handed out.
  answer = pictures + "first";
  Click(D::kScreenshot);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "DICOM文件制作程序不存在");
  EXPECT_EQ(dialog_->LastScreenshotPath(), pictures + "first.bmp");
  std::ifstream shot(dialog_->LastScreenshotPath(), std::ios::binary);
  char magic[2] = {};
  shot.read(magic, 2);
  EXPECT_EQ(std::string(magic, 2), "BM") << dialog_->LastScreenshotPath();
  // A stub maker records its arguments and copies the identity it was handed.
  const std::string stub = makerFolder + "Sliceforge";
  std::ofstream(stub) << "#!/bin/sh\ncp \"$1\" \"" << makerFolder
                      << "identity.ini\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                      << makerFolder << "args.part\"\nmv \"" << makerFolder << "args.part\" \""
                      << makerFolder << "args.txt\"\n";
  chmod(stub.c_str(), 0755);
  answer = pictures + "second";
  Click(D::kScreenshot);
  std::vector<std::string> args;
  ASSERT_TRUE(WaitFor(
      [&] {
        std::ifstream in(makerFolder + "args.txt");
        if (!in) return false;
        for (std::string line; std::getline(in, line);) args.push_back(line);
        return true;
      },
      10000));
  ASSERT_EQ(args.size(), 3u);
  EXPECT_NE(args[0], d) << "the shared description was handed over";
  EXPECT_EQ(args[1], pictures + "second.bmp");
  EXPECT_EQ(args[2].rfind(pictures + "Voxamo", 0), 0u) << args[2];
  // The picture and its DICOM are said, by where they are.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], pictures + "second.bmp 保存成功\nDICOM文件保存于：" + args[2]);
  const std::string identity = makerFolder + "identity.ini";
  // The shot without a maker took number 1.
  EXPECT_EQ(platform::GetPrivateProfileString("DicomInfo", "InstanceNumber", "", identity), "2");
  const std::string instance =
      platform::GetPrivateProfileString("DicomInfo", "MediaStorageSOPInstanceUID2", "", identity);
  const std::string series =
      platform::GetPrivateProfileString("DicomInfo", "SeriesInstanceUID2", "", identity);
  EXPECT_TRUE(IsValidDicomUid(instance) && IsValidDicomUid(series));
  EXPECT_NE(instance, "1.2.3");
  EXPECT_NE(series, "1.2.9");
  EXPECT_EQ(ScreenshotCounter, 3);
  // The description the shots share is as it was.
  std::ifstream after(d, std::ios::binary);
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(after)), {}) == before);
  // The frames and the overlay texts are back after the shot.
  EXPECT_EQ(InfoDisplayLevel, 1);
  platform::SetMessageBoxResponder({});
  platform::SetSaveFileResponder({});
  std::remove(stub.c_str());
}

TEST_F(SkinGraftDialogTest, E2_ShotsInOneSecondEachHandTheirOwnIdentityAndName) {
  Station().EnableAutoRecordScreen = 0;
  const std::string folder = dir_->Path() + "pictures2/";
  const std::string makerFolder = dir_->Path() + "maker2/";
  ASSERT_TRUE(platform::MakeFolders(makerFolder));
  ASSERT_TRUE(platform::MakeFolders(folder));
  // Another workstation on the same folder took this second's names (and the next seconds',
  // should the clock turn meanwhile).
  std::vector<std::string> planted;
  const std::time_t now = std::time(nullptr);
  for (int s = 0; s < 4; ++s) {
    const std::time_t t = now + s;
    std::tm local{};
    localtime_r(&t, &local);
    char target[32];
    std::strftime(target, sizeof target, "%Y%m%d%H%M%S", &local);
    planted.push_back(folder + "Voxamo" + target + ".dcm");
  }
  for (const std::string& path : planted) std::ofstream(path) << "other";
  std::vector<std::string> messages;
  platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
    messages.emplace_back(text);
    return platform::IDOK;
  });
  int asked = 0;
  platform::SetSaveFileResponder([&](std::string_view, std::string_view, std::string_view,
                                     std::string_view,
                                     std::string_view) -> std::optional<std::string> {
    return folder + "shot" + std::to_string(asked++);
  });
  // A stand-in maker: one line of its arguments each, and the picture copied to the output.
  const std::string log = makerFolder + "calls.txt";
  const std::string stub = makerFolder + "Sliceforge";
  std::ofstream(stub)
      << "#!/bin/sh\ncp \"$2\" \"$3\" && printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> \"" << log
      << "\"\n";
  chmod(stub.c_str(), 0755);
  dialog_->SetMakerFolder(makerFolder);
  constexpr int kShots = 3;
  for (int i = 0; i < kShots; ++i) Click(D::kScreenshot);
  std::vector<std::string> calls;
  ASSERT_TRUE(WaitFor(
      [&] {
        calls.clear();
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) calls.push_back(line);
        return calls.size() == std::size_t(kShots);
      },
      10000));
  EXPECT_EQ(messages.size(), std::size_t(kShots));
  std::set<std::string> identities, pictures, outputs;
  for (const std::string& call : calls) {
    const std::size_t a = call.find('|'), b = call.rfind('|');
    ASSERT_TRUE(a != std::string::npos && b > a) << call;
    const std::string picture = call.substr(a + 1, b - a - 1), output = call.substr(b + 1);
    identities.insert(call.substr(0, a));
    pictures.insert(picture);
    outputs.insert(output);
    EXPECT_EQ(std::find(planted.begin(), planted.end(), output), planted.end()) << output;
    std::ifstream shot(picture, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(shot)), {});
    EXPECT_EQ(bytes.substr(0, 2), "BM") << picture;
    std::ifstream made(output, std::ios::binary);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(made)), {}) == bytes)
        << output << " does not hold " << picture;
  }
  EXPECT_EQ(identities.size(), std::size_t(kShots));
  EXPECT_EQ(pictures.size(), std::size_t(kShots));
  EXPECT_EQ(outputs.size(), std::size_t(kShots));
  for (const std::string& path : planted) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_TRUE(text == "other") << path << " was written over";
  }
  for (const std::string& path : identities) std::remove(path.c_str());
  for (const std::string& path : pictures) std::remove(path.c_str());
  for (const std::string& path : outputs) std::remove(path.c_str());
  for (const std::string& path : planted) std::remove(path.c_str());
  std::remove(stub.c_str());
  dialog_->SetMakerFolder(dir_->Path() + "maker/");
  platform::SetMessageBoxResponder({});
  platform::SetSaveFileResponder({});
}

TEST_F(SkinGraftDialogTest, F_SkinStepsFollowTheCount) {
  // Start from the extracted state.
  Click(D::kReset);
  ASSERT_EQ(Differences(Read(), *start_), 0);
  // Each step against the previous truth: thickening and thinning one voxel at a time.
  const struct {
    int id;
    const char* text;
    int count;
    int grows;  // passes: > 0 thickening, < 0 thinning
  } steps[] = {{D::kThicker2, nullptr, 4, 1},     {D::kThinner2, nullptr, 3, -1},
               {D::kApplyThickness, "1", 1, -2},  {D::kApplyThickness, "1", 1, 0},
               {D::kThinner2, nullptr, 0, -1},    {D::kThinner2, nullptr, 0, 0},
               {D::kApplyThickness, "abc", 0, 0}, {D::kApplyThickness, "2", 2, 2}};
  Labels truth = *start_;
  for (const auto& s : steps) {
    if (s.text) dialog_->SetItemText(D::kThicknessEdit2, s.text);
    Click(s.id);
    for (int k = 0; k < s.grows; ++k) truth = PairStep(truth, 4, 1);
    for (int k = 0; k < -s.grows; ++k) truth = PairStep(truth, 1, 4);
    EXPECT_EQ(dialog_->SkinThickness(), s.count) << s.id;
    if (!s.text) {
      EXPECT_EQ(dialog_->GetItemText(D::kThicknessEdit2), std::to_string(s.count));
    }
    EXPECT_EQ(Differences(Read(), truth), 0) << s.id << " " << s.count;
  }
  // Thinning never moves the skin's outer face: what was outside stays 3.
  const Labels now = Read();
  for (std::size_t i = 0; i < now.size(); ++i) {
    if ((*start_)[i] == 3) {
      ASSERT_EQ(now[i], 3) << i;
    }
  }
}

TEST_F(SkinGraftDialogTest, G_ResetBringsBackTheExtractedSkin) {
  ASSERT_NE(start_, nullptr);
  // A stored vessel, a projection and a thicker skin first.
  Click(D::kThicker2);
  QTest::mouseClick(dialog_, Qt::LeftButton, {}, InList(60, 2));
  Click(D::kCutInside);
  CutAlongSlices();
  dialog_->SaveCutResult(4);
  dialog_->List().Row(4).projectionMark = 1;
  dialog_->ProjectVessels();
  EXPECT_NE(Differences(Read(), *start_, false), 0);
  Click(D::kReset);
  EXPECT_EQ(Differences(Read(), *start_), 0);
  EXPECT_EQ(dialog_->SkinThickness(), 3);
  EXPECT_EQ(dialog_->GetItemText(D::kThicknessEdit2), "3");
  for (int r = 3; r < 24; ++r) {
    EXPECT_EQ(dialog_->List().Row(r).hasResult, 0) << r;
    EXPECT_EQ(dialog_->List().Row(r).projectionMark, 0) << r;
  }
}

TEST_F(SkinGraftDialogTest, H_ClearAllAsksAndReturnsToTheExtraction) {
  std::vector<std::string> asked;
  int answer = 0;
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return answer;
  });
  Click(D::kClearAll);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "清空已提取的所有组织？");
  EXPECT_EQ(dialog_->PanelPhase(), 2);
  EXPECT_EQ(Differences(Read(), *start_), 0);
  answer = 1;
  Click(D::kClearAll);
  EXPECT_EQ(dialog_->PanelPhase(), 1);
  EXPECT_TRUE(dialog_->Item(D::kExtract)->isVisible());
  EXPECT_FALSE(dialog_->Item(D::kIndexList)->isVisible());
  const Labels cleared = Read();
  EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](std::uint8_t v) { return v == 0; }));
  Shot("skin_graft_dialog_extraction_phase.png");
  // "提取" labels the layers again (contour, inside, outside) and shows the tissues.
  Click(D::kExtract);
  EXPECT_EQ(dialog_->PanelPhase(), 2);
  EXPECT_EQ(Differences(Read(), ModelLabels(0)), 0);
  CInquiryDialog::SetResponder({});
}

TEST_F(SkinGraftDialogTest, I_PresetPickerChangesTheSelectedRowsCurves) {
  IndexTransferFunctionSet* index = Host().IndexFunctions();
  ASSERT_NE(index, nullptr);
  CVRColorListDialog* picker = dialog_->RowPresetPicker();
  ASSERT_NE(picker, nullptr);
  // Row 0 offers no picker.
  QTest::mouseClick(dialog_, Qt::LeftButton, {}, InList(60, 0));
  Click(D::kVrColor);
  EXPECT_FALSE(picker->isVisible());
  const struct {
    int row;
    std::vector<int> group;
    int cell;
  } cases[] = {{1, {40, 41}, 2},
               {2, {42, 43}, 1},
               {5, {44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56}, 2}};
  for (const auto& c : cases) {
    QTest::mouseClick(dialog_, Qt::LeftButton, {}, InList(60, c.row));
    vx::test::Pump(20);
    ASSERT_EQ(dialog_->List().Selected(), c.row);
    Click(D::kVrColor);
    ASSERT_TRUE(picker->isVisible()) << c.row;
    EXPECT_EQ(picker->VisibleList(), c.group);
    EXPECT_EQ(picker->Page(), 0);
    // Over the list: right edges together, the top at the list's top unless the picker would
    // then be cut at the dialog's bottom.
    const platform::Rect list = dialog_->ItemRect(D::kIndexList);
    const QPoint topRight = picker->mapToGlobal(QPoint(picker->width(), 0));
    const int top = std::min(list.top, dialog_->GetClientRect().bottom - picker->height());
    const platform::Point want = dialog_->ClientToScreen({list.right, top});
    EXPECT_EQ(topRight.x(), want.x);
    EXPECT_EQ(topRight.y(), want.y);
    if (c.row == 5) {
      vx::test::Pump(50);
      EXPECT_TRUE(vx::test::GrabToPng(picker, vx::test::ScreenshotDir() + "skin_graft_picker.png"));
    }
    picker->SendCommand(CVRColorListDialog::kButtonIds[c.cell - 1], platform::BN_CLICKED);
    vx::test::Pump(20);
    EXPECT_FALSE(picker->isVisible());
    ColorTransferFunction colour;
    OpacityTransferFunction opacity;
    for (const VrColorPreset& p : BuiltinVrPresets())
      if (p.index == c.group[std::size_t(c.cell - 1)]) FillCurvesFromPreset(p, colour, opacity);
    for (int v : TissueIndexValues(c.row)) {
      const OpacityTransferFunction* got = index->opacity[v].get();
      ASSERT_NE(got, nullptr);
      ASSERT_EQ(got->count, opacity.count) << c.row << " " << v;
      for (int i = 0; i < opacity.count; ++i) {
        EXPECT_EQ(got->points[i].x, opacity.points[i].x);
        EXPECT_EQ(got->points[i].y, opacity.points[i].y);
      }
      EXPECT_EQ(index->color[v]->count, colour.count);
    }
  }
  Shot("skin_graft_dialog_picker.png");
}

TEST_F(SkinGraftDialogTest, J_MenuRenamesRecoloursAndFollowsTheOpacityShift) {
  QTest::mouseClick(dialog_, Qt::RightButton, {}, InList(60, 4));
  vx::test::Pump(20);
  ASSERT_EQ(dialog_->List().Selected(), 4);
  // 修改标题: the editor holds the name; empty text gives "未命名".
  platform::SendMessage(dialog_, D::kMenuChosen, 0, 0);
  CEditTextDialog* editor = dialog_->TextEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->GetItemText(CEditTextDialog::kEdit), "血管2");
  editor->SetItemText(CEditTextDialog::kEdit, "桡动脉");
  editor->SendCommand(CEditTextDialog::kOk, platform::BN_CLICKED);
  vx::test::Pump(20);
  EXPECT_EQ(dialog_->List().Row(4).name, "桡动脉");
  platform::SendMessage(dialog_, D::kMenuChosen, 0, 0);
  editor->SetItemText(CEditTextDialog::kEdit, "");
  editor->SendCommand(CEditTextDialog::kOk, platform::BN_CLICKED);
  vx::test::Pump(20);
  EXPECT_EQ(dialog_->List().Row(4).name, "未命名");
  // 修改2D配色: pure red into the row and its value's entry; cancel keeps it.
  platform::SetColorResponder([](platform::COLORREF) { return platform::Rgb(255, 0, 0); });
  platform::SendMessage(dialog_, D::kMenuChosen, 1, 0);
  EXPECT_EQ(dialog_->List().Row(4).colour, 0xFF0000u);
  EXPECT_EQ(IndexColorTable[12], 0xFF0000u);
  platform::SetColorResponder(
      [](platform::COLORREF) { return std::optional<platform::COLORREF>(); });
  platform::SendMessage(dialog_, D::kMenuChosen, 1, 0);
  EXPECT_EQ(dialog_->List().Row(4).colour, 0xFF0000u);
  platform::SetColorResponder({});
  // A view's opacity shift moves the selected row's curves by half the offset.
  IndexTransferFunctionSet* index = Host().IndexFunctions();
  ASSERT_TRUE(index && index->opacity[12] && index->opacity[12]->count > 0);
  const float before = index->opacity[12]->points[0].x;
  const float other = index->opacity[13]->points[0].x;
  platform::SendMessage(dialog_, D::kOpacityShifted, std::uintptr_t(std::intptr_t(40)), 0);
  EXPECT_FLOAT_EQ(index->opacity[12]->points[0].x, before + 20.0f);
  EXPECT_FLOAT_EQ(index->opacity[13]->points[0].x, other);
  EXPECT_EQ(dialog_->GetItemText(D::kFirstXEdit), platform::Format("%.0f", double(before + 20.0f)));
  // 清除结果 of a row without a result leaves the voxels.
  const Labels labels = Read();
  platform::SendMessage(dialog_, D::kMenuChosen, 4, 0);
  EXPECT_EQ(Differences(Read(), labels), 0);
  EXPECT_EQ(dialog_->List().Row(4).hasResult, 0);
}

TEST_F(SkinGraftDialogTest, Z_CloseAsksFirst) {
  std::vector<std::string> asked;
  int answer = 0;
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return answer;
  });
  platform::SendMessage(dialog_, platform::WM_CLOSE, 0, 0);
  vx::test::Pump(20);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "退出皮肤血管分析系统？");
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_NE(dialog_->Canvas(), nullptr);
  // Closed maximised on 是: the window state is kept for the next start.
  const std::string ini = GetSharedIniPath(dir_->Path() + "program/");
  std::filesystem::create_directories(dir_->Path() + "program/");
  // A single user's install, whose file the window state is written to.
  std::filesystem::permissions(dir_->Path() + "program/", std::filesystem::perms::owner_all);
  std::ofstream(ini) << "[Voxamo]\n3DIsMaxWorkWindow=0\n";
  dialog_->setWindowState(Qt::WindowMaximized);
  ASSERT_TRUE(WaitFor([] { return dialog_->isMaximized(); }, 3000));
  answer = 1;
  platform::SendMessage(dialog_, platform::WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([] { return !dialog_->isVisible(); }, 3000));
  EXPECT_EQ(dialog_->Canvas(), nullptr);
  CInquiryDialog::SetResponder({});
  EXPECT_EQ(platform::Profile(ini).GetInt("Voxamo", "3DIsMaxWorkWindow", -1), 1);
}

}  // namespace
}  // namespace vx::tridex::test

// The 3D marking dialog under X with Mesa on the CT head phantom: its start state, the layout at
// two sizes (with the members placed right of their group frames out of sight), the index list's
// clicks and paging through real mouse input, the context menu, the rename, the saves and the
// reset against index volumes computed here and read back from the GPU, the preset of a tissue's
// 3D colour, the NIfTI export and import, the statistics, the overlay settings and the close.
#include "workstation/modes/sign_dialog.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScreen>

#include "platform/gui/filedialogs.h"
#include "platform/gui/msgbox.h"
#include "platform/text.h"
#include "tests/workstation/modes/mode_dialog_fixture.h"
#include "workstation/gpu/view_core.h"
#include "workstation/render/global_defaults.h"
#include "workstation/render/transfer_function.h"
#include "workstation/shell/vr_presets.h"
#include "workstation/views/view_display.h"

namespace vx::tridex::test {
namespace {

using D = Cvx3DSignDlg;
using Bytes = std::vector<std::uint8_t>;

class SignDialogTest : public ModeDialogSuite<Cvx3DSignDlg> {
 protected:
  static void SetUpTestSuite() {
    ProductMode = 8;
    ThresholdLow = -300.0f;
    ThresholdHigh = 4000.0f;
    MakeDialog([](const std::string& program) {
      std::error_code ec;
      std::filesystem::create_directories(program, ec);
      // A single user's install, whose file the window state is written to.
      std::filesystem::permissions(program, std::filesystem::perms::owner_all, ec);
      // The close writes the window state into the shared settings only when they exist.
      std::ofstream(GetSharedIniPath(program)) << "[Voxamo]\nProductMode=8\n";
    });
  }
  void TearDown() override {
    platform::SetOpenFilesResponder({});
    platform::SetSaveFileResponder({});
    platform::SetColorResponder({});
    CInquiryDialog::SetResponder({});
  }

  // ---- the current volume's index and data textures ----
  static const VolumeData& Volume() { return *Host().CurrentVolume(); }
  static int Slot() { return ((Host().EditSteps().current % 3) + 3) % 3; }
  static std::size_t Voxels() {
    return std::size_t(Volume().size[0]) * Volume().size[1] * Volume().size[2];
  }
  static std::uint32_t NameOf(const GrowArray<std::int32_t>& ids, int entry) {
    const MemoryInterface* m = Host().GetRenderCore()->FindMemoryObject(ids[entry]);
    return m ? m->GetGlName() : 0;
  }
  static Bytes ReadIndex(int slot = -1) {
    Host().GetRenderCore()->MakeCurrent();
    Bytes out(Voxels());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(NameOf(Volume().indexTextures, slot < 0 ? Slot() : slot), 0, GL_RED,
                      GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
  }
  static void WriteIndex(const Bytes& voxels, int slot = -1) {
    Host().GetRenderCore()->MakeCurrent();
    const VolumeData& v = Volume();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage3D(NameOf(v.indexTextures, slot < 0 ? Slot() : slot), 0, 0, 0, 0, v.size[0],
                        v.size[1], v.size[2], GL_RED, GL_UNSIGNED_BYTE, voxels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  static std::vector<std::uint16_t> ReadData() {
    Host().GetRenderCore()->MakeCurrent();
    std::vector<std::uint16_t> out(Voxels());
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glGetTextureImage(NameOf(Volume().dataTextures, 0), 0, GL_RED, GL_UNSIGNED_SHORT,
                      GLsizei(out.size() * 2), out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
  }
  // Index content with the values of `values` in stripes along x.
  static Bytes Stripes(const std::vector<std::uint8_t>& values) {
    Bytes out(Voxels());
    const int w = Volume().size[0];
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = values[(std::size_t(int(i % std::size_t(w))) / 3) % values.size()];
    return out;
  }

  // One expansion pass at equal from/to values: an unlabelled voxel takes the smallest label
  // among its eight in-plane neighbours (neighbours off the slice do not count).
  static Bytes GrowSmallest(const Bytes& in) {
    const int w = Volume().size[0], h = Volume().size[1], n = Volume().size[2];
    Bytes out = in;
    for (int z = 0; z < n; ++z)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::size_t i = (std::size_t(z) * h + y) * w + x;
          if (in[i] != 0) continue;
          std::uint8_t best = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int nx = x + dx, ny = y + dy;
              if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
              const std::uint8_t v = in[(std::size_t(z) * h + ny) * w + nx];
              if (v != 0 && (best == 0 || v < best)) best = v;
            }
          out[i] = best;
        }
    return out;
  }

  static QPoint ListPoint(int x, int y) {
    const platform::Rect r = dialog_->ItemRect(D::kIndexList);
    return QPoint(r.left + x, r.top + y);
  }
  static void LeftClickList(int x, int y) {
    QTest::mouseClick(dialog_, Qt::LeftButton, {}, ListPoint(x, y));
    vx::test::Pump(20);
  }
  static void RightClickList(int x, int y) {
    QTest::mouseClick(dialog_, Qt::RightButton, {}, ListPoint(x, y));
    vx::test::Pump(20);
  }
  // Right click on row `r` of the list as shown, then menu row `row`.
  static void MenuOnRow(int r, int row) {
    RightClickList(100, r * dialog_->List().RowHeight() + 5);
    CWLListDialog* menu = dialog_->TissueMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      QPoint(40, row * CWLListDialog::kRowHeight + CWLListDialog::kRowHeight / 2));
    vx::test::Pump(20);
  }
  static void FirstPage() {
    while (dialog_->List().FirstRow() > 0) Click(D::kPreviousPage);
  }

  // As CloseUntil, with a shorter wait for the close box: a close the X plugin delivers is
  // answered within some tens of milliseconds, and one it drops (now and then, under Xvfb) would
  // otherwise cost 2.5 s before the close through the window itself.
  static bool CloseSoon(const std::function<bool()>& answered) {
    SendWindowClose(dialog_);
    if (WaitFor(answered, 600)) return true;
    platform::SendMessage(dialog_, platform::WM_CLOSE, 0, 0);
    return WaitFor(answered, 2500);
  }

  static void CheckLayout() {
    const platform::Rect client = dialog_->GetClientRect();
    const int W = client.right, H = client.bottom;
    const platform::Rect p = dialog_->ItemRect(D::kToolFrame);
    EXPECT_EQ(p.right, W - 4);
    EXPECT_EQ(p.top, 4);
    const platform::Rect bar = dialog_->ItemRect(D::kRangeBar);
    EXPECT_EQ(bar.left, W - p.Width() - bar.Width() - 2);
    EXPECT_EQ(bar.top, 4);
    EXPECT_EQ(bar.bottom, H - 4);
    const QRect canvas = dialog_->Canvas()->geometry();
    EXPECT_EQ(canvas.left(), 4);
    EXPECT_EQ(canvas.top(), 4);
    EXPECT_EQ(canvas.right() + 1, bar.left - 4);
    EXPECT_EQ(canvas.bottom() + 1, H - 4);
    for (int frame : {int(D::kTissueFrame), int(D::kSkinFrame)}) {
      const platform::Rect f = dialog_->ItemRect(frame);
      EXPECT_EQ(f.left, p.left) << frame;
      EXPECT_EQ(f.top, p.bottom + 4) << frame;
    }
    const platform::Rect bottom = dialog_->ItemRect(D::kBottomFrame);
    EXPECT_EQ(bottom.left, p.left);
    EXPECT_EQ(bottom.bottom, H - 4);
    // Placed right of their group frame in the template: beyond the right edge.
    for (int id : {1181, 1184, 1190, 1274, 1278, 1241, 1248, 1073, 1069, 1070, 1013})
      EXPECT_GE(dialog_->ItemRect(id).left, W) << id;
    for (int id : {1010, 1011, 1012, 1014, 1054, 1067, 1068, 1186, 1187, 1225, 1185, 1178,
                   1256, 1173, 1175, 1176, 1275, 1276, 1277, 1245, 1244, 1246, 1031, 1030}) {
      const platform::Rect r = dialog_->ItemRect(id);
      EXPECT_TRUE(dialog_->Item(id)->isVisible()) << id;
      EXPECT_LE(r.right, W - 4) << id;
      EXPECT_GE(r.left, p.left) << id;
      EXPECT_LE(r.bottom, H - 4) << id;
    }
  }
};

TEST_F(SignDialogTest, A_StartState) {
  EXPECT_EQ(dialog_->GetItemText(D::kDilateCount), "1");
  EXPECT_EQ(dialog_->GetItemText(D::kSkinCount), "3");
  EXPECT_EQ(dialog_->GetItemText(D::kThicknessEdit), "0.00");
  // Written before the opacity was raised to 0.9.
  EXPECT_EQ(dialog_->GetItemText(D::kOverlayEdit), "50");
  EXPECT_FLOAT_EQ(IndexOverlayOpacity, 0.9f);
  EXPECT_TRUE(Checked(1277));
  for (int id : {1274, 1275, 1276, 1278}) EXPECT_FALSE(Checked(id)) << id;
  // The opacity threshold reads back as it is: "0" would make the next change store 0.
  EXPECT_FLOAT_EQ(ProjectionOpacityThreshold, 0.1f);
  EXPECT_FLOAT_EQ(std::strtof(dialog_->GetItemText(D::kOpacityThresholdEdit).c_str(), nullptr),
                  0.1f);
  EXPECT_EQ(dialog_->GetItemText(D::kRelativeRange), "150");
  EXPECT_EQ(dialog_->GetItemText(D::kSpreadRange), "150");
  EXPECT_EQ(dialog_->GetItemText(D::kHighEdit), "4000");
  EXPECT_EQ(ThresholdDisplayMode, 0);
  EXPECT_EQ(CtrlSwitchMode, 3);
  EXPECT_TRUE(Checked(D::kCtrlSwitch));
  EXPECT_TRUE(Checked(1266));
  EXPECT_TRUE(Checked(D::kClearVr));  // quality mode 2
  EXPECT_EQ(dialog_->GetItemText(D::kStepText), "1/1");
  EXPECT_FALSE(dialog_->Item(D::kIndexUndo)->isEnabled());
  EXPECT_FALSE(dialog_->Item(D::kIndexRedo)->isEnabled());
  EXPECT_EQ(IndexColorTable[0], kWholeVolumeColour);
  const TissueRecords& t = dialog_->Tissues();
  EXPECT_EQ(t[0].name, "组织0");
  EXPECT_EQ(t[50].name, "组织50");
  EXPECT_EQ(t[0].savedResult, 1);
  EXPECT_EQ(t[1].savedResult, 0);
  EXPECT_EQ(t[7].colour, IndexColorTable[7]);
  EXPECT_EQ(std::count(IndexSlotAuxFlag.begin(), IndexSlotAuxFlag.end(), 1), 128);
  // The tissue panel shown, the skin extraction hidden; the tissue panel's own buttons hidden.
  EXPECT_TRUE(dialog_->Item(D::kIndexList)->isVisible());
  EXPECT_FALSE(dialog_->Item(1189)->isVisible());
  EXPECT_FALSE(dialog_->Item(1213)->isVisible());
  EXPECT_FALSE(dialog_->Item(1216)->isVisible());
  // The threshold edits follow ThresholdBarShown (0 at start).
  EXPECT_FALSE(dialog_->Item(D::kLowEdit)->isVisible());
  ASSERT_NE(dialog_->TissueMenu(), nullptr);
  EXPECT_EQ(dialog_->TissueMenu()->Names(),
            std::vector<std::string>(std::begin(kTissueMenuTexts), std::end(kTissueMenuTexts)));
  EXPECT_FALSE(dialog_->TissueMenu()->isVisible());
  ASSERT_NE(dialog_->Convolution(), nullptr);
  EXPECT_FALSE(dialog_->Convolution()->isVisible());
  EXPECT_EQ(SignFrameTitle("头部体模", 25), "Voxamo 3D标记系统 头部体模  帧率: 25");
}

// The session's first index edit is a step like any other: it shows "2/2" and can be undone and
// redone.
TEST_F(SignDialogTest, A2_TheFirstEditCanBeUndone) {
  ASSERT_EQ(dialog_->GetItemText(D::kStepText), "1/1");
  const Bytes start = ReadIndex();
  Click(1185);  // 收缩
  EXPECT_EQ(dialog_->GetItemText(D::kStepText), "2/2");
  EXPECT_TRUE(dialog_->Item(D::kIndexUndo)->isEnabled());
  EXPECT_FALSE(dialog_->Item(D::kIndexRedo)->isEnabled());
  Click(D::kIndexUndo);
  EXPECT_EQ(dialog_->GetItemText(D::kStepText), "1/2");
  EXPECT_FALSE(dialog_->Item(D::kIndexUndo)->isEnabled());
  EXPECT_TRUE(dialog_->Item(D::kIndexRedo)->isEnabled());
  EXPECT_EQ(ReadIndex(), start);
  Click(D::kIndexRedo);
  EXPECT_EQ(dialog_->GetItemText(D::kStepText), "2/2");
}

TEST_F(SignDialogTest, B_LayoutAtTwoSizes) {
  // The template's size, or the screen's free area when that is smaller.
  const QRect free = dialog_->screen()->availableGeometry();
  EXPECT_LE(dialog_->height(), free.height());
  EXPECT_LE(dialog_->width(), free.width());
  CheckLayout();
  Shot("sign_dialog_default.png");
  dialog_->resize(1900, 1050);
  vx::test::Pump(150);
  CheckLayout();
  Shot("sign_dialog_large.png");
  // The tests after this one look at the list, the panel and the index volume, not at the
  // views, whose drawing on the software GL costs by the pixel at every click: they run at a
  // narrow size (the layout holds there too) and the screenshots take their own size.
  dialog_->resize(900, 1050);
  vx::test::Pump(50);
  CheckLayout();
}

TEST_F(SignDialogTest, C_ListClicksAndPaging) {
  FirstPage();
  const SignIndexList& list = dialog_->List();
  const int rowH = list.RowHeight();
  EXPECT_EQ(rowH, list.Height() / 12);
  EXPECT_EQ(list.NameWidth(), list.Width() - 81);
  // The third row's number: value 2 current and highlighted.
  LeftClickList(10, 2 * rowH + 6);
  EXPECT_EQ(CurrentIndexSlot, 2);
  EXPECT_FALSE(dialog_->Of(WM_REDRAW_ALL).empty());
  const int emptyX = 60 + list.NameWidth() - 4;
  EXPECT_EQ(list.Image().pixel(emptyX, 2 * rowH + 2) & 0xFFFFFF, 0x464646u);
  // The fourth row's lock cell: locked and shaded.
  struct Cell {
    int x;
    std::int32_t* flag;
  };
  IndexColorLockTable[3] = 0;
  LeftClickList(30, 3 * rowH + 6);
  EXPECT_EQ(IndexColorLockTable[3], 1);
  EXPECT_EQ(list.Image().pixel(emptyX, 3 * rowH + 2) & 0xFFFFFF, 0x282828u);
  LeftClickList(30, 3 * rowH + 6);
  EXPECT_EQ(IndexColorLockTable[3], 0);
  // Enabled and colour cells toggle their tables; the colour cell is crossed out while hidden.
  const int colourX = 60 + list.NameWidth() + 10;
  const Cell cells[] = {{50, &IndexSlotEnabled[4]}, {colourX, &IndexSlotAuxFlag[4]}};
  for (const Cell& c : cells) {
    const std::int32_t before = *c.flag;
    LeftClickList(c.x, 4 * rowH + 6);
    EXPECT_EQ(*c.flag, before ? 0 : 1) << c.x;
    LeftClickList(c.x, 4 * rowH + 6);
    EXPECT_EQ(*c.flag, before) << c.x;
  }
  const platform::Rect cell = list.ColourCell(4);
  const int mid = (cell.top + cell.bottom) / 2;
  const int crossX =
      cell.right - 2 -
      (mid - cell.top) * (cell.right - 2 - cell.left) / std::max(1, cell.bottom - 1 - cell.top);
  LeftClickList(colourX, 4 * rowH + 6);
  EXPECT_EQ(IndexSlotAuxFlag[4], 0);
  bool crossed = false;
  for (int dx = -2; dx <= 2; ++dx)
    crossed = crossed || (list.Image().pixel(crossX + dx, mid) & 0xFFFFFF) == 0x010101u;
  EXPECT_TRUE(crossed);
  LeftClickList(colourX, 4 * rowH + 6);
  EXPECT_EQ(IndexSlotAuxFlag[4], 1);
  // Paging: 12, 24, 36, 48 and there it stays; back to 0 in four steps.
  for (int want : {12, 24, 36, 48, 48}) {
    Click(D::kNextPage);
    EXPECT_EQ(list.FirstRow(), want);
  }
  for (int want : {36, 24, 12, 0, 0}) {
    Click(D::kPreviousPage);
    EXPECT_EQ(list.FirstRow(), want);
  }
}

TEST_F(SignDialogTest, C2_RowsPastTheLastIndexValueAreNoRow) {
  SignIndexList list;
  list.SetClientSize(215, 312);
  while (list.NextPage()) {
  }
  ASSERT_EQ(list.FirstRow(), 48);
  const int rowH = list.RowHeight();
  // 127 is a row; 128 (the tables' size) and past it are not.
  struct Case {
    int value;
    bool row;
  };
  for (const Case c : {Case{127, true}, Case{128, false}, Case{140, false}}) {
    const platform::Point p{100, (c.value - 48) * rowH + 3};
    EXPECT_EQ(list.HitTest(p).value, c.row ? c.value : -1) << c.value;
  }
  const auto flags = IndexSlotAuxFlag;
  const std::uint8_t current = CurrentIndexSlot;
  EXPECT_FALSE(list.LeftClick({60 + list.NameWidth() + 5, (128 - 48) * rowH + 3}));
  EXPECT_FALSE(list.LeftClick({100, (128 - 48) * rowH + 3}));
  EXPECT_EQ(IndexSlotAuxFlag, flags);
  EXPECT_EQ(CurrentIndexSlot, current);
  EXPECT_EQ(list.HitTest({100, -1}).value, -1);
}

TEST_F(SignDialogTest, D_ContextMenuRows) {
  FirstPage();
  // Away from the screen's corner, so that client and screen points differ.
  dialog_->move(130, 70);
  vx::test::Pump(50);
  const int rowH = dialog_->List().RowHeight();
  CWLListDialog* menu = dialog_->TissueMenu();
  // Row 0, the whole volume: the first two actions only.
  RightClickList(100, 5);
  EXPECT_EQ(dialog_->CurrentTissue(), 0);
  ASSERT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->width(), 80);
  EXPECT_EQ(menu->height(), 2 * CWLListDialog::kRowHeight);
  // The menu opens on the screen where the click was.
  EXPECT_EQ(menu->mapToGlobal(QPoint(0, 0)), dialog_->mapToGlobal(ListPoint(100, 5)));
  // Row 5: all six.
  RightClickList(100, 5 * rowH + 5);
  EXPECT_EQ(dialog_->CurrentTissue(), 5);
  EXPECT_EQ(menu->height(), 6 * CWLListDialog::kRowHeight);
  QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(40, 3 * CWLListDialog::kRowHeight + 3));
  vx::test::Pump(20);
  ASSERT_FALSE(dialog_->Of(WM_TISSUE_MENU_CHOSEN).empty());
  EXPECT_EQ(dialog_->Of(WM_TISSUE_MENU_CHOSEN).back().w, 3);
  EXPECT_FALSE(menu->isVisible());
  // A row above 50 does nothing.
  for (int i = 0; i < 4; ++i) Click(D::kNextPage);
  RightClickList(100, 3 * rowH + 5);  // value 51
  EXPECT_EQ(dialog_->CurrentTissue(), 5);
  EXPECT_FALSE(menu->isVisible());
  RightClickList(100, 2 * rowH + 5);  // value 50
  EXPECT_EQ(dialog_->CurrentTissue(), 50);
  menu->ShowWindow(false);
  FirstPage();
  dialog_->move(0, 0);
  vx::test::Pump(50);
}

TEST_F(SignDialogTest, E_TwoDimensionalColourOfATissue) {
  FirstPage();
  struct Case {
    int row;
    std::optional<platform::COLORREF> answer;
    std::uint32_t record;
    std::uint32_t table;
  };
  const std::uint32_t table0 = IndexColorTable[0], table3 = IndexColorTable[3];
  const std::uint32_t record3 = dialog_->Tissues()[3].colour;
  const Case cases[] = {
      // The whole volume: its record only, not the table's entry 0.
      {0, platform::Rgb(0x12, 0x34, 0x56), 0x123456u, table0},
      {3, std::nullopt, record3, table3},  // cancelled: nothing
      {3, platform::Rgb(0xAB, 0xCD, 0xEF), 0xABCDEFu, 0xABCDEFu},
  };
  for (const Case& c : cases) {
    platform::COLORREF asked = 0;
    platform::SetColorResponder([&](platform::COLORREF initial) {
      asked = initial;
      return c.answer;
    });
    const std::uint32_t before = dialog_->Tissues()[std::size_t(c.row)].colour;
    MenuOnRow(c.row, 1);
    EXPECT_EQ(asked, platform::Rgb(std::uint8_t(before >> 16), std::uint8_t(before >> 8),
                                   std::uint8_t(before)))
        << c.row;
    EXPECT_EQ(dialog_->Tissues()[std::size_t(c.row)].colour, c.record) << c.row;
    EXPECT_EQ(IndexColorTable[std::size_t(c.row)], c.table) << c.row;
  }
}

TEST_F(SignDialogTest, F_RenameShowsInTheList) {
  FirstPage();
  const int rowH = dialog_->List().RowHeight();
  struct Case {
    std::string typed;
    std::string name;
  };
  for (const Case& c : {Case{"肝脏", "肝脏"}, Case{"", kUnnamedTissue}}) {
    MenuOnRow(6, 0);
    CEditTextDialog* editor = dialog_->RenameEditor();
    ASSERT_TRUE(editor && editor->isVisible());
    EXPECT_EQ(editor->GetItemText(CEditTextDialog::kEdit), dialog_->Tissues()[6].name);
    // At the right click, kept inside the dialog.
    const QPoint click = ListPoint(100, 6 * rowH + 5);
    // The editor is a window of its own, placed in screen coordinates.
    EXPECT_EQ(editor->pos(), dialog_->mapToGlobal(QPoint(
                                 std::min(click.x(), dialog_->width() - editor->width()),
                                 std::min(click.y(), dialog_->height() - editor->height()))));
    editor->SetItemText(CEditTextDialog::kEdit, c.typed);
    editor->SendCommand(CEditTextDialog::kOk, platform::BN_CLICKED);
    vx::test::Pump(20);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(dialog_->Of(WM_TISSUE_RENAMED).empty());
    EXPECT_EQ(dialog_->Tissues()[6].name, c.name);
    // The list draws IndexNameTable: the name is there too.
    EXPECT_EQ(IndexNameTable[6], c.name);
  }
  // Closing the editor with X changes nothing.
  MenuOnRow(6, 0);
  dialog_->RenameEditor()->SetItemText(CEditTextDialog::kEdit, "骨");
  dialog_->RenameEditor()->SendCommand(CEditTextDialog::kClose, platform::BN_CLICKED);
  EXPECT_EQ(dialog_->Tissues()[6].name, kUnnamedTissue);
}

TEST_F(SignDialogTest, G_ThresholdResultIntoATissue) {
  FirstPage();
  ASSERT_FALSE(Volume().split);
  const Bytes before = Stripes({0, 0, 3, 201});
  WriteIndex(before);
  const float low = 20.5f, high = 90.5f;
  ThresholdLow = low;
  ThresholdHigh = high;
  const std::int32_t current = Host().EditSteps().current;
  IndexFromValue = 7;
  IndexToValue = 9;
  MenuOnRow(5, 4);  // 保存阈值结果 on tissue 5
  EXPECT_EQ(Host().EditSteps().current, current + 1);
  EXPECT_EQ(IndexFromValue, 7);
  EXPECT_EQ(IndexToValue, 9);
  EXPECT_EQ(dialog_->Tissues()[5].savedResult, 1);
  const std::vector<std::uint16_t> data = ReadData();
  const double o = Volume().textureOffset;
  Bytes want = before;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] == 0 && data[i] >= o + low && data[i] <= o + high) want[i] = 5;
    if (want[i] == 201) want[i] = 0;
  }
  ASSERT_GT(std::count(want.begin(), want.end(), 5), 100);
  const Bytes got = ReadIndex();
  EXPECT_EQ(got, want);
  // The step before still holds what was there.
  EXPECT_EQ(ReadIndex(((current % 3) + 3) % 3), before);
  const EditStepRing& ring = Host().EditSteps();
  EXPECT_EQ(dialog_->GetItemText(D::kStepText),
            platform::Format("%d/%d", ring.current - ring.oldest + 1, ring.limit - ring.oldest));
  EXPECT_TRUE(dialog_->Item(D::kIndexUndo)->isEnabled());
  // On the whole volume only the flag is set.
  dialog_->Tissues()[0].savedResult = 0;
  dialog_->SetCurrentTissue(0);
  dialog_->OnTissueMenu(4);
  EXPECT_EQ(dialog_->Tissues()[0].savedResult, 1);
  EXPECT_EQ(ReadIndex(), got);
  // 清除结果 gives tissue 5's voxels back to 0, 保存切割结果 gives the 0 voxels to tissue 5 and
  // the pending cut back to 0.
  MenuOnRow(5, 5);
  EXPECT_EQ(dialog_->Tissues()[5].savedResult, 0);
  Bytes cleared = got;
  std::replace(cleared.begin(), cleared.end(), std::uint8_t(5), std::uint8_t(0));
  EXPECT_EQ(ReadIndex(), cleared);
  WriteIndex(Stripes({0, 201, 3}));
  MenuOnRow(5, 3);
  EXPECT_EQ(ReadIndex(), Stripes({5, 0, 3}));
  ThresholdLow = -300.0f;
  ThresholdHigh = 4000.0f;
}

TEST_F(SignDialogTest, H_ResetGivesThePendingCutBackToUnassigned) {
  for (TissueRecord& r : dialog_->Tissues()) r.savedResult = 0;
  dialog_->Tissues()[0].savedResult = 1;
  dialog_->Tissues()[3].savedResult = 1;
  dialog_->Tissues()[7].savedResult = 1;
  dialog_->Tissues()[9].projection = 1;
  dialog_->Tissues()[10].projection = -1;
  IndexFromValue = 0;
  IndexToValue = 0;
  WriteIndex(Stripes({0, 2, 201, 8, 13, 17, 12, 5}));
  Click(D::kReset);
  // 2 -> 4, 201 -> 0 (not 4: that would hand the cut-away voxels to tissue 4), 8 -> 1, and 13 and
  // 17 of the saved tissues 3 and 7 to 4; 12 (tissue 2, not saved) stays. Then three expansion
  // passes, which with equal from/to values give unlabelled voxels their smallest neighbour.
  Bytes want = Stripes({0, 4, 0, 1, 4, 4, 12, 5});
  for (int i = 0; i < 3; ++i) want = GrowSmallest(want);
  EXPECT_EQ(ReadIndex(), want);
  // The pending cut's stripe: 4 from the left, 1 from the right, and 1 in the middle.
  EXPECT_EQ(std::vector<std::uint8_t>(want.begin() + 6, want.begin() + 9),
            (std::vector<std::uint8_t>{4, 1, 1}));
  EXPECT_EQ(dialog_->Tissues()[3].savedResult, 0);
  EXPECT_EQ(dialog_->Tissues()[7].savedResult, 0);
  EXPECT_EQ(dialog_->Tissues()[0].savedResult, 1);
  EXPECT_EQ(dialog_->Tissues()[9].projection, 0);
  EXPECT_EQ(dialog_->Tissues()[10].projection, -1);
  EXPECT_EQ(dialog_->GetItemText(D::kSkinCount), "3");
  // Preset 50 on every tissue's curves, preset 57 on value 8.
  IndexTransferFunctionSet* set = Host().IndexFunctions();
  ASSERT_NE(set, nullptr);
  for (const auto& [v, preset] : {std::pair{1, 50}, std::pair{8, 57}, std::pair{50, 50}}) {
    ColorTransferFunction colour;
    OpacityTransferFunction opacity;
    FillCurvesFromPreset(BuiltinVrPresets()[std::size_t(preset - 1)], colour, opacity);
    ASSERT_EQ(set->opacity[v]->count, opacity.count) << v;
    for (int i = 0; i < opacity.count; ++i) {
      EXPECT_FLOAT_EQ(set->opacity[v]->points[i].x, opacity.points[i].x) << v;
      EXPECT_FLOAT_EQ(set->opacity[v]->points[i].y, opacity.points[i].y) << v;
    }
    ASSERT_EQ(set->color[v]->count, colour.count) << v;
  }
  // 恢复 also gives a pending cut back to 0.
  WriteIndex(Stripes({201, 6}));
  dialog_->SendCommand(D::kRestoreCuts, platform::BN_CLICKED);
  vx::test::Pump(20);
  EXPECT_EQ(ReadIndex(), Stripes({0, 6}));
}

TEST_F(SignDialogTest, I_PresetChosenForATissueGoesToItsSlot) {
  FirstPage();
  IndexTransferFunctionSet* set = Host().IndexFunctions();
  ASSERT_NE(set, nullptr);
  const int vr = ViewOf(2);
  ASSERT_GE(vr, 0);
  Activate(vr);
  OpacityTransferFunction viewBefore;
  viewBefore.CopyFrom(*Host().GetWindow(vr)->GetOpacityFunction());
  MenuOnRow(6, 2);  // 修改3D颜色 on tissue 6
  SignPresetPicker* picker = dialog_->IndexPresetPicker();
  ASSERT_TRUE(picker && picker->isVisible());
  EXPECT_EQ(dialog_->ListedIndexValues(), std::vector<int>{6});
  // Group 4 only, placed with its right edge at the list's right and its top at the list's.
  ASSERT_FALSE(picker->VisibleList().empty());
  EXPECT_EQ(picker->VisibleList().front(), 44);
  const platform::Rect list = dialog_->ItemRect(D::kIndexList);
  EXPECT_EQ(picker->x() + picker->width(), list.right);
  EXPECT_EQ(picker->y(), list.top);
  const int preset = picker->VisibleList()[0];
  picker->SendCommand(CVRColorListDialog::kButtonIds[0], platform::BN_CLICKED);
  vx::test::Pump(20);
  EXPECT_FALSE(picker->isVisible());
  ColorTransferFunction colour;
  OpacityTransferFunction opacity;
  FillCurvesFromPreset(BuiltinVrPresets()[std::size_t(preset - 1)], colour, opacity);
  ASSERT_EQ(set->opacity[6]->count, opacity.count);
  for (int i = 0; i < opacity.count; ++i)
    EXPECT_FLOAT_EQ(set->opacity[6]->points[i].x, opacity.points[i].x);
  EXPECT_EQ(set->color[6]->count, colour.count);
  // The active view's own curves are not touched.
  EXPECT_EQ(Host().GetWindow(vr)->GetOpacityFunction()->count, viewBefore.count);
  // The whole volume lists no value.
  dialog_->SetCurrentTissue(0);
  dialog_->OnTissueMenu(2);
  EXPECT_TRUE(dialog_->ListedIndexValues().empty());
  picker->ShowWindow(false);
}

// A NIfTI-1 header as the volume editing export writes it, read back field by field.
struct NiftiHeaderFields {
  std::int32_t sizeofHdr = 0;
  std::int16_t dim[8] = {};
  std::int16_t datatype = 0;
  std::int16_t bitpix = 0;
  float voxOffset = 0;
  char magic[4] = {};
};

NiftiHeaderFields ParseHeader(const std::string& bytes) {
  NiftiHeaderFields h;
  if (bytes.size() < 352) return h;
  std::memcpy(&h.sizeofHdr, bytes.data(), 4);
  std::memcpy(h.dim, bytes.data() + 40, 16);
  std::memcpy(&h.datatype, bytes.data() + 70, 2);
  std::memcpy(&h.bitpix, bytes.data() + 72, 2);
  std::memcpy(&h.voxOffset, bytes.data() + 108, 4);
  std::memcpy(h.magic, bytes.data() + 344, 4);
  return h;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(SignDialogTest, J_ExportImportAndTheSizeQuestion) {
  const Bytes pattern = Stripes({0, 1, 2, 3, 44, 0, 127});
  WriteIndex(pattern);
  std::vector<std::string> asked;
  CInquiryDialog::SetResponder([&](const std::string& q) {
    asked.push_back(q);
    return 0;
  });
  // Typed without an extension: ".nii" appended; with one in capitals: kept.
  struct Case {
    std::string typed;
    std::string written;
  };
  const std::string folder = dir_->Path();
  for (const Case& c : {Case{folder + "index", folder + "index.nii"},
                        Case{folder + "INDEX2.NII", folder + "INDEX2.NII"}}) {
    platform::SetSaveFileResponder([&](std::string_view, std::string_view filter, std::string_view,
                                       std::string_view,
                                       std::string_view) -> std::optional<std::string> {
      EXPECT_EQ(filter, kNiftiFilter);
      return c.typed;
    });
    Click(D::kExport);
    const std::string bytes = ReadFile(c.written);
    const NiftiHeaderFields h = ParseHeader(bytes);
    EXPECT_EQ(h.sizeofHdr, 348) << c.written;
    EXPECT_EQ(h.dim[0], 3);
    EXPECT_EQ(h.dim[1], Volume().size[0]);
    EXPECT_EQ(h.dim[2], Volume().size[1]);
    EXPECT_EQ(h.dim[3], Volume().size[2]);
    EXPECT_EQ(h.datatype, 2);
    EXPECT_EQ(h.bitpix, 8);
    EXPECT_FLOAT_EQ(h.voxOffset, 352.0f);
    EXPECT_EQ(std::string(h.magic, 3), "n+1");
    ASSERT_EQ(bytes.size(), 352 + pattern.size());
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(),
                           reinterpret_cast<const std::uint8_t*>(bytes.data()) + 352));
  }
  // A cancelled save writes nothing.
  platform::SetSaveFileResponder([](auto...) -> std::optional<std::string> { return {}; });
  Click(D::kExport);
  {
    // An export that cannot be written is said, naming the file and the reason.
    std::ofstream(folder + "plain") << "a file, not a folder";
    std::vector<std::string> told;
    platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
      told.emplace_back(text);
      return platform::IDOK;
    });
    platform::SetSaveFileResponder(
        [&](auto...) -> std::optional<std::string> { return folder + "plain/seg"; });
    Click(D::kExport);
    const QDeadlineTimer deadline(20000);
    while (told.empty() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    platform::SetMessageBoxResponder({});
    EXPECT_EQ(told, std::vector<std::string>{"无法保存 " + folder +
                                             "plain/seg.nii：路径中有一项不是文件夹"});
  }
  // Import into a cleared index: a recorded edit that restores the pattern.
  WriteIndex(Bytes(pattern.size(), 0));
  const std::int32_t step = Host().EditSteps().current;
  platform::SetOpenFilesResponder(
      [&](auto...) { return std::vector<std::string>{folder + "index.nii"}; });
  Click(D::kImport);
  EXPECT_EQ(Host().EditSteps().current, step + 1);
  EXPECT_EQ(ReadIndex(), pattern);
  EXPECT_FALSE(dialog_->Of(WM_REDRAW_ALL).empty());
  // A file of another size asks; 否 keeps the index.
  std::string small = ReadFile(folder + "index.nii").substr(0, 352);
  const std::int16_t dims[3] = {10, 10, 3};
  std::memcpy(small.data() + 42, dims, 6);
  small.append(300, '\x05');
  std::ofstream(folder + "small.nii", std::ios::binary) << small;
  asked.clear();
  platform::SetOpenFilesResponder(
      [&](auto...) { return std::vector<std::string>{folder + "small.nii"}; });
  Click(D::kImport);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], kSizeMismatchQuestion);
  EXPECT_EQ(ReadIndex(), pattern);
  EXPECT_EQ(Host().EditSteps().current, step + 1) << "a declined import made a step";
  // Files that cannot be imported are said, why, and make no step.
  std::ofstream(folder + "plain.txt") << "not a NIfTI file at all, only some words";
  std::ofstream(folder + "packed.nii.gz", std::ios::binary)
      << std::string("\x1f\x8b\x08", 3) << std::string(400, '\0');
  const struct {
    std::string file;
    std::string said;
  } refused[] = {
      {folder + "missing.nii", "无法读取 " + folder + "missing.nii"},
      {folder + "plain.txt", folder + "plain.txt 不是NIfTI-1文件（.nii.gz 需先解压）"},
      {folder + "packed.nii.gz", folder + "packed.nii.gz 不是NIfTI-1文件（.nii.gz 需先解压）"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> told;
    platform::SetMessageBoxResponder([&](std::string_view text, std::string_view, std::uint32_t) {
      told.emplace_back(text);
      return platform::IDOK;
    });
    platform::SetOpenFilesResponder([&](auto...) { return std::vector<std::string>{c.file}; });
    Click(D::kImport);
    platform::SetMessageBoxResponder({});
    EXPECT_EQ(told, std::vector<std::string>{c.said}) << c.file;
    EXPECT_EQ(Host().EditSteps().current, step + 1) << c.file << " made a step";
    EXPECT_EQ(ReadIndex(), pattern) << c.file;
  }
}

TEST_F(SignDialogTest, K_StatisticsListTheValuesInUse) {
  std::vector<std::string> shown;
  CInquiryDialog::SetResponder([&](const std::string& q) {
    shown.push_back(q);
    return 0;
  });
  WriteIndex(Stripes({0, 3, 5, 3}));
  Click(D::kStatistics);
  EXPECT_EQ(Host().StatisticsText(), "有效索引：0,3,5,");
  WriteIndex(Stripes({7}));
  Click(D::kStatistics);
  EXPECT_EQ(Host().StatisticsText(), "有效索引：7,");
}

TEST_F(SignDialogTest, L_OverlaySettingsAndOpacityShift) {
  struct Preset {
    int id;
    float opacity;
  };
  for (const Preset p : {Preset{1276, 0.5f}, Preset{1275, 0.2f}, Preset{1274, 0.0f},
                         Preset{1278, 1.0f}, Preset{1277, 0.9f}}) {
    Click(p.id);
    EXPECT_FLOAT_EQ(IndexOverlayOpacity, p.opacity) << p.id;
    for (int id = 1274; id <= 1278; ++id) EXPECT_EQ(Checked(id), id == p.id) << p.id << " " << id;
  }
  struct Typed {
    const char* text;
    float opacity;
  };
  for (const Typed t : {Typed{"35", 0.35f}, Typed{"150", 1.0f}, Typed{"-4", 0.0f},
                        Typed{"abc", 0.0f}, Typed{"90", 0.9f}}) {
    dialog_->SetItemText(D::kOverlayEdit, t.text);
    vx::test::Pump(5);
    EXPECT_NEAR(IndexOverlayOpacity, t.opacity, 1e-6) << t.text;
  }
  Click(D::kCtrlSwitch);
  EXPECT_EQ(CtrlSwitchMode, 1);
  Click(D::kCtrlSwitch);
  EXPECT_EQ(CtrlSwitchMode, 3);
  // The opacity shift moves the current tissue's curve and shows its first value.
  IndexTransferFunctionSet* set = Host().IndexFunctions();
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(ApplyPresetToIndex(Host(), 50, 6));
  const float x0 = set->opacity[6]->points[0].x;
  dialog_->SetCurrentTissue(6);
  platform::SendMessage(dialog_, WM_TISSUE_OPACITY_SHIFT, std::uintptr_t(25), 0);
  EXPECT_FLOAT_EQ(set->opacity[6]->points[0].x, x0 + 25.0f);
  EXPECT_EQ(dialog_->GetItemText(D::kFirstCurveValue), FormatWhole(x0 + 25.0f));
  // The whole volume has no curve of its own: nothing moves.
  dialog_->SetCurrentTissue(0);
  platform::SendMessage(dialog_, WM_TISSUE_OPACITY_SHIFT, std::uintptr_t(25), 0);
  EXPECT_FLOAT_EQ(set->opacity[6]->points[0].x, x0 + 25.0f);
}

TEST_F(SignDialogTest, L2_OneSkinExpansionCount) {
  IndexFromValue = 0;
  IndexToValue = 0;
  const Bytes start = Stripes({0, 0, 0, 0, 6});
  WriteIndex(start);
  // 上 runs one expansion pass and shows the count; 扩展 with that count runs none.
  Click(1213);
  EXPECT_EQ(dialog_->GetItemText(D::kSkinCount), "4");
  const Bytes once = GrowSmallest(start);
  ASSERT_NE(once, start);
  EXPECT_EQ(ReadIndex(), once);
  Click(D::kExpandSkin);
  EXPECT_EQ(ReadIndex(), once);
  // A typed count of 6 runs the two passes up to it.
  dialog_->SetItemText(D::kSkinCount, "6");
  Click(D::kExpandSkin);
  EXPECT_EQ(ReadIndex(), GrowSmallest(GrowSmallest(once)));
  EXPECT_EQ(dialog_->Panel().SkinCount(), 6);
  Click(D::kReset);
  EXPECT_EQ(dialog_->Panel().SkinCount(), 3);
  EXPECT_EQ(dialog_->GetItemText(D::kSkinCount), "3");
}

// The bar's press, held-button moves and release reach the marking tools through the dialog.
TEST_F(SignDialogTest, L3_RangeBarThroughTheDialog) {
  if (!Checked(D::kThresholdShown)) Click(D::kThresholdShown);
  ASSERT_EQ(ThresholdBarShown, 1);
  EXPECT_TRUE(dialog_->Item(D::kLowEdit)->isVisible());
  const platform::Rect bar = dialog_->ItemRect(D::kRangeBar);
  const int ih = dialog_->Tools().IconHeight();
  const QPoint press(bar.left + 2,
                     bar.top + SignMarkingTools::HandleTop(1, bar.Height(), ih) + ih / 2);
  auto drag = [&](QPoint to) {
    QMouseEvent move(QEvent::MouseMove, QPointF(to), dialog_->mapToGlobal(QPointF(to)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog_, &move);
  };
  struct Case {
    QPoint to;
    float highChange;
  };
  // 30 up raises the high bound by 30; beyond 200 left of the bar nothing moves.
  for (const Case c :
       {Case{press + QPoint(0, -30), 30.0f}, Case{press + QPoint(-230, -60), 0.0f}}) {
    ThresholdLow = -300.0f;
    ThresholdHigh = 4000.0f;
    QTest::mousePress(dialog_, Qt::LeftButton, {}, press);
    drag(c.to);
    QTest::mouseRelease(dialog_, Qt::LeftButton, {}, c.to);
    vx::test::Pump(20);
    EXPECT_FLOAT_EQ(ThresholdHigh, 4000.0f + c.highChange) << c.to.x();
    EXPECT_FLOAT_EQ(ThresholdLow, -300.0f);
    EXPECT_EQ(dialog_->GetItemText(D::kHighEdit), FormatWhole(ThresholdHigh));
    EXPECT_EQ(dialog_->Tools().DraggedHandle(), SignMarkingTools::kNoHandle);
  }
  Click(D::kThresholdShown);
  EXPECT_EQ(ThresholdBarShown, 0);
  ThresholdHigh = 4000.0f;
}

// The bounds typed as a user types them: a click where the edit shows (the widget under the
// pointer takes it) and one key after the other.
TEST_F(SignDialogTest, L4_TypedBoundsSetTheRange) {
  if (!Checked(D::kThresholdShown)) Click(D::kThresholdShown);
  ASSERT_EQ(ThresholdBarShown, 1);
  struct Case {
    int edit;
    const char* typed;
    float low, high;
  } cases[] = {
      {D::kLowEdit, "500", 500.0f, 4000.0f},
      {D::kHighEdit, "600", 500.0f, 600.0f},
      {D::kLowEdit, "-300", -300.0f, 600.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const platform::Rect r = dialog_->ItemRect(c.edit);
    const QPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    QWidget* under = dialog_->childAt(centre);
    ASSERT_EQ(under, dialog_->Item(c.edit)) << "a click there does not reach the edit";
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(dialog_, centre));
    QTest::keyClick(under, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(under, c.typed);
    vx::test::Pump(50);
    EXPECT_EQ(dialog_->GetItemText(c.edit), c.typed);
    EXPECT_FLOAT_EQ(ThresholdLow, c.low);
    EXPECT_FLOAT_EQ(ThresholdHigh, c.high);
  }
  Click(D::kThresholdShown);
  ThresholdLow = -300.0f;
  ThresholdHigh = 4000.0f;
}

TEST_F(SignDialogTest, M_Screenshots) {
  FirstPage();
  // Three tissues by threshold: soft tissue, brain range and bone, at an overlay of 90%.
  WriteIndex(Bytes(Voxels(), 0));
  struct Range {
    float low, high;
    int tissue;
  };
  for (const Range r :
       {Range{300.5f, 4000.0f, 1}, Range{20.5f, 60.5f, 2}, Range{-200.5f, 20.5f, 3}}) {
    ThresholdLow = r.low;
    ThresholdHigh = r.high;
    dialog_->SetCurrentTissue(r.tissue);
    dialog_->OnTissueMenu(4);
  }
  ThresholdLow = -300.0f;
  ThresholdHigh = 4000.0f;
  Click(1277);
  EXPECT_FLOAT_EQ(IndexOverlayOpacity, 0.9f);
  CurrentIndexSlot = 2;
  dialog_->RedrawList();
  // The size of the pictures only now: every frame before it draws at the small size.
  dialog_->resize(1500, 1000);
  vx::test::Pump(100);
  Click(D::kThresholdShown);  // the lever bar and the threshold edits shown
  Shot("sign_dialog_overlay90.png");
  Click(D::kThresholdShown);
  RightClickList(100, 2 * dialog_->List().RowHeight() + 5);
  Shot("sign_dialog_menu.png");
  dialog_->TissueMenu()->ShowWindow(false);
}

TEST_F(SignDialogTest, Z_CloseAsksAndStoresTheWindowState) {
  const std::string ini = GetSharedIniPath(dir_->Path() + "program/");
  int asked = 0;
  CInquiryDialog::SetResponder([&](const std::string& q) {
    EXPECT_EQ(q, kSignCloseQuestion);
    ++asked;
    return 0;
  });
  ASSERT_TRUE(CloseSoon([&] { return asked == 1; }));
  vx::test::Pump(100);
  EXPECT_NE(dialog_->Canvas(), nullptr);
  EXPECT_TRUE(dialog_->isVisible());
  dialog_->setWindowState(Qt::WindowMaximized);
  vx::test::Pump(100);
  CInquiryDialog::SetResponder([&](const std::string&) {
    ++asked;
    return 1;
  });
  ASSERT_TRUE(CloseSoon([&] { return asked == 2; }));
  ASSERT_TRUE(WaitFor([] { return dialog_->Canvas() == nullptr; }, 5000));
  EXPECT_EQ(dialog_->TissueMenu(), nullptr);
  EXPECT_EQ(dialog_->RenameEditor(), nullptr);
  EXPECT_NE(ReadFile(ini).find("3DIsMaxWorkWindow=1"), std::string::npos) << ReadFile(ini);
}

}  // namespace
}  // namespace vx::tridex::test

// The tool panel of every product mode's dialog at the sizes its window gets on a 1920 x 1080
// screen and on a 1280 x 800 one with panels above and below (the window cut to the free area):
// no two shown panel controls overlap, every shown control lies inside the window, and the paged
// lists keep their rows' height (fewer rows when the panel is short, paging through the rest).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/draw/drawdc.h"
#include "platform/gui/msgbox.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/app/head_volume.h"
#include "tests/workstation/app/tridex_dialog_fixture.h"
#include "workstation/modes/index_panel.h"
#include "workstation/modes/mode_dialogs.h"
#include "workstation/modes/mode_frame.h"
#include "workstation/modes/multimodal_dialog.h"
#include "workstation/modes/sign_dialog.h"
#include "workstation/modes/sign_index_list.h"
#include "workstation/modes/skin_graft_dialog.h"
#include "workstation/modes/skin_tissue_list.h"
#include "workstation/modes/tooth_dialog.h"
#include "workstation/render/global_defaults.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/shell/tridex_config.h"

namespace vx::tridex::test {
namespace {

// A screen and the client area a window gets there at most: the free area less a title bar of
// 30 and borders of 4 pixels (1280 x 800 with a 28 pixel panel above and a 36 pixel one below).
struct ScreenRoom {
  const char* name;
  int width, height;
};
constexpr ScreenRoom kLarge{"1920x1080", 1920 - 8, 1080 - 34};
constexpr ScreenRoom kSmall{"1280x800", 1280 - 8, 800 - 28 - 36 - 34};

struct Placed {
  int id;
  QRect rect;
};

std::string Describe(const Placed& p, platform::Dialog& d) {
  const std::string text = d.GetItemText(p.id);
  return std::to_string(p.id) + " \"" + text + "\" (" + std::to_string(p.rect.x()) + ", " +
         std::to_string(p.rect.y()) + ", " + std::to_string(p.rect.width()) + " x " +
         std::to_string(p.rect.height()) + ")";
}

class PanelLayoutTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    GlApp();
    dir_ = new vx::test::TempDir("vx_panel_layout_");
    description_ = new std::string(WriteHeadVolume(dir_->Path()));
    ResetStationConfig();
    AutoSavePath.Set(dir_->Path() + "auto/");
    platform::SetMessageBoxResponder(
        [](std::string_view, std::string_view, std::uint32_t) { return platform::IDOK; });
  }
  static void TearDownTestSuite() {
    platform::SetMessageBoxResponder({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete description_;
    delete dir_;
  }

  // The dialog of `mode`, shown and loaded; `templateSize` the size it asks for before a screen
  // cuts it.
  std::unique_ptr<platform::Dialog> Open(int mode, QSize& templateSize) {
    std::unique_ptr<platform::Dialog> d = CreateModeDialog(mode, *description_);
    if (!d) return nullptr;
    templateSize = d->size();
    if (!d->Create()) return nullptr;
    d->move(0, 0);
    d->show();
    if (!QTest::qWaitForWindowExposed(d.get())) return nullptr;
    const bool loaded = WaitFor([&] {
      if (auto* skin = dynamic_cast<Cvx3DSkinGraftingDlg*>(d.get()))
        return skin->FirstPaintWorkDone();
      if (auto* frame = dynamic_cast<ModeFrameDialog*>(d.get())) return frame->FirstLoadDone();
      return true;
    });
    EXPECT_TRUE(loaded) << "mode " << mode;
    vx::test::Pump(50);
    return d;
  }

  // The window at the size it gets on `screen`: its template's size, cut to the room.
  static void Fit(platform::Dialog& d, QSize templateSize, const ScreenRoom& screen) {
    d.resize(std::min(templateSize.width(), screen.width),
             std::min(templateSize.height(), screen.height));
    WaitFor([&] {
      return d.width() == std::min(templateSize.width(), screen.width) &&
             d.height() == std::min(templateSize.height(), screen.height);
    });
    vx::test::Pump(50);
  }

  // The shown controls of the panel (right of the canvas) that start inside the window; the
  // template places some beyond the right edge on purpose, where nothing of them shows.
  static std::vector<Placed> PanelControls(platform::Dialog& d, int canvasRight,
                                           std::vector<Placed>& outside) {
    std::vector<Placed> out;
    const QRect client = d.rect();
    for (QWidget* w : d.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (w->isWindow() || !w->isVisibleTo(&d) || dynamic_cast<CShowDialog*>(w) ||
          dynamic_cast<CProgressDialog*>(w))
        continue;
      const QRect r = w->geometry();
      if (r.left() < canvasRight || r.left() >= client.right() + 1) continue;
      int id = 0;
      for (int candidate = 1000; candidate < 1400 && id == 0; ++candidate)
        if (d.Item(candidate) == w) id = candidate;
      // The canvas's place and the bars beside it are no panel controls.
      if (id == ModeFrameDialog::kCanvasFrame || id == Cvx3DSignDlg::kRangeBar ||
          id == Cvx3DSkinGraftingDlg::kThresholdBar)
        continue;
      (client.contains(r) ? out : outside).push_back({id, r});
    }
    return out;
  }

  // No two shown panel controls overlap and each lies inside the window.
  static void CheckPanel(platform::Dialog& d) {
    int canvasRight = 0;
    if (auto* frame = dynamic_cast<ModeFrameDialog*>(&d); frame && frame->Canvas())
      canvasRight = frame->Canvas()->geometry().right() + 1;
    ASSERT_GT(canvasRight, 0);
    std::vector<Placed> outside;
    const std::vector<Placed> shown = PanelControls(d, canvasRight, outside);
    EXPECT_GT(shown.size(), 5u);
    for (const Placed& p : outside)
      ADD_FAILURE() << "cut off by the window's edge: " << Describe(p, d) << " in " << d.width()
                    << " x " << d.height();
    for (std::size_t i = 0; i < shown.size(); ++i)
      for (std::size_t j = i + 1; j < shown.size(); ++j)
        if (shown[i].rect.intersects(shown[j].rect))
          ADD_FAILURE() << Describe(shown[i], d) << " overlaps " << Describe(shown[j], d);
  }

  static inline vx::test::TempDir* dir_ = nullptr;
  static inline std::string* description_ = nullptr;
};

// The rows a paged list shows and their height, for the dialogs that have one.
struct ListRows {
  bool has = false;
  int rowHeight = 0, rows = 0, height = 0;
};
ListRows RowsOf(platform::Dialog& d) {
  auto rows = [&](int rowHeight, int listId) {
    const int height = d.ItemRect(listId).Height();
    return ListRows{true, rowHeight, height / std::max(1, rowHeight), height};
  };
  if (auto* sign = dynamic_cast<Cvx3DSignDlg*>(&d))
    return rows(sign->List().RowHeight(), Cvx3DSignDlg::kIndexList);
  if (auto* skin = dynamic_cast<Cvx3DSkinGraftingDlg*>(&d))
    return rows(skin->List().RowHeight(), Cvx3DSkinGraftingDlg::kIndexList);
  if (auto* multi = dynamic_cast<Cvx3DMultiModelDlg*>(&d))
    return rows(multi->List().RowHeight(), Cvx3DMultiModelDlg::kIndexList);
  return {};
}

TEST_P(PanelLayoutTest, ThePanelFitsTheWindowOnBothScreens) {
  const int mode = GetParam();
  QSize templateSize;
  std::unique_ptr<platform::Dialog> d = Open(mode, templateSize);
  ASSERT_NE(d, nullptr) << "mode " << mode;
  ListRows large;
  for (const bool small : {false, true}) {
    const ScreenRoom& screen = small ? kSmall : kLarge;
    SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + " on " + screen.name);
    Fit(*d, templateSize, screen);
    CheckPanel(*d);
    EXPECT_TRUE(vx::test::GrabToPng(d.get(), vx::test::ScreenshotDir() + "panel_layout_mode" +
                                                 std::to_string(mode) + "_" + screen.name +
                                                 ".png"));
    const ListRows list = RowsOf(*d);
    if (!list.has) continue;
    if (!small) {
      large = list;
      continue;
    }
    // The rows keep the height they have on the large screen, however many fit.
    EXPECT_EQ(list.rowHeight, large.rowHeight);
    // What fits under the rest of the panel at 1280 x 800: the multi-modal panel leaves room for
    // one row, the marking panel for two, the skin-graft panel for three.
    const int fewest = mode == 5 ? 1 : mode == 8 ? 2 : 3;
    EXPECT_GE(list.rows, fewest);
    EXPECT_LE(list.rows, large.rows);
    EXPECT_GE(list.height, list.rows * large.rowHeight);
    // The skin extraction's group in the list's place and back (清空, 提取), with a resize in
    // between: the list is fitted again to what shows.
    if (mode == 6 || mode == 8) {
      CInquiryDialog::SetResponder([](const std::string&) { return 1; });
      d->SendCommand(1181, platform::BN_CLICKED);
      vx::test::Pump(50);
      EXPECT_FALSE(d->Item(1173)->isVisible());
      // A resize while the list is away lays the panel out without it.
      Fit(*d, templateSize, kLarge);
      Fit(*d, templateSize, kSmall);
      d->SendCommand(1189, platform::BN_CLICKED);
      vx::test::Pump(50);
      CInquiryDialog::SetResponder({});
      EXPECT_TRUE(d->Item(1173)->isVisible());
      CheckPanel(*d);
      EXPECT_EQ(RowsOf(*d).rows, list.rows);
    }
  }
  // Dragged smaller than its panel needs, the window stops at a size where the panel still fits,
  // and that size fits the small screen.
  auto checkLeast = [&](const std::string& state) {
    SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + state + " at 760 x 560");
    d->resize(760, 560);
    vx::test::Pump(100);
    EXPECT_LE(d->minimumWidth(), kSmall.width);
    EXPECT_LE(d->minimumHeight(), kSmall.height);
    CheckPanel(*d);
    EXPECT_TRUE(vx::test::GrabToPng(d.get(), vx::test::ScreenshotDir() + "panel_layout_mode" +
                                                 std::to_string(mode) + state + "_least.png"));
  };
  checkLeast("");
  if (mode == 6) {
    // The skin extraction's group in the list's place, at the least size too.
    CInquiryDialog::SetResponder([](const std::string&) { return 1; });
    d->SendCommand(1181, platform::BN_CLICKED);
    vx::test::Pump(50);
    CheckPanel(*d);
    d->SendCommand(1189, platform::BN_CLICKED);
    vx::test::Pump(50);
    CInquiryDialog::SetResponder({});
    CheckPanel(*d);
  }
  if (mode != 2) return;
  // The dental dialog's CPR layout adds the curve tools and the thickness and spacing groups:
  // switched on in a window of the small screen's size they fit at once, and so they do on both
  // screens and at the least size the window keeps.
  Fit(*d, templateSize, kSmall);
  d->SendCommand(Cvx3DToothDlg::kLayoutSwitch, platform::BN_CLICKED);
  vx::test::Pump(50);
  ASSERT_EQ(static_cast<Cvx3DToothDlg*>(d.get())->LayoutState(), 1);
  for (const ScreenRoom* screen : {&kSmall, &kLarge, &kSmall}) {
    SCOPED_TRACE(std::string("the CPR layout on ") + screen->name);
    Fit(*d, templateSize, *screen);
    EXPECT_TRUE(d->Item(Cvx3DToothDlg::kSpacingEdit)->isVisible());
    EXPECT_TRUE(d->Item(Cvx3DToothDlg::kCurve)->isVisible());
    CheckPanel(*d);
    EXPECT_TRUE(vx::test::GrabToPng(
        d.get(), vx::test::ScreenshotDir() + "panel_layout_mode2_cpr_" + screen->name + ".png"));
  }
  checkLeast("_cpr");
}

// A list that shows fewer rows pages by what it shows, from the start of a page, never past the
// last page's first row, and goes back to the start of its page when the count changes.
template <class List>
void CheckPaging(List& list, int rowsAtAll, int height) {
  list.SetClientSize(200, height);
  const int rowHeight = list.RowHeight();
  EXPECT_EQ(rowHeight, height / 12);
  for (int shown : {12, 5, 1}) {
    SCOPED_TRACE("rows shown " + std::to_string(shown));
    while (list.PreviousPage()) {
    }
    list.SetShownRows(shown, shown * rowHeight + 1);
    EXPECT_EQ(list.ShownRows(), shown);
    EXPECT_EQ(list.RowHeight(), rowHeight);
    std::vector<int> firsts{list.FirstRow()};
    while (list.NextPage()) firsts.push_back(list.FirstRow());
    std::vector<int> want;
    for (int first = 0; first < rowsAtAll; first += shown) want.push_back(first);
    EXPECT_EQ(firsts, want);
    for (auto it = want.rbegin() + 1; it != want.rend(); ++it) {
      EXPECT_TRUE(list.PreviousPage());
      EXPECT_EQ(list.FirstRow(), *it);
    }
    EXPECT_FALSE(list.PreviousPage());
  }
  // On the fourth page of five rows (first row 15), then seven rows: the page of 14.
  list.SetShownRows(5, 5 * rowHeight + 1);
  for (int i = 0; i < 3; ++i) list.NextPage();
  EXPECT_EQ(list.FirstRow(), 15);
  list.SetShownRows(7, 7 * rowHeight + 1);
  EXPECT_EQ(list.FirstRow(), 14);
}

TEST(PagedLists, FewerRowsPageByWhatTheyShow) {
  GlApp();
  {
    SCOPED_TRACE("the 3D marking list: tissues 0..50");
    SignIndexList list;
    CheckPaging(list, SignIndexList::kLastTissue + 1, 312);
  }
  {
    SCOPED_TRACE("the skin-graft list: 24 rows");
    SkinTissueList list;
    CheckPaging(list, SkinTissueList::kRowCount, 300);
  }
  {
    SCOPED_TRACE("the multi-modal list: values 0..127");
    IndexList list;
    CheckPaging(list, IndexList::kValues, 216);
  }
}

// The drawing of a list cut to five rows: the lines between its rows, none below the fifth, and
// its outline's bottom edge under the last row.
TEST(PagedLists, AShortListDrawsItsRowsAndItsOutline) {
  GlApp();
  SignIndexList list;
  list.SetClientSize(215, 312);
  const int rowHeight = list.RowHeight();
  list.SetShownRows(5, 5 * rowHeight + 1);
  QImage target(215, 5 * rowHeight + 1, QImage::Format_RGB32);
  target.fill(Qt::white);
  {
    platform::DrawDC dc(target);
    list.Draw(dc);
  }
  auto black = [&](int x, int y) { return (target.pixel(x, y) & 0xFFFFFF) == 0; };
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(black(2, i * rowHeight)) << i;
  for (int x = 0; x < 215; x += 7) EXPECT_TRUE(black(x, 5 * rowHeight)) << x;
  EXPECT_FALSE(black(2, 5 * rowHeight - 1));
}

// Not the lung dialog (mode 1): it cannot be resized, it scales itself to the screen it opens on.
INSTANTIATE_TEST_SUITE_P(Modes, PanelLayoutTest, ::testing::Values(0, 2, 3, 4, 5, 6, 7, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Mode" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace vx::tridex::test

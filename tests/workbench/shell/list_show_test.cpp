// The series list without the main window: panels grouped by patient and study from real files,
// thumbnail pixels, hits, hover, check boxes, selection, sort, fold, filter, scrolling, the tile
// view, and the panels a remote search deletes while the tile view shows them.
#include "workbench/shell/list_show.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QString>
#include <QWidget>

#include "platform/gui/input.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/workbench_scratch.h"
#include "tests/workbench/shell/list_show_fixtures.h"
#include "workbench/messages.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"

namespace vx {
namespace {

using listtest::TestImage;
using platform::Point;
using platform::Rect;

// ---- layout arithmetic ---------------------------------------------------------------------

TEST(StudyPanelLayout, CellsThumbnailsAndHeightsForFourPerRow) {
  StudyPanel panel(nullptr);
  for (int i = 0; i < 5; ++i) panel.series.Append(new SeriesThumb);
  panel.Layout(0, 100, 1012, 800, 4);
  const int lefts[] = {10, 257, 504, 751, 10};
  for (int i = 0; i < 5; ++i) {
    const Rect& r = panel.series[i]->thumbRect;
    EXPECT_EQ(r.left, lefts[i]) << i;
    EXPECT_EQ(r.Width(), 237) << i;
    EXPECT_EQ(r.Height(), 237) << i;
    EXPECT_EQ(r.top, 100 + 36 + (i / 4) * 247) << i;
    const Rect& c = panel.series[i]->checkRect;
    EXPECT_EQ(c, (Rect{r.right - 18, r.top + 247 - 28, r.right - 2, r.top + 247 - 12})) << i;
  }
  EXPECT_EQ(panel.panelRect, (Rect{0, 100, 1000, 100 + 530}));
  EXPECT_EQ(panel.closeRect, (Rect{976, 107, 990, 124}));
  EXPECT_EQ(panel.tileRect, (Rect{940, 107, 956, 124}));
  panel.folded = 1;
  panel.Layout(0, 100, 1012, 800, 4);
  EXPECT_EQ(panel.panelRect.Height(), 26);
  EXPECT_EQ(panel.closeRect.top, 105);

  StudyPanel empty(nullptr);
  empty.Layout(0, 0, 1012, 800, 4);
  EXPECT_EQ(empty.panelRect.Height(), 36 + 247);
}

TEST(TileArrangement, TheLargestSquareWinsWithTheGivenPreferences) {
  struct Case {
    int k, w, h;  // h: the area's height without the header line
    std::vector<Rect> expected;
  } cases[] = {
      {2, 1000, 600, {{0, 26, 500, 626}, {500, 26, 1000, 626}}},
      {2, 600, 1200, {{0, 26, 600, 626}, {0, 626, 600, 1226}}},
      {4, 800, 800, {{0, 26, 400, 426}, {400, 26, 800, 426}, {0, 426, 400, 826}}},
      {4, 1600, 400, {{0, 26, 400, 426}, {400, 26, 800, 426}, {800, 26, 1200, 426}}},
      {7, 2800, 400, {{0, 26, 400, 426}, {400, 26, 800, 426}}},
      {7,
       900,
       900,
       {{0, 26, 300, 326}, {300, 26, 600, 326}, {600, 26, 900, 326}, {0, 326, 300, 626}}},
      // 2 x 4 (square 200) beats 3 x 3 (133), 4 x 2 (100) and single lines.
      {7, 400, 800, {{0, 26, 200, 226}, {200, 26, 400, 226}, {0, 226, 200, 426}}},
      {9, 900, 900, {{0, 26, 300, 326}, {300, 26, 600, 326}, {600, 26, 900, 326}}},
      {9, 1800, 200, {{0, 26, 200, 226}, {200, 26, 400, 226}}},
      // Equal squares: 2 x 3 before 3 x 2.
      {6, 600, 600, {{0, 26, 300, 226}, {300, 26, 600, 226}, {0, 226, 300, 426}}},
  };
  for (const Case& c : cases)
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(ListShowTile::TileRect(static_cast<int>(i), c.k, c.w, c.h), c.expected[i])
          << "k " << c.k << " area " << c.w << "x" << c.h << " tile " << i;
}

TEST(DragGain, LevelGainGrowsWithTheDistanceBelowThePress) {
  const struct {
    int below, gain;
  } cases[] = {{-400, 1}, {0, 1},    {19, 1},   {20, 2},   {99, 2},   {100, 10},
               {199, 10}, {200, 20}, {299, 20}, {300, 50}, {1000, 50}};
  for (const auto& c : cases) EXPECT_EQ(DragLevelGain(c.below), c.gain) << c.below;
}

// ---- the views over real series --------------------------------------------------------------

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct Notice {
  std::uint32_t msg;
  std::uintptr_t w;
  std::intptr_t l;
  bool operator==(const Notice&) const = default;
};

// What the main window does here: new series go to the active view; every notice is kept.
class Owner : public platform::MessageTarget {
 public:
  ListShowManager* list = nullptr;
  SeriesCollection* collection = nullptr;
  std::vector<Notice> notices;
  int seriesLeftWhenClosed = -1;
  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    notices.push_back({msg, w, l});
    if (msg == WM_SERIES_ADDED && list != nullptr) list->ActiveView()->OnSeriesAdded(int(w));
    if (msg == WM_PANEL_CLOSED && collection != nullptr)
      seriesLeftWhenClosed = collection->GetCount();
    return 0;
  }
  std::vector<Notice> Of(std::uint32_t msg) const {
    std::vector<Notice> out;
    for (const Notice& n : notices)
      if (n.msg == msg) out.push_back(n);
    return out;
  }
};

class ListShowTest : public testing::Test {
 protected:
  void SetUp() override {
    test::App();
    ASSERT_TRUE(dir_.Ok());
    dir_.UseTempFolder();
    Settings().DumpFilenameToIni = 0;
    Settings().EnableSignDialog = 0;
    Settings().ListOneLineCount = 4;
    RemoteProfile() = RemoteArchiveProfile();
    area_ = std::make_unique<QWidget>();
    area_->resize(1012, 800);
    collection_ = std::make_unique<SeriesCollection>(&owner_);
    owner_.list = &list_;
    owner_.collection = collection_.get();
    list_.SetContext(nullptr, area_.get(), collection_.get(), &owner_);
  }
  void TearDown() override { list_.ShowPanels(); }

  void Add(const std::string& name, const TestImage& image) {
    const std::string path = listtest::WriteImage(dir_ / "dicom", name, image);
    ASSERT_EQ(collection_->AddFile(path), 0) << name;
  }
  // A series of `count` single-frame files.
  void AddSeries(const std::string& prefix, TestImage image, int count) {
    for (int i = 0; i < count; ++i) {
      image.instance = i + 1;
      image.z = static_cast<float>(i);
      Add(prefix + std::to_string(i) + ".dcm", image);
    }
  }
  void Finish() {
    collection_->FinishAll();
    list_.SyncScroll();
    list_.Paint();
  }

  ListShowPanel& Panels() { return *list_.PanelView(); }
  StudyPanel& PanelAt(int i) {
    StudyPanel* p = Panels().PanelAt(i);
    EXPECT_NE(p, nullptr);
    return *p;
  }
  static Point Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  Point ThumbCentre(int panel, int thumb) {
    return Centre(PanelAt(panel).series[thumb]->thumbRect);
  }
  Point CheckCentre(int panel, int thumb) {
    return Centre(PanelAt(panel).series[thumb]->checkRect);
  }

  // The grey of the composed picture at p; -1 when the pixel is not grey.
  int Grey(Point p) const {
    const QRgb c = list_.Frame().pixel(p.x, p.y);
    if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) return -1;
    return qRed(c);
  }
  std::uint32_t Colour(Point p) const { return list_.Frame().pixel(p.x, p.y) & 0xFFFFFFu; }
  // Whether one of the pixel rows y - 1 ... y + 1 at x has the colour (a 2-pixel line's rows).
  bool FrameRowHas(int x, int y, std::uint32_t colour) const {
    for (int dy = -1; dy <= 1; ++dy)
      if (Colour({x, y + dy}) == colour) return true;
    return false;
  }

  // Mouse input as the main window forwards it, with its repaints.
  void Move(Point p, std::uint32_t flags = 0) {
    if (list_.ActiveView()->OnMouseMove(flags, p)) list_.Paint();
  }
  void Click(Point p) {
    Move(p);
    if (list_.ActiveView()->OnLButtonDown(platform::MK_LBUTTON, p)) list_.QuickPaint();
    list_.ActiveView()->OnLButtonUp(0, p);
    list_.Paint();
  }
  void DoubleClick(Point p) {
    Click(p);
    if (list_.ActiveView()->OnLButtonDblClk(platform::MK_LBUTTON, p)) list_.Paint();
    list_.ActiveView()->OnLButtonUp(0, p);
    list_.Paint();
  }
  void Wheel(int delta) {
    list_.ActiveView()->OnMouseWheel(0, static_cast<std::uint16_t>(delta), {0, 0});
    list_.Paint();
  }

  // Two interleaved series and a three-frame file of one study, and a second patient.
  void LoadTwoStudies() {
    TestImage a;
    a.seriesUid = "1.2.3.1";
    a.description = "Axial";
    TestImage b = a;
    b.seriesUid = "1.2.3.2";
    b.description = "Coronal";
    b.frameValues = {1500};
    for (int i = 0; i < 3; ++i) {
      a.instance = b.instance = i + 1;
      a.z = b.z = static_cast<float>(i);
      Add("a" + std::to_string(i) + ".dcm", a);
      Add("b" + std::to_string(i) + ".dcm", b);
    }
    TestImage multi = a;
    multi.seriesUid = "1.2.3.3";
    multi.description = "Cine";
    multi.frameValues = {0, 1000, 2000};
    Add("multi.dcm", multi);
    TestImage other = a;
    other.patientName = "LI^SI";
    other.patientSex = "F";
    other.modality = "MR";
    other.studyDate = "20200101";
    other.seriesUid = "1.2.3.4";
    other.description = "T1";
    Add("other.dcm", other);
    Finish();
  }

  test::WorkbenchScratch dir_{"vx_list_show_"};
  Owner owner_;
  std::unique_ptr<QWidget> area_;
  std::unique_ptr<SeriesCollection> collection_;
  ListShowManager list_;
};

TEST_F(ListShowTest, SeriesAreGroupedIntoOnePanelPerPatientAndStudy) {
  LoadTwoStudies();
  ASSERT_EQ(Panels().PanelCount(), 2);
  StudyPanel& first = PanelAt(0);
  // The texts as the record holds them (values keep the padding of odd-length texts).
  EXPECT_EQ(Trim(first.patientName), "ZHANG^SAN");
  EXPECT_EQ(Trim(first.patientSex), "M");
  EXPECT_EQ(Trim(first.modality), "CT");
  ASSERT_EQ(first.series.count, 3);
  EXPECT_EQ(Trim(PanelAt(1).patientName), "LI^SI");
  EXPECT_EQ(PanelAt(1).series.count, 1);
  // Interleaved files still make two series of three images, the multi-frame file a third.
  const int counts[] = {3, 3, 3};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first.series[i]->request.frameCount, counts[i]) << i;
  EXPECT_EQ(first.series[0]->request.windowLevel, 1000.0f);
  EXPECT_EQ(first.series[0]->request.windowWidth, 2000.0f);
  // Every new panel and thumbnail synchronised the scroll range with the main window.
  EXPECT_FALSE(owner_.Of(WM_LIST_SCROLLED).empty());

  // The patient is compared by DICOM's rules: padding does not count, the case of a letter does
  // (the merge would refuse such series as two patients).
  TestImage padded;
  padded.patientName = "ZHANG^SAN^^ ";
  padded.patientId = std::string("P0001\0", 6);
  padded.seriesUid = "1.2.3.8";
  Add("padded.dcm", padded);
  TestImage lower;
  lower.patientName = "zhang^san";
  lower.seriesUid = "1.2.3.9";
  Add("lower.dcm", lower);
  Finish();
  ASSERT_EQ(Panels().PanelCount(), 3);
  EXPECT_EQ(PanelAt(0).series.count, 4);
  EXPECT_EQ(PanelAt(2).series.count, 1);
  EXPECT_EQ(Trim(PanelAt(2).patientName), "zhang^san");
}

// Two patients of one name (anonymised files) keep a panel each: the panel also checks the
// Patient ID it was made for.
TEST_F(ListShowTest, PatientsOfOneNameKeepPanelsOfTheirOwn) {
  TestImage x1;
  x1.patientName = "ANONYMOUS";
  x1.patientId = "X1";
  x1.seriesUid = "1.2.3.21";
  TestImage x2 = x1;
  x2.patientId = "X2";
  x2.seriesUid = "1.2.3.22";
  TestImage x1again = x1;
  x1again.seriesUid = "1.2.3.23";
  Add("x1.dcm", x1);
  Add("x2.dcm", x2);
  Add("x1b.dcm", x1again);
  Finish();
  ASSERT_EQ(Panels().PanelCount(), 2);
  EXPECT_EQ(PanelAt(0).series.count, 2);
  EXPECT_EQ(PanelAt(1).series.count, 1);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < PanelAt(p).series.count; ++i)
      EXPECT_EQ(Trim(collection_->FindById(PanelAt(p).series[i]->request.seriesId)
                         ->GetDicomInfo()
                         .PatientID),
                p == 0 ? "X1" : "X2");
}

// A thumbnail drawn while the files came in shows the first file loaded; once finishing puts the
// series in slice order (the highest slice first), it shows that slice, whatever the load order.
TEST_F(ListShowTest, AThumbnailFollowsTheSliceOrderTheSeriesTakesAtTheEnd) {
  TestImage t;
  t.seriesUid = "1.2.3.9";
  for (int i = 0; i < 3; ++i) {
    t.instance = i + 1;
    t.z = 5.0f * static_cast<float>(i);
    t.frameValues = {static_cast<std::uint16_t>(1000 + 500 * i)};  // higher slices brighter
    Add("slice" + std::to_string(i) + ".dcm", t);
  }
  list_.SyncScroll();
  list_.Paint();
  EXPECT_NEAR(Grey(ThumbCentre(0, 0)), 128, 2) << "while loading: the first file";
  collection_->FinishAll();
  list_.Paint();
  EXPECT_EQ(collection_->GetAt(0)->GetImagePath(0).substr(
                collection_->GetAt(0)->GetImagePath(0).size() - 10),
            "slice2.dcm");
  EXPECT_EQ(Grey(ThumbCentre(0, 0)), 255) << "the thumbnail still shows the first file loaded";
}

TEST_F(ListShowTest, ThumbnailsShowTheirFrameAndAreRenderedOnlyWhenTheyChange) {
  LoadTwoStudies();
  // Value equal to the level: mid grey; the second series is 500 above it.
  EXPECT_NEAR(Grey(ThumbCentre(0, 0)), 128, 2);
  EXPECT_NEAR(Grey(ThumbCentre(0, 1)), 192, 2);
  EXPECT_NEAR(Grey(ThumbCentre(0, 2)), 0, 2);  // frame 0 of the multi-frame file holds 0
  // Outside the pictures the list is black.
  EXPECT_EQ(Colour({5, 300}), 0u);

  const int renders = Panels().Thumbnails().RenderCount();
  list_.Paint();
  list_.Paint();
  EXPECT_EQ(Panels().Thumbnails().RenderCount(), renders) << "an unchanged thumbnail is cached";

  // The wheel steps the selected thumbnail; only it is rendered again.
  Click(ThumbCentre(0, 2));
  Wheel(-120);
  EXPECT_EQ(PanelAt(0).series[2]->request.frameIndex, 1);
  EXPECT_NEAR(Grey(ThumbCentre(0, 2)), 128, 2);
  EXPECT_EQ(Panels().Thumbnails().RenderCount(), renders + 1);
  Wheel(-120);
  Wheel(-120);  // stays on the last frame
  EXPECT_EQ(PanelAt(0).series[2]->request.frameIndex, 2);
  EXPECT_EQ(Grey(ThumbCentre(0, 2)), 255);
  Wheel(1);  // Page Up: back one
  EXPECT_EQ(PanelAt(0).series[2]->request.frameIndex, 1);
  // A series of one image never steps.
  Click(ThumbCentre(1, 0));
  Wheel(-120);
  EXPECT_EQ(PanelAt(1).series[0]->request.frameIndex, 0);
}

TEST_F(ListShowTest, HoverCheckBoxesAndSelection) {
  LoadTwoStudies();
  EXPECT_EQ(Panels().SelectedSeriesId(), -1);
  Move(ThumbCentre(0, 1));
  EXPECT_EQ(Panels().HoverHit()->code, kHitThumb);
  EXPECT_EQ(Panels().HoverHit()->seriesIndex, 1);
  EXPECT_EQ(Panels().HoverHit()->panelIndex, 0);
  Move(CheckCentre(0, 1));
  EXPECT_EQ(Panels().HoverHit()->code, kHitCheckBox);
  Move({500, 10});
  EXPECT_EQ(Panels().HoverHit()->code, kHitHeader);
  Move({500, 10});  // the same target asks for no repaint
  EXPECT_EQ(Panels().OnMouseMove(0, {500, 10}), 0);

  // A press on a thumbnail selects its series; a right press elsewhere takes the selection.
  const int id1 = PanelAt(0).series[1]->request.seriesId;
  Click(ThumbCentre(0, 1));
  EXPECT_EQ(Panels().SelectedSeriesId(), id1);
  // The selection frame: the hover colour while the pointer is on it (COLORREF 0xADAE22), the
  // selection colour (0x303286) once it has left.
  const Rect& r = PanelAt(0).series[1]->thumbRect;
  EXPECT_TRUE(FrameRowHas(r.left + 20, r.top, 0x22AEADu));
  Move({500, 10});
  EXPECT_TRUE(FrameRowHas(r.left + 20, r.top, 0x863230u));
  EXPECT_FALSE(FrameRowHas(PanelAt(0).series[0]->thumbRect.left + 20, r.top, 0x863230u));
  EXPECT_EQ(Panels().OnRButtonDown(platform::MK_RBUTTON, {500, 10}), 1);
  EXPECT_EQ(Panels().SelectedSeriesId(), -1);

  // Check boxes: checked, then unchecked after having been checked.
  EXPECT_EQ(Panels().HasSeveralChecked(), 0);
  Click(CheckCentre(0, 0));
  EXPECT_EQ(PanelAt(0).series[0]->checked, 1);
  Click(CheckCentre(0, 2));
  Click(ThumbCentre(0, 2));
  EXPECT_EQ(Panels().HasSeveralChecked(), 1);
  Click(CheckCentre(0, 0));
  EXPECT_EQ(PanelAt(0).series[0]->checked, -1);
  EXPECT_EQ(Panels().HasSeveralChecked(), 0);
  PtrArray<SeriesThumb> checked;
  PanelAt(0).CollectChecked(checked);
  ASSERT_EQ(checked.count, 1);
  EXPECT_EQ(checked[0], PanelAt(0).series[2]);

  // The reset icon unchecks everything and puts the series' own window back.
  PanelAt(0).series[1]->request.windowLevel = 5;
  Click(Centre(PanelAt(0).resetRect));
  EXPECT_EQ(PanelAt(0).series[2]->checked, 0);
  EXPECT_EQ(PanelAt(0).series[1]->request.windowLevel, 1000.0f);
}

TEST_F(ListShowTest, DoubleClicksOpenASeriesOrFoldAPanel) {
  LoadTwoStudies();
  const int id = PanelAt(0).series[1]->request.seriesId;
  DoubleClick(ThumbCentre(0, 1));
  ASSERT_EQ(owner_.Of(WM_OPEN_SERIES).size(), 1u);
  EXPECT_EQ(owner_.Of(WM_OPEN_SERIES)[0], (Notice{WM_OPEN_SERIES, 1, id}));
  ASSERT_EQ(owner_.Of(WM_SERIES_SELECTED).size(), 1u);
  EXPECT_EQ(owner_.Of(WM_SERIES_SELECTED)[0],
            (Notice{WM_SERIES_SELECTED, static_cast<std::uintptr_t>(id), PanelAt(0).panelId}));
  // 1135 comes before 1144.
  std::size_t open = 0, selected = 0;
  for (std::size_t i = 0; i < owner_.notices.size(); ++i) {
    if (owner_.notices[i].msg == WM_OPEN_SERIES) open = i;
    if (owner_.notices[i].msg == WM_SERIES_SELECTED) selected = i;
  }
  EXPECT_LT(open, selected);

  DoubleClick({500, 10});
  EXPECT_EQ(PanelAt(0).folded, 1);
  EXPECT_EQ(PanelAt(1).panelRect.top, 26) << "the next panel moves up under the folded header";
  DoubleClick({500, 10});
  EXPECT_EQ(PanelAt(0).folded, 0);
}

TEST_F(ListShowTest, TheCloseIconRemovesThePanelAndItsSeries) {
  LoadTwoStudies();
  ASSERT_EQ(collection_->GetCount(), 4);
  Click(Centre(PanelAt(0).closeRect));
  EXPECT_EQ(Panels().PanelCount(), 1);
  EXPECT_EQ(collection_->GetCount(), 1);
  ASSERT_EQ(owner_.Of(WM_PANEL_CLOSED).size(), 1u);
  EXPECT_EQ(owner_.seriesLeftWhenClosed, 1) << "1137 comes after the series are gone";
  EXPECT_EQ(PanelAt(0).panelRect.top, 0);

  // While a loader runs, the close icon does nothing.
  bool loading = true;
  list_.SetRemovalBlocked([&loading] { return loading; });
  Click(Centre(PanelAt(0).closeRect));
  EXPECT_EQ(Panels().PanelCount(), 1);
  EXPECT_EQ(collection_->GetCount(), 1);
}

TEST_F(ListShowTest, TheSelectionFollowsItsPanelWhenAnEarlierPanelGoes) {
  LoadTwoStudies();
  Click(ThumbCentre(1, 0));
  const int kept = PanelAt(1).series[0]->request.seriesId;
  Panels().RemovePanel(PanelAt(0).panelId);
  EXPECT_EQ(Panels().SelectedSeriesId(), kept);
  EXPECT_EQ(collection_->GetCount(), 4) << "RemovePanel keeps the series";
  // Sorting moves the selection along with its panel too.
  TestImage t;
  t.patientName = "AAA";
  t.seriesUid = "1.2.3.50";
  Add("aaa.dcm", t);
  Finish();
  Panels().Sort(1, 1);
  EXPECT_EQ(Trim(PanelAt(0).patientName), "AAA");
  EXPECT_EQ(Panels().SelectedSeriesId(), kept);
}

TEST_F(ListShowTest, SortingFoldingAndFiltering) {
  TestImage t;
  const char* names[] = {"WANG", "ZHAO", "WANG", "AN"};
  const char* dates[] = {"20200301", "20190101", "20210101", "20200101"};
  const char* modalities[] = {"CT", "MR", "CT", "US"};
  for (int i = 0; i < 4; ++i) {
    t.patientName = names[i];
    t.studyDate = dates[i];
    t.modality = modalities[i];
    t.seriesUid = "1.9." + std::to_string(i);
    t.studyDate = dates[i];
    Add("s" + std::to_string(i) + ".dcm", t);
  }
  Finish();
  ASSERT_EQ(Panels().PanelCount(), 4);
  auto ids = [this] {
    std::vector<int> out;
    for (int i = 0; i < Panels().PanelCount(); ++i) out.push_back(PanelAt(i).panelId);
    return out;
  };
  Panels().Sort(1, 1);
  EXPECT_EQ(ids(), (std::vector<int>{3, 0, 2, 1}));  // equal names keep their order
  Panels().Sort(1, 0);
  EXPECT_EQ(ids(), (std::vector<int>{1, 0, 2, 3}));
  Panels().Sort(2, 1);
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 0, 2}));
  Panels().Sort(3, 1);
  EXPECT_EQ(ids(), (std::vector<int>{0, 1, 2, 3}));
  Panels().Sort(4, 1);  // unknown kind: nothing
  EXPECT_EQ(ids(), (std::vector<int>{0, 1, 2, 3}));

  Panels().Filter("CT");
  list_.SyncScroll();
  list_.Paint();
  EXPECT_EQ(PanelAt(0).visible, 1);
  EXPECT_EQ(PanelAt(1).visible, 0);
  EXPECT_EQ(PanelAt(3).visible, 0);
  EXPECT_EQ(PanelAt(2).panelRect.top, PanelAt(0).panelRect.bottom) << "hidden panels take no room";
  Panels().Filter("ct");  // case-sensitive
  EXPECT_EQ(PanelAt(0).visible, 0);
  Panels().Filter("");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(PanelAt(i).visible, 1);

  // Fold all; new panels start folded while the fold-new flag is set.
  list_.SetFoldNew(1);
  Panels().FoldAll(1);
  t.patientName = "NEW";
  t.seriesUid = "1.9.9";
  Add("new.dcm", t);
  Finish();
  ASSERT_EQ(Panels().PanelCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(PanelAt(i).folded, 1) << i;
  EXPECT_EQ(Panels().ContentHeight(1012), 5 * 26);
}

TEST_F(ListShowTest, TheScrollThumbKeepsThePanelsInsideTheArea) {
  TestImage t;
  for (int i = 0; i < 6; ++i) {
    t.patientName = "P" + std::to_string(i);
    t.seriesUid = "1.8." + std::to_string(i);
    Add("p" + std::to_string(i) + ".dcm", t);
  }
  Finish();
  const int content = Panels().ContentHeight(1012);
  ASSERT_GT(content, 800);
  // Drag the thumb far down: the last panel's bottom stops at the area's bottom.
  const Point thumb = Centre(Panels().ThumbRect());
  list_.ActiveView()->OnLButtonDown(platform::MK_LBUTTON, thumb);
  EXPECT_EQ(Panels().PressedHit()->code, kHitScrollThumb);
  Move({thumb.x, 790}, platform::MK_LBUTTON);
  EXPECT_EQ(Panels().GetScroll(), 800 - content);
  Move({thumb.x, -5}, platform::MK_LBUTTON);  // outside the area: ignored
  EXPECT_EQ(Panels().GetScroll(), 800 - content);
  Move({thumb.x, 0}, platform::MK_LBUTTON);
  EXPECT_EQ(Panels().GetScroll(), 0);
  Move({thumb.x, 400}, platform::MK_LBUTTON);
  const int middle = Panels().GetScroll();
  EXPECT_LT(middle, 0);
  list_.ActiveView()->OnLButtonUp(0, {thumb.x, 400});
  // Fewer panels than the area holds: the offset goes back to 0.
  list_.SetFoldNew(1);
  Panels().FoldAll(1);
  list_.SyncScroll();
  EXPECT_EQ(Panels().GetScroll(), 0);
  EXPECT_EQ(owner_.Of(WM_LIST_SCROLLED).back().l, 6 * 26);
}

TEST_F(ListShowTest, DraggingAThumbnailOntoAnotherOfItsPanelSwapsThem) {
  LoadTwoStudies();
  SeriesThumb* first = PanelAt(0).series[0];
  SeriesThumb* third = PanelAt(0).series[2];
  const Point from = ThumbCentre(0, 0);
  const Point to = ThumbCentre(0, 2);
  Move(from);
  list_.ActiveView()->OnLButtonDown(platform::MK_LBUTTON, from);
  Move(to, platform::MK_LBUTTON);
  list_.ActiveView()->OnLButtonUp(0, to);
  EXPECT_EQ(PanelAt(0).series[0], third);
  EXPECT_EQ(PanelAt(0).series[2], first);
  EXPECT_EQ(Panels().PressedHit()->seriesIndex, 2) << "the selection moves along";

  // Onto another panel: nothing.
  const Point other = ThumbCentre(1, 0);
  list_.ActiveView()->OnLButtonDown(platform::MK_LBUTTON, ThumbCentre(0, 2));
  Move(other, platform::MK_LBUTTON);
  list_.ActiveView()->OnLButtonUp(0, other);
  EXPECT_EQ(PanelAt(0).series[2], first);
  EXPECT_EQ(PanelAt(1).series.count, 1);
}

TEST_F(ListShowTest, ARightDragChangesTheWindowFasterFarBelowThePress) {
  LoadTwoStudies();
  const Point p = ThumbCentre(0, 0);
  FrameRenderRequest& r = PanelAt(0).series[0]->request;
  auto drag = [&](int dy) {
    const float before = r.windowLevel;
    Panels().OnRButtonDown(platform::MK_RBUTTON, p);
    Move({p.x, p.y + dy - 1}, platform::MK_RBUTTON);
    const float start = r.windowLevel;
    Move({p.x, p.y + dy}, platform::MK_RBUTTON);
    (void)before;
    return r.windowLevel - start;
  };
  EXPECT_EQ(drag(10), 1.0f);
  EXPECT_EQ(drag(150), 10.0f);
  EXPECT_EQ(drag(-150), 1.0f);
  const float width = r.windowWidth;
  Move({p.x + 7, p.y - 150}, platform::MK_RBUTTON);
  EXPECT_EQ(r.windowWidth, width + 7);
}

TEST_F(ListShowTest, TheTileViewShowsTwoToNineCheckedSeriesAndGoesBack) {
  TestImage t;
  for (int i = 0; i < 10; ++i) {
    t.seriesUid = "1.7." + std::to_string(i);
    t.description = "S" + std::to_string(i);
    t.frameValues = {static_cast<std::uint16_t>(i % 2 ? 1000 : 1500), 2000};
    Add("t" + std::to_string(i) + ".dcm", t);
  }
  Finish();
  StudyPanel& panel = PanelAt(0);
  ASSERT_EQ(panel.series.count, 10);

  // One checked: no tile icon, and a click there does nothing.
  Click(CheckCentre(0, 0));
  Click(Centre(panel.tileRect));
  EXPECT_FALSE(list_.TileViewActive());
  Click(CheckCentre(0, 1));
  Click(Centre(panel.tileRect));
  ASSERT_TRUE(list_.TileViewActive());
  ListShowTile& tiles = *list_.TileView();
  ASSERT_EQ(tiles.Shown().count, 2);
  EXPECT_EQ(tiles.Shown()[0], panel.series[0]);
  // Two side by side in 1012 x 774: squares of 506 against 387 stacked.
  EXPECT_EQ(panel.series[0]->thumbRect, (Rect{0, 26, 506, 800}));
  EXPECT_EQ(panel.series[1]->thumbRect, (Rect{506, 26, 1012, 800}));
  // Pictures centred in their tiles, in their own grey.
  EXPECT_NEAR(Grey(Centre(panel.series[0]->thumbRect)), 192, 2);
  EXPECT_NEAR(Grey(Centre(panel.series[1]->thumbRect)), 128, 2);
  // What the panel view answers is not asked of the tile view.
  EXPECT_EQ(list_.ActiveView()->SelectedSeriesId(), -1);
  EXPECT_EQ(list_.ActiveView()->PanelCount(), 0);

  // The wheel steps every tile; a right drag changes one tile's window only.
  Wheel(-120);
  EXPECT_EQ(panel.series[0]->request.frameIndex, 1);
  EXPECT_EQ(panel.series[1]->request.frameIndex, 1);
  EXPECT_EQ(Grey(Centre(panel.series[0]->thumbRect)), 255);
  const Point tile1 = Centre(panel.series[1]->thumbRect);
  list_.ActiveView()->OnRButtonDown(platform::MK_RBUTTON, tile1);
  Move({tile1.x + 30, tile1.y}, platform::MK_RBUTTON);
  EXPECT_EQ(panel.series[1]->request.windowWidth, 2030.0f);
  EXPECT_EQ(panel.series[0]->request.windowWidth, 2000.0f);

  // Series the loader adds while tiles show get no panel; sort and filter change nothing.
  t.patientName = "LATER";
  t.seriesUid = "1.7.99";
  Add("later.dcm", t);
  collection_->FinishAll();
  EXPECT_EQ(Panels().PanelCount(), 1);
  list_.ActiveView()->Filter("nothing matches");
  EXPECT_EQ(panel.visible, 1);

  // Back: the panel view with its check marks and the tiles' changes.
  Move(Centre(panel.tileRect));
  Click(Centre(panel.tileRect));
  EXPECT_FALSE(list_.TileViewActive());
  EXPECT_EQ(tiles.SourcePanel(), nullptr);
  EXPECT_EQ(panel.series[0]->checked, 1);
  EXPECT_EQ(panel.series[1]->request.windowWidth, 2030.0f);
  EXPECT_EQ(panel.series[1]->thumbRect.Width(), 237) << "the panel layout is back";

  // Nine checked: a 3 x 3 grid (squares of 258) beats nine columns (112) and nine rows (86).
  for (int i = 2; i < 9; ++i) Click(CheckCentre(0, i));
  Click(Centre(panel.tileRect));
  ASSERT_TRUE(list_.TileViewActive());
  ASSERT_EQ(tiles.Shown().count, 9);
  for (int i = 0; i < 9; ++i) {
    const Rect& r = panel.series[i]->thumbRect;
    EXPECT_EQ(r, ListShowTile::TileRect(i, 9, 1012, 774)) << i;
    // The first two were stepped to their second frame (2000) above.
    EXPECT_NEAR(Grey(Centre(r)), i < 2 ? 255 : (i % 2 ? 128 : 192), 2) << i;
  }
  // Ten checked: the tile icon does nothing.
  list_.ShowPanels();
  list_.Paint();
  Click(CheckCentre(0, 9));
  Click(Centre(panel.tileRect));
  EXPECT_FALSE(list_.TileViewActive());
}

// A remote search clears the panels while the tile view shows one of them: the tile view lets
// go first and never touches the deleted records.
TEST_F(ListShowTest, ClearingThePanelsUnderTheTileViewLeavesItFirst) {
  LoadTwoStudies();
  Click(CheckCentre(0, 0));
  Click(CheckCentre(0, 1));
  Click(Centre(PanelAt(0).tileRect));
  ASSERT_TRUE(list_.TileViewActive());

  Panels().Clear();
  EXPECT_FALSE(list_.TileViewActive());
  EXPECT_EQ(list_.TileView()->SourcePanel(), nullptr);
  EXPECT_EQ(list_.TileView()->Shown().count, 0);
  EXPECT_EQ(Panels().PanelCount(), 0);
  EXPECT_EQ(collection_->GetCount(), 0);
  Panels().AddRemoteRecords({{"REMOTE^A", "F", "CT", "20210101", "ID1", "1024", "", "S1",
                              "4294967295", "2021-06-06", "12:00"}});
  // The tile view's input and drawing run on nothing.
  list_.TileView()->OnMouseWheel(0, 0, {0, 0});
  list_.TileView()->OnLButtonUp(0, {5, 5});
  list_.Paint();
  ASSERT_EQ(Panels().PanelCount(), 1);
  EXPECT_EQ(PanelAt(0).downloadMark, 1);
  EXPECT_EQ(PanelAt(0).folded, 1);
  EXPECT_EQ(PanelAt(0).zipSize, -1) << "the zip size wraps as a 32-bit integer";

  // The same for a panel removed by id while tiles show it.
  Panels().Clear();
  LoadTwoStudies();
  Click(CheckCentre(0, 0));
  Click(CheckCentre(0, 1));
  Click(Centre(PanelAt(0).tileRect));
  ASSERT_TRUE(list_.TileViewActive());
  Panels().RemovePanel(PanelAt(1).panelId);  // another panel: the tiles stay
  EXPECT_TRUE(list_.TileViewActive());
  Panels().RemovePanel(PanelAt(0).panelId);
  EXPECT_FALSE(list_.TileViewActive());
  list_.Paint();
}

TEST_F(ListShowTest, RemoteStudiesAreHeaderOnlyPanelsWithADownloadIcon) {
  Panels().AddRemoteRecords(
      {{"REMOTE^A", "F", "CT", "20210101", "ID1", "1024", "19800101", "S1", "2048", "2021-06-06",
        "12:00"},
       {"REMOTE^B", "M", "MR", "20210102", "ID2", "2048", "", "S2", "10", "", ""}});
  list_.Paint();
  ASSERT_EQ(Panels().PanelCount(), 2);
  StudyPanel& a = PanelAt(0);
  EXPECT_EQ(a.zipSize, 2048);
  EXPECT_EQ(a.patientBirthday, "19800101");
  // The download icon: the mark goes, the panel is requested, 1143 carries its id.
  DoubleClick({300, 10});  // unfolded: one empty row
  EXPECT_EQ(a.panelRect.Height(), 36 + 247);
  Click(Centre(a.downloadRect));
  EXPECT_EQ(a.downloadMark, 0);
  EXPECT_EQ(Panels().RequestedPanel(), &a);
  ASSERT_EQ(owner_.Of(WM_REMOTE_DOWNLOAD).size(), 1u);
  EXPECT_EQ(owner_.Of(WM_REMOTE_DOWNLOAD)[0].w, static_cast<std::uintptr_t>(a.panelId));
  // While the remote load runs, its series join the requested panel.
  list_.SetRemoteLoadActive(true);
  TestImage t;
  t.patientName = "SOMEBODY^ELSE";
  Add("remote.dcm", t);
  collection_->FinishAll();
  list_.SetRemoteLoadActive(false);
  EXPECT_EQ(Panels().PanelCount(), 2);
  EXPECT_EQ(a.series.count, 1);
}

// A server's values may run to megabytes: a remote study's panel keeps of each text no more than
// it can show, cut at a character, and the study ID whole, which names the study to download.
// Panels told apart by the texts they keep are one panel.
TEST_F(ListShowTest, ARemoteStudysPanelKeepsOfEachTextWhatItCanShow) {
  std::string longName;
  for (int i = 0; i < 10000; ++i) longName += i % 2 ? "王" : "W";
  const std::string longId(100000, '7');
  Panels().AddRemoteRecords(
      {{longName, longName, longName, longName, longName, longName, longName, longId, "10",
        longName, longName},
       {"SHORT^NAME", "F", "CT", "20210101", "ID2", "", "", "S2", "10", "", ""}});
  list_.Paint();
  ASSERT_EQ(Panels().PanelCount(), 2);
  const StudyPanel& a = PanelAt(0);
  for (const std::string* text :
       {&a.patientName, &a.patientSex, &a.patientBirthday, &a.modality, &a.studyDate, &a.patientId,
        &a.patientFileSize, &a.uploadDate, &a.uploadTime}) {
    EXPECT_TRUE(platform::IsValidUtf8(*text));
    EXPECT_EQ(platform::CountUtf8Chars(*text), StudyPanel::kLongestText);
    EXPECT_EQ(longName.rfind(*text, 0), 0u) << "not the text's beginning";
  }
  EXPECT_EQ(a.studyId, longId);
  EXPECT_LE(a.nameSize.cx, 120) << "the name is fitted to its room";
  EXPECT_EQ(PanelAt(1).patientName, "SHORT^NAME");
  EXPECT_EQ(PanelAt(1).studyDate, "20210101");

  // The same study again, with a longer name than the one kept: it joins its panel.
  Panels().AddRemoteRecords({{longName + "tail", longName, longName, longName, longName, longName,
                              longName, longId, "10", longName, longName}});
  EXPECT_EQ(Panels().PanelCount(), 2);

  // The download mark names the panel whose study ID is the whole one.
  list_.Paint();
  Click(Centre(PanelAt(0).downloadRect));
  ASSERT_EQ(owner_.Of(WM_REMOTE_DOWNLOAD).size(), 1u);
  EXPECT_EQ(Panels().PanelById(static_cast<int>(owner_.Of(WM_REMOTE_DOWNLOAD)[0].w))->studyId,
            longId);
}

// A large reply comes in turns: the panels already there are indexed once, not again at every
// turn; a panel made, removed or moved otherwise has the index built afresh, once. Either way a
// study already listed joins its panel.
TEST_F(ListShowTest, TheRemotePanelsIndexIsKeptFromOneTurnToTheNext) {
  auto study = [](int i) {
    return RemoteStudyTexts{
        "Bulk^" + std::to_string(i), "M",    "CT", "20240105", "BULK", "1024", "",
        "BULK." + std::to_string(i), "1000", "",   ""};
  };
  const int builds = Panels().RecordIndexBuilds();
  for (int turn = 0; turn < 20; ++turn) {
    std::vector<RemoteStudyTexts> some;
    for (int i = 0; i < 50; ++i) some.push_back(study(turn * 50 + i));
    some.push_back(study(0));  // listed already
    Panels().AddRemoteRecords(some);
  }
  EXPECT_EQ(Panels().PanelCount(), 1000);
  EXPECT_EQ(Panels().RecordIndexBuilds(), builds) << "the index was built again in a turn";

  Panels().RemovePanel(PanelAt(0).panelId);  // BULK.0 goes
  Panels().AddRemoteRecords({study(0), study(1)});
  Panels().AddRemoteRecords({study(2), study(1000)});
  EXPECT_EQ(Panels().PanelCount(), 1001);
  EXPECT_EQ(Panels().RecordIndexBuilds(), builds + 1);
  EXPECT_EQ(PanelAt(999).studyId, "BULK.0") << "a removed study comes back as a panel of its own";
  EXPECT_EQ(PanelAt(1000).studyId, "BULK.1000");

  Panels().Sort(1, 2);
  Panels().AddRemoteRecords({study(5)});
  EXPECT_EQ(Panels().PanelCount(), 1001);
  EXPECT_EQ(Panels().RecordIndexBuilds(), builds + 2);

  Panels().Clear();
  Panels().AddRemoteRecords({study(5)});
  EXPECT_EQ(Panels().PanelCount(), 1);
  EXPECT_EQ(Panels().RecordIndexBuilds(), builds + 2) << "an empty list needs no index built";
}

TEST_F(ListShowTest, APatientNameClickShowsTheStudyInfoUntilTheNextMove) {
  LoadTwoStudies();
  const Rect name = PanelAt(0).nameRect;
  ASSERT_FALSE(name.IsEmpty());
  // Below the header, where the box will stand: the first thumbnail's picture (mid grey).
  const Point under{PanelAt(0).headerRect.left + 60, PanelAt(0).headerRect.bottom + 60};
  const int before = Grey(under);
  Click(Centre(name));
  EXPECT_EQ(Panels().InfoPopup(), 1);
  EXPECT_LT(Grey(under), before / 2) << "the box darkens what lies under it";
  Move({600, 600});
  EXPECT_EQ(Panels().InfoPopup(), 0);
}

TEST_F(ListShowTest, AValidRemoteProfilePlacesTheHeaderTextsAtItsColumns) {
  RemoteProfile().Valid = 1;
  RemoteProfile().PatientNamePosX = 300;
  LoadTwoStudies();
  EXPECT_EQ(PanelAt(0).nameRect.left, 320);
  RemoteProfile().Valid = 0;
  list_.Paint();
  EXPECT_EQ(PanelAt(0).nameRect.left, 20);
}

// A remote panel's texts stand at the profile's columns; a long one is cut with "..." short of the
// next column, so no text runs into its neighbour's place.
TEST_F(ListShowTest, LongHeaderTextsOfARemotePanelStopShortOfTheNextColumn) {
  RemoteArchiveProfile& profile = RemoteProfile();
  profile.Valid = 1;
  profile.StudyIDPosX = 100;
  profile.PatientIDPosX = 240;
  profile.PatientNamePosX = 420;
  profile.PatientSexPosX = 560;
  profile.PatientBirthdayPosX = 600;
  profile.ModalityPosX = 680;
  profile.PatientFileSizePosX = 730;
  profile.UploadDatePosX = 800;
  profile.UploadTimePosX = 900;
  const std::string longId = "1.2.840.113619.2.55.3.604688119.969.1268071029.320.7";
  // Patient ID empty: whatever bright lies in its column came from the study ID.
  Panels().AddRemoteRecords({{"", "", "", "20210101", "", "", "", longId, "10", "", ""},
                             {"", "", "", "20210101", "ID2", "", "", "S2", "10", "", ""}});
  list_.Paint();
  ASSERT_EQ(Panels().PanelCount(), 2);
  // Bright (header text) pixels in the header band of panel i between x0 + a and x0 + b.
  auto bright = [&](int i, int a, int b) {
    const StudyPanel& panel = PanelAt(i);
    int n = 0;
    for (int y = panel.panelRect.top + 3; y < panel.panelRect.top + StudyPanel::kHeaderHeight; ++y)
      for (int x = panel.panelRect.left + a; x < panel.panelRect.left + b; ++x) {
        const QRgb c = list_.Frame().pixel(x, y);
        if (qRed(c) >= 0xC8 && qGreen(c) >= 0xC8 && qBlue(c) >= 0xC8) ++n;
      }
    return n;
  };
  // Texts stand at their column + 20; the study ID must end before the patient ID's place.
  EXPECT_GT(bright(0, 120, 254), 20) << "the study ID is shown";
  EXPECT_EQ(bright(0, 254, 440), 0) << "the study ID runs into the patient ID column";
  EXPECT_GT(bright(1, 260, 440), 5) << "the second panel's patient ID stands in its column";
  EXPECT_TRUE(
      list_.Frame().save(QString::fromStdString(test::ScreenshotDir() + "list_remote_header.png")));
}

// Encapsulated pixels are never drawn as pixels: the thumbnail is a flat placeholder until the
// decoded frames are in the records.
TEST_F(ListShowTest, AnEncapsulatedSeriesShowsAPlaceholderUntilItsPixelsAreDecoded) {
  TestImage t;
  t.encapsulated = true;
  t.size = 64;
  Add("jpeg.dcm", t);
  Finish();
  ASSERT_EQ(Panels().PanelCount(), 1);
  FileEntity* series = collection_->GetAt(0);
  ASSERT_FALSE(series->PixelsUsable());
  const Rect r = PanelAt(0).series[0]->thumbRect;
  // Away from the texts: the flat placeholder grey, no stripes of compressed bytes.
  for (int y = r.top + r.Height() * 3 / 5; y < r.top + r.Height() * 3 / 4; y += 7)
    for (int x = r.left + 10; x < r.right - 10; x += 11)
      ASSERT_EQ(Colour({x, y}), 0x2E2E2Eu) << x << "," << y;

  // The simple viewer's frames arrive: the thumbnail is drawn from them.
  {
    const SeriesLock hold = series->Lock();
    SeriesImageRecord* record = series->GetImage(0);
    ASSERT_NE(record, nullptr);
    record->pixels.Resize(64 * 64 * 2);
    for (int i = 0; i < 64 * 64; ++i) {
      record->pixels.data[2 * i] = static_cast<std::uint8_t>(1000 & 0xFF);
      record->pixels.data[2 * i + 1] = static_cast<std::uint8_t>(1000 >> 8);
    }
    series->SetPixelsUsable(true);
  }
  list_.RefreshSeries(series->GetId());
  list_.Paint();
  EXPECT_NEAR(Grey({(r.left + r.right) / 2, r.top + r.Height() * 2 / 3}), 128, 2);
}

}  // namespace
}  // namespace vx

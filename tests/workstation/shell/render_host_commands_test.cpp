// The render host's commands without a GPU: the notification table and its routing, the command
// text forms, the series corner texts, the projection box, the ray step and the frame rate, the
// tool codes, the window geometry ops, the render parameters, the label command and the
// auxiliary operations.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/qt_app.h"
#include "tests/workstation/shell/render_host_fixture.h"
#include "workstation/labels/label_base.h"
#include "workstation/labels/label_line.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_tables.h"
#include "workstation/labels/nerve_cpr_tool.h"
#include "workstation/messages.h"
#include "workstation/render/image_buffer.h"
#include "workstation/render/view_styles.h"
#include "workstation/render/volume_data.h"
#include "workstation/shell/canvas_notices.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/label_command.h"
#include "workstation/shell/overlay_ink.h"
#include "workstation/shell/series_corner_texts.h"
#include "workstation/shell/show_work.h"
#include "workstation/views/cpr_vertical_view.h"
#include "workstation/views/view_display.h"
#include "workstation/views/view_frame.h"

namespace vx::tridex {
namespace {

using test::Notice;
using test::RecordingView;
using test::RecordingWindow;

// ---- notification table -------------------------------------------------------------------

TEST(CanvasNoticeTest, TableHoldsEveryNumberOnceInOrder) {
  // The numbers of the table the dialogs dispatch on (WM_USER + n).
  const std::vector<std::uint32_t> expected = {
      100, 101, 107,  109,  110,  111,  115,  116,  117,  118,  119,  120,  121, 122,
      123, 124, 126,  128,  129,  130,  131,  132,  133,  134,  135,  136,  137, 138,
      139, 140, 141,  142,  146,  147,  148,  149,  151,  154,  155,  156,  158, 159,
      160, 161, 1200, 1201, 1202, 2000, 2001, 2100, 3001, 3002, 3003, 3004, 3005};
  std::vector<std::uint32_t> numbers;
  std::set<std::string> names;
  for (const CanvasNotice& n : CanvasNotices()) {
    numbers.push_back(n.number - platform::WM_USER);
    EXPECT_TRUE(names.insert(n.name).second) << n.name;
  }
  std::vector<std::uint32_t> sorted = numbers;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(numbers, sorted) << "in number order";
  EXPECT_EQ(std::set<std::uint32_t>(numbers.begin(), numbers.end()).size(), numbers.size());
  EXPECT_EQ(sorted, expected);
}

TEST(CanvasNoticeTest, CanvasKeepsTwoAndRelaysTheOthersAboveTheFrameGrab) {
  struct Case {
    std::uint32_t message;
    CanvasRoute route;
  };
  const Case cases[] = {
      {WM_LABEL_EDIT_TEXT, CanvasRoute::kHandle},
      {WM_VIEW_DRAG_STEP, CanvasRoute::kHandle},
      {WM_FRAME_GRABBED, CanvasRoute::kKeep},
      {platform::WM_USER + 50, CanvasRoute::kKeep},  // a control message of the same range
      {WM_FRAME_RATE, CanvasRoute::kRelay},
      {WM_VOLUME_LOAD_PROGRESS, CanvasRoute::kRelay},
      {WM_LABEL_TEXT_EDITED, CanvasRoute::kRelay},
      {platform::WM_USER + 163, CanvasRoute::kRelay},  // unknown to the main dialog: passed on
      {WM_SKETCH_EDIT_STEP, CanvasRoute::kRelay},
  };
  for (const Case& c : cases) EXPECT_EQ(RouteCanvasNotice(c.message), c.route) << c.message;
}

// ---- command texts ----------------------------------------------------------------------------

TEST(LabelCommandTextTest, PointTextsGiveShiftedTriples) {
  struct Case {
    const char* text;
    Point3 offset;
    std::vector<Point3> points;
  };
  const Case cases[] = {
      {"1,2,3/4,5,6", {10, 20, 30}, {{11, 22, 33}, {14, 25, 36}}},
      {"1,2,3,4,5,6,7", {0, 0, 0}, {{1, 2, 3}, {4, 5, 6}}},  // the seventh is ignored
      {"1.5，2\\3|x,y", {0, 0, 0}, {{1.5f, 2, 3}}},          // wide comma, backslash, bar
      {"a,b,c", {1, 1, 1}, {{1, 1, 1}}},                     // no number reads as 0
      {"1,2", {0, 0, 0}, {}},
      {"", {0, 0, 0}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseCommandPoints(SplitPointText(c.text), c.offset), c.points) << c.text;
}

TEST(LabelCommandTextTest, ManyPointsAreNotCapped) {
  // More points than the exported-point buffer's 1364 fit in one command.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += platform::Format("%d,0,0,", i);
  const auto points = ParseCommandPoints(SplitPointText(text), {0, 0, 0});
  ASSERT_EQ(points.size(), 2000u);
  EXPECT_EQ(points.back().x, 1999.0f);
}

// ---- series corner texts ----------------------------------------------------------------------

DicomInfoRecord SampleSeries(const char* modality) {
  DicomInfoRecord info;
  info.SeriesNumber = "3";
  info.SliceThickness = "1.25";
  info.PatientName = "张三";
  info.PatientBirthday = "19800102";
  info.PatientSex = "M";
  info.InstitutionName = "Hospital";
  info.SeriesDescription = "Head";
  info.StudyDate = "20240101";
  info.StudyTime = "101010";
  info.Modality = modality;
  info.KV = "120";
  info.Ma = "200";
  info.TR = "500";
  info.TE = "15";
  return info;
}

TEST(SeriesCornerTextTest, PlacementsFollowMeasuredWidths) {
  // Each text measures ten pixels per byte; the patient name is 100 pixels wide.
  DicomInfoRecord info = SampleSeries("CT");
  info.PatientName = "0123456789";
  const auto entries =
      BuildSeriesCornerTexts(info, [](std::string_view t) { return int(t.size()) * 10; });
  struct Expect {
    const char* text;
    const char* placement;
  };
  const Expect expected[] = {
      {"Se:3", "4|-16"},
      {"T:1.25mm", "4|18"},
      {"0123456789", "-104|-4"},
      {"19800102 M", "-104|-18"},
      {"Hospital", "-84|-30"},
      {"Head", "-44|-44"},
      {"20240101 101010", "-154|32"},
      {"Kv:120 Ma:200", "-134|18"},
  };
  for (int i = 0; i < kSeriesCornerTextCount; ++i) {
    EXPECT_EQ(entries[std::size_t(i)].text, expected[i].text) << i;
    EXPECT_EQ(entries[std::size_t(i)].placement, expected[i].placement) << i;
    EXPECT_EQ(entries[std::size_t(i)].face, "Consolas");
    EXPECT_EQ(entries[std::size_t(i)].size, "16|16");
    EXPECT_EQ(entries[std::size_t(i)].colour, "177|177|177");
  }
}

TEST(SeriesCornerTextTest, ModalityChoosesTheAcquisitionText) {
  const struct {
    const char* modality;
    const char* text;
  } cases[] = {{"CT", "Kv:120 Ma:200"},
               {"ct", "Kv:120 Ma:200"},
               {"Xa", "Kv:120 Ma:200"},
               {"MR", "TR:500 TE:15"},
               {"", "TR:500 TE:15"}};
  for (const auto& c : cases)
    EXPECT_EQ(BuildSeriesCornerTexts(SampleSeries(c.modality), nullptr)[7].text, c.text)
        << c.modality;
}

// ---- 16-bit blocks ----------------------------------------------------------------------------

TEST(ImageBufferReserve16Test, StrideAndReuse) {
  struct Case {
    int w, h, stride;
  };
  for (const Case c : {Case{1, 1, 4}, Case{2, 3, 4}, Case{3, 2, 8}, Case{640, 2, 1280}}) {
    ImageBuffer b;
    b.Reserve16(c.w, c.h);
    EXPECT_EQ(b.stride, c.stride) << c.w;
    EXPECT_EQ(b.size, c.stride * c.h);
    EXPECT_EQ(b.capacity, b.size);
    EXPECT_EQ(b.aligned, 1);
  }
  ImageBuffer b;
  b.Reserve16(10, 10);
  std::uint8_t* first = b.data;
  first[0] = 0x5A;
  b.Reserve16(10, 10);  // same size: untouched, contents kept
  EXPECT_EQ(b.data, first);
  EXPECT_EQ(b.data[0], 0x5A);
  b.Reserve16(4, 4);  // smaller: the block is reused
  EXPECT_EQ(b.data, first);
  EXPECT_EQ(b.capacity, 200);
  EXPECT_EQ(b.size, 32);
  b.Reserve16(20, 20);  // larger: a block of exactly the new size
  EXPECT_EQ(b.capacity, 800);
}

// ---- overlay ink tiles --------------------------------------------------------------------------

TEST(OverlayInkTest, OnlyInkedTilesAreClearedAndReported) {
  QImage image(200, 130, QImage::Format_ARGB32);  // 4 x 3 tiles, the last ones cut
  image.fill(0);
  OverlayInk ink;
  ink.Resize(200, 130);
  EXPECT_EQ(ink.InkedTiles(), 12) << "all, so the first clear wipes everything";
  ink.Scan(image);
  EXPECT_TRUE(ink.Runs().empty());
  image.setPixel(70, 10, 0xFF000000u);    // black ink, tile (1, 0)
  image.setPixel(130, 10, 0x01FFFFFFu);   // faint white, tile (2, 0)
  image.setPixel(199, 129, 0x80000000u);  // the cut corner tile (3, 2)
  image.setPixel(5, 70, 0x00FFFFFFu);     // colour without coverage: no ink
  ink.Scan(image);
  EXPECT_EQ(ink.Runs(), (std::vector<platform::Rect>{{64, 0, 192, 64}, {192, 128, 200, 130}}));
  image.setPixel(10, 10, 0xFF123456u);  // tile (0, 0) drawn after the scan: kept
  ink.ClearInked(image);
  EXPECT_EQ(image.pixel(70, 10), 0u);
  EXPECT_EQ(image.pixel(130, 10), 0u);
  EXPECT_EQ(image.pixel(199, 129), 0u);
  EXPECT_EQ(image.pixel(10, 10), 0xFF123456u);
  EXPECT_EQ(image.pixel(5, 70), 0x00FFFFFFu);
}

// The composition rings the ink, so it draws the inked tiles with their neighbours, and uploads
// those and the tiles that held ink at the frame before (cleared now), so that no tile it reads
// keeps old ink.
TEST(OverlayInkTest, TheRingCoversTheNeighboursAndTheUploadTheTilesJustCleared) {
  QImage image(200, 130, QImage::Format_ARGB32);  // 4 x 3 tiles
  image.fill(0);
  OverlayInk ink;
  ink.Resize(200, 130);
  ink.ClearInked(image);
  ink.Scan(image);
  EXPECT_EQ(ink.UploadRuns().size(), 3u) << "every tile after a resize, one run per tile row";
  ink.ClearInked(image);
  image.setPixel(70, 10, 0xFF000000u);  // tile (1, 0)
  ink.Scan(image);
  const std::vector<platform::Rect> around = {{0, 0, 192, 64}, {0, 64, 192, 128}};
  EXPECT_EQ(ink.RunsWithNeighbours(), around);
  EXPECT_EQ(ink.UploadRuns(), around);
  // The ink moves to tile (3, 2): the old tile and its ring are uploaded once more, cleared.
  ink.ClearInked(image);
  image.setPixel(199, 129, 0xFF000000u);
  ink.Scan(image);
  EXPECT_EQ(ink.RunsWithNeighbours(),
            (std::vector<platform::Rect>{{128, 64, 200, 128}, {128, 128, 200, 130}}));
  EXPECT_EQ(ink.UploadRuns(), (std::vector<platform::Rect>{
                                  {64, 0, 128, 64}, {128, 64, 200, 128}, {128, 128, 200, 130}}));
  // No ink at all: nothing to draw, the last tile still travels once.
  ink.ClearInked(image);
  ink.Scan(image);
  EXPECT_TRUE(ink.RunsWithNeighbours().empty());
  EXPECT_EQ(ink.UploadRuns(), (std::vector<platform::Rect>{{192, 128, 200, 130}}));
  ink.Scan(image);
  EXPECT_TRUE(ink.UploadRuns().empty());
}

// ---- projection, ray step, frame rate ----------------------------------------------------------

// The application exists before any host (the host's members need it).
struct WithApp {
  WithApp() { vx::test::App(); }
};

class HostTest : public ::testing::Test {
 protected:
  WithApp app_;
  DisplayParams params_;
  ShowWork host_{&params_, nullptr};
};

// Each frame the positions of the cross-section views, in view order, reach every listed label
// with the index of the active view among the cross-section views: the tooth and nerve tools take
// them, a label being drawn and other kinds do not; without cross-section views nothing changes.
TEST_F(HostTest, CrossSectionPositionsReachTheListedPathTools) {
  WindowManager& views = host_.Windows();
  LabelManager& labels = host_.Labels();
  // Before any view: nothing to hand over.
  auto* tooth = static_cast<LabelCprProfileTool*>(labels.CreateLabel(kLabelTypeCprToolForTooth, 0));
  labels.AddFinished(tooth);
  host_.PassCrossSectionProfile();
  EXPECT_EQ(tooth->Profile().count, 0);
  auto* nerve = static_cast<LabelCprProfileTool*>(labels.CreateLabel(kLabelTypeCprToolForNerve, 0));
  labels.AddFinished(nerve);
  labels.AddFinished(labels.CreateLabel(kLabelTypeLineLength, 0));
  auto* drawn = static_cast<LabelCprProfileTool*>(labels.CreateLabel(kLabelTypeCprToolForTooth, 0));

  views.AddWindow(std::make_unique<RecordingView>(&views, 1));
  views.AddWindow(std::make_unique<RecordingView>(&views, 4));
  host_.PassCrossSectionProfile();
  EXPECT_EQ(tooth->Profile().count, 0) << "no cross-section view, no profile";

  // Six cross-section views with an MPR view between the third and the fourth.
  const int n = 6;
  std::vector<int> sectionIndex;
  for (int k = 0; k < n; ++k) {
    if (k == 3) views.AddWindow(std::make_unique<RecordingView>(&views, 1));
    sectionIndex.push_back(views.AddWindow(std::make_unique<WindowCprVertical>(&views)));
  }
  struct Case {
    float centre, spacing;
    int activeView;     // index in the window list
    int expectedIndex;  // the highlighted position afterwards
  };
  // The tools start with the fourth position highlighted; a view that is no cross-section keeps it.
  const Case cases[] = {
      {20.0f, 1.0f, 0, 3}, {20.0f, 2.5f, sectionIndex[0], 0}, {31.5f, 4.0f, sectionIndex[4], 4},
      {31.5f, 0.5f, 1, 4}, {8.0f, 3.0f, sectionIndex[5], 5},
  };
  const float keptSpacing = CprSectionSpacing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spacing);
    CprSectionSpacing = c.spacing;
    views.SpreadCprVerticalWindows(c.centre);
    views.SetActiveWindow(views.GetWindow(c.activeView));
    host_.PassCrossSectionProfile();
    // The spread's rule: the k-th of n views at centre + (k + 1 - n / 2) x spacing.
    std::vector<float> expected;
    for (int k = 0; k < n; ++k) expected.push_back(c.centre + float(k + 1 - n / 2) * c.spacing);
    for (LabelCprProfileTool* tool : {tooth, nerve}) {
      const GrowArray<float>& got = tool->Profile();
      ASSERT_EQ(got.count, n);
      for (int k = 0; k < n; ++k) EXPECT_FLOAT_EQ(got[k], expected[std::size_t(k)]) << k;
      EXPECT_EQ(tool->GetProfileIndex(), c.expectedIndex);
    }
    EXPECT_EQ(drawn->Profile().count, 0) << "the label being drawn is not listed";
  }
  CprSectionSpacing = keptSpacing;
}

TEST_F(HostTest, ResizeSetsProjectionBox) {
  struct Case {
    int w, h;
    int cw, ch;
    float l, r, b, t;
  };
  const Case cases[] = {
      {0, 0, 1, 1, -1, 1, -1, 1},
      {-5, 3, 1, 3, -1.0f / 3, 1.0f / 3, -1, 1},
      {400, 200, 400, 200, -1, 1, -0.5f, 0.5f},
      {200, 400, 200, 400, -0.5f, 0.5f, -1, 1},
  };
  for (const Case& c : cases) {
    host_.Resize(c.w, c.h);
    EXPECT_EQ(host_.CanvasWidth(), c.cw);
    EXPECT_EQ(host_.CanvasHeight(), c.ch);
    const ProjectionBox& p = host_.Projection();
    EXPECT_FLOAT_EQ(p.left, c.l);
    EXPECT_FLOAT_EQ(p.right, c.r);
    EXPECT_FLOAT_EQ(p.bottom, c.b);
    EXPECT_FLOAT_EQ(p.top, c.t);
    EXPECT_FLOAT_EQ(p.nearPlane, -100);
    EXPECT_FLOAT_EQ(p.farPlane, 100);
    // Corner 0 is (l, t, n), corner 7 (r, b, f).
    EXPECT_FLOAT_EQ(p.corners[0][0], c.l);
    EXPECT_FLOAT_EQ(p.corners[0][1], c.t);
    EXPECT_FLOAT_EQ(p.corners[7][0], c.r);
    EXPECT_FLOAT_EQ(p.corners[7][1], c.b);
    EXPECT_FLOAT_EQ(p.corners[7][2], 100);
    EXPECT_FLOAT_EQ(p.corners[7][3], 1);
    // The matrix maps the box's right top corner to NDC (1, 1).
    EXPECT_NEAR(p.matrix[0] * c.r + p.matrix[12], 1.0f, 1e-6);
    EXPECT_NEAR(p.matrix[5] * c.t + p.matrix[13], 1.0f, 1e-6);
  }
}

TEST_F(HostTest, RayStepFollowsModeAndFirstFrameRate) {
  struct Case {
    bool adaptive;
    int mode;
    float firstRate;  // 0: none taken
    float scale;
    float step;
  };
  const float b = ShowWork::kBaseRayStep;
  const Case cases[] = {
      {false, 0, 12.5f, 1.0f, b}, {true, 0, 0.0f, 1.0f, b},  {true, 0, 12.5f, 1.0f, b * 1.6f},
      {true, 0, 40.0f, 1.0f, b},  {true, 1, 12.5f, 1.0f, b}, {true, 1, 12.5f, 2.5f, b * 2.5f},
      {true, 2, 5.0f, 2.5f, b},
  };
  for (const Case& c : cases) {
    ShowWork host(&params_, nullptr);
    host.SetAdaptiveStep(c.adaptive);
    host.SetQualityMode(c.mode);
    host.SetModeOneStepScale(c.scale);
    if (c.firstRate > 0) host.SetFirstFrameRate(c.firstRate);
    EXPECT_FLOAT_EQ(host.GetRayStep(), c.step) << c.adaptive << " " << c.mode << " " << c.firstRate;
  }
}

TEST(FrameRateTest, NeverDividesByAZeroReading) {
  const struct {
    double seconds;
    float rate;
  } cases[] = {{0.08, 12.5f}, {0.0, 0.0f}, {-1.0, 0.0f}, {NAN, 0.0f}, {INFINITY, 0.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(FrameRateFromSeconds(c.seconds), c.rate);
  EXPECT_EQ(unsigned(FrameRateFromSeconds(0.08) * 100.0f), 1250u);
}

TEST_F(HostTest, FrameBeforeInitialiseStoresErrorAndNotifies) {
  RecordingWindow window;
  DisplayParams params;
  ShowWork host(&params, nullptr);
  host.RenderFrame();
  EXPECT_EQ(host.ErrorText(), "可能未调用Command(1000,0,0,0,'')");
  EXPECT_FALSE(host.WasRendered());
  // Without a host window nothing is sent; Initialise needs one.
  host.Initialise(nullptr, 100, 100);
  EXPECT_FALSE(host.IsInitialised());
}

TEST_F(HostTest, OverlayTextStateNeverOutlivesItsHost) {
  auto first = std::make_unique<ShowWork>(&params_, nullptr);
  {
    DisplayParams other;
    ShowWork second(&other, nullptr);
    EXPECT_NE(RegisteredOverlayTextState(), nullptr);
  }
  // The later host is gone: no pointer to its state remains.
  auto* state = RegisteredOverlayTextState();
  first.reset();
  EXPECT_EQ(RegisteredOverlayTextState(), nullptr);
  (void)state;
}

TEST_F(HostTest, MouseBeforeLoadIsIgnoredButTheWheelArrives) {
  auto view = std::make_unique<RecordingView>(&host_.Windows());
  host_.Windows().AddWindow(std::move(view));
  host_.Windows().GetWindow(0)->SetPosition(0, 0);
  host_.Windows().GetWindow(0)->SetSize(1, 1);
  EXPECT_EQ(host_.OnLButtonDown(1, {0, 0}), 0);
  EXPECT_EQ(host_.Windows().ActiveIndex(), -1) << "the press reached the window manager";
  EXPECT_EQ(host_.OnMouseWheel(0, 120, {0, 0}), 0);
}

// ---- view tools and window commands -----------------------------------------------------------

class CommandTest : public HostTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      host_.Windows().AddWindow(std::make_unique<RecordingView>(&host_.Windows(), 1 << i));
      View(i)->SetPosition(0.25f * float(i), 0);
      View(i)->SetSize(0.25f, 1);
    }
  }
  RecordingView* View(int i) { return static_cast<RecordingView*>(host_.Windows().GetWindow(i)); }
};

// A host with a window that records, for the commands that notify.
class NotifyingCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::test::App();
    host_ = std::make_unique<ShowWork>(&params_, nullptr);
    // The host window without a core: only notifications are wanted here.
    host_->SetHostWindow(&window_);
    for (int i = 0; i < 3; ++i)
      host_->Windows().AddWindow(std::make_unique<RecordingView>(&host_->Windows(), 1 << i));
  }
  RecordingView* View(int i) { return static_cast<RecordingView*>(host_->Windows().GetWindow(i)); }
  RecordingWindow window_;
  DisplayParams params_;
  std::unique_ptr<ShowWork> host_;
};

TEST_F(CommandTest, ToolCodesSelectTools) {
  struct Case {
    int code;
    int tool;  // -1: unchanged
  };
  const Case cases[] = {
      {0, 0},     {1001, 4},  {6001, 4},  {3002, 2},  {6003, 3},  {1004, 9},  {4004, 9},
      {2004, 1},  {5004, 1},  {1005, 6},  {1006, 6},  {2007, 10}, {5007, 10}, {2008, 11},
      {2009, 14}, {2010, 16}, {2011, 18}, {3001, -1}, {5001, -1}, {2005, -1}, {2006, -1},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) View(i)->SetTool(5);
    host_.SetViewTool(0, c.code, 0xFFFF);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(View(i)->GetTool(), c.tool < 0 ? 5 : c.tool) << "code " << c.code << " view " << i;
  }
  host_.SetViewTool(0, 1005, 0xFFFF);
  EXPECT_EQ(CutInside, 1);
  host_.SetViewTool(0, 1006, 0xFFFF);
  EXPECT_EQ(CutInside, 0);
  CutInside = 1;
}

TEST_F(NotifyingCommandTest, EveryToolCodeIsReported) {
  struct Case {
    int scope, code, mask;
    std::int64_t bits;
  };
  host_->Windows().SetActiveWindow(View(1));
  const Case cases[] = {
      {0, 1002, 0xFFFF, 0b111},  // every view
      {1, 1003, 0xFFFF, 0b010},  // the active view
      {2, 1003, 0xFFFF, 0b101},  // all but the active one
      {0, 2004, 4, 0b100},       // by type mask: only the type-4 view
      {0, 2004, 0, 0},           // an empty mask selects no view for a tool
      {0, 3001, 0xFFFF, 0},      // no tool: still reported
      {0, 1007, 0xFFFF, 0},      // reset, no tool
  };
  for (const Case& c : cases) {
    window_.notices.clear();
    host_->SetViewTool(c.scope, c.code, c.mask);
    EXPECT_EQ(window_.Of(WM_VIEW_TOOL_CHANGED),
              (std::vector<Notice>{{WM_VIEW_TOOL_CHANGED, c.bits, c.code}}))
        << c.code;
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(View(i)->calls.back(), "reset 16") << "1007 resets";
  // -1 gives every selected view its previous tool back.
  View(0)->SetTool(2);
  View(0)->SetTool(3);
  host_->Windows().SetActiveWindow(View(0));
  host_->SetViewTool(2, -1, 0xFFFF);  // all but the active view: view 0 keeps its tool
  EXPECT_EQ(View(0)->GetTool(), 3);
  host_->SetViewTool(1, -1, 0xFFFF);
  EXPECT_EQ(View(0)->GetTool(), 2);
}

TEST_F(CommandTest, GeometryOps) {
  const std::int32_t packed = (25 << 16) | 50;
  EXPECT_EQ(host_.SetWindowGeometry(0, 1, packed, ""), 0);
  float x, y, w, h;
  View(0)->GetPosition(x, y);
  EXPECT_FLOAT_EQ(x, 0.25f);
  EXPECT_FLOAT_EQ(y, 0.5f);
  EXPECT_EQ(host_.SetWindowGeometry(0, 2, (75 << 16) | 40, ""), 0);
  View(0)->GetSize(w, h);
  EXPECT_FLOAT_EQ(w, 0.75f);
  EXPECT_FLOAT_EQ(h, 0.4f);
  EXPECT_EQ(host_.SetWindowGeometry(1, 3, 0, "10，20,30|40"), 0);
  View(1)->GetPosition(x, y);
  View(1)->GetSize(w, h);
  EXPECT_FLOAT_EQ(x, 0.1f);
  EXPECT_FLOAT_EQ(y, 0.2f);
  EXPECT_FLOAT_EQ(w, 0.3f);
  EXPECT_FLOAT_EQ(h, 0.4f);
  EXPECT_EQ(host_.SetWindowGeometry(1, 3, 50, "10,20,30,40"), 0);  // divisor 50
  View(1)->GetPosition(x, y);
  EXPECT_FLOAT_EQ(x, 0.2f);
  EXPECT_EQ(host_.SetWindowGeometry(1, 3, 0, "1,2,3"), 0);  // fewer than four: nothing
  View(1)->GetPosition(x, y);
  EXPECT_FLOAT_EQ(x, 0.2f);

  EXPECT_EQ(host_.SetWindowGeometry(2, 4, 0, ""), 0);
  EXPECT_EQ(host_.Windows().ActiveIndex(), 2);
  EXPECT_EQ(host_.SetWindowGeometry(0, 8, 1, ""), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(View(i)->locked, 1);
  EXPECT_EQ(host_.SetWindowGeometry(1, 9, 0, ""), 250);  // 0.25 mm per pixel
  EXPECT_EQ(host_.SetWindowGeometry(1, 10, 500, ""), 0);
  EXPECT_EQ(View(1)->calls.back(), "zoom 0.5");
  const std::size_t calls = View(1)->calls.size();
  EXPECT_EQ(host_.SetWindowGeometry(1, 10, 0, ""), 0);  // no zoom for value 0
  EXPECT_EQ(View(1)->calls.size(), calls);
  EXPECT_EQ(host_.SetWindowGeometry(1, 11, 3, ""), 0);
  EXPECT_EQ(View(1)->GetRenderObjectIndex(), 3);
  EXPECT_EQ(host_.SetWindowGeometry(1, 14, 7, ""), 0);
  EXPECT_EQ(View(1)->GetRenderParameters()->words[ViewRenderParams::kNegative], 7);
  EXPECT_EQ(host_.SetWindowGeometry(1, 15, 0, ""), 0);
  EXPECT_FALSE(View(1)->IsShown());
  EXPECT_EQ(host_.SetWindowGeometry(1, 13, 0, ""), 0);  // an empty sub-window is offered
  EXPECT_EQ(host_.SetWindowGeometry(1, 7, 0, ""), 0);

  EXPECT_EQ(host_.SetWindowGeometry(9, 12, 4, ""), 0) << "op 12 needs no view";
  for (const int bad : {-1, 3, 100}) EXPECT_EQ(host_.SetWindowGeometry(bad, 1, packed, ""), -1);
  host_.Windows().DeleteWindow(0);
  EXPECT_EQ(host_.SetWindowGeometry(0, 9, 0, ""), -1) << "empty entry";
}

TEST_F(CommandTest, MaximiseOpsActivateAndToggle) {
  EXPECT_EQ(host_.SetWindowGeometry(1, 5, 0, ""), 0);
  EXPECT_EQ(host_.Windows().ActiveIndex(), 1);
  EXPECT_EQ(host_.Windows().MaximisedIndex(), 1);
  EXPECT_EQ(host_.SetWindowGeometry(1, 6, 0, ""), 0);
  EXPECT_EQ(host_.Windows().MaximisedIndex(), -1);
}

TEST_F(CommandTest, RenderParameters) {
  struct Case {
    int parameter, index, value;
    std::vector<std::string> calls;  // of view 1
  };
  const Case cases[] = {
      {0, 1, 90000, {platform::Format("rx %g", double(90.0f * 0.017453292f))}},
      {1, 1, 1500, {"rx 1.5"}},
      {2, 1, 45000, {platform::Format("ry %g", double(45.0f * 0.017453292f))}},
      {3, 1, 250, {"ry 0.25"}},
      {5, 1, 3000, {"slab 3"}},
      {6, 1, 1, {"step 1"}},
      {6, 1, 4, {"step 4"}},
      {6, 1, 5, {}},
      {6, -1, 1, {}},  // a step is for one view only
      {7, 1, 2, {"pendingSlice 1"}},
      {8, 1, 0, {"pendingDirection 0"}},
      {9, 1, 5, {}},
      {15, 1, 2000, {}},  // view 1 is no CPR view
      {5, 7, 2000, {}},   // outside the list
  };
  for (const Case& c : cases) {
    View(1)->calls.clear();
    host_.SetRenderParam(c.parameter, c.index, c.value);
    EXPECT_EQ(View(1)->calls, c.calls) << c.parameter << "/" << c.value;
  }
  // Parameter 4: projection kind, values of 3 and above store 0.
  for (const auto& [value, kind] : {std::pair{2, 2}, {5, 0}, {1, 1}}) {
    host_.SetRenderParam(4, -1, value);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(View(i)->GetRenderParameters()->words[ViewRenderParams::kProjectionKind], kind);
  }
  // Parameter 15: CPR views (type 4) whose mode is not 4.
  View(2)->cprMode = 1;
  host_.SetRenderParam(15, -1, 2000);
  EXPECT_EQ(View(2)->calls.back(), "slab 2");
  View(2)->cprMode = 4;
  View(2)->calls.clear();
  host_.SetRenderParam(15, -1, 2000);
  EXPECT_TRUE(View(2)->calls.empty());
}

TEST_F(CommandTest, ResetViewsAndProjectionType) {
  host_.CrossPoint() = {1, 2, 3};
  host_.ResetViews(0, 0x01, 0);
  EXPECT_EQ(View(0)->calls.back(), platform::Format("reset %d", 0x81));
  EXPECT_EQ(host_.CrossPoint(), (Point3{1, 2, 3}));
  host_.ResetViews(0, 0x20, 0);
  EXPECT_EQ(host_.CrossPoint(), (Point3{0, 0, 0}));

  host_.Windows().SetActiveWindow(View(1));
  host_.SetRenderParam(4, 1, 2);
  EXPECT_EQ(host_.GetProjectionType(), 2);
  host_.Windows().DeleteWindow(1);
  EXPECT_EQ(host_.GetProjectionType(), -2);
}

TEST_F(NotifyingCommandTest, WindowLevelReachesViewsAndHost) {
  host_->SetWindowLevel(0, 1500, -600);
  EXPECT_EQ(host_->WindowLevelBlock()[0], 1500);
  EXPECT_EQ(host_->WindowLevelBlock()[1], -600);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(View(i)->GetRenderParameters()->words[ViewRenderParams::kWindowWidth], 1500);
    EXPECT_EQ(View(i)->GetRenderParameters()->words[ViewRenderParams::kWindowLevel], -600);
  }
  EXPECT_EQ(window_.Of(WM_WINDOW_LEVEL_CHANGED).back(),
            (Notice{WM_WINDOW_LEVEL_CHANGED, 1500, -600}));
}

// ---- label command ----------------------------------------------------------------------------

class LabelCommandTest : public NotifyingCommandTest {
 protected:
  int PointCommand() const { return LabelHostCommandNumber(kLabelTypePoint); }
  std::vector<Point3> PointsOf(int id) {
    LabelInterface* label = host_->Labels().FindLabel(id);
    if (!label) return {};
    int count = 0;
    const Point3* p = label->GetPoints(count);
    return std::vector<Point3>(p, p + count);
  }
};

TEST_F(LabelCommandTest, CreatesLabelsWithTheirPoints) {
  ASSERT_GT(PointCommand(), 0);
  const int bare = host_->LabelCommand(PointCommand(), 0, 0, "1,2,3");
  ASSERT_GT(bare, 0);
  EXPECT_EQ(host_->Labels().CurrentLabel()->GetId(), bare);
  EXPECT_EQ(host_->Labels().CurrentLabel()->GetCreateWindowId(), 0);
  int count = -1;
  host_->Labels().CurrentLabel()->GetPoints(count);
  EXPECT_EQ(count, 0) << "c = 0 leaves the label without points";

  host_->CrossPoint() = {10, 20, 30};
  const int id = host_->LabelCommand(PointCommand(), 1, 1, "1,2,3/4,5,6");
  EXPECT_EQ(PointsOf(id), (std::vector<Point3>{{11, 22, 33}, {14, 25, 36}}));
  host_->CrossPoint() = {0, 0, 0};
  const int seven = host_->LabelCommand(PointCommand(), 9, 1, "1,2,3,4,5,6,7");
  EXPECT_EQ(PointsOf(seven).size(), 2u);
  EXPECT_EQ(host_->Labels().FindLabel(seven)->GetCreateWindowId(), -1) << "9 is no view";

  // Points beyond the exported buffer's capacity are all taken, and the buffer is not touched.
  std::string text;
  for (int i = 0; i < 1500; ++i) text += platform::Format("%d,1,2|", i);
  const int many = host_->LabelCommand(PointCommand(), 0, 1, text);
  EXPECT_EQ(PointsOf(many).size(), 1500u);
  EXPECT_EQ(host_->ExportedFloatCount(), 0);

  EXPECT_EQ(host_->LabelCommand(99999, 0, 1, "1,2,3"), -1) << "no such command number";
}

TEST_F(LabelCommandTest, DistanceAndAngleReportErrorsAsNegatives) {
  const int a = host_->LabelCommand(PointCommand(), 0, 1, "0,0,0");
  const int b = host_->LabelCommand(PointCommand(), 0, 1, "6,8,0");
  const int near = host_->LabelCommand(PointCommand(), 0, 1, "0.002,0,0");
  struct Case {
    int sub;
    std::string text;
    int result;
  };
  const Case cases[] = {
      {200, platform::Format("%d,%d", a, b), 10000},
      {200, platform::Format("%d,%d", a, near), 2},  // 0.002 mm: a measurement, not an error
      {200, platform::Format("%d,%d", 12345, b), -1},
      {200, platform::Format("%d,%d", a, 12345), -2},
      {200, platform::Format("%d", a), 0},
      {201, platform::Format("%d,%d", 12345, b), -1},
      {201, platform::Format("%d,%d", a, 12345), -2},
      {201, platform::Format("%d,%d", a, b), 0},  // fewer than four points
  };
  for (const Case& c : cases)
    EXPECT_EQ(host_->LabelCommand(0, c.sub, 0, c.text), c.result) << c.sub << " " << c.text;

  // Not exactly two points: the label being created has none yet.
  const int empty = host_->LabelCommand(PointCommand(), 0, 0, "");
  EXPECT_EQ(host_->LabelCommand(0, 200, 0, platform::Format("%d,%d", empty, a)), -3);
}

TEST_F(LabelCommandTest, SubCommands) {
  const int a = host_->LabelCommand(PointCommand(), 0, 1, "0,0,0");
  const int b = host_->LabelCommand(PointCommand(), 0, 1, "1,1,1");
  EXPECT_EQ(host_->LabelCommand(0, 1000, 0, ""), 2);
  EXPECT_EQ(host_->LabelCommand(0, 1001, 1, ""), b);
  EXPECT_EQ(host_->LabelCommand(0, 1001, 2, ""), -1);
  EXPECT_EQ(host_->LabelCommand(0, 11, b, ""), 0);
  EXPECT_EQ(host_->Labels().MarkedIndex(), 1);
  EXPECT_EQ(host_->LabelCommand(0, 11, 777, ""), 0);
  EXPECT_EQ(host_->Labels().MarkedIndex(), -1);

  EXPECT_EQ(host_->LabelCommand(0, 101, 5, ""), 0);
  EXPECT_EQ(host_->LabelCommand(0, 101, 6, ""), 0);
  EXPECT_EQ(host_->LabelCommand(0, 101, 5, ""), 0);  // already listed: nothing
  EXPECT_EQ(host_->LabelIdList(), (std::vector<std::int32_t>{5, 6}));
  EXPECT_EQ(host_->LabelCommand(0, 102, 5, ""), 0);
  EXPECT_EQ(host_->LabelIdList(), (std::vector<std::int32_t>{-1, 6}));
  EXPECT_EQ(host_->LabelCommand(0, 103, 0, ""), 0);
  EXPECT_TRUE(host_->LabelIdList().empty());

  EXPECT_EQ(host_->LabelCommand(14, 0, 0, "标注文字"), 0);
  EXPECT_EQ(host_->LabelText(), "标注文字");
  EXPECT_EQ(host_->LabelCommand(0, 55, 0, ""), 0);  // unknown: nothing

  EXPECT_EQ(host_->LabelCommand(0, 1, 0, ""), b) << "deletes the last label";
  EXPECT_EQ(host_->LabelCommand(0, 1000, 0, ""), 1);
  EXPECT_EQ(host_->LabelCommand(0, 3, a, ""), 0);
  EXPECT_EQ(host_->LabelCommand(0, 1000, 0, ""), 0);
  EXPECT_EQ(host_->LabelCommand(0, 1, 0, ""), -1) << "none left";
  host_->LabelCommand(PointCommand(), 0, 1, "0,0,0");
  EXPECT_EQ(host_->LabelCommand(0, 0, 0, ""), 0);
  EXPECT_EQ(host_->LabelCommand(0, 1000, 0, ""), 0);
}

TEST_F(LabelCommandTest, ExportedPointsGrowInBlocks) {
  EXPECT_EQ(host_->ExportedCapacity(), 4096);
  const std::vector<Point3> points(2000, Point3{1, 2, 3});
  host_->SetExportedPoints(points.data(), 2000, 4);
  EXPECT_EQ(host_->ExportedCapacity(), 6144);  // (6000 / 1024 + 1) x 1024
  EXPECT_EQ(host_->ExportedFloatCount(), 6000);
  EXPECT_EQ(host_->ExportedWindowId(), 4);
  EXPECT_EQ(host_->ExportedPoints()[5999], 3.0f);
  host_->SetExportedPoints(nullptr, 5, 1);  // nothing without points
  EXPECT_EQ(host_->ExportedWindowId(), 4);
  host_->ReserveExportedPoints(0);
  EXPECT_EQ(host_->ExportedFloatCount(), 0);
}

TEST_F(LabelCommandTest, ShapeLineRefusesOneLabelAsSourceAndTarget) {
  const int a = host_->LabelCommand(PointCommand(), 0, 1, "0,0,0");
  host_->SetBrushWindow(0);
  EXPECT_EQ(host_->AddLabelPointsAsShapeLine(a, a), 2);
  EXPECT_NE(host_->Labels().FindLabel(a), nullptr) << "the label is still there";
  EXPECT_EQ(host_->LabelCommand(1002, a, a, ""), 2);
  EXPECT_EQ(host_->AddLabelPointsAsShapeLine(999, a), 1);
  EXPECT_EQ(host_->AddLabelPointsAsShapeLine(a, 999), 2);
  host_->SetBrushWindow(7);
  const int b = host_->LabelCommand(PointCommand(), 0, 1, "1,0,0");
  EXPECT_EQ(host_->AddLabelPointsAsShapeLine(a, b), 4);
  EXPECT_EQ(host_->AddBrushMaskAsShapeLine(a), 4);
  host_->SetBrushWindow(0);
  EXPECT_EQ(host_->AddBrushMaskAsShapeLine(999), 3);
}

// ---- series corner texts on views, volumes ------------------------------------------------------

TEST_F(NotifyingCommandTest, SeriesTextsGoToTheFirstViewsAndAreReplacedOnReload) {
  host_->Windows().DeleteWindow(2);
  host_->Windows().DeleteAllWindows();
  for (int i = 0; i < 2; ++i)
    host_->Windows().AddWindow(std::make_unique<RecordingView>(&host_->Windows(), 1));
  host_->SetTextMeasure([](std::string_view t) { return int(t.size()) * 10; });
  host_->AddSeriesCornerTexts();
  EXPECT_EQ(View(0)->GetCornerTexts()->Count(), 0) << "no current volume: nothing";

  // A volume record of our own as volume 0.
  auto* record = new VolumeData();
  record->dicom = SampleSeries("MR");
  record->bounds[3] = record->bounds[4] = record->bounds[5] = 10.0f;
  host_->Volumes().volumes.Reserve(1);
  host_->Volumes().volumes[0] = record;
  host_->Volumes().volumes.count = 1;
  host_->SelectVolume(0);
  EXPECT_EQ(host_->CurrentVolumeIndex(), 0);
  EXPECT_EQ(host_->RotationCentre(), (Point3{5, 5, 5}));

  View(0)->AddCornerText();  // a text of the view's own stays
  host_->AddSeriesCornerTexts();
  ASSERT_EQ(View(0)->GetCornerTexts()->Count(), 9);
  ASSERT_EQ(View(1)->GetCornerTexts()->Count(), 8);
  const SubscriptNode* name = View(1)->GetCornerTexts()->At(2);
  EXPECT_EQ(name->text, "张三");
  EXPECT_EQ(name->face, "Consolas");
  EXPECT_EQ(name->height, 16);
  EXPECT_FLOAT_EQ(name->offset.x, -(6 * 10 + 4));  // "张三" is six bytes here
  EXPECT_FLOAT_EQ(name->offset.y, -4);
  EXPECT_FLOAT_EQ(name->color[0], 177.0f / 256.0f);  // the fields are read as n / 256
  EXPECT_EQ(View(1)->GetCornerTexts()->At(7)->text, "TR:500 TE:15");

  record->dicom.PatientName = "李四";
  host_->AddSeriesCornerTexts();
  EXPECT_EQ(View(0)->GetCornerTexts()->Count(), 9) << "replaced, not added";
  EXPECT_EQ(View(1)->GetCornerTexts()->Count(), 8);
  EXPECT_EQ(View(1)->GetCornerTexts()->At(2)->text, "李四");

  // Indices outside the list are refused: the current volume stays.
  for (const int bad : {-1, 1, 5}) {
    host_->SelectVolume(bad);
    EXPECT_EQ(host_->CurrentVolumeIndex(), 0) << bad;
  }
  float m[16];
  EXPECT_FALSE(host_->GetVolumeMatrix(1, m));
  EXPECT_TRUE(host_->GetVolumeMatrix(0, m));
}

}  // namespace
}  // namespace vx::tridex

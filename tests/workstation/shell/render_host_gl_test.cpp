// The render host on a real canvas under X with Mesa: a volume written by the workbench's own
// writer is loaded, the load's and the first frame's notifications come in order, the GDI overlay
// is laid over the views as a CPU composition says, the value maps remember who filled them,
// input queued behind a slow frame collapses without overtaking the release, frames never nest,
// a failed load keeps what was shown, and the host's copy of a framebuffer into the texture on
// unit 1 holds what the framebuffer holds.
#include <GL/glew.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/draw/drawdc.h"
#include "platform/gl/setup.h"
#include "platform/profile.h"
#include "tests/support/gl_app.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workstation/app/head_volume.h"
#include "tests/workstation/shell/render_host_fixture.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"
#include "workstation/gpu/view_core.h"
#include "workstation/messages.h"
#include "workstation/shell/canvas_notices.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"
#include "workstation/views/vr_block_grid.h"

namespace vx::tridex {
namespace {

using test::Notice;
using test::RecordingWindow;

constexpr int kCanvasWidth = 800;
constexpr int kCanvasHeight = 520;
constexpr int kSlices = 24;
constexpr int kSize = 64;

using vx::test::GlApp;

// A CT series of a bright ball in a dim box, written as the workbench writes volumes.
std::string WriteVolume(const std::string& root) {
  test::UseFoldersUnder(root);
  auto s = std::make_unique<vx::FileEntity>(7);
  s->size[0] = kSize;
  s->size[1] = kSize;
  s->bitsAllocated = 16;
  s->samplesPerPixel = 1;
  s->spacing[0] = 0.5f;
  s->spacing[1] = 0.5f;
  s->rescaleIntercept = -1024.0f;
  s->rescaleSlope = 1.0f;
  s->windowWidth = 1500.0f;
  s->windowLevel = 300.0f;
  s->attributes.PatientName = "体模";
  s->attributes.PatientID = "P-27";
  s->attributes.Modality = "CT";
  s->attributes.SeriesNumber = "5";
  s->attributes.InstitutionName = "vxsuite";
  s->attributes.SeriesDescription = "Phantom";
  s->attributes.SliceThickness = "1.0";
  s->attributes.PatientBirthday = "19800102";
  s->attributes.PatientSex = "F";
  s->attributes.StudyDate = "20261214";
  s->attributes.StudyTime = "101500";
  s->attributes.KV = "120";
  s->attributes.Ma = "250";
  s->firstFilePath = root + "in/0.dcm";
  s->PrepareTempFiles();
  return test::WriteSlices(
      *s, root, kSize, kSlices, [](int z) { return 1.0f * float(z); },
      [](int x, int y, int z) {
        const double d = std::hypot(x - 32.0, y - 32.0, (z - 12.0) * 2.0);
        return std::int16_t(d < 20 ? 2000 : 900);
      });
}

// A view that paints its rectangle of the canvas mid-grey and draws black and white text and
// blocks into the GDI overlay; no GL overlay, so the canvas holds the composition alone.
class GreyView : public WindowBase {
 public:
  using WindowBase::WindowBase;
  static inline int shift = 0;  // moves the drawing between frames
  void Render(MemoryInterface*, MemoryInterface* canvas) override {
    int x, y, w, h;
    GetPixelOrigin(x, y);
    GetPixelSize(w, h);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  }
  void DrawOverlayGl() override {}
  void DrawCornerTexts(platform::DrawDC&) override {}
  void DrawOverlayGdi(platform::DrawDC& dc) override {
    int x, y, w, h;
    GetPixelOrigin(x, y);
    GetPixelSize(w, h);
    const int top = CanvasHeight() - y - h + shift;
    x += shift;
    dc.SetBkMode(platform::BkMode::Transparent);
    dc.SelectFont(platform::Font("Consolas", 24, 700));
    dc.SetTextColor(platform::Rgb(0, 0, 0));
    dc.TextOut(x + 20, top + 20, "BLACK 黑色");
    dc.SetTextColor(platform::Rgb(255, 255, 255));
    dc.TextOut(x + 20, top + 60, "WHITE 白色");
    dc.FillRect({x + 20, top + 100, x + 60, top + 120}, platform::Rgb(0, 0, 0));
    dc.FillRect({x + 80, top + 100, x + 120, top + 120}, platform::Rgb(255, 255, 255));
  }
};

// Writes a known value into its rectangle of the work framebuffer's value attachment and reads
// the slice-view value map back, as a slice view does after drawing.
class ValueView : public WindowBase {
 public:
  using WindowBase::WindowBase;
  float value = 0.25f;
  ShowWork* host = nullptr;
  void Render(MemoryInterface* work, MemoryInterface*) override {
    int x, y, w, h;
    GetPixelOrigin(x, y);
    GetPixelSize(w, h);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, work->GetGlName());
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, both);
    const float zero[4] = {0, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 1, zero);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    const float v[4] = {value, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 1, v);
    glDisable(GL_SCISSOR_TEST);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    if (host) host->ReadPositionMapMpr(this, work, x, y, w, h);
  }
};

// Records presses, moves and releases; its first frame is slow: while it renders, the user goes
// on moving and lets go (events queued behind the frame).
class DragView : public WindowBase {
 public:
  using WindowBase::WindowBase;
  std::vector<std::string> events;
  QWidget* canvas = nullptr;
  bool queueInputWhileRendering = false;
  int renders = 0;
  void Render(MemoryInterface*, MemoryInterface*) override {
    ++renders;
    if (!queueInputWhileRendering || !canvas) return;
    queueInputWhileRendering = false;
    for (int i = 1; i <= 50; ++i)
      QCoreApplication::postEvent(
          canvas, new QMouseEvent(QEvent::MouseMove, QPointF(100 + i, 100), QPointF(100 + i, 100),
                                  Qt::NoButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        canvas, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(150, 100), QPointF(150, 100),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  }
  int OnLButtonDown(std::uint32_t, platform::Point p) override {
    events.push_back(platform::Format("down %d", p.x));
    return 1;
  }
  int OnMouseMove(std::uint32_t, platform::Point p) override {
    events.push_back(platform::Format("move %d", p.x));
    return 1;
  }
  int OnLButtonUp(std::uint32_t, platform::Point p) override {
    events.push_back(platform::Format("up %d", p.x));
    return 1;
  }
};

// Sends every notification of the table to the host window while it renders (the first time),
// and counts how deep renders nest.
class NoticeView : public WindowBase {
 public:
  using WindowBase::WindowBase;
  ShowWork* host = nullptr;
  bool sendAll = true;
  static inline int depth = 0;
  static inline int deepest = 0;
  static inline int renders = 0;
  void Render(MemoryInterface*, MemoryInterface*) override {
    ++renders;
    deepest = std::max(deepest, ++depth);
    if (sendAll && host) {
      sendAll = false;
      for (const CanvasNotice& n : CanvasNotices())
        if (n.target == NoticeTarget::kCanvas) host->Notify(n.number, 0, 0);
    }
    --depth;
  }
};

class RenderHostGlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    GlApp();
    dir_ = new vx::test::TempDir("vx_render_host_");
    description_ = new std::string(WriteVolume(dir_->Path()));
    owner_ = new RecordingWindow;
    top_ = new QWidget;
    top_->setWindowTitle("vxTridex render host");
    top_->resize(kCanvasWidth, kCanvasHeight);
    auto* layout = new QVBoxLayout(top_);
    layout->setContentsMargins(0, 0, 0, 0);
    canvas_ = new RenderCanvas(owner_, top_);
    layout->addWidget(canvas_);
    top_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top_));
    vx::test::Pump(50);
  }
  static void TearDownTestSuite() {
    delete top_;  // the canvas with its host and core
    delete owner_;
    delete description_;
    delete dir_;
  }

  ShowWork& Host() { return canvas_->Host(); }
  vxViewCore& Core() { return canvas_->Core(); }

  // Starts and loads once for the tests that need a loaded canvas.
  void LoadOnce() {
    if (!Host().IsInitialised()) {
      ASSERT_TRUE(canvas_->Start());
    }
    if (!Host().IsLoaded()) {
      ASSERT_EQ(Host().LoadDataset(*description_), 1);
    }
  }

  // Views of one class replace the layout's at the next frame.
  template <class View>
  std::vector<View*> UseViews() {
    Host().Windows().DeleteAllWindows();
    Host().Windows().SetFactory([](WindowManager& manager, int) {
      return std::unique_ptr<WindowInterface>(new View(&manager));
    });
    Host().BuildWindowsFromLayout();
    std::vector<View*> views;
    for (int i = 0; i < Host().WindowCount(); ++i)
      views.push_back(static_cast<View*>(Host().GetWindow(i)));
    return views;
  }

  // The canvas framebuffer (the composed frame), bottom row first, RGBA.
  std::vector<std::uint8_t> ReadCanvas() {
    Core().MakeCurrent();
    const int w = Host().CanvasWidth(), h = Host().CanvasHeight();
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER,
                      Core().GetMemoryObject(kCanvasFramebuffer, 0)->GetGlName());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Core().WindowFramebuffer());
    return out;
  }

  static inline vx::test::TempDir* dir_ = nullptr;
  static inline std::string* description_ = nullptr;
  static inline RecordingWindow* owner_ = nullptr;
  static inline QWidget* top_ = nullptr;
  static inline RenderCanvas* canvas_ = nullptr;
};

TEST_F(RenderHostGlTest, A_LoadAndFirstFrameNotifyInOrder) {
  ASSERT_FALSE(description_->empty());
  ASSERT_TRUE(canvas_->Start());
  EXPECT_EQ(Host().WindowLevelBlock()[0], 400);
  EXPECT_EQ(Host().WindowLevelBlock()[1], 40);
  EXPECT_EQ(Host().CanvasWidth(), canvas_->Width());

  owner_->notices.clear();
  ASSERT_EQ(Host().LoadDataset(*description_), 1);
  std::vector<std::uint32_t> load;
  for (const Notice& n : owner_->notices)
    if (n.msg != WM_INDEX_LOAD_PROGRESS && n.msg != WM_INDEX_LOAD_ENDED &&
        n.msg != WM_CUT_UNDO_COUNT)
      load.push_back(n.msg);
  // The load starts a fresh cut history: no cut can be undone.
  EXPECT_EQ(owner_->Of(WM_CUT_UNDO_COUNT), (std::vector<Notice>{{WM_CUT_UNDO_COUNT, 0, 0}}));
  ASSERT_GE(load.size(), 4u);
  EXPECT_EQ(load.front(), WM_VOLUME_LOAD_STARTED);
  EXPECT_EQ(load[load.size() - 2], WM_VOLUME_LOAD_ENDED);
  EXPECT_EQ(load.back(), WM_WINDOW_LEVEL_CHANGED);
  for (std::size_t i = 1; i + 2 < load.size(); ++i) EXPECT_EQ(load[i], WM_VOLUME_LOAD_PROGRESS);
  const auto progress = owner_->Of(WM_VOLUME_LOAD_PROGRESS);
  EXPECT_EQ(progress.back(), (Notice{WM_VOLUME_LOAD_PROGRESS, kSlices, kSlices}));
  // The volume's window is announced and held, not the one before the load.
  EXPECT_EQ(owner_->Of(WM_WINDOW_LEVEL_CHANGED).back(),
            (Notice{WM_WINDOW_LEVEL_CHANGED, 1500, 300}));
  EXPECT_EQ(Host().WindowLevelBlock()[0], 1500);
  EXPECT_TRUE(Host().IsLoaded());
  EXPECT_EQ(Host().WindowCount(), 0) << "views are built at the first frame";

  owner_->notices.clear();
  Host().RenderFrame();
  const int layouts = canvas_->Params().layoutCount;
  ASSERT_EQ(layouts, 4);
  std::vector<Notice> expected;
  for (int i = 0; i < layouts; ++i) expected.push_back({WM_VIEW_CREATED, i, layouts});
  expected.push_back({WM_VIEWS_BUILT, -1, layouts});
  std::vector<Notice> got;
  for (const Notice& n : owner_->notices)
    if (n.msg == WM_VIEW_CREATED || n.msg == WM_VIEWS_BUILT) got.push_back(n);
  EXPECT_EQ(got, expected);
  ASSERT_FALSE(owner_->notices.empty());
  EXPECT_EQ(owner_->notices.back().msg, WM_FRAME_RATE);
  EXPECT_GT(owner_->notices.back().w, 0);
  EXPECT_TRUE(Host().WasRendered());
  EXPECT_TRUE(Host().FirstFrameRateTaken());
  EXPECT_NEAR(Host().FirstFrameRate() * 100.0f, float(owner_->notices.back().w), 1.0f);
}

// What the volume rendering pass last gave its program for the uniform `name`: the ray step
// ("tinyStep", a float), or whether it lights with the smoothed copy's normals ("useSmoothMap").
template <class T>
T VrProgramUniform(vxViewCoreInterface& core, const char* name) {
  core.MakeCurrent();
  const GLuint program = core.GetProgram(1);
  const GLint at = glGetUniformLocation(program, name);
  if constexpr (std::is_same_v<T, float>) {
    float value = -1.0f;
    if (at >= 0) glGetUniformfv(program, at, &value);
    return value;
  } else {
    GLint value = -1;
    if (at >= 0) glGetUniformiv(program, at, &value);
    return T(value);
  }
}

// A newly loaded volume shows first at the interactive step, a quarter of the full step's
// samples along each ray; the full frame follows from the event loop without being asked for,
// and the frame-rate reference of the adaptive step is that full frame's.
TEST_F(RenderHostGlTest, A2_TheFirstFrameOfALoadIsCoarseAndAFullOneFollows) {
  LoadOnce();
  ASSERT_EQ(Host().LoadDataset(*description_), 1);
  const int before = Host().FramesRendered();
  Host().RenderFrame();
  ASSERT_EQ(Host().FramesRendered(), before + 1);
  bool hasVr = false;
  for (int i = 0; i < Host().WindowCount(); ++i)
    hasVr = hasVr || Host().GetWindow(i)->GetType() == 2;
  ASSERT_TRUE(hasVr) << "the default layout shows a volume rendering";
  EXPECT_TRUE(Host().LastFrameCoarse());
  constexpr float kFullStep = 0.00138f;
  EXPECT_FLOAT_EQ(VrProgramUniform<float>(Core(), "tinyStep"), 4.0f * kFullStep);
  // The smoothed copy is not waited for before the first frame shows: that frame starts it on a
  // thread of its own, so the event loop answers input while it is made.
  EXPECT_EQ(VrProgramUniform<int>(Core(), "useSmoothMap"), 0);
  ASSERT_NE(Host().CurrentVolume(), nullptr);
  const VrBlockGrid& grid = VrBlockGridFor(Core(), Host().CurrentVolume()->dataTextures[0]);
  EXPECT_TRUE(grid.Pending() || grid.SmoothTexture() != 0u)
      << "the quick frame left the smoothed copy to the full frame";

  const QDeadlineTimer deadline(10000);
  while (Host().FramesRendered() < before + 2 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(Host().FramesRendered(), before + 2) << "no full frame followed";
  EXPECT_FALSE(Host().LastFrameCoarse());
  EXPECT_FLOAT_EQ(VrProgramUniform<float>(Core(), "tinyStep"), kFullStep);
  EXPECT_EQ(VrProgramUniform<int>(Core(), "useSmoothMap"), 1);
  const float reference = Host().FirstFrameRate();
  EXPECT_TRUE(Host().FirstFrameRateTaken());

  // Later frames are full ones and keep the full frame's reference.
  Host().RenderFrame();
  EXPECT_FALSE(Host().LastFrameCoarse());
  EXPECT_EQ(Host().FirstFrameRate(), reference);
}

// Presses a key right before every timer event of the program: to the render host the user never
// leaves the input alone, however slowly the event loop turns.
class KeyBeforeEveryTimer : public QObject {
 public:
  KeyBeforeEveryTimer() { QCoreApplication::instance()->installEventFilter(this); }
  ~KeyBeforeEveryTimer() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer && watched != &receiver_) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
      QCoreApplication::sendEvent(&receiver_, &key);
    }
    return false;
  }

 private:
  QObject receiver_;
};

// The full frame that follows the quick one holds the event loop while it renders: it waits
// until the input has been left alone for a moment, so a user acting on the first picture is
// answered at once.
TEST_F(RenderHostGlTest, A2b_TheFullFrameWaitsWhileTheUserActs) {
  LoadOnce();
  ASSERT_EQ(Host().LoadDataset(*description_), 1);
  const int before = Host().FramesRendered();
  Host().RenderFrame();
  ASSERT_TRUE(Host().LastFrameCoarse());
  {
    // Keys come until the grids are made and well past the quiet the full frame waits for: the
    // quick frame stays the last one all along.
    KeyBeforeEveryTimer keys;
    const auto typingEnds = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const QDeadlineTimer deadline(60000);
    while ((VrBlockGridsWorking() || std::chrono::steady_clock::now() < typingEnds) &&
           Host().FramesRendered() == before + 1 && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(deadline.hasExpired()) << "the grids were never made";
    ASSERT_EQ(Host().FramesRendered(), before + 1)
        << "the full frame came while keys were still being pressed";
  }
  // The keys stop: the full frame follows.
  const QDeadlineTimer deadline(15000);
  while (Host().FramesRendered() < before + 2 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(Host().FramesRendered(), before + 2) << "no full frame followed";
  EXPECT_FALSE(Host().LastFrameCoarse());
}

// Once the input rests, the volume rendering's scan goes on as fast as its worker makes the slabs,
// not one slab a turn of the poll that waits for the full frame: every turn that gives it time
// takes slab after slab until that time is up (none returns early while the scan runs), and the
// event loop stays free: an event of the test's own, posted again each time it comes, comes
// between every two turns. The full frame follows the scan.
TEST_F(RenderHostGlTest, A2d_WhileTheInputRestsTheScanTakesSlabAfterSlabInATurn) {
  LoadOnce();
  constexpr int kDeepSlices = 1280;
  const std::string root = dir_->Path() + "deep/";
  auto series = test::NewCtSeries(root, {8, kSize, 0.5f, 1500.0f, 300.0f, "体模", "P-28", "6"});
  series->PrepareTempFiles();
  const std::string deep = test::WriteSlices(
      *series, root, kSize, kDeepSlices, [](int z) { return 0.5f * float(z); },
      [](int x, int y, int z) { return std::int16_t(900 + (x * 7 + y * 3 + z) % 1100); });
  test::UseFoldersUnder(dir_->Path());
  ASSERT_FALSE(deep.empty());
  ASSERT_EQ(Host().LoadDataset(deep), 1);
  const int before = Host().FramesRendered();
  Host().RenderFrame();
  ASSERT_TRUE(Host().LastFrameCoarse());
  ASSERT_TRUE(VrBlockGridsWorking());
  ASSERT_NE(Host().CurrentVolume(), nullptr);
  Core().MakeCurrent();
  const VrBlockGrid& grid = VrBlockGridFor(Core(), Host().CurrentVolume()->dataTextures[0]);
  ASSERT_TRUE(grid.Working());
  std::vector<int> seen;  // the idle turns so far, each time the test's event came
  QObject events;         // what is still queued goes with it
  std::function<void()> post = [&] {
    QMetaObject::invokeMethod(
        &events,
        [&] {
          seen.push_back(Host().IdleTurns());
          if (VrBlockGridsWorking()) post();
        },
        Qt::QueuedConnection);
  };
  post();
  const QDeadlineTimer deadline(120000);
  while (VrBlockGridsWorking() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_FALSE(VrBlockGridsWorking()) << "the scan never ended";
  EXPECT_GT(grid.TimedTurns(), 0u) << "no turn gave the scan time";
  EXPECT_EQ(grid.TimedTurnsLeftEarly(), 0u)
      << "of " << grid.TimedTurns() << " turns with time, " << grid.TimedTurnsLeftEarly()
      << " returned before it was up";
  ASSERT_GE(seen.size(), 2u);
  for (std::size_t i = 1; i < seen.size(); ++i)
    EXPECT_LE(seen[i] - seen[i - 1], 1) << "turns " << seen[i - 1] << " to " << seen[i]
                                        << " ran without the event loop between them";
  while (Host().FramesRendered() < before + 2 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(Host().LastFrameCoarse()) << "no full frame followed the scan";
  ASSERT_EQ(Host().LoadDataset(*description_), 1);
  Host().RenderFrame();
}

// A label edit is shown at the interactive step at once, however long after the load: the edit's
// frames do not wait for a full frame of every view (or for the grids' scans); the full frame
// follows from the event loop once the input is left alone, as after a load.
// Also with the full step asked always (the 3D marking dialog asks so once it has loaded): an
// edit draws several frames on its way, each of them a full one would hold the event loop for.
TEST_F(RenderHostGlTest, A2c_ALabelEditIsShownQuicklyAndAFullFrameFollows) {
  LoadOnce();
  for (const int quality : {0, 2}) {
    SCOPED_TRACE("quality mode " + std::to_string(quality));
    Host().SetQualityMode(quality);
    ASSERT_EQ(Host().LoadDataset(*description_), 1);
    Host().RenderFrame();
    const QDeadlineTimer settled(20000);
    while ((Host().LastFrameCoarse() || Host().IsFullFrameDeferred()) && !settled.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(Host().LastFrameCoarse()) << "no full frame after the load";
    const int before = Host().FramesRendered();
    // A relabel of nothing (value 0 into 0) is an edit pass over every slice like any other.
    IndexFromValue = 0;
    IndexToValue = 0;
    Host().RunIndexPass(Host().CurrentVolumeIndex(), 25, nullptr, nullptr);
    Host().Windows().InvalidateAll();
    Host().RenderFrame();
    ASSERT_EQ(Host().FramesRendered(), before + 1);
    EXPECT_TRUE(Host().LastFrameCoarse()) << "the edit's frame waited for every view's full frame";
    constexpr float kFullStep = 0.00138f;
    EXPECT_FLOAT_EQ(VrProgramUniform<float>(Core(), "tinyStep"), 4.0f * kFullStep);
    // The edit's next frame, drawn before the input rests, is a quick one too.
    Host().Windows().InvalidateAll();
    Host().RenderFrame();
    EXPECT_TRUE(Host().LastFrameCoarse());
    const QDeadlineTimer deadline(20000);
    while (Host().FramesRendered() < before + 3 && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(Host().FramesRendered(), before + 3) << "no full frame followed the edit";
    EXPECT_FALSE(Host().LastFrameCoarse());
    EXPECT_FLOAT_EQ(VrProgramUniform<float>(Core(), "tinyStep"), kFullStep);
  }
  Host().SetQualityMode(0);
}

// With the full step asked always (the 3D marking dialog asks so from its start), a load's first
// frame is the quick one too, as in every mode: the picture comes as soon as in the others, and
// the full frame at the full step follows once the input rests; no frame comes unasked after it.
TEST_F(RenderHostGlTest, A3_WithTheFullStepAlwaysTheFirstFrameIsQuickAndAFullOneFollows) {
  LoadOnce();
  Host().SetQualityMode(2);
  ASSERT_EQ(Host().LoadDataset(*description_), 1);
  const int before = Host().FramesRendered();
  Host().RenderFrame();
  ASSERT_EQ(Host().FramesRendered(), before + 1);
  EXPECT_TRUE(Host().LastFrameCoarse()) << "the first frame of the load was a full one";
  constexpr float kFullStep = 0.00138f;
  EXPECT_FLOAT_EQ(VrProgramUniform<float>(Core(), "tinyStep"), 4.0f * kFullStep);
  EXPECT_EQ(VrProgramUniform<int>(Core(), "useSmoothMap"), 0);
  const QDeadlineTimer deadline(20000);
  while (Host().FramesRendered() < before + 2 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(Host().FramesRendered(), before + 2) << "no full frame followed";
  EXPECT_FALSE(Host().LastFrameCoarse());
  EXPECT_FLOAT_EQ(VrProgramUniform<float>(Core(), "tinyStep"), kFullStep);
  EXPECT_EQ(VrProgramUniform<int>(Core(), "useSmoothMap"), 1);
  // The event loop runs a while: no frame comes unasked.
  const QDeadlineTimer awhile(1500);
  while (!awhile.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(Host().FramesRendered(), before + 2) << "a third frame followed the full one";
  Host().SetQualityMode(0);
}

TEST_F(RenderHostGlTest, B_OverlayIsLaidOverTheViewsAsTheCpuComposes) {
  LoadOnce();
  UseViews<GreyView>();
  // The second frame moves every drawing by 70 pixels: ink of the first must be gone.
  for (const int shift : {0, 70}) {
    GreyView::shift = shift;
    Host().RenderFrame();
    const std::vector<std::uint8_t> frame = ReadCanvas();
    const QImage& overlay = Host().OverlayImage();
    const int w = Host().CanvasWidth(), h = Host().CanvasHeight();
    ASSERT_EQ(overlay.width(), w);
    ASSERT_EQ(overlay.height(), h);
    // The ink lies over a black ring one pixel wide: the ring's coverage is the highest
    // coverage of the eight neighbours (the image's edge repeats), the ink's over it.
    auto alphaAt = [&](int x, int y) {
      x = std::clamp(x, 0, w - 1);
      y = std::clamp(y, 0, h - 1);
      return double(qAlpha(overlay.pixel(x, y))) / 255.0;
    };
    int worst = 0, blackInk = 0, whiteInk = 0, untouched = 0, badBlack = 0, ringed = 0;
    for (int y = 0; y < h; ++y) {
      const int top = h - 1 - y;
      const auto* row = reinterpret_cast<const std::uint32_t*>(overlay.constScanLine(top));
      for (int x = 0; x < w; ++x) {
        const std::uint32_t p = row[x];
        const double a = double(p >> 24) / 255.0;
        double ring = 0.0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy) ring = std::max(ring, alphaAt(x + dx, top + dy));
        const double coverage = std::max(a, ring);
        ringed += a == 0.0 && ring > 0.0;
        const std::uint8_t* got = &frame[(std::size_t(y) * w + x) * 4];
        for (int c = 0; c < 3; ++c) {
          const double ink = double((p >> (16 - 8 * c)) & 0xFF);
          const double expect = a * ink + (1.0 - coverage) * 128.0;
          worst = std::max(worst, int(std::lround(std::fabs(expect - got[c]))));
        }
        if ((p >> 24) == 255 && (p & 0xFFFFFF) == 0) {
          ++blackInk;
          badBlack += got[0] > 1;
        }
        if ((p >> 24) == 255 && (p & 0xFFFFFF) == 0xFFFFFF) ++whiteInk;
        if ((p >> 24) == 0) ++untouched;
      }
    }
    EXPECT_LE(worst, 2) << "shift " << shift;
    EXPECT_GT(ringed, 1000) << "the ink is ringed";
    EXPECT_GT(blackInk, 4 * 800) << "black text and blocks stay black";
    EXPECT_EQ(badBlack, 0);
    EXPECT_GT(whiteInk, 4 * 800);
    EXPECT_GT(untouched, w * h / 2);
    // The first block of view 0 sits where the drawing puts it, and nowhere else.
    const int blockTop = 100 + shift, blockLeft = 20 + shift;
    EXPECT_EQ(overlay.pixel(blockLeft + 5, blockTop + 5), 0xFF000000u);
    if (shift) {
      // Where the block was in the first frame the view shows again.
      EXPECT_EQ(qAlpha(overlay.pixel(25, 105)), 0);
      EXPECT_NEAR(frame[(std::size_t(h - 1 - 105) * w + 25) * 4], 128, 1);
    }
    if (shift == 0) {
      QImage shot(frame.data(), w, h, QImage::Format_RGBA8888);
      shot.mirrored().save(
          QString::fromStdString(vx::test::ScreenshotDir() + "render_host_overlay.png"));
    }
  }
  GreyView::shift = 0;
}

TEST_F(RenderHostGlTest, C_ValueMapsRememberTheirViewAndSize) {
  LoadOnce();
  auto views = UseViews<ValueView>();
  ASSERT_GE(views.size(), 2u);
  for (std::size_t i = 0; i < views.size(); ++i) {
    views[i]->host = &Host();
    views[i]->SetShown(i == 1 ? 1 : 0);
  }
  views[1]->value = 0.375f;
  Host().RenderFrame();
  const ValueMap& map = Host().GetValueMap(ValueMapKind::kSlice);
  EXPECT_EQ(map.filledByWindow, views[1]->GetId());
  ASSERT_EQ(map.width, Host().CanvasWidth());
  ASSERT_EQ(map.height, Host().CanvasHeight());
  int x0, y0, vw, vh;
  views[1]->GetPixelOrigin(x0, y0);
  views[1]->GetPixelSize(vw, vh);
  EXPECT_FLOAT_EQ(map.values[std::size_t(y0 + vh / 2) * map.width + x0 + vw / 2], 0.375f);
  EXPECT_FLOAT_EQ(map.values[0], 0.0f);
  EXPECT_NE(Host().ValueMapFor(ValueMapKind::kSlice, views[1]->GetId()), nullptr);
  EXPECT_EQ(Host().ValueMapFor(ValueMapKind::kSlice, views[0]->GetId()), nullptr);
  EXPECT_EQ(Host().ValueMapFor(ValueMapKind::kVr, views[1]->GetId()), nullptr);
  EXPECT_EQ(Host().GetSliceValueMap().filledByWindow, views[1]->GetId());
  // A rectangle reaching past the canvas is cut to it.
  Core().MakeCurrent();
  Host().ReadPositionMapCpr(views[1], nullptr, -50, -50, 100000, 100000);
  EXPECT_EQ(Host().GetValueMap(ValueMapKind::kCpr).values.size(),
            std::size_t(Host().CanvasWidth()) * Host().CanvasHeight());
  EXPECT_FLOAT_EQ(
      Host().GetValueMap(ValueMapKind::kCpr).values[std::size_t(y0 + 1) * map.width + x0 + 1],
      0.375f);

  // After a resize the map is of another size: nobody may read it as this canvas's.
  for (auto* v : views) v->host = nullptr;
  Host().Resize(Host().CanvasWidth() - 10, Host().CanvasHeight());
  EXPECT_EQ(Host().ValueMapFor(ValueMapKind::kSlice, views[1]->GetId()), nullptr);
  EXPECT_EQ(Host().GetSliceValueMap().values, nullptr);
  // A 0 x 0 canvas is 1 x 1.
  Host().Resize(0, 0);
  EXPECT_EQ(Host().CanvasWidth(), 1);
  EXPECT_FLOAT_EQ(Host().Projection().left, -1.0f);
  Host().Resize(canvas_->Width(), canvas_->Height());
}

TEST_F(RenderHostGlTest, D_MovesBehindASlowFrameCollapseAndNeverOvertakeTheRelease) {
  LoadOnce();
  auto views = UseViews<DragView>();
  for (auto* v : views) v->canvas = canvas_;
  Host().RenderFrame();
  vx::test::Pump(20);
  // The press lands on the view under (100, 100).
  QTest::mousePress(canvas_, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
  DragView* pressed = nullptr;
  for (auto* v : views)
    if (std::find(v->events.begin(), v->events.end(), "down 100") != v->events.end()) pressed = v;
  ASSERT_NE(pressed, nullptr);
  vx::test::Pump(20);
  const int framesBefore = Host().FramesRendered();
  pressed->queueInputWhileRendering = true;
  Host().RenderFrame();  // the slow frame: 50 moves and the release queue up behind it
  vx::test::Pump(50);
  // The pointer reaches the press point before the press (no move was seen there).
  EXPECT_EQ(pressed->events,
            (std::vector<std::string>{"move 100", "down 100", "move 150", "up 150"}));
  // One frame for the drag step and the release together, not one per move.
  EXPECT_LE(Host().FramesRendered() - framesBefore, 3);
}

TEST_F(RenderHostGlTest, E_FramesNeverNestWhateverTheHandlersAsk) {
  LoadOnce();
  auto views = UseViews<NoticeView>();
  for (auto* v : views) v->host = &Host();
  for (std::size_t i = 1; i < views.size(); ++i) views[i]->sendAll = false;
  NoticeView::depth = NoticeView::deepest = NoticeView::renders = 0;
  int asked = 0;
  owner_->onNotice = [&](const Notice&) {
    ++asked;
    Host().RenderFrame();
  };
  canvas_->SetLabelTextEditorHook([&](int) {
    ++asked;
    Host().RenderFrame();
  });
  canvas_->SetDragStepHook([&] {
    ++asked;
    Host().RenderFrame();
  });
  const int framesBefore = Host().FramesRendered();
  Host().RenderFrame();
  // The handlers ask no more: one that asks a frame at every frame-rate notice would keep the
  // canvas drawing for ever.
  owner_->onNotice = nullptr;
  canvas_->SetLabelTextEditorHook(nullptr);
  canvas_->SetDragStepHook(nullptr);
  EXPECT_EQ(Host().FramesRendered() - framesBefore, 1);
  EXPECT_EQ(NoticeView::deepest, 1);
  EXPECT_GT(asked, 40);
  vx::test::Pump(50);
  // The frames asked for during the frame ran after it, as one.
  EXPECT_EQ(NoticeView::deepest, 1);
  EXPECT_EQ(Host().FramesRendered() - framesBefore, 2);
  EXPECT_EQ(NoticeView::renders, 2 * int(views.size()));
}

TEST_F(RenderHostGlTest, F_FailedLoadKeepsTheShownVolume) {
  LoadOnce();
  Host().RenderFrame();
  const VolumeData* before = Host().CurrentVolume();
  const int views = Host().WindowCount();
  ASSERT_NE(before, nullptr);

  // A copy of the description beside it whose data file is too short for its sizes.
  const std::string folder = before->dataPath.substr(0, before->dataPath.rfind('/') + 1);
  const std::string shortData = folder + "short.vol";
  const std::string shortDescription = folder + "short.ini";
  {
    std::string text;
    FILE* in = fopen(description_->c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    fclose(in);
    const std::string name = before->dataPath.substr(folder.size());
    for (std::size_t at; (at = text.find(name)) != std::string::npos;)
      text.replace(at, name.size(), "short.vol");
    FILE* out = fopen(shortData.c_str(), "wb");
    fwrite("abcd", 1, 4, out);
    fclose(out);
    FILE* ini = fopen(shortDescription.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), ini);
    fclose(ini);
  }
  std::vector<std::string> boxes;
  Host().SetMessageSink([&](const std::string& t) { boxes.push_back(t); });
  for (const std::string& path : {dir_->Path() + "missing.ini", shortDescription}) {
    owner_->notices.clear();
    EXPECT_EQ(Host().LoadDataset(path), 0) << path;
    EXPECT_EQ(owner_->Of(WM_RENDER_ERROR).size(), 1u) << path;
    EXPECT_FALSE(Host().ErrorText().empty());
    EXPECT_TRUE(Host().IsLoaded());
    EXPECT_EQ(Host().CurrentVolume(), before);
    EXPECT_EQ(Host().Volumes().volumes.count, 1);
    EXPECT_EQ(Host().WindowCount(), views);
  }
  EXPECT_EQ(boxes.size(), 1u) << "the short file says so";
  Host().SetMessageSink(nullptr);
  Host().RenderFrame();
  EXPECT_TRUE(Host().WasRendered());
}

// A load that fails names what failed: the key of a refused description, the description's
// missing DataFile, and the sign file (not the data file) when the sign file is the short one.
TEST_F(RenderHostGlTest, F1_AFailedLoadNamesTheFileOrKeyThatFailed) {
  LoadOnce();
  const VolumeData* before = Host().CurrentVolume();
  ASSERT_NE(before, nullptr);
  const std::string folder = before->dataPath.substr(0, before->dataPath.rfind('/') + 1);
  const auto copy = [&](const std::string& name,
                        const std::vector<std::pair<const char*, const char*>>& keys) {
    const std::string path = folder + name;
    std::filesystem::copy_file(*description_, path,
                               std::filesystem::copy_options::overwrite_existing);
    for (const auto& [key, value] : keys)
      EXPECT_TRUE(platform::Profile(path).WriteString("DataInfo", key, value));
    return path;
  };
  {
    FILE* sign = fopen((folder + "short.sign").c_str(), "wb");
    ASSERT_NE(sign, nullptr);
    fwrite("ab", 1, 2, sign);
    fclose(sign);
  }
  const std::string colour = copy("colour.ini", {{"SamplePerPixel", "3"}});
  const std::string noData = copy("nodata.ini", {{"DataFile", ""}});
  const std::string shortSign = copy("shortsign.ini", {{"SignFile", "short.sign"}});
  const std::pair<std::string, std::string> cases[] = {
      {colour, "无法读取数据描述文件 " + colour + "（SamplePerPixel）"},
      {noData, "数据加载失败 " + noData + "（DataFile）"},
      {shortSign, "数据加载失败 " + folder + "short.sign"},
  };
  std::vector<std::string> boxes;
  Host().SetMessageSink([&](const std::string& t) { boxes.push_back(t); });
  for (const auto& [path, text] : cases) {
    EXPECT_EQ(Host().LoadDataset(path), 0) << path;
    EXPECT_EQ(Host().ErrorText(), text);
    EXPECT_EQ(Host().CurrentVolume(), before);
  }
  // The short sign file said so itself, naming itself.
  EXPECT_EQ(boxes, std::vector<std::string>{"文件尺寸与描述的尺寸不符合 " + folder + "short.sign"});
  Host().SetMessageSink(nullptr);
}

// The slice views blend the model targets in: once the last model goes, the image it left
// there must go too, even though the model pass is skipped from then on.
TEST_F(RenderHostGlTest, F2_ARemovedModelLeavesNoImageInTheModelTargets) {
  LoadOnce();
  auto readMesh = [&] {
    Core().MakeCurrent();
    const int w = Host().CanvasWidth(), h = Host().CanvasHeight();
    std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER,
                      Core().GetMemoryObject(kMeshFramebuffer, 0)->GetGlName());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Core().WindowFramebuffer());
    return out;
  };
  Host().SetModelPass(true);
  Host().RenderFrame();
  // A model's image, as a shown model would leave it.
  Core().MakeCurrent();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, Core().GetMemoryObject(kMeshFramebuffer, 0)->GetGlName());
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, Core().WindowFramebuffer());
  const std::vector<std::uint8_t> shown = readMesh();
  ASSERT_EQ(shown[0], 255);
  Host().SetModelPass(false);
  Host().RenderFrame();
  const std::vector<std::uint8_t> after = readMesh();
  int red = 0;
  for (std::size_t i = 0; i < after.size(); i += 4) red += after[i] == 255 && after[i + 1] == 0;
  EXPECT_EQ(red, 0);
}

// The host's service copies a framebuffer's colour image into the texture on unit 1, byte for
// byte what a read of the framebuffer gives.
TEST_F(RenderHostGlTest, F3_CopyFramebufferToTextureFillsTheTextureOnUnitOne) {
  LoadOnce();
  Host().RenderFrame();
  const std::vector<std::uint8_t> expected = ReadCanvas();
  const int w = Host().CanvasWidth(), h = Host().CanvasHeight();
  MemoryInterface* canvas = Core().GetMemoryObject(kCanvasFramebuffer, 0);
  ASSERT_NE(canvas, nullptr);
  Core().MakeCurrent();
  ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](std::uint8_t b) { return b > 0; }));

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, texture);
  glActiveTexture(GL_TEXTURE0);
  ViewHost& service = Host();
  service.CopyFramebufferToTexture(canvas);
  std::vector<std::uint8_t> copied(expected.size(), 0);
  glActiveTexture(GL_TEXTURE1);
  GLint tw = 0, th = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, copied.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glDeleteTextures(1, &texture);
  EXPECT_EQ(tw, w);
  EXPECT_EQ(th, h);
  EXPECT_TRUE(copied == expected);
}

TEST_F(RenderHostGlTest, G_DefaultLayoutScreenshot) {
  LoadOnce();
  Host().Windows().DeleteAllWindows();
  Host().Windows().SetFactory(nullptr);
  Host().BuildWindowsFromLayout();
  ASSERT_EQ(Host().WindowCount(), 4);
  Host().Windows().SetActiveWindow(Host().GetWindow(1));
  Host().AddSeriesCornerTexts();
  Host().RenderFrame();
  vx::test::Pump(50);
  EXPECT_TRUE(vx::test::GrabToPng(top_, vx::test::ScreenshotDir() + "render_host_default.png"));
}

}  // namespace
}  // namespace vx::tridex

// The render host's lifecycle, volume loading, frame rendering and mouse routing.
#include <GL/glew.h>

#include "workstation/shell/show_work.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "platform/draw/drawdc.h"
#include "platform/gl/canvas.h"
#include "platform/gui/msgbox.h"
#include "platform/messages.h"
#include "shared/matrix4.h"
#include "workstation/gpu/dose_upload.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/label_shape_gl.h"
#include "workstation/messages.h"
#include "workstation/render/draw_utils.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/shape_line_access.h"
#include "workstation/views/cpr_batch_view.h"
#include "workstation/views/cpr_projected_view.h"
#include "workstation/views/cpr_vertical_view.h"
#include "workstation/views/endoscopy_view.h"
#include "workstation/views/fusion_view.h"
#include "workstation/views/opacity_panel_view.h"
#include "workstation/views/view_frame.h"
#include "workstation/views/vr_block_grid.h"

namespace vx::tridex {

namespace {

// When the user last pressed a button or key, turned the wheel or dragged, in any window of
// the program.
class InputClock : public QObject {
 public:
  std::chrono::steady_clock::time_point last{};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel: last = std::chrono::steady_clock::now(); break;
      case QEvent::MouseMove:
        if (static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton)
          last = std::chrono::steady_clock::now();
        break;
      default: break;
    }
    return QObject::eventFilter(watched, event);
  }
};

InputClock* TheInputClock() {
  static InputClock* clock = [] {
    auto* made = new InputClock;  // lives as long as the program
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(made);
    return made;
  }();
  return clock;
}

}  // namespace

std::chrono::steady_clock::time_point ShowWork::LastInputTime() { return TheInputClock()->last; }

namespace {

// The texts of the host, used exactly.
constexpr char kNotInitialisedText[] = "可能未调用Command(1000,0,0,0,'')";

// Stands in for the host while a description is read into a record that is not shown yet: the
// window it carries is kept for the take-over, the rest goes to the host.
class StagingVolumeHost : public VolumeHost {
 public:
  explicit StagingVolumeHost(ShowWork& host) : host_(host) {}
  void SetWindow(std::int32_t width, std::int32_t level) override {
    width_ = width;
    level_ = level;
    hasWindow_ = true;
  }
  std::int32_t ActiveRenderObject() override { return -1; }
  void ApplyWindowToViews(std::int32_t) override {}
  // The window change is announced once the record is shown (ApplyDisplayParams).
  void Notify(std::uint32_t message, std::intptr_t w, std::intptr_t l) override {
    if (message != WM_WINDOW_LEVEL_CHANGED) host_.Notify(message, w, l);
  }
  void RemoveMemoryObject(std::int32_t id) override { host_.RemoveMemoryObject(id); }

  bool hasWindow_ = false;
  std::int32_t width_ = 0;
  std::int32_t level_ = 0;

 private:
  ShowWork& host_;
};

// Deletes a record that was never taken over, handing its textures back.
void DiscardRecord(VolumeData* record) {
  if (!record) return;
  record->Release();
  delete record;
}

std::uint32_t WindowFramebufferOf(const vxViewCoreInterface* core) {
  const auto* concrete = dynamic_cast<const vxViewCore*>(core);
  return concrete ? concrete->WindowFramebuffer() : 0;
}

// Counts a nesting level for the lifetime of the scope.
class DepthScope {
 public:
  explicit DepthScope(int& depth) : depth_(depth) { ++depth_; }
  ~DepthScope() { --depth_; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;

 private:
  int& depth_;
};

}  // namespace

void ProjectionBox::Set(float l, float r, float b, float t, float n, float f) {
  left = l;
  right = r;
  bottom = b;
  top = t;
  nearPlane = n;
  farPlane = f;
  BuildOrthoProjection(matrix, l, r, b, t, n, f);
  const float xyz[8][3] = {{l, t, n}, {l, b, n}, {r, t, n}, {r, b, n},
                           {l, t, f}, {l, b, f}, {r, t, f}, {r, b, f}};
  for (int i = 0; i < 8; ++i) {
    corners[i][0] = xyz[i][0];
    corners[i][1] = xyz[i][1];
    corners[i][2] = xyz[i][2];
    corners[i][3] = 1.0f;
  }
}

float FrameRateFromSeconds(double seconds) {
  if (!(seconds > 0.0) || !std::isfinite(seconds)) return 0.0f;
  return float(1.0 / seconds);
}

// ---- construction -----------------------------------------------------------------------------

std::unique_ptr<WindowInterface> ShowWork::MakeView(WindowManager& manager, int type) {
  std::unique_ptr<WindowBase> view;
  switch (type) {
    case 1: return std::make_unique<WindowMpr>(&manager);
    case 8: return std::make_unique<WindowVE>(&manager);
    case 4: return std::make_unique<WindowCpr>(&manager);
    case 512: return std::make_unique<WindowBatch>(&manager);
    case 128: return std::make_unique<WindowOpacity>(&manager);
    case 256: return std::make_unique<WindowFusion>(&manager);
    case 1024: return std::make_unique<WindowCprVertical>(&manager);
    case 2048: return std::make_unique<WindowProjectCpr>(&manager);
    case 2:
    case 16: view = std::make_unique<WindowVR>(&manager); break;
    case 32: view = std::make_unique<WindowSSD>(&manager); break;
    case 64: view = std::make_unique<WindowVrMulti>(&manager); break;
    default: view = std::make_unique<WindowBase>(&manager); break;
  }
  view->SetType(type);
  if (type == 16) view->GetRenderParameters()->words[ViewRenderParams::kMipFlag] = 1;
  return view;
}

bool ShowWork::IsPaletteEnabled() const { return params_ && params_->paletteEnabled != 0; }

const OpacityTransferFunction* ShowWork::DefaultOpacityCurve() const {
  return params_ ? &params_->defaultOpacity : nullptr;
}

const ColorTransferFunction* ShowWork::DefaultColorCurve() const {
  return params_ ? &params_->defaultColor : nullptr;
}

IndexTransferFunctionSet* ShowWork::IndexFunctions() const {
  return params_ ? &params_->indexFunctions : nullptr;
}

ShowWork::ShowWork(DisplayParams* params, vxViewCoreInterface* core)
    : labels_(std::make_unique<LabelManager>()),
      params_(params),
      core_(core),
      cursors_(std::make_unique<CursorSet>()),
      cursorSet_(cursors_.get()),
      primitives_(std::make_unique<GlShapePrimitives>()),
      upload_(*this),
      timerContext_(std::make_unique<QObject>()) {
  TheInputClock();
  cutOutline_.Reserve(1024);
  exported_.assign(4096, 0.0f);
  windows_.SetHost(this);
  windows_.SetFactory(&ShowWork::MakeView);
  labels_->SetHost(this);
  cprPath_.owner = core;
  shapeLines_ = &LabelShapeLines();
  RegisterOverlayTextState(&overlayText_);
  if (params_) {
    params_->renderHost = this;
    params_->renderCore = core;
  }
}

ShowWork::~ShowWork() {
  // Views and labels may still reach the host while they go; they go first.
  timerContext_.reset();
  pendingSubWindow_.reset();
  windows_.DeleteAllWindows();
  labels_.reset();
  overlayText_.dc = nullptr;
  overlayDc_.reset();
  if (core_) {
    if (core_->IsInitialised()) core_->MakeCurrent();
    VrBlockGridsRelease(*core_);
  }
  if (core_ && core_->IsInitialised()) {
    core_->MakeCurrent();
    models_.reset();  // their GL buffers
    surfaces_.reset();
    renderObjects_.reset();
    editPrograms_.reset();
    convolutionTarget_.reset();
    volumes_.Clear();
    primitives_.reset();
  }
  if (params_ && params_->renderHost == this) params_->renderHost = nullptr;
}

// ---- lifecycle --------------------------------------------------------------------------------

void ShowWork::Initialise(platform::MessageTarget* host, platform::GlCanvas* canvas) {
  if (initialised_ || !host || !canvas || !core_) return;
  if (!core_->IsInitialised() && !core_->Init(canvas)) return;
  Initialise(host, canvas->Width(), canvas->Height());
}

void ShowWork::Initialise(platform::MessageTarget* host, int width, int height) {
  if (initialised_ || !host || !core_ || !core_->IsInitialised()) return;
  hostWindow_ = host;
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  core_->MakeCurrent();
  core_->CreateWork();
  if (params_ && params_->paletteEnabled && params_->palette.size() >= 256 * 3)
    if (MemoryInterface* lut = Memory(kLutTexture)) lut->Upload1D(params_->palette.data(), 256);
  contextMenu_.Load(kCanvasContextMenuResource);
  windowLevel_[0] = 400;
  windowLevel_[1] = 40;
  SelectGlTextFont(SliceNumberTextStyle.size, SliceNumberTextStyle.face);
  initialised_ = 1;
  Resize(width_, height_);
}

void ShowWork::Resize(int width, int height) {
  const int w = std::max(1, width), h = std::max(1, height);
  width_ = w;
  height_ = h;
  const float fw = float(w), fh = float(h);
  if (w <= h)
    projection_.Set(-fw / fh, fw / fh, -1.0f, 1.0f, -100.0f, 100.0f);
  else
    projection_.Set(-1.0f, 1.0f, -fh / fw, fh / fw, -100.0f, 100.0f);
  if (!initialised_) return;
  core_->MakeCurrent();
  glViewport(0, 0, w, h);
  windows_.SetCanvasSize(w, h);
  windows_.RequestFitAll();
  ReleaseCanvasObjects();
  ResizeCanvasBuffers(w, h);
  windows_.InvalidateAll();
  firstFrameTaken_ = 0;
  RenderFrame();
}

void ShowWork::ReleaseCanvasObjects() {
  if (!core_) return;
  for (const auto& [type, index] : {std::pair{24, 1}, {24, 0}, {23, 1}, {23, 0}})
    if (MemoryInterface* m = Memory(type, index)) m->ReleaseGl();
  for (const int type : {11, 2, 18, 1, 7, 6, 5, 9, 8})
    if (MemoryInterface* m = Memory(type)) m->ReleaseGl();
}

MemoryInterface* ShowWork::SharedConvolutionTarget(int w, int h) {
  if (!core_ || !core_->IsInitialised()) return nullptr;
  if (!convolutionTarget_ || convolutionWidth_ != w || convolutionHeight_ != h) {
    convolutionTarget_ = core_->CreateMemoryObject(kWorkFramebuffer);
    if (convolutionTarget_) convolutionTarget_->CreateFramebuffer(w, h);
    convolutionWidth_ = w;
    convolutionHeight_ = h;
  }
  return convolutionTarget_.get();
}

void ShowWork::ResizeCanvasBuffers(int w, int h) {
  canvasMask_.Resize8(w, h, true);
  std::memset(canvasMask_.data, 0, std::size_t(canvasMask_.size));
  labelMap16_.Reserve16(w, h);
  std::memset(labelMap16_.data, 0, std::size_t(labelMap16_.size));
  // The overlay image and its DC are made again only when the size changes.
  if (overlayImage_.width() != w || overlayImage_.height() != h) {
    overlayText_.dc = nullptr;
    overlayDc_.reset();
    overlayImage_ = QImage(w, h, QImage::Format_ARGB32);
    overlayImage_.fill(0);
    overlayDc_ = std::make_unique<platform::DrawDC>(overlayImage_);
    overlayDc_->SetBkMode(platform::BkMode::Transparent);
    ink_.Resize(w, h);
  }
  if (!core_ || !core_->IsInitialised()) return;
  for (const int type : {8, 9, 5, 6, 7})
    if (MemoryInterface* fb = Memory(type)) fb->CreateFramebuffer(w, h);
  glActiveTexture(GL_TEXTURE1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, canvasMask_.stride);
  if (MemoryInterface* t = Memory(kCutMapTexture)) t->Upload2D(canvasMask_.data, w, h);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (MemoryInterface* t = Memory(kOverlayTexture)) {
    t->SetPixelFormat(GL_BGRA);
    t->Upload2D(overlayImage_.constBits(), w, h);
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, labelMap16_.stride / 2);
  if (MemoryInterface* t = Memory(kKalvorMapTexture)) t->Upload2D(labelMap16_.data, w, h);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (MemoryInterface* pbo = Memory(kCanvasPixelBuffer)) pbo->CreateBuffer(std::int64_t(w) * h * 4);
  for (const int type : {23, 24})
    for (int index = 0; index < 2; ++index)
      if (MemoryInterface* m = Memory(type, index)) m->Upload2D(nullptr, w, h);
  glActiveTexture(GL_TEXTURE0);
}

int ShowWork::LoadDataset(const std::string& descriptionPath) {
  auto fail = [&](const std::string& text) {
    errorText_ = text;
    Notify(WM_RENDER_ERROR, 0, 0);
    return 0;
  };
  if (!core_ || !initialised_) return fail(kNotInitialisedText);
  // Never inside a running load or frame (a handler of their notices): the frame's targets and
  // the volume being read would change under them.
  if (upload_.Busy() || loadDepth_ > 0 || frameDepth_ > 0)
    return fail("正在加载或绘制，无法加载数据");
  DepthScope loading(loadDepth_);
  core_->MakeCurrent();

  // The new record is read and filled on its own; the shown one stays until it has loaded.
  StagingVolumeHost staging(*this);
  auto* record = new VolumeData();
  record->owner = &staging;
  bool described = false, loaded = false, outOfMemory = false;
  // The file whose load failed: the data file, or the sign file after it.
  std::string failedFile;
  try {
    described = record->LoadDescription(descriptionPath);
    errorText_.clear();
    // The data load makes the textures itself, while it scans the file for its minimum.
    if (described) {
      failedFile = record->dataPath;
      loaded = upload_.LoadDataFile(*record) != 0;
      if (loaded && !record->signPath.empty()) {
        failedFile = record->signPath;
        loaded = upload_.LoadSignFile(*record) != 0;
      }
    }
  } catch (const std::bad_alloc&) {
    // Too large for the memory left: the volume shown, with the user's work on it, stays.
    outOfMemory = true;
  }
  if (outOfMemory) {
    core_->MakeCurrent();
    DiscardRecord(record);
    return fail(kVolumeOutOfMemoryText);
  }
  if (!described) {
    const std::string key = record->refusal;
    DiscardRecord(record);
    return fail("无法读取数据描述文件 " + descriptionPath +
                (key.empty() ? std::string() : "（" + key + "）"));
  }
  if (!loaded) {
    // A description without a data file names the key that should have named one.
    const std::string what = failedFile.empty() ? descriptionPath + "（DataFile）" : failedFile;
    const std::string text = errorText_.empty() ? "数据加载失败 " + what : errorText_;
    core_->MakeCurrent();
    DiscardRecord(record);
    return fail(text);
  }
  core_->MakeCurrent();

  // Take-over: the old volumes go, the new record becomes volume 0.
  loaded_ = 0;
  rendered_ = 0;
  volumes_.DeleteAll();
  record->owner = this;
  volumes_.volumes.Reserve(1);
  volumes_.volumes[0] = record;
  volumes_.volumes.count = 1;
  ReleaseCanvasObjects();
  if (params_) {
    params_->UploadOpacityTable(params_->defaultOpacity);
    params_->UploadColorTable(params_->defaultColor);
  }
  core_->SelectVolumeShaders(record->split ? 1 : 0);
  // The block takes the volume's window before it is pushed, so the views and the host hear the
  // volume's values, not the previous ones.
  windowLevel_[0] = staging.hasWindow_ ? staging.width_ : record->windowWidth;
  windowLevel_[1] = staging.hasWindow_ ? staging.level_ : record->windowLevel;
  std::memcpy(&windowLevel_[2], &record->displayFactor, sizeof(float));
  windowLevel_[3] = record->displayFlag;
  // Model space has its origin at a corner of the volume: the slice planes start through its
  // centre, where the volume view turns about, not through that corner. The centre is known
  // before the views reset, which take the rotation centre for their own.
  volumes_.UpdateBounds();
  SelectVolume(0);
  crossPoint_ = volumeCentre_;
  ApplyDisplayParams();
  const int maximised = windows_.MaximisedIndex();
  if (maximised >= 0) windows_.ToggleMaximise(windows_.GetWindow(maximised), 0);
  for (int i = 0; i < windows_.WindowCount(); ++i)
    if (WindowInterface* view = windows_.GetWindow(i)) view->Reset(0x7fff);
  ResetCutHistory();
  windows_.ClearReservedFlagAll();
  loaded_ = 1;
  coarseFrameOwed_ = 1;
  return 1;
}

void ShowWork::RunAfterLoad(std::function<void()> action) {
  upload_.RunAfterLoad(std::move(action));
}

void ShowWork::ApplyDisplayParams() {
  windows_.RequestFitAll();
  for (int i = 0; i < windows_.WindowCount(); ++i) {
    WindowInterface* view = windows_.GetWindow(i);
    if (!view || !view->UsesWindowLevel()) continue;
    if (ViewRenderParams* p = view->GetRenderParameters())
      for (int k = 0; k < 4; ++k) p->words[1 + k] = windowLevel_[k];
    view->Invalidate();
  }
  Notify(WM_WINDOW_LEVEL_CHANGED, windowLevel_[0], windowLevel_[1]);
  windows_.InvalidateAll();
  if (initialised_) {
    core_->MakeCurrent();
    ResizeCanvasBuffers(width_, height_);
  }
  firstFrameTaken_ = 0;
}

void ShowWork::BuildWindowsFromLayout() {
  if (!params_ || windows_.WindowCount() > 0) return;
  const int count = params_->layoutCount;
  for (int i = 0; i < count; ++i) {
    const WindowLayoutSpec& layout = params_->layouts[i];
    std::unique_ptr<WindowInterface> made = windows_.NewWindow(layout.type);
    if (!made) continue;
    const int index = windows_.AddWindow(std::move(made));
    WindowInterface* view = windows_.GetWindow(index);
    if (!view) continue;
    view->SetPosition(layout.x, layout.y);
    view->SetSize(layout.w, layout.h);
    view->SetShown(layout.shown);
    view->SetWindowLevelInfo(windowLevel_);
    switch (layout.type) {
      case 1:
        if (layout.subKind < 4) {
          view->SetOrientation(layout.subKind);
        } else {
          view->SetTool(4);
          view->SetOrientation(layout.subKind - 3);
        }
        if (layout.extra == -1) {
          view->SetLinked(1);
          view->SetLinkedWindow(i - 1);
        }
        view->ResetViewFrame();
        break;
      case 2:
      case 16:    // a MIP view is a VR view: it needs the same camera
      case 64: {  // and so does a multi-object VR view
        // The slot takes a vector; the direction kind travels as its first value.
        const float kind[3] = {float(layout.subKind), 0.0f, 0.0f};
        view->SetViewDirection(kind);
        view->ResetViewFrame();
        break;
      }
      case 4:
      case 1024:
        view->SetCprMode(layout.subKind);
        view->RotateCpr(float(layout.extra) * 0.017453292f);
        if (layout.subKind == 4) view->AddCprOffset(float(layout.extra) * 0.001f);
        break;
      case 2048:
        view->SetCprMode(layout.subKind);
        view->SetProjectionParameter(0, float(layout.extra));
        break;
      default: break;
    }
    Notify(WM_VIEW_CREATED, std::uintptr_t(i), count);
  }
  Notify(WM_VIEWS_BUILT, std::uintptr_t(-1), count);
  ApplyVolumeCornerTexts();
}

void ShowWork::ApplyVolumeCornerTexts() {
  const VolumeData* volume = CurrentVolume();
  if (!volume) return;
  for (int i = 0; i < windows_.WindowCount(); ++i)
    if (WindowInterface* view = windows_.GetWindow(i))
      view->AddCornerTextsFromStrings(volume->infoLines);
}

// ---- frames -----------------------------------------------------------------------------------

void ShowWork::RequestFrame() {
  frameOwed_ = true;
  ScheduleFrame();
}

void ShowWork::ScheduleFrame() {
  if (frameQueued_ || !timerContext_) return;
  frameQueued_ = true;
  QTimer::singleShot(0, timerContext_.get(), [this] {
    frameQueued_ = false;
    if (frameOwed_) RenderFrame();
  });
}

ShowWork::FrameBatch::FrameBatch(ShowWork* host) : host_(host) {
  if (host_) ++host_->frameBatchDepth_;
}

ShowWork::FrameBatch::~FrameBatch() {
  // Never draws: a destructor may not throw, and an edit that failed shows no frame.
  if (!host_ || --host_->frameBatchDepth_ > 0) return;
  host_->frameBatchOwed_ = false;
}

void ShowWork::FrameBatch::Close() {
  ShowWork* host = std::exchange(host_, nullptr);
  if (!host || --host->frameBatchDepth_ > 0 || !host->frameBatchOwed_) return;
  host->frameBatchOwed_ = false;
  host->RenderFrame();
}

void ShowWork::RenderFrame() {
  if (frameBatchDepth_ > 0) {
    frameBatchOwed_ = true;
    return;
  }
  // Never nested: the running frame (or load) owes one more frame, run from the event loop.
  if (frameDepth_ > 0 || loadDepth_ > 0 || upload_.Busy()) {
    frameOwed_ = true;
    ScheduleFrame();
    return;
  }
  frameOwed_ = false;
  {
    DepthScope frame(frameDepth_);
    RenderFrameNow();
  }
  if (frameOwed_) ScheduleFrame();
}

void ShowWork::RenderFrameNow() {
  if (!initialised_) {
    errorText_ = kNotInitialisedText;
    Notify(WM_RENDER_ERROR, 0, 0);
    return;
  }
  // A batch export holds the GL state between its planes: paints then draw nothing.
  if (batchExportRunning_) return;
  if (!core_ || !core_->MakeCurrent()) return;
  RegisterOverlayTextState(&overlayText_);
  const std::uint32_t window = WindowFramebufferOf(core_);
  glViewport(0, 0, width_, height_);
  if (!loaded_) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window);
    core_->Clear();
  } else {
    if (windows_.WindowCount() == 0) BuildWindowsFromLayout();
    core_->MakeCurrent();
    // A load's first frame and an edit of the labels (it draws several frames on its way) are
    // shown at the interactive step whatever the quality asked. Until the full frame that
    // follows, frames stay at the interactive step.
    coarseFrameNow_ = coarseFrameOwed_ || editFrameOwed_ || fullFrameDeferred_;
    coarseFrameOwed_ = 0;
    editFrameOwed_ = 0;
    core_->BeginTimer(0);
    RenderModelsPass();
    RenderViewsPass();
    DrawGdiOverlay();
    ComposeOverlay();
    if (MemoryInterface* canvas = Memory(kCanvasFramebuffer)) {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
      glViewport(0, 0, width_, height_);
      windows_.DrawOverlaysGl();
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window);
    }
    core_->MakeCurrent();
    core_->BlitToWindow(width_, height_);
    core_->EndTimer();
    const float rate = FrameRateFromSeconds(core_->GetTimerSeconds(0));
    if (rate > 0.0f) {
      if (!firstFrameTaken_ || (frameRateFromCoarse_ && !coarseFrameNow_)) {
        firstFrameRate_ = rate;
        firstFrameTaken_ = 1;
        frameRateFromCoarse_ = coarseFrameNow_;
      }
      Notify(WM_FRAME_RATE, std::uintptr_t(rate * 100.0f), 0);
    }
  }
  core_->SwapBuffers();
  rendered_ = 1;
  lastFrameCoarse_ = coarseFrameNow_;
  if (coarseFrameNow_) {
    // Shown at the interactive step: the full frame follows once the event loop has run.
    coarseFrameNow_ = 0;
    if (!fullFrameDeferred_) {
      quickFrameShown_ = std::chrono::steady_clock::now();
      FullFrameWhenIdle();
    }
  }
  ++framesRendered_;
  if (FrameGrabEnabled) GrabFrameToMapping();
}

void ShowWork::FullFrameWhenIdle() {
  // The grids and smoothed copies the quick frame started are made on threads of their own, and
  // the full frame, which holds the event loop for as long as it renders, waits until the user
  // has left the input alone for a moment: a click right after the first picture is answered
  // at once, and the picture sharpens when nothing is asked of it.
  // The scans read their slabs from the textures here: one a turn while the input is in use;
  // once it rests, as many as their workers make in kScanTurnMs, turn after turn, so the
  // picture sharpens as soon as the machine allows and an input waits no longer than a turn.
  // The context is made current only while a scan has slabs to read.
  // The smoothed copy's storage, which the driver clears in one go, is made on a thread of its
  // own (or, where the platform has none, once the input is left alone, as the full frame is).
  ++idleTurns_;
  const auto now = std::chrono::steady_clock::now();
  const auto quietSince = std::max(quickFrameShown_, LastInputTime());
  const bool quiet = now - quietSince >= std::chrono::milliseconds(kQuietMs);
  const bool rests = now - quietSince >= std::chrono::milliseconds(kScanRestMs);
  const auto until = rests ? now + std::chrono::milliseconds(kScanTurnMs)
                           : std::chrono::steady_clock::time_point{};
  const bool scanning =
      VrBlockGridsWorking() && (core_ && loadDepth_ == 0 && !upload_.Busy() && core_->MakeCurrent()
                                    ? VrBlockGridsAdvance(*core_, quiet || !timerContext_, until)
                                    : true);
  if (timerContext_ && (scanning || !quiet)) {
    fullFrameDeferred_ = 1;
    // A turn cut short by its time goes on at once; one that returned early waits for what it
    // waits for (the storage, the load) at the poll's pace.
    const bool turnUsed = scanning && rests && std::chrono::steady_clock::now() >= until;
    QTimer::singleShot(turnUsed ? 0 : kIdlePollMs, timerContext_.get(),
                       [this] { FullFrameWhenIdle(); });
    return;
  }
  fullFrameDeferred_ = 0;
  windows_.InvalidateAll();
  RequestFrame();
}

void ShowWork::RenderModelsPass() {
  // Clearing two canvas-sized targets costs as much as a bare frame: skipped while no model is
  // shown, once they are clear (the slice views blend them in, so a removed model's image must
  // not stay behind).
  if (!modelPass_ && !modelTargetsHoldImage_) return;
  MemoryInterface* fb = Memory(kMeshFramebuffer);
  if (!fb || fb->GetGlName() == kNoGlName) return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb->GetGlName());
  const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  glDrawBuffers(2, both);
  core_->Clear();
  modelTargetsHoldImage_ = modelPass_;
  if (modelPass_) windows_.DrawModelsGl();
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, WindowFramebufferOf(core_));
}

void ShowWork::PassCrossSectionProfile() {
  if (windows_.WindowCount() == 0) return;
  std::vector<float> positions;
  int active = -1, sections = 0;
  for (int i = 0; i < windows_.WindowCount(); ++i) {
    WindowInterface* view = windows_.GetWindow(i);
    if (view == nullptr) continue;
    view->CollectCprToolId(positions);
    if (view->GetType() != 1024) continue;
    if (i == windows_.ActiveIndex()) active = sections;
    ++sections;
  }
  // Without cross-section views the tools keep the profile they have.
  if (!positions.empty()) labels_->SetProfileAll(positions, active);
}

void ShowWork::RenderViewsPass() {
  if (MemoryInterface* canvas = Memory(kCanvasFramebuffer)) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
    core_->Clear();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, WindowFramebufferOf(core_));
  }
  // The dose tools' points are the dose sources of this frame. The dose passes write only their
  // views' rectangles of the dose attachment: the rest of it is cleared while doses are shown,
  // and once after the last source went.
  labels_->UploadKalvorPoints();
  {
    // Views that keep their image while nothing of theirs changed draw again when the sources
    // did.
    const auto* first = reinterpret_cast<const float*>(doseSources_.entries.get());
    const std::size_t floats =
        first ? std::size_t(std::max(0, doseSources_.count)) * sizeof(KalvorSource) / 4 : 0;
    if (doseShown_.size() != floats || !std::equal(doseShown_.begin(), doseShown_.end(), first)) {
      doseShown_.assign(first, first + floats);
      windows_.InvalidateAll();
    }
  }
  if (doseSources_.count > 0 || doseMapsHoldDose_) {
    ClearLabelMaps();
    doseMapsHoldDose_ = doseSources_.count > 0;
  }
  PassCrossSectionProfile();
  windows_.RenderAll();
  // The lasso's region while the active view draws a cut (operation 6).
  RenderRegionOverlay();
}

void ShowWork::DrawGdiOverlay() {
  if (!overlayDc_ || overlayImage_.isNull()) return;
  // One image kept across frames: only its pixels are cleared. Alpha 0 marks "nothing drawn".
  // Only the tiles drawn last frame hold ink; clearing them clears the image.
  overlayDc_->Image();
  ink_.ClearInked(overlayImage_);
  overlayText_.dc = overlayDc_.get();
  // The memory DC draws with a transparent background: a text must not wipe the view behind it.
  overlayDc_->SetBkMode(platform::BkMode::Transparent);
  windows_.DrawOverlaysGdi(*overlayDc_);
  overlayDc_->Image();  // ends the DC's painting so every pixel has reached the image
  ink_.Scan(overlayImage_);
}

void ShowWork::ComposeOverlay() {
  MemoryInterface* canvas = Memory(kCanvasFramebuffer);
  MemoryInterface* work = Memory(kWorkFramebuffer);
  MemoryInterface* overlay = Memory(kOverlayTexture);
  if (!canvas || !work || !overlay) return;
  const std::uint32_t window = WindowFramebufferOf(core_);
  if (regionOverlayState_ == 1) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas->GetGlName());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, work->GetGlName());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, window);
    regionOverlayState_ = 2;
  }
  const GLuint program = core_->GetProgram(16);
  if (overlayImage_.isNull() || program == kNoGlName || program == 0) return;
  // The drawing rings the ink with one pixel, so it covers the inked tiles and their
  // neighbours; only those and the tiles cleared since the last frame travel (the texture's
  // other texels are zero), also in a frame without ink.
  const std::vector<platform::Rect> runs = ink_.RunsWithNeighbours();
  const std::vector<platform::Rect> uploads = ink_.UploadRuns();
  if (uploads.empty()) return;
  glActiveTexture(GL_TEXTURE2);
  if (!overlay->HasSize(width_, height_, 0)) {
    overlay->SetPixelFormat(GL_BGRA);
    overlay->Upload2D(nullptr, width_, height_);
  }
  glBindTexture(GL_TEXTURE_2D, overlay->GetTextureName());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, width_);
  for (const platform::Rect& r : uploads) {
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.left);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, r.top);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.left, r.top, r.Width(), r.bottom - r.top, GL_BGRA,
                    GL_UNSIGNED_BYTE, overlayImage_.constBits());
  }
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (runs.empty()) {
    glActiveTexture(GL_TEXTURE0);
    return;
  }
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, work->GetTextureName());
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, overlay->GetTextureName());
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(glGetUniformLocation(program, "backDrawMap"), 1);
  glUniform1i(glGetUniformLocation(program, "frontDrawMap"), 2);
  glUniform1i(glGetUniformLocation(program, "fusionType"), 3);
  glUniform1f(glGetUniformLocation(program, "mixedRate"), 0.5f);
  glUniform2f(glGetUniformLocation(program, "perPixelSize"), 1.0f / float(width_),
              1.0f / float(height_));
  glUniform3f(glGetUniformLocation(program, "outlineColor"), 0.0f, 0.0f, 0.0f);
  // The overlay keeps the DC's rows (top row first); the program turns them over.
  glUniform1i(glGetUniformLocation(program, "frontRowsDown"), 1);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, width_, height_);
  glDisable(GL_DEPTH_TEST);
  // Type 3 gives the overlay with its coverage as alpha: laid over the views by blending, so
  // pixels the overlay left untouched keep the view and black ink stays black. Only the inked
  // tiles and their neighbours are drawn (GL rows run bottom-up).
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  glEnable(GL_SCISSOR_TEST);
  for (const platform::Rect& r : runs) {
    glScissor(r.left, height_ - r.bottom, r.Width(), r.bottom - r.top);
    core_->DrawCanvas();
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window);
  glUseProgram(0);
}

// ---- input ------------------------------------------------------------------------------------

int ShowWork::AfterInput(int result) {
  if (result) RequestFrame();
  return result;
}

int ShowWork::OnLButtonDown(std::uint32_t flags, platform::Point point) {
  if (!loaded_) return 0;
  return AfterInput(windows_.OnLButtonDown(flags, point));
}

int ShowWork::OnLButtonUp(std::uint32_t flags, platform::Point point) {
  if (!loaded_) return 0;
  return AfterInput(windows_.OnLButtonUp(flags, point, 0));
}

int ShowWork::OnAuxButtonDown(std::uint32_t flags, platform::Point point) {
  if (!loaded_) return 0;
  return AfterInput(windows_.OnAuxButtonDown(flags, point));
}

int ShowWork::OnAuxButtonUp(std::uint32_t flags, platform::Point point) {
  if (!loaded_) return 0;
  return AfterInput(windows_.OnAuxButtonUp(flags, point));
}

int ShowWork::OnMouseMove(std::uint32_t flags, platform::Point point) {
  if (!loaded_) return 0;
  if (hostWindow_) {
    const WindowInterface* under = windows_.WindowAt(point);
    const WindowInterface* active = windows_.GetWindow(windows_.ResolveActiveIndex());
    Notify(WM_HOVERED_VIEW, std::uintptr_t(under ? under->GetId() : -1),
           active ? active->GetId() : -1);
  }
  return AfterInput(windows_.OnMouseMove(flags, point));
}

int ShowWork::OnMouseWheel(std::uint32_t flags, int delta, platform::Point screenPoint) {
  AfterInput(windows_.OnMouseWheel(flags, delta, screenPoint));
  return 0;
}

int ShowWork::OnRButtonUp(std::uint32_t flags, platform::Point point) {
  if (!loaded_) return 0;
  return AfterInput(windows_.OnRButtonUp(flags, point));
}

int ShowWork::OnRButtonDown(std::uint32_t flags, platform::Point point) {
  if (!loaded_) return 0;
  return AfterInput(windows_.OnRButtonDown(flags, point));
}

int ShowWork::OnLButtonDblClk(std::uint32_t flags, platform::Point point) {
  if (!loaded_) return 0;
  labels_->DeleteScreenLabels();
  return AfterInput(windows_.OnLButtonDblClk(flags, point));
}

int ShowWork::OnRButtonDblClk(std::uint32_t, platform::Point) { return 0; }

// ---- host services ----------------------------------------------------------------------------

void ShowWork::Notify(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) {
  if (hostWindow_) platform::SendMessage(hostWindow_, message, std::uintptr_t(wParam), lParam);
}

void ShowWork::ShowMessage(const std::string& text) {
  if (messageSink_)
    messageSink_(text);
  else
    platform::MessageBox(nullptr, text, "", 0);
}

void ShowWork::PumpMessages() { vx::tridex::PumpMessages(); }

void ShowWork::RenderLoadingFrame() {
  // Frames wait for the load to end (RenderFrame never runs inside one).
  windows_.InvalidateAll();
  RequestFrame();
}

void ShowWork::RemoveMemoryObject(std::int32_t id) {
  if (core_) core_->RemoveMemoryObject(id);
}

void ShowWork::SetWindow(std::int32_t width, std::int32_t level) {
  windowLevel_[0] = width;
  windowLevel_[1] = level;
}

std::int32_t ShowWork::ActiveRenderObject() {
  const WindowInterface* active = windows_.GetWindow(windows_.ResolveActiveIndex());
  return active ? active->GetRenderObjectIndex() : -1;
}

void ShowWork::ApplyWindowToViews(std::int32_t renderObject) {
  for (int i = 0; i < windows_.WindowCount(); ++i) {
    WindowInterface* view = windows_.GetWindow(i);
    if (!view || view->GetType() == 0 || !view->UsesWindowLevel()) continue;
    if (view->GetRenderObjectIndex() != renderObject) continue;
    view->SetWindowLevelInfo(windowLevel_);
    view->Invalidate();
  }
}

MemoryInterface* ShowWork::Memory(std::int32_t type, std::int32_t index) const {
  return core_ ? core_->GetMemoryObject(type, index) : nullptr;
}

VolumeData* ShowWork::CurrentVolume() const {
  if (currentVolume_ < 0 || currentVolume_ >= volumes_.volumes.count) return nullptr;
  return volumes_.volumes[currentVolume_];
}

void ShowWork::GetHostMatrix(float* out) const {
  std::memcpy(out, projection_.matrix, sizeof projection_.matrix);
}

Point3 ShowWork::VolumeCentre() const { return volumeCentre_; }

bool ShowWork::GetVolumeGeometry(int index, ViewVolumeGeometry& out) const {
  if (index < 0 || index >= volumes_.volumes.count || !volumes_.volumes[index]) return false;
  const VolumeData& v = *volumes_.volumes[index];
  std::memcpy(out.fitting, v.world, sizeof out.fitting);
  std::memcpy(out.texture, v.world, sizeof out.texture);
  std::memcpy(out.patientOrientation, v.orientation, sizeof out.patientOrientation);
  return true;
}

bool ShowWork::GetVolumeValueOffset(int index, std::int16_t& offset) const {
  if (index < 0 || index >= volumes_.volumes.count || !volumes_.volumes[index]) return false;
  offset = volumes_.volumes[index]->textureOffset;
  return true;
}

void ShowWork::UploadKalvorSources(int count) {
  MemoryInterface* buffer = Memory(kDosePointBuffer);
  if (!buffer || !core_) return;
  core_->MakeCurrent();
  const int n = std::clamp(count, 0, doseSources_.count);
  buffer->CreateTextureBuffer(std::max(1, n * 6));
  tridex::UploadKalvorSources(doseSources_, *core_);
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace vx::tridex

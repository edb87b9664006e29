// The 2D viewer on a 512 x 512 view of the demo CT's 512 x 512 16-bit frame, against DCMTK's
// conversion of the same frame at the same windows, in the same run:
//   BM_ViewerWindowLevelStep  one window/level drag step as the user makes it: a mouse move with
//                             the right button held reaches the viewer, which renders the frame
//                             into its 32-bit buffer, draws the overlay and presents it (the
//                             picture area repaints into its backing store; offscreen here).
//   BM_ViewerRenderOnly       the frame rendering alone (FileEntity::RenderFrame into the
//                             buffer), for comparison.
//   BM_DcmtkGetOutputData     DicomImage::setWindow and getOutputData(8) of the same frame.
//   BM_DcmtkScaledOutputData  for context, DCMTK doing the viewer's display job: the frame
//                             scaled into the view as the fitted view shows it, then converted.
//   BM_ViewerStep2000Frames   the wheel through a 2000-frame series of 512 x 512 frames: 2000
//                             frame steps, each rendered, overlaid and presented.
//   BM_ViewerWindowLevelStepLarge/threads  the same drag step on a 1600 x 1200 view of the same
//                             frame, its grey mapped by 1 and by 2 threads.
// Both sides alternate between two windows, so no conversion is served from a cache.
// Targets: BM_ViewerWindowLevelStep below BM_DcmtkGetOutputData, and under 4 ms, on one core.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QMouseEvent>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <dcmtk/dcmimgle/dcmimage.h>

#include "resources/init.h"
#include "shared/buffers.h"
#include "shared/utility.h"
#include "shared/utility_draw.h"
#include "tools/demo_study.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/frame_render.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/viewer2d/show_image_dialog.h"

namespace {

using vx::CShowImageDialog;

constexpr int kSide = 512;
constexpr int kSteppedFrames = 2000;
// Two brain-ish windows (width, level) the steps alternate between.
constexpr float kWindows[2][2] = {{80.0f, 40.0f}, {96.0f, 44.0f}};

// The demo study at 512 x 512, one CT slice, written once per run.
struct Study {
  std::string folder;
  std::string ctFile;
  Study() {
    folder = (std::filesystem::temp_directory_path() / "vx_viewer_bench").string();
    vx::demo::DemoStudyOptions options;
    options.folder = folder;
    options.slices = 1;
    options.size = kSide;
    std::string message;
    if (vx::demo::WriteDemoStudy(options, message) == vx::demo::DemoWriteResult::kFailed) {
      std::fprintf(stderr, "%s\n", message.c_str());
      std::exit(1);
    }
    ctFile = folder + "/CT/IM0001.dcm";
    // The series' volume and description files go beside the study, not into the working folder.
    vx::Settings().TempSavePath = folder + "/temp/";
  }
  ~Study() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

const Study& GetStudy() {
  static Study study;
  return study;
}

// A viewer whose picture area is 512 x 512, embedded in a shown host window.
struct Viewer {
  vx::SeriesCollection collection;
  vx::ViewCursorSet cursors;
  std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
  CShowImageDialog* viewer = new CShowImageDialog(host.get());

  explicit Viewer(int width = kSide, int height = kSide) {
    cursors.Load();
    viewer->Create();
    viewer->SetOwner({nullptr, [this] { return &collection; }});
    viewer->SetCursorSet(&cursors);
    const platform::Rect picture = viewer->ItemRect(CShowImageDialog::kPicture);
    const platform::Rect window = viewer->GetClientRect();
    const platform::Rect r{0, 0, width + window.Width() - picture.Width(),
                           height + window.Height() - picture.Height()};
    host->resize(r.Width(), r.Height());
    viewer->MoveWindow(r);
    viewer->PlaceInRect(r);
    host->show();
    viewer->ShowWindow(true);
    QApplication::processEvents();
  }
  void Open(vx::FileEntity* series) {
    viewer->SetSeries(series);
    viewer->RenderAndShow();
    QApplication::processEvents();
  }
  void Present() { viewer->Item(CShowImageDialog::kPicture)->repaint(); }
  // A mouse event at a view point, as the window system delivers it to the viewer.
  void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons held) {
    const QPoint origin = viewer->Item(CShowImageDialog::kPicture)->pos();
    const QPointF local(origin.x() + x, origin.y() + y);
    QMouseEvent e(type, local, viewer->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(viewer, &e);
  }
};

void WindowLevelSteps(benchmark::State& state, int width, int height, int threads) {
  Viewer v(width, height);
  v.viewer->SetMapThreads(threads);
  if (v.collection.AddFile(GetStudy().ctFile) != 0) state.SkipWithError("demo CT not readable");
  v.collection.FinishAll();
  v.Open(v.collection.GetAt(0));
  if (v.viewer->ViewWidth() != width || v.viewer->ViewHeight() != height)
    state.SkipWithError("the picture area is not of the size asked for");
  // A right press starts a window/level drag; each step moves one pixel right and back.
  v.Mouse(QEvent::MouseButtonPress, 256, 256, Qt::RightButton, Qt::RightButton);
  int step = 0;
  for (auto _ : state) {
    const int x = 256 + (++step & 1);
    v.Mouse(QEvent::MouseMove, x, 256, Qt::NoButton, Qt::RightButton);
    v.Present();
  }
  v.Mouse(QEvent::MouseButtonRelease, 256, 256, Qt::RightButton, Qt::NoButton);
  benchmark::DoNotOptimize(v.viewer->Shown().constBits());
}

void BM_ViewerWindowLevelStep(benchmark::State& state) { WindowLevelSteps(state, kSide, kSide, 1); }

void BM_ViewerWindowLevelStepLarge(benchmark::State& state) {
  WindowLevelSteps(state, 1600, 1200, static_cast<int>(state.range(0)));
}

void BM_ViewerRenderOnly(benchmark::State& state) {
  vx::SeriesCollection collection;
  if (collection.AddFile(GetStudy().ctFile) != 0) state.SkipWithError("demo CT not readable");
  collection.FinishAll();
  vx::FileEntity* series = collection.GetAt(0);
  vx::DibBuffer out;
  out.Resize(kSide, kSide);
  vx::FrameRenderRequest request;
  vx::FillDisplayParameters(request);
  float fit[16];
  vx::MakeFitMatrix(fit, kSide, kSide, kSide, kSide, 0.95f);
  std::memcpy(request.viewMatrix, fit, sizeof fit);
  int step = 0;
  for (auto _ : state) {
    request.windowWidth = kWindows[step & 1][0];
    request.windowLevel = kWindows[step & 1][1];
    ++step;
    series->RenderFrame(&out, &request);
    benchmark::DoNotOptimize(out.pixels);
  }
}

void BM_DcmtkGetOutputData(benchmark::State& state) {
  DicomImage image(GetStudy().ctFile.c_str());
  if (image.getStatus() != EIS_Normal) state.SkipWithError("DCMTK cannot read the demo CT");
  int step = 0;
  for (auto _ : state) {
    const float* w = kWindows[step++ & 1];
    image.setWindow(w[1], w[0]);
    benchmark::DoNotOptimize(image.getOutputData(8));
  }
}

// For context: DCMTK doing the display job the viewer does, the frame scaled into the view as
// the fitted view shows it (486 x 486, bilinear) and converted at the window.
void BM_DcmtkScaledOutputData(benchmark::State& state) {
  DicomImage image(GetStudy().ctFile.c_str());
  if (image.getStatus() != EIS_Normal) state.SkipWithError("DCMTK cannot read the demo CT");
  int step = 0;
  for (auto _ : state) {
    const float* w = kWindows[step++ & 1];
    std::unique_ptr<DicomImage> scaled(image.createScaledImage(486UL, 486UL, 1));
    scaled->setWindow(w[1], w[0]);
    benchmark::DoNotOptimize(scaled->getOutputData(8));
  }
}

void BM_ViewerStep2000Frames(benchmark::State& state) {
  Viewer v;
  if (v.collection.AddFile(GetStudy().ctFile) != 0) state.SkipWithError("demo CT not readable");
  v.collection.FinishAll();
  // The demo frame's record, copied into a series of 2000 frames held in memory.
  vx::FileEntity* source = v.collection.GetAt(0);
  auto series = std::make_unique<vx::FileEntity>(1000);
  {
    const vx::SeriesLock hold = source->Lock();
    const vx::SeriesImageRecord* first = source->GetImage(0);
    series->size[0] = source->size[0];
    series->size[1] = source->size[1];
    series->size[2] = kSteppedFrames;
    series->rescaleSlope = source->rescaleSlope;
    series->rescaleIntercept = source->rescaleIntercept;
    series->windowWidth = 80.0f;
    series->windowLevel = 40.0f;
    for (int i = 0; i < kSteppedFrames; ++i) {
      auto* record = new vx::SeriesImageRecord;
      record->columns = first->columns;
      record->rows = first->rows;
      record->bitsAllocated = first->bitsAllocated;
      record->samplesPerPixel = first->samplesPerPixel;
      record->pixelRepresentation = first->pixelRepresentation;
      record->flags = first->flags;
      record->pixels.CopyFrom(first->pixels);
      series->images.Append(record);
    }
  }
  vx::FileEntity* stack = v.collection.Insert(std::move(series));
  v.Open(stack);
  for (auto _ : state) {
    state.PauseTiming();
    while (v.viewer->FrameIndex() > 0) v.viewer->StepFrameBy(-1);
    state.ResumeTiming();
    // The wheel towards the user, once per frame.
    for (int i = 1; i < kSteppedFrames; ++i) {
      v.viewer->OnMouseWheel(0, -120, {0, 0});
      v.Present();
    }
  }
  if (v.viewer->FrameIndex() != kSteppedFrames - 1) state.SkipWithError("did not reach the end");
  state.counters["frames"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * (kSteppedFrames - 1), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ViewerWindowLevelStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ViewerRenderOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DcmtkGetOutputData)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DcmtkScaledOutputData)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ViewerStep2000Frames)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ViewerWindowLevelStepLarge)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Offscreen unless an X server is asked for: the present is a repaint into the backing store.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  vx::InitResources();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GetStudy();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

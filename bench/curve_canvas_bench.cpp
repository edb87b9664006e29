// One redraw of the curve editor's canvas (800 x 600, two 20-point curves, the point lists and
// the cross-hair) against the floor of any redraw: filling the same image and blitting it once.
// The canvas is redrawn on every pointer move, so it should stay under 4 ms.
//   build/bench/bench_curve_canvas   (offscreen; needs no X server)
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/draw/drawdc.h"
#include "workstation/shell/curve_canvas.h"

namespace {

using vx::tridex::ColorTransferFunction;
using vx::tridex::CurveCanvas;
using vx::tridex::OpacityTransferFunction;

constexpr int kW = 800;
constexpr int kH = 600;

struct Curves {
  ColorTransferFunction color;
  OpacityTransferFunction opacity;
  Curves() {
    for (int i = 0; i < 20; ++i) {
      const float x = -100.0f + 25.0f * float(i);
      const float t = float(i) / 19.0f;
      color.AddPoint(x, t, 1.0f - t, 0.5f, 0.5f, 0.2f);
      opacity.AddPoint(x, (i % 5) / 4.0f, 0.5f, 0.1f);
    }
  }
};

// The canvas picture, as the editor draws it and blits it to the window.
void BM_CanvasRedraw(benchmark::State& state) {
  Curves curves;
  CurveCanvas canvas;
  canvas.selected = {vx::tridex::CurveHitKind::kOpacityPoint, 7};
  std::vector<std::uint32_t> window(std::size_t(kW) * kH);
  platform::DrawDC screen(window.data(), kW, kH, kW * 4);
  int x = 100;
  for (auto _ : state) {
    canvas.pointer = {x, 150};
    x = x >= 700 ? 100 : x + 3;
    canvas.Draw(kW, kH, &curves.color, &curves.opacity);
    const QImage picture(canvas.Image().data, kW, kH, canvas.Image().stride, QImage::Format_RGB32);
    screen.BitBlt(0, 0, kW, kH, picture, 0, 0);
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_CanvasRedraw)->Unit(benchmark::kMillisecond);

// The peer: the same image filled white and blitted once, nothing drawn.
void BM_FillAndBlit(benchmark::State& state) {
  std::vector<std::uint32_t> image(std::size_t(kW) * kH);
  std::vector<std::uint32_t> window(std::size_t(kW) * kH);
  platform::DrawDC screen(window.data(), kW, kH, kW * 4);
  for (auto _ : state) {
    std::fill(image.begin(), image.end(), 0xFFFFFFFFu);
    const QImage picture(reinterpret_cast<const uchar*>(image.data()), kW, kH, kW * 4,
                         QImage::Format_RGB32);
    screen.BitBlt(0, 0, kW, kH, picture, 0, 0);
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_FillAndBlit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);  // fonts
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

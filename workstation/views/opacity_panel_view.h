// The opacity panel (type bit 128): a small chart of the transfer functions of another view of
// the canvas. The colour curve is painted as a gradient over the chart, the opacity curve as a
// line over it with its points as dots, the colour points as squares along the top edge and the
// value range as numbers under the chart. The wheel widens or narrows the range; hovering over a
// colour square highlights it. The panel never changes the curves.
//
// Contract: UI thread only. The panel follows a view that has transfer functions: the last one
// that was the manager's active view, and before any was, the first such view of the list;
// without one the chart stays empty (the background and the bar frame are still drawn). Render
// needs the host's render core with its context current.
#pragma once

#include <cstdint>
#include <vector>

#include "workstation/views/window_base.h"

namespace vx::tridex {

class WindowOpacity : public WindowBase {
 public:
  static constexpr int kSamples = 1024;
  // Pixels kept free at the top of the panel for its caption; the colour squares start below.
  static constexpr int kCaptionBand = 22;

  explicit WindowOpacity(WindowManager* manager);
  ~WindowOpacity() override;

  // ---- WindowInterface ----
  void Render(MemoryInterface* target, MemoryInterface* canvas) override;
  int OnLButtonDown(std::uint32_t, platform::Point) override { return 0; }
  int OnLButtonUp(std::uint32_t, platform::Point) override { return 0; }
  int OnMouseMove(std::uint32_t flags, platform::Point point) override;
  int OnMouseWheel(std::uint32_t flags, int delta, platform::Point point) override;
  int OnRButtonUp(std::uint32_t, platform::Point) override { return 0; }
  int OnRButtonDown(std::uint32_t, platform::Point) override { return 0; }
  int OnLButtonDblClk(std::uint32_t flags, platform::Point point) override;
  int GetOrientationLetterCode(int) const override { return -3; }
  void GetViewName(std::string& out) const override { out = "Undefined"; }

  // ---- the panel's own ----
  // The view whose curves are shown (see the contract); null when there is none.
  WindowInterface* FollowedView();
  // Samples both curves of the followed view; false when either has no point or a range
  // narrower than 1.
  bool PrepareSamples();
  // The chart corners in canvas NDC: (x0, y0) and (x1, y1).
  void GetChartCorners(float* c0, float* c1) const;
  // One NDC point (x, y) per opacity point of the followed view.
  std::vector<float> ComputeOpacityPointPositions();
  // Per colour point: left, top, right, bottom in canvas NDC.
  std::vector<float> ComputeColorPointRects() const;
  // Colour samples per chart column (-1 where the column lies outside the colour range).
  std::vector<int> ColumnColourSamples();
  void UpdateHover(platform::Point point);

  float RangeLow() const { return rangeLow_; }
  float RangeHigh() const { return rangeHigh_; }
  int HoveredColorPoint() const { return hovered_; }
  const std::vector<float>& OpacitySamples() const { return opacitySamples_; }
  const std::vector<float>& ColourSamples() const { return colourSamples_; }

 private:
  void DrawChart();
  void DrawBarFrame();
  void DrawOpacityPoints();
  void DrawColorPoints();
  int ColorPointCount();

  float chartLow_[3] = {0.1f, 0.1f, 0.0f};
  float chartHigh_[3] = {0.9f, 0.8f, 0.0f};
  float rangeLow_ = 0.0f;
  float rangeHigh_ = 1000.0f;
  float barHeight_ = 0.1f;
  std::int32_t followed_ = -1;
  std::int32_t hovered_ = -1;
  std::vector<float> opacitySamples_;
  std::vector<float> colourSamples_;  // RGB triples
  float opacityRange_[2] = {0, 0};
  float colourRange_[2] = {0, 0};
};

}  // namespace vx::tridex

// The batch reformation view ("Batch"): one plane of a batch plane label (a stack of parallel,
// evenly spaced planes placed on another view) drawn by the CPR pass, with patient letters at its
// edges and a slider for the plane index, and the export of the whole stack as a raw volume
// ("<base>.vol", unsigned 16-bit little-endian samples, planes in the label's stepping order,
// each H rows of W samples padded to a multiple of 4 bytes, bottom row first unless flipRows)
// with its description ("<base>.ini", section [BatchInfo]). The patient letters stand at fixed
// fractions of the view: left (0.02, 0.5), right (0.97, 0.5), bottom (0.5, 0.02), top (0.5, 0.96).
//
// Contract: UI thread only, as WindowCpr; the export needs the render core's context current.
// Export results: 1 done; 0 cancelled by a close request; -1 no label bound; -2 the label is not
// a batch plane label; -3 the data file could not be written (no description is written); -4 no
// current volume. While it runs the view covers the canvas off-screen with palette mode 2 (the
// pass writes the raw samples into a 16-bit target); between planes the host's event pump runs
// (input dropped, a close request cancels); afterwards the rectangle, palette mode and the
// label's plane index are as before. Messages (synchronous): WM_BATCH_EXPORT_BEGIN (1163),
// WM_BATCH_EXPORT_PLANE (1164, i, count) before each plane, WM_BATCH_EXPORT_DATA_CLOSED (1165)
// and WM_BATCH_EXPORT_DONE (1166).
#pragma once

#include <string>

#include "workstation/views/cpr_view.h"

namespace vx::tridex {

class WindowBatch : public WindowCpr {
 public:
  explicit WindowBatch(WindowManager* manager);

  void Render(MemoryInterface* target, MemoryInterface* destination) override;
  void DrawOverlayGl() override;
  int OnMouseWheel(std::uint32_t flags, int delta, platform::Point point) override;
  int SetBatchToolId(int id) override;
  void SetCprToolId(int) override {}
  // The export with rows bottom-up.
  int ExportBatch(const std::string& basePath) override { return Export(basePath, false); }
  int GetOrientationLetterCode(int side) const override;
  void GetViewName(std::string& out) const override { out = "Batch"; }
  void UpdateView(float* out) override;
  void DrawOrientationLetters() override;
  void UpdateSlab() override;
  int OnLeftDrag(std::uint32_t flags, platform::Point point) override;
  void DragSlider(platform::Point point) override;

  bool BuildCprPath() override;
  void BuildCprMatrix() override;
  bool GetCprPlacement(float* out, const float* m) override;

  int Export(const std::string& basePath, bool flipRows);
  // The fit matrix the last export rendered its planes with.
  const float* ExportFitMatrix() const { return exportFit_; }
  const int* EdgeLetters() const { return letters_; }

 private:
  // The plane frame's edge labels into letters_; false without a plane.
  bool PlaneLabels();

  int letters_[4] = {-1, -1, -1, -1};
  float exportFit_[16];
};

}  // namespace vx::tridex

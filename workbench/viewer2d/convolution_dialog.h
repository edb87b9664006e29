// CConvolutionDialog (dialog 382, "卷积核的设置"): edits the three weights of the 3x3 kernel the
// frame renderers apply to 16-bit frames (Settings().ConvolutionRate: centre, edge, corner) and
// the mode (Settings().EnableConvolution: 0 none, 1 convolution, 2 unsharp masking). The kernel
// is drawn as nine 60 x 60 cells in static 1204; a left click picks the group (centre, edges,
// corners), "加"/"减" or a right-drag step its weight by the step of edit 1205.
//
// The viewer creates it once, modeless and hidden, and sets itself as the viewer window, which
// gets WM_VIEWER_REDRAW after every change of a weight or the mode. Showing a weight rounds it to
// three decimals (the edit's text is taken back as the weight), so creating the dialog rounds the
// centre weight. Nothing is written to the configuration. Closing only hides it.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "platform/gui/dialog.h"
#include "workbench/viewer2d/draw_surface.h"

namespace platform {
class MessageTarget;
}

namespace vx {

class CConvolutionDialog : public platform::Dialog, public DrawSurface {
 public:
  static constexpr int IDD = 382;
  static constexpr int kKernel = 1204;
  static constexpr int kValue = 1209;
  static constexpr int kStep = 1205;
  static constexpr int kAdd = 1213;
  static constexpr int kSubtract = 1214;
  static constexpr int kKeepNormalised = 1207;
  static constexpr int kShowDifference = 1208;
  static constexpr int kModeNone = 1210;
  static constexpr int kModeNormal = 1211;
  static constexpr int kModeUnsharp = 1212;

  // Cells in order: centre, top, left, right, bottom, top-left, top-right, bottom-left,
  // bottom-right.
  static constexpr int kCellCount = 9;

  explicit CConvolutionDialog(QWidget* parent = nullptr);

  void SetViewerWindow(platform::MessageTarget* viewer) { viewer_ = viewer; }
  // 0 centre, 1 edges, 2 corners.
  int SelectedGroup() const { return group_; }
  const platform::Rect& Cell(int i) const { return cells_[i]; }
  // A left release at a point of static 1204's client area.
  void SelectAt(platform::Point point);
  // One step up (+1) or down (-1) of the selected weight by the step of edit 1205.
  void StepSelected(int direction);
  // A mouse move over static 1204 with the buttons `held`.
  void MoveOver(std::uint32_t held, platform::Point point);
  // c + 4e + 4k made 1 (nothing when the sum is nearly 0).
  static void Normalise(float* rates);

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnClose() override;
  void Draw(platform::DrawDC& dc) override;

 private:
  void ShowSelectedWeight();
  void TakeEditedWeight();
  void NotifyViewer();

  platform::MessageTarget* viewer_ = nullptr;
  platform::Rect cells_[kCellCount];
  int group_ = 0;
  int keepNormalised_ = 0;
  platform::Point previous_;
  int showing_ = 0;
};

}  // namespace vx

// The index segmentation panel of the mode dialogs: the index list (128 values in pages of 12
// rows with lock, 3D, 2D, name and colour cells), the threshold bar with its band, and the
// commands that run the host's whole-volume index passes.
//
// Contract:
// - UI thread. The panel owns no volume data: passes, renders and uploads go to the
//   IndexPanelHost. The label tables are the process-wide ones (IndexNameTable,
//   IndexColorTable, IndexColorLockTable, IndexSlotEnabled, IndexSlotAuxFlag as the 2D switch,
//   CurrentIndexSlot) and the threshold range is ThresholdLow / ThresholdHigh of the views.
// - The list and the bar are drawn into off-screen images of their client size and copied to the
//   target in one blit each. Points given to the hit tests are relative to the control's
//   top-left corner; the hosting dialog hit-tests the control rectangles (left <= x < right,
//   top <= y < bottom) before calling in.
// - Colours are chosen through platform::AskColor (its responder answers in tests).
#pragma once

#include <cstdint>
#include <string>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "platform/geometry.h"
// ThresholdDisplayMode and the other values the views read.
#include "workstation/views/view_display.h"

class QWidget;

namespace vx::tridex {

// 1 while the panel's index cut is armed: the render host's IndexEditActive under the panel's
// name, so a finished VR outline cut relabels the index (work model 24) instead of cutting the
// volume, whichever dialog armed it.
extern std::int32_t& IndexCutMode;

// What the panel needs of its dialog and render host.
class IndexPanelHost {
 public:
  // A canvas with a render host and a current volume.
  virtual bool HasVolume() = 0;
  // ShowWork::RunIndexPass on the current volume; range null or two texture values.
  virtual void RunIndexPass(int mode, const float* range) = 0;
  virtual void Render() = 0;
  virtual void InvalidateAll() = 0;
  // The amount the render host adds to every sample of the current volume.
  virtual std::int32_t ValueOffset() = 0;
  // WM_USER+107 (1) to the dialog: every view invalidated, one render.
  virtual void NotifyIndexChanged() = 0;
  // Moves the curve editor above button 1073 and shows it.
  virtual void ShowCurveEditor() = 0;

 protected:
  ~IndexPanelHost() = default;
};

class IndexList {
 public:
  static constexpr int kRows = 12;
  static constexpr int kValues = 128;
  enum Part { kNone = -1, kLock = 1, k3D = 2, k2D = 3, kName = 4, kColour = 5 };
  struct Hit {
    int row = -1;
    int part = kNone;
    bool valid = false;  // row 0..127
  };

  // Geometry from the control's client size, once at initialisation: twelve rows.
  void SetClientSize(int width, int height);
  // Shows `rows` rows (1..12) of the row height set above in a control now `height` pixels high
  // (a panel too low for twelve); the first row shown goes back to the start of its page.
  void SetShownRows(int rows, int height);
  int ShownRows() const { return shownRows_; }
  int RowHeight() const { return rowHeight_; }
  int NameWidth() const { return nameWidth_; }
  int FirstRow() const { return firstRow_; }
  int LastHitPart() const { return lastPart_; }

  // By the rows shown: false (nothing changed) on the first page, or on the last.
  bool PreviousPage();
  bool NextPage();

  Hit HitTestIndexList(platform::Point p);
  // Button releases inside the list; true when a table changed.
  bool LeftClick(platform::Point p, QWidget* dialog, IndexPanelHost& host);
  bool RightClick(platform::Point p, QWidget* dialog, IndexPanelHost& host);

  // Draws the off-screen image and copies it to `target` at (0, 0).
  void DrawIndexList(platform::DrawDC& target);
  const QImage& Image() const { return image_; }

 private:
  void PickColour(int row, QWidget* dialog);

  int width_ = 0;
  int height_ = 0;
  int rowHeight_ = 1;
  int nameWidth_ = 0;
  int firstRow_ = 0;
  int shownRows_ = kRows;
  int lastPart_ = kNone;
  QImage image_;
};

class ThresholdBar {
 public:
  static constexpr float kBottom = -2000.0f;
  static constexpr float kTop = 3000.0f;
  static constexpr float kRange = kTop - kBottom + 1.0f;  // 5001
  enum Drag { kNoDrag = -1, kHigh = 0, kLow = 1, kBand = 2 };

  void SetClientSize(int width, int height);
  int RowOf(float value) const;  // 0..height
  float ValueOf(int row) const;
  int HighRow() const { return highRow_; }
  int LowRow() const { return lowRow_; }
  int DragMode() const { return drag_; }

  // Left button down at row y: chooses the drag mode, then one drag step.
  void Press(int y);
  void ApplyThresholdDrag(int y);
  // A move without the button: the next step needs a press first.
  void ForgetDragPoint() { lastValue_ = -1.0f; }

  void DrawThresholdBar(platform::DrawDC& target);
  const QImage& Image() const { return image_; }

 private:
  int width_ = 0;
  int height_ = 0;
  int highRow_ = 0;
  int lowRow_ = 0;
  int drag_ = kNoDrag;
  float lastValue_ = -1.0f;
  QImage image_;
};

// The names of the skin layers the extraction and the index cut write (values 1 to 7), given by
// the multi-modal dialog after InitIndexTables; the other values keep theirs.
void NameSkinLayerValues();

// "%.0f" of a bound, as the edits show it.
std::string FormatBound(float value);

// The panel's commands on the host (each does nothing without a volume).
// 1184 / 1185: `countText` read as an integer; below 1 (or not a number) runs no pass.
int RunGrowPasses(IndexPanelHost& host, const std::string& countText, bool grow);
// 1190: the two edit texts as numbers, ordered, as texture values; false when not run.
bool RemoveRange(IndexPanelHost& host, const std::string& lowText, const std::string& highText);
// 1178: relabel 7 to 4 with IndexFromValue / IndexToValue, both 0 afterwards.
void UndoIndexCut(IndexPanelHost& host);
// 1181.
void ClearIndex(IndexPanelHost& host);
// 1197 / 1198: arms the index cut (the caller then arms the VR outline tool).
void ArmIndexCut();
// 1186: the band on or off in the slice views.
void SetThresholdShown(IndexPanelHost& host, bool shown);

}  // namespace vx::tridex

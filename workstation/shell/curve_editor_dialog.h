// CVrColorDialog: the modeless, resizable editor of the colour and opacity curves of volume
// rendering ("颜色阻光度曲线编辑"). It edits the curves where they live: those of the bound
// view (WindowInterface::GetColorFunction / GetOpacityFunction through the render host's window
// manager) or, with no view bound, the default curves of the DisplayParams. The mouse selects and
// drags points and picks colours (right button); the edit box with 保存, 新增 and 删除 retypes,
// adds and removes points; the wheel over a selected axis number changes the axis; 重置 restores
// the curves taken at binding; 导入... and 导出... read and write curve files.
//
// The curves stay valid: 保存 and 新增 refuse a midpoint, sharpness, opacity or colour channel
// outside 0..1 (and numbers that are not finite), keeping the edit's text; a point whose x passes
// a neighbour on 保存 is put back in x order; a dragged point stops short of its neighbours.
// Nothing records an undo step, so 撤销, 重做 and their counter stay hidden.
//
// After a drag step, a colour choice, 删除, 重置 and an import the owner gets WM_REDRAW_ALL
// (wParam 1) synchronously; 保存, 新增 and the axis changes redraw the canvas only.
//
// Contract: UI thread only. The display parameters, owner and render host are not owned and must
// outlive the dialog (or be replaced first). A top-level window, with or without a parent: closing
// hides it; DestroyWindow deletes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "workstation/shell/curve_canvas.h"

namespace vx::tridex {

class CurveRenderHost;
class DisplayParams;

class CVrColorDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 415;
  // Control ids of the form.
  static constexpr int kCanvas = 1122;
  static constexpr int kCanvasFrame = 1124;
  static constexpr int kEditLabel = 1131;
  static constexpr int kEdit = 1123;
  static constexpr int kSave = 1125;
  static constexpr int kAdd = 1127;
  static constexpr int kDelete = 1126;
  static constexpr int kHistoryText = 1134;
  static constexpr int kUndo = 1132;
  static constexpr int kRedo = 1133;
  static constexpr int kReset = 1113;
  static constexpr int kImport = 1129;
  static constexpr int kExport = 1128;
  static constexpr int kMore = 1130;

  // A parent keeps it a window of its own, above the parent and open to input while the parent
  // runs a modal loop.
  explicit CVrColorDialog(QWidget* parent = nullptr);
  ~CVrColorDialog() override;

  // Binding. The owner receives the notifications.
  void SetOwnerWindow(platform::MessageTarget* owner) { owner_ = owner; }
  void SetRenderHost(CurveRenderHost* host) { host_ = host; }
  // Axis -100..400, no selection, reset copies := the default curves.
  void AttachDisplayParams(DisplayParams* params);
  // Binds view `index` (nothing for a view without curves); see the file comment.
  void LoadFromWindow(int index);
  // Redraws the canvas while the dialog is shown.
  void Redraw();

  // The curves under edit. In the product modes 5 and 6 (the host's) those of an index slot of
  // the display parameters' IndexTransferFunctionSet: the first entry of IndexSlots(), or
  // CurrentIndexSlot when the list is empty; none for a slot outside 0..127. Otherwise those of
  // the bound view, or the default curves with no view bound.
  ColorTransferFunction* CurrentColorCurve() const;
  OpacityTransferFunction* CurrentOpacityCurve() const;
  // The index values the dialog of mode 6 has the editor work on (empty otherwise).
  std::vector<int>& IndexSlots() { return indexSlots_; }
  // The slot whose curves are edited in the modes 5 and 6; -1 in other modes or out of range.
  int IndexSlotUnderEdit() const;
  // Resamples the edited slots (the list, or CurrentIndexSlot) in the modes 5 and 6, so the VR
  // views' tables follow the curves; nothing in other modes.
  void RebuildIndexSlots();

  // The buttons' operations.
  void ApplyEdit();
  void AddPointFromEdit();
  void DeletePointFromEdit();
  void ResetCurves();
  void ToggleLists();
  void ImportCurveFile();
  void ExportCurveFile();
  // Right-button release: the colour chooser for the selected colour point.
  void EditSelectedColor();
  // The wheel on the selected axis item; false when the selection is no axis item.
  bool WheelAxis(int delta);
  void ShowPressedInEdit();
  void LayoutControls(int cx, int cy);

  // State, for the owner and tests.
  int AxisMin() const { return canvas_.axisMin; }
  int AxisMax() const { return canvas_.axisMax; }
  void SetAxis(int min, int max);
  int BoundView() const { return canvas_.boundView; }
  CurveItem Selection() const { return canvas_.selected; }
  CurveItem Pressed() const { return pressed_; }
  bool ListsShown() const { return canvas_.listsShown; }
  const CurveCanvas& Canvas() const { return canvas_; }
  const ColorTransferFunction& ResetColor() const { return resetColor_; }
  const OpacityTransferFunction& ResetOpacity() const { return resetOpacity_; }
  // Canvas coordinates of a point in the dialog's client area and back.
  platform::Point DialogToCanvas(platform::Point p) const;
  platform::Point CanvasToDialog(platform::Point p) const;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnDrawItem(int id, platform::DrawItemStruct& dis) override;
  void OnSize(std::uint32_t type, int cx, int cy) override;
  void OnShowWindow(bool show, std::uint32_t status) override;
  void OnClose() override;
  void OnDestroy() override;
  void OnLButtonDown(std::uint32_t flags, platform::Point client) override;
  void OnLButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnRButtonDown(std::uint32_t flags, platform::Point client) override;
  void OnRButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnMouseMove(std::uint32_t flags, platform::Point client) override;
  bool OnMouseWheel(std::uint32_t flags, int delta, platform::Point screen) override;

 private:
  void NotifyOwner();
  bool HitTest(platform::Point canvasPoint);
  // Drag steps; true when the point moved.
  bool DragOpacityPoint();
  bool DragColorPoint();
  std::vector<double> ReadEditFields() const;
  void Undo();
  void Redo();

  CurveCanvas canvas_;
  DisplayParams* params_ = nullptr;
  platform::MessageTarget* owner_ = nullptr;
  CurveRenderHost* host_ = nullptr;
  std::vector<int> indexSlots_;
  CurveItem pressed_;
  ColorTransferFunction resetColor_;
  OpacityTransferFunction resetOpacity_;
  // Positions of the undo ring; nothing records a step, so they stay 0.
  int oldest_ = 0;
  int newest_ = 0;
  int current_ = 0;
  bool buttonHeld_ = false;
};

}  // namespace vx::tridex

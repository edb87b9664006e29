// The common base of every view on the 3D workstation's canvas: the state all views share (place
// on the canvas as fractions, matrices, ViewFrame, tool and drag, render parameters, corner
// texts, lock icon) and a default for every slot of WindowInterface, in the interface's order,
// followed by the operations the base appends. View classes replace what they need.
//
// Contract: UI thread only. A view belongs to its WindowManager (not owned here), which gives the
// canvas size, the view list and the host; without a manager the canvas counts as 1 x 1 and
// everything that needs the host does nothing. A view never deletes itself. Points are canvas
// client pixels with y down unless said otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "workstation/labels/window_interface.h"
#include "workstation/render/corner_text.h"
#include "workstation/render/view_styles.h"
#include "workstation/views/view_frame.h"
#include "workstation/views/view_host.h"

namespace vx::tridex {

class WindowBase : public WindowInterface {
 public:
  explicit WindowBase(WindowManager* manager);
  ~WindowBase() override;
  WindowBase(const WindowBase&) = delete;
  WindowBase& operator=(const WindowBase&) = delete;

  // ---- WindowInterface, in slot order ----
  void Render(MemoryInterface*, MemoryInterface*) override {}
  bool IsShown() const override;
  void SetShown(int shown) override { shown_ = shown; }
  void SetPosition(float x, float y) override;
  void SetSize(float w, float h) override;
  void GetPixelOrigin(int& x, int& y) const override;
  void GetPosition(float& x, float& y) const override;
  void GetPixelSize(int& w, int& h) const override;
  void GetSize(float& w, float& h) const override;
  bool HitTest(platform::Point point) const override;
  void DrawOverlayGl() override;
  void DrawOverlayGdi(platform::DrawDC& dc) override;
  int ClampToWindow(platform::Point& out, platform::Point point) const override;
  void CopyLayout(const WindowInterface& other) override;
  void GetViewportMatrix(float* out) const override;
  void GetPixelMatrix(float* out) const override;
  int SetTool(int tool) override;
  int GetOperation() const override { return operation_; }
  int GetTool() const override { return tool_; }
  void RestorePreviousTool() override;
  void Invalidate() override { dirty_ = 1; }
  int OnLButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(std::uint32_t, platform::Point) override { return 0; }
  int OnMouseWheel(std::uint32_t, int, platform::Point) override { return 0; }
  int OnRButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnRButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnLButtonDblClk(std::uint32_t flags, platform::Point point) override;
  int OnAuxButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnAuxButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnBroadcast(int, std::intptr_t) override { return 0; }
  void SetOrientation(int kind) override;
  int GetOrientation() const override { return orientationKind_; }
  bool IsMaximised() const override { return maximised_ != 0; }
  const float* GetModelMatrix() const override { return modelViewMatrix_; }
  void GetTextureMatrix(float* out) const override;
  float GetSliceDepth() const override { return -1.0f; }
  bool GetSlicePlaneMatrix(float* out) const override;
  int GetType() const override { return type_; }
  int GetSubKind() const override { return 0; }
  void AddOpacityPoint(float, float, float, float) override {}
  void ClearOpacityPoints() override {}
  void PostOpacityPoints() override {}
  void AddColorPoint(float, float, float, float, float, float) override {}
  void ClearColorPoints() override {}
  void PostColorPoints() override {}
  void UploadTransferFunction() override {}
  void InitTransferFunction() override {}
  bool HasTransferFunction() const override { return false; }
  void SetFrameVisible(int visible) override { frameVisible_ = visible; }
  void SetSliceLinesMovable(int) override {}
  int IsFrameVisible() const override { return frameVisible_; }
  void ToggleMaximise(int maximise) override;
  void ToggleMaximiseMpr(int maximise) override;
  ViewRenderParams* GetRenderParameters() override { return &renderParams_; }
  void SetWindowLevelInfo(const std::int32_t* words) override;
  int AddCornerText() override;
  void ClearCornerTexts() override;
  void SetCornerTexts(const SubscriptList& list) override;
  void ParseCornerText(int index, std::string_view text) override;
  void AddCornerTextsFromStrings(const std::vector<std::string>& texts) override;
  void SetCornerTextKey(int index, std::string_view text) override;
  void SetCornerTextClickMask(int index, std::string_view text) override;
  void SetCornerTextHeights(int index, int normal, int maximised) override;
  void SetCornerTextColor(int index, const float* rgb) override;
  void SetCornerTextBackColor(int index, const float* rgb) override;
  void SetCornerTextPlacement(int index, platform::Point p, platform::Point q) override;
  void SetCornerTextAnchorPoints(int index, const float* p, const float* q) override;
  void SetCornerTextClickRect(int index, const float* a, const float* b, const float* c,
                              const float* d) override;
  void SetCornerTextVisible(int index, int visible) override;
  void SetCornerText(int index, std::string_view text) override;
  SubscriptList* GetCornerTexts() override { return &cornerTexts_; }
  WindowManager* GetManager() const override { return manager_; }
  ShowWork* GetShowWork() const override;
  void StepCrossPoint(int) override {}
  void Reset(int flags) override;
  void RequestFit() override;
  void RotateFrame(const float*) override {}
  void MultiplyMatrix(const float*) override {}
  void RotateSliceLines(float) override {}
  void SaveMatrices() override;
  int GetId() const override;
  void SetLabelsShown(int shown) override { labelsShown_ = shown; }
  int AreLabelsShown() const override { return labelsShown_; }
  int GetCprToolId() const override { return -1; }
  void SetCprToolId(int) override {}
  void GetViewNormal(float* out) const override;
  int SetBatchToolId(int) override { return 0; }
  void SetPathLabel(int) override {}
  int GetPathLabel() const override { return -1; }
  int GetTextCommandMatrix(float*) override { return 0; }
  void RotateSliceAboutX(float) override {}
  void RotateSliceAboutY(float) override {}
  void SetSliceOffset(float) override {}
  void SetSlabThickness(float) override {}
  CursorSet* GetCursorSet() const override;
  void SetRenderObjects(const int*, int) override {}
  void DropRenderObject(int) override {}
  void ComputeMatrix(float* out) override;
  void PostObjectList() override {}
  void SetObjectAttributes(int, const float*) override {}
  void RotateAboutAxis(const float*, float) override {}
  void SetViewDirection(const float*) override {}
  void ResetView() override {}
  int SelectObject(platform::Point) override { return 0; }
  void RemoveObject(int) override {}
  void SetObjectFlag(int, int) override {}
  void RefreshObjects() override {}
  int Reserved1() override { return 0; }
  bool GetSlicePlane(float*) const override { return false; }
  void GetSliceOrigin(float*) const override {}
  void PixelToNormalized(float* out, platform::Point point) const override;
  void NormalizedToPixel(platform::Point& out, const float* ndc) const override;
  const float* GetViewMatrix() const override { return viewMatrix_; }
  void RotateCprDegrees(float) override {}
  void SetCprImageRotation(float) override {}
  void MirrorCpr(int) override {}
  void ClearReservedFlag() override { reservedFlag_ = 0; }
  int GetCprMode() const override { return -1; }
  const Point3* GetCprCurvePoints(int& count) override;
  const Point3* GetCprCurvePoints2(int& count) override;
  void RotateCpr(float) override {}
  void SetCprMode(int) override {}
  int SampleCpr(const float*, float*) override { return 0; }
  int SampleCprCross(const float*, float*) override { return 0; }
  platform::Point GetLastPointer() const override { return lastPoint_; }
  void SetInputLocked(int locked) override { inputLocked_ = locked; }
  bool PickVolumePoint(Point3&, platform::Point) override { return false; }
  int GetRenderObjectIndex() const override { return volumeIndex_; }
  void SetRenderObjectIndex(int index) override { volumeIndex_ = index; }
  int GetCprState() const override { return 0; }
  int SetCprState(int) override { return 0; }
  void SetCprLocked(int) override {}
  bool IsCprLocked() const override { return false; }
  void ToggleCprLock() override {}
  void ClearInitialOrientation() override { orientationCaptured_ = 0; }
  void SetCprMarker(const Point3&) override {}
  void ClearCprMarker() override {}
  float GetPixelSpacing() const override;
  OpacityTransferFunction* GetOpacityFunction() override { return nullptr; }
  ColorTransferFunction* GetColorFunction() override { return nullptr; }
  void RenderVolume() override {}
  void AddSubWindow(WindowInterface*) override {}
  bool AttachSubWindow(WindowInterface*) override { return false; }
  void SetOpacityFunction(const OpacityTransferFunction&) override {}
  void SetColorFunction(const ColorTransferFunction&) override {}
  void MarkTransferFunctionsSet() override {}
  void SetMixRate(float) override {}
  void SetPaletteMode(int mode) override;
  void GetViewName(std::string& out) const override;
  void PostWindowLevel() override;
  bool SupportsVolumePick() const override { return false; }
  int ExportBatch(const std::string&) override { return 0; }
  int GetOrientationLetterCode(int side) const override;
  int ApplyPendingSlice() override { return 0; }
  void ShiftTransferFunctions(float) override {}
  void ShiftOpacityFunction(float) override {}
  void AccelerateDrag(int) override {}
  void Zoom(float factor) override;
  void SetPendingSlice(int) override {}
  bool HasPendingSlice() const override { return false; }
  void SetPendingDirection(int direction) override {
    pendingDirection_ = static_cast<std::uint8_t>(direction);
  }
  void RenderSurface() override {}
  int StepWindowLevel(int) override { return 0; }
  int SetEditMask(int mask) override;
  void RequestPositionMap() override { positionMapRequest_ = 1; }
  bool UsesWindowLevel() const override { return true; }
  int SetFlyParameter(int, float) override { return 0; }
  void EmitFrameVertices(float* out) override;
  void ResetViewFrame() override;
  void DrawCornerTexts(platform::DrawDC& dc) override;
  void FillPickContext(LabelPickContext& out) const override;
  void SetLockState(int state) override { lockState_ = state; }
  bool IsPointerOnLockIcon() const override;
  const ViewFrame* GetViewFrame() const override { return &frame_; }
  void CollectCprToolId(std::vector<float>&) override {}
  void AddCprOffset(float) override {}
  float GetCprOffset() const override { return 0.0f; }
  void SetCprOffset(float) override {}
  void SetSliceOption(int, int) override {}
  void MultiplyViewMatrix(const float* matrix) override;
  void ClearVrFlag() override {}
  int Reserved2() override { return 0; }
  bool IsActive() const override;
  void RecomputeMatrices(float* out) override;
  int IsCprVerticalReady() const override { return 1; }
  void SetLinked(int linked) override { linked_ = linked; }
  int IsLinked() const override { return linked_; }
  void SetLinkedWindow(int index) override { linkedWindow_ = index; }
  int GetLinkedWindowIndex() const override { return linkedWindow_; }
  void SetProjectionParameter(int, float) override {}
  int IsOnCurrentSlice(const Point3&) const override { return 0; }

  // ---- appended by the base, in slot order ----
  // Canvas fractions (0 to 1, y up) to model space, from the model-view matrix of the last build.
  virtual void ComputeTextureMatrix2(float* out);
  // As ClampToWindow with rounded edges; the range includes the right and top edge. Returns
  // out.y.
  virtual int ClampToWindowRounded(platform::Point& out, platform::Point point) const;
  virtual void Reserved3() {}
  virtual int IsOrientation(int) const { return 0; }
  virtual int BuildOrientationMatrix(float* out, int kind);
  // Float canvas point (x, y) to canvas NDC (x, y, 0); canvas NDC to float pixels (x, y).
  virtual void PixelToNormalizedF(float* out, const float* point) const;
  virtual void NormalizedToPixelF(float* out, const float* ndc) const;
  virtual void SetNegative(int flag);
  virtual int TestEditMask(int mask) const { return mask & editMask_; }
  virtual bool IsActiveWindow() const { return IsActive(); }
  virtual bool HasValueMeasureLabels() const;
  virtual void RestoreOrientationMatrix();
  virtual WindowInterface* GetLinkedWindow() const;
  virtual void RotateByDrag(platform::Point point);
  virtual void ApplyObjectMatrix(const float* frameMatrix);
  virtual void PanByDrag(platform::Point point);
  virtual void FitToVolume(const float* matrix);
  // Host matrix x look-at matrix of the frame; out unchanged without a host.
  virtual void GetFrameMatrix(float* out) const;
  virtual void UpdateView(float*) {}
  virtual void DrawWindowLevelGl();
  virtual void DrawWindowLevelGdi(platform::DrawDC& dc);
  virtual void DrawOrientationLetters();
  virtual void DrawOrientationLetters2(platform::DrawDC& dc);
  // Four letter codes: left, right, bottom, top.
  virtual void DrawOrientationMarker(const std::int32_t* codes);
  virtual void Reserved4() {}
  virtual void Reserved5() {}
  virtual void DrawCaption(platform::DrawDC& dc);
  virtual void DrawCentreMarker();
  virtual void Reserved6() {}
  virtual void DrawLockIcon(platform::DrawDC& dc);
  virtual void DrawThresholdRange(platform::DrawDC& dc);
  virtual void RotateAboutViewAxis(float angle);

  // ---- non-virtual operations the view classes call ----
  // A button held in flags (1 left, 2 right, 4 third) whose flag is clear gets its press slot.
  void CatchUpButtons(std::uint32_t flags, platform::Point point);
  // The host cursor for a drag or hover operation (operation 5 keeps the cursor).
  void SetOperationCursor(int operation, int subState);
  // The kind the view matrix shows (4 oblique).
  int ClassifyOrientation() const;
  // One trackball step from the last pointer point to `point`.
  void RotateFrameByDrag(platform::Point point);

  // Where an overlay goes: the view's unit-square point (a w + dx) / w, (b h + dy) / h, (0, 0)
  // for a view under one pixel; in canvas NDC and in canvas pixels (y down).
  void OverlayNdc(float a, float b, float dx, float dy, float* out) const;
  void OverlayPixel(float a, float b, float dx, float dy, float* out) const;

  // ---- state the view classes and the manager reach ----
  int SerialNumber() const { return serial_; }
  void SetType(int type) { type_ = type; }
  int IsDirty() const { return dirty_; }
  void ClearDirty() { dirty_ = 0; }
  void SetLastPointer(platform::Point point) { lastPoint_ = point; }
  platform::Point GetPressPoint() const { return pressPoint_; }
  void SetOperation(int operation) { operation_ = operation; }
  int GetPreviousTool() const { return previousTool_; }
  int GetEditMask() const { return editMask_; }
  int GetLockState() const { return lockState_; }
  const platform::Rect& GetLockRect() const { return lockRect_; }
  const std::int32_t* GetOrientationCodes() const { return orientationCodes_; }
  ViewFrame& Frame() { return frame_; }
  float* CanvasMatrix() { return canvasMatrix_; }
  const float* CanvasMatrix() const { return canvasMatrix_; }
  const float* SavedCanvasMatrix() const { return savedCanvasMatrix_; }
  float* MutableViewMatrix() { return viewMatrix_; }
  const float* InitialCanvasMatrix() const { return initialCanvasMatrix_; }
  bool IsMatrixBuilt() const { return matrixBuilt_ != 0; }
  bool IsInitialMatrixSaved() const { return initialMatrixSaved_ != 0; }
  bool IsFrameInitialised() const { return frameInitialised_ != 0; }
  int GetInitialOrientationKind() const { return initialOrientationKind_; }
  bool IsOrientationCaptured() const { return orientationCaptured_ != 0; }
  std::int32_t ViewClassWord(int i) const { return viewClassWords_[i]; }
  void SetViewClassWord(int i, std::int32_t value) { viewClassWords_[i] = value; }
  void SetViewSnapped(int snapped) { viewSnapped_ = static_cast<std::uint8_t>(snapped); }
  int ButtonFlags() const {
    return (leftDown_ ? 1 : 0) | (rightDown_ ? 2 : 0) | (auxDown_ ? 4 : 0);
  }
  void SetDragged(int dragged) { dragged_ = dragged; }
  int IsDragged() const { return dragged_; }
  // Canvas size of the manager; 1 x 1 without one.
  int CanvasWidth() const;
  int CanvasHeight() const;
  ViewHost* Host() const;

  // The process-wide serial-number counter (the next view takes this value).
  static int NextSerialNumber();

 protected:
  // Corner texts reach the view through this adapter (their owner interface).
  class CornerTextOwner : public SubscriptView {
   public:
    explicit CornerTextOwner(WindowBase* view) : view_(view) {}
    void GetPixelMatrix(float* matrix) const override { view_->GetPixelMatrix(matrix); }
    platform::Size GetPixelSize() const override;
    platform::Point GetPixelOrigin() const override;
    int GetCanvasHeight() const override { return view_->CanvasHeight(); }
    bool IsMaximised() const override { return view_->IsMaximised(); }
    SubscriptHost* GetShowWork() const override;
    platform::Rect CaptionBox(platform::DrawDC& dc) const override { return view_->CaptionBox(dc); }

   private:
    WindowBase* view_;
  };
  // The canvas pixel box of the caption DrawCaption draws (empty without a name).
  platform::Rect CaptionBox(platform::DrawDC& dc) const;

  SubscriptNode* CornerTextAt(int index) const;
  // Where the GDI orientation letter of a side (left, right, bottom, top) goes: a fraction of
  // the view and a pixel offset (a, b, dx, dy), as the overlays place their texts.
  virtual void OrientationLetterPlace(int side, float* place) const;
  // Pixels from the view's bottom edge to the window/level text.
  virtual float WindowLevelTextRise() const { return 32.0f; }
  // Whether the view draws the window/level text with the GDI overlay (the letters keep clear
  // of it).
  virtual bool ShowsWindowLevelGdi() const { return false; }
  // Where the GDI window/level text goes (its top-left canvas pixel) and its box: its rise,
  // raised above any corner text it would cover.
  platform::Rect WindowLevelGdiBox(platform::DrawDC& dc, float* at) const;
  // Canvas pixel boxes (y down) of the view's own texts: the corner texts, the caption and the
  // GDI window/level text where the view draws it.
  std::vector<platform::Rect> OverlayTextBoxes(platform::DrawDC& dc) const;
  // Those boxes and the four GDI orientation letters' (left, right, bottom, top) where
  // DrawOrientationLetters2 puts them, for the overlays that must keep clear of them all.
  std::vector<platform::Rect> OverlayBoxesWithLetters(platform::DrawDC& dc);
  // Where DrawOrientationLetters2 puts the letters: their top-left canvas pixels and boxes
  // (outline included); false, with nothing placed, when the view's volume does not exist.
  bool PlaceOrientationLetters(platform::DrawDC& dc, float (&at)[4][3], platform::Rect (&boxes)[4]);
  // The matrix build shared by ComputeMatrix and RecomputeMatrices.
  void BuildMatrices();
  void SendToHost(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) const;
  // The six orientation-letter codes from the frame and the volume's patient orientation;
  // false (codes unchanged) when the view's volume does not exist.
  bool UpdateOrientationCodes();
  // Four letters (left, right, bottom, top) at the GL letter places, white with a shadow.
  void DrawLetters(const std::int32_t* codes);
  // Invalidate, clear the host's canvas and brush mask, then tell the host window the state.
  void FinishMaximiseToggle(std::intptr_t state);
  // The volume's geometry for this view; false when the volume does not exist.
  bool ViewVolume(ViewVolumeGeometry& out) const;
  // GDI text at a canvas pixel in a style.
  static void DrawStyledText(platform::DrawDC& dc, const float* pixel, std::string_view text,
                             const TextStyle& style);

  std::int32_t type_ = 0;
  std::int32_t shown_ = 1;
  float x_ = 0.0f, y_ = 0.0f, w_ = 1.0f, h_ = 1.0f;
  std::int32_t maximised_ = 0;
  float savedX_ = 0.0f, savedY_ = 0.0f, savedW_ = 1.0f, savedH_ = 1.0f;
  std::int32_t linked_ = 0;
  WindowManager* manager_;
  std::int32_t leftDown_ = 0, rightDown_ = 0, auxDown_ = 0;
  platform::Point pressPoint_{0, 0};
  platform::Point lastPoint_{-1, -1};
  std::int32_t operation_ = 0;
  std::int32_t hoverOperation_ = 0;
  std::int32_t tool_ = 0;
  std::int32_t previousTool_ = 0;
  std::int32_t dirty_ = 1;
  float viewMatrix_[16];
  float savedViewMatrix_[16];
  float initialOrientationMatrix_[16];
  std::int32_t orientationCaptured_ = 0;
  ViewFrame frame_;
  std::int32_t frameInitialised_ = 0;
  float canvasMatrix_[16];
  float savedCanvasMatrix_[16];
  std::int32_t matrixBuilt_ = 0;
  float initialCanvasMatrix_[16];
  std::int32_t initialMatrixSaved_ = 0;
  float modelViewMatrix_[16];
  ViewRenderParams renderParams_;
  CornerTextOwner cornerTextOwner_{this};
  SubscriptList cornerTexts_;
  std::int32_t frameVisible_ = 1;
  std::int32_t serial_;
  std::int32_t labelsShown_ = 1;
  std::int32_t orientationKind_ = 0;
  std::int32_t initialOrientationKind_ = 0;
  std::int32_t reservedFlag_ = 0;
  std::int32_t inputLocked_ = 0;
  std::int32_t volumeIndex_ = 0;
  std::int32_t dragged_ = 0;
  std::int32_t orientationCodes_[6] = {0, 0, 0, 0, 0, 0};
  std::uint8_t pendingDirection_ = 0;
  std::uint8_t pendingSlice_ = 0;
  std::int32_t editMask_ = 0x7fff;
  std::uint8_t positionMapRequest_ = 0;
  std::int32_t lockState_ = 0;
  platform::Rect lockRect_{0, 0, 32, 32};
  std::int32_t viewClassWords_[3] = {-1, 0, -1};
  std::uint8_t viewSnapped_ = 0;
  std::int32_t linkedWindow_ = -1;
};

}  // namespace vx::tridex

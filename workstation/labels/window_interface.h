// The one interface behind every view of the 3D workstation's canvas, in slot order. It is pure:
// the views' common base implements every slot with its default and the view classes replace
// what they need. The labels use a handful of slots (type and id, hit test, model matrix,
// volume picking, pixel conversions, pick context, slice plane, value read-back request).
//
// Contract: UI thread only. Points are canvas client pixels with y down unless a slot says
// otherwise; NDC is the canvas's normalised device space (-1..1, y up); matrices are the
// column-major 4x4 floats of shared/matrix4.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "shared/buffers.h"

namespace platform {
class DrawDC;
class MessageTarget;
}  // namespace platform

namespace vx::tridex {

using vx::Point3;

class WindowManager;
class ShowWork;
class CursorSet;
class SubscriptList;
class MemoryInterface;
class ColorTransferFunction;
class OpacityTransferFunction;
struct ViewRenderParams;
struct ViewFrame;

// What a view hands the labels for picking and text placement (FillPickContext), in this order.
struct LabelPickContext {
  float modelToPixel[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::int32_t viewWidth = 0;  // pixels
  std::int32_t viewHeight = 0;
  std::int32_t originX = 0;  // pixel origin of the view, y from the bottom
  std::int32_t originY = 0;
  platform::Point lastPoint{-1, -1};
  platform::Point pressPoint{0, 0};
  platform::MessageTarget* hostWindow = nullptr;
  std::int32_t unchanged = 0;  // left as it was by FillPickContext
  float one = 1.0f;
  std::int32_t typeBit = 0;
  std::int32_t serialNumber = 0;
  std::int32_t canvasWidth = 1;
  std::int32_t canvasHeight = 1;
};

class WindowInterface {
 public:
  virtual ~WindowInterface() = default;
  // Draws the view into its rectangle of the host's two target framebuffers.
  virtual void Render(MemoryInterface* target, MemoryInterface* second) = 0;
  virtual bool IsShown() const = 0;
  virtual void SetShown(int shown) = 0;
  // Fractions of the canvas, y from the bottom.
  virtual void SetPosition(float x, float y) = 0;
  virtual void SetSize(float w, float h) = 0;
  // Canvas pixels, y counted from the bottom.
  virtual void GetPixelOrigin(int& x, int& y) const = 0;
  virtual void GetPosition(float& x, float& y) const = 0;
  virtual void GetPixelSize(int& w, int& h) const = 0;
  virtual void GetSize(float& w, float& h) const = 0;
  // Canvas point (y down) inside the rectangle.
  virtual bool HitTest(platform::Point point) const = 0;
  virtual void DrawOverlayGl() = 0;
  virtual void DrawOverlayGdi(platform::DrawDC& dc) = 0;
  // Returns out.y.
  virtual int ClampToWindow(platform::Point& out, platform::Point point) const = 0;
  virtual void CopyLayout(const WindowInterface& other) = 0;
  // Unit square of the view to canvas NDC (4x4).
  virtual void GetViewportMatrix(float* out) const = 0;
  // Unit square of the view to canvas pixels, y down (4x4).
  virtual void GetPixelMatrix(float* out) const = 0;
  virtual int SetTool(int tool) = 0;
  virtual int GetOperation() const = 0;
  virtual int GetTool() const = 0;
  virtual void RestorePreviousTool() = 0;
  virtual void Invalidate() = 0;
  virtual int OnLButtonDown(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnLButtonUp(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnMouseMove(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnMouseWheel(std::uint32_t flags, int delta, platform::Point point) = 0;
  virtual int OnRButtonUp(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnRButtonDown(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnLButtonDblClk(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnAuxButtonDown(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnAuxButtonUp(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnBroadcast(int code, std::intptr_t value) = 0;
  virtual void SetOrientation(int kind) = 0;
  virtual int GetOrientation() const = 0;
  virtual bool IsMaximised() const = 0;
  // Column-major 4x4 from volume coordinates to canvas NDC.
  virtual const float* GetModelMatrix() const = 0;
  virtual void GetTextureMatrix(float* out) const = 0;
  virtual float GetSliceDepth() const = 0;
  virtual bool GetSlicePlaneMatrix(float* out) const = 0;
  // The view's one type bit (1 MPR, 2 VR, 4 CPR, 8 endoscopy, ...).
  virtual int GetType() const = 0;
  virtual int GetSubKind() const = 0;
  virtual void AddOpacityPoint(float position, float opacity, float midpoint, float sharpness) = 0;
  virtual void ClearOpacityPoints() = 0;
  virtual void PostOpacityPoints() = 0;
  virtual void AddColorPoint(float position, float r, float g, float b, float midpoint,
                             float sharpness) = 0;
  virtual void ClearColorPoints() = 0;
  virtual void PostColorPoints() = 0;
  virtual void UploadTransferFunction() = 0;
  virtual void InitTransferFunction() = 0;
  virtual bool HasTransferFunction() const = 0;
  virtual void SetFrameVisible(int visible) = 0;
  virtual void SetSliceLinesMovable(int movable) = 0;
  virtual int IsFrameVisible() const = 0;
  virtual void ToggleMaximise(int maximise) = 0;
  virtual void ToggleMaximiseMpr(int maximise) = 0;
  virtual ViewRenderParams* GetRenderParameters() = 0;
  // Four words: render-parameter words 1 to 4.
  virtual void SetWindowLevelInfo(const std::int32_t* words) = 0;
  virtual int AddCornerText() = 0;
  virtual void ClearCornerTexts() = 0;
  virtual void SetCornerTexts(const SubscriptList& list) = 0;
  virtual void ParseCornerText(int index, std::string_view text) = 0;
  virtual void AddCornerTextsFromStrings(const std::vector<std::string>& texts) = 0;
  virtual void SetCornerTextKey(int index, std::string_view text) = 0;
  virtual void SetCornerTextClickMask(int index, std::string_view text) = 0;
  virtual void SetCornerTextHeights(int index, int normal, int maximised) = 0;
  virtual void SetCornerTextColor(int index, const float* rgb) = 0;
  virtual void SetCornerTextBackColor(int index, const float* rgb) = 0;
  virtual void SetCornerTextPlacement(int index, platform::Point p, platform::Point q) = 0;
  virtual void SetCornerTextAnchorPoints(int index, const float* p, const float* q) = 0;
  virtual void SetCornerTextClickRect(int index, const float* a, const float* b, const float* c,
                                      const float* d) = 0;
  virtual void SetCornerTextVisible(int index, int visible) = 0;
  virtual void SetCornerText(int index, std::string_view text) = 0;
  virtual SubscriptList* GetCornerTexts() = 0;
  virtual WindowManager* GetManager() const = 0;
  virtual ShowWork* GetShowWork() const = 0;
  virtual void StepCrossPoint(int step) = 0;
  virtual void Reset(int flags) = 0;
  virtual void RequestFit() = 0;
  virtual void RotateFrame(const float* rotation) = 0;
  virtual void MultiplyMatrix(const float* matrix) = 0;
  virtual void RotateSliceLines(float angle) = 0;
  virtual void SaveMatrices() = 0;
  // Index in the window manager's list, -1 when absent.
  virtual int GetId() const = 0;
  virtual void SetLabelsShown(int shown) = 0;
  // The label manager draws its listed labels here only while non-zero.
  virtual int AreLabelsShown() const = 0;
  virtual int GetCprToolId() const = 0;
  virtual void SetCprToolId(int id) = 0;
  virtual void GetViewNormal(float* out) const = 0;
  virtual int SetBatchToolId(int id) = 0;
  virtual void SetPathLabel(int id) = 0;
  virtual int GetPathLabel() const = 0;
  virtual int GetTextCommandMatrix(float* out) = 0;
  virtual void RotateSliceAboutX(float angle) = 0;
  virtual void RotateSliceAboutY(float angle) = 0;
  virtual void SetSliceOffset(float offset) = 0;
  virtual void SetSlabThickness(float thickness) = 0;
  virtual CursorSet* GetCursorSet() const = 0;
  virtual void SetRenderObjects(const int* indices, int count) = 0;
  virtual void DropRenderObject(int index) = 0;
  virtual void ComputeMatrix(float* out) = 0;
  virtual void PostObjectList() = 0;
  virtual void SetObjectAttributes(int index, const float* values) = 0;
  virtual void RotateAboutAxis(const float* axis, float angle) = 0;
  virtual void SetViewDirection(const float* direction) = 0;
  virtual void ResetView() = 0;
  virtual int SelectObject(platform::Point point) = 0;
  virtual void RemoveObject(int index) = 0;
  virtual void SetObjectFlag(int index, int flag) = 0;
  virtual void RefreshObjects() = 0;
  virtual int Reserved1() = 0;
  // The slice plane's normal (3 floats); false for a view without one.
  virtual bool GetSlicePlane(float* normal) const = 0;
  virtual void GetSliceOrigin(float* out) const = 0;
  // Canvas pixel to canvas NDC (x, y, 0).
  virtual void PixelToNormalized(float* out, platform::Point point) const = 0;
  virtual void NormalizedToPixel(platform::Point& out, const float* ndc) const = 0;
  virtual const float* GetViewMatrix() const = 0;
  virtual void RotateCprDegrees(float degrees) = 0;
  virtual void SetCprImageRotation(float degrees) = 0;
  virtual void MirrorCpr(int mirror) = 0;
  virtual void ClearReservedFlag() = 0;
  virtual int GetCprMode() const = 0;
  virtual const Point3* GetCprCurvePoints(int& count) = 0;
  virtual const Point3* GetCprCurvePoints2(int& count) = 0;
  virtual void RotateCpr(float angle) = 0;
  virtual void SetCprMode(int mode) = 0;
  virtual int SampleCpr(const float* in, float* out) = 0;
  virtual int SampleCprCross(const float* in, float* out) = 0;
  virtual platform::Point GetLastPointer() const = 0;
  virtual void SetInputLocked(int locked) = 0;
  // The volume point under the canvas point; false when nothing is hit (out unchanged).
  virtual bool PickVolumePoint(Point3& out, platform::Point point) = 0;
  // Index of the view's volume in the host's volume list.
  virtual int GetRenderObjectIndex() const = 0;
  virtual void SetRenderObjectIndex(int index) = 0;
  virtual int GetCprState() const = 0;
  virtual int SetCprState(int state) = 0;
  virtual void SetCprLocked(int locked) = 0;
  virtual bool IsCprLocked() const = 0;
  virtual void ToggleCprLock() = 0;
  virtual void ClearInitialOrientation() = 0;
  virtual void SetCprMarker(const Point3& point) = 0;
  virtual void ClearCprMarker() = 0;
  virtual float GetPixelSpacing() const = 0;
  virtual OpacityTransferFunction* GetOpacityFunction() = 0;
  virtual ColorTransferFunction* GetColorFunction() = 0;
  virtual void RenderVolume() = 0;
  virtual void AddSubWindow(WindowInterface* window) = 0;
  virtual bool AttachSubWindow(WindowInterface* window) = 0;
  virtual void SetOpacityFunction(const OpacityTransferFunction& function) = 0;
  virtual void SetColorFunction(const ColorTransferFunction& function) = 0;
  virtual void MarkTransferFunctionsSet() = 0;
  virtual void SetMixRate(float rate) = 0;
  virtual void SetPaletteMode(int mode) = 0;
  virtual void GetViewName(std::string& out) const = 0;
  virtual void PostWindowLevel() = 0;
  // True where PickVolumePoint finds volume points (labels then work in volume mode).
  virtual bool SupportsVolumePick() const = 0;
  virtual int ExportBatch(const std::string& folder) = 0;
  virtual int GetOrientationLetterCode(int side) const = 0;
  virtual int ApplyPendingSlice() = 0;
  virtual void ShiftTransferFunctions(float shift) = 0;
  virtual void ShiftOpacityFunction(float shift) = 0;
  virtual void AccelerateDrag(int on) = 0;
  virtual void Zoom(float factor) = 0;
  virtual void SetPendingSlice(int pending) = 0;
  virtual bool HasPendingSlice() const = 0;
  virtual void SetPendingDirection(int direction) = 0;
  virtual void RenderSurface() = 0;
  virtual int StepWindowLevel(int step) = 0;
  virtual int SetEditMask(int mask) = 0;
  // The view reads its value map back at its next render (labels that measure values).
  virtual void RequestPositionMap() = 0;
  virtual bool UsesWindowLevel() const = 0;
  virtual int SetFlyParameter(int kind, float value) = 0;
  virtual void EmitFrameVertices(float* out) = 0;
  virtual void ResetViewFrame() = 0;
  virtual void DrawCornerTexts(platform::DrawDC& dc) = 0;
  virtual void FillPickContext(LabelPickContext& out) const = 0;
  virtual void SetLockState(int state) = 0;
  virtual bool IsPointerOnLockIcon() const = 0;
  virtual const ViewFrame* GetViewFrame() const = 0;
  // A cross-section view appends its position along its path (millimetres); others add nothing.
  virtual void CollectCprToolId(std::vector<float>& positions) = 0;
  virtual void AddCprOffset(float offset) = 0;
  virtual float GetCprOffset() const = 0;
  virtual void SetCprOffset(float offset) = 0;
  virtual void SetSliceOption(int option, int value) = 0;
  virtual void MultiplyViewMatrix(const float* matrix) = 0;
  virtual void ClearVrFlag() = 0;
  virtual int Reserved2() = 0;
  virtual bool IsActive() const = 0;
  virtual void RecomputeMatrices(float* out) = 0;
  virtual int IsCprVerticalReady() const = 0;
  virtual void SetLinked(int linked) = 0;
  virtual int IsLinked() const = 0;
  virtual void SetLinkedWindow(int index) = 0;
  virtual int GetLinkedWindowIndex() const = 0;
  virtual void SetProjectionParameter(int kind, float value) = 0;
  virtual int IsOnCurrentSlice(const Point3& point) const = 0;
};

}  // namespace vx::tridex

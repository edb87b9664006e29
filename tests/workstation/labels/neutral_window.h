// A view that answers every slot of WindowInterface with a neutral value, so the tests' views
// override only what the labels use.
#pragma once

#include "workstation/labels/window_interface.h"

namespace vx::tridex::test {

// Holds no state, so each answer is fixed however the calls are ordered. Setters, draw calls and
// commands drop their arguments, and nothing links a setter to its getter: a derived view that
// must remember a value has to override both. Slots that report through a reference or pointer
// argument write nothing, so the caller keeps whatever it put there. Getters of owned objects
// return null, while the two getters that return a matrix pointer share one constant identity
// matrix.
class NeutralWindow : public WindowInterface {
 public:
  void Render(MemoryInterface*, MemoryInterface*) override {}
  // Stays true even after SetShown(0), because that call stores nothing; a test of hiding needs
  // both overridden.
  bool IsShown() const override { return true; }
  void SetShown(int) override {}
  void SetPosition(float, float) override {}
  void SetSize(float, float) override {}
  // Neither output is written here, nor in the three getters that follow. A caller that passes
  // uninitialised variables reads indeterminate values, so it must set them first or use a view
  // that overrides these slots.
  void GetPixelOrigin(int&, int&) const override {}
  void GetPosition(float&, float&) const override {}
  void GetPixelSize(int&, int&) const override {}
  void GetSize(float&, float&) const override {}
  bool HitTest(platform::Point) const override { return false; }
  void DrawOverlayGl() override {}
  void DrawOverlayGdi(platform::DrawDC&) override {}
  // The first point is passed by reference and stays as it was, so a position outside the window
  // is not pulled back in.
  int ClampToWindow(platform::Point&, platform::Point) const override { return 0; }
  void CopyLayout(const WindowInterface&) override {}
  void GetViewportMatrix(float*) const override {}
  void GetPixelMatrix(float*) const override {}
  // The requested tool is dropped: after SetTool(5), GetTool still answers 0.
  int SetTool(int) override { return 0; }
  int GetOperation() const override { return 0; }
  int GetTool() const override { return 0; }
  void RestorePreviousTool() override {}
  void Invalidate() override {}
  // This and the other mouse handlers return 0 without looking at the flags or the point, so input
  // sent straight to this class changes nothing.
  int OnLButtonDown(std::uint32_t, platform::Point) override { return 0; }
  int OnLButtonUp(std::uint32_t, platform::Point) override { return 0; }
  int OnMouseMove(std::uint32_t, platform::Point) override { return 0; }
  int OnMouseWheel(std::uint32_t, int, platform::Point) override { return 0; }
  int OnRButtonUp(std::uint32_t, platform::Point) override { return 0; }
  int OnRButtonDown(std::uint32_t, platform::Point) override { return 0; }
  int OnLButtonDblClk(std::uint32_t, platform::Point) override { return 0; }
  int OnAuxButtonDown(std::uint32_t, platform::Point) override { return 0; }
  int OnAuxButtonUp(std::uint32_t, platform::Point) override { return 0; }
  int OnBroadcast(int, std::intptr_t) override { return 0; }
  void SetOrientation(int) override {}
  int GetOrientation() const override { return 0; }
  bool IsMaximised() const override { return false; }
  // The pointer refers to static storage, so it outlives the view and is the same for all
  // instances. A point multiplied by this matrix comes back unchanged, for example (3, 4, 5) stays
  // (3, 4, 5).
  const float* GetModelMatrix() const override { return kIdentity_; }
  void GetTextureMatrix(float*) const override {}
  float GetSliceDepth() const override { return -1.0f; }
  // The false result comes with an untouched array, so a caller must test the result before
  // reading the matrix.
  bool GetSlicePlaneMatrix(float*) const override { return false; }
  int GetType() const override { return 0; }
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
  void SetFrameVisible(int) override {}
  void SetSliceLinesMovable(int) override {}
  int IsFrameVisible() const override { return 1; }
  void ToggleMaximise(int) override {}
  void ToggleMaximiseMpr(int) override {}
  ViewRenderParams* GetRenderParameters() override { return nullptr; }
  void SetWindowLevelInfo(const std::int32_t*) override {}
  // No text is created and -1 comes back as its index. Passing that -1 on to the SetCornerText
  // calls below is harmless here because they ignore the index.
  int AddCornerText() override { return -1; }
  void ClearCornerTexts() override {}
  void SetCornerTexts(const SubscriptList&) override {}
  void ParseCornerText(int, std::string_view) override {}
  void AddCornerTextsFromStrings(const std::vector<std::string>&) override {}
  void SetCornerTextKey(int, std::string_view) override {}
  void SetCornerTextClickMask(int, std::string_view) override {}
  void SetCornerTextHeights(int, int, int) override {}
  void SetCornerTextColor(int, const float*) override {}
  void SetCornerTextBackColor(int, const float*) override {}
  void SetCornerTextPlacement(int, platform::Point, platform::Point) override {}
  void SetCornerTextAnchorPoints(int, const float*, const float*) override {}
  void SetCornerTextClickRect(int, const float*, const float*, const float*,
                              const float*) override {}
  void SetCornerTextVisible(int, int) override {}
  void SetCornerText(int, std::string_view) override {}
  // Null rather than an empty list: code that walks the corner texts through this pointer must
  // check it or run on a view that overrides the slot.
  SubscriptList* GetCornerTexts() override { return nullptr; }
  WindowManager* GetManager() const override { return nullptr; }
  ShowWork* GetShowWork() const override { return nullptr; }
  void StepCrossPoint(int) override {}
  void Reset(int) override {}
  void RequestFit() override {}
  void RotateFrame(const float*) override {}
  void MultiplyMatrix(const float*) override {}
  void RotateSliceLines(float) override {}
  void SaveMatrices() override {}
  // All instances report the same id, so a test that tells several views apart by id has to
  // override this.
  int GetId() const override { return -1; }
  void SetLabelsShown(int) override {}
  int AreLabelsShown() const override { return 1; }
  int GetCprToolId() const override { return -1; }
  void SetCprToolId(int) override {}
  void GetViewNormal(float*) const override {}
  int SetBatchToolId(int) override { return 0; }
  void SetPathLabel(int) override {}
  int GetPathLabel() const override { return -1; }
  int GetTextCommandMatrix(float*) override { return 0; }
  void RotateSliceAboutX(float) override {}
  void RotateSliceAboutY(float) override {}
  void SetSliceOffset(float) override {}
  void SetSlabThickness(float) override {}
  CursorSet* GetCursorSet() const override { return nullptr; }
  void SetRenderObjects(const int*, int) override {}
  void DropRenderObject(int) override {}
  void ComputeMatrix(float*) override {}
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
  // This conversion and the reverse one below leave their output argument alone. A test that
  // depends on converted coordinates needs real versions of both, and they should be inverses of
  // each other.
  void PixelToNormalized(float*, platform::Point) const override {}
  void NormalizedToPixel(platform::Point&, const float*) const override {}
  const float* GetViewMatrix() const override { return kIdentity_; }
  void RotateCprDegrees(float) override {}
  void SetCprImageRotation(float) override {}
  void MirrorCpr(int) override {}
  void ClearReservedFlag() override {}
  int GetCprMode() const override { return -1; }
  // The count is not set to zero along with the null result. A caller that loops on the count
  // without checking the pointer would use its own earlier value.
  const Point3* GetCprCurvePoints(int&) override { return nullptr; }
  const Point3* GetCprCurvePoints2(int&) override { return nullptr; }
  void RotateCpr(float) override {}
  void SetCprMode(int) override {}
  int SampleCpr(const float*, float*) override { return 0; }
  int SampleCprCross(const float*, float*) override { return 0; }
  // Both coordinates are negative, so the result cannot be mistaken for a pixel of a grid that
  // starts at (0, 0).
  platform::Point GetLastPointer() const override { return {-1, -1}; }
  void SetInputLocked(int) override {}
  // On false the volume point is not written, so it must not be used as a pick result.
  bool PickVolumePoint(Point3&, platform::Point) override { return false; }
  int GetRenderObjectIndex() const override { return 0; }
  void SetRenderObjectIndex(int) override {}
  int GetCprState() const override { return 0; }
  int SetCprState(int) override { return 0; }
  void SetCprLocked(int) override {}
  bool IsCprLocked() const override { return false; }
  void ToggleCprLock() override {}
  void ClearInitialOrientation() override {}
  void SetCprMarker(const Point3&) override {}
  void ClearCprMarker() override {}
  // Being nonzero, it can be used as a divisor. Taken as mm per pixel, it makes 5 mm come to 5
  // pixels, where a view reporting 0.5 would give 10.
  float GetPixelSpacing() const override { return 1.0f; }
  OpacityTransferFunction* GetOpacityFunction() override { return nullptr; }
  ColorTransferFunction* GetColorFunction() override { return nullptr; }
  void RenderVolume() override {}
  void AddSubWindow(WindowInterface*) override {}
  // The sub-window pointer is neither kept nor deleted, here or in AddSubWindow, so ownership
  // stays with the caller.
  bool AttachSubWindow(WindowInterface*) override { return false; }
  void SetOpacityFunction(const OpacityTransferFunction&) override {}
  void SetColorFunction(const ColorTransferFunction&) override {}
  void MarkTransferFunctionsSet() override {}
  void SetMixRate(float) override {}
  void SetPaletteMode(int) override {}
  void GetViewName(std::string&) const override {}
  void PostWindowLevel() override {}
  bool SupportsVolumePick() const override { return false; }
  int ExportBatch(const std::string&) override { return 0; }
  int GetOrientationLetterCode(int) const override { return -2; }
  int ApplyPendingSlice() override { return 0; }
  void ShiftTransferFunctions(float) override {}
  void ShiftOpacityFunction(float) override {}
  void AccelerateDrag(int) override {}
  void Zoom(float) override {}
  void SetPendingSlice(int) override {}
  bool HasPendingSlice() const override { return false; }
  void SetPendingDirection(int) override {}
  void RenderSurface() override {}
  int StepWindowLevel(int) override { return 0; }
  // The result does not depend on the argument, and the mask is not stored: SetEditMask(0) and
  // SetEditMask(1) return the same value.
  int SetEditMask(int) override { return 0x7fff; }
  void RequestPositionMap() override {}
  bool UsesWindowLevel() const override { return true; }
  int SetFlyParameter(int, float) override { return 0; }
  void EmitFrameVertices(float*) override {}
  void ResetViewFrame() override {}
  void DrawCornerTexts(platform::DrawDC&) override {}
  // The context keeps the values its caller gave it. An override that supports picking must
  // therefore fill each field that the label's hit test reads.
  void FillPickContext(LabelPickContext&) const override {}
  void SetLockState(int) override {}
  bool IsPointerOnLockIcon() const override { return false; }
  const ViewFrame* GetViewFrame() const override { return nullptr; }
  void CollectCprToolId(std::vector<float>&) override {}
  void AddCprOffset(float) override {}
  float GetCprOffset() const override { return 0.0f; }
  void SetCprOffset(float) override {}
  void SetSliceOption(int, int) override {}
  void MultiplyViewMatrix(const float*) override {}
  void ClearVrFlag() override {}
  int Reserved2() override { return 0; }
  bool IsActive() const override { return false; }
  void RecomputeMatrices(float*) override {}
  int IsCprVerticalReady() const override { return 1; }
  void SetLinked(int) override {}
  int IsLinked() const override { return 0; }
  void SetLinkedWindow(int) override {}
  // Agrees with IsLinked answering 0, and still does after SetLinked(1) and SetLinkedWindow(2),
  // since neither call is recorded.
  int GetLinkedWindowIndex() const override { return -1; }
  void SetProjectionParameter(int, float) override {}
  // The answer is 0 for any point, even one at the depth GetSliceDepth reports, because the two
  // slots are not connected. A label that draws only on the current slice needs a view that
  // overrides this.
  int IsOnCurrentSlice(const Point3&) const override { return 0; }

 private:
  // The ones sit at indices 0, 5, 10 and 15, so the matrix reads the same in row-major and
  // column-major order. A static constexpr member is implicitly inline since C++17, so returning
  // its address needs no separate definition in a source file.
  static constexpr float kIdentity_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

}  // namespace vx::tridex::test

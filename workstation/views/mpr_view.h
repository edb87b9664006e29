// The multiplanar-reformation view of the canvas: one plane (or a slab around it) through the
// selected volume, rendered on the GPU into the view's rectangle. Every slice view shows the
// plane through the host's shared CrossPoint (moved by its own slice offset); the wheel, the
// slider and the cross-hair's slice lines move that point and turn the other planes.
//
// Contract: UI thread only. The view reaches everything through its WindowManager; the host must
// implement MprViewHost as well as ViewHost, otherwise the view draws nothing and every operation
// that needs the CrossPoint or the volume does nothing. Render needs the host's render core with
// its context current (the host makes it current before a frame). Mouse handlers return non-zero
// when the canvas must be redrawn; notifications go synchronously to the host window:
// WM_VIEW_POINTER_MOVED on every move inside the view, WM_WINDOW_LEVEL_CHANGED on every
// window/level change, WM_SLICE_LINE_TURNED at the release of a slice-line drag and
// WM_VIEW_DRAG_STEP after each drag step that moves or turns the image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "workstation/views/window_base.h"

namespace vx::tridex {

class MemoryInterface;
class VolumeData;
struct MenuPopup;
class vxViewCoreInterface;
struct SliceUniformBlock;

// What a slice view needs of the render host beyond ViewHost. The render host implements both.
class MprViewHost {
 public:
  // The point every slice plane passes through (model space, millimetres).
  virtual Point3 GetCrossPoint() const = 0;
  virtual void SetCrossPoint(const Point3& point) = 0;
  // The loaded volume of the host's list; null for an index without one.
  virtual const VolumeData* GetVolumeData(int index) const = 0;
  // The host's default window/level block (render-parameter words 1 to 4).
  virtual void GetDefaultWindowLevel(std::int32_t* words) const = 0;
  // Reads the value attachment (1) of `source` over the canvas rectangle (x, y, w, h), y from
  // the bottom, into the host's slice value map, recorded as the map of `view`.
  virtual void ReadPositionMapMpr(WindowInterface* view, MemoryInterface* source, int x, int y,
                                  int w, int h) = 0;
  // The edit step whose index texture ring slot the slice pass shows.
  virtual int GetEditStep() const { return 0; }
  // The palette flag of the display parameters.
  virtual bool IsPaletteEnabled() const { return false; }
  // Brush uniforms, pass and mask read for this view (the brush tool's drag).
  virtual void RunBrush(WindowInterface*) {}
  // Region growing from a seed given in texture coordinates (0..1) of the view's volume.
  virtual void GrowRegionFromSeed(int /*volumeIndex*/, const float* /*matrix*/,
                                  platform::Point /*pointer*/, const float* /*seed*/) {}
  // The index colour table of the product modes 5, 6 and 8 (RGB 0..1, alpha); false: none.
  virtual bool GetIndexColours(float (*)[4]) const { return false; }
  // Low cut-texture bits that belong to kept records, not to cuts: they never dim a voxel.
  virtual int ReservedCutBits() const { return 0; }
  // A framebuffer of the canvas's size (w x h) for the slice views to draw into before the
  // convolution pass, one for all of them: they draw one after the other, each into its own
  // rectangle. Null: each view makes its own.
  virtual MemoryInterface* SharedConvolutionTarget(int /*w*/, int /*h*/) { return nullptr; }
  // The dose of the host's dose sources over the slice the view just drew (the dose tool pass)
  // into the bound target: `textureMatrix` takes canvas fractions and `zPos` to the volume's
  // texture coordinates, as the slice pass does. Nothing without sources.
  virtual void RunDoseToolPass(WindowInterface* /*view*/, const float* /*textureMatrix*/,
                               float /*zPos*/) {}

 protected:
  ~MprViewHost() = default;
};

// Process-wide switches the slice views read (UI thread, one canvas per process).
// Paging and the slider also set the depth of every label point (dental workflow); off.
extern bool MprDepthFollow;
// The slice-position slider at the right edge; on.
extern bool MprSliderEnabled;
// The 3 x 3 convolution after the slice pass ("EnableConvolution"); off.
extern bool MprConvolutionEnabled;
// Weights of the centre, of the four edge and of the four corner neighbours ("ConvolutionRate").
extern float MprConvolutionRate[3];

// One entry of the slice views' context menu ("MPR右键").
struct MprMenuEntry {
  int id = 0;
  std::string text;
  bool checked = false;
};

// The entries of the popup in menu order, unchecked (what the menu resource holds).
std::vector<MprMenuEntry> MprContextMenuTemplate();

// Menu item ids whose text the view sets.
inline constexpr int kMenuMaximise = 32851;
inline constexpr int kMenuCrossHair = 32910;
inline constexpr int kMenuContinuousMeasure = 32932;

class WindowMpr : public WindowBase {
 public:
  explicit WindowMpr(WindowManager* manager);
  ~WindowMpr() override;

  // ---- WindowInterface ----
  void Render(MemoryInterface* target, MemoryInterface* destination) override;
  void DrawOverlayGl() override;
  void DrawOverlayGdi(platform::DrawDC& dc) override;
  int OnLButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(std::uint32_t flags, platform::Point point) override;
  int OnMouseWheel(std::uint32_t flags, int delta, platform::Point point) override;
  int OnRButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnRButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnAuxButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnAuxButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnBroadcast(int code, std::intptr_t value) override;
  void SetOrientation(int kind) override;
  float GetSliceDepth() const override;
  bool GetSlicePlaneMatrix(float* out) const override;
  int GetSubKind() const override;
  void SetSliceLinesMovable(int movable) override { crossMode_ = movable; }
  // The canvas command's step values: 1 and 3 one voxel backward, 2 one voxel forward, 4 one
  // unit forward, 5 one unit backward; other values nothing.
  void StepCrossPoint(int step) override;
  void Reset(int flags) override;
  // rotation: axis (x, y, z) and angle, the ViewFrame turns by -angle about the axis.
  void RotateFrame(const float* rotation) override;
  void MultiplyMatrix(const float* matrix) override;
  void RotateSliceLines(float angle) override;
  void GetViewNormal(float* out) const override;
  int GetTextCommandMatrix(float* out) override;
  void RotateSliceAboutX(float angle) override;
  void RotateSliceAboutY(float angle) override;
  void SetSliceOffset(float value) override { sliceOffset_ = value / 512.0f; }
  void SetSlabThickness(float mm) override { slabThickness_ = mm; }
  bool GetSlicePlane(float* normal) const override;
  void GetSliceOrigin(float* out) const override;
  bool PickVolumePoint(Point3& out, platform::Point point) override;
  bool SupportsVolumePick() const override { return true; }
  int ApplyPendingSlice() override;
  void SetPendingSlice(int pending) override { pendingSlice_ = std::uint8_t(pending); }
  bool HasPendingSlice() const override { return pendingSlice_ != 0; }
  // Key-style window/level step while the tool is 1: kind 1 adds the scaled amount to the
  // width, 2 subtracts it, 3 adds it to the level, 4 subtracts it; 0 (no redraw asked).
  int StepWindowLevelBy(int kind, int amount);
  void SetSliceOption(int option, int value) override;
  int IsOnCurrentSlice(const Point3& point) const override;
  int IsOrientation(int kind) const override { return kind == orientationKind_; }
  void RotateByDrag(platform::Point point) override;
  void UpdateView(float* out) override;

  // One slice along the view axis: the voxel spacing, or (1, 1, 1) with unit; nothing without a
  // volume.
  void StepCrossPointBy(bool backward, bool unit);

  // ---- appended by the slice view ----
  virtual bool PixelToVolumePoint(const float* pixel, Point3& out);
  virtual void DrawSliderGdi(platform::DrawDC& dc);
  virtual void UpdateSlab();
  virtual int OnRightDrag(std::uint32_t flags, platform::Point point);
  virtual int OnLeftDrag(std::uint32_t flags, platform::Point point);
  virtual int OnAuxDrag(std::uint32_t flags, platform::Point point);
  virtual int OnHover(std::uint32_t flags, platform::Point point);
  virtual int OnBothButtonsDrag(std::uint32_t flags, platform::Point point);
  virtual void PickCrossPoint(platform::Point point);
  virtual void DragSlider(platform::Point point);
  virtual void PrepareContextMenu(std::vector<MprMenuEntry>& menu) const;
  // The view's popup of the host's context menu ("MPR右键", popup 0); null before the host has
  // loaded its menu.
  virtual const MenuPopup* GetContextMenu() const;

  // ---- shared with the derived views ----
  // Fills the slice program's block for this view; false without a volume (block untouched).
  bool FillSliceUniforms(SliceUniformBlock& block, int drawType);
  // Fills and hands the block to the core; false without a volume or core.
  bool SetupSlicePass(int drawType);
  // Program 12 over `source` (its colour texture) with the convolution rates.
  void SetupConvolutionPass(MemoryInterface* source);
  // The view's rectangle in canvas pixels, with the canvas size it was taken from.
  struct FrameRect {
    int canvasW, canvasH, x, y, w, h;
  };
  FrameRect CurrentFrameRect() const;
  // Begins a frame over `rect`: into the kept convolution target when the convolution is on
  // (renewed when the canvas size changes), otherwise into `target`. Returns where it draws.
  MemoryInterface* BeginFrame(vxViewCoreInterface& core, MemoryInterface* target,
                              const FrameRect& rect);
  // Ends a frame: convolves `drawn` into `target` when they differ, then blits `target` to
  // `destination` and clears the dirty flag.
  void FinishFrame(vxViewCoreInterface& core, MemoryInterface* drawn, MemoryInterface* target,
                   MemoryInterface* destination, const FrameRect& rect);

  // Cross-hair and slice lines.
  void DrawCrossHair();
  int HitTestSliceLines(platform::Point point) const;
  int IsRotatePart(int segment, platform::Point point) const;
  void DragSliceLine(platform::Point point);
  float SweptAngle(platform::Point from, platform::Point to) const;
  void MoveCrossPointAlongLine(platform::Point point);
  // Recomputes linePoints for the current lines (what DrawCrossHair draws), without drawing.
  void ComputeSliceLines();

  // Overlays.
  void DrawNavigatorBox();
  void DrawScaleBar(platform::DrawDC& dc);
  void DrawSliderGl(float fraction);
  // The navigator's plane polygon in model space, sorted around the plane point as drawn
  // (at most 6 points); empty when the plane misses the volume box or there is no volume.
  std::vector<Point3> NavigatorPolygon() const;
  // The slider's depth range over the volume box; false when it is flat (below 0.001).
  bool SliderDepthRange(float& low, float& high);
  // The slice shown, counted from 1 along the view axis in steps of the stepping (one voxel
  // spacing), of `count` slices across the volume box; false without a volume.
  bool SliceNumber(float& slice, int& count) const;
  // The slice number text "%.0f/%d" at the corner point (GetMprCornerPoint: 20 pixels right of
  // the left edge, 20 above the bottom), lifted above the corner texts and the window/level and
  // threshold texts it would touch; returns its box (outline included), `at` its top-left.
  platform::Rect SliceNumberBox(platform::DrawDC& dc, float* at) const;
  void DrawSliceNumber(platform::DrawDC& dc);

  // ---- state ----
  const float* LineMatrix() const { return lineMatrix_; }
  int CrossMode() const { return crossMode_; }
  platform::Point CrossPixel() const { return crossPixel_; }
  // The cross point in canvas pixels (y down) from the current matrices.
  platform::Point CrossPixelNow() const;
  // The cross point in the view's normalised device coordinates (x, y, z).
  void CrossPointNdc(float* c) const;
  int SliderHover() const { return sliderHover_; }
  int LineDragKind() const { return lineDragKind_; }
  platform::Point SliderHandle() const { return sliderHandle_; }
  const Point3* LinePoints() const { return linePoints_; }
  int LinePointCount() const { return linePointCount_; }
  int HoverLine() const { return hoverLine_; }
  int LineKind(int line) const { return lineKind_[line]; }
  float SliceOffset() const { return sliceOffset_; }
  float SlabThickness() const { return slabThickness_; }
  int BrushActive() const { return brushActive_; }
  int HoverOperation() const { return hoverOperation_; }
  bool IsViewSnapped() const { return viewSnapped_ != 0; }
  // Render-parameter words of the slab and projection.
  static constexpr int kSlabCount = 48;
  static constexpr int kSlabStep = 49;  // three floats
  static constexpr int kBrushFlag = 52;
  int SlabSampleCount() const { return renderParams_.words[kSlabCount]; }
  void SlabStep(float* out) const;
  // 0 average, 1 maximum, 2 minimum; 3 and above are stored as 0.
  void SetProjectionType(int type);
  int ProjectionType() const { return renderParams_.words[ViewRenderParams::kProjectionKind]; }
  // The convolution target kept across renders (null before the first convolved render).
  MemoryInterface* ConvolutionTarget() const {
    return sharedConvolution_ ? sharedConvolution_ : convolutionTarget_.get();
  }

 protected:
  // Beside the slice lines through the middle of the view and clear of the scale bar.
  void OrientationLetterPlace(int side, float* place) const override;
  bool ShowsWindowLevelGdi() const override { return true; }
  MprViewHost* MprHost() const;
  // Popup `index` of the host's context menu; null without one.
  const MenuPopup* HostPopup(int index) const;
  const VolumeData* SelectedVolume() const;
  Point3 CrossPoint() const;
  void SetCrossPoint(const Point3& point);
  // CrossPoint + sliceOffset x forward axis.
  void PlanePoint(float* out) const;
  // The model-view matrix as the last build left it, rebuilt first.
  void RefreshMatrices();
  void InverseModelView(float* out) const;
  // The view axis in model space (inverse model-view applied to the direction (0, 0, 1)).
  void ViewAxis(float* out) const;
  void NotifyDepthFollow();
  // Window/level drag step and its propagation.
  void DragWindowLevel(platform::Point point);
  void SpreadWindowLevel();
  void Notify(std::uint32_t message, std::uintptr_t w, std::intptr_t l) const {
    SendToHost(message, w, l);
  }
  void SelectCursor(int cursor, int state) const;
  // The zoom factor of a vertical drag step to `point`: `in` upwards, `out` downwards, 1 without
  // vertical motion; selects the zoom-in or zoom-out cursor to match.
  float ZoomDragFactor(platform::Point point, float in, float out) const;

  float lineMatrix_[16];
  std::int32_t crossMode_ = 1;
  platform::Point crossPixel_{0, 0};
  std::int32_t sliderHover_ = 0;
  std::int32_t lineDragKind_ = 0;
  float sliderDepthMin_ = 0.0f, sliderDepthMax_ = 0.0f;
  platform::Point sliderHandle_{-1000, -1000};
  Point3 linePoints_[8] = {};
  std::int32_t linePointCount_ = 0;
  std::int32_t hoverLine_ = -1;
  std::int32_t lineKind_[2] = {0, 0};
  float sliceOffset_ = 0.0f;
  float slabThickness_ = 0.0f;
  std::int32_t brushActive_ = 0;
  std::int32_t lastLabelPart_ = 0;
  std::int32_t movedSinceRightPress_ = 0;
  // Canvas-sized target of the convolution, kept while the canvas size holds.
  std::unique_ptr<MemoryInterface> convolutionTarget_;
  MemoryInterface* sharedConvolution_ = nullptr;  // the host's, when it has one
  int convolutionWidth_ = 0, convolutionHeight_ = 0;
};

// Letters of the screen sides of a view (left, right, bottom, top) for the patient orientation
// (columns row direction, column direction, slice normal) of its volume.
void ViewSideLetters(const WindowMpr& view, const float* patientOrientation, std::string& out);

}  // namespace vx::tridex

// The volume rendering view of the canvas (type bit 2, and bit 16 with the MIP flag): rays cast
// through the whole volume on the GPU, composited through the view's opacity and colour curves
// or projected to their maximum. The pointer turns, pans and zooms it, roams the curves, picks 3D
// points (Ctrl-click) that the slice views jump to and drags the plane-cut depth bar; overlays
// are the orientation box, the depth bar and the measuring grid.
//
// Contract: UI thread only. The view reaches everything through its WindowManager; the host must
// implement VrViewHost as well as ViewHost, otherwise Render and every operation that needs a
// volume, the curves' defaults or the CrossPoint does nothing. Render needs the host's render core
// with its context current. Mouse handlers return non-zero when the canvas must be redrawn;
// notifications go synchronously to the host window (workstation/messages.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "workstation/gpu/uniform_blocks.h"
#include "workstation/render/transfer_function.h"
#include "workstation/views/vr_view_common.h"
#include "workstation/views/window_base.h"

namespace vx::tridex {

class MemoryInterface;
class VolumeData;
class vxViewCoreInterface;

// One end point of the nerve segments the volume pass reads: x, y, z, w.
struct SegmentPoint {
  float x, y, z, w;
};
// The segment end points of a polyline of n points (x, y, z floats, 12 bytes apart): n = 0 or no
// points: the list stays unchanged; n = 1: the one point; otherwise the 2(n-1) ends of the n-1
// segments, point i and i + 1 for each, w = 0.
void BuildSegmentList(GrowArray<SegmentPoint>& list, const float* points, int n);

// The host's nerve segments and their upload into the texture buffer of memory type 15 of the
// owning core, which the volume pass reads as "boneKeyList".
class SegmentBuffer {
 public:
  GrowArray<SegmentPoint> list;
  vxViewCoreInterface* owner = nullptr;
  // With at least one element: texture unit 1 active, the buffer (sized to the list first,
  // 16 bytes an element) and its texture bound, count x 16 bytes written from offset 0, the
  // buffer unbound (the texture stays bound on unit 1). False when nothing was written.
  bool Upload();
};

// What a volume rendering view needs of the render host beyond ViewHost.
class VrViewHost {
 public:
  // The loaded volume of the host's list; null for an index without one.
  virtual const VolumeData* GetVolumeData(int index) const = 0;
  // The point every slice view passes through (model space).
  virtual Point3 GetCrossPoint() const = 0;
  virtual void SetCrossPoint(const Point3& point) = 0;
  // The display parameters' default curves (the first colour preset) and the 128 index-slot
  // curves with their 1024 x 256 tables (product modes 5, 6 and 8); null when there are none.
  virtual const OpacityTransferFunction* DefaultOpacityCurve() const = 0;
  virtual const ColorTransferFunction* DefaultColorCurve() const = 0;
  virtual IndexTransferFunctionSet* IndexFunctions() const { return nullptr; }
  // The ray step in texture units (grown while the adaptive step is on); the adaptive flag.
  virtual float GetRayStep() const = 0;
  virtual void SetAdaptiveStep(bool on) = 0;
  // True while the first frame of a load renders at the interactive step; the full frame follows.
  virtual bool QuickFirstFrame() const { return false; }
  // The two shading switches (diffuse, highlight): bits 0 and 1 of the shadow type.
  virtual bool ShadingSwitch(int which) const { return which == 0 || which == 1; }
  // The edit step whose index-texture ring slot the pass shows.
  virtual int GetEditStep() const { return 0; }
  // The low bits of the cut texture that hold records rather than cuts (0..8); the volume
  // views hide only voxels cut by the bits above them.
  virtual int ReservedCutBits() const { return 0; }
  virtual bool IsPaletteEnabled() const { return false; }
  // The buffer of the text channel: the receiver reads it during each synchronous send.
  virtual std::string& TextChannel() = 0;
  // Reads the value attachment (1) of `source` over the canvas rectangle (x, y, w, h), y from
  // the bottom, into the host's canvas-sized VR value map, recorded as the map of `view`.
  virtual void ReadPositionMapVr(WindowInterface* view, MemoryInterface* source, int x, int y,
                                 int w, int h) = 0;
  // The VR value map (bottom row first) and its size; null when never filled.
  virtual const float* VrValueMap(int& width, int& height) const = 0;
  // The cut outline of the lasso tool (canvas NDC points) and its commit.
  virtual void ClearCutOutline() {}
  virtual void AppendCutOutline(float, float) {}
  virtual void SetRegionOverlayState(int) {}
  // Commits the outline as a cut of the volume seen through `matrix`; with skipCommit only the
  // outline is emptied and the host told.
  virtual void CommitCut(int /*volumeIndex*/, const float* /*matrix*/, bool /*skipCommit*/) {}
  virtual void SetNerveDiameter(float) {}
  // The host's nerve segment buffer; null: the host shows no nerve.
  virtual SegmentBuffer* NerveSegments() { return nullptr; }
  // The iso-dose surface of the host's dose sources over the image the view just drew into the
  // bound target (the dose pass over the view's entry and exit images). Nothing without sources.
  virtual void RunDoseVolumePass(WindowInterface* /*view*/) {}

 protected:
  ~VrViewHost() = default;
};

// Process-wide switches the volume rendering views read (UI thread, one canvas per process).
// The plane cut with its depth bar (button 1017); off.
extern bool VrPlaneCutEnabled;
// The measuring grid of the mode dialogs ("GridShown" to the volume views); off.
extern bool MeshGridShown;
// The threshold band of the mode dialogs (ThresholdLow .. ThresholdHigh); off.
extern bool ThresholdShown;

// The record the view hands to the ray-casting program (vxViewCore::SetVrUniforms).
using VrPassParams = VrUniformBlock;

// The 3 x 3 smoothing weights of a zoomed-in image at s volume units per canvas pixel: centre,
// each edge neighbour, each corner neighbour (they sum to 1).
void VrSmoothWeights(float s, float* out);
// fa and fb of the projection window (width, level in data values; offset = stored - value) for
// samples normalised as the data texture holds them (stored / 65535). A width below 1 counts as
// 1 (a hard threshold at the level), so both stay finite.
void VrWindowScale(int width, int level, int offset, float& fa, float& fb);
// fa and fb that take the curve range [low, high] (data values) to 0..1; a range of no width
// gives fa = 0, fb = 0, so every sample reads the curve's one entry.
void VrCurveScale(CurveRange range, int offset, float& fa, float& fb);
// Bytes the nerve segment buffer needs for n tool points: one 16-byte element (x, y, z, w) per
// segment end point, 2n - 2 of them (one for a single point).
std::int64_t NerveSegmentBytes(int n);

// The turns (side, up, forward as 'S', 'U', 'F' with a multiple of pi/2) that bring the volume's
// +x to the right and +z up for the screen classification (L, R, D, U) of the six directions.
struct SnapTurn {
  char axis;
  int quarters;
};
std::vector<SnapTurn> SnapTurns(int left, int right, int down, int up);

class WindowVR : public DragRoutedView {
 public:
  explicit WindowVR(WindowManager* manager);
  ~WindowVR() override;

  // ---- WindowInterface ----
  void Render(MemoryInterface* work, MemoryInterface* canvas) override;
  void DrawOverlayGl() override;
  void DrawOverlayGdi(platform::DrawDC& dc) override;
  int OnLButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(std::uint32_t flags, platform::Point point) override;
  int OnRButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnRButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnAuxButtonDown(std::uint32_t flags, platform::Point point) override;
  // Shorter forms for code that builds plain curves: midpoint 0.5, sharpness 0 (linear).
  void AddOpacityPoint(float x, float y) { AddOpacityPoint(x, y, 0.5f, 0.0f); }
  void ClearOpacityPoints() override;
  void PostOpacityPoints() override;
  void AddColorPoint(float x, float r, float g, float b) { AddColorPoint(x, r, g, b, 0.5f, 0.0f); }
  void ClearColorPoints() override;
  void PostColorPoints() override;
  void UploadTransferFunction() override;
  void InitTransferFunction() override;
  bool HasTransferFunction() const override { return true; }
  void Reset(int flags) override;
  // Turns the view about the model-space axis.
  void RotateAboutAxis(const float* axis, float angle) override;
  // The direction kind travels as direction[0] (0 to 6; others change nothing).
  void SetViewDirection(const float* direction) override;
  // The standard view of the kind last given to ResetViewKind (0 at first).
  void ResetView() override { ResetViewKind(viewKind_); }
  bool PickVolumePoint(Point3& out, platform::Point point) override;
  bool SupportsVolumePick() const override { return true; }
  OpacityTransferFunction* GetOpacityFunction() override { return &opacity_; }
  ColorTransferFunction* GetColorFunction() override { return &colour_; }
  void RenderVolume() override;
  void SetOpacityFunction(const OpacityTransferFunction& f) override { opacity_.CopyFrom(f); }
  void SetColorFunction(const ColorTransferFunction& f) override { colour_.CopyFrom(f); }
  void MarkTransferFunctionsSet() override { opacitySet_ = colourSet_ = 1; }
  void ShiftTransferFunctions(float offset) override;
  void ShiftOpacityFunction(float offset) override;
  // The manager's slot only switches the adaptive ray step; the window/level step of a
  // projection roaming drag is AccelerateWindowLevel.
  void AccelerateDrag(int on) override;
  bool UsesWindowLevel() const override {
    return renderParams_.words[ViewRenderParams::kMipFlag] != 0;
  }
  void ResetViewFrame() override;
  void ClearVrFlag() override { depthFraction_ = 0.0f; }
  void UpdateView(float* out) override;
  void DrawWindowLevelGl() override;

  // ---- the view's own ----
  void AddOpacityPoint(float x, float y, float midpoint, float sharpness) override;
  void AddColorPoint(float x, float r, float g, float b, float midpoint, float sharpness) override;
  // Slot list form of ShiftOpacityFunction (product modes 5 and 6).
  void ShiftOpacitySlots(float offset, const std::vector<int>& slotList);
  void AccelerateWindowLevel(platform::Point press, platform::Point last, platform::Point now);
  // Kinds 0 to 6 turn the frame to a standard view; above 6 only restores and resets.
  void ResetViewKind(int kind);
  int OnRightDrag(std::uint32_t flags, platform::Point point) override;
  int OnLeftDrag(std::uint32_t flags, platform::Point point) override;
  int OnAuxDrag(std::uint32_t flags, platform::Point point) override;
  int OnHover(std::uint32_t flags, platform::Point point) override;
  int OnBothButtonsDrag(std::uint32_t flags, platform::Point point) override;
  virtual int GetContextMenu() const { return 1; }
  virtual void DragDepthBar(platform::Point point);

  void PickCursorPoint(platform::Point point);
  void UpdateDepthRange(const float* m);
  void DrawOrientationBox();
  void DrawDepthBar(platform::DrawDC& dc);
  void DrawGrid(platform::DrawDC& dc);
  // Sizes the host's segment buffer and uploads the nerve tool's segments; the points uploaded.
  int UploadNerveSegments();
  // Fills the record for the volume; false (record untouched) without one.
  bool FillVrPass(VrPassParams& out, const VolumeData& volume) const;
  // Hands the composite the smoothed copy of the volume for its normals and the empty-space grid
  // under the table on the core (nothing for projections; no grid for split volumes, labelled
  // rays or with the skipping off). With `onlyStart`, a scan they still need starts in the
  // background and `p` is left as it is.
  static void AttachBlockGrid(VrPassParams& p, const VolumeData& volume, vxViewCoreInterface& core,
                              bool onlyStart = false);
  // Program 12's uniforms for the zoomed-in smoothing of `texture`.
  void SmoothPass(std::uint32_t texture, float s);

  // ---- state ----
  float DepthCut() const { return depthCut_; }
  float DepthFraction() const { return depthFraction_; }
  void SetDepthFraction(float f) { depthFraction_ = f; }
  float DepthMinimum() const { return depthMin_; }
  float DepthMaximum() const { return depthMax_; }
  int InDepthStrip() const { return inDepthStrip_; }
  platform::Point DepthHandle() const { return depthHandle_; }
  int OpacitySet() const { return opacitySet_; }
  int ColourSet() const { return colourSet_; }
  int HoverOperation() const { return hoverOperation_; }
  bool IsViewSnapped() const { return viewSnapped_ != 0; }
  int ViewKind() const { return viewKind_; }
  // How many times the curve tables went to the GPU (tests and the benchmark).
  int TableUploads() const { return tableUploads_; }
  // The canvas-sized target of the zoomed-in pass, kept while the canvas size holds.
  MemoryInterface* ZoomTarget() const { return zoomTarget_.get(); }

 protected:
  // Under the caption when the text would run into the orientation box (a narrow view).
  float WindowLevelTextRise() const override;
  // The right letter clear of the depth bar's strip.
  void OrientationLetterPlace(int side, float* place) const override;
  VrViewHost* VrHost() const;
  const VolumeData* Volume() const;
  // F x inverse(V) of the snap and the orientation box; false without a volume.
  bool FrameToVolume(float* out) const;
  void Notify(std::uint32_t message, std::uintptr_t w, std::intptr_t l) const {
    SendToHost(message, w, l);
  }

 private:
  void PostLine(std::uintptr_t id, std::intptr_t kind, const std::string& text);
  MemoryInterface* ZoomTargetFor(vxViewCoreInterface& core);

  OpacityTransferFunction opacity_;
  std::int32_t opacitySet_ = 0;
  ColorTransferFunction colour_;
  std::int32_t colourSet_ = 0;
  float depthCut_ = 0.0f;
  float depthMin_ = 0.0f, depthMax_ = 0.0f;
  float depthFraction_ = 0.0f;
  platform::Point depthHandle_{-1000, -1000};
  std::int32_t inDepthStrip_ = 0;
  std::int32_t viewKind_ = 0;
  std::int32_t lastLabelPart_ = 0;
  std::int32_t tableUploads_ = 0;
  std::unique_ptr<MemoryInterface> zoomTarget_;
  int zoomWidth_ = 0, zoomHeight_ = 0;
};

// Forgets what the curve tables of the core hold, so the next volume rendering view uploads
// them again. Whoever else writes the core's opacity or colour table must call it.
void ForgetVrCurveTables(const vxViewCoreInterface* core);

}  // namespace vx::tridex

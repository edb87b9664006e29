// ShowWork: the render host of one 3D canvas. It owns the window manager with the views, the
// label manager, the loaded volumes, the canvas-sized work buffers and the GDI overlay, renders a
// frame on demand (views, GDI overlay laid over them, GL overlays, blit, swap), reports the frame
// rate, routes the canvas's mouse to the views and carries the view, label and auxiliary commands
// the canvas and its dialogs drive it with.
//
// Contract:
// - UI thread only. The render core (not owned) must be bound to the canvas's surface; every
//   operation that draws makes its context current first. The display parameters are not owned.
// - Messages go synchronously to the host window (workstation/messages.h); their handlers may
//   call back into this object. A frame never nests: a frame asked for while one is running, or
//   while a volume is being loaded, runs after it from the event loop.
// - Input asks for frames through RequestFrame (a dirty flag and a zero-time render), so all
//   input of one event-loop turn costs at most one frame. Screenshots and the seed pick's refresh
//   call RenderFrame, which renders at once.
// - LoadDataset reads into a new record and takes it over only when everything loaded; a failed
//   load keeps the volume and views shown before.
// - Result codes are those stated per operation; none throws but std::bad_alloc.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QImage>

#include "platform/geometry.h"
#include "shared/buffers.h"
#include "shared/share_memory.h"
#include "workstation/gpu/volume_upload.h"
#include "workstation/labels/bezier_list.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_sign_pick.h"
#include "workstation/labels/label_sketch.h"
#include "workstation/render/corner_text.h"
#include "workstation/render/cut_layers.h"
#include "workstation/render/dose_source.h"
#include "workstation/render/edit_steps.h"
#include "workstation/render/image_buffer.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/render/view_styles.h"
#include "workstation/render/volume_data.h"
#include "workstation/render/volume_set.h"
#include "workstation/shell/cpr_path_buffer.h"
#include "workstation/shell/curve_render_host.h"
#include "workstation/shell/out_of_memory_texts.h"
#include "workstation/shell/overlay_ink.h"
#include "workstation/shell/volume_pass.h"
#include "workstation/views/context_menu.h"
#include "workstation/views/cpr_view.h"
#include "workstation/views/model_manager.h"
#include "workstation/views/mpr_view.h"
#include "workstation/views/multi_object_vr_view.h"
#include "workstation/views/surface_view.h"
#include "workstation/views/view_host.h"
#include "workstation/views/vr_view.h"
#include "workstation/views/window_manager.h"

class QObject;

namespace platform {
class DrawDC;
class GlCanvas;
class MessageTarget;
}  // namespace platform

namespace vx::tridex {

class DisplayParams;
class vxViewCoreInterface;

// Whether the cut tool keeps the inside (1) or the outside (0) of its outline; set by the tool
// codes 1005 and 1006.
extern std::int32_t CutInside;
// Set by every cut commit, cleared by the reset of the cut history.
extern std::int32_t VolumeHasCuts;
// Set by the index-editing mode dialogs: a cut commit then edits the index volume instead.
extern std::int32_t IndexEditActive;
// The bits of the cut texture that render objects hold.
extern std::int32_t UsedObjectMask;
// The edit parameters the index passes share with the mode dialogs: source and target index
// values ("DoIndexValue" / "ToIndexValue" to the passes), the sketch mode (0 paint, 1 erase, 2
// erase through) and the seed tolerance (normalised like the samples, 0 for the default).
extern std::int32_t IndexFromValue;
extern std::int32_t IndexToValue;
extern std::int32_t SketchMode;
extern float SeedRangeLow;
extern float SeedRangeHigh;
// The frame grab's switches: grab at the end of every frame (0), BGRA byte order (0: RGBA), keep
// GL's bottom-up row order (0: rows turned top-down), post WM_FRAME_GRABBED (1). Only
// SaveScreenshot changes them, and it restores them.
extern std::int32_t FrameGrabEnabled;
extern std::int32_t FrameGrabBgra;
extern std::int32_t FrameGrabKeepRowOrder;
extern std::int32_t FrameGrabPost;
class Label3DShapeOneLine;

// The orthographic projection of the canvas and the eight corners of its box: (l, t, n),
// (l, b, n), (r, t, n), (r, b, n), then the same at f, each with w = 1.
struct ProjectionBox {
  float matrix[16];
  float corners[8][4];
  float left = -1, right = 1, bottom = -1, top = 1, nearPlane = -1, farPlane = 1;

  ProjectionBox() { Set(-1, 1, -1, 1, -1, 1); }
  void Set(float l, float r, float b, float t, float n, float f);
};

// The stored 16-bit sample behind a value-map entry (the slice and CPR programs write
// stored / 65535); within float error of a whole sample it is that sample.
double StoredSample(float t);

// The frames per second of a frame that took `seconds`; 0 when the reading is not a positive
// time (a timer that measured nothing must not turn into a division by zero).
float FrameRateFromSeconds(double seconds);

// Which of the three value maps a read-back fills.
enum class ValueMapKind { kVr = 0, kSlice = 1, kCpr = 2 };

// One value map: channel 0 of the work framebuffer's value attachment, bottom row first, with
// the view and canvas size that filled it.
struct ValueMap {
  std::vector<float> values;  // width x height
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t filledByWindow = -1;  // id of the view that filled it, -1 never filled
};

// What the shape-line operations need of the shape label family: a new one-line shape of the
// label manager, and the line's points, curve and view. Installed by the family; without it no
// label can take a line.
class ShapeLineAccess {
 public:
  virtual ~ShapeLineAccess() = default;
  // A new line at that slice depth with flag 1, not yet added to any label; null on failure.
  virtual Label3DShapeOneLine* NewLine(LabelManager& manager, float depth) = 0;
  virtual void SetLinePoints(Label3DShapeOneLine* line, int count, const Point3* points) = 0;
  virtual void RebuildLineCurve(Label3DShapeOneLine* line) = 0;
  virtual void SetLineWindow(Label3DShapeOneLine* line, int windowId) = 0;
};

class ShowWork : public ViewHost,
                 public LabelHost,
                 public VolumeHost,
                 public VolumeUploadHost,
                 public SubscriptHost,
                 public CurveRenderHost,
                 public MprViewHost,
                 public CprViewHost,
                 public CprPathHost,
                 public VrViewHost,
                 public SketchReceiver,
                 public RegionGrowHost,
                 public ModelManagerSource,
                 public SurfaceMeshHost,
                 public RenderObjectHost,
                 public CanvasHost {
 public:
  static constexpr float kBaseRayStep = 0.00138f;
  static constexpr float kTargetFrameRate = 20.0f;
  // The ray step of the first frame of a newly loaded volume, in base steps: the picture comes at
  // the interactive step first, a full frame follows from the event loop.
  static constexpr float kFirstFrameStepScale = 4.0f;
  static constexpr int kSeriesTextWindows = 4;

  // Builds every member; touches no GL.
  ShowWork(DisplayParams* params, vxViewCoreInterface* core);
  virtual ~ShowWork();
  ShowWork(const ShowWork&) = delete;
  ShowWork& operator=(const ShowWork&) = delete;

  // ---- mouse (canvas points, y down; the wheel in screen points) ----
  // Each forwards to the window manager when a dataset is loaded and asks for a frame when the
  // views want one. The wheel is always forwarded and returns 0.
  virtual int OnLButtonDown(std::uint32_t flags, platform::Point point);
  virtual int OnLButtonUp(std::uint32_t flags, platform::Point point);
  virtual int OnAuxButtonDown(std::uint32_t flags, platform::Point point);
  virtual int OnAuxButtonUp(std::uint32_t flags, platform::Point point);
  // Sends WM_HOVERED_VIEW first. Runs no message pump: moves queued behind a slow frame are
  // collapsed by the canvas and the frames by RequestFrame, so a release is never overtaken.
  virtual int OnMouseMove(std::uint32_t flags, platform::Point point);
  virtual int OnMouseWheel(std::uint32_t flags, int delta, platform::Point screenPoint);
  virtual int OnRButtonUp(std::uint32_t flags, platform::Point point);
  virtual int OnRButtonDown(std::uint32_t flags, platform::Point point);
  virtual int OnLButtonDblClk(std::uint32_t flags, platform::Point point);
  virtual int OnRButtonDblClk(std::uint32_t flags, platform::Point point);

  // ---- lifecycle ----
  // Once: binds the core to the canvas when it is not bound yet, makes its work set and sizes
  // the canvas. Nothing when already initialised or without a host window.
  void Initialise(platform::MessageTarget* host, platform::GlCanvas* canvas);
  // The same for a core already bound to its surface, with the canvas size given.
  void Initialise(platform::MessageTarget* host, int width, int height);
  // The window that receives the notifications, for a canvas that has one before its context.
  void SetHostWindow(platform::MessageTarget* host) { hostWindow_ = host; }
  // Sizes below 1 become 1. Renders at once when initialised.
  void Resize(int width, int height);
  // 1 when the volume of the description was loaded and is now shown; 0 when anything failed
  // (the error text is stored and WM_RENDER_ERROR sent; the previous volume and views stay).
  int LoadDataset(const std::string& descriptionPath);
  void ApplyDisplayParams();
  // Renders one frame now, or after the running frame or load when one is under way.
  void RenderFrame() override;
  // Asks for a frame from the event loop; several requests before it runs give one frame.
  void RequestFrame();
  // While one is open, the frames asked for are drawn once, when the last is closed: an edit that
  // renders at each of its steps shows the user its result in one frame. Close() at the end of
  // the edit draws it, where an exception of the drawing reaches the caller; a batch that ends
  // without Close() (the edit threw) draws nothing.
  class FrameBatch {
   public:
    explicit FrameBatch(ShowWork* host);
    ~FrameBatch();
    FrameBatch(const FrameBatch&) = delete;
    FrameBatch& operator=(const FrameBatch&) = delete;
    void Close();

   private:
    ShowWork* host_;
  };
  // Runs the action once no volume load is running (closing the canvas during a load).
  void RunAfterLoad(std::function<void()> action);
  void BuildWindowsFromLayout();
  // The view factory of the window manager: the class of each type bit (1 slice view, 2 volume
  // view, 4 CPR, 8 endoscopy, 16 volume view with the MIP flag, 32 surfaces, 64 multi-object
  // volume view, 128 opacity panel, 256 fusion, 512 batch, 1024 cross-section, 2048 projected
  // CPR; a plain view for the rest). Set at construction.
  static std::unique_ptr<WindowInterface> MakeView(WindowManager& manager, int type);
  // Every view gets the current volume's corner texts.
  void ApplyVolumeCornerTexts();

  // ---- services for the views ----
  void DrawWindowFrame(WindowInterface* view) override;
  float GetRayStep() const override;
  bool QuickFirstFrame() const override { return coarseFrameNow_ != 0; }
  void SetDosePassUniforms(WindowInterface* view);
  // The dose passes of the views (nothing while the canvas has no dose source): the tool pass
  // over a slice view's slice and the iso-dose pass over a volume view's image, each laid over
  // what the view drew into the bound target, its dose values into attachment 2.
  void RunDoseToolPass(WindowInterface* view, const float* textureMatrix, float zPos) override;
  void RunDoseVolumePass(WindowInterface* view) override;
  void ClearLabelMaps();
  void CopyFramebufferToTexture(MemoryInterface* framebuffer) override;
  const ContextMenu* GetCanvasContextMenu() const override;
  void ReadBrushMask(int flag) override;
  void ResetCutHistory();

  // ---- view tools and window commands ----
  void SetViewTool(int scope, int code, int mask);
  // Gives `tool` to every view whose type has a bit of `typeMask` and tells the host window
  // (WM_VIEW_TOOL_CHANGED with those views' bits and `code`).
  void GiveViewTool(int typeMask, int tool, int code);
  void ClearCanvasTarget();
  int SetWindowGeometry(int index, int op, std::int32_t value, std::string_view text);
  void SetWindowLevel(int scope, int width, int level);
  void ResetViews(int scope, int flags, int mask);
  void SetRenderParam(int parameter, int index, int value);

  // ---- label command ----
  std::int32_t LabelCommand(int a, int b, int c, std::string_view text);
  void SetExportedPoints(const Point3* points, int count, int windowId) override;
  void ReserveExportedPoints(int floats);

  // ---- series corner texts and auxiliary operations ----
  // Writes the series texts into the corners of views 0..3; a second call replaces the texts of
  // the first instead of adding another set.
  void AddSeriesCornerTexts();
  void SelectVolume(int index);
  bool GetVolumeMatrix(int index, float* matrix) const override;
  int GetProjectionType();
  void SetModelDrawUniforms(const float* mvp, const float* mv, const float* lightDir);
  int AddLabelPointsAsShapeLine(int sourceId, int targetId);
  int AddBrushMaskAsShapeLine(int labelId);

  // ---- volume cutting (show_work_cut.cpp) ----
  // The cut, reset (1) or undo (2) pass of `mode` over every slice of the volume's cut
  // texture(s); matrix: voxel texture coordinates to the canvas's clip space. Nothing for a bad
  // index or an empty entry.
  void ApplyVolumeCut(int volumeIndex, const float* matrix, int mode);
  // Where the renderer is a software one the cut passes of a volume held in one texture apply
  // their rule on the CPU (host_cut.h), with the same result; false keeps them on the GL.
  void SetHostCutPasses(bool allowed) { hostCutPasses_ = allowed; }
  // Undoes the newest cut while the bit ring still holds it; WM_CUT_UNDO_COUNT with the cuts an
  // undo can still reach.
  void UndoLastCut();
  // Command 1020: 1 undo; 3, 4, 5 the object cut pass of that mode on render object `index`
  // (volume 0 in one texture only), then every view gets the object list again; 6 drops object
  // `index` from every view and the list; 7 the same for every object, last first; an index
  // outside the list and other sub-codes do nothing.
  void UndoCut(int subCode, int index, int value);
  // The records of the lung workstation (product mode 1, where UndoCut hands sub-codes 2 to 7
  // here). A record is a cut layer of its own on one of the reserved low bits of the cut texture
  // (bit set: the voxel lies outside the record), so every view shows what the records keep.
  // The current VR result is what the cut history leaves (no bit outside the records' set):
  // 2 appends a record on the lowest free reserved bit holding that result, 3 adds the result to
  // record `index`, 4 overwrites the record with it, 5 removes from the record what the result
  // contains; 6 removes record `index` and 7 every record, last first, their bits cleared. Then
  // every view gets the record list again. Volume 0 in one texture only. The record's index (0
  // for 7), or -1 when nothing was done (no volume, no free bit, an index outside the list).
  int ApplyVrResultToRecord(int subCode, int index);
  // The VR view's release of a lasso: a new cut layer (or the index cut while IndexEditActive),
  // unless skipCommit; then the outline is emptied and WM_CUT_COMMITTED sent.
  void CommitCut(int volumeIndex, const float* matrix, bool skipCommit) override;
  void ClearCutOutline() override { cutOutline_.count = 0; }
  SegmentBuffer* NerveSegments() override { return &nerveSegments_; }
  void AppendCutOutline(float x, float y) override;
  void SetRegionOverlayState(int state) override { regionOverlayState_ = state; }
  // The green region of the lasso while the active view draws it (operation 6); fills the
  // cut-map texture with the enclosed mask as well.
  void RenderRegionOverlay();
  // SketchReceiver: uploads a canvas-sized 8-bit mask into the cut-map texture.
  void UploadCutMask(const ImageBuffer& mask) override;
  // The brush pass of a slice view (tool 2010) and the read-back of its mask.
  void RunBrush(WindowInterface* view) override;
  CutLayerState& CutLayers() { return cutLayers_; }
  EditStepRing& EditSteps() { return editSteps_; }
  int GetEditStep() const override { return editSteps_.current; }
  int ReservedCutBits() const override { return cutLayers_.reserved; }
  MemoryInterface* SharedConvolutionTarget(int w, int h) override;
  const GrowArray<float>& CutOutline() const { return cutOutline_; }

  // ---- index passes (show_work_index.cpp) ----
  // One program-6 pass of `mode` over the volume's current history slot; range: two normalised
  // values (low, high) or null; matrix: 4x4 or null (identity).
  void RunIndexPass(int volumeIndex, int mode, const float* range, const float* matrix);
  void ClearIndexHistoryVolume(int slot);
  void CopyIndexHistoryVolume(int from, int to);
  void ApplyCutToIndexSign(int volumeIndex, const float* matrix);
  // Projects the current slot's labels along the rotation onto the skin (label 8). Nothing for a
  // rotation that flattens the volume to no width or height.
  void ProjectVesselsToSkin(const float* rotation);
  // SketchReceiver: paints or erases the polygon of the cut-map texture into the current slot.
  void ApplySketchToIndex(int volumeIndex, const float* viewMatrix, const float* sketchMatrix,
                          const Point3& first) override;
  // Grows CurrentIndexSlot from the seed (texture coordinates) over voxels within the tolerance
  // of the value under `pixel` in the slice-view value map; nothing when the pixel is off it.
  void GrowRegionFromSeed(int volumeIndex, const float* matrix, platform::Point pixel,
                          const float* seed) override;
  // The values present in the current slot ("有效索引：0,3,"), shown in the inquiry dialog.
  void ComputeIndexStatistics();
  const std::string& StatisticsText() const { return statisticsText_; }
  // The uniform names the passes missed, in the core's text.
  const std::string& UniformReport() const { return uniformReport_; }
  // The 128 per-value locks of painting (the mode dialogs' table); null: nothing is locked.
  void SetIndexColorLocks(const std::int32_t* table) { colorLocks_ = table; }
  // The slice views' index overlay tables (not owned; 128 entries read): the colours 0xRRGGBB and
  // the shown-in-2D switches. Without them the views draw no labels.
  void SetIndexOverlayTables(const std::uint32_t* colours, const std::int32_t* shownIn2D) {
    indexColours_ = colours;
    indexShownIn2D_ = shownIn2D;
  }
  // MprViewHost: per index value below 128 its colour (0..1) and the strength
  // IndexOverlayOpacity when it is shown in 2D and has a colour (0x000000 is none), else 0.
  bool GetIndexColours(float (*table)[4]) const override;

  // ---- screenshots, value images, index export (show_work_export.cpp) ----
  // Canvas command 1004: a = 2 the whole canvas as a 32-bit bitmap; a = 3 view c (-1 the active
  // one) as kind b (0 bitmap, 1 bare BGRA pixels, 2 its 16-bit values). Makes the path's folders,
  // renders one frame with the frame grab on (BGRA, rows bottom-up, nothing posted) and writes
  // the file from the grabbed pixels; the grab switches are restored. 0 when the file was
  // written, -1 otherwise (other a, no volume shown, no such view, the file not made).
  int SaveScreenshot(int a, int b, int c, const std::string& path);
  // Copies the composed frame into the frame mapping in the order the grab switches ask for
  // and, when FrameGrabPost is on, posts WM_FRAME_GRABBED. RenderFrame calls it at the end of
  // every frame while FrameGrabEnabled is on.
  void GrabFrameToMapping();
  // raw 0 a 32-bit bitmap, 1 the bare BGRA pixels; window: WindowCount() the whole canvas, -1
  // the active view, else a view index. WM_IMAGE_WRITTEN (w, h) or WM_IMAGE_WRITE_FAILED (1 no
  // such view, 2 the file cannot be created). The pixels are those of the last grab when it
  // took the last frame rendered; otherwise the composed frame is grabbed first. True when the
  // file was written.
  bool WriteBitmapFile(int raw, int window, const std::string& path);
  // w x h little-endian 16-bit values of a slice or CPR view (rescaled by volume 0's slope and
  // intercept unless its samples were rescaled when loaded). True when the file was written.
  bool WriteValueImage(int window, const std::string& path);
  // The current slot of the current volume as a single-file NIfTI-1 image; then offers to open
  // its folder. WM_IMAGE_WRITE_FAILED (2) when the file cannot be created, (1) without a volume;
  // no file is left behind on failure.
  void ExportIndexNifti(const std::string& path);
  // Grabs the composed frame as the writers take it (BGRA, bottom row first) into the frame
  // mapping, without rendering; GrabbedFrame copies the mapping out (empty when there is none).
  void GrabFrame();
  std::vector<std::uint8_t> GrabbedFrame() const;
  const ShareMemoryManager& FrameMapping() const { return frameMapping_; }
  const std::string& LastFileText() const { return lastFileText_; }
  const std::string& MessageText() const { return messageText_; }
  // The modal inquiry (CInquiryDialog in the program): the question, 1 for 是; unset: 否.
  void SetInquiry(std::function<int(const std::string&)> ask) { inquiry_ = std::move(ask); }
  // Opens a local folder (platform::OpenDocument, xdg-open, by default).
  void SetFolderOpener(std::function<bool(const std::string&)> open) {
    folderOpener_ = std::move(open);
  }

  // ---- value maps ----
  // Read the value attachment (1) of `source` (the work framebuffer when null) over the canvas
  // rectangle (x, y, w, h), y from the bottom, into the canvas-sized map, zeroed first; the map
  // records the view (its id, -1 for none) and the canvas size. The rectangle is cut to the
  // canvas.
  void ReadPositionMapVr(WindowInterface* view, MemoryInterface* source, int x, int y, int w,
                         int h) override;
  void ReadPositionMapMpr(WindowInterface* view, MemoryInterface* source, int x, int y, int w,
                          int h) override;
  void ReadPositionMapCpr(WindowInterface* view, MemoryInterface* source, int x, int y, int w,
                          int h);
  const ValueMap& GetValueMap(ValueMapKind kind) const;
  // The map when that view filled it at the current canvas size; null otherwise.
  const ValueMap* ValueMapFor(ValueMapKind kind, int windowId) const;
  // The VR map (bottom row first) and its size; null when never filled at this canvas size.
  const float* VrValueMap(int& width, int& height) const override;

  // ---- CPR views and path tools (show_work_cpr.cpp) ----
  // CprViewHost: the path lists go into the host's CprPathBuffer.
  void UploadCprPath(const float* distances, const Point3* segments, int count) override;
  void SetPickedVolumePoint(const Point3& point) override { pickedVolumePoint_ = point; }
  int PositionOutputType() const override { return cprPositionOutput_; }
  void SetBatchExportState(bool running, const std::string& path) override;
  // Input is dropped and a close request of a window becomes the cancel (consumed).
  bool PumpExportEvents() override;
  // CprPathHost: the MPR centre is the CrossPoint.
  Point3 GetMprCentre() const override { return crossPoint_; }
  void SetMprCentre(const Point3& point) override;
  bool IsLabelHighlighted(int id) const override;
  int CountCprVerticalWindows() const override { return windows_.CountCprVerticalWindows(); }
  void SpreadCprVerticalWindows(float arcLength) override;
  // WM_CPR_TOOL_CHANGED: every change of a path asks for one CPR rebuild, run once per
  // event-loop turn however many changes came in.
  void OnCprToolChanged(int toolId);
  int CprRebuilds() const { return cprRebuilds_; }
  bool IsBatchExportRunning() const { return batchExportRunning_; }
  const std::string& BatchOutputPath() const { return batchOutputPath_; }
  const Point3& PickedVolumePoint() const { return pickedVolumePoint_; }
  CprPathBuffer& CprPath() { return cprPath_; }
  // The canvas commands: bind a batch label to the batch views; export the active (or first)
  // batch view's stack to basePath (.vol and .ini). The export's result, -1 without a batch view.
  int BindBatchLabel(int labelId);
  int ExportBatchStack(const std::string& basePath, bool flipRows);

  // ---- what the slice and volume views read of the host ----
  Point3 GetCrossPoint() const override { return crossPoint_; }
  void SetCrossPoint(const Point3& point) override { crossPoint_ = point; }
  const VolumeData* GetVolumeData(int index) const override;
  void GetDefaultWindowLevel(std::int32_t* words) const override;
  bool IsPaletteEnabled() const override;
  // The display parameters' curves; null without display parameters.
  const OpacityTransferFunction* DefaultOpacityCurve() const override;
  const ColorTransferFunction* DefaultColorCurve() const override;
  IndexTransferFunctionSet* IndexFunctions() const override;
  // The text buffer of WM_TRANSFER_POINTS and WM_OBJECT_LIST (valid during the send).
  std::string& TextChannel() override { return text1_; }

  // ---- ViewHost ----
  platform::MessageTarget* HostWindow() const override { return hostWindow_; }
  ShowWork* GetShowWork() const override { return const_cast<ShowWork*>(this); }
  LabelManager* GetLabelManager() const override { return labels_.get(); }
  CursorSet* GetCursorSet() const override { return cursorSet_; }
  // The cursor set the views and labels select from: the main dialog's loaded set, which it
  // keeps alive as long as this host; null goes back to the host's own set, which stays empty.
  void SetCursorSet(CursorSet* set) { cursorSet_ = set ? set : cursors_.get(); }
  GlPrimitives* GetGlPrimitives() const override { return primitives_.get(); }
  vxViewCoreInterface* GetRenderCore() const override { return core_; }
  SubscriptHost* GetSubscriptHost() const override { return const_cast<ShowWork*>(this); }
  void GetHostMatrix(float* out) const override;
  Point3 RotationCentre() const override { return rotationCentre_; }
  Point3 MprCentre() const override { return crossPoint_; }
  Point3 VolumeCentre() const override;
  int CurrentVolumeIndex() const override { return currentVolume_; }
  bool GetVolumeWorldMatrix(int volumeIndex, float* matrix) const override;
  bool GetVolumeGeometry(int index, ViewVolumeGeometry& out) const override;
  int ProductMode() const override { return productMode_; }

  // ---- LabelHost ----
  int WindowCount() const override { return windows_.WindowCount(); }
  WindowInterface* GetWindow(int index) const override { return windows_.GetWindow(index); }
  int CanvasWidth() const override { return width_; }
  int CanvasHeight() const override { return height_; }
  void SetEventCode(int code) override { eventCode_ = code; }
  void SetHostText(std::string_view text) override { hostText_ = std::string(text); }
  bool GetVolumeValueOffset(int index, std::int16_t& offset) const override;
  int FloodFillSlice(int index, const Point3& point) override;
  SliceValueMap GetSliceValueMap() const override;
  KalvorSourceList* GetKalvorSources() override { return &doseSources_; }
  void UploadKalvorSources(int count) override;
  GlPrimitives* GetGlPrimitives() override { return primitives_.get(); }

  // ---- VolumeHost and VolumeUploadHost ----
  void SetWindow(std::int32_t width, std::int32_t level) override;
  std::int32_t ActiveRenderObject() override;
  void ApplyWindowToViews(std::int32_t renderObject) override;
  void Notify(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override;
  void RemoveMemoryObject(std::int32_t id) override;
  vxViewCoreInterface& UploadCore() override { return *core_; }
  void ShowMessage(const std::string& text) override;
  void SetRenderError(const std::string& text) override { errorText_ = text; }
  void PumpMessages() override;
  void RenderLoadingFrame() override;

  // ---- SubscriptHost ----
  platform::MessageTarget* CornerTextWindow() override { return hostWindow_; }
  void SetClickedCornerText(const std::string& text) override { clickedCornerText_ = text; }

  // ---- CurveRenderHost ----
  WindowManager* GetWindowManager() override { return &windows_; }
  DisplayParams* GetDisplayParams() override { return params_; }

  // Tells the labels where the cross-section views lie along their path, and which of them is
  // active, so that the path tools mark them; every frame does this before the views render.
  void PassCrossSectionProfile();

  // ---- state ----
  WindowManager& Windows() { return windows_; }
  const WindowManager& Windows() const { return windows_; }
  LabelManager& Labels() { return *labels_; }
  VolumeSet& Volumes() { return volumes_; }
  VolumeData* CurrentVolume() const;
  DisplayParams* Params() const { return params_; }
  VolumeUpload& Upload() { return upload_; }
  const ProjectionBox& Projection() const { return projection_; }
  const std::int32_t* WindowLevelBlock() const { return windowLevel_; }
  bool IsInitialised() const { return initialised_ != 0; }
  bool IsLoaded() const { return loaded_ != 0; }
  bool WasRendered() const { return rendered_ != 0; }
  bool IsRenderingFrame() const { return frameDepth_ > 0; }
  // Frames that reached the swap since construction.
  Point3& CrossPoint() { return crossPoint_; }
  const std::string& ErrorText() const { return errorText_; }
  const std::string& LabelText() const { return labelText_; }
  const std::string& HostText() const { return hostText_; }
  const Point3& StoredLabelPoint() const { return storedLabelPoint_; }
  const std::vector<std::int32_t>& LabelIdList() const { return labelIds_; }
  // The exported points as the last label published them: count of floats, window id.
  const float* ExportedPoints() const { return exported_.data(); }
  int ExportedFloatCount() const { return exportedCount_; }
  int ExportedCapacity() const { return int(exported_.size()); }
  int ExportedWindowId() const { return exportedWindow_; }
  float FirstFrameRate() const { return firstFrameRate_; }
  // Whether the last frame was drawn at the interactive step (the first one after a load).
  bool LastFrameCoarse() const { return lastFrameCoarse_ != 0; }
  // A full frame is owed once the input is left alone (after a quick frame).
  bool IsFullFrameDeferred() const { return fullFrameDeferred_ != 0; }
  int FramesRendered() const { return framesRendered_; }
  // Turns of the poll that waits for the full frame (and moves the grids' scans on) so far.
  int IdleTurns() const { return idleTurns_; }
  // The last button, key, wheel or drag event any window of the program received.
  static std::chrono::steady_clock::time_point LastInputTime();
  bool FirstFrameRateTaken() const { return firstFrameTaken_ != 0; }
  // The overlay pixels of the last frame: the canvas size, 0xAARRGGBB, top row first, alpha the
  // coverage of the drawing (0 where nothing was drawn).
  const QImage& OverlayImage() const { return overlayImage_; }

  // Settings the main dialog and the views change.
  void SetQualityMode(int mode) { qualityMode_ = mode; }
  void SetAdaptiveStep(bool on) override { adaptiveStep_ = on ? 1 : 0; }
  void SetModeOneStepScale(float scale) { modeOneStepScale_ = scale; }
  // For the frame-rate reference the adaptive ray step works from (tests and the main dialog).
  void SetFirstFrameRate(float rate) {
    firstFrameRate_ = rate;
    firstFrameTaken_ = 1;
  }
  void SetProductMode(int mode) { productMode_ = mode; }
  // The model pass (targets of the mesh models) runs only while models are shown.
  void SetModelPass(bool on) { modelPass_ = on; }
  // The model library (loaded from the program folder on first use) and the placed models.
  ModelManager& Models();
  // The iso-surfaces of the surface views and the render objects of the multi-object views, made
  // on first use; they go with the host (with its context current).
  SsdMeshList* SurfaceMeshes() override;
  RenderObjList* RenderObjects() override;
  vxViewCoreInterface* RenderCore() override { return core_; }
  // Adds the iso-surface of the current volume at a data value (the stored value less the
  // volume's offset) in colour 0xRRGGBB with an opacity of 0..1, and redraws the surface views.
  // The surface's index, or -1 without a loaded volume, with a value outside the stored range or
  // with no cell on the surface.
  int AddIsoSurface(int value, std::uint32_t rgb, float opacity);
  void ClearIsoSurfaces();
  // The views hand their model operations to Models().
  ModelManager* GetModelManager() override { return &Models(); }
  void DrawModelsGl(WindowInterface* view) override;
  void DrawModelsGdi(WindowInterface* view, platform::DrawDC& dc) override;
  void SetBrushWindow(int index) { brushWindow_ = index; }
  ImageBuffer& CanvasMask() { return canvasMask_; }
  void SetShapeLineAccess(ShapeLineAccess* access) { shapeLines_ = access; }
  // How message boxes are shown (tests answer them); the default is platform::MessageBox.
  void SetMessageSink(std::function<void(const std::string&)> sink) {
    messageSink_ = std::move(sink);
  }
  // Measures a text in the series corner-text font, in pixels; replaceable for tests.
  void SetTextMeasure(std::function<int(std::string_view)> measure) {
    measure_ = std::move(measure);
  }

 private:
  // The series texts last written into one view: its list, and each node with its text (a node
  // is taken for ours only when both still match).
  struct SeriesTextSlots {
    const SubscriptList* list = nullptr;
    std::vector<std::pair<const SubscriptNode*, std::string>> nodes;
  };

  void RenderFrameNow();
  void FullFrameWhenIdle();
  void RenderModelsPass();
  void RenderViewsPass();
  void DrawGdiOverlay();
  void ComposeOverlay();
  void ReleaseCanvasObjects();
  void ResizeCanvasBuffers(int width, int height);
  void ScheduleFrame();
  int AfterInput(int result);
  void ReadPositionMap(ValueMapKind kind, WindowInterface* view, MemoryInterface* source, int x,
                       int y, int w, int h);
  // The view a writer names (-1 the active one, or the first when none is active); null after
  // reporting WM_IMAGE_WRITE_FAILED (1) when there is no such view.
  WindowInterface* WriterWindow(int window);
  // Ends a writer that wrote its file: the path is kept for the notice and WM_IMAGE_WRITTEN
  // (w, h) sent.
  void ReportImageWritten(const std::string& path, int w, int h);
  // The brush window of the shape-line operations; null for a bad index or empty entry.
  WindowInterface* BrushWindow() const;
  MemoryInterface* Memory(std::int32_t type, std::int32_t index = 0) const;
  // da and db of the dose passes: the dose minimum to 0, the target to 1 (0, 0 when equal).
  void DoseLevelScale(float& da, float& db) const;

  WindowManager windows_;
  std::unique_ptr<LabelManager> labels_;
  OverlayTextState overlayText_;
  platform::MessageTarget* hostWindow_ = nullptr;
  ProjectionBox projection_;
  std::int32_t windowLevel_[4] = {256, 128, 0x3F800000, 0};
  std::int32_t width_ = 1;
  std::int32_t height_ = 1;
  VolumeSet volumes_;
  float frameTime_ = 1.0f;
  std::int32_t qualityMode_ = 0;
  float firstFrameRate_ = 0.0f;
  std::uint8_t firstFrameTaken_ = 0;
  // The first frame after a load is owed at the interactive step; set while it renders; the
  // frame-rate reference taken from it stands only until the full frame after it.
  // The slice views' convolution target and its size.
  std::unique_ptr<MemoryInterface> convolutionTarget_;
  int convolutionWidth_ = 0, convolutionHeight_ = 0;
  std::uint8_t coarseFrameOwed_ = 0;
  // An edit of the labels owes a frame at the interactive step, whatever the quality asked.
  std::uint8_t editFrameOwed_ = 0;
  std::uint8_t coarseFrameNow_ = 0;
  // A quick frame's full frame waits for the volume renderings' grids and for the input to be
  // left alone for kQuietMs (polled every kIdlePollMs). Once the input has rested for
  // kScanRestMs, the grids' scans take kScanTurnMs a turn.
  std::uint8_t fullFrameDeferred_ = 0;
  std::chrono::steady_clock::time_point quickFrameShown_{};
  static constexpr int kQuietMs = 600;
  static constexpr int kIdlePollMs = 25;
  static constexpr int kScanRestMs = 100;
  static constexpr int kScanTurnMs = 30;
  int idleTurns_ = 0;
  std::uint8_t lastFrameCoarse_ = 0;
  std::uint8_t frameRateFromCoarse_ = 0;
  std::uint8_t adaptiveStep_ = 0;
  float modeOneStepScale_ = 1.0f;
  std::int32_t regionOverlayState_ = 1;
  GrowArray<float> cutOutline_;
  ImageBuffer canvasMask_;
  std::int32_t loaded_ = 0;
  Point3 storedLabelPoint_{0, 0, 0};
  Point3 crossPoint_{0, 0, 0};
  std::string text1_;
  std::string errorText_;
  std::vector<float> exported_;
  std::int32_t exportedCount_ = 0;
  std::int32_t exportedWindow_ = -1;
  float doseMinimum_ = 0.0f;
  float doseTarget_ = 500.0f;
  KalvorSourceList doseSources_;
  bool doseMapsHoldDose_ = false;  // the dose attachment was written since it was last cleared
  std::vector<float> doseShown_;   // the sources the views last drew with
  CprPathBuffer cprPath_;
  SegmentBuffer nerveSegments_;
  ImageBuffer labelMap16_;
  std::array<ValueMap, 3> valueMaps_;
  std::string labelText_;
  std::int32_t initialised_ = 0;
  std::uint8_t rendered_ = 0;
  DisplayParams* params_;
  vxViewCoreInterface* core_;
  // The GDI overlay: one canvas-sized ARGB image kept across frames, and the DC over it.
  QImage overlayImage_;
  std::unique_ptr<platform::DrawDC> overlayDc_;
  OverlayInk ink_;
  bool modelPass_ = false;
  bool modelTargetsHoldImage_ = false;
  std::unique_ptr<ModelHost> modelHost_;
  std::unique_ptr<ModelManager> models_;
  // Menu resource 242, loaded by Initialise.
  ContextMenu contextMenu_;
  std::unique_ptr<SsdMeshList> surfaces_;
  std::unique_ptr<RenderObjList> renderObjects_;
  std::vector<std::int32_t> labelIds_;
  std::unique_ptr<WindowInterface> pendingSubWindow_;

  std::unique_ptr<CursorSet> cursors_;
  CursorSet* cursorSet_ = nullptr;
  std::unique_ptr<GlBufferPrimitives> primitives_;
  VolumeUpload upload_;
  Point3 rotationCentre_{0, 0, 0};
  Point3 volumeCentre_{0, 0, 0};
  std::int32_t currentVolume_ = -1;
  std::int32_t productMode_ = 0;
  std::int32_t brushWindow_ = -1;
  std::int32_t eventCode_ = 0;
  std::string hostText_;
  std::string clickedCornerText_;
  ShapeLineAccess* shapeLines_ = nullptr;
  std::function<void(const std::string&)> messageSink_;
  std::function<int(std::string_view)> measure_;
  std::array<SeriesTextSlots, kSeriesTextWindows> seriesTexts_;

  // Volume editing.
  void BindIndexPass(std::uint32_t program, class SamplerUnits& units, const VolumeData& v,
                     int slot, int mode, const float* range, const float* matrix);
  void RunObjectCutPass(int bit, int mode);
  // The cut rule over a read-back copy of a volume's one cut texture, written back whole; false
  // (nothing done) unless the renderer is a software one and the volume is not split.
  bool RunHostCutPass(const VolumeData& v, const float* matrix, int mode, int cutIn, int cutBits,
                      int smoothBits, int flagBits);
  bool hostCutPasses_ = true;
  std::vector<std::uint8_t> hostCutBits_;  // the host copy's storage, reused
  void RunSeedPass(int volumeIndex, const float* matrix, int startSlice, float value,
                   const float* seed);
  // One program-6 pass reading slot `from` and writing slot `to` of the volume; cutIn -1 takes
  // CutInside; mvMatrix null leaves the sketch plane at the identity.
  void RunSlotPass(const VolumeData& v, int from, int to, int mode, const float* range,
                   const float* matrix, const float* mvMatrix, int cutIn);
  CutLayerState cutLayers_;
  EditStepRing editSteps_;
  // Program 6 with the cut rules or the index rules only (released in the destructor).
  std::unique_ptr<EditPrograms> editPrograms_ = std::make_unique<EditPrograms>();
  std::string uniformReport_;
  std::string statisticsText_;
  std::string lastFileText_;
  std::string messageText_;
  // The frame grab: the mapping, the frame it holds (framesRendered_ of that frame, -1 none)
  // and, while a value image renders, the view whose values go into the value maps.
  ShareMemoryManager frameMapping_;
  int grabbedFrame_ = -1;
  const WindowInterface* valueImageView_ = nullptr;
  // Reads the composed frame into the mapping; false when there is no mapping or no frame.
  bool ReadFrameIntoMapping(bool bgra, bool keepRowOrder);
  const std::int32_t* colorLocks_ = nullptr;
  const std::uint32_t* indexColours_ = nullptr;
  const std::int32_t* indexShownIn2D_ = nullptr;
  std::function<int(const std::string&)> inquiry_;
  std::function<bool(const std::string&)> folderOpener_;

  // Frame scheduling: depth of the running frame, a frame owed after it, a queued zero-time
  // render, and the loads under way.
  int frameDepth_ = 0;
  bool frameOwed_ = false;
  int frameBatchDepth_ = 0;
  bool frameBatchOwed_ = false;
  bool frameQueued_ = false;
  int loadDepth_ = 0;
  int framesRendered_ = 0;
  std::unique_ptr<QObject> timerContext_;
  // CPR: the coalesced rebuild, the picked point, the batch export state.
  bool cprRebuildQueued_ = false;
  int cprRebuilds_ = 0;
  int cprPositionOutput_ = 0;
  Point3 pickedVolumePoint_{0, 0, 0};
  bool batchExportRunning_ = false;
  std::string batchOutputPath_;
};

}  // namespace vx::tridex

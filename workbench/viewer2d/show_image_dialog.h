// CShowImageDialog: the workbench's 2D image window (dialog 129). It shows one series frame by
// frame in its picture area (control 1002) with window/level, pan, zoom, rotation, a horizontal
// flip, playback, a millimetre ruler, orientation letters, corner texts and the annotation labels
// of the LabelManager it owns, under a toolbar of skinned buttons.
//
// The main window makes one viewer at start, embedded over its viewer area and hidden, and shows
// it when the user opens a series (SetSeries, PlaceInRect, RenderAndShow); the return button
// hides it again. The viewer never owns the series: it keeps the series id and looks the series
// up in the owner's collection for every use, so a series removed meanwhile just shows nothing.
//
// Rendering: the shown frame is rendered from the series model (FileEntity::RenderFrame, one
// frame per render, nothing decoded again) into a DibBuffer of the picture size, the overlay is
// drawn over a copy of it (overlay.h) and the copy is shown. On a HiDPI screen both are made at
// device pixels: view coordinates, the view transform and every view point handed to the labels
// are device pixels of the picture area, mouse points are scaled on arrival.
//
// Mouse: the picture area lets the mouse through to the dialog; every handler converts its point
// to view coordinates and acts only inside the picture. The drag mode of a press comes from what
// the pointer hovered (a label, the frame-bar thumb), else from the sticky tool; a right press
// outside the labels adjusts the window.
//
// UI thread only; the viewer takes no locks (the series' operations lock themselves).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "platform/gui/dialog.h"
#include "shared/buffers.h"
#include "shared/share_memory.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/frame_render.h"
#include "workbench/viewer2d/label_manager.h"
#include "workbench/viewer2d/overlay.h"
#include "workbench/viewer2d/view_context.h"

class QTimer;

namespace vx {

class CButtonST;
class CConvolutionDialog;
class CHeadCastMeasureDialog;
class CPixelTestDialog;
class CSignSettingDialog;
class CaptionEditor;
class CWLListDialog;
class SeriesCollection;
class ViewCursorSet;

// What the viewer reaches through its owner: the series collection (asked anew for every use;
// null while there is none) and the main window, which takes the viewer's reports.
struct ViewerOwner {
  platform::MessageTarget* window = nullptr;
  std::function<SeriesCollection*()> collection;
};

// The file a screenshot is written to for the chosen path, and its form. A path ending in
// ".bmp" (any case) is a BMP under that very name. A ".jpg" or ".jpeg" ending is a JPEG picture
// under that name, except that with the image converter installed a ".jpg" ending becomes ".bmp"
// (the converter makes the JPEG of it). Any other path gets ".bmp" appended.
struct ScreenshotTarget {
  std::string path;
  bool jpeg = false;
  bool operator==(const ScreenshotTarget&) const = default;
};
ScreenshotTarget ScreenshotFile(const std::string& chosen, bool converterPresent);
// Writes the 32-bit picture (rows bottom-up, blue, green, red, unused) as a JPEG file.
// Replaces the file whole; false when it was not written, with the errno in `error` when given.
bool SaveJpeg32(const std::string& path, const void* pixels, int width, int height,
                int* error = nullptr);

class CShowImageDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 129;

  // Controls of dialog 129.
  static constexpr int kPicture = 1002;
  static constexpr int kPan = 1009;
  static constexpr int kZoom = 1010;
  static constexpr int kWindowLevel = 1012;
  static constexpr int kPresets = 1077;
  static constexpr int kRotate = 1011;
  static constexpr int kFlip = 1049;
  static constexpr int kPlay = 1053;
  static constexpr int kArrow = 1016;
  static constexpr int kLine = 1050;
  static constexpr int kAngle = 1054;
  static constexpr int kCurve = 1017;
  static constexpr int kPolygon = 1051;
  static constexpr int kCrossLength = 1071;
  static constexpr int kKeepLabels = 1059;
  static constexpr int kDeleteAll = 1052;
  static constexpr int kInfoMode = 1055;
  static constexpr int kCapture = 1013;
  static constexpr int kReset = 1014;
  static constexpr int kTagDump = 1061;
  static constexpr int kConvolution = 1109;
  static constexpr int kMirror = 1084;
  static constexpr int kCephalometric = 1224;
  static constexpr int kSignPanel = 1108;
  static constexpr int kPixelTest = 1232;
  static constexpr int kPresetCombo = 1047;
  static constexpr int kReturn = 1015;
  // The strip along the picture's right edge where the frame bar is hovered and dragged (pixels).
  static constexpr int kFrameStripWidth = 24;

  // Drag, hover and sticky-tool modes.
  static constexpr int kModeNone = 0;
  static constexpr int kModeWindowLevel = 1;
  static constexpr int kModePan = 2;
  static constexpr int kModeZoom = 3;
  static constexpr int kModeRotate = 4;
  static constexpr int kModeLabels = 5;
  static constexpr int kModeFrameBar = 7;
  static constexpr int kModePixelTest = 8;

  // Play states.
  static constexpr int kNeverPlayed = -1;
  static constexpr int kPaused = 0;
  static constexpr int kPlaying = 1;
  static constexpr int kPlayIntervalMs = 100;

  // The delete area, in view coordinates at scale 1.
  static constexpr platform::Rect kDeleteArea{40, 100, 72, 132};

  explicit CShowImageDialog(QWidget* parent = nullptr);
  ~CShowImageDialog() override;

  // ---- what the main window calls ----------------------------------------------------------

  void SetOwner(ViewerOwner owner) { owner_ = std::move(owner); }
  // The main window's progress text (the capture of every frame writes its count there).
  void SetProgressText(std::function<void(const std::string&)> sink) {
    progressText_ = std::move(sink);
  }
  // The main window's cursors, for the viewer and its label manager; not owned.
  void SetCursorSet(ViewCursorSet* cursors);
  // Opens the series: frame 0, its window, the fitted view, its spacing and orientation, no
  // labels. Nothing for null.
  void SetSeries(FileEntity* series);
  // The viewer was just moved onto `rect` (its parent's client coordinates): the return button
  // keeps its distance from the top-right corner, the picture stretches with the window, and the
  // next full render rescales the view transforms about the centre.
  void PlaceInRect(const platform::Rect& rect);
  // Renders the frame, draws the overlay and shows the result; nothing without the picture area.
  void RenderAndShow();
  // The request's frame with its overlay, view-sized, into the shared image with its rows
  // flipped (the picture's bottom row first, as a BMP file stores it), for a capture. Nothing is
  // shown and what is shown stays; the shared image is null without the picture area or when it
  // cannot be made.
  platform::SharedImage* RenderToSharedImage(const FrameRenderRequest& request);
  // The overlay again over the last rendered frame (texts or labels changed, not the frame).
  void RedrawOverlay();
  // Button 1053 enabled exactly when the frame count is above 1.
  void UpdatePlayButton();
  // The current frame count (an image joined the shown series).
  void SetFrameCount(std::int32_t count) { current_.frameCount = count; }
  // The sticky tool 0 and the four sticky-tool buttons released.
  void ClearStickyTool();
  // F1 ... F12: the preset of that row of the preset list; other keys do nothing.
  void ApplyPresetKey(std::uint32_t vk);
  // The viewer's keyboard rules for a key press: Page Up / Page Down step one frame (not
  // consumed), F1 ... F12 apply a preset while the viewer is visible (consumed then), Enter and
  // Escape do nothing (consumed). True when the key was consumed.
  bool PreTranslateKeyDown(std::uint32_t vk);
  // The ids the main window hands over when a thumbnail opens a series (WM_SERIES_SELECTED).
  void SetSelectedIds(std::int32_t seriesId, std::int32_t panelId);
  bool OnMouseWheel(std::uint32_t flags, int delta, platform::Point screen) override;

  // ---- the drag slots: each returns non-zero when the view must be rendered again --------------

  virtual int RightDrag(std::uint32_t flags, platform::Point point);
  virtual int LeftDrag(std::uint32_t flags, platform::Point point);
  virtual int MiddleDrag(std::uint32_t flags, platform::Point point);
  virtual int Hover(std::uint32_t flags, platform::Point point);
  virtual int BothDrag(std::uint32_t flags, platform::Point point);

  // ---- operations of the viewer --------------------------------------------------------------

  ViewContext BuildViewContext();
  float MmPerScreenPixel() const;
  // Shows the cursor of a mode (pressed or not); always 0.
  int SetToolCursor(int mode, int pressed);
  // One frame in the step direction: wrapping while playing, clamped otherwise.
  void StepFrame();
  // One frame back (-1) or forward (+1), clamped, as Page Up and Page Down do.
  void StepFrameBy(int step);
  void ZoomBy(float factor);
  void PanBy(platform::Point point);
  void RotateBy(platform::Point point);
  void FlipHorizontal();
  void FitView();
  void ResetView();
  void ScrubToPoint(platform::Point point);
  void TogglePlay();
  void CycleInfoMode();
  void ToggleKeepLabels();
  // A press of the button of sticky tool 1 ... 4.
  void PressStickyTool(int tool);

  // ---- state ---------------------------------------------------------------------------------

  FrameRenderRequest& CurrentRequest() { return current_; }
  const FrameRenderRequest& CurrentRequest() const { return current_; }
  const FrameRenderRequest& ResetRequest() const { return reset_; }
  std::int32_t FrameIndex() const { return current_.frameIndex; }
  std::int32_t FrameCount() const { return current_.frameCount; }
  std::int32_t PreviousFrameIndex() const { return previousFrame_; }
  int StickyTool() const { return stickyTool_; }
  int DragMode() const { return dragMode_; }
  int HoverMode() const { return hoverMode_; }
  int PlayState() const { return playState_; }
  int InfoMode() const { return infoMode_; }
  bool KeepLabels() const { return keepLabels_ != 0; }
  int StepDirection() const { return stepDirection_; }
  int DeleteAreaState() const { return deleteAreaState_; }
  bool FrameBarHovered() const { return frameBarHover_ != 0; }
  platform::Rect FrameBarThumb() const { return frameBarThumb_; }
  float PixelSpacing() const { return pixelSpacing_; }
  bool HasOrientation() const { return hasOrientation_ != 0; }
  const float* OrientationMatrix() const { return orientation_; }
  // The rendered frame and what is shown (frame and overlay), both view-sized. The overlay is
  // drawn into the rendered frame itself, so Frame renders a clean copy when it is asked for
  // (an inspection, not a step of the display).
  const DibBuffer& Frame();
  const QImage& Shown() const { return composed_; }
  // Threads that map a large picture's values to grey on a window/level step (1 by default).
  void SetMapThreads(int threads) { mapThreads_ = std::max(1, threads); }
  // The view size in view (device) pixels, and view pixels per widget pixel.
  int ViewWidth() const;
  int ViewHeight() const;
  float Scale() const;
  // A point of the dialog's client area in view coordinates.
  platform::Point ClientToView(platform::Point client) const;
  LabelManager& Labels() { return labels_; }
  ShareMemoryManager& SharedImage() { return sharedImage_; }
  CWLListDialog* PresetPopup() const { return presetPopup_; }
  CHeadCastMeasureDialog* CephalometricPanel() const { return cephPanel_; }
  CSignSettingDialog* SignPanel() const { return signPanel_; }
  CPixelTestDialog* PixelTest() const { return pixelTest_; }
  CConvolutionDialog* Convolution() const { return convolution_; }
  CaptionEditor* Captions() const { return captionEditor_; }

  // ---- capture (viewer_messages.cpp) ----------------------------------------------------------

  // The shown frame with its overlay written as a 32-bit BMP for the chosen path (".jpg" becomes
  // ".bmp" when the image converter is installed, else ".bmp" is appended unless the path ends
  // so), then handed to the converter. The path written, empty when nothing was. Each file
  // replaces its name whole or not at all (platform::ReplacingFile). `freeName`: the path is the
  // program's proposal, never written over: where it is taken, the next free one of its scheme
  // (platform/free_name.h) is made instead.
  std::string CaptureToFile(const std::string& chosenPath, bool freeName = false);
  // Every frame of the shown series into `folder` as "<time>_%04d.bmp" (or the next free name of
  // each: a picture already there is kept), with the main window's progress messages; the paths
  // written.
  std::vector<std::string> CaptureEveryFrame(const std::string& folder, const std::string& time);
  // What the last capture could not write (the file and the system's reason), for the caller to
  // show; empty when everything was written.
  const std::string& CaptureFailure() const { return captureFailure_; }
  // The window and frame the main window's series export takes (published at every capture).
  void PublishExportWindow();

  // ---- region marking (viewer_marks.cpp) -----------------------------------------------------

  // The working mark buffer handed to the current request (null without the panel); sizes the
  // panel's masks to the shown series' frames first.
  ByteBuffer* PrepareMarkRequest();
  // The pixel-test window filled around its point (SamplePixelTest).
  void SamplePixelTest();
  // The pixel-test point in image coordinates; a view point sets it (drag mode 8).
  const float* PixelTestPoint() const { return pixelTestPoint_; }
  void SetPixelTestPoint(float x, float y) {
    pixelTestPoint_[0] = x;
    pixelTestPoint_[1] = y;
  }
  void PickPixelTestPoint(platform::Point view);
  CButtonST* Button(int id) const;
  // The corner texts for the current request, as DrawOverlay draws them.
  CornerTexts CurrentCornerTexts();
  // The shown series, looked up by id in the owner's collection; null when gone.
  FileEntity* ShownSeries() const;
  std::int32_t SelectedSeriesId() const { return exportSeriesId_; }
  std::int32_t SelectedPanelId() const { return patientPanelId_; }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnDrawItem(int id, platform::DrawItemStruct& dis) override;
  void OnLButtonDown(std::uint32_t flags, platform::Point client) override;
  void OnLButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnLButtonDblClk(std::uint32_t flags, platform::Point client) override;
  void OnRButtonDown(std::uint32_t flags, platform::Point client) override;
  void OnRButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnMouseMove(std::uint32_t flags, platform::Point client) override;
  bool OnSetCursor(std::uint32_t hitTest, std::uint32_t message) override;
  void OnKeyDown(std::uint32_t vk, std::uint32_t repeat, std::uint32_t flags) override;
  void OnKeyUp(std::uint32_t vk, std::uint32_t repeat, std::uint32_t flags) override;
  void OnSize(std::uint32_t type, int cx, int cy) override;
  void OnMove(int x, int y) override;
  void OnClose() override;
  void OnDestroy() override;
  void OnOK() override {}
  void OnCancel() override {}
  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

 private:
  class Canvas;

  std::string captureFailure_;

  // Steps of the render.
  void RenderCurrentFrame();
  // Clears `into` and renders the request's frame (mirrored while a mirror label is listed);
  // false when the series is gone. With `resampled` a plain grey frame goes through that cache.
  bool RenderRequestFrame(DibBuffer& into, FrameRenderRequest& request,
                          ResampledFrame* resampled = nullptr);
  void FitViewFor(FileEntity* series);
  void Relayout();
  void ComposeAndShow();
  // frame_ at the view size (the shown image first detached from it).
  void ResizeFrame();
  // `shown`: drawn for the screen, so the frame-bar thumb's hot area follows it.
  void DrawOverlay(platform::DrawDC& dc, const FrameRenderRequest& request, bool shown);
  // The left press as the handler and a move with the button held but never pressed here share.
  void LeftPress(std::uint32_t flags, platform::Point point);
  void RightPress(std::uint32_t flags, platform::Point point);
  bool Inside(platform::Point view) const;
  // The cursor of the cursor set over the viewer (after the labels changed it).
  void ApplyCursor();
  void SetCursorMode(int mode, int state);
  // The region marks of the shown frame into the series, and those of the new frame out of it
  // (only while a working mark buffer is handed over).
  void StoreWorkingMarks();
  void LoadWorkingMarks();
  void SetupButtons();
  void SkinButton(int id, int hover, int normal, int pressed, int disabled, const char* tip);
  void FillPresetNames();
  void ApplyPreset(const std::string& name);
  void HidePanels();
  // Hides the cephalometric panel and shows button 1224 released; a landmark placement ends.
  void HideCephalometricPanel();
  // The panel's landmark label, or null.
  LabelInterface* CephLandmarkLabel() const;
  // Where the cephalometric panel stands, clear of the tool bar and the frame bar.
  platform::Rect CephPanelPlace() const;
  // The tool windows of the later parts of the viewer (panel, pixel test, convolution, caption
  // editor), made at initialisation.
  void CreateToolWindows();
  void HideToolWindows();
  // Messages and commands of the tools (viewer_messages.cpp); true when handled.
  bool OnToolMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
  bool OnToolCommand(int id);
  void OnMarkMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
  void EditCaption(std::int32_t id);
  void ExportMarks();
  void ImportMarks();
  void ShowDumpOfShownFrame();
  void Hide();
  platform::Rect DeleteArea() const;
  // The series' attribute texts, read once per shown series.
  const DicomAttributeRecord& Attributes(FileEntity* series);

  ViewerOwner owner_;
  std::function<void(const std::string&)> progressText_;
  ViewCursorSet* cursors_ = nullptr;
  Canvas* canvas_ = nullptr;  // control 1002, owned by the dialog
  CWLListDialog* presetPopup_ = nullptr;
  CHeadCastMeasureDialog* cephPanel_ = nullptr;  // owned by the dialog as its child
  CSignSettingDialog* signPanel_ = nullptr;      // the tool windows: children of the dialog
  CPixelTestDialog* pixelTest_ = nullptr;
  CConvolutionDialog* convolution_ = nullptr;
  CaptionEditor* captionEditor_ = nullptr;  // owned by the shell's widget tree
  float pixelTestPoint_[2] = {0.0f, 0.0f};
  QTimer* playTimer_ = nullptr;
  ShareMemoryManager sharedImage_;
  LabelManager labels_;
  OverlayTextCache textCache_;

  DibBuffer frame_;        // the rendered frame, w x h; with the overlay once composed
  QImage composed_;        // frame_'s pixels seen as an image (no copy of its own)
  bool overlaid_ = false;  // frame_ holds the overlay: a new overlay needs the frame again
  // frame_'s picture in stored values, kept while the window or level is dragged, so that each
  // step only maps the values to grey again; any other render clears it.
  ResampledFrame resampled_;
  bool windowStep_ = false;  // the render under way is a window/level step
  int mapThreads_ = 1;       // threads that map a large picture to grey on a step
  DibBuffer cleanFrame_;     // Frame()'s copy while frame_ is overlaid
  // A capture's frame and picture, apart from the shown ones so that a later RedrawOverlay
  // still draws over the shown frame.
  DibBuffer captureFrame_;
  QImage capture_;
  int frameBarHover_ = 0;
  int playState_ = kNeverPlayed;
  int layoutWidth_ = 1;
  int layoutHeight_ = 1;
  int relayoutPending_ = 0;
  float pixelSpacing_ = 1.0f;   // mm between rows
  float columnSpacing_ = 1.0f;  // mm between columns
  float orientation_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  int hasOrientation_ = 0;
  FrameRenderRequest current_;
  FrameRenderRequest dragStart_;
  FrameRenderRequest reset_;
  int keepLabels_ = 0;
  std::int32_t previousFrame_ = -1;
  platform::Rect frameBarThumb_;
  int dragMode_ = kModeNone;
  int hoverMode_ = kModeNone;
  int stickyTool_ = kModeNone;
  int leftDown_ = 0;
  int rightDown_ = 0;
  platform::Point dragStartPoint_;
  platform::Point lastPoint_;
  std::int32_t patientPanelId_ = -1;
  std::int32_t exportSeriesId_ = -1;
  int lastHitPart_ = 0;
  int stepDirection_ = 1;
  int deleteAreaState_ = 0;
  int infoMode_ = kInfoShown;
  int modalOpen_ = 0;
  // Recorded at initialisation (client coordinates): the window's size, the return button and
  // the picture area.
  platform::Rect recordedWindow_;
  platform::Rect recordedReturn_;
  platform::Rect recordedPicture_;
  // The icons of the overlay at the scale they were loaded for.
  float iconScale_ = 0.0f;
  QImage deleteIcon_, deleteActiveIcon_, thumbIcon_;
  std::int32_t attributesSeries_ = -1;
  DicomAttributeRecord attributes_;
};

}  // namespace vx

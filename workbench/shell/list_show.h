// The series list of the main window (list area 1006): two owner-drawn views and the manager
// that owns them and composes their picture.
//
//  - ListShowPanel, the study panel view: one StudyPanel per study (patient name, sex, modality,
//    study date), a header line with icons above a grid of square series thumbnails, or a
//    header-only panel for a study found in the remote archive. Shown at start.
//  - ListShowTile, the tile view: two to nine checked series of one study panel side by side.
//
// ListShowManager is a plain member of the main dialog. The main dialog forwards mouse, wheel
// and keyboard input (points relative to the list area's top-left corner) and its sort, fold and
// filter commands to the active view; the views answer with "repaint needed" results and with
// messages sent to the main window (WM_OPEN_SERIES, WM_LIST_SCROLLED, WM_PANEL_CLOSED,
// WM_REMOTE_DOWNLOAD, WM_SERIES_SELECTED).
//
// Threads: user-interface thread only. Series are read through the series model's own locked
// operations; values that must agree (image count, usable pixels) come from one SeriesLock.
// Thumbnail pictures are cached per series and re-rendered only when what they show changes
// (size, frame, window, image count) or when RefreshSeries drops them (decoded pixels arrived).
//
// Ownership: the panel view owns its StudyPanels and they own their SeriesThumbs. The tile view
// only points at the panel it shows; before the panel view deletes any panel (close icon,
// RemovePanel, Clear) the manager returns to the panel view, so the tile view never keeps a
// pointer to a deleted record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "platform/geometry.h"
#include "shared/buffers.h"
#include "workbench/series/file_entity.h"

class QWidget;

namespace platform {
class MessageTarget;
}

namespace vx {

class ListShowManager;
class ListShowPanel;
class ListShowTile;
class SeriesCollection;
class ViewCursorSet;
class StudyPanel;

// Hit codes of ListHit.
enum ListHitCode : int {
  kHitNothing = 0,
  kHitClose = 1,
  kHitReset = 2,
  kHitTile = 3,  // panel view: show the checked series as tiles; tile view: back to the panels
  kHitDownload = 4,
  kHitName = 5,
  kHitHeader = 6,
  kHitCheckBox = 7,
  kHitThumb = 8,
  kHitPanel = 9,
  kHitScrollThumb = 10,
};

// The result of a hit test. A panel is named by its index in the panel array, a series by its
// index within its panel (the tile view: within the shown series).
struct ListHit {
  int code = kHitNothing;
  platform::Point point{-1, -1};
  int seriesIndex = -1;
  int panelIndex = -1;

  bool SameTarget(const ListHit& o) const {
    return code == o.code && seriesIndex == o.seriesIndex && panelIndex == o.panelIndex;
  }
};

// The texts of one study found in the remote archive, as a search reply maps them.
struct RemoteStudyTexts {
  std::string patientName, patientSex, modality, studyDate, patientId, patientFileSize,
      patientBirthday, studyId, zipFileSize, uploadDate, uploadTime;
};

// One series in a study panel.
struct SeriesThumb {
  // Display state: window and frame shown; seriesId names the series. Only the window, the
  // level and the frame index are read by the renderer.
  FrameRenderRequest request;
  // 0 never checked, 1 checked, -1 unchecked after having been checked; only 1 counts.
  int checked = 0;
  platform::Rect thumbRect;
  platform::Rect checkRect;

  SeriesThumb() {
    request.frameIndex = -1;
    request.frameCount = 0;
    request.seriesId = -1;
  }
};

// One study (local or remote).
class StudyPanel {
 public:
  // Header geometry.
  static constexpr int kHeaderHeight = 26;
  static constexpr int kGridTop = 36;  // first thumbnail row below the panel's top
  // The most characters of a text a remote study's panel keeps to show (and a header text is cut
  // to before it is measured): far more than its column or the information box shows, while a
  // server's value may run to megabytes. The study ID, which names the study to download, is
  // kept whole.
  static constexpr std::size_t kLongestText = 128;

  explicit StudyPanel(ListShowPanel* owner) : owner_(owner) {}
  ~StudyPanel();
  StudyPanel(const StudyPanel&) = delete;
  StudyPanel& operator=(const StudyPanel&) = delete;

  std::string patientName, patientSex, patientBirthday, modality, studyDate, patientId, studyId,
      patientFileSize;
  std::int64_t zipSize = 0;
  std::string uploadDate, uploadTime;
  // The Patient ID of the loaded series the panel was made for: a series joins the panel only
  // with the same ID (patientId above is a remote study's, shown in its column).
  std::string localPatientId;
  int panelId = 0;
  int downloadMark = 0;  // 1 while a remote study is offered for download
  platform::Size nameSize;
  int identitySet = 0;
  int visible = 1;
  int folded = 0;
  PtrArray<SeriesThumb> series;  // owned, display order
  platform::Rect panelRect, headerRect, tileRect, resetRect, downloadRect, closeRect, nameRect;
  int panelWidth = 0;
  int viewHeight = 0;

  // Empties `out` and appends the thumbnails whose checked is 1, in panel order.
  void CollectChecked(PtrArray<SeriesThumb>& out) const;
  int CheckedCount() const;
  // The header and icon rectangles at (x, y) for a surface `width` wide.
  void LayoutHeader(int x, int y, int width);
  // Header and thumbnails at (x, y); the cell pitch comes from perRow.
  void Layout(int x, int y, int width, int height, int perRow);
  // 26 folded, else rows x pitch + 36 (an empty panel keeps one row).
  int Height(int pitch, int perRow) const;
  // Hit test of the header rectangles, then of `thumbs` (the panel's own or the tile view's):
  // fills code and seriesIndex; 0 when p is outside the header and every thumbnail.
  int HitHeaderAndThumbs(platform::Point p, const PtrArray<SeriesThumb>& thumbs,
                         int& seriesIndex) const;
  // Every thumbnail unchecked, frame 0, frame count and window from its series.
  void Reset(SeriesCollection* collection);
  // The thumbnail of `seriesId`, or -1.
  int IndexOfSeries(int seriesId) const;

 private:
  ListShowPanel* owner_;
};

// The operations every view answers (the main dialog calls them on the active view). Points are
// list-client pixels; flags are the mouse-key flags (1 left, 2 right). The input operations
// return non-zero when the view wants a repaint.
class ListShowInterface {
 public:
  virtual ~ListShowInterface() = default;
  virtual int OnLButtonDblClk(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnLButtonDown(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnRButtonDown(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnLButtonUp(std::uint32_t flags, platform::Point point) = 0;
  virtual int OnMouseMove(std::uint32_t flags, platform::Point point) = 0;
  // delta: the wheel delta's low 16 bits; read as signed, above 0 steps back one frame, 0 or
  // below forward one (Page Up sends 1, Page Down 0). The point is not used.
  virtual int OnMouseWheel(std::uint32_t flags, std::uint16_t delta, platform::Point point) = 0;
  // Thumbnail or tile pictures into the cleared surface.
  virtual void DrawPixels(DibBuffer& surface) = 0;
  // Headers, frames, texts, icons and the scroll bar over the pictures.
  virtual void DrawOverlay(DibBuffer& surface, platform::DrawDC& dc) = 0;
  // The selected series' id, -1 when none.
  virtual int SelectedSeriesId() = 0;
  // A series of the collection gets its thumbnail (panel view); 1 when taken.
  virtual int OnSeriesAdded(int seriesId) = 0;
  virtual void FoldAll(int flag) = 0;
  virtual int ContentHeight(int surfaceWidth) = 0;
  virtual int GetScroll() = 0;
  virtual void SetScroll(int offset) = 0;
  virtual ListShowManager* Manager() = 0;
  // kind 1 patient name, 2 study date, 3 import order; direction 1 ascending, else descending.
  virtual void Sort(int kind, int direction) = 0;
  // Keeps visible the panels whose name, sex, modality or study date contain the text
  // (case-sensitive); an empty text shows all.
  virtual void Filter(const std::string& text) = 0;
  virtual int NextPanelId() = 0;
  virtual void ShowPanel(StudyPanel* panel) = 0;
  virtual int IsButtonDown() = 0;
  virtual int PanelCount() = 0;
  virtual void Layout() = 0;
  virtual ListHit* PressedHit() = 0;
  virtual ListHit* HoverHit() = 0;
  // One header-only panel per remote study; 1 when done.
  virtual int AddRemoteRecords(const std::vector<RemoteStudyTexts>& records) = 0;
  virtual StudyPanel* PanelById(int id) = 0;
  // Deletes that panel; its series stay in the collection.
  virtual void RemovePanel(int id) = 0;
  // The panel whose download icon was clicked last, or null.
  virtual StudyPanel* RequestedPanel() = 0;
  // Removes every panel's series from the collection, then deletes every panel.
  virtual void Clear() = 0;
  // 1 when the pressed panel has more than one checked thumbnail.
  virtual int HasSeveralChecked() = 0;
};

// Common state and defaults of both views.
class ListShowBase : public ListShowInterface {
 public:
  explicit ListShowBase(ListShowManager* manager) : manager_(manager) {}

  int OnLButtonDblClk(std::uint32_t, platform::Point) override { return 0; }
  int SelectedSeriesId() override { return selectedIndex_; }
  int OnSeriesAdded(int) override { return 0; }
  void FoldAll(int) override {}
  int ContentHeight(int) override { return 0; }
  int GetScroll() override { return scroll_; }
  void SetScroll(int offset) override { scroll_ = offset; }
  ListShowManager* Manager() override { return manager_; }
  void Sort(int, int) override {}
  void Filter(const std::string&) override {}
  int NextPanelId() override { return -1; }
  void ShowPanel(StudyPanel*) override {}
  int IsButtonDown() override { return buttonDown_; }
  int PanelCount() override { return 0; }
  int AddRemoteRecords(const std::vector<RemoteStudyTexts>&) override { return 0; }
  StudyPanel* PanelById(int) override { return nullptr; }
  void RemovePanel(int) override {}
  StudyPanel* RequestedPanel() override { return nullptr; }
  void Clear() override {}
  int HasSeveralChecked() override { return 0; }

  // The panel view moves by one thumbnail row (up: towards the top); nothing calls it.
  virtual void ScrollByRow(bool /*up*/) {}
  virtual void DragWindowLevel(platform::Point /*point*/) {}

 protected:
  ListShowManager* manager_;
  int selectedIndex_ = -1;
  int scroll_ = 0;  // 0 or negative
  int buttonDown_ = 0;
  platform::Point rightPress_;
  platform::Point lastPoint_;
};

// Level gain of a right-button drag: by how far below the press point the pointer is.
int DragLevelGain(int belowPress);

// Cached thumbnail pictures, one per series and size. A picture is rendered again only when
// the series' frame, window, image count, image order, frame size or usable-pixels state differ
// from those it was made with, or after Drop.
class ThumbnailCache {
 public:
  // The picture of the request's series at side x side, rendered when needed; null when the
  // series has no renderable pixels (encapsulated, no pixel data, render error).
  const DibBuffer* Get(FileEntity& series, int side, const FrameRenderRequest& request);
  void Drop(int seriesId);
  void DropAll() { entries_.clear(); }
  // Renders done since construction (tests).
  int RenderCount() const { return renders_; }

 private:
  struct Entry {
    int side = 0, frame = -1, imageCount = -1, columns = -1, rows = -1;
    std::uint32_t order = 0;
    float width = 0, level = 0;
    int result = -1;
    DibBuffer picture;
  };
  std::map<int, Entry> entries_;
  FrameRenderRequest scratch_;
  int renders_ = 0;
};

class ListShowPanel : public ListShowBase {
 public:
  static constexpr platform::COLORREF kTroughColour = 0x242424;
  static constexpr int kScrollColumn = 12;

  explicit ListShowPanel(ListShowManager* manager);
  ~ListShowPanel() override;

  int OnLButtonDblClk(std::uint32_t flags, platform::Point point) override;
  int OnLButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnRButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(std::uint32_t flags, platform::Point point) override;
  int OnMouseWheel(std::uint32_t flags, std::uint16_t delta, platform::Point point) override;
  void DrawPixels(DibBuffer& surface) override;
  void DrawOverlay(DibBuffer& surface, platform::DrawDC& dc) override;
  int SelectedSeriesId() override;
  int OnSeriesAdded(int seriesId) override;
  void FoldAll(int flag) override;
  int ContentHeight(int surfaceWidth) override;
  void Sort(int kind, int direction) override;
  void Filter(const std::string& text) override;
  int NextPanelId() override { return nextPanelId_++; }
  int PanelCount() override { return panels_.count; }
  void Layout() override;
  ListHit* PressedHit() override { return &pressed_; }
  ListHit* HoverHit() override { return &hover_; }
  int AddRemoteRecords(const std::vector<RemoteStudyTexts>& records) override;
  StudyPanel* PanelById(int id) override;
  void RemovePanel(int id) override;
  StudyPanel* RequestedPanel() override;
  void Clear() override;
  int HasSeveralChecked() override;
  void ScrollByRow(bool up) override;
  void DragWindowLevel(platform::Point point) override;

  void ClearPressed();
  StudyPanel* FindPanelForSeries(FileEntity& series);
  StudyPanel* FindPanelBySeriesId(int id);
  int IndexOfPanel(const StudyPanel* panel) const;
  StudyPanel* PanelAt(int index) const;
  ListHit HitTest(platform::Point p) const;
  const platform::Rect& ThumbRect() const { return thumbRect_; }
  int InfoPopup() const { return infoPopup_; }
  ThumbnailCache& Thumbnails() { return thumbnails_; }
  // How often AddRemoteRecords has built its index of the panels from all of them.
  int RecordIndexBuilds() const { return recordIndexBuilds_; }

 private:
  void DeletePanelAt(int index);
  void DrawPanel(StudyPanel& panel, int index, DibBuffer& surface, platform::DrawDC& dc);
  void DrawThumbOverlay(StudyPanel& panel, int panelIndex, int thumbIndex, platform::DrawDC& dc);
  void DrawScrollBar(DibBuffer& surface, platform::DrawDC& dc);
  void DrawInfoPopup(StudyPanel& panel, DibBuffer& surface, platform::DrawDC& dc);
  void StepFrames(StudyPanel& panel, int thumbIndex, int step);
  void DragThumb(int y, int surfaceHeight);

  PtrArray<StudyPanel> panels_;  // owned
  int requestedPanel_ = -1;
  ListHit pressed_;
  ListHit hover_;
  platform::Rect thumbRect_;
  int contentHeight_ = 1;
  int nextPanelId_ = 0;
  int infoPopup_ = 0;
  int dragState_ = 0;  // 0 idle, 1 left press on a thumbnail, 2 moved while so pressed
  ThumbnailCache thumbnails_;
  DibBuffer scratch_;
  // The panels by the fields that tell remote studies apart, the first panel of each kind: kept
  // from one AddRemoteRecords to the next (a large reply comes in turns), built afresh from the
  // panels only once a panel was made, changed, moved or removed otherwise.
  std::unordered_map<std::string, StudyPanel*> recordIndex_;
  bool recordIndexValid_ = true;
  int recordIndexBuilds_ = 0;
};

class ListShowTile : public ListShowBase {
 public:
  explicit ListShowTile(ListShowManager* manager) : ListShowBase(manager) {}
  ~ListShowTile() override = default;

  int OnLButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnRButtonDown(std::uint32_t flags, platform::Point point) override;
  int OnLButtonUp(std::uint32_t flags, platform::Point point) override;
  int OnMouseMove(std::uint32_t flags, platform::Point point) override;
  int OnMouseWheel(std::uint32_t flags, std::uint16_t delta, platform::Point point) override;
  void DrawPixels(DibBuffer& surface) override;
  void DrawOverlay(DibBuffer& surface, platform::DrawDC& dc) override;
  void ShowPanel(StudyPanel* panel) override;
  void Layout() override;
  ListHit* PressedHit() override { return &pressed_; }
  ListHit* HoverHit() override { return &hover_; }
  void DragWindowLevel(platform::Point point) override;

  int ResetCursor();
  // Gives up the source panel and the shown series (before the panel view deletes panels).
  void Forget();
  StudyPanel* SourcePanel() const { return source_; }
  const PtrArray<SeriesThumb>& Shown() const { return shown_; }
  ListHit HitTest(platform::Point p) const;
  ThumbnailCache& Pictures() { return pictures_; }

  // Tile i of k in a list area w x (h + 26) (h = area height - 26), header line excluded.
  static platform::Rect TileRect(int i, int k, int w, int h);

 private:
  PtrArray<SeriesThumb> shown_;  // not owned: the source panel's records
  StudyPanel* source_ = nullptr;
  ListHit pressed_;
  ListHit hover_;
  ThumbnailCache pictures_;
  DibBuffer scratch_;
};

class ListShowManager {
 public:
  ListShowManager();
  ~ListShowManager();
  ListShowManager(const ListShowManager&) = delete;
  ListShowManager& operator=(const ListShowManager&) = delete;

  // Set by the main dialog at its initialisation. listWindow is the list area 1006; mainWindow
  // receives the views' messages (SendMessage).
  void SetContext(ViewCursorSet* cursors, QWidget* listWindow, SeriesCollection* collection,
                  platform::MessageTarget* mainWindow);

  // Full repaint: lay out, clear, render the pictures, draw the overlay, show it in the list
  // area (the list area's paint shows the frame: DrawTo).
  void Paint();
  // Only the overlay, over the frame the last Paint composed (after a left press).
  void QuickPaint();
  // Content height to the main window (WM_LIST_SCROLLED), scroll offset clamped.
  void SyncScroll();
  // The composed frame onto the list area's DC (its owner-draw handler calls this).
  void DrawTo(platform::DrawDC& dc) const;
  const QImage& Frame() const { return frame_; }

  // The decoded pixels of a series arrived (or its images changed): its thumbnail and tile
  // pictures are rendered again on the next Paint.
  void RefreshSeries(int seriesId);
  void RefreshAll();

  // The active view: the panel view or the tile view.
  ListShowInterface* ActiveView() const { return active_; }
  ListShowPanel* PanelView() const { return panel_.get(); }
  ListShowTile* TileView() const { return tile_.get(); }
  bool TileViewActive() const { return active_ == tile_.get(); }
  // The tile view shows the panel's checked series (2 to 9) and becomes active; false otherwise.
  bool ShowTiles(StudyPanel* panel);
  // Back to the panel view; the tile view forgets its panel.
  void ShowPanels();
  // Called by the panel view before it deletes panels: the tile view lets go of them (and the
  // panel view becomes active) when it shows the panel, or any panel when `panel` is null.
  void PanelsAboutToGo(const StudyPanel* panel = nullptr);
  // Series may be removed from the collection only while this answers false (the main window:
  // while no loader runs); a close icon clicked meanwhile does nothing.
  void SetRemovalBlocked(std::function<bool()> blocked) { removalBlocked_ = std::move(blocked); }
  bool RemovalBlocked() const { return removalBlocked_ && removalBlocked_(); }

  int FoldNew() const { return foldNew_; }
  void SetFoldNew(int flag) { foldNew_ = flag; }

  SeriesCollection* Collection() const { return collection_; }
  ViewCursorSet* Cursors() const { return cursors_; }
  QWidget* ListWindow() const { return listWindow_; }
  platform::MessageTarget* MainWindow() const { return mainWindow_; }
  // Remote downloads target the requested panel while this is set.
  void SetRemoteLoadActive(bool active) { remoteLoadActive_ = active; }
  bool RemoteLoadActive() const { return remoteLoadActive_; }

  // The surface the views draw into (its size is the list area's).
  DibBuffer& Surface() { return surface_; }
  // Sets the cursor mode and state (no effect without a cursor set).
  void SetCursor(int mode, int state);
  // SendMessage to the main window; 0 without one.
  std::intptr_t Notify(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

 private:
  bool ResizeSurface();
  // The list area's client size (the surface's size without a list area).
  platform::Size AreaSize() const;

  SeriesCollection* collection_ = nullptr;
  ListShowInterface* active_ = nullptr;
  std::unique_ptr<ListShowPanel> panel_;
  std::unique_ptr<ListShowTile> tile_;
  ViewCursorSet* cursors_ = nullptr;
  QImage frame_;  // the memory DC's bitmap: the last composed picture
  DibBuffer surface_;
  QWidget* listWindow_ = nullptr;
  platform::MessageTarget* mainWindow_ = nullptr;
  int foldNew_ = 0;
  bool remoteLoadActive_ = false;
  std::function<bool()> removalBlocked_;
};

}  // namespace vx

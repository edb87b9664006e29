// The workbench's window messages: every number its windows, threads and parts tell each other,
// by receiver, with sender and parameters (w and l stand for wParam and lParam). All are sent
// (the sender waits for the handler) unless marked posted. Data that does not fit the parameters
// waits in a buffer of the receiver, as noted. The numbers that cross to other programs are in
// shared/messages_exchanged.h, included here.
//
// Components shared with the 3D workstation (the preset popup, the NIfTI reader) take the number
// they send from their owner, since each program has its own.
#pragma once

#include <cstdint>

#include "shared/messages_exchanged.h"

namespace vx {

// ---- to the main window ---------------------------------------------------------------------
// It also receives WM_BATCH_PROGRESS, WM_IMPORT_EXCHANGE_FILE and the WM_COPYDATA records
// COPYDATA_RECEIVED_FILE and COPYDATA_OPEN_FILE from other programs.

// Update-check thread, posted, w 0, l 0: the version list is stored; compare versions.
inline constexpr std::uint32_t WM_UPDATE_INFO_READY = 1124;
// Series collection: w series id, l number of series. A new series was started.
inline constexpr std::uint32_t WM_SERIES_ADDED = 1125;
// Series collection: w series id, l image count of that series. An image joined it.
inline constexpr std::uint32_t WM_IMAGE_ADDED = 1126;
// Loader thread at its normal end, merge thread at its end; w 0, l 0.
inline constexpr std::uint32_t WM_LOAD_FINISHED = 1127;
// Loader thread stopped by a close request; w 0, l 0. The window then closes.
inline constexpr std::uint32_t WM_LOAD_STOPPED = 1128;
// Loader: w 1 start (l number of entries), 2 step (l entries done), 3 end (l 0).
inline constexpr std::uint32_t WM_LOAD_PROGRESS = 1133;
// List views: w 1 when l is a series id, else l is an index into the series collection. Show
// that series in the 2D viewer.
inline constexpr std::uint32_t WM_OPEN_SERIES = 1135;
// List manager after a scroll sync: w 0, l content height of the panel view.
inline constexpr std::uint32_t WM_LIST_SCROLLED = 1136;
// Panel view after a study panel was closed; w 0, l 0.
inline constexpr std::uint32_t WM_PANEL_CLOSED = 1137;
// Skinned slider, to its parent, after each position change it makes; w 0, l 0.
inline constexpr std::uint32_t WM_SLIDER_MOVED = 1138;
// 2D viewer's capture and merge thread: show (w 0, l 0), hide (w 0, l 0) and set (w steps done,
// l steps in all; the sender first writes the main window's progress text) the progress dialog.
inline constexpr std::uint32_t WM_VIEWER_PROGRESS_SHOW = 1140;
inline constexpr std::uint32_t WM_VIEWER_PROGRESS_HIDE = 1141;
inline constexpr std::uint32_t WM_VIEWER_PROGRESS_SET = 1142;
// Panel view, a click on a study panel's download mark: w panel id, l 0.
inline constexpr std::uint32_t WM_REMOTE_DOWNLOAD = 1143;
// Panel view, a thumbnail opened a series: w series id, l study panel id (kept by the viewer).
inline constexpr std::uint32_t WM_SERIES_SELECTED = 1144;
// 2D viewer's capture: w sub-code, l series id or study panel id. Sub-codes: 1 BMP / 2 DICOM
// copies of the captured frame, 11 / 12 of the whole series, 21 / 22 of a study panel's series.
inline constexpr std::uint32_t WM_EXPORT_SERIES = 1145;
// Study-type list after a click; w 0, l 0. The receiver reads the chosen text.
inline constexpr std::uint32_t WM_STUDY_TYPE_CHOSEN = 1146;
// HTTP client: first on every download, and last once the address gave host and port; w 0, l 0.
inline constexpr std::uint32_t WM_DOWNLOAD_BEGIN = 6026;
inline constexpr std::uint32_t WM_DOWNLOAD_END = 6027;
// HTTP client: w 0 when the save file was created, 2 when the reply is read completely; l 0.
inline constexpr std::uint32_t WM_DOWNLOAD_PROGRESS = 6028;
// HTTP client after each block written: w bytes written so far, l expected size (64-bit both).
inline constexpr std::uint32_t WM_DOWNLOAD_BYTES = 6029;
// Zip extraction for the remote worker: w items done, l item count.
inline constexpr std::uint32_t WM_UNZIP_PROGRESS = 6030;
// Remote worker, w 0, l 0: the archive was downloaded and unpacked (load the unzip folder); an
// unpacked copy was found in the cache (load it at once); a search ended (repaint the list).
inline constexpr std::uint32_t WM_REMOTE_FOLDER_READY = 6031;
inline constexpr std::uint32_t WM_REMOTE_CACHED_FOLDER_READY = 6032;
inline constexpr std::uint32_t WM_REMOTE_SEARCH_DONE = 6033;

// ---- to the 2D viewer -----------------------------------------------------------------------

// A label, right press on its caption: w label id, l 0. Open the caption editor over it.
inline constexpr std::uint32_t WM_LABEL_EDIT_CAPTION = 1130;
// Caption editor, OK: w label id. The label takes the editor's text.
inline constexpr std::uint32_t WM_LABEL_CAPTION_EDITED = 1131;
// Labels while one is dragged (w 0, l 1: show the delete area) and the label manager after every
// left release (w 0, l 0: hide it, deleting the selected label when released over it).
inline constexpr std::uint32_t WM_LABEL_DELETE_AREA = 1132;
// A measuring label: w label id. Compute its region statistics.
inline constexpr std::uint32_t WM_LABEL_REGION_STATS = 1134;
// Preset popup, a row was clicked: w 0, l 0. The receiver reads the popup's selected name.
inline constexpr std::uint32_t WM_PRESET_CHOSEN = 1139;
// Cephalometric panel (w 1 new landmark-set label, 2 delete it) and the landmark-set label (w 3
// repaint the panel, 4 select landmark row l + 1, 5 show the placement button released).
inline constexpr std::uint32_t WM_CEPH_ACTION = 2225;
// Region-marking panel: w label kind. Make a label of that kind the current label.
inline constexpr std::uint32_t WM_MARK_CREATE_LABEL = 7025;
// Panels, dialogs and labels, w 0, l 0: render and show again.
inline constexpr std::uint32_t WM_VIEWER_REDRAW = 7026;

// Region-marking actions. Image x and y are the point's image coordinates plus 0.5, truncated.
// Automatic growth label, at its release: w x, l y. Grow the current mark value from that seed.
inline constexpr std::uint32_t WM_MARK_GROW_SEED = 7027;
// Region-mark labels, outline finished: w label id. Fill the label's region with the value.
inline constexpr std::uint32_t WM_MARK_FILL_LABEL = 7028;
// Eraser label at its press, moves and release: w x, l y. Erase with the brush.
inline constexpr std::uint32_t WM_MARK_BRUSH_ERASE = 7029;
// Pencil label at its press, moves and release: w x, l y. Paint with the brush.
inline constexpr std::uint32_t WM_MARK_BRUSH_PAINT = 7030;
// Pencil label at its moves and release: w the previous paint point, l the new one, each packed
// with PackMarkPoint. Paint with the brush along the segment between them.
inline constexpr std::uint32_t WM_MARK_BRUSH_STROKE = 7040;
// Automatic eraser label, at its release: w x, l y. Erase the connected region there.
inline constexpr std::uint32_t WM_MARK_ERASE_REGION = 7031;
// Region-marking panel, w 0, l 0: dilate / shrink the current mark value.
inline constexpr std::uint32_t WM_MARK_DILATE = 7032;
inline constexpr std::uint32_t WM_MARK_SHRINK = 7033;
// Cut-in / cut-out labels: w label id. Erase the marks inside / outside the label's region.
inline constexpr std::uint32_t WM_MARK_CUT_INSIDE = 7034;
inline constexpr std::uint32_t WM_MARK_CUT_OUTSIDE = 7035;
// Region-marking panel, w 0, l 0: the marks' export and import dialogs.
inline constexpr std::uint32_t WM_MARK_EXPORT = 7036;
inline constexpr std::uint32_t WM_MARK_IMPORT = 7037;
// Region-marking panel, w 0, l 0: mark by the panel's fixed value range.
inline constexpr std::uint32_t WM_MARK_FIXED_RANGE = 7038;
// Eraser and pencil labels at their press, w 0, l 0: store an undo step of the marks.
inline constexpr std::uint32_t WM_MARK_UNDO_STEP = 7039;
// Region-marking panel: w merge mode (non-zero all values, 0 the current one). Copy the previous
// frame's marks.
inline constexpr std::uint32_t WM_MARK_COPY_PREVIOUS = 7041;
// Region-marking panel, w 0, l 0: clear the current mark value in every frame.
inline constexpr std::uint32_t WM_MARK_CLEAR_VALUE = 7042;
// Region-marking panel, w 0, l 0: open the 3D workstation on the series' mark volume.
inline constexpr std::uint32_t WM_MARK_OPEN_3D = 7043;
// Limit labels, outline finished: w label id. Limit marking to the label's region.
inline constexpr std::uint32_t WM_MARK_LIMIT_TO_LABEL = 7044;
// Region-marking panel, w 0, l 0: delete the limit labels.
inline constexpr std::uint32_t WM_MARK_DELETE_LIMIT_LABELS = 7045;
// Region-marking panel, w 0, l 0: invert the current mark value.
inline constexpr std::uint32_t WM_MARK_INVERT_VALUE = 7046;
// Region-marking panel, w 0, l 0: show the mark values in use / write the mark statistics.
inline constexpr std::uint32_t WM_MARK_SHOW_VALUES = 7047;
inline constexpr std::uint32_t WM_MARK_WRITE_STATISTICS = 7048;

// Pixel-test window: w 0 closed, 1 zoom to l screen pixels per image pixel (1 to 3), 2 arm the
// test cursor for the next press.
inline constexpr std::uint32_t WM_PIXEL_TEST = 8024;
// Pixel-test window: w low 16 bits column offset (unsigned), high 16 bits row offset (signed);
// l the mark value. Set one mark pixel.
inline constexpr std::uint32_t WM_PIXEL_TEST_SET_MARK = 8025;

// An image point in one message parameter: x in the low, y in the high 32 bits.
static_assert(sizeof(std::uintptr_t) >= 8, "a mark point needs a 64-bit message parameter");
inline std::uintptr_t PackMarkPoint(std::int32_t x, std::int32_t y) {
  return static_cast<std::uintptr_t>(static_cast<std::uint32_t>(x)) |
         static_cast<std::uintptr_t>(static_cast<std::uint32_t>(y)) << 32;
}
inline void UnpackMarkPoint(std::uintptr_t packed, std::int32_t* x, std::int32_t* y) {
  *x = static_cast<std::int32_t>(static_cast<std::uint32_t>(packed & 0xFFFFFFFFu));
  *y = static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32));
}

}  // namespace vx

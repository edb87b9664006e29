// The 3D workstation's window messages: how the render side (render host, window manager, views,
// labels, volume loader) and the small dialogs report to the windows above them (w and l stand
// for wParam and lParam). All are sent, so the receiver runs inside the sender's call and may read
// what the sender left in the render host's buffers for that call; only WM_FRAME_GRABBED is posted.
//
// Unless noted, a message goes to the render host's window, the canvas. The canvas handles
// WM_LABEL_EDIT_TEXT and WM_VIEW_DRAG_STEP itself, keeps WM_FRAME_GRABBED, and passes every other
// number to its owner, the main dialog. The workstation sends nothing to other programs.
#pragma once

#include <cstdint>

#include "platform/messages.h"

namespace vx::tridex {

// ---- render host and canvas -----------------------------------------------------------------

// Frame grab while the grab is on, posted: w the frame mapping (the render host's
// platform::SharedImage, valid until its next grab at another size) or 0, l (width << 16) +
// height or 0. Nothing acts on it; screenshots grab with posting off.
inline constexpr std::uint32_t WM_FRAME_GRABBED = platform::WM_USER + 100;
// Render host after each frame: w frames per second x 100, l 0 (shown in the title).
inline constexpr std::uint32_t WM_FRAME_RATE = platform::WM_USER + 101;
// Convolution, colour and index dialogs, to the owner dialog directly: w 1, l 0. Invalidate
// every view and render.
inline constexpr std::uint32_t WM_REDRAW_ALL = platform::WM_USER + 107;
// Tool buttons, view resets and tool changes: w bit mask of the view indices whose tool changed,
// l the tool code (0 tools off). A view's maximise toggle: w view id, l kViewMaximised or
// kViewRestored.
inline constexpr std::uint32_t WM_VIEW_TOOL_CHANGED = platform::WM_USER + 111;
inline constexpr std::intptr_t kViewRestored = 8000;
inline constexpr std::intptr_t kViewMaximised = 8001;
// Pointer moves: render host, w id of the shown view under the pointer, l id of the active
// view (-1 for none); a view, w its type bit, l (y << 16) + x in the view from its top-left.
inline constexpr std::uint32_t WM_HOVERED_VIEW = platform::WM_USER + 119;
inline constexpr std::uint32_t WM_VIEW_POINTER_MOVED = platform::WM_USER + 136;
// Window manager: w id of the new active view, l id of the previous one (-1 for none).
inline constexpr std::uint32_t WM_ACTIVE_VIEW_CHANGED = platform::WM_USER + 120;
// Window manager, when the new active view has its own transfer functions: w view index, l 0.
inline constexpr std::uint32_t WM_ACTIVE_VIEW_TRANSFER = platform::WM_USER + 151;
// Tool cursors, when the set has a registered window: w tool, l sub-state.
inline constexpr std::uint32_t WM_TOOL_CURSOR = platform::WM_USER + 123;
// The render error text was stored (the volume is too tall for the GPU, or a frame was asked
// before the render host was initialised); w 0, l 0.
inline constexpr std::uint32_t WM_RENDER_ERROR = platform::WM_USER + 126;
// Render host building views from the layout: after each view (w its index, l the entry count)
// and at the end (w -1, l the entry count).
inline constexpr std::uint32_t WM_VIEW_CREATED = platform::WM_USER + 129;
inline constexpr std::uint32_t WM_VIEWS_BUILT = platform::WM_USER + 130;
// Window/level changed (description read, views, window manager, display parameters): w window
// width, l window level.
inline constexpr std::uint32_t WM_WINDOW_LEVEL_CHANGED = platform::WM_USER + 131;
// Bitmap or value image written (w width, l height) or not (w 1 no or wrong current window, 2
// the file could not be created; l 0; the error text waits in the render host).
inline constexpr std::uint32_t WM_IMAGE_WRITTEN = platform::WM_USER + 134;
inline constexpr std::uint32_t WM_IMAGE_WRITE_FAILED = platform::WM_USER + 135;
// Corner texts, a click on an entry: w entry index, l its click mask AND the event mask. The
// entry's text waits in the render host.
inline constexpr std::uint32_t WM_CORNER_TEXT_CLICKED = platform::WM_USER + 148;
// Views after each drag step (pan, zoom, rotate, window/level and the like); w 0, l 0. The
// canvas takes its automatic screenshot.
inline constexpr std::uint32_t WM_VIEW_DRAG_STEP = platform::WM_USER + 159;

// ---- volume loading -------------------------------------------------------------------------

// Volume data file: loading starts (w 0, l 0), progress (w slices done, l slices in all), ended
// whatever the outcome (w 0, l 0).
inline constexpr std::uint32_t WM_VOLUME_LOAD_STARTED = platform::WM_USER + 132;
inline constexpr std::uint32_t WM_VOLUME_LOAD_PROGRESS = platform::WM_USER + 109;
inline constexpr std::uint32_t WM_VOLUME_LOAD_ENDED = platform::WM_USER + 128;
// Index (mark) volume: progress (w 0 at the start, else slices done; l 0, else slices in all)
// and end (w, l slices in all after the last slice, 0 and 0 once the load has ended).
inline constexpr std::uint32_t WM_INDEX_LOAD_PROGRESS = platform::WM_USER + 160;
inline constexpr std::uint32_t WM_INDEX_LOAD_ENDED = platform::WM_USER + 161;

// ---- transfer functions, cuts and index edits -----------------------------------------------

// Volume-rendering views hand their curve points over the render host's text buffer: w view id,
// l 0 begin, 1 a colour point, 2 an opacity point, 4 end.
inline constexpr std::uint32_t WM_TRANSFER_POINTS = platform::WM_USER + 110;
// Multi-object view: w view id, l number of object attributes (the list waits in the text buffer).
inline constexpr std::uint32_t WM_OBJECT_LIST = platform::WM_USER + 124;
// Cut history changed: w number of cuts that can still be undone, l 0.
inline constexpr std::uint32_t WM_CUT_UNDO_COUNT = platform::WM_USER + 122;
// Volume-rendering view committed a cut; w 0, l 0.
inline constexpr std::uint32_t WM_CUT_COMMITTED = platform::WM_USER + 149;
// Index edit-step ring: w kEditStepBefore, then kEditStepAfter (edit_steps.h); l 0.
inline constexpr std::uint32_t WM_INDEX_EDIT_STEP = platform::WM_USER + 3002;
// Volume-rendering view, roaming in the index product mode: w vertical pointer step, l 0.
inline constexpr std::uint32_t WM_ROAMING_STEP = platform::WM_USER + 3003;
// Volume-rendering view shifted its transfer functions: w the range minimum, truncated; l 0.
inline constexpr std::uint32_t WM_TRANSFER_SHIFTED = platform::WM_USER + 3004;
// Sketch labels, w 1, l 0: an index edit step is about to happen.
inline constexpr std::uint32_t WM_SKETCH_EDIT_STEP = platform::WM_USER + 3005;
// The canvas stopped automatic recording, as it could keep no picture; w 0, l 0.
inline constexpr std::uint32_t WM_RECORDING_STOPPED = platform::WM_USER + 3006;

// ---- labels ---------------------------------------------------------------------------------

// MPR view, release after dragging a slice line: w swept angle in thousandths of a degree, l in
// thousandths of a radian.
inline constexpr std::uint32_t WM_SLICE_LINE_TURNED = platform::WM_USER + 115;
// A label published its points: w label id, l number of points (they and the event code wait in
// the render host).
inline constexpr std::uint32_t WM_LABEL_POINTS = platform::WM_USER + 116;
// A label was finished: w label id, l host command number of its type (-1 above 48).
inline constexpr std::uint32_t WM_LABEL_FINISHED = platform::WM_USER + 117;
// A CPR path tool changed: w label id, l 0.
inline constexpr std::uint32_t WM_CPR_TOOL_CHANGED = platform::WM_USER + 118;
// Pointer over a label: w label id, l index of the point under the pointer (-1 for none).
inline constexpr std::uint32_t WM_LABEL_HOVER = platform::WM_USER + 121;
// Endoscopy path label selected: w label id, l label type. Every endoscopy view takes the path.
inline constexpr std::uint32_t WM_LABEL_PATH_SELECTED = platform::WM_USER + 133;
// A label's message text is ready in the render host: w label id, l 0.
inline constexpr std::uint32_t WM_LABEL_MESSAGE_TEXT = platform::WM_USER + 137;
// Batch plane label: a press finished it or landed on it (w label id, l 0); a drag step (w label
// id, l 0 moved, 1 turned, 2 half range changed).
inline constexpr std::uint32_t WM_BATCH_PLANE_PICKED = platform::WM_USER + 138;
inline constexpr std::uint32_t WM_BATCH_PLANE_DRAGGED = platform::WM_USER + 147;
// Value-profile label sampled its profile: w label id, l number of values.
inline constexpr std::uint32_t WM_VALUE_PROFILE_READY = platform::WM_USER + 146;
// Labels during a drag (w view id, l 1) and the label manager after a release or delete (w -1,
// l 0): refresh the views' lock icons.
inline constexpr std::uint32_t WM_LABEL_RELEASE = platform::WM_USER + 154;
// A label with an editable text, right press on it: w label id, l 0. The canvas opens its
// one-line text editor.
inline constexpr std::uint32_t WM_LABEL_EDIT_TEXT = platform::WM_USER + 155;
// Polygon labels, per drag step: w a value of the step, l label id.
inline constexpr std::uint32_t WM_POLYGON_DRAG_STEP = platform::WM_USER + 156;
// Text editor, OK: w label id, l 0. The label takes the edited text.
inline constexpr std::uint32_t WM_LABEL_TEXT_EDITED = platform::WM_USER + 158;

// ---- batch export ---------------------------------------------------------------------------

// Batch view export: before the first plane (0, 0), before each plane (w plane index from 0, l
// plane count), after the data file is closed (0, 0), after the description is written (0, 0).
inline constexpr std::uint32_t WM_BATCH_EXPORT_BEGIN = platform::WM_USER + 139;
inline constexpr std::uint32_t WM_BATCH_EXPORT_PLANE = platform::WM_USER + 140;
inline constexpr std::uint32_t WM_BATCH_EXPORT_DATA_CLOSED = platform::WM_USER + 141;
inline constexpr std::uint32_t WM_BATCH_EXPORT_DONE = platform::WM_USER + 142;

// ---- to the owner dialog directly -----------------------------------------------------------

// NIfTI reader, to its report window after each open: w 0, l 0. The report text waits in the
// reader.
inline constexpr std::uint32_t WM_NIFTI_REPORT_READY = platform::WM_USER + 1200;
// Canvas mouse move / left release: w mouse flags, l (y << 16) + x in the canvas.
inline constexpr std::uint32_t WM_CANVAS_MOUSE_MOVE = platform::WM_USER + 1201;
inline constexpr std::uint32_t WM_CANVAS_LBUTTON_UP = platform::WM_USER + 1202;
// Canvas refreshed the series information: w window width, l window level.
inline constexpr std::uint32_t WM_SERIES_WINDOW_LEVEL = platform::WM_USER + 2000;
// Window/level preset list after a choice: w chosen row, l 0.
inline constexpr std::uint32_t WM_WL_PRESET_CHOSEN = platform::WM_USER + 2001;
// Pop-up menu, button released: w 0, l 0. The receiver reads the chosen row.
inline constexpr std::uint32_t WM_POPUP_MENU_CHOSEN = platform::WM_USER + 2100;
// Model picker, a choice: w model id, l the picker's tag value.
inline constexpr std::uint32_t WM_MODEL_CHOSEN = platform::WM_USER + 3001;

}  // namespace vx::tridex

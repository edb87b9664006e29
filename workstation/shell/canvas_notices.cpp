/*
 * Holds the fixed list of canvas notices and decides, from the number alone, what the canvas does
 * with a message it receives. The two are independent: routing never looks at the list, so a
 * notice's target there does not change its route, and a number without an entry is routed too.
 */
#include "workstation/shell/canvas_notices.h"

#include <array>

#include "workstation/messages.h"

namespace vx::tridex {

namespace {

// The # operator takes the argument as spelled, so the stored name is the constant's identifier
// and cannot drift from its number.
#define VX_NOTICE(message, target) \
  CanvasNotice { message, #message, NoticeTarget::target }

// The array's length follows from its entries. Nothing here sorts them, so a new notice has to be
// inserted at its place by number to keep the order the header promises.
constexpr std::array kNotices = {
    VX_NOTICE(WM_FRAME_GRABBED, kCanvas),
    VX_NOTICE(WM_FRAME_RATE, kCanvas),
    VX_NOTICE(WM_REDRAW_ALL, kOwner),
    VX_NOTICE(WM_VOLUME_LOAD_PROGRESS, kCanvas),
    VX_NOTICE(WM_TRANSFER_POINTS, kCanvas),
    VX_NOTICE(WM_VIEW_TOOL_CHANGED, kCanvas),
    VX_NOTICE(WM_SLICE_LINE_TURNED, kCanvas),
    VX_NOTICE(WM_LABEL_POINTS, kCanvas),
    VX_NOTICE(WM_LABEL_FINISHED, kCanvas),
    VX_NOTICE(WM_CPR_TOOL_CHANGED, kCanvas),
    VX_NOTICE(WM_HOVERED_VIEW, kCanvas),
    VX_NOTICE(WM_ACTIVE_VIEW_CHANGED, kCanvas),
    VX_NOTICE(WM_LABEL_HOVER, kCanvas),
    VX_NOTICE(WM_CUT_UNDO_COUNT, kCanvas),
    VX_NOTICE(WM_TOOL_CURSOR, kCanvas),
    VX_NOTICE(WM_OBJECT_LIST, kCanvas),
    VX_NOTICE(WM_RENDER_ERROR, kCanvas),
    VX_NOTICE(WM_VOLUME_LOAD_ENDED, kCanvas),
    VX_NOTICE(WM_VIEW_CREATED, kCanvas),
    VX_NOTICE(WM_VIEWS_BUILT, kCanvas),
    VX_NOTICE(WM_WINDOW_LEVEL_CHANGED, kCanvas),
    VX_NOTICE(WM_VOLUME_LOAD_STARTED, kCanvas),
    VX_NOTICE(WM_LABEL_PATH_SELECTED, kCanvas),
    VX_NOTICE(WM_IMAGE_WRITTEN, kCanvas),
    VX_NOTICE(WM_IMAGE_WRITE_FAILED, kCanvas),
    VX_NOTICE(WM_VIEW_POINTER_MOVED, kCanvas),
    VX_NOTICE(WM_LABEL_MESSAGE_TEXT, kCanvas),
    VX_NOTICE(WM_BATCH_PLANE_PICKED, kCanvas),
    VX_NOTICE(WM_BATCH_EXPORT_BEGIN, kCanvas),
    VX_NOTICE(WM_BATCH_EXPORT_PLANE, kCanvas),
    VX_NOTICE(WM_BATCH_EXPORT_DATA_CLOSED, kCanvas),
    VX_NOTICE(WM_BATCH_EXPORT_DONE, kCanvas),
    VX_NOTICE(WM_VALUE_PROFILE_READY, kCanvas),
    VX_NOTICE(WM_BATCH_PLANE_DRAGGED, kCanvas),
    VX_NOTICE(WM_CORNER_TEXT_CLICKED, kCanvas),
    VX_NOTICE(WM_CUT_COMMITTED, kCanvas),
    VX_NOTICE(WM_ACTIVE_VIEW_TRANSFER, kCanvas),
    VX_NOTICE(WM_LABEL_RELEASE, kCanvas),
    VX_NOTICE(WM_LABEL_EDIT_TEXT, kCanvas),
    VX_NOTICE(WM_POLYGON_DRAG_STEP, kCanvas),
    VX_NOTICE(WM_LABEL_TEXT_EDITED, kCanvas),
    VX_NOTICE(WM_VIEW_DRAG_STEP, kCanvas),
    VX_NOTICE(WM_INDEX_LOAD_PROGRESS, kCanvas),
    VX_NOTICE(WM_INDEX_LOAD_ENDED, kCanvas),
    VX_NOTICE(WM_NIFTI_REPORT_READY, kReport),
    VX_NOTICE(WM_CANVAS_MOUSE_MOVE, kOwner),
    VX_NOTICE(WM_CANVAS_LBUTTON_UP, kOwner),
    VX_NOTICE(WM_SERIES_WINDOW_LEVEL, kOwner),
    VX_NOTICE(WM_WL_PRESET_CHOSEN, kOwner),
    VX_NOTICE(WM_POPUP_MENU_CHOSEN, kOwner),
    VX_NOTICE(WM_MODEL_CHOSEN, kOwner),
    VX_NOTICE(WM_INDEX_EDIT_STEP, kCanvas),
    VX_NOTICE(WM_ROAMING_STEP, kCanvas),
    VX_NOTICE(WM_TRANSFER_SHIFTED, kCanvas),
    VX_NOTICE(WM_SKETCH_EDIT_STEP, kCanvas),
};

#undef VX_NOTICE

}  // namespace

// The span points at static storage, so callers may keep it.
std::span<const CanvasNotice> CanvasNotices() { return kNotices; }

CanvasRoute RouteCanvasNotice(std::uint32_t message) {
  // Tested before the range, which would otherwise relay or keep these two.
  if (message == WM_LABEL_EDIT_TEXT || message == WM_VIEW_DRAG_STEP) return CanvasRoute::kHandle;
  // Strictly greater: WM_FRAME_GRABBED itself is kept, the next number up is relayed, and there is
  // no upper limit.
  if (message > WM_FRAME_GRABBED) return CanvasRoute::kRelay;
  return CanvasRoute::kKeep;
}

}  // namespace vx::tridex

// The canvas passes the render side's messages on to the main dialog, which also gets the small
// dialogs' messages directly: one stream dispatched on the number alone, so two names with one
// number would run the wrong handler.
#include "workstation/messages.h"

#include <cstdint>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

namespace vx::tridex {
namespace {

struct Named {
  const char* name;
  std::uint32_t number;
};
#define VX_NAMED(message) \
  Named { #message, message }

const Named kAll[] = {
    VX_NAMED(WM_FRAME_GRABBED),
    VX_NAMED(WM_FRAME_RATE),
    VX_NAMED(WM_REDRAW_ALL),
    VX_NAMED(WM_VIEW_TOOL_CHANGED),
    VX_NAMED(WM_HOVERED_VIEW),
    VX_NAMED(WM_VIEW_POINTER_MOVED),
    VX_NAMED(WM_ACTIVE_VIEW_CHANGED),
    VX_NAMED(WM_ACTIVE_VIEW_TRANSFER),
    VX_NAMED(WM_TOOL_CURSOR),
    VX_NAMED(WM_RENDER_ERROR),
    VX_NAMED(WM_VIEW_CREATED),
    VX_NAMED(WM_VIEWS_BUILT),
    VX_NAMED(WM_WINDOW_LEVEL_CHANGED),
    VX_NAMED(WM_IMAGE_WRITTEN),
    VX_NAMED(WM_IMAGE_WRITE_FAILED),
    VX_NAMED(WM_CORNER_TEXT_CLICKED),
    VX_NAMED(WM_VIEW_DRAG_STEP),
    VX_NAMED(WM_VOLUME_LOAD_STARTED),
    VX_NAMED(WM_VOLUME_LOAD_PROGRESS),
    VX_NAMED(WM_VOLUME_LOAD_ENDED),
    VX_NAMED(WM_INDEX_LOAD_PROGRESS),
    VX_NAMED(WM_INDEX_LOAD_ENDED),
    VX_NAMED(WM_TRANSFER_POINTS),
    VX_NAMED(WM_OBJECT_LIST),
    VX_NAMED(WM_CUT_UNDO_COUNT),
    VX_NAMED(WM_CUT_COMMITTED),
    VX_NAMED(WM_INDEX_EDIT_STEP),
    VX_NAMED(WM_ROAMING_STEP),
    VX_NAMED(WM_TRANSFER_SHIFTED),
    VX_NAMED(WM_SKETCH_EDIT_STEP),
    VX_NAMED(WM_SLICE_LINE_TURNED),
    VX_NAMED(WM_LABEL_POINTS),
    VX_NAMED(WM_LABEL_FINISHED),
    VX_NAMED(WM_CPR_TOOL_CHANGED),
    VX_NAMED(WM_LABEL_HOVER),
    VX_NAMED(WM_LABEL_PATH_SELECTED),
    VX_NAMED(WM_LABEL_MESSAGE_TEXT),
    VX_NAMED(WM_BATCH_PLANE_PICKED),
    VX_NAMED(WM_BATCH_PLANE_DRAGGED),
    VX_NAMED(WM_VALUE_PROFILE_READY),
    VX_NAMED(WM_LABEL_RELEASE),
    VX_NAMED(WM_LABEL_EDIT_TEXT),
    VX_NAMED(WM_POLYGON_DRAG_STEP),
    VX_NAMED(WM_LABEL_TEXT_EDITED),
    VX_NAMED(WM_BATCH_EXPORT_BEGIN),
    VX_NAMED(WM_BATCH_EXPORT_PLANE),
    VX_NAMED(WM_BATCH_EXPORT_DATA_CLOSED),
    VX_NAMED(WM_BATCH_EXPORT_DONE),
    VX_NAMED(WM_NIFTI_REPORT_READY),
    VX_NAMED(WM_CANVAS_MOUSE_MOVE),
    VX_NAMED(WM_CANVAS_LBUTTON_UP),
    VX_NAMED(WM_SERIES_WINDOW_LEVEL),
    VX_NAMED(WM_WL_PRESET_CHOSEN),
    VX_NAMED(WM_POPUP_MENU_CHOSEN),
    VX_NAMED(WM_MODEL_CHOSEN),
};

TEST(WorkstationMessages, EveryNumberIsPrivateAndTakenOnce) {
  std::map<std::uint32_t, const char*> seen;
  for (const Named& m : kAll) {
    // The canvas keeps WM_FRAME_GRABBED and passes on only what lies above it.
    EXPECT_GE(m.number, WM_FRAME_GRABBED) << m.name;
    const auto [at, fresh] = seen.emplace(m.number, m.name);
    EXPECT_TRUE(fresh) << m.name << " and " << at->second << " share " << m.number;
  }
  EXPECT_EQ(seen.size(), std::size(kAll));
}

}  // namespace
}  // namespace vx::tridex

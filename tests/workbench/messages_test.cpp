// The workbench's windows dispatch on the message number alone, so two names with one number
// would run the wrong handler, and a number below WM_USER would be taken for a system message.
#include "workbench/messages.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <span>

#include <gtest/gtest.h>

#include "platform/messages.h"

namespace vx {
namespace {

struct Named {
  const char* name;
  std::uint32_t number;
};
#define VX_NAMED(message) \
  Named { #message, message }

// What the main window receives, from its own parts and from other programs.
const Named kMainWindow[] = {
    VX_NAMED(WM_UPDATE_INFO_READY),    VX_NAMED(WM_SERIES_ADDED),
    VX_NAMED(WM_IMAGE_ADDED),          VX_NAMED(WM_LOAD_FINISHED),
    VX_NAMED(WM_LOAD_STOPPED),         VX_NAMED(WM_LOAD_PROGRESS),
    VX_NAMED(WM_OPEN_SERIES),          VX_NAMED(WM_LIST_SCROLLED),
    VX_NAMED(WM_PANEL_CLOSED),         VX_NAMED(WM_SLIDER_MOVED),
    VX_NAMED(WM_VIEWER_PROGRESS_SHOW), VX_NAMED(WM_VIEWER_PROGRESS_HIDE),
    VX_NAMED(WM_VIEWER_PROGRESS_SET),  VX_NAMED(WM_REMOTE_DOWNLOAD),
    VX_NAMED(WM_SERIES_SELECTED),      VX_NAMED(WM_EXPORT_SERIES),
    VX_NAMED(WM_STUDY_TYPE_CHOSEN),    VX_NAMED(WM_DOWNLOAD_BEGIN),
    VX_NAMED(WM_DOWNLOAD_END),         VX_NAMED(WM_DOWNLOAD_PROGRESS),
    VX_NAMED(WM_DOWNLOAD_BYTES),       VX_NAMED(WM_UNZIP_PROGRESS),
    VX_NAMED(WM_REMOTE_FOLDER_READY),  VX_NAMED(WM_REMOTE_CACHED_FOLDER_READY),
    VX_NAMED(WM_REMOTE_SEARCH_DONE),   VX_NAMED(WM_BATCH_PROGRESS),
    VX_NAMED(WM_IMPORT_EXCHANGE_FILE),
};

const Named kViewer[] = {
    VX_NAMED(WM_LABEL_EDIT_CAPTION),    VX_NAMED(WM_LABEL_CAPTION_EDITED),
    VX_NAMED(WM_LABEL_DELETE_AREA),     VX_NAMED(WM_LABEL_REGION_STATS),
    VX_NAMED(WM_PRESET_CHOSEN),         VX_NAMED(WM_CEPH_ACTION),
    VX_NAMED(WM_MARK_CREATE_LABEL),     VX_NAMED(WM_VIEWER_REDRAW),
    VX_NAMED(WM_MARK_GROW_SEED),        VX_NAMED(WM_MARK_FILL_LABEL),
    VX_NAMED(WM_MARK_BRUSH_ERASE),      VX_NAMED(WM_MARK_BRUSH_PAINT),
    VX_NAMED(WM_MARK_ERASE_REGION),     VX_NAMED(WM_MARK_DILATE),
    VX_NAMED(WM_MARK_SHRINK),           VX_NAMED(WM_MARK_CUT_INSIDE),
    VX_NAMED(WM_MARK_CUT_OUTSIDE),      VX_NAMED(WM_MARK_EXPORT),
    VX_NAMED(WM_MARK_IMPORT),           VX_NAMED(WM_MARK_FIXED_RANGE),
    VX_NAMED(WM_MARK_UNDO_STEP),        VX_NAMED(WM_MARK_COPY_PREVIOUS),
    VX_NAMED(WM_MARK_CLEAR_VALUE),      VX_NAMED(WM_MARK_OPEN_3D),
    VX_NAMED(WM_MARK_LIMIT_TO_LABEL),   VX_NAMED(WM_MARK_DELETE_LIMIT_LABELS),
    VX_NAMED(WM_MARK_INVERT_VALUE),     VX_NAMED(WM_MARK_SHOW_VALUES),
    VX_NAMED(WM_MARK_WRITE_STATISTICS), VX_NAMED(WM_PIXEL_TEST),
    VX_NAMED(WM_PIXEL_TEST_SET_MARK),
};

// Numbers are kept apart across the whole program, so a message that reaches the other window
// finds no handler there instead of the wrong one.
TEST(WorkbenchMessages, EveryNumberIsPrivateAndTakenOnce) {
  std::map<std::uint32_t, const char*> seen;
  for (std::span<const Named> table :
       {std::span<const Named>(kMainWindow), std::span<const Named>(kViewer)}) {
    for (const Named& m : table) {
      EXPECT_GE(m.number, platform::WM_USER) << m.name;
      const auto [at, fresh] = seen.emplace(m.number, m.name);
      EXPECT_TRUE(fresh) << m.name << " and " << at->second << " share " << m.number;
    }
  }
  EXPECT_EQ(seen.size(), std::size(kMainWindow) + std::size(kViewer));
}

}  // namespace
}  // namespace vx

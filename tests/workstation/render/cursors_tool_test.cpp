/*
 * Checks which cursor a tool and its state lead to, and what happens when there is none. Loaded()
 * builds one CursorSet that the first two tests share, so a selection made by one is still there
 * for the next. The last test uses its own set, on which Load was not called.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "platform/gui/resources.h"
#include "tests/support/qt_app.h"
#include "workstation/render/tool_cursors.h"

namespace vx::tridex {
namespace {

// Compares by image and hot spot: each resource number gives one picture.
bool SameCursor(const QCursor& a, const QCursor& b) {
  if (a.shape() != b.shape()) return false;
  // Only bitmap cursors carry a picture; for the others an equal shape settles it.
  if (a.shape() != Qt::BitmapCursor) return true;
  return a.pixmap().toImage() == b.pixmap().toImage() && a.hotSpot() == b.hotSpot();
}

CursorSet& Loaded() {
  // The application comes first because Qt cursors with pixmaps need it. The set is not deleted,
  // so no pixmap is destroyed after the application at exit.
  static CursorSet* set = [] {
    vx::test::App();
    auto* s = new CursorSet;
    s->Load();
    return s;
  }();
  return *set;
}

TEST(CursorsTool, EveryTableEntryHasItsImage) {
  CursorSet& set = Loaded();
  for (int tool = 0; tool < CursorSet::kToolCount; ++tool)
    for (int state = 0; state < 2; ++state) {
      const int id = CursorSet::ResourceId(tool, state);
      EXPECT_EQ(set.cursors[tool][state].has_value(), id != 0) << tool << "/" << state;
      if (id != 0) {
        EXPECT_TRUE(platform::HasCursor(id)) << id;
      }
    }
  // Fixed rows, because the loop above would accept any table that agrees with the loaded images.
  for (int tool : {0, 12, 16, 17, 18, 19, 36}) EXPECT_EQ(CursorSet::ResourceId(tool, 0), 0) << tool;
}

TEST(CursorsTool, SelectFallsBackToStateZeroThenTheArrow) {
  CursorSet& set = Loaded();
  struct Case {
    int tool, state;
    int shownId;  // 0: the arrow
    int currentTool, currentState;
  };
  const Case cases[] = {
      {4, 0, 0, 0, 0},                         // only a pressed cursor: arrow, current reset
      {4, 1, 218, 4, 1},   {3, 1, 219, 3, 1},  // no pressed cursor: the normal one, current kept
      {21, 0, 236, 21, 0}, {21, 1, 235, 21, 1}, {36, 0, 0, 0, 0},  // empty row
      {38, 0, 0, 0, 0},                                            // out of range
      {-1, 1, 0, 0, 0},    {20, 2, 0, 0, 0},                       // bad state
  };
  QWidget window;
  set.SetWindow(&window);
  for (const auto& c : cases) {
    // Each case starts from a selection other than tool 0, so that a reset is visible.
    set.Select(1, 0);
    const QCursor before = set.Shown();
    const QCursor previous = set.Select(c.tool, c.state);
    EXPECT_TRUE(SameCursor(previous, before)) << c.tool << "/" << c.state;
    const QCursor want = c.shownId ? platform::LoadCursor(c.shownId) : QCursor(Qt::ArrowCursor);
    EXPECT_TRUE(SameCursor(set.Shown(), want)) << c.tool << "/" << c.state;
    EXPECT_TRUE(SameCursor(window.cursor(), want)) << c.tool << "/" << c.state;
    EXPECT_EQ(set.currentTool, c.currentTool) << c.tool << "/" << c.state;
    EXPECT_EQ(set.currentState, c.currentState) << c.tool << "/" << c.state;
  }
  // The shared set outlives this local window and must drop its pointer first.
  set.SetWindow(nullptr);
}

TEST(CursorsTool, AnUnloadedSetShowsTheArrow) {
  vx::test::App();
  CursorSet set;
  // The same pair shows resource 235 in a loaded set.
  set.Select(21, 1);
  EXPECT_EQ(set.Shown().shape(), Qt::ArrowCursor);
  EXPECT_EQ(set.currentTool, 0);
}

}  // namespace
}  // namespace vx::tridex

// The label manager: creation by kind, the order in which it hands events to the labels, hover,
// selection, editing and deletion, ids, and labels deleted while a label call is under way.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "shared/utility_draw.h"
#include "tests/workbench/viewer2d/label_test_util.h"
#include "workbench/messages.h"
#include "workbench/viewer2d/label_line.h"
#include "workbench/viewer2d/label_manager.h"

namespace vx {
namespace {

using test::Canvas;
using test::MakeContext;
using test::Notice;
using test::ProbeLabel;
using test::RecordingWindow;
using test::ViewPose;
using Log = std::vector<std::string>;

constexpr platform::Point kAnywhere{5, 5};

class LabelManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    context = MakeContext(ViewPose{}, &window);
  }

  // A finished probe in the list.
  ProbeLabel* ListProbe(const std::string& name, std::int32_t kind = 1) {
    auto* probe = static_cast<ProbeLabel*>(
        manager.Adopt(std::make_unique<ProbeLabel>(&manager, name, &log, kind)));
    probe->Finish(context);
    return probe;
  }
  ProbeLabel* CurrentProbe(const std::string& name, std::int32_t kind = 1) {
    return static_cast<ProbeLabel*>(
        manager.Adopt(std::make_unique<ProbeLabel>(&manager, name, &log, kind)));
  }

  // Before the manager: the probes log their destruction when the manager goes.
  Log log;
  RecordingWindow window;
  LabelManager manager;
  ViewContext context;
};

TEST_F(LabelManagerTest, CreateMakesTheKindCurrentAndDropsTheUnfinishedOne) {
  LabelInterface* line = manager.Create(kLabelLine);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(manager.Current(), line);
  EXPECT_EQ(line->GetKind(), kLabelLine);
  EXPECT_EQ(static_cast<LabelBase*>(line)->State(), LabelBase::kStateNew);
  EXPECT_EQ(line->GetFrameIndex(), -1);
  EXPECT_EQ(manager.Count(), 0);

  // Kinds without a class (15, 16, out of range) leave no current label; the one being built is
  // gone.
  for (std::int32_t kind : {15, 16, 20, -1, 1000}) {
    CurrentProbe("p");
    log.clear();
    EXPECT_EQ(manager.Create(kind), nullptr) << kind;
    EXPECT_EQ(manager.Current(), nullptr) << kind;
    EXPECT_EQ(log, Log{"p.destroyed"}) << kind;
  }
}

TEST_F(LabelManagerTest, EventsReachTheListInOrderThenTheCurrentLabel) {
  ProbeLabel* a = ListProbe("a");
  ProbeLabel* b = ListProbe("b");
  ProbeLabel* c = CurrentProbe("c");
  log.clear();

  struct Case {
    const char* name;
    std::function<int()> call;
    Log expected;
  };
  const std::vector<Case> cases = {
      {"press",
       [&] { return manager.OnLButtonDown(context, 1, kAnywhere); },
       {"a.down", "b.down", "c.down"}},
      {"release",
       [&] { return manager.OnLButtonUp(context, 0, kAnywhere); },
       {"a.up", "b.up", "c.up"}},
      {"right press",
       [&] { return manager.OnRButtonDown(context, 2, kAnywhere); },
       {"a.rdown", "b.rdown", "c.rdown"}},
      {"right release",
       [&] { return manager.OnRButtonUp(context, 0, kAnywhere); },
       {"a.rup", "a.rup-end", "b.rup", "b.rup-end", "c.rup", "c.rup-end"}},
      // The current label first; it answered 0, so the list too.
      {"move",
       [&] { return manager.OnMouseMove(context, 1, kAnywhere); },
       {"c.move", "a.move", "b.move"}},
      {"double click",
       [&] { return manager.OnLButtonDblClk(context, 1, kAnywhere); },
       {"c.dblclk", "a.dblclk", "b.dblclk"}},
      // The wheel goes to the list only.
      {"wheel",
       [&] { return manager.OnMouseWheel(context, 0, 120, kAnywhere); },
       {"a.wheel", "b.wheel"}},
      // With a current label only that one is hit-tested.
      {"hit test",
       [&] { return static_cast<int>(manager.HitTest(context, kAnywhere)); },
       {"c.hit"}},
  };
  for (const Case& each : cases) {
    log.clear();
    EXPECT_EQ(each.call(), 0) << each.name;
    EXPECT_EQ(log, each.expected) << each.name;
  }

  // Results are or-ed; a current label that handles a move or double click keeps it.
  b->answer = 1;
  EXPECT_EQ(manager.OnLButtonDown(context, 1, kAnywhere), 1);
  b->answer = 0;
  c->answer = 1;
  log.clear();
  EXPECT_EQ(manager.OnMouseMove(context, 1, kAnywhere), 1);
  EXPECT_EQ(manager.OnLButtonDblClk(context, 1, kAnywhere), 1);
  EXPECT_EQ(log, (Log{"c.move", "c.dblclk"}));
  EXPECT_NE(a, nullptr);
}

TEST_F(LabelManagerTest, EveryLeftReleaseEndsTheDeleteAreaAfterTheLabels) {
  ListProbe("a");
  window.react = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
    log.push_back("notice " + std::to_string(msg));
  };
  log.clear();
  manager.OnLButtonUp(context, 0, kAnywhere);
  EXPECT_EQ(log, (Log{"a.up", "notice 1132"}));
  ASSERT_EQ(window.notices.size(), 1u);
  EXPECT_EQ(window.notices[0], (Notice{WM_LABEL_DELETE_AREA, 0, 0}));
}

TEST_F(LabelManagerTest, HoverTakesTheFirstLabelWithAPartAndPressSelectsTheLast) {
  ProbeLabel* a = ListProbe("a");
  ProbeLabel* b = ListProbe("b");
  ProbeLabel* c = ListProbe("c");
  a->part = kHitNone;
  b->part = kHitHandle;
  c->part = kHitBody;
  EXPECT_EQ(manager.HitTest(context, kAnywhere), kHitHandle);
  EXPECT_EQ(manager.HoveredId(), b->GetId());

  c->part = kHitNone;
  b->part = kHitNone;
  EXPECT_EQ(manager.HitTest(context, kAnywhere), kHitNone);
  EXPECT_EQ(manager.HoveredId(), -1);

  // Each hit label writes its own id at a press; the last one reached stays selected.
  a->selectOnPress = true;
  c->selectOnPress = true;
  manager.OnLButtonDown(context, 1, kAnywhere);
  EXPECT_EQ(manager.SelectedId(), c->GetId());
  // A press that hits nothing leaves no selection.
  a->selectOnPress = c->selectOnPress = false;
  manager.OnLButtonDown(context, 1, kAnywhere);
  EXPECT_EQ(manager.SelectedId(), -1);
}

TEST_F(LabelManagerTest, WhileALabelIsBuiltHoverLeavesTheHoveredIdAlone) {
  ProbeLabel* a = ListProbe("a");
  a->part = kHitBody;
  manager.HitTest(context, kAnywhere);
  ASSERT_EQ(manager.HoveredId(), a->GetId());
  ProbeLabel* c = CurrentProbe("c");
  c->part = kHitHandle;
  log.clear();
  EXPECT_EQ(manager.HitTest(context, kAnywhere), kHitHandle);
  EXPECT_EQ(log, Log{"c.hit"});
  EXPECT_EQ(manager.HoveredId(), a->GetId());
}

TEST_F(LabelManagerTest, AddFinishedListsTheCurrentLabelOrOnlySelectsAListedOne) {
  ProbeLabel* a = ListProbe("a");
  ProbeLabel* b = CurrentProbe("b");
  EXPECT_EQ(manager.SelectedId(), a->GetId());
  b->Finish(context);
  EXPECT_EQ(manager.Current(), nullptr);
  ASSERT_EQ(manager.Count(), 2);
  EXPECT_EQ(manager.At(1), b);
  EXPECT_EQ(manager.SelectedId(), b->GetId());
  EXPECT_EQ(b->State(), LabelBase::kStateFinished);

  manager.AddFinished(a);
  EXPECT_EQ(manager.SelectedId(), a->GetId());
  EXPECT_EQ(manager.At(0), a);
  EXPECT_EQ(manager.Count(), 2);

  // A label the manager does not hold is not taken over.
  ProbeLabel stranger(&manager, "s", nullptr);
  manager.AddFinished(&stranger);
  EXPECT_EQ(manager.Count(), 2);
  EXPECT_EQ(manager.SelectedId(), a->GetId());
}

TEST_F(LabelManagerTest, SetCurrentLabelTakesAListedLabelBackForEditing) {
  ProbeLabel* a = ListProbe("a");
  ProbeLabel* b = ListProbe("b");
  CurrentProbe("c");
  log.clear();
  manager.SetCurrentLabel(a);
  EXPECT_EQ(log, Log{"c.destroyed"});
  EXPECT_EQ(manager.Current(), a);
  EXPECT_EQ(a->State(), LabelBase::kStateCreating);
  ASSERT_EQ(manager.Count(), 1);
  EXPECT_EQ(manager.At(0), b);

  log.clear();
  manager.SetCurrentLabel(nullptr);
  manager.SetCurrentLabel(a);
  ProbeLabel stranger(&manager, "s", nullptr);
  manager.SetCurrentLabel(&stranger);
  EXPECT_EQ(manager.Current(), a);
  EXPECT_TRUE(log.empty());
}

TEST_F(LabelManagerTest, FindLabelLooksAtTheCurrentLabelThenTheList) {
  ProbeLabel* a = ListProbe("a");
  ProbeLabel* c = CurrentProbe("c");
  EXPECT_EQ(manager.FindLabel(a->GetId()), a);
  EXPECT_EQ(manager.FindLabel(c->GetId()), c);
  EXPECT_EQ(manager.FindLabel(12345), nullptr);
  EXPECT_EQ(manager.FindLabel(-1), nullptr);
}

TEST_F(LabelManagerTest, Deletions) {
  ProbeLabel* a = ListProbe("a");
  ProbeLabel* b = ListProbe("b");
  ProbeLabel* c = ListProbe("c");

  // DeleteSelected: the selected one; the selected id stays.
  manager.SetSelectedId(b->GetId());
  const std::int32_t bId = b->GetId();
  log.clear();
  manager.DeleteSelected();
  EXPECT_EQ(log, Log{"b.destroyed"});
  EXPECT_EQ(manager.SelectedId(), bId);
  ASSERT_EQ(manager.Count(), 2);
  EXPECT_EQ(manager.At(0), a);
  EXPECT_EQ(manager.At(1), c);
  log.clear();
  manager.DeleteSelected();  // nothing matches now
  EXPECT_TRUE(log.empty());

  // DeleteLabel: listed, current, or not ours (ignored).
  ProbeLabel* d = CurrentProbe("d");
  ProbeLabel stranger(&manager, "s", nullptr);
  log.clear();
  manager.DeleteLabel(&stranger);
  manager.DeleteLabel(nullptr);
  EXPECT_TRUE(log.empty());
  manager.DeleteLabel(d);
  EXPECT_EQ(manager.Current(), nullptr);
  manager.DeleteLabel(a);
  EXPECT_EQ(log, (Log{"d.destroyed", "a.destroyed"}));
  ASSERT_EQ(manager.Count(), 1);
  EXPECT_EQ(manager.At(0), c);

  // DeleteAll: everything, current included.
  CurrentProbe("e");
  log.clear();
  manager.DeleteAll();
  EXPECT_EQ(log, (Log{"e.destroyed", "c.destroyed"}));
  EXPECT_EQ(manager.Count(), 0);
  EXPECT_EQ(manager.Current(), nullptr);
}

TEST_F(LabelManagerTest, DeleteLimitLabelsKeepsOtherKindsAndTheCurrentLabel) {
  for (std::int32_t kind : {15, 1, 16, 17, 4, 18, 19}) ListProbe("k" + std::to_string(kind), kind);
  CurrentProbe("current17", 17);
  log.clear();
  manager.DeleteLimitLabels();
  EXPECT_EQ(log, (Log{"k18.destroyed", "k17.destroyed", "k16.destroyed", "k15.destroyed"}));
  ASSERT_EQ(manager.Count(), 3);
  EXPECT_EQ(manager.At(0)->GetKind(), 1);
  EXPECT_EQ(manager.At(1)->GetKind(), 4);
  EXPECT_EQ(manager.At(2)->GetKind(), 19);
  ASSERT_NE(manager.Current(), nullptr);
  EXPECT_EQ(manager.Current()->GetKind(), 17);
}

TEST_F(LabelManagerTest, IdsAreConsecutiveAndNeverReused) {
  const std::int32_t first = manager.Create(kLabelLine)->GetId();
  const std::int32_t second = manager.Create(kLabelLine)->GetId();
  EXPECT_EQ(second, first + 1);
  manager.DeleteAll();
  const std::int32_t third = manager.Create(kLabelLine)->GetId();
  EXPECT_EQ(third, second + 1);
  EXPECT_NE(third, 0);
}

// A manager whose counter can be moved, as if two thousand million labels had been made.
class LongLivedManager : public LabelManager {
 public:
  void RestartIdsAt(std::int32_t next) { nextId_ = next; }
};

TEST(LabelManagerIds, PastTheLargestIdTheCounterPassesOverHeldIds) {
  test::App();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  LongLivedManager manager;
  const ViewContext context = MakeContext(ViewPose{});
  // Ids 0 and 1 stay held (listed) while the counter comes round.
  for (int i = 0; i < 2; ++i) {
    manager.Adopt(std::make_unique<ProbeLabel>(&manager, "old", nullptr));
    static_cast<ProbeLabel*>(manager.Current())->Finish(context);
  }
  manager.RestartIdsAt(kMax - 1);
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(manager.TakeNextId());
  EXPECT_EQ(ids, (std::vector<std::int32_t>{kMax - 1, kMax, 2}));
}

// Labels may be deleted while a label call is under way: a tool label ends itself on a right
// release, and the viewer deletes labels when a label's notice reaches it. The manager must not
// call a label after that, nor touch freed memory.
TEST_F(LabelManagerTest, ALabelDeletingItselfIsDestroyedAfterItsCallReturns) {
  ProbeLabel* tool = CurrentProbe("tool");
  tool->onRightUp = [&](const ViewContext&) { manager.DeleteLabel(manager.Current()); };
  log.clear();
  manager.OnRButtonUp(context, 0, kAnywhere);
  EXPECT_EQ(log, (Log{"tool.rup", "tool.rup-end", "tool.destroyed"}));
  EXPECT_EQ(manager.Current(), nullptr);
}

TEST_F(LabelManagerTest, TheHoverMoveWhileBuildingGoesToTheCurrentLabelOnly) {
  ListProbe("a");
  EXPECT_EQ(manager.OnCurrentMouseMove(context, 0, kAnywhere), 0);
  ProbeLabel* c = CurrentProbe("c");
  c->answer = 0;
  c->onMove = [&](const ViewContext&) { manager.DeleteLabel(manager.Current()); };
  log.clear();
  EXPECT_EQ(manager.OnCurrentMouseMove(context, 0, kAnywhere), 0);
  EXPECT_EQ(log, (Log{"c.move", "c.destroyed"}));
  EXPECT_EQ(manager.Current(), nullptr);
}

TEST_F(LabelManagerTest, LabelsDeletedByTheViewerMidEventAreNotAskedAgain) {
  ProbeLabel* a = ListProbe("a");
  ListProbe("b");
  ListProbe("c");
  CurrentProbe("d");
  // The first label's move makes the viewer delete every label.
  a->onMove = [&](const ViewContext& ctx) {
    platform::SendMessage(ctx.window, WM_LABEL_DELETE_AREA, 0, 1);
  };
  window.react = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
    if (msg == WM_LABEL_DELETE_AREA) manager.DeleteAll();
  };
  log.clear();
  manager.OnMouseMove(context, 1, kAnywhere);
  EXPECT_EQ(log,
            (Log{"d.move", "a.move", "d.destroyed", "a.destroyed", "b.destroyed", "c.destroyed"}));
  EXPECT_EQ(manager.Count(), 0);
  EXPECT_EQ(manager.Current(), nullptr);

  // Creating a label from inside a label call replaces the current label safely too.
  ProbeLabel* e = CurrentProbe("e");
  e->onRightUp = [&](const ViewContext&) { manager.Create(kLabelLine); };
  log.clear();
  manager.OnRButtonUp(context, 0, kAnywhere);
  EXPECT_EQ(log, (Log{"e.rup", "e.rup-end", "e.destroyed"}));
  ASSERT_NE(manager.Current(), nullptr);
  EXPECT_EQ(manager.Current()->GetKind(), kLabelLine);
}

TEST_F(LabelManagerTest, DrawsTheLabelsOfTheFrameThenTheCurrentLabel) {
  Canvas canvas;
  ViewContext onFive = MakeContext(ViewPose{}, &window, 5);
  ProbeLabel* a =
      static_cast<ProbeLabel*>(manager.Adopt(std::make_unique<ProbeLabel>(&manager, "a", &log)));
  a->Finish(onFive);
  ListProbe("b");  // frame 0
  CurrentProbe("c");
  log.clear();
  manager.DrawLabels(onFive, canvas.dc, false);
  EXPECT_EQ(log, (Log{"a.draw", "c.draw"}));
  log.clear();
  manager.DrawLabels(MakeContext(ViewPose{}, &window, 6), canvas.dc, false);
  EXPECT_EQ(log, (Log{"c.draw"}));
  log.clear();
  manager.DrawLabels(MakeContext(ViewPose{}, &window, 6), canvas.dc, true);
  EXPECT_EQ(log, (Log{"a.draw", "b.draw", "c.draw"}));
}

// ---- the whole protocol with a real label ------------------------------------------------------

TEST_F(LabelManagerTest, PressDragReleaseBuildsALineOnTheShownFrame) {
  ViewCursorSet cursors;
  manager.SetCursorSet(&cursors);
  Canvas canvas;
  context.frameIndex = 3;
  auto* line = static_cast<LabelLine*>(manager.Create(kLabelLine));
  ASSERT_NE(line, nullptr);

  context.lastPoint = context.dragStartPoint = {20, 30};
  EXPECT_NE(manager.OnLButtonDown(context, kMouseLeftButton, {20, 30}), 0);
  EXPECT_EQ(line->State(), LabelBase::kStateCreating);
  ASSERT_EQ(line->ImagePoints().size(), 1u);

  // The rubber band follows the pointer.
  EXPECT_NE(manager.OnMouseMove(context, kMouseLeftButton, {60, 30}), 0);
  context.lastPoint = {60, 30};
  manager.DrawLabels(context, canvas.dc, false);
  ASSERT_EQ(line->HandlePoints().size(), 2u);
  EXPECT_EQ(line->HandlePoints()[1], (platform::Point{60, 30}));
  EXPECT_EQ(line->MeasureCaption().Content(), "L: 40.0 mm");

  window.notices.clear();
  EXPECT_NE(manager.OnLButtonUp(context, 0, {80, 30}), 0);
  EXPECT_EQ(manager.Current(), nullptr);
  ASSERT_EQ(manager.Count(), 1);
  EXPECT_EQ(manager.At(0), line);
  EXPECT_EQ(line->State(), LabelBase::kStateFinished);
  EXPECT_EQ(line->GetFrameIndex(), 3);
  EXPECT_EQ(manager.SelectedId(), line->GetId());
  EXPECT_EQ(window.notices, (std::vector<Notice>{{WM_LABEL_DELETE_AREA, 0, 0}}));

  // Hover, then press on the body: selected, pressed body cursor; a drag moves it and asks for
  // the delete area.
  manager.DrawLabels(context, canvas.dc, false);
  EXPECT_EQ(manager.HitTest(context, {50, 30}), kHitBody);
  EXPECT_EQ(manager.HoveredId(), line->GetId());
  manager.SetSelectedId(-1);
  context.lastPoint = context.dragStartPoint = {50, 30};
  EXPECT_NE(manager.OnLButtonDown(context, kMouseLeftButton, {50, 30}), 0);
  EXPECT_EQ(manager.SelectedId(), line->GetId());
  EXPECT_EQ(cursors.mode, 11);
  EXPECT_EQ(cursors.state, 1);
  window.notices.clear();
  EXPECT_NE(manager.OnMouseMove(context, kMouseLeftButton, {55, 40}), 0);
  EXPECT_EQ(window.notices, (std::vector<Notice>{{WM_LABEL_DELETE_AREA, 0, 1}}));
  EXPECT_FLOAT_EQ(line->ImagePoints()[0].x, 25.0f);
  EXPECT_FLOAT_EQ(line->ImagePoints()[0].y, 40.0f);
  EXPECT_FLOAT_EQ(line->ImagePoints()[1].x, 85.0f);

  // Released over the delete area the viewer deletes the selected label.
  window.react = [&](std::uint32_t msg, std::uintptr_t, std::intptr_t l) {
    if (msg == WM_LABEL_DELETE_AREA && l == 0) manager.DeleteSelected();
  };
  manager.OnLButtonUp(context, 0, {55, 40});
  EXPECT_EQ(manager.Count(), 0);
}

TEST_F(LabelManagerTest, OverlappingLinesHoverTheEarlierAndDragTheLater) {
  Canvas canvas;
  auto build = [&](platform::Point a, platform::Point b) {
    auto* line = static_cast<LabelLine*>(manager.Create(kLabelLine));
    manager.OnLButtonDown(context, kMouseLeftButton, a);
    manager.OnLButtonUp(context, 0, b);
    return line;
  };
  LabelLine* first = build({10, 50}, {110, 50});
  LabelLine* second = build({60, 10}, {60, 110});
  manager.DrawLabels(context, canvas.dc, false);

  const platform::Point crossing{60, 50};
  EXPECT_EQ(manager.HitTest(context, crossing), kHitBody);
  EXPECT_EQ(manager.HoveredId(), first->GetId());
  context.lastPoint = context.dragStartPoint = crossing;
  manager.OnLButtonDown(context, kMouseLeftButton, crossing);
  EXPECT_EQ(manager.SelectedId(), second->GetId());
  manager.OnMouseMove(context, kMouseLeftButton, {70, 50});
  EXPECT_FLOAT_EQ(first->ImagePoints()[0].x, 10.0f);
  EXPECT_FLOAT_EQ(second->ImagePoints()[0].x, 70.0f);
}

// Hover stops at the first label with a part, but a label hovered before must not stay
// highlighted once the pointer has left it.
TEST_F(LabelManagerTest, MovingToAnEarlierLabelEndsTheHighlightOfALaterOne) {
  Canvas canvas;
  for (int y : {30, 90}) {
    manager.Create(kLabelLine);
    manager.OnLButtonDown(context, kMouseLeftButton, {20, y});
    manager.OnLButtonUp(context, 0, {180, y});
  }
  auto* first = static_cast<LabelLine*>(manager.At(0));
  auto* second = static_cast<LabelLine*>(manager.At(1));
  manager.DrawLabels(context, canvas.dc, false);
  ASSERT_EQ(manager.HitTest(context, {100, 90}), kHitBody);
  EXPECT_EQ(manager.HoveredId(), second->GetId());
  ASSERT_EQ(manager.HitTest(context, {100, 30}), kHitBody);
  EXPECT_EQ(manager.HoveredId(), first->GetId());
  EXPECT_EQ(second->HoveredPart(), kHitNone);
  canvas.Clear();
  manager.DrawLabels(context, canvas.dc, false);
  EXPECT_EQ(canvas.At(100, 30), LabelLine::kHoverColour);
  EXPECT_EQ(canvas.At(100, 90), LabelLine::kLineColour);
}

TEST_F(LabelManagerTest, ALabelOnAnotherFrameTakesNoHits) {
  Canvas canvas;
  manager.Create(kLabelLine);
  manager.OnLButtonDown(context, kMouseLeftButton, {10, 50});
  manager.OnLButtonUp(context, 0, {110, 50});  // finished on frame 0
  manager.DrawLabels(context, canvas.dc, false);
  ASSERT_EQ(manager.HitTest(context, {60, 50}), kHitBody);

  // Frame 1 is shown: the line is not drawn, so the pointer over its old place finds nothing and
  // a press there selects nothing.
  ViewContext frameOne = MakeContext(ViewPose{}, &window, 1);
  manager.DrawLabels(frameOne, canvas.dc, false);
  EXPECT_EQ(manager.HitTest(frameOne, {60, 50}), kHitNone);
  EXPECT_EQ(manager.OnLButtonDown(frameOne, kMouseLeftButton, {60, 50}), 0);
  EXPECT_EQ(manager.SelectedId(), -1);
}

}  // namespace
}  // namespace vx

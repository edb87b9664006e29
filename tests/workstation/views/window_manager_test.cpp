// The window manager: creation, routing of the mouse to the views, activation with its messages
// (and handlers that change the layout in the middle), maximise by double click, text and
// corner-text commands, and the CPR and direction look-ups.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/workstation/views/views_fixture.h"
#include "workstation/messages.h"
#include "workstation/views/view_display.h"

namespace vx::tridex::test {
namespace {

TEST(WindowManager, FactoryKnowsTheTypeBitsOnly) {
  WindowManager manager;
  for (int type : {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048}) {
    auto view = manager.NewWindow(type);
    ASSERT_NE(view, nullptr) << type;
    EXPECT_EQ(view->GetType(), type);
    EXPECT_EQ(view->GetRenderParameters()->words[0], type == 16 ? 1 : 0);
  }
  for (int type : {0, 3, 4096, -1}) EXPECT_EQ(manager.NewWindow(type), nullptr) << type;
  EXPECT_EQ(manager.AddWindow(nullptr), -1);
  EXPECT_EQ(manager.WindowCount(), 0);
}

TEST(WindowManager, PressGoesToLowestIndexAndReleaseToActive) {
  ManagerFixture f;
  RecordingView* a = f.Add(1, 0.0f, 0.0f, 0.6f, 1.0f);
  RecordingView* b = f.Add(2, 0.4f, 0.0f, 0.6f, 1.0f);
  // (50, 10) lies in both: the lower index wins.
  EXPECT_EQ(f.manager.OnLButtonDown(1, {50, 10}), 2);
  EXPECT_EQ(f.manager.ActiveIndex(), 0);
  EXPECT_EQ(a->calls, (std::vector<std::string>{"ldown"}));
  EXPECT_TRUE(b->calls.empty());
  EXPECT_EQ(f.host.MessagesOf(WM_ACTIVE_VIEW_CHANGED), (std::vector<Message>{{1144, 0, -1}}));
  // Only b holds (80, 10).
  f.manager.OnLButtonDown(1, {80, 10});
  EXPECT_EQ(f.manager.ActiveIndex(), 1);
  EXPECT_EQ(f.host.MessagesOf(WM_ACTIVE_VIEW_CHANGED).back(), (Message{1144, 1, 0}));
  // A press in no view changes nothing; the release still goes to the active view.
  f.manager.SetCanvasSize(200, 100);
  EXPECT_EQ(f.manager.OnLButtonDown(1, {199, 50}), 2);  // b now spans x 80..199
  EXPECT_EQ(f.manager.OnLButtonDown(1, {-5, 50}), 0);
  EXPECT_EQ(f.manager.ActiveIndex(), 1);
  EXPECT_EQ(f.manager.OnLButtonUp(0, {-5, 50}, 0), 4 | 1);
  EXPECT_EQ(b->calls.back(), "lup");
  // Moves with a button held go to the active view only; without, to every shown view.
  a->calls.clear();
  b->calls.clear();
  EXPECT_EQ(f.manager.OnMouseMove(1, {10, 10}), 8);
  EXPECT_TRUE(a->calls.empty());
  EXPECT_EQ(f.manager.OnMouseMove(0, {10, 10}), 8);
  EXPECT_EQ(a->calls.size(), 1u);
  EXPECT_EQ(b->calls.size(), 2u);
}

TEST(WindowManager, EmptyEntriesAfterDeleteKeepIndices) {
  ManagerFixture f;
  f.Add(1, 0, 0, 0.3f, 1);
  f.Add(1, 0.3f, 0, 0.3f, 1);
  RecordingView* third = f.Add(1, 0.6f, 0, 0.4f, 1);
  EXPECT_EQ(f.manager.DeleteWindow(1), 1);
  EXPECT_EQ(f.manager.DeleteWindow(3), -1);
  EXPECT_EQ(f.manager.GetWindow(1), nullptr);
  EXPECT_EQ(third->GetId(), 2);
  EXPECT_EQ(f.manager.IndexOf(nullptr), -1);
  // Loops skip the empty entry.
  EXPECT_EQ(f.manager.SetToolFor(3, 2, 0xffff), 0b101u);
  EXPECT_EQ(f.manager.OnBroadcast(0, 0), 0);
  f.manager.InvalidateAll();
  EXPECT_EQ(f.manager.OnLButtonDown(1, {45, 5}), 0);  // the deleted view's place
  f.manager.DeleteAllWindows();
  EXPECT_EQ(f.manager.WindowCount(), 0);
  EXPECT_EQ(f.manager.GetActiveWindow(), nullptr);
}

TEST(WindowManager, ActivateSendsMessagesAndRefetchesAfterThem) {
  ManagerFixture f;
  RecordingView* a = f.Add(2, 0, 0, 0.5f, 1);
  f.Add(2, 0.5f, 0, 0.5f, 1);
  a->transfer = true;
  EXPECT_EQ(f.manager.Activate(0), 1);
  EXPECT_EQ(f.host.MessagesOf(WM_ACTIVE_VIEW_TRANSFER), (std::vector<Message>{{1175, 0, 0}}));
  // The same index again: no 1144, but 1175 again for a view with transfer functions.
  EXPECT_EQ(f.manager.Activate(0), 0);
  EXPECT_EQ(f.host.MessagesOf(WM_ACTIVE_VIEW_CHANGED).size(), 1u);
  EXPECT_EQ(f.host.MessagesOf(WM_ACTIVE_VIEW_TRANSFER).size(), 2u);

  // A handler of 1144 that rebuilds the layout: the pressed view is deleted and replaced. The
  // press must reach the view now at that index, never the deleted one.
  RecordingView* replacement = nullptr;
  f.host.onMessage = [&](std::uint32_t msg, std::intptr_t, std::intptr_t) {
    if (msg != WM_ACTIVE_VIEW_CHANGED || replacement) return;
    f.manager.DeleteAllWindows();
    replacement = f.Add(1, 0, 0, 1, 1);
    f.Add(1, 0, 0, 1, 1);
  };
  EXPECT_EQ(f.manager.OnLButtonDown(1, {75, 50}), 2);
  ASSERT_NE(replacement, nullptr);
  RecordingView* second = static_cast<RecordingView*>(f.manager.GetWindow(1));
  EXPECT_EQ(second->calls, (std::vector<std::string>{"ldown"}));
  // A handler that only deletes the pressed view: no press is delivered.
  f.host.onMessage = [&](std::uint32_t msg, std::intptr_t, std::intptr_t) {
    if (msg == WM_ACTIVE_VIEW_CHANGED) f.manager.DeleteWindow(0);
  };
  EXPECT_EQ(f.manager.OnLButtonDown(1, {10, 10}), 0);
}

TEST(WindowManager, DoubleClickMaximisesAndRestores) {
  ManagerFixture f;
  RecordingView* a = f.Add(1, 0, 0.5f, 0.5f, 0.5f);
  RecordingView* b = f.Add(1, 0.5f, 0.5f, 0.5f, 0.5f);
  EXPECT_EQ(f.manager.OnLButtonDblClk(0, {75, 25}), 1);
  EXPECT_TRUE(b->IsMaximised());
  EXPECT_EQ(f.manager.ActiveIndex(), 1);
  EXPECT_FALSE(a->IsShown());
  EXPECT_TRUE(b->IsShown());
  float x, y, w, h;
  b->GetPosition(x, y);
  b->GetSize(w, h);
  EXPECT_EQ((std::array<float, 4>{x, y, w, h}), (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(f.host.MessagesOf(WM_VIEW_TOOL_CHANGED).back(), (Message{1135, 1, kViewMaximised}));
  EXPECT_EQ(f.host.brushMaskReads, (std::vector<int>{1}));
  // Anywhere on the canvas is now in b; a double click restores it.
  EXPECT_EQ(f.manager.OnLButtonDblClk(0, {10, 90}), 1);
  EXPECT_FALSE(b->IsMaximised());
  b->GetPosition(x, y);
  EXPECT_EQ((std::array<float, 2>{x, y}), (std::array<float, 2>{0.5f, 0.5f}));
  EXPECT_EQ(f.host.MessagesOf(WM_VIEW_TOOL_CHANGED).back(), (Message{1135, 1, kViewRestored}));
  EXPECT_TRUE(a->IsShown());
  // Maximising a while b is maximised restores b first and leaves a active.
  f.manager.ToggleMaximise(b, 1);
  f.manager.ToggleMaximise(a, 1);
  EXPECT_TRUE(a->IsMaximised());
  EXPECT_FALSE(b->IsMaximised());
  EXPECT_EQ(f.manager.ActiveIndex(), 0);
  EXPECT_EQ(f.manager.MaximisedIndex(), 0);
  f.manager.ResetWindows(3, 0x80, 0);
  EXPECT_FALSE(f.manager.AnyMaximised());
}

TEST(WindowManager, TextCommandsNormaliseSeparators) {
  struct Case {
    int kind;
    std::string text;
    std::vector<std::array<float, 6>> colour;
    std::vector<std::array<float, 4>> opacity;
  };
  const Case cases[] = {
      {1, "100:0.5,0.4(0.3):0.5|0.5", {}, {}},  // five fields: nothing
      {1, "100,0.5,0.25,1,0.4,0.2", {{100, 0.5f, 0.25f, 1, 0.4f, 0.2f}}, {}},
      {2, "200,1,0.5,0.25", {}, {{200, 1, 0.5f, 0.25f}}},
      {2,
       "200\xEF\xBC\x8C"
       "1\xEF\xBC\x8C"
       "0.5\xEF\xBC\x8C"
       "0.5",
       {},
       {{200, 1, 0.5f, 0.5f}}},
      {2, "200,1,0.5", {}, {}},
      {2, "x,1,0.5,0.5,9,9", {}, {{0, 1, 0.5f, 0.5f}}},
  };
  for (const Case& c : cases) {
    ManagerFixture f;
    RecordingView* v = f.Add(2, 0, 0, 1, 1);
    f.manager.SendTextCommand(3, c.kind, 0xffff, c.text);
    EXPECT_EQ(v->colourPoints, c.colour) << c.text;
    EXPECT_EQ(v->opacityPoints, c.opacity) << c.text;
  }
}

TEST(WindowManager, TextCommandsReadNumbersInTheCLocale) {
  // A decimal-comma locale must not turn "0.5" into 0.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    GTEST_SKIP() << "no de_DE.UTF-8 locale (Debian's locales-all)";
  ManagerFixture f;
  RecordingView* v = f.Add(2, 0, 0, 1, 1);
  f.manager.SendTextCommand(3, 2, 0xffff, "12.5,0.25,0.5,0.5");
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(v->opacityPoints, (std::vector<std::array<float, 4>>{{12.5f, 0.25f, 0.5f, 0.5f}}));
}

TEST(WindowManager, CornerTextCommands) {
  ManagerFixture f;
  RecordingView* v = f.Add(1, 0, 0, 1, 1);
  EXPECT_EQ(f.manager.CornerTextCommand(5, -1, 0, ""), -1);
  EXPECT_EQ(f.manager.CornerTextCommand(0, -1, 99, ""), 0);
  EXPECT_EQ(f.manager.CornerTextCommand(0, -1, 0, ""), 1);
  SubscriptNode* n = v->GetCornerTexts()->At(0);
  ASSERT_NE(n, nullptr);
  struct ColourCase {
    std::string text;
    std::array<float, 3> colour, back;
  };
  // Each component is the C remainder modulo 256 as a fraction of 256, so 255 falls just short of
  // full and a negative number stays negative; fewer than three fields change nothing.
  const auto part = [](long long v) { return float(double(v % 256) / 256.0); };
  const ColourCase colours[] = {
      {"255|0|0", {0.99609375f, 0, 0}, {0, 0, 0}},
      {"255|0|0|0|0|255", {part(255), 0, 0}, {0, 0, part(255)}},
      {"256|511|51", {0, part(511), part(51)}, {0, 0, part(255)}},
      {"-1|-257|128|-300|0|1", {part(-1), part(-257), 0.5f}, {part(-300), 0, part(1)}},
      {"7|7", {part(-1), part(-257), 0.5f}, {part(-300), 0, part(1)}},
  };
  for (const ColourCase& c : colours) {
    EXPECT_EQ(f.manager.CornerTextCommand(0, 0, 4, c.text), 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(n->color[i], c.colour[i], 1e-6f) << c.text;
      EXPECT_NEAR(n->backColor[i], c.back[i], 1e-6f) << c.text;
    }
  }
  f.manager.CornerTextCommand(0, 0, 3, "12");
  EXPECT_EQ(n->height, 12);
  EXPECT_EQ(n->maximisedHeight, 12);
  f.manager.CornerTextCommand(0, 0, 3, "14|20x");
  EXPECT_EQ(n->maximisedHeight, 20);
  f.manager.CornerTextCommand(0, 0, 5, "-10.7|20");
  EXPECT_EQ(n->anchor, (PointF{1, 0}));
  EXPECT_EQ(n->offset, (PointF{-10, 20}));
  EXPECT_EQ(n->maximisedOffset, (PointF{-10, 20}));
  f.manager.CornerTextCommand(0, 0, 10, "0.5|1|3|4");
  EXPECT_EQ(n->maximisedAnchor, (PointF{0.5f, 1}));
  EXPECT_EQ(n->maximisedOffset, (PointF{3, 4}));
  f.manager.CornerTextCommand(0, 0, 11, "0|0|1|2|1|1|-3|-4");
  EXPECT_EQ(n->clickable, 1);
  EXPECT_EQ(n->clickFrame[3].oy, -4.0f);
  EXPECT_EQ(n->clickFrame[2].ox, 1.0f);
  f.manager.CornerTextCommand(0, 0, 6, "text");
  f.manager.CornerTextCommand(0, 0, 2, "Consolas");
  f.manager.CornerTextCommand(0, 0, 9, "5");
  f.manager.CornerTextCommand(0, 0, 0, "");
  EXPECT_EQ(n->text, "text");
  EXPECT_EQ(n->face, "Consolas");
  EXPECT_EQ(n->clickMask, 5);
  EXPECT_EQ(n->visible, 0);
  // An index outside the list does nothing.
  EXPECT_EQ(f.manager.CornerTextCommand(0, 7, 6, "other"), 0);
  f.manager.CornerTextCommand(0, 0, 8, "");
  EXPECT_EQ(v->GetCornerTexts()->Count(), 0);
}

TEST(WindowManager, SpreadCprVerticalWindows) {
  struct Case {
    int views;
    std::vector<float> offsets;
  };
  const Case cases[] = {{1, {11}}, {3, {10, 11, 12}}, {4, {9, 10, 11, 12}}};
  for (const Case& c : cases) {
    ManagerFixture f;
    std::vector<RecordingView*> views;
    f.Add(4, 0, 0, 1, 1);
    for (int i = 0; i < c.views; ++i) views.push_back(f.Add(1024, 0, 0, 1, 1));
    EXPECT_EQ(f.manager.CountCprVerticalWindows(), c.views);
    f.manager.SpreadCprVerticalWindows(10.0f);
    for (int i = 0; i < c.views; ++i) EXPECT_FLOAT_EQ(views[i]->cprOffset, c.offsets[i]);
  }
}

TEST(WindowManager, FindWindowByDirectionAndCprWindow) {
  ManagerFixture f;
  RecordingView* none = f.Add(2, 0, 0, 1, 1);
  RecordingView* z = f.Add(1, 0, 0, 1, 1);
  RecordingView* x = f.Add(1, 0, 0, 1, 1);
  z->hasPlane = true;
  x->hasPlane = true;
  x->plane[0] = 2, x->plane[1] = 0, x->plane[2] = 0;  // normalised before the test
  const float vz[3] = {0, 0, 1}, vx[3] = {1, 0, 0}, tilted[3] = {0, 0.02f, 0.9998f};
  EXPECT_EQ(f.manager.FindWindowByDirection(vz), z);
  EXPECT_EQ(f.manager.FindWindowByDirection(vx), x);
  EXPECT_EQ(f.manager.FindWindowByDirection(tilted), nullptr);
  EXPECT_EQ(f.manager.GetWindowOrByDirection(0, vx), none);
  EXPECT_EQ(f.manager.GetWindowOrByDirection(9, vx), x);

  EXPECT_EQ(f.manager.FindCprWindow(), nullptr);
  RecordingView* cpr = f.Add(4, 0, 0, 1, 1);
  EXPECT_EQ(f.manager.FindCprWindow(), cpr);
  RecordingView* cast = f.Add(2048, 0, 0, 1, 1);
  f.manager.Activate(0);
  EXPECT_EQ(f.manager.FindCprWindow(), nullptr);
  f.manager.Activate(4);
  EXPECT_EQ(f.manager.FindCprWindow(), cast);
}

TEST(WindowManager, WindowLevelScopes) {
  ManagerFixture f;
  RecordingView* a = f.Add(1, 0, 0, 1, 1);
  RecordingView* b = f.Add(1, 0, 0, 1, 1);
  RecordingView* c = f.Add(2, 0, 0, 1, 1);
  b->SetRenderObjectIndex(1);
  f.manager.Activate(0);
  const std::int32_t words[4] = {400, 40, 0, 0};
  f.manager.SetWindowLevel(3, 0xffff, words);  // views on the active view's volume
  EXPECT_EQ(a->GetRenderParameters()->words[1], 400);
  EXPECT_EQ(b->GetRenderParameters()->words[1], 256);
  EXPECT_EQ(c->GetRenderParameters()->words[2], 40);
  EXPECT_EQ(f.host.MessagesOf(WM_WINDOW_LEVEL_CHANGED).back(), (Message{1155, 400, 40}));
  const std::int32_t other[4] = {90, 9, 0, 0};
  f.manager.SetWindowLevel(2, 1, other);  // all but the active one, MPR only
  EXPECT_EQ(a->GetRenderParameters()->words[1], 400);
  EXPECT_EQ(b->GetRenderParameters()->words[1], 90);
  EXPECT_EQ(c->GetRenderParameters()->words[1], 400);
}

}  // namespace
}  // namespace vx::tridex::test

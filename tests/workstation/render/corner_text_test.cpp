// Corner texts: the text form, copies, where the entries are drawn, and which click they take.
#include "workstation/render/corner_text.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/draw/drawdc.h"
#include "platform/messages.h"
#include "tests/support/qt_app.h"
#include "workstation/messages.h"

namespace vx::tridex {
namespace {

// A view at `origin` (canvas pixels from the bottom edge) of `size` in a canvas `canvasHeight`
// pixels high.
class FakeView : public SubscriptView {
 public:
  platform::Point origin{0, 0};
  platform::Size size{200, 100};
  int canvasHeight = 100;
  bool maximised = false;
  SubscriptHost* host = nullptr;

  void GetPixelMatrix(float* m) const override {
    std::fill(m, m + 16, 0.0f);
    m[0] = static_cast<float>(size.cx);
    m[5] = -static_cast<float>(size.cy);
    m[10] = 1.0f;
    m[12] = static_cast<float>(origin.x);
    m[13] = static_cast<float>(canvasHeight - origin.y);
    m[15] = 1.0f;
  }
  platform::Size GetPixelSize() const override { return size; }
  platform::Point GetPixelOrigin() const override { return origin; }
  int GetCanvasHeight() const override { return canvasHeight; }
  bool IsMaximised() const override { return maximised; }
  SubscriptHost* GetShowWork() const override { return host; }
  platform::Rect caption{};
  platform::Rect CaptionBox(platform::DrawDC&) const override { return caption; }
};

struct Message {
  std::uint32_t msg;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

class Recorder : public platform::MessageTarget {
 public:
  std::vector<Message> received;
  intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override {
    received.push_back({msg, wParam, lParam});
    return 0;
  }
};

class FakeHost : public SubscriptHost {
 public:
  platform::MessageTarget* window = nullptr;
  std::string clicked;
  platform::MessageTarget* CornerTextWindow() override { return window; }
  void SetClickedCornerText(const std::string& text) override { clicked = text; }
};

// ---- text form ----------------------------------------------------------------------------------

TEST(CornerText, ParseNineFields) {
  SubscriptNode n;
  n.offset = {3, 4};
  n.ParseText("Name|Arial|16|-1|255|255|0|10|-20");
  EXPECT_EQ(n.text, "Name");
  EXPECT_EQ(n.face, "Arial");
  EXPECT_EQ(n.height, 16);
  EXPECT_EQ(n.maximisedHeight, 16);
  EXPECT_FLOAT_EQ(n.color[0], 1.0f);    // blue
  EXPECT_FLOAT_EQ(n.color[1], 1.0f);    // green
  EXPECT_FLOAT_EQ(n.color[2], 0.0f);    // red
  EXPECT_EQ(n.anchor, (PointF{0, 0}));  // fewer than 11 fields
  EXPECT_EQ(n.offset, (PointF{3, 4}));
}

TEST(CornerText, ParseTakesFieldGroupsAsFarAsTheTextReaches) {
  struct Case {
    const char* text;
    const char* expectText;
    const char* expectFace;
    int height, maximisedHeight;
    float red;
  };
  // Every entry starts as text "old", face "Old", heights 7 and 8, red 0.5.
  const Case cases[] = {
      {"", "", "Old", 7, 8, 0.5f},
      {"A,B\xEF\xBC\x8C"
       "C",
       "A", "B", 7, 8, 0.5f},  // three fields: heights need four
      {"T|F|12|20", "T", "F", 12, 20, 0.5f},
      {"T|F|x|", "T", "F", 0, 0, 0.5f},              // not numbers: 0
      {"T|F| 12px|-1|0|0", "T", "F", 12, 12, 0.5f},  // six fields: colours need seven
      {"T|F|1|2|0|0|51", "T", "F", 1, 2, 0.2f},
      {"T|\xE5\xAE\x8B\xE4\xBD\x93|1|2|0|0|25.5", "T", "\xE5\xAE\x8B\xE4\xBD\x93", 1, 2, 0.1f},
  };
  for (const Case& c : cases) {
    SubscriptNode n;
    n.text = "old";
    n.face = "Old";
    n.height = 7;
    n.maximisedHeight = 8;
    n.color[2] = 0.5f;
    n.visible = 0;
    n.ParseText(c.text);
    EXPECT_EQ(n.text, c.expectText) << c.text;
    EXPECT_EQ(n.face, c.expectFace) << c.text;
    EXPECT_EQ(n.height, c.height) << c.text;
    EXPECT_EQ(n.maximisedHeight, c.maximisedHeight) << c.text;
    EXPECT_FLOAT_EQ(n.color[2], c.red) << c.text;
    EXPECT_EQ(n.visible, 1) << c.text;
  }
}

TEST(CornerText, OffsetSignsChooseTheAnchor) {
  struct Case {
    const char* fields;
    PointF anchor, offset, maximisedAnchor, maximisedOffset;
  };
  const Case cases[] = {
      {"-10|5|10|-0", {1, 0}, {-10, 5}, {0, 0}, {10, 0}},  // -0 is not negative
      {"10|-20|-3|-4", {0, 1}, {10, -20}, {1, 1}, {-3, -4}},
      {"a|b|c|d", {0, 0}, {0, 0}, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SubscriptNode n;
    n.ParseText(std::string("T|F|12|-1|0|0|255|") + c.fields);
    EXPECT_EQ(n.anchor, c.anchor) << c.fields;
    EXPECT_EQ(n.offset, c.offset) << c.fields;
    EXPECT_EQ(n.maximisedAnchor, c.maximisedAnchor) << c.fields;
    EXPECT_EQ(n.maximisedOffset, c.maximisedOffset) << c.fields;
  }
}

TEST(CornerText, LongFacesAreCutBetweenCharacters) {
  SubscriptNode n;
  n.face = std::string(40, 'A');
  EXPECT_EQ(n.FontFace(), std::string(31, 'A'));
  n.face = "";
  for (int i = 0; i < 40; ++i) n.face += "\xE5\xAE\x8B";  // 宋
  EXPECT_EQ(n.FontFace(), n.face.substr(0, 31 * 3));
  n.face = std::string(31, 'B');
  EXPECT_EQ(n.FontFace(), n.face);
  n.face = std::string(30, 'B') + "\xE5\xAE\x8B\xE4\xBD\x93";
  EXPECT_EQ(n.FontFace(), std::string(30, 'B') + "\xE5\xAE\x8B");
}

// ---- the list -----------------------------------------------------------------------------------

TEST(CornerText, ListAddCopyDelete) {
  SubscriptList a;
  EXPECT_EQ(a.AddEmpty(), 0);
  a.AddFromTexts({"One|Arial|12|14|0|0|255|-5|-6|7|8", "Two"});
  ASSERT_EQ(a.Count(), 3);
  EXPECT_EQ(a.At(1)->owner, &a);
  EXPECT_EQ(a.At(3), nullptr);
  EXPECT_EQ(a.At(-1), nullptr);
  SubscriptNode* one = a.At(1);
  one->backColorFlag = 0;
  one->backColor[0] = 1;
  one->clickable = 1;
  one->clickMask = 3;
  one->clickFrame[1] = {1, 1, 0, 0};
  one->visible = 0;

  SubscriptList b;
  b.AddEmpty();
  b.CopyFrom(a);
  ASSERT_EQ(b.Count(), 3);
  const SubscriptNode* copy = b.At(1);
  EXPECT_EQ(copy->owner, &b);
  EXPECT_EQ(copy->text, "One");
  EXPECT_EQ(copy->face, "Arial");
  EXPECT_EQ(copy->height, 12);
  EXPECT_EQ(copy->maximisedHeight, 14);
  EXPECT_FLOAT_EQ(copy->color[2], 1.0f);
  EXPECT_EQ(copy->anchor, (PointF{1, 1}));
  EXPECT_EQ(copy->maximisedOffset, (PointF{7, 8}));
  EXPECT_EQ(copy->visible, 0);
  EXPECT_EQ(copy->backColorFlag, 1);  // not copied
  EXPECT_EQ(copy->backColor[0], 0.0f);
  EXPECT_EQ(copy->clickable, 0);
  EXPECT_EQ(copy->clickMask, 0);
  EXPECT_EQ(copy->clickFrame[1].fx, 0.0f);

  b.DeleteAll();
  EXPECT_EQ(b.Count(), 0);
}

// ---- drawing ------------------------------------------------------------------------------------

struct Box {
  int count = 0, left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

// Pixels within 40 of the colour in each channel: glyph edges are smoothed.
Box Find(const QImage& image, int r, int g, int b) {
  Box box;
  auto near = [](int a, int want) { return a >= want - 40 && a <= want + 40; };
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const std::uint32_t p = row[x];
      if (!near((p >> 16) & 0xFF, r) || !near((p >> 8) & 0xFF, g) || !near(p & 0xFF, b)) continue;
      ++box.count;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

class CornerTextDraw : public testing::Test {
 protected:
  void SetUp() override {
    vx::test::App();
    image = QImage(200, 100, QImage::Format_RGB32);
    image.fill(0);
    list.view = &view;
  }
  void TearDown() override { InfoDisplayLevel = 1; }

  void Draw() {
    platform::DrawDC dc(image);
    dc.SetBkMode(platform::BkMode::Transparent);
    const platform::Font before = dc.CurrentFont();
    list.Draw(dc);
    EXPECT_EQ(dc.CurrentFont(), before);
  }

  QImage image;
  FakeView view;
  SubscriptList list;
};

TEST_F(CornerTextDraw, PlacesTextsByAnchorAndOffset) {
  // Cyan: blue and green given, red 0. 10 right of the left edge, 20 below the top edge.
  list.AddFromTexts({"M|Arial|-30|-1|255|255|0|10|-20|0|0",
                     // white, 50 left of the right edge, 40 above the bottom edge
                     "M|Arial|-30|-1|255|255|255|-50|40|0|0"});
  Draw();
  const Box cyan = Find(image, 0, 255, 255);
  ASSERT_GT(cyan.count, 20);
  EXPECT_GE(cyan.left, 10);
  EXPECT_LT(cyan.left, 20);
  EXPECT_GE(cyan.top, 20);
  EXPECT_LT(cyan.top, 32);
  const Box white = Find(image, 255, 255, 255);
  ASSERT_GT(white.count, 20);
  EXPECT_GE(white.left, 150);
  EXPECT_LT(white.left, 160);
  EXPECT_GE(white.top, 60);
  EXPECT_LT(white.top, 72);
}

TEST_F(CornerTextDraw, MaximisedViewUsesItsOwnPlaceAndHeight) {
  list.AddFromTexts({"M|Arial|-10|-30|255|255|255|10|-10|120|-10"});
  view.maximised = true;
  Draw();
  const Box box = Find(image, 255, 255, 255);
  ASSERT_GT(box.count, 20);
  EXPECT_GE(box.left, 120);
  EXPECT_GT(box.bottom - box.top, 15);  // 30 pixels high, not 10
}

TEST_F(CornerTextDraw, InvisibleEntriesAndTheAnonymousLevel) {
  list.AddFromTexts({"M|Arial|-20|-1|0|0|255|5|-5|0|0", "M|Arial|-20|-1|0|255|0|70|-5|0|0",
                     "M|Arial|-20|-1|255|0|0|140|-5|0|0", "M|Arial|-20|-1|255|255|255|5|-50|0|0"});
  InfoDisplayLevel = 3;
  Draw();
  EXPECT_GT(Find(image, 255, 0, 0).count, 0);
  EXPECT_GT(Find(image, 0, 255, 0).count, 0);
  EXPECT_EQ(Find(image, 0, 0, 255).count, 0);  // index 2, whatever it holds
  EXPECT_GT(Find(image, 255, 255, 255).count, 0);

  image.fill(0);
  InfoDisplayLevel = 1;
  list.At(0)->visible = 0;
  list.At(3)->visible = 256;  // only the low byte counts
  Draw();
  EXPECT_EQ(Find(image, 255, 0, 0).count, 0);
  EXPECT_EQ(Find(image, 255, 255, 255).count, 0);
  EXPECT_GT(Find(image, 0, 0, 255).count, 0);
}

// The series texts of a view as the render host lays them out (Consolas 16: series and thickness at
// the left, patient, birth, institution and description at the top right, date and acquisition
// at the bottom right, right-hand ones ending 4 pixels inside the right edge), each drawn alone
// to learn its ink, and then together in views from the least window's to a large one: no ink
// of two texts shown meets, none reaches the caption or leaves the view, and a large view shows
// them all.
TEST_F(CornerTextDraw, TextsThatDoNotFitAreLeftOutAndNeverOverlap) {
  struct Entry {
    const char* text;
    int x, y;  // x < 0: from the right edge, by the text's width
  } entries[] = {{"Se:3", 4, -16},
                 {"T:1.00mm", 4, 18},
                 {"王^小明", -1, -4},
                 {"19800101 M", -1, -18},
                 {"vxsuite", -1, -30},
                 {"Head CT", -1, -44},
                 {"20240101 101010", -1, 32},
                 {"Kv:120 Ma:200", -1, 18}};
  constexpr int kCanvasW = 900, kCanvasH = 400;
  auto width = [](const std::string& text) {
    QImage scratch(4, 4, QImage::Format_RGB32);
    platform::DrawDC dc(scratch);
    dc.SelectFont(platform::Font("Consolas", 16, 400));
    return dc.GetTextExtent(text).cx;
  };
  auto form = [&](const Entry& e) {
    const int x = e.x < 0 ? -(width(e.text) + 4) : e.x;
    return std::string(e.text) + "|Consolas|16|16|255|255|255|" + std::to_string(x) + "|" +
           std::to_string(e.y) + "|0|0";
  };
  // Ink: pixels that are not black.
  auto inked = [](const QImage& im, int x, int y) {
    return (im.pixel(x, y) & 0xFFFFFF) > 0x202020;
  };
  struct Size {
    int w, h;
  } sizes[] = {{130, 330}, {156, 340}, {200, 340}, {260, 340}, {800, 340}};
  for (const Size& size : sizes) {
    view.size = {size.w, size.h};
    view.origin = {10, 20};
    view.canvasHeight = kCanvasH;
    const int top = kCanvasH - 20 - size.h;
    // The caption at the top left, as a view draws its name.
    view.caption = {10 + 3, top + 1, 10 + 3 + 100, top + 18};
    std::vector<QImage> alone;
    for (const Entry& e : entries) {
      SubscriptList one;
      one.view = &view;
      one.AddFromTexts({form(e)});
      image = QImage(kCanvasW, kCanvasH, QImage::Format_RGB32);
      image.fill(0);
      platform::DrawDC dc(image);
      dc.SetBkMode(platform::BkMode::Transparent);
      view.caption = {};
      one.Draw(dc);
      view.caption = {10 + 3, top + 1, 10 + 3 + 100, top + 18};
      alone.push_back(image);
    }
    list.DeleteAll();
    for (const Entry& e : entries) list.AddFromTexts({form(e)});
    image = QImage(kCanvasW, kCanvasH, QImage::Format_RGB32);
    image.fill(0);
    Draw();
    // Which texts show: all of their ink is there.
    std::vector<bool> shows;
    for (const QImage& a : alone) {
      int ink = 0, there = 0;
      for (int y = 0; y < kCanvasH; ++y)
        for (int x = 0; x < kCanvasW; ++x)
          if (inked(a, x, y)) {
            ++ink;
            there += inked(image, x, y);
          }
      shows.push_back(ink > 0 && there == ink);
    }
    const std::string at = std::to_string(size.w) + " x " + std::to_string(size.h);
    for (int y = 0; y < kCanvasH; ++y)
      for (int x = 0; x < kCanvasW; ++x) {
        if (!inked(image, x, y)) continue;
        ASSERT_TRUE(x >= 10 && x < 10 + size.w && y >= top && y < top + size.h)
            << at << ": ink outside the view at " << x << ", " << y;
        ASSERT_FALSE(x >= view.caption.left && x < view.caption.right && y >= view.caption.top &&
                     y < view.caption.bottom)
            << at << ": ink in the caption at " << x << ", " << y;
      }
    for (std::size_t i = 0; i < alone.size(); ++i)
      for (std::size_t j = i + 1; j < alone.size(); ++j) {
        if (!shows[i] || !shows[j]) continue;
        bool meet = false;
        for (int y = 0; y < kCanvasH && !meet; ++y)
          for (int x = 0; x < kCanvasW && !meet; ++x)
            meet = inked(alone[i], x, y) && inked(alone[j], x, y);
        EXPECT_FALSE(meet) << at << ": \"" << entries[i].text << "\" runs into \""
                           << entries[j].text << "\"";
      }
    if (size.w >= 800) {
      for (std::size_t i = 0; i < shows.size(); ++i)
        EXPECT_TRUE(shows[i]) << at << ": \"" << entries[i].text << "\" left out";
    }
    // The small views still show the series and the thickness.
    EXPECT_TRUE(shows[0] && shows[1]) << at;
  }
}

// The series texts' lines stand exactly their offsets from the view's edges in views of any size:
// a line a pixel off comes a pixel closer to its neighbour, and letters that fill their cell, as
// Chinese ones do, then run into the next line. The places are the view's top or bottom edge plus
// the offset, and the right edge less the offset, in whole pixels.
TEST_F(CornerTextDraw, LinesStandAtTheirOffsetsInViewsOfAnySize) {
  struct Line {
    int x, y;  // offsets as the series texts give them: x < 0 from the right, y < 0 from the top
  } lines[] = {{4, -16}, {-60, -4}, {-70, -18}, {-80, -30}, {-90, -44}, {4, 18}, {-100, 32}};
  for (const Line& l : lines)
    list.AddFromTexts({"M|Consolas|16|16|255|255|255|" + std::to_string(l.x) + "|" +
                       std::to_string(l.y) + "|0|0"});
  constexpr int kCanvasH = 1000;
  view.canvasHeight = kCanvasH;
  QImage scratch(4, 4, QImage::Format_RGB32);
  platform::DrawDC dc(scratch);
  int wrong = 0;
  for (int h = 120; h < 900 && wrong < 5; ++h)
    for (int w : {150, 161, 317}) {
      view.size = {w, h};
      view.origin = {4 + h % 7, 4 + h % 5};
      const int top = kCanvasH - view.origin.y - h, bottom = kCanvasH - view.origin.y;
      const std::vector<SubscriptList::Shown> shown = list.ShownEntries(dc);
      for (const SubscriptList::Shown& s : shown) {
        const Line& l = lines[s.index];
        const int x = (l.x < 0 ? view.origin.x + w : view.origin.x) + l.x;
        const int y = l.y < 0 ? top - l.y : bottom - l.y;
        if (s.at.x != x || s.at.y != y) {
          ++wrong;
          ADD_FAILURE() << w << " x " << h << ": line " << s.index << " at " << s.at.x << ", "
                        << s.at.y << " instead of " << x << ", " << y;
        }
      }
    }
}

TEST_F(CornerTextDraw, NothingWithoutAView) {
  list.AddFromTexts({"M|Arial|-20|-1|255|255|255|5|-5|0|0"});
  list.view = nullptr;
  Draw();
  EXPECT_EQ(Find(image, 255, 255, 255).count, 0);
}

// ---- clicks -------------------------------------------------------------------------------------

class CornerTextClick : public testing::Test {
 protected:
  void SetUp() override {
    vx::test::App();
    view.origin = {100, 50};
    view.size = {200, 100};
    view.canvasHeight = 400;
    view.host = &host;
    host.window = &window;
    list.view = &view;
  }

  void TearDown() override { InfoDisplayLevel = 1; }

  // The clickable rectangle x 105..145, y 334..344 (canvas pixels, y down); the text shown
  // `above` pixels over the view's bottom edge at its left.
  SubscriptNode* AddClickable(const char* text, int mask, float above = 30) {
    SubscriptNode* n = list.At(list.AddEmpty());
    n->text = text;
    n->face = "Arial";
    n->height = 12;
    n->offset = {5, above};
    n->clickable = 1;
    n->clickMask = mask;
    n->clickFrame[0] = {0, 0, 5, 5};
    n->clickFrame[1] = {0, 0, 45, 15};
    return n;
  }

  Recorder window;
  FakeHost host;
  FakeView view;
  SubscriptList list;
};

TEST_F(CornerTextClick, RectangleBoundsAreIncluded) {
  AddClickable("hit", 1);
  struct Case {
    platform::Point p;
    int result;
  };
  const Case cases[] = {{{105, 334}, 1}, {{145, 344}, 1}, {{120, 340}, 1}, {{104, 340}, 0},
                        {{146, 340}, 0}, {{120, 333}, 0}, {{120, 345}, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(list.HitTest(1, c.p), c.result) << c.p.x << "," << c.p.y;
  }
}

TEST_F(CornerTextClick, FractionsCountFromTheViewsEdges) {
  SubscriptNode* n = AddClickable("edge", 4);
  n->clickFrame[0] = {1, 1, -10, -10};  // 290, 259
  n->clickFrame[1] = {1, 1, 0, 0};      // 300, 249
  EXPECT_EQ(list.HitTest(4, {295, 250}), 1);
  EXPECT_EQ(list.HitTest(4, {289, 250}), 0);
  EXPECT_EQ(list.HitTest(4, {295, 260}), 0);
}

TEST_F(CornerTextClick, EventMaskSelectsAndIsReported) {
  SubscriptNode* n = AddClickable("first", 1);
  EXPECT_EQ(list.HitTest(2, {120, 340}), 0);
  EXPECT_TRUE(window.received.empty());
  n->clickMask = 3;
  EXPECT_EQ(list.HitTest(2, {120, 340}), 1);
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].msg, WM_CORNER_TEXT_CLICKED);
  EXPECT_EQ(window.received[0].wParam, 0u);
  EXPECT_EQ(window.received[0].lParam, 2);
  EXPECT_EQ(host.clicked, "first");
}

TEST_F(CornerTextClick, FirstMatchingEntryWins) {
  AddClickable("hidden", 15)->visible = 0;
  AddClickable("plain", 15, 50)->clickable = 0;
  AddClickable("earlier", 8, 70);
  AddClickable("later", 8, 90);
  EXPECT_EQ(list.HitTest(8, {120, 340}), 1);
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].wParam, 2u);
  EXPECT_EQ(host.clicked, "earlier");
}

// An entry left out of the view's texts (running into one shown before it, reaching beyond the
// view's edge, hidden by the information level) is not there to click where it would stand.
TEST_F(CornerTextClick, OnlyTheEntriesShownAnswer) {
  struct Case {
    const char* name;
    int level;
    std::vector<float> above;  // each entry's height over the bottom edge; the last is clicked
    float right;               // the last entry's offset from the left edge
    int result;
  };
  const Case cases[] = {
      {"alone", 1, {30}, 5, 1},
      {"under another", 1, {30, 30}, 5, 0},
      {"beside another", 1, {30, 60}, 5, 1},
      {"beyond the right edge", 1, {30}, 190, 0},
      {"beyond the top edge", 1, {110}, 5, 0},
      {"no texts at all", 2, {30}, 5, 0},
      {"the anonymous level's line", 3, {30, 60, 90}, 5, 0},
      {"the anonymous level's other line", 3, {30, 60}, 5, 1},
  };
  for (const Case& c : cases) {
    list.DeleteAll();
    window.received.clear();
    InfoDisplayLevel = c.level;
    for (std::size_t k = 0; k + 1 < c.above.size(); ++k) AddClickable("shown", 0, c.above[k]);
    SubscriptNode* clicked = AddClickable("clicked", 1, c.above.back());
    clicked->offset.x = c.right;
    EXPECT_EQ(list.HitTest(1, {120, 340}), c.result) << c.name;
    EXPECT_EQ(window.received.size(), std::size_t(c.result)) << c.name;
    // As the view draws them.
    QImage scratch(4, 4, QImage::Format_RGB32);
    platform::DrawDC dc(scratch);
    const std::vector<SubscriptList::Shown> shown = list.ShownEntries(dc);
    const bool drawn = std::any_of(shown.begin(), shown.end(), [&](const SubscriptList::Shown& e) {
      return e.index == list.Count() - 1;
    });
    EXPECT_EQ(drawn, c.result == 1) << c.name;
  }
}

TEST_F(CornerTextClick, MissingHostOrWindow) {
  AddClickable("a", 1);
  host.window = nullptr;
  EXPECT_EQ(list.HitTest(1, {120, 340}), 0);
  EXPECT_EQ(host.clicked, "");
  view.host = nullptr;
  host.window = &window;
  EXPECT_EQ(list.HitTest(1, {120, 340}), 0);
  list.view = nullptr;
  EXPECT_EQ(list.HitTest(1, {120, 340}), 0);
  EXPECT_TRUE(window.received.empty());
}

}  // namespace
}  // namespace vx::tridex

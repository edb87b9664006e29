// The labels' caption box: placement, colours, the leader to a moved box, toggling.
#include <gtest/gtest.h>

#include "tests/workbench/viewer2d/label_test_util.h"
#include "workbench/viewer2d/label_text.h"

namespace vx {
namespace {

using test::Canvas;

constexpr platform::COLORREF kGrey = LabelText::kNormalColour;
constexpr platform::COLORREF kYellow = LabelText::kHighlightColour;
constexpr platform::COLORREF kWhite = 0xFFFFFF;

TEST(LabelTextTest, AFreshBoxKeepsItsRectangleUntilDrawn) {
  LabelText text("L: 3.0 mm");
  EXPECT_EQ(text.Box(), (platform::Rect{0, 0, 48, 20}));
  EXPECT_EQ(text.Placement(), LabelText::kPlaceholder);
  EXPECT_EQ(text.Placeholder(), "[ 点击测量 ]");
  EXPECT_EQ(text.HighlightPart(), 4);
  EXPECT_FALSE(text.WasDrawn());
  EXPECT_TRUE(text.HitTest({47, 19}));
  EXPECT_FALSE(text.HitTest({48, 5}));
  EXPECT_FALSE(text.HitTestShown({5, 5}));
}

TEST(LabelTextTest, PlacementTransitions) {
  struct Case {
    std::int32_t from;
    std::int32_t toggled;
    std::int32_t reanchored;
  };
  const Case cases[] = {{0, -1, 0}, {1, 0, 0}, {-1, 0, -1}};
  for (const Case& each : cases) {
    LabelText toggle("x", "p", each.from);
    EXPECT_EQ(toggle.ToggleShown(), each.from);
    EXPECT_EQ(toggle.Placement(), each.toggled) << each.from;
    LabelText reanchor("x", "p", each.from);
    reanchor.Reanchor();
    EXPECT_EQ(reanchor.Placement(), each.reanchored) << each.from;
  }
}

TEST(LabelTextTest, TheBoxFitsTheTextShown) {
  Canvas canvas;
  LabelText hidden("L: 100.0 mm");  // placement -1: the placeholder shows
  hidden.Draw(canvas.dc, {10, 10}, 0);
  const platform::Size placeholder = canvas.dc.GetTextExtent("[ 点击测量 ]");
  EXPECT_EQ(hidden.Box(), (platform::Rect{10, 10, 10 + placeholder.cx, 10 + placeholder.cy}));
  hidden.ToggleShown();
  hidden.Draw(canvas.dc, {10, 10}, 0);
  const platform::Size content = canvas.dc.GetTextExtent("L: 100.0 mm");
  EXPECT_EQ(hidden.Box(), (platform::Rect{10, 10, 10 + content.cx, 10 + content.cy}));
}

TEST(LabelTextTest, ColoursByPlacementAndHover) {
  Canvas canvas;
  struct Case {
    std::int32_t placement;
    std::int32_t hover;
    platform::COLORREF colour;
  };
  // A placeholder is never highlighted.
  const Case cases[] = {{-1, 4, kGrey}, {-1, 0, kGrey},  {0, 4, kYellow},
                        {0, 3, kGrey},  {1, 4, kYellow}, {1, 2, kGrey}};
  for (const Case& each : cases) {
    canvas.Clear();
    LabelText text("L: 12.5 mm", "[ 点击测量 ]", each.placement, 4);
    EXPECT_EQ(text.ColourFor(each.hover), each.colour);
    text.Draw(canvas.dc, {20, 30}, each.hover);
    EXPECT_GT(canvas.CountColour(each.colour), 10) << each.placement << " " << each.hover;
    const platform::COLORREF other = each.colour == kGrey ? kYellow : kGrey;
    EXPECT_EQ(canvas.CountColour(other), 0) << each.placement << " " << each.hover;
    EXPECT_TRUE(text.WasDrawn());
  }
}

TEST(LabelTextTest, AnchoredBoxFollowsTheAnchorAndAMovedOneStaysWithALeader) {
  Canvas canvas;
  LabelText text("L: 12.5 mm", "[ 点击测量 ]", LabelText::kAnchored);
  const platform::Size extent = canvas.dc.GetTextExtent("L: 12.5 mm");
  text.Draw(canvas.dc, {100, 60}, 0);
  EXPECT_EQ(text.Box(), (platform::Rect{100, 60, 100 + extent.cx, 60 + extent.cy}));
  EXPECT_EQ(canvas.CountColour(kWhite), 0);  // no leader while placed at the anchor

  text.Offset(10, -5);
  EXPECT_EQ(text.Placement(), LabelText::kUserPlaced);
  EXPECT_EQ(text.Box().TopLeft(), (platform::Point{110, 55}));

  // The anchor inside the box: no leader.
  canvas.Clear();
  text.Draw(canvas.dc, {112, 58}, 0);
  EXPECT_EQ(text.Box().TopLeft(), (platform::Point{110, 55}));
  EXPECT_EQ(canvas.CountColour(kWhite), 0);

  // The anchor left of the box: dots from it to the middle of the box's left side.
  canvas.Clear();
  text.Draw(canvas.dc, {30, 62}, 0);
  EXPECT_EQ(text.Box().TopLeft(), (platform::Point{110, 55}));
  const int middle = (55 + 55 + extent.cy) / 2;
  EXPECT_GT(canvas.CountColour(kWhite, {30, 55, 110, 70}), 10);
  int whiteOnPath = 0;
  for (int x = 31; x < 109; ++x)
    whiteOnPath += canvas.At(x, 62 + (middle - 62) * (x - 30) / 80) == kWhite;
  EXPECT_GT(whiteOnPath, 20);
  EXPECT_LT(whiteOnPath, 70);  // dotted, not solid

  // The anchor right of the box: to the middle of its right side.
  canvas.Clear();
  text.Draw(canvas.dc, {190, middle}, 0);
  const int length = 190 - (110 + extent.cx);
  EXPECT_GE(canvas.CountColour(kWhite, {110 + extent.cx, middle, 190, middle + 1}), length / 3);
  EXPECT_EQ(canvas.CountColour(kWhite, {0, 0, 109, Canvas::kH}), 0);
}

}  // namespace
}  // namespace vx

namespace vx {
namespace {

// The three-line box: the placeholder alone while unset; otherwise three lines one line height
// apart, and the box as wide as the widest line and as high as the three.
TEST(LabelText3Test, LayoutOfTheThreeLines) {
  test::Canvas canvas;
  LabelText3 box(LabelText::kMeasurePlaceholder, LabelText::kMeasurePlaceholder,
                 LabelText::kPlaceholder, 4);
  EXPECT_EQ(box.Line2(), "[ 点击测量 ]");
  box.SetLines("LL: 12.0 mm", "LS: 4.0 mm", "Avg: 8.0 mm and a longer line");
  box.Draw(canvas.dc, {10, 20}, 0);
  const platform::Size placeholder = canvas.dc.GetTextExtent("[ 点击测量 ]");
  EXPECT_EQ(box.Box(), (platform::Rect{10, 20, 10 + placeholder.cx, 20 + placeholder.cy}));
  // Only one line of text is drawn.
  EXPECT_GT(canvas.CountColour(kGrey, {10, 20, 10 + placeholder.cx, 20 + placeholder.cy}), 0);
  EXPECT_EQ(canvas.CountColour(kGrey, {0, 20 + placeholder.cy + 2, Canvas::kW, Canvas::kH}), 0);

  canvas.Clear();
  box.SetPlacement(LabelText::kAnchored);
  box.Draw(canvas.dc, {10, 20}, 4);
  const platform::Size a = canvas.dc.GetTextExtent("LL: 12.0 mm");
  const platform::Size b = canvas.dc.GetTextExtent("LS: 4.0 mm");
  const platform::Size c = canvas.dc.GetTextExtent("Avg: 8.0 mm and a longer line");
  EXPECT_EQ(box.Box(), (platform::Rect{10, 20, 10 + c.cx, 20 + a.cy + b.cy + c.cy}));
  // Highlighted, all three lines in yellow, each in its own band.
  for (int line = 0; line < 3; ++line) {
    const platform::Rect band{10, 20 + line * a.cy, 10 + c.cx, 20 + (line + 1) * a.cy};
    EXPECT_GT(canvas.CountColour(kYellow, band), 0) << line;
  }
  EXPECT_TRUE(box.HitTest({10 + c.cx - 1, 20 + 3 * a.cy - 1}));
}

// The area box: the content, then a small "2" right after it in the same colour.
TEST(LabelTextAreaTest, TheSquareMarkFollowsTheText) {
  test::Canvas canvas;
  LabelTextArea box("A:12.5 mm", LabelText::kMeasurePlaceholder, LabelText::kAnchored, 4);
  box.Draw(canvas.dc, {10, 30}, 0);
  const platform::Size text = canvas.dc.GetTextExtent("A:12.5 mm");
  EXPECT_EQ(box.Box(), (platform::Rect{10, 30, 10 + text.cx, 30 + text.cy}));
  // The small "2" is thin: count its lit pixels, not one exact colour.
  auto lit = [&](const platform::Rect& r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += (canvas.At(x, y) & 0xFF) > 0x60 ? 1 : 0;
    return n;
  };
  EXPECT_GT(lit({10 + text.cx, 28, 10 + text.cx + 10, 30 + text.cy}), 4);
  // Unset, only the placeholder.
  canvas.Clear();
  LabelTextArea unset("A:12.5 mm");
  unset.Draw(canvas.dc, {10, 30}, 0);
  const platform::Size placeholder = canvas.dc.GetTextExtent("[ 点击测量 ]");
  EXPECT_EQ(lit({10 + placeholder.cx + 1, 0, Canvas::kW, Canvas::kH}), 0);
}

}  // namespace
}  // namespace vx

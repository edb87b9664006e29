// The label text boxes: placement and user offsets, the drag that centres a box on the pointer,
// the highlight, the leader and the three-line and area boxes.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <initializer_list>
#include <string>

#include "platform/draw/drawdc.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/labels/label_fixture.h"
#include "workstation/labels/label_text.h"
#include "workstation/labels/window_interface.h"
#include "workstation/render/global_defaults.h"

namespace vx::tridex::test {
namespace {

QImage Black(int w = 400, int h = 200) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::black);
  return image;
}

// Pixels of exactly this colour inside the rectangle.
int CountColour(const QImage& image, QRgb colour, const platform::Rect& r) {
  int n = 0;
  for (int y = std::max(0, r.top); y < std::min(image.height(), r.bottom); ++y)
    for (int x = std::max(0, r.left); x < std::min(image.width(), r.right); ++x)
      n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
  return n;
}

TEST(LabelText, FreshBoxAndPlacementCycle) {
  LabelText box("12.5 mm");
  EXPECT_EQ(box.rect, (platform::Rect{0, 0, 48, 20}));
  EXPECT_EQ(box.placement, -1);
  EXPECT_EQ(box.highlightCode, 4);
  EXPECT_EQ(box.placeholder, "[ 点击测量 ]");
  EXPECT_EQ(box.ToggleShown(), -1);
  EXPECT_EQ(box.placement, 0);
  EXPECT_EQ(box.ToggleShown(), 0);
  EXPECT_EQ(box.placement, -1);
  box.SetOffset(3, 4);
  EXPECT_EQ(box.placement, 1);
  box.Reanchor();
  EXPECT_EQ(box.placement, 0);
  box.Reanchor();
  EXPECT_EQ(box.placement, 0);
  box.SetOffset(3, 4);
  EXPECT_EQ(box.ToggleShown(), 1);
  EXPECT_EQ(box.placement, 0);
  EXPECT_TRUE(box.HitTest({47, 19}));
  EXPECT_FALSE(box.HitTest({48, 5}));
}

TEST(LabelText, DragCentresTheBoxAndPlacementFindsItAgain) {
  struct Case {
    float viewX, viewY;  // fractions of a 800 x 600 canvas
    platform::Point pointer;
    platform::Point offset;
    platform::Point position;
  };
  const Case cases[] = {
      {0, 0, {200, 100}, {180, 507}, {180, 92}},
      {0.5f, 0.5f, {600, 100}, {180, 207}, {580, 92}},
      {0, 0, {0, 599}, {-20, 8}, {-20, 591}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.width = 800;
    host.height = 600;
    OrthoView view(&host, 1, true);
    view.SetRect(c.viewX, c.viewY, 0.5f, 0.5f);
    host.windows.push_back(&view);
    LabelText box("x");
    box.rect = {10, 10, 50, 26};  // 40 x 16
    box.DragTo(&view, 600, c.pointer);
    EXPECT_EQ(box.placement, 1);
    EXPECT_EQ(box.offset, c.offset);
    platform::Point position;
    EXPECT_EQ(box.PlaceGl(&view, 600, position), c.position.y);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(box.rect, (platform::Rect{c.position.x - 1, c.position.y - 1, c.position.x + 41,
                                        c.position.y + 17}));
    LabelPickContext context;
    view.FillPickContext(context);
    LabelText other("x");
    other.rect = {0, 0, 40, 16};
    other.SetOffset(c.offset.x, c.offset.y);
    platform::Point gdi;
    other.PlaceGdi(context, gdi);
    EXPECT_EQ(gdi, c.position);
  }
}

TEST(LabelText, DrawMeasuresAtTheAnchorAndHighlightsOnItsCode) {
  vx::test::App();
  QImage image = Black();
  platform::DrawDC dc(image);
  dc.SelectFont(platform::Font("Consolas", 16));
  LabelText box("长度 12.5 mm");
  const platform::Size extent = dc.GetTextExtent(box.content);
  box.placement = 0;
  box.Draw(dc, {20, 30}, 4);
  EXPECT_EQ(box.rect, (platform::Rect{20, 30, 20 + extent.cx, 30 + extent.cy}));
  const platform::Rect area{0, 0, 400, 200};
  EXPECT_GT(CountColour(image, qRgb(0, 255, 255), area), 20);  // highlighted
  EXPECT_EQ(CountColour(image, qRgb(255, 255, 255), area), 0);

  struct Case {
    int placement, hover;
    bool highlighted;
  };
  const Case cases[] = {{0, 4, true}, {1, 4, true}, {0, 2, false}, {-1, 4, false}};
  for (const Case& c : cases) {
    QImage shot = Black();
    platform::DrawDC d(shot);
    LabelText b("12.5 mm");
    b.placement = c.placement;
    b.rect = {5, 5, 5, 5};
    b.DrawText(d, {5, 5}, c.hover);
    EXPECT_EQ(CountColour(shot, qRgb(0, 255, 255), area) > 0, c.highlighted) << c.placement;
    EXPECT_EQ(CountColour(shot, qRgb(255, 255, 255), area) > 0, !c.highlighted) << c.placement;
    EXPECT_GT(b.rect.right, 5);
  }
}

// Whatever font the context holds before, the box is the size of the text in the label's font.
// The white pixels of an image inside a rectangle: their count and bounding box.
struct Ink {
  int count = 0;
  platform::Rect box{1 << 20, 1 << 20, -1, -1};
};
Ink WhiteInk(const QImage& image) {
  Ink ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) > 128) {
        ++ink.count;
        ink.box = {std::min(ink.box.left, x), std::min(ink.box.top, y),
                   std::max(ink.box.right, x + 1), std::max(ink.box.bottom, y + 1)};
      }
  return ink;
}

// An automatically placed box whose anchor lies near an edge of its view (where the canvas pass
// clips it) moves inside the view: drawn whole, with a few pixels to spare at every edge, the three
// line and area boxes by all their lines.
TEST(LabelText, AutomaticBoxesStayWholeInsideTheirView) {
  vx::test::App();
  const platform::Rect view{100, 40, 300, 160};
  struct Case {
    const char* name;
    platform::Point anchor;
  };
  const Case cases[] = {{"right edge", {290, 90}},    {"bottom edge", {150, 155}},
                        {"bottom right", {299, 159}}, {"left edge", {60, 90}},
                        {"top edge", {150, 20}},      {"inside", {150, 80}}};
  LabelText line("L: 139.7 mm");
  line.placement = 0;
  LabelText3 stats("min:-1000");
  stats.line2 = "max:3071";
  stats.line3 = "avg:42";
  stats.placement = 0;
  LabelTextArea area("A:1234.5 mm");
  area.placement = 0;
  for (LabelText* box : std::initializer_list<LabelText*>{&line, &stats, &area}) {
    // The same box drawn in the open: all of its ink.
    QImage free = Black();
    {
      platform::DrawDC dc(free);
      box->Draw(dc, {150, 60}, 0);
    }
    const Ink whole = WhiteInk(free);
    ASSERT_GT(whole.count, 30);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(box->content) + " at the " + c.name);
      QImage image = Black();
      {
        platform::DrawDC dc(image);
        dc.SetClipRect(view);
        box->Draw(dc, c.anchor, 0, view);
      }
      const Ink ink = WhiteInk(image);
      EXPECT_EQ(ink.count, whole.count) << "the box is cut";
      EXPECT_GE(ink.box.left, view.left + 2);
      EXPECT_GE(ink.box.top, view.top + 2);
      EXPECT_LE(ink.box.right, view.right - 2);
      EXPECT_LE(ink.box.bottom, view.bottom - 2);
      if (std::string(c.name) == "inside") {
        EXPECT_EQ(box->rect.left, c.anchor.x);
        EXPECT_EQ(box->rect.top, c.anchor.y);
      }
      // Hit tests find the box where it is drawn.
      EXPECT_TRUE(
          box->HitTest({(ink.box.left + ink.box.right) / 2, (ink.box.top + ink.box.bottom) / 2}));
    }
  }
}

// The view of a pick context in canvas pixels, as the canvas pass clips it: a view of 200 x 120
// at (100, 30) from the bottom left of a 400 x 200 canvas.
TEST(LabelText, ViewRectOfAPickContext) {
  LabelPickContext context;
  context.originX = 100;
  context.originY = 30;
  context.viewWidth = 200;
  context.viewHeight = 120;
  context.canvasHeight = 200;
  EXPECT_EQ(LabelViewRect(context), (platform::Rect{100, 49, 300, 169}));
}

TEST(LabelText, BoxesAreMeasuredInTheLabelsOwnFont) {
  vx::test::App();
  auto measure = [](const char* fontBefore, int sizeBefore) {
    QImage image = Black();
    platform::DrawDC dc(image);
    if (fontBefore != nullptr) dc.SelectFont(platform::Font(fontBefore, sizeBefore));
    LabelText box("Lesion");
    box.placement = 0;
    box.Draw(dc, {20, 30}, 0);
    return box.rect;
  };
  const platform::Rect fresh = measure(nullptr, 0);
  EXPECT_EQ(measure("DejaVu Sans", 30), fresh);
  EXPECT_EQ(measure("Consolas", 8), fresh);
  EXPECT_GT(fresh.right - fresh.left, 30);
}

TEST(LabelText, LeaderRunsToTheNearerSide) {
  vx::test::App();
  for (const bool anchorLeft : {true, false}) {
    QImage image = Black();
    platform::DrawDC dc(image);
    LabelText box("mm");
    box.rect = {150, 80, 150, 80};
    box.DrawLeader(dc, {anchorLeft ? 20 : 380, 150});
    const int middle = (box.rect.top + box.rect.bottom) / 2;
    EXPECT_GT(box.rect.right, 150);
    const platform::Rect left{0, 0, 150, 200}, right{box.rect.right + 1, 0, 400, 200};
    EXPECT_EQ(CountColour(image, qRgb(255, 255, 255), left) > 0, anchorLeft);
    EXPECT_EQ(CountColour(image, qRgb(255, 255, 255), right) > 0, !anchorLeft);
    // Dotted: some pixels along the leader stay black.
    const platform::Rect side = anchorLeft ? left : right;
    EXPECT_GT(CountColour(image, qRgb(0, 0, 0), side), 0);
    (void)middle;
  }
}

TEST(LabelText, PlaceholderBoxesDrawOnlyThePlaceholder) {
  vx::test::App();
  QImage reference = Black();
  {
    platform::DrawDC dc(reference);
    DrawLabelText(dc, 10, 10, LabelMeasurePlaceholder, LabelTextStyle);
  }
  LabelText3 three("a");
  LabelTextArea area("b");
  LabelText* boxes[] = {&three, &area};
  for (LabelText* box : boxes) {
    QImage image = Black();
    platform::DrawDC dc(image);
    box->DrawText(dc, {10, 10}, 4);
    EXPECT_EQ(image, reference);
    EXPECT_EQ(box->rect, (platform::Rect{0, 0, 48, 20}));
  }
}

TEST(LabelText, ThreeLinesAndTheSquareSuperscript) {
  vx::test::App();
  QImage image = Black(400, 200);
  platform::DrawDC dc(image);
  // Measured in the font the DC holds: the style's, as after any earlier label text.
  dc.SelectFont(platform::Font("Consolas", 16, 400));
  LabelText3 three("面积 12.5");
  three.line2 = "均值 40 HU";
  three.line3 = "最大值 1200 HU 宽";
  three.placement = 0;
  three.rect = {10, 10, 10, 10};
  three.DrawText(dc, {10, 10}, 0);
  const platform::Size e1 = dc.GetTextExtent(three.content);
  const platform::Size e3 = dc.GetTextExtent(three.line3);
  EXPECT_EQ(three.rect.right, 10 + e3.cx);
  EXPECT_GE(three.rect.bottom, 10 + 3 * e1.cy - 1);
  EXPECT_GT(CountColour(image, qRgb(255, 255, 255), {10, 10 + 2 * e1.cy, 400, 200}), 0);

  LabelTextArea area("12.5 cm");
  area.placement = 1;
  area.rect = {10, 120, 10, 120};
  area.DrawText(dc, {10, 120}, 0);
  const platform::Size e = dc.GetTextExtent("12.5 cm");
  // The "2" right of the text (measured before drawing, in the DC's font of that moment).
  EXPECT_GT(CountColour(image, qRgb(255, 255, 255), {10 + e.cx - 2, 115, 10 + e.cx + 12, 140}), 0);
  image.save(QString::fromStdString(vx::test::ScreenshotDir() + "label_text_boxes.png"));
}

}  // namespace
}  // namespace vx::tridex::test

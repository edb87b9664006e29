/*
 * Checks the text styles, the drag acceleration, the corner placement and the overlay text of the
 * views. Overlay text passes through one registered OverlayTextState: a test registers a state,
 * points its `dc` at a DrawDC, and the draw calls then leave their colour, size, face and font in
 * that state. The registration is shared by the whole process, so each drawing test ends with
 * none, either through the state's destructor or by registering nullptr.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "platform/draw/drawdc.h"
#include "tests/support/qt_app.h"
#include "workstation/render/view_styles.h"

namespace vx::tridex {
namespace {

TEST(StylesView, TextStyleRecords) {
  const TextStyle plain;
  EXPECT_EQ(plain.face, "宋体");
  EXPECT_EQ(plain.size, 18);
  EXPECT_EQ(plain.r + plain.g + plain.b, 3.0f);
  struct Case {
    const TextStyle* style;
    int size;
    float r, g, b;
  };
  const Case cases[] = {
      {&WindowLevelGlTextStyle, 16, 1, 1, 1},
      {&WindowLevelTextStyle, 16, 1, 0.8f, 0},
      {&LabelTextStyle, 16, 1, 1, 1},
      {&LabelHighlightTextStyle, 16, 0, 1, 1},
      {&SliceNumberTextStyle, 16, 1, 1, 1},
      {&OrientationTextStyle, 16, 1, 0.8f, 0},
      {&ThresholdTextStyle, 16, 0.11f, 0.5f, 0.5f},
      {&OverlayTextStyle, 18, 1, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.style->face, "Consolas");
    EXPECT_EQ(c.style->size, c.size);
    EXPECT_FLOAT_EQ(c.style->r, c.r);
    EXPECT_FLOAT_EQ(c.style->g, c.g);
    EXPECT_FLOAT_EQ(c.style->b, c.b);
  }
}

TEST(StylesView, AccelerateDragStep) {
  struct Case {
    platform::Point start, previous, current;
    std::int32_t dx, dy;
  };
  // The expected step is the last movement times a gain that grows with the distance from the
  // start point, separately for x and y. In x, a movement of 1 at a distance of about 300 gives 4;
  // in y, the gain is 2 near 20, 20 near 250 and 50 near 400. The sign of the distance matters:
  // 253 to the left still has gain 1.
  const Case cases[] = {
      {{0, 0}, {250, 0}, {253, 0}, 6, 0},     // x gain 2
      {{0, 0}, {-250, 0}, {-253, 0}, -3, 0},  // negative distance: gain 1
      {{0, 0}, {0, 150}, {0, 152}, 0, 20},    // y gain 10
      {{0, 0}, {199, 0}, {198, 0}, -1, 0},
      {{0, 0}, {300, 0}, {301, 0}, 4, 0},
      {{0, 0}, {0, 19}, {0, 20}, 0, 2},
      {{0, 0}, {0, 250}, {0, 249}, 0, -20},
      {{0, 0}, {0, 400}, {0, 401}, 0, 50},
      {{10, 10}, {300, 300}, {300, 300}, 0, 0},  // no movement
  };
  for (const auto& c : cases) {
    // Starting at 100 instead of 0 shows that the step is added to the value and does not replace
    // it.
    std::int32_t value[2] = {100, 100};
    AccelerateDragStep(value, c.start, c.previous, c.current);
    EXPECT_EQ(value[0], 100 + c.dx) << c.current.x << "," << c.current.y;
    EXPECT_EQ(value[1], 100 + c.dy) << c.current.x << "," << c.current.y;
  }
}

// GetMprCornerPoint accepts a view type defined only here, so the two members below are all it
// needs from a view.
struct FakeView {
  int w, h;
  void GetPixelSize(int& outW, int& outH) const {
    outW = w;
    outH = h;
  }
  // The unit square onto a view at (10, 50) of w x h pixels, y down.
  void GetPixelMatrix(float* m) const {
    // Column-major, with the translation in m[12] and m[13]. The negative m[5] turns y round: (0,
    // 0) maps to (10, 50 + h), the lower left corner, and (0, 1) maps to (10, 50).
    for (int i = 0; i < 16; ++i) m[i] = 0.0f;
    m[0] = static_cast<float>(w);
    m[5] = -static_cast<float>(h);
    m[10] = 1.0f;
    m[15] = 1.0f;
    m[12] = 10.0f;
    m[13] = 50.0f + static_cast<float>(h);
  }
};

TEST(StylesView, MprCornerPoint) {
  float p[2];
  // For 200 x 100 pixels the lower left corner is at (10, 150). The result (30, 130) lies 20
  // pixels in from both edges.
  GetMprCornerPoint(FakeView{200, 100}, p);
  EXPECT_FLOAT_EQ(p[0], 30.0f);
  EXPECT_FLOAT_EQ(p[1], 130.0f);
  GetMprCornerPoint(FakeView{200, 0}, p);  // the mapped view origin
  EXPECT_FLOAT_EQ(p[0], 10.0f);
  EXPECT_FLOAT_EQ(p[1], 50.0f);
}

// Compares without the alpha byte and counts exact matches only, so blended pixels at glyph edges
// are left out.
int CountColour(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  return n;
}

TEST(StylesView, OverlayTextDrawsOnlyWithARegisteredDeviceContext) {
  vx::test::App();
  QImage image(120, 40, QImage::Format_RGB32);
  image.fill(Qt::black);
  DrawOverlayText(2, 2, "A", "Consolas", 18, 1, 0, 0);  // nothing registered
  {
    OverlayTextState state;
    RegisterOverlayTextState(&state);
    DrawOverlayText(2, 2, "A", "Consolas", 18, 1, 0, 0);  // no device context
    EXPECT_EQ(CountColour(image, qRgb(255, 0, 0)), 0);
    platform::DrawDC dc(image);
    state.dc = &dc;
    DrawOverlayText(2, 2, "EE", "Consolas", 18, 1, 0.5f, 0);
    // 0.5 * 255 is 127.5, which is cut to 127 and not rounded up.
    EXPECT_EQ(state.colour, platform::Rgb(255, 127, 0));
    EXPECT_EQ(state.size, 18);
    EXPECT_EQ(state.face, "Consolas");
    ASSERT_NE(state.font, nullptr);
    const float at[2] = {40.9f, 3.2f};
    DrawOverlayTextAt(at, "EE", 16, 0, 1, 0);
    // DrawOverlayTextAt takes no face and uses the one of OverlayTextStyle, but the size comes
    // from the call: 16, not the style's 18.
    EXPECT_EQ(state.face, OverlayTextStyle.face);
    EXPECT_EQ(state.size, 16);
    const QImage shown = dc.Image();
    EXPECT_GT(CountColour(shown, qRgb(255, 127, 0)), 10);
    EXPECT_GT(CountColour(shown, qRgb(0, 255, 0)), 10);
    // Transparent background: the black around the glyphs stays.
    EXPECT_GT(CountColour(shown, qRgb(0, 0, 0)), 120 * 40 / 2);
    // Nothing green left of x = 40.
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < 40; ++x) ASSERT_NE(shown.pixel(x, y) & 0xFFFFFF, 0x00FF00u);
    // `dc` was declared after `state` and is destroyed first. Clearing the pointer keeps the state
    // from referring to a dead device context in between.
    state.dc = nullptr;
  }
  // The destroyed state unregistered itself.
  EXPECT_EQ(RegisteredOverlayTextState(), nullptr);
  DrawOverlayText(2, 2, "A", "Consolas", 18, 1, 0, 0);
}

TEST(StylesView, LongFaceNamesAreCut) {
  vx::test::App();
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(0);  // text is blended over what is there
  // Declared before the state, so it outlives the pointer the state holds to it.
  platform::DrawDC dc(image);
  OverlayTextState state;
  state.dc = &dc;
  RegisterOverlayTextState(&state);
  // The limit is 31 characters, not bytes: 30 letters and one Chinese character are kept below,
  // although they take 33 bytes in UTF-8.
  const std::string longFace = std::string(40, 'x') + "宋体";
  DrawOverlayText(0, 0, "a", longFace, 12, 1, 1, 1);
  EXPECT_EQ(state.face, std::string(31, 'x'));
  DrawOverlayText(0, 0, "a", std::string(30, 'y') + "宋体", 12, 1, 1, 1);
  EXPECT_EQ(state.face, std::string(30, 'y') + "宋");  // whole characters only
  RegisterOverlayTextState(nullptr);
}

}  // namespace
}  // namespace vx::tridex

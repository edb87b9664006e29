// The 2D viewer's view transform: the fitted view, relayout, pan, zoom, rotation and flip, the
// way back from view to frame, and the millimetres per screen pixel.
#include "workbench/viewer2d/view_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "shared/matrix4.h"

namespace vx {
namespace {

using platform::Point;

constexpr float kPi = std::numbers::pi_v<float>;

// Where M takes an image point.
void Apply(const float* m, float x, float y, float& vx, float& vy) {
  float v[3];
  ImageToView(v, m, x, y);
  vx = v[0];
  vy = v[1];
}

TEST(ViewTransformTest, FitCentresTheFrameWithAFivePercentMargin) {
  struct Case {
    int columns, rows, w, h;
  } cases[] = {{512, 512, 800, 600}, {512, 256, 400, 300}, {100, 400, 1000, 1000}, {7, 3, 5, 9}};
  for (const Case& c : cases) {
    float m[16];
    FitViewMatrix(m, c.columns, c.rows, c.w, c.h);
    const float s =
        std::min(static_cast<float>(c.w) / c.columns, static_cast<float>(c.h) / c.rows) * 0.95f;
    float x, y;
    Apply(m, c.columns / 2.0f, c.rows / 2.0f, x, y);
    EXPECT_NEAR(x, c.w / 2.0f, 1e-3f);
    EXPECT_NEAR(y, c.h / 2.0f, 1e-3f);
    Apply(m, 0, 0, x, y);
    EXPECT_NEAR(x, c.w / 2.0f - s * c.columns / 2.0f, 1e-3f);
    EXPECT_NEAR(y, c.h / 2.0f - s * c.rows / 2.0f, 1e-3f);
    // The tighter side keeps exactly 5 percent free.
    const float usedW = s * c.columns / c.w, usedH = s * c.rows / c.h;
    EXPECT_NEAR(std::max(usedW, usedH), 0.95f, 1e-5f);
  }
  float m[16];
  FitViewMatrix(m, 0, 10, 100, 100);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], kIdentity4x4[i]);
}

// View -> frame -> view for a table of views built from pans, zooms, rotations and flips.
TEST(ViewTransformTest, ViewToFrameAndBackIsTheSamePoint) {
  struct Step {
    char op;  // 'p' pan, 'z' zoom, 'r' rotate, 'f' flip
    float a, b;
  };
  const std::vector<std::vector<Step>> views = {
      {},
      {{'z', 2.5f, 0}},
      {{'z', 0.1f, 0}},
      {{'f', 0, 0}},
      {{'r', 10, 0}},
      {{'r', 90, 0}, {'f', 0, 0}},
      {{'p', 37, -12}, {'z', 1.025f, 0}, {'r', -33, 0}},
      {{'f', 0, 0}, {'z', 7.0f, 0}, {'r', 180, 0}, {'p', -400, 250}},
      {{'r', 45, 0}, {'r', 45, 0}, {'f', 0, 0}, {'z', 0.975f, 0}},
  };
  const int w = 640, h = 480, columns = 512, rows = 400;
  for (std::size_t v = 0; v < views.size(); ++v) {
    float m[16];
    FitViewMatrix(m, columns, rows, w, h);
    for (const Step& s : views[v]) {
      switch (s.op) {
        case 'p': PanViewMatrix(m, {0, 0}, {static_cast<int>(s.a), static_cast<int>(s.b)}); break;
        case 'z': ZoomViewMatrix(m, s.a, w, h); break;
        case 'f': FlipViewMatrix(m, columns, rows); break;
        case 'r': {
          // The pointer sweeps s.a degrees around the view centre, starting to its right.
          const float angle = s.a * kPi / 180.0f;
          const Point from{w / 2 + 200, h / 2};
          const Point to{w / 2 + static_cast<int>(std::lround(200 * std::cos(angle))),
                         h / 2 + static_cast<int>(std::lround(200 * std::sin(angle)))};
          RotateViewMatrix(m, from, to, w, h);
          break;
        }
      }
    }
    float inverse[16];
    InvertMatrix4x4(inverse, m);
    for (Point p :
         {Point{0, 0}, Point{w - 1, h - 1}, Point{w / 2, h / 2}, Point{17, 401}, Point{600, 3}}) {
      float image[3], back[3];
      ViewToImage(image, inverse, static_cast<float>(p.x), static_cast<float>(p.y));
      ImageToView(back, m, image[0], image[1]);
      EXPECT_NEAR(back[0], p.x, 2e-3f) << "view " << v;
      EXPECT_NEAR(back[1], p.y, 2e-3f) << "view " << v;
    }
  }
}

TEST(ViewTransformTest, ZoomingTenStepsUpEnlargesAboutTheCentre) {
  const int w = 500, h = 400;
  float m[16];
  FitViewMatrix(m, 256, 256, w, h);
  float before[16];
  std::copy(m, m + 16, before);
  // Ten moves upwards of any size: one factor each.
  Point last{100, 300};
  for (int i = 0; i < 10; ++i) {
    const Point next{last.x + 3, last.y - (i % 3 + 1)};
    ZoomViewMatrix(m, ZoomDragFactor(last, next), w, h);
    last = next;
  }
  const float expected = std::pow(1.025f, 10.0f);
  EXPECT_NEAR(m[0] / before[0], expected, 1e-4f);
  EXPECT_NEAR(m[5] / before[5], expected, 1e-4f);
  float x, y;
  Apply(m, 128, 128, x, y);  // the image centre was at the view centre and stays there
  EXPECT_NEAR(x, w / 2.0f, 1e-3f);
  EXPECT_NEAR(y, h / 2.0f, 1e-3f);
  EXPECT_EQ(ZoomDragFactor({5, 5}, {9, 5}), 1.0f);
  EXPECT_EQ(ZoomDragFactor({5, 5}, {5, 6}), 0.975f);
}

TEST(ViewTransformTest, FlipTwiceAndAFullTurnRestoreTheView) {
  const int w = 640, h = 480;
  float m[16];
  FitViewMatrix(m, 300, 200, w, h);
  PanViewMatrix(m, {0, 0}, {40, -25});
  float original[16];
  std::copy(m, m + 16, original);

  FlipViewMatrix(m, 300, 200);
  float x, y;
  Apply(m, 150, 100, x, y);  // the image centre stays put
  float ox, oy;
  Apply(original, 150, 100, ox, oy);
  EXPECT_NEAR(x, ox, 1e-3f);
  EXPECT_NEAR(y, oy, 1e-3f);
  EXPECT_LT(m[0] * original[0], 0.0f);  // columns now run the other way
  FlipViewMatrix(m, 300, 200);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], original[i], 1e-4f) << i;

  // The pointer goes once round the view centre in 36 moves.
  Point last{w / 2 + 150, h / 2};
  for (int i = 1; i <= 36; ++i) {
    const float a = 2.0f * kPi * static_cast<float>(i) / 36.0f;
    const Point next{w / 2 + static_cast<int>(std::lround(150 * std::cos(a))),
                     h / 2 + static_cast<int>(std::lround(150 * std::sin(a)))};
    RotateViewMatrix(m, last, next, w, h);
    last = next;
  }
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], original[i], 2e-3f) << i;
}

TEST(ViewTransformTest, RotationFollowsThePointerClockwiseOnTheScreen) {
  const int w = 400, h = 400;
  float m[16];
  SetIdentity4x4(m);
  // From right of the centre to below it: a quarter turn, so the image's x axis points down.
  RotateViewMatrix(m, {300, 200}, {200, 300}, w, h);
  float x, y;
  Apply(m, 300, 200, x, y);
  EXPECT_NEAR(x, 200, 1e-3f);
  EXPECT_NEAR(y, 300, 1e-3f);
  float before[16];
  std::copy(m, m + 16, before);
  RotateViewMatrix(m, {10, 10}, {10, 10}, w, h);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], before[i]);
}

TEST(ViewTransformTest, RelayoutScalesAboutTheNewCentre) {
  // Twice the width and 1.5 times the height: scale 1.5, the picture keeps its place relative to
  // the view centre.
  EXPECT_FLOAT_EQ(RelayoutScale(400, 300, 800, 450), 1.5f);
  EXPECT_FLOAT_EQ(RelayoutScale(400, 300, 200, 240), 0.8f);  // both shrink: the larger
  EXPECT_FLOAT_EQ(RelayoutScale(400, 300, 800, 150), 2.0f);  // one shrinks: the larger
  float m[16];
  FitViewMatrix(m, 256, 256, 400, 300);
  float before[16];
  std::copy(m, m + 16, before);
  RelayoutViewMatrix(m, 400, 300, 800, 450);
  EXPECT_NEAR(m[0] / before[0], 1.5f, 1e-5f);
  float x, y;
  Apply(m, 128, 128, x, y);
  EXPECT_NEAR(x, 400, 1e-3f);
  EXPECT_NEAR(y, 225, 1e-3f);
  Apply(m, 0, 0, x, y);
  float bx, by;
  Apply(before, 0, 0, bx, by);
  EXPECT_NEAR(x - 400, (bx - 200) * 1.5f, 1e-3f);
  EXPECT_NEAR(y - 225, (by - 150) * 1.5f, 1e-3f);
  std::copy(m, m + 16, before);
  RelayoutViewMatrix(m, 800, 450, 800, 450);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], before[i]);
}

TEST(ViewTransformTest, PanMovesByThePointerStep) {
  float m[16];
  FitViewMatrix(m, 100, 100, 200, 200);
  float x0, y0, x1, y1;
  Apply(m, 10, 20, x0, y0);
  PanViewMatrix(m, {50, 60}, {57, 49});
  Apply(m, 10, 20, x1, y1);
  EXPECT_NEAR(x1 - x0, 7, 1e-4f);
  EXPECT_NEAR(y1 - y0, -11, 1e-4f);
}

TEST(ViewTransformTest, MillimetresPerScreenPixelFollowTheZoom) {
  float m[16];
  FitViewMatrix(m, 512, 512, 512, 512);  // scale 0.95
  EXPECT_NEAR(MmPerScreenPixel(m, 0.5f), 0.5f / 0.95f, 1e-5f);
  ZoomViewMatrix(m, 2.0f, 512, 512);
  EXPECT_NEAR(MmPerScreenPixel(m, 0.5f), 0.5f / 1.9f, 1e-5f);
  // A rotation changes nothing.
  RotateViewMatrix(m, {400, 256}, {256, 400}, 512, 512);
  EXPECT_NEAR(MmPerScreenPixel(m, 0.5f), 0.5f / 1.9f, 1e-5f);
}

// Pixels 1 mm wide and 0.5 mm high (Pixel Spacing 0.5\1.0) are drawn twice as wide as high: a
// millimetre spans as many screen pixels across as down, so one scale serves both rulers, at any
// turn of the view. 64 columns x 128 rows are 64 x 64 mm, fitted square.
TEST(ViewTransformTest, NonSquarePixelsAreFittedAtTheirTrueProportions) {
  constexpr float kX = 1.0f, kY = 0.5f;
  float m[16];
  FitViewMatrix(m, 64, 128, 400, 300, kX / kY);
  float left, top, right, bottom;
  Apply(m, 0, 0, left, top);
  Apply(m, 64, 128, right, bottom);
  EXPECT_NEAR(right - left, bottom - top, 1e-3f) << "the 64 x 64 mm frame is square on screen";
  EXPECT_NEAR(bottom - top, 300 * 0.95f, 1e-3f);
  for (const float turn : {0.0f, 1.0f}) {
    if (turn != 0.0f) RotateViewMatrix(m, {300, 150}, {200, 250}, 400, 300);
    // Screen pixels per millimetre, from where 10 mm along each image axis land on the screen.
    float x0, y0, x1, y1, x2, y2;
    Apply(m, 0, 0, x0, y0);
    Apply(m, 10 / kX, 0, x1, y1);
    Apply(m, 0, 10 / kY, x2, y2);
    const float across = std::hypot(x1 - x0, y1 - y0) / 10,
                down = std::hypot(x2 - x0, y2 - y0) / 10;
    EXPECT_NEAR(across, down, 1e-3f);
    EXPECT_NEAR(MmPerScreenPixel(m, kX, kY), 1.0f / down, 1e-4f);
  }
}

}  // namespace
}  // namespace vx

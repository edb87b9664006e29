// The place of a view on the canvas: pixel origin and size, hit test, clamps, pixel/NDC
// conversions and the viewport and pixel matrices, and the pixels that the fixed layouts leave
// in no view.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/workstation/views/views_fixture.h"
#include "workstation/shell/display_params.h"

namespace vx::tridex::test {
namespace {

struct Rect4 {
  float x, y, w, h;
};

TEST(ViewGeometry, PixelOriginAndSizeTruncate) {
  struct Case {
    int W, H;
    Rect4 r;
    int ox, oy, pw, ph;
  };
  const Case cases[] = {
      {100, 100, {0.5f, 0.0f, 0.5f, 1.0f}, 50, 0, 50, 100},
      {1280, 800, {0.333f, 0.0f, 0.3333f, 0.5f}, 426, 0, 426, 400},
      {1280, 800, {0.667f, 0.1665f, 0.3333f, 0.1665f}, 853, 133, 426, 133},
      {7, 3, {0.5f, 0.5f, 0.5f, 0.5f}, 3, 1, 3, 1},
  };
  for (const Case& c : cases) {
    ManagerFixture f(c.W, c.H);
    RecordingView* v = f.Add(1, c.r.x, c.r.y, c.r.w, c.r.h);
    int x, y, w, h;
    v->GetPixelOrigin(x, y);
    v->GetPixelSize(w, h);
    EXPECT_EQ(x, c.ox);
    EXPECT_EQ(y, c.oy);
    EXPECT_EQ(w, c.pw);
    EXPECT_EQ(h, c.ph);
  }
}

TEST(ViewGeometry, HitTestEdges) {
  ManagerFixture f(100, 100);
  RecordingView* right = f.Add(1, 0.5f, 0.0f, 0.5f, 1.0f);
  RecordingView* top = f.Add(1, 0.0f, 0.5f, 0.5f, 0.5f);
  struct Case {
    WindowBase* view;
    platform::Point p;
    bool inside;
  };
  const Case cases[] = {
      {right, {49, 50}, false},  {right, {50, 50}, true}, {right, {99, 50}, true},
      {right, {100, 50}, false}, {right, {75, 0}, true},  {right, {75, 99}, true},
      {right, {75, 100}, false}, {top, {0, 0}, true},     {top, {0, 49}, true},
      {top, {0, 50}, false},     {top, {49, 10}, true},   {top, {50, 10}, false},
      {top, {-1, 10}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.view->HitTest(c.p), c.inside) << c.p.x << "," << c.p.y;
}

TEST(ViewGeometry, ClampToWindowAndRoundedForm) {
  // View (0.25, 0.5, 0.5, 0.25) on 10 x 10: columns 2..6 (int(2.5) = 2, width int(5) = 5),
  // rows from the bottom 5..6, so canvas rows 3..4. Rounded: columns 3..8 (left int(3.0) = 3,
  // right 3 + int(5.5) = 8), rows 5..8 from the bottom.
  ManagerFixture f(10, 10);
  RecordingView* v = f.Add(1, 0.25f, 0.5f, 0.5f, 0.25f);
  struct Case {
    platform::Point in, clamped, rounded;
  };
  const Case cases[] = {
      {{0, 0}, {2, 3}, {3, 1}}, {{9, 9}, {6, 4}, {8, 4}},   {{4, 4}, {4, 4}, {4, 4}},
      {{7, 3}, {6, 3}, {7, 3}}, {{-5, 20}, {2, 4}, {3, 4}}, {{3, 2}, {3, 3}, {3, 2}},
  };
  for (const Case& c : cases) {
    platform::Point out;
    EXPECT_EQ(v->ClampToWindow(out, c.in), c.clamped.y);
    EXPECT_EQ(out, c.clamped) << c.in.x << "," << c.in.y;
    EXPECT_EQ(v->ClampToWindowRounded(out, c.in), c.rounded.y);
    EXPECT_EQ(out, c.rounded) << c.in.x << "," << c.in.y;
  }
  // The rounded form may give the column just right of the view.
  platform::Point out;
  v->ClampToWindowRounded(out, {9, 4});
  EXPECT_FALSE(v->HitTest(out));
}

TEST(ViewGeometry, PixelNormalizedConversions) {
  for (auto [W, H] : {std::pair{100, 100}, std::pair{640, 480}, std::pair{33, 17}}) {
    ManagerFixture f(W, H);
    RecordingView* v = f.Add(1, 0, 0, 1, 1);
    float n[3];
    v->PixelToNormalized(n, {0, 0});
    EXPECT_FLOAT_EQ(n[0], -1.0f);
    EXPECT_NEAR(n[1], 1.0f - 2.0f / float(H), 1e-6f);
    EXPECT_EQ(n[2], 0.0f);
    v->PixelToNormalized(n, {W - 1, H - 1});
    EXPECT_NEAR(n[0], 1.0f - 2.0f / float(W), 1e-6f);
    EXPECT_FLOAT_EQ(n[1], -1.0f);
    // Every pixel comes back to itself.
    for (int y = 0; y < H; y += 7)
      for (int x = 0; x < W; x += 3) {
        platform::Point back;
        v->PixelToNormalized(n, {x, y});
        v->NormalizedToPixel(back, n);
        EXPECT_EQ(back, (platform::Point{x, y}));
        const float p[2] = {float(x) + 0.25f, float(y) + 0.5f};
        float pf[2];
        v->PixelToNormalizedF(n, p);
        v->NormalizedToPixelF(pf, n);
        EXPECT_NEAR(pf[0], p[0], 1e-3f);
        EXPECT_NEAR(pf[1], p[1], 1e-3f);
      }
  }
}

TEST(ViewGeometry, ViewportAndPixelMatricesMatchWrittenOut) {
  // View (0.25, 0.5, 0.5, 0.25) on 200 x 100. Viewport: u -> 2 (x + w u) - 1, v -> 2 (y + h v) - 1.
  // Pixels: u -> W (x + w u), v -> H - H (y + h v).
  ManagerFixture f(200, 100);
  RecordingView* v = f.Add(1, 0.25f, 0.5f, 0.5f, 0.25f);
  const float viewport[16] = {1.0f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, -0.5f, 0.0f, 0, 1};
  const float pixel[16] = {100.0f, 0, 0, 0, 0, -25.0f, 0, 0, 0, 0, 1, 0, 50.0f, 50.0f, 0, 1};
  float m[16];
  v->GetViewportMatrix(m);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], viewport[i], 1e-6f) << i;
  v->GetPixelMatrix(m);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], pixel[i], 1e-4f) << i;
  float corners[12];
  v->EmitFrameVertices(corners);
  const float expected[12] = {-0.5f, 0, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(corners[i], expected[i], 1e-6f) << i;
}

// The pixels of a canvas that no listed view contains, as "x0-x1 x y0-y1" runs of columns or
// rows (canvas pixels, y down).
std::vector<platform::Point> UncoveredPixels(const DisplayParams& params, int W, int H,
                                             bool dental) {
  ManagerFixture f(W, H);
  for (int i = 0; i < params.layoutCount; ++i) {
    const WindowLayoutSpec& e = params.layouts[i];
    // The cross-sections take the place of the two lower slice views of a dental layout.
    if (dental && (i == 2 || i == 3)) continue;
    f.Add(e.type, e.x, e.y, e.w, e.h);
  }
  std::vector<platform::Point> out;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      bool hit = false;
      for (int i = 0; i < f.manager.WindowCount() && !hit; ++i)
        hit = f.manager.GetWindow(i)->HitTest({x, y});
      if (!hit) out.push_back({x, y});
    }
  return out;
}

// Runs of uncovered pixels per canvas row ("x0-9,20"), equal consecutive rows merged:
// "y400-799:x852,1279 ".
std::string Summarise(const std::vector<platform::Point>& pixels) {
  std::map<int, std::string> rows;
  for (std::size_t i = 0; i < pixels.size();) {
    std::size_t j = i;
    while (j + 1 < pixels.size() && pixels[j + 1].y == pixels[i].y &&
           pixels[j + 1].x == pixels[j].x + 1)
      ++j;
    std::string& row = rows[pixels[i].y];
    if (!row.empty()) row += ",";
    row += std::to_string(pixels[i].x);
    if (j > i) row += "-" + std::to_string(pixels[j].x);
    i = j + 1;
  }
  std::string s;
  for (auto it = rows.begin(); it != rows.end();) {
    auto end = it;
    while (std::next(end) != rows.end() && std::next(end)->first == end->first + 1 &&
           std::next(end)->second == it->second)
      ++end;
    s += "y" + std::to_string(it->first);
    if (end != it) s += "-" + std::to_string(end->first);
    s += ":x" + it->second + " ";
    it = std::next(end);
  }
  return s;
}

TEST(ViewGeometry, FixedLayoutsLeavePixelsInNoView) {
  // Every fixed layout on two canvas sizes; a dental layout counted with its panoramic and
  // cross-section views in the place of the two lower slice views. The truncating hit test
  // leaves seams where the fractions do not meet in whole pixels.
  struct Case {
    std::string name;
    int W, H;
    std::string uncovered;
  };
  const Case cases[] = {
#include "tests/workstation/views/uncovered_pixels.inc"
  };
  for (const Case& c : cases) {
    DisplayParams params;
    if (c.name == "nerve") {
      params.SetNerveLayout();
    } else if (c.name != "default") {
      params.SetCprLayout(std::stoi(c.name.substr(6)));
    }
    const std::string got =
        Summarise(UncoveredPixels(params, c.W, c.H, c.name.starts_with("dental")));
    EXPECT_EQ(got, c.uncovered) << c.name << " " << c.W << "x" << c.H;
  }
}

}  // namespace
}  // namespace vx::tridex::test

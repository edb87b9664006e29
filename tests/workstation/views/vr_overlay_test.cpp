// The volume rendering view's overlays in the sizes the workstation's layouts give the view on
// 1280 x 800 and 1920 x 1080 screens, and in a large one. The orientation box is drawn by the
// real core under GL and read back: its letters are told by their white ink, its edges by their
// yellow. The letters stand apart from each other and from the edges, the edges stay whole, all
// of it inside the view and clear of the view's GDI texts and letters, whichever way the volume
// is turned; seen face on it is a square, 0.07 of the view's width where that leaves room for
// the letters. The GDI letter at the top stands apart from the caption.
#include "tests/workstation/gpu/gpu_fixture.h"
#include "tests/workstation/views/gl_scene_fixture.h"
#include "tests/workstation/views/overlay_fixture.h"

#include <QFontMetricsF>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/draw/drawdc.h"
#include "platform/draw/font.h"
#include "tests/support/screenshot.h"
#include "tests/workstation/views/vr_fixture.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/render/corner_text.h"
#include "workstation/views/view_display.h"

namespace vx::tridex::test {
namespace {

// The VR view's sizes (pixels) in the workstation's layouts.
struct ViewCase {
  const char* name;
  int w, h;
};
constexpr ViewCase kViews[] = {
    {"three columns at 1280 x 800", 236, 340}, {"three columns at 1920 x 1080", 234, 512},
    {"lung dialog at 1280 x 800", 337, 300},   {"basic 3D at 1280 x 800", 425, 344},
    {"basic 3D at 1920 x 1080", 426, 470},     {"wide panel at 1280 x 800", 510, 344},
    {"wide panel at 1920 x 1080", 650, 515},   {"large", 900, 600}};

// The box's edges are drawn yellow; its letters white with a black outline.
bool EdgeColour(QRgb c) { return qRed(c) > 150 && qBlue(c) < 150 && qRed(c) - qBlue(c) > 80; }
bool LetterInk(QRgb c) {
  const int lo = std::min({qRed(c), qGreen(c), qBlue(c)});
  const int hi = std::max({qRed(c), qGreen(c), qBlue(c)});
  return lo >= 128 && hi - lo <= 40;
}

struct Box {
  int left, top, right, bottom;  // inclusive
  bool Near(const Box& o, int gap) const {
    return left <= o.right + gap && o.left <= right + gap && top <= o.bottom + gap &&
           o.top <= bottom + gap;
  }
  bool Contains(int x, int y, int gap) const {
    return x >= left - gap && x <= right + gap && y >= top - gap && y <= bottom + gap;
  }
};

// The 8-connected blobs of the marked pixels, as bounding boxes.
std::vector<Box> Blobs(const std::vector<bool>& marked, int w, int h) {
  std::vector<bool> seen(marked.size(), false);
  std::vector<Box> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t start = std::size_t(y) * w + x;
      if (!marked[start] || seen[start]) continue;
      Box box{x, y, x, y};
      std::vector<std::size_t> stack{start};
      seen[start] = true;
      while (!stack.empty()) {
        const int px = int(stack.back() % w), py = int(stack.back() / w);
        stack.pop_back();
        box = {std::min(box.left, px), std::min(box.top, py), std::max(box.right, px),
               std::max(box.bottom, py)};
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const std::size_t n = std::size_t(ny) * w + nx;
            if (marked[n] && !seen[n]) seen[n] = true, stack.push_back(n);
          }
      }
      out.push_back(box);
    }
  return out;
}

// The largest capital of the box's letters in the GL text font: its ink width and height.
QSizeF LargestCapital() {
  const QFontMetricsF metrics(platform::Font("Consolas", 16, 500).ToQFont());
  QSizeF size;
  for (const char* letter : {"A", "P", "R", "L", "I", "S"}) {
    const QRectF r = metrics.tightBoundingRect(QString::fromUtf8(letter));
    size = size.expandedTo(r.size());
  }
  return size;
}

struct Turn {
  const char* name;
  float axis[3];
  float angle;
};
constexpr Turn kTurns[] = {{"as opened", {0, 0, 1}, 0.0f},
                           {"turned about the vertical", {0, 0, 1}, 0.6f},
                           {"turned obliquely", {1, 0.4f, 0.2f}, 0.9f},
                           {"turned towards the top", {0.2f, 1, 0.5f}, 1.3f}};

// The view as the workstation lays it out: the top-left quarter of a canvas twice its size, with
// the series texts in its corners.
TEST(VrOverlays, TheOrientationBoxAndItsLettersStandApartInEveryLayoutSize) {
  GlApp();
  const QSizeF capital = LargestCapital();
  ASSERT_GT(capital.width(), 3.0);
  for (const ViewCase& c : kViews) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.w) + " x " + std::to_string(c.h));
    const int W = 2 * c.w, H = 2 * c.h;
    GpuFixture gpu(W, H);
    ASSERT_TRUE(gpu.Ready());
    GlBufferPrimitives gl;
    VrManager f(W, H);
    f.host.core = &gpu.Core();
    f.host.gl = &gl;
    VolumeData volume;
    f.host.AddCubeVolume(0, &volume, 100.0f);
    WindowVR* view = f.Add<WindowVR>(0, 0.5f, 0.5f, 0.5f);
    AddSeriesCornerTexts(*view);
    int x0, y0, w, h;
    view->GetPixelOrigin(x0, y0);
    view->GetPixelSize(w, h);
    ASSERT_EQ(w, c.w);
    ASSERT_EQ(h, c.h);
    const Box inside{x0 + 1, H - y0 - h + 1, x0 + w - 2, H - y0 - 2};
    for (const Turn& turn : kTurns) {
      SCOPED_TRACE(turn.name);
      view->ResetViewFrame();
      if (turn.angle != 0.0f) view->RotateAboutAxis(turn.axis, turn.angle);
      const std::vector<bool> gdi =
          OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawOverlayGdi(dc); });
      MemoryInterface* canvas = gpu.Core().GetMemoryObject(kCanvasFramebuffer, 0);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
      glViewport(0, 0, W, H);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      view->DrawOrientationBox();
      glFinish();
      const std::vector<std::uint8_t> px = ReadCanvas(gpu.Core(), W, H);
      QImage picture(W, H, QImage::Format_RGB32);
      std::vector<bool> ink(std::size_t(W) * H), edges(ink.size()), lit(ink.size());
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const std::uint8_t* p = &px[(std::size_t(H - 1 - y) * W + x) * 4];
          const QRgb rgb = qRgb(p[0], p[1], p[2]);
          picture.setPixel(x, y, rgb);
          const std::size_t i = std::size_t(y) * W + x;
          ink[i] = LetterInk(rgb);
          edges[i] = EdgeColour(rgb);
          lit[i] = p[0] + p[1] + p[2] > 30;
        }
      if (&c == &kViews[0])
        picture.copy(x0, H - y0 - h, w, h)
            .save(QString::fromStdString(vx::test::ScreenshotDir() + "vr_orientation_box_" +
                                         std::to_string(&turn - kTurns) + ".png"));

      // At least the three faces turned to the viewer are lettered; a blob of ink larger than
      // a capital is letters run together.
      const std::vector<Box> letters = Blobs(ink, W, H);
      EXPECT_GE(letters.size(), 3u);
      for (const Box& b : letters) {
        EXPECT_LE(b.right - b.left + 1, int(capital.width() * 1.5) + 1)
            << "letters run together at " << b.left << "," << b.top;
        EXPECT_LE(b.bottom - b.top + 1, int(capital.height() * 1.3) + 1)
            << "letters run together at " << b.left << "," << b.top;
      }
      for (std::size_t i = 0; i < letters.size(); ++i)
        for (std::size_t j = i + 1; j < letters.size(); ++j)
          EXPECT_FALSE(letters[i].Near(letters[j], 2))
              << "letters at " << letters[i].left << "," << letters[i].top << " and "
              << letters[j].left << "," << letters[j].top << " touch";
      // No edge passes within two pixels of a letter's ink.
      int crossed = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          if (edges[std::size_t(y) * W + x])
            for (const Box& b : letters) crossed += b.Contains(x, y, 2);
      EXPECT_EQ(crossed, 0) << "edge pixels against the letters";
      // The edges are one unbroken outline, large enough for a letter inside a face.
      const std::vector<Box> outline = Blobs(edges, W, H);
      ASSERT_FALSE(outline.empty());
      EXPECT_EQ(outline.size(), 1u) << "the cube's outline is broken apart";
      const int outlineW = outline[0].right - outline[0].left + 1;
      const int outlineH = outline[0].bottom - outline[0].top + 1;
      EXPECT_GE(outlineW, int(2 * capital.height()));
      if (&turn == &kTurns[0]) {
        // Seen face on, the cube is a square on a canvas of any shape; in a view wide enough
        // for letters beside its faces, its side is 0.07 of the view's width.
        EXPECT_NEAR(outlineW, outlineH, 1);
        if (0.07 * w >= 4.0 * capital.height()) {
          EXPECT_NEAR(outlineW, 0.07 * w + 1.0, 1.5);
        }
      }
      // Everything inside the view, clear of the GDI overlay's texts and letters.
      int outside = 0, touching = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          if (!lit[std::size_t(y) * W + x]) continue;
          outside += !inside.Contains(x, y, 0);
          bool near = false;
          for (int dy = -2; dy <= 2 && !near; ++dy)
            for (int dx = -2; dx <= 2 && !near; ++dx) {
              const int nx = x + dx, ny = y + dy;
              near = nx >= 0 && ny >= 0 && nx < W && ny < H && gdi[std::size_t(ny) * W + nx];
            }
          touching += near;
        }
      EXPECT_EQ(outside, 0);
      EXPECT_EQ(touching, 0) << "the box meets the view's texts";
    }
  }
}

// In a narrow view the caption and the top letter share the top line only as far apart as two
// letters are wide; nearer, "VolumeRender S" reads as one text.
TEST(VrOverlays, TheTopLetterDoesNotReadAsAWordOfTheCaption) {
  GlApp();
  const QFontMetricsF metrics(platform::Font("Consolas", 16).ToQFont());
  const int letterWidth = int(std::ceil(metrics.horizontalAdvance(QLatin1Char('M'))));
  for (const ViewCase& c : kViews) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.w) + " x " + std::to_string(c.h));
    const int W = 2 * c.w, H = 2 * c.h;
    VrManager f(W, H);
    VolumeData volume;
    f.host.AddCubeVolume(0, &volume, 100.0f);
    WindowVR* view = f.Add<WindowVR>(0, 0.5f, 0.5f, 0.5f);
    view->ResetViewFrame();
    AddSeriesCornerTexts(*view);
    const std::vector<bool> caption =
        OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawCaption(dc); });
    const std::vector<bool> letters =
        OverlayPixels(W, H, [&](platform::DrawDC& dc) { view->DrawOrientationLetters2(dc); });
    ASSERT_GT(std::count(letters.begin(), letters.end(), true), 20);
    int closest = W;
    for (int y = 0; y < H; ++y) {
      int captionRight = -1, letterLeft = W;
      for (int x = 0; x < W; ++x) {
        if (caption[std::size_t(y) * W + x]) captionRight = x;
        if (letters[std::size_t(y) * W + x]) letterLeft = std::min(letterLeft, x);
      }
      if (captionRight >= 0 && letterLeft < W)
        closest = std::min(closest, std::max(0, letterLeft - captionRight - 1));
    }
    EXPECT_GE(closest, 2 * letterWidth);
  }
}

}  // namespace
}  // namespace vx::tridex::test

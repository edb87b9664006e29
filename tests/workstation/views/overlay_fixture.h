// What the overlay tests of the views share: the series' corner texts and an overlay's pixels.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

#include "platform/draw/drawdc.h"
#include "platform/draw/font.h"
#include "workstation/render/corner_text.h"
#include "workstation/views/window_base.h"

namespace vx::tridex::test {

// The series texts in the corners of a view as the workstation lays them out: two at the left,
// six right-aligned 4 pixels inside the right edge, in rows counted from the top (negative) or
// the bottom edge.
inline void AddSeriesCornerTexts(WindowBase& view) {
  struct Entry {
    const char* text;
    bool right;
    int row;
  };
  static constexpr Entry kEntries[] = {{"Se:1", false, -16},
                                       {"T:1.67mm", false, 18},
                                       {"王^小明", true, -4},
                                       {"1980/05/12 M", true, -18},
                                       {"Voxamo演示中心", true, -30},
                                       {"头颅平扫轴位", true, -44},
                                       {"2024/03/15 09:30:00", true, 32},
                                       {"Kv:120 Ma:250", true, 18}};
  SubscriptList* list = view.GetCornerTexts();
  std::uint32_t pixel = 0;
  platform::DrawDC measure(&pixel, 1, 1, 4);
  measure.SelectFont(platform::Font("Consolas", 16, 400));
  for (const Entry& e : kEntries) {
    SubscriptNode* node = list->At(list->AddEmpty());
    node->text = e.text;
    node->face = "Consolas";
    node->height = node->maximisedHeight = 16;
    const float x = e.right ? -float(measure.GetTextExtent(e.text).cx + 4) : 4.0f;
    node->SetAnchors({x, float(e.row)}, {x, float(e.row)});
    node->visible = 1;
  }
}

// What one overlay draws, alone on a black canvas: its lit pixels.
template <class Draw>
std::vector<bool> OverlayPixels(int w, int h, const Draw& draw) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(0);
  {
    platform::DrawDC dc(image);
    draw(dc);
  }
  std::vector<bool> lit(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) lit[std::size_t(y) * w + x] = (image.pixel(x, y) & 0xffffff) != 0;
  return lit;
}

}  // namespace vx::tridex::test

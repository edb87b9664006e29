// Where the GDI overlay of a frame has ink: the canvas-sized overlay image is cut into tiles of
// 64 x 64 pixels, and only tiles with ink are cleared for the next frame, uploaded and laid over
// the views. The overlay is mostly empty (corner texts, labels), so this keeps its per-frame cost
// to the pixels drawn rather than the whole canvas.
//
// Contract: UI thread (it works on the host's overlay image). Pixels are 0xAARRGGBB, top row
// first; a pixel has ink when its alpha byte is not 0.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.h"

class QImage;

namespace vx::tridex {

class OverlayInk {
 public:
  static constexpr int kTile = 64;

  // Sizes the tile grid for an image of w x h; every tile counts as inked, so the first clear
  // after a resize wipes the whole image.
  void Resize(int width, int height);
  // Zeroes the tiles that had ink at the last scan (and all after a resize).
  void ClearInked(QImage& image);
  // Marks the tiles that hold ink now.
  void Scan(const QImage& image);
  // The inked tiles as rectangles (image pixels, top-down), each run of neighbouring inked tiles
  // of one tile row merged into one, cut to the image.
  std::vector<platform::Rect> Runs() const;
  // The same for the inked tiles and the tiles around them: where a drawing that reaches one
  // pixel past its ink (the composition's ring) shows.
  std::vector<platform::Rect> RunsWithNeighbours() const;
  // What to upload for such a drawing: those tiles and the tiles that had ink at the scan
  // before (now cleared). A texture that takes these every frame holds the image wherever the
  // drawing reads, and nothing but zeros where it was not updated.
  std::vector<platform::Rect> UploadRuns() const;
  int InkedTiles() const;

 private:
  int width_ = 0;
  int height_ = 0;
  int columns_ = 0;
  int rows_ = 0;
  std::vector<std::uint8_t> inked_;
  std::vector<std::uint8_t> previous_;  // inked_ before the last scan

  std::vector<std::uint8_t> Grown() const;
  std::vector<platform::Rect> RunsOf(const std::vector<std::uint8_t>& marks) const;
};

}  // namespace vx::tridex

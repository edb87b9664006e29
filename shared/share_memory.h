// ShareMemoryManager: a frame-grab mapping holding one full canvas image of 32-bit pixels
// (width x height x 4 bytes, rows of width x 4 bytes), shared by the 3D workstation's render host
// and the workbench's 2D viewer, which render into it for screenshots.
//
// The block is a platform::SharedImage (an anonymous memfd mapping). Its name only labels it;
// it is unique per process and per manager ("vxView_FullWndDIB_<pid>_<n>", n counting the
// managers of the process), so two managers never share one block, and a reader that is handed
// the descriptor gets exactly this manager's image.
//
// Every write through the manager stays inside the mapping: Create makes a block of exactly
// w x h x 4 bytes (64-bit arithmetic; sizes that do not fit are refused) and the copies and the
// row flip check the block's real size before touching it.
//
// UI thread only; the mapping carries no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace vx {

class ShareMemoryManager {
 public:
  ShareMemoryManager();
  virtual ~ShareMemoryManager();
  ShareMemoryManager(const ShareMemoryManager&) = delete;
  ShareMemoryManager& operator=(const ShareMemoryManager&) = delete;

  // The mapping for a w x h image, or null. w <= 0 or h <= 0: null, and an existing mapping
  // stays. A mapping of exactly that size is returned unchanged with its pixels. Otherwise the
  // old mapping goes and a new zero-filled one is made; null (and no mapping) when that fails
  // or w x h x 4 bytes do not fit the address space.
  platform::SharedImage* Create(int w, int h);
  // Unmaps and closes the current mapping, if any.
  void Close();
  // Swaps rows i and height - 1 - i for i < height / 2 (a top-down image becomes bottom-up as a
  // BMP file stores it, and back).
  void FlipRows();
  // Copies a width x height image of 32-bit pixels (`strideBytes` per source row) into the
  // mapping, top row first. Only the part that lies inside both the source and the mapping is
  // copied; false when there is no mapping or nothing to copy.
  bool CopyPixels(const void* pixels, int width, int height, int strideBytes);

  // The current mapping (null when none), its size in pixels (0 when none) and its first pixel.
  platform::SharedImage* Mapping();
  const platform::SharedImage* Mapping() const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint8_t* View();
  const std::uint8_t* View() const;
  // The name the next mapping gets.
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  platform::SharedImage image_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> rowBuffer_;  // one row, for the flip
};

}  // namespace vx

// A read-back copy of a two-target pass's framebuffer (its colour image and its per-pixel value
// image) that can be written back into the compositing pool textures of the work set, so that
// layers rendered one after the other are composited with program 7.
//
// Contract: UI thread only, with the render context of the core current for ReadBack and
// UploadToPool. Rows are stored bottom-up, as GL reads them.
#pragma once

#include <cstdint>

#include "workstation/render/image_buffer.h"

namespace vx::tridex {

class vxViewCoreInterface;

// What the compositing code needs of the render host: its core and its canvas size in pixels.
class CanvasHost {
 public:
  virtual vxViewCoreInterface* RenderCore() = 0;  // null without a core
  virtual std::int32_t CanvasWidth() const = 0;
  virtual std::int32_t CanvasHeight() const = 0;

 protected:
  ~CanvasHost() = default;
};

class PixelSnapshot {
 public:
  // Four bytes per pixel, B, G, R, A; stride ((width x 32 + 31) / 32) x 4.
  ImageBuffer colour;
  // One float per pixel, rows aligned to 4 bytes.
  ImageBuffer value;

  PixelSnapshot() = default;
  PixelSnapshot(const PixelSnapshot&) = delete;
  PixelSnapshot& operator=(const PixelSnapshot&) = delete;

  // Frees both images.
  void Free();
  // Sizes both images to w x h and fills them with zero bytes.
  void Clear(std::int32_t width, std::int32_t height);
  // Reads (0, 0, w, h) of the framebuffer's attachment 0 (BGRA bytes) and attachment 1 (red as
  // float). The read framebuffer binding and its read buffer are restored; GL errors are dropped.
  void ReadBack(std::int32_t width, std::int32_t height, std::uint32_t framebuffer);
  // Writes the images into the pool textures (23, slot) and (24, slot) of the core, on texture
  // units 1 and 2; a pool texture of another size is resized first. Nothing for a slot other
  // than 0 or 1, a null core or empty images.
  void UploadToPool(std::int32_t slot, vxViewCoreInterface* core) const;
};

}  // namespace vx::tridex

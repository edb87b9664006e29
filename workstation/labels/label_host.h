// What the labels need of the canvas's render host, and nothing more: the window list, the
// canvas size, the host window that receives the label messages, the buffers the host reads
// after those messages, the rotation centre, the volumes and their value map, the dose source
// list and the GL primitives the labels draw with. The render host implements it; tests use a
// recording host.
//
// Contract: UI thread only. Pointers returned stay valid until the host changes the thing they
// point to (the window list, the value map) or is destroyed; callers do not keep them.
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/buffers.h"

namespace platform {
class MessageTarget;
}

namespace vx::tridex {

class WindowInterface;
class KalvorSourceList;
class GlPrimitives;

// The slice-view value map as the host last read it back (floats, bottom row first). The view
// that rendered it and the canvas size of that moment come with it: only the active view fills
// it, so a label must not read another view's numbers, nor a map of an older canvas size.
struct SliceValueMap {
  const float* values = nullptr;  // width x height, null when never filled
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t filledByWindow = -1;  // window id of the view that filled it; -1 none
};

class LabelHost {
 public:
  virtual ~LabelHost() = default;

  // The window manager's list; null for an index outside it or an empty entry.
  virtual int WindowCount() const = 0;
  virtual WindowInterface* GetWindow(int index) const = 0;

  // Canvas size in pixels, never below 1 x 1 once the host is set up.
  virtual int CanvasWidth() const = 0;
  virtual int CanvasHeight() const = 0;

  // The canvas window that receives the label messages; null before it exists.
  virtual platform::MessageTarget* HostWindow() const = 0;

  // What the host reads when a label message arrives: the event code and exported points of
  // WM_LABEL_POINTS (copied), the text of WM_LABEL_MESSAGE_TEXT.
  virtual void SetEventCode(int code) = 0;
  virtual void SetExportedPoints(const Point3* points, int count, int windowId) = 0;
  virtual void SetHostText(std::string_view text) = 0;

  // Centre of the current volume, in volume coordinates.
  virtual Point3 RotationCentre() const = 0;
  // The point the slice views' planes share (the cross point), in volume coordinates; hosts
  // without slice views of their own answer with the rotation centre.
  virtual Point3 MprCentre() const { return RotationCentre(); }

  // Volume records by index: value offset (signed 16 bits) and the volume's matrix (4x4).
  // False for an index outside the list or a missing record.
  virtual bool GetVolumeValueOffset(int index, std::int16_t& offset) const = 0;
  virtual bool GetVolumeMatrix(int index, float* matrix) const = 0;
  // Region fill of the current slice of that volume from the seed; the result is the host's.
  virtual int FloodFillSlice(int index, const Point3& seed) = 0;

  virtual SliceValueMap GetSliceValueMap() const = 0;

  // The canvas's dose sources; UploadKalvorSources sizes the render core's texture buffer (memory
  // type 12) to count x 24 bytes and uploads the first count sources.
  virtual KalvorSourceList* GetKalvorSources() = 0;
  virtual void UploadKalvorSources(int count) = 0;

  // What the GL pass draws points and lines with; null draws nothing.
  virtual GlPrimitives* GetGlPrimitives() = 0;
};

}  // namespace vx::tridex

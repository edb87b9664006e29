// What the curve editor and the colour preset picker need of the canvas's render host: its
// window manager (the views whose curves they edit), its display parameters (the default curves)
// and a frame. The render host implements it; tests use a recording host.
//
// Contract: UI thread only. Returned pointers stay valid while the host lives; callers fetch
// them afresh for every operation.
#pragma once

namespace vx::tridex {

class DisplayParams;
class WindowManager;

class CurveRenderHost {
 public:
  virtual ~CurveRenderHost() = default;
  // Null when the host has none.
  virtual WindowManager* GetWindowManager() = 0;
  virtual DisplayParams* GetDisplayParams() = 0;
  // Renders one frame of every view.
  virtual void RenderFrame() = 0;
  // The product mode: in 5 and 6 the editor and the picker work on the index slots' curves of
  // the display parameters; 0 unless the host says otherwise.
  virtual int ProductMode() const { return 0; }
};

}  // namespace vx::tridex

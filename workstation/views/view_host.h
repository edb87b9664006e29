// What the canvas's views and their window manager need of the render host, and nothing more:
// the window that receives their notifications, the label manager, the cursor set, the GL
// primitives of the overlay pass, the render core, the host matrix, the rotation and volume
// centres, the volumes' matrices and the few host actions the views trigger. The render host
// implements it; tests use a recording host.
//
// Contract: UI thread only. Returned pointers stay valid until the host changes or is destroyed;
// callers do not keep them across a message.
#pragma once

#include "shared/buffers.h"

namespace platform {
class DrawDC;
class MessageTarget;
}  // namespace platform

namespace vx::tridex {

class ContextMenu;
class CursorSet;
class GlPrimitives;
class LabelManager;
class MemoryInterface;
class ShowWork;
class SubscriptHost;
class WindowInterface;
class vxViewCoreInterface;

// The matrices of one volume of the host's list (column-major 4x4).
struct ViewVolumeGeometry {
  // Both map the unit cube of the volume to model space.
  float fitting[16];
  float texture[16];
  // Patient orientation: columns row direction, column direction, slice normal.
  float patientOrientation[16];
};

class ViewHost {
 public:
  virtual ~ViewHost() = default;

  // The canvas window; null before it exists (then no notification is sent).
  virtual platform::MessageTarget* HostWindow() const = 0;
  // The render host object itself, for the slot that hands it out; null in tests.
  virtual ShowWork* GetShowWork() const { return nullptr; }
  virtual LabelManager* GetLabelManager() const = 0;
  virtual CursorSet* GetCursorSet() const = 0;
  // Null draws nothing.
  virtual GlPrimitives* GetGlPrimitives() const = 0;
  virtual vxViewCoreInterface* GetRenderCore() const = 0;
  // Receives clicks on corner texts; null when nobody listens.
  virtual SubscriptHost* GetSubscriptHost() const { return nullptr; }

  // The orthographic projection that keeps units square on the canvas.
  virtual void GetHostMatrix(float* out) const = 0;
  virtual Point3 RotationCentre() const = 0;
  virtual Point3 VolumeCentre() const = 0;
  // Index of the current volume; false from GetVolumeGeometry names no volume.
  virtual int CurrentVolumeIndex() const = 0;
  virtual bool GetVolumeGeometry(int index, ViewVolumeGeometry& out) const = 0;
  // 4 is the MPR-layout product, whose maximise keeps the right part of the canvas.
  virtual int ProductMode() const = 0;

  // The frame around a view in the GL overlay pass.
  virtual void DrawWindowFrame(WindowInterface* view) = 0;
  // Clears the host's brush mask (flag 1) after a maximise toggle.
  virtual void ReadBrushMask(int flag) = 0;
  // The model shows of the host, in the GL and GDI passes; nothing while no models are loaded.
  virtual void DrawModelsGl(WindowInterface*) {}
  virtual void DrawModelsGdi(WindowInterface*, platform::DrawDC&) {}
  // The canvas's context menu (menu resource 242) once the host has loaded it; null before.
  virtual const ContextMenu* GetCanvasContextMenu() const { return nullptr; }
  // Reads attachment 0 of `framebuffer` (RGBA, the whole canvas) through the host's pixel buffer
  // into the 2D texture bound on texture unit 1, sized to the canvas.
  virtual void CopyFramebufferToTexture(MemoryInterface* /*framebuffer*/) {}
};

}  // namespace vx::tridex

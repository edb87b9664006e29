// What the surface view and multi-object view tests share: the volume view's recording host that
// also hands out a surface list and a render-object list, and a manager around it.
#pragma once

#include <algorithm>
#include <memory>

#include "tests/workstation/views/vr_fixture.h"
#include "workstation/gpu/render_objects.h"
#include "workstation/gpu/ssd_mesh.h"
#include "workstation/views/multi_object_vr_view.h"
#include "workstation/views/surface_view.h"

namespace vx::tridex::test {

class SurfaceTestHost : public VrTestHost,
                        public SurfaceMeshHost,
                        public RenderObjectHost,
                        public CanvasHost {
 public:
  explicit SurfaceTestHost(WindowManager* manager) : VrTestHost(manager), manager_(manager) {}
  SsdMeshList* SurfaceMeshes() override { return meshes.get(); }
  RenderObjList* RenderObjects() override { return objects.get(); }
  vxViewCoreInterface* RenderCore() override { return core; }
  std::int32_t CanvasWidth() const override { return manager_->CanvasWidth(); }
  std::int32_t CanvasHeight() const override { return manager_->CanvasHeight(); }

  std::unique_ptr<SsdMeshList> meshes = std::make_unique<SsdMeshList>(this);
  std::unique_ptr<RenderObjList> objects = std::make_unique<RenderObjList>(this);

 private:
  WindowManager* manager_;
};

struct SurfaceCanvas {
  explicit SurfaceCanvas(int width = 200, int height = 200) : host(&manager) {
    AttachVrHost(manager, host, width, height);
  }
  ~SurfaceCanvas() {
    // The views go before the lists they draw from.
    manager.DeleteAllWindows();
  }
  template <class View>
  View* Add(float x, float y, float w, float h) {
    return AddView<View>(manager, x, y, w, h);
  }
  WindowManager manager;
  SurfaceTestHost host;
};

}  // namespace vx::tridex::test

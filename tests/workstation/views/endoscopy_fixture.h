// What the endoscopy view tests share: the volume rendering test host extended by the slice
// views' host interface (the endoscopy view is a slice view by descent) and a label manager that
// holds the path labels.
#pragma once

#include <algorithm>
#include <iterator>
#include <memory>

#include "tests/workstation/views/vr_fixture.h"
#include "workstation/labels/endoscopy_path.h"
#include "workstation/labels/label_manager.h"
#include "workstation/views/endoscopy_view.h"

namespace vx::tridex::test {

class EndoscopyHost : public VrTestHost, public MprViewHost {
 public:
  explicit EndoscopyHost(WindowManager* manager) : VrTestHost(manager) { labels = &labelManager; }

  const VolumeData* GetVolumeData(int index) const override {
    return VrTestHost::GetVolumeData(index);
  }
  Point3 GetCrossPoint() const override { return cross; }
  void SetCrossPoint(const Point3& p) override { cross = p; }
  bool IsPaletteEnabled() const override { return false; }
  int GetEditStep() const override { return 0; }
  void GetDefaultWindowLevel(std::int32_t* words) const override {
    std::copy(std::begin(defaultWindow), std::end(defaultWindow), words);
  }
  void ReadPositionMapMpr(WindowInterface*, MemoryInterface*, int, int, int, int) override {}

  // A finished path label of the type (28 way, 29 ball) through the points; its id.
  int AddPath(int type, std::initializer_list<Point3> points) {
    LabelInterface* label = labelManager.CreateLabel(type, 0);
    for (const Point3& p : points) label->AppendPoint(p);
    labelManager.AddFinished(label);
    return label->GetId();
  }

  LabelManager labelManager;
  std::int32_t defaultWindow[4] = {400, 40, 0, 0};
};

struct EndoscopyCanvas {
  explicit EndoscopyCanvas(int width = 200, int height = 200) : host(&manager) {
    manager.SetHost(&host);
    manager.SetCanvasSize(width, height);
    host.canvasW = width, host.canvasH = height;
    VrManager::SquareUnitProjection(host.hostMatrix, width, height);
  }
  ~EndoscopyCanvas() { manager.DeleteAllWindows(); }
  WindowVE* Add(float x = 0, float y = 0, float w = 1, float h = 1) {
    auto view = std::make_unique<WindowVE>(&manager);
    view->SetPosition(x, y);
    view->SetSize(w, h);
    return static_cast<WindowVE*>(manager.GetWindow(manager.AddWindow(std::move(view))));
  }
  WindowManager manager;
  EndoscopyHost host;
};

}  // namespace vx::tridex::test

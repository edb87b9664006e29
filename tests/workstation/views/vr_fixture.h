// What the volume rendering view tests share: a recording host that also serves the volume
// rendering views (volumes, default curves, ray step, text channel, value map, CrossPoint).
#pragma once

#include <GL/glew.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/workstation/views/views_fixture.h"
#include "workstation/gpu/view_core.h"
#include "workstation/messages.h"
#include "workstation/render/volume_data.h"
#include "workstation/shell/display_params.h"
#include "workstation/views/vr_view.h"

namespace vx::tridex::test {

struct TextLine {
  std::intptr_t kind;
  std::string text;
  bool operator==(const TextLine&) const = default;
};

class VrTestHost : public RecordingViewHost, public VrViewHost {
 public:
  explicit VrTestHost(WindowManager* manager) : RecordingViewHost(manager) {
    onMessage = [this](std::uint32_t id, std::intptr_t, std::intptr_t l) {
      if (id == WM_TRANSFER_POINTS) lines.push_back({l, text});
    };
  }

  vxViewCoreInterface* GetRenderCore() const override { return core; }
  const VolumeData* GetVolumeData(int index) const override {
    auto it = data.find(index);
    return it == data.end() ? nullptr : it->second;
  }
  Point3 GetCrossPoint() const override { return cross; }
  void SetCrossPoint(const Point3& p) override { cross = p; }
  const OpacityTransferFunction* DefaultOpacityCurve() const override {
    return &params.defaultOpacity;
  }
  const ColorTransferFunction* DefaultColorCurve() const override { return &params.defaultColor; }
  IndexTransferFunctionSet* IndexFunctions() const override {
    return const_cast<IndexTransferFunctionSet*>(&params.indexFunctions);
  }
  bool ShadingSwitch(int which) const override { return shading && (which == 0 || which == 1); }
  float GetRayStep() const override { return adaptive ? rayStep * 2.0f : rayStep; }
  void SetAdaptiveStep(bool on) override { adaptive = on; }
  bool QuickFirstFrame() const override { return quickFirstFrame; }
  int GetEditStep() const override { return editStep; }
  std::string& TextChannel() override { return text; }
  void ReadPositionMapVr(WindowInterface*, MemoryInterface* source, int x, int y, int w,
                         int h) override {
    const int W = canvasW, H = canvasH;
    valueMap.assign(std::size_t(W) * H, 0.0f);
    std::vector<float> rect(std::size_t(w) * h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source->GetGlName());
    glReadBuffer(GL_COLOR_ATTACHMENT1);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, w, h, GL_RED, GL_FLOAT, rect.data());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        valueMap[std::size_t(y + r) * W + x + c] = rect[std::size_t(r) * w + c];
    ++mapReads;
  }
  const float* VrValueMap(int& w, int& h) const override {
    w = canvasW, h = canvasH;
    return valueMap.empty() ? nullptr : valueMap.data();
  }
  void AppendCutOutline(float x, float y) override { outline.push_back({x, y, 0}); }
  void ClearCutOutline() override { outline.clear(); }
  // As the render host: the cut takes the outline drawn so far, which is then forgotten.
  void CommitCut(int, const float*, bool) override {
    cuts.push_back(outline);
    outline.clear();
  }
  void SetNerveDiameter(float d) override { nerveDiameter = d; }
  SegmentBuffer* NerveSegments() override { return &segments; }

  // A cube volume of `mm` millimetres a side: texture and fitting map the unit cube to 0..mm.
  void AddCubeVolume(int index, VolumeData* volume, float mm) {
    ViewVolumeGeometry g;
    SetIdentity4x4(g.fitting);
    for (int i = 0; i < 3; ++i) g.fitting[5 * i] = mm;
    std::memcpy(g.texture, g.fitting, sizeof g.texture);
    SetIdentity4x4(g.patientOrientation);
    volumes[index] = g;
    data[index] = volume;
    volumeCentre = rotationCentre = {mm * 0.5f, mm * 0.5f, mm * 0.5f};
  }

  vxViewCoreInterface* core = nullptr;
  std::map<int, VolumeData*> data;
  Point3 cross{0, 0, 0};
  DisplayParams params;
  float rayStep = 0.004f;
  bool adaptive = false;
  bool quickFirstFrame = false;
  int editStep = 0;
  bool shading = true;
  std::string text;
  std::vector<TextLine> lines;
  std::vector<float> valueMap;
  int canvasW = 1, canvasH = 1;
  int mapReads = 0;
  std::vector<Point3> outline;
  std::vector<std::vector<Point3>> cuts;  // the outline of each committed cut
  float nerveDiameter = 0.0f;
  SegmentBuffer segments;
};

// Adds a view of the given class at a place and size in canvas fractions; the manager owns it.
template <class View>
View* AddView(WindowManager& manager, float x, float y, float w, float h) {
  auto view = std::make_unique<View>(&manager);
  view->SetPosition(x, y);
  view->SetSize(w, h);
  return static_cast<View*>(manager.GetWindow(manager.AddWindow(std::move(view))));
}

// Makes `host` the manager's host on a canvas of the given size, with the render host's projection.
inline void AttachVrHost(WindowManager& manager, VrTestHost& host, int width, int height);

// A manager with the VR host; the factory builds the real view classes.
struct VrManager {
  explicit VrManager(int width = 200, int height = 200) : host(&manager) {
    AttachVrHost(manager, host, width, height);
  }
  // The render host's projection: one unit as many pixels across as up (the shorter canvas
  // side spans -1..1), and a depth of -100..100 so a turned volume is never clipped.
  static void SquareUnitProjection(float* out, int width, int height) {
    const float w = float(std::max(1, width)), h = float(std::max(1, height));
    if (w <= h)
      BuildOrthoProjection(out, -w / h, w / h, -1.0f, 1.0f, -100.0f, 100.0f);
    else
      BuildOrthoProjection(out, -1.0f, 1.0f, -h / w, h / w, -100.0f, 100.0f);
  }
  template <class View>
  View* Add(float x, float y, float w, float h) {
    return AddView<View>(manager, x, y, w, h);
  }
  WindowManager manager;
  VrTestHost host;
};

inline void AttachVrHost(WindowManager& manager, VrTestHost& host, int width, int height) {
  manager.SetHost(&host);
  manager.SetCanvasSize(width, height);
  host.canvasW = width, host.canvasH = height;
  VrManager::SquareUnitProjection(host.hostMatrix, width, height);
}

}  // namespace vx::tridex::test

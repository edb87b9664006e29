// What the slice-view tests share: a recording host that also keeps the CrossPoint and the
// volumes' records (what the slice views need of the render host), volumes of chosen size,
// spacing and patient orientation, and a canvas with slice views in the usual layouts.
#pragma once

#include <QCoreApplication>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "shared/matrix4.h"
#include "views_fixture.h"
#include "workstation/render/volume_data.h"
#include "workstation/views/mpr_view.h"

namespace vx::tridex::test {

struct PositionMapRead {
  WindowInterface* view;
  int x, y, w, h;
};

class MprTestHost : public RecordingViewHost, public MprViewHost {
 public:
  explicit MprTestHost(WindowManager* manager) : RecordingViewHost(manager) {}

  // ---- ViewHost ----
  vxViewCoreInterface* GetRenderCore() const override { return core; }
  CursorSet* GetCursorSet() const override { return cursors; }

  // ---- MprViewHost ----
  Point3 GetCrossPoint() const override { return crossPoint; }
  void SetCrossPoint(const Point3& p) override { crossPoint = p; }
  const VolumeData* GetVolumeData(int index) const override {
    auto it = records.find(index);
    return it == records.end() ? nullptr : it->second.get();
  }
  void GetDefaultWindowLevel(std::int32_t* words) const override {
    std::memcpy(words, defaultWindow, sizeof defaultWindow);
  }
  void GrowRegionFromSeed(int volumeIndex, const float*, platform::Point pointer,
                          const float* seed) override {
    seeds.push_back({volumeIndex, pointer, {seed[0], seed[1], seed[2]}});
  }
  void ReadPositionMapMpr(WindowInterface* view, MemoryInterface*, int x, int y, int w,
                          int h) override {
    positionReads.push_back({view, x, y, w, h});
  }

  // A volume of w x h x n voxels of the spacing, its first voxel's corner at the model origin,
  // rows, columns and slices along the patient directions of `orientation` (9 direction
  // cosines, columns row, column, normal; identity when null). The host's projection keeps
  // millimetres square on a canvas of cw x ch and spans 1.3 times the largest extent.
  VolumeData& AddVolume(int index, int w, int h, int n, const float* spacing,
                        const float* orientation, int cw, int ch) {
    auto record = std::make_unique<VolumeData>();
    record->size[0] = w, record->size[1] = h, record->size[2] = n;
    for (int i = 0; i < 3; ++i) record->spacing[i] = spacing[i];
    ViewVolumeGeometry g;
    SetIdentity4x4(g.texture);
    g.texture[0] = float(w) * spacing[0];
    g.texture[5] = float(h) * spacing[1];
    g.texture[10] = float(n) * spacing[2];
    std::memcpy(g.fitting, g.texture, sizeof g.texture);
    SetIdentity4x4(g.patientOrientation);
    if (orientation)
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) g.patientOrientation[4 * c + r] = orientation[3 * c + r];
    volumes[index] = g;
    const Point3 centre{0.5f * g.texture[0], 0.5f * g.texture[5], 0.5f * g.texture[10]};
    volumeCentre = rotationCentre = crossPoint = centre;
    const float half = 0.65f * std::fmax(g.texture[0], std::fmax(g.texture[5], g.texture[10]));
    const float aspect = float(cw) / float(ch);
    BuildOrthoProjection(hostMatrix, -half * aspect, half * aspect, -half, half, -4 * half,
                         4 * half);
    records[index] = std::move(record);
    return *records[index];
  }

  Point3 crossPoint{0, 0, 0};
  std::map<int, std::unique_ptr<VolumeData>> records;
  std::int32_t defaultWindow[4] = {400, 40, 0, 0};
  std::vector<PositionMapRead> positionReads;
  vxViewCoreInterface* core = nullptr;
  CursorSet* cursors = nullptr;
  struct Seed {
    int volume;
    platform::Point pointer;
    Point3 texture;
  };
  std::vector<Seed> seeds;
};

// A canvas of slice views over one volume.
struct MprFixture {
  explicit MprFixture(int width = 400, int height = 400) : host(&manager), w(width), h(height) {
    if (!QCoreApplication::instance()) GuiApp();  // the GL tests make a QApplication first
    manager.SetHost(&host);
    manager.SetCanvasSize(width, height);
    manager.SetFactory([](WindowManager& m, int type) -> std::unique_ptr<WindowInterface> {
      if (type == 1) return std::make_unique<WindowMpr>(&m);
      return std::make_unique<RecordingView>(&m, type);
    });
  }
  // The views go first: they may reach the host (and its core) as they are destroyed.
  ~MprFixture() { manager.DeleteAllWindows(); }
  VolumeData& Volume(int vw, int vh, int vn, float sx, float sy, float sz,
                     const float* orientation = nullptr) {
    const float spacing[3] = {sx, sy, sz};
    return host.AddVolume(0, vw, vh, vn, spacing, orientation, w, h);
  }
  // A slice view of the kind over the rectangle (canvas fractions, y up).
  WindowMpr* Add(int kind, float x, float y, float fw, float fh) {
    auto view = manager.NewWindow(1);
    view->SetPosition(x, y);
    view->SetSize(fw, fh);
    view->SetOrientation(kind);
    view->ResetViewFrame();
    const int index = manager.AddWindow(std::move(view));
    auto* mpr = static_cast<WindowMpr*>(manager.GetWindow(index));
    mpr->ComputeMatrix(nullptr);
    return mpr;
  }
  // Transverse top left, coronal top right, sagittal bottom left, oblique bottom right.
  std::vector<WindowMpr*> Layout2x2() {
    return {Add(1, 0.0f, 0.5f, 0.5f, 0.5f), Add(2, 0.5f, 0.5f, 0.5f, 0.5f),
            Add(3, 0.0f, 0.0f, 0.5f, 0.5f), Add(4, 0.5f, 0.0f, 0.5f, 0.5f)};
  }
  // The canvas pixel (y down) of a model point in the view.
  static platform::Point PixelOf(WindowMpr& view, const Point3& p) {
    view.ComputeMatrix(nullptr);
    const float q[3] = {p.x, p.y, p.z};
    float ndc[3];
    TransformPoint3(ndc, q, view.GetModelMatrix());
    platform::Point out;
    view.NormalizedToPixel(out, ndc);
    return out;
  }

  WindowManager manager;
  MprTestHost host;
  int w, h;
};

}  // namespace vx::tridex::test

// What the CPR view tests share: a host that is the slice views' host, the CPR views' host and
// the labels' host at once (it records the uploaded path lists, the export state and pumps), a
// path label whose curve is exactly the points given (a polyline, framed by arc length), and a
// canvas with CPR views over one volume.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mpr_fixture.h"
#include "workstation/labels/cpr_path_tool.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_base.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/render/view_styles.h"
#include "workstation/shell/cpr_path_buffer.h"
#include "workstation/views/cpr_batch_view.h"
#include "workstation/views/cpr_projected_view.h"
#include "workstation/views/cpr_vertical_view.h"
#include "workstation/views/cpr_view.h"

namespace vx::tridex::test {

// Records the GL overlay texts and points.
class RecordingGl : public GlPrimitives {
 public:
  // DrawText makes one entry per call, in call order. The string is owned, so it outlives the
  // caller's text buffer.
  struct Text {
    float x, y;
    TextStyle style;
    std::string text;
  };
  // Keeps just the latest colour; recorded texts and points carry none of their own.
  void SetColor(float r, float g, float b) override { colour = {r, g, b}; }
  void SetLineWidth(float) override {}
  void SetPointSize(float) override {}
  // Appends, so the points of successive calls run together in one list with no mark between
  // calls.
  void DrawPoints(const Point3* v, int n) override { points.insert(points.end(), v, v + n); }
  void DrawLines(const Point3*, int) override {}
  void DrawLineLoop(const Point3*, int) override {}
  void DrawText(float x, float y, const TextStyle& style, std::string_view text) override {
    texts.push_back({x, y, style, std::string(text)});
  }
  std::vector<Text> texts;
  std::vector<Point3> points;
  Point3 colour{0, 0, 0};
};

class CprTestHost : public MprTestHost, public CprViewHost, public LabelHost {
 public:
  explicit CprTestHost(WindowManager* manager) : MprTestHost(manager), manager_(manager) {}

  // ---- CprViewHost ----
  void UploadCprPath(const float* d, const Point3* s, int count) override {
    // Both lists are replaced on each upload, so they hold the latest path while uploads keeps
    // counting. Every distance comes with four points: the band pair at the segment's start, then
    // the pair at its end.
    distances.assign(d, d + count);
    segments.assign(s, s + 4 * count);
    ++uploads;
    // Without a GL core the recording above is all that happens, so a test that needs no context
    // can leave core null.
    if (!core) return;
    path.owner = core;
    path.Resize(count);
    for (int k = 0; k < count; ++k) path.distances[k] = d[k];
    // A path of count segments has count + 1 frames of six floats, one pair of points each.
    std::vector<float> frames(std::size_t(count + 1) * 6);
    for (int k = 0; k <= count; ++k) {
      // Frame k is the opening pair of segment k; the last frame has no segment of its own and
      // takes the closing pair of the one before. With count 3 the frames start at points 0, 4, 8
      // and 10.
      const Point3* pair = k < count ? &s[4 * k] : &s[4 * (count - 1) + 2];
      const float v[6] = {pair[0].x, pair[0].y, pair[0].z, pair[1].x, pair[1].y, pair[1].z};
      std::copy(v, v + 6, frames.begin() + 6 * k);
    }
    path.SetMatrices(frames.data(), count + 1);
    float start = 0.0f;
    for (int k = 0; k < count; ++k) {
      // Each segment's matrix carries the arc length at which the segment starts: distances 2, 3
      // and 5 give 0, 2 and 5. This is written before Upload().
      path.matrices[k].m[3] = start;
      start += d[k];
    }
    path.Upload();
  }
  void SetPickedVolumePoint(const Point3& p) override { picked.push_back(p); }
  void SetBatchExportState(bool running, const std::string& p) override {
    exportStates.push_back({running, p});
  }
  bool PumpExportEvents() override {
    ++pumps;
    // The callback gets the count including this call, so the first pump passes 1. Returning true
    // asks for the cancel; with no callback the export runs on.
    return pump ? pump(pumps) : false;
  }

  // ---- LabelHost ----
  int WindowCount() const override { return manager_->WindowCount(); }
  WindowInterface* GetWindow(int index) const override { return manager_->GetWindow(index); }
  int CanvasWidth() const override { return manager_->CanvasWidth(); }
  int CanvasHeight() const override { return manager_->CanvasHeight(); }
  // Qualified because the plain name would call this override again without end.
  platform::MessageTarget* HostWindow() const override { return RecordingViewHost::HostWindow(); }
  void SetEventCode(int) override {}
  void SetExportedPoints(const Point3*, int, int) override {}
  void SetHostText(std::string_view) override {}
  Point3 RotationCentre() const override { return rotationCentre; }
  bool GetVolumeValueOffset(int, std::int16_t& offset) const override {
    offset = 0;
    return true;
  }
  bool GetVolumeMatrix(int, float* m) const override {
    SetIdentity4x4(m);
    return true;
  }
  int FloodFillSlice(int, const Point3&) override { return 0; }
  SliceValueMap GetSliceValueMap() const override { return {}; }
  KalvorSourceList* GetKalvorSources() override { return nullptr; }
  void UploadKalvorSources(int) override {}
  GlPrimitives* GetGlPrimitives() override { return gl; }

  std::vector<float> distances;
  std::vector<Point3> segments;
  int uploads = 0;
  CprPathBuffer path;
  std::vector<Point3> picked;
  std::vector<std::pair<bool, std::string>> exportStates;
  int pumps = 0;
  std::function<bool(int)> pump;

 private:
  WindowManager* manager_;
};

// A path whose curve is its points, framed along the polyline by arc length.
class PathTool : public LabelBase {
 public:
  // Takes the points by value and sets the type after the base is built, so one class can stand
  // for a CPR path or a nerve path.
  PathTool(LabelManager* manager, std::vector<Point3> points, int type = kLabelTypeCprTool)
      : LabelBase(manager), points_(std::move(points)) {
    type_ = type;
  }
  // The pointer refers to the tool's own storage, so SetPoints makes an earlier one stale. An
  // empty path gives null and count 0.
  const Point3* GetPoints(int& count) const override {
    count = int(points_.size());
    return points_.empty() ? nullptr : points_.data();
  }
  const CprParameters* GetCprParameters() const override { return &parameters; }
  // Walks the segments until s falls inside one. For (0,0,0), (3,0,0), (3,4,0), s = 5 leaves 2 mm
  // in the second segment: point (3,2,0), direction (0,1,0). At a joint the earlier segment wins,
  // so s = 3 still points along +x. Fewer than two points give false.
  bool GetCurveFrame(float s, Point3& point, Point3& direction) override {
    float walked = 0.0f;
    for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
      const Point3 a = points_[i], b = points_[i + 1];
      const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
      const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
      // Repeated points have no direction and would divide by zero; they are skipped and add no
      // length.
      if (len <= 1e-6f) continue;
      // The last segment accepts a larger s, so the path is extended in a straight line past its
      // end; a negative s likewise runs back from the first segment.
      if (s <= walked + len || i + 2 == points_.size()) {
        const float t = s - walked;
        direction = {dx / len, dy / len, dz / len};
        point = {a.x + t * direction.x, a.y + t * direction.y, a.z + t * direction.z};
        return true;
      }
      walked += len;
    }
    return false;
  }
  void SetCrossSectionWindow(int index) override { crossSectionWindow = index; }
  void SetCreateWindow(int index) override { createWndId_ = index; }
  // Swaps the points and tells nobody.
  void SetPoints(std::vector<Point3> points) { points_ = std::move(points); }

  CprParameters parameters;
  // Stays -2 until SetCrossSectionWindow is called.
  int crossSectionWindow = -2;

 private:
  std::vector<Point3> points_;
};

// A canvas of CPR views over one volume, with a label manager on the host.
struct CprFixture {
  explicit CprFixture(int width = 320, int height = 240) : host(&manager), w(width), h(height) {
    // Qt allows one application object per process, so an existing one is kept.
    if (!QCoreApplication::instance()) GuiApp();
    manager.SetHost(&host);
    manager.SetCanvasSize(width, height);
    labels.SetHost(&host);
    host.labels = &labels;
    // The type numbers passed to Add choose the real view class; other numbers give a
    // RecordingView that remembers its type.
    manager.SetFactory([](WindowManager& m, int type) -> std::unique_ptr<WindowInterface> {
      switch (type) {
        case 1: return std::make_unique<WindowMpr>(&m);
        case 4: return std::make_unique<WindowCpr>(&m);
        case 512: return std::make_unique<WindowBatch>(&m);
        case 1024: return std::make_unique<WindowCprVertical>(&m);
        case 2048: return std::make_unique<WindowProjectCpr>(&m);
        default: return std::make_unique<RecordingView>(&m, type);
      }
    });
  }
  ~CprFixture() {
    // Windows and labels go while the host they were given is still alive.
    manager.DeleteAllWindows();
    labels.DeleteAll();
  }
  VolumeData& Volume(int vw, int vh, int vn, float s = 1.0f) {
    const float spacing[3] = {s, s, s};
    return host.AddVolume(0, vw, vh, vn, spacing, nullptr, w, h);
  }
  template <class View>
  View* Add(int type, float x = 0, float y = 0, float fw = 1, float fh = 1) {
    auto view = manager.NewWindow(type);
    view->SetPosition(x, y);
    view->SetSize(fw, fh);
    const int index = manager.AddWindow(std::move(view));
    // The view was moved into the manager, so it is looked up again by its index.
    return static_cast<View*>(manager.GetWindow(index));
  }
  PathTool* Tool(std::vector<Point3> points, int type = kLabelTypeCprTool, int id = 7) {
    auto* tool = new PathTool(&labels, std::move(points), type);
    // The id is set before the tool is added; views select it through SetCprToolId, and the tests
    // rely on the default 7.
    tool->SetId(id);
    labels.AddFinished(tool);
    return tool;
  }

  // Declared before host, which takes its address on construction, and so destroyed after it.
  WindowManager manager;
  CprTestHost host;
  LabelManager labels;
  int w, h;
};

}  // namespace vx::tridex::test

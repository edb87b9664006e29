// What the view tests share: a render host that records the messages the views and the manager
// send (with a handler a test may set), volumes of chosen matrices, and a view that records its
// calls on top of the base behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "platform/messages.h"
#include "shared/matrix4.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_manager.h"
#include "workstation/views/view_host.h"
#include "workstation/views/window_base.h"
#include "workstation/views/window_frame.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex::test {

// The test program's one application, for fonts; never destroyed.
inline QGuiApplication& GuiApp() {
  // The lambda runs on the first call and its result is kept, so later calls return the same
  // object; Qt allows one application object per process.
  static QGuiApplication* app = [] {
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static rather than locals of the lambda.
    static int argc = 1;
    static char name[] = "workstation_views_test";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

struct Message {
  std::uint32_t id;
  std::intptr_t w;
  std::intptr_t l;
  bool operator==(const Message&) const = default;
};

class RecordingViewHost : public ViewHost, public platform::MessageTarget {
 public:
  explicit RecordingViewHost(WindowManager* manager) : manager_(manager) {
    SetIdentity4x4(hostMatrix);
  }

  // ---- MessageTarget ----
  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t w, std::intptr_t l) override {
    // The unsigned w is stored as signed, so a test can compare it with a value such as -1.
    // Recording comes before the handler, which therefore finds its own message at the back of the
    // list; messages sent from inside the handler follow it.
    messages.push_back({msg, std::intptr_t(w), l});
    if (onMessage) onMessage(msg, std::intptr_t(w), l);
    return 0;
  }

  // ---- ViewHost ----
  platform::MessageTarget* HostWindow() const override {
    // Clearing windowExists makes the host answer as one without a window. The cast is needed
    // because this method is const while the target it returns is not.
    return windowExists ? const_cast<RecordingViewHost*>(this) : nullptr;
  }
  LabelManager* GetLabelManager() const override { return labels; }
  CursorSet* GetCursorSet() const override { return nullptr; }
  GlPrimitives* GetGlPrimitives() const override { return gl; }
  vxViewCoreInterface* GetRenderCore() const override { return nullptr; }
  // Copies 64 bytes, sixteen 4-byte floats, so out must have room for a whole matrix.
  void GetHostMatrix(float* out) const override { std::memcpy(out, hostMatrix, 64); }
  Point3 RotationCentre() const override { return rotationCentre; }
  Point3 VolumeCentre() const override { return volumeCentre; }
  int CurrentVolumeIndex() const override { return currentVolume; }
  bool GetVolumeGeometry(int index, ViewVolumeGeometry& out) const override {
    auto it = volumes.find(index);
    // An index that was never added leaves out untouched.
    if (it == volumes.end()) return false;
    out = it->second;
    return true;
  }
  int ProductMode() const override { return productMode; }
  void DrawWindowFrame(WindowInterface* view) override {
    framesDrawn.push_back(view);
    // The call is recorded even without primitives; drawing needs gl. The last argument is true
    // only when view is the window at the manager's resolved active index.
    if (gl)
      DrawWindowFrameGl(*gl, *view, manager_->CanvasWidth(), manager_->CanvasHeight(),
                        manager_->GetWindow(manager_->ResolveActiveIndex()) == view);
  }
  void ReadBrushMask(int flag) override { brushMaskReads.push_back(flag); }

  // An identity volume: fitting, texture and patient orientation all the identity.
  void AddIdentityVolume(int index) {
    // Adding an index again replaces its geometry. The current volume and the two centres stay as
    // they were.
    ViewVolumeGeometry g;
    SetIdentity4x4(g.fitting);
    SetIdentity4x4(g.texture);
    SetIdentity4x4(g.patientOrientation);
    volumes[index] = g;
  }

  std::vector<Message> MessagesOf(std::uint32_t id) const {
    std::vector<Message> out;
    for (const Message& m : messages)
      if (m.id == id) out.push_back(m);
    return out;
  }

  std::vector<Message> messages;
  std::function<void(std::uint32_t, std::intptr_t, std::intptr_t)> onMessage;
  bool windowExists = true;
  LabelManager* labels = nullptr;
  GlPrimitives* gl = nullptr;
  // Has no initialiser of its own: the constructor fills it with the identity, and a fixture may
  // then overwrite it with a projection.
  float hostMatrix[16];
  Point3 rotationCentre{0, 0, 0};
  Point3 volumeCentre{0, 0, 0};
  int currentVolume = 0;
  std::map<int, ViewVolumeGeometry> volumes;
  int productMode = 0;
  std::vector<WindowInterface*> framesDrawn;
  std::vector<int> brushMaskReads;

 private:
  WindowManager* manager_;
};

// A base view that records the calls the manager routes to it.
class RecordingView : public WindowBase {
 public:
  RecordingView(WindowManager* manager, int type) : WindowBase(manager) { SetType(type); }

  int OnLButtonDown(std::uint32_t flags, platform::Point point) override {
    calls.push_back("ldown");
    // Sets bit 2 whatever the base returns, so a base result of 1 becomes 3; the button release
    // sets bit 4 in the same way.
    return WindowBase::OnLButtonDown(flags, point) | 2;
  }
  int OnLButtonUp(std::uint32_t flags, platform::Point point) override {
    calls.push_back("lup");
    return WindowBase::OnLButtonUp(flags, point) | 4;
  }
  int OnRButtonDown(std::uint32_t flags, platform::Point point) override {
    calls.push_back("rdown");
    return WindowBase::OnRButtonDown(flags, point);
  }
  // Does not call the base, so a move has no effect beyond the record and returns exactly 8.
  int OnMouseMove(std::uint32_t, platform::Point) override {
    calls.push_back("move");
    return 8;
  }
  bool HasTransferFunction() const override { return transfer; }
  bool GetSlicePlane(float* normal) const override {
    if (!hasPlane) return false;
    // The size is that of the member array, three floats; normal is written only when hasPlane is
    // set.
    std::memcpy(normal, plane, sizeof plane);
    return true;
  }
  void SetCprOffset(float offset) override { cprOffset = offset; }
  void AddColorPoint(float x, float r, float g, float b, float midpoint, float sharpness) override {
    // Points are kept in call order, with the fields in parameter order, and are not passed to the
    // base.
    colourPoints.push_back({x, r, g, b, midpoint, sharpness});
  }
  void AddOpacityPoint(float x, float y, float midpoint, float sharpness) override {
    opacityPoints.push_back({x, y, midpoint, sharpness});
  }

  std::vector<std::string> calls;
  bool transfer = false;
  bool hasPlane = false;
  float plane[3] = {0, 0, 1};
  // The starting value lets a test tell that no offset has been set; each call overwrites the
  // last.
  float cprOffset = -1000.0f;
  std::vector<std::array<float, 6>> colourPoints;
  std::vector<std::array<float, 4>> opacityPoints;
};

// A manager on a canvas with a recording host and views of the given rectangles (x, y, w, h).
struct ManagerFixture {
  explicit ManagerFixture(int width = 100, int height = 100) : host(&manager) {
    manager.SetHost(&host);
    manager.SetCanvasSize(width, height);
    // Every type number yields a RecordingView, which is what makes the downcast in Add valid; a
    // test that installs another factory must not use Add for its views.
    manager.SetFactory([](WindowManager& m, int type) -> std::unique_ptr<WindowInterface> {
      return std::make_unique<RecordingView>(&m, type);
    });
  }
  RecordingView* Add(int type, float x, float y, float w, float h) {
    auto view = manager.NewWindow(type);
    view->SetPosition(x, y);
    view->SetSize(w, h);
    // Ownership passes to the manager here, so the view is fetched again by its index and the
    // returned pointer must not be deleted.
    const int index = manager.AddWindow(std::move(view));
    return static_cast<RecordingView*>(manager.GetWindow(index));
  }

  // The manager and the host hold each other's addresses, so a fixture has to stay where it was
  // built and not be copied or moved.
  WindowManager manager;
  RecordingViewHost host;
};

}  // namespace vx::tridex::test

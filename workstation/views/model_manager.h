// The model library and the models the user places into the volume. The manager loads every
// "vx3dm" file of the program folder's "vxMDB" folder once; a pick creates a show (one placed
// copy of a library model with its own placement), which a click into a view places at the
// picked volume point. Placed shows are drawn lit in volume rendering views (GL, program 8, into
// the host's model targets) and as cut outlines in slice views (GDI), with a frame of corner
// brackets and three handles (move, rotate, remove) for the selected or hovered one.
//
// Contract: UI thread only; the GL pass needs the render context current. The manager owns the
// models and the shows; the host and the views are not owned and must outlive the calls that
// receive them. A show removed by its handle is deleted after the manager's walk over the shows
// has ended, never inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/draw/drawdc.h"
#include "platform/geometry.h"
#include "workstation/views/mesh_model.h"

namespace vx::tridex {

class ViewHost;
class WindowInterface;

// Model input and drawing are on ("ModelsEnabled" to the views and the model manager; set by
// LoadModelLibrary, the mode dialogs switch it).
extern int ModelsShown;
// 0 none; 1 .. 3: extra vertex array k of each model gives a second (white) outline.
extern int ModelExpansionLevel;

// What the manager needs of the render host.
class ModelHost {
 public:
  // Sets program 8's uniforms (mvp, model-view, light direction) and leaves program 0 bound.
  virtual void SetModelDrawUniforms(const float* mvp, const float* mv, const float* lightDir) = 0;
  // Program 8 of the render core; 0 when there is none.
  virtual std::uint32_t ModelProgram() const = 0;
  // The slice views' shared cross point (volume coordinates).
  virtual Point3 GetCrossPoint() const = 0;
  // Invalidates every shown view.
  virtual void InvalidateShownViews() = 0;
  // The model targets are cleared and drawn only while a show is placed.
  virtual void SetModelPass(bool on) = 0;

  virtual ~ModelHost() = default;
};

class ModelManager;

// What a view needs to hand its pointer events to the placed models: the render host's manager
// (null while the host has none). The render host implements it beside ViewHost.
class ModelManagerSource {
 public:
  virtual ModelManager* GetModelManager() = 0;

 protected:
  ~ModelManagerSource() = default;
};

// The model manager behind a view's host while model input is on (ModelsShown); null without
// a host, for a host that has no models, or while input is off.
ModelManager* ModelInputOf(ViewHost* host);

class ModelShowBase {
 public:
  enum State : std::int32_t { kCreated = 0, kPressed = 1, kPlaced = 2 };
  enum DragMode : std::int32_t { kMove = 1, kRotate = 2, kScale = 3 };

  explicit ModelShowBase(ModelManager* manager);
  virtual ~ModelShowBase() = default;
  ModelShowBase(const ModelShowBase&) = delete;
  ModelShowBase& operator=(const ModelShowBase&) = delete;

  virtual void DrawGdi(WindowInterface* view, platform::DrawDC& dc);
  virtual void DrawGl(WindowInterface* view);
  void SetModelIndex(int index) { modelIndex_ = index; }
  std::int32_t GetId() const { return id_; }
  virtual int OnLButtonDown(WindowInterface* view, std::uint32_t flags, platform::Point point);
  virtual int OnLButtonUp(WindowInterface* view, std::uint32_t flags, platform::Point point);
  virtual int OnMouseMove(WindowInterface* view, std::uint32_t flags, platform::Point point);
  // Inside the frame (at least 40 x 40 pixels about its centre); a show not yet placed has no
  // frame and claims every point of a shown view, so the click that places it reaches it.
  virtual int HitTest(WindowInterface* view, std::uint32_t flags, platform::Point point);
  bool HasDragMode() const { return dragMode_ != 0; }
  // Each of these needs `point` to differ from the last point seen; 1 when the placement moved.
  virtual int MoveByDrag(WindowInterface* view, platform::Point point);
  virtual int RotateByDrag(WindowInterface* view, platform::Point point);
  virtual int ScaleByDrag(WindowInterface* view, platform::Point point);
  virtual int HitTestAndSelect(WindowInterface* view, platform::Point point);

  // Column-major model-to-volume matrix.
  const float* Placement() const { return placement_; }
  void SetPlacement(const float* m);
  int State() const { return state_; }
  int DragModeValue() const { return dragMode_; }
  int ModelIndex() const { return modelIndex_; }
  int HandleSize() const { return handleSize_; }
  // The frame rectangle in canvas pixels (left, top, right, bottom); false without a model.
  bool ScreenRect(WindowInterface* view, platform::Rect& out) const;
  // The outline points of the last cut in `view` (model coordinates), for tests and tools.
  const std::vector<Point3>* CachedOutline(const WindowInterface* view, int which) const;
  // How often a cut was computed (the outline is kept while placement and plane stay).
  int CutsComputed() const { return cutsComputed_; }

 private:
  struct OutlineCache {
    const WindowInterface* view = nullptr;
    int which = 0;  // 0 the model, k the extra vertex array k
    float model[16];
    float plane[16];
    std::vector<Point3> points;
  };

  ModelDataBase* Model() const;
  void PixelTransform(WindowInterface* view, float* out) const;
  void CentredTransform(const ModelDataBase& model, float* out) const;
  void DrawFrame(WindowInterface* view, const platform::Rect& r, platform::DrawDC& dc);
  void DrawBrackets(const platform::Rect& r, platform::DrawDC& dc) const;
  void DrawHandles(const platform::Rect& r, platform::DrawDC& dc) const;
  void ClickHandles(WindowInterface* view, platform::Point point);
  const std::vector<Point3>& Outline(WindowInterface* view, ModelDataBase& model, int which,
                                     const float* mm, const float* mp);
  static void DrawPolyline(const std::vector<Point3>& points, const float* p, platform::DrawDC& dc);

  ModelManager* manager_;
  std::int32_t id_;
  std::int32_t modelIndex_ = -1;
  float placement_[16];
  std::int32_t state_ = kCreated;
  std::int32_t dragMode_ = kRotate;
  std::int32_t handleSize_ = 12;
  // The pointer point of the previous event, the reference of the drags.
  platform::Point lastPoint_{-1, -1};
  std::vector<OutlineCache> outlines_;
  int cutsComputed_ = 0;
};

class ModelManager {
 public:
  explicit ModelManager(ModelHost* host);
  ~ModelManager();
  ModelManager(const ModelManager&) = delete;
  ModelManager& operator=(const ModelManager&) = delete;

  int OnLButtonDown(WindowInterface* view, std::uint32_t flags, platform::Point point);
  int OnLButtonUp(WindowInterface* view, std::uint32_t flags, platform::Point point);
  int OnMouseMove(WindowInterface* view, std::uint32_t flags, platform::Point point);
  // The right-button release: clears the selection; 1 when there was one.
  int Deselect();
  int HitTest(WindowInterface* view, std::uint32_t flags, platform::Point point);

  // Loads every "vx3dm" file (more than 132 bytes, any letter case) of <programFolder>/vxMDB in
  // name order; ModelsShown := whether any loaded. Returns the number of models.
  int LoadModelLibrary(const std::string& programFolder);
  // Adds a model made elsewhere (tests, the built-in box); it gets an id.
  void AddModel(std::unique_ptr<ModelDataBase> model);
  ModelShowBase* CreateModelShow(int modelIndex);
  void AddModelShow(ModelShowBase* show);
  void RemoveModelShow(ModelShowBase* show);
  void ClearModelShows();
  void DrawModelsGdi(WindowInterface* view, platform::DrawDC& dc);
  // The GL pass of one view: every placed show.
  void DrawModelsGl(WindowInterface* view);

  // Marks a show for removal once the current walk over the shows has ended.
  void RequestRemoval(ModelShowBase* show);

  ModelHost* Host() const { return host_; }
  ModelDataBase* GetModel(int index) const;
  int ModelCount() const { return static_cast<int>(models_.size()); }
  const std::vector<std::unique_ptr<ModelShowBase>>& Shows() const { return shows_; }
  ModelShowBase* ShowBeingPlaced() const { return placing_.get(); }
  bool IsPlaced(const ModelShowBase* show) const;
  std::int32_t selectedId = -1;
  std::int32_t hoveredId = -1;

 private:
  void RemovePending();

  std::vector<std::unique_ptr<ModelShowBase>> shows_;
  std::unique_ptr<ModelShowBase> placing_;
  ModelHost* host_;
  std::vector<std::unique_ptr<ModelDataBase>> models_;
  std::vector<ModelShowBase*> pendingRemoval_;
  int walking_ = 0;
};

}  // namespace vx::tridex

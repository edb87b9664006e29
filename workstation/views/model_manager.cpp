/*
 * Lets the user place surface models in the volume, drag them about and see them in the views. The
 * manager owns the models and the shows; a show holds a model index and a placement matrix, so
 * several shows can share one model. A new show waits in placing_ until a press and release in a
 * view gives it a volume point, then moves to shows_. Mouse events pass through the manager to the
 * shows, and a removal asked for during such a walk waits until the walk ends. Volume rendering
 * views draw the surface with OpenGL, while slice views draw its cross-section through GDI.
 */
#include "workstation/views/model_manager.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "shared/matrix4.h"
#include "workstation/labels/window_interface.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/views/matrix_steps.h"
#include "workstation/views/view_frame.h"
#include "workstation/views/view_host.h"

namespace vx::tridex {

// Gates input and drawing alike; LoadModelLibrary clears it and sets it again once a model file
// loads.
int ModelsShown = 1;
// Levels 1 to 3 make DrawGdi add a second outline, cut from the attribute array of that number;
// other values add none.
int ModelExpansionLevel = 0;

namespace {

// Ids start at 0 and count up, which leaves -1 free to mean no show in selectedId and hoveredId.
std::atomic<std::int32_t> g_showCounter{0};

constexpr int kTypeMpr = 1;
constexpr int kTypeVr = 2;
constexpr int kTypeMip = 16;
constexpr int kTypeCprVertical = 1024;
constexpr int kModelCursor = 21;

bool InsideView(WindowInterface* view, platform::Point point) {
  return view != nullptr && view->IsShown() && view->HitTest(point);
}

void SetCursor(WindowInterface* view, int state) {
  if (CursorSet* cursors = view->GetCursorSet()) cursors->Select(kModelCursor, state);
}

// Matrices are column-major with the translation in elements 12 to 14. Adding 0.5 before the cut
// to int rounds a pixel position to the nearest: 10.6 becomes 11.1 and then 11.
platform::Point Project(const float* p, const Point3& q) {
  const float x = p[0] * q.x + p[4] * q.y + p[8] * q.z + p[12];
  const float y = p[1] * q.x + p[5] * q.y + p[9] * q.z + p[13];
  return {static_cast<int>(x + 0.5f), static_cast<int>(y + 0.5f)};
}

}  // namespace

// A null host gives null as well, since dynamic_cast passes a null pointer through.
ModelManager* ModelInputOf(ViewHost* host) {
  if (!ModelsShown) return nullptr;
  auto* source = dynamic_cast<ModelManagerSource*>(host);
  return source != nullptr ? source->GetModelManager() : nullptr;
}

// ---- a show ----------------------------------------------------------------------------------

ModelShowBase::ModelShowBase(ModelManager* manager)
    : manager_(manager), id_(g_showCounter.fetch_add(1)) {
  // Identity leaves the model at the volume's origin until the placing click moves it.
  SetIdentity4x4(placement_);
}

void ModelShowBase::SetPlacement(const float* m) { std::memcpy(placement_, m, sizeof placement_); }

// The model is looked up by index on each use, so a bad index or a missing manager shows up as
// null, which the callers check.
ModelDataBase* ModelShowBase::Model() const {
  return manager_ != nullptr ? manager_->GetModel(modelIndex_) : nullptr;
}

// Takes a point of the model, already centred on the origin, through the placement and then to
// pixels. Without a model the result is identity.
void ModelShowBase::PixelTransform(WindowInterface* view, float* out) const {
  if (Model() == nullptr) {
    SetIdentity4x4(out);
    return;
  }
  LabelPickContext context;
  view->FillPickContext(context);
  MultiplyMatrix4x4(out, context.modelToPixel, placement_);
}

// Shifts the middle of the bounds to the origin before the placement applies. With x bounds of 10
// and 30 the shift is -20, so the vertex at x = 20 lands on the placement's own position.
void ModelShowBase::CentredTransform(const ModelDataBase& model, float* out) const {
  const float* b = model.GetBounds();
  float t[16];
  BuildTranslation4x4(t, -(b[0] + b[3]) * 0.5f, -(b[1] + b[4]) * 0.5f, -(b[2] + b[5]) * 0.5f);
  MultiplyMatrix4x4(out, placement_, t);
}

// Projects the eight corners of the model's box and takes their smallest and largest pixel
// positions. The box is built around the origin from the extent, which is why PixelTransform is
// used here without the centring shift. On false, out is left as it was.
bool ModelShowBase::ScreenRect(WindowInterface* view, platform::Rect& out) const {
  ModelDataBase* model = Model();
  if (model == nullptr || view == nullptr) return false;
  float p[16];
  PixelTransform(view, p);
  float e[3];
  model->GetExtent(e[0], e[1], e[2]);
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  for (int c = 0; c < 8; ++c) {
    // Each bit of c picks the side on one axis: c = 5 is +x, -y, +z.
    const float q[3] = {(c & 1 ? 0.5f : -0.5f) * e[0], (c & 2 ? 0.5f : -0.5f) * e[1],
                        (c & 4 ? 0.5f : -0.5f) * e[2]};
    for (int r = 0; r < 2; ++r) {
      const float v = p[r] * q[0] + p[4 + r] * q[1] + p[8 + r] * q[2] + p[12 + r];
      lo[r] = std::min(lo[r], v);
      hi[r] = std::max(hi[r], v);
    }
  }
  out = {static_cast<int>(lo[0] + 0.5f), static_cast<int>(lo[1] + 0.5f),
         static_cast<int>(hi[0] + 0.5f), static_cast<int>(hi[1] + 0.5f)};
  return true;
}

int ModelShowBase::HitTest(WindowInterface* view, std::uint32_t, platform::Point point) {
  if (view == nullptr || !view->IsShown()) return 0;
  // Before its click the show sits at the volume's origin; a frame there would let only a
  // click on the origin place it.
  if (state_ != kPlaced) return InsideView(view, point) ? 1 : 0;
  platform::Rect r;
  if (!ScreenRect(view, r)) return 0;
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // A small model still gets a target 20 pixels to each side of its centre. A frame from x = 100
  // to 110 has its centre at 105 and is hit from 86 to 124.
  const int hw = std::max(20, (r.right - r.left) / 2), hh = std::max(20, (r.bottom - r.top) / 2);
  return (cx - hw < point.x && point.x < cx + hw && cy - hh < point.y && point.y < cy + hh) ? 1 : 0;
}

int ModelShowBase::HitTestAndSelect(WindowInterface* view, platform::Point point) {
  if (!HitTest(view, 0, point)) return 0;
  // A show still being placed is not in the manager's list and so does not become the selection.
  if (manager_ != nullptr && manager_->IsPlaced(this)) manager_->selectedId = id_;
  return 1;
}

int ModelShowBase::OnLButtonDown(WindowInterface* view, std::uint32_t, platform::Point point) {
  if (!InsideView(view, point)) return 0;
  // The first drag step measures from here.
  lastPoint_ = point;
  // The first press only arms the show; the release places it, so 0 is returned and nothing is
  // repainted yet.
  if (state_ == kCreated) {
    state_ = kPressed;
    return 0;
  }
  if (state_ == kPlaced) return HitTestAndSelect(view, point);
  return 0;
}

int ModelShowBase::OnLButtonUp(WindowInterface* view, std::uint32_t, platform::Point point) {
  if (!InsideView(view, point)) return 0;
  if (state_ == kPressed) {
    Point3 p;
    // When no volume point lies under the pointer the show stays in kPressed, and a later release
    // tries again.
    if (!view->PickVolumePoint(p, point)) return 0;
    float t[16], m[16];
    BuildTranslation4x4(t, p.x, p.y, p.z);
    // The translation multiplies from the left, so the picked point is added in volume
    // coordinates, after whatever the placement already does.
    MultiplyMatrix4x4(m, t, placement_);
    SetPlacement(m);
    state_ = kPlaced;
    // This moves ownership of the show from placing_ to the list; the object itself stays where it
    // is, so the method can go on. The state is set first, so the show joins the list as placed.
    if (manager_ != nullptr) manager_->AddModelShow(this);
    return 1;
  }
  if (state_ == kPlaced) ClickHandles(view, point);
  return 0;
}

int ModelShowBase::OnMouseMove(WindowInterface* view, std::uint32_t flags, platform::Point point) {
  if (!InsideView(view, point) || state_ != kPlaced) return 0;
  // Bit 0 of the flags is the left button. Without it the pointer only hovers, but lastPoint_
  // still follows so that a drag does not start with a jump.
  if ((flags & 1) == 0) {
    SetCursor(view, 0);
    lastPoint_ = point;
    return 0;
  }
  int moved = 0;
  switch (dragMode_) {
    case kMove: moved = MoveByDrag(view, point); break;
    case kRotate: moved = RotateByDrag(view, point); break;
    case kScale: moved = ScaleByDrag(view, point); break;
    default: break;
  }
  lastPoint_ = point;
  SetCursor(view, 1);
  return moved;
}

// Moves by the difference of the two picked volume points, so the model keeps up with the pointer:
// picks at x = 10 and then x = 12 shift it by 2. If either pick fails, this step is skipped.
int ModelShowBase::MoveByDrag(WindowInterface* view, platform::Point point) {
  if (point == lastPoint_) return 0;
  Point3 p1, p0;
  if (!view->PickVolumePoint(p1, point) || !view->PickVolumePoint(p0, lastPoint_)) return 0;
  float t[16], m[16];
  BuildTranslation4x4(t, p1.x - p0.x, p1.y - p0.y, p1.z - p0.z);
  MultiplyMatrix4x4(m, t, placement_);
  SetPlacement(m);
  return 1;
}

// The larger of the two pointer movements chooses the axis, z for sideways and x for up or down,
// and equal movements turn nothing. The angle uses the full length of the drag: dx = 30 and dy =
// 40 give a length of 50 and an angle of 0.15 about +x.
int ModelShowBase::RotateByDrag(WindowInterface*, platform::Point point) {
  if (point == lastPoint_) return 0;
  const int dx = point.x - lastPoint_.x, dy = point.y - lastPoint_.y;
  if (dx == 0 && dy == 0) return 0;
  float axis[3];
  if (std::abs(dx) > std::abs(dy)) {
    axis[0] = 0, axis[1] = 0, axis[2] = dx > 0 ? 1.0f : -1.0f;
  } else if (std::abs(dx) < std::abs(dy)) {
    axis[0] = dy < 0 ? -1.0f : 1.0f, axis[1] = 0, axis[2] = 0;
  } else {
    return 0;
  }
  const float angle = 0.003f * std::sqrt(float(dx * dx + dy * dy));
  float r[16], n[16];
  BuildRotation4x4(r, angle, axis[0], axis[1], axis[2]);
  // From the left, the turn is about the volume's axes and not the model's own, so a drag acts the
  // same however the model is already turned.
  MultiplyMatrix4x4(n, r, placement_);
  // About its own position: the translation stays.
  n[12] = placement_[12];
  n[13] = placement_[13];
  n[14] = placement_[14];
  SetPlacement(n);
  return 1;
}

int ModelShowBase::ScaleByDrag(WindowInterface*, platform::Point point) {
  if (point == lastPoint_) return 0;
  const float f = point.y < lastPoint_.y ? 1.1f : 0.9f;
  float s[16], m[16];
  SetIdentity4x4(s);
  s[0] = s[5] = s[10] = f;
  // From the right, the factor acts on the model before its placement, so the translation is
  // unchanged. It applies once per mouse move whatever the distance: three moves upwards give 1.1
  // * 1.1 * 1.1 = 1.331.
  MultiplyMatrix4x4(m, placement_, s);
  SetPlacement(m);
  return 1;
}

// The areas tested here must match the tiles that DrawHandles paints. With r.right = 200, r.top =
// 50 and a handle size of 16, x runs from 203 to 218, and y from 51 to 66 is move, 67 to 82 rotate
// and 83 to 98 remove.
void ModelShowBase::ClickHandles(WindowInterface* view, platform::Point point) {
  platform::Rect r;
  if (!ScreenRect(view, r)) return;
  const int d = r.right + 2, k = handleSize_, t = r.top;
  if (!(d < point.x && point.x <= d + k)) return;
  if (t < point.y && point.y <= t + k) {
    dragMode_ = kMove;
  } else if (t + k < point.y && point.y <= t + 2 * k) {
    dragMode_ = kRotate;
  } else if (t + 2 * k < point.y && point.y <= t + 3 * k) {
    // The manager is usually walking its shows when this click arrives. Asking for the removal,
    // not erasing at once, keeps this object alive until its method has returned.
    if (manager_ != nullptr) manager_->RequestRemoval(this);
  }
}

void ModelShowBase::DrawGl(WindowInterface* view) {
  ModelDataBase* model = Model();
  ModelHost* host = manager_ != nullptr ? manager_->Host() : nullptr;
  if (state_ != kPlaced || model == nullptr || host == nullptr || view == nullptr ||
      !view->IsShown() || !view->IsCprVerticalReady() || view->GetType() != kTypeVr) {
    return;
  }
  // A volume rendering view in maximum-intensity mode has no depth for a surface to sit in.
  if (const ViewRenderParams* p = view->GetRenderParameters();
      p != nullptr && p->words[ViewRenderParams::kMipFlag] != 0) {
    return;
  }
  float scratch[16];
  view->RecomputeMatrices(scratch);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  float centred[16], mv[16];
  CentredTransform(*model, centred);
  MultiplyMatrix4x4(mv, view->GetModelMatrix(), centred);
  // Costs nothing once the model is uploaded; a stale model is uploaded afresh here, before its
  // first draw.
  model->UploadToGpu();
  float light[3] = {0, 0, 1};
  if (const ViewFrame* frame = view->GetViewFrame()) {
    // The light points against the viewing direction, so surfaces facing the viewer are lit.
    // Without a frame it stays (0, 0, 1).
    for (int i = 0; i < 3; ++i) light[i] = -frame->forward[i];
  }
  host->SetModelDrawUniforms(mv, centred, light);
  glUseProgram(host->ModelProgram());
  model->DrawGl();
  glUseProgram(0);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
}

// Keeps one cut for each pair of view and attribute array, and cuts again only when the model or
// plane matrix differs in its bytes. A changed matrix overwrites the entry in place, so dragging
// does not make the cache grow. The reference points into that cache, so use it before asking for
// another outline.
const std::vector<Point3>& ModelShowBase::Outline(WindowInterface* view, ModelDataBase& model,
                                                  int which, const float* mm, const float* mp) {
  for (OutlineCache& c : outlines_) {
    if (c.view != view || c.which != which) continue;
    if (std::memcmp(c.model, mm, sizeof c.model) == 0 &&
        std::memcmp(c.plane, mp, sizeof c.plane) == 0) {
      return c.points;
    }
    std::memcpy(c.model, mm, sizeof c.model);
    std::memcpy(c.plane, mp, sizeof c.plane);
    // The adjacency supplies the edges and vertexSource the positions, so one set of edges serves
    // every attribute array. The pointer is set before the cut because CrossSection is not given
    // the array itself.
    model.adjacency.vertexSource = &model.GetAttributeArray(which);
    model.adjacency.CrossSection(c.points, mm, mp);
    ++cutsComputed_;
    return c.points;
  }
  OutlineCache& c = outlines_.emplace_back();
  c.view = view;
  c.which = which;
  std::memcpy(c.model, mm, sizeof c.model);
  std::memcpy(c.plane, mp, sizeof c.plane);
  model.adjacency.vertexSource = &model.GetAttributeArray(which);
  model.adjacency.CrossSection(c.points, mm, mp);
  ++cutsComputed_;
  return c.points;
}

// Returns the last cut without comparing matrices, so it may belong to an earlier placement or
// plane; null means none has been made for this pair.
const std::vector<Point3>* ModelShowBase::CachedOutline(const WindowInterface* view,
                                                        int which) const {
  for (const OutlineCache& c : outlines_) {
    if (c.view == view && c.which == which) return &c.points;
  }
  return nullptr;
}

void ModelShowBase::DrawPolyline(const std::vector<Point3>& points, const float* p,
                                 platform::DrawDC& dc) {
  if (points.size() < 2) return;
  const platform::Point first = Project(p, points.front());
  dc.MoveTo(first.x, first.y);
  for (std::size_t k = 1; k < points.size(); ++k) {
    const platform::Point q = Project(p, points[k]);
    dc.LineTo(q.x, q.y);
  }
  // Returns to the first point, since the list does not repeat it to close the outline.
  dc.LineTo(first.x, first.y);
}

void ModelShowBase::DrawGdi(WindowInterface* view, platform::DrawDC& dc) {
  ModelDataBase* model = Model();
  if (model == nullptr || view == nullptr || !view->IsShown() || !view->IsCprVerticalReady()) {
    return;
  }
  const int type = view->GetType();
  if (type != kTypeMpr && type != kTypeCprVertical && type != kTypeVr && type != kTypeMip) return;
  platform::Rect r;
  // The result can be ignored: the model and the view were checked above, and ScreenRect fails on
  // nothing else.
  ScreenRect(view, r);
  DrawFrame(view, r, dc);
  const ViewFrame* frame = view->GetViewFrame();
  if ((type != kTypeMpr && type != kTypeCprVertical) || frame == nullptr) return;
  float mp[16];
  frame->GetFrameToWorld(mp, 1);
  if (type == kTypeMpr) {
    // The cutting plane takes its directions from the frame but passes through the shared cross
    // point. manager_ cannot be null here, because Model() would have returned null.
    const Point3 c = manager_->Host() != nullptr ? manager_->Host()->GetCrossPoint() : Point3{};
    mp[12] = c.x, mp[13] = c.y, mp[14] = c.z;
  } else {
    mp[12] = frame->centre[0], mp[13] = frame->centre[1], mp[14] = frame->centre[2];
  }
  // The cut follows the surface as drawn: the model centred on its placement.
  float mm[16], p[16];
  CentredTransform(*model, mm);
  LabelPickContext context;
  view->FillPickContext(context);
  // The cut points come back in the model's own coordinates, so the centring matrix has to be part
  // of the way to pixels.
  MultiplyMatrix4x4(p, context.modelToPixel, mm);
  DrawPolyline(Outline(view, *model, 0, mm, mp), p, dc);
  const int level = ModelExpansionLevel;
  if (level >= 1 && level <= 3) {
    // The edges index the model's vertices: a shorter extra array cannot be cut.
    if (model->GetAttributeArray(level).size() < model->vertices.size()) return;
    const platform::Pen previous = dc.SelectPen(
        {type == kTypeMpr ? platform::PenStyle::Solid : platform::PenStyle::Dot, 1, 0xFFFFFF});
    DrawPolyline(Outline(view, *model, level, mm, mp), p, dc);
    dc.SelectPen(previous);
  }
  // The adjacency belongs to the model, which other shows may share, so it is pointed back at the
  // plain vertices.
  model->adjacency.vertexSource = &model->vertices;
}

void ModelShowBase::DrawFrame(WindowInterface* view, const platform::Rect& r,
                              platform::DrawDC& dc) {
  if (manager_ == nullptr || (id_ != manager_->selectedId && id_ != manager_->hoveredId)) return;
  // A COLORREF holds red in the low byte: the selected show is orange (253, 182, 34) and a hovered
  // one green. A show that is both counts as selected.
  const platform::COLORREF colour = id_ == manager_->selectedId
                                        ? platform::COLORREF(253 | 182 << 8 | 34 << 16)
                                        : platform::COLORREF(0 | 255 << 8 | 0 << 16);
  const platform::Pen previous = dc.SelectPen({platform::PenStyle::Solid, 1, colour});
  DrawBrackets(r, dc);
  if (view->IsActive()) DrawHandles(r, dc);
  dc.SelectPen(previous);
}

void ModelShowBase::DrawBrackets(const platform::Rect& r, platform::DrawDC& dc) const {
  const int l = r.left, t = r.top, rr = r.right, b = r.bottom;
  const auto path = [&](std::initializer_list<platform::Point> pts) {
    auto it = pts.begin();
    dc.MoveTo(it->x, it->y);
    for (++it; it != pts.end(); ++it) dc.LineTo(it->x, it->y);
    // LineTo leaves the end point out; the corner marks end on it.
    const platform::Point last = *(pts.end() - 1);
    dc.SetPixel(last.x, last.y, dc.CurrentPen().color);
  };
  // Up to 11 pixels in either direction the corner marks would crowd each other, so a closed
  // rectangle is drawn instead.
  if (std::abs(l - rr) > 11 && std::abs(t - b) > 11) {
    path({{l - 1, t + 6}, {l - 1, t}, {l + 5, t}});
    path({{rr - 6, t}, {rr, t}, {rr, t + 6}});
    path({{rr, b - 6}, {rr, b}, {rr - 6, b}});
    path({{l - 1, b - 6}, {l - 1, b}, {l + 5, b}});
  } else {
    path({{l, t}, {rr, t}, {rr, b}, {l, b}, {l, t}});
  }
}

// The three handles beside the frame: move (arrows), rotate (a turning arc) and remove (a
// cross), each a dark tile of the handle size; the chosen drag mode's tile is lit.
void ModelShowBase::DrawHandles(const platform::Rect& r, platform::DrawDC& dc) const {
  // Position and size repeat those in ClickHandles; change both together. The ink is the pen
  // DrawFrame selected, so the handles share the frame's colour.
  const int k = handleSize_, x = r.right + 2;
  const platform::COLORREF ink = dc.CurrentPen().color;
  for (int h = 0; h < 3; ++h) {
    const int y = r.top + h * k;
    const bool chosen = (h == 0 && dragMode_ == kMove) || (h == 1 && dragMode_ == kRotate);
    dc.FillRect({x, y, x + k, y + k}, chosen ? platform::COLORREF(0x705030) : 0x302820);
    dc.FrameRect({x, y, x + k, y + k}, ink);
    // The arm length leaves a margin inside the tile: a handle size of 16 gives a = 5. The extra
    // pixel in the LineTo calls below makes up for the end point that LineTo leaves out.
    const int cx = x + k / 2, cy = y + k / 2, a = k / 2 - 3;
    if (h == 0) {
      dc.MoveTo(cx - a, cy);
      dc.LineTo(cx + a + 1, cy);
      dc.MoveTo(cx, cy - a);
      dc.LineTo(cx, cy + a + 1);
    } else if (h == 1) {
      dc.Arc(cx - a, cy - a, cx + a + 1, cy + a + 1, cx + a, cy, cx, cy - a);
      dc.MoveTo(cx, cy - a - 1);
      dc.LineTo(cx - 2, cy - a + 2);
    } else {
      dc.MoveTo(cx - a, cy - a);
      dc.LineTo(cx + a + 1, cy + a + 1);
      dc.MoveTo(cx + a, cy - a);
      dc.LineTo(cx - a - 1, cy + a + 1);
    }
  }
}

// ---- the manager -----------------------------------------------------------------------------

ModelManager::ModelManager(ModelHost* host) : host_(host) {}

// Shows go before the models they look up. ClearModelShows also calls the host, so the host must
// outlive the manager.
ModelManager::~ModelManager() {
  ClearModelShows();
  placing_.reset();
  models_.clear();
}

ModelDataBase* ModelManager::GetModel(int index) const {
  if (index < 0 || index >= static_cast<int>(models_.size())) return nullptr;
  return models_[static_cast<std::size_t>(index)].get();
}

bool ModelManager::IsPlaced(const ModelShowBase* show) const {
  return std::any_of(shows_.begin(), shows_.end(), [&](const auto& s) { return s.get() == show; });
}

// Every show gets the press, even after one has taken it, so where shows overlap the last one hit
// in the list ends up selected. While walking_ is above zero removals are only noted, which keeps
// the loop's iterators valid.
int ModelManager::OnLButtonDown(WindowInterface* view, std::uint32_t flags, platform::Point point) {
  if (!ModelsShown) return 0;
  int result = 0;
  ++walking_;
  for (const auto& show : shows_) result |= show->OnLButtonDown(view, flags, point);
  if (placing_) result |= placing_->OnLButtonDown(view, flags, point);
  --walking_;
  RemovePending();
  return result;
}

int ModelManager::OnLButtonUp(WindowInterface* view, std::uint32_t flags, platform::Point point) {
  if (!ModelsShown) return 0;
  int result = 0;
  ++walking_;
  // By index: a show being placed joins the list inside this walk.
  for (std::size_t i = 0; i < shows_.size(); ++i) {
    result |= shows_[i]->OnLButtonUp(view, flags, point);
  }
  // The show being placed comes after the list. If it were placed first, the loop would hand it
  // the same release again, now as a click on its handles. This call may leave placing_ empty.
  if (placing_) result |= placing_->OnLButtonUp(view, flags, point);
  --walking_;
  RemovePending();
  return result;
}

int ModelManager::OnMouseMove(WindowInterface* view, std::uint32_t flags, platform::Point point) {
  if (!ModelsShown) return 0;
  int result = 0;
  ++walking_;
  for (const auto& show : shows_) {
    // Only the selected show follows the mouse, so a drag across other shows leaves them alone.
    if (show->GetId() == selectedId) result |= show->OnMouseMove(view, flags, point);
  }
  if (placing_) result |= placing_->OnMouseMove(view, flags, point);
  --walking_;
  RemovePending();
  if (result && host_ != nullptr) host_->InvalidateShownViews();
  return result;
}

int ModelManager::Deselect() {
  if (!ModelsShown || selectedId < 0) return 0;
  selectedId = -1;
  return 1;
}

// A show being placed answers alone and hoveredId keeps its value. Otherwise the first show hit
// becomes the hovered one, whose frame DrawFrame paints.
int ModelManager::HitTest(WindowInterface* view, std::uint32_t flags, platform::Point point) {
  if (!ModelsShown) return 0;
  if (placing_) return placing_->HitTest(view, flags, point);
  hoveredId = -1;
  for (const auto& show : shows_) {
    if (show->HitTest(view, flags, point)) {
      hoveredId = show->GetId();
      return 1;
    }
  }
  return 0;
}

int ModelManager::LoadModelLibrary(const std::string& programFolder) {
  namespace fs = std::filesystem;
  ModelsShown = 0;
  const fs::path folder = fs::path(programFolder) / "vxMDB";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    // On failure file_size returns the largest value, which passes the size test, so the error
    // code is checked after it.
    if (!it->is_regular_file(e2) || it->file_size(e2) <= 132 || e2) continue;
    std::string ext = it->path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".vx3dm") files.push_back(it->path());
  }
  // Directory order is unspecified. Sorting gives the same set of files the same model indices on
  // each run, as long as they load alike.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    auto model = std::make_unique<ModelDataSTL>();
    // A file that does not load takes no index, so later models move up by one.
    if (model->Load(file.string()) != 1) continue;
    model->AssignId();
    models_.push_back(std::move(model));
    ModelsShown = 1;
  }
  // Counts all models held, including those added before this call.
  return static_cast<int>(models_.size());
}

// Takes ownership; the model must not be null. ModelsShown is left as it is.
void ModelManager::AddModel(std::unique_ptr<ModelDataBase> model) {
  model->AssignId();
  models_.push_back(std::move(model));
}

// Replaces and destroys a show still waiting to be placed, so an earlier returned pointer is then
// dead. The manager keeps ownership, and the index is not checked here.
ModelShowBase* ModelManager::CreateModelShow(int modelIndex) {
  placing_ = std::make_unique<ModelShowBase>(this);
  placing_->SetModelIndex(modelIndex);
  return placing_.get();
}

void ModelManager::AddModelShow(ModelShowBase* show) {
  if (show != nullptr && !IsPlaced(show)) {
    if (placing_.get() == show) {
      shows_.push_back(std::move(placing_));
    } else {
      // A show from elsewhere is taken over by the list, so it must come from new and have no
      // other owner.
      shows_.emplace_back(show);
    }
    selectedId = show->GetId();
  }
  if (host_ != nullptr) {
    // The host's model pass stays on as long as there is at least one show.
    host_->SetModelPass(!shows_.empty());
    host_->InvalidateShownViews();
  }
}

void ModelManager::RequestRemoval(ModelShowBase* show) {
  if (walking_ > 0) {
    // A show is noted once, however often its removal is asked for during the walk.
    if (std::find(pendingRemoval_.begin(), pendingRemoval_.end(), show) == pendingRemoval_.end())
      pendingRemoval_.push_back(show);
    return;
  }
  RemoveModelShow(show);
}

void ModelManager::RemovePending() {
  if (walking_ > 0) return;
  std::vector<ModelShowBase*> pending;
  // The list is emptied before the removals run, so the loop works on a copy that nothing else
  // changes.
  pending.swap(pendingRemoval_);
  for (ModelShowBase* show : pending) RemoveModelShow(show);
}

void ModelManager::RemoveModelShow(ModelShowBase* show) {
  const auto it =
      std::find_if(shows_.begin(), shows_.end(), [&](const auto& s) { return s.get() == show; });
  // A show no longer in the list is ignored; pointers are compared but not followed.
  if (it == shows_.end()) return;
  if (walking_ > 0) {
    RequestRemoval(show);
    return;
  }
  shows_.erase(it);
  if (host_ != nullptr) {
    host_->SetModelPass(!shows_.empty());
    host_->InvalidateShownViews();
  }
}

// Unlike RemoveModelShow this erases at once, so it must not be called during a walk. The pending
// pointers are dropped with the shows they name, and a show still being placed is kept.
void ModelManager::ClearModelShows() {
  shows_.clear();
  pendingRemoval_.clear();
  selectedId = -1;
  hoveredId = -1;
  if (host_ != nullptr) host_->SetModelPass(false);
}

void ModelManager::DrawModelsGdi(WindowInterface* view, platform::DrawDC& dc) {
  if (!ModelsShown) return;
  for (const auto& show : shows_) show->DrawGdi(view, dc);
}

void ModelManager::DrawModelsGl(WindowInterface* view) {
  if (!ModelsShown) return;
  // Each show decides for itself whether this view suits it, so views of other types pass through
  // without drawing.
  for (const auto& show : shows_) show->DrawGl(view);
}

}  // namespace vx::tridex

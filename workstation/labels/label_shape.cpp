/*
 * Builds a solid skin from closed contours drawn at different slice depths, and cuts that skin
 * into grids of cells that are sampled for dose. Mouse input is routed to the contour at the
 * creating view's depth. CompleteShape ends creation and lets BuildMesh sort the contours, sample
 * them into meshCurves_ and fill groups_ with caps and bands; meshBuilt_ guards this, so a change
 * has to clear it first. The derived shape turns the bands into frames through frameMatrix_.
 * CountCells has to run before WriteCellValues, which relies on its frames and cell count.
 */
#include "workstation/labels/label_shape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/xml/xml.h"
#include "shared/matrix4.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_shape_gl.h"
#include "workstation/labels/label_xml.h"
#include "workstation/labels/window_interface.h"
#include "workstation/render/dose_source.h"
#include "workstation/render/geometry_utils.h"

namespace vx::tridex {

namespace {

Point3 Sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 Cross(const Point3& a, const Point3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The sum of the absolute components, used here as a cheap test for a vector of no length; it is
// not the Euclidean length.
float MagnitudeSum(const Point3& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }
// A zero vector stays zero instead of turning into NaN, so callers can test the result with
// MagnitudeSum.
Point3 Unit(const Point3& v) {
  float a[3] = {v.x, v.y, v.z};
  NormalizeVector3KeepZero(a);
  return {a[0], a[1], a[2]};
}
float SquaredDistance(const Point3& a, const Point3& b) {
  const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
  return SquaredDistance3(pa, pb);
}
Point3 Transform(const float* m, const Point3& p) {
  const float in[3] = {p.x, p.y, p.z};
  float out[3];
  TransformPoint3(out, in, m);
  return {out[0], out[1], out[2]};
}

// The contour's sampled curve as the skin takes it: rebuilt from the present control points, and
// thinned evenly (keeping both ends) beyond the bound.
std::vector<Point3> SampledCurve(ShapeContourList& list) {
  list.RebuildCurve();
  int count = 0;
  const Point3* points = list.GetPoints(count);
  std::vector<Point3> out;
  if (points == nullptr || count <= 0) return out;
  if (count <= kMaxShapeContourSamples) return std::vector<Point3>(points, points + count);
  out.reserve(kMaxShapeContourSamples);
  // Index 0 maps to the first point and the last index to the last one. With 9 points and a bound
  // of 5 the step would be 2, picking 0, 2, 4, 6 and 8. The min guards the upper end against
  // rounding.
  const double step = double(count - 1) / double(kMaxShapeContourSamples - 1);
  for (int i = 0; i < kMaxShapeContourSamples; ++i)
    out.push_back(points[std::min(count - 1, int(std::lround(i * step)))]);
  return out;
}

}  // namespace

// ---- contours ----------------------------------------------------------------------------------

ShapeContourList::ShapeContourList(LabelManager* manager) : LabelBezierLineListCircle(manager) {
  // The contour is owned by its shape, so it clears the flag for being added to the label list by
  // itself.
  needAddToLabelList_ = false;
  // Without a manager the host stays unset here; NewLine and LoadXml supply it afterwards.
  if (manager != nullptr) SetHost(manager->Host());
}

Label3DShapeOneLine::Label3DShapeOneLine(LabelManager* manager) : list_(manager) {}

// Depth and init flag become attributes of the given element, and the curve goes into a child
// named Label, where LoadXml looks for it.
void Label3DShapeOneLine::SaveXml(platform::XmlElement& element) const {
  if (element.IsNull()) return;
  element.SetAttribute("ZPos", FormatXmlFloat(depth));
  element.SetAttribute("Init", std::string(init ? "1" : "0"));
  platform::XmlElement label = element.AppendChild("Label");
  list_.SaveXml(label);
}

void Label3DShapeOneLine::LoadXml(const platform::XmlElement& element) {
  if (element.IsNull()) return;
  depth = ReadXmlFloat(element, "ZPos", 0.0f);
  init = ReadXmlBool(element, "Init", false);
  const platform::XmlElement label = element.FirstChild("Label");
  // An element without a Label child still sets depth and flag but leaves the curve as it was.
  if (!label.IsNull()) list_.LoadXml(label);
}

// ---- skin pieces -------------------------------------------------------------------------------

void BuildShapeCap(Label3DShapeTriangle& group, const Point3* points, int count) {
  // Stores the contour points as they come; ShadeShapeGroup makes the triangle fan out of them.
  // Fewer than three points, or null, give a group with its type set and no points.
  group.primitive = kShapeCap;
  group.Reserve(count >= 3 ? count : 0);
  if (points == nullptr || count < 3) return;
  for (int i = 0; i < count; ++i) group.points.Append(points[i]);
}

// Joins two contours like a zip: starting from the closest pair of points, each step adds one
// triangle across the gap and moves one side forward by one point. Both contours must run the same
// way round, since both indices only count upwards. False means that the group holds no triangles.
bool BuildShapeBand(Label3DShapeTriangle& group, const Point3* a, int nA, const Point3* b, int nB) {
  group.primitive = kShapeBand;
  group.Reserve(0);
  if (a == nullptr || b == nullptr || nA <= 0 || nB <= 0 || (nA == 1 && nB == 1)) return false;
  // The closest pair, the first among equals scanning A then B. Scanning needs no table.
  int ia = 0, ib = 0;
  // The scan computes nA * nB distances. BuildMesh passes curves already limited by SampledCurve,
  // which bounds this cost.
  float best = std::numeric_limits<float>::infinity();
  for (int i = 0; i < nA; ++i)
    for (int j = 0; j < nB; ++j) {
      const float d = SquaredDistance(a[i], b[j]);
      if (d < best) {
        best = d;
        ia = i;
        ib = j;
      }
    }
  // One triangle for each point of a side that has more than one: 4 and 3 points give 7 triangles
  // and 21 stored points, while 8 points against a single one give 8.
  const int triangles = (nA > 1 ? nA : 0) + (nB > 1 ? nB : 0);
  group.Reserve(3 * triangles);
  for (int t = 0; t < triangles; ++t) {
    // The modulo wraps past the last point to the first, because the walk may start anywhere on
    // either contour.
    const int na = (ia + 1) % nA, nb = (ib + 1) % nB;
    group.points.Append(b[ib]);
    group.points.Append(a[ia]);
    // Of the two possible next edges the shorter one is taken, and a tie moves A forward. Squared
    // distances are enough for the comparison.
    if (SquaredDistance(a[na], b[ib]) <= SquaredDistance(a[ia], b[nb])) {
      group.points.Append(a[na]);
      ia = na;
    } else {
      group.points.Append(b[nb]);
      ib = nb;
    }
  }
  return true;
}

void ShadeShapeGroup(ShadedTriangles& out, const Label3DShapeTriangle& group, const float* model,
                     const float* view, const float* rgb, float alpha) {
  // The three lengths take the scale out of the view matrix's axes, so d holds just the viewing
  // direction. An axis of length 0 contributes 0 instead of a division by zero.
  const float c0 = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
  const float c1 = std::sqrt(view[4] * view[4] + view[5] * view[5] + view[6] * view[6]);
  const float c2 = std::sqrt(view[8] * view[8] + view[9] * view[9] + view[10] * view[10]);
  const Point3 d{c0 > 0.0f ? view[2] / c0 : 0.0f, c1 > 0.0f ? view[6] / c1 : 0.0f,
                 c2 > 0.0f ? view[10] / c2 : 0.0f};
  auto send = [&](const Point3& p, const Point3& n) {
    out.vertices.push_back(Transform(model, p));
    // The colour is constant and the angle goes into the opacity: facing the viewer gives the full
    // alpha, edge-on gives 0. With alpha 0.5 and a dot product of -0.8 the vertex gets 0.4; the
    // sign, and so the winding, does not matter.
    out.colours.insert(out.colours.end(), {rgb[0], rgb[1], rgb[2], std::fabs(Dot(n, d)) * alpha});
  };
  const GrowArray<Point3>& p = group.points;
  if (group.primitive == kShapeBand) {
    for (int i = 0; i + 2 < p.count; i += 3) {
      // A triangle without area has no direction to shade by: it is left out.
      const Point3 n = Unit(Cross(Sub(p[i + 1], p[i]), Sub(p[i + 2], p[i])));
      if (MagnitudeSum(n) == 0.0f) continue;
      send(p[i], n);
      send(p[i + 1], n);
      send(p[i + 2], n);
    }
    return;
  }
  const int m = p.count;
  if (m < 3) return;
  // The fan p0, p1 .. pe (pm-1 repeats p0 in a closed contour and is not sent); each vertex
  // carries the colour of its fan triangle, and a vertex without one is not sent.
  const int e = m == 3 ? 2 : m - 2;
  std::vector<Point3> fan;
  std::vector<Point3> normals;
  for (int k = 0; k <= e; ++k) {
    // Names the triangle that colours vertex k. With 6 points e is 4, and the vertices 0 to 4 take
    // the triangles starting at 1, 1, 2, 3 and 3. The two ends borrow from their neighbour.
    const int first = k == 0 ? 1 : (k < e ? k : e - 1);
    Point3 n;
    if (!TriangleNormal(p[0], p[first], p[first + 1], n)) continue;
    fan.push_back(p[k]);
    normals.push_back(n);
  }
  // GL_TRIANGLES of the fan: (f0, fi, fi+1), each vertex with its own colour.
  for (std::size_t i = 1; i + 1 < fan.size(); ++i) {
    send(fan[0], normals[0]);
    send(fan[i], normals[i]);
    send(fan[i + 1], normals[i + 1]);
  }
}

// ---- Label3DShape ------------------------------------------------------------------------------

Label3DShape::Label3DShape(LabelManager* manager) : LabelBase(manager) {
  type_ = kLabelType3DShape;
}

Label3DShape::~Label3DShape() = default;

// Returns the first window whose slice normal points the same way as the given one, or null. The
// argument must have unit length, since only the window's normal is normalized here.
WindowInterface* Label3DShape::FindWindowByPlane(const float* normal) const {
  const LabelHost* host = Host();
  if (host == nullptr) return nullptr;
  for (int i = 0; i < host->WindowCount(); ++i) {
    WindowInterface* window = host->GetWindow(i);
    float n[3];
    if (window == nullptr || !window->GetSlicePlane(n)) continue;
    NormalizeVector3KeepZero(n);
    // The cosine must be within 0.0001 of 1, so a plane facing the opposite way, with a cosine of
    // -1, does not match.
    if (std::fabs(n[0] * normal[0] + n[1] * normal[1] + n[2] * normal[2] - 1.0f) < 1e-4f)
      return window;
  }
  return nullptr;
}

// Looks for the creating window by its id, then for a view with the captured normal, and falls
// back to the caller's window last. Pass null to learn that neither exists.
WindowInterface* Label3DShape::CreatingView(WindowInterface* fallback) const {
  if (WindowInterface* window = WindowAt(createWndId_)) return window;
  if (createWndNormalSet_)
    if (WindowInterface* window = FindWindowByPlane(createWndNormal_)) return window;
  return fallback;
}

std::unique_ptr<Label3DShapeOneLine> Label3DShape::NewLine(const WindowInterface* view) const {
  auto line = std::make_unique<Label3DShapeOneLine>(manager_);
  if (line->List().Host() == nullptr) line->List().SetHost(Host());
  // The slice depth identifies a contour: later events find it again by this value. Without a view
  // the depth is 0.
  line->depth = view != nullptr ? view->GetSliceDepth() : 0.0f;
  line->init = true;
  return line;
}

// Returns the first contour closer than kShapeSameDepth, or null. Depths that near count as the
// same slice.
Label3DShapeOneLine* Label3DShape::FindLineAtDepth(float z) {
  for (auto& line : lines_)
    if (std::fabs(line->depth - z) < kShapeSameDepth) return line.get();
  return nullptr;
}

// The depth comes from the creating view where there is one, even if the event arrived in another
// window.
Label3DShapeOneLine* Label3DShape::GetLineForWindow(WindowInterface* window) {
  WindowInterface* view = CreatingView(window);
  return view != nullptr ? FindLineAtDepth(view->GetSliceDepth()) : nullptr;
}

Label3DShapeOneLine* Label3DShape::GetLine(int index) {
  if (index < 0 || index >= GetLineCount()) return nullptr;
  return lines_[static_cast<std::size_t>(index)].get();
}

// Takes ownership of the raw pointer, so the caller must not delete it afterwards. The contour
// gets the shape's colour for its normal and hover state, and the first one with a captured normal
// passes it on to the shape.
void Label3DShape::AddLine(Label3DShapeOneLine* line) {
  if (line == nullptr) return;
  lines_.emplace_back(line);
  ShapeContourList& list = line->List();
  list.SetShape(this);
  LabelStyle& style = list.LineStyleRef();
  std::memcpy(style.normalColor, colour_, sizeof(colour_));
  std::memcpy(style.hoverColor, colour_, sizeof(colour_));
  if (!createWndNormalSet_) {
    const float* normal = list.GetCreateWindowMatrix();
    // Only a normal the list itself captured is worth taking.
    if (list.CreateWindowNormalSet()) {
      std::memcpy(createWndNormal_, normal, sizeof(createWndNormal_));
      createWndNormalSet_ = true;
    }
  }
}

void Label3DShape::ClearLines() {
  lines_.clear();
  // The index would point at a contour that no longer exists.
  currentLine_ = -1;
}

int Label3DShape::OnLButtonDown(WindowInterface* window, std::uint32_t flags,
                                platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  int result = LabelBase::OnLButtonDown(window, flags, point);
  // The base handler may have moved the shape into state 1, so state_ is read after the call.
  // Contours get presses in that state alone.
  if (state_ != 1) return result;
  WindowInterface* view = CreatingView(window);
  Label3DShapeOneLine* line = view != nullptr ? FindLineAtDepth(view->GetSliceDepth()) : nullptr;
  if (line == nullptr) {
    // The unique_ptr is released because AddLine takes over the ownership.
    line = NewLine(view).release();
    AddLine(line);
  }
  return result | line->List().OnLButtonDown(window, flags, point);
}

int Label3DShape::OnLButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  // A release never creates a contour; without one at this depth it is reported as not handled.
  Label3DShapeOneLine* line = GetLineForWindow(window);
  return line != nullptr ? line->List().OnLButtonUp(window, flags, point) : 0;
}

int Label3DShape::OnMouseMove(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr || !window->HitTest(point)) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 0 && !IsWindowTypeAllowed(window)) SelectCursor(window, 22, 0);
  Label3DShapeOneLine* line = GetLineForWindow(window);
  if (line == nullptr) return 0;
  const int result = line->List().OnMouseMove(window, flags, point);
  // A contour that handled the move may have changed, so a finished skin is rebuilt. The flag has
  // to be cleared first, or CompleteShape would return at once.
  if (result != 0 && meshBuilt_) {
    meshBuilt_ = false;
    CompleteShape();
  }
  return result;
}

int Label3DShape::OnRButtonUp(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr || state_ != 1) return 0;
  LabelManager::DispatchScope scope(manager_);
  WindowInterface* view = CreatingView(window);
  Label3DShapeOneLine* line = view != nullptr ? FindLineAtDepth(view->GetSliceDepth()) : nullptr;
  if (line == nullptr) {
    // Appended as it is: a contour closed by a right release keeps its own colours.
    lines_.push_back(NewLine(view));
    line = lines_.back().get();
  }
  return line->List().OnRButtonUp(window, flags, point);
}

bool Label3DShape::PickForEdit(WindowInterface* window, platform::Point point, int& index) {
  Label3DShapeOneLine* line = GetLineForWindow(window);
  return line != nullptr && line->List().PickForEdit(window, point, index);
}

// Both arguments are ignored: the call merely ends the creation with the contours as they are, and
// it reports success.
bool Label3DShape::SetPoints(int, const Point3*) {
  LabelManager::DispatchScope scope(manager_);
  state_ = 2;
  FinishCreation();
  return true;
}

// Changes the state of the current contour, not the shape's own state_. Without a current contour
// it does nothing.
void Label3DShape::SetState(int state) {
  if (currentLine_ >= 0 && currentLine_ < GetLineCount())
    lines_[static_cast<std::size_t>(currentLine_)]->List().SetState(state);
}

void Label3DShape::RestorePoints() {
  if (currentLine_ >= 0 && currentLine_ < GetLineCount())
    lines_[static_cast<std::size_t>(currentLine_)]->List().RestorePoints();
}

void Label3DShape::RemoveLine(int index) {
  if (index < 0 || index >= GetLineCount()) return;
  // Erasing destroys the contour, so pointers obtained from GetLine or FindLineAtDepth for it end
  // here.
  lines_.erase(lines_.begin() + index);
  if (currentLine_ >= GetLineCount()) currentLine_ = -1;
}

void Label3DShape::RemoveLineAtCurrentSlice() {
  // No fallback window is offered, so without a creating view there is no current slice and
  // nothing is removed.
  WindowInterface* view = CreatingView(nullptr);
  if (view == nullptr) return;
  LabelManager::DispatchScope scope(manager_);
  const float depth = view->GetSliceDepth();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // Stops after the first contour at this depth; the return below also keeps the loop from going
    // on with shifted indices.
    if (std::fabs(lines_[i]->depth - depth) > kShapeSameDepth) continue;
    RemoveLine(static_cast<int>(i));
    if (meshBuilt_) {
      meshBuilt_ = false;
      CompleteShape();
    }
    return;
  }
}

void Label3DShape::CompleteShape() {
  if (meshBuilt_) return;
  // Held open over the whole rebuild: the finish notice's handler may delete this shape.
  LabelManager::DispatchScope scope(manager_);
  // Creation is finished before the mesh is built, and state_ is set after the call, so it ends up
  // as 2 whatever FinishCreation leaves there.
  FinishCreation();
  state_ = 2;
  BuildMesh();
}

void Label3DShape::BuildMesh() {
  groups_.clear();
  meshCurves_.clear();
  if (lines_.empty()) {
    // A shape without contours counts as built, with no groups; this keeps CompleteShape from
    // repeating the work.
    meshBuilt_ = true;
    return;
  }
  // By depth; a stable sort keeps equal depths in their order.
  std::stable_sort(lines_.begin(), lines_.end(),
                   [](const auto& a, const auto& b) { return a->depth < b->depth; });
  // Sorting moves the contours, so the old index may now name a different one.
  currentLine_ = -1;
  // The curve at index i belongs to the contour at index i; the bands and the frames count on this
  // pairing.
  for (auto& line : lines_) meshCurves_.push_back(SampledCurve(line->List()));

  // One winding for all: the normal of the first contour that has one.
  Point3 reference;
  bool found = false;
  for (const std::vector<Point3>& curve : meshCurves_) {
    const int n = static_cast<int>(curve.size());
    if (n < 3) continue;
    // Three points spread around the contour span its plane: with 90 samples these are 0, 30 and
    // 60. A contour where they nearly coincide is passed over for the next.
    const Point3 e1 = Sub(curve[std::size_t(n / 3)], curve[0]);
    const Point3 e2 = Sub(curve[std::size_t(2 * n / 3)], curve[0]);
    if (MagnitudeSum(e1) < 1e-5f || MagnitudeSum(e2) < 1e-5f) continue;
    reference = Unit(Cross(Unit(e1), Unit(e2)));
    found = true;
    break;
  }
  // Contours drawn in opposite directions would twist the bands, because BuildShapeBand walks both
  // sides forward. Without a reference normal they stay as drawn.
  if (found)
    for (std::vector<Point3>& curve : meshCurves_)
      OrientPolylineTowards(curve.data(), static_cast<int>(curve.size()), reference);

  auto cap = [&](std::size_t i) {
    auto group = std::make_unique<Label3DShapeTriangle>();
    BuildShapeCap(*group, meshCurves_[i].data(), static_cast<int>(meshCurves_[i].size()));
    group->owner = this;
    groups_.push_back(std::move(group));
  };
  const std::size_t n = meshCurves_.size();
  // A single contour gives one flat cap and no bands.
  if (n == 1) cap(0);
  // The order of the groups is cap, bands, cap: three contours give cap 0, band 0-1, band 1-2 and
  // cap 2, which is one group more than there are contours.
  for (std::size_t i = 0; n > 1 && i + 1 < n; ++i) {
    if (i == 0) cap(0);
    // A band that cannot be built stays as an empty group: group i + 1 is always the band
    // between contours i and i + 1, which the frames rely on.
    auto band = std::make_unique<Label3DShapeTriangle>();
    BuildShapeBand(*band, meshCurves_[i].data(), static_cast<int>(meshCurves_[i].size()),
                   meshCurves_[i + 1].data(), static_cast<int>(meshCurves_[i + 1].size()));
    band->owner = this;
    groups_.push_back(std::move(band));
    if (i + 2 == n) cap(n - 1);
  }
  meshBuilt_ = true;
}

void Label3DShape::DrawGl(WindowInterface* window) {
  if (window == nullptr) return;
  const int type = window->GetType();
  if (type == 2 || type == 16) {
    // Until the skin exists these views show the separate contours, afterwards the skin alone.
    if (!meshBuilt_) {
      for (auto& line : lines_) line->List().DrawGl(window);
      return;
    }
    DrawSkin(window);
    return;
  }
  if (type != 1 || !createWndNormalSet_) return;
  WindowInterface* creating = WindowAt(createWndId_);
  if (creating == nullptr) creating = FindWindowByPlane(createWndNormal_);
  if (creating == nullptr) return;
  // The zero start values cover a window without a slice plane: the dot product is then 0 and the
  // view counts as not parallel.
  float nw[3] = {0.0f, 0.0f, 0.0f}, nv[3] = {0.0f, 0.0f, 0.0f};
  creating->GetSlicePlane(nw);
  window->GetSlicePlane(nv);
  NormalizeVector3KeepZero(nw);
  NormalizeVector3KeepZero(nv);
  const float along = nw[0] * nv[0] + nw[1] * nv[1] + nw[2] * nv[2];
  // A view parallel to the creating one shows just the contours on its own slice. Any other view,
  // one facing the opposite way included, shows all of them.
  if (std::fabs(1.0f - along) < 1e-6f) {
    const float depth = window->GetSliceDepth();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (std::fabs(lines_[i]->depth - depth) >= 1e-5f) continue;
      lines_[i]->List().DrawGl(window);
      // Drawing also selects: the contour shown here becomes the one that SetState and
      // RestorePoints act on. If several match, the last one wins.
      currentLine_ = static_cast<int>(i);
    }
    return;
  }
  for (auto& line : lines_) line->List().DrawGl(window);
}

void Label3DShape::DrawSkin(WindowInterface* window) {
  LabelHost* host = Host();
  // The cast gives null both for a missing host or primitives object and for one that cannot draw
  // shaded triangles; the skin is then not drawn.
  auto* triangles =
      dynamic_cast<GlShadedTriangles*>(host != nullptr ? host->GetGlPrimitives() : nullptr);
  if (triangles == nullptr) return;
  ShadedTriangles shaded;
  // All groups are collected into one vertex list and sent with a single call.
  for (const auto& group : groups_)
    ShadeShapeGroup(shaded, *group, window->GetModelMatrix(), window->GetViewMatrix(),
                    GetShapeColor(), GetShapeAlpha());
  triangles->DrawShadedTriangles(shaded.vertices.data(), shaded.colours.data(),
                                 static_cast<int>(shaded.vertices.size()));
}

void Label3DShape::SaveXml(platform::XmlElement& element) const {
  if (element.IsNull()) return;
  LabelBase::SaveXml(element);
  platform::XmlElement shape = element.AppendChild("Shape3D");
  shape.SetAttribute("Color", FormatXmlColor(colour_, ","));
  shape.SetAttribute("Alpha", FormatXmlFloat(alpha_));
  // The attribute is written only for a captured normal, because LoadXml takes its presence as the
  // sign that there was one.
  if (createWndNormalSet_)
    shape.SetAttribute("CreateWndZDir", FormatXmlColor(createWndNormal_, ","));
  if (meshBuilt_) element.AppendChild("Grid").SetAttribute("Created", std::string("1"));
  for (const auto& line : lines_) {
    platform::XmlElement one = element.AppendChild("OneLine");
    line->SaveXml(one);
  }
}

void Label3DShape::LoadXml(const platform::XmlElement& element) {
  if (element.IsNull()) return;
  // The completion below sends the finish notice; its handler may delete this shape.
  LabelManager::DispatchScope scope(manager_);
  LoadCommonXml(element);
  // The stored form says whether a normal was captured, not what this label held before.
  createWndNormalSet_ = false;
  for (const platform::XmlElement& child : element.Children()) {
    const std::string name = child.Name();
    if (name == "OneLine") {
      // Contours beyond the limit are skipped, while the loop goes on so that a later Shape3D
      // element is still read.
      if (GetLineCount() >= kMaxShapeLines) continue;
      auto line = std::make_unique<Label3DShapeOneLine>(manager_);
      if (line->List().Host() == nullptr) line->List().SetHost(Host());
      line->LoadXml(child);
      // Added directly instead of through AddLine, which would overwrite the contour's loaded
      // colours with the shape's.
      lines_.push_back(std::move(line));
    } else if (name == "Shape3D") {
      alpha_ = ReadXmlFloat(child, "Alpha", 1.0f);
      ParseXmlColor(child.AttrText("Color"), colour_);
      float normal[3];
      // The colour parser reads the normal too, as three numbers. Parsing into a local array keeps
      // the member unchanged when the text is missing or invalid.
      if (ParseXmlColor(child.AttrText("CreateWndZDir"), normal)) {
        std::memcpy(createWndNormal_, normal, sizeof(normal));
        createWndNormalSet_ = true;
      }
    }
  }
  if (createWndNormalSet_) {
    // A window with the stored id is preferred; otherwise the shape attaches itself to a view with
    // the same normal.
    WindowInterface* view = WindowAt(createWndId_);
    if (view == nullptr) view = FindWindowByPlane(createWndNormal_);
    if (view != nullptr) SetCreateWindow(view->GetId());
  }
  // Clearing the flag forces a rebuild, since a skin built before loading would not contain the
  // new contours.
  meshBuilt_ = false;
  CompleteShape();
}

// ---- frames ------------------------------------------------------------------------------------

bool Kalvor3DShapeFrameInfo::Inside(int iu, int iv) const {
  // A cell is inside when both its row's and its column's span contain it. The start belongs to
  // the span and the end does not: a row with start 3 and end 7 accepts 3 to 6. An empty row has
  // -1 for both and accepts nothing.
  if (iu < 0 || iv < 0 || iu >= width || iv >= height) return false;
  const std::size_t u = static_cast<std::size_t>(iu), v = static_cast<std::size_t>(iv);
  return rowStart[v] <= iu && iu < rowEnd[v] && columnStart[u] <= iv && iv < columnEnd[u];
}

// Draws the points, joined in their order, as a line onto a grid of unit cells, fills the grid and
// records the first and last marked cell of each row and column. Returns false with an empty frame
// for no points, non-finite points or a grid above the cell limit.
bool FillShapeFrame(Kalvor3DShapeFrameInfo& frame, const Point3* points, int count,
                    std::int64_t maxCells) {
  // Reset before any check, so a failed call does not leave the spans of an earlier one.
  frame.width = frame.height = 0;
  frame.rowStart.clear();
  frame.rowEnd.clear();
  frame.columnStart.clear();
  frame.columnEnd.clear();
  if (points == nullptr || count <= 0) return false;
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z))
      return false;
  float umin = points[0].x, umax = umin, vmin = points[0].y, vmax = vmin;
  for (int i = 1; i < count; ++i) {
    umin = std::min(umin, points[i].x);
    umax = std::max(umax, points[i].x);
    vmin = std::min(vmin, points[i].y);
    vmax = std::max(vmax, points[i].y);
  }
  if (!std::isfinite(umin) || !std::isfinite(umax) || !std::isfinite(vmin) || !std::isfinite(vmax))
    return false;
  // One cell per unit plus one for the far edge: 2.3 to 7.9 spans 5.6 and gives 6 cells. The sizes
  // stay in double until the limit has been checked, because a huge extent would not fit into an
  // int.
  const double du = std::trunc(double(umax) - double(umin)) + 1.0;
  const double dv = std::trunc(double(vmax) - double(vmin)) + 1.0;
  if (du * dv > double(std::min(maxCells, kMaxShapeFrameCells))) return false;
  const int width = static_cast<int>(du), height = static_cast<int>(dv);
  frame.minimum[0] = umin;
  frame.minimum[1] = vmin;
  // The points are taken to lie in one plane, so the first one gives the depth of both corners.
  frame.minimum[2] = points[0].z;
  frame.maximum[0] = umax;
  frame.maximum[1] = vmax;
  frame.maximum[2] = points[0].z;
  frame.width = width;
  frame.height = height;

  std::vector<std::uint8_t> grid(std::size_t(width) * std::size_t(height), 0);
  auto mark = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < width && y < height) grid[std::size_t(y) * width + x] = 0xFF;
  };
  auto cell = [&](const Point3& p, int& x, int& y) {
    // Coordinates are relative to the minimum and so not negative, and the cast rounds down: 4.7
    // with a minimum of 2.3 falls into cell 2.
    x = static_cast<int>(p.x - umin);
    y = static_cast<int>(p.y - vmin);
  };
  // The second condition lets a single point enter the loop once, where it is marked without a
  // line.
  for (int i = 0; i + 1 < count || (i == 0 && count == 1); ++i) {
    int x0, y0, x1, y1;
    cell(points[i], x0, y0);
    if (count == 1) {
      mark(x0, y0);
      break;
    }
    cell(points[i + 1], x1, y1);
    // Bresenham steps along the longer side, the error starting at half of it.
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    if (dx >= dy) {
      // For dx 4 and dy 2 the error starts at 2, and the five columns get the rows 0, 0, 1, 1 and
      // 2. The other branch does the same with the axes swapped.
      int error = dx / 2;
      for (int k = 0, x = x0, y = y0; k <= dx; ++k, x += sx) {
        mark(x, y);
        error -= dy;
        if (error < 0) {
          y += sy;
          error += dx;
        }
      }
    } else {
      int error = dy / 2;
      for (int k = 0, x = x0, y = y0; k <= dy; ++k, y += sy) {
        mark(x, y);
        error -= dx;
        if (error < 0) {
          x += sx;
          error += dy;
        }
      }
    }
  }
  MaskRegionFill fill;
  fill.width = width;
  fill.height = height;
  fill.data = grid.data();
  // Fill, background and outline have different values for the fill itself. The scan below merely
  // asks for non-zero, so outline cells count as covered too.
  fill.fillValue = 0x80;
  fill.backgroundValue = 0;
  fill.boundaryValue = 0xFF;
  fill.Fill();

  // -1 stands for a row or column without marked cells.
  frame.rowStart.assign(std::size_t(height), -1);
  frame.rowEnd.assign(std::size_t(height), -1);
  frame.columnStart.assign(std::size_t(width), -1);
  frame.columnEnd.assign(std::size_t(width), -1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (grid[std::size_t(y) * width + x] == 0) continue;
      const std::size_t ux = std::size_t(x), vy = std::size_t(y);
      // The scan runs upwards, so the first hit sets the start and the last hit is what remains as
      // the end.
      if (frame.rowStart[vy] < 0) frame.rowStart[vy] = x;
      frame.rowEnd[vy] = x;
      if (frame.columnStart[ux] < 0) frame.columnStart[ux] = y;
      frame.columnEnd[ux] = y;
    }
  return true;
}

// ---- LabelKalvor3DShape ------------------------------------------------------------------------

LabelKalvor3DShape::CellCurve::CellCurve(LabelManager* manager) : LabelCurveLine(manager) {
  type_ = 4;
  curveMode_ = 0;
  needAddToLabelList_ = false;
}

LabelKalvor3DShape::LabelKalvor3DShape(LabelManager* manager)
    : Label3DShape(manager), insideCells_(manager), outsideCells_(manager) {
  type_ = kLabelTypeKalvor3DShape;
  // Cells outside the shape are drawn in cyan, which sets them apart from the inside cells with
  // their default colour.
  LabelStyle& outside = outsideCells_.LineStyleRef();
  outside.normalColor[0] = 0.0f;
  outside.normalColor[1] = 1.0f;
  outside.normalColor[2] = 1.0f;
  SetIdentity4x4(frameMatrix_);
}

LabelKalvor3DShape::~LabelKalvor3DShape() = default;

void LabelKalvor3DShape::ClearLines() {
  Label3DShape::ClearLines();
  frames_.clear();
  // With the cell count at 0, WriteCellValues refuses to write until CountCells has run for the
  // new contours.
  frameCells_ = 0;
  cellCount_ = 0;
}

// Finds a rotation that turns the contour plane into the x/y plane, so that slicing the shape
// becomes a comparison of z. Without a usable contour the matrix stays the identity.
void LabelKalvor3DShape::ComputeFrameMatrix() {
  SetIdentity4x4(frameMatrix_);
  const std::vector<Point3>* widest = nullptr;
  // Takes the curve with the most samples, the first among equals, and requires more than three.
  for (const std::vector<Point3>& curve : meshCurves_)
    if (curve.size() > 3 && (widest == nullptr || curve.size() > widest->size())) widest = &curve;
  if (widest == nullptr) return;
  const std::vector<Point3>& c = *widest;
  const std::size_t n = c.size();
  const Point3 e1 = Unit(Sub(c[n / 3], c[0]));
  const Point3 e2 = Unit(Sub(c[2 * n / 3], c[0]));
  const Point3 normal = Unit(Cross(e1, e2));
  // normal and e1 are perpendicular unit vectors, so their cross product completes the axes. For
  // e1 along x and a normal along z it points along y, and the matrix is the identity.
  const Point3 e3 = Cross(normal, e1);
  const float rotation[16] = {e1.x,     e1.y,     e1.z,     0.0f, e3.x, e3.y, e3.z, 0.0f,
                              normal.x, normal.y, normal.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  // The rotation leads from frame axes to volume axes; its inverse takes volume points into the
  // frame. WriteCellValues inverts it again for the way back.
  InvertMatrix4x4(frameMatrix_, rotation);
  // A failed inversion would spread NaN or infinity through all frames, so the identity replaces
  // it.
  for (float v : frameMatrix_)
    if (!std::isfinite(v)) {
      SetIdentity4x4(frameMatrix_);
      return;
    }
}

void LabelKalvor3DShape::RebuildFrames() {
  // Returns at once when the skin is current; otherwise groups_ and meshCurves_ are renewed before
  // they are read below.
  CompleteShape();
  frames_.clear();
  frameCells_ = 0;
  if (GetLineCount() < 2 || meshCurves_.size() < 2) return;
  ComputeFrameMatrix();
  if (meshCurves_.front().empty() || meshCurves_.back().empty()) return;
  const float w0 = Transform(frameMatrix_, meshCurves_.front()[0]).z;
  const float delta = Transform(frameMatrix_, meshCurves_.back()[0]).z - w0;
  if (!std::isfinite(w0) || !std::isfinite(delta)) return;
  const float step = delta < 0.0f ? -1.0f : 1.0f;
  // Frames are one unit apart. A distance of 4.6 gives trunc(5.1) + 1 = 6 depths, 0 to 5; the last
  // lies beyond the end contour, so BuildFrame finds no band for it. The limit is applied before
  // the conversion to int.
  const double span = std::trunc(std::fabs(double(delta)) + 0.5) + 1.0;
  const int count = static_cast<int>(std::min<double>(span, kMaxShapeFrames));
  for (int k = 0; k < count; ++k) BuildFrame(w0 + static_cast<float>(k) * step);
}

// Cuts the skin at one depth: picks the band that contains z, collects the points where its
// triangle edges cross the plane and rasterizes them. A depth without a usable band adds no frame.
void LabelKalvor3DShape::BuildFrame(float z) {
  if (!createWndNormalSet_ || meshCurves_.size() < 2) return;
  std::size_t group = 0;
  for (std::size_t i = 0; i + 1 < meshCurves_.size(); ++i) {
    if (meshCurves_[i].empty() || meshCurves_[i + 1].empty()) continue;
    const float wa = Transform(frameMatrix_, meshCurves_[i][0]).z;
    const float wb = Transform(frameMatrix_, meshCurves_[i + 1][0]).z;
    // The lower depth belongs to the band and the upper one does not. With contours at 0, 5 and
    // 10, z = 5 goes to the second band only and z = 10 to none. Bands without height are passed
    // over.
    if (wa == wb || z < std::min(wa, wb) || z >= std::max(wa, wb)) continue;
    group = i + 1;
    break;
  }
  // Group 0 is a cap and thus serves as the value for no band found.
  if (group == 0 || group >= groups_.size()) return;
  const GrowArray<Point3>& band = groups_[group]->points;
  if (band.count < 3) return;
  std::vector<Point3> local(static_cast<std::size_t>(band.count));
  // The band's extent in the frame's plane; crossing points outside it are discarded below.
  float umin = std::numeric_limits<float>::infinity(), umax = -umin, vmin = umin, vmax = -umin;
  for (int i = 0; i < band.count; ++i) {
    const Point3 p = Transform(frameMatrix_, band[i]);
    local[std::size_t(i)] = p;
    umin = std::min(umin, p.x);
    umax = std::max(umax, p.x);
    vmin = std::min(vmin, p.y);
    vmax = std::max(vmax, p.y);
  }
  std::vector<Point3> crossings;
  auto cross = [&](const Point3& first, const Point3& second) {
    const Point3 diff = Sub(first, second);
    if (MagnitudeSum(diff) < 1e-5f) return;
    const Point3 d = Unit(diff);
    // An edge almost parallel to the plane would need a division by nearly zero and put the
    // crossing far away.
    if (std::fabs(d.z) < 0.01f) return;
    // d has unit length, so t is a distance along the edge: from z 2 to z 5 with d.z = 0.6 it is
    // 5.
    const float t = (z - first.z) / d.z;
    const Point3 p{first.x + t * d.x, first.y + t * d.y, first.z + t * d.z};
    if (p.x >= umin && p.x <= umax && p.y >= vmin && p.y <= vmax) crossings.push_back(p);
  };
  for (std::size_t i = 0; i + 2 < local.size(); i += 3) {
    cross(local[i], local[i + 1]);
    cross(local[i], local[i + 2]);
    cross(local[i + 1], local[i + 2]);
  }
  auto frame = std::make_unique<Kalvor3DShapeFrameInfo>();
  frame->depth = z;
  LabelHost* host = Host();
  frame->host = host;
  frame->sources = host != nullptr ? host->GetKalvorSources() : nullptr;
  // The grid is checked against what is left of the shape's cell budget before it is filled.
  if (!FillShapeFrame(*frame, crossings.data(), static_cast<int>(crossings.size()),
                      kMaxShapeCells - frameCells_))
    return;
  const std::int64_t cells = std::int64_t(frame->width) * frame->height;
  if (cells < 1) return;
  // Only accepted frames use up the budget, and later frames are checked against the remainder.
  frameCells_ += cells;
  frames_.push_back(std::move(frame));
}

int LabelKalvor3DShape::CountShapeCells() const {
  // The interface asks a const count of what it rebuilds first.
  return const_cast<LabelKalvor3DShape*>(this)->CountCells();
}

int LabelKalvor3DShape::CountCells() {
  RebuildFrames();
  std::int64_t total = 0;
  // Every row and every column of each grid counts, the last ones too.
  for (const auto& frame : frames_) total += std::int64_t(frame->width) * frame->height;
  // The interface returns a 32-bit count, so a larger total is cut to the biggest value that fits.
  cellCount_ = static_cast<std::int32_t>(std::min<std::int64_t>(total, 0x7FFFFFFF));
  return cellCount_;
}

void LabelKalvor3DShape::ApplyCellValues(const float* values, int count) {
  // The buffer is the caller's output: the interface passes it as const.
  WriteCellValues(const_cast<float*>(values), count);
}

// Writes one result per cell of the frames from the last CountCells. The buffer size selects the
// layout: count must be a multiple of the cell count, and 600 cells with 2400 floats mean four per
// cell. For a factor other than 1 or 4 only the cell points are collected and the buffer stays
// untouched.
void LabelKalvor3DShape::WriteCellValues(float* values, int count) {
  if (values == nullptr || count <= 0 || cellCount_ <= 0 || count % cellCount_ != 0) return;
  const int k = count / cellCount_;
  LabelManager::DispatchScope scope(manager_);
  insideCells_.ReservePoints(cellCount_);
  outsideCells_.ReservePoints(cellCount_);
  float inverse[16];
  InvertMatrix4x4(inverse, frameMatrix_);
  struct Record {
    float x, y, z, value;
  };
  std::vector<Record> records;
  records.reserve(static_cast<std::size_t>(cellCount_));
  for (const auto& frame : frames_) {
    for (int iv = 0; iv < frame->height; ++iv)
      for (int iu = 0; iu < frame->width; ++iu) {
        // Keeps the number of records within cellCount_, which also bounds the writes into values.
        if (static_cast<int>(records.size()) >= cellCount_) break;
        const float u = frame->minimum[0] + static_cast<float>(iu);
        const float v = frame->minimum[1] + static_cast<float>(iv);
        const Point3 p = Transform(inverse, {u, v, frame->depth});
        // -1 marks a cell outside the shape. An inside cell without dose sources gets 0, so the
        // two remain distinguishable.
        float value = -1.0f;
        if (frame->Inside(iu, iv)) {
          value = frame->sources != nullptr ? frame->sources->DoseAt(p) : 0.0f;
          insideCells_.AppendPoint(p);
        } else {
          outsideCells_.AppendPoint(p);
        }
        records.push_back({p.x, p.y, p.z, value});
      }
  }
  if (k == 1) {
    for (std::size_t i = 0; i < records.size(); ++i) values[i] = records[i].value;
    // Ascending order puts the -1 entries of the outside cells first. Positions are not part of
    // this layout.
    std::stable_sort(values, values + records.size());
  } else if (k == 4) {
    // Whole records are sorted, so x, y and z stay with their value.
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.value < b.value; });
    for (std::size_t i = 0; i < records.size(); ++i) {
      values[4 * i] = records[i].x;
      values[4 * i + 1] = records[i].y;
      values[4 * i + 2] = records[i].z;
      values[4 * i + 3] = records[i].value;
    }
  }
  insideCells_.SetState(2);
  outsideCells_.SetState(2);
}

}  // namespace vx::tridex

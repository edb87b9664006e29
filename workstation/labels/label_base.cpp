/*
 * Carries a 3D label from the first click through drawing to a finished, listed and editable
 * object, and reports it to the host window. A press in state 0 binds the label to a window and a
 * coordinate mode and enters state 1; finishing sets state 2, where presses test for a hit
 * instead. Points live either in volume space or as screen pixels, and the mode chosen at binding
 * decides how a pointer is read from then on. Data for the host is stored in the host object
 * first, and the message that announces it follows.
 */
#include "workstation/labels/label_base.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/messages.h"
#include "shared/matrix4.h"
#include "workstation/labels/gl_primitives.h"
#include "workstation/labels/label_host.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/label_tables.h"
#include "workstation/labels/window_interface.h"
#include "workstation/messages.h"
#include "workstation/render/global_defaults.h"
#include "workstation/render/tool_cursors.h"

namespace vx::tridex {

// Maps the pixel's left edge, so the right end of the range is not reached: with w = 100, px 0
// gives -1, px 50 gives 0 and px 99 gives 0.98. A width of 1 or less gives 0, which also covers a
// label without a host, whose canvas counts as 1 pixel wide.
float CanvasToNdcX(int px, int w) {
  if (w <= 1) return 0.0f;
  return static_cast<float>(px) * 2.0f / static_cast<float>(w) - 1.0f;
}

// Flips the axis, since pixels count downwards and NDC upwards: with h = 100, py 99 gives -1 and
// py 0 gives 0.98.
float CanvasToNdcY(int py, int h) {
  if (h <= 1) return 0.0f;
  return static_cast<float>(h - py - 1) * 2.0f / static_cast<float>(h) - 1.0f;
}

platform::Point NdcToCanvas(float x, float y, int w, int h) {
  // A canvas of one pixel maps every pointer to NDC 0 (see above); mapping 0 back must give its
  // only pixel, not the one beyond it.
  platform::Point out;
  // The added 0.5 absorbs float error before the cast truncates, so a pixel survives the round
  // trip: with w = 100, 0.98 becomes 99.5 and then 99.
  out.x = w <= 1 ? 0 : static_cast<int>((x + 1.0f) * static_cast<float>(w) * 0.5f + 0.5f);
  // The -1 undoes the one in CanvasToNdcY: with h = 100, y = 0.98 gives 100 - 99 - 1 + 0.5 = 0.5,
  // which is pixel 0.
  out.y = h <= 1 ? 0
                 : static_cast<int>(static_cast<float>(h) -
                                    (y + 1.0f) * static_cast<float>(h) * 0.5f - 1.0f + 0.5f);
  return out;
}

LabelBase::LabelBase(LabelManager* manager)
    : textStyle_(LabelTextStyle),
      textStyle2_(LabelHighlightTextStyle),
      manager_(manager),
      text_(LabelEditPlaceholder),
      text2_(LabelMeasurePlaceholder) {
  lineStyle_.normalSize = 1.0f;
  pointStyle_.normalSize = 2.0f;
  // Placement -1 marks the first box as having no user text; GetText then returns an empty string
  // instead of the placeholder held in the content.
  text_.placement = -1;
  text_.highlightCode = 2;
  text2_.placement = 0;
  text2_.highlightCode = 4;
}

// A host set on the label itself wins over the manager's. The result is null when neither exists,
// so callers must check it.
LabelHost* LabelBase::Host() const {
  if (host_ != nullptr) return host_;
  return manager_ != nullptr ? manager_->Host() : nullptr;
}

int LabelBase::CanvasWidth() const {
  const LabelHost* host = Host();
  return host != nullptr ? host->CanvasWidth() : 1;
}

int LabelBase::CanvasHeight() const {
  const LabelHost* host = Host();
  return host != nullptr ? host->CanvasHeight() : 1;
}

// Window ids serve as indexes here: the creating window's id is stored and later looked up through
// this range check. The initial id of -1 therefore gives null.
WindowInterface* LabelBase::WindowAt(int index) const {
  const LabelHost* host = Host();
  if (host == nullptr || index < 0 || index >= host->WindowCount()) return nullptr;
  return host->GetWindow(index);
}

std::intptr_t LabelBase::SendToHost(std::uint32_t message, std::uintptr_t wParam,
                                    std::intptr_t lParam) {
  const LabelHost* host = Host();
  platform::MessageTarget* target = host != nullptr ? host->HostWindow() : nullptr;
  if (target == nullptr) return 0;
  // The scope must outlive the call below, because the handler runs inside SendMessage and may ask
  // for this label to be deleted.
  LabelManager::DispatchScope scope(manager_);
  return platform::SendMessage(target, message, wParam, lParam);
}

void LabelBase::SelectCursor(const WindowInterface* window, int tool, int subState) const {
  CursorSet* cursors = window != nullptr ? window->GetCursorSet() : nullptr;
  if (cursors != nullptr) cursors->Select(tool, subState);
}

int LabelBase::HostCommandNumber() const { return LabelHostCommandNumber(type_); }

// ---- coordinates -------------------------------------------------------------------------------

bool LabelBase::MapPoint(Point3& out, platform::Point point, WindowInterface* window) {
  if (coordMode_ == 1) {
    out = {CanvasToNdcXOf(point.x), CanvasToNdcYOf(point.y), 0.0f};
    return true;
  }
  if (coordMode_ == 0 && window != nullptr) return window->PickVolumePoint(out, point);
  return false;
}

bool LabelBase::ProjectPointerToNdc(const WindowInterface* window, Point3& out,
                                    platform::Point point, const Point3* reference) const {
  const LabelHost* host = Host();
  if (window == nullptr || host == nullptr) return false;
  const float* m = window->GetModelMatrix();
  const Point3 r = reference != nullptr ? *reference : host->RotationCentre();
  // Third row of the column-major model matrix: the depth of the reference point after the
  // transform. The pointer has no depth of its own, so it is placed in the plane of that point, or
  // of the rotation centre when no reference is given. With an identity matrix the result is
  // simply r.z.
  const float z = m[2] * r.x + m[6] * r.y + m[10] * r.z + m[14];
  out = {CanvasToNdcXOf(point.x), CanvasToNdcYOf(point.y), z};
  return true;
}

// Windows of type 4 pick on the volume itself. In the others the pointer is clamped to the window,
// given the depth of the reference point and taken back through the inverse model matrix, so a
// drag beyond the border stays at the edge.
bool LabelBase::PickPointInWindow(WindowInterface* window, Point3& out, platform::Point point,
                                  const Point3* reference) {
  if (window == nullptr) return false;
  if (window->GetType() == 4) return window->PickVolumePoint(out, point);
  platform::Point clamped;
  window->ClampToWindow(clamped, point);
  Point3 ndc;
  if (!ProjectPointerToNdc(window, ndc, clamped, reference)) return false;
  float inverse[16];
  InvertMatrix4x4(inverse, window->GetModelMatrix());
  // Affine use of the inverse: no division by w.
  float p[3] = {ndc.x, ndc.y, ndc.z};
  float q[3];
  TransformPoint3(q, p, inverse);
  out = {q[0], q[1], q[2]};
  return true;
}

// ---- window binding and visibility -------------------------------------------------------------

void LabelBase::BindToWindow(WindowInterface* window, std::uint32_t, platform::Point) {
  if (window != nullptr && window->SupportsVolumePick()) {
    coordMode_ = 0;
    SetShowProperty(1);
  } else {
    coordMode_ = 1;
  }
}

// Captures at most once. A failed attempt leaves the flag clear, so GetCreateWindowMatrix can try
// again later, and the stored normal keeps its z axis default until one succeeds.
void LabelBase::CaptureCreateWindowNormal(int index) {
  if (createWndNormalSet_) return;
  const WindowInterface* window = WindowAt(index);
  if (window == nullptr) return;
  float normal[3] = {0.0f, 0.0f, 0.0f};
  // A view without a slice plane leaves nothing to capture.
  if (!window->GetSlicePlane(normal)) return;
  if (NormalizeVector3KeepZero(normal) == 0.0f) return;
  std::memcpy(createWndNormal_, normal, sizeof(normal));
  createWndNormalSet_ = true;
}

// The id is stored even when no window has that index. A later call with another index changes the
// id but not a normal already captured.
void LabelBase::SetCreateWindow(int index) {
  createWndId_ = index;
  // Window 0 is a window like any other: its normal is captured too.
  CaptureCreateWindowNormal(index);
}

// Returns three floats, the normal, not a matrix. The pointer refers to the label's own member and
// must not be used after the label is deleted.
const float* LabelBase::GetCreateWindowMatrix() {
  CaptureCreateWindowNormal(createWndId_);
  return createWndNormal_;
}

// On false the output is still valid: it holds the identity. Only a creating window of type 1
// supplies its view matrix.
bool LabelBase::GetCreateWindowViewMatrix(float* out) {
  SetIdentity4x4(out);
  const WindowInterface* window = WindowAt(createWndId_);
  if (window == nullptr || window->GetType() != 1) return false;
  std::memcpy(out, window->GetViewMatrix(), 16 * sizeof(float));
  return true;
}

bool LabelBase::GetBatchPlaneMatrix(float* out) {
  SetIdentity4x4(out);
  return false;
}

// The filter bits do not equal the window types they admit: bit 2 admits type 2, bit 4 type 1, bit
// 8 type 4, and bit 1 the creating window whatever its type. With a filter of 3, a type 1 window
// passes only if it created the label. The full mask 0x7fff also admits types that no bit names.
// The isShow_ flag is not consulted here.
bool LabelBase::IsVisibleIn(const WindowInterface* window) const {
  if (window == nullptr) return false;
  const int type = window->GetType();
  if ((showProperty_ & 2) != 0 && type == 2) return true;
  if ((showProperty_ & 4) != 0 && type == 1) return true;
  if ((showProperty_ & 8) != 0 && type == 4) return true;
  if ((showProperty_ & 1) != 0 && window->GetId() == createWndId_) return true;
  return showProperty_ == 0x7fff;
}

// Here the type number itself is used as a bit pattern, unlike in IsVisibleIn: a mask of 5 allows
// types 1 and 4 but not 2.
bool LabelBase::IsWindowTypeAllowed(const WindowInterface* window) const {
  return window != nullptr && (window->GetType() & windowTypeMask_) != 0;
}

bool LabelBase::IsSelected() const {
  if (manager_ == nullptr) return false;
  const int index = manager_->SelectedIndex();
  return index >= 0 && manager_->LabelAt(index) == this;
}

// ---- mouse -------------------------------------------------------------------------------------

int LabelBase::OnLButtonDown(WindowInterface* window, std::uint32_t flags, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  if (state_ == 0) {
    BindToWindow(window, flags, point);
    SetCreateWindow(window->GetId());
    // Replaces the narrower filter that BindToWindow may just have set, so this call has to come
    // after it. A class whose SetShowProperty ignores its argument, as LabelArrow's does, keeps
    // its own filter.
    SetShowProperty(0x7fff);
    state_ = 1;
    return 0;
  }
  if (state_ == 2) {
    // Remembers where the press began in the label's coordinate mode, before the hit test sends
    // messages.
    MapPoint(pressPoint_, point, window);
    return UpdateHover(window, point);
  }
  return 0;
}

int LabelBase::OnMouseMove(WindowInterface* window, std::uint32_t, platform::Point) {
  if (state_ == 0 && window != nullptr && !IsWindowTypeAllowed(window)) SelectCursor(window, 22, 0);
  return 0;
}

// Returns 1 when the hover state changed or the press fell in the first text box, otherwise 0. The
// text test applies in any state, the hover test only to a finished label.
int LabelBase::OnRButtonDown(WindowInterface* window, std::uint32_t, platform::Point point) {
  if (window == nullptr) return 0;
  LabelManager::DispatchScope scope(manager_);
  LabelPickContext context;
  window->FillPickContext(context);
  int result = state_ == 2 ? UpdateHover(window, point) : 0;
  if (text_.rect.Contains(point)) {
    if (context.hostWindow != nullptr)
      platform::SendMessage(context.hostWindow, WM_LABEL_EDIT_TEXT,
                            static_cast<std::uintptr_t>(createId_), 0);
    result |= 1;
  }
  return result;
}

// Returns 1 only when the hit flag flips. Moving from one point of the label straight to another
// returns 0, although hoverPoint_ is updated and the host is told again. Each hit also selects the
// label in the manager, before the message goes out.
int LabelBase::UpdateHover(WindowInterface* window, platform::Point point) {
  LabelManager::DispatchScope scope(manager_);
  int index = -1;
  const bool hit = PickForEdit(window, point, index);
  const int changed = hit != hovered_ ? 1 : 0;
  hovered_ = hit;
  hoverPoint_ = index;
  if (hit) {
    if (manager_ != nullptr) manager_->SelectLabel(this);
    SendToHost(WM_LABEL_HOVER, static_cast<std::uintptr_t>(createId_), index);
  }
  return changed;
}

// ---- creation ----------------------------------------------------------------------------------

void LabelBase::Finish() {
  LabelManager::DispatchScope scope(manager_);
  // Set before the messages of FinishCreation, so that their handlers already see a finished
  // label.
  state_ = 2;
  FinishCreation();
}

// Saves the points, reports the label and then hands it to the manager. The points are saved even
// when the label is not meant for the list, so RestorePoints has a copy to return to.
void LabelBase::FinishCreation() {
  // Keeps a deletion requested by the handler pending, so that this object still exists when
  // IsDiscarded is asked about it below.
  LabelManager::DispatchScope scope(manager_);
  SavePoints();
  if (!needAddToLabelList_ || manager_ == nullptr) return;
  // Only a label given a host reports; the hand-over happens without one too.
  platform::MessageTarget* target = host_ != nullptr ? host_->HostWindow() : nullptr;
  if (target != nullptr)
    platform::SendMessage(target, WM_LABEL_FINISHED, static_cast<std::uintptr_t>(createId_),
                          HostCommandNumber());
  // The handler may have deleted us (a new label, a delete command): then we are not listed.
  if (manager_->IsDiscarded(this)) return;
  if (ShouldAddToList()) manager_->AddFinished(this);
}

// Lists the label directly: unlike Finish, it neither saves the points nor reports to the host
// window.
void LabelBase::CommitToManager() {
  state_ = 2;
  if (manager_ != nullptr) manager_->AddFinished(this);
}

// Returns 1 when the move was used for drawing and 0 when it was ignored. In state 0 the button
// must be held, the pointer must have left the press pixel and a first point must already exist,
// so a plain click does not start a trace.
int LabelBase::TraceDrawingMove(WindowInterface* window, const LabelPickContext& context,
                                bool leftHeld, platform::Point point, int drawingMode) {
  if (state_ == 0) {
    if (!leftHeld || point == context.pressPoint || points_.count == 0) return 0;
    AddPointAt(window, point);
    state_ = 1;
    return 1;
  }
  if (state_ == 1) {
    if (!leftHeld || drawingMode != 0) return 0;
    // A repeated pixel adds no duplicate point, but the move still counts as handled.
    if (point != context.lastPoint) AddPointAt(window, point);
    return 1;
  }
  return -1;
}

// A failed volume pick adds nothing, so the point count may stay unchanged after a call. An
// unbound label (mode -1) also adds nothing.
void LabelBase::AddPointAt(WindowInterface* window, platform::Point point) {
  if (coordMode_ == 0) {
    Point3 picked;
    if (window != nullptr && window->PickVolumePoint(picked, point)) points_.Append(picked);
  } else if (coordMode_ == 1) {
    points_.Append({static_cast<float>(point.x), static_cast<float>(point.y), 0.0f});
  }
}

// An index outside the list is ignored, which covers the -1 that stands for no hovered point.
void LabelBase::MovePoint(WindowInterface* window, platform::Point point, int index) {
  if (index < 0 || index >= points_.count) return;
  if (coordMode_ == 0) {
    if (window != nullptr) window->PickVolumePoint(points_[index], point);
  } else if (coordMode_ == 1) {
    points_[index] = {static_cast<float>(point.x), static_cast<float>(point.y), 0.0f};
  }
}

void LabelBase::SavePoints() { savedPoints_.CopyFrom(points_); }

void LabelBase::RestorePoints() { points_.CopyFrom(savedPoints_); }

// ---- host --------------------------------------------------------------------------------------

int LabelBase::PublishPoints(WindowInterface* window) {
  LabelHost* host = manager_ != nullptr ? manager_->Host() : Host();
  if (window == nullptr || host == nullptr) return 0;
  int count = 0;
  const Point3* points = GetPoints(count);
  if (points == nullptr || count == 0) return 0;
  host->SetExportedPoints(points, count, window->GetId());
  return count;
}

void LabelBase::NotifyHost(int eventCode, WindowInterface* window) {
  if (window == nullptr) return;
  LabelManager::DispatchScope scope(manager_);
  // The host of the window's canvas: one manager and one host per canvas.
  LabelHost* host = manager_ != nullptr ? manager_->Host() : Host();
  const int count = PublishPoints(window);
  if (count == 0 || host == nullptr) return;
  // The event code and the points must be in the host before the send, because the handler runs at
  // once and the message carries only the label's id and the point count.
  host->SetEventCode(eventCode);
  if (host->HostWindow() != nullptr)
    platform::SendMessage(host->HostWindow(), WM_LABEL_POINTS,
                          static_cast<std::uintptr_t>(createId_), count);
}

void LabelBase::PostMessageText() {
  LabelHost* host = manager_ != nullptr ? manager_->Host() : Host();
  if (host == nullptr) return;
  LabelManager::DispatchScope scope(manager_);
  host->SetHostText(messageText_);
  if (host->HostWindow() != nullptr)
    platform::SendMessage(host->HostWindow(), WM_LABEL_MESSAGE_TEXT,
                          static_cast<std::uintptr_t>(GetId()), 0);
}

// ---- styles ------------------------------------------------------------------------------------

const float* LabelBase::GetShapeColor() const {
  static const float kShapeColor[3] = {0.0f, 1.0f, 0.0f};
  return kShapeColor;
}

LabelStyle* LabelBase::GetStyle(int kind) {
  if (kind == 0) return &lineStyle_;
  if (kind == 1) return &pointStyle_;
  return nullptr;
}

// Returns the previous mask so that a caller can restore it afterwards.
int LabelBase::SetUserMask(int mask) {
  const int previous = userMask_;
  userMask_ = mask;
  return previous;
}

// Kind 0 sets the line width and kind 1 the point size, both with the colour; other kinds leave
// the GL state untouched.
void LabelBase::ApplyGlStyle(int part, int kind) {
  LabelHost* host = Host();
  GlPrimitives* gl = host != nullptr ? host->GetGlPrimitives() : nullptr;
  if (gl == nullptr) return;
  // The second test matters because hitPart_ starts at -1: without it, drawing with part -1 would
  // look hovered when nothing is hit.
  const bool hover = part == hitPart_ && hitPart_ != -1;
  const LabelStyle* style = kind == 0 ? &lineStyle_ : kind == 1 ? &pointStyle_ : nullptr;
  if (style == nullptr) return;
  const float* colour = hover ? style->hoverColor : style->normalColor;
  const float size = hover ? style->hoverSize : style->normalSize;
  if (kind == 0)
    gl->SetLineWidth(size);
  else
    gl->SetPointSize(size);
  gl->SetColor(colour[0], colour[1], colour[2]);
}

namespace {

// Pieces of the style text: ',', '/', '\' and the full-width comma separate; empty pieces count.
std::vector<float> StyleValues(std::string_view text) {
  std::vector<float> values;
  if (text.empty()) return values;
  std::string normalised;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The full-width comma is three UTF-8 bytes, hence the extra step of 2 on top of the loop's
    // own. Near the end of the text, compare looks at fewer bytes and simply does not match.
    if (text.compare(i, 3, "\xEF\xBC\x8C") == 0) {
      normalised += '|';
      i += 2;
    } else if (text[i] == ',' || text[i] == '/' || text[i] == '\\') {
      normalised += '|';
    } else {
      normalised += text[i];
    }
  }
  std::size_t start = 0;
  while (true) {
    // An empty piece becomes 0 and keeps its position: "1,,2" gives 1, 0, 2, and "5," gives 5, 0.
    const std::size_t end = normalised.find('|', start);
    std::string_view piece(normalised);
    piece = piece.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
      piece.remove_prefix(1);
    // from_chars accepts neither leading blanks nor a plus sign, so both are removed first, blanks
    // before the sign.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    float value = 0.0f;
    // Independent of the C locale, which the application may have changed.
    const auto result = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Unreadable, out-of-range and non-finite pieces count as 0 and do not shift the values after
    // them. Trailing characters are ignored, so "12px" reads as 12.
    if (result.ec != std::errc() || !std::isfinite(value)) value = 0.0f;
    values.push_back(value);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return values;
}

}  // namespace

// Kind 0 reads up to 16 values, a size and three colour components for each of line normal, line
// hover, point normal and point hover. Kinds 1 to 4 set one of those properties on the line style
// and 5 to 8 on the point style. Surplus values are ignored.
int LabelBase::SetStyleFromText(int kind, std::string_view text) {
  const std::vector<float> v = StyleValues(text);
  const int n = static_cast<int>(v.size());
  auto setColour = [&](float* colour, int at) {
    // Colours arrive as 0 to 255 and are stored as 0 to 1.
    for (int i = 0; i < 3; ++i) colour[i] = v[at + i] / 255.0f;
  };
  if (kind == 0) {
    float* sizes[4] = {&lineStyle_.normalSize, &lineStyle_.hoverSize, &pointStyle_.normalSize,
                       &pointStyle_.hoverSize};
    float* colours[4] = {lineStyle_.normalColor, lineStyle_.hoverColor, pointStyle_.normalColor,
                         pointStyle_.hoverColor};
    int applied = 0;
    for (int group = 0; group < 4; ++group) {
      // Stops at the first incomplete item and keeps what was already set. "2,255,0,0,3" sets the
      // normal line to size 2 and red, then the hover size to 3, and returns 5; the hover colour
      // stays as it was.
      if (applied + 1 > n) break;
      *sizes[group] = v[applied];
      applied += 1;
      if (applied + 3 > n) break;
      setColour(colours[group], applied);
      applied += 3;
    }
    return applied;
  }
  if (kind < 1 || kind > 8) return 0;
  LabelStyle& style = kind <= 4 ? lineStyle_ : pointStyle_;
  // Within each block of four the order is normal size, normal colour, hover size, hover colour.
  // Kind 6 gives (6 - 1) % 4 = 1, the normal colour of the points. Too few values change nothing
  // and return 0.
  switch ((kind - 1) % 4) {
    case 0:
      if (n < 1) return 0;
      style.normalSize = v[0];
      return 1;
    case 1:
      if (n < 3) return 0;
      setColour(style.normalColor, 0);
      return 3;
    case 2:
      if (n < 1) return 0;
      style.hoverSize = v[0];
      return 1;
    default:
      if (n < 3) return 0;
      setColour(style.hoverColor, 0);
      return 3;
  }
}

std::string LabelBase::GetTypeName(int type) const {
  if ((type >= 1 && type <= 20) || (type >= 22 && type <= 24)) return LabelTypeName(type);
  return {};
}

// ---- text --------------------------------------------------------------------------------------

std::string LabelBase::GetText() const {
  if (text_.placement == -1) return {};
  return text_.content;
}

// Non-empty text replaces only the content and keeps the placement, whereas SetCustomText also
// sets the placement to 1. Empty text brings back the placeholder and the -1 mark in both.
void LabelBase::SetText(std::string_view text) {
  if (text.empty()) {
    text_.placement = -1;
    text_.content = LabelEditPlaceholder;
  } else {
    text_.content = std::string(text);
  }
}

int LabelBase::SetCustomText(std::string_view text) {
  if (text.empty()) {
    text_.placement = -1;
    text_.content = LabelEditPlaceholder;
  } else {
    text_.placement = 1;
    text_.content = std::string(text);
  }
  return 0;
}

// Also ends the -1 state of the first box, so GetText returns its content from then on.
int LabelBase::ResetTextPositions() {
  text_.placement = 0;
  text2_.placement = 0;
  return 0;
}

}  // namespace vx::tridex

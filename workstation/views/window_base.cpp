/*
 * Keeps a view's place as canvas fractions with y up and turns it into pixels, normalized canvas
 * coordinates (NDC) and matrices, flipping y wherever client pixels with y down come in or go out.
 * GetPixelOrigin, GetPixelSize and GetViewportMatrix are the basis for hit tests, frame vertices
 * and label picking. Button presses record a press point and save matrices before a drag changes
 * them. The corner-text setters edit nodes of one list, which reaches back to the view through an
 * adapter. Canvas size, activity, cursors and host messages come through the manager, and each of
 * these paths has a fallback for when there is none.
 */
#include "workstation/views/window_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/messages.h"
#include "platform/text.h"
#include "shared/matrix4.h"
#include "workstation/labels/label_manager.h"
#include "workstation/messages.h"
#include "workstation/render/global_defaults.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/views/matrix_steps.h"
#include "workstation/views/view_display.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

namespace {

// Never reused: every constructor takes the next value.
int serialCounter = 0;

}  // namespace

// Takes the current counter value and then advances it, so the first view gets 0. All seven
// matrices start as identity, which keeps them invertible for GetPixelSpacing and FillPickContext
// before the first build.
WindowBase::WindowBase(WindowManager* manager) : manager_(manager), serial_(serialCounter++) {
  for (float* m : {viewMatrix_, savedViewMatrix_, initialOrientationMatrix_, canvasMatrix_,
                   savedCanvasMatrix_, initialCanvasMatrix_, modelViewMatrix_})
    SetIdentity4x4(m);
  // The list holds a pointer into this same object, so a view must stay at its address for as long
  // as its texts exist.
  cornerTexts_.view = &cornerTextOwner_;
}

// The body runs before any member is destroyed, so the adapter the texts point to is still alive
// while they are deleted.
WindowBase::~WindowBase() { cornerTexts_.DeleteAll(); }

// Reads the counter without taking a value: after views 0, 1 and 2 it returns 3, and repeated
// calls return the same number until another view is built.
int WindowBase::NextSerialNumber() { return serialCounter; }

// The fallback is 1 rather than 0 because PixelToNormalizedF and GetPixelSpacing divide by the
// canvas size.
int WindowBase::CanvasWidth() const { return manager_ ? manager_->CanvasWidth() : 1; }
int WindowBase::CanvasHeight() const { return manager_ ? manager_->CanvasHeight() : 1; }
ViewHost* WindowBase::Host() const { return manager_ ? manager_->Host() : nullptr; }

// ---- place on the canvas ----

bool WindowBase::IsShown() const {
  // Written as !(w > 0) so that a NaN size counts as hidden, along with zero and negative ones.
  if (!shown_ || !(w_ > 0.0f) || !(h_ > 0.0f)) return false;
  // While some view is maximised the others report hidden, although their own shown_ flag stays
  // set.
  if (maximised_ || !manager_) return true;
  return !manager_->AnyMaximised();
}

// Writes the saved place too, so a position set while maximised also replaces the one kept from
// before.
void WindowBase::SetPosition(float x, float y) {
  x_ = savedX_ = x;
  y_ = savedY_ = y;
}

void WindowBase::SetSize(float w, float h) {
  w_ = savedW_ = w;
  h_ = savedH_ = h;
}

// The origin is the bottom-left corner, counted in rows from the canvas bottom. Origin and size
// are truncated separately: on a canvas 1001 wide, views at 0 and 0.5 of width 0.5 cover columns 0
// to 499 and 500 to 999, and column 1000 belongs to neither.
void WindowBase::GetPixelOrigin(int& x, int& y) const {
  x = int(float(CanvasWidth()) * x_);
  y = int(float(CanvasHeight()) * y_);
}

void WindowBase::GetPosition(float& x, float& y) const {
  x = x_;
  y = y_;
}

void WindowBase::GetPixelSize(int& w, int& h) const {
  w = int(float(CanvasWidth()) * w_);
  h = int(float(CanvasHeight()) * h_);
}

void WindowBase::GetSize(float& w, float& h) const {
  w = w_;
  h = h_;
}

// Flips the client y into a row from the bottom first: with a canvas 600 high, y 0 is row 599. The
// ranges are half-open, so adjoining views never both claim a shared edge pixel.
bool WindowBase::HitTest(platform::Point point) const {
  int left, bottom, width, height;
  GetPixelOrigin(left, bottom);
  GetPixelSize(width, height);
  const int row = CanvasHeight() - point.y - 1;
  return left <= point.x && point.x < left + width && bottom <= row && row < bottom + height;
}

// Moves the point to the nearest pixel HitTest would accept: with left 100 and width 200, an x of
// 350 becomes 299. The clamping is done on rows from the bottom, then flipped back to client y.
int WindowBase::ClampToWindow(platform::Point& out, platform::Point point) const {
  int left, bottom, width, height;
  GetPixelOrigin(left, bottom);
  GetPixelSize(width, height);
  const int canvasHeight = CanvasHeight();
  int x = point.x;
  if (x < left) x = left;
  if (x >= left + width) x = left + width - 1;
  int row = canvasHeight - point.y - 1;
  if (row < bottom) row = bottom;
  if (row >= bottom + height) row = bottom + height - 1;
  out = {x, canvasHeight - row - 1};
  return out.y;
}

int WindowBase::ClampToWindowRounded(platform::Point& out, platform::Point point) const {
  const float canvasWidth = float(CanvasWidth());
  const int canvasHeight = CanvasHeight();
  const int left = int(canvasWidth * x_ + 0.5f);
  const int right = left + int(canvasWidth * w_ + 0.5f);
  const int bottom = int(float(canvasHeight) * y_ + 0.5f);
  const int top = bottom + int(float(canvasHeight) * h_ + 0.5f);
  // std::clamp requires low <= high; the std::max keeps that true even for a negative size.
  const int x = std::clamp(point.x, left, std::max(left, right));
  const int row = std::clamp(canvasHeight - point.y - 1, bottom, std::max(bottom, top));
  out = {x, canvasHeight - row - 1};
  return out.y;
}

// Copies only place, saved place, shown and maximised state; manager, tool, frame and texts stay
// this view's own.
void WindowBase::CopyLayout(const WindowInterface& other) {
  if (const auto* base = dynamic_cast<const WindowBase*>(&other)) {
    x_ = base->x_, y_ = base->y_, w_ = base->w_, h_ = base->h_;
    savedX_ = base->savedX_, savedY_ = base->savedY_;
    savedW_ = base->savedW_, savedH_ = base->savedH_;
    shown_ = base->shown_;
    maximised_ = base->maximised_;
  } else {
    // The interface offers no saved place, so the current one stands in for it. IsShown is also
    // the effective visibility here, not the raw flag the other branch copies.
    other.GetPosition(x_, y_);
    other.GetSize(w_, h_);
    savedX_ = x_, savedY_ = y_, savedW_ = w_, savedH_ = h_;
    shown_ = other.IsShown() ? 1 : 0;
    maximised_ = other.IsMaximised() ? 1 : 0;
  }
  // The matrices were made for the old layout, so all three flags that vouch for them are dropped.
  matrixBuilt_ = 0;
  initialMatrixSaved_ = 0;
  orientationCaptured_ = 0;
}

// Maps the view's unit square to canvas NDC. Read right to left: 0..1 becomes -1..1, is scaled by
// the view's size, then moved to its centre. With x 0.5 and w 0.5, a u of 0 goes to -1, then -0.5,
// then 0, the middle of the canvas.
void WindowBase::GetViewportMatrix(float* out) const {
  float a[16], b[16], c[16], d[16], ab[16], abc[16];
  BuildTranslation4x4(a, 2.0f * x_ + w_ - 1.0f, 2.0f * y_ + h_ - 1.0f, 0.0f);
  BuildScale4x4(b, w_, h_, 1.0f);
  BuildTranslation4x4(c, -1.0f, -1.0f, 0.0f);
  BuildScale4x4(d, 2.0f, 2.0f, 1.0f);
  MultiplyMatrix4x4(ab, a, b);
  MultiplyMatrix4x4(abc, ab, c);
  MultiplyMatrix4x4(out, abc, d);
}

// Maps the same unit square to canvas pixels with y down. The flip must come after the view's own
// scale and offset: with a canvas 600 high, y 0 and h 0.5, the bottom edge gives 600 and the top
// edge 300. These are edges, so nothing is subtracted for the last row.
void WindowBase::GetPixelMatrix(float* out) const {
  const float canvasWidth = float(CanvasWidth()), canvasHeight = float(CanvasHeight());
  float a[16], b[16], c[16], d[16], ab[16], abc[16];
  BuildTranslation4x4(a, 0.0f, canvasHeight, 0.0f);
  BuildScale4x4(b, 1.0f, -1.0f, 1.0f);
  BuildTranslation4x4(c, canvasWidth * x_, canvasHeight * y_, 0.0f);
  BuildScale4x4(d, canvasWidth * w_, canvasHeight * h_, 1.0f);
  MultiplyMatrix4x4(ab, a, b);
  MultiplyMatrix4x4(abc, ab, c);
  MultiplyMatrix4x4(out, abc, d);
}

void WindowBase::PixelToNormalized(float* out, platform::Point point) const {
  const float p[2] = {float(point.x), float(point.y)};
  PixelToNormalizedF(out, p);
}

// Works on the whole canvas, not on this view. Client y 599 of 600 gives exactly -1, while y 0
// gives 2 * 599 / 600 - 1, about 0.997. Writes three floats, with z set to 0.
void WindowBase::PixelToNormalizedF(float* out, const float* point) const {
  const float canvasWidth = float(CanvasWidth()), canvasHeight = float(CanvasHeight());
  out[0] = 2.0f * point[0] / canvasWidth - 1.0f;
  out[1] = 2.0f * (canvasHeight - point[1] - 1.0f) / canvasHeight - 1.0f;
  out[2] = 0.0f;
}

// Undoes PixelToNormalized. Adding 0.5 before truncation absorbs float error: an NDC y of about
// 0.997 on 600 rows gives 599.5, hence row 599 and client y 0.
void WindowBase::NormalizedToPixel(platform::Point& out, const float* ndc) const {
  const float canvasWidth = float(CanvasWidth());
  const int canvasHeight = CanvasHeight();
  out.x = int((ndc[0] + 1.0f) * canvasWidth * 0.5f + 0.5f);
  out.y = canvasHeight - int((ndc[1] + 1.0f) * float(canvasHeight) * 0.5f + 0.5f) - 1;
}

// Writes two floats and does not round, so fractions of a pixel survive.
void WindowBase::NormalizedToPixelF(float* out, const float* ndc) const {
  const float canvasWidth = float(CanvasWidth()), canvasHeight = float(CanvasHeight());
  out[0] = (ndc[0] + 1.0f) * canvasWidth * 0.5f;
  out[1] = canvasHeight - (ndc[1] + 1.0f) * canvasHeight * 0.5f - 1.0f;
}

// Fills 12 floats, in the order bottom-left, top-left, top-right, bottom-right, so that
// consecutive corners share an edge.
void WindowBase::EmitFrameVertices(float* out) {
  static constexpr float kCorners[4][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  float viewport[16];
  GetViewportMatrix(viewport);
  for (int i = 0; i < 4; ++i) TransformPoint3(out + 3 * i, kCorners[i], viewport);
}

// ---- tools and buttons ----

int WindowBase::SetTool(int tool) {
  // Only one step of history is kept: choosing the same tool twice makes previous and current
  // equal.
  previousTool_ = tool_;
  tool_ = tool;
  // Tool 7 turns the frame on and is the one case that returns 1; choosing another tool later does
  // not hide the frame again.
  if (tool == 7) {
    frameVisible_ = 1;
    return 1;
  }
  return 0;
}

// A swap, so a second call undoes the first. It bypasses SetTool, so going back to tool 7 does not
// touch the frame's visibility.
void WindowBase::RestorePreviousTool() { std::swap(tool_, previousTool_); }

int WindowBase::OnLButtonDown(std::uint32_t, platform::Point point) {
  leftDown_ = 1;
  pressPoint_ = point;
  dragged_ = 0;
  // A left or third-button press has every view of the manager save its matrices, whereas a right
  // press saves only this view's.
  if (manager_) manager_->SaveAllMatrices();
  return 0;
}

int WindowBase::OnLButtonUp(std::uint32_t, platform::Point) {
  leftDown_ = 0;
  return 0;
}

int WindowBase::OnRButtonUp(std::uint32_t, platform::Point) {
  rightDown_ = 0;
  return 0;
}

int WindowBase::OnRButtonDown(std::uint32_t, platform::Point point) {
  rightDown_ = 1;
  pressPoint_ = point;
  dragged_ = 0;
  SaveMatrices();
  return 0;
}

// The manager does the toggle and is asked for the opposite of the current state. The result 1
// means the point was inside the view, even when there is no manager to act.
int WindowBase::OnLButtonDblClk(std::uint32_t, platform::Point point) {
  if (!HitTest(point)) return 0;
  if (manager_) manager_->ToggleMaximise(this, maximised_ ? 0 : 1);
  return 1;
}

int WindowBase::OnAuxButtonDown(std::uint32_t, platform::Point point) {
  auxDown_ = 1;
  pressPoint_ = point;
  dragged_ = 0;
  if (manager_) manager_->SaveAllMatrices();
  return 0;
}

int WindowBase::OnAuxButtonUp(std::uint32_t, platform::Point) {
  auxDown_ = 0;
  return 0;
}

// Makes up for presses this view did not receive. With flags 5 and the left button already known,
// only the third button's press runs. The point passed in becomes the press point, so the drag is
// measured from here.
void WindowBase::CatchUpButtons(std::uint32_t flags, platform::Point point) {
  if ((flags & 1) && !leftDown_) OnLButtonDown(flags, point);
  if ((flags & 2) && !rightDown_) OnRButtonDown(flags, point);
  if ((flags & 4) && !auxDown_) OnAuxButtonDown(flags, point);
}

void WindowBase::SetOperationCursor(int operation, int subState) {
  if (operation == 5) return;
  int cursor = 0;
  switch (operation) {
    case 1: cursor = 6; break;
    case 2: cursor = 2; break;
    case 3: cursor = 3; break;
    case 4: cursor = 1; break;
    case 6: cursor = 7; break;
    case 7: cursor = 9; break;
    case 8: cursor = 11; break;
    case 9: cursor = 8; break;
    case 10: cursor = 12; break;
    case 11: cursor = 13; break;
    case 14: cursor = 14; break;
    case 15: cursor = 15; break;
    case 17: cursor = 10; break;
    case 18: cursor = 37; break;
    // Operations without a cursor of their own use cursor 0, and the sub-state is reset with it.
    default: subState = 0; break;
  }
  if (CursorSet* cursors = GetCursorSet()) cursors->Select(cursor, subState);
}

// ---- render parameters and window/level ----

void WindowBase::SetWindowLevelInfo(const std::int32_t* words) {
  // The four words land in slots 1 to 4; slot 0 is left alone.
  for (int i = 0; i < 4; ++i) renderParams_.words[1 + i] = words[i];
}

void WindowBase::SetPaletteMode(int mode) {
  renderParams_.words[ViewRenderParams::kPaletteMode] = mode;
}

void WindowBase::SetNegative(int flag) { renderParams_.words[ViewRenderParams::kNegative] = flag; }

// Returns the old mask so that a caller can change it for a while and then put it back.
int WindowBase::SetEditMask(int mask) {
  const int old = editMask_;
  editMask_ = mask;
  return old;
}

void WindowBase::SendToHost(std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam) const {
  ViewHost* host = Host();
  if (host && host->HostWindow())
    platform::SendMessage(host->HostWindow(), message, wParam, lParam);
}

// Width travels in wParam and level in lParam. Going through intptr_t sign-extends the width, so a
// negative value can be recovered by the receiver.
void WindowBase::PostWindowLevel() {
  SendToHost(WM_WINDOW_LEVEL_CHANGED,
             std::uintptr_t(std::intptr_t(renderParams_.words[ViewRenderParams::kWindowWidth])),
             renderParams_.words[ViewRenderParams::kWindowLevel]);
}

// ---- corner texts ----

SubscriptNode* WindowBase::CornerTextAt(int index) const { return cornerTexts_.At(index); }

int WindowBase::AddCornerText() { return cornerTexts_.AddEmpty(); }
void WindowBase::ClearCornerTexts() { cornerTexts_.DeleteAll(); }
void WindowBase::SetCornerTexts(const SubscriptList& list) { cornerTexts_.CopyFrom(list); }

// As in the other setters that take an index, a null node from CornerTextAt makes the call do
// nothing.
void WindowBase::ParseCornerText(int index, std::string_view text) {
  if (SubscriptNode* node = CornerTextAt(index)) node->ParseText(text);
}

void WindowBase::AddCornerTextsFromStrings(const std::vector<std::string>& texts) {
  cornerTexts_.AddFromTexts(texts);
}

void WindowBase::SetCornerTextKey(int index, std::string_view text) {
  if (SubscriptNode* node = CornerTextAt(index)) node->face = std::string(text);
}

// The number is parsed as 64 bits and then narrowed to the 32 bits of the mask.
void WindowBase::SetCornerTextClickMask(int index, std::string_view text) {
  if (SubscriptNode* node = CornerTextAt(index))
    node->clickMask = std::int32_t(platform::StrToInt64C(std::string(text)));
}

// A maximised height of -1 means "same as normal": 16 and -1 store 16 for both.
void WindowBase::SetCornerTextHeights(int index, int normal, int maximised) {
  if (SubscriptNode* node = CornerTextAt(index)) {
    node->height = normal;
    node->maximisedHeight = maximised == -1 ? normal : maximised;
  }
}

void WindowBase::SetCornerTextColor(int index, const float* rgb) {
  if (SubscriptNode* node = CornerTextAt(index))
    for (int i = 0; i < 3; ++i) node->color[i] = rgb[i];
}

void WindowBase::SetCornerTextBackColor(int index, const float* rgb) {
  if (SubscriptNode* node = CornerTextAt(index)) {
    for (int i = 0; i < 3; ++i) node->backColor[i] = rgb[i];
    // Records that a background colour was given, which the colour values alone cannot show.
    node->backColorFlag = 1;
  }
}

void WindowBase::SetCornerTextPlacement(int index, platform::Point p, platform::Point q) {
  if (SubscriptNode* node = CornerTextAt(index))
    node->SetAnchors(PointF{float(p.x), float(p.y)}, PointF{float(q.x), float(q.y)});
}

// Each array holds four floats, anchor x and y followed by offset x and y; p is for the normal
// state and q for the maximised one.
void WindowBase::SetCornerTextAnchorPoints(int index, const float* p, const float* q) {
  if (SubscriptNode* node = CornerTextAt(index)) {
    node->anchor = {p[0], p[1]};
    node->offset = {p[2], p[3]};
    node->maximisedAnchor = {q[0], q[1]};
    node->maximisedOffset = {q[2], q[3]};
  }
}

// Each of the four pointers must give four floats. Setting the frame also turns clicking on for
// the text.
void WindowBase::SetCornerTextClickRect(int index, const float* a, const float* b, const float* c,
                                        const float* d) {
  SubscriptNode* node = CornerTextAt(index);
  if (!node) return;
  const float* vectors[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i)
    node->clickFrame[i] = {vectors[i][0], vectors[i][1], vectors[i][2], vectors[i][3]};
  node->clickable = 1;
}

void WindowBase::SetCornerTextVisible(int index, int visible) {
  if (SubscriptNode* node = CornerTextAt(index)) node->visible = visible;
}

void WindowBase::SetCornerText(int index, std::string_view text) {
  if (SubscriptNode* node = CornerTextAt(index)) node->text = std::string(text);
}

// Level 2 of the global InfoDisplayLevel suppresses the texts, as does a missing host.
void WindowBase::DrawCornerTexts(platform::DrawDC& dc) {
  if (Host() && InfoDisplayLevel != 2) cornerTexts_.Draw(dc);
}

platform::Size WindowBase::CornerTextOwner::GetPixelSize() const {
  platform::Size size;
  view_->GetPixelSize(size.cx, size.cy);
  return size;
}

platform::Point WindowBase::CornerTextOwner::GetPixelOrigin() const {
  platform::Point origin;
  view_->GetPixelOrigin(origin.x, origin.y);
  return origin;
}

// Despite its name this yields the host's SubscriptHost, not the ShowWork that the view's own
// GetShowWork returns.
SubscriptHost* WindowBase::CornerTextOwner::GetShowWork() const {
  ViewHost* host = view_->Host();
  return host ? host->GetSubscriptHost() : nullptr;
}

// ---- manager and host ----

ShowWork* WindowBase::GetShowWork() const {
  ViewHost* host = Host();
  return host ? host->GetShowWork() : nullptr;
}

CursorSet* WindowBase::GetCursorSet() const {
  ViewHost* host = Host();
  return host ? host->GetCursorSet() : nullptr;
}

int WindowBase::GetId() const { return manager_ ? manager_->IndexOf(this) : -1; }

bool WindowBase::IsActive() const {
  if (!manager_) return false;
  const int active = manager_->ResolveActiveIndex();
  return active >= 0 && manager_->GetWindow(active) == this;
}

// The link is an index, looked up on each call, so it means whichever view the manager now holds
// there; -1 means no link.
WindowInterface* WindowBase::GetLinkedWindow() const {
  if (linkedWindow_ == -1 || !manager_) return nullptr;
  return manager_->GetWindow(linkedWindow_);
}

bool WindowBase::HasValueMeasureLabels() const {
  ViewHost* host = Host();
  LabelManager* labels = host ? host->GetLabelManager() : nullptr;
  return labels && labels->CountValueMeasureLabels() > 0;
}

// Type 1 derives its kind from the view matrix at the time of the call, so the name follows
// rotation; the other types use the stored kind.
void WindowBase::GetViewName(std::string& out) const {
  GetViewNameFor(type_, type_ == 1 ? ClassifyOrientation() : orientationKind_,
                 renderParams_.words[ViewRenderParams::kMipFlag] != 0, out);
}

// Only the first four of the six codes can be read here; any other side gives -2.
int WindowBase::GetOrientationLetterCode(int side) const {
  return (side >= 0 && side < 4) ? orientationCodes_[side] : -2;
}

void WindowBase::GetViewNormal(float* out) const {
  out[0] = 0.0f;
  out[1] = 0.0f;
  out[2] = 1.0f;
}

// Still fills the output with identity, so a caller that ignores the false result reads defined
// values.
bool WindowBase::GetSlicePlaneMatrix(float* out) const {
  SetIdentity4x4(out);
  return false;
}

const Point3* WindowBase::GetCprCurvePoints(int& count) {
  count = 0;
  return nullptr;
}

const Point3* WindowBase::GetCprCurvePoints2(int& count) {
  count = 0;
  return nullptr;
}

// modelViewMatrix_ ends in canvas NDC, so the inverse viewport matrix brings points back to the
// view's unit square before the pixel matrix places them. The inverse needs a view with nonzero
// width and height, and the result is as current as the last matrix build.
void WindowBase::FillPickContext(LabelPickContext& out) const {
  GetPixelSize(out.viewWidth, out.viewHeight);
  float viewport[16], inverseViewport[16], pixel[16], a[16];
  GetViewportMatrix(viewport);
  InvertMatrix4x4(inverseViewport, viewport);
  GetPixelMatrix(pixel);
  MultiplyMatrix4x4(a, pixel, inverseViewport);
  MultiplyMatrix4x4(out.modelToPixel, a, modelViewMatrix_);
  out.lastPoint = lastPoint_;
  out.pressPoint = pressPoint_;
  ViewHost* host = Host();
  out.hostWindow = host ? host->HostWindow() : nullptr;
  out.one = 1.0f;
  // The type is stored as it is, not shifted into a bit.
  out.typeBit = type_;
  out.serialNumber = serial_;
  GetPixelOrigin(out.originX, out.originY);
  out.canvasWidth = CanvasWidth();
  out.canvasHeight = CanvasHeight();
}

// Takes the canvas's left and right edges back to model space and divides their distance by the
// canvas width: 400 model units across 800 pixels give 0.5 per pixel. It relies on an invertible
// model-view matrix.
float WindowBase::GetPixelSpacing() const {
  float inverse[16];
  InvertMatrix4x4(inverse, modelViewMatrix_);
  const float left[3] = {-1.0f, 0.0f, 0.0f}, right[3] = {1.0f, 0.0f, 0.0f};
  float a[3], b[3];
  TransformPoint3(a, left, inverse);
  TransformPoint3(b, right, inverse);
  return std::sqrt(SquaredDistance3(a, b)) / float(CanvasWidth());
}

// Tests the last recorded pointer, so SetLastPointer has to run first for a fresh answer. The
// initial pointer (-1, -1) lies outside the default rectangle.
bool WindowBase::IsPointerOnLockIcon() const { return lockRect_.Contains(lastPoint_); }

}  // namespace vx::tridex

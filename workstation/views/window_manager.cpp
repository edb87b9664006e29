// GL comes in only for the scissor test of the GL overlay pass.
#include <GL/glew.h>

#include "workstation/views/window_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/draw/drawdc.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shared/matrix4.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/label_manager.h"
#include "workstation/messages.h"
#include "workstation/views/view_display.h"
#include "workstation/views/view_host.h"
#include "workstation/views/window_base.h"

namespace vx::tridex {

namespace {

// Each type is a single bit, so one mask can name several types at once.
constexpr int kKnownTypes[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};

// The view must not be null. Mask 18 (2 + 16), for example, accepts types 2 and 16 and refuses
// type 4.
bool TypeInMask(const WindowInterface* view, int mask) { return (view->GetType() & mask) != 0; }

// Fields of a text split at '|' (empty fields count; a text without '|' is one field).
std::vector<std::string> SplitFields(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    fields.emplace_back(
        text.substr(start, bar == std::string_view::npos ? text.npos : bar - start));
    // The last field is stored before this test, so the result has at least one entry: "" gives
    // one empty field and "a|" gives "a" and an empty one.
    if (bar == std::string_view::npos) return fields;
    start = bar + 1;
  }
}

// A decimal integer field: C-locale strtoll, 0 when the field does not start with a number.
long long IntegerField(const std::string& field) { return platform::StrToInt64C(field); }
// A decimal real field, C locale whatever the program's locale; 0 when it is no number.
double RealField(const std::string& field) { return platform::ReadDecimalReal(field); }

// Corner-text colour component: the C remainder modulo 256 over 256, so 255 stays just below
// full and a negative field stays negative (the text colour cuts it to a byte when drawn).
float ColourField(const std::string& field) { return float(IntegerField(field) % 256) / 256.0f; }

}  // namespace

// Keeps deleted views alive until the outermost dispatch has returned.
class WindowManager::DispatchScope {
 public:
  // Scopes nest, as when OnMouseMove opens one and ForEach another inside it, so a depth is
  // counted; a plain flag would be cleared by the inner scope while the outer one still runs.
  explicit DispatchScope(WindowManager* manager) : manager_(manager) { ++manager_->dispatchDepth_; }
  ~DispatchScope() {
    if (--manager_->dispatchDepth_ == 0) manager_->FlushDeleted();
  }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;

 private:
  WindowManager* manager_;
};

WindowManager::WindowManager() = default;

WindowManager::~WindowManager() {
  views_.clear();
  deleted_.clear();
}

void WindowManager::FlushDeleted() { deleted_.clear(); }

void WindowManager::SetCanvasSize(int width, int height) {
  // A zero or negative size is stored as 1, so the canvas size kept here is at least one pixel
  // each way.
  width_ = std::max(1, width);
  height_ = std::max(1, height);
}

std::intptr_t WindowManager::Send(std::uint32_t message, std::uintptr_t wParam,
                                  std::intptr_t lParam) {
  // Without a host window the message is dropped, and the caller can't tell this 0 from a handler
  // that returned 0.
  if (!host_ || !host_->HostWindow()) return 0;
  return platform::SendMessage(host_->HostWindow(), message, wParam, lParam);
}

// ---- creation and list ----

std::unique_ptr<WindowInterface> WindowManager::NewWindow(int type) {
  // Combined masks such as 3 are refused as well, and the check comes before the factory, which
  // therefore sees none but the listed types.
  if (std::find(std::begin(kKnownTypes), std::end(kKnownTypes), type) == std::end(kKnownTypes))
    return nullptr;
  // An installed factory is responsible for the whole view: the type and the MIP flag set below
  // apply just to the default WindowBase.
  if (factory_) return factory_(*this, type);
  auto view = std::make_unique<WindowBase>(this);
  view->SetType(type);
  if (type == 16) view->GetRenderParameters()->words[ViewRenderParams::kMipFlag] = 1;
  return view;
}

// Takes ownership and returns the new view's index, or -1 for null, in which case the list stays
// as it was.
int WindowManager::AddWindow(std::unique_ptr<WindowInterface> view) {
  if (!view) return -1;
  views_.push_back(std::move(view));
  return WindowCount() - 1;
}

// Empties the slot but keeps it in the list, so the indices of the other views do not shift.
// Deleting an already empty slot does nothing and still returns the index.
int WindowManager::DeleteWindow(int index) {
  if (index < 0 || index >= WindowCount()) return -1;
  if (views_[std::size_t(index)]) {
    // During a dispatch the view may be the very one whose method is running further up the stack,
    // so it is parked in deleted_ and destroyed later. The move leaves the slot null, which makes
    // the reset below harmless.
    if (dispatchDepth_ > 0) deleted_.push_back(std::move(views_[std::size_t(index)]));
    views_[std::size_t(index)].reset();
  }
  return index;
}

// Unlike DeleteWindow this drops the slots too, so the next view added gets index 0. activeIndex_
// keeps its old value; ResolveActiveIndex corrects it once it is found out of range.
void WindowManager::DeleteAllWindows() {
  if (dispatchDepth_ > 0)
    for (auto& view : views_)
      if (view) deleted_.push_back(std::move(view));
  views_.clear();
  views_.shrink_to_fit();
}

// Null means either an index out of range or an emptied slot, so callers must test the pointer
// even for an index below WindowCount().
WindowInterface* WindowManager::GetWindow(int index) const {
  if (index < 0 || index >= WindowCount()) return nullptr;
  return views_[std::size_t(index)].get();
}

int WindowManager::IndexOf(const WindowInterface* view) const {
  // Emptied slots hold null, so without this test a null view would match the first of them.
  if (!view) return -1;
  for (int i = 0; i < WindowCount(); ++i)
    if (views_[std::size_t(i)].get() == view) return i;
  return -1;
}

int WindowManager::ResolveActiveIndex() {
  if (views_.empty()) return -1;
  // An index out of range falls back to 0 and is stored. Slot 0 may itself be empty, so a result
  // other than -1 does not promise a view, and GetActiveWindow can still return null.
  if (activeIndex_ < 0 || activeIndex_ >= WindowCount()) activeIndex_ = 0;
  return activeIndex_;
}

WindowInterface* WindowManager::GetActiveWindow() { return GetWindow(ResolveActiveIndex()); }

// Where shown views overlap, the one with the lowest index wins; nothing is activated.
WindowInterface* WindowManager::WindowAt(platform::Point point) const {
  for (const auto& view : views_)
    if (view && view->IsShown() && view->HitTest(point)) return view.get();
  return nullptr;
}

int WindowManager::MaximisedIndex() const {
  for (int i = 0; i < WindowCount(); ++i)
    if (views_[std::size_t(i)] && views_[std::size_t(i)]->IsMaximised()) return i;
  return -1;
}

// Calls f for each filled slot, hidden views included. The count and the pointer are read again on
// every round, so f may add or delete views: a deleted one not yet reached is skipped, an appended
// one is still visited.
template <class F>
void WindowManager::ForEach(F f) {
  DispatchScope scope(this);
  for (int i = 0; i < WindowCount(); ++i)
    if (WindowInterface* view = GetWindow(i)) f(view, i);
}

// Makes the index active and returns 1 if it differs from the one before, otherwise 0. The part
// after the change runs in both cases, so pressing in the view that is already active still posts
// its object list or transfer message.
int WindowManager::Activate(int index) {
  DispatchScope scope(this);
  const bool changed = index != activeIndex_;
  if (changed) {
    previousIndex_ = activeIndex_;
    activeIndex_ = index;
    // The message carries -1 in place of an index whose slot is empty or out of range, so the
    // handler does not get the number of a missing view.
    const int newId = GetWindow(index) ? index : -1;
    const int oldId = GetWindow(previousIndex_) ? previousIndex_ : -1;
    Send(WM_ACTIVE_VIEW_CHANGED, std::uintptr_t(std::intptr_t(newId)), oldId);
  }
  // The handler may have changed the list: fetch the active view afresh.
  if (WindowInterface* active = GetActiveWindow()) {
    if (active->GetType() == 64) active->PostObjectList();
    // Fetched again because posting the list may also have changed the views.
    active = GetActiveWindow();
    if (active && active->HasTransferFunction() && host_ && host_->HostWindow())
      Send(WM_ACTIVE_VIEW_TRANSFER, std::uintptr_t(activeIndex_), 0);
  }
  return changed ? 1 : 0;
}

// Switches without telling the host, in contrast to Activate, and ignores a view that is not in
// the list.
void WindowManager::SetActiveWindow(const WindowInterface* view) {
  const int index = IndexOf(view);
  if (index < 0) return;
  previousIndex_ = activeIndex_;
  activeIndex_ = index;
}

// ---- mouse routing ----

template <class Press>
int WindowManager::RoutePress(platform::Point point, Press press) {
  DispatchScope scope(this);
  for (int i = 0; i < WindowCount(); ++i) {
    WindowInterface* view = GetWindow(i);
    // The first shown view under the point gets the press and ends the search, even if it returns
    // 0; views further down the list are not asked.
    if (!view || !view->IsShown() || !view->HitTest(point)) continue;
    Activate(i);
    // Activation sends a message whose handler may change the layout: fetch the view again.
    view = GetWindow(i);
    // The slot can be empty by now if the activation handler deleted the view; the press is then
    // dropped.
    return view ? press(view) : 0;
  }
  return 0;
}

int WindowManager::OnLButtonDown(std::uint32_t flags, platform::Point point) {
  return RoutePress(point, [&](WindowInterface* v) { return v->OnLButtonDown(flags, point); });
}

int WindowManager::OnRButtonDown(std::uint32_t flags, platform::Point point) {
  return RoutePress(point, [&](WindowInterface* v) { return v->OnRButtonDown(flags, point); });
}

int WindowManager::OnAuxButtonDown(std::uint32_t flags, platform::Point point) {
  return RoutePress(point, [&](WindowInterface* v) { return v->OnAuxButtonDown(flags, point); });
}

// The release goes to the active view without a hit test, so a drag that ends outside the view is
// still finished. Bit 0 of the result is set in every case: a view returning 4 gives 5.
int WindowManager::OnLButtonUp(std::uint32_t flags, platform::Point point, int) {
  DispatchScope scope(this);
  WindowInterface* active = GetActiveWindow();
  if (!active) return 1;
  return active->OnLButtonUp(flags, point) | 1;
}

int WindowManager::OnMouseMove(std::uint32_t flags, platform::Point point) {
  DispatchScope scope(this);
  // With either of the two lowest flag bits set, the move belongs to the active view alone, shown
  // or not. Otherwise all shown views get it and their results are combined with OR.
  if (flags & 3) {
    WindowInterface* active = GetActiveWindow();
    return active ? active->OnMouseMove(flags, point) : 0;
  }
  int result = 0;
  ForEach([&](WindowInterface* v, int) {
    if (v->IsShown()) result |= v->OnMouseMove(flags, point);
  });
  return result;
}

int WindowManager::OnMouseWheel(std::uint32_t flags, int delta, platform::Point screenPoint) {
  // The wheel position arrives in screen coordinates and cannot be converted until the canvas
  // origin is known, so earlier wheel events are ignored.
  if (!screenOriginKnown_) return 0;
  const platform::Point point{screenPoint.x - screenOrigin_.x, screenPoint.y - screenOrigin_.y};
  // The views get the low 16 bits as a non-negative number: a delta of -120 arrives as 65416, so a
  // view that needs the sign must restore it.
  const int low = delta & 0xFFFF;
  int result = 0;
  ForEach([&](WindowInterface* v, int) {
    if (v->IsShown()) result |= v->OnMouseWheel(flags, low, point);
  });
  return result;
}

int WindowManager::OnRButtonUp(std::uint32_t flags, platform::Point point) {
  DispatchScope scope(this);
  WindowInterface* active = GetActiveWindow();
  return active ? active->OnRButtonUp(flags, point) : 0;
}

int WindowManager::OnLButtonDblClk(std::uint32_t flags, platform::Point point) {
  DispatchScope scope(this);
  for (int i = 0; i < WindowCount(); ++i) {
    WindowInterface* view = GetWindow(i);
    if (!view || !view->IsShown()) continue;
    // There is no hit test or activation here: shown views are asked in index order until one
    // returns non-zero, so a view has to check the point itself.
    if (const int result = view->OnLButtonDblClk(flags, point)) return result;
  }
  return 0;
}

int WindowManager::OnAuxButtonUp(std::uint32_t flags, platform::Point point) {
  DispatchScope scope(this);
  WindowInterface* active = GetActiveWindow();
  return active ? active->OnAuxButtonUp(flags, point) : 0;
}

int WindowManager::OnBroadcast(int a, std::intptr_t b) {
  int result = 0;
  // Hidden views receive the broadcast too, and the result is the OR of all answers.
  ForEach([&](WindowInterface* v, int) { result |= v->OnBroadcast(a, b); });
  return result;
}

// ---- passes ----

void WindowManager::RenderAll() {
  vxViewCoreInterface* core = host_ ? host_->GetRenderCore() : nullptr;
  // Both framebuffers stay null without a host or render core, and the views are still called with
  // them, so Render must be ready for null.
  MemoryInterface* work = core ? core->GetMemoryObject(kWorkFramebuffer, 0) : nullptr;
  MemoryInterface* canvas = core ? core->GetMemoryObject(kCanvasFramebuffer, 0) : nullptr;
  DispatchScope scope(this);
  const int maximised = MaximisedIndex();
  if (maximised < 0) {
    ForEach([&](WindowInterface* v, int) {
      if (v->IsShown()) v->Render(work, canvas);
    });
    return;
  }
  if (WindowInterface* view = GetWindow(maximised)) view->Render(work, canvas);
  // In mode 4 the views of type 2048 are drawn beside the maximised one; ToggleMaximise leaves
  // them alone in that mode.
  if (host_ && host_->ProductMode() == 4)
    ForEach([&](WindowInterface* v, int) {
      if (v->GetType() == 2048) v->Render(work, canvas);
    });
}

void WindowManager::DrawOverlaysGl() {
  LabelManager* labels = host_ ? host_->GetLabelManager() : nullptr;
  glEnable(GL_SCISSOR_TEST);
  ForEach([&](WindowInterface* v, int i) {
    if (!v->IsShown()) return;
    int x, y, w, h;
    v->GetPixelOrigin(x, y);
    v->GetPixelSize(w, h);
    // The box is one pixel larger than the size each way: x = 100 and w = 200 let columns 100 to
    // 300 through.
    glScissor(x, y, w + 1, h + 1);
    v->DrawOverlayGl();
    // The frame may have sent messages: draw the labels into the view still at this index.
    if (labels && (v = GetWindow(i)) != nullptr) labels->DrawAllGl(v);
  });
  // Switched off again, since otherwise later drawing would stay cut to the last view's box.
  glDisable(GL_SCISSOR_TEST);
}

void WindowManager::DrawModelsGl() {
  if (!host_) return;
  glEnable(GL_SCISSOR_TEST);
  ForEach([&](WindowInterface* v, int) {
    if (!v->IsShown()) return;
    int x, y, w, h;
    v->GetPixelOrigin(x, y);
    v->GetPixelSize(w, h);
    glScissor(x, y, w + 1, h + 1);
    // The host draws inside the scissor box just set, so the box must be in place before this
    // call.
    host_->DrawModelsGl(v);
  });
  glDisable(GL_SCISSOR_TEST);
}

void WindowManager::DrawOverlaysGdi(platform::DrawDC& dc) {
  LabelManager* labels = host_ ? host_->GetLabelManager() : nullptr;
  ForEach([&](WindowInterface* v, int i) {
    if (!v->IsShown()) return;
    int x, y, w, h;
    v->GetPixelOrigin(x, y);
    v->GetPixelSize(w, h);
    // GL counts rows from the bottom and the device context from the top. With height_ = 600, y =
    // 0 and h = 299 the top is 300, the same row that the GL passes reach with their h + 1 rows.
    const int top = height_ - h - y - 1;
    // Held in a member, so the region outlives this callback and is replaced when the next view is
    // drawn.
    clipRegion_ = platform::Region(platform::Rect{x, top, x + w, top + h});
    clipRegionCreated_ = true;
    dc.SelectClipRegion(clipRegion_);
    // The order decides what lies on top: corner texts first, then labels, models and the view's
    // own overlay. The view is fetched again between the steps because each may have changed the
    // list.
    v->DrawCornerTexts(dc);
    if (labels && (v = GetWindow(i)) != nullptr) labels->DrawAllGdi(v, dc);
    if (host_ && (v = GetWindow(i)) != nullptr) host_->DrawModelsGdi(v, dc);
    if ((v = GetWindow(i)) != nullptr) v->DrawOverlayGdi(dc);
  });
  // Lifts the last view's clip, which would otherwise limit whatever is drawn next.
  dc.ResetClip();
}

bool WindowManager::AnyWindowInOperation6() const {
  return std::any_of(views_.begin(), views_.end(),
                     [](const auto& v) { return v && v->GetOperation() == 6; });
}

void WindowManager::InvalidateAll() {
  ForEach([](WindowInterface* v, int) {
    if (v->IsShown()) v->Invalidate();
  });
}

void WindowManager::InvalidateVolumeViews() {
  ForEach([](WindowInterface* v, int) {
    // Hidden views of these two types are invalidated as well, unlike in InvalidateAll.
    if (v->GetType() == 2 || v->GetType() == 16) v->Invalidate();
  });
}

// ---- commands ----

bool WindowManager::InScope(int scope, int index, int activeIndex) const {
  // Scope 1 is the active view, 2 all the others, and any other value takes every view.
  if (scope == 1) return index == activeIndex;
  if (scope == 2) return index != activeIndex;
  return true;
}

std::uint32_t WindowManager::SetToolFor(int scope, int tool, int mask) {
  // Resolved once before the loop, so the selection stays the same even if a view's reaction
  // changes the active index midway.
  const int active = ResolveActiveIndex();
  std::uint32_t bits = 0;
  ForEach([&](WindowInterface* v, int i) {
    if (!InScope(scope, i, active) || !TypeInMask(v, mask)) return;
    v->SetTool(tool);
    // The result marks the changed views by index modulo 32, so view 33 sets the same bit as view
    // 1.
    bits |= 1u << (i % 32);
  });
  return bits;
}

std::uint32_t WindowManager::RestoreToolFor(int scope, int mask) {
  const int active = ResolveActiveIndex();
  std::uint32_t bits = 0;
  ForEach([&](WindowInterface* v, int i) {
    if (!InScope(scope, i, active) || !TypeInMask(v, mask)) return;
    // Selection and result bits work as in SetToolFor; each view goes back to its own earlier
    // tool, so the views may end up with different ones.
    v->RestorePreviousTool();
    bits |= 1u << (i % 32);
  });
  return bits;
}

void WindowManager::SendTextCommand(int scope, int kind, int mask, std::string_view text) {
  const int active = ResolveActiveIndex();
  ForEach([&](WindowInterface* v, int i) {
    if (InScope(scope, i, active) && TypeInMask(v, mask)) ApplyTextCommand(v, kind, text);
  });
}

// Brings the separators to one form before splitting: both kinds of comma and the colon become
// '|', brackets become spaces. "10:(1,0.5,0)" turns into "10| 1|0.5|0 ", which is four fields and
// enough for kind 2 but not for kind 1.
void WindowManager::ApplyTextCommand(WindowInterface* view, int kind, std::string_view text) {
  if (!view) return;
  std::string normal;
  normal.reserve(text.size());
  static constexpr std::string_view kWideComma = "\xEF\xBC\x8C";  // '，'
  for (std::size_t i = 0; i < text.size();) {
    // The wide comma is three bytes in UTF-8 and has to be matched as a whole before the
    // single-byte step, which would copy its bytes into the field.
    if (text.substr(i, kWideComma.size()) == kWideComma) {
      normal += '|';
      i += kWideComma.size();
      continue;
    }
    const char c = text[i++];
    normal += (c == ',' || c == ':') ? '|' : (c == '(' || c == ')') ? ' ' : c;
  }
  const std::vector<std::string> f = SplitFields(normal);
  // Does no range check, so each case must compare the field count first.
  auto real = [&](int i) { return float(RealField(f[std::size_t(i)])); };
  switch (kind) {
    case 1:
      // With too few fields the command is dropped without a sign to the caller; surplus fields
      // are ignored.
      if (f.size() >= 6) view->AddColorPoint(real(0), real(1), real(2), real(3), real(4), real(5));
      break;
    case 2:
      if (f.size() >= 4) view->AddOpacityPoint(real(0), real(1), real(2), real(3));
      break;
    case 3: view->ClearColorPoints(); break;
    case 4: view->ClearOpacityPoints(); break;
    case 5: view->PostColorPoints(); break;
    case 6: view->PostOpacityPoints(); break;
    default: break;
  }
}

// The words must hold at least two entries, because the first two also go into the message at the
// end. That message is sent even if no view was selected.
void WindowManager::SetWindowLevel(int scope, int mask, const std::int32_t* words) {
  WindowInterface* activeView = GetActiveWindow();
  const int active = ResolveActiveIndex();
  const int activeVolume = activeView ? activeView->GetRenderObjectIndex() : -1;
  ForEach([&](WindowInterface* v, int i) {
    if (!TypeInMask(v, mask) || !v->UsesWindowLevel()) return;
    bool selected;
    switch (scope) {
      case 1: selected = i == active; break;
      case 2: selected = i != active; break;
      // Selects the views showing the same render object as the active view; without an active
      // view none is selected.
      case 3: selected = activeView && v->GetRenderObjectIndex() == activeVolume; break;
      // No view changes here, so the command does nothing except send the message.
      case 4: selected = false; break;
      default: selected = true; break;
    }
    if (!selected) return;
    v->SetWindowLevelInfo(words);
    v->Invalidate();
  });
  Send(WM_WINDOW_LEVEL_CHANGED, std::uintptr_t(std::intptr_t(words[0])), words[1]);
}

void WindowManager::ZoomAll(int mask, float factor) {
  ForEach([&](WindowInterface* v, int) {
    if (!TypeInMask(v, mask)) return;
    v->Zoom(factor);
    v->Invalidate();
  });
}

void WindowManager::ZoomWithTool(float factor, int mask) {
  ForEach([&](WindowInterface* v, int) {
    if (!TypeInMask(v, mask)) return;
    v->Zoom(factor);
    // This tool change is what sets the method apart from ZoomAll.
    v->SetTool(3);
    v->Invalidate();
  });
}

void WindowManager::ResetWindows(int scope, int flags, int mask) {
  DispatchScope dispatch(this);
  // With bit 0x80 a maximised view is restored first, so the resets below run on the normal
  // layout. This comes before the active index is read because the toggle may change the list.
  if ((flags & 0x80) && MaximisedIndex() >= 0) ToggleMaximise(GetWindow(MaximisedIndex()), 0);
  const int active = ResolveActiveIndex();
  ForEach([&](WindowInterface* v, int i) {
    // The mask counts for neither scope 1 nor scope 2. In the other scopes a mask of 0 means all
    // types, whereas in SetToolFor a mask of 0 matches none.
    const bool selected = scope == 1   ? i == active
                          : scope == 2 ? i != active
                                       : (mask == 0 || TypeInMask(v, mask));
    if (selected) v->Reset(flags);
  });
}

void WindowManager::ToggleMaximise(const WindowInterface* view, int maximise) {
  DispatchScope dispatch(this);
  // This is -1 for a null or unknown view; no index equals it, so the call then just restores
  // whatever is maximised.
  const int given = IndexOf(view);
  if (host_ && host_->ProductMode() == 4) {
    if (view && view->GetType() == 2048) return;
    for (int i = 0; i < WindowCount(); ++i) {
      WindowInterface* v = GetWindow(i);
      if (!v || v->GetType() == 2048) continue;
      // Picks the views whose state differs from the wanted one: with maximise 1 the given view
      // should be maximised and the others not. A view already in the right state must be skipped,
      // since a toggle would reverse it.
      const bool change = (maximise == 1 && i == given) ? !v->IsMaximised() : v->IsMaximised();
      if (!change) continue;
      v->ToggleMaximiseMpr(maximise);
      if ((v = GetWindow(i)) != nullptr) v->Invalidate();
    }
    return;
  }
  // Restore the others first, then maximise the given view; each toggle sends a message, so the
  // view at each index is fetched afresh.
  for (int i = 0; i < WindowCount(); ++i) {
    WindowInterface* v = GetWindow(i);
    if (v && !(maximise == 1 && i == given) && v->IsMaximised()) v->ToggleMaximise(maximise);
  }
  // Looked up by index again, as the restores above may have emptied the slot; a view that is
  // already maximised stays as it is.
  if (maximise == 1)
    if (WindowInterface* v = GetWindow(given); v && !v->IsMaximised()) v->ToggleMaximise(1);
  ForEach([](WindowInterface* v, int) { v->Invalidate(); });
  LabelManager* labels = host_ ? host_->GetLabelManager() : nullptr;
  // Runs after all toggles, so the label texts are placed anew for the final layout; the mode 4
  // branch returns before this.
  if (labels) labels->ResetAllTextPositions();
}

void WindowManager::SaveAllMatrices() {
  ForEach([](WindowInterface* v, int) { v->SaveMatrices(); });
}

void WindowManager::RequestFitAll() {
  ForEach([](WindowInterface* v, int) { v->RequestFit(); });
}

void WindowManager::AccelerateDragAll(int on, int mask) {
  ForEach([&](WindowInterface* v, int) {
    if (!TypeInMask(v, mask)) return;
    v->AccelerateDrag(on);
    v->Invalidate();
  });
}

void WindowManager::ShiftTransferFunctionsAll(float offset) {
  ForEach([&](WindowInterface* v, int) {
    const int type = v->GetType();
    // Limited to views of these three types that are in operation 9 at this moment; the others
    // keep their functions unchanged.
    if ((type != 8 && type != 2 && type != 64) || v->GetOperation() != 9) return;
    v->ShiftTransferFunctions(offset);
    v->SetTool(9);
    v->Invalidate();
  });
}

void WindowManager::ShiftOpacityFunctionAll(float offset) {
  ForEach([&](WindowInterface* v, int) {
    const int type = v->GetType();
    if ((type != 8 && type != 2 && type != 64) || v->GetOperation() != 9) return;
    v->ShiftOpacityFunction(offset);
    v->SetTool(9);
    v->Invalidate();
  });
}

void WindowManager::ToggleMipOnActive() {
  WindowInterface* active = GetActiveWindow();
  // Since a type is a single bit, this accepts type 2 alone, and with no active view nothing
  // happens.
  if (!active || !(active->GetType() & 2)) return;
  ViewRenderParams* params = active->GetRenderParameters();
  // Cleared in both directions of the toggle, so leaving MIP does not bring an earlier negative
  // setting back.
  params->words[ViewRenderParams::kNegative] = 0;
  params->words[ViewRenderParams::kMipFlag] = params->words[ViewRenderParams::kMipFlag] ? 0 : 1;
  active->Invalidate();
}

// All views get the same array, which must hold count entries and stay valid until the call
// returns.
void WindowManager::SetRenderObjectsAll(const int* indices, int count) {
  ForEach([&](WindowInterface* v, int) { v->SetRenderObjects(indices, count); });
}
void WindowManager::DropRenderObjectAll(int index) {
  ForEach([&](WindowInterface* v, int) { v->DropRenderObject(index); });
}
void WindowManager::ClearReservedFlagAll() {
  ForEach([](WindowInterface* v, int) { v->ClearReservedFlag(); });
}
void WindowManager::RotateCprAll(float delta) {
  ForEach([&](WindowInterface* v, int) { v->RotateCpr(delta); });
}
void WindowManager::ClearCprMarkerAll() {
  ForEach([](WindowInterface* v, int) { v->ClearCprMarker(); });
}
void WindowManager::SetSliceOptionAll(int option, int value) {
  ForEach([&](WindowInterface* v, int) { v->SetSliceOption(option, value); });
}
void WindowManager::RefreshVolumeState() {
  ForEach([](WindowInterface* v, int) {
    v->Invalidate();
    v->ClearVrFlag();
  });
}
void WindowManager::SetCprToolIdAll(int id) {
  ForEach([&](WindowInterface* v, int) {
    const int type = v->GetType();
    // Exact comparison with the three types that take the id; the other views keep theirs.
    if (type == 4 || type == 1024 || type == 2048) v->SetCprToolId(id);
  });
}
void WindowManager::SetPathLabelAll(int id) {
  ForEach([&](WindowInterface* v, int) {
    if (v->GetType() == 8) v->SetPathLabel(id);
  });
}

// A single view of type 4 or 2048 is returned wherever it stands. With several, the active view
// decides, and the result is null if it is of neither type, so callers must expect null even
// though such views exist.
WindowInterface* WindowManager::FindCprWindow() {
  WindowInterface* found = nullptr;
  int count = 0;
  for (const auto& v : views_)
    if (v && (v->GetType() == 4 || v->GetType() == 2048)) {
      // Keeps the last match, which is used just when the count ends at 1.
      found = v.get();
      ++count;
    }
  if (count == 1) return found;
  if (count == 0) return nullptr;
  WindowInterface* active = GetActiveWindow();
  if (active && (active->GetType() == 4 || active->GetType() == 2048)) return active;
  return nullptr;
}

// Returns the first view whose slice normal points along the direction. The direction must have
// unit length, because only the view's normal is normalised here: a direction of length 2 gives a
// dot product of 2 and is missed.
WindowInterface* WindowManager::FindWindowByDirection(const float* direction) const {
  for (const auto& v : views_) {
    if (!v) continue;
    float n[3];
    if (!v->GetSlicePlane(n)) continue;
    NormalizeVector3KeepZero(n);
    const float dot = n[0] * direction[0] + n[1] * direction[1] + n[2] * direction[2];
    // The tolerance allows about 0.8 degrees of tilt. An opposite normal gives -1 and does not
    // match, nor does a zero normal, which gives 0.
    if (std::fabs(dot - 1.0f) < 0.0001f) return v.get();
  }
  return nullptr;
}

WindowInterface* WindowManager::GetWindowOrByDirection(int index, const float* direction) const {
  // An emptied slot falls through to the search by direction just like an index out of range.
  if (WindowInterface* v = GetWindow(index)) return v;
  return FindWindowByDirection(direction);
}

void WindowManager::RotateOtherFrames(const float* axis, float angle,
                                      const WindowInterface* source) {
  const int sourceKind = source ? source->GetOrientation() : -1;
  float rotation[16];
  BuildRotation4x4(rotation, angle, axis[0], axis[1], axis[2]);
  ForEach([&](WindowInterface* v, int) {
    // Views that share the source's orientation are left out along with the source itself. Without
    // a source the kind is -1, so each view with another orientation value is rotated.
    if (v != source && v->GetOrientation() != sourceKind) v->RotateFrame(rotation);
  });
}

void WindowManager::RotateSliceLinesAll(float angle, const WindowInterface* source) {
  if (!source) return;
  const int kind = source->GetOrientation();
  if (kind == 4) return;
  ForEach([&](WindowInterface* v, int) {
    // The source is not excluded, so its own lines turn together with those of the other views of
    // its orientation.
    if (v->GetOrientation() == kind) v->RotateSliceLines(angle);
  });
}

void WindowManager::DeleteLabelsOfCprVerticalWindows() {
  if (LabelManager* labels = host_ ? host_->GetLabelManager() : nullptr)
    labels->DeleteLabelsOfCprVerticalWindows();
}

void WindowManager::AddCprOffsetAll(float value) {
  // The labels go before the offsets change, while the views still show the sections the labels
  // were placed on.
  DeleteLabelsOfCprVerticalWindows();
  ForEach([&](WindowInterface* v, int) { v->AddCprOffset(value); });
}

int WindowManager::CountCprVerticalWindows() const {
  return int(std::count_if(views_.begin(), views_.end(),
                           [](const auto& v) { return v && v->GetType() == 1024; }));
}

void WindowManager::SpreadCprVerticalWindows(float position) {
  DeleteLabelsOfCprVerticalWindows();
  const int n = CountCprVerticalWindows();
  int k = 0;
  ForEach([&](WindowInterface* v, int) {
    if (v->GetType() != 1024) return;
    // k counts just the views of type 1024, so other views in between leave no gaps. With four of
    // them n / 2 is 2, and they land at -1, 0, 1 and 2 spacings from the position.
    v->SetCprOffset(position + float(k + 1 - n / 2) * CprSectionSpacing);
    ++k;
  });
}

void WindowManager::MultiplyCprVerticalMatrices(const float* matrix) {
  ForEach([&](WindowInterface* v, int) {
    if (v->GetType() != 1024) return;
    v->MultiplyViewMatrix(matrix);
    v->Invalidate();
  });
}

void WindowManager::RestoreMaximised() {
  ForEach([](WindowInterface* v, int) {
    // Just the views that are maximised are toggled; unlike ToggleMaximise, this neither
    // invalidates the views nor resets the label texts.
    if (v->IsMaximised()) v->ToggleMaximise(0);
  });
}

// The view at the index gets state 2 with the pointer on its lock icon and 1 without; the others
// get 0. Index -1 matches no view, so all go to 0, and the selected label is deleted if the
// pointer is on an icon.
void WindowManager::UpdateLockIcons(int index) {
  LabelManager* labels = host_ ? host_->GetLabelManager() : nullptr;
  ForEach([&](WindowInterface* v, int i) {
    if (i == index) {
      v->SetLockState(v->IsPointerOnLockIcon() ? 2 : 1);
      return;
    }
    if (index == -1 && v->IsPointerOnLockIcon() && labels) labels->DeleteSelected();
    // Deleting the label may have changed the list, hence the new lookup.
    if ((v = GetWindow(i)) != nullptr) v->SetLockState(0);
  });
}

// Returns -1 for a missing view and 0 after an operation, even an unknown one or one with too few
// fields. Text index -1 adds a text and returns the view's answer, ignoring the operation.
int WindowManager::CornerTextCommand(int viewIndex, int textIndex, int operation,
                                     std::string_view text) {
  WindowInterface* view = GetWindow(viewIndex);
  if (!view) return -1;
  if (textIndex == -1) return view->AddCornerText();
  // Only '|' separates fields here; commas and colons stay part of the field, in contrast to
  // ApplyTextCommand.
  const std::vector<std::string> f = SplitFields(text);
  const int n = int(f.size());
  auto real = [&](int i) { return float(RealField(f[std::size_t(i)])); };
  auto integer = [&](int i) { return int(IntegerField(f[std::size_t(i)])); };
  switch (operation) {
    case 0: view->SetCornerTextVisible(textIndex, 0); break;
    case 1: view->SetCornerTextVisible(textIndex, 1); break;
    case 2: view->SetCornerTextKey(textIndex, text); break;
    case 3:
      // A missing second height is passed as -1. An empty text still counts as one field, so it
      // gives 0 and -1.
      view->SetCornerTextHeights(textIndex, n >= 1 ? integer(0) : -1, n >= 2 ? integer(1) : -1);
      break;
    case 4:
      // Three fields set the text colour and six the background as well; with four or five the
      // background stays. A component of 128 becomes 0.5, and 256 wraps to 0.
      if (n >= 3) {
        const float rgb[3] = {ColourField(f[0]), ColourField(f[1]), ColourField(f[2])};
        view->SetCornerTextColor(textIndex, rgb);
      }
      if (n >= 6) {
        const float rgb[3] = {ColourField(f[3]), ColourField(f[4]), ColourField(f[5])};
        view->SetCornerTextBackColor(textIndex, rgb);
      }
      break;
    case 5:
      if (n >= 2) {
        const platform::Point p{int(real(0)), int(real(1))};
        // With fewer than four fields the second point repeats the first.
        const platform::Point q = n >= 4 ? platform::Point{integer(2), integer(3)} : p;
        view->SetCornerTextPlacement(textIndex, p, q);
      }
      break;
    case 6: view->SetCornerText(textIndex, text); break;
    case 7: view->ParseCornerText(textIndex, text); break;
    case 8: view->ClearCornerTexts(); break;
    case 9: view->SetCornerTextClickMask(textIndex, text); break;
    case 10: {
      float a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
      if (n >= 4) {
        // Four numbers serve for both anchors, and eight give the second its own values. With
        // fewer than four, both are passed as zeros, so the call still overwrites the old anchors.
        for (int i = 0; i < 4; ++i) a[i] = b[i] = real(i);
        if (n >= 8)
          for (int i = 0; i < 4; ++i) b[i] = real(4 + i);
      }
      view->SetCornerTextAnchorPoints(textIndex, a, b);
      break;
    }
    case 11: {
      float v[4][4] = {};
      if (n >= 8) {
        for (int k = 0; k < 8; ++k) v[k / 4][k % 4] = real(k);
        // Fields 8 to 15 fill the last two rows; for k = 5 field 13 goes to v[3][1]. With fewer
        // than 16 fields the first two rows are copied instead, and with fewer than 8 all stay
        // zero.
        for (int k = 0; k < 8; ++k) v[2 + k / 4][k % 4] = n >= 16 ? real(8 + k) : v[k / 4][k % 4];
      }
      view->SetCornerTextClickRect(textIndex, v[0], v[1], v[2], v[3]);
      break;
    }
    default: break;
  }
  return 0;
}

void WindowManager::VrMultiCommand(int viewIndex, int operation, int value, std::string_view) {
  // Index -1 stands for the active view; a missing view or one not of type 64 ignores the command.
  WindowInterface* view = viewIndex == -1 ? GetActiveWindow() : GetWindow(viewIndex);
  if (!view || view->GetType() != 64) return;
  switch (operation) {
    // The value travels as the x of a point whose y is 0, since SelectObject takes a point.
    case 1: view->SelectObject(platform::Point{value, 0}); break;
    case 2: view->RemoveObject(value); break;
    case 3: view->SetObjectFlag(value, 1); break;
    case 4: view->SetObjectFlag(value, 0); break;
    case 5: view->RefreshObjects(); break;
    case 6: view->Reserved1(); break;
    default: break;
  }
}

}  // namespace vx::tridex

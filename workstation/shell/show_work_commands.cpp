// The render host's view tools and window commands: the tool codes, geometry and state edits of
// one view, window/level, resets and per-view render parameters.
#include <GL/glew.h>

#include <cstdint>
#include <string>

#include "platform/text.h"
#include "workstation/gpu/view_core.h"
#include "workstation/messages.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/label_command.h"
#include "workstation/shell/show_work.h"
#include "workstation/views/view_frame.h"

namespace vx::tridex {

namespace {

// The view tool a tool code selects; -2 for codes that select none.
constexpr int kNoTool = -2;

// The thousands part of a code does not change the tool for the 2 and 3 groups, but it does
// elsewhere: 1004 gives 9 while 2004 gives 1. Gaps such as 3001 or 5001 fall through to kNoTool.
int ToolOfCode(int code) {
  switch (code) {
    case 0: return 0;
    case 1001:
    case 2001:
    case 4001:
    case 6001: return 4;
    case 1002:
    case 2002:
    case 3002:
    case 4002:
    case 5002:
    case 6002: return 2;
    case 1003:
    case 2003:
    case 3003:
    case 4003:
    case 5003:
    case 6003: return 3;
    case 1004:
    case 4004: return 9;
    case 2004:
    case 3004:
    case 5004: return 1;
    // Both codes select the same tool; SetViewTool tells them apart by setting CutInside.
    case 1005:
    case 1006: return 6;
    case 2007:
    case 3007:
    case 5007: return 10;
    case 2008: return 11;
    case 2009: return 14;
    case 2010: return 16;
    case 2011: return 18;
    default: return kNoTool;
  }
}

// Every ',' and full-width comma '，' becomes '|'.
std::string CommasToBars(std::string_view text) {
  static constexpr std::string_view kWideComma = "，";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // substr shortens at the end of the text, so an incomplete wide comma does not match and is
    // copied byte by byte.
    if (text.substr(i, kWideComma.size()) == kWideComma) {
      out += '|';
      i += kWideComma.size();
    } else {
      out += text[i] == ',' ? '|' : text[i];
      ++i;
    }
  }
  return out;
}

}  // namespace

// Shared with the cut passes, which read it when they run and hand it on as cutIn, so a choice
// holds for later cuts until the other code is selected.
std::int32_t CutInside = 1;

// Every path ends in the notification, with bits left at 0 for code 1007 and for codes that select
// no tool.
void ShowWork::SetViewTool(int scope, int code, int mask) {
  std::uint32_t bits = 0;
  if (code == 1007) {
    for (int i = 0; i < windows_.WindowCount(); ++i)
      if (WindowInterface* view = windows_.GetWindow(i)) view->Reset(16);
    // Clears the cut bits of volume 0 and sends its own undo count of 0 before the tool message
    // goes out.
    ResetCutHistory();
  } else if (code == -1) {
    bits = windows_.RestoreToolFor(scope, mask);
  } else if (const int tool = ToolOfCode(code); tool != kNoTool) {
    if (code == 1005) CutInside = 1;
    if (code == 1006) CutInside = 0;
    // Flag 1 zeroes the canvas mask and uploads it without reading the framebuffer, so the brush
    // starts from an empty mask.
    if (code == 2010) ReadBrushMask(1);
    bits = windows_.SetToolFor(scope, tool, mask);
  }
  Notify(WM_VIEW_TOOL_CHANGED, bits, code);
}

// Takes the tool directly, so the CutInside and brush mask steps of SetViewTool do not run; code
// is only passed on in the message.
void ShowWork::GiveViewTool(int typeMask, int tool, int code) {
  Notify(WM_VIEW_TOOL_CHANGED, windows_.SetToolFor(0, tool, typeMask), code);
}

void ShowWork::ClearCanvasTarget() {
  MemoryInterface* canvas = Memory(kCanvasFramebuffer);
  if (!canvas || !core_ || canvas->GetGlName() == kNoGlName) return;
  core_->MakeCurrent();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
  core_->Clear();
  const auto* concrete = dynamic_cast<const vxViewCore*>(core_);
  // Puts the draw binding back on the window's framebuffer, or on GL's default 0 when the core is
  // not a vxViewCore.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, concrete ? concrete->WindowFramebuffer() : 0);
}

// Returns -1 when index has no view and otherwise 0, except for op 9, which returns a measurement.
int ShowWork::SetWindowGeometry(int index, int op, std::int32_t value, std::string_view text) {
  const std::uint32_t p = std::uint32_t(value);
  if (params_) params_->SetWindowGeometry(index, op, p, text);
  // Handled before the view lookup because it concerns the pending sub-window, so index need not
  // name a view.
  if (op == 12) {
    if (pendingSubWindow_) pendingSubWindow_->SetRenderObjectIndex(value);
    return 0;
  }
  WindowInterface* view = windows_.GetWindow(index);
  if (!view) return -1;
  // Two hundredths packed into one value: 0x00320064 gives hi = 50 * 0.01 = 0.5 and lo = 100 *
  // 0.01 = 1.0. The unsigned p keeps the shift from spreading a sign bit.
  const float hi = float(p >> 16) * 0.01f, lo = float(p & 0xFFFF) * 0.01f;
  switch (op) {
    case 1: view->SetPosition(hi, lo); break;
    case 2: view->SetSize(hi, lo); break;
    case 3: {
      const std::vector<std::string> f = SplitBarFields(CommasToBars(text));
      if (f.size() < 4) break;
      // The value is the scale of the text fields, with 0 meaning 100: a field of 25 becomes 0.25,
      // or 0.025 when value is 1000.
      const float divisor = value != 0 ? float(value) : 100.0f;
      auto field = [&](int i) {
        return float(platform::StrToDoubleC(f[std::size_t(i)])) / divisor;
      };
      view->SetPosition(field(0), field(1));
      view->SetSize(field(2), field(3));
      break;
    }
    case 4: windows_.SetActiveWindow(view); break;
    case 5:
      windows_.SetActiveWindow(view);
      windows_.ToggleMaximise(view, 1);
      break;
    case 6:
      windows_.SetActiveWindow(view);
      windows_.ToggleMaximise(view, 0);
      break;
    // Locks or unlocks all views, yet index must still name an existing one to get this far.
    case 8:
      for (int i = 0; i < windows_.WindowCount(); ++i)
        if (WindowInterface* v = windows_.GetWindow(i)) v->SetInputLocked(value);
      break;
    // Spacing in thousandths, cut towards zero: 0.25 returns 250.
    case 9: return int(view->GetPixelSpacing() * 1000.0f);
    case 10:
      // The wanted spacing comes in thousandths and the zoom factor is current over wanted: at
      // 0.5, a value of 250 gives 0.5 / 0.25 = 2. Zero would divide by zero.
      if (value != 0) view->Zoom(view->GetPixelSpacing() / (float(value) / 1000.0f));
      break;
    case 11: view->SetRenderObjectIndex(value); break;
    case 13:
      // An empty pending window is offered as it is; one the view accepts is the view's now.
      if (view->AttachSubWindow(pendingSubWindow_.get())) (void)pendingSubWindow_.release();
      break;
    case 14:
      if (ViewRenderParams* params = view->GetRenderParameters())
        params->words[ViewRenderParams::kNegative] = value;
      break;
    case 15: view->SetShown(value != 0 ? 1 : 0); break;
    default: break;
  }
  return 0;
}

void ShowWork::SetWindowLevel(int scope, int width, int level) {
  windowLevel_[0] = width;
  windowLevel_[1] = level;
  windows_.SetWindowLevel(scope, 0xFFFF, windowLevel_);
}

void ShowWork::ResetViews(int scope, int flags, int mask) {
  if (flags & 0x01) flags |= 0x80;
  // The volume centre, as after a load (model space starts at a corner of the volume).
  if (flags & 0x20) crossPoint_ = volumeCentre_;
  windows_.ResetWindows(scope, flags, mask);
  // The cut history belongs to the volume, not to a view, so scope and mask do not limit this
  // step.
  if (flags & 0x10) ResetCutHistory();
}

void ShowWork::SetRenderParam(int parameter, int index, int value) {
  const float v = float(value) / 1000.0f;
  // Parameters 0 and 2 take thousandths of a degree: 90000 gives v = 90 and r = 1.5708. Parameters
  // 1 and 3 pass v unconverted, so they take thousandths of a radian.
  const float r = v * 0.017453292f;
  auto apply = [&](WindowInterface* view) {
    switch (parameter) {
      case 0: view->RotateSliceAboutX(r); break;
      case 1: view->RotateSliceAboutX(v); break;
      case 2: view->RotateSliceAboutY(r); break;
      case 3: view->RotateSliceAboutY(v); break;
      // Kinds of 3 and above fall back to 0.
      case 4:
        if (ViewRenderParams* params = view->GetRenderParameters())
          params->words[ViewRenderParams::kProjectionKind] = value < 3 ? value : 0;
        break;
      case 5: view->SetSlabThickness(v); break;
      case 6:
        // The step kind travels as the value itself (1 to 4); others step nothing.
        if (value >= 1 && value <= 4) view->StepCrossPoint(value);
        break;
      case 7: view->SetPendingSlice(value != 0 ? 1 : 0); break;
      case 8: view->SetPendingDirection(value != 0 ? 1 : 0); break;
      // Unlike parameter 5, this leaves the slab alone in views of other types and in type 4 views
      // whose CPR mode is 4.
      case 15:
        if (view->GetType() == 4 && view->GetCprMode() != 4) view->SetSlabThickness(v);
        break;
      default: break;
    }
  };
  if (index == -1) {
    if (parameter == 6) return;  // a cross-point step is for one view only
    for (int i = 0; i < windows_.WindowCount(); ++i)
      if (WindowInterface* view = windows_.GetWindow(i)) apply(view);
    return;
  }
  if (WindowInterface* view = windows_.GetWindow(index)) apply(view);
}

}  // namespace vx::tridex

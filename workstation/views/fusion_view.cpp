/*
 * Shows several sub-views in one rectangle as a single image. Position, size, mouse input and
 * rotations are handed on to the sub-views, so they stay aligned with each other. Render lets each
 * sub-view draw into a canvas-sized framebuffer of its own, then copies a lone image straight to
 * the canvas, or mixes two in a shader pass on the work target and copies the result. Other
 * numbers of images leave the canvas untouched. The framebuffers are kept between renders and
 * follow the canvas size and the number of sub-views.
 */
#include <GL/glew.h>

#include "workstation/views/fusion_view.h"

#include "workstation/gpu/core_work.h"
#include "workstation/gpu/view_core.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

WindowFusion::WindowFusion(WindowManager* manager) : WindowBase(manager) { type_ = 256; }

// The sub-views go first, then the framebuffers they were drawn into.
WindowFusion::~WindowFusion() {
  subViews_.clear();
  targets_.clear();
}

template <class F>
int WindowFusion::ForEachSub(F f) {
  // Results are combined with OR and no sub-view ends the loop, so each one sees the call even
  // after another has handled it: results 0 and 1 give 1. Empty slots are skipped.
  int result = 0;
  for (auto& v : subViews_)
    if (v) result |= f(v.get());
  return result;
}

void WindowFusion::SetPosition(float x, float y) {
  WindowBase::SetPosition(x, y);
  savedX_ = x, savedY_ = y;
  // The sub-views must cover exactly this rectangle, because Render copies and mixes their images
  // pixel for pixel at the same place.
  ForEachSub([&](WindowInterface* v) {
    v->SetPosition(x, y);
    return 0;
  });
}

void WindowFusion::SetSize(float w, float h) {
  WindowBase::SetSize(w, h);
  savedW_ = w, savedH_ = h;
  ForEachSub([&](WindowInterface* v) {
    v->SetSize(w, h);
    return 0;
  });
}

void WindowFusion::DrawOverlayGl() {
  // Only the first sub-view draws its overlay; overlays of several would lie on top of each other.
  if (!subViews_.empty() && subViews_.front()) subViews_.front()->DrawOverlayGl();
}

int WindowFusion::OnLButtonDown(std::uint32_t f, platform::Point p) {
  return ForEachSub([&](WindowInterface* v) { return v->OnLButtonDown(f, p); });
}
int WindowFusion::OnLButtonUp(std::uint32_t f, platform::Point p) {
  return ForEachSub([&](WindowInterface* v) { return v->OnLButtonUp(f, p); });
}
int WindowFusion::OnMouseMove(std::uint32_t f, platform::Point p) {
  return ForEachSub([&](WindowInterface* v) { return v->OnMouseMove(f, p); });
}
int WindowFusion::OnMouseWheel(std::uint32_t f, int d, platform::Point p) {
  return ForEachSub([&](WindowInterface* v) { return v->OnMouseWheel(f, d, p); });
}
int WindowFusion::OnRButtonUp(std::uint32_t f, platform::Point p) {
  return ForEachSub([&](WindowInterface* v) { return v->OnRButtonUp(f, p); });
}
int WindowFusion::OnRButtonDown(std::uint32_t f, platform::Point p) {
  return ForEachSub([&](WindowInterface* v) { return v->OnRButtonDown(f, p); });
}
int WindowFusion::OnAuxButtonDown(std::uint32_t f, platform::Point p) {
  return ForEachSub([&](WindowInterface* v) { return v->OnAuxButtonDown(f, p); });
}
int WindowFusion::OnAuxButtonUp(std::uint32_t f, platform::Point p) {
  return ForEachSub([&](WindowInterface* v) { return v->OnAuxButtonUp(f, p); });
}

// The first sub-view present speaks for all of them; the base value is used only when there is
// none.
int WindowFusion::GetOrientation() const {
  for (const auto& v : subViews_)
    if (v) return v->GetOrientation();
  return WindowBase::GetOrientation();
}

void WindowFusion::RotateFrame(const float* rotation) {
  ForEachSub([&](WindowInterface* v) {
    v->RotateFrame(rotation);
    return 0;
  });
}
void WindowFusion::MultiplyMatrix(const float* matrix) {
  ForEachSub([&](WindowInterface* v) {
    v->MultiplyMatrix(matrix);
    return 0;
  });
}
void WindowFusion::RotateSliceLines(float angle) {
  ForEachSub([&](WindowInterface* v) {
    v->RotateSliceLines(angle);
    return 0;
  });
}

// Takes ownership of the window on success, so it must be heap-allocated and owned by nobody else.
// It is given the current rectangle first, since it may join after the last SetPosition or
// SetSize.
bool WindowFusion::AttachSubWindow(WindowInterface* window) {
  if (!window) return false;
  window->SetPosition(x_, y_);
  window->SetSize(w_, h_);
  subViews_.emplace_back(window);
  return true;
}

bool WindowFusion::AddSubWindowOfType(int type) {
  // 256 is this view's own type, so a fusion view cannot be nested in another this way.
  if (type == 256 || !manager_) return false;
  std::unique_ptr<WindowInterface> view = manager_->NewWindow(type);
  if (!view) return false;
  // The pointer is known to be non-null here, so the released window is certain to find its new
  // owner.
  return AttachSubWindow(view.release());
}

void WindowFusion::Render(MemoryInterface* work, MemoryInterface* canvas) {
  ViewHost* host = Host();
  vxViewCoreInterface* core = host ? host->GetRenderCore() : nullptr;
  if (!manager_ || !core) return;
  const int cw = manager_->CanvasWidth(), ch = manager_->CanvasHeight();
  // The targets are canvas-sized; they are made again only when the canvas size changes.
  if (cw != targetWidth_ || ch != targetHeight_) {
    targets_.clear();
    targetWidth_ = cw, targetHeight_ = ch;
  }
  std::vector<MemoryInterface*> used;
  // Counts the framebuffers in use. An empty slot takes none, so targets and drawn sub-views stay
  // paired without gaps.
  std::size_t next = 0;
  for (auto& v : subViews_) {
    if (!v) continue;
    if (next == targets_.size()) {
      std::unique_ptr<MemoryInterface> made = core->CreateMemoryObject(kWorkFramebuffer);
      // If a framebuffer cannot be made, the remaining sub-views are not drawn, and what was drawn
      // so far decides how the image is composed.
      if (!made) break;
      made->CreateFramebuffer(cw, ch);
      targets_.push_back(std::move(made));
    }
    MemoryInterface* target = targets_[next++].get();
    v->Invalidate();
    // No canvas target: the sub-view draws into its own framebuffer and copies nothing.
    v->Render(target, nullptr);
    used.push_back(target);
  }
  // Frees framebuffers left over from a render that had more sub-views.
  targets_.resize(next);
  int x, y, w, h;
  GetPixelOrigin(x, y);
  GetPixelSize(w, h);
  if (used.size() == 1 && canvas) {
    for (MemoryInterface* t : used) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, t->GetGlName());
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
      glDrawBuffer(GL_COLOR_ATTACHMENT0);
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      // The scissor box also limits framebuffer blits, so one left on by a sub-view's pass could
      // cut the copy short.
      glDisable(GL_SCISSOR_TEST);
      glBlitFramebuffer(x, y, x + w, y + h, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }
  } else if (used.size() == 2 && work) {
    core->BeginTarget(x, y, w, h, work);
    FusionUniformBlock block;
    block.mixedModel = mixedModel_;
    block.mixedRate = mixedRate_;
    // Colour textures first, then the value textures; an entry without a texture ends the list.
    bool complete = true;
    for (MemoryInterface* t : used) {
      Texture2D* c = t->GetColorTexture();
      if (!c || c->GetTextureName() == kNoGlName) {
        complete = false;
        break;
      }
      block.textures.AddData(c->GetTextureName(), GL_TEXTURE_2D);
    }
    for (MemoryInterface* t : used) {
      Texture2D* s = complete ? t->GetSecondTexture() : nullptr;
      if (!s || s->GetTextureName() == kNoGlName) break;
      block.textures.AddData(s->GetTextureName(), GL_TEXTURE_2D);
    }
    core->SetFusionUniforms(block);
    core->RunFusionPass();
    core->BlitFramebuffer(x, y, w, h, work, canvas);
  }
  ClearDirty();
}

}  // namespace vx::tridex

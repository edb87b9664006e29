// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/gpu/render_objects.h"

#include <algorithm>

#include "shared/matrix4.h"
#include "workstation/gpu/view_core.h"

namespace vx::tridex {

// ---------------------------------------------------------------------------------------------
// RenderObjAttribute

RenderObjAttribute::RenderObjAttribute(MultiObjectView* view) : owner(view) {
  // The matrix arrays have no initialisers in the class, so they hold nothing usable until these
  // calls.
  SetIdentity4x4(objectMatrix);
  SetIdentity4x4(savedObjectMatrix);
  SetIdentity4x4(viewMatrix);
  SetIdentity4x4(savedViewMatrix);
}

// Only the count and the flag are reset. With the flag down, ShiftCurves leaves the colour curve
// alone as well, because it needs both curves in use.
std::int32_t RenderObjAttribute::ClearOpacityPoints() {
  opacity.count = 0;
  opacityInUse = 0;
  return 0;
}

std::int32_t RenderObjAttribute::ClearColorPoints() {
  color.count = 0;
  colorInUse = 0;
  return 0;
}

std::int32_t RenderObjAttribute::AddOpacityPoint(float x, float y, float midpoint,
                                                 float sharpness) {
  const std::int32_t added = opacity.AddPoint(x, y, midpoint, sharpness);
  opacityInUse = 1;
  return added;
}

std::int32_t RenderObjAttribute::AddColorPoint(float x, float r, float g, float b, float midpoint,
                                               float sharpness) {
  const std::int32_t added = color.AddPoint(x, r, g, b, midpoint, sharpness);
  colorInUse = 1;
  return added;
}

std::uint32_t RenderObjAttribute::GetObjectBit() const {
  RenderObjList* list = owner ? owner->RenderObjects() : nullptr;
  if (!list) return 0;
  const RenderObjInterface* object = list->At(objectIndex);
  if (!object) return 0;
  // Bit 3 gives the mask 8. Masking with 31 keeps the shift below the width of the type, since a
  // shift by 32 or more is undefined.
  return 1u << (std::uint32_t(object->GetBit()) & 31u);
}

void RenderObjAttribute::ShiftCurves(std::int32_t delta) {
  if (!colorInUse || !opacityInUse) return;
  // The conversion to float comes before the halving, so an odd drag keeps its half: 5 pixels move
  // the points by 2.5.
  const float dx = float(delta) * 0.5f;
  for (int i = 0; i < opacity.count; ++i) opacity.points[i].x += dx;
  for (int i = 0; i < color.count; ++i) color.points[i].x += dx;
}

// ---------------------------------------------------------------------------------------------
// RenderObjList

RenderObjInterface* RenderObjList::At(std::int32_t i) const {
  // The default objectIndex of -1 ends here as null, which is how an attribute without an object
  // drops out of Shown and GetObjectBit.
  if (i < 0 || i >= Count()) return nullptr;
  return objects_[std::size_t(i)].get();
}

void RenderObjList::Append(std::unique_ptr<RenderObjInterface> object) {
  objects_.push_back(std::move(object));
}

void RenderObjList::DeleteAll() {
  // Objects are destroyed one by one from the front while the vector keeps its length, so At still
  // accepts the same indices during the loop and returns null for those already gone.
  for (std::unique_ptr<RenderObjInterface>& object : objects_) object.reset();
  objects_.clear();
  objects_.shrink_to_fit();
}

void RenderObjList::Remove(RenderObjInterface* object) {
  if (!object) return;
  const auto found = std::find_if(objects_.begin(), objects_.end(),
                                  [object](const auto& o) { return o.get() == object; });
  // Erasing destroys the object, so the caller's pointer is dead afterwards. Attributes refer to
  // objects by index: once entry 1 is removed, index 2 names the object that used to be at 3.
  if (found != objects_.end()) objects_.erase(found);
}

// The null test has to come first, and At comes last to confirm the object exists. DrawAll relies
// on this when it uses the result of At without a check.
bool RenderObjList::Shown(const RenderObjAttribute* a) const {
  return a && a->weight != 0.0f && a->visible && At(a->objectIndex) != nullptr;
}

void RenderObjList::SetCompositeUniforms(std::int32_t mixedMode) {
  vxViewCoreInterface* core = host_ ? host_->RenderCore() : nullptr;
  if (!core) return;
  glGetError();
  FusionUniformBlock block;
  block.mixedModel = mixedMode;
  block.mixedRate = 0.5f;
  const std::int32_t pool[4][2] = {
      {kColorSnapshot, 0}, {kColorSnapshot, 1}, {kValueSnapshot, 0}, {kValueSnapshot, 1}};
  for (const auto& [type, slot] : pool) {
    const MemoryInterface* texture = core->GetMemoryObject(type, slot);
    if (!texture) break;  // the later samplers keep their place only after the earlier ones
    block.textures.AddData(texture->GetGlName(), std::uint32_t(texture->GetTarget()));
  }
  core->SetFusionUniforms(block);
  block.textures.Free();
}

void RenderObjList::DrawAll(std::span<RenderObjAttribute* const> attributes, MultiObjectView& view,
                            MemoryInterface* work, MemoryInterface* output) {
  vxViewCoreInterface* core = host_ ? host_->RenderCore() : nullptr;
  if (!core || !work) return;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  view.GetPixelRect(x, y, w, h);
  const std::int32_t canvasWidth = host_->CanvasWidth(), canvasHeight = host_->CanvasHeight();
  auto blitCleared = [&] {
    core->BeginTarget(x, y, w, h, work);
    core->BlitFramebuffer(x, y, w, h, work, output);
  };

  // Render pass: each shown object on its own, kept in its snapshot.
  std::int32_t drawn = 0;
  // Holds the attribute index of the last shown entry, not a count, so that the composite pass can
  // tell when no further object follows.
  std::size_t last = 0;
  for (std::size_t j = 0; j < attributes.size(); ++j) {
    RenderObjAttribute* a = attributes[j];
    if (!Shown(a)) continue;
    PixelSnapshot& snapshot = At(a->objectIndex)->GetSnapshot();
    if (drawn == 0) {
      // Both compositing inputs start black and empty, also when the first entry is not shown:
      // what an earlier frame left there must not show through.
      snapshot.Clear(canvasWidth, canvasHeight);
      // The first shown object's own snapshot serves as the source of zeros for both slots. That
      // costs nothing, because ReadBack overwrites it at the end of this same iteration.
      snapshot.UploadToPool(0, core);
      snapshot.UploadToPool(1, core);
    }
    float m[16], mvp[16];
    view.ComputeMatrix(m);
    if (a->useObjectMatrix) {
      MultiplyMatrix4x4(mvp, a->objectMatrix, m);
    } else {
      std::copy(m, m + 16, mvp);
    }
    // The faces and RenderVolume must get the same matrix, so mvp is built once and passed to
    // both.
    core->DrawDataBoxFaces(mvp);
    // The view's curves are indexed by attribute position j, not by objectIndex. Init has to
    // precede Upload, since it makes entry j's curves the working ones.
    view.InitTransferFunction(std::int32_t(j));
    view.UploadTransferFunction(std::int32_t(j));
    // The target is begun anew for each object, so that its snapshot does not carry the image of
    // the one before.
    core->BeginTarget(x, y, w, h, work);
    view.RenderVolume(2, a->GetObjectBit(), mvp);
    core->RunVrPass();
    ++drawn;
    last = j;
    // The whole canvas is read, not just the view's rectangle, so the snapshot matches the size of
    // the pool textures it is later uploaded to.
    snapshot.ReadBack(canvasWidth, canvasHeight, work->GetGlName());
  }
  if (drawn == 0) {
    blitCleared();
    return;
  }

  // Composite pass: each object over the result so far, in attribute order.
  PixelSnapshot accumulator;
  accumulator.colour.Resize32(canvasWidth, canvasHeight, true);
  accumulator.value.Resize32(canvasWidth, canvasHeight, true);
  // With A, B and C shown, slot 1 starts empty and slot 0 takes A; the result is read back into
  // slot 1. B is then mixed with that result, and C with the result of A and B. Slot 0 holds the
  // current object in every step.
  for (std::size_t k = 0; k < attributes.size(); ++k) {
    RenderObjAttribute* a = attributes[k];
    if (!Shown(a)) continue;
    // The work target can be reused at each step because the previous result has already been
    // copied out through the accumulator.
    core->BeginTarget(x, y, w, h, work);
    At(a->objectIndex)->GetSnapshot().UploadToPool(0, core);
    SetCompositeUniforms(a->mixedMode);
    core->RunFusionPass();
    // The last result stays in the work target, where the blit below picks it up, so the costly
    // read-back is skipped.
    if (k == last) break;
    accumulator.ReadBack(canvasWidth, canvasHeight, work->GetGlName());
    accumulator.UploadToPool(1, core);
  }
  core->BlitFramebuffer(x, y, w, h, work, output);
  accumulator.Free();
}

}  // namespace vx::tridex

// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/gpu/split_sampling.h"

#include "workstation/gpu/memory_objects.h"
#include "workstation/gpu/view_core.h"
#include "workstation/gpu/volume_upload.h"

namespace vx::tridex {

namespace {

void AddNames(const vxViewCoreInterface& core, const GrowArray<std::int32_t>& ids,
              std::int32_t first, std::int32_t count, TextureBindList& out,
              void (TextureBindList::*add)(std::uint32_t, std::uint32_t),
              std::int32_t (*sizes)[3] = nullptr) {
  for (std::int32_t i = first; i < first + count; ++i) {
    if (i < 0 || i >= ids.count) return;
    MemoryInterface* texture = core.FindMemoryObject(ids[i]);
    const auto* volume = dynamic_cast<const Texture3D*>(texture);
    if (sizes && volume && i - first < 2) {
      std::int32_t* size = sizes[i - first];
      size[0] = volume->Width(), size[1] = volume->Height(), size[2] = volume->Depth();
    }
    // A cut or index texture no edit has needed yet is listed as no texture: the passes bind a
    // stand-in of its shape, which the programs read as zeros and find absent (vxHasCut,
    // vxHasIndex).
    if (volume && volume->Deferred()) {
      (out.*add)(0, GL_TEXTURE_3D);
      continue;
    }
    if (!texture || texture->GetTextureName() == kNoGlName) return;
    (out.*add)(texture->GetTextureName(), GL_TEXTURE_3D);
  }
}

}  // namespace

SplitSampling SplitSamplingOf(const VolumeData& volume) {
  SplitSampling s;
  s.split = volume.split ? 1 : 0;
  // The upload's own layout values; see GetSplitZAdd for why n / 2 would misplace odd volumes.
  s.zAdd = GetSplitZAdd(volume);
  s.zMul = GetSplitZMul(volume);
  return s;
}

void AddVolumeTextures(TextureBindList& out, const VolumeData& volume,
                       const vxViewCoreInterface& core, std::int32_t editStep) {
  const std::int32_t per = volume.split ? 2 : 1;
  AddNames(core, volume.dataTextures, 0, per, out, &TextureBindList::AddData);
  AddNames(core, volume.cutTextures, 0, per, out, &TextureBindList::AddCut, out.cutSizes);
  const std::int32_t slot = ((editStep % kIndexRingSize) + kIndexRingSize) % kIndexRingSize;
  AddNames(core, volume.indexTextures, slot * per, per, out, &TextureBindList::AddIndex,
           out.indexSizes);
}

}  // namespace vx::tridex

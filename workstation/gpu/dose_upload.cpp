// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/gpu/dose_upload.h"

#include "workstation/gpu/view_core.h"

namespace vx::tridex {

std::int32_t UploadKalvorSources(const KalvorSourceList& list, vxViewCoreInterface& core) {
  MemoryInterface* object = core.GetMemoryObject(kDosePointBuffer, 0);
  // The cast gives null both for a missing object and for one of another class.
  auto* buffer = dynamic_cast<TextureBufferObject*>(object);
  if (!buffer) return -1;
  glActiveTexture(GL_TEXTURE1);
  glGetError();
  const std::int32_t count = list.entries ? list.count : 0;
  // Units are floats: ten sources of six floats need 60. A larger existing buffer is kept, so the
  // list can shrink without a new allocation.
  const std::int32_t units = count * std::int32_t(sizeof(KalvorSource) / sizeof(float));
  if (units > 0 && (buffer->GetGlName() == kNoGlName || buffer->Units() < units))
    buffer->CreateTextureBuffer(units);
  // Reached with an empty list before any buffer was made: there is nothing to bind, and that
  // counts as success.
  if (buffer->GetGlName() == kNoGlName) return 0;
  glBindBuffer(GL_TEXTURE_BUFFER, buffer->GetGlName());
  glBindTexture(GL_TEXTURE_BUFFER, buffer->GetBufferTextureName());
  if (count > 0)
    glBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(count) * GLsizeiptr(sizeof(KalvorSource)),
                    list.entries.get());
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  return 0;
}

}  // namespace vx::tridex

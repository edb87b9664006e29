// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/gpu/pixel_snapshot.h"

#include <cstring>

#include "workstation/gpu/view_core.h"

namespace vx::tridex {

void PixelSnapshot::Free() {
  colour.Free();
  value.Free();
}

// Both images are handled on their own: one without storage after the resize is skipped and the
// other is still zeroed.
void PixelSnapshot::Clear(std::int32_t width, std::int32_t height) {
  colour.Resize32(width, height, true);
  value.Resize32(width, height, true);
  if (colour.data) std::memset(colour.data, 0, std::size_t(colour.size));
  if (value.data) std::memset(value.data, 0, std::size_t(value.size));
}

void PixelSnapshot::ReadBack(std::int32_t width, std::int32_t height, std::uint32_t framebuffer) {
  colour.Resize32(width, height, true);
  value.Resize32(width, height, true);
  // Leaving here comes before any GL state is changed, so there is nothing to restore.
  if (!colour.data || !value.data) return;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The pack state decides where glReadPixels puts each row, so values set elsewhere must not leak
  // in. Both formats take 4 bytes a pixel: a width of 101 gives rows of 404 bytes, already a
  // multiple of 4 and equal to the colour stride.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  GLint readBuffer = GL_COLOR_ATTACHMENT0;
  // The read buffer belongs to the framebuffer object, so it is queried after the bind and put
  // back before the previous framebuffer returns.
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, colour.data);
  glReadBuffer(GL_COLOR_ATTACHMENT1);
  glReadPixels(0, 0, width, height, GL_RED, GL_FLOAT, value.data);
  glGetError();
  glReadBuffer(GLenum(readBuffer));
  glGetError();  // a read buffer the framebuffer does not have is simply not restored
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
}

void PixelSnapshot::UploadToPool(std::int32_t slot, vxViewCoreInterface* core) const {
  if (!core || slot < 0 || slot > 1) return;
  struct Image {
    MemoryInterface* pool;
    const ImageBuffer* image;
    GLenum format;
    GLenum type;
  };
  const Image images[2] = {
      {core->GetMemoryObject(kColorSnapshot, slot), &colour, GL_BGRA, GL_UNSIGNED_BYTE},
      {core->GetMemoryObject(kValueSnapshot, slot), &value, GL_RED, GL_FLOAT}};
  // The unit advances for each pool texture that exists, even when its image has no data. With
  // both textures present, colour takes unit 1 and value unit 2.
  GLenum unit = GL_TEXTURE1;
  for (const Image& i : images) {
    if (!i.pool) continue;
    glActiveTexture(unit++);
    if (!i.image->data) continue;
    // The host sizes the pool with the canvas; a snapshot of another size must not write past it.
    if (!i.pool->HasSize(i.image->width, i.image->height, 0))
      i.pool->Upload2D(nullptr, i.image->width, i.image->height);
    glBindTexture(GL_TEXTURE_2D, i.pool->GetTextureName());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL counts the row length in pixels while the stride is in bytes; at 4 bytes a pixel, 404
    // becomes 101.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, i.image->stride / 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, i.image->width, i.image->height, i.format, i.type,
                    i.image->data);
    // The row length is context state and would skew later uploads of other widths.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  glGetError();
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace vx::tridex

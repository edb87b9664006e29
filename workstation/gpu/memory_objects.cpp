// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/gpu/memory_objects.h"

#include <algorithm>
#include <utility>

namespace vx::tridex {
namespace {

// Plain process-wide counter: objects are made on the UI thread only.
std::int32_t nextMemoryId = 0;

// Takes the name by reference and resets it, so a repeated call does nothing.
void DeleteTextureName(std::uint32_t& name) {
  if (name == kNoGlName) return;
  const GLuint n = name;
  glDeleteTextures(1, &n);
  name = kNoGlName;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// MemoryBase

MemoryBase::MemoryBase(std::int32_t kind) : kind_(kind), id_(nextMemoryId++) {}

// Reads the counter without using up an id. The textures and depth buffers inside a framebuffer
// object draw ids of their own, so ids of objects made one after another need not be consecutive.
std::int32_t MemoryBase::PeekNextId() { return nextMemoryId; }

// The texts are Chinese for fixed, data, window, dynamic and unknown. They are literals, so the
// caller must not free them.
const char* MemoryBase::GetKindName() const {
  switch (kind_) {
    case kMemoryFixed: return "固定";
    case kMemoryData: return "数据";
    case kMemoryWindow: return "窗口";
    case kMemoryDynamic: return "动态";
    default: return "未知";
  }
}

// ---------------------------------------------------------------------------------------------
// Textures

Texture1D::Texture1D(std::int32_t kind)
    : MemoryBase(kind),
      internalFormat_(GL_RGB),
      pixelFormat_(GL_RGB),
      pixelType_(GL_UNSIGNED_BYTE),
      minFilter_(GL_LINEAR),
      magFilter_(GL_LINEAR),
      wrapS_(GL_CLAMP_TO_EDGE),
      wrapT_(GL_CLAMP_TO_EDGE),
      wrapR_(GL_CLAMP_TO_EDGE),
      unit_(GL_TEXTURE1) {
  // Each derived constructor overwrites this after its base has run, so a Texture3D ends with
  // GL_TEXTURE_3D.
  target_ = GL_TEXTURE_1D;
}

Texture1D::~Texture1D() { DeleteTexture(); }

void Texture1D::DeleteTexture() { DeleteTextureName(glName_); }

// Makes the name and its parameters but no storage, and leaves the texture bound for the caller's
// glTexImage call. Filters and wraps are sent only here, so setting them on an existing texture
// has no effect until it is deleted and made again.
void Texture1D::CreateTextureObject(int dimensions) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glName_ = name;
  glBindTexture(GLenum(target_), name);
  glTexParameteri(GLenum(target_), GL_TEXTURE_WRAP_S, GLint(wrapS_));
  // A 1D texture has only the S axis, and R exists from three dimensions on.
  if (dimensions >= 2) glTexParameteri(GLenum(target_), GL_TEXTURE_WRAP_T, GLint(wrapT_));
  if (dimensions >= 3) glTexParameteri(GLenum(target_), GL_TEXTURE_WRAP_R, GLint(wrapR_));
  glTexParameteri(GLenum(target_), GL_TEXTURE_MIN_FILTER, GLint(minFilter_));
  glTexParameteri(GLenum(target_), GL_TEXTURE_MAG_FILTER, GLint(magFilter_));
  if (dimensions >= 3) {
    // Rays that sample past the volume's faces read zero, not the edge voxels.
    const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glTexParameterfv(GLenum(target_), GL_TEXTURE_BORDER_COLOR, border);
  }
}

// A new width replaces the texture, because the storage has to be allocated again. The same width
// overwrites it in place and keeps the GL name, so bindings and names held elsewhere stay valid.
// The 2D and 3D uploads follow the same pattern.
void Texture1D::Upload1D(const void* data, std::int32_t width) {
  if (glName_ != kNoGlName && width != width_) DeleteTexture();
  if (glName_ == kNoGlName) {
    CreateTextureObject(1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage1D(GL_TEXTURE_1D, level_, GLint(internalFormat_), width, 0, pixelFormat_, pixelType_,
                 data);
  } else {
    glBindTexture(GL_TEXTURE_1D, glName_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage1D(GL_TEXTURE_1D, level_, 0, width, pixelFormat_, pixelType_, data);
  }
  width_ = width;
}

void Texture1D::SetFilters(std::uint32_t minFilter, std::uint32_t magFilter) {
  minFilter_ = minFilter;
  magFilter_ = magFilter;
}

// The unnamed third argument is ignored. On an existing texture the pixel format and type count
// from the next upload, while the internal format waits until the texture is created anew.
void Texture1D::SetFormat(std::int32_t level, std::uint32_t internalFormat, std::int32_t,
                          std::uint32_t pixelFormat, std::uint32_t pixelType) {
  level_ = level;
  internalFormat_ = internalFormat;
  pixelFormat_ = pixelFormat;
  pixelType_ = pixelType;
}

void Texture1D::SetWrap(std::uint32_t s, std::uint32_t, std::uint32_t) { wrapS_ = s; }

bool Texture1D::HasSize(std::int32_t width, std::int32_t, std::int32_t) const {
  return glName_ != kNoGlName && width_ == width;
}

void Texture1D::ReleaseGl() {
  DeleteTexture();
  width_ = 0;
}

Texture2D::Texture2D(std::int32_t kind) : Texture1D(kind) { target_ = GL_TEXTURE_2D; }

std::uint32_t Texture2D::Upload2D(const void* data, std::int32_t width, std::int32_t height) {
  if (glName_ != kNoGlName && (width != width_ || height != height_)) DeleteTexture();
  if (glName_ == kNoGlName) {
    CreateTextureObject(2);
    // The GL's default alignment of 4 expects padded rows: an 8-bit image 510 wide would be read
    // at 512 bytes per row and come out skewed. The data here is tightly packed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, level_, GLint(internalFormat_), width, height, 0, pixelFormat_,
                 pixelType_, data);
  } else {
    glBindTexture(GL_TEXTURE_2D, glName_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, level_, 0, 0, width, height, pixelFormat_, pixelType_, data);
  }
  width_ = width;
  height_ = height;
  // The GL holds an error until it is read, so this value can stem from an earlier call. StandIn
  // clears the error first for that reason.
  return glGetError();
}

void Texture2D::SetWrap(std::uint32_t s, std::uint32_t t, std::uint32_t) {
  wrapS_ = s;
  wrapT_ = t;
}

bool Texture2D::HasSize(std::int32_t width, std::int32_t height, std::int32_t) const {
  return glName_ != kNoGlName && width_ == width && height_ == height;
}

void Texture2D::ReleaseGl() {
  Texture1D::ReleaseGl();
  height_ = 0;
}

Texture3D::Texture3D(std::int32_t kind) : Texture2D(kind) { target_ = GL_TEXTURE_3D; }

// Replaces the whole content, so all slices are marked as changed and the count of separately
// uploaded slices starts again at 0.
std::uint32_t Texture3D::Upload3D(const void* data, std::int32_t width, std::int32_t height,
                                  std::int32_t depth) {
  deferred_ = false;
  if (glName_ != kNoGlName && (width != width_ || height != height_ || depth != depth_))
    DeleteTexture();
  if (glName_ == kNoGlName) {
    CreateTextureObject(3);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_3D, level_, GLint(internalFormat_), width, height, depth, 0,
                 pixelFormat_, pixelType_, data);
  } else {
    glBindTexture(GL_TEXTURE_3D, glName_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, width, height, depth, pixelFormat_, pixelType_,
                    data);
  }
  width_ = width;
  height_ = height;
  depth_ = depth;
  uploadedSlices_ = 0;
  MarkChanged(0, depth);
  return glGetError();
}

// Overwrites part of existing storage and does nothing before that storage exists, so Upload3D or
// MakeStorage has to come first.
void Texture3D::UploadSlices(const void* data, std::int32_t width, std::int32_t height,
                             std::int32_t count, std::int32_t first) {
  if (glName_ == kNoGlName || first < 0 || first >= depth_ || count <= 0) return;
  // Clips the run at the last slice: with depth 100, first 90 and count 20, ten slices are
  // written. The sum is taken in 64 bits because a large count could overflow 32.
  if (first + std::int64_t(count) > depth_) count = depth_ - first;
  // A running sum, not a set of slices: one uploaded twice counts twice.
  uploadedSlices_ += count;
  MarkChanged(first, first + count);
  glBindTexture(GL_TEXTURE_3D, glName_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, first, width, height, count, pixelFormat_, pixelType_,
                  data);
  // Read and dropped, so that a later check does not blame its own call for an error from here.
  glGetError();
}

void Texture3D::SetWrap(std::uint32_t s, std::uint32_t t, std::uint32_t r) {
  wrapS_ = s;
  wrapT_ = t;
  wrapR_ = r;
}

// The name is tested too because Defer3D records the size before any storage exists; a deferred
// texture therefore does not have its size yet.
bool Texture3D::HasSize(std::int32_t width, std::int32_t height, std::int32_t depth) const {
  return glName_ != kNoGlName && width_ == width && height_ == height && depth_ == depth;
}

// The base destructor deletes glName_ but does not know of the pending name.
Texture3D::~Texture3D() { DeleteTextureName(pendingName_); }

void Texture3D::ReleaseGl() {
  DeleteTextureName(pendingName_);
  Texture2D::ReleaseGl();
  // Must run before depth_ is cleared, as it marks the old slices. The minimum of 1 keeps the
  // range non-empty, so even a release at depth 0 is reported by TakeChangedSlices.
  MarkChanged(0, std::max(depth_, 1));
  depth_ = 0;
  uploadedSlices_ = 0;
  deferred_ = false;
}

// Records the size and frees the old texture, but allocates nothing. Storage follows on demand,
// either in one step through MakeStorage or in three through PrepareStorage, MakePreparedStorage
// and StorageMade.
void Texture3D::Defer3D(std::int32_t width, std::int32_t height, std::int32_t depth) {
  // Storage of the same size stays, with its content.
  if (glName_ != kNoGlName && width == width_ && height == height_ && depth == depth_) return;
  if (glName_ != kNoGlName) DeleteTexture();
  // A prepared name belongs to the earlier size. Once it is gone, StorageMade ignores the result
  // of that allocation.
  DeleteTextureName(pendingName_);
  width_ = width;
  height_ = height;
  depth_ = depth;
  uploadedSlices_ = 0;
  deferred_ = true;
  MarkChanged(0, depth);
}

// Keeps one half-open range that covers all changes since the last take. Marking 10 to 20 and then
// 40 to 50 gives 10 to 50, so slices between them are reported although nothing touched them.
void Texture3D::MarkChanged(std::int32_t first, std::int32_t end) {
  // An empty range is replaced, not merged: the minimum of its 0 and a first slice of 40 would
  // wrongly draw in slices 0 to 39.
  if (changedEnd_ <= changedFirst_) {
    changedFirst_ = first, changedEnd_ = end;
    return;
  }
  changedFirst_ = std::min(changedFirst_, first);
  changedEnd_ = std::max(changedEnd_, end);
}

// Hands over the range and empties it, so a change is reported to one caller only. When nothing
// changed, the outputs are left as they were.
bool Texture3D::TakeChangedSlices(std::int32_t& first, std::int32_t& end) {
  if (changedEnd_ <= changedFirst_) return false;
  first = changedFirst_, end = changedEnd_;
  changedFirst_ = changedEnd_ = 0;
  return true;
}

std::uint32_t Texture3D::MakeStorage(bool clear) {
  // Existing storage is returned as it is. With neither storage nor a deferred size the result is
  // kNoGlName.
  if (glName_ != kNoGlName || !deferred_) return glName_;
  GLint bound = 0;
  // The upload binds the new texture on the active unit; the earlier binding is put back so that a
  // pass being set up keeps its own.
  glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
  const std::uint32_t error = Upload3D(nullptr, width_, height_, depth_);
  glBindTexture(GL_TEXTURE_3D, GLuint(bound));
  if (error != GL_NO_ERROR || glName_ == kNoGlName) {
    // Out of memory: no half-made texture; the next user tries again.
    if (glName_ != kNoGlName) DeleteTexture();
    // Upload3D has already cleared the flag, and without it the next call would return at the top
    // instead of trying again.
    deferred_ = true;
    return kNoGlName;
  }
  deferred_ = false;
  // For callers that do not need the new storage zeroed.
  if (!clear) return glName_;
  // New storage holds nothing defined: no cut bits and no labels until a pass writes them.
  glClearTexImage(glName_, 0, pixelFormat_, pixelType_, nullptr);
  glGetError();
  return glName_;
}

// First of three steps. It creates the name and parameters and copies everything the allocation
// needs into the StorageCall. A second call before StorageMade gets nothing, so only one
// allocation is under way at a time.
std::optional<Texture3D::StorageCall> Texture3D::PrepareStorage() {
  if (glName_ != kNoGlName || pendingName_ != kNoGlName || !deferred_) return std::nullopt;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
  CreateTextureObject(3);
  glBindTexture(GL_TEXTURE_3D, GLuint(bound));
  // CreateTextureObject writes to glName_, but this texture has no storage yet. Moving the name
  // aside keeps HasSize and the upload paths from taking it for a finished one.
  pendingName_ = std::exchange(glName_, kNoGlName);
  if (pendingName_ == kNoGlName) return std::nullopt;
  StorageCall call;
  call.name = pendingName_;
  call.level = level_;
  call.width = width_, call.height = height_, call.depth = depth_;
  call.internalFormat = internalFormat_, call.pixelFormat = pixelFormat_;
  call.pixelType = pixelType_;
  return call;
}

// The allocation itself. It works from the StorageCall alone and reads none of the object's
// fields; the outcome has to be passed to StorageMade.
bool Texture3D::MakePreparedStorage(const StorageCall& call) {
  // Empties all error flags, so the check after glTexImage3D speaks for this allocation alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindTexture(GL_TEXTURE_3D, call.name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage3D(GL_TEXTURE_3D, call.level, GLint(call.internalFormat), call.width, call.height,
               call.depth, 0, call.pixelFormat, call.pixelType, nullptr);
  const bool ok = glGetError() == GL_NO_ERROR;
  // Leaves the unit without a 3D texture; unlike MakeStorage it does not restore the earlier
  // binding.
  glBindTexture(GL_TEXTURE_3D, 0);
  return ok;
}

void Texture3D::StorageMade(bool ok) {
  // The pending name is gone when Defer3D or ReleaseGl ran in between, and the late result is then
  // dropped.
  if (pendingName_ == kNoGlName) return;
  glName_ = std::exchange(pendingName_, kNoGlName);
  if (!ok) {
    // Out of memory: as MakeStorage, no half-made texture; the next user tries again.
    DeleteTexture();
    deferred_ = true;
    return;
  }
  deferred_ = false;
  uploadedSlices_ = 0;
  // The texture now exists but its content is undefined: nothing is cleared here, unlike in
  // MakeStorage with clear set.
  MarkChanged(0, depth_);
}

// ---------------------------------------------------------------------------------------------
// Depth renderbuffer

DepthBufferObject::DepthBufferObject(std::int32_t kind) : MemoryBase(kind) {}

DepthBufferObject::~DepthBufferObject() { ReleaseGl(); }

void DepthBufferObject::ReleaseGl() {
  if (glName_ != kNoGlName) {
    const GLuint n = glName_;
    glDeleteRenderbuffers(1, &n);
    glName_ = kNoGlName;
  }
  width_ = 0;
  height_ = 0;
}

// Storage is made once per size, and a call with the current size returns without touching the GL.
// After an allocation the renderbuffer stays bound.
void DepthBufferObject::Resize(std::int32_t width, std::int32_t height) {
  if (glName_ != kNoGlName && (width != width_ || height != height_)) ReleaseGl();
  if (glName_ != kNoGlName) return;
  GLuint name = 0;
  glGenRenderbuffers(1, &name);
  glName_ = name;
  glBindRenderbuffer(GL_RENDERBUFFER, name);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32, width, height);
  width_ = width;
  height_ = height;
}

// ---------------------------------------------------------------------------------------------
// Framebuffers

FrameBufferObject::FrameBufferObject(std::int32_t kind)
    : MemoryBase(kind), color_(kind), depth_(kind) {
  color_.SetFormat(0, GL_RGBA16, 0, GL_RGBA, GL_UNSIGNED_BYTE);
}

FrameBufferObject::~FrameBufferObject() { FrameBufferObject::ReleaseGl(); }

// Leaves the framebuffer bound for drawing, which the attachment calls in each CreateFramebuffer
// rely on. The read binding is not changed.
void FrameBufferObject::BindAndGenerate() {
  if (glName_ == kNoGlName) {
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    glName_ = name;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, glName_);
}

// On a resize the framebuffer keeps its name, while the texture and renderbuffer are deleted and
// made anew. Attaching them on every call replaces the old names.
void FrameBufferObject::CreateFramebuffer(std::int32_t width, std::int32_t height) {
  BindAndGenerate();
  color_.Upload2D(nullptr, width, height);
  depth_.Resize(width, height);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         color_.GetTextureName(), 0);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                            depth_.GetGlName());
  // Drawing goes back to the default framebuffer, not to the one bound before the call.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void FrameBufferObject::ReleaseGl() {
  color_.ReleaseGl();
  depth_.ReleaseGl();
  if (glName_ != kNoGlName) {
    const GLuint n = glName_;
    glDeleteFramebuffers(1, &n);
    glName_ = kNoGlName;
  }
}

void FrameBufferObject::SetLabel(const char* text) {
  MemoryBase::SetLabel(text);
  color_.SetLabel("FBO_Tex2D");
  depth_.SetLabel("FBO_DepBO");
}

void FrameBufferObject::SetUserPointer(void* pointer) {
  MemoryBase::SetUserPointer(pointer);
  color_.SetUserPointer(pointer);
  depth_.SetUserPointer(pointer);
}

// The kind passed in is ignored: this class and the one derived from it always count as window
// memory.
FrameBufferObjectDoubleAttachment::FrameBufferObjectDoubleAttachment(std::int32_t)
    : FrameBufferObject(kMemoryWindow), second_(kMemoryWindow) {
  // One float channel, so values outside 0 to 1 are stored unclamped.
  second_.SetFormat(0, GL_R32F, 0, GL_RED, GL_FLOAT);
}

// Each destructor in the chain releases its own level and the levels below it. The base
// destructors that follow find the names already reset and do nothing.
FrameBufferObjectDoubleAttachment::~FrameBufferObjectDoubleAttachment() {
  FrameBufferObjectDoubleAttachment::ReleaseGl();
}

// Only attaches. A new framebuffer draws to attachment 0 alone, so a pass that writes the second
// texture has to select both with glDrawBuffers.
void FrameBufferObjectDoubleAttachment::CreateFramebuffer(std::int32_t width, std::int32_t height) {
  BindAndGenerate();
  depth_.Resize(width, height);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                            depth_.GetGlName());
  color_.Upload2D(nullptr, width, height);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         color_.GetTextureName(), 0);
  second_.Upload2D(nullptr, width, height);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                         second_.GetTextureName(), 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void FrameBufferObjectDoubleAttachment::ReleaseGl() {
  second_.ReleaseGl();
  FrameBufferObject::ReleaseGl();
}

void FrameBufferObjectDoubleAttachment::SetLabel(const char* text) {
  FrameBufferObject::SetLabel(text);
  second_.SetLabel("FBOSecond_Tex2D");
}

void FrameBufferObjectDoubleAttachment::SetUserPointer(void* pointer) {
  FrameBufferObject::SetUserPointer(pointer);
  second_.SetUserPointer(pointer);
}

FrameBufferObjectKalvor::FrameBufferObjectKalvor(std::int32_t)
    : FrameBufferObjectDoubleAttachment(kMemoryWindow),
      third_(kMemoryWindow),
      secondDepth_(kMemoryWindow) {
  third_.SetFormat(0, GL_R32F, 0, GL_RED, GL_FLOAT);
}

FrameBufferObjectKalvor::~FrameBufferObjectKalvor() { FrameBufferObjectKalvor::ReleaseGl(); }

// Depth comes from secondDepth_; the inherited depth_ is neither sized nor attached here.
void FrameBufferObjectKalvor::CreateFramebuffer(std::int32_t width, std::int32_t height) {
  BindAndGenerate();
  color_.Upload2D(nullptr, width, height);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         color_.GetTextureName(), 0);
  second_.Upload2D(nullptr, width, height);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                         second_.GetTextureName(), 0);
  third_.Upload2D(nullptr, width, height);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_TEXTURE_2D,
                         third_.GetTextureName(), 0);
  secondDepth_.Resize(width, height);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                            secondDepth_.GetGlName());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void FrameBufferObjectKalvor::ReleaseGl() {
  third_.ReleaseGl();
  secondDepth_.ReleaseGl();
  FrameBufferObjectDoubleAttachment::ReleaseGl();
}

void FrameBufferObjectKalvor::SetLabel(const char* text) {
  FrameBufferObjectDoubleAttachment::SetLabel(text);
  third_.SetLabel("FBOKV_Tex2D");
}

void FrameBufferObjectKalvor::SetUserPointer(void* pointer) {
  FrameBufferObjectDoubleAttachment::SetUserPointer(pointer);
  third_.SetUserPointer(pointer);
  secondDepth_.SetUserPointer(pointer);
}

// ---------------------------------------------------------------------------------------------
// Buffers

PixelBufferObject::PixelBufferObject(std::int32_t kind) : MemoryBase(kind) {}

PixelBufferObject::~PixelBufferObject() { ReleaseGl(); }

void PixelBufferObject::CreateBuffer(std::int64_t bytes) {
  // A size of 0 or less also gets here, so it frees an existing buffer and the next line then
  // returns without a new one.
  if (glName_ != kNoGlName && bytes != size_) ReleaseGl();
  if (bytes <= 0 || glName_ != kNoGlName) return;
  GLuint name = 0;
  glGenBuffers(1, &name);
  glName_ = name;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
  glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_COPY);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  size_ = bytes;
}

void PixelBufferObject::ReleaseGl() {
  if (glName_ != kNoGlName) {
    const GLuint n = glName_;
    glDeleteBuffers(1, &n);
    glName_ = kNoGlName;
  }
  size_ = 0;
}

TextureBufferObject::TextureBufferObject(std::int32_t)
    : MemoryBase(kMemoryDynamic), internalFormat_(GL_RGBA32F) {
  target_ = GL_TEXTURE_BUFFER;
}

TextureBufferObject::~TextureBufferObject() { ReleaseGl(); }

// Units are 4-byte floats, not texels: with GL_RGBA32F, 8 units are 32 bytes or two texels. A
// count below 1 leaves an existing buffer as it is, and any other new count discards the old
// content.
void TextureBufferObject::CreateTextureBuffer(std::int32_t units) {
  if (units < 1) return;
  if (glName_ != kNoGlName && texture_ != kNoGlName && units == units_) return;
  ReleaseGl();
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glName_ = buffer;
  glBindBuffer(GL_TEXTURE_BUFFER, buffer);
  glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(units) * 4, nullptr, GL_STATIC_DRAW);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  texture_ = texture;
  glBindTexture(GL_TEXTURE_BUFFER, texture);
  // The texture reads straight from the buffer's memory, so later glBufferSubData writes, as in
  // UploadKalvorSources, show up without linking the two again.
  glTexBuffer(GL_TEXTURE_BUFFER, internalFormat_, buffer);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  units_ = units;
}

void TextureBufferObject::ReleaseGl() {
  DeleteTextureName(texture_);
  if (glName_ != kNoGlName) {
    const GLuint n = glName_;
    glDeleteBuffers(1, &n);
    glName_ = kNoGlName;
  }
  units_ = 0;
}

}  // namespace vx::tridex

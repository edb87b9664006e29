// GPU memory objects of the 3D workstation: textures of one, two and three dimensions,
// framebuffer objects with their attachments, pixel buffers, texture buffers and depth
// renderbuffers, each wrapping one OpenGL name (or a few) with its format and current size.
//
// Contract:
// - UI thread only; every operation that touches GL needs the render context of the owning core
//   current (vxViewCore::MakeCurrent). Construction does no GL work.
// - GL storage is made lazily by the first upload or size call and made again only when the size
//   changes; ReleaseGl returns an object to "no storage". Setters only store values, which take
//   effect when the GL object is next created.
// - Each object owns its GL names and deletes them when destroyed (RAII); GL names are
//   kNoGlName (all bits set) while nothing exists.
// - Every construction takes the next id of one process-wide counter (framebuffers take one for
//   themselves and one for each texture and depth buffer they hold); ids are never reused.
// - Nothing reports failure but the GL error code of the 2D and 3D uploads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vx::tridex {

inline constexpr std::uint32_t kNoGlName = 0xFFFFFFFFu;

// What an object is for; it changes no behaviour.
enum MemoryKind : std::int32_t {
  kMemoryFixed = 0,    // fixed objects of a work set
  kMemoryData = 1,     // volume data
  kMemoryWindow = 2,   // sized with the canvas window
  kMemoryDynamic = 3,  // buffers whose size follows their contents
};

class Texture2D;

// The one interface through which the core, the volume upload and the views use every object.
// Operations a class does not support do nothing and return -1 (as kNoGlName for names), false
// or null.
class MemoryInterface {
 public:
  virtual ~MemoryInterface() = default;

  // Uploads the whole image (data may be null to allocate only). The texture is left bound to
  // its target on the caller's active texture unit. The 2D and 3D forms return glGetError() after
  // the upload (0 when none).
  virtual void Upload1D(const void* data, std::int32_t width) = 0;
  virtual std::uint32_t Upload2D(const void* data, std::int32_t width, std::int32_t height) = 0;
  virtual std::uint32_t Upload3D(const void* data, std::int32_t width, std::int32_t height,
                                 std::int32_t depth) = 0;
  // Writes `count` slices of width x height from slice `first` on; a range past the depth is cut
  // there; nothing without storage.
  virtual void UploadSlices(const void* data, std::int32_t width, std::int32_t height,
                            std::int32_t count, std::int32_t first) = 0;
  virtual void SetFilters(std::uint32_t minFilter, std::uint32_t magFilter) = 0;
  virtual void SetTextureUnit(std::uint32_t unit) = 0;
  // The border argument is ignored (borders are always 0).
  virtual void SetFormat(std::int32_t level, std::uint32_t internalFormat, std::int32_t border,
                         std::uint32_t pixelFormat, std::uint32_t pixelType) = 0;
  virtual void SetInternalFormat(std::uint32_t format) = 0;
  virtual void SetPixelType(std::uint32_t type) = 0;
  virtual void SetPixelFormat(std::uint32_t format) = 0;
  virtual void SetWrap(std::uint32_t s, std::uint32_t t, std::uint32_t r) = 0;
  virtual std::int32_t GetTarget() const = 0;
  // Storage exists and every dimension the class has equals the argument.
  virtual bool HasSize(std::int32_t width, std::int32_t height, std::int32_t depth) const = 0;
  virtual void CreateFramebuffer(std::int32_t width, std::int32_t height) = 0;
  virtual std::uint32_t GetTextureName() const = 0;
  virtual void SetSecondTextureUnit(std::uint32_t unit) = 0;
  virtual std::uint32_t GetThirdTextureName() const = 0;
  virtual void SetThirdTextureUnit(std::uint32_t unit) = 0;
  virtual std::int32_t GetThirdTextureUnit() const = 0;
  virtual void CreateBuffer(std::int64_t bytes) = 0;
  virtual void CreateTextureBuffer(std::int32_t units) = 0;
  virtual std::uint32_t GetBufferTextureName() const = 0;
  virtual std::uint32_t GetGlName() const = 0;
  // A 3D texture whose storage waits for its first user: records the size only (a texture of
  // another size is released). Nothing for other kinds.
  virtual void Defer3D(std::int32_t width, std::int32_t height, std::int32_t depth) = 0;
  // The GL name, after making a deferred texture's storage, all zero (the bindings of the active
  // unit are kept); the plain name for every other object.
  virtual std::uint32_t EnsureStorage() = 0;
  virtual std::int32_t GetTextureUnit() const = 0;
  virtual void ReleaseGl() = 0;
  // A null text stores an empty label.
  virtual void SetLabel(const char* text) = 0;
  virtual const std::string& GetLabel() const = 0;
  virtual std::int32_t GetId() const = 0;
  virtual Texture2D* GetColorTexture() = 0;
  virtual Texture2D* GetSecondTexture() = 0;
  virtual void SetUserPointer(void* pointer) = 0;
  // "固定", "数据", "窗口", "动态", or "未知" for another value.
  virtual const char* GetKindName() const = 0;
};

// Common state and the default behaviour of every slot.
class MemoryBase : public MemoryInterface {
 public:
  explicit MemoryBase(std::int32_t kind);
  MemoryBase(const MemoryBase&) = delete;
  MemoryBase& operator=(const MemoryBase&) = delete;

  void Upload1D(const void*, std::int32_t) override {}
  std::uint32_t Upload2D(const void*, std::int32_t, std::int32_t) override { return kNoGlName; }
  std::uint32_t Upload3D(const void*, std::int32_t, std::int32_t, std::int32_t) override {
    return kNoGlName;
  }
  void UploadSlices(const void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
  void SetFilters(std::uint32_t, std::uint32_t) override {}
  void SetTextureUnit(std::uint32_t) override {}
  void SetFormat(std::int32_t, std::uint32_t, std::int32_t, std::uint32_t, std::uint32_t) override {
  }
  void SetInternalFormat(std::uint32_t) override {}
  void SetPixelType(std::uint32_t) override {}
  void SetPixelFormat(std::uint32_t) override {}
  void SetWrap(std::uint32_t, std::uint32_t, std::uint32_t) override {}
  std::int32_t GetTarget() const override { return target_; }
  bool HasSize(std::int32_t, std::int32_t, std::int32_t) const override { return false; }
  void CreateFramebuffer(std::int32_t, std::int32_t) override {}
  std::uint32_t GetTextureName() const override { return kNoGlName; }
  void SetSecondTextureUnit(std::uint32_t) override {}
  std::uint32_t GetThirdTextureName() const override { return kNoGlName; }
  void SetThirdTextureUnit(std::uint32_t) override {}
  std::int32_t GetThirdTextureUnit() const override { return -1; }
  void CreateBuffer(std::int64_t) override {}
  void CreateTextureBuffer(std::int32_t) override {}
  std::uint32_t GetBufferTextureName() const override { return kNoGlName; }
  std::uint32_t GetGlName() const override { return glName_; }
  void Defer3D(std::int32_t, std::int32_t, std::int32_t) override {}
  std::uint32_t EnsureStorage() override { return GetGlName(); }
  std::int32_t GetTextureUnit() const override { return -1; }
  void ReleaseGl() override {}
  void SetLabel(const char* text) override { label_ = text ? text : ""; }
  const std::string& GetLabel() const override { return label_; }
  std::int32_t GetId() const override { return id_; }
  Texture2D* GetColorTexture() override { return nullptr; }
  Texture2D* GetSecondTexture() override { return nullptr; }
  void SetUserPointer(void* pointer) override { userPointer_ = pointer; }
  const char* GetKindName() const override;

  std::int32_t GetKind() const { return kind_; }
  void* GetUserPointer() const { return userPointer_; }

  // The id the next constructed object will take.
  static std::int32_t PeekNextId();

 protected:
  const std::int32_t kind_;
  std::int32_t target_ = -1;
  std::uint32_t glName_ = kNoGlName;
  void* userPointer_ = nullptr;
  std::string label_;
  const std::int32_t id_;
};

class Texture1D : public MemoryBase {
 public:
  explicit Texture1D(std::int32_t kind);
  ~Texture1D() override;

  void Upload1D(const void* data, std::int32_t width) override;
  void SetFilters(std::uint32_t minFilter, std::uint32_t magFilter) override;
  void SetTextureUnit(std::uint32_t unit) override { unit_ = unit; }
  void SetFormat(std::int32_t level, std::uint32_t internalFormat, std::int32_t border,
                 std::uint32_t pixelFormat, std::uint32_t pixelType) override;
  void SetInternalFormat(std::uint32_t format) override { internalFormat_ = format; }
  void SetPixelType(std::uint32_t type) override { pixelType_ = type; }
  void SetPixelFormat(std::uint32_t format) override { pixelFormat_ = format; }
  void SetWrap(std::uint32_t s, std::uint32_t t, std::uint32_t r) override;
  bool HasSize(std::int32_t width, std::int32_t height, std::int32_t depth) const override;
  std::uint32_t GetTextureName() const override { return glName_; }
  std::int32_t GetTextureUnit() const override { return std::int32_t(unit_); }
  void ReleaseGl() override;

  std::int32_t Width() const { return width_; }
  std::uint32_t InternalFormat() const { return internalFormat_; }
  std::uint32_t PixelFormat() const { return pixelFormat_; }
  std::uint32_t PixelType() const { return pixelType_; }

 protected:
  // Generates the texture and sets its wraps and filters; leaves it bound.
  void CreateTextureObject(int dimensions);
  void DeleteTexture();

  std::int32_t level_ = 0;
  std::uint32_t internalFormat_;
  std::int32_t width_ = 0;
  std::uint32_t pixelFormat_;
  // Not given a default by the format description; GL_UNSIGNED_BYTE keeps a first upload
  // without SetPixelType valid.
  std::uint32_t pixelType_;
  std::uint32_t minFilter_;
  std::uint32_t magFilter_;
  std::uint32_t wrapS_;
  std::uint32_t wrapT_;
  std::uint32_t wrapR_;
  std::uint32_t unit_;
};

class Texture2D : public Texture1D {
 public:
  explicit Texture2D(std::int32_t kind);

  std::uint32_t Upload2D(const void* data, std::int32_t width, std::int32_t height) override;
  void SetWrap(std::uint32_t s, std::uint32_t t, std::uint32_t r) override;
  bool HasSize(std::int32_t width, std::int32_t height, std::int32_t depth) const override;
  void ReleaseGl() override;

  std::int32_t Height() const { return height_; }

 protected:
  std::int32_t height_ = 0;
};

class Texture3D : public Texture2D {
 public:
  explicit Texture3D(std::int32_t kind);
  ~Texture3D() override;

  std::uint32_t Upload3D(const void* data, std::int32_t width, std::int32_t height,
                         std::int32_t depth) override;
  void UploadSlices(const void* data, std::int32_t width, std::int32_t height, std::int32_t count,
                    std::int32_t first) override;
  void SetWrap(std::uint32_t s, std::uint32_t t, std::uint32_t r) override;
  bool HasSize(std::int32_t width, std::int32_t height, std::int32_t depth) const override;
  void ReleaseGl() override;
  void Defer3D(std::int32_t width, std::int32_t height, std::int32_t depth) override;
  std::uint32_t EnsureStorage() override { return MakeStorage(true); }
  // EnsureStorage, the new storage cleared or not (for an owner that writes every slice before
  // any is read: the clear of a large texture costs as much as a frame).
  std::uint32_t MakeStorage(bool clear);

  // The storage of a deferred texture made in another context of the share group (on a thread
  // of its own, platform::GlBackgroundTask), so that the driver's clear of a large texture holds
  // no frame and no input: PrepareStorage makes the texture object (name and parameters) here,
  // MakePreparedStorage makes its storage there, and StorageMade takes the outcome here. Until
  // then the texture stays deferred and has no name for its users.
  struct StorageCall {
    std::uint32_t name = 0;
    std::int32_t level = 0, width = 0, height = 0, depth = 0;
    std::uint32_t internalFormat = 0, pixelFormat = 0, pixelType = 0;
  };
  std::optional<StorageCall> PrepareStorage();
  static bool MakePreparedStorage(const StorageCall& call);
  void StorageMade(bool ok);

  std::int32_t Depth() const { return depth_; }
  // Sized by Defer3D and still without storage.
  bool Deferred() const { return deferred_; }
  // Slices written by UploadSlices since the last whole upload.
  std::int32_t UploadedSlices() const { return uploadedSlices_; }
  // The slices [first, end) written (or made, or dropped) since the last call, for the one
  // reader that keeps something derived from the texels (the volume rendering's block grid);
  // false when none changed.
  bool TakeChangedSlices(std::int32_t& first, std::int32_t& end);

 private:
  void MarkChanged(std::int32_t first, std::int32_t end);

  std::int32_t depth_ = 0;
  std::int32_t uploadedSlices_ = 0;
  std::int32_t changedFirst_ = 0, changedEnd_ = 0;
  bool deferred_ = false;
  std::uint32_t pendingName_ = kNoGlName;
};

// A depth renderbuffer (GL_DEPTH_COMPONENT32).
class DepthBufferObject : public MemoryBase {
 public:
  explicit DepthBufferObject(std::int32_t kind);
  ~DepthBufferObject() override;

  void ReleaseGl() override;
  // Makes storage of that size (again when the size differs); the renderbuffer stays bound.
  void Resize(std::int32_t width, std::int32_t height);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

// A framebuffer with one colour texture (GL_COLOR_ATTACHMENT0) and a depth renderbuffer.
// Completeness is not checked: an incomplete framebuffer simply produces nothing.
class FrameBufferObject : public MemoryBase {
 public:
  explicit FrameBufferObject(std::int32_t kind);
  ~FrameBufferObject() override;

  void SetTextureUnit(std::uint32_t unit) override { color_.SetTextureUnit(unit); }
  void SetInternalFormat(std::uint32_t format) override { color_.SetInternalFormat(format); }
  std::int32_t GetTarget() const override { return color_.GetTarget(); }
  void CreateFramebuffer(std::int32_t width, std::int32_t height) override;
  std::uint32_t GetTextureName() const override { return color_.GetTextureName(); }
  void ReleaseGl() override;
  void SetLabel(const char* text) override;
  Texture2D* GetColorTexture() override { return &color_; }
  void SetUserPointer(void* pointer) override;

  DepthBufferObject& Depth() { return depth_; }

 protected:
  // Generates the framebuffer name when missing and binds it as GL_DRAW_FRAMEBUFFER.
  void BindAndGenerate();

  Texture2D color_;
  DepthBufferObject depth_;
};

// Adds a float value texture (GL_R32F) at GL_COLOR_ATTACHMENT1; always of kind 2.
class FrameBufferObjectDoubleAttachment : public FrameBufferObject {
 public:
  explicit FrameBufferObjectDoubleAttachment(std::int32_t kind);
  ~FrameBufferObjectDoubleAttachment() override;

  void CreateFramebuffer(std::int32_t width, std::int32_t height) override;
  void SetSecondTextureUnit(std::uint32_t unit) override { second_.SetTextureUnit(unit); }
  void ReleaseGl() override;
  void SetLabel(const char* text) override;
  Texture2D* GetSecondTexture() override { return &second_; }
  void SetUserPointer(void* pointer) override;

  std::uint32_t GetSecondTextureName() const { return second_.GetTextureName(); }
  std::int32_t GetSecondTextureUnit() const { return second_.GetTextureUnit(); }

 protected:
  Texture2D second_;
};

// Adds a third float texture (GL_R32F) at GL_COLOR_ATTACHMENT2 for the dose passes, and a second
// depth renderbuffer, which is the one attached; always of kind 2.
class FrameBufferObjectKalvor : public FrameBufferObjectDoubleAttachment {
 public:
  explicit FrameBufferObjectKalvor(std::int32_t kind);
  ~FrameBufferObjectKalvor() override;

  void CreateFramebuffer(std::int32_t width, std::int32_t height) override;
  std::uint32_t GetThirdTextureName() const override { return third_.GetTextureName(); }
  void SetThirdTextureUnit(std::uint32_t unit) override { third_.SetTextureUnit(unit); }
  std::int32_t GetThirdTextureUnit() const override { return third_.GetTextureUnit(); }
  void ReleaseGl() override;
  void SetLabel(const char* text) override;
  void SetUserPointer(void* pointer) override;

  Texture2D& Third() { return third_; }

 private:
  Texture2D third_;
  DepthBufferObject secondDepth_;
};

// The batch reformation's framebuffer: a class of its own only for its colour format.
class FrameBufferObjectBatch : public FrameBufferObject {
 public:
  explicit FrameBufferObjectBatch(std::int32_t kind) : FrameBufferObject(kind) {}
};

// A GL_PIXEL_PACK_BUFFER of a given size, usage GL_DYNAMIC_COPY.
class PixelBufferObject : public MemoryBase {
 public:
  explicit PixelBufferObject(std::int32_t kind);
  ~PixelBufferObject() override;

  void CreateBuffer(std::int64_t bytes) override;
  void ReleaseGl() override;

  std::int64_t Size() const { return size_; }

 private:
  std::int64_t size_ = 0;
};

// A buffer of 4-byte units read by shaders through a buffer texture; always of kind 3. The owner
// writes its contents through GetGlName() (the buffer).
class TextureBufferObject : public MemoryBase {
 public:
  explicit TextureBufferObject(std::int32_t kind);
  ~TextureBufferObject() override;

  void SetInternalFormat(std::uint32_t format) override { internalFormat_ = format; }
  void CreateTextureBuffer(std::int32_t units) override;
  std::uint32_t GetTextureName() const override { return texture_; }
  std::uint32_t GetBufferTextureName() const override { return texture_; }
  void ReleaseGl() override;

  std::int32_t Units() const { return units_; }
  std::uint32_t InternalFormat() const { return internalFormat_; }

 private:
  std::int32_t units_ = 0;
  std::uint32_t texture_ = kNoGlName;
  std::uint32_t internalFormat_;
};

}  // namespace vx::tridex

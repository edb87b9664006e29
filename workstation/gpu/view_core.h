// The OpenGL render core of one canvas of the 3D workstation: context handling on the canvas's
// contexts, the GPU work set (programs and memory objects by id and type), the proxy cube that
// gives ray casting its entry and exit positions, full-screen passes that run a program into a
// chosen set of colour attachments, targets and blits, a GPU timer and the uniform setters of
// the passes.
//
// Contract:
// - UI thread only. Every operation but Init, MakeCurrent and the flag queries needs the render
//   context current (MakeCurrent); the render host makes it current before each frame.
// - The surface (a GlCanvas, or a GlOffscreen for tests and batch work) owns the contexts and
//   must outlive the core. "The window" below is the surface's default framebuffer (0 on a
//   canvas; the stand-in framebuffer of a GlOffscreen).
// - Without a work set (CreateWork) the operations that need it do nothing and return -1
//   (kNoGlName for GL names), null or false.
// - A pass whose program failed to build draws nothing (the build logged why on stderr).
// - Setters return 0 on success, -1 without a work set or program, kVolumeListEmpty when the
//   block's volume texture lists lack a texture the pass needs (then nothing is bound or set,
//   the program is left unbound and one line goes to stderr); SetVrUniforms otherwise returns
//   glGetError().
#pragma once

#include <cstdint>
#include <memory>

#include "workstation/gpu/core_work.h"
#include "workstation/gpu/uniform_blocks.h"

namespace platform {
class GlCanvas;
class GlOffscreen;
}  // namespace platform

namespace vx::tridex {

inline constexpr int kVolumeListEmpty = -2;

// What the core needs of the surface it draws on.
class CoreSurface {
 public:
  virtual ~CoreSurface() = default;
  virtual bool IsValid() const = 0;
  virtual bool MakeCurrent() = 0;
  virtual void DoneCurrent() = 0;
  virtual bool SwapBuffers() = 0;
  virtual std::uint32_t DefaultFramebuffer() const = 0;
};

class vxViewCore;

// The unit cube through which rays are cast: its front faces give the entry positions (the
// entry framebuffer, type 9) and its back faces the exit positions (type 8), each position
// written as the colour of the face (the volume texture coordinate).
class DataBox {
 public:
  static constexpr float kCorners[24] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,
                                         0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  static constexpr std::int32_t kIndices[24] = {0, 1, 5, 4, 2, 3, 7, 6, 0, 4, 7, 3,
                                                1, 2, 6, 5, 4, 5, 6, 7, 0, 3, 2, 1};

  explicit DataBox(vxViewCore* core) : core_(core) {}
  ~DataBox();
  DataBox(const DataBox&) = delete;
  DataBox& operator=(const DataBox&) = delete;

  void CreateBuffers(std::uint32_t program);
  void ReleaseBuffers();
  void DrawFaces(const float* mvp);
  void DrawFrame(const float* mvp);

 private:
  void SetMatrix(const float* mvp);
  void DrawFacesInto(MemoryInterface* framebuffer);

  std::uint32_t vertexArray_ = kNoGlName;
  std::uint32_t buffers_[2] = {kNoGlName, kNoGlName};
  std::uint32_t program_ = kNoGlName;
  vxViewCore* core_;
};

class vxViewCoreInterface {
 public:
  virtual ~vxViewCoreInterface() = default;

  // Binds the core to the surface's render context and makes it current. False, with the core
  // left uninitialised, when no surface is given or its contexts could not be made or made
  // current. A second Init of an initialised core does nothing and returns true.
  virtual bool Init(platform::GlCanvas* canvas) = 0;
  virtual bool Init(platform::GlOffscreen* offscreen) = 0;
  virtual void ReleaseContexts() = 0;
  virtual bool IsInitialised() const = 0;
  virtual bool ClearAndSwap() = 0;
  virtual void Clear() = 0;
  virtual bool MakeCurrent() = 0;
  virtual bool SwapBuffers() = 0;
  virtual void CreateWork() = 0;
  virtual void DestroyWork() = 0;
  virtual std::uint32_t GetProgram(int id) const = 0;
  virtual void SelectVolumeShaders(int variant) = 0;
  virtual MemoryInterface* GetMemoryObject(std::int32_t type, std::int32_t index) const = 0;
  virtual std::unique_ptr<MemoryInterface> CreateMemoryObject(std::int32_t type) const = 0;
  virtual MemoryInterface* FindMemoryObject(std::int32_t id) const = 0;
  virtual std::int32_t AddMemoryObject(std::int32_t type) = 0;
  virtual void RemoveMemoryObject(std::int32_t id) = 0;
  virtual void DrawCanvasWithProgram(int id) = 0;
  virtual void DrawCanvas() = 0;
  virtual const float* GetDataBoxCorners() const = 0;
  virtual const std::int32_t* GetDataBoxIndices() const = 0;
  virtual void DrawDataBoxFaces(const float* mvp) = 0;
  virtual void DrawDataBoxFrame(const float* mvp) = 0;
  virtual void RunVrPass() = 0;
  virtual void RunSlicePass() = 0;
  virtual void RunCprPass() = 0;
  virtual void RunFusionPass() = 0;
  virtual void RunKalvorToolPass() = 0;
  virtual void RunKalvorDosePass() = 0;
  virtual void RunBrushPass() = 0;
  virtual void RunLitVrPass() = 0;
  virtual void RunBoxProgramPass() = 0;
  virtual void RunResamplePass() = 0;
  virtual std::uint32_t UploadOpacityTable(const float* data, std::int32_t width,
                                           std::int32_t height) = 0;
  virtual std::uint32_t UploadColorTable(const float* data, std::int32_t width,
                                         std::int32_t height) = 0;
  virtual void BeginTarget(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                           MemoryInterface* framebuffer) = 0;
  virtual void BlitFramebuffer(std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height, MemoryInterface* source,
                               MemoryInterface* target) = 0;
  virtual void BlitToWindow(std::int32_t width, std::int32_t height) = 0;
  virtual void BeginTimer(int index) = 0;
  virtual void EndTimer() = 0;
  virtual double GetTimerSeconds(int index) = 0;
  virtual int SetSliceUniforms(const SliceUniformBlock& block) = 0;
  virtual std::uint32_t SliceLeanFor(const SliceUniformBlock& block) const = 0;
  virtual int SetSliceUniformsLean(const SliceUniformBlock& block, std::uint32_t lean) = 0;
  virtual void RunSlicePassLean(std::uint32_t lean) = 0;
  virtual int SetKalvorToolUniforms(const KalvorToolUniformBlock& block) = 0;
  virtual int SetVrUniforms(const VrUniformBlock& block) = 0;
  virtual int SetCprUniforms(const CprUniformBlock& block) = 0;
  virtual int SetFusionUniforms(const FusionUniformBlock& block) = 0;
  virtual int SetMixedModelUniforms(const FusionUniformBlock& block) = 0;
  virtual int SetModelUniforms(const ModelUniformBlock& block) = 0;
  virtual int SetLitVrUniforms(const LitVrUniformBlock& block) = 0;
  virtual int SetDiffuseLightUniforms(const DiffuseLightUniformBlock& block) = 0;
};

class vxViewCore : public vxViewCoreInterface {
 public:
  vxViewCore();
  // Deletes the work set and the timer query with the render context current.
  ~vxViewCore() override;
  vxViewCore(const vxViewCore&) = delete;
  vxViewCore& operator=(const vxViewCore&) = delete;

  bool Init(platform::GlCanvas* canvas) override;
  bool Init(platform::GlOffscreen* offscreen) override;
  // Leaves the contexts (they belong to the surface): makes none current and forgets the
  // surface.
  void ReleaseContexts() override;
  bool IsInitialised() const override { return initialised_; }
  bool ClearAndSwap() override;
  // Clears colour, depth and stencil of the bound framebuffer to (0, 0, 0, 0).
  void Clear() override;
  bool MakeCurrent() override;
  // Flushes and shows the back buffer.
  bool SwapBuffers() override;

  // Replaces the work set: programs, fixed memory objects, noise, marching-cubes tables, the
  // canvas quad and the proxy cube.
  void CreateWork() override;
  void DestroyWork() override;
  // GL program name of program 0 to 17; kNoGlName without a work set.
  std::uint32_t GetProgram(int id) const override;
  void SelectVolumeShaders(int variant) override;
  // Fixed object of type 0 to 18 (index ignored), pool object 0 or 1 of type 23 or 24.
  MemoryInterface* GetMemoryObject(std::int32_t type, std::int32_t index) const override;
  // A new unregistered object (the caller owns it); null without a work set.
  std::unique_ptr<MemoryInterface> CreateMemoryObject(std::int32_t type) const override;
  MemoryInterface* FindMemoryObject(std::int32_t id) const override;
  std::int32_t AddMemoryObject(std::int32_t type) override;
  void RemoveMemoryObject(std::int32_t id) override;

  void DrawCanvasWithProgram(int id) override;
  // Draws the quad with whatever program is bound.
  void DrawCanvas() override;
  const float* GetDataBoxCorners() const override { return DataBox::kCorners; }
  const std::int32_t* GetDataBoxIndices() const override { return DataBox::kIndices; }
  // Back faces into the exit framebuffer (type 8), front faces into the entry framebuffer (9).
  void DrawDataBoxFaces(const float* mvp) override;
  // The cube's edges into the bound framebuffer.
  void DrawDataBoxFrame(const float* mvp) override;

  // Each draws the quad with its program into the bound framebuffer: VR 1, slice 2, CPR 3, fusion
  // 7 and lit VR 11 into attachments 0 and 1; Kalvor tool 4 and dose 9 into attachments 0 and 2;
  // brush 10, box 0 and resample 12 into attachment 0.
  void RunVrPass() override { DrawCanvasPass(1, 2); }
  void RunSlicePass() override { DrawCanvasPass(2, 2); }
  void RunCprPass() override { DrawCanvasPass(3, 2); }
  void RunFusionPass() override { DrawCanvasPass(7, 2); }
  void RunKalvorToolPass() override { DrawCanvasPassAtt02(4); }
  void RunKalvorDosePass() override { DrawCanvasPassAtt02(9); }
  void RunBrushPass() override { DrawCanvasPass(10, 1); }
  void RunLitVrPass() override { DrawCanvasPass(11, 2); }
  void RunBoxProgramPass() override { DrawCanvasPass(0, 1); }
  void RunResamplePass() override { DrawCanvasPass(12, 1); }

  // Into the fixed tables of types 3 (one float per texel) and 4 (three floats); the GL error
  // code, or kNoGlName when the table is missing.
  std::uint32_t UploadOpacityTable(const float* data, std::int32_t width,
                                   std::int32_t height) override;
  std::uint32_t UploadColorTable(const float* data, std::int32_t width,
                                 std::int32_t height) override;

  // Binds the framebuffer for drawing, scissors to the rectangle (the scissor test stays on) and
  // clears colour and depth to 0. The viewport is left to the caller (the whole canvas).
  void BeginTarget(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                   MemoryInterface* framebuffer) override;
  // Binds the window for drawing and turns the scissor test off; with a target, copies the
  // rectangle of the source's attachment 0 into the same rectangle of the target's (nearest).
  // Read and draw bindings end on the window.
  void BlitFramebuffer(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       MemoryInterface* source, MemoryInterface* target) override;
  // Copies (0, 0)-(width, height) of the canvas framebuffer (type 5) to the window.
  void BlitToWindow(std::int32_t width, std::int32_t height) override;

  // One GL_TIME_ELAPSED query, index 0; other indices do nothing.
  void BeginTimer(int index) override;
  void EndTimer() override;
  // Waits for the query and returns its 64-bit nanosecond count in seconds; -1.0 for another
  // index or when no measurement has ended.
  double GetTimerSeconds(int index) override;

  // Texture units, in order: pixelMap 1, [pixelMap2 2], [pixelMapCut, [pixelMapCut2]],
  // [pixelMapIndex, [pixelMapIndex2]], lutMap n, meshDrawMap n+1, meshDepthMap n+2,
  // kalvorMap n+3, cutMap n+4. Leaves program 2 bound.
  int SetSliceUniforms(const SliceUniformBlock& block) override;
  // Lean copies of program 2 (SliceLean, core_work.h). SliceLeanFor: every bit whose part the
  // block's uniforms and the work set's textures leave idle (no slab, no palette, index colours
  // not asked or no index texture, cut dimming not asked or no cut texture, no push map, no model
  // image with storage, label map not asked or without storage), so the copy draws exactly what
  // program 2 draws; 0 without a work set. SetSliceUniformsLean and RunSlicePassLean are
  // SetSliceUniforms and RunSlicePass with the copy (built on first use; leaves it bound); the
  // pass draws nothing when the copy failed to build. The lean pass shades only the box of pixels
  // where the plane of the last SetSliceUniformsLean can be inside the volume (a margin of two
  // pixels), within the scissor box (the viewport when scissoring is off), and clears the rest of
  // that box to what program 2 writes outside the volume: colour 0 and nearstValue. The scissor
  // box and switch are left as they were.
  std::uint32_t SliceLeanFor(const SliceUniformBlock& block) const override;
  int SetSliceUniformsLean(const SliceUniformBlock& block, std::uint32_t lean) override;
  void RunSlicePassLean(std::uint32_t lean) override;
  // kvPoints on unit 1. Leaves program 4 bound.
  int SetKalvorToolUniforms(const KalvorToolUniformBlock& block) override;
  // pixelMap 1, pixelMapCut 2, [pixelMapIndex 3, [pixelMapIndex2 4]], [pixelMap2 h,
  // pixelMapCut2 h+1], opacityMap m, colorMap m+1, meshDrawMap m+2, meshDepthMap m+3, lutMap m+4,
  // backDrawMap m+5, frontDrawMap m+6, noiseMap m+7, kalvorMap m+8, [boneKeyList m+9].
  int SetVrUniforms(const VrUniformBlock& block) override;
  // pixelMap 1, [pixelMap2 2], lutMap e, distanceList e+1, matrixList e+2.
  int SetCprUniforms(const CprUniformBlock& block) override;
  // map1, map2, info1, info2 on units 1 to 4, as many as the lists hold.
  int SetFusionUniforms(const FusionUniformBlock& block) override;
  int SetMixedModelUniforms(const FusionUniformBlock& block) override;
  int SetModelUniforms(const ModelUniformBlock& block) override;
  // pixelMap 1, [pixelMap2 2], opacityMap e, colorMap e+1, noiseMap e+2.
  int SetLitVrUniforms(const LitVrUniformBlock& block) override;
  int SetDiffuseLightUniforms(const DiffuseLightUniformBlock& block) override;

  // Sets the draw buffers to the first `targets` of attachments 0 and 1, draws the quad with
  // the program and goes back to attachment 0 alone.
  void DrawCanvasPass(int id, int targets);
  // The same with attachments 0 and 2.
  void DrawCanvasPassAtt02(int id);

  CoreWork* Work() const { return work_.get(); }
  // The window's framebuffer name (see the contract).
  std::uint32_t WindowFramebuffer() const;

 private:
  bool Attach(std::unique_ptr<CoreSurface> surface);
  // The program of a pass when it exists and linked; null otherwise.
  ShaderBase* UsableProgram(int id) const;
  void DrawQuadWith(ShaderBase* program);
  int SetFusion(const FusionUniformBlock& block, bool withRate);
  int SetSliceUniformsOf(std::uint32_t program, const SliceUniformBlock& block);

  // The plane of the last SetSliceUniformsLean, for the lean pass's footprint.
  struct SlicePlane {
    bool known = false;
    float inverse[16] = {};
    float zPos = 0.0f;
    float outside = 0.0f;
  };
  SlicePlane slicePlane_;

  std::unique_ptr<CoreSurface> surface_;
  bool contextsMade_ = false;
  bool initialised_ = false;
  DataBox box_;
  std::unique_ptr<CoreWork> work_;
  std::uint32_t timerQuery_ = kNoGlName;
  bool timerRunning_ = false;
  bool timerHasResult_ = false;
};

// A new core, or null when it cannot be allocated; no GL work.
std::unique_ptr<vxViewCore> CreateViewCore();

}  // namespace vx::tridex

// What the view tests under a real GL context share: a volume uploaded as the loader does it, and
// the canvas framebuffer read back as bytes or as the picture a user sees (GL then GDI overlays).
// Call on the thread that owns the current context (the test's GpuFixture).
#pragma once

#include "tests/workstation/gpu/gpu_fixture.h"

#include <QImage>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/draw/drawdc.h"
#include "tests/workstation/views/vr_fixture.h"

namespace vx::tridex::test {

// The volume as the loader uploads it: the data slices, an empty cut texture and the ring of three
// empty index slots. The caller hands `volume` to its host.
inline void UploadVolume(vxViewCoreInterface& core, const Volume& v, VolumeData& volume) {
  volume.size[0] = v.w, volume.size[1] = v.h, volume.size[2] = v.n;
  volume.textureOffset = 1024;
  const std::int32_t id = core.AddMemoryObject(kVolumeDataTexture);
  MemoryInterface* t = core.FindMemoryObject(id);
  t->Upload3D(nullptr, v.w, v.h, v.n);
  for (int z = 0; z < v.n; ++z)
    t->UploadSlices(&v.samples[std::size_t(z) * v.w * v.h], v.w, v.h, 1, z);
  volume.dataTextures.Append(id);
  const std::vector<std::uint8_t> zeros(std::size_t(v.w) * v.h * v.n, 0);
  const std::int32_t cut = core.AddMemoryObject(kCutVolumeTexture);
  core.FindMemoryObject(cut)->Upload3D(zeros.data(), v.w, v.h, v.n);
  volume.cutTextures.Append(cut);
  for (int ring = 0; ring < 3; ++ring) {
    const std::int32_t index = core.AddMemoryObject(kIndexVolumeTexture);
    core.FindMemoryObject(index)->Upload3D(zeros.data(), v.w, v.h, v.n);
    volume.indexTextures.Append(index);
  }
}

// Attachment 0 of the canvas framebuffer as RGBA bytes, bottom row first.
inline std::vector<std::uint8_t> ReadCanvas(vxViewCoreInterface& core, int width, int height) {
  std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, core.GetMemoryObject(kCanvasFramebuffer, 0)->GetGlName());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

// The canvas with the manager's GL overlays drawn over it, then its GDI overlays; top row first.
inline QImage CanvasPicture(vxViewCoreInterface& core, WindowManager& manager, int width,
                            int height) {
  MemoryInterface* canvas = core.GetMemoryObject(kCanvasFramebuffer, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
  glViewport(0, 0, width, height);
  manager.DrawOverlaysGl();
  glFinish();
  const std::vector<std::uint8_t> px = ReadCanvas(core, width, height);
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &px[(std::size_t(height - 1 - y) * width + x) * 4];
      image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
    }
  platform::DrawDC dc(image);
  manager.DrawOverlaysGdi(dc);
  return dc.Image().copy();
}

// The model uniforms as the render host sets them, with the model drawn red so tests can count it:
// lit from `light`, the normal matrix the upper 3 x 3 of `mv`.
inline void SetRedModelUniforms(vxViewCoreInterface& core, const float* mvp, const float* mv,
                                const float* light) {
  DiffuseLightUniformBlock block;
  const float colour[4] = {1, 0, 0, 1};
  std::memcpy(block.diffuseColor, colour, sizeof colour);
  std::memcpy(block.mvpMatrix, mvp, sizeof block.mvpMatrix);
  std::memcpy(block.mvMatrix, mv, sizeof block.mvMatrix);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) block.normalMatrix[c * 3 + r] = mv[c * 4 + r];
  std::memcpy(block.lightDir, light, sizeof block.lightDir);
  block.lightMode = 1;
  core.SetDiffuseLightUniforms(block);
}

// Every view of the manager into the canvas, through the work framebuffer.
inline void RenderViews(vxViewCoreInterface& core, MemoryInterface* work, WindowManager& manager) {
  MemoryInterface* canvas = core.GetMemoryObject(kCanvasFramebuffer, 0);
  for (int i = 0; i < manager.WindowCount(); ++i)
    if (WindowInterface* v = manager.GetWindow(i)) v->Render(work, canvas);
}

// The model pass into the model targets (as the render host runs it while shows are placed), then
// every view of the manager into the canvas.
inline void DrawModelsAndViews(vxViewCoreInterface& core, MemoryInterface* work,
                               WindowManager& manager, int width, int height) {
  MemoryInterface* mesh = core.GetMemoryObject(kMeshFramebuffer, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mesh->GetGlName());
  const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  glDrawBuffers(2, both);
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  manager.DrawModelsGl();
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  RenderViews(core, work, manager);
}

}  // namespace vx::tridex::test

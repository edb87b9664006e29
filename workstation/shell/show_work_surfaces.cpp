// The render host's surface list (the iso-surfaces of the surface views) and render-object list
// (the objects of the multi-object views).
#include <GL/glew.h>

#include <algorithm>
#include <thread>

#include "workstation/gpu/gl_renderer.h"
#include "workstation/gpu/view_core.h"
#include "workstation/gpu/volume_upload.h"
#include "workstation/shell/show_work.h"
#include "workstation/views/surface_cells.h"

namespace vx::tridex {
namespace {

// The stored samples of the volume as its data textures hold them (x fastest); empty when a
// texture is missing or does not have the size the layout gives it.
std::vector<std::uint16_t> ReadStoredSamples(const VolumeData& v, vxViewCoreInterface& core) {
  const int w = v.size[0], h = v.size[1], n = v.size[2];
  std::vector<std::uint16_t> out;
  if (w < 1 || h < 1 || n < 1 || v.dataTextures.count < (v.split ? 2 : 1)) return out;
  const std::size_t slice = std::size_t(w) * h;
  const int half = (n + 1) / 2;
  const int depth = v.split ? half + kSplitOverlap : n;
  auto read = [&](std::int32_t id, std::vector<std::uint16_t>& into) {
    const MemoryInterface* m = core.FindMemoryObject(id);
    if (!m || !m->HasSize(w, h, depth)) return false;
    into.resize(slice * std::size_t(depth));
    glBindTexture(GL_TEXTURE_3D, m->GetTextureName());
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, into.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return glGetError() == GL_NO_ERROR;
  };
  if (!v.split) {
    if (!read(v.dataTextures.data[0], out)) out.clear();
    return out;
  }
  // Halves of half + 4 slices: slice z lies in the first below `half`, else in the second at
  // z - half + 4.
  std::vector<std::uint16_t> first, second;
  if (!read(v.dataTextures.data[0], first) || !read(v.dataTextures.data[1], second)) return out;
  out.resize(slice * std::size_t(n));
  for (int z = 0; z < n; ++z) {
    const std::uint16_t* from = z < half ? &first[slice * std::size_t(z)]
                                         : &second[slice * std::size_t(z - half + kSplitOverlap)];
    std::copy_n(from, slice, &out[slice * std::size_t(z)]);
  }
  return out;
}

}  // namespace

SsdMeshList* ShowWork::SurfaceMeshes() {
  if (!surfaces_) surfaces_ = std::make_unique<SsdMeshList>(this);
  return surfaces_.get();
}

RenderObjList* ShowWork::RenderObjects() {
  if (!renderObjects_) renderObjects_ = std::make_unique<RenderObjList>(this);
  return renderObjects_.get();
}

int ShowWork::AddIsoSurface(int value, std::uint32_t rgb, float opacity) {
  const VolumeData* v = CurrentVolume();
  if (!v || !core_ || !core_->IsInitialised() || !core_->MakeCurrent()) return -1;
  const int stored = value + v->textureOffset;
  if (stored < 0 || stored > 65535) return -1;
  const std::vector<std::uint16_t> samples = ReadStoredSamples(*v, *core_);
  if (samples.empty()) return -1;
  // The program counts a sample s as inside when s / 65535 < iso / 65536.
  const float level = float(stored) / 65535.0f;
  const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
  // A renderer that runs shaders on the CPU gets the triangles made here, in the search's threads.
  const bool triangles = SurfaceTrianglesOnCpu();
  SurfaceCellsResult cells = FindSurfaceCells(samples.data(), v->size[0], v->size[1], v->size[2],
                                              level, threads, triangles);
  if (cells.count <= 0 || cells.count > std::int64_t(UINT32_MAX)) return -1;
  auto surface = std::make_unique<SsdSurface>();
  surface->isoValue = float(double(stored) * 65536.0 / 65535.0);
  surface->color[0] = float((rgb >> 16) & 0xFF) / 255.0f;
  surface->color[1] = float((rgb >> 8) & 0xFF) / 255.0f;
  surface->color[2] = float(rgb & 0xFF) / 255.0f;
  surface->color[3] = std::clamp(opacity, 0.0f, 1.0f);
  surface->pointChunks = std::move(cells.chunks);
  surface->triangleChunks = std::move(cells.triangles);
  surface->trianglesMade = triangles;
  // The cells, when kept, are drawn as points 0 .. count - 1.
  surface->indices.resize(triangles ? 0 : std::size_t(cells.count));
  for (std::size_t i = 0; i < surface->indices.size(); ++i) surface->indices[i] = std::uint32_t(i);
  SsdMeshList& list = *SurfaceMeshes();
  list.surfaces.push_back(std::move(surface));
  list.state = SsdMeshList::kStale;
  for (int i = 0; i < windows_.WindowCount(); ++i)
    if (WindowInterface* view = windows_.GetWindow(i); view && (view->GetType() & 32))
      view->Invalidate();
  RequestFrame();
  return int(list.surfaces.size()) - 1;
}

void ShowWork::ClearIsoSurfaces() {
  if (!surfaces_) return;
  if (core_ && core_->IsInitialised()) core_->MakeCurrent();
  surfaces_->DeleteMeshes();
  surfaces_->state = SsdMeshList::kStale;
  for (int i = 0; i < windows_.WindowCount(); ++i)
    if (WindowInterface* view = windows_.GetWindow(i); view && (view->GetType() & 32))
      view->Invalidate();
  RequestFrame();
}

}  // namespace vx::tridex

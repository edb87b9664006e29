// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/shell/cpr_path_buffer.h"

#include <algorithm>
#include <cmath>

#include "workstation/gpu/view_core.h"

namespace vx::tridex {

CprPathBuffer::CprPathBuffer() {
  distances.growBy = 16;
  matrices.growBy = 16;
}

// A negative n changes nothing. With n == 0 the CPU arrays are emptied but the texture buffers
// keep their former size, and Upload then writes nothing because it needs both arrays filled.
void CprPathBuffer::Resize(int n) {
  if (n < 0) return;
  distances.Resize(n);
  matrices.Resize(n);
  if (n == 0 || !owner) return;
  if (MemoryInterface* buffer = owner->GetMemoryObject(kCprDistanceBuffer, 0))
    buffer->CreateTextureBuffer(n);
  // A matrix takes 16 float units, so 10 segments ask for 160.
  if (MemoryInterface* buffer = owner->GetMemoryObject(kCprMatrixBuffer, 0))
    buffer->CreateTextureBuffer(n * 16);
}

// Sizes only the distance array. Points (0,0,0), (3,4,0), (3,4,12) give the two distances 5 and
// 12.
void CprPathBuffer::ComputeDistances(const Point3* points, int count) {
  if (!points || count < 2) return;
  distances.Resize(count - 1);
  for (int i = 0; i + 1 < count; ++i) {
    const float dx = points[i + 1].x - points[i].x, dy = points[i + 1].y - points[i].y,
                dz = points[i + 1].z - points[i].z;
    distances[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
}

void CprPathBuffer::ComputeProjectedDistances(const Point3* points, int count, const Point3& d) {
  if (!points || count < 2) return;
  auto projectedZ = [&](const Point3& p) {
    // Signed distance from p to the plane along d. It is not divided by the length of d, so d has
    // to be a unit vector. With d = (0,0,1) all points land on the first one's z and the distances
    // are 0; with d = (1,0,0) z stays as it was.
    const float along =
        d.x * (points[0].x - p.x) + d.y * (points[0].y - p.y) + d.z * (points[0].z - p.z);
    return p.z + d.z * along;
  };
  distances.Resize(count - 1);
  for (int i = 0; i + 1 < count; ++i)
    distances[i] = std::fabs(projectedZ(points[i]) - projectedZ(points[i + 1]));
}

void CprPathBuffer::SetMatrices(const float* frames, int count) {
  if (matrices.count == 0 || !frames || count < 2) return;
  // A caller that sized the array for fewer segments gets only those written.
  const int segments = std::min(count - 1, matrices.count);
  // Neighbouring segments share a frame: segment 1 reads floats 6 to 17, the second and third
  // frames.
  for (int k = 0; k < segments; ++k) {
    float* m = matrices[k].m;
    const float* points[4] = {frames + 6 * k, frames + 6 * k + 3, frames + 6 * (k + 1),
                              frames + 6 * (k + 1) + 3};
    for (int r = 0; r < 4; ++r) {
      m[4 * r] = points[r][0];
      m[4 * r + 1] = points[r][1];
      m[4 * r + 2] = points[r][2];
      m[4 * r + 3] = 1.0f;
    }
  }
}

void CprPathBuffer::Upload() {
  if (distances.count == 0 || matrices.count == 0 || !owner) return;
  auto* distanceBuffer =
      dynamic_cast<TextureBufferObject*>(owner->GetMemoryObject(kCprDistanceBuffer, 0));
  auto* matrixBuffer =
      dynamic_cast<TextureBufferObject*>(owner->GetMemoryObject(kCprMatrixBuffer, 0));
  auto write = [](TextureBufferObject* buffer, const void* data, std::int64_t units) {
    if (!buffer || buffer->GetGlName() == kNoGlName) return;
    glActiveTexture(GL_TEXTURE1);
    glBindBuffer(GL_TEXTURE_BUFFER, buffer->GetGlName());
    // glBufferSubData cannot enlarge a buffer and rejects a range past its end, so the count is
    // cut first.
    const std::int64_t written = std::min<std::int64_t>(units, buffer->Units());
    glBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(written * 4), data);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
  };
  write(distanceBuffer, distances.data, distances.count);
  write(matrixBuffer, matrices.data, std::int64_t(matrices.count) * 16);
}

}  // namespace vx::tridex

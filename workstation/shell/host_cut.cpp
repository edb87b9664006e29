#include "workstation/shell/host_cut.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace vx::tridex {

namespace {

bool NeedsSelection(int mode) {
  return mode == 0 || mode == 5 || mode == 8 || mode == 9 || mode == 10;
}

// The new bits of one voxel from its old bits and whether it is selected.
inline int NewBits(int old, bool sel, const HostCutRule& r) {
  const int kept = old & r.smoothBitMask;
  switch (r.mode) {
    case 0:
    case 5:
    case 8:
    case 9: {
      const int folded = (old & r.cutBitMask) != 0 ? r.flagCutMask : 0;
      return ((kept & ~r.cutBitMask) | folded | (sel ? r.cutBitMask : 0)) & 0xFF;
    }
    case 3: return (kept | r.cutBitMask) & 0xFF;
    case 10: return sel ? old & r.cutBitMask & 0xFF : old;
    case 1:
    case 2:
    case 4: return kept & 0xFF;
    default: return old;
  }
}

// Slices [z0, z1): the cut program's arithmetic in single precision, voxel by voxel. Per row the
// projection fills the mask offsets first (a loop without lookups that the compiler vectorises),
// then the bits are combined.
void CutSlices(std::uint8_t* bits, int w, int h, int n, int z0, int z1, const HostCutRule& r) {
  const float* m = r.matrix;
  const bool select = NeedsSelection(r.mode) && m && r.mask && r.maskWidth > 0 && r.maskHeight > 0;
  const float mw = float(r.maskWidth), mh = float(r.maskHeight);
  const int maskWidth = r.maskWidth;
  const float lastX = float(r.maskWidth - 1), lastY = float(r.maskHeight - 1);
  const bool inside = r.cutIn != 0;
  std::vector<float> px(std::size_t(w), 0.0f);
  for (int x = 0; x < w; ++x) px[std::size_t(x)] = (float(x) + 0.5f) / float(w);
  std::vector<std::int32_t> at(std::size_t(w), -1);  // mask offset, -1 off the map
  std::vector<std::uint8_t> table(256);
  for (int old = 0; old < 256; ++old)
    table[std::size_t(old)] = std::uint8_t(NewBits(old, false, r));
  std::vector<std::uint8_t> tableSel(256);
  for (int old = 0; old < 256; ++old)
    tableSel[std::size_t(old)] = std::uint8_t(NewBits(old, true, r));
  for (int z = z0; z < z1; ++z) {
    const float pz = (float(z) + 0.5f) / float(n);
    for (int y = 0; y < h; ++y) {
      std::uint8_t* row = bits + (std::size_t(z) * h + y) * std::size_t(w);
      if (!select) {
        for (int x = 0; x < w; ++x) row[x] = table[row[x]];
        continue;
      }
      const float py = (float(y) + 0.5f) / float(h);
      const float bx = m[4] * py + m[8] * pz + m[12];
      const float by = m[5] * py + m[9] * pz + m[13];
      const float bw = m[7] * py + m[11] * pz + m[15];
      const float m0 = m[0], m1 = m[1], m3 = m[3];
      std::int32_t* offsets = at.data();
      const float* xs = px.data();
      // Selects, not branches, so that the loop vectorises.
      for (int x = 0; x < w; ++x) {
        const float p = xs[x];
        const float cw = m3 * p + bw;
        const float ax = (m0 * p + bx) / cw * 0.5f + 0.5f;
        const float ay = (m1 * p + by) / cw * 0.5f + 0.5f;
        const bool on = (ax >= 0.0f) & (ax <= 1.0f) & (ay >= 0.0f) & (ay <= 1.0f);
        // Clamped before the conversion (off the map, and NaN, become texel 0).
        float sx = ax * mw, sy = ay * mh;
        sx = sx > 0.0f ? sx : 0.0f;
        sy = sy > 0.0f ? sy : 0.0f;
        sx = sx < lastX ? sx : lastX;
        sy = sy < lastY ? sy : lastY;
        const int offset = int(sy) * maskWidth + int(sx);
        offsets[x] = on ? offset : -1;
      }
      for (int x = 0; x < w; ++x) {
        const std::int32_t o = at[std::size_t(x)];
        const bool in = o >= 0 && r.mask[o] >= 128;
        row[x] = (in == inside ? tableSel : table)[row[x]];
      }
    }
  }
}

}  // namespace

void ApplyHostCut(std::uint8_t* bits, int w, int h, int n, const HostCutRule& rule, int threads) {
  if (!bits || w < 1 || h < 1 || n < 1) return;
  const int workers = std::clamp(threads, 1, n);
  if (workers == 1) {
    CutSlices(bits, w, h, n, 0, n, rule);
    return;
  }
  std::vector<std::thread> pool;
  for (int t = 0; t < workers; ++t) {
    const int z0 = int(std::int64_t(n) * t / workers),
              z1 = int(std::int64_t(n) * (t + 1) / workers);
    pool.emplace_back([=, &rule] { CutSlices(bits, w, h, n, z0, z1, rule); });
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace vx::tridex

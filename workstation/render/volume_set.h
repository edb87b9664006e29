// The volumes of one render host with their common bounding box.
//
// Written over the volume record type so the list does not depend on how a
// record loads itself: a record needs a default constructor, an `owner`
// pointer to its host, `float bounds[6]` (minimum x, y, z, then maximum x, y,
// z) and `Release()`, which frees what the record holds before it is deleted.
#pragma once

#include <algorithm>
#include <cstdint>

#include "shared/buffers.h"

namespace vx::tridex {

class VolumeData;

template <class Volume>
class BasicVolumeSet {
 public:
  float bounds[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  std::int32_t boundsValid = 0;
  GrowArray<Volume*> volumes;  // owned; entry 0 is the volume the host shows; entries may be null

  BasicVolumeSet() = default;
  BasicVolumeSet(const BasicVolumeSet&) = delete;
  BasicVolumeSet& operator=(const BasicVolumeSet&) = delete;
  ~BasicVolumeSet() { Clear(); }

  // Appends a fresh record owned by `host`; returns its index.
  template <class Host>
  std::int32_t AddVolume(Host* host) {
    volumes.Reserve(volumes.count + 1);  // before the record exists, so a failure leaks nothing
    Volume* volume = new Volume();
    volume->owner = host;
    volumes[volumes.count] = volume;
    return volumes.count++;
  }

  void DeleteAll() {
    for (Volume*& volume : volumes) {
      if (!volume) continue;
      volume->Release();
      delete volume;
      volume = nullptr;
    }
    volumes.Clear();
  }

  void Clear() {
    DeleteAll();
    volumes.Free();
  }

  // The union of the volumes' boxes; no volume leaves the box as it was and
  // marks it invalid.
  void UpdateBounds() {
    boundsValid = 0;
    for (const Volume* volume : volumes) {
      if (!volume) continue;
      for (int i = 0; i < 3; ++i) {
        float low = volume->bounds[i];
        float high = volume->bounds[i + 3];
        bounds[i] = boundsValid ? std::min(bounds[i], low) : low;
        bounds[i + 3] = boundsValid ? std::max(bounds[i + 3], high) : high;
      }
      boundsValid = 1;
    }
  }
};

// The host's list. VolumeData is complete wherever the list's members are used.
using VolumeSet = BasicVolumeSet<VolumeData>;

}  // namespace vx::tridex

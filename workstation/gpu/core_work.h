// The GPU work set of one render core: the eighteen shader programs addressed by program id, the
// registry of GPU memory objects with its typed factory, the fixed objects every core has
// (framebuffers, lookup tables, the noise texture, the marching-cubes tables) and the full-screen
// quad.
//
// Contract: UI thread only, with the core's render context current for every operation that
// does GL work (construction does none). The work set owns its programs and every registered
// memory object and deletes them when it goes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "workstation/gpu/memory_objects.h"
#include "workstation/gpu/shader_programs.h"

namespace vx::tridex {

// Memory types of the factory (CreateMemoryObjectOfType).
enum MemoryType : std::int32_t {
  kNoiseTexture = 0,           // 32 x 32 noise ("noiseMap")
  kCutMapTexture = 1,          // canvas-sized cut mask ("cutMap")
  kKalvorMapTexture = 2,       // canvas-sized 16-bit label map ("kalvorMap")
  kOpacityTable = 3,           // "opacityMap"
  kColorTable = 4,             // "colorMap"
  kCanvasFramebuffer = 5,      // the composed frame, blitted to the window
  kWorkFramebuffer = 6,        // colour, value and dose attachments
  kMeshFramebuffer = 7,        // "meshDrawMap", "meshDepthMap"
  kExitFramebuffer = 8,        // ray exit positions ("backDrawMap")
  kEntryFramebuffer = 9,       // ray entry positions ("frontDrawMap")
  kLutTexture = 10,            // 1D palette ("lutMap")
  kCanvasPixelBuffer = 11,     // canvas read-back
  kDosePointBuffer = 12,       // "kvPoints"
  kCprDistanceBuffer = 13,     // "distanceList"
  kCprMatrixBuffer = 14,       // "matrixList"
  kBoneKeyBuffer = 15,         // "boneKeyList"
  kEdgeTableTexture = 16,      // marching cubes, 256 x 1
  kTriangleTableTexture = 17,  // marching cubes, 16 x 256 ("triTableTex")
  kOverlayTexture = 18,        // canvas-sized GDI overlay
  kVolumeDataTexture = 20,     // 16-bit volume ("pixelMap")
  kCutVolumeTexture = 21,      // 8-bit cut bits ("pixelMapCut")
  kIndexVolumeTexture = 22,    // 8-bit index volume ("pixelMapIndex")
  kColorSnapshot = 23,         // pool
  kValueSnapshot = 24,         // pool
  kSlicePixelBuffer = 25,
  kSliceFramebuffer = 26,
  kSliceTexture8 = 27,
  kBatchFramebuffer = 28,
};

inline constexpr int kFixedMemoryTypes = 19;  // types 0 to 18
inline constexpr int kProgramCount = 18;

// Parts of the slice pass (program 2) a frame can go without. A lean copy of the program is built
// without the parts its bits name (each bit is a define of the program's text); it is meant for
// frames whose uniforms make those parts do nothing, where it draws the same pixels cheaper.
enum SliceLean : std::uint32_t {
  kSliceSingleSample = 1u << 0,  // VX_SLICE_SINGLE: one sample, no slab (zThickCount 0)
  kSliceNoPalette = 1u << 1,     // VX_SLICE_NO_PALETTE: no lutMap (useLut not 1)
  kSliceNoIndex = 1u << 2,       // VX_SLICE_NO_INDEX: no index label colours
  kSliceNoCut = 1u << 3,         // VX_SLICE_NO_CUT: no dimmed cut voxels
  kSliceNoPushMap = 1u << 4,     // VX_SLICE_NO_PUSH_MAP: no brush mask (usePushMap 0)
  kSliceNoModel = 1u << 5,       // VX_SLICE_NO_MODEL: no model image
  kSliceNoLabelMap = 1u << 6,    // VX_SLICE_NO_LABEL_MAP: no label map
};
inline constexpr std::uint32_t kSliceLeanAll = (1u << 7) - 1;

// The defines of the bits, one "#define NAME" line each; empty for 0.
std::string SliceLeanDefines(std::uint32_t lean);

// A new object of the type with its formats, filters and wraps set, or null for type 19 and for
// types outside 0 to 28. The caller owns it.
std::unique_ptr<MemoryInterface> CreateMemoryObjectOfType(std::int32_t type);

// The full-screen quad: corners (-1, -1, 0) .. (1, 1, 0) at attribute 0, texture coordinates
// (0, 0) .. (1, 1) at attribute 3, drawn as one GL_QUADS primitive of four vertices.
class Canvas {
 public:
  Canvas() = default;
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void CreateBuffers();
  void ReleaseBuffers();
  std::uint32_t VertexArray() const { return vertexArray_; }

  static constexpr float kCorners[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  static constexpr float kTexCoords[8] = {0, 0, 1, 0, 1, 1, 0, 1};

 private:
  std::uint32_t vertexArray_ = kNoGlName;
  std::uint32_t buffers_[2] = {kNoGlName, kNoGlName};
};

// Owns every registered memory object; ids name them.
class MemoryRegistry {
 public:
  MemoryRegistry() = default;
  MemoryRegistry(const MemoryRegistry&) = delete;
  MemoryRegistry& operator=(const MemoryRegistry&) = delete;

  // Creates the fixed objects of types 0 to 18 (an id of -1 where the factory gives none), then
  // two pool objects each of types 23 and 24. No GL storage is made here.
  void CreateFixedObjects();
  // Id of a new registered object of the type, or -1 when the factory gave none.
  std::int32_t Add(std::int32_t type);
  // The registered object with that id; null for a negative or unknown id.
  MemoryInterface* Find(std::int32_t id) const;
  // Deletes the first object with that id, keeping the others' order; nothing for a negative id.
  // The fixed and pool lists keep their ids, so a removed fixed object is then not found.
  void Remove(std::int32_t id);
  void Clear();

  // Fixed object of type 0 to 18, pool object 0 or 1 of type 23 or 24; otherwise null.
  MemoryInterface* Fixed(std::int32_t type) const;
  MemoryInterface* Pool(std::int32_t type, std::int32_t index) const;

  const std::vector<std::int32_t>& FixedIds() const { return fixedIds_; }
  std::size_t OwnedCount() const { return owned_.size(); }
  MemoryInterface* OwnedAt(std::size_t i) const { return owned_[i].get(); }
  bool FixedCreated() const { return fixedCreated_; }

 private:
  std::vector<std::int32_t> fixedIds_;
  std::int32_t pool23_[2] = {-1, -1};
  std::int32_t pool24_[2] = {-1, -1};
  std::vector<std::unique_ptr<MemoryInterface>> owned_;
  bool fixedCreated_ = false;
};

class CoreWork {
 public:
  CoreWork() = default;
  ~CoreWork();
  CoreWork(const CoreWork&) = delete;
  CoreWork& operator=(const CoreWork&) = delete;

  // Makes the eighteen programs afresh, selects variant 0 and builds the pair programs.
  void CreatePrograms();
  // Rebuilds the ten programs that sample the volume for one 3D texture (0) or two (1); nothing
  // when the variant is the current one or not 0 or 1.
  void SelectVolumeShaders(int variant);
  // 1024 bytes of the thread's C runtime random sequence, byte i = CrtRand() % 256, into the 32 x
  // 32 noise texture.
  void FillNoiseTexture();
  // The marching-cubes edge table (256 x 1) and triangle table (16 x 256) as 32-bit integers.
  void FillMarchingCubesTables();

  ShaderBase* Program(int id) const;
  // Program 2 for the current volume variant without the parts `lean` names (SliceLean bits,
  // others ignored): program 2 itself for none, else a copy built on first use and kept with the
  // work set, one per variant and bit set. Null before the first SelectVolumeShaders. A copy that
  // failed to build is kept (not linked) and not built again.
  ShaderBase* SliceProgram(std::uint32_t lean);
  // How many lean copies of program 2 exist.
  std::size_t SliceProgramCopies() const { return slicePrograms_.size(); }
  int VolumeVariant() const { return variant_; }
  // How many programs the last SelectVolumeShaders rebuilt.
  int LastRebuildCount() const { return lastRebuilds_; }

  // A tiny zeroed 3D texture of the memory type (kVolumeDataTexture, kCutVolumeTexture,
  // kIndexVolumeTexture) to bind where a volume texture of that type and of `size` (x, y, z) has
  // no storage yet: same format, filters and wrap, and each side a power of two exactly where the
  // real one's is (1 or 3 texels), so a software GL, whose compiled programs depend on those
  // traits of every bound texture, runs the same program before and after the real one exists.
  // Made on first use, one per type and pattern, and kept with the work set; 0 when it cannot be
  // made.
  std::uint32_t StandIn(std::int32_t type, const std::int32_t* size);

  Canvas& Quad() { return canvas_; }
  MemoryRegistry& Registry() { return registry_; }
  const MemoryRegistry& Registry() const { return registry_; }

 private:
  Canvas canvas_;
  std::array<std::unique_ptr<ShaderBase>, kProgramCount> programs_;
  // Lean copies of program 2 by (variant << 16 | bits).
  std::map<std::uint32_t, std::unique_ptr<ShaderBase>> slicePrograms_;
  int variant_ = -1;
  int lastRebuilds_ = 0;
  MemoryRegistry registry_;
  // Stand-ins by (type << 3 | pattern of sides that are not powers of two).
  std::map<std::int32_t, std::unique_ptr<MemoryInterface>> standIns_;
};

// The published marching-cubes tables (corner and edge numbering as the triangle table uses it).
extern const std::int32_t kMarchingCubesEdgeTable[256];
extern const std::int8_t kMarchingCubesTriangleTable[256][16];

}  // namespace vx::tridex

// The empty-space grid of the volume rendering: the volume cut into blocks of kBlockSize voxels
// a side, each block's smallest and largest stored sample (over the block and one voxel around
// it, so every trilinear read of a sample in the block, or just past its faces, lies between
// them), and per block a flag "something in it can show" under the current classification,
// uploaded as a small 3D texture (8-bit, nearest) that the ray march reads to jump over blocks
// that show nothing.
//
// With it, a copy of the volume smoothed by a Gaussian (zero outside, as the data texture's
// border) that the composite takes its shading normals from: on edges sharper than a voxel (bone
// in a thin-slice CT) the central differences of the raw samples swing with where the edge sits
// between two voxel layers, which paints rings once per layer on every lit surface; the smoothed
// copy has no such sub-voxel detail to alias. The Gaussian is as wide in millimetres along every
// axis (sigma one voxel along the coarsest): one voxel on each axis of thick slices would blur
// the edges across the slices more than along them and tilt the normals of every round surface.
//
// The minima and maxima come from the data texture itself (read back), built once per volume
// (on a thread of their own when the caller asks, so the first frames of a load go on while
// they are made) and again only for the slices written since (a volume that arrives slice by slice
// is followed as it fills); the flags are rebuilt when the curve table, the window that maps the
// samples onto it, the air value or the threshold change. A flag errs only towards "shows": a
// skipped sample is always one the march would have passed over, so the picture is unchanged.
//
// The volume is worked through in slabs of kBlockSize slices (each read with the few slices
// around it the Gaussian reaches), never whole: what a scan holds at a time is one slab and its
// sums, however deep the volume.
//
// Contract: UI thread, with the render core's context current. A scan in the background reads
// its slabs on the UI thread as its worker asks for them (at Update and Advance), one at a
// time, and hands its results over there (as many in one Advance as its time allows); a scan no
// longer wanted (a new volume, a new kernel, Release) is stopped before its next slab.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace platform {
class GlBackgroundTask;
}

namespace vx::tridex {

class MemoryInterface;
class Texture3D;
class vxViewCoreInterface;

// What decides whether a normalised sample v shows in the composite: v above the air value,
// within [low, high] when the threshold is on, and a positive table entry at
// clamp(v * fa + fb, 0, 1) (nearest, `table` of one row).
struct VrSampleClass {
  const float* table = nullptr;
  int tableSize = 0;
  float fa = 1.0f, fb = 0.0f;
  float airValue = 0.0f;
  bool threshold = false;
  float low = 0.0f, high = 1.0f;
};

// True when some sample in [lo, hi] (normalised) may show under `c`. Errs towards true by a
// stored unit and two table entries, so GPU rounding never hides a sample the march shows.
bool VrRangeMayShow(const VrSampleClass& c, float lo, float hi);

// Half of a symmetric Gaussian of `sigma` voxels, normalised over -radius .. radius.
struct VrSmoothKernel {
  static constexpr int kMaxRadius = 9;
  static constexpr float kMaxSigma = 3.0f;
  // sigma clamped to 1 .. kMaxSigma; radius ceil(3 sigma).
  static VrSmoothKernel Gaussian(float sigma);
  int radius = 0;
  float weights[kMaxRadius + 1] = {1.0f};
};

class VrBlockGrid {
 public:
  static constexpr int kBlockSize = 16;

  VrBlockGrid();
  ~VrBlockGrid();
  VrBlockGrid(const VrBlockGrid&) = delete;
  VrBlockGrid& operator=(const VrBlockGrid&) = delete;

  // Brings the minima, maxima and the smoothed copy up to date with the texture (16-bit data,
  // one whole volume) and the flags with `c`; the GL name of the flag texture, 0 when the data
  // texture has no storage. The flag and smoothed textures are memory objects of `core`.
  // With `background`, a scan of the whole volume (a new volume, a new kernel) runs on a thread
  // of its own: until a later Update finds it done, Update returns 0 and SmoothTexture() 0.
  // Without, a running scan is waited for.
  std::uint32_t Update(vxViewCoreInterface& core, Texture3D& data, const VrSampleClass& c,
                       bool background = false);
  // The same for a volume of `depth` slices held in two textures as the loader splits it (the
  // first holds slices 0 .. (depth + 1) / 2 + 3, the second the rest from (depth + 1) / 2 - 4
  // on); the grid and the smoothed copy are of the whole volume, in one texture.
  std::uint32_t Update(vxViewCoreInterface& core, Texture3D& first, Texture3D* second, int depth,
                       const VrSampleClass& c, bool background = false);

  // The voxel's edge lengths in millimetres (x, y, z), which shape the smoothed copy's Gaussian;
  // a change redoes the copy at the next Update. Until set: cubic voxels.
  void SetVoxelSpacing(const float* mm);

  // Hands the textures back to the core (its context current) and forgets the volume.
  void Release();

  // The smoothed copy (GL_R16, linear, zero border; GL name, 0 until it is made).
  std::uint32_t SmoothTexture() const;
  // Moves a scan in the background on: takes over the slabs its worker made and reads it the
  // next; with `wait`, until it is done; while `until` is ahead, slab after slab (waiting for the
  // worker between them) until then or the end. True while it still runs. A large smoothed
  // copy's storage (the driver clears it, which would hold the event loop for as long as a
  // frame) is made on a thread of its own while the slabs wait for it; where the platform has no
  // such thread (or its context is refused there), it is made here, and only with
  // `mayMakeStorage` (else the call returns at once).
  bool Advance(bool wait = false, bool mayMakeStorage = true,
               std::chrono::steady_clock::time_point until = {});
  // A scan in the background has not finished yet.
  bool Working() const;
  // A scan in the background has not been taken over by an Update yet.
  bool Pending() const { return job_ != nullptr; }
  // Slices read back from the data textures so far, slabs made, and the most bytes of texels,
  // sums and results a scan held at once (for the tests and the benchmarks).
  std::size_t SlicesRead() const { return slicesRead_; }
  std::size_t SlabsMade() const { return slabsMade_; }
  std::size_t PeakScanBytes() const { return peakScanBytes_; }
  // Advances given time while a scan ran, and those of them that returned before their time was
  // up with the scan still running (waiting for the storage).
  std::size_t TimedTurns() const { return timedTurns_; }
  std::size_t TimedTurnsLeftEarly() const { return timedTurnsLeftEarly_; }
  // The smoothed copy is sized but has no storage yet.
  bool SmoothStorageOwed() const;

  // The grid's blocks along x, y, z, and the minimum and maximum (stored units) of block b.
  const int* Blocks() const { return blocks_; }
  std::uint16_t Min(std::size_t b) const { return min_[b]; }
  std::uint16_t Max(std::size_t b) const { return max_[b]; }

 private:
  struct ScanJob;
  MemoryInterface* Object(std::int32_t id) const;
  void Resize(int w, int h, int n);
  // Advance's work.
  bool Turn(bool wait, bool mayMakeStorage, std::chrono::steady_clock::time_point until);
  struct ScanSlot;
  // A scan of the slabs around [firstSlice, endSlice), nothing read yet.
  std::unique_ptr<ScanJob> PlanScan(int firstSlice, int endSlice) const;
  // The slices slab k of `job` reads, copied out of the textures into `slot`.
  void ReadSlab(const ScanJob& job, int k, ScanSlot& slot);
  void Apply(int k, const ScanSlot& slot);
  // Gives the smoothed copy its storage when it has none yet; false when it cannot.
  bool MakeSmoothStorage();
  // Starts making the smoothed copy's storage on a thread of its own; false when it cannot be
  // had (or failed before: then it is made here).
  bool StartSmoothStorage();
  // Waits for the storage under way, if any, and takes its outcome.
  void TakeSmoothStorage();
  std::size_t SmoothBytes() const;
  void Scan(int firstSlice, int endSlice);
  void StartScan();
  // Stops a scan in the background (its worker ends before its next slab) and drops it.
  void StopScan();
  // Takes over a finished scan (waiting for it with `wait`); false while it still runs.
  bool FinishScan(bool wait);
  // Drops the scan and does without the grid (it did not fit in memory).
  void GiveUp();

  int size_[3] = {0, 0, 0};
  int blocks_[3] = {0, 0, 0};
  std::vector<std::uint16_t> min_, max_;
  std::vector<std::uint8_t> flags_;
  std::uint64_t flagKey_ = 0;
  bool flagsValid_ = false;
  vxViewCoreInterface* core_ = nullptr;
  Texture3D* source_[2] = {nullptr, nullptr};
  int secondStart_ = 0;
  std::int32_t flagsId_ = -1, smoothId_ = -1;
  VrSmoothKernel kernels_[3];
  bool kernelsChanged_ = false;
  bool smoothReady_ = false;
  bool gaveUp_ = false;
  std::unique_ptr<ScanJob> job_;
  std::thread worker_;
  std::unique_ptr<platform::GlBackgroundTask> storageTask_;
  bool storageOnThread_ = true;
  int pendingLow_ = 0, pendingHigh_ = 0;
  std::size_t slicesRead_ = 0, slabsMade_ = 0, peakScanBytes_ = 0;
  std::size_t timedTurns_ = 0, timedTurnsLeftEarly_ = 0;
};

// Whether the composite skips empty blocks (on; the speed benchmark turns it off for its peer).
extern bool VrEmptySpaceSkipping;

// Some grid's scan runs in the background.
bool VrBlockGridsWorking();

// Moves on the scans in the background of the grids on `core` (its context current); true
// while one still runs. `mayMakeStorage` and `until` as for VrBlockGrid::Advance.
bool VrBlockGridsAdvance(vxViewCoreInterface& core, bool mayMakeStorage = true,
                         std::chrono::steady_clock::time_point until = {});

// Stops the scans of the grids on `core` and drops the grids (its context current, when it has
// one): a core going away leaves no scan waiting for slabs.
void VrBlockGridsRelease(vxViewCoreInterface& core);

// The grid of a data texture (by memory object id) on a core, made on first use; the grids of
// data textures the core no longer holds are released first (the core's context current).
VrBlockGrid& VrBlockGridFor(vxViewCoreInterface& core, std::int32_t dataId);

}  // namespace vx::tridex

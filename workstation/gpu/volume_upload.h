// Loading a volume's raw files into its 3D textures: the texture layout (one texture per kind, or
// two halves that overlap for volumes too deep for one), the chunked reading of the data file with
// its minimum scan and value rescale, the 8-bit sign file, single index slices for the editing
// tools, and the two geometry values the shaders take from the layout.
//
// Contract:
// - UI thread only, with the render context of the host's core current for every operation that
//   creates or fills a texture.
// - The files are outside input: each is opened with platform::OpenRegularFile, its length is
//   checked against the description before anything is read (the data file's must be exact), a
//   file that shrinks while it is read ends the load as a failure, and so does a data file whose
//   identity (platform::FileIdentity: device, inode, size, time) changed by the end of its read,
//   with kFileChangedWhileLoadingText.
// - Results: the loads return 1 when every slice reached its texture and 0 otherwise (also for a
//   file that does not open, a refused size or a GPU that cannot hold the volume).
//   UploadIndexSlice returns 0, -1 (volume too large) or -2 (no texture for the ring index, a
//   slice index outside the volume, or a load in progress).
// - Between chunks the loads send their progress and hand pending messages to the host's pump.
//   The pump may run handlers, but never a load: a load, index slice or texture creation asked
//   for while one is running is refused, and work a handler must not do during a load (closing
//   the window that owns the volume) is queued with RunAfterLoad and runs from the event loop
//   after the load has returned.
// - Stored sample values never wrap: the rescale clamps to the texture's range, so raw samples
//   below the scanned minimum (which stops at -4000) are stored as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "workstation/render/volume_data.h"

namespace vx::tridex {

class vxViewCoreInterface;

// Process-wide switches of the loaders (UI thread).
// The slice order of the load ("SliceOrderForward" to the loader): 1 stores slice i of a file
// at depth i; 0 at depth n - 1 - i, read one slice at a time.
extern std::int32_t SliceOrderFlag;
// Not 0: the data load builds the maximum-intensity image of the record.
extern std::int32_t MaximumImageEnabled;
// Not 0: the host renders a frame after each chunk (each slice of a split volume).
extern std::int32_t RenderWhileLoading;

inline constexpr std::int32_t kSplitOverlap = 4;         // slices each half holds of the other
inline constexpr std::int32_t kSplitAboveSlices = 2000;  // deeper volumes are always split
inline constexpr std::int32_t kLoadWidthLimit = 2048;  // beyond these: "数据太大，无法加载。"
inline constexpr std::int32_t kLoadHeightLimit = 2048;
inline constexpr std::int32_t kLoadSliceLimit = 4096;
inline constexpr std::int64_t kLoadChunkBytes = 0xA00000;  // one read, rounded down to slices
inline constexpr std::int32_t kIndexRingSize = 3;          // index textures (pairs) of the ring
// The lowest raw 16-bit sample the minimum scan accepts.
inline constexpr std::int16_t kLowestRawMinimum = -4000;

// The host's texts, used exactly.
inline constexpr char kTooLargeForGpuText[] = "Too larger volume";
inline constexpr char kFileSizeMismatchText[] = "文件尺寸与描述的尺寸不符合 %s";
inline constexpr char kDataTooLargeText[] = "数据太大，无法加载。";
// A file that changed (written over, replaced) while it was read: what was read is no one's
// volume.
inline constexpr char kFileChangedWhileLoadingText[] = "文件在加载过程中被改动，未显示 %s";

// How a volume of n slices is held on a GPU whose 3D textures are at most `limit` deep.
struct VolumeTextureLayout {
  bool refused = false;  // no textures: the volume does not fit
  bool split = false;
  std::int32_t slices = 0;  // n
  std::int32_t half = 0;    // (n + 1) / 2 when split
  std::int32_t depth = 0;   // depth of every texture: n, or half + 4 when split

  // Stored slice z lies in the first texture at depth z, in the second at z - half + 4.
  bool InFirst(std::int32_t z) const { return !split || z < half + kSplitOverlap; }
  bool InSecond(std::int32_t z) const { return split && z >= half - kSplitOverlap; }
  std::int32_t SecondDepth(std::int32_t z) const { return z - half + kSplitOverlap; }
};

// Split when n exceeds the limit or 2000 slices. Refused when n is 2 x limit or more, and also
// when the halves (or the width or height) would still exceed the limit: every texture made
// fits the GPU.
VolumeTextureLayout PlanVolumeTextures(std::int32_t width, std::int32_t height, std::int32_t slices,
                                       std::int32_t limit);

// "zAdd" and "zMul" of the split shaders: a coordinate t of the whole volume lies at t x zMul in
// the first texture and at t x zMul + zAdd in the second. With the halves' real depth
// m = half + 4: zMul = n / m and zAdd = (4 - half) / m; 0 and 1 when not split. For an even n
// these are (4 - h) / (h + 4) and n / (h + 4) with h = n / 2; for an odd n, h + 4 would be half a
// slice short of the halves' depth and shift every sample of the split volume by half a slice.
float GetSplitZAdd(const VolumeData& volume);
float GetSplitZMul(const VolumeData& volume);

// The eight corner offsets of one voxel cell in texture coordinates, dx = 1 / (w - 1) and so on,
// in the order (0,0,0), (dx,0,0), (dx,dy,0), (0,dy,0), then the same with dz; all 24 values are 0
// when a size is 1 or less.
void GetCellCornerOffsets(const VolumeData& volume, float out[24]);

// The steps of the data load, on samples in memory.
// Lowers `minimum` (raw units) by the samples: 16-bit signed little-endian samples stop at -4000;
// 8-bit samples are unsigned.
void ScanMinimum(const void* samples, std::size_t count, std::int32_t bits, std::int32_t& minimum);
// The scanned raw minimum in rescaled units: trunc(minimum x slope + intercept), kept in 16 bits.
std::int16_t RescaledMinimum(std::int32_t rawMinimum, float slope, std::int16_t intercept);
// Every sample v becomes trunc(v x slope + intercept - minimum) in single precision, clamped to
// the sample's range (0..65535 or 0..255), in place. 16-bit v is signed, 8-bit v unsigned.
void RescaleSamples(void* samples, std::size_t count, std::int32_t bits, float slope,
                    std::int16_t intercept, std::int16_t minimum);
// Folds one slice of w x h stored samples into the maximum-intensity image (signed 16-bit
// maximum); the first slice after `first` is set is copied and clears it.
void AccumulateMaximum(const void* slice, std::int32_t bits, std::int32_t pixels,
                       std::int16_t* image, std::uint8_t& first);

// What the loads need of the render host.
class VolumeUploadHost {
 public:
  // The core whose registry holds the textures; its context is current during every call.
  virtual vxViewCoreInterface& UploadCore() = 0;
  // Sends a load message (workstation/messages.h) to the host's window.
  virtual void Notify(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) = 0;
  // A message box with the text.
  virtual void ShowMessage(const std::string& text) = 0;
  // The host's render error text (kTooLargeForGpuText).
  virtual void SetRenderError(const std::string& text) = 0;
  // Lets pending window messages run (vx::tridex::PumpMessages: no input is delivered).
  virtual void PumpMessages() = 0;
  // With RenderWhileLoading: invalidates every view and renders one frame.
  virtual void RenderLoadingFrame() = 0;

 protected:
  ~VolumeUploadHost() = default;
};

class VolumeUpload {
 public:
  explicit VolumeUpload(VolumeUploadHost& host);
  ~VolumeUpload();
  VolumeUpload(const VolumeUpload&) = delete;
  VolumeUpload& operator=(const VolumeUpload&) = delete;

  // Creates the record's textures (data, cut, three index textures; pairs when split) without
  // contents; 1 when the record holds them (already or now). A refused volume (see
  // PlanVolumeTextures) or a GPU that cannot allocate them leaves the lists empty, stores
  // "Too larger volume" as the host's render error and sends WM_RENDER_ERROR; 0.
  std::int32_t CreateTextures(VolumeData& volume);
  // Reads the data file into the data texture(s). Messages: WM_VOLUME_LOAD_STARTED once the file
  // is open, WM_VOLUME_LOAD_PROGRESS (first slice, n) before each chunk (each slice when split)
  // and (n, n) after the last, WM_VOLUME_LOAD_ENDED at the end whatever the outcome (nothing at
  // all for an empty path). A short file and a size above the limits show their message box.
  // The texture offset becomes the negated minimum.
  std::int32_t LoadDataFile(VolumeData& volume);
  // Reads the last w x h x n bytes of the sign file into the first index texture (pair).
  // Messages: WM_INDEX_LOAD_PROGRESS (0, 0) once open, (i, n) per chunk or slice, then
  // WM_INDEX_LOAD_ENDED (n, n) after the last slice and (0, 0) at the end (nothing for an empty
  // path).
  std::int32_t LoadSignFile(VolumeData& volume);
  // Stores one 8-bit slice of w x h bytes at the slice's depth in the index texture (pair) of the
  // ring index, after WM_INDEX_LOAD_PROGRESS (slice, n).
  std::int32_t UploadIndexSlice(VolumeData& volume, const std::uint8_t* slice,
                                std::int32_t sliceIndex, std::int32_t ringIndex);
  // The brackets of a series of UploadIndexSlice calls: WM_INDEX_LOAD_PROGRESS (0, 0) and
  // WM_INDEX_LOAD_ENDED (0, 0).
  void NotifyIndexUploadStart();
  void NotifyIndexUploadEnd();

  // A load, index slice or texture creation is running (its pump may be running handlers).
  bool Busy() const;
  // Runs the action now when nothing is busy; otherwise queues it, and once the outermost load
  // has returned posts it to the thread's event loop (it waits again while a later load runs).
  // Queued actions still run when this object is gone.
  void RunAfterLoad(std::function<void()> action);

  // Takes this as the GPU's 3D texture limit instead of GL_MAX_3D_TEXTURE_SIZE (0: ask GL).
  void SetTextureDepthLimit(std::int32_t limit) { depthLimit_ = limit; }

  struct State;

 private:
  class Scope;

  std::int32_t TextureDepthLimit() const;
  std::int32_t MakeTextures(VolumeData& volume);
  std::int32_t LoadData(VolumeData& volume);
  std::int32_t LoadSign(VolumeData& volume);
  // Uploads `count` stored slices starting at stored depth z into texture ids[first] (and
  // ids[first + 1], the second half, when split), each slice where its half holds it.
  void Store(const VolumeData& volume, const GrowArray<std::int32_t>& ids, std::int32_t first,
             const void* data, std::int32_t sampleBytes, std::int32_t z, std::int32_t count);

  VolumeUploadHost& host_;
  std::shared_ptr<State> state_;
  std::int32_t depthLimit_ = 0;
};

}  // namespace vx::tridex

// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/views/vr_block_grid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "platform/gl/background.h"
#include "workstation/gpu/memory_objects.h"
#include "workstation/gpu/view_core.h"
#include "workstation/gpu/volume_upload.h"
#include "workstation/render/parallel_shares.h"

namespace vx::tridex {

bool VrEmptySpaceSkipping = true;

namespace {

constexpr float kStoredUnit = 1.0f / 65535.0f;

// One row of n samples along x, smoothed by `k` (zero outside the row).
void SmoothRow(const float* __restrict in, int n, const VrSmoothKernel& k, float* __restrict out) {
  const int r = k.radius;
  auto edge = [&](int i) {
    float sum = k.weights[0] * in[i];
    for (int q = 1; q <= r; ++q) {
      if (i - q >= 0) sum += k.weights[q] * in[i - q];
      if (i + q < n) sum += k.weights[q] * in[i + q];
    }
    out[i] = sum;
  };
  for (int i = 0; i < std::min(r, n); ++i) edge(i);
  // The inside without tests, a whole row per weight so the compiler can vectorise it (each
  // sample still adds its terms in the order of the weights).
  for (int i = r; i < n - r; ++i) out[i] = k.weights[0] * in[i];
  for (int q = 1; q <= r; ++q) {
    const float weight = k.weights[q];
    for (int i = r; i < n - r; ++i) out[i] += weight * (in[i - q] + in[i + q]);
  }
  for (int i = std::max(r, n - r); i < n; ++i) edge(i);
}

// The table entries [i0, i1] that samples in [lo, hi] may read; false when none of them shows
// for another reason (air, threshold).
bool TableSpan(const VrSampleClass& c, float lo, float hi, int& i0, int& i1) {
  lo -= kStoredUnit, hi += kStoredUnit;
  if (hi <= c.airValue) return false;
  lo = std::max(lo, c.airValue);
  if (c.threshold) {
    lo = std::max(lo, c.low - kStoredUnit);
    hi = std::min(hi, c.high + kStoredUnit);
    if (lo > hi) return false;
  }
  auto index = [&](float v) {
    const float u = std::clamp(v * c.fa + c.fb, 0.0f, 1.0f);
    return std::clamp(int(std::floor(u * float(c.tableSize))), 0, c.tableSize - 1);
  };
  i0 = index(lo), i1 = index(hi);
  if (i0 > i1) std::swap(i0, i1);
  i0 = std::max(0, i0 - 2);
  i1 = std::min(c.tableSize - 1, i1 + 2);
  return true;
}

std::uint64_t Mix(std::uint64_t h, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

struct GridKey {
  const vxViewCoreInterface* core;
  std::int32_t id;
  bool operator<(const GridKey& o) const { return core != o.core ? core < o.core : id < o.id; }
};

std::map<GridKey, VrBlockGrid>& Grids() {
  static std::map<GridKey, VrBlockGrid> grids;
  return grids;
}

}  // namespace

bool VrRangeMayShow(const VrSampleClass& c, float lo, float hi) {
  if (!c.table || c.tableSize <= 0) return true;
  int i0, i1;
  if (!TableSpan(c, lo, hi, i0, i1)) return false;
  for (int i = i0; i <= i1; ++i)
    if (c.table[i] > 0.0f) return true;
  return false;
}

VrBlockGrid::~VrBlockGrid() {
  // Only waited for: the texture it made goes with the core's objects.
  storageTask_.reset();
  StopScan();
}

MemoryInterface* VrBlockGrid::Object(std::int32_t id) const {
  return core_ && id >= 0 ? core_->FindMemoryObject(id) : nullptr;
}

void VrBlockGrid::Resize(int w, int h, int n) {
  size_[0] = w, size_[1] = h, size_[2] = n;
  for (int a = 0; a < 3; ++a) blocks_[a] = std::max(1, (size_[a] + kBlockSize - 1) / kBlockSize);
  const std::size_t count = std::size_t(blocks_[0]) * blocks_[1] * blocks_[2];
  min_.assign(count, 0);
  max_.assign(count, 0xFFFF);
  flags_.assign(count, 255);
  flagsValid_ = false;
  // Objects of the core: they go with its work set, and their ids are never reused, so a grid
  // that outlived its core removes nothing of another.
  if (smoothId_ < 0) smoothId_ = core_->AddMemoryObject(kVolumeDataTexture);
  // Sized only: its storage is made when the first slab is taken over, not by the frame that
  // starts the scan (the driver clears it, as long as a frame on a large volume).
  if (MemoryInterface* smooth = Object(smoothId_)) smooth->Defer3D(w, h, n);
}

std::size_t VrBlockGrid::SmoothBytes() const {
  return std::size_t(size_[0]) * std::size_t(size_[1]) * std::size_t(size_[2]) * 2;
}

bool VrBlockGrid::SmoothStorageOwed() const {
  const auto* smooth = dynamic_cast<const Texture3D*>(Object(smoothId_));
  return smooth && smooth->Deferred();
}

bool VrBlockGrid::MakeSmoothStorage() {
  TakeSmoothStorage();
  auto* smooth = dynamic_cast<Texture3D*>(Object(smoothId_));
  // No clear: a scan of the whole volume writes every slice before the copy is used.
  return smooth && smooth->MakeStorage(false) != kNoGlName;
}

bool VrBlockGrid::StartSmoothStorage() {
  if (storageTask_) return true;
  auto* smooth = dynamic_cast<Texture3D*>(Object(smoothId_));
  if (!storageOnThread_ || !smooth) return false;
  const std::optional<Texture3D::StorageCall> call = smooth->PrepareStorage();
  if (!call) return false;
  storageTask_ = platform::GlBackgroundTask::Start(
      [call = *call] { return Texture3D::MakePreparedStorage(call); });
  if (storageTask_) return true;
  smooth->StorageMade(false);
  storageOnThread_ = false;
  return false;
}

void VrBlockGrid::TakeSmoothStorage() {
  const std::unique_ptr<platform::GlBackgroundTask> task = std::move(storageTask_);
  if (!task) return;
  const bool ok = task->Wait();
  if (auto* smooth = dynamic_cast<Texture3D*>(Object(smoothId_))) smooth->StorageMade(ok);
  // Out of memory there: made here next, where a failure gives the grid up.
  if (!ok) storageOnThread_ = false;
}

namespace {

// Slices smoothed along x and y in one go (one share of them per thread).
constexpr int kPlaneBatch = 8;
// A smoothed copy the driver clears within a few tens of milliseconds gets its storage whenever
// its first slab is taken over; a larger one when the input rests.
constexpr std::size_t kSmoothStorageAnyTimeBytes = std::size_t(32) << 20;

}  // namespace

// One slab on its way: the slices it reads (r0 .. r1 - 1) copied out of the textures, and what
// is made of them: its blocks' minima and maxima and its smoothed slices o0 .. o1 - 1.
struct VrBlockGrid::ScanSlot {
  int r0 = 0, r1 = 0, o0 = 0, o1 = 0;
  std::vector<std::uint16_t> slices, min, max, smoothed;
};

struct VrBlockGrid::ScanJob {
  using Slot = ScanSlot;

  int size[3] = {0, 0, 0}, blocks[3] = {0, 0, 0};
  VrSmoothKernel kernels[3];
  // The slabs kLow .. kHigh; slab k reads the slices within `lead` of its own.
  int kLow = 0, kHigh = -1, lead = 2;
  // Slab kLow + i is read into slots[i % kSlots] on the UI thread, made on the worker and taken
  // over on the UI thread again; one slab is under way at a time, so what is held stays one
  // slab's texels, sums and results whatever the depth of the volume.
  static constexpr int kSlots = 1;
  Slot slots[kSlots];
  std::vector<float> planes;  // the worker's
  std::mutex m;
  std::condition_variable cv;
  int read = 0, made = 0, applied = 0;
  bool cancel = false;
  bool failed = false;  // the worker ran out of memory and stopped
  std::size_t peakBytes = 0;

  int Count() const { return kHigh - kLow + 1; }
  void Make(int k, Slot& slot);
  // The worker: each slab as soon as it has been read, until the last or until cancelled.
  void Run();
  std::size_t HeldBytes() const;
};

std::size_t VrBlockGrid::ScanJob::HeldBytes() const {
  std::size_t bytes = planes.capacity() * sizeof(float);
  for (const Slot& s : slots)
    bytes += (s.slices.capacity() + s.min.capacity() + s.max.capacity() + s.smoothed.capacity()) *
             sizeof(std::uint16_t);
  return bytes;
}

void VrBlockGrid::ScanJob::Run() {
  for (int i = 0; i < Count(); ++i) {
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return cancel || read > i; });
      if (cancel) return;
    }
    try {
      Make(kLow + i, slots[i % kSlots]);
    } catch (const std::bad_alloc&) {
      {
        std::lock_guard<std::mutex> lock(m);
        failed = true;
      }
      cv.notify_all();
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m);
      made = i + 1;
      peakBytes = std::max(peakBytes, HeldBytes());
    }
    cv.notify_all();
  }
}

void VrBlockGrid::ScanJob::Make(int k, Slot& slot) {
  const int w = size[0], h = size[1], n = size[2], B = kBlockSize;
  const int bx = blocks[0], by = blocks[1], bz = blocks[2];
  const VrSmoothKernel &kx = kernels[0], &ky = kernels[1], &kz = kernels[2];
  const int R = kz.radius;
  const std::size_t slice = std::size_t(w) * h, perSlab = std::size_t(bx) * by;
  slot.min.assign(perSlab, 0);
  slot.max.assign(perSlab, 0);
  const int t0 = std::min(n, k * B), t1 = std::min(n, (k + 1) * B);
  slot.o0 = t0, slot.o1 = t1;
  slot.smoothed.resize(slice * std::size_t(std::max(0, t1 - t0)));
  const int r0 = slot.r0;
  auto at = [&](int z) { return &slot.slices[std::size_t(z - r0) * slice]; };
  // The blocks' minima and maxima.
  const int z0 = std::max(0, k * B - 1), z1 = std::min(n, (k + 1) * B + 2);
  const bool zEdge = k == 0 || k == bz - 1;
  RunInShares(by, std::size_t(w) * B * std::size_t(std::max(1, z1 - z0)),
              [&](int jFirst, int jEnd) {
                for (int j = jFirst; j < jEnd; ++j) {
                  const int y0 = std::max(0, j * B - 1), y1 = std::min(h, (j + 1) * B + 2);
                  for (int i = 0; i < bx; ++i) {
                    const int x0 = std::max(0, i * B - 1), x1 = std::min(w, (i + 1) * B + 2);
                    std::uint16_t lo = 0xFFFF, hi = 0;
                    for (int z = z0; z < z1; ++z)
                      for (int y = y0; y < y1; ++y) {
                        const std::uint16_t* row = at(z) + std::size_t(y) * w;
                        for (int x = x0; x < x1; ++x) {
                          lo = std::min(lo, row[x]);
                          hi = std::max(hi, row[x]);
                        }
                      }
                    // Samples within half a voxel of a face also read the texture's zero border.
                    if (zEdge || j == 0 || j == by - 1 || i == 0 || i == bx - 1) lo = 0;
                    const std::size_t b = std::size_t(j) * bx + i;
                    slot.min[b] = lo, slot.max[b] = hi;
                  }
                }
              });
  if (t1 <= t0) return;
  // The smoothed slices: the read slices along x and y, a batch of kPlaneBatch at a time, into a
  // ring of planes, and then along z every slice of the slab whose planes are all in. The ring
  // holds the batch and the 2R planes before it that the sums along z still reach; every pass
  // runs along whole rows and slices, so it reads memory in order.
  const int s0 = std::max(0, t0 - R), s1 = std::min(n, t1 + R), ring = kPlaneBatch + 2 * R;
  planes.resize(slice * std::size_t(ring));
  auto plane = [&](int z) { return &planes[std::size_t(z % ring) * slice]; };
  int next = t0;  // the next slice of the slab to sum along z
  for (int b0 = s0; b0 < s1; b0 += kPlaneBatch) {
    const int b1 = std::min(s1, b0 + kPlaneBatch);
    RunInShares(b1 - b0, slice, [&](int first, int end) {
      std::vector<float> in(static_cast<std::size_t>(w)), rows(slice);
      for (int z = b0 + first; z < b0 + end; ++z) {
        const std::uint16_t* src = at(z);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) in[std::size_t(x)] = float(src[std::size_t(y) * w + x]);
          SmoothRow(in.data(), w, kx, &rows[std::size_t(y) * w]);
        }
        float* into = plane(z);
        for (int y = 0; y < h; ++y) {
          float* out = into + std::size_t(y) * w;
          const float* centre = &rows[std::size_t(y) * w];
          for (int x = 0; x < w; ++x) out[x] = ky.weights[0] * centre[x];
          for (int q = 1; q <= ky.radius; ++q)
            for (const int other : {y - q, y + q}) {
              if (other < 0 || other >= h) continue;
              const float* row = &rows[std::size_t(other) * w];
              for (int x = 0; x < w; ++x) out[x] += ky.weights[q] * row[x];
            }
        }
      }
    });
    // Zero outside the volume; inside, the ring holds every plane within R of these slices.
    const int end = b1 == n ? t1 : std::min(t1, b1 - R);
    if (end <= next) continue;
    const int first = next;
    RunInShares(h, std::size_t(w) * std::size_t(end - first), [&](int yFirst, int yEnd) {
      const std::size_t begin = std::size_t(yFirst) * w, count = std::size_t(yEnd - yFirst) * w;
      std::vector<float> sum(count);
      for (int z = first; z < end; ++z) {
        const float* centre = plane(z) + begin;
        for (std::size_t i = 0; i < count; ++i) sum[i] = kz.weights[0] * centre[i];
        for (int q = 1; q <= kz.radius; ++q)
          for (const int other : {z - q, z + q}) {
            if (other < 0 || other >= n) continue;
            const float* p = plane(other) + begin;
            for (std::size_t i = 0; i < count; ++i) sum[i] += kz.weights[q] * p[i];
          }
        std::uint16_t* out = &slot.smoothed[std::size_t(z - t0) * slice + begin];
        for (std::size_t i = 0; i < count; ++i)
          out[i] = std::uint16_t(std::clamp(sum[i] + 0.5f, 0.0f, 65535.0f));
      }
    });
    next = end;
  }
}

std::unique_ptr<VrBlockGrid::ScanJob> VrBlockGrid::PlanScan(int firstSlice, int endSlice) const {
  auto job = std::make_unique<ScanJob>();
  const int B = kBlockSize;
  std::copy(size_, size_ + 3, job->size);
  std::copy(blocks_, blocks_ + 3, job->blocks);
  std::copy(kernels_, kernels_ + 3, job->kernels);
  // Slab k: the blocks k (reading the voxels k B - 1 .. (k + 1) B + 1) and the smoothed slices
  // k B .. (k + 1) B - 1 (reading R more on each side).
  const int R = kernels_[2].radius;
  job->lead = std::max(2, R);
  job->kLow = std::max(0, (firstSlice - R) / B - 1);
  job->kHigh = std::min(blocks_[2] - 1, (endSlice + R) / B);
  return job;
}

void VrBlockGrid::ReadSlab(const ScanJob& job, int k, ScanSlot& slot) {
  const int w = size_[0], h = size_[1], n = size_[2], B = kBlockSize;
  const int r0 = slot.r0 = std::max(0, k * B - job.lead);
  const int r1 = slot.r1 = std::min(n, (k + 1) * B + job.lead);
  const std::size_t slice = std::size_t(w) * h;
  slot.slices.resize(slice * std::size_t(std::max(0, r1 - r0)));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Each slice from the texture that holds it (the first while it can).
  for (int z = r0; z < r1;) {
    const bool inFirst = !source_[1] || z < secondStart_ + 2 * kSplitOverlap;
    const int end = inFirst ? std::min(r1, source_[1] ? secondStart_ + 2 * kSplitOverlap : r1) : r1;
    Texture3D* t = inFirst ? source_[0] : source_[1];
    const int at = inFirst ? z : z - secondStart_;
    glGetTextureSubImage(t->GetTextureName(), 0, 0, 0, at, w, h, end - z, GL_RED, GL_UNSIGNED_SHORT,
                         GLsizei(slice * std::size_t(end - z) * 2),
                         &slot.slices[std::size_t(z - r0) * slice]);
    z = end;
  }
  slicesRead_ += std::size_t(std::max(0, r1 - r0));
}

void VrBlockGrid::Apply(int k, const ScanSlot& slot) {
  if (!MakeSmoothStorage()) throw std::bad_alloc();
  const std::size_t first = std::size_t(k) * blocks_[0] * blocks_[1];
  std::copy(slot.min.begin(), slot.min.end(), min_.begin() + std::ptrdiff_t(first));
  std::copy(slot.max.begin(), slot.max.end(), max_.begin() + std::ptrdiff_t(first));
  if (slot.o1 > slot.o0) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (MemoryInterface* smooth = Object(smoothId_))
      smooth->UploadSlices(slot.smoothed.data(), size_[0], size_[1], slot.o1 - slot.o0, slot.o0);
  }
  flagsValid_ = false;
}

void VrBlockGrid::Scan(int firstSlice, int endSlice) {
  // Slab by slab on this thread, in one slot.
  std::unique_ptr<ScanJob> job = PlanScan(firstSlice, endSlice);
  ScanSlot& slot = job->slots[0];
  for (int k = job->kLow; k <= job->kHigh; ++k) {
    ReadSlab(*job, k, slot);
    job->Make(k, slot);
    job->peakBytes = std::max(job->peakBytes, job->HeldBytes());
    Apply(k, slot);
  }
  peakScanBytes_ = std::max(peakScanBytes_, job->peakBytes);
  slabsMade_ += std::size_t(job->Count());
}

void VrBlockGrid::StartScan() {
  // Nothing is read here: the slabs are read as the worker asks for them (Advance), so the frame
  // that starts the scan costs no more than one without it.
  job_ = PlanScan(0, size_[2]);
  try {
    worker_ = std::thread([job = job_.get()] { job->Run(); });
  } catch (...) {
    job_.reset();
    throw;
  }
}

void VrBlockGrid::GiveUp() {
  StopScan();
  gaveUp_ = true;
  smoothReady_ = false;
  flagsValid_ = false;
}

bool VrBlockGrid::Advance(bool wait, bool mayMakeStorage,
                          std::chrono::steady_clock::time_point until) {
  const bool timed = !wait && job_ && until != std::chrono::steady_clock::time_point{};
  const bool running = Turn(wait, mayMakeStorage, until);
  if (timed) {
    ++timedTurns_;
    if (running && std::chrono::steady_clock::now() < until) ++timedTurnsLeftEarly_;
  }
  return running;
}

bool VrBlockGrid::Turn(bool wait, bool mayMakeStorage,
                       std::chrono::steady_clock::time_point until) {
  if (!job_) return false;
  for (Texture3D* t : source_)
    if (t && (t->GetTextureName() == kNoGlName || t->Deferred())) {
      // The textures went or were made anew: the next Update starts again.
      StopScan();
      kernelsChanged_ = true;
      return false;
    }
  ScanJob& job = *job_;
  const int count = job.Count();
  try {
    for (;;) {
      int made;
      bool failed;
      {
        std::lock_guard<std::mutex> lock(job.m);
        made = job.made;
        failed = job.failed;
      }
      if (job.applied < made && !wait && SmoothStorageOwed() &&
          SmoothBytes() > kSmoothStorageAnyTimeBytes) {
        if (StartSmoothStorage()) {
          if (!storageTask_->Done()) return true;
          TakeSmoothStorage();
        }
        // Refused there (no second context, or it failed on its thread): made here, and only
        // once the input rests.
        if (SmoothStorageOwed() && !mayMakeStorage) return true;
      }
      for (; job.applied < made; ++job.applied)
        Apply(job.kLow + job.applied, job.slots[job.applied % ScanJob::kSlots]);
      if (failed) {
        GiveUp();
        return false;
      }
      // A slot is read again only once the slab it held has been taken over.
      bool more = false;
      while (job.read < count && job.read - job.applied < ScanJob::kSlots) {
        ReadSlab(job, job.kLow + job.read, job.slots[job.read % ScanJob::kSlots]);
        {
          std::lock_guard<std::mutex> lock(job.m);
          ++job.read;
        }
        more = true;
      }
      if (more) job.cv.notify_all();
      if (job.applied == count) break;
      // The worker makes the slab just read on other threads; this one waits for it while the
      // turn has time.
      std::unique_lock<std::mutex> lock(job.m);
      const auto madeOne = [&] { return job.made > job.applied || job.failed; };
      if (wait)
        job.cv.wait(lock, madeOne);
      else if (std::chrono::steady_clock::now() >= until ||
               !job.cv.wait_until(lock, until, madeOne))
        return true;
    }
  } catch (const std::bad_alloc&) {
    // A slab's slices did not fit beside the rest.
    GiveUp();
    return false;
  }
  StopScan();  // the worker is done: this only takes it in
  smoothReady_ = true;
  return false;
}

void VrBlockGrid::StopScan() {
  // The storage is never left to a thread while its texture may be made anew or removed.
  TakeSmoothStorage();
  if (!job_) return;
  {
    std::lock_guard<std::mutex> lock(job_->m);
    job_->cancel = true;
  }
  job_->cv.notify_all();
  // The worker looks at the flag before each slab: at most the one under way is finished.
  if (worker_.joinable()) worker_.join();
  peakScanBytes_ = std::max(peakScanBytes_, job_->peakBytes);
  slabsMade_ += std::size_t(job_->made);
  job_.reset();
}

bool VrBlockGrid::FinishScan(bool wait) {
  // Without waiting this is a quick frame, drawn while the user acts: no large storage here.
  return !Advance(wait, wait);
}

bool VrBlockGrid::Working() const { return job_ != nullptr; }

std::uint32_t VrBlockGrid::Update(vxViewCoreInterface& core, Texture3D& data,
                                  const VrSampleClass& c, bool background) {
  return Update(core, data, nullptr, data.Depth(), c, background);
}

std::uint32_t VrBlockGrid::Update(vxViewCoreInterface& core, Texture3D& first, Texture3D* second,
                                  int depth, const VrSampleClass& c, bool background) {
  for (Texture3D* t : {&first, second})
    if (t && (t->GetTextureName() == kNoGlName || t->Deferred())) return 0;
  if (core_ && core_ != &core) Release();
  core_ = &core;
  const int w = first.Width(), h = first.Height(), n = depth;
  if (w <= 0 || h <= 0 || n <= 0) return 0;
  // Slices of the whole volume: the first texture's from 0, the second's from half - overlap.
  source_[0] = &first, source_[1] = second;
  secondStart_ = second ? (n + 1) / 2 - kSplitOverlap : n;
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
  int low = n, high = 0;
  for (int k = 0; k < 2; ++k) {
    int f, e;
    if (source_[k] && source_[k]->TakeChangedSlices(f, e)) {
      const int offset = k == 0 ? 0 : secondStart_;
      low = std::min(low, f + offset), high = std::max(high, e + offset);
    }
  }
  // Slices written while a whole scan runs are scanned again after it.
  if (pendingLow_ < pendingHigh_)
    low = std::min(low, pendingLow_), high = std::max(high, pendingHigh_);
  pendingLow_ = pendingHigh_ = 0;
  const bool whole = w != size_[0] || h != size_[1] || n != size_[2] || kernelsChanged_;
  // A grid that did not fit in memory is done without (the picture is the same, only slower)
  // until the volume or the kernels change.
  if (whole) gaveUp_ = false;
  try {
    if (whole) {
      // The textures were made anew: a running scan reads what they held before.
      StopScan();
      if (w != size_[0] || h != size_[1] || n != size_[2]) Resize(w, h, n);
      kernelsChanged_ = false;
      smoothReady_ = false;
      if (background) {
        StartScan();
        glBindTexture(GL_TEXTURE_3D, GLuint(bound));
        return 0;
      }
      Scan(0, n);
      smoothReady_ = true;
    } else if (!gaveUp_ && !FinishScan(!background)) {
      pendingLow_ = low, pendingHigh_ = high;
      glBindTexture(GL_TEXTURE_3D, GLuint(bound));
      return 0;
    } else if (!gaveUp_ && low < high) {
      Scan(std::max(0, low), std::min(n, high));
    }
  } catch (const std::exception&) {
    // Out of memory, or no thread to be had: never an end of the program for a speed-up.
    GiveUp();
  }
  if (gaveUp_) {
    glBindTexture(GL_TEXTURE_3D, GLuint(bound));
    return 0;
  }
  std::uint64_t key = 0xCBF29CE484222325ull;
  key = Mix(key, c.table, std::size_t(std::max(0, c.tableSize)) * sizeof(float));
  const float numbers[6] = {c.fa, c.fb, c.airValue, c.threshold ? 1.0f : 0.0f, c.low, c.high};
  key = Mix(key, numbers, sizeof numbers);
  if (!flagsValid_ || key != flagKey_) {
    // Positive entries counted up to each index: a block's span is then two reads.
    std::vector<int> shown(std::size_t(std::max(0, c.tableSize)) + 1, 0);
    for (int i = 0; i < c.tableSize; ++i) shown[i + 1] = shown[i] + (c.table[i] > 0.0f ? 1 : 0);
    for (std::size_t b = 0; b < flags_.size(); ++b) {
      int i0, i1;
      const bool may =
          !c.table || c.tableSize <= 0 ||
          (TableSpan(c, float(min_[b]) * kStoredUnit, float(max_[b]) * kStoredUnit, i0, i1) &&
           shown[i1 + 1] > shown[i0]);
      flags_[b] = may ? 255 : 0;
    }
    if (flagsId_ < 0) flagsId_ = core.AddMemoryObject(kCutVolumeTexture);
    if (MemoryInterface* flags = Object(flagsId_))
      flags->Upload3D(flags_.data(), blocks_[0], blocks_[1], blocks_[2]);
    flagKey_ = key;
    flagsValid_ = true;
  }
  glBindTexture(GL_TEXTURE_3D, GLuint(bound));
  MemoryInterface* flags = Object(flagsId_);
  return flags && flags->GetTextureName() != kNoGlName ? flags->GetTextureName() : 0;
}

VrSmoothKernel VrSmoothKernel::Gaussian(float sigma) {
  VrSmoothKernel k;
  sigma = std::clamp(std::isfinite(sigma) ? sigma : 1.0f, 1.0f, kMaxSigma);
  k.radius = std::min(kMaxRadius, int(std::ceil(3.0f * sigma)));
  double total = 0.0, weights[kMaxRadius + 1];
  for (int q = 0; q <= k.radius; ++q) {
    weights[q] = std::exp(-0.5 * q * q / (double(sigma) * sigma));
    total += q == 0 ? weights[q] : 2.0 * weights[q];
  }
  for (int q = 0; q <= k.radius; ++q) k.weights[q] = float(weights[q] / total);
  return k;
}

VrBlockGrid::VrBlockGrid() {
  for (VrSmoothKernel& k : kernels_) k = VrSmoothKernel::Gaussian(1.0f);
}

void VrBlockGrid::SetVoxelSpacing(const float* mm) {
  // Isotropic in millimetres: one voxel along the coarsest axis, as many voxels along the finer
  // ones as make the same width.
  float coarsest = 0.0f;
  float spacing[3];
  for (int i = 0; i < 3; ++i) {
    spacing[i] = mm && std::isfinite(mm[i]) && mm[i] > 0.0f ? mm[i] : 1.0f;
    coarsest = std::max(coarsest, spacing[i]);
  }
  for (int i = 0; i < 3; ++i) {
    const VrSmoothKernel k = VrSmoothKernel::Gaussian(coarsest / spacing[i]);
    if (k.radius != kernels_[i].radius ||
        std::memcmp(k.weights, kernels_[i].weights, sizeof k.weights) != 0) {
      kernels_[i] = k;
      kernelsChanged_ = true;
    }
  }
}

std::uint32_t VrBlockGrid::SmoothTexture() const {
  MemoryInterface* smooth = smoothReady_ ? Object(smoothId_) : nullptr;
  return smooth && smooth->GetTextureName() != kNoGlName ? smooth->GetTextureName() : 0;
}

void VrBlockGrid::Release() {
  StopScan();
  smoothReady_ = false;
  if (core_) {
    for (std::int32_t id : {flagsId_, smoothId_})
      if (id >= 0) core_->RemoveMemoryObject(id);
  }
  flagsId_ = smoothId_ = -1;
  core_ = nullptr;
  size_[0] = size_[1] = size_[2] = 0;
  min_.clear(), max_.clear(), flags_.clear();
  flagsValid_ = false;
}

bool VrBlockGridsWorking() {
  for (const auto& [key, grid] : Grids())
    if (grid.Working()) return true;
  return false;
}

bool VrBlockGridsAdvance(vxViewCoreInterface& core, bool mayMakeStorage,
                         std::chrono::steady_clock::time_point until) {
  bool working = false;
  for (auto& [key, grid] : Grids()) {
    if (key.core != &core || !grid.Pending()) continue;
    // A volume the core no longer holds is not read: its scan is dropped.
    if (!core.FindMemoryObject(key.id)) {
      grid.Release();
      continue;
    }
    if (grid.Advance(false, mayMakeStorage, until)) working = true;
  }
  return working;
}

void VrBlockGridsRelease(vxViewCoreInterface& core) {
  auto& grids = Grids();
  for (auto it = grids.begin(); it != grids.end();) {
    if (it->first.core == &core) {
      it->second.Release();
      it = grids.erase(it);
    } else {
      ++it;
    }
  }
}

VrBlockGrid& VrBlockGridFor(vxViewCoreInterface& core, std::int32_t dataId) {
  // A volume's copy is as large as its data: it goes with the volume.
  auto& grids = Grids();
  for (auto it = grids.begin(); it != grids.end();) {
    if (it->first.core == &core && it->first.id != dataId && !core.FindMemoryObject(it->first.id)) {
      it->second.Release();
      it = grids.erase(it);
    } else {
      ++it;
    }
  }
  return grids[GridKey{&core, dataId}];
}

}  // namespace vx::tridex

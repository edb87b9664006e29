// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/gpu/volume_upload.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "workstation/gpu/view_core.h"
#include "workstation/messages.h"
#include "workstation/render/parallel_shares.h"

namespace vx::tridex {

std::int32_t SliceOrderFlag = 1;
std::int32_t MaximumImageEnabled = 0;
std::int32_t RenderWhileLoading = 0;

// Loads in progress and the actions waiting for their end. Shared with the actions posted to the
// event loop, which may outlive the uploader.
struct VolumeUpload::State {
  int depth = 0;
  std::vector<std::function<void()>> pending;
};

namespace {

// Samples are taken in blocks of a fixed count, a loop the compiler turns into vector code.
constexpr std::size_t kBlock = 64;

// Reads `count` bytes at `offset`; false when the file ends first or a read fails.
bool ReadAt(int fd, std::int64_t offset, void* bytes, std::int64_t count) {
  auto* out = static_cast<std::uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t got = pread(fd, out, std::size_t(count), off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += got;
    count -= got;
  }
  return true;
}

// Rescales `rows` rows of `rowSamples` samples in place, a share of the rows per thread: on one
// thread the rescale of a chunk takes several times its read.
void RescaleInShares(std::uint8_t* samples, std::int32_t rows, std::size_t rowSamples,
                     std::int32_t bits, const VolumeData& volume) {
  const std::size_t rowBytes = rowSamples * std::size_t(bits / 8);
  RunInShares(rows, rowSamples, [&](int first, int end) {
    RescaleSamples(samples + std::size_t(first) * rowBytes, std::size_t(end - first) * rowSamples,
                   bits, volume.slope, volume.intercept, volume.minValue);
  });
}

std::string FormatPath(const char* pattern, const std::string& path) {
  const std::string_view text = pattern;
  const std::size_t at = text.find("%s");
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, at));
  out += path;
  out += text.substr(at + 2);
  return out;
}

bool AboveLoadLimits(const VolumeData& v) {
  return v.size[0] > kLoadWidthLimit || v.size[1] > kLoadHeightLimit || v.size[2] > kLoadSliceLimit;
}

bool SizesUsable(const VolumeData& v) { return v.size[0] >= 1 && v.size[1] >= 1 && v.size[2] >= 1; }

// w x h x n x sampleBytes of a record whose sizes are usable. The sizes come from an outside
// description and are checked against the file before the limits, so the product must not wrap:
// beyond 63 bits it is INT64_MAX, longer than any file.
std::int64_t VolumeBytes(const VolumeData& v, std::int64_t sampleBytes) {
  std::int64_t bytes = sampleBytes;
  for (int i = 0; i < 3; ++i)
    if (__builtin_mul_overflow(bytes, std::int64_t(v.size[i]), &bytes)) return INT64_MAX;
  return bytes;
}

// Hands a waiting action to the event loop; it waits again while a load runs when it comes up.
void PostAfterLoad(const std::weak_ptr<VolumeUpload::State>& weak, std::function<void()> action) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    action();
    return;
  }
  QMetaObject::invokeMethod(
      app,
      [weak, action = std::move(action)]() mutable {
        if (const std::shared_ptr<VolumeUpload::State> state = weak.lock();
            state && state->depth > 0) {
          state->pending.push_back(std::move(action));
          return;
        }
        action();
      },
      Qt::QueuedConnection);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Layout and sample steps

VolumeTextureLayout PlanVolumeTextures(std::int32_t width, std::int32_t height, std::int32_t slices,
                                       std::int32_t limit) {
  VolumeTextureLayout layout;
  layout.slices = slices;
  if (slices < 1 || width < 1 || height < 1 || limit < 1 || width > limit || height > limit ||
      std::int64_t(slices) >= 2 * std::int64_t(limit)) {
    layout.refused = true;
    return layout;
  }
  layout.split = slices > limit || slices > kSplitAboveSlices;
  if (!layout.split) {
    layout.depth = slices;
    return layout;
  }
  layout.half = (slices + 1) / 2;
  layout.depth = layout.half + kSplitOverlap;
  // Just below twice the limit the halves with their overlap no longer fit one texture.
  if (layout.depth > limit) layout.refused = true;
  return layout;
}

float GetSplitZAdd(const VolumeData& volume) {
  if (!volume.split) return 0.0f;
  const std::int32_t half = (volume.size[2] + 1) / 2;
  return float(kSplitOverlap - half) / float(half + kSplitOverlap);
}

float GetSplitZMul(const VolumeData& volume) {
  if (!volume.split) return 1.0f;
  const std::int32_t half = (volume.size[2] + 1) / 2;
  return float(volume.size[2]) / float(half + kSplitOverlap);
}

void GetCellCornerOffsets(const VolumeData& volume, float out[24]) {
  std::fill(out, out + 24, 0.0f);
  const std::int32_t w = volume.size[0], h = volume.size[1], n = volume.size[2];
  if (w <= 1 || h <= 1 || n <= 1) return;
  const float dx = 1.0f / float(w - 1), dy = 1.0f / float(h - 1), dz = 1.0f / float(n - 1);
  const float corners[8][3] = {{0, 0, 0},  {dx, 0, 0},  {dx, dy, 0},  {0, dy, 0},
                               {0, 0, dz}, {dx, 0, dz}, {dx, dy, dz}, {0, dy, dz}};
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) out[3 * i + k] = corners[i][k];
}

void ScanMinimum(const void* samples, std::size_t count, std::int32_t bits, std::int32_t& minimum) {
  std::int32_t low = minimum;
  if (bits == 16) {
    const auto* s = static_cast<const std::uint8_t*>(samples);
    std::int16_t blockLow = INT16_MAX;
    std::size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
      std::int16_t block[kBlock];
      std::memcpy(block, s + 2 * i, sizeof(block));
      for (std::size_t k = 0; k < kBlock; ++k) blockLow = std::min(blockLow, block[k]);
    }
    low = std::min<std::int32_t>(low, blockLow);
    for (; i < count; ++i) {
      std::int16_t v;
      std::memcpy(&v, s + 2 * i, 2);
      low = std::min<std::int32_t>(low, v);
    }
    if (low < kLowestRawMinimum && low < minimum) low = kLowestRawMinimum;
  } else {
    const auto* s = static_cast<const std::uint8_t*>(samples);
    for (std::size_t i = 0; i < count; ++i) low = std::min<std::int32_t>(low, s[i]);
  }
  minimum = low;
}

std::int16_t RescaledMinimum(std::int32_t rawMinimum, float slope, std::int16_t intercept) {
  const float m = float(rawMinimum) * slope + float(intercept);
  const float clamped = m > -32768.0f ? (m < 32767.0f ? m : 32767.0f) : -32768.0f;
  return std::int16_t(clamped);
}

void RescaleSamples(void* samples, std::size_t count, std::int32_t bits, float slope,
                    std::int16_t intercept, std::int16_t minimum) {
  const std::int32_t offset = -std::int32_t(minimum);
  if (bits == 16) {
    auto* s = static_cast<std::uint8_t*>(samples);
    const std::int32_t add = std::int32_t(intercept) + offset;
    const float b = float(intercept), o = float(offset);
    // The common slope 1 in whole numbers gives the same values as the float form.
    auto whole = [add](std::int16_t v) {
      return std::uint16_t(std::clamp(std::int32_t(v) + add, 0, 65535));
    };
    auto real = [slope, b, o](std::int16_t v) {
      float f = float(v) * slope + b + o;
      f = f > 0.0f ? f : 0.0f;  // also NaN
      f = f < 65535.0f ? f : 65535.0f;
      return std::uint16_t(std::int32_t(f));
    };
    auto run = [&](auto rescale) {
      std::size_t i = 0;
      for (; i + kBlock <= count; i += kBlock) {
        std::int16_t in[kBlock];
        std::uint16_t out[kBlock];
        std::memcpy(in, s + 2 * i, sizeof(in));
        for (std::size_t k = 0; k < kBlock; ++k) out[k] = rescale(in[k]);
        std::memcpy(s + 2 * i, out, sizeof(out));
      }
      for (; i < count; ++i) {
        std::int16_t v;
        std::memcpy(&v, s + 2 * i, 2);
        const std::uint16_t r = rescale(v);
        std::memcpy(s + 2 * i, &r, 2);
      }
    };
    if (slope == 1.0f) {
      run(whole);
    } else {
      run(real);
    }
    return;
  }
  auto* s = static_cast<std::uint8_t*>(samples);
  const float b = float(intercept), o = float(offset);
  for (std::size_t i = 0; i < count; ++i) {
    float f = float(s[i]) * slope + b + o;
    f = f > 0.0f ? f : 0.0f;
    f = f < 255.0f ? f : 255.0f;
    s[i] = std::uint8_t(f);
  }
}

void AccumulateMaximum(const void* slice, std::int32_t bits, std::int32_t pixels,
                       std::int16_t* image, std::uint8_t& first) {
  for (std::int32_t i = 0; i < pixels; ++i) {
    std::int16_t v;
    if (bits == 16) {
      std::memcpy(&v, static_cast<const std::uint8_t*>(slice) + 2 * std::size_t(i), 2);
    } else {
      v = static_cast<const std::uint8_t*>(slice)[i];
    }
    image[i] = first ? v : std::max(image[i], v);
  }
  first = 0;
}

// ---------------------------------------------------------------------------------------------
// VolumeUpload

// Marks a load as running; the outermost one hands the waiting actions to the event loop.
class VolumeUpload::Scope {
 public:
  explicit Scope(VolumeUpload& upload) : state_(upload.state_) { ++state_->depth; }
  ~Scope() {
    if (--state_->depth > 0) return;
    std::vector<std::function<void()>> waiting;
    waiting.swap(state_->pending);
    for (std::function<void()>& action : waiting) PostAfterLoad(state_, std::move(action));
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::shared_ptr<State> state_;
};

VolumeUpload::VolumeUpload(VolumeUploadHost& host)
    : host_(host), state_(std::make_shared<State>()) {}

VolumeUpload::~VolumeUpload() {
  // Actions still waiting run from the event loop, as they would after the load.
  std::vector<std::function<void()>> waiting;
  waiting.swap(state_->pending);
  for (std::function<void()>& action : waiting) PostAfterLoad({}, std::move(action));
}

bool VolumeUpload::Busy() const { return state_->depth > 0; }

void VolumeUpload::RunAfterLoad(std::function<void()> action) {
  if (!action) return;
  if (!Busy()) {
    action();
    return;
  }
  state_->pending.push_back(std::move(action));
}

std::int32_t VolumeUpload::TextureDepthLimit() const {
  if (depthLimit_ > 0) return depthLimit_;
  GLint limit = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &limit);
  return limit;
}

std::int32_t VolumeUpload::CreateTextures(VolumeData& volume) {
  if (volume.dataTextures.count > 0) return 1;
  if (Busy()) return 0;
  Scope scope(*this);
  return MakeTextures(volume);
}

std::int32_t VolumeUpload::MakeTextures(VolumeData& volume) {
  const VolumeTextureLayout layout =
      PlanVolumeTextures(volume.size[0], volume.size[1], volume.size[2], TextureDepthLimit());
  vxViewCoreInterface& core = host_.UploadCore();
  bool made = !layout.refused;
  if (made) {
    volume.split = layout.split ? 1 : 0;
    const int copies = layout.split ? 2 : 1;
    struct Kind {
      std::int32_t type;
      GrowArray<std::int32_t>* list;
    };
    const Kind kinds[] = {{kVolumeDataTexture, &volume.dataTextures},
                          {kCutVolumeTexture, &volume.cutTextures},
                          {kIndexVolumeTexture, &volume.indexTextures},
                          {kIndexVolumeTexture, &volume.indexTextures},
                          {kIndexVolumeTexture, &volume.indexTextures}};
    glGetError();  // errors of earlier work are not the allocation's
    for (const Kind& kind : kinds) {
      for (int c = 0; c < copies && made; ++c) {
        const std::int32_t id = core.AddMemoryObject(kind.type);
        MemoryInterface* texture = core.FindMemoryObject(id);
        if (!texture) {
          made = false;
          break;
        }
        kind.list->Append(id);
        // Only the data is needed for the first frame. The cut and index textures get their
        // (zeroed) storage from their first user: making 5 x w x h x n bytes that no view reads
        // yet was most of a volume's start.
        if (kind.type == kVolumeDataTexture)
          made = texture->Upload3D(nullptr, volume.size[0], volume.size[1], layout.depth) == 0;
        else
          texture->Defer3D(volume.size[0], volume.size[1], layout.depth);
      }
    }
    if (!made) {
      // Out of GPU memory: nothing half made stays behind.
      for (GrowArray<std::int32_t>* list :
           {&volume.dataTextures, &volume.cutTextures, &volume.indexTextures}) {
        for (std::int32_t i = list->count - 1; i >= 0; --i) core.RemoveMemoryObject((*list)[i]);
        list->Clear();
      }
      volume.split = 0;
    }
  }
  if (!made) {
    host_.SetRenderError(kTooLargeForGpuText);
    host_.Notify(WM_RENDER_ERROR, 0, 0);
    return 0;
  }
  return 1;
}

void VolumeUpload::Store(const VolumeData& volume, const GrowArray<std::int32_t>& ids,
                         std::int32_t first, const void* data, std::int32_t sampleBytes,
                         std::int32_t z, std::int32_t count) {
  vxViewCoreInterface& core = host_.UploadCore();
  const std::int32_t w = volume.size[0], h = volume.size[1];
  const std::size_t slice = std::size_t(w) * h * std::size_t(sampleBytes);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Writing is a first use: a deferred texture gets its storage now.
  if (!volume.split) {
    if (MemoryInterface* t = core.FindMemoryObject(ids[first])) {
      t->EnsureStorage();
      t->UploadSlices(data, w, h, count, z);
    }
    return;
  }
  const std::int32_t half = (volume.size[2] + 1) / 2;
  // The first texture holds stored slices below half + 4, the second those from half - 4 on.
  const std::int32_t firstEnd = std::min(z + count, half + kSplitOverlap);
  if (firstEnd > z)
    if (MemoryInterface* t = core.FindMemoryObject(ids[first]);
        t && t->EnsureStorage() != kNoGlName)
      t->UploadSlices(bytes, w, h, firstEnd - z, z);
  const std::int32_t secondBegin = std::max(z, half - kSplitOverlap);
  if (z + count > secondBegin)
    if (MemoryInterface* t = core.FindMemoryObject(ids[first + 1]);
        t && t->EnsureStorage() != kNoGlName)
      t->UploadSlices(bytes + std::size_t(secondBegin - z) * slice, w, h, z + count - secondBegin,
                      secondBegin - half + kSplitOverlap);
}

std::int32_t VolumeUpload::LoadDataFile(VolumeData& volume) {
  if (volume.dataPath.empty()) return 0;
  // A handler run by a load's pump never starts another load: it would read into the
  // textures the running one is filling.
  if (Busy()) return 0;
  Scope scope(*this);
  std::int32_t result = LoadData(volume);
  host_.Notify(WM_VOLUME_LOAD_ENDED, 0, 0);
  if (volume.bitsAllocated == 8 || volume.bitsAllocated == 16) {
    volume.textureOffset = std::int16_t(std::clamp(-std::int32_t(volume.minValue), -32768, 32767));
  } else {
    result = 0;
  }
  return result;
}

std::int32_t VolumeUpload::LoadData(VolumeData& volume) {
  const platform::OpenedFile file = platform::OpenRegularFile(volume.dataPath);
  if (!file.fd) return 0;
  host_.Notify(WM_VOLUME_LOAD_STARTED, 0, 0);
  const std::int32_t bits = volume.bitsAllocated;
  if ((bits != 8 && bits != 16) || !SizesUsable(volume)) return 0;
  const std::int32_t w = volume.size[0], h = volume.size[1], n = volume.size[2];
  if (MaximumImageEnabled) {
    if (!AboveLoadLimits(volume)) volume.maximumImage.Resize(w * h);
    volume.maximumReady = 0;
    volume.maximumFirstSlice = 1;
  }
  // Longer is as wrong as shorter: the bytes were written for another description.
  if (file.size != VolumeBytes(volume, bits / 8)) {
    host_.ShowMessage(FormatPath(kFileSizeMismatchText, volume.dataPath));
    return 0;
  }
  if (AboveLoadLimits(volume)) {
    host_.ShowMessage(kDataTooLargeText);
    return 0;
  }
  // Within the limits: a slice is at most 8 MiB, the volume at most 32 GiB.
  const std::int32_t pixels = w * h;
  const std::int64_t sliceBytes = std::int64_t(pixels) * (bits / 8);
  const std::int32_t chunk = SliceOrderFlag == 1 ? std::int32_t(kLoadChunkBytes / sliceBytes) : 1;
  if (chunk < 1) return 0;
  posix_fadvise(file.fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  // The minimum scan reads the whole file before the first sample can be stored. It needs no
  // GL: it runs beside the making of the textures, whose storage the driver clears and which
  // takes as long as reading the file.
  struct Scan {
    bool read = true;
    std::int32_t raw = 30000;
  };
  std::future<Scan> scan;
  if (volume.rescale)
    scan = std::async(std::launch::async, [fd = file.fd.Get(), chunk, n, sliceBytes, pixels, bits] {
      Scan result;
      const std::int64_t bytes = std::min<std::int64_t>(chunk, n) * sliceBytes;
      std::unique_ptr<std::uint8_t[]> part =
          std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(bytes));
      for (std::int32_t i = 0; i < n && result.read; i += chunk) {
        const std::int32_t c = std::min(chunk, n - i);
        result.read = ReadAt(fd, i * sliceBytes, part.get(), c * sliceBytes);
        if (result.read) ScanMinimum(part.get(), std::size_t(c) * pixels, bits, result.raw);
      }
      return result;
    });
  if (volume.dataTextures.count == 0) MakeTextures(volume);
  if (volume.dataTextures.count < (volume.split ? 2 : 1)) return 0;  // the scan is waited for
  vxViewCoreInterface& core = host_.UploadCore();
  for (std::int32_t id : volume.dataTextures)
    if (MemoryInterface* t = core.FindMemoryObject(id))
      t->SetPixelType(bits == 8 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT);

  const std::size_t bufferBytes = std::size_t(std::min<std::int64_t>(chunk, n) * sliceBytes);
  std::unique_ptr<std::uint8_t[]> buffer =
      std::make_unique_for_overwrite<std::uint8_t[]>(bufferBytes);

  if (volume.rescale) {
    const Scan scanned = scan.get();
    if (!scanned.read) return 0;
    volume.minValue = RescaledMinimum(scanned.raw, volume.slope, volume.intercept);
  }

  const bool forward = SliceOrderFlag == 1;
  for (std::int32_t i = 0; i < n; i += chunk) {
    const std::int32_t c = std::min(chunk, n - i);
    // The file was long enough when it was opened; one that shrank since is a failed load.
    if (!ReadAt(file.fd.Get(), i * sliceBytes, buffer.get(), c * sliceBytes)) return 0;
    if (!volume.split) {
      host_.Notify(WM_VOLUME_LOAD_PROGRESS, i, n);
      host_.PumpMessages();
      if (volume.rescale) RescaleInShares(buffer.get(), c * h, std::size_t(w), bits, volume);
      if (MaximumImageEnabled)
        for (std::int32_t k = 0; k < c; ++k)
          AccumulateMaximum(buffer.get() + k * sliceBytes, bits, pixels, volume.maximumImage.data,
                            volume.maximumFirstSlice);
      Store(volume, volume.dataTextures, 0, buffer.get(), bits / 8, forward ? i : n - 1 - i, c);
    } else {
      for (std::int32_t k = 0; k < c; ++k) {
        std::uint8_t* slice = buffer.get() + k * sliceBytes;
        host_.Notify(WM_VOLUME_LOAD_PROGRESS, i + k, n);
        host_.PumpMessages();
        if (volume.rescale) RescaleInShares(slice, h, std::size_t(w), bits, volume);
        if (MaximumImageEnabled)
          AccumulateMaximum(slice, bits, pixels, volume.maximumImage.data,
                            volume.maximumFirstSlice);
        Store(volume, volume.dataTextures, 0, slice, bits / 8, forward ? i + k : n - 1 - (i + k),
              1);
        if (RenderWhileLoading && k + 1 < c) host_.RenderLoadingFrame();
      }
    }
    if (MaximumImageEnabled) volume.maximumReady = 1;
    if (RenderWhileLoading) host_.RenderLoadingFrame();
  }
  // Bytes written over the file while it was read (of the same length or not) mix two volumes.
  if (platform::IdentityOfFd(file.fd.Get()) != file.identity ||
      platform::IdentityOfPath(volume.dataPath) != file.identity) {
    host_.ShowMessage(FormatPath(kFileChangedWhileLoadingText, volume.dataPath));
    return 0;
  }
  host_.Notify(WM_VOLUME_LOAD_PROGRESS, n, n);
  host_.PumpMessages();
  return 1;
}

std::int32_t VolumeUpload::LoadSignFile(VolumeData& volume) {
  if (volume.signPath.empty()) return 0;
  if (Busy()) return 0;
  Scope scope(*this);
  const std::int32_t result = LoadSign(volume);
  host_.Notify(WM_INDEX_LOAD_ENDED, 0, 0);
  return result;
}

std::int32_t VolumeUpload::LoadSign(VolumeData& volume) {
  const platform::OpenedFile file = platform::OpenRegularFile(volume.signPath);
  if (!file.fd) return 0;
  host_.Notify(WM_INDEX_LOAD_PROGRESS, 0, 0);
  if (!SizesUsable(volume)) return 0;
  const std::int32_t w = volume.size[0], h = volume.size[1], n = volume.size[2];
  if (file.size < VolumeBytes(volume, 1)) {
    host_.ShowMessage(FormatPath(kFileSizeMismatchText, volume.signPath));
    return 0;
  }
  if (AboveLoadLimits(volume)) {
    host_.ShowMessage(kDataTooLargeText);
    return 0;
  }
  const std::int64_t sliceBytes = std::int64_t(w) * h;
  const std::int64_t volumeBytes = sliceBytes * n;
  if (volume.dataTextures.count == 0) MakeTextures(volume);
  if (volume.indexTextures.count < (volume.split ? 2 : 1)) return 0;

  const std::int32_t chunk = SliceOrderFlag == 1 ? std::int32_t(kLoadChunkBytes / sliceBytes) : 1;
  if (chunk < 1) return 0;
  // A file longer than the volume carries a header before the slices.
  const std::int64_t start = file.size - volumeBytes;
  const std::size_t bufferBytes = std::size_t(std::min<std::int64_t>(chunk, n) * sliceBytes);
  std::unique_ptr<std::uint8_t[]> buffer =
      std::make_unique_for_overwrite<std::uint8_t[]>(bufferBytes);
  const bool forward = SliceOrderFlag == 1;
  for (std::int32_t i = 0; i < n; i += chunk) {
    const std::int32_t c = std::min(chunk, n - i);
    if (!ReadAt(file.fd.Get(), start + i * sliceBytes, buffer.get(), c * sliceBytes)) return 0;
    if (!volume.split) {
      host_.Notify(WM_INDEX_LOAD_PROGRESS, i, n);
      host_.PumpMessages();
      Store(volume, volume.indexTextures, 0, buffer.get(), 1, forward ? i : n - 1 - i, c);
    } else {
      for (std::int32_t k = 0; k < c; ++k) {
        host_.Notify(WM_INDEX_LOAD_PROGRESS, i + k, n);
        host_.PumpMessages();
        Store(volume, volume.indexTextures, 0, buffer.get() + k * sliceBytes, 1,
              forward ? i + k : n - 1 - (i + k), 1);
        if (RenderWhileLoading && k + 1 < c) host_.RenderLoadingFrame();
      }
    }
    if (RenderWhileLoading) host_.RenderLoadingFrame();
  }
  host_.Notify(WM_INDEX_LOAD_ENDED, n, n);
  host_.PumpMessages();
  return 1;
}

std::int32_t VolumeUpload::UploadIndexSlice(VolumeData& volume, const std::uint8_t* slice,
                                            std::int32_t sliceIndex, std::int32_t ringIndex) {
  if (AboveLoadLimits(volume)) {
    host_.ShowMessage(kDataTooLargeText);
    return -1;
  }
  if (Busy() || !slice || !SizesUsable(volume)) return -2;
  Scope scope(*this);
  if (volume.dataTextures.count == 0) MakeTextures(volume);
  const std::int32_t n = volume.size[2];
  const std::int32_t per = volume.split ? 2 : 1;
  if (ringIndex < 0 || per * ringIndex + per > volume.indexTextures.count) return -2;
  if (sliceIndex < 0 || sliceIndex >= n) return -2;
  glGetError();  // what earlier work left is not this upload's
  host_.Notify(WM_INDEX_LOAD_PROGRESS, sliceIndex, n);
  host_.PumpMessages();
  const std::int32_t z = SliceOrderFlag == 1 ? sliceIndex : n - 1 - sliceIndex;
  Store(volume, volume.indexTextures, per * ringIndex, slice, 1, z, 1);
  glGetError();
  return 0;
}

void VolumeUpload::NotifyIndexUploadStart() { host_.Notify(WM_INDEX_LOAD_PROGRESS, 0, 0); }

void VolumeUpload::NotifyIndexUploadEnd() { host_.Notify(WM_INDEX_LOAD_ENDED, 0, 0); }

}  // namespace vx::tridex

/*
 * Turns the bytes of a NIfTI-1 image into 0..255 slices on demand. Both open calls fill the reader
 * and then run the same header check, which settles the datatype, the data offset and the three
 * sizes that ReadSlice later works from. Reading a slice computes byte positions from those stored
 * sizes, converts voxel by voxel and leaves zeros where the file has no data. An open must succeed
 * first, because until then the slice count is 0 and no slice is read.
 */
#include "workstation/modes/nifti_index_import.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace vx::tridex {
namespace {

// Copies the bytes instead of casting the pointer, because voxel data may start at any whole byte
// offset and so need not be aligned for T.
template <class T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // the files are little-endian, as this machine is
  return v;
}

// The lower test is compiled only for signed types, since an unsigned value can't be negative. A
// 16-bit -3 gives 0, 300 gives 255 and 77 stays 77.
template <class T>
std::uint8_t ClampInteger(T v) {
  if constexpr (std::is_signed_v<T>) {
    if (v <= 0) return 0;
  }
  if (v >= 255) return 255;
  return std::uint8_t(v);
}

// Limits are tested before rounding, so lround only sees values between 0 and 255: 0.4 gives 0 and
// 254.6 gives 255.
std::uint8_t ClampReal(double v) {
  if (!(v > 0.0)) return 0;  // NaN too
  if (v >= 255.0) return 255;
  return std::uint8_t(std::lround(v));
}

}  // namespace

std::int32_t NiftiIndexSource::BytesPerVoxel(std::int16_t datatype) {
  switch (datatype) {
    case 2:    // unsigned char
    case 256:  // signed char
      return 1;
    case 4:    // signed short
    case 512:  // unsigned short
      return 2;
    case 8:    // signed int
    case 768:  // unsigned int
    case 16:   // float
      return 4;
    case 64:    // double
    case 1024:  // long long
    case 1280:  // unsigned long long
      return 8;
    default: return 0;
  }
}

NiftiIndexResult NiftiIndexSource::Open(const std::string& path) {
  reader_.reportOn = 0;
  if (reader_.Open(path) != 0) return NiftiIndexResult::kOpenFailed;
  return Analyse();
}

NiftiIndexResult NiftiIndexSource::OpenBytes(const std::uint8_t* data, std::size_t size) {
  // The reader's buffer is sized with a 32-bit count, so a larger size must be turned away before
  // the cast.
  if (size > std::size_t(INT32_MAX)) return NiftiIndexResult::kOpenFailed;
  reader_.Free();
  reader_.reportOn = 0;
  reader_.fileImage.Resize(std::int32_t(size));
  if (size > 0) std::memcpy(reader_.fileImage.data, data, size);
  if (reader_.Analyse() != 0) return NiftiIndexResult::kNoHeader;
  return Analyse();
}

NiftiIndexResult NiftiIndexSource::Analyse() {
  // Zeroed first, so that a refusal further down leaves no slice for ReadSlice to accept.
  width_ = height_ = slices_ = 0;
  const std::int64_t length = reader_.fileImage.count;
  if (reader_.header == nullptr || length < NiftiReader::kHeaderSize)
    return NiftiIndexResult::kNoHeader;
  const std::uint8_t* h = reader_.header;
  if (Load<std::int32_t>(h) != NiftiReader::kHeaderSize) return NiftiIndexResult::kNoHeader;
  datatype_ = reader_.Datatype();
  bytesPerVoxel_ = BytesPerVoxel(datatype_);
  if (bytesPerVoxel_ == 0) return NiftiIndexResult::kUnsupportedType;

  const float voxOffset = Load<float>(h + 108);
  // Finiteness is tested first, and the later cast to a 64-bit integer relies on it. An offset
  // equal to the file length passes and simply yields no voxels.
  if (!std::isfinite(voxOffset) || voxOffset < 0.0f || voxOffset != std::floor(voxOffset) ||
      double(voxOffset) > double(length))
    return NiftiIndexResult::kBadOffset;
  dataOffset_ = voxOffset >= 1.0f ? std::int64_t(voxOffset) : std::int64_t(reader_.dataOffset);

  // Sizes below 1 give no voxels; dims beyond dim[0] count as 1 as the format says.
  const std::int16_t rank = reader_.Dim(0);
  // With dim[0] = 2, a 512 x 512 image gets a slice count of 1, whatever dim[3] holds. A negative
  // size becomes 0.
  const auto dim = [&](int i) -> std::int32_t {
    if (i > rank) return 1;
    return std::max<std::int32_t>(0, reader_.Dim(i));
  };
  width_ = dim(1);
  height_ = dim(2);
  slices_ = dim(3);
  return NiftiIndexResult::kOk;
}

// Handles the same datatype codes as BytesPerVoxel; a type added to one must be added to the
// other, or its voxels read as 0.
std::uint8_t NiftiIndexSource::ValueAt(const std::uint8_t* p) const {
  switch (datatype_) {
    case 2: return *p;
    case 256: return ClampInteger(std::int8_t(*p));
    case 4: return ClampInteger(Load<std::int16_t>(p));
    case 512: return ClampInteger(Load<std::uint16_t>(p));
    case 8: return ClampInteger(Load<std::int32_t>(p));
    case 768: return ClampInteger(Load<std::uint32_t>(p));
    case 16: return ClampReal(Load<float>(p));
    case 64: return ClampReal(Load<double>(p));
    case 1024: return ClampInteger(Load<std::int64_t>(p));
    case 1280: return ClampInteger(Load<std::uint64_t>(p));
    default: return 0;
  }
}

std::int64_t NiftiIndexSource::ReadSlice(std::int32_t slice, std::int32_t width,
                                         std::int32_t height, std::uint8_t* out) const {
  if (width < 1 || height < 1) return 0;
  std::memset(out, 0, std::size_t(width) * std::size_t(height));
  if (slice < 0 || slice >= slices_ || bytesPerVoxel_ == 0) return 0;
  const std::int64_t length = reader_.fileImage.count;
  // Row and slice steps use the file's own width and height, not the caller's, and are computed in
  // 64 bits. For 512 x 512 voxels of 2 bytes and data at 352, slice 2 starts at 352 + 2 * 512 *
  // 1024 = 1048928.
  const std::int64_t rowBytes = std::int64_t(width_) * bytesPerVoxel_;
  const std::int64_t sliceStart =
      dataOffset_ + std::int64_t(slice) * std::int64_t(height_) * rowBytes;
  const std::int32_t rows = std::min(height, height_);
  const std::int32_t columns = std::min(width, width_);
  std::int64_t taken = 0;
  for (std::int32_t y = 0; y < rows; ++y) {
    const std::int64_t rowStart = sliceStart + std::int64_t(y) * rowBytes;
    // Later rows start further on still, so nothing more can be found; the rest of the output is
    // already zero.
    if (rowStart >= length) break;
    // Only the voxels whose bytes lie wholly in the file.
    const std::int64_t inFile = (length - rowStart) / bytesPerVoxel_;
    // Five bytes left with 2-byte voxels allow two voxels. The minimum is taken in 64 bits, before
    // narrowing.
    const std::int32_t n = std::int32_t(std::min<std::int64_t>(columns, inFile));
    const std::uint8_t* src = reader_.fileImage.data + rowStart;
    // The output advances by the caller's width, so a narrower file leaves zeros at the right of
    // each row.
    std::uint8_t* dst = out + std::size_t(y) * std::size_t(width);
    for (std::int32_t x = 0; x < n; ++x) dst[x] = ValueAt(src + std::int64_t(x) * bytesPerVoxel_);
    taken += n;
  }
  return taken;
}

}  // namespace vx::tridex

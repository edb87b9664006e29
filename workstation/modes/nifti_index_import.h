// An index volume taken from a NIfTI-1 file: the voxel data from vox_offset, converted by value
// to index values 0..255 and handed out one volume slice at a time.
//
// Contract:
// - Qt-free; any thread, one object per import.
// - The file is outside input: nothing is read outside the bytes read from it. The header must
//   be a little-endian NIfTI-1 header (sizeof_hdr 348); vox_offset must lie inside the file
//   (or be 0, as an ANALYZE pair leaves it, in which case the data follows the extensions).
// - Values of every integer and float datatype are clamped to 0..255 (floats rounded, NaN 0);
//   colour and complex datatypes are refused.
// - A volume slice the file does not hold (more slices, or smaller slices, than the file has)
//   is 0 where the file has nothing; a slice is never repeated.
#pragma once

#include <cstdint>
#include <string>

#include "shared/nifti_reader.h"

namespace vx::tridex {

enum class NiftiIndexResult {
  kOk,
  kOpenFailed,       // the file does not open or read
  kNoHeader,         // shorter than a header, or not a little-endian NIfTI-1 header
  kUnsupportedType,  // colour, complex or unknown datatype
  kBadOffset,        // vox_offset outside the file, negative or not a whole number
};

class NiftiIndexSource {
 public:
  NiftiIndexSource() = default;
  NiftiIndexSource(const NiftiIndexSource&) = delete;
  NiftiIndexSource& operator=(const NiftiIndexSource&) = delete;

  NiftiIndexResult Open(const std::string& path);
  // The same over bytes already in memory (copied).
  NiftiIndexResult OpenBytes(const std::uint8_t* data, std::size_t size);

  // The file's dim[1], dim[2], dim[3] (after a successful open; 0 before).
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::int32_t Slices() const { return slices_; }
  std::int16_t Datatype() const { return datatype_; }
  std::int64_t DataOffset() const { return dataOffset_; }
  bool SizeMatches(std::int32_t width, std::int32_t height, std::int32_t slices) const {
    return width == width_ && height == height_ && slices == slices_;
  }

  // Writes volume slice `slice` (width x height bytes, the volume's sizes) into `out`: the file's
  // slice of the same number over the common rows and columns, 0 elsewhere. Returns the number
  // of voxels taken from the file (0 for a slice the file does not hold).
  std::int64_t ReadSlice(std::int32_t slice, std::int32_t width, std::int32_t height,
                         std::uint8_t* out) const;

  // Bytes per voxel of a datatype this import reads; 0 for one it refuses.
  static std::int32_t BytesPerVoxel(std::int16_t datatype);

 private:
  NiftiIndexResult Analyse();
  std::uint8_t ValueAt(const std::uint8_t* p) const;

  NiftiReader reader_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t slices_ = 0;
  std::int16_t datatype_ = 0;
  std::int32_t bytesPerVoxel_ = 0;
  std::int64_t dataOffset_ = 0;
};

}  // namespace vx::tridex

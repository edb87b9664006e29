// The geometry and value summary of one parsed DICOM file.
#pragma once

#include <cstdint>

namespace vx {

// Bits of ImageInfo::flags: which fields the file gave. A field whose bit is
// clear holds 0.
enum ImageInfoFlag : std::uint32_t {
  kInfoSize = 0x001,
  kInfoSpacing = 0x002,
  kInfoPosition = 0x004,
  kInfoOrientation = 0x008,
  kInfoBitsAllocated = 0x010,
  kInfoSamplesPerPixel = 0x020,
  kInfoRescaleSlope = 0x040,
  kInfoRescaleIntercept = 0x080,
  kInfoWindow = 0x100,
  kInfoPixelData = 0x200,
  kInfoSliceLocation = 0x400,
};

class ImageInfo {
 public:
  ImageInfo() = default;
  ImageInfo(const ImageInfo&) = default;
  ImageInfo& operator=(const ImageInfo&) = default;
  virtual ~ImageInfo() = default;

  std::int32_t columns = 0;
  std::int32_t rows = 0;
  float spacing[2] = {0.0f, 0.0f};
  float position[3] = {0.0f, 0.0f, 0.0f};
  float orientation[6] = {0.0f, 0.0f, 0.0f,
                          0.0f, 0.0f, 0.0f};  // row direction, then column direction
  std::int32_t bitsAllocated = 0;
  std::int32_t samplesPerPixel = 0;
  float rescaleSlope = 0.0f;
  float rescaleIntercept = 0.0f;
  float windowWidth = 0.0f;
  float windowCenter = 0.0f;
  std::uint32_t flags = 0;
  float sliceLocation = 0.0f;
};

}  // namespace vx

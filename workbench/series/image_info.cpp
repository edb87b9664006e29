/*
 * Condenses the analyzer's parsed elements into one summary record, setting a flag bit for each
 * value whose lookup succeeds, so it has to run after the elements are filled.
 */
#include "workbench/series/image_info.h"

#include "workbench/series/dicom_file_analyzer.h"

namespace vx {

// With no elements it returns early and leaves imageInfo as it was; otherwise a fresh record
// replaces it, so no flag or value carries over from an earlier call.
void DicomFileAnalyzer::BuildImageInfo() {
  if (elements.count == 0) return;
  imageInfo = std::make_unique<ImageInfo>();
  ImageInfo& info = *imageInfo;

  if (GetSize(info.columns, info.rows)) info.flags |= kInfoSize;
  if (const DicomElementRecord* r = FindElement(DicomTagKey(0x0020, 0x0032)))
    if (r->ParseNumbers(fileBytes, info.position, 3) > 0) info.flags |= kInfoPosition;
  if (GetSamplesPerPixel(info.samplesPerPixel)) info.flags |= kInfoSamplesPerPixel;
  if (GetPixelSpacing(info.spacing)) info.flags |= kInfoSpacing;
  if (const DicomElementRecord* r = FindElement(DicomTagKey(0x0020, 0x0037)))
    if (r->ParseNumbers(fileBytes, info.orientation, 6) > 0) info.flags |= kInfoOrientation;
  if (GetSliceLocation(info.sliceLocation)) info.flags |= kInfoSliceLocation;
  if (GetBitsAllocated(info.bitsAllocated)) info.flags |= kInfoBitsAllocated;
  // Read into locals because a window needs both halves: width 400 without a center leaves both
  // fields 0 and kInfoWindow clear.
  float width = 0.0f;
  float center = 0.0f;
  const std::int32_t haveWidth = GetWindowWidth(width);
  const std::int32_t haveCenter = GetWindowCenter(center);
  if (haveWidth && haveCenter) {
    info.windowWidth = width;
    info.windowCenter = center;
    info.flags |= kInfoWindow;
  }
  if (GetRescaleIntercept(info.rescaleIntercept)) info.flags |= kInfoRescaleIntercept;
  if (GetRescaleSlope(info.rescaleSlope)) info.flags |= kInfoRescaleSlope;
  // Only presence and a non-zero length count here; the pixels are not decoded.
  const DicomElementRecord* pixels = FindElement(kTagPixelData);
  if (pixels != nullptr && pixels->valueLength != 0) info.flags |= kInfoPixelData;
}

}  // namespace vx

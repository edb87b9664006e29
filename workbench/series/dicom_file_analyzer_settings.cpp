/*
 * Copies the workbench settings into the DICOM reader's options.
 */
#include "workbench/series/dicom_file_analyzer_settings.h"

#include "workbench/series/settings.h"

namespace vx {

DicomReaderOptions CurrentDicomReaderOptions() {
  // Filled by position: keep DicomReaderOptions' field order.
  return {Settings().FileLoadMaxSize, Settings().DumpFlags};
}

}  // namespace vx

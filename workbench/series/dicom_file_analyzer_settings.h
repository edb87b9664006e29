// The reader's options as the workbench settings hold them now; every reader the series model
// makes takes them, so a change in the settings dialog reaches the next file read.
#pragma once

#include "workbench/series/dicom_file_analyzer.h"

namespace vx {

DicomReaderOptions CurrentDicomReaderOptions();

}  // namespace vx

#include "workbench/series/dicom_file_analyzer.h"
#include "workbench/series/settings.h"

namespace vx {

std::int32_t DicomReaderFileLoadMaxSize() { return Settings().FileLoadMaxSize; }
std::int32_t DicomReaderDumpFlags() { return Settings().DumpFlags; }

}  // namespace vx

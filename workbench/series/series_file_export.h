// Series file export: copies of a series' DICOM files, or BMP renderings of its frames, into the
// export folder, optionally dealt into numbered group folders. FileEntity::CopyFilesToFolder is
// defined in series_file_export.cpp with the operation for all series of one patient.
//
// No export ever replaces an existing file: a DICOM copy onto an existing name is skipped, and a
// rendering takes the next free name "<name>(n).bmp".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

class SeriesCollection;

// Left by the save and export dialog: the number typed for splitting a series (groups, or files
// per group with ExportSplitByFileCount 1), kept only in memory.
extern std::int32_t ExportSplitCount;        // 1 at start
extern std::int32_t ExportSplitByFileCount;  // 0 at start
// The window the 2D viewer publishes at each confirmed capture; BMP renderings use it.
extern float ExportWindowWidth;
extern float ExportWindowLevel;

// The 1-based group of each of `imageCount` images in slice order, or an empty list when the
// series is not split: images are dealt round-robin over G groups, G = N (splitByFileCount 0,
// used when N > 1) or ceil(imageCount / N) (splitByFileCount 1, used when N >= 1).
std::vector<std::int32_t> ExportGroupsOf(std::int32_t imageCount, std::int32_t n,
                                         std::int32_t splitByFileCount);

// Exports every series named by `seriesIds` (a patient panel's entries, in panel order) into
// `folder` with index -1 and `mode`, creating the folder first; ids without a series are
// skipped. Then asks whether to open the folder and opens it on OK.
void CopySelectedSeriesToFolder(SeriesCollection& collection,
                                const std::vector<std::int32_t>& seriesIds,
                                const std::string& folder, std::int32_t mode);

}  // namespace vx

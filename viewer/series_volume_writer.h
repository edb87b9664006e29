// The series volume writer behind the viewer's "Create Vol" button: groups files into series by
// series instance UID, orders each series' slices along its normal, and writes a series of more
// than one file as a raw volume "%sDataInfo_%d.Vol" (rows x columns signed 16-bit little-endian
// values a slice, value = slope x stored value + intercept, truncated toward zero and held to the
// 16-bit range) with its description "%sDataInfo_%d.ini" ([DataInfo], version "20140912").
//
// A series is written only when every file loads with one-sample pixels of one size; otherwise
// nothing of it is written and it does not count. The dialog part (the folder, the questions,
// the messages) is CreateVolumes in viewer/create_volumes.h. No window here; UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/records.h"

namespace vx::lite {

inline constexpr char kVolumeDescriptionVersion[] = "20140912";
inline constexpr char kVolumeDescriptionSection[] = "DataInfo";

// Results of WriteSeriesVolume.
enum SeriesVolumeResult : std::int32_t {
  kSeriesVolumeWritten = 0,
  kSeriesVolumeCreateFailed = 1,   // the volume file cannot be created: nothing written
  kSeriesVolumeSizesDisagree = 2,  // its slices differ in columns or rows: nothing written
  kSeriesVolumeNoPixels = 3,  // a file does not load or has no one-sample pixels: nothing written
  kSeriesVolumeWriteFailed = 4,  // writing the volume or its description failed: both removed
};

// "%sDataInfo_%d.Vol" and "%sDataInfo_%d.ini" of a folder (with its trailing "/") and index.
std::string SeriesVolumePath(const std::string& folder, int index);
std::string SeriesDescriptionPath(const std::string& folder, int index);

// The series of the files, in the order of their first file; files that do not load are left
// out. Each series' files are sorted (SortSeriesByPosition). Answers the number of series.
int GroupIntoSeries(const std::vector<std::string>& files,
                    std::vector<std::unique_ptr<SeriesInfo>>& series);
// Largest position first; equal positions keep their order.
void SortSeriesByPosition(SeriesInfo& series);
// An empty or unreadable orientation keeps the normal; otherwise row x column, normalised.
void SeriesNormalFromOrientation(std::string_view orientation, SeriesInfo& series);
// The distance between the planes of two slices: |n . (p2 - p1)| with n the normalised row x
// column; 1 when a position has fewer than three parts, the orientation five or fewer, or its
// directions are parallel or empty.
float SliceDistanceFromPositions(std::string_view firstPosition, std::string_view secondPosition,
                                 std::string_view orientation);

// Writes series `index` into the folder, slices first to last in sorted order (forward) or last
// to first. Existing files of those names are replaced, both or neither (platform::
// ReplacingFile): the caller asks first. A failure's errno goes into `error` when given.
SeriesVolumeResult WriteSeriesVolume(const SeriesInfo& series, const std::string& folder, int index,
                                     bool forward, int* error = nullptr);

// What WriteVolumes did, for the messages of the dialog.
struct VolumesOutcome {
  int written = 0;                       // series whose volume and description were written
  std::vector<std::string> failedPaths;  // volumes that could not be created or written
  std::vector<int> failedErrors;         // the errno of each, 0 when unknown
  struct Skipped {
    std::string series;      // its description, else its UID
    SeriesVolumeResult why;  // kSeriesVolumeSizesDisagree or kSeriesVolumeNoPixels
  };
  std::vector<Skipped> skipped;  // series left out, neither written nor counted
};

// The outputs of the series WriteVolumes would write (those of more than one file) that exist in
// the folder already.
std::vector<std::string> ExistingOutputs(const std::vector<std::unique_ptr<SeriesInfo>>& series,
                                         const std::string& folder);
// WriteSeriesVolume for every series of more than one file, series i as index i.
VolumesOutcome WriteVolumes(const std::vector<std::unique_ptr<SeriesInfo>>& series,
                            const std::string& folder, bool forward);

}  // namespace vx::lite

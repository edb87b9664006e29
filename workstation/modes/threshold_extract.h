// Threshold extraction of skin layers into a volume's index: each slice of the raw data file is
// smoothed, cut to a value range, and every region whose outer contour is long enough is written
// as its contour line (1) and its inside (4); everything else of such a slice becomes 3.
//
// Contract:
// - UI thread; Qt-free. One extraction at a time: a call made while another runs (from a handler
//   that the progress pump ran) is refused with kBusy and touches nothing.
// - The data file is outside input: it is opened with platform::OpenRegularFile and read one
//   slice at a time; the extraction stops before the first slice the file does not hold whole.
// - Samples are read with the description's data type: signed or unsigned 16-bit little-endian.
// - The sink receives Progress once before every slice (0..1000) and once with 1000 at the end,
//   and Slice for every slice that has at least one long contour; other slices are not handed
//   out, so their index stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vx::tridex {

struct ThresholdExtractParams {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t slices = 0;
  float low = -300.0f;  // volume values (after rescale)
  float high = 4000.0f;
  float slope = 1.0f;
  std::int32_t intercept = 0;
  bool unsignedSamples = false;  // the description's PixelRepresentation 0
};

enum class ExtractResult {
  kDone,       // every slice read
  kShortFile,  // stopped before a slice the file does not hold whole
  kNoFile,     // the data file does not open (nothing else happened)
  kZeroSlope,  // a rescale slope of 0 (or not finite) maps no value to a sample
  kBadSize,    // a size below 1 or a slice too large to hold
  kBusy,       // another extraction is running
};

class ExtractSink {
 public:
  virtual void Progress(std::int32_t permille) = 0;
  // Labels of slice `slice` (width x height bytes).
  virtual void Slice(const std::uint8_t* labels, std::int32_t slice) = 0;

 protected:
  ~ExtractSink() = default;
};

struct ExtractOutcome {
  ExtractResult result = ExtractResult::kNoFile;
  std::int32_t slicesRead = 0;
  std::int32_t slicesLabelled = 0;
};

// The sample range [rawLow, rawHigh] that the volume range maps to, ordered; false for a slope
// that maps nothing (0 or not finite). Bounds beyond the 32-bit range are clamped.
bool RawThresholdBounds(const ThresholdExtractParams& params, std::int32_t& rawLow,
                        std::int32_t& rawHigh);

// The labels of one slice of samples; false (labels untouched) when no region of the range has a
// contour of more than 80 points. The 3 x 3 binomial smoothing keeps the border samples as they
// are, so a border of air stays outside a range that holds 0.
bool LabelSliceByThreshold(const std::int32_t* samples, std::int32_t width, std::int32_t height,
                           std::int32_t rawLow, std::int32_t rawHigh, std::uint8_t* labels);

ExtractOutcome ExtractByThreshold(const std::string& dataPath, const ThresholdExtractParams& params,
                                  ExtractSink& sink);

}  // namespace vx::tridex

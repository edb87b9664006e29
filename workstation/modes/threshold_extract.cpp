/*
 * Turns a file of 16-bit samples into label slices, with 1 on the contour, 4 inside and 3 outside,
 * and hands them to a sink one by one. ExtractByThreshold converts the bounds to raw sample units
 * once, then reads the slices in file order through one set of buffers. Each slice goes to
 * LabelSliceByThreshold, which smooths, thresholds, traces contours and fills around each selected
 * one. A process-wide flag turns away an extraction started while another runs.
 */
#include "workstation/modes/threshold_extract.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/files.h"
#include "workstation/render/contour.h"

namespace vx::tridex {
namespace {

bool extractionRunning = false;

// Holds the one-at-a-time flag for the length of an extraction.
class RunningGuard {
 public:
  // owns_ takes the old state before the body sets the flag, so a nested call, such as one made
  // from a sink, finds that it does not own it.
  RunningGuard() : owns_(!extractionRunning) { extractionRunning = true; }
  ~RunningGuard() {
    // A refused call must not clear the flag, or it would release the extraction still running.
    if (owns_) extractionRunning = false;
  }
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;
  bool Owns() const { return owns_; }

 private:
  bool owns_;
};

// Converting an out-of-range double to an integer is undefined, hence the limits first. NaN passes
// both tests, so the caller has to reject it beforehand.
std::int32_t ClampToInt(double v) {
  if (v <= double(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= double(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return std::int32_t(v);  // truncation toward zero, as the bounds have always been taken
}

// 3 x 3 binomial smoothing truncated toward zero; the border keeps the samples.
void Smooth(const std::int32_t* in, std::int32_t w, std::int32_t h, std::int32_t* out) {
  std::memcpy(out, in, sizeof(std::int32_t) * std::size_t(w) * std::size_t(h));
  for (std::int32_t y = 1; y + 1 < h; ++y) {
    for (std::int32_t x = 1; x + 1 < w; ++x) {
      const std::int32_t* c = in + std::size_t(y) * std::size_t(w) + std::size_t(x);
      // The weights 1 2 1, 2 4 2, 1 2 1 add up to 16, and the sum is 64-bit because sixteen large
      // samples overflow 32 bits. A lone 1600 among zeros becomes 400, with 200 beside it and 100
      // diagonally. The output must be a separate buffer, since neighbours are read unsmoothed.
      const std::int64_t sum = std::int64_t(c[-w - 1]) + 2 * std::int64_t(c[-w]) + c[-w + 1] +
                               2 * std::int64_t(c[-1]) + 4 * std::int64_t(c[0]) +
                               2 * std::int64_t(c[1]) + c[w - 1] + 2 * std::int64_t(c[w]) +
                               c[w + 1];
      out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::int32_t(sum / 16);
    }
  }
}

// Fills with 255 the 4-connected region of 0 that holds the first 0 in row-major order. The
// pending pixels wait on a stack that grows as needed, so no seed is ever dropped.
void FillFromFirstZero(std::uint8_t* image, std::int32_t w, std::int32_t h,
                       std::vector<std::int64_t>& stack) {
  const std::int64_t total = std::int64_t(w) * h;
  std::int64_t first = 0;
  while (first < total && image[first] != 0) ++first;
  if (first == total) return;
  stack.clear();
  stack.push_back(first);
  // Pixels are coloured when pushed, not when popped, so none enters the stack twice.
  image[first] = 255;
  while (!stack.empty()) {
    const std::int64_t p = stack.back();
    stack.pop_back();
    const std::int32_t x = std::int32_t(p % w);
    const std::int32_t y = std::int32_t(p / w);
    const auto visit = [&](std::int64_t q) {
      if (image[q] == 0) {
        image[q] = 255;
        stack.push_back(q);
      }
    };
    // The column tests stop the fill from wrapping into the neighbouring row.
    if (x > 0) visit(p - 1);
    if (x + 1 < w) visit(p + 1);
    if (y > 0) visit(p - w);
    if (y + 1 < h) visit(p + w);
  }
}

}  // namespace

bool RawThresholdBounds(const ThresholdExtractParams& params, std::int32_t& rawLow,
                        std::int32_t& rawHigh) {
  if (params.slope == 0.0f || !std::isfinite(params.slope)) return false;
  // Inverts value = raw * slope + intercept: low 100 with intercept -1024 and slope 2 gives raw
  // 562.
  const double a = (double(params.low) - params.intercept) / params.slope;
  const double b = (double(params.high) - params.intercept) / params.slope;
  if (std::isnan(a) || std::isnan(b)) return false;
  rawLow = ClampToInt(a);
  rawHigh = ClampToInt(b);
  // A negative slope turns the range round.
  if (rawLow > rawHigh) std::swap(rawLow, rawHigh);
  return true;
}

bool LabelSliceByThreshold(const std::int32_t* samples, std::int32_t width, std::int32_t height,
                           std::int32_t rawLow, std::int32_t rawHigh, std::uint8_t* labels) {
  if (width < 1 || height < 1) return false;
  const std::size_t n = std::size_t(width) * std::size_t(height);
  std::vector<std::int32_t> smoothed(n);
  Smooth(samples, width, height, smoothed.data());
  std::vector<std::uint8_t> mask(n);
  for (std::size_t i = 0; i < n; ++i)
    mask[i] = (smoothed[i] >= rawLow && smoothed[i] <= rawHigh) ? 255 : 0;

  MaskContourTracer tracer(mask.data(), width, height);
  GrowArray<std::int32_t> selected;
  // Without a selected contour the caller's labels are left untouched.
  if (SelectLongContours(tracer, selected) == 0) return false;

  std::memset(labels, 255, n);
  std::vector<std::uint8_t> scratch(n);
  std::vector<std::int64_t> stack;
  // Each contour is filled on a fresh scratch image and only its line and interior are copied, so
  // earlier results outside it survive. Where contours overlap, the later one wins.
  for (std::int32_t k = 0; k < selected.count; ++k) {
    const Contour& contour = *tracer.contours[selected.data[k]];
    std::memset(scratch.data(), 0, n);
    for (std::int32_t i = 0; i < contour.count; ++i) {
      const platform::Point p = contour.data[i];
      if (p.x >= 0 && p.x < width && p.y >= 0 && p.y < height)
        scratch[std::size_t(p.y) * std::size_t(width) + std::size_t(p.x)] = 125;
    }
    // Turns the surroundings to 255, so a remaining 0 is enclosed. For a ring of 8 pixels centred
    // in a 5 x 5 slice, the 16 border pixels are filled and the middle one stays 0 and becomes 4.
    FillFromFirstZero(scratch.data(), width, height, stack);
    for (std::size_t i = 0; i < n; ++i) {
      if (scratch[i] == 125)
        labels[i] = 1;
      else if (scratch[i] == 0)
        labels[i] = 4;
    }
  }
  // 255 now means that no contour claimed the pixel.
  for (std::size_t i = 0; i < n; ++i)
    if (labels[i] == 255) labels[i] = 3;
  return true;
}

ExtractOutcome ExtractByThreshold(const std::string& dataPath, const ThresholdExtractParams& params,
                                  ExtractSink& sink) {
  ExtractOutcome outcome;
  RunningGuard guard;
  if (!guard.Owns()) {
    outcome.result = ExtractResult::kBusy;
    return outcome;
  }
  // Multiplied in 64 bits so the size limit is tested on the true product.
  const std::int64_t pixels = std::int64_t(params.width) * params.height;
  if (params.width < 1 || params.height < 1 || params.slices < 1 || pixels > (1LL << 28)) {
    outcome.result = ExtractResult::kBadSize;
    return outcome;
  }
  std::int32_t rawLow = 0;
  std::int32_t rawHigh = 0;
  if (!RawThresholdBounds(params, rawLow, rawHigh)) {
    outcome.result = ExtractResult::kZeroSlope;
    return outcome;
  }
  platform::OpenedFile file = platform::OpenRegularFile(dataPath);
  if (!file.fd) {
    outcome.result = ExtractResult::kNoFile;
    return outcome;
  }

  const std::size_t n = std::size_t(pixels);
  std::vector<std::uint8_t> bytes(n * 2);
  std::vector<std::int32_t> samples(n);
  std::vector<std::uint8_t> labels(n);
  outcome.result = ExtractResult::kDone;
  for (std::int32_t s = 0; s < params.slices; ++s) {
    // Progress runs in thousandths, rounded: slice 1 of 4 reports 250.
    sink.Progress(std::int32_t(double(s) / params.slices * 1000.0 + 0.5));
    // Read the whole slice or stop; a file that shrinks while it is read ends here too.
    std::size_t got = 0;
    // A read may deliver only part of the request, so it is repeated until the slice is full, the
    // file ends or an error occurs.
    while (got < bytes.size()) {
      const ssize_t r = ::read(file.fd.Get(), bytes.data() + got, bytes.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += std::size_t(r);
    }
    if (got < bytes.size()) {
      outcome.result = ExtractResult::kShortFile;
      break;
    }
    ++outcome.slicesRead;
    for (std::size_t i = 0; i < n; ++i) {
      // Samples are stored low byte first. The bytes FF FF give 65535 unsigned and -1 signed.
      const std::uint16_t v = std::uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      samples[i] = params.unsignedSamples ? std::int32_t(v) : std::int32_t(std::int16_t(v));
    }
    // A slice without a selected contour counts as read but never reaches the sink, and the loop
    // goes on to the next one.
    if (!LabelSliceByThreshold(samples.data(), params.width, params.height, rawLow, rawHigh,
                               labels.data()))
      continue;
    ++outcome.slicesLabelled;
    // The buffer is reused for the next slice, so a sink that keeps the labels has to copy them.
    sink.Slice(labels.data(), s);
  }
  // Sent after a short file too, so the result and not the progress tells whether all slices were
  // read.
  sink.Progress(1000);
  return outcome;
}

}  // namespace vx::tridex

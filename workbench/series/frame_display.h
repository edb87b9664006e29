// The viewer's part of a FrameRenderRequest: how a frame is drawn (FrameDisplay) and what the
// mark operations write and spare (MarkEditing). The series reads only these, never the
// viewer's globals or the settings, so a render or a growing depends on its request and the
// series alone. Callers fill both from the current settings and viewer state with
// FillDisplayParameters (frame_render.h); tests and other callers may set them directly.
//
// The pointers are borrowed: what they point at must outlive the call and must not change
// during it. The defaults draw a plain bilinear grey frame without marks, threshold, value
// colours or sharpening.
#pragma once

#include <cstdint>

#include "shared/buffers.h"

namespace vx {

struct SignColorTable;  // settings.h

// One entry of the pixel test's colour list.
struct ValueColour {
  float value = 0.0f;        // rescaled
  std::uint32_t colour = 0;  // 0x00RRGGBB
};

// FrameDisplay::interpolation; the 16-bit renderers draw nothing for any other value.
inline constexpr std::int32_t kNearestSampling = 0;
inline constexpr std::int32_t kBilinearSampling = 1;

struct FrameDisplay {
  // kBilinearSampling or kNearestSampling; the viewer samples nearest while the pixel test runs.
  std::int32_t interpolation = kBilinearSampling;
  // 16-bit frames: 0 none, 1 the 3x3 convolution, 2 unsharp masking with it; the centre, edge
  // and corner weights of the kernel.
  std::int32_t convolution = 0;
  float convolutionRate[3] = {0.1478f, 0.1183f, 0.0947f};
  // The pixel test's colour list while its colouring is shown (null otherwise); used by the
  // 16-bit renderers in nearest sampling only. Ascending in value.
  const GrowArray<ValueColour>* valueColours = nullptr;
  // The mark colours; null while region marking is off, and then no marks are drawn whatever
  // the request's showMarks and markMask say.
  const SignColorTable* markColours = nullptr;
  // Non-zero: marks in full colour; 0: blended with the grey. `transparency` is the percent the
  // table's red, green and blue were scaled by (RebuildSignColorTables); the grey keeps the rest.
  std::int32_t solidMarks = 1;
  std::int32_t transparency = 20;
  // Non-zero: while marks are drawn, 16-bit pixels inside thresholdLow ... thresholdHigh
  // (rescaled) show thresholdColour (0x00RRGGBB). Fixed-range growing takes the same range.
  std::int32_t showThreshold = 0;
  float thresholdLow = 0.0f;
  float thresholdHigh = 100.0f;
  std::uint32_t thresholdColour = 0x00FF00;
};

// What growing, merging and clearing marks write and spare.
struct MarkEditing {
  std::uint8_t value = 1;  // the mark written
  // The locked flags of the mark values (SignColorEntry::locked); null: nothing is locked.
  const SignColorTable* locks = nullptr;
  // Half the width of the range a growing that starts a new range takes around its seed.
  std::int32_t valueRange = 50;
  // The remembered growing range, rescaled: read when the request says to use it, written
  // back by every growing that starts a new range.
  float rangeLow = 0.0f;
  float rangeHigh = 100.0f;
  // 1-based first and last frame of range growing; growing limits them to the series and
  // writes the limited values back.
  std::int32_t firstFrame = 1;
  std::int32_t lastFrame = 1;
  // Non-zero: everything outside the grown area becomes the region.
  std::int32_t invert = 0;
  // One byte per pixel of the frame; a non-zero byte keeps growing off that pixel. Null or
  // without bytes: nothing is excluded.
  const ByteBuffer* limitMask = nullptr;
};

}  // namespace vx

// Region-marking state of the viewer and the region-marking panel (the FileEntity mark
// operations are defined in marks.cpp; the display switches and the fixed threshold range
// live in frame_render.h).
//
// The mark operations read what they write and spare from the request's marking part
// (frame_display.h), never from the globals below, which are the viewer's state:
// FillDisplayParameters copies them into a request and KeepMarkEditing takes back what a
// growing changed.
//
// Marks are bytes 1 ... 255 (0 unmarked), one per frame pixel, row-major. Every mask an
// operation reads or writes must hold exactly columns x rows bytes of its frame; a mask of any
// other length is refused (-4), so a stale mask of another frame size can never be written
// past its end or copied into a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shared/buffers.h"
#include "workbench/series/frame_display.h"

namespace vx {

// ---- The viewer's marking state, user-interface thread only.

// The value growing (and the viewer's painting) writes.
extern std::uint8_t CurrentMarkValue;
// The remembered growing range in rescaled units.
extern float GrowRangeLow;
extern float GrowRangeHigh;
// 1-based first and last frame of range growing; the viewer resets them for each series.
extern std::int32_t GrowFrameFirst;
extern std::int32_t GrowFrameLast;
// Non-zero: everything outside the grown area becomes the region.
extern std::int32_t GrowInvert;
// One byte per pixel of the current frame; a non-zero byte keeps growing off that pixel.
// Without storage (or with no bytes) nothing is excluded.
extern ByteBuffer LimitMask;

// The marking parameters of the globals above and Settings()' SignValueRange and mark locks.
// The pointers lead into Settings() and LimitMask, so the result is good until either changes.
MarkEditing CurrentMarkEditing();

// Takes back into the globals what a growing wrote into its request's marking part: the
// remembered range and the frame range as limited to the series.
void KeepMarkEditing(const MarkEditing& marking);

// Shows the workbench's two-line message dialog modally. The series cannot reach the shell's
// dialog itself, so the shell installs it; without it nothing is shown.
extern std::function<void(const std::string& firstLine, const std::string& secondLine)>
    ShowMarkMessage;

}  // namespace vx

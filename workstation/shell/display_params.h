// The display parameters of one canvas: the per-index transfer functions with their two GPU
// tables, the default volume-rendering curves (the first colour preset), the view layout list
// with its fixed layouts and geometry edits, and the 256-entry palette.
//
// Contract: UI thread only. The uploads need the render core's context current; without a core
// they only fill the CPU tables. The layout list holds at most 64 entries; entries beyond are
// refused (-1) or skipped by the fixed layouts.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "workstation/render/transfer_function.h"

namespace vx::tridex {

class ShowWork;
class vxViewCoreInterface;

// One view to create: place on the canvas as fractions (y from the bottom), type bit, sub-kind
// (MPR orientation, VR direction, CPR mode), an extra value and the shown flag.
struct WindowLayoutSpec {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  std::int32_t type = 0;
  std::int32_t subKind = 0;
  std::int32_t extra = 0;
  std::int32_t shown = 1;
  bool operator==(const WindowLayoutSpec&) const = default;
};

class DisplayParams {
 public:
  static constexpr int kLayoutLimit = 64;
  static constexpr int kTableWidth = kCurveTableSize;  // 1024
  static constexpr int kTableRows = 256;

  IndexTransferFunctionSet indexFunctions;
  OpacityTransferFunction defaultOpacity;
  ColorTransferFunction defaultColor;
  // Set by the canvas window with the render host; the core the tables are uploaded through.
  ShowWork* renderHost = nullptr;
  vxViewCoreInterface* renderCore = nullptr;
  WindowLayoutSpec layouts[kLayoutLimit];
  std::int32_t layoutCount = 0;
  std::vector<std::uint8_t> palette;  // 256 RGB triples
  std::int32_t paletteEnabled = 0;

  DisplayParams();
  DisplayParams(const DisplayParams&) = delete;
  DisplayParams& operator=(const DisplayParams&) = delete;

  void SetDefaultOpacityCurve();
  void SetDefaultColorCurve();

  // Sample the curve over its own range (updated first) into the first 1024 entries of the index
  // table, repeat that row in all 256 rows and upload the table (1024 x 256) through the core.
  // The core's result (the GL error code), or -1 without a core.
  std::int64_t UploadOpacityTable(OpacityTransferFunction& curve);
  std::int64_t UploadColorTable(ColorTransferFunction& curve);

  // The next free entry with type, sub-kind and extra written (place and shown kept); its
  // index, or -1 when 64 entries are in use.
  int AddLayoutSpec(int type, int subKind, int extra);
  // Fixed layouts. Every entry they append starts from the constructor values, so nothing of an
  // earlier layout leaks into it. The default layout appends; the other two empty the list first.
  void SetDefaultLayout();
  void SetCprLayout(int type);
  void SetNerveLayout();

  // Geometry edits of an entry: op 1 x and y, op 2 w and h, each from two 16-bit percentages of
  // value; op 3 x, y, w, h from the text's first four fields divided by value (100 when 0);
  // op 15 shown. An index outside the list or another op changes nothing.
  void SetWindowGeometry(int index, int op, std::uint32_t value, std::string_view text);
  void SetWindowGeometryPacked(int index, int op, std::uint32_t value);

 private:
  // The next entry with its place and type written; every other word keeps what the entry held
  // (the builders write only the words of their tables). Null when the list is full.
  WindowLayoutSpec* AppendPlaced(float x, float y, float w, float h, int type);
};

}  // namespace vx::tridex

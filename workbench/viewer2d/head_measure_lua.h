// The Lua bridge of the cephalometric analysis. The analysis itself is a Lua 5.4 script
// ("Script/HeadCast/tweed.lua" in the program folder) that defines the global function
// vxHeadImageMeasure; the bridge opens a Lua state with the standard libraries, registers seven
// host functions through which the script measures the placed landmarks and reports its rows,
// runs the file and calls vxHeadImageMeasure.
//
// Host functions (landmark arguments are abbreviations of the landmark table, compared exactly):
//   vxGetAngle3(a, b, c)     angle at b from b->a to b->c in degrees (-360 .. 360, signed: counter-
//                            clockwise on screen is positive)              measure kind 0
//   vxGetAngle4(a, b, c, d)  angle from line a-b to line c-d in degrees, 0 .. 180   kind 1
//   vxGetLength2(a, b)       distance a-b in millimetres                             kind 2
//   vxGetLength3(a, b, c)    distance of a from the line b-c in millimetres          kind 3
//   vxGetRatio(x, y)         x / y, 0 when y is 0
//   vxGetWITS(a, b, c, d)    signed distance of the projections of a and b on the line c->d, in
//                            millimetres, positive when b's lies ahead of a's         kind 4
//   vxPrintResult(item, norm, value)   one row of the result table
// A landmark function whose landmark is unknown or not placed, or whose line is degenerate,
// returns the string "---". Every landmark function takes the next measure index (counted from 0
// inside vxHeadImageMeasure), so measure n is drawn for result row n when the script measures once
// per row.
//
// A run either succeeds, and then the landmark label's measure drawings follow the run, or fails
// (no script, a load or run error, no entry function, an error inside it) with a message that
// carries Lua's error text; a failed run leaves the label as it was and reports no rows.
//
// UI thread only; a bridge object lives for one run. The state is closed by the destructor.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/buffers.h"

struct lua_State;

namespace vx {

class LabelHeadCastMeasure;

// What the measuring functions read: the landmark points of the panel's landmark label and the
// pixel spacing of the shown series.
class HeadMeasureSource {
 public:
  virtual ~HeadMeasureSource() = default;
  // The index of the landmark's point in the label's point list with the point written, or a
  // negative value: no label, a name not in the table, or the landmark is not placed.
  virtual int LookupLandmarkPoint(const std::string& name, Point3* point) = 0;
  // Millimetres per image pixel (the series' row spacing; 1 before a series is bound).
  virtual float PixelSpacing() = 0;
};

using HeadMeasureRow = std::array<std::string, 3>;  // item, norm value, measured value

class vxLua {
 public:
  // A new state with every standard library open.
  vxLua();
  virtual ~vxLua();
  vxLua(const vxLua&) = delete;
  vxLua& operator=(const vxLua&) = delete;

  // Loads the file and runs it: 0 on success, 1 when the file cannot be read, does not compile
  // or fails while it runs; then ErrorText() tells why.
  int RunFile(const std::string& path);
  // Registers the seven host functions as globals.
  void RegisterHeadMeasureFunctions();
  // Restarts the measure counter and calls the global vxHeadImageMeasure without arguments:
  // 0 on success, 1 when it is missing or fails (ErrorText() tells why).
  int CallHeadImageMeasure();
  // Why the last RunFile or CallHeadImageMeasure failed; empty after a success.
  const std::string& ErrorText() const { return error_; }

  lua_State* State() const { return state_; }

  // A script runs at most this many Lua instructions per call; a script that loops for ever
  // ends with an error instead of hanging the window.
  static constexpr int kInstructionBudget = 200'000'000;

 private:
  // Takes the error object off the stack into error_.
  void TakeError(const char* prefix);

  lua_State* state_ = nullptr;
  std::string error_;
};

class vxLuaHeadMeasure : public vxLua {};

// The result of one analysis run.
struct HeadMeasureOutcome {
  enum Status { kOk = 0, kNoScript, kFailed };
  Status status = kOk;
  std::string message;               // what went wrong, with Lua's error text; empty on success
  std::vector<HeadMeasureRow> rows;  // the rows printed by the run; empty after a failure
};

// The run the cephalometric panel makes: a missing script ends at once; otherwise a state is
// made, the functions registered, the file run and vxHeadImageMeasure called. On success the
// measure drawings of `label` (may be null) follow the run's measuring calls; on failure the
// label is not touched.
HeadMeasureOutcome RunHeadMeasureScript(const std::string& path, HeadMeasureSource* source,
                                        LabelHeadCastMeasure* label);

// "<program folder>Script/HeadCast/tweed.lua".
std::string HeadMeasureScriptPath();

}  // namespace vx

/*
 * Runs an analysis script in a fresh Lua state and gathers what it measures. RunHeadMeasureScript
 * sets up a RunContext, which the host functions reach through g_run because Lua hands them
 * nothing but its state; the file is run first, to define the entry function, and then that
 * function is called. Each landmark function looks its points up in the source, pushes a number or
 * "---" and leaves notes for the label. Notes and rows stay in the context until both steps have
 * succeeded, and only then reach the label and the outcome.
 */
#include "workbench/viewer2d/head_measure_lua.h"

#include <cmath>
#include <string_view>

#include <unistd.h>

#include <lua.hpp>

#include "platform/files.h"
#include "shared/utility.h"
#include "workbench/viewer2d/head_measure_show.h"
#include "workbench/viewer2d/label_head.h"

namespace vx {

namespace {

// ---- the run context ---------------------------------------------------------------------------

// A measuring call's notice for the landmark label, kept until the run has succeeded.
struct MeasureNote {
  std::int32_t kind = 0;
  std::int32_t index = 0;
  // False for the note made when a call starts, true for the one added once its value was
  // computed; a measure that yields "---" has just the first.
  bool hasLandmarks = false;
  std::vector<std::int32_t> landmarks;
};

// What the host functions read and write during one run; valid only while the run lasts.
struct RunContext {
  HeadMeasureSource* source = nullptr;
  bool informLabel = false;  // the label receives the notes of this run
  std::int32_t measureIndex = 0;
  std::vector<MeasureNote> notes;
  std::vector<HeadMeasureRow> rows;
};

RunContext* g_run = nullptr;

// Sets the process-wide run context for the lifetime of a run.
class RunScope {
 public:
  explicit RunScope(RunContext* run) : previous_(g_run) { g_run = run; }
  ~RunScope() { g_run = previous_; }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  RunContext* previous_;
};

// ---- geometry in single precision ------------------------------------------------------------

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kThreeHalfPi = 4.712389f;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Direction of (dx, dy) in [0, 2 pi), y already pointing up.
float Direction(float dx, float dy) {
  // The arctangent of dy / dx is the same for opposite directions, so the sign of dy picks the
  // half turn: (-1, 1) gives t = -45 degrees and, with dy above 0, 135 degrees; (1, -1) gives the
  // same t and 315 degrees.
  if (dx != 0.0f) {
    const float t = std::atan(dy / dx);
    if (t > 0.0f) return dy > 0.0f ? t : t + kPi;
    if (t < 0.0f) return dy > 0.0f ? t + kPi : t + kTwoPi;
    return dx > 0.0f ? 0.0f : kPi;
  }
  if (dy > 0.0f) return kHalfPi;
  if (dy < 0.0f) return kThreeHalfPi;
  return 0.0f;
}

// The direction of to - from for image points (y downwards), turning counter-clockwise on screen.
float ScreenDirection(const Point3& from, const Point3& to) {
  return Direction(to.x - from.x, -(to.y - from.y));
}

float Degrees(float radians) {
  return static_cast<float>(static_cast<double>(radians) * kDegreesPerRadian);
}

Point3 Sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const Point3& a) { return std::sqrt(Dot(a, a)); }
Point3 Scaled(const Point3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Point3 Plus(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// ---- host functions --------------------------------------------------------------------------

// The argument as text; a value that is neither a string nor a number is empty text.
std::string ArgText(lua_State* L, int arg) {
  // The type is tested first because lua_tolstring returns null for a value that is neither a
  // string nor a number.
  const int type = lua_type(L, arg);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return {};
  std::size_t length = 0;
  const char* text = lua_tolstring(L, arg, &length);
  return text != nullptr ? std::string(text, length) : std::string();
}

float Spacing() {
  return g_run != nullptr && g_run->source != nullptr ? g_run->source->PixelSpacing() : 1.0f;
}

// Steps 1 to 3 of every landmark function: the measure index, the label's notice, the lookups.
// False when a landmark is missing; `index` receives the measure's index either way.
bool BeginLandmarkMeasure(lua_State* L, std::int32_t kind, int count, Point3* points,
                          std::vector<std::int32_t>* landmarks, std::int32_t* index) {
  *index = 0;
  // The index is used up before the lookups, so a measure with a missing landmark still counts and
  // later measures keep their numbers.
  if (g_run != nullptr) {
    *index = g_run->measureIndex++;
    if (g_run->informLabel) g_run->notes.push_back({kind, *index, false, {}});
  }
  bool all = true;
  for (int i = 0; i < count; ++i) {
    const std::string name = ArgText(L, i + 1);
    int found = -1;
    if (g_run != nullptr && g_run->source != nullptr)
      found = g_run->source->LookupLandmarkPoint(name, &points[i]);
    if (found < 0) all = false;
    landmarks->push_back(found);
  }
  return all;
}

// Step 5: the label learns the landmarks of the measure.
void FinishLandmarkMeasure(std::int32_t kind, std::int32_t index,
                           const std::vector<std::int32_t>& landmarks) {
  if (g_run == nullptr || !g_run->informLabel) return;
  g_run->notes.push_back({kind, index, true, landmarks});
}

int PushMissing(lua_State* L) {
  lua_pushstring(L, "---");
  return 1;
}

int LuaGetAngle3(lua_State* L) {
  Point3 p[3];
  std::vector<std::int32_t> landmarks;
  std::int32_t index;
  if (!BeginLandmarkMeasure(L, kMeasureAngle3, 3, p, &landmarks, &index)) return PushMissing(L);
  // Both directions start at the middle point. Their difference is not reduced: b->c at 90 and
  // b->a at 30 degrees give 60, and exchanging a and c gives -60.
  const float angle = ScreenDirection(p[1], p[2]) - ScreenDirection(p[1], p[0]);
  lua_pushnumber(L, static_cast<lua_Number>(Degrees(angle)));
  FinishLandmarkMeasure(kMeasureAngle3, index, landmarks);
  return 1;
}

int LuaGetAngle4(lua_State* L) {
  Point3 p[4];
  std::vector<std::int32_t> landmarks;
  std::int32_t index;
  if (!BeginLandmarkMeasure(L, kMeasureAngle4, 4, p, &landmarks, &index)) return PushMissing(L);
  // A line has no sense of direction, so half turns are taken off or added until the value lies
  // within 0 to 180: 30 - 200 = -170 becomes 10. Exactly 180 stays 180.
  float degrees = Degrees(ScreenDirection(p[3], p[2]) - ScreenDirection(p[1], p[0]));
  while (degrees > 180.0f) degrees -= 180.0f;
  while (degrees < 0.0f) degrees += 180.0f;
  lua_pushnumber(L, static_cast<lua_Number>(degrees));
  FinishLandmarkMeasure(kMeasureAngle4, index, landmarks);
  return 1;
}

int LuaGetLength2(lua_State* L) {
  Point3 p[2];
  std::vector<std::int32_t> landmarks;
  std::int32_t index;
  if (!BeginLandmarkMeasure(L, kMeasureLength2, 2, p, &landmarks, &index)) return PushMissing(L);
  lua_pushnumber(L, static_cast<lua_Number>(Length(Sub(p[0], p[1])) * Spacing()));
  FinishLandmarkMeasure(kMeasureLength2, index, landmarks);
  return 1;
}

int LuaGetLength3(lua_State* L) {
  Point3 p[3];
  std::vector<std::int32_t> landmarks;
  std::int32_t index;
  if (!BeginLandmarkMeasure(L, kMeasureLength3, 3, p, &landmarks, &index)) return PushMissing(L);
  const Point3& a = p[0];
  const Point3& b = p[1];
  const Point3& c = p[2];
  // Without this the division below would be by zero. The measure has already used its index.
  if (b == c) return PushMissing(L);
  const Point3 u = Scaled(Sub(c, b), 1.0f / Length(Sub(c, b)));
  // Foot of the perpendicular: with b = (0, 0), c = (10, 0) and a = (3, 4), u is (1, 0), the dot
  // product 3 and the foot (3, 0), so the distance is 4 pixels before the spacing is applied.
  const Point3 foot = Plus(b, Scaled(u, Dot(Sub(a, b), u)));
  lua_pushnumber(L, static_cast<lua_Number>(Length(Sub(a, foot)) * Spacing()));
  FinishLandmarkMeasure(kMeasureLength3, index, landmarks);
  return 1;
}

int LuaGetWITS(lua_State* L) {
  Point3 p[4];
  std::vector<std::int32_t> landmarks;
  std::int32_t index;
  if (!BeginLandmarkMeasure(L, kMeasureWits, 4, p, &landmarks, &index)) return PushMissing(L);
  const Point3& a = p[0];
  const Point3& b = p[1];
  const Point3& c = p[2];
  const Point3& d = p[3];
  if (c == d) return PushMissing(L);
  const Point3 u = Scaled(Sub(d, c), 1.0f / Length(Sub(d, c)));
  // u has length 1 only up to rounding; dividing by its square takes that error out of the
  // projections.
  const float uu = Dot(u, u);
  const Point3 pa = Plus(c, Scaled(u, Dot(Sub(a, c), u) / uu));
  const Point3 pb = Plus(c, Scaled(u, Dot(Sub(b, c), u) / uu));
  float value = Length(Sub(pa, pb)) * Spacing();
  // A length has no sign, so the step from pa to pb is compared with c->d on each axis: with c =
  // (0, 0), d = (10, 0) and feet at x = 7 and x = 3 the product is -40 and the value -4 pixels.
  // Testing both axes covers vertical and horizontal lines, where one product is 0.
  if (value != 0.0f && ((pb.x - pa.x) * (d.x - c.x) < 0.0f || (pb.y - pa.y) * (d.y - c.y) < 0.0f))
    value = -value;
  lua_pushnumber(L, static_cast<lua_Number>(value));
  FinishLandmarkMeasure(kMeasureWits, index, landmarks);
  return 1;
}

int LuaGetRatio(lua_State* L) {
  // lua_tonumber gives 0 for text that is no number, so a "---" passed on from a measure makes the
  // ratio 0 in either place.
  const lua_Number x = lua_tonumber(L, 1);
  const lua_Number y = lua_tonumber(L, 2);
  lua_pushnumber(L, y == 0.0 ? 0.0 : x / y);
  return 1;
}

int LuaPrintResult(lua_State* L) {
  if (g_run != nullptr) g_run->rows.push_back({ArgText(L, 1), ArgText(L, 2), ArgText(L, 3)});
  return 0;
}

// Ends a script that runs past its instruction budget.
void BudgetHook(lua_State* L, lua_Debug* /*ar*/) {
  // luaL_error does not return; it unwinds to the innermost protected call, which receives the
  // message as its error.
  luaL_error(L, "脚本运行超过 %d 条指令，已中止", vxLua::kInstructionBudget);
}

// A chunk read from the file through the descriptor the platform opened.
bool ReadScript(const std::string& path, std::string* text, std::string* why) {
  platform::OpenedFile file = platform::OpenRegularFile(path);
  if (!file.fd) {
    *why = "无法打开分析脚本 " + path;
    return false;
  }
  text->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(file.fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      *why = "无法读取分析脚本 " + path;
      return false;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// ---- vxLua
// ---------------------------------------------------------------------------------------

vxLua::vxLua() : state_(luaL_newstate()) {
  if (state_ != nullptr) luaL_openlibs(state_);
}

vxLua::~vxLua() {
  if (state_ != nullptr) lua_close(state_);
}

void vxLua::TakeError(const char* prefix) {
  std::string text;
  const int type = lua_type(state_, -1);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) {
    std::size_t length = 0;
    const char* s = lua_tolstring(state_, -1, &length);
    text.assign(s, length);
  } else {
    text = std::string("(错误对象为 ") + luaL_typename(state_, -1) + ")";
  }
  // Popped only after the copy, since s points into a string that Lua may free once it has left
  // the stack.
  lua_pop(state_, 1);
  error_ = std::string(prefix) + text;
}

int vxLua::RunFile(const std::string& path) {
  error_.clear();
  if (state_ == nullptr) {
    error_ = "无法创建 Lua 解释器";
    return 1;
  }
  std::string chunk;
  if (!ReadScript(path, &chunk, &error_)) return 1;
  // The "@" makes Lua's messages cite the path as a file name; mode "t" below refuses precompiled
  // chunks.
  const std::string name = "@" + path;
  if (luaL_loadbufferx(state_, chunk.data(), chunk.size(), name.c_str(), "t") != LUA_OK) {
    TakeError("分析脚本无法载入：");
    return 1;
  }
  // The hook fires after that many instructions and is taken off right after the call, so the
  // entry function later starts with a full count.
  lua_sethook(state_, BudgetHook, LUA_MASKCOUNT, kInstructionBudget);
  const int status = lua_pcall(state_, 0, LUA_MULTRET, 0);
  lua_sethook(state_, nullptr, 0, 0);
  if (status != LUA_OK) {
    TakeError("分析脚本运行出错：");
    return 1;
  }
  return 0;
}

void vxLua::RegisterHeadMeasureFunctions() {
  if (state_ == nullptr) return;
  lua_register(state_, "vxGetAngle3", LuaGetAngle3);
  lua_register(state_, "vxGetAngle4", LuaGetAngle4);
  lua_register(state_, "vxGetLength2", LuaGetLength2);
  lua_register(state_, "vxGetLength3", LuaGetLength3);
  lua_register(state_, "vxGetRatio", LuaGetRatio);
  lua_register(state_, "vxGetWITS", LuaGetWITS);
  lua_register(state_, "vxPrintResult", LuaPrintResult);
}

int vxLua::CallHeadImageMeasure() {
  error_.clear();
  if (state_ == nullptr) {
    error_ = "无法创建 Lua 解释器";
    return 1;
  }
  // Measures the file took while it was loading must not shift the numbers of the entry function's
  // measures.
  if (g_run != nullptr) g_run->measureIndex = 0;
  // lua_getglobal pushes a value even when the name is undefined (nil), hence the pop.
  if (lua_getglobal(state_, "vxHeadImageMeasure") != LUA_TFUNCTION) {
    lua_pop(state_, 1);
    error_ = "分析脚本没有定义入口函数 vxHeadImageMeasure";
    return 1;
  }
  lua_sethook(state_, BudgetHook, LUA_MASKCOUNT, kInstructionBudget);
  const int status = lua_pcall(state_, 0, 0, 0);
  lua_sethook(state_, nullptr, 0, 0);
  if (status != LUA_OK) {
    TakeError("分析脚本函数 vxHeadImageMeasure 出错：");
    return 1;
  }
  return 0;
}

// ---- the run
// -------------------------------------------------------------------------------------

std::string HeadMeasureScriptPath() { return GetExeFolder() + "Script/HeadCast/tweed.lua"; }

HeadMeasureOutcome RunHeadMeasureScript(const std::string& path, HeadMeasureSource* source,
                                        LabelHeadCastMeasure* label) {
  HeadMeasureOutcome outcome;
  if (!platform::IsRegularFile(path)) {
    outcome.status = HeadMeasureOutcome::kNoScript;
    outcome.message = "未找到分析脚本 " + path;
    return outcome;
  }
  RunContext run;
  // Declared before the Lua state, so it is destroyed after it: finalizers that lua_close runs can
  // still call host functions with this run's context in place.
  RunScope scope(&run);
  vxLuaHeadMeasure lua;
  run.source = source;
  lua.RegisterHeadMeasureFunctions();
  run.informLabel = label != nullptr;
  if (lua.RunFile(path) != 0 || lua.CallHeadImageMeasure() != 0) {
    outcome.status = HeadMeasureOutcome::kFailed;
    outcome.message = lua.ErrorText();
    return outcome;
  }
  // Reached after success only. Notes are replayed in call order, so a measure's opening note
  // comes before the one with its landmarks.
  if (label != nullptr) {
    for (const MeasureNote& note : run.notes) {
      if (note.hasLandmarks)
        label->SetMeasureLandmarkIndices(note.kind, note.landmarks, note.index);
      else
        label->MeasureDrawingAt(note.kind, note.index);
    }
  }
  outcome.rows = std::move(run.rows);
  return outcome;
}

}  // namespace vx

// The per-slice GPU pass shared by the volume cut, the index edits, the statistics and the index
// export: one draw of the canvas quad per slice into a slice-sized framebuffer, read back through
// a pixel buffer and written into the 3D texture(s) that hold that slice. A split volume holds
// every slice of the seam's overlap in both halves, and each such slice is written into both, so
// the halves never disagree (a sample near the seam may come from either).
//
// Contract: UI thread, the core's context current for the whole life of a pass. The program in
// use and its uniforms are the caller's; the pass sets "zPos" (or the seed program's
// "currentZPos") per slice. Temporary GL objects are made by the constructor and released by the
// destructor. Slices are visited in the order the caller asks for them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "workstation/render/volume_data.h"

namespace vx::tridex {

class MemoryInterface;
class vxViewCoreInterface;

// Where the slices of a volume lie in its one or two textures.
struct SliceLayout {
  std::int32_t width = 0, height = 0, slices = 0;
  bool split = false;
  std::int32_t half = 0;  // (n + 1) / 2 when split

  static SliceLayout Of(const VolumeData& volume);
  // The first texture holds the slices before FirstEnd(), the second those from SecondBegin().
  std::int32_t FirstEnd() const { return split ? half + 4 : slices; }
  std::int32_t SecondBegin() const { return half - 4; }
  bool InFirst(std::int32_t z) const { return z < FirstEnd(); }
  bool InSecond(std::int32_t z) const { return split && z >= SecondBegin(); }
  std::int32_t SecondDepth(std::int32_t z) const { return z - SecondBegin(); }
  // slice / (n - 1), and 0 for a volume of one slice (no division by zero).
  float ZPos(std::int32_t z) const { return slices > 1 ? float(z) / float(slices - 1) : 0.0f; }
};

// The GL names of a texture list's first and second entries from `first` on (0 when absent).
// A cut or index texture whose storage waits for its first user gets it (zeroed) here, unless
// `make` is false: then it counts as absent (a pass that only reads it reads zeros).
struct TexturePair {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
};
TexturePair TexturesAt(const vxViewCoreInterface& core, const GrowArray<std::int32_t>& ids,
                       std::int32_t first, bool split, bool make = true);

class VolumeSlicePass {
 public:
  VolumeSlicePass(vxViewCoreInterface& core, const SliceLayout& layout);
  ~VolumeSlicePass();
  VolumeSlicePass(const VolumeSlicePass&) = delete;
  VolumeSlicePass& operator=(const VolumeSlicePass&) = delete;

  bool Ready() const { return ready_; }
  // Draws slice z with the current program into the framebuffer (zPos set by the caller).
  void Draw();
  // Draw, then copy the result on the GPU into `target` at the depth(s) that hold slice z.
  void DrawInto(std::int32_t z, const TexturePair& target);
  // Sets the current `program`'s "sliceCount", then draws every slice in order into `target` with
  // its "zPos" set; `id` names the program in uniform reports.
  void DrawAllInto(std::uint32_t program, int id, const TexturePair& target);
  // Draw, then read the w x h bytes into client memory.
  void DrawToClient(std::uint8_t* out);

 private:
  vxViewCoreInterface& core_;
  SliceLayout layout_;
  std::unique_ptr<MemoryInterface> framebuffer_;
  std::unique_ptr<MemoryInterface> pixels_;
  std::int32_t viewport_[4] = {0, 0, 1, 1};
  bool ready_ = false;
  // DrawAllInto's batch: slices drawn one above the other into a framebuffer of at most
  // kBatchRows rows, and read at once.
  static constexpr std::int32_t kBatchRows = 4096, kBatchSlices = 32;
  bool MakeBatch();
  std::unique_ptr<MemoryInterface> batch_;
  std::unique_ptr<MemoryInterface> batchPixels_;
  std::int32_t batchSlices_ = 0;
};

// Sampler binding of the volume programs: every 3D sampler the program names gets a unit of its
// own (one with no texture when the pass does not use it), so no two sampler kinds share a unit.
class SamplerUnits {
 public:
  explicit SamplerUnits(std::uint32_t program) : program_(program) {}
  // Binds `texture` (0 for none) of `target` to the next unit and points `name` at it; returns
  // the unit, or -1 when the program has no such sampler (nothing is bound then).
  int Bind(const char* name, std::uint32_t target, std::uint32_t texture);
  // Unbinds every unit used, back to unit 0.
  ~SamplerUnits();

 private:
  std::uint32_t program_;
  std::vector<std::pair<int, std::uint32_t>> bound_;
  int next_ = 1;
};

class ShaderBase;

// Copies of program 6 (the volume-edit program) built with only the cut rules (VX_EDIT_CUT) or
// only the index rules (VX_EDIT_INDEX), and an index copy for one rule (VX_WORK_MODEL) when the
// caller names it: a software GL runs every branch of a program for every fragment, so the one
// program with every rule costs several times the rule a pass uses. Same sources and uniforms as
// program 6. Built on first use for the volume variant (0 one texture, 1 two) and kept; released
// with the context current.
class EditPrograms {
 public:
  enum Kind { kCut = 0, kIndex = 1 };
  static constexpr int kEveryRule = -1;
  EditPrograms();
  ~EditPrograms();
  EditPrograms(const EditPrograms&) = delete;
  EditPrograms& operator=(const EditPrograms&) = delete;
  // The program name; 0 when it did not build. `rule` is an index pass's workModel, or
  // kEveryRule for the copy that takes it from its uniform.
  std::uint32_t Get(Kind kind, int variant, int rule = kEveryRule);

 private:
  std::map<std::tuple<int, int, int>, std::unique_ptr<ShaderBase>> programs_;
};

// Uniform setters by name; a name the program lacks is reported into `report` with the core's
// text "shader:%d uniform:%s not found\r\n" when `report` is given, else skipped.
bool SetUniformInt(std::uint32_t program, int id, const char* name, int value,
                   std::string* report = nullptr);
bool SetUniformFloat(std::uint32_t program, int id, const char* name, float value,
                     std::string* report = nullptr);
// The "zAdd" and "zMul" that let a program sample across the seam of a split volume.
void SetSplitSampling(std::uint32_t program, int id, const VolumeData& volume);

}  // namespace vx::tridex

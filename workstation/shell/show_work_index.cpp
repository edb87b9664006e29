// ShowWork's index-volume edits: the program-6 passes over a history slot (clear, grow, shrink,
// range removal, the cut along a VR outline, relabel, copy, the sketch, dilation, erosion, range
// extraction), the vessel projection, region growing from a seed (program 17), the statistics of
// the values present, and the slice flood fill of the grow-seed label.
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/text.h"
#include "shared/matrix4.h"
#include "workstation/gpu/core_work.h"
#include "workstation/gpu/memory_objects.h"
#include "workstation/gpu/view_core.h"
#include "workstation/render/transfer_function.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/volume_pass.h"
#include "workstation/views/view_display.h"

namespace vx::tridex {

// Rewrites, copies and reads back the label volume with shader passes that run slice by slice over
// 3D textures. Most edits take their slot from editSteps_.current, folded into a ring of three,
// and go through RunSlotPass, which tries a direct GL clear or copy before it binds the inputs
// with BindIndexPass and draws. The vessel projection, the seed growth and the statistics set up
// their own passes. IndexFromValue and IndexToValue are shared state read when a program's
// uniforms are set, so they must hold their values before that. FloodFillSlice alone works on the
// CPU slice buffers.
std::int32_t IndexFromValue = 0;
std::int32_t IndexToValue = 0;
std::int32_t SketchMode = 0;
// Both limits go to the seed program as they are, without the division by 65536 that the seed's
// own value gets in RunSeedPass.
float SeedRangeLow = 0.0f;
float SeedRangeHigh = 0.0f;

namespace {

constexpr int kEditProgram = 6;
constexpr int kSeedProgram = 17;
constexpr int kRingSlots = 3;
constexpr char kStatisticsTitle[] = "有效索引：";

// The second modulo keeps negative steps in the ring, since % keeps the sign in C++: step -1 gives
// -1 + 3 = 2, and step 4 gives 1.
int SlotOf(int step) { return ((step % kRingSlots) + kRingSlots) % kRingSlots; }

// A split volume holds two textures per slot, side by side, so slot 2 starts at entry 4 and its
// second half is entry 5.
std::int32_t SlotEntry(const VolumeData& v, int slot) { return v.split ? 2 * slot : slot; }

// Tests the last entry the slot needs, not the first: slot 2 of a split volume needs a count of at
// least 6, of an unsplit one 3. Callers rely on this before they index indexTextures.
bool HasSlot(const VolumeData& v, int slot) {
  return slot >= 0 && slot < kRingSlots &&
         SlotEntry(v, slot) + (v.split ? 1 : 0) < v.indexTextures.count;
}

// Turns a missing object and the kNoGlName marker into 0, the GL name that means no texture, so
// the result can be bound without a further test.
std::uint32_t TextureOf(const MemoryInterface* m) {
  if (!m) return 0;
  const std::uint32_t name = m->GetTextureName();
  return name == kNoGlName ? 0 : name;
}

// Overwrites the whole matrix, so nothing that m held before is combined with the scale.
void Scale(float* m, float x, float y, float z) {
  SetIdentity4x4(m);
  m[0] = x;
  m[5] = y;
  m[10] = z;
}

}  // namespace

// The program must already be in use, because the glUniform calls here act on the current program.
// A null matrix means identity and a null range sends 0 and 0. Callers that need another cutIn,
// mvMatrix or cutMap must set it after this call, which would otherwise overwrite it.
void ShowWork::BindIndexPass(std::uint32_t program, SamplerUnits& units, const VolumeData& v,
                             int slot, int mode, const float* range, const float* matrix) {
  const bool split = v.split != 0;
  const TexturePair index = TexturesAt(*core_, v.indexTextures, SlotEntry(v, slot), split);
  units.Bind("pixelMapIndex", GL_TEXTURE_3D, index.first);
  if (split) units.Bind("pixelMapIndex2", GL_TEXTURE_3D, index.second);
  units.Bind("cutMap", GL_TEXTURE_2D, TextureOf(Memory(kCutMapTexture)));
  const TexturePair data = TexturesAt(*core_, v.dataTextures, 0, split);
  units.Bind("pixelMap", GL_TEXTURE_3D, data.first);
  units.Bind("pixelMap2", GL_TEXTURE_3D, data.second);
  // The index rules never read the cut bits: a cut texture without storage stays so.
  const TexturePair cut = TexturesAt(*core_, v.cutTextures, 0, split, false);
  units.Bind("pixelMapCut", GL_TEXTURE_3D, cut.first);
  units.Bind("pixelMapCut2", GL_TEXTURE_3D, cut.second);
  if (split) SetSplitSampling(program, kEditProgram, v);
  float identity[16];
  SetIdentity4x4(identity);
  glUniformMatrix4fv(glGetUniformLocation(program, "mvpMatrix"), 1, GL_FALSE,
                     matrix ? matrix : identity);
  glUniformMatrix4fv(glGetUniformLocation(program, "mvMatrix"), 1, GL_FALSE, identity);
  const CutLayerState& c = cutLayers_;
  SetUniformInt(program, kEditProgram, "workModel", mode);
  SetUniformInt(program, kEditProgram, "cutIn", CutInside);
  SetUniformInt(program, kEditProgram, "cutBitMask", 0);
  SetUniformInt(program, kEditProgram, "smoothBitMask", 0);
  // Selects the single bit just above the reserved and usable layers: 1 reserved and 2 usable give
  // 1 << 3 = 8. The mask to one byte makes the flag 0 once the two add up to 8.
  SetUniformInt(program, kEditProgram, "flagCutMask", (1 << (c.reserved + c.usable)) & 0xFF);
  SetUniformFloat(program, kEditProgram, "cutLimit", 0.0f);
  SetUniformInt(program, kEditProgram, "doIndex", IndexFromValue);
  SetUniformInt(program, kEditProgram, "toIndex", IndexToValue);
  SetUniformFloat(program, kEditProgram, "lowValue", range ? range[0] : 0.0f);
  SetUniformFloat(program, kEditProgram, "highValue", range ? range[1] : 0.0f);
  // Offsets are one voxel in texture coordinates, 1/512 for a width of 512, and the floor of 1
  // avoids a division by zero. The table lists the four edge neighbours first, then the four
  // diagonal ones, all within the slice (z is 0).
  const float w = float(std::max(1, v.size[0])), h = float(std::max(1, v.size[1]));
  const float offsets[24] = {-1 / w, 0, 0,     1 / w,  0,      0,      0,     -1 / h,
                             0,      0, 1 / h, 0,      -1 / w, -1 / h, 0,     1 / w,
                             1 / h,  0, 1 / w, -1 / h, 0,      -1 / w, 1 / h, 0};
  glUniform3fv(glGetUniformLocation(program, "roundOffset"), 8, offsets);
  // Starts as all zeros, so without a lock list the program gets 128 cleared entries and never
  // what an earlier pass left. A list that is set must hold at least 128 values.
  std::array<GLint, 128> locks{};
  if (colorLocks_) std::copy(colorLocks_, colorLocks_ + 128, locks.begin());
  glUniform1iv(glGetUniformLocation(program, "colorLock"), 128, locks.data());
}

// The table needs kIndexSlotCount rows and is left untouched when the result is false. Colours are
// packed with red in the high byte: 0xFF8000 becomes 1.0, 0.502, 0.0. The fourth component is the
// overlay opacity, or 0 for a label that is hidden or black.
bool ShowWork::GetIndexColours(float (*table)[4]) const {
  if (!indexColours_ || !indexShownIn2D_) return false;
  for (int k = 0; k < kIndexSlotCount; ++k) {
    const std::uint32_t c = indexColours_[k];
    table[k][0] = float((c >> 16) & 0xFF) / 255.0f;
    table[k][1] = float((c >> 8) & 0xFF) / 255.0f;
    table[k][2] = float(c & 0xFF) / 255.0f;
    // Value 0 is the unassigned data: it never tints the image, whatever colour a mode gives
    // it in its list.
    const bool drawn = k != 0 && indexShownIn2D_[k] != 0 && (c & 0xFFFFFF) != 0;
    table[k][3] = drawn ? std::clamp(IndexOverlayOpacity, 0.0f, 1.0f) : 0.0f;
  }
  return true;
}

namespace {

constexpr int kClearPass = 20, kCopyPass = 30;

// A clear or a copy of a whole slot made by the GL on the textures themselves: the same labels as
// the pass over every slice (it writes 0, or each voxel's label unchanged), in a fraction of its
// time, as an edit makes both before it starts. False when the GL cannot (the pass then runs).
bool ClearOrCopySlot(const vxViewCoreInterface& core, const VolumeData& v, int from, int to,
                     int mode, bool split) {
  // A copy of a slot onto itself is left to the shader pass, because glCopyImageSubData has
  // undefined results when source and destination overlap.
  if ((mode != kClearPass && mode != kCopyPass) || (mode == kCopyPass && from == to)) return false;
  // GLEW leaves these pointers null when the driver does not offer the functions, so they are
  // tested before any call.
  if (!glClearTexImage || !glCopyImageSubData) return false;
  const TexturePair target = TexturesAt(core, v.indexTextures, SlotEntry(v, to), split);
  const TexturePair source = mode == kCopyPass
                                 ? TexturesAt(core, v.indexTextures, SlotEntry(v, from), split)
                                 : TexturePair{};
  // Checks both halves before the loop below writes either, so a split volume is not left with one
  // half changed because the other turned out unusable. For a clear, f is simply t, which lets the
  // same test serve both modes.
  for (int k = 0; k < (split ? 2 : 1); ++k) {
    auto* t =
        dynamic_cast<Texture3D*>(core.FindMemoryObject(v.indexTextures[SlotEntry(v, to) + k]));
    auto* f = mode == kCopyPass ? dynamic_cast<Texture3D*>(core.FindMemoryObject(
                                      v.indexTextures[SlotEntry(v, from) + k]))
                                : t;
    const std::uint32_t into = k == 0 ? target.first : target.second;
    const std::uint32_t out = k == 0 ? source.first : source.second;
    if (!t || !f || into == 0 || (mode == kCopyPass && out == 0) ||
        !f->HasSize(t->Width(), t->Height(), t->Depth()))
      return false;
  }
  for (int k = 0; k < (split ? 2 : 1); ++k) {
    auto* t =
        dynamic_cast<Texture3D*>(core.FindMemoryObject(v.indexTextures[SlotEntry(v, to) + k]));
    const std::uint32_t into = k == 0 ? target.first : target.second;
    if (mode == kClearPass) {
      const std::uint8_t zero[4] = {0, 0, 0, 0};
      glClearTexImage(into, 0, GL_RED, GL_UNSIGNED_BYTE, zero);
    } else {
      glCopyImageSubData(k == 0 ? source.first : source.second, GL_TEXTURE_3D, 0, 0, 0, 0, into,
                         GL_TEXTURE_3D, 0, 0, 0, 0, t->Width(), t->Height(), t->Depth());
    }
  }
  // An error sends the caller on to the shader pass, which then writes the whole target slot
  // itself.
  return glGetError() == GL_NO_ERROR;
}

}  // namespace

// Reads labels from slot `from` and writes them to slot `to`; the two may be equal for an edit in
// place. It returns without drawing if either slot has no textures. A negative cutIn keeps the
// global CutInside, and a null mvMatrix keeps the identity that BindIndexPass sets.
void ShowWork::RunSlotPass(const VolumeData& v, int from, int to, int mode, const float* range,
                           const float* matrix, const float* mvMatrix, int cutIn) {
  if (!core_ || !core_->IsInitialised() || !HasSlot(v, from) || !HasSlot(v, to)) return;
  core_->MakeCurrent();
  // Takes an error recorded by earlier GL work off the state, so that ClearOrCopySlot does not
  // read it as its own failure and fall back to the slower pass.
  glGetError();
  if (ClearOrCopySlot(*core_, v, from, to, mode, v.split)) {
    if (frameDepth_ == 0) editFrameOwed_ = 1;
    return;
  }
  const GLuint program = editPrograms_->Get(EditPrograms::kIndex, v.split ? 1 : 0, mode);
  if (program == 0) return;
  const SliceLayout layout = SliceLayout::Of(v);
  const TexturePair target = TexturesAt(*core_, v.indexTextures, SlotEntry(v, to), layout.split);
  {
    // The pass and the sampler units live in their own block, so their destructors have run before
    // the program and the viewport are reset below.
    VolumeSlicePass pass(*core_, layout);
    if (!pass.Ready()) return;
    glUseProgram(program);
    SamplerUnits units(program);
    BindIndexPass(program, units, v, from, mode, range, matrix);
    // Must follow BindIndexPass, which has just written CutInside to this uniform and the identity
    // to mvMatrix.
    if (cutIn >= 0) SetUniformInt(program, kEditProgram, "cutIn", cutIn);
    if (mvMatrix)
      glUniformMatrix4fv(glGetUniformLocation(program, "mvMatrix"), 1, GL_FALSE, mvMatrix);
    pass.DrawAllInto(program, kEditProgram, target);
  }
  glUseProgram(0);
  glViewport(0, 0, width_, height_);
  // An edit of the labels is shown at the interactive step at once, also with the full step
  // asked always (the edits draw several frames on their way, and a full frame waits for the
  // grids' scans); the full frame follows once the input is left alone, as after a load.
  if (frameDepth_ == 0) editFrameOwed_ = 1;
}

// Edits the current step's slot in place and does not advance the history, so a caller that wants
// to keep the labels as they were has to move to a new step first.
void ShowWork::RunIndexPass(int volumeIndex, int mode, const float* range, const float* matrix) {
  const VolumeData* v = GetVolumeData(volumeIndex);
  if (!v) return;
  const int slot = SlotOf(editSteps_.current);
  RunSlotPass(*v, slot, slot, mode, range, matrix, nullptr, -1);
}

// Takes a ring slot from 0 to 2, not a step number: nothing folds it here, and a value of 3 is
// turned away by HasSlot without an error.
void ShowWork::ClearIndexHistoryVolume(int slot) {
  const VolumeData* v = CurrentVolume();
  if (v) RunSlotPass(*v, slot, slot, 20, nullptr, nullptr, nullptr, -1);
}

void ShowWork::CopyIndexHistoryVolume(int from, int to) {
  const VolumeData* v = CurrentVolume();
  if (v) RunSlotPass(*v, from, to, 30, nullptr, nullptr, nullptr, -1);
}

// The side of the outline that is affected comes from CutInside, since RunIndexPass passes -1 for
// cutIn. The matrix reaches the program as mvpMatrix.
void ShowWork::ApplyCutToIndexSign(int volumeIndex, const float* matrix) {
  RunIndexPass(volumeIndex, 24, nullptr, matrix);
}

void ShowWork::ApplySketchToIndex(int volumeIndex, const float* viewMatrix,
                                  const float* sketchMatrix, const Point3& /*first*/) {
  const VolumeData* v = GetVolumeData(volumeIndex);
  if (!v || !viewMatrix) return;
  // Every mode acts on the sketch's slice only; cutIn picks the side of the outline (1 and 2
  // remove the current value inside, outside it).
  int mode = 32, cutIn = 0;
  // Modes 0 to 2 overwrite the global label pair, and it keeps those values after the call. Mode 0
  // turns unassigned voxels into the current label; modes 1 and 2 turn the current label back into
  // 0.
  switch (SketchMode) {
    case 0:
      IndexFromValue = 0;
      IndexToValue = CurrentIndexSlot;
      break;
    case 1:
    case 2:
      mode = 33;
      cutIn = SketchMode == 2 ? 1 : 0;
      IndexFromValue = CurrentIndexSlot;
      IndexToValue = 0;
      break;
    default: break;  // paints with the values the dialog left
  }
  // The sketch's eye frame (the first point at depth 0, millimetres) after the volume's texture
  // to model matrix; its depth is scaled to the largest voxel edge, so |depth| <= 0.5 takes one
  // layer of voxels whatever the plane's slant.
  float mv[16];
  SetIdentity4x4(mv);
  ViewVolumeGeometry geometry;
  // Without a sketch matrix or the volume's geometry, mv stays the identity, and the depth is then
  // the raw texture z and not millimetres.
  if (sketchMatrix && GetVolumeGeometry(volumeIndex, geometry)) {
    float eye[16], scale[16];
    MultiplyMatrix4x4(eye, sketchMatrix, geometry.texture);
    // With spacings 0.5, 0.5 and 2 the edge is 2, so a voxel 0.9 mm from the plane gets depth 0.45
    // and is in the layer, while one at 1.2 mm gets 0.6 and is not. The small floor keeps the
    // division finite if all spacings are zero.
    const float edge = std::max({v->spacing[0], v->spacing[1], v->spacing[2], 1e-6f});
    Scale(scale, 1.0f, 1.0f, 1.0f / edge);
    MultiplyMatrix4x4(mv, scale, eye);
  }
  const int slot = SlotOf(editSteps_.current);
  RunSlotPass(*v, slot, slot, mode, nullptr, viewMatrix, mv, cutIn);
}

// Works in two passes over the current slot: the first draws the labels into a temporary image
// seen along the rotation, the second writes back into the volume where that image lands. Matrix a
// links them, mapping texture coordinates to the image's unit square, with depth in voxels.
void ShowWork::ProjectVesselsToSkin(const float* rotation) {
  const VolumeData* v = CurrentVolume();
  const int slot = SlotOf(editSteps_.current);
  if (!v || !rotation || !core_ || !core_->IsInitialised() || !HasSlot(*v, slot)) return;
  const float w = float(v->size[0]), h = float(v->size[1]), n = float(v->size[2]);
  float size[16], m[16];
  // Stretches the unit cube of texture coordinates to voxel counts before the rotation, so the
  // extents measured below are in voxels and can serve directly as image size.
  Scale(size, w, h, n);
  MultiplyMatrix4x4(m, rotation, size);
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  // The three bits of the counter pick the corner: 5 is binary 101 and gives (1, 0, 1). A linear
  // map of a box has its extremes at the corners, so eight points are enough for the bounds.
  for (int corner = 0; corner < 8; ++corner) {
    const float c[3] = {float(corner & 1), float((corner >> 1) & 1), float((corner >> 2) & 1)};
    float p[3];
    TransformPoint3(p, c, m);
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  const int u = int(hi[0] - lo[0] + 0.5f), vv = int(hi[1] - lo[1] + 0.5f);
  const float depth = hi[2] - lo[2];
  // A rotation that flattens the volume leaves no image to project into (and would divide by
  // its zero width, height or depth).
  if (u < 1 || vv < 1 || !(depth > 0.0f) || !std::isfinite(depth)) return;
  float a[16], t[16], st[16], sc[16];
  SetIdentity4x4(t);
  // Elements 12 to 14 are the translation in column-major order; they move the lowest corner of
  // the rotated box to the origin, so that image coordinates start at 0.
  t[12] = -lo[0];
  t[13] = -lo[1];
  t[14] = -lo[2];
  // Only x and y are brought to the range 0 to 1. The z axis keeps its length in voxels, which is
  // why stage 1 sends depth as zPos and stage 2 divides by it.
  Scale(sc, 1.0f / float(u), 1.0f / float(vv), 1.0f);
  MultiplyMatrix4x4(st, sc, t);
  MultiplyMatrix4x4(a, st, m);
  float inverse[16];
  // Stage 1 starts from image positions and has to find the volume position behind them, so it
  // needs the inverse; stage 2 starts from voxels and uses the forward matrix.
  InvertMatrix4x4(inverse, a);
  core_->MakeCurrent();
  const GLuint program = editPrograms_->Get(EditPrograms::kIndex, v->split ? 1 : 0, 26);
  // Both programs are fetched before the image is created or a global is changed, so a missing one
  // ends the call with nothing to undo.
  const GLuint stamp = editPrograms_->Get(EditPrograms::kIndex, v->split ? 1 : 0, 27);
  if (program == 0 || stamp == 0) return;
  std::unique_ptr<MemoryInterface> image = core_->CreateMemoryObject(kSliceFramebuffer);
  if (!image) return;
  image->CreateFramebuffer(u, vv);
  // Both stages borrow the global label pair to feed BindIndexPass. Code added between here and
  // the restore must not return early, or the user's labels would stay replaced.
  const std::int32_t saveDo = IndexFromValue, saveTo = IndexToValue;
  // Stage 1: the labels seen along the rotation, one image of u x v.
  {
    SliceLayout one;
    one.width = u;
    one.height = vv;
    one.slices = 1;
    glUseProgram(program);
    SamplerUnits units(program);
    IndexFromValue = slot;
    IndexToValue = -1;
    BindIndexPass(program, units, *v, slot, 26, nullptr, inverse);
    SetUniformFloat(program, kEditProgram, "zPos", depth);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, image->GetGlName());
    glViewport(0, 0, u, vv);
    // glClear respects the scissor box, so a rectangle left from view drawing would keep part of
    // the image uncleared.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    core_->DrawCanvas();
  }
  // Stage 2: the skin voxels under that image take label 8.
  {
    const SliceLayout layout = SliceLayout::Of(*v);
    const TexturePair target =
        TexturesAt(*core_, v->indexTextures, SlotEntry(*v, slot), layout.split);
    VolumeSlicePass pass(*core_, layout);
    // If the pass is not ready the volume stays as it was, and control still reaches the restore
    // of the label pair and the release of the image.
    if (pass.Ready()) {
      float flat[16], stage[16];
      Scale(flat, 1.0f, 1.0f, 1.0f / depth);
      MultiplyMatrix4x4(stage, flat, a);
      glUseProgram(stamp);
      SamplerUnits units(stamp);
      IndexFromValue = 1;
      IndexToValue = 8;
      BindIndexPass(stamp, units, *v, slot, 27, nullptr, stage);
      // BindIndexPass has bound the ordinary cut map under this name; binding again afterwards
      // makes the stamp program sample the stage 1 image instead.
      units.Bind("cutMap", GL_TEXTURE_2D, TextureOf(image.get()));
      pass.DrawAllInto(stamp, kEditProgram, target);
    }
  }
  IndexFromValue = saveDo;
  IndexToValue = saveTo;
  image->ReleaseGl();
  glUseProgram(0);
  glViewport(0, 0, width_, height_);
}

// Reads the value under the pixel from a freshly rendered value map, moves to a new history step,
// grows the region there and redraws. The seed holds three texture coordinates: x and y go to the
// program, z picks the start slice. The checks on the pixel come before Advance, so a click off
// the map uses up no step.
void ShowWork::GrowRegionFromSeed(int volumeIndex, const float* matrix, platform::Point pixel,
                                  const float* seed) {
  const VolumeData* v = GetVolumeData(volumeIndex);
  if (!v || !seed || !HasSlot(*v, SlotOf(editSteps_.current))) return;
  // The slice views' value map must be current.
  windows_.SetSliceOptionAll(0, 1);
  windows_.InvalidateAll();
  RenderFrame();
  windows_.SetSliceOptionAll(0, 0);
  const ValueMap& map = valueMaps_[std::size_t(ValueMapKind::kSlice)];
  if (pixel.x < 0 || pixel.y < 0 || pixel.x >= map.width || pixel.y >= map.height ||
      map.values.size() < std::size_t(map.width) * map.height)
    return;
  // The map's rows run bottom-up while pixel.y counts from the top: with a height of 600, pixel
  // row 0 reads map row 599.
  const float t = map.values[std::size_t(map.height - pixel.y - 1) * map.width + pixel.x];
  // A stored sample of 1064 with a texture offset of 1024 gives a value of 40. RunSeedPass adds
  // the offset again and sends 1064 / 65536.
  const float value = float(std::round(StoredSample(t))) - float(v->textureOffset);
  IndexFromValue = 0;
  IndexToValue = CurrentIndexSlot;
  editSteps_.window = hostWindow_;
  // RunSeedPass reads editSteps_.current again, so the growth is written to the slot of the step
  // that is current after this call.
  editSteps_.Advance();
  const int n = v->size[2];
  // With 200 slices a seed z of 0.5 starts at slice 100; 1.0 would give 200 and is clamped to 199.
  const int start = std::clamp(int(float(n) * seed[2]), 0, std::max(0, n - 1));
  RunSeedPass(volumeIndex, matrix, start, value, seed);
  windows_.InvalidateAll();
  RenderFrame();
}

// Grows the label from slice to slice: every draw reads the same slot it writes, and lastZPos
// names the slice handled just before, so the order of the draws matters and they cannot be
// reordered or batched.
void ShowWork::RunSeedPass(int volumeIndex, const float* matrix, int startSlice, float value,
                           const float* seed) {
  const VolumeData* v = GetVolumeData(volumeIndex);
  const int slot = SlotOf(editSteps_.current);
  if (!v || !core_ || !core_->IsInitialised() || !HasSlot(*v, slot)) return;
  core_->MakeCurrent();
  core_->SelectVolumeShaders(v->split ? 1 : 0);
  const GLuint program = core_->GetProgram(kSeedProgram);
  if (program == 0 || program == kNoGlName) return;
  const SliceLayout layout = SliceLayout::Of(*v);
  const TexturePair target =
      TexturesAt(*core_, v->indexTextures, SlotEntry(*v, slot), layout.split);
  {
    VolumeSlicePass pass(*core_, layout);
    if (!pass.Ready()) return;
    glUseProgram(program);
    SamplerUnits units(program);
    // The index input is the target's own pair of textures, so labels written for one slice can be
    // seen by the next draw.
    units.Bind("pixelMapIndex", GL_TEXTURE_3D, target.first);
    if (layout.split) units.Bind("pixelMapIndex2", GL_TEXTURE_3D, target.second);
    const TexturePair data = TexturesAt(*core_, v->dataTextures, 0, layout.split);
    units.Bind("pixelMap", GL_TEXTURE_3D, data.first);
    units.Bind("pixelMap2", GL_TEXTURE_3D, data.second);
    units.Bind("pixelMapCut", GL_TEXTURE_3D, 0);
    units.Bind("pixelMapCut2", GL_TEXTURE_3D, 0);
    if (layout.split) SetSplitSampling(program, kSeedProgram, *v);
    float identity[16];
    SetIdentity4x4(identity);
    glUniformMatrix4fv(glGetUniformLocation(program, "mvpMatrix"), 1, GL_FALSE,
                       matrix ? matrix : identity);
    // Values normalised by 65536 as in every other pass.
    SetUniformFloat(program, kSeedProgram, "fitRange", 150.0f / 65536.0f);
    SetUniformFloat(program, kSeedProgram, "pointValue",
                    (float(v->textureOffset) + value) / 65536.0f);
    if (const GLint at = glGetUniformLocation(program, "curPointPos"); at >= 0)
      glUniform2f(at, seed[0], seed[1]);
    else
      SetUniformInt(program, kSeedProgram, "curPointPos", 0, &uniformReport_);
    SetUniformFloat(program, kSeedProgram, "lowRange", SeedRangeLow);
    SetUniformFloat(program, kSeedProgram, "highRange", SeedRangeHigh);
    SetUniformInt(program, kSeedProgram, "doIndex", IndexFromValue);
    SetUniformInt(program, kSeedProgram, "toIndex", IndexToValue);
    const float w = float(std::max(1, v->size[0])), h = float(std::max(1, v->size[1]));
    // Nine two-component offsets: the voxel itself, its four diagonal neighbours, then its four
    // edge neighbours.
    const float offsets[18] = {0,     0,      -1 / w, -1 / h, 1 / w, -1 / h, -1 / w, 1 / h, 1 / w,
                               1 / h, -1 / w, 0,      1 / w,  0,     0,      -1 / h, 0,     1 / h};
    glUniform2fv(glGetUniformLocation(program, "tc_offset"), 9, offsets);
    const GLint current = glGetUniformLocation(program, "currentZPos");
    const GLint last = glGetUniformLocation(program, "lastZPos");
    const GLint work = glGetUniformLocation(program, "workModel");
    const int n = layout.slices;
    // Declared outside the sweep loop so that a sweep goes on in the direction the last one ended
    // with. With 5 slices and start 2, the first sweep visits 2, 3, 4, 3, 2 and the second 2, 1,
    // 0, 1, 2, which covers both sides of the seed.
    int direction = 1;
    for (int sweep = 0; sweep < 4; ++sweep) {
      int z = startSlice;
      float previous = 0.0f;
      for (int step = 0; step < n; ++step) {
        glUniform1f(current, layout.ZPos(z));
        // The first step of a sweep has no slice before it, so it sends 0 here together with
        // workModel 0; later steps send the slice just drawn and workModel 1.
        glUniform1f(last, step == 0 ? 0.0f : previous);
        glUniform1i(work, step == 0 ? 0 : 1);
        pass.DrawInto(z, target);
        previous = layout.ZPos(z);
        // With a single slice both turning tests below would fire in turn and leave z at 1,
        // outside the volume, so z is kept where it is.
        if (n < 2) continue;
        if (direction > 0 && z == n - 1) direction = -1;
        if (direction < 0 && z == 0) direction = 1;
        z += direction;
      }
    }
  }
  glUseProgram(0);
  glViewport(0, 0, width_, height_);
}

// Draws each slice of the current slot with the copy rule, reads it back as one byte per voxel and
// counts the values. The counts serve only to tell which values occur: a volume holding 0, 1 and 8
// yields the title followed by "0,1,8,".
void ShowWork::ComputeIndexStatistics() {
  const VolumeData* v = CurrentVolume();
  const int slot = SlotOf(editSteps_.current);
  if (!v || !core_ || !core_->IsInitialised() || !HasSlot(*v, slot)) return;
  core_->MakeCurrent();
  const GLuint program = editPrograms_->Get(EditPrograms::kIndex, v->split ? 1 : 0, 30);
  if (program == 0) return;
  const SliceLayout layout = SliceLayout::Of(*v);
  std::array<std::int64_t, 256> counts{};
  {
    VolumeSlicePass pass(*core_, layout);
    if (!pass.Ready()) return;
    glUseProgram(program);
    SamplerUnits units(program);
    BindIndexPass(program, units, *v, slot, 30, nullptr, nullptr);
    std::vector<std::uint8_t> slice(std::size_t(layout.width) * layout.height);
    // BindIndexPass sets neither sliceCount nor zPos, so a loop that draws to client memory has to
    // supply both.
    SetUniformInt(program, kEditProgram, "sliceCount", layout.slices);
    const GLint zPos = glGetUniformLocation(program, "zPos");
    for (int z = 0; z < layout.slices; ++z) {
      glUniform1f(zPos, layout.ZPos(z));
      pass.DrawToClient(slice.data());
      for (const std::uint8_t value : slice) ++counts[value];
    }
  }
  glUseProgram(0);
  glViewport(0, 0, width_, height_);
  std::string text = kStatisticsTitle;
  for (int value = 0; value < 256; ++value)
    if (counts[std::size_t(value)] != 0) text += platform::Format("%d,", value);
  // Stored before the callback runs, so the text is available even when no inquiry_ is set; the
  // callback's answer is not used.
  statisticsText_ = text;
  if (inquiry_) inquiry_(text);
}

// Returns -1 without a volume, -2 for a seed outside the volume or on its outermost voxels, -3
// when the slice has no complete buffer, and 0 otherwise. With a width of 512 the accepted x runs
// from 1 to 510.
int ShowWork::FloodFillSlice(int index, const Point3& point) {
  const VolumeData* v = GetVolumeData(index);
  if (!v) return -1;
  const int w = v->size[0], h = v->size[1], n = v->size[2];
  const int x = int(std::lround(point.x)), y = int(std::lround(point.y));
  const int z = int(std::lround(point.z));
  if (x < 1 || y < 1 || z < 1 || x > w - 2 || y > h - 2 || z > n - 2) return -2;
  if (std::size_t(z) >= v->sliceBuffers.size() ||
      v->sliceBuffers[std::size_t(z)].size() < std::size_t(w) * h)
    return -3;
  // The 8-connected region of the seed's slice at or above the seed value less 20. What it
  // should mark is open; it is computed and dropped, as its only caller ignores the result.
  const std::vector<std::int16_t>& slice = v->sliceBuffers[std::size_t(z)];
  // Computed as int, so a seed value near the bottom of the 16-bit range cannot wrap round. A seed
  // of 100 accepts neighbours from 80 up, with no upper limit.
  const int floor = int(slice[std::size_t(y) * w + x]) - 20;
  std::vector<std::uint8_t> seen(std::size_t(w) * h, 0);
  // An explicit stack replaces recursion, whose depth could reach the number of voxels in the
  // slice. Voxels are marked as seen when pushed, not when popped, so each enters the stack at
  // most once.
  std::vector<std::int32_t> stack{y * w + x};
  seen[std::size_t(y) * w + x] = 1;
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    // Undoes y * w + x: with a width of 512, index 1029 is column 5 of row 2.
    const int cx = i % w, cy = i / w;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = cx + dx, ny = cy + dy;
        // The seed is kept off the border, but the region can still grow up to it, so neighbours
        // need their own bounds test; without it, column -1 would read the end of the row before.
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const std::size_t j = std::size_t(ny) * w + nx;
        if (seen[j] || slice[j] < floor) continue;
        seen[j] = 1;
        stack.push_back(ny * w + nx);
      }
  }
  return 0;
}

}  // namespace vx::tridex

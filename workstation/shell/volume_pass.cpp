/*
 * Runs a GL program once per slice of a volume and stores the one-byte results in the one or two
 * 3D textures that hold it. SliceLayout says which texture holds a slice, TexturesAt finds the
 * texture names, EditPrograms builds the programs and SamplerUnits binds their inputs;
 * VolumeSlicePass then draws. Results go from framebuffer to pixel buffer to texture, or to client
 * memory in DrawToClient. The pass takes over the framebuffer bindings, the viewport and the row
 * alignment until its destructor sets them again. GLEW is included first because it must precede
 * other GL headers.
 */
#include <GL/glew.h>

#include "workstation/shell/volume_pass.h"

#include <algorithm>

#include "platform/text.h"
#include "workstation/gpu/core_work.h"
#include "workstation/gpu/memory_objects.h"
#include "workstation/gpu/shader_programs.h"
#include "workstation/gpu/split_sampling.h"
#include "workstation/gpu/view_core.h"

namespace vx::tridex {

// With 100 split slices half is 50: the first texture holds 0 to 53, the second 46 to 99, and 46
// to 53 lie in both. The + 1 gives the extra slice of an odd count to the first half.
SliceLayout SliceLayout::Of(const VolumeData& volume) {
  SliceLayout l;
  l.width = volume.size[0];
  l.height = volume.size[1];
  l.slices = volume.size[2];
  l.split = volume.split != 0;
  l.half = l.split ? (l.slices + 1) / 2 : l.slices;
  return l;
}

// The second texture is the list entry right after the first. An index outside the list, an id the
// core does not find and an object without a GL name all give 0, which the drawing methods skip.
TexturePair TexturesAt(const vxViewCoreInterface& core, const GrowArray<std::int32_t>& ids,
                       std::int32_t first, bool split, bool make) {
  TexturePair pair;
  auto name = [&](std::int32_t i) -> std::uint32_t {
    if (i < 0 || i >= ids.count) return 0;
    MemoryInterface* m = core.FindMemoryObject(ids[i]);
    const std::uint32_t n = !m ? kNoGlName : make ? m->EnsureStorage() : m->GetGlName();
    return n == kNoGlName ? 0 : n;
  };
  pair.first = name(first);
  if (split) pair.second = name(first + 1);
  return pair;
}

// Each early return leaves ready_ false, and the drawing methods then draw nothing.
VolumeSlicePass::VolumeSlicePass(vxViewCoreInterface& core, const SliceLayout& layout)
    : core_(core), layout_(layout) {
  if (layout.width < 1 || layout.height < 1 || layout.slices < 1) return;
  glGetIntegerv(GL_VIEWPORT, viewport_);
  framebuffer_ = core.CreateMemoryObject(kSliceFramebuffer);
  pixels_ = core.CreateMemoryObject(kSlicePixelBuffer);
  if (!framebuffer_ || !pixels_) return;
  framebuffer_->CreateFramebuffer(layout.width, layout.height);
  pixels_->CreateBuffer(std::int64_t(layout.width) * layout.height * 4);
  if (framebuffer_->GetGlName() == kNoGlName || pixels_->GetGlName() == kNoGlName) return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_->GetGlName());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_->GetGlName());
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, layout.width, layout.height);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  // Rows of exactly w bytes both ways.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // With GL's default alignment of 4, a row of 5 bytes would take 8, and the buffer offsets that
  // DrawAllInto counts in slices of w * h bytes would be wrong.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  ready_ = true;
}

// Also runs after a constructor that gave up, hence the null tests. A pixel buffer left bound
// would make later transfers take their client pointers for offsets.
VolumeSlicePass::~VolumeSlicePass() {
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (framebuffer_) framebuffer_->ReleaseGl();
  if (pixels_) pixels_->ReleaseGl();
  if (batch_) batch_->ReleaseGl();
  if (batchPixels_) batchPixels_->ReleaseGl();
  const auto* concrete = dynamic_cast<const vxViewCore*>(&core_);
  const std::uint32_t window = concrete ? concrete->WindowFramebuffer() : 0;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, window);
  glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
  glGetError();  // polled and ignored, as every pass does
}

void VolumeSlicePass::Draw() {
  if (!ready_) return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_->GetGlName());
  core_.DrawCanvas();
}

// A slice of the overlap passes both tests and is written twice from one read: of 100 split
// slices, slice 50 goes to depth 50 of the first texture and depth 4 of the second.
void VolumeSlicePass::DrawInto(std::int32_t z, const TexturePair& target) {
  if (!ready_ || z < 0 || z >= layout_.slices) return;
  Draw();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_->GetGlName());
  glBindBuffer(GL_PIXEL_PACK_BUFFER, pixels_->GetGlName());
  // With a pack buffer bound, the null pointer means offset 0 in that buffer; the uploads below
  // read from the same offset.
  glReadPixels(0, 0, layout_.width, layout_.height, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixels_->GetGlName());
  if (target.first != 0 && layout_.InFirst(z))
    glTextureSubImage3D(target.first, 0, 0, 0, z, layout_.width, layout_.height, 1, GL_RED,
                        GL_UNSIGNED_BYTE, nullptr);
  if (target.second != 0 && layout_.InSecond(z))
    glTextureSubImage3D(target.second, 0, 0, 0, layout_.SecondDepth(z), layout_.width,
                        layout_.height, 1, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

// batchSlices_ is set last and marks the batch as usable, so after a failure it stays 0 and
// DrawAllInto goes slice by slice. Height 512 gives 4096 / 512 = 8 slices, height 100 gives 40,
// cut to 32, and height 3000 gives 1, which is no batch.
bool VolumeSlicePass::MakeBatch() {
  if (batchSlices_ > 0) return true;
  const std::int32_t slices = std::clamp(kBatchRows / std::max(1, layout_.height), 1, kBatchSlices);
  if (slices < 2) return false;
  batch_ = core_.CreateMemoryObject(kSliceFramebuffer);
  batchPixels_ = core_.CreateMemoryObject(kSlicePixelBuffer);
  if (!batch_ || !batchPixels_) return false;
  batch_->CreateFramebuffer(layout_.width, layout_.height * slices);
  batchPixels_->CreateBuffer(std::int64_t(layout_.width) * layout_.height * slices);
  if (batch_->GetGlName() == kNoGlName || batchPixels_->GetGlName() == kNoGlName) return false;
  batchSlices_ = slices;
  return true;
}

void VolumeSlicePass::DrawAllInto(std::uint32_t program, int id, const TexturePair& target) {
  SetUniformInt(program, id, "sliceCount", layout_.slices);
  const GLint zPos = glGetUniformLocation(program, "zPos");
  if (!ready_) return;
  // Every slice reads only its own slice of the volumes a pass writes (the neighbours of the
  // rules lie in its plane), so slices can be drawn a batch at a time, one above the other, and
  // the batch read and written at once: each read waits for the drawing, which costs far more
  // than the drawing for a slice at a time.
  if (!MakeBatch()) {
    for (std::int32_t z = 0; z < layout_.slices; ++z) {
      glUniform1f(zPos, layout_.ZPos(z));
      DrawInto(z, target);
    }
    return;
  }
  const std::int32_t w = layout_.width, h = layout_.height;
  for (std::int32_t z0 = 0; z0 < layout_.slices; z0 += batchSlices_) {
    const std::int32_t count = std::min(batchSlices_, layout_.slices - z0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, batch_->GetGlName());
    for (std::int32_t k = 0; k < count; ++k) {
      // Slice k fills rows k * h to (k + 1) * h - 1, so the read below puts it k * w * h bytes
      // into the buffer.
      glViewport(0, k * h, w, h);
      glUniform1f(zPos, layout_.ZPos(z0 + k));
      core_.DrawCanvas();
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, batch_->GetGlName());
    glBindBuffer(GL_PIXEL_PACK_BUFFER, batchPixels_->GetGlName());
    glReadPixels(0, 0, w, h * count, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, batchPixels_->GetGlName());
    const std::size_t slice = std::size_t(w) * h;
    // The slices of the batch each texture holds, in one run.
    if (target.first != 0) {
      // Take 100 split slices in batches of 32: at z0 = 32 the first texture gets slices 32 to 53.
      // At z0 = 64 end is 54, below z0, and nothing is written.
      const std::int32_t end = std::min(z0 + count, layout_.FirstEnd());
      if (end > z0)
        glTextureSubImage3D(target.first, 0, 0, 0, z0, w, h, end - z0, GL_RED, GL_UNSIGNED_BYTE,
                            nullptr);
    }
    if (target.second != 0 && layout_.split) {
      // In that batch at z0 = 32 the second texture begins at slice 46: 18 slices to depth 0, read
      // from 14 slices into the buffer.
      const std::int32_t begin = std::max(z0, layout_.SecondBegin()), end = z0 + count;
      if (end > begin)
        glTextureSubImage3D(target.second, 0, 0, 0, layout_.SecondDepth(begin), w, h, end - begin,
                            GL_RED, GL_UNSIGNED_BYTE,
                            reinterpret_cast<const void*>(std::size_t(begin - z0) * slice));
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
  // Draw sets no viewport, so the single-slice state must be back before another call.
  glViewport(0, 0, w, h);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_->GetGlName());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_->GetGlName());
}

// The pack buffer must be unbound for `out` to count as an address. `out` needs width x height
// bytes and stays untouched when the pass is not ready.
void VolumeSlicePass::DrawToClient(std::uint8_t* out) {
  if (!ready_) return;
  Draw();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_->GetGlName());
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glReadPixels(0, 0, layout_.width, layout_.height, GL_RED, GL_UNSIGNED_BYTE, out);
}

// Defined here because the map's unique_ptrs need the full ShaderBase type to delete their
// programs.
EditPrograms::EditPrograms() = default;
EditPrograms::~EditPrograms() = default;

// Cut passes and negative rules become kEveryRule before the lookup, so they share one copy per
// kind and variant. A program that failed to build stays in the map and gives 0 again without
// another attempt.
std::uint32_t EditPrograms::Get(Kind kind, int variant, int rule) {
  if (variant != 0 && variant != 1) return 0;
  if (kind == kCut || rule < 0) rule = kEveryRule;
  std::unique_ptr<ShaderBase>& program = programs_[{kind, variant, rule}];
  if (!program) {
    program = std::make_unique<ShaderBase>();
    program->SetProgramId(6);
    std::string defines = kind == kCut ? "#define VX_EDIT_CUT\n" : "#define VX_EDIT_INDEX\n";
    if (rule != kEveryRule) defines += platform::Format("#define VX_WORK_MODEL %d\n", rule);
    program->SetDefines(std::move(defines));
    const std::int32_t vertex[] = {24};
    const std::int32_t fragment[] = {21 + variant, 8};
    program->BuildFromEmbeddedLists(vertex, fragment);
  }
  const std::uint32_t name = program->GetProgramName();
  return program->IsLinked() && name != kNoGlName ? name : 0;
}

// Unit 0 is made active again for code that binds without choosing a unit. glUniform1i acts on the
// program in use, so that must be program_.
int SamplerUnits::Bind(const char* name, std::uint32_t target, std::uint32_t texture) {
  const GLint location = glGetUniformLocation(program_, name);
  if (location < 0) return -1;
  const int unit = next_++;
  glActiveTexture(GL_TEXTURE0 + GLenum(unit));
  glBindTexture(target, texture);
  glUniform1i(location, unit);
  bound_.push_back({unit, target});
  glActiveTexture(GL_TEXTURE0);
  return unit;
}

SamplerUnits::~SamplerUnits() {
  for (const auto& [unit, target] : bound_) {
    glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    glBindTexture(target, 0);
  }
  glActiveTexture(GL_TEXTURE0);
}

namespace {

GLint Location(std::uint32_t program, int id, const char* name, std::string* report) {
  const GLint location = glGetUniformLocation(program, name);
  if (location < 0 && report)
    *report += platform::Format("shader:%d uniform:%s not found\r\n", id, name);
  return location;
}

}  // namespace

// `program` serves for the lookup alone; the value goes to the program in use, so the two must be
// the same.
bool SetUniformInt(std::uint32_t program, int id, const char* name, int value,
                   std::string* report) {
  const GLint location = Location(program, id, name, report);
  if (location >= 0) glUniform1i(location, value);
  return location >= 0;
}

bool SetUniformFloat(std::uint32_t program, int id, const char* name, float value,
                     std::string* report) {
  const GLint location = Location(program, id, name, report);
  if (location >= 0) glUniform1f(location, value);
  return location >= 0;
}

void SetSplitSampling(std::uint32_t program, int id, const VolumeData& volume) {
  const SplitSampling s = SplitSamplingOf(volume);
  SetUniformFloat(program, id, "zAdd", s.zAdd);
  SetUniformFloat(program, id, "zMul", s.zMul);
}

}  // namespace vx::tridex

// ShowWork's volume cutting: the lasso's region overlay and mask, the cut commit, the cut, reset
// and undo passes over the cut texture, the cut history counters, and the brush mask of the
// slice views.
#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "shared/matrix4.h"
#include "workstation/gpu/core_work.h"
#include "workstation/gpu/gl_renderer.h"
#include "workstation/gpu/render_objects.h"
#include "workstation/gpu/view_core.h"
#include "workstation/messages.h"
#include "workstation/shell/host_cut.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/volume_pass.h"

namespace vx::tridex {

std::int32_t VolumeHasCuts = 0;
std::int32_t IndexEditActive = 0;

namespace {

constexpr int kCutProgram = 6;
constexpr int kRegionProgram = 5;
constexpr int kBrushProgram = 10;
constexpr float kBrushRadius = 15.0f;  // pixels

std::uint32_t TextureOf(const MemoryInterface* m) {
  if (!m) return 0;
  const std::uint32_t name = m->GetTextureName();
  return name == kNoGlName ? 0 : name;
}

std::uint32_t WindowFramebuffer(const vxViewCoreInterface* core) {
  const auto* concrete = dynamic_cast<const vxViewCore*>(core);
  return concrete ? concrete->WindowFramebuffer() : 0;
}

// Marks with 255 every pixel the non-zero outline pixels enclose: what cannot be reached from
// outside the canvas without crossing the outline. The outline pixels themselves stay marked.
// (A seed-on-one-row fill turns the mask inside out for outlines that touch a row twice.)
void FillEnclosed(ImageBuffer& mask) {
  const int w = mask.width, h = mask.height;
  if (w < 1 || h < 1 || !mask.data) return;
  // 0 open, 1 outline, 2 reached from outside.
  std::vector<std::uint8_t> state(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      state[std::size_t(y) * w + x] = mask.data[std::size_t(y) * mask.stride + x] != 0 ? 1 : 0;
  std::vector<std::int32_t> stack;
  auto push = [&](int x, int y) {
    std::uint8_t& s = state[std::size_t(y) * w + x];
    if (s != 0) return;
    s = 2;
    stack.push_back(y * w + x);
  };
  for (int x = 0; x < w; ++x) {
    push(x, 0);
    push(x, h - 1);
  }
  for (int y = 0; y < h; ++y) {
    push(0, y);
    push(w - 1, y);
  }
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    const int x = i % w, y = i / w;
    if (x > 0) push(x - 1, y);
    if (x + 1 < w) push(x + 1, y);
    if (y > 0) push(x, y - 1);
    if (y + 1 < h) push(x, y + 1);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      mask.data[std::size_t(y) * mask.stride + x] = state[std::size_t(y) * w + x] == 2 ? 0 : 255;
}

// Reset, undo and show only clear bits (and give-back keeps what it finds): over a cut texture
// that has no storage yet, which reads as all zero, they have nothing to do, and making the
// storage for them would cost every volume load its reset.
bool KeepsZeroBits(int mode) { return mode == 1 || mode == 2 || mode == 4 || mode == 10; }

bool HasCutStorage(const vxViewCoreInterface& core, const VolumeData& v) {
  return TexturesAt(core, v.cutTextures, 0, v.split != 0, false).first != 0;
}

}  // namespace

void ShowWork::AppendCutOutline(float x, float y) {
  cutOutline_.Append(x);
  cutOutline_.Append(y);
}

void ShowWork::ApplyVolumeCut(int volumeIndex, const float* matrix, int mode) {
  if (!core_ || !core_->IsInitialised() || !matrix) return;
  const VolumeData* v = GetVolumeData(volumeIndex);
  if (!v || v->cutTextures.count == 0) return;
  core_->MakeCurrent();
  if (KeepsZeroBits(mode) && !HasCutStorage(*core_, *v)) return;
  const CutLayerState& c = cutLayers_;
  // Render objects keep their bits through a reset; with none, a reset clears every bit.
  const RenderObjList* objects = renderObjects_.get();
  const bool noObjects = !objects || objects->Count() == 0;
  int smooth = mode == 1 && noObjects ? 0 : c.GetSmoothBitMask(mode);
  // Objects on the reserved bits (the lung workstation's records) are layers of their own
  // that no pass of the cut history writes.
  for (int i = 0; objects && i < objects->Count(); ++i)
    if (const int bit = objects->At(i)->GetBit(); bit >= 0 && bit < c.reserved) smooth |= 1 << bit;
  const int flag = (1 << (c.reserved + c.usable)) & 0xFF;
  if (RunHostCutPass(*v, matrix, mode, CutInside, c.GetCutBitMask(mode), smooth, flag)) return;
  const GLuint program = editPrograms_->Get(EditPrograms::kCut, v->split ? 1 : 0);
  if (program == 0) return;
  const SliceLayout layout = SliceLayout::Of(*v);
  const TexturePair cut = TexturesAt(*core_, v->cutTextures, 0, layout.split);
  if (cut.first == 0) return;
  const TexturePair data = TexturesAt(*core_, v->dataTextures, 0, layout.split);
  {
    VolumeSlicePass pass(*core_, layout);
    if (!pass.Ready()) return;
    glUseProgram(program);
    SamplerUnits units(program);
    units.Bind("pixelMapCut", GL_TEXTURE_3D, cut.first);
    if (layout.split) units.Bind("pixelMapCut2", GL_TEXTURE_3D, cut.second);
    units.Bind("cutMap", GL_TEXTURE_2D, TextureOf(Memory(kCutMapTexture)));
    // The samplers this pass does not read still get units of their own.
    units.Bind("pixelMap", GL_TEXTURE_3D, data.first);
    units.Bind("pixelMap2", GL_TEXTURE_3D, data.second);
    units.Bind("pixelMapIndex", GL_TEXTURE_3D, 0);
    units.Bind("pixelMapIndex2", GL_TEXTURE_3D, 0);
    if (layout.split) SetSplitSampling(program, kCutProgram, *v);
    glUniformMatrix4fv(glGetUniformLocation(program, "mvpMatrix"), 1, GL_FALSE, matrix);
    SetUniformInt(program, kCutProgram, "workModel", mode);
    SetUniformInt(program, kCutProgram, "cutIn", CutInside);
    SetUniformInt(program, kCutProgram, "cutBitMask", c.GetCutBitMask(mode));
    SetUniformInt(program, kCutProgram, "smoothBitMask", smooth);
    SetUniformInt(program, kCutProgram, "flagCutMask", flag);
    SetUniformFloat(program, kCutProgram, "cutLimit",
                    c.reserved > 0 ? float((1 << c.reserved) - 1) / 256.0f : 0.0f);
    pass.DrawAllInto(program, kCutProgram, cut);
  }
  glUseProgram(0);
  glViewport(0, 0, width_, height_);
}

void ShowWork::ResetCutHistory() {
  float identity[16];
  SetIdentity4x4(identity);
  ApplyVolumeCut(0, identity, 1);
  VolumeHasCuts = 0;
  cutLayers_.current = -1;
  cutLayers_.top = -1;
  cutLayers_.usable = 7 - cutLayers_.reserved;
  Notify(WM_CUT_UNDO_COUNT, 0, 0);
}

void ShowWork::CommitCut(int volumeIndex, const float* matrix, bool skipCommit) {
  CutLayerState& c = cutLayers_;
  if (!skipCommit && matrix) {
    ++c.current;
    c.top = std::max(c.top, c.current);
    Notify(WM_CUT_UNDO_COUNT, c.top < c.usable ? c.current + 1 : c.usable + c.current - c.top, 0);
    if (IndexEditActive) {
      editSteps_.window = hostWindow_;
      editSteps_.Advance();
      if (productMode_ == 8)
        ApplyCutToIndexSign(volumeIndex, matrix);
      else
        RunIndexPass(volumeIndex, 24, nullptr, matrix);
    } else {
      ApplyVolumeCut(volumeIndex, matrix, 0);
    }
    VolumeHasCuts = 1;
  }
  windows_.InvalidateAll();
  cutOutline_.count = 0;
  Notify(WM_CUT_COMMITTED, 0, 0);
}

void ShowWork::UndoLastCut() {
  CutLayerState& c = cutLayers_;
  if (c.current < 0 || c.usable < c.top - c.current) return;
  float identity[16];
  SetIdentity4x4(identity);
  ApplyVolumeCut(0, identity, 2);
  windows_.InvalidateVolumeViews();
  if (initialised_ && loaded_) RenderFrame();
  c.current = std::max({c.current - 1, c.top - c.usable, -1});
  Notify(WM_CUT_UNDO_COUNT, c.top < c.usable ? c.current + 1 : c.current + c.usable - c.top, 0);
}

std::int32_t UsedObjectMask = 0;

void ShowWork::UndoCut(int subCode, int index, int /*value*/) {
  if (subCode == 1) {
    UndoLastCut();
    return;
  }
  if (productMode_ == 1 && subCode >= 2 && subCode <= 7) {
    ApplyVrResultToRecord(subCode, index);
    return;
  }
  RenderObjList* objects = RenderObjects();
  if (subCode < 3 || subCode > 7 || !objects) return;
  auto drop = [&](int i) {
    RenderObjInterface* object = objects->At(i);
    if (!object) return;
    windows_.DropRenderObjectAll(i);
    UsedObjectMask &= ~(1 << (object->GetBit() & 7));
    objects->Remove(object);
  };
  if (subCode == 7) {
    for (int i = objects->Count() - 1; i >= 0; --i) drop(i);
    return;
  }
  if (index < 0 || index >= objects->Count()) return;
  if (subCode == 6) {
    drop(index);
    return;
  }
  RunObjectCutPass(objects->At(index)->GetBit() & 7, subCode);
  std::vector<int> all(std::size_t(objects->Count()));
  for (int i = 0; i < objects->Count(); ++i) all[std::size_t(i)] = i;
  windows_.SetRenderObjectsAll(all.data(), int(all.size()));
}

int ShowWork::ApplyVrResultToRecord(int subCode, int index) {
  RenderObjList* objects = RenderObjects();
  const VolumeData* v = GetVolumeData(0);
  if (!objects || subCode < 2 || subCode > 7) return -1;
  const int reserved = std::clamp(cutLayers_.reserved, 0, 8);
  const int recordBits = (1 << reserved) - 1;
  int bits = 0;  // the bits this call writes
  if (subCode == 2) {
    int used = 0;
    for (int i = 0; i < objects->Count(); ++i) used |= 1 << (objects->At(i)->GetBit() & 7);
    for (int b = 0; b < reserved && bits == 0; ++b)
      if ((used & (1 << b)) == 0) bits = 1 << b;
    if (bits == 0) return -1;
  } else if (subCode == 7) {
    for (int i = 0; i < objects->Count(); ++i) bits |= 1 << (objects->At(i)->GetBit() & 7);
  } else {
    if (index < 0 || index >= objects->Count()) return -1;
    bits = 1 << (objects->At(index)->GetBit() & 7);
  }
  // The layer is rewritten on the CPU: a pass of the cut program would need rules for it, and
  // one read and one write of an 8-bit texture cost less than a draw per slice.
  if (core_ && core_->IsInitialised() && v && !v->split && v->cutTextures.count > 0) {
    core_->MakeCurrent();
    const std::uint32_t name = TexturesAt(*core_, v->cutTextures, 0, false).first;
    const int w = v->size[0], h = v->size[1], n = v->size[2];
    if (name != 0 && w > 0 && h > 0 && n > 0) {
      std::vector<std::uint8_t> cut(std::size_t(w) * h * n);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glGetTextureImage(name, 0, GL_RED, GL_UNSIGNED_BYTE, GLsizei(cut.size()), cut.data());
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      for (std::uint8_t& c : cut) {
        const bool cutAway = (c & ~recordBits & 0xFF) != 0;
        int value = c;
        switch (subCode) {
          case 2:
          case 4: value = cutAway ? value | bits : value & ~bits; break;
          case 3:
            if (!cutAway) value &= ~bits;
            break;
          case 5:
            if (!cutAway) value |= bits;
            break;
          default: value &= ~bits; break;  // 6 and 7: a removed record cuts nothing away
        }
        c = std::uint8_t(value);
      }
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTextureSubImage3D(name, 0, 0, 0, 0, w, h, n, GL_RED, GL_UNSIGNED_BYTE, cut.data());
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glGetError();
    }
  } else if (subCode >= 2 && subCode <= 5) {
    return -1;
  }
  auto drop = [&](int i) {
    windows_.DropRenderObjectAll(i);
    UsedObjectMask &= ~(1 << (objects->At(i)->GetBit() & 7));
    objects->Remove(objects->At(i));
  };
  if (subCode == 7) {
    for (int i = objects->Count() - 1; i >= 0; --i) drop(i);
  } else if (subCode == 6) {
    drop(index);
  } else if (subCode == 2) {
    int bit = 0;
    while ((bits >> bit) != 1) ++bit;
    objects->Append(std::make_unique<VolumeRenderObject>(bit));
    UsedObjectMask |= bits;
    index = objects->Count() - 1;
  }
  if (subCode <= 5) {
    std::vector<int> all(std::size_t(objects->Count()));
    for (int i = 0; i < objects->Count(); ++i) all[std::size_t(i)] = i;
    windows_.SetRenderObjectsAll(all.data(), int(all.size()));
  }
  windows_.InvalidateAll();
  return subCode == 7 ? 0 : index;
}

void ShowWork::RunObjectCutPass(int bit, int mode) {
  // Volume 0 only, and only when it is held in one texture.
  const VolumeData* v = GetVolumeData(0);
  if (!core_ || !core_->IsInitialised() || !v || v->split || v->cutTextures.count == 0) return;
  core_->MakeCurrent();
  if (KeepsZeroBits(mode) && !HasCutStorage(*core_, *v)) return;
  float identity[16];
  SetIdentity4x4(identity);
  if (RunHostCutPass(*v, identity, mode, CutInside, 1 << bit, ~(1 << bit) & 0xFF, 0)) return;
  const GLuint program = editPrograms_->Get(EditPrograms::kCut, 0);
  if (program == 0) return;
  const SliceLayout layout = SliceLayout::Of(*v);
  const TexturePair cut = TexturesAt(*core_, v->cutTextures, 0, false);
  const TexturePair data = TexturesAt(*core_, v->dataTextures, 0, false);
  if (cut.first == 0) return;
  {
    VolumeSlicePass pass(*core_, layout);
    if (!pass.Ready()) return;
    glUseProgram(program);
    SamplerUnits units(program);
    units.Bind("pixelMapCut", GL_TEXTURE_3D, cut.first);
    units.Bind("cutMap", GL_TEXTURE_2D, TextureOf(Memory(kCutMapTexture)));
    units.Bind("pixelMap", GL_TEXTURE_3D, data.first);
    units.Bind("pixelMapIndex", GL_TEXTURE_3D, 0);
    glUniformMatrix4fv(glGetUniformLocation(program, "mvpMatrix"), 1, GL_FALSE, identity);
    SetUniformInt(program, kCutProgram, "workModel", mode);
    SetUniformInt(program, kCutProgram, "cutIn", CutInside);
    SetUniformInt(program, kCutProgram, "cutBitMask", 1 << bit);
    SetUniformInt(program, kCutProgram, "smoothBitMask", ~(1 << bit) & 0xFF);
    SetUniformInt(program, kCutProgram, "flagCutMask", 0);
    SetUniformFloat(program, kCutProgram, "cutLimit", 0.0f);
    pass.DrawAllInto(program, kCutProgram, cut);
  }
  glUseProgram(0);
  glViewport(0, 0, width_, height_);
}

bool ShowWork::RunHostCutPass(const VolumeData& v, const float* matrix, int mode, int cutIn,
                              int cutBits, int smoothBits, int flagBits) {
  if (!hostCutPasses_ || v.split || !IsSoftwareGl()) return false;
  const std::uint32_t cut = TexturesAt(*core_, v.cutTextures, 0, false).first;
  const int w = v.size[0], h = v.size[1], n = v.size[2];
  const std::size_t bytes = std::size_t(w) * std::size_t(h) * std::size_t(n);
  // One read and one write of the whole texture; beyond what one GL call sizes, the GL pass.
  if (cut == 0 || w < 1 || h < 1 || n < 1 || bytes > 0x7FFFFFFFu) return false;
  HostCutRule rule;
  rule.mode = mode;
  rule.cutIn = cutIn;
  rule.cutBitMask = cutBits;
  rule.smoothBitMask = smoothBits;
  rule.flagCutMask = flagBits;
  rule.matrix = matrix;
  // The mask as the pass would sample it: the cut-map texture itself, whoever filled it.
  std::vector<std::uint8_t> mask;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  if (const std::uint32_t map = TextureOf(Memory(kCutMapTexture)); map != 0) {
    GLint mw = 0, mh = 0;
    glGetTextureLevelParameteriv(map, 0, GL_TEXTURE_WIDTH, &mw);
    glGetTextureLevelParameteriv(map, 0, GL_TEXTURE_HEIGHT, &mh);
    if (mw > 0 && mh > 0) {
      mask.resize(std::size_t(mw) * std::size_t(mh));
      glGetTextureImage(map, 0, GL_RED, GL_UNSIGNED_BYTE, GLsizei(mask.size()), mask.data());
      rule.mask = mask.data();
      rule.maskWidth = mw;
      rule.maskHeight = mh;
    }
  }
  // Kept between passes: fresh pages for every cut would cost more than the rule.
  if (hostCutBits_.size() != bytes) {
    hostCutBits_.clear();
    hostCutBits_.shrink_to_fit();
    hostCutBits_.resize(bytes);
  }
  std::uint8_t* bits = hostCutBits_.data();
  glGetTextureImage(cut, 0, GL_RED, GL_UNSIGNED_BYTE, GLsizei(bytes), bits);
  ApplyHostCut(bits, w, h, n, rule, int(std::max(1u, std::thread::hardware_concurrency())));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTextureSubImage3D(cut, 0, 0, 0, 0, w, h, n, GL_RED, GL_UNSIGNED_BYTE, bits);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetError();  // polled and ignored, as the GL pass does
  return true;
}

void ShowWork::UploadCutMask(const ImageBuffer& mask) {
  if (!core_ || !core_->IsInitialised() || !mask.data || mask.width < 1 || mask.height < 1) return;
  MemoryInterface* map = Memory(kCutMapTexture);
  if (!map) return;
  core_->MakeCurrent();
  glPixelStorei(GL_UNPACK_ROW_LENGTH, mask.stride);
  map->Upload2D(mask.data, mask.width, mask.height);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void ShowWork::ReadBrushMask(int flag) {
  if (!canvasMask_.data) return;
  if (flag == 1) {
    std::memset(canvasMask_.data, 0, std::size_t(canvasMask_.size));
    UploadCutMask(canvasMask_);
    return;
  }
  MemoryInterface* work = Memory(kWorkFramebuffer);
  if (!core_ || !work || work->GetGlName() == kNoGlName) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, work->GetGlName());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, canvasMask_.stride);
  glReadPixels(0, 0, canvasMask_.width, canvasMask_.height, GL_RED, GL_UNSIGNED_BYTE,
               canvasMask_.data);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, WindowFramebuffer(core_));
  // Only the active view's rectangle holds this brush; the rest of the target is other views'.
  int x0 = 0, y0 = 0, w = 0, h = 0;
  WindowInterface* active = windows_.GetWindow(std::max(0, windows_.ActiveIndex()));
  if (active) {
    active->GetPixelOrigin(x0, y0);
    active->GetPixelSize(w, h);
  }
  for (int y = 0; y < canvasMask_.height; ++y) {
    std::uint8_t* row = canvasMask_.data + std::size_t(y) * canvasMask_.stride;
    for (int x = 0; x < canvasMask_.width; ++x)
      if (x < x0 || x >= x0 + w || y < y0 || y >= y0 + h) row[x] = 0;
  }
  UploadCutMask(canvasMask_);
}

void ShowWork::RunBrush(WindowInterface* view) {
  if (!core_ || !view || width_ < 1 || height_ < 1) return;
  const GLuint program = core_->GetProgram(kBrushProgram);
  if (program == 0 || program == kNoGlName) return;
  const float W = float(width_), H = float(height_);
  const platform::Point p = view->GetLastPointer();
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, TextureOf(Memory(kCutMapTexture)));
  glActiveTexture(GL_TEXTURE0);
  SetUniformInt(program, kBrushProgram, "cutMap", 1);
  const float ra = kBrushRadius / W, rb = (W / H) * kBrushRadius / W;
  SetUniformFloat(program, kBrushProgram, "ra2", ra * ra);
  SetUniformFloat(program, kBrushProgram, "rb2", rb * rb);
  glUniform2f(glGetUniformLocation(program, "mousePos"), float(p.x) / W,
              (H - float(p.y) - 1.0f) / H);
  SetUniformInt(program, kBrushProgram, "type", 1);
  for (int i = 0; i < windows_.WindowCount(); ++i)
    if (windows_.GetWindow(i) == view) brushWindow_ = i;
  core_->RunBrushPass();
  glUseProgram(0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  ReadBrushMask(0);
}

void ShowWork::RenderRegionOverlay() {
  WindowInterface* active = windows_.GetWindow(std::max(0, windows_.ActiveIndex()));
  if (!active || active->GetOperation() != 6 || !core_) return;
  MemoryInterface* canvas = Memory(kCanvasFramebuffer);
  MemoryInterface* work = Memory(kWorkFramebuffer);
  if (!canvas || !work || canvas->GetGlName() == kNoGlName || work->GetGlName() == kNoGlName)
    return;
  const std::uint32_t window = WindowFramebuffer(core_);
  // 1. The views' picture of this frame, kept in the work target while the canvas target is
  // drawn over. Taken every frame, so that the tint lies over the views as they are now and
  // never over an older, already tinted picture.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas->GetGlName());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, work->GetGlName());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  regionOverlayState_ = 2;
  // 2. The outline alone, green, on a cleared canvas target.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, width_, height_);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  const int points = cutOutline_.count / 2;
  if (points >= 2) {
    glUseProgram(0);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glLineWidth(1.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < points; ++i) glVertex2f(cutOutline_[2 * i], cutOutline_[2 * i + 1]);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  }
  // 3. The outline's pixels, then what they enclose.
  if (canvasMask_.data) {
    std::memset(canvasMask_.data, 0, std::size_t(canvasMask_.size));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas->GetGlName());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, canvasMask_.stride);
    glReadPixels(0, 0, std::min(width_, canvasMask_.width), std::min(height_, canvasMask_.height),
                 GL_GREEN, GL_UNSIGNED_BYTE, canvasMask_.data);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, window);
    if (points >= 2) FillEnclosed(canvasMask_);
    // 4. The filled mask is what the commit's pass samples.
    UploadCutMask(canvasMask_);
  }
  // 5. The views' picture with the region tinted.
  const GLuint program = core_->GetProgram(kRegionProgram);
  if (program != 0 && program != kNoGlName) {
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, TextureOf(work));
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, TextureOf(Memory(kCutMapTexture)));
    glActiveTexture(GL_TEXTURE0);
    SetUniformInt(program, kRegionProgram, "sourceMap", 1);
    SetUniformInt(program, kRegionProgram, "cutMap", 2);
    if (const GLint colour = glGetUniformLocation(program, "regionColor"); colour >= 0)
      glUniform3f(colour, 0.0f, 1.0f, 0.0f);
    else
      SetUniformInt(program, kRegionProgram, "regionColor", 0, &uniformReport_);
    SetUniformFloat(program, kRegionProgram, "regionOpacity", 0.5f);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
    core_->DrawCanvas();
    glUseProgram(0);
    for (const GLenum unit : {GL_TEXTURE2, GL_TEXTURE1}) {
      glActiveTexture(unit);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window);
  glGetError();
  // The marker stays 2: the composition must not copy the tinted canvas into the work target,
  // where the volume views keep their pictures between renders and the next frame takes the
  // views from.
}

}  // namespace vx::tridex

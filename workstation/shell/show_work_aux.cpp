// The render host's auxiliary operations: series corner texts, the current volume and its voxel
// matrix, the projection query, model and dose uniforms, the view frame, the ray step, the label
// maps and the value-map read-backs.
#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/draw/drawdc.h"
#include "platform/draw/font.h"
#include "shared/matrix4.h"
#include "workstation/gpu/uniform_blocks.h"
#include "workstation/gpu/view_core.h"
#include "workstation/messages.h"
#include "workstation/shell/series_corner_texts.h"
#include "workstation/shell/show_work.h"
#include "workstation/views/view_display.h"
#include "workstation/views/view_frame.h"

namespace vx::tridex {

namespace {

// Process-wide values of the dose pass.
float DoseLengthScale = 0.1f;
// Both dose passes take this colour and DoseLengthScale: the volume pass as plain uniforms, the
// tool pass inside its uniform block. A change here shows in both.
float DoseDrawColour[3] = {1.0f, 0.0f, 0.0f};

// Widths in the corner-text font, measured on a scratch DC.
int MeasureCornerText(std::string_view text) {
  // One 32-bit pixel is backing enough, since the text is measured and not drawn.
  static std::uint32_t pixel = 0;
  platform::DrawDC dc(&pixel, 1, 1, 4);
  dc.SelectFont(platform::Font(kSeriesCornerTextFace, kSeriesCornerTextHeight, 400));
  dc.SetBkMode(platform::BkMode::Transparent);
  return dc.GetTextExtent(text).cx;
}

}  // namespace

// ---- series corner texts ----------------------------------------------------------------------

void ShowWork::AddSeriesCornerTexts() {
  const VolumeData* volume = CurrentVolume();
  if (!volume) return;
  // A measuring function set in measure_ takes precedence; otherwise widths come from the scratch
  // DC above.
  const auto texts = BuildSeriesCornerTexts(volume->dicom, measure_ ? measure_ : MeasureCornerText);
  for (int w = 0; w < kSeriesTextWindows; ++w) {
    SeriesTextSlots& held = seriesTexts_[std::size_t(w)];
    WindowInterface* view = windows_.GetWindow(w);
    SubscriptList* list = view ? view->GetCornerTexts() : nullptr;
    // The texts of an earlier call go first, so a reload replaces them instead of adding a second
    // set. Only nodes still in the same view's list are removed.
    if (list && list == held.list) {
      auto& nodes = list->entries;
      nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                                 [&](const std::unique_ptr<SubscriptNode>& node) {
                                   // Address and text must both match. The remembered node may
                                   // have been destroyed, so its pointer is compared but not
                                   // dereferenced; the text check spares a newer node that landed
                                   // on the same address with other content.
                                   for (const auto& [ours, text] : held.nodes)
                                     if (node.get() == ours && node->text == text) return true;
                                   return false;
                                 }),
                  nodes.end());
    }
    // Stored even when null. If the view has no list now, the old nodes are forgotten rather than
    // removed, because the list they belonged to can no longer be matched.
    held.list = list;
    held.nodes.clear();
    for (const CornerTextEntry& entry : texts) {
      if (!entry.enabled) continue;
      // Command 0 with index -1 answers with the index that the commands below address. A negative
      // answer skips this entry and the loop goes on with the next.
      const int index = windows_.CornerTextCommand(w, -1, 0, "");
      if (index < 0) continue;
      windows_.CornerTextCommand(w, index, 1, "");
      windows_.CornerTextCommand(w, index, 2, entry.face);
      windows_.CornerTextCommand(w, index, 3, entry.size);
      windows_.CornerTextCommand(w, index, 4, entry.colour);
      windows_.CornerTextCommand(w, index, 5, entry.placement);
      windows_.CornerTextCommand(w, index, 6, entry.text);
      // The node is recorded after its text has been set, because the next call recognises it by
      // that same text.
      if (list)
        if (const SubscriptNode* node = list->At(index)) held.nodes.emplace_back(node, node->text);
    }
  }
}

// ---- volumes ----------------------------------------------------------------------------------

void ShowWork::SelectVolume(int index) {
  // Indices outside the list would leave every later lookup of the current volume dangling.
  if (index < 0 || index >= volumes_.volumes.count || !volumes_.volumes[index]) return;
  currentVolume_ = 0;
  // The bounds belong to the volume list, not to the chosen volume, so the centre is the same
  // whichever index is selected. If they are still invalid after the update, the previous centre
  // stays.
  if (!volumes_.boundsValid) volumes_.UpdateBounds();
  if (volumes_.boundsValid)
    volumeCentre_ = {(volumes_.bounds[0] + volumes_.bounds[3]) * 0.5f,
                     (volumes_.bounds[1] + volumes_.bounds[4]) * 0.5f,
                     (volumes_.bounds[2] + volumes_.bounds[5]) * 0.5f};
  // Choosing a volume also discards any rotation centre set before, even when the same index is
  // chosen again.
  rotationCentre_ = volumeCentre_;
  currentVolume_ = index;
}

// Builds the matrix that applies the inverse model matrix first and then scales each axis by its
// voxel count. On an axis of 512 voxels a normalised 0.5 becomes 256. On failure the output is
// left untouched, so callers have to check the result.
bool ShowWork::GetVolumeMatrix(int index, float* matrix) const {
  if (!matrix || index < 0 || index >= volumes_.volumes.count || !volumes_.volumes[index])
    return false;
  const VolumeData& v = *volumes_.volumes[index];
  float scale[16];
  SetIdentity4x4(scale);
  scale[0] = float(v.size[0]);
  scale[5] = float(v.size[1]);
  scale[10] = float(v.size[2]);
  MultiplyMatrix4x4(matrix, scale, v.matrices.inverseModel);
  return true;
}

// Copies the model matrix as it is, 16 floats, where GetVolumeMatrix starts from its inverse. The
// output stays untouched when false is returned.
bool ShowWork::GetVolumeWorldMatrix(int index, float* matrix) const {
  if (!matrix || index < 0 || index >= volumes_.volumes.count || !volumes_.volumes[index])
    return false;
  std::copy_n(volumes_.volumes[index]->matrices.model, 16, matrix);
  return true;
}

// Negative answers tell the failures apart: -1 for no valid active index, -2 for no view at that
// index, -3 for a view without render parameters. Anything else is the projection word of the
// active view.
int ShowWork::GetProjectionType() {
  const int active = windows_.ActiveIndex();
  if (active < 0 || active >= windows_.WindowCount()) return -1;
  WindowInterface* view = windows_.GetWindow(active);
  if (!view) return -2;
  const ViewRenderParams* params = view->GetRenderParameters();
  if (!params) return -3;
  return params->words[ViewRenderParams::kProjectionKind];
}

void ShowWork::SetModelDrawUniforms(const float* mvp, const float* mv, const float* lightDir) {
  if (!core_) return;
  DiffuseLightUniformBlock block;
  const float colour[4] = {1, 0, 0, 1};
  std::memcpy(block.diffuseColor, colour, sizeof colour);
  block.lightPosition[0] = 0;
  block.lightPosition[1] = 0;
  block.lightPosition[2] = 100;
  std::memcpy(block.mvpMatrix, mvp, sizeof block.mvpMatrix);
  std::memcpy(block.mvMatrix, mv, sizeof block.mvMatrix);
  // Takes the upper left 3x3 of the column-major mv and drops the translation: for column 1,
  // elements 4, 5 and 6 go to 3, 4 and 5. Normals keep their direction this way as long as mv
  // holds only rotation and even scaling.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) block.normalMatrix[c * 3 + r] = mv[c * 4 + r];
  std::memcpy(block.lightDir, lightDir, sizeof block.lightDir);
  block.lightMode = 1;
  core_->SetDiffuseLightUniforms(block);
}

// ---- view services ----------------------------------------------------------------------------

void ShowWork::DrawWindowFrame(WindowInterface* view) {
  if (!view || !primitives_) return;
  const int active = windows_.ResolveActiveIndex();
  float corners[12];
  view->EmitFrameVertices(corners);
  // Corners bottom-left, top-left, top-right, bottom-right, each one pixel inwards.
  const float dx = 2.0f / float(width_), dy = 2.0f / float(height_);
  // The signs follow the corner order: left corners move right, right corners move left, and
  // likewise in y. Clip space is 2 units wide, so on an 800 pixel canvas one pixel is 0.0025 and a
  // left edge at -1 moves to -0.9975.
  const float sx[4] = {1, 1, -1, -1}, sy[4] = {1, -1, -1, 1};
  Point3 loop[4];
  for (int i = 0; i < 4; ++i)
    loop[i] = {corners[3 * i] + sx[i] * dx, corners[3 * i + 1] + sy[i] * dy, corners[3 * i + 2]};
  // The active view gets an orange frame, the others a grey one.
  if (windows_.GetWindow(active) == view)
    primitives_->SetColor(0.956f, 0.627f, 0.345f);
  else
    primitives_->SetColor(0.5f, 0.5f, 0.5f);
  primitives_->SetLineWidth(1.0f);
  primitives_->DrawLineLoop(loop, 4);
}

// The answer is the base step times a factor. The cases are tried in order: the quick first frame
// overrides the adaptive switch, and the quality mode counts only after both.
float ShowWork::GetRayStep() const {
  // The first frame of a volume at the interactive step, unless the full step is asked always.
  if (QuickFirstFrame())
    return kBaseRayStep *
           std::max(kFirstFrameStepScale, qualityMode_ == 1 ? modeOneStepScale_ : 1.0f);
  if (!adaptiveStep_) return kBaseRayStep;
  if (qualityMode_ == 0) {
    // Without a measured first frame there is no rate to scale by; the check also keeps zero out
    // of the division below.
    if (!firstFrameTaken_ || firstFrameRate_ <= 0.0f) return kBaseRayStep;
    // The step grows in proportion to how far the first frame fell short of the target rate: at
    // half the target it doubles. A faster frame is held at factor 1, so the step is not refined
    // below the base.
    return kBaseRayStep * std::max(1.0f, kTargetFrameRate / firstFrameRate_);
  }
  if (qualityMode_ == 1) return kBaseRayStep * modeOneStepScale_;
  return kBaseRayStep;
}

// Leaves the dose program current and its textures bound on units 1 to 4 for the draw that
// follows; RunDoseVolumePass calls it directly before its pass.
void ShowWork::SetDosePassUniforms(WindowInterface* view) {
  if (!core_ || !view) return;
  const GLuint program = core_->GetProgram(9);
  const VolumeData* volume = CurrentVolume();
  if (program == kNoGlName || program == 0 || !volume) return;
  glUseProgram(program);
  // A name the linked program does not use gives location -1, which the glUniform calls silently
  // ignore.
  auto at = [program](const char* name) { return glGetUniformLocation(program, name); };
  glUniformMatrix4fv(at("modelView"), 1, GL_FALSE, volume->world);
  glUniform1f(at("zPos"), view->GetSliceDepth());
  glUniform1f(at("lenScale"), DoseLengthScale);
  glUniform1f(at("targetDose"), doseTarget_);
  glUniform3fv(at("drawColor"), 1, DoseDrawColour);
  float da = 0.0f, db = 0.0f;
  DoseLevelScale(da, db);
  glUniform1f(at("da"), da);
  glUniform1f(at("db"), db);
  auto bind = [&](int unit, GLenum target, std::uint32_t name, const char* uniform) {
    glActiveTexture(GL_TEXTURE0 + GLenum(unit));
    // The no-name marker is turned into 0, which unbinds the unit, as the marker itself is no
    // texture name.
    glBindTexture(target, name == kNoGlName ? 0 : name);
    glUniform1i(at(uniform), unit);
  };
  if (MemoryInterface* points = Memory(kDosePointBuffer))
    bind(1, GL_TEXTURE_BUFFER, points->GetBufferTextureName(), "kvPoints");
  glUniform1i(at("pointCount"), doseSources_.count);
  if (MemoryInterface* exit = Memory(kExitFramebuffer))
    bind(2, GL_TEXTURE_2D, exit->GetTextureName(), "backDrawMap");
  if (MemoryInterface* entry = Memory(kEntryFramebuffer))
    bind(3, GL_TEXTURE_2D, entry->GetTextureName(), "frontDrawMap");
  if (MemoryInterface* noise = Memory(kNoiseTexture))
    bind(4, GL_TEXTURE_2D, noise->GetTextureName(), "noiseMap");
  // Back to unit 0, so that later binds do not replace the noise texture on unit 4.
  glActiveTexture(GL_TEXTURE0);
  glUniform1f(at("tinyStep"), GetRayStep());
}

// Gives the linear map dose * da + db that runs from 0 at the lower of minimum and target to 1 at
// the higher. With minimum 10 and target 60, da is 0.02 and db is -0.2, so a dose of 35 gives 0.5.
// Equal limits give 0 for both instead of dividing by zero.
void ShowWork::DoseLevelScale(float& da, float& db) const {
  const float low = std::min(doseMinimum_, doseTarget_), high = std::max(doseMinimum_, doseTarget_);
  da = high != low ? 1.0f / (high - low) : 0.0f;
  db = high != low ? -low * da : 0.0f;
}

void ShowWork::RunDoseToolPass(WindowInterface* view, const float* textureMatrix, float zPos) {
  const VolumeData* volume = CurrentVolume();
  if (!core_ || !view || !textureMatrix || !volume || doseSources_.count <= 0) return;
  KalvorToolUniformBlock block;
  // Canvas fractions and depth to the volume's texture coordinates, then to millimetres.
  MultiplyMatrix4x4(block.invMvpMatrix, volume->world, textureMatrix);
  block.zPos = zPos;
  block.lenScale = DoseLengthScale;
  std::copy(DoseDrawColour, DoseDrawColour + 3, block.drawColor);
  DoseLevelScale(block.da, block.db);
  block.pointCount = doseSources_.count;
  // A non-zero result ends the pass before any blend state has been changed, so nothing needs
  // restoring.
  if (core_->SetKalvorToolUniforms(block) != 0) return;
  // The dose colour lies over the slice by its strength (premultiplied); the dose values of
  // attachment 2 are written as they are.
  glEnablei(GL_BLEND, 0);
  glBlendFunci(0, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisablei(GL_BLEND, 1);
  core_->RunKalvorToolPass();
  // The unindexed calls reset the blend switch and function of all draw buffers, undoing the
  // indexed settings above.
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glUseProgram(0);
  glActiveTexture(GL_TEXTURE0);
}

void ShowWork::RunDoseVolumePass(WindowInterface* view) {
  if (!core_ || !view || doseSources_.count <= 0 || !CurrentVolume()) return;
  // Has to come before the draw, since it makes the program current and binds the textures the
  // pass reads.
  SetDosePassUniforms(view);
  // Rays that reach the target dose show the dose colour over the volume image.
  glEnablei(GL_BLEND, 0);
  // The colour is weighted by its alpha here, unlike in RunDoseToolPass, where it arrives already
  // multiplied.
  glBlendFunci(0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisablei(GL_BLEND, 1);
  core_->RunKalvorDosePass();
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glUseProgram(0);
  glActiveTexture(GL_TEXTURE0);
}

void ShowWork::ClearLabelMaps() {
  if (!core_) return;
  labelMap16_.Reserve16(width_, height_);
  std::memset(labelMap16_.data, 0, std::size_t(labelMap16_.size));
  glActiveTexture(GL_TEXTURE1);
  // The row length counts pixels while the stride counts bytes, and a label takes two bytes: a
  // stride of 1600 is 800 pixels. This lets padded rows upload correctly.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, labelMap16_.stride / 2);
  if (MemoryInterface* map = Memory(kKalvorMapTexture))
    map->Upload2D(labelMap16_.data, width_, height_);
  glActiveTexture(GL_TEXTURE2);
  // The zeros below are tightly packed, so the row length of the label buffer must not carry over
  // to them.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (MemoryInterface* work = Memory(kWorkFramebuffer)) {
    const std::uint32_t third = work->GetThirdTextureName();
    if (third != kNoGlName) {
      const std::vector<float> zeros(std::size_t(width_) * height_, 0.0f);
      glBindTexture(GL_TEXTURE_2D, third);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      // Overwrites the existing storage without reallocating it, so the texture must already be at
      // least as large as the canvas.
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RED, GL_FLOAT, zeros.data());
    }
  }
  glActiveTexture(GL_TEXTURE0);
}

// The menu stays owned by this object; null means that none has been loaded.
const ContextMenu* ShowWork::GetCanvasContextMenu() const {
  return contextMenu_.IsLoaded() ? &contextMenu_ : nullptr;
}

// Copies the first colour attachment through a pixel buffer into whichever 2D texture is bound on
// unit 1. The caller binds that texture beforehand, and the buffer must hold four bytes for each
// canvas pixel.
void ShowWork::CopyFramebufferToTexture(MemoryInterface* framebuffer) {
  MemoryInterface* pbo = Memory(kCanvasPixelBuffer);
  if (!framebuffer || !pbo || pbo->GetGlName() == kNoGlName) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer->GetGlName());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo->GetGlName());
  // With a pack buffer bound, the null pointer means offset 0 in that buffer, so the pixels do not
  // pass through client memory.
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // While a pack buffer is bound, glReadPixels takes its pointer as an offset; ReadPositionMap
  // passes a real address and relies on this unbinding.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo->GetGlName());
  glActiveTexture(GL_TEXTURE1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Unbound for the same reason: the uploads in ClearLabelMaps pass client addresses.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
  const auto* concrete = dynamic_cast<const vxViewCore*>(core_);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, concrete ? concrete->WindowFramebuffer() : 0);
}

// ---- value maps -------------------------------------------------------------------------------

void ShowWork::ReadPositionMap(ValueMapKind kind, WindowInterface* view, MemoryInterface* source,
                               int x, int y, int w, int h) {
  // While a value image renders, only its view fills the maps.
  if (ValueImageSwitch && valueImageView_ && view != valueImageView_) return;
  ValueMap& map = valueMaps_[std::size_t(kind)];
  map.width = width_;
  map.height = height_;
  map.filledByWindow = view ? view->GetId() : -1;
  // The whole map is zeroed before the source and rectangle are checked. An empty rectangle or
  // missing source therefore leaves a map that counts as filled by this view but holds zeros, and
  // pixels outside the rectangle read as 0.
  map.values.assign(std::size_t(width_) * height_, 0.0f);
  if (!source) source = Memory(kWorkFramebuffer);
  // Clips the rectangle to the canvas: x = -10 with w = 50 reads columns 0 to 39.
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(width_, x + w), y1 = std::min(height_, y + h);
  if (!source || source->GetGlName() == kNoGlName || x1 <= x0 || y1 <= y0) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source->GetGlName());
  glReadBuffer(GL_COLOR_ATTACHMENT1);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // Rows of the clipped rectangle are spaced a full canvas width apart in memory, so each lands in
  // its own row of the map. On an 800 wide canvas, x0 = 10 and y0 = 2 start at element 1610.
  glPixelStorei(GL_PACK_ROW_LENGTH, width_);
  glReadPixels(x0, y0, x1 - x0, y1 - y0, GL_RED, GL_FLOAT,
               map.values.data() + std::size_t(y0) * width_ + x0);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // The read buffer is state of the bound framebuffer, so it is put back before another one is
  // bound.
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  const auto* concrete = dynamic_cast<const vxViewCore*>(core_);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, concrete ? concrete->WindowFramebuffer() : 0);
}

void ShowWork::ReadPositionMapVr(WindowInterface* view, MemoryInterface* source, int x, int y,
                                 int w, int h) {
  ReadPositionMap(ValueMapKind::kVr, view, source, x, y, w, h);
}
void ShowWork::ReadPositionMapMpr(WindowInterface* view, MemoryInterface* source, int x, int y,
                                  int w, int h) {
  ReadPositionMap(ValueMapKind::kSlice, view, source, x, y, w, h);
}
void ShowWork::ReadPositionMapCpr(WindowInterface* view, MemoryInterface* source, int x, int y,
                                  int w, int h) {
  ReadPositionMap(ValueMapKind::kCpr, view, source, x, y, w, h);
}

// Width and height are written only on success. The pointer refers to the map's own storage, which
// the next ReadPositionMap of this kind may reallocate.
const float* ShowWork::VrValueMap(int& width, int& height) const {
  const ValueMap& map = valueMaps_[std::size_t(ValueMapKind::kVr)];
  if (map.filledByWindow < 0 || map.width != width_ || map.height != height_) return nullptr;
  width = map.width;
  height = map.height;
  return map.values.data();
}

// Null can also come from an empty entry within the valid range.
const VolumeData* ShowWork::GetVolumeData(int index) const {
  if (index < 0 || index >= volumes_.volumes.count) return nullptr;
  return volumes_.volumes[index];
}

// The destination must have room for the whole of windowLevel_.
void ShowWork::GetDefaultWindowLevel(std::int32_t* words) const {
  std::memcpy(words, windowLevel_, sizeof windowLevel_);
}

// Hands out the map unchecked; ValueMapFor also tests who filled it and whether its size still
// fits the canvas.
const ValueMap& ShowWork::GetValueMap(ValueMapKind kind) const {
  return valueMaps_[std::size_t(kind)];
}

// Each kind has a single map, so a view gets it only if it was the last to fill it and the canvas
// size has not changed since.
const ValueMap* ShowWork::ValueMapFor(ValueMapKind kind, int windowId) const {
  const ValueMap& map = valueMaps_[std::size_t(kind)];
  if (map.filledByWindow < 0 || map.filledByWindow != windowId) return nullptr;
  if (map.width != width_ || map.height != height_) return nullptr;
  return &map;
}

SliceValueMap ShowWork::GetSliceValueMap() const {
  const ValueMap& map = valueMaps_[std::size_t(ValueMapKind::kSlice)];
  SliceValueMap out;
  // A map of an older canvas size answers as never filled.
  if (map.filledByWindow < 0 || map.width != width_ || map.height != height_) return out;
  // The result borrows the values and does not keep them alive; it should be used before the slice
  // map is next filled.
  out.values = map.values.data();
  out.width = map.width;
  out.height = map.height;
  out.filledByWindow = map.filledByWindow;
  return out;
}

}  // namespace vx::tridex

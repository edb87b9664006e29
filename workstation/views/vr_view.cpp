// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/views/vr_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/text.h"
#include "shared/matrix4.h"
#include "workstation/gpu/memory_objects.h"
#include "workstation/gpu/split_sampling.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/label_manager.h"
#include "workstation/messages.h"
#include "workstation/render/volume_data.h"
#include "workstation/views/view_display.h"
#include "workstation/views/vr_block_grid.h"
#include "workstation/views/vr_view_common.h"
#include "workstation/views/window_manager.h"

namespace vx::tridex {

bool VrPlaneCutEnabled = false;
bool MeshGridShown = false;
bool ThresholdShown = false;

namespace {

// The data texture holds stored values normalised by 65535 (16-bit unsigned normalised).
constexpr float kStoredScale = 65535.0f;

// What the core's two curve tables hold, per core: a hash of the uploaded texels. A view uploads
// only when its tables differ, so an unchanged curve costs no 4 MB upload a frame, and two views
// with different curves still each see their own.
// With the hash, the first row of the opacity table: the classification the empty-space grid
// of the composite is flagged with.
struct UploadedTable {
  std::uint64_t hash = 0;
  std::vector<float> opacityRow;
};
std::map<const vxViewCoreInterface*, UploadedTable>& UploadedTables() {
  static std::map<const vxViewCoreInterface*, UploadedTable> tables;
  return tables;
}

}  // namespace

void ForgetVrCurveTables(const vxViewCoreInterface* core) { UploadedTables().erase(core); }

void VrSmoothWeights(float s, float* out) {
  if (s >= 1.0f) {
    out[0] = 1.0f, out[1] = 0.0f, out[2] = 0.0f;
  } else if (s >= 0.3f) {
    const float m = s - 0.3f;
    const float a = 252.0f * m + 4.0f, b = 2.0f - 0.2857f * m, c = 2.0f - 1.4285f * m;
    const float t = a + 4.0f * b + 4.0f * c;
    out[0] = a / t, out[1] = b / t, out[2] = c / t;
  } else {
    out[0] = 0.1478f, out[1] = 0.1183f, out[2] = 0.0947f;
  }
}

void VrWindowScale(int width, int level, int offset, float& fa, float& fb) {
  // A width of 0 would divide by zero; one stored unit keeps the level as a hard threshold.
  const float w = float(std::max(width, 1));
  const float low = float(level) - float(width) * 0.5f + float(offset);
  fa = kStoredScale / w;
  fb = -low / w;
}

void VrCurveScale(CurveRange range, int offset, float& fa, float& fb) {
  const float span = range.end - range.start;
  if (!(span > 0.0f) || !std::isfinite(span)) {
    // One point (or equal ends): every sample takes the first table entry, the curve's colour.
    fa = 0.0f, fb = 0.0f;
    return;
  }
  // Stored t stands for the value t - offset.
  fa = kStoredScale / span;
  fb = (-float(offset) - range.start) / span;
}

std::int64_t NerveSegmentBytes(int n) {
  if (n < 1) return 0;
  return std::int64_t(n == 1 ? 1 : 2 * n - 2) * 16;
}

void BuildSegmentList(GrowArray<SegmentPoint>& list, const float* points, int n) {
  if (n <= 0 || points == nullptr) return;
  auto at = [&](int i) {
    return SegmentPoint{points[3 * i], points[3 * i + 1], points[3 * i + 2], 0.0f};
  };
  list.count = 0;
  if (n == 1) {
    list.Append(at(0));
    return;
  }
  list.Reserve(2 * (n - 1));
  for (int i = 0; i + 1 < n; ++i) {
    list.Append(at(i));
    list.Append(at(i + 1));
  }
}

WindowVR::WindowVR(WindowManager* manager) : DragRoutedView(manager) {
  type_ = 2;
  tool_ = 4;
  orientationKind_ = 2;
  // R(pi/2 about x) x diag(1, -1, 1, 1).
  float r[16], d[16];
  BuildRotation4x4(r, 1.5707963f, 1.0f, 0.0f, 0.0f);
  SetIdentity4x4(d);
  d[5] = -1.0f;
  MultiplyMatrix4x4(viewMatrix_, r, d);
  std::memcpy(initialOrientationMatrix_, viewMatrix_, sizeof viewMatrix_);
  orientationCaptured_ = 1;
  initialOrientationKind_ = 2;
  colour_.range = {0.0f, 0.0f};
}

WindowVR::~WindowVR() = default;

VrViewHost* WindowVR::VrHost() const { return dynamic_cast<VrViewHost*>(Host()); }

const VolumeData* WindowVR::Volume() const {
  VrViewHost* host = VrHost();
  return host ? host->GetVolumeData(volumeIndex_) : nullptr;
}

// ---- transfer functions ----

void WindowVR::AddOpacityPoint(float x, float y, float midpoint, float sharpness) {
  opacity_.AddPoint(x, y, midpoint, sharpness);
  opacitySet_ = 1;
  Invalidate();
}

void WindowVR::AddColorPoint(float x, float r, float g, float b, float midpoint, float sharpness) {
  colour_.AddPoint(x, r, g, b, midpoint, sharpness);
  colourSet_ = 1;
  Invalidate();
}

void WindowVR::ClearOpacityPoints() {
  opacity_.count = 0;
  opacitySet_ = 0;
}

void WindowVR::ClearColorPoints() {
  colour_.count = 0;
  colourSet_ = 0;
}

void WindowVR::PostLine(std::uintptr_t id, std::intptr_t kind, const std::string& text) {
  VrViewHost* host = VrHost();
  if (!host) return;
  host->TextChannel() = text;
  Notify(WM_TRANSFER_POINTS, id, kind);
}

void WindowVR::PostOpacityPoints() {
  const std::uintptr_t id = std::uintptr_t(GetId());
  PostOpacityLines(opacity_,
                   [&](std::intptr_t kind, const std::string& text) { PostLine(id, kind, text); });
}

void WindowVR::PostColorPoints() {
  const std::uintptr_t id = std::uintptr_t(GetId());
  PostColorLines(colour_,
                 [&](std::intptr_t kind, const std::string& text) { PostLine(id, kind, text); });
}

void WindowVR::InitTransferFunction() {
  if (VrViewHost* host = VrHost())
    AdoptDefaultCurves(*host, opacity_, opacitySet_, colour_, colourSet_);
}

void WindowVR::UploadTransferFunction() {
  ViewHost* base = Host();
  VrViewHost* host = VrHost();
  vxViewCoreInterface* core = base ? base->GetRenderCore() : nullptr;
  if (!host || !core) return;
  const int rows = 256, width = kCurveTableSize;
  const int mode = base->ProductMode();
  const float* opacity = nullptr;
  const float* colour = nullptr;
  std::vector<float> opacityRows, colourRows;
  IndexTransferFunctionSet* index = host->IndexFunctions();
  if ((mode == 5 || mode == 6 || mode == 8) && index && index->opacityTable.count >= width * rows &&
      index->colorTable.count >= width * rows * 3) {
    opacity = index->opacityTable.data;
    colour = index->colorTable.data;
  } else {
    // Both tables over the colour curve's range: fa and fb of the pass map the samples onto
    // that range, so the opacity must be sampled there too.
    BuildCurveTables(opacity_, colour_, width, rows, opacityRows, colourRows);
    opacity = opacityRows.data();
    colour = colourRows.data();
  }
  // The first row decides for own curves (the rows repeat it); index tables are hashed whole.
  const bool own = !opacityRows.empty();
  const std::size_t opacityFloats = own ? std::size_t(width) : std::size_t(width) * rows;
  std::uint64_t h = HashFloats(opacity, opacityFloats, 0xCBF29CE484222325ull ^ (own ? 1 : 2));
  h = HashFloats(colour, opacityFloats * 3, h);
  auto& uploaded = UploadedTables();
  auto it = uploaded.find(core);
  if (it != uploaded.end() && it->second.hash == h) return;
  core->UploadOpacityTable(opacity, width, rows);
  core->UploadColorTable(colour, width, rows);
  uploaded[core] = {h, std::vector<float>(opacity, opacity + width)};
  ++tableUploads_;
}

void WindowVR::ShiftTransferFunctions(float offset) {
  InitTransferFunction();
  const float d = offset * 0.5f;
  ViewHost* base = Host();
  const int mode = base ? base->ProductMode() : 0;
  if (mode == 5 || mode == 6) {
    VrViewHost* host = VrHost();
    IndexTransferFunctionSet* index = host ? host->IndexFunctions() : nullptr;
    if (!index) return;
    index->ShiftCurrentSlot(d);
    if (CurrentIndexSlot < kIndexSlotCount && index->opacity[CurrentIndexSlot]) {
      const CurveRange r = index->opacity[CurrentIndexSlot]->UpdateRange();
      Notify(WM_TRANSFER_SHIFTED, std::uintptr_t(std::intptr_t(r.start)), 0);
    }
    return;
  }
  for (int i = 0; i < opacity_.count; ++i) opacity_.points[i].x += d;
  for (int i = 0; i < colour_.count; ++i) colour_.points[i].x += d;
}

void WindowVR::ShiftOpacityFunction(float offset) {
  VrViewHost* host = VrHost();
  IndexTransferFunctionSet* index = host ? host->IndexFunctions() : nullptr;
  std::vector<int> slotList;
  if (index && CurrentIndexSlot < kIndexSlotCount) slotList.push_back(CurrentIndexSlot);
  ShiftOpacitySlots(offset, slotList);
}

void WindowVR::ShiftOpacitySlots(float offset, const std::vector<int>& slotList) {
  InitTransferFunction();
  ViewHost* base = Host();
  const int mode = base ? base->ProductMode() : 0;
  if (mode != 5 && mode != 6) return;
  VrViewHost* host = VrHost();
  if (IndexTransferFunctionSet* index = host ? host->IndexFunctions() : nullptr)
    index->ShiftSlots(offset * 0.5f, slotList);
}

void WindowVR::AccelerateDrag(int on) {
  if (VrViewHost* host = VrHost()) host->SetAdaptiveStep(on != 0);
}

void WindowVR::AccelerateWindowLevel(platform::Point press, platform::Point last,
                                     platform::Point now) {
  AccelerateDragStep(&renderParams_.words[ViewRenderParams::kWindowWidth], press, last, now);
}

void WindowVR::DrawWindowLevelGl() {
  if (renderParams_.words[ViewRenderParams::kMipFlag] != 0) WindowBase::DrawWindowLevelGl();
}

void WindowVR::OrientationLetterPlace(int side, float* place) const {
  WindowBase::OrientationLetterPlace(side, place);
  // The depth bar's track and handle fill the 20 pixels at the right edge.
  if (side == 1) place[2] = -28.0f;
}

float WindowVR::WindowLevelTextRise() const {
  constexpr float kRise = 32.0f, kGlyphWidth = 10.0f, kAscent = 12.0f, kDescent = 4.0f;
  int w = 0, h = 0;
  GetPixelSize(w, h);
  // The orientation box: a cube of 0.07 of the view's width about the point (0.8, 0.2) of the
  // view, its letters 0.75 of a side from the middle, whichever way it is turned.
  const float side = 0.07f * float(w), reach = 0.87f * side;
  const float cx = 0.8f * float(w), cy = 0.2f * float(h);
  const float left = cx - reach - kGlyphWidth, bottom = cy - reach - kDescent,
              top = cy + reach + kAscent;
  const std::string text =
      platform::Format("W:%d L:%d", renderParams_.words[ViewRenderParams::kWindowWidth],
                       renderParams_.words[ViewRenderParams::kWindowLevel]);
  const float right = 4.0f + kGlyphWidth * float(text.size());
  const bool overlaps = right > left && kRise + kAscent > bottom && kRise - kDescent < top;
  // Then under the caption at the top left, clear of the box and of the centre marker.
  return overlaps ? std::max(kRise, float(h) - 38.0f) : kRise;
}

// ---- the pass ----

bool WindowVR::FillVrPass(VrPassParams& p, const VolumeData& v) const {
  ViewHost* base = Host();
  VrViewHost* host = VrHost();
  if (!base || !host) return false;
  const SplitSampling split = SplitSamplingOf(v);
  p.split = split.split;
  p.shadowType = (host->ShadingSwitch(0) ? 1 : 0) | (host->ShadingSwitch(1) ? 2 : 0);
  // Records on the reserved low bits are shown by the multi-object view; here only the cut
  // history hides voxels.
  const int reserved = std::clamp(host->ReservedCutBits(), 0, 8);
  p.cutLimit = float((1 << reserved) - 1) / 256.0f;
  // Slices are often thicker than the pixels are wide: the normals are measured in millimetres,
  // a voxel's edges as long as the fitting matrix draws them.
  ViewVolumeGeometry geometry;
  const bool fitted = ViewVolume(geometry);
  for (int i = 0; i < 3; ++i) {
    const float* axis = geometry.fitting + 4 * i;
    float mm = fitted ? std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]) /
                            float(std::max(1, v.size[i]))
                      : v.spacing[i];
    p.voxelSpacing[i] = std::isfinite(mm) && mm > 0.0f ? mm : 1.0f;
  }
  std::memcpy(p.usingFlag, IndexSlotEnabled, sizeof p.usingFlag);
  // The index labels decide something only when a slot is hidden or the slots have curves of
  // their own (the index modes); otherwise every label gives the same sample, and the pass is
  // spared a texture read at every sample.
  const int productMode = base->ProductMode();
  const bool slotCurves = productMode == 5 || productMode == 6 || productMode == 8;
  const bool slotHidden = std::find(std::begin(IndexSlotEnabled), std::end(IndexSlotEnabled), 0) !=
                          std::end(IndexSlotEnabled);
  p.indexPosMask = slotCurves || slotHidden ? 15 : 0;
  if (vxViewCoreInterface* core = base->GetRenderCore())
    AddVolumeTextures(p.textures, v, *core, host->GetEditStep());
  p.zAdd = split.zAdd;
  p.zMul = split.zMul;
  const int offset = v.textureOffset;
  const bool mip = renderParams_.words[ViewRenderParams::kMipFlag] != 0;
  if (mip) {
    float fa, fb;
    VrWindowScale(renderParams_.words[ViewRenderParams::kWindowWidth],
                  renderParams_.words[ViewRenderParams::kWindowLevel], offset, fa, fb);
    std::fill(std::begin(p.fa), std::end(p.fa), fa);
    std::fill(std::begin(p.fb), std::end(p.fb), fb);
    p.useLut = host->IsPaletteEnabled() ? renderParams_.words[ViewRenderParams::kPaletteMode] : 0;
  } else {
    const int mode = base->ProductMode();
    IndexTransferFunctionSet* index = host->IndexFunctions();
    if ((mode == 5 || mode == 6) && index) {
      for (int i = 0; i < kIndexSlotCount; ++i) {
        CurveRange r;
        if (index->color[i]) r = index->color[i]->UpdateRange();
        VrCurveScale(r, offset, p.fa[i], p.fb[i]);
      }
    } else {
      ColorTransferFunction& colour = const_cast<ColorTransferFunction&>(colour_);
      float fa, fb;
      VrCurveScale(colour.UpdateRange(), offset, fa, fb);
      std::fill(std::begin(p.fa), std::end(p.fa), fa);
      std::fill(std::begin(p.fb), std::end(p.fb), fb);
    }
    p.useLut = 0;
  }
  p.useMip = renderParams_.words[ViewRenderParams::kMipFlag];
  p.tinyStep = host->GetRayStep();
  p.airValue = float(offset - 1024) / kStoredScale;
  p.zPosLimit = depthCut_;
  p.invFrameNumber = v.size[2] > 0 ? 1.0f / float(v.size[2]) : 0.0f;
  p.useKalvorTool = 1;
  const_cast<WindowVR*>(this)->ComputeMatrix(p.mvpMatrix);
  p.showRate = 1.0f;
  p.modelOpacity = 0.5f;
  p.negative = renderParams_.words[ViewRenderParams::kNegative] != 0 ? 1 : 0;
  if (ThresholdShown) {
    p.shadowType |= 4;
    p.outValue0 = (float(offset) + ThresholdLow) / kStoredScale;
    p.outValue1 = (float(offset) + ThresholdHigh) / kStoredScale;
  }
  return true;
}

void WindowVR::RenderVolume() {
  const VolumeData* v = Volume();
  ViewHost* base = Host();
  vxViewCoreInterface* core = base ? base->GetRenderCore() : nullptr;
  if (!v || !core) return;
  VrPassParams p;
  if (!FillVrPass(p, *v)) return;
  // The grid and the smoothed copy take a second or more on a large volume: the quick first
  // frame of a load goes without them, with the raw samples' normals, and starts them on a
  // thread of their own; the full frame follows when they are done.
  const VrViewHost* vrHost = VrHost();
  AttachBlockGrid(p, *v, *core, vrHost && vrHost->QuickFirstFrame());
  core->SelectVolumeShaders(p.split ? 1 : 0);
  core->SetVrUniforms(p);
  glGetError();  // the pass draws with what was set; errors are not reported
}

void WindowVR::AttachBlockGrid(VrPassParams& p, const VolumeData& v, vxViewCoreInterface& core,
                               bool onlyStart) {
  // The shapes the grid and the smoothed copy (both of the whole volume) will have, for the
  // stand-ins the pass binds until they exist.
  for (int a = 0; a < 3; ++a) {
    p.smoothMapSize[a] = v.size[a];
    p.blockMapSize[a] =
        std::max(1, (v.size[a] + VrBlockGrid::kBlockSize - 1) / VrBlockGrid::kBlockSize);
  }
  // Composites. The grid classifies with one table row of a volume in one texture: it serves
  // rays without labels under a table this view uploaded (the smoothed copy serves all).
  if (p.useMip != 0 || v.dataTextures.count < (p.split ? 2 : 1)) return;
  auto* data = dynamic_cast<Texture3D*>(core.FindMemoryObject(v.dataTextures[0]));
  auto* second =
      p.split ? dynamic_cast<Texture3D*>(core.FindMemoryObject(v.dataTextures[1])) : nullptr;
  if (!data || (p.split && !second)) return;
  // A split volume's copy is one texture of the whole depth, where the GL takes it.
  GLint deepest = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &deepest);
  if (p.split && v.size[2] > deepest) return;
  auto table = UploadedTables().find(&core);
  const bool known = table != UploadedTables().end();
  VrSampleClass c;
  if (known) {
    c.table = table->second.opacityRow.data();
    c.tableSize = int(table->second.opacityRow.size());
  }
  c.fa = p.fa[0], c.fb = p.fb[0];
  c.airValue = p.airValue;
  c.threshold = (p.shadowType & 4) != 0;
  c.low = p.outValue0, c.high = p.outValue1;
  VrBlockGrid& grid = VrBlockGridFor(core, v.dataTextures[0]);
  grid.SetVoxelSpacing(p.voxelSpacing);
  const std::uint32_t flags = p.split ? grid.Update(core, *data, second, v.size[2], c, onlyStart)
                                      : grid.Update(core, *data, c, onlyStart);
  if (onlyStart) return;
  p.smoothMap = grid.SmoothTexture();
  if (known && !p.split && VrEmptySpaceSkipping && (p.indexPosMask & 1) == 0) {
    p.blockMap = flags;
    p.blockSize = VrBlockGrid::kBlockSize;
  }
}

void WindowVR::SmoothPass(std::uint32_t texture, float s) {
  ViewHost* base = Host();
  vxViewCoreInterface* core = base ? base->GetRenderCore() : nullptr;
  if (!core) return;
  const std::uint32_t program = core->GetProgram(12);
  if (program == kNoGlName) return;
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, texture);
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(glGetUniformLocation(program, "sourceMap"), 1);
  const float dx = 1.0f / float(CanvasWidth()), dy = 1.0f / float(CanvasHeight());
  const float offsets[18] = {-dx, -dy, 0, -dy, dx, -dy, -dx, 0,  0,
                             0,   dx,  0, -dx, dy, 0,   dy,  dx, dy};
  glUniform2fv(glGetUniformLocation(program, "tc_offset"), 9, offsets);
  float weights[3];
  VrSmoothWeights(s, weights);
  glUniform1fv(glGetUniformLocation(program, "s_rate"), 3, weights);
  glUseProgram(0);
}

MemoryInterface* WindowVR::ZoomTargetFor(vxViewCoreInterface& core) {
  const int w = CanvasWidth(), h = CanvasHeight();
  if (!zoomTarget_ || zoomWidth_ != w || zoomHeight_ != h) {
    if (zoomTarget_) zoomTarget_->ReleaseGl();
    zoomTarget_ = core.CreateMemoryObject(kWorkFramebuffer);
    if (!zoomTarget_) return nullptr;
    zoomTarget_->CreateFramebuffer(w, h);
    zoomWidth_ = w, zoomHeight_ = h;
  }
  return zoomTarget_.get();
}

void WindowVR::Render(MemoryInterface* work, MemoryInterface* canvas) {
  ViewHost* base = Host();
  if (!manager_ || !base) return;
  vxViewCoreInterface* core = base->GetRenderCore();
  VrViewHost* host = VrHost();
  if (!core || !host) return;
  InitTransferFunction();
  UploadTransferFunction();
  int x, y, w, h;
  GetPixelOrigin(x, y);
  GetPixelSize(w, h);
  if (dirty_ && work) {
    float m[16];
    ComputeMatrix(m);
    if (VrPlaneCutEnabled) UpdateDepthRange(m);
    core->DrawDataBoxFaces(m);
    const float s = GetPixelSpacing();
    MemoryInterface* target = work;
    if (s < 1.0f)
      if (MemoryInterface* zoom = ZoomTargetFor(*core)) target = zoom;
    core->BeginTarget(x, y, w, h, target);
    if (LabelManager* labels = base->GetLabelManager(); labels && labels->FindNerveTool())
      UploadNerveSegments();
    RenderVolume();
    core->RunVrPass();
    if (VrViewHost* vr = VrHost()) vr->RunDoseVolumePass(this);
    // The pick reads the image this pass wrote: the zoom target when zoomed in, which the
    // smoothing below does not carry into the work framebuffer's value attachment.
    if (!leftDown_ && IsActive()) host->ReadPositionMapVr(this, target, x, y, w, h);
    if (target != work) {
      core->BeginTarget(x, y, w, h, work);
      Texture2D* colour = target->GetColorTexture();
      SmoothPass(colour ? colour->GetTextureName() : kNoGlName, s);
      core->RunResamplePass();
    }
    DrawWindowLevelGl();
  }
  // Without a canvas target (a fusion sub-view) nothing is copied.
  if (work && canvas) core->BlitFramebuffer(x, y, w, h, work, canvas);
  ClearDirty();
  if (operation_ == 13) operation_ = 6;
}

}  // namespace vx::tridex

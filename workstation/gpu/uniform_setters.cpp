// The uniform setters of vxViewCore: each binds its program, its textures on fixed units and
// copies the block's values into the uniforms the program has (a missing uniform is skipped).
// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "workstation/gpu/view_core.h"

namespace vx::tridex {
namespace {

using IntList = GrowArray<std::int32_t>;

// Uniform writes by name into one bound program.
class Uniforms {
 public:
  explicit Uniforms(GLuint program) : program_(program) {}

  void Int(const char* name, GLint value) const {
    if (const GLint l = Location(name); l >= 0) glUniform1i(l, value);
  }
  void Float(const char* name, GLfloat value) const {
    if (const GLint l = Location(name); l >= 0) glUniform1f(l, value);
  }
  void Vec2(const char* name, const GLfloat* v) const {
    if (const GLint l = Location(name); l >= 0) glUniform2fv(l, 1, v);
  }
  void Vec3(const char* name, const GLfloat* v) const {
    if (const GLint l = Location(name); l >= 0) glUniform3fv(l, 1, v);
  }
  void Vec4(const char* name, const GLfloat* v) const {
    if (const GLint l = Location(name); l >= 0) glUniform4fv(l, 1, v);
  }
  void Mat3(const char* name, const GLfloat* m) const {
    if (const GLint l = Location(name); l >= 0) glUniformMatrix3fv(l, 1, GL_FALSE, m);
  }
  void Mat4(const char* name, const GLfloat* m) const {
    if (const GLint l = Location(name); l >= 0) glUniformMatrix4fv(l, 1, GL_FALSE, m);
  }
  void Ints(const char* name, const GLint* v, GLsizei n) const {
    if (const GLint l = Location(name); l >= 0) glUniform1iv(l, n, v);
  }
  void Floats(const char* name, const GLfloat* v, GLsizei n) const {
    if (const GLint l = Location(name); l >= 0) glUniform1fv(l, n, v);
  }
  void Vec4s(const char* name, const GLfloat* v, GLsizei n) const {
    if (const GLint l = Location(name); l >= 0) glUniform4fv(l, n, v);
  }

  // Binds the texture on the unit and points the sampler at it.
  void Texture(const char* sampler, int unit, GLenum target, GLuint name) const {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(target, name);
    Int(sampler, unit);
  }
  // A work-set texture: nothing when the object is gone; an object without storage unbinds the
  // unit, so the sampler reads zero rather than what an earlier pass left there.
  void Texture(const char* sampler, int unit, const Texture2D* texture) const {
    if (texture) Texture(sampler, unit, GLenum(texture->GetTarget()), NameOrZero(texture));
  }
  void Texture(const char* sampler, int unit, const MemoryInterface* object) const {
    if (!object) return;
    const GLenum target = GLenum(object->GetTarget());
    const GLuint name = target == GL_TEXTURE_BUFFER ? NameOr(object->GetBufferTextureName())
                                                    : NameOr(object->GetTextureName());
    Texture(sampler, unit, target, name);
  }
  // Entry i of a volume list.
  void Volume(const char* sampler, int unit, const IntList& names, const IntList& targets,
              int i) const {
    Texture(sampler, unit, GLenum(targets[i]), GLuint(names[i]));
  }

 private:
  static GLuint NameOr(std::uint32_t name) { return name == kNoGlName ? 0 : name; }
  static GLuint NameOrZero(const Texture2D* t) { return NameOr(t->GetTextureName()); }
  GLint Location(const char* name) const { return glGetUniformLocation(program_, name); }

  GLuint program_;
};

// A list holds `need` usable entries (names and targets).
bool Holds(const IntList& names, const IntList& targets, int need) {
  return names.data && targets.data && names.capacity > 0 && targets.capacity > 0 &&
         names.count >= need && targets.count >= need;
}

// Every one of the first `need` names is a texture (a cut or index texture without storage yet
// is listed as 0).
bool Stored(const IntList& names, int need) {
  for (int i = 0; i < need && i < names.count; ++i)
    if (names[i] == 0) return false;
  return true;
}

bool Started(const IntList& names) { return names.data && names.count > 0; }

void Report(const char* setter, const char* list, bool split) {
  std::fprintf(stderr, "vxsuite: %s: the %s texture list lacks the %s; %s\n", setter, list,
               split ? "two halves of the split volume" : "volume's texture",
               "the pass's textures are left unbound");
}

// Optional cut and index lists: bound only when complete; an incomplete one is reported.
bool Optional(const char* setter, const char* list, const IntList& names, const IntList& targets,
              int need) {
  if (Holds(names, targets, need)) return true;
  if (Started(names)) Report(setter, list, need > 1);
  return false;
}

// Binds entry i of a cut or index list; an entry without storage yet (name 0) gets the work set's
// stand-in of its type and shape, which the program is told to ignore (hasCutMap, hasIndexMap):
// the pass then binds the same kinds of texture before and after the storage is made.
void VolumeOrStandIn(const Uniforms& u, CoreWork* work, std::int32_t type, const char* sampler,
                     int unit, const IntList& names, const IntList& targets,
                     const std::int32_t (&sizes)[2][3], int i) {
  if (names[i] != 0 || !work) {
    u.Volume(sampler, unit, names, targets, i);
    return;
  }
  u.Texture(sampler, unit, GL_TEXTURE_3D, work->StandIn(type, i < 2 ? sizes[i] : nullptr));
}

// Binds the program when the data list holds the volume (both halves when split); otherwise
// reports it, leaves no program bound and returns false.
bool UseWithData(GLuint program, const char* setter, const TextureBindList& t, std::int32_t split) {
  if (!Holds(t.dataNames, t.dataTargets, split ? 2 : 1)) {
    Report(setter, "data", split != 0);
    glUseProgram(0);
    return false;
  }
  glUseProgram(program);
  return true;
}

// Binds the volume from unit 1 ("pixelMap", and "pixelMap2" with "zAdd", "zMul" when split);
// returns the next free unit.
int BindData(const Uniforms& u, const TextureBindList& t, std::int32_t split, GLfloat zAdd,
             GLfloat zMul) {
  u.Volume("pixelMap", 1, t.dataNames, t.dataTargets, 0);
  if (!split) return 2;
  u.Volume("pixelMap2", 2, t.dataNames, t.dataTargets, 1);
  u.Float("zAdd", zAdd);
  u.Float("zMul", zMul);
  return 3;
}

// A box of pixels, x0 .. x1 and y0 .. y1 with the ends excluded.
struct PixelBox {
  int x0, y0, x1, y1;
};

// Keeps the part of the convex polygon where a u + b v + c >= 0.
using Polygon = std::vector<std::array<double, 2>>;
Polygon ClipPolygon(const Polygon& in, double a, double b, double c) {
  Polygon out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::array<double, 2>& p = in[i];
    const std::array<double, 2>& q = in[(i + 1) % in.size()];
    const double dp = a * p[0] + b * p[1] + c, dq = a * q[0] + b * q[1] + c;
    if (dp >= 0.0) out.push_back(p);
    if ((dp >= 0.0) != (dq >= 0.0)) {
      const double t = dp / (dp - dq);
      out.push_back({p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])});
    }
  }
  return out;
}

// The pixels of `region` whose centres can take the slice pass into the volume: the plane's
// texture point p = h.xyz / h.w, h = inverse (u, v, zPos, 1), with (u, v) the pixel's canvas
// fraction under the viewport, lies in the unit cube on a convex polygon; its bounding box with
// two pixels to spare (far more than the pass's float rounding), clamped to the region. The whole
// region when h.w is not positive over it (a projection this cannot bound).
PixelBox PlaneFootprint(const float* m, float zPos, const GLint* viewport, PixelBox region) {
  if (viewport[2] <= 0 || viewport[3] <= 0) return region;
  // Each row of h is affine in (u, v); m is column-major.
  double row[4][3];
  for (int r = 0; r < 4; ++r) {
    row[r][0] = m[r];
    row[r][1] = m[4 + r];
    row[r][2] = double(m[8 + r]) * zPos + m[12 + r];
  }
  auto u = [&](int x) { return double(x - viewport[0]) / viewport[2]; };
  auto v = [&](int y) { return double(y - viewport[1]) / viewport[3]; };
  Polygon polygon = {{u(region.x0), v(region.y0)},
                     {u(region.x1), v(region.y0)},
                     {u(region.x1), v(region.y1)},
                     {u(region.x0), v(region.y1)}};
  for (const auto& corner : polygon)
    if (row[3][0] * corner[0] + row[3][1] * corner[1] + row[3][2] <= 0.0) return region;
  for (int i = 0; i < 3 && !polygon.empty(); ++i) {
    // h_i >= 0 and h_w - h_i >= 0.
    polygon = ClipPolygon(polygon, row[i][0], row[i][1], row[i][2]);
    polygon =
        ClipPolygon(polygon, row[3][0] - row[i][0], row[3][1] - row[i][1], row[3][2] - row[i][2]);
  }
  if (polygon.empty()) return {region.x0, region.y0, region.x0, region.y0};
  double lo[2] = {polygon[0][0], polygon[0][1]}, hi[2] = {lo[0], lo[1]};
  for (const auto& p : polygon)
    for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  // Pixel x has its centre at u = (x + 0.5 - viewport x) / viewport width.
  auto first = [](double fraction, int origin, int size) {
    return int(std::floor(fraction * size + origin - 0.5)) - 2;
  };
  auto end = [](double fraction, int origin, int size) {
    return int(std::ceil(fraction * size + origin - 0.5)) + 3;
  };
  PixelBox box{first(lo[0], viewport[0], viewport[2]), first(lo[1], viewport[1], viewport[3]),
               end(hi[0], viewport[0], viewport[2]), end(hi[1], viewport[1], viewport[3])};
  box.x0 = std::clamp(box.x0, region.x0, region.x1);
  box.x1 = std::clamp(box.x1, box.x0, region.x1);
  box.y0 = std::clamp(box.y0, region.y0, region.y1);
  box.y1 = std::clamp(box.y1, box.y0, region.y1);
  return box;
}

void Finish() {
  glActiveTexture(GL_TEXTURE0);
  glGetError();
}

}  // namespace

int vxViewCore::SetSliceUniforms(const SliceUniformBlock& b) {
  return SetSliceUniformsOf(GetProgram(2), b);
}

std::uint32_t vxViewCore::SliceLeanFor(const SliceUniformBlock& b) const {
  if (!work_) return 0;
  const TextureBindList& t = b.textures;
  const int need = b.split ? 2 : 1;
  std::uint32_t lean = 0;
  if (b.zThickCount <= 0) lean |= kSliceSingleSample;
  if (b.useLut != 1) lean |= kSliceNoPalette;
  if ((b.useLut != 2 && (b.indexPosMask & 1) == 0) || !Holds(t.indexNames, t.indexTargets, need) ||
      !Stored(t.indexNames, need))
    lean |= kSliceNoIndex;
  if ((b.drawType & 2) == 0 || !Holds(t.cutNames, t.cutTargets, need) || !Stored(t.cutNames, need))
    lean |= kSliceNoCut;
  if (b.usePushMap == 0) lean |= kSliceNoPushMap;
  // A texture without storage reads as nothing in program 2 (see its text).
  MemoryInterface* mesh = GetMemoryObject(kMeshFramebuffer, 0);
  const Texture2D* image = mesh ? mesh->GetColorTexture() : nullptr;
  if (!image || image->GetTextureName() == kNoGlName || image->Width() <= 0) lean |= kSliceNoModel;
  const auto* labels = dynamic_cast<const Texture1D*>(GetMemoryObject(kKalvorMapTexture, 0));
  if (b.useKalvorTool == 0 || !labels || labels->GetTextureName() == kNoGlName ||
      labels->Width() <= 0)
    lean |= kSliceNoLabelMap;
  return lean;
}

int vxViewCore::SetSliceUniformsLean(const SliceUniformBlock& b, std::uint32_t lean) {
  slicePlane_.known = false;
  if (!work_) return -1;
  const ShaderBase* program = work_->SliceProgram(lean);
  const int result = SetSliceUniformsOf(program ? program->GetProgramName() : kNoGlName, b);
  if (result == 0) {
    slicePlane_.known = true;
    std::copy(b.invMvpMatrix, b.invMvpMatrix + 16, slicePlane_.inverse);
    slicePlane_.zPos = b.zPos;
    slicePlane_.outside = b.nearstValue;
  }
  return result;
}

void vxViewCore::RunSlicePassLean(std::uint32_t lean) {
  if (!work_) return;
  ShaderBase* program = work_->SliceProgram(lean);
  if (!program || !program->IsLinked()) return;
  const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  glDrawBuffers(2, buffers);
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  const bool scissored = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  GLint scissor[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
  if (scissored) glGetIntegerv(GL_SCISSOR_BOX, scissor);
  const PixelBox region{scissor[0], scissor[1], scissor[0] + scissor[2], scissor[1] + scissor[3]};
  const PixelBox box = slicePlane_.known
                           ? PlaneFootprint(slicePlane_.inverse, slicePlane_.zPos, viewport, region)
                           : region;
  // Pixels outside the box are outside the volume: they get what program 2 writes there.
  glEnable(GL_SCISSOR_TEST);
  const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const float outside[4] = {slicePlane_.outside, 0.0f, 0.0f, 0.0f};
  const PixelBox strips[4] = {{region.x0, region.y0, region.x1, box.y0},
                              {region.x0, box.y1, region.x1, region.y1},
                              {region.x0, box.y0, box.x0, box.y1},
                              {box.x1, box.y0, region.x1, box.y1}};
  for (const PixelBox& strip : strips) {
    if (strip.x1 <= strip.x0 || strip.y1 <= strip.y0) continue;
    glScissor(strip.x0, strip.y0, strip.x1 - strip.x0, strip.y1 - strip.y0);
    glClearBufferfv(GL_COLOR, 0, zero);
    glClearBufferfv(GL_COLOR, 1, outside);
  }
  if (box.x1 > box.x0 && box.y1 > box.y0) {
    glScissor(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    DrawQuadWith(program);
  }
  glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
  if (!scissored) glDisable(GL_SCISSOR_TEST);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
}

int vxViewCore::SetSliceUniformsOf(std::uint32_t program, const SliceUniformBlock& b) {
  if (program == kNoGlName) return -1;
  const TextureBindList& t = b.textures;
  const int need = b.split ? 2 : 1;
  if (!UseWithData(program, "SetSliceUniforms", t, b.split)) return kVolumeListEmpty;
  const Uniforms u(program);
  int n = BindData(u, t, b.split, b.zAdd, b.zMul);
  u.Vec3("outValueColor", b.outValueColor);
  CoreWork* work = work_.get();
  const bool cut = Optional("SetSliceUniforms", "cut", t.cutNames, t.cutTargets, need);
  if (cut) {
    VolumeOrStandIn(u, work, kCutVolumeTexture, "pixelMapCut", n, t.cutNames, t.cutTargets,
                    t.cutSizes, 0);
    if (b.split)
      VolumeOrStandIn(u, work, kCutVolumeTexture, "pixelMapCut2", n + 1, t.cutNames, t.cutTargets,
                      t.cutSizes, 1);
    n += need;
  }
  u.Int("hasCutMap", cut && t.cutNames[0] != 0 ? 1 : 0);
  const bool index = Optional("SetSliceUniforms", "index", t.indexNames, t.indexTargets, need);
  if (index) {
    VolumeOrStandIn(u, work, kIndexVolumeTexture, "pixelMapIndex", n, t.indexNames, t.indexTargets,
                    t.indexSizes, 0);
    if (b.split)
      VolumeOrStandIn(u, work, kIndexVolumeTexture, "pixelMapIndex2", n + 1, t.indexNames,
                      t.indexTargets, t.indexSizes, 1);
    n += need;
  }
  u.Int("hasIndexMap", index && t.indexNames[0] != 0 ? 1 : 0);
  u.Int("useLut", b.useLut);
  u.Texture("lutMap", n, GetMemoryObject(kLutTexture, 0));
  u.Float("fa", b.fa);
  u.Float("fb", b.fb);
  glGetError();
  if (MemoryInterface* mesh = GetMemoryObject(kMeshFramebuffer, 0)) {
    u.Texture("meshDrawMap", n + 1, mesh->GetColorTexture());
    u.Texture("meshDepthMap", n + 2, mesh->GetSecondTexture());
  }
  u.Texture("kalvorMap", n + 3, GetMemoryObject(kKalvorMapTexture, 0));
  u.Mat4("invMvpMatrix", b.invMvpMatrix);
  u.Mat4("mvpMatrix", b.mvpMatrix);
  u.Float("zPos", b.zPos);
  u.Int("useKalvorTool", b.useKalvorTool);
  u.Int("zThickCount", b.zThickCount);
  u.Int("showType", b.showType);
  u.Vec3("zThick", b.zThick);
  u.Int("thickType", b.thickType);
  u.Float("nearstValue", b.nearstValue);
  u.Float("outValue0", b.outValue0);
  u.Float("outValue1", b.outValue1);
  u.Float("showRate", b.showRate);
  u.Float("outValueRate", b.outValueRate);
  u.Int("drawType", b.drawType);
  u.Int("cutIgnoreMask", b.cutIgnoreMask);
  u.Texture("cutMap", n + 4, GetMemoryObject(kCutMapTexture, 0));
  u.Int("usePushMap", b.usePushMap);
  if (b.usePushMap) {
    u.Vec3("pushColor", b.pushColor);
    u.Float("pushColorRate", b.pushColorRate);
  }
  u.Float("modelOpacity", b.modelOpacity);
  u.Int("negative", b.negative);
  u.Int("indexPosMask", b.indexPosMask);
  u.Vec4s("colorTable", &b.colorTable[0][0], 128);
  u.Ints("colorLock", b.colorLock, 128);
  u.Vec2("workSize", b.workSize);
  Finish();
  return 0;
}

int vxViewCore::SetKalvorToolUniforms(const KalvorToolUniformBlock& b) {
  const GLuint program = GetProgram(4);
  if (program == kNoGlName) return -1;
  glUseProgram(program);
  const Uniforms u(program);
  u.Mat4("invMvpMatrix", b.invMvpMatrix);
  u.Float("zPos", b.zPos);
  u.Float("lenScale", b.lenScale);
  u.Vec3("drawColor", b.drawColor);
  u.Float("da", b.da);
  u.Float("db", b.db);
  u.Texture("kvPoints", 1, GetMemoryObject(kDosePointBuffer, 0));
  u.Int("pointCount", b.pointCount);
  Finish();
  return 0;
}

int vxViewCore::SetVrUniforms(const VrUniformBlock& b) {
  const GLuint program = GetProgram(1);
  if (program == kNoGlName) return -1;
  const TextureBindList& t = b.textures;
  const int need = b.split ? 2 : 1;
  // Every loaded volume has data and cut textures; a refused one has none, and nothing may be
  // read past its lists.
  if (!Holds(t.dataNames, t.dataTargets, need) || !Holds(t.cutNames, t.cutTargets, need)) {
    Report("SetVrUniforms", Holds(t.dataNames, t.dataTargets, need) ? "cut" : "data", b.split != 0);
    glUseProgram(0);
    return kVolumeListEmpty;
  }
  glUseProgram(program);
  const Uniforms u(program);
  u.Int("shadowType", b.shadowType);
  u.Float("cutLimit", b.cutLimit);
  u.Int("cutObjectMask", b.cutObjectMask);
  u.Int("indexPosMask", b.indexPosMask);
  CoreWork* work = work_.get();
  u.Volume("pixelMap", 1, t.dataNames, t.dataTargets, 0);
  VolumeOrStandIn(u, work, kCutVolumeTexture, "pixelMapCut", 2, t.cutNames, t.cutTargets,
                  t.cutSizes, 0);
  u.Int("hasCutMap", t.cutNames[0] != 0 ? 1 : 0);
  int h = 3;
  const bool index = Optional("SetVrUniforms", "index", t.indexNames, t.indexTargets, need);
  if (index) {
    VolumeOrStandIn(u, work, kIndexVolumeTexture, "pixelMapIndex", 3, t.indexNames, t.indexTargets,
                    t.indexSizes, 0);
    h = 4;
    if (b.split) {
      VolumeOrStandIn(u, work, kIndexVolumeTexture, "pixelMapIndex2", 4, t.indexNames,
                      t.indexTargets, t.indexSizes, 1);
      h = 5;
    }
  }
  u.Int("hasIndexMap", index && t.indexNames[0] != 0 ? 1 : 0);
  u.Ints("usingFlag", b.usingFlag, 128);
  int m = h;
  if (b.split) {
    u.Float("zAdd", b.zAdd);
    u.Float("zMul", b.zMul);
    u.Volume("pixelMap2", h, t.dataNames, t.dataTargets, 1);
    VolumeOrStandIn(u, work, kCutVolumeTexture, "pixelMapCut2", h + 1, t.cutNames, t.cutTargets,
                    t.cutSizes, 1);
    m = h + 2;
  }
  u.Texture("opacityMap", m, GetMemoryObject(kOpacityTable, 0));
  u.Texture("colorMap", m + 1, GetMemoryObject(kColorTable, 0));
  if (MemoryInterface* mesh = GetMemoryObject(kMeshFramebuffer, 0)) {
    u.Texture("meshDrawMap", m + 2, mesh->GetColorTexture());
    u.Texture("meshDepthMap", m + 3, mesh->GetSecondTexture());
  }
  u.Int("useLut", b.useLut);
  u.Texture("lutMap", m + 4, GetMemoryObject(kLutTexture, 0));
  u.Floats("fa", b.fa, 128);
  u.Floats("fb", b.fb, 128);
  u.Int("useMip", b.useMip);
  u.Float("tinyStep", b.tinyStep);
  u.Int("negative", b.negative);
  u.Float("invFrameNumber", b.invFrameNumber);
  if (MemoryInterface* exit = GetMemoryObject(kExitFramebuffer, 0))
    u.Texture("backDrawMap", m + 5, exit->GetColorTexture());
  if (MemoryInterface* entry = GetMemoryObject(kEntryFramebuffer, 0))
    u.Texture("frontDrawMap", m + 6, entry->GetColorTexture());
  u.Texture("noiseMap", m + 7, GetMemoryObject(kNoiseTexture, 0));
  u.Texture("kalvorMap", m + 8, GetMemoryObject(kKalvorMapTexture, 0));
  u.Int("useKalvorTool", b.useKalvorTool);
  u.Mat4("mvpMatrix", b.mvpMatrix);
  u.Float("showRate", b.showRate);
  u.Float("airValue", b.airValue);
  u.Float("zPosLimit", b.zPosLimit);
  u.Float("modelOpacity", b.modelOpacity);
  u.Float("outValue0", b.outValue0);
  u.Float("outValue1", b.outValue1);
  // Every pass states whether it has an empty-space grid, so a view without one never marches
  // with another's. Grids come only with one volume texture, where the units above stop at
  // m + 9 = 13 (the grid takes 14, the smoothed volume 15). Until the grid and the smoothed
  // copy exist (and where the grid is not used) their units hold stand-ins of their shapes,
  // which blockSize 0 and useSmoothMap 0 leave unread: the first frame, the edits and the full
  // frame bind the same kinds of texture.
  if (!b.split)
    u.Texture("blockMap", 14, GL_TEXTURE_3D,
              b.blockMap != 0 ? b.blockMap
                              : (work ? work->StandIn(kCutVolumeTexture, b.blockMapSize) : 0));
  u.Int("blockSize", b.blockMap != 0 && !b.split ? b.blockSize : 0);
  // A split volume's lists reach m + 8 (m + 9 only for the bone keys, which then keep the
  // smoothed volume out).
  const bool smoothUnit = !b.split || b.shadowType != 8;
  const bool smooth = b.smoothMap != 0 && smoothUnit;
  if (smoothUnit)
    u.Texture(
        "smoothMap", b.split ? m + 9 : 15, GL_TEXTURE_3D,
        smooth ? b.smoothMap : (work ? work->StandIn(kVolumeDataTexture, b.smoothMapSize) : 0));
  u.Int("useSmoothMap", smooth ? 1 : 0);
  u.Vec3("voxelSpacing", b.voxelSpacing);
  if (b.shadowType == 8) {
    u.Int("boneKeyCount", b.boneKeyCount);
    u.Float("boneKeyRadius", b.boneKeyRadius);
    u.Mat4("mvMatrix", b.mvMatrix);
    u.Texture("boneKeyList", m + 9, GetMemoryObject(kBoneKeyBuffer, 0));
  }
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
  return int(glGetError());
}

int vxViewCore::SetCprUniforms(const CprUniformBlock& b) {
  const GLuint program = GetProgram(3);
  if (program == kNoGlName) return -1;
  const TextureBindList& t = b.textures;
  if (!UseWithData(program, "SetCprUniforms", t, b.split)) return kVolumeListEmpty;
  const Uniforms u(program);
  const int e = BindData(u, t, b.split, b.zAdd, b.zMul);
  u.Int("useLut", b.useLut);
  u.Texture("lutMap", e, GetMemoryObject(kLutTexture, 0));
  u.Float("fa", b.fa);
  u.Float("fb", b.fb);
  u.Texture("distanceList", e + 1, GetMemoryObject(kCprDistanceBuffer, 0));
  u.Texture("matrixList", e + 2, GetMemoryObject(kCprMatrixBuffer, 0));
  u.Int("listCount", b.listCount);
  u.Mat4("fitMatrix", b.fitMatrix);
  u.Mat4("worldToTex", b.worldToTex);
  u.Int("limitSide", b.limitSide);
  u.Int("zThickCount", b.zThickCount);
  u.Vec3("zThickScale", b.zThickScale);
  u.Int("negative", b.negative);
  u.Int("thickType", b.thickType);
  u.Int("zPosOutType", b.zPosOutType);
  u.Int("modelType", b.modelType);
  u.Int("startsInW", b.startsInW);
  u.Int("drawSegment", 0);  // the per-segment draws of a view set it between draws
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
  return 0;
}

int vxViewCore::SetFusion(const FusionUniformBlock& b, bool withRate) {
  const GLuint program = GetProgram(7);
  if (program == kNoGlName) return -1;
  glUseProgram(program);
  const Uniforms u(program);
  const TextureBindList& t = b.textures;
  const int k = std::min(
      {t.dataNames.data ? t.dataNames.count : 0, t.dataTargets.data ? t.dataTargets.count : 0, 4});
  static const char* const kSamplers[4] = {"map1", "map2", "info1", "info2"};
  for (int i = 0; i < k; ++i) u.Volume(kSamplers[i], i + 1, t.dataNames, t.dataTargets, i);
  u.Int("mixedModel", b.mixedModel);
  if (withRate) u.Float("mixedRate", b.mixedRate);
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
  return 0;
}

int vxViewCore::SetFusionUniforms(const FusionUniformBlock& b) { return SetFusion(b, true); }

int vxViewCore::SetMixedModelUniforms(const FusionUniformBlock& b) { return SetFusion(b, false); }

int vxViewCore::SetModelUniforms(const ModelUniformBlock& b) {
  const GLuint program = GetProgram(13);
  if (program == kNoGlName) return -1;
  glUseProgram(program);
  const Uniforms u(program);
  u.Mat4("mvMatrix", b.mvMatrix);
  u.Mat4("mvpMatrix", b.mvpMatrix);
  u.Vec3("vLightPos", b.vLightPos);
  u.Vec4("vColor", b.vColor);
  glUseProgram(0);
  return 0;
}

int vxViewCore::SetLitVrUniforms(const LitVrUniformBlock& b) {
  const GLuint program = GetProgram(11);
  if (program == kNoGlName) return -1;
  const TextureBindList& t = b.textures;
  if (!UseWithData(program, "SetLitVrUniforms", t, b.split)) return kVolumeListEmpty;
  const Uniforms u(program);
  const int e = BindData(u, t, b.split, b.zAdd, b.zMul);
  u.Float("zPos", b.zPos);
  u.Int("shadowType", b.shadowType);
  glGetError();
  u.Texture("opacityMap", e, GetMemoryObject(kOpacityTable, 0));
  u.Texture("colorMap", e + 1, GetMemoryObject(kColorTable, 0));
  u.Texture("noiseMap", e + 2, GetMemoryObject(kNoiseTexture, 0));
  u.Mat4("mvpMatrix", b.mvpMatrix);
  u.Float("fa", b.fa);
  u.Float("fb", b.fb);
  u.Float("tinyStep", b.tinyStep);
  u.Int("lightType", b.lightType);
  u.Float("eyeHeight", b.eyeHeight);
  u.Vec2("wndCenter", b.wndCenter);
  u.Vec3("centerPos", b.centerPos);
  u.Mat4("invMvpMatrix", b.invMvpMatrix);
  u.Vec3("lightDir", b.lightDir);
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(0);
  glGetError();
  return 0;
}

int vxViewCore::SetDiffuseLightUniforms(const DiffuseLightUniformBlock& b) {
  const GLuint program = GetProgram(8);
  if (program == kNoGlName) return -1;
  glUseProgram(program);
  const Uniforms u(program);
  u.Vec4("diffuseColor", b.diffuseColor);
  u.Vec3("lightPosition", b.lightPosition);
  u.Vec3("lightDir", b.lightDir);
  u.Mat4("mvpMatrix", b.mvpMatrix);
  u.Mat4("mvMatrix", b.mvMatrix);
  u.Mat3("normalMatrix", b.normalMatrix);
  u.Int("lightMode", b.lightMode);
  glUseProgram(0);
  return 0;
}

}  // namespace vx::tridex

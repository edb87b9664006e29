// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/gpu/core_work.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "platform/crt_rand.h"

namespace vx::tridex {
namespace {

// The integer texture formats of the texture-integer extension.
constexpr GLenum kAlpha16I = 0x8D8A;
// An integer internal format accepts only an integer pixel format, so the two constants are used
// as a pair; a normalised format such as GL_ALPHA would make the upload fail.
constexpr GLenum kAlphaInteger = 0x8D97;

// Source id 21 samples the volume from one 3D texture, 22 from two.
constexpr std::int32_t kVolumeSource = -1;

// Source ids per stage, in the order they are handed to the builder. An empty geometry list means
// the program has no geometry stage.
struct ProgramSources {
  std::initializer_list<std::int32_t> vertex;
  std::initializer_list<std::int32_t> geometry;
  std::initializer_list<std::int32_t> fragment;
};

// Sources of the programs built from lists; kVolumeSource stands for 21 or 22.
const ProgramSources& ListProgram(int id) {
  // The row position is the program id, so a new row goes at the end together with a higher
  // kProgramCount. The index is not checked here: callers pass 0 to kProgramCount - 1.
  static const ProgramSources table[kProgramCount] = {
      /* 0 */ {{10}, {}, {9}},
      /* 1 */ {{0}, {}, {27, 17, kVolumeSource, 6}},
      /* 2 */ {{0}, {}, {18, kVolumeSource, 2}},
      /* 3 */ {{0}, {}, {kVolumeSource, 1}},
      /* 4 */ {{0}, {}, {25, 3}},
      /* 5 */ {{24}, {}, {23}},
      /* 6 */ {{24}, {}, {kVolumeSource, 8}},
      /* 7 */ {{24}, {}, {7}},
      /* 8 */ {{12}, {}, {11}},
      /* 9 */ {{0}, {}, {29}},
      /* 10 */ {{24}, {}, {4}},
      /* 11 */ {{0}, {}, {26, kVolumeSource, 5}},
      /* 12 */ {{24}, {}, {28}},
      /* 13 */ {{20}, {}, {19}},
      /* 14 */ {{15}, {kVolumeSource, 14}, {kVolumeSource, 13}},
      /* 15 */ {{24}, {}, {kVolumeSource, 16}},
      /* 16 */ {{24}, {}, {kVolumeSource, 30}},
      /* 17 */ {{24}, {}, {kVolumeSource, 31}},
  };
  return table[id];
}

// Picks only the C++ class; no source is attached and nothing is built until one of the Build
// calls. Ids 5, 6, 7, 10, 15, 16 and 17 take the plain base class.
std::unique_ptr<ShaderBase> NewProgramObject(int id) {
  switch (id) {
    case 0: return std::make_unique<ShaderDataBox>();
    case 1:
    case 2:
    case 3:
    case 11:
    case 12: return std::make_unique<ShaderPosAndAlpha>();
    case 4:
    case 9: return std::make_unique<ShaderKalvor>();
    case 8: return std::make_unique<ShaderDiffuseLight>();
    case 13:
    case 14: return std::make_unique<ShaderNormal>();
    default: return std::make_unique<ShaderBase>();
  }
}

// Keeps the order of the list and replaces the placeholder: the fragment list of program 1, {27,
// 17, -1, 6}, becomes {27, 17, 21, 6} for variant 0 and {27, 17, 22, 6} for variant 1.
std::vector<std::int32_t> Resolve(std::initializer_list<std::int32_t> ids, int variant) {
  std::vector<std::int32_t> out;
  for (const std::int32_t id : ids) out.push_back(id == kVolumeSource ? 21 + variant : id);
  return out;
}

template <class T>
std::unique_ptr<MemoryInterface> Made(std::int32_t kind) {
  return std::make_unique<T>(kind);
}

}  // namespace

// Only records settings in the new object. They reach the GL when the first upload creates the
// texture, so they have to be complete before that upload.
std::unique_ptr<MemoryInterface> CreateMemoryObjectOfType(std::int32_t type) {
  std::unique_ptr<MemoryInterface> m;
  switch (type) {
    case kNoiseTexture:
      m = Made<Texture2D>(kMemoryFixed);
      m->SetFormat(0, GL_R16, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE);
      m->SetFilters(GL_NEAREST, GL_NEAREST);
      // Repeating lets the small tile cover a larger area: coordinates beyond 1 start the tile
      // again.
      m->SetWrap(GL_REPEAT, GL_REPEAT, GL_REPEAT);
      break;
    case kCutMapTexture:
      m = Made<Texture2D>(kMemoryWindow);
      m->SetFormat(0, GL_R8, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE);
      m->SetFilters(GL_NEAREST, GL_NEAREST);
      m->SetWrap(GL_CLAMP, GL_CLAMP, GL_CLAMP);
      break;
    case kKalvorMapTexture:
      m = Made<Texture2D>(kMemoryWindow);
      m->SetFormat(0, GL_R16, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT);
      m->SetFilters(GL_NEAREST, GL_NEAREST);
      m->SetWrap(GL_CLAMP, GL_CLAMP, GL_CLAMP);
      break;
    case kOpacityTable:
      // No SetWrap here or for the colour table: the constructor's clamp to edge stays, so a
      // lookup past either end reads the end entry instead of wrapping round.
      m = Made<Texture2D>(kMemoryFixed);
      m->SetFormat(0, GL_RED, 0, GL_RED, GL_FLOAT);
      m->SetFilters(GL_LINEAR, GL_NEAREST);
      break;
    case kColorTable:
      m = Made<Texture2D>(kMemoryFixed);
      m->SetFormat(0, GL_RGB, 0, GL_RGB, GL_FLOAT);
      m->SetFilters(GL_LINEAR, GL_NEAREST);
      break;
    case kCanvasFramebuffer:
      m = Made<FrameBufferObject>(kMemoryWindow);
      m->SetInternalFormat(GL_RGBA8);
      break;
    case kWorkFramebuffer:
      m = Made<FrameBufferObjectKalvor>(kMemoryWindow);
      m->SetInternalFormat(GL_RGBA8);
      break;
    case kMeshFramebuffer:
      m = Made<FrameBufferObjectDoubleAttachment>(kMemoryWindow);
      m->SetInternalFormat(GL_RGBA8);
      break;
    // Without SetInternalFormat the colour texture keeps the constructor's GL_RGBA16, which gives
    // the stored ray positions 16 bits per axis instead of 8.
    case kExitFramebuffer:
    case kEntryFramebuffer: m = Made<FrameBufferObject>(kMemoryWindow); break;
    case kLutTexture:
      m = Made<Texture1D>(kMemoryFixed);
      m->SetFormat(0, GL_RGB, 0, GL_RGB, GL_UNSIGNED_BYTE);
      m->SetFilters(GL_NEAREST, GL_LINEAR);
      m->SetWrap(GL_CLAMP, GL_CLAMP, GL_CLAMP);
      break;
    case kCanvasPixelBuffer: m = Made<PixelBufferObject>(kMemoryWindow); break;
    case kDosePointBuffer:
    case kCprDistanceBuffer:
      m = Made<TextureBufferObject>(kMemoryDynamic);
      m->SetInternalFormat(GL_R32F);
      break;
    case kCprMatrixBuffer:
    case kBoneKeyBuffer:
      m = Made<TextureBufferObject>(kMemoryDynamic);
      m->SetInternalFormat(GL_RGBA32F);
      break;
    case kEdgeTableTexture:
    case kTriangleTableTexture:
      m = Made<Texture2D>(kMemoryFixed);
      m->SetFormat(0, kAlpha16I, 0, kAlphaInteger, GL_INT);
      m->SetInternalFormat(kAlpha16I);
      // Integer textures cannot be filtered.
      m->SetFilters(GL_NEAREST, GL_NEAREST);
      break;
    case kOverlayTexture:
      m = Made<Texture2D>(kMemoryWindow);
      m->SetFormat(0, GL_RGBA8, 0, GL_RGBA, GL_UNSIGNED_BYTE);
      m->SetFilters(GL_NEAREST, GL_NEAREST);
      m->SetWrap(GL_CLAMP, GL_CLAMP, GL_CLAMP);
      break;
    case kVolumeDataTexture:
      // No SetFilters: the constructor's linear filtering stays, so samples between voxels are
      // interpolated.
      m = Made<Texture3D>(kMemoryData);
      m->SetFormat(0, GL_R16, 0, GL_RED, GL_UNSIGNED_SHORT);
      m->SetWrap(GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER, GL_CLAMP_TO_BORDER);
      m->SetLabel("EName_PixelMap, 0");
      break;
    // These hold bits and label numbers, so they are read unfiltered: blending labels 2 and 4
    // would yield 3, a label neither voxel has.
    case kCutVolumeTexture:
    case kIndexVolumeTexture:
      m = Made<Texture3D>(kMemoryData);
      m->SetFormat(0, GL_RED, 0, GL_RED, GL_UNSIGNED_BYTE);
      m->SetFilters(GL_NEAREST, GL_NEAREST);
      break;
    case kColorSnapshot:
      m = Made<Texture2D>(kMemoryWindow);
      m->SetFormat(0, GL_RGBA, 0, GL_RGBA, GL_UNSIGNED_BYTE);
      m->SetInternalFormat(GL_RGBA);
      break;
    case kValueSnapshot:
      m = Made<Texture2D>(kMemoryWindow);
      m->SetFormat(0, GL_R32F, 0, GL_RED, GL_FLOAT);
      m->SetInternalFormat(GL_R32F);
      break;
    case kSlicePixelBuffer: m = Made<PixelBufferObject>(kMemoryData); break;
    case kSliceFramebuffer:
      m = Made<FrameBufferObject>(kMemoryData);
      m->SetInternalFormat(GL_RED);
      break;
    case kSliceTexture8:
      m = Made<Texture2D>(kMemoryData);
      m->SetFormat(0, GL_R8, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE);
      m->SetFilters(GL_NEAREST, GL_NEAREST);
      m->SetWrap(GL_CLAMP, GL_CLAMP, GL_CLAMP);
      break;
    // The object is held by its own type until its colour texture has a format, and only then
    // moved into the base pointer.
    case kBatchFramebuffer: {
      auto batch = std::make_unique<FrameBufferObjectBatch>(kMemoryWindow);
      batch->GetColorTexture()->SetFormat(0, GL_R16, 0, GL_RED, GL_UNSIGNED_SHORT);
      m = std::move(batch);
      break;
    }
    default: break;
  }
  return m;
}

// ---------------------------------------------------------------------------------------------
// Canvas

Canvas::~Canvas() { ReleaseBuffers(); }

// Releasing first makes a repeated call replace the quad instead of leaking the earlier names.
void Canvas::CreateBuffers() {
  ReleaseBuffers();
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  vertexArray_ = vao;
  // The vertex array records the attribute setup made while it is bound, so drawing later needs
  // only this one binding.
  glBindVertexArray(vao);
  GLuint buffers[2] = {0, 0};
  glGenBuffers(2, buffers);
  buffers_[0] = buffers[0];
  buffers_[1] = buffers[1];
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, sizeof kCorners, kCorners, GL_DYNAMIC_DRAW);
  // The pointer call captures whichever buffer is bound to GL_ARRAY_BUFFER at that moment, so each
  // buffer must be bound before its own call. Three floats per vertex make four vertices of the
  // twelve floats; stride 0 means tightly packed.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  glBufferData(GL_ARRAY_BUFFER, sizeof kTexCoords, kTexCoords, GL_DYNAMIC_DRAW);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(3);
  // Unbound so that attribute calls made elsewhere do not alter the quad's recorded setup.
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Resetting each name makes a second call do nothing. That is relied on: the CoreWork destructor
// calls this, and the Canvas destructor calls it again afterwards.
void Canvas::ReleaseBuffers() {
  if (vertexArray_ != kNoGlName) {
    const GLuint vao = vertexArray_;
    glDeleteVertexArrays(1, &vao);
    vertexArray_ = kNoGlName;
  }
  for (std::uint32_t& b : buffers_) {
    if (b == kNoGlName) continue;
    const GLuint name = b;
    glDeleteBuffers(1, &name);
    b = kNoGlName;
  }
}

// ---------------------------------------------------------------------------------------------
// MemoryRegistry

void MemoryRegistry::CreateFixedObjects() {
  fixedIds_.clear();
  // The position in fixedIds_ is the memory type, which Fixed depends on. A failed Add still
  // pushes its -1, so the types after it keep their places.
  for (std::int32_t t = 0; t < kFixedMemoryTypes; ++t) fixedIds_.push_back(Add(t));
  pool23_[0] = Add(kColorSnapshot);
  pool23_[1] = Add(kColorSnapshot);
  pool24_[0] = Add(kValueSnapshot);
  pool24_[1] = Add(kValueSnapshot);
  fixedCreated_ = true;
}

std::int32_t MemoryRegistry::Add(std::int32_t type) {
  std::unique_ptr<MemoryInterface> object = CreateMemoryObjectOfType(type);
  if (!object) return -1;
  // Read before the move, which leaves the local pointer empty.
  const std::int32_t id = object->GetId();
  owned_.push_back(std::move(object));
  return id;
}

// The objects live on the heap, so a returned pointer survives later calls of Add even when the
// vector grows. It dangles once Remove or Clear deletes the object.
MemoryInterface* MemoryRegistry::Find(std::int32_t id) const {
  if (id < 0) return nullptr;
  for (const auto& object : owned_)
    if (object->GetId() == id) return object.get();
  return nullptr;
}

void MemoryRegistry::Remove(std::int32_t id) {
  if (id < 0) return;
  const auto it = std::find_if(owned_.begin(), owned_.end(),
                               [id](const auto& object) { return object->GetId() == id; });
  if (it != owned_.end()) owned_.erase(it);
}

// The destructors delete the GL names, so the context must still be current. Ids come from a
// rising process-wide counter, so an id kept from before finds nothing here rather than a newer
// object.
void MemoryRegistry::Clear() {
  owned_.clear();
  fixedIds_.clear();
  pool23_[0] = pool23_[1] = pool24_[0] = pool24_[1] = -1;
  fixedCreated_ = false;
}

// Goes from type to id to object. Before CreateFixedObjects the id list is empty and every type
// gives null.
MemoryInterface* MemoryRegistry::Fixed(std::int32_t type) const {
  if (type < 0 || type >= std::int32_t(fixedIds_.size())) return nullptr;
  return Find(fixedIds_[std::size_t(type)]);
}

MemoryInterface* MemoryRegistry::Pool(std::int32_t type, std::int32_t index) const {
  if (index < 0 || index > 1) return nullptr;
  if (type == kColorSnapshot) return Find(pool23_[index]);
  if (type == kValueSnapshot) return Find(pool24_[index]);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// CoreWork

std::string SliceLeanDefines(std::uint32_t lean) {
  // The position of a name is its bit number, so this list must stay in the order of SliceLean.
  // For lean = 5, bits 0 and 2, the text is the lines for VX_SLICE_SINGLE and VX_SLICE_NO_INDEX;
  // bits above 6 add nothing.
  static constexpr const char* kNames[] = {
      "VX_SLICE_SINGLE",      "VX_SLICE_NO_PALETTE", "VX_SLICE_NO_INDEX",    "VX_SLICE_NO_CUT",
      "VX_SLICE_NO_PUSH_MAP", "VX_SLICE_NO_MODEL",   "VX_SLICE_NO_LABEL_MAP"};
  std::string text;
  for (std::size_t bit = 0; bit < std::size(kNames); ++bit)
    if (lean & (1u << bit)) text += std::string("#define ") + kNames[bit] + "\n";
  return text;
}

// Everything with GL names goes here, explicitly, so the core's context has to be current when the
// work set is destroyed.
CoreWork::~CoreWork() {
  standIns_.clear();
  registry_.Clear();
  slicePrograms_.clear();
  for (auto& program : programs_) program.reset();
  canvas_.ReleaseBuffers();
}

// For type 20 and size 512 x 512 x 300 only z is not a power of two: pattern is 4, the sides are 1
// x 1 x 3 and the map key is 20 << 3 | 4 = 164. A null size counts as 1 x 1 x 1.
std::uint32_t CoreWork::StandIn(std::int32_t type, const std::int32_t* size) {
  std::int32_t sides[3];
  std::int32_t pattern = 0;
  for (int a = 0; a < 3; ++a) {
    const std::int32_t n = size ? size[a] : 1;
    // As the GL counts them, 0 included.
    const bool powerOfTwo = n <= 0 || (n & (n - 1)) == 0;
    sides[a] = powerOfTwo ? 1 : 3;
    if (!powerOfTwo) pattern |= 1 << a;
  }
  // The pattern needs three bits, which the shift leaves free, so two types cannot share a key. A
  // failed attempt leaves a null entry and the next call tries again.
  std::unique_ptr<MemoryInterface>& standIn = standIns_[type << 3 | pattern];
  if (standIn && standIn->GetTextureName() != kNoGlName) return standIn->GetTextureName();
  standIn = CreateMemoryObjectOfType(type);
  // Types whose object is not a 3D texture are refused, because the upload and the binding
  // restored below are 3D only.
  if (!standIn || standIn->GetTarget() != GL_TEXTURE_3D) {
    standIn.reset();
    return 0;
  }
  // Made between the bindings of a pass: the unit's texture and the unpack source stay.
  GLint bound = 0, unpack = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
  // With a buffer bound to the unpack target, the GL would take the address of the zeros as an
  // offset into that buffer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // Sized for the largest case: 27 texels of two bytes for the 16-bit volume. The 8-bit types read
  // at most half of it.
  const std::uint8_t zeros[3 * 3 * 3 * 2] = {};
  // Clears an error left by an earlier call, which would otherwise be taken for a failed upload.
  glGetError();
  const bool made = standIn->Upload3D(zeros, sides[0], sides[1], sides[2]) == GL_NO_ERROR &&
                    standIn->GetTextureName() != kNoGlName;
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack));
  glBindTexture(GL_TEXTURE_3D, GLuint(bound));
  if (!made) {
    standIn.reset();
    return 0;
  }
  return standIn->GetTextureName();
}

// Also null before CreatePrograms, while the slots are empty. The work set keeps ownership, and
// the pointer ends with the next CreatePrograms.
ShaderBase* CoreWork::Program(int id) const {
  if (id < 0 || id >= kProgramCount) return nullptr;
  return programs_[std::size_t(id)].get();
}

ShaderBase* CoreWork::SliceProgram(std::uint32_t lean) {
  // Dropping unknown bits before the key is formed keeps them from creating several copies of the
  // same program.
  lean &= kSliceLeanAll;
  if (variant_ != 0 && variant_ != 1) return nullptr;
  if (lean == 0) return Program(2);
  // Variant 1 with lean 5 has the key 0x10005. The bits stay below 128, so they never reach the
  // variant's part.
  std::unique_ptr<ShaderBase>& copy = slicePrograms_[std::uint32_t(variant_) << 16 | lean];
  if (!copy) {
    copy = NewProgramObject(2);
    copy->SetProgramId(2);
    // The defines are part of the program's text, so they must be set before the build.
    copy->SetDefines(SliceLeanDefines(lean));
    const ProgramSources& sources = ListProgram(2);
    copy->BuildFromEmbeddedLists(Resolve(sources.vertex, variant_),
                                 Resolve(sources.fragment, variant_));
  }
  return copy.get();
}

// Pointers handed out earlier by Program or SliceProgram end here, since all program objects are
// replaced.
void CoreWork::CreatePrograms() {
  slicePrograms_.clear();
  for (int id = 0; id < kProgramCount; ++id) {
    programs_[std::size_t(id)] = NewProgramObject(id);
    programs_[std::size_t(id)]->SetProgramId(id);
  }
  // The new programs are not built yet. Without this reset a set already on variant 0 would return
  // early from the next call and leave them so.
  variant_ = -1;
  SelectVolumeShaders(0);
  // The eight programs with exactly one vertex and one fragment source and no volume access, so
  // they are built once and a change of variant leaves them alone. Taking the first element relies
  // on both lists being non-empty.
  for (const int id : {5, 0, 7, 8, 10, 9, 12, 13}) {
    const ProgramSources& sources = ListProgram(id);
    programs_[std::size_t(id)]->BuildFromEmbedded(*sources.vertex.begin(),
                                                  *sources.fragment.begin());
  }
}

// Lean slice copies are not touched: their key holds the variant, so those of the other variant
// wait for a switch back.
void CoreWork::SelectVolumeShaders(int variant) {
  lastRebuilds_ = 0;
  if (variant == variant_ || (variant != 0 && variant != 1)) return;
  // Program 4 reads no volume source but belongs here for its two fragment sources, which the pair
  // builder in CreatePrograms does not take. These ten and the eight there make up all eighteen.
  for (const int id : {4, 1, 11, 2, 6, 3, 14, 15, 16, 17}) {
    ShaderBase* program = programs_[std::size_t(id)].get();
    if (!program) continue;
    const ProgramSources& sources = ListProgram(id);
    const std::vector<std::int32_t> vertex = Resolve(sources.vertex, variant);
    const std::vector<std::int32_t> geometry = Resolve(sources.geometry, variant);
    const std::vector<std::int32_t> fragment = Resolve(sources.fragment, variant);
    // Only program 14 has geometry sources.
    if (geometry.empty())
      program->BuildFromEmbeddedLists(vertex, fragment);
    else
      program->BuildFromEmbeddedLists3(vertex, geometry, fragment);
    ++lastRebuilds_;
  }
  variant_ = variant;
}

void CoreWork::FillNoiseTexture() {
  std::uint8_t noise[32 * 32];
  // All 1024 numbers are drawn before the texture is looked up, so the thread's random sequence
  // moves on equally whether or not the texture exists.
  for (std::uint8_t& byte : noise) byte = std::uint8_t(platform::CrtRand() % 256);
  if (MemoryInterface* texture = registry_.Fixed(kNoiseTexture)) texture->Upload2D(noise, 32, 32);
}

// The triangle table is stored in bytes but its texture takes GL_INT, so each entry is widened
// first; negative entries keep their value. Case c becomes row c and entry k column k. The edge
// table is 32-bit already and goes up directly.
void CoreWork::FillMarchingCubesTables() {
  std::int32_t triangles[256][16];
  for (int c = 0; c < 256; ++c)
    for (int k = 0; k < 16; ++k) triangles[c][k] = kMarchingCubesTriangleTable[c][k];
  if (MemoryInterface* edges = registry_.Fixed(kEdgeTableTexture))
    edges->Upload2D(kMarchingCubesEdgeTable, 256, 1);
  if (MemoryInterface* table = registry_.Fixed(kTriangleTableTexture))
    table->Upload2D(triangles, 16, 256);
}

}  // namespace vx::tridex

// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/gpu/view_core.h"

#include <new>

#include "platform/gl/canvas.h"
#include "platform/gl/offscreen.h"

namespace vx::tridex {
namespace {

// Forwards the CoreSurface calls to whatever surface type it wraps, so the core handles a canvas
// and an offscreen surface through one interface. The pointer is borrowed and never deleted here:
// the wrapped surface has to outlive the core, or ReleaseContexts has to run before the surface
// goes.
template <class Surface>
class SurfaceOf : public CoreSurface {
 public:
  explicit SurfaceOf(Surface* surface) : surface_(surface) {}
  bool IsValid() const override { return surface_->IsValid(); }
  bool MakeCurrent() override { return surface_->MakeCurrent(0); }
  void DoneCurrent() override { surface_->DoneCurrent(); }
  bool SwapBuffers() override { return surface_->SwapBuffers(); }
  std::uint32_t DefaultFramebuffer() const override { return surface_->DefaultFramebuffer(); }

 private:
  Surface* surface_;
};

// The colour buffer a window framebuffer draws into: the back buffer of a real window, the
// colour attachment of a stand-in framebuffer.
GLenum WindowDrawBuffer(std::uint32_t windowFramebuffer) {
  // GL accepts GL_BACK_LEFT only for framebuffer 0 and colour attachments only for framebuffer
  // objects, so the choice has to follow the name.
  return windowFramebuffer == 0 ? GL_BACK_LEFT : GL_COLOR_ATTACHMENT0;
}

// The determinant of the upper 3 x 3 of a column-major 4 x 4 matrix.
float Determinant3(const float* m) {
  // Expands along the first row, which is m[0], m[4], m[8] in column-major order. The identity
  // gives 1 and a matrix that only mirrors z gives -1; DrawFaces uses just the sign.
  return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
         m[8] * (m[1] * m[6] - m[5] * m[2]);
}

}  // namespace

// Returns null when the allocation fails. The core draws nothing until Init has attached a surface
// and CreateWork has built the work set.
std::unique_ptr<vxViewCore> CreateViewCore() {
  return std::unique_ptr<vxViewCore>(new (std::nothrow) vxViewCore());
}

// ---------------------------------------------------------------------------------------------
// DataBox

DataBox::~DataBox() { ReleaseBuffers(); }

// Needs a current context. Old buffers are released first, so a repeated call does not leak them.
// The program is only remembered by name and stays the property of the work set.
void DataBox::CreateBuffers(std::uint32_t program) {
  ReleaseBuffers();
  program_ = program;
  float vertices[72];
  // Writes the corners out per face, 6 faces x 4 vertices x 3 floats = 72, because the draws use
  // no index buffer. Vertex 5, for example, copies corner kIndices[5] into vertices[15..17].
  for (int i = 0; i < 24; ++i)
    for (int k = 0; k < 3; ++k) vertices[3 * i + k] = kCorners[3 * kIndices[i] + k];
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  vertexArray_ = vao;
  glBindVertexArray(vao);
  GLuint buffers[2] = {0, 0};
  glGenBuffers(2, buffers);
  buffers_[0] = buffers[0];
  buffers_[1] = buffers[1];
  // Positions, and the same again as colours: each corner's colour is its texture coordinate.
  for (GLuint attribute = 0; attribute < 2; ++attribute) {
    // The buffer has to be bound before glVertexAttribPointer, which records the buffer bound at
    // that moment for the attribute.
    glBindBuffer(GL_ARRAY_BUFFER, buffers[attribute]);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_DYNAMIC_DRAW);
    glVertexAttribPointer(attribute, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(attribute);
  }
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Each name is set back to kNoGlName once deleted, so a second call, such as the destructor's
// after an explicit release, makes no GL call and needs no context. Clearing program_ also turns
// the draw methods into no-ops.
void DataBox::ReleaseBuffers() {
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
  program_ = kNoGlName;
}

// Leaves no program bound, so the draw methods bind program_ again afterwards; the matrix stays
// stored in the program.
void DataBox::SetMatrix(const float* mvp) {
  if (program_ == kNoGlName || !mvp) return;
  glUseProgram(program_);
  const GLint location = glGetUniformLocation(program_, "mvpMatrix");
  if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, mvp);
  glUseProgram(0);
}

// Draws the cube twice: with front faces culled into the exit framebuffer, then with back faces
// culled into the entry framebuffer. SetVrUniforms later binds the two colour textures as
// backDrawMap and frontDrawMap.
void DataBox::DrawFaces(const float* mvp) {
  if (program_ == kNoGlName || vertexArray_ == kNoGlName || !mvp) return;
  SetMatrix(mvp);
  // The cube's faces wind counter-clockwise seen from outside; a matrix that keeps handedness
  // into window space (no mirror of depth) shows the far faces counter-clockwise, so the sense
  // of "front" follows the matrix and entry and exit never swap.
  GLint frontFace = GL_CCW;
  glGetIntegerv(GL_FRONT_FACE, &frontFace);
  // The identity has determinant 1 and selects GL_CW; a matrix that mirrors depth has a negative
  // one and selects GL_CCW. The caller's setting was read above and is put back at the end.
  glFrontFace(Determinant3(mvp) > 0.0f ? GL_CW : GL_CCW);
  glCullFace(GL_FRONT);
  glEnable(GL_CULL_FACE);
  DrawFacesInto(core_->GetMemoryObject(kExitFramebuffer, 0));
  glCullFace(GL_BACK);
  DrawFacesInto(core_->GetMemoryObject(kEntryFramebuffer, 0));
  glDisable(GL_CULL_FACE);
  glFrontFace(GLenum(frontFace));
}

void DataBox::DrawFacesInto(MemoryInterface* framebuffer) {
  // Without a framebuffer the pass is skipped before any state changes, and the other pass still
  // runs.
  if (!framebuffer || framebuffer->GetGlName() == kNoGlName) return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer->GetGlName());
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  // Pixels the box does not cover keep zero in all four channels. An enabled scissor test limits
  // this clear as well as the draw.
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glUseProgram(program_);
  // The uniform keeps its value between draws and DrawFrame sets it to 1, so each face pass has to
  // set it back to 0.
  const GLint simpleFrame = glGetUniformLocation(program_, "simpleFrame");
  if (simpleFrame >= 0) glUniform1i(simpleFrame, 0);
  glBindVertexArray(vertexArray_);
  glDrawArrays(GL_QUADS, 0, 24);
  glUseProgram(0);
  glBindVertexArray(0);
  // Later drawing goes to the window again, which may be a framebuffer object rather than 0, so
  // the name is asked of the surface.
  const std::uint32_t window = core_->WindowFramebuffer();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window);
  glDrawBuffer(WindowDrawBuffer(window));
}

// Draws the cube's edges into whichever framebuffer is bound, without clearing it, using the same
// vertices as the face passes.
void DataBox::DrawFrame(const float* mvp) {
  if (program_ == kNoGlName || vertexArray_ == kNoGlName || !mvp) return;
  SetMatrix(mvp);
  glUseProgram(program_);
  const GLint simpleFrame = glGetUniformLocation(program_, "simpleFrame");
  if (simpleFrame >= 0) glUniform1i(simpleFrame, 1);
  glCullFace(GL_BACK);
  glEnable(GL_CULL_FACE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glBindVertexArray(vertexArray_);
  glDrawArrays(GL_QUADS, 0, 24);
  glBindVertexArray(0);
  // Polygon mode is context state: left at GL_LINE, the next canvas quad would be drawn as an
  // outline.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glUseProgram(0);
  glDisable(GL_CULL_FACE);
}

// ---------------------------------------------------------------------------------------------
// Contexts

vxViewCore::vxViewCore() : box_(this) {}

vxViewCore::~vxViewCore() {
  // The GL objects are deleted in the destructor's body, while surface_ still exists and its
  // context is current; the members' own destructors run only after it.
  if (surface_ && contextsMade_ && surface_->MakeCurrent()) {
    work_.reset();
    box_.ReleaseBuffers();
    if (timerQuery_ != kNoGlName) glDeleteQueries(1, &timerQuery_);
  }
  // ReleaseContexts has already deleted everything when the surface was let go first.
}

// Once a surface is attached, a later call returns true without looking at its argument, so the
// core keeps its first surface. A null canvas fails and changes nothing.
bool vxViewCore::Init(platform::GlCanvas* canvas) {
  if (initialised_) return true;
  if (!canvas) return false;
  return Attach(std::make_unique<SurfaceOf<platform::GlCanvas>>(canvas));
}

bool vxViewCore::Init(platform::GlOffscreen* offscreen) {
  if (initialised_) return true;
  if (!offscreen) return false;
  return Attach(std::make_unique<SurfaceOf<platform::GlOffscreen>>(offscreen));
}

bool vxViewCore::Attach(std::unique_ptr<CoreSurface> surface) {
  // A canvas whose contexts could not be made, or that cannot be made current, gives a core
  // that reports failure rather than one that claims to be ready and draws nothing.
  if (!surface->IsValid() || !surface->MakeCurrent()) return false;
  // Members are set only after both checks pass, so a failed Init leaves the core unattached and
  // can be tried again.
  surface_ = std::move(surface);
  contextsMade_ = true;
  glClearColor(0.7f, 0.7f, 0.7f, 0.0f);
  GLuint query = 0;
  glGenQueries(1, &query);
  timerQuery_ = query;
  // glGetError hands out one recorded error per call, so it is repeated until none is left.
  // Otherwise an old error could surface in a later check, such as the value SetVrUniforms
  // returns.
  while (glGetError() != GL_NO_ERROR) {
  }
  initialised_ = true;
  return true;
}

// A second call does nothing because surface_ is already null. Afterwards MakeCurrent and
// SwapBuffers return false and GetProgram returns kNoGlName.
void vxViewCore::ReleaseContexts() {
  if (!surface_ || !contextsMade_) return;
  // The GL objects live in the surface's contexts; they are deleted here, while those are still
  // ours to make current, rather than later in whatever context is current then.
  if (surface_->MakeCurrent()) {
    work_.reset();
    box_.ReleaseBuffers();
    if (timerQuery_ != kNoGlName) glDeleteQueries(1, &timerQuery_);
    surface_->DoneCurrent();
  }
  // Has no effect after the branch above; when the context could not be made current, it still
  // drops the work set before the surface goes.
  work_.reset();
  timerQuery_ = kNoGlName;
  surface_.reset();
}

bool vxViewCore::MakeCurrent() { return surface_ && surface_->MakeCurrent(); }

void vxViewCore::Clear() {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool vxViewCore::SwapBuffers() {
  if (!surface_) return false;
  glFlush();
  return surface_->SwapBuffers();
}

bool vxViewCore::ClearAndSwap() {
  if (!MakeCurrent()) return false;
  Clear();
  return SwapBuffers();
}

// 0 stands for a real window and also for having no surface; WindowDrawBuffer picks the colour
// buffer from this value.
std::uint32_t vxViewCore::WindowFramebuffer() const {
  return surface_ ? surface_->DefaultFramebuffer() : 0;
}

// ---------------------------------------------------------------------------------------------
// Work set

void vxViewCore::CreateWork() {
  // Needs a current context. The old set goes first, so two sets never exist side by side.
  DestroyWork();
  work_ = std::make_unique<CoreWork>();
  work_->CreatePrograms();
  work_->Registry().CreateFixedObjects();
  work_->FillNoiseTexture();
  work_->FillMarchingCubesTables();
  work_->Quad().CreateBuffers();
  // The box stores the name of program 0, so this has to follow CreatePrograms and be repeated
  // whenever the programs are rebuilt.
  box_.CreateBuffers(work_->Program(0)->GetProgramName());
}

// The box is released along with the work set because it holds the name of one of its programs.
void vxViewCore::DestroyWork() {
  work_.reset();
  box_.ReleaseBuffers();
}

// A missing work set and an unknown id both give kNoGlName, which the uniform setters turn into
// -1. Linking is not checked here; UsableProgram does that before a draw.
std::uint32_t vxViewCore::GetProgram(int id) const {
  if (!work_) return kNoGlName;
  const ShaderBase* program = work_->Program(id);
  return program ? program->GetProgramName() : kNoGlName;
}

void vxViewCore::SelectVolumeShaders(int variant) {
  if (work_) work_->SelectVolumeShaders(variant);
}

MemoryInterface* vxViewCore::GetMemoryObject(std::int32_t type, std::int32_t index) const {
  if (!work_) return nullptr;
  // Types from 0 up to kFixedMemoryTypes - 1 have one object each and ignore the index; other
  // types are looked up in the pool by type and index. The caller gets a plain pointer and must
  // not delete the object.
  if (type >= 0 && type < kFixedMemoryTypes) return work_->Registry().Fixed(type);
  return work_->Registry().Pool(type, index);
}

// The caller owns the result, which is not entered in the registry. Without a work set nothing is
// created.
std::unique_ptr<MemoryInterface> vxViewCore::CreateMemoryObject(std::int32_t type) const {
  if (!work_) return nullptr;
  return CreateMemoryObjectOfType(type);
}

MemoryInterface* vxViewCore::FindMemoryObject(std::int32_t id) const {
  return work_ ? work_->Registry().Find(id) : nullptr;
}

std::int32_t vxViewCore::AddMemoryObject(std::int32_t type) {
  return work_ ? work_->Registry().Add(type) : -1;
}

void vxViewCore::RemoveMemoryObject(std::int32_t id) {
  if (work_) work_->Registry().Remove(id);
}

// Fills the fixed table that SetVrUniforms and SetLitVrUniforms bind as opacityMap. Before
// CreateWork there is no table and the result is kNoGlName.
std::uint32_t vxViewCore::UploadOpacityTable(const float* data, std::int32_t width,
                                             std::int32_t height) {
  MemoryInterface* table = GetMemoryObject(kOpacityTable, 0);
  return table ? table->Upload2D(data, width, height) : kNoGlName;
}

std::uint32_t vxViewCore::UploadColorTable(const float* data, std::int32_t width,
                                           std::int32_t height) {
  MemoryInterface* table = GetMemoryObject(kColorTable, 0);
  return table ? table->Upload2D(data, width, height) : kNoGlName;
}

// ---------------------------------------------------------------------------------------------
// Quad and passes

ShaderBase* vxViewCore::UsableProgram(int id) const {
  if (!work_) return nullptr;
  ShaderBase* program = work_->Program(id);
  // A program that failed to link counts as missing, so DrawQuadWith skips its draw and the target
  // keeps its contents.
  if (!program || !program->IsLinked()) return nullptr;
  return program;
}

void vxViewCore::DrawCanvas() {
  if (!work_ || work_->Quad().VertexArray() == kNoGlName) return;
  glBindVertexArray(work_->Quad().VertexArray());
  glDrawArrays(GL_QUADS, 0, 4);
  glBindVertexArray(0);
}

// Uniform values belong to the program object, so those written by a setter still hold here even
// if the setter unbound the program. Textures are taken from the units as the setter left them.
void vxViewCore::DrawQuadWith(ShaderBase* program) {
  if (!program) return;
  glUseProgram(program->GetProgramName());
  DrawCanvas();
  glUseProgram(0);
}

void vxViewCore::DrawCanvasWithProgram(int id) { DrawQuadWith(UsableProgram(id)); }

void vxViewCore::DrawCanvasPass(int id, int targets) {
  const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  // Any count below 2 means one target and any larger count means two. A framebuffer object has to
  // be bound, since the window's framebuffer 0 has no colour attachments.
  glDrawBuffers(targets >= 2 ? 2 : 1, buffers);
  DrawQuadWith(UsableProgram(id));
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
}

void vxViewCore::DrawCanvasPassAtt02(int id) {
  const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT2};
  // The shader's second output goes to attachment 2, and attachment 1 is not written.
  glDrawBuffers(2, buffers);
  DrawQuadWith(UsableProgram(id));
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
}

void vxViewCore::DrawDataBoxFaces(const float* mvp) {
  if (work_) box_.DrawFaces(mvp);
}

void vxViewCore::DrawDataBoxFrame(const float* mvp) {
  if (work_) box_.DrawFrame(mvp);
}

// ---------------------------------------------------------------------------------------------
// Targets and blits

void vxViewCore::BeginTarget(std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height, MemoryInterface* framebuffer) {
  // With no usable framebuffer the current binding stays, and the clear below applies to that one.
  if (framebuffer && framebuffer->GetGlName() != kNoGlName)
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer->GetGlName());
  // The scissor is set before the clear because glClear obeys it: x = 10 and width = 100 clear
  // columns 10 to 109 only. It stays on afterwards, and RunSlicePassLean takes its region from it.
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, width, height);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void vxViewCore::BlitFramebuffer(std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height, MemoryInterface* source,
                                 MemoryInterface* target) {
  const std::uint32_t window = WindowFramebuffer();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window);
  // A blit is cropped by the scissor box of the draw side, so the one BeginTarget leaves on has to
  // be switched off first.
  glDisable(GL_SCISSOR_TEST);
  // If either framebuffer is missing nothing is copied, but the scissor test is still off and the
  // window bound on return.
  if (target && source && target->GetGlName() != kNoGlName && source->GetGlName() != kNoGlName) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target->GetGlName());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source->GetGlName());
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBlitFramebuffer(x, y, x + width, y + height, x, y, x + width, y + height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, window);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window);
}

void vxViewCore::BlitToWindow(std::int32_t width, std::int32_t height) {
  MemoryInterface* canvas = GetMemoryObject(kCanvasFramebuffer, 0);
  const std::uint32_t window = WindowFramebuffer();
  // Bound before the canvas is checked, so the window is the draw target even when there is
  // nothing to copy. The scissor test is not touched here and would crop the copy if it were on.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window);
  if (!canvas || canvas->GetGlName() == kNoGlName) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas->GetGlName());
  glDrawBuffer(WindowDrawBuffer(window));
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, window);
}

// ---------------------------------------------------------------------------------------------
// Timer

void vxViewCore::BeginTimer(int index) {
  // GL allows one active GL_TIME_ELAPSED query at a time, so a begin inside a running measurement
  // is ignored and the first one goes on. Only index 0 exists.
  if (index != 0 || timerQuery_ == kNoGlName || timerRunning_) return;
  glBeginQuery(GL_TIME_ELAPSED, timerQuery_);
  timerRunning_ = true;
}

void vxViewCore::EndTimer() {
  if (!timerRunning_) return;
  glEndQuery(GL_TIME_ELAPSED);
  timerRunning_ = false;
  timerHasResult_ = true;
}

// Returns -1.0 until a measurement has ended. Call it after EndTimer and before the next
// BeginTimer, since a query's result cannot be read while it is active.
double vxViewCore::GetTimerSeconds(int index) {
  if (index != 0 || !timerHasResult_) return -1.0;
  // 64 bits: a 32-bit count of nanoseconds overflows after about two seconds.
  GLuint64 nanoseconds = 0;
  // Asking for GL_QUERY_RESULT waits until the GPU has finished the timed commands, so this can
  // stall the caller. A result of 2500000 becomes 0.0025 seconds.
  glGetQueryObjectui64v(timerQuery_, GL_QUERY_RESULT, &nanoseconds);
  return double(nanoseconds) * 1e-9;
}

}  // namespace vx::tridex

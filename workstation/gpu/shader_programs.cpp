// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include "workstation/gpu/shader_programs.h"

#include <unistd.h>

#include <cstdio>
#include <initializer_list>

#include "platform/files.h"

namespace vx::tridex {
namespace {

// Counted in characters after line ends are converted, and used only by LoadShaderSourceFile.
// LoadShaderSourceFileWhole has the byte limit below, 16 x 1,048,576 = 16,777,216.
constexpr std::size_t kSourceFileLimit = 8192;
constexpr std::int64_t kWholeFileLimit = std::int64_t(16) << 20;

// Samplers start on units above those the passes bind (1 to 16).
constexpr GLint kFirstPrivateUnit = 17;

// A sampler of a type not listed here is passed over by GiveSamplersPrivateUnits, so a shader that
// brings in a new sampler type needs its case added.
bool IsSamplerType(GLenum type) {
  switch (type) {
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_BUFFER:
    case GL_SAMPLER_2D_RECT:
    case GL_SAMPLER_CUBE:
    case GL_INT_SAMPLER_1D:
    case GL_INT_SAMPLER_2D:
    case GL_INT_SAMPLER_3D:
    case GL_INT_SAMPLER_BUFFER:
    case GL_UNSIGNED_INT_SAMPLER_1D:
    case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_BUFFER: return true;
    default: return false;
  }
}

// Points every sampler of a linked program at a unit of its own (see the header).
void GiveSamplersPrivateUnits(GLuint program) {
  // After linking, samplers without an explicit binding all refer to unit 0. GL refuses to draw
  // when two samplers of different types share a unit, even if the shader never reaches one of
  // them. Three samplers get 17, 18 and 19 here, and a pass then overrides those it really binds.
  GLint maxUnits = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &maxUnits);
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  GLint unit = kFirstPrivateUnit;
  for (GLint i = 0; i < count; ++i) {
    char name[256];
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, GLuint(i), sizeof name, &length, &size, &type, name);
    // Valid units run from 0 to maxUnits - 1. Once they run out, the remaining samplers keep the
    // unit they had, since a larger number would be a GL error.
    if (!IsSamplerType(type) || unit >= maxUnits) continue;
    // The index i from the active-uniform list is not a location, so the location is looked up by
    // name. glProgramUniform1i sets the value without making the program current, which leaves the
    // caller's binding alone.
    const GLint location = glGetUniformLocation(program, name);
    if (location >= 0) glProgramUniform1i(program, location, unit++);
  }
}

std::string ShaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  if (length <= 0) return {};
  // GL's reported length includes the terminating null but the written count does not, so the
  // resize below trims it off.
  std::string log(std::size_t(length), '\0');
  GLsizei written = 0;
  glGetShaderInfoLog(shader, length, &written, log.data());
  log.resize(std::size_t(written > 0 ? written : 0));
  return log;
}

// Program 7 with the sources "vertex 1; fragment 2" gives "shader program 7 (vertex 1; fragment
// 2)"; a negative id gives "(no id)".
std::string ProgramLabel(int programId, const std::string& sources) {
  std::string label = "shader program ";
  label += programId >= 0 ? std::to_string(programId) : std::string("(no id)");
  if (!sources.empty()) label += " (" + sources + ")";
  return label;
}

std::string JoinIds(const char* stage, std::span<const std::int32_t> ids) {
  std::string text = stage;
  // The stage "vertex" with the ids 3 and 5 gives "vertex 3, 5": a space before the first id, a
  // comma before the others.
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i ? ", " : " ") + std::to_string(ids[i]);
  return text;
}

std::string JoinPaths(const char* stage, std::span<const std::string> paths) {
  std::string text = stage;
  for (std::size_t i = 0; i < paths.size(); ++i) text += (i ? ", " : " ") + paths[i];
  return text;
}

// The defines as one line for the log: "#define A\n#define B\n" gives "A B".
std::string OneLine(const std::string& defines) {
  std::string text;
  std::size_t start = 0;
  while (start < defines.size()) {
    std::size_t end = defines.find('\n', start);
    // A last line without a newline runs to the end of the text; start then lies past the end and
    // the loop stops.
    if (end == std::string::npos) end = defines.size();
    std::string_view line(defines.data() + start, end - start);
    if (line.starts_with("#define ")) line.remove_prefix(8);
    if (!line.empty()) text += (text.empty() ? "" : " ") + std::string(line);
    start = end + 1;
  }
  return text;
}

// Reads a regular file whole; false when it cannot be opened or is larger than `limit` bytes.
bool ReadFileBytes(const std::string& path, std::int64_t limit, std::string& out) {
  platform::OpenedFile file = platform::OpenRegularFile(path, false);
  // The size is checked before the allocation, so an oversized file never costs its own size in
  // memory.
  if (!file.fd || file.size < 0 || file.size > limit) return false;
  out.assign(std::size_t(file.size), '\0');
  std::size_t done = 0;
  // A single read may return fewer bytes than asked for, so the loop goes on until the buffer is
  // full. A file that shrank in the meantime ends it early, and the resize then removes the unused
  // zero bytes.
  while (done < out.size()) {
    const ssize_t n = ::read(file.fd.Get(), out.data() + done, out.size() - done);
    if (n < 0) return false;
    if (n == 0) break;
    done += std::size_t(n);
  }
  out.resize(done);
  return true;
}

}  // namespace

std::string_view GetEmbeddedShaderSource(int id) {
  // Ids come from caller-supplied lists, so both ends are checked before the table is indexed.
  if (id < 0 || id >= kEmbeddedShaderCount) return {};
  return kEmbeddedShaderSources[id];
}

void SetShaderSourceText(std::string_view text, std::uint32_t shader) {
  const GLchar* pointer = text.data();
  // A string_view need not end in a null, so the length is passed explicitly. GL copies the text
  // during the call, and the caller may drop it afterwards.
  const GLint length = GLint(text.size());
  glShaderSource(shader, 1, &pointer, &length);
}

void SetShaderSourceTextWithDefines(std::string_view text, std::string_view defines,
                                    std::uint32_t shader) {
  if (defines.empty()) {
    SetShaderSourceText(text, shader);
    return;
  }
  // GLSL wants #version before anything but comments, so the defines follow the first line.
  const std::size_t end = text.find('\n');
  const std::string_view head = end == std::string_view::npos ? text : text.substr(0, end + 1);
  const std::string_view tail =
      end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  // For a text that is only "#version 330" without a line end, a newline is slipped in so that the
  // first define starts on its own line. Otherwise the head already ends in one and this part is
  // empty.
  const std::string_view parts[4] = {head, end == std::string_view::npos ? "\n" : "", defines,
                                     tail};
  const GLchar* pointers[4];
  GLint lengths[4];
  for (int i = 0; i < 4; ++i) {
    pointers[i] = parts[i].data();
    lengths[i] = GLint(parts[i].size());
  }
  glShaderSource(shader, 4, pointers, lengths);
}

bool LoadShaderSourceFile(const char* path, std::uint32_t shader) {
  if (!path) return false;
  std::string bytes;
  // Twice the limit in bytes can still be within it in characters when every line ends in CR LF.
  if (!ReadFileBytes(path, std::int64_t(kSourceFileLimit) * 2, bytes)) return false;
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR directly before an LF is dropped, so "a\r\nb" shrinks from 4 to 3 characters while
    // a lone CR stays and counts.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  // A text of 8193 characters is refused whole rather than cut, and the shader's source is left as
  // it was.
  if (text.size() > kSourceFileLimit) return false;
  SetShaderSourceText(text, shader);
  return true;
}

// Unlike LoadShaderSourceFile, this passes the bytes on with their line ends unchanged and does
// not report failure. An unreadable file leaves the shader without source, and the caller learns
// of trouble only from compiling and linking.
void LoadShaderSourceFileWhole(const std::string& path, std::uint32_t shader) {
  std::string bytes;
  if (ReadFileBytes(path, kWholeFileLimit, bytes)) SetShaderSourceText(bytes, shader);
}

bool CheckProgramLinked(std::uint32_t program, const std::string& what) {
  GLint status = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status == GL_TRUE) return true;
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log;
  if (length > 0) {
    log.assign(std::size_t(length), '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(program, length, &written, log.data());
    log.resize(std::size_t(written > 0 ? written : 0));
  }
  std::fprintf(stderr, "vxsuite: %s: link failed:\n%s\n",
               what.empty() ? "shader program" : what.c_str(), log.c_str());
  return false;
}

// ---------------------------------------------------------------------------------------------
// ShaderBase

ShaderBase::~ShaderBase() { DeleteProgram(); }

// Resetting the name makes a second call harmless, which the list builds rely on when they call
// this before the first build. Since the destructor also ends up here, an object that holds a
// program must be destroyed with its GL context current.
void ShaderBase::DeleteProgram() {
  if (program_ != kNoGlName) glDeleteProgram(program_);
  program_ = kNoGlName;
  linked_ = false;
}

// The log line names the program through programId_ and sources_, so a build has to fill sources_
// before it gets here.
bool ShaderBase::Compile(std::uint32_t shader, const std::string& sourceName) {
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE) return true;
  std::fprintf(stderr, "vxsuite: %s, source %s: compile failed:\n%s\n",
               ProgramLabel(programId_, sources_).c_str(), sourceName.c_str(),
               ShaderLog(shader).c_str());
  return false;
}

bool ShaderBase::Link(int count, const std::uint32_t* shaders) {
  program_ = glCreateProgram();
  linked_ = false;
  for (int i = 0; i < count; ++i) {
    // The names run parallel to the shader array; a shader without a name is reported by its
    // position.
    const std::string name =
        std::size_t(i) < unitNames_.size() ? unitNames_[std::size_t(i)] : std::to_string(i);
    // The result is ignored on purpose of the log: each faulty shader gets its own message, and
    // the link that follows fails and sets linked_.
    Compile(shaders[i], name);
    glAttachShader(program_, shaders[i]);
  }
  // Attribute and output locations take effect only at the next link, so this must stay ahead of
  // glLinkProgram. The call is virtual, which lets each subclass fix its own names.
  BindAttributes();
  glLinkProgram(program_);
  linked_ = CheckProgramLinked(program_, ProgramLabel(programId_, sources_));
  // Uniform locations exist only in a successfully linked program, so this cannot move above the
  // link.
  if (linked_) GiveSamplersPrivateUnits(program_);
  // The names describe one build only and must not label the shaders of the next.
  unitNames_.clear();
  return linked_;
}

// The numbers have to match the attribute indices the drawing code feeds. Binding a name the
// shader does not use is no error, so programs without vTexCoords can share this.
void ShaderBase::BindAttributes() {
  glBindAttribLocation(program_, 0, "vVertex");
  glBindAttribLocation(program_, 3, "vTexCoords");
}

std::uint32_t ShaderBase::BuildFromEmbedded(int vertexId, int fragmentId) {
  sources_ = "vertex " + std::to_string(vertexId) + "; fragment " + std::to_string(fragmentId);
  const GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
  SetShaderSourceText(GetEmbeddedShaderSource(vertexId), shaders[0]);
  SetShaderSourceText(GetEmbeddedShaderSource(fragmentId), shaders[1]);
  unitNames_ = {std::to_string(vertexId) + " (vertex)", std::to_string(fragmentId) + " (fragment)"};
  Link(2, shaders);
  // Deleting an attached shader only marks it; GL keeps it until the program itself goes. The
  // program therefore stays usable and no shader names have to be stored.
  glDeleteShader(shaders[0]);
  glDeleteShader(shaders[1]);
  // This is a GL error code, not the link result: a shader that fails to compile raises no GL
  // error, so 0 can be returned while linked_ is false.
  return glGetError();
}

std::uint32_t ShaderBase::BuildFromFiles(const char* vertexPath, const char* fragmentPath) {
  // Building a std::string from a null pointer is undefined, so null becomes empty text for the
  // log. The loader below still gets the original pointer and rejects null itself.
  const std::string v = vertexPath ? vertexPath : "";
  const std::string f = fragmentPath ? fragmentPath : "";
  sources_ = "vertex " + v + "; fragment " + f;
  const GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
  // A failed read is logged but does not stop the build, so the other file is still tried and its
  // errors show up in the same run.
  if (!LoadShaderSourceFile(vertexPath, shaders[0]))
    std::fprintf(stderr, "vxsuite: shader source %s cannot be read\n", v.c_str());
  if (!LoadShaderSourceFile(fragmentPath, shaders[1]))
    std::fprintf(stderr, "vxsuite: shader source %s cannot be read\n", f.c_str());
  unitNames_ = {v, f};
  Link(2, shaders);
  glDeleteShader(shaders[0]);
  glDeleteShader(shaders[1]);
  return glGetError();
}

void ShaderBase::BuildFromEmbeddedLists3(std::span<const std::int32_t> vertex,
                                         std::span<const std::int32_t> geometry,
                                         std::span<const std::int32_t> fragment) {
  // The old program goes first, because Link stores a new name in program_ without looking at the
  // old one. This is what lets the same object be rebuilt, for instance with other defines.
  DeleteProgram();
  sources_ = JoinIds("vertex", vertex);
  if (!geometry.empty()) sources_ += "; " + JoinIds("geometry", geometry);
  sources_ += "; " + JoinIds("fragment", fragment);
  if (!defines_.empty()) sources_ += "; defines " + OneLine(defines_);
  std::vector<std::uint32_t> shaders;
  unitNames_.clear();
  // A stage may have several shader objects, which GL links together. Vertex {1} and fragment {2,
  // 3} make three shaders named "1", "2" and "3", and an empty geometry list adds none.
  const std::pair<GLenum, std::span<const std::int32_t>> stages[] = {
      {GL_VERTEX_SHADER, vertex}, {GL_GEOMETRY_SHADER, geometry}, {GL_FRAGMENT_SHADER, fragment}};
  for (const auto& [stage, ids] : stages) {
    for (const std::int32_t id : ids) {
      const GLuint shader = glCreateShader(stage);
      // The same defines go into every unit of every stage, so a switch means the same on both
      // sides of an interface between stages.
      SetShaderSourceTextWithDefines(GetEmbeddedShaderSource(id), defines_, shader);
      shaders.push_back(shader);
      // Pushed in step with the shader, since Link matches names to shaders by position.
      unitNames_.push_back(std::to_string(id));
    }
  }
  Link(int(shaders.size()), shaders.data());
  for (const std::uint32_t shader : shaders) glDeleteShader(shader);
}

void ShaderBase::BuildFromEmbeddedLists(std::span<const std::int32_t> vertex,
                                        std::span<const std::int32_t> fragment) {
  BuildFromEmbeddedLists3(vertex, {}, fragment);
}

// Works like BuildFromEmbeddedLists3, except that defines_ plays no part: the files are used as
// they stand.
void ShaderBase::BuildFromFileLists3(std::span<const std::string> vertex,
                                     std::span<const std::string> geometry,
                                     std::span<const std::string> fragment) {
  DeleteProgram();
  sources_ = JoinPaths("vertex", vertex);
  if (!geometry.empty()) sources_ += "; " + JoinPaths("geometry", geometry);
  sources_ += "; " + JoinPaths("fragment", fragment);
  std::vector<std::uint32_t> shaders;
  unitNames_.clear();
  const std::pair<GLenum, std::span<const std::string>> stages[] = {
      {GL_VERTEX_SHADER, vertex}, {GL_GEOMETRY_SHADER, geometry}, {GL_FRAGMENT_SHADER, fragment}};
  for (const auto& [stage, paths] : stages) {
    for (const std::string& path : paths) {
      const GLuint shader = glCreateShader(stage);
      // A file that cannot be read still takes its place in the list, so the paths in unitNames_
      // stay aligned with the shaders.
      LoadShaderSourceFileWhole(path, shader);
      shaders.push_back(shader);
      unitNames_.push_back(path);
    }
  }
  Link(int(shaders.size()), shaders.data());
  for (const std::uint32_t shader : shaders) glDeleteShader(shader);
}

void ShaderBase::BuildFromFileLists(std::span<const std::string> vertex,
                                    std::span<const std::string> fragment) {
  BuildFromFileLists3(vertex, {}, fragment);
}

// ---------------------------------------------------------------------------------------------
// Subclasses

void ShaderKalvor::BindAttributes() {
  // The base call keeps locations 0 and 3 for the vertex inputs. The output numbers choose the
  // draw buffer each value goes to, so they must agree with the order of the framebuffer's draw
  // buffers.
  ShaderBase::BindAttributes();
  glBindFragDataLocation(program_, 0, "vFragColor");
  glBindFragDataLocation(program_, 1, "vDoseOut");
}

void ShaderPosAndAlpha::BindAttributes() {
  // The same scheme as in ShaderKalvor, with a different name for the second output.
  ShaderBase::BindAttributes();
  glBindFragDataLocation(program_, 0, "vFragColor");
  glBindFragDataLocation(program_, 1, "vZPosOut");
}

// The base version is not called, so vTexCoords gets no fixed location here; colour comes in at 1
// instead.
void ShaderDataBox::BindAttributes() {
  glBindAttribLocation(program_, 0, "vVertex");
  glBindAttribLocation(program_, 1, "vColor");
}

// Normals use location 2, which stays clear of the 0, 1 and 3 bound by the other classes.
void ShaderDiffuseLight::BindAttributes() {
  glBindAttribLocation(program_, 0, "vVertex");
  glBindAttribLocation(program_, 2, "vNormal");
}

void ShaderNormal::BindAttributes() {
  glBindAttribLocation(program_, 0, "vVertex");
  glBindAttribLocation(program_, 2, "vNormal");
  // With one output, only colour number 0 is fixed.
  glBindFragDataLocation(program_, 0, "vFragColor");
}

}  // namespace vx::tridex

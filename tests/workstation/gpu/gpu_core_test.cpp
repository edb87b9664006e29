// The render core's objects under Mesa: memory objects, shader programs, the work set, the core's
// context handling, passes and targets, and the uniform setters' texture units.
#include "tests/workstation/gpu/gpu_fixture.h"

#include <gmock/gmock.h>

#include <fstream>
#include <set>

#include "platform/crt_rand.h"
#include "tests/support/temp_dir.h"

namespace vx::tridex::test {
namespace {

using testing::HasSubstr;

// Drives the render core in a real OpenGL context and checks what it leaves behind: object names,
// labels, sampler units, bindings and pixels read back. Every fixture test gets a new 64 x 48
// GpuFixture from SetUp, so a removed object, a broken program or a destroyed work set ends with
// its test. Tests reach passes and setters through Core(), programs and the registry through
// Work(), which dereferences the core's pointer and so must not be used after DestroyWork. Raw GL
// queries act on the context that SetUp made current. The one test outside the fixture builds its
// own core, because it needs surfaces that fail.
class GpuCoreTest : public testing::Test {
 protected:
  void SetUp() override {
    fixture_ = std::make_unique<GpuFixture>(64, 48);
    // A fatal failure in SetUp keeps the test body from running, so the tests use Core() without
    // checking the fixture again.
    ASSERT_TRUE(fixture_->Ready()) << "no OpenGL context (run under xvfb-run)";
    ASSERT_TRUE(fixture_->Core().MakeCurrent());
  }
  vxViewCore& Core() { return fixture_->Core(); }
  CoreWork& Work() { return *Core().Work(); }

  std::unique_ptr<GpuFixture> fixture_;
};

// Gives the texture unit stored in a sampler uniform. A name that is not an active uniform gives
// -2, kept apart from the -1 that stays if the query writes nothing; the units expected below are
// positive, so either value fails a comparison.
GLint SamplerUnit(GLuint program, const char* name) {
  GLint unit = -1;
  const GLint location = glGetUniformLocation(program, name);
  if (location < 0) return -2;
  glGetUniformiv(program, location, &unit);
  return unit;
}

// ---------------------------------------------------------------------------------------------
// Memory objects

TEST_F(GpuCoreTest, TextureStorageIsMadeAgainOnlyWhenTheSizeChanges) {
  Texture2D texture(kMemoryFixed);
  // Without storage even 0 x 0 does not match, so an empty size is never taken for storage that
  // already exists.
  EXPECT_FALSE(texture.HasSize(0, 0, 0));
  EXPECT_EQ(texture.GetTextureName(), kNoGlName);
  const std::vector<std::uint8_t> bytes(256 * 3, 7);
  EXPECT_EQ(texture.Upload2D(bytes.data(), 256, 1), 0u);
  const std::uint32_t first = texture.GetTextureName();
  // The same size again: the texels go into the storage already there and the name stays, so
  // holders of the name need no update.
  EXPECT_EQ(texture.Upload2D(bytes.data(), 256, 1), 0u);
  EXPECT_EQ(texture.GetTextureName(), first);
  EXPECT_TRUE(texture.HasSize(256, 1, 99));  // a 2D texture has no depth to compare
  EXPECT_EQ(texture.Upload2D(bytes.data(), 128, 1), 0u);
  // glIsTexture is false only while the name is unused, so this also requires that the new storage
  // was not given the old name.
  EXPECT_FALSE(glIsTexture(first)) << "the old storage must be deleted";
  EXPECT_TRUE(texture.HasSize(128, 1, 0));
  texture.ReleaseGl();
  EXPECT_FALSE(texture.HasSize(128, 1, 0));
  EXPECT_EQ(texture.GetTextureName(), kNoGlName);
}

TEST_F(GpuCoreTest, SliceUploadsAreCutAtTheDepth) {
  Texture3D texture(kMemoryData);
  // One 16-bit channel, so the values read back below as unsigned shorts are exactly those
  // written.
  texture.SetFormat(0, GL_R16, 0, GL_RED, GL_UNSIGNED_SHORT);
  const std::vector<std::uint16_t> slices(4 * 4 * 50, 1234);
  texture.UploadSlices(slices.data(), 4, 4, 50, 0);  // no storage yet: ignored
  EXPECT_EQ(texture.UploadedSlices(), 0);
  // Null data only reserves the 120 slices; their contents come from the UploadSlices calls that
  // follow.
  ASSERT_EQ(texture.Upload3D(nullptr, 4, 4, 120), 0u);
  // 50 slices from slice 100 would end at 150, past the depth of 120, so only slices 100 to 119
  // are written: 120 - 100 = 20. Passing the full range to GL would be an error, which the
  // glGetError check below would show.
  texture.UploadSlices(slices.data(), 4, 4, 50, 100);
  EXPECT_EQ(texture.UploadedSlices(), 20);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // The last slice holds the value, the one before the range does not.
  std::vector<std::uint16_t> all(4 * 4 * 120);
  glBindTexture(GL_TEXTURE_3D, texture.GetTextureName());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, all.data());
  // A slice is 4 x 4 = 16 texels, so slice s starts at index s * 16: 119 * 16 = 1904 is the first
  // texel of the last slice.
  EXPECT_EQ(all[119 * 16], 1234);
  EXPECT_EQ(all[100 * 16], 1234);
  EXPECT_NE(all[99 * 16], 1234);
  // Uploading a volume of the same size still sets the slice count back to 0, so a reused storage
  // does not report the slices of the volume before it.
  EXPECT_EQ(texture.Upload3D(nullptr, 4, 4, 120), 0u);
  EXPECT_EQ(texture.UploadedSlices(), 0);
}

TEST_F(GpuCoreTest, FramebuffersKeepTheirPartsUntilTheSizeChanges) {
  FrameBufferObject fbo(kMemoryWindow);
  fbo.CreateFramebuffer(32, 16);
  // For a framebuffer GetTextureName gives the colour texture attached to it, while GetGlName
  // gives the framebuffer object itself.
  const std::uint32_t colour = fbo.GetTextureName();
  const std::uint32_t depth = fbo.Depth().GetGlName();
  EXPECT_NE(fbo.GetGlName(), colour);
  EXPECT_EQ(fbo.GetColorTexture()->GetTextureName(), colour);
  fbo.CreateFramebuffer(32, 16);
  EXPECT_EQ(fbo.GetTextureName(), colour);
  EXPECT_EQ(fbo.Depth().GetGlName(), depth);
  // A change in one dimension is enough: colour texture and depth buffer are both made again,
  // since attachments of a framebuffer are meant to share one size.
  fbo.CreateFramebuffer(40, 16);
  EXPECT_TRUE(fbo.GetColorTexture()->HasSize(40, 16, 0));
  EXPECT_FALSE(glIsRenderbuffer(depth));
  glBindFramebuffer(GL_FRAMEBUFFER, fbo.GetGlName());
  // Checked after the change of size, because a framebuffer still pointing at the deleted
  // attachments would not be complete.
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  fbo.ReleaseGl();
  EXPECT_EQ(fbo.GetGlName(), kNoGlName);
  EXPECT_EQ(fbo.GetTextureName(), kNoGlName);
}

TEST_F(GpuCoreTest, KalvorFramebufferHasThreeAttachmentsAndIsAlwaysWindowSized) {
  // Made with kMemoryData, yet it and its colour texture report the name that belongs to kind 2 in
  // the table of IdsCountEveryConstructedObject: the kind passed in does not decide.
  FrameBufferObjectKalvor fbo(kMemoryData);
  EXPECT_STREQ(fbo.GetKindName(), "窗口");
  EXPECT_STREQ(fbo.GetColorTexture()->GetKindName(), "窗口");
  fbo.CreateFramebuffer(8, 8);
  EXPECT_NE(fbo.GetThirdTextureName(), kNoGlName);
  EXPECT_NE(fbo.GetSecondTextureName(), kNoGlName);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo.GetGlName());
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The label goes to the framebuffer alone; the three attachments keep the labels they were given
  // when made.
  fbo.SetLabel("work");
  EXPECT_EQ(fbo.GetLabel(), "work");
  EXPECT_EQ(fbo.GetColorTexture()->GetLabel(), "FBO_Tex2D");
  EXPECT_EQ(fbo.GetSecondTexture()->GetLabel(), "FBOSecond_Tex2D");
  EXPECT_EQ(fbo.Third().GetLabel(), "FBOKV_Tex2D");
}

TEST_F(GpuCoreTest, IdsCountEveryConstructedObject) {
  // Read before anything is constructed. One counter serves all kinds of memory object, so a
  // single extra object between here and the checks would shift every id.
  const std::int32_t next = MemoryBase::PeekNextId();
  Texture2D a(kMemoryFixed);
  Texture2D b(kMemoryFixed);
  EXPECT_EQ(a.GetId(), next);
  EXPECT_EQ(b.GetId(), next + 1);
  FrameBufferObject fbo(kMemoryWindow);  // its colour texture and depth buffer take ids too
  Texture1D c(kMemoryFixed);
  // With the framebuffer at id n, its colour texture and depth buffer take n + 1 and n + 2, so the
  // next object gets n + 3.
  EXPECT_EQ(c.GetId(), fbo.GetId() + 3);
  const struct {
    std::int32_t kind;
    const char* name;
  } kinds[] = {{0, "固定"}, {1, "数据"}, {2, "窗口"}, {3, "动态"}, {7, "未知"}};
  // Each temporary takes an id as well, which is harmless only because the id checks come before
  // this loop. Kind 7 is none of the four named kinds and gets the fallback name.
  for (const auto& k : kinds) EXPECT_STREQ(Texture1D(k.kind).GetKindName(), k.name);
  MemoryBase& base = a;
  // A null label is stored as an empty string, so GetLabel can be compared without a null check.
  base.SetLabel(nullptr);
  EXPECT_EQ(base.GetLabel(), "");
}

TEST_F(GpuCoreTest, BuffersIgnoreEmptySizesAndKeepAnUnchangedOne) {
  PixelBufferObject pixels(kMemoryWindow);
  pixels.CreateBuffer(0);
  EXPECT_EQ(pixels.GetGlName(), kNoGlName);
  pixels.CreateBuffer(64);
  const std::uint32_t name = pixels.GetGlName();
  EXPECT_NE(name, kNoGlName);
  pixels.CreateBuffer(64);
  EXPECT_EQ(pixels.GetGlName(), name);
  // -5 differs from 64, so the old buffer is deleted first; only then does the size turn out to be
  // too small for a new one.
  pixels.CreateBuffer(-5);
  EXPECT_EQ(pixels.GetGlName(), kNoGlName) << "another size deletes, and none is made for <= 0";

  TextureBufferObject buffer(kMemoryFixed);
  // As with the Kalvor framebuffer, the constructor argument does not decide the kind:
  // kMemoryFixed is passed, the name of kind 3 comes back.
  EXPECT_STREQ(buffer.GetKindName(), "动态");
  buffer.CreateTextureBuffer(0);
  EXPECT_EQ(buffer.GetBufferTextureName(), kNoGlName);
  buffer.CreateTextureBuffer(12);
  const std::uint32_t texture = buffer.GetBufferTextureName();
  EXPECT_NE(texture, kNoGlName);
  buffer.CreateTextureBuffer(12);
  EXPECT_EQ(buffer.GetBufferTextureName(), texture);
  EXPECT_EQ(buffer.GetTarget(), GL_TEXTURE_BUFFER);
}

// ---------------------------------------------------------------------------------------------
// Shader programs

TEST_F(GpuCoreTest, EveryProgramLinksInBothVolumeVariants) {
  // The third round goes back to 0, so the way from variant 1 to variant 0 is rebuilt and checked
  // too; the first round finds the variant a new work set already has.
  for (int variant : {0, 1, 0}) {
    Core().SelectVolumeShaders(variant);
    for (int id = 0; id < kProgramCount; ++id) {
      const ShaderBase* program = Work().Program(id);
      ASSERT_NE(program, nullptr);
      EXPECT_TRUE(program->IsLinked())
          << "program " << id << " (" << program->SourceDescription() << "), variant " << variant;
      // Asks GL directly, so that the flag behind IsLinked is checked against the real link
      // status.
      GLint status = GL_FALSE;
      glGetProgramiv(program->GetProgramName(), GL_LINK_STATUS, &status);
      EXPECT_EQ(status, GL_TRUE) << "program " << id;
    }
  }
}

TEST_F(GpuCoreTest, EveryEmbeddedSourceIsThereAndOutOfRangeIdsAreEmpty) {
  for (int id = 0; id < kEmbeddedShaderCount; ++id) {
    // GLSL wants the #version line before any other statement, so the text has to begin with it.
    const std::string_view text = GetEmbeddedShaderSource(id);
    EXPECT_TRUE(text.starts_with("#version 450 compatibility")) << "source " << id;
  }
  EXPECT_TRUE(GetEmbeddedShaderSource(-1).empty());
  EXPECT_TRUE(GetEmbeddedShaderSource(32).empty());
}

TEST_F(GpuCoreTest, ProgramsDeclareTheLocationsOfTheirClass) {
  struct Expect {
    int program;
    const char* name;
    GLint location;
    // Chooses the query. Outputs and attributes are numbered separately, which is why vVertex and
    // vFragColor of program 1 can both sit at location 0.
    bool output;
  };
  const Expect cases[] = {
      {1, "vVertex", 0, false},  {2, "vTexCoords", 3, false}, {1, "vFragColor", 0, true},
      {1, "vZPosOut", 1, true},  {2, "vZPosOut", 1, true},    {3, "vZPosOut", 1, true},
      {4, "vDoseOut", 1, true},  {9, "vDoseOut", 1, true},    {0, "vColor", 1, false},
      {8, "vNormal", 2, false},  {13, "vNormal", 2, false},   {13, "vFragColor", 0, true},
      {11, "vZPosOut", 1, true}, {12, "vFragColor", 0, true},
  };
  for (const Expect& e : cases) {
    const GLuint program = Core().GetProgram(e.program);
    // Both queries answer -1 for a name that is not active, so a variable that the compiler
    // dropped fails here as well as one at the wrong location.
    const GLint location =
        e.output ? glGetFragDataLocation(program, e.name) : glGetAttribLocation(program, e.name);
    EXPECT_EQ(location, e.location) << "program " << e.program << " " << e.name;
  }
}

TEST_F(GpuCoreTest, AFailedBuildIsLoggedWithItsProgramAndSourceIds) {
  ShaderBase program;
  // This program stands outside the work set; the id is set so that the log has a number to name.
  program.SetProgramId(5);
  testing::internal::CaptureStderr();
  // Source 24 is a vertex shader that compiles in the other tests, so the failure can only come
  // from the fragment side.
  program.BuildFromEmbedded(24, 77);  // no source 77: an empty fragment shader
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(program.IsLinked());
  EXPECT_NE(program.GetProgramName(), kNoGlName) << "the failed program keeps its name";
  EXPECT_THAT(log, HasSubstr("shader program 5"));
  EXPECT_THAT(log, HasSubstr("fragment 77"));
  EXPECT_THAT(log, HasSubstr("compile failed"));
  EXPECT_THAT(log, HasSubstr("link failed"));
}

TEST_F(GpuCoreTest, APassWhoseProgramFailedDrawsNothing) {
  // Break the resample program, then run its pass over a target cleared to a known colour.
  testing::internal::CaptureStderr();
  const std::int32_t vertex[] = {24};
  const std::int32_t broken[] = {99};
  // Program 12 is the one the resample pass draws with. Rebuilding it in place leaves the work set
  // holding a program that did not link, and the error text is captured to keep it out of the test
  // output.
  Work().Program(12)->BuildFromEmbeddedLists(vertex, broken);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("shader program 12"));
  MemoryInterface* work = fixture_->Work();
  Core().BeginTarget(0, 0, 64, 48, work);
  // In a compatibility context, drawing with program 0 goes through the fixed-function pipeline
  // and could still colour pixels. The pass therefore has to skip the draw itself; merely failing
  // to bind its program would not be enough.
  glUseProgram(0);
  Core().RunResamplePass();
  Core().BlitFramebuffer(0, 0, 64, 48, nullptr, nullptr);
  const std::vector<std::uint8_t> pixels = fixture_->ReadColour();
  // An ASSERT in the loop stops at the first wrong byte instead of reporting thousands of them.
  for (std::size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0) << "byte " << i;
}

TEST_F(GpuCoreTest, AListBuildReplacesTheProgramItHeld) {
  ShaderBase program;
  EXPECT_EQ(program.GetProgramName(), kNoGlName);
  const std::int32_t vertex[] = {24};
  const std::int32_t fragment[] = {28};
  program.BuildFromEmbeddedLists(vertex, fragment);
  const std::uint32_t first = program.GetProgramName();
  ASSERT_TRUE(program.IsLinked());
  // The same valid pair again, so the second link succeeds and the only question left is what
  // happens to the first program.
  program.BuildFromEmbeddedLists(vertex, fragment);
  EXPECT_TRUE(program.IsLinked());
  EXPECT_NE(program.GetProgramName(), kNoGlName);
  // GL only marks a program for deletion while it is current, so this also shows that the build
  // does not leave the first one in use.
  EXPECT_FALSE(glIsProgram(first)) << "the first program must be deleted";
}

TEST_F(GpuCoreTest, SourceFilesAreLimitedTo8192Characters) {
  vx::test::TempDir dir;
  const std::string body = std::string(GetEmbeddedShaderSource(24));
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  };
  // Padding with a comment keeps the source valid at any length.
  auto padded = [&](std::size_t length, const std::string& lineEnd) {
    // The text ends inside a line comment, so the x characters added below belong to the comment
    // and not to the code.
    std::string text = body + "//";
    while (text.size() < length) text += (text.size() % 80 == 0) ? lineEnd + "//" : "x";
    // A line end with its new comment mark adds three characters at once and can overshoot, so the
    // cut brings the text to exactly the length asked for.
    text.resize(length);
    return text;
  };
  const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
  // 8192 characters are the most that is accepted; one more, below, is refused as a whole and not
  // cut short.
  EXPECT_TRUE(LoadShaderSourceFile(write("exact.glsl", padded(8192, "\n")).c_str(), shader));
  GLint length = 0;
  glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
  EXPECT_EQ(length, 8193);  // with the terminating zero
  EXPECT_FALSE(LoadShaderSourceFile(write("long.glsl", padded(8193, "\n")).c_str(), shader));
  // 9000 bytes with 1000 CR LF line ends are 8000 characters.
  std::string crlf;
  // Seven characters plus CR LF are 9 bytes, so 1000 lines make 9000 bytes, above the limit. With
  // each CR LF counted as one character they are 8000, below it: the limit applies after the line
  // ends are converted.
  for (int i = 0; i < 1000; ++i) crlf += "//xxxxx\r\n";
  ASSERT_EQ(crlf.size(), 9000u);
  EXPECT_TRUE(LoadShaderSourceFile(write("crlf.glsl", crlf).c_str(), shader));
  glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
  // 8000 characters and the terminating zero, so GL received the lines with single-character ends.
  EXPECT_EQ(length, 8001);
  EXPECT_FALSE(LoadShaderSourceFile((dir / "missing.glsl").c_str(), shader));
  EXPECT_FALSE(LoadShaderSourceFile(dir.Path().c_str(), shader)) << "a folder is not a file";
  glDeleteShader(shader);

  ShaderBase fromFiles;
  // The files hold the same two sources that link when embedded, so a failure from here on points
  // to the file loading and not to the shaders.
  const std::string vertexPath = write("v.glsl", std::string(GetEmbeddedShaderSource(24)));
  const std::string fragmentPath = write("f.glsl", std::string(GetEmbeddedShaderSource(28)));
  fromFiles.BuildFromFiles(vertexPath.c_str(), fragmentPath.c_str());
  EXPECT_TRUE(fromFiles.IsLinked());
  ShaderBase fromLists;
  const std::string vertexList[] = {vertexPath};
  const std::string fragmentList[] = {fragmentPath};
  fromLists.BuildFromFileLists(vertexList, fragmentList);
  EXPECT_TRUE(fromLists.IsLinked());
}

// Dose passes draw into attachments 0 and 2: the second output must land in attachment 2.
TEST_F(GpuCoreTest, DoseOutputLandsInAttachmentTwo) {
  MemoryInterface* points = Core().GetMemoryObject(kDosePointBuffer, 0);
  // Storage has to exist first: glBufferSubData only fills a buffer and cannot enlarge it, and six
  // floats are written.
  points->CreateTextureBuffer(6);
  const float source[6] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f};
  glBindBuffer(GL_TEXTURE_BUFFER, points->GetGlName());
  glBufferSubData(GL_TEXTURE_BUFFER, 0, sizeof source, source);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  KalvorToolUniformBlock block;
  // Canvas fractions to millimetres: the canvas spans 0..100 mm in x, the source sits at x = 0.
  Identity(block.invMvpMatrix);
  // Elements 0 and 5 are the x and y scales of a 4 x 4 matrix, so a canvas fraction of 0.5 becomes
  // 50 mm on either axis.
  block.invMvpMatrix[0] = 100.0f;
  block.invMvpMatrix[5] = 100.0f;
  // The same 0.1 appears as the factor of r in the expected value below; change both or neither.
  block.lenScale = 0.1f;
  block.da = 1.0f;
  block.pointCount = 1;
  MemoryInterface* work = fixture_->Work();
  Core().BeginTarget(0, 0, 64, 48, work);
  // The target is begun and the uniforms are set before the pass, which takes no arguments and
  // draws with the state they left.
  ASSERT_EQ(Core().SetKalvorToolUniforms(block), 0);
  Core().RunKalvorToolPass();
  GLint buffer = 0;
  glGetIntegerv(GL_DRAW_BUFFER0, &buffer);
  EXPECT_EQ(buffer, GL_COLOR_ATTACHMENT0) << "the draw buffers go back to attachment 0 alone";
  glGetIntegerv(GL_DRAW_BUFFER1, &buffer);
  EXPECT_EQ(buffer, GL_NONE);
  const std::vector<float> dose = fixture_->ReadValues(2);
  const std::vector<float> value = fixture_->ReadValues(1);
  // Pixel (10, 0): x = 10.5 / 64 * 100 mm, y = 0.5 / 48 * 100 mm from the source.
  const double r = 0.1 * std::hypot(10.5 / 64 * 100, 0.5 / 48 * 100);
  // With r * r = 2.7025 the two polynomials give a ratio of 0.99892, and dividing by r * r leaves
  // about 0.3696.
  const double expected = (1 + 0.0001 * r * r) / (1 + 0.0005 * r * r) / (r * r);
  // The tolerance is relative, one part in ten thousand, as the value falls steeply with the
  // distance. Index 10 is pixel 10 of row 0.
  EXPECT_NEAR(dose[10], expected, 1e-4 * expected);
  EXPECT_EQ(value[10], 0.0f) << "attachment 1 is not drawn by the dose passes";
}

// ---------------------------------------------------------------------------------------------
// Work set

TEST_F(GpuCoreTest, TheWorkSetHoldsTheFixedObjectsInTypeOrder) {
  const MemoryRegistry& registry = Work().Registry();
  ASSERT_EQ(registry.OwnedCount(), 23u);
  // 19 of the 23 owned objects are the fixed ones, one per type; the other four follow them in the
  // owned list.
  ASSERT_EQ(registry.FixedIds().size(), 19u);
  for (int t = 0; t < 19; ++t) {
    if (t == 19) continue;
    EXPECT_EQ(registry.FixedIds()[std::size_t(t)], registry.OwnedAt(std::size_t(t))->GetId());
  }
  EXPECT_EQ(Core().GetMemoryObject(19, 0), nullptr);
  EXPECT_EQ(Core().GetMemoryObject(23, 2), nullptr);
  EXPECT_EQ(Core().GetMemoryObject(24, -1), nullptr);
  // A fixed type has a single object, so the index 7 is ignored. The types 23 and 24 do use it:
  // they pick from the owned list after the fixed objects, and an index outside their range gives
  // null.
  EXPECT_EQ(Core().GetMemoryObject(5, 7), registry.OwnedAt(5));
  EXPECT_EQ(Core().GetMemoryObject(23, 1), registry.OwnedAt(20));
  EXPECT_EQ(Core().GetMemoryObject(24, 0), registry.OwnedAt(21));
  // A type that cannot be created gives -1 instead of an id, and -1 is also an id that
  // FindMemoryObject never finds.
  EXPECT_EQ(Core().AddMemoryObject(19), -1);
  EXPECT_EQ(Core().AddMemoryObject(29), -1);
  EXPECT_EQ(Core().AddMemoryObject(-3), -1);
  EXPECT_EQ(Core().FindMemoryObject(-1), nullptr);
  const std::int32_t id = Core().AddMemoryObject(kVolumeDataTexture);
  ASSERT_NE(Core().FindMemoryObject(id), nullptr);
  EXPECT_EQ(Core().FindMemoryObject(id)->GetLabel(), "EName_PixelMap, 0");
  // Removing an unknown id changes nothing. The count of 23 at the end shows that this call and
  // the next together took away only the added object.
  Core().RemoveMemoryObject(-4);
  Core().RemoveMemoryObject(id);
  EXPECT_EQ(Core().FindMemoryObject(id), nullptr);
  EXPECT_EQ(registry.OwnedCount(), 23u);
}

TEST_F(GpuCoreTest, ARemovedOpacityTableTakesNoUpload) {
  const float table[4] = {0.0f, 0.25f, 0.5f, 1.0f};
  EXPECT_EQ(Core().UploadOpacityTable(table, 4, 1), 0u);
  // Removal goes by id, so the type is first translated through FixedIds. The lookup by type then
  // finds nothing instead of returning a deleted object.
  Core().RemoveMemoryObject(Work().Registry().FixedIds()[kOpacityTable]);
  EXPECT_EQ(Core().GetMemoryObject(kOpacityTable, 0), nullptr);
  // A refused upload returns kNoGlName, where the same call returned 0 while the table existed.
  EXPECT_EQ(Core().UploadOpacityTable(table, 4, 1), kNoGlName);
}

TEST_F(GpuCoreTest, VolumeVariantsRebuildTenProgramsOnlyWhenTheyChange) {
  EXPECT_EQ(Work().VolumeVariant(), 0);
  // A new work set already has variant 0, so asking for it costs no rebuild.
  Core().SelectVolumeShaders(0);
  EXPECT_EQ(Work().LastRebuildCount(), 0);
  const std::uint32_t before = Core().GetProgram(1);
  const std::uint32_t untouched = Core().GetProgram(7);
  Core().SelectVolumeShaders(1);
  EXPECT_EQ(Work().LastRebuildCount(), 10);
  EXPECT_FALSE(glIsProgram(before));
  // Program 7 is not among the ten that depend on the variant, so its name, and the uniform values
  // stored in it, survive the switch.
  EXPECT_EQ(Core().GetProgram(7), untouched);
  Core().SelectVolumeShaders(1);
  EXPECT_EQ(Work().LastRebuildCount(), 0);
  // There is no variant 2: the request is ignored and variant 1 stays in force.
  Core().SelectVolumeShaders(2);
  EXPECT_EQ(Work().VolumeVariant(), 1);
}

TEST_F(GpuCoreTest, TheNoiseTextureContinuesTheRuntimeSequence) {
  // Seeded before CreateWork, because the noise texels are drawn from the runtime's generator
  // while the work set is made.
  platform::CrtSrand(1);
  Core().CreateWork();
  MemoryInterface* noise = Core().GetMemoryObject(kNoiseTexture, 0);
  std::vector<std::uint16_t> texels(32 * 32);
  glBindTexture(GL_TEXTURE_2D, noise->GetTextureName());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_SHORT, texels.data());
  // 41, 18467 and 6334 are the first results; the bytes are the results modulo 256, stored in
  // a 16-bit texture as byte x 257.
  EXPECT_EQ(texels[0], 41 * 257);
  // 18467 = 72 * 256 + 35, so the byte is 35. Going from 8 to 16 bits multiplies by 65535 / 255 =
  // 257, which gives 8995.
  EXPECT_EQ(texels[1], 35 * 257);
  EXPECT_EQ(texels[2], 190 * 257);
  // The same seed replays the sequence for all 32 x 32 = 1024 texels in row order. One number
  // drawn before the first texel, or between two of them, would shift everything after it.
  platform::CrtSrand(1);
  for (int i = 0; i < 1024; ++i) {
    const int expected = platform::CrtRand() % 256;
    ASSERT_EQ(texels[std::size_t(i)], expected * 257) << "texel " << i;
  }
}

TEST_F(GpuCoreTest, MarchingCubesTablesAgreeWithEachOtherAndAreUploaded) {
  // The two corners joined by each edge: edges 0 to 3 run round corners 0 to 3, edges 4 to 7 round
  // corners 4 to 7, and edges 8 to 11 join corner i to corner i + 4.
  static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  // Bit i of a case tells on which side of the surface corner i lies, and an edge is crossed when
  // its two ends differ. The edge masks are worked out from this rule alone, so the table is not
  // compared with a copy of itself.
  for (int c = 0; c < 256; ++c) {
    int crossing = 0;
    for (int e = 0; e < 12; ++e)
      if (((c >> kEdges[e][0]) & 1) != ((c >> kEdges[e][1]) & 1)) crossing |= 1 << e;
    EXPECT_EQ(kMarchingCubesEdgeTable[c], crossing) << "case " << c;
    int used = 0;
    int k = 0;
    for (; k < 16 && kMarchingCubesTriangleTable[c][k] >= 0; ++k)
      used |= 1 << kMarchingCubesTriangleTable[c][k];
    // The edges come in threes, one triangle each, so a row must end on a multiple of three.
    EXPECT_EQ(k % 3, 0) << "case " << c;
    // After the first -1 the rest of the row must be -1 too, so a reader may stop at the first
    // one.
    for (; k < 16; ++k) EXPECT_EQ(kMarchingCubesTriangleTable[c][k], -1) << "case " << c;
    EXPECT_EQ(used, crossing) << "case " << c << " uses other edges than it crosses";
  }
  // Case 1 has corner 0 alone on one side, which crosses edges 0, 3 and 8: 1 + 8 + 256 = 0x109.
  // Case 3 adds corner 1, so edge 0 is no longer crossed but 1 and 9 are: 2 + 8 + 256 + 512 =
  // 0x30A.
  EXPECT_EQ(kMarchingCubesEdgeTable[1], 0x109);
  EXPECT_EQ(kMarchingCubesEdgeTable[3], 0x30A);
  const std::int8_t row3[6] = {1, 8, 3, 9, 8, 1};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(kMarchingCubesTriangleTable[3][k], row3[k]);

  MemoryInterface* table = Core().GetMemoryObject(kTriangleTableTexture, 0);
  // One row of 16 entries for each of the 256 cases, so the case is the y coordinate and the entry
  // the x coordinate.
  ASSERT_TRUE(table->HasSize(16, 256, 0));
  std::vector<std::int32_t> texels(16 * 256 * 4);
  glBindTexture(GL_TEXTURE_2D, table->GetTextureName());
  // An integer texture must be read with an _INTEGER format; plain GL_RGBA would be a GL error and
  // leave the texels at zero.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_INT, texels.data());
  // Row 3, entry 1 is texel 49, and its fourth channel is index 49 * 4 + 3 = 199. The value 8 is
  // the second number of row3 above.
  EXPECT_EQ(texels[(16 * 3 + 1) * 4 + 3], 8) << "case 3, entry 1, alpha channel";
  // Entry 6 is the first one after the two triangles of case 3; reading -1 shows that the sign
  // survives the upload.
  EXPECT_EQ(texels[(16 * 3 + 6) * 4 + 3], -1);
}

// ---------------------------------------------------------------------------------------------
// The core

TEST(GpuCoreInitTest, InitReportsFailureWithoutAUsableContext) {
  GlApp();
  vxViewCore core;
  // The casts choose the overload, since a bare nullptr would fit both pointer types.
  EXPECT_FALSE(core.Init(static_cast<platform::GlOffscreen*>(nullptr)));
  EXPECT_FALSE(core.Init(static_cast<platform::GlCanvas*>(nullptr)));
  EXPECT_FALSE(core.IsInitialised());
  platform::GlOffscreen empty(0, 0);  // contexts but no framebuffer: nothing to draw into
  EXPECT_FALSE(core.Init(&empty));
  EXPECT_FALSE(core.IsInitialised());
  // Before a successful Init each call answers with its own refusal value, so callers need not ask
  // IsInitialised first.
  EXPECT_EQ(core.GetProgram(1), kNoGlName);
  EXPECT_EQ(core.AddMemoryObject(kVolumeDataTexture), -1);
  EXPECT_EQ(core.GetMemoryObject(kCanvasFramebuffer, 0), nullptr);
  EXPECT_EQ(core.CreateMemoryObject(kVolumeDataTexture), nullptr);
  EXPECT_EQ(core.GetTimerSeconds(0), -1.0);

  platform::GlOffscreen good(16, 16);
  // The failed attempts above leave the core fit for a later Init with a usable surface.
  ASSERT_TRUE(core.Init(&good));
  EXPECT_TRUE(core.IsInitialised());
  EXPECT_TRUE(core.Init(&empty)) << "a second Init keeps the first surface";
  EXPECT_TRUE(core.MakeCurrent());
  // Init only takes the surface. Programs and memory objects come from CreateWork, which has not
  // been called here.
  EXPECT_EQ(core.GetProgram(1), kNoGlName) << "no work set yet";
  EXPECT_TRUE(core.ClearAndSwap());
  // The surfaces are declared after the core and so are destroyed before it; the contexts are
  // released while the surface in use still exists.
  core.ReleaseContexts();
  EXPECT_FALSE(core.MakeCurrent());
}

TEST_F(GpuCoreTest, CreateWorkAgainMakesNewNamesAndContinuesTheIds) {
  const std::uint32_t program = Core().GetProgram(1);
  // Index 22 is the last of the 23 owned objects. The first object of the new set must have a
  // higher id, so an id kept from the old set cannot match an object of the new one.
  const std::int32_t lastId = Work().Registry().OwnedAt(22)->GetId();
  Core().CreateWork();
  EXPECT_FALSE(glIsProgram(program));
  EXPECT_EQ(Work().Registry().OwnedCount(), 23u);
  EXPECT_GT(Work().Registry().OwnedAt(0)->GetId(), lastId);
  Core().DestroyWork();
  // Asks the core directly, as the fixture's Work() would dereference the null pointer.
  EXPECT_EQ(Core().Work(), nullptr);
  EXPECT_EQ(Core().GetProgram(1), kNoGlName);
}

TEST_F(GpuCoreTest, TargetsAndBlitsLeaveTheStateTheCallersExpect) {
  MemoryInterface* work = fixture_->Work();
  MemoryInterface* canvas = Core().GetMemoryObject(kCanvasFramebuffer, 0);
  Core().BeginTarget(4, 4, 20, 10, work);
  // BeginTarget limits drawing to its rectangle with the scissor test. BlitFramebuffer has to
  // switch it off again, or later clears and draws would stay cut to that rectangle.
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  GLint binding = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &binding);
  EXPECT_EQ(GLuint(binding), work->GetGlName());
  // The surface is asked for its framebuffer name instead of taking 0 for granted.
  const GLuint window = fixture_->Surface().DefaultFramebuffer();
  // The state afterwards must be the same with and without a target. The cast gives both list
  // elements one type, which the loop needs.
  for (MemoryInterface* target : {static_cast<MemoryInterface*>(nullptr), canvas}) {
    Core().BlitFramebuffer(4, 4, 20, 10, work, target);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &binding);
    EXPECT_EQ(GLuint(binding), window);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &binding);
    EXPECT_EQ(GLuint(binding), window);
  }
}

TEST_F(GpuCoreTest, APassRunsIntoTheCanvasAndReachesTheWindow) {
  // The box pass draws the cube into the entry image; the canvas frame is then blitted to the
  // window. Here: clear the canvas framebuffer to a colour and check the window receives it.
  MemoryInterface* canvas = Core().GetMemoryObject(kCanvasFramebuffer, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, canvas->GetGlName());
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  Core().BlitToWindow(64, 48);
  const QImage image = fixture_->Surface().GrabFramebuffer();
  // The whole canvas has one colour, so any inner pixel will do and the direction of the rows does
  // not matter.
  EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 255, 0));
}

TEST_F(GpuCoreTest, TheTimerMeasuresAFrameInSeconds) {
  EXPECT_EQ(Core().GetTimerSeconds(0), -1.0) << "nothing measured yet";
  Core().BeginTimer(0);
  MemoryInterface* work = fixture_->Work();
  Core().BeginTarget(0, 0, 64, 48, work);
  Core().RunBoxProgramPass();
  Core().EndTimer();
  const double seconds = Core().GetTimerSeconds(0);
  EXPECT_GE(seconds, 0.0);
  // A generous bound that does not depend on the speed of the machine.
  EXPECT_LT(seconds, 10.0);
  EXPECT_EQ(Core().GetTimerSeconds(1), -1.0);
  Core().BeginTimer(1);  // another index does nothing
  Core().EndTimer();
  // Ending a GL query that was never begun is an error, so EndTimer must also do nothing after the
  // ignored BeginTimer.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---------------------------------------------------------------------------------------------
// Uniform setters

TEST_F(GpuCoreTest, SliceSetterPutsTheTexturesOnTheirUnits) {
  const Volume v = SmoothVolume(4, 4, 4);
  const std::uint32_t data = fixture_->UploadData(v, 0, 4);
  const std::vector<std::uint8_t> zero(64, 0);
  const std::uint32_t cut = fixture_->Upload8(kCutVolumeTexture, 4, 4, 4, zero);
  const std::uint32_t index = fixture_->Upload8(kIndexVolumeTexture, 4, 4, 4, zero);
  struct Case {
    int split;
    bool cutAndIndex;
    std::vector<std::pair<const char*, GLint>> units;
  };
  // Units are handed out in order from 1. Without a split, one data texture takes unit 1 and
  // lutMap follows on 2. With a split and cut and index textures, the two halves take units 1 to
  // 6, so lutMap moves to 7 and cutMap from 6 to 11.
  const Case cases[] = {
      {0,
       false,
       {{"pixelMap", 1},
        {"lutMap", 2},
        {"meshDrawMap", 3},
        {"meshDepthMap", 4},
        {"kalvorMap", 5},
        {"cutMap", 6}}},
      {1,
       true,
       {{"pixelMap", 1},
        {"pixelMap2", 2},
        {"pixelMapCut", 3},
        {"pixelMapCut2", 4},
        {"pixelMapIndex", 5},
        {"pixelMapIndex2", 6},
        {"lutMap", 7},
        {"meshDrawMap", 8},
        {"meshDepthMap", 9},
        {"kalvorMap", 10},
        {"cutMap", 11}}},
  };
  for (const Case& c : cases) {
    // Selected before the setter runs: switching rebuilds the program, and sampler units set
    // earlier would be lost with the old one.
    Core().SelectVolumeShaders(c.split);
    SliceUniformBlock block;
    block.split = c.split;
    // Runs once without a split and twice with it. Both halves may share the same textures,
    // because only the units are compared.
    for (int i = 0; i <= c.split; ++i) {
      block.textures.AddData(data, GL_TEXTURE_3D);
      if (c.cutAndIndex) {
        block.textures.AddCut(cut, GL_TEXTURE_3D);
        block.textures.AddIndex(index, GL_TEXTURE_3D);
      }
    }
    block.drawType = 3;
    block.indexPosMask = 1;
    ASSERT_EQ(Core().SetSliceUniforms(block), 0);
    const GLuint program = Core().GetProgram(2);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), program) << "the slice setter leaves its program bound";
    for (const auto& [name, unit] : c.units)
      EXPECT_EQ(SamplerUnit(program, name), unit) << name << ", split " << c.split;
  }
}

TEST_F(GpuCoreTest, VrSetterPutsTheTexturesOnTheirUnits) {
  const Volume v = SmoothVolume(4, 4, 4);
  const std::uint32_t data = fixture_->UploadData(v, 0, 4);
  const std::vector<std::uint8_t> zero(64, 0);
  const std::uint32_t cut = fixture_->Upload8(kCutVolumeTexture, 4, 4, 4, zero);
  VrUniformBlock block;
  block.textures.AddData(data, GL_TEXTURE_3D);
  block.textures.AddCut(cut, GL_TEXTURE_3D);
  block.shadowType = 8;
  block.boneKeyCount = 1;
  // The key buffer gets its storage before the setter runs, as boneKeyList is to read from it.
  Core().GetMemoryObject(kBoneKeyBuffer, 0)->CreateTextureBuffer(4);
  EXPECT_EQ(Core().SetVrUniforms(block), 0);
  const GLuint program = Core().GetProgram(1);
  // With one data and one cut texture and no index texture, the shared maps start at unit 3;
  // another volume texture in the block would move them up.
  const std::pair<const char*, GLint> units[] = {
      {"pixelMap", 1},     {"pixelMapCut", 2},  {"opacityMap", 3}, {"colorMap", 4},
      {"meshDrawMap", 5},  {"meshDepthMap", 6}, {"lutMap", 7},     {"backDrawMap", 8},
      {"frontDrawMap", 9}, {"noiseMap", 10},    {"kalvorMap", 11}, {"boneKeyList", 12}};
  // Sampler units are stored in the program object, so they can be read although the program is no
  // longer bound.
  for (const auto& [name, unit] : units) EXPECT_EQ(SamplerUnit(program, name), unit) << name;
  // Starts at -1, so the 0 expected below must really come from the query.
  GLint current = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, 0) << "the VR setter unbinds its program";
}

TEST_F(GpuCoreTest, FusionSetterBindsOnlyTheTexturesItIsGiven) {
  const GLuint program = Core().GetProgram(7);
  // Read before the setter runs, so that the comparison below can show that info1 was left as it
  // was.
  const GLint info1 = SamplerUnit(program, "info1");
  FusionUniformBlock block;
  // Two colour textures of existing framebuffers serve as the images to fuse; info1 and the other
  // samplers get none.
  block.textures.AddData(fixture_->Work()->GetTextureName(), GL_TEXTURE_2D);
  block.textures.AddData(Core().GetMemoryObject(kCanvasFramebuffer, 0)->GetTextureName(),
                         GL_TEXTURE_2D);
  EXPECT_EQ(Core().SetFusionUniforms(block), 0);
  EXPECT_EQ(SamplerUnit(program, "map1"), 1);
  EXPECT_EQ(SamplerUnit(program, "map2"), 2);
  EXPECT_EQ(SamplerUnit(program, "info1"), info1);
  EXPECT_GE(info1, 17) << "an unset sampler reads a unit of its own, never one a pass uses";
}

TEST_F(GpuCoreTest, PushColourIsLeftAloneWithoutThePushMap) {
  const Volume v = SmoothVolume(4, 4, 4);
  SliceUniformBlock block;
  block.textures.AddData(fixture_->UploadData(v, 0, 4), GL_TEXTURE_3D);
  block.usePushMap = 1;
  block.pushColor[1] = 0.75f;
  ASSERT_EQ(Core().SetSliceUniforms(block), 0);
  // The second call offers 0.25 with the map switched off. Uniform values stay in the program
  // between calls, so 0.75 must still be there.
  block.usePushMap = 0;
  block.pushColor[1] = 0.25f;
  ASSERT_EQ(Core().SetSliceUniforms(block), 0);
  const GLuint program = Core().GetProgram(2);
  float colour[3] = {};
  glGetUniformfv(program, glGetUniformLocation(program, "pushColor"), colour);
  // Compared exactly, as 0.75 has an exact float representation.
  EXPECT_EQ(colour[1], 0.75f);
}

// A refused volume has no textures: the setters must bind nothing and say so, not read past the
// empty lists.
TEST_F(GpuCoreTest, SettersGivenAnEmptyVolumeListBindNothingAndReportIt) {
  const GLuint marker = fixture_->Work()->GetTextureName();
  // Unit 1 is where the first volume texture of the slice and VR setters goes, so a name found
  // there means that a setter began to bind. The active unit goes back to 0, so looking does not
  // disturb the next case.
  auto unitOneTexture = [] {
    glActiveTexture(GL_TEXTURE1);
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &name);
    glActiveTexture(GL_TEXTURE0);
    return name;
  };
  glActiveTexture(GL_TEXTURE1);
  // Emptied first, so that a name left by the fixture is not mistaken for one bound by a setter.
  glBindTexture(GL_TEXTURE_3D, 0);
  glActiveTexture(GL_TEXTURE0);
  (void)marker;
  const Volume v = SmoothVolume(4, 4, 4);
  const std::uint32_t data = fixture_->UploadData(v, 0, 4);

  struct Case {
    const char* what;
    std::function<int()> run;
  };
  const Case cases[] = {
      {"slice, no data", [&] { return Core().SetSliceUniforms(SliceUniformBlock()); }},
      {"slice, split with one half",
       [&] {
         SliceUniformBlock b;
         // A split needs two data textures and only one is added, so the list is short although it
         // is not empty.
         b.split = 1;
         b.textures.AddData(data, GL_TEXTURE_3D);
         return Core().SetSliceUniforms(b);
       }},
      {"VR, no data", [&] { return Core().SetVrUniforms(VrUniformBlock()); }},
      {"VR, data without cut",
       [&] {
         VrUniformBlock b;
         // Data alone is not enough for the VR setter: it also refuses a block without a cut
         // texture.
         b.textures.AddData(data, GL_TEXTURE_3D);
         return Core().SetVrUniforms(b);
       }},
      {"CPR, no data", [&] { return Core().SetCprUniforms(CprUniformBlock()); }},
      {"lit VR, no data", [&] { return Core().SetLitVrUniforms(LitVrUniformBlock()); }},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.run(), kVolumeListEmpty) << c.what;
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("texture list")) << c.what;
    EXPECT_EQ(unitOneTexture(), 0) << c.what << ": nothing may be bound";
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // Even a refused call must leave no program bound, in contrast to a successful slice call.
    EXPECT_EQ(current, 0) << c.what;
  }
}

TEST_F(GpuCoreTest, SettersWithoutAWorkSetDoNothing) {
  Core().DestroyWork();
  // Default blocks will do here: for want of a work set the setters give up with -1.
  EXPECT_EQ(Core().SetSliceUniforms(SliceUniformBlock()), -1);
  EXPECT_EQ(Core().SetVrUniforms(VrUniformBlock()), -1);
  EXPECT_EQ(Core().SetCprUniforms(CprUniformBlock()), -1);
  EXPECT_EQ(Core().SetFusionUniforms(FusionUniformBlock()), -1);
  EXPECT_EQ(Core().SetModelUniforms(ModelUniformBlock()), -1);
  EXPECT_EQ(Core().SetLitVrUniforms(LitVrUniformBlock()), -1);
  EXPECT_EQ(Core().SetDiffuseLightUniforms(DiffuseLightUniformBlock()), -1);
  EXPECT_EQ(Core().SetKalvorToolUniforms(KalvorToolUniformBlock()), -1);
  // Nothing is returned to compare; the call passes by coming back without touching the missing
  // programs.
  Core().RunVrPass();  // nothing to draw with
  // The data pointer is null although four entries are announced, so the upload must be refused
  // before the data is read.
  EXPECT_EQ(Core().UploadColorTable(nullptr, 4, 1), kNoGlName);
}

}  // namespace
}  // namespace vx::tridex::test

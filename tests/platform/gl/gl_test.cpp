// GLEW's header has to come before every other GL header.
#include <GL/glew.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <dlfcn.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "platform/gl/background.h"
#include "platform/gl/canvas.h"
#include "platform/gl/offscreen.h"
#include "platform/gl/text.h"

namespace platform {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "platform_gl_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: windows and contexts may outlive the tests' scopes until exit.
  static QApplication* app = [] {
    PrepareOpenGl();
    return new QApplication(argc, argv);
  }();
  return *app;
}

// One offscreen surface for the tests that only need a context.
GlOffscreen& Offscreen() {
  App();
  static GlOffscreen* surface = new GlOffscreen(256, 128);
  return *surface;
}

template <class Surface>
bool Current(Surface& s, int which = 0) {
  return s.IsValid() && s.MakeCurrent(which);
}

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

std::vector<Rgba> ReadRgba(int x, int y, int w, int h) {
  std::vector<Rgba> pixels(size_t(w) * h);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// ---------------------------------------------------------------------------------------------
// Contexts

// A texture made and filled in one context must be visible with its content in the other.
template <class Surface>
void ExpectContextsShare(Surface& s) {
  ASSERT_TRUE(Current(s, 0));
  const uint32_t texels[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glBindTexture(GL_TEXTURE_2D, 0);
  glFinish();

  ASSERT_TRUE(s.MakeCurrent(1));
  EXPECT_TRUE(glIsTexture(tex));
  uint32_t back[4] = {};
  glBindTexture(GL_TEXTURE_2D, tex);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_TRUE(std::equal(texels, texels + 4, back));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glDeleteTextures(1, &tex);
  ASSERT_TRUE(s.MakeCurrent(0));
  EXPECT_FALSE(glIsTexture(tex));
}

TEST(GlOffscreen, BothContextsAreGl45CompatibilityWithEntryPoints) {
  GlOffscreen& s = Offscreen();
  ASSERT_TRUE(s.IsValid());
  for (int which : {0, 1}) {
    SCOPED_TRACE(which);
    ASSERT_TRUE(s.MakeCurrent(which));
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 45) << glGetString(GL_VERSION);
    EXPECT_TRUE(profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT);
    // The entry points GLEW resolved work in this context, and glewInit left no error behind.
    EXPECT_TRUE(GLEW_VERSION_4_5);
    ASSERT_NE(glCreateShader, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    GLint bits = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &bits);
    EXPECT_GE(bits, 2048);
  }
  EXPECT_FALSE(s.MakeCurrent(2));
  EXPECT_FALSE(s.MakeCurrent(-1));
}

TEST(GlOffscreen, ContextsShareObjects) { ExpectContextsShare(Offscreen()); }

// Work started in the background runs on another thread in a context of the same share
// group: a texture object made here gets its storage and content there, and reads back here
// once the work is done. Without a current context there is no such work (the caller does it).
TEST(GlBackgroundTask, MakesStorageInTheShareGroupOnAThreadOfItsOwn) {
  ASSERT_TRUE(Current(Offscreen()));
  constexpr int n = 32;
  std::vector<uint16_t> voxels(size_t(n) * n * n);
  for (size_t i = 0; i < voxels.size(); ++i) voxels[i] = uint16_t(i * 40503u);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_3D, tex);
  glBindTexture(GL_TEXTURE_3D, 0);
  const Qt::HANDLE caller = QThread::currentThreadId();
  Qt::HANDLE ranOn = caller;
  std::unique_ptr<GlBackgroundTask> task = GlBackgroundTask::Start([&] {
    ranOn = QThread::currentThreadId();
    glBindTexture(GL_TEXTURE_3D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, n, n, n, 0, GL_RED, GL_UNSIGNED_SHORT, voxels.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return glGetError() == GL_NO_ERROR;
  });
  ASSERT_NE(task, nullptr) << "no context on another thread";
  EXPECT_TRUE(task->Wait());
  EXPECT_TRUE(task->Done());
  EXPECT_NE(ranOn, caller);
  std::vector<uint16_t> back(voxels.size(), 0);
  glBindTexture(GL_TEXTURE_3D, tex);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, back.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_3D, 0);
  EXPECT_TRUE(back == voxels);
  glDeleteTextures(1, &tex);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Work that fails or throws reports failure; the task still ends.
  for (const bool throws : {false, true}) {
    task = GlBackgroundTask::Start([throws]() -> bool {
      if (throws) throw std::runtime_error("driver");
      return false;
    });
    ASSERT_NE(task, nullptr);
    EXPECT_FALSE(task->Wait());
    EXPECT_TRUE(task->Done());
  }
  task.reset();

  Offscreen().DoneCurrent();
  EXPECT_EQ(GlBackgroundTask::Start([] { return true; }), nullptr);
  ASSERT_TRUE(Current(Offscreen()));
}

TEST(GlOffscreen, DefaultFramebufferClearsResizesAndGrabs) {
  App();
  GlOffscreen s(40, 30);
  ASSERT_TRUE(Current(s));
  EXPECT_EQ(s.Width(), 40);
  EXPECT_EQ(s.Height(), 30);
  GLint bound = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(GLuint(bound), s.DefaultFramebuffer());
  EXPECT_NE(s.DefaultFramebuffer(), 0u);

  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // A corner in another colour shows the image's row order: top row first.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 1, 1);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  EXPECT_TRUE(s.SwapBuffers());
  QImage image = s.GrabFramebuffer();
  ASSERT_EQ(image.size(), QSize(40, 30));
  EXPECT_EQ(image.pixel(5, 5), qRgba(0, 255, 0, 255));
  EXPECT_EQ(image.pixel(0, 29), qRgba(0, 0, 255, 255));
  EXPECT_EQ(image.pixel(0, 0), qRgba(0, 255, 0, 255));

  // The depth and stencil the window would have are there too.
  GLint depth = 0, stencil = 0;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
  EXPECT_GE(depth, 24);
  EXPECT_GE(stencil, 8);

  EXPECT_FALSE(s.Resize(0, 10));
  EXPECT_EQ(s.Width(), 40);
  ASSERT_TRUE(s.Resize(64, 48));
  EXPECT_EQ(s.GrabFramebuffer().size(), QSize(64, 48));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---------------------------------------------------------------------------------------------
// What the volume renderer needs of the context

GLuint Compile(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    ADD_FAILURE() << log;
  }
  return s;
}

TEST(GlCapabilities, GeometryShaderCompilesAndLinks) {
  ASSERT_TRUE(Current(Offscreen()));
  GLuint vs = Compile(GL_VERTEX_SHADER, R"(#version 330 compatibility
    void main() { gl_Position = gl_Vertex; })");
  GLuint gs = Compile(GL_GEOMETRY_SHADER, R"(#version 330 compatibility
    layout(triangles) in;
    layout(triangle_strip, max_vertices = 3) out;
    void main() {
      for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); }
      EndPrimitive();
    })");
  GLuint fs = Compile(GL_FRAGMENT_SHADER, R"(#version 330 compatibility
    void main() { gl_FragColor = vec4(1.0); })");
  GLuint program = glCreateProgram();
  for (GLuint s : {vs, gs, fs}) glAttachShader(program, s);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_TRUE(linked);
  glDeleteProgram(program);
  for (GLuint s : {vs, gs, fs}) glDeleteShader(s);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlCapabilities, TimeElapsedQueryReportsPositiveNanoseconds) {
  App();
  // A fresh context: its very first query is the one a renderer's first frame makes.
  GlOffscreen s(64, 64);
  ASSERT_TRUE(Current(s));
  GLuint query = 0;
  glGenQueries(1, &query);
  glBeginQuery(GL_TIME_ELAPSED, query);
  for (int i = 0; i < 20; ++i) {
    glBegin(GL_TRIANGLES);
    glVertex2f(-1, -1);
    glVertex2f(3, -1);
    glVertex2f(-1, 3);
    glEnd();
  }
  glEndQuery(GL_TIME_ELAPSED);
  glFlush();
  GLuint available = 0;
  QElapsedTimer timer;
  timer.start();
  while (!available && timer.elapsed() < 5000)
    glGetQueryObjectuiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
  ASSERT_TRUE(available);
  GLuint64 ns = 0;
  glGetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
  EXPECT_GT(ns, 0u);
  EXPECT_LT(ns, 5'000'000'000u);
  glDeleteQueries(1, &query);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlCapabilities, R16VolumeTextureRoundTrips) {
  ASSERT_TRUE(Current(Offscreen()));
  constexpr int n = 64;
  std::vector<uint16_t> voxels(size_t(n) * n * n);
  for (size_t i = 0; i < voxels.size(); ++i) voxels[i] = uint16_t(i * 2654435761u >> 7);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_3D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_R16, n, n, n, 0, GL_RED, GL_UNSIGNED_SHORT, voxels.data());
  GLint format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  EXPECT_EQ(format, GL_R16);
  std::vector<uint16_t> back(voxels.size(), 0);
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, back.data());
  EXPECT_TRUE(back == voxels);
  glDeleteTextures(1, &tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlCapabilities, FramebufferWithRgba8AndR32fClearsEachAttachment) {
  GlOffscreen& s = Offscreen();
  ASSERT_TRUE(Current(s));
  constexpr int w = 16, h = 8;
  GLuint tex[2] = {};
  glGenTextures(2, tex);
  const GLenum internal[2] = {GL_RGBA8, GL_R32F};
  const GLenum format[2] = {GL_RGBA, GL_RED};
  const GLenum type[2] = {GL_UNSIGNED_BYTE, GL_FLOAT};
  for (int i = 0; i < 2; ++i) {
    glBindTexture(GL_TEXTURE_2D, tex[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal[i]), w, h, 0, format[i], type[i], nullptr);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex[0], 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, tex[1], 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  glDrawBuffers(2, buffers);
  const GLfloat colour[4] = {1.0f, 0.5f, 0.0f, 0.25f};
  const GLfloat value[4] = {-1234.5f, 0.0f, 0.0f, 0.0f};
  glClearBufferfv(GL_COLOR, 0, colour);
  glClearBufferfv(GL_COLOR, 1, value);

  glReadBuffer(GL_COLOR_ATTACHMENT0);
  for (const Rgba& p : ReadRgba(0, 0, w, h)) ASSERT_EQ(p, (Rgba{255, 128, 0, 64}));
  glReadBuffer(GL_COLOR_ATTACHMENT1);
  std::vector<float> r(size_t(w) * h, 0.0f);
  glReadPixels(0, 0, w, h, GL_RED, GL_FLOAT, r.data());
  for (float v : r) ASSERT_EQ(v, -1234.5f);

  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(2, tex);
  ASSERT_TRUE(s.MakeCurrent(0));  // back on the surface's own framebuffer
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---------------------------------------------------------------------------------------------
// The canvas window

void WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

// Clears the canvas's back buffer with alpha 0, as the renderer does, checks every pixel of it
// before the swap, and after the swap what the screen shows. The window has no alpha of its own,
// so it reads back opaque.
void ExpectClearReadsBack(GlCanvas& canvas, float r, float g, float b, Rgba expected) {
  ASSERT_TRUE(canvas.MakeCurrent(0));
  glViewport(0, 0, canvas.Width(), canvas.Height());
  glClearColor(r, g, b, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glReadBuffer(GL_BACK);
  const std::vector<Rgba> pixels = ReadRgba(0, 0, canvas.Width(), canvas.Height());
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), expected), std::ptrdiff_t(pixels.size()));
  const QImage grabbed = canvas.GrabFramebuffer();
  const QRgb rgb = qRgba(expected.r, expected.g, expected.b, expected.a);
  ASSERT_EQ(grabbed.size(), QSize(canvas.Width(), canvas.Height()));
  EXPECT_EQ(grabbed.pixel(grabbed.width() - 1, 0), rgb);
  EXPECT_TRUE(canvas.SwapBuffers());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  const QPoint at = canvas.mapToGlobal(QPoint(0, 0));
  const QImage screen = QGuiApplication::primaryScreen()
                            ->grabWindow(0, at.x(), at.y(), canvas.width(), canvas.height())
                            .toImage();
  ASSERT_FALSE(screen.isNull());
  for (QPoint p : {QPoint(0, 0), QPoint(screen.width() - 1, screen.height() - 1),
                   QPoint(screen.width() / 2, screen.height() / 3)})
    EXPECT_EQ(screen.pixel(p) & 0xFFFFFFu, rgb & 0xFFFFFFu) << p.x() << "," << p.y();
}

TEST(GlCanvas, ShownWindowClearsReadsBackAndSwaps) {
  App();
  QWidget top;
  auto* layout = new QVBoxLayout(&top);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* canvas = new GlCanvas;
  layout->addWidget(canvas);
  ASSERT_TRUE(canvas->IsValid());
  int paints = 0;
  QSize resized;
  canvas->SetPaintHandler([&] {
    ++paints;
    GLint major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);  // context 0 is current in the handler
    EXPECT_GE(major, 4);
  });
  canvas->SetResizeHandler([&](int w, int h) { resized = QSize(w, h); });
  // Tests that draw share one X server; a corner of the screen keeps this one apart.
  top.setGeometry(1560, 60, 200, 150);
  EXPECT_FALSE(canvas->SwapBuffers());  // nothing on screen yet
  top.show();
  top.raise();
  WaitUntil([&] { return canvas->IsExposed() && paints > 0; });
  ASSERT_TRUE(canvas->IsExposed());
  EXPECT_GT(paints, 0);
  EXPECT_EQ(canvas->Width(), 200);
  EXPECT_EQ(canvas->Height(), 150);
  EXPECT_EQ(resized, QSize(200, 150));
  ExpectClearReadsBack(*canvas, 1.0f, 0.0f, 0.5f, {255, 0, 128, 255});

  const int before = paints;
  canvas->Update();
  WaitUntil([&] { return paints > before; });
  EXPECT_GT(paints, before);

  // After a resize the whole new area is drawable at once, larger or smaller.
  top.resize(320, 90);
  WaitUntil([&] { return resized == QSize(320, 90); });
  EXPECT_EQ(resized, QSize(320, 90));
  ExpectClearReadsBack(*canvas, 0.0f, 0.0f, 1.0f, {0, 0, 255, 255});
  top.resize(120, 200);
  WaitUntil([&] { return resized == QSize(120, 200); });
  ExpectClearReadsBack(*canvas, 0.0f, 1.0f, 0.0f, {0, 255, 0, 255});

  ExpectContextsShare(*canvas);
  canvas->DoneCurrent();
}

// Real X input through XTest on a connection of our own, closed at the end so that XTest's
// per-display data goes with it. ok() is false without libXtst.
class FakeInput {
 public:
  FakeInput() {
    lib_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib_) return;
    open_ = reinterpret_cast<void* (*)(const char*)>(dlsym(lib_, "XOpenDisplay"));
    close_ = reinterpret_cast<int (*)(void*)>(dlsym(lib_, "XCloseDisplay"));
    motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(
        dlsym(lib_, "XTestFakeMotionEvent"));
    button_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
        dlsym(lib_, "XTestFakeButtonEvent"));
    flush_ = reinterpret_cast<int (*)(void*)>(dlsym(lib_, "XFlush"));
    if (open_ && close_ && motion_ && button_ && flush_) display_ = open_(nullptr);
  }
  ~FakeInput() {
    if (display_) close_(display_);
    if (lib_) dlclose(lib_);
  }
  bool ok() const { return display_ != nullptr; }
  void Move(QPoint screen) {
    motion_(display_, -1, screen.x(), screen.y(), 0);
    flush_(display_);
  }
  void Click() {
    button_(display_, 1, 1, 0);
    button_(display_, 1, 0, 0);
    flush_(display_);
  }

 private:
  void* lib_ = nullptr;
  void* display_ = nullptr;
  void* (*open_)(const char*) = nullptr;
  int (*close_)(void*) = nullptr;
  int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
  int (*button_)(void*, unsigned, int, unsigned long) = nullptr;
  int (*flush_)(void*) = nullptr;
};

// A click on the canvas must reach the widgets like a click anywhere else: the native window that
// GL draws into would otherwise swallow it. The click is a real X event (XTest), so it goes the
// whole way through the X server.
TEST(GlCanvas, MouseInputReachesTheWidgets) {
  App();
  FakeInput input;
  if (!input.ok()) GTEST_SKIP() << "no libXtst or no X display";

  struct Host : QWidget {
    int presses = 0;
    QPoint at;
    void mousePressEvent(QMouseEvent* e) override {
      ++presses;
      at = e->position().toPoint();
    }
  } host;
  auto* layout = new QVBoxLayout(&host);
  layout->setContentsMargins(10, 10, 10, 10);
  auto* canvas = new GlCanvas;
  layout->addWidget(canvas);
  host.setGeometry(1560, 700, 200, 150);
  host.show();
  host.raise();
  WaitUntil([&] { return canvas->IsExposed(); });
  ASSERT_TRUE(canvas->IsExposed());

  input.Move(canvas->mapToGlobal(QPoint(50, 40)));
  input.Click();
  WaitUntil([&] { return host.presses > 0; });
  EXPECT_EQ(host.presses, 1);
  EXPECT_EQ(host.at, QPoint(60, 50));  // in the host's own coordinates
}

// A canvas that tracks the pointer hears the moves made with no button held, where the pointer
// is: the views under the pointer show their hover state and arm their tools from these moves.
TEST(GlCanvas, TrackingCanvasHearsMovesWithoutAButton) {
  App();
  FakeInput input;
  if (!input.ok()) GTEST_SKIP() << "no libXtst or no X display";

  struct Tracking : GlCanvas {
    std::vector<QPoint> moves;  // without a button
    void mouseMoveEvent(QMouseEvent* e) override {
      if (e->buttons() == Qt::NoButton) moves.push_back(e->position().toPoint());
    }
  };
  QWidget top;
  auto* layout = new QVBoxLayout(&top);
  layout->setContentsMargins(10, 10, 10, 10);
  auto* canvas = new Tracking;
  canvas->setMouseTracking(true);
  layout->addWidget(canvas);
  top.setGeometry(1500, 600, 240, 180);
  top.show();
  top.raise();
  WaitUntil([&] { return canvas->IsExposed(); });
  ASSERT_TRUE(canvas->IsExposed());

  const QPoint path[] = {{30, 20}, {90, 60}, {150, 110}};
  for (const QPoint& p : path) {
    input.Move(canvas->mapToGlobal(p));
    WaitUntil([&] { return !canvas->moves.empty() && canvas->moves.back() == p; });
  }
  ASSERT_FALSE(canvas->moves.empty());
  EXPECT_EQ(canvas->moves.back(), path[2]);
  EXPECT_NE(std::find(canvas->moves.begin(), canvas->moves.end(), path[1]), canvas->moves.end());
}

// ---------------------------------------------------------------------------------------------
// Text

struct Ink {
  int count = 0;   // pixels that are not background
  int exact = 0;   // pixels exactly the text colour
  int offHue = 0;  // pixels whose colour is not a shade of the text colour
  int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;  // window pixels, inclusive
  bool operator==(const Ink&) const = default;
};

// Reads the region and describes the ink on a black background.
Ink InkOf(int x0, int y0, int w, int h, Rgba colour) {
  Ink ink;
  const std::vector<Rgba> px = ReadRgba(x0, y0, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba p = px[size_t(y) * w + x];
      if (p.r == 0 && p.g == 0 && p.b == 0) continue;
      ++ink.count;
      if (p.r == colour.r && p.g == colour.g && p.b == colour.b) ++ink.exact;
      if (p.r > colour.r || p.g > colour.g || p.b > colour.b) ++ink.offHue;
      ink.left = std::min(ink.left, x0 + x);
      ink.right = std::max(ink.right, x0 + x);
      ink.bottom = std::min(ink.bottom, y0 + y);
      ink.top = std::max(ink.top, y0 + y);
    }
  }
  return ink;
}

void ClearBlack(GlOffscreen& s) {
  glViewport(0, 0, s.Width(), s.Height());
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

TEST(GlText, DrawsItsColourAtTheRasterPositionOnly) {
  GlOffscreen& s = Offscreen();
  ASSERT_TRUE(Current(s));
  GlText text(Font("Arial", -24, 700));
  struct Case {
    const char* text;
    COLORREF colour;
    Rgba rgba;
    bool onBaseline;  // nothing below the baseline
  };
  const Case cases[] = {
      {"HH", Rgb(255, 0, 0), {255, 0, 0, 255}, true},
      {"Hx", Rgb(0, 0, 255), {0, 0, 255, 255}, true},
      {"H 影像", Rgb(255, 200, 0), {255, 200, 0, 255}, false},
      {"Hg", Rgb(10, 20, 30), {10, 20, 30, 255}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ClearBlack(s);
    const int x = 60, y = 40;
    ASSERT_TRUE(text.Draw(x, y, c.text, c.colour));
    const Size extent = text.Extent(c.text);
    const Ink all = InkOf(0, 0, s.Width(), s.Height(), c.rgba);
    EXPECT_GT(all.exact, 20);
    EXPECT_EQ(all.offHue, 0);
    // "H" stands on the baseline: its lowest row is y and it starts at x (plus a bearing).
    if (c.onBaseline) {
      EXPECT_EQ(all.bottom, y);
    }
    EXPECT_LE(all.bottom, y);
    EXPECT_GE(all.bottom, y - text.Descent());
    EXPECT_GE(all.left, x);
    EXPECT_LE(all.left, x + 4);
    // Nothing beyond the extent.
    EXPECT_LT(all.right, x + extent.cx + 2);
    EXPECT_LE(all.top, y + text.Ascent());
    EXPECT_GT(all.top, y + text.Ascent() / 3);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlText, ExtentAddsWholePixelAdvances) {
  App();
  GlText text(Font("Consolas", -16));
  const Size a = text.Extent("a"), ab = text.Extent("ab"), han = text.Extent("影像");
  EXPECT_EQ(text.Extent(""), (Size{0, text.Ascent() + text.Descent()}));
  EXPECT_EQ(a.cy, text.Ascent() + text.Descent());
  EXPECT_GT(a.cx, 0);
  EXPECT_EQ(ab.cx, 2 * a.cx);  // fixed pitch
  EXPECT_GT(han.cx, 0);
  EXPECT_EQ(text.Extent("a影像").cx, a.cx + han.cx);
  // Invalid UTF-8 does not break anything.
  EXPECT_GT(text.Extent(std::string("a\xff", 2)).cx, a.cx);
}

TEST(GlText, IgnoresMatricesAndViewportOffsetAndRestoresState) {
  GlOffscreen& s = Offscreen();
  ASSERT_TRUE(Current(s));
  GlText text(Font("Arial", -20));
  ClearBlack(s);
  // State a renderer may leave behind; text must neither depend on it nor change it.
  glViewport(100, 20, 120, 100);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-5, 5, -5, 5, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_NEVER);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_FRONT_AND_BACK);
  glBlendFunc(GL_ONE, GL_ZERO);
  GLuint vao = 0, pbo = 0, other = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &pbo);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo);
  glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STREAM_DRAW);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  glActiveTexture(GL_TEXTURE3);
  glGenTextures(1, &other);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, other);
  glActiveTexture(GL_TEXTURE3);
  glVertexAttrib4f(1, 0.25f, 0.5f, 0.75f, 1.0f);

  ASSERT_TRUE(text.Draw(120, 50, "HI", Rgb(0, 255, 0)));
  const Ink ink = InkOf(0, 0, s.Width(), s.Height(), {0, 255, 0, 255});
  EXPECT_GT(ink.exact, 10);
  EXPECT_EQ(ink.bottom, 50);
  EXPECT_GE(ink.left, 120);
  EXPECT_LE(ink.left, 124);

  auto get = [](GLenum what) {
    GLint v = 0;
    glGetIntegerv(what, &v);
    return v;
  };
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(get(GL_BLEND_SRC_RGB), GL_ONE);
  EXPECT_EQ(get(GL_BLEND_DST_RGB), GL_ZERO);
  EXPECT_EQ(get(GL_VERTEX_ARRAY_BINDING), GLint(vao));
  EXPECT_EQ(get(GL_PIXEL_UNPACK_BUFFER_BINDING), GLint(pbo));
  EXPECT_EQ(get(GL_UNPACK_ALIGNMENT), 8);
  EXPECT_EQ(get(GL_CURRENT_PROGRAM), 0);
  EXPECT_EQ(get(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
  glActiveTexture(GL_TEXTURE0);
  EXPECT_EQ(get(GL_TEXTURE_BINDING_2D), GLint(other));
  GLfloat attrib[4] = {};
  glGetVertexAttribfv(1, GL_CURRENT_VERTEX_ATTRIB, attrib);
  EXPECT_EQ(attrib[2], 0.75f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glDeleteBuffers(1, &pbo);
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDeleteTextures(1, &other);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

// Draws white text at (10, 20) into a framebuffer object of the current context, made for the
// purpose, and describes the ink.
Ink DrawnInk(GlText& text, std::string_view utf8) {
  constexpr int w = 160, h = 64;
  GLuint fbo = 0, rb = 0;
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glViewport(0, 0, w, h);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(text.Draw(10, 20, utf8, Rgb(255, 255, 255)));
  const Ink ink = InkOf(0, 0, w, h, {255, 255, 255, 255});
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &rb);
  return ink;
}

TEST(GlText, KeepsDrawingAsTheAtlasGrowsAndAcrossContexts) {
  GlOffscreen& s = Offscreen();
  ASSERT_TRUE(Current(s));
  const Font font("微软雅黑", -40);
  GlText text(font);
  const Ink h = DrawnInk(text, "H");
  ASSERT_GT(h.exact, 20);

  // Hundreds of new characters make the atlas grow several times over.
  std::string many, last;
  for (char32_t c = 0x4E00; c < 0x4E00 + 600; ++c) {
    last = QString::fromUcs4(&c, 1).toStdString();
    many += last;
  }
  ASSERT_TRUE(Current(s));
  EXPECT_TRUE(text.Draw(0, 60, many, Rgb(255, 255, 255)));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(DrawnInk(text, "H"), h);
  // The last character sits far down the grown atlas; it looks as a fresh atlas draws it.
  GlText fresh(font);
  const Ink lastInk = DrawnInk(fresh, last);
  EXPECT_GT(lastInk.exact, 20);
  EXPECT_EQ(DrawnInk(text, last), lastInk);

  // The loading context shares the atlas; another surface has a share group of its own.
  ASSERT_TRUE(s.MakeCurrent(1));
  EXPECT_EQ(DrawnInk(text, "H"), h);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  {
    GlOffscreen other(8, 8);
    ASSERT_TRUE(Current(other));
    EXPECT_EQ(DrawnInk(text, "H"), h);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_TRUE(Current(s));
  }
  // And back, after that share group is gone (the surface going left s current).
  GLint bound = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(GLuint(bound), s.DefaultFramebuffer());
  EXPECT_EQ(DrawnInk(text, last), lastInk);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_TRUE(Current(s));
}

TEST(GlText, DrawWithoutContextFails) {
  GlOffscreen& s = Offscreen();
  GlText text(Font("Arial", -12));
  s.DoneCurrent();
  EXPECT_FALSE(text.Draw(0, 0, "x", Rgb(1, 2, 3)));
  EXPECT_TRUE(Current(s));
}

}  // namespace
}  // namespace platform

#include "platform/gl/context_pair.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurface>

#include "platform/gl/setup.h"

namespace platform {

QSurfaceFormat GlSurfaceFormat() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setVersion(4, 5);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  // Without it Qt asks for a forward-compatible context, which Mesa then makes a core profile.
  f.setOption(QSurfaceFormat::DeprecatedFunctions);
  f.setRedBufferSize(8);
  f.setGreenBufferSize(8);
  f.setBlueBufferSize(8);
  f.setAlphaBufferSize(8);
  f.setDepthBufferSize(24);
  f.setStencilBufferSize(8);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  return f;
}

void PrepareOpenGl() {
  QSurfaceFormat::setDefaultFormat(GlSurfaceFormat());
  // A canvas is a native child window; without this every sibling widget would become one too.
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
}

namespace gl_detail {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif
#else
constexpr bool kLeakChecked = false;
#endif

// Mesa unloads its driver when the last context goes. LeakSanitizer, which looks at exit, then
// no longer sees the driver's globals and reports what they still held (with no frame it can
// name). Under the sanitizer the driver stays loaded, so its memory stays reachable.
void KeepDriverLoadedWhenLeakChecked() {
  if (!kLeakChecked) return;
  static bool done = false;
  if (done) return;
  done = true;
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) -> int {
        const char* name = info->dlpi_name;
        if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
          static_cast<std::vector<std::string>*>(out)->emplace_back(name);
        return 0;
      },
      &drivers);
  for (const std::string& name : drivers)
    dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

ContextPair::ContextPair() = default;

ContextPair::~ContextPair() {
  DoneCurrent();
  // The loading context goes first, as it joined the rendering one.
  contexts_[1].reset();
  contexts_[0].reset();
}

bool ContextPair::Create(QSurface* surface, const QSurfaceFormat& format) {
  valid_ = false;
  if (!surface) return false;
  for (int i = 0; i < 2; ++i) {
    auto c = std::make_unique<QOpenGLContext>();
    c->setFormat(format);
    if (i == 1) c->setShareContext(contexts_[0].get());
    if (!c->create()) return false;
    contexts_[i] = std::move(c);
  }
  if (!QOpenGLContext::areSharing(contexts_[0].get(), contexts_[1].get())) return false;
  // GLEW keeps one set of entry points, but it has to see each context once to be sure they fit.
  for (int i : {1, 0}) {
    if (!contexts_[i]->makeCurrent(surface) || !InitGlewForCurrentContext()) {
      DoneCurrent();
      return false;
    }
    software_ = IsSoftwareRenderer();
    // llvmpipe reports nonsense for a timer query begun before the context's first drawing.
    if (software_) PrimeRasteriser();
  }
  KeepDriverLoadedWhenLeakChecked();
  valid_ = true;
  return true;
}

bool ContextPair::MakeCurrent(int which, QSurface* surface) {
  if (!valid_ || which < 0 || which > 1 || !surface) return false;
  return contexts_[which]->makeCurrent(surface);
}

void ContextPair::DoneCurrent() {
  if (QOpenGLContext* c = Current()) c->doneCurrent();
}

QOpenGLContext* ContextPair::Current() const {
  QOpenGLContext* c = QOpenGLContext::currentContext();
  return c && (c == contexts_[0].get() || c == contexts_[1].get()) ? c : nullptr;
}

QObject* CurrentShareGroup() {
  QOpenGLContext* c = QOpenGLContext::currentContext();
  return c ? c->shareGroup() : nullptr;
}

}  // namespace gl_detail
}  // namespace platform

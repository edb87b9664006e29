/*
 * Runs a caller's GL work on a second thread, in a context made there that shares objects with the
 * caller's. Start sets up the surface and the thread, the worker stores its result and then raises
 * done_, and Wait joins the thread before reading that result. The destructor waits too, so the
 * task and surface pointers the worker holds stay good while it runs.
 */
#include "platform/gl/background.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <system_error>

#include "platform/gl/context_pair.h"

namespace platform {

namespace {

GlBackgroundTask::TestHook& Hook() {
  static GlBackgroundTask::TestHook hook;
  return hook;
}

}  // namespace

void GlBackgroundTask::SetTestHook(TestHook hook) { Hook() = std::move(hook); }

std::unique_ptr<GlBackgroundTask> GlBackgroundTask::Start(std::function<bool()> work) {
  QOpenGLContext* share = QOpenGLContext::currentContext();
  if (!share || !work || !QOpenGLContext::supportsThreadedOpenGL()) return nullptr;
  std::unique_ptr<GlBackgroundTask> task(new GlBackgroundTask);
  // The surface belongs to the GUI thread; only the context is made on the worker.
  task->surface_ = std::make_unique<QOffscreenSurface>();
  task->surface_->setFormat(share->format());
  task->surface_->create();
  if (!task->surface_->isValid()) return nullptr;
  const QSurfaceFormat format = share->format();
  QOffscreenSurface* surface = task->surface_.get();
  GlBackgroundTask* self = task.get();
  try {
    // The hook is copied on the starting thread, so a later SetTestHook leaves a running task
    // alone.
    task->thread_ =
        std::thread([self, share, surface, format, work = std::move(work), hook = Hook()] {
          const std::function<bool()> run = [&] {
            QOpenGLContext context;
            context.setFormat(format);
            context.setShareContext(share);
            if (!context.create() || !QOpenGLContext::areSharing(&context, share) ||
                !context.makeCurrent(surface))
              return false;
            bool ok = false;
            try {
              ok = work();
            } catch (...) {
              ok = false;
            }
            gl_detail::FinishGl();
            context.doneCurrent();
            return ok;
          };
          bool ok = false;
          try {
            ok = hook ? hook(run, self->awaited_) : run();
          } catch (...) {
            ok = false;
          }
          // A plain bool, so it is written before the release store: whoever sees done_ true also
          // sees this value.
          self->succeeded_ = ok;
          self->done_.store(true, std::memory_order_release);
        });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return task;
}

GlBackgroundTask::~GlBackgroundTask() { Wait(); }

bool GlBackgroundTask::Wait() {
  // Raised before the join, because a hook may hold the work until it sees this flag.
  awaited_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
  return Done() && succeeded_;
}

}  // namespace platform

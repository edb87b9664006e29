// The render host's side of the CPR views and the CPR path tools: the path buffer the views fill,
// the MPR centre and the cross-section views the tools move, the one rebuild per event-loop turn
// of a changing path, and the batch export's commands, state and event pump.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "workstation/gpu/view_core.h"
#include "workstation/shell/show_work.h"
#include "workstation/views/cpr_batch_view.h"

namespace vx::tridex {

namespace {

// Drops input and turns a close request of a window into the export's cancel (consumed), while
// paints and timers run.
class ExportEventFilter : public QObject {
 public:
  bool closeRequested = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Close:
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow()) {
          closeRequested = true;
          event->ignore();
          return true;
        }
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd: return true;
      default: return false;
    }
  }
};

}  // namespace

void ShowWork::UploadCprPath(const float* distances, const Point3* segments, int count) {
  if (!distances || !segments || count <= 0) return;
  cprPath_.Resize(count);
  std::memcpy(cprPath_.distances.data, distances, sizeof(float) * std::size_t(count));
  // Segment k's four points are the frames k and k + 1 of the band: (A_k, B_k), (A_k+1, B_k+1).
  std::vector<float> frames(std::size_t(count + 1) * 6);
  for (int k = 0; k <= count; ++k) {
    const Point3* pair = k < count ? &segments[4 * k] : &segments[4 * (count - 1) + 2];
    const float values[6] = {pair[0].x, pair[0].y, pair[0].z, pair[1].x, pair[1].y, pair[1].z};
    std::memcpy(&frames[std::size_t(k) * 6], values, sizeof values);
  }
  cprPath_.SetMatrices(frames.data(), count + 1);
  // Each segment's first row carries the distance where it starts (the pass bisects on it).
  float start = 0.0f;
  for (int k = 0; k < count && k < cprPath_.matrices.count; ++k) {
    cprPath_.matrices[k].m[3] = start;
    start += distances[k];
  }
  cprPath_.Upload();
}

void ShowWork::SetBatchExportState(bool running, const std::string& path) {
  batchExportRunning_ = running;
  batchOutputPath_ = path;
}

bool ShowWork::PumpExportEvents() {
  if (!QCoreApplication::instance()) return false;
  ExportEventFilter filter;
  QCoreApplication::instance()->installEventFilter(&filter);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::instance()->removeEventFilter(&filter);
  return filter.closeRequested;
}

void ShowWork::SetMprCentre(const Point3& point) {
  crossPoint_ = point;
  windows_.InvalidateAll();
}

bool ShowWork::IsLabelHighlighted(int id) const {
  return id >= 0 && std::find(labelIds_.begin(), labelIds_.end(), id) != labelIds_.end();
}

void ShowWork::SpreadCprVerticalWindows(float arcLength) {
  windows_.SpreadCprVerticalWindows(arcLength);
  windows_.InvalidateAll();
}

void ShowWork::OnCprToolChanged(int) {
  if (cprRebuildQueued_) return;
  cprRebuildQueued_ = true;
  QTimer::singleShot(0, timerContext_.get(), [this] {
    cprRebuildQueued_ = false;
    ++cprRebuilds_;
    // The CPR views rebuild their path from the tool at their next render.
    for (int i = 0; i < windows_.WindowCount(); ++i) {
      WindowInterface* view = windows_.GetWindow(i);
      if (!view) continue;
      const int type = view->GetType();
      if (type == 4 || type == 512 || type == 1024 || type == 2048) view->Invalidate();
    }
    windows_.ClearCprMarkerAll();
    RequestFrame();
  });
}

int ShowWork::BindBatchLabel(int labelId) {
  int changed = 0;
  for (int i = 0; i < windows_.WindowCount(); ++i) {
    WindowInterface* view = windows_.GetWindow(i);
    if (view && view->GetType() == 512) changed |= view->SetBatchToolId(labelId);
  }
  if (changed) RequestFrame();
  return changed;
}

int ShowWork::ExportBatchStack(const std::string& basePath, bool flipRows) {
  WindowBatch* batch = nullptr;
  WindowInterface* active = windows_.GetActiveWindow();
  if (active && active->GetType() == 512) batch = dynamic_cast<WindowBatch*>(active);
  for (int i = 0; !batch && i < windows_.WindowCount(); ++i) {
    WindowInterface* view = windows_.GetWindow(i);
    if (view && view->GetType() == 512) batch = dynamic_cast<WindowBatch*>(view);
  }
  if (!batch || !core_ || !core_->MakeCurrent()) return -1;
  const int result = batch->Export(basePath, flipRows);
  RequestFrame();
  return result;
}

}  // namespace vx::tridex

#include "workstation/shell/canvas_window.h"

#include <GL/glew.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/free_name.h"
#include "platform/gui/msgbox.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/system_error_text.h"
#include "shared/utility.h"
#include "workstation/gpu/core_work.h"
#include "workstation/gpu/view_core.h"
#include "workstation/labels/label_interface.h"
#include "workstation/labels/label_manager.h"
#include "workstation/labels/nerve_cpr_tool.h"
#include "workstation/messages.h"
#include "workstation/render/file_utils.h"
#include "workstation/render/global_defaults.h"
#include "workstation/render/tool_cursors.h"
#include "workstation/shell/display_params.h"
#include "workstation/shell/render_canvas.h"
#include "workstation/shell/show_work.h"
#include "workstation/shell/small_dialogs.h"
#include "workstation/shell/tridex_config.h"
#include "workstation/views/cpr_vertical_view.h"

namespace vx::tridex {

int AutoScreenshotCounter = 0;

constexpr char kRecordingStoppedText[] = "已停止录制";

std::string AutoScreenshotName(const std::tm& local, int n) {
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y.%m.%d.%H.%M.%S", &local);
  return platform::Format("Voxamo.%s.%03d.bmp", stamp, n);
}

CShowDialog::CShowDialog(platform::MessageTarget* owner, QWidget* parent)
    : QWidget(parent), owner_(owner), programFolder_(GetExeFolder()) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  canvas_ = new RenderCanvas(owner, this);
  layout->addWidget(canvas_);
  canvas_->installEventFilter(this);
  canvas_->SetLabelTextEditorHook([this](int id) { ShowLabelTextEditor(id); });
  canvas_->SetDragStepHook([this] {
    if (Station().EnableAutoRecordScreen == 2) AutoScreenshot();
  });
  // A picture or export that could not be written is said, with the file and the reason; the
  // box opens after the writer has returned, never inside a frame.
  canvas_->SetWriteFailedHook([this] {
    ShowWork* host = Host();
    if (!host || host->MessageText().empty()) return;
    QTimer::singleShot(0, this, [self = QPointer<CShowDialog>(this), text = host->MessageText()] {
      if (self) platform::MessageBox(self->window(), text, "", platform::MB_OK);
    });
  });
  // The editor's OK reaches the canvas, which passes it to the owner, which commits the text.
  editor_ = new CEditTextDialog(this);
  editor_->Create();
  editor_->SetTarget(canvas_, WM_LABEL_TEXT_EDITED);
  editor_->ShowWindow(false);
  starter_ = [](const std::string& program, const std::vector<std::string>& args) {
    return platform::StartProgram(program, args, true);
  };
}

CShowDialog::~CShowDialog() { DestroyRenderHost(); }

bool CShowDialog::CreateRenderHost() {
  if (!canvas_) return false;
  if (hostReady_) return true;
  // The labels keep their own copy of the nerve colours; every nerve tool takes it when made,
  // which is never before its host exists.
  std::copy(std::begin(Station().NerveToolColorNormal), std::end(Station().NerveToolColorNormal),
            NerveToolColorNormal);
  std::copy(std::begin(Station().NerveToolColorSelect), std::end(Station().NerveToolColorSelect),
            NerveToolColorSelect);
  // The cross-section views' fitted width ("CprWindowWidth" of the site settings).
  CprCrossSectionWidth = Station().CprWindowWidth;
  hostReady_ = canvas_->Start();
  if (!hostReady_) return false;
  canvas_->Host().SetInquiry([](const std::string& question) {
    CInquiryDialog inquiry;
    inquiry.SetQuestion(question);
    return inquiry.DoModal() == platform::IDOK ? 1 : 0;
  });
  canvas_->Host().SetIndexColorLocks(IndexColorLockTable.data());
  canvas_->Host().SetIndexOverlayTables(IndexColorTable.data(), IndexSlotAuxFlag.data());
  canvas_->Core().MakeCurrent();
  GLint units = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  const std::string message = TextureUnitsMessage(units);
  if (!message.empty()) platform::MessageBox(window(), message, "", platform::MB_OK);
  return true;
}

void CShowDialog::DestroyRenderHost() {
  hostReady_ = false;
  if (!canvas_) return;
  // A load under way finishes first: its pump holds closes, but a test or a caller may not.
  RenderCanvas* canvas = canvas_;
  canvas_ = nullptr;
  // The views go first, with the core current: they free their GL objects through the host.
  if (canvas->Core().IsInitialised()) canvas->Core().MakeCurrent();
  canvas->Host().Windows().DeleteAllWindows();
  delete canvas;
}

ShowWork* CShowDialog::Host() const { return HasHost() ? &canvas_->Host() : nullptr; }

DisplayParams* CShowDialog::Params() const { return canvas_ ? &canvas_->Params() : nullptr; }

std::vector<std::uint8_t> CShowDialog::ReadCanvasPixels(int& width, int& height) {
  width = height = 0;
  ShowWork* host = Host();
  if (!host || !host->IsLoaded()) return {};
  host->RenderFrame();
  vxViewCore& core = canvas_->Core();
  core.MakeCurrent();
  MemoryInterface* frame = core.GetMemoryObject(kCanvasFramebuffer, 0);
  if (!frame) return {};
  width = host->CanvasWidth();
  height = host->CanvasHeight();
  std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frame->GetGlName());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, core.WindowFramebuffer());
  return out;
}

std::int32_t CShowDialog::Command(int type, int a, int b, int c, std::string_view text) {
  ShowWork* host = Host();
  if (!host) return kNoHost;
  DisplayParams& params = canvas_->Params();
  switch (type) {
    // Screenshot: a = 2 the whole canvas, 3 view c as kind b (0 bitmap, 1 bare pixels, 2 its
    // 16-bit values); 0 when the file was written, -1 otherwise.
    case 1004: return host->SaveScreenshot(a, b, c, std::string(text));
    case 1005: host->SetViewTool(a, b, c); return 0;
    case 1006:
      if (a == 0) {
        host->Windows().DeleteAllWindows();
        host->ClearCanvasTarget();
        params.layoutCount = 0;
      } else if (a == 1) {
        return host->Windows().DeleteWindow(b);
      }
      return 0;
    case 1007:
      if (a != 0) return params.AddLayoutSpec(a, b, c);
      host->BuildWindowsFromLayout();
      return 0;
    case 1008:
      params.SetWindowGeometry(a, b, std::uint32_t(c), text);
      return host->SetWindowGeometry(a, b, c, text);
    case 1009: host->Windows().SendTextCommand(a, b, c, text); return 0;
    case 1010: host->SetWindowLevel(a, b, c); return 0;
    case 1018: host->ResetViews(a, b, c); return 0;
    case 1019: host->SetRenderParam(a, b, c); return 0;
    case 1020: host->UndoCut(a, b, c); return 0;
    case 1021: host->Windows().VrMultiCommand(a, b, c, text); return 0;
    // An iso-surface of the current volume for the surface views: a = data value, b = colour
    // 0xRRGGBB, c = opacity in thousandths; the surface's index or -1. 1023 removes them all.
    case 1022: return host->AddIsoSurface(a, std::uint32_t(b), float(c) / 1000.0f);
    case 1023: host->ClearIsoSurfaces(); return 0;
    // Binds the batch plane label a to every batch view; 1 when a view took a new label.
    case 1030: return host->BindBatchLabel(a);
    // Exports the batch view's stack to the base path (no extension; a save dialog asks when
    // the text is empty), rows top row first when a is 1. The export's result, -5 when the
    // dialog was cancelled.
    case 1031: {
      std::string base(text);
      if (base.empty()) {
        const QString chosen = QFileDialog::getSaveFileName(
            this, QString::fromUtf8("导出批量重建"), QString(), QStringLiteral("Volume (*.vol)"));
        if (chosen.isEmpty()) return -5;
        base = chosen.toStdString();
        if (base.size() > 4 && base.compare(base.size() - 4, 4, ".vol") == 0)
          base.resize(base.size() - 4);
      }
      return host->ExportBatchStack(base, a == 1);
    }
    case 2020: host->LabelCommand(a, b, c, text); return 0;
    case 2029:
      host->Labels().DeleteLabelsOfCprVerticalWindows();
      return host->Labels().TypeCommand(a, b, c);
    default: return 0;
  }
}

bool CShowDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched != canvas_ || forwarding_) return QWidget::eventFilter(watched, event);
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
    return QWidget::eventFilter(watched, event);
  // The canvas handles the event first; the owner hears the echo after it, with the client
  // point as received.
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint p = mouse->position().toPoint();
  const std::uint32_t flags = MouseFlags(mouse->buttons(), mouse->modifiers());
  const bool leftUp = type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton;
  forwarding_ = true;
  QCoreApplication::sendEvent(watched, event);
  forwarding_ = false;
  const std::intptr_t point = (std::intptr_t(p.y() & 0xFFFF) << 16) | (p.x() & 0xFFFF);
  if (owner_ && type == QEvent::MouseMove)
    platform::SendMessage(owner_, WM_CANVAS_MOUSE_MOVE, flags, point);
  if (owner_ && leftUp) platform::SendMessage(owner_, WM_CANVAS_LBUTTON_UP, flags, point);
  return true;
}

void CShowDialog::ResetViewsAfterLoad() {
  ShowWork* host = Host();
  if (!host) return;
  WindowManager& windows = host->Windows();
  // The cross point is already at the volume centre (ShowWork::LoadDataset).
  windows.InvalidateAll();
  if (windows.WindowCount() >= 2) {
    windows.SetActiveWindow(windows.GetWindow(1));
    windows.ToggleMaximise(windows.GetWindow(1), 0);
  }
  for (int i = 0; i < windows.WindowCount(); ++i)
    if (WindowInterface* view = windows.GetWindow(i)) view->SetFrameVisible(1);
  // The frame builds the layout's views after the first load; it runs from the event loop, so
  // they are built now: the slice views below get their tool then, not only after a reload.
  host->BuildWindowsFromLayout();
  host->RequestFrame();
  std::uintptr_t bits = 0;
  for (int i = 0; i < windows.WindowCount(); ++i) {
    WindowInterface* view = windows.GetWindow(i);
    if (!view || (view->GetType() & 1) == 0) continue;
    view->SetTool(0);
    bits |= std::uintptr_t(1) << i;
  }
  platform::SendMessage(canvas_, WM_VIEW_TOOL_CHANGED, bits, 0);
}

void CShowDialog::SetCrossHairVisible(int flag) {
  ShowWork* host = Host();
  if (!host) return;
  for (int i = 0; i < host->WindowCount(); ++i)
    if (WindowInterface* view = host->GetWindow(i)) view->SetSliceLinesMovable(flag);
  host->RequestFrame();
}

int CShowDialog::GetActiveTool() const {
  ShowWork* host = Host();
  if (!host) return -1;
  const int active = host->Windows().ActiveIndex();
  if (active < 0 || active >= host->WindowCount()) return -1;
  WindowInterface* view = host->GetWindow(active);
  return view ? view->GetTool() : -2;
}

void CShowDialog::RefreshSeriesInfo() {
  ShowWork* host = Host();
  if (!host) return;
  host->AddSeriesCornerTexts();
  if (const VolumeData* volume = host->CurrentVolume()) {
    const DicomInfoRecord& d = volume->dicom;
    seriesText_ =
        platform::Format("%s T:%smm %s %s", d.PatientName.c_str(), d.SliceThickness.c_str(),
                         d.StudyDate.c_str(), d.StudyTime.c_str());
  }
  if (owner_)
    platform::SendMessage(owner_, WM_SERIES_WINDOW_LEVEL,
                          std::uintptr_t(host->WindowLevelBlock()[0]), host->WindowLevelBlock()[1]);
}

void CShowDialog::ShowLabelTextEditor(int labelId) {
  ShowWork* host = Host();
  if (!host || !editor_) return;
  LabelInterface* label = host->Labels().FindLabel(labelId);
  if (!label) return;
  const platform::Rect r = label->GetTextRect();
  const QPoint corner = canvas_->mapToGlobal(QPoint(r.left, r.top));
  editor_->SetText(label->GetText());
  editor_->SetLabelId(labelId);
  editor_->move(corner);
  editor_->ShowWindow(true);
  editor_->raise();
}

void CShowDialog::CommitLabelText(int labelId) {
  ShowWork* host = Host();
  if (!host || !editor_) return;
  LabelInterface* label = host->Labels().FindLabel(labelId);
  if (!label) return;
  label->SetText(editor_->Text());
  host->RequestFrame();
}

void CShowDialog::AutoScreenshot() {
  ShowWork* host = Host();
  if (!host || !host->IsLoaded()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (AutoScreenshotCounter >= 1000) AutoScreenshotCounter = 0;
  const int n = AutoScreenshotCounter++;
  const std::string folder = AutoSavePath.Path();
  CreateFolderTree(folder);
  // Every running workstation counts from 0: a number another one (or an earlier run) has
  // taken this second is passed over, by making the file, so no picture is ever replaced.
  const platform::FreeName shot = platform::ReserveFreeName(
      [&](int k) { return folder + AutoScreenshotName(local, (n + k) % 1000); }, 1000);
  if (shot.path.empty()) {
    // A folder that cannot be made or takes no file keeps nothing of this recording either.
    return StopRecording(FileNotSavedText(folder + AutoScreenshotName(local, n), shot.error));
  }
  const std::string& path = shot.path;
  // A picture that could not be written is said by the writer; the next would fail alike.
  if (ScreenshotIntoReserved(path) != 0) return StopRecording({});
  // The converter is a program of our folder, started without a shell with the picture as its
  // one argument; nobody waits for it.
  if (ProgramBmpToJpg.empty()) return;
  const std::string converter = programFolder_ + ProgramBmpToJpg;
  if (FileExists(converter) && starter_) starter_(converter, {path});
}

void CShowDialog::StopRecording(const std::string& reason) {
  if (Station().EnableAutoRecordScreen != 2) return;
  Station().EnableAutoRecordScreen = 1;
  if (owner_) platform::PostMessage(owner_, WM_RECORDING_STOPPED, 0, 0);
  if (reason.empty()) return;
  // Said once, after the drag step that found it has returned.
  QTimer::singleShot(0, this, [self = QPointer<CShowDialog>(this), reason] {
    if (self)
      platform::MessageBox(self->window(), reason + "\n" + kRecordingStoppedText, "",
                           platform::MB_OK);
  });
}

std::int32_t CShowDialog::ScreenshotIntoReserved(const std::string& path) {
  const platform::FileIdentity made = platform::IdentityOfPath(path);
  const std::int32_t result = Command(1004, 2, 0, 0, path);
  // Only the empty file made for the picture goes: a file put at the name since is another's.
  if (result != 0) RemoveReservedIfEmpty(path, made);
  return result;
}

std::int32_t CShowDialog::ScreenshotAs(const std::string& path) {
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) return Command(1004, 2, 0, 0, path);
  const platform::FreeName reserved = platform::ReserveFreeName([&](int) { return path; }, 1);
  if (reserved.path.empty()) {
    // A name another writer took since the dialog looked, or a folder that takes no file.
    platform::MessageBox(window(), vx::FileNotSavedText(path, reserved.error), "", platform::MB_OK);
    return -1;
  }
  return ScreenshotIntoReserved(reserved.path);
}

void HandCursorsToCanvas(CursorSet& cursors, CShowDialog& canvas) {
  cursors.Load();
  RenderCanvas* gl = canvas.Canvas();
  if (!gl) return;
  cursors.SetWindow(gl);
  gl->Host().SetCursorSet(&cursors);
}

}  // namespace vx::tridex

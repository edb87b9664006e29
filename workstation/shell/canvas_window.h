// CShowDialog: the OpenGL canvas window of the workstation's main dialogs. It holds the render
// canvas (display parameters, render core and ShowWork, workstation/shell/render_canvas.h), the
// in-place label text editor, the series text of the title and the automatic screenshots, and
// offers Command, the one entry through which the dialogs drive the render side.
//
// Mouse points reach ShowWork as canvas client points (the render canvas's own), and every
// left release and move is echoed to the owner (WM_CANVAS_LBUTTON_UP / WM_CANVAS_MOUSE_MOVE).
// The render host's notifications go to the owner, except the label-editor request and the
// drag-step screenshot, which are handled here.
//
// Contract: UI thread only; needs a QApplication made after platform::PrepareOpenGl(). The owner
// (a message target, the main dialog) must outlive the canvas. The editor is a child that
// deletes itself when destroyed; the canvas never deletes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "platform/messages.h"

namespace vx::tridex {

class CEditTextDialog;
class CursorSet;
class DisplayParams;
class RenderCanvas;
class ShowWork;

// The number of the next automatic screenshot, 0..999; wraps after 999.
extern int AutoScreenshotCounter;

// "Voxamo.<time>.NNN.bmp" for the local time and number n (time "%Y.%m.%d.%H.%M.%S").
std::string AutoScreenshotName(const std::tm& local, int n);

class CShowDialog : public QWidget {
 public:
  static constexpr int IDD = 286;
  // Command's result without a render host.
  static constexpr int kNoHost = -2;

  CShowDialog(platform::MessageTarget* owner, QWidget* parent);
  ~CShowDialog() override;

  // Creates the render host (core bound to the canvas, ShowWork initialised) and checks the
  // texture units; true when the host is ready. Needs the window shown.
  bool CreateRenderHost();
  // Deletes ShowWork and the core (the close of the canvas); later commands return kNoHost.
  void DestroyRenderHost();
  bool HasHost() const { return canvas_ != nullptr && hostReady_; }

  ShowWork* Host() const;
  DisplayParams* Params() const;
  RenderCanvas* Canvas() const { return canvas_; }
  CEditTextDialog* Editor() const { return editor_; }

  // The command table of the canvas.
  std::int32_t Command(int type, int a, int b, int c, std::string_view text = {});

  void ResetViewsAfterLoad();
  void SetCrossHairVisible(int flag);
  int GetActiveTool() const;
  void RefreshSeriesInfo();
  const std::string& SeriesText() const { return seriesText_; }
  void ShowLabelTextEditor(int labelId);
  void CommitLabelText(int labelId);
  // One picture of automatic recording into AutoSavePath. When none can be kept (the folder
  // cannot be made or takes no file, the picture cannot be written) recording stops, the owner
  // hears WM_RECORDING_STOPPED, and the reason is said once.
  void AutoScreenshot();
  // The whole canvas as a bitmap into a name this copy reserved for it (an empty file it made,
  // platform::ReserveFreeName); when the picture cannot be written the reserved file is removed,
  // unless it is no longer the one made. Command(1004)'s result.
  std::int32_t ScreenshotIntoReserved(const std::string& path);
  // The whole canvas as a bitmap at a name the user chose: a name that was free is reserved
  // first, so a file another writer made there since the dialog looked is never replaced (the
  // failure is said instead); a name the user agreed to replace is replaced whole.
  std::int32_t ScreenshotAs(const std::string& path);

  // The folder the converter is looked up in (the program folder unless a test says otherwise)
  // and how it is started (platform::StartProgram unless replaced).
  void SetProgramFolder(std::string folder) { programFolder_ = std::move(folder); }
  using Starter = std::function<int(const std::string&, const std::vector<std::string>&)>;
  void SetStarter(Starter starter) { starter_ = std::move(starter); }

  // The composed canvas, RGBA, bottom row first; empty without a host.
  std::vector<std::uint8_t> ReadCanvasPixels(int& width, int& height);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Ends automatic recording (EnableAutoRecordScreen 2 becomes 1) and says `reason` unless it
  // is empty (the writer said it already).
  void StopRecording(const std::string& reason);

  platform::MessageTarget* owner_;
  RenderCanvas* canvas_ = nullptr;
  QPointer<CEditTextDialog> editor_;
  bool hostReady_ = false;
  bool forwarding_ = false;
  std::string seriesText_;
  std::string programFolder_;
  Starter starter_;
};

// A main dialog's tool cursors: loads the set and hands it to the canvas's render host, so the
// views and labels select from it, and the cursor they select shows over the canvas. The dialog
// owns the set and keeps it while the canvas lives.
void HandCursorsToCanvas(CursorSet& cursors, CShowDialog& canvas);

}  // namespace vx::tridex

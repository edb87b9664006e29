/*
 * Connects the 2D viewer to the shell's dialogs by filling a table of callbacks.
 * InstallViewerServices stores the lambdas; the viewer's capture command then arrives in
 * RunViewerCapture, which shows the save dialog and either captures every frame or goes through
 * SaveViewerImage with an adapter around the viewer. The other callbacks open a dialog or forward
 * to the main window.
 */
#include "workbench/shell/viewer_hooks.h"

#include <ctime>

#include "platform/gui/msgbox.h"
#include "platform/gui/results.h"
#include "shared/notices.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/marks.h"
#include "workbench/series/settings.h"
#include "workbench/shell/edit_text_dialog.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/shell/message_dialog.h"
#include "workbench/shell/save_image_dialog.h"
#include "workbench/shell/show_tags_dialog.h"
#include "workbench/viewer2d/show_image_dialog.h"
#include "workbench/viewer2d/viewer_services.h"

namespace vx {

namespace {

// What saving needs of the viewer, from its capture operations.
class ViewerCaptureAdapter : public ViewerCapture {
 public:
  // `proposedName`: the path to capture into is the dialog's proposal, taken only where free.
  ViewerCaptureAdapter(CShowImageDialog& viewer, bool proposedName)
      : viewer_(viewer), proposedName_(proposedName) {}
  // Gives -1 when no series is shown. Otherwise a selected id of 0 or more wins, and the id of the
  // current request is the fallback.
  std::int32_t ShownSeriesId() const override {
    if (viewer_.ShownSeries() == nullptr) return -1;
    // The series the main window handed over with the thumbnail is the one it exports.
    return viewer_.SelectedSeriesId() >= 0 ? viewer_.SelectedSeriesId()
                                           : viewer_.CurrentRequest().seriesId;
  }
  std::int32_t ShownFrameIndex() const override { return viewer_.FrameIndex(); }
  std::int32_t ShownPanelId() const override { return viewer_.SelectedPanelId(); }
  // The viewer returns a string that is empty when nothing was captured, which becomes false here.
  bool CaptureToFile(const std::string& path) override {
    return !viewer_.CaptureToFile(path, proposedName_).empty();
  }

 private:
  // Borrowed, so the adapter must not outlive the viewer; RunViewerCapture keeps it on the stack
  // for one save.
  CShowImageDialog& viewer_;
  bool proposedName_ = false;
};

// Local time in a sortable form such as "20240307_140509": 15 characters and the terminator, well
// within the buffer. localtime_r fills the caller's struct instead of a static one shared between
// threads.
std::string StampNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}

// The modeless caption editor of a viewer: the editor dialog itself, owned by the viewer's
// widget tree.
class ShellCaptionEditor : public CEditTextDialog, public CaptionEditor {
 public:
  // The window is created at once but kept hidden, so Open only has to place, fill and show it.
  ShellCaptionEditor(QWidget* parent, platform::MessageTarget* target) : CEditTextDialog(parent) {
    Create();
    ShowWindow(false);
    SetTargetWindow(target);
  }
  void Open(const std::string& text, std::int32_t id, platform::Point screen) override {
    const platform::Rect r = GetWindowRect();
    // Moves the top left corner to the given point and keeps the size: a 300 by 80 editor opened
    // at (100, 200) gets the rectangle 100, 200, 400, 280.
    MoveWindow({screen.x, screen.y, screen.x + r.Width(), screen.y + r.Height()});
    SetItemText(kEditId, text);
    SetLabelId(id);
    ShowWindow(true);
  }
  // The qualified name is needed: a bare Text() would call this override again without end.
  std::string Text() const override { return CEditTextDialog::Text(); }
};

}  // namespace

void RunViewerCapture(CShowImageDialog& viewer, CvxSlicoraDlg* mainWindow) {
  CSaveImageDialog dialog(&viewer);
  if (dialog.DoModal() != platform::IDOK) return;
  // Published only after OK, so a cancelled dialog leaves the earlier export window and frame
  // index in place.
  viewer.PublishExportWindow();
  PublishExportFrameIndex(viewer.FrameIndex());
  // Read after the dialog has closed, so changes made to the settings while it was open take
  // effect.
  const WorkbenchSettings& s = Settings();
  if (s.SaveScreenshotMode == 1 && s.SaveScreenType == 0) {
    viewer.CaptureEveryFrame(s.SaveScreenshotPath, StampNow());
  } else {
    ViewerCaptureAdapter adapter(viewer, dialog.ChosenPathIsProposed());
    const bool captures = s.SaveScreenshotMode == 0 && s.SaveScreenType == 0;
    // Only the 0/0 combination goes on to the failure notice below; the others, and a nonzero save
    // result, end here so that no capture failure is reported for them.
    if (SaveViewerImage(adapter, mainWindow, dialog.ChosenPath()) != 0 || !captures) return;
  }
  if (!viewer.CaptureFailure().empty()) Notify(viewer.CaptureFailure(), "", platform::MB_OK);
}

// The callbacks hold `main` by reference, so it must outlive their use. A repeated call replaces
// the services but leaves an existing ShowMarkMessage alone.
void InstallViewerServices(CvxSlicoraDlg& main, const std::string& configFolder) {
  ViewerServices& services = InstalledViewerServices();
  services.capture = [&main](CShowImageDialog& viewer) { RunViewerCapture(viewer, &main); };
  services.showTags = [](QWidget* parent, const std::string& path) {
    CShowTagsDialog dump(parent);
    dump.SetPath(path);
    dump.DoModal();
  };
  services.makeCaptionEditor = [](QWidget* parent,
                                  platform::MessageTarget* target) -> CaptionEditor* {
    return new ShellCaptionEditor(parent, target);
  };
  services.editText = [](QWidget* parent, const std::string& text) -> std::optional<std::string> {
    CEditTextDialog editor(parent);
    editor.SetText(text);
    // Cancel gives nullopt, which the viewer can tell from a text the user emptied and confirmed.
    if (editor.DoModal() != platform::IDOK) return std::nullopt;
    return editor.Text();
  };
  services.askOkCancel = [](const std::string& first, const std::string& second) {
    CMessageDialog ask;
    ask.SetLines(first, second);
    return ask.DoModal() == platform::IDOK;
  };
  services.start3D = [&main](int mode) { main.Start3DForSeries(mode); };
  services.configFolder = configFolder;
  // Set only when empty, so a handler put there earlier stays in force.
  if (!ShowMarkMessage)
    ShowMarkMessage = [](const std::string& first, const std::string& second) {
      CMessageDialog message;
      message.SetLines(first, second);
      message.DoModal();
    };
}

}  // namespace vx

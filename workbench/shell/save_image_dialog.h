// CSaveImageDialog: where and in which form the 2D viewer's current image, current series or
// current patient is saved (dialog 357, a borderless dark popup): a screenshot of what the viewer
// shows, image files, or copies of the DICOM files, a series optionally split into groups. The
// dialog saves nothing itself; it leaves its choices in the settings (SaveScreenshotMode,
// SaveScreenType, SaveScreenshotPath, saved at Confirm), in ExportSplitCount and
// ExportSplitByFileCount, and in ChosenPath(). SaveViewerImage then carries them out.
//
// The screenshot itself needs the viewer's capture, which the viewer provides through
// ViewerCapture (it implements the interface with its capture command); the exports of files go
// to the main window as WM_EXPORT_SERIES.
//
// Paths: the folder texts end with "/" where the original added a backslash.
// UI thread only; modal, on the caller's stack.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/gui/dialog.h"

namespace platform {
class MessageTarget;
}

namespace vx {

// What saving needs from the 2D viewer. The viewer implements it (its capture command).
class ViewerCapture {
 public:
  virtual ~ViewerCapture() = default;
  // The shown series' id, -1 when none.
  virtual std::int32_t ShownSeriesId() const = 0;
  // The shown frame's index within that series.
  virtual std::int32_t ShownFrameIndex() const = 0;
  // The study panel the shown series belongs to, -1 when none.
  virtual std::int32_t ShownPanelId() const = 0;
  // Writes what the viewer shows into `path`, in the form its extension names (BMP, or JPEG for
  // ".jpg" and ".jpeg"; ScreenshotFile of the viewer); false when nothing was written.
  virtual bool CaptureToFile(const std::string& path) = 0;
};

// The frame index a WM_EXPORT_SERIES of a single frame (sub-codes 1 and 2) refers to: published
// by SaveViewerImage just before it sends the message. UI thread.
void PublishExportFrameIndex(std::int32_t index);
std::int32_t PublishedExportFrameIndex();

// Carries out the confirmed choices of the settings: scope 0 with form 0 captures the viewer
// into `chosenPath`; every other choice sends WM_EXPORT_SERIES (scope x 10 + form code) to the
// main window. 1 when something was done, 0 when the viewer shows nothing to save.
int SaveViewerImage(ViewerCapture& viewer, platform::MessageTarget* mainWindow,
                    const std::string& chosenPath);

class CSaveImageDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 357;
  static constexpr int kTitleBitmap = 358;
  // Scope radios (SaveScreenshotMode 0, 1, 2) and form radios (SaveScreenType 0, 1, 2).
  static constexpr int kScopeImage = 1096;
  static constexpr int kScopeSeries = 1097;
  static constexpr int kScopePatient = 1107;
  static constexpr int kFormScreenshot = 1098;
  static constexpr int kFormImages = 1099;
  static constexpr int kFormDicom = 1100;
  static constexpr int kImagesLabel = 1173;
  // Split: into a number of groups, or into groups of a number of files.
  static constexpr int kSplitGroups = 1223;
  static constexpr int kSplitGroupsEdit = 1216;
  static constexpr int kSplitFiles = 1225;
  static constexpr int kSplitFilesEdit = 1221;
  static constexpr int kPathEdit = 1090;
  static constexpr int kBrowse = 1095;
  static constexpr int kConfirm = 1092;
  // The split controls, both rows whole (radio, caption, framed edit, unit), shown only for
  // DICOM files of the current series.
  static constexpr int kSplitControls[] = {kSplitGroups, 1217, 1219, kSplitGroupsEdit, 1218,
                                           kSplitFiles,  1220, 1224, kSplitFilesEdit,  1222};

  explicit CSaveImageDialog(QWidget* parent = nullptr);

  // The screenshot's path after Confirm with scope 0 (empty otherwise).
  const std::string& ChosenPath() const { return chosenPath_; }
  // Whether that path is the one the dialog proposed (not typed or chosen by the user): it is
  // then taken only where no file is (the capture makes the next free name instead).
  bool ChosenPathIsProposed() const { return chosenProposed_; }

  // Edit 1090: a new screenshot name in SaveScreenshotPath (or, while none was chosen, the user's
  // own pictures folder: platform::PatientOutputFolder), and the folder SaveScreenshotPath (made
  // to end with "/", that folder when empty). A path the
  // user typed outlives a change of scope or form: its folder becomes SaveScreenshotPath, and a
  // file name typed for a screenshot is proposed again in place of a new one.
  void SuggestScreenshotFile();
  void SuggestFolder();

  // Tests: the program folder (its settings), the folder proposed while none was chosen, the
  // converter's presence, the clock's text and the browse dialogs.
  struct Environment {
    std::string programFolder;
    std::string outputFolder;
    std::function<bool()> converterPresent;
    std::function<std::string()> now;  // "%Y%m%d_%H%M%S"
    std::function<std::optional<std::string>(const std::string& initial)> askFile;
    std::function<std::optional<std::string>(const std::string& initial)> askFolder;
  };
  void SetEnvironment(Environment environment) { env_ = std::move(environment); }

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnPaint(platform::DrawDC& dc) override;

 private:
  void ReadRadios();
  void ShowRadios();
  void OnScopeOrForm(int id);
  void ShowSplitControls();
  void Propose(const std::string& path);
  void OnSplit(bool byFiles);
  void Browse();
  void Confirm();
  std::string Extension() const;

  Environment env_;
  std::string chosenPath_;
  bool chosenProposed_ = false;
  std::string proposed_;       // what the dialog last put into edit 1090
  std::string typedName_;      // a screenshot's file name the user typed
  bool fileProposed_ = false;  // edit 1090 holds a screenshot file, not a folder
};

}  // namespace vx

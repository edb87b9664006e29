// CvxLitescopeDlg: the main window of vxLitescope when it runs no batch job (dialog 102,
// "VoxamoDICOM简易浏览器"). Dropped files and folders build a list of DICOM files; the image
// view (DicomViewer) shows one at a time, stepped through with "上一副"/"下一副" and the scroll
// bar. A right-click menu picks the mouse mode and the negative view; "信息" opens the element
// dump (CInfoDialog); a check box keeps the window on top. Two hidden buttons copy the current
// file ("Save") and write series volumes ("Create Vol", reversed with "反向").
//
// A single dropped file that is not DICOM gives a message and an empty list, never the view of
// another file of its folder.
//
// UI thread only. Enter and Escape close the dialog; closing it ends the program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "viewer/dicom_viewer.h"

class QMenu;

namespace vx::lite {

class CInfoDialog;

class CvxLitescopeDlg : public platform::Dialog {
 public:
  static constexpr int IDD = 102;
  // Control ids of dialog 102.
  static constexpr int kView = 1000;
  static constexpr int kNext = 1002;
  static constexpr int kReset = 1001;
  static constexpr int kPrevious = 1003;
  static constexpr int kInfo = 1004;
  static constexpr int kWebAddress = 1005;
  static constexpr int kCounter = 1007;
  static constexpr int kTopMost = 1008;
  static constexpr int kSave = 1011;
  static constexpr int kScrollBar = 1014;
  static constexpr int kCreateVolumes = 1015;
  static constexpr int kReverse = 1017;
  // Commands of the right-click menu (menu 129) and the About entry.
  static constexpr int kMenuMove = 32775;
  static constexpr int kMenuZoom = 32776;
  static constexpr int kMenuRotate = 32777;
  static constexpr int kMenuWindow = 32778;
  static constexpr int kMenuNegative = 32781;
  static constexpr int kMenuAbout = 16;

  static constexpr char kTitle[] = "VoxamoDICOM简易浏览器";
  static constexpr char kAboutText[] = "关于 vxLitescope(&A)...";
  static constexpr char kWebAddressText[] = "https://voxamo.example.org/";

  explicit CvxLitescopeDlg(QWidget* parent = nullptr);
  ~CvxLitescopeDlg() override;

  // The path handed over at start-up (the first command-line argument), as if it had been
  // dropped; call before the dialog is created.
  void SetDroppedPath(const std::string& path);

  // The right-click menu with its checks for the current state; each action's data is its
  // command id.
  std::unique_ptr<QMenu> BuildPopupMenu();
  // Runs a command of the menu or a button, as its notification would.
  void RunCommand(int id);

  DicomViewer& Viewer() { return viewer_; }
  CInfoDialog* InfoDialog() const { return info_.get(); }
  const std::vector<std::string>& Files() const { return viewer_.files; }
  int CurrentIndex() const { return viewer_.currentIndex; }
  // The folder "Save" copies to: the program folder's "TempSave/".
  static std::string SaveFolder();

  // Window handlers, public for the tests that drive them.
  void OnDropFiles(const std::vector<std::string>& paths) override;
  intptr_t OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnVScroll(int code, int pos, int id) override;
  void OnLButtonDown(uint32_t flags, platform::Point client) override;
  void OnLButtonUp(uint32_t flags, platform::Point client) override;
  void OnMouseMove(uint32_t flags, platform::Point client) override;
  void OnRButtonDown(uint32_t flags, platform::Point client) override;
  void OnSize(uint32_t type, int cx, int cy) override;
  void OnShowWindow(bool show, uint32_t status) override;
  void OnDestroy() override;

 private:
  void BuildFileList();
  void ShowCurrentImage();
  void UpdateCounter(bool withScrollBar);
  void RenderAll();
  void Step(int delta);
  void SaveCurrentFile();
  const std::string* CurrentPath() const;

  DicomViewer viewer_;
  std::vector<std::string> dropped_;
  std::unique_ptr<CInfoDialog> info_;
};

}  // namespace vx::lite

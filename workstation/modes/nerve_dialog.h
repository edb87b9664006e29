// Cvx3DNerveDlg: the main window of the nerve product (mode 4). The mode frame with the nerve
// layout (VR and three slice views at the left, a projected CPR over the full height at the
// right) and the nerve-tool panel: "CPR" starts a nerve CPR tool whose points are clicked into
// the slice views while the tools are active (激活 or the Ctrl key), the list shows the tools by
// name five to a page, a click in it makes the CPR views follow that tool, and its context menu
// renames, resumes, shortens or deletes one. Further: the sharpening switch 增强, the VR plane cut
// on 1017, the recording 截图, 十字 arming the nerve tracing tool and 清除 keeping the nerve tools.
//
// Contract: UI thread; as ModeFrameDialog. The tools belong to the canvas host's label manager;
// the dialog keeps only list numbers and the process-wide selected id (CurrentNerveToolId), so
// every action looks its tool up again and does nothing when it has gone. A tool deleted through
// the menu is unbound from the CPR views that showed it. The context menu deletes itself once
// destroyed: the dialog holds it in a QPointer and destroys it at close.
#pragma once

#include <QImage>
#include <QPointer>
#include <functional>
#include <string>

#include "workstation/modes/mode_frame.h"

namespace vx::tridex {

class LabelInterface;

class Cvx3DNerveDlg : public ModeFrameDialog {
 public:
  static constexpr int IDD = 476;
  enum : int {
    kSharpen = 1154,
    kNewCprTool = 1163,
    kToolTitle = 1164,
    kNextToolPage = 1148,
    kPreviousToolPage = 1146,
    kToolGroup = 1166,
    kToolList = 1167,
    kToolHint = 1168,
    kActivate = 1169,
  };
  // The list: five rows of 18 pixels a page.
  static constexpr int kRowsPerPage = 5;
  static constexpr int kRowHeight = 18;
  // The context menu's rows.
  enum MenuRow : int { kRename = 0, kResume = 1, kDropLastPoint = 2, kDelete = 3, kCloseMenu = 4 };

  Cvx3DNerveDlg();
  ~Cvx3DNerveDlg() override;

  // The folder the settings are read from; the nerve-tool colours come from there too.
  void SetProgramFolder(std::string folder);

  // The nerve-tool panel.
  void DrawNerveToolList();
  // A click at a client point: selects the tool of the row under it.
  void HitNerveToolList(platform::Point client);
  // Makes tool k (list number) the selected one and binds every CPR view to it.
  void SelectNerveTool(int k);
  void OpenNerveToolMenu(platform::Point client);
  void RunNerveToolMenuChoice();
  void ToggleNerveToolActive();

  // Tool k of the label manager's order (listed tools, then the one being drawn); null when
  // there is no such tool or no host.
  LabelInterface* NerveTool(int k) const;
  int ListPage() const { return page_; }
  // The list's picture as last drawn (its size is the list control's).
  const QImage& ListImage() const { return listImage_; }
  CPopMenuDialog* Menu() const { return menu_; }
  int MenuListNumber() const { return menuListNumber_; }
  platform::Point MenuPoint() const { return menuPoint_; }
  // How many times the list was drawn (each draw is one copy to the control).
  int ListDraws() const { return listDraws_; }

  // Runs the rename editor: given the editor at the remembered point, returns what it did. Tests
  // replace it; {} restores the real modal editor.
  using RenameRunner = std::function<int(platform::Dialog& editor)>;
  static void SetRenameRunner(RenameRunner runner);

  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnSize(std::uint32_t type, int cx, int cy) override;
  void OnMove(int x, int y) override;
  void OnClose() override;
  void OnDrawItem(int id, platform::DrawItemStruct& dis) override;
  void OnLButtonDown(std::uint32_t flags, platform::Point client) override;
  void OnLButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnRButtonUp(std::uint32_t flags, platform::Point client) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The list row under a client point; false outside the list picture or without a canvas.
  bool ListRowAt(platform::Point client, int& row) const;
  void RedrawList();
  void PaintList();
  void HideMenu();
  void OnNewCprTool();
  void OnCtrlKey();
  void OnViewToolButton(int id);
  void OnSharpen();
  void ShowVrColourPopup();
  void RenameTool(LabelInterface* tool);
  void DeleteTool(LabelInterface* tool);

  QPointer<CPopMenuDialog> menu_;
  QImage listImage_;
  int page_ = 0;
  int menuListNumber_ = -1;
  platform::Point menuPoint_{0, 0};
  int listDraws_ = 0;
  // The key press being walked up from the widget it was sent to (each parent sees it again).
  const QEvent* ctrlEvent_ = nullptr;
  std::uint64_t ctrlStamp_ = 0;
  QPointer<QObject> ctrlTarget_;
  std::string programFolder_;
};

}  // namespace vx::tridex

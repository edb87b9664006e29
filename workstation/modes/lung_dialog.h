// Cvx3DLungDlg: the main window of the lung-function workstation (product mode 1). Unlike the
// other mode dialogs it is not built on the mode frame: plain buttons at fixed places beside the
// render canvas, no layout, no configuration. It works with a VR view and the multi-object VR
// view side by side and with records: cut layers of the render host that keep a VR cut result
// each, shown as objects of their own in the multi-object view (ShowWork::ApplyVrResultToRecord).
// Every operation goes to the render host through CShowDialog::Command.
//
// Contract: UI thread only; needs a QApplication made after platform::PrepareOpenGl(). The dialog
// owns the canvas and the progress dialog as children. Closing, Enter and Escape all ask
// "退出系统？" first; only 是 ends the dialog (with IDCANCEL). Message boxes and the open-file
// dialog go through the platform's responders, so tests answer them.
#pragma once

#include <cstdint>
#include <string>

#include <QPointer>

#include "platform/gui/dialog.h"
#include "workstation/render/tool_cursors.h"

namespace vx::tridex {

class CProgressDialog;
class CShowDialog;

// The record numbers the add, remove and overwrite buttons accept (the reserved bits of the cut
// texture that records take).
inline constexpr int kLungRecordCount = 5;

class Cvx3DLungDlg : public platform::Dialog {
 public:
  static constexpr int IDD = 288;
  enum : int {
    kCanvasFrame = 1001,
    kMove = 1010,
    kZoom = 1011,
    kRotate = 1012,
    kPage = 1013,
    kWl = 1014,
    kArrow = 1015,
    kCurve = 1017,
    kArea = 1018,
    kAngle = 1019,
    kClear = 1020,
    kLine = 1021,
    kCutInside = 1067,
    kCutOutside = 1068,
    kLayout = 1100,
    kIndexEdit = 1102,
    kAddToRecord = 1103,
    kAddNewRecord = 1105,
    kDeleteRecord = 1107,
    kDeleteAllRecords = 1109,
    kRemoveFromRecord = 1110,
    kOverwriteRecord = 1111,
    kSelectRecord = 1112,
    kResetCuts = 1113,
    kUndoCut = 1114,
    kQuality = 1115,
    kImportColours = 1116,
    kShowRecord = 1117,
    kCross = 1158,
  };

  Cvx3DLungDlg();
  ~Cvx3DLungDlg() override;

  // The volume description loaded at the first paint; empty loads nothing.
  void SetDescriptionPath(std::string path) { descriptionPath_ = std::move(path); }
  const std::string& DescriptionPath() const { return descriptionPath_; }

  CShowDialog* Canvas() const { return canvas_; }
  CProgressDialog* Progress() const { return progress_; }
  bool FirstLoadDone() const { return firstLoadDone_; }
  // The VR quality mode last given to the render host (2: no down-sampling while turning).
  int QualityMode() const { return qualityMode_; }

  // The colour import of one curve file (what 导入颜色 does once the file is chosen): the
  // active view's colour and opacity points are replaced by the file's [Color] "Color%d" and
  // [Opacity] "Opacity%d" rows, each list read from key 0 (a file numbered from 1 from key 1) up
  // to its first missing or empty key, at most 101 keys.
  void ImportColourFile(const std::string& path);

  std::intptr_t OnMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override { AskToClose(); }
  void OnCancel() override { AskToClose(); }
  void OnClose() override { AskToClose(); }
  void OnCommand(int id, int code) override;
  void OnRButtonDown(std::uint32_t flags, platform::Point client) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void CreateChildWindows();
  // The template is taller than a 1080-line screen in this font: places and sizes shrink by one
  // factor until the dialog fits the screen's free area (never grow).
  void FitToScreen();
  void DestroyChildWindows();
  void AskToClose();
  void FirstLoad();
  void Render();
  // The number in the index edit (0 for text that is no number).
  int RecordNumber() const;
  // Runs a record command for n in 0..4; otherwise says "索引值不是0~4,无效" and sends nothing.
  void RecordCommand(int subCode);
  void OnLayout();
  void OnMoveTool();
  void OnWindowLevelTool();
  void OnCutTool(int id);
  void OnImportColours();
  // Tool `tool` for every view whose type has a bit of typeMask (0: every view of a type), and
  // the tool-change notice with those views' bits and `code`.
  void GiveTool(int typeMask, int tool, int code);

  std::string descriptionPath_;
  // The tool cursors, loaded with the child windows and handed to the canvas's host.
  CursorSet cursors_;
  QPointer<CProgressDialog> progress_;
  QPointer<CShowDialog> canvas_;
  bool childrenCreated_ = false;
  bool firstPaintPending_ = true;
  bool firstLoadDone_ = false;
  int qualityMode_ = 0;
};

}  // namespace vx::tridex

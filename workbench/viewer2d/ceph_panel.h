// CHeadCastMeasureDialog: the cephalometric panel of the 2D viewer (dialog 386, "头影测量"). It
// drives the landmark-set label (kind 19) of the viewer: "点位" starts placing the 61 landmarks of
// the landmark table, "显示" lists them with their positions, "计算" runs the analysis script
// "Script/HeadCast/tweed.lua" through the Lua bridge and shows the rows it reports (a click on a
// row draws that measure on the image), "清空" deletes the label.
//
// The viewer creates the panel once, hidden, tells it its message window, label manager and
// pixel spacing (SetViewer), shows it beside itself with its button 1224 and forwards the wheel
// while it is visible. The panel sends the viewer WM_CEPH_ACTION (1 new label, 2 delete it) and
// WM_VIEWER_REDRAW; the viewer hands WM_CEPH_ACTION, from the panel and from the label, back to
// OnViewerAction, which holds the viewer's side of those actions.
//
// A script that is missing or fails is reported in the result table with Lua's error text; the
// label keeps its measure drawings then.
//
// UI thread only. The panel does not own the label manager or the message window; both outlive
// it (the viewer owns the panel).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QImage>

#include "platform/gui/dialog.h"
#include "workbench/viewer2d/head_measure_lua.h"
#include "workbench/viewer2d/view_context.h"

namespace vx {

class CButtonST;
class LabelInterface;
class LabelManager;

class CHeadCastMeasureDialog : public platform::Dialog, public HeadMeasureSource {
 public:
  static constexpr int IDD = 386;

  // Controls of dialog 386.
  static constexpr int kClose = 1225;
  static constexpr int kPaintArea = 1226;
  static constexpr int kNewMeasure = 1227;  // hidden
  static constexpr int kClear = 1228;
  static constexpr int kAuto = 1229;  // hidden
  static constexpr int kShowList = 1230;
  static constexpr int kCompute = 1231;
  static constexpr int kPlace = 1232;
  static constexpr int kCalibrate = 1238;  // hidden

  static constexpr int kModeList = 0;
  static constexpr int kModeResults = 1;
  static constexpr int kRowHeight = 16;
  static constexpr int kHeaderHeight = 20;

  static constexpr platform::COLORREF kBackground = 0x323232;
  static constexpr platform::COLORREF kButtonBackground = 0x464646;
  static constexpr platform::COLORREF kAreaBackground = 0x282828;
  static constexpr platform::COLORREF kTextColour = 0xC8C8C8;
  static constexpr platform::COLORREF kListFrame = 0x646464;
  static constexpr platform::COLORREF kResultFrame = 0x000000;
  static constexpr platform::COLORREF kErrorColour = platform::Rgb(255, 110, 90);

  explicit CHeadCastMeasureDialog(QWidget* parent = nullptr);
  ~CHeadCastMeasureDialog() override;

  // The viewer's side: its message window (WM_CEPH_ACTION, WM_VIEWER_REDRAW), its labels and the
  // pixel spacing of its series. None is owned.
  void SetViewer(platform::MessageTarget* target, LabelManager* labels,
                 std::function<float()> pixelSpacing);
  // Runs when the panel's "X" hid it (the viewer shows its button 1224 released).
  void SetCloseHandler(std::function<void()> closed) { closed_ = std::move(closed); }
  // The analysis script; the program folder's "Script/HeadCast/tweed.lua" unless set.
  void SetScriptPath(std::string path) { scriptPath_ = std::move(path); }
  const std::string& ScriptPath() const { return scriptPath_; }

  // What of the viewer the panel must leave free, in screen coordinates.
  struct ViewerPlaces {
    platform::Rect window;      // the viewer's window
    int toolbarBottom = 0;      // the lower edge of its tool bar (返回 included)
    platform::Rect frameStrip;  // the frame bar along the picture's right edge
    platform::Rect available;   // the screen's area for windows
  };
  // Where the panel stands: right of the viewer where the screen has room, else left of it, else
  // inside the picture left of its frame bar and below its tool bar; centred on the viewer's
  // height as far as it can be. Never over the tool bar or the frame bar, always inside the
  // available area; lower than `panel` where the room is lower (the list then scrolls).
  static platform::Rect PlaceBeside(const ViewerPlaces& viewer, platform::Size panel);
  // The panel's full size (its template's).
  platform::Size FullSize() const;
  // Shows the panel on `where` (screen coordinates), the painting area taking the height given.
  void ShowAt(const platform::Rect& where);

  // ---- what the viewer calls ---------------------------------------------------------------

  // WM_CEPH_ACTION: 1 new landmark label, 2 delete it, 3 repaint, 4 landmark n placed (advance
  // to n + 1), 5 placement ended. Nothing for other actions.
  void OnViewerAction(std::uintptr_t action, std::intptr_t n);
  // Scrolls the shown list by one row per wheel step.
  void OnWheel(int delta);
  // The viewer picked one of its sticky tools: the landmark label, when placing, is finished
  // (committed on the context's frame) and the placing flag cleared.
  void FinishPlacing(const ViewContext& context);

  // ---- the panel's operations ------------------------------------------------------------------

  // The panel's landmark label: null without a viewer, when no label has the stored id or when
  // it is not of kind 19.
  LabelInterface* GetLandmarkLabel() const;
  // Renders the landmark list or the result table and shows it.
  void PaintPanel();
  // Runs the script when the results are stale and the script exists.
  void RunScript();
  // A left release in the painting area at y (from its top).
  void ClickArea(int y);

  // HeadMeasureSource.
  int LookupLandmarkPoint(const std::string& name, Point3* point) override;
  float PixelSpacing() override;

  // ---- state -----------------------------------------------------------------------------------

  std::int32_t LabelId() const { return labelId_; }
  int Mode() const { return mode_; }
  bool ResultsStale() const { return resultsStale_ != 0; }
  int SelectedRow() const { return selectedRow_; }
  int ListScroll() const { return listScroll_; }
  int ResultScroll() const { return resultScroll_; }
  const std::vector<HeadMeasureRow>& Results() const { return results_; }
  // What went wrong in the last run; empty after a success.
  const std::string& RunMessage() const { return runMessage_; }
  int ScriptRuns() const { return scriptRuns_; }
  const QImage& Painted() const { return painted_; }
  CButtonST* Button(int id) const;

  // The program-wide placing flag: set by "点位", cleared when the viewer picks a sticky tool or
  // placement ends.
  static int PlacingFlag();
  static void SetPlacingFlag(int on);

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  class Area;

  void SetupButtons();
  void StartPlacing();
  void ShowMode(int mode);
  void Compute();
  void ClearLabel();
  void NewMeasure();
  void Close();
  void DrawLandmarkList(platform::DrawDC& dc, int width, int height);
  void DrawResultTable(platform::DrawDC& dc, int width, int height);
  int AreaHeight() const;
  void Send(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

  platform::MessageTarget* target_ = nullptr;
  LabelManager* labels_ = nullptr;
  std::function<float()> pixelSpacing_;
  std::function<void()> closed_;
  std::string scriptPath_;
  Area* area_ = nullptr;  // control 1226, owned by the dialog
  QImage painted_;

  std::int32_t labelId_ = -1;
  int mode_ = kModeList;
  int resultsStale_ = 1;
  int selectedRow_ = -1;
  int listScroll_ = 0;
  int resultScroll_ = 0;
  std::vector<HeadMeasureRow> results_;
  std::string runMessage_;
  int scriptRuns_ = 0;
};

}  // namespace vx

// CSignSettingDialog (dialog 375): the 2D viewer's region-marking panel. It picks the current
// mark value in its value list (values 1 ... 20 with the colours, names and lock flags of
// SignColorTable), starts the marking tools (WM_MARK_CREATE_LABEL with a label kind), sends the
// marking commands to the viewer (WM_MARK_*), edits the threshold window, the growing range and
// scope, and holds the working mask of the shown frame in a ring of five masks that gives undo
// and redo.
//
// The viewer creates it once, hidden, sets itself as the target and shows it beside itself
// (button 1108, only with EnableSignDialog). Every message goes to the target with SendMessage;
// WM_VIEWER_REDRAW asks it to render again. The panel's settings are those of [vxSign]
// (LoadSignSettings at creation, SaveSignSettings at destruction).
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/dialog.h"
#include "shared/buffers.h"
#include "workbench/viewer2d/draw_surface.h"

namespace platform {
class MessageTarget;
}

namespace vx {

struct FrameRenderRequest;

// The range of the threshold scroll bar (not saved).
extern std::int32_t MarkRangeMin;
extern std::int32_t MarkRangeMax;

class CSignSettingDialog : public platform::Dialog, public DrawSurface {
 public:
  static constexpr int IDD = 375;
  static constexpr int kSlots = 5;
  static constexpr int kRowsPerPage = 8;
  static constexpr int kLastListed = 20;

  // Controls.
  static constexpr int kClose = 1033;
  static constexpr int kView3D = 1169;
  static constexpr int kRegionStatistics = 1215;
  static constexpr int kShowDicom = 1130;
  static constexpr int kShowDraw = 1131;
  static constexpr int kShowThreshold = 1132;
  static constexpr int kShowLimit = 1182;
  static constexpr int kRangeMin = 1124;
  static constexpr int kRangeMax = 1127;
  static constexpr int kThresholdLow = 1125;
  static constexpr int kThresholdHigh = 1126;
  static constexpr int kThresholdScroll = 1123;
  static constexpr int kKeepRange = 1164;
  static constexpr int kScopeFrame = 1148;
  static constexpr int kScopeAll = 1149;
  static constexpr int kScopeRange = 1150;
  static constexpr int kScopeFirst = 1151;
  static constexpr int kScopeLast = 1152;
  static constexpr int kGrowInvert = 1181;
  static constexpr int kConvexHull = 1183;
  static constexpr int kSeedClick = 1143;
  static constexpr int kSeedRange = 1144;
  static constexpr int kGrowLow = 1146;
  static constexpr int kGrowHigh = 1147;
  static constexpr int kValueRange = 1112;
  static constexpr int kGrowTool = 1113;
  static constexpr int kAutoEraseTool = 1162;
  static constexpr int kInvert = 1115;
  static constexpr int kDeleteValue = 1165;
  static constexpr int kLimitCurve = 1177;
  static constexpr int kLimitPolygon = 1180;
  static constexpr int kLimitClear = 1178;
  static constexpr int kLimitInvert = 1179;
  static constexpr int kSquare = 1175;
  static constexpr int kCircle = 1176;
  static constexpr int kOutline = 1121;
  static constexpr int kOutline2 = 1122;
  static constexpr int kCutIn = 1160;
  static constexpr int kCutOut = 1161;
  static constexpr int kEraser = 1119;
  static constexpr int kPencil = 1120;
  static constexpr int kPixelSize = 1154;
  static constexpr int kDilate = 1157;
  static constexpr int kShrink = 1158;
  static constexpr int kSwellSize = 1159;
  static constexpr int kTransparency = 1153;
  static constexpr int kToggleSolid = 1167;
  static constexpr int kValueList = 1114;
  static constexpr int kPageUp = 1140;
  static constexpr int kPageDown = 1141;
  static constexpr int kUnlockAll = 1163;
  static constexpr int kUndo = 1133;
  static constexpr int kRedo = 1134;
  static constexpr int kUndoCounter = 1139;
  static constexpr int kClearMask = 1142;
  static constexpr int kCopyAll = 1166;
  static constexpr int kCopyCurrent = 1168;
  static constexpr int kExport = 1137;
  static constexpr int kImport = 1138;
  static constexpr int kUsedValues = 1184;

  explicit CSignSettingDialog(QWidget* parent = nullptr);
  ~CSignSettingDialog() override;

  void SetTarget(platform::MessageTarget* target) { target_ = target; }

  // ---- what the viewer calls -----------------------------------------------------------------
  void RefreshControls();
  // The text of a number edit for the value in effect, which the edit shows once the user is done
  // typing into it.
  static std::string ValueInEffect(int id);
  // New frame size: five zeroed masks, LimitMask zeroed, the oldest slot made the current one.
  void SetMaskSize(std::int32_t width, std::int32_t height);
  std::int32_t MaskWidth() const { return maskWidth_; }
  std::int32_t MaskHeight() const { return maskHeight_; }
  // The panel's marking fields and the working mask into a request.
  void FillRequest(FrameRenderRequest& request);
  void PushUndo();
  void ClearHistory();
  void Undo();
  void Redo();
  // "n/m": backward steps from the current (and from the newest) slot to the oldest.
  std::string UndoCounterText() const;
  // The working mask (the current slot), null before the first SetMaskSize.
  ByteBuffer* WorkingMask();
  // The panel's key filter: a Ctrl release while visible toggles SolidMarkMode.
  void FilterKeyUp(std::uint32_t vk);

  // ---- the value list ------------------------------------------------------------------------
  int FirstShownValue() const { return firstShown_; }
  // The row (value) and column (0 number, 1 lock, 2 name, 3 swatch) of a list point; value -1
  // when 256 or more.
  void HitList(platform::Point point, int* value, int* column) const;
  void ListReleased(int button, platform::Point point);
  void ListDoubleClicked(platform::Point point);
  int GrowthScope() const { return growScope_; }
  int SeedMode() const { return seedMode_; }
  // The threshold scroll bar's handler (codes SB_*).
  void ScrollThreshold(int code, int trackPosition);

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnHScroll(int code, int pos, int id) override;
  void OnClose() override;
  void Draw(platform::DrawDC& dc) override;

 private:
  void Send(std::uint32_t msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
  void SetupThresholdScroll();
  void RenameValue(int value);
  void ChooseValueColour(int value);
  void DeleteCurrentValue();
  int RowHeight() const;
  void OnEditChanged(int id);

  platform::MessageTarget* target_ = nullptr;
  ByteBuffer ring_[kSlots];
  std::int32_t ringWidth_[kSlots] = {};
  std::int32_t ringHeight_[kSlots] = {};
  std::int32_t current_ = -1;
  std::int32_t oldest_ = -1;
  std::int32_t newest_ = 0;
  std::int32_t maskWidth_ = 1;
  std::int32_t maskHeight_ = 1;
  int growScope_ = 0;
  int scopeFirst_ = 0;
  int scopeLast_ = 0;
  int seedMode_ = 0;
  int firstShown_ = 1;
  int refreshing_ = 0;
};

}  // namespace vx

// CVRColorListDialog: the dark popup that offers the volume-rendering colour presets as nine
// thumbnail cells per page ("设置VR的颜色曲线"), with "<", ">" and the page text "1/4", and "X"
// to hide it. Choosing a cell replaces the colour and opacity curves of the active
// volume-rendering view (type 2 or 64) through the window manager's text commands 1 and 2,
// renders a frame and hides the picker. With another view active the curves stay, but the frame
// is rendered and the picker hides all the same. A cell without a preset, or no render host,
// does nothing at all.
//
// Cells 1..3 are the top row from the left, 4..6 the middle row, 7..9 the bottom row from the
// right. The presets offered by default are 1, 2, 3, 9, 4, 5, 6, 7, 8, 19..39 (four pages);
// SetPresetGroup offers the groups of the product-mode dialogs instead.
//
// Contract: UI thread only. A child of its owner, created hidden; the render host is not owned.
// DestroyWindow deletes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "platform/gui/dialog.h"
#include "workstation/shell/vr_presets.h"

namespace vx {
class CButtonST;
}

namespace vx::tridex {

class CurveRenderHost;

// 1: the picker offers its extended list (presets 1, 2, 3, 9, 4..8, 19..39); the multi-modal,
// skin-graft and 3D-marking dialogs set it at initialisation. The picker's own list is that one
// already, so 0 offers it too; 0 at start.
extern std::int32_t ExtendedPresetList;

// The thumbnail of a preset by its resource number (a null image when there is none).
QImage LoadPresetThumbnail(int bitmap);

class CVRColorListDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 387;
  static constexpr int kCells = 9;
  static constexpr int kPageText = 1150;
  static constexpr int kPrevious = 1146;
  static constexpr int kNext = 1148;
  static constexpr int kClose = 1099;
  static constexpr int kTitle = 1151;
  // Picture and name button of cell n (1..9) at [n - 1].
  static constexpr int kPictureIds[kCells] = {1076, 1080, 1083, 1086, 1089, 1092, 1095, 1098, 1108};
  static constexpr int kButtonIds[kCells] = {1074, 1079, 1082, 1085, 1088, 1091, 1094, 1097, 1106};
  static constexpr int kFrameIds[kCells] = {1077, 1078, 1081, 1084, 1087, 1090, 1093, 1096, 1104};

  explicit CVRColorListDialog(QWidget* parent = nullptr);
  ~CVRColorListDialog() override;

  void SetRenderHost(CurveRenderHost* host) { host_ = host; }

  // A preset without rows, appended to the list; the caller appends the rows.
  VrColorPreset& AddPreset(int bitmap, int index, const std::string& name);
  void AddBuiltinPresets();
  void ClearPresets() { presets_.clear(); }
  const std::vector<std::unique_ptr<VrColorPreset>>& Presets() const { return presets_; }

  void BuildVisibleList();
  // Group 2: 40, 41; 3: 42, 43; 4: 44..56; other groups offer nothing.
  void SetPresetGroup(int group);
  const std::vector<int>& VisibleList() const { return visible_; }

  void RefreshPage();
  void UpdatePageText();
  void PreviousPage();
  void NextPage();
  int Page() const { return page_; }
  int PageCount() const { return (int(visible_.size()) + 8) / 9; }

  // Cell n (1..9) of the page shown. In product mode 5 (the host's) the preset replaces the
  // curves of the index slot CurrentIndexSlot of the display parameters (resampled, every view
  // invalidated); without display parameters nothing at all happens.
  void ApplyPreset(int n);

  // What cell n shows: the name on its button and its thumbnail's resource number.
  std::string CellName(int n) const;
  int CellBitmap(int n) const;

 protected:
  bool OnInitDialog() override;
  void OnCommand(int id, int code) override;
  void OnDestroy() override;

 private:
  const VrColorPreset* FindPreset(int index) const;
  void SetCell(int n, int bitmap, const std::string& name);

  CurveRenderHost* host_ = nullptr;
  std::vector<std::unique_ptr<VrColorPreset>> presets_;
  std::vector<int> visible_;
  int page_ = 0;
  int group_ = 0;
  int cellBitmaps_[kCells] = {};
  std::vector<CButtonST*> skinned_;
};

}  // namespace vx::tridex

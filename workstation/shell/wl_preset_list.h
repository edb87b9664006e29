// CWLListDialog: the workstation's popup list of window/level presets, a borderless dark panel
// with one name per row of 20 pixels. The row under the pointer is highlighted; a click sends the
// owner WM_WL_PRESET_CHOSEN with the clicked row number in wParam and hides the list. The row may
// lie past the last name (a click below it): GetSelectedName is then empty and the owner applies
// nothing. Names are the owner's, in the order of the window/level preset table; the owner looks
// the chosen name up in that table ignoring case (FindSelectedWlPreset).
//
// Qt keeps sending the pointer to the window it was pressed in, so moves and releases outside
// the list are ignored: a release above the list would otherwise name row 0 (-5 / 20 is 0).
//
// Contract: UI thread only. The owner is not owned and must outlive the list. DestroyWindow
// deletes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/gui/dialog.h"
#include "workstation/messages.h"  // WM_WL_PRESET_CHOSEN
#include "workstation/render/image_buffer.h"

namespace vx {
struct WLPreset;
}

namespace vx::tridex {

class CWLListDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 366;
  static constexpr int kRowHeight = 20;
  static constexpr int kWidth = 60;

  explicit CWLListDialog(QWidget* parent = nullptr);
  ~CWLListDialog() override;

  void SetOwnerWindow(platform::MessageTarget* owner) { owner_ = owner; }
  // The rows; the list never changes them.
  std::vector<std::string>& Names() { return names_; }
  const std::vector<std::string>& Names() const { return names_; }

  // The selected row's name; empty when the selected row is no row of the list.
  std::string GetSelectedName() const;
  int SelectedRow() const { return selected_; }

  // Where the owner shows the list under its button (screen or parent coordinates alike): the
  // top-right corner at the button's bottom-right corner, 60 pixels wide, 20 per name (60 with
  // no name).
  platform::Rect PopupRect(const platform::Rect& button) const;

  // Shows the list over r (PopupRect's result).
  void ShowAt(const platform::Rect& r);

  // Redraws the picture and shows it.
  void Render();
  const ImageBuffer& Image() const { return image_; }
  std::uint32_t Pixel(int x, int y) const;

 protected:
  void OnPaint(platform::DrawDC& dc) override;
  void OnMouseMove(std::uint32_t flags, platform::Point client) override;
  void OnLButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnDestroy() override;

 private:
  // Sizes the picture to the client area and draws it; false for an empty client area.
  bool Prepare();
  void DrawRows();

  ImageBuffer image_;
  std::vector<std::string> names_;
  int selected_ = -1;
  platform::MessageTarget* owner_ = nullptr;
  platform::Point pointer_{0, 0};
};

// The preset of the owner's table named by the list's selected row (ignoring case); null when
// the row holds no name or the table has no such preset.
const WLPreset* FindSelectedWlPreset(const CWLListDialog& list);

}  // namespace vx::tridex

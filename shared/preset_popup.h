// The window/level preset popup: a borderless dark list of preset names, each with its function
// key "F1", "F2", ... on the right. The row under the pointer is framed; a click on a row tells
// the notify window (the workbench's WM_PRESET_CHOSEN) and hides the popup.
//
// The owner makes it once with itself as parent (`new CWLListDialog(this)`), fills the names,
// sets the notify window, and shows it under its preset button when asked. Qt's parent deletes
// it; DestroyWindow deletes it as well, so an owner never deletes it itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "shared/buffers.h"

namespace vx {

class CWLListDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 344;
  static constexpr int kRowHeight = 20;

  explicit CWLListDialog(QWidget* owner = nullptr);
  ~CWLListDialog() override;

  // The names, one per row, in table order.
  void SetNames(std::vector<std::string> names);
  const std::vector<std::string>& Names() const { return names_; }

  // The window sent `message` (wParam 0, lParam 0) when a row was clicked; it then reads
  // GetSelectedName(). The owner program names the number.
  void SetNotifyWindow(platform::MessageTarget* target, std::uint32_t message) {
    notify_ = target;
    notifyMessage_ = message;
  }

  // The name in the chosen row; empty when that row holds none (a click below the last name).
  std::string GetSelectedName() const;
  // The name in row n (0-based); empty when there is no such row.
  std::string GetItemName(int n) const;
  // The row under the pointer or, after a click, the chosen one; -1 before either.
  int CurrentRow() const { return row_; }

 protected:
  void OnPaint(platform::DrawDC& dc) override;
  void OnMouseMove(std::uint32_t flags, platform::Point client) override;
  void OnLButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnDestroy() override;

 private:
  // Draws the list into the surface.
  void Render();
  bool InClient(platform::Point p) const;

  DibBuffer surface_;
  std::vector<std::string> names_;
  int row_ = -1;
  platform::MessageTarget* notify_ = nullptr;
  std::uint32_t notifyMessage_ = 0;
};

}  // namespace vx

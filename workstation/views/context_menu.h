// The canvas's context menu (menu resource 242) as the render host loads it: popups by position,
// each a title and its items. The views name their popup (GetContextMenu) and set its check marks
// and texts (PrepareContextMenu); nothing in the workstation opens the menu on a right click.
#pragma once

#include <string>
#include <vector>

#include "workstation/views/mpr_view.h"

namespace vx::tridex {

inline constexpr int kCanvasContextMenuResource = 242;

// The popups the views name.
inline constexpr int kMprPopup = 0;
inline constexpr int kCprPopup = 5;
inline constexpr int kEndoscopyPopup = 7;
inline constexpr int kBatchPopup = 8;

struct MenuPopup {
  std::string title;
  std::vector<MprMenuEntry> items;
};

class ContextMenu {
 public:
  // Loads a menu resource of the program; false (and empty) for a resource it does not hold.
  bool Load(int resource);
  bool IsLoaded() const { return !popups_.empty(); }
  int SubmenuCount() const { return int(popups_.size()); }
  // Popup `index`, or null past the ends or before a load.
  const MenuPopup* Submenu(int index) const;

 private:
  std::vector<MenuPopup> popups_;
};

}  // namespace vx::tridex

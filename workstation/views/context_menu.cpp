#include "workstation/views/context_menu.h"

#include "workstation/views/cpr_view.h"

namespace vx::tridex {

namespace {

// The items the virtual endoscopy view marks: its tools and the maximise item.
std::vector<MprMenuEntry> EndoscopyContextMenuTemplate() {
  return {{0, "移动", false},
          {0, "缩放", false},
          {0, "旋转", false},
          {0, "组织漫游", false},
          {kMenuMaximise, "最大化窗口", false}};
}

}  // namespace

bool ContextMenu::Load(int resource) {
  popups_.clear();
  if (resource != kCanvasContextMenuResource) return false;
  // Ten popups; the volume views' (1, 4) and the surface view's (9) are named by position only,
  // their items are not read by any view.
  popups_.resize(10);
  popups_[kMprPopup] = {"MPR右键", MprContextMenuTemplate()};
  popups_[kCprPopup] = {"CPR右键", CprContextMenuTemplate()};
  popups_[kEndoscopyPopup] = {"VE右键", EndoscopyContextMenuTemplate()};
  popups_[kBatchPopup] = {"Batch右键", BatchContextMenuTemplate()};
  return true;
}

const MenuPopup* ContextMenu::Submenu(int index) const {
  if (index < 0 || index >= int(popups_.size())) return nullptr;
  return &popups_[std::size_t(index)];
}

}  // namespace vx::tridex

/*
 * Keeps each item behind its own unique_ptr, so the reference AddItem returns and the pointer
 * FindPending gives stay valid while the list grows, until it is cleared or destroyed. Pending
 * items are searched in the order they were added, so the earliest flagged one comes first.
 */
#include "launcher/update_items.h"

namespace vx::launcher {

UpdateItem& UpdateItemList::AddItem(std::string name, std::string path, int kind) {
  items_.push_back(std::make_unique<UpdateItem>(std::move(name), std::move(path), kind));
  return *items_.back();
}

UpdateItem& UpdateItemList::AddItem(std::string name, std::string path, std::string version,
                                    int kind) {
  items_.push_back(
      std::make_unique<UpdateItem>(std::move(name), std::move(path), std::move(version), kind));
  return *items_.back();
}

UpdateItem* UpdateItemList::FindPending(const std::function<bool(const UpdateItem&)>& skip) {
  for (const auto& item : items_)
    if (item->needUpdate != 0 && !(skip && skip(*item))) return item.get();
  return nullptr;
}

int UpdateItemList::CountPending() const {
  int n = 0;
  for (const auto& item : items_) n += item->needUpdate != 0 ? 1 : 0;
  return n;
}

}  // namespace vx::launcher

#include "workstation/modes/panel_fit.h"

#include <algorithm>

namespace vx::tridex {

PanelExtent ShownExtent(const platform::Dialog& dialog, const std::vector<int>& ids,
                        bool withFirst) {
  PanelExtent e;
  const int right = dialog.GetClientRect().right;
  for (std::size_t i = withFirst ? 0 : 1; i < ids.size(); ++i) {
    const QWidget* w = dialog.Item(ids[i]);
    if (!w || !w->isVisibleTo(&dialog) || w->x() >= right) continue;
    const int top = w->y(), bottom = w->y() + w->height();
    e.top = e.any ? std::min(e.top, top) : top;
    e.bottom = e.any ? std::max(e.bottom, bottom) : bottom;
    e.any = true;
  }
  return e;
}

void ShiftControls(platform::Dialog& dialog, const std::vector<int>& ids, int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  for (int id : ids)
    if (QWidget* w = dialog.Item(id)) w->move(w->x() + dx, w->y() + dy);
}

void CompactGroups(platform::Dialog& dialog, const std::vector<std::vector<int>>& groups,
                   int limit) {
  std::vector<std::size_t> shown;
  std::vector<PanelExtent> extents;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const PanelExtent e = ShownExtent(dialog, groups[g]);
    if (!e.any) continue;
    shown.push_back(g);
    extents.push_back(e);
  }
  if (extents.size() < 2 || extents.back().bottom <= limit) return;
  int heights = 0;
  for (const PanelExtent& e : extents) heights += e.bottom - e.top;
  const int gaps = int(extents.size()) - 1;
  const int gap = std::max(4, (limit - extents.front().top - heights) / gaps);
  int previousBottom = extents.front().bottom;
  for (std::size_t k = 1; k < extents.size(); ++k) {
    // Only closer: a pair the template puts nearer than the gap keeps its spacing.
    const int dy = std::min(0, previousBottom + gap - extents[k].top);
    ShiftControls(dialog, groups[shown[k]], 0, dy);
    previousBottom = extents[k].bottom + dy;
  }
}

void PagedListFit::Record(const platform::Dialog& dialog, int listId, int rowHeight, int rows,
                          const std::vector<int>& group) {
  list_ = listId;
  rowHeight_ = std::max(1, rowHeight);
  rows_ = std::max(1, rows);
  group_ = group;
  below_.clear();
  above_.clear();
  const QWidget* list = dialog.Item(listId);
  if (!list) return;
  fullHeight_ = list->height();
  const int bottom = list->y() + list->height();
  for (int id : group) {
    const QWidget* w = dialog.Item(id);
    if (!w || id == listId) continue;
    if (w->y() >= bottom) below_.push_back(id);
    if (w->y() + w->height() <= list->y()) above_.push_back(id);
  }
}

int PagedListFit::Fit(platform::Dialog& dialog, int limit) { return FitAt(dialog, limit, false); }

int PagedListFit::FitUnder(platform::Dialog& dialog, int limit) {
  return FitAt(dialog, limit, true);
}

int PagedListFit::FitAt(platform::Dialog& dialog, int limit, bool under) {
  QWidget* list = dialog.Item(list_);
  if (!list) return rows_;
  // A list above its group's other controls grows down and moves those below; one under them
  // keeps its bottom edge and moves those above.
  auto setHeight = [&](int height) {
    const int dy = list->height() - height;
    if (under) {
      ShiftControls(dialog, above_, 0, dy);
      list->setGeometry(list->x(), list->y() + dy, list->width(), height);
    } else {
      ShiftControls(dialog, below_, 0, -dy);
      list->resize(list->width(), height);
    }
  };
  // Back to the template's height first, so each fit starts from the same place.
  setHeight(fullHeight_);
  const PanelExtent e = ShownExtent(dialog, group_, true);
  const int overflow = under ? limit - e.top : e.bottom - limit;
  if (!e.any || overflow <= 0) return rows_;
  // One pixel more than the rows, for the outline's bottom edge under the last row.
  const int rows = std::clamp((fullHeight_ - overflow - 1) / rowHeight_, 1, rows_);
  // Even all rows may fit once the template's slack under the last one goes.
  if (rows * rowHeight_ + 1 < fullHeight_) setHeight(rows * rowHeight_ + 1);
  return rows;
}

}  // namespace vx::tridex

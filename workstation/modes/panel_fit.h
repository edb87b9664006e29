// Fitting a mode dialog's tool panel into a window lower than its template: the extent of what a
// group of controls shows, the upper groups stacked closer together when the bottom group would
// cover them, and a paged owner-drawn list that shows fewer whole rows (each at its own height)
// instead of lying under the bottom group.
//
// Contract: UI thread. Control ids that the dialog does not have are skipped; a control counts as
// shown when it is not hidden and starts left of the client's right edge (members a template puts
// right of their group frame end up beyond it and show nothing).
#pragma once

#include <vector>

#include "platform/geometry.h"
#include "platform/gui/dialog.h"

namespace vx::tridex {

// The vertical extent of the shown controls among `ids` (the first id, a group's frame, counts
// only when `withFirst`); `any` false when none shows.
struct PanelExtent {
  int top = 0, bottom = 0;
  bool any = false;
};
PanelExtent ShownExtent(const platform::Dialog& dialog, const std::vector<int>& ids,
                        bool withFirst = false);

// Moves every control of `ids` by (dx, dy).
void ShiftControls(platform::Dialog& dialog, const std::vector<int>& ids, int dx, int dy);

// The upper groups, already stacked at the template's spacing, closer together when what they
// show reaches below `limit` (the top of what the bottom group shows less the gap): each group then
// starts `gap` pixels under what the one above shows, the gap shrinking from the template's
// spacing to 4 pixels as far as needed. Groups that show nothing keep their place.
void CompactGroups(platform::Dialog& dialog, const std::vector<std::vector<int>>& groups,
                   int limit);

// A paged list whose group must end above the bottom group (or, in the bottom group, start under
// the groups above): Record takes the list's template height, its row height and row count and
// the group's controls below and above it; Fit then gives it as many whole rows as fit (all of
// them when the template's height fits, else one pixel more than the rows for the list's outline)
// and moves the controls below with its bottom edge,
// FitUnder those above with its top edge.
class PagedListFit {
 public:
  void Record(const platform::Dialog& dialog, int listId, int rowHeight, int rows,
              const std::vector<int>& group);
  // The rows shown (1 .. the recorded count), with the group's shown controls ending at `limit`
  // or above when one row allows it.
  int Fit(platform::Dialog& dialog, int limit);
  // The same for a list at the top of a group anchored at the bottom: the list keeps its bottom
  // edge, and the group's shown controls start at `limit` or below when one row allows it.
  int FitUnder(platform::Dialog& dialog, int limit);
  bool Recorded() const { return list_ != 0; }
  int FullHeight() const { return fullHeight_; }

  // Fit, then `list` (a type with SetShownRows) shows the rows that fit in its control's height.
  template <class List>
  void FitList(platform::Dialog& dialog, List& list, int limit) {
    const int rows = Fit(dialog, limit);
    list.SetShownRows(rows, dialog.ItemRect(list_).Height());
  }

 private:
  int FitAt(platform::Dialog& dialog, int limit, bool under);

  int list_ = 0;
  int fullHeight_ = 0;
  int rowHeight_ = 1;
  int rows_ = 1;
  std::vector<int> group_;
  std::vector<int> below_;
  std::vector<int> above_;
};

}  // namespace vx::tridex

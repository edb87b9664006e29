// Paging of the owner-drawn lists of the mode dialogs: whole pages, never past either end.
#pragma once

namespace vx::tridex {

// Moves `first` one page of `rows` back; false (nothing moved) on the first page.
inline bool PageBack(int& first, int rows) {
  if (first - rows < 0) return false;
  first -= rows;
  return true;
}

// Moves `first` one page of `rows` on while that page still starts inside the `count` rows.
inline bool PageForward(int& first, int rows, int count) {
  if (first + rows >= count) return false;
  first += rows;
  return true;
}

// The "<" and ">" buttons of a paged list (a type with PreviousPage and NextPage): one page
// back, or on when `forward`; false when the list stayed where it was.
template <class List>
bool TurnPage(List& list, bool forward) {
  return forward ? list.NextPage() : list.PreviousPage();
}

}  // namespace vx::tridex

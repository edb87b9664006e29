// CStudyTypeList: the study-type pick list (dialog 380), a borderless popup whose whole client
// area the list draws itself: one row of 20 pixels per entry on grey, the row under the pointer
// framed and its text in teal. A click hides the list and sends WM_STUDY_TYPE_CHOSEN (w 0, l 0)
// to the owner window, which then reads GetChosenText().
//
// The main window makes one at its initialisation (Create, hidden, itself as parent and owner
// window), fills it from the settings' study types, and the query bar's ".." button places and
// shows it. DestroyWindow deletes it, so its owner never deletes it itself.
//
// UI thread only. The owner window must outlive the list or be reset first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "shared/buffers.h"

namespace platform {
class MessageTarget;
}

namespace vx {

class CStudyTypeList : public platform::Dialog {
 public:
  static constexpr int IDD = 380;
  static constexpr int kRowHeight = 20;

  explicit CStudyTypeList(QWidget* parent = nullptr);
  ~CStudyTypeList() override;

  // Appends every non-empty text of `types`, in order.
  void Fill(const std::vector<std::string>& types);
  const std::vector<std::string>& Entries() const { return entries_; }

  void SetOwnerWindow(platform::MessageTarget* owner) { owner_ = owner; }
  platform::MessageTarget* OwnerWindow() const { return owner_; }

  // The entry of the hot row; empty when the hot row is no entry (before any pointer movement,
  // or a click below the last entry).
  std::string GetChosenText() const;
  // The row under the pointer, and after a click the chosen row; -1 at first.
  int HotRow() const { return hotRow_; }

 protected:
  void OnPaint(platform::DrawDC& dc) override;
  void OnMouseMove(std::uint32_t flags, platform::Point client) override;
  void OnLButtonUp(std::uint32_t flags, platform::Point client) override;
  void OnDestroy() override;

 private:
  void Render();
  static int RowAt(int y);

  DibBuffer surface_;
  std::vector<std::string> entries_;
  int hotRow_ = -1;
  platform::MessageTarget* owner_ = nullptr;
};

}  // namespace vx

// Step counter of index-volume edits. The host keeps three index textures and
// uses the one of step mod 3, so at most three states exist; the window is
// told before and after each step so it can copy the old state into the new
// texture first.
#pragma once

#include <cstdint>

namespace platform {
class MessageTarget;
}

namespace vx::tridex {

// wParam of WM_INDEX_EDIT_STEP (workstation/messages.h), which the ring's window is sent with
// lParam 0.
inline constexpr std::uintptr_t kEditStepBefore = 1;
inline constexpr std::uintptr_t kEditStepAfter = 4;

class EditStepRing {
 public:
  platform::MessageTarget* window = nullptr;  // may be null: nothing is told
  std::int32_t current = 0;
  std::int32_t limit = 1;
  std::int32_t oldest = 0;

  // One edit step; the window's handler runs before the counters change
  // and again after.
  void Advance();
};

}  // namespace vx::tridex

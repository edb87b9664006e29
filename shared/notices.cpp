/*
 * Passes each notice to the one installed hook, which a mutex guards, or else prints it and picks
 * an answer from the button flags.
 */
#include "shared/notices.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "platform/gui/msgbox.h"

namespace vx {

namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

NoticeHook& Hook() {
  static NoticeHook hook;
  return hook;
}

// The answer a person who only closes the box would give.
int DoNothingAnswer(std::uint32_t flags) {
  // Only the low four bits select the buttons; other flags are ignored.
  switch (flags & 0xF) {
    case platform::MB_OK: return platform::IDOK;
    case platform::MB_YESNO: return platform::IDNO;
    case platform::MB_ABORTRETRYIGNORE: return platform::IDABORT;
    default: return platform::IDCANCEL;
  }
}

}  // namespace

void SetNoticeHook(NoticeHook hook) {
  std::lock_guard lock(HookMutex());
  Hook() = std::move(hook);
}

int Notify(std::string_view text, std::string_view caption, std::uint32_t flags) {
  NoticeHook hook;
  {
    // Copied under the lock but called after its release, so a hook may itself call Notify without
    // deadlocking.
    std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  if (hook) return hook(text, caption, flags);
  const std::string line =
      std::string(caption.empty() ? "notice" : caption) + ": " + std::string(text) + "\n";
  std::fputs(line.c_str(), stderr);
  return DoNothingAnswer(flags);
}

}  // namespace vx

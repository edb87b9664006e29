// Messages and questions for the user from code that shows no window (the series model, the
// volume readers, file helpers). The program installs a hook that shows them as message boxes;
// until it does, and in tests and tools without one, each goes to stderr as one line and takes
// the answer that does nothing: IDOK for MB_OK, else IDCANCEL, IDNO or IDABORT, as the buttons
// allow. The hook may be called from any thread; it must tolerate that (platform::MessageBox
// does).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace vx {

using NoticeHook =
    std::function<int(std::string_view text, std::string_view caption, std::uint32_t flags)>;

// Installs the hook; an empty one brings back the stderr line.
void SetNoticeHook(NoticeHook hook);

// Shows the text (flags as platform::MessageBox takes them: MB_OK, MB_YESNO, ...) and returns
// the button pressed (platform::IDOK, IDYES, ...).
int Notify(std::string_view text, std::string_view caption, std::uint32_t flags);

}  // namespace vx

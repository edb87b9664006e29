// The outside receive service as a journey plays it: announcements of received files
// (COPYDATA_RECEIVED_FILE) sent to the workbench's published window through its own socket, in
// the suite's runtime folder, each waiting a bounded time for its reply.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/messages.h"
#include "tests/support/journey.h"
#include "workbench/messages.h"

namespace vx::test::journey {

// How long a sender waits for the workbench's reply to one announcement.
inline constexpr int kReceiveReplyTimeoutMs = 15000;

// The workbench's window as the suite's programs reach it (the test's runtime folder becomes the
// suite's); invalid when it is not published.
inline platform::RemoteWindow ReachWorkbench(Suite& suite, const std::string& title) {
  std::string root = suite.Home();
  root.resize(root.size() - std::string("home/").size());
  ::setenv("XDG_RUNTIME_DIR", (root + "run").c_str(), 1);
  return platform::FindWindowByTitle(title);
}

// Announces `name` (relative to the receive folder); the reply, nullopt when none came in time.
inline std::optional<std::intptr_t> AnnounceReceived(const platform::RemoteWindow& workbench,
                                                     const std::string& name) {
  return workbench.SendCopyData(77, COPYDATA_RECEIVED_FILE, name, kReceiveReplyTimeoutMs);
}

}  // namespace vx::test::journey

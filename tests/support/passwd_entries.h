// Users the machine does not know (another_user.h's group members), known to the password
// database of one child: the child enters a mount namespace of its own in which /etc/passwd is a
// copy with their lines added, so getpwuid() there gives them a home. Nothing outside the child
// sees the copy.
//
// Contract: header only, no Qt, root only. `act` runs in a forked child of a program with
// threads: the same contract as another_user.h's.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/another_user.h"

namespace vx::test {

// A passwd line for `uid` of kSharedGroup with the home `home`.
inline std::string PasswdLine(uid_t uid, const std::string& home) {
  return "member" + std::to_string(uid) + ":x:" + std::to_string(uid) + ":" +
         std::to_string(kSharedGroup) + "::" + home + ":/bin/sh";
}

// Runs `act` in a child whose /etc/passwd also has `lines`; the copy is written to `scratch`
// first. The child's exit code is what `act` returns; 77 where no such child can be had (not
// root, or the mounts are refused), -1 when it did not end within `limit`.
inline int RunWithPasswdEntries(const std::vector<std::string>& lines, const std::string& scratch,
                                const std::function<int()>& act,
                                std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  if (::geteuid() != 0) return 77;
  {
    std::ifstream in("/etc/passwd", std::ios::binary);
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    for (const std::string& line : lines) out << line << '\n';
    if (!out.flush()) return 77;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(scratch.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
      ::_exit(77);
    ::_exit(act());
  }
  return child < 0 ? 77 : WaitForChild(child, limit);
}

}  // namespace vx::test

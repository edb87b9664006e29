// Acting as a user other than the test's own, for tests of what another user (or the same folder
// reached by two users) may do. Root drops to nobody; anyone else enters a user namespace whose
// uid 1 is one of the user's subordinate uids (/etc/subuid, mapped with newuidmap from Debian's
// uidmap), which the kernel knows as no one this user is. Files the other user makes belong to
// AnotherUserUid() as the test sees them.
//
// Contract: header only, no Qt. The child runs after fork in a program with threads: `act` makes
// only calls that are safe there (system calls; glibc's malloc is usable after its fork).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vx::test {

inline constexpr uid_t kNobody = 65534;

// The first of this user's subordinate uids (/etc/subuid), or -1.
inline long SubordinateUid() {
  const passwd* pw = getpwuid(getuid());
  const std::string name = pw ? pw->pw_name : "", uid = std::to_string(getuid());
  std::ifstream in("/etc/subuid");
  for (std::string line; std::getline(in, line);) {
    const std::size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string who = line.substr(0, a);
    if (who == name || who == uid) return std::stol(line.substr(a + 1, b - a - 1));
  }
  return -1;
}

// The uid the other user's files have as the test sees them; nullopt (and `problem` set) when no
// other user can be had here.
inline std::optional<uid_t> AnotherUserUid(std::string* problem = nullptr) {
  if (geteuid() == 0) return kNobody;
  const long subordinate = SubordinateUid();
  if (subordinate < 0) {
    if (problem) *problem = "not root, and no subordinate uids for this user in /etc/subuid";
    return std::nullopt;
  }
  return static_cast<uid_t>(subordinate);
}

namespace another_user_detail {

// Maps uid 0 of the user namespace of `pid` to this user and uid 1 to `subordinate`.
inline bool MapUids(pid_t pid, long subordinate) {
  std::vector<std::string> args = {
      "newuidmap", std::to_string(pid),         "0", std::to_string(getuid()), "1",
      "1",         std::to_string(subordinate), "1"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t helper = -1;
  int status = 0;
  return posix_spawnp(&helper, "newuidmap", nullptr, nullptr, argv.data(), environ) == 0 &&
         waitpid(helper, &status, 0) == helper && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace another_user_detail

// Forks a child that runs `act` as another user; its exit code is what `act` returns, 3 when it
// could not become another user. -1 and `problem` set when no other user can be had.
inline pid_t ForkAsAnotherUser(const std::function<int()>& act, std::string* problem) {
  const bool root = geteuid() == 0;
  const long subordinate = root ? -1 : SubordinateUid();
  if (!root && subordinate < 0) {
    *problem = "not root, and no subordinate uids for this user in /etc/subuid";
    return -1;
  }
  int up[2], down[2];
  if (pipe2(up, O_CLOEXEC) != 0) return -1;
  if (pipe2(down, O_CLOEXEC) != 0) {
    close(up[0]);
    close(up[1]);
    return -1;
  }
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls here: the parent has threads.
    if (root) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
    } else {
      char c = unshare(CLONE_NEWUSER) == 0 ? 1 : 0;
      if (write(up[1], &c, 1) != 1 || c == 0) _exit(3);
      if (read(down[0], &c, 1) != 1 || c == 0) _exit(3);
      if (setresuid(1, 1, 1) != 0) _exit(3);
    }
    _exit(act());
  }
  close(up[1]);
  close(down[0]);
  bool ok = child > 0;
  if (ok && !root) {
    char c = 0;
    const bool entered = read(up[0], &c, 1) == 1 && c == 1;
    ok = entered && another_user_detail::MapUids(child, subordinate);
    c = ok ? 1 : 0;
    (void)!write(down[1], &c, 1);
    if (!ok) {
      waitpid(child, nullptr, 0);
      *problem = entered ? "newuidmap could not map a subordinate uid (Debian's uidmap)"
                         : "the kernel allows no user namespace here";
    }
  }
  close(up[0]);
  close(down[1]);
  return ok ? child : -1;
}

// Whether a child can become another user here at all; `problem` says why not. Tests that need
// one skip with that reason on a machine that cannot provide one.
inline bool CanActAsAnotherUser(std::string* problem) {
  const pid_t child = ForkAsAnotherUser([] { return 0; }, problem);
  if (child < 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *problem = "a child could not become another user";
    return false;
  }
  return true;
}

// Waits for the child at most `limit`: its exit code, or -1 when it did not end in time (it is
// killed then) or ended by a signal.
inline int WaitForChild(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two users of one group, as a folder a group shares meets them: uids 2001 and 2002, both of
// group 3000 (their only group), who are no one else on the machine.
inline constexpr uid_t kGroupMemberA = 2001;
inline constexpr uid_t kGroupMemberB = 2002;
inline constexpr gid_t kSharedGroup = 3000;

// Forks a child that runs `act` as `uid` of group `gid` alone, under `mask`; its exit code is what
// `act` returns, 3 when it could not become that user. Only root can be two chosen users of one
// group: -1 and `problem` set elsewhere. Same contract for `act` as ForkAsAnotherUser.
inline pid_t ForkAsGroupMember(uid_t uid, gid_t gid, mode_t mask, const std::function<int()>& act,
                               std::string* problem) {
  if (geteuid() != 0) {
    *problem = "only root can act as two users of one group (setgroups, setgid, setuid)";
    return -1;
  }
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls here: the parent has threads.
    if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(3);
    umask(mask);
    _exit(act());
  }
  if (child < 0) *problem = "fork failed";
  return child;
}

// Runs `act` as the group member `uid` (group kSharedGroup) under `mask` and waits for it at most
// `limit`: its exit code, 3 when it could not become the user, -1 when it did not end in time or
// could not be started (`problem` says why).
inline int RunAsGroupMember(uid_t uid, mode_t mask, const std::function<int()>& act,
                            std::string* problem,
                            std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const pid_t child = ForkAsGroupMember(uid, kSharedGroup, mask, act, problem);
  return child < 0 ? -1 : WaitForChild(child, limit);
}

}  // namespace vx::test

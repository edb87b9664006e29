// Which machine a process number means something on: the host's name, this boot of it (as
// Emacs's lock files name them, `user@host.pid:boot`) and the process-number space (a container
// has its own). What holds a process number in a place several machines share (a home on NFS)
// holds these too, so that only that machine judges whether the process still runs.
//
// Contract: plain POSIX, any thread. The host's name is read afresh at each call; the boot and the
// process-number space, which stay the same for a process's whole life, once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Words without blanks ("-" for what could not be read), fit for a line of words.
struct Machine {
  std::string host;  // the host name
  std::string boot;  // /proc/sys/kernel/random/boot_id
  std::string pids;  // the process-number space (its inode under /proc/self/ns/pid)
  bool operator==(const Machine&) const = default;
};
Machine ThisMachine();

// A short mark of a machine for file names: 18 hexadecimal digits, 6 for each of host, boot and
// process-number space, so that a mark alone still tells "this host booted again" apart.
std::string MachineMark(const Machine& m);
inline constexpr std::size_t kMachineMarkLength = 18;

// The start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), which
// tells a process from a later one given the same number; 0 when it does not run here (a zombie,
// ended but not yet reaped, included).
unsigned long long ProcessStartTime(long pid);

enum class ProcessJudged {
  kRuns,
  kEnded,
  kUnknown,  // on another machine or process-number space: counts as running
};

// Whether the process `pid`, started at `start` (ProcessStartTime; 0: whenever), on machine `m`
// still runs. Judged only where `m` is this machine; a machine of this host name booted since
// runs none of its processes any more (the Emacs rule); any other machine is unknown.
ProcessJudged JudgeProcess(const Machine& m, long pid, unsigned long long start = 0);
// The same for a machine known by its MachineMark only.
ProcessJudged JudgeMarkedProcess(std::string_view mark, long pid);

}  // namespace platform

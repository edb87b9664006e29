#include "platform/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"

namespace platform {
namespace {

// Reads a small file whole (a /proc value); empty when it cannot be read. /proc/<pid>/stat holds
// 52 fields of up to 20 digits each after a name of up to 64 bytes: the buffer holds all of it.
std::string ReadSmall(const char* path) {
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return {};
  char buffer[4096];
  std::size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = ::read(fd.Get(), buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return std::string(buffer, got);
}

std::string Word(const std::string& text) {
  std::string word;
  for (const char c : text)
    if (c > ' ' && c != 0x7f) word += c;
  return word.empty() ? std::string("-") : word;
}

// FNV-1a, cut to 24 bits: six hexadecimal digits.
std::string Mark6(const std::string& text) {
  std::uint32_t h = 2166136261u;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  char out[8];
  std::snprintf(out, sizeof out, "%06x", static_cast<unsigned>((h ^ (h >> 24)) & 0xffffffu));
  return out;
}

}  // namespace

Machine ThisMachine() {
  // This boot and the process's own number space stay what they were for its whole life, so they
  // are read once; the host may be renamed, and a name is one call away.
  static const Machine fixed = [] {
    Machine m;
    m.boot = Word(ReadSmall("/proc/sys/kernel/random/boot_id"));
    struct stat st {};
    m.pids = ::stat("/proc/self/ns/pid", &st) == 0 ? std::to_string(st.st_ino) : std::string("-");
    return m;
  }();
  Machine m = fixed;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) m.host = host;
  m.host = Word(m.host);
  return m;
}

std::string MachineMark(const Machine& m) { return Mark6(m.host) + Mark6(m.boot) + Mark6(m.pids); }

namespace {

// The fields of /proc/<pid>/stat after the process's name, from its state (field 3) on; "" when
// it cannot be read. The name in parentheses may hold blanks and parentheses: fields count from
// the last ')'.
std::string StatFields(long pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const std::string text = ReadSmall(path.c_str());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  const std::size_t state = text.find_first_not_of(' ', close + 1);
  return state == std::string::npos ? std::string() : text.substr(state);
}

}  // namespace

unsigned long long ProcessStartTime(long pid) {
  if (pid <= 0) return 0;
  const std::string fields = StatFields(pid);
  if (fields.empty()) return 0;
  const char* at = fields.c_str();
  // A process that ended but was not yet reaped by its parent (a zombie) runs no more.
  if (*at == 'Z' || *at == 'X' || *at == 'x') return 0;
  for (int field = 3; field <= 22; ++field) {
    while (*at == ' ') ++at;
    if (field == 22) return std::strtoull(at, nullptr, 10);
    while (*at != ' ' && *at != '\0') ++at;
    if (*at == '\0') return 0;
  }
  return 0;
}

namespace {

ProcessJudged JudgeHere(long pid, unsigned long long start) {
  if (pid <= 0) return ProcessJudged::kUnknown;
  if (start != 0)
    return ProcessStartTime(pid) == start ? ProcessJudged::kRuns : ProcessJudged::kEnded;
  if (::kill(static_cast<pid_t>(pid), 0) != 0)
    return errno == ESRCH ? ProcessJudged::kEnded : ProcessJudged::kRuns;
  // Not yet reaped: there, but no longer running.
  return StatFields(pid).starts_with('Z') ? ProcessJudged::kEnded : ProcessJudged::kRuns;
}

}  // namespace

ProcessJudged JudgeProcess(const Machine& m, long pid, unsigned long long start) {
  const Machine here = ThisMachine();
  if (m.host != here.host) return ProcessJudged::kUnknown;
  if (m.boot != here.boot)
    return m.boot == "-" || here.boot == "-" ? ProcessJudged::kUnknown : ProcessJudged::kEnded;
  if (m.pids != here.pids) return ProcessJudged::kUnknown;
  return JudgeHere(pid, start);
}

ProcessJudged JudgeMarkedProcess(std::string_view mark, long pid) {
  const std::string here = MachineMark(ThisMachine());
  if (mark.size() != here.size()) return ProcessJudged::kUnknown;
  if (mark.substr(0, 6) != std::string_view(here).substr(0, 6)) return ProcessJudged::kUnknown;
  if (mark.substr(6, 6) != std::string_view(here).substr(6, 6)) return ProcessJudged::kEnded;
  if (mark.substr(12) != std::string_view(here).substr(12)) return ProcessJudged::kUnknown;
  return JudgeHere(pid, 0);
}

}  // namespace platform

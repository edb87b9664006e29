// Starts a helper program with a library preloaded into it (LD_PRELOAD), for the tests that
// stand for a file system's rules by a preloaded library.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vx::test {

// Starts `args` (args[0] the program's path) with `library` preloaded and the variables `env`
// ("NAME=value") added to this process's environment; its process id, or -1.
inline pid_t StartPreloaded(std::vector<std::string> args, const std::string& library,
                            std::vector<std::string> env) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  env.push_back("LD_PRELOAD=" + library);
  // A build with the address sanitizer lets the preloaded library come first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                ":verify_asan_link_order=0");
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("LD_PRELOAD=") &&
        !std::string_view(*e).starts_with("ASAN_OPTIONS="))
      env.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return child;
}

}  // namespace vx::test

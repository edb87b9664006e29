// The process's local time in another zone while a test needs it: TZ set and the C library told
// (tzset), the zone before put back when the object goes.
//
// Contract: header only; one object at a time, on the thread that reads local times.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace vx::test {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) {
    if (const char* before = getenv("TZ")) before_ = before;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (before_)
      setenv("TZ", before_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> before_;
};

}  // namespace vx::test

// A test that makes a library throw through its own code: what the library had built when the
// exception passed (DCMTK's half-read items, Qt's copy of the event being delivered) is lost,
// since neither is exception-safe. Those losses are the library's, so while a LeaksIgnored lives
// the leak checker counts nothing this thread allocates. Without the sanitizer it does nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VX_TEST_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_TEST_LEAK_CHECKED 1
#endif
#endif

#if defined(VX_TEST_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace vx::test {

class LeaksIgnored {
 public:
  LeaksIgnored() {
#if defined(VX_TEST_LEAK_CHECKED)
    __lsan_disable();
#endif
  }
  ~LeaksIgnored() {
#if defined(VX_TEST_LEAK_CHECKED)
    __lsan_enable();
#endif
  }
  LeaksIgnored(const LeaksIgnored&) = delete;
  LeaksIgnored& operator=(const LeaksIgnored&) = delete;
};

}  // namespace vx::test

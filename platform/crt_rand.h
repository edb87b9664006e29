// The C runtime's rand() sequence, for tables and textures that the programs define by it (the
// render core's noise texture): s = s * 214013 + 2531011 modulo 2^32, value (s >> 16) & 0x7FFF.
// Like the runtime the programs were written for, each thread has its own state, which starts at
// 1 and changes only through CrtSrand; nothing else in the process draws from it.
#pragma once

#include <cstdint>

namespace platform {

namespace crt_rand_detail {
inline thread_local std::uint32_t state = 1;
}  // namespace crt_rand_detail

// The next value, 0 to 32767.
inline int CrtRand() {
  std::uint32_t& s = crt_rand_detail::state;
  s = s * 214013u + 2531011u;
  return int((s >> 16) & 0x7FFFu);
}

inline void CrtSrand(std::uint32_t seed) { crt_rand_detail::state = seed; }

}  // namespace platform

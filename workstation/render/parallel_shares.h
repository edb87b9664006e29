// Work over a range of items split in shares, one thread a share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vx::tridex {

// Samples a thread is worth starting for.
inline constexpr std::size_t kSamplesPerThread = 32768;

// Runs work(first, end) over [0, count) items of `samples` samples each, on up to eight threads
// (one for little work: a thread costs more than it saves there); the last share on this one.
template <class Work>
void RunInShares(int count, std::size_t samples, const Work& work) {
  const std::size_t worth =
      std::max<std::size_t>(1, std::size_t(std::max(0, count)) * samples / kSamplesPerThread);
  const int threads =
      int(std::min<std::size_t>(worth, std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
  const int share = std::max(1, (count + threads - 1) / threads);
  // A helper thread's exception (out of memory) is handed to the caller, never left to end the
  // program; a thread that cannot be started leaves its share to this one.
  std::mutex failureLock;
  std::exception_ptr failure;
  auto guarded = [&](int first, int end) {
    try {
      work(first, end);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(std::size_t(threads));
  int i = 0;
  try {
    for (; i + share < count; i += share) pool.emplace_back(guarded, i, i + share);
  } catch (const std::system_error&) {
  }
  guarded(i, count);
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vx::tridex

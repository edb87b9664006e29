// Decodes frames one after another, as a receiver does with a connection's bytes. Every frame
// accepted must encode back to exactly the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  while (!bytes.empty()) {
    platform::wire::Frame frame;
    std::size_t used = 0;
    if (platform::wire::Decode(bytes, &frame, &used) != platform::wire::DecodeResult::Ok) break;
    if (used == 0 || used > bytes.size()) std::abort();
    if (platform::wire::Encode(frame) != bytes.substr(0, used)) std::abort();
    bytes.remove_prefix(used);
  }
  return 0;
}

// Outside bytes through the text converters: whatever comes in, valid UTF-8 comes out, and cuts
// are prefixes that respect the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  const std::string decoded = platform::FromAnsi(in);
  Check(platform::IsValidUtf8(decoded));
  // Text that is already valid UTF-8 must come back byte for byte.
  if (platform::IsValidUtf8(in)) Check(decoded == in);

  // The first byte picks a limit from 0 to size inclusive: with 4 bytes and a first byte of 7, 7 %
  // 5 gives 2. Empty input has no data[0] to read.
  const std::size_t limit = size == 0 ? 0 : data[0] % (size + 1);
  const std::string cut = platform::CutUtf8(in, limit);
  Check(cut.size() <= limit && in.starts_with(cut));
  // Only the cut of decoded must be valid, since the raw input may be broken before any cut.
  Check(platform::IsValidUtf8(platform::CutUtf8(decoded, limit)));

  Check(platform::IsValidUtf8(platform::Utf16LeToUtf8(in)));

  const std::string_view a = in.substr(0, size / 2), b = in.substr(size / 2);
  const int ab = platform::CompareNoCase(a, b), ba = platform::CompareNoCase(b, a);
  // Swapping the arguments must flip the sign.
  Check((ab < 0) == (ba > 0) && (ab == 0) == platform::EqualsNoCase(a, b));
  Check(platform::EqualsNoCase(platform::ToUpperAscii(a), platform::ToLowerAscii(a)));
  return 0;
}

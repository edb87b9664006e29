// File names found beside a user's files, judged as leftovers of a cut-off save: whatever the
// name, the judges agree with each other and a name that is no save's is never judged gone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/files.h"
#include "platform/profile.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::optional<long> writer = platform::ReplacingTempOwner(name);
  if (writer) Check(*writer > 0);
  if (platform::ReplacingTempWriterGone(name)) Check(writer.has_value());
  const std::optional<long> profileWriter = platform::ProfileWriteTempOwner(name);
  if (writer) Check(profileWriter == writer);
  if (platform::ProfileWriteTempWriterGone(name)) Check(profileWriter.has_value());
  return 0;
}

// Files the launcher takes from outside before it installs them (a download, a copy from the LAN
// share) and the entries of a LAN update configuration: the version marker search must never read
// outside the file or loop without end, a file is accepted only with a marker, of a known size
// and, when it is a program image, whole, and an entry splits into exactly one field more than it
// has separators, none of which is left in a field, and none of which names the launcher's own
// files unnoticed.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/install.h"
#include "launcher/update_check.h"
#include "platform/text.h"
#include "platform/version.h"
#include "shared/date_version.h"
#include "shared/program_image.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

size_t Separators(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',' || text[i] == '/' || text[i] == '\\') {
      ++n;
    } else if (text.substr(i, 3) == "\xEF\xBC\x8C") {
      ++n;
      i += 2;
    }
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::vector<std::string> fields = vx::launcher::SplitLanEntry(bytes);
  Check(fields.size() == Separators(bytes) + 1);
  for (const std::string& field : fields) {
    Check(Separators(field) == 0);
    // The launcher's own names are never an item's, however they are spelled: its temporary
    // names for any file, its lock and its folders.
    if (!field.empty()) {
      Check(vx::launcher::IsLauncherOwnName(field + ".download"));
      Check(vx::launcher::IsLauncherOwnName(field + ".lancopy"));
      Check(vx::launcher::IsLauncherOwnName(field + ".vxnew"));
    }
    if (platform::EqualsNoCase(field, ".vxrenova.LOCK") ||
        platform::EqualsNoCase(field, "VXTEMP") || platform::EqualsNoCase(field, "vxbackup"))
      Check(vx::launcher::IsLauncherOwnName(field));
  }

  vx::DateVersion split;
  vx::SplitDateVersion(&split, bytes);
  Check(vx::DateValueOfText(bytes) == 0 || split.DateValue() == vx::DateValueOfText(bytes));

  // A real file: the acceptance check refuses links, /proc/self/fd/N included.
  static const std::string path = "/tmp/fuzz_update_files_" + std::to_string(::getpid());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(fd);
  if (written == size) {
    const bool marked = platform::ReadFileVersion(path).has_value();
    vx::DateVersion version;
    Check((vx::ReadFileDateVersion(path, &version) == 0) == marked);
    const bool image = size >= 4 && std::memcmp(data,
                                                "\x7f"
                                                "ELF",
                                                4) == 0;
    bool whole = false;
    if (const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); in >= 0) {
      whole = vx::IsCompleteProgramImage(in, static_cast<std::int64_t>(size));
      ::close(in);
    }
    vx::launcher::Expectation program;
    program.program = true;
    program.size = static_cast<std::int64_t>(size);
    const std::string why = vx::launcher::CheckCandidate(path, program);
    Check(why.empty() == (marked && size > 0 && whole));
    vx::launcher::Expectation sized;
    sized.size = static_cast<std::int64_t>(size);
    Check(vx::launcher::CheckCandidate(path, sized).empty() == (size > 0 && (!image || whole)));
    // A size nobody could verify is never accepted.
    Check(!vx::launcher::CheckCandidate(path, vx::launcher::Expectation{}).empty());
  }
  ::unlink(path.c_str());
  return 0;
}

// The exchange file: how an outside program hands the workbench a list of files to load. Its
// path is the second argument of the workbench's command line (startup.h); the main window reads
// it on WM_IMPORT_EXCHANGE_FILE, every time afresh, so one file may be imported again.
//
//   [Voxamo]
//   Version=20210606          must be exactly this
//   Path=/data/study/         put unchanged in front of every file value
//   File_0=CT/IM0001.dcm      file names or relative paths; the list ends at the first
//   File_1=CT/IM0002.dcm      key that is missing or empty
//
// Read with the profile rules (platform/profile.h): blanks and one pair of quotes around a value
// are dropped, a missing or unreadable file (a folder, a pipe) reads as one without keys. A value
// longer than kExchangeValueChars characters is never cut (its first part may name another
// file): a file entry that long is refused by its key, a Path that long refuses every entry.
// Plain file work, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vx {

inline constexpr char kExchangeSection[] = "Voxamo";
inline constexpr char kExchangeVersion[] = "20210606";
// The longest value taken (the callers' 1023-character buffer with its zero); longer ones are
// refused.
inline constexpr std::size_t kExchangeValueChars = 1022;
// Told to the user when the file is not an exchange file of this version.
inline constexpr char kExchangeVersionError[] = "交换文件版本错误或者不是交换文件";

enum class ExchangeRead {
  kNoFile,        // empty path, or nothing of that name: nothing to do
  kWrongVersion,  // tell the user kExchangeVersionError
  kRead,          // `files` holds Path + File_n for n = 0, 1, ... (possibly none)
};

// An entry that was not taken: its key ("File_7", or "Path" when the folder prefix itself is too
// long and the file lists no entry) and its value's first characters.
struct ExchangeRefusal {
  std::string key;
  std::string start;
  bool byPath = false;  // refused because Path is too long, not for its own length
};
// Why an entry under a Path too long was not loaded.
inline constexpr char kExchangePathTooLongReason[] =
    "交换文件的 Path 超过 1022 个字符，整个列表未加载";
// How many characters of a refused value name it.
inline constexpr std::size_t kExchangeRefusalChars = 60;

// Empties `files` (and `refused` when given), then reads the exchange file at `path`. Entries
// too long to take whole are left out of `files` and listed in `refused`; the list still ends at
// the first missing or empty key.
ExchangeRead ReadExchangeFile(const std::string& path, std::vector<std::string>& files,
                              std::vector<ExchangeRefusal>* refused = nullptr);

}  // namespace vx

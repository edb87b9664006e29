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
// are dropped, a missing or unreadable file (a folder, a pipe) reads as one without keys. Each
// value is cut to its first kExchangeValueChars characters. Plain file work, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vx {

inline constexpr char kExchangeSection[] = "Voxamo";
inline constexpr char kExchangeVersion[] = "20210606";
// A value beyond this many characters is cut (a 1023-character buffer with its zero).
inline constexpr std::size_t kExchangeValueChars = 1022;
// Told to the user when the file is not an exchange file of this version.
inline constexpr char kExchangeVersionError[] = "交换文件版本错误或者不是交换文件";

enum class ExchangeRead {
  kNoFile,        // empty path, or nothing of that name: nothing to do
  kWrongVersion,  // tell the user kExchangeVersionError
  kRead,          // `files` holds Path + File_n for n = 0, 1, ... (possibly none)
};

// Empties `files`, then reads the exchange file at `path`.
ExchangeRead ReadExchangeFile(const std::string& path, std::vector<std::string>& files);

}  // namespace vx

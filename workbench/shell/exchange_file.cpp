#include "workbench/shell/exchange_file.h"

#include "platform/profile.h"
#include "platform/text.h"
#include "shared/utility.h"

namespace vx {

namespace {

// A value of at most kExchangeValueChars characters: the profile cuts by bytes, so room for the
// widest characters is asked for and the characters are counted here.
std::string ReadValue(const platform::ProfileSnapshot& ini, const std::string& key) {
  const std::string value = ini.GetString(kExchangeSection, key, "", kExchangeValueChars * 4 + 1);
  return std::string(platform::FirstUtf8Chars(value, kExchangeValueChars));
}

}  // namespace

ExchangeRead ReadExchangeFile(const std::string& path, std::vector<std::string>& files) {
  files.clear();
  if (path.empty() || !FileExists(path)) return ExchangeRead::kNoFile;
  // One read of the file for all its keys: a list of thousands of files stays one pass.
  const platform::ProfileSnapshot ini(path);
  if (ReadValue(ini, "Version") != kExchangeVersion) return ExchangeRead::kWrongVersion;
  const std::string folder = ReadValue(ini, "Path");
  for (int n = 0;; ++n) {
    const std::string name = ReadValue(ini, platform::Format("File_%d", n));
    if (name.empty()) break;
    files.push_back(folder + name);
  }
  return ExchangeRead::kRead;
}

}  // namespace vx

#include "workbench/shell/exchange_file.h"

#include "platform/profile.h"
#include "platform/text.h"
#include "shared/utility.h"

namespace vx {

namespace {

// The value, with room for one character beyond kExchangeValueChars of the widest kind: the
// profile cuts by bytes, so a value longer than the limit still comes back longer than it.
std::string ReadValue(const platform::ProfileSnapshot& ini, const std::string& key) {
  return ini.GetString(kExchangeSection, key, "", (kExchangeValueChars + 1) * 4 + 1);
}

bool TooLong(const std::string& value) {
  return platform::CountUtf8Chars(value) > kExchangeValueChars;
}

ExchangeRefusal Refusal(const std::string& key, const std::string& value) {
  return {key, std::string(platform::FirstUtf8Chars(value, kExchangeRefusalChars))};
}

}  // namespace

ExchangeRead ReadExchangeFile(const std::string& path, std::vector<std::string>& files,
                              std::vector<ExchangeRefusal>* refused) {
  files.clear();
  if (refused != nullptr) refused->clear();
  if (path.empty() || !FileExists(path)) return ExchangeRead::kNoFile;
  // One read of the file for all its keys: a list of thousands of files stays one pass.
  const platform::ProfileSnapshot ini(path);
  if (ReadValue(ini, "Version") != kExchangeVersion) return ExchangeRead::kWrongVersion;
  const std::string folder = ReadValue(ini, "Path");
  const bool folderTooLong = TooLong(folder);
  for (int n = 0;; ++n) {
    const std::string key = platform::Format("File_%d", n);
    const std::string name = ReadValue(ini, key);
    if (name.empty()) break;
    // Under a Path too long every entry is refused, and said to be, one by one.
    if (folderTooLong || TooLong(name)) {
      if (refused != nullptr) {
        refused->push_back(Refusal(key, name));
        refused->back().byPath = folderTooLong;
      }
      continue;
    }
    files.push_back(folder + name);
  }
  if (folderTooLong && refused != nullptr && refused->empty()) {
    refused->push_back(Refusal("Path", folder));
    refused->back().byPath = true;
  }
  return ExchangeRead::kRead;
}

}  // namespace vx

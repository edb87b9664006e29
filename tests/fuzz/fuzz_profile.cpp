// Profile files from outside, decoded and edited in memory. Checks the promises the settings code
// relies on: a write reads back, leaves every other key's value alone, and deletes really delete;
// and a snapshot of the bytes answers exactly as the per-call lookup does, as does a snapshot of
// named keys for those keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "platform/text.h"

namespace {

namespace pd = platform::profile_detail;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A file name in a profile's folder: a write's temporary file names its writer, nothing else
  // does.
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  if (const std::optional<long> writer = platform::ProfileWriteTempOwner(name)) {
    Check(*writer > 0);
    Check(name.starts_with(".vxprofile-" + std::to_string(*writer) + "-") &&
          name.ends_with(".tmp"));
  }
  const std::string text =
      platform::DecodeProfileBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  Check(platform::IsValidUtf8(text));

  // A sample of what the file holds, with the values it reads as.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> values;
  const std::vector<std::string> sections = pd::SectionNames(text);
  for (std::size_t s = 0; s < sections.size() && s < 4; ++s) {
    const std::vector<std::string> keys = pd::KeyNames(text, sections[s]);
    for (std::size_t k = 0; k < keys.size() && k < 4; ++k) {
      const std::optional<std::string> v = pd::Lookup(text, sections[s], keys[k]);
      Check(v.has_value());
      pairs.emplace_back(sections[s], keys[k]);
      values.push_back(*v);
    }
  }
  // The snapshot against the lookup, for the file's own names in other spellings and for names
  // taken from the input's first bytes.
  const platform::ProfileSnapshot snapshot = platform::ProfileSnapshot::FromBytes(
      std::string_view(reinterpret_cast<const char*>(data), size));
  Check(snapshot.Sections() == sections);
  const std::size_t unlimited = text.size() + 2;
  auto sameAnswer = [&](std::string_view section, std::string_view key) {
    const std::optional<std::string> v = pd::Lookup(text, section, key);
    Check(snapshot.HasKey(section, key) == v.has_value());
    Check(snapshot.GetString(section, key, "\x01", unlimited) == (v ? *v : "\x01"));
  };
  std::vector<std::string> names = {"", " "};
  for (std::size_t s = 0; s < sections.size() && s < 4; ++s) {
    names.push_back(sections[s]);
    names.push_back(" " + platform::ToUpperAscii(sections[s]) + "\t");
    Check(snapshot.Keys(sections[s]) == pd::KeyNames(text, sections[s]));
  }
  for (std::size_t cut = 1; cut <= 8 && cut <= text.size(); cut *= 2)
    names.push_back(text.substr(0, cut));
  for (const auto& [section, key] : pairs) {
    names.push_back(key);
    names.push_back(platform::ToLowerAscii(key) + " ");
  }
  for (std::size_t s = 0; s < names.size() && s < 12; ++s) {
    Check(snapshot.Keys(names[s]) == pd::KeyNames(text, names[s]));
    for (std::size_t k = 0; k < names.size() && k < 24; ++k) sameAnswer(names[s], names[k]);
  }
  // A snapshot of some of those keys, read only as far as they need, answers for them alike.
  std::vector<platform::ProfileKey> named;
  for (std::size_t s = 0; s < names.size() && s < 6; ++s)
    for (std::size_t k = s; k < names.size() && k < s + 4; ++k)
      named.push_back({names[s], names[k]});
  const platform::ProfileSnapshot keyed = platform::ProfileSnapshot::KeysFromBytes(
      std::string_view(reinterpret_cast<const char*>(data), size), platform::ProfileKeys(named));
  for (const platform::ProfileKey& k : named) {
    Check(keyed.HasKey(k.section, k.key) == snapshot.HasKey(k.section, k.key));
    Check(keyed.GetString(k.section, k.key, "\x01", unlimited) ==
          snapshot.GetString(k.section, k.key, "\x01", unlimited));
  }

  auto othersUnchanged = [&](const std::string& t, std::string_view section, std::string_view key) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (platform::EqualsNoCase(pairs[i].first, section) &&
          platform::EqualsNoCase(pairs[i].second, key)) {
        continue;
      }
      Check(pd::Lookup(t, pairs[i].first, pairs[i].second) == values[i]);
    }
  };

  // Set, delete the key, delete the section.
  std::string t = text;
  Check(pd::ApplyWrite(t, "Fz", "k", "v1"));
  Check(pd::Lookup(t, "fz", "K") == "v1");
  othersUnchanged(t, "Fz", "k");
  Check(pd::ApplyWrite(t, "Fz", "k", std::nullopt));
  Check(!pd::Lookup(t, "Fz", "k"));
  othersUnchanged(t, "Fz", "k");
  Check(pd::ApplyWrite(t, "fZ", std::nullopt, std::nullopt));
  for (const auto& s : pd::SectionNames(t)) Check(!platform::EqualsNoCase(s, "Fz"));

  // Overwrite a key the file already has, with the file's own spelling of its names.
  if (!pairs.empty()) {
    std::string u = text;
    const auto& [section, key] = pairs.front();
    if (pd::ApplyWrite(u, section, key, "new value")) {
      Check(pd::Lookup(u, section, key) == "new value");
      othersUnchanged(u, section, key);
    } else {
      Check(u == text);
    }
  }
  return 0;
}

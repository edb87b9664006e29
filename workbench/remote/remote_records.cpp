/*
 * Turns a search reply into study records and fills text templates from them. The list cuts the
 * reply into parts, each record splits its part into pairs, and the mapped fields are then looked
 * up among those pairs. Template expansion goes back to the same pairs by key, so it also reaches
 * values that have no mapped field. Parsing does not check the reply's form itself; that test is a
 * separate function for the caller to run first.
 */
#include "workbench/remote/remote_records.h"

#include "platform/text.h"

namespace vx {

namespace {

// Parts shorter than this hold no study worth reading (the profile's rule).
constexpr std::size_t kShortestPart = 10;

// One lasting empty string, so that a lookup without a match can still return a reference.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

// The cast matters where char is signed: bytes of 0x80 and above, as in UTF-8 text, would
// otherwise be negative and count as control characters.
bool UnsafeInFileName(std::string_view value) {
  if (value == "." || value == "..") return true;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

int RemoteStudyRecord::ParseRecord(std::string_view part, const RemoteFieldKeys& keys) {
  pairs.clear();
  int quote = 0;  // quotes seen in the current cycle of four
  std::size_t keyStart = 0, valueStart = 0;
  std::string key;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '"') continue;
    switch (quote) {
      case 0: keyStart = i + 1; break;
      case 1: key.assign(part.substr(keyStart, i - keyStart)); break;
      case 2: valueStart = i + 1; break;
      default:
        // For "id":"7" the quotes stand at 0, 3, 5 and 7, giving the key from 1 to 2 and the value
        // at 6. A pair with an empty key is dropped with its value.
        if (!key.empty())
          pairs.push_back({std::move(key), std::string(part.substr(valueStart, i - valueStart))});
        key.clear();
        break;
    }
    quote = (quote + 1) % 4;
  }
  MapFields(keys);
  // A study ID can only come from a stored pair, so the count is at least 1 whenever it is
  // returned.
  return studyId.empty() ? 0 : static_cast<int>(pairs.size());
}

// Copies out of the pairs, so it must run after they are filled and again if they change.
void RemoteStudyRecord::MapFields(const RemoteFieldKeys& keys) {
  auto field = [this](const std::string& name) {
    return name.empty() ? std::string() : ValueOf(name);
  };
  studyId = field(keys.studyId);
  patientId = field(keys.patientId);
  patientName = field(keys.patientName);
  patientSex = field(keys.patientSex);
  modality = field(keys.modality);
  studyDate = field(keys.studyDate);
  patientFileSize = field(keys.patientFileSize);
  patientBirthday = field(keys.patientBirthday);
  zipFileSize = field(keys.zipFileSize);
  uploadDate = field(keys.uploadDate);
  uploadTime = field(keys.uploadTime);
}

const std::string& RemoteStudyRecord::ValueOf(std::string_view key) const {
  for (const RemotePair& p : pairs)
    if (p.key == key) return p.value;
  return EmptyText();
}

void RemoteStudyList::Parse(std::string_view reply, const RemoteFieldKeys& keys,
                            std::size_t limit) {
  Clear();
  std::size_t start = 0;
  for (;;) {
    // [{"id":"7"},{"id":"8"}] gives two parts of 10 characters, which just pass, and a final "]"
    // that is too short.
    const std::size_t end = reply.find('}', start);
    const std::string_view part =
        reply.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (platform::CountUtf8Chars(part) >= kShortestPart) {
      RemoteStudyRecord record;
      if (record.ParseRecord(part, keys) != 0) {
        // Tested only once a further study is found: with a limit of 2, two studies leave the flag
        // false and a third sets it.
        if (records_.size() >= limit) {
          more_ = true;
          return;
        }
        records_.push_back(std::move(record));
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

const RemoteStudyRecord* RemoteStudyList::FindByStudyId(std::string_view studyId) const {
  for (const RemoteStudyRecord& r : records_)
    if (r.studyId == studyId) return &r;
  return nullptr;
}

bool IsSearchReply(std::string_view reply) {
  if (!platform::IsValidUtf8(reply)) return false;
  for (const char c : reply) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '[' || c == '{';
  }
  // Empty or nothing but blanks.
  return true;
}

int ExpandRemoteTemplate(std::string_view text, std::string& out, const RemoteStudyRecord* record,
                         TemplateValues values) {
  out.clear();
  if (text.empty()) return 0;
  bool inside = false;
  std::string name;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (!inside) {
      if (c == '[' && i + 1 < n && text[i + 1] == '[') {
        inside = true;
        name.clear();
        i += 2;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    if (c != ']') {
      name += c;
      ++i;
      continue;
    }
    // "a[[b]c" therefore gives "ac".
    if (i + 1 >= n || text[i + 1] != ']') {
      // A single ']' ends the name unused.
      inside = false;
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("]].key")) {
      out += name;
      i += 6;
      inside = false;
    } else if (rest.starts_with("]].value")) {
      const std::string& value = record != nullptr ? record->ValueOf(name) : EmptyText();
      switch (values) {
        case TemplateValues::kAsIs: out += value; break;
        case TemplateValues::kFormEncoded: out += platform::PercentEncode(value); break;
        case TemplateValues::kFileName:
          if (UnsafeInFileName(value)) {
            // Drops what was already expanded too, so no partial name remains.
            out.clear();
            return 0;
          }
          out += value;
          break;
      }
      i += 8;
      inside = false;
    } else {
      // Takes one bracket only, so the next is tested afresh: "[[a]]].key" gives "a]".
      name += ']';
      ++i;
    }
  }
  return out.empty() ? 0 : 1;
}

}  // namespace vx

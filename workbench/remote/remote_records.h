// The remote archive's search replies and text templates: a reply lists studies as objects of
// quoted "key":"value" pairs; each object with a study ID becomes a RemoteStudyRecord in a
// RemoteStudyList, its pairs kept in reply order and eleven of them, named by the profile, mapped
// onto fixed fields. Templates of the profile ("[[Name]].value", "[[Name]].key") are expanded
// against one record into a request body or the name of a saved archive.
//
// Plain text processing: no input or output, no threads of its own, no Qt. Every operation may be
// fed any bytes (the reply comes from a server): nothing here reads outside its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The reply keys that fill the mapped fields of a record (the profile's *Key values).
struct RemoteFieldKeys {
  std::string studyId, patientId, patientName, patientSex, modality, studyDate, patientFileSize,
      patientBirthday, zipFileSize, uploadDate, uploadTime;
};

// One "key":"value" pair of a reply.
struct RemotePair {
  std::string key;
  std::string value;
};

// One study of a search reply.
class RemoteStudyRecord {
 public:
  std::vector<RemotePair> pairs;  // every pair of the reply part, in reply order
  std::string patientName, patientSex, modality, studyDate, patientId, patientFileSize,
      patientBirthday, studyId, zipFileSize, uploadDate, uploadTime;

  // Reads the pairs of one reply part by counting double quotes in cycles of four (key start,
  // key end, value start, value end; nothing else is looked at, no escapes), then maps the
  // fields. The number of pairs read when the study ID is non-empty, else 0.
  int ParseRecord(std::string_view part, const RemoteFieldKeys& keys);
  // Sets each mapped field to ValueOf its key name (an empty name gives an empty field).
  void MapFields(const RemoteFieldKeys& keys);
  // The value of the first pair whose key equals `key` exactly; empty when there is none.
  const std::string& ValueOf(std::string_view key) const;
};

// The most studies a search lists. A reply within its size cap may hold far more (16 MiB of
// study IDs alone are some 800,000), more than anyone reads in a list, each costing memory and
// a panel on the window's thread.
inline constexpr std::size_t kMaxRemoteStudies = 100000;

// The records of the last search reply, in reply order.
class RemoteStudyList {
 public:
  // Replaces the records by those of the reply: the reply is cut at every '}', and every part
  // of 10 characters or more that yields a study ID becomes a record, up to `limit` records;
  // More() then tells whether the reply held more.
  void Parse(std::string_view reply, const RemoteFieldKeys& keys,
             std::size_t limit = kMaxRemoteStudies);
  void Clear() {
    records_.clear();
    more_ = false;
  }
  bool More() const { return more_; }
  // The first record whose study ID equals `studyId` exactly, or null. Valid until the next
  // Parse or Clear.
  const RemoteStudyRecord* FindByStudyId(std::string_view studyId) const;
  std::size_t Count() const { return records_.size(); }
  const RemoteStudyRecord& At(std::size_t i) const { return records_[i]; }
  const std::vector<RemoteStudyRecord>& Records() const { return records_; }

 private:
  std::vector<RemoteStudyRecord> records_;
  bool more_ = false;
};

// Whether a reply that arrived with a 2xx status is one the archive's protocol can have sent:
// valid UTF-8 whose first non-blank character opens an array or an object, or nothing at all
// (no study found). An HTML page or a text of another kind is refused rather than read as a
// list without studies.
bool IsSearchReply(std::string_view reply);

// How record values enter an expanded template.
enum class TemplateValues {
  kAsIs,         // copied as they are
  kFormEncoded,  // percent-encoded (a form body: a '&' or '=' in a value stays inside it)
  kFileName,     // copied, but a value that could leave its folder in a path (a '/' or '\', a
                 // control character, "." or "..") fails the expansion
};

// Empties `out` and expands the template: outside brackets every character is copied; "[[name"
// followed by "]].key" appends the name, by "]].value" the record's value of that key (empty
// without a record or key); other brackets follow the rules of the remote profile. Returns 1
// when `out` is not empty, 0 otherwise (also for an empty template and for a refused value,
// which leaves `out` empty).
int ExpandRemoteTemplate(std::string_view text, std::string& out, const RemoteStudyRecord* record,
                         TemplateValues values = TemplateValues::kAsIs);

}  // namespace vx

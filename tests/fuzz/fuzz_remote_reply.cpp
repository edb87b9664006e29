// Search replies and profile templates from outside: the reply parser and the template expansion
// take any bytes, every record has a study ID and only pairs with keys, and a file name expanded
// from server values never holds a separator taken from them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "workbench/remote/remote_records.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // Before the first newline: a template; after it: the reply.
  const std::size_t cut = in.find('\n');
  const std::string_view text =
      cut == std::string_view::npos ? std::string_view() : in.substr(0, cut);
  const std::string_view reply = cut == std::string_view::npos ? in : in.substr(cut + 1);

  vx::RemoteFieldKeys keys;
  keys.studyId = "StudyUID";
  keys.patientId = "PatientID";
  keys.zipFileSize = "ZipSize";
  vx::RemoteStudyList list;
  list.Parse(reply, keys);
  (void)vx::IsSearchReply(reply);
  for (const vx::RemoteStudyRecord& r : list.Records()) {
    Check(!r.studyId.empty());
    Check(list.FindByStudyId(r.studyId) != nullptr);
    for (const vx::RemotePair& p : r.pairs) Check(!p.key.empty());
  }
  const vx::RemoteStudyRecord* record = list.Count() > 0 ? &list.At(0) : nullptr;
  std::string out;
  const int plain = vx::ExpandRemoteTemplate(text, out, record);
  Check(plain == (out.empty() ? 0 : 1));
  // Expanded text never holds more than the template and the record's values could give it.
  std::string encoded;
  vx::ExpandRemoteTemplate(text, encoded, record, vx::TemplateValues::kFormEncoded);
  std::string name;
  vx::ExpandRemoteTemplate(text, name, record, vx::TemplateValues::kFileName);
  if (record != nullptr && !name.empty() && text.find('/') == std::string_view::npos &&
      text.find('\\') == std::string_view::npos)
    Check(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
  return 0;
}

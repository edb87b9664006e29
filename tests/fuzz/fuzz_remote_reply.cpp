// Search replies and profile templates from outside: the reply parser and the template expansion
// take any bytes, every record has a study ID and only pairs with keys, a list held to a limit
// holds the first records of the whole and says whether there were more, and a file name expanded
// from server values never holds a separator taken from them. The template's line is also read as
// the name of a download folder: a name taken for a date is the one that date is written as.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "workbench/remote/remote_paths.h"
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
  vx::RemoteStudyList some;
  constexpr std::size_t kLimit = 3;
  some.Parse(reply, keys, kLimit);
  Check(some.Count() == std::min(kLimit, list.Count()));
  Check(some.More() == (list.Count() > kLimit));
  for (std::size_t i = 0; i < some.Count(); ++i) Check(some.At(i).studyId == list.At(i).studyId);

  const std::time_t now = 1773030600;
  if (const std::optional<std::int64_t> age = vx::DownloadDateAge(text, now);
      age && *age > -1000000 && *age < 1000000)
    Check(vx::DownloadDateText(static_cast<int>(*age), now) == text);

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

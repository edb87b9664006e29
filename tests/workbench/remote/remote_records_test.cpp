// Search replies read into study records, and the profile's templates.
#include "workbench/remote/remote_records.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

RemoteFieldKeys Keys() {
  RemoteFieldKeys k;
  k.studyId = "StudyUID";
  k.patientId = "PatientID";
  k.patientName = "PatientName";
  k.patientSex = "Sex";
  k.modality = "Modality";
  k.studyDate = "StudyDate";
  k.patientFileSize = "FileSize";
  k.patientBirthday = "Birthday";
  k.zipFileSize = "ZipSize";
  k.uploadDate = "UploadDate";
  k.uploadTime = "UploadTime";
  return k;
}

TEST(RemoteStudyList, ObjectsWithAStudyIdBecomeRecordsWithAllTheirPairs) {
  RemoteStudyList list;
  list.Parse(R"([{"StudyUID":"1.2.3","PatientID":"P7","PatientName":"张三","Sex":"M",)"
             R"("ZipSize":"4096"},{"PatientID":"P8","PatientName":"李四"}])",
             Keys());
  ASSERT_EQ(list.Count(), 1u);
  const RemoteStudyRecord& r = list.At(0);
  EXPECT_EQ(r.pairs.size(), 5u);
  EXPECT_EQ(r.studyId, "1.2.3");
  EXPECT_EQ(r.patientId, "P7");
  EXPECT_EQ(r.patientName, "张三");
  EXPECT_EQ(r.patientSex, "M");
  EXPECT_EQ(r.zipFileSize, "4096");
  EXPECT_EQ(r.modality, "");  // not in the reply
  EXPECT_EQ(r.ValueOf("PatientName"), "张三");
  EXPECT_EQ(r.ValueOf("patientname"), "");  // keys match exactly
}

TEST(RemoteStudyList, AnUnquotedValueShiftsTheQuoteCycle) {
  RemoteStudyList list;
  list.Parse(R"({"StudyUID":"S1","Count":5,"PatientID":"P1","Sex":"F"})", Keys());
  ASSERT_EQ(list.Count(), 1u);
  const RemoteStudyRecord& r = list.At(0);
  // "Count" takes "PatientID" as its value; then "P1" is a key with the value "Sex".
  EXPECT_EQ(r.ValueOf("Count"), "PatientID");
  EXPECT_EQ(r.ValueOf("P1"), "Sex");
  EXPECT_EQ(r.patientId, "");
}

TEST(RemoteStudyList, ShortPartsUnfinishedPairsAndRepeatedIds) {
  RemoteStudyList list;
  // "{"a":"b"}" is 9 characters: skipped whatever it holds.
  list.Parse(R"({"StudyUID":"A","PatientID":"first"}{"StudyUID":"A","PatientID":"second"})"
             R"({"StudyUID":"B","PatientID":"x","Sex)",
             Keys());
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.FindByStudyId("A")->patientId, "first");
  EXPECT_EQ(list.FindByStudyId("B")->pairs.size(), 2u);  // the cut pair is dropped
  EXPECT_EQ(list.FindByStudyId("C"), nullptr);
  EXPECT_EQ(list.FindByStudyId("a"), nullptr);

  list.Parse(R"({"a":"b"})", Keys());
  EXPECT_EQ(list.Count(), 0u);
  list.Parse("", Keys());
  EXPECT_EQ(list.Count(), 0u);
}

// A list takes the first records up to its limit, and tells when the reply held more; the
// parts beyond are not read into records.
TEST(RemoteStudyList, TakesTheFirstRecordsUpToItsLimitAndTellsWhenThereWereMore) {
  std::string reply = "[";
  for (int i = 0; i < 7; ++i) reply += R"({"StudyUID":"S)" + std::to_string(i) + R"("},{"x":"y"},)";
  reply += "]";
  struct Case {
    std::size_t limit;
    std::size_t count;
    bool more;
  };
  for (const Case& c : {Case{3, 3, true}, Case{6, 6, true}, Case{7, 7, false}, Case{8, 7, false},
                        Case{0, 0, true}}) {
    SCOPED_TRACE(c.limit);
    RemoteStudyList list;
    list.Parse(reply, Keys(), c.limit);
    ASSERT_EQ(list.Count(), c.count);
    EXPECT_EQ(list.More(), c.more);
    for (std::size_t i = 0; i < c.count; ++i)
      EXPECT_EQ(list.At(i).studyId, "S" + std::to_string(i));
  }
  RemoteStudyList list;
  list.Parse(reply, Keys(), 3);
  list.Parse(R"({"StudyUID":"only"})", Keys());
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_FALSE(list.More()) << "a later reply starts afresh";
  EXPECT_EQ(kMaxRemoteStudies, 100000u);
}

TEST(RemoteStudyList, EmptyKeyNamesInTheProfileLeaveFieldsEmpty) {
  RemoteFieldKeys keys = Keys();
  keys.patientName.clear();
  RemoteStudyList list;
  list.Parse(R"({"StudyUID":"S","PatientName":"N","":"empty key"})", keys);
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.At(0).patientName, "");
  EXPECT_EQ(list.At(0).pairs.size(), 2u);  // a pair with an empty key is not kept
}

TEST(IsSearchReply, ArraysObjectsAndNothingAreRepliesPagesAreNot) {
  struct Case {
    std::string reply;
    bool ok;
  } cases[] = {
      {"[]", true},
      {"  \r\n[{\"a\":\"b\"}]", true},
      {"{\"code\":\"0\"}", true},
      {"", true},
      {"<html><body>login</body></html>", false},
      {"error", false},
      {"[\xff\xfe]", false},  // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(IsSearchReply(c.reply), c.ok) << c.reply;
}

struct TemplateCase {
  const char* text;
  const char* expanded;
  TemplateValues values = TemplateValues::kAsIs;
};

TEST(ExpandRemoteTemplate, BracketRules) {
  RemoteStudyRecord record;
  record.pairs = {{"StudyUID", "1.2.3"}, {"PatientID", "P7"}, {"X", "v"},
                  {"Name", "a&b=c d"},   {"Evil", "../x"},    {"Dots", ".."}};
  const TemplateCase cases[] = {
      {"id=[[StudyUID]].value&pid=[[PatientID]].value&k=[[PatientID]].key",
       "id=1.2.3&pid=P7&k=PatientID"},
      {"[[Missing]].value.zip", ".zip"},
      {"[[a]b", "b"},
      {"[[X]].keyword", "Xword"},
      {"[[X]]]", ""},
      {"[X]", "[X]"},
      {"plain text", "plain text"},
      // "]]" without key or value keeps one ']' in the name; the next ']' ends it unused.
      {"[[X]]x.value", "x.value"},
      {"[[X]].valuable", ".valuable"},  // ".valua..." is not ".value",
      {"[[unfinished", ""},
      // Values in a form body are percent-encoded; template text and key names are not.
      {"n=[[Name]].value&k=[[Name]].key", "n=a%26b%3Dc%20d&k=Name", TemplateValues::kFormEncoded},
      {"[[StudyUID]].value.zip", "1.2.3.zip", TemplateValues::kFileName},
      // A value that would leave its folder empties the whole file name.
      {"[[Evil]].value.zip", "", TemplateValues::kFileName},
      {"[[Dots]].value", "", TemplateValues::kFileName},
  };
  for (const TemplateCase& c : cases) {
    std::string out = "old";
    const int result = ExpandRemoteTemplate(c.text, out, &record, c.values);
    EXPECT_EQ(out, c.expanded) << c.text;
    EXPECT_EQ(result, out.empty() ? 0 : 1) << c.text;
  }
  std::string out = "old";
  EXPECT_EQ(ExpandRemoteTemplate("", out, &record), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(ExpandRemoteTemplate("a[[StudyUID]].value", out, nullptr), 1);
  EXPECT_EQ(out, "a");
}

}  // namespace
}  // namespace vx

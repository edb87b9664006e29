// The bounds of the remote archive's transfers against the tests' archive on loopback: the size
// of a search reply and the time it may take, and a download's size, room on the disk and rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/workbench/remote/remote_server.h"
#include "workbench/messages.h"
#include "workbench/remote/remote_archive.h"
#include "workbench/remote/remote_http.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

using test::Server;

// Patient enough that only the bound under test ends a trickle (one byte a second).
RemoteTransport Patient() {
  RemoteTransport t;
  t.connectTimeoutMs = 5000;
  t.readTimeoutMs = 20000;
  return t;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(RemoteSearchBounds, AReplyBeyondTheCapIsRefusedOneBelowItIsTaken) {
  ASSERT_TRUE(Server().Ok());
  RemoteHttpClient client(Patient());
  // 10 MiB of studies is a reply; 17 MiB is more than the 16 MiB any search may bring.
  const RemoteReply ten = client.Post(Server().Url("/search"), "PatientID=bulk10");
  ASSERT_TRUE(ten.Ok()) << RemoteReplyText(ten);
  EXPECT_GE(ten.body.size(), std::size_t{10} << 20);
  const RemoteReply seventeen = client.Post(Server().Url("/search"), "PatientID=bulk17");
  EXPECT_EQ(seventeen.kind, RemoteReply::Kind::kTooLarge) << RemoteReplyText(seventeen);
  EXPECT_TRUE(seventeen.body.empty());
  EXPECT_EQ(RemoteReplyText(seventeen), "服务器的应答超过16 MiB，已拒绝，请缩小查询范围");

  // The search as the worker runs it: every study of the reply, or the refusal's reason.
  RemoteSearchJob job;
  job.url = Server().Url("/search");
  job.body = "PatientID=bulk10";
  job.keys.studyId = "StudyUID";
  job.transport = Patient();
  const RemoteSearchOutcome taken = RunRemoteSearch(job);
  ASSERT_TRUE(taken.ok) << taken.reason;
  EXPECT_EQ(taken.studies.Count(), Occurrences(ten.body, "\"StudyUID\":\"BULK."));
  job.body = "PatientID=bulk17";
  const RemoteSearchOutcome refused = RunRemoteSearch(job);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.reason, "服务器的应答超过16 MiB，已拒绝，请缩小查询范围");
}

TEST(RemoteSearchBounds, ATricklingReplyEndsAtTheDeadline) {
  ASSERT_TRUE(Server().Ok());
  RemoteTransport t = Patient();
  t.searchDeadlineMs = 3000;
  RemoteHttpClient client(t);
  const RemoteReply r = client.Post(Server().Url("/search"), "PatientID=trickle");
  EXPECT_EQ(r.kind, RemoteReply::Kind::kDeadline) << RemoteReplyText(r);
  EXPECT_EQ(RemoteReplyText(r), "服务器3秒内没有送完应答");
}

TEST(RemoteSearchBounds, TheDefaultsAreTheLaunchersBounds) {
  const RemoteTransport t;
  EXPECT_EQ(t.searchDeadlineMs, 60000);
  EXPECT_EQ(t.searchReplyCap, std::uint64_t{16} * 1024 * 1024);
  EXPECT_EQ(t.minimumRate, 1024u);
  EXPECT_EQ(t.rateWindowMs, 60000);
}

struct Report {
  std::uint32_t msg;
  std::uintptr_t w;
};

TEST(RemoteDownloadBounds, AWrongSizeNoRoomOrATrickleEndsItWithNothingLeft) {
  ASSERT_TRUE(Server().Ok());
  test::TempDir dir("vx_remote_bounds_");
  RemoteTransport t = Patient();
  t.rateWindowMs = 3000;  // 1 KiB a second over 3 s; the trickle brings 1 byte a second
  RemoteHttpClient client(t);
  // The records' sizes as the archive's search gives them.
  const std::string bounds = client.Post(Server().Url("/search"), "PatientID=BOUNDS").body;
  ASSERT_NE(bounds.find("\"StudyUID\":\"LIAR\""), std::string::npos) << bounds;
  const std::int64_t kHuge = std::int64_t{1} << 60;
  ASSERT_NE(bounds.find("\"ZipSize\":\"" + std::to_string(kHuge) + "\""), std::string::npos);
  const std::string trickle = client.Post(Server().Url("/search"), "PatientID=TRICKLE").body;
  const std::size_t at = trickle.find("\"ZipSize\":\"");
  ASSERT_NE(at, std::string::npos) << trickle;
  const std::int64_t trickleSize = std::stoll(trickle.substr(at + 11));

  const std::tuple<const char*, std::int64_t, RemoteReply::Kind, bool> cases[] = {
      // announced 4 MiB against 1000: refused from the headers, no byte of it taken
      {"LIAR", 1000, RemoteReply::Kind::kSizeMismatch, true},
      // chunked, 4 MiB against 1000: cut off once past 1000
      {"FLOOD", 1000, RemoteReply::Kind::kSizeMismatch, true},
      // larger than the disk: never asked for
      {"HUGE", kHuge, RemoteReply::Kind::kNoSpace, false},
      // a byte a second: below the minimum rate
      {"TRICKLE", trickleSize, RemoteReply::Kind::kTooSlow, true},
  };
  for (const auto& [id, size, kind, asked] : cases) {
    SCOPED_TRACE(id);
    Server().ClearLog();
    std::vector<Report> reports;
    const std::string target = dir.Path() + "day/" + id + ".zip";
    const RemoteReply r =
        client.Download(Server().Url("/download"), std::string("StudyUID=") + id, target, size,
                        1024, [&](std::uint32_t m, std::uintptr_t w, std::intptr_t) {
                          reports.push_back({m, w});
                        });
    EXPECT_EQ(r.kind, kind) << RemoteReplyText(r);
    if (kind == RemoteReply::Kind::kTooSlow) {
      EXPECT_EQ(RemoteReplyText(r), "服务器传送太慢：3秒内不到3072字节");
    }
    EXPECT_EQ(Server().Log().find("/download") != std::string::npos, asked) << Server().Log();
    std::uintptr_t most = 0;
    for (const Report& p : reports)
      if (p.msg == WM_DOWNLOAD_BYTES) most = std::max(most, p.w);
    EXPECT_LE(static_cast<std::int64_t>(most), std::min<std::int64_t>(size, 1000));
    std::vector<std::string> left;
    if (fs::exists(dir.Path() + "day"))
      for (const auto& e : fs::directory_iterator(dir.Path() + "day"))
        left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vx

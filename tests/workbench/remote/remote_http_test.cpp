// The HTTP client and the two remote operations against the tests' remote archive (a Python
// server on loopback, HTTP and HTTPS): replies, error pages, silence, short and wrong downloads,
// certificates, the download cache and the unpacked folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/another_user.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/remote/remote_server.h"
#include "workbench/messages.h"
#include "workbench/remote/remote_archive.h"
#include "workbench/remote/remote_http.h"
#include "workbench/remote/remote_paths.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

using test::Server;
using test::TlsServer;

RemoteTransport Quick(const std::string& caFile = {}) {
  RemoteTransport t;
  t.connectTimeoutMs = 5000;
  t.readTimeoutMs = 1500;
  t.caFile = caFile;
  return t;
}

RemoteFieldKeys Keys() {
  RemoteFieldKeys k;
  k.studyId = "StudyUID";
  k.patientId = "PatientID";
  k.patientName = "PatientName";
  k.zipFileSize = "ZipSize";
  return k;
}

struct Report {
  std::uint32_t msg;
  std::uintptr_t w;
  std::intptr_t l;
};

TEST(ParseRemoteAddress, HostPortAndObject) {
  const auto a = ParseRemoteAddress("http://host/path?x=1");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->host, "host");
  EXPECT_EQ(a->port, 80);
  EXPECT_EQ(a->object, "/path?x=1");
  EXPECT_EQ(ParseRemoteAddress("http://host:8080/path?x=1")->port, 8080);
  EXPECT_EQ(ParseRemoteAddress("HTTPS://h")->port, 443);
  EXPECT_EQ(ParseRemoteAddress("https://h")->object, "/");
  EXPECT_EQ(ParseRemoteAddress("http://[::1]:81/a")->host, "::1");
  for (const char* bad : {"", "word", "ftp://host/x", "http://", "http://:80/x", "http://h:0/",
                          "http://h:65536/", "http://h:8x/", "file:///etc/passwd"})
    EXPECT_FALSE(ParseRemoteAddress(bad)) << bad;
}

TEST(RemoteHttpClient, PostReturnsTheReplyOfA2xxOnly) {
  ASSERT_TRUE(Server().Ok());
  RemoteHttpClient client(Quick());
  RemoteReply r = client.Post(Server().Url("/search"), "PatientID=P1");
  ASSERT_TRUE(r.Ok()) << RemoteReplyText(r);
  EXPECT_NE(r.body.find("\"StudyUID\":\"S1\""), std::string::npos);

  r = client.Post(Server().Url("/search"), "PatientID=err404");
  EXPECT_EQ(r.kind, RemoteReply::Kind::kHttpStatus);
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(r.body.empty());  // the error page is no reply
  r = client.Post(Server().Url("/search"), "PatientID=err500");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(RemoteReplyText(r).find("500"), std::string::npos);
  // A silent server is given up after the read time-out.
  r = client.Post(Server().Url("/search"), "PatientID=stall");
  EXPECT_EQ(r.kind, RemoteReply::Kind::kFailed);
}

TEST(RemoteHttpClient, TheBodyGoesOutWholeAsUtf8AndBadAddressesSendNothing) {
  ASSERT_TRUE(Server().Ok());
  Server().ClearLog();
  RemoteHttpClient client(Quick());
  const std::string body = "PatientName=张三";  // 12 + 2 x 3 bytes
  ASSERT_EQ(body.size(), 18u);
  EXPECT_TRUE(client.Post(Server().Url("/search"), body).Ok());
  EXPECT_EQ(Server().Log(), "/search\t" + body + "\n");

  Server().ClearLog();
  std::vector<Report> reports;
  test::TempDir dir("vx_remote_http_");
  for (const char* bad : {"", "word", "ftp://127.0.0.1/x"}) {
    EXPECT_EQ(client.Post(bad, "x=1").kind, RemoteReply::Kind::kBadAddress);
    reports.clear();
    const RemoteReply d = client.Download(bad, "x=1", dir / "a.zip", 0, 0,
                                          [&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
                                            reports.push_back({m, w, l});
                                          });
    EXPECT_EQ(d.kind, RemoteReply::Kind::kBadAddress);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].msg, WM_DOWNLOAD_BEGIN);
  }
  EXPECT_EQ(Server().Log(), "");
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(RemoteHttpClient, DownloadReportsProgressAndKeepsOnlyACompleteFileOfTheExpectedSize) {
  ASSERT_TRUE(Server().Ok());
  test::TempDir dir("vx_remote_http_");
  RemoteHttpClient client(Quick());
  RemoteStudyList list;
  list.Parse(client.Post(Server().Url("/search"), "PatientID=FAULTS").body +
                 client.Post(Server().Url("/search"), "PatientID=P1").body,
             Keys());
  auto size = [&](const char* id) { return std::stoll(list.FindByStudyId(id)->zipFileSize); };

  std::vector<Report> reports;
  auto record = [&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
    reports.push_back({m, w, l});
  };
  const std::string target = dir / "day/S1.zip";  // the folder is created
  RemoteReply r =
      client.Download(Server().Url("/download"), "StudyUID=S1", target, size("S1"), 1024, record);
  ASSERT_TRUE(r.Ok()) << RemoteReplyText(r);
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(target)), size("S1"));
  ASSERT_GE(reports.size(), 6u);
  EXPECT_EQ(reports.front().msg, WM_DOWNLOAD_BEGIN);
  EXPECT_EQ(reports[1].msg, WM_DOWNLOAD_PROGRESS);
  EXPECT_EQ(reports[1].w, 0u);
  EXPECT_EQ(reports.back().msg, WM_DOWNLOAD_END);
  EXPECT_EQ(reports[reports.size() - 2].msg, WM_DOWNLOAD_PROGRESS);
  EXPECT_EQ(reports[reports.size() - 2].w, 2u);
  // A report after every piece read, each piece at most the chunk size, however the data
  // arrived; the last one is the whole size.
  std::uintptr_t last = 0;
  std::int64_t steps = 0;
  for (const Report& p : reports)
    if (p.msg == WM_DOWNLOAD_BYTES) {
      EXPECT_GT(p.w, last);
      EXPECT_LE(p.w - last, 1024u);
      EXPECT_EQ(p.l, size("S1"));
      last = p.w;
      ++steps;
    }
  EXPECT_GE(steps, (size("S1") + 1023) / 1024);
  EXPECT_EQ(static_cast<std::int64_t>(last), size("S1"));
  const std::string good = [&] {
    std::ifstream in(target, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();

  // Failures: nothing but the earlier file stays, and no "complete" report is made.
  const std::tuple<const char*, RemoteReply::Kind, int> failures[] = {
      {"CUT", RemoteReply::Kind::kFailed, 200},          // the connection closes half way
      {"SHORT", RemoteReply::Kind::kSizeMismatch, 200},  // complete, but not the declared size
      {"GONE", RemoteReply::Kind::kHttpStatus, 404},     // an error page is not an archive
      {"OOPS", RemoteReply::Kind::kHttpStatus, 500},
      {"SLOW", RemoteReply::Kind::kFailed, 200},   // silent after 1000 bytes
      {"NOLEN", RemoteReply::Kind::kFailed, 200},  // whole, but nothing shows where it ends
  };
  for (const auto& [id, kind, status] : failures) {
    SCOPED_TRACE(id);
    reports.clear();
    r = client.Download(Server().Url("/download"), std::string("StudyUID=") + id, target, size(id),
                        1024, record);
    EXPECT_EQ(r.kind, kind) << RemoteReplyText(r);
    EXPECT_EQ(r.status, status);
    std::ifstream in(target, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), good);
    EXPECT_EQ(std::vector<std::string>({"S1.zip"}), [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir / "day"))
        names.push_back(e.path().filename());
      return names;
    }());
    for (const Report& p : reports) EXPECT_FALSE(p.msg == WM_DOWNLOAD_PROGRESS && p.w == 2);
    EXPECT_EQ(reports.back().msg, WM_DOWNLOAD_END);
  }
}

// A file the local disk cannot take is said as the disk's fault, not the server's: here a folder
// stands where the transfer's hidden temporary file goes.
TEST(RemoteHttpClient, AFileThatCannotBeWrittenIsTheDisksFault) {
  ASSERT_TRUE(Server().Ok());
  test::TempDir dir("vx_remote_http_");
  fs::create_directories(dir / ".S1.zip.download.part/inside");
  Server().ClearLog();
  RemoteHttpClient client(Quick());
  const RemoteReply r =
      client.Download(Server().Url("/download"), "StudyUID=S1", dir / "S1.zip", 0, 0, {});
  EXPECT_EQ(r.kind, RemoteReply::Kind::kFileError) << RemoteReplyText(r);
  EXPECT_EQ(RemoteReplyText(r), "无法保存下载的文件：已有同名的文件");
  EXPECT_EQ(Server().Log(), "");
  EXPECT_FALSE(fs::exists(dir / "S1.zip"));
}

TEST(RemoteHttpClient, HttpsVerifiesTheCertificate) {
  ASSERT_TRUE(TlsServer().Ok());
  RemoteHttpClient trusting(Quick(TlsServer().CaFile()));
  const RemoteReply ok = trusting.Post(TlsServer().Url("/search"), "PatientID=P1");
  ASSERT_TRUE(ok.Ok()) << RemoteReplyText(ok);
  EXPECT_NE(ok.body.find("S1"), std::string::npos);

  // The test certificate is nobody's CA on this system.
  TlsServer().ClearLog();
  RemoteHttpClient plain(Quick());
  const RemoteReply refused = plain.Post(TlsServer().Url("/search"), "PatientID=P1");
  EXPECT_EQ(refused.kind, RemoteReply::Kind::kFailed) << refused.error;
  EXPECT_TRUE(refused.body.empty());
  EXPECT_EQ(TlsServer().Log(), "");  // the request never reached the server

  // A certificate of the trusted CA made for another name is refused as well.
  test::RemoteArchiveServer elsewhere(true, "DNS:archive.example");
  ASSERT_TRUE(elsewhere.Ok());
  RemoteHttpClient trustingElsewhere(Quick(elsewhere.CaFile()));
  const RemoteReply wrongName = trustingElsewhere.Post(elsewhere.Url("/search"), "PatientID=P1");
  EXPECT_EQ(wrongName.kind, RemoteReply::Kind::kFailed) << wrongName.error;
  EXPECT_NE(wrongName.error.find("name"), std::string::npos) << wrongName.error;
  EXPECT_EQ(elsewhere.Log(), "");
}

// ---- the operations ----------------------------------------------------------------------------

RemoteSearchJob SearchJob(const std::string& body) {
  RemoteSearchJob job;
  job.url = Server().Url("/search");
  job.body = body;
  job.keys = Keys();
  job.transport = Quick();
  return job;
}

TEST(RunRemoteSearch, AValidReplyGivesTheStudiesEveryOtherReplySaysWhy) {
  ASSERT_TRUE(Server().Ok());
  RemoteSearchOutcome o = RunRemoteSearch(SearchJob("PatientID=P1"));
  ASSERT_TRUE(o.ok) << o.reason;
  ASSERT_EQ(o.studies.Count(), 1u);
  EXPECT_EQ(o.studies.At(0).studyId, "S1");

  o = RunRemoteSearch(SearchJob("PatientID=nobody"));
  EXPECT_TRUE(o.ok);  // "[]": a valid reply without studies
  EXPECT_EQ(o.studies.Count(), 0u);

  for (const char* body : {"PatientID=err404", "PatientID=err500", "PatientID=html"}) {
    o = RunRemoteSearch(SearchJob(body));
    EXPECT_FALSE(o.ok) << body;
    EXPECT_FALSE(o.reason.empty()) << body;
  }
  RemoteSearchJob bad = SearchJob("PatientID=P1");
  bad.url = "no address";
  EXPECT_FALSE(RunRemoteSearch(bad).ok);
}

TEST(RunRemoteSearch, KeepsACopyOfTheReplyWhenAsked) {
  ASSERT_TRUE(Server().Ok());
  test::TempDir dir("vx_remote_copy_");
  RemoteSearchJob job = SearchJob("PatientID=P1");
  job.replyCopyFolder = dir.Path();
  ASSERT_TRUE(RunRemoteSearch(job).ok);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir.Path())) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".txt");
  // UTF-16LE without a byte-order mark: '[' then a zero byte.
  std::ifstream in(files[0], std::ios::binary);
  char two[2] = {};
  in.read(two, 2);
  EXPECT_EQ(two[0], '[');
  EXPECT_EQ(two[1], '\0');
}

class RunRemoteDownloadTest : public ::testing::Test {
 protected:
  RemoteDownloadJob Job(const std::string& studyId) {
    RemoteHttpClient client(Quick());
    RemoteStudyList list;
    list.Parse(client.Post(Server().Url("/search"), "PatientID=FAULTS").body +
                   client.Post(Server().Url("/search"), "PatientID=P1").body +
                   client.Post(Server().Url("/search"), "PatientID=DOT1").body +
                   client.Post(Server().Url("/search"), "PatientID=DOT2").body +
                   client.Post(Server().Url("/search"), "PatientID=NAMES").body +
                   client.Post(Server().Url("/search"), "PatientID=BOUNDS").body,
               Keys());
    RemoteDownloadJob job;
    job.url = Server().Url("/download");
    job.body = "StudyUID=" + studyId;
    job.archiveName = studyId + ".zip";
    job.downloadPath = dir_.Path() + "downloads";  // without its "/"
    if (const RemoteStudyRecord* r = list.FindByStudyId(studyId))
      job.expectedSize = std::stoll(r->zipFileSize);
    job.chunkSize = 4096;
    job.transport = Quick();
    return job;
  }
  std::string Day() const {
    return DownloadDayFolder(dir_.Path() + "downloads", DownloadDateText(0));
  }
  std::vector<std::string> DayNames() const {
    std::vector<std::string> names;
    if (!fs::exists(Day())) return names;
    for (const auto& e : fs::directory_iterator(Day())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TempDir dir_{"vx_remote_download_"};
};

TEST_F(RunRemoteDownloadTest, DownloadsAndUnpacksIntoTheDayFolderThenUsesTheCache) {
  ASSERT_TRUE(Server().Ok());
  std::vector<Report> reports;
  auto record = [&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
    reports.push_back({m, w, l});
  };
  RemoteDownloadOutcome o = RunRemoteDownload(Job("S1"), record);
  ASSERT_TRUE(o.Ok()) << o.reason;
  EXPECT_EQ(o.kind, RemoteDownloadOutcome::Kind::kDownloaded);
  EXPECT_EQ(o.folder, Day() + "S1.zip_files/");
  EXPECT_EQ(DayNames(),
            (std::vector<std::string>{".S1.zip_files.archive", "S1.zip", "S1.zip_files"}));
  EXPECT_TRUE(fs::exists(o.folder + "CT/IM0001.dcm"));
  EXPECT_TRUE(fs::exists(o.folder + "MR"));
  int unzipSteps = 0;
  for (const Report& p : reports) unzipSteps += p.msg == WM_UNZIP_PROGRESS;
  EXPECT_GE(unzipSteps, 3);
  EXPECT_EQ(reports.back().msg, WM_UNZIP_PROGRESS);
  EXPECT_EQ(reports.back().w, static_cast<std::uintptr_t>(reports.back().l));

  // Within the kept days the same archive is not asked for again.
  Server().ClearLog();
  RemoteDownloadJob again = Job("S1");
  Server().ClearLog();
  again.keepDays = 3;
  o = RunRemoteDownload(again, record);
  EXPECT_EQ(o.kind, RemoteDownloadOutcome::Kind::kCached);
  EXPECT_EQ(o.folder, Day() + "S1.zip_files/");
  EXPECT_EQ(Server().Log(), "");
  // Without the cache (or with another expected size) it is downloaded again and replaced.
  again.keepDays = 0;
  o = RunRemoteDownload(again, record);
  EXPECT_EQ(o.kind, RemoteDownloadOutcome::Kind::kDownloaded);
  EXPECT_EQ(DayNames(),
            (std::vector<std::string>{".S1.zip_files.archive", "S1.zip", "S1.zip_files"}));
  again.keepDays = 3;
  again.expectedSize += 1;
  EXPECT_NE(RunRemoteDownload(again, record).kind, RemoteDownloadOutcome::Kind::kCached);
}

// Study UIDs are full of dots: two studies downloaded one after the other each unpack into a
// folder of their own, and the first asked for again within the kept days loads its own folder
// from the cache (the second study holds the CT series alone, the first also the MR series).
TEST_F(RunRemoteDownloadTest, StudiesWithDottedUidsKeepTheirOwnFoldersInTheCache) {
  ASSERT_TRUE(Server().Ok());
  const std::string first = "1.2.840.1111", second = "1.2.840.2222";
  for (const std::string& id : {first, second}) {
    RemoteDownloadJob job = Job(id);
    job.keepDays = 3;
    const RemoteDownloadOutcome o = RunRemoteDownload(job, {});
    ASSERT_TRUE(o.Ok()) << o.reason;
    EXPECT_EQ(o.kind, RemoteDownloadOutcome::Kind::kDownloaded);
    EXPECT_EQ(o.folder, Day() + id + ".zip_files/");
  }
  EXPECT_TRUE(fs::exists(Day() + first + ".zip_files/MR"));
  EXPECT_TRUE(fs::exists(Day() + second + ".zip_files/CT"));
  EXPECT_FALSE(fs::exists(Day() + second + ".zip_files/MR"));

  RemoteDownloadJob again = Job(first);
  again.keepDays = 3;
  Server().ClearLog();
  const RemoteDownloadOutcome o = RunRemoteDownload(again, {});
  EXPECT_EQ(o.kind, RemoteDownloadOutcome::Kind::kCached);
  EXPECT_EQ(o.folder, Day() + first + ".zip_files/");
  EXPECT_TRUE(fs::exists(o.folder + "MR")) << "the cache gave another study's folder";
  EXPECT_EQ(Server().Log(), "");
}

// Two records of different patients whose archives take one name and have one size (anonymised
// studies sharing a study UID; here the very same bytes): the second is not served the first
// one's folder but downloaded into a folder of its own, the first's left as it was; each asked for
// again, in either order, loads its own folder from the cache.
TEST_F(RunRemoteDownloadTest, ARecordIsServedOnlyTheFolderDownloadedForIt) {
  ASSERT_TRUE(Server().Ok());
  RemoteDownloadJob first = Job("S1"), second = Job("S1");
  first.keepDays = second.keepDays = 3;
  first.record = "4:ALFA\n9:PAT^ALPHA\n2:S1\n";
  second.record = "5:BRAVO\n9:PAT^BRAVO\n2:S1\n";
  const RemoteDownloadOutcome a = RunRemoteDownload(first, {});
  ASSERT_TRUE(a.Ok()) << a.reason;
  EXPECT_EQ(a.folder, Day() + "S1.zip_files/");
  std::ofstream(a.folder + "first.txt") << "the first patient's";

  Server().ClearLog();
  const RemoteDownloadOutcome b = RunRemoteDownload(second, {});
  ASSERT_TRUE(b.Ok()) << b.reason;
  EXPECT_EQ(b.kind, RemoteDownloadOutcome::Kind::kDownloaded) << "served the first's folder";
  const std::string log = Server().Log();
  EXPECT_NE(log.find("/download"), std::string::npos) << "not asked for: " << log;
  EXPECT_EQ(b.folder, Day() + "S1(1).zip_files/");
  EXPECT_TRUE(fs::exists(b.folder + "CT/IM0001.dcm"));
  EXPECT_FALSE(fs::exists(b.folder + "first.txt"));
  EXPECT_TRUE(fs::exists(a.folder + "first.txt")) << "the first's folder was replaced";

  Server().ClearLog();
  for (const RemoteDownloadJob* job : {&second, &first, &second}) {
    const RemoteDownloadOutcome again = RunRemoteDownload(*job, {});
    EXPECT_EQ(again.kind, RemoteDownloadOutcome::Kind::kCached) << again.reason;
    EXPECT_EQ(again.folder, job == &first ? a.folder : b.folder);
  }
  EXPECT_EQ(Server().Log(), "");
  // Without the cache each record's download replaces its own folder alone.
  second.keepDays = 0;
  const RemoteDownloadOutcome replaced = RunRemoteDownload(second, {});
  EXPECT_EQ(replaced.kind, RemoteDownloadOutcome::Kind::kDownloaded) << replaced.reason;
  EXPECT_EQ(replaced.folder, b.folder);
  EXPECT_TRUE(fs::exists(a.folder + "first.txt"));
  // A record of the time before records were kept beside the folder is not taken for this one.
  EXPECT_FALSE(
      FindCachedDownload(dir_.Path() + "downloads", "S1.zip", first.expectedSize, 3, "4:ALFA\n"));
}

// Two studies whose archive names differ only after the last '.' (a template without an
// extension and dotted UIDs, or one study's archive name with two extensions), or where one
// archive name is the other's with ".zip" added: each archive unpacks into a folder of its own
// that no archive takes, in either order, and each asked for again loads its own study from the
// cache. The first study (S1) holds CT and MR, the second (1.2.840.2222) the CT alone.
TEST_F(RunRemoteDownloadTest, NoTwoArchivesShareAFolderAndNoFolderTakesAnArchivesName) {
  ASSERT_TRUE(Server().Ok());
  const std::pair<const char*, const char*> pairs[] = {
      {"1.2.840.1111", "1.2.840.2222"},  // SaveFilenameFormat without an extension
      {"S.zip", "S.rar"},
      {"X.zip", "X.zip.zip"},
      {"Y.zip.zip", "Y.zip"},
  };
  for (const auto& [firstName, secondName] : pairs) {
    SCOPED_TRACE(std::string(firstName) + " then " + secondName);
    fs::remove_all(dir_.Path() + "downloads");
    RemoteDownloadJob first = Job("S1"), second = Job("1.2.840.2222");
    first.archiveName = firstName;
    second.archiveName = secondName;
    first.keepDays = second.keepDays = 3;
    const RemoteDownloadOutcome a = RunRemoteDownload(first, {});
    ASSERT_TRUE(a.Ok()) << a.reason;
    const RemoteDownloadOutcome b = RunRemoteDownload(second, {});
    ASSERT_TRUE(b.Ok()) << b.reason;
    EXPECT_NE(a.folder, b.folder);
    // The first study's folder still holds its own files, and its archive is its archive.
    EXPECT_TRUE(fs::exists(a.folder + "MR")) << a.folder;
    EXPECT_FALSE(fs::exists(b.folder + "MR")) << b.folder;
    EXPECT_TRUE(fs::is_regular_file(Day() + firstName));
    EXPECT_TRUE(fs::is_regular_file(Day() + secondName));
    Server().ClearLog();
    for (const RemoteDownloadJob* job : {&first, &second}) {
      const RemoteDownloadOutcome again = RunRemoteDownload(*job, {});
      EXPECT_EQ(again.kind, RemoteDownloadOutcome::Kind::kCached) << again.reason;
      EXPECT_EQ(again.folder, job == &first ? a.folder : b.folder);
    }
    EXPECT_EQ(Server().Log(), "");
  }
}

// A folder the open series read from is never replaced: a download that would replace it is
// refused before anything is asked for, and leaves the folder as it was; the same archive found
// in the cache still loads.
TEST_F(RunRemoteDownloadTest, AFolderOpenSeriesReadFromIsNeverReplaced) {
  ASSERT_TRUE(Server().Ok());
  RemoteDownloadJob job = Job("S1");
  const RemoteDownloadOutcome first = RunRemoteDownload(job, {});
  ASSERT_TRUE(first.Ok()) << first.reason;
  const std::string slice = first.folder + "CT/IM0001.dcm";
  const auto written = fs::last_write_time(slice);
  job.foldersInUse = {first.folder + "CT", "/elsewhere"};
  Server().ClearLog();
  const RemoteDownloadOutcome refused = RunRemoteDownload(job, {});
  EXPECT_EQ(refused.kind, RemoteDownloadOutcome::Kind::kFailed);
  EXPECT_NE(refused.reason.find("正被打开的序列使用"), std::string::npos) << refused.reason;
  EXPECT_EQ(Server().Log(), "");
  EXPECT_EQ(fs::last_write_time(slice), written);
  job.keepDays = 3;
  EXPECT_EQ(RunRemoteDownload(job, {}).kind, RemoteDownloadOutcome::Kind::kCached);
  // Series of another folder (or of one whose name only begins alike) are no hindrance.
  job.keepDays = 0;
  job.foldersInUse = {Day() + "S1.zip_files2/CT", Day() + "S1.zip"};
  EXPECT_EQ(RunRemoteDownload(job, {}).kind, RemoteDownloadOutcome::Kind::kDownloaded);
}

// A newer archive under the same name and of the expected size, saved over the one unpacked
// (a download killed while it unpacked, or replaced on disk), is not taken for it: the cache
// loads a folder only together with the very archive it was unpacked from.
TEST_F(RunRemoteDownloadTest, TheCacheTakesAFolderOnlyWithTheArchiveItCameFrom) {
  ASSERT_TRUE(Server().Ok());
  RemoteDownloadJob job = Job("S1");
  job.keepDays = 3;
  ASSERT_TRUE(RunRemoteDownload(job, {}).Ok());
  const std::string archive = Day() + "S1.zip";
  const std::string bytes = [&] {
    std::ifstream in(archive, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  ASSERT_TRUE(FindCachedDownload(dir_.Path() + "downloads", "S1.zip", job.expectedSize, 3));
  // Saved as a download saves it: another file renamed onto the name. First one of another
  // size (the record announces it), then one of the very same size.
  for (const std::string& newer : {bytes + "another version", std::string(bytes.size(), 'v')}) {
    SCOPED_TRACE(newer.size());
    std::ofstream(archive + ".new", std::ios::binary) << newer;
    fs::rename(archive + ".new", archive);
    EXPECT_FALSE(FindCachedDownload(dir_.Path() + "downloads", "S1.zip",
                                    static_cast<std::int64_t>(newer.size()), 3));
  }
  // Downloaded again, it is the cache's once more.
  job.keepDays = 0;
  ASSERT_TRUE(RunRemoteDownload(job, {}).Ok());
  EXPECT_TRUE(FindCachedDownload(dir_.Path() + "downloads", "S1.zip", job.expectedSize, 3));
}

// Archives whose item names meet once unpacked are refused with that cause and the name, and
// leave nothing in the day folder.
TEST_F(RunRemoteDownloadTest, ArchivesWhoseNamesMeetAreRefusedNamingTheName) {
  ASSERT_TRUE(Server().Ok());
  const struct {
    const char* id;
    const char* cause;
    const char* name;
  } cases[] = {
      {"TWICE", "压缩包中有重名的文件", "：CT/IM0001.dcm"},
      {"FOLDERFILE", "压缩包中的文件与目录重名", "：x"},
      {"FILEFOLDER", "压缩包中的文件与目录重名", "：y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const RemoteDownloadOutcome o = RunRemoteDownload(Job(c.id), {});
    EXPECT_EQ(o.kind, RemoteDownloadOutcome::Kind::kFailed);
    EXPECT_NE(o.reason.find(c.cause), std::string::npos) << o.reason;
    EXPECT_NE(o.reason.find(c.name), std::string::npos) << o.reason;
    EXPECT_EQ(o.reason.find("解压目录之外"), std::string::npos) << o.reason;
    EXPECT_EQ(DayNames(), std::vector<std::string>{});
  }
}

TEST_F(RunRemoteDownloadTest, FailuresLeaveNothingToLoad) {
  ASSERT_TRUE(Server().Ok());
  for (const char* id :
       {"CUT", "SHORT", "BADZIP", "SLIP", "LINK", "BOMB", "CRC", "GONE", "OOPS", "SLOW", "NOLEN"}) {
    SCOPED_TRACE(id);
    const RemoteDownloadOutcome o = RunRemoteDownload(Job(id), {});
    EXPECT_EQ(o.kind, RemoteDownloadOutcome::Kind::kFailed);
    EXPECT_FALSE(o.reason.empty());
    EXPECT_TRUE(o.folder.empty());
    EXPECT_EQ(DayNames(), std::vector<std::string>{});
  }
  EXPECT_FALSE(fs::exists(dir_.Path() + "escaped.dcm"));
  EXPECT_FALSE(fs::exists(dir_.Path() + "downloads/escaped.dcm"));
}

TEST_F(RunRemoteDownloadTest, ArchiveNamesStayInsideTheDayFolder) {
  ASSERT_TRUE(Server().Ok());
  Server().ClearLog();
  for (const char* name : {"../S1.zip", "a/b.zip", "a\\b.zip", ".hidden", "..", "", "/abs.zip"}) {
    RemoteDownloadJob job = Job("S1");
    Server().ClearLog();
    job.archiveName = name;
    const RemoteDownloadOutcome o = RunRemoteDownload(job, {});
    EXPECT_EQ(o.kind, RemoteDownloadOutcome::Kind::kFailed) << name;
    EXPECT_EQ(Server().Log(), "") << name;  // refused before anything was asked
  }
  EXPECT_FALSE(fs::exists(dir_.Path() + "downloads"));
  // A name without a '.' unpacks into a folder of its own, not into the day folder itself.
  RemoteDownloadJob job = Job("S1");
  job.archiveName = "S1archive";
  const RemoteDownloadOutcome o = RunRemoteDownload(job, {});
  ASSERT_TRUE(o.Ok()) << o.reason;
  EXPECT_EQ(o.folder, Day() + "S1archive_files/");
}

// What the local disk or path cannot do is said as such, before anything is asked for: an
// archive name too long for the names a download writes beside it (the longest, the hidden
// staging folder ".<name>_files.unzipping", is 17 bytes longer than the name, and no file name
// may pass 255 bytes), a download path that names a file, and a disk without room for the
// archive, its unpacked files and the extraction's margin.
TEST_F(RunRemoteDownloadTest, LocalCausesAreToldAsSuchBeforeAnyRequest) {
  ASSERT_TRUE(Server().Ok());
  constexpr std::size_t kLongest = 255 - 17;
  RemoteDownloadJob job = Job("S1");
  job.archiveName = std::string(kLongest - 4, 'n') + ".zip";
  const RemoteDownloadOutcome longest = RunRemoteDownload(job, {});
  ASSERT_TRUE(longest.Ok()) << longest.reason;
  EXPECT_TRUE(fs::exists(longest.folder + "CT/IM0001.dcm"));
  for (const std::size_t length :
       {kLongest + 1, std::size_t{244}, std::size_t{254}, std::size_t{255}, std::size_t{256}}) {
    SCOPED_TRACE(length);
    job.archiveName = std::string(length - 4, 'n') + ".zip";
    Server().ClearLog();
    const RemoteDownloadOutcome o = RunRemoteDownload(job, {});
    EXPECT_EQ(o.kind, RemoteDownloadOutcome::Kind::kFailed);
    EXPECT_NE(o.reason.find("文件名过长"), std::string::npos) << o.reason;
    EXPECT_EQ(Server().Log(), "");
  }

  std::ofstream(dir_.Path() + "a-file") << "not a folder";
  job = Job("S1");
  job.downloadPath = dir_.Path() + "a-file";
  Server().ClearLog();
  RemoteDownloadOutcome o = RunRemoteDownload(job, {});
  EXPECT_EQ(o.kind, RemoteDownloadOutcome::Kind::kFailed);
  EXPECT_EQ(o.reason.rfind("无法创建下载目录" + dir_.Path() + "a-file/", 0), 0u) << o.reason;
  EXPECT_NE(o.reason.find("：路径中有一项不是文件夹"), std::string::npos) << o.reason;
  EXPECT_EQ(o.reason.find("服务器"), std::string::npos) << o.reason;
  EXPECT_EQ(Server().Log(), "");

  // No disk keeps a margin of an EiB free.
  fs::remove_all(dir_.Path() + "downloads");
  job = Job("S1");
  job.limits.minFreeBytes = std::uint64_t{1} << 60;
  Server().ClearLog();
  o = RunRemoteDownload(job, {});
  EXPECT_EQ(o.kind, RemoteDownloadOutcome::Kind::kFailed);
  EXPECT_EQ(o.reason.rfind("磁盘空间不足：需要", 0), 0u) << o.reason;
  EXPECT_NE(o.reason.find("（含保留的1 EiB），可用"), std::string::npos) << o.reason;
  EXPECT_EQ(Server().Log(), "");
  EXPECT_EQ(DayNames(), std::vector<std::string>{});
}

// A run of three or more small ASCII letters: an English word.
bool HasEnglish(const std::string& text) {
  int run = 0;
  for (const char c : text) {
    run = c >= 'a' && c <= 'z' ? run + 1 : 0;
    if (run >= 3) return true;
  }
  return false;
}

// Every failure of the transfer is said once, in the workbench's words: which way it failed,
// with the figures, and no reason in another language inside.
TEST_F(RunRemoteDownloadTest, FailuresAreSaidOnceInTheWorkbenchsWords) {
  ASSERT_TRUE(Server().Ok());
  ASSERT_TRUE(TlsServer().Ok());
  const struct {
    const char* id;
    const char* said;
  } cases[] = {
      {"CUT", "服务器的应答中途断开"},
      {"SLOW", "服务器1.5秒没有送来数据"},
      {"NOLEN", "服务器的应答没有告知长度，无法确认是否完整"},
      {"SHORT", "下载的文件大小与服务器的记录不符（服务器声明"},
      {"LIAR", "下载的文件大小与服务器的记录不符（服务器声明4194304字节，记录为1000字节）"},
      {"FLOOD", "下载的文件大小与服务器的记录不符（服务器送来的超过记录的1000字节）"},
      {"GONE", "服务器返回错误 (HTTP 404)"},
      {"closed port", "无法连接服务器"},
      {"certificate", "服务器的安全证书未通过验证"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    RemoteDownloadJob job =
        Job(std::string(c.id) == "certificate" || std::string(c.id) == "closed port" ? "S1" : c.id);
    if (std::string(c.id) == "certificate") job.url = TlsServer().Url("/download");
    if (std::string(c.id) == "closed port") job.url = "http://127.0.0.1:1/download";
    const RemoteDownloadOutcome o = RunRemoteDownload(job, {});
    EXPECT_EQ(o.kind, RemoteDownloadOutcome::Kind::kFailed);
    EXPECT_EQ(o.reason.rfind(c.said, 0), 0u) << o.reason;
    EXPECT_FALSE(HasEnglish(o.reason)) << o.reason;
    EXPECT_EQ(o.reason.find("失败"), std::string::npos) << o.reason;
    EXPECT_EQ(DayNames(), std::vector<std::string>{});
  }
}

// A download folder a group of users shares (root:group 2775, as an administrator sets one up),
// and two users of the group (uid 2001 and 2002, umask 022), each downloading in a child whose
// exit code says what happened (3: it could not become the user). The jobs are asked of the
// server beforehand.
class SharedDownloadFolderTest : public RunRemoteDownloadTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server().Ok());
    std::string problem;
    if (test::RunAsGroupMember(
            test::kGroupMemberA, 022, [] { return 0; }, &problem) != 0)
      GTEST_SKIP() << "no two users of one group here: " << problem;
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    const std::string downloads = dir_.Path() + "downloads";
    ASSERT_EQ(::mkdir(downloads.c_str(), 0700), 0);
    ASSERT_EQ(::chown(downloads.c_str(), 0, test::kSharedGroup), 0);
    ASSERT_EQ(::chmod(downloads.c_str(), 02775), 0);
  }
  // 0 when `job` downloaded (and unpacked) as `uid`; 1 when it was not downloaded, 2 when some
  // of the replaced folder was left behind.
  int DownloadAs(uid_t uid, const RemoteDownloadJob& job) {
    const std::string day = Day();
    std::string problem;
    const int code = test::RunAsGroupMember(
        uid, 022,
        [&] {
          const RemoteDownloadOutcome o = RunRemoteDownload(job, {});
          if (!o.Ok() || o.kind != RemoteDownloadOutcome::Kind::kDownloaded) {
            std::fprintf(stderr, "uid %u: %s\n", static_cast<unsigned>(::getuid()),
                         o.reason.c_str());
            return 1;
          }
          // A folder it replaced is gone whole.
          DIR* folder = ::opendir(day.c_str());
          int left = 0;
          while (const dirent* e = folder ? ::readdir(folder) : nullptr)
            left += std::string(e->d_name).find(".previous") != std::string::npos;
          if (folder) ::closedir(folder);
          return left == 0 ? 0 : 2;
        },
        &problem);
    EXPECT_GE(code, 0) << problem;
    return code;
  }
};

// A downloads a study: the day folder and every folder unpacked are the group's (the rule written
// out: what the owner may do the group may, setgid as the download folder). B then downloads
// another study into the same day folder and downloads A's study again, replacing A's folder.
TEST_F(SharedDownloadFolderTest, WhatOneUserDownloadedLeavesTheDayToTheGroup) {
  const RemoteDownloadJob first = Job("S1"), second = Job("1.2.840.2222");
  ASSERT_EQ(DownloadAs(test::kGroupMemberA, first), 0);
  for (const std::string& folder :
       {Day(), Day() + "S1.zip_files/", Day() + "S1.zip_files/CT/", Day() + "S1.zip_files/MR/"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_uid, test::kGroupMemberA) << folder;
    EXPECT_EQ(st.st_gid, test::kSharedGroup) << folder;
    EXPECT_EQ(st.st_mode & 07777, 02775u) << folder << " " << std::oct << st.st_mode;
  }
  EXPECT_EQ(DownloadAs(test::kGroupMemberB, second), 0)
      << "B could not download into the day folder A made";
  EXPECT_EQ(DownloadAs(test::kGroupMemberB, first), 0)
      << "1: B could not replace the study A unpacked, 2: some of A's folder was left behind";
  EXPECT_EQ(DayNames(),
            (std::vector<std::string>{".1.2.840.2222.zip_files.archive", ".S1.zip_files.archive",
                                      "1.2.840.2222.zip", "1.2.840.2222.zip_files", "S1.zip",
                                      "S1.zip_files"}));
  struct stat st {};
  ASSERT_EQ(::stat((Day() + "S1.zip_files").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, test::kGroupMemberB);
  EXPECT_TRUE(fs::exists(Day() + "S1.zip_files/MR"));
}

TEST(RemotePaths, NamesDatesAndFolders) {
  EXPECT_EQ(ArchiveNameRefusal("S1.zip"), "");
  EXPECT_EQ(ArchiveNameRefusal("张三_1.2.3.zip"), "");
  EXPECT_EQ(ArchiveNameRefusal("files"), "");
  EXPECT_EQ(ArchiveNameRefusal("S1_files.zip"), "");
  for (const char* bad :
       {"", ".", "..", ".x", "a/b", "a\\b", "a\x01", "S1_files", "S1.zip_FILES", "_files"})
    EXPECT_NE(ArchiveNameRefusal(bad), "") << bad;
  EXPECT_NE(ArchiveNameRefusal(std::string(256, 'a')), "");
  // Each archive keeps its whole name in its folder's.
  EXPECT_EQ(UnzipFolderName("S1.zip"), "S1.zip_files");
  EXPECT_EQ(UnzipFolderName("1.2.840.1111"), "1.2.840.1111_files");
  EXPECT_EQ(UnzipFolderName("plain"), "plain_files");
  EXPECT_EQ(DownloadDayFolder("/d", "2024.01.05"), "/d/2024.01.05/");
  EXPECT_EQ(DownloadDayFolder("/d/", "2024.01.05"), "/d/2024.01.05/");
  const std::string today = DownloadDateText(0);
  ASSERT_EQ(today.size(), 10u);
  EXPECT_EQ(today[4], '.');
  EXPECT_NE(DownloadDateText(1), today);
}

}  // namespace
}  // namespace vx

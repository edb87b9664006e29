#include "platform/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "tests/support/another_user.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;
using platform::Profile;
using platform::ProfileSnapshot;
namespace fs = std::filesystem;

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.Ok()); }

  std::string PathOf(const std::string& name) const { return tmp_ / name; }

  std::string Put(const std::string& name, const std::string& bytes) const {
    const std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  const vx::test::TempDir tmp_{"vx-profile-test-"};
};

// The reading rules hold for both readers: Profile reads the file on every call, ProfileSnapshot
// once.
template <class Reader>
class ProfileReadTest : public ProfileTest {};
using Readers = ::testing::Types<Profile, ProfileSnapshot>;
TYPED_TEST_SUITE(ProfileReadTest, Readers);

constexpr char kDef[] = "<def>";

// A settings file with the shapes real ones have: comments, odd spacing, quotes, duplicates.
const std::string kSettings =
    "; settings\n"
    "top=before any section\n"
    "[Display]\n"
    "Zoom = 150\n"
    "  Mode=  fast  \n"
    "Quoted=\" padded \"\n"
    "Single='x'\n"
    "Mismatched=\"abc'\n"
    "OnlyQuote=\"\n"
    "Empty=\n"
    "Equals=a=b\n"
    "loose line\n"
    "; Commented=1\n"
    "[ display ]\n"
    "Zoom=999\n"
    "Extra=1\n"
    "[Paths]\n"
    "Zoom=3\n"
    "ZOOM=4\n"
    "[]\n"
    "Nameless=yes\n";

TYPED_TEST(ProfileReadTest, ReadsWithTheClassicRules) {
  const TypeParam p(this->Put("s.ini", kSettings));
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"Display", "Zoom", "150"},
      {"DISPLAY", "zOOm", "150"},
      {"  Display ", " Zoom ", "150"},
      {"Display", "Mode", "fast"},
      {"Display", "Quoted", " padded "},
      {"Display", "Single", "x"},
      {"Display", "Mismatched", "\"abc'"},
      {"Display", "OnlyQuote", "\""},
      {"Display", "Empty", ""},
      {"Display", "Equals", "a=b"},
      {"Display", "Extra", kDef},  // only the first [Display] is looked at
      {"Display", "loose line", kDef},
      {"Display", "Commented", kDef},
      {"Display", "; Commented", kDef},
      {"", "top", kDef},  // keys before the first section belong to none
      {"Paths", "zoom", "3"},
      {"", "Nameless", "yes"},
      {"Missing", "Zoom", kDef},
      {"Display", "Missing", kDef},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(p.GetString(c.section, c.key, kDef), c.value);
    EXPECT_EQ(p.HasKey(c.section, c.key), std::string(c.value) != kDef);
  }
  EXPECT_EQ(p.Sections(), (std::vector<std::string>{"Display", "Paths", ""}));
  EXPECT_EQ(p.Keys("display"),
            (std::vector<std::string>{"Zoom", "Mode", "Quoted", "Single", "Mismatched", "OnlyQuote",
                                      "Empty", "Equals"}));
  EXPECT_EQ(p.Keys("Paths"), (std::vector<std::string>{"Zoom"}));
  EXPECT_TRUE(p.Keys("Missing").empty());
}

TYPED_TEST(ProfileReadTest, MissingOrUnreadableFileGivesDefaults) {
  fs::create_directory(this->PathOf("folder.ini"));
  for (const std::string& path :
       {this->PathOf("none.ini"), this->PathOf("no/such/dir.ini"), this->PathOf("folder.ini")}) {
    SCOPED_TRACE(path);
    const TypeParam p(path);
    EXPECT_EQ(p.GetString("A", "b", "fallback"), "fallback");
    EXPECT_EQ(p.GetInt("A", "b", -3), -3);
    EXPECT_FALSE(p.HasKey("A", "b"));
    EXPECT_TRUE(p.Sections().empty());
  }
}

TEST_F(ProfileTest, NothingIsWrittenIntoAFolderOrAMissingFolder) {
  fs::create_directory(PathOf("folder.ini"));
  EXPECT_FALSE(Profile(PathOf("folder.ini")).WriteString("A", "b", "1"));
  EXPECT_FALSE(Profile(PathOf("no/such/dir.ini")).WriteString("A", "b", "1"));
  EXPECT_TRUE(fs::is_directory(PathOf("folder.ini")));
}

TYPED_TEST(ProfileReadTest, GetIntReadsTheLeadingNumber) {
  const struct {
    const char* raw;  // nullptr: key missing
    int expected;
  } cases[] = {
      {"12", 12},         {" -7 ", -7},
      {"+8", 8},          {"0x1F", 31},
      {"0X1f", 31},       {"-0x10", -16},
      {"0xFFFFFFFF", -1}, {"abc", 0},
      {"3.9", 3},         {"12abc", 12},
      {"0x", 0},          {"\"42\"", 42},
      {"- 5", 0},         {"2147483647", 2147483647},
      {"", 77},           {nullptr, 77},
  };
  std::string file = "[N]\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].raw) file += "k" + std::to_string(i) + "=" + cases[i].raw + "\n";
  }
  const TypeParam p(this->Put("n.ini", file));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(p.GetInt("N", "k" + std::to_string(i), 77), cases[i].expected)
        << (cases[i].raw ? cases[i].raw : "(missing)");
  }
}

TYPED_TEST(ProfileReadTest, ValuesAndDefaultsAreCutAtTheBufferSize) {
  const TypeParam p(this->Put("c.ini", "[S]\nv=ab中文\n"));  // 8 bytes
  const struct {
    std::size_t buffer;
    const char* value;
  } cases[] = {
      {0, ""},   {1, ""},     {2, "a"},    {3, "ab"},     {4, "ab"},
      {5, "ab"}, {6, "ab中"}, {8, "ab中"}, {9, "ab中文"}, {4096, "ab中文"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.GetString("S", "v", kDef, c.buffer), c.value) << c.buffer;
  }
  EXPECT_EQ(p.GetString("S", "missing", "中文", 5), "中");
  EXPECT_EQ(p.GetString("S", "missing", "中文", 7), "中文");
}

// Writes against one file, compared as whole files: every line the write is not about stays
// byte for byte, including comments, blank lines, spacing and lines without '='.
TEST_F(ProfileTest, WritesChangeOnlyWhatTheyAreAbout) {
  const std::string original =
      "; top comment\n"
      "\n"
      "[Display]\n"
      "Zoom = 150   \n"
      "; about mode\n"
      "Mode=fast\n"
      "loose line\n"
      "\n"
      "[Paths]\n"
      "Data=/data/p\n"
      "\n";
  auto edit = [&](std::string from, const std::string& what, const std::string& to) {
    const std::size_t at = from.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return from.replace(at, what.size(), to);
  };
  using V = std::optional<std::string_view>;
  const struct {
    const char* name;
    const char* section;
    V key;
    V value;
    std::string expected;
  } cases[] = {
      {"replace keeps spelling and spacing", "display", "ZOOM", "200",
       edit(original, "Zoom = 150   ", "Zoom = 200   ")},
      {"same value leaves the file alone", "Display", "Zoom", "150", original},
      {"empty value", "Display", "Mode", "", edit(original, "Mode=fast", "Mode=")},
      {"new key after the last key line", "Display", "New", "1",
       edit(original, "Mode=fast\n", "Mode=fast\nNew=1\n")},
      {"new key not after trailing blank lines", "Paths", "New", "1",
       edit(original, "Data=/data/p\n", "Data=/data/p\nNew=1\n")},
      {"new section at the end", "Other", "K", "v w", original + "[Other]\nK=v w\n"},
      {"names are trimmed", " Other ", " K ", "v", original + "[Other]\nK=v\n"},
      {"delete key", "Display", "mode", std::nullopt, edit(original, "Mode=fast\n", "")},
      {"delete missing key", "Display", "Nope", std::nullopt, original},
      {"delete key of missing section", "Nope", "Zoom", std::nullopt, original},
      {"delete section", "DISPLAY", std::nullopt, std::nullopt,
       "; top comment\n\n[Paths]\nData=/data/p\n\n"},
      {"delete missing section", "Nope", std::nullopt, std::nullopt, original},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put("w.ini", original);
    EXPECT_TRUE(Profile(path).WriteString(c.section, c.key, c.value));
    EXPECT_EQ(Slurp(path), c.expected);
  }
}

TEST_F(ProfileTest, WritesCreateFileSectionAndKey) {
  const std::string path = PathOf("new.ini");
  Profile p(path);
  EXPECT_TRUE(p.WriteString("A", "x", std::nullopt));  // deleting from no file creates none
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(p.WriteString("A", "x", "1"));
  EXPECT_TRUE(p.WriteString("A", "y", "2"));
  EXPECT_TRUE(p.WriteInt("B", "n", -42));
  EXPECT_TRUE(p.WriteString("A", "x", "10"));
  EXPECT_EQ(Slurp(path), "[A]\nx=10\ny=2\n[B]\nn=-42\n");
  EXPECT_EQ(p.GetInt("b", "N", 0), -42);
  // An unterminated last line gets its line ending before anything is added after it.
  const std::string cut = Put("cut.ini", "[A]\nx=1");
  EXPECT_TRUE(Profile(cut).WriteString("A", "y", "2"));
  EXPECT_EQ(Slurp(cut), "[A]\nx=1\ny=2\n");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.Path()), fs::directory_iterator()), 2);
}

TEST_F(ProfileTest, DuplicatesGoAsAWholeWhenDeleted) {
  const std::string path = Put("d.ini", "[A]\nk=1\nk=2\nj=0\n[B]\nk=b\n[a]\nk=3\n");
  Profile p(path);
  EXPECT_TRUE(p.WriteString("A", "K", std::nullopt));
  EXPECT_EQ(Slurp(path), "[A]\nj=0\n[B]\nk=b\n[a]\nk=3\n");
  EXPECT_EQ(p.GetString("A", "k", kDef), kDef);  // the second [a] is still not consulted
  EXPECT_TRUE(p.WriteString("a", std::nullopt, std::nullopt));
  EXPECT_EQ(Slurp(path), "[B]\nk=b\n");
}

TEST_F(ProfileTest, RejectsWhatALineCannotHold) {
  const std::string path = Put("r.ini", "[A]\nk=1\n");
  Profile p(path);
  EXPECT_FALSE(p.WriteString("A", "k", "two\nlines"));
  EXPECT_FALSE(p.WriteString("A", "k", "cr\r"));
  EXPECT_FALSE(p.WriteString("A\nB", "k", "1"));
  EXPECT_FALSE(p.WriteString("A", "a=b", "1"));
  EXPECT_FALSE(p.WriteString("A", ";k", "1"));
  EXPECT_FALSE(p.WriteString("A", "[k]", "1"));
  EXPECT_EQ(Slurp(path), "[A]\nk=1\n");
}

TEST_F(ProfileTest, CrlfFilesKeepTheirLineEndings) {
  const std::string original = "[A]\r\nk=1\r\n\r\n[B]\r\nx=0\r\n";
  const std::string path = Put("crlf.ini", original);
  Profile p(path);
  EXPECT_EQ(p.GetString("A", "k", kDef), "1");
  EXPECT_EQ(p.Keys("B"), std::vector<std::string>{"x"});
  EXPECT_TRUE(p.WriteString("A", "k", "2"));
  EXPECT_TRUE(p.WriteString("A", "j", "3"));
  EXPECT_TRUE(p.WriteString("C", "z", "4"));
  EXPECT_EQ(Slurp(path), "[A]\r\nk=2\r\nj=3\r\n\r\n[B]\r\nx=0\r\n[C]\r\nz=4\r\n");
}

TEST_F(ProfileTest, ReadsEveryEncodingAndWritesUtf8) {
  const std::string text = "; 注释\r\n[配置]\r\n名称 = 中文值\r\n";
  const std::string gb18030 =
      "; \xD7\xA2\xCA\xCD\r\n[\xC5\xE4\xD6\xC3]\r\n\xC3\xFB\xB3\xC6 = \xD6\xD0\xCE\xC4\xD6\xB5\r\n";
  const std::string utf16 =
      "\xFF\xFE"
      ";\0 \0\xE8\x6C\xCA\x91\r\0\n\0"
      "[\0\x4D\x91\x6E\x7F]\0\r\0\n\0"
      "\x0D\x54\xF0\x79 \0=\0 \0\x2D\x4E\x87\x65\x3C\x50\r\0\n\0"s;
  const struct {
    const char* name;
    std::string bytes;
    std::string afterWrite;
  } cases[] = {
      {"utf-8", text, text + "新=1\r\n"},
      {"utf-8 with bom", "\xEF\xBB\xBF" + text, "\xEF\xBB\xBF" + text + "新=1\r\n"},
      {"utf-16le", utf16, text + "新=1\r\n"},
      {"gb18030", gb18030, text + "新=1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::DecodeProfileBytes(c.bytes), text);
    const std::string path = Put("Voxamo配置.ini", c.bytes);
    Profile p(path);
    EXPECT_EQ(p.GetString("配置", "名称", kDef), "中文值");
    EXPECT_EQ(p.Sections(), std::vector<std::string>{"配置"});
    EXPECT_TRUE(p.WriteString("配置", "新", "1"));
    EXPECT_EQ(Slurp(path), c.afterWrite);
  }
}

TEST_F(ProfileTest, WritesKeepModeAndLinks) {
  const std::string path = Put("m.ini", "[A]\nk=1\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(::symlink(path.c_str(), PathOf("link.ini").c_str()), 0);
  EXPECT_TRUE(Profile(PathOf("link.ini")).WriteString("A", "k", "2"));
  EXPECT_TRUE(fs::is_symlink(PathOf("link.ini")));
  EXPECT_EQ(Slurp(path), "[A]\nk=2\n");
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A file a program writes for itself (a volume description, a job) is never written through a link
// planted at its name: the link goes, the file it led to is neither read into the new file nor
// changed. Writes of every kind, and a link to a missing file alike.
TEST_F(ProfileTest, AProgramsOwnFileIsNeverWrittenThroughALink) {
  const std::vector<std::function<bool(Profile&)>> writes = {
      [](Profile& p) { return p.WriteString("DataInfo", "k", "2"); },
      [](Profile& p) {
        return p.WriteMany({{"DataInfo", std::string("k"), std::string("2")}});
      },
      [](Profile& p) {
        return p.WriteSection("DataInfo", {{"k", "2"}});
      },
  };
  for (std::size_t i = 0; i < writes.size(); ++i) {
    for (const bool targetThere : {true, false}) {
      SCOPED_TRACE(std::to_string(i) + (targetThere ? " target there" : " target missing"));
      const std::string secret = "secret" + std::to_string(i) + (targetThere ? "a" : "b") + ".ini";
      const std::string target = PathOf(secret);
      if (targetThere) {
        Put(secret, "[Patient]\nname=Secret\n");
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
      }
      const std::string name =
          PathOf("0-" + std::to_string(i) + (targetThere ? "a" : "b") + ".ini");
      ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
      Profile own(name, platform::LinkAtName::kReplaceLink);
      EXPECT_TRUE(writes[i](own));
      EXPECT_FALSE(fs::is_symlink(name));
      EXPECT_EQ(Slurp(name), "[DataInfo]\nk=2\n");
      if (targetThere) {
        EXPECT_EQ(Slurp(target), "[Patient]\nname=Secret\n");
      } else {
        EXPECT_FALSE(fs::exists(target));
      }
    }
  }
}

// A write's temporary file names its writer, so a leftover of one that was cut off can be told
// from the file of a write under way. The name the writer gives it is read back here.
TEST_F(ProfileTest, AWritesTemporaryFileNamesItsWriter) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, tmp_.Path().c_str(), IN_CREATE), 0);
  EXPECT_TRUE(Profile(PathOf("w.ini")).WriteString("A", "k", "1"));
  std::vector<std::string> made;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string_view(event->name) != "w.ini")
        made.emplace_back(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  // The file itself (made to take turns on) and its temporary file alone: no lock file beside.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(platform::ProfileWriteTempOwner(made[0]), static_cast<long>(::getpid())) << made[0];
  // And its machine, so that only this machine judges it (a home on NFS).
  EXPECT_NE(made[0].find("@" + platform::MachineMark(platform::ThisMachine()) + "-"),
            std::string::npos)
      << made[0];

  const struct {
    const char* name;
    std::optional<long> writer;
  } cases[] = {
      {".vxprofile-1234-0.tmp", 1234},
      {".vxprofile-7-4294967295.tmp", 7},
      {".vxprofile-1234-0.tmp.bak", std::nullopt},
      {"vxprofile-1234-0.tmp", std::nullopt},
      {".vxprofile-0-0.tmp", std::nullopt},
      {".vxprofile--1-0.tmp", std::nullopt},
      {".vxprofile-12a-0.tmp", std::nullopt},
      {".vxprofile-12-.tmp", std::nullopt},
      {".vxprofile-12.tmp", std::nullopt},
      {".vxprofile-99999999999-0.tmp", std::nullopt},
      {"Voxamo配置.ini", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::ProfileWriteTempOwner(c.name), c.writer) << c.name;
}

// An older writer's temporary file is judged by the rule every other is: a writer that ended but
// was not yet reaped by its parent runs no more, so its file is gone with it.
TEST(ProfileWriteTemp, AnOlderWritersFileIsGoneOnceItsWriterEnded) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  siginfo_t info{};
  // Waits for its end but leaves it unreaped.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT), 0);
  const auto name = [](long pid) { return ".vxprofile-" + std::to_string(pid) + "-0.tmp"; };
  EXPECT_TRUE(platform::ProfileWriteTempWriterGone(name(ended)));
  EXPECT_FALSE(platform::ProfileWriteTempWriterGone(name(::getpid())));
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  EXPECT_TRUE(platform::ProfileWriteTempWriterGone(name(ended)));
}

// The names in the folder other than those given.
std::vector<std::string> OtherNames(const std::string& folder,
                                    const std::vector<std::string>& known) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
  }
  return names;
}

// Waits (bounded) for a child; its exit status, -1 when it did not end in time (it is killed).
int WaitChild(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 || std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    ::poll(nullptr, 0, 10);
  }
}

// Two programs writing the same file at once, each its own keys, key by key, from a file already
// there or from none: every key written is there afterwards, and the writers leave nothing beside
// the file.
TEST_F(ProfileTest, WritersInTwoProcessesLoseNoKey) {
  constexpr int kKeys = 200;
  for (int round = 0; round < 5; ++round) {
    const std::string name = "shared" + std::to_string(round) + ".ini";
    // The first round starts with no file: the two take turns on making it as well.
    const std::string path = round == 0 ? PathOf(name) : Put(name, "; kept\n[Other]\nx=1\n");
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(go[1]);
        char c;
        (void)!::read(go[0], &c, 1);  // both start together when the pipe closes
        Profile p(path);
        int failed = 0;
        for (int k = 0; k < kKeys; ++k)
          if (!p.WriteString("S", "w" + std::to_string(w) + "k" + std::to_string(k),
                             std::to_string(k * 7 + w)))
            ++failed;
        ::_exit(failed == 0 ? 0 : 1);
      }
      writers.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t pid : writers) {
      const int status = WaitChild(pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "a write failed, round " << round;
    }
    const ProfileSnapshot ini(path);
    int lost = 0;
    for (int w = 0; w < 2; ++w)
      for (int k = 0; k < kKeys; ++k)
        if (ini.GetString("S", "w" + std::to_string(w) + "k" + std::to_string(k), "?") !=
            std::to_string(k * 7 + w))
          ++lost;
    EXPECT_EQ(lost, 0) << "round " << round;
    if (round > 0) {
      EXPECT_EQ(ini.GetString("Other", "x", "?"), "1");
      EXPECT_EQ(Slurp(path).substr(0, 7), "; kept\n");
    }
  }
  std::vector<std::string> known;
  for (int round = 0; round < 5; ++round)
    known.push_back("shared" + std::to_string(round) + ".ini");
  EXPECT_EQ(OtherNames(tmp_.Path(), known), std::vector<std::string>{});
}

// Two programs making the same file at once, a key each: both keys are there, again and again.
TEST_F(ProfileTest, TwoProcessesMakingOneFileLoseNoKey) {
  constexpr int kRounds = 40;
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = PathOf("new" + std::to_string(round) + ".ini");
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(go[1]);
        char c;
        (void)!::read(go[0], &c, 1);
        ::_exit(Profile(path).WriteString("S", "w" + std::to_string(w), "1") ? 0 : 1);
      }
      writers.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t pid : writers) {
      const int status = WaitChild(pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    const ProfileSnapshot ini(path);
    lost += (ini.HasKey("S", "w0") ? 0 : 1) + (ini.HasKey("S", "w1") ? 0 : 1);
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(OtherNames(tmp_.Path(), {}).size(), static_cast<std::size_t>(kRounds));
}

// A writer killed at any moment of its writes, even while it holds the lock: the file is whole
// (every key it holds was written in order, none half), and the next writer neither waits for
// the dead one nor loses anything.
TEST_F(ProfileTest, AWriterKilledWhileWritingBlocksNobody) {
  const std::string path = PathOf("killed.ini");
  const std::string lock = path + ".lock";
  const std::string filler(2000, 'x');  // makes each write long enough to be caught in it
  for (const int before : {1, 20, 60}) {
    fs::remove(path);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Profile p(path);
      for (int k = 0;; ++k) p.WriteString("K", "k" + std::to_string(k), filler);
    }
    // Killed once it has written `before` keys and is in the middle of a next write (its
    // temporary file is there).
    auto writing = [&] {
      for (const std::string& other : OtherNames(tmp_.Path(), {"killed.ini"}))
        if (platform::ProfileWriteTempOwner(other) == static_cast<long>(pid)) return true;
      return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool caught = false;
    while (!caught && std::chrono::steady_clock::now() < deadline) {
      caught = writing() && ProfileSnapshot(path).HasKey("K", "k" + std::to_string(before - 1));
      if (caught) ::kill(pid, SIGKILL);
    }
    if (!caught) ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(caught) << "the writer was not seen in a write";

    const ProfileSnapshot ini(path);
    const std::vector<std::string> keys = ini.Keys("K");
    ASSERT_GE(keys.size(), static_cast<std::size_t>(before));
    for (std::size_t k = 0; k < keys.size(); ++k) {
      EXPECT_EQ(keys[k], "k" + std::to_string(k));
      EXPECT_EQ(ini.GetString("K", keys[k], "?"), filler);
    }

    // The next writer, in a process of its own so that a wait for ever shows as a failure.
    const pid_t next = ::fork();
    ASSERT_GE(next, 0);
    if (next == 0) ::_exit(Profile(path).WriteString("After", "kill", "1") ? 0 : 1);
    const int status = WaitChild(next, std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the next write waited or failed";
    const ProfileSnapshot after(path);
    EXPECT_EQ(after.GetString("After", "kill", "?"), "1");
    EXPECT_EQ(after.Keys("K"), keys);
    EXPECT_FALSE(fs::exists(lock));
    // Only a temporary file of the dead writer may remain.
    for (const std::string& other : OtherNames(tmp_.Path(), {"killed.ini"}))
      EXPECT_EQ(platform::ProfileWriteTempOwner(other), static_cast<long>(pid)) << other;
    for (const std::string& other : OtherNames(tmp_.Path(), {"killed.ini"}))
      fs::remove(tmp_ / other);
  }
}

// A folder the user may not write still reads; a write into it fails and makes nothing.
TEST_F(ProfileTest, AFolderThatCannotBeWrittenStillReads) {
  std::string problem;
  if (!vx::test::CanActAsAnotherUser(&problem)) GTEST_SKIP() << problem;
  const std::string path = Put("ro.ini", "[A]\nk=1\n");
  ASSERT_EQ(::chmod(tmp_.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const pid_t other = vx::test::ForkAsAnotherUser(
      [&] {
        if (platform::GetPrivateProfileInt("A", "k", 0, path) != 1) return 1;
        if (platform::WritePrivateProfileString("A", "k", "2", path)) return 2;
        return 0;
      },
      &problem);
  ASSERT_GT(other, 0) << problem;
  EXPECT_EQ(vx::test::WaitForChild(other, std::chrono::seconds(60)), 0)
      << "1: not read, 2: written, 3: no other user";
  EXPECT_EQ(OtherNames(tmp_.Path(), {"ro.ini"}), std::vector<std::string>{});
  EXPECT_EQ(Slurp(path), "[A]\nk=1\n");
}

TEST_F(ProfileTest, EveryCallReadsTheFileAfresh) {
  const std::string path = Put("f.ini", "[A]\nk=1\n");
  EXPECT_EQ(platform::GetPrivateProfileInt("A", "k", 0, path), 1);
  Put("f.ini", "[A]\nk=2\n");  // another program changed it
  EXPECT_EQ(platform::GetPrivateProfileString("A", "k", "", path), "2");
  EXPECT_TRUE(platform::WritePrivateProfileString("A", "k", "3", path));
  EXPECT_EQ(platform::GetPrivateProfileString("A", "k", "", path, 1), "");
  EXPECT_EQ(platform::GetPrivateProfileInt("A", "k", 0, path), 3);
}

TEST_F(ProfileTest, WriteManyAppliesAllOrNothing) {
  const std::string path = Put("m.ini", "; keep\n[A]\nk=1\n[Gone]\nx=1\n");
  Profile p(path);
  ASSERT_TRUE(p.WriteMany({{"A", "k", "2"},
                           {"A", "new", "3"},
                           {"B", "b", "中文"},
                           {"Gone", std::nullopt, std::nullopt},
                           {"A", "new", std::nullopt}}));
  EXPECT_EQ(Slurp(path), "; keep\n[A]\nk=2\n[B]\nb=中文\n");

  // One refused write leaves the file exactly as it was.
  EXPECT_FALSE(p.WriteMany({{"A", "k", "9"}, {"A", "bad", "two\nlines"}}));
  EXPECT_EQ(Slurp(path), "; keep\n[A]\nk=2\n[B]\nb=中文\n");
}

// Writes only where the file lacks the key: a value there stays whatever its spelling, and an
// untouched file is not written at all.
TEST_F(ProfileTest, WritesOnlyWhereMissingFillInAndKeep) {
  const std::string path = Put("f.ini", "[A]\n K = old\n");
  Profile p(path);
  ASSERT_TRUE(p.WriteMany({{"a", "k", "new", true}, {"A", "j", "1", true}, {"B", "b", "2", true}}));
  EXPECT_EQ(Slurp(path), "[A]\n K = old\nj=1\n[B]\nb=2\n");
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_TRUE(p.WriteMany({{"A", "k", "x", true}, {"B", "b", "y", true}}));
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "a file with every key was replaced";
  EXPECT_EQ(Slurp(path), "[A]\n K = old\nj=1\n[B]\nb=2\n");
}

// A section written whole: it keeps its place and header line and holds exactly the keys
// given, in order; later sections of its name go, every other line stays.
TEST_F(ProfileTest, WriteSectionReplacesTheSectionWhole) {
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"Version", "20211128"}, {" File0 ", "a b.dcm"}, {"Frame0", ""}, {"名称", "中文"}};
  const std::string written = "Version=20211128\nFile0=a b.dcm\nFrame0=\n名称=中文\n";
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"no file", "", "[Job]\n" + written},
      {"other sections stay", "; c\n[A]\nk=1\n[Job]\nold=1\n; gone\nFile0=x\n\n[B]\nj=2\n",
       "; c\n[A]\nk=1\n[Job]\n" + written + "[B]\nj=2\n"},
      {"header kept as spelled, duplicates go", "[ job ] \nx=1\n[B]\nj=2\n[JOB]\ny=2\n",
       "[ job ] \n" + written + "[B]\nj=2\n"},
      {"appended after an unterminated line", "[A]\nk=1", "[A]\nk=1\n[Job]\n" + written},
      {"the section ends the file unterminated", "[A]\nk=1\n[Job]", "[A]\nk=1\n[Job]\n" + written},
      {"crlf", "[A]\r\nk=1\r\n[Job]\r\nx=1\r\n",
       "[A]\r\nk=1\r\n[Job]\r\nVersion=20211128\r\nFile0=a b.dcm\r\nFrame0=\r\n名称=中文\r\n"},
      {"bom kept", "\xEF\xBB\xBF[Job]\nx=1\n", "\xEF\xBB\xBF[Job]\n" + written},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf("section.ini");
    fs::remove(path);
    if (!c.before.empty()) Put("section.ini", c.before);
    ASSERT_TRUE(Profile(path).WriteSection("Job", keys));
    EXPECT_EQ(Slurp(path), c.after);
  }

  // Read back, the section answers as the same keys written one by one into a fresh section.
  for (const auto& file : {"[Job]\nFile0=x\nk=1\n[Other]\nk=2\n", "[A]\n[job]\nFile0=y\n"}) {
    const std::string whole = Put("whole.ini", file), single = Put("single.ini", file);
    ASSERT_TRUE(Profile(whole).WriteSection("Job", keys));
    std::vector<Profile::Write> writes = {{"Job", std::nullopt, std::nullopt}};
    for (const auto& [key, value] : keys) writes.push_back({"Job", key, value});
    ASSERT_TRUE(Profile(single).WriteMany(writes));
    for (const char* section : {"Job", "Other", "A"}) {
      EXPECT_EQ(Profile(whole).Keys(section), Profile(single).Keys(section)) << section;
      for (const std::string& key : Profile(single).Keys(section))
        EXPECT_EQ(Profile(whole).GetString(section, key, kDef),
                  Profile(single).GetString(section, key, kDef));
    }
  }
}

TEST_F(ProfileTest, WriteSectionRefusesWhatALineCannotHold) {
  const std::string path = Put("r.ini", "[Job]\nk=1\n");
  for (const std::vector<std::pair<std::string, std::string>>& keys :
       std::vector<std::vector<std::pair<std::string, std::string>>>{
           {{"k", "2"}, {"File1", "a\nFile2=b"}},
           {{"k", "2"}, {"a=b", "1"}},
           {{";k", "1"}},
           {{"[k]", "1"}}}) {
    EXPECT_FALSE(Profile(path).WriteSection("Job", keys));
    EXPECT_EQ(Slurp(path), "[Job]\nk=1\n");
  }
  EXPECT_FALSE(Profile(path).WriteSection("Job\n[x]", {{"k", "2"}}));
  EXPECT_EQ(Slurp(path), "[Job]\nk=1\n");
}

// ---- the snapshot against Profile ----

// Files with every shape the reading rules have an opinion on.
const struct {
  const char* name;
  std::string bytes;
} kTrickyFiles[] = {
    {"settings", kSettings},
    {"crlf", "[A]\r\nk=1\r\n\r\n[B]\r\nx = \"q\" \r\n"},
    {"utf-8 with bom", "\xEF\xBB\xBF[A]\nk=v\n"},
    {"utf-16le", "\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\x2D\x4E\r\0\n\0"s},
    {"gb18030", "[\xC5\xE4\xD6\xC3]\n\xC3\xFB\xB3\xC6=\xD6\xD0\xCE\xC4\n"},
    {"invalid utf-8", "[A]\nk=\xFF\xFE\x80\n"},
    {"nul bytes", "[A]\nk=a\0b\n[\0]\nz=1\n"s},
    {"duplicates", "[A]\nk=1\nK=2\n[b]\nk=3\n[a]\nk=4\nnew=5\n[B]\nj=6\n"},
    {"keys before any section", "k=0\n=1\n[A]\nk=1\n"},
    {"unterminated last line", "[A]\nk=last"},
    {"brackets and blanks in names", "[ A]B ] \n  spaced key \t=\t value \t\n[x]y]\nk=z\n[\n[A\n"},
    {"empty names", "[]\n=empty key\nk=\n[ ]\nq=1\n"},
    {"quotes", "[A]\nk=\"\"\nj='\"'\ni= ' x ' \nh=\"a\nq=\"\"\"\n"},
    {"lone carriage return", "[A]\rk=1\n[B]\nk=2\r\r\n"},
    {"no sections", "k=1\nloose\n"},
    {"only comments", "; [A]\n;k=1\n  ;j=2\n"},
    {"empty", ""},
    {"numbers", "[N]\na=0x1F\nb=-7\nc=\nd=abc\ne=\"42\"\nf=99999999999\n"},
};

std::vector<std::string> Spellings(const std::string& name) {
  std::string upper = name, lower = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return {name, upper, lower, " " + name + "\t"};
}

TEST_F(ProfileTest, SnapshotAnswersExactlyLikeProfile) {
  for (const auto& f : kTrickyFiles) {
    SCOPED_TRACE(f.name);
    const std::string path = Put("t.ini", f.bytes);
    const Profile profile(path);
    const ProfileSnapshot snapshot(path);
    EXPECT_TRUE(snapshot.WasRead());
    EXPECT_EQ(snapshot.Sections(), profile.Sections());
    std::vector<std::string> sections = profile.Sections();
    sections.insert(sections.end(), {"", "A", "B", "N", "配置", "Missing"});
    for (const std::string& section : sections) {
      std::vector<std::string> keys = profile.Keys(section);
      keys.insert(keys.end(), {"", "k", "Zoom", "名称", "Missing"});
      for (const std::string& s : Spellings(section)) {
        EXPECT_EQ(snapshot.Keys(s), profile.Keys(s)) << s;
        for (const std::string& key : keys) {
          for (const std::string& k : Spellings(key)) {
            SCOPED_TRACE("[" + s + "] " + k);
            EXPECT_EQ(snapshot.HasKey(s, k), profile.HasKey(s, k));
            EXPECT_EQ(snapshot.GetInt(s, k, -5), profile.GetInt(s, k, -5));
            for (std::size_t buffer : {0, 1, 3, 4096}) {
              EXPECT_EQ(snapshot.GetString(s, k, kDef, buffer),
                        profile.GetString(s, k, kDef, buffer));
            }
          }
        }
      }
    }
    EXPECT_EQ(ProfileSnapshot::FromBytes(f.bytes).Sections(), profile.Sections());
  }
}

platform::ProfileKeys NamedKeys(const std::vector<platform::ProfileKey>& keys) {
  return platform::ProfileKeys(keys);
}

// A snapshot of named keys against the whole snapshot: each key named answers alike, read from
// the file and from its bytes; a key not named reads as missing. `named` picks the keys: all the
// file's own and some missing ones in other spellings, or only the first key of each section
// (so the reading stops early, before later duplicates).
void ExpectNamedKeysAnswerAlike(const std::string& path, const std::string& bytes) {
  const ProfileSnapshot whole(path);
  std::vector<std::vector<platform::ProfileKey>> sets(2);
  // The first and last few keys of each section (the long files have thousands).
  auto sample = [&](const std::string& section) {
    std::vector<std::string> keys = whole.Keys(section);
    if (keys.size() > 6) keys.erase(keys.begin() + 3, keys.end() - 3);
    return keys;
  };
  for (const std::string& section : whole.Sections()) {
    const std::vector<std::string> keys = sample(section);
    for (const std::string& key : keys) {
      sets[0].push_back({section, key});
      sets[0].push_back({" " + section, key + "\t"});
    }
    sets[0].push_back({section, "Missing"});
    if (!keys.empty()) sets[1].push_back({section, keys.front()});
  }
  sets[0].push_back({"Missing", "k"});
  sets[1].push_back({"Missing", "k"});
  for (const auto& named : sets) {
    for (const ProfileSnapshot& part :
         {ProfileSnapshot::ReadKeys(path, platform::ProfileKeys(named)),
          ProfileSnapshot::KeysFromBytes(bytes, platform::ProfileKeys(named))}) {
      EXPECT_TRUE(part.WasRead());
      for (const platform::ProfileKey& k : named) {
        for (const std::string& spelling : Spellings(k.key)) {
          SCOPED_TRACE("[" + k.section + "] " + spelling);
          EXPECT_EQ(part.HasKey(k.section, spelling), whole.HasKey(k.section, spelling));
          EXPECT_EQ(part.GetString(k.section, spelling, kDef, 1u << 20),
                    whole.GetString(k.section, spelling, kDef, 1u << 20));
        }
      }
    }
  }
  // Not named: missing, though the file has it.
  for (const std::string& section : whole.Sections())
    for (const std::string& key : sample(section))
      EXPECT_FALSE(
          ProfileSnapshot::ReadKeys(path, NamedKeys({{section, key + "x"}})).HasKey(section, key));
}

TEST_F(ProfileTest, SnapshotOfNamedKeysAnswersLikeTheWholeSnapshot) {
  for (const auto& f : kTrickyFiles) {
    SCOPED_TRACE(f.name);
    ExpectNamedKeysAnswerAlike(Put("t.ini", f.bytes), f.bytes);
  }
}

// Files read a piece at a time: lines across the pieces, headers after long sections, '[' inside
// lines, duplicates far down, and bytes that decide the decoding before or after the keys.
TEST_F(ProfileTest, SnapshotOfNamedKeysReadsLongFilesAlike) {
  auto filler = [](int lines, const std::string& eol) {
    std::string text;
    for (int i = 0; i < lines; ++i)
      text += "row" + std::to_string(i) + " = [" + std::to_string(i * 7) + "], x[" + eol;
    return text;
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"header after a long section", "[Other]\n" + filler(40000, "\n") +
                                          "  [A]  \nk = 1\nj=\"2\"\n[B]\nk=3\n" +
                                          filler(40000, "\n") + "[A]\nk=late\n"},
      {"crlf", "[A]\r\n" + filler(30000, "\r\n") + "k=1\r\n[B]\r\n" + filler(30000, "\r\n") +
                   "k=2\r\n[a]\r\nk=late\r\n"},
      {"a key far down its section", "[A]\n" + filler(60000, "\n") + "k=deep\n[B]\nk=1\n"},
      {"non-ascii after the keys",
       "[A]\nk=1\n[B]\nk=2\n" + filler(30000, "\n") + "[C]\nk=\xC5\xE4\xD6\xC3\n"},
      {"non-ascii before the keys",
       "[C]\nk=\xC5\xE4\n" + filler(30000, "\n") + "[A]\nk=1\n[B]\nk=2\n"},
      {"no final line end", "[A]\n" + filler(20000, "\n") + "k=end"},
      {"a header inside a value",
       "[Other]\n" + filler(20000, "\n") + "note = [A]\nk=wrong\n\t[A]\nk=1\n[B] ; [A]\nk=2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectNamedKeysAnswerAlike(Put("long.ini", c.bytes), c.bytes);
  }
  const std::string path = Put("long.ini", cases[0].bytes);
  EXPECT_EQ(ProfileSnapshot::ReadKeys(path, NamedKeys({{"a", "K"}})).GetString("A", "k", kDef),
            "1");
}

TEST_F(ProfileTest, SnapshotKeepsTheFileAsItWasRead) {
  const std::string path = Put("s.ini", "[A]\nk=1\n");
  const ProfileSnapshot snapshot(path);
  const ProfileSnapshot copy = snapshot;
  Put("s.ini", "[A]\nk=2\n");
  EXPECT_EQ(snapshot.GetInt("A", "k", 0), 1);
  EXPECT_EQ(copy.GetInt("A", "k", 0), 1);
  EXPECT_EQ(ProfileSnapshot(path).GetInt("A", "k", 0), 2);
  EXPECT_FALSE(ProfileSnapshot(PathOf("none.ini")).WasRead());
}

// ---- what is not a settings file ----

// Things a settings path may name that are not a profile file: none may hang a reader (a pipe
// without a writer), flood its memory (a device, a huge or sparse file) or be replaced by a write.
class RefusedFileTest : public ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    ASSERT_EQ(::mkfifo(PathOf("fifo.ini").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", PathOf("zero.ini").c_str()), 0);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = PathOf("socket.ini");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Sparse files: a readable first line, then nothing but holes up to the size.
    Sparse("huge.ini", std::int64_t{3} << 30);
    Sparse("over.ini", platform::kMaxProfileFileSize + 1);
  }
  void TearDown() override {
    if (socket_ >= 0) ::close(socket_);
  }

  void Sparse(const std::string& name, std::int64_t size) {
    const std::string path = Put(name, "[A]\nk=1\n");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
  }

  std::vector<std::string> Refused() const {
    return {PathOf("fifo.ini"),   PathOf("zero.ini"), "/dev/zero",
            PathOf("socket.ini"), PathOf("huge.ini"), PathOf("over.ini")};
  }

  int socket_ = -1;
};

TEST_F(RefusedFileTest, ReadsGiveDefaults) {
  for (const std::string& path : Refused()) {
    SCOPED_TRACE(path);
    const Profile profile(path);
    EXPECT_EQ(profile.GetString("A", "k", kDef), kDef);
    EXPECT_EQ(profile.GetInt("A", "k", -3), -3);
    EXPECT_TRUE(profile.Sections().empty());
    EXPECT_TRUE(profile.Keys("A").empty());
    const ProfileSnapshot snapshot(path);
    EXPECT_FALSE(snapshot.WasRead());
    EXPECT_EQ(snapshot.GetString("A", "k", kDef), kDef);
    EXPECT_FALSE(snapshot.HasKey("A", "k"));
    const ProfileSnapshot named = ProfileSnapshot::ReadKeys(path, NamedKeys({{"A", "k"}}));
    EXPECT_FALSE(named.WasRead());
    EXPECT_FALSE(named.HasKey("A", "k"));
  }
}

TEST_F(RefusedFileTest, WritesAreRefusedAndLeaveThemAlone) {
  for (const std::string& path : Refused()) {
    SCOPED_TRACE(path);
    const auto before = fs::symlink_status(path).type();
    const auto size = fs::is_regular_file(path) ? fs::file_size(path) : 0;
    Profile profile(path);
    EXPECT_FALSE(profile.WriteString("A", "k", "2"));
    EXPECT_FALSE(profile.WriteMany({{"B", "j", "3"}}));
    EXPECT_FALSE(profile.WriteSection("B", {{"j", "3"}}));
    EXPECT_EQ(fs::symlink_status(path).type(), before);
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(fs::file_size(path), size);
    }
  }
}

TEST_F(ProfileTest, AFileOfTheLargestSizeIsRead) {
  const std::string path = Put("cap.ini", "[A]\nk=1\n");
  ASSERT_EQ(::truncate(path.c_str(), platform::kMaxProfileFileSize), 0);
  EXPECT_EQ(Profile(path).GetInt("A", "k", 0), 1);
  EXPECT_EQ(ProfileSnapshot(path).GetInt("A", "k", 0), 1);
  EXPECT_EQ(ProfileSnapshot::ReadKeys(path, NamedKeys({{"A", "k"}})).GetInt("A", "k", 0), 1);
}

}  // namespace

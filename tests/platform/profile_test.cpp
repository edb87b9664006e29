#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;
using platform::Profile;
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

TEST_F(ProfileTest, ReadsWithTheClassicRules) {
  const Profile p(Put("s.ini", kSettings));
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
  EXPECT_EQ(p.Keys("display"), (std::vector<std::string>{"Zoom", "Mode", "Quoted", "Single",
                                                         "Mismatched", "OnlyQuote", "Empty",
                                                         "Equals"}));
  EXPECT_EQ(p.Keys("Paths"), (std::vector<std::string>{"Zoom"}));
  EXPECT_TRUE(p.Keys("Missing").empty());
}

TEST_F(ProfileTest, MissingOrUnreadableFileGivesDefaults) {
  fs::create_directory(PathOf("folder.ini"));
  for (const std::string& path :
       {PathOf("none.ini"), PathOf("no/such/dir.ini"), PathOf("folder.ini")}) {
    SCOPED_TRACE(path);
    const Profile p(path);
    EXPECT_EQ(p.GetString("A", "b", "fallback"), "fallback");
    EXPECT_EQ(p.GetInt("A", "b", -3), -3);
    EXPECT_FALSE(p.HasKey("A", "b"));
    EXPECT_TRUE(p.Sections().empty());
  }
  // Nothing can be written into a folder or a missing folder, and the folder is left alone.
  EXPECT_FALSE(Profile(PathOf("folder.ini")).WriteString("A", "b", "1"));
  EXPECT_FALSE(Profile(PathOf("no/such/dir.ini")).WriteString("A", "b", "1"));
  EXPECT_TRUE(fs::is_directory(PathOf("folder.ini")));
}

TEST_F(ProfileTest, GetIntReadsTheLeadingNumber) {
  const struct {
    const char* raw;  // nullptr: key missing
    int expected;
  } cases[] = {
      {"12", 12},         {" -7 ", -7},        {"+8", 8},           {"0x1F", 31},
      {"0X1f", 31},       {"-0x10", -16},      {"0xFFFFFFFF", -1},  {"abc", 0},
      {"3.9", 3},         {"12abc", 12},       {"0x", 0},           {"\"42\"", 42},
      {"- 5", 0},         {"2147483647", 2147483647},               {"", 77},
      {nullptr, 77},
  };
  std::string file = "[N]\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].raw) file += "k" + std::to_string(i) + "=" + cases[i].raw + "\n";
  }
  const Profile p(Put("n.ini", file));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(p.GetInt("N", "k" + std::to_string(i), 77), cases[i].expected)
        << (cases[i].raw ? cases[i].raw : "(missing)");
  }
}

TEST_F(ProfileTest, ValuesAndDefaultsAreCutAtTheBufferSize) {
  const Profile p(Put("c.ini", "[S]\nv=ab中文\n"));  // 8 bytes
  const struct {
    std::size_t buffer;
    const char* value;
  } cases[] = {
      {0, ""}, {1, ""}, {2, "a"}, {3, "ab"}, {4, "ab"}, {5, "ab"}, {6, "ab中"}, {8, "ab中"},
      {9, "ab中文"}, {4096, "ab中文"},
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
  const std::string path =
      Put("d.ini", "[A]\nk=1\nk=2\nj=0\n[B]\nk=b\n[a]\nk=3\n");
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

}  // namespace

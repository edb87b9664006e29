/*
 * Exercises the shared preset table through its free functions: filling it with built-ins, adding
 * or updating one preset from a text line, lookup by name, growth, clearing, and saving to an ini
 * file. The table lives outside the fixture, so the fixture empties it before and after a test,
 * and a test starts by loading what it needs. Expected values come from a local copy of the
 * built-ins. The saving tests write into a temporary folder and read the result back through
 * `platform::Profile`, and one feeds the saved text to the parser again.
 */
#include "shared/presets.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "tests/support/temp_dir.h"

namespace {

struct Expected {
  const char* name;
  float width;
  float level;
};

// The order matters as much as the values: entry i is compared with table slot i and with ini key
// WL(i+1), so index 4 must come back as WL5. The tests also count on exactly 12 entries.
constexpr Expected kBuiltIns[] = {
    {"脑", 85, 40},      {"内耳", 4000, 700}, {"鼻窦", 300, 35}, {"颈部", 300, 45},
    {"肺", 1500, -700},  {"纵膈窗", 400, 40}, {"腹部", 350, 50}, {"脊柱", 350, 60},
    {"骨窗", 1600, 500}, {"肝脏", 200, 40},   {"结肠", 350, 10}, {"CTA", 500, 90},
};

// The table outlives a single test, so it is cleared on both sides: presets left behind would
// shift the counts and indexes checked here.
class PresetTable : public ::testing::Test {
 protected:
  void SetUp() override { vx::ClearWLPresets(); }
  void TearDown() override { vx::ClearWLPresets(); }

  // With a trailing "/"; empty when the folder could not be made.
  const std::string& TempFolder() const { return folder_.Path(); }

  // Binary mode keeps "\r\n" as it is on disk, which the line-ending check needs. A file that
  // cannot be opened yields an empty string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // The temporary stream is destroyed at the end of the statement, so the text is flushed and the
  // file closed before the code under test opens it.
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // Copies the names, so the result stays usable after the table is cleared.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const vx::WLPreset* p : vx::WLPresetTable()) names.push_back(p->name);
    return names;
  }

 private:
  vx::test::TempDir folder_{"vxpresets"};
};

TEST_F(PresetTable, BuiltInsAreAppendedInTableOrder) {
  vx::LoadBuiltInWLPresets();
  // The reference is taken once and read again after the second load, so the table object itself
  // must stay in place while it grows.
  const auto& table = vx::WLPresetTable();
  ASSERT_EQ(table.count, 12);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i]->name, kBuiltIns[i].name);
    EXPECT_EQ(table[i]->width, kBuiltIns[i].width);
    EXPECT_EQ(table[i]->level, kBuiltIns[i].level);
  }
  // A second load appends again: the table is not cleared first.
  vx::LoadBuiltInWLPresets();
  EXPECT_EQ(table.count, 24);
  EXPECT_EQ(table[12]->name, "脑");
}

// One input line and the state expected after it. The result is 1 for added or updated, -1 for too
// few fields and -2 for a rejected number. With 12 built-ins loaded, a count of 13 means appended,
// while 12 means updated or rejected. A null `stored` beside a non-null `find` means the lookup
// must fail.
struct ParseCase {
  const char* text;
  int result;
  int count;           // table size afterwards (12 built-ins before)
  const char* find;    // looked up afterwards (null: nothing to check)
  const char* stored;  // the name the found preset keeps
  float width;
  float level;
};

TEST_F(PresetTable, ParseAddsUpdatesOrRejects) {
  // Numbers are read up to the first character that does not fit: " 80abc " gives 80, "-4.5e1z"
  // gives -45, and "1e" gives 1 because the exponent has no digits. "0x100" is rejected, so it is
  // not taken as hexadecimal 256.
  const ParseCase cases[] = {
      // Updates keep the stored spelling; only A-Z fold.
      {"肺,1500,-700", 1, 12, "肺", "肺", 1500, -700},
      {"cta,600,100", 1, 12, "CTA", "CTA", 600, 100},
      {"Cta,600,100", 1, 12, "cTA", "CTA", 600, 100},
      // All four separators, mixed too.
      {"颅底，80，40", 1, 13, "颅底", "颅底", 80, 40},
      {"颅底/80/40", 1, 13, "颅底", "颅底", 80, 40},
      {"颅底\\80\\40", 1, 13, "颅底", "颅底", 80, 40},
      {"颅底,80/40", 1, 13, "颅底", "颅底", 80, 40},
      // Extra fields are ignored; an empty name is a name.
      {"软组织,80,40,99", 1, 13, "软组织", "软组织", 80, 40},
      {",80,40", 1, 13, "", "", 80, 40},
      // The name is kept exactly as written; numbers are read as the C run time reads them.
      {" 软组织 , 80abc ,\t-4.5e1z", 1, 13, " 软组织 ", " 软组织 ", 80, -45},
      {"x,+80,.5", 1, 13, "x", "x", 80, 0.5f},
      {"x,1e3,2E-1", 1, 13, "x", "x", 1000, 0.2f},
      {"x,1e,7", 1, 13, "x", "x", 1, 7},
      {"x,1,abc", 1, 13, "x", "x", 1, 0},
      // Too few fields.
      {"x,80", -1, 12, "x", nullptr, 0, 0},
      {"x", -1, 12, "x", nullptr, 0, 0},
      {"", -1, 12, nullptr, nullptr, 0, 0},
      {"x，80", -1, 12, "x", nullptr, 0, 0},
      // Widths below 1, and widths that are no number.
      {"x,0,40", -2, 12, "x", nullptr, 0, 0},
      {"x,0.5,40", -2, 12, "x", nullptr, 0, 0},
      {"x,-80,40", -2, 12, "x", nullptr, 0, 0},
      {"x,,40", -2, 12, "x", nullptr, 0, 0},
      {"x,abc,40", -2, 12, "x", nullptr, 0, 0},
      {"x,0x100,40", -2, 12, "x", nullptr, 0, 0},
      {"x,inf,40", -2, 12, "x", nullptr, 0, 0},
      {"x,nan,40", -2, 12, "x", nullptr, 0, 0},
      // Values beyond a float would make the window infinite.
      {"x,1e39,40", -2, 12, "x", nullptr, 0, 0},
      {"x,80,-1e39", -2, 12, "x", nullptr, 0, 0},
      // A rejected update leaves the preset as it was.
      {"肺,0,0", -2, 12, "肺", "肺", 1500, -700},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Reloading for each row keeps rows independent; otherwise an update such as "cta,600,100"
    // would carry over and the counts would add up.
    vx::ClearWLPresets();
    vx::LoadBuiltInWLPresets();
    EXPECT_EQ(vx::ParseWLPreset(c.text), c.result);
    EXPECT_EQ(vx::WLPresetTable().count, c.count);
    if (!c.find) continue;
    const vx::WLPreset* p = vx::FindWLPreset(c.find);
    if (!c.stored) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, c.stored);
    EXPECT_FLOAT_EQ(p->width, c.width);
    EXPECT_FLOAT_EQ(p->level, c.level);
    // Compares pointers, not contents: the found preset must be the very entry in slot 12, the
    // first one after the built-ins.
    if (c.count == 13) {
      EXPECT_EQ(vx::WLPresetTable()[12], p) << "appended at the end";
    }
  }
}

TEST_F(PresetTable, FindFoldsOnlyAsciiLettersAndReturnsTheFirst) {
  vx::LoadBuiltInWLPresets();
  // "Ärm" separates the two kinds of letter: "ÄRM" matches because r and m fold, while "äRM" fails
  // because the umlaut is compared as written.
  ASSERT_EQ(vx::ParseWLPreset("Ärm,10,1"), 1);
  EXPECT_EQ(vx::FindWLPreset("cta"), vx::WLPresetTable()[11]);
  EXPECT_EQ(vx::FindWLPreset("äRM"), nullptr);
  EXPECT_EQ(vx::FindWLPreset("ÄRM"), vx::WLPresetTable()[12]);
  EXPECT_EQ(vx::FindWLPreset("CTA "), nullptr);
  EXPECT_EQ(vx::FindWLPreset("肺窗"), nullptr);
  EXPECT_EQ(vx::FindWLPreset(""), nullptr);

  // Only the parser keeps names unique; a table filled twice answers with the first.
  vx::LoadBuiltInWLPresets();
  // The name now sits in slots 4 and 17, since the second load starts after the 13 presets already
  // there.
  EXPECT_EQ(vx::FindWLPreset("肺"), vx::WLPresetTable()[4]);
}

TEST_F(PresetTable, ReserveGrowsInBlocksAndClearEmpties) {
  vx::LoadBuiltInWLPresets();
  EXPECT_EQ(vx::WLPresetTable().capacity, 16);
  // Twelve presets fit in 16 slots, and asking for 17 raises the capacity to 32. The smaller
  // request that follows must neither shrink the table nor lose entries.
  vx::ReserveWLPresets(17);
  EXPECT_EQ(vx::WLPresetTable().capacity, 32);
  vx::ReserveWLPresets(5);
  EXPECT_EQ(vx::WLPresetTable().capacity, 32);
  EXPECT_EQ(vx::WLPresetTable().count, 12);
  EXPECT_EQ(vx::WLPresetTable()[11]->name, "CTA");

  vx::ClearWLPresets();
  EXPECT_EQ(vx::WLPresetTable().count, 0);
  EXPECT_EQ(vx::FindWLPreset("CTA"), nullptr);
  EXPECT_EQ(vx::ParseWLPreset("CTA,1,2"), 1);
  EXPECT_EQ(vx::WLPresetTable().count, 1);
}

TEST_F(PresetTable, SaveWritesEveryPresetRoundedAndKeepsOtherKeys) {
  const std::string ini = TempFolder() + "Voxamo配置.ini";
  ASSERT_FALSE(ini.empty());
  // WL1 starts out holding a different preset, so saving has to replace it. WL20 lies beyond the
  // 14 presets to be saved and must survive, as must the unrelated key and the other sections.
  WriteFile(ini,
            "; shared settings\r\n"
            "[Voxamo]\r\n"
            "TempSavePath=/tmp/x/\r\n"
            "[Preset]\r\n"
            "WL1=肺,1500,-700\r\n"
            "Note=keep me\r\n"
            "WL20=远处,10,10\r\n"
            "[vxSign]\r\n"
            "ShowDicom=1\r\n");
  vx::LoadBuiltInWLPresets();
  ASSERT_EQ(vx::ParseWLPreset("added,400.4,39.6"), 1);
  // Rounding goes to the nearest whole number, also below zero: 2.6 becomes 3 and -0.6 becomes -1,
  // where cutting off the fraction would give 2 and 0.
  ASSERT_EQ(vx::ParseWLPreset("neg,2.6,-0.6"), 1);
  EXPECT_TRUE(vx::SaveWLPresets(ini));

  platform::Profile profile(ini);
  for (int i = 0; i < 12; ++i) {
    const std::string key = "WL" + std::to_string(i + 1);
    std::ostringstream expected;
    expected << kBuiltIns[i].name << ',' << kBuiltIns[i].width << ',' << kBuiltIns[i].level;
    EXPECT_EQ(profile.GetString("Preset", key, "?"), expected.str()) << key;
  }
  EXPECT_EQ(profile.GetString("Preset", "WL1", "?"), "脑,85,40");
  EXPECT_EQ(profile.GetString("Preset", "WL12", "?"), "CTA,500,90");
  EXPECT_EQ(profile.GetString("Preset", "WL13", "?"), "added,400,40");
  EXPECT_EQ(profile.GetString("Preset", "WL14", "?"), "neg,3,-1");
  EXPECT_EQ(profile.GetString("Preset", "Note", "?"), "keep me");
  EXPECT_EQ(profile.GetString("Preset", "WL20", "?"), "远处,10,10");
  EXPECT_EQ(profile.GetString("Voxamo", "TempSavePath", "?"), "/tmp/x/");
  EXPECT_EQ(profile.GetString("vxSign", "ShowDicom", "?"), "1");
  // `rfind` with position 0 can match only at the start, so this checks that the file still begins
  // with its comment line and its CRLF endings.
  EXPECT_EQ(ReadFile(ini).rfind("; shared settings\r\n[Voxamo]\r\n", 0), 0u);

  // What was written reads back into the same table.
  const std::vector<std::string> before = Names();
  vx::ClearWLPresets();
  vx::LoadBuiltInWLPresets();
  // Reading stops at the first missing number, here WL15, so the kept WL20 is not loaded. WL1 to
  // WL12 update the built-ins in place and the last two are appended, which restores the earlier
  // order.
  for (int n = 1;; ++n) {
    const std::string value = profile.GetString("Preset", "WL" + std::to_string(n), "");
    if (value.empty()) break;
    ASSERT_EQ(vx::ParseWLPreset(value), 1) << value;
  }
  EXPECT_EQ(Names(), before);
  EXPECT_FLOAT_EQ(vx::FindWLPreset("added")->width, 400);
  EXPECT_FLOAT_EQ(vx::FindWLPreset("added")->level, 40);
}

TEST_F(PresetTable, SaveCreatesTheFileAndReportsFailure) {
  const std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  vx::LoadBuiltInWLPresets();
  EXPECT_TRUE(vx::SaveWLPresets(folder + "new.ini"));
  EXPECT_EQ(platform::Profile(folder + "new.ini").GetString("Preset", "WL5", ""), "肺,1500,-700");

  // The parent folder does not exist, and saving reports that instead of creating it.
  EXPECT_FALSE(vx::SaveWLPresets(folder + "missing/new.ini"));

  // An empty table writes nothing.
  vx::ClearWLPresets();
  // Having nothing to save counts as success, so a true result does not prove that a file exists.
  EXPECT_TRUE(vx::SaveWLPresets(folder + "empty.ini"));
  EXPECT_FALSE(std::filesystem::exists(folder + "empty.ini"));
}

}  // namespace

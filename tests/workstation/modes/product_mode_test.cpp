// Start-up by product mode: the command line and the mode decide whether a main dialog opens and
// with which description path; the mode comes from [Voxamo] ProductMode of the shared ini.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "shared/launch.h"
#include "tests/support/temp_dir.h"
#include "workstation/modes/mode_dialogs.h"
#include "workstation/shell/tridex_config.h"

namespace vx::tridex {
namespace {

TEST(ProductModeStartup, TablePerMode) {
  const std::string key = kLaunchKeyword;
  struct Case {
    int mode;
    std::vector<std::string> args;
    bool open;
    std::string path;
  } cases[] = {
      {0, {key, "/tmp/a b/DataInfo_1.ini"}, true, "/tmp/a b/DataInfo_1.ini"},
      {3, {key, "\"/tmp/x.ini\""}, true, "\"/tmp/x.ini\""},  // copied unchanged
      {3, {key}, false, ""},                                 // the keyword alone
      {0, {key}, false, ""},
      {7, {key, ""}, true, ""},
      {1, {key}, true, ""},  // the lung dialog opens without a path
      {1, {key, "/tmp/l.ini"}, true, "/tmp/l.ini"},
      {8, {key, "/tmp/s.ini"}, true, "/tmp/s.ini"},
      {9, {key, "/tmp/a.ini"}, false, ""},
      {-1, {key, "/tmp/a.ini"}, false, ""},
      {3, {key + "x", "/tmp/a.ini"}, false, ""},  // a longer token is not the keyword
      {3, {"", key, "/tmp/a.ini"}, false, ""},
  };
  for (const Case& c : cases) {
    ProductMode = 42;
    const StartupRequest r = ParseStartup(c.args, c.mode);
    EXPECT_EQ(r.open, c.open) << c.mode << " " << c.args.size();
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(ProductMode, c.mode) << "assigned once the command line is not empty";
    if (c.open) {
      EXPECT_EQ(r.descriptionPath, c.path);
    }
  }
  // An empty command line ends before the mode is assigned.
  ProductMode = 42;
  EXPECT_FALSE(ParseStartup({}, 3).open);
  EXPECT_EQ(ProductMode, 42);
  ProductMode = 0;
}

TEST(ProductModeStartup, DialogsThisProgramHas) {
  for (int mode = -1; mode <= 9; ++mode)
    EXPECT_EQ(HasModeDialog(mode), mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 4 ||
                                       mode == 5 || mode == 6 || mode == 7 || mode == 8)
        << mode;
  // Modes without a dialog give none.
  for (int mode : {-1, 9}) EXPECT_EQ(CreateModeDialog(mode, "/x"), nullptr);
}

TEST(ProductModeStartup, IniKeyAndItsDefault) {
  vx::test::TempDir dir("vx_product_mode_");
  const std::string folder = dir.Path();
  // No file: 0, so the workbench's start is unchanged.
  EXPECT_EQ(ReadProductMode(folder), 0);
  struct Case {
    const char* text;
    int mode;
  } cases[] = {
      {"[Voxamo]\nProductMode=3\n", 3},   {"[Voxamo]\nProductMode=7\nDialogTitle3=x\n", 7},
      {"[Voxamo]\nDialogTitle3=x\n", 0},  {"[Other]\nProductMode=5\n", 0},
      {"[Voxamo]\nProductMode=12\n", 12},
  };
  for (const Case& c : cases) {
    std::ofstream(GetSharedIniPath(folder), std::ios::trunc) << c.text;
    EXPECT_EQ(ReadProductMode(folder), c.mode) << c.text;
  }
}

}  // namespace
}  // namespace vx::tridex

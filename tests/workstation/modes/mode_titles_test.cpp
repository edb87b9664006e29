// The title each mode dialog opens with, before its first frame names the series: the caption of
// its template, except the dental dialog, which shows the configured product title from the
// start. A configured title that differs from every caption tells the two apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/workstation/app/tridex_dialog_fixture.h"
#include "workstation/modes/mode_dialogs.h"
#include "workstation/modes/mode_frame.h"
#include "workstation/shell/tridex_config.h"

namespace vx::tridex::test {
namespace {

TEST(ModeTitles, EachDialogStartsWithTheTitleOfItsOwn) {
  GlApp();
  vx::test::TempDir dir("vx_mode_titles_");
  const std::string program = dir.Path() + "program/";
  std::filesystem::create_directories(program);
  // A single user's install, whose own file holds the settings.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::ofstream(program + "Voxamo配置.ini") << "[Voxamo]\nDialogTitle3=配置的标题\n";
  struct Case {
    int mode;
    const char* title;
  } cases[] = {
      {0, "Voxamo[基础三维]"},     {2, "配置的标题"},        {3, "Voxamo 冠脉CTA分析"},
      {4, "Voxamo 神经三维"},      {5, "Voxamo[多模三维]"},  {6, "Voxamo[皮瓣血管分析]"},
      {7, "Voxamo 骨科dorirerov"}, {8, "Voxamo 3D标记系统"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    ResetStationConfig();
    // A path that names no volume: the dialog is only created, never shown, so nothing loads.
    std::unique_ptr<platform::Dialog> d = CreateModeDialog(c.mode, dir.Path() + "none.ini");
    ASSERT_NE(d, nullptr);
    auto* frame = dynamic_cast<ModeFrameDialog*>(d.get());
    ASSERT_NE(frame, nullptr);
    frame->SetProgramFolder(program);
    ASSERT_TRUE(d->Create());
    EXPECT_EQ(Station().DialogTitle3, "配置的标题");
    EXPECT_EQ(d->GetWindowText(), c.title);
  }
  ResetStationConfig();
}

}  // namespace
}  // namespace vx::tridex::test

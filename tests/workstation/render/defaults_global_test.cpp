#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "shared/presets.h"
#include "tests/support/temp_dir.h"
#include "workstation/render/global_defaults.h"

extern char** environ;

namespace vx::tridex {
namespace {

namespace fs = std::filesystem;

// Set for a child run of this binary that asks for the default folders.
constexpr char kChildVar[] = "VX_DEFAULTS_TEST_CHILD";

// Runs this test binary again with its user data folder and home in `root` and the given filter;
// the exit status, or -1.
int RunChild(const std::string& root, const std::string& filter) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("HOME=")) env.push_back(entry);
  }
  env.push_back("XDG_DATA_HOME=" + root + "data");
  env.push_back("HOME=" + root + "home");
  env.push_back(std::string(kChildVar) + "=1");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe";
  std::string filterArg = "--gtest_filter=" + filter;
  std::string also = "--gtest_also_run_disabled_tests";
  char* argv[] = {exe.data(), filterArg.data(), also.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starting a program (here this test binary, running no test) makes no folder; the defaults
// appear when they are first asked for.
TEST(DefaultsGlobal, FoldersAreMadeOnFirstUseOnly) {
  const vx::test::TempDir root("vx_defaults_");
  ASSERT_TRUE(root.Ok());
  ASSERT_EQ(RunChild(root.Path(), "NoTest.None"), 0);
  EXPECT_FALSE(fs::exists(root / "data"));
  EXPECT_FALSE(fs::exists(root / "home"));

  ASSERT_EQ(RunChild(root.Path(), "DefaultsGlobal.DISABLED_ChildAsksForTheFolders"), 0);
  EXPECT_TRUE(fs::is_directory(root / "data/vxsuite/AutoSavePath"));
  EXPECT_TRUE(fs::is_directory(root / "data/vxsuite/vxUpload"));
  EXPECT_FALSE(fs::exists(root / "home"));
}

// Disabled, so that a plain run of the program never counts it; the test above runs it.
TEST(DefaultsGlobal, DISABLED_ChildAsksForTheFolders) {
  if (!std::getenv(kChildVar)) GTEST_SKIP() << "run by FoldersAreMadeOnFirstUseOnly";
  const std::string data = std::getenv("XDG_DATA_HOME");
  EXPECT_EQ(AutoSavePath.Path(), data + "/vxsuite/AutoSavePath/");
  EXPECT_EQ(UploadPath.Path(), data + "/vxsuite/vxUpload/");
}

// A path set before the first use replaces the default, which is then never made.
TEST(DefaultsGlobal, ASetPathReplacesTheDefault) {
  const vx::test::TempDir root("vx_defaults_");
  ASSERT_TRUE(root.Ok());
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

  DefaultFolder folder("Saved");
  folder.Set(root / "mine/");
  EXPECT_EQ(folder.Path(), root / "mine/");
  EXPECT_FALSE(fs::exists(root / "data/vxsuite/Saved"));
  folder.Set("");
  EXPECT_EQ(folder.Path(), root / "data/vxsuite/Saved/");
  EXPECT_TRUE(fs::is_directory(root / "data/vxsuite/Saved"));

  if (old) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

TEST(DefaultsGlobal, InitialValues) {
  EXPECT_EQ(GlTextFontFace, "");
  EXPECT_EQ(GlTextFontHeight, -1);
  EXPECT_EQ(ProgramBmpToJpg, "daZoduDed");
  EXPECT_NE(ProductTitle.find("vxTridex"), std::string::npos);
  for (const auto& name : IndexNameTable) EXPECT_TRUE(name.empty());
  EXPECT_EQ(LabelEditPlaceholder, "[ 右击编辑 ]");
  EXPECT_EQ(LabelMeasurePlaceholder, "[ 点击测量 ]");
  EXPECT_EQ(SharedMemoryName, "");
  EXPECT_EQ(vx::WLPresetTable().count, 0);
}

TEST(DefaultsGlobal, ViewNamesByTypeOrientationAndMode) {
  struct Case {
    int type, orientation;
    bool mip;
    const char* name;
  };
  const Case cases[] = {
      {1, 1, false, "Transverse"},
      {1, 2, false, "Coronal"},
      {1, 3, false, "Sagittal"},
      {1, 4, false, "Oblique"},
      {1, 0, false, "keep"},
      {1, 5, true, "keep"},
      {2, 0, false, "VolumeRender"},
      {2, 0, true, "MIP"},
      {16, 0, true, "MIP"},
      {16, 0, false, "VolumeRender"},
      {4, 0, false, "CPR"},
      {1024, 0, false, "CPR"},
      {8, 0, false, "Virtual Endoscopy"},
      {32, 0, false, "SSD"},
      {64, 0, false, "Multi-VR"},
      {512, 0, false, "Batch"},
      {2048, 0, false, "Cast-CPR"},
      {4096, 0, false, "Undefined"},
      {128, 0, false, "Undefined"},
      {0, 0, false, "Undefined"},
  };
  for (const auto& c : cases) {
    std::string name = "keep";
    GetViewNameFor(c.type, c.orientation, c.mip, name);
    EXPECT_EQ(name, c.name) << c.type << " " << c.orientation;
  }
  EXPECT_EQ(ViewTypeNames.front(), "Undefined");
  EXPECT_EQ(ViewTypeNames.back(), "Cast-CPR");
}

}  // namespace
}  // namespace vx::tridex

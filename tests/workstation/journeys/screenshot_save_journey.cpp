// The basic 3D dialog's 截图 as a user saves with it: the save dialog opens in the workstation's
// folder with a proposal that carries its ".bmp"; a name typed without it that is taken by another
// patient's picture is asked about by the name that would be written, and "no" leaves that
// picture as it was; a name in a folder that cannot hold it is said; the proposal accepted
// writes a bitmap. Automatic recording into a folder that cannot be made says so once and stops.
#include <QImage>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/journey.h"
#include "tests/support/journey_paths.h"
#include "tests/support/screen_reading.h"

namespace vx::test::journey {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The .bmp files of a folder whose names begin with `prefix`.
std::vector<std::string> Pictures(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".bmp") found.push_back(name);
  }
  return found;
}

using ScreenshotSaveJourney = JourneyTest;

TEST_F(ScreenshotSaveJourney, TheDialogAsksBeforeReplacingAndSaysAFailure) {
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 48, 128);
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog = OpenWorkstationOnStudy(desktop(), suite(), *study, 0);
  ASSERT_TRUE(dialog);
  // The names are typed as paths into a folder of the program's; the proposal lands in the
  // folder the dialog opens in, the workstation's working folder (the home folder here).
  const std::string folder = suite().ProgramFolder();
  const std::string working = suite().Home();
  const std::string kept = "another patient's picture";
  std::ofstream(folder + "shot.bmp", std::ios::binary) << kept;
  std::ofstream(folder + "plain", std::ios::binary) << "a file, not a folder";

  const auto [shotX, shotY] = BasicPanelButton(*dialog, "截图");
  auto openSaveDialog = [&]() -> std::optional<Desktop::Window> {
    const std::vector<Desktop::Window> before = desktop().Windows();
    desktop().Click(shotX, shotY);
    std::optional<Desktop::Window> save = desktop().WaitForNewWindow(before, seconds(20));
    if (!save) return std::nullopt;
    desktop().Settle(milliseconds(300), seconds(10));
    return desktop().Refresh(save->id);
  };
  auto typeName = [&](const std::string& name) {
    desktop().Key("ctrl+a");
    desktop().Type(name);
    desktop().Key("Return");
  };

  // "shot" names shot.bmp, which another patient's picture holds: the question names it.
  std::optional<Desktop::Window> save = openSaveDialog();
  ASSERT_TRUE(save) << "截图 opened no save dialog";
  EXPECT_EQ(save->pid, dialog->pid);
  desktop().SaveScreenshot("screenshot-save-dialog");
  std::vector<Desktop::Window> withSave = desktop().Windows();
  typeName(folder + "shot");
  std::optional<Desktop::Window> question =
      WaitForTitledWindow(desktop(), withSave, dialog->pid, seconds(20));
  ASSERT_TRUE(question) << "no question before shot.bmp is replaced";
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        question = desktop().Refresh(question->id);
        return question && WindowShowsText(desktop(), *question, "shot.bmp");
      },
      seconds(20)))
      << "the question does not name shot.bmp";
  EXPECT_TRUE(WindowShowsText(desktop(), *question, "已存在")) << "no question of replacing";
  desktop().SaveScreenshot("screenshot-save-question");
  // No (the question's default): the picture stays, the save dialog stays open.
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(question->id); }, seconds(10)));
  EXPECT_TRUE(desktop().Refresh(save->id)) << "the save dialog closed on no";
  EXPECT_EQ(ReadWhole(folder + "shot.bmp"), kept);

  // A name whose folder is a file: the dialog closes and the failure is said.
  withSave = desktop().Windows();
  typeName(folder + "plain/shot");
  std::optional<Desktop::Window> told =
      WaitForTitledWindow(desktop(), withSave, dialog->pid, seconds(20));
  ASSERT_TRUE(told) << "a failed screenshot was not said";
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        told = desktop().Refresh(told->id);
        return told && WindowShowsText(desktop(), *told, "无法保存");
      },
      seconds(20)))
      << "the message does not say the file was not saved";
  desktop().SaveScreenshot("screenshot-save-failure");
  EXPECT_FALSE(desktop().Refresh(save->id)) << "the save dialog is still open";
  EXPECT_EQ(ReadWhole(folder + "shot.bmp"), kept);
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(told->id); }, seconds(10)));

  // The proposal as it comes, with its extension: a bitmap of the canvas under that name.
  const std::vector<std::string> before = Pictures(working, "Voxamo_");
  save = openSaveDialog();
  ASSERT_TRUE(save);
  desktop().Key("Return");
  std::vector<std::string> after;
  EXPECT_TRUE(desktop().WaitUntil(
      [&] {
        after = Pictures(working, "Voxamo_");
        return after.size() == before.size() + 1 &&
               ReadWhole(working + after.back()).substr(0, 2) == "BM";
      },
      seconds(30)))
      << "the proposed name wrote no bitmap";
  EXPECT_EQ(ReadWhole(folder + "shot.bmp"), kept);
}

TEST_F(ScreenshotSaveJourney, RecordingIntoAFolderThatCannotBeMadeIsSaidOnceAndStops) {
  // The recording folder lies under a file: no picture can be kept there.
  const std::string plain = suite().DataFolder() + "plain";
  std::ofstream(plain, std::ios::binary) << "a file, not a folder";
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "EnableAutoRecordScreen", "2"));
  ASSERT_TRUE(Suite::WriteIni(suite().SharedIni(), "Voxamo", "AutoSavePath", plain + "/auto/"));
  std::optional<DemoStudy> study = MakeDemoStudy(suite(), 48, 128);
  ASSERT_TRUE(study);
  std::optional<Desktop::Window> dialog = OpenWorkstationOnStudy(desktop(), suite(), *study, 0);
  ASSERT_TRUE(dialog);
  // A drag of a few steps across the volume view, each step a picture while recording.
  auto drag = [&] {
    const auto [x, y] = BasicViewCentre(*dialog, 0);
    desktop().Move(x - 40, y);
    desktop().Press(1);
    for (int i = 1; i <= 4; ++i) desktop().Move(x - 40 + 20 * i, y);
    desktop().Release(1);
  };
  std::vector<Desktop::Window> before = desktop().Windows();
  drag();
  std::optional<Desktop::Window> told =
      WaitForTitledWindow(desktop(), before, dialog->pid, seconds(30));
  ASSERT_TRUE(told) << "a recording that keeps nothing said nothing";
  for (const char* text : {"无法保存", "已停止录制"})
    EXPECT_TRUE(desktop().WaitUntil(
        [&] {
          told = desktop().Refresh(told->id);
          return told && WindowShowsText(desktop(), *told, text);
        },
        seconds(20)))
        << "the message does not say \"" << text << "\"";
  desktop().SaveScreenshot("recording-folder-refused");
  desktop().Key("Return");
  ASSERT_TRUE(desktop().WaitUntil([&] { return !desktop().Refresh(told->id); }, seconds(10)));
  // Said once: the drags of every step told nothing more, and recording has stopped, so a new
  // drag tells nothing either once the screen is still.
  desktop().Move(2, desktop().Height() - 2);
  ASSERT_TRUE(desktop().Settle(milliseconds(1000), seconds(60)));
  before = desktop().Windows();
  drag();
  desktop().Move(2, desktop().Height() - 2);
  ASSERT_TRUE(desktop().Settle(milliseconds(1000), seconds(60)));
  std::optional<Desktop::Window> again =
      WaitForTitledWindow(desktop(), before, dialog->pid, milliseconds(500));
  EXPECT_FALSE(again) << "said again: \"" << (again ? again->title : "") << "\"";
  EXPECT_FALSE(std::filesystem::exists(plain + "/auto"));
}

}  // namespace
}  // namespace vx::test::journey

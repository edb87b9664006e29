// The merge of checked series in the real main window (X server): the dialog's rows, the merged
// volume and its description, the 3D program's start, the numbering, and the failures; RunMerge
// alone for the progress it reports.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "platform/gui/results.h"
#include "platform/profile.h"
#include "resources/init.h"
#include "shared/buffers.h"
#include "shared/launch.h"
#include "shared/notices.h"
#include "tests/support/qt_app.h"
#include "tests/support/sandbox_home.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/workbench/shell/dialog_test_util.h"
#include "tests/workbench/shell/list_show_fixtures.h"
#include "workbench/messages.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/own_temp_folder.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/shell/list_show.h"
#include "workbench/shell/main_dialog.h"
#include "workbench/shell/merge_data_dialog.h"
#include "workbench/shell/merge_worker.h"
#include "workbench/shell/message_dialog.h"

namespace vx {
namespace {

namespace fs = std::filesystem;
using D = CvxSlicoraDlg;

// Evaluated while the program's globals are initialised, ahead of the tests. SetUp asserts the
// result, so a MergeTest does not go on when the sandbox could not be set up.
const bool kSandboxed = test::UseSandboxHome("vx_merge_");

// One series of `values.size()` single-frame files, each frame filled with its value.
std::vector<std::string> WriteSeries(const std::string& folder, const std::string& uid,
                                     const std::string& description,
                                     const std::vector<std::uint16_t>& values, int size = 16) {
  std::vector<std::string> files;
  listtest::TestImage t;
  t.seriesUid = uid;
  t.description = description;
  t.size = size;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Instance numbers count from 1 and the z positions lie 1 apart, so the frames have one clear
    // order, that of `values`.
    t.instance = static_cast<int>(i + 1);
    t.z = static_cast<float>(i);
    t.frameValues = {values[i]};
    files.push_back(listtest::WriteImage(folder, uid + "_" + std::to_string(i) + ".dcm", t));
  }
  return files;
}

// A file that cannot be opened gives an empty string, so callers compare the size before they look
// at the samples.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two one-frame series of the given patients (name, ID) in one folder, loaded and finished.
void LoadPatients(SeriesCollection& collection, const std::string& folder,
                  const std::vector<std::pair<std::string, std::string>>& patients,
                  const std::vector<std::uint16_t>& values, bool isSigned = false) {
  // `values` needs at least one entry per patient. The series get UIDs of their own, so two
  // entries with the same patient still make two series. The ASSERTs leave just this helper;
  // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  for (std::size_t i = 0; i < patients.size(); ++i) {
    listtest::TestImage t;
    t.patientName = patients[i].first;
    t.patientId = patients[i].second;
    t.seriesUid = "1.2.11." + std::to_string(i + 1);
    t.size = 4;
    t.isSigned = isSigned;
    t.frameValues = {values[i]};
    ASSERT_EQ(collection.AddFile(listtest::WriteImage(folder, t.seriesUid + ".dcm", t)), 0);
  }
  collection.FinishAll();
  ASSERT_EQ(collection.GetCount(), static_cast<std::int32_t>(patients.size()));
}

// Ranges in a MergeJob count frames from 0 with both ends included, unlike the dialog's fields,
// which count from 1. {0, 0} is therefore the one frame of a single-frame series, and {-1, -1}
// selects nothing. Only the first two series get a frame here, which suits the two-series
// collections of the callers.
MergeJob WholeSeries(SeriesCollection& collection, const std::string& folder) {
  MergeJob job;
  for (std::int32_t i = 0; i < collection.GetCount(); ++i)
    job.seriesIds.push_back(collection.GetAt(i)->GetId());
  job.ranges = {{{0, 0}, {0, 0}, {-1, -1}, {-1, -1}}};
  job.folder = folder;
  return job;
}

// Looks at the entries directly inside `folder`, not into subfolders. directory_iterator throws
// when the folder does not exist, so a caller that is unsure tests for it first.
bool MergeFileWritten(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("Merge")) return true;
  return false;
}

// Runs merges in a real main window while keeping their side effects inside the test. Notices land
// in notices_, questions put through the launch context in asked_, and program starts in started_,
// so no message box blocks and no process runs. LoadAndCheck prepares the panel, Merge runs the
// command and waits for the worker, and Frame and Max rebuild the expected samples from the loaded
// series.
class MergeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kSandboxed);
    test::App();
    InitResources();
    // Both objects outlive a single test, so they are reset here, before the dialog is built;
    // otherwise one test's settings would reach the next.
    Settings() = WorkbenchSettings();
    RemoteProfile() = RemoteArchiveProfile();
    // The hook captures the fixture, which is why TearDown has to take it out again. Answering
    // IDOK at once lets the code that raised the notice carry on.
    SetNoticeHook([this](std::string_view text, std::string_view, std::uint32_t) {
      notices_.emplace_back(text);
      return platform::IDOK;
    });
    dialog_ = std::make_unique<D>(config_.Path());
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    // Merged files go into a folder below this one, so they disappear from the user's real
    // temporary folder's concerns and stay with the test.
    Settings().TempSavePath = temp_.Path();
    LaunchContext launches;
    // The 3D program is looked for in the configuration folder. A test that wants it found writes
    // a file named vxTridex64 there; without that file a merge ends in kMergeNoProgram.
    launches.programFolder = config_.Path();
    launches.start = [this](const std::string& program, const std::vector<std::string>& args,
                            bool) {
      // Program and arguments go into one flat list: a single start with two arguments adds three
      // entries.
      started_.push_back(program);
      for (const std::string& a : args) started_.push_back(a);
      return 42;
    };
    launches.ask = [this](const std::string& first, const std::string&) {
      asked_.push_back(first);
      return platform::IDOK;
    };
    dialog_->SetLaunchContext(launches);
  }
  void TearDown() override {
    // SetUp can fail before the dialog exists. When it does exist the order matters: the worker
    // ends first, the pump then delivers what it posted to the window, and only after that is the
    // window closed and destroyed.
    if (dialog_) {
      dialog_->Merger()->Wait();
      test::Pump(50);
      dialog_->close();
      dialog_.reset();
    }
    SetNoticeHook({});
  }

  // Series A (3 frames), B (5 frames), C (2 frames) of one patient, all checked, the panel
  // pressed.
  void LoadAndCheck(int checkedCount = 3) {
    // The values are chosen so that the brightest series changes from frame to frame, and the
    // lengths 3, 5 and 2 differ so that the shorter series run out during the merge.
    std::vector<std::string> files = WriteSeries(data_ / "s", "1.2.3.1", "Head", {100, 200, 300});
    for (const auto& f : WriteSeries(data_ / "s", "1.2.3.2", "Neck", {250, 150, 350, 50, 60}))
      files.push_back(f);
    for (const auto& f : WriteSeries(data_ / "s", "1.2.3.3", "Face", {400, 10})) files.push_back(f);
    StudyPanel* panel = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowInOnePanel(files, &panel));
    ListShowPanel& panels = *dialog_->ListShow().PanelView();
    for (int i = 0; i < checkedCount; ++i) panel->series[i]->checked = 1;
    // The command works on the panel pressed last, so the press is entered by hand; without it
    // Start answers kMergeNoPanel.
    panels.PressedHit()->panelIndex = 0;
    panels.PressedHit()->code = kHitThumb;
    panels.PressedHit()->seriesIndex = 0;
  }
  // Adds the files and lets the collection finish: one study panel with three series, `panel`.
  void ShowInOnePanel(const std::vector<std::string>& files, StudyPanel** panel) {
    // An ASSERT returns from this helper alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE before they use `panel`. FinishAll and the pump come before the
    // panel is read, as the list is filled through the event loop.
    for (const std::string& f : files) ASSERT_EQ(dialog_->Collection()->AddFile(f), 0);
    dialog_->Collection()->FinishAll();
    test::Pump(100);
    ListShowPanel& panels = *dialog_->ListShow().PanelView();
    ASSERT_EQ(panels.PanelCount(), 1);
    *panel = panels.PanelAt(0);
    ASSERT_EQ((*panel)->series.count, 3);
  }
  // `i` is the position in the first panel, not in the collection; the series is found through the
  // ID its thumbnail carries.
  FileEntity* SeriesAt(int i) {
    return dialog_->Collection()->FindById(
        dialog_->ListShow().PanelView()->PanelAt(0)->series[i]->request.seriesId);
  }
  // Runs command 1004; `rows` answer the dialog (start, end per row) after checking its texts.
  void Merge(const std::vector<std::pair<int, int>>& rows, bool ok = true) {
    // Read before the start, because a short merge could be over before the wait below begins;
    // comparing with the old count still notices it.
    const int before = dialog_->Merger()->Finished();
    const int started = dialog_->Merger()->Start([&](CMergeDataDialog& merge) {
      shownRows_.clear();
      for (const MergeRow& row : merge.Rows()) shownRows_.push_back(row);
      return test::RunModal(merge, [&] {
        // Rows past the end of `rows` keep what the dialog filled in.
        for (std::size_t i = 0; i < rows.size(); ++i) {
          merge.SetItemText(CMergeDataDialog::kRowIds[i].start, std::to_string(rows[i].first));
          merge.SetItemText(CMergeDataDialog::kRowIds[i].end, std::to_string(rows[i].second));
        }
        if (!shot_.empty()) {
          EXPECT_TRUE(test::GrabToPng(&merge, test::ScreenshotDir() + shot_));
          shot_.clear();
        }
        test::ClickItem(merge, ok ? CMergeDataDialog::kStartId : CMergeDataDialog::kCloseId);
      });
    });
    // A cancelled dialog makes Start return 0 and no worker runs, so waiting for the counter would
    // only run into the time limit.
    if (!ok) {
      EXPECT_EQ(started, 0);
      return;
    }
    ASSERT_EQ(started, 1);
    // qWaitFor keeps the event loop going, so messages for the window are handled while the worker
    // runs; after 20 seconds the test fails instead of hanging.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog_->Merger()->Finished() > before; }, 20000));
    EXPECT_FALSE(dialog_->LoaderBusy());
  }
  // `series` is a panel position as in SeriesAt, and `k` counts frames from 0.
  std::vector<std::uint8_t> Frame(int series, int k) {
    ByteBuffer b;
    SeriesAt(series)->CopyFramePixels(&b, k);
    return std::vector<std::uint8_t>(b.data, b.data + b.size);
  }
  // Sample-wise maximum of two frames of unsigned 16-bit little-endian samples; `b` must be at
  // least as long as `a`. Both bytes move together: 300 is 2C 01 and 250 is FA 00, and a maximum
  // taken byte by byte would give FA 01, which is 506.
  static std::vector<std::uint8_t> Max(std::vector<std::uint8_t> a,
                                       const std::vector<std::uint8_t>& b) {
    for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
      const int va = a[i] | (a[i + 1] << 8), vb = b[i] | (b[i + 1] << 8);
      if (vb > va) {
        a[i] = b[i];
        a[i + 1] = b[i + 1];
      }
    }
    return a;
  }

  test::TempDir config_{"vx_merge_cfg_"};
  test::TempDir data_{"vx_merge_data_"};
  test::TempDir temp_{"vx_merge_temp_"};
  // TearDown resets the window before the members are destroyed. Members go in reverse order, so
  // the lists below, which the hooks write to, would otherwise vanish before it.
  std::unique_ptr<D> dialog_;
  std::vector<std::string> notices_, asked_, started_;
  std::vector<MergeRow> shownRows_;
  // Names the picture the next Merge takes of its dialog. It is cleared after use, so later merges
  // in the same test take none.
  std::string shot_;
};

TEST_F(MergeTest, DefaultRangesGiveThePerSampleMaximumAndStartThe3DProgram) {
  // A plain file of this name is enough for the launch to go ahead, as the start itself is only
  // recorded.
  std::ofstream(config_ / "vxTridex64") << "program";
  LoadAndCheck();
  shot_ = "merge_dialog.png";
  Merge({{1, 3}, {1, 5}, {1, 2}});
  ASSERT_EQ(shownRows_.size(), 4u);
  EXPECT_EQ(shownRows_[0].text, "1: Head");
  EXPECT_EQ(shownRows_[1].end, 5);
  EXPECT_EQ(shownRows_[3].text, "");
  const MergeOutcome& o = dialog_->Merger()->Last();
  ASSERT_EQ(o.result, kMergeDone);
  // The longest chosen range decides the length: B has 5 frames, while A stops after 3 and C after
  // 2.
  EXPECT_EQ(o.frames, 5);
  const std::string volume = ReadAll(o.volumePath);
  const std::size_t frameBytes = 16 * 16 * 2;
  ASSERT_EQ(volume.size(), 5 * frameBytes);
  // With the values from LoadAndCheck the winners are 400 from C, 200 from A, then 350, 50 and 60
  // from B. A merge that favoured one series, or added the samples up, would fail in at least one
  // frame.
  for (int k = 0; k < 5; ++k) {
    std::vector<std::uint8_t> expected = Frame(1, k);
    if (k < 3) expected = Max(expected, Frame(0, k));
    if (k < 2) expected = Max(expected, Frame(2, k));
    EXPECT_EQ(volume.substr(k * frameBytes, frameBytes),
              std::string(expected.begin(), expected.end()))
        << k;
  }
  EXPECT_EQ(platform::GetPrivateProfileString("DataInfo", "ImageCount", "", o.descriptionPath),
            "5");
  // The description names the volume by its bare file name, without the folder.
  EXPECT_EQ(platform::GetPrivateProfileString("DataInfo", "DataFile", "", o.descriptionPath),
            fs::path(o.volumePath).filename().string());
  ASSERT_EQ(started_.size(), 3u);
  EXPECT_EQ(started_[0], config_ / "vxTridex64");
  EXPECT_EQ(started_[1], kLaunchKeyword);
  EXPECT_EQ(started_[2], o.descriptionPath);
  // The window's caption and progress are back to idle.
  EXPECT_EQ(dialog_->GetItemText(D::kOpenFiles), "本地DICOM");

  // Disjoint ranges take frames from one series after the other; the files are numbered on.
  started_.clear();
  // Copied because `o` refers to Last(), which the next merge may change.
  const std::string first = o.volumePath;
  // A range keeps its frame numbers: frames 1 and 2 come from A, 3 to 5 from B, and 0..0 leaves C
  // out.
  Merge({{1, 2}, {3, 5}, {0, 0}});
  const MergeOutcome& next = dialog_->Merger()->Last();
  EXPECT_NE(next.volumePath, first);
  ASSERT_EQ(next.frames, 5);
  const std::string v2 = ReadAll(next.volumePath);
  const auto f00 = Frame(0, 0), f14 = Frame(1, 4);
  // The first frame must be A's 100. B holds 250 there, which would win if its range were ignored.
  EXPECT_EQ(v2.substr(0, frameBytes), std::string(f00.begin(), f00.end()));
  EXPECT_EQ(v2.substr(4 * frameBytes, frameBytes), std::string(f14.begin(), f14.end()));
}

TEST_F(MergeTest, ARangeBeyondASeriesAddsNothingButTheOthersStillCount) {
  std::ofstream(config_ / "vxTridex64") << "program";
  LoadAndCheck(2);
  // A (3 frames) asked for 1..5: frames 4 and 5 come from B alone.
  Merge({{1, 5}, {1, 5}});
  const MergeOutcome& o = dialog_->Merger()->Last();
  ASSERT_EQ(o.frames, 5);
  const std::string v = ReadAll(o.volumePath);
  const auto b3 = Frame(1, 3);
  // Index 3 is the fourth frame, past A's end, and 512 is the size of one frame: 16 x 16 samples
  // of 2 bytes.
  EXPECT_EQ(v.substr(3 * 512, 512), std::string(b3.begin(), b3.end()));
}

TEST_F(MergeTest, NoFrameMissingProgramCancelAndNoPanel) {
  LoadAndCheck();
  // No program: the files stay and the user is told which one is missing.
  Merge({{1, 3}, {1, 5}, {1, 2}});
  // The volume is written before the missing program is reported, so this result still comes with
  // a file on disk.
  EXPECT_EQ(dialog_->Merger()->Last().result, kMergeNoProgram);
  EXPECT_TRUE(fs::exists(dialog_->Merger()->Last().volumePath));
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0], "vxTridex64 未找到!");
  EXPECT_TRUE(started_.empty());
  // Ranges outside every series: nothing written, the user told so.
  Merge({{20, 30}, {20, 30}, {20, 30}});
  // This message goes through the launch context's `ask`, not the notice hook, which is why it
  // shows up in asked_.
  EXPECT_EQ(dialog_->Merger()->Last().result, kMergeNoFrame);
  EXPECT_EQ(asked_, std::vector<std::string>{kMergeNoFrameText});
  // Cancel: nothing runs.
  const int finished = dialog_->Merger()->Finished();
  Merge({}, false);
  // The pump gives a worker started by mistake time to be counted before the comparison.
  test::Pump(100);
  EXPECT_EQ(dialog_->Merger()->Finished(), finished);
  // No pressed panel.
  dialog_->ListShow().PanelView()->ClearPressed();
  // The callback would accept the dialog, so the refusal comes from the missing panel and not from
  // a cancel.
  EXPECT_EQ(dialog_->Merger()->Start([](CMergeDataDialog&) { return platform::IDOK; }),
            kMergeNoPanel);
}

TEST_F(MergeTest, SixCheckedSeriesThroughTheButtonMergeTheFirstFourNumberedOn) {
  std::ofstream(config_ / "vxTridex64") << "program";
  // Six series of two frames; the later a series, the brighter, so a fifth or sixth series in
  // the merge would show in every sample.
  for (int i = 0; i < 6; ++i) {
    // The fourth series holds 400 and 401, which is what the merge should show; a fifth would
    // bring 500 and 501.
    const auto v = static_cast<std::uint16_t>(100 * (i + 1));
    for (const std::string& f :
         WriteSeries(data_ / "six", "1.2.6." + std::to_string(i + 1), "S" + std::to_string(i + 1),
                     {v, static_cast<std::uint16_t>(v + 1)}))
      ASSERT_EQ(dialog_->Collection()->AddFile(f), 0);
  }
  dialog_->Collection()->FinishAll();
  test::Pump(100);
  ListShowPanel& panels = *dialog_->ListShow().PanelView();
  ASSERT_EQ(panels.PanelCount(), 1);
  StudyPanel* panel = panels.PanelAt(0);
  ASSERT_EQ(panel->series.count, 6);
  for (int i = 0; i < 6; ++i) panel->series[i]->checked = 1;
  panels.PressedHit()->panelIndex = 0;
  panels.PressedHit()->code = kHitThumb;
  panels.PressedHit()->seriesIndex = 0;

  // "高级应用" as the user presses it; the merge dialog is answered with its defaults.
  auto press = [&] {
    const int before = dialog_->Merger()->Finished();
    shownRows_.clear();
    // The merge dialog opens while the click is being handled, and mouseClick does not return
    // until it is closed. The timer therefore has to run before the click, so that it can answer
    // from within the dialog's own event loop.
    auto* poll = new QTimer(dialog_.get());
    QObject::connect(poll, &QTimer::timeout, [this, poll] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* merge = dynamic_cast<CMergeDataDialog*>(w); merge && merge->isVisible()) {
          // Stopped before the click, so that a further tick cannot record the rows and press the
          // button a second time.
          poll->stop();
          for (const MergeRow& row : merge->Rows()) shownRows_.push_back(row);
          test::ClickItem(*merge, CMergeDataDialog::kStartId);
          return;
        }
    });
    poll->start(20);
    QTest::mouseClick(dialog_->Item(D::kAdvanced), Qt::LeftButton);
    poll->deleteLater();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog_->Merger()->Finished() > before; }, 20000));
  };
  press();
  ASSERT_EQ(shownRows_.size(), 4u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(shownRows_[static_cast<std::size_t>(i)].text,
              std::to_string(i + 1) + ": S" + std::to_string(i + 1));
  // Taken by value, since the second press replaces what Last() refers to.
  const MergeOutcome first = dialog_->Merger()->Last();
  ASSERT_EQ(first.result, kMergeDone);
  ASSERT_EQ(first.frames, 2);
  const std::string volume = ReadAll(first.volumePath);
  for (int k = 0; k < 2; ++k) {
    std::vector<std::uint8_t> expected = Frame(0, k);
    // Starts from series 0 and adds 1 to 3; the fifth and sixth are checked too but must leave no
    // trace.
    for (int i = 1; i < 4; ++i) expected = Max(expected, Frame(i, k));
    EXPECT_EQ(volume.substr(k * 512, 512), std::string(expected.begin(), expected.end())) << k;
  }

  // The next merge takes the next number for both of its files (pressed after the double-click
  // interval: a press within it belongs to the last one's burst).
  QTest::qWait(QApplication::doubleClickInterval() + 100);
  press();
  const MergeOutcome& second = dialog_->Merger()->Last();
  const std::string name = fs::path(first.volumePath).stem().string();
  ASSERT_TRUE(name.starts_with("Merge"));
  // Skips the five letters of "Merge". The first number is not assumed, only that the next merge
  // uses the one after it: Merge7 would be followed by Merge8.
  const int n = std::stoi(name.substr(5));
  // In this copy's own folder inside the temporary folder.
  const std::string own = OwnTempFolder();
  // The path ends in a slash, so the first parent_path() only removes that. With a temporary
  // folder /t/, /t/own/ becomes /t/own, then /t, and the added slash makes the two comparable.
  EXPECT_EQ(fs::path(own).parent_path().parent_path().string() + "/", temp_.Path());
  EXPECT_EQ(second.volumePath, own + "Merge" + std::to_string(n + 1) + ".vol");
  EXPECT_EQ(second.descriptionPath, own + "Merge" + std::to_string(n + 1) + ".ini");
  EXPECT_EQ(first.descriptionPath, own + "Merge" + std::to_string(n) + ".ini");
}

// Series of different matrix sizes ticked together: the merge is refused with both sizes named
// before anything is written, and no program starts; a later merge of one size still works.
TEST_F(MergeTest, SeriesOfDifferentSizesAreRefusedBeforeAnythingIsWritten) {
  std::ofstream(config_ / "vxTridex64") << "program";
  std::vector<std::string> files = WriteSeries(data_ / "m", "1.2.7.1", "MR", {100, 200, 300}, 12);
  for (const auto& f : WriteSeries(data_ / "m", "1.2.7.2", "CT", {50, 60, 70, 80, 90}, 16))
    files.push_back(f);
  for (const auto& f : WriteSeries(data_ / "m", "1.2.7.3", "CT2", {5, 6}, 16)) files.push_back(f);
  StudyPanel* panel = nullptr;
  ASSERT_NO_FATAL_FAILURE(ShowInOnePanel(files, &panel));
  ListShowPanel& panels = *dialog_->ListShow().PanelView();
  // The panel's order: which of its thumbnails is the 12 x 12 series.
  int small = -1;
  for (int i = 0; i < 3; ++i)
    if (SeriesAt(i)->GetSize()[0] == 12) small = i;
  // Stops the test here, because `small` is used as an index further down.
  ASSERT_GE(small, 0);
  for (int i = 0; i < 3; ++i) panel->series[i]->checked = 1;
  panels.PressedHit()->panelIndex = 0;
  panels.PressedHit()->code = kHitThumb;
  panels.PressedHit()->seriesIndex = 0;
  std::vector<std::pair<int, int>> all;
  // The third size is the number of frames, so these are the full ranges, counted from 1 as in the
  // dialog.
  for (int i = 0; i < 3; ++i) all.emplace_back(1, SeriesAt(i)->GetSize()[2]);

  Merge(all);
  const MergeOutcome& o = dialog_->Merger()->Last();
  EXPECT_EQ(o.result, kMergeSizesDiffer);
  EXPECT_EQ(o.frames, 0);
  ASSERT_EQ(asked_.size(), 1u);
  // The sizes are named in the order the series are met, which depends on the panel, so both
  // orders are accepted.
  EXPECT_TRUE(asked_[0] == "所选序列的图像大小不同：12x12 与 16x16" ||
              asked_[0] == "所选序列的图像大小不同：16x16 与 12x12")
      << asked_[0];
  for (const auto& entry : fs::directory_iterator(OwnTempFolder()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("Merge"))
        << entry.path() << " is written";
  EXPECT_TRUE(started_.empty());
  {
    // Shows the same two texts in the message window itself, for the picture; the merge above only
    // passed them to the recorder.
    CMessageDialog told;
    told.SetLines(asked_[0], kMergeRefusedText);
    ASSERT_TRUE(told.Create());
    told.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&told));
    EXPECT_TRUE(test::GrabToPng(&told, test::ScreenshotDir() + "merge_sizes_differ.png"));
  }

  // The small series' range left out (0..0): the two of one size merge.
  std::vector<std::pair<int, int>> same = all;
  same[static_cast<std::size_t>(small)] = {0, 0};
  // The odd series stays checked but contributes no frame, and a series without frames is not held
  // against the others' size.
  Merge(same);
  EXPECT_EQ(dialog_->Merger()->Last().result, kMergeDone);
  EXPECT_EQ(dialog_->Merger()->Last().frames, 5);
  // Five frames of 16 x 16 two-byte samples, 2560 bytes: the length of the longer series, CT.
  EXPECT_EQ(fs::file_size(dialog_->Merger()->Last().volumePath), 5u * 16 * 16 * 2);
  EXPECT_EQ(started_.size(), 3u);
}

// Series of two patients in one panel (as a download into a requested panel may put them):
// command 1004 names both and asks for no ranges; nothing is written or started.
TEST_F(MergeTest, SeriesOfTwoPatientsAreRefusedNamingBoth) {
  std::ofstream(config_ / "vxTridex64") << "program";
  listtest::TestImage t;
  t.patientName = "ANONYMOUS";
  t.patientId = "X1";
  t.seriesUid = "1.2.13.1";
  t.size = 8;
  ASSERT_EQ(dialog_->Collection()->AddFile(listtest::WriteImage(data_ / "p", "x1.dcm", t)), 0);
  t.patientId = "X2";
  t.seriesUid = "1.2.13.2";
  ASSERT_EQ(dialog_->Collection()->AddFile(listtest::WriteImage(data_ / "p", "x2.dcm", t)), 0);
  dialog_->Collection()->FinishAll();
  test::Pump(100);
  ListShowPanel& panels = *dialog_->ListShow().PanelView();
  ASSERT_EQ(panels.PanelCount(), 2) << "one panel per patient";
  StudyPanel* first = panels.PanelAt(0);
  StudyPanel* second = panels.PanelAt(1);
  ASSERT_EQ(second->series.count, 1);
  // Loading alone puts the patients in separate panels, so the mix is made by hand. The entry is
  // appended before it is removed, as it can no longer be read from the second list afterwards.
  first->series.Append(second->series[0]);
  second->series.RemoveAt(0);
  for (int i = 0; i < first->series.count; ++i) first->series[i]->checked = 1;
  panels.PressedHit()->panelIndex = 0;
  panels.PressedHit()->code = kHitThumb;
  panels.PressedHit()->seriesIndex = 0;
  bool dialogShown = false;
  // The patients are compared before the range dialog opens, so Start returns 0 without calling
  // back. Differing sizes are found only after the ranges are known, since these can leave a
  // series out.
  EXPECT_EQ(dialog_->Merger()->Start([&](CMergeDataDialog&) {
    dialogShown = true;
    return platform::IDCANCEL;
  }),
            0);
  EXPECT_FALSE(dialogShown);
  EXPECT_TRUE(asked_.empty());
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0],
            "所选序列属于不同的患者：ANONYMOUS (X1) 与 ANONYMOUS (X2)\n无法合并为一个三维数据");
  EXPECT_FALSE(MergeFileWritten(temp_.Path()));
  EXPECT_TRUE(started_.empty());
  EXPECT_FALSE(dialog_->LoaderBusy());
}

TEST(RunMerge, ProgressNeverDividesByZeroAndMissingSeriesAddNothing) {
  test::TempDir dir("vx_merge_run_");
  SeriesCollection collection;
  for (const auto& f : WriteSeries(dir / "s", "1.2.9.1", "A", {5, 6}))
    ASSERT_EQ(collection.AddFile(f), 0);
  collection.FinishAll();
  MergeJob job;
  job.seriesIds = {collection.GetAt(0)->GetId(), 12345};  // the second series is gone
  job.ranges = {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}};        // one frame number: a span of 0
  job.folder = dir.Path();
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> sets;
  const MergeOutcome o =
      RunMerge(collection, job, [&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
        // Here `w` is the progress reached and `l` the total it is measured against.
        if (m == WM_VIEWER_PROGRESS_SET) sets.emplace_back(w, l);
      });
  EXPECT_EQ(o.result, kMergeDone);
  EXPECT_EQ(o.frames, 1);
  ASSERT_FALSE(sets.empty());
  for (const auto& [w, l] : sets) {
    // The receiver may divide by the total, so it has to stay above 0 even when first and last
    // frame are the same.
    EXPECT_GT(l, 0);
    EXPECT_LE(static_cast<std::intptr_t>(w), l);
  }
  // The last report must reach the total, so that the progress ends full.
  EXPECT_EQ(sets.back().first, static_cast<std::uintptr_t>(sets.back().second));
  // A folder that cannot hold the volume: nothing is shown, the result says so.
  job.folder = "/proc/no_such_folder/";
  // /proc takes no new folders, so creating the output fails before a frame is merged and no
  // progress is reported.
  sets.clear();
  EXPECT_EQ(RunMerge(collection, job,
                     [&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
                       if (m == WM_VIEWER_PROGRESS_SET) sets.emplace_back(w, l);
                     })
                .result,
            kMergeCannotCreate);
  EXPECT_TRUE(sets.empty());
}

TEST(RunMerge, SeriesOfDifferentPatientsAreRefusedNamingBoth) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> patients;
    std::int32_t result;
    const char *patient, *otherPatient;
  };
  // IDs and names both have to agree once padding is removed. The texts name a patient as "name
  // (ID)", or by the name alone when there is no ID, and show them without the padding: "PAT^ALPHA
  // " with "X1" becomes "PAT^ALPHA (X1)".
  const Case cases[] = {
      {"one name, two IDs",
       {{"ANONYMOUS", "X1"}, {"ANONYMOUS", "X2"}},
       kMergePatientsDiffer,
       "ANONYMOUS (X1)",
       "ANONYMOUS (X2)"},
      {"no IDs, two names",
       {{"PAT^ALPHA", ""}, {"PAT^BRAVO", ""}},
       kMergePatientsDiffer,
       "PAT^ALPHA",
       "PAT^BRAVO"},
      {"one ID", {{"ANONYMOUS", "X1"}, {"ANONYMOUS", "X1"}}, kMergeDone, "", ""},
      // Padding does not count (PS3.5 6.2); case does.
      {"one ID padded", {{"ANONYMOUS", "X1"}, {"ANONYMOUS^^", " X1 "}}, kMergeDone, "", ""},
      {"one name padded", {{"PAT^ALPHA", ""}, {"PAT^ALPHA^^^", ""}}, kMergeDone, "", ""},
      {"names in two cases",
       {{"PAT^ALPHA", ""}, {"pat^alpha", ""}},
       kMergePatientsDiffer,
       "PAT^ALPHA",
       "pat^alpha"},
      {"one ID, two names",
       {{"PAT^ALPHA ", "X1"}, {"PAT^BRAVO", "X1 "}},
       kMergePatientsDiffer,
       "PAT^ALPHA (X1)",
       "PAT^BRAVO (X1)"},
  };
  for (const Case& c : cases) {
    test::TempDir dir("vx_merge_patients_");
    SeriesCollection collection;
    ASSERT_NO_FATAL_FAILURE(LoadPatients(collection, dir / "s", c.patients, {100, 200}));
    const MergeOutcome o = RunMerge(collection, WholeSeries(collection, dir / "out"));
    EXPECT_EQ(o.result, c.result) << c.name;
    EXPECT_EQ(o.patient, c.patient) << c.name;
    EXPECT_EQ(o.otherPatient, c.otherPatient) << c.name;
    if (c.result != kMergeDone) {
      // A refused merge need not have made the folder, and MergeFileWritten would throw on a
      // missing one, so its existence is tested first.
      EXPECT_FALSE(fs::exists(dir / "out") && MergeFileWritten(dir / "out")) << c.name;
    }
  }
}

// Signed samples merge by their values: -1000 is below 5, whichever series comes first; signed
// and unsigned series have no common maximum and are refused.
TEST(RunMerge, SignedSamplesMergeByTheirValues) {
  // Read as unsigned, -1000 is 64536 and would beat 5. Both orders are run, so that simply keeping
  // the first or the last series cannot pass.
  const std::int16_t orders[2][2] = {{-1000, 5}, {5, -1000}};
  for (const auto& values : orders) {
    test::TempDir dir("vx_merge_signed_");
    SeriesCollection collection;
    ASSERT_NO_FATAL_FAILURE(LoadPatients(
        collection, dir / "s", {{"P", "1"}, {"P", "1"}},
        {static_cast<std::uint16_t>(values[0]), static_cast<std::uint16_t>(values[1])}, true));
    const MergeOutcome o = RunMerge(collection, WholeSeries(collection, dir / "out"));
    ASSERT_EQ(o.result, kMergeDone) << values[0];
    const std::string volume = ReadAll(o.volumePath);
    ASSERT_EQ(volume.size(), 4u * 4 * 2);
    const std::int16_t expected = std::max(values[0], values[1]);
    for (std::size_t i = 0; i < volume.size(); i += 2) {
      std::int16_t v;
      // Copied out with memcpy, because the bytes of a string may not be read through a pointer to
      // a 16-bit type.
      std::memcpy(&v, volume.data() + i, 2);
      ASSERT_EQ(v, expected) << "first " << values[0] << ", sample " << i / 2;
    }
  }
  test::TempDir dir("vx_merge_mixed_");
  SeriesCollection collection;
  // The second image reuses `t` and changes just the UID and the sign, so the sample format is the
  // one thing that can cause the refusal.
  listtest::TestImage t;
  t.size = 4;
  t.seriesUid = "1.2.12.1";
  ASSERT_EQ(collection.AddFile(listtest::WriteImage(dir / "s", "u.dcm", t)), 0);
  t.seriesUid = "1.2.12.2";
  t.isSigned = true;
  ASSERT_EQ(collection.AddFile(listtest::WriteImage(dir / "s", "s.dcm", t)), 0);
  collection.FinishAll();
  const MergeOutcome o = RunMerge(collection, WholeSeries(collection, dir / "out"));
  EXPECT_EQ(o.result, kMergeSizesDiffer);
  // The result code is shared with differing sizes; the equal entries are what tells this case
  // apart.
  EXPECT_EQ(o.sizes[0], o.sizes[2]);  // told as formats that differ
}

}  // namespace
}  // namespace vx

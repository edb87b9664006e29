// The viewer's main dialog and its element dump window, driven as a user would under the X
// server: drops, stepping, the scroll bar, the menu, the buttons, the hidden commands, and
// screenshots of both windows.
#include "viewer/main_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "platform/gui/filedialogs.h"
#include "platform/gui/input.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/results.h"
#include "platform/text.h"
#include "tests/support/leaks_ignored.h"
#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"
#include "tests/viewer/fixtures.h"
#include "viewer/app.h"
#include "viewer/file_helpers.h"
#include "viewer/info_dialog.h"
#include "viewer/messages.h"

namespace vx::lite {
namespace {

namespace fs = std::filesystem;
using D = CvxLitescopeDlg;

// One message box the dialog raised. The entries stay in order of appearance, so a test can check
// both the wording and how many questions were asked.
struct Box {
  std::string text;
  std::uint32_t flags;
};

// Replaces the modal boxes a user would have to answer with a recording responder, so the tests
// run unattended. googletest builds a new fixture object for each test, so the folder, the
// recorded boxes and the answer start afresh every time.
class MainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs an application object before the first widget is constructed, so this comes ahead
    // of everything else.
    vx::test::App();
    ASSERT_TRUE(dir_.Ok());
    // The responder holds `this`, and reads `answer_` at the time of the call, so a test can
    // change the answer between two commands.
    platform::SetMessageBoxResponder(
        [this](std::string_view text, std::string_view, std::uint32_t flags) {
          // The text arrives as a view, so it is copied into a string that outlives the call.
          boxes_.push_back({std::string(text), flags});
          return answer_;
        });
  }
  // Both responders may capture the fixture, so they are cleared before it is destroyed. Doing it
  // here also covers a test that left early through a failed ASSERT.
  void TearDown() override {
    platform::SetMessageBoxResponder({});
    platform::SetSaveFileResponder({});
  }

  // A slice of 16 x 16 values `value`, with an instance number and optionally a patient name.
  std::string Slice(const std::string& path, int value, int number, const std::string& name = "",
                    int size = 16) {
    // The slice lies in the axial plane at z = `number`, so ordering by position and by instance
    // number gives the same result. The character set is UTF-8, which the Chinese names need.
    test::TestImage fixture;
    fixture.rows = fixture.columns = size;
    // `size` squared samples of one value: the default 16 gives 256 words, or 512 bytes, per
    // slice. The volume test relies on that size.
    fixture.pixels = test::Words(std::vector<int>(static_cast<std::size_t>(size * size), value));
    fixture.texts = {{DCM_InstanceNumber, std::to_string(number)},
                     {DCM_SpecificCharacterSet, "ISO_IR 192"},
                     {DCM_ImagePositionPatient, "0\\0\\" + std::to_string(number)},
                     {DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0"}};
    // Without a name the tag is not set at all, which differs from setting an empty one.
    if (!name.empty()) fixture.texts[DCM_PatientName] = name;
    fs::create_directories(fs::path(path).parent_path());
    // EXPECT, not ASSERT: the fatal macros return without a value and so do not compile in a
    // function that returns a string.
    EXPECT_TRUE(test::WriteDicom(path, fixture));
    return path;
  }

  // Builds the dialog the way start-up does: the path has to be set before Create, and the pump
  // then lets the events queued by show() run before a test looks at the window.
  std::unique_ptr<D> Open(const std::string& dropped = "") {
    auto dialog = std::make_unique<D>();
    dialog->SetDroppedPath(dropped);
    EXPECT_TRUE(dialog->Create());
    dialog->show();
    vx::test::Pump(20);
    return dialog;
  }

  vx::test::TempDir dir_{"vx_lite_dialog_"};
  std::vector<Box> boxes_;
  // No by default, so a question about overwriting or about opening a folder is declined unless a
  // test says otherwise.
  int answer_ = platform::IDNO;
};

TEST_F(MainDialogTest, DroppingOneFileListsItsFolderAndShowsIt) {
  for (const char* name : {"a.dcm", "b.dcm", "c.dcm"})
    Slice(dir_ / ("s/" + std::string(name)), 10, 1);
  // One level down: it must not turn up in the list expected below.
  Slice(dir_ / "s/sub/d.dcm", 10, 1);
  auto dialog = Open(dir_ / "s/c.dcm");
  EXPECT_EQ(dialog->Files(),
            (std::vector<std::string>{dir_ / "s/a.dcm", dir_ / "s/b.dcm", dir_ / "s/c.dcm"}));
  // The counter starts at one and the scroll bar at zero: the third of three files reads "3/3",
  // while the bar stands at 2 with a maximum of 2.
  EXPECT_EQ(dialog->GetItemText(D::kCounter), "3/3");
  EXPECT_EQ(dialog->GetWindowText(), std::string(D::kTitle) + " " + (dir_ / "s/c.dcm"));
  auto* bar = dialog->ItemAs<QScrollBar>(D::kScrollBar);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_EQ(bar->maximum(), 2);
  EXPECT_EQ(bar->value(), 2);

  // Next wraps to the first, previous from the first to the last.
  vx::test::Pump(10);
  QTest::mouseClick(dialog->Item(D::kNext), Qt::LeftButton);
  EXPECT_EQ(dialog->GetItemText(D::kCounter), "1/3");
  QTest::mouseClick(dialog->Item(D::kPrevious), Qt::LeftButton);
  EXPECT_EQ(dialog->GetItemText(D::kCounter), "3/3");
  EXPECT_EQ(dialog->Viewer().CurrentPath(), dir_ / "s/c.dcm");

  // A folder lists its own files only; two files are listed as they are.
  dialog->OnDropFiles({dir_ / "s"});
  EXPECT_EQ(dialog->Files().size(), 3u);
  EXPECT_EQ(dialog->GetItemText(D::kCounter), "1/3");
  // Three bytes cannot be a DICOM file, which shows that a drop of several paths is taken
  // unfiltered and in the order given, where a.dcm and c.dcm from the same folder stay out.
  test::WriteBytes(dir_ / "tiny.txt", {1, 2, 3});
  dialog->OnDropFiles({dir_ / "tiny.txt", dir_ / "s/b.dcm"});
  EXPECT_EQ(dialog->Files(), (std::vector<std::string>{dir_ / "tiny.txt", dir_ / "s/b.dcm"}));
  // Holds for the drop with tiny.txt too: the refusal message belongs to a file dropped alone.
  EXPECT_TRUE(boxes_.empty());
}

// A single dropped file the folder list does not hold is shown itself when it is DICOM; when it
// is not, the user is told and no other file is shown.
TEST_F(MainDialogTest, OneDroppedFileIsShownItselfOrRefusedWithAMessage) {
  Slice(dir_ / "f/a.dcm", 10, 1);
  Slice(dir_ / "f/b.dcm", 10, 2);
  Slice(dir_ / "f/image.IMA", 10, 3);
  test::WriteBytes(dir_ / "f/notes.txt", std::vector<std::uint8_t>(400, 'n'));
  auto dialog = Open();
  EXPECT_EQ(dialog->GetItemText(D::kCounter), "0/0");
  EXPECT_EQ(dialog->GetWindowText(), D::kTitle);
  EXPECT_FALSE(dialog->Item(D::kScrollBar)->isEnabled());

  dialog->OnDropFiles({dir_ / "f/image.IMA"});
  EXPECT_EQ(dialog->Viewer().CurrentPath(), dir_ / "f/image.IMA");
  // The folder holds four files but the count is three: notes.txt is left out, and image.IMA takes
  // the last place after a.dcm and b.dcm.
  EXPECT_EQ(dialog->GetItemText(D::kCounter), "3/3");
  EXPECT_TRUE(boxes_.empty());

  // notes.txt is dropped while image.IMA is on view, so the checks below prove that the old list,
  // picture and caption are cleared. missing.dcm then starts from the empty state and must end
  // there as well.
  for (const std::string& path : {dir_ / "f/notes.txt", dir_ / "f/missing.dcm"}) {
    SCOPED_TRACE(path);
    boxes_.clear();
    dialog->OnDropFiles({path});
    // Fatal, because the next lines index the first entry and would read past an empty vector.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find(path), std::string::npos);
    EXPECT_NE(boxes_[0].text.find("不是可以打开的DICOM文件"), std::string::npos);
    EXPECT_TRUE(dialog->Files().empty());
    EXPECT_EQ(dialog->Viewer().Image(), nullptr) << "no other file is shown";
    EXPECT_EQ(dialog->GetItemText(D::kCounter), "0/0");
    EXPECT_EQ(dialog->GetWindowText(), D::kTitle);
  }
}

// A file DCMTK throws on (a DICOMDIR record whose type runs past its item), stepped onto with
// "下一副" or opened: the view says it cannot be shown, and the viewer carries on.
TEST_F(MainDialogTest, AFileTheToolkitThrowsOnIsSaidNotToShow) {
  Slice(dir_ / "d/a.dcm", 100, 1);
  // The same bytes are written under two names. As b.dcm they join the folder's list and can be
  // stepped onto; as DICOMDIR they do not, hence three files in the list and not four.
  ASSERT_TRUE(test::WriteBytes(dir_ / "d/b.dcm", test::DicomDirWithRunawayRecordType()));
  ASSERT_TRUE(test::WriteBytes(dir_ / "d/DICOMDIR", test::DicomDirWithRunawayRecordType()));
  Slice(dir_ / "d/c.dcm", 100, 3);
  auto dialog = Open(dir_ / "d/a.dcm");
  ASSERT_EQ(dialog->Files().size(), 3u);
  // The centre of the view: the picture's grey, or the notice's white on black.
  auto centre = [&dialog] {
    // Counts over a window of 120 by 24 pixels around the middle, 2880 in all. A flat grey slice
    // gives no white there, while the notice gives both white and black.
    const QImage& picture = dialog->Viewer().Picture();
    int white = 0, black = 0;
    for (int y = picture.height() / 2 - 12; y < picture.height() / 2 + 12; ++y)
      for (int x = picture.width() / 2 - 60; x < picture.width() / 2 + 60; ++x) {
        // pixel() returns the alpha in the top byte; masking it off leaves the colour alone to
        // compare.
        const QRgb p = picture.pixel(x, y) & 0xFFFFFF;
        white += p == 0xFFFFFF;
        black += p == 0;
      }
    return std::make_pair(white, black);
  };
  EXPECT_EQ(centre().first, 0);
  EXPECT_FALSE(dialog->Viewer().ShowsNothing());

  {
    // DCMTK loses the record it threw on (see LeaksIgnored).
    const vx::test::LeaksIgnored dcmtkLosesTheRecord;
    // The block closes right after this click, so the guard's lifetime does not reach the steps
    // that follow.
    QTest::mouseClick(dialog->Item(D::kNext), Qt::LeftButton);
  }
  // The position moves on even though the file cannot be shown, so the next click reaches c.dcm
  // and does not stick here.
  EXPECT_EQ(dialog->GetItemText(D::kCounter), "2/3");
  EXPECT_TRUE(dialog->Viewer().ShowsNothing());
  const auto [white, black] = centre();
  // A low bound on purpose: 20 of the 2880 pixels is enough to prove lettering without depending
  // on the font.
  EXPECT_GT(white, 20) << "no notice over the view";
  EXPECT_GT(black, 20);
  EXPECT_TRUE(
      vx::test::GrabToPng(dialog.get(), vx::test::ScreenshotDir() + "litescope_cannot_show.png"));

  QTest::mouseClick(dialog->Item(D::kNext), Qt::LeftButton);
  EXPECT_EQ(dialog->GetItemText(D::kCounter), "3/3");
  EXPECT_FALSE(dialog->Viewer().ShowsNothing());
  EXPECT_TRUE(dialog->Viewer().Record()->hasPixels);
  EXPECT_EQ(centre().first, 0);

  // Opened by itself (not a name the folder list holds): the user is told it cannot be opened.
  {
    const vx::test::LeaksIgnored dcmtkLosesTheRecord;
    dialog->OnDropFiles({dir_ / "d/DICOMDIR"});
  }
  // Exactly one box in the whole test: stepping onto b.dcm raised none and drew its notice in the
  // view, while the drop of a single file is answered with a message.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("不是可以打开的DICOM文件"), std::string::npos);
  EXPECT_TRUE(dialog->Files().empty());
}

TEST_F(MainDialogTest, ScrollBarPagesByOneTwentiethOfTheList) {
  // The two counts sit on either side of the minimum: 100 / 20 is a page of 5 files, whereas 19 /
  // 20 is 0 in whole numbers and the page must still move by 1.
  for (const int count : {100, 19}) {
    SCOPED_TRACE(count);
    const std::string folder = dir_ / ("many" + std::to_string(count) + "/");
    fs::create_directories(folder);
    // The numbers are padded to three digits so that name order equals numeric order. The content
    // is no image, as only the list and the position matter here.
    for (int i = 0; i < count; ++i)
      test::WriteBytes(folder + platform::Format("%03d.dcm", i), std::vector<std::uint8_t>(200, 1));
    auto dialog = Open(folder);
    auto* bar = dialog->ItemAs<QScrollBar>(D::kScrollBar);
    ASSERT_NE(bar, nullptr);
    // Acts as a click in the bar's trough would. From index 0 it leads to 5 or 1, and the single
    // step after it to 6 or 2.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    vx::test::Pump(10);
    EXPECT_EQ(dialog->CurrentIndex(), count == 100 ? 5 : 1);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    vx::test::Pump(10);
    EXPECT_EQ(dialog->CurrentIndex(), count == 100 ? 6 : 2);
    EXPECT_EQ(dialog->GetItemText(D::kCounter),
              platform::Format("%d/%d", dialog->CurrentIndex() + 1, count));
  }
}

TEST_F(MainDialogTest, MenuButtonsAndPatientName) {
  Slice(dir_ / "p/a.dcm", 100, 1, "王^小明");
  Slice(dir_ / "p/b.dcm", 200, 2);
  auto dialog = Open(dir_ / "p/a.dcm");
  DicomViewer& view = dialog->Viewer();
  EXPECT_EQ(view.patientText, "王^小明");
  QTest::mouseClick(dialog->Item(D::kNext), Qt::LeftButton);
  EXPECT_EQ(view.patientText, "") << "a file without a name shows the previous file's";
  QTest::mouseClick(dialog->Item(D::kPrevious), Qt::LeftButton);
  EXPECT_EQ(view.patientText, "王^小明");

  // Builds a new menu on each call, so the check marks reflect the state at that moment. Each
  // action carries its command id as data; the ids are copied out because the menu dies on return.
  auto checked = [&dialog] {
    std::vector<int> ids;
    const std::unique_ptr<QMenu> menu = dialog->BuildPopupMenu();
    for (QAction* a : menu->actions())
      if (a->isChecked()) ids.push_back(a->data().toInt());
    return ids;
  };
  EXPECT_EQ(checked(), (std::vector<int>{D::kMenuWindow}));
  dialog->RunCommand(D::kMenuZoom);
  EXPECT_EQ(view.mouseMode, kModeZoom);
  dialog->RunCommand(D::kMenuNegative);
  // The mouse modes exclude one another, so zoom has replaced window, while negative is a switch
  // of its own and is ticked beside the mode.
  EXPECT_EQ(checked(), (std::vector<int>{D::kMenuZoom, D::kMenuNegative}));
  dialog->RunCommand(D::kMenuRotate);
  EXPECT_EQ(view.mouseMode, kModeRotate);
  dialog->RunCommand(D::kMenuMove);
  EXPECT_EQ(view.mouseMode, kModeMove);
  // The checks above leave the view in move mode; the drag below needs window mode to change the
  // width.
  dialog->RunCommand(D::kMenuWindow);
  dialog->RunCommand(D::kMenuNegative);

  // A drag over the view in window/level mode: ten pixels left lowers the width by ten.
  const std::int32_t width = view.windowWidth;
  QWidget* picture = dialog->Item(D::kView);
  QTest::mousePress(picture, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
  // The button argument is none because a move is not caused by a button; the held buttons
  // argument carries the left one, and that makes it a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(190, 200), picture->mapToGlobal(QPointF(190, 200)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers before it returns, so the width can be read without pumping.
  QApplication::sendEvent(picture, &move);
  QTest::mouseRelease(picture, Qt::LeftButton, Qt::NoModifier, QPoint(190, 200));
  EXPECT_EQ(view.windowWidth, width - 10);

  QTest::mouseClick(dialog->Item(D::kReset), Qt::LeftButton);
  EXPECT_EQ(view.windowWidth, 256);

  // Keep on top.
  QTest::mouseClick(dialog->Item(D::kTopMost), Qt::LeftButton);
  vx::test::Pump(20);
  EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
  QTest::mouseClick(dialog->Item(D::kTopMost), Qt::LeftButton);
  vx::test::Pump(20);
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(MainDialogTest, HiddenSaveCopiesTheCurrentFile) {
  const std::string path = Slice(dir_ / "save/病例 7.dcm", 5, 1);
  auto dialog = Open(path);
  // The three buttons are hidden, yet their commands still work through RunCommand, which is how
  // the tests reach them.
  EXPECT_TRUE(dialog->Item(D::kSave)->isHidden());
  EXPECT_TRUE(dialog->Item(D::kCreateVolumes)->isHidden());
  EXPECT_TRUE(dialog->Item(D::kReverse)->isHidden());
  const std::string target = D::SaveFolder() + "病例 7.dcm";
  // The save folder lies outside the test's own temporary folder. A copy left by an earlier run
  // would let the comparison pass without any saving, so it is removed first, and again at the
  // end.
  std::remove(target.c_str());
  dialog->RunCommand(D::kSave);
  EXPECT_EQ(test::ReadBytes(target), test::ReadBytes(path));
  std::remove(target.c_str());
}

TEST_F(MainDialogTest, CreateVolumesAsksBeforeReplacingAndCountsWhatItWrote) {
  // Slice i is filled with the value i and lies at z = i, so the first byte of a volume tells
  // which slice was written first.
  for (int i = 1; i <= 3; ++i) Slice(dir_ / platform::Format("v/%d.dcm", i), i, i);
  fs::create_directories(dir_ / "out");
  // Stands in for the file chooser: it checks the filter and extension the dialog asks for and
  // returns a path in the empty folder. Only the folder of that path is used.
  platform::SetSaveFileResponder([this](std::string_view, std::string_view filter, std::string_view,
                                        std::string_view, std::string_view extension) {
    EXPECT_EQ(filter, "Vol信息文件(*.ini)|*.ini|All Files (*.*)|*.*||");
    EXPECT_EQ(extension, "ini");
    return std::optional<std::string>(dir_ / "out/any name.ini");
  });
  auto dialog = Open(dir_ / "v");
  dialog->RunCommand(D::kCreateVolumes);
  // One box only: with nothing to overwrite, the single question is the closing one, and the
  // default No declines opening the folder.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "一共创建了 1 个序列的容积数据，是否打开目录？");
  // 3 slices of 16 x 16 samples at 2 bytes each, 1536 bytes.
  EXPECT_EQ(fs::file_size(dir_ / "out/DataInfo_0.Vol"), 3u * 16 * 16 * 2);
  EXPECT_FALSE(fs::exists(dir_ / "out/any name.ini")) << "the chosen name names nothing";

  // A second run into the same folder asks first; "否" leaves the earlier files alone.
  test::WriteBytes(dir_ / "out/DataInfo_0.Vol", {7});
  boxes_.clear();
  dialog->RunCommand(D::kCreateVolumes);
  // Declining ends the run there: a second box with the count would make this two.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("是否覆盖"), std::string::npos);
  EXPECT_NE(boxes_[0].text.find(dir_ / "out/DataInfo_0.Vol"), std::string::npos);
  EXPECT_EQ(fs::file_size(dir_ / "out/DataInfo_0.Vol"), 1u);
  // "是" replaces them, reversed with "反向".
  answer_ = platform::IDYES;
  boxes_.clear();
  dialog->CheckButton(D::kReverse, platform::BST_CHECKED);
  answer_ = platform::IDYES;
  platform::SetMessageBoxResponder([this](std::string_view text, std::string_view, std::uint32_t) {
    // The box is recorded before the size is tested, so the size is already 1 during the first
    // question.
    boxes_.push_back({std::string(text), 0});
    // Yes to replacing; no to opening the folder.
    return boxes_.size() == 1 ? platform::IDYES : platform::IDNO;
  });
  dialog->RunCommand(D::kCreateVolumes);
  ASSERT_EQ(boxes_.size(), 2u);
  const std::vector<std::uint8_t> volume = test::ReadBytes(dir_ / "out/DataInfo_0.Vol");
  ASSERT_EQ(volume.size(), 3u * 16 * 16 * 2);
  // The first byte is the low byte of the first sample: 1 comes from the slice at z = 1, where the
  // slice at z = 3 would give 3.
  EXPECT_EQ(volume[0], 1) << "reversed: the slice at the smallest position first";
}

// The screenshot of the dialog showing a CT slice, with its dump window beside it.
TEST_F(MainDialogTest, ShowsTheImageAndTheElementDump) {
  ASSERT_TRUE(test::MakeDemoStudy(dir_ / "demo", 256, 8));
  // Compressed in place, so this one file exercises decoding for the picture and, further down,
  // the dump of encapsulated pixel data.
  ASSERT_TRUE(test::Compress(test::Codec::kJpegLossless, dir_ / "demo/CT/IM0004.dcm",
                             dir_ / "demo/CT/IM0004.dcm"));
  auto dialog = Open(dir_ / "demo/CT/IM0004.dcm");
  EXPECT_EQ(dialog->GetItemText(D::kCounter), "4/8");
  const QImage& picture = dialog->Viewer().Picture();
  int grey = 0;
  // Samples every fourth pixel both ways, a sixteenth of the picture. The limits of 30 and 220
  // leave out the dark background and bright lettering.
  for (int y = 0; y < picture.height(); y += 4)
    for (int x = 0; x < picture.width(); x += 4) {
      const QRgb p = picture.pixel(x, y);
      grey += qRed(p) == qGreen(p) && qRed(p) > 30 && qRed(p) < 220;
    }
  EXPECT_GT(grey, 500) << "the head shows in greys";
  EXPECT_EQ(dialog->Viewer().patientText, "王^小明");
  EXPECT_TRUE(vx::test::GrabToPng(dialog.get(), vx::test::ScreenshotDir() + "litescope_main.png"));

  CInfoDialog* info = dialog->InfoDialog();
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(info->isVisible());
  QTest::mouseClick(dialog->Item(D::kInfo), Qt::LeftButton);
  vx::test::Pump(30);
  ASSERT_TRUE(info->isVisible());
  const std::string dump = info->GetItemText(CInfoDialog::kDumpId);
  EXPECT_NE(dump.find("[0008,0060]CS(   2) CT \r\n"), std::string::npos);
  // The length counts bytes, not characters: three Chinese characters at 3 bytes each in UTF-8
  // plus the caret make 10.
  EXPECT_NE(dump.find("[0010,0010]PN(  10) 王^小明 \r\n"), std::string::npos);
  EXPECT_NE(dump.find("[0028,0010]US(   2) 256 \r\n"), std::string::npos);
  // The value "4" is one character, padded to the even length of 2 that DICOM requires; the dump
  // shows it without the padding.
  EXPECT_NE(dump.find("[0020,0013]IS(   2) 4 \r\n"), std::string::npos);
  // The pixel data as stored: encapsulated, shown as binary data.
  EXPECT_NE(dump.find("[7FE0,0010]OB("), std::string::npos);
  EXPECT_NE(dump.find(") {binary data} \r\n"), std::string::npos);
  // Wholly on the screen: the grab is taken from it.
  const QRect screen = info->screen()->availableGeometry();
  info->move(screen.right() - info->frameGeometry().width() - 10, screen.top() + 10);
  vx::test::Pump(30);
  EXPECT_TRUE(vx::test::GrabToPng(info, vx::test::ScreenshotDir() + "litescope_info.png"));

  // Stepping refreshes the open dump; closing hides it.
  QTest::mouseClick(dialog->Item(D::kNext), Qt::LeftButton);
  EXPECT_NE(info->GetItemText(CInfoDialog::kDumpId).find("[0020,0013]IS(   2) 5 \r\n"),
            std::string::npos);
  info->close();
  vx::test::Pump(20);
  EXPECT_FALSE(info->isVisible());
  EXPECT_NE(info->Text().find("[0020,0013]"), std::string::npos) << "hidden, not destroyed";
}

// The dump window's outer rectangle on a screen's available area: never larger, never beyond.
TEST(InfoDialogFit, TheWindowStaysInsideTheAvailableArea) {
  struct Case {
    const char* name;
    QRect wanted, available, expected;
  };
  // Rectangles are x, y, width, height. Size is limited first, then position: at x 1000 a width of
  // 400 would end at 1400 on an area 1280 wide, so x becomes 1280 - 400 = 880, and likewise y
  // becomes 800 - 300 = 500. A height of 884 on an area of 770 is cut to 770 and starts at the
  // top.
  const Case cases[] = {
      {"fits: unchanged", {100, 100, 600, 700}, {0, 0, 1920, 1040}, {100, 100, 600, 700}},
      {"too tall on a small screen, centred above it",
       {240, -26, 808, 884},
       {0, 0, 1280, 770},
       {240, 0, 808, 770}},
      {"below a top panel", {10, 5, 400, 300}, {0, 30, 1280, 770}, {10, 30, 400, 300}},
      {"past the right and bottom edges",
       {1000, 600, 400, 300},
       {0, 0, 1280, 800},
       {880, 500, 400, 300}},
      {"wider and taller than the area",
       {-50, -50, 3000, 2000},
       {0, 0, 1280, 800},
       {0, 0, 1280, 800}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CInfoDialog::FitFrame(c.wanted, c.available), c.expected) << c.name;
}

TEST_F(MainDialogTest, DumpLinesOfSequencesNumbersAndFilesThatDoNotLoad) {
  const std::string path = dir_ / "d.dcm";
  test::TestImage fixture;
  fixture.rows = 512;
  fixture.columns = 512;
  // 512 x 512 samples of 2 bytes are 524288 bytes, the length the dump has to show in its OW line.
  fixture.pixels = std::vector<std::uint8_t>(512 * 512 * 2, 0);
  fixture.texts = {{DCM_Modality, "CT"}, {DCM_ImageType, "ORIGINAL\\PRIMARY"}};
  ASSERT_TRUE(test::WriteDicom(path, fixture));
  {
    // A sequence with one item, and a US element of several values.
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    file.loadAllDataIntoMemory();  // saved over the file it reads from
    DcmItem* item = nullptr;
    ASSERT_TRUE(
        file.getDataset()->findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, 0).good());
    // Gives the item an element of its own, so that its absence from the dump can be checked.
    item->putAndInsertString(DCM_ReferencedSOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
    // Four values of 2 bytes give the length 8 in the dump, but only the first, 512, is printed.
    const Uint16 matrix[4] = {512, 0, 0, 512};
    file.getDataset()->putAndInsertUint16Array(DCM_AcquisitionMatrix, matrix, 4);
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
  }
  CInfoDialog info;
  ASSERT_TRUE(info.Create());
  info.DumpFile(path);
  const std::string dump = info.GetItemText(CInfoDialog::kDumpId);
  // rfind with position 0 matches only at the very start. The numbering thus begins at 0 with the
  // first dataset element, and the file's meta header, group 0002, is not listed.
  EXPECT_EQ(dump.rfind("   0:[0008,0008]CS(  16) ORIGINAL\\PRIMARY \r\n", 0), 0u) << dump;
  EXPECT_NE(dump.find("   3:[0008,0060]CS(   2) CT \r\n"), std::string::npos);
  EXPECT_NE(dump.find("[0028,0011]US(   2) 512 \r\n"), std::string::npos);
  EXPECT_NE(dump.find("[7FE0,0010]OW(524288) {binary data} \r\n"), std::string::npos);
  EXPECT_NE(dump.find("[0018,1310]US(   8) 512 \r\n"), std::string::npos);
  // The sequence: its length and no value, none of its items.
  EXPECT_NE(dump.find("[0008,1140]SQ(  "), std::string::npos);
  EXPECT_NE(dump.find(")  \r\n"), std::string::npos);
  EXPECT_EQ(dump.find("[0008,1150]"), std::string::npos);

  info.DumpFile(dir_ / "missing.dcm");
  EXPECT_EQ(info.GetItemText(CInfoDialog::kDumpId),
            (dir_ / "missing.dcm") + " 不是可以读取的DICOM文件\r\n")
      << "never the previous file's dump";
  info.DumpFile("");
  EXPECT_EQ(info.GetItemText(CInfoDialog::kDumpId), "");
}

// One argument, or three and more: the viewer opens with the first, modally, and the program
// ends when it closes.
TEST_F(MainDialogTest, StartUpOpensTheViewerWithTheFirstArgument) {
  const std::string path = Slice(dir_ / "start/a.dcm", 10, 1);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{path}, std::vector<std::string>{path, "x", "y"}}) {
    std::string caption;
    // InitInstance does not return while the dialog is open, so the timer has to be set
    // beforehand; it fires inside the modal loop, notes the caption and closes the dialog, which
    // lets the call below return.
    QTimer::singleShot(50, [&caption] {
      if (auto* modal = dynamic_cast<D*>(QApplication::activeModalWidget())) {
        caption = modal->GetWindowText();
        modal->EndDialog(platform::IDCANCEL);
      }
    });
    CvxLitescopeApp app;
    EXPECT_EQ(app.InitInstance(args), 0);
    // Both rounds expect the same caption: the further arguments "x" and "y" change nothing about
    // which file is opened.
    EXPECT_EQ(caption, std::string(D::kTitle) + " " + path);
    EXPECT_EQ(app.BatchResult(), 0) << "no batch job";
  }
}

}  // namespace
}  // namespace vx::lite

/*
 * Checks the text window that shows a DICOM file's tag dump. A small image is built in memory,
 * written to the fixture's temporary folder and opened through the dialog; its text must equal
 * what a separately run reader yields, plus the path and a closing line. Unusable files go
 * straight to the static text function and must keep that same ending. The last test runs the
 * dialog modally and leaves it by keyboard.
 */
#include "workbench/shell/show_tags_dialog.h"

#include <string>

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/workbench/series/reader_test_files.h"
#include "tests/workbench/shell/dialog_test_util.h"
#include "workbench/series/dicom_file_analyzer.h"

namespace vx {
namespace {

using namespace readertest;

constexpr char kTail[] = "******************** 分析结束 ******************";

// A small explicit-VR little-endian image with a Chinese patient name.
std::string SmallStudyFile() {
  // ISO_IR 192 declares UTF-8, which the name's bytes must match for it to come out readable in
  // the dump.
  return Meta("1.2.840.10008.1.2.1") + Exp(0x0008, 0x0005, "CS", "ISO_IR 192") +
         Exp(0x0008, 0x0060, "CS", "CT") + Exp(0x0010, 0x0010, "PN", "张三") +
         Exp(0x0020, 0x0013, "IS", "12") + SmallImage();
}

bool EndsWith(const std::string& s, const std::string& tail) {
  // The length test must come first: with 3 characters against a tail of 5 the unsigned
  // subtraction would wrap and compare would throw.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class ShowTagsTest : public ::testing::Test {
 protected:
  // Qt needs its application object before a widget is constructed.
  void SetUp() override { test::App(); }
  TempFolder folder_;
};

TEST_F(ShowTagsTest, ShowsTheReadersDumpThenThePathAndTheEndLine) {
  const std::string path = folder_.Write("病例 1.dcm", SmallStudyFile());
  CShowTagsDialog dump;
  dump.SetPath(path);
  ASSERT_TRUE(dump.Create());
  EXPECT_EQ(dump.GetWindowText(), "解析 " + path);

  const std::string text = dump.GetItemText(CShowTagsDialog::kDumpId);
  // The reader's own dump, as a reader with its dump switched on writes it.
  DicomFileAnalyzer reader;
  // Set before Analyze, since the dump is collected during the run.
  reader.dumpOn = 1;
  reader.Analyze(path);
  ASSERT_EQ(reader.resultCode, kDicomDisplayable);
  EXPECT_EQ(text, reader.dumpText + path + "\r\n" + kTail);
  EXPECT_EQ(text.rfind("分析文件：" + path, 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("[0010,0010]"), std::string::npos);
  EXPECT_NE(text.find("张三"), std::string::npos);
  EXPECT_NE(text.find("[7FE0,0010]"), std::string::npos);
  EXPECT_TRUE(EndsWith(text, path + "\r\n" + kTail));

  auto* edit = dump.ItemAs<QPlainTextEdit>(CShowTagsDialog::kDumpId);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->geometry(), dump.rect()) << "the dump fills the window";
  EXPECT_TRUE(edit->isReadOnly());
  // isHidden rather than !isVisible: the window is not shown yet, so the latter would hold for
  // every child.
  EXPECT_TRUE(dump.Item(CShowTagsDialog::kExportId)->isHidden());

  dump.show();
  test::Pump(30);
  EXPECT_TRUE(test::GrabToPng(&dump, test::ScreenshotDir() + "show_tags_dialog.png"));
}

TEST_F(ShowTagsTest, FilesTheReaderCannotUseStillEndWithPathAndEndLine) {
  struct Case {
    const char* name;
    std::string bytes;  // written unless empty
    const char* report;
  };
  // Each row gets one check further: no file, 4 bytes, then 200 bytes, which pass the 128-byte
  // minimum but hold no DICM mark.
  const Case cases[] = {
      {"缺失.dcm", "", "文件打开失败，分析进程结束"},
      {"短.dcm", "DICM", "此文件长度小于128字节，非DICOM文件"},
      {"无标记.dcm", std::string(200, 'x'), "此文件没有DICM标记，非DICOM文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.bytes.empty() ? folder_ / c.name : folder_.Write(c.name, c.bytes);
    const std::string text = CShowTagsDialog::DumpText(path);
    EXPECT_NE(text.find(c.report), std::string::npos) << text;
    EXPECT_TRUE(EndsWith(text, path + "\r\n" + kTail)) << text;
  }
}

TEST_F(ShowTagsTest, ARunEndsWithEscape) {
  const std::string path = folder_.Write("a.dcm", SmallStudyFile());
  CShowTagsDialog dump;
  dump.SetPath(path);
  const int code = test::RunModal(dump, [&] { QTest::keyClick(&dump, Qt::Key_Escape); });
  EXPECT_EQ(code, platform::IDCANCEL);
}

}  // namespace
}  // namespace vx

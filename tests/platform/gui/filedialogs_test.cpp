#include "platform/gui/filedialogs.h"

#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QTimer>

#include <filesystem>
#include <string>

namespace {

using namespace platform;

using vx::test::App;

TEST(FileFilter, WindowsFormBecomesQtForm) {
  using namespace std::string_literals;
  struct Case {
    std::string windows;
    std::string qt;
  } cases[] = {
      {"DICOM文件(*.dcm)|*.dcm|所有文件(*.*)|*.*||", "DICOM文件 (*.dcm);;所有文件 (*)"},
      {"Bitmap (*.bmp)|*.bmp||", "Bitmap (*.bmp)"},
      {"Images|*.jpg;*.bmp; *.png ;||", "Images (*.jpg *.bmp *.png)"},
      {"Raw volume|*.raw", "Raw volume (*.raw)"},                    // no terminator
      {"Name (with) words|*.t||", "Name (with) words (*.t)"},        // inner parentheses kept
      {"Images (JPEG, BMP)|*.jpg;*.bmp||", "Images (*.jpg *.bmp)"},  // trailing ones replaced
      {"(*.dcm)|*.dcm||", "(*.dcm)"},                                // description only patterns
      {"Odd|*.a|Dangling", "Odd (*.a)"},                             // a description alone
      {"Blank patterns| ; |Next|*.n||", "Next (*.n)"},               // a pair with no pattern
      {"First|*.f||Later|*.l||", "First (*.f)"},                     // an empty field ends
      {"NUL form\0*.n\0All\0*.*\0\0"s, "NUL form (*.n);;All (*)"},
      {"", ""},
      {"||", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConvertFileFilter(c.windows), c.qt) << "'" << c.windows << "'";
}

TEST(FileFilter, DefaultExtension) {
  struct Case {
    const char* typed;
    const char* extension;
    const char* result;
  } cases[] = {
      {"/d/scan", "dcm", "/d/scan.dcm"},
      {"/d/scan", ".dcm", "/d/scan.dcm"},
      {"/d/scan.raw", "dcm", "/d/scan.raw"},
      {"/d.v2/scan", "dcm", "/d.v2/scan.dcm"},  // a dot in the folder is not an extension
      {"/d/病历", "bmp", "/d/病历.bmp"},
      {"/d/scan", "", "/d/scan"},
      {"/d/", "dcm", "/d/"},
      {"scan", "nii", "scan.nii"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AppendDefaultExtension(c.typed, c.extension), c.result) << c.typed;
}

TEST(FileDialogs, RespondersAnswerWithTheGivenArguments) {
  std::string seen;
  SetOpenFilesResponder(
      [&](std::string_view title, std::string_view filter, std::string_view folder, bool multiple) {
        seen = std::string(title) + "|" + std::string(filter) + "|" + std::string(folder) + "|" +
               (multiple ? "multi" : "single");
        return std::vector<std::string>{"/data/a.dcm", "/data/b.dcm"};
      });
  EXPECT_EQ(AskOpenFiles(nullptr, "打开", "DICOM文件(*.dcm)|*.dcm||", "/data/", true),
            (std::vector<std::string>{"/data/a.dcm", "/data/b.dcm"}));
  EXPECT_EQ(seen, "打开|DICOM文件(*.dcm)|*.dcm|||/data/|multi");
  // A single choice never returns more than one file.
  EXPECT_EQ(AskOpenFiles(nullptr, "打开", "", "/data/", false),
            (std::vector<std::string>{"/data/a.dcm"}));
  SetOpenFilesResponder({});

  SetSaveFileResponder([](std::string_view, std::string_view, std::string_view folder,
                          std::string_view name, std::string_view) -> std::optional<std::string> {
    if (name == "cancel") return std::nullopt;
    return std::string(folder) + std::string(name);
  });
  EXPECT_EQ(AskSaveFile(nullptr, "保存", "", "/out/", "截图", "bmp"), "/out/截图.bmp");
  EXPECT_EQ(AskSaveFile(nullptr, "保存", "", "/out/", "vol.raw", "bmp"), "/out/vol.raw");
  EXPECT_EQ(AskSaveFile(nullptr, "保存", "", "/out/", "cancel", "bmp"), std::nullopt);
  SetSaveFileResponder({});

  SetFolderResponder([](std::string_view, std::string_view folder) -> std::optional<std::string> {
    if (folder.empty()) return std::nullopt;
    return std::string(folder) + "sub/";
  });
  EXPECT_EQ(AskFolder(nullptr, "选择文件夹", "/data/"), "/data/sub");  // no trailing "/"
  EXPECT_EQ(AskFolder(nullptr, "选择文件夹", ""), std::nullopt);
  SetFolderResponder({});

  COLORREF got = 0;
  SetColorResponder([&](COLORREF initial) -> std::optional<COLORREF> {
    got = initial;
    return Rgb(1, 2, 3);
  });
  EXPECT_EQ(AskColor(nullptr, Rgb(200, 100, 50)), Rgb(1, 2, 3));
  EXPECT_EQ(got, Rgb(200, 100, 50));
  SetColorResponder({});
}

// The real dialog: opened in the initial folder with the converted filters, and the default
// extension added to the name typed.
TEST(FileDialogs, SaveDialogStartsInFolderAndAddsExtension) {
  App();
  const vx::test::TempDir tmp("vx_filedialogs_");
  ASSERT_TRUE(tmp.Ok());
  const std::filesystem::path dir = std::filesystem::path(tmp.Path()).parent_path();  // no "/"
  const QString folder = QString::fromStdString(dir.string());
  QStringList filters;
  QString directory;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    filters = dialog->nameFilters();
    directory = dialog->directory().absolutePath();
    dialog->selectFile(folder + "/报告");
    static_cast<QDialog*>(dialog)->accept();  // public in QDialog
  });
  const auto path = AskSaveFile(nullptr, "保存", "文本(*.txt)|*.txt|所有文件(*.*)|*.*||",
                                dir.string(), "", "txt");
  EXPECT_EQ(filters,
            QStringList({QString::fromUtf8("文本 (*.txt)"), QString::fromUtf8("所有文件 (*)")}));
  EXPECT_EQ(directory, folder);
  EXPECT_EQ(path, dir.string() + "/报告.txt");
}

TEST(FileDialogs, ColorDialogReturnsTheChosenColourAsColorref) {
  App();
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->currentColor(), QColor(200, 100, 50));
    dialog->setCurrentColor(QColor(10, 20, 30));
    static_cast<QDialog*>(dialog)->accept();  // public in QDialog
  });
  EXPECT_EQ(AskColor(nullptr, Rgb(200, 100, 50)), Rgb(10, 20, 30));
  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  EXPECT_EQ(AskColor(nullptr, Rgb(1, 1, 1)), std::nullopt);
}

}  // namespace

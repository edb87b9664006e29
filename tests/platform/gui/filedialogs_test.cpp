#include "platform/gui/filedialogs.h"

#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// The open-files and folder dialogs are the programs' own dark dialogs, not the desktop's light
// ones: Qt's dialog in the dark palette, and still answering with what was chosen.
TEST(FileDialogs, OpenAndFolderDialogsAreDark) {
  App();
  const vx::test::TempDir tmp("vx_filedialogs_dark_");
  ASSERT_TRUE(tmp.Ok());
  const std::filesystem::path dir = std::filesystem::path(tmp.Path()).parent_path();
  for (const char* name : {"a.dcm", "b.dcm"}) std::ofstream((dir / name).string()) << "x";
  std::filesystem::create_directory(dir / "sub");

  struct Seen {
    bool found = false;
    bool nonNative = false;
    int window = 255, base = 255, text = 0;
  };
  auto look = [](Seen& seen, const std::string& shot, const QString& pick) {
    QTimer::singleShot(0, [&seen, shot, pick] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seen.found = true;
      seen.nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
      // What the user sees: the dialog drawn, its list (a view on Base) and its texts.
      dialog->resize(700, 420);
      QApplication::processEvents();
      const QImage picture = dialog->grab().toImage();
      picture.save(QString::fromStdString(vx::test::ScreenshotDir() + shot));
      seen.window = qGray(picture.pixel(4, picture.height() - 4));
      const QPalette pal = dialog->palette();
      seen.base = qGray(pal.color(QPalette::Base).rgb());
      seen.text = qGray(pal.color(QPalette::Text).rgb());
      // As a user does: the name typed into the dialog's name field.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(pick);
      static_cast<QDialog*>(dialog)->accept();
    });
  };
  Seen open;
  look(open, "file_dialog_open.png", "b.dcm");
  const auto files = AskOpenFiles(nullptr, "", "DICOM文件(*.dcm)|*.dcm||", dir.string(), true);
  EXPECT_TRUE(open.found);
  EXPECT_TRUE(open.nonNative);
  EXPECT_LT(open.window, 80) << "a light open-files dialog";
  EXPECT_LT(open.base, 80);
  EXPECT_GT(open.text, 140);
  EXPECT_EQ(files, std::vector<std::string>{dir.string() + "/b.dcm"});

  Seen choose;
  look(choose, "file_dialog_folder.png", "sub");
  const auto chosen = AskFolder(nullptr, "选择打开路径", dir.string());
  EXPECT_TRUE(choose.found);
  EXPECT_TRUE(choose.nonNative);
  EXPECT_LT(choose.window, 80) << "a light folder dialog";
  EXPECT_EQ(chosen, dir.string() + "/sub");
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

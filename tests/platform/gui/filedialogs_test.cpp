#include "platform/gui/filedialogs.h"

#include "tests/support/qt_app.h"
#include "tests/support/screenshot.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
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

// A name keeps its extension when it is one of the chosen type's, else gets the type's first;
// a type that takes any name only adds the default extension to a name without one.
TEST(FileFilter, NameForFileType) {
  using Patterns = std::vector<std::string>;
  const Patterns nifti{"*.nii"};
  const Patterns marks{"*.nii", "*.nii.gz"};
  const Patterns gz{"*.nii.gz"};
  const Patterns any{"*"};
  struct Case {
    const char* typed;
    Patterns patterns;
    const char* extension;
    const char* result;
  } cases[] = {
      {"/d/1.2.840.10008.5", nifti, "", "/d/1.2.840.10008.5.nii"},  // a UID's dots are no type
      {"/d/seg", nifti, "", "/d/seg.nii"},
      {"/d/seg.nii", nifti, "", "/d/seg.nii"},
      {"/d/seg.NII", nifti, "", "/d/seg.NII"},  // case does not count
      {"/d/seg.nii.gz", marks, "nii", "/d/seg.nii.gz"},
      {"/d/seg.tar", gz, "", "/d/seg.tar.nii.gz"},
      {"/d/keep", {"*.vxCL"}, ".vxCL", "/d/keep.vxCL"},
      {"/d/shot", {"*.bmp"}, ".bmp", "/d/shot.bmp"},
      {"/d.v2/shot", {"*.bmp"}, "bmp", "/d.v2/shot.bmp"},
      {"/d/curve", any, "", "/d/curve"},
      {"/d/curve.x", any, "txt", "/d/curve.x"},
      {"/d/curve", any, "txt", "/d/curve.txt"},
      {"/d/scan", {}, "dcm", "/d/scan.dcm"},
      {"/d/scan.raw", {}, "dcm", "/d/scan.raw"},
      {"/d/", nifti, "", "/d/"},
      {"/d/other", {"scan*"}, "dcm", "/d/other.dcm"},  // a pattern that names no extension
  };
  for (const Case& c : cases)
    EXPECT_EQ(NameForFileType(c.typed, c.patterns, c.extension), c.result) << c.typed;
}

TEST(FileDialogs, SaveResponderChoosesTheTypeTheNameMatches) {
  SetSaveFileResponder(
      [](std::string_view, std::string_view, std::string_view, std::string_view name,
         std::string_view) -> std::optional<std::string> { return "/out/" + std::string(name); });
  const char* filter = "Nifti Files(*.nii)|*.nii|Gzip(*.nii.gz)|*.nii.gz|All Files(*.*)|*.*||";
  struct Case {
    const char* answer;
    const char* path;
    int type;
  } cases[] = {
      {"seg", "/out/seg.nii", 0},
      {"1.2.840.113619.2.55", "/out/1.2.840.113619.2.55.nii", 0},
      {"seg.nii.gz", "/out/seg.nii.gz", 1},
      {"seg.nii", "/out/seg.nii", 0},
      {"seg.txt", "/out/seg.txt.nii", 0},  // as the dialog's first type would write it
  };
  for (const Case& c : cases) {
    const auto choice = AskSaveFileChoice(nullptr, "", filter, "", c.answer, "");
    ASSERT_TRUE(choice.has_value()) << c.answer;
    EXPECT_EQ(choice->path, c.path) << c.answer;
    EXPECT_EQ(choice->filterIndex, c.type) << c.answer;
    EXPECT_EQ(AskSaveFile(nullptr, "", filter, "", c.answer, ""), c.path) << c.answer;
  }
  SetSaveFileResponder({});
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

// Steps run, in order, each when the state it acts on is there (it returns false until then);
// bounded: a step that never finds its state closes every dialog and is reported. A step that
// opens a dialog queues that, so the steps go on inside it.
class Steps {
 public:
  explicit Steps(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
    clock_.start();
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }
  bool Done() const { return next_ == steps_.size(); }
  size_t Reached() const { return next_; }

 private:
  void Tick() {
    if (Done()) return timer_.stop();
    if (running_) return;
    running_ = true;
    const bool done = steps_[next_]();
    running_ = false;
    if (done) {
      ++next_;
      return;
    }
    if (clock_.elapsed() > 30000) {
      timer_.stop();
      while (QWidget* modal = QApplication::activeModalWidget())
        static_cast<QDialog*>(modal)->reject();
    }
  }
  std::vector<std::function<bool()>> steps_;
  size_t next_ = 0;
  bool running_ = false;
  QTimer timer_;
  QElapsedTimer clock_;
};

template <class W>
W* Modal() {
  return qobject_cast<W*>(QApplication::activeModalWidget());
}

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The question about an existing file names the file that will be written: a name typed without
// the type's extension, and a UID whose dots look like one, are asked about with ".nii"; "no"
// keeps the dialog open and the file as it was, "yes" answers with that name.
TEST(FileDialogs, SaveDialogAsksAboutTheNameThatWillBeWritten) {
  App();
  const vx::test::TempDir tmp("vx_filedialogs_ask_");
  ASSERT_TRUE(tmp.Ok());
  const std::filesystem::path dir = std::filesystem::path(tmp.Path()).parent_path();
  for (const char* name : {"seg.nii", "1.2.840.113619.2.55.nii"})
    std::ofstream((dir / name).string()) << "another patient";
  const char* filter = "Nifti Files(*.nii)|*.nii|All Files(*.*)|*.*||";

  for (const std::string typed : {"seg", "1.2.840.113619.2.55"}) {
    const std::string written = typed + ".nii";
    QString question, dialogName;
    auto typeAndAccept = [&] {
      auto* dialog = Modal<QFileDialog>();
      if (!dialog) return false;
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
          ->setText(QString::fromStdString(typed));
      // The question opens inside.
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
      return true;
    };
    // The question's buttons by their captions, as the user reads them.
    auto answer = [&](const QString& caption) {
      return [&, caption] {
        auto* box = Modal<QMessageBox>();
        if (!box) return false;
        question = box->text();
        for (QAbstractButton* b : box->buttons())
          if (b->text() == caption) QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
        return true;
      };
    };
    Steps steps({typeAndAccept, answer(QString::fromUtf8("否")),
                 [&] {
                   // Still the save dialog, showing the corrected name.
                   auto* dialog = Modal<QFileDialog>();
                   if (!dialog) return false;
                   dialogName =
                       dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                   return true;
                 },
                 typeAndAccept, answer(QString::fromUtf8("是"))});
    const auto choice = AskSaveFileChoice(nullptr, "", filter, dir.string(), "", "");
    EXPECT_TRUE(steps.Done()) << typed << ": stopped at step " << steps.Reached();
    EXPECT_TRUE(question.startsWith(QString::fromStdString(written) + " "))
        << typed << ": " << question.toStdString();
    EXPECT_EQ(dialogName.toStdString(), written);
    ASSERT_TRUE(choice.has_value()) << typed;
    EXPECT_EQ(choice->path, (dir / written).string());
    EXPECT_EQ(choice->filterIndex, 0);
    EXPECT_EQ(ReadWhole(dir / written), "another patient");
  }
}

// The type the user picks decides the extension and is told to the caller; the proposed name is
// shown as it will be written.
TEST(FileDialogs, SaveDialogTellsTheChosenType) {
  App();
  const vx::test::TempDir tmp("vx_filedialogs_type_");
  ASSERT_TRUE(tmp.Ok());
  const std::filesystem::path dir = std::filesystem::path(tmp.Path()).parent_path();
  QString proposed;
  Steps steps({[&] {
    auto* dialog = Modal<QFileDialog>();
    if (!dialog) return false;
    proposed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    // As the user picks it: the dialog follows the combo's "activated" signals.
    types->setCurrentIndex(1);
    emit types->activated(1);
    emit types->textActivated(types->itemText(1));
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("1.2.3");
    static_cast<QDialog*>(dialog)->accept();
    return true;
  }});
  const auto choice =
      AskSaveFileChoice(nullptr, "", "Nifti Files(*.nii)|*.nii|Gzip Nifti(*.nii.gz)|*.nii.gz||",
                        dir.string(), "1.2.840.113619.2.55", "");
  EXPECT_TRUE(steps.Done());
  EXPECT_EQ(proposed.toStdString(), "1.2.840.113619.2.55.nii");
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->path, (dir / "1.2.3.nii.gz").string());
  EXPECT_EQ(choice->filterIndex, 1);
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

#include "platform/gui/filedialogs.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>

#include <fnmatch.h>

#include <mutex>

#include "platform/draw/qtcolor.h"
#include "platform/gui/dialog.h"
#include "platform/gui/gui_thread.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/results.h"
#include "platform/text.h"

namespace platform {
namespace {

std::mutex g_mutex;
OpenFilesResponder g_open;
SaveFileResponder g_save;
FolderResponder g_folder;
ColorResponder g_color;

template <class F>
F Get(const F& slot) {
  std::lock_guard lock(g_mutex);
  return slot;
}

template <class F>
void Set(F& slot, F value) {
  std::lock_guard lock(g_mutex);
  slot = std::move(value);
}

using gui_detail::OnGuiThread;

QString Q(std::string_view s) { return QString::fromUtf8(s); }

// The programs are dark throughout; the desktop's own file dialog would be the one light window
// among them, so Qt's dialog is used, in the programs' dark palette.
void Prepare(QFileDialog& dialog, QFileDialog::FileMode mode, QFileDialog::AcceptMode accept) {
  dialog.setObjectName(QStringLiteral("vxFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setPalette(DarkPalette());
  dialog.setAutoFillBackground(true);
  dialog.setFileMode(mode);
  dialog.setAcceptMode(accept);
  if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly, true);
}

QStringList RunFileDialog(QWidget* parent, const QString& title, const QString& folder,
                          const QString& filter, QFileDialog::FileMode mode,
                          QFileDialog::AcceptMode accept) {
  QFileDialog dialog(parent, title, folder, filter);
  Prepare(dialog, mode, accept);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

// One type of a filter: its description without a trailing pattern list, and its patterns
// ("*.*" read as "*").
struct FilterType {
  std::string description;
  std::vector<std::string> patterns;
};

std::vector<FilterType> ParseFileFilter(std::string_view windowsFilter) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t i = 0; i <= windowsFilter.size(); ++i) {
    if (i == windowsFilter.size() || windowsFilter[i] == '|' || windowsFilter[i] == '\0') {
      fields.push_back(windowsFilter.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<FilterType> types;
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    std::string_view description = TrimBlanks(fields[i]);
    const std::string_view patternField = fields[i + 1];
    if (fields[i].empty() || patternField.empty()) break;

    FilterType type;
    size_t p = 0;
    while (p <= patternField.size()) {
      size_t end = patternField.find(';', p);
      if (end == std::string_view::npos) end = patternField.size();
      std::string_view pattern = TrimBlanks(patternField.substr(p, end - p));
      if (pattern == "*.*") pattern = "*";
      if (!pattern.empty()) type.patterns.emplace_back(pattern);
      p = end + 1;
    }
    if (type.patterns.empty()) continue;

    // Qt reads the patterns from the parentheses at the end, so those must hold the real ones.
    if (!description.empty() && description.back() == ')') {
      const size_t open = description.rfind('(');
      if (open != std::string_view::npos) description = TrimBlanks(description.substr(0, open));
    }
    type.description = description;
    types.push_back(std::move(type));
  }
  return types;
}

std::string_view FileNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Case is ignored, as the desktops the filters were written for ignore it.
bool MatchesAny(std::string_view path, const std::vector<std::string>& patterns) {
  const std::string name(FileNameOf(path));
  for (const std::string& pattern : patterns)
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  return false;
}

// "nii" of "*.nii", "nii.gz" of "*.nii.gz"; empty when the first pattern names no extension.
std::string FirstExtension(const std::vector<std::string>& patterns) {
  if (patterns.empty()) return {};
  const std::string& first = patterns.front();
  if (first.size() < 3 || first.compare(0, 2, "*.") != 0) return {};
  const std::string extension = first.substr(2);
  if (extension.find_first_of("*?[") != std::string::npos) return {};
  return extension;
}

// The first type whose patterns name an extension the name matches, else the first type, as the
// dialog's answer would be with its first type left chosen: a type that takes any name ("*")
// would keep every name, so "seg" and a UID would never get their extension.
int TypeOfName(std::string_view path, const std::vector<FilterType>& types) {
  for (size_t i = 0; i < types.size(); ++i)
    if (!FirstExtension(types[i].patterns).empty() && MatchesAny(path, types[i].patterns))
      return int(i);
  return 0;
}

const std::vector<std::string>& PatternsOf(const std::vector<FilterType>& types, int index) {
  static const std::vector<std::string> none;
  return index >= 0 && size_t(index) < types.size() ? types[size_t(index)].patterns : none;
}

std::string WithoutDot(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  return std::string(extension);
}

// Qt's save dialog, which corrects the typed name to the chosen type before it checks for an
// existing file, so its question names the file that will be written.
class SaveDialog : public QFileDialog {
 public:
  SaveDialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter,
             std::vector<FilterType> types, std::string defaultExtension)
      : QFileDialog(parent, title, folder, filter),
        types_(std::move(types)),
        defaultExtension_(std::move(defaultExtension)) {
    connect(this, &QFileDialog::filterSelected, this, [this] { UpdateSuffix(); });
  }

  int TypeIndex() const {
    const int index = int(nameFilters().indexOf(selectedNameFilter()));
    return index < 0 ? 0 : index;
  }

  void UpdateSuffix() {
    const std::string extension = FirstExtension(PatternsOf(types_, TypeIndex()));
    setDefaultSuffix(QString::fromStdString(extension.empty() ? defaultExtension_ : extension));
  }

  std::string Corrected(const std::string& typed) const {
    return NameForFileType(typed, PatternsOf(types_, TypeIndex()), defaultExtension_);
  }

  void accept() override {
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit && !edit->text().isEmpty() && !edit->text().contains('"')) {
      const QString typed = edit->text();
      const QString full = QDir(directory()).absoluteFilePath(typed);
      if (!QFileInfo(full).isDir()) {
        const QString corrected = QString::fromStdString(Corrected(typed.toStdString()));
        if (corrected != typed) {
          // A row picked earlier would otherwise be answered instead of the name.
          for (auto* view : findChildren<QAbstractItemView*>())
            if (view->selectionModel()) view->selectionModel()->clearSelection();
          edit->setText(corrected);
        }
      }
    }
    if (!testOption(QFileDialog::DontConfirmOverwrite)) {
      const QStringList files = selectedFiles();
      const QFileInfo info(files.isEmpty() ? QString() : files.front());
      if (!files.isEmpty() && info.exists() && !info.isDir()) {
        // Qt's own question in Qt's words, asked in the programs' dark box rather than Qt's light
        // one; "no" is the default, as in Qt's.
        const QString question =
            QCoreApplication::translate("QFileDialog",
                                        "%1 already exists.\nDo you want to replace it?")
                .arg(info.fileName());
        if (MessageBox(this, question.toStdString(), windowTitle().toStdString(),
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
          return;
        setOption(QFileDialog::DontConfirmOverwrite, true);
        QFileDialog::accept();
        setOption(QFileDialog::DontConfirmOverwrite, false);
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  std::vector<FilterType> types_;
  std::string defaultExtension_;
};

}  // namespace

std::string ConvertFileFilter(std::string_view windowsFilter) {
  std::string out;
  for (const FilterType& type : ParseFileFilter(windowsFilter)) {
    std::string patterns;
    for (const std::string& pattern : type.patterns) {
      if (!patterns.empty()) patterns += ' ';
      patterns += pattern;
    }
    if (!out.empty()) out += ";;";
    if (!type.description.empty()) {
      out += type.description;
      out += ' ';
    }
    out += '(' + patterns + ')';
  }
  return out;
}

std::string AppendDefaultExtension(std::string path, std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty() || path.empty() || path.back() == '/') return path;
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (path.find('.', nameStart) != std::string::npos) return path;
  path += '.';
  path += extension;
  return path;
}

std::vector<std::string> AskOpenFiles(QWidget* parent, std::string_view title,
                                      std::string_view filter, std::string_view initialFolder,
                                      bool multiple) {
  if (auto responder = Get(g_open)) {
    std::vector<std::string> files = responder(title, filter, initialFolder, multiple);
    if (!multiple && files.size() > 1) files.resize(1);
    return files;
  }
  return OnGuiThread(std::vector<std::string>{}, [&] {
    std::vector<std::string> files;
    const QStringList chosen = RunFileDialog(
        parent, Q(title), Q(initialFolder), Q(ConvertFileFilter(filter)),
        multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
    for (const QString& f : chosen) {
      if (!f.isEmpty()) files.push_back(f.toStdString());
      if (!multiple) break;
    }
    return files;
  });
}

std::string NameForFileType(std::string path, const std::vector<std::string>& patterns,
                            std::string_view defaultExtension) {
  if (path.empty() || path.back() == '/') return path;
  if (patterns.empty() || MatchesAny(path, patterns))
    return AppendDefaultExtension(std::move(path), defaultExtension);
  const std::string extension = FirstExtension(patterns);
  if (extension.empty()) return AppendDefaultExtension(std::move(path), defaultExtension);
  return path + '.' + extension;
}

std::optional<SaveFileChoice> AskSaveFileChoice(QWidget* parent, std::string_view title,
                                                std::string_view filter,
                                                std::string_view initialFolder,
                                                std::string_view defaultName,
                                                std::string_view defaultExtension,
                                                bool confirmOverwrite) {
  const std::vector<FilterType> types = ParseFileFilter(filter);
  const std::string extension = WithoutDot(defaultExtension);
  if (auto responder = Get(g_save)) {
    std::optional<std::string> typed =
        responder(title, filter, initialFolder, defaultName, defaultExtension);
    if (!typed || typed->empty()) return std::nullopt;
    SaveFileChoice choice;
    choice.filterIndex = TypeOfName(*typed, types);
    choice.path =
        NameForFileType(std::move(*typed), PatternsOf(types, choice.filterIndex), extension);
    return choice;
  }
  return OnGuiThread(std::optional<SaveFileChoice>{}, [&]() -> std::optional<SaveFileChoice> {
    SaveDialog dialog(parent, Q(title), Q(initialFolder), Q(ConvertFileFilter(filter)), types,
                      extension);
    Prepare(dialog, QFileDialog::AnyFile, QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    // The type of the default extension is the one first chosen.
    if (!extension.empty() && !types.empty()) {
      const int index = TypeOfName("name." + extension, types);
      dialog.selectNameFilter(dialog.nameFilters().value(index));
    }
    dialog.UpdateSuffix();
    // The default name, as it will be written, in the initial folder unless it is a path of
    // its own.
    if (!defaultName.empty()) {
      const QString folder = Q(initialFolder);
      const QString proposed = Q(dialog.Corrected(std::string(defaultName)));
      if (defaultName.front() == '/' || folder.isEmpty())
        dialog.selectFile(proposed);
      else
        dialog.selectFile(folder + (folder.endsWith('/') ? "" : "/") + proposed);
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    SaveFileChoice choice;
    choice.filterIndex = dialog.TypeIndex();
    choice.path = dialog.Corrected(chosen.front().toStdString());
    return choice;
  });
}

std::optional<std::string> AskSaveFile(QWidget* parent, std::string_view title,
                                       std::string_view filter, std::string_view initialFolder,
                                       std::string_view defaultName,
                                       std::string_view defaultExtension, bool confirmOverwrite) {
  std::optional<SaveFileChoice> choice = AskSaveFileChoice(
      parent, title, filter, initialFolder, defaultName, defaultExtension, confirmOverwrite);
  if (!choice) return std::nullopt;
  return std::move(choice->path);
}

std::optional<std::string> AskFolder(QWidget* parent, std::string_view title,
                                     std::string_view initialFolder) {
  std::optional<std::string> folder;
  if (auto responder = Get(g_folder)) {
    folder = responder(title, initialFolder);
  } else {
    folder = OnGuiThread(std::optional<std::string>{}, [&]() -> std::optional<std::string> {
      const QStringList chosen = RunFileDialog(parent, Q(title), Q(initialFolder), {},
                                               QFileDialog::Directory, QFileDialog::AcceptOpen);
      if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
      return chosen.front().toStdString();
    });
  }
  if (!folder || folder->empty()) return std::nullopt;
  while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
  return folder;
}

std::optional<COLORREF> AskColor(QWidget* parent, COLORREF initial) {
  if (auto responder = Get(g_color)) return responder(initial);
  return OnGuiThread(std::optional<COLORREF>{}, [&]() -> std::optional<COLORREF> {
    const QColor c = QColorDialog::getColor(ToQColor(initial), parent);
    if (!c.isValid()) return std::nullopt;
    return FromQColor(c);
  });
}

void SetOpenFilesResponder(OpenFilesResponder responder) { Set(g_open, std::move(responder)); }
void SetSaveFileResponder(SaveFileResponder responder) { Set(g_save, std::move(responder)); }
void SetFolderResponder(FolderResponder responder) { Set(g_folder, std::move(responder)); }
void SetColorResponder(ColorResponder responder) { Set(g_color, std::move(responder)); }

}  // namespace platform

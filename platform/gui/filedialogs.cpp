/*
 * Asks the user for files, a save name, a folder or a colour, and turns Windows-style filters into
 * Qt's form. Each question first looks for an installed responder, which answers in place of the
 * dialog on the calling thread; otherwise a Qt dialog runs through OnGuiThread. Saving converts
 * the filter once into a list of types and a parallel list of their patterns, and both routes use
 * these to pick a type and complete the name. A cancelled dialog comes back as an empty list or
 * nullopt.
 */
#include "platform/gui/filedialogs.h"

#include <fnmatch.h>

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>
#include <functional>
#include <mutex>

#include "platform/draw/qtcolor.h"
#include "platform/gui/dialog.h"
#include "platform/gui/gui_thread.h"
#include "platform/text.h"

namespace platform {
namespace {

// Guards the four responder slots below; an empty slot means that the real dialog is shown.
std::mutex g_mutex;
OpenFilesResponder g_open;
SaveFileResponder g_save;
FolderResponder g_folder;
ColorResponder g_color;

// Returns a copy, so the responder runs after the lock is released. It may then install responders
// or ask another question without deadlocking on this non-recursive mutex.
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
void Prepare(QFileDialog& dialog, QFileDialog::FileMode mode, QFileDialog::AcceptMode accept,
             bool confirmOverwrite) {
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
  dialog.setObjectName(QStringLiteral("vxFileDialog"));
  // Set ahead of the mode and the other properties, as Qt wants this option chosen first.
  // SaveDialog depends on it too: its accept() and the search for the name field need Qt's own
  // widgets.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setPalette(DarkPalette());
  dialog.setAutoFillBackground(true);
  dialog.setFileMode(mode);
  dialog.setAcceptMode(accept);
  if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly, true);
}

// Serves the open and folder questions, where the overwrite setting has no effect; saving builds
// its own SaveDialog. Cancelling gives an empty list.
QStringList RunFileDialog(QWidget* parent, const QString& title, const QString& folder,
                          const QString& filter, QFileDialog::FileMode mode,
                          QFileDialog::AcceptMode accept) {
  QFileDialog dialog(parent, title, folder, filter);
  Prepare(dialog, mode, accept, true);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

// The patterns of each type of a filter as ConvertFileFilter gives it
// ("文本 (*.txt);;所有文件 (*)"), in order.
std::vector<std::vector<std::string>> TypePatterns(const QStringList& types) {
  std::vector<std::vector<std::string>> out;
  for (const QString& type : types) {
    std::vector<std::string> patterns;
    // The last pair of parentheses is taken, so earlier ones in the description are not read as
    // patterns.
    const qsizetype open = type.lastIndexOf('('), close = type.lastIndexOf(')');
    if (open >= 0 && close > open)
      for (const QString& p : type.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts))
        patterns.push_back(p.toStdString());
    // A type without patterns still adds an empty entry, which keeps the indexes here equal to
    // those in `types`.
    out.push_back(std::move(patterns));
  }
  return out;
}

// A path ending in '/' gives an empty name.
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Case is ignored, as the Windows dialogs the filters come from ignore it.
bool Matches(const std::vector<std::string>& patterns, const std::string& name) {
  // An empty list matches nothing. "*" matches names without a dot as well, which "*.*" would not
  // do in fnmatch.
  for (const std::string& p : patterns)
    if (::fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  return false;
}

// ".txt" of a type whose first pattern is "*.txt"; empty for "*" and other wildcards.
std::string TypeExtension(const std::vector<std::string>& patterns) {
  if (patterns.empty()) return {};
  const std::string& p = patterns.front();
  // Wildcards are searched for after the leading "*.", so "*.tar.gz" gives ".tar.gz" but "*.jp?"
  // gives nothing. The size test rejects a bare "*.".
  if (p.size() < 3 || p.compare(0, 2, "*.") != 0 || p.find_first_of("*?[", 2) != std::string::npos)
    return {};
  return p.substr(1);
}

// The path as it will be written when saved as a file of that type.
std::string WithTypeExtension(std::string path, const std::vector<std::string>& patterns,
                              std::string_view defaultExtension) {
  // With "*.jpg *.jpeg", "a" becomes "a.jpg", "a.JPEG" stays because it matches the second
  // pattern, and "a.png" becomes "a.png.jpg". A type without a plain extension, such as "*", falls
  // back to the default extension. Applying this again to its own result changes nothing, which
  // lets the save dialog do it twice.
  const std::string extension = TypeExtension(patterns);
  if (extension.empty()) return AppendDefaultExtension(std::move(path), defaultExtension);
  if (path.empty() || path.back() == '/' || Matches(patterns, NameOf(path))) return path;
  return path + extension;
}

// A save dialog that turns the name typed into the name that will be written before Qt asks
// about replacing it.
class SaveDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  // Maps the chosen path to the final one; when empty, names are accepted as typed.
  std::function<QString(const QString&)> finalName;

  void accept() override {
    // Directories are left alone, since accepting one opens it instead of saving. For the rest,
    // the completed name must be in the field before the base accept() runs: otherwise Qt would
    // check "a" for an existing file while "a.txt" is the one replaced.
    const QStringList files = selectedFiles();
    if (finalName && !files.isEmpty() && !files.front().isEmpty() &&
        !QFileInfo(files.front()).isDir()) {
      const QString name = finalName(files.front());
      // selectFile leaves a name field that has the focus as it is: the field is set itself.
      if (name != files.front()) {
        // The field is found by the object name Qt gives it internally; selectFile is the fallback
        // should that name not be found.
        if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
          edit->setText(name);
        else
          selectFile(name);
      }
    }
    QFileDialog::accept();
  }
};

}  // namespace

// Turns description and pattern pairs separated by '|' or NUL into Qt's list: "Text
// (*.txt)|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All (*)".
std::string ConvertFileFilter(std::string_view windowsFilter) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  // Runs one step past the end so that the last field is stored without a closing separator.
  for (size_t i = 0; i <= windowsFilter.size(); ++i) {
    if (i == windowsFilter.size() || windowsFilter[i] == '|' || windowsFilter[i] == '\0') {
      fields.push_back(windowsFilter.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string out;
  // A last description without a pattern field is dropped, and an empty field ends the list, as
  // the doubled terminator of a Windows filter does.
  for (size_t i = 0; i + 1 < fields.size(); i += 2) {
    std::string_view description = TrimBlanks(fields[i]);
    const std::string_view patternField = fields[i + 1];
    if (fields[i].empty() || patternField.empty()) break;

    std::string patterns;
    size_t p = 0;
    while (p <= patternField.size()) {
      size_t end = patternField.find(';', p);
      if (end == std::string_view::npos) end = patternField.size();
      std::string_view pattern = TrimBlanks(patternField.substr(p, end - p));
      // In Windows filters "*.*" means every file, even one without a dot; for Qt that is "*".
      if (pattern == "*.*") pattern = "*";
      if (!pattern.empty()) {
        if (!patterns.empty()) patterns += ' ';
        patterns += pattern;
      }
      // After the last pattern `end` is the field's size, so this steps beyond it and ends the
      // loop.
      p = end + 1;
    }
    // A field of only blanks and semicolons yields no type, so later type indexes count just the
    // types kept.
    if (patterns.empty()) continue;

    // Qt reads the patterns from the parentheses at the end, so those must hold the real ones.
    if (!description.empty() && description.back() == ')') {
      const size_t open = description.rfind('(');
      if (open != std::string_view::npos) description = TrimBlanks(description.substr(0, open));
    }
    if (!out.empty()) out += ";;";
    if (!description.empty()) {
      out += description;
      out += ' ';
    }
    out += '(' + patterns + ')';
  }
  return out;
}

// Takes the extension with or without its dot. An empty path or one ending in '/' has no name to
// extend and is returned unchanged.
std::string AppendDefaultExtension(std::string path, std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty() || path.empty() || path.back() == '/') return path;
  // Only the name is searched for a dot: "/a.b/file" gets the extension, while "v1.2" and
  // ".profile" count as having one.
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
  // The responder gets the filter in its Windows form, not converted.
  if (auto responder = Get(g_open)) {
    std::vector<std::string> files = responder(title, filter, initialFolder, multiple);
    // Holds a responder to the single-file promise that the dialog's file mode keeps by itself.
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

std::optional<SaveFileChoice> AskSaveFileChoice(QWidget* parent, std::string_view title,
                                                std::string_view filter,
                                                std::string_view initialFolder,
                                                std::string_view defaultName,
                                                std::string_view defaultExtension,
                                                bool confirmOverwrite) {
  const QStringList types =
      Q(ConvertFileFilter(filter)).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
  const std::vector<std::vector<std::string>> patterns = TypePatterns(types);
  // An index outside the list, such as the -1 of a failed indexOf, gives no patterns, so the
  // default extension applies.
  const auto patternsOf = [&](int index) {
    return index >= 0 && index < static_cast<int>(patterns.size()) ? patterns[index]
                                                                   : std::vector<std::string>{};
  };
  if (auto responder = Get(g_save)) {
    std::optional<std::string> typed =
        responder(title, filter, initialFolder, defaultName, defaultExtension);
    if (!typed || typed->empty()) return std::nullopt;
    SaveFileChoice choice;
    // A responder returns only a name, so the type is the first whose patterns match it. With
    // types "*.txt" and "*", "a.log" selects index 1 and keeps its name. The overwrite question is
    // not asked on this route.
    for (int i = 0; i < static_cast<int>(patterns.size()); ++i)
      if (Matches(patterns[i], NameOf(*typed))) {
        choice.filterIndex = i;
        break;
      }
    choice.path =
        WithTypeExtension(std::move(*typed), patternsOf(choice.filterIndex), defaultExtension);
    return choice;
  }
  return OnGuiThread(std::optional<SaveFileChoice>{}, [&]() -> std::optional<SaveFileChoice> {
    // The default name, in the initial folder unless it is a path of its own.
    QString name;
    if (!defaultName.empty()) {
      const QString folder = Q(initialFolder);
      if (defaultName.front() == '/' || folder.isEmpty())
        name = Q(defaultName);
      else
        name = folder + (folder.endsWith('/') ? "" : "/") + Q(defaultName);
    }
    // The dialog opens on the type whose first pattern has the default extension: "TXT" becomes
    // ".TXT" and matches "*.txt". Without a match it is the first type.
    std::string wanted(defaultExtension);
    if (!wanted.empty() && wanted.front() != '.') wanted.insert(0, 1, '.');
    int initial = 0;
    for (int i = 0; i < static_cast<int>(patterns.size()); ++i)
      if (!wanted.empty() && EqualsNoCase(TypeExtension(patterns[i]), wanted)) {
        initial = i;
        break;
      }
    SaveDialog dialog(parent, Q(title), Q(initialFolder), types.join(QStringLiteral(";;")));
    Prepare(dialog, QFileDialog::AnyFile, QFileDialog::AcceptSave, confirmOverwrite);
    // The test fails only when the filter gave no types at all.
    if (initial < types.size()) dialog.selectNameFilter(types[initial]);
    dialog.finalName = [&](const QString& chosen) {
      // The type is read at the moment of accepting, because the user may have switched it since
      // the dialog opened.
      const int index = static_cast<int>(types.indexOf(dialog.selectedNameFilter()));
      return Q(WithTypeExtension(chosen.toStdString(), patternsOf(index), defaultExtension));
    };
    if (!name.isEmpty()) dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    SaveFileChoice choice;
    // With no types indexOf gives -1, which is raised to 0; patternsOf(0) is then empty and the
    // default extension decides.
    choice.filterIndex = std::max(0, static_cast<int>(types.indexOf(dialog.selectedNameFilter())));
    // A name already completed in accept() passes through unchanged.
    choice.path = WithTypeExtension(chosen.front().toStdString(), patternsOf(choice.filterIndex),
                                    defaultExtension);
    return choice;
  });
}

// Same question as AskSaveFileChoice, for callers that don't need the type chosen.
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
  // Applies to responder and dialog answers alike. Trailing slashes are removed, "/home/x//"
  // becoming "/home/x", but the size test keeps the root "/".
  if (!folder || folder->empty()) return std::nullopt;
  while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
  return folder;
}

std::optional<COLORREF> AskColor(QWidget* parent, COLORREF initial) {
  if (auto responder = Get(g_color)) return responder(initial);
  return OnGuiThread(std::optional<COLORREF>{}, [&]() -> std::optional<COLORREF> {
    const QColor c = QColorDialog::getColor(ToQColor(initial), parent);
    // Qt reports a cancelled colour dialog as an invalid colour.
    if (!c.isValid()) return std::nullopt;
    return FromQColor(c);
  });
}

// Passing an empty responder brings the dialog back. A question already being answered keeps the
// copy it took.
void SetOpenFilesResponder(OpenFilesResponder responder) { Set(g_open, std::move(responder)); }
void SetSaveFileResponder(SaveFileResponder responder) { Set(g_save, std::move(responder)); }
void SetFolderResponder(FolderResponder responder) { Set(g_folder, std::move(responder)); }
void SetColorResponder(ColorResponder responder) { Set(g_color, std::move(responder)); }

}  // namespace platform

#include "platform/gui/filedialogs.h"

#include <QColorDialog>
#include <QFileDialog>

#include <mutex>

#include "platform/draw/qtcolor.h"
#include "platform/gui/dialog.h"
#include "platform/gui/gui_thread.h"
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
QStringList RunFileDialog(QWidget* parent, const QString& title, const QString& folder,
                          const QString& filter, QFileDialog::FileMode mode,
                          QFileDialog::AcceptMode accept, const QString& selection = {},
                          bool confirmOverwrite = true) {
  QFileDialog dialog(parent, title, folder, filter);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
  dialog.setObjectName(QStringLiteral("vxFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setPalette(DarkPalette());
  dialog.setAutoFillBackground(true);
  dialog.setFileMode(mode);
  dialog.setAcceptMode(accept);
  if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (!selection.isEmpty()) dialog.selectFile(selection);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

}  // namespace

std::string ConvertFileFilter(std::string_view windowsFilter) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t i = 0; i <= windowsFilter.size(); ++i) {
    if (i == windowsFilter.size() || windowsFilter[i] == '|' || windowsFilter[i] == '\0') {
      fields.push_back(windowsFilter.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string out;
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
      if (pattern == "*.*") pattern = "*";
      if (!pattern.empty()) {
        if (!patterns.empty()) patterns += ' ';
        patterns += pattern;
      }
      p = end + 1;
    }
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

std::optional<std::string> AskSaveFile(QWidget* parent, std::string_view title,
                                       std::string_view filter, std::string_view initialFolder,
                                       std::string_view defaultName,
                                       std::string_view defaultExtension, bool confirmOverwrite) {
  std::optional<std::string> typed;
  if (auto responder = Get(g_save)) {
    typed = responder(title, filter, initialFolder, defaultName, defaultExtension);
  } else {
    typed = OnGuiThread(std::optional<std::string>{}, [&]() -> std::optional<std::string> {
      // The default name, in the initial folder unless it is a path of its own.
      QString name;
      if (!defaultName.empty()) {
        const QString folder = Q(initialFolder);
        if (defaultName.front() == '/' || folder.isEmpty())
          name = Q(defaultName);
        else
          name = folder + (folder.endsWith('/') ? "" : "/") + Q(defaultName);
      }
      const QStringList chosen =
          RunFileDialog(parent, Q(title), Q(initialFolder), Q(ConvertFileFilter(filter)),
                        QFileDialog::AnyFile, QFileDialog::AcceptSave, name, confirmOverwrite);
      if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
      return chosen.front().toStdString();
    });
  }
  if (!typed || typed->empty()) return std::nullopt;
  return AppendDefaultExtension(std::move(*typed), defaultExtension);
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

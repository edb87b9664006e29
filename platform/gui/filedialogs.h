// The common open/save, folder and colour dialogs. Tests answer them through responders: while a
// responder of the kind is set, no dialog is shown and the responder's answer is used.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/draw/color.h"

class QWidget;

namespace platform {

// "DICOM文件(*.dcm)|*.dcm|所有文件(*.*)|*.*||" (pairs of description and ';'-separated patterns,
// '|' or NUL between fields, an empty field ends the list) -> "DICOM文件 (*.dcm);;所有文件 (*)".
// A pattern list in parentheses at the end of a description is replaced by the real patterns,
// and "*.*" becomes "*" (Windows matches names without a dot too).
std::string ConvertFileFilter(std::string_view windowsFilter);

// path + "." + extension when the file name has no '.' of its own; the extension may be given
// with or without its dot; an empty extension changes nothing.
std::string AppendDefaultExtension(std::string path, std::string_view extension);

// Chosen files as absolute paths; empty when cancelled. At most one unless multiple.
std::vector<std::string> AskOpenFiles(QWidget* parent, std::string_view title,
                                      std::string_view filter, std::string_view initialFolder,
                                      bool multiple);
// What the user chose in a save dialog: the path to write (carrying the chosen type's
// extension) and which of the filter's types was selected, counted from 0.
struct SaveFileChoice {
  std::string path;
  int filterIndex = 0;
};
// The dialog starts on the type whose first extension is defaultExtension (else the first). The
// path gets the selected type's first extension when the name's own extension is none of that
// type's patterns (case ignored, as Windows matches them), so "1.2.840.10008.5" saved as
// "NIfTI (*.nii)" is "1.2.840.10008.5.nii"; the dialog is given that name before it asks about
// replacing a file, so the question names the file that will be written. A type without an
// extension of its own ("*.*") takes defaultExtension when the name has no '.'. The dialog asks
// before an existing file is chosen unless confirmOverwrite is false (for a caller that writes
// other files than the one named and asks about those itself). With a save responder set, the
// type is the first whose patterns match the answered name, else the first.
std::optional<SaveFileChoice> AskSaveFileChoice(QWidget* parent, std::string_view title,
                                                std::string_view filter,
                                                std::string_view initialFolder,
                                                std::string_view defaultName,
                                                std::string_view defaultExtension,
                                                bool confirmOverwrite = true);
// AskSaveFileChoice's path.
std::optional<std::string> AskSaveFile(QWidget* parent, std::string_view title,
                                       std::string_view filter, std::string_view initialFolder,
                                       std::string_view defaultName,
                                       std::string_view defaultExtension,
                                       bool confirmOverwrite = true);
// A folder, without a trailing "/".
std::optional<std::string> AskFolder(QWidget* parent, std::string_view title,
                                     std::string_view initialFolder);
std::optional<COLORREF> AskColor(QWidget* parent, COLORREF initial);

// Responders receive the arguments as given (the filter in its Windows form). The save
// responder answers with the name as typed; the default extension is still applied to it.
using OpenFilesResponder =
    std::function<std::vector<std::string>(std::string_view title, std::string_view filter,
                                           std::string_view initialFolder, bool multiple)>;
using SaveFileResponder = std::function<std::optional<std::string>(
    std::string_view title, std::string_view filter, std::string_view initialFolder,
    std::string_view defaultName, std::string_view defaultExtension)>;
using FolderResponder = std::function<std::optional<std::string>(std::string_view title,
                                                                 std::string_view initialFolder)>;
using ColorResponder = std::function<std::optional<COLORREF>(COLORREF initial)>;

void SetOpenFilesResponder(OpenFilesResponder responder);
void SetSaveFileResponder(SaveFileResponder responder);
void SetFolderResponder(FolderResponder responder);
void SetColorResponder(ColorResponder responder);

}  // namespace platform

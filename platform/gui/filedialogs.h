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
// The name gets the chosen type's first extension when its own is none of that type's (a name
// like "1.2.840.10008.5" has the extension "5"); a type that takes any name (*) adds
// defaultExtension to a name without one. The dialog is given that suffix and the corrected
// name before it asks, so its question about an existing file names the file that will be
// written; it asks unless confirmOverwrite is false (for a caller that writes other files than
// the one named and asks about those itself).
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
// The rule both use: path as it is written when the type whose patterns ("*.nii", "*") are
// given is chosen. No patterns stand for a type that takes any name.
std::string NameForFileType(std::string path, const std::vector<std::string>& patterns,
                            std::string_view defaultExtension);
// A folder, without a trailing "/".
std::optional<std::string> AskFolder(QWidget* parent, std::string_view title,
                                     std::string_view initialFolder);
std::optional<COLORREF> AskColor(QWidget* parent, COLORREF initial);

// Responders receive the arguments as given (the filter in its Windows form). The save
// responder answers with the name as typed: the chosen type is the first whose patterns match
// it (else the first), and its extension is still applied to it.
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

// The viewer's file-listing and text helpers. Paths use "/"; a folder path keeps its trailing
// "/". Texts are UTF-8; "ANSI" bytes from files are decoded as platform::FromAnsi does.
//
// Failures are silent: a helper that cannot do its work answers its failure value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vx::lite {

// Files of more than this many bytes are listed; smaller ones cannot hold a DICOM image.
inline constexpr long long kMinListedFileBytes = 133;

// Appends the regular files of `folder` (one level, no sub-folders) of at least
// kMinListedFileBytes bytes whose names end in `extension` without regard to ASCII case (no dot
// needed: "dcm" also matches "xdcm"; empty: every file), sorted by name, as full paths. Answers
// the number appended.
int ListFolderFiles(std::vector<std::string>& list, const std::string& folder,
                    std::string_view extension);

// True when an entry of that name exists.
bool FileExists(const std::string& path);
// True when a folder of that name exists; one trailing "/" or "\" is ignored.
bool FolderExists(const std::string& path);
// Creates the folder and its missing parents (mode 0700: they may hold patient data). One
// trailing "/" is ignored; "\" counts as "/". 0 for an empty path, 1 when it exists or was made.
int CreateFolderTree(const std::string& path);

// The running program's folder, with its trailing "/".
std::string GetExeFolder();
// The folder of a path with its trailing "/" (empty for a bare name).
std::string GetFileFolder(std::string_view path);
// Name and extension of a path.
std::string GetFileNameWithExt(std::string_view path);

// Clears `parts` and splits the text at ',' (empty parts kept).
void SplitToArray(std::string_view text, std::vector<std::string>& parts);
// NUL-terminated ANSI bytes to UTF-8 text; null gives an empty text.
void AnsiToString(const char* bytes, std::string& out);
// Text to ANSI bytes in a 1024-byte buffer: at most 1023 bytes, cut at a character boundary,
// always NUL-terminated. Answers the byte count.
inline constexpr std::size_t kAnsiBufferBytes = 1024;
int StringToAnsi(std::string_view text, char (&buffer)[kAnsiBufferBytes]);

// The text with every '\', '/' and blank replaced by ','.
std::string CommaSeparated(std::string_view text);

}  // namespace vx::lite

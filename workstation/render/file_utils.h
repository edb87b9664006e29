// Texts, paths and folders, Base64 coding of point lists, shader uniforms by name, the start of
// the outside DICOM maker and the clean-up of pointer arrays. Paths use "/" and a folder keeps
// its trailing "/".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "shared/utility.h"

namespace vx::tridex {

// Helpers the workstation shares with the workbench unchanged.
using vx::CreateFolderTree;
using vx::FileExists;
using vx::FolderExists;
using vx::GetExeFolder;
using vx::GetFileFolder;
using vx::SplitToArray;

// Appends the full paths of the folder's files larger than 132 bytes whose names end with
// `ending` (ignoring case; any name when it is empty), entering sub-folders when recurse is 1.
// Returns the number appended; 0 when the folder cannot be read.
int ListFolderFiles(std::vector<std::string>& out, const std::string& folder,
                    std::string_view ending, int recurse);

// The Base64 text of the bytes (no line breaks).
void EncodeBase64(std::string& out, const void* bytes, int count);
// The decoded byte count goes to `length`; with a buffer (which must hold that many bytes) the
// bytes too. Blanks and line breaks are skipped. Text that is not Base64 leaves `length` and
// the buffer untouched and returns false.
bool DecodeBase64(std::string_view text, std::uint8_t* buffer, int& length);

// Sets a uniform of the program in use by name; a program without it is left alone.
void SetUniformInt(unsigned program, const char* name, int value);
void SetUniformFloat(unsigned program, const char* name, float value);

// Starts the outside DICOM maker "Sliceforge" from the program folder with the source, the
// second argument and a new target "<source folder>Voxamo<YYYYmmddHHMMSS>.dcm" (made empty
// exclusively before the start; a name taken already gets "(1)", "(2)"... before ".dcm"); not
// waited for. When the maker ends with the target still the empty file made for it, that file is
// removed.
// When it is missing, says so in a message box and starts nothing. Returns the start's result
// (above 31 when started, 2 otherwise).
int LaunchDicomMaker(const std::string& source, const std::string& second);
// The same from `folder`, with the target in `targetFolder` (ending with "/"), its path in
// `target` when one was made; `missing` runs instead of the start when the maker is not there.
int StartDicomMakerIn(const std::string& folder, const std::string& source,
                      const std::string& second, const std::string& targetFolder,
                      const std::function<void()>& missing, std::string* target = nullptr);

// Removes the file at `path` when it is still `made` (a name reserved by making the file empty,
// platform::ReserveFreeName) and still empty: a file put at the name since, or one written, stays.
void RemoveReservedIfEmpty(const std::string& path, const platform::FileIdentity& made);

// Deletes every non-null pointer of the array and empties it, keeping the storage.
template <class Array>
void DeleteElements(Array& array) {
  for (std::int32_t i = 0; i < array.count; ++i) {
    delete array.data[i];
    array.data[i] = nullptr;
  }
  array.count = 0;
}

// The same, then frees the storage.
template <class Array>
void DeleteElementsAndFree(Array& array) {
  DeleteElements(array);
  array.Free();
}

}  // namespace vx::tridex

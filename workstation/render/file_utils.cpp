#include "workstation/render/file_utils.h"

#include <GL/glew.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <QByteArray>

#include "platform/free_name.h"
#include "platform/gui/msgbox.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/notices.h"

namespace vx::tridex {

namespace fs = std::filesystem;

namespace {

bool EndsWithNoCase(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  return platform::EqualsNoCase(name.substr(name.size() - ending.size()), ending);
}

}  // namespace

int ListFolderFiles(std::vector<std::string>& out, const std::string& folder,
                    std::string_view ending, int recurse) {
  std::error_code error;
  fs::directory_iterator it(folder.empty() ? "." : folder, error);
  if (error) return 0;
  const std::string prefix = (folder.empty() || folder.back() == '/') ? folder : folder + "/";
  int appended = 0;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    const std::string path = prefix + name;
    // Links to folders are not entered, so a link loop cannot recurse without end.
    if (it->is_directory(error) && !it->is_symlink(error)) {
      if (recurse == 1) appended += ListFolderFiles(out, path, ending, recurse);
      continue;
    }
    if (!it->is_regular_file(error)) continue;
    const auto size = it->file_size(error);
    if (error || size <= 132) continue;
    if (!ending.empty() && !EndsWithNoCase(name, ending)) continue;
    out.push_back(path);
    ++appended;
  }
  return appended;
}

void EncodeBase64(std::string& out, const void* bytes, int count) {
  if (bytes == nullptr || count <= 0) {
    out.clear();
    return;
  }
  const QByteArray raw = QByteArray::fromRawData(static_cast<const char*>(bytes), count);
  out = raw.toBase64().toStdString();
}

bool DecodeBase64(std::string_view text, std::uint8_t* buffer, int& length) {
  QByteArray compact;
  compact.reserve(static_cast<qsizetype>(text.size()));
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact.append(c);
  // A lone character after the last full group cannot be Base64 (Qt would drop it silently).
  if (compact.size() % 4 == 1) return false;
  const auto result =
      QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return false;
  const QByteArray& bytes = *result;
  length = static_cast<int>(bytes.size());
  if (buffer != nullptr && !bytes.isEmpty())
    std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return true;
}

void SetUniformInt(unsigned program, const char* name, int value) {
  const GLint location = glGetUniformLocation(program, name);
  if (location >= 0) glUniform1i(location, value);
}

void SetUniformFloat(unsigned program, const char* name, float value) {
  const GLint location = glGetUniformLocation(program, name);
  if (location >= 0) glUniform1f(location, value);
}

int LaunchDicomMaker(const std::string& source, const std::string& second) {
  return StartDicomMakerIn(GetExeFolder(), source, second, GetFileFolder(source),
                           [] { Notify("DICOM文件制作程序不存在", "vxTridex", platform::MB_OK); });
}

void RemoveReservedIfEmpty(const std::string& path, const platform::FileIdentity& made) {
  const platform::FileIdentity now = platform::IdentityOfPath(path);
  if (now.SameFile(made) && now.size == 0) ::unlink(path.c_str());
}

int StartDicomMakerIn(const std::string& folder, const std::string& source,
                      const std::string& second, const std::string& targetFolder,
                      const std::function<void()>& missing, std::string* target) {
  const std::string program = folder + "Sliceforge";
  if (!FileExists(program)) {
    if (missing) missing();
    return 2;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  // The output's name is taken by making the file, so no other click or workstation hands its
  // maker the same one; the maker writes over the empty file.
  const platform::FreeName output = platform::ReserveFreeName(
      targetFolder + "Voxamo" + stamp, ".dcm", platform::kFreeNameTries, true);
  if (output.path.empty()) return 2;
  const platform::FileIdentity made = platform::IdentityOfFd(output.file.Get());
  // Each part is its own argument: blanks in the paths cannot split them. A maker that ended
  // without writing leaves no empty file behind: only the one made for it goes, still empty.
  const int started =
      platform::StartProgram(program, {source, second, output.path}, true,
                             [path = output.path, made](const platform::ProgramEnd&) {
                               RemoveReservedIfEmpty(path, made);
                             });
  if (started <= 31)
    std::remove(output.path.c_str());
  else if (target)
    *target = output.path;
  return started;
}

}  // namespace vx::tridex

// The workstation's process-wide values that exist before its main code runs and live until the
// process ends: default paths and program names that the configuration reader overwrites, the
// product title, the index names, the label placeholders, the view names and the shared-memory
// name. They are defined in one file so that they are constructed in a fixed order (and
// destroyed in the reverse one); the text styles of view_styles.h are among them.
#pragma once

#include <array>
#include <mutex>
#include <string>

namespace vx::tridex {

// A default folder under the user's data folder, <user data>/name/ (mode 0700). Nothing is made
// until the path is first asked for, so a program or test that merely links this code creates no
// folders; a path set before then (the configuration's) replaces the default and is not made
// here. Thread-safe.
class DefaultFolder {
 public:
  explicit DefaultFolder(const char* name) : name_(name) {}
  DefaultFolder(const DefaultFolder&) = delete;
  DefaultFolder& operator=(const DefaultFolder&) = delete;

  // The path with a trailing '/'; the default is made on the first call.
  std::string Path() const;
  // Replaces the path (with its trailing '/'); an empty one brings the default back.
  void Set(std::string path);

 private:
  const char* name_;
  mutable std::mutex mutex_;
  mutable std::string path_;  // empty until asked for or set
};

// The GL text font last selected (SelectGlTextFont): face "" and height -1 at start.
extern std::string GlTextFontFace;
extern int GlTextFontHeight;

// Defaults of the [Voxamo] keys of the same names. The folders are under the user's data folder
// instead of a drive root, made when first asked for.
extern DefaultFolder AutoSavePath;   // <user data>/AutoSavePath/
extern DefaultFolder UploadPath;     // <user data>/vxUpload/
extern std::string ProgramBmpToJpg;  // the converter started after each automatic screenshot
extern std::string ProductTitle;     // default of "DialogTitle3"

inline constexpr int kIndexNameCount = 256;
extern std::array<std::string, kIndexNameCount> IndexNameTable;

// The first text box of every label until it is edited, and the second while it has no value.
extern const std::string LabelEditPlaceholder;     // "[ 右击编辑 ]"
extern const std::string LabelMeasurePlaceholder;  // "[ 点击测量 ]"

inline constexpr int kViewTypeNameCount = 13;
extern const std::array<std::string, kViewTypeNameCount> ViewTypeNames;

// Set by the shared-memory manager when it is constructed.
extern std::string SharedMemoryName;

// The display name of a view by its type bits: slice views (1) by orientation 1..4, any other
// orientation leaves `name` as it is; 2 and 16 by the maximum-intensity flag; the rest by type.
void GetViewNameFor(int type, int orientation, bool maximumIntensity, std::string& name);

}  // namespace vx::tridex

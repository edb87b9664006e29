// CShowTagsDialog: the tag dump window (dialog 186). A captioned window titled "解析 <path>"
// whose one edit (1070) shows the workbench reader's dump of the file, then the path and the
// line "******************** 分析结束 ******************".
//
//   CShowTagsDialog dump(viewer);
//   dump.SetPath(imagePath);
//   dump.DoModal();
//
// UI thread only. The file is read (within the reader's size limit) when the window is made; a
// file that cannot be read shows the reader's own report of that.
#pragma once

#include <string>
#include <utility>

#include "platform/gui/dialog.h"

namespace vx {

class CShowTagsDialog : public platform::Dialog {
 public:
  static constexpr int IDD = 186;
  static constexpr int kDumpId = 1070;
  static constexpr int kExportId = 1057;  // hidden, no action
  static constexpr char kEndLine[] = "******************** 分析结束 ******************";

  explicit CShowTagsDialog(QWidget* parent = nullptr);

  void SetPath(std::string path) { path_ = std::move(path); }
  const std::string& Path() const { return path_; }

  // The text edit 1070 shows for `path`: the dump, the path, "\r\n" and the end line.
  static std::string DumpText(const std::string& path);

 protected:
  bool OnInitDialog() override;

 private:
  std::string path_;
};

}  // namespace vx

/*
 * Runs the volume export from the folder question to the final report, straight down one function.
 * A cancelled save dialog or a refused overwrite returns 0 before WriteVolumes is reached. The
 * wait cursor is scoped to the grouping and the writing, so it is gone again whenever a message
 * box waits for an answer.
 */
#include "viewer/create_volumes.h"

#include <QApplication>
#include <QCursor>

#include <memory>

#include "platform/gui/filedialogs.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/results.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/system_error_text.h"
#include "viewer/file_helpers.h"
#include "viewer/series_volume_writer.h"

namespace vx::lite {

namespace {

constexpr char kCaption[] = "VoxamoDICOM简易浏览器";

// The wait cursor for the lifetime of the object.
class WaitCursor {
 public:
  // Qt keeps override cursors on a stack, so every push here needs exactly one restore; a copied
  // object would restore twice, which is why copying is deleted.
  WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Puts the newline before each item, so the result can follow a heading directly; an empty list
// adds nothing.
std::string Lines(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += "\n" + item;
  return text;
}

}  // namespace

int CreateVolumes(QWidget* parent, const std::vector<std::string>& files, bool forward) {
  const auto chosen = platform::AskSaveFile(
      parent, "", "Vol信息文件(*.ini)|*.ini|All Files (*.*)|*.*||", "", "", "ini");
  if (!chosen) return 0;
  const std::string folder = GetFileFolder(*chosen);

  std::vector<std::unique_ptr<SeriesInfo>> series;
  {
    const WaitCursor wait;
    GroupIntoSeries(files, series);
  }
  // Volumes of an earlier run keep their names ("DataInfo_0" ...): replacing them is the user's
  // choice, never silent.
  const std::vector<std::string> existing = ExistingOutputs(series, folder);
  if (!existing.empty() &&
      platform::MessageBox(parent, "文件夹中已有以下容积数据文件，是否覆盖？" + Lines(existing),
                           kCaption,
                           platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
    return 0;

  VolumesOutcome outcome;
  {
    const WaitCursor wait;
    outcome = WriteVolumes(series, folder, forward);
  }
  for (std::size_t i = 0; i < outcome.failedPaths.size(); ++i) {
    // The error list may be shorter than the path list; a missing number counts as 0, which
    // selects the plain text without a system reason.
    const int error = i < outcome.failedErrors.size() ? outcome.failedErrors[i] : 0;
    platform::MessageBox(parent,
                         error != 0
                             ? FileNotSavedText(outcome.failedPaths[i], error)
                             : platform::Format("%s 保存失败", outcome.failedPaths[i].c_str()),
                         kCaption, platform::MB_OK);
  }
  if (!outcome.skipped.empty()) {
    std::vector<std::string> lines;
    // Any reason other than disagreeing sizes is reported as a file whose image cannot be read.
    for (const auto& s : outcome.skipped)
      lines.push_back(s.series + (s.why == kSeriesVolumeSizesDisagree ? "：图像大小不一致"
                                                                      : "：有文件无法读取图像"));
    platform::MessageBox(parent, "以下序列未创建容积数据：" + Lines(lines), kCaption,
                         platform::MB_OK | platform::MB_ICONWARNING);
  }
  // With nothing written there is no folder worth opening, so the question is left out.
  if (outcome.written > 0 &&
      platform::MessageBox(
          parent,
          platform::Format("一共创建了 %d 个序列的容积数据，是否打开目录？", outcome.written),
          kCaption, platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES)
    platform::OpenDocument(folder);
  return outcome.written;
}

}  // namespace vx::lite

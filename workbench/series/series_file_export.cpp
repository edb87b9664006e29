#include "workbench/series/series_file_export.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/free_name.h"
#include "platform/gui/msgbox.h"
#include "platform/process.h"
#include "platform/text.h"
#include "shared/buffers.h"
#include "shared/free_copy.h"
#include "shared/notices.h"
#include "shared/utility.h"
#include "workbench/series/batch_handoff.h"
#include "workbench/series/file_entity.h"
#include "workbench/series/series_collection.h"
#include "workbench/series/settings.h"
#include "workbench/series/volume_export.h"

namespace vx {

std::int32_t ExportSplitCount = 1;
std::int32_t ExportSplitByFileCount = 0;
float ExportWindowWidth = 256.0f;
float ExportWindowLevel = 128.0f;

namespace {

// The patient name comes from the DICOM file: it must not be able to add folders to the name.
std::string NameForFile(std::string_view text) {
  std::string out = CleanIniValue(text);
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

// Restores the convolution switch however the export ends.
struct ConvolutionOff {
  std::int32_t saved = Settings().EnableConvolution;
  ConvolutionOff() { Settings().EnableConvolution = 0; }
  ~ConvolutionOff() { Settings().EnableConvolution = saved; }
  ConvolutionOff(const ConvolutionOff&) = delete;
  ConvolutionOff& operator=(const ConvolutionOff&) = delete;
};

// Copies `source` into `folder` under its own name or, where that is taken (an earlier export,
// another patient's file), under the first free "name(n).ext": a file already there is never
// replaced. False when it could not be written.
bool CopyUnderFreeName(const std::string& source, const std::string& folder) {
  return !CopyFileToFreeName(source, folder + "/" + GetFileNameWithExt(source)).empty();
}

// Tells the user what an export left unwritten: the files that were not written, or that it
// wrote nothing at all.
void TellUnwritten(const std::string& folder, const std::vector<std::string>& failed,
                   bool nothingToWrite) {
  if (nothingToWrite) {
    Notify("该序列中没有可以导出的图像，没有写入任何文件", "",
           platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  if (failed.empty()) return;
  constexpr std::size_t kListed = 10;
  std::string names;
  for (std::size_t i = 0; i < failed.size() && i < kListed; ++i) names += "\n" + failed[i];
  if (failed.size() > kListed) names += platform::Format("\n……等共%zu个文件", failed.size());
  Notify(platform::Format("以下文件未能写入 %s：%s", folder.c_str(), names.c_str()), "",
         platform::MB_OK | platform::MB_ICONWARNING);
}

}  // namespace

std::vector<std::int32_t> ExportGroupsOf(std::int32_t imageCount, std::int32_t n,
                                         std::int32_t splitByFileCount) {
  std::int64_t groups = 0;
  if (splitByFileCount == 1) {
    // A count below 1 would give no group at all; such a series is exported without groups.
    if (n >= 1) groups = (std::int64_t{imageCount} + n - 1) / n;
  } else if (n > 1) {
    groups = n;
  }
  std::vector<std::int32_t> out;
  if (groups < 1) return out;
  for (std::int32_t j = 0; j < imageCount; ++j)
    out.push_back(static_cast<std::int32_t>(j % groups + 1));
  return out;
}

void FileEntity::CopyFilesToFolder(const std::string& folder, std::int32_t index,
                                   std::int32_t mode) {
  if (mode == 0) {
    std::vector<std::string> sources;
    {
      const SeriesLock hold = Lock();
      if (index == -1) {
        for (std::int32_t i = 0; i < images.count; ++i) sources.push_back(images.items[i]->path);
      } else if (index >= 0 && index < images.count) {
        sources.push_back(images.items[index]->path);
      }
    }
    const std::vector<std::int32_t> groups =
        index == -1 ? ExportGroupsOf(static_cast<std::int32_t>(sources.size()), ExportSplitCount,
                                     ExportSplitByFileCount)
                    : std::vector<std::int32_t>{};
    std::string changed;
    std::vector<std::string> failed;
    // The frames of a multi-frame file are images of one file: it is written once, with the
    // group of its first frame.
    std::set<std::string> done;
    for (std::size_t j = 0; j < sources.size(); ++j) {
      if (!done.insert(sources[j]).second) continue;
      // A file replaced since it was read would hand on another patient's bytes.
      if (!FileUnchangedSinceRead(index == -1 ? static_cast<std::int32_t>(j) : index)) {
        if (changed.empty()) changed = sources[j];
        continue;
      }
      std::string target = folder;
      if (!groups.empty()) {
        target = platform::Format("%s%04d", folder.c_str(), groups[j]);
        if (!FolderExists(target)) CreateFolderTree(target);
      }
      if (!CopyUnderFreeName(sources[j], target)) failed.push_back(sources[j]);
    }
    if (!changed.empty())
      Notify(platform::Format(kFileChangedSinceReadFormat, changed.c_str()), kBatchNoticeCaption,
             platform::MB_OK | platform::MB_ICONWARNING);
    TellUnwritten(folder, failed, sources.empty());
    return;
  }
  if (mode != 1) return;

  std::int32_t first = index, last = index;
  std::string patient;
  {
    const SeriesLock hold = Lock();
    if (index == -1) {
      first = 0;
      last = images.count - 1;
    } else if (index < 0 || index >= images.count) {
      last = -1;
    }
    patient = NameForFile(attributes.PatientName);
  }
  if (last < first) {
    TellUnwritten(folder, {}, true);
    return;
  }
  const ConvolutionOff noFilter;
  DibBuffer dib;
  std::vector<std::string> failed;
  for (std::int32_t i = first; i <= last; ++i) {
    std::string name;
    {
      // Each frame is drawn under the lock; the bitmap is written and the tool started without
      // it, so that the painting is not held up by the disk or a starting program.
      const SeriesLock hold = Lock();
      if (i >= images.count) break;
      const SeriesImageRecord* r = images.items[i];
      FrameRenderRequest request;
      request.windowWidth = ExportWindowWidth;
      request.windowLevel = ExportWindowLevel;
      request.frameIndex = i;
      request.frameCount = images.count;
      request.seriesId = id;
      dib.Resize(std::max(r->columns, 0), std::max(r->rows, 0));
      // The renderers leave the border pixels as they find them.
      if (dib.pixels && dib.size > 0)
        std::memset(dib.pixels, 0, static_cast<std::size_t>(dib.size));
      RenderFrame(&dib, &request);
      name = GetFileNameWithExt(r->path);
    }
    if (dib.pixels && dib.size > 0) dib.FlipVertical();
    const std::string wanted = folder + "/" + patient + name + ".bmp";
    // The name is taken as the file is made: another export of the same moment gets another.
    const platform::FreeName picture = platform::ReserveFreeName(wanted, 10000);
    if (picture.path.empty() || !SaveBitmap32(picture.path, dib.pixels, dib.width, dib.height)) {
      if (!picture.path.empty()) ::unlink(picture.path.c_str());
      failed.push_back(picture.path.empty() ? wanted : picture.path);
      continue;
    }
    StartZoomOutTool(picture.path);
  }
  TellUnwritten(folder, failed, false);
}

void CopySelectedSeriesToFolder(SeriesCollection& collection,
                                const std::vector<std::int32_t>& seriesIds,
                                const std::string& folder, std::int32_t mode) {
  CreateFolderTree(folder);
  for (std::int32_t id : seriesIds)
    if (FileEntity* series = collection.FindById(id)) series->CopyFilesToFolder(folder, -1, mode);
  const std::string text =
      platform::Format("已经将文件拷贝至 %s\n是否打开该目录？", folder.c_str());
  if (Notify(text, "", platform::MB_OKCANCEL) == platform::IDOK) platform::OpenDocument(folder);
}

}  // namespace vx

#include "workbench/series/series_collection.h"

#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/msgbox.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "shared/notices.h"
#include "workbench/series/batch_handoff.h"
#include "workbench/series/dicom_file_analyzer.h"
#include "workbench/series/dicom_file_analyzer_settings.h"
#include "workbench/series/settings.h"

namespace vx {

SeriesCollection::SeriesCollection(platform::MessageTarget* ownerWindow) : owner_(ownerWindow) {
  series_.growBy = 16;
}

SeriesCollection::~SeriesCollection() {
  Clear();
  series_.Free();
}

std::int32_t SeriesCollection::AddFile(const std::string& path) {
  auto analyzer = std::make_unique<DicomFileAnalyzer>();
  analyzer->options = CurrentDicomReaderOptions();
  // Read straight into pool memory: a native single-frame file's record keeps these bytes.
  analyzer->filePool = &pool_;
  analyzer->Analyze(path);
  if (analyzer->resultCode != kDicomDisplayable) {
    if (analyzer->tooLarge) {
      const std::lock_guard hold(lock_);
      if (tooLarge_ < INT32_MAX) ++tooLarge_;
    }
    return -1;
  }

  FileEntity* entity = nullptr;
  bool wasEmpty = false;
  std::int32_t seriesCount = 0;
  std::int32_t imageCount = 0;
  {
    const std::lock_guard hold(lock_);
    entity = FindOrCreateSeries(analyzer.get());
    if (entity == nullptr) return -2;
    wasEmpty = entity->IsEmpty() != 0;
    entity->AddImage(analyzer.get());
    seriesCount = series_.count;
    imageCount = entity->GetImageCount();
  }
  // The reader's file copy is large; let it go before the owner runs.
  analyzer.reset();
  // A new series' description is written with no lock held: the disk may keep it waiting, and
  // the user-interface thread must meanwhile still reach the collection and the series.
  entity->WriteLoadedDescription(true);
  const std::int32_t id = entity->GetId();
  if (owner_ != nullptr) {
    if (wasEmpty)
      platform::SendMessage(owner_, WM_SERIES_ADDED, static_cast<std::uintptr_t>(id), seriesCount);
    platform::SendMessage(owner_, WM_IMAGE_ADDED, static_cast<std::uintptr_t>(id), imageCount);
  }
  return 0;
}

FileEntity* SeriesCollection::FindOrCreateSeries(DicomFileAnalyzer* analyzer) {
  if (analyzer == nullptr) return nullptr;
  for (FileEntity* entity : series_)
    if (entity != nullptr && entity->AcceptsFile(analyzer)) return entity;
  auto entity = std::make_unique<FileEntity>(nextId_);
  series_.Append(entity.get());
  ++nextId_;
  return entity.release();
}

void SeriesCollection::FinishAll() {
  // Each series is finished under its own lock only: finishing writes files and may start the
  // simple viewer, and the user-interface thread must meanwhile still reach the collection.
  // The series cannot go away meanwhile, as only the owner deletes them, never while loading.
  std::vector<FileEntity*> snapshot;
  {
    const std::lock_guard hold(lock_);
    snapshot.assign(series_.begin(), series_.end());
  }
  for (FileEntity* entity : snapshot)
    if (entity != nullptr) entity->FinishLoading();
  // Together, so that a hand-off failing alike for every series is told once.
  StartBatchDecodes(snapshot);
}

void SeriesCollection::ReportLoadProblems() {
  std::vector<FileEntity*> snapshot;
  std::int32_t tooLarge = 0;
  {
    const std::lock_guard hold(lock_);
    snapshot.assign(series_.begin(), series_.end());
    tooLarge = std::exchange(tooLarge_, 0);
  }
  // Told with no lock held: the user answers on the owner's thread, which may meanwhile need the
  // collection and the series to paint.
  std::string ids;
  for (FileEntity* entity : snapshot) {
    if (entity == nullptr || entity->TakeUndecodedFrames() == 0) continue;
    ids += (ids.empty() ? "" : "、") + std::to_string(entity->GetId());
  }
  if (!ids.empty())
    Notify(platform::Format(kBatchSeriesNotDecodedFormat, ids.c_str(), kUndecodableReason),
           kBatchNoticeCaption, platform::MB_OK | platform::MB_ICONWARNING);
  if (tooLarge > 0)
    Notify(platform::Format(kFilesTooLargeFormat, tooLarge, Settings().FileLoadMaxSize,
                            kConfigIniName),
           kBatchNoticeCaption, platform::MB_OK | platform::MB_ICONWARNING);
}

FileEntity* SeriesCollection::Insert(std::unique_ptr<FileEntity> entity) {
  if (!entity) return nullptr;
  const std::lock_guard hold(lock_);
  series_.Append(entity.get());
  const std::int32_t id = entity->GetId();
  if (id >= nextId_ && id < INT32_MAX) nextId_ = id + 1;
  return entity.release();
}

void SeriesCollection::Clear() {
  const std::lock_guard hold(lock_);
  for (FileEntity* entity : series_) delete entity;
  series_.Clear();
}

FileEntity* SeriesCollection::FindById(std::int32_t id) {
  const std::lock_guard hold(lock_);
  for (FileEntity* entity : series_)
    if (entity != nullptr && entity->GetId() == id) return entity;
  return nullptr;
}

void SeriesCollection::RemoveById(std::int32_t id) {
  const std::lock_guard hold(lock_);
  for (std::int32_t i = 0; i < series_.count; ++i) {
    if (series_[i] != nullptr && series_[i]->GetId() == id) {
      FileEntity* entity = series_[i];
      series_.RemoveAt(i);
      delete entity;
      return;
    }
  }
}

std::int32_t SeriesCollection::GetCount() {
  const std::lock_guard hold(lock_);
  return series_.count;
}

FileEntity* SeriesCollection::GetAt(std::int32_t index) {
  const std::lock_guard hold(lock_);
  return index >= 0 && index < series_.count ? series_[index] : nullptr;
}

}  // namespace vx

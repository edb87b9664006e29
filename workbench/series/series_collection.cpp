#include "workbench/series/series_collection.h"

#include <memory>

#include "platform/messages.h"
#include "workbench/series/dicom_file_analyzer.h"

namespace vx {

SeriesCollection::SeriesCollection(platform::MessageTarget* ownerWindow) : owner(ownerWindow) {
  series.growBy = 16;
}

SeriesCollection::~SeriesCollection() {
  Clear();
  series.Free();
}

std::int32_t SeriesCollection::AddFile(const std::string& path) {
  auto analyzer = std::make_unique<DicomFileAnalyzer>();
  analyzer->Analyze(path);
  if (analyzer->resultCode != kDicomDisplayable) return -1;

  FileEntity* entity = nullptr;
  bool wasEmpty = false;
  std::int32_t seriesCount = 0;
  std::int32_t imageCount = 0;
  {
    std::lock_guard guard(lock);
    entity = FindOrCreateSeries(analyzer.get());
    if (entity == nullptr) return -2;
    wasEmpty = entity->IsEmpty() != 0;
    entity->AddImage(analyzer.get());
    seriesCount = series.count;
    imageCount = entity->GetImageCount();
  }
  // The reader's file copy is large; let it go before the owner runs.
  analyzer.reset();
  const std::int32_t id = entity->GetId();
  if (owner != nullptr) {
    if (wasEmpty)
      platform::SendMessage(owner, WM_SERIES_ADDED, static_cast<std::uintptr_t>(id), seriesCount);
    platform::SendMessage(owner, WM_IMAGE_ADDED, static_cast<std::uintptr_t>(id), imageCount);
  }
  return 0;
}

FileEntity* SeriesCollection::FindOrCreateSeries(DicomFileAnalyzer* analyzer) {
  if (analyzer == nullptr) return nullptr;
  std::lock_guard guard(lock);
  for (FileEntity* entity : series)
    if (entity != nullptr && entity->AcceptsFile(analyzer)) return entity;
  auto entity = std::make_unique<FileEntity>(nextId);
  series.Append(entity.get());
  ++nextId;
  return entity.release();
}

void SeriesCollection::FinishAll() {
  std::lock_guard guard(lock);
  for (FileEntity* entity : series)
    if (entity != nullptr) entity->FinishLoading();
  for (FileEntity* entity : series)
    if (entity != nullptr) entity->StartExternalDecode();
}

void SeriesCollection::Clear() {
  std::lock_guard guard(lock);
  for (FileEntity* entity : series) delete entity;
  series.Clear();
}

FileEntity* SeriesCollection::FindById(std::int32_t id) {
  std::lock_guard guard(lock);
  for (FileEntity* entity : series)
    if (entity != nullptr && entity->GetId() == id) return entity;
  return nullptr;
}

void SeriesCollection::RemoveById(std::int32_t id) {
  std::lock_guard guard(lock);
  for (std::int32_t i = 0; i < series.count; ++i) {
    if (series[i] != nullptr && series[i]->GetId() == id) {
      FileEntity* entity = series[i];
      series.RemoveAt(i);
      delete entity;
      return;
    }
  }
}

std::int32_t SeriesCollection::GetCount() {
  std::lock_guard guard(lock);
  return series.count;
}

FileEntity* SeriesCollection::GetAt(std::int32_t index) {
  std::lock_guard guard(lock);
  return index >= 0 && index < series.count ? series[index] : nullptr;
}

}  // namespace vx

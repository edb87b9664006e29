// All series of the main window: offers each file to the DICOM reader, joins
// it to the first series that accepts it or starts a new one, and tells the
// owner window about new series and images.
//
// Threads: AddFile and FinishAll run on the loader thread (or the
// user-interface thread for single files) while the user-interface thread
// reads the collection to draw it. `lock` guards the array of series and is
// held from the join test to the end of AddImage, so two threads adding at
// once cannot both take a file into one empty series. The notices go out
// after the lock is released: the owner handles them while the sender waits
// and may read the collection meanwhile. Series are deleted only by Clear,
// RemoveById and the destructor, which the owner calls on its own thread
// while no loader runs; pointers from FindById and GetAt stay valid until then.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "shared/buffers.h"
#include "workbench/series/file_entity.h"

namespace platform {
class MessageTarget;
}

namespace vx {

class DicomFileAnalyzer;

// Window messages to the collection's owner window.
inline constexpr std::uint32_t WM_SERIES_ADDED = 0x465;  // wParam series id, lParam series count
inline constexpr std::uint32_t WM_IMAGE_ADDED = 0x466;   // wParam series id, lParam image count

class SeriesCollection {
 public:
  explicit SeriesCollection(platform::MessageTarget* ownerWindow = nullptr);
  ~SeriesCollection();
  SeriesCollection(const SeriesCollection&) = delete;
  SeriesCollection& operator=(const SeriesCollection&) = delete;

  // 0 added (also when the file was already in its series), -1 not
  // displayable, -2 no series could be made.
  std::int32_t AddFile(const std::string& path);
  // The first series in creation order that accepts the file, else a new one.
  FileEntity* FindOrCreateSeries(DicomFileAnalyzer* analyzer);
  // FinishLoading on every series, then StartExternalDecode on every series.
  void FinishAll();
  // Deletes every series; ids are never reused.
  void Clear();
  FileEntity* FindById(std::int32_t id);
  void RemoveById(std::int32_t id);
  std::int32_t GetCount();
  FileEntity* GetAt(std::int32_t index);

  platform::MessageTarget* owner = nullptr;
  PtrArray<FileEntity> series;  // owned, in creation order
  std::int32_t nextId = 0;
  std::recursive_mutex lock;
};

}  // namespace vx

// All series of the main window: offers each file to the DICOM reader, joins
// it to the first series that accepts it or starts a new one, and tells the
// owner window about new series and images (WM_SERIES_ADDED, WM_IMAGE_ADDED).
//
// Threads. AddFile and FinishAll run on the loader thread (or on the
// user-interface thread for single files) while the user-interface thread
// reads the collection to draw it.
//  - The collection's lock (private) guards the array of series. AddFile holds
//    it from the join test to the end of AddImage, so two threads adding at
//    once cannot both take a file into one empty series; the file itself is
//    read before, without any lock.
//  - Lock order: the collection's lock first, then a series' lock (AddFile
//    takes both). A thread holding a series' lock must not call into the
//    collection.
//  - The notices go out after the lock is released: the owner handles them
//    while the sender waits, and may read the collection meanwhile.
//  - Series are deleted only by Clear, RemoveById and the destructor, which
//    the owner calls on its own thread while no loader runs. GetAt and
//    FindById hand out the series themselves: the pointers stay valid until
//    then, and what they point to follows the series' own rules
//    (file_entity.h). Indexes below GetCount stay valid while loading, since
//    the loader only appends.
//  - The frames the loader reads live in the collection's PixelPool: each
//    file is read into pool memory and a native single-frame file's record
//    keeps those very bytes. The memory of a removed series goes back to the
//    system once no other series' frames share its pool blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "shared/buffers.h"
#include "workbench/messages.h"
#include "workbench/series/file_entity.h"

namespace platform {
class MessageTarget;
}

namespace vx {

class DicomFileAnalyzer;

// The notice for files that were not read because they are larger than FileLoadMaxSize: their
// count, the limit in bytes, and the configuration file that sets it.
inline constexpr char kFilesTooLargeFormat[] =
    "%d 个文件大于 %d 字节，未加载。单个文件的大小上限由 %s 中 [Voxamo] 的 FileLoadMaxSize 设定。";

class SeriesCollection {
 public:
  explicit SeriesCollection(platform::MessageTarget* ownerWindow = nullptr);
  ~SeriesCollection();
  SeriesCollection(const SeriesCollection&) = delete;
  SeriesCollection& operator=(const SeriesCollection&) = delete;

  // 0 added (also when the file was already in its series), -1 not
  // displayable, -2 no series could be made. Joins the file to the first
  // series in creation order that accepts it, else to a new one.
  std::int32_t AddFile(const std::string& path);
  // FinishLoading on every series, then the hand-off to the simple viewer for all of them
  // (StartBatchDecodes).
  // Loader thread (or the owner's while no loader runs).
  void FinishAll();
  // Tells the user (vx::Notify) what the files added since the last report could not give: the
  // series with frames the workbench could not decode (kUndecodableReason, their ids in one
  // notice), and how many files were left out for their size (kFilesTooLargeFormat). Nothing when
  // all went well. Whoever ends a load calls it once, after its last FinishAll.
  void ReportLoadProblems();
  // Takes over a series built elsewhere (an import, a fixture), after the
  // others; later series get ids above its id. Returns it.
  FileEntity* Insert(std::unique_ptr<FileEntity> entity);
  // Deletes every series; ids are never reused. Owner's thread, no loader running.
  void Clear();
  FileEntity* FindById(std::int32_t id);
  // Owner's thread, no loader running.
  void RemoveById(std::int32_t id);
  std::int32_t GetCount();
  FileEntity* GetAt(std::int32_t index);

 private:
  // The first series that accepts the file, else a new one; the caller holds lock_.
  FileEntity* FindOrCreateSeries(DicomFileAnalyzer* analyzer);

  platform::MessageTarget* const owner_;
  PixelPool pool_;
  std::mutex lock_;
  PtrArray<FileEntity> series_;  // owned, in creation order; guarded by lock_
  std::int32_t nextId_ = 0;      // guarded by lock_
  std::int32_t tooLarge_ = 0;    // files left out for their size since the last report; lock_
};

}  // namespace vx

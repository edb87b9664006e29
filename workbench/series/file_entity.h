// One series of the workbench: the images that the join rule put together,
// their per-image records (pixels and mark masks), the series geometry,
// window and attribute texts, and the paths of the series' temporary files.
//
// The operations are grouped by the source file that defines them; every
// virtual operation below must be defined exactly once in the library:
//   file_entity.cpp      joining, adding images, slice order, the accessors,
//                        RenderFrame's dispatch, ReadAttributes, GetSeriesUid.
//   frame rendering      RenderMirrored, RenderHighPrecision, RenderThumbnail,
//                        the typed renderers, RenderMirrored16,
//                        RenderHighPrecision16, ComputeRegionStatistics,
//                        SampleNeighbourhood(+Signed/Unsigned),
//                        RegionStatistics*, CopyFramePixels, MaxProjectFrame.
//   volume export and    PrepareTempFiles, WriteOrderFile, WriteDescription,
//   batch hand-off       WriteVolumeFile, ReloadPixelsFromVolumeFile,
//                        WriteSignVolume, GetSignDescriptionPath,
//                        GetValueRange, ExportReversedVolume,
//                        StartExternalDecode, WriteBatchJob.
//   marks.cpp            SetSignPixel, GrowSignRegion, StoreSign, LoadSign,
//                        MergeSign, ClearSigns, ClearSignValue,
//                        ShowUsedSignValues, GrowRegion*, FillGrownRegion.
//   mark_files.cpp       ExportSigns, ImportSigns, WriteSignStatistics and
//                        their inner steps.
//   series_file_export   CopyFilesToFolder.
//
// Threads. A series is shared by the loader thread, which adds images to it
// (AddImage, then FinishLoading, through SeriesCollection), and the
// user-interface thread, which paints, measures, marks and exports it
// meanwhile. The rules:
//  - Every field and every image record is guarded by the series' lock, a
//    recursive mutex private to the series. Each operation of the class takes
//    it itself (recursively, so one locked operation may call another), so
//    callers of the operations need nothing.
//  - Code other than the class's operations that reads or writes the fields
//    or the records (the renderers' helpers, a caller walking the records)
//    holds a SeriesLock from Lock() for as long as it uses them. A series no
//    other thread can reach yet (one a test or an import is still building)
//    needs no lock.
//  - Small values come out as copies taken under the lock: GetSize,
//    GetSpacing and GetOrientation (arrays by value), the window, the codes,
//    GetDicomInfo (the whole attribute record), GetImagePath. They stay right
//    whatever the loader does next; values that must agree with each other
//    come from one SeriesLock.
//  - GetImage hands out a pointer to a record. The loader appends records
//    (the array of record pointers may move), takes out the records of a file
//    it reads again (they stay alive) and FinishLoading reorders them,
//    ReloadPixelsFromVolumeFile replaces their pixels and the mark operations
//    their masks: use the pointer, and everything reached through it, only
//    while holding a SeriesLock, and look it up again after letting go. A
//    record itself lives as long as its series.
//  - Who calls what: AddImage, FinishLoading and StartExternalDecode come from
//    the loader (through SeriesCollection); the operations that may show a
//    notice or a dialog (ImportSigns, WriteSignStatistics, ShowUsedSignValues,
//    CopyFilesToFolder) from the user-interface thread; the others from any
//    thread. The renderers share the series' scratch buffers under the lock,
//    so two threads painting one series take turns.
//  - The id is fixed at construction and read without the lock.
//  - Lock order: the collection's lock first, then a series' lock; a thread
//    holding a series' lock never takes the collection's. Nobody waits for
//    another thread while holding a series' lock (a message box, a notice to
//    the owner, a program being started): those come after letting go. The
//    loader writes its description files after letting go too
//    (WriteLoadedDescription): a profile write is flushed to the disk.
//  - A series is deleted only on its owner's thread while no loader runs
//    (series_collection.h); until then every pointer to it stays valid.
//  - Pixel memory: frames read by the collection's loader live in its
//    PixelPool (shared/buffers.h), the file's own read buffer taken over.
//
// Pixels usable: a series in a syntax the workbench does not decode itself
// holds the still-encapsulated bytes in its records until the simple viewer's
// frames are read back. Renderers, statistics and exports must check
// PixelsUsable() and treat a series without usable pixels as having no
// image record (-1); ReloadPixelsFromVolumeFile calls SetPixelsUsable(true)
// once the decoded frames are in the records.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"
#include "shared/buffers.h"
#include "workbench/series/dicom_attribute_record.h"
#include "workbench/series/frame_display.h"
#include "workbench/series/image_info.h"

namespace vx {

class DicomFileAnalyzer;

// Told when a file is to be handed on (shown as tags, exported, uploaded) that changed on the
// disk since the series read it: its path.
inline constexpr char kFileChangedSinceReadFormat[] =
    "文件 %s 在加载后已被修改或替换，与显示的图像不再一致，未使用。请重新加载该文件。";

// The window a series starts with when its first file names none, and the
// one that replaces a window that is not a number.
inline constexpr float kDefaultWindowWidth = 256.0f;
inline constexpr float kDefaultWindowLevel = 128.0f;
// The range a window is kept in, rescaled units: far beyond any modality's
// values, yet narrow enough that the renderers' scale factors (256 / width
// and level x 16777216 / width) stay finite.
inline constexpr float kMinWindowWidth = 1.0e-6f;
inline constexpr float kMaxWindowMagnitude = 1.0e9f;

// Makes a window fit to draw with, in place: a width or level that is not a
// finite number takes its default, a width of 0 or less becomes 1, and the
// rest is limited to kMinWindowWidth ... kMaxWindowMagnitude (width) and
// +-kMaxWindowMagnitude (level). The series applies it to the window its
// first file gives and the renderers to every request, so a NaN or infinite
// window from a file or a caller never reaches a conversion to integers.
void SanitizeWindow(float& width, float& level);

// Bytes of one frame: bitsAllocated / 8 x samples x rows x columns, or -1
// when a factor is negative or the product does not fit 64 bits. The sizes
// come from file attributes, any value up to 2147483647.
inline std::int64_t FrameByteCount(std::int64_t columns, std::int64_t rows, std::int64_t samples,
                                   std::int64_t bitsAllocated) {
  if (columns < 0 || rows < 0 || samples < 0 || bitsAllocated < 0) return -1;
  std::int64_t bytes = bitsAllocated / 8;
  if (__builtin_mul_overflow(bytes, samples, &bytes) ||
      __builtin_mul_overflow(bytes, rows, &bytes) || __builtin_mul_overflow(bytes, columns, &bytes))
    return -1;
  return bytes;
}

// What a caller hands a series to render, measure or mark one frame. With
// the viewer's display and marking parameters (frame_display.h) it is all
// those operations read besides the series: no global, no setting. The
// series writes back only the window it drew with (SanitizeWindow) and, when
// growing, marking's remembered range and frame range.
struct FrameRenderRequest {
  float viewMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0,
                          0, 0, 1, 0, 0, 0, 0, 1};  // image -> output, column-major
  float windowWidth = 256.0f;
  float windowLevel = 128.0f;
  std::int32_t frameIndex = 0;
  std::int32_t frameCount = 0;
  std::int32_t seriesId = -1;
  ByteBuffer* markMask = nullptr;
  std::int32_t showMarks = 0;  // non-zero: draw markMask in display.markColours
  // Growing: 0 this frame, 1 every frame from this one on (wrapping), 2 the frames of
  // marking.firstFrame ... lastFrame; the range is display's threshold range when fixed.
  std::int32_t growMode = 0;
  std::int32_t useRememberedRange = 0;
  std::int32_t useFixedRange = 0;
  FrameDisplay display;
  MarkEditing marking;
};

// Bits of SeriesImageRecord::flags.
enum SeriesImageFlag : std::uint32_t {
  kImagePositionSet = 0x01,
  kImagePixelsPresent = 0x02,
  kImageOrderSet = 0x04,
  kImageInstanceSet = 0x08,
  kImagePathSet = 0x10,
  kImageSizeSet = 0x20,
};

// One image, or one frame of a multi-frame file.
struct SeriesImageRecord {
  float position[3] = {0.0f, 0.0f, 0.0f};
  // The values of one frame, rows top to bottom, samples interleaved: native samples keep only
  // their stored bits, sign-extended when signed (NormaliseStoredSamples).
  ByteBuffer pixels;
  ByteBuffer markMask;  // one byte per pixel, empty unless region marking is enabled
  std::int32_t orderIndex = -1;
  float sliceLocation = 0.0f;
  std::int32_t columns = -1;
  std::int32_t rows = -1;
  std::int32_t bitsAllocated = 0;
  std::int32_t samplesPerPixel = 0;
  std::int32_t instanceNumber = 0;       // of its file (0 when the file has none)
  std::int32_t frame = 0;                // the frame of its file (0 in a file of one frame)
  std::int32_t pixelRepresentation = 1;  // 1 signed, 0 unsigned
  std::uint32_t flags = 0;               // SeriesImageFlag bits
  std::string path;
  // The file as it was read (platform/files.h), and its path with links, "." and ".." resolved
  // (the path as given when that fails): the pixels above are these bytes.
  platform::FileIdentity identity;
  std::string resolvedPath;

  SeriesImageRecord() {
    pixels.growBy = 16;
    markMask.growBy = 16;
  }
};

// Bit of FileEntity::flags.
inline constexpr std::uint32_t kSeriesSpacingsDiffer = 0x1;

class FileEntityInterface {
 public:
  virtual ~FileEntityInterface() = default;                        // 0
  virtual bool AcceptsFile(DicomFileAnalyzer* analyzer) = 0;       // 1
  virtual std::int32_t AddImage(DicomFileAnalyzer* analyzer) = 0;  // 2
  virtual void FinishLoading() = 0;                                // 3
  virtual std::int32_t GetImageCount() = 0;                        // 4
  virtual std::array<std::int32_t, 3> GetSize() = 0;               // 5 columns, rows, frames
  virtual std::int32_t RenderFrame(DibBuffer* output, FrameRenderRequest* request) = 0;  // 6
  virtual std::int32_t RenderMirrored(DibBuffer* output, FrameRenderRequest* request,
                                      const std::int32_t* line) = 0;  // 7 x0, y0, x1, y1
  virtual std::int32_t RenderHighPrecision(DibBuffer* output,
                                           FrameRenderRequest* request) = 0;  // 8
  virtual std::int32_t RenderThumbnail(DibBuffer* output, std::int32_t size,
                                       FrameRenderRequest* request) = 0;  // 9
  // result: maximum, minimum, mean; origin: output position of mask cell (0, 0)
  virtual void ComputeRegionStatistics(const DibBuffer* mask, FrameRenderRequest* request,
                                       const float* origin, float* result) = 0;  // 10
  virtual std::int32_t SampleNeighbourhood(DibBuffer* grid, const std::int32_t* point,
                                           FrameRenderRequest* request) = 0;  // 11
  virtual std::int32_t SetSignPixel(const std::int32_t* point, FrameRenderRequest* request,
                                    std::uint8_t value) = 0;  // 12
  virtual std::int32_t GrowSignRegion(FrameRenderRequest* request,
                                      const std::int32_t* seed) = 0;  // 13
  virtual float GetWindowWidth() = 0;                                 // 14
  virtual float GetWindowLevel() = 0;                                 // 15
  virtual std::int32_t GetTransferSyntaxCode() = 0;                   // 16
  virtual std::int32_t IsExternallyDecoded() = 0;                     // 17
  virtual void MarkExternallyDecoded() = 0;                           // 18
  virtual std::int32_t ReloadPixelsFromVolumeFile() = 0;              // 19
  virtual std::int32_t WriteVolumeFile() = 0;                         // 20
  virtual std::string GetDescriptionPath() = 0;                       // 21
  virtual std::int32_t WriteSignVolume() = 0;                         // 22
  virtual std::string GetSignDescriptionPath() = 0;                   // 23
  virtual DicomAttributeRecord GetDicomInfo() = 0;                    // 24
  virtual std::int32_t GetId() = 0;                                   // 25
  virtual std::array<std::int32_t, 3> GetSize2() = 0;                 // 26 same as GetSize
  virtual std::array<float, 3> GetSpacing() = 0;                      // 27
  virtual std::array<float, 9> GetOrientation() = 0;                  // 28
  virtual std::int32_t IsEmpty() = 0;                                 // 29
  virtual std::int32_t GetModalityCode() = 0;                         // 30
  virtual std::string GetImagePath(std::int32_t index) = 0;           // 31 "" for none
  virtual float GetSliceLocation(std::int32_t index) = 0;             // 32
  virtual void CopyFilesToFolder(const std::string& folder, std::int32_t index,
                                 std::int32_t mode) = 0;                              // 33
  virtual std::int32_t CanBuildVolume() = 0;                                          // 34
  virtual std::int32_t StoreSign(FrameRenderRequest* request) = 0;                    // 35
  virtual std::int32_t LoadSign(FrameRenderRequest* request) = 0;                     // 36
  virtual std::int32_t MergeSign(FrameRenderRequest* request, std::int32_t all) = 0;  // 37
  virtual std::string GetSeriesUid() = 0;                                             // 38
  virtual void ExportSigns(const void* window, const std::string& path,
                           std::int32_t mode) = 0;  // 39
  virtual void ImportSigns(const void* window, const std::string& path,
                           std::int32_t mode) = 0;                    // 40
  virtual void ClearSigns() = 0;                                      // 41
  virtual void ClearSignValue(std::uint8_t value) = 0;                // 42
  virtual void ShowUsedSignValues(FrameRenderRequest* request) = 0;   // 43
  virtual void WriteSignStatistics(FrameRenderRequest* request) = 0;  // 44
  virtual void StartExternalDecode() = 0;                             // 45
  virtual std::int32_t GetValueRange(float* range) = 0;               // 46 minimum, maximum
  virtual std::int32_t ExportReversedVolume(const std::string& basePath, const float* values,
                                            const std::int32_t* range) = 0;  // 47
  virtual std::int32_t WriteDescription(const std::string& path) = 0;        // 48
  virtual void CopyFramePixels(ByteBuffer* buffer, std::int32_t index) = 0;  // 49
  virtual void MaxProjectFrame(ByteBuffer* buffer, std::int32_t index) = 0;  // 50
};

// Holds a series' lock for as long as it lives; FileEntity::Lock() makes one.
class [[nodiscard]] SeriesLock {
 public:
  ~SeriesLock() { mutex_.unlock(); }
  SeriesLock(const SeriesLock&) = delete;
  SeriesLock& operator=(const SeriesLock&) = delete;

 private:
  friend class FileEntity;
  explicit SeriesLock(std::recursive_mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  std::recursive_mutex& mutex_;
};

class FileEntity : public FileEntityInterface {
 public:
  explicit FileEntity(std::int32_t seriesId);
  ~FileEntity() override;
  FileEntity(const FileEntity&) = delete;
  FileEntity& operator=(const FileEntity&) = delete;

  // Scoped access to the fields and records (see the threading rules above):
  //   const SeriesLock hold = series.Lock();
  SeriesLock Lock() { return SeriesLock(lock_); }

  // --- file_entity.cpp
  // The join rule. Besides the series' own tests, a file joins only a series of its folder (the
  // same folder however its path is spelt) and of its patient: the same Patient ID, and where
  // both IDs are empty the same Patient's Name, so that no series shows one patient's name over
  // another's pixels.
  bool AcceptsFile(DicomFileAnalyzer* analyzer) override;
  // A native single-frame file's pixels are taken over from the analyzer,
  // whose file bytes are empty afterwards: bytes the reader put into a pixel
  // pool stay where they are, heap bytes move to the front of their block,
  // and a file that is mostly not pixels gives its pixels a buffer of their
  // own. A multi-frame file gives one record per whole frame its pixel data
  // hold, never more than its own Number of Frames; a frame whose size
  // overflows or exceeds the pixel data gives none, and so does a JPEG 2000
  // frame that does not decode (counted for TakeUndecodedFrames). Mark masks
  // come only with pixels that hold the whole frame (or with encoded pixels,
  // decoded later to the frame's size).
  // A file the series holds already (the same file, or the same resolved path, whatever the
  // spelling) is not added again (-1) while it is as it was read; a file changed or replaced
  // since is read again: the records of its earlier bytes leave the series (they stay alive,
  // as every record does, until the series goes).
  std::int32_t AddImage(DicomFileAnalyzer* analyzer) override;
  // Sizes the series, writes the order file and the description (with the
  // later file names collected while loading).
  void FinishLoading() override;
  std::int32_t GetImageCount() override;
  std::array<std::int32_t, 3> GetSize() override;
  std::int32_t RenderFrame(DibBuffer* output, FrameRenderRequest* request) override;
  // The series' window, already through SanitizeWindow.
  float GetWindowWidth() override;
  float GetWindowLevel() override;
  std::int32_t GetTransferSyntaxCode() override;
  std::int32_t IsExternallyDecoded() override;
  void MarkExternallyDecoded() override;
  std::string GetDescriptionPath() override;
  // A copy of the attributes of the series' first file.
  DicomAttributeRecord GetDicomInfo() override;
  std::int32_t GetId() override;
  std::array<std::int32_t, 3> GetSize2() override;
  // x, y, z in mm: between columns, between rows, between slices (see `spacing`).
  std::array<float, 3> GetSpacing() override;
  // How wide a pixel of the series is for its height (PixelWidthForHeight of its first file), the
  // proportions its pictures are drawn at.
  float GetPixelAspect();
  // Row direction, column direction, normal.
  std::array<float, 9> GetOrientation() override;
  std::int32_t IsEmpty() override;
  std::int32_t GetModalityCode() override;
  std::string GetImagePath(std::int32_t index) override;
  float GetSliceLocation(std::int32_t index) override;
  // Whether the file of image `index` is still as the series read it (same file, size and
  // modification time): only then does its path hand on the bytes whose pixels and names the
  // series shows. False for an index without image, true for an image that was not read from
  // a file (nothing to compare). Whoever hands the path on (the tag dump,
  // an export, an upload) checks it first and tells kFileChangedSinceReadFormat otherwise.
  bool FileUnchangedSinceRead(std::int32_t index);
  std::int32_t CanBuildVolume() override;
  virtual std::int32_t GetFileFrameIndex(std::int32_t index);            // 51
  virtual std::int32_t HasImageAtPosition(DicomFileAnalyzer* analyzer);  // 52
  // Measurements in a frame's plane: the length in mm of a step of `columns`
  // pixels along a row and `rows` pixels down a column, and the area in mm2
  // of `pixels` whole pixels.
  float LengthInMm(float columns, float rows);
  float AreaInMm2(double pixels);

  void ReadAttributes(DicomFileAnalyzer* analyzer);
  // Whether the series holds the analyzer's file (the same file, or the same resolved path): 1
  // not held, 0 held as it was read, 2 held with other bytes, whose records have now left the
  // series for retiredImages.
  std::int32_t ForgetChangedFile(const DicomFileAnalyzer& analyzer);
  // Slice order for WriteOrderFile: by instance number when positions
  // repeat, else along the normal; then every record carries its index. The
  // frames of a file share its instance number and stay in their order, so
  // files of several frames are paged file by file.
  void PutInSliceOrder();
  // 1 sorted, -1 fewer than two records, -2 no instance number, -3 no shared position.
  std::int32_t SortByInstanceNumber();
  void SortByPosition();
  // The record at `index`, or null. Usable only while the caller holds a
  // SeriesLock (the threading rules above).
  SeriesImageRecord* GetImage(std::int32_t index);
  // The frames that the workbench's own decoding could not decode since the last call (each
  // makes no record), and starts the count again.
  std::int32_t TakeUndecodedFrames();
  // False while the records hold encapsulated bytes that nobody decoded yet.
  bool PixelsUsable();
  // Grows each time finishing puts the images in another order: pictures made of "frame n"
  // before that show another image now.
  std::uint32_t OrderVersion();
  void SetPixelsUsable(bool usable);

  // --- frame rendering
  std::int32_t RenderMirrored(DibBuffer* output, FrameRenderRequest* request,
                              const std::int32_t* line) override;
  std::int32_t RenderHighPrecision(DibBuffer* output, FrameRenderRequest* request) override;
  std::int32_t RenderThumbnail(DibBuffer* output, std::int32_t size,
                               FrameRenderRequest* request) override;
  void ComputeRegionStatistics(const DibBuffer* mask, FrameRenderRequest* request,
                               const float* origin, float* result) override;
  std::int32_t SampleNeighbourhood(DibBuffer* grid, const std::int32_t* point,
                                   FrameRenderRequest* request) override;
  void CopyFramePixels(ByteBuffer* buffer, std::int32_t index) override;
  void MaxProjectFrame(ByteBuffer* buffer, std::int32_t index) override;
  virtual std::int32_t RenderSigned16(DibBuffer* output, FrameRenderRequest* request);    // 53
  virtual std::int32_t RenderUnsigned16(DibBuffer* output, FrameRenderRequest* request);  // 54
  virtual std::int32_t RenderRgb(DibBuffer* output, FrameRenderRequest* request);         // 55
  virtual std::int32_t RenderGray8(DibBuffer* output, FrameRenderRequest* request);       // 56
  virtual std::int32_t RenderRgba(DibBuffer* output, FrameRenderRequest* request);        // 57
  virtual std::int32_t SampleNeighbourhoodSigned(DibBuffer* grid, const std::int32_t* point,
                                                 FrameRenderRequest* request);  // 58
  virtual std::int32_t SampleNeighbourhoodUnsigned(DibBuffer* grid, const std::int32_t* point,
                                                   FrameRenderRequest* request);  // 59

  // --- region marks
  std::int32_t SetSignPixel(const std::int32_t* point, FrameRenderRequest* request,
                            std::uint8_t value) override;
  std::int32_t GrowSignRegion(FrameRenderRequest* request, const std::int32_t* seed) override;
  std::int32_t StoreSign(FrameRenderRequest* request) override;
  std::int32_t LoadSign(FrameRenderRequest* request) override;
  std::int32_t MergeSign(FrameRenderRequest* request, std::int32_t all) override;
  std::string GetSeriesUid() override;
  void ClearSigns() override;
  // Unmarks every pixel of `value`, locked or not, in every frame.
  void ClearSignValue(std::uint8_t value) override;
  void ShowUsedSignValues(FrameRenderRequest* request) override;
  virtual std::int32_t GrowRegionSigned16(FrameRenderRequest* request,
                                          const std::int32_t* seed);  // 60
  virtual std::int32_t GrowRegionUnsigned16(FrameRenderRequest* request,
                                            const std::int32_t* seed);  // 61
  virtual std::int32_t GrowRegionGray8(FrameRenderRequest* request,
                                       const std::int32_t* seed);  // 62
  virtual std::int32_t FillGrownRegion(ByteBuffer* rangeBuffer, FrameRenderRequest* request,
                                       std::int32_t frameSize, const std::int32_t* seed);  // 63

  // --- frame rendering (continued)
  virtual std::int32_t RenderMirrored16(DibBuffer* output, FrameRenderRequest* request,
                                        const std::int32_t* line);                             // 64
  virtual std::int32_t RenderHighPrecision16(DibBuffer* output, FrameRenderRequest* request);  // 65
  virtual std::int32_t RegionStatisticsSigned16(const DibBuffer* mask, FrameRenderRequest* request,
                                                const float* origin, float* result);  // 66
  virtual std::int32_t RegionStatisticsUnsigned16(const DibBuffer* mask,
                                                  FrameRenderRequest* request, const float* origin,
                                                  float* result);  // 67
  virtual std::int32_t RegionStatisticsGray8(const DibBuffer* mask, FrameRenderRequest* request,
                                             const float* origin, float* result);  // 68

  // --- mark files, file export
  void ExportSigns(const void* window, const std::string& path, std::int32_t mode) override;
  void ImportSigns(const void* window, const std::string& path, std::int32_t mode) override;
  void WriteSignStatistics(FrameRenderRequest* request) override;
  void CopyFilesToFolder(const std::string& folder, std::int32_t index, std::int32_t mode) override;
  // Inner steps of the mark files; results are MarkFileResult values (mark_files.h). The
  // readers show their messages themselves and change nothing when they fail.
  std::int32_t WriteSignFlags(const std::string& path);
  std::int32_t WriteImageNifti(const std::string& path);
  std::int32_t WriteSignNifti(const std::string& path);
  std::int32_t ReadSignFlags(const std::string& path);
  std::int32_t ReadSignNifti(const std::string& path);
  std::int32_t ReadImageNifti(const std::string& path);

  // --- volume export and batch hand-off
  std::int32_t ReloadPixelsFromVolumeFile() override;
  std::int32_t WriteVolumeFile() override;
  std::int32_t WriteSignVolume() override;
  std::string GetSignDescriptionPath() override;
  std::int32_t GetValueRange(float* range) override;
  std::int32_t ExportReversedVolume(const std::string& basePath, const float* values,
                                    const std::int32_t* range) override;
  std::int32_t WriteDescription(const std::string& path) override;
  // The loader's description writes: the later file names (first) and the description, gathered
  // under the lock and written after it is let go, since a profile write is flushed to the disk
  // and may take long while the user-interface thread needs the lock to paint the series.
  // `whenDue`: only when an added first image asked for it. Not with the lock held.
  void WriteLoadedDescription(bool whenDue);
  void StartExternalDecode() override;
  void PrepareTempFiles();
  void WriteOrderFile();
  std::int32_t WriteBatchJob();

  // ---- data, in the series' field order; guarded by the lock (see the threading rules)
  std::FILE* tempFile = nullptr;  // closed by the destructor when still open
  std::uint8_t tempFilesPrepared = 0;
  std::uint8_t descriptionDue = 0;  // the first image's description is still to be written
  std::uint8_t orderFileWritten = 0;
  std::string volumePath;       // "%s%d.vol"
  std::string orderPath;        // "%s%d.odr"
  std::string descriptionPath;  // "%s%d.ini"
  std::string positionPath;     // "%s%d.pos"
  std::string batchJobPath;
  // The simple viewer's decode of the series (batch_handoff.cpp): one at a time, its output a
  // file of its own (DecodedVolumePath) that only ReloadPixelsFromVolumeFile reads.
  std::uint8_t decodeRunning = 0;
  std::int32_t decodeImageCount = -1;  // the images the last job named; -1 before any job
  std::string decodeFailure;           // why the last decode gave no pixels; empty when none did
  // Added to every stored sample of the hand-off volume to make it signed 16-bit (unsigned
  // values above 32767); the description's intercept takes it back.
  std::int32_t storedShift = 0;
  // The file of the first frame without its whole pixel data, when WriteVolumeFile refused one.
  std::string shortFramePath;
  // Frames of the series' compressed multi-frame files beyond what the simple viewer decodes of
  // one file (kMaxDecodedBytesOfOneFile): they get no records.
  std::int64_t framesBeyondDecodeLimit = 0;
  const std::int32_t id;                 // fixed: read without the lock
  float origin[3] = {0.0f, 0.0f, 0.0f};  // componentwise minimum of the image positions
  float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row direction, column direction, normal
  std::int32_t size[3] = {0, 0, 0};                    // columns, rows, frame count
  // mm: x between columns, y between rows, then between slices. Pixel
  // Spacing (0028,0030) lists them the other way round: the row spacing (y)
  // first, the column spacing (x) second.
  float spacing[3] = {1.0f, 1.0f, 1.0f};
  float pixelAspect = 1.0f;  // GetPixelAspect
  float rescaleIntercept = 0.0f;
  float rescaleSlope = 1.0f;
  float windowWidth = kDefaultWindowWidth;
  float windowLevel = kDefaultWindowLevel;
  std::int32_t bitsAllocated = 16;
  std::int32_t samplesPerPixel = 1;
  // MONOCHROME1 (of the first file): every picture of the series shows its lowest value white;
  // the samples themselves stay as they are.
  bool minimumWhite = false;
  std::int32_t framesPerFile = 1;  // of the first file; each file makes records by its own
  float gantryTilt = 0.0f;
  ImageInfo summary;  // flags bit 200H doubles as the externally-decoded mark
  ByteBuffer seriesUid;
  // working storage of the renderers, statistics and marks
  ByteBuffer workFrame;
  ByteBuffer workMask;
  GrowArray<float> centrePlane;
  GrowArray<float> edgePlane;
  GrowArray<float> cornerPlane;
  float workMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float rememberedWidth = 256.0f;
  float rememberedLevel = 128.0f;
  float rangeLow = 0.0f;
  float rangeHigh = 0.0f;
  std::string folder;                     // folder of the first file, with trailing separator
  platform::FileIdentity folderIdentity;  // of `folder`, when it could be looked at
  // Records whose file was read again (AddImage): out of the series, alive until it goes.
  std::vector<std::unique_ptr<SeriesImageRecord>> retiredImages;
  std::string firstFilePath;
  ByteBuffer headerBytes;
  std::int32_t transferSyntaxCode = -1;
  PtrArray<SeriesImageRecord> images;  // owned; load order until FinishLoading
  // With DumpFilenameToIni, "file<n>" = path of every file after the first, n being the
  // record count when it came; FinishLoading writes them into the description in one go.
  std::vector<std::pair<std::int32_t, std::string>> laterFileNames;
  DicomAttributeRecord attributes;
  std::uint32_t flags = 0;
  std::int32_t modalityCode = -1;  // 0 for CT
  std::int32_t duplicatePositions = 0;
  std::uint32_t orderVersion = 0;
  std::int32_t undecodedFrames = 0;  // since the last TakeUndecodedFrames

  // Set by the first file. A file without a series UID leaves seriesUid
  // empty; the series must still count as started, or it would take any
  // later file as its first again.
  bool started = false;
  bool pixelsUsable = true;

 private:
  // The description's lines as WriteDescription writes them.
  void GatherDescription(std::vector<platform::Profile::Write>& w);

  std::recursive_mutex lock_;
  // Serialises the writes of the series' description file; taken after the lock or without it,
  // never before it, so a write may go on after the lock is let go.
  std::mutex descriptionFile_;
};

}  // namespace vx

#include "workbench/series/file_entity.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "platform/text.h"
#include "shared/matrix4.h"
#include "shared/pixel_values.h"
#include "shared/utility.h"
#include "workbench/series/batch_handoff.h"
#include "workbench/series/dicom_file_analyzer.h"
#include "workbench/series/patient_identity.h"
#include "workbench/series/settings.h"

namespace vx {

namespace {

constexpr float kSamePositionDistance2 = 0.001f;

// Up to n numbers of a multi-valued element; the rest stay as they are.
void ReadNumbers(const DicomFileAnalyzer& a, std::uint16_t group, std::uint16_t element,
                 float* values, std::int32_t n) {
  if (const DicomElementRecord* r = a.FindElement(DicomTagKey(group, element)))
    r->ParseNumbers(a.fileBytes, values, n);
}

// normalise(normalise(row) x normalise(column)); a zero vector stays zero.
void ComputeNormal(const float* row, const float* column, float* normal) {
  float r[3] = {row[0], row[1], row[2]};
  float c[3] = {column[0], column[1], column[2]};
  NormalizeVector3KeepZero(r);
  NormalizeVector3KeepZero(c);
  CrossProduct3(normal, r, c);
  NormalizeVector3KeepZero(normal);
}

// Colour samples stored by plane (Planar Configuration 1: every red sample of a frame, then
// every green, then every blue) put into pixel order in place, the one layout the renderers and
// the exports read. Only whole frames of `frameBytes` are rearranged.
void InterleavePlanes(ByteBuffer& pixels, std::int64_t frameBytes, std::int32_t samples,
                      std::int32_t sampleBytes) {
  if (frameBytes <= 0 || samples < 2 || sampleBytes < 1 || pixels.data == nullptr) return;
  const std::size_t size = static_cast<std::size_t>(sampleBytes);
  const std::size_t count = static_cast<std::size_t>(samples);
  const std::size_t perPlane = static_cast<std::size_t>(frameBytes) / (count * size);
  std::vector<std::uint8_t> planes(static_cast<std::size_t>(frameBytes));
  for (std::int64_t at = 0; at + frameBytes <= pixels.size; at += frameBytes) {
    std::uint8_t* frame = pixels.data + at;
    std::memcpy(planes.data(), frame, planes.size());
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint8_t* plane = planes.data() + k * perPlane * size;
      for (std::size_t i = 0; i < perPlane; ++i)
        std::memcpy(frame + (i * count + k) * size, plane + i * size, size);
    }
  }
}

// Native little-endian pixels are the tail of the file bytes that the reader
// just read: the record takes over that buffer rather than copying them into
// fresh memory, the first touch of which costs more than the copy. Bytes from
// a pixel pool stay where they were read (the record's buffer starts at the
// pixels); heap bytes move to the front. A file that is mostly not pixels (a
// large header, a small frame) gives its pixels a buffer of their own instead,
// so the record does not keep the rest alive. False when the file needs the
// reader's own extraction (encapsulated, big-endian or cut short).
bool TakeNativePixels(DicomFileAnalyzer& a, ByteBuffer& pixels) {
  if (a.resultCode != kDicomDisplayable || a.transferSyntax == 24 || a.transferSyntax == 25 ||
      !a.littleEndian)
    return false;
  const DicomElementRecord* r = a.FindElement(kTagPixelData);
  if (r == nullptr || !r->ValueInside(a.fileBytes)) return false;
  const std::int32_t length = r->valueLength;
  const std::int32_t start = r->nextOffset - length;
  if (a.fileBytes.size - length > length) {
    pixels.Resize(length);
    std::memcpy(pixels.data, a.fileBytes.data + start, static_cast<std::size_t>(length));
    return true;
  }
  pixels = std::move(a.fileBytes);
  pixels.KeepRange(start, length);
  return true;
}

}  // namespace

void SanitizeWindow(float& width, float& level) {
  if (!std::isfinite(width))
    width = kDefaultWindowWidth;
  else if (width <= 0.0f)
    width = 1.0f;
  else
    width = std::clamp(width, kMinWindowWidth, kMaxWindowMagnitude);
  if (!std::isfinite(level))
    level = kDefaultWindowLevel;
  else
    level = std::clamp(level, -kMaxWindowMagnitude, kMaxWindowMagnitude);
}

FileEntity::FileEntity(std::int32_t seriesId) : id(seriesId) { images.growBy = 16; }

FileEntity::~FileEntity() {
  for (SeriesImageRecord* record : images) delete record;
  images.Free();
  if (tempFile != nullptr) std::fclose(tempFile);
}

bool FileEntity::AcceptsFile(DicomFileAnalyzer* analyzer) {
  if (analyzer == nullptr) return false;
  const SeriesLock hold = Lock();
  if (!started) return true;
  // Folders differing in case are different folders here, and the batch job names all files of
  // a series relative to one folder; one folder under two spellings ("s1/", "s1/./") is one.
  if (folderIdentity.Known() && analyzer->folderIdentity.Known()) {
    if (!folderIdentity.SameFile(analyzer->folderIdentity)) return false;
  } else if (GetFileFolder(analyzer->path) != folder) {
    return false;
  }
  ByteBuffer uid;
  analyzer->GetSeriesUid(uid);
  if (uid.size != seriesUid.size ||
      (uid.size > 0 &&
       std::memcmp(uid.data, seriesUid.data, static_cast<std::size_t>(uid.size)) != 0))
    return false;
  // One patient per series, whatever UIDs anonymised files share.
  std::string patient, name = kNoPatientName;
  ReadTagText(*analyzer, 0x0010, 0x0020, patient);
  ReadTagText(*analyzer, 0x0010, 0x0010, name);
  if (!SamePatient(patient, name, attributes.PatientID, attributes.PatientName)) return false;

  std::string text;
  if (ReadTagText(*analyzer, 0x0018, 0x9087, text) &&
      platform::StrToDoubleC(text) != attributes.bValue)
    return false;
  if (ReadTagText(*analyzer, 0x0020, 0x0012, text) &&
      !platform::EqualsNoCase(text, attributes.AcquisitionNumber) &&
      HasImageAtPosition(analyzer) != 0)
    return false;
  if (platform::EqualsNoCase(attributes.Modality, "mr") &&
      ReadTagText(*analyzer, 0x0018, 0x0086, text) && TextToInt(text) != attributes.echoNumbers)
    return false;
  if (platform::EqualsNoCase(attributes.Modality, "xa")) return false;

  const ImageInfo* info = analyzer->imageInfo.get();
  const std::int32_t columns = info != nullptr ? info->columns : 0;
  const std::int32_t rows = info != nullptr ? info->rows : 0;
  return columns == size[0] && rows == size[1];
}

std::int32_t FileEntity::AddImage(DicomFileAnalyzer* analyzer) {
  if (analyzer == nullptr) return -1;
  // Held for the whole addition: the user-interface thread may be painting
  // this series while the loader appends to it.
  const SeriesLock hold = Lock();
  if (ForgetChangedFile(*analyzer) == 0) return -1;

  if (tempFilesPrepared == 0) PrepareTempFiles();

  float cosines[6] = {0, 0, 0, 0, 0, 0};
  if (const DicomElementRecord* r = analyzer->FindElement(DicomTagKey(0x0020, 0x0037)))
    if (r->ParseNumbers(analyzer->fileBytes, cosines, 6) < 6) std::fill(cosines, cosines + 6, 0.0f);
  float position[3] = {0, 0, 0};
  ReadNumbers(*analyzer, 0x0020, 0x0032, position, 3);
  std::int32_t columns = 0, rows = 0;
  analyzer->GetSize(columns, rows);
  float pixelSpacing[2] = {1.0f, 1.0f};
  const bool spaced = analyzer->GetPixelSpacing(pixelSpacing) != 0;
  std::int32_t samples = 0;
  analyzer->GetSamplesPerPixel(samples);
  float intercept = 0.0f, slope = 1.0f, width = kDefaultWindowWidth, centre = kDefaultWindowLevel;
  analyzer->GetRescaleIntercept(intercept);
  analyzer->GetRescaleSlope(slope);
  analyzer->GetWindowWidth(width);
  analyzer->GetWindowCenter(centre);
  SanitizeWindow(width, centre);
  std::int32_t bits = 0;
  analyzer->GetBitsAllocated(bits);
  float sliceLocation = 0.0f;
  analyzer->GetSliceLocation(sliceLocation);
  std::int32_t pixelRepresentation = 1;
  analyzer->ReadInteger(DicomTagKey(0x0028, 0x0103), pixelRepresentation);
  std::int32_t planarConfiguration = 0;
  analyzer->ReadInteger(kTagPlanarConfiguration, planarConfiguration);
  std::int32_t bitsStored = 0, highBit = -1;
  analyzer->ReadInteger(DicomTagKey(0x0028, 0x0101), bitsStored);
  analyzer->ReadInteger(DicomTagKey(0x0028, 0x0102), highBit);
  // Each file's own: the files of a series need not hold as many frames as its first.
  std::int32_t fileFrames = 1;
  analyzer->GetNumberOfFrames(fileFrames);
  // Every record of the file carries it, so that the slice order keeps a file's frames together
  // and the files in their order.
  std::int32_t instanceNumber = 0;
  analyzer->GetInstanceNumber(instanceNumber);

  std::int32_t result = 0;
  if (!started) {
    started = true;
    analyzer->GetSeriesUid(seriesUid);
    std::copy(cosines, cosines + 6, orientation);
    ComputeNormal(orientation, orientation + 3, orientation + 6);
    std::copy(position, position + 3, origin);
    size[0] = columns;
    size[1] = rows;
    // The file lists the row spacing (y) first; the series keeps x first.
    spacing[0] = pixelSpacing[1];
    spacing[1] = pixelSpacing[0];
    spacing[2] = 0.0f;
    float aspectRatio[2] = {0.0f, 0.0f};  // vertical, horizontal
    ReadNumbers(*analyzer, 0x0028, 0x0034, aspectRatio, 2);
    pixelAspect = static_cast<float>(PixelWidthForHeight(spaced ? pixelSpacing[0] : 0.0,
                                                         spaced ? pixelSpacing[1] : 0.0,
                                                         aspectRatio[0], aspectRatio[1]));
    samplesPerPixel = samples;
    rescaleIntercept = intercept;
    rescaleSlope = slope;
    windowWidth = width;
    windowLevel = centre;
    bitsAllocated = bits;
    framesPerFile = 1;
    analyzer->GetNumberOfFrames(framesPerFile);
    folder = GetFileFolder(analyzer->path);
    folderIdentity = analyzer->folderIdentity;
    firstFilePath = analyzer->path;
    gantryTilt = 0.0f;
    analyzer->GetGantryTilt(gantryTilt);
    ReadAttributes(analyzer);
    minimumWhite = ShowsMinimumWhite(attributes.PhotometricInterpretation);
    // Written by the caller once the locks are let go (WriteLoadedDescription).
    descriptionDue = 1;
    if (pixelSpacing[0] != pixelSpacing[1]) flags |= kSeriesSpacingsDiffer;
    result = 1;
  } else {
    // Rewriting the description for every image made loading quadratic in the file count.
    if (Settings().DumpFilenameToIni == 1)
      laterFileNames.emplace_back(images.count, analyzer->path);
    for (int i = 0; i < 3; ++i) origin[i] = std::min(origin[i], position[i]);
  }
  // The simple viewer decodes these; the records hold the encapsulated
  // bytes until its frames are read back.
  if (NeedsExternalDecode(analyzer->transferSyntax)) pixelsUsable = false;

  auto makeRecord = [&]() {
    auto record = std::make_unique<SeriesImageRecord>();
    record->path = analyzer->path;
    record->identity = analyzer->fileIdentity;
    record->resolvedPath = analyzer->resolvedPath.empty() ? analyzer->path : analyzer->resolvedPath;
    record->columns = columns;
    record->rows = rows;
    record->sliceLocation = sliceLocation;
    record->bitsAllocated = bits;
    record->samplesPerPixel = samples;
    record->pixelRepresentation = pixelRepresentation;
    record->flags = kImagePathSet | kImageSizeSet;
    return record;
  };
  // A mask as large as the frame, but only when pixels stand behind it: the attributes alone
  // may claim gigabytes for a file of a few bytes.
  const std::int64_t frameBytes = FrameByteCount(columns, rows, samples, bits);
  const bool encoded = !pixelsUsable;
  // Native colour by plane; a JPEG 2000 frame comes out of its decoder by pixel whatever the
  // attribute says.
  const bool byPlane = planarConfiguration == 1 && samples > 1 && !encoded &&
                       analyzer->transferSyntax != 24 && analyzer->transferSyntax != 25;
  auto append = [&](std::unique_ptr<SeriesImageRecord> record) {
    if (record->pixels.size > 0) record->flags |= kImagePixelsPresent;
    // Samples become values once, here, so every view, measurement and export reads values.
    if (!encoded && record->pixels.data != nullptr)
      NormaliseStoredSamples(record->pixels.data, static_cast<std::size_t>(record->pixels.size),
                             bits, bitsStored, highBit, pixelRepresentation != 0);
    const bool backed = encoded || (frameBytes >= 0 && record->pixels.size >= frameBytes);
    if (Settings().EnableSignDialog != 0 && backed && columns > 0 && rows > 0 &&
        static_cast<std::int64_t>(columns) * rows <= INT32_MAX) {
      record->markMask.Resize(columns * rows);
      std::memset(record->markMask.data, 0, static_cast<std::size_t>(record->markMask.size));
    }
    images.Append(record.get());
    record.release();
  };

  const bool jpeg2000 = analyzer->transferSyntax == 24 || analyzer->transferSyntax == 25;
  if (fileFrames <= 1 && !jpeg2000) {
    auto record = makeRecord();
    std::copy(position, position + 3, record->position);
    record->instanceNumber = instanceNumber;
    record->flags |= kImagePositionSet | kImageInstanceSet;
    if (!TakeNativePixels(*analyzer, record->pixels)) analyzer->ExtractPixelData(record->pixels);
    if (byPlane) InterleavePlanes(record->pixels, frameBytes, samples, bits / 8);
    append(std::move(record));
    return result;
  }
  if (fileFrames > 1 && bitsAllocated != 8 && bitsAllocated != 16 && bitsAllocated != 24 &&
      bitsAllocated != 32)
    return result;

  if (jpeg2000) {
    // A frame that does not decode gets no record, so that no picture but the file's own is
    // shown; the frames around it still do, and the user is told (TakeUndecodedFrames).
    const EncapsulatedFrames frames = analyzer->Jpeg2000Frames(fileFrames);
    std::int32_t made = 0, failed = 0;
    for (std::size_t i = 0; i < frames.frames.size(); ++i) {
      auto record = makeRecord();
      if (analyzer->DecodeJpeg2000Frame(frames, i, record->pixels) == 0) {
        ++failed;
        continue;
      }
      std::copy(position, position + 3, record->position);
      record->instanceNumber = instanceNumber;
      record->frame = static_cast<std::int32_t>(i);
      record->flags |= kImagePositionSet | kImageInstanceSet;
      append(std::move(record));
      ++made;
    }
    // A file that gives no picture at all counts as one frame not decoded.
    const std::int64_t undecoded =
        std::int64_t{undecodedFrames} + (made == 0 ? std::max(failed, 1) : failed);
    undecodedFrames = static_cast<std::int32_t>(std::min<std::int64_t>(undecoded, INT32_MAX));
    return result;
  }

  if (encoded) {
    // The simple viewer decodes each frame; until its volume is read back the records hold no
    // pixels. Only frames that fragments of the pixel data stand behind make records, and no
    // more than the simple viewer decodes of one file, whatever Number of Frames claims.
    if (frameBytes <= 0) return result;
    const std::int64_t held =
        std::min(std::int64_t{fileFrames}, std::int64_t{analyzer->CountPixelFragments()});
    const std::int64_t frames = FramesWithinDecodeLimit(held, frameBytes);
    framesBeyondDecodeLimit += held - frames;
    for (std::int32_t i = 0; i < frames; ++i) {
      auto record = makeRecord();
      std::copy(position, position + 3, record->position);
      record->instanceNumber = instanceNumber;
      record->frame = i;
      record->flags |= kImagePositionSet | kImageInstanceSet;
      append(std::move(record));
    }
    return result;
  }

  ByteBuffer all;
  const std::int64_t total = analyzer->ExtractPixelData(all);
  // Only whole frames that the pixel data hold become records, whatever Number of Frames
  // claims; a frame that overflows or exceeds the pixel data makes none.
  const std::int64_t frameSize = FrameByteCount(columns, rows, samples, bitsAllocated);
  if (frameSize <= 0 || frameSize > total) return result;
  if (byPlane) InterleavePlanes(all, frameSize, samples, bitsAllocated / 8);
  const std::int64_t frames = std::min<std::int64_t>(fileFrames, total / frameSize);
  images.Reserve(
      static_cast<std::int32_t>(std::min<std::int64_t>(images.count + frames, INT32_MAX)));
  for (std::int64_t i = 0; i < frames; ++i) {
    auto record = makeRecord();
    // Position and instance number stay unset, as the slice order wants them for frames of
    // native files; the number only keeps the files apart where positions tie (SortByPosition).
    record->instanceNumber = instanceNumber;
    record->frame = static_cast<std::int32_t>(i);
    record->pixels.Resize(static_cast<std::int32_t>(frameSize));
    std::memcpy(record->pixels.data, all.data + i * frameSize, static_cast<std::size_t>(frameSize));
    append(std::move(record));
  }
  return result;
}

void FileEntity::ReadAttributes(DicomFileAnalyzer* analyzer) {
  if (analyzer == nullptr) return;
  const SeriesLock hold = Lock();
  analyzer->CopyHeader(headerBytes);
  ReadAttributeFields(*analyzer, attributes);
  transferSyntaxCode = analyzer->transferSyntax;
  if (analyzer->imageInfo) summary = *analyzer->imageInfo;
  modalityCode = IsCtModality(attributes.Modality) ? 0 : -1;
}

void FileEntity::FinishLoading() {
  {
    const SeriesLock hold = Lock();
    size[2] = images.count;
    WriteOrderFile();
  }
  WriteLoadedDescription(false);
}

void FileEntity::PutInSliceOrder() {
  const SeriesLock hold = Lock();
  const std::vector<SeriesImageRecord*> before(images.begin(), images.end());
  if (SortByInstanceNumber() <= 0) SortByPosition();
  if (!std::equal(before.begin(), before.end(), images.begin(), images.end())) ++orderVersion;
  for (std::int32_t i = 0; i < images.count; ++i) {
    images[i]->orderIndex = i;
    images[i]->flags |= kImageOrderSet;
  }
}

std::int32_t FileEntity::SortByInstanceNumber() {
  const SeriesLock hold = Lock();
  if (images.count < 2) return -1;
  if ((images[0]->flags & kImageInstanceSet) == 0) return -2;
  bool shared = false;
  for (std::int32_t i = 1; i < images.count; ++i) {
    if (SquaredDistance3(images[i]->position, images[0]->position) < kSamePositionDistance2) {
      duplicatePositions = 1;
      shared = true;
    }
  }
  if (!shared) return -3;
  std::stable_sort(images.begin(), images.end(),
                   [](const SeriesImageRecord* a, const SeriesImageRecord* b) {
                     return a->instanceNumber < b->instanceNumber;
                   });
  if (gantryTilt != 0.0f && modalityCode == 0) {
    float n[3];
    ComputeNormal(orientation, orientation + 3, n);
    const float z[3] = {0.0f, 0.0f, 1.0f};
    const float d = n[0] * z[0] + n[1] * z[1] + n[2] * z[2];
    for (int i = 0; i < 3; ++i) orientation[6 + i] = 2.0f * d * n[i] - z[i];
    NormalizeVector3KeepZero(orientation + 6);
  }
  return 1;
}

void FileEntity::SortByPosition() {
  const SeriesLock hold = Lock();
  if (images.count < 2) return;
  float matrix[16];
  float inverse[16];
  BuildOrientationMatrix(matrix, orientation);
  InvertMatrix4x4(inverse, matrix);
  std::vector<std::pair<float, SeriesImageRecord*>> keyed;
  keyed.reserve(static_cast<std::size_t>(images.count));
  for (SeriesImageRecord* record : images) {
    float mapped[3];
    TransformPoint3(mapped, record->position, inverse);
    // A file without orientation gives a singular matrix; its NaN keys
    // would break the sort's ordering, so they count as 0 (file order).
    keyed.emplace_back(std::isnan(mapped[2]) ? 0.0f : mapped[2], record);
  }
  // Where positions tie (the frames of native multi-frame files carry none), the files stay in
  // the order of their instance numbers, each file's frames in their own order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second->instanceNumber < b.second->instanceNumber;
  });
  for (std::int32_t i = 0; i < images.count; ++i)
    images[i] = keyed[static_cast<std::size_t>(i)].second;
  const float* p0 = images[0]->position;
  const float* p1 = images[1]->position;
  if (p0[0] != p1[0] || p0[1] != p1[1] || p0[2] != p1[2]) {
    for (int i = 0; i < 3; ++i) orientation[6 + i] = p0[i] - p1[i];
    NormalizeVector3KeepZero(orientation + 6);
  }
}

std::uint32_t FileEntity::OrderVersion() {
  const SeriesLock hold = Lock();
  return orderVersion;
}

std::int32_t FileEntity::GetImageCount() {
  const SeriesLock hold = Lock();
  return images.count;
}

std::array<std::int32_t, 3> FileEntity::GetSize() {
  const SeriesLock hold = Lock();
  return {size[0], size[1], size[2]};
}

std::array<std::int32_t, 3> FileEntity::GetSize2() { return GetSize(); }

float FileEntity::GetPixelAspect() {
  const SeriesLock hold = Lock();
  return pixelAspect;
}

std::array<float, 3> FileEntity::GetSpacing() {
  const SeriesLock hold = Lock();
  return {spacing[0], spacing[1], spacing[2]};
}

std::array<float, 9> FileEntity::GetOrientation() {
  const SeriesLock hold = Lock();
  std::array<float, 9> copy;
  std::copy(orientation, orientation + 9, copy.begin());
  return copy;
}

float FileEntity::GetWindowWidth() {
  const SeriesLock hold = Lock();
  return windowWidth;
}

float FileEntity::GetWindowLevel() {
  const SeriesLock hold = Lock();
  return windowLevel;
}

std::int32_t FileEntity::GetTransferSyntaxCode() {
  const SeriesLock hold = Lock();
  return transferSyntaxCode;
}

std::int32_t FileEntity::GetId() { return id; }

std::int32_t FileEntity::GetModalityCode() {
  const SeriesLock hold = Lock();
  return modalityCode;
}

DicomAttributeRecord FileEntity::GetDicomInfo() {
  const SeriesLock hold = Lock();
  return attributes;
}

std::int32_t FileEntity::IsExternallyDecoded() {
  const SeriesLock hold = Lock();
  return (summary.flags & kInfoPixelData) != 0 ? 1 : 0;
}

void FileEntity::MarkExternallyDecoded() {
  const SeriesLock hold = Lock();
  summary.flags |= kInfoPixelData;
}

std::string FileEntity::GetDescriptionPath() {
  const SeriesLock hold = Lock();
  return descriptionPath;
}

std::int32_t FileEntity::IsEmpty() {
  const SeriesLock hold = Lock();
  return started ? 0 : 1;
}

SeriesImageRecord* FileEntity::GetImage(std::int32_t index) {
  const SeriesLock hold = Lock();
  return index >= 0 && index < images.count ? images[index] : nullptr;
}

std::string FileEntity::GetImagePath(std::int32_t index) {
  const SeriesLock hold = Lock();
  const SeriesImageRecord* record = GetImage(index);
  return record != nullptr ? record->path : std::string();
}

std::int32_t FileEntity::ForgetChangedFile(const DicomFileAnalyzer& analyzer) {
  const SeriesLock hold = Lock();
  const std::string& resolved =
      analyzer.resolvedPath.empty() ? analyzer.path : analyzer.resolvedPath;
  bool held = false, changed = false;
  for (const SeriesImageRecord* record : images) {
    if (record == nullptr) continue;
    if (!record->identity.SameFile(analyzer.fileIdentity) && record->resolvedPath != resolved)
      continue;
    held = true;
    if (!(record->identity == analyzer.fileIdentity)) changed = true;
  }
  if (!held) return 1;
  if (!changed) return 0;
  // The file's earlier records go; their pixels are no longer what the path reads.
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < images.count; ++i) {
    SeriesImageRecord* record = images[i];
    if (record != nullptr &&
        (record->identity.SameFile(analyzer.fileIdentity) || record->resolvedPath == resolved))
      retiredImages.emplace_back(record);
    else
      images[kept++] = record;
  }
  images.count = kept;
  ++orderVersion;
  // A series of that file alone takes the new bytes as its first file: their attributes.
  if (images.count == 0) started = false;
  return 2;
}

bool FileEntity::FileUnchangedSinceRead(std::int32_t index) {
  std::string path;
  platform::FileIdentity identity;
  {
    const SeriesLock hold = Lock();
    const SeriesImageRecord* record = GetImage(index);
    if (record == nullptr) return false;
    path = record->path;
    identity = record->identity;
  }
  // A record the loader did not read from a file (an import, a fixture) has nothing to compare.
  if (!identity.Known()) return true;
  // Looked at without the lock: the disk may keep the look waiting.
  return platform::IdentityOfPath(path) == identity;
}

float FileEntity::GetSliceLocation(std::int32_t index) {
  const SeriesLock hold = Lock();
  const SeriesImageRecord* record = GetImage(index);
  return record != nullptr ? record->sliceLocation : 0.0f;
}

std::int32_t FileEntity::GetFileFrameIndex(std::int32_t index) {
  const SeriesLock hold = Lock();
  const SeriesImageRecord* record = GetImage(index);
  return record != nullptr ? record->orderIndex : index;
}

float FileEntity::LengthInMm(float columns, float rows) {
  const SeriesLock hold = Lock();
  return std::hypot(columns * spacing[0], rows * spacing[1]);
}

float FileEntity::AreaInMm2(double pixels) {
  const SeriesLock hold = Lock();
  return static_cast<float>(pixels * spacing[0] * spacing[1]);
}

std::int32_t FileEntity::CanBuildVolume() {
  const SeriesLock hold = Lock();
  // The 3D workstation shows one 8- or 16-bit value a voxel: colour would reach it as noise.
  if (samplesPerPixel != 1 || (bitsAllocated != 8 && bitsAllocated != 16)) return 0;
  return images.count >= 2 && duplicatePositions == 0 ? 1 : 0;
}

std::int32_t FileEntity::HasImageAtPosition(DicomFileAnalyzer* analyzer) {
  if (analyzer == nullptr) return 0;
  float position[3] = {0, 0, 0};
  ReadNumbers(*analyzer, 0x0020, 0x0032, position, 3);
  const SeriesLock hold = Lock();
  for (const SeriesImageRecord* record : images)
    if (record != nullptr && SquaredDistance3(record->position, position) < kSamePositionDistance2)
      return 1;
  return 0;
}

std::int32_t FileEntity::TakeUndecodedFrames() {
  const SeriesLock hold = Lock();
  return std::exchange(undecodedFrames, 0);
}

bool FileEntity::PixelsUsable() {
  const SeriesLock hold = Lock();
  return pixelsUsable;
}

void FileEntity::SetPixelsUsable(bool usable) {
  const SeriesLock hold = Lock();
  pixelsUsable = usable;
}

std::int32_t FileEntity::RenderFrame(DibBuffer* output, FrameRenderRequest* request) {
  if (request == nullptr) return -2;
  const SeriesLock hold = Lock();
  if (request->frameIndex < 0 || request->frameIndex >= images.count) return -3;
  const SeriesImageRecord* record = images[request->frameIndex];
  // Encapsulated bytes are no samples: such a series has nothing to draw yet.
  if (record == nullptr || !pixelsUsable) return -1;
  if (record->samplesPerPixel == 1) {
    if (record->bitsAllocated == 16)
      return record->pixelRepresentation != 0 ? RenderSigned16(output, request)
                                              : RenderUnsigned16(output, request);
    if (record->bitsAllocated == 8) return RenderGray8(output, request);
    return -1;
  }
  if (record->samplesPerPixel == 3) return RenderRgb(output, request);
  if (record->samplesPerPixel == 4) return RenderRgba(output, request);
  return -1;
}

std::string FileEntity::GetSeriesUid() {
  const SeriesLock hold = Lock();
  std::string text;
  if (seriesUid.size > 0) {
    const auto* bytes = reinterpret_cast<const char*>(seriesUid.data);
    const auto* zero =
        static_cast<const char*>(std::memchr(bytes, 0, static_cast<std::size_t>(seriesUid.size)));
    AnsiToString(bytes, text, zero != nullptr ? static_cast<int>(zero - bytes) : seriesUid.size);
  }
  return text;
}

}  // namespace vx
